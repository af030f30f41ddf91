#pragma once
// Two installations of one user that sync with the fake cloud service on
// 127.0.0.1 through the whole procedure, each with its own data folder,
// settings file and token file; and small helpers of the cloud sync tests.

#include "syncfixture.h"

#include "../e2e/e2efixture.h"
#include "db/app-settings.h"
#include "fake-cloud-server.h"
#include "frame/network-check.h"
#include "frame/url-opener.h"
#include "sync/sync-services.h"

namespace st {

namespace cloudkeys = vlmtest::cloudkeys;

// The data file as the data layer leaves it when closed; the database is
// open again afterwards.
inline QByteArray closedDataFile(const QString& path)
{
    dbp::closeDataDB(true);
    const QByteArray bytes = st::readFile(path);
    return dbp::reopenLastDB() ? bytes : QByteArray();
}

inline QString dataDump()
{
    return e2e::dump(e2e::DbView(dbp::dataDB()));
}

// Two data folders and the fake service they both sync with; one data
// folder is the program's at a time. Each keeps its own settings file and
// token file, as two installations do.
class CloudStations {
public:
    // The transfer timeout: the tests' safety cap unless a test waits for it.
    explicit CloudStations(int timeoutSecs = vlmtest::kWaitCapMs / 1000) : m_timeoutSecs(timeoutSecs)
    {
        m_ready = m_server.listen();
        m_server.serveStore();
        // Everything after the request token needs the pair the service
        // hands out.
        m_server.requireAuth(cloudkeys::kAppKey, cloudkeys::kAppSecret, cloudkeys::kAccessToken,
                             cloudkeys::kAccessSecret);
        dbp::setUrlOpener([this](const QUrl& url) { opened << url; });
        dbp::setNetworkCheck([] { return true; });
    }
    ~CloudStations()
    {
        dbp::setUrlOpener(nullptr);
        dbp::setNetworkCheck(nullptr);
    }

    bool ready() const { return m_ready; }
    vlmtest::FakeCloudServer& server() { return m_server; }

    // Makes the station's folder the data folder (its database open, its
    // settings read as at a start); the first time its cloud settings are
    // written.
    bool enter(int station)
    {
        if (!m_switch.enter(m_station[station].path()))
            return false;
        AppSettings::load();
        if (!m_configured[station]) {
            m_configured[station] = true;
            AppSettings::setDboxApiHost(m_server.hostSetting());
            AppSettings::setDboxContentHost(m_server.hostSetting());
            AppSettings::setDboxWebHost(m_server.hostSetting());
            AppSettings::setDboxAppKey(cloudkeys::kAppKey);
            AppSettings::setDboxAppSecret(cloudkeys::kAppSecret);
            AppSettings::setDboxTimeoutSecs(m_timeoutSecs);
            AppSettings::load();
        }
        m_current = station;
        return AppSettings::dboxApiHost() == m_server.hostSetting() && dbp::isDataDBOpen();
    }
    QString file(int station, const QString& rel) const { return m_station[station].filePath(rel); }
    QString dataFile(int station) const { return file(station, QStringLiteral("v6-velmora.n8d")); }
    QString tokenFile(int station) const { return file(station, QStringLiteral("dbox.tokens")); }
    // A pair kept from an earlier authorisation.
    bool storeToken(int station)
    {
        return st::writeFile(tokenFile(station),
                             (cloudkeys::kAccessToken + '\n' + cloudkeys::kAccessSecret + '\n').toUtf8());
    }

    // The user's sync command, with the status dialog; true when it
    // succeeded.
    bool sync()
    {
        dbp::startDBoxSync(false);
        st::flushDeletes();
        return dbp::lastSyncSucceeded() && !dbp::isSyncRunning() && dbp::isDataDBOpen();
    }
    QString log() const { return st::syncLogLines().join('\n'); }

    QList<QUrl> opened;
    st::ViewRecorder view;
    vlmtest::ScriptedPrompter prompter;

private:
    vlmtest::FakeCloudServer m_server;
    st::DataRootSwitch m_switch;
    QTemporaryDir m_station[2];
    bool m_configured[2] = {false, false};
    int m_current = -1;
    int m_timeoutSecs;
    bool m_ready = false;
};

} // namespace st
