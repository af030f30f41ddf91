/*
 * Answers from the replacement check if one is set, otherwise from the first network interface
 * that qualifies. It only reads the local interface list and contacts no host, so true does not
 * prove that a server can be reached.
 */
#include "frame/network-check.h"

#include "frame/diag.h"

#include <QNetworkInterface>

#define VLM_UNIT "network-check"

namespace dbp {

namespace {
std::function<bool()> g_networkCheck;
} // namespace

void setNetworkCheck(std::function<bool()> check)
{
    g_networkCheck = std::move(check);
}

bool countNetworkAddresses()
{
    if (g_networkCheck)
        return g_networkCheck();
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& ni : interfaces) {
        const auto f = ni.flags();
        // Loop-back has an address even on an unconnected machine and would make the answer true.
        if (!(f & QNetworkInterface::IsUp) || (f & QNetworkInterface::IsLoopBack))
            continue;
        const int n = ni.addressEntries().size();
        if (n > 0) {
            qCDebug(vlmLog, "detected network interface with number of IP:%d", n);
            return true;
        }
    }
    return false;
}

} // namespace dbp
