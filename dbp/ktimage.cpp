// Images: record, row binding, files and persistence.
#include "ktimage.h"

#include "diag.h"
#include "ktitem.h"
#include "persistence.h"
#include "snc-sync.h"
#include "utils-img.h"
#include "vlm-db.h"

#include <QFile>

#define VLM_UNIT "ktimage"

ktImageAttachment::ktImageAttachment(const QString& fileName, const QString& sourceRef)
    : m_fileName(fileName), m_sourceRef(sourceRef)
{
}

ktImageAttachment::ktImageAttachment(const ktImageAttachment* source)
{
    // Only content is copied: the id stays -1, so the copy's first ensurePersistant inserts a new
    // row.
    assignContent(source);
    m_cloneSource = source;
}

ktImageAttachment::~ktImageAttachment()
{
    // Ids -1 and 0 both mean "no row"; after detachDataDb the pointer is null and the map is left
    // alone.
    if (m_imId != -1 && m_imId != 0 && m_dataDb)
        m_dataDb->unregisterImage(this);
}

void ktImageAttachment::assignContent(const snc::cit_base* source)
{
    const ktImageAttachment* o = dynamic_cast<const ktImageAttachment*>(source);
    // A null source fails the cast too; the fields then keep their values and no write is
    // requested.
    if (!o) {
        VLM_FAIL(QStringLiteral("expected image"));
        return;
    }
    m_fileName = o->m_fileName;
    m_sourceRef = o->m_sourceRef;
    requestPersistance(snc::np_CONTENT);
}

ktItem* ktImageAttachment::ownerItem() const
{
    return dynamic_cast<ktItem*>(m_owner);
}

bool ktImageAttachment::kill()
{
    ktItem* o = ownerItem();
    return o && o->removeImage(this, true);
}

void ktImageAttachment::setPindex(int key)
{
    m_imindex = key;
    requestPersistance(snc::np_PINDEX);
}

void ktImageAttachment::setDbRecord(VlmDB* db, int imId)
{
    m_dataDb = db;
    m_imId = imId;
    // The id must be set before this call, which passes only the object to a map keyed by row id.
    if (m_imId != -1 && m_imId != 0 && db)
        db->registerImage(this);
}

QString ktImageAttachment::filePath(FileKind kind) const
{
    const ktItem* o = ownerItem();
    if (!o || o->id() == -1 || o->id() == 0)
        return QString();
    switch (kind) {
    case fk_IMAGE:
        return dbp::make_sub_image_file_path(o, m_fileName);
    case fk_THUMB_100:
        return dbp::make_sub_image_thumbnail_file_path(o, m_fileName);
    case fk_PICTURE_768:
        return dbp::make_sub_image_thumbnail2_file_path(o, m_fileName);
    case fk_PICTURE_300:
        return dbp::make_sub_image_thumbnail3_file_path(o, m_fileName);
    }
    return QString();
}

void ktImageAttachment::deleteFiles() const
{
    // A merge deletes rows only: the files of the images it deletes go
    // through the transfer requests once the merged database is in place,
    // and stay when the sync stops before that.
    if (snc::isMergeRunning())
        return;
    // Paths derive from the owner, so call this while the image still has one; without it every
    // path is empty and no file is removed.
    for (FileKind k : {fk_IMAGE, fk_THUMB_100, fk_PICTURE_768, fk_PICTURE_300}) {
        const QString p = filePath(k);
        if (!p.isEmpty() && QFile::exists(p))
            QFile::remove(p);
    }
}

bool ktImageAttachment::ensurePersistant()
{
    ktItem* o = ownerItem();
    // The database is taken from the owner, since a new image has no m_dataDb until it is bound to
    // a row.
    VlmDB* db = o ? o->dataDb() : nullptr;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected owner with DB ") + toDebugString());
        return false;
    }
    // Without a row the whole image is inserted, whatever kinds were requested.
    if (m_imId == -1 || m_imId == 0)
        return dbp::storeNewImage(db, this);
    QSqlDatabase& c = db->connection();
    // Only requested kinds are written, and the first failure ends the run: with content and
    // sibling key both pending, a failed content write leaves the key unwritten. With nothing
    // pending the result is true.
    if (isPersistanceRequested(snc::np_CONTENT) && !dbp::updateImageAtomicContent(this, c))
        return false;
    if (isPersistanceRequested(snc::np_POS) && !dbp::updateImagePOS(this, c))
        return false;
    if (isPersistanceRequested(snc::np_PINDEX) && !dbp::updateImagePIndex(this, c))
        return false;
    if (isPersistanceRequested(snc::np_SYNC) && !dbp::updateImageSyncInfo(this, c))
        return false;
    return true;
}
