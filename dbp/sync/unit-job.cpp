// A unit of work on the data file run by a background job.
#include "sync/unit-job.h"

#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/vlm-db.h"
#include "frame/test-hook.h"
#include "sync/bk-job.h"
#include "sync/bk-thread.h"
#include "sync/work-job.h"
#include "frame/diag.h"

#include <QCoreApplication>
#include <QMutex>

#include <memory>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

TestHook<bool> callHook;

// What the job hands back to the GUI thread.
struct Outcome {
    QMutex mutex;
    bool ok = false;
    // The job's work has returned.
    bool workDone = false;
};

// Job thread.
bool runUnit(const BKThread& thread, const UnitJob& job, int busyTimeoutMs)
{
    bool ok = false;
    {
        JobConnection conn(thread.dataDbPath(), busyTimeoutMs);
        if (job.beforeUnit)
            job.beforeUnit();
        if (conn.isOpen() && !thread.isCancelRequested()) {
            SqlTransaction unit(conn.db(), SqlTransaction::Immediate);
            ok = unit.isActive() && job.work(conn.db(), [&thread] { return !thread.isCancelRequested(); });
            callHook(false);
            // Not while a close asks whether to stop the job: its answer
            // decides.
            ok = ok && !thread.isCancelRequested() && bkJobKeepWork([&unit] { return unit.commit(); });
        }
        if (!ok) {
            if (thread.isCancelRequested())
                *job.stopped = true;
            return false;
        }
        callHook(true);
        if (job.afterCommit)
            job.afterCommit(conn.db());
    }
    return true;
}

} // namespace

void setUnitJobHook(std::function<void(bool)> hook)
{
    callHook.set(std::move(hook));
}

bool runUnitInJob(VlmDB* db, UnitJob job)
{
    if (!db)
        return false;
    // The job waits for another program's lock as long as the window's own
    // writes do.
    bool known = false;
    int busyMs = queryInt(QStringLiteral("PRAGMA busy_timeout"), db->connection(), &known);
    if (!known)
        busyMs = JobConnection::kBusyTimeoutMs;

    // The wait ends when the job's work has returned, not when its object
    // goes: that deletion, queued by the thread's end, waits for a loop
    // outside the one it was queued in, and the thread may end while the
    // progress display below serves events, before this wait begins.
    auto out = std::make_shared<Outcome>();
    const QString caption = job.caption;
    const auto work = [job = std::move(job), busyMs, out](const BKThread& thread) {
        const bool ok = runUnit(thread, job, busyMs);
        {
            QMutexLocker lock(&out->mutex);
            out->ok = ok;
            out->workDone = true;
        }
        // Wakes the wait.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    };
    // A command that holds the slot for a part of its own (the replace's
    // new texts) hands it to the job; otherwise the job begins one.
    // Nothing to place at its end: what the caller takes in follows.
    const int number = isBKJobClaimedByStarter() ? startClaimedWorkJob(caption, work, {})
                                                  : startWorkJob(caption, work, {});
    if (number == 0)
        return false;
    const auto workDone = [&out] {
        QMutexLocker lock(&out->mutex);
        return out->workDone;
    };
    {
        // The command waits with the window served, its input refused: a
        // close asks at once and is carried out once the command is done.
        const JobWaitScope wait;
        // The unit is part of the command: it offers no Cancel.
        bkProgressSetRange(0, QString(), false);
        waitRefusingInput(workDone);
        // The job's object goes now, and the slot is free when this returns
        // (unless another job followed).
        if (bkJobNumber() == number && isBKJobRunning())
            waitForBKJob();
    }
    QMutexLocker lock(&out->mutex);
    return out->ok;
}

} // namespace dbp
