#pragma once
// A sync point: the place that holds the second copy of a database, as a
// compressed archive of its file plus the image files of its items.
//
// The base owns what one synchronisation works with: the two database
// copies opened side by side (the local and the remote clone), the image
// transfers the merge asks for, the work folder with its files, and the
// sync log. Its virtual operations are where a concrete sync point reaches
// its remote side: fetch and hand back the archive, and copy, move and
// remove image files. LocalSyncPoint (a folder on a local disk) and the
// cloud sync point derive from it.
//
// Every name that comes from a database (file names of images, the
// composite id) must be a plain file name before it becomes part of a path;
// a path that cannot be made is a failure, never a success. GUI thread only.

#include "db/media-resolve-db.h"
#include "db/vlm-db.h"
#include "snc/snc-resolve.h"

#include <QObject>
#include <QString>

class ktImageAttachment;

class SyncPoint : public QObject {
public:
    // Stored in the media-resolution database. There is no kind 2. Any int
    // is a value of the type (a stored or asked-for kind may be one we do
    // not know, which the controller refuses); without the fixed type only
    // 0 to 3 would be.
    enum SyncPointID : int { LocalFolder = 1, Dropbox = 3 };

    // The composite id is taken from the current database, so a sync point
    // is made while the database to synchronise is still open.
    explicit SyncPoint(bool silent);
    ~SyncPoint() override;
    SyncPoint(const SyncPoint&) = delete;
    SyncPoint& operator=(const SyncPoint&) = delete;

    // --- operations of the concrete sync points ---
    // The remote side is reachable and ready, and the user agreed when asked;
    // false ends the sync before any step.
    virtual bool prepare() = 0;
    // Status line "Sync break initiated - Sync will be aborted", then the
    // break flag (sync-state.h); a sync point may also end its transfer.
    virtual void requestBreak();
    // The remote archive copied to remoteArchivePath; an empty file there
    // when the remote side has none yet.
    virtual bool downloadRemoteDB() = 0;
    // The file at remoteArchivePath has become the remote archive.
    virtual bool upgradeRemoteDB() = 0;
    // The remote archive as it is now, copied to target (an empty file when
    // there is none); false when the remote side cannot be asked. Asked
    // after handing the archive back failed, to learn whether it was taken
    // all the same.
    virtual bool readRemoteArchive(const QString& target);
    virtual SyncPointID syncType() const = 0;
    // The media transfers (the kinds of snc::ResolutionKind): true when the
    // request is done (a missing source file counts as done), false to keep
    // it pending for the next sync.
    virtual bool renameLocalMedia(snc::ResolutionRequest request, ktImageAttachment* image);
    virtual bool renameRemoteMedia(snc::ResolutionRequest request, ktImageAttachment* image) = 0;
    virtual bool uploadMedia(snc::ResolutionRequest request, ktImageAttachment* image) = 0;
    virtual bool downloadMedia(snc::ResolutionRequest request, ktImageAttachment* image) = 0;
    virtual bool removeRemoteMedia(snc::ResolutionRequest request) = 0;
    virtual bool removeLocalMedia(snc::ResolutionRequest request);
    // A free temporary name on the remote side for a transfer; empty on
    // failure.
    virtual QString tmpFileName(int imageId, const QString& baseName) = 0;
    // The remote path of an image file of the owner with that id in the
    // remote database; empty on failure.
    virtual QString remoteMediaPath(int ownerId, const QString& fileName) = 0;

    // --- identity ---
    // Empty for the default database, "rdb-" + name for a named one.
    const QString& compositeId() const { return m_compositeId; }
    // The composite id can name files and folders (empty or a plain name).
    bool hasValidCompositeId() const;
    bool isSilent() const { return m_silent; }

    // --- the work folder ("tmp_sync_area/" or "tmp_sync_area4<id>/") ---
    // Made when missing; empty for an id that cannot name a folder.
    QString tmpDir() const;
    QString remoteArchivePath() const; // "remote_db_clone.nvz"
    QString remoteClonePath() const;   // "remote_db_clone.n8d"
    QString localClonePath() const;    // "local_db_clone.n8d"
    // A free temporary file name in the work folder: base name + ".tmp" +
    // image id; an old file of that name is removed first.
    QString mediaTmpFileName(int imageId, const QString& baseName) const;
    // The image file of the owner with that id in the current database's
    // media store; the owner's folder is made.
    QString localMediaPath(int ownerId, const QString& fileName) const;

    // --- the log and the status dialog ---
    void logLine(const QString& text);
    // "VLM_ERROR:" + text in the log, and a failed-check line.
    void logError(const QString& text);
    void showStatus(const QString& text);
    // Copies the sync log into the archive folder.
    void archiveSyncLog();

    // --- the archive steps of the procedure ---
    // The fetched archive unpacked into the remote clone; an empty archive
    // (the remote side had none) makes this the first sync.
    bool uncompressRemoteDB();
    // The remote clone packed over the fetched archive.
    bool compressRemoteDB();

    // --- the procedure (sync-procedure.cpp) ---
    // The numbered steps: leftover media transfers, a fresh work folder, the
    // remote archive fetched and unpacked, the data database closed and
    // copied, both copies opened and merged and, when anything changed, the
    // transfers recorded, the remote archive handed back, the data
    // database replaced, reopened, and the transfers carried out. The
    // outcome is in the flags of sync-state.h; false only when it ended
    // before the work folder was made afresh.
    bool runSync();
    // The data database file copied to the local clone path.
    bool createLocalSnapshot();
    // Both clones opened, checked, logged in to and loaded.
    bool openDBClones();
    // The merge of the two clones, both written back when it changed
    // anything, and the sanity of both trees.
    bool syncDBClones();
    // Before the merge: each clone's record of the other is lowered to what
    // the other holds (see sync-procedure.cpp). Returns the number of
    // records lowered or dropped.
    int reconcileSyncHistories();
    // Everything of the local replacement that can fail, done before the
    // remote side changes: the data database file copied to ".bak", the
    // merged local clone written whole and flushed beside it (".new").
    bool prepareLocalUpgrade();
    // The prepared copy renamed over the data database file in one step
    // (prepared first when it is not). On any failure the data file is the
    // old one, never missing.
    bool upgradeLocalDB();
    // Closes the clones and, when the data database is closed, opens it
    // again; false when it is not open afterwards. A data file that went
    // missing is first restored from the ".bak" this sync made; without one
    // nothing is opened (opening would make a new database, or copy the
    // sample in, in place of the user's).
    bool closeDBClones();
    // Closes the connections of both clones (their trees go too): from then
    // on their files are copied and packed as files, which no descriptor of
    // ours may do while SQLite holds them.
    void closeCloneConnections();

    // --- media resolution (media-resolution.cpp) ---
    // At the start of a sync and after its merge: carries out the pending
    // transfers. False when a break was asked for, or when the file of
    // transfers exists but cannot be read (it is kept then).
    // A file SQLite reports as damaged (or one without its tables) is set
    // aside with ".damaged" added, after this sync refused it; the sync log
    // names the transfers given up with it, and is archived.
    bool checkMediaResolutionDB();
    void setAsideDamagedResolutionDB(const dbp::ResolutionFileProbe& probe);
    // Carries out the pending transfers of this kind of sync point whose
    // side is in place, drops those whose side never was, keeps the others.
    // False only for a break or records that cannot be loaded.
    bool resolveMedia();
    // Carries out one transfer and marks it done, or leaves it pending.
    void resolveMediaRecord(const snc::ResolutionRequest& request);

    // --- state of one synchronisation ---
    VlmDB& localClone() { return m_localClone; }
    VlmDB& remoteClone() { return m_remoteClone; }
    snc::ResolutionRequestList& resolutionRequests() { return m_resolutionRequests; }
    bool hasChanges() const { return m_hasChanges; }
    bool isFirstSync() const { return m_firstSync; }
    int stepCount() const { return m_stepCount; }

protected:
    // Set by the steps of a sync (and by a sync point that knows its remote
    // side is new), never from outside.
    void setHasChanges(bool on) { m_hasChanges = on; }
    void setFirstSync(bool on) { m_firstSync = on; }
    void setStepCount(int n) { m_stepCount = n; }
    // The image moves and removals, on the local or the remote side.
    enum class Side { Local, Remote };
    QString mediaPath(Side side, int ownerId, const QString& fileName);
    bool moveMediaFile(const snc::ResolutionRequest& request, ktImageAttachment* image, Side side);
    bool removeMediaFile(const snc::ResolutionRequest& request, Side side);
    // The image is given and its owner item is stored.
    static bool checkImageOwner(ktImageAttachment* image);
    // The checks of uploads, downloads and remote moves on every kind of
    // sync point: image, stored owner, usable remote owner id, plain file
    // name. transferRefusal says what failed (empty when none did), so that
    // each sync point reports it as a failed check of its own;
    // checkTransfer reports it here.
    static QString transferRefusal(ktImageAttachment* image, int remoteOwnerId);
    static bool checkTransfer(ktImageAttachment* image, int remoteOwnerId);
    // A download whose remote file is missing while the image has no local
    // file either: false, with a log line, so that it stays pending. The
    // file's upload from the side that made the image may have failed and
    // be waiting there for its next sync; counted as done, the image would
    // stay without a file for good. A request whose image is gone by then is
    // dropped by the resolution.
    bool keepDownloadPending(const snc::ResolutionRequest& request);
    // "<folder><base name>.tmp<image id>", the folder made and an old file
    // removed; empty, with a failed check, when either fails.
    static QString tmpFileIn(const QString& folder, int imageId, const QString& baseName);
    // "<folder>/<owner id>/<file name>" for a plain file name and a usable
    // owner id, the owner's folder made; empty, with a failed check, else.
    static QString ownerFilePath(const QString& folder, int ownerId, const QString& fileName);
    // Why a media path cannot be built on either side: no file name, a name
    // that is not plain (names come from a database: one that climbs out of
    // its album folder would name another file) or an owner id that is no
    // row; empty when it can. Each side reports it as a failed check of its
    // own.
    static QString mediaPathRefusal(int ownerId, const QString& fileName);
    // Copies source to a temporary file, then renames it over the target.
    // False for an empty target (its path could not be made) and when the
    // copy or the rename fails; no temporary file is left then.
    bool copyThroughTmp(const QString& source, const QString& tmp, const QString& target);

private:
    // A path in the work folder; empty when the folder cannot be had.
    QString workFile(const QString& name) const;

    enum class StepsEnd { Done, Failed, InSync };
    // Steps 4 to 15.
    StepsEnd runSteps();
    // The block after the steps: clones closed, data database reopened,
    // transfers, sync log archived, success flag.
    void finishSync(bool ok);
    // Progress and status line of a step; false when a break was asked for.
    bool beginStep(const QString& status);
    void reportProgress();
    bool stepError(const QString& text);
    // Step 3: everything in the work folder goes, except a file of pending
    // media transfers (carried into the new sync). At most three attempts.
    bool clearWorkFolder(const QString& folder);
    bool openClone(VlmDB& clone, const QString& connection, const QString& path, const QString& loginTitle,
                   const QString& side);
    // Step 12: the merge's requests recorded in the work folder.
    bool recordResolutionRequests();
    // The side's new state is in place (or was put back): its transfers may
    // run (or may not any more).
    void commitSide(int side, bool committed = true);
    // The remote side as it was before this sync, after the local side could
    // not follow it: the fetched archive handed back again.
    bool restoreRemoteDB();
    // After handing the archive back failed: what the remote side holds
    // (not asked after a break).
    enum class RemoteArchive { Taken, Unchanged, Unknown };
    RemoteArchive checkRemoteArchive();
    // The identities the merge gave stored into the data file that is not
    // replaced (see sync-procedure.cpp).
    void keepMergedIdentities();
    QString fetchedArchivePath() const; // "remote_db_clone-fetched.nvz"
    QString checkedArchivePath() const; // "remote_db_clone-check.nvz"
    bool restoreDataFile();
    // The copies of a failed sync (they can be as large as a database)
    // removed from the work folder; its log and media records stay.
    void removeWorkCopies();

    VlmDB m_localClone;
    VlmDB m_remoteClone;
    snc::ResolutionRequestList m_resolutionRequests;
    bool m_hasChanges = false;
    bool m_firstSync = false;
    int m_stepCount = 0;
    // The first transfer record this sync made (0: none) and the sides of
    // this sync whose new state is in place.
    int m_firstNewRecord = 0;
    int m_committedSides = 0;
    // The local clone's counter before the merge raised it.
    int m_localCounterBefore = -1;
    // The copy of the data file step 15 made, for a file that went missing,
    // and the merged copy waiting beside the data file.
    QString m_dataBackup;
    QString m_preparedLocal;
    QString m_compositeId;
    bool m_silent;
};
