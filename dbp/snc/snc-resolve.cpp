// Image-file transfer requests: made by the merge for every image whose
// content went to the other side, that it deleted or gave another owner.
#include "snc/snc-resolve.h"

#include "frame/diag.h"
#include "frame/safe-names.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include <QDebug>

#define VLM_UNIT "snc"

namespace snc {

namespace {
bool validId(int id)
{
    return id != 0 && id != -1;
}

// A media file name from a database becomes part of a path later: it must
// name a file inside its folder and nothing else.
bool isPlainMediaName(const QString& name)
{
    return dbp::isPlainFileName(name);
}

// A name that must not come in: an empty one is the name of an image whose
// file is still to be made, not a path.
bool isRefusedMediaName(const QString& name)
{
    return !name.isEmpty() && !isPlainMediaName(name);
}

// An image without a row id: logged in the sync log and as a failed check.
void reportBadImageId(const char* what, const image* img)
{
    const QString msg = QLatin1String(what) + QLatin1Char(' ') + img->toDebugString();
    syncLog(msg);
    vlm::failedCheck(VLM_UNIT, __LINE__, msg);
}

bool sameDb(const image* a, const image* b)
{
    return a->owner() && b->owner() && a->owner()->syncDB() == b->owner()->syncDB();
}

bool checkOwner(const image* img)
{
    if (!img->owner()) {
        VLM_FAIL(QStringLiteral("expected owner ") + img->toDebugString());
        return false;
    }
    if (!img->owner()->parent()) {
        VLM_FAIL(QStringLiteral("expected owner parent ") + img->toDebugString());
        return false;
    }
    return true;
}
// A request holds one reference on each image it names.
void releaseImageRef(image*& slot)
{
    if (image* i = slot) {
        slot = nullptr;
        i->release();
    }
}

void holdImage(image*& slot, image* img, const QString& replacedMessage)
{
    if (slot) {
        VLM_FAIL(replacedMessage);
        releaseImageRef(slot);
    }
    if (img)
        img->addRef();
    slot = img;
}

} // namespace

// --- the record --------------------------------------------------------------------

QString idDebugText(int id)
{
    return validId(id) ? QString::number(id) : QStringLiteral("#");
}

void ResolutionRequest::setOwnerRef(image* img)
{
    holdImage(m_ownerSource, img, QStringLiteral("expected empty resolution request image"));
}

void ResolutionRequest::setImageRef(image* img)
{
    holdImage(m_imageSource, img, QStringLiteral("expected empty image_id resolution request"));
}

void ResolutionRequest::releaseOwner()
{
    releaseImageRef(m_ownerSource);
}

void ResolutionRequest::releaseImage()
{
    releaseImageRef(m_imageSource);
}

QString ResolutionRequest::kindName(int t)
{
    static const char* const names[] = {"up", "down", "del-L", "del-R", "move-L", "move-R"};
    return (t >= 0 && t <= 5) ? QLatin1String(names[t]) : QString();
}

QString ResolutionRequest::toString() const
{
    if (update_type < 0 || update_type > 5)
        VLM_FAIL(QStringLiteral("ERR-upd-type %1").arg(update_type));
    return QStringLiteral("[type:%1 %2(%3/%4/%5) syid:%6 file-name:%7]")
        .arg(kindName(update_type), idDebugText(id), idDebugText(local_img_id), idDebugText(remote_owner_id),
             idDebugText(remote_owner2_id), syid, file_name);
}

bool ResolutionRequest::isSafeToResolve() const
{
    if (invalid || update_type < 0 || update_type > 5 || !isPlainMediaName(file_name))
        return false;
    if (remote_owner_id <= 0)
        return false;
    const bool needsImage = update_type == rk_UP || update_type == rk_DOWN || update_type == rk_MOVE_L
        || update_type == rk_MOVE_R;
    if (needsImage && local_img_id <= 0)
        return false;
    if ((update_type == rk_MOVE_L || update_type == rk_MOVE_R) && remote_owner2_id <= 0)
        return false;
    return true;
}

void completeResolutionRequests(ResolutionRequestList& list)
{
    for (ResolutionRequest& r : list) {
        if (image* src = r.ownerSource()) {
            r.remote_owner_id = src->owner() ? src->owner()->id() : -1;
            if (!validId(r.remote_owner_id))
                VLM_FAIL(QStringLiteral("expected valid owner id"));
            r.releaseOwner();
        }
        if (image* src = r.imageSource()) {
            r.local_img_id = src->id();
            if (!validId(r.local_img_id))
                VLM_FAIL(QStringLiteral("expected valid image id"));
            r.releaseImage();
        }
        // A request that cannot name its files stays pending, flagged.
        if (!r.isSafeToResolve()) {
            r.invalid = true;
            syncLog(QStringLiteral("invalid media request skipped ") + r.toString());
        }
    }
}

void releaseResolutionRequests(ResolutionRequestList& list)
{
    for (ResolutionRequest& r : list) {
        r.releaseOwner();
        r.releaseImage();
    }
}

// --- requests made by the merge ------------------------------------------------------

void SyncProcessor::addRequest(ResolutionRequest& r)
{
    if (!isPlainMediaName(r.file_name)) {
        syncLog(QStringLiteral("media file name refused, no transfer: ") + r.toString());
        r.releaseOwner();
        r.releaseImage();
        return;
    }
    requests->append(r);
}

void SyncProcessor::resolveOnAssign(image* t, image* s)
{
    if (!checkOwner(t) || !checkOwner(s))
        return;
    if (sameDb(t, s)) {
        VLM_FAIL(QStringLiteral("expected different DBs %1 %2").arg(t->toDebugString(), s->toDebugString()));
        return;
    }
    if (t->syid() != s->syid()) {
        VLM_FAIL(QStringLiteral("expected same syid images %1 %2").arg(t->toDebugString(), s->toDebugString()));
        return;
    }
    if (m_resolveOnAssign.count(t->syid())) {
        VLM_FAIL(QStringLiteral("duplicate syid in assign-resolve map ") + t->toDebugString());
        return;
    }
    if (!validId(s->id())) {
        reportBadImageId("invalid image DBID in resolve-on-assign (2)", s);
    }
    ResolutionRequest r;
    r.syid = t->syid();
    r.file_name = t->fileName();
    if (t->owner()->syncDB() == localDb) {
        r.update_type = rk_DOWN;
        r.local_img_id = t->id();
        r.remote_owner_id = s->owner()->id();
        if (!validId(r.remote_owner_id))
            r.setOwnerRef(s);
        if (!validId(t->id()))
            r.setImageRef(t);
    } else {
        r.update_type = rk_UP;
        r.local_img_id = s->id();
        r.remote_owner_id = t->owner()->id();
        r.setOwnerRef(t);
    }
    m_resolveOnAssign.insert(t->syid());
    addRequest(r);
}

void SyncProcessor::resolveOnDelete(image* img)
{
    if (!img->hasValidSyid())
        VLM_FAIL(QStringLiteral("expected valid SYID ") + img->toDebugString());
    if (m_resolveOnDelete.count(img->syid())) {
        VLM_FAIL(QStringLiteral("duplicate syid in del-resolve map ") + img->toDebugString());
        return;
    }
    if (!validId(img->id())) {
        reportBadImageId("invalid image DBID in resolve-on-delete (1)", img);
        return;
    }
    if (!img->owner()) {
        VLM_FAIL(QStringLiteral("expected owner ") + img->toDebugString());
        return;
    }
    ResolutionRequest r;
    r.syid = img->syid();
    r.file_name = img->fileName();
    r.local_img_id = img->id();
    r.remote_owner_id = img->owner()->id();
    r.update_type = img->owner()->syncDB() == localDb ? rk_DEL_L : rk_DEL_R;
    m_resolveOnDelete.insert(img->syid());
    addRequest(r);
}

void SyncProcessor::resolveOnMoved(image* img, cit* prev)
{
    if (!img->owner()) {
        VLM_FAIL(QStringLiteral("expected owner ") + img->toDebugString());
        return;
    }
    if (!img->hasValidSyid()) {
        VLM_FAIL(QStringLiteral("expected valid SYID ") + img->toDebugString());
        return;
    }
    if (!prev || prev->syncDB() != img->owner()->syncDB()) {
        VLM_FAIL(QStringLiteral("expected same syncDB ") + img->toDebugString());
        return;
    }
    if (prev == img->owner()) {
        qCDebug(vlmLog).noquote() << "same owner - skip media movement.." << img->toDebugString();
        return;
    }
    if (m_resolveOnMoved.count(img->syid())) {
        VLM_FAIL(QStringLiteral("duplicate syid in move-resolve map ") + img->toDebugString());
        return;
    }
    if (!validId(img->id())) {
        reportBadImageId("invalid image DBID in resolve-on-moved (1)", img);
        return;
    }
    ResolutionRequest r;
    r.syid = img->syid();
    r.file_name = img->fileName();
    r.local_img_id = img->id();
    r.remote_owner_id = img->owner()->id();
    r.remote_owner2_id = prev->id();
    r.update_type = img->owner()->syncDB() == localDb ? rk_MOVE_L : rk_MOVE_R;
    r.setOwnerRef(img);
    m_resolveOnMoved.insert(img->syid());
    addRequest(r);
}

// --- names that come in from the other side ------------------------------------

bool SyncProcessor::refuseUnsafeMediaNames()
{
    bool ok = true;
    // Each side in turn is this side: an image of this side is settled
    // against its counterpart on the other side.
    for (int side = 0; side < 2 && ok; ++side) {
        if (side == 1)
            swapRoles();
        ok = walkSubtree(thisDb->topicRoot, [this](cit* n) {
            for (image* img : listSnapshot(n->images()))
                if (isRefusedMediaName(img->fileName()) && !refuseUnsafeImage(img))
                    return false;
            return true;
        });
        if (side == 1)
            swapRoles();
    }
    return ok;
}

bool SyncProcessor::refuseUnsafeImage(image* img)
{
    const QString text = QStringLiteral("media-name-refused '%1' %2").arg(img->fileName(), img->toDebugString());
    qWarning().noquote() << text;
    auto* other = dynamic_cast<image*>(otherDb->counterpartOf(static_cast<const attachable*>(img)));
    if (other && !isRefusedMediaName(other->fileName())) {
        // The copy with a plain name wins, file and all: this side takes its
        // content (and its file through the transfer request) as if it had
        // changed there.
        syncLog(text + QStringLiteral(" (content of %1 taken)").arg(other->toDebugString()));
        swapRoles();
        assignModified(img, other);
        swapRoles();
        img->setSyncFlag(sf_MODIFIED);
        other->setSyncFlag(sf_MODIFIED);
        return true;
    }
    // Nothing safe to take: the row goes on its own side, so neither side
    // keeps it and no file is ever made of its name.
    syncLog(text + QStringLiteral(" (dropped)"));
    changesFound = true;
    return dropAttachable(img);
}

} // namespace snc
