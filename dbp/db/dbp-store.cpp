// Storing new objects: one INSERT each, the new row id bound to the object.
// Every text and number is a bound value; doubles keep their full precision.
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/staged-store.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/meta-utils.h"
#include "model/words.h"

#include <QSqlQuery>
#include <QVariant>
#include <map>
#include <vector>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

struct Row {
    // Column names are literals: the statement text of a column set is made
    // once and found again by their addresses.
    std::vector<const char*> columns;
    std::vector<QVariant> values;

    Row()
    {
        columns.reserve(20);
        values.reserve(20);
    }
    void add(const char* column, const QVariant& value)
    {
        columns.push_back(column);
        values.push_back(value);
    }
    // syid when valid; the counters always, in their stored form, so that
    // an unset counter (-1) reads back as unset and not as 0, which the
    // merge would take for "unchanged since the last sync".
    void addSync(const snc::cit_base* o, bool withMvc)
    {
        if (o->hasValidSyid())
            add("syid", o->syid());
        add("mdc", sqlU32(o->mdc()));
        if (withMvc)
            add("mvc", sqlU32(o->mvc()));
    }
    const QString& statement(const char* table) const
    {
        thread_local std::map<std::vector<const char*>, QString> made;
        std::vector<const char*> key;
        key.reserve(columns.size() + 1);
        key.push_back(table);
        key.insert(key.end(), columns.begin(), columns.end());
        QString& text = made[key];
        if (text.isEmpty()) {
            QStringList names, marks;
            for (const char* c : columns) {
                names << QLatin1String(c);
                marks << QStringLiteral("?");
            }
            text = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                       .arg(QLatin1String(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
        return text;
    }
};

// Runs the insert and gives the new row id. No id ("invalid last insert
// ID") fails: an object bound to -1 would be inserted again later.
bool insert(QSqlDatabase& db, const char* table, const Row& row, int& newId, const char* trace = nullptr)
{
    if (!db.isOpen()) {
        VLM_FAIL(QStringLiteral("Expected open DB"));
        return false;
    }
    const QString& statement = row.statement(table);
    if (trace)
        qCDebug(vlmLog, "[sql] %s: %s", trace, qUtf8Printable(statement));
    QVariant id;
    if (!execCachedRow(db, statement, row.values, &id))
        return false;
    newId = id.isValid() ? sqlInt(id) : -1;
    if (newId == -1) {
        VLM_FAIL(QStringLiteral("invalid last insert ID"));
        return false;
    }
    return true;
}

// An object just bound to its new row is unbound again when the unit the
// insert ran in is rolled back: it is new again, and the next store inserts
// it once more (its requests come back with clearRequestsUntilRollback).
template <class T>
void unbindOnRollback(VlmDB* db, T* object, VlmDB* former)
{
    undoOnRollback(db->connection(), object, [object, former] { object->unbindRow(former); });
}

// An extension row: the owner's oid, the extension's own columns, and its
// counter when set. Refused (logged) without a stored owner item.
template <class E, class Fill>
bool storeExtension(VlmDB* db, E* ext, const char* table, Fill fill)
{
    auto* owner = dynamic_cast<ktItem*>(ext->owner());
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return false;
    }
    if (!snc::cdb::isSet(owner->id())) {
        VLM_FAIL(QStringLiteral("expected valid owner id"));
        return false;
    }
    Row row;
    row.add("oid", sqlU32(owner->id()));
    fill(row);
    row.add("mdc", sqlU32(ext->mdc()));
    ext->setStored(true);
    int unused = -1;
    if (!insert(db->connection(), table, row, unused)) {
        ext->setStored(false);
        // Its values are in memory only: it is stored again later, and named
        // at the close if the file still refuses it.
        waitForFirstStore(ext);
        return false;
    }
    undoOnRollback(db->connection(), ext, [ext] { ext->setStored(false); });
    clearRequestsUntilRollback(db->connection(), ext, {snc::np_ALL});
    return true;
}

} // namespace

bool isInDatabaseTree(const ktTopic* topic)
{
    const ktTopic* top = topic;
    while (top && top->parentTopic())
        top = top->parentTopic();
    // A copy being stored in steps hangs under its staging parent.
    return dynamic_cast<const RootTopic*>(top) != nullptr || (top && top->id() == kStagingParentId && top->dataDb());
}

bool storeNewItem(VlmDB* db, ktItem* item)
{
    if (item->id() != 0 && item->id() != -1) {
        VLM_FAIL(QStringLiteral("dbp::storeNewItem - the id should not be initialized"));
        return false;
    }
    ktTopic* parent = item->parentTopic();
    if (!parent) {
        VLM_FAIL(QStringLiteral("dbp::storeNewItem - invalid parent pointer"));
        return false;
    }
    // A row under a parent without a row would be an orphan at the next
    // load; callers store parents first.
    if (parent->id() == -1) {
        VLM_FAIL(QStringLiteral("dbp::storeNewItem - the parent id not initialized"));
        return false;
    }
    if (!isInDatabaseTree(parent)) {
        VLM_FAIL(QStringLiteral("dbp::storeNewItem - the parent is not in the tree ") + parent->toDebugString());
        return false;
    }
    if (item->pindex() == -1) {
        // An item put in place without a key (a merge clone) gets one from
        // its neighbours, so that it keeps its place at the next load.
        std::vector<snc::cit*> siblings;
        for (snc::cit* c : parent->children())
            if (c != item)
                siblings.push_back(c);
        const int index = parent->indexOfChild(item);
        if (index < 0 || !metaAssignChildIndex(siblings, item, index) || item->pindex() == -1)
            VLM_FAIL(QStringLiteral("dbp::storeNewItem - invalid index inside the parent ") + item->toDebugString());
    }

    Row row;
    row.add("pid", sqlU32(parent->id()));
    row.add("otype", item->otype());
    row.add("pindex", item->pindex());
    row.add("title", item->title());
    row.add("mod_time", sqlU32(currentSecsSinceEpoch()));
    if (auto* t = dynamic_cast<ktTopic*>(item)) {
        row.add("is_expanded", t->isExpanded() ? 1 : 0);
        row.add("subtype", t->folderType());
        row.add("outline_label", t->outlineLabelCode());
        row.add("gconfig", sqlU32(t->gconfig()));
    }
    if (item->hasToDoMark())
        row.add("todo", item->toDo());
    if (item->toDoDonePercent() > 0)
        row.add("todo_done", item->toDoDonePercent());
    if (item->hasHotspot())
        row.add("hotspot", item->hotspot());
    if (item->isRetired())
        row.add("retired", 1);
    if (item->fontAttr() != 0)
        row.add("font_attr", item->fontAttr());
    if (item->color() != 0)
        row.add("color", item->color());
    row.addSync(item, true);

    int oid = -1;
    if (!insert(db->connection(), "vlm_tree", row, oid))
        return false;
    unbindOnRollback(db, item, item->dataDb());
    item->setDbId(db, oid);

    if (!item->comments().empty()) {
        rebalancePindex(asAttachables(item->comments()));
        for (snc::comment* c : std::vector<snc::comment*>(item->comments())) {
            auto* note = dynamic_cast<ktComment*>(c);
            // A caption waits for its image's row: stored now it would name
            // no image and come back as a plain note. The item's attachments
            // are stored next, images before notes; a note that has a row
            // (moved in before this item had its own) writes its new owner
            // then.
            if (!note || isStoredId(note->id()) || (note->ownerImage() && !isStoredId(note->ownerImage()->id()))
                || note->isUnwrittenShownNote())
                continue;
            if (!storeNewComment(db, note))
                return false;
        }
    }
    clearRequestsUntilRollback(db->connection(), item, {snc::np_ALL});
    return true;
}

bool storeNewComment(VlmDB* db, ktComment* note)
{
    if (!note) {
        VLM_FAIL(QStringLiteral("expected valid comment pointer"));
        return false;
    }
    if (note->id() != -1)
        VLM_FAIL(QStringLiteral("the nid should not be initialized"));
    if (note->dataDb())
        VLM_FAIL(QStringLiteral("the DB should not be initialized"));
    ktItem* owner = note->ownerItem();
    if (!owner) {
        VLM_FAIL(QStringLiteral("owner is NULL ") + note->toDebugString());
        return false;
    }
    if (owner->id() == -1) {
        VLM_FAIL(QStringLiteral("the owner id not initialized"));
        return false;
    }
    int nindex = note->pindex();
    if (nindex == -1) {
        // A note added on its own goes after the owner's other notes.
        int largest = 0;
        for (const snc::comment* c : owner->comments())
            if (c != note)
                largest = qMax(largest, c->pindex());
        nindex = largest + kPindexStep;
    }

    Row row;
    row.add("oid", sqlU32(owner->id()));
    row.add("nindex", nindex);
    row.add("note_text", note->html());
    row.add("note_plain_text", note->plainText());
    row.add("mod_time", sqlU32(currentSecsSinceEpoch()));
    if (snc::cdb::isSet(note->imageId()))
        row.add("image_id", sqlU32(note->imageId()));
    row.addSync(note, true);

    int nid = -1;
    if (!insert(db->connection(), "vlm_notes", row, nid))
        return false;
    if (note->pindex() != nindex)
        note->setPindex(nindex);
    unbindOnRollback(db, note, note->dataDb());
    note->setDbRecord(db, nid);
    clearRequestsUntilRollback(db->connection(), note, {snc::np_ALL});
    return true;
}

bool storeNewImage(VlmDB* db, ktImageAttachment* img)
{
    ktItem* owner = img->ownerItem();
    if (!owner) {
        VLM_FAIL(QStringLiteral("storeNewImage - the owner is not defined"));
        return false;
    }
    // A row under no stored item would never load again.
    if (!isStoredId(owner->id())) {
        VLM_FAIL(QStringLiteral("storeNewImage - the owner id not initialized ") + owner->toDebugString());
        return false;
    }
    if (img->id() != -1)
        VLM_FAIL(QStringLiteral("storeNewImage - the mid should not be initialized"));
    Row row;
    row.add("oid", sqlU32(owner->id()));
    row.add("imindex", img->pindex());
    row.add("file_name", img->fileName());
    row.add("source_ref", img->sourceRef());
    row.add("mod_time", sqlU32(currentSecsSinceEpoch()));
    row.addSync(img, true);
    int imId = -1;
    if (!insert(db->connection(), "vlm_images", row, imId))
        return false;
    unbindOnRollback(db, img, img->dataDb());
    img->setDbRecord(db, imId);
    clearRequestsUntilRollback(db->connection(), img, {snc::np_ALL});
    return true;
}

bool storeNewLink(VlmDB* db, ktLink* link)
{
    ktItem* owner = link->ownerItem();
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return false;
    }
    auto* depend = dynamic_cast<ktItem*>(link->target());
    if (!depend) {
        VLM_FAIL(QStringLiteral("expected depend"));
        return false;
    }
    if (!snc::cdb::isSet(owner->id())) {
        VLM_FAIL(QStringLiteral("expected valid owner id"));
        return false;
    }
    if (!snc::cdb::isSet(depend->id())) {
        VLM_FAIL(QStringLiteral("expected valid depend id"));
        return false;
    }
    if (link->id() != -1)
        VLM_FAIL(QStringLiteral("the id should not be initialized"));
    Row row;
    row.add("oid", sqlU32(owner->id()));
    row.add("depend_oid", sqlU32(depend->id()));
    row.addSync(link, false);
    int dlid = -1;
    if (!insert(db->connection(), "vlm_dlinks", row, dlid))
        return false;
    unbindOnRollback(db, link, link->dataDb());
    link->setDbRecord(db, dlid);
    clearRequestsUntilRollback(db->connection(), link, {snc::np_ALL});
    return true;
}

bool storeNewTaskDetails(VlmDB* db, ktPrjExt* ext)
{
    return storeExtension(db, ext, "vlm_prj_details", [ext](Row& row) {
        row.add("duration", ext->duration());
        row.add("cost", ext->cost());
    });
}

bool storeNewProjectRoot(VlmDB* db, ktPrjRoot* ext)
{
    return storeExtension(db, ext, "vlm_prj", [ext](Row& row) {
        row.add("start_time", sqlU32(sqlSecs(ext->startTime())));
        row.add("budget", ext->budget());
    });
}

bool storeNewCodeRoot(VlmDB* db, ktCodeRoot* ext)
{
    return storeExtension(db, ext, "vlm_cprj", [ext](Row& row) {
        row.add("sync_time", sqlU32(sqlSecs(ext->syncTime())));
        row.add("path", ext->path());
        row.add("files_filter", ext->filesFilter());
    });
}

bool storeNewWordGroup(VlmDB* db, WordGroup* group)
{
    if (group->id() != -1)
        VLM_FAIL(QStringLiteral("the id should not be initialized"));
    Row row;
    row.add("gname", group->title());
    row.add("font_attr", group->fontAttributes());
    row.add("color", sqlU32(group->color().rgba()));
    row.add("active", group->isActive() ? 1 : 0);
    row.addSync(group, false);
    int wgid = -1;
    if (!insert(db->connection(), "vlm_wgroups", row, wgid, "storeNewWordGroup"))
        return false;
    unbindOnRollback(db, group, group->dataDb());
    group->setDbRecord(db, wgid);
    return true;
}

bool storeNewWord(VlmDB* db, Word* word)
{
    if (word->id() != -1)
        VLM_FAIL(QStringLiteral("the id should not be initialized"));
    const WordGroup* group = word->group();
    Row row;
    row.add("wgid", sqlU32(group ? group->id() : -1));
    row.add("word", word->text());
    row.add("context", word->context());
    row.add("translation", word->translation());
    row.addSync(word, true);
    int wid = -1;
    if (!insert(db->connection(), "vlm_words", row, wid, "storeNewWord"))
        return false;
    unbindOnRollback(db, word, word->dataDb());
    word->setDbRecord(db, wid);
    return true;
}

} // namespace dbp

void VlmDB::storeGeometry(VlmDB* db, ktItem* item)
{
    // Like every edit: nothing reaches the file while a tree is being built.
    if (!dbp::isPersistenceEnabled())
        return;
    if (!snc::cdb::isSet(item->id())) {
        VLM_FAIL(QStringLiteral("expected valid db ID"));
        return;
    }
    dbp::execSql(db->connection(), QStringLiteral("UPDATE vlm_tree SET pgeometry=? WHERE oid=") + dbp::sqlId(item->id()),
                 {QVariant(item->cardGeometryRaw())});
}
