// The image imports: files dropped on an item land at the drop index in
// drop order; a folder tree becomes topics and album items, filtered by
// suffix without regard to case, without following symbolic links; the
// images wait (pending, no file) until the job reaches them; a cancelled
// folder import leaves them waiting until they are resumed.
#include "datadb.h"
#include "db-dump.h"
#include "db/db-paths.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "jobdata.h"
#include "jobfixture.h"
#include "scripted-prompter.h"
#include "sync/image-import-job.h"
#include "testsupport.h"

#include <QtTest>

using jt::ProgressWindow;

namespace {

// The data database with an album of four images.
struct Scene : jd::DataScene {
    ktTopic* album = nullptr;

    Scene()
    {
        album = jd::addTopic(dbp::rootTopic(), QStringLiteral("album"), QStringLiteral("pictures"));
        for (int i = 0; i < 4; ++i)
            jd::addImage(album, QStringLiteral("old%1.png").arg(i));
        if (!dbp::rootTopic()->ensurePersistant(-1, ktItem::pf_ALL))
            qFatal("scene not stored");
        jd::writeImageFiles(album, dbp::currentDbFolder());
    }
};

QStringList sourcesOf(ktItem* item)
{
    item->ensureImagesLoaded();
    QStringList out;
    for (snc::image* i : item->images())
        out << QFileInfo(static_cast<ktImageAttachment*>(i)->sourceRef()).fileName();
    return out;
}

// Titles below the topic, indented, with each album's image sources.
void outline(ktItem* item, int depth, QStringList& out)
{
    for (snc::cit* c : item->children()) {
        auto* child = static_cast<ktItem*>(c);
        const QStringList images = sourcesOf(child);
        out << QString(depth * 2, QLatin1Char(' ')) + child->title()
                + (images.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(images.join(QLatin1Char(','))));
        outline(child, depth + 1, out);
    }
}

QStringList outline(ktItem* top)
{
    QStringList out;
    outline(top, 0, out);
    return out;
}

// Starts the folder import and waits for both of its jobs (the walk, then
// the files): the topic it made at the index, or null.
ktTopic* importFolder(int index, const QString& folder)
{
    const int before = dbp::rootTopic()->childCount();
    if (!dbp::importImageFolder(dbp::rootTopic(), index, folder))
        return nullptr;
    // The walk's end is a queued call that may begin the second job.
    if (!vlmtest::waitFor([&] { return !dbp::isBKJobRunning() && dbp::rootTopic()->childCount() > before; })
        || !jd::waitForJobEnd())
        return nullptr;
    return dynamic_cast<ktTopic*>(dbp::rootTopic()->childAt(index));
}

} // namespace

class TestImageImport : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void albumImportKeepsDropOrder_data();
    void albumImportKeepsDropOrder();
    void albumImportCancelled();
    void albumImportRefusedKeepsNone();
    void folderImportMirrorsTree();
    void folderWithoutImagesGivesEmptyTopic();
    void sizeText_data();
    void sizeText();
    void cancelledFolderImportWaitsForResume_data();
    void cancelledFolderImportWaitsForResume();
    void walkCountsEntries_data();
    void walkCountsEntries();
    void folderPastTheLimitMakesNothing();
    void walkAtTheRealLimit();
};

void TestImageImport::cleanup()
{
    dbp::cancelAndWaitForBKJob();
    QVERIFY(!dbp::isBKJobRunning());
}

void TestImageImport::albumImportKeepsDropOrder_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("withJunk");
    QTest::addColumn<QStringList>("order");
    const QStringList old{"old0.png", "old1.png", "old2.png", "old3.png"};
    QTest::newRow("at index 2") << 2 << false
                                << QStringList({"old0.png", "old1.png", "x.png", "y.jpg", "z.png", "old2.png", "old3.png"});
    QTest::newRow("appended") << -1 << false << old + QStringList({"x.png", "y.jpg", "z.png"});
    // A file that is no picture takes no place: the others stay together.
    QTest::newRow("at index 1, one file no picture")
        << 1 << true << QStringList({"old0.png", "x.png", "z.png", "old1.png", "old2.png", "old3.png"});
}

void TestImageImport::albumImportKeepsDropOrder()
{
    QFETCH(int, position);
    QFETCH(bool, withJunk);
    QFETCH(QStringList, order);
    Scene s;
    QVERIFY(jd::writePicture(s.file(QStringLiteral("drop/x.png")), 30, 20));
    if (withJunk)
        QVERIFY(jd::writeBytes(s.file(QStringLiteral("drop/y.jpg")), "not a picture"));
    else
        QVERIFY(jd::writePicture(s.file(QStringLiteral("drop/y.jpg")), 20, 30));
    QVERIFY(jd::writePicture(s.file(QStringLiteral("drop/z.png")), 2000, 1500));
    const QStringList files{s.file(QStringLiteral("drop/x.png")), s.file(QStringLiteral("drop/y.jpg")),
                            s.file(QStringLiteral("drop/z.png"))};

    QVERIFY(dbp::importImageAlbums(s.album, files, position));
    QVERIFY(jd::waitForJobEnd());
    QTRY_COMPARE(s.window.count(QStringLiteral("clean-up")), 1);
    QCOMPARE(s.window.calls,
             QStringList({"started:Import albums of '3' images", "range:0-3", "can-cancel:1", "value:1", "value:2",
                          "value:3", QStringLiteral("finished:6,%1").arg(s.album->id()), "clean-up"}));
    QCOMPARE(sourcesOf(s.album), order);

    // Stored in that order, each with its file (at most 1600 x 1200) and
    // thumbnail.
    QVERIFY(s.reopen());
    auto* album = static_cast<ktItem*>(dbp::rootTopic()->childAt(0));
    QCOMPARE(sourcesOf(album), order);
    for (ktImageAttachment* img : jd::imagesBelow(album)) {
        QVERIFY(img->imageFileExists());
        QVERIFY(QImage(img->imageFilePath()).width() <= 1600);
        if (!img->fileName().startsWith(QLatin1String("old")))
            QVERIFY(QFileInfo::exists(img->thumbnailPath1()));
    }
}

void TestImageImport::albumImportCancelled()
{
    Scene s;
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << s.file(QStringLiteral("drop/n%1.png").arg(i));
        QVERIFY(jd::writePicture(files.last(), 10 + i, 10));
    }
    {
        // The job waits for the media-copy lock at its first file; the user
        // cancels meanwhile.
        QMutexLocker lock(&dbp::bkMediaCopyMutex());
        QVERIFY(dbp::importImageAlbums(s.album, files, -1));
        QVERIFY(dbp::isBKJobRunning());
        VLM_TRY_COMPARE(s.window.count(QStringLiteral("range:0-3")), 1);
        dbp::stopBKJob();
    }
    QVERIFY(jd::waitForJobEnd());
    // The file being made is kept; the others are not imported. Every
    // image there has its file.
    QCOMPARE(sourcesOf(s.album).size(), 5);
    for (ktImageAttachment* img : jd::imagesBelow(s.album))
        QVERIFY(img->imageFileExists());
    QVERIFY(s.reopen());
    QCOMPARE(sourcesOf(static_cast<ktItem*>(dbp::rootTopic()->childAt(0))).size(), 5);
}

// The file refuses the third picture of the drop: the drop is stored in
// one unit, so the file keeps none of the three, the album lets them go,
// their picture files are removed and the user is told once.
void TestImageImport::albumImportRefusedKeepsNone()
{
    Scene s;
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << s.file(QStringLiteral("drop/n%1.png").arg(i));
        QVERIFY(jd::writePicture(files.last(), 10 + i, 10));
    }
    QVERIFY(QSqlQuery(dbp::dataDB()->connection())
                .exec(QStringLiteral("CREATE TRIGGER third_refused BEFORE INSERT ON vlm_images "
                                     "WHEN (SELECT count(*) FROM vlm_images) >= 6 "
                                     "BEGIN SELECT RAISE(ABORT, 'no third picture'); END")));
    const QString rows = jd::rowCounts(s.dataFile());
    const QString mediaFolder = QFileInfo(s.album->imageAt(0)->imageFilePath()).absolutePath();
    const QStringList filesBefore = QDir(mediaFolder).entryList(QDir::Files);
    vlmtest::MessageCapture log;

    QVERIFY(dbp::importImageAlbums(s.album, files, -1));
    QVERIFY(jd::waitForJobEnd());
    QCOMPARE(jd::rowCounts(s.dataFile()), rows);
    QCOMPARE(sourcesOf(s.album), QStringList({"old0.png", "old1.png", "old2.png", "old3.png"}));
    QCOMPARE(QDir(mediaFolder).entryList(QDir::Files), filesBefore);
    QTRY_COMPARE(s.prompter.count(QStringLiteral("error")), 1);
    bool told = false;
    for (const auto& a : s.prompter.asked())
        told = told || (a.kind == QLatin1String("error") && a.text == QStringLiteral("Failed to store object to DB ") + s.dataFile());
    QVERIFY(told);
    QVERIFY(s.reopen());
    QCOMPARE(sourcesOf(static_cast<ktItem*>(dbp::rootTopic()->childAt(0))),
             QStringList({"old0.png", "old1.png", "old2.png", "old3.png"}));
}

void TestImageImport::folderImportMirrorsTree()
{
    Scene s;
    const QString pics = s.file(QStringLiteral("pics"));
    QVERIFY(jd::writePicture(pics + QStringLiteral("/b.png"), 12, 10));
    QVERIFY(jd::writePicture(pics + QStringLiteral("/A.PNG"), 14, 10));
    QVERIFY(jd::writeBytes(pics + QStringLiteral("/x.gif"), "GIF89a"));
    QVERIFY(jd::writeBytes(pics + QStringLiteral("/notes.txt"), "text"));
    QVERIFY(jd::writePicture(pics + QStringLiteral("/2012/c.jpg"), 16, 10));
    QVERIFY(jd::writePicture(pics + QStringLiteral("/2012/deeper/d.bmp"), 18, 10));
    QVERIFY(jd::writeBytes(pics + QStringLiteral("/empty.dir/none.txt"), "text"));
    QVERIFY(jd::writePicture(s.file(QStringLiteral("elsewhere/e.png")), 20, 10));
    // Symbolic links to folders are not followed: one leads back up, one
    // out of the tree.
    QVERIFY(QFile::link(pics, pics + QStringLiteral("/loop")));
    QVERIFY(QFile::link(s.file(QStringLiteral("elsewhere")), pics + QStringLiteral("/away")));

    // Before the job starts the new subtree is stored and shown; its images
    // have their rows but wait for their files.
    QStringList seenWaiting;
    dbp::setImportedTopicLocator([&](ktItem* item) {
        for (ktImageAttachment* img : jd::imagesBelow(item))
            if (img->isDownloadPending() && !img->imageFileExists() && img->isStored())
                seenWaiting << QFileInfo(img->sourceRef()).fileName();
    });
    ktTopic* topic = importFolder(0, pics);
    dbp::setImportedTopicLocator(nullptr);
    QVERIFY(topic);
    seenWaiting.sort();
    QCOMPARE(seenWaiting, QStringList({"A.PNG", "b.png", "c.jpg", "d.bmp"}));
    QTRY_COMPARE(s.window.count(QStringLiteral("clean-up")), 2);
    // The walk in a job of its own, then one progress step per album item.
    QCOMPARE(s.window.calls,
             QStringList({QStringLiteral("started:Import images folder '%1'").arg(pics), "range:0-0", "can-cancel:1",
                          "clean-up",
                          "started:Importing 4 images media ", "range:0-3", "can-cancel:1", "value:1", "value:2",
                          "value:3", "clean-up"}));

    const QStringList expected{"pics [A.PNG,b.png]", "2012", "  2012 [c.jpg]", "  deeper", "    deeper [d.bmp]",
                               "empty"};
    QCOMPARE(topic->title(), QStringLiteral("pics - imported"));
    QCOMPARE(outline(topic), expected);
    for (ktImageAttachment* img : jd::imagesBelow(topic)) {
        QVERIFY(!img->isDownloadPending());
        QVERIFY(img->imageFileExists());
        QCOMPARE(QImage(img->imageFilePath()).size(), QImage(img->sourceRef()).size());
    }
    QVERIFY(s.reopen());
    auto* stored = static_cast<ktItem*>(dbp::rootTopic()->childAt(0));
    QCOMPARE(stored->title(), QStringLiteral("pics - imported"));
    QCOMPARE(outline(stored), expected);
    for (ktImageAttachment* img : jd::imagesBelow(stored))
        QVERIFY(img->imageFileExists());
}

void TestImageImport::folderWithoutImagesGivesEmptyTopic()
{
    Scene s;
    QVERIFY(jd::writeBytes(s.file(QStringLiteral("docs.v2/readme.txt")), "text"));
    ktTopic* topic = importFolder(1, s.file(QStringLiteral("docs.v2")));
    QVERIFY(topic);
    QVERIFY(!dbp::isBKJobRunning());
    QCOMPARE(topic->title(), QStringLiteral("docs - imported"));
    QCOMPARE(topic->childCount(), 0);
    // Only the walk ran.
    QTRY_COMPARE(s.window.count(QStringLiteral("clean-up")), 1);
    QCOMPARE(s.window.calls.filter(QStringLiteral("started:")),
             QStringList({QStringLiteral("started:Import images folder '%1'").arg(s.file(QStringLiteral("docs.v2")))}));
    QVERIFY(s.reopen());
    QCOMPARE(dbp::rootTopic()->childAt(1)->title(), QStringLiteral("docs - imported"));
}

void TestImageImport::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64(0) << QString();
    QTest::newRow("exactly 1 MB") << qint64(1048576) << QString();
    QTest::newRow("just above 1 MB") << qint64(1048577) << "[1 MB]";
    QTest::newRow("3.5 MB") << qint64(3670016) << "[3 MB]";
    QTest::newRow("beyond 2 GB") << qint64(5) * 1024 * 1048576 << "[5120 MB]";
}

void TestImageImport::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(dbp::importSizeText(bytes), text);
}

void TestImageImport::cancelledFolderImportWaitsForResume_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("resumed at once") << false;
    QTest::newRow("resumed after a restart") << true;
}

void TestImageImport::cancelledFolderImportWaitsForResume()
{
    Scene s;
    const QString pics = s.file(QStringLiteral("pics"));
    // The first file in name order is no picture: the line about it
    // cancels the job there.
    QVERIFY(jd::writeBytes(pics + QStringLiteral("/a.png"), "not a picture"));
    for (int i = 0; i < 3; ++i)
        QVERIFY(jd::writePicture(pics + QStringLiteral("/p%1.png").arg(i), 10 + i, 10));
    QVERIFY(jd::writePicture(pics + QStringLiteral("/sub/q.png"), 9, 9));
    ktTopic* topic = nullptr;
    {
        jd::CancelOnLine cancel(QStringLiteral("unresolved-image"));
        topic = importFolder(0, pics);
        QVERIFY(topic);
    }
    // The picture that failed keeps its source and no name; the others
    // wait, without files.
    const auto images = jd::imagesBelow(topic);
    QCOMPARE(int(images.size()), 5);
    int waiting = 0;
    for (ktImageAttachment* img : images) {
        QVERIFY(!img->imageFileExists());
        if (img->sourceRef().endsWith(QLatin1String("/a.png"))) {
            QVERIFY(img->fileName().isEmpty());
            QVERIFY(!img->isDownloadPending());
        } else {
            // Waiting, without a name until a job makes its file.
            QVERIFY(img->isDownloadPending());
            QVERIFY(img->fileName().isEmpty());
            ++waiting;
        }
    }
    QCOMPARE(waiting, 4);
    QCOMPARE(dbp::pendingImageFileCount(), 4);
    QCOMPARE(lt::countIn(s.dataFile(), QStringLiteral("SELECT count(*) FROM vlm_images WHERE ifnull(file_name, '') = ''")), 5);

    QFETCH(bool, restart);
    if (restart) {
        // What waits is in the file: a restart finds it.
        QVERIFY(s.reopen());
        QCOMPARE(dbp::pendingImageFileCount(), 4);
    }
    QCOMPARE(dbp::resumePendingImageFiles(), 4);
    QVERIFY(jd::waitForJobEnd());
    QCOMPARE(dbp::pendingImageFileCount(), 0);
    for (ktImageAttachment* img : jd::imagesBelow(static_cast<ktItem*>(dbp::rootTopic()->childAt(0))))
        QCOMPARE(img->imageFileExists(), !img->sourceRef().endsWith(QLatin1String("/a.png")));
    QVERIFY(s.reopen());
    int withFile = 0;
    for (ktImageAttachment* img : jd::imagesBelow(static_cast<ktItem*>(dbp::rootTopic()->childAt(0))))
        withFile += img->imageFileExists() ? 1 : 0;
    QCOMPARE(withFile, 4);
}

void TestImageImport::walkCountsEntries_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<int>("end");
    // The tree holds 6 entries: a.png, b.png, sub, sub/c.png, sub/deep,
    // sub/deep/d.png.
    QTest::newRow("exactly the limit") << 6 << -1 << int(dbp::ImageFolderWalk::Finished);
    QTest::newRow("one past the limit") << 5 << -1 << int(dbp::ImageFolderWalk::EntryLimit);
    QTest::newRow("limit at the first entry") << 0 << -1 << int(dbp::ImageFolderWalk::EntryLimit);
    QTest::newRow("cancelled before the fourth") << 100 << 3 << int(dbp::ImageFolderWalk::Cancelled);
}

// Every picture and every folder counts against the limit; cancel is
// asked before each entry.
void TestImageImport::walkCountsEntries()
{
    QFETCH(int, limit);
    QFETCH(int, cancelAt);
    QFETCH(int, end);
    Scene s;
    const QString pics = s.file(QStringLiteral("pics"));
    for (const char* f : {"a.png", "b.png", "sub/c.png", "sub/deep/d.png"})
        QVERIFY(jd::writePicture(pics + QLatin1Char('/') + QLatin1String(f), 4, 4));
    int asked = 0;
    const dbp::ImageFolderWalk walk = dbp::scanImageFolder({QStringLiteral("*.png")}, pics, limit, [&] {
        return cancelAt >= 0 && asked++ >= cancelAt;
    });
    QCOMPARE(int(walk.end), end);
    if (walk.end == dbp::ImageFolderWalk::Finished) {
        QCOMPARE(walk.entries, 6);
        QCOMPARE(walk.images, 4);
        QCOMPARE(int(walk.folders.size()), 3);
        QCOMPARE(walk.folders[2].topicTitle, QStringLiteral("deep"));
        QCOMPARE(walk.folders[2].parent, 1);
    } else if (walk.end == dbp::ImageFolderWalk::Cancelled) {
        QCOMPARE(asked, cancelAt + 1);
    }
}

// A folder tree past the limit (a photo library picked by mistake) makes
// nothing at all, neither in memory nor in the file; the user is told.
void TestImageImport::folderPastTheLimitMakesNothing()
{
    Scene s;
    const QString pics = s.file(QStringLiteral("library"));
    // A folder and its picture each count: one entry past the limit.
    const int folders = dbp::kImageFolderEntryLimit / 2;
    for (int i = 0; i < folders; ++i)
        QVERIFY(jd::writePicture(pics + QStringLiteral("/%1/p.png").arg(i, 4, 10, QLatin1Char('0')), 2, 2));
    QVERIFY(jd::writePicture(pics + QStringLiteral("/top.png"), 2, 2));
    const int children = dbp::rootTopic()->childCount();
    const QStringList rows = vlmtest::dumpFile(s.dataFile());
    QVERIFY(dbp::importImageFolder(dbp::rootTopic(), 0, pics));
    QVERIFY(jd::waitForJobEnd());
    QTRY_COMPARE(s.prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(s.prompter.last().text,
             QStringLiteral("The folder '%1' holds more than %2 pictures and folders: nothing was imported. Choose "
                            "a folder further down.")
                 .arg(QDir::toNativeSeparators(pics))
                 .arg(dbp::kImageFolderEntryLimit));
    QVERIFY(!dbp::isBKJobRunning());
    QCOMPARE(dbp::rootTopic()->childCount(), children);
    QCOMPARE(s.window.calls.filter(QStringLiteral("started:")).size(), 1);
    QCOMPARE(vlmtest::dumpFile(s.dataFile()), rows);
}

// The walk the import runs, at its own limit: entries up to it pass, the
// next one stops it. Empty folders count as entries too.
void TestImageImport::walkAtTheRealLimit()
{
    QTemporaryDir dir;
    const QString pics = dir.filePath(QStringLiteral("library"));
    QVERIFY(jd::writePicture(pics + QStringLiteral("/top.png"), 2, 2));
    for (int i = 1; i < dbp::kImageFolderEntryLimit; ++i)
        QVERIFY(QDir().mkpath(pics + QStringLiteral("/%1").arg(i, 4, 10, QLatin1Char('0'))));
    const QStringList filters{QStringLiteral("*.png")};
    dbp::ImageFolderWalk walk = dbp::scanImageFolder(filters, pics, dbp::kImageFolderEntryLimit, {});
    QCOMPARE(int(walk.end), int(dbp::ImageFolderWalk::Finished));
    QCOMPARE(walk.entries, dbp::kImageFolderEntryLimit);
    QCOMPARE(walk.images, 1);
    QVERIFY(jd::writePicture(pics + QStringLiteral("/one-more.png"), 2, 2));
    walk = dbp::scanImageFolder(filters, pics, dbp::kImageFolderEntryLimit, {});
    QCOMPARE(int(walk.end), int(dbp::ImageFolderWalk::EntryLimit));
    QCOMPARE(walk.entries, dbp::kImageFolderEntryLimit + 1);
}

QTEST_GUILESS_MAIN(TestImageImport)
#include "tst_image_import.moc"
