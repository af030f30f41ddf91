#pragma once
// One unit of work on the data file, run off the GUI thread while the
// window is served.
//
// A write of many rows (a large delete) is work on the disk in proportion
// to the rows, and takes longer than the window may wait. The job layer
// runs such a unit on a connection of its own; its runner is registered
// with the job starters the program installs at its start
// (installJobStarters). Without a runner (a program without the job
// layer), or while the window's connection holds a unit of its own (inside
// the sync, the merge or a caller's unit), callers write in the GUI thread
// as before.

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QSqlDatabase;
class VlmDB;

namespace dbp {

struct UnitJob {
    // Shown in the status bar while the job runs.
    QString caption;
    // Job thread, inside the unit open on the job's connection: false
    // rolls the unit back. goOn() turns false once a stop is asked for (a
    // close); the work then returns false.
    std::function<bool(QSqlDatabase& db, const std::function<bool()>& goOn)> work;
    // Job thread, once the unit has committed, on the job's connection
    // (no unit open): the files that go with the rows are removed.
    std::function<void(QSqlDatabase& db)> afterCommit;
    // Tests: job thread, the connection open and no unit begun yet.
    std::function<void()> beforeUnit;
    // Set by the runner when the unit was not written because the job was
    // asked to stop (a close answered Yes): not a failure to tell.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
};

// GUI thread. True once the unit has committed; false when no job could
// start (the user was told why), the job was stopped (its stopped flag is
// set), or the file refused the unit: nothing was written. The event loop
// is served meanwhile, user input refused (sync/bk-job.h): the caller holds
// what it uses afterwards and looks again. A close meanwhile is asked and
// carried out once the command has returned: the database is still open
// when the runner returns.
using UnitRunner = std::function<bool(VlmDB* db, UnitJob job)>;

// Registered at the program's start; an empty runner unregisters.
void setUnitRunner(UnitRunner runner);

// The registered runner when a unit for db may run in a job now: db open,
// and no unit open on its window connection; empty otherwise.
UnitRunner unitRunnerFor(VlmDB* db);

} // namespace dbp
