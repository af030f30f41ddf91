/*
 * Helpers with which tests damage, lock or refuse work on a real SQLite file and read or write
 * whole files around it. Each class sets its fault up in the constructor and undoes it at the
 * latest in the destructor, so the fault lasts for a scope. A constructor that can't set its fault
 * up returns without a word, and the class's query, such as isDamaged() or isHeld(), tells whether
 * it took. Classes that act on an existing connection keep its name and look it up again when
 * undoing, since it may have closed meanwhile.
 */
#include "faults.h"

#include "db-dump.h"
#include "db/vlm-db-schema.h"
#include "db/persistence.h"
#include "db/vlm-db.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vlmtest {

namespace {
int g_connections = 0;
} // namespace

// An unreadable file and an empty one both give an empty array.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder must exist already; writeBytes() is the variant that makes it.
bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    // A failed mkpath needs no check of its own: the open in writeFileBytes() then fails and gives
    // false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFileBytes(path, bytes);
}

QStringList filesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order; sorted lists can be compared directly.
    out.sort();
    return out;
}

bool writeSparse(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(size);
}

bool storeRawNoteBytes(const QString& path, const QString& where, const QByteArray& bytes, bool asBlob)
{
    const QString name = QStringLiteral("raw-note-writer");
    // The handle and query live in the inner block so that they are gone before removeDatabase(),
    // which warns about a connection still in use.
    bool ok = false;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(path);
        if (c.open()) {
            QSqlQuery q(c);
            // A QByteArray is bound as a blob. The cast changes the storage class to text and
            // keeps the bytes, even ones that are no valid UTF-8.
            const QString value = asBlob ? QStringLiteral("?") : QStringLiteral("CAST(? AS TEXT)");
            // The condition is pasted in as SQL, so its values must be quoted already. It is
            // appended after arg(), so a "%1" inside it stays as it is.
            ok = q.prepare(QStringLiteral("UPDATE vlm_notes SET note_text=%1, note_plain_text=%1 WHERE ").arg(value)
                           + where);
            q.addBindValue(bytes);
            q.addBindValue(bytes);
            // Several matching rows count as a failure too, but no transaction is open here, so
            // they stay written.
            ok = ok && q.exec() && q.numRowsAffected() == 1;
            if (!ok)
                qWarning() << "raw note write" << q.lastError().text() << q.numRowsAffected();
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

DamagedTable::DamagedTable(const QString& path, const QString& table) : m_path(path)
{
    const int pageSize = readFile(path, QStringLiteral("PRAGMA page_size")).toInt();
    const int root =
        readFile(path, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type='table' AND name='%1'").arg(table))
            .toInt();
    // Virtual tables have root page 0, and page 1 holds the file header and the schema: damage
    // there would break the whole file instead of one table.
    if (pageSize <= 0 || root <= 1)
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return;
    // Pages count from 1: with 4096-byte pages, root page 5 starts at byte 16384.
    const qint64 offset = qint64(root - 1) * pageSize;
    f.seek(offset);
    m_original = f.read(pageSize);
    if (m_original.size() != pageSize)
        return;
    // Page type 0 is no b-tree page at all.
    QByteArray damaged(pageSize, char(0x5a));
    damaged[0] = 0;
    f.seek(offset);
    // The offset is set only after the whole page went out, and it is what isDamaged() and
    // restore() go by.
    if (f.write(damaged) == pageSize)
        m_offset = offset;
}

DamagedTable::~DamagedTable()
{
    restore();
}

void DamagedTable::restore()
{
    // Negative when nothing was damaged or restore() ran before, so the destructor may call it
    // again.
    if (m_offset < 0)
        return;
    QFile f(m_path);
    if (f.open(QIODevice::ReadWrite)) {
        f.seek(m_offset);
        f.write(m_original);
    }
    m_offset = -1;
}

// When the open fails the name stays set, so that release() still removes the registered
// connection.
HeldLock::HeldLock(const QString& path, Kind kind)
    : m_name(QStringLiteral("faults-lock-%1").arg(++g_connections))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    if (!db.open())
        return;
    QSqlQuery q(db);
    if (kind == Read) {
        // A read inside the transaction takes the shared lock, kept until
        // it ends.
        m_held = q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))
            && q.next();
        // The explicit BEGIN keeps the shared lock, not the cursor, so the statement can be
        // finished here.
        q.finish();
        return;
    }
    m_held = q.exec(kind == Exclusive ? QStringLiteral("BEGIN EXCLUSIVE") : QStringLiteral("BEGIN IMMEDIATE"));
}

HeldLock::~HeldLock()
{
    release();
}

void HeldLock::release()
{
    if (m_name.isEmpty())
        return;
    {
        // The false asks for the handle without reopening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (m_held) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("ROLLBACK"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
    m_held = false;
}

namespace {
// Gives -1 when the timeout can't be read, the value with which RefusedCommits marks that there is
// nothing to put back.
int busyTimeoutOf(const QSqlDatabase& connection)
{
    QSqlQuery q(connection);
    return q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next() ? q.value(0).toInt() : -1;
}

void setBusyTimeoutOf(const QSqlDatabase& connection, int ms)
{
    QSqlQuery(connection).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(ms));
}
} // namespace

// Without a data database the read lock on the path is still taken, but no timeout is changed.
RefusedCommits::RefusedCommits(const QString& path, int waitMs)
    : RefusedCommits(path, dbp::dataDB() ? dbp::dataDB()->connection() : QSqlDatabase(), waitMs)
{
}

// In rollback journal mode a commit needs the file exclusively, so the shared lock of m_lock makes
// it fail as busy after waitMs. In WAL mode a reader does not hold up a commit.
RefusedCommits::RefusedCommits(const QString& path, const QSqlDatabase& connection, int waitMs)
    : m_lock(path, HeldLock::Read), m_connection(connection.connectionName())
{
    if (!connection.isOpen())
        return;
    m_previousWaitMs = busyTimeoutOf(connection);
    setBusyTimeoutOf(connection, waitMs);
}

RefusedCommits::~RefusedCommits()
{
    release();
}

void RefusedCommits::release()
{
    m_lock.release();
    if (m_previousWaitMs >= 0) {
        const QSqlDatabase connection = QSqlDatabase::database(m_connection, false);
        if (connection.isOpen())
            setBusyTimeoutOf(connection, m_previousWaitMs);
    }
    m_previousWaitMs = -1;
}

RefusedStatements::RefusedStatements()
    : RefusedStatements(dbp::dataDB() ? dbp::dataDB()->connection() : QSqlDatabase())
{
}

RefusedStatements::RefusedStatements(const QSqlDatabase& connection) : m_connection(connection.connectionName())
{
    if (!connection.isOpen())
        return;
    QSqlQuery tables(connection);
    QStringList names;
    // An underscore is a wildcard in LIKE; escaped, it matches only itself.
    if (tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'vlm\\_%' "
                                   "ESCAPE '\\'")))
        while (tables.next())
            names << tables.value(0).toString();
    tables.finish();
    for (const QString& table : names)
        for (const char* op : {"insert", "update", "delete"}) {
            const QString name = QStringLiteral("test_refuse_%1_%2").arg(table, QLatin1String(op));
            QSqlQuery q(connection);
            // The trigger is temporary, so it exists for this connection alone. ABORT undoes the
            // statement and leaves the transaction open. It runs per row: an update or delete that
            // matches no row still succeeds.
            if (q.exec(QStringLiteral("CREATE TEMP TRIGGER %1 BEFORE %2 ON %3 BEGIN "
                                      "SELECT RAISE(ABORT, 'refused by the test'); END")
                           .arg(name, QLatin1String(op), table)))
                m_triggers << name;
        }
}

RefusedStatements::~RefusedStatements()
{
    release();
}

void RefusedStatements::release()
{
    const QSqlDatabase connection = QSqlDatabase::database(m_connection, false);
    // A closed connection took its temporary triggers with it, so then only the list is cleared.
    if (connection.isOpen())
        for (const QString& name : m_triggers)
            QSqlQuery(connection).exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + name);
    m_triggers.clear();
}

ShortBusyTimeout::ShortBusyTimeout(int ms) : m_previous(dbp::busyTimeoutMs())
{
    dbp::setBusyTimeoutMs(ms);
}

ShortBusyTimeout::~ShortBusyTimeout()
{
    dbp::setBusyTimeoutMs(m_previous);
}

namespace {
#ifdef Q_OS_LINUX
// The capabilities that pass file permission bits by.
constexpr quint32 kDacCaps = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool setDacCaps(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 passes the capability bits in two 32-bit halves. Both bits of kDacCaps lie in the
    // first; the second goes back as it was read.
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // The kernel refuses effective bits that are not permitted, hence the mask.
    if (on)
        data[0].effective |= kDacCaps & data[0].permitted;
    else
        data[0].effective &= ~kDacCaps;
    return syscall(SYS_capset, &header, data) == 0;
}
#endif
} // namespace

PermissionBitsApply::PermissionBitsApply()
{
#ifdef Q_OS_LINUX
    if (::geteuid() != 0) {
        m_active = true;
        return;
    }
    // Kept apart from m_active, so that the destructor raises only what was dropped here.
    // Capabilities belong to a thread: both must run on the same one.
    m_dropped = setDacCaps(false);
    m_active = m_dropped;
#endif
}

PermissionBitsApply::~PermissionBitsApply()
{
#ifdef Q_OS_LINUX
    if (m_dropped)
        setDacCaps(true);
#endif
}

} // namespace vlmtest
