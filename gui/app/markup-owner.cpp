#include "app/markup-owner.h"

#include "app/main-services.h"
#include "app/image-drops.h"
#include "app/main-policy.h"

#include "db/db-paths.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/utils-img.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "model/restore-point.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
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

// Moves files back where they came from, last first.
void moveFilesBack(const std::vector<FileMove>& moves)
{
    for (auto it = moves.rbegin(); it != moves.rend(); ++it)
        if (!QFile::rename(it->to, it->from))
            VLM_FAIL(QStringLiteral("failed to put back '%1'").arg(it->from));
}

// The image file, then each of the three pictures that exists, from the
// image's current owner to the new owner's folder of the same kind, under
// the name given there.
std::vector<FileMove> filesToMove(ktImageAttachment* g, ktItem* newOwner, const QString& name)
{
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

// Which names are taken in an owner's album or in one of its four folders.
// Letter case is ignored: on a disk that ignores it "Photo.PNG" and
// "photo.png" are one file. The folders are read once, at the first name
// asked for: a search tries many names and the folders do not change
// meanwhile.
class TakenNames {
public:
    explicit TakenNames(ktItem* owner) : m_owner(owner) {}

    bool contains(const QString& name)
    {
        const QString folded = name.toCaseFolded();
        for (snc::image* img : m_owner->images())
            if (img->fileName().toCaseFolded() == folded)
                return true;
        const QString paths[] = {dbp::make_sub_image_file_path(m_owner, name),
                                 dbp::make_sub_image_thumbnail_file_path(m_owner, name),
                                 dbp::make_sub_image_thumbnail2_file_path(m_owner, name),
                                 dbp::make_sub_image_thumbnail3_file_path(m_owner, name)};
        for (const QString& path : paths)
            if (path.isEmpty())
                return true;
        if (!m_read) {
            m_read = true;
            for (const QString& path : paths)
                for (const QString& entry : QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden | QDir::System))
                    m_onDisk.insert(entry.toCaseFolded());
        }
        return m_onDisk.contains(folded);
    }

private:
    ktItem* m_owner;
    bool m_read = false;
    QSet<QString> m_onDisk;
};

// The image's own name when the new owner has no file of it, else a new
// unique one made from it; empty when none could be found.
QString freeNameIn(ktItem* newOwner, const QString& name)
{
    TakenNames taken(newOwner);
    if (!taken.contains(name))
        return name;
    // Each name handed out is reserved, so every try gives another one.
    for (int tries = 0; tries < 100; ++tries) {
        const QString other = dbp::newMediaFileNameForOwnerId(newOwner->id(), name);
        if (other.isEmpty())
            break;
        if (!taken.contains(other))
            return other;
    }
    VLM_FAIL(QStringLiteral("no free media name for %1 in %2").arg(name).arg(newOwner->id()));
    return QString();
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
    int kept = 0;
    for (ktImageAttachment* img : marked)
        if (!item->removeImage(img, true))
            ++kept;
    // An image whose row stays keeps its files and notes: it stays shown.
    if (kept > 0)
        dbp::message_box(QStringLiteral("Failed to delete %1 of %2 marked images.").arg(kept).arg(marked.size()));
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
    const std::vector<snc::image*> order(owner->images().begin(), owner->images().end());
    OutlineRestorePoint before;
    before.keepRow(owner);
    bool stored = false;
    {
        dbp::SqlTransaction unit(owner->dataDb() ? owner->dataDb()->connection() : dbp::dataDB()->connection());
        std::vector<snc::image*> moving;
        for (ktImageAttachment* g : images) {
            if (g->ownerItem() != owner) {
                VLM_FAIL(QStringLiteral("expected provided owner"));
                continue;
            }
            if (!owner->removeImage(g, false))
                continue;
            g->markMoved();
            g->setMarked(false);
            moving.push_back(g);
        }
        {
            QMutexLocker listLock(&itemListMutex());
            owner->insertImages(moving, index);
        }
        stored = unit.isActive() && owner->ensurePersistant(0, ktItem::pf_ALL) && unit.commit();
    }
    if (!stored) {
        // The file keeps the old order: so does memory.
        {
            QMutexLocker listLock(&itemListMutex());
            owner->reorderImages(order);
        }
        before.restore();
        refresh_image_views(owner);
        return false;
    }
    mainServices().updateMainView(op_UNKNOWN, false);
    refresh_image_views(owner);
    return true;
}

namespace {
// One image taken into another album, and what puts it back.
struct MovedImage {
    ktImageAttachment* image;
    int sourceIndex;
    std::vector<FileMove> files;
    // Its notes and their places in the source's list when each was taken
    // out, in the order taken.
    std::vector<std::pair<ktComment*, int>> notes;
    bool marked;
};

// Puts the images, their notes and their files back into the source album
// (last moved first), after the file refused the move.
void moveBack(const std::vector<MovedImage>& moved, ktItem* source, ktItem* newOwner)
{
    dbp::QuietMarks quiet;
    QMutexLocker listLock(&itemListMutex());
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        for (auto n = it->notes.rbegin(); n != it->notes.rend(); ++n) {
            newOwner->snc::cit::removeComment(n->first, false);
            source->insertComment(qMin(n->second, int(source->comments().size())), n->first);
        }
        newOwner->snc::cit::removeImage(it->image, false);
        source->insertImage(qMin(it->sourceIndex, int(source->images().size())), it->image);
        it->image->setMarked(it->marked);
        moveFilesBack(it->files);
    }
}
} // namespace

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
    if (!source) {
        VLM_FAIL(QStringLiteral("expected provided owner"));
        return false;
    }
    source->ensureCommentsLoaded();
    OutlineRestorePoint before;
    before.keepRow(source);
    before.keepRow(newOwner);
    std::vector<MovedImage> moved;
    bool filesMoved = true;
    bool stored = false;
    {
        QMutexLocker mediaLock(&dbp::media_names_mutex());
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        for (ktImageAttachment* g : images) {
            if (g->ownerItem() != source) {
                VLM_FAIL(QStringLiteral("expected provided owner"));
                continue;
            }
            const QString path = g->imageFilePath();
            if (path.isEmpty() || !QFile::exists(path)) {
                VLM_FAIL(QStringLiteral("image not found %1").arg(path));
                continue;
            }
            // Every album names its pictures after their sources: the new
            // owner may well have a file of the same name.
            const QString name = freeNameIn(newOwner, g->fileName());
            // The images moved before this one stay moved: their places
            // are written all the same.
            if (name.isEmpty()) {
                filesMoved = false;
                break;
            }
            MovedImage m{g, source->indexOfImage(g), filesToMove(g, newOwner, name), {}, g->isMarked()};
            if (!moveFiles(m.files)) {
                filesMoved = false;
                break;
            }
            if (!source->removeImage(g, false)) {
                moveFilesBack(m.files);
                filesMoved = false;
                break;
            }
            if (index == -1) {
                newOwner->addImage(g);
            } else {
                QMutexLocker listLock(&itemListMutex());
                newOwner->insertImage(index, g);
                ++index;
            }
            if (name != g->fileName())
                g->setFileName(name);
            std::vector<ktComment*> notes;
            // Taken out in list order: each one's place is counted without
            // the ones before it.
            for (snc::comment* c : source->comments())
                if (c->imageId() == g->id())
                    m.notes.push_back(
                        {static_cast<ktComment*>(c), source->indexOfComment(c) - int(m.notes.size())});
            source->detachImageComments(g->id(), notes);
            newOwner->attachComments(notes);
            g->markMoved();
            g->setMarked(false);
            moved.push_back(std::move(m));
        }
        // The notes carried over and the keys of the images around the new ones.
        stored = unit.isActive() && newOwner->ensurePersistant(0, ktItem::pf_IMAGES | ktItem::pf_NOTES)
            && unit.commit();
    }
    if (!stored) {
        // Nothing of it reached the file: the albums and the files are put
        // back as they were.
        moveBack(moved, source, newOwner);
        before.restore();
        refresh_image_views(source);
        refresh_image_views(newOwner);
        return false;
    }
    // The images moved before a failure stay moved: the albums show them.
    refresh_image_views(source);
    refresh_image_views(newOwner);
    if (!filesMoved)
        return false;
    mainServices().updateMainView(op_UNKNOWN, false);
    return true;
}
