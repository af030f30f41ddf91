/*
 * Hands log lines synchronously to one shared, replaceable sink and drops them without one.
 */
#include "snc/synclog.h"

#include "frame/diag.h"

namespace snc {

namespace {
SyncLogSink& sinkRef()
{
    // Built on first use, whatever the static initialisation order.
    static SyncLogSink sink;
    return sink;
}
} // namespace

void setSyncLogSink(SyncLogSink sink)
{
    sinkRef() = std::move(sink);
}

bool isSyncLogActive()
{
    return static_cast<bool>(sinkRef());
}

void syncLog(const QString& text)
{
    if (auto& s = sinkRef())
        s(text);
}

void syncLogError(const QString& text, const char* unit, int line)
{
    if (auto& s = sinkRef()) {
        s(QStringLiteral("VLM_ERROR:") + text);
        // Gets the bare text, without the log's prefix.
        vlm::failedCheck(unit, line, text);
    }
}

} // namespace snc
