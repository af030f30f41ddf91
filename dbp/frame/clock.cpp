#include "frame/clock.h"

namespace dbp {

namespace {
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

const SystemClock systemClock;
const Clock* installed = nullptr;
} // namespace

const Clock& clock()
{
    return installed ? *installed : systemClock;
}

void setClock(const Clock* c)
{
    installed = c;
}

} // namespace dbp
