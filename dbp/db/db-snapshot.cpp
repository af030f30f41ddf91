/*
 * Copies an open SQLite database into a new file in short slices. The constructor borrows the
 * source's handle, opens the target and starts the backup; the caller then repeats step() while it
 * answers More. The object owns the target handle and the backup but not the source handle, so the
 * source connection must stay open until the backup is finished or given up.
 */
#include "db/db-snapshot.h"

#include "db/dbp-sql.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>

#include <sqlite3.h>

namespace dbp {

namespace {

constexpr int kPagesPerCall = 16;
// Set by tests: so many pages a step, in one call.
int g_testPages = 0;

void removeTarget(const QString& target)
{
    QFile::remove(target);
    QFile::remove(target + QStringLiteral("-journal"));
}

} // namespace

void setSnapshotStepPages(int pages)
{
    g_testPages = qMax(0, pages);
}

SteppedSnapshot::SteppedSnapshot(const QSqlDatabase& source, const QString& target) : m_target(target)
{
    m_from = sqliteHandle(source);
    if (!m_from) {
        fail(QStringLiteral("no open connection"));
        return;
    }
    if (!sqlite3_get_autocommit(m_from)) {
        fail(QStringLiteral("a unit of work is open"));
        return;
    }
    if (QFile::exists(target)) {
        // Not ours: left where it is.
        m_error = QStringLiteral("the target exists");
        // With no path kept, the cancel() run by the destructor has no file to remove.
        m_target.clear();
        return;
    }
    const QByteArray path = QFile::encodeName(target);
    if (sqlite3_open_v2(path.constData(), &m_to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite leaves a handle even after a failed open, to carry the message; it is null only
        // when memory ran out.
        fail(m_to ? QString::fromUtf8(sqlite3_errmsg(m_to)) : QStringLiteral("out of memory"));
        return;
    }
    // A scratch file: read once by a job and removed. Neither its journal
    // nor its syncs protect anything.
    sqlite3_exec(m_to, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    m_backup = sqlite3_backup_init(m_to, "main", m_from, "main");
    if (!m_backup)
        fail(QString::fromUtf8(sqlite3_errmsg(m_to)));
}

SteppedSnapshot::~SteppedSnapshot()
{
    cancel();
}

SteppedSnapshot::Step SteppedSnapshot::step(qint64 budgetMs)
{
    if (m_done)
        return Step::Done;
    if (failed() || !m_backup)
        return Step::Failed;
    // Inside a unit the connection would show the copy writes that are not
    // the file's yet.
    if (!sqlite3_get_autocommit(m_from))
        return Step::More;
    const int pages = g_testPages > 0 ? g_testPages : kPagesPerCall;
    QElapsedTimer clock;
    clock.start();
    int rc = SQLITE_OK;
    // The clock is read after a call, so even a budget of 0 copies something: of 40 pages, one
    // call leaves 24, the next 8, and the third ends the copy.
    do {
        rc = sqlite3_backup_step(m_backup, pages);
        m_pageCount = sqlite3_backup_pagecount(m_backup);
        m_remaining = sqlite3_backup_remaining(m_backup);
    } while (rc == SQLITE_OK && g_testPages == 0 && clock.elapsed() < budgetMs);
    switch (rc) {
    case SQLITE_OK:
    // Another connection holds the file: the next step tries again.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Step::More;
    case SQLITE_DONE:
        break;
    default:
        return fail(QString::fromUtf8(sqlite3_errstr(rc)));
    }
    // Finished before the close, since sqlite3_close refuses a connection with a live backup. The
    // pointer is cleared at once so that fail() cannot finish it twice.
    const int finished = sqlite3_backup_finish(m_backup);
    m_backup = nullptr;
    if (finished != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(m_to)));
    const int closed = sqlite3_close(m_to);
    m_to = nullptr;
    if (closed != SQLITE_OK)
        return fail(QStringLiteral("the copy could not be closed"));
    // From here on cancel(), and so the destructor, leaves the file alone.
    m_done = true;
    return Step::Done;
}

void SteppedSnapshot::cancel()
{
    if (m_done)
        return;
    close();
    if (!m_target.isEmpty())
        removeTarget(m_target);
    if (m_error.isEmpty())
        m_error = QStringLiteral("cancelled");
}

SteppedSnapshot::Step SteppedSnapshot::fail(const QString& why)
{
    // The first reason is kept.
    if (m_error.isEmpty())
        m_error = why;
    close();
    if (!m_target.isEmpty())
        removeTarget(m_target);
    return Step::Failed;
}

void SteppedSnapshot::close()
{
    // Clearing both pointers lets this run again, as when the destructor follows cancel().
    if (m_backup)
        sqlite3_backup_finish(m_backup);
    m_backup = nullptr;
    if (m_to)
        sqlite3_close(m_to);
    m_to = nullptr;
}

} // namespace dbp
