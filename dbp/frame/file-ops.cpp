#include "frame/file-ops.h"

#include "frame/diag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

#define VLM_UNIT "file-ops"

namespace dbp {

namespace {

using FileKey = std::pair<quint64, quint64>;

QMutex& heldMutex()
{
    static QMutex mutex;
    return mutex;
}

// By the path held: the file under it may have been replaced by the time
// it is released.
struct Held {
    FileKey key;
    int count = 0;
};

std::map<QString, Held>& heldFiles()
{
    static std::map<QString, Held> files;
    return files;
}

// Device and inode of the file (stat, no descriptor); false when there is
// no such file.
bool fileKey(const QString& path, FileKey& key)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    key = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
#else
    Q_UNUSED(path);
    Q_UNUSED(key);
    return false;
#endif
}

// Whether both names lead to one file: the same path, another spelling of
// it (a relative path, "..", a symbolic link) or a second hard link.
bool isSameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.absoluteFilePath() == fb.absoluteFilePath())
        return true;
    if (!fa.exists() || !fb.exists())
        return false;
    if (fa.canonicalFilePath() == fb.canonicalFilePath())
        return true;
#ifdef Q_OS_UNIX
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
    return false;
}

// Clears the target, then copies or renames the source onto it; doing and
// done name the operation in the failure lines ("copying", "copy"). A
// target that is the source itself is refused: clearing it would delete the
// one file there is.
bool putFileOver(bool (*put)(const QString&, const QString&), const char* doing, const char* done,
                 const QString& source, const QString& target)
{
    if (isSameFile(source, target)) {
        VLM_FAIL(QStringLiteral("refused %1 a file over itself: %2 %3").arg(QLatin1String(doing), source, target));
        return false;
    }
    if (QFile::exists(target) && !QFile::remove(target)) {
        VLM_FAIL(QStringLiteral("failed to delete while %1 over ").arg(QLatin1String(doing)) + target);
        return false;
    }
    if (!put(source, target)) {
        VLM_FAIL(QStringLiteral("failed to %1 file %2 %3").arg(QLatin1String(done), source, target));
        return false;
    }
    return true;
}

} // namespace

bool copyFileOver(const QString& source, const QString& target)
{
    return putFileOver(&QFile::copy, "copying", "copy", source, target);
}

bool renameFileOver(const QString& source, const QString& target)
{
    return putFileOver(&QFile::rename, "renaming", "rename", source, target);
}

bool deleteRecursively(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return true;
    if (!dir.removeRecursively()) {
        VLM_FAIL(QStringLiteral("failed to delete recursively ") + folder);
        return false;
    }
    return true;
}

void holdDatabaseFile(const QString& path)
{
    FileKey key;
    if (!fileKey(path, key))
        return;
    QMutexLocker lock(&heldMutex());
    Held& held = heldFiles()[path];
    held.key = key;
    ++held.count;
}

void releaseDatabaseFile(const QString& path)
{
    QMutexLocker lock(&heldMutex());
    const auto it = heldFiles().find(path);
    if (it != heldFiles().end() && --it->second.count <= 0)
        heldFiles().erase(it);
}

bool isHeldDatabaseFile(const QString& path)
{
    FileKey key;
    if (!fileKey(path, key))
        return false;
    QMutexLocker lock(&heldMutex());
    for (const auto& e : heldFiles())
        if (e.second.key == key)
            return true;
    return false;
}

QByteArray readFileStart(int fd, qint64 cap)
{
#ifndef Q_OS_UNIX
    Q_UNUSED(fd);
    Q_UNUSED(cap);
    return QByteArray();
#else
    struct stat st;
    const qint64 size = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    QByteArray bytes(int(qBound<qint64>(0, qMin(size, cap), cap)), '\0');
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
#endif
}

} // namespace dbp
