#pragma once
// The directory import's work in the background job slot: a folder tree of
// text or source files walked and read, each file's text turned into note
// HTML. The job makes no item: its result is a plain tree of names and
// texts that the import window turns into topics in the GUI thread.
//
// The walk first lists what it will read, counting every file it takes and
// every sub-folder against the entry limit (the walk stops at the first
// entry past it), then reads the files one by one, each within the size cap
// for text files and all of them within a total; a file refused (too large,
// not text, not a regular file) is left out with a message naming it.
// Cancel is looked at between entries and between files.

#include "sync/bk-thread.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace dbp {

struct DirImportFile {
    QString name;
    QString path;
    QString html;
    QString plain;
    // Its text was taken; a file not read makes no topic.
    bool read = false;
};

struct DirImportFolder {
    QString name;
    QString path;
    // Files first, then sub-folders, each in the order the file system
    // gives them.
    std::vector<DirImportFile> files;
    std::vector<DirImportFolder> folders;
};

struct DirImportOptions {
    QString folder;
    QStringList nameFilters;
    // Entries (files and sub-folders) the walk takes; the next one stops it.
    int entryLimit = 500;
    // The largest file read, and the most read in all.
    qint64 maxFileBytes = 0;
    qint64 maxTotalBytes = 0;
    // Merged into every character of every note.
    QTextCharFormat noteFormat;
};

struct DirImportResult {
    enum End { Finished, EntryLimit, SizeLimit, Cancelled };
    End end = Finished;
    DirImportFolder root;
    int scannedFolders = 0;
    int entries = 0;
    int files = 0;
    qint64 bytesRead = 0;
    // The messages of the files left out, in walk order.
    QStringList refusals;
};

// What the window shows while the job runs; written by the job, read by the
// GUI thread.
class DirImportProgress {
public:
    void setStatus(const QString& status);
    QString status() const;
    std::atomic<int> total{0};
    std::atomic<int> processed{0};

private:
    mutable QMutex m_mutex;
    QString m_status;
};

// The walk and the reads, in the calling thread. cancelled is asked between
// entries and between files.
class DirImportScan {
public:
    DirImportScan(const DirImportOptions& options, DirImportProgress& progress, std::function<bool()> cancelled);
    DirImportResult run();

private:
    // False when the walk stops (limit, cancel).
    bool list(DirImportFolder& folder);
    bool take();
    bool readFiles(DirImportFolder& folder);
    bool readFile(DirImportFile& file);
    static void prune(DirImportFolder& folder);

    const DirImportOptions& m_options;
    DirImportProgress& m_progress;
    std::function<bool()> m_cancelled;
    DirImportResult m_result;
};

// Called in the GUI thread once the job slot is free again, with the result
// of the job; a job that was cancelled (also by a closing database) hands on
// an empty result that ends Cancelled.
using DirImportFinish = std::function<void(std::shared_ptr<DirImportResult>)>;

// GUI thread. Begins the job "Import folder '<folder>'"; the job number, or
// 0 when no job can start (the user was told why).
int startDirImport(const DirImportOptions& options, std::shared_ptr<DirImportProgress> progress,
                   DirImportFinish finish);

} // namespace dbp

class ImportDirWThread : public BKThread {
public:
    ImportDirWThread(const dbp::DirImportOptions& options, std::shared_ptr<dbp::DirImportProgress> progress,
                     dbp::DirImportFinish finish);
    // GUI thread: hands the result to the finish call, queued.
    ~ImportDirWThread() override;

protected:
    void run() override;

private:
    dbp::DirImportOptions m_options;
    std::shared_ptr<dbp::DirImportProgress> m_progress;
    dbp::DirImportFinish m_finish;
    // Job thread, read once it has ended: the walk passed the gate.
    bool m_kept = false;
    std::shared_ptr<dbp::DirImportResult> m_result;
};
