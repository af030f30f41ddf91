#pragma once
// File operations that replace an existing target; each logs and returns
// false on failure.

#include <QString>

namespace dbp {

bool copyFileOver(const QString& source, const QString& target);
bool renameFileOver(const QString& source, const QString& target);
// True when the folder is gone afterwards (also when it never existed).
bool deleteRecursively(const QString& folder);

} // namespace dbp
