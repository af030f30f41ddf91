#include "frame/utils-img.h"

#include "db/db-paths.h"
#include "frame/app-paths.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "frame/installation-id.h"
#include "frame/safe-names.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "snc/snc-tree.h"
#include "snc/snc.h"

#include <QDir>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QSet>


#define VLM_UNIT "utils-img"

namespace dbp {

namespace {
constexpr int kMaxBaseChars = 64;

qint64 g_lastTime = -1;
QSet<QString> g_reserved; // full paths, guarded by media_names_mutex

QString ownerFolder(int ownerId)
{
    return QString::number(ownerId) + QLatin1Char('/');
}

// The path of a file in one media folder; every refusal is a failed check
// with the caller's message.
QString mediaPath(MediaFolder folder, int ownerId, const QString& fileName, bool makeFolder = true)
{
    if (!isPlainFileName(fileName)) {
        VLM_FAIL(QStringLiteral("invalid media file name: ") + fileName);
        return QString();
    }
    const QString root = mediaSubdir(folder);
    if (root.isEmpty())
        return QString();
    const QString path = (makeFolder ? ensureDirPath(root, ownerFolder(ownerId)) : root + ownerFolder(ownerId)) + fileName;
    if (!isPathInside(path, root)) {
        VLM_FAIL(QStringLiteral("media path outside its folder: ") + path);
        return QString();
    }
    return path;
}

int ownerIdOf(const snc::cit_base* owner)
{
    return owner ? owner->id() : -1;
}

QString pictureFolderPath(MediaFolder folder, const snc::cit_base* owner, const QString& fileName)
{
    if (!owner || owner->id() < 0) {
        VLM_FAIL(QStringLiteral("make_sub_image_thumbnail_file_path - expected valid owner OID"));
        return QString();
    }
    return mediaPath(folder, owner->id(), fileName);
}

// Lower-case letters and digits only: what a suffix may carry into a name.
QString cleanSuffix(const QString& s)
{
    QString out;
    for (const QChar c : s.toLower())
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            out += c;
    return out.left(16);
}

// The base may come from any file name: whatever would make the stored name
// unsafe becomes "_". It is cut on a character boundary: half of a
// surrogate pair (an emoji) has no UTF-8 form, so the file on disk would
// carry another name than the database.
QString cleanBase(const QString& s)
{
    const QString lower = s.toLower();
    int cut = qMin(lower.size(), kMaxBaseChars);
    if (cut > 0 && cut < lower.size() && lower.at(cut - 1).isHighSurrogate() && lower.at(cut).isLowSurrogate())
        --cut;
    QString out = lower.left(cut);
    QChar* chars = out.data();
    for (int i = 0; i < out.size(); ++i) {
        QChar& c = chars[i];
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (isUnsafeNameChar(c) || c.isSurrogate() || c == QLatin1Char('.'))
            c = QLatin1Char('_');
    }
    return out;
}

bool isBareSuffix(const QString& source)
{
    return !source.isEmpty() && source.size() <= 16 && cleanSuffix(source) == source.toLower();
}

// Splits a source into base and suffix. A source without a dot in its file
// name is either a bare suffix ("png": empty base) or a file without
// extension (its format read from the file, else png).
void splitSource(const QString& source, QString& base, QString& suffix)
{
    QString fileName = source;
    const int slash = qMax(source.lastIndexOf(QLatin1Char('/')), source.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        fileName = source.mid(slash + 1);
    const int firstDot = fileName.indexOf(QLatin1Char('.'));
    if (firstDot >= 0) {
        base = cleanBase(fileName.left(firstDot));
        suffix = cleanSuffix(fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1));
    } else if (slash < 0 && isBareSuffix(source)) {
        base.clear();
        suffix = source.toLower();
    } else {
        base = cleanBase(fileName);
        suffix = cleanSuffix(QString::fromLatin1(QImageReader::imageFormat(source)));
        if (suffix == QLatin1String("jpeg"))
            suffix = QStringLiteral("jpg");
    }
    if (suffix.isEmpty())
        suffix = QStringLiteral("png");
}
} // namespace

QRecursiveMutex& media_names_mutex()
{
    static QRecursiveMutex m;
    return m;
}

QString make_sub_image_file_path(const snc::cit_base* owner, const QString& fileName)
{
    if (ownerIdOf(owner) <= 0) {
        VLM_FAIL(QStringLiteral("expected valid parent folder OID"));
        return QString();
    }
    return mediaPath(MediaImages, owner->id(), fileName);
}

QString make_sub_image_thumbnail_file_path(const snc::cit_base* owner, const QString& fileName)
{
    if (ownerIdOf(owner) == 0) {
        VLM_FAIL(QStringLiteral("make_sub_image_thumbnail_file_path - expected valid owner OID"));
        return QString();
    }
    return pictureFolderPath(MediaThumbs, owner, fileName);
}

QString make_sub_image_thumbnail2_file_path(const snc::cit_base* owner, const QString& fileName)
{
    return pictureFolderPath(MediaPreviews, owner, fileName);
}

QString make_sub_image_thumbnail3_file_path(const snc::cit_base* owner, const QString& fileName)
{
    return pictureFolderPath(MediaSmall, owner, fileName);
}

QString mediaFilePathForOwnerId(MediaFolder folder, int ownerId, const QString& fileName)
{
    if (folder < MediaImages || folder > MediaSmall || ownerId <= 0) {
        VLM_FAIL(QStringLiteral("expected valid media folder and owner OID"));
        return QString();
    }
    return mediaPath(folder, ownerId, fileName);
}

QString plannedMediaFilePath(MediaFolder folder, int ownerId, const QString& fileName)
{
    if (folder < MediaImages || folder > MediaSmall || ownerId <= 0) {
        VLM_FAIL(QStringLiteral("expected valid media folder and owner OID"));
        return QString();
    }
    return mediaPath(folder, ownerId, fileName, false);
}

std::unordered_set<int> ownersWithMediaFolders()
{
    std::unordered_set<int> owners;
    for (MediaFolder folder : {MediaImages, MediaThumbs, MediaPreviews, MediaSmall}) {
        const QString root = mediaSubdir(folder);
        if (root.isEmpty())
            continue;
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const int id = name.toInt(&number);
            if (number && id > 0)
                owners.insert(id);
        }
    }
    return owners;
}

void removeOwnerMediaFolders(int ownerId)
{
    if (ownerId <= 0)
        return;
    for (MediaFolder folder : {MediaImages, MediaThumbs, MediaPreviews, MediaSmall}) {
        const QString root = mediaSubdir(folder);
        if (root.isEmpty())
            continue;
        const QString path = root + ownerFolder(ownerId);
        if (QFileInfo::exists(path) && !deleteRecursively(path))
            qWarning("media folder not removed: %s", qUtf8Printable(path));
    }
}

QString make_unique_media_name(const QString& ownerFolderName, const QString& source)
{
    QMutexLocker lock(&media_names_mutex());
    QString folderName = ownerFolderName;
    if (folderName.endsWith(QLatin1Char('/')))
        folderName.chop(1);
    if (!isPlainFileName(folderName)) {
        VLM_FAIL(QStringLiteral("invalid media owner folder: ") + ownerFolderName);
        return QString();
    }
    const QString root = mediaSubdir(MediaImages);
    if (root.isEmpty())
        return QString();

    const QString iid = installationId().left(63);
    QString base;
    QString suffix;
    splitSource(source, base, suffix);

    qint64 t = currentSecsSinceEpoch() - snc::kIdEpoch;
    if (t == g_lastTime)
        ++t;
    g_lastTime = t;
    const QString timeHex = QString::number(t, 16).toUpper();

    // An empty base (a bare suffix, a name that starts with a dot) gets the
    // id and time as its stem right away.
    QString tag = base.isEmpty() ? iid + QLatin1Char('-') + timeHex : QString();
    const QString dir = ensureDirPath(root, folderName + QLatin1Char('/'));
    auto candidate = [&] { return dir + base + tag + QLatin1Char('.') + suffix; };
    int n = 1;
    auto nextTag = [&] { tag = iid + QLatin1Char('-') + timeHex + QLatin1Char('-') + QString::number(n++); };
    while (QFileInfo::exists(candidate()))
        nextTag();
    while (g_reserved.contains(candidate()))
        nextTag();
    g_reserved.insert(candidate());
    return base + tag + QLatin1Char('.') + suffix;
}

QString newMediaFileNameForOwnerId(int ownerId, const QString& source)
{
    if (ownerId <= 0) {
        VLM_FAIL(QStringLiteral("get_new_sub_image_cache_file_name - expected valid owner OID"));
        return QString();
    }
    return make_unique_media_name(ownerFolder(ownerId), source);
}

QString get_new_sub_image_cache_file_name(const snc::cit_base* owner, const QString& source)
{
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected valid owner pointer"));
        return QString();
    }
    return newMediaFileNameForOwnerId(owner->id(), source);
}

void clear_reserved_media_names()
{
    QMutexLocker lock(&media_names_mutex());
    g_reserved.clear();
}

void release_media_name(int ownerId, const QString& fileName)
{
    if (ownerId <= 0 || fileName.isEmpty())
        return;
    QMutexLocker lock(&media_names_mutex());
    const QString root = mediaSubdir(MediaImages);
    if (!root.isEmpty())
        g_reserved.remove(root + ownerFolder(ownerId) + fileName);
}

QStringList missingOwnerMediaFolders(int ownerId, std::initializer_list<MediaFolder> folders)
{
    QStringList missing;
    if (ownerId <= 0)
        return missing;
    for (MediaFolder folder : folders) {
        const QString root = mediaSubdir(folder);
        if (root.isEmpty())
            continue;
        const QString path = root + ownerFolder(ownerId);
        if (!QFileInfo::exists(path))
            missing << path;
    }
    return missing;
}

void removeEmptyMediaFolders(const QStringList& folders)
{
    for (const QString& path : folders) {
        QDir dir(path);
        // rmdir removes an empty folder only; the check keeps the log quiet
        // about one that holds files.
        if (dir.exists() && dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
            && !QDir().rmdir(path))
            VLM_FAIL(QStringLiteral("failed to remove the empty media folder ") + path);
    }
}

bool is_supported_image_suffix(const QString& suffix)
{
    return suffix == QLatin1String("png") || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")
        || suffix == QLatin1String("bmp") || suffix == QLatin1String("tiff");
}

QImage load_scaled(const QString& path, int maxWidth, int maxHeight)
{
    if (!QFileInfo::exists(path)) {
        VLM_FAIL(QStringLiteral("load-scaled - no-file ") + path);
        return QImage();
    }
    QImageReader reader(path);
    reader.setQuality(100);
    // A photograph's orientation tag is applied: stored again without its
    // tag, the picture would otherwise lie on its side.
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        VLM_FAIL(QStringLiteral("load-scaled - can't read ") + path);
        return QImage();
    }
    const auto tooLarge = [&path](const QSize& s) {
        if (qint64(s.width()) * s.height() <= kMaxImagePixels)
            return false;
        VLM_FAIL(QStringLiteral("load-scaled - image too large %1 x %2 ").arg(s.width()).arg(s.height()) + path);
        return true;
    };
    const QSize stored = reader.size();
    if (stored.isValid() && (stored.width() == 0 || stored.height() == 0)) {
        VLM_FAIL(QStringLiteral("load-scaled - zero size image ") + path);
        return QImage();
    }
    // The size the file declares is checked before anything is decoded: a
    // file from outside cannot make us allocate what it likes.
    if (stored.isValid() && tooLarge(stored))
        return QImage();
    auto fitted = [&](int w, int h) {
        if (w <= maxWidth && h <= maxHeight)
            return QSize(w, h);
        if (w < h)
            return QSize(int(w / (double(h) / maxHeight)), maxHeight);
        return QSize(maxWidth, int(h / (double(w) / maxWidth)));
    };
    if (stored.isValid()) {
        // Decoded at the reduced size: a large photograph is never held at
        // full size. The box applies to the picture as shown, turned by its
        // tag; the reader scales before it turns.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize shown = turned ? stored.transposed() : stored;
        const QSize target = fitted(shown.width(), shown.height());
        if (target != shown)
            reader.setScaledSize(turned ? target.transposed() : target);
        QImage image = reader.read();
        if (image.isNull())
            VLM_FAIL(QStringLiteral("load-scaled - can't read ") + path);
        return image;
    }
    // A format that does not tell its size up front: decode, then reduce.
    QImage image = reader.read();
    if (image.isNull()) {
        VLM_FAIL(QStringLiteral("load-scaled - can't read ") + path);
        return QImage();
    }
    if (image.width() == 0 || image.height() == 0) {
        VLM_FAIL(QStringLiteral("load-scaled - zero size image ") + path);
        return QImage();
    }
    if (tooLarge(image.size()))
        return QImage();
    const QSize target = fitted(image.width(), image.height());
    return target == image.size() ? image : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Whole-file write: a reader (a sync, a view) never sees half an image.
bool save_image_file(const QImage& image, const QString& path)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&f, QFileInfo(path).suffix().toLower().toLatin1());
    if (!writer.write(image)) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QImage make_media_thumbnail(const QImage& image, const QString& imagePath, const QString& thumbPath)
{
    if (image.isNull()) {
        VLM_FAIL(QStringLiteral("provided invalid image ") + imagePath);
        return QImage();
    }
    if (thumbPath.isEmpty())
        return image;
    const QImage thumb = image.scaled(100, 75, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (thumb.isNull()) {
        VLM_FAIL(QStringLiteral("can't scale thumb ") + thumbPath);
        return QImage();
    }
    if (!save_image_file(thumb, thumbPath)) {
        VLM_FAIL(QStringLiteral("can't save image ") + thumbPath);
        return QImage();
    }
    return image;
}

QImage make_media(const QString& source, const QString& imagePath, const QString& thumbPath)
{
    if (!QFileInfo::exists(source)) {
        VLM_FAIL(QStringLiteral("make_media - no-file ") + source);
        return QImage();
    }
    const QImage image = load_scaled(source, 1600, 1200);
    if (image.isNull()) {
        VLM_FAIL(QStringLiteral("can't read image ") + source);
        return QImage();
    }
    if (imagePath.isEmpty() || !save_image_file(image, imagePath)) {
        VLM_FAIL(QStringLiteral("can't save image ") + source + QLatin1Char(' ') + imagePath);
        return QImage();
    }
    return make_media_thumbnail(image, imagePath, thumbPath);
}

namespace {
// The source a stored picture is named after: its own path when the store
// writes its format, else the same name as PNG. The reader knows formats
// that have no writer (GIF, SVG, ICO, ...): written under their own suffix
// they would fail, and the picture would be lost.
QString storedNameSource(const QString& path)
{
    QString base;
    QString suffix;
    splitSource(path, base, suffix);
    if (is_supported_image_suffix(suffix) && QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
        return path;
    return path + QStringLiteral(".png");
}
} // namespace

StoredImage store_image_for_owner(const snc::cit_base* owner, const QString& filePath)
{
    StoredImage out;
    out.sourceRef = QFileInfo(filePath).absoluteFilePath();
    out.fileName = get_new_sub_image_cache_file_name(owner, storedNameSource(out.sourceRef));
    if (out.fileName.isEmpty())
        return out;
    const QString imagePath = make_sub_image_file_path(owner, out.fileName);
    const QString thumbPath = make_sub_image_thumbnail_file_path(owner, out.fileName);
    if (imagePath.isEmpty() || thumbPath.isEmpty())
        return out;
    out.image = make_media(filePath, imagePath, thumbPath);
    out.ok = !out.image.isNull();
    return out;
}

ktImageAttachment* make_image_attachment(ktItem* owner, const QString& filePath, int index)
{
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected valid owner pointer"));
        return nullptr;
    }
    const StoredImage stored = store_image_for_owner(owner, filePath);
    if (!stored.ok)
        return nullptr;
    auto* image = new ktImageAttachment(stored.fileName, stored.sourceRef);
    bool inserted = false;
    if (index == -1) {
        inserted = owner->addImage(image);
    } else {
        QMutexLocker lock(&itemListMutex());
        inserted = owner->insertImage(index, image);
    }
    if (!inserted) {
        image->release();
        return nullptr;
    }
    return image;
}

QString imageFileFilter()
{
    return QStringLiteral("Images (*.png *.xpm *.jpg *.bmp *.PNG *.XPM *.JPG *.BMP)");
}

} // namespace dbp
