#include "sync/work-job.h"

#include "sync/bk-job.h"

#include <QCoreApplication>

WorkWThread::WorkWThread(std::function<void(const BKThread&)> work, std::function<void(bool)> finish)
    : m_work(std::move(work)), m_finish(std::move(finish))
{
}

WorkWThread::~WorkWThread()
{
    wait();
    if (!m_finish)
        return;
    // Once this job is gone and the slot free: the finish may store in the
    // data database, start the next job and show boxes.
    const bool cancelled = isCancelRequested();
    const std::function<void(bool)> finish = m_finish;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [finish, cancelled] { finish(cancelled); }, Qt::QueuedConnection);
}

void WorkWThread::run()
{
    if (m_work)
        m_work(*this);
    // Its finish places the work: a question about stopping the job, open
    // now, is answered first, and Yes makes it the end of a cancelled job.
    if (m_finish)
        (void)dbp::bkJobKeepWork([] { return true; });
}

namespace dbp {

int startWorkJob(const QString& caption, std::function<void(const BKThread&)> work,
                 std::function<void(bool cancelled)> finish)
{
    if (!canStartBKJob() || !beginBKJob(caption))
        return 0;
    auto* job = new WorkWThread(std::move(work), std::move(finish));
    const int number = job->jobNumber();
    if (!job->startJob()) {
        job->forgetFinish();
        delete job;
        abandonBKJob();
        return 0;
    }
    return number;
}

} // namespace dbp
