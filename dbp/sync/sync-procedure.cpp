// The sync procedure: the numbered steps that bring the data database and
// its copy at a sync point into the same state.
#include "sync/sync-point.h"

#include "db/db-config.h"
#include "db/db-paths.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/dbp-sync-info.h"
#include "db/dbp-transaction.h"
#include "db/media-resolve-db.h"
#include "db/persistence.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "frame/wait-cursor.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktsyncdb.h"
#include "sync/sync-files.h"
#include "sync/sync-state.h"
#include "sync/sync-status.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>

#include <vector>

#define VLM_UNIT "syncpoint"

namespace {

// Progress steps of a whole sync; the result sets the bar to 100.
constexpr double kProgressSteps = 14.0;
constexpr int kRemoveAttempts = 3;
constexpr int kRemovePauseMs = 1000;

// The files of the media-resolution database (with its journal).
bool isResolutionFile(const QString& name)
{
    return name.startsWith(QFileInfo(dbp::resolutionDBPath(QString())).fileName());
}

// A damaged media-resolution database set aside (with its journal): kept
// until another one takes its place.
bool isSetAsideFile(const QString& name)
{
    return name.startsWith(QFileInfo(dbp::damagedResolutionDBPath(QString())).fileName());
}

// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray fileDigest(const QString& path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return QByteArray();
    return hash.result();
}

// The images of a loaded tree by their sync identity: the root's own, then
// its descendants' in outline order, walked without recursion.
void collectImages(ktItem* root, QHash<QString, int>& ids)
{
    root->ensureImagesLoaded();
    std::vector<snc::image*> images(root->images().begin(), root->images().end());
    if (auto* topic = dynamic_cast<ktTopic*>(root))
        topic->collectImages(images);
    for (snc::image* i : images)
        ids.insert(i->syid(), i->id());
}

} // namespace

// --- the steps ----------------------------------------------------------------

void SyncPoint::reportProgress()
{
    ++m_stepCount;
    dbp::syncStatusProgress(int(m_stepCount * 100.0 / kProgressSteps), m_silent);
}

bool SyncPoint::beginStep(const QString& status)
{
    reportProgress();
    logLine(status);
    return !dbp::isSyncBreakRequested();
}

bool SyncPoint::stepError(const QString& text)
{
    logError(text);
    return false;
}

bool SyncPoint::runSync()
{
    dbp::WaitCursor wait;
    m_stepCount = 0;
    m_firstNewRecord = 0;
    m_committedSides = 0;
    m_dataBackup.clear();
    m_preparedLocal.clear();
    m_localCounterBefore = -1;

    // 1: what an interrupted sync left to do.
    if (!checkMediaResolutionDB())
        return false;
    // 2
    reportProgress();
    const QString dir = tmpDir();
    if (dir.isEmpty() || !QDir(dir).exists())
        return stepError(QStringLiteral("Can not create sync tmp directory[1] ") + dir);
    // 3
    if (!clearWorkFolder(dir))
        return false;

    const StepsEnd end = runSteps();
    if (end == StepsEnd::InSync) {
        dbp::setLastSyncWasInSync(true);
        dbp::setLastSyncSucceeded(closeDBClones());
        return true;
    }
    finishSync(end == StepsEnd::Done);
    return true;
}

bool SyncPoint::clearWorkFolder(const QString& folder)
{
    // Transfers still pending (they failed again in step 1, or belong to
    // another kind of sync point) stay for the next attempt.
    int kind = 0;
    const bool keepResolution = dbp::pendingResolutionCount(folder, kind) > 0;
    const bool keepSetAside = QFileInfo::exists(dbp::damagedResolutionDBPath(folder));
    for (int attempt = 1;; ++attempt) {
        bool removed = dbp::syncFileOpAllowed(dbp::SyncFileOp::RemoveFolder, folder);
        if (removed && !keepResolution && !keepSetAside) {
            removed = dbp::deleteRecursively(folder);
        } else if (removed) {
            const QFileInfoList entries =
                QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo& entry : entries) {
                if ((keepResolution && isResolutionFile(entry.fileName())) || isSetAsideFile(entry.fileName()))
                    continue;
                removed = (entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                              : QFile::remove(entry.filePath()))
                    && removed;
            }
        }
        if (removed)
            return true;
        qCDebug(vlmLog).noquote() << "Can not remove sync tmp directory" << folder;
        if (attempt == kRemoveAttempts)
            return stepError(QStringLiteral("Failed to remove sync tmp directory ") + folder);
        dbp::sleepMs(kRemovePauseMs);
    }
}

SyncPoint::StepsEnd SyncPoint::runSteps()
{
    const auto failed = [this](const QString& text) {
        stepError(text);
        return StepsEnd::Failed;
    };
    // 4
    if (!beginStep(QStringLiteral("checking tmp sync directory")))
        return StepsEnd::Failed;
    const QString dir = tmpDir();
    if (dir.isEmpty() || !QDir(dir).exists() || !dbp::syncFileOpAllowed(dbp::SyncFileOp::MakeFolder, dir))
        return failed(QStringLiteral("Can not create sync tmp directory[2] ") + QDir(dir).absolutePath());
    // 5
    if (!beginStep(QStringLiteral("loading remote db")))
        return StepsEnd::Failed;
    if (!downloadRemoteDB())
        return failed(QStringLiteral("Failed to download remote DB."));
    // 6
    if (!beginStep(QStringLiteral("uncompressing remote db")))
        return StepsEnd::Failed;
    if (!uncompressRemoteDB())
        return failed(QStringLiteral("Failed to uncompress remote DB."));
    // 7
    if (!beginStep(QStringLiteral("shutting down data layer")))
        return StepsEnd::Failed;
    {
        dbp::SyncOwnsDataDB own;
        dbp::closeDataDB(true);
    }
    // 8
    if (!beginStep(QStringLiteral("creating local-db sync snapshot")))
        return StepsEnd::Failed;
    if (!createLocalSnapshot())
        return failed(QStringLiteral("Failed to create local DB snapshot."));
    // 9
    if (!beginStep(QStringLiteral("opening DB-clones")))
        return StepsEnd::Failed;
    if (!openDBClones())
        return failed(QStringLiteral("Failed to open sync DB. Aborted."));
    // 10
    if (!beginStep(QStringLiteral("starting sync")))
        return StepsEnd::Failed;
    if (!syncDBClones())
        return failed(QStringLiteral("Sync procedure failed. Aborted."));
    logLine(QStringLiteral("sync completed"));
    // 11
    if (!m_hasChanges) {
        logLine(QStringLiteral("since DB in sync bailing out.."));
        return StepsEnd::InSync;
    }
    // 12
    if (!beginStep(QStringLiteral("checking media resolution DB")))
        return StepsEnd::Failed;
    if (!recordResolutionRequests())
        return failed(QStringLiteral("Failed to create resolution DB. Aborted."));
    // Both clones are written: what follows packs and copies their files.
    closeCloneConnections();
    // 13: the fetched archive is kept, for a remote side that must be put
    // back.
    if (!beginStep(QStringLiteral("compressing remote db")))
        return StepsEnd::Failed;
    if (fetchedArchivePath().isEmpty() || !dbp::syncRenameFile(remoteArchivePath(), fetchedArchivePath())
        || !compressRemoteDB())
        return failed(QStringLiteral("Failed to compress remote DB."));
    // 14
    if (!beginStep(QStringLiteral("upgrading remote DB")))
        return StepsEnd::Failed;
    // Once the remote side has changed the local side must follow, or each
    // would take the other for synchronised with a state it never got: what
    // can fail of the local replacement is done first.
    if (!prepareLocalUpgrade())
        return failed(QStringLiteral("Failed to upgrade local DB. Aborted."));
    // A failure may have come after the remote side took the archive (its
    // answer lost): then the local side must follow now. Whatever stays
    // unknown is sorted out by the next merge (reconcileSyncHistories).
    if (!upgradeRemoteDB()) {
        const RemoteArchive remote = checkRemoteArchive();
        if (remote != RemoteArchive::Taken) {
            if (remote == RemoteArchive::Unknown)
                keepMergedIdentities();
            return failed(QStringLiteral("Failed to upgrade remote DB. Aborted."));
        }
    }
    logLine(QStringLiteral("remote DB upgraded"));
    commitSide(dbp::ResolveRemoteSide);
    // 15: for the same reason not stopped by a break any more.
    reportProgress();
    logLine(QStringLiteral("upgrading local DB"));
    if (dbp::isSyncBreakRequested())
        logLine(QStringLiteral("remote DB upgraded already, the local DB follows"));
    if (!upgradeLocalDB()) {
        failed(QStringLiteral("Failed to upgrade local DB. Aborted."));
        // Each side would otherwise take the other for synchronised with a
        // state it never got.
        if (!restoreRemoteDB())
            keepMergedIdentities();
        return StepsEnd::Failed;
    }
    logLine(QStringLiteral("local DB upgraded"));
    commitSide(dbp::ResolveLocalSide);
    return StepsEnd::Done;
}

void SyncPoint::finishSync(bool ok)
{
    if (!m_preparedLocal.isEmpty()) {
        QFile::remove(m_preparedLocal);
        m_preparedLocal.clear();
    }
    const bool reopened = closeDBClones();
    // The transfers work on the data database: without it they wait.
    if (!reopened)
        logError(QStringLiteral("Data DB is not open, media resolution skipped."));
    if (ok) {
        ok = reopened && checkMediaResolutionDB();
    } else if (reopened && m_firstNewRecord > 0 && !dbp::isSyncBreakRequested()) {
        // A side that was handed back or replaced before the failure needs
        // its files now; the transfers of the other side are dropped.
        resolveMedia();
    }
    if (!ok)
        removeWorkCopies();
    archiveSyncLog();
    if (ok)
        dbp::setLastSyncSucceeded(true);
}

void SyncPoint::removeWorkCopies()
{
    for (const QString& path :
         {remoteArchivePath(), fetchedArchivePath(), checkedArchivePath(), remoteClonePath(), localClonePath()}) {
        if (path.isEmpty())
            continue;
        for (const QString& file : {path, path + QStringLiteral("-journal")})
            if (QFileInfo::exists(file) && !QFile::remove(file))
                VLM_FAIL(QStringLiteral("failed to delete sync work file ") + file);
    }
}

// --- snapshot, clones and merge ---------------------------------------------------

bool SyncPoint::createLocalSnapshot()
{
    const QString source = dbp::dbFilePath();
    const QString target = localClonePath();
    if (target.isEmpty() || !dbp::syncCopyFile(source, target))
        return false;
    logLine(QStringLiteral("local db copied from ") + source + QStringLiteral(" to ") + target);
    return true;
}

bool SyncPoint::openClone(VlmDB& clone, const QString& connection, const QString& path, const QString& loginTitle,
                          const QString& side)
{
    if (path.isEmpty() || !dbp::syncFileOpAllowed(dbp::SyncFileOp::OpenDB, path)
        || !clone.open(connection, path, false)) {
        logLine(QStringLiteral("failed to open %1 DB-clone").arg(side));
        return false;
    }
    if (!clone.verifyMetadata()) {
        logLine(QStringLiteral("failed to verify %1 DB-clone").arg(side));
        return false;
    }
    if (!DbConfig::askPassword(clone.connection(), loginTitle)) {
        logLine(QStringLiteral("failed to login to %1 DB").arg(side));
        return false;
    }
    if (!clone.loadTree() || !clone.hasRoot()) {
        logLine(QStringLiteral("failed to load %1 DB-clone root").arg(side));
        return false;
    }
    logLine(QStringLiteral("%1 DB-clone opened: %2").arg(side, clone.root()->syncCountersText()));
    return true;
}

bool SyncPoint::openDBClones()
{
    // A login to a clone caches its password; the data database's one is
    // what its reopen needs.
    const QString password = dbp::cachedPassword();
    const bool ok = openClone(m_localClone, QStringLiteral("sync-local-clone"), localClonePath(),
                              QStringLiteral("Local DB login"), QStringLiteral("local"))
        && openClone(m_remoteClone, QStringLiteral("sync-remote-clone"), remoteClonePath(),
                     QStringLiteral("Remote DB login"), QStringLiteral("remote"));
    dbp::cachePassword(password);
    return ok;
}

bool SyncPoint::syncDBClones()
{
    m_hasChanges = false;
    RootTopic* local = m_localClone.root();
    RootTopic* remote = m_remoteClone.root();
    qCDebug(vlmLog).noquote() << "[sync] local=" << local->syncCountersText() << static_cast<void*>(local);
    qCDebug(vlmLog).noquote() << "[sync] remote=" << remote->syncCountersText() << static_cast<void*>(remote);
    for (RootTopic* root : {local, remote}) {
        if (!root->ensureRootRecord()) {
            VLM_FAIL(root == local ? QStringLiteral("[local]failed to ensure root record")
                                   : QStringLiteral("[remote]failed to ensure root record"));
            return false;
        }
    }
    m_localCounterBefore = local->syncDB()->mdc;
    reconcileSyncHistories();
    bool changes = false;
    const bool merged = dbp::mergeDatabaseCopies(&m_localClone, &m_remoteClone, &m_resolutionRequests, &changes);
    m_hasChanges = changes;
    if (!merged) {
        qCDebug(vlmLog).noquote() << "sync failed: " << local->title();
        return false;
    }
    for (const auto& side : {std::make_pair(local, "local"), std::make_pair(remote, "remote")}) {
        if (!side.first->isSubtreeSane()) {
            const QString text = QStringLiteral("sanity check failed on %1 DB").arg(QLatin1String(side.second));
            logLine(text);
            VLM_FAIL(text);
            return false;
        }
    }
    return true;
}

// Each copy records the counter the other had at their last sync; the merge
// takes an object stamped above that record for changed since, and one at
// or below it that the other copy lacks for deleted there. A record is
// only as good as the copy it describes: when handing back the archive
// failed after the remote side had taken it (its answer lost, or a break),
// or the local replacement failed after it, the remote copy records this
// database at the counter of a merged copy that never became the data file.
// Everything made here since the last confirmed sync is stamped at or below
// that counter, and the merge would delete it as removed on the other side.
// So a record above the described copy's own counter is lowered to it: what
// was stamped since counts as changed, and is merged, not deleted. A record
// the described copy has no record to match (a first sync whose outcome was
// lost, or a copy restored from before its first sync) was never confirmed
// there: it is dropped, and the pair merges as if for the first time, which
// deletes nothing. Only the clones in memory change; the merge then writes
// fresh records into both files.
int SyncPoint::reconcileSyncHistories()
{
    snc::cdb* local = m_localClone.root()->syncDB();
    snc::cdb* remote = m_remoteClone.root()->syncDB();
    if (!local->isValid() || !remote->isValid() || local->db_id == remote->db_id)
        return 0;
    const auto recordOf = [](snc::cdb* holder, const snc::cdb* described) {
        const auto it = holder->history.find(described->db_id);
        return it != holder->history.end() && snc::cdb::isSet(it->second) ? it : holder->history.end();
    };
    const auto localRecord = recordOf(local, remote);
    const auto remoteRecord = recordOf(remote, local);
    const bool localHas = localRecord != local->history.end();
    const bool remoteHas = remoteRecord != remote->history.end();
    if (remoteHas && !localHas) {
        logLine(QStringLiteral("remote DB records a sync this DB never got (counter %1): merging as a first sync")
                    .arg(quint32(remoteRecord->second)));
        remote->history.erase(remoteRecord);
        return 1;
    }
    if (localHas && !remoteHas) {
        logLine(QStringLiteral("this DB records a sync the remote DB never got (counter %1): merging as a first sync")
                    .arg(quint32(localRecord->second)));
        local->history.erase(localRecord);
        return 1;
    }
    if (!localHas)
        return 0;
    int lowered = 0;
    if (quint32(remoteRecord->second) > quint32(local->mdc)) {
        logLine(QStringLiteral("remote DB records this DB at %1, beyond its own counter %2: the outcome of an "
                               "earlier sync was not confirmed, changes made since count as new")
                    .arg(quint32(remoteRecord->second))
                    .arg(quint32(local->mdc)));
        remoteRecord->second = local->mdc;
        ++lowered;
    }
    if (quint32(localRecord->second) > quint32(remote->mdc)) {
        logLine(QStringLiteral("this DB records the remote DB at %1, beyond its own counter %2: the remote changes "
                               "made since count as new")
                    .arg(quint32(localRecord->second))
                    .arg(quint32(remote->mdc)));
        localRecord->second = remote->mdc;
        ++lowered;
    }
    return lowered;
}

bool SyncPoint::recordResolutionRequests()
{
    if (m_resolutionRequests.isEmpty())
        return true;
    logLine(QStringLiteral("generating media resolution DB [%1]..").arg(m_resolutionRequests.size()));
    // A move on the remote side names the remote image; the record is to
    // name the local one, which the transfer looks up in the data database.
    QHash<QString, int> localImages;
    snc::ResolutionRequestList records;
    for (const snc::ResolutionRequest& r : m_resolutionRequests) {
        if (r.invalid)
            continue; // logged by the merge: its names or ids are not usable
        snc::ResolutionRequest record = r;
        if (r.update_type == snc::rk_MOVE_R) {
            if (localImages.isEmpty())
                collectImages(m_localClone.root(), localImages);
            record.local_img_id = localImages.value(r.syid, -1);
        }
        records.append(record);
    }
    const QString dir = tmpDir();
    if (dir.isEmpty()
        || !dbp::syncFileOpAllowed(dbp::SyncFileOp::Write, dbp::resolutionDBPath(dir))
        || !dbp::addResolutionRecords(syncType(), dir, records, m_firstNewRecord)) {
        m_firstNewRecord = 0;
        return false;
    }
    logLine(QStringLiteral("resolution DB created"));
    return true;
}

void SyncPoint::commitSide(int side, bool committed)
{
    if (committed)
        m_committedSides |= side;
    else
        m_committedSides &= ~side;
    if (m_firstNewRecord <= 0)
        return;
    // Kept in the file for a sync that ends before its transfers ran; this
    // sync itself goes by what it knows.
    if (!dbp::syncFileOpAllowed(dbp::SyncFileOp::Write, dbp::resolutionDBPath(tmpDir()))
        || !dbp::setResolutionSideCommitted(tmpDir(), m_firstNewRecord, dbp::ResolutionSide(side), committed))
        logError(QStringLiteral("Failed to record the updated side in the media resolution DB."));
}

QString SyncPoint::fetchedArchivePath() const
{
    return workFile(QStringLiteral("remote_db_clone-fetched.nvz"));
}

QString SyncPoint::checkedArchivePath() const
{
    return workFile(QStringLiteral("remote_db_clone-check.nvz"));
}

bool SyncPoint::readRemoteArchive(const QString& target)
{
    Q_UNUSED(target);
    return false;
}

SyncPoint::RemoteArchive SyncPoint::checkRemoteArchive()
{
    // A break is the user's wish to stop now; the next sync finds out.
    if (dbp::isSyncBreakRequested())
        return RemoteArchive::Unknown;
    logLine(QStringLiteral("checking the remote DB after the failed upgrade.."));
    const QString check = checkedArchivePath();
    const QByteArray held = check.isEmpty() || !readRemoteArchive(check) ? QByteArray() : fileDigest(check);
    QFile::remove(check);
    if (held.isEmpty()) {
        logLine(QStringLiteral("remote DB could not be checked, its state is not known"));
        return RemoteArchive::Unknown;
    }
    if (held == fileDigest(remoteArchivePath())) {
        logLine(QStringLiteral("remote DB holds the upgrade"));
        return RemoteArchive::Taken;
    }
    if (held == fileDigest(fetchedArchivePath())) {
        logLine(QStringLiteral("remote DB unchanged"));
        return RemoteArchive::Unchanged;
    }
    // Another station may have merged the upgrade before its own.
    logLine(QStringLiteral("remote DB changed by another sync"));
    return RemoteArchive::Unknown;
}

bool SyncPoint::restoreRemoteDB()
{
    logLine(QStringLiteral("restoring remote DB.."));
    if (!dbp::syncCopyFile(fetchedArchivePath(), remoteArchivePath()) || !upgradeRemoteDB()) {
        logError(QStringLiteral("Failed to restore remote DB."));
        return false;
    }
    commitSide(dbp::ResolveRemoteSide, false);
    logLine(QStringLiteral("remote DB restored"));
    return true;
}

// The objects the merge gave their first identity (and, at a first sync,
// the database itself) are known to the remote copy by it. When that copy
// may stand while the data file is not replaced, the data file keeps those
// identities: the next merge then meets the same objects again, instead of
// giving them new identities and holding each of them twice. Rows keep their
// ids in the local clone (a copy of the data file), and a row without an
// identity is never one the merge deleted or made; its counters stay as they
// are.
void SyncPoint::keepMergedIdentities()
{
    static const char* const kTables[][2] = {
        {"vlm_tree", "oid"},    {"vlm_notes", "nid"},    {"vlm_images", "im_id"},
        {"vlm_dlinks", "dlid"}, {"vlm_wgroups", "wgid"}, {"vlm_words", "wid"},
    };
    const QString data = dbp::dbFilePath();
    const QString clone = localClonePath();
    if (clone.isEmpty() || !QFileInfo::exists(clone) || !dbp::syncFileOpAllowed(dbp::SyncFileOp::Write, clone, data)) {
        logError(QStringLiteral("Failed to keep the identities of the merge in the data DB."));
        return;
    }
    const QString name = QStringLiteral("sync-keep-identities");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(data);
        ok = db.open() && dbp::execSql(db, QStringLiteral("ATTACH DATABASE ? AS merged"), {clone});
        if (ok) {
            dbp::SqlTransaction unit(db);
            ok = unit.isActive();
            for (const auto& t : kTables) {
                const QString table = QLatin1String(t[0]);
                const QString id = QLatin1String(t[1]);
                ok = ok
                    && dbp::execSql(db, QStringLiteral("UPDATE main.%1 SET syid = (SELECT m.syid FROM merged.%1 m "
                                                       "WHERE m.%2 = main.%1.%2) WHERE coalesce(syid, '') = '' AND "
                                                       "EXISTS (SELECT 1 FROM merged.%1 m WHERE m.%2 = main.%1.%2 "
                                                       "AND coalesce(m.syid, '') <> '')")
                                            .arg(table, id));
            }
            // A database synced for the first time gets the record the
            // remote copy knows it by, with its counter from before the
            // merge (and no history: that sync was not confirmed).
            if (ok && snc::cdb::isSet(m_localCounterBefore)
                && dbp::queryInt(QStringLiteral("SELECT count(*) FROM main.vlm_dbs"), db, &ok) == 0 && ok)
                ok = dbp::execSql(db, QStringLiteral("INSERT INTO main.vlm_dbs(db_id, oid, mdc, rdb_string) "
                                                     "SELECT db_id, oid, ?, rdb_string FROM merged.vlm_dbs"),
                                  {m_localCounterBefore});
            ok = ok && unit.commit();
        }
        if (db.isOpen()) {
            dbp::execSql(db, QStringLiteral("DETACH DATABASE merged"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (ok)
        logLine(QStringLiteral("identities of the merge kept in the data DB"));
    else
        logError(QStringLiteral("Failed to keep the identities of the merge in the data DB."));
}

// --- the data database file -------------------------------------------------------

bool SyncPoint::prepareLocalUpgrade()
{
    const QString clone = localClonePath();
    if (clone.isEmpty() || !QFileInfo::exists(clone)) {
        logLine(QStringLiteral("local sync DB clone not found:") + clone);
        return false;
    }
    const QString data = dbp::dbFilePath();
    if (QFileInfo::exists(data)) {
        // A copy, so the data file itself stays where it is.
        const QString backup = data + QStringLiteral(".bak");
        if (!dbp::syncCopyFile(data, backup))
            return false;
        m_dataBackup = backup;
    }
    const QString fresh = data + QStringLiteral(".new");
    if (!dbp::syncReplaceFile(clone, fresh)) {
        // Written all the same when only its outcome was lost.
        QFile::remove(fresh);
        return false;
    }
    // The file that takes the data file's place keeps its permissions.
    if (QFileInfo::exists(data))
        QFile::setPermissions(fresh, QFile::permissions(data));
    m_preparedLocal = fresh;
    return true;
}

bool SyncPoint::upgradeLocalDB()
{
    if (m_preparedLocal.isEmpty() && !prepareLocalUpgrade())
        return false;
    const QString data = dbp::dbFilePath();
    if (dbp::syncRenameOver(m_preparedLocal, data)) {
        m_preparedLocal.clear();
        return true;
    }
    // The rename leaves the old file; should it be gone all the same, the
    // copy made beside it takes its place.
    if (!QFileInfo::exists(data))
        restoreDataFile();
    return false;
}

bool SyncPoint::restoreDataFile()
{
    const QString data = dbp::dbFilePath();
    if (m_dataBackup.isEmpty() || !QFileInfo::exists(m_dataBackup) || !dbp::copyFileOver(m_dataBackup, data)) {
        logError(QStringLiteral("data DB file not found, not reopened: ") + data);
        return false;
    }
    logLine(QStringLiteral("data DB file restored from ") + m_dataBackup);
    return true;
}

void SyncPoint::closeCloneConnections()
{
    // Requests of a merge that did not finish still hold images of the
    // clones.
    snc::releaseResolutionRequests(m_resolutionRequests);
    m_resolutionRequests.clear();
    if (!m_localClone.connection().connectionName().isEmpty()) {
        logLine(QStringLiteral("closing local DB-clone.."));
        m_localClone.close();
    }
    if (!m_remoteClone.connection().connectionName().isEmpty()) {
        logLine(QStringLiteral("closing remote DB-clone.."));
        m_remoteClone.close();
    }
}

bool SyncPoint::closeDBClones()
{
    closeCloneConnections();
    if (dbp::isDataDBOpen())
        return true;
    logLine(QStringLiteral("enabling data layer.."));
    if (!QFileInfo::exists(dbp::dbFilePath()) && !restoreDataFile())
        return false;
    bool reopened = false;
    {
        dbp::SyncOwnsDataDB own;
        reopened = dbp::reopenLastDB() && dbp::isDataDBOpen();
    }
    if (!reopened) {
        logError(QStringLiteral("Failed to reopen data DB."));
        return false;
    }
    logLine(QStringLiteral("data layer enabled"));
    return true;
}
