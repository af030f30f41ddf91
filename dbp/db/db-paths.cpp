/*
 * Derives the database's file, media and archive names from a base folder held in memory.
 * setMediaBaseDir() has to run first: dbFilePath() (unless overridden) and mediaSubdir() build on
 * that folder. One mutex guards the base and the cache of media folders, and it is released while
 * folders are made. Changing the base empties the cache, so cached paths belong to the current
 * database.
 */
#include "db/db-paths.h"

#include "frame/app-paths.h"
#include "frame/diag.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>

#define VLM_UNIT "db-paths"

namespace dbp {

namespace {
QString g_dbFileOverride;
} // namespace

QString dbFilePath()
{
    if (!g_dbFileOverride.isEmpty())
        return g_dbFileOverride;
    return currentDbFolder() + QStringLiteral("v6-velmora.n8d");
}

// Affects dbFilePath() alone; currentDbFolder() and the media folders keep following
// setMediaBaseDir().
void setDbFilePathOverride(const QString& path)
{
    g_dbFileOverride = path;
}

void databaseFolders(QStringList& names)
{
    names.clear();
    // Listed without looking for its folder or file, so the result is never empty.
    names << QStringLiteral("default");
    const QDir dbs(appDataRootDir() + QStringLiteral("dbs/"));
    if (!dbs.exists())
        return;
    QStringList found;
    const QStringList subdirs = dbs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& d : subdirs) {
        if (QFile::exists(dbs.filePath(d) + QStringLiteral("/v6-velmora.n8d")))
            found << d;
        else
            VLM_FAIL(QStringLiteral("database folder empty ") + d);
    }
    found.sort(Qt::CaseInsensitive);
    names << found;
}

QString archiveFileName(const QString& suffix)
{
    // Blanks around the suffix are dropped: " old " gives "v6-velmora-old.nvz".
    const QString s = suffix.trimmed();
    if (s.isEmpty())
        return QStringLiteral("v6-velmora.nvz");
    return QStringLiteral("v6-velmora-%1.nvz").arg(s);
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
        // Clearing the cache and changing the base under one lock keeps a reader from pairing the
        // new base with an old media folder.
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

// A cached path returns at once; otherwise the base is copied under the lock and the folder made
// from that copy.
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
    // Types 2 to 4 call this function again for their parent, which takes the same non-recursive
    // mutex; holding it here would deadlock.
    case 2: dir = ensureDirPath(mediaSubdir(0), QStringLiteral("mp1/")); break;
    case 3: dir = ensureDirPath(mediaSubdir(0), QStringLiteral("mp2/")); break;
    case 4: dir = ensureDirPath(mediaSubdir(0), QStringLiteral("mp3/")); break;
    // The empty path is cached below, so an invalid type is reported once and then returns empty
    // silently until the base is set again.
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
