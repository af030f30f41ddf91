#pragma once
// File operations that replace an existing target; each logs and returns
// false on failure.

#include <QByteArray>
#include <QString>

namespace dbp {

bool copyFileOver(const QString& source, const QString& target);
bool renameFileOver(const QString& source, const QString& target);
// True when the folder is gone afterwards (also when it never existed).
bool deleteRecursively(const QString& folder);

// The first bytes of the open file, at most cap (of those there are), read
// from its start whatever the descriptor's position: outside input read
// within a bound.
QByteArray readFileStart(int fd, qint64 cap);

// The database files SQLite holds open in this process (the data file),
// known by device and inode, so that another name for one (a second hard
// link, a symbolic link) is known too. A descriptor of such a file opened
// and closed anywhere else in the process would drop every POSIX lock the
// process holds on it, SQLite's own included: code that opens a file it was
// handed from outside asks first. Any thread; counted, as one file may be
// held twice.
void holdDatabaseFile(const QString& path);
void releaseDatabaseFile(const QString& path);
bool isHeldDatabaseFile(const QString& path);

} // namespace dbp
