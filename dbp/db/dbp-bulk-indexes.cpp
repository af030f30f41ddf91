// Indexes set aside for a bulk rewrite inside one transaction.
#include "db/dbp-bulk-indexes.h"

#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/ktsyncdb.h"
#include "snc/snc-tree.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <sqlite3.h>

#define VLM_UNIT "dbp"

namespace dbp {

BulkIndexes::BulkIndexes(QSqlDatabase& db) : m_db(db) {}

BulkIndexes::~BulkIndexes()
{
    if (m_aside.empty())
        return;
    // The usual way here is a write-back that failed half way, whose unit
    // rolls back anyway and brings them back.
    qCDebug(vlmLog).noquote() << "indexes set aside and not restored:" << names().join(QLatin1Char(' '));
    failOpenUnits(m_db);
}

QStringList BulkIndexes::names() const
{
    QStringList list;
    for (const Index& i : m_aside)
        list << i.name;
    return list;
}

namespace {

// SQLite refuses to drop an index while another statement of the connection
// is part way through its rows (a read left open).
bool readInProgress(const QSqlDatabase& db)
{
    sqlite3* h = sqliteHandle(db);
    if (!h)
        return true;
    for (sqlite3_stmt* st = sqlite3_next_stmt(h, nullptr); st; st = sqlite3_next_stmt(h, st))
        if (sqlite3_stmt_busy(st))
            return true;
    return false;
}

} // namespace

bool BulkIndexes::setAside(const QString& table, const QStringList& columns)
{
    if (!inTransaction(m_db)) {
        VLM_FAIL(QStringLiteral("indexes are set aside only inside a transaction"));
        return false;
    }
    // The rewrite then runs with its indexes in place, as it always could.
    if (readInProgress(m_db)) {
        qCDebug(vlmLog).noquote() << "indexes of" << table << "kept: a read is in progress on the connection";
        return true;
    }
    // Indexes made by the schema only: those SQLite makes itself (UNIQUE
    // and PRIMARY KEY constraints) have no definition and cannot be dropped.
    std::vector<Index> found;
    {
        QSqlQuery q(m_db);
        if (!runQuery(q,
                      QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name=? "
                                     "AND sql IS NOT NULL ORDER BY name"),
                      {table}))
            return false;
        while (q.next())
            found.push_back({q.value(0).toString(), q.value(1).toString()});
        if (!rowsReadWhole(q))
            return false;
    }
    for (const Index& index : found) {
        QSqlQuery q(m_db);
        if (!runQuery(q, QStringLiteral("SELECT name FROM pragma_index_info(?)"), {index.name}))
            return false;
        bool covers = false;
        while (q.next())
            covers = covers || columns.contains(q.value(0).toString());
        if (!rowsReadWhole(q))
            return false;
        q.finish();
        if (!covers)
            continue;
        // The name comes from the file's own schema; quoted all the same.
        QString quoted = index.name;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        if (!execSql(m_db, QStringLiteral("DROP INDEX \"%1\"").arg(quoted)))
            return false;
        m_aside.push_back(index);
    }
    return true;
}

bool BulkIndexes::restore()
{
    while (!m_aside.empty()) {
        if (!execSql(m_db, m_aside.front().definition))
            return false;
        m_aside.erase(m_aside.begin());
    }
    return true;
}

namespace {

struct Share {
    int rows = 0;
    int rewritten = 0;

    void add(const snc::cit_base* o)
    {
        ++rows;
        if (isStoredId(o->id()) && o->isPersistanceRequested(snc::np_SYNC))
            ++rewritten;
    }
    bool mostly() const { return rows > 0 && rewritten * 2 > rows; }
};

} // namespace

bool setAsideForWriteBack(BulkIndexes& indexes, VlmDB* db)
{
    Share topics;
    std::vector<snc::cit*> todo{db->root()};
    while (!todo.empty()) {
        snc::cit* n = todo.back();
        todo.pop_back();
        if (n != db->root())
            topics.add(n);
        todo.insert(todo.end(), n->children().begin(), n->children().end());
    }
    // Measured on 100,000 topics: keeping the counter indexes of the topics
    // up to date is 40 % of their rewrite, making them again a fifth of it.
    // Notes (rows of a kilobyte) are left alone: making their indexes again
    // reads the whole table and takes what it saves. So is a copy that was
    // empty: its rows come in key order, their index entries are appended,
    // and setting the indexes aside cost more than it saved.
    if (!topics.mostly())
        return true;
    return indexes.setAside(QStringLiteral("vlm_tree"),
                            {QStringLiteral("syid"), QStringLiteral("mdc"), QStringLiteral("mvc")});
}

} // namespace dbp
