// Images: record, row binding, files and persistence.
#include "ktimage.h"

#include "diag.h"
#include "ktitem.h"
#include "persistence.h"
#include "vlm-db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#define VLM_UNIT "ktimage"

ktImageAttachment::ktImageAttachment(const QString& fileName, const QString& sourceRef)
    : m_fileName(fileName), m_sourceRef(sourceRef)
{
}

ktImageAttachment::ktImageAttachment(const ktImageAttachment* source)
{
    assignContent(source);
    m_cloneSource = source;
}

ktImageAttachment::~ktImageAttachment() = default;

void ktImageAttachment::assignContent(const snc::cit_base* source)
{
    const ktImageAttachment* o = dynamic_cast<const ktImageAttachment*>(source);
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
}

namespace {
// A media file name from a database must be a plain base name.
bool isPlainBaseName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    return true;
}
} // namespace

QString ktImageAttachment::filePath(FileKind kind) const
{
    const ktItem* o = ownerItem();
    if (!o || o->id() == -1 || o->id() == 0 || !o->dataDb())
        return QString();
    if (!isPlainBaseName(m_fileName)) {
        VLM_FAIL(QStringLiteral("invalid media file name ") + toDebugString());
        return QString();
    }
    const QString dbFile = o->dataDb()->connection().databaseName();
    if (dbFile.isEmpty())
        return QString();
    static const char* folders[] = {"mp/", "media-aux/mp1/", "media-aux/mp2/", "media-aux/mp3/"};
    return QFileInfo(dbFile).absolutePath() + QLatin1Char('/') + QLatin1String(folders[kind])
        + QString::number(o->id()) + QLatin1Char('/') + m_fileName;
}

void ktImageAttachment::deleteFiles() const
{
    for (FileKind k : {fk_IMAGE, fk_THUMB_100, fk_PICTURE_768, fk_PICTURE_300}) {
        const QString p = filePath(k);
        if (!p.isEmpty() && QFile::exists(p))
            QFile::remove(p);
    }
}

bool ktImageAttachment::ensurePersistant()
{
    ktItem* o = ownerItem();
    VlmDB* db = o ? o->dataDb() : nullptr;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected owner with DB ") + toDebugString());
        return false;
    }
    if (m_imId == -1 || m_imId == 0)
        return dbp::storeNewImage(db, this);
    QSqlDatabase& c = db->connection();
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
