// The picture files of deleted items still to be removed, kept in the
// database.
#include "db/deleted-files.h"

#include "db/dbp-sql.h"
#include "frame/safe-names.h"
#include "model/ktimage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

const QString kTable = QStringLiteral("vlm_deleted_files");

} // namespace

bool recordDeletedFiles(QSqlDatabase& db, const std::vector<DeletedFile>& files)
{
    if (files.empty())
        return true;
    if (!execSql(db, QStringLiteral("CREATE TABLE IF NOT EXISTS vlm_deleted_files(oid INTEGER NOT NULL, "
                                    "file_name TEXT NOT NULL)")))
        return false;
    const QString statement = QStringLiteral("INSERT INTO vlm_deleted_files(oid, file_name) VALUES(?, ?)");
    for (const DeletedFile& f : files)
        if (!execSql(db, statement, {sqlU32(f.ownerId), f.fileName}))
            return false;
    return true;
}

int removeDeletedFiles(QSqlDatabase& db)
{
    if (!tableExists(db, kTable))
        return 0;
    qint64 last = 0;
    int count = 0;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Whether an image of the owner has the name now, in the same read.
        if (!runQuery(q, QStringLiteral("SELECT d.rowid, d.oid, d.file_name, EXISTS(SELECT 1 FROM vlm_images i "
                                        "WHERE i.oid = d.oid AND i.file_name = d.file_name) "
                                        "FROM vlm_deleted_files d ORDER BY d.rowid")))
            return -1;
        while (q.next()) {
            last = q.value(0).toLongLong();
            ++count;
            const int owner = sqlInt(q.value(1));
            const QString name = q.value(2).toString();
            if (q.value(3).toBool())
                continue;
            // Names come from the file: only plain names of stored owners
            // reach a path.
            if (!isStoredId(owner) || owner < 0 || !isPlainFileName(name)) {
                qWarning("deleted picture file not removed: owner %d, name %s", owner, qUtf8Printable(name));
                continue;
            }
            ktImageAttachment::deleteFilesOf(owner, name);
        }
        if (!rowsReadWhole(q))
            return -1;
    }
    if (count > 0 && !execSql(db, QStringLiteral("DELETE FROM vlm_deleted_files WHERE rowid <= ?"), {last}))
        return -1;
    return count;
}

} // namespace dbp
