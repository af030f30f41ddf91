#pragma once
// Secondary indexes set aside while most rows of a table are rewritten in
// one transaction, then made again from their stored definitions before the
// commit. Rewriting most rows through an index costs more than building the
// index once at the end; the DDL runs inside the transaction, so a failure
// or a rollback brings every index back as it was.

#include <QString>
#include <QStringList>
#include <vector>

class QSqlDatabase;
class VlmDB;

namespace dbp {

class BulkIndexes {
public:
    explicit BulkIndexes(QSqlDatabase& db);
    // An index still set aside fails every unit open on the connection: a
    // commit would leave the file without it.
    ~BulkIndexes();
    BulkIndexes(const BulkIndexes&) = delete;
    BulkIndexes& operator=(const BulkIndexes&) = delete;

    // Drops the table's indexes that cover one of the columns, keeping their
    // definitions; only inside an open transaction. While a read is in
    // progress on the connection (SQLite would refuse) they stay in place.
    // False when one could not be dropped (those dropped before stay set
    // aside and are restored).
    bool setAside(const QString& table, const QStringList& columns);
    // Makes every index set aside again, in the order they were dropped.
    bool restore();

    // The names of the indexes set aside now.
    QStringList names() const;

private:
    struct Index {
        QString name;
        QString definition;
    };
    QSqlDatabase& m_db;
    std::vector<Index> m_aside;
};

// Sets aside, before the write-back of a merge, the counter indexes of the
// tables whose rows the write-back will mostly rewrite (every object given a
// new identity and counters, as on the side that holds the data at a first
// sync). Only where it pays: the rewrite of small rows (topics).
bool setAsideForWriteBack(BulkIndexes& indexes, VlmDB* db);

} // namespace dbp
