/*
 * Works out on plain maps what merging two edited copies of one base should give, and lists where
 * a merged state differs from that. A MergeState is filled through addNode() and addAttachment();
 * expectedMerge() then settles node content and parents, loops, deletions, child order and
 * attachments in this order, as each step reads what the earlier ones left. Where both sides
 * changed the same content or place, the local side wins. Where several results are acceptable,
 * the expected node is marked (otherParent, anyParent), and mergeDifferences() lets those pass. An
 * empty list from it means that nothing compared differs.
 */
#include "merge-expect.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace vlmtest {

// Call it once for each node and in sibling order, as each call appends to the parent's children.
// A child may come before its parent: the entry made for the parent here keeps its children when
// the parent is added later.
void MergeState::addNode(const QString& syid, const QString& parent, const QString& content, bool ordered)
{
    Node& n = nodes[syid];
    n.parent = parent;
    n.content = content;
    n.ordered = ordered;
    if (!parent.isEmpty())
        nodes[parent].children << syid;
}

// Fills both views of an attachment, the record by id and the ordered list by owner and kind. The
// order of the calls is the order in the list.
void MergeState::addAttachment(const QString& syid, const QString& owner, const QString& kind, const QString& content)
{
    attachments[syid] = {owner, kind, content};
    lists[owner][kind] << syid;
}

namespace {

// One side of the merge seen against the base, with the questions expectedMerge() asks of it. What
// was edited or moved comes from the recorded edits, not from comparing contents. It holds
// references, so the states must outlive it.
struct Side {
    const MergeState& state;
    const SideEdits& edits;
    const MergeState& base;
    const MergeState& other;

    bool hasNode(const QString& s) const { return state.nodes.count(s) != 0; }
    bool hasAttachment(const QString& s) const { return state.attachments.count(s) != 0; }
    // Absent from the base means made since the last sync. That tells a new node from one the
    // other side deleted, as both are on one side only.
    bool madeNode(const QString& s) const { return hasNode(s) && !base.nodes.count(s); }
    bool madeAttachment(const QString& s) const { return hasAttachment(s) && !base.attachments.count(s); }
    // The edit sets hold ids of nodes and of attachments alike, so this serves both.
    bool touched(const QString& s) const { return edits.content.count(s) || edits.moved.count(s); }

    bool changedAttachment(const QString& s) const { return madeAttachment(s) || touched(s); }
    // Changed since the last sync, the node itself or an attachment of it.
    bool changedNode(const QString& s) const
    {
        if (madeNode(s) || touched(s))
            return true;
        // A node without attachments has no entry in the lists.
        const auto it = state.lists.find(s);
        if (it != state.lists.end())
            for (const auto& kind : it->second)
                for (const QString& a : kind.second)
                    if (changedAttachment(a))
                        return true;
        return false;
    }
    // An element of the list moved on this side, within it or into it. A
    // new element alone leaves the order as it was: it goes in at its
    // index, wherever the other side's order puts that.
    bool changedList(const QStringList& list) const
    {
        for (const QString& e : list)
            if (edits.moved.count(e))
                return true;
        return false;
    }
};

// The deciding side's elements of a list, in its order, that end in it.
QStringList referenceOrder(const QStringList& list, const std::function<bool(const QString&)>& endsHere)
{
    QStringList out;
    for (const QString& e : list)
        if (endsHere(e))
            out << e;
    return out;
}

} // namespace

MergeState expectedMerge(const MergeState& base, const MergeState& local, const SideEdits& localEdits,
                         const MergeState& remote, const SideEdits& remoteEdits)
{
    const Side L{local, localEdits, base, remote};
    const Side R{remote, remoteEdits, base, local};
    MergeState out;
    // The kind sets are read from the local state alone; those of the remote state have no effect.
    out.unorderedKinds = local.unorderedKinds;
    out.uncheckedKinds = local.uncheckedKinds;

    // Nodes: which stay, their content and their parent as each side says.
    std::map<QString, bool> parentFromRemote;
    // On one side only and unchanged there: the other side deleted it.
    std::set<QString> unchangedOneSide;
    // The ids of both sides together. A node that is gone from both is in neither, and so is not
    // expected.
    std::set<QString> all;
    for (const auto& n : local.nodes)
        all.insert(n.first);
    for (const auto& n : remote.nodes)
        all.insert(n.first);
    for (const QString& s : all) {
        const bool onL = L.hasNode(s), onR = R.hasNode(s);
        if (!(onL && onR)) {
            const Side& one = onL ? L : R;
            const MergeState::Node& n = one.state.nodes.at(s);
            // A node without a parent is not taken for a deleted one. A new node counts as changed
            // and stays. Example: a base node deleted on the remote side and untouched locally
            // goes into the set; with its content edited locally it does not.
            if (!n.parent.isEmpty() && !one.changedNode(s))
                unchangedOneSide.insert(s);
            // Entered even when it may be erased below, because the search for loops and for nodes
            // to keep needs its parent.
            out.nodes[s] = {n.parent, QString(), false, n.content, {}, n.ordered};
            continue;
        }
        const MergeState::Node& l = local.nodes.at(s);
        const MergeState::Node& r = remote.nodes.at(s);
        MergeState::Node n;
        n.ordered = l.ordered;
        // The remote content counts only when the remote side alone edited it. Edited on both
        // sides, the local content stays.
        n.content = !L.edits.content.count(s) && R.edits.content.count(s) ? r.content : l.content;
        // The same rule for the place, decided apart from the content: a node edited locally and
        // moved remotely gets the local content under the remote parent.
        const bool remoteParent = !L.edits.moved.count(s) && R.edits.moved.count(s);
        n.parent = remoteParent ? r.parent : l.parent;
        parentFromRemote[s] = remoteParent;
        out.nodes[s] = n;
    }
    // Crossed moves: a remote parent that closes a loop gives way to the
    // local one.
    const auto parentOf = [&out](const QString& s) {
        const auto it = out.nodes.find(s);
        return it == out.nodes.end() ? QString() : it->second.parent;
    };
    // Example: A and B lie under a root, the local side moves A under B and the remote side B
    // under A. Taken together, A and B are each other's parent. B's parent came from the remote
    // side, so B goes back under the root and the loop is open. Each further round has cleared at
    // least one remote parent, so the search ends.
    for (bool again = true; again;) {
        again = false;
        for (const auto& n : out.nodes) {
            std::vector<QString> path;
            std::set<QString> seen;
            QString at = n.first;
            // Climbs until there is no parent, which means no loop, or until a node comes up a
            // second time; that node is then left in "at".
            for (; !at.isEmpty() && seen.insert(at).second; at = parentOf(at))
                path.push_back(at);
            if (at.isEmpty())
                continue;
            // The path may begin outside the loop: for X, A, B with A met again, only A and B are
            // in it, and X merely hangs below.
            const auto loop = std::find(path.begin(), path.end(), at);
            // A node deleted on one side that a move brings back, inside
            // the loop: the merge puts it back where the loop opens, which
            // any of their places may be.
            bool recreated = false;
            for (auto it = loop; it != path.end(); ++it)
                recreated = recreated || !(local.nodes.count(*it) && remote.nodes.count(*it));
            for (auto it = loop; it != path.end(); ++it)
                out.nodes[*it].anyParent = out.nodes[*it].anyParent || recreated;
            // A node on one side only has no entry here, and operator[] gives false for it. The
            // at() on the local nodes is therefore reached only for nodes both sides have.
            for (auto it = loop; it != path.end(); ++it)
                if (parentFromRemote[*it]) {
                    // Keep the remote parent before it is overwritten: mergeDifferences() accepts
                    // either of the two.
                    out.nodes[*it].otherParent = out.nodes[*it].parent;
                    out.nodes[*it].parent = local.nodes.at(*it).parent;
                    parentFromRemote[*it] = false;
                    again = true;
                }
            // Parents have changed, so paths are looked at afresh from the first node.
            if (again)
                break;
        }
    }
    // A node deleted on one side stays when a node that stays ends below
    // it: one changed on the other side, or moved there by it. Nodes that
    // were below it before, and were moved away, do not keep it.
    std::map<QString, std::vector<QString>> below;
    for (const auto& n : out.nodes) {
        below[n.second.parent].push_back(n.first);
        // A node that may end under either of two parents keeps both of them.
        if (!n.second.otherParent.isEmpty())
            below[n.second.otherParent].push_back(n.first);
    }
    std::map<QString, bool> stays;
    // Example: the remote side deleted folder F with the notes C and D, and the local side edited
    // C. C is not in unchangedOneSide, so it stays and F stays for it, while D goes. Results are
    // remembered in stays, so a node is worked out once.
    const std::function<bool(const QString&)> keep = [&](const QString& s) {
        const auto known = stays.find(s);
        if (known != stays.end())
            return known->second;
        bool k = !unchangedOneSide.count(s);
        stays[s] = k; // a loop through a second parent ends here
        // The recursion may add empty entries to below; a std::map leaves the vector being walked
        // here in place, which a container that moves its entries would not.
        for (const QString& c : below[s])
            k = keep(c) || k;
        return stays[s] = k;
    };
    for (const QString& s : unchangedOneSide)
        if (!keep(s))
            out.nodes.erase(s);
    // The order each parent's children keep.
    for (auto& n : out.nodes) {
        // The children of an unordered node stay empty here, and mergeDifferences() does not
        // compare them.
        if (!n.second.ordered)
            continue;
        const QString& p = n.first;
        const bool onL = L.hasNode(p), onR = R.hasNode(p);
        // The side that has the node decides; with both, the local order holds unless the remote
        // side alone moved something in it. Example: a child added locally and another moved
        // remotely gives the remote order; moves on both sides give the local one.
        const bool localDecides = !onR
            || (onL && (L.changedList(local.nodes.at(p).children)
                        || !R.changedList(remote.nodes.at(p).children)));
        const MergeState::Node& d = (localDecides ? local : remote).nodes.at(p);
        // Children whose place is open are left out, as are those the deciding side does not list.
        // The expected order thus says nothing about where they go.
        n.second.children = referenceOrder(d.children, [&out, &p](const QString& c) {
            const auto it = out.nodes.find(c);
            return it != out.nodes.end() && it->second.parent == p && it->second.otherParent.isEmpty()
                && !it->second.anyParent;
        });
    }

    // Attachments: the same for each, with its owner for a parent.
    std::set<QString> atts;
    for (const auto& a : local.attachments)
        atts.insert(a.first);
    for (const auto& a : remote.attachments)
        atts.insert(a.first);
    for (const QString& s : atts) {
        const bool onL = L.hasAttachment(s), onR = R.hasAttachment(s);
        // Left out of the expected state altogether; mergeDifferences() skips the same kinds when
        // it looks for unexpected attachments.
        if (local.uncheckedKinds.count((onL ? local : remote).attachments.at(s).kind))
            continue;
        MergeState::Attachment a;
        if (onL && onR) {
            const MergeState::Attachment& l = local.attachments.at(s);
            const MergeState::Attachment& r = remote.attachments.at(s);
            // Content and owner are chosen apart, as for nodes: edited locally and moved remotely,
            // the attachment has the local content and the remote owner. The kind stays the local
            // one.
            a = l;
            if (!L.edits.content.count(s) && R.edits.content.count(s))
                a.content = r.content;
            if (!L.edits.moved.count(s) && R.edits.moved.count(s))
                a.owner = r.owner;
        } else {
            const Side& one = onL ? L : R;
            a = one.state.attachments.at(s);
            // Its owner brought back to the other side brings it along.
            const bool ownerBack = !one.other.nodes.count(a.owner);
            if (!one.changedAttachment(s) && !ownerBack)
                continue;
        }
        // The nodes are settled by now, so an owner not found here goes, and its attachment goes
        // with it.
        if (!out.nodes.count(a.owner))
            continue;
        out.attachments[s] = a;
    }
    // The lookup is made for its side effect: operator[] creates an empty list for each owner and
    // kind in use, which the next loop fills.
    for (const auto& a : out.attachments)
        out.lists[a.second.owner][a.second.kind];
    for (auto& owner : out.lists)
        for (auto& kind : owner.second) {
            if (out.unorderedKinds.count(kind.first))
                continue;
            const QString& o = owner.first;
            const QString& k = kind.first;
            // An owner or kind that a side does not have gives an empty list.
            const auto listOf = [&o, &k](const MergeState& st) {
                const auto it = st.lists.find(o);
                if (it == st.lists.end())
                    return QStringList();
                const auto kt = it->second.find(k);
                return kt == it->second.end() ? QStringList() : kt->second;
            };
            const bool onL = L.hasNode(o), onR = R.hasNode(o);
            // The same choice as for the children of a node, but made for each kind, so two kinds
            // of one owner may follow different sides.
            const bool localDecides =
                !onR || (onL && (L.changedList(listOf(local)) || !R.changedList(listOf(remote))));
            kind.second = referenceOrder(listOf(localDecides ? local : remote), [&out, &o](const QString& e) {
                const auto it = out.attachments.find(e);
                return it != out.attachments.end() && it->second.owner == o;
            });
        }
    return out;
}

namespace {

// The elements of the merged list that the reference names, in merged order.
QStringList restricted(const QStringList& merged, const QStringList& reference)
{
    // Example: for the reference a, b a merged a, x, b gives a, b, which agrees, as x is passed
    // over. A merged b, x, a gives b, a, and a merged a alone gives a; both of these differ.
    const std::set<QString> named(reference.begin(), reference.end());
    QStringList out;
    for (const QString& e : merged)
        if (named.count(e))
            out << e;
    return out;
}

} // namespace

// Goes from expected to merged for what is missing or different, then back for what should not be
// there. The lists come last and are compared by order alone.
QStringList mergeDifferences(const MergeState& expected, const MergeState& merged)
{
    QStringList out;
    for (const auto& n : expected.nodes) {
        const auto it = merged.nodes.find(n.first);
        if (it == merged.nodes.end()) {
            out << QStringLiteral("missing %1 %2").arg(n.first, n.second.content);
            // A missing node is reported once; its parent, content and children are not compared
            // as well.
            continue;
        }
        // With anyParent set any place passes; with otherParent set either of two does.
        if (it->second.parent != n.second.parent && !n.second.anyParent
            && (n.second.otherParent.isEmpty() || it->second.parent != n.second.otherParent))
            out << QStringLiteral("%1 %2: under %3, expected under %4")
                       .arg(n.first, n.second.content, it->second.parent, n.second.parent);
        if (it->second.content != n.second.content)
            out << QStringLiteral("%1: '%2', expected '%3'").arg(n.first, it->second.content, n.second.content);
        if (n.second.ordered) {
            const QStringList got = restricted(it->second.children, n.second.children);
            if (got != n.second.children)
                out << QStringLiteral("children of %1 %2: %3, expected %4")
                           .arg(n.first, n.second.content, got.join(QLatin1Char(',')),
                                n.second.children.join(QLatin1Char(',')));
        }
    }
    for (const auto& n : merged.nodes)
        if (!expected.nodes.count(n.first))
            out << QStringLiteral("unexpected %1 %2").arg(n.first, n.second.content);

    for (const auto& a : expected.attachments) {
        const auto it = merged.attachments.find(a.first);
        if (it == merged.attachments.end()) {
            out << QStringLiteral("missing %1 %2 %3 of %4").arg(a.second.kind, a.first, a.second.content, a.second.owner);
            continue;
        }
        if (it->second.owner != a.second.owner)
            out << QStringLiteral("%1 %2 of %3, expected of %4").arg(a.second.kind, a.first, it->second.owner, a.second.owner);
        if (it->second.content != a.second.content)
            out << QStringLiteral("%1 %2: '%3', expected '%4'").arg(a.second.kind, a.first, it->second.content, a.second.content);
    }
    // Attachments of unchecked kinds were never entered in the expected state, so finding them
    // here is no difference.
    for (const auto& a : merged.attachments)
        if (!expected.attachments.count(a.first) && !expected.uncheckedKinds.count(a.second.kind))
            out << QStringLiteral("unexpected %1 %2 %3 of %4").arg(a.second.kind, a.first, a.second.content, a.second.owner);
    for (const auto& owner : expected.lists)
        for (const auto& kind : owner.second) {
            if (expected.unorderedKinds.count(kind.first))
                continue;
            // Stays empty when the merged state has no such owner or kind, which is a difference
            // only if something was expected in the list.
            QStringList got;
            const auto it = merged.lists.find(owner.first);
            if (it != merged.lists.end() && it->second.count(kind.first))
                got = restricted(it->second.at(kind.first), kind.second);
            if (got != kind.second)
                out << QStringLiteral("%1 of %2: %3, expected %4")
                           .arg(kind.first, owner.first, got.join(QLatin1Char(',')), kind.second.join(QLatin1Char(',')));
        }
    return out;
}

} // namespace vlmtest
