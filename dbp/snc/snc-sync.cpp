// The merge processor: the driver over two databases, the recorded results
// and the sync report written from them.
#include "snc/snc-sync.h"

#include "frame/diag.h"
#include "snc/synclog.h"

#include <QDebug>

// Merges two databases in memory and keeps a reference-counted record of what it did to which
// object on which side. syncDatabases checks the pair, opens a MergeScope and runs syn_db, which
// indexes both trees, runs the passes, deletes, clones and repairs, then raises the counters and
// writes the histories. The passes are written once, for "this" side against "other"; swapRoles
// turns them round, while localDb and remoteDb stay fixed, and so does the side an object is
// recorded under. Image changes also append file transfer requests to a list that can outlive the
// processor.
#define VLM_UNIT "snc"

namespace snc {

namespace {
// Set only by MergeScope and read through isMergeRunning.
bool g_mergeRunning = false;

// Marks the span of a merge; counters are stamped by the merge itself then.
struct MergeScope {
    // Scopes must not nest: the end of an inner one would clear the flag and turn change tracking
    // back on while the outer merge is still running.
    MergeScope()
    {
        g_mergeRunning = true;
        setChangeTracking(false);
    }
    // Runs on an exception too, so tracking is restored whichever way the merge ends.
    ~MergeScope()
    {
        setChangeTracking(true);
        g_mergeRunning = false;
    }
};

// Both 0 and 0xFFFFFFFF stand for "no counter"; any other value counts as one, so 1 and 0xFFFFFFFE
// are valid.
bool counterValid(quint32 c)
{
    return c != 0 && c != 0xFFFFFFFFu;
}
} // namespace

bool isMergeRunning()
{
    return g_mergeRunning;
}

// Without a caller's list the requests go to the processor's own one and end with it. The size at
// the start is kept because a caller's list may already hold requests from earlier merges, which
// the report and the undo of a failed merge must leave alone.
SyncProcessor::SyncProcessor(ResolutionRequestList* req)
    : requests(req ? req : &m_ownRequests)
{
    m_requestsAtStart = requests->size();
}

// Only the processor's own requests are released here. Those in a caller's list keep their image
// references, which completeResolutionRequests or releaseResolutionRequests drops later.
SyncProcessor::~SyncProcessor()
{
    clear();
    releaseResolutionRequests(m_ownRequests);
}

// Calls come in pairs: code that swaps must swap back before it returns, or the next pass works on
// the wrong side. All three pairs move together, since a database used with the other side's
// synced counter would give wrong comparisons.
void SyncProcessor::swapRoles()
{
    std::swap(thisDb, otherDb);
    std::swap(thisPersistantDB, otherPersistantDB);
    std::swap(thisSyncedCounter, otherSyncedCounter);
}

// --- sides and recording ----------------------------------------------------

int SyncProcessor::sideOf(const cit_primitive* obj) const
{
    // Returns 0 for local, 1 for remote and -1 after a failed check. It compares with localDb and
    // remoteDb, not thisDb, so the answer is the same whichever way the roles are turned.
    const cdb* d = nullptr;
    // Attachables are tested before cit_base because an image is both: its side is that of its
    // owner, and one without an owner is an error rather than a case for the cit_base branch.
    if (auto* a = dynamic_cast<const attachable*>(obj)) {
        if (!a->owner()) {
            VLM_FAIL(QStringLiteral("expected owner ") + a->toDebugString());
            return -1;
        }
        d = a->owner()->syncDB();
    } else if (auto* e = dynamic_cast<const extension*>(obj)) {
        if (!e->owner()) {
            VLM_FAIL(QStringLiteral("expected owner ") + e->toDebugString());
            return -1;
        }
        d = e->owner()->syncDB();
    } else if (auto* b = dynamic_cast<const cit_base*>(obj)) {
        d = b->syncDB();
    }
    if (d && d == localDb)
        return 0;
    if (d && d == remoteDb)
        return 1;
    VLM_FAIL(QStringLiteral("ERROR - inconsistend SyncDB attachement %1 %2")
                 .arg(QString::number(quintptr(d)), obj->toDebugString()));
    return -1;
}

void SyncProcessor::record(ResultCategory c, cit_primitive* obj, bool countsAsChange)
{
    // An object whose side cannot be told is left out altogether: no reference is taken and
    // changesFound stays as it was.
    const int side = sideOf(obj);
    if (side < 0)
        return;
    // The list owns this reference, so an object the merge deletes can still be printed by the
    // report. clear or rollbackTo gives it back.
    obj->addRef();
    m_lists[c][side].push_back(obj);
    if (countsAsChange)
        changesFound = true;
}

void SyncProcessor::recordAssigned(cit_base* target, cit_base* source)
{
    // Only the image branch passes the source on, because changed image content also needs its
    // file transferred from that source.
    if (auto* i = dynamic_cast<cit*>(target))
        recordAssignedItem(i);
    else if (auto* img = dynamic_cast<image*>(target))
        recordAssignedImage(img, dynamic_cast<image*>(source));
    else if (auto* n = dynamic_cast<comment*>(target))
        recordAssignedComment(n);
    else if (auto* w = dynamic_cast<word*>(target))
        recordAssignedWord(w);
    else
        VLM_FAIL(QStringLiteral("provided invalid object type ") + target->toDebugString());
}

void SyncProcessor::recordAmbiguous(cit_base* target, cit_base*)
{
    if (auto* i = dynamic_cast<cit*>(target))
        recordAmbiguousItem(i);
    else if (auto* img = dynamic_cast<image*>(target))
        recordAmbiguousImage(img);
    else if (auto* n = dynamic_cast<comment*>(target))
        recordAmbiguousComment(n);
    else if (auto* w = dynamic_cast<word*>(target))
        recordAmbiguousWord(w);
    else
        VLM_FAIL(QStringLiteral("provided invalid object type ") + target->toDebugString());
}

void SyncProcessor::recordAssignedImage(image* target, image* source)
{
    // With no source image the change is still listed, but no file transfer is requested.
    if (source)
        resolveOnAssign(target, source);
    record(rc_ASSIGNED_IMAGES, target);
}

void SyncProcessor::recordClonedImage(image* clone, image* source)
{
    // A clone needs its file just as an assigned image does, so it goes through the same request:
    // clone on the local side gives rk_DOWN, on the remote side rk_UP.
    if (source)
        resolveOnAssign(clone, source);
    record(rc_CLONED_IMAGES, clone);
}

void SyncProcessor::recordMovedImage(image* moved, cit* formerOwner)
{
    // Call this after the image has its new owner: resolveOnMoved compares formerOwner with the
    // current one and makes no request when they are equal.
    resolveOnMoved(moved, formerOwner);
    record(rc_MOVED_IMAGES, moved);
}

void SyncProcessor::recordDeletedImage(image* img)
{
    // Call this while the image still has its owner. The request takes the owner's id from it, and
    // record finds the side through it.
    resolveOnDelete(img);
    record(rc_DELETED_IMAGES, img);
}

// Does what record does and also keeps the mask of differences for the report. It leaves
// changesFound alone; the callers decide that.
void SyncProcessor::recordIdentityMask(ResultCategory c, cit_base* obj, quint32 mask)
{
    const int side = sideOf(obj);
    if (side < 0)
        return;
    obj->addRef();
    m_lists[c][side].push_back(obj);
    // A zero mask is a failed check but is stored all the same, so the report finds an entry for
    // the object.
    if (mask == 0)
        VLM_FAIL(QStringLiteral("flags not defined ") + obj->toDebugString());
    // Keyed by object address. That stays unique while the list above holds its reference, and a
    // second record of the same object replaces the mask.
    m_masks[c][side][obj] = mask;
}

void SyncProcessor::recordIdentityError(cit* item, quint32 mask)
{
    qCDebug(vlmLog).noquote() << "identity-err" << item->toDebugString() << mask;
    // Only local errors are queued for resolveIdentityErrors and count as a change; a remote one
    // is just reported. So a local item ends up with two references, one for the queue and one for
    // the result list.
    if (sideOf(item) == 0) {
        qCDebug(vlmLog).noquote() << "identity-err-as-local" << item->toDebugString() << mask << identityDiffToString(mask);
        item->addRef();
        m_localItemErrors.emplace_back(item, mask);
        changesFound = true;
    }
    recordIdentityMask(rc_IDENTITY_ERR, item, mask);
}

void SyncProcessor::recordImageIdentityError(image* img, quint32 mask)
{
    qCDebug(vlmLog).noquote() << "image-identity-err" << img->toDebugString() << mask;
    // Same split as for items: a local image is queued with its own reference, and both sides are
    // listed with their mask.
    if (sideOf(img) == 0) {
        qCDebug(vlmLog).noquote() << "image-identity-err-as-local" << img->toDebugString() << mask
                           << identityDiffToString(mask);
        img->addRef();
        m_localImageErrors.emplace_back(img, mask);
        changesFound = true;
    }
    recordIdentityMask(rc_IDENTITY_ERR_IMAGES, img, mask);
}

// Returns 0 for an object that was not recorded under this category and side.
quint32 SyncProcessor::identityMask(ResultCategory c, const cit_primitive* obj, bool local) const
{
    const auto& m = m_masks[c][local ? 0 : 1];
    const auto it = m.find(obj);
    return it == m.end() ? 0 : it->second;
}

void SyncProcessor::noteFreshClone(cit* clone, cit*)
{
    // The set answers isFreshClone quickly, the vector owns the references. Inserting into the set
    // first makes a repeated call harmless: one reference per clone, and so one release.
    if (m_freshSet.insert(clone).second) {
        clone->addRef();
        m_freshClones.push_back(clone);
    }
}

bool SyncProcessor::isFreshClone(const cit* node) const
{
    return node && m_freshSet.count(node) != 0;
}

void SyncProcessor::clear()
{
    // The counter mutex is held over all the releases below.
    QMutexLocker lock(&counterMutex());
    for (auto& pair : m_lists)
        for (auto& l : pair)
            releaseObjectList(l);
    // These references are separate from the ones in m_lists, which the same objects may also
    // have, so both must be given back.
    for (auto& e : m_localItemErrors)
        e.first->release();
    m_localItemErrors.clear();
    for (auto& e : m_localImageErrors)
        e.first->release();
    m_localImageErrors.clear();
    // The set holds bare pointers, so it is emptied before the references behind them go.
    m_freshSet.clear();
    releaseObjectList(m_freshClones);
    releaseObjectList(m_keptAlive);
}

void SyncProcessor::keepAlive(cit_primitive* obj)
{
    // For an object taken out of the tree that something may still point to; the reference lasts
    // until clear.
    obj->addRef();
    m_keptAlive.push_back(obj);
}

// Takes the object out of its tree and out of the index. Without a database or a valid syid there
// can be no entry to remove, and unlinking is all that happens.
void SyncProcessor::forgetIndexed(cdb* d, cit_base* obj)
{
    obj->unlink();
    if (!d || !obj->hasValidSyid())
        return;
    if (auto* a = dynamic_cast<attachable*>(obj)) {
        // The entry goes only if it is this very object. Another object with the same syid may
        // hold the slot by now, and removing by syid alone would lose that one.
        if (d->attachableIndex.value(a->syid()) == a)
            d->attachableIndex.remove(a->syid());
    } else if (auto* n = dynamic_cast<cit*>(obj)) {
        if (d->itemIndex.value(n->syid()) == n)
            d->itemIndex.remove(n->syid());
    }
}

// Remembers how far the result lists and requests have grown, so that a step which fails halfway
// can be taken back with rollbackTo.
SyncProcessor::Mark SyncProcessor::mark() const
{
    Mark m;
    m.sizes.reserve(rc_COUNT * 2);
    // The sizes are stored flat, category by category and local before remote. rollbackTo reads
    // them back in exactly this order.
    for (const auto& pair : m_lists)
        for (const auto& l : pair)
            m.sizes.push_back(l.size());
    m.requests = requests->size();
    return m;
}

// Works because results and requests are only appended: cutting from the back restores the marked
// state. A list marked at 2 entries and now at 5 has 3 released and popped. Marks must be undone
// latest first, as an older mark makes a newer one meaningless.
void SyncProcessor::rollbackTo(const Mark& m)
{
    QMutexLocker lock(&counterMutex());
    size_t k = 0;
    for (auto& pair : m_lists) {
        for (auto& l : pair) {
            const size_t keep = m.sizes[k++];
            while (l.size() > keep) {
                l.back()->release();
                l.pop_back();
            }
        }
    }
    // takeLast returns a copy that shares the held images, and the list's own copy is gone, so
    // releasing through r drops each reference once.
    while (requests->size() > m.requests) {
        ResolutionRequest r = requests->takeLast();
        // The syid is forgotten too. Otherwise a new request for the same image would be refused
        // as a duplicate.
        m_resolveOnDelete.erase(r.syid);
        m_resolveOnAssign.erase(r.syid);
        m_resolveOnMoved.erase(r.syid);
        r.releaseOwner();
        r.releaseImage();
    }
}

// --- the driver ---------------------------------------------------------------

bool SyncProcessor::checkHistoryCounters(quint32 a, quint32 b)
{
    // The two histories must agree on whether the databases have met. Counters 12 and 9 continue
    // an earlier sync, 0 and 0xFFFFFFFF count as a first one, and 12 with 0 fails, because one
    // side remembers a sync the other does not.
    const bool va = counterValid(a);
    const bool vb = counterValid(b);
    if (va && vb) {
        qCDebug(vlmLog) << "snc" << "hist sdb counters:" << a << b;
        return true;
    }
    if (!va && !vb) {
        qCDebug(vlmLog) << "snc" << "first time syncing";
        return true;
    }
    VLM_FAIL(QStringLiteral("sync information is not complete or corrupted, sync history is invalid %1 %2")
                 .arg(a)
                 .arg(b));
    return false;
}

bool cdb::checkAndIndex(SyncProcessor* ctx, bool afterSync)
{
    if (!topicRoot)
        return false;
    // After the merge the counters are brought within the database's own
    // and the tree's shape is checked, in one walk: the indexes are dropped
    // right after, and the merge kept them up to date (a second build of
    // them costs as much as the passes).
    if (afterSync) {
        // Each node's children are checked before any of them is walked
        // into, so that a broken tree ends the walk instead of looping it.
        std::vector<cit*> todo{topicRoot};
        // The list is a stack, and children are pushed in reverse so that the first is popped
        // first. With children A, B, C the push order is C, B, A, and A's subtree is finished
        // before B is reached.
        while (!todo.empty()) {
            cit* n = todo.back();
            todo.pop_back();
            n->normalizeOwnCounters();
            for (cit* c : n->children())
                if (!c->checkSanity())
                    return false;
            todo.insert(todo.end(), n->children().rbegin(), n->children().rend());
        }
        return true;
    }
    // The nodes once, parents before children and children in order,
    // checked and counted in the same walk; then each bound (which loads
    // images a merge has not preloaded) and indexed. The indexes are sized
    // once for what they will hold: a large tree would otherwise rehash them
    // many times, and an index much larger than its entries costs its own
    // clearing and freeing.
    std::vector<cit*> nodes;
    // The shape is checked before the old indexes are dropped, and nothing is bound or indexed
    // from a tree that fails.
    if (!topicRoot->saneSubtreeNodes(nodes))
        return false;
    clearIndexes();
    int items = int(nodes.size());
    int attachables = 0;
    for (cit* n : nodes)
        attachables += int(n->images().size() + n->comments().size() + n->links().size());
    if (wordGroupRoot) {
        items += wordGroupRoot->childCount();
        for (cit* g : wordGroupRoot->children())
            if (auto* wg = dynamic_cast<word_group*>(g))
                attachables += int(wg->words().size());
    }
    itemIndex.reserve(items);
    attachableIndex.reserve(attachables);
    // The root is nodes[0]. It is bound to the database here, but the loop below starts at 1 and
    // so makes no index entry for it.
    topicRoot->attachOwnSyncDB(this);
    for (size_t i = 1; i < nodes.size(); ++i) {
        nodes[i]->attachOwnSyncDB(this);
        nodes[i]->indexOwnSyid(ctx, itemIndex, attachableIndex);
    }
    if (wordGroupRoot) {
        // Goes over a copy of the children, so a change to the list during indexing cannot
        // invalidate the loop.
        for (cit* g : std::vector<cit*>(wordGroupRoot->children())) {
            // Word groups are loaded fresh for a merge; flags left by an
            // earlier merge in the same session must not steer this one.
            if (!afterSync) {
                // Keeps bits 4 to 7 and clears the rest: 0x35 becomes 0x30.
                g->setFlags(g->flags() & 0xf0);
                g->setPeer(nullptr);
                if (auto* wg = dynamic_cast<word_group*>(g))
                    for (word* w : wg->words()) {
                        // Words are reset as well as their group; a peer left from the earlier
                        // merge could point into a tree that no longer takes part.
                        w->setFlags(w->flags() & 0xf0);
                        w->setPeer(nullptr);
                    }
            }
            g->indexSyid(ctx, itemIndex, attachableIndex);
        }
    }
    return true;
}

bool SyncProcessor::sanityTest(bool afterSync)
{
    syncLog(QStringLiteral("running sanity test.."));
    // Both databases must be checked and indexed before anything is linked, since linking needs
    // the entries of both.
    if (!localDb->checkAndIndex(this, afterSync)) {
        syncLog(QStringLiteral("local db failed sanity test"));
        return false;
    }
    if (!remoteDb->checkAndIndex(this, afterSync)) {
        syncLog(QStringLiteral("remote db failed sanity test"));
        return false;
    }
    if (!afterSync) {
        // A side that will receive the other's objects (a first sync) gets
        // room for them at once.
        localDb->itemIndex.reserve(remoteDb->itemIndex.size());
        remoteDb->itemIndex.reserve(localDb->itemIndex.size());
        localDb->attachableIndex.reserve(remoteDb->attachableIndex.size());
        remoteDb->attachableIndex.reserve(localDb->attachableIndex.size());
        // From here on each object reaches its counterpart without a lookup.
        remoteDb->linkCounterparts(localDb);
        if (!localDb->prepareSyncStep2(this)) {
            syncLog(QStringLiteral("local db failed prepareSyncStep2"));
            return false;
        }
        // prepareSyncStep2 works from the processor's roles, so the remote database is made "this"
        // side for its turn. The result is kept aside so that the roles are turned back on failure
        // as well.
        swapRoles();
        const bool ok = remoteDb->prepareSyncStep2(this);
        swapRoles();
        if (!ok) {
            syncLog(QStringLiteral("remote db failed prepareSyncStep2"));
            return false;
        }
    }
    syncLog(QStringLiteral("sanity test passed"));
    return true;
}

namespace {
// Runs a two-sided pass: this side local, then remote. Leaves the roles as
// they were.
template <class Pass>
bool bothSides(SyncProcessor* p, Pass pass, const char* name)
{
    // Must be called with the roles in their normal position: "- 1" in the message then means the
    // local side and "- 2" the remote one. If the local turn fails, the remote one is not run and
    // the roles have not been touched.
    if (!pass(p->thisDb)) {
        vlm::failedCheck(VLM_UNIT, __LINE__, QStringLiteral("%1 failed - 1").arg(QLatin1String(name)));
        return false;
    }
    p->swapRoles();
    // thisDb is read after the swap, so the pass gets the other database.
    const bool ok = pass(p->thisDb);
    p->swapRoles();
    if (!ok)
        vlm::failedCheck(VLM_UNIT, __LINE__, QStringLiteral("%1 failed - 2").arg(QLatin1String(name)));
    return ok;
}
} // namespace

bool SyncProcessor::syn_db(persistantDB* local, persistantDB* remote)
{
    cdb* L = local->syncDB();
    cdb* R = remote->syncDB();
    // localDb and remoteDb keep these values for the whole merge; thisDb and otherDb start out
    // equal to them and change places with swapRoles.
    thisDb = localDb = L;
    otherDb = remoteDb = R;
    thisPersistantDB = local;
    otherPersistantDB = remote;
    // Each side's synced counter is asked of the other side's history: R is asked about L here, L
    // about R below.
    thisSyncedCounter = quint32(R->hist_mod_counter_of_db(L));
    otherSyncedCounter = quint32(L->hist_mod_counter_of_db(R));

    if (!checkHistoryCounters(thisSyncedCounter, otherSyncedCounter)) {
        VLM_FAIL(QStringLiteral("history information inconsistant %1 %2 %3 %4")
                     .arg(thisSyncedCounter)
                     .arg(otherSyncedCounter)
                     .arg(quint32(L->history.size()))
                     .arg(quint32(R->history.size())));
        return false;
    }
    local->preloadForMerge();
    remote->preloadForMerge();
    // The check above let through only two valid counters or two invalid ones, so this is the
    // first sync of the pair. Note texts are loaded up front for it, since nearly any object may
    // have to be copied.
    if (!counterValid(thisSyncedCounter) && !counterValid(otherSyncedCounter)) {
        local->preloadNoteTexts();
        remote->preloadNoteTexts();
    }
    if (!sanityTest(false)) {
        syncLog(QStringLiteral("sanity test failed before sync. aborted."));
        // The side that passed keeps no index of pointers into its tree.
        L->clearIndexes();
        R->clearIndexes();
        return false;
    }
    // Needs the indexes, as it looks for the counterpart of an image with a refused name. It comes
    // before the passes so that they do not copy such a name to the other side.
    if (!refuseUnsafeMediaNames()) {
        L->clearIndexes();
        R->clearIndexes();
        return false;
    }
    // Done while both trees still have their order from before the merge; the passes below move
    // and insert nodes.
    noteOrderChanges(L);
    swapRoles();
    noteOrderChanges(R);
    swapRoles();

    // Each pass finishes on both sides before the next begins, and the first failure skips the
    // rest.
    bool ok = bothSides(this, [this](cdb* d) { return d->processSyncModified(this); }, "processSyncModified")
        && bothSides(this, [this](cdb* d) { return d->processSyncMoved(this); }, "processSyncMoved")
        && bothSides(this, [this](cdb* d) { return d->processSyncCompound(this); }, "processSyncCompound");

    if (ok) {
        // Deletions: remote first, then local.
        swapRoles();
        // Lost attachables go on both sides before lost nodes go on either. The word groups hang
        // from a root of their own, which a database may lack, so they are handled separately.
        const bool delRemote = R->topicRoot->deleteLostAttachables(this)
            && (!R->wordGroupRoot || R->wordGroupRoot->deleteLostAttachables(this));
        swapRoles();
        if (!delRemote)
            return false;
        if (!L->topicRoot->deleteLostAttachables(this)
            || (L->wordGroupRoot && !L->wordGroupRoot->deleteLostAttachables(this)))
            return false;
        swapRoles();
        const bool lostRemote = R->deleteLostChildren(this);
        swapRoles();
        if (!lostRemote || !L->deleteLostChildren(this))
            return false;

        // Whatever still has no counterpart is cloned. A clone that fails
        // fails the merge: stored so, the two files would differ, and the
        // next merge would take the object for deleted on both sides.
        ok = L->processCloneLostIdentity(this);
        swapRoles();
        // After a local failure the remote step is skipped, but both swaps still run and the roles
        // end up as they were.
        ok = ok && R->processCloneLostIdentity(this);
        swapRoles();
        if (!ok)
            syncLogError(QStringLiteral("lost identity step failed"), VLM_UNIT, __LINE__);
    }
    if (ok) {
        syncLog(QStringLiteral("local-identity-diff: %1/%2")
                    .arg(quint32(m_localItemErrors.size()))
                    .arg(quint32(m_localImageErrors.size())));
        // Only local errors are queued, so a merge with remote ones alone goes straight on to
        // repairOrders, which runs in either case.
        if (!m_localItemErrors.empty() || !m_localImageErrors.empty())
            ok = resolveIdentityErrors();
        ok = ok && repairOrders();
        if (!ok)
            syncLogError(QStringLiteral("identity resolution failed"), VLM_UNIT, __LINE__);
    }
    if (ok) {
        // Both counters are raised before either history is written, so each setHistory call sees
        // the other side's new counter. A failed merge gets neither.
        L->incrementModCounter();
        R->incrementModCounter();
        L->setHistory(R);
        R->setHistory(L);
        // The counters are normalised by the closing sanity test.
    }
    if (!ok) {
        L->clearIndexes();
        R->clearIndexes();
        return false;
    }
    // The closing test builds no indexes; it normalises counters and checks the shape. The indexes
    // from the merge are dropped whatever it finds.
    const bool sane = sanityTest(true);
    L->clearIndexes();
    R->clearIndexes();
    if (!sane) {
        VLM_FAIL(QStringLiteral("sync - failed sanity test"));
        return false;
    }
    return true;
}

bool syncDatabases(persistantDB* local, persistantDB* remote, ResolutionRequestList* requests, bool* changesFound)
{
    cdb* L = local ? local->syncDB() : nullptr;
    cdb* R = remote ? remote->syncDB() : nullptr;
    // Histories and roles tell the two sides apart by database, so equal ids or the same object
    // twice cannot be merged. Checked first, but only when both exist; the null cases get their
    // own messages below.
    if (L && R && (L->db_id == R->db_id || L == R)) {
        syncLogError(QStringLiteral("can not sync DB with duplicate ids. One DB has to be recreated. [%1] [%2]")
                         .arg(u32Text(L->db_id), u32Text(R->db_id)),
                     VLM_UNIT, __LINE__);
        return false;
    }
    if (!L || !L->topicRoot) {
        syncLogError(QStringLiteral("SYNCDB(1) owner not found"), VLM_UNIT, __LINE__);
        return false;
    }
    if (!R || !R->topicRoot) {
        syncLogError(QStringLiteral("SYNCDB(2) owner not found"), VLM_UNIT, __LINE__);
        return false;
    }
    // Root titles must match apart from case: "Notes" pairs with "notes" but not with "Notes 2".
    // This keeps unrelated databases from being merged.
    const QString lt = L->topicRoot->title();
    const QString rt = R->topicRoot->title();
    if (lt.compare(rt, Qt::CaseInsensitive) != 0) {
        syncLogError(QStringLiteral("pairing SYNCDB have different titles '%1' vs '%2'").arg(lt, rt), VLM_UNIT,
                     __LINE__);
        return false;
    }
    syncLog(QStringLiteral("begin sync on local %1[%2 %3] remote %4[%5 %6]")
                .arg(lt, u32Text(L->db_id), u32Text(L->mdc), rt, u32Text(R->db_id), u32Text(R->mdc)));

    // Declared before the processor and so destroyed after it: the processor gives back its object
    // references while change tracking is still off.
    MergeScope scope;
    SyncProcessor proc(requests);
    bool ok = false;
    try {
        ok = proc.syn_db(local, remote);
    } catch (const cdb_error& e) {
        VLM_FAIL(e.text);
        ok = false;
    }
    // Set for a failed merge too, but not when one of the checks above returned early.
    if (changesFound)
        *changesFound = proc.changesFound;
    // Comes before the requests are cut back, so the log of a failed merge still shows what it had
    // asked for.
    proc.report();
    if (!ok && requests) {
        // Nothing of a failed merge is carried out.
        ResolutionRequestList made = requests->mid(proc.requestsAtStart());
        releaseResolutionRequests(made);
        requests->erase(requests->begin() + proc.requestsAtStart(), requests->end());
    }
    return ok;
}

// --- the report -----------------------------------------------------------------

void SyncProcessor::printResultHeader(const QString& caption) const
{
    // Shorter captions are filled up to a line of 32 characters: "local-moved [2]" has 15, so it
    // gets 16 equals signs and a space. An empty caption gives a plain rule of 31 signs.
    if (caption.size() >= 30)
        syncLog(caption);
    else
        syncLog(QString(31 - caption.size(), QLatin1Char('=')) + QLatin1Char(' ') + caption);
}

void SyncProcessor::printResultList(const QString& caption, const std::vector<cit_primitive*>& list,
                                    const QString& description) const
{
    // Empty categories leave no trace in the log, not even a header.
    if (list.empty())
        return;
    printResultHeader(QStringLiteral("%1 [%2]").arg(caption).arg(quint32(list.size())));
    if (!description.isEmpty())
        syncLog(description);
    for (const cit_primitive* o : list)
        syncLog(o->toDebugString());
}

void SyncProcessor::printMovedList(const QString& caption, const std::vector<cit_primitive*>& list) const
{
    if (list.empty())
        return;
    printResultHeader(QStringLiteral("%1 [%2]").arg(caption).arg(quint32(list.size())));
    for (const cit_primitive* o : list) {
        const auto* n = dynamic_cast<const cit*>(o);
        // Adds where the node is now, as parent syid and index among its siblings. A node without
        // a parent, or an object that is not a cit, gets the fixed text instead.
        const cit* p = n ? n->parent() : nullptr;
        const QString where = p ? QStringLiteral("[%1/%2]").arg(p->syid()).arg(p->indexOfChild(n))
                                : QStringLiteral("[NO-PARENT]");
        syncLog(o->toDebugString() + where);
    }
}

void SyncProcessor::printIdentityErrorList(const QString& caption, const std::vector<cit_primitive*>& list,
                                           const std::map<const cit_primitive*, quint32>& masks) const
{
    if (list.empty())
        return;
    printResultHeader(QStringLiteral("%1 [%2]").arg(caption).arg(quint32(list.size())));
    for (const cit_primitive* o : list) {
        const auto it = masks.find(o);
        // recordIdentityMask stores a mask with every entry, so a gap means the object came into
        // the list some other way. It is still printed, only without flags.
        if (it == masks.end()) {
            VLM_FAIL(QStringLiteral("identity flags not defined %1 %2").arg(masks.size()).arg(o->toDebugString()));
            syncLog(o->toDebugString());
        } else {
            syncLog(o->toDebugString() + QStringLiteral(" flags:") + identityDiffToString(it->second));
        }
    }
}

namespace {
enum Writer { w_LIST, w_MOVED, w_IDENTITY };

struct CategoryText {
    // A row has either a name or both captions; when name is null the two captions are read
    // without a check.
    const char* name;        // "local-"/"remote-" + name, when set
    const char* localCap;    // else the two captions
    const char* remoteCap;
    const char* localDesc;
    const char* remoteDesc;
    Writer writer;
};

// Report order; index = ResultCategory.
const CategoryText kCategories[rc_COUNT] = {
    {"assigned", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {nullptr, "cloud->local cloned", "local->cloud cloned", "Topics were copied from cloud to local database",
     "Topics were copied from local database to cloud", w_LIST},
    {"moved", nullptr, nullptr, nullptr, nullptr, w_MOVED},
    {"deleted", nullptr, nullptr, "Topics deleted localy", "Topics deleted on the cloud", w_LIST},
    {"ambiguous", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"clone-failed", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {nullptr, "cloud->local cloned-comments", "local->cloud cloned-comments",
     "Comments were copied from cloud to local database", "Comments were copied from local database to cloud",
     w_LIST},
    {"assigned-comments", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"moved-comments", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"ambiguous-comments", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"deleted-comments", nullptr, nullptr, "Comments deleted localy", "Comments deleted on the cloud", w_LIST},
    {nullptr, "cloud->local cloned-images", "local->cloud cloned-images",
     "Images were copied from cloud to local database", "Images were copied from local database to cloud", w_LIST},
    {"assigned-images", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"moved-images", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"ambiguous-images", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"deleted-images", nullptr, nullptr, "Images deleted localy", "Images deleted on the cloud", w_LIST},
    {nullptr, "cloud->local cloned-dlinks", "local->cloud cloned-dlinks",
     "Links(to predecessors) were copied from cloud to local database",
     "Links(to predecessors) were copied from local database to cloud", w_LIST},
    {"moved-dlinks", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"deleted-dlinks", nullptr, nullptr, "Links deleted localy", "Links deleted on the cloud", w_LIST},
    {"identity-err-dlink", nullptr, nullptr, nullptr, nullptr, w_IDENTITY},
    {nullptr, "cloud->local cloned-words", "local->cloud cloned-words", "Tags were copied from cloud to local database",
     "Tags were copied from local database to cloud", w_LIST},
    {"deleted-tags", nullptr, nullptr, "Tags deleted localy", "Tags deleted on the cloud", w_LIST},
    {"moved-words", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"assigned-words", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"ambiguous-words", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {nullptr, "cloud->local cloned-ext", "local->cloud cloned-ext",
     "Topic extentions were copied from cloud to local database",
     "Topic extentions were copied from local database to cloud", w_LIST},
    {"assigned-ext", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"ambiguous-ext", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"identity-lost", nullptr, nullptr,
     "The listed items are missing from the opposite SYNCDB. So local-identity-lost means the items are in local "
     "DB but not in remote.",
     nullptr, w_LIST},
    {"identity-err", nullptr, nullptr, nullptr, nullptr, w_IDENTITY},
    {"identity-lost-comments", nullptr, nullptr,
     "The listed comments are missing from the opposite SYNCDB. So local-identity-lost-comments means the "
     "comments are in local DB but not in remote.",
     nullptr, w_LIST},
    {"identity-err-comments", nullptr, nullptr, nullptr, nullptr, w_IDENTITY},
    {"identity-lost-images", nullptr, nullptr,
     "The listed images are missing from the opposite SYNCDB. So local-identity-lost-images means the images are "
     "in local DB but not in remote.",
     nullptr, w_LIST},
    {"identity-err-images", nullptr, nullptr, nullptr, nullptr, w_IDENTITY},
    {"identity-err-pos-resolved", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"img-identity-err-pos-resolved", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"identity-lost-dlinks", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"err-duplicate-syid", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"err-duplicate-comment-syid", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"err-duplicate-img-syid", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"err-duplicate-dlink-syid", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"err-duplicate-word-syid", nullptr, nullptr, nullptr, nullptr, w_LIST},
    {"err-sync-orphant", nullptr, nullptr, nullptr, nullptr, w_LIST},
};
} // namespace

void SyncProcessor::report()
{
    // Requests come from changes to images, so having some while no change was noted is a
    // contradiction. Checked before the log test, so it is also found when no log is kept.
    if (!changesFound && requests->size() > m_requestsAtStart)
        VLM_FAIL(QStringLiteral("expected empty resolution list"));
    // Nobody reads it: the lines are not even made (a first sync lists
    // every object).
    if (!isSyncLogActive())
        return;
    printResultHeader(QString());
    if (!changesFound)
        syncLog(QStringLiteral("    NO CHANGES DETECTED - DB IN SYNC      "));
    for (int c = 0; c < rc_COUNT; ++c) {
        // Rows are matched to categories by position alone. A new ResultCategory without a row at
        // the same place still compiles, but shifts the captions after it and leaves the last row
        // empty.
        const CategoryText& t = kCategories[c];
        for (int side = 0; side < 2; ++side) {
            const QString caption = t.name
                ? (side == 0 ? QStringLiteral("local-") : QStringLiteral("remote-")) + QLatin1String(t.name)
                : QString::fromLatin1(side == 0 ? t.localCap : t.remoteCap);
            // A lost-identity description names both sides at once; it goes
            // with either list.
            const char* d = side == 0 ? t.localDesc : (t.remoteDesc ? t.remoteDesc : t.localDesc);
            const auto& list = m_lists[c][side];
            switch (t.writer) {
            case w_LIST:
                printResultList(caption, list, d ? QString::fromLatin1(d) : QString());
                break;
            case w_MOVED:
                printMovedList(caption, list);
                break;
            case w_IDENTITY:
                printIdentityErrorList(caption, list, m_masks[c][side]);
                break;
            }
        }
    }
    printResultHeader(QString());
    // Counts only this merge's requests; those already in the caller's list are not printed.
    const int made = requests->size() - m_requestsAtStart;
    if (made > 0) {
        printResultHeader(QStringLiteral("resolution map [%1] ===========").arg(quint32(made)));
        for (int i = m_requestsAtStart; i < requests->size(); ++i) {
            // Ids can still be open here, as completeResolutionRequests fills them in after
            // storing. A download for an unstored image with owner 12 starts "[type:down
            // #(#/12/#)".
            const ResolutionRequest& r = requests->at(i);
            syncLog(QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(r.toString(), r.syid, u32Text(r.local_img_id), u32Text(r.remote_owner_id),
                             u32Text(r.remote_owner2_id)));
        }
        printResultHeader(QString());
    }
}

} // namespace snc
