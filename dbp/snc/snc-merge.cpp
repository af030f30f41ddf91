// The merge passes that carry one side's changes to the other: modified,
// moved and compound (attachables and extensions), and the orphan check.
#include "frame/diag.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include <QDebug>

#define VLM_UNIT "snc"

namespace snc {

namespace {

template <class T>
bool syncAttachableList(const std::vector<T*>& list, SyncProcessor* ctx)
{
    for (T* a : listSnapshot(list))
        if (!a->syncModified(ctx) || !a->syncMoved(ctx))
            return false;
    return true;
}

bool checkThisDb(const cdb* d, SyncProcessor* ctx)
{
    if (d == ctx->thisDb)
        return true;
    VLM_FAIL(QStringLiteral("DB pointer invalid %1 %2")
                 .arg(QString::number(quintptr(d)), QString::number(quintptr(ctx->thisDb))));
    return false;
}

} // namespace

// --- content carried across -----------------------------------------------------

void SyncProcessor::assignModified(cit_base* y, cit_base* x)
{
    if (quint32(y->mdc()) > otherSyncedCounter) {
        y->setSyncFlag(sf_AMBIGUOUS);
        x->setSyncFlag(sf_AMBIGUOUS);
        recordAmbiguous(y, x);
    }
    y->assignContent(x);
    y->setSyncFlag(sf_MODIFIED);
    y->setMdc(otherDb->mdc + 1);
    y->requestPersistance(np_SYNC);
    if (y->syncDB() != otherDb)
        VLM_FAIL(QStringLiteral("expected valid syncDB assignment ") + y->toDebugString());
    recordAssigned(y, x);
}

void SyncProcessor::assignExtension(extension* f, extension* e)
{
    if (quint32(f->mdc()) > otherSyncedCounter) {
        f->setSyncFlag(sf_AMBIGUOUS);
        e->setSyncFlag(sf_AMBIGUOUS);
        recordAmbiguousExtension(f);
    }
    f->assignContent(e);
    f->setSyncFlag(sf_MODIFIED);
    f->setMdc(otherDb->mdc + 1);
    f->requestPersistance(np_SYNC);
    recordAssignedExtension(f);
}

// --- the passes -------------------------------------------------------------------

bool cit::syncModified(SyncProcessor* ctx)
{
    return walkSubtree(this, [ctx](cit* n) { return n->syncModifiedOwn(ctx); });
}

bool cit::syncModifiedOwn(SyncProcessor* ctx)
{
    if (!hasValidSyid())
        VLM_FAIL(QStringLiteral("node without valid SYID in modified pass ") + toDebugString());
    if (isModifiedSinceSync(ctx)) {
        if (!hasSyncFlag(sf_MODIFIED)) {
            if (cit* y = ctx->otherDb->counterpartOf(this)) {
                ctx->assignModified(y, this);
                setSyncFlag(sf_MODIFIED);
            } else if (!ensureOtherParent(ctx)) {
                VLM_FAIL(QStringLiteral("Failed to clone item ") + toDebugString());
                return false;
            } else {
                setSyncFlag(sf_MODIFIED);
            }
        }
    } else if (!ctx->otherDb->counterpartOf(this) && !hasChangesSinceSync(ctx)) {
        // Unchanged and missing there. (The counterpart is looked at first:
        // it is at hand, the changes of every attachment are not.)
        setSyncFlag(sf_LOST);
        ctx->noteLostMarked(ctx->thisDb);
    }
    return true;
}

bool attachable::syncModified(SyncProcessor* ctx)
{
    if (isModifiedSinceSync(ctx)) {
        if (hasSyncFlag(sf_MODIFIED))
            return true;
        if (attachable* b = ctx->otherDb->counterpartOf(this)) {
            ctx->assignModified(b, this);
        } else if (!cloneToOtherDB(ctx)) {
            ctx->recordCloneFailed(this);
            VLM_FAIL(QStringLiteral("Failed to clone attachable ") + toDebugString());
        }
        setSyncFlag(sf_MODIFIED);
        return true;
    }
    if (!isMovedSinceSync(ctx) && !ctx->otherDb->counterpartOf(this)) {
        // Unchanged and missing there: deleted on the other side, unless
        // its owner was only now brought back there (it changed here after
        // the other side deleted it), which brings its attachments along, or
        // it is an image whose caption changed here: a change beats a
        // deletion, and a caption lives only with its image.
        cit* o2 = m_owner ? ctx->otherDb->counterpartOf(m_owner) : nullptr;
        if ((ctx->isFreshClone(o2) || hasChangedCaption(ctx)) && cloneToOtherDB(ctx))
            return true;
        setSyncFlag(sf_LOST);
        ctx->noteLostMarked(ctx->thisDb);
    }
    return true;
}

bool cit::syncMoved(SyncProcessor* ctx)
{
    return walkSubtree(this, [ctx](cit* n) { return n->syncMovedOwn(ctx); });
}

bool cit::syncMovedOwn(SyncProcessor* ctx)
{
    if (isMovedSinceSync(ctx) && !hasSyncFlag(sf_MOVED)) {
        if (cit* y = ctx->otherDb->counterpartOf(this)) {
            if (!moveInOtherDB(ctx, y))
                return false;
            setSyncFlag(sf_MOVED);
            y->setSyncFlag(sf_MOVED);
            y->setMvc(ctx->otherDb->mdc + 1);
            y->requestPersistance(np_SYNC);
        } else {
            cit* c = ensureOtherParent(ctx);
            if (!c) {
                VLM_FAIL(QStringLiteral("Failed to clone item ") + toDebugString());
                return false;
            }
            setSyncFlag(sf_MOVED);
            c->setSyncFlag(sf_MOVED);
            c->setMvc(ctx->otherDb->mdc + 1);
            c->requestPersistance(np_SYNC);
        }
    }
    return true;
}

bool word_group::syncMoved(SyncProcessor*)
{
    setSyncFlag(sf_MOVED);
    return true;
}

bool attachable::syncMoved(SyncProcessor* ctx)
{
    if (isMovedSinceSync(ctx) && !hasSyncFlag(sf_MOVED)) {
        if (attachable* b = ctx->otherDb->counterpartOf(this)) {
            if (!moveToOtherOwner(ctx, b))
                return false;
            setSyncFlag(sf_MOVED);
            b->setSyncFlag(sf_MOVED);
        } else {
            attachable* c = cloneToOtherDB(ctx);
            if (!c) {
                ctx->recordCloneFailed(this);
                VLM_FAIL(QStringLiteral("Failed to clone attachable ") + toDebugString());
                return false;
            }
            setSyncFlag(sf_MOVED);
            c->setSyncFlag(sf_MOVED);
        }
    }
    return true;
}

bool cit::syncCompound(SyncProcessor* ctx)
{
    return walkSubtree(this, [ctx](cit* n) { return n->syncCompoundOwn(ctx); });
}

bool cit::syncCompoundOwn(SyncProcessor* ctx)
{
    // The counterpart first: it is at hand, the changes of every attachment
    // are not.
    if (!ctx->otherDb->counterpartOf(this) && hasChangesSinceSync(ctx)) {
        if (!ensureOtherParent(ctx)) {
            VLM_FAIL(QStringLiteral("inner error - unexpected NULL ") + toDebugString());
            return false;
        }
    }
    if (!syncAttachableList(images(), ctx) || !syncAttachableList(m_comments, ctx)
        || !syncAttachableList(links(), ctx))
        return false;
    for (extension* e : listSnapshot(extensions()))
        if (!e->syncToOtherDB(ctx))
            return false;
    return true;
}

bool word_group::syncCompound(SyncProcessor* ctx)
{
    return cit::syncCompound(ctx) && syncAttachableList(m_words, ctx);
}

bool extension::syncToOtherDB(SyncProcessor* ctx)
{
    cit* o = m_owner;
    if (!o) {
        VLM_FAIL(QStringLiteral("expected owner of extension") + toDebugString());
        return false;
    }
    if (isModifiedSinceSync(ctx) && !hasSyncFlag(sf_MODIFIED)) {
        cit* o2 = ctx->otherDb->counterpartOf(o);
        if (!o2) {
            VLM_FAIL(QStringLiteral("expected other DB owner of extension") + toDebugString());
            return false;
        }
        if (extension* f = o2->findExtension(extensionType())) {
            ctx->assignExtension(f, this);
        } else if (!cloneIntoOwner(ctx, o2)) {
            VLM_FAIL(QStringLiteral("Failed to clone extension ") + toDebugString());
            return false;
        }
        setSyncFlag(sf_MODIFIED);
    } else if (!hasSyncFlag(sf_MODIFIED)) {
        // An owner brought back to the other side only now (it changed here
        // after the other side deleted it) takes its unchanged extension along,
        // as it takes its notes and images.
        cit* o2 = ctx->otherDb->counterpartOf(o);
        if (o2 && ctx->isFreshClone(o2) && !o2->findExtension(extensionType()) && !cloneIntoOwner(ctx, o2)) {
            VLM_FAIL(QStringLiteral("Failed to clone extension ") + toDebugString());
            return false;
        }
    }
    return true;
}

bool cit::prepareSyncStep2(SyncProcessor* ctx)
{
    return walkSubtree(this, [ctx](cit* n) { return n->prepareSyncStep2Own(ctx); });
}

bool cit::prepareSyncStep2Own(SyncProcessor* ctx)
{
    cit* p = m_parent;
    if (p && p->parent() && !isMovedSinceSync(ctx)) {
        cit* y = ctx->otherDb->counterpartOf(this);
        const quint32 other = ctx->otherSyncedCounter;
        // A parent paired with y's parent has its SYID: no compare.
        if (y && other != 0 && other != 0xFFFFFFFFu && quint32(y->mvc()) <= other && y->parent()
            && y->parent() != p->peer() && y->parent()->syid() != p->syid()) {
            qCDebug(vlmLog).noquote() << "D<<" << "orphant" << toDebugString() << "|" << p->toDebugString() << "|"
                               << y->parent()->toDebugString();
            ctx->recordOrphan(this);
            if (const cdb* d = syncDB())
                m_mvc = d->mdc + 1;
            requestPersistance(np_SYNC);
        }
    }
    return true;
}

// --- database-level passes ----------------------------------------------------------

namespace {
// Runs a node pass over the children of the topic root and, when asked, of
// the word-group root; stops at the first false.
template <class Pass>
bool overRoots(cdb* d, bool withGroups, Pass pass)
{
    for (cit* c : std::vector<cit*>(d->topicRoot->children()))
        if (!pass(c))
            return false;
    if (withGroups && d->wordGroupRoot)
        for (cit* g : std::vector<cit*>(d->wordGroupRoot->children()))
            if (!pass(g))
                return false;
    return true;
}
} // namespace

bool cdb::processSyncModified(SyncProcessor* ctx)
{
    return checkThisDb(this, ctx) && overRoots(this, true, [ctx](cit* c) { return c->syncModified(ctx); });
}

bool cdb::processSyncMoved(SyncProcessor* ctx)
{
    return checkThisDb(this, ctx) && overRoots(this, false, [ctx](cit* c) { return c->syncMoved(ctx); });
}

bool cdb::processSyncCompound(SyncProcessor* ctx)
{
    return checkThisDb(this, ctx) && overRoots(this, true, [ctx](cit* c) { return c->syncCompound(ctx); });
}

bool cdb::prepareSyncStep2(SyncProcessor* ctx)
{
    return overRoots(this, false, [ctx](cit* c) { return c->prepareSyncStep2(ctx); });
}

} // namespace snc
