#pragma once
// A background job whose work is one function run in the job thread, and
// whose end is one call in the GUI thread once the job slot is free again:
// for work that reads outside input (dropped files, a folder walked) away
// from the window, with the status bar's progress and Cancel, and leaves
// every change of the outline to that end.

#include "sync/bk-thread.h"

#include <QString>

#include <functional>

class WorkWThread : public BKThread {
public:
    // The work gets the job, to read its cancel request between steps; the
    // finish is told whether the job was cancelled (also by a closing
    // database, which asks and waits). A job with a finish passes its point
    // of no return at the work's end (bkJobKeepWork): a close's question
    // open then is answered first, and a stop asked for after it keeps the
    // work, which the finish places (cancelled false). The finish may be
    // empty; until it has run the job counts as active (isBKJobActive).
    WorkWThread(std::function<void(const BKThread&)> work, std::function<void(bool cancelled)> finish);
    // GUI thread: queues the finish, which runs once this object is gone.
    ~WorkWThread() override;
    // For a job that never started: its finish is not called.
    void forgetFinish() { m_finish = nullptr; }

protected:
    void run() override;

private:
    std::function<void(const BKThread&)> m_work;
    std::function<void(bool)> m_finish;
    // Job thread, read once it has ended: the work passed the gate.
    bool m_kept = false;
};

namespace dbp {

// GUI thread. Begins the job under the caption and starts it: its number,
// or 0 when no job can start (the user was told why; the finish is never
// called then).
int startWorkJob(const QString& caption, std::function<void(const BKThread&)> work,
                 std::function<void(bool cancelled)> finish);
// GUI thread. The same for a command that claimed the slot itself
// (beginBKJob) for a part it ran first: the job takes over that claim,
// under the caption.
int startClaimedWorkJob(const QString& caption, std::function<void(const BKThread&)> work,
                        std::function<void(bool cancelled)> finish);

} // namespace dbp
