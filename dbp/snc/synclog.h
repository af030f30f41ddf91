#pragma once
// The sync log as the merge engine sees it. Outside a sync both calls do
// nothing; the sync controller (and tests) install a sink for the length of
// a sync.

#include <QString>
#include <functional>

namespace snc {

using SyncLogSink = std::function<void(const QString& line)>;

// Installs the sink that receives sync-log lines; an empty function removes it.
void setSyncLogSink(SyncLogSink sink);
bool isSyncLogActive();

void syncLog(const QString& text);
// Adds "VLM_ERROR:" in the log and also writes a failed-check line.
void syncLogError(const QString& text, const char* unit = "snc", int line = 0);

} // namespace snc
