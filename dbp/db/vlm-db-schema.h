#pragma once
// The database schema: thirteen vlm_ tables, their indexes and the version
// row. Verification brings a freshly opened file up to the current version
// before anything is loaded from it.

#include <QStringList>

class QSqlDatabase;

namespace dbp {

constexpr int kSchemaVersion = 11;

// The thirteen table names in creation order.
const QStringList& schemaTables();

// Creates missing tables and indexes, stamps a new file, adds the columns an
// older file lacks and warns once about a file of a newer version (left as
// it is). Refuses, unchanged, a file that cannot be read as a database or
// holds tables but none of ours. False as soon as one statement fails.
bool verifySchema(QSqlDatabase& db);
// verifySchema for a file whose kind the caller has read (databaseFileKind)
// and found ours or new: the file's tables are not read a second time.
bool verifyOurSchema(QSqlDatabase& db);
// What a file opened on the connection is, read without changing it: a
// database of ours or a new (empty) one, a file SQLite cannot read as a
// database (the reason is SQLite's text), or another program's database.
enum class FileKind { OursOrNew, Unreadable, Foreign };
FileKind databaseFileKind(QSqlDatabase& db, QString* reason = nullptr);
// The index statements in order; false at the first failure.
bool createIndexes(QSqlDatabase& db);
// Adds the columns the stored version lacks, then stores the current
// version; false at the first failing statement (version left as it was).
bool upgradeDBSchema(QSqlDatabase& db, int version);

} // namespace dbp

namespace dbp {

// Adds the SQLite connection under the name and opens the file (SQLite makes
// a missing file). An existing file of zero bytes is refused without being
// touched: it is not a database, and the schema would otherwise be written
// into it. False when refused or the open fails (the reason is logged).
bool openConnection(QSqlDatabase& db, const QString& connectionName, const QString& path);
// How long a connection opened afterwards waits for a lock held by another
// connection to the file before its statement fails (5000 ms).
void setBusyTimeoutMs(int ms);
int busyTimeoutMs();

} // namespace dbp
