// The images waiting for their download, by URL, and the download cycle:
// start with the smallest URL, write the files when it arrives, go on with
// the next.
#include "db/unresolved-images.h"

#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/utils-img.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktsyncdb.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTemporaryFile>
#include <QUrl>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {
// One waiting image and the owner it had when registered: each holds one
// reference of the registry. The owner is kept here because the image may
// lose it meanwhile (an item deleted with its images).
struct Waiting {
    ktImageAttachment* image;
    ktItem* owner;
};
QMap<QUrl, std::vector<Waiting>> g_waiting;
// The URL whose download startImageResolve started and that has not been
// finished yet; empty when none runs.
QUrl g_inFlight;

bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// The URL as logged: never with a password.
QString shown(const QUrl& url)
{
    return url.toString(QUrl::RemovePassword);
}

// An image can be written only while it belongs to the tree of the open data
// database: the media folders are that database's, and an item deleted in
// the meantime must not get files again.
bool belongsToDataDB(const ktImageAttachment* image)
{
    const VlmDB* db = dataDB();
    const ktItem* owner = ownerTopicOf(image);
    if (!owner || !db || !isDataDBOpen() || !db->hasRoot() || owner->dataDb() != db)
        return false;
    const snc::cit* top = owner;
    while (top->parent())
        top = top->parent();
    return top == db->root();
}

void releaseEntry(const Waiting& w)
{
    w.image->release();
    w.owner->release();
}

std::vector<ktImageAttachment*> imagesOf(const std::vector<Waiting>& list)
{
    std::vector<ktImageAttachment*> out;
    for (const Waiting& w : list)
        out.push_back(w.image);
    return out;
}

// Drops what the data database no longer holds (closed or switched).
void dropStale()
{
    for (auto it = g_waiting.begin(); it != g_waiting.end();) {
        std::vector<Waiting>& list = it.value();
        for (auto j = list.begin(); j != list.end();) {
            if (belongsToDataDB(j->image) && ownerTopicOf(j->image) == j->owner) {
                ++j;
                continue;
            }
            qCDebug(vlmLog).noquote() << "dropped from unresolved" << j->image->sourceRef();
            const Waiting w = *j;
            j = list.erase(j);
            releaseEntry(w);
        }
        it = list.empty() ? g_waiting.erase(it) : std::next(it);
    }
}

ktImageAttachment* firstEntry()
{
    return g_waiting.isEmpty() ? nullptr : g_waiting.first().front().image;
}
} // namespace

QUrl downloadUrlOf(const ktImageAttachment* image)
{
    if (!image || !image->hasSourceRef())
        return QUrl();
    const QUrl url(image->sourceRef(), QUrl::StrictMode);
    return isWebUrl(url) ? url : QUrl();
}

void registerUnresolvedImage(ktImageAttachment* image)
{
    if (!image || image->imageFileExists() || !image->hasSourceRef())
        return;
    const QUrl url = downloadUrlOf(image);
    if (!url.isValid())
        return;
    qWarning().noquote() << "+unresolved-image:" << shown(url);
    addUnresolvedImage(image);
}

void addUnresolvedImage(ktImageAttachment* image)
{
    if (!image)
        return;
    const QUrl url = downloadUrlOf(image);
    if (!url.isValid()) {
        qCDebug(vlmLog).noquote() << "not a web image, not downloaded:" << image->sourceRef();
        return;
    }
    ktTopic* owner = ownerTopicOf(image);
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected owner ") + image->toDebugString());
        return;
    }
    if (!belongsToDataDB(image)) {
        VLM_FAIL(QStringLiteral("expected image of the data DB ") + image->toDebugString());
        return;
    }
    std::vector<Waiting>& list = g_waiting[url];
    for (const Waiting& w : list)
        if (w.image == image)
            return;
    image->addRef();
    owner->addRef();
    list.push_back({image, owner});
    image->markFileUpdated(true);
}

void addUnresolvedImages(const std::vector<ktImageAttachment*>& images)
{
    for (ktImageAttachment* image : images)
        addUnresolvedImage(image);
}

void registerUnresolvedImages(ktTopic* topic)
{
    if (!topic)
        return;
    for (snc::cit* c : std::vector<snc::cit*>(topic->children())) {
        auto* item = dynamic_cast<ktItem*>(c);
        if (!item)
            continue;
        item->ensureImagesLoaded();
        for (snc::image* i : std::vector<snc::image*>(item->images())) {
            auto* image = dynamic_cast<ktImageAttachment*>(i);
            if (image && !image->imageFileExists() && image->hasSourceRef())
                registerUnresolvedImage(image);
        }
        if (auto* t = dynamic_cast<ktTopic*>(item))
            registerUnresolvedImages(t);
    }
}

ktImageAttachment* firstUnresolvedImage()
{
    dropStale();
    return firstEntry();
}

ktImageAttachment* unresolvedImageByUrl(const QUrl& url)
{
    dropStale();
    auto it = g_waiting.constFind(url);
    return it == g_waiting.constEnd() ? nullptr : it.value().front().image;
}

std::vector<ktImageAttachment*> unresolvedImagesByUrl(const QUrl& url)
{
    dropStale();
    return imagesOf(g_waiting.value(url));
}

ktImageAttachment* takeNextUnresolvedImage(const QUrl& url)
{
    dropStale();
    auto it = g_waiting.find(url);
    if (it == g_waiting.end())
        return nullptr;
    const std::vector<Waiting> taken = it.value();
    g_waiting.erase(it);
    for (const Waiting& w : taken) {
        w.owner->notifyImageResolved(w.image);
        qCDebug(vlmLog).noquote() << "removed from unresolved" << w.image->imageFilePath() << w.image->sourceRef()
                           << w.image->refCount();
        // The image before its owner: the owner may hold the last other
        // reference, and the image must not outlive it pointing at nothing.
        releaseEntry(w);
    }
    ktImageAttachment* next = firstEntry();
    if (next)
        qCDebug(vlmLog).noquote() << "next 2 download" << next->imageFilePath() << next->sourceRef();
    return next;
}

int unresolvedImageCount()
{
    int n = 0;
    for (const auto& list : g_waiting)
        n += int(list.size());
    return n;
}

void clearUnresolvedImages()
{
    const auto waiting = g_waiting;
    g_waiting.clear();
    g_inFlight.clear();
    for (const auto& list : waiting)
        for (const Waiting& w : list)
            releaseEntry(w);
}

void startImageResolve()
{
    if (g_inFlight.isValid()) {
        // The running chain takes the images registered meanwhile.
        qWarning("image resolution already in progress, skipped new process init");
        return;
    }
    ktImageAttachment* image = firstUnresolvedImage();
    if (!image) {
        qWarning("no-unresolved-images");
        return;
    }
    qWarning().noquote() << "init-image-resolve" << image->imageFilePath() << image->sourceRef();
    g_inFlight = downloadUrlOf(image);
    windowServices()->downloadImage(g_inFlight);
}

QUrl imageDownloadInFlight()
{
    return g_inFlight;
}

namespace {
// The picture of a download, decoded the way every image from outside is
// (at most 1600 x 1200); null, with the reason logged, when the bytes are
// none, too many or no picture.
QImage decodeDownload(const QUrl& url, const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        qWarning().noquote() << "image transfer error" << shown(url);
        return QImage();
    }
    if (bytes.size() > kMaxImageDownloadBytes) {
        qWarning().noquote() << "image download too large" << bytes.size() << shown(url);
        return QImage();
    }
    // Through a file, so that the same reader applies the same limits as to
    // every other image we store; nothing is written to the media folders
    // before the bytes have decoded.
    QTemporaryFile received;
    if (!received.open() || received.write(bytes) != bytes.size() || !received.flush()) {
        qWarning().noquote() << "image transfer error" << received.fileName() << shown(url);
        return QImage();
    }
    received.close();
    const QImage picture = load_scaled(received.fileName(), 1600, 1200);
    if (picture.isNull())
        qWarning().noquote() << "failed to load image file" << shown(url);
    return picture;
}

// Only the user may read or change a downloaded picture.
void ownerOnly(const QString& path)
{
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qWarning().noquote() << "failed to set file permission" << QFileInfo(path).fileName();
}

// Writes the picture as the image's file (whole, or not at all) and its
// 100 x 75 thumbnail.
bool storePicture(ktImageAttachment* image, const QImage& picture, const QUrl& url)
{
    if (!image->restoreCacheFileName()) {
        const ktItem* owner = image->ownerItem();
        message_box(QStringLiteral("Failed to store the picture of '%1': Resolve Images tries it again.")
                        .arg(owner ? owner->title() : QString()));
        return false;
    }
    const QString imagePath = image->fileName().isEmpty() ? QString() : image->imageFilePath();
    if (imagePath.isEmpty() || !save_image_file(picture, imagePath)) {
        qWarning().noquote() << "failed to open cashe image file" << imagePath << shown(url);
        return false;
    }
    ownerOnly(imagePath);
    qWarning().noquote() << "download-read-all-ok" << QFileInfo(imagePath).size();
    const QImage thumb = picture.scaled(100, 75, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (thumb.isNull()) {
        qWarning().noquote() << "failed to create thumbnail image file" << imagePath << shown(url);
        return false;
    }
    const QString thumbPath = image->thumbnailPath1();
    if (thumbPath.isEmpty() || !save_image_file(thumb, thumbPath)) {
        qWarning().noquote() << "failed to save thumbnail image file" << thumbPath;
        return false;
    }
    qWarning().noquote() << "saved:" << imagePath << thumbPath;
    ownerOnly(thumbPath);
    return true;
}

// Writes the files of the images waiting for url and takes the url out.
int storeDownload(const QUrl& url, const QByteArray& bytes)
{
    const std::vector<ktImageAttachment*> images = unresolvedImagesByUrl(url);
    if (images.empty()) {
        qWarning().noquote() << "failed to locate image obj in unresolved list" << shown(url);
        return 0;
    }
    const QImage picture = decodeDownload(url, bytes);
    int written = 0;
    for (ktImageAttachment* image : images) {
        if (!picture.isNull() && storePicture(image, picture, url))
            ++written;
        // Also after a failure: the image's views stop waiting for it.
        image->markFileUpdated(false);
        updateItemInOutline(ownerTopicOf(image));
    }
    takeNextUnresolvedImage(url);
    return written;
}
} // namespace

int finishImageDownload(const QUrl& url, const QByteArray& bytes)
{
    if (url == g_inFlight)
        g_inFlight.clear();
    const int written = storeDownload(url, bytes);
    // Go on with the next URL, also when this one had nothing left waiting.
    if (!g_inFlight.isValid()) {
        if (ktImageAttachment* next = firstUnresolvedImage()) {
            g_inFlight = downloadUrlOf(next);
            windowServices()->downloadImage(g_inFlight);
        }
    }
    return written;
}

} // namespace dbp
