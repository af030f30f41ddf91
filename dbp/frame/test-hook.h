#pragma once
// A hook a test sets to act at a given point of a job: set in the test's
// thread, called in whichever thread reaches the point. The call runs a
// copy, so a test that sets another hook meanwhile never frees the one
// running.

#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <utility>

namespace dbp {

template <class... Args>
class TestHook {
public:
    void set(std::function<void(Args...)> hook)
    {
        QMutexLocker lock(&m_mutex);
        m_hook = std::move(hook);
    }
    void operator()(Args... args) const
    {
        std::function<void(Args...)> hook;
        {
            QMutexLocker lock(&m_mutex);
            hook = m_hook;
        }
        if (hook)
            hook(args...);
    }

private:
    mutable QMutex m_mutex;
    std::function<void(Args...)> m_hook;
};

} // namespace dbp
