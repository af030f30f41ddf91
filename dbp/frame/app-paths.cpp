#include "frame/app-paths.h"

#include "frame/diag.h"
#include "frame/safe-names.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

#include <cstdio>

#define VLM_UNIT "utils"

namespace dbp {

namespace {
QMutex g_rootMutex;
QString g_root;
} // namespace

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
QMutex g_cacheMutex;
QString g_logDir;
QString g_archivesDir;

QString g_installDir;

QString applicationDir()
{
    if (!g_installDir.isEmpty())
        return g_installDir;
    // Without an application object there is no executable folder to ask.
    if (!QCoreApplication::instance())
        return QDir::currentPath();
    return QCoreApplication::applicationDirPath();
}
} // namespace

QString sample_db_path()
{
    return applicationDir() + QStringLiteral("/outline-sample.n8d");
}

void setInstallDirOverride(const QString& folder)
{
    g_installDir = folder;
    while (g_installDir.endsWith(QLatin1Char('/')))
        g_installDir.chop(1);
}

QString templates_db_path()
{
    return applicationDir() + QStringLiteral("/v6-templates.n8d");
}

QString temporary_db_path()
{
    return appDataRootDir() + QStringLiteral("temporary-db.tmp2");
}

QString dbox_tokens_path()
{
    return appDataRootDir() + QStringLiteral("dbox.tokens");
}

// A folder computed once and kept for the run. It is not computed under the
// lock: computing may log, and the run-log writer asks for log_dir while it
// runs.
namespace {
template <class Make>
QString keptFolder(QString& slot, Make make)
{
    {
        QMutexLocker lock(&g_cacheMutex);
        if (!slot.isEmpty())
            return slot;
    }
    const QString dir = make();
    QMutexLocker lock(&g_cacheMutex);
    if (slot.isEmpty())
        slot = dir;
    return slot;
}
} // namespace

QString log_dir()
{
    return keptFolder(g_logDir, [] {
        // Not through ensureDirPath: its warning would come back into the
        // run-log writer, which is the usual caller.
        const QString dir = appDataRootDir() + QStringLiteral("log/");
        if (!QDir(dir).exists() && !QDir().mkpath(dir))
            std::fprintf(stderr, "Failed to create directory:%s\n", qUtf8Printable(dir));
        return dir;
    });
}

QString run_log_path()
{
    return log_dir() + QStringLiteral("velmora-run.log");
}

QString run_log_backup_path()
{
    return log_dir() + QStringLiteral("velmora-run-bak.log");
}

QString sync_log_archives_dir()
{
    return keptFolder(g_archivesDir,
                      [] { return ensureDirPath(appDataRootDir(), QStringLiteral("sync-log-archives/")); });
}

QString tmp_code_area_dir()
{
    return ensureDirPath(appDataRootDir(), QStringLiteral("tmp_code_area/"));
}

QString tmp_sync_area_dir(const QString& compositeId)
{
    if (compositeId.isEmpty())
        return ensureDirPath(appDataRootDir(), QStringLiteral("tmp_sync_area/"));
    const QString folder = QStringLiteral("tmp_sync_area4") + compositeId;
    if (!isPlainFileName(folder)) {
        VLM_FAIL(QStringLiteral("invalid sync area id: ") + compositeId);
        return QString();
    }
    return ensureDirPath(appDataRootDir(), folder + QLatin1Char('/'));
}

QString sync_log_path(const QString& compositeId)
{
    const QString dir = tmp_sync_area_dir(compositeId);
    return dir.isEmpty() ? QString() : dir + QStringLiteral("sync.log");
}

bool is_default_db_name(const QString& name)
{
    return name.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0;
}

void resetWellKnownPaths()
{
    QMutexLocker lock(&g_cacheMutex);
    g_logDir.clear();
    g_archivesDir.clear();
}

} // namespace dbp
