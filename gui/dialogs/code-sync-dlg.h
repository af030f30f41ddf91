#pragma once
// The code-sync dialog: what changed in the notes of a code-folder topic and
// what changed in its folder on disk, a "Diff" button for each list, and
// "Sync Code" to bring both sides together (dbp::CodeSync does the work).

#include "sync/code-sync.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class ktTopic;

class CodeSyncDlg : public QDialog {
    Q_OBJECT
public:
    using CodePipe = dbp::CodeSync::CodePipe;

    // Saves the open notes, runs the dialog for the topic and returns the
    // topic after a sync, also when the window was closed by its frame; null
    // after Cancel.
    static ktTopic* execForItem(ktTopic* topic);

    // Scans both sides. A topic without a code root gives an empty dialog
    // ("expected code root").
    explicit CodeSyncDlg(ktTopic* topic);
    ~CodeSyncDlg() override;

    ktTopic* resultTopic() const { return m_result; }
    dbp::CodeSync& codeSync() { return m_sync; }

    QLabel* pathLabel = nullptr;
    QLabel* localLabel = nullptr;
    QLabel* diskLabel = nullptr;
    QListWidget* localList = nullptr;
    QListWidget* diskList = nullptr;
    QPushButton* localDiffButton = nullptr;
    QPushButton* diskDiffButton = nullptr;
    QPushButton* syncButton = nullptr;
    QPushButton* cancelButton = nullptr;

public slots:
    void processSync();
    void cancelWindow();
    void runDiff();
    void runDiskDiff();

private:
    // Fills both lists and their count labels from the last scan.
    void showModifications();

    ktTopic* m_result;
    dbp::CodeSync m_sync;
};
