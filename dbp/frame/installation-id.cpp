#include "frame/installation-id.h"

#include "db/a-db-utils.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "snc/snc.h"

#include <QDataStream>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>

#define VLM_UNIT "about"

namespace dbp {

namespace {

QMutex g_idMutex;
QString g_id;
bool g_loaded = false;
bool g_created = false;

QString idFilePath()
{
    return appDataRootDir() + QStringLiteral(".iid");
}

bool isValidId(const QString& id)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{1,8}$"));
    return hex.match(id).hasMatch();
}

// Reads the id from the file; empty when the file is unreadable or holds no
// valid id.
QString readIdFile(const QString& path)
{
    QFile f(path);
    // Binary: the stream holds a length field whose bytes must not be
    // translated as line ends.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QDataStream in(&f);
    in.setVersion(QDataStream::Qt_5_4);
    QString id;
    in >> id;
    if (in.status() != QDataStream::Ok || !isValidId(id))
        return QString();
    return id;
}

bool writeIdFile(const QString& path, const QString& id)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&f);
    out.setVersion(QDataStream::Qt_5_4);
    out << id;
    out << "\n"; // the end mark: count 2, then 0x0A 0x00
    return out.status() == QDataStream::Ok && f.commit();
}
} // namespace

QString installationIdForTime(qint64 secsSinceEpoch)
{
    const qint32 now = qint32(secsSinceEpoch);
    const quint32 value = quint32(now - qint32(snc::kIdEpoch));
    return QString::number(value, 16).toUpper();
}

void generateInstallationId()
{
    const QString path = idFilePath();
    QString id;
    const bool existed = QFile::exists(path);
    if (existed)
        id = readIdFile(path);
    if (!id.isEmpty()) {
        QMutexLocker lock(&g_idMutex);
        g_id = id;
        return;
    }
    // A damaged file is not a reason to stop: the id only has to be stable
    // from now on, so a new one replaces it.
    id = installationIdForTime(currentSecsSinceEpoch());
    if (existed)
        VLM_FAIL(QStringLiteral("damaged installation id file replaced: ") + path);
    if (!writeIdFile(path, id))
        VLM_FAIL(QStringLiteral("failed to write installation id file: ") + path);
    qCDebug(vlmLog, "generated-app-id %s", qUtf8Printable(id));
    QMutexLocker lock(&g_idMutex);
    g_id = id;
    g_created = true;
}

QString installationId()
{
    {
        QMutexLocker lock(&g_idMutex);
        if (g_loaded)
            return g_id;
    }
    // Media names ask for the id from job threads too: one thread makes it,
    // the others wait for it. Logging happens outside g_idMutex.
    static QMutex once;
    QMutexLocker onceLock(&once);
    {
        QMutexLocker lock(&g_idMutex);
        if (g_loaded)
            return g_id;
    }
    generateInstallationId();
    QMutexLocker lock(&g_idMutex);
    g_loaded = true;
    return g_id;
}

bool installationIdCreatedThisRun()
{
    QMutexLocker lock(&g_idMutex);
    return g_created;
}

void resetInstallationId()
{
    QMutexLocker lock(&g_idMutex);
    g_id.clear();
    g_loaded = false;
    g_created = false;
}

int appVersionNumber()
{
    return 615;
}

QString appVersionString()
{
    QString s = QString::number(appVersionNumber());
    s.insert(1, QLatin1Char('.'));
    return s;
}

QString programId()
{
    return QStringLiteral("112");
}

QString welcomeQuery(const QString& suffix)
{
    return QStringLiteral("?progid=%1&ver=%2&verid=%3")
               .arg(programId())
               .arg(appVersionNumber())
               .arg(installationId())
        + suffix;
}

} // namespace dbp
