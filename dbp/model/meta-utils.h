#pragma once
// Sparse sibling order keys shared by every ordered list: topic children
// (pindex), notes (nindex) and images (imindex). Step 1000; a list is
// renumbered when a key is missing or two neighbours come closer than 10.

#include "snc/snc-tree.h"

#include <vector>

namespace dbp {

constexpr int kPindexStep = 1000;
constexpr int kPindexMinGap = 10;

// Gives child, about to be inserted at index into siblings (which does not
// hold it yet), its key through setPindex. False when index lies beyond the
// end (no key is set).
bool metaAssignChildIndex(const std::vector<snc::cit*>& siblings, snc::cit* child, int index);

// Whether the list must be renumbered before it is written.
bool needsPindexRebalance(const std::vector<snc::cit*>& list);
bool needsPindexRebalance(const std::vector<snc::attachable*>& list);

// Keys 1000, 2000, 3000, ... in list order.
void rebalancePindex(const std::vector<snc::cit*>& list);
void rebalancePindex(const std::vector<snc::attachable*>& list);

// The typed lists of a node as attachable lists.
template <class T>
std::vector<snc::attachable*> asAttachables(const std::vector<T*>& list)
{
    return std::vector<snc::attachable*>(list.begin(), list.end());
}

} // namespace dbp
