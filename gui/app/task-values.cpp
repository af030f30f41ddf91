/*
 * Turns typed text into bounded task numbers: each reader trims, parses and checks the range, and
 * writes its output only on success, so refused text leaves the caller's value untouched.
 */
#include "app/task-values.h"

#include <cmath>

namespace taskvalues {

bool readWholeDays(const QString& text, int& days)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < 0 || v > kMaxTaskDays)
        return false;
    days = v;
    return true;
}

bool readDays(const QString& text, double& days)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0 || v > kMaxTaskDays)
        return false;
    days = v;
    return true;
}

bool readCost(const QString& text, bool singlePrecision, double& cost)
{
    bool ok = false;
    const QString t = text.trimmed();
    // Read as a float and widened, "0.1" becomes about 0.10000000149.
    const double v = singlePrecision ? double(t.toFloat(&ok)) : t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0 || v > kMaxTaskCost)
        return false;
    cost = v;
    return true;
}

} // namespace taskvalues
