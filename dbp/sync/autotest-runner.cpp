#include "sync/autotest-runner.h"

#include "frame/diag.h"

#define VLM_UNIT "SyncAutoTest"

namespace dbp {

namespace {
SyncAutoTestRunner g_runner;
} // namespace

void setSyncAutoTestRunner(SyncAutoTestRunner runner)
{
    g_runner = std::move(runner);
}

bool runSyncAutoTest(int level)
{
    if (!g_runner) {
        VLM_FAIL(QStringLiteral("sync self-test not available, level %1").arg(level));
        return false;
    }
    // A copy: the test may register another runner while it runs.
    const SyncAutoTestRunner runner = g_runner;
    return runner(level);
}

} // namespace dbp
