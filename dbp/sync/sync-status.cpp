/*
 * Passes a sync's texts, progress and result on to the status view, the texts also to the debug
 * log. Updates look the view up afresh and skip it when the sync is silent, no view exists or the
 * dialog is closed, so a dialog closed between two updates is no error. Where events are
 * processed, other handlers may run before the call returns.
 */
#include "sync/sync-status.h"

#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/sync-status-view.h"
#include "sync/sync-state.h"

#include <QCoreApplication>

namespace dbp {

namespace {
// The status dialog, when it is to be shown to.
SyncStatusView* shownView(bool silent)
{
    SyncStatusView* v = syncStatusView();
    return (!silent && v && v->isOpen()) ? v : nullptr;
}

void processEvents()
{
    QCoreApplication::processEvents();
}
} // namespace

void openSyncStatusDlg(bool silent)
{
    SyncStatusView* v = syncStatusView();
    if (silent || !v || v->isOpen())
        return;
    v->open();
}

void syncStatusLog(const QString& text, bool silent)
{
    qCDebug(vlmLog).noquote() << "[sync-log]" << text;
    if (SyncStatusView* v = shownView(silent)) {
        v->appendLine(text);
        processEvents();
    }
}

void syncStatusSetText(const QString& text, bool silent)
{
    qCDebug(vlmLog).noquote() << "[sync-log]" << text;
    if (SyncStatusView* v = shownView(silent))
        v->setStatusText(text);
}

void syncStatusProgress(int value, bool silent)
{
    if (SyncStatusView* v = shownView(silent)) {
        v->setProgress(value);
        processEvents();
    }
}

void syncStatusNetProgress(int value, bool silent)
{
    if (SyncStatusView* v = shownView(silent)) {
        v->setNetProgress(value);
        processEvents();
    }
}

void showSyncResult(bool closeStatusDialog, const QString& compositeId, bool silent)
{
    if (silent)
        return;
    if (SyncStatusView* v = shownView(silent)) {
        v->setProgress(100);
        if (closeStatusDialog) {
            v->close();
            processEvents();
        }
    }
    // The break flag is tested before the success flag, so a stopped sync reports the abort even
    // if success was set too.
    if (isSyncBreakRequested()) {
        message_box(QStringLiteral("Sync aborted."));
    } else if (lastSyncSucceeded()) {
        // Asked for without shownView, whose open test would fail once the status dialog was
        // closed above.
        if (SyncStatusView* v = syncStatusView())
            v->showSuccess(compositeId);
    } else if (confirm_ok_cancel(QStringLiteral("Sync failed. Press 'OK' to open log."))) {
        openLogView(kSyncLogPage, compositeId);
    }
}

} // namespace dbp
