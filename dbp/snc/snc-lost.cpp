// After the passes: deletion of what the other side deleted, cloning of what
// still has no counterpart, duplicate default word groups, and repair of
// position differences towards the local order.
#include "frame/diag.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include <QDebug>
#include <algorithm>
#include <unordered_set>

#define VLM_UNIT "snc"

namespace snc {

namespace {

// The captions of an image go with it: they are listed as deleted notes
// (which keeps them alive for the report) and leave the index, so nothing
// of the merge reaches them through a SYID once they are freed.
void recordCaptionsDeleted(image* img, SyncProcessor* ctx)
{
    cdb* d = img->syncDB();
    for (comment* c : std::vector<comment*>(img->imageComments())) {
        ctx->recordDeletedComment(c);
        ctx->forgetIndexed(d, c);
    }
}

// Kills the identity-lost elements of one list; stops at an element whose
// kill failed, with its records taken back.
template <class T, class Record>
bool deleteLostAttachablesOfList(const std::vector<T*>& list, SyncProcessor* ctx, Record record)
{
    size_t i = 0;
    while (i < list.size()) {
        T* a = list[i];
        if (!a->isIdentityLost(ctx)) {
            ++i;
            continue;
        }
        const QString dbg = a->toDebugString();
        const size_t before = list.size();
        const SyncProcessor::Mark m = ctx->mark();
        cdb* d = a->syncDB();
        record(a); // holds a reference: the object outlives its kill
        if (auto* img = dynamic_cast<image*>(a))
            recordCaptionsDeleted(img, ctx);
        if (!a->kill() || list.size() >= before) {
            ctx->rollbackTo(m);
            syncLogError(QStringLiteral("delete-failed-on-attahable %1").arg(dbg), VLM_UNIT, __LINE__);
            return false;
        }
        ctx->forgetIndexed(d, a);
    }
    return true;
}

const char* sideLabel(SyncProcessor* ctx, const cit_base* o)
{
    return o->syncDB() == ctx->localDb ? "local" : "remote";
}

const char* cloneDirection(SyncProcessor* ctx, const cdb* source)
{
    return source == ctx->localDb ? "to remote DB" : "to local DB";
}

// Whether the pair was left equal by the last sync and neither side changed
// it since.
bool settledPair(const attachable* a, const attachable* b, SyncProcessor* ctx)
{
    const quint32 synced = ctx->otherSyncedCounter;
    return !a->isModifiedSinceSync(ctx) && synced != 0 && synced != 0xFFFFFFFFu && quint32(b->mdc()) <= synced;
}

template <class T, class RecordErr, class RecordLost>
bool cloneLostAttachablesOfList(const std::vector<T*>& list, SyncProcessor* ctx, const cdb* other,
                                RecordErr recordErr, RecordLost recordLost)
{
    bool ok = true;
    for (T* a : listSnapshot(list)) {
        if (attachable* b = other->counterpartOf(a)) {
            quint32 mask = 0;
            // A pair unchanged on both sides since the last sync was equal
            // then; what neither side has read from its file is not read now.
            if (!(settledPair(a, b, ctx) ? a->checkSettledIdentity(b, mask) : a->checkIdentity(b, mask)))
                recordErr(a, mask);
            continue;
        }
        recordLost(a);
        if (!a->owner()) {
            VLM_FAIL(QStringLiteral("expected object owner ") + a->toDebugString());
            ok = false;
            continue;
        }
        syncLog(QStringLiteral("cloning-attachable-with-lost-identity %1 %2")
                    .arg(QLatin1String(cloneDirection(ctx, a->owner()->syncDB())), a->toDebugString()));
        if (!a->cloneToOtherDB(ctx)) {
            VLM_FAIL(QStringLiteral("Failed to clone attachable ") + a->toDebugString());
            ok = false;
        }
    }
    return ok;
}

// The links of the other side on a way from `from` to `to` (each depends on
// the next) that this side does not know: the ones that close a loop with a
// link of this side.
std::vector<dlink*> unknownLinksOnWay(cit* from, cit* to, const cdb* thisSide)
{
    // Nodes from which `to` is reached, following the links backwards.
    std::unordered_set<const cit*> reachesTo{to};
    std::vector<const cit*> todo{to};
    while (!todo.empty()) {
        const cit* n = todo.back();
        todo.pop_back();
        for (const dlink* l : n->incomingLinks())
            if (l->owner() && reachesTo.insert(l->owner()).second)
                todo.push_back(l->owner());
    }
    std::vector<dlink*> out;
    std::unordered_set<const cit*> seen{from};
    std::vector<cit*> walk{from};
    while (!walk.empty()) {
        cit* n = walk.back();
        walk.pop_back();
        for (dlink* l : n->links()) {
            cit* t = l->target();
            if (!t || !reachesTo.count(t))
                continue;
            if (!thisSide->attachableIndex.contains(l->syid()))
                out.push_back(l);
            if (seen.insert(t).second)
                walk.push_back(t);
        }
    }
    return out;
}

// A link with no counterpart on the other side. When the other owner
// refuses it, the merge settles the pair the same way on both sides: links
// made apart that close a loop keep the local one (the other side's links of
// the loop go); any other refusal (a summary topic, the owner's own project)
// drops this link, so neither side keeps it.
bool cloneOrSettleLink(dlink* a, SyncProcessor* ctx)
{
    if (a->cloneToOtherDB(ctx))
        return true;
    cit* o2 = a->owner() ? ctx->otherDb->counterpartOf(a->owner()) : nullptr;
    cit* t2 = a->target() ? ctx->otherDb->counterpartOf(a->target()) : nullptr;
    if (!o2 || !t2)
        return false;
    if (ctx->thisDb == ctx->localDb) {
        const std::vector<dlink*> loop = unknownLinksOnWay(t2, o2, ctx->thisDb);
        bool dropped = !loop.empty();
        for (dlink* l : loop) {
            syncLog(QStringLiteral("link-dropped-closes-loop %1 (the local link %2 is kept)")
                        .arg(l->toDebugString(), a->toDebugString()));
            dropped = ctx->dropAttachable(l) && dropped;
        }
        if (dropped && a->cloneToOtherDB(ctx))
            return true;
    }
    syncLog(QStringLiteral("link-refused-dropped %1 (refused by %2)").arg(a->toDebugString(), o2->toDebugString()));
    return ctx->dropAttachable(a);
}

} // namespace

// --- deletion ----------------------------------------------------------------------

bool SyncProcessor::dropAttachable(attachable* a)
{
    cit* o = a->owner();
    if (!o)
        return false;
    cdb* d = o->syncDB();
    const Mark m = mark();
    if (auto* c = dynamic_cast<comment*>(a))
        recordDeletedComment(c);
    else if (auto* l = dynamic_cast<dlink*>(a))
        recordDeletedLink(l);
    else if (auto* img = dynamic_cast<image*>(a)) {
        recordDeletedImage(img);
        recordCaptionsDeleted(img, this);
    } else if (auto* w = dynamic_cast<word*>(a))
        recordDeletedWord(w);
    if (!a->kill() || a->owner() == o) {
        rollbackTo(m);
        syncLogError(QStringLiteral("delete-failed-on-attahable %1").arg(a->toDebugString()), VLM_UNIT, __LINE__);
        return false;
    }
    forgetIndexed(d, a);
    return true;
}

// Only what the passes marked as lost on this side is deleted: with no mark
// there, the walk would find nothing.
bool cit::deleteLostAttachables(SyncProcessor* ctx)
{
    if (!ctx->anyLostMarked(ctx->thisDb))
        return true;
    return walkSubtree(this, [ctx](cit* n) { return n->deleteOwnLostAttachables(ctx); });
}

bool cit::deleteOwnLostAttachables(SyncProcessor* ctx)
{
    return deleteLostAttachablesOfList(images(), ctx, [ctx](image* e) { ctx->recordDeletedImage(e); })
        && deleteLostAttachablesOfList(m_comments, ctx, [ctx](comment* e) { ctx->recordDeletedComment(e); })
        && deleteLostAttachablesOfList(links(), ctx, [ctx](dlink* e) { ctx->recordDeletedLink(e); });
}

bool word_group::deleteOwnLostAttachables(SyncProcessor* ctx)
{
    // A word deleted on one side goes on the other as a note does; left in
    // place it would keep the two sides apart for good.
    return cit::deleteOwnLostAttachables(ctx)
        && deleteLostAttachablesOfList(m_words, ctx, [ctx](word* e) { ctx->recordDeletedWord(e); });
}

void cit::recordSubtreeImagesDeleted(SyncProcessor* ctx)
{
    walkSubtree(this, [ctx](cit* n) {
        for (image* img : n->images()) {
            ctx->recordDeletedImage(img);
            recordCaptionsDeleted(img, ctx);
        }
        return true;
    });
}

bool cit::deleteLostChildren(SyncProcessor* ctx)
{
    if (!ctx->anyLostMarked(ctx->thisDb))
        return true;
    return walkSubtree(this, [ctx](cit* n) { return n->deleteOwnLostChildren(ctx); });
}

bool cit::deleteOwnLostChildren(SyncProcessor* ctx)
{
    int i = 0;
    while (i < childCount()) {
        cit* k = m_children[size_t(i)];
        // The flag first: the subtree walk is only for a child marked lost.
        if (!k->hasSyncFlag(sf_LOST) || !k->isIdentityLost(ctx)) {
            ++i;
            continue;
        }
        const SyncProcessor::Mark m = ctx->mark();
        cdb* d = k->syncDB();
        // Everything of the subtree leaves the index once it is gone; the
        // links of the subtree and those into it are freed by the kill, so
        // they are held until the processor goes.
        std::vector<cit_base*> gone;
        for (cit* n : k->subtreeNodes()) {
            gone.push_back(n);
            ctx->forgetOrderChanges(n);
            gone.insert(gone.end(), n->images().begin(), n->images().end());
            gone.insert(gone.end(), n->comments().begin(), n->comments().end());
            for (dlink* l : n->links()) {
                ctx->keepAlive(l);
                gone.push_back(l);
            }
            for (dlink* l : n->incomingLinks()) {
                ctx->keepAlive(l);
                gone.push_back(l);
            }
        }
        k->recordSubtreeImagesDeleted(ctx);
        ctx->recordDeletedItem(k); // holds a reference: k outlives its kill
        const QString dbg = k->toDebugString();
        if (!k->kill() || childAt(i) == k) {
            // Left in place: nothing of it is reported deleted, no file of
            // it is removed, and the merge fails.
            ctx->rollbackTo(m);
            syncLogError(QStringLiteral("delete-failed-on-item %1").arg(dbg), VLM_UNIT, __LINE__);
            return false;
        }
        for (cit_base* o : gone)
            ctx->forgetIndexed(d, o);
    }
    return true;
}

bool cdb::deleteLostChildren(SyncProcessor* ctx)
{
    if (!topicRoot->deleteLostChildren(ctx))
        return false;
    return !wordGroupRoot || wordGroupRoot->deleteLostChildren(ctx);
}

// --- lost identity -----------------------------------------------------------------

bool cit::cloneOwnLostIdentity(SyncProcessor* ctx)
{
    bool ok = true;
    if (cit* y = ctx->otherDb->counterpartOf(this)) {
        quint32 mask = 0;
        if (!checkIdentity(y, mask)) {
            ctx->recordIdentityError(this, mask);
            dumpDebugInfo(QLatin1String(sideLabel(ctx, this)));
            y->dumpDebugInfo(QLatin1String(sideLabel(ctx, y)));
        }
    } else {
        ctx->recordIdentityLost(this);
        syncLog(QStringLiteral("cloning-item-with-lost-identity %1 %2")
                    .arg(QLatin1String(cloneDirection(ctx, syncDB())), toDebugString()));
        if (!ensureOtherParent(ctx)) {
            VLM_FAIL(QStringLiteral("Failed to clone item ") + toDebugString());
            ok = false;
        }
    }
    const cdb* other = ctx->otherDb;
    ok = cloneLostAttachablesOfList(
             images(), ctx, other, [ctx](image* e, quint32 m) { ctx->recordImageIdentityError(e, m); },
             [ctx](image* e) { ctx->recordImageIdentityLost(e); })
        && ok;
    ok = cloneLostAttachablesOfList(
             m_comments, ctx, other, [ctx](comment* e, quint32 m) { ctx->recordCommentIdentityError(e, m); },
             [ctx](comment* e) { ctx->recordCommentIdentityLost(e); })
        && ok;
    return ok;
}

bool cit::cloneOwnLostLinks(SyncProcessor* ctx)
{
    bool ok = true;
    for (dlink* a : listSnapshot(links())) {
        if (attachable* b = ctx->otherDb->counterpartOf(a)) {
            quint32 mask = 0;
            if (!a->checkIdentity(b, mask))
                ctx->recordLinkIdentityError(a, mask);
            continue;
        }
        ctx->recordLinkIdentityLost(a);
        syncLog(QStringLiteral("cloning-attachable-with-lost-identity %1 %2")
                    .arg(QLatin1String(cloneDirection(ctx, syncDB())), a->toDebugString()));
        if (!cloneOrSettleLink(a, ctx)) {
            VLM_FAIL(QStringLiteral("Failed to clone attachable ") + a->toDebugString());
            ok = false;
        }
    }
    return ok;
}

bool cit::cloneLostIdentity(SyncProcessor* ctx)
{
    // Items, images and notes first, walking the subtree without recursion;
    // the links after them, so a link finds its predecessor cloned wherever
    // the walk meets it.
    const std::vector<cit*> order = subtreeNodes();
    bool ok = true;
    for (cit* n : order)
        ok = n->cloneOwnLostIdentity(ctx) && ok;
    for (cit* n : order)
        ok = n->cloneOwnLostLinks(ctx) && ok;
    return ok;
}

bool word_group_manager::cloneLostIdentity(SyncProcessor* ctx)
{
    if (syncDB() != ctx->thisDb) {
        VLM_FAIL(QStringLiteral("DB pointer invalid %1 %2")
                     .arg(QString::number(quintptr(syncDB())), QString::number(quintptr(ctx->thisDb))));
        return false;
    }
    std::vector<word_group*> candidates;
    for (cit* c : m_children) {
        auto* g = dynamic_cast<word_group*>(c);
        if (!g) {
            VLM_FAIL(QStringLiteral("expected word_group ") + c->toDebugString());
            continue;
        }
        if (g->childCount() == 0
            && g->title().compare(QLatin1String(defaultWordGroupName), Qt::CaseInsensitive) == 0)
            candidates.push_back(g);
    }
    bool ok = true;
    if (candidates.size() > 1) {
        syncLog(QStringLiteral("found duplicate default word_group with dupe map size: %1").arg(candidates.size()));
        // Each side keeps the group with the smallest SYID, so both keep the
        // same one; the words of the others move into it (through the word
        // model's move, so that their rows follow) and the groups emptied
        // that way go.
        word_group* keeper = candidates.front();
        for (word_group* g : candidates)
            if (g->syid() < keeper->syid())
                keeper = g;
        std::vector<word_group*> emptied;
        for (word_group* g : candidates) {
            if (g == keeper)
                continue;
            for (word* w : std::vector<word*>(g->words())) {
                if (!w->moveIntoGroup(keeper))
                    continue;
                ctx->recordMovedWord(w, g);
            }
            if (g->words().empty())
                emptied.push_back(g);
        }
        syncLog(QStringLiteral("ready to clean duplicate default word_group with dupe map size: %1")
                    .arg(emptied.size()));
        for (word_group* g : emptied) {
            const SyncProcessor::Mark m = ctx->mark();
            ctx->recordDeletedItem(g);
            cdb* d = g->syncDB();
            if (!g->kill()) {
                ctx->rollbackTo(m);
                syncLogError(QStringLiteral("delete-failed-on-item %1").arg(g->toDebugString()), VLM_UNIT, __LINE__);
                ok = false;
                continue;
            }
            ctx->forgetIndexed(d, g);
        }
    }
    for (cit* c : std::vector<cit*>(m_children))
        ok = c->cloneLostIdentity(ctx) && ok;
    return ok;
}

bool cdb::processCloneLostIdentity(SyncProcessor* ctx)
{
    if (this != ctx->thisDb) {
        VLM_FAIL(QStringLiteral("DB pointer invalid %1 %2")
                     .arg(QString::number(quintptr(this)), QString::number(quintptr(ctx->thisDb))));
        return false;
    }
    bool ok = true;
    // The root itself has no counterpart to find: its subtree is walked.
    std::vector<cit*> order = topicRoot->subtreeNodes();
    order.erase(order.begin());
    // The links after the items, in the same order; only nodes that hold
    // links have any to clone or check, and this step clones towards the
    // other side only, so no node here gains a link on the way.
    std::vector<cit*> withLinks;
    for (cit* n : order) {
        ok = n->cloneOwnLostIdentity(ctx) && ok;
        if (!n->links().empty())
            withLinks.push_back(n);
    }
    for (cit* n : withLinks)
        ok = n->cloneOwnLostLinks(ctx) && ok;
    if (wordGroupRoot)
        ok = wordGroupRoot->cloneLostIdentity(ctx) && ok;
    return ok;
}

// --- identity errors ---------------------------------------------------------------

namespace {
// Content that still differs after the lost-identity step is settled towards
// the local side, as a change on both sides would be; a missing counterpart
// fails the step.
template <class T, class Find, class Record>
bool settleContent(const std::vector<std::pair<T*, quint32>>& errors, const cdb* remote, Find find, Record record)
{
    bool ok = true;
    for (const auto& e : errors) {
        T* mine = e.first;
        if (!(e.second & ~quint32(idf_PPOS | idf_PSYID)))
            continue;
        T* theirs = find(mine);
        if (!theirs) {
            VLM_FAIL(QStringLiteral("expected other DB object ") + mine->toDebugString());
            ok = false;
            continue;
        }
        syncLog(QStringLiteral("identity-err-content-resolved %1 flags:%2")
                    .arg(theirs->toDebugString(), identityDiffToString(e.second)));
        theirs->assignContent(mine);
        theirs->setMdc(remote->mdc + 1);
        theirs->requestPersistance(np_SYNC);
        record(theirs, mine);
    }
    return ok;
}
} // namespace

bool SyncProcessor::resolveIdentityErrors()
{
    // Positions are repaired list by list afterwards (repairOrders).
    const cdb* R = remoteDb;
    const bool items = settleContent(
        m_localItemErrors, R, [R](cit* i) { return R->counterpartOf(i); },
        [this](cit* theirs, cit*) { recordAssignedItem(theirs); });
    const bool images = settleContent(
        m_localImageErrors, R, [R](image* i) { return dynamic_cast<image*>(R->counterpartOf(i)); },
        [this](image* theirs, image* mine) { recordAssignedImage(theirs, mine); });
    return items && images;
}

namespace {
// The counterparts of a local list on the remote side, in the local order;
// false when one is missing or belongs to another owner there.
template <class T, class Find, class Owner>
bool counterpartsInOrder(const std::vector<T*>& mine, const cit* r, Find find, Owner ownerOf, std::vector<T*>& out)
{
    out.clear();
    out.reserve(mine.size());
    for (T* e : mine) {
        T* y = find(e);
        if (!y || ownerOf(y) != r)
            return false;
        out.push_back(y);
    }
    return true;
}

// Marks the elements of one longest strictly increasing subsequence.
std::vector<bool> longestIncreasingRun(const std::vector<int>& v)
{
    std::vector<int> tailValue, tailAt, prev(v.size(), -1);
    for (int i = 0; i < int(v.size()); ++i) {
        const auto pos = std::lower_bound(tailValue.begin(), tailValue.end(), v[size_t(i)]) - tailValue.begin();
        if (pos > 0)
            prev[size_t(i)] = tailAt[size_t(pos - 1)];
        if (size_t(pos) == tailValue.size()) {
            tailValue.push_back(v[size_t(i)]);
            tailAt.push_back(i);
        } else {
            tailValue[size_t(pos)] = v[size_t(i)];
            tailAt[size_t(pos)] = i;
        }
    }
    std::vector<bool> kept(v.size(), false);
    for (int i = tailAt.empty() ? -1 : tailAt.back(); i >= 0; i = prev[size_t(i)])
        kept[size_t(i)] = true;
    return kept;
}

// Puts the owner's list in the given order (the same elements). Those off a
// longest run that kept its order are the fewest whose moves give the new
// order: they are stamped as moved on their side and reported.
template <class T, class Reorder, class Record>
void applyOrder(cit* owner, const std::vector<T*>& order, Reorder reorder, const cdb* d, Record record)
{
    std::vector<int> before;
    before.reserve(order.size());
    for (T* e : order)
        before.push_back(e->index());
    reorder(owner, order);
    const std::vector<bool> kept = longestIncreasingRun(before);
    for (size_t i = 0; i < order.size(); ++i) {
        if (kept[i])
            continue;
        order[i]->setMvc(d->mdc + 1);
        order[i]->requestPersistance(np_POS);
        order[i]->requestPersistance(np_SYNC);
        record(order[i]);
    }
}

// The other side's order taken by this side's list: the counterparts of the
// other list's elements, in its order.
template <class T, class Find, class Owner, class Reorder, class Record>
bool adoptOrder(const std::vector<T*>& theirs, cit* owner, Find find, Owner ownerOf, std::vector<T*>& buffer,
                Reorder reorder, const cdb* d, Record record)
{
    if (!counterpartsInOrder(theirs, owner, find, ownerOf, buffer)) {
        VLM_FAIL(QStringLiteral("expected this DB counterparts ") + owner->toDebugString());
        return false;
    }
    applyOrder(owner, buffer, reorder, d, record);
    return true;
}

template <class T>
bool anyMovedSinceSync(const std::vector<T*>& list, const SyncProcessor* ctx)
{
    for (const T* e : list)
        if (e->isMovedSinceSync(ctx))
            return true;
    return false;
}

// Whether each element of mine has as peer the element of theirs at the same
// place, and that one belongs to r: the counterparts of the list are then the
// other list itself, in its order, and the list needs no repair.
template <class T, class Owner>
bool inStep(const std::vector<T*>& mine, const std::vector<T*>& theirs, const cit* r, Owner ownerOf)
{
    if (mine.size() != theirs.size())
        return false;
    for (size_t i = 0; i < mine.size(); ++i)
        if (mine[i]->peer() != theirs[i] || ownerOf(theirs[i]) != r)
            return false;
    return true;
}

template <class T>
bool sameOrder(const std::vector<T*>& a, const std::vector<T*>& b)
{
    return a == b;
}

template <class T>
void keepOrder(const std::vector<T*>& list, QHash<QString, int>& out)
{
    out.reserve(int(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        out.insert(list[i]->syid(), int(i));
}

// The list with the elements it held before the merge back in their order
// before, in the places such elements hold now; the others (brought in
// from the other side by the passes) stay where they are. False when that
// is the list as it stands.
template <class T>
bool orderBefore(const std::vector<T*>& list, const QHash<QString, int>& before, std::vector<T*>& out)
{
    std::vector<std::pair<int, T*>> kept;
    std::vector<size_t> places;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto it = before.constFind(list[i]->syid());
        if (it == before.constEnd())
            continue;
        kept.emplace_back(it.value(), list[i]);
        places.push_back(i);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const std::pair<int, T*>& a, const std::pair<int, T*>& b) { return a.first < b.first; });
    out = list;
    for (size_t k = 0; k < places.size(); ++k)
        out[places[k]] = kept[k].second;
    return out != list;
}
} // namespace

void SyncProcessor::noteOrderChanges(cdb* d)
{
    if (d != thisDb) {
        VLM_FAIL(QStringLiteral("DB pointer invalid %1 %2")
                     .arg(QString::number(quintptr(d)), QString::number(quintptr(thisDb))));
        return;
    }
    const bool local = d == localDb;
    walkSubtree(d->topicRoot, [this, local](cit* n) {
        quint8 bits = 0;
        if (anyMovedSinceSync(n->children(), this))
            bits |= ol_CHILDREN;
        if (anyMovedSinceSync(n->comments(), this))
            bits |= ol_NOTES;
        if (anyMovedSinceSync(n->images(), this))
            bits |= ol_IMAGES;
        if (!bits)
            return true;
        OrderNote& note = m_orderChanged[n];
        note.lists = bits;
        if (local) {
            if (bits & ol_CHILDREN)
                keepOrder(n->children(), note.children);
            if (bits & ol_NOTES)
                keepOrder(n->comments(), note.notes);
            if (bits & ol_IMAGES)
                keepOrder(n->images(), note.images);
        }
        return true;
    });
}

bool SyncProcessor::orderChanged(const cit* node, OrderList list) const
{
    const auto it = m_orderChanged.find(node);
    return it != m_orderChanged.end() && (it->second.lists & list);
}

bool SyncProcessor::takesOtherOrder(const cit* local, const cit* remote, OrderList list) const
{
    return orderChanged(remote, list) && !orderChanged(local, list);
}

bool SyncProcessor::repairOrders()
{
    const cdb* L = localDb;
    const cdb* R = remoteDb;
    // First the parents: a remote item under another parent than its local
    // counterpart (moves on both sides that crossed) goes under the local
    // parent's counterpart. Top down, so every remote ancestor already
    // matches and no item goes below itself.
    std::vector<cit*> walk{L->topicRoot};
    while (!walk.empty()) {
        cit* n = walk.back();
        walk.pop_back();
        cit* r = n == L->topicRoot ? R->topicRoot : R->counterpartOf(n);
        if (!r) {
            VLM_FAIL(QStringLiteral("expected other DB item ") + n->toDebugString());
            return false;
        }
        for (cit* c : n->children()) {
            cit* rc = R->counterpartOf(c);
            if (!rc || rc == r) {
                VLM_FAIL(QStringLiteral("expected other DB item ") + c->toDebugString());
                return false;
            }
            if (rc->parent() == r)
                continue;
            if (rc->parent() && !rc->parent()->remove_cit(rc, false))
                return false;
            if (!r->insertChild(r->childCount(), rc))
                return false;
            rc->setMvc(R->mdc + 1);
            // Each item found here came by a move of this merge, which asked
            // for its place already; asked again so that an item no move
            // brought still gets its new parent written.
            rc->requestPersistance(np_POS);
            rc->requestPersistance(np_SYNC);
            recordMovedItem(rc);
        }
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
            walk.push_back(*it);
    }
    std::vector<cit*> todo{L->topicRoot};
    std::vector<cit*> kids;
    std::vector<comment*> notes;
    std::vector<image*> imgs;
    std::vector<dlink*> links;
    while (!todo.empty()) {
        cit* n = todo.back();
        todo.pop_back();
        cit* r = n == L->topicRoot ? R->topicRoot : R->counterpartOf(n);
        if (!r) {
            VLM_FAIL(QStringLiteral("expected other DB item ") + n->toDebugString());
            return false;
        }
        // A list both sides changed: the local one first goes back to the
        // order it had before the passes carried the remote moves into it.
        const auto noted = m_orderChanged.find(n);
        const OrderNote* before = noted == m_orderChanged.end() ? nullptr : &noted->second;
        // Lists no side reordered whose elements already stand by their
        // counterparts, as most do: the steps below would change nothing.
        const auto parentOfKid = [](const cit* c) { return c->parent(); };
        const auto ownerOfAtt = [](const attachable* a) { return a->owner(); };
        if (!before && inStep(n->children(), r->children(), r, parentOfKid)
            && inStep(n->comments(), r->comments(), r, ownerOfAtt) && inStep(n->images(), r->images(), r, ownerOfAtt)
            && inStep(n->links(), r->links(), r, ownerOfAtt)) {
            for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
                todo.push_back(*it);
            continue;
        }
        const auto changedOnBoth = [this, before, r](OrderList list) {
            return before && (before->lists & list) && orderChanged(r, list);
        };

        const auto item = [R](cit* c) { return R->counterpartOf(c); };
        const auto parentOf = [](cit* c) { return c->parent(); };
        const auto reorderKids = [](cit* owner, const std::vector<cit*>& order) { owner->reorderChildren(order); };
        const auto recordKid = [this](cit* c) { recordPositionResolved(c); };
        if (changedOnBoth(ol_CHILDREN) && orderBefore(n->children(), before->children, kids))
            applyOrder(n, kids, reorderKids, L, recordKid);
        if (!counterpartsInOrder(n->children(), r, item, parentOf, kids) || kids.size() != r->children().size()) {
            VLM_FAIL(QStringLiteral("expected other DB children ") + n->toDebugString() + QLatin1Char(' ')
                     + r->toDebugString());
            return false;
        }
        if (!sameOrder(kids, r->children())) {
            if (takesOtherOrder(n, r, ol_CHILDREN)) {
                const auto mine = [L](cit* c) { return L->counterpartOf(c); };
                if (!adoptOrder(r->children(), n, mine, parentOf, kids, reorderKids, L, recordKid))
                    return false;
            } else {
                applyOrder(r, kids, reorderKids, R, recordKid);
            }
        }
        // Their keys are written again in the new order.
        const auto reorderNotes = [](cit* owner, const std::vector<comment*>& order) {
            owner->reorderComments(order);
            for (comment* c : order)
                c->requestPersistance(np_PINDEX);
        };
        const auto recordNote = [](comment*) {};
        const auto reorderImages = [](cit* owner, const std::vector<image*>& order) {
            owner->reorderImages(order);
            for (image* i : order)
                i->requestPersistance(np_PINDEX);
        };
        // One report line per album.
        const cit* reportedAlbum = nullptr;
        const auto recordImage = [this, &reportedAlbum](image* i) {
            if (reportedAlbum != i->owner())
                recordImagePositionResolved(i);
            reportedAlbum = i->owner();
        };
        if (changedOnBoth(ol_NOTES) && orderBefore(n->comments(), before->notes, notes))
            applyOrder(n, notes, reorderNotes, L, recordNote);
        if (changedOnBoth(ol_IMAGES) && orderBefore(n->images(), before->images, imgs))
            applyOrder(n, imgs, reorderImages, L, recordImage);

        const auto att = [R](attachable* a) { return R->counterpartOf(a); };
        const auto ownerOf = [](attachable* a) { return a->owner(); };
        const auto note = [&att](comment* c) { return dynamic_cast<comment*>(att(c)); };
        const auto img = [&att](image* i) { return dynamic_cast<image*>(att(i)); };
        const auto link = [&att](dlink* l) { return dynamic_cast<dlink*>(att(l)); };
        if (!counterpartsInOrder(n->comments(), r, note, ownerOf, notes) || notes.size() != r->comments().size()
            || !counterpartsInOrder(n->images(), r, img, ownerOf, imgs) || imgs.size() != r->images().size()
            || !counterpartsInOrder(n->links(), r, link, ownerOf, links) || links.size() != r->links().size()) {
            VLM_FAIL(QStringLiteral("expected other DB attachments ") + n->toDebugString() + QLatin1Char(' ')
                     + r->toDebugString());
            return false;
        }
        const auto mineAtt = [L](attachable* a) { return L->counterpartOf(a); };
        if (!sameOrder(notes, r->comments())) {
            if (takesOtherOrder(n, r, ol_NOTES)) {
                const auto mine = [&mineAtt](comment* c) { return dynamic_cast<comment*>(mineAtt(c)); };
                if (!adoptOrder(r->comments(), n, mine, ownerOf, notes, reorderNotes, L, recordNote))
                    return false;
            } else {
                applyOrder(r, notes, reorderNotes, R, recordNote);
            }
        }
        if (!sameOrder(imgs, r->images())) {
            if (takesOtherOrder(n, r, ol_IMAGES)) {
                const auto mine = [&mineAtt](image* i) { return dynamic_cast<image*>(mineAtt(i)); };
                if (!adoptOrder(r->images(), n, mine, ownerOf, imgs, reorderImages, L, recordImage))
                    return false;
            } else {
                applyOrder(r, imgs, reorderImages, R, recordImage);
            }
        }
        // Links keep no stored order: the remote list follows in memory.
        if (!sameOrder(links, r->links()))
            r->reorderLinks(links);
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
            todo.push_back(*it);
    }
    return true;
}

} // namespace snc
