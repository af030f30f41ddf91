// The sync self-test: what it logs and leaves at each level, its folders
// (settings inside the data folder, never through a link), its failures,
// and a long run with faults injected into syncs between its steps, after
// which nothing is lost and the data file and the sync folder hold the same
// outline. CTest runs one short seed; VLM_AUTOTEST_SEED repeats a seed,
// VLM_AUTOTEST_ROUNDS runs more seeds and VLM_AUTOTEST_LEVEL sets the level
// of the long run (default 2).

#include "syncfixture.h"

#include "../e2e/e2efixture.h"
#include "db/app-settings.h"
#include "faults.h"
#include "model/ktnote.h"
#include "model/words.h"
#include "sync/image-import-start.h"
#include "sync/sync-autotest.h"
#include "sync/sync-services.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <map>

namespace {

const QString kArchive = QStringLiteral("v6-velmora-rdb-sync-auto-test.nvz");

int treeItems(int n)
{
    return 2 * n * (1 + n * (n + 1)) + 1;
}

int projectItems(int n)
{
    return 1 + n * (n + 2);
}

QString dataDump(bool withSyids = true)
{
    return e2e::dump(e2e::DbView(dbp::dataDB()), withSyids);
}

// The outline kept in the sync folder's archive.
QString archiveDump(const QString& folder)
{
    st::RemoteCopy remote(folder, kArchive);
    if (!remote.open())
        return QStringLiteral("archive not readable");
    return e2e::dump(e2e::DbView(&remote.db()));
}

// Every word of the data database by its text as generated (the marks the
// test appends taken off).
QStringList generatedWords()
{
    static const QRegularExpression marks(QStringLiteral("\\[(wm|v)30\\]"));
    QStringList out;
    for (snc::cit* g : dbp::dataDB()->wordsGroupManager()->children())
        for (snc::word* w : static_cast<dbp::WordGroup*>(g)->words())
            out << static_cast<dbp::Word*>(w)->text().remove(marks);
    out.sort();
    return out;
}

QStringList expectedWords(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        for (int j = 1; j <= 4 * n - 1; ++j)
            out << QStringLiteral("void%1-g%2").arg(j).arg(i);
    out.sort();
    return out;
}

int itemCount()
{
    snc::MemFindAllPipe all;
    dbp::rootTopic()->walkPipe(all);
    return int(all.items().size());
}

// A data folder with its settings as at a start and the default database
// open, as the program is when the console starts the test.
struct SelfTestRoot {
    st::DataFolder data;
    bool ready = false;
    SelfTestRoot()
    {
        AppSettings::load();
        ready = data.openDefault();
    }
    QString syncFolder() const { return data.file("autotest/d2"); }
};

QStringList seedsToRun(quint32 fixed)
{
    QStringList seeds;
    if (qEnvironmentVariableIsSet("VLM_AUTOTEST_SEED")) {
        seeds << qEnvironmentVariable("VLM_AUTOTEST_SEED");
        return seeds;
    }
    const int rounds = qMax(1, qEnvironmentVariableIntValue("VLM_AUTOTEST_ROUNDS"));
    seeds << QString::number(fixed);
    for (int i = 1; i < rounds; ++i)
        seeds << QString::number(quint32(QDateTime::currentMSecsSinceEpoch()) + quint32(i) * 7919u);
    return seeds;
}

} // namespace

class TestSyncAutoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { dbp::installSyncServices(); }
    void cleanup() { SyncAutoTest::setDefaultSeed(0); }
    void levels_data();
    void levels();
    void secondRunReusesItsDatabase();
    void folders_data();
    void folders();
    void linkedFoldersRefused();
    void failedSyncEndsTheRun();
    void levelFourGoesThroughTheJobs();
    void failedStoreEndsTheRun();
    void withFaultsBetweenSteps_data();
    void withFaultsBetweenSteps();
};

void TestSyncAutoTest::levels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("level 0") << 0 << 11u;
    QTest::newRow("level 3") << 3 << 13u;
}

void TestSyncAutoTest::levels()
{
    QFETCH(int, level);
    QFETCH(quint32, seed);
    SelfTestRoot root;
    QVERIFY(root.ready);
    vlmtest::MessageCapture log;
    SyncAutoTest test(level);
    test.setSeed(seed);
    qInfo("sync self-test: level %d, seed %u", level, seed);
    QCOMPARE(test.stepCount(), 7);
    const bool ok = test.run();
    const QStringList& lines = test.lines();
    QVERIFY2(ok, qPrintable(lines.join('\n')));
    const QString folder = root.syncFolder();
    const int n = level;

    // The lines of the generating steps, as they stand.
    const QStringList opening{QStringLiteral("..opening sync-auto-test"), QStringLiteral("created sync-auto-test"),
                              QStringLiteral("..local sync against ") + folder};
    QCOMPARE(lines.mid(0, 3), opening);
    for (const QString& line :
         {QStringLiteral("..cleaning outline "), QStringLiteral("cleaned tree, root size: 0"),
          QStringLiteral("cleaned tags, group size: 1"), QStringLiteral("..generating tree "),
          QStringLiteral("generated tree of %1 items").arg(treeItems(n)), QStringLiteral("..generating project "),
          QStringLiteral("generated project of %1 items").arg(projectItems(n)), QStringLiteral("..generating tags "),
          QStringLiteral("generated %1 tags in %2 groups").arg(4 * n).arg(n),
          QStringLiteral("..randomizing title with 30 percentages"),
          QStringLiteral("..randomizing POS with 30 percentages"), QStringLiteral("AUTO-TEST FINISHED")})
        QVERIFY2(lines.contains(line), qPrintable(line));
    if (n == 3)
        QVERIFY(lines.contains(QStringLiteral("generated tree of 79 items")));
    if (n >= 2)
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^depent-[1-4]:"))).size(), std::min(n + 1, 4));
    if (n == 0)
        QVERIFY(lines.contains(QStringLiteral("randomized POS skipped. Small number of word groups:1")));
    QCOMPARE(lines.last(), QStringLiteral("AUTO-TEST FINISHED"));

    // Every step ends with its sync found identical, then its count line.
    for (int step = 1; step <= 7; ++step) {
        const int at = lines.indexOf(QStringLiteral("======== %1/7 ==LEVEL:%2=====").arg(step).arg(level));
        QVERIFY2(at > 0, qPrintable(QString::number(step)));
        QVERIFY2(lines.at(at - 1).startsWith(QLatin1String("sync - IDENTICAL (completed")), qPrintable(lines.at(at - 1)));
    }
    QVERIFY(lines.filter(QStringLiteral("[error]")).isEmpty());
    // The lines reach the run log as debug lines.
    QVERIFY(log.contains(QStringLiteral("[s-auto][generated tree of %1 items").arg(treeItems(n))));
    QVERIFY(log.contains(QStringLiteral("[s-auto][======== 7/7 ==LEVEL:%1=====").arg(level)));

    // What it leaves: its own database with the generated outline and
    // words, the same in the data file and in the sync folder.
    QCOMPARE(dbp::currentDBName(), QStringLiteral("sync-auto-test"));
    QCOMPARE(itemCount(), treeItems(n) + projectItems(n));
    QCOMPARE(generatedWords(), expectedWords(n));
    QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + kArchive));
    const QString data = dataDump();
    const QString archive = archiveDump(folder);
    QVERIFY2(data == archive, qPrintable(st::firstDifference(data, archive, QStringLiteral("data"), QStringLiteral("archive"))));
    // The random passes changed titles, positions and words.
    if (n == 3) {
        QVERIFY(data.contains(QStringLiteral("[m30]")));
        QVERIFY(data.contains(QStringLiteral("[v30]")));
        QVERIFY(data.contains(QStringLiteral("[wm30]")));
    }
}

void TestSyncAutoTest::secondRunReusesItsDatabase()
{
    SelfTestRoot root;
    QVERIFY(root.ready);
    SyncAutoTest first(1);
    first.setSeed(21);
    QVERIFY2(first.run(), qPrintable(first.lines().join('\n')));
    // The console started with the user's database open again.
    QVERIFY(dbp::switchToDB(QStringLiteral("default")));
    SyncAutoTest second(2);
    second.setSeed(22);
    QVERIFY2(second.run(), qPrintable(second.lines().join('\n')));
    QCOMPARE(second.lines().value(1), QStringLiteral("opened sync-auto-test"));
    // The outline of the first run was cleaned away, on both sides.
    QCOMPARE(itemCount(), treeItems(2) + projectItems(2));
    QCOMPARE(generatedWords(), expectedWords(2));
    QCOMPARE(dataDump(), archiveDump(root.syncFolder()));
}

void TestSyncAutoTest::folders_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("inside"); // empty: refused
    QTest::newRow("default") << QString() << "autotest/d2";
    QTest::newRow("blank") << "  " << "autotest/d2";
    QTest::newRow("relative") << "tests/sync" << "tests/sync";
    QTest::newRow("absolute inside") << "@/abs/d2" << "abs/d2";
    QTest::newRow("dots that stay inside") << "a/../b/./c" << "b/c";
    QTest::newRow("parent") << "../d2" << "";
    QTest::newRow("dots that leave") << "a/../../d2" << "";
    QTest::newRow("absolute elsewhere") << "/tmp/d2" << "";
    QTest::newRow("the data folder itself") << "." << "";
    QTest::newRow("Windows path") << "C:/tmp/d2" << "C:/tmp/d2";
}

void TestSyncAutoTest::folders()
{
    QFETCH(QString, setting);
    QFETCH(QString, inside);
    SelfTestRoot root;
    QVERIFY(root.ready);
    if (!setting.isEmpty())
        AppSettings::setAutotestSyncDir(setting.replace(QLatin1Char('@'), root.data.path()));
    // Written to the settings file and read back at the next start.
    AppSettings::load();
    const QString folder = SyncAutoTest::syncFolder();
    if (inside.isEmpty()) {
        QVERIFY2(folder.isEmpty(), qPrintable(folder));
        SyncAutoTest test(0);
        QVERIFY(!test.run());
        QCOMPARE(test.lines(), QStringList{QStringLiteral("[error]Sync folder not usable: '%1'").arg(setting)});
        QCOMPARE(dbp::currentDBName(), QStringLiteral("default"));
        return;
    }
    QCOMPARE(folder, root.data.file(inside));
    // The run itself is shown by the other tests (default folder); one
    // other place is enough to see it follow the setting.
    if (inside != QLatin1String("tests/sync"))
        return;
    SyncAutoTest test(0);
    test.setSeed(31);
    QVERIFY2(test.run(), qPrintable(test.lines().join('\n')));
    QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + kArchive));
    QVERIFY(!QFileInfo::exists(root.syncFolder()));
}

void TestSyncAutoTest::linkedFoldersRefused()
{
    SelfTestRoot root;
    QVERIFY(root.ready);
    QTemporaryDir elsewhere;
    QVERIFY(st::writeFile(elsewhere.filePath("keep.txt"), "mine"));
    // A link anywhere on the way, or the folder itself a link.
    QVERIFY(QFile::link(elsewhere.path(), root.data.file("autotest")));
    QVERIFY(SyncAutoTest::syncFolder().isEmpty());
    QVERIFY(SyncAutoTest::imagesFolder().isEmpty());
    SyncAutoTest test(0);
    QVERIFY(!test.run());
    QVERIFY(QFile::remove(root.data.file("autotest")));
    QVERIFY(QDir().mkpath(root.data.file("autotest")));
    QVERIFY(QFile::link(elsewhere.path(), root.data.file("autotest/d2")));
    QVERIFY(SyncAutoTest::syncFolder().isEmpty());
    QVERIFY(!SyncAutoTest(0).run());
    // Nothing was written through the links.
    QCOMPARE(st::filesBelow(elsewhere.path()), QStringList{"keep.txt"});
    QCOMPARE(st::readFile(elsewhere.filePath("keep.txt")), QByteArray("mine"));
}

void TestSyncAutoTest::failedSyncEndsTheRun()
{
    SelfTestRoot root;
    QVERIFY(root.ready);
    SyncAutoTest test(1);
    test.setSeed(41);
    // From step 3 on, the archive cannot be handed back.
    st::FileFaults faults;
    test.setStepHook([&](int step) {
        if (step == 3)
            faults.failWhere(dbp::SyncFileOp::Write, kArchive, dbp::SyncFileFaults::Fail);
        return true;
    });
    QVERIFY(!test.run());
    const QStringList& lines = test.lines();
    QVERIFY(lines.contains(QStringLiteral("======== 2/7 ==LEVEL:1=====")));
    QVERIFY(!lines.contains(QStringLiteral("======== 3/7 ==LEVEL:1=====")));
    QCOMPARE(lines.mid(lines.size() - 3), QStringList({QStringLiteral("..local sync against ") + root.syncFolder(),
                                                       QStringLiteral("sync - ERROR"),
                                                       QStringLiteral("synchronized ") + root.syncFolder()}));
    // The database is left as the step made it, open.
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(itemCount(), treeItems(1));

    // A sync that is refused (another one runs) is an error as well, not
    // the success of the sync before.
    faults.clear();
    SyncAutoTest again(0);
    again.setStepHook([](int) {
        dbp::setSyncRunning(true);
        return true;
    });
    QVERIFY(!again.run());
    dbp::setSyncRunning(false);
    QCOMPARE(again.lines().mid(again.lines().size() - 2, 1), QStringList{QStringLiteral("sync - ERROR")});
}

void TestSyncAutoTest::levelFourGoesThroughTheJobs()
{
    SelfTestRoot root;
    QVERIFY(root.ready);
    // The image folder: two pictures, a file that is none, and a link that
    // is not followed.
    const QString images = root.data.file("autotest/img4imp");
    QVERIFY(QDir().mkpath(images));
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(images + "/a.png"));
    picture.fill(Qt::blue);
    QVERIFY(picture.save(images + "/b.bmp"));
    QVERIFY(st::writeFile(images + "/notes.txt", "text"));
    QVERIFY(QFile::link(images + "/a.png", images + "/c.png"));

    // The jobs' doors as their starters answer them: the album import adds
    // the files at once, the export is refused.
    QStringList albums;
    dbp::setImageImportStarters({[&](ktItem* owner, const QStringList& files, int position) {
                                     albums << QStringLiteral("%1 %2 @%3").arg(owner->title(), files.join(',')).arg(position);
                                     for (const QString& file : files) {
                                         auto* image = new ktImageAttachment(QFileInfo(file).fileName());
                                         owner->addImage(image);
                                         VLM_STORED(owner->ensurePersistant(0, ktItem::pf_IMAGES));
                                         QFile::copy(file, image->imageFilePath());
                                     }
                                 },
                                 {}});
    QStringList exports;
    dbp::setJobStarters(
        [&](const QString& path, const std::vector<ktItem*>& items) {
            exports << path + QLatin1Char(':') + items.front()->title();
            return false;
        },
        {});
    SyncAutoTest test(4);
    test.setSeed(61);
    QCOMPARE(test.stepCount(), 10);
    const bool ok = test.run();
    dbp::setImageImportStarters({});
    dbp::setJobStarters({}, {});
    QVERIFY(!ok);
    const QStringList& lines = test.lines();
    const QString area = root.syncFolder() + QStringLiteral("/tmp_export_area");
    for (const QString& line :
         {QStringLiteral("generated tree of 169 items"), QStringLiteral("generated project of 25 items"),
          QStringLiteral("generated 16 tags in 4 groups"), QStringLiteral("..importing images 2"),
          QStringLiteral("imported image 10"), QStringLiteral("======== 6/10 ==LEVEL:4====="),
          QStringLiteral("..exporting working branch to ") + area})
        QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral("\n\n") + lines.join('\n')));
    QCOMPARE(lines.last(), QStringLiteral("[error]Failed to export: '%1/v6-velmora.n8d'").arg(area));
    const QString files = QStringList({images + "/a.png", images + "/b.bmp"}).join(',');
    QCOMPARE(albums, QStringList({"Shot 1 " + files + " @0", "Shot 2 " + files + " @0", "Shot 3 " + files + " @0",
                                  "Shot 4 " + files + " @0", "Shot 5 " + files + " @0"}));
    QCOMPARE(exports, QStringList{area + QStringLiteral("/v6-velmora.n8d:") + SyncAutoTest::kWorkingBranch});
    QVERIFY(QFileInfo(area).isDir());
    // The pictures went to the sync folder with the step's sync.
    QCOMPARE(st::filesBelow(root.syncFolder() + "/rdb-sync-auto-test/mp").size(), 10);
}

void TestSyncAutoTest::failedStoreEndsTheRun()
{
    SelfTestRoot root;
    QVERIFY(root.ready);
    SyncAutoTest test(1);
    test.setSeed(51);
    // Once the tags are made, the file refuses every title the random pass
    // writes.
    test.setStepHook([](int step) {
        if (step != 5)
            return true;
        QSqlQuery q(dbp::dataDB()->connection());
        return q.exec(QStringLiteral("CREATE TRIGGER no_marks BEFORE UPDATE OF title ON vlm_tree "
                                     "WHEN NEW.title LIKE '%[m30]%' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    QVERIFY(!test.run());
    const QStringList& lines = test.lines();
    QVERIFY(lines.contains(QStringLiteral("======== 5/7 ==LEVEL:1=====")));
    QVERIFY(lines.contains(QStringLiteral("[error]failed to ensure outline persistance.")));
    QVERIFY(!lines.contains(QStringLiteral("======== 6/7 ==LEVEL:1=====")));
    QVERIFY(!lines.contains(QStringLiteral("AUTO-TEST FINISHED")));
}

void TestSyncAutoTest::withFaultsBetweenSteps_data()
{
    QTest::addColumn<quint32>("seed");
    for (const QString& seed : seedsToRun(4))
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed.toUInt();
}

void TestSyncAutoTest::withFaultsBetweenSteps()
{
    QFETCH(quint32, seed);
    const int level = qEnvironmentVariableIsSet("VLM_AUTOTEST_LEVEL") ? qEnvironmentVariableIntValue("VLM_AUTOTEST_LEVEL") : 2;
    qInfo("self-test with faults: seed %u, level %d (VLM_AUTOTEST_SEED, VLM_AUTOTEST_ROUNDS, VLM_AUTOTEST_LEVEL)", seed,
          level);
    SelfTestRoot root;
    QVERIFY(root.ready);
    QRandomGenerator rng(seed);
    const QString folder = root.syncFolder();

    // Between the steps: a note and a picture added somewhere, then a sync
    // that meets a fault at a random file operation. Whatever it did, the
    // outline must be as before it; the self-test's own sync then has to
    // find both copies identical.
    std::map<QString, QByteArray> pictures;
    QStringList notes;
    QStringList problems;
    int failedSyncs = 0;
    SyncAutoTest test(level);
    test.setSeed(seed);
    test.setStepHook([&](int step) {
        if (step >= 3) {
            snc::MemFindAllPipe all;
            dbp::rootTopic()->walkPipe(all);
            auto* item = static_cast<ktItem*>(all.items()[rng.bounded(quint32(all.items().size()))]);
            // Loaded first: an item adds to the lists it holds in memory.
            item->ensureCommentsLoaded();
            item->ensureImagesLoaded();
            const QString text = QStringLiteral("note %1 of step %2").arg(notes.size()).arg(step);
            item->addComment(new ktComment(QStringLiteral("<p>%1</p>").arg(text), text));
            VLM_STORED(item->ensurePersistant(0, ktItem::pf_NOTES));
            notes << text;
            const QString name = QStringLiteral("soak-%1.png").arg(pictures.size());
            auto* image = new ktImageAttachment(name);
            if (item->addImage(image)) {
                VLM_STORED(item->ensurePersistant(0, ktItem::pf_IMAGES));
                QImage picture(4, 3, QImage::Format_RGB32);
                picture.fill(QColor::fromRgb(rng.generate()));
                if (QDir().mkpath(QFileInfo(image->imageFilePath()).path()) && picture.save(image->imageFilePath()))
                    pictures[name] = st::readFile(image->imageFilePath());
            }
        }
        // Content only: a sync may give objects their first identities.
        const QString before = dataDump(false);
        st::FileFaults faults;
        const int nth = 1 + int(rng.bounded(40));
        const auto outcome = rng.bounded(2) ? dbp::SyncFileFaults::Damage : dbp::SyncFileFaults::Fail;
        faults.failNth(nth, outcome);
        dbp::startLocalSync(folder, true);
        st::flushDeletes();
        failedSyncs += dbp::lastSyncSucceeded() ? 0 : 1;
        if (!dbp::isDataDBOpen()) {
            problems << QStringLiteral("step %1: data database not open after fault %2").arg(step).arg(nth);
            return false;
        }
        const QString after = dataDump(false);
        if (after != before) {
            if (qEnvironmentVariableIsSet("VLM_AUTOTEST_DUMP_DIR")) {
                const QString dir = qEnvironmentVariable("VLM_AUTOTEST_DUMP_DIR");
                st::writeFile(dir + "/before.txt", before.toUtf8());
                st::writeFile(dir + "/after.txt", after.toUtf8());
                st::writeFile(dir + "/sync.log", st::syncLogLines(QStringLiteral("rdb-sync-auto-test")).join('\n').toUtf8());
            }
            problems << QStringLiteral("step %1, fault %2 (%3): %4")
                            .arg(step)
                            .arg(nth)
                            .arg(int(outcome))
                            .arg(st::firstDifference(before, after, QStringLiteral("before"), QStringLiteral("after")));
            return false;
        }
        return true;
    });
    const bool ok = test.run();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY2(ok, qPrintable(test.lines().join('\n')));
    qInfo("%d of the %d syncs with a fault failed", failedSyncs, test.stepCount());

    // Nothing lost: every item, word, note and picture is there, in the data
    // file and in the sync folder alike, each picture whole on both sides.
    QCOMPARE(itemCount(), treeItems(level) + projectItems(level));
    QCOMPARE(generatedWords(), expectedWords(level));
    const QString data = dataDump();
    QVERIFY2(data == archiveDump(folder), qPrintable(st::firstDifference(data, archiveDump(folder), QStringLiteral("data"), QStringLiteral("archive"))));
    for (const QString& note : qAsConst(notes))
        QVERIFY2(data.contains(QStringLiteral("[%1]").arg(note)), qPrintable(note));
    QStringList syncFolderFiles = st::filesBelow(folder);
    for (ktTopic* t : e2e::DbView(dbp::dataDB()).topics()) {
        t->ensureImagesLoaded();
        for (snc::image* i : t->images()) {
            auto* image = static_cast<ktImageAttachment*>(i);
            const auto it = pictures.find(image->fileName());
            if (it == pictures.end())
                continue;
            QVERIFY2(st::readFile(image->imageFilePath()) == it->second, qPrintable(image->fileName()));
            const QStringList remote = syncFolderFiles.filter(QLatin1Char('/') + image->fileName());
            QVERIFY2(remote.size() == 1, qPrintable(image->fileName() + ": " + remote.join(' ')));
            QVERIFY(st::readFile(folder + QLatin1Char('/') + remote.first()) == it->second);
            pictures.erase(it);
        }
    }
    QVERIFY2(pictures.empty(), qPrintable(QStringLiteral("%1 pictures lost").arg(pictures.size())));
}

QTEST_MAIN(TestSyncAutoTest)
#include "tst_autotest.moc"
