/*
 * Runs a sync against a plain folder, where file copies do the work of a transfer. prepare must
 * come first: it sets m_remoteStorageArchivePath, and the methods that read or replace the archive
 * return false while that path is empty. downloadRemoteDB puts the archive at remoteArchivePath(),
 * and upgradeRemoteDB later takes the packed file from that same path and puts it in the archive's
 * place. The media methods serve resolveMediaRecord: true marks a request done, false leaves it
 * pending. Renames and removals go to the base class with Side::Remote.
 */
#include "sync/local-sync-point.h"

#include "db/db-paths.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktimage.h"
#include "sync/sync-files.h"

#include <QFile>
#include <QFileInfo>

#define VLM_UNIT "syncpoint"

LocalSyncPoint::LocalSyncPoint(const QString& folder, bool silent) : SyncPoint(silent), m_remoteStoragePath(folder) {}

bool LocalSyncPoint::confirmStart(const QString& text)
{
    if (isSilent()) {
        qCDebug(vlmLog).noquote() << text;
        return true;
    }
    return dbp::confirm_box(text);
}

bool LocalSyncPoint::prepare()
{
    if (m_remoteStoragePath.isEmpty() || !QFileInfo(m_remoteStoragePath).isDir()) {
        logError(QStringLiteral("expected valid remote storage path: ") + m_remoteStoragePath);
        return false;
    }
    // A database opened by its path has no name that can name its files.
    if (!hasValidCompositeId()) {
        logError(QStringLiteral("database can not be synchronised under the name: ") + compositeId());
        return false;
    }
    m_remoteStorageArchivePath = m_remoteStoragePath + QLatin1Char('/') + dbp::archiveFileName(compositeId());
    if (!QFileInfo::exists(m_remoteStorageArchivePath)) {
        QFile empty(m_remoteStorageArchivePath);
        // Opening for writing is what creates the file, so the permission check stands first and a
        // refusal leaves nothing behind.
        if (!dbp::syncFileOpAllowed(dbp::SyncFileOp::Write, m_remoteStorageArchivePath)
            || !empty.open(QIODevice::WriteOnly)) {
            logError(QStringLiteral("Failed to create file") + m_remoteStorageArchivePath);
            return false;
        }
        empty.close();
        setFirstSync(true);
    }
    return confirmStart(QStringLiteral("Please confirm start of local sync with %1").arg(m_remoteStorageArchivePath));
}

bool LocalSyncPoint::downloadRemoteDB()
{
    if (m_remoteStorageArchivePath.isEmpty() || !QFileInfo::exists(m_remoteStorageArchivePath)) {
        logLine(QStringLiteral("remote DB file not found:") + m_remoteStorageArchivePath);
        return false;
    }
    const QString copy = remoteArchivePath();
    if (copy.isEmpty() || !dbp::syncCopyFile(m_remoteStorageArchivePath, copy))
        return false;
    logLine(QStringLiteral("remote db downloaded from ") + m_remoteStorageArchivePath + QStringLiteral(" to ") + copy);
    return true;
}

// A missing archive counts as an empty one, not as a failure: the old target is removed and a
// zero-byte file takes its place, closed when the unnamed QFile ends with the expression.
bool LocalSyncPoint::readRemoteArchive(const QString& target)
{
    if (m_remoteStorageArchivePath.isEmpty())
        return false;
    if (!QFileInfo::exists(m_remoteStorageArchivePath))
        return dbp::syncRemoveFile(target) && QFile(target).open(QIODevice::WriteOnly);
    return dbp::syncCopyFile(m_remoteStorageArchivePath, target);
}

bool LocalSyncPoint::upgradeRemoteDB()
{
    const QString packed = remoteArchivePath();
    if (packed.isEmpty() || !QFileInfo::exists(packed)) {
        logLine(QStringLiteral("remote sync DB compressed clone not found:") + packed);
        return false;
    }
    if (m_remoteStorageArchivePath.isEmpty()) {
        VLM_FAIL(QStringLiteral("expected prepared sync point"));
        return false;
    }
    // The archive as it was stays beside it; copied, so the archive itself
    // is never missing. The new one then replaces it in one step: whole or
    // not at all.
    const QString archive = m_remoteStorageArchivePath;
    // On a failed backup the method returns before the replacement, so the current archive stays
    // in use. With no archive there is nothing to back up.
    if (QFileInfo::exists(archive) && !dbp::syncCopyFile(archive, archive + QStringLiteral(".bak")))
        return false;
    if (!dbp::syncReplaceFile(packed, archive))
        return false;
    logLine(QStringLiteral("remote db updated: %1").arg(archive));
    return true;
}

QString LocalSyncPoint::remoteMediaPath(int ownerId, const QString& fileName)
{
    if (!hasValidCompositeId()) {
        VLM_FAIL(QStringLiteral("invalid composite id: ") + compositeId());
        return QString();
    }
    // With the folder "/data/sync", the composite id "work" gives "/data/sync/work/mp" and an
    // empty one "/data/sync/mp". The two-argument arg fills both places in one pass, so a "%2"
    // within the folder's own name is left alone.
    const QString folder = compositeId().isEmpty()
        ? QStringLiteral("%1/mp").arg(m_remoteStoragePath)
        : QStringLiteral("%1/%2/mp").arg(m_remoteStoragePath, compositeId());
    return ownerFilePath(folder, ownerId, fileName);
}

QString LocalSyncPoint::tmpFileName(int imageId, const QString& baseName)
{
    // The temporary file lies under the remote folder itself, so the final rename normally stays
    // on one disk.
    return tmpFileIn(m_remoteStoragePath + QStringLiteral("/tmp_sync_area/"), imageId, baseName);
}

bool LocalSyncPoint::renameRemoteMedia(snc::ResolutionRequest request, ktImageAttachment* image)
{
    return moveMediaFile(request, image, Side::Remote);
}

bool LocalSyncPoint::removeRemoteMedia(snc::ResolutionRequest request)
{
    return removeMediaFile(request, Side::Remote);
}

bool LocalSyncPoint::uploadMedia(snc::ResolutionRequest request, ktImageAttachment* image)
{
    // image is not dereferenced until this check has passed.
    if (!checkTransfer(image, request.remote_owner_id))
        return false;
    const QString source = image->imageFilePath();
    // With no local file there is nothing to send, now or at a later run, so true closes the
    // request.
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        logLine(QStringLiteral("[r] local image not found '%1' for update - %2").arg(source, request.toString()));
        return true;
    }
    // completeBaseName cuts only the last suffix: "a.b.png" gives "a.b".
    const QString tmp = tmpFileName(image->id(), QFileInfo(source).completeBaseName());
    if (tmp.isEmpty())
        return false;
    return copyThroughTmp(source, tmp, remoteMediaPath(request.remote_owner_id, image->fileName()));
}

bool LocalSyncPoint::downloadMedia(snc::ResolutionRequest request, ktImageAttachment* image)
{
    if (!checkTransfer(image, request.remote_owner_id))
        return false;
    const QString source = remoteMediaPath(request.remote_owner_id, image->fileName());
    if (source.isEmpty())
        return false;
    // A missing remote file closes the request if the image already has its local file; otherwise
    // keepDownloadPending decides the result.
    if (!QFileInfo::exists(source)) {
        logLine(QStringLiteral("[r] remote image not found '%1' for update - %2").arg(source, request.toString()));
        // The other side's upload may still come: see keepDownloadPending.
        return image->imageFileExists() || keepDownloadPending(request);
    }
    // The target is the local image file, so the name comes from mediaTmpFileName and not from
    // tmpFileName, which points into the remote folder.
    const QString tmp = mediaTmpFileName(image->id(), QFileInfo(source).completeBaseName());
    if (tmp.isEmpty())
        return false;
    return copyThroughTmp(source, tmp, image->imageFilePath());
}
