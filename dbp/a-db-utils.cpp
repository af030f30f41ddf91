/*
 * Works out where the program keeps its data, creates folders on demand and holds the list of
 * graph layout names. The data root is found on the first request, kept in a string that the mutex
 * guards, and worked out again only after a reset has emptied it.
 */
#include "a-db-utils.h"

#include "diag.h"

#include <QDir>
#include <QMutex>

#define VLM_UNIT "a-db-utils"

namespace dbp {

namespace {
QMutex g_rootMutex;
QString g_root;
} // namespace

const QStringList& graphvizLayouts()
{
    static const QStringList names{QStringLiteral("fdp"),   QStringLiteral("dot"),  QStringLiteral("osage"),
                                   QStringLiteral("twopi"), QStringLiteral("circo"), QStringLiteral("neato")};
    return names;
}

bool isGraphLayoutAvailable(const QString& name)
{
    return graphvizLayouts().contains(name.trimmed());
}

QString appOrganizationName()
{
    return QStringLiteral("VelmoraOrganizer");
}

QString appDataRootDir()
{
    QMutexLocker lock(&g_rootMutex);
    if (!g_root.isEmpty())
        return g_root;
    if (qEnvironmentVariableIsSet("VLM_ROOT_DIR"))
        g_root = qEnvironmentVariable("VLM_ROOT_DIR") + QLatin1Char('/');
    else
        g_root = QDir::homePath() + QStringLiteral("/appdata/roaming") + QLatin1Char('/') + appOrganizationName()
            + QLatin1Char('/');
    if (!QDir(g_root).exists() && !QDir().mkpath(g_root))
        VLM_FAIL(QStringLiteral("Failed to create appdata_root"));
    return g_root;
}

void resetAppDataRootDir()
{
    QMutexLocker lock(&g_rootMutex);
    g_root.clear();
}

QString ensureDirPath(const QString& folder, const QString& name)
{
    // The parts are joined without a separator: "/data/" and "mp/" give "/data/mp/", so folder
    // must bring its own slash.
    const QString path = folder + name;
    if (!QDir(path).exists() && !QDir().mkpath(path))
        VLM_FAIL(QStringLiteral("Failed to create directory:") + path);
    return path;
}

} // namespace dbp
