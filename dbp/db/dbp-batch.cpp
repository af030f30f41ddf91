// Row deletes and moves by id lists: notes, links, words, whole items with
// everything that hangs on them, and word groups. Ten ids go to a statement;
// each call runs as one unit of work, so a failure in any batch keeps every
// row of the call and the caller keeps its objects.
#include "db/dbp-batch.h"

#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/ktitem.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/words.h"

#include <QSqlDatabase>
#include <QStringList>

#define VLM_UNIT "dbp"

namespace dbp {

bool forEachIdBatch(QSqlDatabase& db, const std::vector<int>& ids, const IdBatchCallback& callback, int a, int b)
{
    IdBatch batch;
    batch.reserve(kIdBatchSize);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        batch.push_back(*it);
        if (int(batch.size()) == kIdBatchSize) {
            if (!callback(db, batch, a, b))
                return false;
            batch.clear();
        }
    }
    return batch.empty() || callback(db, batch, a, b);
}

QString idListText(const IdBatch& batch)
{
    QStringList ids;
    for (int id : batch)
        if (id != -1)
            ids << sqlId(id);
    return ids.join(QLatin1Char(','));
}

namespace {

// Runs the work as one unit on the connection; rolled back when it fails.
template <class Work>
bool asOneUnit(QSqlDatabase& db, Work work)
{
    SqlTransaction unit(db);
    if (!unit.isActive())
        return false;
    return work() && unit.commit();
}

// A batch whose ids are all -1 has nothing to touch.
bool runWithIds(QSqlDatabase& db, const QString& statement, const IdBatch& batch)
{
    const QString ids = idListText(batch);
    return ids.isEmpty() || execSql(db, statement.arg(ids));
}

template <class T>
bool deleteRowsById(QSqlDatabase& db, const std::vector<T*>& objects, const QString& statement)
{
    if (objects.empty())
        return true;
    return asOneUnit(db, [&] {
        return forEachIdBatch(db, objects,
                              [&statement](QSqlDatabase& c, const IdBatch& batch, int, int) {
                                  return runWithIds(c, statement, batch);
                              });
    });
}

// Everything that hangs on an item goes with its row; the links to it from
// other items too.
const char* const kItemDeletes[] = {
    "DELETE FROM vlm_notes WHERE nid IN (SELECT nid FROM vlm_notes WHERE oid IN (%1))",
    "DELETE FROM vlm_images WHERE im_id IN (SELECT im_id FROM vlm_images WHERE oid IN (%1))",
    "DELETE FROM vlm_tree WHERE oid IN (%1)",
    "DELETE FROM vlm_dlinks WHERE oid IN (%1)",
    "DELETE FROM vlm_dlinks WHERE depend_oid IN (%1)",
    "DELETE FROM vlm_prj WHERE oid IN (%1)",
    "DELETE FROM vlm_prj_details WHERE oid IN (%1)",
    "DELETE FROM vlm_cprj WHERE oid IN (%1)",
};

} // namespace

bool deleteItemRows(QSqlDatabase& db, const IdBatch& batch, int, int)
{
    const QString ids = idListText(batch);
    if (ids.isEmpty())
        return true;
    for (const char* text : kItemDeletes) {
        const QString statement = QString::fromLatin1(text).arg(ids);
        if (!execSql(db, statement)) {
            VLM_FAIL(QStringLiteral("SQL VLM_ERROR ") + statement);
            return false;
        }
    }
    return true;
}

bool removeComments(QSqlDatabase& db, const std::vector<ktComment*>& notes)
{
    return deleteRowsById(db, notes, QStringLiteral("DELETE FROM vlm_notes WHERE nid IN (%1)"));
}

bool removeLinks(QSqlDatabase& db, const std::vector<ktLink*>& links)
{
    if (!deleteRowsById(db, links, QStringLiteral("DELETE FROM vlm_dlinks WHERE dlid IN (%1)")))
        return false;
    // A link a dialog still holds must not keep the id of a deleted row.
    for (ktLink* l : links)
        unbindDeletedRows(db, l->dataDb(), std::vector<ktLink*>{l});
    return true;
}

bool removeWords(QSqlDatabase& db, const std::vector<Word*>& words)
{
    if (!deleteRowsById(db, words, QStringLiteral("DELETE FROM vlm_words WHERE wid IN (%1)")))
        return false;
    for (Word* w : words)
        unbindDeletedRows(db, w->dataDb(), std::vector<Word*>{w});
    return true;
}

bool removeItems(VlmDB* db, const std::vector<ktItem*>& items)
{
    if (!db) {
        VLM_FAIL(QStringLiteral("expected DB"));
        return false;
    }
    if (items.empty())
        return true;
    QSqlDatabase& c = db->connection();
    return asOneUnit(c, [&] { return forEachIdBatch(c, items, deleteItemRows); });
}

bool moveWordsToGroup(QSqlDatabase& db, const std::vector<Word*>& words, WordGroup* target, int moveCounter)
{
    if (!target) {
        VLM_FAIL(QStringLiteral("expected target group"));
        return false;
    }
    // A row naming a group without a row would be orphaned at the next load.
    if (!isStoredId(target->id())) {
        VLM_FAIL(QStringLiteral("expected stored target group"));
        return false;
    }
    if (words.empty())
        return true;
    return asOneUnit(db, [&] {
        return forEachIdBatch(
            db, words,
            [](QSqlDatabase& c, const IdBatch& batch, int group, int counter) {
                const QString ids = idListText(batch);
                return ids.isEmpty()
                    || execSql(c, QStringLiteral("UPDATE vlm_words set wgid=%1, mvc=%2 WHERE wid IN (%3)")
                                      .arg(sqlId(group), sqlId(counter), ids));
            },
            target->id(), moveCounter);
    });
}

bool removeWordGroup(WordGroup* group)
{
    if (!group) {
        VLM_FAIL(QStringLiteral("expected group"));
        return false;
    }
    const int id = group->id();
    if (id == 0 || id == -1) {
        VLM_FAIL(QStringLiteral("remove_image - expected valid group id"));
        return false;
    }
    WordsGroupManager* manager = group->wordsManager();
    VlmDB* db = manager ? manager->dataDb() : nullptr;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected valid DB"));
        return false;
    }
    QSqlDatabase& c = db->connection();
    // The group row goes with the rows of the words still in it, and only
    // those: a word moved out of it (whose row may not name its new group
    // yet, as inside a merge) stays.
    std::vector<Word*> words;
    for (snc::word* w : group->words())
        words.push_back(static_cast<Word*>(w));
    if (!asOneUnit(c, [&] {
            return removeWords(c, words)
                && execSql(c, QStringLiteral("DELETE FROM vlm_wgroups WHERE wgid=%1").arg(sqlId(id)));
        }))
        return false;
    unbindDeletedRows(c, db, std::vector<WordGroup*>{group});
    return true;
}

} // namespace dbp
