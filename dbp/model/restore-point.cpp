#include "model/restore-point.h"

#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"

#include <algorithm>

#define VLM_UNIT "restore-point"

OutlineRestorePoint::~OutlineRestorePoint()
{
    for (Place& p : m_places) {
        p.item->release();
        p.parent->release();
    }
    for (Row& r : m_rows)
        r.item->release();
    for (Attachment& a : m_attachments)
        a.object->release();
    for (ktTopic* t : m_topics)
        t->release();
}

void OutlineRestorePoint::keepPlace(ktItem* item)
{
    ktTopic* parent = item ? item->parentTopic() : nullptr;
    if (!parent) {
        VLM_FAIL(QStringLiteral("expected parent"));
        return;
    }
    item->addRef();
    parent->addRef();
    m_places.push_back({item, parent, parent->indexOfChild(item)});
    keepRow(item);
}

void OutlineRestorePoint::keepChildren(ktTopic* topic)
{
    if (!topic || std::find(m_topics.begin(), m_topics.end(), topic) != m_topics.end())
        return;
    topic->addRef();
    m_topics.push_back(topic);
    for (snc::cit* c : topic->children())
        if (auto* item = dynamic_cast<ktItem*>(c))
            keepRow(item);
}

void OutlineRestorePoint::keepRow(ktItem* item)
{
    // The first state kept is the one before the unit.
    if (!m_keptRows.insert(item).second)
        return;
    item->addRef();
    m_rows.push_back({item, item->rowState()});
    for (snc::comment* c : item->comments())
        keepAttachment(c);
    for (snc::image* i : item->images())
        keepAttachment(i);
}

void OutlineRestorePoint::keepRowsBelow(const ktTopic* topic)
{
    if (!topic)
        return;
    std::vector<ktItem*> below;
    topic->collectDescendants(below);
    for (ktItem* item : below)
        keepRow(item);
}

void OutlineRestorePoint::keepAttachment(snc::attachable* a)
{
    a->addRef();
    auto* img = dynamic_cast<snc::image*>(a);
    m_attachments.push_back({a, a->pindex(), a->mdc(), a->mvc(), a->flags(), img ? img->fileName() : QString()});
}

void OutlineRestorePoint::restore()
{
    dbp::QuietMarks quiet;
    for (auto it = m_places.rbegin(); it != m_places.rend(); ++it) {
        ktItem* item = it->item;
        if (item->parentTopic() == it->parent)
            continue;
        if (ktTopic* now = item->parentTopic())
            now->removeChild(item);
        const int index = qBound(0, it->index, it->parent->childCount());
        if (!it->parent->insertChild(item, index))
            VLM_FAIL(QStringLiteral("failed to put back ") + item->toDebugString());
    }
    for (const Row& r : m_rows)
        r.item->restoreRowState(r.state);
    for (const Attachment& a : m_attachments) {
        // Still in a list: one taken out meanwhile has no key to put back.
        if (!a.object->owner())
            continue;
        a.object->setPindex(a.pindex);
        a.object->setMdc(a.mdc);
        a.object->setMvc(a.mvc);
        a.object->setFlags(a.flags);
        auto* img = dynamic_cast<ktImageAttachment*>(a.object);
        if (img && img->fileName() != a.fileName)
            img->setFileName(a.fileName);
    }
}

void OutlineRestorePoint::dropNew(ktItem* made)
{
    {
        dbp::QuietMarks quiet;
        if (ktTopic* parent = made->parentTopic())
            parent->removeChild(made);
    }
    made->release();
}

namespace {

// The keys of the new item's stored siblings that wait to be written (the
// renumbering for the new item sets them): written in the new item's unit,
// since the owner's store after it may never reach the siblings, and the
// file would then put the new item elsewhere than memory does.
bool writeSiblingKeys(ktTopic* parent, const ktItem* made, QSqlDatabase& c)
{
    for (snc::cit* child : parent->children()) {
        auto* sibling = dynamic_cast<ktItem*>(child);
        if (!sibling || sibling == made || !dbp::isStoredId(sibling->id())
            || !sibling->isPersistanceRequested(snc::np_PINDEX))
            continue;
        if (!dbp::updateItemPIndex(sibling, c))
            return false;
    }
    return true;
}

} // namespace

NewItemStore insertStored(ktTopic* parent, ktItem* made, int index, ktItem* owner, int depth, int kinds,
                          bool keepDropped)
{
    // The keys of the siblings may be renumbered for the new item.
    OutlineRestorePoint before;
    before.keepChildren(parent);
    const bool placed = index < 0 ? parent->appendChild(made) : parent->insertChild(made, index);
    if (!placed) {
        if (!keepDropped)
            made->release();
        return NewItemStore::Refused;
    }
    // The new item with everything below it (a copy brings its tasks,
    // notes, project root and links) is stored in one unit: all of it or
    // none. Its key is settled first, so that its row is written with the
    // key it keeps; links come last, as a link's row names its
    // predecessor's row.
    VlmDB* db = parent->dataDb();
    bool whole = false;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected stored parent"));
    } else {
        dbp::SqlTransaction unit(db->connection());
        parent->rebalanceChildKeys();
        whole = unit.isActive() && made->ensurePersistant(-1, kinds & ~ktItem::pf_LINKS)
            && (!(kinds & ktItem::pf_LINKS) || made->ensurePersistant(-1, ktItem::pf_LINKS))
            && writeSiblingKeys(parent, made, db->connection()) && unit.commit();
    }
    if (!whole) {
        // Rolled back: the item and its subtree have no rows; memory goes
        // back to what the file holds.
        {
            dbp::QuietMarks quiet;
            parent->removeChild(made);
        }
        before.restore();
        if (!keepDropped)
            made->release();
        return NewItemStore::Dropped;
    }
    // The rest of the owner's store (the siblings' new keys, what else
    // waits there) is not the new item's: when it fails, the item stays.
    return owner->ensurePersistant(depth, kinds) ? NewItemStore::Stored : NewItemStore::RowOnly;
}

bool moveStored(ktItem* item, ktTopic* target, int position, bool& refusedByFile)
{
    refusedByFile = false;
    ktTopic* parent = item->parentTopic();
    if (!parent || !target->dataDb()) {
        VLM_FAIL(QStringLiteral("expected stored parent and target"));
        return false;
    }
    // The recycle bin stays right under the root, where it is looked for,
    // whatever the command checked.
    if (const auto* topic = dynamic_cast<const ktTopic*>(item); topic && topic->isRecycleBin() && target->hasParentTopic()) {
        VLM_FAIL(QStringLiteral("the recycle bin stays under the root"));
        return false;
    }
    const int index = parent->indexOfChild(item);
    OutlineRestorePoint before;
    before.keepChildren(parent);
    before.keepChildren(target);
    before.keepPlace(item);
    // The recycle bin retires the whole subtree it takes: each row below
    // the item is marked (and written) inside the unit too.
    if (target->isRecycleBin())
        before.keepRowsBelow(dynamic_cast<const ktTopic*>(item));
    bool placed = false;
    bool lost = false;
    bool stored = false;
    {
        dbp::SqlTransaction unit(target->dataDb()->connection());
        if (parent->removeChild(item)) {
            placed = position < 0 ? target->appendChild(item) : target->insertChild(item, position);
            // Back where it was, so nothing is lost.
            if (!placed && !parent->insertChild(item, index)) {
                VLM_FAIL(QStringLiteral("failed to put back ") + item->toDebugString());
                lost = true;
            }
        }
        // An item out of the outline stores nothing: the unit rolls back.
        stored = !lost && unit.isActive() && target->ensurePersistant(1, ktItem::pf_ALL)
            && parent->ensurePersistant(1, ktItem::pf_ALL) && unit.commit();
    }
    if (lost) {
        before.restore();
        return false;
    }
    if (!stored) {
        before.restore();
        refusedByFile = true;
        return false;
    }
    return placed;
}
