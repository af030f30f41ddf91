// The image files still to be made, kept in the database.
#include "db/pending-image-files.h"

#include "db/dbp-sql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

// Keeps one row per waiting image: recording creates the table on demand, while forgetting and
// loading check for it first and treat its absence as no rows.
#define VLM_UNIT "dbp"

namespace dbp {

namespace {

const QString kTable = QStringLiteral("vlm_pending_files");

} // namespace

bool recordPendingImageFiles(QSqlDatabase& db, const std::vector<PendingImageFile>& files)
{
    if (files.empty())
        return true;
    if (!execSql(db, QStringLiteral("CREATE TABLE IF NOT EXISTS vlm_pending_files(im_id INTEGER PRIMARY KEY, "
                                    "source TEXT NOT NULL, file_name TEXT)")))
        return false;
    // im_id is the primary key, so recording image 7 twice leaves one row, with the later source
    // and name.
    const QString statement =
        QStringLiteral("INSERT OR REPLACE INTO vlm_pending_files(im_id, source, file_name) VALUES(?, ?, ?)");
    // A failure here returns at once without undoing earlier inserts; that rollback is left to the
    // caller's transaction.
    for (const PendingImageFile& f : files)
        if (!execSql(db, statement, {sqlU32(f.imageId), f.source, f.fileName}))
            return false;
    return true;
}

bool forgetPendingImageFile(QSqlDatabase& db, int imageId)
{
    if (!tableExists(db, kTable))
        return true;
    return execSql(db, QStringLiteral("DELETE FROM vlm_pending_files WHERE im_id=?"), {sqlU32(imageId)});
}

bool loadPendingImageFiles(QSqlDatabase& db, std::vector<PendingImageFile>& files)
{
    files.clear();
    if (!tableExists(db, kTable))
        return true;
    QSqlQuery q(db);
    if (!runQuery(q, QStringLiteral("SELECT im_id, source, file_name FROM vlm_pending_files ORDER BY im_id")))
        return false;
    while (q.next())
        files.push_back({sqlInt(q.value(0)), q.value(1).toString(), q.value(2).toString()});
    // next() gives false at the end and on a read error alike; on failure, files may hold a
    // partial list.
    return rowsReadWhole(q);
}

} // namespace dbp
