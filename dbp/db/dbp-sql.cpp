// SQL helpers: one place that runs statements and reports their failures.
#include "db/dbp-sql.h"

#include "db/dbp-transaction.h"

#include <QHash>

#include "db/persistence.h"
#include "db/thread-stop.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktnote.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QThread>
#include <QVariant>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

// Runs SQL statements on a given connection and reports their failures to standard output, to the
// log and, on the GUI thread, in a box. While a StatementCache for the connection lives on the
// calling thread, execCached sends writes straight to SQLite on kept statements and keeps driver
// queries for reads; otherwise each call prepares its own query. Both routes ask writeMayRun
// before a write and call writeFailed after a failed one, so a unit of work that lost its
// transaction takes no further writes. SqliteRows reads rows without the driver. The functions at
// the end build on these helpers to find the largest counter, load a note's text and delete an
// image row.
#define VLM_UNIT "dbp"

namespace dbp {

namespace {

// Modal boxes belong to the GUI thread; a job thread only logs.
bool mayShowBox()
{
    // Without an application object there is no GUI thread to compare with, and the answer is
    // true.
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// Prepares, binds the values to the placeholders in order and executes. Either failure is already
// reported when false comes back, so callers only pass the result on. After true the query stands
// before its first row.
bool runQuery(QSqlQuery& q, const QString& statement, const QVariantList& binds)
{
    if (!q.prepare(statement)) {
        reportSqlError(q, statement);
        return false;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!checkSqlError(q)) {
        reportSqlError(q, statement);
        return false;
    }
    return true;
}

struct StatementCache::Impl {
    QString connection;
    QHash<QString, QSqlQuery*> queries;
    // The writes of a bulk unit go to SQLite itself: the driver's binding
    // (a copy of every value, text handed over as UTF-16 and converted back
    // by SQLite) cost more than the row work for a large write-back.
    sqlite3* handle = nullptr;
    // Keyed by the full statement text. The cache owns these statements and the queries above, and
    // its destructor frees both.
    QHash<QString, sqlite3_stmt*> writes;
    std::vector<QByteArray> texts; // the bound texts of the running statement
    // The cache that was innermost on this thread when this one was made; cacheFor follows these
    // links outward.
    Impl* outer = nullptr;
};

namespace {
// The innermost cache of the current thread. Being thread-local, it keeps a job from picking up
// statements prepared on another thread's connection.
thread_local StatementCache::Impl* t_cache = nullptr;
} // namespace

StatementCache::StatementCache(QSqlDatabase& db) : m_impl(new Impl)
{
    m_impl->connection = db.connectionName();
    m_impl->handle = sqliteHandle(db);
    m_impl->outer = t_cache;
    t_cache = m_impl;
}

// Restores the outer cache, so caches on one thread must end in the reverse order of their making.
// A cache must also end before its connection closes: SQLite does not fully close a connection
// that still has unfinalized statements.
StatementCache::~StatementCache()
{
    t_cache = m_impl->outer;
    qDeleteAll(m_impl->queries);
    for (sqlite3_stmt* st : qAsConst(m_impl->writes))
        sqlite3_finalize(st);
    delete m_impl;
}

// Borrows the raw handle from the Qt driver, which keeps ownership: never close it here. Null for
// a closed connection or another driver.
sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver() || db.driverName() != QLatin1String("QSQLITE"))
        return nullptr;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant holds the pointer itself, so constData() is the address of that pointer and
    // needs one more dereference. The type name check above is what makes this cast valid.
    return *static_cast<sqlite3* const*>(h.constData());
}

// Prepares at once. On failure the error is reported and m_st stays null, which makes next() and
// readWhole() answer false, so a caller can run its usual loop without a separate check.
SqliteRows::SqliteRows(const QSqlDatabase& db, const char* statement) : m_statement(statement)
{
    sqlite3* h = sqliteHandle(db);
    if (!h) {
        reportSqlError(QStringLiteral("no open connection"), QString::fromLatin1(statement));
        return;
    }
    if (sqlite3_prepare_v2(h, statement, -1, &m_st, nullptr) != SQLITE_OK) {
        reportSqlError(QString::fromUtf8(sqlite3_errmsg(h)), QString::fromLatin1(statement));
        sqlite3_finalize(m_st);
        m_st = nullptr;
    }
}

SqliteRows::~SqliteRows()
{
    sqlite3_finalize(m_st);
}

// Steps to the next row. False means the end, an error or a requested stop, and only readWhole()
// tells them apart. Stop calling at the first false, since SQLite starts a finished statement over
// on another step.
bool SqliteRows::next()
{
    if (!m_st || m_stopped)
        return false;
    if (stopAfterPiece(m_rows)) {
        m_stopped = true;
        return false;
    }
    m_rc = sqlite3_step(m_st);
    return m_rc == SQLITE_ROW;
}

// Call this after next() has returned false: only SQLITE_DONE proves that every row was seen. A
// stop gives false without a report because it is no SQL failure; anything else is reported with
// SQLite's message.
bool SqliteRows::readWhole() const
{
    if (!m_st)
        return false;
    if (m_rc == SQLITE_DONE)
        return true;
    if (m_stopped)
        return false;
    reportSqlError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_st))), QString::fromLatin1(m_statement));
    return false;
}

// Ask this before text() on the same column: SQLite's column type is no longer meaningful once a
// read has converted the value.
bool SqliteRows::isNull(int column) const
{
    return sqlite3_column_type(m_st, column) == SQLITE_NULL;
}

// Converts by the type stored in the row, since SQLite columns may hold any type. NULL gives 0, a
// float is rounded (2.6 gives 3), and text or a blob is parsed as a decimal number, giving 0 when
// it is none.
qint64 SqliteRows::int64(int column) const
{
    switch (sqlite3_column_type(m_st, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_st, column);
    case SQLITE_NULL:
        return 0;
    case SQLITE_FLOAT:
        return qRound64(sqlite3_column_double(m_st, column));
    default:
        return text(column).toLongLong();
    }
}

QString SqliteRows::text(int column) const
{
    // The text must be fetched before its length: this call may convert the value to UTF-8, and
    // the byte count then refers to the converted form. A null pointer is passed on as the null
    // flag, which keeps NULL apart from an empty text.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, column));
    return storedText(p, sqlite3_column_bytes(m_st, column), !p);
}

namespace {

// Finds the innermost cache made for this connection. Caches for different connections may be
// nested on one thread, so the search goes outward past those of other connections; null when none
// matches.
StatementCache::Impl* cacheFor(const QSqlDatabase& db)
{
    StatementCache::Impl* c = t_cache;
    while (c && c->connection != db.connectionName())
        c = c->outer;
    return c;
}

// Only statements whose values are all bound are kept: a text with a
// number in it is one of many (ids of a delete batch) and not asked for
// again.
bool isReusable(const QString& statement)
{
    const QChar* p = statement.constData();
    for (int i = 0, n = statement.size(); i < n; ++i)
        if (p[i].isDigit())
            return false;
    return true;
}

// For failures on the direct SQLite route, where there is no QSqlQuery to take the error text
// from.
void reportFailure(const QString& statement, const QString& error)
{
    VLM_FAIL(QStringLiteral("SQL-VLM_ERROR %1 %2").arg(statement, error));
    reportSqlError(error, statement);
}

// Binds a value as the driver would: null values (a null text included) as
// NULL, numbers as numbers, bytes as a blob, everything else as text.
int bindValue(StatementCache::Impl* c, sqlite3_stmt* st, int i, const QVariant& v)
{
    if (v.isNull())
        return sqlite3_bind_null(st, i);
    switch (int(v.userType())) {
    case QMetaType::Bool:
    case QMetaType::Int:
        return sqlite3_bind_int(st, i, v.toInt());
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return sqlite3_bind_int64(st, i, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, i, v.toDouble());
    case QMetaType::QByteArray: {
        c->texts.push_back(v.toByteArray());
        const QByteArray& b = c->texts.back();
        // SQLITE_STATIC makes SQLite use the bytes in place without a copy. They therefore have to
        // stay in c->texts until the statement has been stepped and reset.
        return sqlite3_bind_blob(st, i, b.constData(), b.size(), SQLITE_STATIC);
    }
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        // As the driver writes them.
        c->texts.push_back(v.toString().toUtf8());
        break;
    default:
        c->texts.push_back(v.toString().toUtf8());
        break;
    }
    const QByteArray& t = c->texts.back();
    return sqlite3_bind_text(st, i, t.constData(), t.size(), SQLITE_STATIC);
}

// Runs a write of a bulk unit on its connection's own prepared statement;
// false with *handled false when the statement is not one to keep.
template <class Binds>
bool execWrite(StatementCache::Impl* c, const QString& statement, const Binds& binds, QVariant* lastId,
               bool* handled)
{
    *handled = false;
    if (!c->handle || !isReusable(statement))
        return false;
    // A reference into the hash: a new text adds a null entry that the prepare below fills in. It
    // is valid only until the hash changes.
    sqlite3_stmt*& st = c->writes[statement];
    if (!st) {
        const QByteArray text = statement.toUtf8();
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v3(c->handle, text.constData(), text.size(), SQLITE_PREPARE_PERSISTENT, &st,
                                          &tail);
        // One statement per text, as the driver has it: what follows a
        // first statement is refused, not dropped.
        const bool rest = tail && !QByteArray(tail).trimmed().isEmpty();
        if (rc != SQLITE_OK || !st || rest) {
            *handled = true;
            // Reported before the finalize, while the connection still holds the message of the
            // failed prepare.
            reportFailure(statement, rest ? QStringLiteral("more than one statement in one text")
                                          : QString::fromUtf8(sqlite3_errmsg(c->handle)));
            // Finalizing null is harmless. The entry is removed last, because st refers into it,
            // and its removal lets a later call with the same text prepare again.
            sqlite3_finalize(st);
            c->writes.remove(statement);
            return false;
        }
    }
    *handled = true;
    // SQLite itself judges whether the statement writes, not its text. Only a writing statement is
    // held to the state of the unit of work.
    const bool writes = !sqlite3_stmt_readonly(st);
    if (writes && !writeMayRun(c->handle)) {
        reportFailure(statement, QStringLiteral("refused: the unit of work lost its transaction"));
        return false;
    }
    c->texts.clear();
    const int count = int(binds.size());
    c->texts.reserve(size_t(count));
    const int params = sqlite3_bind_parameter_count(st);
    // Bindings survive a reset, so a parameter without a value would repeat the one from the
    // previous run. With 3 parameters and 2 values, the third is now NULL.
    if (count < params)
        sqlite3_clear_bindings(st);
    int rc = SQLITE_OK;
    for (int i = 0; i < count && i < params && rc == SQLITE_OK; ++i)
        rc = bindValue(c, st, i + 1, binds[size_t(i)]);
    if (rc == SQLITE_OK) {
        // Rows that a statement returns are stepped over and dropped; only SQLITE_DONE counts as
        // success. A failed bind skips the run and ends in the same failure branch below.
        do
            rc = sqlite3_step(st);
        while (rc == SQLITE_ROW);
    }
    // Copied before the reset, since the message belongs to the connection and later calls on it
    // may replace it.
    const QString error = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(c->handle));
    // The reset comes before the clear: until then the statement may still point into c->texts. It
    // also readies the kept statement for its next run and ends its hold on the database.
    sqlite3_reset(st);
    c->texts.clear();
    if (rc != SQLITE_DONE) {
        if (writes)
            writeFailed(c->handle);
        reportFailure(statement, error);
        return false;
    }
    if (lastId)
        *lastId = QVariant(qint64(sqlite3_last_insert_rowid(c->handle)));
    return true;
}

} // namespace

// Gives the kept driver query for this text, preparing it on first use. Null when no cache covers
// the connection, the text contains a digit or the prepare failed. The cache owns the query:
// callers must not delete it and should call finish() when done, so that it does not stay open on
// a row.
QSqlQuery* StatementCache::prepared(QSqlDatabase& db, const QString& statement)
{
    Impl* c = cacheFor(db);
    if (!c || !isReusable(statement))
        return nullptr;
    QSqlQuery*& slot = c->queries[statement];
    if (!slot) {
        auto* q = new QSqlQuery(db);
        if (!q->prepare(statement)) {
            reportSqlError(*q, statement);
            delete q;
            // The null entry made by the lookup above must go, or the hash would keep a slot
            // without a query.
            c->queries.remove(statement);
            return nullptr;
        }
        slot = q;
    }
    return slot;
}

namespace {
// The values as the driver takes them; a list is not copied.
const QVariantList& asList(const QVariantList& binds)
{
    return binds;
}

QVariantList asList(const std::vector<QVariant>& binds)
{
    return QVariantList(binds.begin(), binds.end());
}

// Tries the direct SQLite write, then a kept driver query, then a query of its own. Any rows are
// discarded, so this serves statements run for their effect. Binds is a QVariantList or a vector,
// so that the direct route can read the values in place.
template <class Binds>
bool execCachedOf(QSqlDatabase& db, const QString& statement, const Binds& binds, QVariant* lastId)
{
    if (!db.isOpen()) {
        VLM_FAIL(QStringLiteral("Expected open DB"));
        return false;
    }
    // Reads go through the driver (their rows are read there); writes to
    // SQLite itself.
    if (StatementCache::Impl* c = cacheFor(db); c && !statement.startsWith(QLatin1String("SELECT"))) {
        // Handled separates a write that ran and failed from one not taken at all. The first must
        // not be run again by the driver; the second goes on to the routes below.
        bool handled = false;
        const bool ok = execWrite(c, statement, binds, lastId, &handled);
        if (handled)
            return ok;
    }
    const QVariantList& list = asList(binds);
    if (QSqlQuery* q = StatementCache::prepared(db, statement)) {
        for (int i = 0; i < list.size(); ++i)
            q->bindValue(i, list[i]);
        if (!checkSqlError(*q)) {
            reportSqlError(*q, statement);
            return false;
        }
        if (lastId)
            *lastId = q->lastInsertId();
        // Resets the kept query, so that it holds no read lock while it waits for its next use.
        q->finish();
        return true;
    }
    QSqlQuery q(db);
    if (!runQuery(q, statement, list))
        return false;
    if (lastId)
        *lastId = q.lastInsertId();
    return true;
}
} // namespace

bool execCached(QSqlDatabase& db, const QString& statement, const QVariantList& binds, QVariant* lastId)
{
    return execCachedOf(db, statement, binds, lastId);
}

bool execCachedRow(QSqlDatabase& db, const QString& statement, const std::vector<QVariant>& binds, QVariant* lastId)
{
    return execCachedOf(db, statement, binds, lastId);
}

bool execSql(QSqlDatabase& db, const QString& statement, const QVariantList& binds)
{
    return execCached(db, statement, binds);
}

namespace {

// The prepared statement of a query of ours; null before it is prepared or
// for another driver.
sqlite3_stmt* statementOf(const QSqlQuery& query)
{
    // A query has this handle only once it is prepared, so the guard below must be used between
    // prepare and exec.
    const QSqlResult* r = query.result();
    const QVariant h = r ? r->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt* const*>(h.constData());
}

// The connection of a prepared query that writes; null for a read (or
// when it cannot be told).
sqlite3* writingConnection(const QSqlQuery& query)
{
    sqlite3_stmt* st = statementOf(query);
    return st && !sqlite3_stmt_readonly(st) ? sqlite3_db_handle(st) : nullptr;
}

// Runs the query's execution unless its write is refused (the unit it
// belongs to lost its transaction); a failed write fails the unit.
template <class Exec>
bool execGuarded(QSqlQuery& query, Exec exec)
{
    // Found before the execution, so that a failure can be charged to the right connection. A
    // failed read leaves the unit of work as it is.
    sqlite3* writes = writingConnection(query);
    if (writes && !writeMayRun(writes))
        return false;
    if (exec())
        return true;
    if (writes)
        writeFailed(writes);
    return false;
}

} // namespace

// Executes the prepared query, despite its name; calling exec() as well would run the statement
// twice. A failure is only logged here, and the callers add reportSqlError for the full report.
bool checkSqlError(QSqlQuery& query)
{
    if (execGuarded(query, [&query] { return query.exec(); }))
        return true;
    VLM_FAIL(QStringLiteral("SQL-VLM_ERROR %1 %2").arg(query.lastQuery(), query.lastError().text()));
    return false;
}

// Call this after a next() loop has ended: the driver answers false both at the end of the rows
// and on an error midway, and only the last error tells which it was.
bool rowsReadWhole(const QSqlQuery& query)
{
    if (!query.lastError().isValid())
        return true;
    reportSqlError(query, query.lastQuery());
    return false;
}

bool checkSqlBatchError(QSqlQuery& query)
{
    if (execGuarded(query, [&query] { return query.execBatch(); }))
        return true;
    VLM_FAIL(QStringLiteral("SQL-VLM_ERROR %1").arg(query.lastQuery()));
    return false;
}

// Gives the first column of the first row. 0 may be a stored value, no row or a failure; ok tells
// only whether the statement ran, so it is true for an empty result too.
int queryInt(const QString& statement, const QVariantList& binds, QSqlDatabase& db, bool* ok)
{
    QSqlQuery q(db);
    const bool ran = runQuery(q, statement, binds);
    if (ok)
        *ok = ran;
    if (!ran || !q.next())
        return 0;
    return sqlInt(q.value(0));
}

int queryInt(const QString& statement, QSqlDatabase& db, bool* ok)
{
    return queryInt(statement, QVariantList(), db, ok);
}

// A null string means the statement failed. No row and a stored NULL both give an empty string
// that is not null, so isNull() on the result detects the failure.
QString queryString(const QString& statement, const QVariantList& binds, QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!runQuery(q, statement, binds))
        return QString();
    const QString empty(QLatin1String(""));
    if (!q.next())
        return empty;
    const QString s = q.value(0).toString();
    return s.isNull() ? empty : s;
}

QString queryString(const QString& statement, QSqlDatabase& db)
{
    return queryString(statement, QVariantList(), db);
}

void reportSqlError(const QSqlQuery& query, const QString& statement)
{
    reportSqlError(query.lastError().text(), statement);
}

void reportSqlError(const QString& error, const QString& statement)
{
    QString text = QStringLiteral("%1\n%2").arg(error, statement);
    std::fprintf(stdout, "%s\n", qUtf8Printable(text));
    std::fflush(stdout);
    text += QLatin1Char('\n') + call_stack_text();
    VLM_FAIL(text + QLatin1Char(' ') + statement);
    // The box is handed to showWhenUnitsEnd instead of being opened here. The lambda holds its own
    // copy of the text, since it may outlive this call.
    if (mayShowBox())
        showWhenUnitsEnd([text] { prompter().detailedBox(QStringLiteral("SQL VLM_ERROR"), text); });
}

// False also when the query itself failed, since queryInt then gives 0. Views do not count as
// tables here.
bool tableExists(QSqlDatabase& db, const QString& table)
{
    return queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?"),
                    {table}, db)
        > 0;
}

// Adds to the set without clearing it. A table that does not exist gives no rows and still true,
// so an unchanged set is the sign of a missing table.
bool loadTableColumns(QSqlDatabase& db, const QString& table, QSet<QString>& columns)
{
    // A table name cannot be bound; quote it as an identifier instead.
    const QString name = db.driver() ? db.driver()->escapeIdentifier(table, QSqlDriver::TableName) : table;
    const QString statement = QStringLiteral("PRAGMA table_info(%1)").arg(name);
    QSqlQuery q(db);
    if (!runQuery(q, statement, QVariantList()))
        return false;
    // Column 1 of table_info is the column's name; column 0 is its position.
    while (q.next())
        columns.insert(q.value(1).toString());
    return true;
}

// Takes the largest set counter over six tables, compared as unsigned 32-bit numbers. For maxima
// of 7, 12 and -1 the result is 12. Since the first maximum is never left at -1, a result of -1
// means that the second query failed.
int largestStoredCounter(QSqlDatabase& db)
{
    // An unset counter is stored as 4294967295 (or -1 by older writers); it
    // must not hide the real counters of the same table.
    const QLatin1String set(" NOT IN (-1, 4294967295)");
    bool ok = false;
    int m1 = queryInt(QStringLiteral("SELECT max(m) FROM ("
                                     "SELECT max(mdc) AS m FROM vlm_prj_details WHERE mdc%1 "
                                     "UNION SELECT max(mdc) FROM vlm_dlinks WHERE mdc%1 "
                                     "UNION SELECT max(mdc) FROM vlm_prj WHERE mdc%1)")
                          .arg(set),
                      db, &ok);
    // A failed query or an unset maximum counts as 0, so this value always takes part in the
    // comparison below.
    if (!ok || m1 == -1)
        m1 = 0;

    // Each maximum on its own over the range of set counters, so that the
    // counter indexes answer it with one seek.
    const QLatin1String range(" BETWEEN 0 AND 4294967294");
    const QString statement = QStringLiteral("SELECT max(a), max(b) FROM ("
                                             "SELECT (SELECT max(mdc) FROM vlm_tree WHERE mdc%1) AS a, "
                                             "(SELECT max(mvc) FROM vlm_tree WHERE mvc%1) AS b "
                                             "UNION ALL SELECT (SELECT max(mdc) FROM vlm_notes WHERE mdc%1), "
                                             "(SELECT max(mvc) FROM vlm_notes WHERE mvc%1) "
                                             "UNION ALL SELECT (SELECT max(mdc) FROM vlm_images WHERE mdc%1), "
                                             "(SELECT max(mvc) FROM vlm_images WHERE mvc%1))")
                                  .arg(range);
    QSqlQuery q(db);
    if (!runQuery(q, statement, QVariantList()))
        return -1;
    int m2 = -1;
    int m3 = -1;
    if (q.next()) {
        m2 = sqlInt(q.value(0));
        m3 = sqlInt(q.value(1));
    }
    int result = -1;
    // A counter above 2147483647 is negative as an int: 3000000000 is held as -1294967296. The
    // unsigned comparison still ranks it above 5, where a signed one would not.
    for (int v : {m1, m2, m3})
        if (v != -1 && (result == -1 || quint32(v) > quint32(result)))
            result = v;
    qCDebug(vlmLog, "[db] loaded-largest-counter %d", result);
    return result;
}

// The item only leads to its database; the result covers the whole database, not the item's own
// counters. -1 when the item has no open database.
int loadLargestCounters(snc::cit* item)
{
    auto* it = dynamic_cast<ktItem*>(item);
    if (!it) {
        VLM_FAIL(QStringLiteral("expected basic item object"));
        return -1;
    }
    VlmDB* db = it->dataDb();
    if (!db) {
        VLM_FAIL(QStringLiteral("expected attached DB object"));
        return -1;
    }
    if (!db->connection().isOpen()) {
        VLM_FAIL(QStringLiteral("expected connected DB"));
        return -1;
    }
    return largestStoredCounter(db->connection());
}

bool loadCommentText(ktComment* note)
{
    if (note->id() == 0 || note->id() == -1)
        VLM_FAIL(QStringLiteral("expecting valid comment id"));
    const ktItem* owner = note->ownerItem();
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return false;
    }
    VlmDB* db = owner->dataDb();
    if (!db) {
        VLM_FAIL(QStringLiteral("expected DB"));
        return false;
    }
    if (!db->connection().isOpen()) {
        VLM_FAIL(QStringLiteral("expected open DB"));
        return false;
    }
    // The id bound: inside a merge the statement is prepared once. The
    // stored bytes, not the driver's text: the driver would hand over
    // SQLite's own decoding (see storedText).
    const QString statement = QStringLiteral(
        "SELECT CAST(note_text AS BLOB), note_text IS NULL, CAST(note_plain_text AS BLOB), note_plain_text IS NULL "
        "FROM vlm_notes WHERE nid = ?");
    // Declared outside the branches because q may point to it until the end of the function. It is
    // used only when no kept query is available.
    QSqlQuery own(db->connection());
    QSqlQuery* q = StatementCache::prepared(db->connection(), statement);
    if (q) {
        q->bindValue(0, sqlU32(note->id()));
        if (!checkSqlError(*q)) {
            reportSqlError(*q, statement);
            return false;
        }
    } else if (runQuery(own, statement, {sqlU32(note->id())})) {
        q = &own;
    } else {
        return false;
    }
    // Each text column is followed by its null flag: text(0) reads columns 0 and 1, text(2) reads
    // 2 and 3. The flag is needed because a NULL and an empty text both arrive as empty bytes.
    const auto text = [q](int column) {
        const QByteArray bytes = q->value(column).toByteArray();
        return storedText(bytes.constData(), bytes.size(), q->value(column + 1).toInt() != 0);
    };
    // A missing row is no failure: the note keeps the text it has and the result is true. Only an
    // error while stepping gives false.
    if (q->next()) {
        note->setLoadedText(text(0), text(2));
    } else if (q->lastError().isValid()) {
        reportSqlError(*q, statement);
        q->finish();
        return false;
    }
    q->finish();
    return true;
}

bool remove_image(ktImageAttachment* image)
{
    const int id = image->id();
    if (id == 0 || id == -1) {
        VLM_FAIL(QStringLiteral("remove_image - expected valid im_id"));
        return false;
    }
    const ktItem* owner = image->ownerItem();
    VlmDB* db = owner ? owner->dataDb() : nullptr;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected DB"));
        return false;
    }
    // The id is part of the text, so its digits keep the statement out of the cache: execWrite
    // declines it, prepared() gives null, and a query of its own runs it.
    return execSql(db->connection(), QStringLiteral("DELETE FROM vlm_images WHERE im_id=") + sqlId(id));
}

} // namespace dbp
