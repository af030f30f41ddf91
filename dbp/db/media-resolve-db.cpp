// The file of image-file transfers still to do after a sync.
#include "db/media-resolve-db.h"

#include "db/dbp-sql.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/prompter.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

const QLatin1String kConnection("sync-resolve");

// The one resolution database of the process; never loaded with a tree.
// Never destroyed: a file still open at exit stays as its last commit left
// it, and no connection is torn down after the SQL driver has gone.
VlmDB& resolveDb()
{
    static VlmDB* db = new VlmDB;
    return *db;
}

// A file made before records kept their sync point kind, sides, runs and
// time gets the columns; its records count as made by the file's sync point with both
// sides in place, which is how they were carried out then. A file without
// the table yet is left as it is; a column list read only in part, or a
// column that cannot be added, fails the open.
bool addMissingColumns(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!runQuery(q, QStringLiteral("PRAGMA table_info(vlm_sync_img_resolve)")))
        return false;
    QSet<QString> columns;
    while (q.next())
        columns.insert(q.value(1).toString());
    if (!rowsReadWhole(q))
        return false;
    if (columns.isEmpty())
        return true;
    if (!columns.contains(QStringLiteral("sync_point"))
        && !runQuery(q, QStringLiteral("ALTER TABLE vlm_sync_img_resolve ADD COLUMN sync_point INTEGER")))
        return false;
    if (!columns.contains(QStringLiteral("committed"))
        && !runQuery(q, QStringLiteral("ALTER TABLE vlm_sync_img_resolve ADD COLUMN committed INTEGER NOT NULL DEFAULT 3")))
        return false;
    // Older records count their runs from here; their time is set by the
    // first run that counts them.
    if (!columns.contains(QStringLiteral("runs"))
        && !runQuery(q, QStringLiteral("ALTER TABLE vlm_sync_img_resolve ADD COLUMN runs INTEGER NOT NULL DEFAULT 0")))
        return false;
    if (!columns.contains(QStringLiteral("made"))
        && !runQuery(q, QStringLiteral("ALTER TABLE vlm_sync_img_resolve ADD COLUMN made INTEGER")))
        return false;
    return true;
}

// Opens the file on the resolution connection; on failure the error line and
// box, and the connection is gone again.
bool openResolveDb(const QString& path)
{
    if (resolveDb().open(kConnection, path, false) && addMissingColumns(resolveDb().connection()))
        return true;
    const QString text = QStringLiteral("Failed to open sync-resolve DB ") + path;
    VLM_FAIL(text);
    showErrorBox(text);
    resolveDb().close();
    return false;
}

// Record states: pending, carried out, pending but flagged invalid (it
// cannot name its files safely and is never carried out), dropped (its side
// never got the merged state), given up (pending for too long).
constexpr int kStatusPending = 0;
constexpr int kStatusInvalid = 2;
constexpr int kStatusDropped = 3;
constexpr int kStatusGivenUp = 4;

// The kind of sync point of a record; older records have the file's own.
const char* const kRecordKind = "coalesce(sync_point, (SELECT id FROM vlm_sync_point LIMIT 1))";

// Pending records of the open file (of one sync point kind when it is not
// 0); -1 when they cannot be counted.
int countPending(int syncPoint = 0)
{
    bool ok = false;
    QString statement = QStringLiteral("SELECT count(*) FROM vlm_sync_img_resolve WHERE status=0");
    if (syncPoint != 0)
        statement += QStringLiteral(" AND %1=%2").arg(QLatin1String(kRecordKind), sqlId(syncPoint));
    const int n = queryInt(statement, resolveDb().connection(), &ok);
    return ok ? n : -1;
}

// Opens the file at path unless it is the one open; opened tells which.
bool useFile(const QString& path, bool& opened)
{
    opened = false;
    if (isResolutionDBOpen()) {
        if (resolveDb().connection().databaseName() == path)
            return true;
        VLM_FAIL(QStringLiteral("expected closed resolution DB ") + path);
        return false;
    }
    if (!openResolveDb(path))
        return false;
    opened = true;
    return true;
}

bool createTables(QSqlDatabase& db)
{
    static const char* const kTables[][2] = {
        {"vlm_sync_point", "CREATE TABLE IF NOT EXISTS vlm_sync_point(id INTEGER PRIMARY KEY, sync_path TEXT)"},
        {"vlm_sync_img_resolve",
         "CREATE TABLE IF NOT EXISTS vlm_sync_img_resolve(id INTEGER PRIMARY KEY, syid TEXT, update_type INTEGER NOT "
         "NULL, local_img_id INTEGER NOT NULL, remote_owner_id INTEGER NOT NULL, remote_owner2_id INTEGER NOT NULL, "
         "file_name VARCHAR(128), status INTEGER, sync_point INTEGER, committed INTEGER NOT NULL DEFAULT 0, "
         "runs INTEGER NOT NULL DEFAULT 0, made INTEGER)"},
    };
    for (const auto& t : kTables)
        if (!tableExists(db, QLatin1String(t[0])) && !execSql(db, QLatin1String(t[1])))
            return false;
    return true;
}

// The requests as pending records numbered from firstNumber on, no side
// committed.
bool insertRequests(QSqlDatabase& db, const snc::ResolutionRequestList& requests, int firstNumber, int syncPoint)
{
    if (requests.isEmpty())
        return true;
    QVariantList numbers, syids, kinds, images, owners, previousOwners, names, points, states, times;
    const qint64 now = currentSecsSinceEpoch();
    int number = firstNumber;
    for (const snc::ResolutionRequest& r : requests) {
        numbers << number++;
        // A request flagged invalid keeps its flag in the file.
        states << (r.invalid ? kStatusInvalid : kStatusPending);
        syids << r.syid;
        kinds << r.update_type;
        images << r.local_img_id;
        owners << r.remote_owner_id;
        previousOwners << r.remote_owner2_id;
        names << r.file_name;
        points << syncPoint;
        times << now;
    }
    const QString statement = QStringLiteral(
        "INSERT INTO vlm_sync_img_resolve(id, syid, update_type, local_img_id, remote_owner_id, remote_owner2_id, "
        "file_name, sync_point, status, made, committed) VALUES(?,?,?,?,?,?,?,?,?,?, 0)");
    QSqlQuery q(db);
    if (!q.prepare(statement)) {
        reportSqlError(q, statement);
        return false;
    }
    for (const QVariantList* column :
         {&numbers, &syids, &kinds, &images, &owners, &previousOwners, &names, &points, &states, &times})
        q.addBindValue(*column);
    if (!checkSqlBatchError(q)) {
        reportSqlError(q, statement);
        return false;
    }
    return true;
}

// Writes the whole file; false at the first failure.
bool fillNewFile(int syncPoint, const snc::ResolutionRequestList& requests)
{
    QSqlDatabase& db = resolveDb().connection();
    if (!createTables(db))
        return false;
    if (!execSql(db, QStringLiteral("INSERT INTO vlm_sync_point(id, sync_path) VALUES(%1, ?)").arg(sqlId(syncPoint)),
                 {QStringLiteral("")}))
        return false;
    // All requests or none.
    if (!db.transaction()) {
        VLM_FAIL(QStringLiteral("failed to open a transaction on the resolution DB"));
        return false;
    }
    if (!insertRequests(db, requests, 1, syncPoint) || !db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

} // namespace

namespace {
// The columns of a request, then its runs and time, as requestFromRow reads
// them.
const char* const kRequestColumns =
    "id, syid, update_type, local_img_id, remote_owner_id, remote_owner2_id, file_name, runs, coalesce(made, 0)";

// A record from a row whose columns start with kRequestColumns.
ResolutionRecord recordFromRow(const QSqlQuery& q)
{
    ResolutionRecord record;
    snc::ResolutionRequest& r = record.request;
    r.id = sqlInt(q.value(0));
    r.syid = q.value(1).toString();
    r.update_type = sqlInt(q.value(2));
    r.local_img_id = sqlInt(q.value(3));
    r.remote_owner_id = sqlInt(q.value(4));
    r.remote_owner2_id = sqlInt(q.value(5));
    r.file_name = q.value(6).toString();
    record.runs = sqlInt(q.value(7));
    record.made = q.value(8).toLongLong();
    return record;
}

// The pending records of the file in the folder (of one sync point kind
// when it is not 0), and the kind of the file's maker; 0 without a file, -1
// when it cannot be read. A file opened here is closed again.
int countInFile(const QString& folder, int syncPoint, int* fileSyncPoint)
{
    const QString path = resolutionDBPath(folder);
    if (!isResolutionDBOpen() && !QFile::exists(path))
        return 0;
    bool opened = false;
    if (!useFile(path, opened))
        return -1;
    const int count = countPending(syncPoint);
    if (count != -1 && fileSyncPoint)
        *fileSyncPoint = queryInt(QStringLiteral("SELECT id FROM vlm_sync_point"), resolveDb().connection());
    if (opened)
        resolveDb().close();
    return count;
}
} // namespace

QString resolutionDBPath(const QString& folder)
{
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QStringLiteral("media_resolve_db.n8d");
}

QString damagedResolutionDBPath(const QString& folder)
{
    return resolutionDBPath(folder) + QStringLiteral(".damaged");
}

namespace {
// SQLite's result codes for a file that is no database or is malformed
// (extended codes included); never a lock, an I/O or a permission failure.
bool isDamageCode(const QSqlError& error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 11 || code == 26;
}

void probeOn(QSqlDatabase& c, ResolutionFileProbe& probe)
{
    // Read only, and no wait for a lock: a held lock is all it needs to know.
    c.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=0"));
    if (!c.open())
        return;
    const auto failed = [&probe](const QSqlQuery& q) {
        if (isDamageCode(q.lastError())) {
            probe.state = ResolutionFileProbe::Damaged;
            probe.reason = q.lastError().databaseText();
        }
    };
    QSqlQuery q(c);
    q.setForwardOnly(true);
    QSet<QString> tables;
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'")))
        return failed(q);
    while (q.next())
        tables.insert(q.value(0).toString());
    if (q.lastError().isValid())
        return failed(q);
    if (!tables.contains(QStringLiteral("vlm_sync_img_resolve")) || !tables.contains(QStringLiteral("vlm_sync_point"))) {
        probe.state = ResolutionFileProbe::Damaged;
        probe.reason = QStringLiteral("no table of media transfers");
        return;
    }
    // Only the columns every file has had.
    if (!q.exec(QStringLiteral("SELECT id, syid, update_type, local_img_id, remote_owner_id, remote_owner2_id, "
                               "file_name FROM vlm_sync_img_resolve WHERE status=0 ORDER BY id"))) {
        probe.state = ResolutionFileProbe::Damaged;
        probe.reason = q.lastError().databaseText();
        return;
    }
    while (q.next()) {
        snc::ResolutionRequest r;
        r.id = sqlInt(q.value(0));
        r.syid = q.value(1).toString();
        r.update_type = sqlInt(q.value(2));
        r.local_img_id = sqlInt(q.value(3));
        r.remote_owner_id = sqlInt(q.value(4));
        r.remote_owner2_id = sqlInt(q.value(5));
        r.file_name = q.value(6).toString();
        probe.pending.append(r);
    }
    if (q.lastError().isValid()) {
        failed(q);
        // A read cut short by something else (a lock) tells nothing.
        if (probe.state != ResolutionFileProbe::Damaged)
            probe.pending.clear();
        return;
    }
    if (!q.exec(QStringLiteral("SELECT count(*) FROM vlm_sync_point")) || !q.next())
        return failed(q);
    probe.readWhole = true;
    probe.state = ResolutionFileProbe::Readable;
}
} // namespace

ResolutionFileProbe probeResolutionDB(const QString& folder)
{
    ResolutionFileProbe probe;
    const QString path = resolutionDBPath(folder);
    if (!QFileInfo(path).isFile())
        return probe;
    const QString name = QStringLiteral("sync-resolve-probe");
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(path);
        probeOn(c, probe);
        c.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (probe.state == ResolutionFileProbe::Unknown)
        probe.pending.clear();
    return probe;
}

bool isResolutionDBOpen()
{
    return resolveDb().isOpen();
}

bool createResolutionDB(int syncPoint, const QString& folder, const snc::ResolutionRequestList& requests)
{
    if (isResolutionDBOpen()) {
        // The file below may be the open one: close it before it is replaced.
        VLM_FAIL(QStringLiteral("Expected closed DB"));
        resolveDb().close();
    }
    const QString path = resolutionDBPath(folder);
    if (QFile::exists(path) && !QFile::remove(path))
        return false;
    if (!openResolveDb(path))
        return false;
    const bool ok = fillNewFile(syncPoint, requests);
    resolveDb().close();
    if (!ok)
        QFile::remove(path); // a half-made file would claim nothing is pending
    return ok;
}

int pendingResolutionCount(const QString& folder, int& syncPoint)
{
    return countInFile(folder, 0, &syncPoint);
}

bool loadResolutionRecords(const QString& folder, QList<ResolutionRecord>& list)
{
    const QString path = resolutionDBPath(folder);
    if (!QFile::exists(path))
        return false;
    if (isResolutionDBOpen()) {
        VLM_FAIL(QStringLiteral("expected closed resolution DB"));
        return false;
    }
    if (!openResolveDb(path))
        return false;
    QList<ResolutionRecord> records;
    QSqlQuery q(resolveDb().connection());
    q.setForwardOnly(true);
    if (!runQuery(q, QStringLiteral("SELECT %1, %2, committed, status FROM vlm_sync_img_resolve "
                                    "WHERE status=%3 OR status=%4 ORDER BY id")
                         .arg(QLatin1String(kRequestColumns), QLatin1String(kRecordKind))
                         .arg(kStatusPending)
                         .arg(kStatusInvalid))) {
        resolveDb().close();
        return false;
    }
    while (q.next()) {
        ResolutionRecord record = recordFromRow(q);
        snc::ResolutionRequest& r = record.request;
        record.syncPoint = sqlInt(q.value(9));
        record.committed = sqlInt(q.value(10));
        r.invalid = sqlInt(q.value(11)) == kStatusInvalid;
        // A file is outside input: no path is ever built from a record that
        // does not pass the check. A missing image id alone is met where the
        // record runs (no image is found by it).
        snc::ResolutionRequest withImageId = r;
        withImageId.local_img_id = 1;
        if (!r.invalid && !withImageId.isSafeToResolve()) {
            r.invalid = true;
            VLM_FAIL(QStringLiteral("invalid media request skipped ") + r.toString());
        }
        records.append(record);
    }
    // A read that stops midway would drop the transfers after it.
    if (!rowsReadWhole(q)) {
        resolveDb().close();
        return false;
    }
    list = records;
    return true;
}

bool loadResolutionRecords(const QString& folder, snc::ResolutionRequestList& list)
{
    QList<ResolutionRecord> records;
    if (!loadResolutionRecords(folder, records))
        return false;
    list.clear();
    for (const ResolutionRecord& record : records)
        list.append(record.request);
    return true;
}

namespace {
bool setRecordStatus(int recordNumber, int status)
{
    if (recordNumber == 0 || recordNumber == -1)
        VLM_FAIL(QStringLiteral("expected valid rid"));
    if (!isResolutionDBOpen()) {
        VLM_FAIL(QStringLiteral("expected open resolution DB"));
        return false;
    }
    QSqlQuery q(resolveDb().connection());
    if (!q.prepare(QStringLiteral("UPDATE vlm_sync_img_resolve set status=%1 WHERE id=%2")
                       .arg(status)
                       .arg(sqlId(recordNumber)))
        || !checkSqlError(q)) {
        VLM_FAIL(QStringLiteral("update-sync-resolve-error"));
        return false;
    }
    return true;
}
} // namespace

bool markResolutionDone(int recordNumber)
{
    return setRecordStatus(recordNumber, 1);
}

bool markResolutionDropped(int recordNumber)
{
    // 2 is kept for records that are flagged invalid when written.
    return setRecordStatus(recordNumber, kStatusDropped);
}

bool noteResolutionRun(int minRuns, qint64 madeBefore, QList<ResolutionRecord>& givenUp)
{
    givenUp.clear();
    if (!isResolutionDBOpen()) {
        VLM_FAIL(QStringLiteral("expected open resolution DB"));
        return false;
    }
    QSqlDatabase& db = resolveDb().connection();
    if (!db.transaction()) {
        VLM_FAIL(QStringLiteral("failed to open a transaction on the resolution DB"));
        return false;
    }
    const QString now = QString::number(currentSecsSinceEpoch());
    const QString stale = QStringLiteral("status=%1 AND runs>=%2 AND made<=%3")
                              .arg(kStatusPending)
                              .arg(minRuns)
                              .arg(madeBefore);
    bool ok = execSql(db, QStringLiteral("UPDATE vlm_sync_img_resolve SET made=%1 WHERE made IS NULL").arg(now))
        && execSql(db,
                   QStringLiteral("UPDATE vlm_sync_img_resolve SET runs=runs+1 WHERE status=%1").arg(kStatusPending));
    QList<ResolutionRecord> found;
    if (ok) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        ok = runQuery(q, QStringLiteral("SELECT %1 FROM vlm_sync_img_resolve WHERE %2 ORDER BY id")
                             .arg(QLatin1String(kRequestColumns), stale));
        while (ok && q.next())
            found.append(recordFromRow(q));
        ok = ok && rowsReadWhole(q);
    }
    ok = ok
        && execSql(db, QStringLiteral("UPDATE vlm_sync_img_resolve SET status=%1 WHERE %2").arg(kStatusGivenUp).arg(stale))
        && db.commit();
    if (!ok) {
        db.rollback();
        return false;
    }
    givenUp = found;
    return true;
}

int resolutionSideOf(int updateType)
{
    switch (updateType) {
    case snc::rk_DOWN:
    case snc::rk_DEL_L:
    case snc::rk_MOVE_L:
        return ResolveLocalSide;
    case snc::rk_UP:
    case snc::rk_DEL_R:
    case snc::rk_MOVE_R:
        return ResolveRemoteSide;
    default:
        return 0;
    }
}

bool addResolutionRecords(int syncPoint, const QString& folder, const snc::ResolutionRequestList& requests,
                          int& firstRecord)
{
    const QString path = resolutionDBPath(folder);
    if (!QFile::exists(path)) {
        firstRecord = 1;
        return createResolutionDB(syncPoint, folder, requests);
    }
    if (isResolutionDBOpen()) {
        VLM_FAIL(QStringLiteral("Expected closed DB"));
        resolveDb().close();
    }
    if (!openResolveDb(path))
        return false;
    QSqlDatabase& db = resolveDb().connection();
    bool ok = createTables(db);
    const int last = ok ? queryInt(QStringLiteral("SELECT coalesce(max(id), 0) FROM vlm_sync_img_resolve"), db, &ok) : 0;
    if (ok && !db.transaction()) {
        VLM_FAIL(QStringLiteral("failed to open a transaction on the resolution DB"));
        ok = false;
    } else if (ok) {
        ok = insertRequests(db, requests, last + 1, syncPoint) && db.commit();
        if (!ok)
            db.rollback();
    }
    resolveDb().close();
    if (ok)
        firstRecord = last + 1;
    return ok;
}

bool setResolutionSideCommitted(const QString& folder, int firstRecord, ResolutionSide side, bool committed)
{
    bool opened = false;
    if (!useFile(resolutionDBPath(folder), opened))
        return false;
    const QString value = committed ? QStringLiteral("(committed | %1)").arg(int(side))
                                    : QStringLiteral("(committed & ~%1)").arg(int(side));
    const bool ok = execSql(resolveDb().connection(),
                            QStringLiteral("UPDATE vlm_sync_img_resolve SET committed=%1 WHERE id>=%2")
                                .arg(value, sqlId(firstRecord)));
    if (opened)
        resolveDb().close();
    return ok;
}

int pendingResolutionCountOf(const QString& folder, int syncPoint)
{
    return countInFile(folder, syncPoint, nullptr);
}

void closeResolutionDB(const QString& folder)
{
    if (!isResolutionDBOpen()) {
        const QString path = resolutionDBPath(folder);
        if (!QFile::exists(path))
            return; // nothing to close, and opening would make an empty file
        if (!openResolveDb(path))
            return;
    }
    const QString path = resolveDb().connection().databaseName();
    const int count = countPending();
    resolveDb().close();
    if (count == 0 && !QFile::remove(path))
        VLM_FAIL(QStringLiteral("failed to delete empty resolution DB ") + path);
}

} // namespace dbp
