#pragma once
// The name of the open data database: "default" (the database in the data
// root), a name under "dbs/", or the folder path of a database opened by
// path; empty while none is open. The last non-empty name survives a close.
// GUI thread only.

#include <QString>

namespace dbp {

QString currentDBName();
// Sets the current name and, when it is not empty, the last name.
void setCurrentDBName(const QString& name);
QString lastDBName();

} // namespace dbp
