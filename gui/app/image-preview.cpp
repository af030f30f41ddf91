/*
 * Paints one album picture, answers clicks on it and hands dropped files to the album import. The
 * image is held by reference: setImage takes the reference, and clearImage, also run by the
 * destructor, gives it back. Both only ask for a repaint, so paintEvent later draws whatever image
 * is held by then. A click ends, depending on the image's download state, in a message, a resumed
 * copy or an offer to resolve missing images.
 */
#include "app/image-preview.h"

#include "app/main-services.h"
#include "app/image-drops.h"
#include "app/mark-painters.h"

#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "sync/bk-job.h"
#include "sync/image-files-job.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPainter>

#define VLM_UNIT "imagepreview"

ImagePreview::ImagePreview(NoteCardView* cardHolder, QWidget* parent) : QWidget(parent), m_card(cardHolder)
{
    setAcceptDrops(true);
}

ImagePreview::~ImagePreview()
{
    clearImage();
}

void ImagePreview::setImage(ktImageAttachment* image)
{
    // Setting the image already shown must stop here: clearImage would release its reference
    // before addRef takes a new one, and that could be the last.
    if (image == m_image)
        return;
    clearImage();
    if (image)
        image->addRef();
    m_image = image;
    update();
}

void ImagePreview::clearImage()
{
    ktImageAttachment* old = m_image;
    // Emptied before the release, so that code run by the release finds no image here rather than
    // one that may be gone.
    m_image = nullptr;
    if (old)
        old->release();
    update();
}

void ImagePreview::mousePressEvent(QMouseEvent*)
{
    if (m_card)
        m_card->activate();
    if (!m_image)
        return;
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached GUI"));
        return;
    }
    // Tested before the file check below, so that a picture still on its way gets a message and
    // not the question about resolving.
    if (m_image->isDownloadPending()) {
        // A picture whose copy was stopped (Cancel) waits for no running
        // job: its copy goes on now, or the user is told that it waits.
        if (!dbp::isBKJobRunning() && dbp::isImageFileWaiting(m_image) && dbp::resumePendingImageFiles() == 0) {
            const ktItem* owner = m_image->ownerItem();
            dbp::message_box(QStringLiteral("The picture of '%1' is not copied yet; it is copied at the next start.")
                                 .arg(owner ? owner->title() : QString()));
            return;
        }
        // Reached as well when resumePendingImageFiles returned a non-zero result.
        dbp::message_box(QStringLiteral("The image download is in progress."));
        return;
    }
    if (!m_image->imageFileExists() && m_image->hasSourceRef()) {
        if (dbp::confirm_box(QStringLiteral("There are unresolved images due to the network error. Please confirm if "
                                            "you would like to resolve them now. Before doing this make sure your "
                                            "internet connection is UP!")))
            mainServices().resolveImages();
    }
}

void ImagePreview::paintEvent(QPaintEvent*)
{
    if (!m_image)
        return;
    QPainter p(this);
    draw_thumbnail2(m_image, &p, contentsRect());
}

void ImagePreview::dragEnterEvent(QDragEnterEvent* event)
{
    qCDebug(vlmLog) << "<<< ImagePreview::dragEnterEvent";
    const QMimeData* mime = event->mimeData();
    if (auto* tab = qobject_cast<const ImageMimeData*>(mime)) {
        if (tab->image() && tab->image() != m_image)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    if (mime_has_image_urls(mime))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ImagePreview::dropEvent(QDropEvent* event)
{
    qCDebug(vlmLog) << "<<<<<...ImagePreview::dropEvent ";
    const QMimeData* mime = event->mimeData();
    if (auto* tab = qobject_cast<const ImageMimeData*>(mime)) {
        if (tab->image() != m_image)
            qCDebug(vlmLog) << "<<<<<...ImagePreview::dropImageAtt ";
        return;
    }
    // The card supplies the item whose album takes the files; without a card nothing is imported.
    if (mime && mime->hasUrls() && m_card) {
        drop_image_files(m_card->cardItem(), mime, -1);
        event->acceptProposedAction();
    }
}
