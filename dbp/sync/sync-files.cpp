/*
 * Runs the file operations of a sync and lets an installed fault object decide the outcome of each
 * one first. Every operation asks that object through one helper; with none installed the answer
 * is to proceed. Any other answer makes the operation report failure, after doing nothing, half
 * the work or all of it, so a caller can meet each kind of broken state. The fault object is
 * process-wide state without a lock.
 */
#include "sync/sync-files.h"

#include "frame/diag.h"
#include "frame/file-ops.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

#define VLM_UNIT "syncpoint"

namespace dbp {

namespace {

// Not owned and never deleted here: whoever installs it keeps it alive until it is replaced or set
// to null.
SyncFileFaults* g_faults = nullptr;

const char* opName(SyncFileOp op)
{
    switch (op) {
    case SyncFileOp::Copy:
        return "copy";
    case SyncFileOp::Rename:
        return "rename";
    case SyncFileOp::Remove:
        return "remove";
    case SyncFileOp::RemoveFolder:
        return "remove folder";
    case SyncFileOp::MakeFolder:
        return "make folder";
    case SyncFileOp::Write:
        return "write";
    case SyncFileOp::OpenDB:
        return "open DB";
    }
    return "?";
}

// Logs every outcome but Proceed, DoneButFailed included, so callers return false for an injected
// fault without a message of their own.
SyncFileFaults::Outcome ask(SyncFileOp op, const QString& source, const QString& target)
{
    if (!g_faults)
        return SyncFileFaults::Proceed;
    const SyncFileFaults::Outcome outcome = g_faults->check(op, source, target);
    if (outcome != SyncFileFaults::Proceed)
        VLM_FAIL(QStringLiteral("file operation failed: %1 %2 %3").arg(QLatin1String(opName(op)), source, target));
    return outcome;
}

// A copy that broke off half-way: the first half of the source's bytes.
void leaveTruncatedCopy(const QString& source, const QString& target)
{
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // The division rounds down: a source of 5 bytes leaves 2, one of 1 byte an empty target.
    out.write(in.read(in.size() / 2));
}

} // namespace

void setSyncFileFaults(SyncFileFaults* faults)
{
    g_faults = faults;
}

// Only Proceed counts as allowed. Damage and DoneButFailed therefore act like Fail for callers
// that ask this way, such as syncRemoveFile: nothing is touched.
bool syncFileOpAllowed(SyncFileOp op, const QString& source, const QString& target)
{
    return ask(op, source, target) == SyncFileFaults::Proceed;
}

bool syncCopyFile(const QString& source, const QString& target)
{
    switch (ask(SyncFileOp::Copy, source, target)) {
    case SyncFileFaults::Proceed:
        return copyFileOver(source, target);
    case SyncFileFaults::Damage:
        leaveTruncatedCopy(source, target);
        return false;
    case SyncFileFaults::DoneButFailed:
        // The result is dropped on purpose: the target may be complete although the caller hears
        // of a failure.
        copyFileOver(source, target);
        return false;
    case SyncFileFaults::Fail:
        break;
    }
    return false;
}

bool syncRenameFile(const QString& source, const QString& target)
{
    switch (ask(SyncFileOp::Rename, source, target)) {
    case SyncFileFaults::Proceed:
        return renameFileOver(source, target);
    case SyncFileFaults::Damage:
        // The damaged state of a rename: the target is gone and the source still has its old name.
        QFile::remove(target);
        return false;
    case SyncFileFaults::DoneButFailed:
        renameFileOver(source, target);
        return false;
    case SyncFileFaults::Fail:
        break;
    }
    return false;
}

bool syncRemoveFile(const QString& path)
{
    if (!syncFileOpAllowed(SyncFileOp::Remove, path))
        return false;
    // A file that does not exist counts as removed, so a repeated call succeeds.
    if (QFile::exists(path) && !QFile::remove(path)) {
        VLM_FAIL(QStringLiteral("failed to delete file ") + path);
        return false;
    }
    return true;
}

bool syncReplaceFile(const QString& source, const QString& target)
{
    // Fail and Damage both stop before the target is touched. DoneButFailed goes through the whole
    // replacement, and only the last return turns it into false.
    const SyncFileFaults::Outcome outcome = ask(SyncFileOp::Write, source, target);
    if (outcome != SyncFileFaults::Proceed && outcome != SyncFileFaults::DoneButFailed)
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        VLM_FAIL(QStringLiteral("Failed to open source file ") + source);
        return false;
    }
    // Written beside the target under a temporary name and renamed over it
    // by the commit; a failure on the way leaves the target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        VLM_FAIL(QStringLiteral("Failed to open dest file ") + target);
        return false;
    }
    // Chunks of 1 MiB bound the memory used: a file of 2.5 MiB takes three reads.
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        // A failed read may not advance the position, so without this exit the loop might never
        // reach the end.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(chunk) != chunk.size())
            break;
    }
    // The loop also ends here after a break, so the error states tell a full copy from a broken
    // one. After cancelWriting the commit discards the temporary file instead of renaming it.
    if (in.error() != QFileDevice::NoError || out.error() != QFileDevice::NoError) {
        out.cancelWriting();
        out.commit();
        VLM_FAIL(QStringLiteral("failed to copy file %1 %2").arg(source, target));
        return false;
    }
    if (!out.commit()) {
        VLM_FAIL(QStringLiteral("failed to replace file %1 %2").arg(target, out.errorString()));
        return false;
    }
    return outcome == SyncFileFaults::Proceed;
}

bool syncRenameOver(const QString& source, const QString& target)
{
    if (!syncFileOpAllowed(SyncFileOp::Rename, source, target))
        return false;
#ifdef Q_OS_WIN
    // Without the flag that allows copying, the move fails between volumes, so both paths must lie
    // on the same one. The converted strings are temporaries that live until the call has
    // returned.
    const bool ok = MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(source).utf16()),
                                reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(target).utf16()),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    const QString why = QStringLiteral("error %1").arg(GetLastError());
#else
    // rename(2) replaces the target atomically.
    const bool ok = std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
#endif
    if (!ok)
        VLM_FAIL(QStringLiteral("failed to rename file %1 %2: %3").arg(source, target, why));
    return ok;
}

} // namespace dbp
