#include "sync/job-handoff.h"

#include "frame/diag.h"
#include "frame/prompter.h"

#include <QCoreApplication>
#include <QThread>

namespace dbp {

namespace {
bool inGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
} // namespace

void JobHandoff::Queue::run()
{
    // One call at a time, without the lock: a call may post again, or run a
    // nested event loop in which the job ends and is destroyed. The calls
    // still queued then run in the job's own drain, while it is alive, not
    // afterwards from a batch taken out before.
    for (;;) {
        std::function<void()> call;
        {
            QMutexLocker lock(&mutex);
            if (calls.empty())
                return;
            call = std::move(calls.front());
            calls.pop_front();
        }
        call();
    }
}

JobHandoff::JobHandoff() : m_queue(std::make_shared<Queue>()) {}

JobHandoff::~JobHandoff()
{
    drain();
}

void JobHandoff::post(std::function<void()> call)
{
    bool first = false;
    {
        QMutexLocker lock(&m_queue->mutex);
        first = m_queue->calls.empty();
        m_queue->calls.push_back(std::move(call));
    }
    if (!first)
        return;
    // The queue, not this object, travels with the event: a drain that
    // comes after the job object is gone finds it empty.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    std::shared_ptr<Queue> queue = m_queue;
    QMetaObject::invokeMethod(app, [queue] { queue->run(); }, Qt::QueuedConnection);
}

void JobHandoff::drain()
{
    m_queue->run();
}

void reportJobError(const char* unit, int line, const QString& text)
{
    vlm::failedCheck(unit, line, text);
    if (inGuiThread()) {
        showErrorBox(text);
        return;
    }
    // No box is built off the GUI thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [text] { showErrorBox(text); }, Qt::QueuedConnection);
}

} // namespace dbp
