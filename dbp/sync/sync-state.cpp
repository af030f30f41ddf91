/*
 * Keeps the state of the sync in file-local variables and answers from them whether other work may
 * go on. The setters of the running flag and of the sync point both re-aim the merge engine's log
 * sink, so they may be called in either order. A stop request goes to the sync point, not straight
 * into the break flag. The variables carry no lock.
 */
#include "sync/sync-state.h"

#include "frame/diag.h"
#include "frame/prompter.h"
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
bool g_silent = false;
bool g_ownsDataDB = false;
SyncJobSlotCheck g_jobSlotCheck;

// The merge engine writes through snc::syncLog; its lines reach the log of
// the running sync only.
void updateSyncLogSink()
{
    // The sink holds the raw pointer, so clear the active sync point or the running flag before
    // the point is deleted; otherwise the next log line calls into a dead object.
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

void setSyncJobSlotCheck(SyncJobSlotCheck check)
{
    g_jobSlotCheck = std::move(check);
}

bool jobSlotAllowsSync()
{
    // The empty test comes first because calling an empty std::function throws.
    return !g_jobSlotCheck || g_jobSlotCheck();
}

void setSyncSilent(bool silent)
{
    g_silent = silent;
}

bool isSyncIdle()
{
    if (!g_running)
        return true;
    const QString text = QStringLiteral("Sync procedure is running. Please wait.");
    if (g_silent)
        qCDebug(vlmLog).noquote() << text;
    else
        message_box(text);
    return false;
}

// Saving the earlier value lets these scopes nest: an inner one restores true, and the outermost
// brings back false.
SyncOwnsDataDB::SyncOwnsDataDB() : m_previous(g_ownsDataDB)
{
    g_ownsDataDB = true;
}

SyncOwnsDataDB::~SyncOwnsDataDB()
{
    g_ownsDataDB = m_previous;
}

bool syncAllowsDataDBChange()
{
    return !g_running || g_ownsDataDB;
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
