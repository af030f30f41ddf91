#pragma once
// Canonical dumps for comparing databases: every table of a file as sorted
// text lines, and everything a loaded database holds in memory. Two dumps
// are equal exactly when the stored (or loaded) values are.

#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class VlmDB;
class ktItem;

namespace vlmtest {

// One line per row, "table: column=value; ...", values typed as stored
// (NULL, i:integer, r:real with 17 digits, t:"text" escaped, b:hex); rows
// sorted within their table, tables by name. Columns named in skip ("table.
// column", or "column" for every table) are left out.
QStringList dumpTables(QSqlDatabase& db, const QStringList& skip = QStringList());
// The same for a file, read on a connection of its own.
QStringList dumpFile(const QString& path, const QStringList& skip = QStringList());
// The first value of the first row of a statement run on a connection of
// its own to the file: what another reader of the file sees now. An invalid
// value when there is no row or the statement fails.
QVariant readFile(const QString& path, const QString& statement);

// What a dump of a loaded model shows and how it names the objects.
struct ModelDumpOptions {
    enum class Names {
        // By row id, with every stored field: parents, sibling keys,
        // counters, card geometry, project and code-root records; every
        // list in its stored order. A reload gives back exactly this.
        RowIds,
        // The content the user sees, each object named by its SYID; links,
        // words and word groups as sets (a merge keeps no order of them).
        // Two synced copies agree on this.
        Syids,
        // The same content with every name "#", for copies whose SYIDs are
        // made anew.
        None,
    };
    Names names = Names::RowIds;
    // Content only: the tree in memory as its file must keep it. A note is
    // shown by its plain text and picture count (the HTML an editor holds
    // is not the HTML it stores) and left out when it holds neither (the
    // note view makes one in memory for an item shown without a note, and
    // the root has no row to keep one); a link by its target's title; the
    // groups in their stored order.
    bool againstFile = false;
};

// The loaded model in tree order, one line per fact: every item (the root
// too, in a content dump) with its notes (texts read), images (loaded on
// demand), links and extensions; then the word groups and their words. A
// load on demand reads the file only. Texts of a content dump keep to their
// line (a line break shows as "\n").
QStringList dumpModel(VlmDB& db, const ModelDumpOptions& options = {});

// The database file loaded afresh on a connection of its own, dumped as
// dumpModel does: what the next start shows. One line "<load failed>" when
// it does not load.
QStringList dumpModelOfFile(const QString& path, const ModelDumpOptions& options = {});

// The marks of an item as a content dump shows them: to-do and percentage,
// colour, hotspot level and kind, font attributes, retired.
QString itemMarks(const ktItem* item);

// The first line where two dumps differ, for a test's failure message.
QString firstDifference(const QStringList& a, const QStringList& b);

// The lines only one of two model dumps has, order aside: "memory: " and
// then "file: " before each line.
QStringList linesApart(const QStringList& memory, const QStringList& file);

} // namespace vlmtest
