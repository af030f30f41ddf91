#include "db/a-db-utils.h"

#include "frame/diag.h"

#include <QDir>
#include <QMap>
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
    QString root;
    bool failed = false;
    {
        QMutexLocker lock(&g_rootMutex);
        if (!g_root.isEmpty())
            return g_root;
        if (qEnvironmentVariableIsSet("VLM_ROOT_DIR"))
            g_root = qEnvironmentVariable("VLM_ROOT_DIR") + QLatin1Char('/');
        else
            g_root = QDir::homePath() + QStringLiteral("/appdata/roaming") + QLatin1Char('/') + appOrganizationName()
                + QLatin1Char('/');
        failed = !QDir(g_root).exists() && !QDir().mkpath(g_root);
        root = g_root;
    }
    // Logged after the lock is released: the run-log writer asks for the data
    // root too, and would otherwise wait for this very lock.
    if (failed)
        VLM_FAIL(QStringLiteral("Failed to create appdata_root"));
    return root;
}

void resetAppDataRootDir()
{
    QMutexLocker lock(&g_rootMutex);
    g_root.clear();
}

QString ensureDirPath(const QString& folder, const QString& name)
{
    const QString path = folder + name;
    if (!QDir(path).exists() && !QDir().mkpath(path))
        VLM_FAIL(QStringLiteral("Failed to create directory:") + path);
    return path;
}

namespace {
QMutex g_mediaMutex;
QString g_mediaBase;
QMap<int, QString> g_mediaSubdirs;
} // namespace

void setMediaBaseDir(const QString& folder)
{
    // An empty folder means no database folder, not the file-system root.
    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    {
        QMutexLocker lock(&g_mediaMutex);
        g_mediaSubdirs.clear();
        g_mediaBase = base;
    }
    if (!base.isEmpty() && !QDir(base).exists())
        VLM_FAIL(QStringLiteral("expected valid directory ") + folder);
}

QString currentDbFolder()
{
    QMutexLocker lock(&g_mediaMutex);
    return g_mediaBase;
}

QString mediaSubdir(int type)
{
    QString base;
    {
        QMutexLocker lock(&g_mediaMutex);
        const auto it = g_mediaSubdirs.constFind(type);
        if (it != g_mediaSubdirs.constEnd())
            return it.value();
        base = g_mediaBase;
    }
    if (base.isEmpty() && type >= 0 && type <= 4) {
        // Without a database folder the media folders would land in the
        // working folder.
        VLM_FAIL(QStringLiteral("expected media base directory"));
        return QString();
    }
    // Folders are made outside the lock: making one may log.
    QString dir;
    switch (type) {
    case 0: dir = ensureDirPath(base, QStringLiteral("media-aux/")); break;
    case 1: dir = ensureDirPath(base, QStringLiteral("mp/")); break;
    case 2: dir = ensureDirPath(mediaSubdir(0), QStringLiteral("mp1/")); break;
    case 3: dir = ensureDirPath(mediaSubdir(0), QStringLiteral("mp2/")); break;
    case 4: dir = ensureDirPath(mediaSubdir(0), QStringLiteral("mp3/")); break;
    default: VLM_FAIL(QStringLiteral("invalid directory type provided")); break;
    }
    QMutexLocker lock(&g_mediaMutex);
    // A switch of database while the folder was made must not cache a folder
    // of the previous database.
    if (g_mediaBase == base)
        g_mediaSubdirs.insert(type, dir);
    return dir;
}

} // namespace dbp
