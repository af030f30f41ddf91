#pragma once
// The sync point of a folder on a local disk, which plays the remote side
// (the sync self-test uses it). The folder holds the archive of each
// database synchronised with it, the archive before the last sync with
// ".bak" added, the image files under "mp/<owner id>/" ("<composite id>/mp/
// <owner id>/" for a named database, so databases sharing the folder keep
// their images apart) and temporary files under "tmp_sync_area/".
//
// No file is written in place: each is copied to a temporary name and then
// renamed over its target, so a failed copy leaves the old file.

#include "sync/sync-point.h"

class LocalSyncPoint : public SyncPoint {
public:
    LocalSyncPoint(const QString& folder, bool silent);

    // The folder must exist; a missing archive there is created empty (the
    // first sync); then the user confirms (silent: a debug line and yes).
    bool prepare() override;
    bool downloadRemoteDB() override;
    // The old archive is kept with ".bak"; the new one is in place whole or
    // not at all.
    bool upgradeRemoteDB() override;
    bool readRemoteArchive(const QString& target) override;
    SyncPointID syncType() const override { return LocalFolder; }
    bool renameRemoteMedia(snc::ResolutionRequest request, ktImageAttachment* image) override;
    bool uploadMedia(snc::ResolutionRequest request, ktImageAttachment* image) override;
    bool downloadMedia(snc::ResolutionRequest request, ktImageAttachment* image) override;
    bool removeRemoteMedia(snc::ResolutionRequest request) override;
    QString tmpFileName(int imageId, const QString& baseName) override;
    QString remoteMediaPath(int ownerId, const QString& fileName) override;

    // Asks the text in a confirmation box (Yes/No); silent: true.
    bool confirmStart(const QString& text);

    const QString& remoteStoragePath() const { return m_remoteStoragePath; }
    // Set by prepare: the folder + "/" + the archive name of the database.
    const QString& remoteStorageArchivePath() const { return m_remoteStorageArchivePath; }

private:
    QString m_remoteStoragePath;
    QString m_remoteStorageArchivePath;
};
