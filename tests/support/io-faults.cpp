/*
 * Wraps SQLite's default VFS so that a chosen write, sync or truncate fails, and counts the
 * deletions of one journal. Once install() has run, a newly opened file is a FaultFile whose
 * methods pass on to the real file, while fWrite(), fSync() and fTruncate() ask faultFor() first.
 * That function counts the operation and decides from the one FaultState that arm() fills.
 * Connections may work in several threads, so the state is read and changed under its mutex. The
 * other VFS calls go straight through, with vDelete() doing the journal count on the way.
 */
#include "io-faults.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cstdlib>
#include <cstring>
#include <sqlite3.h>

namespace vlmtest {

namespace {

// Two independent groups under one mutex: the fault, which faultFor() reads, and the journal
// count, which vDelete() keeps. Arming a fault does not reset the transaction count.
struct FaultState {
    QMutex mutex;
    bool armed = false;
    bool persistent = false;
    bool fired = false;
    int nth = 0;
    int count = 0;
    IoFaults::Error error = IoFaults::IoError;
    QByteArray folder; // with a trailing slash; empty: every file
    QByteArray countedJournal; // the journal of the counted file
    int transactions = 0;
};

FaultState& state()
{
    static FaultState s;
    return s;
}

enum class Op { Write, Sync, Truncate };

// The file as SQLite sees it: our methods, then the real file of the
// wrapped VFS right behind.
struct FaultFile {
    // Has to be the first member: SQLite hands a sqlite3_file* to the methods, and they cast it to
    // FaultFile*.
    sqlite3_file base;
    // Points into the same allocation, right behind this struct, so it is not freed on its own.
    sqlite3_file* real;
    char* path; // null for SQLite's nameless temporary files
};

// Null until install() has run, which makes it the mark of a registered wrapper too.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

sqlite3_file* realOf(sqlite3_file* f)
{
    return reinterpret_cast<FaultFile*>(f)->real;
}

// SQLITE_OK, or the error the armed fault gives this operation now.
int faultFor(sqlite3_file* f, Op op)
{
    FaultState& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.armed)
        return SQLITE_OK;
    const char* path = reinterpret_cast<FaultFile*>(f)->path;
    // The trailing slash of the folder keeps a sibling out: "/t/a/" does not match "/t/ab/x.db".
    // Operations outside the folder are not counted either.
    if (path && !s.folder.isEmpty() && std::strncmp(path, s.folder.constData(), size_t(s.folder.size())) != 0)
        return SQLITE_OK;
    ++s.count;
    // With nth 3, operations 1 and 2 pass, 3 fails, and from 4 on they pass again unless
    // persistent is set. With nth 0 and not persistent nothing fails, and the operations are just
    // counted.
    if (s.count < s.nth || (s.count > s.nth && !s.persistent))
        return SQLITE_OK;
    s.fired = true;
    if (s.error == IoFaults::DiskFull)
        return SQLITE_FULL;
    switch (op) {
    case Op::Write: return SQLITE_IOERR_WRITE;
    case Op::Sync: return SQLITE_IOERR_FSYNC;
    case Op::Truncate: return SQLITE_IOERR_TRUNCATE;
    }
    return SQLITE_IOERR;
}

int fClose(sqlite3_file* f)
{
    auto* ff = reinterpret_cast<FaultFile*>(f);
    const int rc = ff->real->pMethods ? ff->real->pMethods->xClose(ff->real) : SQLITE_OK;
    std::free(ff->path);
    ff->path = nullptr;
    return rc;
}

int fRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), buf, amount, offset);
}

int fWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset)
{
    // The fault returns before the real call, so nothing of a failed write reaches the file.
    if (const int rc = faultFor(f, Op::Write))
        return rc;
    return realOf(f)->pMethods->xWrite(realOf(f), buf, amount, offset);
}

int fTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    if (const int rc = faultFor(f, Op::Truncate))
        return rc;
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}

int fSync(sqlite3_file* f, int flags)
{
    if (const int rc = faultFor(f, Op::Sync))
        return rc;
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}

int fFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}

int fLock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}

int fUnlock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}

int fCheckReservedLock(sqlite3_file* f, int* out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}

int fFileControl(sqlite3_file* f, int op, void* arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}

int fSectorSize(sqlite3_file* f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}

int fDeviceCharacteristics(sqlite3_file* f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}

// The four shared memory calls and the two fetch calls below are reached only for real files that
// have them, as vOpen() picks the method table by version.
int fShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), page, size, extend, out);
}

int fShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}

void fShmBarrier(sqlite3_file* f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}

int fShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}

int fFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
}

int fUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    return realOf(f)->pMethods->xUnfetch(realOf(f), offset, p);
}

int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* ff = reinterpret_cast<FaultFile*>(f);
    // SQLite allocated szOsFile bytes, which install() made large enough for both structs.
    ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
    // A copy of its own, which lives until fClose() frees it.
    ff->path = name ? strdup(name) : nullptr;
    const int rc = g_real->xOpen(g_real, name, ff->real, flags, outFlags);
    if (rc != SQLITE_OK || !ff->real->pMethods) {
        // With pMethods null SQLite does not call xClose, so the path has to be freed here.
        std::free(ff->path);
        ff->path = nullptr;
        f->pMethods = nullptr;
        return rc;
    }
    // The real file's version: what it lacks, SQLite does not ask of ours.
    static bool made = false;
    if (!made) {
        g_methods = sqlite3_io_methods{3,       fClose,        fRead,      fWrite,      fTruncate,
                                       fSync,   fFileSize,     fLock,      fUnlock,     fCheckReservedLock,
                                       fFileControl, fSectorSize, fDeviceCharacteristics, fShmMap, fShmLock,
                                       fShmBarrier, fShmUnmap, fFetch,     fUnfetch};
        made = true;
    }
    static sqlite3_io_methods v1;
    static sqlite3_io_methods v2;
    // Version 1 has the plain file calls, 2 adds the shared memory that WAL needs, 3 adds xFetch
    // and xUnfetch. A real file of version 2 thus gets the table without the fetch pair; otherwise
    // fFetch() would call through a pointer that file does not have.
    const int version = ff->real->pMethods->iVersion;
    if (version >= 3) {
        f->pMethods = &g_methods;
    } else if (version == 2) {
        v2 = g_methods;
        v2.iVersion = 2;
        v2.xFetch = nullptr;
        v2.xUnfetch = nullptr;
        f->pMethods = &v2;
    } else {
        v1 = g_methods;
        v1.iVersion = 1;
        v1.xShmMap = nullptr;
        v1.xShmLock = nullptr;
        v1.xShmBarrier = nullptr;
        v1.xShmUnmap = nullptr;
        v1.xFetch = nullptr;
        v1.xUnfetch = nullptr;
        f->pMethods = &v1;
    }
    return SQLITE_OK;
}

int vDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    {
        // The block ends the lock before the real delete runs. The deletion is counted by the
        // exact journal name and whatever the delete then returns.
        FaultState& s = state();
        QMutexLocker lock(&s.mutex);
        if (name && !s.countedJournal.isEmpty() && s.countedJournal == name)
            ++s.transactions;
    }
    return g_real->xDelete(g_real, name, syncDir);
}

int vAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_real->xAccess(g_real, name, flags, out);
}

int vFullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_real->xFullPathname(g_real, name, n, out);
}

void* vDlOpen(sqlite3_vfs*, const char* name)
{
    return g_real->xDlOpen(g_real, name);
}

void vDlError(sqlite3_vfs*, int n, char* out)
{
    g_real->xDlError(g_real, n, out);
}

// A function that returns a pointer to a function, the type SQLite gives xDlSym.
void (*vDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_real->xDlSym(g_real, handle, symbol);
}

void vDlClose(sqlite3_vfs*, void* handle)
{
    g_real->xDlClose(g_real, handle);
}

int vRandomness(sqlite3_vfs*, int n, char* out)
{
    return g_real->xRandomness(g_real, n, out);
}

int vSleep(sqlite3_vfs*, int micro)
{
    return g_real->xSleep(g_real, micro);
}

int vCurrentTime(sqlite3_vfs*, double* out)
{
    return g_real->xCurrentTime(g_real, out);
}

int vGetLastError(sqlite3_vfs*, int n, char* out)
{
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0;
}

int vCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    // Part of a VFS from version 2 on, so the wrapped one must have at least that version.
    return g_real->xCurrentTimeInt64(g_real, out);
}

} // namespace

void IoFaults::install()
{
    // Looking the default up a second time would find the wrapper itself, and each call would then
    // go round without end.
    if (g_real)
        return;
    sqlite3_initialize();
    g_real = sqlite3_vfs_find(nullptr);
    std::memset(&g_vfs, 0, sizeof g_vfs);
    // Version 2 ends with xCurrentTimeInt64; the system call overrides of version 3 are not
    // offered.
    g_vfs.iVersion = 2;
    // The room SQLite allocates per open file: our struct and the real one behind it.
    g_vfs.szOsFile = int(sizeof(FaultFile)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "vlm-io-faults";
    g_vfs.xOpen = vOpen;
    g_vfs.xDelete = vDelete;
    g_vfs.xAccess = vAccess;
    g_vfs.xFullPathname = vFullPathname;
    g_vfs.xDlOpen = vDlOpen;
    g_vfs.xDlError = vDlError;
    g_vfs.xDlSym = vDlSym;
    g_vfs.xDlClose = vDlClose;
    g_vfs.xRandomness = vRandomness;
    g_vfs.xSleep = vSleep;
    g_vfs.xCurrentTime = vCurrentTime;
    g_vfs.xGetLastError = vGetLastError;
    g_vfs.xCurrentTimeInt64 = vCurrentTimeInt64;
    sqlite3_vfs_register(&g_vfs, 1);
}

void IoFaults::arm(int nth, Error error, const QString& folder, bool persistent)
{
    install();
    FaultState& s = state();
    QMutexLocker lock(&s.mutex);
    s.armed = true;
    s.persistent = persistent;
    s.fired = false;
    s.nth = nth;
    s.count = 0;
    s.error = error;
    s.folder.clear();
    if (!folder.isEmpty()) {
        // SQLite names files by their full path.
        const QDir dir(folder);
        // The canonical path resolves symbolic links, but is empty for a folder that does not
        // exist; the absolute path stands in then.
        QString f = dir.exists() ? dir.canonicalPath() : dir.absolutePath();
        if (!f.endsWith(QLatin1Char('/')))
            f += QLatin1Char('/');
        s.folder = QFile::encodeName(f);
    }
}

void IoFaults::disarm()
{
    FaultState& s = state();
    QMutexLocker lock(&s.mutex);
    // Only the flag falls: fired() and counted() keep answering for the last fault until the next
    // arm().
    s.armed = false;
}

bool IoFaults::fired()
{
    FaultState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.fired;
}

int IoFaults::counted()
{
    FaultState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.count;
}

void IoFaults::countTransactionsOf(const QString& file)
{
    install();
    FaultState& s = state();
    QMutexLocker lock(&s.mutex);
    s.transactions = 0;
    s.countedJournal.clear();
    if (file.isEmpty())
        return;
    // SQLite names files by their full path.
    const QFileInfo info(file);
    const QString path = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    // SQLite names the rollback journal after the database: "/t/x.db" has "/t/x.db-journal". The
    // name is encoded to bytes because vDelete() compares it with the raw name it is given.
    s.countedJournal = QFile::encodeName(path + QStringLiteral("-journal"));
}

int IoFaults::transactionsCounted()
{
    FaultState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.transactions;
}

int ioSweepStride()
{
    const int stride = qEnvironmentVariableIntValue("VLM_IO_SWEEP_STRIDE");
    // Unset, not a number, zero or negative all give 1, so a loop that steps by the result moves
    // on.
    return stride > 1 ? stride : 1;
}

QString ioErrorName(IoFaults::Error error)
{
    return error == IoFaults::DiskFull ? QStringLiteral("SQLITE_FULL") : QStringLiteral("SQLITE_IOERR");
}

} // namespace vlmtest
