#pragma once
// The outline's invariants, which every command, the import and the merge
// keep: one recycle bin at most, right under the root; a project topic with
// its project root; every dependency link between two items of the tree.
// Checked on the loaded tree and on the rows of its file.

#include <QString>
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

// Where the rows of the file and the items of memory part, one line each,
// empty when they agree: a note, image, link, project root, task or code
// root row, or an item row, whose item (or parent) has no row in the file
// (the top row of a copy being stored names the staging parent, no row);
// an item of the tree bound to a row id that the file does not hold. An
// item without a row id yet waits for the store of its parent and is not
// named. A few joins on the database's own connection and one walk of the
// tree, cheap enough for every step of a random test.
QStringList orphanRowFaults(VlmDB& db);

// The item rows of a file, read on a plain connection of its own: how many
// are staged (the staging parent's and below; -1 when unreadable), and the
// rows that no walk down parent links reaches, neither from the root nor
// from the staging parent (a line for each of the first five, and one when
// the file cannot be read). A removal that took a parent before its
// children leaves such rows, which no later removal finds.
struct ItemRows {
    int staged = -1;
    QStringList unreachable;
};
ItemRows itemRowsOf(const QString& path);

// The rows of copies being stored (under the staging parent) whose item,
// note, image or link an id lookup of the database finds, one line each,
// empty when none does: a command reaching one by id would act on a copy
// that no view shows and that a cancel takes away. count, when given, is
// set to the number of staged rows looked up.
QStringList stagedLookupFaults(VlmDB& db, int* count = nullptr);

} // namespace vlmtest
