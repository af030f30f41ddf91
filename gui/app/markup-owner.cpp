#include "app/markup-owner.h"

#include "app/gui-services.h"
#include "app/image-drops.h"

#include "db/a-db-utils.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/utils-img.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktnote.h"

#include <QFile>
#include <QMutexLocker>

#define VLM_UNIT "markup"

namespace {

ktItem* g_owner = nullptr;

std::vector<ktImageAttachment*> imagesOf(ktItem* item)
{
    std::vector<ktImageAttachment*> out;
    for (snc::image* img : item->images())
        out.push_back(static_cast<ktImageAttachment*>(img));
    return out;
}

// One file of an image on its way to another owner's folder.
struct FileMove {
    QString from;
    QString to;
};

// Moves the files in order; a failure puts back the ones already moved.
bool moveFiles(const std::vector<FileMove>& moves)
{
    for (size_t i = 0; i < moves.size(); ++i) {
        if (!moves[i].to.isEmpty() && !QFile::exists(moves[i].to) && QFile::rename(moves[i].from, moves[i].to))
            continue;
        VLM_FAIL(QStringLiteral("Failed to move image from '%1' to '%2'").arg(moves[i].from, moves[i].to));
        for (size_t k = i; k-- > 0;)
            if (!QFile::rename(moves[k].to, moves[k].from))
                VLM_FAIL(QStringLiteral("failed to put back '%1'").arg(moves[k].from));
        return false;
    }
    return true;
}

// The image file, then each of the three pictures that exists, from the
// image's current owner to the new owner's folder of the same kind.
std::vector<FileMove> filesToMove(ktImageAttachment* g, ktItem* newOwner)
{
    const QString name = g->fileName();
    std::vector<FileMove> moves{{g->imageFilePath(), dbp::make_sub_image_file_path(newOwner, name)}};
    const std::pair<QString, QString> pictures[] = {
        {g->thumbnailPath1(), dbp::make_sub_image_thumbnail_file_path(newOwner, name)},
        {g->thumbnailPath2(), dbp::make_sub_image_thumbnail2_file_path(newOwner, name)},
        {g->thumbnailPath3(), dbp::make_sub_image_thumbnail3_file_path(newOwner, name)},
    };
    for (const auto& p : pictures)
        if (!p.first.isEmpty() && QFile::exists(p.first))
            moves.push_back({p.first, p.second});
    return moves;
}

} // namespace

namespace {
// The owner's marked images; none is a failed check.
bool collectMarkedOrFail(std::vector<ktImageAttachment*>& marked)
{
    collect_marked_images(marked);
    if (!marked.empty())
        return true;
    VLM_FAIL(QStringLiteral("expected non empty markup list"));
    return false;
}
} // namespace

ktItem* markup_owner()
{
    return g_owner;
}

void set_markup_owner(ktItem* item)
{
    if (item == g_owner)
        return;
    reset_markup_owner();
    if (item) {
        item->addRef();
        g_owner = item;
    }
}

void reset_markup_owner()
{
    if (!g_owner)
        return;
    for (ktImageAttachment* img : imagesOf(g_owner))
        img->setMarked(false);
    ktItem* owner = g_owner;
    g_owner = nullptr;
    owner->release();
}

void collect_marked_images(std::vector<ktImageAttachment*>& list)
{
    list.clear();
    if (!g_owner)
        return;
    for (ktImageAttachment* img : imagesOf(g_owner))
        if (img->isMarked())
            list.push_back(img);
}

bool delete_marked_images(ktItem* item)
{
    if (!item || item != g_owner) {
        const QString text = QStringLiteral("Provided item '%1' is not a markup owner")
                                 .arg(item ? item->typeName() : QStringLiteral("null"));
        VLM_FAIL(text);
        dbp::prompter().errorBox(text);
        return false;
    }
    std::vector<ktImageAttachment*> marked;
    collect_marked_images(marked);
    if (marked.empty()) {
        dbp::message_box(QStringLiteral("No marked images found in selected album"));
        return false;
    }
    if (!dbp::confirm_box(QStringLiteral("Please confirm deleting %1 images from selected album").arg(marked.size())))
        return false;
    for (ktImageAttachment* img : marked)
        item->removeImage(img, true);
    return true;
}

bool move_markup_images(ktItem* target)
{
    std::vector<ktImageAttachment*> marked;
    if (!g_owner) {
        VLM_FAIL(QStringLiteral("expected markup owner"));
        return false;
    }
    if (target == g_owner) {
        VLM_FAIL(QStringLiteral("source & destination owner are equal"));
        return false;
    }
    return collectMarkedOrFail(marked) && move_images_to_owner(marked, target, -1);
}

bool move_marked_images_in_owner(int index)
{
    QMutexLocker lock(&dbp::media_names_mutex());
    std::vector<ktImageAttachment*> marked;
    if (!g_owner) {
        VLM_FAIL(QStringLiteral("expected markup owner"));
        return false;
    }
    return collectMarkedOrFail(marked) && move_images_in_owner(marked, index);
}

bool move_images_in_owner(const std::vector<ktImageAttachment*>& images, int index)
{
    QMutexLocker lock(&dbp::media_names_mutex());
    if (images.empty()) {
        VLM_FAIL(QStringLiteral("expected not empty image set"));
        return true;
    }
    auto* owner = dynamic_cast<ktTopic*>(images.front()->ownerItem());
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return false;
    }
    std::vector<snc::image*> moving;
    for (ktImageAttachment* g : images) {
        if (g->ownerItem() != owner) {
            VLM_FAIL(QStringLiteral("expected provided owner"));
            continue;
        }
        g->markMoved();
        g->setMarked(false);
        owner->removeImage(g, false);
        moving.push_back(g);
    }
    {
        QMutexLocker listLock(&itemListMutex());
        owner->insertImages(moving, index);
    }
    owner->ensurePersistant(0, ktItem::pf_ALL);
    guiServices().updateMainView(-1, false);
    refresh_image_views(owner);
    return true;
}

bool move_images_to_owner(const std::vector<ktImageAttachment*>& images, ktItem* newOwner, int index)
{
    if (images.empty()) {
        VLM_FAIL(QStringLiteral("expected not empty image set"));
        return true;
    }
    if (!newOwner) {
        VLM_FAIL(QStringLiteral("expected image owner"));
        return false;
    }
    newOwner->ensureImagesLoaded();
    newOwner->ensureCommentsLoaded();
    if (!newOwner->images().empty())
        qCDebug(vlmLog) << "adding to existing album";
    const QString ownerFolder = QStringLiteral("%1/").arg(newOwner->id());
    for (int kind : {dbp::MediaImages, dbp::MediaThumbs, dbp::MediaPreviews, dbp::MediaSmall})
        dbp::ensureDirPath(dbp::mediaSubdir(kind), ownerFolder);
    if (index > int(newOwner->images().size())) {
        VLM_FAIL(QStringLiteral("NA"));
        index = -1;
    }

    ktItem* source = images.front()->ownerItem();
    if (source)
        source->ensureCommentsLoaded();
    for (ktImageAttachment* g : images) {
        if (!source || g->ownerItem() != source) {
            VLM_FAIL(QStringLiteral("expected provided owner"));
            continue;
        }
        const QString path = g->imageFilePath();
        if (path.isEmpty() || !QFile::exists(path)) {
            VLM_FAIL(QStringLiteral("image not found %1").arg(path));
            continue;
        }
        if (!moveFiles(filesToMove(g, newOwner))) {
            // The images moved before this one stay moved: their places
            // are written all the same.
            newOwner->ensurePersistant(0, ktItem::pf_IMAGES | ktItem::pf_NOTES);
            return false;
        }
        source->removeImage(g, false);
        if (index == -1) {
            newOwner->addImage(g);
        } else {
            QMutexLocker listLock(&itemListMutex());
            newOwner->insertImage(index, g);
            ++index;
        }
        std::vector<ktComment*> notes;
        source->detachImageComments(g->id(), notes);
        newOwner->attachComments(notes);
        g->markMoved();
        g->setMarked(false);
    }
    // The notes carried over and the keys of the images around the new ones.
    newOwner->ensurePersistant(0, ktItem::pf_IMAGES | ktItem::pf_NOTES);
    guiServices().updateMainView(-1, false);
    refresh_image_views(source);
    refresh_image_views(newOwner);
    return true;
}
