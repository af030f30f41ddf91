#pragma once
// The entry of the automatic sync self-test, which the support console
// starts with "autotest:<level>". The self-test registers its runner here at
// start-up; callers only ever go through runSyncAutoTest, so the console
// does not depend on the test's own code.

#include <functional>

namespace dbp {

// Runs the whole self-test for the level in the calling (GUI) thread and
// answers whether every step passed.
using SyncAutoTestRunner = std::function<bool(int level)>;

// Registers the runner; an empty function unregisters it.
void setSyncAutoTestRunner(SyncAutoTestRunner runner);

// Runs the registered self-test; without one, the failed check "sync
// self-test not available" and false.
bool runSyncAutoTest(int level);

} // namespace dbp
