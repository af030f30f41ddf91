// The image-file transfers after a sync: those the merge asks for, carried
// out at the end of the sync; records that fail and wait for the next sync
// (in its new work folder); and the records that must not be carried out:
// unknown kinds, another kind of sync point, a side that was never updated,
// names that would reach outside their folder, an image that is not theirs.

#include "syncfixture.h"

#include "db/media-resolve-db.h"
#include "scripted-prompter.h"
#include "sync/local-sync-point.h"

#include <QRegularExpression>
#include <QtTest>

using st::filesBelow;
using st::readFile;
using st::writeFile;

namespace {

using st::request;

// The default database with its two image topics, and a sync point on the
// folder prepared and running.
struct PreparedPoint {
    st::LocalSync p;
    LocalSyncPoint point{p.remote, true};
    bool ready = p.ready && point.prepare();
    st::RunningSync running{&point};
};

int ownerIdOf(ktImageAttachment* image)
{
    return ownerTopicOf(image)->id();
}

} // namespace

class TestResolution : public QObject {
    Q_OBJECT

private slots:
    void transfersFollowTheMerge();
    void failedTransferIsCarried();
    void recordsNotCarriedOut();
    void recordsOfTheLocalSide();
    void recordsWithoutImageId();
    void pendingRecordsEnd();
};

void TestResolution::transfersFollowTheMerge()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    QVERIFY(p.sync());
    const QString redLocal = p.red()->imageFilePath();
    const QString blueLocal = p.blue()->imageFilePath();
    const QStringList uploaded = filesBelow(p.remote).filter(QRegularExpression("^mp/"));
    QCOMPARE(uploaded.size(), 2);
    const QString redRemote = p.remote + "/" + uploaded.filter("red.png").value(0);
    const QString blueRemote = p.remote + "/" + uploaded.filter("blue.png").value(0);

    // The other side adds a topic with two images (one of them without its
    // file) and deletes the blue image; this side deletes the red one.
    QString twoRemote;
    {
        st::RemoteCopy remote(p.remote);
        QVERIFY(remote.open());
        ktTopic* two = remote.addTopicWithImages(QStringLiteral("two"), {"one.png", "two.png"});
        QVERIFY(two);
        twoRemote = p.remote + QStringLiteral("/mp/%1/").arg(two->id());
        QVERIFY(QFile::remove(twoRemote + "two.png"));
        auto* blue = dynamic_cast<ktItem*>(remote.root()->findChildByTitle(QStringLiteral("blue")));
        QVERIFY(blue);
        blue->ensureImagesLoaded();
        QVERIFY(blue->removeImage(static_cast<ktImageAttachment*>(blue->images().front()), true));
        // The remote file went with it; put it back to see the transfer
        // leave it alone (the remote side is the one that deleted).
        QVERIFY(remote.save());
    }
    ktItem* red = ownerTopicOf(p.red());
    QVERIFY(red->removeImage(p.red(), true));
    QVERIFY(!QFileInfo::exists(redLocal));
    QVERIFY(QFileInfo::exists(redRemote));

    vlmtest::MessageCapture log;
    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncSucceeded());
    const QStringList lines = st::syncLogLines();
    QVERIFY(lines.contains("generating media resolution DB [4].."));
    QVERIFY(lines.contains("Resolving Sync media for 4 images"));
    QCOMPARE(lines.filter(QRegularExpression("^\\[r\\] remote image not found '.*two\\.png' for update - \\[type:down ")).size(), 1);
    // two.png has no file on either side yet: its download waits for the
    // file to arrive (the other side's upload may come later).
    QVERIFY(lines.contains("ERROR. Media resolution is not completed"));
    QCOMPARE(lines.filter(QRegularExpression("^\\[r\\] image file still to come, kept for the next sync - \\[type:down .*two\\.png")).size(), 1);
    int kind = 0;
    QCOMPARE(dbp::pendingResolutionCount(p.data.file("tmp_sync_area"), kind), 1);
    // Down: the new image's file into the local media store.
    ktTopic* two = nullptr;
    for (snc::cit* c : dbp::rootTopic()->children())
        if (c->title() == QLatin1String("two"))
            two = static_cast<ktTopic*>(c);
    QVERIFY(two);
    two->ensureImagesLoaded();
    QCOMPARE(int(two->images().size()), 2);
    auto* one = static_cast<ktImageAttachment*>(two->imageByFileName("one.png"));
    QVERIFY(one);
    QCOMPARE(readFile(one->imageFilePath()), readFile(twoRemote + "one.png"));
    QVERIFY(!readFile(one->imageFilePath()).isEmpty());
    // Deletions on both sides reach the other side's files.
    QVERIFY(!QFileInfo::exists(blueLocal));
    QVERIFY(!QFileInfo::exists(redRemote));
    QVERIFY(!QFileInfo::exists(blueRemote));
    QCOMPARE(log.count("[r-err]"), 1);

    // The file reaches the sync folder: the next sync brings it.
    auto* twoPng = static_cast<ktImageAttachment*>(two->imageByFileName("two.png"));
    QVERIFY(twoPng && !twoPng->imageFileExists());
    QVERIFY(QFile::copy(twoRemote + "one.png", twoRemote + "two.png"));
    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncWasInSync());
    QVERIFY(!QFileInfo::exists(dbp::resolutionDBPath(p.data.file("tmp_sync_area"))));
    // The tree was loaded again.
    two = dynamic_cast<ktTopic*>(dbp::rootTopic()->findChildByTitle(QStringLiteral("two")));
    QVERIFY(two);
    two->ensureImagesLoaded();
    twoPng = static_cast<ktImageAttachment*>(two->imageByFileName("two.png"));
    QVERIFY(twoPng);
    QCOMPARE(readFile(twoPng->imageFilePath()), readFile(twoRemote + "one.png"));
}

void TestResolution::failedTransferIsCarried()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    QVERIFY(p.sync());
    {
        st::RemoteCopy remote(p.remote);
        QVERIFY(remote.open());
        QVERIFY(remote.addTopicWithImages(QStringLiteral("far"), {"far.png"}));
        QVERIFY(remote.save());
    }
    // The download of far.png fails on the way into the media store.
    st::FileFaults faults;
    faults.failWhere(dbp::SyncFileOp::Rename, QStringLiteral("/far.png"), dbp::SyncFileFaults::Fail);
    QVERIFY(p.sync());
    // The run could start, so the sync succeeds; the record waits.
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY(st::syncLogLines().contains("ERROR. Media resolution is not completed"));
    const QString folder = p.data.file("tmp_sync_area");
    int kind = 0;
    QCOMPARE(dbp::pendingResolutionCount(folder, kind), 1);
    QCOMPARE(kind, int(SyncPoint::LocalFolder));

    // It fails again at the start of the next sync, and is carried into its
    // new work folder instead of going with the old one.
    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncWasInSync());
    QVERIFY(!st::syncLogLines().contains("checking media resolution DB"));
    QCOMPARE(dbp::pendingResolutionCount(folder, kind), 1);
    QVERIFY(QFileInfo::exists(p.data.file("tmp_sync_area/sync.log")));

    // Once the way is free, the next sync's first step carries it out.
    faults.clear();
    QVERIFY(p.sync());
    QCOMPARE(dbp::pendingResolutionCount(folder, kind), 0);
    QVERIFY(!QFileInfo::exists(dbp::resolutionDBPath(folder)));
    QStringList local = filesBelow(p.data.path()).filter(QRegularExpression("^mp/\\d+/far\\.png$"));
    QCOMPARE(local.size(), 1);
    QCOMPARE(readFile(p.data.file(local.first())),
             readFile(p.remote + "/" + filesBelow(p.remote).filter("far.png").value(0)));
}

void TestResolution::recordsNotCarriedOut()
{
    PreparedPoint prepared;
    QVERIFY(prepared.ready);
    st::LocalSync& p = prepared.p;
    LocalSyncPoint& point = prepared.point;
    const QString folder = point.tmpDir();
    const QByteArray blue = readFile(p.blue()->imageFilePath());
    QVERIFY(writeFile(p.data.file("escape.png"), "bait"));
    const int redOwner = ownerIdOf(p.red());

    int first = 0;
    // Made by another kind of sync point: its ids are not ours.
    QVERIFY(dbp::addResolutionRecords(3, folder, {request(snc::rk_UP, p.red()->id(), 5, -1, "s-1", "red.png")}, first));
    QVERIFY(dbp::addResolutionRecords(
        1, folder,
        {
            // A kind nobody knows: stays pending.
            request(7, p.red()->id(), 5, -1, "s-2", "red.png"),
            // The row of that id is another image: its file is not touched.
            request(snc::rk_DOWN, p.blue()->id(), 5, -1, "other-syid", "blue.png"),
            // A name that would reach outside the folder.
            request(snc::rk_DEL_L, -1, redOwner, -1, "s-4", "../escape.png"),
            // The side of the sync it follows was never updated.
            request(snc::rk_DEL_L, -1, redOwner, -1, "s-5", "red.png"),
        },
        first));
    QCOMPARE(first, 2);
    QVERIFY(QDir().mkpath(p.remote + "/mp/5"));
    QVERIFY(writeFile(p.remote + "/mp/5/blue.png", "remote blue"));
    QVERIFY(dbp::setResolutionSideCommitted(folder, 2, dbp::ResolveLocalSide, true));
    QVERIFY(dbp::setResolutionSideCommitted(folder, 5, dbp::ResolveLocalSide, false));

    vlmtest::MessageCapture log;
    QVERIFY(point.checkMediaResolutionDB());
    const QStringList lines = st::syncLogLines();
    QVERIFY(lines.contains("The previous synchronization process was not completed (5 records to go)."));
    QVERIFY(lines.contains("1 media transfers of another sync point are kept for it"));
    QVERIFY(lines.contains("Resolving Sync media for 3 images"));
    QCOMPARE(lines.filter("media transfer dropped, its side was not updated: [type:del-L 5(#/").size(), 1);
    QCOMPARE(lines.filter("media transfer refused, its names or ids are not usable: [type:del-L 4(").size(), 1);
    QCOMPARE(lines.filter("can't locate image 'blue.png' for '[type:down 3(").size(), 1);
    QVERIFY(lines.contains("ERROR. Media resolution is not completed"));
    QVERIFY(log.contains("upsupported update type 7"));
    QCOMPARE(readFile(p.blue()->imageFilePath()), blue);
    QVERIFY(QFileInfo::exists(p.red()->imageFilePath()));
    QCOMPARE(readFile(p.data.file("escape.png")), QByteArray("bait"));
    // The unknown kind and the other sync point's record stay.
    int kind = 0;
    QCOMPARE(dbp::pendingResolutionCount(folder, kind), 2);
    QCOMPARE(dbp::pendingResolutionCountOf(folder, 1), 1);
    QCOMPARE(dbp::pendingResolutionCountOf(folder, 3), 1);

    // A break stops the run before it starts.
    dbp::setSyncBreakFlag();
    QVERIFY(!point.checkMediaResolutionDB());
    QVERIFY(!point.resolveMedia());
}

void TestResolution::recordsOfTheLocalSide()
{
    PreparedPoint prepared;
    QVERIFY(prepared.ready);
    st::LocalSync& p = prepared.p;
    LocalSyncPoint& point = prepared.point;
    const QString folder = point.tmpDir();
    const int redOwner = ownerIdOf(p.red());
    const QString redFile = p.red()->imageFilePath();
    const QByteArray red = readFile(redFile);
    // A deletion needs no image row: the file goes by owner id and name.
    QVERIFY(QDir().mkpath(p.data.file("mp/9999")));
    QVERIFY(writeFile(p.data.file("mp/9999/gone.png"), "gone"));
    // A move to another owner's folder; an upload of an image to the remote
    // side; a download whose remote file is missing counts as done.
    int first = 0;
    QVERIFY(dbp::addResolutionRecords(
        1, folder,
        {
            request(snc::rk_DEL_L, 77, 9999, -1, "g-1", "gone.png"),
            request(snc::rk_MOVE_L, p.red()->id(), redOwner + 100, redOwner, p.red()->syid(), "red.png"),
            request(snc::rk_UP, p.blue()->id(), 42, -1, p.blue()->syid(), "blue.png"),
            request(snc::rk_DOWN, p.blue()->id(), 43, -1, p.blue()->syid(), "blue.png"),
        },
        first));
    QVERIFY(dbp::setResolutionSideCommitted(folder, first, dbp::ResolveLocalSide, true));
    QVERIFY(dbp::setResolutionSideCommitted(folder, first, dbp::ResolveRemoteSide, true));
    QVERIFY(point.checkMediaResolutionDB());
    QVERIFY(!QFileInfo::exists(dbp::resolutionDBPath(folder)));
    QVERIFY(!QFileInfo::exists(p.data.file("mp/9999/gone.png")));
    QVERIFY(!QFileInfo::exists(redFile));
    QCOMPARE(readFile(p.data.file(QStringLiteral("mp/%1/red.png").arg(redOwner + 100))), red);
    QCOMPARE(readFile(p.remote + "/mp/42/blue.png"), readFile(p.blue()->imageFilePath()));
    QCOMPARE(st::syncLogLines().filter("[r] remote image not found").size(), 1);
}

void TestResolution::recordsWithoutImageId()
{
    PreparedPoint prepared;
    QVERIFY(prepared.ready);
    st::LocalSync& p = prepared.p;
    LocalSyncPoint& point = prepared.point;
    const QString folder = point.tmpDir();
    const int redOwner = ownerIdOf(p.red());
    const QByteArray red = readFile(p.red()->imageFilePath());
    QVERIFY(QDir().mkpath(p.remote + "/mp/5"));
    QVERIFY(writeFile(p.remote + "/mp/5/red.png", "remote red"));
    // Each kind that carries an image, with no usable id for it.
    int first = 0;
    QVERIFY(dbp::addResolutionRecords(
        1, folder,
        {
            request(snc::rk_UP, -1, 5, -1, p.red()->syid(), "red.png"),
            request(snc::rk_DOWN, 0, 5, -1, p.red()->syid(), "red.png"),
            request(snc::rk_MOVE_L, -1, redOwner + 1, redOwner, p.red()->syid(), "red.png"),
            request(snc::rk_MOVE_R, 0, 6, 5, p.red()->syid(), "red.png"),
        },
        first));
    QVERIFY(dbp::setResolutionSideCommitted(folder, first, dbp::ResolveLocalSide, true));
    QVERIFY(dbp::setResolutionSideCommitted(folder, first, dbp::ResolveRemoteSide, true));
    vlmtest::MessageCapture log;
    QVERIFY(point.checkMediaResolutionDB());
    QCOMPARE(log.count(QStringLiteral("expected valid image ID in media-sync-DB")), 4);
    QCOMPARE(st::syncLogLines().filter(QRegularExpression("^can't locate image 'red.png' for '\\[type:")).size(), 4);
    QVERIFY(st::syncLogLines().contains("media resolution completed.."));
    // Done, and nothing moved or copied on either side.
    QVERIFY(!QFileInfo::exists(dbp::resolutionDBPath(folder)));
    QCOMPARE(readFile(p.red()->imageFilePath()), red);
    QCOMPARE(readFile(p.remote + "/mp/5/red.png"), QByteArray("remote red"));
    QVERIFY(!QFileInfo::exists(p.remote + "/mp/6/red.png"));
}

void TestResolution::pendingRecordsEnd()
{
    vlmtest::FixedClock clock(QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC));
    PreparedPoint prepared;
    QVERIFY(prepared.ready);
    st::LocalSync& p = prepared.p;
    LocalSyncPoint& point = prepared.point;
    const QString folder = point.tmpDir();
    // A download whose file the other side has not sent (and there is none
    // here), and a record of the other kind of sync point, never run here.
    QVERIFY(QFile::remove(p.blue()->imageFilePath()));
    int first = 0;
    QVERIFY(dbp::addResolutionRecords(3, folder, {request(snc::rk_UP, p.red()->id(), 5, -1, "s-1", "red.png")}, first));
    QVERIFY(dbp::addResolutionRecords(
        1, folder, {request(snc::rk_DOWN, p.blue()->id(), 43, -1, p.blue()->syid(), "blue.png")}, first));
    QVERIFY(dbp::setResolutionSideCommitted(folder, first, dbp::ResolveLocalSide, true));

    // Tried at each sync, over more runs than the least...
    int kind = 0;
    for (int run = 1; run <= 6; ++run) {
        clock.advance(3600);
        QVERIFY(point.checkMediaResolutionDB());
        QVERIFY(st::syncLogLines().contains("[r] image file still to come, kept for the next sync - " +
                                            request(snc::rk_DOWN, p.blue()->id(), 43, -1, p.blue()->syid(), "blue.png")
                                                .toString()
                                                .replace("[type:down 1(", "[type:down 2(")));
        QCOMPARE(dbp::pendingResolutionCount(folder, kind), 2);
    }
    QCOMPARE(st::syncLogLines().filter("ERROR. Media resolution is not completed").size(), 6);
    QVERIFY(st::syncLogLines().filter("media transfer given up").isEmpty());
    // ...until both are old enough as well: then given up, and the file of
    // records goes.
    clock.advance(30 * 24 * 3600);
    QVERIFY(point.checkMediaResolutionDB());
    const QStringList givenUp = st::syncLogLines().filter("media transfer given up after 7 attempts: ");
    QCOMPARE(givenUp.size(), 2);
    QVERIFY(givenUp.at(0).endsWith(" file-name:red.png]"));
    QVERIFY(givenUp.at(1).endsWith(" file-name:blue.png]"));
    QVERIFY(st::syncLogLines().contains("media resolution completed.."));
    QVERIFY(!QFileInfo::exists(dbp::resolutionDBPath(folder)));
}

QTEST_MAIN(TestResolution)
#include "tst_resolution.moc"
