// Sibling order keys. Keys are computed in 64 bits: two large neighbours
// must not overflow when their midpoint is taken.
#include "model/meta-utils.h"

#include "frame/diag.h"

#include <QDebug>

// Gives ordered siblings sparse integer keys, so that an insert normally sets one key and leaves
// the neighbours alone. metaAssignChildIndex picks a key from the neighbours' keys and accepts
// that gaps shrink. needsPindexRebalance detects when they have become too small, and
// rebalancePindex then spreads the whole list again. The public overloads forward to the shared
// templates.
#define VLM_UNIT "meta-utils"

namespace dbp {

namespace {

template <class T>
bool needsRebalance(const std::vector<T*>& list)
{
    bool first = true;
    qint64 prev = 0;
    int pos = 0;
    for (const T* o : list) {
        const qint64 key = o->pindex();
        // An item without an id may still lack a key here, but it goes on to the gap test like the
        // others.
        if (key == -1 && o->id() != -1) {
            qCDebug(vlmLog).noquote() << "need rebalancing [1][invalid index]" << o->id() << o->title();
            return true;
        }
        // Equal or descending keys fail this test too, since their difference is zero or negative.
        // With a minimum gap of 10, keys 1000 and 1010 pass while 1000 and 1005 do not.
        if (!first && key - prev < kPindexMinGap) {
            qCDebug(vlmLog).noquote() << "need rebalancing [2][index-step-limit-exceeded]" << key << prev << pos
                               << o->id() << o->title();
            return true;
        }
        first = false;
        prev = key;
        ++pos;
    }
    return false;
}

template <class T>
void rebalance(const std::vector<T*>& list)
{
    qint64 key = kPindexStep;
    for (T* o : list) {
        // A list beyond two million entries would leave the int range; keep
        // the last key rather than wrap.
        o->setPindex(int(qMin<qint64>(key, std::numeric_limits<int>::max())));
        key += kPindexStep;
    }
}

// Without the clamp a large key would wrap in the cast: appending after 2147483000 gives
// 2147484000, which is stored as 2147483647.
int clampKey(qint64 v)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), v, std::numeric_limits<int>::max()));
}

} // namespace

bool metaAssignChildIndex(const std::vector<snc::cit*>& siblings, snc::cit* child, int index)
{
    const int n = int(siblings.size());
    qint64 key = 0;
    QString tag;
    if (index < 0 || index > n) {
        VLM_FAIL(QStringLiteral("Inner logic error. invalid index: %1/%2").arg(index).arg(n));
        return false;
    }
    if (n == 0) {
        key = kPindexStep;
        tag = QStringLiteral("[0]");
    } else if (index == 0) {
        // Truncating toward zero, as C++ division does.
        key = qint64(siblings.front()->pindex()) / 2;
        tag = QStringLiteral("[1]");
    } else if (index == n) {
        qint64 base = siblings.back()->pindex();
        if (base < 0) {
            VLM_FAIL(QStringLiteral("invalid item index %1 %2").arg(0).arg(siblings.back()->toDebugString()));
            base = 0;
        }
        key = base + kPindexStep;
        tag = QStringLiteral("[2]");
    } else {
        const qint64 prev = siblings[size_t(index - 1)]->pindex();
        const qint64 next = siblings[size_t(index)]->pindex();
        // Keys 1000 and 2000 give 1500. If either neighbour has no key, a midpoint would mean
        // nothing, so the child gets -1 as well and the list is left for renumbering.
        key = (prev == -1 || next == -1) ? -1 : (prev + next) / 2;
        tag = QStringLiteral("[3](%1-%2-%3)").arg(prev).arg(next).arg(index);
    }
    qCDebug(vlmLog).noquote() << "meta-assign-child-index" << tag << key;
    child->setPindex(clampKey(key));
    return true;
}

bool needsPindexRebalance(const std::vector<snc::cit*>& list)
{
    return needsRebalance(list);
}

bool needsPindexRebalance(const std::vector<snc::attachable*>& list)
{
    return needsRebalance(list);
}

void rebalancePindex(const std::vector<snc::cit*>& list)
{
    rebalance(list);
}

void rebalancePindex(const std::vector<snc::attachable*>& list)
{
    rebalance(list);
}

} // namespace dbp
