#pragma once
// The sync log file: "sync.log" in the work folder of a sync, one line per
// status line ("VLM_ERROR:" before the text of an error line), no time stamp,
// no header; copied into "sync-log-archives/" at the end of a sync.
//
// The lines of a running sync come through SyncPoint::logLine (and the
// merge's snc::syncLog, see sync-state.h).

#include <QString>

namespace dbp {

// Appends the text and a line feed to the sync log of the composite id (the
// work folder is made when missing). False, with a failed-check line, when
// the log cannot be opened ("Failed to open sync-log (in-append-mode)" or
// "(in-trunc-mode)" for a new log) or written.
bool appendSyncLogLine(const QString& compositeId, const QString& text);

// The archive name of a sync log: date + composite id + "-<n>" when n > 0
// + "-sync.log".
QString syncLogArchiveName(const QString& dateText, const QString& compositeId, int n);

// Copies the sync log of the composite id into the archive folder under
// the date of today ("MMddyy", local time of the clock seam), the id and the
// first free number; returns the archive's path. Empty when there is no log,
// and, with the warning "failed to archive sync log", when the copy fails.
QString archiveSyncLog(const QString& compositeId);

} // namespace dbp
