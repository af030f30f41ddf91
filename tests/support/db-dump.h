#pragma once
// Canonical dumps for comparing databases: every table of a file as sorted
// text lines, and everything a loaded database holds in memory. Two dumps
// are equal exactly when the stored (or loaded) values are.

#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class VlmDB;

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

// The loaded model in tree order: every item below the root with all its
// stored fields, card geometry, notes (texts read), images (loaded on
// demand), links and extensions; then the word groups and their words. A
// load on demand reads the file only.
QStringList dumpModel(VlmDB& db);

// The first line where two dumps differ, for a test's failure message.
QString firstDifference(const QStringList& a, const QStringList& b);

} // namespace vlmtest
