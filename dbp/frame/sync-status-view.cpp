/*
 * Keeps the registered status view and log opener in process-wide slots.
 */
#include "frame/sync-status-view.h"

namespace dbp {

namespace {
SyncStatusView* g_view = nullptr;

LogViewOpener& openerRef()
{
    // Built on first use, so registration cannot come too early.
    static LogViewOpener opener;
    return opener;
}
} // namespace

void setSyncStatusView(SyncStatusView* view)
{
    g_view = view;
}

SyncStatusView* syncStatusView()
{
    return g_view;
}

void setLogViewOpener(LogViewOpener opener)
{
    openerRef() = std::move(opener);
}

void openLogView(int page, const QString& compositeId)
{
    // Calling an empty std::function would throw.
    if (auto& opener = openerRef())
        opener(page, compositeId);
}

} // namespace dbp
