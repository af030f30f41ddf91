#pragma once
// The clock seam: SYIDs, idle save and dates read the time here so tests can
// set it.

#include <QDateTime>

namespace dbp {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0; // UTC
};

// The clock in use; the system clock unless a test installed another.
const Clock& clock();
// Installs a clock (not owned); null restores the system clock.
void setClock(const Clock* c);

inline QDateTime currentDateTimeUtc() { return clock().now(); }
inline qint64 currentSecsSinceEpoch() { return clock().now().toSecsSinceEpoch(); }

} // namespace dbp
