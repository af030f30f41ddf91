/*
 * Carries the parts of a synchronisation that need no knowledge of the remote side: paths in the
 * work folder, local image moves and removals, the checks before a transfer, log lines, and
 * unpacking and packing the remote database. Path helpers answer an empty string on failure and
 * their callers turn that into false, which keeps a transfer pending. The archive is unpacked into
 * the remote clone before the merge, and the same clone is packed back over the archive after it.
 * The id read in the constructor ties the work folder and the log together.
 */
#include "sync/sync-point.h"

#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/safe-names.h"
#include "frame/utils-img.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "sync/sync-archive.h"
#include "sync/sync-files.h"
#include "sync/sync-log.h"
#include "sync/sync-state.h"
#include "sync/sync-status.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#define VLM_UNIT "syncpoint"

namespace {

// Answers an empty id both for the default database and when there is no current name; a database
// named work gives rdb-work.
QString compositeIdOfCurrentDB()
{
    const QString name = dbp::currentDBName();
    if (name.isEmpty() || dbp::is_default_db_name(name))
        return QString();
    return QStringLiteral("rdb-") + name;
}

// The folder of a path made when missing; false, with a failed check, when
// it is not there afterwards.
bool ensureFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QDir(folder).exists() || QDir().mkpath(folder))
        return true;
    VLM_FAIL(QStringLiteral("failed to create directory ") + folder);
    return false;
}

} // namespace

// The id is read once and kept, because the procedure closes the data database later while the
// work folder and the log must stay the same.
SyncPoint::SyncPoint(bool silent) : m_compositeId(compositeIdOfCurrentDB()), m_silent(silent) {}

SyncPoint::~SyncPoint()
{
    // The sync log must not reach a sync point that is gone.
    if (dbp::activeSyncPoint() == this)
        dbp::setActiveSyncPoint(nullptr);
    // Requests of a sync that stopped before their ids were filled still
    // hold images of the clones.
    snc::releaseResolutionRequests(m_resolutionRequests);
    m_resolutionRequests.clear();
    for (VlmDB* clone : {&m_localClone, &m_remoteClone}) {
        if (!clone->connection().connectionName().isEmpty())
            clone->close();
    }
}

bool SyncPoint::hasValidCompositeId() const
{
    return m_compositeId.isEmpty() || dbp::isPlainFileName(m_compositeId);
}

// --- the work folder --------------------------------------------------------

QString SyncPoint::tmpDir() const
{
    return dbp::tmp_sync_area_dir(m_compositeId);
}

QString SyncPoint::workFile(const QString& name) const
{
    // The name is appended without a separator, so the folder has to end in a slash. An empty
    // folder must give an empty path: the name alone would be a relative path in the current
    // directory.
    const QString dir = tmpDir();
    return dir.isEmpty() ? QString() : dir + name;
}

QString SyncPoint::remoteArchivePath() const
{
    return workFile(QStringLiteral("remote_db_clone.nvz"));
}

QString SyncPoint::remoteClonePath() const
{
    return workFile(QStringLiteral("remote_db_clone.n8d"));
}

QString SyncPoint::localClonePath() const
{
    return workFile(QStringLiteral("local_db_clone.n8d"));
}

QString SyncPoint::tmpFileIn(const QString& folder, int imageId, const QString& baseName)
{
    if (folder.isEmpty() || (!QDir(folder).exists() && !QDir().mkpath(folder))) {
        VLM_FAIL(QStringLiteral("failed to create directory ") + folder);
        return QString();
    }
    // Base name photo.jpg and image id 7 give photo.jpg.tmp7, so two images with the same file
    // name do not share a temporary file.
    const QString fileName = baseName + QStringLiteral(".tmp") + QString::number(imageId);
    // Checked before the name is joined to the folder, because a file of that name is deleted
    // below and the deletion must stay inside the folder.
    if (!dbp::isPlainFileName(fileName)) {
        VLM_FAIL(QStringLiteral("invalid media file name: ") + fileName);
        return QString();
    }
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString name = dir + fileName;
    if (QFileInfo::exists(name) && !QFile::remove(name)) {
        VLM_FAIL(QStringLiteral("failed to delete old tmp file ") + name);
        return QString();
    }
    return name;
}

QString SyncPoint::mediaTmpFileName(int imageId, const QString& baseName) const
{
    return tmpFileIn(tmpDir(), imageId, baseName);
}

QString SyncPoint::localMediaPath(int ownerId, const QString& fileName) const
{
    if (fileName.isEmpty()) {
        VLM_FAIL(QStringLiteral("expected file name"));
        return QString();
    }
    // Refuses names that are not plain and owner ids that are not rows.
    const QString path = dbp::mediaFilePathForOwnerId(dbp::MediaImages, ownerId, fileName);
    if (path.isEmpty() || !ensureFolderOf(path))
        return QString();
    return path;
}

QString SyncPoint::mediaPathRefusal(int ownerId, const QString& fileName)
{
    if (fileName.isEmpty())
        return QStringLiteral("expected file name");
    if (!dbp::isPlainFileName(fileName))
        return QStringLiteral("invalid media file name: ") + fileName;
    if (ownerId <= 0)
        return QStringLiteral("expected valid owner id: %1").arg(ownerId);
    return QString();
}

QString SyncPoint::ownerFilePath(const QString& folder, int ownerId, const QString& fileName)
{
    // The refusal comes before any folder is made, so a bad id or name leaves no stray folder
    // behind.
    const QString refusal = mediaPathRefusal(ownerId, fileName);
    if (!refusal.isEmpty()) {
        VLM_FAIL(refusal);
        return QString();
    }
    // The separator is added here, so the folder is passed without a trailing slash: media, owner
    // 12 and a.png give media/12/a.png.
    const QString ownerFolder = folder + QLatin1Char('/') + QString::number(ownerId);
    if (!QDir(ownerFolder).exists() && !QDir().mkpath(ownerFolder)) {
        VLM_FAIL(QStringLiteral("failed to create directory ") + ownerFolder);
        return QString();
    }
    return ownerFolder + QLatin1Char('/') + fileName;
}

// --- media transfers --------------------------------------------------------

namespace {
// Why the image cannot be moved: none given, or its owner not stored.
QString imageOwnerRefusal(ktImageAttachment* image)
{
    if (!image)
        return QStringLiteral("expected image");
    const ktTopic* owner = ownerTopicOf(image);
    // Media folders are named by owner id, so an owner that has not been stored yet has no folder
    // to move a file from or to.
    if (!owner || !dbp::isStoredId(owner->id()))
        return QStringLiteral("expected owner");
    return QString();
}
} // namespace

bool SyncPoint::checkImageOwner(ktImageAttachment* image)
{
    const QString refusal = imageOwnerRefusal(image);
    if (!refusal.isEmpty())
        VLM_FAIL(refusal);
    return refusal.isEmpty();
}

QString SyncPoint::mediaPath(Side side, int ownerId, const QString& fileName)
{
    return side == Side::Local ? localMediaPath(ownerId, fileName) : remoteMediaPath(ownerId, fileName);
}

// The result tells whether the request is finished, not whether a file was moved. The image serves
// only for the owner check; both paths come from the request.
bool SyncPoint::moveMediaFile(const snc::ResolutionRequest& request, ktImageAttachment* image, Side side)
{
    if (!checkImageOwner(image))
        return false;
    if (!dbp::isStoredId(request.remote_owner2_id)) {
        VLM_FAIL(QStringLiteral("expected valid remote_image_owner_id"));
        return false;
    }
    // The file goes from the folder of remote_owner2_id to that of remote_owner_id and keeps its
    // name: with 4 and 9 it leaves folder 4 for folder 9.
    const QString from = mediaPath(side, request.remote_owner2_id, request.file_name);
    const QString to = mediaPath(side, request.remote_owner_id, request.file_name);
    // Either folder missing: nothing is moved, the request stays pending.
    if (from.isEmpty() || to.isEmpty())
        return false;
    qCDebug(vlmLog).noquote() << "[r] renaming.. file" << from << to;
    // Reported, yet answered with true, so that a request without a source does not come back at
    // every sync. The same happens when an earlier run moved the file but its request was not
    // marked done.
    if (!QFileInfo::exists(from)) {
        VLM_FAIL(QStringLiteral("image source not found ") + from);
        return true;
    }
    return dbp::syncRenameFile(from, to);
}

bool SyncPoint::removeMediaFile(const snc::ResolutionRequest& request, Side side)
{
    if (!dbp::isStoredId(request.remote_owner_id)) {
        VLM_FAIL(QStringLiteral("expected valid remote_image_owner_id"));
        return false;
    }
    if (request.file_name.isEmpty()) {
        VLM_FAIL(QStringLiteral("expected file name"));
        return false;
    }
    // On the local side building the path also makes the owner's folder, so a removal that finds
    // no file can still leave an empty folder.
    const QString file = mediaPath(side, request.remote_owner_id, request.file_name);
    if (file.isEmpty())
        return false;
    qCDebug(vlmLog).noquote() << "[r] removing.. file" << file;
    // A file that is already gone counts as removed, so repeating the request after an interrupted
    // sync succeeds.
    if (QFileInfo::exists(file) && !dbp::syncRemoveFile(file)) {
        VLM_FAIL((side == Side::Local ? QStringLiteral("failed to delete local file ")
                                      : QStringLiteral("failed to delete remote file "))
                 + file);
        return false;
    }
    return true;
}

bool SyncPoint::renameLocalMedia(snc::ResolutionRequest request, ktImageAttachment* image)
{
    // Despite their names, the request's remote owner ids are used here as owner ids of the
    // current database, since the local path is built from them.
    return moveMediaFile(request, image, Side::Local);
}

bool SyncPoint::removeLocalMedia(snc::ResolutionRequest request)
{
    return removeMediaFile(request, Side::Local);
}

QString SyncPoint::transferRefusal(ktImageAttachment* image, int remoteOwnerId)
{
    // Has to run first: it rules out a null image, which the file name check below dereferences.
    const QString refusal = imageOwnerRefusal(image);
    if (!refusal.isEmpty())
        return refusal;
    if (!dbp::isStoredId(remoteOwnerId))
        return QStringLiteral("expected valid remote_image_owner_id");
    // The name names files on both sides; one that would reach elsewhere
    // is no image of ours to move, whichever database it came from.
    if (!dbp::isPlainFileName(image->fileName()))
        return QStringLiteral("invalid media file name: ") + image->fileName();
    return QString();
}

bool SyncPoint::checkTransfer(ktImageAttachment* image, int remoteOwnerId)
{
    const QString refusal = transferRefusal(image, remoteOwnerId);
    if (!refusal.isEmpty())
        VLM_FAIL(refusal);
    return refusal.isEmpty();
}

bool SyncPoint::keepDownloadPending(const snc::ResolutionRequest& request)
{
    logLine(QStringLiteral("[r] image file still to come, kept for the next sync - ") + request.toString());
    // The constant false lets a download return this call directly as its own result.
    return false;
}

bool SyncPoint::copyThroughTmp(const QString& source, const QString& tmp, const QString& target)
{
    // A destination that cannot be had is a failure: the request stays
    // pending instead of counting as done with no file anywhere.
    if (target.isEmpty())
        return false;
    // The copy, the long part, touches only the temporary file. If it breaks off, a file already
    // at the target is still as it was.
    if (!dbp::syncCopyFile(source, tmp)) {
        // A failed copy can leave part of a file behind. The removal goes straight to QFile, so
        // the fault source is not asked about the cleanup.
        QFile::remove(tmp);
        return false;
    }
    qCDebug(vlmLog).noquote() << "[r] copying.. file" << source << target;
    if (!dbp::syncRenameFile(tmp, target)) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}

void SyncPoint::requestBreak()
{
    logLine(QStringLiteral("Sync break initiated - Sync will be aborted"));
    // This only raises the flag and returns; the running sync ends when one of its steps looks at
    // it.
    dbp::setSyncBreakFlag();
}

// --- log and status ---------------------------------------------------------

void SyncPoint::logLine(const QString& text)
{
    // A line that could not be written to the log is not passed to the status either; the failed
    // check has been reported by then.
    if (dbp::appendSyncLogLine(m_compositeId, text))
        dbp::syncStatusLog(text, m_silent);
}

void SyncPoint::logError(const QString& text)
{
    logLine(QStringLiteral("VLM_ERROR:") + text);
    VLM_FAIL(text);
}

void SyncPoint::showStatus(const QString& text)
{
    dbp::syncStatusSetText(text, m_silent);
}

void SyncPoint::archiveSyncLog()
{
    // The qualifier is needed: inside the class the bare name finds this method, which takes no
    // argument.
    dbp::archiveSyncLog(m_compositeId);
}

// --- archive steps ----------------------------------------------------------

bool SyncPoint::uncompressRemoteDB()
{
    const QString archive = remoteArchivePath();
    const QString clone = remoteClonePath();
    // The archive must exist even when the first-sync flag is already set, because a remote side
    // without a database is stood for by an empty file, not by a missing one.
    if (archive.isEmpty() || !QFileInfo::exists(archive)) {
        logLine(QStringLiteral("compressed file not found ") + archive);
        return false;
    }
    // The flag is only raised here, never lowered, so a sync point that already knows its remote
    // side is new keeps its answer whatever the size of the archive.
    if (!m_firstSync && QFileInfo(archive).size() == 0)
        m_firstSync = true;
    if (m_firstSync) {
        // The remote side has no database yet: the remote clone starts as
        // a new empty database, which the merge fills. No file is left
        // there, since an existing empty file is not a database to open.
        if (QFileInfo::exists(clone) && !dbp::syncRemoveFile(clone)) {
            VLM_FAIL(QStringLiteral("failed to delete old remote clone ") + clone);
            return false;
        }
        logLine(QStringLiteral("initiated first time DB clone"));
        return true;
    }
    // The fault source is asked first; when it refuses, the unpacking does not start and the clone
    // is not touched.
    return dbp::syncFileOpAllowed(dbp::SyncFileOp::Write, archive, clone) && dbp::uncompressArchive(archive, clone);
}

bool SyncPoint::compressRemoteDB()
{
    // The clone's connection must be closed before this runs, since the clone is packed as a plain
    // file and SQLite could still be changing it. On a first sync the clone exists only once the
    // merge has created it.
    const QString clone = remoteClonePath();
    if (clone.isEmpty() || !QFileInfo::exists(clone)) {
        logLine(QStringLiteral("remote db clone not found: ") + clone);
        return false;
    }
    const QString archive = remoteArchivePath();
    // Packing writes to the path of the fetched archive, so whoever needs the earlier remote state
    // has to keep a copy of it beforehand.
    return dbp::syncFileOpAllowed(dbp::SyncFileOp::Write, clone, archive) && dbp::compressArchive(clone, archive);
}
