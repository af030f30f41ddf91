#pragma once
// A consistent copy of an open database taken through SQLite itself (its
// online backup), for a job to read on a connection of its own while the
// program goes on with the file. Never a copy of the file's bytes: a second
// descriptor of a file SQLite holds open, once closed, drops SQLite's locks
// on it.

#include <QString>

class QSqlDatabase;

namespace dbp {

// The thread of the connection. Copies the committed content of the
// connection's database into a new file at target, in one step: a copy of
// the moment of the call, which no later write reaches. Refused while the
// connection is inside a unit of work (its writes are not the file's yet).
// False, with the reason in error and the target removed, when SQLite
// refuses.
bool snapshotDatabase(const QSqlDatabase& source, const QString& target, QString* error = nullptr);

} // namespace dbp
