// The image-file transfers after a sync: the merge changed rows only; the
// files follow here, once the side each transfer belongs to is in place.
#include "sync/sync-point.h"

#include "db/dbp-sql.h"
#include "db/media-resolve-db.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "model/ktimage.h"
#include "sync/sync-state.h"

#include <QFile>
#include <QFileInfo>

#define VLM_UNIT "syncpoint"

namespace {

// A transfer that stays pending (its file has not come yet, or the remote
// side keeps refusing) is tried at every sync; it is given up once it has
// failed this many runs and is this old, so that none stays for ever while
// an other station that syncs seldom still has the time to send its file.
constexpr int kMinResolutionRuns = 4;
constexpr qint64 kResolutionPatienceSecs = 30 * 24 * 3600;

} // namespace

bool SyncPoint::checkMediaResolutionDB()
{
    if (dbp::isSyncBreakRequested())
        return false;
    const QString dir = tmpDir();
    if (dir.isEmpty())
        return true;
    const QString path = dbp::resolutionDBPath(dir);
    if (!QFileInfo::exists(path))
        return true;
    // Read first on a quiet connection of its own: a damaged file must not
    // bring boxes of SQL, and must not stop every sync to come.
    const dbp::ResolutionFileProbe probe = dbp::probeResolutionDB(dir);
    if (probe.state != dbp::ResolutionFileProbe::Readable) {
        // This sync stops: what the file held is not carried out here.
        logError(QStringLiteral("Failed to read media resolution DB ") + path);
        // One that may only be held by a lock, or not be readable with the
        // user's rights, stays; its records are unknown, not absent.
        if (probe.state == dbp::ResolutionFileProbe::Damaged)
            setAsideDamagedResolutionDB(probe);
        return false;
    }
    int kind = 0;
    const int count = dbp::pendingResolutionCount(dir, kind);
    if (count < 0) {
        logError(QStringLiteral("Failed to read media resolution DB ") + path);
        return false;
    }
    if (count < 1) {
        if (!QFile::remove(path))
            VLM_FAIL(QStringLiteral("failed to unlink:") + path);
        return true;
    }
    logLine(QStringLiteral("The previous synchronization process was not completed (%1 records to go).").arg(count));
    return resolveMedia();
}

void SyncPoint::setAsideDamagedResolutionDB(const dbp::ResolutionFileProbe& probe)
{
    const QString dir = tmpDir();
    const QString path = dbp::resolutionDBPath(dir);
    const QString aside = dbp::damagedResolutionDBPath(dir);
    // The journal goes with it: beside a new file it would be taken for
    // that file's own.
    const QString journal = QStringLiteral("-journal");
    const bool moved = dbp::renameFileOver(path, aside)
        && (!QFileInfo::exists(path + journal) || dbp::renameFileOver(path + journal, aside + journal));
    if (!moved) {
        logError(QStringLiteral("Failed to set the damaged media resolution DB aside: ") + path);
        return;
    }
    logLine(QStringLiteral("The media resolution DB is damaged (%1); it was set aside as %2, and the next sync goes "
                           "on without it.")
                .arg(probe.reason, aside));
    if (probe.pending.isEmpty()) {
        logLine(QStringLiteral("None of its media transfers could be read: they are given up."));
    } else {
        logLine(QStringLiteral("%1 media transfers read from it are given up:").arg(probe.pending.size()));
        for (const snc::ResolutionRequest& r : probe.pending)
            logLine(QStringLiteral("media transfer given up: ") + r.toString());
        if (!probe.readWhole)
            logLine(QStringLiteral("The rest of its media transfers could not be read: they are given up."));
    }
    // The work folder goes at the next sync: the archive keeps the record
    // of what was given up.
    archiveSyncLog();
}

bool SyncPoint::resolveMedia()
{
    if (dbp::isSyncBreakRequested())
        return false;
    const QString dir = tmpDir();
    if (dbp::isResolutionDBOpen())
        dbp::closeResolutionDB(dir);
    QList<dbp::ResolutionRecord> records;
    if (dir.isEmpty() || !dbp::loadResolutionRecords(dir, records)) {
        logError(QStringLiteral("failed to start resolution procedure"));
        return false;
    }
    if (records.isEmpty()) {
        dbp::closeResolutionDB(dir);
        return true;
    }
    snc::ResolutionRequestList toRun;
    int foreign = 0;
    for (const dbp::ResolutionRecord& record : records) {
        // Ids and paths of a record are those of the sync point that made it.
        if (record.syncPoint != syncType()) {
            ++foreign;
            continue;
        }
        int committed = record.committed;
        if (m_firstNewRecord > 0 && record.request.id >= m_firstNewRecord)
            committed |= m_committedSides;
        const int side = dbp::resolutionSideOf(record.request.update_type);
        if (side != 0 && !(committed & side)) {
            // The database of its side never got the merged state: the
            // transfer would follow a change that is not there. The next
            // merge asks for it again.
            logLine(QStringLiteral("media transfer dropped, its side was not updated: ") + record.request.toString());
            dbp::markResolutionDropped(record.request.id);
            continue;
        }
        toRun.append(record.request);
    }
    if (foreign > 0)
        logLine(QStringLiteral("%1 media transfers of another sync point are kept for it").arg(foreign));
    logLine(QStringLiteral("Resolving Sync media for %1 images").arg(toRun.size()));
    for (const snc::ResolutionRequest& request : toRun) {
        // The file stays open; the next run closes it first.
        if (dbp::isSyncBreakRequested())
            return false;
        resolveMediaRecord(request);
    }
    QList<dbp::ResolutionRecord> givenUp;
    if (!dbp::noteResolutionRun(kMinResolutionRuns, dbp::currentSecsSinceEpoch() - kResolutionPatienceSecs, givenUp))
        VLM_FAIL(QStringLiteral("failed to count the media resolution run"));
    for (const dbp::ResolutionRecord& record : givenUp)
        logLine(QStringLiteral("media transfer given up after %1 attempts: ").arg(record.runs)
                + record.request.toString());
    dbp::closeResolutionDB(dir);
    if (dbp::pendingResolutionCountOf(dir, syncType()) != 0)
        logLine(QStringLiteral("ERROR. Media resolution is not completed"));
    else
        logLine(QStringLiteral("media resolution completed.."));
    return true;
}

void SyncPoint::resolveMediaRecord(const snc::ResolutionRequest& request)
{
    if (!dbp::isStoredId(request.id))
        VLM_FAIL(QStringLiteral("expected valid rid"));
    qCDebug(vlmLog).noquote() << "[r]" << request.toString();
    const int kind = request.update_type;
    if (kind < snc::rk_UP || kind > snc::rk_MOVE_R) {
        VLM_FAIL(QStringLiteral("upsupported update type %1").arg(kind));
        return;
    }
    const bool needsImage = kind != snc::rk_DEL_L && kind != snc::rk_DEL_R;
    if (needsImage && !dbp::isStoredId(request.local_img_id)) {
        // No image can be found by such an id: the transfer has nothing to
        // carry, and no path is built from it.
        VLM_FAIL(QStringLiteral("expected valid image ID in media-sync-DB"));
        logLine(
            QStringLiteral("can't locate image '%1' for '%2'. Skipped").arg(request.file_name, request.toString()));
        dbp::markResolutionDone(request.id);
        return;
    }
    // Names and ids from a database become paths: a record that cannot
    // name its files is never carried out, and would never become doable.
    if (!request.isSafeToResolve()) {
        logLine(QStringLiteral("media transfer refused, its names or ids are not usable: ") + request.toString());
        dbp::markResolutionDropped(request.id);
        return;
    }
    ktImageAttachment* image = nullptr;
    if (needsImage) {
        if (!dbp::isDataDBOpen()) {
            VLM_FAIL(QStringLiteral("expected open data DB"));
            return;
        }
        image = dbp::dataDB()->imageById(request.local_img_id);
        // The row of that id must still be the image of the request: a
        // transfer onto another image would overwrite its file. An image made
        // since the last sync gets its identity in the merged copy only, so
        // in a data file that was not replaced (the remote side went ahead
        // alone) it is known by its name; such transfers write remote files
        // only.
        const bool remoteSide = dbp::resolutionSideOf(kind) == dbp::ResolveRemoteSide;
        const bool same = image
            && (image->syid() == request.syid
                || (remoteSide && !image->hasValidSyid() && image->fileName() == request.file_name));
        if (!same) {
            logLine(QStringLiteral("can't locate image '%1' for '%2'. Skipped").arg(request.file_name, request.toString()));
            dbp::markResolutionDone(request.id);
            return;
        }
        image->addRef();
    }
    bool ok = false;
    switch (kind) {
    case snc::rk_UP:
        ok = uploadMedia(request, image);
        break;
    case snc::rk_DOWN:
        ok = downloadMedia(request, image);
        break;
    case snc::rk_DEL_L:
        ok = removeLocalMedia(request);
        break;
    case snc::rk_DEL_R:
        ok = removeRemoteMedia(request);
        break;
    case snc::rk_MOVE_L:
        ok = renameLocalMedia(request, image);
        break;
    case snc::rk_MOVE_R:
        ok = renameRemoteMedia(request, image);
        break;
    }
    if (image)
        image->release();
    if (ok) {
        dbp::markResolutionDone(request.id);
        qCDebug(vlmLog).noquote() << "[r-ok]" << request.toString();
    } else {
        VLM_FAIL(QStringLiteral("[r-err] ") + request.toString());
    }
}
