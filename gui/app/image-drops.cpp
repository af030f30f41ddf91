/*
 * Takes pictures dropped on an item and moves images dragged between items. Dropped files are
 * filtered by suffix, then by reading their size, and go to an import that runs as a job. The
 * place of the drop waits meanwhile in two globals, which refresh_image_views() takes and clears
 * to show the new picture in the main note card. Dragged images need no import: they are reordered
 * within their owner or moved to another one, and a failed move is told in a box.
 */
#include "app/image-drops.h"

#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/markup-owner.h"
#include "app/note-cards.h"

#include "app/outline-services.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/utils-img.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "sync/image-import-start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#define VLM_UNIT "imagedrop"

// The place of the last drop, kept for the next refresh: false and -1 together mean that none is
// waiting.
bool pending_drop_at_end = false;
int pending_drop_index = -1;

namespace {
constexpr int kAlbumView = 2;

std::vector<ktImageAttachment*> listOf(ktImageAttachment* image)
{
    return {image};
}
} // namespace

// Holds a reference for as long as the drag data lives, so the image cannot be freed in mid-drag;
// the destructor gives it back. A null image is allowed.
ImageMimeData::ImageMimeData(ktImageAttachment* image) : m_image(image)
{
    if (m_image)
        m_image->addRef();
}

ImageMimeData::~ImageMimeData()
{
    if (m_image)
        m_image->release();
}

bool mime_has_image_urls(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl& url : mime->urls()) {
        const QString text = url.toString();
        const int dot = text.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            continue;
        const QString suffix = text.mid(dot + 1).toLower();
        // Suffixes of one or two letters are turned down before the lookup.
        if (suffix.size() > 2 && dbp::is_supported_image_suffix(suffix))
            return true;
        qCDebug(vlmLog) << "not-supported-image-type" << suffix;
    }
    return false;
}

QStringList dropped_local_files(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

// Compares suffixes only, both sides in lower case; whether a file really holds a picture is left
// to readable_pictures().
QStringList dropped_image_files(const QMimeData* mime)
{
    QStringList readable;
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        readable << QString::fromLatin1(f).toLower();
    QStringList files;
    for (const QString& path : dropped_local_files(mime))
        if (readable.contains(QFileInfo(path).suffix().toLower()))
            files << path;
    return files;
}

QStringList readable_pictures(const QStringList& files, QStringList& messages)
{
    QStringList readable;
    for (const QString& path : files) {
        // Only a regular file is opened: a FIFO would block the read.
        if (QFileInfo(path).isFile()) {
            QImageReader reader(path);
            // Asks for the dimensions without decoding the pixels. A format that does not report
            // them gives an invalid size of -1 by -1, which the test below rejects. The product is
            // taken in 64 bits because 50000 by 50000 is 2,500,000,000, more than a 32-bit int
            // holds.
            const QSize size = reader.size();
            if (reader.canRead() && size.width() > 0 && size.height() > 0
                && qint64(size.width()) * size.height() <= dbp::kMaxImagePixels) {
                readable << path;
                continue;
            }
        }
        qWarning().noquote() << "dropped file is no readable picture:" << path;
        messages << QStringLiteral("The file '%1' is not a picture that can be read and was not imported.")
                        .arg(QDir::toNativeSeparators(path));
    }
    return readable;
}

// Unreadable files do not stop the others: of three pictures with one damaged, two are imported
// and one message is shown. An index of -1 means after the last image.
void drop_image_files(ktItem* item, const QMimeData* mime, int index)
{
    if (!mime || !mime->hasUrls())
        return;
    if (!item) {
        VLM_FAIL(QStringLiteral("expected item"));
        return;
    }
    QStringList messages;
    const QStringList files = readable_pictures(dropped_image_files(mime), messages);
    if (!messages.isEmpty()) {
        // Told once the drop is done: a box runs an event loop, in which
        // the widget that took the drop may go.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [messages] {
                // Works on its own copy of the list, as this runs from the event loop after
                // drop_image_files() has returned.
                for (const QString& text : messages)
                    dbp::message_box(text);
            },
            Qt::QueuedConnection);
    }
    if (files.isEmpty())
        return;
    // Noted before the import starts, so that a refresh arriving as early as during the start
    // already finds the place.
    if (index == -1)
        pending_drop_at_end = true;
    else
        pending_drop_index = index;
    // No job, no refresh to come: the place is forgotten again (the job
    // slot told the user why).
    if (!attach_dropped_images(item, files, index)) {
        pending_drop_at_end = false;
        pending_drop_index = -1;
    }
}

void insert_dropped_html(ktComment* note, QTextCursor& cursor, const QMimeData* mime)
{
    if (!note || !mime || !mime->hasHtml())
        return;
    note->insertHtml(mime->html(), cursor, dropped_local_files(mime));
}

// False means that no job was started, on which drop_image_files() drops the noted place; true
// does not yet mean that the pictures are attached.
bool attach_dropped_images(ktItem* owner, const QStringList& files, int position)
{
    return dbp::startImageAlbumsImport(owner, files, position);
}

void import_images_from_folder(ktTopic* parent, int position, const QString& folder)
{
    dbp::startImageFolderImport(parent, position, folder);
}

namespace {
void tellImageNotMoved(const ktItem* target)
{
    dbp::message_box(QStringLiteral("Failed to move the image to '%1'.").arg(target->title()));
}
} // namespace

// The dragged image is sent to the index the target has now: dropped on the third image, it goes
// to position 2. Whether both share an owner decides between reordering and moving.
void drop_image_on_image(ktImageAttachment* dragged, ktImageAttachment* target)
{
    if (!target) {
        VLM_FAIL(QStringLiteral("expected thumb image"));
        return;
    }
    if (!dragged || !ownerTopicOf(target) || !ownerTopicOf(dragged)) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    ktItem* targetOwner = target->ownerItem();
    const int pos = targetOwner->indexOfImage(target);
    if (pos == -1) {
        VLM_FAIL(QStringLiteral("expected valid pos"));
        return;
    }
    const bool moved = dragged->ownerItem() == targetOwner ? move_images_in_owner(listOf(dragged), pos)
                                                           : move_images_to_owner(listOf(dragged), targetOwner, pos);
    if (!moved)
        tellImageNotMoved(targetOwner);
}

void drop_image_on_owner(ktImageAttachment* dragged, ktItem* owner)
{
    if (!dragged) {
        VLM_FAIL(QStringLiteral("expected dnd image"));
        return;
    }
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected image owner"));
        return;
    }
    if (ktItem* from = dragged->ownerItem())
        from->ensureImagesLoaded();
    // The images have to be loaded before size() is read below, or the count could be too low.
    // Appending is written in two ways: the count within the same owner, 4 for four images, and -1
    // for another owner.
    owner->ensureImagesLoaded();
    const bool moved = dragged->ownerItem() == owner
        ? move_images_in_owner(listOf(dragged), int(owner->images().size()))
        : move_images_to_owner(listOf(dragged), owner, -1);
    if (!moved)
        tellImageNotMoved(owner);
}

// A null item refreshes the cards of all items. The noted place is taken and cleared first,
// whether or not a card can use it, so it serves one refresh and cannot make a later one jump to
// an old position.
void refresh_image_views(ktItem* item)
{
    const bool atEnd = pending_drop_at_end;
    pending_drop_at_end = false;
    // A drop at the end wins over an index still noted from an earlier drop.
    const int index = atEnd ? -1 : pending_drop_index;
    pending_drop_index = -1;

    MainServices& gs = mainServices();
    OutlineServices& os = outlineServices();
    NoteCardView* mainCard = gs.currentMainPolicy() == op_NOTE ? gs.mainNoteCard() : nullptr;
    if (mainCard && (!item || item == mainCard->cardItem())) {
        mainCard->updateTabs();
        // The card jumps to the new picture only in album view and only when a drop was noted;
        // other refreshes leave the shown image alone.
        if ((atEnd || index != -1) && mainCard->viewMode() == kAlbumView) {
            ktItem* owner = mainCard->cardItem();
            if (!owner) {
                VLM_FAIL(QStringLiteral("expected owner"));
                return;
            }
            owner->ensureImagesLoaded();
            const int count = int(owner->images().size());
            // With five images, a drop at the end shows index 4 and a drop at 2 shows index 2; an
            // index of 5 or more shows nothing.
            if (count > 0) {
                if (atEnd)
                    mainCard->showImage(owner, owner->imageAt(count - 1));
                else if (index < count)
                    mainCard->showImage(owner, owner->imageAt(index));
            }
        }
    }
    // Workspace and popup cards have their tabs updated but do not jump to the dropped picture.
    for (const QList<NoteCardView*>& cards : {os.workspaceCards(), noteCardServices().popupCards()})
        for (NoteCardView* card : cards)
            if (card && (!item || card->cardItem() == item))
                card->updateTabs();
}
