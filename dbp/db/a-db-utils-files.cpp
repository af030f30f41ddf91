// Database file and folder names, archive names, file operations that
// replace a target, and the topic of an id in the data database.
#include "db/a-db-utils.h"

#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/ktfolder.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QThread>

#define VLM_UNIT "a-db-utils"

namespace dbp {

namespace {
QString g_dbFileOverride;
} // namespace

QString dbFilePath()
{
    if (!g_dbFileOverride.isEmpty())
        return g_dbFileOverride;
    // currentDbFolder ends with a slash or is empty; when it is empty the result is a bare file
    // name, relative to the working folder.
    return currentDbFolder() + QStringLiteral("v6-velmora.n8d");
}

void setDbFilePathOverride(const QString& path)
{
    g_dbFileOverride = path;
}

ktTopic* topicByOid(int oid)
{
    if (!isDataDBOpen())
        return nullptr;
    // The cast gives null for a null item as well as for an item of another class, so callers need
    // only one test.
    return dynamic_cast<ktTopic*>(dataDB()->itemById(oid));
}

void databaseFolders(QStringList& names)
{
    names.clear();
    // Added before the folder check, so the list has this entry even without a "dbs/" folder. It
    // is not part of found, so the sort cannot move it from the front.
    names << QStringLiteral("default");
    const QDir dbs(appDataRootDir() + QStringLiteral("dbs/"));
    if (!dbs.exists())
        return;
    QStringList found;
    const QStringList subdirs = dbs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& d : subdirs) {
        // QDir::filePath adds no slash after the folder name, so the file name brings one: "work"
        // is tested as "dbs/work/v6-velmora.n8d".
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
    const QString s = suffix.trimmed();
    if (s.isEmpty())
        return QStringLiteral("v6-velmora.nvz");
    return QStringLiteral("v6-velmora-%1.nvz").arg(s);
}

QString imageFileFilter()
{
    return QStringLiteral("Images (*.png *.xpm *.jpg *.bmp *.PNG *.XPM *.JPG *.BMP)");
}

bool copyFileOver(const QString& source, const QString& target)
{
    // QFile::copy refuses to overwrite, so an existing target has to go first. If it cannot be
    // removed, no copy is tried.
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
    // QFile::rename refuses an existing target too, so the same removal comes first; if that fails
    // the source keeps its name.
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

namespace {
std::function<bool()> g_networkCheck;
} // namespace

void setNetworkCheck(std::function<bool()> check)
{
    g_networkCheck = std::move(check);
}

bool countNetworkAddresses()
{
    if (g_networkCheck)
        return g_networkCheck();
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& ni : interfaces) {
        const auto f = ni.flags();
        // A loop-back interface usually has an address even on a machine without a network, so
        // counting it would make the answer true almost everywhere.
        if (!(f & QNetworkInterface::IsUp) || (f & QNetworkInterface::IsLoopBack))
            continue;
        const int n = ni.addressEntries().size();
        // The first match ends the search, so the logged number belongs to one interface and is
        // not a total.
        if (n > 0) {
            qCDebug(vlmLog, "detected network interface with number of IP:%d", n);
            return true;
        }
    }
    return false;
}

void sleepMs(int milliseconds)
{
    // A negative int turned into ulong would become a huge wait; the clamp makes -5 a wait of 0.
    QThread::msleep(ulong(qMax(0, milliseconds)));
}

} // namespace dbp
