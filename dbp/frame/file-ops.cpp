#include "frame/file-ops.h"

#include "frame/diag.h"

#include <QDir>
#include <QFile>

#define VLM_UNIT "file-ops"

namespace dbp {

namespace {

// Clears the target, then copies or renames the source onto it; doing and
// done name the operation in the failure lines ("copying", "copy").
bool putFileOver(bool (*put)(const QString&, const QString&), const char* doing, const char* done,
                 const QString& source, const QString& target)
{
    if (QFile::exists(target) && !QFile::remove(target)) {
        VLM_FAIL(QStringLiteral("failed to delete while %1 over ").arg(QLatin1String(doing)) + target);
        return false;
    }
    if (!put(source, target)) {
        VLM_FAIL(QStringLiteral("failed to %1 file %2 %3").arg(QLatin1String(done), source, target));
        return false;
    }
    return true;
}

} // namespace

bool copyFileOver(const QString& source, const QString& target)
{
    return putFileOver(&QFile::copy, "copying", "copy", source, target);
}

bool renameFileOver(const QString& source, const QString& target)
{
    return putFileOver(&QFile::rename, "renaming", "rename", source, target);
}

bool deleteRecursively(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return true;
    if (!dir.removeRecursively()) {
        VLM_FAIL(QStringLiteral("failed to delete recursively ") + folder);
        return false;
    }
    return true;
}

} // namespace dbp
