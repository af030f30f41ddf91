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
class QRecursiveMutex;
class QWindow;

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
// The slot is claimed by a starter whose job object is not made yet: a
// command that runs a first part itself (the replace's new texts) before
// its job takes the slot over.
bool isBKJobClaimedByStarter();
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
// The job begun after the one numbered before (a command's own job) was
// asked to stop: a command whose job the user stopped (a close answered
// Yes) tells no failure.
bool bkJobStoppedSince(int jobNumberBefore);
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

// The job's point of no return (the commit of its unit, its file put in
// place, the move of its copy into the outline), one gate for every job.
// Runs keep unless the job was asked to stop, and never while a question
// about the running job is open (BKJobQuestion), so what that question says
// of the job's work holds when it is answered. Once keep has returned true
// the job's stop is WorkIsKept. True when keep ran and returned true.
// In a job thread it waits for the questions open to be answered. In the
// GUI thread (a step of the job there) it never waits: a step comes back
// later while a question is open (GuiSteps::mayStep); one that calls anyway
// with a question open is refused (a failed check).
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

// A question about the running job is open (BKJobQuestion): no step of a
// job runs inside its loop.
bool isBKJobQuestionOpen();

// GUI thread: while it lives, the running job asks the user something it
// needs to go on (the password of a file it reads): a close that lets the
// job finish leaves that box open, where it closes every other.
class BKJobAsksUser {
public:
    BKJobAsksUser();
    ~BKJobAsksUser();
    BKJobAsksUser(const BKJobAsksUser&) = delete;
    BKJobAsksUser& operator=(const BKJobAsksUser&) = delete;
};
bool isBKJobAskingUser();

// GUI thread: asks (true is Yes) while the running job is held at its point
// of no return (BKJobQuestion); Yes stops the job before the hold ends, so
// a job waiting there never passes it after Yes. Returns the answer.
bool askAboutRunningJob(const std::function<bool()>& ask);

// Tests: a job waits at its point of no return for a question to be
// answered.
bool isBKJobHeldForAQuestion();

// Tests: called in the thread of the job's gate (bkJobKeepWork), as it
// comes to it (passed false; in a job thread before it waits for the
// questions open) and once it has passed it (passed true), so that a test
// acts just before or just after a job's point of no return.
void setBKJobGateHook(std::function<void(bool passed)> hook);

// Tests: called at every read of the cancel request (isBKJobCancelRequested,
// BKThread::isCancelRequested), in the thread that reads it, before it is
// read. A job reads it between its steps.
void setBKJobCheckHook(std::function<void()> hook);

// --- the end of a job ------------------------------------------------------------
// Some jobs end with a call queued to the GUI thread once their object has
// gone and the slot is free (the finish of a work job places what it read,
// and may start the next job). Until that call has run the job's work is
// not done: the window does not close, nor the database, before it.

// A job holds the slot, or the end of one is still to run.
bool isBKJobActive();
// Any thread: queues the end of a job to the GUI thread, once its object
// has gone. It runs from the event loop when no question about a job is
// open (never inside the question's loop: the question holds every job's
// point of no return, and an end places work), and the job counts as
// active until it has run.
void queueBKJobEnd(std::function<void()> end);

// --- waits of the GUI thread -------------------------------------------------
// A command that waits for its job (a large delete, the global replace and
// format, an import waited for, the close of a database) serves the event
// loop meanwhile: painting, timers, queued calls and the window system's
// events. User input made meanwhile to the windows open when the wait
// began is refused where it is made, visibly, by the window's refusal
// (setInputRefusal): nothing is held and delivered once the job has changed
// what lies under it. A box opened meanwhile (the close's question) takes
// its input. A close from the window system reaches its window at once.
//
// Inside a job's step in the GUI thread (GuiSteps) only queued calls and
// the closes the window system has queued are served: the user's input
// waits the short while until the step returns to the loop, and is then
// delivered as usual.

// GUI thread: while it lives the GUI thread waits for a job or runs a long
// command: the progress calls serve everything, user input refused.
class JobWaitScope {
public:
    // what: what runs, in the user's words, for a command that holds no
    // job (a search); empty: the running job's name.
    explicit JobWaitScope(const QString& what = QString());
    ~JobWaitScope();
    JobWaitScope(const JobWaitScope&) = delete;
    JobWaitScope& operator=(const JobWaitScope&) = delete;
};

// GUI thread: serves the event loop, user input refused (a JobWaitScope
// is open meanwhile), until done() is true. Runs no nested event loop, so
// the steps of a job that began at this level run in it.
void waitRefusingInput(const std::function<bool()>& done);

// GUI thread: serves what is pending: inside a JobWaitScope everything
// (input refused), inside a step only queued calls, elsewhere what is not
// user input. A close from the window system is delivered in each.
void serveJobEvents();

// GUI thread: a close from the window system for the window, which Qt
// drops while a box blocks the window, reaches it all the same while a job
// is active (isBKJobActive), so that a close during a job is answered
// whatever box is open. Null stops it.
void letClosesThroughBoxesDuringJobs(QWindow* window);

// Whether the GUI thread is inside a wait, a served turn of a command or a
// step's served calls: the command around it has not returned to its
// event loop, and must not find the database gone when it resumes.
bool isInJobWait();

// GUI thread: the window's refusal of user input, turned on as the first
// JobWaitScope opens and off as the last closes; what runs is given, in
// the user's words, to say so.
void setInputRefusal(std::function<void(bool on, const QString& what)> refusal);

// Closing or switching the data database and quitting call it (GUI
// thread): a running job is asked to stop and waited for (waitRefusingInput),
// until its thread has ended and its object is gone, so its items and its
// writes are finished before the tree goes; a job whose thread has ended but
// whose object is still there goes too. Nothing when no job object holds
// the slot. The window's own close never waits here while a job runs: it
// asks, and closes once the job's end has run (see MainWindow).
void cancelAndWaitForBKJob();
// Waits (waitRefusingInput) until the running job has ended by itself;
// then the same as cancelAndWaitForBKJob.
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
