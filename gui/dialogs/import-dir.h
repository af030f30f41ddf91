#pragma once
// Directory import: a folder tree of text or source files becomes a topic
// subtree. Each folder is a topic titled with its name and "/", each file
// that passes the filter a topic titled with the file name whose note holds
// its text. In C-project mode the new root carries a code root (path and
// filter) for the code-folder sync.
//
// The scan runs in the GUI thread to its end; only the status line is
// repainted. It never follows symbolic links. After more than 500 entries
// the next folder entered stops it ("Reached limit on files import %1"): a
// stopped import keeps nothing. A finished one is placed where the outline's
// selection offers and stored whole in one unit of work, or, when the file
// refuses it, taken out of the outline again.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class ktTopic;

class ImportDir : public QWidget {
    Q_OBJECT
public:
    // Entries (files and sub-folders) processed before the limit stops a
    // scan at the next folder.
    static constexpr int kEntryLimit = 500;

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

    // Folders whose scan started and entries processed, for the last start.
    static int scannedFolders;
    static int importedEntries;

public slots:
    void processImport();
    void calcelImport();
    void selectDir();
    void progressChanged(int total, int processed);

private:
    void scanDir(const QStringList& nameFilters, const QString& folder, ktTopic* parent);
    void showStatus(const QString& text);
    // Places the imported root and stores it; false when nothing was kept.
    bool placeAndStore(ktTopic* root, ktTopic* parent, int index);
};

ImportDir* showImportTextFiles();
ImportDir* showImportCProject();
