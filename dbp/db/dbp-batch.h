#pragma once
// Row deletes and moves go by id lists, ten ids to a statement; each call is
// one unit of work (dbp-transaction.h), so a failure keeps every row. The
// removes and moves themselves are declared in persistence.h.

#include <QRecursiveMutex>
#include <QString>
#include <functional>
#include <vector>

class QSqlDatabase;

namespace dbp {

constexpr int kIdBatchSize = 10;

using IdBatch = std::vector<int>;
// Receives (connection, up to ten ids, a, b); false stops the walk.
using IdBatchCallback = std::function<bool(QSqlDatabase&, const IdBatch&, int, int)>;

// Walks the ids from the last to the first and hands them to the callback
// ten at a time (the rest in a last, shorter batch). False as soon as a
// callback returns false (the ids not yet sent are dropped); true for an
// empty list.
bool forEachIdBatch(QSqlDatabase& db, const std::vector<int>& ids, const IdBatchCallback& callback, int a = 0,
                    int b = 0);

// The same over the ids of stored objects (-1 for an object without a row).
template <class T>
bool forEachIdBatch(QSqlDatabase& db, const std::vector<T*>& objects, const IdBatchCallback& callback, int a = 0,
                    int b = 0)
{
    std::vector<int> ids;
    ids.reserve(objects.size());
    for (const T* o : objects)
        ids.push_back(o->id());
    return forEachIdBatch(db, ids, callback, a, b);
}

// The ids of the batch that are not -1, in batch order, as stored (unsigned
// decimal), joined by "," without blanks: "12,7,40".
QString idListText(const IdBatch& batch);

// The deletes of one batch of items: their notes, images, tree rows, links
// from and to them and their extension rows, stopping at the first failed
// statement. Runs in the caller's unit (removeItems opens one).
[[nodiscard]] bool deleteItemRows(QSqlDatabase& db, const IdBatch& batch, int, int);

// Makes the read of the largest image id, the handing out of the new ids and
// their insert one step for every thread of the process. Recursive; guards
// nothing else.
QRecursiveMutex& imageInsertMutex();

} // namespace dbp
