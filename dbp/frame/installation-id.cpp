#include "frame/installation-id.h"

#include "db/app-settings.h"
#include "frame/app-paths.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/url-opener.h"
#include "snc/snc.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#define VLM_UNIT "about"

namespace dbp {

namespace {

// How this process came by its id.
enum class IdOrigin {
    None,      // not loaded yet
    Read,      // from ".iid"
    Created,   // ".iid" was missing; the new id was written
    Unsaved,   // ".iid" was missing and could not be written
    Replaced,  // ".iid" could not be used; a new id took its place
};

QMutex g_idMutex;
QString g_id;
bool g_loaded = false;
IdOrigin g_origin = IdOrigin::None;
// What the user is told about an id file that could not be used.
QString g_problem;
bool g_problemShown = false;
bool g_welcomeOpened = false;

QString idFilePath()
{
    return appDataRootDir() + QStringLiteral(".iid");
}

bool isValidId(const QString& id)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{1,8}$"));
    return hex.match(id).hasMatch();
}

enum class ReadResult { Ok, CannotOpen, Damaged };

// Reads the id from the file; the id is set only with Ok; error holds the
// reason the file could not be opened.
ReadResult readIdFile(const QString& path, QString& id, QString& error)
{
    QFile f(path);
    // Binary: the stream holds a length field whose bytes must not be
    // translated as line ends.
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return ReadResult::CannotOpen;
    }
    QDataStream in(&f);
    in.setVersion(QDataStream::Qt_5_4);
    QString read;
    in >> read;
    if (in.status() != QDataStream::Ok || !isValidId(read))
        return ReadResult::Damaged;
    id = read;
    return ReadResult::Ok;
}

bool writeIdFile(const QString& path, const QString& id, QString& error)
{
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        QDataStream out(&f);
        out.setVersion(QDataStream::Qt_5_4);
        out << id;
        out << "\n"; // the end mark: count 2, then 0x0A 0x00
        if (out.status() == QDataStream::Ok && f.commit())
            return true;
    }
    error = f.errorString();
    return false;
}

void hold(const QString& id, IdOrigin origin, const QString& problem)
{
    QMutexLocker lock(&g_idMutex);
    g_id = id;
    g_origin = origin;
    g_problem = problem;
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
    QString readError;
    const bool existed = QFileInfo::exists(path);
    ReadResult read = ReadResult::Ok;
    if (existed) {
        read = readIdFile(path, id, readError);
        if (read == ReadResult::Ok) {
            hold(id, IdOrigin::Read, QString());
            return;
        }
    }
    // A file that cannot be used is no reason to stop: the id only has to
    // be unique and stable from now on, so a new one replaces it. The user
    // is told (prepareInstallationId), since it may point at a damaged or
    // locked data folder.
    id = installationIdForTime(currentSecsSinceEpoch());
    QString problem;
    if (existed && read == ReadResult::CannotOpen) {
        VLM_FAIL(QStringLiteral("unreadable installation id file replaced: %1: %2").arg(path, readError));
        problem = QStringLiteral("The installation id file %1 cannot be read: %2.").arg(path, readError);
    } else if (existed) {
        VLM_FAIL(QStringLiteral("damaged installation id file replaced: ") + path);
        problem = QStringLiteral("The installation id file %1 is damaged.").arg(path);
    }
    QString writeError;
    const bool written = writeIdFile(path, id, writeError);
    if (!written)
        VLM_FAIL(QStringLiteral("failed to write installation id file: %1: %2").arg(path, writeError));
    if (existed)
        problem += written ? QStringLiteral(" It was replaced by a new installation id.")
                           : QStringLiteral(" A new installation id was made for this run, but it cannot be "
                                            "stored: %1. The next start makes another one.")
                                 .arg(writeError);
    qCDebug(vlmLog, "generated-app-id %s", qUtf8Printable(id));
    hold(id, existed ? IdOrigin::Replaced : written ? IdOrigin::Created : IdOrigin::Unsaved, problem);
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
    return g_origin != IdOrigin::None && g_origin != IdOrigin::Read;
}

QString installationIdProblem()
{
    QMutexLocker lock(&g_idMutex);
    return g_problem;
}

void resetInstallationId()
{
    QMutexLocker lock(&g_idMutex);
    g_id.clear();
    g_loaded = false;
    g_origin = IdOrigin::None;
    g_problem.clear();
    g_problemShown = false;
    g_welcomeOpened = false;
}

QString welcomePageAddress()
{
    return QStringLiteral("https://velmora-organizer.org/welcome");
}

bool openWelcomePage(const QString& address)
{
    // The query carries the installation id: it goes out encrypted or not
    // at all.
    const QUrl url(address + welcomeQuery(QString()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        VLM_FAIL(QStringLiteral("welcome page not opened, https expected: ") + address);
        return false;
    }
    openDesktopUrl(url);
    return true;
}

void prepareInstallationId()
{
    installationId();
    QString problem;
    bool welcome = false;
    {
        QMutexLocker lock(&g_idMutex);
        if (!g_problemShown)
            problem = g_problem;
        g_problemShown = true;
        welcome = g_origin == IdOrigin::Created && !g_welcomeOpened;
        g_welcomeOpened = true;
    }
    if (!problem.isEmpty())
        showErrorBox(problem);
    if (welcome && AppSettings::webWelcome())
        openWelcomePage(welcomePageAddress());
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
