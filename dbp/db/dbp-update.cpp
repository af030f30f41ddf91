// Row writers of the persistence requests: an object that has its row is
// rewritten whole (content), moved (owner and order key) or given a new
// order key. Each writer runs one UPDATE; only a statement that ran clears
// the requests it served, so a failed write is tried again by the object's
// next ensurePersistant. Texts and doubles are bound values.
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/words.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>
#include <initializer_list>

// Brings the stored rows of tree items, notes, images, links, extensions, words and word groups up
// to date with the objects in memory. A writer checks its object, binds the current values and
// hands the statement to writeRow together with the request kinds it covers. Notes and images
// share writePosition for moves, and extensions find their row through storedOwner. The checks
// have two strengths: one that returns false stops the write and leaves the requests pending,
// while one that only calls warn reports the problem and lets the statement run.
#define VLM_UNIT "dbp"

namespace dbp {

namespace {

// Runs the update; a failure is reported (error line, standard output and
// the error box) and gives false with every request kept. Success clears
// the served requests in the order given.
bool writeRow(snc::cit_primitive* o, QSqlDatabase& c, const QString& statement, const QVariantList& binds,
              std::initializer_list<int> served)
{
    // Leaving here before any request is touched is what keeps the object marked as unwritten, so
    // the order of these two steps must stay.
    if (!execCached(c, statement, binds))
        return false;
    // The kinds named must match the columns the statement set: a kind too many would lose a
    // change that was never written, a kind too few only causes another write.
    clearRequestsUntilRollback(c, o, served);
    return true;
}

// Reports only and never stops the caller; a check that must prevent the write needs its own
// return after this call.
void warn(const QString& text)
{
    VLM_FAIL(text);
}

// The owner item of an extension with a row id; null (logged) otherwise.
ktItem* storedOwner(const ktExtension* ext)
{
    // Extension rows have no id of their own in these statements: they are found by the oid of the
    // owner item. Without a stored owner the WHERE clause would have no row to name, so both
    // checks here refuse.
    ktItem* owner = ext->ownerItem();
    if (!owner) {
        warn(QStringLiteral("expected owner"));
        return nullptr;
    }
    if (!isStoredId(owner->id())) {
        warn(QStringLiteral("expected valid owner id"));
        return nullptr;
    }
    return owner;
}

// The names of a note's or an image's row and of its checks.
struct AttachmentRow {
    // The first three names go into the statement text, since SQL cannot bind table or column
    // names. They must stay literals from this code and never come from data.
    const char* table;
    const char* keyColumn;
    const char* idColumn;
    const char* badId;
    const char* badKey;
    const char* trace;
};

// Writes the owner item and the order key of a note or image; an owner item
// is needed, the other checks only warn.
bool writePosition(snc::attachable* a, QSqlDatabase& c, const AttachmentRow& row)
{
    // The cast gives null both when there is no owner and when the owner is not a tree item;
    // either way there is no oid to write.
    auto* owner = dynamic_cast<ktItem*>(a->owner());
    if (!owner) {
        warn(QStringLiteral("expected owner"));
        return false;
    }
    if (!isStoredId(owner->id()))
        warn(QStringLiteral("expected valid owner id"));
    if (!isStoredId(a->id()))
        warn(QLatin1String(row.badId));
    if (!isStoredId(a->pindex()))
        warn(QLatin1String(row.badKey));
    // For a note this gives "UPDATE vlm_notes SET oid=?, nindex=? WHERE nid=?", and for an image
    // the same shape with vlm_images, imindex and im_id.
    const QString statement = QStringLiteral("UPDATE %1 SET oid=?, %2=? WHERE %3=?")
                                  .arg(QLatin1String(row.table), QLatin1String(row.keyColumn), QLatin1String(row.idColumn));
    qCDebug(vlmLog, "[sql] %s%s %d %d %d", row.trace, qUtf8Printable(statement), owner->id(), a->pindex(), a->id());
    // The binds follow the placeholders: owner, order key, row id. One statement writes both owner
    // and order key, so it serves a pending move and a pending reorder together, and no separate
    // order key update is needed afterwards.
    return writeRow(a, c, statement, {sqlU32(owner->id()), a->pindex(), sqlU32(a->id())}, {snc::np_POS, snc::np_PINDEX});
}

} // namespace

// --- tree items ---------------------------------------------------------------

bool updateItemAtomicContent(ktItem* item, QSqlDatabase& c)
{
    if (!isStoredId(item->id()))
        warn(QStringLiteral("updateItemAtomicContent - expected valid oid"));
    // Null for an item that is not a topic. This one test selects the statement, the values of the
    // topic-only columns and the extra bind, and the three must agree.
    const auto* topic = dynamic_cast<const ktTopic*>(item);
    // An unset graph configuration keeps its stored form (as inserts and
    // edits write it), so a rewrite changes nothing that was not changed.
    // A topic's folder type is content too: a merge carries a conversion
    // (or a second recycle bin turned into a topic) this way.
    static const QString itemStatement =
        QStringLiteral("UPDATE vlm_tree SET is_expanded=?, todo=?, todo_done=?, hotspot=?, retired=?, "
                       "font_attr=?, color=?, title=?, outline_label=?, gconfig=?  WHERE oid=?");
    // The same ten columns in the same order as the item statement, with subtype added just before
    // the WHERE, so the first ten binds below fit either statement.
    static const QString topicStatement =
        QStringLiteral("UPDATE vlm_tree SET is_expanded=?, todo=?, todo_done=?, hotspot=?, retired=?, "
                       "font_attr=?, color=?, title=?, outline_label=?, gconfig=?, subtype=?  WHERE oid=?");
    const QString& statement = topic ? topicStatement : itemStatement;
    qCDebug(vlmLog, "[sql] upd-atomic:%s %d", qUtf8Printable(statement), item->id());
    // Bound by position, so a new column must go into both statements and this list at the same
    // place. Columns that only a topic fills (is_expanded, outline_label, gconfig) get 0 for other
    // items, and so does hotspot when the item has none.
    QVariantList binds{topic && topic->isExpanded() ? 1 : 0, item->toDo(), item->toDoDonePercent(),
                       item->hasHotspot() ? item->hotspot() : 0, item->isRetired() ? 1 : 0,
                       sqlU32(item->fontAttr()), item->color(), item->title(),
                       topic ? topic->outlineLabelCode() : 0, topic ? sqlU32(topic->gconfig()) : QVariant(0)};
    // The folder type has to be added after the ten shared values and before the oid. A topic then
    // binds 12 values and another item 11, matching the placeholders of the chosen statement.
    if (topic)
        binds.push_back(topic->folderType());
    binds.push_back(sqlU32(item->id()));
    return writeRow(item, c, statement, binds, {snc::np_CONTENT});
}

// For an item that changed its place among its siblings but not its parent: pid is not written, so
// a pending np_POS request is left for updateItemPOS.
bool updateItemPIndex(ktItem* item, QSqlDatabase& c)
{
    if (!isStoredId(item->id()))
        warn(QStringLiteral("dbp::updateItemPIndex - expected valid oid"));
    if (!isStoredId(item->pindex()))
        warn(QStringLiteral("dbp::updateItemPIndex - expected valid pindex"));
    qCDebug(vlmLog, "[sql] update-pindex: %d %d", item->pindex(), item->id());
    return writeRow(item, c, QStringLiteral("UPDATE vlm_tree SET pindex=? WHERE oid=?"),
                    {item->pindex(), sqlU32(item->id())}, {snc::np_PINDEX});
}

// Moves the row under the current parent at the current order key. Every check here refuses,
// because a wrong pid would detach the item, and its whole subtree, from the stored tree. Example:
// item 12 under topic 7 with order key 3 sets pid to 7 and pindex to 3 on the row with oid 12.
bool updateItemPOS(ktItem* item, QSqlDatabase& c)
{
    const int oid = item->id();
    if (!isStoredId(oid)) {
        warn(QStringLiteral("updateItemPOS - expected valid oid"));
        return false;
    }
    const ktTopic* parent = item->parentTopic();
    if (!parent) {
        warn(QStringLiteral("updateItemPOS - expected valid parent %1").arg(oid));
        return false;
    }
    // The root topic's id is 0: an item right under it is written with pid 0.
    if (parent->id() == -1) {
        // Only -1 is refused, not 0. Using isStoredId here instead could turn away items directly
        // under the root.
        warn(QStringLiteral("updateItemPOS - expected valid parent oid %1 %2").arg(oid).arg(parent->id()));
        return false;
    }
    // A parent can have an id and still stand outside the database's tree; a row pointing at it
    // would not be reached from the root.
    if (!isInDatabaseTree(parent)) {
        warn(QStringLiteral("updateItemPOS - the parent is not in the tree %1 %2").arg(oid).arg(parent->id()));
        return false;
    }
    // Only -1 counts as unset here, so an order key of 0 passes.
    if (item->pindex() == -1) {
        warn(QStringLiteral("invalid index inside the parent %1 %2").arg(oid).arg(item->pindex()));
        return false;
    }
    qCDebug(vlmLog, "[sql] update-item-POS: %d %d %d", parent->id(), item->pindex(), oid);
    return writeRow(item, c, QStringLiteral("UPDATE vlm_tree SET pid=?, pindex=? WHERE oid=?"),
                    {sqlU32(parent->id()), item->pindex(), sqlU32(oid)}, {snc::np_POS, snc::np_PINDEX});
}

// --- notes ----------------------------------------------------------------------

bool updateCommentAtomicContent(ktComment* note, QSqlDatabase& c)
{
    if (!isStoredId(note->id()))
        warn(QStringLiteral("updateItemAtomicContent - expected valid oid"));
    // The formatted and the plain text go out in one statement, so the two columns cannot drift
    // apart.
    return writeRow(note, c,
                    QStringLiteral("UPDATE vlm_notes SET note_text = ?, note_plain_text = ? WHERE nid=?"),
                    {note->html(), note->plainText(), sqlU32(note->id())}, {snc::np_CONTENT});
}

bool updateCommentPIndex(ktComment* note, QSqlDatabase& c)
{
    // The owner must exist for the write to go ahead, but its id only appears in the trace line;
    // the statement changes nindex alone.
    const ktItem* owner = note->ownerItem();
    if (!owner) {
        warn(QStringLiteral("expected valid owner"));
        return false;
    }
    if (!isStoredId(note->id()))
        warn(QStringLiteral("dbp::updateCommentPIndex - expected valid nid"));
    if (!isStoredId(note->pindex()))
        warn(QStringLiteral("dbp::updateCommentPIndex - expected valid mindex"));
    qCDebug(vlmLog, "[sql] update-nindex: nid=%d oid=%d %d", note->id(), owner->id(), note->pindex());
    return writeRow(note, c, QStringLiteral("UPDATE vlm_notes SET nindex=? WHERE nid=?"),
                    {note->pindex(), sqlU32(note->id())}, {snc::np_PINDEX});
}

bool updateCommentPOS(ktComment* note, QSqlDatabase& c)
{
    // The braces fill AttachmentRow by position: table, order key column, id column, the two
    // warning texts and the trace prefix. Swapping two of them would still compile.
    return writePosition(note, c,
                         {"vlm_notes", "nindex", "nid", "expected valid nid", "expected valid nindex",
                          "update-comment-POS: "});
}

// --- images ---------------------------------------------------------------------

bool updateImageAtomicContent(ktImageAttachment* img, QSqlDatabase& c)
{
    if (!isStoredId(img->id()))
        warn(QStringLiteral("updateImageAtomicContent - expected valid id"));
    return writeRow(img, c,
                    QStringLiteral("UPDATE vlm_images SET file_name=?, source_ref=? WHERE im_id=?"),
                    {img->fileName(), img->sourceRef(), sqlU32(img->id())}, {snc::np_CONTENT});
}

bool updateImagePIndex(ktImageAttachment* img, QSqlDatabase& c)
{
    if (!isStoredId(img->id()))
        warn(QStringLiteral("dbp::updateImagePIndex - expected valid mid"));
    if (!isStoredId(img->pindex()))
        warn(QStringLiteral("dbp::updateImagePIndex - expected valid mindex"));
    qCDebug(vlmLog, "[sql] update-mindex: %d %d", img->pindex(), img->id());
    return writeRow(img, c, QStringLiteral("UPDATE vlm_images SET imindex=? WHERE im_id=?"),
                    {img->pindex(), sqlU32(img->id())}, {snc::np_PINDEX});
}

bool updateImagePOS(ktImageAttachment* img, QSqlDatabase& c)
{
    return writePosition(img, c,
                         {"vlm_images", "imindex", "im_id", "expected valid mid", "expected valid mindex",
                          "update-updateImagePOS: "});
}

// Writes the file name alone and leaves source_ref as stored. No request is cleared, so a pending
// content write of the image still runs later and writes both columns.
bool updateImageLocalCacheFileName(ktImageAttachment* img, QSqlDatabase& c)
{
    if (!isStoredId(img->id()))
        warn(QStringLiteral("dbp::updateImageLocalCacheFileName - expected valid id"));
    // Trimmed for the row only; the name held by the image object is not changed here.
    const QString name = img->fileName().trimmed();
    if (name.isEmpty())
        warn(QStringLiteral("expected valid file name"));
    return writeRow(img, c, QStringLiteral("UPDATE vlm_images SET file_name=? WHERE im_id=?"),
                    {name, sqlU32(img->id())}, {});
}

// --- links ----------------------------------------------------------------------

bool updateLinkAtomicContent(ktLink* link, QSqlDatabase& c)
{
    const ktItem* owner = link->ownerItem();
    if (!owner) {
        warn(QStringLiteral("expected owner"));
        return false;
    }
    // A link row joins two items by their ids, so both ends must be present and stored before
    // either column is written.
    const ktItem* depend = link->dependItem();
    if (!depend) {
        warn(QStringLiteral("expected depend"));
        return false;
    }
    if (!isStoredId(owner->id())) {
        warn(QStringLiteral("expected valid owner id"));
        return false;
    }
    if (!isStoredId(depend->id())) {
        warn(QStringLiteral("expected valid depend id"));
        return false;
    }
    if (!isStoredId(link->id()))
        warn(QStringLiteral("expected valid link id"));
    return writeRow(link, c,
                    QStringLiteral("UPDATE vlm_dlinks SET oid = ?, depend_oid = ? WHERE dlid=?"),
                    {sqlU32(owner->id()), sqlU32(depend->id()), sqlU32(link->id())}, {snc::np_CONTENT});
}

// --- extensions -----------------------------------------------------------------

bool updateTaskAtomicContent(ktPrjExt* ext, QSqlDatabase& c)
{
    // Both values: the merge copies duration and cost together.
    const ktItem* owner = storedOwner(ext);
    // The && stops at a null owner, so the statement is not run and the ext keeps its np_CONTENT
    // request. The project and code root writers below work the same way.
    return owner
        && writeRow(ext, c, QStringLiteral("UPDATE vlm_prj_details SET duration = ?, cost = ? WHERE oid=?"),
                    {ext->duration(), ext->cost(), sqlU32(owner->id())}, {snc::np_CONTENT});
}

bool updateProjectAtomicContent(ktPrjRoot* ext, QSqlDatabase& c)
{
    const ktItem* owner = storedOwner(ext);
    return owner
        && writeRow(ext, c,
                    QStringLiteral("UPDATE vlm_prj SET start_time = ?, budget=? WHERE oid=?"),
                    {sqlU32(sqlSecs(ext->startTime())), ext->budget(), sqlU32(owner->id())}, {snc::np_CONTENT});
}

bool updateCodeRootAtomicContent(ktCodeRoot* ext, QSqlDatabase& c)
{
    // The row is found by the owner topic's oid, so path, filter and sync time are replaced
    // together on that one row.
    const ktItem* owner = storedOwner(ext);
    return owner
        && writeRow(ext, c,
                    QStringLiteral("UPDATE vlm_cprj SET sync_time = ?, path = ?, files_filter = ? WHERE oid=?"),
                    {sqlU32(sqlSecs(ext->syncTime())), ext->path(), ext->filesFilter(), sqlU32(owner->id())},
                    {snc::np_CONTENT});
}

// --- vocabulary -----------------------------------------------------------------

bool updateWordAtomicContent(Word* word, QSqlDatabase& c)
{
    // The group is required although this statement does not write it: a word outside a stored
    // group is refused, and moving it is left to updateWordPOS.
    const WordGroup* group = word->group();
    if (!group) {
        warn(QStringLiteral("expected owner"));
        return false;
    }
    if (!isStoredId(group->id())) {
        warn(QStringLiteral("expected valid owner id"));
        return false;
    }
    return writeRow(word, c,
                    QStringLiteral("UPDATE vlm_words SET word=?, context=?, translation=? WHERE wid=?"),
                    {word->text(), word->context(), word->translation(), sqlU32(word->id())}, {snc::np_CONTENT});
}

bool updateWordPOS(Word* word, QSqlDatabase& c)
{
    const WordGroup* group = word->group();
    if (!group) {
        warn(QStringLiteral("expected owner"));
        return false;
    }
    // A row naming a group without a row would be orphaned at the next load.
    if (!isStoredId(group->id()) || !isStoredId(word->id())) {
        warn(QStringLiteral("expected valid owner id"));
        return false;
    }
    // Words have no order key in this statement, so unlike the moves of items, notes and images it
    // serves np_POS alone.
    return writeRow(word, c,
                    QStringLiteral("UPDATE vlm_words SET wgid=? WHERE wid=?"), {sqlU32(group->id()), sqlU32(word->id())},
                    {snc::np_POS});
}

bool updateWordGroupAtomicContent(WordGroup* group, QSqlDatabase& c)
{
    // A group that belongs to no manager is not written, even when it still has a row id.
    if (!group->wordsManager()) {
        warn(QStringLiteral("expected manager"));
        return false;
    }
    if (!isStoredId(group->id())) {
        warn(QStringLiteral("expected valid owner id"));
        return false;
    }
    // The colour is stored as the 32-bit value of rgba(), alpha included. Opaque white is
    // 0xFFFFFFFF, or 4294967295, which is above the signed 32-bit limit of 2147483647, so it is
    // passed through sqlU32 and not as a plain int.
    return writeRow(group, c,
                    QStringLiteral("UPDATE vlm_wgroups SET gname=?, font_attr=?, color=?, active=? WHERE wgid=?"),
                    {group->title(), int(group->fontAttributes()), sqlU32(group->color().rgba()),
                     group->isActive() ? 1 : 0, sqlU32(group->id())},
                    {snc::np_CONTENT});
}

} // namespace dbp
