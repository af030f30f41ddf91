#include "sync/sync-state.h"

#include "frame/diag.h"
#include "snc/synclog.h"
#include "sync/sync-point.h"

#define VLM_UNIT "syncpoint"

namespace dbp {

namespace {
bool g_running = false;
SyncPoint* g_point = nullptr;
bool g_break = false;
bool g_succeeded = false;
bool g_inSync = false;

// The merge engine writes through snc::syncLog; its lines reach the log of
// the running sync only.
void updateSyncLogSink()
{
    if (g_running && g_point) {
        SyncPoint* point = g_point;
        snc::setSyncLogSink([point](const QString& line) { point->logLine(line); });
    } else {
        snc::setSyncLogSink(nullptr);
    }
}
} // namespace

void setSyncRunning(bool running)
{
    g_running = running;
    updateSyncLogSink();
}

bool isSyncRunning()
{
    return g_running;
}

void setActiveSyncPoint(SyncPoint* point)
{
    g_point = point;
    updateSyncLogSink();
}

SyncPoint* activeSyncPoint()
{
    return g_point;
}

void resetSyncFlags()
{
    g_break = false;
    g_succeeded = false;
    g_inSync = false;
}

bool isSyncBreakRequested()
{
    return g_break;
}

void setSyncBreakFlag()
{
    g_break = true;
}

bool lastSyncSucceeded()
{
    return g_succeeded;
}

void setLastSyncSucceeded(bool ok)
{
    g_succeeded = ok;
}

bool lastSyncWasInSync()
{
    return g_inSync;
}

void setLastSyncWasInSync(bool inSync)
{
    g_inSync = inSync;
}

void requestSyncBreak()
{
    if (!g_running) {
        VLM_FAIL(QStringLiteral("sync is not running"));
        return;
    }
    if (g_break) {
        VLM_FAIL(QStringLiteral("sync break already initiated"));
        return;
    }
    if (g_point)
        g_point->requestBreak();
}

} // namespace dbp
