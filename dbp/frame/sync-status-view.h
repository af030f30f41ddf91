#pragma once
// What the sync shows while it runs and when it ends: the status dialog
// (log lines, a network bar, a procedure bar, a status text), the dialog
// that tells a successful end, and the log viewer. The GUI registers the
// widgets at start-up; tests register a recorder. With nothing registered
// nothing is shown and the sync runs all the same.
//
// GUI thread only.

#include <QString>
#include <functional>

namespace dbp {

class SyncStatusView {
public:
    virtual ~SyncStatusView() = default;
    // Whether a status dialog exists (open and not yet closed).
    virtual bool isOpen() const = 0;
    // Makes and shows the status dialog (not called while one is open).
    virtual void open() = 0;
    // A new last row of the log list, scrolled into view.
    virtual void appendLine(const QString& text) = 0;
    virtual void setStatusText(const QString& text) = 0;
    virtual void setProgress(int value) = 0;
    // The network bar; shown and enabled by its first value.
    virtual void setNetProgress(int value) = 0;
    // Closes the status dialog (the sync no longer runs, so it accepts).
    virtual void close() = 0;
    // The modal dialog of a successful sync of the database with that id.
    virtual void showSuccess(const QString& compositeId) = 0;
};

// Registers the view (not owned); null: none.
void setSyncStatusView(SyncStatusView* view);
SyncStatusView* syncStatusView();

// The log viewer of the main window, modal, on a page (0 "Working Log",
// 1 "Sync Log", 2 "Log Archives"; -1 keeps the first) for the sync log of a
// composite id. Registered by the main window; nothing happens without it.
using LogViewOpener = std::function<void(int page, const QString& compositeId)>;
void setLogViewOpener(LogViewOpener opener);
void openLogView(int page, const QString& compositeId);

} // namespace dbp
