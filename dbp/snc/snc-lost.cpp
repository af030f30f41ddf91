// After the passes: deletion of what the other side deleted, cloning of what
// still has no counterpart, duplicate default word groups, and repair of
// position differences towards the local order.
#include "frame/diag.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include <QDebug>

#define VLM_UNIT "snc"

namespace snc {

namespace {

// Kills the identity-lost elements of one list; stops at an element whose
// kill left the list as it was.
template <class T, class Record>
void deleteLostAttachablesOfList(const std::vector<T*>& list, SyncProcessor* ctx, Record record)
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
        record(a); // holds a reference: the object outlives its kill
        a->kill();
        if (list.size() >= before) {
            syncLogError(QStringLiteral("delete-failed-on-attahable %1").arg(dbg), VLM_UNIT, __LINE__);
            return;
        }
    }
}

const char* sideLabel(SyncProcessor* ctx, const cit_base* o)
{
    return o->syncDB() == ctx->localDb ? "local" : "remote";
}

const char* cloneDirection(SyncProcessor* ctx, const cdb* source)
{
    return source == ctx->localDb ? "to remote DB" : "to local DB";
}

template <class T, class RecordErr, class RecordLost>
bool cloneLostAttachablesOfList(const std::vector<T*>& list, SyncProcessor* ctx, const cdb* other,
                                RecordErr recordErr, RecordLost recordLost)
{
    bool ok = true;
    for (T* a : std::vector<T*>(list)) {
        if (attachable* b = other->findAttachableBySyid(a->syid())) {
            quint32 mask = 0;
            // A pair unchanged on both sides since the last sync was equal
            // then; what neither side has read from its file is not read now.
            const quint32 synced = ctx->otherSyncedCounter;
            const bool settled = !a->isModifiedSinceSync(ctx) && synced != 0 && synced != 0xFFFFFFFFu
                && quint32(b->mdc()) <= synced;
            if (!(settled ? a->checkSettledIdentity(b, mask) : a->checkIdentity(b, mask)))
                recordErr(a, mask);
            continue;
        }
        recordLost(a);
        if (!a->owner()) {
            VLM_FAIL(QStringLiteral("expected object owner ") + a->toDebugString());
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

} // namespace

// --- deletion ----------------------------------------------------------------------

bool cit::deleteLostAttachables(SyncProcessor* ctx)
{
    deleteLostAttachablesOfList(m_images, ctx, [ctx](image* e) { ctx->recordDeletedImage(e); });
    deleteLostAttachablesOfList(m_comments, ctx, [ctx](comment* e) { ctx->recordDeletedComment(e); });
    deleteLostAttachablesOfList(m_links, ctx, [ctx](dlink* e) { ctx->recordDeletedLink(e); });
    for (cit* c : std::vector<cit*>(m_children))
        if (!c->deleteLostAttachables(ctx))
            return false;
    return true;
}

bool word_group::deleteLostAttachables(SyncProcessor* ctx)
{
    // A word deleted on one side goes on the other as a note does; left in
    // place it would keep the two sides apart for good.
    if (!cit::deleteLostAttachables(ctx))
        return false;
    deleteLostAttachablesOfList(m_words, ctx, [ctx](word* e) { ctx->recordDeletedWord(e); });
    return true;
}

void cit::recordSubtreeImagesDeleted(SyncProcessor* ctx)
{
    for (image* img : m_images)
        ctx->recordDeletedImage(img);
    for (cit* c : m_children)
        c->recordSubtreeImagesDeleted(ctx);
}

bool cit::deleteLostChildren(SyncProcessor* ctx)
{
    int i = 0;
    while (i < childCount()) {
        cit* k = m_children[size_t(i)];
        if (!k->isIdentityLost(ctx)) {
            ++i;
            continue;
        }
        k->recordSubtreeImagesDeleted(ctx);
        ctx->recordDeletedItem(k); // holds a reference: k outlives its kill
        const QString dbg = k->toDebugString();
        k->kill();
        if (childAt(i) == k) {
            // Left in place: go on with the next one rather than loop.
            syncLogError(QStringLiteral("delete-failed-on-item %1").arg(dbg), VLM_UNIT, __LINE__);
            ++i;
        }
    }
    for (cit* c : std::vector<cit*>(m_children))
        if (!c->deleteLostChildren(ctx))
            return false;
    return true;
}

bool cdb::deleteLostChildren(SyncProcessor* ctx)
{
    if (!topicRoot->deleteLostChildren(ctx))
        return false;
    return !wordGroupRoot || wordGroupRoot->deleteLostChildren(ctx);
}

// --- lost identity -----------------------------------------------------------------

bool cit::cloneLostIdentity(SyncProcessor* ctx)
{
    bool ok = true;
    if (cit* y = ctx->otherDb->findBySyid(m_syid)) {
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
             m_images, ctx, other, [ctx](image* e, quint32 m) { ctx->recordImageIdentityError(e, m); },
             [ctx](image* e) { ctx->recordImageIdentityLost(e); })
        && ok;
    ok = cloneLostAttachablesOfList(
             m_comments, ctx, other, [ctx](comment* e, quint32 m) { ctx->recordCommentIdentityError(e, m); },
             [ctx](comment* e) { ctx->recordCommentIdentityLost(e); })
        && ok;
    ok = cloneLostAttachablesOfList(
             m_links, ctx, other, [ctx](dlink* e, quint32 m) { ctx->recordLinkIdentityError(e, m); },
             [ctx](dlink* e) { ctx->recordLinkIdentityLost(e); })
        && ok;
    for (cit* c : std::vector<cit*>(m_children))
        ok = c->cloneLostIdentity(ctx) && ok;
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
    if (candidates.size() > 1) {
        syncLog(QStringLiteral("found duplicate default word_group with dupe map size: %1").arg(candidates.size()));
        // Each side keeps the group with the smallest SYID, so both keep the
        // same one; the words of the others move into it and only the groups
        // emptied that way go.
        word_group* keeper = candidates.front();
        for (word_group* g : candidates)
            if (g->syid() < keeper->syid())
                keeper = g;
        std::vector<word_group*> emptied;
        for (word_group* g : candidates) {
            if (g == keeper)
                continue;
            for (word* w : std::vector<word*>(g->words())) {
                if (!keeper->canAcceptWord(w) || !g->removeWord(w, false))
                    continue;
                keeper->insertWord(w, 0);
                w->requestPersistance(np_POS);
                ctx->recordMovedWord(w, g);
            }
            if (g->words().empty())
                emptied.push_back(g);
        }
        syncLog(QStringLiteral("ready to clean duplicate default word_group with dupe map size: %1")
                    .arg(emptied.size()));
        for (word_group* g : emptied) {
            ctx->recordDeletedItem(g);
            if (!g->kill())
                syncLogError(QStringLiteral("delete-failed-on-item %1").arg(g->toDebugString()), VLM_UNIT, __LINE__);
        }
    }
    bool ok = true;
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
    for (cit* c : std::vector<cit*>(topicRoot->children()))
        ok = c->cloneLostIdentity(ctx) && ok;
    if (wordGroupRoot)
        ok = wordGroupRoot->cloneLostIdentity(ctx) && ok;
    return ok;
}

// --- identity errors ---------------------------------------------------------------

bool SyncProcessor::resolveIdentityErrors()
{
    for (const auto& e : m_localItemErrors) {
        cit* item = e.first;
        const quint32 mask = e.second;
        cit* p = item->parent();
        if (!p)
            continue;
        if (!(mask & idf_PPOS)) {
            VLM_FAIL(QStringLiteral("atomic content identity error resolution not implemented..%1").arg(mask));
            continue;
        }
        cit* r = remoteDb->findBySyid(item->syid());
        if (!r) {
            VLM_FAIL(QStringLiteral("expected other DB item ") + item->toDebugString());
            return false;
        }
        cit* rp = r->parent();
        if (!rp || rp->syid() != p->syid())
            rp = remoteDb->findBySyid(p->syid());
        if (!rp && p == localDb->topicRoot)
            rp = remoteDb->topicRoot;
        if (!rp || r->parent() != rp) {
            VLM_FAIL(QStringLiteral("expected other DB parent ") + p->toDebugString());
            return false;
        }
        const int want = p->indexOfChild(item);
        if (want == rp->indexOfChild(r))
            continue;
        rp->remove_cit(r, false);
        rp->insertChild(std::min(want, rp->childCount()), r);
        recordPositionResolved(r);
        r->requestPersistance(np_POS);
    }
    for (const auto& e : m_localImageErrors) {
        image* g = e.first;
        const quint32 mask = e.second;
        cit* o = g->owner();
        if (!o)
            continue;
        if (!(mask & idf_PPOS)) {
            VLM_FAIL(QStringLiteral("atomic content identity error resolution not implemented..%1").arg(mask));
            continue;
        }
        auto* h = dynamic_cast<image*>(remoteDb->findAttachableBySyid(g->syid()));
        if (!h) {
            VLM_FAIL(QStringLiteral("expected other DB image ") + g->toDebugString());
            break;
        }
        cit* o2 = remoteDb->findBySyid(o->syid());
        if (!o2 || h->owner() != o2) {
            VLM_FAIL(QStringLiteral("expected other DB owner ") + o->toDebugString());
            break;
        }
        const int want = o->indexOfImage(g);
        if (want == o2->indexOfImage(h))
            continue;
        o2->removeImage(h, false);
        o2->insertImage(std::min(want, int(o2->images().size())), h);
        recordImagePositionResolved(h);
        h->requestPersistance(np_POS);
    }
    return true;
}

} // namespace snc
