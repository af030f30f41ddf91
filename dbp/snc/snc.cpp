// Reference counting, sync identity and counters of the snc object family.
#include "snc/snc.h"

#include "frame/clock.h"
#include "frame/diag.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include <QDebug>
#include <atomic>
#include <cstdio>

// Keeps objects of the tree alive by reference count and gives each a SYID that lets two databases
// recognise the same object. An edit or move stamps the object with its database's counter plus
// one, and a merge compares that stamp with the counter of the last sync to see what changed. The
// object reaches its database through syncDB(), attachables through their owner, so an owner must
// be set before anything is stamped. For a merge, cdb pairs the objects of two databases by SYID
// and remembers the other side's counter as history.
#define VLM_UNIT "snc"

namespace dbp {
// The largest change counter stored in the item's database; -1 when unknown.
int loadLargestCounters(snc::cit* item);
} // namespace dbp

namespace snc {

namespace {
std::atomic<int> g_liveObjects{0};
bool g_changeTracking = true;

// Both unset forms, 0 and -1, print as "#"; other values print unsigned, matching how the counters
// are compared.
QString counterText(int v)
{
    if (v == 0 || v == -1)
        return QStringLiteral("#");
    return QString::number(quint32(v));
}

QRecursiveMutex& syidMutex()
{
    static QRecursiveMutex m;
    return m;
}

// Same-second state per database: ids made for one database in between the
// ids of another (an export while the user edits) must never repeat.
struct SyidState {
    quint32 lastSecs = 0;
    int counter = 0;
    // Tells a fresh entry, whose lastSecs is 0 by default, from one that has really made an id.
    bool used = false;
};
std::map<int, SyidState>& syidStates()
{
    static std::map<int, SyidState> states;
    return states;
}

// Shared by all databases of the process; the flag beside it says whether the value means anything
// yet.
int g_lastDbIdMade = 0;
bool g_anyDbIdMade = false;
} // namespace

QRecursiveMutex& counterMutex()
{
    static QRecursiveMutex m;
    return m;
}

// While off, setModified and setMoved return before stamping, for items and extensions alike.
// regenerateIdentity does not ask this switch and still stamps.
void setChangeTracking(bool on)
{
    g_changeTracking = on;
}

bool isChangeTrackingOn()
{
    return g_changeTracking;
}

// --- smart_counter --------------------------------------------------------

smart_counter::smart_counter()
{
#ifdef VLM_COUNT_OBJECTS
    g_liveObjects.fetch_add(1, std::memory_order_relaxed);
#endif
}

smart_counter::~smart_counter()
{
    // release() deletes only at zero, so a count left here means the object was destroyed directly
    // while references were still out.
    if (m_counter != 0)
        VLM_FAIL(QStringLiteral("not ZERO smart counter in destructor"));
#ifdef VLM_COUNT_OBJECTS
    g_liveObjects.fetch_sub(1, std::memory_order_relaxed);
#endif
}

void smart_counter::addRef()
{
    QMutexLocker lock(&counterMutex());
    ++m_counter;
}

// May destroy the object, so the caller must not touch it afterwards unless it holds another
// reference. The mutex is a static outside the object, so unlocking after the delete is valid, and
// it is recursive because destructors release further objects on the same thread.
void smart_counter::release()
{
    QMutexLocker lock(&counterMutex());
    if (--m_counter == 0)
        delete this; // still under the lock: the teardown releases more objects
}

// Gives -1, not 0, in a build that does not count, so "unknown" cannot be taken for "none left".
int smart_counter::liveObjects()
{
#ifdef VLM_COUNT_OBJECTS
    return g_liveObjects.load();
#else
    return -1;
#endif
}

// --- cit_primitive --------------------------------------------------------

namespace {
// Maps kind 1 to 0x10, kind 2 to 0x20 and so on, which keeps the requests in the high four bits of
// m_flags. Callers check the range first, as a kind below 1 would shift by a negative amount.
quint8 persistanceBit(int kind)
{
    return quint8(0x10 << (kind - 1));
}
} // namespace

// Requests add up until cleared. Only a single kind can be requested; an invalid one is reported
// and leaves the flags as they were.
void cit_primitive::requestPersistance(int kind)
{
    if (kind == np_ALL) {
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("np_ALL - invalid persistance enum to set"));
        return;
    }
    if (kind < np_CONTENT || kind > np_POS) {
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("provided invalid persistance enum"));
        return;
    }
    m_flags |= persistanceBit(kind);
}

void cit_primitive::clearPersistance(int kind)
{
    if (kind == np_ALL) {
        // Drops every pending request at once and keeps the low four bits, which hold no
        // persistence kind.
        m_flags &= 0x0f;
        return;
    }
    if (kind < np_CONTENT || kind > np_POS) {
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("provided invalid persistance enum"));
        return;
    }
    m_flags &= quint8(~persistanceBit(kind));
}

bool cit_primitive::isPersistanceRequested(int kind) const
{
    // Asked before the range check, so a kind the class does not support is simply not requested
    // and raises no failed check.
    if (!supportsPersistance(kind))
        return false;
    if (kind < np_CONTENT || kind > np_POS) {
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("provided invalid persistance enum"));
        return false;
    }
    return (m_flags & persistanceBit(kind)) != 0;
}

bool cit_primitive::supportsPersistance(int) const
{
    return true;
}

// --- cit_base -------------------------------------------------------------

cit_base::~cit_base() = default;

QString cit_base::debugCore() const
{
    const QString t = typeName();
    // Each arg() fills the lowest place marker left, so the title goes in last: a "%1" typed by
    // the user is then not taken for a marker.
    return QStringLiteral("[id=%1 L=%2 t=%3 sid=%4/%5/%6]:%7")
        .arg(QString::number(quint32(id())))
        .arg(refCount())
        .arg(t.isEmpty() ? QString() : t.left(1))
        .arg(hasValidSyid() ? m_syid : QStringLiteral("#"))
        .arg(counterText(m_mdc))
        .arg(counterText(m_mvc))
        .arg(title().left(20));
}

QString cit_base::toDebugString(const QString& prefix) const
{
    const QString s = debugCore();
    return prefix.isEmpty() ? s : prefix + QLatin1Char(':') + s;
}

namespace {
// Decides whether a stamp is newer than the last sync. A synced value of 0 or 0xFFFFFFFF means
// there is no usable sync point, so everything counts as changed. Otherwise the test is unsigned:
// with 7 synced, a stamp of 8 is changed and 7 is not, while an unset -1 becomes the largest value
// and counts as changed.
bool counterChangedSince(int counter, quint32 synced)
{
    if (synced == 0 || synced == 0xFFFFFFFFu)
        return true;
    return quint32(counter) > synced;
}
} // namespace

bool cit_base::isModifiedSinceSync(const SyncProcessor* ctx) const
{
    return counterChangedSince(m_mdc, ctx->thisSyncedCounter);
}

bool cit_base::isMovedSinceSync(const SyncProcessor* ctx) const
{
    return counterChangedSince(m_mvc, ctx->thisSyncedCounter);
}

bool cit_base::supportsPersistance(int) const
{
    return true;
}

// Reaching this base version is reported as a failed check and no title is stored.
void cit_base::setTitle(const QString&)
{
    vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("NA"));
}

void cit_base::ensureValidSyid()
{
    if (!hasValidSyid())
        regenerateIdentity();
}

// Adds its bit to diffMask without clearing the others, so one mask can gather the differences of
// several checks.
bool cit_base::checkIdentity(const cit_base* other, quint32& diffMask) const
{
    if (m_syid == other->m_syid)
        return true;
    syncLog(QStringLiteral("ident-err:%1 (%2)/(%3)")
                .arg(identityDiffToString(idf_SYID), m_syid, other->m_syid));
    diffMask |= idf_SYID;
    return false;
}

bool cit_base::isIdentityLost(const SyncProcessor*) const
{
    return hasSyncFlag(sf_LOST);
}

// Builds the SYID from the database id and the seconds since kIdEpoch, both in hex, plus a decimal
// suffix for repeats within a second. Database 26 at second 255 gives "1A-FF", the next call in
// that second "1A-FF-1", then "1A-FF-2". Without a database the old SYID stays. The lock covers
// the shared per-database state from lookup to update, so two threads cannot draw the same suffix.
void cit_base::regenerateSyid()
{
    QMutexLocker lock(&syidMutex());
    const cdb* db = syncDB();
    if (!db) {
        vlm::failedCheck("snc-tree", __LINE__,
                         QStringLiteral("cit_base::regenerateSyid - Expected valid sync-DB object"));
        return;
    }
    const int a = db->db_id;
    const quint32 b = quint32(dbp::currentSecsSinceEpoch()) - quint32(kIdEpoch);
    SyidState& st = syidStates()[a];
    if (st.used && st.lastSecs == b) {
        ++st.counter;
        qCDebug(vlmLog) << "fast id-regeration, adjusted register: " << st.counter;
    } else {
        st.counter = 0;
        qCDebug(vlmLog) << "drop sync register";
    }
    st.used = true;
    st.lastSecs = b;
    // Formatted in place: a first sync gives every object of a large
    // outline its identity.
    char text[64];
    const int n = st.counter != 0 ? std::snprintf(text, sizeof text, "%X-%X-%d", quint32(a), b, st.counter)
                                  : std::snprintf(text, sizeof text, "%X-%X", quint32(a), b);
    // snprintf returns a negative number on failure and the untruncated length otherwise; the
    // bound keeps the length within the buffer in both cases.
    m_syid = QString::fromLatin1(text, qBound(0, n, 63));
    qCDebug(vlmLog).noquote() << "[snc] generated-syid" << toDebugString();
}

// Makes the object look newly created to the next merge: a new SYID, a content stamp above the
// database counter, and a move stamp of 0, which is not above any valid synced counter. The SYID
// is requested for storing here, and the extensions are stamped along with their item.
void cit_base::regenerateIdentity()
{
    const cdb* db = syncDB();
    if (!db) {
        vlm::failedCheck("snc-tree", __LINE__,
                         QStringLiteral("expected valid sync DB pointer ") + toDebugString());
        return;
    }
    regenerateSyid();
    requestPersistance(np_SYNC);
    m_mdc = db->mdc + 1;
    m_mvc = 0;
    markExtensionsModified();
}

// Stamps one above the database counter, so the edit is newer than a sync recorded at the present
// counter: at 7 the stamp is 8. Further edits get the same 8 until the database counter moves. It
// requests no persistence; the caller has to do that.
void cit_base::setModified()
{
    if (!g_changeTracking)
        return;
    if (const cdb* db = syncDB()) {
        m_mdc = db->mdc + 1;
        qCDebug(vlmLog).noquote() << "[set-mod] " << toDebugString();
    } else {
        vlm::failedCheck("snc-tree", __LINE__,
                         QStringLiteral("expected syncDB for set-modified ") + toDebugString());
    }
}

// Works like setModified but on the separate move counter, so a merge can tell a changed position
// from changed content.
void cit_base::setMoved()
{
    if (!g_changeTracking)
        return;
    if (const cdb* db = syncDB()) {
        m_mvc = db->mdc + 1;
        qCDebug(vlmLog).noquote() << "[set-move] " << toDebugString();
    } else {
        vlm::failedCheck("snc-tree", __LINE__,
                         QStringLiteral("expected syncDB for set-moved ") + toDebugString());
    }
}

namespace {
// Lowers a counter above the database counter (or unset) to it.
bool normalizeCounter(int& counter, int dbCounter)
{
    // With the database at 7, a stamp of 8 comes down to 7 and a stamp of 5 stays. The comparison
    // is unsigned, so -1 is already above nearly everything; the explicit test also catches it
    // when the database counter is -1 itself.
    if (quint32(counter) > quint32(dbCounter) || counter == -1) {
        counter = dbCounter;
        return true;
    }
    return false;
}
} // namespace

// Brings both stamps down to the database counter and requests storing only when one really
// changed, so an object already in order causes no write.
void cit_base::normalizeCounters()
{
    if (!isSyncable())
        return;
    const cdb* db = syncDB();
    if (!db) {
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("NULL SyncDB pointer ") + toDebugString());
        return;
    }
    if (normalizeCounter(m_mdc, db->mdc))
        requestPersistance(np_SYNC);
    if (normalizeCounter(m_mvc, db->mdc))
        requestPersistance(np_SYNC);
}

// Does not set the database: syncDB() must already lead to db, and the argument only serves to
// check that. A mismatch is reported, yet the reset below still runs.
void cit_base::attachSyncDB(cdb* db)
{
    const cdb* cur = syncDB();
    if (cur && cur != db)
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("overattaching different SyncDB ") + toDebugString());
    else if (!cur)
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("expected sync DB attached before ") + toDebugString());
    // Must come before regenerateIdentity, whose np_SYNC request lives in these flags and would be
    // wiped by a later reset.
    m_flags = 0;
    m_peer = nullptr;
    if (!hasValidSyid() && isSyncable())
        regenerateIdentity();
}

// --- attachable -----------------------------------------------------------

QString attachable::toDebugString(const QString& prefix) const
{
    QString s = debugCore() + QLatin1Char(' ');
    // The missing owner needs its own text because syncDB() prints this string when it reports
    // exactly that case.
    if (m_owner)
        s += QStringLiteral("{OWNER:%1}").arg(m_owner->toDebugString());
    else
        s += QStringLiteral("{NULL-OWNER}");
    return prefix.isEmpty() ? s : prefix + QLatin1Char(':') + s;
}

const cdb* attachable::syncDB() const
{
    if (!m_owner) {
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("expected owner ") + toDebugString());
        return nullptr;
    }
    return m_owner->syncDB();
}

cdb* attachable::syncDB()
{
    if (!m_owner) {
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("expected owner ") + toDebugString());
        return nullptr;
    }
    return m_owner->syncDB();
}

// --- image ------------------------------------------------------------------

image::~image()
{
    releaseComments();
}

// Takes a reference of its own; the caller keeps, and must still release, the one it holds.
void image::addComment(comment* c)
{
    c->setOwnerImage(this);
    c->addRef();
    m_comments.push_back(c);
}

void image::insertComment(int pos, comment* c)
{
    if (pos < 0 || pos > int(m_comments.size())) {
        vlm::failedCheck("snc-tree", __LINE__,
                         QStringLiteral("invalid insert pos %1 %2").arg(pos).arg(m_comments.size()));
        // A position outside 0 to size is reported, but the comment is still added, at the end,
        // rather than lost.
        pos = int(m_comments.size());
    }
    c->setOwnerImage(this);
    c->addRef();
    m_comments.insert(m_comments.begin() + pos, c);
}

// Ignores a comment that is not in the list. The owner is cleared before the release because the
// release may delete the comment.
void image::removeComment(comment* c)
{
    for (auto it = m_comments.begin(); it != m_comments.end(); ++it) {
        if (*it == c) {
            m_comments.erase(it);
            c->setOwnerImage(nullptr);
            c->release();
            return;
        }
    }
}

bool image::hasChangedCaption(const SyncProcessor* ctx) const
{
    return anyAttachableChangedSinceSync(m_comments, ctx);
}

// The list is emptied by the swap before the first release, so code run by a comment's destruction
// finds no half-released entries in it. Clearing the owner keeps a comment that someone else still
// references from pointing at a dead image.
void image::releaseComments()
{
    std::vector<comment*> tmp;
    tmp.swap(m_comments);
    for (comment* c : tmp) {
        c->setOwnerImage(nullptr);
        c->release();
    }
}

// --- dlink ----------------------------------------------------------------

dlink::~dlink()
{
    releaseDependItem();
}

// Points the link at item and keeps the target's incoming list in step; null just drops the old
// target. The new reference is taken before the old one goes, so setting the same item again
// cannot destroy it: its count goes from 1 to 2 and back to 1. In that case the incoming list
// briefly holds this link twice, and forgetIncoming removes one entry.
void dlink::setDependItem(cit* item)
{
    if (item) {
        item->addRef();
        item->rare().incoming.push_back(this);
    }
    cit* old = m_target;
    m_target = item;
    if (old) {
        forgetIncoming(old);
        // Comes last, since it may delete the old target, whose incoming list was still needed one
        // step earlier.
        old->release();
    }
}

void dlink::releaseDependItem()
{
    cit* old = m_target;
    // Cleared before the release, so nothing that runs during the target's teardown can reach it
    // through this link.
    m_target = nullptr;
    if (old) {
        forgetIncoming(old);
        old->release();
    }
}

void dlink::forgetIncoming(cit* target)
{
    auto& in = target->rare().incoming;
    // Searched from the end: the link made last goes first most often.
    for (size_t i = in.size(); i-- > 0;) {
        if (in[i] == this) {
            in.erase(in.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

// Stores the indexes on the way from just below root down to the target. A target with index 2
// under a node with index 0 is collected as {2, 0} and kept reversed as {0, 2}. The path is a
// snapshot: refresh it after the tree changes and before sorting. Without a target the previous
// path stays.
void dlink::updatePositionKey(const cit* root)
{
    if (!m_target)
        return;
    std::vector<int> path;
    for (const cit* n = m_target; n && n != root; n = n->parent())
        path.push_back(n->index());
    m_positionPath.assign(path.rbegin(), path.rend());
}

// Compares the paths element by element, which gives outline order: {0} comes before {0, 2}, and
// that before {1}. Both keys must have been made with the same root.
bool dlink::lessByPositionKey(const dlink* a, const dlink* b)
{
    return a->m_positionPath < b->m_positionPath;
}

// --- extension --------------------------------------------------------------

QString extension::toDebugString(const QString& prefix) const
{
    QString s = prefix + QLatin1Char(' ') + typeName() + QStringLiteral(" extention to ");
    if (m_owner)
        s += m_owner->toDebugString();
    return s;
}

bool extension::isModifiedSinceSync(const SyncProcessor* ctx) const
{
    return counterChangedSince(m_mdc, ctx->thisSyncedCounter);
}

// An extension has no database of its own and borrows its owner's; without an owner nothing is
// stamped and the failure is reported.
void extension::setModified()
{
    if (!g_changeTracking)
        return;
    const cdb* db = m_owner ? m_owner->syncDB() : nullptr;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected syncDB for set-modified ") + toDebugString());
        return;
    }
    m_mdc = db->mdc + 1;
    qCDebug(vlmLog).noquote() << "D<<" << "[set-mod-ext] " << toDebugString() << m_mdc;
}

// --- cdb ------------------------------------------------------------------

void cdb::init()
{
    if (isSet(db_id) && isSet(mdc)) {
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("ERROR - synDB already initialized."));
        return;
    }
    db_id = int(dbp::currentSecsSinceEpoch() - kIdEpoch);
    // A third database made in the same second must not meet the first one's
    // id again: move past the last id made, not only past an equal one.
    if (g_anyDbIdMade && db_id <= g_lastDbIdMade) {
        // If the last id was 500 and the clock gives 500 again, this makes 501; a third database
        // in that second gets 502, because 500 is still not above 501.
        db_id = g_lastDbIdMade + 1;
        std::fputs("adjusting db_id to avoid duplication\n", stdout);
    }
    g_lastDbIdMade = db_id;
    g_anyDbIdMade = true;
    std::fprintf(stdout, "initializing syncDB instance %d\n", db_id);
    std::fflush(stdout);
    // Set before the check below, which only raises the counter to what the stored items already
    // use.
    mdc = 1;
    checkOnLargestDBModCounter();
}

// Takes over id, counter and history as given, without the duplicate test of init() or a look at
// the stored counters.
void cdb::setup(int dbId, int counter, const std::map<int, int>& hist)
{
    db_id = dbId;
    mdc = counter;
    history = hist;
}

void cdb::incrementModCounter()
{
    ++mdc;
    checkOnLargestDBModCounter();
}

// Raises mdc to the largest stored counter and never lowers it: 1 with a stored 40 becomes 40.
// Otherwise new edits would get stamps below those already in the database and could pass for
// synced. Without a root, or when the stored value is unknown, mdc stays.
void cdb::checkOnLargestDBModCounter()
{
    const int x = topicRoot ? dbp::loadLargestCounters(topicRoot) : -1;
    if (x != -1 && quint32(x) > quint32(mdc)) {
        syncLog(QStringLiteral("checkOnLargestDBModCounter - changed DB-mod-counter from %1 to %2")
                    .arg(quint32(mdc))
                    .arg(quint32(x)));
        mdc = x;
    }
}

// Gives the other database's counter as of the last recorded sync, or -1 if there was none; read
// as unsigned, that is one of the values counterChangedSince treats as no sync point. Asking about
// the database itself throws.
int cdb::hist_mod_counter_of_db(const cdb* other) const
{
    if (other == this)
        throw cdb_error{QStringLiteral("cdb::hist_mod_counter_of_db - the other DB equal to our")};
    const auto it = history.find(other->db_id);
    return it == history.end() ? -1 : it->second;
}

void cdb::setHistory(const cdb* other)
{
    // Replaces any earlier entry. Later edits in the other database are stamped above this value
    // and so show up as changed.
    history[other->db_id] = other->mdc;
}

// An invalid SYID is reported but still looked up; the result is null when nothing is found.
cit* cdb::findBySyid(const QString& syid) const
{
    if (!cit_base::isValidSyid(syid))
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("expected valid SYID ") + syid);
    return itemIndex.value(syid, nullptr);
}

attachable* cdb::findAttachableBySyid(const QString& syid) const
{
    if (!cit_base::isValidSyid(syid))
        vlm::failedCheck("snc-tree", __LINE__, QStringLiteral("expected valid SYID ") + syid);
    return attachableIndex.value(syid, nullptr);
}

// Prefers the peer set by linkCounterparts and falls back to the index. The cast relies on items
// being linked only with items, and the peer must belong to this database, so call it on the side
// opposite to other.
cit* cdb::counterpartOf(const cit* other) const
{
    if (cit_base* p = other->peer()) {
        Q_ASSERT(p->syncDB() == this);
        return static_cast<cit*>(p);
    }
    return findBySyid(other->syid());
}

attachable* cdb::counterpartOf(const attachable* other) const
{
    if (cit_base* p = other->peer()) {
        Q_ASSERT(p->syncDB() == this);
        return static_cast<attachable*>(p);
    }
    return findAttachableBySyid(other->syid());
}

// Fill both databases' indexes first. An object with no match gets no peer here, and counterpartOf
// then looks it up by SYID.
void cdb::linkCounterparts(const cdb* other)
{
    // Every indexed object (the topics below the root, the word groups, and
    // their notes, images, links and words) meets its counterpart through
    // the other side's index, with the hash this index already holds.
    itemIndex.forEach([other](const QString& key, uint h, cit* n) {
        if (cit* m = other->itemIndex.valueHashed(key, h))
            cit_base::link(n, m);
    });
    attachableIndex.forEach([other](const QString& key, uint h, attachable* a) {
        if (attachable* b = other->attachableIndex.valueHashed(key, h))
            cit_base::link(a, b);
    });
}

void cdb::clearIndexes()
{
    itemIndex.clear();
    attachableIndex.clear();
}

// --- identity text ----------------------------------------------------------

QString identityDiffToString(quint32 mask)
{
    static const struct {
        quint32 bit;
        const char* name;
    } order[] = {
        {idf_SYID, "syid"},       {idf_OTYPE, "otype"},          {idf_PSYID, "psyid"},
        {idf_TITLE, "title"},     {idf_FONT, "font"},            {idf_COLOR, "color"},
        {idf_TODO, "todo"},       {idf_DONE, "done"},            {idf_HSPOT, "hspot"},
        {idf_RETIRED, "retired"}, {idf_SOURCE_REF, "source-ref"}, {idf_FILE_NAME, "file-name"},
        {idf_CONTENT, "content"}, {idf_PPOS, "ppos"},
    };
    QString s = QString::number(mask);
    for (const auto& e : order)
        if (mask & e.bit)
            s += QLatin1Char('|') + QLatin1String(e.name);
    return s;
}

} // namespace snc
