// Cross-database clones and moves: the atomic clone of each kind of object,
// attachables cloned and moved to their owner on the other side, the
// registration of clones in the SYID indexes, and items placed under their
// parent's counterpart (recreating that parent when the other side lost it).
#include "frame/diag.h"
#include "frame/safe-names.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include <QDebug>
#include <iterator>

#define VLM_UNIT "snc"

namespace snc {

namespace {

enum AttKind { ak_COMMENT, ak_IMAGE, ak_LINK, ak_WORD };

bool isKind(const cit_base* o, AttKind k)
{
    switch (k) {
    case ak_COMMENT: return dynamic_cast<const comment*>(o) != nullptr;
    case ak_IMAGE: return dynamic_cast<const image*>(o) != nullptr;
    case ak_LINK: return dynamic_cast<const dlink*>(o) != nullptr;
    case ak_WORD: return dynamic_cast<const word*>(o) != nullptr;
    }
    return false;
}

int indexIn(const cit* owner, const attachable* a, AttKind k)
{
    switch (k) {
    case ak_COMMENT: return owner->indexOfComment(static_cast<const comment*>(a));
    case ak_IMAGE: return owner->indexOfImage(static_cast<const image*>(a));
    case ak_LINK: return owner->indexOfLink(static_cast<const dlink*>(a));
    case ak_WORD: return 0;
    }
    return -1;
}

int listSize(const cit* owner, AttKind k)
{
    switch (k) {
    case ak_COMMENT: return int(owner->comments().size());
    case ak_IMAGE: return int(owner->images().size());
    case ak_LINK: return int(owner->links().size());
    case ak_WORD: {
        auto* g = dynamic_cast<const word_group*>(owner);
        return g ? int(g->words().size()) : 0;
    }
    }
    return 0;
}

bool accepts(const cit* owner, const attachable* a, AttKind k)
{
    switch (k) {
    case ak_COMMENT: return owner->canAcceptComment(static_cast<const comment*>(a));
    case ak_IMAGE: return owner->canAcceptImage(static_cast<const image*>(a));
    case ak_LINK: return owner->canAcceptLink(static_cast<const dlink*>(a));
    case ak_WORD: return owner->canAcceptWord(static_cast<const word*>(a));
    }
    return false;
}

// Takes over the reference when it answers true.
bool insertInto(cit* owner, int pos, attachable* a, AttKind k)
{
    if (k != ak_WORD && (pos < 0 || pos > listSize(owner, k)))
        pos = listSize(owner, k);
    switch (k) {
    case ak_COMMENT: return owner->insertComment(pos, static_cast<comment*>(a));
    case ak_IMAGE: return owner->insertImage(pos, static_cast<image*>(a));
    case ak_LINK: return owner->insertLink(pos, static_cast<dlink*>(a));
    case ak_WORD: owner->insertWord(static_cast<word*>(a), pos); return a->owner() == owner;
    }
    return false;
}

bool removeFrom(cit* owner, attachable* a, AttKind k, bool release)
{
    switch (k) {
    case ak_COMMENT: return owner->removeComment(static_cast<comment*>(a), release);
    case ak_IMAGE: return owner->removeImage(static_cast<image*>(a), release);
    case ak_LINK: return owner->removeLink(static_cast<dlink*>(a), release);
    case ak_WORD: return owner->removeWord(static_cast<word*>(a), release);
    }
    return false;
}

void recordMoved(SyncProcessor* ctx, attachable* a, cit* former, AttKind k)
{
    switch (k) {
    case ak_COMMENT: ctx->recordMovedComment(static_cast<comment*>(a), former); break;
    case ak_IMAGE: ctx->recordMovedImage(static_cast<image*>(a), former); break;
    case ak_LINK: ctx->recordMovedLink(static_cast<dlink*>(a), former); break;
    case ak_WORD: ctx->recordMovedWord(static_cast<word*>(a), former); break;
    }
}

attachable* cloneAttachable(attachable* a, SyncProcessor* ctx, AttKind k)
{
    cit* o = a->owner();
    if (!o) {
        VLM_FAIL(QStringLiteral("expected owner ") + a->toDebugString());
        return nullptr;
    }
    cit* o2 = ctx->otherDb->counterpartOf(o);
    if (!o2) {
        VLM_FAIL(QStringLiteral("failed to find other DB owner ") + a->toDebugString());
        return nullptr;
    }
    // A media file name becomes part of a path on the other side: only a
    // plain one crosses (or none: a file still to be made).
    const QString name = k == ak_IMAGE ? static_cast<const image*>(a)->fileName() : QString();
    if (!name.isEmpty() && !dbp::isPlainFileName(name)) {
        syncLog(QStringLiteral("CLONE-ERR media file name refused %1").arg(a->toDebugString()));
        return nullptr;
    }
    const int pos = indexIn(o, a, k);
    cit_base* yb = a->cloneSyncAtomic(ctx);
    if (!yb || !isKind(yb, k)) {
        VLM_FAIL(QStringLiteral("invalid type cast ") + a->toDebugString());
        if (yb)
            yb->release();
        return nullptr;
    }
    auto* y = static_cast<attachable*>(yb);
    if (!accepts(o2, y, k) || !insertInto(o2, pos, y, k)) {
        syncLog(QStringLiteral("CLONE-ERR Owner can't accept attachable %1 %2")
                    .arg(o2->toDebugString(), y->toDebugString()));
        y->release();
        return nullptr;
    }
    const bool registered = k == ak_COMMENT
        ? ctx->registerCommentClone(static_cast<comment*>(y), static_cast<comment*>(a))
        : ctx->registerAttachableClone(y, a);
    if (!registered) {
        // A clone the other side cannot index would carry a duplicate SYID
        // into every later sync: take it out again.
        removeFrom(o2, y, k, true);
        return nullptr;
    }
    return y;
}

bool moveAttachable(attachable* a, SyncProcessor* ctx, attachable* a2, AttKind k)
{
    if (!a2 || !isKind(a2, k)) {
        VLM_FAIL(QStringLiteral("expected attachable ") + (a2 ? a2->toDebugString() : QString()));
        return false;
    }
    cit* o = a->owner();
    if (!o) {
        VLM_FAIL(QStringLiteral("expected our owner ") + a2->toDebugString());
        return false;
    }
    cit* q2 = a2->owner();
    if (!q2) {
        VLM_FAIL(QStringLiteral("expected other owner ") + a2->toDebugString());
        return false;
    }
    cit* o2 = ctx->otherDb->counterpartOf(o);
    if (!o2) {
        VLM_FAIL(QStringLiteral("failed to find other DB owner ") + a->toDebugString());
        return false;
    }
    int pos = indexIn(o, a, k);
    if (pos == -1)
        VLM_FAIL(QStringLiteral("expected valid attachable index ") + a->toDebugString());
    const int oldPos = indexIn(q2, a2, k);
    // Taken out without release: the old list's reference goes to the new one.
    if (!removeFrom(q2, a2, k, false))
        return false;
    if (!insertInto(o2, pos, a2, k)) {
        // Refused by the new owner: back where it was.
        insertInto(q2, oldPos, a2, k);
        return false;
    }
    recordMoved(ctx, a2, q2, k);
    // Stamped as moved on its side too: a third copy that syncs with this
    // one only must see the move (it keeps the counter of the side it came
    // from otherwise, which means nothing here).
    a2->setMvc(ctx->otherDb->mdc + 1);
    a2->requestPersistance(np_POS);
    a2->requestPersistance(np_SYNC);
    return true;
}

// The child of ancestor on the way down to node, or null when node is not
// below ancestor.
cit* childOnPathTo(const cit* ancestor, cit* node)
{
    for (cit* n = node; n; n = n->parent())
        if (n->parent() == ancestor)
            return n;
    return nullptr;
}

bool isBelow(const cit* node, const cit* ancestor)
{
    for (const cit* m = node; m; m = m->parent())
        if (m == ancestor)
            return true;
    return false;
}

// Whether a move this side has still to carry takes node (of the other
// side) out of the subtree of top there: this side moved a node on the way
// up and the merge has not repeated that move yet.
bool leavesWithPendingMove(SyncProcessor* ctx, const cit* node, const cit* top)
{
    for (const cit* n = node; n && n != top; n = n->parent()) {
        const cit* mine = ctx->thisDb->counterpartOf(n);
        if (mine && mine->isMovedSinceSync(ctx) && !mine->hasSyncFlag(sf_MOVED))
            return true;
    }
    return false;
}

// Clones the images and notes of a node that has just got its counterpart
// on the other side, so an item brought back keeps its attachments.
void cloneMissingAttachments(cit* source, SyncProcessor* ctx)
{
    for (image* img : std::vector<image*>(source->images())) {
        if (ctx->otherDb->attachableIndex.contains(img->syid()))
            continue;
        if (img->cloneToOtherDB(ctx))
            img->clearSyncFlag(sf_LOST);
    }
    for (comment* c : std::vector<comment*>(source->comments())) {
        if (ctx->otherDb->attachableIndex.contains(c->syid()))
            continue;
        if (c->cloneToOtherDB(ctx))
            c->clearSyncFlag(sf_LOST);
    }
    // Its dependency links where their predecessor is there, and its task,
    // project or code-root data: an item brought back whole, not bare.
    for (dlink* l : std::vector<dlink*>(source->links())) {
        if (ctx->otherDb->attachableIndex.contains(l->syid()) || !l->target()
            || !ctx->otherDb->counterpartOf(l->target()))
            continue;
        if (l->cloneToOtherDB(ctx))
            l->clearSyncFlag(sf_LOST);
    }
    if (cit* clone = ctx->otherDb->counterpartOf(source)) {
        for (extension* e : std::vector<extension*>(source->extensions()))
            if (!clone->findExtension(e->extensionType()))
                e->cloneIntoOwner(ctx, clone);
    }
}

// The source of a clone this merge placed among the other side's children:
// a sibling of node on this side. Null for any other child.
const cit* siblingSource(SyncProcessor* ctx, const cit* child, const cit* node)
{
    const auto* src = dynamic_cast<const cit*>(child->peer());
    return src && src != node && src->parent() == node->parent() && ctx->isFreshClone(child) ? src : nullptr;
}

// Where a clone of node goes among dest's children, starting from the place
// its index gives. The index counts siblings the other side may not hold, so
// two siblings brought over in different passes (or with siblings between
// them left behind) could land the wrong way round: among the clones of this
// merge, this side's order holds. Nothing else is moved from its index.
int keepCloneOrder(SyncProcessor* ctx, const cit* node, const cit* dest, int position)
{
    const int key = node->index();
    // The clones are in order among themselves. Too far right when the
    // nearest one on the left comes after node here.
    int from = 0;
    bool movedLeft = false;
    for (int i = position - 1; i >= 0; --i) {
        const cit* src = siblingSource(ctx, dest->childAt(i), node);
        if (!src)
            continue;
        if (src->index() < key) {
            from = src->index() + 1;
            break;
        }
        position = i;
        movedLeft = true;
    }
    if (movedLeft)
        return position;
    // Too far left when a sibling between that one's source and node here
    // has its clone on the right. Walked here, not there: on a first sync
    // the two are neighbours, while the list there may be long.
    const cit* p = node->parent();
    for (int j = from; j < key; ++j) {
        const auto* c = dynamic_cast<const cit*>(p->childAt(j)->peer());
        // One standing right at the place (">="): node goes after it too.
        if (c && c->parent() == dest && c->index() >= position && ctx->isFreshClone(c))
            position = c->index() + 1;
    }
    return position;
}

} // namespace

// --- atomic clones ------------------------------------------------------------

cit_base* cit_base::cloneSyncAtomic(SyncProcessor* ctx)
{
    cit_base* y = newInstance();
    if (!y)
        return nullptr;
    y->setPersistantDB(ctx->otherPersistantDB);
    y->assignContent(this);
    y->setSyid(m_syid);
    y->setMvc(1);
    y->setSyncFlag(sf_MODIFIED | sf_MOVED);
    y->setMdc(ctx->otherDb->mdc + 1);
    y->markExtensionsSynced(ctx);
    return y;
}

cit_base* dlink::cloneSyncAtomic(SyncProcessor* ctx)
{
    if (!m_target) {
        VLM_FAIL(QStringLiteral("expected dependant ") + toDebugString());
        return nullptr;
    }
    cit* t2 = ctx->otherDb->counterpartOf(m_target);
    if (!t2) {
        VLM_FAIL(QStringLiteral("expected dependant ") + toDebugString());
        return nullptr;
    }
    cit_base* y = cit_base::cloneSyncAtomic(ctx);
    auto* l = dynamic_cast<dlink*>(y);
    if (!l) {
        VLM_FAIL(QStringLiteral("expected link object ") + toDebugString());
        if (y)
            y->release();
        return nullptr;
    }
    l->setDependItem(t2);
    return l;
}

extension* extension::cloneSyncAtomic(SyncProcessor* ctx)
{
    extension* y = newInstance();
    if (!y)
        return nullptr;
    y->assignContent(this);
    y->setSyncFlag(sf_MODIFIED | sf_MOVED);
    y->setMdc(ctx->otherDb->mdc + 1);
    return y;
}

extension* extension::cloneIntoOwner(SyncProcessor* ctx, cit* o2)
{
    extension* y = cloneSyncAtomic(ctx);
    if (!y) {
        VLM_FAIL(QStringLiteral("Failed to clone atomic extension ") + toDebugString());
        return nullptr;
    }
    if (!o2->addExtension(y)) {
        VLM_FAIL(QStringLiteral("extension was not added ") + toDebugString());
        y->release();
        return nullptr;
    }
    y->setSyncFlag(sf_MODIFIED | sf_MOVED);
    setSyncFlag(sf_MODIFIED | sf_MOVED);
    ctx->recordClonedExtension(y);
    return y;
}

// --- clones and moves of attachables -------------------------------------------

attachable* comment::cloneToOtherDB(SyncProcessor* ctx) { return cloneAttachable(this, ctx, ak_COMMENT); }
attachable* image::cloneToOtherDB(SyncProcessor* ctx) { return cloneAttachable(this, ctx, ak_IMAGE); }
attachable* dlink::cloneToOtherDB(SyncProcessor* ctx)
{
    // The same dependency made on both sides since the last sync: the other
    // owner refuses a second link to that predecessor, so its link takes
    // this one's identity and the two become one.
    cit* o2 = m_owner ? ctx->otherDb->counterpartOf(m_owner) : nullptr;
    cit* t2 = m_target ? ctx->otherDb->counterpartOf(m_target) : nullptr;
    if (o2 && t2) {
        dlink* twin = o2->findLinkTo(t2);
        if (twin && twin->syid() != m_syid && !ctx->thisDb->attachableIndex.contains(twin->syid())) {
            ctx->otherDb->attachableIndex.remove(twin->syid());
            twin->setSyid(m_syid);
            ctx->otherDb->attachableIndex.insert(m_syid, twin);
            cit_base::link(twin, this);
            // A new identity is news to every other copy of this side: the
            // one that knew the old one drops it as deleted and takes this.
            twin->setMdc(ctx->otherDb->mdc + 1);
            twin->requestPersistance(np_SYNC);
            twin->setSyncFlag(sf_MODIFIED | sf_MOVED);
            setSyncFlag(sf_MODIFIED | sf_MOVED);
            ctx->recordClonedLink(twin);
            return twin;
        }
    }
    return cloneAttachable(this, ctx, ak_LINK);
}
attachable* word::cloneToOtherDB(SyncProcessor* ctx) { return cloneAttachable(this, ctx, ak_WORD); }

bool comment::moveToOtherOwner(SyncProcessor* ctx, attachable* o) { return moveAttachable(this, ctx, o, ak_COMMENT); }
bool image::moveToOtherOwner(SyncProcessor* ctx, attachable* o) { return moveAttachable(this, ctx, o, ak_IMAGE); }
bool dlink::moveToOtherOwner(SyncProcessor* ctx, attachable* o) { return moveAttachable(this, ctx, o, ak_LINK); }
bool word::moveToOtherOwner(SyncProcessor* ctx, attachable* o) { return moveAttachable(this, ctx, o, ak_WORD); }

// --- registration ---------------------------------------------------------------

bool SyncProcessor::registerItemClone(cit* y, cit* s)
{
    cdb* d = y->syncDB();
    if (!d) {
        VLM_FAIL(QStringLiteral("expected valid sdb ") + y->toDebugString());
        return false;
    }
    if (d->itemIndex.contains(y->syid())) {
        VLM_FAIL(QStringLiteral("can't create clone - item with the same SYID already exists in destination DB ")
                 + y->toDebugString());
        return false;
    }
    s->setSyncFlag(sf_MODIFIED | sf_MOVED);
    d->itemIndex.insert(y->syid(), y);
    cit_base::link(y, s);
    recordClonedItem(y);
    noteFreshClone(y, s);
    return true;
}

void SyncProcessor::registerRecreatedParent(cit* y, cit* s)
{
    if (cdb* d = y->syncDB()) {
        d->itemIndex.insert(y->syid(), y);
        cit_base::link(y, s);
    }
    s->clearSyncFlag(sf_LOST);
    noteFreshClone(y, s);
}

bool SyncProcessor::registerAttachableClone(attachable* y, attachable* s)
{
    if (!y) {
        VLM_FAIL(QStringLiteral("expected clone"));
        return false;
    }
    if (!y->owner()) {
        VLM_FAIL(QStringLiteral("expected comment owner ") + y->toDebugString());
        return false;
    }
    if (!s) {
        VLM_FAIL(QStringLiteral("expected clone source"));
        return false;
    }
    if (!s->owner()) {
        VLM_FAIL(QStringLiteral("expected source owner ") + s->toDebugString());
        return false;
    }
    cdb* d = y->syncDB();
    if (!d) {
        VLM_FAIL(QStringLiteral("expected valid sdb ") + y->toDebugString());
        return false;
    }
    if (d->attachableIndex.contains(y->syid())) {
        VLM_FAIL(QStringLiteral("can't create clone - object with the same SYID already exists in destination DB ")
                 + y->toDebugString());
        return false;
    }
    y->setSyncFlag(sf_MODIFIED | sf_MOVED);
    s->setSyncFlag(sf_MODIFIED | sf_MOVED);
    d->attachableIndex.insert(y->syid(), y);
    cit_base::link(y, s);
    if (auto* c = dynamic_cast<comment*>(y))
        recordClonedComment(c);
    else if (auto* l = dynamic_cast<dlink*>(y))
        recordClonedLink(l);
    else if (auto* i = dynamic_cast<image*>(y))
        recordClonedImage(i, dynamic_cast<image*>(s));
    else if (auto* w = dynamic_cast<word*>(y))
        recordClonedWord(w);
    return true;
}

bool SyncProcessor::registerCommentClone(comment* y, comment* s)
{
    if (!registerAttachableClone(y, s))
        return false;
    if (image* j = s->ownerImage()) {
        if (!j->hasValidSyid())
            VLM_FAIL(QStringLiteral("expected valid owner image SYID ") + j->toDebugString());
        qCDebug(vlmLog).noquote() << "found-source-image-owner" << j->toDebugString();
        if (!y->ownerImage()) {
            if (image* j2 = y->owner()->findImageBySyid(j->syid()))
                j2->addComment(y);
            else
                VLM_FAIL(QStringLiteral("failed to locate local image owner ") + y->toDebugString());
        }
    }
    return true;
}

// --- items under the other parent ----------------------------------------------

cit* cit::ensureOtherParent(SyncProcessor* ctx)
{
    if (!m_parent) {
        VLM_FAIL(QStringLiteral("Invalid parent pointer ") + toDebugString());
        return nullptr;
    }
    int position = -1;
    cit* p2 = ensureParentClone(ctx, position);
    if (!p2) {
        VLM_FAIL(QStringLiteral("Failed to ensure other-DB parent ") + toDebugString());
        return nullptr;
    }
    cit_base* yb = cloneSyncAtomic(ctx);
    auto* y = dynamic_cast<cit*>(yb);
    if (!y) {
        VLM_FAIL(QStringLiteral("cloneSyncAtomic failed for ") + toDebugString());
        if (yb)
            yb->release();
        return nullptr;
    }
    if (!p2->insertChild(position, y)) {
        y->release();
        return nullptr;
    }
    if (!ctx->registerItemClone(y, this)) {
        p2->remove_cit(y, true);
        return nullptr;
    }
    cloneMissingAttachments(this, ctx);
    return y;
}

cit* cit::ensureParentClone(SyncProcessor* ctx, int& position)
{
    cit* p = m_parent;
    if (!p) {
        VLM_FAIL(QStringLiteral("Invalid parent pointer ") + toDebugString());
        return nullptr;
    }
    position = p->indexOfChild(this);
    cit* answer = nullptr;
    if (p == ctx->thisDb->topicRoot) {
        qCDebug(vlmLog).noquote() << "[snc] full branch recreation" << title() << "owner-folder" << p->title();
        answer = ctx->otherDb->topicRoot;
    } else {
        answer = ctx->otherDb->counterpartOf(p);
        if (!answer) {
            qCDebug(vlmLog) << "[snc] need parent's clone..";
            int gpos = -1;
            cit* g = p->ensureParentClone(ctx, gpos);
            if (!g) {
                VLM_FAIL(QStringLiteral("no grandparent recovery, giwing up ") + p->toDebugString());
                return nullptr;
            }
            cit_base* cb = p->cloneSyncAtomic(ctx);
            auto* c = dynamic_cast<cit*>(cb);
            if (!c) {
                if (cb)
                    cb->release();
                return nullptr;
            }
            if (!g->insertChild(gpos, c)) {
                c->release();
                return nullptr;
            }
            qCDebug(vlmLog) << "[snc] cloned parent into remote DB..";
            ctx->registerRecreatedParent(c, p);
            cloneMissingAttachments(p, ctx);
            answer = c;
        }
    }
    if (!answer)
        return nullptr;
    if (position < 0 || position > answer->childCount())
        position = answer->childCount();
    position = keepCloneOrder(ctx, this, answer, position);
    return answer;
}

cit* word_group::ensureParentClone(SyncProcessor* ctx, int& position)
{
    cit* root = ctx->otherDb->wordGroupRoot;
    if (!root)
        return nullptr;
    position = m_parent ? m_parent->indexOfChild(this) : -1;
    if (position < 0 || position > root->childCount())
        position = root->childCount();
    return root;
}

bool cit::moveInOtherDB(SyncProcessor* ctx, cit* y)
{
    cit* p = m_parent;
    cit* q = y->parent();
    if (!p) {
        VLM_FAIL(QStringLiteral("Invalid parent object in our DB. ") + toDebugString());
        return false;
    }
    if (!q) {
        VLM_FAIL(QStringLiteral("Invalid parent object in other DB. ") + y->toDebugString());
        return false;
    }
    cit* n = q;
    int idx = -1;
    if (p->syid().compare(q->syid(), Qt::CaseInsensitive) != 0) {
        n = ensureParentClone(ctx, idx);
        if (!n) {
            VLM_FAIL(QStringLiteral("Failed to ensure parent in other DB. ") + toDebugString());
            return false;
        }
        qCDebug(vlmLog).noquote() << "<<< [snc] moving from" << q->id() << q->title() << "to" << n->id() << n->title();
    }
    if (n == y) {
        VLM_FAIL(QStringLiteral("Failed to ensure parent in other DB. ") + toDebugString());
        return false;
    }
    // The new parent lies inside the moved subtree on the other side (each
    // side moved a node under the other's branch). This side's shape wins:
    // the first node on the way down to the new parent that is not below us
    // here goes back to where this side has it.
    if (childOnPathTo(y, n)) {
        std::vector<cit*> path;
        for (cit* m = n; m && m != y; m = m->parent())
            path.push_back(m);
        cit* c = path.back();
        cit* mine = nullptr;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            cit* m = ctx->thisDb->counterpartOf(*it);
            if (!m || !isBelow(m, this)) {
                c = *it;
                mine = m;
                break;
            }
        }
        // Where c goes: under its parent here, on that side (recreated there
        // when that side deleted it). When that side moved that parent into
        // the moved subtree too, the parent goes back to its place here
        // first, and so on up: each of them ends where this side has it.
        // Only when none is found is c put in the old place of y there.
        std::vector<std::pair<cit*, cit*>> chain{{c, mine}}; // (node there, its counterpart here)
        cit* dest = q;
        int at = y->index();
        bool found = false;
        for (cit* m = mine; m && m->parent();) {
            int pos = -1;
            cit* d2 = m->ensureParentClone(ctx, pos);
            if (!d2 || d2 == y)
                break;
            if (!childOnPathTo(y, d2)) {
                dest = d2;
                at = pos;
                found = true;
                break;
            }
            // In there only until a move this side has still to carry takes
            // its branch out: that side's place of it holds.
            if (leavesWithPendingMove(ctx, d2, y))
                break;
            m = m->parent();
            chain.emplace_back(d2, m);
        }
        if (!found)
            chain.resize(1);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            cit* node = it->first;
            if (it != chain.rbegin()) {
                // Under the one placed just before, at its index here.
                dest = std::prev(it)->first;
                at = it->second->index();
            }
            if (isBelow(dest, node) || !node->parent()->remove_cit(node, false)
                || !dest->insertChild(at < 0 || at > dest->childCount() ? dest->childCount() : at, node))
                return false;
            node->setSyncFlag(sf_MOVED);
            node->setMvc(ctx->otherDb->mdc + 1);
            node->requestPersistance(np_POS);
            node->requestPersistance(np_SYNC);
            ctx->recordMovedItem(node);
            if (it->second)
                it->second->setSyncFlag(sf_MOVED);
        }
    }
    if (!q->remove_cit(y, false))
        return false;
    idx = p->indexOfChild(this);
    if (idx < 0 || idx > n->childCount())
        idx = n->childCount();
    if (!n->insertChild(idx, y))
        return false;
    y->requestPersistance(np_POS);
    ctx->recordMovedItem(y);
    return true;
}

} // namespace snc
