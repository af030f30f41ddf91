#pragma once
// The clock seam: SYIDs, idle save and dates read the time here so tests can
// set it.

#include <QDateTime>

namespace dbp {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0; // UTC
    // Milliseconds of a steady clock from an arbitrary start: it never goes
    // back and ignores changes of the time of day (idle times are measured
    // with it, so midnight or a clock change cannot stop the idle save).
    virtual qint64 steadyMs() const;
};

// The clock in use; the system clock unless a test installed another.
const Clock& clock();
// Installs a clock (not owned); null restores the system clock.
void setClock(const Clock* c);

inline QDateTime currentDateTimeUtc() { return clock().now(); }
inline qint64 currentSecsSinceEpoch() { return clock().now().toSecsSinceEpoch(); }
inline qint64 steadyMs() { return clock().steadyMs(); }

// Blocks the calling thread (a pause between retries, not a timer).
void sleepMs(int milliseconds);

} // namespace dbp
