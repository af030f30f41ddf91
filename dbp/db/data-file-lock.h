#pragma once
// The lock beside a data file ("<file>.lock"): one program per data file.
// The file is the one QLockFile makes (process id, program, machine,
// machine and boot ids) and a lock is held while its program holds an
// exclusive flock on it, as QLockFile does, so older programs of ours and
// this one see each other's locks. A lock that nobody holds is taken over
// in place, under its flock: one step only one program can win.
//
// One file, whatever name reaches it: the lock lies beside the file the
// system reaches by the name (realDataFilePath: a link to the file, a path
// through a linked folder, a relative link with ".." reached through a
// linked folder), and, where the system has them, the data file itself
// carries a lock of its own that is keyed by the file, not the name, so a
// second hard link of it meets it too.

#include <QString>

#include <functional>
#include <memory>

class QLockFile;

namespace dbp {

// The name the system gives the data file: realpath() of it, or, while it
// does not exist yet, its real folder joined with its name (through a link
// that leads nowhere yet: the file an open makes through it). The lock
// ("<real name>.lock"), the work record ("<real name>.work") and every other
// name built from the data file's name come from here, so they lie beside
// the file an open really reaches, whatever links lead there. A folder that
// cannot be reached leaves the absolute name as given.
QString realDataFilePath(const QString& dataFile);

// A name read from a lock file, as a box or the log shows it: control
// characters replaced, cut to a length a box can hold.
QString shownLockName(const QString& name);

// What a lock file says of the program that wrote it.
struct LockOwner {
    qint64 pid = 0;
    QString app;
    QString host;
};

class DataFileLock {
public:
    enum class Outcome {
        Locked,    // this program holds the lock now
        InUse,     // another program holds it
        Declined,  // taken on another machine: the user did not open it
        NoLockHere, // the folder takes no file: nobody can lock (nor write) there
        NotAFile,  // the lock's place holds a folder, a link or another kind of file
        Failed,    // the lock file could not be made or locked (failure() says why)
    };
    // Asked, with the lock held, whether to take over a lock written on
    // another machine.
    using OpenAnyway = std::function<bool(const LockOwner& owner)>;

    // For the data file at the path; takes nothing yet.
    explicit DataFileLock(const QString& dataFile);
    // Lets the lock go (when held).
    ~DataFileLock();
    DataFileLock(const DataFileLock&) = delete;
    DataFileLock& operator=(const DataFileLock&) = delete;

    Outcome acquire(const OpenAnyway& openAnyway);
    bool isLocked() const;
    // With the lock held: the lock on the data file itself moves to the
    // file the name leads to now (made by the open, put in place by a
    // sync). InUse (the lock beside it kept) when another program holds
    // that file under another name; Locked otherwise.
    Outcome holdDataFile();

    QString lockPath() const { return m_lockPath; }
    // The program the lock found names (in use, declined, taken over); a
    // process id of 0 where it names none: a lock being made or taken over
    // by another start of the program at this moment.
    const LockOwner& foundOwner() const { return m_found; }
    // In use because another program holds the data file itself, which it
    // opened under another name (it is not named).
    bool heldUnderAnotherName() const { return m_otherName; }
    // The system's reason of a failed acquire.
    QString failure() const { return m_failure; }

private:
    void release();

    QString m_dataFile;
    QString m_lockPath;
    LockOwner m_found;
    bool m_otherName = false;
    QString m_failure;
    int m_fd = -1;
    int m_fileFd = -1; // the data file itself, locked
    std::unique_ptr<QLockFile> m_qlock; // where there is no flock
};

} // namespace dbp
