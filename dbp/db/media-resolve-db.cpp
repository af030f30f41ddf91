// The file of image-file transfers still to do after a sync.
#include "db/media-resolve-db.h"

#include "db/dbp-sql.h"
#include "db/vlm-db.h"
#include "frame/a-db-utils-desktop.h"
#include "frame/diag.h"

#include <QFile>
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

// Opens the file on the resolution connection; on failure the error line and
// box, and the connection is gone again.
bool openResolveDb(const QString& path)
{
    if (resolveDb().open(kConnection, path, false))
        return true;
    const QString text = QStringLiteral("Failed to open sync-resolve DB ") + path;
    VLM_FAIL(text);
    showErrorBox(text);
    resolveDb().close();
    return false;
}

// Record states: pending, carried out, and pending but flagged invalid (it
// cannot name its files safely and is never carried out).
constexpr int kStatusPending = 0;
constexpr int kStatusInvalid = 2;

// Pending records of the open file; -1 when they cannot be counted.
int countPending()
{
    bool ok = false;
    const int n = queryInt(QStringLiteral("SELECT count(*) FROM vlm_sync_img_resolve WHERE status=0"),
                           resolveDb().connection(), &ok);
    return ok ? n : -1;
}

bool createTables(QSqlDatabase& db)
{
    static const char* const kTables[][2] = {
        {"vlm_sync_point", "CREATE TABLE IF NOT EXISTS vlm_sync_point(id INTEGER PRIMARY KEY, sync_path TEXT)"},
        {"vlm_sync_img_resolve",
         "CREATE TABLE IF NOT EXISTS vlm_sync_img_resolve(id INTEGER PRIMARY KEY, syid TEXT, update_type INTEGER NOT "
         "NULL, local_img_id INTEGER NOT NULL, remote_owner_id INTEGER NOT NULL, remote_owner2_id INTEGER NOT NULL, "
         "file_name VARCHAR(128), status INTEGER)"},
    };
    for (const auto& t : kTables)
        if (!tableExists(db, QLatin1String(t[0])) && !execSql(db, QLatin1String(t[1])))
            return false;
    return true;
}

bool insertRequests(QSqlDatabase& db, const snc::ResolutionRequestList& requests)
{
    if (requests.isEmpty())
        return true;
    QVariantList numbers, syids, kinds, images, owners, previousOwners, names, states;
    int number = 0;
    for (const snc::ResolutionRequest& r : requests) {
        numbers << ++number;
        // A request flagged invalid keeps its flag in the file.
        states << (r.invalid ? kStatusInvalid : kStatusPending);
        syids << r.syid;
        kinds << r.update_type;
        images << r.local_img_id;
        owners << r.remote_owner_id;
        previousOwners << r.remote_owner2_id;
        names << r.file_name;
    }
    const QString statement = QStringLiteral(
        "INSERT INTO vlm_sync_img_resolve(id, syid, update_type, local_img_id, remote_owner_id, remote_owner2_id, "
        "file_name, status) VALUES(?,?,?,?,?,?,?,?)");
    QSqlQuery q(db);
    if (!q.prepare(statement)) {
        reportSqlError(q, statement);
        return false;
    }
    for (const QVariantList* column : {&numbers, &syids, &kinds, &images, &owners, &previousOwners, &names, &states})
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
    if (!insertRequests(db, requests) || !db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

} // namespace

QString resolutionDBPath(const QString& folder)
{
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QStringLiteral("media_resolve_db.n8d");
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
    const QString path = resolutionDBPath(folder);
    const bool wasOpen = isResolutionDBOpen();
    if (wasOpen && resolveDb().connection().databaseName() != path) {
        VLM_FAIL(QStringLiteral("expected closed resolution DB ") + path);
        return -1;
    }
    if (!wasOpen) {
        if (!QFile::exists(path))
            return 0;
        if (!openResolveDb(path))
            return -1;
    }
    const int count = countPending();
    if (count != -1)
        syncPoint = queryInt(QStringLiteral("SELECT id FROM vlm_sync_point"), resolveDb().connection());
    if (!wasOpen)
        resolveDb().close();
    return count;
}

bool loadResolutionRecords(const QString& folder, snc::ResolutionRequestList& list)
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
    list.clear();
    QSqlQuery q(resolveDb().connection());
    q.setForwardOnly(true);
    if (!runQuery(q, QStringLiteral("SELECT id, syid, update_type, local_img_id,  remote_owner_id, remote_owner2_id, "
                                    "file_name, status FROM vlm_sync_img_resolve WHERE status=0 OR status=%1")
                         .arg(kStatusInvalid))) {
        resolveDb().close();
        return false;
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
        r.invalid = sqlInt(q.value(7)) == kStatusInvalid;
        // A file is outside input: no path is ever built from a record that
        // does not pass the check.
        if (!r.invalid && !r.isSafeToResolve()) {
            r.invalid = true;
            VLM_FAIL(QStringLiteral("invalid media request skipped ") + r.toString());
        }
        list.append(r);
    }
    return true;
}

bool markResolutionDone(int recordNumber)
{
    if (recordNumber == 0 || recordNumber == -1)
        VLM_FAIL(QStringLiteral("expected valid rid"));
    if (!isResolutionDBOpen()) {
        VLM_FAIL(QStringLiteral("expected open resolution DB"));
        return false;
    }
    QSqlQuery q(resolveDb().connection());
    if (!q.prepare(QStringLiteral("UPDATE vlm_sync_img_resolve set status=1 WHERE id=%1").arg(sqlId(recordNumber)))
        || !checkSqlError(q)) {
        VLM_FAIL(QStringLiteral("update-sync-resolve-error"));
        return false;
    }
    return true;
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
