// The local-folder sync point: preparing a folder (missing, empty, named
// database), fetching and handing back the archive (with failures on the
// way), the image transfers of both sides, and names from the other
// database that must not reach outside its folders.

#include "syncfixture.h"

#include "scripted-prompter.h"
#include "sync/local-sync-point.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlDatabase>
#include <QtTest>
#include <memory>

using st::readFile;
using st::request;
using st::writeFile;
using st::filesBelow;

namespace {

int ownerIdOf(ktImageAttachment* image)
{
    return ownerTopicOf(image)->id();
}

// The default database open and a silent sync point prepared on the empty
// folder "remote" of the data folder.
struct Prepared {
    st::DataFolder data;
    std::unique_ptr<LocalSyncPoint> point;
    bool ready = false;
    Prepared()
    {
        ready = data.openDefault() && QDir().mkpath(data.file("remote"));
        point = std::make_unique<LocalSyncPoint>(data.file("remote"), true);
        ready = ready && point->prepare();
    }
};

} // namespace

class TestLocalSyncPoint : public QObject {
    Q_OBJECT

private slots:
    void missingFolder();
    void emptyFolderFirstSync();
    void confirmation_data();
    void confirmation();
    void databaseOpenedByPath();
    void archiveHandedBack();
    void archiveHandBackFailures_data();
    void archiveHandBackFailures();
    void uploadAndDownload();
    void namedDatabaseImages();
    void movesAndRemovals();
    void transferFailures();
    void namesFromTheOtherDatabase_data();
    void namesFromTheOtherDatabase();
    void hostileNamesInTheArchive();
};

void TestLocalSyncPoint::missingFolder()
{
    st::DataFolder data;
    QVERIFY(data.openDefault());
    vlmtest::ScriptedPrompter prompter;
    vlmtest::MessageCapture log;
    const QString folder = data.file("no-such-folder");
    LocalSyncPoint point(folder, false);
    QVERIFY(!point.prepare());
    const QString error = QStringLiteral("expected valid remote storage path: ") + folder;
    QCOMPARE(st::syncLogLines(), QStringList{QStringLiteral("VLM_ERROR:") + error});
    QCOMPARE(log.errors().size(), 1);
    QVERIFY(log.errors().first().endsWith(error));
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(prompter.asked().size(), 0);
    // A file is no folder either.
    QVERIFY(writeFile(data.file("plain-file"), "x"));
    LocalSyncPoint onFile(data.file("plain-file"), true);
    QVERIFY(!onFile.prepare());
}

void TestLocalSyncPoint::emptyFolderFirstSync()
{
    st::DataFolder data;
    QVERIFY(data.openDefault());
    QVERIFY(QDir().mkpath(data.file("remote")));
    vlmtest::MessageCapture log;
    LocalSyncPoint point(data.file("remote"), true);
    QCOMPARE(point.syncType(), SyncPoint::LocalFolder);
    QVERIFY(point.prepare());
    const QString archive = data.file("remote/v6-velmora.nvz");
    QCOMPARE(point.remoteStorageArchivePath(), archive);
    QVERIFY(QFileInfo::exists(archive));
    QCOMPARE(QFileInfo(archive).size(), 0);
    QVERIFY(point.isFirstSync());
    // Silent: the confirmation is a debug line.
    QVERIFY(log.contains(QStringLiteral("Please confirm start of local sync with ") + archive));

    // The empty archive is fetched and taken for the first sync.
    QVERIFY(point.downloadRemoteDB());
    QCOMPARE(QFileInfo(point.remoteArchivePath()).size(), 0);
    QVERIFY(point.uncompressRemoteDB());
    QCOMPARE(st::syncLogLines(),
             QStringList({QStringLiteral("remote db downloaded from ") + archive + QStringLiteral(" to ")
                              + point.remoteArchivePath(),
                          QStringLiteral("initiated first time DB clone")}));

    // A second preparation finds the archive: no first sync.
    LocalSyncPoint again(data.file("remote"), true);
    QVERIFY(again.prepare());
    QVERIFY(!again.isFirstSync());
}

void TestLocalSyncPoint::confirmation_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ok");
    QTest::newRow("yes") << int(dbp::Prompter::Yes) << true;
    QTest::newRow("no") << int(dbp::Prompter::No) << false;
}

void TestLocalSyncPoint::confirmation()
{
    QFETCH(int, answer);
    QFETCH(bool, ok);
    st::DataFolder data;
    QVERIFY(data.openDefault());
    QVERIFY(QDir().mkpath(data.file("remote")));
    vlmtest::ScriptedPrompter prompter;
    prompter.answer(dbp::Prompter::Button(answer));
    LocalSyncPoint point(data.file("remote"), false);
    QCOMPARE(point.prepare(), ok);
    QCOMPARE(prompter.asked().size(), 1);
    QCOMPARE(prompter.last().title, QStringLiteral("Confirmation request"));
    QCOMPARE(prompter.last().text,
             QStringLiteral("Please confirm start of local sync with ") + data.file("remote/v6-velmora.nvz"));
}

void TestLocalSyncPoint::databaseOpenedByPath()
{
    // Its name is a folder path, which cannot name a work folder, an
    // archive or an image folder: refused before anything is made.
    st::DataFolder data;
    QVERIFY(QDir().mkpath(data.file("elsewhere")));
    QVERIFY(QDir().mkpath(data.file("remote")));
    QVERIFY(dbp::openDBFile(data.file("elsewhere/some.n8d")));
    vlmtest::MessageCapture log;
    LocalSyncPoint point(data.file("remote"), true);
    QVERIFY(!point.hasValidCompositeId());
    QVERIFY(!point.prepare());
    QVERIFY(point.tmpDir().isEmpty() && point.remoteArchivePath().isEmpty());
    QVERIFY(point.remoteMediaPath(5, QStringLiteral("a.png")).isEmpty());
    QCOMPARE(filesBelow(data.file("remote")), QStringList());
    QVERIFY(log.contains(QStringLiteral("database can not be synchronised under the name: rdb-")));
}

void TestLocalSyncPoint::archiveHandedBack()
{
    Prepared prepared;
    QVERIFY(prepared.ready);
    st::DataFolder& data = prepared.data;
    LocalSyncPoint& point = *prepared.point;
    const QString archive = point.remoteStorageArchivePath();

    // Nothing packed yet.
    QVERIFY(!point.upgradeRemoteDB());
    QCOMPARE(st::syncLogLines().last(),
             QStringLiteral("remote sync DB compressed clone not found:") + point.remoteArchivePath());

    QVERIFY(writeFile(point.remoteArchivePath(), "merged archive"));
    QVERIFY(point.upgradeRemoteDB());
    QCOMPARE(readFile(archive), QByteArray("merged archive"));
    QCOMPARE(readFile(archive + ".bak"), QByteArray());
    QCOMPARE(st::syncLogLines().last(), QStringLiteral("remote db updated: ") + archive);
    // The next one keeps the one before as ".bak"; no temporary file stays.
    QVERIFY(writeFile(point.remoteArchivePath(), "second"));
    QVERIFY(point.upgradeRemoteDB());
    QCOMPARE(readFile(archive), QByteArray("second"));
    QCOMPARE(readFile(archive + ".bak"), QByteArray("merged archive"));
    QCOMPARE(filesBelow(data.file("remote")),
             QStringList({QStringLiteral("v6-velmora.nvz"), QStringLiteral("v6-velmora.nvz.bak")}));

    // Fetching a missing archive.
    QVERIFY(QFile::remove(archive));
    QVERIFY(!point.downloadRemoteDB());
    QCOMPARE(st::syncLogLines().last(), QStringLiteral("remote DB file not found:") + archive);
}

void TestLocalSyncPoint::archiveHandBackFailures_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<int>("fault");
    // A non-empty folder in the way cannot be removed or read, so the copy
    // there fails; the replacement of the archive is made to fail through
    // the file operations of the sync.
    QTest::newRow("new archive unreadable") << QString() << int(dbp::SyncFileFaults::Proceed);
    QTest::newRow("copy of the old one") << QStringLiteral(".bak") << int(dbp::SyncFileFaults::Proceed);
    QTest::newRow("copy of the old one broken off") << QString(".bak") << int(dbp::SyncFileFaults::Damage);
    QTest::newRow("replacement fails") << QString("v6-velmora.nvz") << int(dbp::SyncFileFaults::Fail);
}

void TestLocalSyncPoint::archiveHandBackFailures()
{
    QFETCH(QString, blocked);
    QFETCH(int, fault);
    Prepared prepared;
    QVERIFY(prepared.ready);
    LocalSyncPoint& point = *prepared.point;
    const QString archive = point.remoteStorageArchivePath();
    QVERIFY(writeFile(archive, "the remote archive"));
    const QString obstacle = blocked.isEmpty() ? point.remoteArchivePath() : archive + blocked;
    st::FileFaults faults;
    if (fault == dbp::SyncFileFaults::Proceed) {
        QVERIFY(QDir().mkpath(obstacle + "/inside"));
    } else {
        const auto op = blocked == ".bak" ? dbp::SyncFileOp::Copy : dbp::SyncFileOp::Write;
        faults.failWhere(op, blocked, dbp::SyncFileFaults::Outcome(fault));
    }
    if (!blocked.isEmpty())
        QVERIFY(writeFile(point.remoteArchivePath(), "merged"));
    vlmtest::MessageCapture log;
    QVERIFY(!point.upgradeRemoteDB());
    // The archive is still there and unchanged; no temporary file is left.
    QCOMPARE(readFile(archive), QByteArray("the remote archive"));
    QCOMPARE(QDir(QFileInfo(archive).path()).entryList({"*.nvz*"}, QDir::Files).filter(QRegularExpression("nvz.+[^k]$")),
             QStringList());
    QVERIFY(!log.errors().isEmpty());
    // Once the way is free it goes through.
    faults.clear();
    if (fault == dbp::SyncFileFaults::Proceed)
        QVERIFY(QDir(obstacle).removeRecursively());
    QVERIFY(writeFile(point.remoteArchivePath(), "merged"));
    QVERIFY(point.upgradeRemoteDB());
    QCOMPARE(readFile(archive), QByteArray("merged"));
    QCOMPARE(readFile(archive + ".bak"), QByteArray("the remote archive"));
}

void TestLocalSyncPoint::uploadAndDownload()
{
    Prepared prepared;
    QVERIFY(prepared.ready);
    st::DataFolder& data = prepared.data;
    LocalSyncPoint& point = *prepared.point;
    ktImageAttachment* image = st::DataFolder::addImageTopic(QStringLiteral("album"), QStringLiteral("photo.png"), Qt::red);
    QVERIFY(image && image->imageFileExists());
    const QByteArray picture = readFile(image->imageFilePath());

    // Up: to the folder of the owner's id in the remote database.
    QVERIFY(point.uploadMedia(request(snc::rk_UP, 77, -1, QStringLiteral("photo.png")), image));
    QCOMPARE(readFile(data.file("remote/mp/77/photo.png")), picture);
    QCOMPARE(filesBelow(data.file("remote/tmp_sync_area")), QStringList());
    // A leftover temporary file of the same name is replaced.
    const QString leftover = data.file(QStringLiteral("remote/tmp_sync_area/photo.tmp%1").arg(image->id()));
    QVERIFY(writeFile(leftover, "old temporary"));
    QVERIFY(point.uploadMedia(request(snc::rk_UP, 77, -1, QStringLiteral("photo.png")), image));
    QVERIFY(!QFileInfo::exists(leftover));

    // Down: the remote file replaces the local one, through the work folder.
    QVERIFY(writeFile(data.file("remote/mp/77/photo.png"), "remote content"));
    QVERIFY(point.downloadMedia(request(snc::rk_DOWN, 77, -1, QStringLiteral("photo.png")), image));
    QCOMPARE(readFile(image->imageFilePath()), QByteArray("remote content"));
    QCOMPARE(QDir(point.tmpDir()).entryList({QStringLiteral("*.tmp*")}, QDir::Files), QStringList());

    // Missing sources count as done, with a log line.
    QVERIFY(QFile::remove(data.file("remote/mp/77/photo.png")));
    QVERIFY(point.downloadMedia(request(snc::rk_DOWN, 77, -1, QStringLiteral("photo.png")), image));
    QVERIFY(st::syncLogLines().last().startsWith(
        QStringLiteral("[r] remote image not found '%1' for update - [type:down ").arg(data.file("remote/mp/77/photo.png"))));
    QVERIFY(QFile::remove(image->imageFilePath()));
    QVERIFY(point.uploadMedia(request(snc::rk_UP, 77, -1, QStringLiteral("photo.png")), image));
    QVERIFY(st::syncLogLines().last().startsWith(
        QStringLiteral("[r] local image not found '%1' for update - [type:up ").arg(image->imageFilePath())));
    QVERIFY(!QFileInfo::exists(data.file("remote/mp/77/photo.png")));
}

void TestLocalSyncPoint::namedDatabaseImages()
{
    // Two databases share one folder: each keeps its own archive and images.
    st::DataFolder data;
    QVERIFY(QDir().mkpath(data.file("remote")));
    QVERIFY(data.openDefault());
    {
        LocalSyncPoint point(data.file("remote"), true);
        QVERIFY(point.prepare());
        ktImageAttachment* image = st::DataFolder::addImageTopic(QStringLiteral("a"), QStringLiteral("pic.png"), Qt::blue);
        QVERIFY(point.uploadMedia(request(snc::rk_UP, 3, -1, QStringLiteral("pic.png")), image));
    }
    QVERIFY(data.openNamed(QStringLiteral("work")));
    LocalSyncPoint point(data.file("remote"), true);
    QCOMPARE(point.compositeId(), QStringLiteral("rdb-work"));
    QCOMPARE(point.tmpDir(), data.file("tmp_sync_area4rdb-work/"));
    QVERIFY(point.prepare());
    QCOMPARE(point.remoteStorageArchivePath(), data.file("remote/v6-velmora-rdb-work.nvz"));
    ktImageAttachment* image = st::DataFolder::addImageTopic(QStringLiteral("b"), QStringLiteral("pic.png"), Qt::green);
    // The image lives in the named database's own media store.
    QVERIFY(image->imageFilePath().startsWith(data.file("dbs/work/mp/")));
    QVERIFY(point.uploadMedia(request(snc::rk_UP, 3, -1, QStringLiteral("pic.png")), image));
    QCOMPARE(readFile(data.file("remote/rdb-work/mp/3/pic.png")), readFile(image->imageFilePath()));
    QVERIFY(readFile(data.file("remote/mp/3/pic.png")) != readFile(image->imageFilePath()));
    QCOMPARE(filesBelow(data.file("remote")),
             QStringList({QStringLiteral("mp/3/pic.png"), QStringLiteral("rdb-work/mp/3/pic.png"),
                          QStringLiteral("v6-velmora-rdb-work.nvz"), QStringLiteral("v6-velmora.nvz")}));
}

void TestLocalSyncPoint::movesAndRemovals()
{
    Prepared prepared;
    QVERIFY(prepared.ready);
    st::DataFolder& data = prepared.data;
    LocalSyncPoint& point = *prepared.point;
    ktImageAttachment* image = st::DataFolder::addImageTopic(QStringLiteral("album"), QStringLiteral("m.png"), Qt::red);
    const int owner = ownerIdOf(image);
    const QByteArray picture = readFile(image->imageFilePath());

    // Remote move from the former owner 8 to the new owner 9, then removal.
    QVERIFY(QDir().mkpath(data.file("remote/mp/8")));
    QVERIFY(writeFile(data.file("remote/mp/8/m.png"), "remote m"));
    QVERIFY(point.renameRemoteMedia(request(snc::rk_MOVE_R, 9, 8, QStringLiteral("m.png")), image));
    QCOMPARE(filesBelow(data.file("remote/mp")), QStringList{QStringLiteral("9/m.png")});
    QVERIFY(point.removeRemoteMedia(request(snc::rk_DEL_R, 9, -1, QStringLiteral("m.png"))));
    QCOMPARE(filesBelow(data.file("remote/mp")), QStringList());
    // Already gone: done.
    QVERIFY(point.removeRemoteMedia(request(snc::rk_DEL_R, 9, -1, QStringLiteral("m.png"))));

    // Local move: from the folder of its owner to another item's folder.
    vlmtest::MessageCapture log;
    QVERIFY(point.renameLocalMedia(request(snc::rk_MOVE_L, owner + 50, owner, QStringLiteral("m.png")), image));
    QCOMPARE(readFile(data.file(QStringLiteral("mp/%1/m.png").arg(owner + 50))), picture);
    QVERIFY(!QFileInfo::exists(data.file(QStringLiteral("mp/%1/m.png").arg(owner))));
    // A move whose source is gone: the warning, and done.
    QVERIFY(point.renameLocalMedia(request(snc::rk_MOVE_L, owner + 51, owner, QStringLiteral("m.png")), image));
    QVERIFY(log.contains(QStringLiteral("image source not found ") + data.file(QStringLiteral("mp/%1/m.png").arg(owner))));
    QVERIFY(point.removeLocalMedia(request(snc::rk_DEL_L, owner + 50, -1, QStringLiteral("m.png"))));
    QVERIFY(!QFileInfo::exists(data.file(QStringLiteral("mp/%1/m.png").arg(owner + 50))));

    // Requests without the ids they need stay pending.
    log.clear();
    QVERIFY(!point.removeRemoteMedia(request(snc::rk_DEL_R, -1, -1, QStringLiteral("m.png"))));
    QVERIFY(!point.removeLocalMedia(request(snc::rk_DEL_L, 0, -1, QStringLiteral("m.png"))));
    QVERIFY(!point.renameRemoteMedia(request(snc::rk_MOVE_R, 9, -1, QStringLiteral("m.png")), image));
    QVERIFY(!point.uploadMedia(request(snc::rk_UP, -1, -1, QStringLiteral("m.png")), image));
    QCOMPARE(log.count(QStringLiteral("expected valid remote_image_owner_id")), 4);
    QVERIFY(!point.removeRemoteMedia(request(snc::rk_DEL_R, 9, -1, QString())));
    QVERIFY(log.contains(QStringLiteral("expected file name")));
    QVERIFY(!point.uploadMedia(request(snc::rk_UP, 9, -1, QStringLiteral("m.png")), nullptr));
    QVERIFY(!point.renameLocalMedia(request(snc::rk_MOVE_L, 9, 8, QStringLiteral("m.png")), nullptr));
    QCOMPARE(log.count(QStringLiteral("expected image")), 2);
}

void TestLocalSyncPoint::transferFailures()
{
    Prepared prepared;
    QVERIFY(prepared.ready);
    st::DataFolder& data = prepared.data;
    LocalSyncPoint& point = *prepared.point;
    ktImageAttachment* image = st::DataFolder::addImageTopic(QStringLiteral("album"), QStringLiteral("f.png"), Qt::red);
    vlmtest::MessageCapture log;

    // An old temporary file that cannot be removed: nothing is copied.
    const QString tmp = data.file(QStringLiteral("remote/tmp_sync_area/f.tmp%1").arg(image->id()));
    QVERIFY(QDir().mkpath(tmp + "/inside"));
    QVERIFY(!point.uploadMedia(request(snc::rk_UP, 4, -1, QStringLiteral("f.png")), image));
    QVERIFY(log.contains(QStringLiteral("failed to delete old tmp file ") + tmp));
    QVERIFY(!QFileInfo::exists(data.file("remote/mp/4/f.png")));
    QVERIFY(QDir(tmp).removeRecursively());

    // The destination folder cannot be made (a file has its name): a
    // failure that keeps the request pending, not a success; no temporary
    // file stays behind.
    QVERIFY(writeFile(data.file("remote/mp"), "a file"));
    log.clear();
    QVERIFY(!point.uploadMedia(request(snc::rk_UP, 4, -1, QStringLiteral("f.png")), image));
    QVERIFY(log.contains(QStringLiteral("failed to create directory ") + data.file("remote/mp/4")));
    QCOMPARE(filesBelow(data.file("remote/tmp_sync_area")), QStringList());
    QVERIFY(!point.downloadMedia(request(snc::rk_DOWN, 4, -1, QStringLiteral("f.png")), image));
    QVERIFY(!point.renameRemoteMedia(request(snc::rk_MOVE_R, 5, 4, QStringLiteral("f.png")), image));
    QVERIFY(!point.removeRemoteMedia(request(snc::rk_DEL_R, 4, -1, QStringLiteral("f.png"))));
    QCOMPARE(readFile(data.file("remote/mp")), QByteArray("a file"));

    // The remote temporary folder cannot be made.
    QVERIFY(QFile::remove(data.file("remote/mp")));
    QVERIFY(QDir(data.file("remote/tmp_sync_area")).removeRecursively());
    QVERIFY(writeFile(data.file("remote/tmp_sync_area"), "a file"));
    QVERIFY(!point.uploadMedia(request(snc::rk_UP, 4, -1, QStringLiteral("f.png")), image));
    QVERIFY(point.tmpFileName(image->id(), QStringLiteral("f")).isEmpty());
    QVERIFY(!QFileInfo::exists(data.file("remote/mp/4/f.png")));

    // The local image folder of the new owner cannot be made.
    const int owner = ownerIdOf(image);
    QVERIFY(writeFile(data.file(QStringLiteral("mp/%1").arg(owner + 7)), "a file"));
    QVERIFY(!point.renameLocalMedia(request(snc::rk_MOVE_L, owner + 7, owner, QStringLiteral("f.png")), image));
    QVERIFY(image->imageFileExists());
}

void TestLocalSyncPoint::namesFromTheOtherDatabase_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("../../escape.png");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("absolute") << QStringLiteral("/tmp/escape.png");
    QTest::newRow("backslash") << QStringLiteral("..\\escape.png");
    QTest::newRow("drive") << QStringLiteral("C:escape.png");
    QTest::newRow("control") << QStringLiteral("esc\nape.png");
}

void TestLocalSyncPoint::namesFromTheOtherDatabase()
{
    QFETCH(QString, name);
    Prepared prepared;
    QVERIFY(prepared.ready);
    st::DataFolder& data = prepared.data;
    LocalSyncPoint& point = *prepared.point;
    ktImageAttachment* image = st::DataFolder::addImageTopic(QStringLiteral("album"), QStringLiteral("ok.png"), Qt::red);
    const int owner = ownerIdOf(image);
    // Bait files where a name that climbs out would reach.
    QVERIFY(writeFile(data.file("escape.png"), "bait"));
    QVERIFY(writeFile(data.file("mp/escape.png"), "bait"));
    QVERIFY(writeFile(data.file("remote/escape.png"), "bait"));
    const QStringList before = filesBelow(data.path());
    vlmtest::MessageCapture log;

    QVERIFY(!point.removeRemoteMedia(request(snc::rk_DEL_R, 3, -1, name)));
    QVERIFY(!point.removeLocalMedia(request(snc::rk_DEL_L, owner, -1, name)));
    QVERIFY(!point.renameRemoteMedia(request(snc::rk_MOVE_R, 3, 4, name), image));
    QVERIFY(!point.renameLocalMedia(request(snc::rk_MOVE_L, owner, owner + 1, name), image));
    QVERIFY(point.remoteMediaPath(3, name).isEmpty());
    QVERIFY(point.localMediaPath(owner, name).isEmpty());
    QVERIFY(point.tmpFileName(1, name).isEmpty());
    QVERIFY(point.mediaTmpFileName(1, name).isEmpty());
    // The image's own name comes from the database too.
    image->setFileName(name);
    QVERIFY(!point.uploadMedia(request(snc::rk_UP, 3, -1, name), image));
    QVERIFY(!point.downloadMedia(request(snc::rk_DOWN, 3, -1, name), image));
    QCOMPARE(filesBelow(data.path()), before);
    QVERIFY(log.errors().size() >= 8);
}

namespace {
// syid=file_name of every image row of a database file, sorted.
QStringList imageRows(const QString& file)
{
    QStringList rows;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rows-check"));
        c.setDatabaseName(file);
        if (c.open()) {
            QSqlQuery q(c);
            if (q.exec(QStringLiteral("SELECT syid, file_name FROM vlm_images")))
                while (q.next())
                    rows << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
            // A read that failed or stopped midway is no list of rows.
            if (q.lastError().isValid())
                rows = QStringList{QStringLiteral("read failed: ") + q.lastError().text()};
        } else {
            rows = QStringList{QStringLiteral("open failed: ") + c.lastError().text()};
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rows-check"));
    rows.sort();
    return rows;
}
} // namespace

// A remote archive whose image rows name paths (a new album of three, and
// an image of ours renamed there): none of them enters the data database,
// the archive handed back holds none either, the renamed image keeps its
// name and file, and the next sync finds both sides equal.
void TestLocalSyncPoint::hostileNamesInTheArchive()
{
    st::LocalSync s;
    QVERIFY(s.ready);
    QVERIFY(s.sync());
    const QStringList hostile{QStringLiteral("../x.png"), QStringLiteral("/tmp/vlm-abs.png"),
                              QStringLiteral("/etc/passwd")};
    const QByteArray passwd = readFile(QStringLiteral("/etc/passwd"));
    {
        st::RemoteCopy remote(s.remote);
        QVERIFY(remote.open());
        ktTopic* album = remote.addTopicWithImages(QStringLiteral("album"), {"h1.png", "h2.png", "h3.png"});
        QVERIFY(album);
        for (int i = 0; i < 3; ++i)
            static_cast<ktImageAttachment*>(album->images()[size_t(i)])->setFileName(hostile[i]);
        auto* red = dynamic_cast<ktItem*>(remote.root()->findChildByTitle(QStringLiteral("red")));
        QVERIFY(red);
        red->ensureImagesLoaded();
        static_cast<ktImageAttachment*>(red->images().front())->setFileName(hostile[0]);
        QVERIFY(remote.save());
    }
    const QStringList before = filesBelow(s.data.path());
    vlmtest::MessageCapture log;
    QVERIFY(s.sync());
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY(log.contains("media-name-refused '../x.png'"));
    QVERIFY(log.contains("media-name-refused '/etc/passwd'"));

    const QStringList local = imageRows(s.dataFile);
    QTemporaryDir unpacked;
    QVERIFY(dbp::uncompressArchive(s.archive(), unpacked.filePath("remote.n8d")));
    QCOMPARE(imageRows(unpacked.filePath("remote.n8d")), local);
    QCOMPARE(local.size(), 2);
    for (const QString& row : local)
        QVERIFY2(row.endsWith("=red.png") || row.endsWith("=blue.png"), qPrintable(row));
    // The album came over, without the rows that name paths.
    auto* album = dynamic_cast<ktItem*>(dbp::rootTopic()->findChildByTitle(QStringLiteral("album")));
    QVERIFY(album);
    album->ensureImagesLoaded();
    QVERIFY(album->images().empty());
    QVERIFY(s.red()->imageFileExists());
    QCOMPARE(readFile(QStringLiteral("/etc/passwd")), passwd);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/vlm-abs.png")));
    for (const QString& f : filesBelow(s.data.path()))
        QVERIFY2(before.contains(f) || !QRegularExpression("/(x\\.png|vlm-abs\\.png|passwd)$").match(f).hasMatch(),
                 qPrintable(f));

    QVERIFY(s.sync());
    QVERIFY(dbp::lastSyncWasInSync());
    QCOMPARE(imageRows(s.dataFile), local);
}

QTEST_MAIN(TestLocalSyncPoint)
#include "tst_local.moc"
