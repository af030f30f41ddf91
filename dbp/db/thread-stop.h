#pragma once
// A job thread's long reads and copies (a whole file's tree, its note
// texts, a copy of every item) stop part way when the job is asked to
// stop: they ask here after every few hundred rows or items. The job
// installs its question for the length of its run; on any other thread
// nothing stops them.

#include <functional>

namespace dbp {

class ThreadStopScope {
public:
    explicit ThreadStopScope(std::function<bool()> stop);
    ~ThreadStopScope();
    ThreadStopScope(const ThreadStopScope&) = delete;
    ThreadStopScope& operator=(const ThreadStopScope&) = delete;

private:
    std::function<bool()> m_stop;
    const std::function<bool()>* m_outer;
};

// Rows or items between two questions.
constexpr unsigned kThreadStopStride = 256;

// Whether this thread's job was asked to stop (false without a scope).
bool threadStopRequested();

// Counts one row or item; every kThreadStopStride of them, whether the job
// was asked to stop. What stops leaves its work unfinished for its caller
// to drop.
inline bool stopAfterPiece(unsigned& pieces)
{
    return ++pieces % kThreadStopStride == 0 && threadStopRequested();
}

} // namespace dbp
