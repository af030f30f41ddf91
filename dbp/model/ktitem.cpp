// Outline items: fields, marks and their setters, the database row, card
// geometry, project and task helpers, code-folder flags. The attachment
// lists, persistence, merge copies and deletion are in ktitem-attachments.cpp.

#include "model/ktitem.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

// Holds an outline item's state in memory and decides which changes reach its database row and its
// project. The numeric marks share one flags word whose low 12 bits are stored, beside separate
// bytes for font and color. A mark setter drops a call that changes nothing, refuses the root,
// alters the field and then records the kind of change; the to-do setters also refresh the
// project's summaries. Loading and rollback write the same fields without recording anything. Task
// values sit in an optional extension and a lazily made block, while card geometry is fetched from
// the database when first needed and packed into two words.
#define VLM_UNIT "ktitem"

// The corners are inclusive, so this is 300 wide (309 - 10 + 1) and 400 high (419 - 20 + 1).
const QRect ktItem::kDefaultCardRect(QPoint(10, 20), QPoint(309, 419));

namespace {

// Two packed values of 12 bits each fill 24 bits; anything above them is dropped.
constexpr quint32 kGeomMask = 0xFFFFFF;

// Each word holds two 12-bit values, the first in the low bits. The default card gives low = 10 |
// 20 << 12 = 0x1400A and high = 300 | 400 << 12 = 0x19012C, which unpack to x 10, y 20, width 300,
// height 400. Only 0 to 4095 survives the packing.
QRect unpackGeometry(quint32 low, quint32 high)
{
    const int x = int(low & 0xFFF);
    const int y = int((low >> 12) & 0xFFF);
    const int w = int(high & 0xFFF);
    const int h = int((high >> 12) & 0xFFF);
    return QRect(x, y, w, h);
}

bool fitsDefaultScreen(const QRect& r)
{
    // The cast fails for a plain QCoreApplication or none at all, so the screen is asked for only
    // when a GUI application exists.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::primaryScreen()
        : nullptr;
    if (!screen)
        return true; // nothing to compare with (no desktop)
    const QRect s = screen->geometry();
    return r.right() <= s.right() && r.bottom() <= s.bottom();
}

} // namespace

// --- construction -------------------------------------------------------------

ktItem::ktItem() = default;

ktItem::ktItem(const QString& title) : m_title(title) {}

ktItem::~ktItem()
{
    // Only an item with both an id and a database unregisters; unbindRow and detachDataDb each
    // clear one of the two or more, after calling forget themselves.
    if (m_oid != -1 && m_dataDb)
        m_dataDb->unregisterItem(this);
}

QString ktItem::typeName() const
{
    return QStringLiteral("WordGroup");
}

// Common end of the setters whose change can show in a project plan. Call it after the field has
// its new value. The font setters skip it and record their change without touching the plan.
void ktItem::markModified(int kind)
{
    dbp::setSyncModified(this, kind, true);
    notePlanChange();
}

// Accepts a mask of several bits as well as one. It changes memory only; a caller that alters a
// stored bit must record the change itself.
void ktItem::setItemFlag(quint32 bit, bool on)
{
    if (on)
        m_itemFlags |= bit;
    else
        m_itemFlags &= ~bit;
}

// --- database binding ---------------------------------------------------------

const snc::cdb* ktItem::syncDB() const
{
    // An unbound item logs the failed check and yields null, so callers have to expect null here.
    if (!m_dataDb) {
        VLM_FAIL(QStringLiteral("expected dataDB"));
        return nullptr;
    }
    return m_dataDb->syncDB();
}

snc::cdb* ktItem::syncDB()
{
    if (!m_dataDb) {
        VLM_FAIL(QStringLiteral("expected dataDB"));
        return nullptr;
    }
    return m_dataDb->syncDB();
}

void ktItem::setPersistantDB(snc::persistantDB* db)
{
    // A database of another type turns into null and leaves the item unbound. The item is not
    // registered here, unlike in setDbId.
    m_dataDb = dynamic_cast<VlmDB*>(db);
}

void ktItem::setDbId(VlmDB* db, int oid)
{
    // Id and database are set before registering, because registerItem receives nothing but the
    // item.
    m_oid = oid;
    m_dataDb = db;
    if (oid != -1 && db)
        db->registerItem(this);
}

void ktItem::unbindRow(VlmDB* former)
{
    // forget is also handed only the item, so it runs while the old id and database are still in
    // place.
    if (m_dataDb)
        m_dataDb->forget(this);
    m_oid = -1;
    m_dataDb = former;
}

// Takes the snapshot that restoreRowState reads. The flags word is copied whole, memory-only bits
// included; the choice of bits is made when restoring.
ktItem::RowState ktItem::rowState() const
{
    RowState s;
    s.title = m_title;
    s.flags = m_itemFlags;
    s.hotspot = m_hotspot;
    s.fontAttr = m_fontAttr;
    s.color = m_color;
    s.pindex = m_pindex;
    s.mdc = mdc();
    s.mvc = mvc();
    s.syncFlags = flags();
    if (m_prjExt) {
        s.hasTask = true;
        s.duration = m_prjExt->duration();
        s.cost = m_prjExt->cost();
        s.taskMdc = m_prjExt->mdc();
    }
    return s;
}

// Example: with current flags 0x23323 (label cached, notes and images loaded, stored part 0x323)
// and a snapshot whose stored part is 0x001, the result is 0x3001. The loaded bits survive, the
// cached label is dropped and the stored bits come from the snapshot.
void ktItem::restoreRowState(const RowState& s)
{
    // Must stay in scope until the end of the method, so that the setters below do not count as
    // edits.
    dbp::QuietMarks quiet;
    m_title = s.title;
    // Only the stored bits: what is loaded or derived from the tree stays
    // as memory has it now, and the cached label may name the state being
    // left.
    m_itemFlags = (m_itemFlags & ~(kStoredFlags | quint32(if_LABEL_CACHED))) | (s.flags & kStoredFlags);
    m_hotspot = s.hotspot;
    m_fontAttr = s.fontAttr;
    m_color = s.color;
    m_pindex = s.pindex;
    setMdc(s.mdc);
    setMvc(s.mvc);
    // Comes after setMdc and setMvc, so the sync marks and requests end up as the snapshot had
    // them.
    setFlags(s.syncFlags);
    // Task values return only if the snapshot had them and the extension still exists. An
    // extension attached since the snapshot is neither removed nor altered.
    if (s.hasTask && m_prjExt) {
        m_prjExt->setDuration(s.duration);
        m_prjExt->setCost(s.cost);
        m_prjExt->setMdc(s.taskMdc);
    }
}

// Reads the columns by position, so the query has to select them in TreeColumn order. The values
// then go through the virtual TreeRow overload, which lets a subclass pick up the fields this
// class ignores, such as subtype and isExpanded.
void ktItem::setupDbItem(VlmDB* db, const QSqlRecord& row)
{
    TreeRow r;
    r.oid = dbp::sqlInt(row.value(tc_OID));
    r.pindex = dbp::sqlInt(row.value(tc_PINDEX));
    r.title = row.value(tc_TITLE).toString();
    r.todo = row.value(tc_TODO).toInt();
    r.todoDone = row.value(tc_TODO_DONE).toInt();
    r.retired = row.value(tc_RETIRED).toInt();
    r.hotspot = row.value(tc_HOTSPOT).toInt();
    r.fontAttr = row.value(tc_FONT_ATTR).toInt();
    r.syid = row.value(tc_SYID).toString();
    r.mdc = dbp::sqlInt(row.value(tc_MDC));
    r.mvc = dbp::sqlInt(row.value(tc_MVC));
    r.color = row.value(tc_COLOR).toInt();
    r.subtype = row.value(tc_SUBTYPE).toInt();
    r.isExpanded = row.value(tc_IS_EXPANDED).toInt();
    r.outlineLabel = row.value(tc_OUTLINE_LABEL).toInt();
    const QVariant g = row.value(tc_GCONFIG);
    // NULL has to stay distinguishable from a stored 0, hence -1.
    r.gconfig = g.isNull() ? -1 : dbp::sqlInt(g);
    setupDbItem(db, r);
}

void ktItem::setupDbItem(VlmDB* db, const QSqlQuery& row)
{
    setupDbItem(db, row.record());
}

// Meant for a fresh item: every flag is reset, including the loaded and cached bits. Fields are
// assigned directly, so loading records no modification.
void ktItem::setupDbItem(VlmDB* db, const TreeRow& row)
{
    m_oid = row.oid;
    m_pindex = row.pindex;
    m_title = row.title;
    m_itemFlags = 0;
    m_itemFlags |= quint32(row.todo) & if_TODO_MASK;
    // Done takes 7 bits from bit 4 up. A to-do kind of 3 at 50 percent gives 3 | 50 << 4 = 0x323.
    m_itemFlags |= (quint32(row.todoDone) & 0x7F) << kDoneShift;
    if (row.retired & 1)
        m_itemFlags |= if_RETIRED;
    m_hotspot = row.hotspot;
    m_fontAttr = quint8(row.fontAttr);
    m_syid = row.syid;
    m_mdc = row.mdc;
    m_mvc = row.mvc;
    m_color = quint8(row.color);
    m_dataDb = db;
    if (m_oid != -1 && db)
        db->registerItem(this);
}

// Cuts the item and its attachments in memory off from the database. The id is kept, but with a
// null database the destructor no longer tries to unregister.
void ktItem::detachDataDb()
{
    for (snc::image* img : images())
        static_cast<ktImageAttachment*>(img)->detachDataDb();
    for (snc::comment* c : m_comments)
        static_cast<ktComment*>(c)->detachDataDb();
    for (snc::dlink* l : links())
        static_cast<ktLink*>(l)->detachDataDb();
    if (m_dataDb)
        m_dataDb->forget(this);
    m_dataDb = nullptr;
}

// --- title and marks ----------------------------------------------------------

void ktItem::setTitle(const QString& text)
{
    // A refused title is logged and leaves the item untouched.
    if (!isTitleEditable()) {
        VLM_FAIL(QStringLiteral("can't change title ") + toDebugString());
        return;
    }
    if (text == m_title)
        return;
    m_title = text;
    markModified(dbp::mk_TITLE);
}

int ktItem::toDoDonePercent() const
{
    // Seven bits can hold up to 127, so a row with an excessive value reads as 100.
    const int p = int((m_itemFlags & if_DONE_MASK) >> kDoneShift);
    return p > 100 ? 100 : p;
}

namespace {
// Expects a percentage already limited to 0 to 100; a value above 127 would spill into the retired
// bit. For 100 the field becomes 100 << 4 = 0x640.
quint32 withPercent(quint32 flags, int percent)
{
    return (flags & ~quint32(ktItem::if_DONE_MASK)) | (quint32(percent) << ktItem::kDoneShift);
}

// The project may be the item itself, since projectTopic starts its search there. Outside a
// project nothing happens.
void updateProjectSummaries(ktItem* item)
{
    if (ktTopic* p = item->projectTopic())
        p->updateProjectSummaries();
}
} // namespace

namespace {
// The root has no row of its own: a mark set on it would live in memory
// only and be gone at the next open, so it keeps the marks it was loaded
// with.
bool keepsItsMarks(const ktItem* item)
{
    if (item->otype() != ktItem::ot_ROOT)
        return false;
    qCDebug(vlmLog) << "<<< the root keeps its marks";
    return true;
}
} // namespace

void ktItem::setToDo(int kind, int percent)
{
    // The root test comes second, so its log line appears only when a real change is refused.
    if (kind == toDo() || keepsItsMarks(this))
        return;
    m_itemFlags = (m_itemFlags & ~quint32(if_TODO_MASK)) | (quint32(kind) & if_TODO_MASK);
    // A percentage outside 0 to 100, such as -1, means that the stored one is kept.
    if (percent >= 0 && percent <= 100)
        m_itemFlags = withPercent(m_itemFlags, percent);
    markModified(dbp::mk_TODO);
    updateProjectSummaries(this);
}

void ktItem::setToDoDonePercent(int percent)
{
    const int p = qBound(0, percent, 100);
    if (quint32(p) == (m_itemFlags & if_DONE_MASK) >> kDoneShift || keepsItsMarks(this))
        return;
    m_itemFlags = withPercent(m_itemFlags, p);
    markModified(dbp::mk_TODO);
    updateProjectSummaries(this);
}

void ktItem::setToDoDone(bool done)
{
    // Always stored and recorded, also for summary topics: the row is
    // rewritten and the project's summaries refreshed even when equal.
    if (keepsItsMarks(this))
        return;
    m_itemFlags = withPercent(m_itemFlags, done ? 100 : 0);
    markModified(dbp::mk_TODO);
    updateProjectSummaries(this);
}

void ktItem::setRetired(bool on)
{
    if (on == isRetired() || keepsItsMarks(this))
        return;
    setItemFlag(if_RETIRED, on);
    markModified(dbp::mk_RETIRED);
}

namespace {
// Kind sits in bits 9 to 11, level in bits 0 to 7. Kind 2 with level 3 gives 2 * 512 + 3 = 1027,
// which hotspotKind and hotspotLevel split again. Negative arguments count as 0, larger ones wrap:
// level 256 becomes 0.
int hotspotWord(int level, int kind)
{
    return (qMax(kind, 0) & 7) * 512 + (qMax(level, 0) & 255);
}
} // namespace

int ktItem::hotspotLevel() const
{
    const int v = m_hotspot & 255;
    // A level above 10 reads as 1, while the stored word stays as it is.
    return v > 10 ? 1 : v;
}

void ktItem::setHotspot(int level, int kind)
{
    const int w = hotspotWord(level, kind);
    if (w == m_hotspot || keepsItsMarks(this))
        return;
    m_hotspot = w;
    markModified(dbp::mk_HOTSPOT);
}

void ktItem::setHotspotLevel(int level)
{
    setHotspot(level, hotspotKind());
}

void ktItem::clearHotspot()
{
    // Tests and clears the whole word, so the kind goes together with the level.
    if (m_hotspot == 0 || keepsItsMarks(this))
        return;
    m_hotspot = 0;
    markModified(dbp::mk_HOTSPOT);
}

void ktItem::setColor(int index)
{
    // Narrowed before the comparison, so the test sees the value that would be stored: 256 counts
    // as 0.
    const quint8 c = quint8(index);
    if (c == m_color || keepsItsMarks(this))
        return;
    m_color = c;
    markModified(dbp::mk_COLOR);
}

namespace {
// Shared by the font setters, which pass their own field by reference along with the complete new
// byte. Equal bytes record nothing.
void setFontByte(ktItem* item, quint8& field, quint8 value)
{
    if (value == field || keepsItsMarks(item))
        return;
    field = value;
    dbp::setSyncModified(item, dbp::mk_FONT_ATTR, true);
}
} // namespace

void ktItem::toggleFontStyle(bool bold, bool italic, bool underline)
{
    // Works on a copy, because setFontByte has to compare the new byte with the unchanged field.
    // Each true argument flips its bit; false leaves it alone.
    quint8 f = m_fontAttr;
    if (bold)
        f ^= fa_BOLD;
    if (italic)
        f ^= fa_ITALIC;
    if (underline)
        f ^= fa_UNDERLINE;
    setFontByte(this, m_fontAttr, f);
}

void ktItem::clearFontStyle()
{
    // Strike-out alone survives; the style and size classes are reset along with bold, italic and
    // underline.
    setFontByte(this, m_fontAttr, quint8(m_fontAttr & fa_STRIKE_OUT));
}

void ktItem::setFontStyleClass(int n)
{
    // The class uses bits 4 and 5 and wraps at 4: n = 2 sets 0x20, n = 5 is stored as 1.
    setFontByte(this, m_fontAttr, quint8((m_fontAttr & ~fa_STYLE_MASK) | ((n & 3) << 4)));
}

void ktItem::setFontSizeClass(int n)
{
    // Same scheme in bits 6 and 7, so n = 3 sets 0xC0 and leaves the lower six bits alone.
    setFontByte(this, m_fontAttr, quint8((m_fontAttr & ~fa_SIZE_MASK) | ((n & 3) << 6)));
}

// --- projects and tasks -------------------------------------------------------

ktTopic* ktItem::parentTopic() const
{
    return ktTopic::of(parent());
}

bool ktItem::hasParentTopic() const
{
    return parentTopic() != nullptr;
}

namespace {

// The item itself or its nearest ancestor that is a topic passing the test;
// the walk ends at the first node that is no item.
template <class Test>
ktTopic* nearestTopic(const ktItem* from, Test test)
{
    for (const snc::cit* n = from; n; n = n->parent()) {
        const auto* it = dynamic_cast<const ktItem*>(n);
        if (!it)
            return nullptr;
        const auto* t = dynamic_cast<const ktTopic*>(it);
        // The walk uses const nodes to serve const callers, but the topic found is handed out
        // mutable, as updateProjectSummaries needs it.
        if (t && test(t))
            return const_cast<ktTopic*>(t);
    }
    return nullptr;
}

} // namespace

ktTopic* ktItem::projectTopic() const
{
    return nearestTopic(this, [](const ktTopic* t) { return t->folderType() == ktTopic::ft_PROJECT; });
}

// Climbs to the topmost node, failing at a recycle topic on the way, the item itself included. The
// top must be a RootTopic and, if the database knows its root, that very one. Without a database
// or a known root any RootTopic is accepted.
bool ktItem::isInOutline() const
{
    const snc::cit* top = this;
    for (const snc::cit* n = this; n; n = n->parent()) {
        const auto* t = dynamic_cast<const ktTopic*>(n);
        if (t && t->folderType() == ktTopic::ft_RECYCLE)
            return false;
        top = n;
    }
    const auto* root = dynamic_cast<const RootTopic*>(top);
    return root && (!m_dataDb || !m_dataDb->hasRoot() || m_dataDb->root() == root);
}

ktTopic* ktItem::codeRootTopic() const
{
    return nearestTopic(this, [](const ktTopic* t) { return t->hasCodeRoot(); });
}

// Takes ownership of the extension passed in: a refused one is released here, so the caller must
// not use it afterwards. Returns what the slot holds in the end, which is null if the extension
// list refused the new one.
ktPrjExt* ktItem::setPrjExt(ktPrjExt* ext)
{
    if (m_prjExt) {
        VLM_FAIL(QStringLiteral("expected NULL as project extention"));
        // Passing the extension already attached is refused too, but it must not be released, as
        // the item still uses it.
        if (ext && ext != m_prjExt)
            ext->release();
        return m_prjExt;
    }
    if (!ext)
        ext = new ktPrjExt(this);
    ext->setOwner(this);
    if (!attachExtensionSlot(m_prjExt, ext, VLM_UNIT, QString()))
        ext->release();
    return m_prjExt;
}

double ktItem::taskDuration() const
{
    // A task without detail counts as one day long; its cost defaults to 0.
    return m_prjExt ? m_prjExt->duration() : 1.0;
}

double ktItem::taskCost() const
{
    return m_prjExt ? m_prjExt->cost() : 0.0;
}

namespace {
// A failed write keeps the extension's requests for its next store.
void persistExtensions(ktItem* item)
{
    // An item without a database keeps its task detail in memory only.
    if (!item->dataDb())
        return;
    for (snc::extension* e : item->extensions())
        if (!e->ensurePersistant())
            VLM_FAIL(QStringLiteral("failed to store the task detail of ") + item->title());
}
} // namespace

void ktItem::setTaskDuration(double days)
{
    // Negative, endless or not-a-number durations would throw the
    // schedule's dates out of range; every editor goes through here.
    if (!ktPrjExt::isValidDuration(days)) {
        VLM_FAIL(QStringLiteral("task duration out of range %1").arg(days));
        return;
    }
    if (!m_prjExt)
        setPrjExt(nullptr);
    // Still null when the extension list refused the new extension.
    if (!m_prjExt)
        return;
    m_prjExt->setDuration(days);
    persistExtensions(this);
    // Called directly because the duration lives in the extension and markModified is not
    // involved. It runs even after a failed write, since memory already has the new value.
    notePlanChange();
}

void ktItem::setTaskCost(double cost)
{
    if (!m_prjExt)
        setPrjExt(nullptr);
    if (!m_prjExt)
        return;
    m_prjExt->setCost(cost);
    persistExtensions(this);
    notePlanChange();
}

// Stores computed results in memory only: no modification is recorded and no write requested. The
// task data is created if the item had none.
void ktItem::setSchedule(const QDate& start, const QDate& finish, double span)
{
    TaskData& t = taskData();
    t.startDate = start;
    t.finishDate = finish;
    t.span = span;
}

void ktItem::recalcProject()
{
    // Membership is a flag, whereas projectTopic searches the tree. The two can disagree, so each
    // is checked and logged separately.
    if (!isProjectMember()) {
        VLM_FAIL(QStringLiteral("expected project member"));
        return;
    }
    ktTopic* p = projectTopic();
    if (!p) {
        VLM_FAIL(QStringLiteral("expected project root topic"));
        return;
    }
    ktPrjRoot* root = p->prjRoot();
    if (!root) {
        VLM_FAIL(QStringLiteral("expected project root"));
        return;
    }
    root->recalcSchedule();
}

// --- code-folder flags --------------------------------------------------------

void ktItem::setCodeModified(bool on)
{
    if (!on) {
        m_itemFlags &= ~quint32(if_CODE_MODIFIED);
        return;
    }
    if (isCodeModified())
        return;
    m_itemFlags |= if_CODE_MODIFIED;
    // Stops at the first ancestor that is no code item or is already marked, relying on the topics
    // above a marked one being marked too.
    for (ktTopic* t = parentTopic(); t && t->isCodeItem() && !t->isCodeModified(); t = t->parentTopic())
        t->m_itemFlags |= if_CODE_MODIFIED;
}

void ktItem::markCodeModifiedSince(const ktCodeRoot* codeRoot)
{
    if (!codeRoot) {
        VLM_FAIL(QStringLiteral("expected code root"));
        return;
    }
    const QDateTime since = codeRoot->syncTime();
    // Parents before children, walked on the heap (snc::walkSubtree).
    snc::walkSubtree(this, [&since](snc::cit* n) {
        auto* item = dynamic_cast<ktItem*>(n);
        // Items already marked need no look at their notes.
        if (!item || item->isCodeModified())
            return true;
        for (snc::comment* c : item->m_comments) {
            const QDateTime t = static_cast<ktComment*>(c)->modTime();
            // One newer note is enough. A note without a valid time never marks the item. Parents
            // were visited earlier, so setCodeModified has to climb back up to mark them.
            if (t.isValid() && t > since) {
                item->setCodeModified(true);
                break;
            }
        }
        return true;
    });
}

// Clears the bits directly at each node of the subtree; marks on the topics above this item stay.
void ktItem::resetDocumentsModified()
{
    snc::walkSubtree(this, [](snc::cit* n) {
        if (auto* item = dynamic_cast<ktItem*>(n)) {
            for (snc::comment* c : item->m_comments)
                static_cast<ktComment*>(c)->setDocumentModified(false);
            item->m_itemFlags &= ~quint32(if_CODE_MODIFIED | if_CODE_AMBIGUOUS);
        }
        return true;
    });
}

// --- caches -------------------------------------------------------------------

void ktItem::setCachedOutlineLabel(const QString& label)
{
    m_cachedLabel = label;
    m_itemFlags |= if_LABEL_CACHED;
}

void ktItem::setCachedPredecessorsText(const QString& text)
{
    // An item outside projects has no predecessors: nothing to make.
    if (m_task || !text.isEmpty())
        taskData().cachedPreds = text;
    // Set even when no text was stored: task() then supplies an empty string, which is the valid
    // cached answer. Existing task data is overwritten even by an empty text, so an old one cannot
    // linger.
    m_itemFlags |= if_PREDS_CACHED;
}

// Lets the getters read defaults without allocating. The reference may be to the shared defaults,
// so do not keep it across a call to taskData, which may create the item's own block.
const ktItem::TaskData& ktItem::task() const
{
    static const TaskData none;
    return m_task ? *m_task : none;
}

ktItem::TaskData& ktItem::taskData()
{
    if (!m_task)
        m_task = std::make_unique<TaskData>();
    return *m_task;
}

void ktItem::linksChanged()
{
    // Only the flag is dropped; the old text remains until the next one is set, so the flag has to
    // be checked before the text is used.
    m_itemFlags &= ~quint32(if_PREDS_CACHED);
    notePlanChange();
}

// --- card geometry ------------------------------------------------------------

qint64 ktItem::cardGeometryRaw() const
{
    // The low word fills bits 0 to 31 and the high word starts at bit 32, the layout that the
    // qint64 overload of setCardGeometryRaw takes apart.
    return qint64(m_geomLow) + (qint64(m_geomHigh) << 32);
}

void ktItem::setCardGeometryRaw(quint32 low, quint32 high)
{
    m_geomLow = low & kGeomMask;
    m_geomHigh = high & kGeomMask;
    // The row height is reset together with the geometry and reads as 0 until it is set again.
    m_rowHeight = 0;
}

void ktItem::setCardGeometryRaw(qint64 packed)
{
    setCardGeometryRaw(quint32(packed & 0xFFFFFFFF), quint32((quint64(packed) >> 32) & 0xFFFFFFFF));
}

// A non-empty rectangle in memory is returned as it is, without a screen check. Otherwise the
// stored one is loaded and must fit the primary screen. If it is missing or does not fit, the
// default takes its place and, for an item with a row, is written back, so this getter can write
// to the database.
QRect ktItem::cardGeometry()
{
    QRect r = unpackGeometry(m_geomLow, m_geomHigh);
    if (!r.isEmpty())
        return r;
    const bool wasEmpty = true;
    // The root topic (id 0) has no row to read it from.
    if (dbp::isStoredId(m_oid) && m_dataDb && m_dataDb->loadGeometry(this))
        r = unpackGeometry(m_geomLow, m_geomHigh);
    if (!r.isEmpty() && r.left() >= 0 && r.top() >= 0 && fitsDefaultScreen(r))
        return r;
    qCDebug(vlmLog) << "reset-geometry" << r << wasEmpty;
    setCardGeometry(kDefaultCardRect);
    return kDefaultCardRect;
}

void ktItem::setCardGeometry(const QRect& rect)
{
    // The inclusive corners give the size: right 309 and left 10 make 300.
    const quint32 unsignedWidth = quint32(rect.right() - rect.left() + 1);
    const quint32 unsignedHeight = quint32(rect.bottom() - rect.top() + 1);
    m_geomLow = (quint32(rect.left()) & 0xFFF) | ((quint32(rect.top()) & 0xFFF) << 12);
    m_geomHigh = (unsignedWidth & 0xFFF) | ((unsignedHeight & 0xFFF) << 12);
    // The root topic (id 0) has no row to write.
    if (m_oid != -1 && m_oid != 0 && m_dataDb)
        VlmDB::storeGeometry(m_dataDb, this);
}

// --- order key ----------------------------------------------------------------

void ktItem::setPindex(int key)
{
    qCDebug(vlmLog).noquote() << "setPindex " << key << m_oid << m_title;
    m_pindex = key;
    // Requests a write of the order key without writing here and without comparing with the old
    // key.
    requestPersistance(snc::np_PINDEX);
}

// --- debug --------------------------------------------------------------------

void ktItem::dumpDebugInfo(const QString& context) const
{
    qCDebug(vlmLog).noquote() << QStringLiteral("=== dbg-info ====") + context + QStringLiteral("======");
    qCDebug(vlmLog).noquote() << toDebugString();
    qCDebug(vlmLog).noquote() << "title=" + m_title;
    qCDebug(vlmLog).noquote() << "id=" + QString::number(id());
    qCDebug(vlmLog).noquote() << "syid=" + m_syid;
    qCDebug(vlmLog).noquote() << "ToDo=" + QString::number(toDo());
    qCDebug(vlmLog).noquote() << "ToDoIsDone=" + QString::number(toDoDonePercent());
    if (const ktTopic* p = parentTopic()) {
        qCDebug(vlmLog).noquote() << "parent=" + p->typeName() + " syid=" + p->syid() + " title=" + p->title();
        qCDebug(vlmLog).noquote() << "ppos=" + QString::number(p->indexOfChild(this));
    }
    qCDebug(vlmLog).noquote() << "=== end-dbg-info ======================";
}

// The match is case-sensitive, and any other letter gives 1, the same as T, P and R.
int ktItem::typeLetterToSyidKind(const QString& letter)
{
    if (letter == QLatin1String("T") || letter == QLatin1String("P") || letter == QLatin1String("R"))
        return 1;
    if (letter == QLatin1String("I"))
        return 11;
    if (letter == QLatin1String("C"))
        return 5;
    if (letter == QLatin1String("L"))
        return 12;
    return 1;
}

// --- tree ---------------------------------------------------------------------

bool ktItem::isAncestorOf(const ktItem* item) const
{
    if (!item) {
        VLM_FAIL(QStringLiteral("expected item"));
        return false;
    }
    // Starts at the parent, so an item is not its own ancestor.
    for (const ktTopic* t = item->parentTopic(); t; t = t->parentTopic())
        if (t == this)
            return true;
    return false;
}

// Returns whether at least one ancestor had to be opened, which tells the caller if the visible
// rows changed. The item's own state is not touched.
bool ktItem::expandAncestors()
{
    ktTopic* p = parentTopic();
    if (!p) {
        // Having no parent is normal for the database's root; any other item without one is logged
        // as an orphan. Both pointers are cast to the common base so that they can be compared.
        const bool isRoot = m_dataDb && m_dataDb->hasRoot()
            && static_cast<const snc::cit*>(m_dataDb->root()) == static_cast<const snc::cit*>(this);
        if (!isRoot)
            VLM_FAIL(QStringLiteral("orphant item ") + toDebugString());
        return false;
    }
    bool changed = false;
    for (; p; p = p->parentTopic()) {
        if (!p->isExpanded()) {
            p->setExpanded(true);
            changed = true;
        }
    }
    return changed;
}
