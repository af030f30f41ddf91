#pragma once
// What an export or a backup writes outside the data folder's own work
// folders: the folder its command asked for (File / Backup's dated folder),
// the new file under its temporary name beside the target
// (".<target name>-<tag>.part"), and the folders and picture files it makes
// in "mp/" beside it. Each is recorded before it is made, in a small file
// beside the data file ("<data file>.work"), so that the next open of the
// data file removes what a job killed with its program left; a stop or a
// failure takes the same back at once.
//
// The record is kept out of the data file on purpose: a backup and the
// sync copy the data file, and no copy may carry a record that removes
// things. Only the program that holds the data file's lock writes and reads
// it, one job at a time, so two programs on two data files never remove
// each other's work in progress. It is made without following a link and
// only where nothing is in its place; a file there that is not a
// well-formed record is left alone (and logged), never written or removed.
//
// A picture file is removed only while it is the very file its job made:
// the record holds its identity (device, inode, size, modification time),
// taken once it was complete and before it got its name. An export that
// finds a file with the same bytes at a picture's place (an earlier
// export's) counts it as copied and puts a fresh copy of the same bytes in
// its place in one rename: no record, of a killed job or of its own,
// names that file, so no clean-up ever removes a picture a placed export
// uses.

#include <QString>

#include <vector>

namespace dbp {

// "<data file>.work", beside the file the system reaches by the data file's
// name (realDataFilePath).
QString unfinishedFilesRecordPath(const QString& dataFile);

// What tells one file from any other: a file made since at the same path,
// even under a reused inode number, differs at least in its time.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
    }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};
// The identity of the plain file at the path (a link is not followed);
// false for a link, a folder or nothing there.
bool plainFileIdentity(const QString& path, FileIdentity* identity);

// The record of one job: begun by its starter (GUI thread), then written by
// the job's thread alone, ended by whichever ends the job.
class UnfinishedFiles {
public:
    UnfinishedFiles() = default;
    // Ends the record (end()), taking nothing back.
    ~UnfinishedFiles();
    UnfinishedFiles(const UnfinishedFiles&) = delete;
    UnfinishedFiles& operator=(const UnfinishedFiles&) = delete;

    // Starts the record of the data file with the temporary name of the new
    // file, before that file is made; with folder (the parent of partPath),
    // that folder is recorded and then made here (one level, not over
    // anything). False only when the folder could not be made (the reason
    // in error; nothing is left). A record that cannot be written (no write
    // access, something else at its place) is logged and the job goes on
    // without it.
    bool begin(const QString& dataFile, const QString& partPath, const QString& folder = QString(),
               QString* error = nullptr);
    // Before a folder beside the new file is made.
    void addFolder(const QString& path);
    // Before the temporary copy of a picture is made: "mp/<id>/.<tag>-<n>.part"
    // (tempPicturePath).
    void addTemp(const QString& path);
    // A complete picture copy, before it gets its name at the path.
    void addFile(const QString& path, const FileIdentity& identity);
    // The temporary name of the n-th picture copy in the folder "mp/<id>".
    QString tempPicturePath(const QString& mediaFolder, int n) const;

    // The new file did not take the target's place (a stop, a failure):
    // what was made is taken back at once, the temporary file (with its
    // journal, closed before) last but for the folder made for it. The
    // number of paths removed.
    int takeBack();
    // The new file took the target's place, or everything was taken back:
    // the record goes.
    void end();

    // What a record names, read back (the parts of a well-formed record).
    struct Entries {
        QString part;
        QString folder;
        std::vector<QString> dirs;
        std::vector<QString> temps;
        std::vector<std::pair<QString, FileIdentity>> files;
    };

private:
    void write(const QByteArray& line);

    int m_fd = -1;
    QString m_path;
    Entries m_entries;
};

// GUI thread, with the data file's lock held and no job of this program
// running (at the open). A well-formed record: when the temporary file it
// names is still there, the job never placed it, and the pictures that are
// still the files it made, its temporary copies, then the (empty) folders
// it made and the temporary file are removed; when it is gone, the new file
// was placed or everything taken back, and they stay. The temporary file's
// journal, the temporary copies and the command's folder, when empty, go
// either way, and so does the record. Anything else at the record's place (a link, a folder, a
// file of other lines) is left alone and logged. The number of paths
// removed.
int removeUnfinishedFiles(const QString& dataFile);

} // namespace dbp
