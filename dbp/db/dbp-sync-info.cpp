// Sync information and sync-history rows: the SYIDs and counters a merge
// gave to objects, a database's own counter and its history of siblings, and
// the write-back of a merged database in one unit of work.
#include "db/dbp-sync-info.h"

#include "db/dbp-bulk-indexes.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/words.h"
#include "snc/snc-resolve.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include <QDebug>
#include <QSqlDatabase>
#include <algorithm>
#include <map>
#include <tuple>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

bool isSet(int v)
{
    return v != 0 && v != -1;
}

// Runs the statement; the sync request is cleared once the row is written.
bool runAndClear(snc::cit_primitive* object, QSqlDatabase& db, const QString& statement,
                 const std::vector<QVariant>& binds)
{
    if (!execCachedRow(db, statement, binds))
        return false;
    clearRequestsUntilRollback(db, object, {snc::np_SYNC});
    return true;
}

// Attachables and word groups are found again by their SYID: an invalid one
// is never written.
bool hasWritableSyid(const snc::cit_base* object)
{
    if (object->hasValidSyid())
        return true;
    VLM_FAIL(QStringLiteral("expected valid id: %1").arg(object->toDebugString(QString())));
    return false;
}

// The statement of a kind of row, made once: the table and id column are
// literals, found again by their addresses.
const QString& rowStatement(const char* form, const char* table, const char* idColumn)
{
    thread_local std::map<std::tuple<const char*, const char*, const char*>, QString> made;
    QString& text = made[std::make_tuple(form, table, idColumn)];
    if (text.isEmpty())
        text = QString::fromLatin1(form).arg(QLatin1String(table), QLatin1String(idColumn));
    return text;
}

} // namespace

// The numbers are bound too: one statement text per table, prepared once
// inside a bulk unit (StatementCache). A row that already holds the values
// is left alone: a merge asks again for every link (its move counter has no
// column), and rewriting the row would journal its page for nothing. The
// values are compared as SQLite stores them (the same bound values, the
// column's affinity), so the file holds the same either way.
bool updateSyncInfoMvc(snc::cit_base* object, QSqlDatabase& db, const char* table, const char* idColumn)
{
    const QString& statement = rowStatement(
        "UPDATE %1 SET syid=?, mdc=?, mvc=? WHERE %2=? AND NOT (syid IS ? AND mdc IS ? AND mvc IS ?)", table,
        idColumn);
    qCDebug(vlmLog).noquote() << "[sql] update-sync-info: " + statement << object->syid() << object->mdc()
                              << object->mvc() << object->id();
    const QVariant syid = object->syid();
    const QVariant mdc = sqlU32(object->mdc());
    const QVariant mvc = sqlU32(object->mvc());
    return runAndClear(object, db, statement, {syid, mdc, mvc, sqlU32(object->id()), syid, mdc, mvc});
}

bool updateSyncInfo(snc::cit_base* object, QSqlDatabase& db, const char* table, const char* idColumn)
{
    const QString& statement =
        rowStatement("UPDATE %1 SET syid=?, mdc=? WHERE %2=? AND NOT (syid IS ? AND mdc IS ?)", table, idColumn);
    qCDebug(vlmLog).noquote() << "D<<" << "update-sync-info: " + statement << object->syid() << object->mdc()
                              << object->id();
    const QVariant syid = object->syid();
    const QVariant mdc = sqlU32(object->mdc());
    return runAndClear(object, db, statement, {syid, mdc, sqlU32(object->id()), syid, mdc});
}

bool updateMdc(ktExtension* ext, QSqlDatabase& db, const char* table, const char* idColumn)
{
    const QString& statement = rowStatement("UPDATE %1 SET mdc=? WHERE %2=? AND mdc IS NOT ?", table, idColumn);
    const QVariant mdc = sqlU32(ext->mdc());
    return runAndClear(ext, db, statement, {mdc, sqlU32(ext->ownerId()), mdc});
}

bool updateItemSyncInfo(ktItem* item, QSqlDatabase& db)
{
    if (item->id() == -1) {
        VLM_FAIL(QStringLiteral("expected valid oid"));
        return false;
    }
    return updateSyncInfoMvc(item, db, "vlm_tree", "oid");
}

bool updateCommentSyncInfo(ktComment* note, QSqlDatabase& db)
{
    return hasWritableSyid(note) && updateSyncInfoMvc(note, db, "vlm_notes", "nid");
}

bool updateImageSyncInfo(ktImageAttachment* img, QSqlDatabase& db)
{
    return hasWritableSyid(img) && updateSyncInfoMvc(img, db, "vlm_images", "im_id");
}

bool updateWordSyncInfo(Word* word, QSqlDatabase& db)
{
    return hasWritableSyid(word) && updateSyncInfoMvc(word, db, "vlm_words", "wid");
}

bool updateLinkSyncInfo(ktLink* link, QSqlDatabase& db)
{
    return hasWritableSyid(link) && updateSyncInfo(link, db, "vlm_dlinks", "dlid");
}

bool updateWordGroupSyncInfo(WordGroup* group, QSqlDatabase& db)
{
    return hasWritableSyid(group) && updateSyncInfo(group, db, "vlm_wgroups", "wgid");
}

bool updateTaskSyncInfo(ktPrjExt* ext, QSqlDatabase& db)
{
    return updateMdc(ext, db, "vlm_prj_details", "oid");
}

bool updateProjectSyncInfo(ktPrjRoot* ext, QSqlDatabase& db)
{
    return updateMdc(ext, db, "vlm_prj", "oid");
}

bool updateCodeRootSyncInfo(ktCodeRoot* ext, QSqlDatabase& db)
{
    return updateMdc(ext, db, "vlm_cprj", "oid");
}

bool storeSyncHistory(RootTopic* root, int siblingDbId, const int& siblingCounter, QSqlDatabase& db)
{
    if (!root) {
        VLM_FAIL(QStringLiteral("expected root topic"));
        return false;
    }
    const int recordOid = root->recordOid();
    const snc::cdb* own = root->syncDB();
    if (!isSet(recordOid))
        VLM_FAIL(QStringLiteral("expected valid OID value of ktSyncDB object."));
    if (!isSet(own->db_id))
        VLM_FAIL(QStringLiteral("expected valid syncDB db_id"));
    if (!isSet(own->mdc))
        VLM_FAIL(QStringLiteral("expected valid syncDB mdc"));
    const qint64 now = currentSecsSinceEpoch();

    // The own counter and the history row are kept together or not at all:
    // a history row without the counter it goes with would let the next
    // merge take this database's changes as already synced.
    SqlTransaction unit(db);
    if (!unit.isActive())
        return false;
    if (!execSql(db, QStringLiteral("UPDATE vlm_dbs SET mdc=%1 WHERE oid=%2").arg(sqlId(own->mdc), sqlId(recordOid))))
        return false;
    bool ok = false;
    const int rows = queryInt(QStringLiteral("SELECT count(*) FROM vlm_dbh WHERE db_oid=%1 AND synced_db_id=%2")
                                  .arg(sqlId(recordOid), sqlId(siblingDbId)),
                              db, &ok);
    if (!ok)
        return false;
    const QString statement = rows != 0
        ? QStringLiteral("UPDATE vlm_dbh SET synced_mdc=%1, last_sync_time=%2 WHERE db_oid=%3 AND synced_db_id=%4")
              .arg(sqlId(siblingCounter), QString::number(now), sqlId(recordOid), sqlId(siblingDbId))
        : QStringLiteral("INSERT INTO vlm_dbh(db_oid, synced_db_id, synced_mdc, last_sync_time) VALUES(%1, %2, %3, %4)")
              .arg(sqlId(recordOid), sqlId(siblingDbId), sqlId(siblingCounter), QString::number(now));
    if (!execSql(db, statement)) {
        qCDebug(vlmLog).noquote() << (rows != 0 ? "failed to store sync history" : "failed to insert sync history")
                           << statement;
        return false;
    }
    return unit.commit();
}

bool storeOwnCounter(RootTopic* root, QSqlDatabase& db)
{
    const int recordOid = root->recordOid();
    if (!isSet(recordOid) || !isSet(root->syncDB()->mdc)) {
        VLM_FAIL(QStringLiteral("expected valid OID value of ktSyncDB object."));
        return false;
    }
    return execSql(db, QStringLiteral("UPDATE vlm_dbs SET mdc=%1 WHERE oid=%2")
                           .arg(sqlId(root->syncDB()->mdc), sqlId(recordOid)));
}

bool writeBackMerge(VlmDB* db, VlmDB* sibling)
{
    if (!db || !sibling || !db->hasRoot() || !sibling->hasRoot()) {
        VLM_FAIL(QStringLiteral("expected two loaded databases"));
        return false;
    }
    SqlTransaction unit(db->connection());
    if (!unit.isActive())
        return false;
    db->reserveRegistries(*sibling);
    RootTopic* root = db->root();
    BulkIndexes aside(db->connection());
    // Links last: a link's row names its predecessor's row, and the merge
    // may have brought over a predecessor that the walk reaches only after
    // the link's owner. The history row for the sibling is written apart,
    // once both files hold their merge (mergeDatabaseCopies).
    return setAsideForWriteBack(aside, db) && root->ensurePersistant(-1, ktItem::pf_ALL & ~ktItem::pf_LINKS)
        && root->ensurePersistant(-1, ktItem::pf_LINKS) && storeOwnCounter(root, db->connection()) && aside.restore()
        && unit.commit();
}

bool storeMissingIdentities(VlmDB* db)
{
    if (!db || !db->hasRoot())
        return false;
    db->preloadForMerge();
    // Objects without a SYID (made before the database had its sync record,
    // or stored without one) get it now, in a unit of their own that is
    // kept whatever the merge does: given by a merge that only the other
    // file kept, this file would give the same object another SYID at the
    // next sync, and both files would then hold it twice.
    std::vector<snc::cit_base*> missing;
    std::vector<snc::cit*> todo{db->root()};
    while (!todo.empty()) {
        snc::cit* n = todo.back();
        todo.pop_back();
        if (n != db->root() && !n->hasValidSyid())
            missing.push_back(n);
        for (snc::image* a : n->images())
            if (!a->hasValidSyid())
                missing.push_back(a);
        for (snc::comment* a : n->comments())
            if (!a->hasValidSyid())
                missing.push_back(a);
        for (snc::dlink* a : n->links())
            if (!a->hasValidSyid())
                missing.push_back(a);
        todo.insert(todo.end(), n->children().begin(), n->children().end());
    }
    if (WordsGroupManager* m = db->wordsGroupManager()) {
        for (snc::cit* g : m->children()) {
            if (!g->hasValidSyid())
                missing.push_back(g);
            if (auto* wg = dynamic_cast<snc::word_group*>(g))
                for (snc::word* w : wg->words())
                    if (!w->hasValidSyid())
                        missing.push_back(w);
        }
    }
    if (missing.empty())
        return true;
    StatementCache statements(db->connection());
    SqlTransaction unit(db->connection());
    if (!unit.isActive())
        return false;
    for (snc::cit_base* o : missing) {
        o->regenerateIdentity();
        const bool ok = dynamic_cast<snc::attachable*>(o) ? static_cast<snc::attachable*>(o)->ensurePersistant()
                                                          : static_cast<snc::cit*>(o)->ensurePersistant(0, 0);
        if (!ok)
            return false;
    }
    return unit.commit();
}

namespace {
// For the length of a merge, on the sync's work copies:
// - a larger page cache: a first sync writes the whole database in one
//   transaction, and with SQLite's default cache the pages would be spilled
//   to the file and read again on the way;
// - commits without the flush to disk. The journal still rolls back a
//   failed merge and a process that dies, and the copy that replaces the
//   data file is flushed as it is written (syncReplaceFile); only a crash of
//   the whole system can damage a work copy, and the next sync throws the
//   work copies away and starts again from the data file.
class BulkCache {
public:
    explicit BulkCache(QSqlDatabase& db) : m_db(db)
    {
        bool ok = false;
        m_cacheBefore = queryInt(QStringLiteral("PRAGMA cache_size"), db, &ok);
        m_cacheSet = ok && execSql(db, QStringLiteral("PRAGMA cache_size=-32768"));
        m_syncBefore = queryInt(QStringLiteral("PRAGMA synchronous"), db, &ok);
        m_syncSet = ok && execSql(db, QStringLiteral("PRAGMA synchronous=OFF"));
    }
    ~BulkCache()
    {
        if (!m_db.isOpen())
            return;
        if (m_cacheSet)
            execSql(m_db, QStringLiteral("PRAGMA cache_size=%1").arg(m_cacheBefore));
        if (m_syncSet)
            execSql(m_db, QStringLiteral("PRAGMA synchronous=%1").arg(m_syncBefore));
    }

private:
    QSqlDatabase& m_db;
    int m_cacheBefore = 0;
    int m_syncBefore = 0;
    bool m_cacheSet = false;
    bool m_syncSet = false;
};
} // namespace

namespace {

// Moves a node of a merged copy to the end of the target's children, as
// the merge moves: the move counter becomes the copy's own counter, and the
// parent, key and counters are written back with the rest of the merge.
void appendMoved(snc::cit* node, snc::cit* target, int counter)
{
    if (snc::cit* from = node->parent())
        from->remove_cit(node, false);
    const int last = target->childCount() > 0 ? target->children().back()->pindex() : 0;
    target->insertChild(target->childCount(), node);
    node->setPindex(qMax(last, 0) + 1000);
    node->setMvc(counter);
    node->requestPersistance(snc::np_POS);
    node->requestPersistance(snc::np_SYNC);
}

} // namespace

int settleRecycleBins(VlmDB* db)
{
    if (!db || !db->hasRoot() || !db->syncDB())
        return 0;
    RootTopic* root = db->root();
    std::vector<ktTopic*> bins;
    std::vector<snc::cit*> todo{root};
    while (!todo.empty()) {
        snc::cit* n = todo.back();
        todo.pop_back();
        ktTopic* t = ktTopic::of(n);
        if (t && t != root && t->isRecycleBin())
            bins.push_back(t);
        todo.insert(todo.end(), n->children().begin(), n->children().end());
    }
    if (bins.empty() || (bins.size() == 1 && bins.front()->parent() == root))
        return 0;
    // A bin right under the root before a nested one, then by SYID: both
    // copies hold the same tree after the merge and keep the same bin.
    std::sort(bins.begin(), bins.end(), [root](const ktTopic* a, const ktTopic* b) {
        const bool ra = a->parent() == root;
        const bool rb = b->parent() == root;
        if (ra != rb)
            return ra;
        return a->syid() < b->syid();
    });
    const int counter = db->syncDB()->mdc;
    int changed = 0;
    ktTopic* kept = bins.front();
    if (kept->parent() != root) {
        appendMoved(kept, root, counter);
        ++changed;
    }
    for (size_t i = 1; i < bins.size(); ++i) {
        ktTopic* other = bins[i];
        other->demoteRecycleBin();
        other->setMdc(counter);
        other->requestPersistance(snc::np_SYNC);
        if (!kept->isAncestorOf(other))
            appendMoved(other, kept, counter);
        snc::syncLog(QStringLiteral("recycle bin joined into %1: %2").arg(kept->syid(), other->toDebugString()));
        ++changed;
    }
    return changed;
}

bool mergeDatabaseCopies(VlmDB* local, VlmDB* remote, QList<snc::ResolutionRequest>* requests,
                         bool* changesFound)
{
    if (!local || !remote || !local->hasRoot() || !remote->hasRoot()) {
        VLM_FAIL(QStringLiteral("expected two loaded databases"));
        return false;
    }
    if (!local->root()->ensureRootRecord()) {
        VLM_FAIL(QStringLiteral("[local]failed to ensure root record"));
        return false;
    }
    if (!remote->root()->ensureRootRecord()) {
        VLM_FAIL(QStringLiteral("[remote]failed to ensure root record"));
        return false;
    }
    // Only the copy committed second needs it: the first one's new SYIDs
    // reach its file with its merge, and when that fails nothing is kept on
    // either side.
    BulkCache localCache(local->connection());
    BulkCache remoteCache(remote->connection());
    if (!storeMissingIdentities(remote)) {
        VLM_FAIL(QStringLiteral("failed to store the identities of new objects"));
        return false;
    }
    bool changes = false;
    {
        // Every row of one kind through one prepared statement.
        StatementCache localStatements(local->connection());
        StatementCache remoteStatements(remote->connection());
        // The merge deletes rows as it goes; with the write-back they form
        // one unit per file, rolled back when anything on the way fails.
        SqlTransaction localUnit(local->connection());
        SqlTransaction remoteUnit(remote->connection());
        if (!localUnit.isActive() || !remoteUnit.isActive())
            return false;
        const bool merged = snc::syncDatabases(local, remote, requests, &changes);
        if (changesFound)
            *changesFound = changes;
        if (!merged)
            return false;
        // One recycle bin per outline, the same on both copies.
        const int settledLocal = settleRecycleBins(local);
        const int settledRemote = settleRecycleBins(remote);
        if (settledLocal != settledRemote) {
            VLM_FAIL(QStringLiteral("recycle bins settled apart: %1 %2").arg(settledLocal).arg(settledRemote));
            return false;
        }
        if (settledLocal > 0) {
            changes = true;
            if (changesFound)
                *changesFound = true;
        }
        if (!changes)
            return localUnit.commit() && remoteUnit.commit();
        snc::syncLog(QStringLiteral("changes detected after sync, ensuring persistance of local DB."));
        if (!writeBackMerge(local, remote))
            return false;
        snc::syncLog(QStringLiteral("ensuring persistance of remote DB."));
        if (!writeBackMerge(remote, local))
            return false;
        if (!localUnit.commit() || !remoteUnit.commit())
            return false;
    }
    // Both files hold the merge; only now does each record the other's new
    // counter. A process that dies before (or a file that could not be
    // written) leaves the histories of the last sync, and the next merge
    // takes everything changed since then for changed again and converges;
    // a history written first would take the other file's later changes for
    // already synced.
    if (!local->root()->storeSiblingHistory(remote->root()) || !remote->root()->storeSiblingHistory(local->root()))
        return false;
    if (requests)
        snc::completeResolutionRequests(*requests);
    return true;
}

} // namespace dbp
