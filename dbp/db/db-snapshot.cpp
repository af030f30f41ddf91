#include "db/db-snapshot.h"

#include "db/dbp-sql.h"

#include <QFile>
#include <QSqlDatabase>

#include <sqlite3.h>

namespace dbp {

namespace {

void removeTarget(const QString& target)
{
    QFile::remove(target);
    QFile::remove(target + QStringLiteral("-journal"));
}

} // namespace

bool snapshotDatabase(const QSqlDatabase& source, const QString& target, QString* error)
{
    const auto refuse = [&](const QString& why) {
        if (error)
            *error = why;
        removeTarget(target);
        return false;
    };
    sqlite3* from = sqliteHandle(source);
    if (!from)
        return refuse(QStringLiteral("no open connection"));
    if (!sqlite3_get_autocommit(from))
        return refuse(QStringLiteral("a unit of work is open"));
    if (QFile::exists(target))
        return refuse(QStringLiteral("the target exists"));
    sqlite3* to = nullptr;
    const QByteArray path = QFile::encodeName(target);
    if (sqlite3_open_v2(path.constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString why = to ? QString::fromUtf8(sqlite3_errmsg(to)) : QStringLiteral("out of memory");
        sqlite3_close(to);
        return refuse(why);
    }
    // A scratch file: read once by a job and removed. Neither its journal
    // nor its syncs protect anything.
    sqlite3_exec(to, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    QString why;
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        why = QString::fromUtf8(sqlite3_errmsg(to));
    } else {
        // Every page in one step: the source is read under one shared lock,
        // so the copy is the file of one moment.
        const int rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_DONE)
            why = QString::fromUtf8(sqlite3_errstr(rc));
        if (sqlite3_backup_finish(backup) != SQLITE_OK && why.isEmpty())
            why = QString::fromUtf8(sqlite3_errmsg(to));
    }
    if (sqlite3_close(to) != SQLITE_OK && why.isEmpty())
        why = QStringLiteral("the copy could not be closed");
    if (!why.isEmpty())
        return refuse(why);
    return true;
}

} // namespace dbp
