#include "frame/file-ops.h"

#include "frame/diag.h"

#include <QDir>
#include <QFile>

#define VLM_UNIT "file-ops"

namespace dbp {

bool copyFileOver(const QString& source, const QString& target)
{
    if (QFile::exists(target) && !QFile::remove(target)) {
        VLM_FAIL(QStringLiteral("failed to delete while copying over ") + target);
        return false;
    }
    if (!QFile::copy(source, target)) {
        VLM_FAIL(QStringLiteral("failed to copy file %1 %2").arg(source, target));
        return false;
    }
    return true;
}

bool renameFileOver(const QString& source, const QString& target)
{
    if (QFile::exists(target) && !QFile::remove(target)) {
        VLM_FAIL(QStringLiteral("failed to delete while renaming over ") + target);
        return false;
    }
    if (!QFile::rename(source, target)) {
        VLM_FAIL(QStringLiteral("failed to rename file %1 %2").arg(source, target));
        return false;
    }
    return true;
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
