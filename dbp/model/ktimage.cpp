// Images: record, row binding, files, derived pictures, replacement, pending
// files and persistence.
#include "model/ktimage.h"

#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/utils-img.h"
#include "model/ktfolder.h"
#include "model/ktitem.h"
#include "model/ktnote.h"
#include "snc/snc-sync.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPixmap>
#include <QSqlQuery>
#include <QUrl>

#include <memory>

#define VLM_UNIT "ktimage"

namespace {
// Boxes handed to load_scaled as width then height, in pixels. Each pair belongs to one derived
// file kind: 100 by 75 for fk_THUMB_100, 768 by 1024 for fk_PICTURE_768, 300 by 225 for
// fk_PICTURE_300.
constexpr int kThumbW = 100, kThumbH = 75;
constexpr int kPictureW = 768, kPictureH = 1024;
constexpr int kSmallW = 300, kSmallH = 225;
// Cleared as one group when the image file changes (markFileUpdated, replaceImage), because a
// failure with the old file says nothing about the new one.
constexpr quint32 kTriedBits = ktImageAttachment::imf_TRIED_100 | ktImageAttachment::imf_TRIED_768
    | ktImageAttachment::imf_TRIED_300;

// Both 0 and -1 count as "no row yet", so callers must not compare with only one of them.
bool isSetId(int id)
{
    return id != 0 && id != -1;
}
} // namespace

// Recursive because deleteNotes holds it while calling releaseNotesFromOwner, which locks it again
// on the same thread. Code that also needs itemListMutex() takes that one first.
QRecursiveMutex& imageNotesMutex()
{
    static QRecursiveMutex m;
    return m;
}

// Null for a null attachment, for one without an owner, and for one whose owner is an item but not
// a topic.
ktTopic* ownerTopicOf(const snc::attachable* attachment)
{
    return attachment ? dynamic_cast<ktTopic*>(attachment->owner()) : nullptr;
}

ktImageAttachment::ktImageAttachment(const QString& fileName, const QString& sourceRef)
    : m_fileName(fileName), m_sourceRef(sourceRef)
{
}

// Takes over the source reference, the file name and the pending picture file, but neither the row
// id nor the database, so the copy does not pass for the source's row. A null source is reported
// by the assignment and leaves those fields at their defaults.
ktImageAttachment::ktImageAttachment(const ktImageAttachment* source)
{
    assignSyncAtomicContent(source);
    m_cloneSource = source;
    if (source)
        m_pendingPictureFile = source->m_pendingPictureFile;
}

ktImageAttachment::~ktImageAttachment()
{
    // Its notes ask for the image's id as they let go of it: that has to
    // happen while the image is still whole.
    releaseComments();
    // The database keeps a registration of this object once it has an id, so it must be withdrawn
    // before the memory goes. An image with id -1 was not registered by the binding methods and is
    // skipped.
    if (m_imId != -1 && m_dataDb)
        m_dataDb->unregisterImage(this);
}

// --- record -----------------------------------------------------------------

void ktImageAttachment::assignSyncAtomicContent(const snc::cit_base* other)
{
    const ktImageAttachment* o = dynamic_cast<const ktImageAttachment*>(other);
    if (!o) {
        VLM_FAIL(QStringLiteral("ktImageAttachment::assignSyncAtomicContent - invalid other object pointer"));
        return;
    }
    m_sourceRef = o->m_sourceRef;
    m_fileName = o->m_fileName;
    requestPersistance(snc::np_CONTENT);
}

// An image has no title to set: a call is reported as a failure and changes nothing.
void ktImageAttachment::setTitle(const QString&)
{
    VLM_FAIL(QStringLiteral("NA"));
}

ktItem* ktImageAttachment::ownerItem() const
{
    return dynamic_cast<ktItem*>(m_owner);
}

// The image does not take itself away: the owner holds it, so the removal runs through the owner's
// removeImage. Without an owner nothing is removed and the result is false.
bool ktImageAttachment::kill()
{
    ktItem* o = ownerItem();
    if (!o) {
        VLM_FAIL(QStringLiteral("expected valid owner pointer ") + toDebugString());
        return false;
    }
    return o->removeImage(this, true);
}

// Changes the sort key in memory and leaves a np_PINDEX request behind; the row changes only when
// persist() next runs. Needs an owner, otherwise the key stays as it was.
void ktImageAttachment::setPindex(int key)
{
    if (!m_owner) {
        VLM_FAIL(QStringLiteral("expected valid owner"));
        return;
    }
    m_imindex = key;
    requestPersistance(snc::np_PINDEX);
}

// Binds the image to a row id without touching its other fields. The id is set before
// registerImage so that the database sees the final one; -1 means no row and is not registered.
void ktImageAttachment::setDbRecord(VlmDB* db, int imId)
{
    attachment::checkBinding(VLM_UNIT, this, db, QStringLiteral("expected owner"));
    m_dataDb = db;
    m_imId = imId;
    if (m_imId != -1 && db)
        db->registerImage(this);
}

// Reads columns by position, so the query must select id, file name, source reference, index, sync
// id, mdc and mvc in exactly this order.
void ktImageAttachment::setupDbItem(VlmDB* db, const QSqlQuery& row)
{
    Row r;
    r.imId = dbp::sqlInt(row.value(0));
    r.fileName = row.value(1).toString();
    r.sourceRef = row.value(2).toString();
    r.imindex = dbp::sqlInt(row.value(3));
    r.syid = row.value(4).toString();
    r.mdc = dbp::sqlInt(row.value(5));
    r.mvc = dbp::sqlInt(row.value(6));
    setupDbItem(db, r);
}

// Fills the fields directly instead of through setters: the values come from the row, and a setter
// such as setPindex would request a needless write of what the file already holds.
void ktImageAttachment::setupDbItem(VlmDB* db, const Row& row)
{
    attachment::checkBinding(VLM_UNIT, this, db, QStringLiteral("owner is not defined"));
    m_imId = row.imId;
    m_fileName = row.fileName;
    m_sourceRef = row.sourceRef;
    m_imindex = row.imindex;
    m_syid = row.syid;
    m_mdc = row.mdc;
    m_mvc = row.mvc;
    m_dataDb = db;
    if (m_imId != -1 && db)
        db->registerImage(this);
}

// Compares from general to particular: the base class, the owner, the source reference, the file
// name, then the place. The first difference ends the comparison, so diffMask does not gather the
// later ones.
bool ktImageAttachment::checkIdentity(const snc::cit_base* other, quint32& diffMask) const
{
    if (!snc::image::checkIdentity(other, diffMask))
        return false;
    const ktImageAttachment* o = dynamic_cast<const ktImageAttachment*>(other);
    if (!o) {
        VLM_FAIL(QStringLiteral("invalid other object pointer"));
        return false;
    }
    if (!attachment::sameOwnerIdentity(this, o, diffMask))
        return false;
    if (m_sourceRef != o->m_sourceRef)
        return attachment::identityDiff(snc::idf_SOURCE_REF, m_sourceRef, o->m_sourceRef, diffMask);
    if (m_fileName != o->m_fileName)
        return attachment::identityDiff(snc::idf_FILE_NAME, m_fileName, o->m_fileName, diffMask);
    return attachment::samePlace(this, o, diffMask);
}

// An image without a row is inserted whole by storeNewImage. One with a row goes through the
// writers, which cover content, position, index and sync info, as its pending requests ask. False
// when there is no database to store in.
bool ktImageAttachment::persist()
{
    VlmDB* db = attachment::storeDb(VLM_UNIT, this);
    if (!db)
        return false;
    if (!isStored())
        return dbp::storeNewImage(db, this);
    static const attachment::RowWriters<ktImageAttachment> writers{
        dbp::updateImageAtomicContent, dbp::updateImagePOS, dbp::updateImagePIndex, dbp::updateImageSyncInfo};
    return attachment::writePendingRequests(this, db->connection(), writers);
}

// --- files ------------------------------------------------------------------

QString ktImageAttachment::pathFor(FileKind kind, const QString& name) const
{
    const ktItem* o = ownerItem();
    if (!o) {
        VLM_FAIL(QStringLiteral("expected valid owner pointer"));
        return QString();
    }
    // Surrounding blanks are dropped, and a name of blanks only yields an empty path, which
    // callers must test for. The name is a parameter because replaceImage and importSourceFile ask
    // for files the image does not name yet.
    const QString n = name.trimmed();
    if (n.isEmpty())
        return QString();
    switch (kind) {
    case fk_IMAGE:
        return dbp::make_sub_image_file_path(o, n);
    case fk_THUMB_100:
        return dbp::make_sub_image_thumbnail_file_path(o, n);
    case fk_PICTURE_768:
        return dbp::make_sub_image_thumbnail2_file_path(o, n);
    case fk_PICTURE_300:
        return dbp::make_sub_image_thumbnail3_file_path(o, n);
    }
    return QString();
}

QString ktImageAttachment::filePath(FileKind kind) const
{
    return pathFor(kind, m_fileName);
}

bool ktImageAttachment::imageFileExists() const
{
    // Looked at only: the owner's folder is not made for it (the syncs ask
    // this of every image).
    const ktItem* o = ownerItem();
    if (!o) {
        VLM_FAIL(QStringLiteral("expected valid owner pointer"));
        return false;
    }
    const QString n = m_fileName.trimmed();
    if (n.isEmpty())
        return false;
    const QString p = dbp::plannedMediaFilePath(dbp::MediaImages, o->id(), n);
    return !p.isEmpty() && QFileInfo(p).isFile();
}

void ktImageAttachment::deleteFiles() const
{
    deleteFilesNamed(m_fileName);
}

void ktImageAttachment::deleteFilesNamed(const QString& name) const
{
    // A merge deletes rows only: the files of the images it deletes go
    // through the transfer requests once the merged database is in place,
    // and stay when the sync stops before that.
    if (snc::isMergeRunning())
        return;
    const ktItem* o = ownerItem();
    if (!o || !o->parent()) {
        VLM_FAIL(QStringLiteral("expected valid owner pointer"));
        return;
    }
    // An owner without row has no media folder: nothing can be there.
    if (!isSetId(o->id()) || name.trimmed().isEmpty())
        return;
    // Trimmed like the name in pathFor, so that the deletion hits the same files that were
    // written.
    deleteFilesOf(o->id(), name.trimmed());
}

// Static and driven by the owner's id alone, so no image object is needed. It covers the image and
// its three derived pictures; a missing file is skipped, and one that cannot be removed is logged
// while the others are still tried.
void ktImageAttachment::deleteFilesOf(int ownerId, const QString& name)
{
    // Named without making the owner's folders: nothing is written there.
    for (dbp::MediaFolder f : {dbp::MediaImages, dbp::MediaThumbs, dbp::MediaPreviews, dbp::MediaSmall}) {
        const QString p = dbp::plannedMediaFilePath(f, ownerId, name);
        if (!p.isEmpty() && QFile::exists(p) && !QFile::remove(p))
            qCDebug(vlmLog).noquote() << "failed to delete image" << p;
    }
}

// --- derived pictures -------------------------------------------------------

QPixmap ktImageAttachment::derivedPicture(FileKind kind, quint32 triedBit, int boxWidth, int boxHeight, int readWidth,
                                          int readHeight)
{
    const QString path = filePath(kind);
    if (path.isEmpty())
        return QPixmap();
    // The read size matters only for a file that already exists. For example thumbnail2(200, -1)
    // loads with a box of 200 by 1024, while the file itself is built for 768 by 1024 whatever the
    // caller asked for.
    if (QFileInfo::exists(path))
        return QPixmap::fromImage(dbp::load_scaled(path, readWidth, readHeight));
    // A picture that could not be made is not tried again until the image
    // file changes.
    if (m_imageFlags & triedBit)
        return QPixmap();
    // Set before the attempt, so that a failed load and a failed save both count as tried.
    m_imageFlags |= triedBit;
    const QImage image = dbp::load_scaled(imageFilePath(), boxWidth, boxHeight);
    if (!image.isNull() && !dbp::save_image_file(image, path)) {
        VLM_FAIL(QStringLiteral("can't save image ") + path);
        return QPixmap();
    }
    switch (kind) {
    case fk_THUMB_100: qCDebug(vlmLog, "[created-mp1]"); break;
    case fk_PICTURE_768: qCDebug(vlmLog, "[created-mp2]"); break;
    default: qCDebug(vlmLog, "[created-mp3]"); break;
    }
    return QPixmap::fromImage(image);
}

QPixmap ktImageAttachment::thumbnail1()
{
    return derivedPicture(fk_THUMB_100, imf_TRIED_100, kThumbW, kThumbH, kThumbW, kThumbH);
}

// A width or height of -1 stands for the full box size, each on its own.
QPixmap ktImageAttachment::thumbnail2(int width, int height)
{
    return derivedPicture(fk_PICTURE_768, imf_TRIED_768, kPictureW, kPictureH, width == -1 ? kPictureW : width,
                          height == -1 ? kPictureH : height);
}

QPixmap ktImageAttachment::thumbnail3()
{
    return derivedPicture(fk_PICTURE_300, imf_TRIED_300, kSmallW, kSmallH, kSmallW, kSmallH);
}

// --- flags ------------------------------------------------------------------

void ktImageAttachment::setMarked(bool on)
{
    if (on)
        m_imageFlags |= imf_MARKED;
    else
        m_imageFlags &= ~quint32(imf_MARKED);
}

// With pending set, a new file is awaited: the tried bits go too, so that the derived pictures get
// another attempt once it is there. Without it only the pending bit is cleared.
void ktImageAttachment::markFileUpdated(bool pending)
{
    if (pending)
        m_imageFlags = (m_imageFlags & ~kTriedBits) | imf_DOWNLOAD_PENDING;
    else
        m_imageFlags &= ~quint32(imf_DOWNLOAD_PENDING);
}

// --- changes ----------------------------------------------------------------

void ktImageAttachment::markMoved()
{
    dbp::setImageSyncModified(this, dbp::mk_IMAGE_POSITION);
}

// Names the file only; nothing on disk is renamed or deleted. For a stored image the change is
// also marked for sync, while an unstored one carries the name in memory until its insert.
void ktImageAttachment::setFileName(const QString& name)
{
    m_fileName = name;
    if (isStored())
        dbp::setImageSyncModified(this, dbp::mk_IMAGE_FILE);
}

// Works in the order new files, row, old files. False leaves the image naming its old file, with
// the files written under the new name removed again; true means that the old files were handed to
// deletion and the derived pictures may be tried anew.
bool ktImageAttachment::replaceImage(const QString& path)
{
    ktItem* o = ownerItem();
    if (!o)
        VLM_FAIL(QStringLiteral("expected owner"));
    else if (!o->parent())
        VLM_FAIL(QStringLiteral("expected owner parent"));
    if (!QFileInfo(path).isFile())
        return false;
    const dbp::StoredImage stored = dbp::store_image_for_owner(o, path);
    // What was written under the new name goes again when the image does
    // not take it.
    const auto dropNewFiles = [this, &stored] {
        if (stored.fileName.isEmpty())
            return;
        // Goes through pathFor with the stored name, since m_fileName holds the old name whenever
        // this runs.
        for (FileKind k : {fk_IMAGE, fk_THUMB_100}) {
            const QString p = pathFor(k, stored.fileName);
            if (!p.isEmpty() && QFile::exists(p))
                QFile::remove(p);
        }
    };
    if (!stored.ok) {
        VLM_FAIL(QStringLiteral("failed to replace subimage ") + path);
        dropNewFiles();
        return false;
    }
    // The row names the new file before the old one goes: refused, the row
    // and memory keep naming the old file, which is still there.
    const QString oldName = m_fileName;
    // Everything the marking below may alter is kept aside: the two fields, the modification
    // counter and the pending requests. All four are put back together if the write is refused.
    const QString oldSource = m_sourceRef;
    const int oldMdc = mdc();
    const quint8 oldRequests = flags();
    bool written = true;
    {
        // An unstored image gets no database here, hence no transaction, and written stays true:
        // the change lives in memory only. A stored one uses its own database, or its owner's when
        // it has none.
        VlmDB* db = !isStored() ? nullptr : m_dataDb ? m_dataDb : o ? o->dataDb() : nullptr;
        std::unique_ptr<dbp::SqlTransaction> unit;
        if (db)
            unit = std::make_unique<dbp::SqlTransaction>(db->connection());
        m_sourceRef = stored.sourceRef;
        m_fileName = stored.fileName;
        // Both marks share one transaction, so the row cannot end up with the new source and the
        // old file name. The chain stops at the first failure and then does not commit.
        if (unit)
            written = unit->isActive() && dbp::setImageSyncModified(this, dbp::mk_IMAGE_SOURCE)
                && dbp::setImageSyncModified(this, dbp::mk_IMAGE_FILE) && unit->commit();
    }
    if (!written) {
        m_sourceRef = oldSource;
        m_fileName = oldName;
        setMdc(oldMdc);
        setFlags(oldRequests);
        dropNewFiles();
        return false;
    }
    // Given the old name explicitly because m_fileName already holds the new one. An empty old
    // name, as for an image that had no file, deletes nothing.
    deleteFilesNamed(oldName);
    m_imageFlags &= ~(kTriedBits | imf_DOWNLOAD_PENDING);
    return true;
}

// Deletes the rows first and lets go of the notes in memory only when that worked. False means the
// notes are all still there.
bool ktImageAttachment::deleteNotes()
{
    // The owner's lists first, then this image's notes: the order every
    // removal of an image takes these locks in.
    QMutexLocker listLock(&itemListMutex());
    QMutexLocker lock(&imageNotesMutex());
    if (!deleteNoteRows())
        return false;
    releaseNotesFromOwner();
    return true;
}

// Touches rows only; the notes stay in the image's list. Notes without an id have nothing to
// delete, so an image with only such notes succeeds even when no database is open.
bool ktImageAttachment::deleteNoteRows()
{
    std::vector<ktComment*> stored;
    for (snc::comment* c : m_comments)
        if (isSetId(c->id()))
            stored.push_back(static_cast<ktComment*>(c));
    if (stored.empty())
        return true;
    ktItem* o = ownerItem();
    VlmDB* db = o ? o->dataDb() : nullptr;
    // The notes stay whole when their rows stay: dropped from memory only,
    // they would come back with the next load.
    if (!db || !dbp::removeComments(db->connection(), stored)) {
        VLM_FAIL(QStringLiteral("failed to remove image notes ") + toDebugString());
        return false;
    }
    ktComment::unbindDeletedRows(db, stored);
    return true;
}

void ktImageAttachment::releaseNotesFromOwner()
{
    QMutexLocker listLock(&itemListMutex());
    QMutexLocker lock(&imageNotesMutex());
    // A copy of the list, because the removals below may change m_comments while it would be
    // walked.
    std::vector<ktComment*> notes;
    for (snc::comment* c : m_comments)
        notes.push_back(static_cast<ktComment*>(c));
    // A note may be listed with the owner as well as with the image, so it is taken out there
    // before the image drops its own. The qualified call runs the snc::cit version directly,
    // bypassing any override in the owner's class.
    if (ktItem* o = ownerItem())
        for (ktComment* n : notes)
            if (o->indexOfComment(n) >= 0)
                o->snc::cit::removeComment(n, true);
    releaseComments();
}

QString ktImageAttachment::imageSuffixOf(const QString& source)
{
    // A web address: the suffix of its path, not of its query.
    QString s = source.trimmed();
    const QUrl url(s, QUrl::StrictMode);
    // A drive path such as C:/pics/a.png parses as a URL with the one-letter scheme "c"; the
    // length test keeps it whole. For a web address with path /a/pic.JPEG and query v=1.2 only the
    // path is kept, giving "jpeg"; the full text would give "2".
    if (url.isValid() && !url.isLocalFile() && !url.scheme().isEmpty() && url.scheme().size() > 1)
        s = url.path();
    const int dot = s.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    const QString suffix = s.mid(dot + 1).toLower();
    if (suffix.size() <= 2 || !dbp::is_supported_image_suffix(suffix))
        return QString();
    return suffix;
}

// Gives a name to an image that has a source reference but no file name; it fetches no file. True
// also covers the cases with nothing to do, such as a name already present or no usable suffix.
// False means only that the row refused the name.
bool ktImageAttachment::restoreCacheFileName()
{
    ktItem* o = ownerItem();
    if (!o)
        VLM_FAIL(QStringLiteral("expected owner"));
    else if (!o->parent())
        VLM_FAIL(QStringLiteral("expected owner parent"));
    if (!m_fileName.trimmed().isEmpty() || !hasSourceRef() || !o)
        return true;
    const QString suffix = imageSuffixOf(sourceRef());
    if (suffix.isEmpty())
        return true;
    const QString name = dbp::get_new_sub_image_cache_file_name(o, suffix);
    if (name.isEmpty())
        return true;
    m_fileName = name;
    qCDebug(vlmLog).noquote() << "restoring-image-cache-file-name-from-ref" << name << sourceRef();
    // An image without its row yet gets the name with its insert.
    VlmDB* db = o->dataDb();
    if (db && isStored() && !dbp::updateImageLocalCacheFileName(this, db->connection())) {
        // Nothing writes a name kept in memory only before the file
        // closes: the image stays without one, as the file has it, and
        // waits for the next download.
        VLM_FAIL(QStringLiteral("failed to store the restored file name ") + name);
        m_fileName.clear();
        return false;
    }
    return true;
}

// Copies a source that is a local file into the owner's media, for an image that has no file name
// yet. False covers both a source that does not qualify and a copy that failed; the image is
// unchanged in either case.
bool ktImageAttachment::importSourceFile()
{
    ktItem* o = ownerItem();
    if (!o)
        VLM_FAIL(QStringLiteral("expected valid owner"));
    else if (!o->parent())
        VLM_FAIL(QStringLiteral("expected valid owner's parent"));
    const QString src = sourceRef();
    if (!o || !m_fileName.trimmed().isEmpty() || src.isEmpty() || !QFileInfo(src).isFile())
        return false;
    const int dot = src.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : src.mid(dot + 1).toLower();
    if (suffix.size() <= 2 || !dbp::is_supported_image_suffix(suffix))
        return false;
    const QString name = dbp::get_new_sub_image_cache_file_name(o, src);
    const QString imagePath = name.isEmpty() ? QString() : pathFor(fk_IMAGE, name);
    const QString thumbPath = name.isEmpty() ? QString() : pathFor(fk_THUMB_100, name);
    if (imagePath.isEmpty() || thumbPath.isEmpty() || dbp::make_media(src, imagePath, thumbPath).isNull()) {
        qCDebug(vlmLog).noquote() << "unresolved-image" << src << name;
        return false;
    }
    // Comes last, so that the image and its row name a file only after make_media has produced it.
    setFileName(name);
    return true;
}

// Keeps the row id, unlike unbindRow. With the database pointer gone, the destructor has nothing
// to unregister from.
void ktImageAttachment::detachDataDb()
{
    if (m_dataDb)
        m_dataDb->forget(this);
    m_dataDb = nullptr;
}

// Sets a new database and id without withdrawing an earlier registration, so the caller must have
// dealt with that before.
void ktImageAttachment::rebindRow(VlmDB* db, int id)
{
    m_dataDb = db;
    m_imId = id;
    if (db)
        db->registerImage(this, false);
}

// For an image whose row is gone. The registration is withdrawn while the id is still the old one;
// afterwards the image has no row but still knows the database it came from, and the id of -1
// keeps the destructor from unregistering it a second time.
void ktImageAttachment::unbindRow(VlmDB* former)
{
    if (m_dataDb)
        m_dataDb->forget(this);
    m_imId = -1;
    m_dataDb = former;
}
