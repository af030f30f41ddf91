#pragma once
// The state of the synchronisation as everything around the procedure sees
// it: whether one runs, which sync point it works through, whether the user
// asked it to stop, and how the last one ended. The sync controller sets it;
// the status dialogs, the sync log and the self-test read it.
//
// GUI thread only (the sync runs there).

#include <functional>

class SyncPoint;

namespace dbp {

// A sync counts as running from the start of its controller until its
// result is about to be shown.
void setSyncRunning(bool running);
bool isSyncRunning();

// The sync point of the running sync, null before it is made and after the
// sync. While a sync runs and has its sync point, the sync-log lines of the
// merge and the media transfers (snc::syncLog) go to that point's log;
// otherwise they are dropped.
void setActiveSyncPoint(SyncPoint* point);
SyncPoint* activeSyncPoint();

// A new sync starts: clears the break, success and in-sync flags. Nothing
// else clears them, so they tell the last sync's result until the next one.
void resetSyncFlags();
bool isSyncBreakRequested();
// Set by SyncPoint::requestBreak; every step of the procedure looks at it.
void setSyncBreakFlag();
bool lastSyncSucceeded();
void setLastSyncSucceeded(bool ok);
bool lastSyncWasInSync();
void setLastSyncWasInSync(bool inSync);

// --- what a sync and the rest of the program exclude -----------------------

// A sync starts only while no background job runs. The job slot registers
// its test here (true when no job holds the slot; otherwise it has shown
// its message); without one nothing blocks a sync.
using SyncJobSlotCheck = std::function<bool()>;
void setSyncJobSlotCheck(SyncJobSlotCheck check);
bool jobSlotAllowsSync();

// Asked by everything that must not happen while a sync runs: starting a
// background job (the job slot's canStartBKJob and beginBKJob), closing the
// main window, switching, opening, creating or closing a database. True
// when no sync runs; otherwise the message "Sync procedure is running.
// Please wait." (a debug line for a silent sync) and false.
bool isSyncIdle();

// While a sync runs the data database may be closed and opened again by
// the sync's own steps only: they hold one of these for the call (see
// dbp::setDataDBGuard, which the controller sets for the sync's run).
class SyncOwnsDataDB {
public:
    SyncOwnsDataDB();
    ~SyncOwnsDataDB();
    SyncOwnsDataDB(const SyncOwnsDataDB&) = delete;
    SyncOwnsDataDB& operator=(const SyncOwnsDataDB&) = delete;

private:
    bool m_previous;
};
// The guard the controller registers: true unless a sync runs and is not
// in one of its own steps.
bool syncAllowsDataDBChange();
void setSyncSilent(bool silent);

// The user asked the running sync to stop (the status dialog's Close):
// "sync is not running" or "sync break already initiated" warnings, else the
// sync point's requestBreak.
void requestSyncBreak();

} // namespace dbp
