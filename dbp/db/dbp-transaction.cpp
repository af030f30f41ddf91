// Units of bulk work: a transaction, or a savepoint of the one already open.
#include "db/dbp-transaction.h"

#include "db/dbp-sql.h"
#include "frame/diag.h"
#include "snc/snc.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <iterator>
#include <functional>
#include <sqlite3.h>
#include <vector>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {
// The units open in this thread, innermost last. A connection belongs to
// one thread, so the units of a connection are all here.
thread_local std::vector<SqlTransaction*> t_openUnits;
// The box asked for while units were open, shown once the last one ended.
thread_local std::function<void()> t_boxAfterUnits;
// The first box asked for inside OneBoxScopes, and how many are open.
thread_local int t_oneBoxScopes = 0;
thread_local std::function<void()> t_scopeBox;
// Boxes whose units have ended, waiting for the GUI thread's event loop.
// Touched from the GUI thread only.
std::vector<std::function<void()>> g_queuedBoxes;

bool inGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The last unit ends inside commit() or rollback(): the caller has yet to
// put back in memory what the rolled-back work changed, and a box's event
// loop could rebuild views over that. So the box waits for the event loop
// of the GUI thread, after the current event.
void queueBox(std::function<void()> box)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        box();
        return;
    }
    if (!inGuiThread()) {
        // No box is built in a job thread.
        QMetaObject::invokeMethod(app, std::move(box), Qt::QueuedConnection);
        return;
    }
    g_queuedBoxes.push_back(std::move(box));
    if (g_queuedBoxes.size() == 1)
        QMetaObject::invokeMethod(app, [] { showQueuedBoxes(); }, Qt::QueuedConnection);
}

// Queues the waiting box once no unit is open any more.
void queueWaitingBox()
{
    if (!t_openUnits.empty() || !t_boxAfterUnits)
        return;
    std::function<void()> box = std::move(t_boxAfterUnits);
    t_boxAfterUnits = nullptr;
    queueBox(std::move(box));
}
} // namespace

bool anyUnitOpen()
{
    return !t_openUnits.empty();
}

void showWhenUnitsEnd(std::function<void()> box)
{
    if (t_oneBoxScopes > 0) {
        if (!t_scopeBox)
            t_scopeBox = std::move(box);
        return;
    }
    if (t_openUnits.empty()) {
        if (inGuiThread())
            box();
        else
            queueBox(std::move(box));
        return;
    }
    // One box for the whole unit: its later failures are in the log.
    if (!t_boxAfterUnits)
        t_boxAfterUnits = std::move(box);
}

OneBoxScope::OneBoxScope()
{
    ++t_oneBoxScopes;
}

OneBoxScope::~OneBoxScope()
{
    if (--t_oneBoxScopes > 0 || !t_scopeBox)
        return;
    std::function<void()> box = std::move(t_scopeBox);
    t_scopeBox = nullptr;
    showWhenUnitsEnd(std::move(box));
}

void showQueuedBoxes()
{
    std::vector<std::function<void()>> boxes;
    boxes.swap(g_queuedBoxes);
    // A unit opened meanwhile (the drain runs from any event loop) keeps
    // them waiting until it ends.
    for (std::function<void()>& box : boxes)
        showWhenUnitsEnd(std::move(box));
}

bool failUnitsOn(sqlite3* handle)
{
    bool any = false;
    for (SqlTransaction* unit : t_openUnits)
        if (handle && unit->m_handle == handle) {
            unit->m_failed = true;
            any = true;
        }
    return any;
}

bool writeMayRun(sqlite3* handle)
{
    if (!handle || sqlite3_get_autocommit(handle) == 0 || !failUnitsOn(handle))
        return true;
    VLM_FAIL(QStringLiteral("write refused: SQLite ended the transaction of the unit of work after an error"));
    return false;
}

void writeFailed(sqlite3* handle)
{
    if (!handle)
        return;
    // Lost with its transaction, every unit on the connection fails; else
    // the innermost, whose own rollback undoes what it did (a unit around
    // it decides on its own work, as it always could).
    if (sqlite3_get_autocommit(handle) != 0) {
        failUnitsOn(handle);
        return;
    }
    for (auto it = t_openUnits.rbegin(); it != t_openUnits.rend(); ++it)
        if ((*it)->m_handle == handle) {
            (*it)->m_failed = true;
            return;
        }
}

// SQLite's commit hook of every connection a unit ran on. While a unit is
// open, the one commit to let through is the unit's own: any other is a
// statement kept on its own in autocommit after SQLite rolled the unit's
// transaction back (one that did not go through the checks of the SQL
// helpers). Non-zero turns that commit into a rollback of the statement.
int refuseStrayCommit(void* arg)
{
    auto* handle = static_cast<sqlite3*>(arg);
    bool open = false;
    for (SqlTransaction* unit : t_openUnits) {
        if (unit->m_handle != handle)
            continue;
        if (unit->m_committing)
            return 0;
        open = true;
    }
    if (!open)
        return 0;
    failUnitsOn(handle);
    VLM_FAIL(QStringLiteral("write refused: a statement would be kept outside its unit of work"));
    return 1;
}

bool failOpenUnits(const QSqlDatabase& db)
{
    bool any = false;
    for (SqlTransaction* unit : t_openUnits)
        if (unit->m_db.connectionName() == db.connectionName()) {
            unit->m_failed = true;
            any = true;
        }
    return any;
}

bool unitOpenOn(const QSqlDatabase& db)
{
    for (const SqlTransaction* unit : t_openUnits)
        if (unit->m_db.connectionName() == db.connectionName())
            return true;
    return false;
}

void undoOnRollback(const QSqlDatabase& db, snc::smart_counter* object, std::function<void()> undo)
{
    for (auto it = t_openUnits.rbegin(); it != t_openUnits.rend(); ++it) {
        SqlTransaction* unit = *it;
        if (unit->m_db.connectionName() != db.connectionName())
            continue;
        object->addRef();
        unit->m_undos.push_back({object, std::move(undo)});
        return;
    }
}

void clearRequestsUntilRollback(const QSqlDatabase& db, snc::cit_primitive* object, std::initializer_list<int> kinds)
{
    const quint8 requested = quint8(object->flags() & 0xf0);
    for (int kind : kinds)
        object->clearPersistance(kind);
    if ((object->flags() & 0xf0) != requested)
        undoOnRollback(db, object, [object, requested] { object->setFlags(quint8(object->flags() | requested)); });
}

bool inTransaction(const QSqlDatabase& db)
{
    // Every connection of ours is a QSQLITE one, whose handle is sqlite3*.
    if (!db.isOpen() || !db.driver() || db.driverName() != QLatin1String("QSQLITE"))
        return false;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid())
        return false;
    sqlite3* h = *static_cast<sqlite3* const*>(handle.constData());
    return h && sqlite3_get_autocommit(h) == 0;
}

bool isConnectionThread(const QSqlDatabase& db)
{
    return !db.driver() || db.driver()->thread() == QThread::currentThread();
}

SqlTransaction::SqlTransaction(QSqlDatabase& db, Mode mode) : m_db(db), m_handle(sqliteHandle(db))
{
    if (!db.isOpen()) {
        VLM_FAIL(QStringLiteral("Expected open DB"));
        return;
    }
    if (!isConnectionThread(db)) {
        VLM_FAIL(QStringLiteral("connection used outside the thread that opened it: ") + db.connectionName());
        return;
    }
    const bool outerOpen = std::any_of(t_openUnits.begin(), t_openUnits.end(), [this](const SqlTransaction* u) {
        return u->m_handle == m_handle;
    });
    if (outerOpen && !inTransaction(db)) {
        // The unit around this one lost its transaction: begun here, this
        // one would be a transaction of its own, kept by its commit.
        failUnitsOn(m_handle);
        VLM_FAIL(QStringLiteral("unit refused: SQLite ended the transaction of the unit around it: ")
                 + db.connectionName());
        return;
    }
    if (inTransaction(db)) {
        // Named by its depth on the connection, in letters: unique among the
        // units open there, and one statement text per depth without a digit,
        // so that a bulk unit (StatementCache) prepares it once however many
        // units it opens (an image insert per item at a first sync).
        auto depth = std::count_if(t_openUnits.begin(), t_openUnits.end(), [&db](const SqlTransaction* u) {
            return u->m_db.connectionName() == db.connectionName();
        });
        m_savepoint = QStringLiteral("vlm_unit_");
        do {
            m_savepoint += QChar('a' + int(depth % 26));
            depth /= 26;
        } while (depth > 0);
        m_active = execSql(db, QStringLiteral("SAVEPOINT ") + m_savepoint);
    } else {
        if (m_handle)
            sqlite3_commit_hook(m_handle, &refuseStrayCommit, m_handle);
        m_active = run(mode == Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    }
    if (m_active)
        t_openUnits.push_back(this);
}

SqlTransaction::~SqlTransaction()
{
    if (m_active)
        rollback();
}

void SqlTransaction::leave()
{
    m_active = false;
    t_openUnits.erase(std::remove(t_openUnits.begin(), t_openUnits.end(), this), t_openUnits.end());
}

void SqlTransaction::keepUndos()
{
    std::vector<Undo> undos;
    undos.swap(m_undos);
    for (auto it = t_openUnits.rbegin(); it != t_openUnits.rend(); ++it)
        if ((*it)->m_db.connectionName() == m_db.connectionName()) {
            auto& outer = (*it)->m_undos;
            outer.insert(outer.end(), std::make_move_iterator(undos.begin()), std::make_move_iterator(undos.end()));
            return;
        }
    for (Undo& u : undos)
        u.object->release();
}

void SqlTransaction::runUndos()
{
    std::vector<Undo> undos;
    undos.swap(m_undos);
    for (auto it = undos.rbegin(); it != undos.rend(); ++it)
        it->undo();
    for (Undo& u : undos)
        u.object->release();
}

bool SqlTransaction::run(const QString& statement)
{
    QSqlQuery q(m_db);
    if (q.exec(statement))
        return true;
    reportSqlError(q, statement);
    return false;
}

bool SqlTransaction::commit()
{
    if (!m_active) {
        VLM_FAIL(QStringLiteral("no open transaction to commit"));
        return false;
    }
    if (m_failed) {
        VLM_FAIL(QStringLiteral("a write inside the unit failed; its work is rolled back: ") + m_db.connectionName());
        rollback();
        return false;
    }
    bool ok = false;
    if (isNested()) {
        ok = execSql(m_db, QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint);
    } else {
        m_committing = true;
        ok = run(QStringLiteral("COMMIT"));
        m_committing = false;
    }
    if (!ok) {
        // A commit refused (busy file, full disk) leaves the work open.
        rollback();
        return false;
    }
    leave();
    keepUndos();
    queueWaitingBox();
    return true;
}

void SqlTransaction::rollback()
{
    if (!m_active)
        return;
    leave();
    QSqlQuery q(m_db);
    if (isNested()) {
        // Rolling back to a savepoint keeps it on the stack; release it too.
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_savepoint);
        q.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint);
    } else if (inTransaction(m_db) && !q.exec(QStringLiteral("ROLLBACK"))) {
        // SQLite may have ended the transaction itself after an I/O error.
        VLM_FAIL(QStringLiteral("rollback failed: ") + m_db.connectionName());
    }
    runUndos();
    queueWaitingBox();
}

} // namespace dbp
