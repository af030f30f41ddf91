#pragma once
// The job layer's runner of a unit of work on the data file (see
// db/job-unit.h): a background job opens a connection of its own to the
// open data file, with the busy timeout of the window's, runs the work in
// one unit and commits it, then runs what follows the commit (removing the
// files that go with the rows).
// The GUI thread serves queued calls, timers and painting meanwhile, no
// user input but a close (bk-job.h): no command starts while the unit is
// open. A close asks before the commit, and Yes stops the job before it.

#include "db/job-unit.h"

#include <functional>

namespace dbp {

// GUI thread. As UnitRunner says.
bool runUnitInJob(VlmDB* db, UnitJob job);

// Tests: called in the job thread with the unit open once its work has
// returned, before the commit (committed false), and once more after the
// commit (committed true).
void setUnitJobHook(std::function<void(bool committed)> hook);

} // namespace dbp
