#pragma once
// Joins the parts of the synchronisation that are built apart and meet
// only through the seams they declare: the controller gets its cloud sync
// point, the sync asks the job slot before it starts, and the support
// console's "autotest:" reaches the sync self-test. The program calls it
// once at start-up; tests call it where they need the real ones.
//
// GUI thread.

namespace dbp {

// Registers, each replacing what was there:
// - the maker of the cloud sync point (setCloudSyncPointMaker);
// - the job-slot test of a starting sync (setSyncJobSlotCheck): isBKJobIdle,
//   which tests only whether a job holds the slot and says so; not
//   canStartBKJob, which refuses while a sync runs, so the sync would
//   refuse itself;
// - the runner of the sync self-test (setSyncAutoTestRunner).
void installSyncServices();

} // namespace dbp
