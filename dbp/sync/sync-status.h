#pragma once
// The status output of a sync and the telling of its result, through the
// view of frame/sync-status-view.h. Each takes the sync's silent flag last:
// a silent sync (the self-test) shows nothing; its lines still reach the
// run log as debug lines "[sync-log] <text>".
//
// The outputs that change the status dialog process pending events once:
// the sync runs in the GUI thread, and this keeps the dialog painted and its
// Close button working. GUI thread only.

#include <QString>

namespace dbp {

// Opens the status dialog unless silent or one is open already (an open
// one is reused: its earlier lines stay).
void openSyncStatusDlg(bool silent);
// Debug line, then a new last row of the status list.
void syncStatusLog(const QString& text, bool silent);
// Debug line, then the status text (no events processed).
void syncStatusSetText(const QString& text, bool silent);
// The procedure bar.
void syncStatusProgress(int value, bool silent);
// The network bar, shown by its first value.
void syncStatusNetProgress(int value, bool silent);
// The end of a sync: a full procedure bar, the status dialog closed when
// asked, then "Sync aborted." after a break, the success dialog after a
// sync that went through, or the question "Sync failed. Press 'OK' to open
// log." whose OK opens the log viewer on its "Sync Log" page.
void showSyncResult(bool closeStatusDialog, const QString& compositeId, bool silent);

// Log viewer page of the current sync log.
constexpr int kSyncLogPage = 1;

} // namespace dbp
