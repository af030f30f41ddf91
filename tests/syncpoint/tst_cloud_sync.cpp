// The whole sync procedure towards the cloud, against the fake service on
// 127.0.0.1: two data folders (two installations of one user) authorise on
// their first sync and then converge through the cloud copy, image files
// included; busy answers on the way lose nothing; a break while a transfer
// stalls ends the sync at once and leaves the data file as it was.

#include "cloudstations.h"

#include "model/ktnote.h"
#include "sync/cloud/dbox-sync-point.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>
#include <map>

using st::readFile;
using vlmtest::FakeCloudServer;
using Reply = vlmtest::FakeCloudServer::Reply;

namespace {

using namespace vlmtest::cloudkeys;
using st::CloudStations;
using st::closedDataFile;
using st::dataDump;

constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Image files made by the test, by file name, to be found again whole on
// every side.
class Pictures {
public:
    // A stored topic under the root with one image and its file.
    bool add(const QString& title, const QString& name, const QColor& color)
    {
        ktImageAttachment* image = st::DataFolder::addImageTopic(title, name, color);
        if (!image || !image->imageFileExists())
            return false;
        m_bytes[name] = readFile(image->imageFilePath());
        return !m_bytes[name].isEmpty();
    }
    // The images of the data database whose file is missing or not its own.
    QStringList missingLocally() const
    {
        QStringList out;
        for (ktTopic* t : e2e::DbView(dbp::dataDB()).topics()) {
            t->ensureImagesLoaded();
            for (snc::image* i : t->images()) {
                auto* img = static_cast<ktImageAttachment*>(i);
                const auto it = m_bytes.find(img->fileName());
                if (it != m_bytes.end() && readFile(img->imageFilePath()) != it->second)
                    out << img->fileName();
            }
        }
        return out;
    }
    // The files that the data database must hold.
    int count() const { return int(m_bytes.size()); }
    int countIn(const e2e::DbView& db) const
    {
        int n = 0;
        for (ktTopic* t : db.topics()) {
            t->ensureImagesLoaded();
            for (snc::image* i : t->images())
                n += m_bytes.count(i->fileName()) ? 1 : 0;
        }
        return n;
    }
    // Each file in the cloud, under some owner's album folder.
    QStringList missingInCloud(const FakeCloudServer& server) const
    {
        QStringList out;
        for (const auto& [name, bytes] : m_bytes) {
            bool found = false;
            for (const QString& path : server.filePaths())
                found = found || (path.startsWith(QLatin1String("Pictures/")) && path.endsWith('/' + name)
                                  && server.file(path) == bytes);
            if (!found)
                out << name;
        }
        return out;
    }

private:
    std::map<QString, QByteArray> m_bytes;
};

// Both stations with a stored pair, synced once each; station 0 brought
// the picture "first".
bool syncedOnce(CloudStations& c, Pictures& pictures)
{
    return c.ready() && c.enter(0) && c.storeToken(0)
        && pictures.add(QStringLiteral("first"), QStringLiteral("first.png"), Qt::red) && c.sync() && c.enter(1)
        && c.storeToken(1) && c.sync();
}

// A stored topic under the root of the data database.
bool addTopic(const QString& title)
{
    auto* topic = new ktTopic(title);
    if (!dbp::rootTopic()->appendChild(topic)) {
        topic->release();
        return false;
    }
    return topic->ensurePersistant(0, ktItem::pf_ALL);
}

} // namespace

class TestCloudSync : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { dbp::installSyncServices(); }
    void firstUseThenConvergence();
    void busyImageUploadLosesNothing();
    void busyArchiveUploadChangesNothing();
    void breakDuringStalledTransfer_data();
    void breakDuringStalledTransfer();

private:
    // Both stations synced in turn until each finds nothing to do; then
    // both outlines must be the same and every picture whole everywhere.
    static void converge(CloudStations& c, const Pictures& pictures, QString* dump = nullptr);
};

void TestCloudSync::converge(CloudStations& c, const Pictures& pictures, QString* dump)
{
    QString dumps[2];
    bool settled = false;
    for (int pass = 0; pass < 3 && !settled; ++pass) {
        settled = true;
        for (int station : {0, 1}) {
            QVERIFY(c.enter(station));
            QVERIFY2(c.sync(), qPrintable(c.log()));
            settled = settled && dbp::lastSyncWasInSync();
            dumps[station] = dataDump();
            QVERIFY2(pictures.missingLocally().isEmpty(), qPrintable(pictures.missingLocally().join(' ')));
            QCOMPARE(pictures.countIn(e2e::DbView(dbp::dataDB())), pictures.count());
        }
    }
    QVERIFY2(settled, "the stations do not settle");
    QVERIFY2(dumps[0] == dumps[1], qPrintable(st::firstDifference(dumps[0], dumps[1])));
    QVERIFY2(pictures.missingInCloud(c.server()).isEmpty(), qPrintable(pictures.missingInCloud(c.server()).join(' ')));
    if (dump)
        *dump = dumps[0];
}

void TestCloudSync::firstUseThenConvergence()
{
    CloudStations c;
    QVERIFY(c.ready());
    Pictures pictures;

    // Station 0: a bit of everything, two pictures; no token file yet.
    QVERIFY(c.enter(0));
    e2e::buildSample(e2e::DbView(dbp::dataDB()));
    QVERIFY(pictures.add(QStringLiteral("red"), QStringLiteral("red.png"), Qt::red));
    QVERIFY(pictures.add(QStringLiteral("blue"), QStringLiteral("blue.png"), Qt::blue));
    QVERIFY(!QFileInfo::exists(c.tokenFile(0)));
    // The user has not approved yet: the first access-token request is
    // refused, the browser opens, the user answers Yes.
    c.server().setAccessRefusals(1);
    c.prompter.answer(dbp::Prompter::Yes);
    QVERIFY2(c.sync(), qPrintable(c.log()));
    QCOMPARE(c.opened.size(), 1);
    QCOMPARE(c.opened.first().adjusted(QUrl::RemoveQuery), c.server().url("/1/oauth/authorize"));
    QCOMPARE(c.prompter.count(QStringLiteral("question")), 1);
    QCOMPARE(c.prompter.asked().first().text, kAuthorizeText);
    QVERIFY(c.prompter.problems().isEmpty());
    // The pair, read again from disk: two lines, the user's alone.
    QCOMPARE(readFile(c.tokenFile(0)), (kAccessToken + '\n' + kAccessSecret + '\n').toUtf8());
    const QFileDevice::Permissions p = QFileInfo(c.tokenFile(0)).permissions();
    QVERIFY((p & kOthers) == 0 && (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner));
    // The first sync put the archive and the pictures in the cloud.
    QVERIFY(c.server().file(kArchive).size() > 16);
    QVERIFY2(pictures.missingInCloud(c.server()).isEmpty(), qPrintable(c.log()));
    QVERIFY(c.view.calls.contains(QStringLiteral("success:")));

    // Station 1: its own outline and picture, and its own first use.
    QVERIFY(c.enter(1));
    auto* own = new ktTopic(QStringLiteral("station 1 notes"));
    QVERIFY(dbp::rootTopic()->appendChild(own));
    VLM_STORED(own->ensurePersistant(0, ktItem::pf_ALL));
    own->addComment(new ktComment(QStringLiteral("<p>kept</p>"), QStringLiteral("kept")));
    VLM_STORED(own->ensurePersistant(0, ktItem::pf_ALL));
    QVERIFY(pictures.add(QStringLiteral("green"), QStringLiteral("green.png"), Qt::green));
    c.server().setAccessRefusals(1);
    c.prompter.answer(dbp::Prompter::Yes);
    QVERIFY2(c.sync(), qPrintable(c.log()));
    QCOMPARE(c.opened.size(), 2);
    QVERIFY(QFileInfo::exists(c.tokenFile(1)));
    // It got station 0's outline and picture files.
    QVERIFY(dbp::rootTopic()->findChildByTitle(QStringLiteral("Reading list")));
    QVERIFY2(pictures.missingLocally().isEmpty(), qPrintable(pictures.missingLocally().join(' ')));

    // Then both settle on one outline; the stored pair is reused, so the
    // browser never opens again.
    QString settled;
    converge(c, pictures, &settled);
    QCOMPARE(c.opened.size(), 2);
    QCOMPARE(c.prompter.count(QStringLiteral("question")), 2);
    QVERIFY(settled.contains(QStringLiteral("note ")) && settled.contains(QStringLiteral("[kept]")));
    QVERIFY(settled.contains(QStringLiteral("link ")));
    QVERIFY(settled.contains(QStringLiteral("word ")));
}

void TestCloudSync::busyImageUploadLosesNothing()
{
    CloudStations c;
    Pictures pictures;
    QVERIFY(syncedOnce(c, pictures));

    // A new picture on station 0, whose upload meets a busy service once.
    QVERIFY(c.enter(0));
    QVERIFY(pictures.add(QStringLiteral("busy"), QStringLiteral("busy.png"), Qt::blue));
    c.server().on("PUT", "/1/files_put/sandbox/Pictures/*", Reply::error(503, "busy"), 1);
    QVERIFY2(c.sync(), qPrintable(c.log()));
    QVERIFY(c.log().contains(QStringLiteral("ERROR. Media resolution is not completed")));
    QCOMPARE(pictures.missingInCloud(c.server()), QStringList{QStringLiteral("busy.png")});
    QVERIFY(pictures.missingLocally().isEmpty());

    // Station 1 syncs before the picture arrived: the topic comes, its file
    // is still to come.
    QVERIFY(c.enter(1));
    QVERIFY2(c.sync(), qPrintable(c.log()));
    QVERIFY(dbp::rootTopic()->findChildByTitle(QStringLiteral("busy")));
    QVERIFY(c.log().contains(QStringLiteral("[r] image file still to come, kept for the next sync")));

    // Two syncs later both sides are in sync, and nothing was lost.
    converge(c, pictures);
}

void TestCloudSync::busyArchiveUploadChangesNothing()
{
    CloudStations c;
    Pictures pictures;
    QVERIFY(syncedOnce(c, pictures));

    QVERIFY(c.enter(0));
    QVERIFY(addTopic(QStringLiteral("made while busy")));
    const QString before = dataDump();
    const QByteArray archiveBefore = c.server().file(kArchive);
    const QByteArray fileBefore = closedDataFile(c.dataFile(0));
    QVERIFY(!fileBefore.isEmpty());

    c.server().on("PUT", "/1/files_put/sandbox/" + kArchive, Reply::error(503, "busy"), 1);
    c.prompter.answer(dbp::Prompter::Cancel); // "Sync failed. Press 'OK' to open log."
    QVERIFY(!c.sync());
    QVERIFY(c.log().contains(QStringLiteral("VLM_ERROR:Failed to upgrade remote DB. Aborted.")));
    QCOMPARE(c.prompter.last().text, QStringLiteral("Sync failed. Press 'OK' to open log."));
    // Neither side changed: the cloud archive and the data file, read again.
    QCOMPARE(c.server().file(kArchive), archiveBefore);
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(dataDump(), before);
    QCOMPARE(closedDataFile(c.dataFile(0)), fileBefore);

    // The next sync goes through and both sides converge.
    QVERIFY2(c.sync(), qPrintable(c.log()));
    QVERIFY(c.server().file(kArchive) != archiveBefore);
    QString settled;
    converge(c, pictures, &settled);
    QVERIFY(settled.contains(QStringLiteral("| made while busy |")));
}

void TestCloudSync::breakDuringStalledTransfer_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("stalls");
    QTest::newRow("archive fetch") << QByteArray("GET") << QStringLiteral("/1/files/sandbox/") + kArchive;
    QTest::newRow("archive store") << QByteArray("PUT") << QStringLiteral("/1/files_put/sandbox/") + kArchive;
}

void TestCloudSync::breakDuringStalledTransfer()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, stalls);
    // A transfer timeout far beyond what the test waits.
    CloudStations c(60);
    QVERIFY(c.ready());
    QVERIFY(c.enter(0) && c.storeToken(0));
    QVERIFY(c.sync());
    QVERIFY(addTopic(QStringLiteral("not yet synced")));
    const QString before = e2e::dump(e2e::DbView(dbp::dataDB()), false);
    const QByteArray archiveBefore = c.server().file(kArchive);
    const QByteArray fileBefore = closedDataFile(c.dataFile(0));
    QVERIFY(!fileBefore.isEmpty());

    // The status dialog's Close (confirmed) while the request hangs.
    c.server().on(method, stalls, Reply::hang());
    bool asked = false;
    // From the request that hangs: the span its timeout would take.
    QElapsedTimer timer;
    connect(&c.server(), &FakeCloudServer::requestReceived, this, [&](int index) {
        const FakeCloudServer::Request& r = c.server().requests().at(index);
        if (r.method == method && r.path == stalls && !asked) {
            asked = true;
            timer.start();
            QTimer::singleShot(50, this, [] { dbp::requestSyncBreak(); });
        }
    });
    QVERIFY(!c.sync());
    const qint64 waited = timer.isValid() ? timer.elapsed() : -1;
    disconnect(&c.server(), nullptr, this, nullptr);
    QVERIFY(asked);
    // Ended by the break, not by the transfer's timeout (60 s).
    QVERIFY2(waited < AppSettings::dboxTimeoutSecs() * 1000, qPrintable(QString::number(waited)));
    const QStringList lines = st::syncLogLines();
    QVERIFY(lines.contains(QStringLiteral("Sync break initiated - Sync will be aborted")));
    QCOMPARE(lines.last(), QStringLiteral("Sync cancelled"));
    QCOMPARE(c.prompter.last().text, QStringLiteral("Sync aborted."));
    // The outline as it was, the database open again, the cloud unchanged.
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(e2e::dump(e2e::DbView(dbp::dataDB()), false), before);
    QCOMPARE(c.server().file(kArchive), archiveBefore);
    // Once the archive may have gone out, the new topic keeps the identity
    // the merge gave it (the cloud copy may know it by it); before, the data
    // file is left as it was.
    const bool sent = method == "PUT";
    QCOMPARE(lines.contains(QStringLiteral("identities of the merge kept in the data DB")), sent);
    QCOMPARE(closedDataFile(c.dataFile(0)) == fileBefore, !sent);

    // Without the stall the next sync takes the topic to the cloud.
    c.server().clearRules();
    QVERIFY2(c.sync(), qPrintable(c.log()));
    QVERIFY(c.server().file(kArchive) != archiveBefore);
}

QTEST_MAIN(TestCloudSync)
#include "tst_cloud_sync.moc"
