// The cloud sync point: preparing the remote side, the archive, the image
// transfers and the client's signals. The authorisation and the token file
// are in dbox-authorization.cpp.
#include "sync/cloud/dbox-sync-point.h"

#include "db/db-paths.h"
#include "db/dbp-sql.h"
#include "frame/diag.h"
#include "frame/safe-names.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "sync/sync-state.h"
#include "sync/sync-status.h"

#include <QFileInfo>

#define VLM_UNIT "dbox-syncpoint"

DBoxSyncPoint::DBoxSyncPoint(bool silent) : SyncPoint(silent), m_client(dbp::CloudEndpoints::fromSettings())
{
    m_picturesFolder = compositeId().isEmpty() ? QStringLiteral("Pictures")
                                               : QStringLiteral("%1_Pictures").arg(compositeId());
    QDropbox* c = &m_client;
    connect(c, &QDropbox::errorOccured, this, &DBoxSyncPoint::dbox_errorOccured);
    connect(c, &QDropbox::tokenExpired, this, &DBoxSyncPoint::dbox_tokenExpired);
    connect(c, &QDropbox::fileNotFound, this, &DBoxSyncPoint::dbox_fileNotFound);
    connect(c, &QDropbox::operationFinished, this, &DBoxSyncPoint::dbox_operationFinished);
    connect(c, &QDropbox::requestTokenFinished, this, &DBoxSyncPoint::dbox_requestTokenFinished);
    connect(c, &QDropbox::accessTokenFinished, this, &DBoxSyncPoint::dbox_accessTokenFinished);
    connect(c, &QDropbox::tokenChanged, this, &DBoxSyncPoint::dbox_tokenChanged);
    connect(c, &QDropbox::accountInfoReceived, this, &DBoxSyncPoint::dbox_accountInfoReceived);
    connect(c, &QDropbox::metadataReceived, this, &DBoxSyncPoint::dbox_metadataReceived);
    connect(c, &QDropbox::sharedLinkReceived, this, &DBoxSyncPoint::dbox_sharedLinkReceived);
    connect(c, &QDropbox::revisionsReceived, this, &DBoxSyncPoint::dbox_revisionsReceived);
    connect(c, &QDropbox::fileDeleted, this, &DBoxSyncPoint::dbox_fileDeleted);
    connect(c, &QDropbox::fileMoved, this, &DBoxSyncPoint::dbox_fileMoved);
    connect(c, &QDropbox::logUpdated, this, &DBoxSyncPoint::dbox_logUpdated);
    connect(c, &QDropbox::netProgress, this, &DBoxSyncPoint::dbox_netProgress);
}

DBoxSyncPoint::~DBoxSyncPoint()
{
    // The client, a member, outlives this body: nothing it says while it
    // goes may reach a sync point half destroyed.
    m_client.disconnect(this);
}

// --- preparation ------------------------------------------------------------

bool DBoxSyncPoint::prepare()
{
    m_confirmedAlbumFolders.clear();
    // A database opened by its path has no name that can name its remote
    // files.
    if (!hasValidCompositeId()) {
        logError(QStringLiteral("database can not be synchronised under the name: ") + compositeId());
        return false;
    }
    if (!authenticate()) {
        logLine(QStringLiteral("Failed to connect to DropBox. Aborted."));
        return false;
    }
    if (!checkAccount())
        return false;
    if (!m_client.requestCreateFolderAndWait(m_picturesFolder)) {
        logError(QStringLiteral("Failed to ensure pictures folder:%1").arg(m_picturesFolder));
        return false;
    }
    logLine(QStringLiteral("Pictures folder:%1").arg(m_picturesFolder));
    return true;
}

bool DBoxSyncPoint::checkAccount()
{
    // An account record is valid only where it was made from the answer (a
    // copy is not): each is read where the request returns it.
    for (bool again = m_tokenReused;; again = false) {
        const QDropboxAccount account = m_client.requestAccountInfoAndWait();
        if (again && m_client.error() == QDropbox::TokenExpired) {
            // The stored pair was revoked or has expired: every later sync
            // would fail the same way, so it goes with its file and the user
            // is asked again.
            logLine(QStringLiteral("stored token refused, acquiring new token"));
            dropStoredToken();
            if (!authenticate()) {
                logLine(QStringLiteral("Failed to connect to DropBox. Aborted."));
                return false;
            }
            continue;
        }
        // A 404 leaves no error code, but no account either.
        if (m_client.error() != QDropbox::NoError || !account.isValid()) {
            logLine(QStringLiteral("ERROR on DropBox request. Possible reason - connection error or expired "
                                   "token file. Please try again"));
            return false;
        }
        logLine(QStringLiteral("Connected to Dropbox. Ready to initiate synchronization.."));
        logLine(QStringLiteral("Display name:%1").arg(account.displayName()));
        logLine(QStringLiteral("Quota shared:%1").arg(account.quotaShared()));
        logLine(QStringLiteral("Quota normal:%1").arg(account.quotaNormal()));
        logLine(QStringLiteral("Quota used:%1").arg(account.quota()));
        return true;
    }
}

void DBoxSyncPoint::requestBreak()
{
    SyncPoint::requestBreak();
    m_client.abort();
}

bool DBoxSyncPoint::breakRequested() const
{
    if (!dbp::isSyncBreakRequested())
        return false;
    qCDebug(vlmLog) << "[dbox] sync break requested, no request sent";
    return true;
}

// --- the archive ------------------------------------------------------------

QString DBoxSyncPoint::remoteArchiveName() const
{
    return dbp::archiveFileName(compositeId());
}

bool DBoxSyncPoint::downloadRemoteDB()
{
    const QString remote = remoteArchiveName();
    const QString local = remoteArchivePath();
    if (local.isEmpty() || breakRequested())
        return false;
    // A missing archive becomes an empty file: the first sync.
    if (!m_client.downloadFile(remote, local, QDropbox::MissingRemote::WriteEmpty)) {
        logLine(QStringLiteral("failed to download remote DB file:") + remote);
        return false;
    }
    logLine(QStringLiteral("remote db downloaded: %1 to %2").arg(remote, local));
    return true;
}

bool DBoxSyncPoint::upgradeRemoteDB()
{
    const QString local = remoteArchivePath();
    const QString remote = remoteArchiveName();
    if (local.isEmpty() || !QFileInfo::exists(local)) {
        logLine(QStringLiteral("remote compressed sync DB clone not found:") + local);
        return false;
    }
    if (breakRequested())
        return false;
    if (!m_client.uploadFile(local, remote)) {
        logLine(QStringLiteral("failed to upload DB file:") + remote);
        return false;
    }
    logLine(QStringLiteral("remote db updated: %1").arg(remote));
    return true;
}

bool DBoxSyncPoint::readRemoteArchive(const QString& target)
{
    return !target.isEmpty() && !breakRequested()
        && m_client.downloadFile(remoteArchiveName(), target, QDropbox::MissingRemote::WriteEmpty);
}

// --- remote paths -----------------------------------------------------------

QString DBoxSyncPoint::albumFolder(int ownerId) const
{
    return QStringLiteral("%1/%2").arg(m_picturesFolder).arg(ownerId);
}

QString DBoxSyncPoint::remoteMediaPath(int ownerId, const QString& fileName)
{
    const QString refusal = mediaPathRefusal(ownerId, fileName);
    if (!refusal.isEmpty()) {
        VLM_FAIL(refusal);
        return QString();
    }
    return QStringLiteral("%1/%2").arg(albumFolder(ownerId), fileName);
}

QString DBoxSyncPoint::tmpFileName(int imageId, const QString& baseName)
{
    Q_UNUSED(imageId);
    Q_UNUSED(baseName);
    VLM_FAIL(QStringLiteral("NA"));
    return QString();
}

bool DBoxSyncPoint::ensureAlbumFolder(int ownerId)
{
    const QString folder = albumFolder(ownerId);
    if (m_confirmedAlbumFolders.count(folder) > 0)
        return true;
    if (!m_client.requestCreateFolderAndWait(folder)) {
        logError(QStringLiteral("Failed to ensure pictures folder:%1").arg(folder));
        return false;
    }
    m_confirmedAlbumFolders.insert(folder);
    logLine(QStringLiteral("Checked album folder:%1").arg(folder));
    return true;
}

// --- image transfers --------------------------------------------------------

bool DBoxSyncPoint::transferPaths(const snc::ResolutionRequest& request, ktImageAttachment* image, QString* remote,
                                  QString* local)
{
    if (!checkTransfer(image, request.remote_owner_id))
        return false;
    *remote = remoteMediaPath(request.remote_owner_id, image->fileName());
    if (remote->isEmpty())
        return false;
    *local = image->imageFilePath();
    return !local->isEmpty();
}

bool DBoxSyncPoint::uploadMedia(snc::ResolutionRequest request, ktImageAttachment* image)
{
    QString remote;
    QString local;
    if (!transferPaths(request, image, &remote, &local))
        return false;
    if (!QFileInfo::exists(local)) {
        logLine(QStringLiteral("[r] local image not found '%1' for update - %2").arg(local, request.toString()));
        return true;
    }
    if (breakRequested())
        return false;
    if (!ensureAlbumFolder(request.remote_owner_id)) {
        VLM_FAIL(QStringLiteral("failed to create image folder %1").arg(request.remote_owner_id));
        return false;
    }
    logLine(QStringLiteral("[r] uploading.. file %1 to %2").arg(local, remote));
    if (!m_client.uploadFile(local, remote)) {
        logLine(QStringLiteral("failed to upload DB file:") + local);
        return false;
    }
    return true;
}

bool DBoxSyncPoint::downloadMedia(snc::ResolutionRequest request, ktImageAttachment* image)
{
    QString remote;
    QString local;
    if (!transferPaths(request, image, &remote, &local) || breakRequested())
        return false;
    logLine(QStringLiteral("[r] downloading.. file %1 %2").arg(remote, local));
    // An image missing remotely must not empty the local file.
    if (!m_client.downloadFile(remote, local, QDropbox::MissingRemote::KeepLocal)) {
        logLine(QStringLiteral("failed to download remote DB file:") + remote);
        return false;
    }
    if (m_client.remoteWasMissing()) {
        logLine(QStringLiteral("[r] remote image not found '%1' for update - %2").arg(remote, request.toString()));
        // Its upload from the other side may still come (it failed there,
        // and waits for that side's next sync): done now, the image would
        // stay without its file for good.
        if (!image->imageFileExists())
            return keepDownloadPending(request);
    }
    return true;
}

bool DBoxSyncPoint::removeRemoteMedia(snc::ResolutionRequest request)
{
    if (!dbp::isStoredId(request.remote_owner_id)) {
        VLM_FAIL(QStringLiteral("expected valid remote_image_owner_id"));
        return false;
    }
    if (request.file_name.isEmpty()) {
        VLM_FAIL(QStringLiteral("expected file name"));
        return false;
    }
    const QString path = remoteMediaPath(request.remote_owner_id, request.file_name);
    if (path.isEmpty() || breakRequested())
        return false;
    qCDebug(vlmLog).noquote() << "[r] removing.. file" << path;
    // A file already gone counts as deleted.
    if (!m_client.requestDeleteAndWait(path)) {
        VLM_FAIL(QStringLiteral("failed to delete remote file ") + path);
        return false;
    }
    logLine(QStringLiteral("[r] deleted %1").arg(path));
    return true;
}

bool DBoxSyncPoint::renameRemoteMedia(snc::ResolutionRequest request, ktImageAttachment* image)
{
    if (!checkTransfer(image, request.remote_owner2_id))
        return false;
    const QString from = remoteMediaPath(request.remote_owner2_id, request.file_name);
    const QString to = remoteMediaPath(request.remote_owner_id, request.file_name);
    if (from.isEmpty() || to.isEmpty() || breakRequested())
        return false;
    if (!ensureAlbumFolder(request.remote_owner_id)) {
        VLM_FAIL(QStringLiteral("failed to create image folder %1").arg(request.remote_owner_id));
        return false;
    }
    logLine(QStringLiteral("[r] renaming %1 to %2").arg(from, to));
    if (m_client.requestMoveAndWait(from, to)) {
        logLine(QStringLiteral("moved:") + from + QStringLiteral(" to ") + to);
        return true;
    }
    logLine(QStringLiteral("ERROR failed to move:") + from + QStringLiteral(" to ") + to);
    // The service said no for good: its source is gone (404, no error
    // code), its target is taken (403) or the request is wrong (400).
    // Asking again would fail the same way. Anything else (no answer, a
    // busy service, a break) may pass next time: the request stays pending,
    // or the image would stay in its old folder unseen by the other copies.
    switch (m_client.error()) {
    case QDropbox::NoError:
    case QDropbox::Forbidden:
    case QDropbox::BadInput:
        return true;
    default:
        return false;
    }
}

// --- the client's signals ---------------------------------------------------

void DBoxSyncPoint::logClientText(const QString& text)
{
    showStatus(text);
    logLine(QStringLiteral("[dbox] %1").arg(text));
}

void DBoxSyncPoint::dbox_errorOccured(QDropbox::Error errorcode)
{
    logClientText(QStringLiteral("ERROR %1 %2").arg(int(errorcode)).arg(m_client.errorString()));
}

void DBoxSyncPoint::dbox_tokenExpired()
{
    logClientText(QStringLiteral("tokenExpired"));
}

void DBoxSyncPoint::dbox_fileNotFound()
{
    logClientText(QStringLiteral("fileNotFound"));
}

void DBoxSyncPoint::dbox_operationFinished(int requestnr)
{
    Q_UNUSED(requestnr);
}

// The token slots show the signal's name only: their arguments are secrets.
void DBoxSyncPoint::dbox_requestTokenFinished(QString token, QString secret)
{
    Q_UNUSED(token);
    Q_UNUSED(secret);
    showStatus(QStringLiteral("requestTokenFinished"));
}

void DBoxSyncPoint::dbox_accessTokenFinished(QString token, QString secret)
{
    Q_UNUSED(token);
    Q_UNUSED(secret);
    showStatus(QStringLiteral("accessTokenFinished"));
}

void DBoxSyncPoint::dbox_tokenChanged(QString token, QString secret)
{
    Q_UNUSED(token);
    Q_UNUSED(secret);
    showStatus(QStringLiteral("tokenChanged"));
}

void DBoxSyncPoint::dbox_accountInfoReceived(QString accountJson)
{
    showStatus(QStringLiteral("accountInfoReceived %1").arg(accountJson.left(64)));
}

void DBoxSyncPoint::dbox_metadataReceived(QString metadataJson)
{
    showStatus(QStringLiteral("metadataReceived %1").arg(metadataJson.left(64)));
}

void DBoxSyncPoint::dbox_sharedLinkReceived(QString sharedLink)
{
    showStatus(QStringLiteral("sharedLinkReceived %1").arg(sharedLink));
}

void DBoxSyncPoint::dbox_revisionsReceived(QString revisionJson)
{
    showStatus(QStringLiteral("revisionsReceived %1").arg(revisionJson));
}

void DBoxSyncPoint::dbox_fileDeleted(QString revisionJson)
{
    showStatus(QStringLiteral("fileDeleted %1").arg(revisionJson));
}

void DBoxSyncPoint::dbox_fileMoved(QString revisionJson)
{
    showStatus(QStringLiteral("fileMoved %1").arg(revisionJson));
}

void DBoxSyncPoint::dbox_logUpdated(QString logString)
{
    logClientText(logString);
}

void DBoxSyncPoint::dbox_netProgress(int percentages)
{
    dbp::syncStatusNetProgress(percentages, isSilent());
}
