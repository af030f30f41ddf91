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
#include "db/data-file-lock.h"

#include "frame/diag.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>

#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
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

DataFileLock::DataFileLock(const QString& dataFile)
    : m_dataFile(dataFile), m_lockPath(dataFile + QStringLiteral(".lock"))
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

QByteArray readAll(int fd, qint64 size)
{
    QByteArray bytes(int(qBound<qint64>(0, size, kLockFileCap)), '\0');
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(int(done));
    return bytes;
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

} // namespace

DataFileLock::Outcome DataFileLock::acquire(const OpenAnyway& openAnyway)
{
    if (isLocked())
        return Outcome::Locked;
    m_found = LockOwner();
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
            const LockLines l = parseLock(readAll(fd, st.st_size));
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
            const LockLines l = st.st_size > kLockFileCap ? LockLines() : parseLock(readAll(fd, st.st_size));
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
        return Outcome::Locked;
    }
    // The path kept changing: other programs are taking and letting go.
    return Outcome::InUse;
}

bool DataFileLock::isLocked() const
{
    return m_fd >= 0;
}

void DataFileLock::release()
{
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

void DataFileLock::release()
{
    m_qlock.reset();
}

#endif

} // namespace dbp
