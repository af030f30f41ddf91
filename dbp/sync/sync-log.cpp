/*
 * Appends single lines to the log of a sync and, when asked, copies that log into the archive
 * folder under a dated name that is still free. Both jobs find the file through sync_log_path and
 * the composite id, and the file is opened and closed again for each line, so no handle stays open
 * between calls. Archiving copies, so the log itself stays in place.
 */
#include "sync/sync-log.h"

#include "frame/app-paths.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/safe-names.h"

#include <QFile>
#include <QTextStream>

#define VLM_UNIT "syncpoint"

namespace dbp {

bool appendSyncLogLine(const QString& compositeId, const QString& text)
{
    // Asking for the path makes the work folder.
    const QString path = sync_log_path(compositeId);
    if (path.isEmpty())
        return false;
    QFile f(path);
    const bool existed = f.exists();
    if (!f.open(existed ? (QIODevice::WriteOnly | QIODevice::Append) : QIODevice::WriteOnly)) {
        VLM_FAIL((existed ? QStringLiteral("Failed to open sync-log (in-append-mode) ")
                          : QStringLiteral("Failed to open sync-log (in-trunc-mode) "))
                 + path);
        return false;
    }
    QTextStream out(&f);
    out.setCodec("UTF-8");
    out << text << '\n';
    out.flush();
    f.close();
    // The stream buffers its text, so a full disk may show up only at the flush; hence both the
    // stream and the file are asked afterwards.
    if (out.status() != QTextStream::Ok || f.error() != QFileDevice::NoError) {
        VLM_FAIL(QStringLiteral("Failed to write sync-log ") + path);
        return false;
    }
    return true;
}

QString syncLogArchiveName(const QString& dateText, const QString& compositeId, int n)
{
    // For date text 010203, id rdb-work and n = 2 the name is 010203rdb-work-2-sync.log.
    const QString suffix = n > 0 ? QStringLiteral("-%1").arg(n) : QString();
    return dateText + compositeId + suffix + QStringLiteral("-sync.log");
}

QString archiveSyncLog(const QString& compositeId)
{
    const QString log = sync_log_path(compositeId);
    if (log.isEmpty() || !QFile::exists(log))
        return QString();
    const QString date = clock().now().toLocalTime().toString(QStringLiteral("MMddyy"));
    const QString folder = sync_log_archives_dir();
    QString name = syncLogArchiveName(date, compositeId, 0);
    // QFile::copy refuses an existing target, so a free name must be found first.
    for (int n = 1; QFile::exists(folder + name); ++n)
        name = syncLogArchiveName(date, compositeId, n);
    // The id was checked with the work folder; the name must stay a name.
    if (!isPlainFileName(name) || !QFile::copy(log, folder + name)) {
        VLM_FAIL(QStringLiteral("failed to archive sync log %1 %2").arg(log, folder + name));
        return QString();
    }
    return folder + name;
}

} // namespace dbp
