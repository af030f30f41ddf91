// The background job slot and the progress calls to the main window.
#include "sync/bk-job.h"

#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/window-services.h"
#include "sync/bk-thread.h"
#include "sync/gui-steps.h"
#include "sync/sync-state.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>
#include <QRecursiveMutex>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <atomic>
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

// Keeps the window painted and lets queued calls and timers run. In the GUI
// thread user input waits until the caller is done: a command started from
// inside a long run (a global replace) would act in the middle of its work.
// Inside a step the loop runs (GuiSteps) only the queued calls: the loop
// serves the rest between two steps, and a turn that takes no user input
// inside each step would leave the user's keys waiting until the steps
// stop (Qt's loop keeps that turn's choice for the rest of its round).
void serveQueuedCallsOfAStep();

void processPendingEvents()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        if (GuiSteps::running())
            serveQueuedCallsOfAStep();
        else
            serveEventsButUserInput();
        return;
    }
    QCoreApplication::processEvents();
}

std::function<void()> g_checkHook;
QMutex g_checkHookMutex;

void callCheckHook()
{
    std::function<void()> hook;
    {
        QMutexLocker lock(&g_checkHookMutex);
        hook = g_checkHook;
    }
    if (hook)
        hook();
}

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
    callCheckHook();
    return g_cancelRequested;
}

void setBKJobCheckHook(std::function<void()> hook)
{
    QMutexLocker lock(&g_checkHookMutex);
    g_checkHook = std::move(hook);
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
std::atomic<bool> g_heldForAQuestion{false};
} // namespace

bool bkJobKeepWork(const std::function<bool()>& keep)
{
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
}

BKJobQuestion::~BKJobQuestion()
{
    QMutexLocker lock(&g_keepMutex);
    if (--g_openQuestions == 0)
        g_questionsClosed.wakeAll();
}

// --- waits of the GUI thread ---------------------------------------------------

namespace {

int g_waitDepth = 0;
std::function<void()> g_waitEntryHook;

struct InJobWait {
    // holdsInput: the wait may hold the user's input for longer than a step.
    explicit InJobWait(bool holdsInput = true)
    {
        if (g_waitDepth++ == 0 && holdsInput && g_waitEntryHook)
            g_waitEntryHook();
    }
    ~InJobWait() { --g_waitDepth; }
    InJobWait(const InJobWait&) = delete;
    InJobWait& operator=(const InJobWait&) = delete;
};

// A wait's loop looks for a close this often.
constexpr int kClosePollMs = 5;

// Hands each close the window system has queued to its window, as Qt's own
// loop would when it takes user input.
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

std::function<void()> g_pendingClose;
QPointer<QTimer> g_pendingCloseTimer;

// A close it lets through is nested in the step, as in any wait.
void serveQueuedCallsOfAStep()
{
    const InJobWait inWait(false);
    QCoreApplication::sendPostedEvents();
    deliverWindowSystemCloses();
}

} // namespace

void serveEventsButUserInput()
{
    const InJobWait inWait;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    deliverWindowSystemCloses();
}

void execButUserInput(QEventLoop& loop)
{
    const InJobWait inWait;
    // Nothing wakes the loop for a close it does not take: it looks.
    QTimer poll;
    poll.setInterval(kClosePollMs);
    QObject::connect(&poll, &QTimer::timeout, &deliverWindowSystemCloses);
    poll.start();
    deliverWindowSystemCloses();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool isInJobWait()
{
    return g_waitDepth > 0;
}

void setJobWaitEntryHook(std::function<void()> hook)
{
    g_waitEntryHook = std::move(hook);
}

void closeOnceOutOfJobWaits(std::function<void()> close)
{
    g_pendingClose = std::move(close);
    if (!g_pendingCloseTimer) {
        g_pendingCloseTimer = new QTimer(QCoreApplication::instance());
        g_pendingCloseTimer->setInterval(kClosePollMs);
        QObject::connect(g_pendingCloseTimer.data(), &QTimer::timeout, &runPendingClose);
    }
    g_pendingCloseTimer->start();
}

void runPendingClose()
{
    if (g_waitDepth > 0 || !g_pendingClose)
        return;
    if (g_pendingCloseTimer)
        g_pendingCloseTimer->stop();
    std::exchange(g_pendingClose, nullptr)();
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
        // The job may wait for the GUI thread (queued calls it blocks on), so
        // queued events are served while waiting; user input is not (but a
        // close), so no new command starts meanwhile.
        while (job && !job->wait(5))
            serveEventsButUserInput();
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
