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

} // namespace vlmtest
