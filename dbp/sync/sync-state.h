#pragma once
// The state of the synchronisation as everything around the procedure sees
// it: whether one runs, which sync point it works through, whether the user
// asked it to stop, and how the last one ended. The sync controller sets it;
// the status dialogs, the sync log and the self-test read it.
//
// GUI thread only (the sync runs there).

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

// The user asked the running sync to stop (the status dialog's Close):
// "sync is not running" or "sync break already initiated" warnings, else the
// sync point's requestBreak.
void requestSyncBreak();

} // namespace dbp
