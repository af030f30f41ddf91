#pragma once
// The sync point whose remote side is the application's folder in the
// user's cloud storage, reached through QDropbox. Paths are below that
// folder:
//   the archive         "v6-velmora.nvz" ("v6-velmora-<composite id>.nvz")
//   the pictures folder "Pictures" ("<composite id>_Pictures")
//   an album folder     "<pictures folder>/<owner id in the remote database>"
//   an image file       "<album folder>/<media file name>"
//
// Before any request for the user's data the client needs an access token
// and its secret. They are kept in the token file "dbox.tokens" in the data
// folder (two lines: the token, the secret; readable by the user alone) and
// reused by every later sync of every database; without a usable pair the
// OAuth flow runs: a request token, the user's approval in the browser, the
// access token. A pair the service refuses at the account request (revoked
// or expired) is dropped with its file and the user is asked again.
//
// No token, secret or signed URL ever reaches a log, the status dialog or a
// box: the slots that receive them from the client show only the signal's
// name.
//
// Every remote operation blocks in the client's local event loop, so the
// status dialog's Close reaches requestBreak(), which ends the wait at once.
// GUI thread only.

#include "sync/cloud/dropbox-client.h"
#include "sync/sync-point.h"

#include <QString>

#include <set>

class DBoxSyncPoint : public SyncPoint {
    Q_OBJECT

public:
    explicit DBoxSyncPoint(bool silent);
    ~DBoxSyncPoint() override;

    // Authorises (or reuses the token file), checks the account and makes
    // sure the pictures folder exists. Every sync confirms each album folder
    // once again.
    bool prepare() override;
    // The base's break, then the wait in progress ends at once.
    void requestBreak() override;
    // The remote archive into remoteArchivePath(); a missing one gives an
    // empty file there (the first sync).
    bool downloadRemoteDB() override;
    bool upgradeRemoteDB() override;
    bool readRemoteArchive(const QString& target) override;
    SyncPointID syncType() const override { return Dropbox; }
    // A move the service refuses for good (its source gone, its target
    // taken) counts as done; one that failed on the way stays pending.
    bool renameRemoteMedia(snc::ResolutionRequest request, ktImageAttachment* image) override;
    // A local file that is missing counts as done.
    bool uploadMedia(snc::ResolutionRequest request, ktImageAttachment* image) override;
    // A remote file that is missing leaves the local file as it is and
    // counts as done.
    bool downloadMedia(snc::ResolutionRequest request, ktImageAttachment* image) override;
    bool removeRemoteMedia(snc::ResolutionRequest request) override;
    // The remote side has no temporary names: empty, with a failed check.
    QString tmpFileName(int imageId, const QString& baseName) override;
    // "<album folder>/<file name>"; empty, with a failed check, for an owner
    // id that is no row or a name that is not a plain file name.
    QString remoteMediaPath(int ownerId, const QString& fileName) override;

    // "<pictures folder>/<owner id>".
    QString albumFolder(int ownerId) const;
    // One create-folder request per album folder and sync.
    bool ensureAlbumFolder(int ownerId);
    const QString& picturesFolder() const { return m_picturesFolder; }
    // The remote name of the archive of this database.
    QString remoteArchiveName() const;

    // The data folder + "dbox.tokens". Deleting the file makes the next
    // sync ask for a new authorisation.
    static QString tokenFilePath();
    // True when the client holds an access token and secret afterwards.
    bool authenticate();
    // Opens the authorisation page and asks the user to confirm the
    // approval; false when the user declines. On Yes the access token is
    // asked for, whatever comes of it.
    bool authorizeInBrowser();

    QDropbox& client() { return m_client; }

public slots:
    // One per signal of the client but folderCreated, connected one to one.
    void dbox_errorOccured(QDropbox::Error errorcode);
    void dbox_tokenExpired();
    void dbox_fileNotFound();
    void dbox_operationFinished(int requestnr);
    void dbox_requestTokenFinished(QString token, QString secret);
    void dbox_accessTokenFinished(QString token, QString secret);
    void dbox_tokenChanged(QString token, QString secret);
    void dbox_accountInfoReceived(QString accountJson);
    void dbox_metadataReceived(QString metadataJson);
    void dbox_sharedLinkReceived(QString sharedLink);
    void dbox_revisionsReceived(QString revisionJson);
    void dbox_fileDeleted(QString revisionJson);
    void dbox_fileMoved(QString revisionJson);
    void dbox_logUpdated(QString logString);
    void dbox_netProgress(int percentages);

private:
    // Status text and the log line "[dbox] " + text.
    void logClientText(const QString& text);
    // A break was asked for: no new request is sent (the request stays
    // pending for the next sync).
    bool breakRequested() const;
    // The pair of the token file, when both lines hold text.
    bool readTokenFile();
    // Through a save file, owner-only; false when it could not be written.
    bool writeTokenFile();
    // The account request and its log lines; a stored pair the service
    // refuses is replaced once by a new authorisation.
    bool checkAccount();
    // Deletes the token file and forgets the pair in the client.
    void dropStoredToken();
    // The checks of an upload or a download, then its two paths.
    bool transferPaths(const snc::ResolutionRequest& request, ktImageAttachment* image, QString* remote,
                       QString* local);

    QDropbox m_client;
    QString m_picturesFolder;
    std::set<QString> m_confirmedAlbumFolders;
    // The pair in the client came from the token file.
    bool m_tokenReused = false;
    // The last access-token request was answered with a pair.
    bool m_accessGranted = false;
};
