/*
 * Serves the time through one replaceable pointer: clock() hands out the installed clock, else the
 * constant system one, and the default steadyMs() reads a process-wide timer.
 */
#include "frame/clock.h"

#include <QElapsedTimer>
#include <QThread>

namespace dbp {

namespace {
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

const SystemClock systemClock;
const Clock* installed = nullptr;

const QElapsedTimer& processTimer()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

qint64 Clock::steadyMs() const
{
    return processTimer().elapsed();
}

const Clock& clock()
{
    return installed ? *installed : systemClock;
}

void setClock(const Clock* c)
{
    installed = c;
}

void sleepMs(int milliseconds)
{
    // A negative count becomes 0; cast to ulong as it is, it would turn into an enormous wait.
    QThread::msleep(ulong(qMax(0, milliseconds)));
}

} // namespace dbp
