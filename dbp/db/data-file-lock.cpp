// The lock beside a data file. See data-file-lock.h.
//
// Why every interleaving leaves at most one holder (Unix):
// - Held means: the program holds an exclusive flock on the file that is at
//   the lock's path now. A flock is granted to one open file at a time, so
//   two programs never both hold the same file; each one checks, after its
//   flock is granted, that the file it locked is still the one at the path
//   (same device and inode) and starts again otherwise.
// - Nobody changes the file at the path without holding its flock: a new
//   lock file is made with O_EXCL (only one maker wins), a file left behind
//   is rewritten in place, and the holder unlinks its file before it lets
//   the flock go (older programs of ours, too, remove a lock left behind
//   only under its flock). So once a program holds the flock of the file at
//   the path, the path stays with that file until it unlinks it.
// - Taking over is therefore judging and rewriting under one flock: any
//   other program that arrives meanwhile (a second, a third) is refused the
//   flock and told the file is in use; one that had opened the file before
//   it was unlinked gets the flock only when the file is gone, fails the
//   path check and starts again on the new file.
// - Made new vs taken over: the maker of a new file locks it right after
//   making it. Another program may reach it first and find it empty; an
//   empty file younger than a second is taken for a lock being made and
//   left alone (in use), so the maker gets its flock after a short wait. An
//   older program of ours (QLockFile) locks its new file right after making
//   it too, but goes on when it cannot: the same rule leaves it its file.
// - A crash anywhere leaves at most a file that nobody holds: the kernel
//   drops the flock with the process. Empty, torn, not a lock at all, over
//   the size cap (not read), naming this very process or a program that is
//   gone: taken over. A lock from another machine is taken over only when
//   the user says so, asked while the flock is held, so the question and
//   the takeover are again one step.
// - An older program of ours that lets its lock go closes the file before
//   it unlinks it. In between, the file names a live program of this
//   machine: such a file is left alone (in use), never rewritten.
//
// Why two names of one data file meet (Unix):
// - The lock's path is built from the name the system gives the file
//   (realpath, realDataFilePath): a link to the file, a path through a
//   linked folder and a relative link whose ".." the system takes from a
//   linked folder's real parent all lead to the lock beside the file
//   itself, the place older programs of ours use when they are given that
//   name. No name is followed a step at a time or cleaned as text: that
//   can lead beside another file, whose lock a second program then meets.
// - A second hard link is another name of the same file in its own right,
//   with a lock path of its own. The data file itself therefore carries a
//   lock too (Linux): an open-file-description lock on one byte, which
//   belongs to the open file, not to the name nor the process. It is taken
//   once the lock beside the file is held, and let go before it; a program
//   refused it lets its own lock beside the file go again and is told the
//   file is in use. No judging is needed: the kernel drops it with the
//   program, and nothing is written.
#include "db/data-file-lock.h"

#include "frame/diag.h"
#include "frame/file-ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dbp {

QString shownLockName(const QString& name)
{
    constexpr int kShown = 80;
    QString shown;
    for (const QChar c : name.left(kShown + 1))
        shown += c.category() == QChar::Other_Control || c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
    if (shown.size() > kShown)
        shown = shown.left(kShown) + QChar(0x2026);
    return shown.isEmpty() ? QStringLiteral("?") : shown;
}

namespace {

#ifdef Q_OS_UNIX
// As many links in a row as the system follows.
constexpr int kLinkHops = 40;

// realpath() of the name; empty when the system cannot resolve it.
QString systemRealPath(const QByteArray& name)
{
    char* const real = ::realpath(name.constData(), nullptr);
    if (!real)
        return QString();
    const QString path = QFile::decodeName(real);
    std::free(real);
    return path;
}
#endif

} // namespace

QString realDataFilePath(const QString& dataFile)
{
#ifdef Q_OS_UNIX
    // The text is never cleaned of ".." here: after a linked folder ".."
    // leads to that folder's real parent, which only the system knows.
    QByteArray name = QFile::encodeName(dataFile);
    if (!name.startsWith('/'))
        name = QFile::encodeName(QDir::currentPath()) + '/' + name;
    for (int hops = 0; hops < kLinkHops; ++hops) {
        const QString whole = systemRealPath(name);
        if (!whole.isEmpty())
            return whole;
        // Not there yet: the real folder, and the name in it.
        const int slash = name.lastIndexOf('/');
        const QByteArray base = name.mid(slash + 1);
        const QString folder = systemRealPath(slash == 0 ? QByteArray("/") : name.left(slash));
        if (folder.isEmpty() || base.isEmpty() || base == "." || base == "..")
            break;
        const QByteArray realName = QFile::encodeName(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'))
            + base;
        // A link that leads nowhere yet: an open makes the file it names,
        // as seen from the link's real folder.
        struct stat st {};
        if (::lstat(realName.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return QFile::decodeName(realName);
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(realName.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            break;
        target.truncate(int(n));
        name = target.startsWith('/') ? target : realName.left(realName.lastIndexOf('/') + 1) + target;
    }
#endif
    return QFileInfo(dataFile).absoluteFilePath();
}

DataFileLock::DataFileLock(const QString& dataFile)
    : m_dataFile(dataFile), m_lockPath(realDataFilePath(dataFile) + QStringLiteral(".lock"))
{
}

DataFileLock::~DataFileLock()
{
    release();
}

#ifdef Q_OS_UNIX

namespace {

// A lock file of this program is a few short lines; a bigger file is none
// of ours, and is not read to find out.
constexpr qint64 kLockFileCap = 4096;
// How often the path may change under a program before it gives up (each
// change is another program's whole lock and unlock).
constexpr int kPathTries = 16;
// How long the maker of a new lock file waits for its flock while another
// program looks at the still empty file.
constexpr int kMakerWaits = 100;
constexpr unsigned long kMakerWaitMs = 2;

// The lines QLockFile writes: process id, program, machine name, machine
// id, boot id.
struct LockLines {
    bool named = false;
    qint64 pid = 0;
    QString app;
    QString host;
    QByteArray machineId;
    QByteArray bootId;
};

LockLines parseLock(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    const auto line = [&lines](int i) {
        QByteArray l = i < lines.size() ? lines.at(i) : QByteArray();
        if (l.endsWith('\r'))
            l.chop(1);
        return l;
    };
    LockLines l;
    bool ok = false;
    l.pid = line(0).toLongLong(&ok);
    l.named = ok && l.pid > 0;
    if (!l.named)
        l.pid = 0;
    l.app = QString::fromUtf8(line(1));
    l.host = QString::fromUtf8(line(2));
    l.machineId = line(3);
    l.bootId = line(4);
    return l;
}

// The program a process runs, as QLockFile names it: the file name of its
// executable. Empty when the system does not say.
QString processName(qint64 pid)
{
#ifdef Q_OS_LINUX
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%lld/exe", static_cast<long long>(pid));
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(link, target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size())
        return QString();
    target.truncate(int(n));
    static const char kDeleted[] = " (deleted)";
    if (target.endsWith(kDeleted))
        target.chop(int(sizeof kDeleted) - 1);
    return QFileInfo(QFile::decodeName(target)).fileName();
#else
    Q_UNUSED(pid);
    return QString();
#endif
}

QString ownProcessName()
{
    const QString name = processName(QCoreApplication::applicationPid());
    return name.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : name;
}

// What QLockFile writes, so that older programs read this program's locks.
QByteArray ownLockContent()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + ownProcessName().toUtf8() + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
        + QSysInfo::bootUniqueId() + '\n';
}

// Whether the process of a lock of this machine still runs that program;
// as QLockFile decides (a process id taken by another program since is not
// the lock's).
bool processRuns(qint64 pid, const QString& app)
{
    if (pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill(pid_t(pid), 0) == -1 && errno == ESRCH)
        return false;
    const QString running = processName(pid);
    QFileInfo named(app);
    if (named.isSymLink())
        named.setFile(named.symLinkTarget());
    return running == named.fileName();
}

enum class Verdict {
    Abandoned, // names no live program of this machine: taken over
    Foreign,   // written on another machine: the user decides
    Live,      // names a live program of this machine: left alone
};

// A lock that nobody holds (the caller has its flock), read whole.
Verdict judge(const LockLines& l)
{
    // Empty (a crash between making and writing it), torn, or not a lock
    // file at all: it names nobody.
    if (!l.named)
        return Verdict::Abandoned;
    // This machine as QLockFile tells it: by its machine id where the lock
    // has one, else by its name.
    const QByteArray machineId = QSysInfo::machineUniqueId();
    const bool sameMachine = !l.machineId.isEmpty() && !machineId.isEmpty()
        ? l.machineId == machineId
        : l.host.isEmpty() || l.host == QSysInfo::machineHostName();
    if (sameMachine) {
        // Taken before the machine last started, or by a process that is gone.
        if (!l.bootId.isEmpty() && l.bootId != QSysInfo::bootUniqueId())
            return Verdict::Abandoned;
        if (!processRuns(l.pid, l.app))
            return Verdict::Abandoned;
    }
    if (!l.host.isEmpty() && l.host != QSysInfo::machineHostName())
        return Verdict::Foreign;
    // This very process: a restarted program (in a container process ids
    // start again at the same number) that holds no lock of this file.
    if (l.pid == QCoreApplication::applicationPid())
        return Verdict::Abandoned;
    return Verdict::Live;
}


// Writes this program's lines over the file's, then cuts what is left.
bool rewrite(int fd)
{
    const QByteArray bytes = ownLockContent();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    // Not synced to disk: what counts is the flock, which a crash of the
    // machine ends whatever the file holds.
    return ::ftruncate(fd, off_t(bytes.size())) == 0;
}

// The open file is the one at the path now.
bool isAtPath(int fd, const QByteArray& path)
{
    struct stat opened {};
    struct stat atPath {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &atPath) == 0 && opened.st_dev == atPath.st_dev
        && opened.st_ino == atPath.st_ino;
}

// An empty file made less than a second ago: a lock being made.
bool isBeingMade(const struct stat& st)
{
    if (st.st_size != 0)
        return false;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const double age = double(now.tv_sec - st.st_mtim.tv_sec) + double(now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
    return age > -1.0 && age < 1.0;
}

// The flock of the file; the maker of a new file waits a little for it.
bool takeFlock(int fd, bool made)
{
    for (int waited = 0;; ++waited) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || !made || waited >= kMakerWaits)
            return false;
        QThread::msleep(kMakerWaitMs);
    }
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

#ifdef F_OFD_SETLK
// The byte of the data file its own lock covers. SQLite locks the 512 bytes
// from 1 GiB (0x40000000) on and its databases stay below 2^48 bytes: a
// lock at 2^62 never meets one of SQLite's, in this program or another,
// and lies over no byte of data.
constexpr off_t kDataFileLockByte = off_t(1) << 62;
static_assert(sizeof(off_t) >= 8, "the data file's lock lies beyond 32-bit offsets");

bool lockDataFileByte(int fd, short type)
{
    struct flock byte {};
    byte.l_type = type;
    byte.l_whence = SEEK_SET;
    byte.l_start = kDataFileLockByte;
    byte.l_len = 1;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &byte) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Descriptors of data files let go of but not closed yet, and what guards
// them.
std::mutex& keptMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<int>& keptDescriptors()
{
    static std::vector<int> kept;
    return kept;
}

// Another descriptor of this process than the kept ones has the file open.
bool openElsewhere(int fd, const std::vector<int>& kept)
{
    struct stat own {};
    DIR* const dir = ::fstat(fd, &own) == 0 ? ::opendir("/proc/self/fd") : nullptr;
    if (!dir)
        return true; // cannot tell: kept
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long other = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || other == ::dirfd(dir)
            || std::find(kept.begin(), kept.end(), int(other)) != kept.end())
            continue;
        struct stat st {};
        if (::fstat(int(other), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Closes a descriptor of a data file (-1: none) once no other descriptor of
// this process has that file open, with the ones kept before: closing any
// descriptor of a file drops every classic fcntl lock the process holds on
// it, SQLite's included. Until then it stays open, its lock let go.
void closeWhenAlone(int fd)
{
    const std::lock_guard<std::mutex> lock(keptMutex());
    std::vector<int>& kept = keptDescriptors();
    if (fd >= 0)
        kept.push_back(fd);
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&kept](int k) {
                                  if (openElsewhere(k, kept))
                                      return false;
                                  ::close(k);
                                  return true;
                              }),
               kept.end());
}

// The lock on a data file goes now, its descriptor when it may.
void letGoOfDataFile(int fd)
{
    lockDataFileByte(fd, F_UNLCK);
    closeWhenAlone(fd);
}
#endif

} // namespace

DataFileLock::Outcome DataFileLock::acquire(const OpenAnyway& openAnyway)
{
    if (isLocked())
        return Outcome::Locked;
    m_found = LockOwner();
    m_otherName = false;
    m_failure.clear();
    const QByteArray path = QFile::encodeName(m_lockPath);
    const auto failed = [this](int error) {
        m_failure = QString::fromLocal8Bit(std::strerror(error));
        return Outcome::Failed;
    };
    // Nobody can make or clear a lock in a folder without write access; nor
    // can SQLite write the data file there (its journal goes beside it).
    const QByteArray folder = QFile::encodeName(QFileInfo(m_lockPath).absolutePath());
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
        return Outcome::NoLockHere;

    for (int tries = 0; tries < kPathTries; ++tries) {
        bool made = true;
        bool writable = true;
        int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM || errno == EROFS)
                return Outcome::NoLockHere;
            if (errno != EEXIST)
                return failed(errno);
            made = false;
            // Not following a link, not waiting on a pipe.
            const int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
            fd = ::open(path.constData(), O_RDWR | flags);
            if (fd < 0 && (errno == EACCES || errno == EPERM)) {
                // Another user's lock: held (and let go) all the same, as
                // it stands.
                writable = false;
                fd = ::open(path.constData(), O_RDONLY | flags);
            }
            if (fd < 0) {
                if (errno == ENOENT)
                    continue; // let go meanwhile
                if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                    return Outcome::NotAFile;
                return failed(errno);
            }
        }
        Fd file(fd);
        if (made)
            qCDebug(vlmLog, "database file %s: made its lock file, locking it", qUtf8Printable(m_dataFile));
        else
            qCDebug(vlmLog, "database file %s: found a lock file, locking it to judge it", qUtf8Printable(m_dataFile));
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return failed(errno);
        if (!S_ISREG(st.st_mode))
            return Outcome::NotAFile;
        if (!takeFlock(fd, made)) {
            if (errno != EWOULDBLOCK)
                return failed(errno);
            // Held: named in the log as far as it can be read.
            const LockLines l = parseLock(readFileStart(fd, kLockFileCap));
            m_found = {l.pid, l.app, l.host};
            return Outcome::InUse;
        }
        if (!isAtPath(fd, path))
            continue; // let go (unlinked) before the flock came: start again
        if (!made) {
            if (::fstat(fd, &st) != 0)
                return failed(errno);
            if (isBeingMade(st))
                return Outcome::InUse;
            // Over the cap: not read, names nobody.
            const LockLines l = st.st_size > kLockFileCap ? LockLines() : parseLock(readFileStart(fd, kLockFileCap));
            m_found = {l.pid, l.app, l.host};
            switch (judge(l)) {
            case Verdict::Live:
                return Outcome::InUse;
            case Verdict::Foreign:
                if (!openAnyway || !openAnyway(m_found))
                    return Outcome::Declined;
                break;
            case Verdict::Abandoned:
                break;
            }
            if (m_found.pid == 0)
                qWarning("database file %s: taking over the lock left empty, torn or not a lock file (it names no "
                         "program)",
                         qUtf8Printable(m_dataFile));
            else
                qWarning("database file %s: taking over the lock left by process %lld (%s on %s)",
                         qUtf8Printable(m_dataFile), m_found.pid, qUtf8Printable(shownLockName(m_found.app)),
                         qUtf8Printable(shownLockName(m_found.host)));
        }
        // The flock is the lock: a file that takes no new lines (another
        // user's) or a full disk leaves it held all the same.
        if (writable && !rewrite(fd))
            qWarning("database file %s: the lock file could not be written (%s); it is held all the same",
                     qUtf8Printable(m_dataFile), std::strerror(errno));
        m_fd = file.release();
        if (holdDataFile() == Outcome::InUse) {
            release();
            return Outcome::InUse;
        }
        return Outcome::Locked;
    }
    // The path kept changing: other programs are taking and letting go.
    m_found = LockOwner();
    return Outcome::InUse;
}

DataFileLock::Outcome DataFileLock::holdDataFile()
{
    m_otherName = false;
#ifdef F_OFD_SETLK
    // Not there yet (the open makes it), or no plain file: nothing to hold.
    const QByteArray name = QFile::encodeName(m_dataFile);
    struct stat atName {};
    if (!isLocked() || ::stat(name.constData(), &atName) != 0 || !S_ISREG(atName.st_mode))
        return isLocked() ? Outcome::Locked : Outcome::Failed;
    struct stat held {};
    if (m_fileFd >= 0 && ::fstat(m_fileFd, &held) == 0 && held.st_dev == atName.st_dev
        && held.st_ino == atName.st_ino)
        return Outcome::Locked;
    // A file this user may only read is held for reading: programs that
    // can only read it share it, one that writes it has it alone.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    short type = F_WRLCK;
    int fd = ::open(name.constData(), O_RDWR | flags);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        type = F_RDLCK;
        fd = ::open(name.constData(), O_RDONLY | flags);
    }
    if (fd < 0) {
        // Neither can SQLite open it: its open tells why.
        qCDebug(vlmLog, "database file %s: not opened to lock it (%s)", qUtf8Printable(m_dataFile),
                std::strerror(errno));
        return Outcome::Locked;
    }
    if (!lockDataFileByte(fd, type)) {
        const int error = errno;
        closeWhenAlone(fd);
        if (error == EAGAIN || error == EACCES) {
            m_otherName = true;
            return Outcome::InUse;
        }
        // A file system without such locks: the lock beside the file
        // stands alone, as it did before.
        qWarning("database file %s: the file itself takes no lock (%s); only the lock beside it keeps a second "
                 "program away",
                 qUtf8Printable(m_dataFile), std::strerror(error));
        return Outcome::Locked;
    }
    // The file the name led to before (a sync put another in its place).
    if (m_fileFd >= 0)
        letGoOfDataFile(m_fileFd);
    m_fileFd = fd;
#endif
    return isLocked() ? Outcome::Locked : Outcome::Failed;
}

bool DataFileLock::isLocked() const
{
    return m_fd >= 0;
}

void DataFileLock::release()
{
#ifdef F_OFD_SETLK
    // First, so that a program that takes the lock beside the file next
    // finds the file free.
    if (m_fileFd >= 0)
        letGoOfDataFile(std::exchange(m_fileFd, -1));
#endif
    if (m_fd < 0)
        return;
    // Unlinked while still held: nobody can take the file at the path
    // between this program's let-go and its unlink.
    const QByteArray path = QFile::encodeName(m_lockPath);
    if (isAtPath(m_fd, path))
        ::unlink(path.constData());
    ::close(m_fd);
    m_fd = -1;
}

#else

// Without flock: QLockFile alone, which never takes over a lock its
// process check does not find stale.
DataFileLock::Outcome DataFileLock::acquire(const OpenAnyway& openAnyway)
{
    Q_UNUSED(openAnyway);
    if (isLocked())
        return Outcome::Locked;
    m_qlock = std::make_unique<QLockFile>(m_lockPath);
    m_qlock->setStaleLockTime(0);
    if (m_qlock->tryLock(0))
        return Outcome::Locked;
    const QLockFile::LockError error = m_qlock->error();
    m_qlock.reset();
    if (error == QLockFile::LockFailedError)
        return Outcome::InUse;
    if (error == QLockFile::PermissionError)
        return Outcome::NoLockHere;
    m_failure = QStringLiteral("unknown error");
    return Outcome::Failed;
}

bool DataFileLock::isLocked() const
{
    return m_qlock != nullptr;
}

DataFileLock::Outcome DataFileLock::holdDataFile()
{
    return isLocked() ? Outcome::Locked : Outcome::Failed;
}

void DataFileLock::release()
{
    m_qlock.reset();
}

#endif

} // namespace dbp
