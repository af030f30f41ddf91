// The staged store of a large new subtree: committed steps under the
// staging parent, one small unit to put it in place, and the removal of
// what a cancel, a failure or a kill left staged.
#include "db/staged-store.h"

#include "db/dbp-batch.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/utils-img.h"
#include "model/item-copies.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/restore-point.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

// A fixed budget set by a test; below 0 the rule of stagedStepBudgetMs.
qint64 g_stepBudgetMs = -1;

// Rows taken out per unit by the removal where no event loop waits.
constexpr size_t kRemovalChunk = 500;

// The staged rows, each after its parent: breadth first from the staging
// parent (UNION, not UNION ALL: a damaged file whose rows name each other
// in a ring ends the walk all the same).
const char* const kStagedRows =
    "WITH RECURSIVE vlm_staged(o) AS (SELECT oid FROM vlm_tree WHERE pid=4294967294 "
    "UNION SELECT t.oid FROM vlm_tree t JOIN vlm_staged s ON t.pid=s.o) SELECT o FROM vlm_staged";

// The rows of the ids and everything that hangs on them, in the caller's
// unit; the image files still to be made for their images first. The
// owners with media folders were listed when the removal began.
bool deleteStaged(QSqlDatabase& db, const std::vector<int>& ids, size_t from, size_t to,
                  const std::unordered_set<int>& withFolders)
{
    const bool pending = tableExists(db, QStringLiteral("vlm_pending_files"));
    for (size_t i = from; i < to; i += kIdBatchSize) {
        const IdBatch batch(ids.begin() + i, ids.begin() + std::min(to, i + kIdBatchSize));
        if (pending
            && !execSql(db, QStringLiteral("DELETE FROM vlm_pending_files WHERE im_id IN "
                                           "(SELECT im_id FROM vlm_images WHERE oid IN (%1))")
                                .arg(idListText(batch))))
            return false;
        if (!deleteItemRows(db, batch, 0, 0))
            return false;
    }
    // The folders named after a staged row hold only what a copy made for
    // it (no row of the outline has its id): they go with it, also when the
    // unit fails after all (the rows stay staged and go later).
    for (size_t i = from; i < to; ++i)
        if (isStoredId(ids[i]) && withFolders.count(ids[i]))
            removeOwnerMediaFolders(ids[i]);
    return true;
}

// Calls each with every note, image and link of the subtree's items, then
// with the item.
template <class Each>
void forEachObject(ktItem* top, const Each& each)
{
    for (ktItem* item : subtreeItems({top})) {
        std::vector<ktComment*> notes;
        for (snc::comment* c : item->comments())
            notes.push_back(static_cast<ktComment*>(c));
        std::vector<ktImageAttachment*> images;
        for (snc::image* i : item->images())
            images.push_back(static_cast<ktImageAttachment*>(i));
        std::vector<ktLink*> links;
        for (snc::dlink* l : item->links())
            links.push_back(static_cast<ktLink*>(l));
        for (ktComment* note : notes)
            each(note);
        for (ktImageAttachment* image : images)
            each(image);
        for (ktLink* link : links)
            each(link);
        each(item);
    }
}

// The copy's objects forget their rows before the rows go: an id freed by
// the removal may be handed to a new row meanwhile, which must not find
// this copy registered under it.
void unbindCopy(ktItem* top)
{
    forEachObject(top, [](auto* o) {
        if (isStoredId(o->id()))
            o->unbindRow(nullptr);
    });
}

void enterIndex(VlmDB* db, ktItem* item) { db->registerItem(item); }
void enterIndex(VlmDB* db, ktComment* note) { db->registerComment(note); }
void enterIndex(VlmDB* db, ktImageAttachment* image) { db->registerImage(image); }
void enterIndex(VlmDB* db, ktLink* link) { db->registerLink(link); }

// The placed copy enters the id index, which left it out while it was
// staged: under the rule of each object's own registration (a row id).
void indexCopy(VlmDB* db, ktItem* top)
{
    forEachObject(top, [db](auto* o) {
        if (o->id() != -1 && o->dataDb() == db)
            enterIndex(db, o);
    });
}

} // namespace

bool isStaged(const ktItem* item)
{
    const snc::cit* top = item;
    while (top->parent())
        top = top->parent();
    return top->id() == kStagingParentId;
}

qint64 stagedStepBudgetMs(size_t rows)
{
    if (g_stepBudgetMs >= 0)
        return g_stepBudgetMs;
    return std::clamp<qint64>(qint64(rows / 1000), 10, 250);
}

void setStagedStepBudgetMs(qint64 ms)
{
    g_stepBudgetMs = ms;
}

QString unstagedCondition(const char* oidColumn)
{
    return QStringLiteral("%1 NOT IN (%2)").arg(QLatin1String(oidColumn), QLatin1String(kStagedRows));
}

bool removeStagedRows(QSqlDatabase& db)
{
    if (!db.isOpen())
        return false;
    std::vector<int> ids;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!runQuery(q, QLatin1String(kStagedRows)))
            return false;
        while (q.next())
            ids.push_back(sqlInt(q.value(0)));
        if (!rowsReadWhole(q))
            return false;
    }
    if (ids.empty())
        return true;
    qWarning("taking out %d rows of a copy whose store did not finish", int(ids.size()));
    // Children first: what is left stays under the staging parent.
    std::reverse(ids.begin(), ids.end());
    const std::unordered_set<int> withFolders = ownersWithMediaFolders();
    for (size_t from = 0; from < ids.size(); from += kRemovalChunk) {
        SqlTransaction unit(db);
        if (!unit.isActive() || !deleteStaged(db, ids, from, std::min(ids.size(), from + kRemovalChunk), withFolders)
            || !unit.commit())
            return false;
    }
    return true;
}

StagedStore::StagedStore(VlmDB* db, ktItem* copy, std::function<bool(ktItem*)> afterItem)
    : m_db(db), m_copy(copy), m_afterItem(std::move(afterItem))
{
    m_staging = new ktTopic(QStringLiteral("staging"));
    m_staging->setDbId(db, kStagingParentId);
    if (m_copy && !m_staging->insertChild(m_copy, 0)) {
        releaseTree(m_copy);
        m_copy = nullptr;
    }
    if (m_copy)
        m_items = subtreeItems({m_copy});
}

StagedStore::~StagedStore()
{
    // Outside the index, the copy's objects must not ask it to let them go.
    if (m_copy)
        unbindCopy(m_copy);
    if (m_copy && m_staging->removeChild(m_copy))
        releaseTree(m_copy);
    m_staging->release();
}

StagedStore::Step StagedStore::storeStep(qint64 budgetMs)
{
    if (m_removing || !m_copy)
        return Step::Failed;
    if (m_items.empty())
        m_items = subtreeItems({m_copy});
    QElapsedTimer clock;
    clock.start();
    size_t next = m_next;
    bool linksPass = m_linksPass;
    std::vector<int> stored;
    {
        SqlTransaction unit(m_db->connection());
        if (!unit.isActive())
            return Step::Failed;
        do {
            if (next == m_items.size()) {
                if (linksPass)
                    break;
                // A link's row names its predecessor's row: the links
                // follow once every item has its row.
                linksPass = true;
                next = 0;
                continue;
            }
            ktItem* item = m_items[next];
            if (!linksPass && m_beforeItem && !m_beforeItem(item))
                return Step::Failed;
            if (!item->ensurePersistant(0, linksPass ? ktItem::pf_LINKS : ktItem::pf_ALL & ~ktItem::pf_LINKS))
                return Step::Failed;
            if (!linksPass) {
                if (auto* topic = dynamic_cast<ktTopic*>(item)) {
                    // Its children's keys before their rows, as a store of
                    // the whole subtree sets them, and the marks its row
                    // shows of them, as a load finds them.
                    topic->rebalanceChildKeys();
                    topic->rebuildMarkedChildren();
                }
                if (m_afterItem && !m_afterItem(item))
                    return Step::Failed;
                stored.push_back(item->id());
            }
            ++next;
        } while (clock.elapsed() < budgetMs);
        if (!unit.commit())
            return Step::Failed;
    }
    m_next = next;
    m_linksPass = linksPass;
    m_stored.insert(m_stored.end(), stored.begin(), stored.end());
    return m_linksPass && m_next == m_items.size() ? Step::Done : Step::More;
}

bool StagedStore::place(ktTopic* parent, int index, const std::function<bool(ktItem* top)>& alsoInUnit)
{
    if (m_removing || !m_copy || !parent || parent->dataDb() != m_db || !(m_linksPass && m_next == m_items.size())) {
        VLM_FAIL(QStringLiteral("expected a stored copy and a topic of its database"));
        return false;
    }
    ktItem* top = m_copy;
    if (index < 0 || index > parent->childCount())
        index = parent->childCount();
    OutlineRestorePoint before;
    before.keepChildren(parent);
    before.keepPlace(top);
    bool placed = false;
    bool stored = false;
    {
        SqlTransaction unit(m_db->connection());
        if (unit.isActive() && m_staging->removeChild(top)) {
            placed = parent->insertChild(top, index);
            if (!placed && !m_staging->insertChild(top, 0, true))
                VLM_FAIL(QStringLiteral("failed to put back ") + top->toDebugString());
        }
        // The new siblings' keys and the top's parent and key.
        stored = placed && parent->ensurePersistant(1, 1) && (!alsoInUnit || alsoInUnit(top)) && unit.commit();
    }
    if (!stored) {
        if (placed)
            before.restore();
        return false;
    }
    m_placed = top;
    m_copy = nullptr;
    indexCopy(m_db, top);
    parent->rebuildMarkedChildren();
    return true;
}

StagedStore::Step StagedStore::removeStep(qint64 budgetMs)
{
    if (!m_removing) {
        m_removing = true;
        if (m_copy) {
            unbindCopy(m_copy);
            if (m_staging->removeChild(m_copy))
                releaseTree(m_copy);
            m_copy = nullptr;
        }
        m_items.clear();
        // Children first: the ids were stored each after its parent.
        std::reverse(m_stored.begin(), m_stored.end());
        m_next = 0;
        if (!m_stored.empty())
            m_withFolders = ownersWithMediaFolders();
    }
    if (m_next >= m_stored.size())
        return Step::Done;
    QElapsedTimer clock;
    clock.start();
    size_t next = m_next;
    {
        SqlTransaction unit(m_db->connection());
        if (!unit.isActive())
            return Step::Failed;
        do {
            const size_t to = std::min(m_stored.size(), next + kIdBatchSize);
            if (!deleteStaged(m_db->connection(), m_stored, next, to, m_withFolders))
                return Step::Failed;
            next = to;
        } while (next < m_stored.size() && clock.elapsed() < budgetMs);
        if (!unit.commit())
            return Step::Failed;
    }
    m_next = next;
    return m_next >= m_stored.size() ? Step::Done : Step::More;
}

} // namespace dbp
