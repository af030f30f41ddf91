// The sync procedure end to end with a local folder: the first sync and
// the one after it, the progress and the messages of a shown sync, the
// refused starts, a break before each step, failures in the first steps,
// the replacement of the data file, and what may not happen while a sync
// runs.

#include "syncfixture.h"

#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/media-resolve-db.h"
#include "db/pending-image-files.h"
#include "frame/network-check.h"
#include "faults.h"
#include "scripted-prompter.h"
#include "sync/local-sync-point.h"
#include "sync/sync-status.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using st::filesBelow;
using st::readFile;
using st::writeFile;

namespace {

// The position of each line in the list; -1 for one that is missing.
QList<int> positions(const QStringList& lines, const QStringList& wanted)
{
    QList<int> out;
    for (const QString& w : wanted)
        out << lines.indexOf(w);
    return out;
}

bool ascending(const QList<int>& p)
{
    for (int i = 0; i < p.size(); ++i)
        if (p[i] < 0 || (i > 0 && p[i] <= p[i - 1]))
            return false;
    return true;
}

QStringList archivedLogs(const st::DataFolder& data)
{
    return QDir(data.file("sync-log-archives")).entryList(QDir::Files);
}

} // namespace

class TestSyncProcedure : public QObject {
    Q_OBJECT

private slots:
    void firstSyncThenInSync();
    void shownSync();
    void refusedStarts();
    void unsupportedKinds();
    void breakBeforeStep_data();
    void breakBeforeStep();
    void lockedWorkFolder();
    void unreadableResolutionFile_data();
    void unreadableResolutionFile();
    void namedDatabase();
    void longestNameSyncs();
    void nothingElseWhileRunning();
    void dataFileReplacementFails_data();
    void dataFileReplacementFails();
    void dataFileGoneWithoutCopy();
    void failedSyncLeavesNoWorkCopy_data();
    void failedSyncLeavesNoWorkCopy();
    void waitingImageFilesStayWithTheDataFile();
};

void TestSyncProcedure::firstSyncThenInSync()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    const QByteArray redBytes = readFile(p.red()->imageFilePath());
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    QVERIFY(QFile::setPermissions(p.dataFile, ownerOnly));
    vlmtest::MessageCapture log;

    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY(!dbp::lastSyncWasInSync());
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(dbp::currentDBName(), QStringLiteral("default"));
    // The first real archive, the empty one kept as ".bak", the images of
    // both topics uploaded.
    QVERIFY(QFileInfo(p.archive()).size() > 16);
    QCOMPARE(QFileInfo(p.archive() + ".bak").size(), 0);
    QStringList remoteFiles = filesBelow(p.remote);
    QCOMPARE(remoteFiles.filter(QRegularExpression("^mp/\\d+/(red|blue)\\.png$")).size(), 2);
    const QString redRemote = remoteFiles.filter("red.png").value(0);
    QCOMPARE(readFile(p.remote + "/" + redRemote), redBytes);
    // The transfers are done: no file of them is left; the log is archived.
    QVERIFY(!QFileInfo::exists(dbp::resolutionDBPath(p.data.file("tmp_sync_area"))));
    QCOMPARE(archivedLogs(p.data).size(), 1);
    const QStringList first = st::syncLogLines();
    QVERIFY2(ascending(positions(first, {"checking tmp sync directory", "loading remote db",
                                         "initiated first time DB clone", "shutting down data layer",
                                         "creating local-db sync snapshot", "opening DB-clones", "starting sync",
                                         "sync completed", "checking media resolution DB", "resolution DB created",
                                         // Closed before their files are packed and copied.
                                         "closing local DB-clone..", "closing remote DB-clone..",
                                         "compressing remote db", "upgrading remote DB", "remote DB upgraded",
                                         "upgrading local DB", "local DB upgraded", "enabling data layer..",
                                         "data layer enabled",
                                         "Resolving Sync media for 2 images", "media resolution completed..",
                                         "Sync finished"})),
             qPrintable(first.join('\n')));
    QVERIFY(first.contains("generating media resolution DB [2].."));
    QCOMPARE(first.filter("VLM_ERROR").size(), 0);
    // The merge gave the data file its sync record: the data file was
    // replaced (keeping its permissions), the old one copied beside it.
    QVERIFY(QFileInfo::exists(p.dataFile + ".bak"));
    QVERIFY(!QFileInfo::exists(p.dataFile + ".new"));
    QCOMPARE(QFile::permissions(p.dataFile), ownerOnly);

    // Straight after: nothing to do, nothing written.
    const QByteArray archiveBytes = readFile(p.archive());
    const QByteArray dataBytes = readFile(p.dataFile);
    const QByteArray bakBytes = readFile(p.dataFile + ".bak");
    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY(dbp::lastSyncWasInSync());
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(readFile(p.archive()), archiveBytes);
    QCOMPARE(readFile(p.dataFile), dataBytes);
    QCOMPARE(readFile(p.dataFile + ".bak"), bakBytes);
    QCOMPARE(filesBelow(p.remote), remoteFiles);
    const QStringList second = st::syncLogLines();
    QVERIFY2(ascending(positions(second, {"sync completed", "since DB in sync bailing out..",
                                          "closing local DB-clone..", "closing remote DB-clone..",
                                          "enabling data layer..", "data layer enabled", "Sync finished"})),
             qPrintable(second.join('\n')));
    QVERIFY(!second.contains("checking media resolution DB"));
    // Not archived: the in-sync exit skips the end of the procedure.
    QCOMPARE(archivedLogs(p.data).size(), 1);
    // (A database without its sync record yet says so when it is loaded.)
    const QStringList errors = log.errors().filter(QRegularExpression("^(?!.*root DB record not found)"));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
}

void TestSyncProcedure::shownSync()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    st::ViewRecorder view;
    vlmtest::ScriptedPrompter prompter;
    prompter.answer(dbp::Prompter::Yes);
    QVERIFY(dbp::startLocalSync(p.remote, false));
    QPointer<SyncController> controller = dbp::currentSyncController();
    QVERIFY(!controller); // no sync runs any more
    st::flushDeletes();

    QStringList progress = view.calls.filter(QRegularExpression("^progress:"));
    QCOMPARE(progress, QStringList({"progress:7", "progress:14", "progress:21", "progress:28", "progress:35",
                                    "progress:42", "progress:50", "progress:57", "progress:64", "progress:71",
                                    "progress:78", "progress:85", "progress:100"}));
    QCOMPARE(view.calls.first(), QStringLiteral("open"));
    QVERIFY(view.calls.contains("line:sync completed"));
    QCOMPARE(view.calls.mid(view.calls.size() - 3),
             QStringList({"progress:100", "close", "success:"}));
    QCOMPARE(prompter.asked().size(), 1);
    QCOMPARE(prompter.asked().first().text, QStringLiteral("Please confirm start of local sync with ") + p.archive());
    QVERIFY(prompter.problems().isEmpty());

    // A user who does not confirm: nothing starts; the failure is told.
    view.calls.clear();
    prompter.answer(dbp::Prompter::No).answer(dbp::Prompter::Cancel);
    const QByteArray archive = readFile(p.archive());
    QVERIFY(dbp::startLocalSync(p.remote, false));
    st::flushDeletes();
    QVERIFY(!dbp::isSyncRunning());
    QVERIFY(!dbp::lastSyncSucceeded());
    QVERIFY(view.calls.contains("line:Failed to prepare sync procedure."));
    QCOMPARE(prompter.last().text, QStringLiteral("Sync failed. Press 'OK' to open log."));
    QCOMPARE(readFile(p.archive()), archive);
    QVERIFY(dbp::isDataDBOpen());
}

void TestSyncProcedure::refusedStarts()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    vlmtest::ScriptedPrompter prompter;
    vlmtest::MessageCapture log;

    // A folder that is not there.
    QVERIFY(!dbp::startLocalSync(p.data.file("nowhere"), false));
    QCOMPARE(prompter.last().text, QStringLiteral("Directory not found:") + p.data.file("nowhere"));
    QVERIFY(!dbp::startLocalSync(p.data.file("nowhere"), true));
    QVERIFY(log.contains(QStringLiteral("Directory not found:") + p.data.file("nowhere")));
    QCOMPARE(prompter.asked().size(), 1);

    // A second start while one runs, from the events of the status output.
    st::ViewRecorder view;
    bool secondStarted = true;
    bool secondCloud = true;
    view.onProgress = [&](int value) {
        if (value == 50) {
            secondStarted = dbp::startLocalSync(p.remote, false);
            secondCloud = dbp::startDBoxSync(true);
        }
    };
    prompter.answer(dbp::Prompter::Yes);
    QVERIFY(dbp::startLocalSync(p.remote, false));
    st::flushDeletes();
    QVERIFY(!secondStarted && !secondCloud);
    QCOMPARE(prompter.count("message"), 2);
    QCOMPARE(prompter.asked().at(2).text, QStringLiteral("Sync procedure already started"));
    QVERIFY(log.contains("Sync procedure already started"));
    QVERIFY(dbp::lastSyncSucceeded());
    view.onProgress = nullptr;

    // The data database closed.
    dbp::closeDataDB(true);
    log.clear();
    QVERIFY(!dbp::startLocalSync(p.remote, true));
    QVERIFY(!dbp::startDBoxSync(true) || !dbp::countNetworkAddresses());
    QVERIFY(log.contains("expected attached DB"));
    QVERIFY(!dbp::currentSyncController());

    // A background job runs: its test has told the user; the status dialog
    // opened stays open, and nothing else happens.
    QVERIFY(p.data.openDefault());
    view.calls.clear();
    int asked = 0;
    dbp::setSyncJobSlotCheck([&] {
        ++asked;
        return false;
    });
    const auto uncheck = qScopeGuard([] { dbp::setSyncJobSlotCheck(nullptr); });
    const QStringList before = filesBelow(p.data.path());
    QVERIFY(dbp::startLocalSync(p.remote, false));
    dbp::setSyncJobSlotCheck(nullptr);
    QCOMPARE(asked, 1);
    QCOMPARE(view.calls, QStringList{"open"});
    QVERIFY(!dbp::isSyncRunning() && !dbp::currentSyncController());
    QCOMPARE(filesBelow(p.data.path()), before);
}

void TestSyncProcedure::unsupportedKinds()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    vlmtest::MessageCapture log;
    // Kind 2 has no sync point and says nothing; the cloud sync point is
    // not registered here.
    for (int kind : {2, 3, 9}) {
        log.clear();
        auto* controller = new SyncController(true);
        controller->run(SyncPoint::SyncPointID(kind), p.remote);
        QVERIFY(!controller->syncPoint());
        QCOMPARE(log.contains("unsupported sync type"), kind != 2);
        delete controller;
    }
    QVERIFY(!dbp::isSyncRunning());
    QCOMPARE(QMetaType::type("SyncPoint::SyncPointID") != QMetaType::UnknownType, true);

    // A registered cloud sync point is made and run.
    int made = 0;
    dbp::setCloudSyncPointMaker([&](bool silent) -> SyncPoint* {
        ++made;
        return new LocalSyncPoint(p.remote, silent);
    });
    const auto unmake = qScopeGuard([] {
        dbp::setNetworkCheck(nullptr);
        dbp::setCloudSyncPointMaker(nullptr);
    });
    dbp::setNetworkCheck([] { return true; });
    QVERIFY(dbp::startDBoxSync(true));
    st::flushDeletes();
    QCOMPARE(made, 1);
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY(QFileInfo(p.archive()).size() > 16);
    // Without a network the cloud sync does not start.
    vlmtest::ScriptedPrompter prompter;
    dbp::setNetworkCheck([] { return false; });
    QVERIFY(!dbp::startDBoxSync(false));
    QCOMPARE(prompter.last().text,
             QStringLiteral("Network connection is not detected. Make sure you are connected to the Internet."));
    QCOMPARE(made, 1);
    dbp::setNetworkCheck(nullptr);
    dbp::setCloudSyncPointMaker(nullptr);
}

void TestSyncProcedure::breakBeforeStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("progress");
    const int values[] = {14, 21, 28, 35, 42, 50, 57, 64, 71, 78, 85};
    const int steps[] = {4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15};
    for (int i = 0; i < 11; ++i)
        QTest::addRow("step %d", steps[i]) << steps[i] << values[i];
}

void TestSyncProcedure::breakBeforeStep()
{
    QFETCH(int, step);
    QFETCH(int, progress);
    st::LocalSync p;
    QVERIFY(p.ready);
    QVERIFY(p.sync());
    ktImageAttachment* green = st::DataFolder::addImageTopic(QStringLiteral("green"), QStringLiteral("green.png"), Qt::green);
    QVERIFY(green && green->imageFileExists());
    const QString greenFile = green->imageFilePath();
    const QByteArray archive = readFile(p.archive());
    const QByteArray dataFile = readFile(p.dataFile);
    const int archivedBefore = archivedLogs(p.data).size();

    QCOMPARE(st::syncBrokenAt(p.remote, progress), QStringLiteral("Sync aborted."));
    QVERIFY(!dbp::lastSyncSucceeded());
    const QStringList log = st::syncLogLines();
    QCOMPARE(log.last(), QStringLiteral("Sync cancelled"));
    QVERIFY(log.contains("Sync break initiated - Sync will be aborted"));
    QCOMPARE(log.filter("VLM_ERROR").size(), 0);
    // The data database is back, its file untouched; the remote archive
    // changes in step 14 only.
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(dbp::currentDBName(), QStringLiteral("default"));
    if (step <= 14) {
        QCOMPARE(readFile(p.dataFile), dataFile);
        QCOMPARE(readFile(p.archive()), archive);
    } else {
        // Once the remote side has changed, the local side follows.
        QVERIFY(log.contains("remote DB upgraded already, the local DB follows"));
        QVERIFY(readFile(p.dataFile) != dataFile);
        QVERIFY(readFile(p.archive()) != archive);
    }
    QCOMPARE(archivedLogs(p.data).size(), archivedBefore + 1);
    // No transfer ran: the new image is not uploaded yet.
    QCOMPARE(filesBelow(p.remote).filter("green.png").size(), 0);
    QVERIFY(QFileInfo::exists(greenFile));

    // The next sync brings both sides together, the image included.
    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncSucceeded());
    QCOMPARE(filesBelow(p.remote).filter("green.png").size(), 1);
    QVERIFY(QFileInfo::exists(greenFile));
    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncWasInSync());
}

void TestSyncProcedure::lockedWorkFolder()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    st::FileFaults faults;
    faults.failWhere(dbp::SyncFileOp::RemoveFolder, QStringLiteral("tmp_sync_area/"), dbp::SyncFileFaults::Fail);
    vlmtest::MessageCapture log;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(p.sync());
    // Three attempts, a second apart.
    QVERIFY(timer.elapsed() >= 1900);
    QCOMPARE(log.count("Can not remove sync tmp directory"), 3);
    const QString error = QStringLiteral("Failed to remove sync tmp directory ") + p.data.file("tmp_sync_area/");
    QVERIFY(st::syncLogLines().contains(QStringLiteral("VLM_ERROR:") + error));
    QCOMPARE(st::syncLogLines().last(), QStringLiteral("Sync finished"));
    QVERIFY(!st::syncLogLines().contains("shutting down data layer"));
    QVERIFY(!dbp::lastSyncSucceeded());
    QVERIFY(dbp::isDataDBOpen());
    QVERIFY(archivedLogs(p.data).isEmpty());
    QCOMPARE(QFileInfo(p.archive()).size(), 0);
}

void TestSyncProcedure::unreadableResolutionFile_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("setAside");
    QTest::newRow("random bytes") << "random" << true;
    QTest::newRow("0 bytes") << "empty" << true;
    QTest::newRow("an SQLite file without the table") << "foreign" << true;
    QTest::newRow("a damaged page past its first records") << "damaged page" << true;
    QTest::newRow("held by an exclusive lock") << "locked" << false;
}

// A file of transfers that cannot be read stops the sync it is met by, and
// only that one: a damaged one is set aside (".damaged"), the sync log names
// what was given up with it (what could be read of it), and the next sync
// goes through. One merely held by a lock is kept for the sync after it.
// No box of SQL in any case.
void TestSyncProcedure::unreadableResolutionFile()
{
    QFETCH(QString, shape);
    QFETCH(bool, setAside);
    st::LocalSync p;
    QVERIFY(p.ready);
    const QString dir = p.data.file("tmp_sync_area");
    const QString path = dbp::resolutionDBPath(dir);
    const QString aside = dbp::damagedResolutionDBPath(dir);
    QVERIFY(QDir().mkpath(dir));
    // Records that name images this database does not have: carried out,
    // they are skipped as done.
    snc::ResolutionRequestList requests;
    for (int i = 0; i < 400; ++i) {
        snc::ResolutionRequest r;
        r.syid = QStringLiteral("1-%1").arg(i);
        r.update_type = snc::rk_DOWN;
        r.local_img_id = 900000 + i;
        r.remote_owner_id = 7;
        r.remote_owner2_id = -1;
        r.file_name = QStringLiteral("picture-%1-%2.png").arg(i).arg(QString(60, QLatin1Char('x')));
        requests.append(r);
    }
    std::unique_ptr<vlmtest::HeldLock> lock;
    if (shape == QLatin1String("random")) {
        QVERIFY(writeFile(path, QByteArray(4096, 'x')));
    } else if (shape == QLatin1String("empty")) {
        QVERIFY(writeFile(path, QByteArray()));
    } else if (shape == QLatin1String("foreign")) {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
        c.setDatabaseName(path);
        QVERIFY(c.open());
        QVERIFY(QSqlQuery(c).exec(QStringLiteral("CREATE TABLE recipes(name TEXT)")));
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    } else {
        QVERIFY(dbp::createResolutionDB(1, dir, requests));
        if (shape == QLatin1String("damaged page")) {
            // The last page holds the last records written.
            QByteArray whole = readFile(path);
            QVERIFY(whole.size() > 8 * 4096);
            whole.replace(whole.size() - 4096, 4096, QByteArray(4096, char(0x5a)));
            QVERIFY(writeFile(path, whole));
        } else {
            lock = std::make_unique<vlmtest::HeldLock>(path, vlmtest::HeldLock::Exclusive);
            QVERIFY(lock->isHeld());
        }
    }
    const QByteArray before = readFile(path);
    const int archivedBefore = archivedLogs(p.data).size();
    vlmtest::ScriptedPrompter prompter;
    QVERIFY(p.sync());
    // This sync stops before it deletes the work folder.
    QVERIFY(!dbp::lastSyncSucceeded());
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(QFileInfo(p.archive()).size(), 0);
    const QStringList log = st::syncLogLines();
    QVERIFY(log.contains(QStringLiteral("VLM_ERROR:Failed to read media resolution DB ") + path));
    QVERIFY(!log.contains("checking tmp sync directory"));
    QCOMPARE(prompter.count(QStringLiteral("detailed")), 0);
    QCOMPARE(prompter.count(QStringLiteral("error")), 0);
    if (setAside) {
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(readFile(aside), before);
        QVERIFY(log.filter(QStringLiteral("The media resolution DB is damaged (")).size() == 1);
        const QStringList givenUp = log.filter(QStringLiteral("media transfer given up: "));
        if (shape == QLatin1String("damaged page")) {
            // What could be read is named, record by record, in order.
            QVERIFY2(givenUp.size() > 0 && givenUp.size() < requests.size(), qPrintable(QString::number(givenUp.size())));
            for (int i = 0; i < givenUp.size(); ++i)
                QVERIFY2(givenUp.at(i).contains(QStringLiteral("syid:1-%1 ").arg(i)), qPrintable(givenUp.at(i)));
            QVERIFY(log.contains(QStringLiteral("%1 media transfers read from it are given up:").arg(givenUp.size())));
            QVERIFY(log.contains("The rest of its media transfers could not be read: they are given up."));
        } else {
            QCOMPARE(givenUp.size(), 0);
            QVERIFY(log.contains("None of its media transfers could be read: they are given up."));
        }
        // The record outlives the work folder.
        QCOMPARE(archivedLogs(p.data).size(), archivedBefore + 1);
    } else {
        lock.reset();
        QCOMPARE(readFile(path), before);
        QVERIFY(!QFileInfo::exists(aside));
        QCOMPARE(log.filter("given up").size(), 0);
    }

    // The next sync goes through; a damaged file stays set aside.
    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY(QFileInfo(p.archive()).size() > 16);
    QCOMPARE(QFileInfo::exists(aside), setAside);
    if (setAside)
        QCOMPARE(readFile(aside), before);
    // The kept file's records were carried out (their images are not here:
    // skipped as done), and the file went with them.
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(prompter.count(QStringLiteral("detailed")), 0);
    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncSucceeded());
}

void TestSyncProcedure::namedDatabase()
{
    st::DataFolder data;
    QVERIFY(QDir().mkpath(data.file("remote")));
    QVERIFY(data.openNamed(QStringLiteral("work")));
    ktImageAttachment* image = st::DataFolder::addImageTopic(QStringLiteral("w"), QStringLiteral("w.png"), Qt::red);
    QVERIFY(image && image->imageFileExists());
    QVERIFY(dbp::startLocalSync(data.file("remote"), true));
    st::flushDeletes();
    QVERIFY(dbp::lastSyncSucceeded());
    QCOMPARE(dbp::currentDBName(), QStringLiteral("work"));
    QVERIFY(QFileInfo(data.file("remote/v6-velmora-rdb-work.nvz")).size() > 16);
    QVERIFY(!QFileInfo::exists(data.file("remote/v6-velmora.nvz")));
    QCOMPARE(filesBelow(data.file("remote")).filter(QRegularExpression("^rdb-work/mp/\\d+/w\\.png$")).size(), 1);
    QVERIFY(QFileInfo::exists(data.file("tmp_sync_area4rdb-work/sync.log")));
    QVERIFY(QFileInfo::exists(data.file("dbs/work/v6-velmora.n8d.bak")));
    QVERIFY(!QFileInfo::exists(data.file("v6-velmora.n8d")));
    QCOMPARE(QDir(data.file("sync-log-archives")).entryList(QDir::Files).filter("rdb-work-sync.log").size(), 1);
}

// The longest name a database may have still fits every file name the sync
// builds from it: the work folder, the archive and its ".bak", the dated
// sync-log archives with their numbers.
void TestSyncProcedure::longestNameSyncs()
{
    st::DataFolder data;
    QVERIFY(QDir().mkpath(data.file("remote")));
    const QString name(dbp::kMaxDbNameBytes, QLatin1Char('n'));
    QVERIFY(data.openNamed(name));
    QVERIFY(st::DataFolder::addImageTopic(QStringLiteral("w"), QStringLiteral("w.png"), Qt::red));
    for (int round = 0; round < 3; ++round) {
        QVERIFY(dbp::startLocalSync(data.file("remote"), true));
        st::flushDeletes();
        QVERIFY(dbp::lastSyncSucceeded());
        QVERIFY(!dbp::lastSyncWasInSync());
        QVERIFY(st::DataFolder::addImageTopic(QStringLiteral("w%1").arg(round), QStringLiteral("w%1.png").arg(round),
                                              Qt::blue));
    }
    const QString archive = data.file("remote/v6-velmora-rdb-" + name + ".nvz");
    QVERIFY(QFileInfo(archive).size() > 16);
    QVERIFY(QFileInfo::exists(archive + ".bak"));
    QCOMPARE(QDir(data.file("sync-log-archives")).entryList(QDir::Files).filter(name).size(), 3);
    QCOMPARE(filesBelow(data.file("remote")).filter(QRegularExpression("/mp/\\d+/w\\.png$")).size(), 1);
}

void TestSyncProcedure::nothingElseWhileRunning()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    QVERIFY(dbp::createDB(QStringLiteral("other"), QString(), QString()));
    QVERIFY(dbp::switchToDB(QStringLiteral("default")));
    st::ViewRecorder view;
    vlmtest::ScriptedPrompter prompter;
    prompter.answer(dbp::Prompter::Yes);
    vlmtest::MessageCapture log;
    QStringList seen;
    view.onProgress = [&](int value) {
        if (value != 14 && value != 57)
            return;
        // Before the data database is closed, and while it is.
        const bool open = dbp::isDataDBOpen();
        seen << QStringLiteral("%1 open=%2 idle=%3").arg(value).arg(open).arg(dbp::isSyncIdle());
        seen << QStringLiteral("switch=%1").arg(dbp::switchToDB(QStringLiteral("other")));
        seen << QStringLiteral("file=%1").arg(dbp::openDBFile(p.dataFile));
        seen << QStringLiteral("create=%1").arg(dbp::createDB(QStringLiteral("third"), QString(), QString()));
        dbp::closeDataDB(false);
        seen << QStringLiteral("still=%1 name=%2").arg(dbp::isDataDBOpen() == open).arg(dbp::currentDBName());
    };
    QVERIFY(dbp::startLocalSync(p.remote, false));
    st::flushDeletes();
    QCOMPARE(seen, QStringList({"14 open=1 idle=0", "switch=0", "file=0", "create=0", "still=1 name=default",
                                "57 open=0 idle=0", "switch=0", "file=0", "create=0", "still=1 name="}));
    QCOMPARE(prompter.count("message"), 2);
    QCOMPARE(prompter.asked().at(1).text, QStringLiteral("Sync procedure is running. Please wait."));
    QVERIFY(!QFileInfo::exists(p.data.file("dbs/third")));
    QVERIFY(log.contains("data DB is in use by the sync, refused: switch"));
    QVERIFY(dbp::lastSyncSucceeded());
    QCOMPARE(dbp::currentDBName(), QStringLiteral("default"));
    // Afterwards everything is allowed again.
    QVERIFY(dbp::isSyncIdle());
    QVERIFY(dbp::switchToDB(QStringLiteral("other")));
}

void TestSyncProcedure::dataFileReplacementFails_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("removeDataFile");
    QTest::addColumn<bool>("restored");
    // What can fail of the replacement fails before the remote side
    // changes; only the final rename comes after it, and then the remote
    // side is put back as it was.
    QTest::newRow("copy beside refused") << int(dbp::SyncFileOp::Copy) << "v6-velmora.n8d.bak"
                                         << int(dbp::SyncFileFaults::Fail) << false << false;
    QTest::newRow("copy beside broken off") << int(dbp::SyncFileOp::Copy) << "v6-velmora.n8d.bak"
                                            << int(dbp::SyncFileFaults::Damage) << false << false;
    QTest::newRow("merged copy not written") << int(dbp::SyncFileOp::Write) << "v6-velmora.n8d.new"
                                             << int(dbp::SyncFileFaults::Fail) << false << false;
    QTest::newRow("merged copy written, reported failed")
        << int(dbp::SyncFileOp::Write) << "v6-velmora.n8d.new" << int(dbp::SyncFileFaults::DoneButFailed) << false
        << false;
    QTest::newRow("rename refused") << int(dbp::SyncFileOp::Rename) << "v6-velmora.n8d"
                                    << int(dbp::SyncFileFaults::Fail) << false << true;
    QTest::newRow("rename lost the file") << int(dbp::SyncFileOp::Rename) << "v6-velmora.n8d"
                                          << int(dbp::SyncFileFaults::Fail) << true << true;
}

void TestSyncProcedure::dataFileReplacementFails()
{
    QFETCH(int, op);
    QFETCH(QString, suffix);
    QFETCH(int, outcome);
    QFETCH(bool, removeDataFile);
    QFETCH(bool, restored);
    st::LocalSync p;
    QVERIFY(p.ready);
    QVERIFY(p.sync());
    ktImageAttachment* green = st::DataFolder::addImageTopic(QStringLiteral("green"), QStringLiteral("green.png"), Qt::green);
    QVERIFY(green);
    const QString greenFile = green->imageFilePath();
    const QByteArray dataFile = readFile(p.dataFile);
    const QByteArray archive = readFile(p.archive());

    st::FileFaults faults;
    faults.custom = [&](dbp::SyncFileOp o, const QString&, const QString& target) {
        if (int(o) != op || !target.endsWith(suffix))
            return dbp::SyncFileFaults::Proceed;
        if (removeDataFile)
            QFile::remove(p.dataFile);
        return dbp::SyncFileFaults::Outcome(outcome);
    };
    QVERIFY(p.sync());
    faults.clear();
    QVERIFY(!dbp::lastSyncSucceeded());
    QVERIFY(st::syncLogLines().contains("VLM_ERROR:Failed to upgrade local DB. Aborted."));
    // The data file is the old one, open again; no merged copy is left.
    QCOMPARE(readFile(p.dataFile), dataFile);
    QVERIFY(dbp::isDataDBOpen());
    QVERIFY(!QFileInfo::exists(p.dataFile + ".new"));
    // Both sides are as they were; no transfer ran.
    QCOMPARE(readFile(p.archive()), archive);
    QCOMPARE(st::syncLogLines().contains("remote DB restored"), restored);
    QCOMPARE(filesBelow(p.remote).filter("green.png").size(), 0);
    QVERIFY(QFileInfo::exists(greenFile));

    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncWasInSync());
    QVERIFY(QFileInfo::exists(greenFile));
    QCOMPARE(filesBelow(p.remote).filter("green.png").size(), 1);
    int greens = 0;
    for (snc::cit* c : dbp::rootTopic()->children())
        greens += c->title() == QLatin1String("green");
    QCOMPARE(greens, 1);
}

void TestSyncProcedure::dataFileGoneWithoutCopy()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    QVERIFY(p.sync());
    st::DataFolder::addImageTopic(QStringLiteral("green"), QStringLiteral("green.png"), Qt::green);
    // A sample the program would copy in for a missing default database.
    QVERIFY(QFile::copy(p.dataFile, p.data.installPath() + QStringLiteral("/outline-sample.n8d")));
    const QByteArray dataFile = readFile(p.dataFile);
    st::FileFaults faults;
    faults.custom = [&](dbp::SyncFileOp o, const QString&, const QString& target) {
        if (o != dbp::SyncFileOp::Copy || !target.endsWith("v6-velmora.n8d.bak"))
            return dbp::SyncFileFaults::Proceed;
        QFile::rename(p.dataFile, p.data.file("moved-away.n8d"));
        return dbp::SyncFileFaults::Fail;
    };
    vlmtest::MessageCapture log;
    QVERIFY(p.sync());
    // Not opened: neither the sample nor a new empty file takes its place.
    QVERIFY(!dbp::isDataDBOpen());
    QVERIFY(!QFileInfo::exists(p.dataFile));
    QVERIFY(st::syncLogLines().contains(QStringLiteral("VLM_ERROR:data DB file not found, not reopened: ") + p.dataFile));
    QVERIFY(!dbp::lastSyncSucceeded());
    QCOMPARE(readFile(p.data.file("moved-away.n8d")), dataFile);
}

void TestSyncProcedure::failedSyncLeavesNoWorkCopy_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error");
    // A whole archive of something that is no database (a lying length
    // would be refused before a byte is written), and a damaged one.
    QTest::newRow("8 MB of zeros") << dbp::archiveHeader() + qCompress(QByteArray(8 << 20, '\0'), 9)
                                   << "VLM_ERROR:Failed to open sync DB. Aborted.";
    QTest::newRow("damaged") << dbp::archiveHeader() + qCompress(QByteArray(8 << 20, '\0'), 9).left(4000)
                             << "VLM_ERROR:Failed to uncompress remote DB.";
}

void TestSyncProcedure::failedSyncLeavesNoWorkCopy()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);
    st::LocalSync p;
    QVERIFY(p.ready);
    QVERIFY(p.sync());
    QVERIFY(writeFile(p.archive(), archive));
    const QByteArray dataFile = readFile(p.dataFile);
    QVERIFY(p.sync());
    QVERIFY(!dbp::lastSyncSucceeded());
    QVERIFY2(st::syncLogLines().contains(error), qPrintable(st::syncLogLines().join('\n')));
    // Only the log is left of the sync's work; both sides as they were.
    QCOMPARE(QDir(p.data.file("tmp_sync_area")).entryList(QDir::Files | QDir::Hidden), QStringList{"sync.log"});
    QCOMPARE(readFile(p.dataFile), dataFile);
    QCOMPARE(readFile(p.archive()), archive);
    QVERIFY(dbp::isDataDBOpen());
}

// Image files still to be made are recorded in the data file: a sync (the
// first, which builds the remote copy anew, and one that merges into an
// existing copy) keeps the rows in the data file it puts in place and hands
// none of them to the other side, whose pictures are its own.
void TestSyncProcedure::waitingImageFilesStayWithTheDataFile()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    const int redId = p.red()->id();
    const std::vector<dbp::PendingImageFile> waiting{{redId, p.data.file("elsewhere/red.png"), p.red()->fileName()}};
    QVERIFY(dbp::recordPendingImageFiles(dbp::dataDB()->connection(), waiting));
    const auto rowsOf = [](QSqlDatabase& db) {
        QStringList out;
        std::vector<dbp::PendingImageFile> rows;
        if (!dbp::loadPendingImageFiles(db, rows))
            return QStringList{QStringLiteral("<unreadable>")};
        for (const auto& r : rows)
            out << QStringLiteral("%1 %2 %3").arg(r.imageId).arg(r.source, r.fileName);
        return out;
    };
    const QStringList before = rowsOf(dbp::dataDB()->connection());
    QCOMPARE(before.size(), 1);
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            auto* blue = static_cast<ktItem*>(dbp::rootTopic()->findChildByTitle("blue"));
            QVERIFY(blue);
            blue->setTitle(QStringLiteral("blue renamed"));
        }
        QVERIFY(p.sync());
        QVERIFY(dbp::lastSyncSucceeded());
        QVERIFY2(st::syncLogLines().filter("VLM_ERROR").isEmpty(), qPrintable(st::syncLogLines().join('\n')));
        QVERIFY(dbp::isDataDBOpen());
        QCOMPARE(rowsOf(dbp::dataDB()->connection()), before);
        st::RemoteCopy remote(p.remote);
        QVERIFY(remote.open());
        QVERIFY(!dbp::tableExists(remote.db().connection(), QStringLiteral("vlm_pending_files")));
    }
}

QTEST_MAIN(TestSyncProcedure)
#include "tst_procedure.moc"
