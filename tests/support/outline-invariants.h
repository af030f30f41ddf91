#pragma once
// The outline's invariants, which every command, the import and the merge
// keep: one recycle bin at most, right under the root; a project topic with
// its project root; every dependency link between two items of the tree.
// Checked on the loaded tree and on the rows of its file.

#include <QStringList>

class VlmDB;

namespace vlmtest {

// One line per broken invariant ("memory: ..." or "file: ..."), empty when
// all hold. The file is read on the database's own connection.
QStringList outlineInvariantFaults(VlmDB& db);

// Where the id indexes (items, notes, images, links, words, word groups) and
// the tree and vocabulary disagree, one line each, empty when they agree:
// every such object held with a row id is indexed under it, and every
// indexed one is held under the id it has (an object deleted or rolled back
// that stays indexed would give its id out twice). Memory only, linear in
// the tree.
QStringList idIndexFaults(const VlmDB& db);

} // namespace vlmtest
