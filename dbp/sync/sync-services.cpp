/*
 * Hands three callables to the registration hooks of the sync; the cloud sync point and the
 * self-test are constructed only when their hook is called.
 */
#include "sync/sync-services.h"

#include "sync/autotest-runner.h"
#include "sync/bk-job.h"
#include "sync/cloud/dbox-sync-point.h"
#include "sync/sync-autotest.h"
#include "sync/sync-controller.h"
#include "sync/sync-state.h"

namespace dbp {

void installSyncServices()
{
    setCloudSyncPointMaker([](bool silent) -> SyncPoint* { return new DBoxSyncPoint(silent); });
    setSyncJobSlotCheck(&isBKJobIdle);
    setSyncAutoTestRunner([](int level) {
        SyncAutoTest test(level);
        return test.run();
    });
}

} // namespace dbp
