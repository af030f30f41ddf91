#pragma once
// Directory import: a folder tree of text or source files becomes a topic
// subtree. Each folder is a topic titled with its name and "/", each file
// that passes the filter a topic titled with the file name whose note holds
// its text. In C-project mode the new root carries a code root (path and
// filter) for the code-folder sync.
//
// The walk and the reads run as a background job (progress in the status
// bar and here, Cancel here): each file within the size cap for text files,
// a file that is not text or not a regular file left out with a message
// naming it, every entry (file or sub-folder) counted, and the walk stopped
// at the first one past 500 ("Reached limit on files import %1"). It never
// follows symbolic links. A stopped or cancelled import keeps nothing. A
// finished one is placed where the outline's selection offered when it
// began (where it offers at the end when that topic has gone meanwhile) and
// stored whole in one unit of work, or, when the file refuses it, taken out
// of the outline again. It is selected unless the user worked in the window
// while it ran (JobEnd).

#include "model/held-item.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class JobEnd;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class ktTopic;

namespace dbp {
class DirImportProgress;
struct DirImportResult;
}

class ImportDir : public QWidget {
    Q_OBJECT
public:
    // Entries (files and sub-folders) an import takes; the next one stops
    // it.
    static constexpr int kEntryLimit = 500;
    // The most text one import reads in all (at least one file's cap).
    static constexpr qint64 kMaxImportBytes = 16 * 1024 * 1024;

    // Mode 0 text files, 1 a C-project. Shows itself at once and deletes
    // itself when closed.
    explicit ImportDir(bool mode);

    QTextEdit* filterEdit;
    QLineEdit* pathEdit;
    QLabel* statusLabel;
    QTextEdit* converter;
    bool cancelled = false;
    bool mode;
    QPushButton* selectButton;
    QPushButton* processButton;
    QPushButton* cancelButton;

    // Folders whose scan started and entries processed, for the last
    // finished walk.
    static int scannedFolders;
    static int importedEntries;

    // An import job was started and has not come back yet.
    bool isImporting() const { return m_jobNumber != 0; }

public slots:
    void processImport();
    void calcelImport();
    void selectDir();
    void progressChanged(int total, int processed);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showStatus(const QString& text);
    void showProgress();
    // The job came back (GUI thread, the job slot free again).
    void finishImport(const dbp::DirImportResult& result, const QString& filter);
    // Places the imported root and stores it; false when nothing was kept.
    // The end selects it when the user did nothing while the job ran.
    bool placeAndStore(ktTopic* root, ktTopic* parent, int index, const JobEnd& end);
    void stopJob();

    int m_jobNumber = 0;
    // Where the selection offered to place the import when it began.
    HeldTopic m_parent;
    int m_index = -1;
    QString m_folder;
    std::shared_ptr<dbp::DirImportProgress> m_progress;
    QTimer m_progressTimer;
};

ImportDir* showImportTextFiles();
ImportDir* showImportCProject();
