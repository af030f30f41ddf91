// The export job: the new file opened again and compared with the exported
// items, its image files beside it, the progress the main window saw, an
// existing target, a target that cannot be removed or written, exports into
// a folder that already holds image files (one that only starts with the
// picture's bytes among them), a cancelled export, the progress while the
// snapshot is taken and read, what the next open makes of the record of an
// export killed with its program, and what is left alone at the record's
// place (a file of the user's, a link, a folder).
#include "datadb.h"
#include "jobdata.h"
#include "jobfixture.h"
#include "scripted-prompter.h"
#include "db/dbp-lifecycle.h"
#include "sync/export-job.h"
#include "sync/import-job.h"
#include "testsupport.h"
#include "db/db-paths.h"
#include "db/dbp-transaction.h"
#include "sync/bk-job.h"
#include "db/persistence.h"
#include "db/db-snapshot.h"
#include "db/unfinished-files.h"
#include "db-dump.h"

#include <QDirIterator>
#include <QProcess>
#include <QMutex>
#include <QtTest>

#include <cstdio>

using jt::ProgressWindow;

namespace {

// A data database with three items to export, four images each (the same
// four names in each), and items without images under them: a task with a
// note, a project, a code folder, links inside and out of the export.
struct Scene : jd::DataScene {
    ktTopic* a = nullptr;
    ktTopic* b = nullptr;
    ktTopic* c = nullptr;
    ktTopic* d = nullptr;

    Scene()
    {
        RootTopic* root = dbp::rootTopic();
        a = jd::addTopic(root, QStringLiteral("A"), QStringLiteral("note of A"));
        auto* a1 = jd::addTopic(a, QStringLiteral("A1"), QStringLiteral("note of A1"));
        b = ktTopic::newProjectTopic(QStringLiteral("B"));
        root->appendChild(b);
        b->setNoteFromText(QStringLiteral("note of B"));
        auto* task = jd::addTopic(b, QStringLiteral("B task"), QStringLiteral("note of the task"));
        c = ktTopic::newCodeRootTopic(QStringLiteral("/work/code"), QStringLiteral("C"), QStringLiteral("*.cpp *.h"));
        root->appendChild(c);
        d = jd::addTopic(root, QStringLiteral("D"), QStringLiteral("note of D"));
        for (ktTopic* owner : {a, c})
            for (int i = 0; i < 4; ++i)
                jd::addImage(owner, QStringLiteral("p%1.png").arg(i));
        auto* cFirst = jd::addTopic(c, QStringLiteral("C1"));
        for (int i = 0; i < 4; ++i)
            jd::addImage(cFirst, QStringLiteral("q%1.png").arg(i));
        a1->addLink(new ktLink(d));
        task->addLink(new ktLink(a1));
        task->setTaskDuration(2.5);
        task->setTaskCost(12.25);
        b->prjRoot()->setBudget(450.0);
        if (!root->ensurePersistant(-1, ktItem::pf_ALL & ~ktItem::pf_LINKS) || !root->ensurePersistant(-1, ktItem::pf_LINKS))
            qFatal("scene not stored");
        jd::writeImageFiles(root, dbp::currentDbFolder());
    }
    std::vector<ktItem*> items() const { return {a, b, c}; }
};

// The progress of a snapshot of the file taken in one step: its pages.
QStringList snapshotProgress(const QString& file)
{
    const QString pages = vlmtest::readFile(file, QStringLiteral("PRAGMA page_count")).toString();
    return {QStringLiteral("range:0-") + pages, QStringLiteral("can-cancel:1"), QStringLiteral("value:") + pages};
}

// The progress of the job's reading of the snapshot: its five steps,
// counted from 0.
QStringList readingProgress()
{
    return {"range:0-5", "can-cancel:1", "value:0", "value:1", "value:2", "value:3", "value:4", "value:5"};
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exportedFileHoldsItemsAndImages();
    void exportWithoutImagesHasNoMediaPhase();
    void progressWhileTheSnapshotIsTakenAndRead();
    void unusableTargets_data();
    void unusableTargets();
    void exportsIntoFolderWithImageFiles();
    void fileInTheWayOfAWholeBlockPicture_data();
    void fileInTheWayOfAWholeBlockPicture();
    void cancelledExportLeavesNoFile();
    void snapshotRefusedInsideAUnit();
    void snapshotsOfKilledExportsRemoved();
    void recordOfKilledExportActsOnItsFilesOnly_data();
    void recordOfKilledExportActsOnItsFilesOnly();
    void recordFoundUnderEitherNameOfTheFile_data();
    void recordFoundUnderEitherNameOfTheFile();
    void somethingElseAtTheRecordsPlace_data();
    void somethingElseAtTheRecordsPlace();
};

void TestExport::init()
{
    // The snapshot of these small files in one step: the progress it shows
    // is one move.
    dbp::setSnapshotStepPages(1 << 20);
}

void TestExport::cleanup()
{
    dbp::setSnapshotStepPages(0);
    dbp::cancelAndWaitForBKJob();
    QVERIFY(!dbp::isBKJobRunning());
}

void TestExport::exportedFileHoldsItemsAndImages()
{
    Scene s;
    const QString rowsBefore = jd::rowCounts(s.dataFile());
    const QString target = s.file(QStringLiteral("out/export.n8d"));
    QVERIFY(QDir().mkpath(s.file(QStringLiteral("out"))));
    QVERIFY(jd::writeBytes(target, "an older file in the way"));

    QVERIFY(dbp::startExportJob(target, s.items()));
    QVERIFY(jd::waitForJobEnd());
    QTRY_COMPARE(s.window.count(QStringLiteral("clean-up")), 1);
    QCOMPARE(s.prompter.asked().size(), 0);
    // The progress counts the pages of the snapshot, the steps of reading
    // and copying it, the six items stored, and then the three owners of
    // images (the caption, still the user's, counts the images).
    const QString caption = QStringLiteral("Export of 3 topics into '%1'").arg(s.file(QStringLiteral("out")));
    QCOMPARE(s.window.calls, QStringList({QStringLiteral("started:") + caption}) + snapshotProgress(s.dataFile())
                                 + readingProgress()
                                 + QStringList({"range:0-6", "can-cancel:1", "value:3", "value:4", "value:5", "value:6",
                                                QStringLiteral("started:") + caption + ": copying 12 pictures",
                                                "range:0-3", "can-cancel:1", "value:1", "value:2", "value:3",
                                                "clean-up"}));
    QCOMPARE(s.window.offThread, 0);

    // Opened again: the three copies with everything below them. The link
    // to an item left behind is gone; the link between copies stays.
    jd::FileDb out(target);
    QVERIFY(out.isOk());
    QStringList titles;
    for (snc::cit* c : out.root()->children())
        titles << c->title();
    QCOMPARE(titles, QStringList({"A", "B", "C"}));
    for (int i = 0; i < 3; ++i) {
        QString expected = jd::describe(s.items()[size_t(i)]);
        expected.remove(QStringLiteral("\n    link -> 'D'"));
        QCOMPARE(jd::describe(static_cast<ktItem*>(out.root()->childAt(i))), expected);
    }
    QVERIFY(jd::describe(out.root()).contains(QStringLiteral("link -> 'A1'")));
    QVERIFY(jd::describe(out.root()).contains(QStringLiteral("task 2.5 12.25")));
    QVERIFY(jd::describe(out.root()).contains(QStringLiteral("project budget=450")));
    QVERIFY(jd::describe(out.root()).contains(QStringLiteral("code /work/code [*.cpp *.h]")));

    // Each image file beside the new file, under its new owner's id, with
    // the bytes of the data database's file.
    int files = 0;
    for (ktItem* copy : {static_cast<ktItem*>(out.root()->childAt(0)), static_cast<ktItem*>(out.root()->childAt(2)),
                         static_cast<ktItem*>(out.root()->childAt(2)->childAt(0))}) {
        const ktItem* source = nullptr;
        for (ktItem* it : {static_cast<ktItem*>(s.a), static_cast<ktItem*>(s.c), static_cast<ktItem*>(s.c->childAt(0))})
            if (it->title() == copy->title())
                source = it;
        QVERIFY(source);
        for (int i = 0; i < 4; ++i) {
            const QString name = copy->imageAt(i)->fileName();
            const QString exported = s.file(QStringLiteral("out/mp/%1/%2").arg(copy->id()).arg(name));
            QCOMPARE(jd::fileHash(exported), jd::fileHash(static_cast<const ktItem*>(source)->imageAt(i)->imageFilePath()));
            ++files;
        }
    }
    QCOMPARE(files, 12);
    // Nothing else was left in the folder; the data database is as it was.
    QCOMPARE(vlmtest::filesBelow(s.file(QStringLiteral("out"))).size(), 13);
    QCOMPARE(jd::rowCounts(s.dataFile()), rowsBefore);
}

void TestExport::exportWithoutImagesHasNoMediaPhase()
{
    Scene s;
    const QString target = s.file(QStringLiteral("plain.n8d"));
    // Through the data layer's door, as the main window's command goes.
    dbp::installJobStarters();
    const bool started = dbp::exportItems(target, {s.b, s.d});
    dbp::setJobStarters({}, {});
    QVERIFY(started);
    QVERIFY(jd::waitForJobEnd());
    QTRY_COMPARE(s.window.count(QStringLiteral("clean-up")), 1);
    QCOMPARE(s.window.calls, QStringList({QStringLiteral("started:Export of 2 topics into '%1'").arg(s.dir.path())})
                                 + snapshotProgress(s.dataFile()) + readingProgress()
                                 + QStringList({"range:0-3", "can-cancel:1", "value:2", "value:3", "clean-up"}));
    jd::FileDb out(target);
    QVERIFY(out.isOk());
    // Notes and extensions of items without images are in the file too;
    // the task's link to A1, which stayed behind, is not.
    QString expected = jd::describe(s.b);
    QVERIFY(expected.contains(QStringLiteral("\n    link -> 'A1'")));
    expected.remove(QStringLiteral("\n    link -> 'A1'"));
    QCOMPARE(jd::describe(static_cast<ktItem*>(out.root()->childAt(0))), expected);
    QCOMPARE(jd::describe(static_cast<ktItem*>(out.root()->childAt(1))), jd::describe(s.d));
}

// A Backup whose snapshot is taken a page a step: from its start to its
// first item stored the bar always has a figure. It counts every page of
// the snapshot in order, then the steps of reading it from 0; it never
// stands without a range (a full busy bar that reads as done).
void TestExport::progressWhileTheSnapshotIsTakenAndRead()
{
    Scene s;
    dbp::setSnapshotStepPages(1);
    const QString target = s.file(QStringLiteral("out/backup.n8d"));
    QVERIFY(QDir().mkpath(s.file(QStringLiteral("out"))));
    const int pages = vlmtest::readFile(s.dataFile(), QStringLiteral("PRAGMA page_count")).toInt();
    QVERIFY(pages > 10);
    QVERIFY(dbp::startBackupJob(target, dbp::rootTopic()));
    QVERIFY(jd::waitForJobEnd());
    QVERIFY(QFileInfo::exists(target));
    QStringList expected{QStringLiteral("started:Backup of the database into '%1'").arg(s.file(QStringLiteral("out"))),
                         QStringLiteral("range:0-%1").arg(pages), QStringLiteral("can-cancel:1")};
    for (int page = 1; page <= pages; ++page)
        expected << QStringLiteral("value:%1").arg(page);
    expected << readingProgress();
    QCOMPARE(s.window.calls.mid(0, expected.size()), expected);
    QCOMPARE(s.window.calls.filter(QStringLiteral("range:0-0")), QStringList());
    // Then the items stored.
    QVERIFY(s.window.calls.value(expected.size()).startsWith(QLatin1String("range:0-")));
}

void TestExport::unusableTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("folderInTheWay");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("started");
    QTest::newRow("target is a folder that cannot be removed")
        << "busy.n8d" << true << "Failed to remove file %1" << false;
    QTest::newRow("target folder missing") << "missing/x.n8d" << false << "Failed to open DB %1" << true;
}

void TestExport::unusableTargets()
{
    QFETCH(QString, target);
    QFETCH(bool, folderInTheWay);
    QFETCH(QString, error);
    QFETCH(bool, started);
    Scene s;
    const QString path = s.file(target);
    if (folderInTheWay)
        QVERIFY(jd::writeBytes(path + QStringLiteral("/inside"), "x"));
    vlmtest::MessageCapture capture;
    QCOMPARE(dbp::startExportJob(path, s.items()), started);
    QVERIFY(jd::waitForJobEnd());
    // The box comes from the GUI thread, once.
    QTRY_COMPARE(s.prompter.count(QStringLiteral("error")), 1);
    QCOMPARE(s.prompter.last().text, error.arg(path));
    QVERIFY(capture.contains(error.arg(path)));
    QCOMPARE(s.window.calls.filter(QStringLiteral(": copying 12 pictures")), QStringList());
    QCOMPARE(QFileInfo(path).isDir(), folderInTheWay);
    QVERIFY(!QFileInfo(path).isFile());
    QCOMPARE(vlmtest::filesBelow(QFileInfo(path).absolutePath()).filter(QStringLiteral(".part")), QStringList());
}

void TestExport::exportsIntoFolderWithImageFiles()
{
    Scene s;
    const QString first = s.file(QStringLiteral("out/first.n8d"));
    QVERIFY(QDir().mkpath(s.file(QStringLiteral("out"))));
    QVERIFY(dbp::startExportJob(first, s.items()));
    QVERIFY(jd::waitForJobEnd());

    // The same export again over the first: the image files already there
    // hold the same bytes and count as copied.
    vlmtest::MessageCapture capture;
    QVERIFY(dbp::startExportJob(first, s.items()));
    QVERIFY(jd::waitForJobEnd());
    QCOMPARE(lt::queryFile(first, QStringLiteral("SELECT count(*) FROM vlm_images")).toInt(), 12);
    QVERIFY(!capture.contains(QStringLiteral("failed to copy media file")));

    // Another export into that folder: C's copy gets A's old id, whose
    // folder holds other pictures under the same names. They are not
    // replaced; only those images are left out, C keeps its notes, code
    // root and sub-item, A its images.
    const QString second = s.file(QStringLiteral("out/second.n8d"));
    QVERIFY(dbp::startExportJob(second, {s.c, s.a}));
    QVERIFY(jd::waitForJobEnd());
    QCOMPARE(capture.count(QStringLiteral("failed to copy media file")), 4);
    jd::FileDb out(second);
    QVERIFY(out.isOk());
    auto* cCopy = static_cast<ktItem*>(out.root()->childAt(0));
    auto* aCopy = static_cast<ktItem*>(out.root()->childAt(1));
    QCOMPARE(cCopy->title(), QStringLiteral("C"));
    for (ktItem* it : {cCopy, aCopy, static_cast<ktItem*>(cCopy->childAt(0))})
        it->ensureImagesLoaded();
    QCOMPARE(int(cCopy->images().size()), 0);
    QVERIFY(jd::describe(cCopy).contains(QStringLiteral("code /work/code [*.cpp *.h]")));
    QCOMPARE(int(static_cast<ktItem*>(cCopy->childAt(0))->images().size()), 4);
    QCOMPARE(int(aCopy->images().size()), 4);
    QVERIFY(jd::describe(aCopy).contains(QStringLiteral("note 'note of A1'")));
    // The first export's pictures are untouched.
    QCOMPARE(jd::fileHash(s.file(QStringLiteral("out/mp/%1/p0.png").arg(cCopy->id()))),
             jd::fileHash(s.a->imageAt(0)->imageFilePath()));
}

void TestExport::fileInTheWayOfAWholeBlockPicture_data()
{
    QTest::addColumn<int>("change"); // bytes added to (or, below 0, cut from) the copy in the way
    QTest::newRow("the same bytes") << 0;
    QTest::newRow("one byte more") << 1;
    QTest::newRow("one block more") << 65536;
    QTest::newRow("one byte less") << -1;
}

// A picture of exactly one 64 KiB block (the size the files are compared
// in), with a caption, exported; then the file at its copy's place is made
// to differ, and the same export runs again. Only the same bytes count as
// copied: any other file stays as it was, the failure is logged and the new
// file names no image whose file holds other bytes, nor its caption (as a
// note of the item either).
void TestExport::fileInTheWayOfAWholeBlockPicture()
{
    QFETCH(int, change);
    jd::DataScene s;
    ktTopic* album = jd::addTopic(dbp::rootTopic(), QStringLiteral("album"), QStringLiteral("album note"));
    ktImageAttachment* image = jd::addImage(album, QStringLiteral("block.png"));
    auto* caption = new ktComment(QStringLiteral("<p>the block</p>"), QStringLiteral("the block"));
    album->addComment(caption);
    image->addComment(caption);
    VLM_STORED(dbp::rootTopic()->ensurePersistant(-1, ktItem::pf_ALL));
    QByteArray picture(65536, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 7 + i / 251) % 256);
    QVERIFY(jd::writeBytes(image->imageFilePath(), picture));
    QVERIFY(QDir().mkpath(s.file(QStringLiteral("out"))));
    const QString target = s.file(QStringLiteral("out/album.n8d"));
    QVERIFY(dbp::startExportJob(target, {album}));
    QVERIFY(jd::waitForJobEnd());
    const int copyId = lt::queryFile(target, QStringLiteral("SELECT oid FROM vlm_images")).toInt();
    QVERIFY(copyId > 0);
    const QString copy = s.file(QStringLiteral("out/mp/%1/block.png").arg(copyId));
    QCOMPARE(jd::fileHash(copy), jd::fileHash(image->imageFilePath()));

    const QByteArray inTheWay = change >= 0 ? picture + QByteArray(change, 'x') : picture.left(picture.size() + change);
    QVERIFY(jd::writeBytes(copy, inTheWay));
    vlmtest::MessageCapture capture;
    QVERIFY(dbp::startExportJob(target, {album}));
    QVERIFY(jd::waitForJobEnd());
    const bool same = change == 0;
    QCOMPARE(capture.count(QStringLiteral("failed to copy media file")), same ? 0 : 1);
    QCOMPARE(lt::queryFile(target, QStringLiteral("SELECT count(*) FROM vlm_images")).toInt(), same ? 1 : 0);
    QStringList notes;
    {
        jd::FileDb out(target);
        QVERIFY(out.isOk());
        auto* copied = static_cast<ktItem*>(out.root()->childAt(0));
        copied->ensureImagesLoaded();
        copied->ensureCommentsLoaded();
        for (snc::comment* c : copied->comments())
            notes << static_cast<ktComment*>(c)->plainText() + (c->ownerImage() ? QStringLiteral(" (caption)") : QString());
    }
    const QStringList kept = same ? QStringList{"album note", "the block (caption)"} : QStringList{"album note"};
    QCOMPARE(notes, kept);
    QFile f(copy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), inTheWay);
}

void TestExport::cancelledExportLeavesNoFile()
{
    Scene s;
    // A first export elsewhere tells which id C's copy gets in a new file
    // (the same export gives the same ids).
    QVERIFY(QDir().mkpath(s.file(QStringLiteral("scratch"))));
    const QString scratch = s.file(QStringLiteral("scratch/export.n8d"));
    QVERIFY(dbp::startExportJob(scratch, s.items()));
    QVERIFY(jd::waitForJobEnd());
    int cId = -1;
    {
        jd::FileDb probe(scratch);
        QVERIFY(probe.isOk());
        for (int i = 0; i < probe.root()->childCount(); ++i) {
            auto* it = static_cast<ktItem*>(probe.root()->childAt(i));
            if (it->title() == QLatin1String("C"))
                cId = it->id();
        }
    }
    QVERIFY(cId > 0);
    QVERIFY(QDir().mkpath(s.file(QStringLiteral("out"))));
    const QString target = s.file(QStringLiteral("out/export.n8d"));
    // A different picture waits under the name of C's first image in its
    // copy's folder. The warning about it cancels the job.
    const QString plantedName = QStringLiteral("mp/%1/p0.png").arg(cId);
    const QString planted = s.file(QStringLiteral("out/") + plantedName);
    QVERIFY(jd::writePicture(planted, 3, 3, Qt::red));
    s.window.calls.clear();
    {
        jd::CancelOnLine cancel(QStringLiteral("failed to copy media file"));
        QVERIFY(dbp::startExportJob(target, s.items()));
        QVERIFY(jd::waitForJobEnd());
        QCOMPARE(jd::CancelOnLine::seen(), 1);
    }
    // No export, no part file; A's copied pictures are taken back, the
    // planted one stays.
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(vlmtest::filesBelow(s.file(QStringLiteral("out"))), QStringList({plantedName}));
    QVERIFY(!QFileInfo::exists(s.file(QStringLiteral("out/mp/1"))));
    // The albums counted: A's only.
    const int albums = s.window.calls.indexOf(QRegularExpression(QStringLiteral("started:.*: copying 12 pictures")));
    QVERIFY(albums > 0);
    QCOMPARE(s.window.calls.mid(albums).count(QStringLiteral("value:1")), 1);
    QCOMPARE(s.window.calls.mid(albums).count(QStringLiteral("value:2")), 0);
    QCOMPARE(s.prompter.asked().size(), 0);
}

// The copy is read from a snapshot of the data file, which is refused while
// a unit of work is open on its connection (its writes are not the file's
// yet): the job tells it, writes nothing and leaves no work folder.
void TestExport::snapshotRefusedInsideAUnit()
{
    Scene s;
    const QString target = s.file(QStringLiteral("out/export.n8d"));
    QVERIFY(QDir().mkpath(s.file(QStringLiteral("out"))));
    vlmtest::MessageCapture capture;
    {
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        QVERIFY(unit.isActive());
        s.a->setTitle(QStringLiteral("A, not committed"));
        QVERIFY(dbp::startExportJob(target, s.items()));
    }
    QVERIFY(jd::waitForJobEnd());
    QTRY_COMPARE(s.prompter.count(QStringLiteral("error")), 1);
    QCOMPARE(s.prompter.last().text, QStringLiteral("Failed to open DB ") + s.dataFile());
    QVERIFY(capture.contains(QStringLiteral("a unit of work is open")));
    QCOMPARE(vlmtest::filesBelow(s.file(QStringLiteral("out"))), QStringList());
    QCOMPARE(QDir(s.dir.path()).entryList({QStringLiteral("tmp-export-*")}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

// What an export or an import killed with its program left in the data
// folder (a snapshot, a copy of the file read) goes before the next export:
// this program's own of an earlier run and a gone program's; a running
// program's stays.
void TestExport::snapshotsOfKilledExportsRemoved()
{
    Scene s;
    // A process that has ended: its id names no running program.
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    const qint64 endedPid = ended.processId();
    QVERIFY(endedPid > 0 && ended.waitForFinished(vlmtest::kWaitCapMs));
    const QString own = QStringLiteral("tmp-export-%1-abcdef").arg(QCoreApplication::applicationPid());
    const QString dead = QStringLiteral("tmp-export-%1-abcdef").arg(endedPid);
    const QString running = QStringLiteral("tmp-export-1-abcdef");
    const QString deadImport = QStringLiteral("tmp-import-%1-abcdef").arg(endedPid);
    const QString runningImport = QStringLiteral("tmp-import-1-abcdef");
    for (const QString& folder : {own, dead, running, deadImport, runningImport})
        QVERIFY(jd::writeBytes(s.file(folder + QStringLiteral("/snapshot.n8d")), "pages"));
    QVERIFY(QDir().mkpath(s.file(QStringLiteral("out"))));
    QVERIFY(dbp::startExportJob(s.file(QStringLiteral("out/export.n8d")), s.items()));
    QVERIFY(jd::waitForJobEnd());
    QVERIFY(QFileInfo::exists(s.file(QStringLiteral("out/export.n8d"))));
    QCOMPARE(QDir(s.dir.path()).entryList({QStringLiteral("tmp-export-*"), QStringLiteral("tmp-import-*")}, QDir::Dirs),
             QStringList({running, runningImport}));
    // When a database is attached: this program's own stay while a job
    // holds the slot (they may be its snapshot), and go when none does.
    QVERIFY(jd::writeBytes(s.file(own + QStringLiteral("/snapshot.n8d")), "pages"));
    QVERIFY(dbp::beginBKJob(QStringLiteral("another job")));
    dbp::removeStaleJobFolders();
    QVERIFY(QFileInfo::exists(s.file(own)));
    dbp::abandonBKJob();
    dbp::removeStaleJobFolders();
    QCOMPARE(QDir(s.dir.path()).entryList({QStringLiteral("tmp-export-*")}, QDir::Dirs), QStringList({running}));
}

void TestExport::recordOfKilledExportActsOnItsFilesOnly_data()
{
    QTest::addColumn<bool>("partThere");
    QTest::addColumn<QString>("record");
    // A picture the job made, made anew since (the same bytes, another
    // file): empty for none.
    QTest::addColumn<QString>("madeAgain");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("wellFormed");
    const QStringList all{".b.n8d-0123456789ab.part", ".b.n8d-0123456789ab.part-journal", "keep.txt",
                          "mp/3/other.png", "mp/3/sub/y.png", "mp/3/x.png", "mp/4/.0123456789ab-2.part", "mp/4/z.png"};
    const QString header = QStringLiteral("velmora work record 1\n");
    const QString part = QStringLiteral("part <out>/.b.n8d-0123456789ab.part\n");
    const QString made = QStringLiteral("dir <out>/mp\ndir <out>/mp/3\ntemp <out>/mp/3/.0123456789ab-1.part\n"
                                        "file <id:mp/3/x.png> <out>/mp/3/x.png\ndir <out>/mp/4\n"
                                        "temp <out>/mp/4/.0123456789ab-2.part\nfile <id:mp/4/z.png> <out>/mp/4/z.png\n");
    const QStringList unplaced{"keep.txt", "mp/3/other.png", "mp/3/sub/y.png"};
    QTest::newRow("its file there: not placed") << true << header + part + made << "" << unplaced << true;
    QTest::newRow("its file gone: placed") << false << header + part + made << ""
                                           << QStringList{"keep.txt", "mp/3/other.png", "mp/3/sub/y.png", "mp/3/x.png",
                                                          "mp/4/z.png"}
                                           << true;
    QTest::newRow("a picture made again since")
        << true << header + part + made << "mp/3/x.png" << QStringList{"keep.txt", "mp/3/other.png", "mp/3/sub/y.png", "mp/3/x.png"}
        << true;
    QTest::newRow("its last line cut short")
        << true << header + part + made + QStringLiteral("file <id:mp/3/other.png> <out>/mp/3/oth") << "" << unplaced << true;
    // Anything else is no record of an export: nothing is removed, the
    // file stays.
    QTest::newRow("no first line of a record") << true << part + made << "" << all << false;
    QTest::newRow("no temporary name") << true << header + QStringLiteral("part <out>/keep.txt\n") + made << "" << all
                                       << false;
    QTest::newRow("a temporary name of another form")
        << true << header + QStringLiteral("part <out>/.b.n8d-0123456789AB.part\n") + made << "" << all << false;
    QTest::newRow("a path not clean")
        << true << header + QStringLiteral("part <out>/../out/.b.n8d-0123456789ab.part\n") + made << "" << all << false;
    QTest::newRow("no part line first") << true << header + made + part << "" << all << false;
    for (const QString& line : {QStringLiteral("file <id:keep.txt> <out>/keep.txt"),
                                QStringLiteral("file <id:mp/3/sub/y.png> <out>/mp/3/sub/y.png"),
                                QStringLiteral("file <id:keep.txt> <out>/mp/3/../../keep.txt"),
                                QStringLiteral("file <id:mp/3/x.png> <out>/mp/x3/x.png"),
                                QStringLiteral("file <id:mp/3/x.png> <root>/elsewhere/e.png"),
                                QStringLiteral("file <id:mp/3/x.png> mp/3/x.png"),
                                QStringLiteral("file <out>/mp/3/x.png"),
                                QStringLiteral("temp <out>/mp/3/.ba9876543210-1.part"),
                                QStringLiteral("temp <out>/mp/3/other.png"),
                                QStringLiteral("dir <out>/mp/3/sub"),
                                QStringLiteral("dir <out>"),
                                QStringLiteral("folder <out>/mp"),
                                QStringLiteral("remove <out>/keep.txt")})
        QTest::addRow("a line not of its work: %s", qPrintable(line))
            << true << header + part + made + line + QLatin1Char('\n') << "" << all << false;
}

// The record beside the data file of an export killed with its program is
// outside input at the next open. Only a record of this program's form is
// acted on: the temporary file it names first (of the export's form), that
// file's journal, its temporary picture copies, and the folders and the
// pictures of "mp/" beside it, a picture only while it is the very file the
// job made; all of it only while that temporary file is there (else the
// export was placed). A line cut short at the end is a write a kill cut
// short. Any other file at the record's place is left as it is.
void TestExport::recordOfKilledExportActsOnItsFilesOnly()
{
    QFETCH(bool, partThere);
    QFETCH(QString, record);
    QFETCH(QString, madeAgain);
    QFETCH(QStringList, left);
    QFETCH(bool, wellFormed);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString out = root.filePath(QStringLiteral("out"));
    for (const QString& f : {"keep.txt", "mp/3/other.png", "mp/3/sub/y.png", "mp/3/x.png", "mp/4/z.png",
                             "mp/4/.0123456789ab-2.part", ".b.n8d-0123456789ab.part-journal"})
        QVERIFY(jd::writeBytes(out + QLatin1Char('/') + f, "bytes"));
    if (partThere)
        QVERIFY(jd::writeBytes(out + QStringLiteral("/.b.n8d-0123456789ab.part"), "pages"));
    QVERIFY(jd::writeBytes(root.filePath(QStringLiteral("elsewhere/e.png")), "bytes"));
    // Each file's identity as the job records it.
    const QRegularExpression identity(QStringLiteral("<id:([^>]+)>"));
    for (QRegularExpressionMatch m = identity.match(record); m.hasMatch(); m = identity.match(record)) {
        dbp::FileIdentity id;
        QVERIFY(dbp::plainFileIdentity(out + QLatin1Char('/') + m.captured(1), &id));
        record.replace(m.capturedStart(), m.capturedLength(),
                       QStringLiteral("%1 %2 %3 %4").arg(id.device).arg(id.inode).arg(id.size).arg(id.modifiedNs));
    }
    if (!madeAgain.isEmpty()) {
        // As an export that counts it as copied puts its own copy there.
        const QString path = out + QLatin1Char('/') + madeAgain;
        QVERIFY(jd::writeBytes(path + QStringLiteral(".new"), "bytes"));
        QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData())
                == 0);
    }
    const QString dataFile = root.filePath(QStringLiteral("data/v6-velmora.n8d"));
    record.replace(QStringLiteral("<out>"), out).replace(QStringLiteral("<root>"), root.path());
    QVERIFY(jd::writeBytes(dbp::unfinishedFilesRecordPath(dataFile), record.toUtf8()));

    vlmtest::MessageCapture log;
    dbp::removeUnfinishedFiles(dataFile);
    QCOMPARE(vlmtest::filesBelow(out), left);
    QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("elsewhere/e.png"))));
    QCOMPARE(QFileInfo::exists(dbp::unfinishedFilesRecordPath(dataFile)), !wellFormed);
    QCOMPARE(log.contains(QStringLiteral("left alone, not a record of an export")), !wellFormed);
    if (!wellFormed) {
        QFile kept(dbp::unfinishedFilesRecordPath(dataFile));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(kept.readAll()), record);
    }
    // Folders it made go with their last file.
    QCOMPARE(QFileInfo::exists(out + QStringLiteral("/mp/4")), left.contains(QStringLiteral("mp/4/z.png")));
}

void TestExport::recordFoundUnderEitherNameOfTheFile_data()
{
    QTest::addColumn<bool>("writtenThroughLink");
    QTest::newRow("written through a link, read through the name") << true;
    QTest::newRow("written through the name, read through a link") << false;
}

// The data file opened through a symbolic link and next through its own
// name (or the other way round): the next open finds the record of the
// export killed before, and removes what it names.
void TestExport::recordFoundUnderEitherNameOfTheFile()
{
    QFETCH(bool, writtenThroughLink);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString dataFile = root.filePath(QStringLiteral("data/v6-velmora.n8d"));
    QVERIFY(jd::writeBytes(dataFile, "pages"));
    const QString link = root.filePath(QStringLiteral("link.n8d"));
    QVERIFY(QFile::link(dataFile, link));
    const QString part = root.filePath(QStringLiteral("out/.b.n8d-0123456789ab.part"));
    QVERIFY(jd::writeBytes(part, "pages"));
    {
        // Left open, as a kill leaves it.
        auto* record = new dbp::UnfinishedFiles;
        record->begin(writtenThroughLink ? link : dataFile, part);
        QVERIFY(QFileInfo::exists(dataFile + QStringLiteral(".work")));
        QCOMPARE(dbp::removeUnfinishedFiles(writtenThroughLink ? dataFile : link), 1);
        QVERIFY(!QFileInfo::exists(part));
        QVERIFY(!QFileInfo::exists(dataFile + QStringLiteral(".work")));
        QVERIFY(!QFileInfo::exists(link + QStringLiteral(".work")));
        delete record;
    }
    QVERIFY(QFileInfo::exists(dataFile));
}

void TestExport::somethingElseAtTheRecordsPlace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file of the user's") << "file";
    QTest::newRow("a link to a file of the user's") << "link";
    QTest::newRow("a link that leads nowhere") << "dangling link";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("the record of a job killed before") << "record";
}

// Where the record of an export goes ("<data file>.work") something else
// is found: the user's file, a link, a folder. The export goes through
// without a record; nothing is written into it or through the link, and
// the next open leaves it as it is (and logs it). A record that a killed
// job left there is acted on first, as the next open would, and replaced.
void TestExport::somethingElseAtTheRecordsPlace()
{
    QFETCH(QString, kind);
    Scene s;
    const QString recordPath = dbp::unfinishedFilesRecordPath(s.dataFile());
    QCOMPARE(recordPath, s.dataFile() + QStringLiteral(".work"));
    const QString users = s.file(QStringLiteral("users-notes.txt"));
    const QByteArray notes("the user's own lines\n");
    const QString killedPart = s.file(QStringLiteral("old/.x.n8d-0123456789ab.part"));
    if (kind == QLatin1String("file")) {
        QVERIFY(jd::writeBytes(recordPath, notes));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(jd::writeBytes(users, notes));
        QVERIFY(QFile::link(users, recordPath));
    } else if (kind == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(users, recordPath));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(jd::writeBytes(recordPath + QStringLiteral("/inside"), notes));
    } else {
        QVERIFY(jd::writeBytes(killedPart, "pages"));
        QVERIFY(jd::writeBytes(recordPath, "velmora work record 1\npart " + killedPart.toUtf8() + '\n'));
    }
    const auto unchanged = [&] {
        const QFileInfo at(recordPath);
        if (kind == QLatin1String("file"))
            return at.isFile() && !at.isSymLink() && jd::fileHash(recordPath) == jd::fileHash(users + QStringLiteral(".expected"));
        if (kind == QLatin1String("link"))
            return at.isSymLink() && jd::fileHash(users) == jd::fileHash(users + QStringLiteral(".expected"));
        if (kind == QLatin1String("dangling link"))
            return at.isSymLink() && !QFileInfo::exists(users);
        return at.isDir() && jd::fileHash(recordPath + QStringLiteral("/inside")) == jd::fileHash(users + QStringLiteral(".expected"));
    };
    QVERIFY(jd::writeBytes(users + QStringLiteral(".expected"), notes));

    const QString target = s.file(QStringLiteral("out/export.n8d"));
    QVERIFY(QDir().mkpath(s.file(QStringLiteral("out"))));
    {
        vlmtest::MessageCapture log;
        QVERIFY(dbp::startExportJob(target, s.items()));
        QVERIFY(jd::waitForJobEnd());
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(s.prompter.count(QStringLiteral("error")), 0);
        if (kind == QLatin1String("record")) {
            // The killed job's file went; the record made anew went with
            // the export's end.
            QVERIFY(!QFileInfo::exists(killedPart));
            QVERIFY(!QFileInfo::exists(recordPath));
            return;
        }
        QVERIFY2(log.contains(QStringLiteral("no record of the export's files beside")), qPrintable(log.lines().join('\n')));
        QVERIFY(unchanged());
    }
    // The next open: left alone, and said.
    vlmtest::MessageCapture log;
    QCOMPARE(dbp::removeUnfinishedFiles(s.dataFile()), 0);
    QVERIFY(log.contains(QStringLiteral("record %1: left alone").arg(recordPath)));
    QVERIFY(unchanged());
    QCOMPARE(vlmtest::filesBelow(s.file(QStringLiteral("out"))).size(), 13);
}

QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
