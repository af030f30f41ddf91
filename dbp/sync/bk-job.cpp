// The background job slot and the progress calls to the main window.
#include "sync/bk-job.h"

#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/test-hook.h"
#include "frame/window-services.h"
#include "sync/bk-thread.h"
#include "sync/gui-steps.h"
#include "sync/sync-state.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>
#include <QRecursiveMutex>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <QWindow>
#include <private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <atomic>
#include <memory>
#include <utility>

#define VLM_UNIT "global-bkjob"

namespace dbp {

namespace {

// The flags and counts are read and written whole from both threads.
std::atomic<bool> g_running{false};
std::atomic<bool> g_cancelRequested{false};
std::atomic<int> g_total{0};
std::atomic<int> g_current{0};
std::atomic<int> g_jobNumber{0};
std::atomic<int> g_lastStopped{0};
std::atomic<BKJobStop> g_stop{BKJobStop::DiscardsWork};

// The name is renamed from job threads while the GUI thread reads it.
QMutex g_nameMutex;
QString g_name;

void setName(const QString& name)
{
    QMutexLocker lock(&g_nameMutex);
    g_name = name;
}

void showRunningMessage()
{
    message_box(QStringLiteral("Backgound Job '%1' is running. Please wait or stop process execution.")
                    .arg(bkJobCaption()));
}

// Invokes a progress slot of the main window by name, queued, so that it
// runs in the GUI thread whatever thread calls.
template <class... Args>
void invokeProgressSlot(const char* slot, Args... args)
{
    QObject* window = mainWindow();
    if (!window) {
        qCDebug(vlmLog) << "<<< no main window for" << slot;
        return;
    }
    QMetaObject::invokeMethod(window, slot, Qt::QueuedConnection, args...);
}

// Keeps the window painted and lets queued calls and timers run (GUI
// thread: serveJobEvents).
void processPendingEvents()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        serveJobEvents();
        return;
    }
    QCoreApplication::processEvents();
}

TestHook<> g_checkHook;

} // namespace

// --- GUI thread: the slot and its states -------------------------------------

namespace {
// Set by beginBKJob until the job object takes the slot over.
bool g_claimedByStarter = false;
// The job object holding the slot.
QPointer<BKThread> g_job;
} // namespace

bool isBKJobIdle()
{
    if (!g_running)
        return true;
    showRunningMessage();
    return false;
}

bool canStartBKJob()
{
    // The sync closes and replaces the data database under a job.
    if (!isSyncIdle())
        return false;
    if (!g_running)
        return true;
    showRunningMessage();
    return false;
}

bool beginBKJob(const QString& caption)
{
    if (!isSyncIdle())
        return false;
    if (g_running) {
        message_box(QStringLiteral("Backgound process '%1' started. Please wait or stop process execution.")
                        .arg(bkJobCaption()));
        return false;
    }
    g_running = true;
    g_claimedByStarter = true;
    ++g_jobNumber;
    setName(caption);
    g_stop = BKJobStop::DiscardsWork;
    g_cancelRequested = false;
    g_total = 0;
    g_current = 0;
    bkProgressStarted(caption);
    return true;
}

bool isBKJobClaimedByStarter()
{
    return g_running && g_claimedByStarter;
}

void abandonBKJob()
{
    if (g_claimedByStarter) {
        finishBKJob();
        return;
    }
    // The display may still show what a failed starter put there.
    invokeProgressSlot("progressCleanUp");
}

QString bkJobCaption()
{
    QString name;
    {
        QMutexLocker lock(&g_nameMutex);
        name = g_name;
    }
    return name + QStringLiteral("%1/%2").arg(g_current.load()).arg(g_total.load());
}

QString bkJobName()
{
    QMutexLocker lock(&g_nameMutex);
    return g_name;
}

void bkJobSetStop(BKJobStop stop)
{
    g_stop = stop;
}

BKJobStop bkJobStop()
{
    return g_stop;
}

bool isBKJobRunning()
{
    return g_running;
}

bool isBKJobCancelRequested()
{
    g_checkHook();
    return g_cancelRequested;
}

void setBKJobCheckHook(std::function<void()> hook)
{
    g_checkHook.set(std::move(hook));
}

int bkJobNumber()
{
    return g_jobNumber;
}

void stopBKJob(int jobNumber)
{
    if (!g_running)
        VLM_FAIL(QStringLiteral("expected running BK job"));
    else if (jobNumber != 0 && jobNumber != g_jobNumber) {
        qCDebug(vlmLog) << "<<< stopBKJob: job" << jobNumber << "has ended, not stopping job" << g_jobNumber.load();
        return;
    }
    g_cancelRequested = true;
    g_lastStopped = g_jobNumber.load();
}

bool bkJobStoppedSince(int jobNumberBefore)
{
    return g_jobNumber != jobNumberBefore && g_lastStopped == g_jobNumber;
}

void finishBKJob()
{
    if (!g_running)
        VLM_FAIL(QStringLiteral("expected running BK job"));
    g_running = false;
    g_cancelRequested = false;
    g_claimedByStarter = false;
    invokeProgressSlot("progressCleanUp");
}

// --- any thread: names, steps and progress ----------------------------------

void bkJobSetName(const QString& name)
{
    setName(name);
    bkProgressStarted(name);
}

void bkJobSetTotal(int total)
{
    g_total = total;
    bkProgressSetRange(total, QString(), true);
}

void bkJobSetCurrent(int current)
{
    g_current = current;
    bkProgressSetValue(current);
}

void bkProgressStarted(const QString& label)
{
    invokeProgressSlot("progressStarted", Q_ARG(QString, label));
}

void bkProgressSetRange(int total, const QString& label, bool canCancel)
{
    if (!label.isEmpty())
        invokeProgressSlot("progressStarted", Q_ARG(QString, label));
    invokeProgressSlot("progressSetRange", Q_ARG(int, 0), Q_ARG(int, total));
    invokeProgressSlot("progressSetCanCancel", Q_ARG(bool, canCancel));
    processPendingEvents();
}

void bkProgressSetValue(int value)
{
    invokeProgressSlot("progressSetValue", Q_ARG(int, value));
    processPendingEvents();
}

void bkProgressFinished(int request, int id)
{
    invokeProgressSlot("progressFinished", Q_ARG(int, request), Q_ARG(int, id));
    processPendingEvents();
}

bool claimBKJobSlot(BKThread* job, int& jobNumber)
{
    if (g_running && !g_claimedByStarter) {
        VLM_FAIL(QStringLiteral("expected free BK thread"));
        return false;
    }
    // A job made without its starter's beginBKJob while a sync runs.
    if (!g_claimedByStarter && isSyncRunning()) {
        VLM_FAIL(QStringLiteral("expected no running sync"));
        return false;
    }
    // Made without beginBKJob: the job is a new one all the same.
    if (!g_claimedByStarter) {
        ++g_jobNumber;
        g_stop = BKJobStop::DiscardsWork;
    }
    g_running = true;
    g_claimedByStarter = false;
    g_cancelRequested = false;
    g_job = job;
    jobNumber = g_jobNumber;
    return true;
}

void releaseBKJobSlot(BKThread* job)
{
    if (g_job == job)
        g_job = nullptr;
    finishBKJob();
}

QRecursiveMutex& bkMediaCopyMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

// --- the point of no return and the question about it -------------------------

namespace {
// Held by a job across its point of no return; counts the open questions.
QMutex g_keepMutex;
QWaitCondition g_questionsClosed;
int g_openQuestions = 0;
// Read by the GUI thread's steps without waiting for a commit that holds
// the mutex.
std::atomic<int> g_questionsOpen{0};
std::atomic<bool> g_heldForAQuestion{false};
} // namespace

namespace {
bool inGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

namespace {
TestHook<bool> g_gateHook;

bool passBKJobGate(const std::function<bool()>& keep);

} // namespace

void setBKJobGateHook(std::function<void(bool)> hook)
{
    g_gateHook.set(std::move(hook));
}

bool bkJobKeepWork(const std::function<bool()>& keep)
{
    g_gateHook(false);
    const bool kept = passBKJobGate(keep);
    if (kept)
        g_gateHook(true);
    return kept;
}

namespace {
bool passBKJobGate(const std::function<bool()>& keep)
{
    if (inGuiThread()) {
        // The question is the GUI thread's own: waiting here would never
        // end. The step comes back once it is answered.
        if (isBKJobQuestionOpen()) {
            VLM_FAIL(QStringLiteral("a step went to its point of no return while a question about its job is open"));
            return false;
        }
        if (g_cancelRequested)
            return false;
        // Said before keep runs: a box keep opens (a refused unit) may meet
        // a close, whose question then says the work is kept, as it is
        // unless keep fails.
        const BKJobStop before = g_stop;
        g_stop = BKJobStop::WorkIsKept;
        if (keep())
            return true;
        g_stop = before;
        return false;
    }
    QMutexLocker lock(&g_keepMutex);
    while (g_openQuestions > 0) {
        g_heldForAQuestion = true;
        g_questionsClosed.wait(&g_keepMutex);
    }
    g_heldForAQuestion = false;
    if (g_cancelRequested || !keep())
        return false;
    g_stop = BKJobStop::WorkIsKept;
    return true;
}
} // namespace

bool isBKJobQuestionOpen()
{
    return g_questionsOpen > 0;
}

bool askAboutRunningJob(const std::function<bool()>& ask)
{
    const int job = g_jobNumber;
    const BKJobQuestion holdsItsWork;
    const bool stop = ask();
    if (stop && g_running)
        stopBKJob(job);
    return stop;
}

bool isBKJobHeldForAQuestion()
{
    return g_heldForAQuestion;
}

BKJobQuestion::BKJobQuestion()
{
    // Waits for a job that is passing its point of no return right now.
    QMutexLocker lock(&g_keepMutex);
    ++g_openQuestions;
    ++g_questionsOpen;
}

BKJobQuestion::~BKJobQuestion()
{
    QMutexLocker lock(&g_keepMutex);
    --g_questionsOpen;
    if (--g_openQuestions == 0)
        g_questionsClosed.wakeAll();
}

namespace {
int g_jobAsksUser = 0;
} // namespace

BKJobAsksUser::BKJobAsksUser()
{
    ++g_jobAsksUser;
}

BKJobAsksUser::~BKJobAsksUser()
{
    --g_jobAsksUser;
}

bool isBKJobAskingUser()
{
    return g_jobAsksUser > 0;
}

// --- the end of a job -------------------------------------------------------------

namespace {
std::atomic<int> g_endsPending{0};

// Held by a queued end until it has run (or is dropped unrun).
using BKJobEndHold = std::shared_ptr<void>;

BKJobEndHold holdBKJobEnd()
{
    ++g_endsPending;
    return BKJobEndHold(nullptr, [](void*) { --g_endsPending; });
}
} // namespace

bool isBKJobActive()
{
    return g_running || g_endsPending > 0;
}

namespace {
// GUI thread: runs the end, or comes back while a question is open.
void runBKJobEnd(std::function<void()> end, BKJobEndHold hold)
{
    if (isBKJobQuestionOpen()) {
        QTimer::singleShot(10, QCoreApplication::instance(), [end = std::move(end), hold = std::move(hold)]() mutable {
            runBKJobEnd(std::move(end), std::move(hold));
        });
        return;
    }
    end();
}
} // namespace

void queueBKJobEnd(std::function<void()> end)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [end = std::move(end), hold = holdBKJobEnd()]() mutable { runBKJobEnd(std::move(end), std::move(hold)); },
        Qt::QueuedConnection);
}

// --- waits of the GUI thread ---------------------------------------------------

namespace {

// Every served turn of the GUI thread that a command or a step is below.
int g_serveDepth = 0;
// The open JobWaitScopes.
int g_refusingDepth = 0;
std::function<void(bool, const QString&)> g_refusal;

struct Served {
    Served() { ++g_serveDepth; }
    ~Served() { --g_serveDepth; }
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;
};

// A wait wakes this often to look whether it is over.
constexpr int kWaitPollMs = 5;

// Hands each close the window system has queued to its window, as Qt's own
// loop would when it takes user input. Through the handler of window-system
// events when one is installed (the window's, which lets a close through to
// a window a box blocks while a job runs).
void deliverWindowSystemCloses()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    using Events = QWindowSystemInterfacePrivate;
    while (auto* queued = static_cast<Events::CloseEvent*>(Events::peekWindowSystemEvent(Events::Close))) {
        // Taken out of the queue (which deletes it) before it is handled:
        // the close may serve events again.
        Events::CloseEvent close(queued->window);
        close.flags = queued->flags;
        Events::removeWindowSystemEvent(queued);
        if (Events::eventHandler)
            Events::eventHandler->sendEvent(&close);
        else
            QGuiApplicationPrivate::processWindowSystemEvent(&close);
    }
}

// Lets a close through to the window while a box blocks it, during a job.
class ClosesThroughBoxes : public QWindowSystemEventHandler {
public:
    ClosesThroughBoxes() { QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this); }
    ~ClosesThroughBoxes() override { QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(this); }
    ClosesThroughBoxes(const ClosesThroughBoxes&) = delete;
    ClosesThroughBoxes& operator=(const ClosesThroughBoxes&) = delete;

    QPointer<QWindow> window;

    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override
    {
        if (event->type == QWindowSystemInterfacePrivate::Close) {
            QWindow* target = static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(event)->window;
            auto* app = QGuiApplicationPrivate::instance();
            if (target && target == window && app && app->isWindowBlocked(target) && isBKJobActive()) {
                QCloseEvent close;
                QCoreApplication::sendEvent(target, &close);
                return true;
            }
        }
        return QWindowSystemEventHandler::sendEvent(event);
    }
};

std::unique_ptr<ClosesThroughBoxes> g_closesThroughBoxes;

} // namespace

void letClosesThroughBoxesDuringJobs(QWindow* window)
{
    if (!window) {
        g_closesThroughBoxes.reset();
        return;
    }
    if (!g_closesThroughBoxes)
        g_closesThroughBoxes = std::make_unique<ClosesThroughBoxes>();
    g_closesThroughBoxes->window = window;
}

JobWaitScope::JobWaitScope(const QString& what)
{
    ++g_serveDepth;
    if (g_refusingDepth++ == 0 && g_refusal)
        g_refusal(true, what.isEmpty() ? bkJobName() : what);
}

JobWaitScope::~JobWaitScope()
{
    if (--g_refusingDepth == 0 && g_refusal)
        g_refusal(false, QString());
    --g_serveDepth;
}

void serveJobEvents()
{
    const Served served;
    if (GuiSteps::running()) {
        // A step's own work goes on once its queued calls ran: the loop
        // serves the rest between two steps, user input too.
        QCoreApplication::sendPostedEvents();
    } else if (g_refusingDepth > 0) {
        // The window refuses the input it reads, and a close from the
        // window system comes through whatever the platform counts it as.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        // A command's own progress outside any wait: its input waits for
        // the command to return, as it would for any command.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    deliverWindowSystemCloses();
}

void waitRefusingInput(const std::function<bool()>& done)
{
    const JobWaitScope wait;
    // Something to wake the wait, however done turns true.
    QTimer poll;
    poll.setInterval(kWaitPollMs);
    poll.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool isInJobWait()
{
    return g_serveDepth > 0;
}

void setInputRefusal(std::function<void(bool, const QString&)> refusal)
{
    g_refusal = std::move(refusal);
}

namespace {

void waitForJob(bool cancel)
{
    QPointer<BKThread> job = g_job;
    if (!job)
        return;
    if (job->isRunning()) {
        qCDebug(vlmLog) << "<<< waiting for the background job" << bkJobCaption();
        if (cancel)
            stopBKJob(job->jobNumber());
        // The job may wait for the GUI thread (queued calls it blocks on,
        // steps it hands to the window), so the loop is served meanwhile.
        waitRefusingInput([&job] { return !job || job->wait(0); });
    }
    // Its deleteLater may not have run yet, also when its thread had ended
    // before: the object goes now, with what its destructor still writes,
    // the references it holds and the slot. What its thread's end queued
    // for it goes first: a destructor that serves events (a progress call)
    // would run that deleteLater and delete it a second time.
    if (job) {
        QCoreApplication::removePostedEvents(job.data());
        delete job.data();
    }
}

} // namespace

void cancelAndWaitForBKJob()
{
    waitForJob(true);
}

void waitForBKJob()
{
    waitForJob(false);
}

} // namespace dbp
