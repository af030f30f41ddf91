#pragma once
// The single background job slot. At most one job runs at a time, in a
// thread of its own (BKThread, bk-thread.h). Commands that edit the outline
// ask isBKJobIdle first and do nothing on no; commands that start a job or a
// sync ask canStartBKJob.
//
// A job reports its progress through queued calls of the main window's six
// progress slots, invoked by name ("progressStarted", "progressSetRange",
// "progressSetCanCancel", "progressSetValue", "progressFinished",
// "progressCleanUp"), so it never touches a widget.
//
// The checks, starters, cancel and finish run in the GUI thread; the
// progress calls and the name and step setters may run in any thread.

#include <QString>

#include <functional>

class BKThread;
class QEventLoop;
class QRecursiveMutex;

namespace dbp {

// True when no job holds the slot; otherwise the box "Backgound Job '...' is
// running. Please wait or stop process execution." and false.
bool isBKJobIdle();
// The test of commands that would start a job: also false while a sync runs
// (the box "Sync procedure is running. Please wait.", a debug line for a
// silent sync). The sync itself asks isBKJobIdle through the check that
// installSyncServices registers (sync-services.h).
bool canStartBKJob();

// Claims the slot for a job its starter is about to prepare and make: the
// name is the caption, a stale cancel request is dropped, the step counts
// start at 0 and the progress display shows the caption. The slot is taken
// here, before any event can run, so no second job can start while the
// first is being prepared. False, with the box "Backgound process '...'
// started. Please wait or stop process execution.", when it is taken; and
// false, with the sync's box, while a sync runs.
bool beginBKJob(const QString& caption);
// A starter that began a job and then makes no job thread (a failure, or
// nothing to do) gives the slot back; the progress display is cleaned up.
void abandonBKJob();

// The name followed directly by "<current>/<total>", for example
// "Import file 'a.n8d'3/10".
QString bkJobCaption();
// The name alone, for words that name the job ("Import file 'a.n8d'").
QString bkJobName();

// What stopping the running job does to its work, for the question asked
// before it is stopped. A job starts as one whose work is thrown away; a
// job that keeps its work says so when it begins that part.
enum class BKJobStop {
    // An export, the read and placement of an import, the walk of a folder,
    // the read of dropped files: nothing of it is kept.
    DiscardsWork,
    // An album import: the images made are kept, the files not reached are
    // not imported.
    KeepsWhatIsDone,
    // The pictures of images already stored: made at the next start.
    ResumesAtNextStart,
    // The job has passed its point of no return (its unit committed, its
    // file put in place, its work done for its end to place): stopping it
    // keeps its work.
    WorkIsKept,
};
// Any thread.
void bkJobSetStop(BKJobStop stop);
BKJobStop bkJobStop();
// A job holds the slot (also while its starter prepares it).
bool isBKJobRunning();
// Read by jobs between their steps.
bool isBKJobCancelRequested();
// The number of the job holding the slot (or of the last one): every job
// gets a new one. The Cancel command keeps the number it was asked for, so
// a confirmation that comes after that job ended never stops the next.
int bkJobNumber();
// Asks the running job to stop at its next check. With a job number other
// than 0, only that job. Without a running job: "expected running BK job".
void stopBKJob(int jobNumber = 0);
// Frees the slot (the job object's destructor calls it) and queues the
// clean-up of the progress display. Without a running job: "expected
// running BK job" (the flags are cleared all the same).
void finishBKJob();

// Job thread or GUI thread.
void bkJobSetName(const QString& name);
void bkJobSetTotal(int total);
void bkJobSetCurrent(int current);

// Queued calls of the main window's progress slots. Each but the first
// then processes the pending events of the calling thread.
void bkProgressStarted(const QString& label);
// "progressStarted" (label) when the label is not empty, then
// "progressSetRange" (0, total) and "progressSetCanCancel" (canCancel).
void bkProgressSetRange(int total, const QString& label, bool canCancel);
void bkProgressSetValue(int value);
// "progressFinished" (request, id): a request other than 0 becomes a
// deferred call of that kind for that id.
void bkProgressFinished(int request, int id);

// Held by each media-file step of the jobs that copy media files.
QRecursiveMutex& bkMediaCopyMutex();

// Job thread: the job's point of no return (the commit of its unit, its
// file put in place). Runs keep unless the job was asked to stop, and never
// while a question about the running job is open (BKJobQuestion), so what
// that question says of the job's work holds when it is answered. Once keep
// has returned true the job's stop is WorkIsKept. True when keep ran and
// returned true.
bool bkJobKeepWork(const std::function<bool()>& keep);

// GUI thread: while it lives, no job passes its point of no return. Made
// around a question that says what stopping the job does to its work.
class BKJobQuestion {
public:
    BKJobQuestion();
    ~BKJobQuestion();
    BKJobQuestion(const BKJobQuestion&) = delete;
    BKJobQuestion& operator=(const BKJobQuestion&) = delete;
};

// GUI thread: asks (true is Yes) while the running job is held at its point
// of no return (BKJobQuestion); Yes stops the job before the hold ends, so
// a job waiting there never passes it after Yes. Returns the answer.
bool askAboutRunningJob(const std::function<bool()>& ask);

// Tests: a job waits at its point of no return for a question to be
// answered.
bool isBKJobHeldForAQuestion();

// Tests: called at every read of the cancel request (isBKJobCancelRequested,
// BKThread::isCancelRequested), in the thread that reads it, before it is
// read. A job reads it between its steps.
void setBKJobCheckHook(std::function<void()> hook);

// --- waits of the GUI thread -------------------------------------------------
// While a job runs, the GUI thread serves queued calls, timers and painting
// but no user input, so that no command starts in the middle of a step of
// a job or of a wait for one. Qt counts a close from the window system as
// user input too; these waits let it through at once, to its window, so a
// close is answered whatever runs.

// GUI thread: serves what is pending but user input (a close from the
// window system is delivered).
void serveEventsButUserInput();
// GUI thread: runs the loop, without user input, until it is quit; a close
// from the window system is delivered meanwhile.
void execButUserInput(QEventLoop& loop);
// Whether the GUI thread is inside one of these waits: a close delivered
// there is nested in a job's step or in a wait for a job, which must not
// find the database gone when it resumes.
bool isInJobWait();
// GUI thread: called as the GUI thread enters such a wait from outside
// every one, before it serves anything: from here on the keys the user
// types are held until the command around the wait is done. Empty: none.
void setJobWaitEntryHook(std::function<void()> hook);
// GUI thread: a close answered inside such a wait is carried out once the
// GUI thread is out of every wait: from the event loop, or earlier by a
// wait whose caller lets the database go (runPendingClose). A later call
// replaces the close waiting.
void closeOnceOutOfJobWaits(std::function<void()> close);
// Runs the close waiting, if any, unless the GUI thread is inside a wait.
void runPendingClose();

// Closing or switching the data database and quitting call it (GUI
// thread): a running job is asked to stop and waited for, serving the
// queued calls meanwhile (no user input but a close, see above), until its
// thread has ended and its object is gone, so its items and its writes are
// finished before the tree goes; a job whose thread has ended but whose
// object is still there goes too. Nothing when no job object holds the
// slot.
void cancelAndWaitForBKJob();
// Waits, serving queued events but no user input (but a close), until the
// running job has ended by itself (GUI thread); then the same as
// cancelAndWaitForBKJob.
void waitForBKJob();

// For BKThread only (GUI thread): the job object takes over the slot that
// its starter claimed, or the free slot; false, with "expected free BK
// thread", when another job holds it, or "expected no running sync" for a
// job made without beginBKJob during a sync. On success the job's number is
// set.
bool claimBKJobSlot(BKThread* job, int& jobNumber);
// The job object that holds the slot is going: the slot is freed.
void releaseBKJobSlot(BKThread* job);

} // namespace dbp
