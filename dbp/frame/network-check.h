#pragma once
// Whether a network connection can be assumed before downloads and syncs.

#include <functional>

namespace dbp {

// Whether a network connection can be assumed: an interface that is up, not
// loop-back and has an address. A check set with setNetworkCheck answers
// instead (tests decide both answers on any machine).
bool countNetworkAddresses();
// Replaces the look at the network interfaces; an empty one restores it.
void setNetworkCheck(std::function<bool()> check);

} // namespace dbp
