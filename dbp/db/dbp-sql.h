#pragma once
// SQL helpers of the data layer: run a statement on a given connection, read
// one value, and report a failed statement in one uniform way (an error line,
// the statement on standard output, and the "SQL VLM_ERROR" box through the
// prompter). They keep no state and take no lock.
//
// Text that comes from the user or a file never goes into a statement's text:
// pass it in the bind list. Numbers go into the text through sqlId.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>
#include <vector>
#include <QVariantList>

#include "snc/snc.h"

class QSqlDatabase;
class QSqlQuery;
struct sqlite3;
struct sqlite3_stmt;
class ktImageAttachment;

namespace dbp {

// Ids, counters, colours and times are stored as unsigned 32-bit numbers
// (-1 is 4294967295). These are the one place that says so.

// As statement text: unsigned 32-bit decimal.
inline QString sqlId(qint64 value)
{
    return snc::u32Text(value);
}

// As a bound value.
inline QVariant sqlU32(qint64 value)
{
    return QVariant(qint64(quint32(value)));
}

// A stored text column from its bytes, as every read of text decodes it:
// NULL stays a null text, an empty one is empty, and the rest is UTF-8 by
// Qt's rules (not SQLite's, which treat malformed bytes otherwise), so a
// note reads the same opened on its own as loaded for a sync or an export.
inline QString storedText(const char* bytes, int size, bool isNull)
{
    return isNull ? QString() : size == 0 ? QString(QLatin1String("")) : QString::fromUtf8(bytes, size);
}

// A stored integer read back as the program keeps it: the low 32 bits,
// signed (4294967295 reads as -1, NULL as 0).
inline int sqlInt(const QVariant& value)
{
    return int(quint32(value.toLongLong()));
}

// A time as stored: whole seconds since 1970, 0 for no time.
inline qint64 sqlSecs(const QDateTime& t)
{
    return qint64(quint32(t.isValid() ? t.toSecsSinceEpoch() : 0));
}

// A stored time read back (local time, as the program keeps it).
inline QDateTime sqlTime(const QVariant& value)
{
    return QDateTime::fromSecsSinceEpoch(qint64(quint32(value.toLongLong())));
}

// Whether an id names a stored row: not 0 (the root, or never stored by
// the counterpart) and not -1 (not stored).
inline bool isStoredId(int id)
{
    return id != 0 && id != -1;
}

// Runs one statement; the binds fill its "?" placeholders in order. A closed
// connection: "Expected open DB" and false without running anything. A
// statement that cannot be prepared or run is reported; false.
bool execSql(QSqlDatabase& db, const QString& statement, const QVariantList& binds = QVariantList());

// Statements prepared once for the length of a bulk unit (a merge and its
// write-back, a first sync): while one is alive on the calling thread for a
// connection, execSql and execCached prepare each distinct statement text
// once and only bind and run it afterwards. Outside such a scope nothing is
// kept (a connection must not be removed while a query of it is alive).
class StatementCache {
public:
    explicit StatementCache(QSqlDatabase& db);
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The prepared query of the statement on the connection when a cache
    // is active for it; null otherwise (or when it cannot be prepared).
    static QSqlQuery* prepared(QSqlDatabase& db, const QString& statement);

    struct Impl;

private:
    Impl* m_impl;
};

// SQLite's own handle of an open connection of ours; null for another
// driver or a closed connection. For bulk reads and writes that the
// driver's value handling would slow down.
sqlite3* sqliteHandle(const QSqlDatabase& db);

// A fixed statement read on SQLite itself, row by row, for the bulk reads
// of a load or a merge: the driver's copy of every row into a record of
// variants costs more than the row work. Values read as the driver gives
// them. The statement is finalized with the object.
class SqliteRows {
public:
    // Prepares the statement; a failure is reported (ok() false).
    SqliteRows(const QSqlDatabase& db, const char* statement);
    ~SqliteRows();
    SqliteRows(const SqliteRows&) = delete;
    SqliteRows& operator=(const SqliteRows&) = delete;

    bool ok() const { return m_st != nullptr; }
    // The next row; false when the rows ran out, the read broke off or the
    // thread's job was asked to stop (thread-stop.h).
    bool next();
    // After next() gave false: true when the rows ran out; false, with the
    // report, when the read broke off (or never started); false without a
    // report when the job stopped it.
    bool readWhole() const;

    bool isNull(int column) const;
    // An integer as the driver's variant converts it: NULL as 0, a real
    // rounded, a text parsed (0 when it is no number).
    qint64 int64(int column) const;
    // A stored number as the program keeps it (see sqlInt).
    int sqlInt(int column) const { return int(quint32(int64(column))); }
    // A text: NULL as a null text, an empty one as empty.
    QString text(int column) const;

private:
    sqlite3_stmt* m_st = nullptr;
    int m_rc = 0;
    unsigned m_rows = 0;
    bool m_stopped = false;
    const char* m_statement;
};

// Runs one statement through the cache when one is active (as execSql);
// lastId, when given, receives the connection's last insert id.
bool execCached(QSqlDatabase& db, const QString& statement, const QVariantList& binds, QVariant* lastId = nullptr);
// The same with the values in a vector: a row of many columns is gathered
// without one allocation per value.
bool execCachedRow(QSqlDatabase& db, const QString& statement, const std::vector<QVariant>& binds,
                   QVariant* lastId = nullptr);

// Prepares the query with the statement, binds the values in order and runs
// it; a failure is reported and gives false. The caller reads the rows.
bool runQuery(QSqlQuery& query, const QString& statement, const QVariantList& binds = QVariantList());

// Executes an already prepared query; on failure the error line
// "SQL-VLM_ERROR" with the statement and the driver's text. No box.
bool checkSqlError(QSqlQuery& query);
// After a loop over next(): true when the rows ran out; false, with the
// report, when the read broke off (a damaged page, a lock held elsewhere),
// which would otherwise look like the end of the rows.
bool rowsReadWhole(const QSqlQuery& query);
// The same for a batch execution (bound value lists).
bool checkSqlBatchError(QSqlQuery& query);

// Prepares and runs the statement and returns the first column of the first
// row as an integer: 0 for no row or NULL; 0 after a reported failure. ok,
// when given, tells a failure from a true 0.
int queryInt(const QString& statement, QSqlDatabase& db, bool* ok = nullptr);
int queryInt(const QString& statement, const QVariantList& binds, QSqlDatabase& db, bool* ok = nullptr);
// The first column of the first row as text: empty text for no row, a null
// text after a reported failure.
QString queryString(const QString& statement, QSqlDatabase& db);
QString queryString(const QString& statement, const QVariantList& binds, QSqlDatabase& db);

// The SQL error report: driver text and statement to standard output, the
// error line, and the modal "SQL VLM_ERROR" box (GUI thread only; a job
// thread logs without the box).
void reportSqlError(const QSqlQuery& query, const QString& statement);
// The same for an error text of SQLite itself.
void reportSqlError(const QString& error, const QString& statement);

// Whether the connection holds a table of that name.
bool tableExists(QSqlDatabase& db, const QString& table);
// Adds the column names of the table to columns; false (reported) when the
// table list cannot be read.
bool loadTableColumns(QSqlDatabase& db, const QString& table, QSet<QString>& columns);

// The largest change counter stored in the database the item (the root
// topic) belongs to; -1 when it cannot be read.
int loadLargestCounters(snc::cit* item);
// Deletes the row of one stored image attachment (only the row).
[[nodiscard]] bool remove_image(ktImageAttachment* image);

// The largest modification or move counter stored in the item tables of the
// connection (tree, notes, images, task details, links, project roots); 0
// when they are all empty; -1 when it cannot be read (reported).
int largestStoredCounter(QSqlDatabase& db);

} // namespace dbp
