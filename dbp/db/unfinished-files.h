#pragma once
// What an export or a backup writes outside the data folder's own work
// folders: the new file under its temporary name beside the target
// (".<target name>-<tag>.part") and the folders and picture files it makes
// in "mp/" beside it. Each is recorded before it is made, in a small file
// beside the data file ("<data file>.work"), so that the next open of the
// data file removes what a job killed with its program left.
//
// The record is kept out of the data file on purpose: a backup and the
// sync copy the data file, and no copy may carry a record that removes
// things. Only the program that holds the data file's lock writes and reads
// it, one job at a time, so two programs on two data files never remove
// each other's work in progress. The record is outside input when it is
// read: its size is capped, and only names of the temporary form, and
// folders and files of "mp/" beside such a name, are acted on.

#include <QFile>
#include <QString>

namespace dbp {

// "<data file>.work", beside the file its symbolic links lead to.
QString unfinishedFilesRecordPath(const QString& dataFile);

// Job thread: the record of one job.
class UnfinishedFiles {
public:
    UnfinishedFiles() = default;
    // Ends the record (end()).
    ~UnfinishedFiles();
    UnfinishedFiles(const UnfinishedFiles&) = delete;
    UnfinishedFiles& operator=(const UnfinishedFiles&) = delete;

    // Starts the record of the data file with the temporary name of the new
    // file, before that file is made. A record that cannot be written is
    // logged and the job goes on without it (a data folder without write
    // access has no lock either).
    void begin(const QString& dataFile, const QString& partPath);
    // Before a folder or a picture file beside the new file is made.
    void addFolder(const QString& path);
    void addFile(const QString& path);
    // The new file took the target's place, or everything was taken back:
    // the record goes.
    void end();

private:
    void add(const char* kind, const QString& path);

    QFile m_file;
};

// GUI thread, with the data file's lock held and no job of this program
// running (at the open). When the temporary file the record names is still
// there, the job never placed it: the files and then the (empty) folders it
// recorded are removed, then the temporary file. When it is gone, the new
// file was placed or everything taken back, and they stay. The temporary
// file's journal and the record go either way. The number of paths removed.
int removeUnfinishedFiles(const QString& dataFile);

} // namespace dbp
