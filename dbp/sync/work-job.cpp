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
    // data database, start the next job and show boxes. Work past its point
    // of no return is placed whatever was asked after it. Until the finish
    // has run the job is not done: a close waits for it.
    const bool cancelled = !m_kept;
    dbp::queueBKJobEnd([finish = m_finish, cancelled] { finish(cancelled); });
}

void WorkWThread::run()
{
    if (m_work)
        m_work(*this);
    // Its finish places the work: a question about stopping the job, open
    // now, is answered first, and Yes makes it the end of a cancelled job.
    if (m_finish)
        m_kept = dbp::bkJobKeepWork([] { return true; });
}

namespace dbp {

namespace {

int startJob(std::function<void(const BKThread&)> work, std::function<void(bool cancelled)> finish)
{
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

} // namespace

int startWorkJob(const QString& caption, std::function<void(const BKThread&)> work,
                 std::function<void(bool cancelled)> finish)
{
    if (!canStartBKJob() || !beginBKJob(caption))
        return 0;
    return startJob(std::move(work), std::move(finish));
}

int startClaimedWorkJob(const QString& caption, std::function<void(const BKThread&)> work,
                        std::function<void(bool cancelled)> finish)
{
    if (!isBKJobClaimedByStarter())
        return startWorkJob(caption, std::move(work), std::move(finish));
    bkJobSetName(caption);
    return startJob(std::move(work), std::move(finish));
}

} // namespace dbp
