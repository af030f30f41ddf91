#pragma once
// The outcome a merge of two copies must have, worked out from what each
// copy holds after its edits and what the test knows it edited: a check of
// the result that does not ask the merge. Counterparts are matched by SYID.
//
// The rules, as the merge keeps them:
// - A node or attachment on both sides stays; one on one side only stays
//   when that side made it, changed it (for a node: its content, its place,
//   an attachment, or a node that stays and ends below it, not one moved
//   away on the other side), or when its owner comes
//   back to the other side with it; otherwise the other side deleted it.
// - Content set on both sides: the local one; on one side: that side's.
// - The place (parent, owner): the local one when the local side moved it,
//   else the remote one when the remote side did. Moves that cross (each
//   under the other) keep the local shape where they close a loop, at
//   least one of them: either parent is right for the remote moves in it.
// - A list changed on one side (an element moved there, within it or into
//   it; a new element alone changes no order) takes that side's order;
//   changed on both, or on neither, the local order. The elements the
//   deciding side holds keep its order among them.

#include <QString>
#include <QStringList>

#include <map>
#include <set>

namespace vlmtest {

struct MergeState {
    struct Node {
        QString parent; // empty for a root
        // A crossed move gives the merge a choice: which one of the moves
        // that close the loop gives way is not told.
        QString otherParent;
        bool anyParent = false; // in such a loop with a node brought back
        QString content;
        QStringList children;
        bool ordered = true; // the children's order matters
    };
    struct Attachment {
        QString owner;
        QString kind; // attachments of one kind form one list of the owner
        QString content;
    };
    std::map<QString, Node> nodes;
    std::map<QString, Attachment> attachments;
    // Each owner's attachments of each kind, in order.
    std::map<QString, std::map<QString, QStringList>> lists;
    // Kinds whose order does not matter.
    std::set<QString> unorderedKinds;
    // Kinds that only tell whether their owner changed: the merge may
    // settle them otherwise (links made apart that close a loop).
    std::set<QString> uncheckedKinds;

    void addNode(const QString& syid, const QString& parent, const QString& content, bool ordered = true);
    void addAttachment(const QString& syid, const QString& owner, const QString& kind, const QString& content);
};

// What one side did since the last sync beyond what the states show (new
// objects are those without a counterpart in the base): content set (also
// to the value it had), moves (also within a list, also to the same place).
struct SideEdits {
    std::set<QString> content; // nodes and attachments
    std::set<QString> moved;   // nodes and attachments
    void clear()
    {
        content.clear();
        moved.clear();
    }
};

// The expected state of both copies after the merge of local and remote.
MergeState expectedMerge(const MergeState& base, const MergeState& local, const SideEdits& localEdits,
                         const MergeState& remote, const SideEdits& remoteEdits);

// Where the merged state differs from the expected one; empty when it does
// not. Lists are compared as the rules allow: each list's order among the
// elements its deciding side holds.
QStringList mergeDifferences(const MergeState& expected, const MergeState& merged);

} // namespace vlmtest
