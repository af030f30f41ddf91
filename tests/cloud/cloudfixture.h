/*
 * Builds a client aimed at a fake server and turns the signals it emits into text that a test can
 * compare. The log connects in its constructor, so it has to be made before the calls it should
 * witness. Signals go to one list as names with their arguments, and the client's log texts go to
 * another; both grow until cleared.
 */
#pragma once
// Shared by the cloud client's tests: a client on the fake server and a
// record of every signal it emits, in order.

#include "fake-cloud-server.h"
#include "sync/cloud/dropbox-client.h"

#include <QStringList>

#include <memory>

namespace cloudtest {

constexpr const char* kAppKey = "abcdefghijklmno";
constexpr const char* kAppSecret = "pqrstuvwxyz0123";

// The timeout travels with the endpoints, so it is fixed for the life of the client. Tests of
// stalls pass a short one.
inline std::unique_ptr<QDropbox> makeClient(const vlmtest::FakeCloudServer& server, int timeoutMs = vlmtest::kWaitCapMs)
{
    return std::make_unique<QDropbox>(
        server.endpoints(QLatin1String(kAppKey), QLatin1String(kAppSecret), timeoutMs));
}

// "name" or "name(arguments)" per signal, in the order they came.
class SignalLog {
public:
    explicit SignalLog(QDropbox* c)
    {
        QObject::connect(c, &QDropbox::errorOccured, &m_context,
                         [this](QDropbox::Error e) { add("errorOccured", int(e)); });
        QObject::connect(c, &QDropbox::tokenExpired, &m_context, [this] { add("tokenExpired"); });
        QObject::connect(c, &QDropbox::fileNotFound, &m_context, [this] { add("fileNotFound"); });
        QObject::connect(c, &QDropbox::operationFinished, &m_context, [this](int nr) { add("operationFinished", nr); });
        QObject::connect(c, &QDropbox::requestTokenFinished, &m_context,
                         [this](const QString& t, const QString& s) { add("requestTokenFinished", t + ',' + s); });
        QObject::connect(c, &QDropbox::accessTokenFinished, &m_context,
                         [this](const QString& t, const QString& s) { add("accessTokenFinished", t + ',' + s); });
        QObject::connect(c, &QDropbox::tokenChanged, &m_context,
                         [this](const QString& t, const QString& s) { add("tokenChanged", t + ',' + s); });
        // From here on the signals' payload is dropped and only the name is kept.
        QObject::connect(c, &QDropbox::accountInfoReceived, &m_context,
                         [this](const QString&) { add("accountInfoReceived"); });
        QObject::connect(c, &QDropbox::metadataReceived, &m_context,
                         [this](const QString&) { add("metadataReceived"); });
        QObject::connect(c, &QDropbox::fileDeleted, &m_context, [this](const QString&) { add("fileDeleted"); });
        QObject::connect(c, &QDropbox::fileMoved, &m_context, [this](const QString&) { add("fileMoved"); });
        QObject::connect(c, &QDropbox::folderCreated, &m_context, [this](const QString&) { add("folderCreated"); });
        QObject::connect(c, &QDropbox::logUpdated, &m_context, [this](const QString& l) { logLines << l; });
    }

    // Both lists must stay declared before m_context: members are destroyed in reverse order, so
    // the connections end before the lists they append to.
    QStringList names;
    QStringList logLines;

    // Matches by prefix, so "operationFinished" finds "operationFinished(3)" whatever the number
    // is.
    bool has(const QString& prefix) const
    {
        for (const QString& n : names)
            if (n.startsWith(prefix))
                return true;
        return false;
    }
    void clear()
    {
        names.clear();
        logLines.clear();
    }

private:
    // Connections end with the log.
    QObject m_context;

    void add(const char* name) { names << QLatin1String(name); }
    void add(const char* name, int v) { names << QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(v); }
    // Both values go into one arg() call, so a "%1" inside the value is not replaced.
    void add(const char* name, const QString& v) { names << QStringLiteral("%1(%2)").arg(QLatin1String(name), v); }
};

} // namespace cloudtest
