/*
 * Keeps a per-thread pointer to the innermost scope's stop question; scopes must end in reverse
 * order, on their own thread.
 */
#include "db/thread-stop.h"

namespace dbp {

namespace {
thread_local const std::function<bool()>* t_stop = nullptr;
}

ThreadStopScope::ThreadStopScope(std::function<bool()> stop) : m_stop(std::move(stop)), m_outer(t_stop)
{
    t_stop = &m_stop;
}

ThreadStopScope::~ThreadStopScope()
{
    t_stop = m_outer;
}

bool threadStopRequested()
{
    return t_stop && *t_stop && (*t_stop)();
}

} // namespace dbp
