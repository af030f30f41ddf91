#pragma once
// What a job thread hands to the GUI thread: the changes of the data
// database's objects a job has prepared (a file name, a pending mark, a new
// image in an album) and the error boxes of a job. Items, their lists and
// the data database's connection belong to the GUI thread, so a job never
// changes them itself; it posts the change here and goes on with its files.
//
// Posted calls run in the GUI thread in the order they were posted: soon,
// from the event loop, and at the latest when the job object is destroyed
// (drain), so nothing a job prepared is lost when it ends.

#include <QMutex>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace dbp {

class JobHandoff {
public:
    JobHandoff();
    ~JobHandoff();
    JobHandoff(const JobHandoff&) = delete;
    JobHandoff& operator=(const JobHandoff&) = delete;

    // Any thread: queues the call for the GUI thread.
    void post(std::function<void()> call);
    // GUI thread: runs every call posted so far. The job's destructor calls
    // it after its thread has ended, so the calls see the objects the job
    // still holds.
    void drain();

private:
    struct Queue {
        QMutex mutex;
        std::deque<std::function<void()>> calls;
        void run();
    };
    std::shared_ptr<Queue> m_queue;
};

// Any thread: the warning line and, in the GUI thread, the error box
// (queued when called from a job thread).
void reportJobError(const char* unit, int line, const QString& text);

} // namespace dbp

#define VLM_JOB_ERROR(text) ::dbp::reportJobError(VLM_UNIT, __LINE__, (text))
