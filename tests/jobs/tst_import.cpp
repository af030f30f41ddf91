// The import of a database file: the copy under a topic compared with the
// file after both are opened again, the image files made by the job, fresh
// sync identities and a merge that converges after two imports of one
// file, files that are refused (the data database and the file byte for
// byte as they were), the file's own password, a failed store, a file
// without media, and a cancelled job whose images wait and are made later.
#include "../e2e/e2efixture.h"
#include "datadb.h"
#include "db/db-config.h"
#include "db/db-password.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/staged-store.h"
#include "db/dbp-sql.h"
#include "model/words.h"
#include "model/ktnote.h"
#include "model/item-copies.h"
#include "model/ktimage.h"
#include "db/vlm-db-schema.h"
#include "frame/safe-names.h"
#include "jobdata.h"
#include "jobfixture.h"
#include "scripted-prompter.h"
#include "sync/export-job.h"
#include "sync/import-job.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRecursiveMutex>
#include <QtTest>

#include <memory>

using jt::ProgressWindow;

namespace {

// A database file with the sample tree, and its image files beside it.
struct Source {
    QString path;
    QString folder;
    QString tree;
    int images = 0;

    explicit Source(const QString& dir, bool withMedia = true, int imagesPerAlbum = 2)
        : path(dir + QStringLiteral("/source.n8d")), folder(dir)
    {
        jd::copyEmptyDatabase(path);
        jd::FileDb f(path);
        QSqlQuery(f.db().connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
        jd::SampleTree sample(f.root(), imagesPerAlbum);
        if (!f.store())
            qFatal("source not stored");
        if (withMedia)
            images = jd::writeImageFiles(f.root(), folder);
        tree = jd::describe(f.root());
    }
    void exec(const QString& sql) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("source-edit"));
        db.setDatabaseName(path);
        if (!db.open() || !QSqlQuery(db).exec(sql))
            qFatal("cannot change the source");
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("source-edit"));
    }
};

// The progress of a store of the imported items in one step (the test's
// budget): their number.
QStringList storedItems(ktTopic* placed)
{
    const QString items = QString::number(placed->countDescendants() + 1);
    return {QStringLiteral("range:0-") + items, QStringLiteral("can-cancel:1"), QStringLiteral("value:") + items};
}

// The data database with one topic of its own.
struct Scene : jd::DataScene {
    Scene()
    {
        jd::addTopic(dbp::rootTopic(), QStringLiteral("existing"), QStringLiteral("kept"));
        if (!dbp::rootTopic()->ensurePersistant(-1, ktItem::pf_ALL))
            qFatal("scene not stored");
    }
    QString sourceDir() const { return dir.file(QStringLiteral("src")); }
};

using vlmtest::childTitles;

QStringList rootTitles()
{
    return childTitles(dbp::rootTopic());
}

} // namespace

class TestImport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importsTreeAndImageFiles();
    void importsAreFreshAndMergeConverges();
    void importsAtTheTopKeepTheirOrder();
    void refusedFilesChangeNothing_data();
    void refusedFilesChangeNothing();
    void fileWithItsOwnPassword_data();
    void fileWithItsOwnPassword();
    void failedStoreLeavesNothing();
    void fileWithoutMediaStartsNoJob();
    void storeCountsTheItemsStored();
    void cancelledJobLeavesImagesPending();
    void cancelBeforeTheStoreLeavesNothing_data();
    void cancelBeforeTheStoreLeavesNothing();
    void markedChildrenShowAtOnce();
    void editsBetweenStepsStay_data();
    void editsBetweenStepsStay();
    void waitingImagesOutliveARestart();
    void imageRowsWithPathsAreLeftOut();
};

void TestImport::init()
{
    dbp::setPasswordIterationsForTests(1000);
}

void TestImport::cleanup()
{
    dbp::setStagedStepBudgetMs(-1);
    dbp::cancelAndWaitForBKJob();
    QVERIFY(!dbp::isBKJobRunning());
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("import-tmp-db")));
    dbp::setPasswordIterationsForTests(0);
}

void TestImport::importsTreeAndImageFiles()
{
    Scene s;
    const Source src(s.sourceDir());
    const QByteArray sourceHash = jd::fileHash(src.path);
    // The store in one step, however slow the machine.
    dbp::setStagedStepBudgetMs(1 << 20);

    ktTopic* placed = dbp::startImportJob(src.path, dbp::rootTopic(), 0, QString());
    QVERIFY(placed);
    QCOMPARE(placed->title(), QStringLiteral("`Imported from ") + src.path);
    // Until the job reaches them the images wait for their files.
    QVERIFY(jd::waitForJobEnd());
    QTRY_COMPARE(s.window.count(QStringLiteral("clean-up")), 1);
    // The read counts its steps, with Cancel from the start; the store
    // counts the items stored; then the pictures.
    QCOMPARE(s.window.calls,
             QStringList({QStringLiteral("started:Import file '%1'").arg(src.path), "range:0-4", "can-cancel:1",
                          "value:1", "value:2", "value:3", "value:4"})
                 + storedItems(placed)
                 + QStringList({"started:Importing 4 media albums", "range:0-4", "can-cancel:1", "value:1", "value:2",
                                "value:3", "value:4", "clean-up"}));
    QCOMPARE(s.prompter.asked().size(), 0);

    // Opened again: the file's tree under the new topic, before the topic
    // that was there; every image with its file, a picture of the source's
    // size.
    QVERIFY(s.reopen());
    QCOMPARE(rootTitles(), QStringList({QStringLiteral("`Imported from ") + src.path, "existing"}));
    auto* top = static_cast<ktItem*>(dbp::rootTopic()->childAt(0));
    QCOMPARE(jd::describe(top), src.tree);
    jd::FileDb source(src.path);
    QVERIFY(source.isOk());
    const auto copies = jd::imagesBelow(top);
    const auto originals = jd::imagesBelow(source.root());
    QCOMPARE(int(copies.size()), 4);
    QCOMPARE(copies.size(), originals.size());
    for (size_t i = 0; i < copies.size(); ++i) {
        QVERIFY2(!copies[i]->isDownloadPending(), qPrintable(copies[i]->fileName()));
        const QString original = src.folder + QStringLiteral("/mp/%1/%2").arg(originals[i]->ownerItem()->id()).arg(originals[i]->fileName());
        QCOMPARE(QImage(copies[i]->imageFilePath()).size(), QImage(original).size());
        QVERIFY(QFileInfo::exists(copies[i]->thumbnailPath1()));
    }
    // The file was only read, through a copy that is gone.
    QCOMPARE(jd::fileHash(src.path), sourceHash);
    QCOMPARE(QDir(s.dir.path()).entryList({QStringLiteral("tmp-import-*")}, QDir::Dirs | QDir::Hidden), QStringList());
}

void TestImport::importsAreFreshAndMergeConverges()
{
    Scene s;
    const Source src(s.sourceDir());
    // The file's objects carry sync identities of their own.
    for (const char* table : {"vlm_tree", "vlm_notes", "vlm_images", "vlm_dlinks"})
        src.exec(QStringLiteral("UPDATE %1 SET syid = 'F00D-%1-' || rowid").arg(QLatin1String(table)));
    QVERIFY(dbp::startImportJob(src.path, dbp::rootTopic(), 1, QStringLiteral("first")));
    QVERIFY(jd::waitForJobEnd());
    QVERIFY(dbp::startImportJob(src.path, dbp::rootTopic(), 2, QStringLiteral("second")));
    QVERIFY(jd::waitForJobEnd());
    QCOMPARE(rootTitles(), QStringList({"existing", "first", "second"}));
    s.data.reset();

    // None of the file's identities came along: two imports of one file
    // would otherwise be one object twice.
    const QString dataFile = s.dataFile();
    for (const char* table : {"vlm_tree", "vlm_notes", "vlm_images", "vlm_dlinks"})
        QCOMPARE(lt::queryFile(dataFile, QStringLiteral("SELECT count(*) FROM %1 WHERE syid LIKE 'F00D-%'")
                                             .arg(QLatin1String(table)))
                     .toInt(),
                 0);

    // A merge with another database gives every object its own identity and
    // both files the same outline; a second merge finds nothing to do.
    e2e::Side local(QStringLiteral("local"), dataFile);
    e2e::Side remote(QStringLiteral("remote"), s.dir.file(QStringLiteral("remote/remote.n8d")));
    QVERIFY(QDir().mkpath(s.dir.file(QStringLiteral("remote"))));
    QVERIFY(local.open());
    QVERIFY(remote.open());
    const e2e::MergeResult first = e2e::mergeAndWriteBack(local, remote);
    QVERIFY(first.ok);
    QVERIFY(first.changes);
    local.close();
    remote.close();
    QVERIFY(local.open());
    QVERIFY(remote.open());
    QCOMPARE(e2e::dump(remote), e2e::dump(local));
    QVERIFY(e2e::dump(local).contains(QStringLiteral("| second |")));
    const e2e::MergeResult again = e2e::mergeAndWriteBack(local, remote);
    QVERIFY(again.ok);
    QVERIFY(!again.changes);
    local.close();
    remote.close();
    for (const char* table : {"vlm_tree", "vlm_notes", "vlm_images", "vlm_dlinks"}) {
        const QString t = QLatin1String(table);
        const int rows = lt::queryFile(dataFile, QStringLiteral("SELECT count(*) FROM %1").arg(t)).toInt();
        QVERIFY(rows > 0);
        QCOMPARE(lt::queryFile(dataFile, QStringLiteral("SELECT count(DISTINCT syid) FROM %1").arg(t)).toInt(), rows);
    }
}

// Each import goes before the topic's first child: the order keys run out
// at the front, and the siblings get new ones, which reach the file with
// the import.
void TestImport::importsAtTheTopKeepTheirOrder()
{
    Scene s;
    const Source src(s.sourceDir(), false);
    ktTopic* existing = dbp::rootTopic()->childTopicByTitle(QStringLiteral("existing"));
    QVERIFY(existing);
    QStringList shown;
    for (int i = 1; i <= 14; ++i) {
        const QString title = QStringLiteral("import %1").arg(i);
        QVERIFY(dbp::startImportJob(src.path, existing, 0, title));
        QVERIFY(!dbp::isBKJobRunning());
        shown.prepend(title);
    }
    QCOMPARE(childTitles(existing), shown);
    QVERIFY(s.reopen());
    existing = dbp::rootTopic()->childTopicByTitle(QStringLiteral("existing"));
    QVERIFY(existing);
    QCOMPARE(childTitles(existing), shown);
}

void TestImport::refusedFilesChangeNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("random bytes") << "random" << "'%1' cannot be imported: it is not a database, or it is damaged.";
    QTest::newRow("empty file") << "empty" << "Failed to open DB %1";
    QTest::newRow("another program's database")
        << "foreign" << "'%1' cannot be imported: it is not a Velmora Organizer database.";
    QTest::newRow("newer schema") << "newer" << "Failed to verify DB metadata %1";
    QTest::newRow("password question cancelled") << "password" << QString();
    QTest::newRow("missing file") << "missing" << "Failed to locate file %1";
}

void TestImport::refusedFilesChangeNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    Scene s;
    QString path = s.sourceDir() + QStringLiteral("/source.n8d");
    if (kind == QLatin1String("random")) {
        QByteArray bytes(64 * 1024, '\0');
        quint32 x = 12345;
        for (char& b : bytes)
            b = char((x = x * 1103515245u + 12345u) >> 24);
        QVERIFY(jd::writeBytes(path, bytes));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(jd::writeBytes(path, QByteArray()));
    } else if (kind == QLatin1String("foreign")) {
        QVERIFY(QDir().mkpath(s.sourceDir()));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE accounts(id INTEGER, name TEXT)")));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    } else if (kind == QLatin1String("missing")) {
        path = s.sourceDir() + QStringLiteral("/nothing.n8d");
    } else if (kind == QLatin1String("newer")) {
        Source(s.sourceDir()).exec(QStringLiteral("UPDATE vlm_version SET version_num = %1").arg(dbp::kSchemaVersion + 1));
    } else {
        const Source src(s.sourceDir());
        jd::FileDb f(path);
        QVERIFY(DbConfig::setPassword(f.db().connection(), QString(), QStringLiteral("secret"), QString(), false));
        s.prompter.answerText(QString());
    }
    const QString rows = jd::rowCounts(s.dataFile());
    const QByteArray dataHash = jd::fileHash(s.dataFile());
    const QByteArray sourceHash = jd::fileHash(path);

    QCOMPARE(dbp::startImportJob(path, dbp::rootTopic(), 0, QStringLiteral("imported")), nullptr);
    QVERIFY(!dbp::isBKJobRunning());
    // What the refused start posted (its clean-up) arrives.
    QVERIFY(jd::waitForJobEnd());
    if (error.isEmpty()) {
        // The user gave up: no message at all.
        QCOMPARE(s.prompter.count(QStringLiteral("password")), 1);
        QCOMPARE(s.prompter.asked().size(), 1);
    } else {
        // One box, naming the file chosen (not the copy read).
        QCOMPARE(s.prompter.count(QStringLiteral("error")), 1);
        QCOMPARE(s.prompter.last().kind, QStringLiteral("error"));
        QCOMPARE(s.prompter.last().text, error.arg(path));
    }
    QCOMPARE(rootTitles(), QStringList({"existing"}));
    QCOMPARE(jd::rowCounts(s.dataFile()), rows);
    QCOMPARE(jd::fileHash(s.dataFile()), dataHash);
    QCOMPARE(jd::fileHash(path), sourceHash);
    // The copy it was read from is gone.
    QCOMPARE(QDir(s.dir.path()).entryList({QStringLiteral("tmp-import-*")}, QDir::Dirs | QDir::Hidden), QStringList());
    // The progress display does not stay up (a missing file begins no job).
    QCOMPARE(s.window.count(QStringLiteral("clean-up")), kind == QLatin1String("missing") ? 0 : 1);
    QVERIFY(s.reopen());
    QCOMPARE(rootTitles(), QStringList({"existing"}));
}

void TestImport::fileWithItsOwnPassword_data()
{
    QTest::addColumn<QString>("cached");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("invalid");
    QTest::newRow("typed after a wrong one") << "mine" << QStringList({"wrong", "secret"}) << 1;
    QTest::newRow("the data database's password fits") << "secret" << QStringList() << 0;
}

void TestImport::fileWithItsOwnPassword()
{
    QFETCH(QString, cached);
    QFETCH(QStringList, typed);
    QFETCH(int, invalid);
    Scene s;
    const Source src(s.sourceDir());
    {
        jd::FileDb f(src.path);
        QVERIFY(DbConfig::setPassword(f.db().connection(), QString(), QStringLiteral("secret"), QStringLiteral("the hint"),
                                      false));
    }
    const QByteArray sourceHash = jd::fileHash(src.path);
    dbp::cachePassword(cached);
    for (const QString& t : typed)
        s.prompter.answerText(t);

    QVERIFY(dbp::startImportJob(src.path, dbp::rootTopic(), 0, QString()));
    QVERIFY(jd::waitForJobEnd());
    QCOMPARE(s.prompter.count(QStringLiteral("password")), typed.size());
    for (const auto& ask : s.prompter.asked())
        if (ask.kind == QLatin1String("password")) {
            // The question names the file, not the data database.
            QCOMPARE(ask.title, QStringLiteral("Login to '%1'").arg(src.path));
            QCOMPARE(ask.text, QStringLiteral("the hint"));
        }
    QCOMPARE(s.prompter.count(QStringLiteral("message")), invalid);
    // The file's password is not taken for the data database's.
    QCOMPARE(dbp::cachedPassword(), cached);
    QCOMPARE(jd::describe(static_cast<ktItem*>(dbp::rootTopic()->childAt(0))), src.tree);
    QCOMPARE(jd::fileHash(src.path), sourceHash);
}

void TestImport::failedStoreLeavesNothing()
{
    Scene s;
    const Source src(s.sourceDir());
    // Image rows are refused by the data database's file.
    QVERIFY(QSqlQuery(dbp::dataDB()->connection())
                .exec(QStringLiteral("CREATE TRIGGER no_images BEFORE INSERT ON vlm_images "
                                     "BEGIN SELECT RAISE(ABORT, 'no images here'); END")));
    const QString rows = jd::rowCounts(s.dataFile());
    const QByteArray dataHash = jd::fileHash(s.dataFile());
    const int objects = snc::smart_counter::liveObjects();

    QCOMPARE(dbp::startImportJob(src.path, dbp::rootTopic(), 0, QString()), nullptr);
    QVERIFY(!dbp::isBKJobRunning());
    // The failed statement's own box comes once the unit has ended.
    QTRY_COMPARE(s.prompter.last().kind, QStringLiteral("detailed"));
    const auto& asked = s.prompter.asked();
    QVERIFY(asked.size() >= 2);
    QCOMPARE(asked.at(asked.size() - 2).kind, QStringLiteral("error"));
    QCOMPARE(asked.at(asked.size() - 2).text, QStringLiteral("Failed to store object to DB ") + s.dataFile());
    // All or nothing: the file as it was, nothing left in memory.
    QCOMPARE(jd::rowCounts(s.dataFile()), rows);
    QCOMPARE(jd::fileHash(s.dataFile()), dataHash);
    QCOMPARE(rootTitles(), QStringList({"existing"}));
    if (objects >= 0)
        QCOMPARE(snc::smart_counter::liveObjects(), objects);
    QVERIFY(s.reopen());
    QCOMPARE(rootTitles(), QStringList({"existing"}));
}

// A store in many steps moves the bar with the items stored, step by step,
// up to every item.
void TestImport::storeCountsTheItemsStored()
{
    Scene s;
    const Source src(s.sourceDir(), false);
    dbp::setStagedStepBudgetMs(0);
    auto placed = std::make_shared<ktTopic*>(nullptr);
    QVERIFY(dbp::startImportInBackground(src.path, dbp::rootTopic(), 0, QString(),
                                         [placed](ktTopic* topic) { *placed = topic; }));
    QVERIFY(jd::waitForJobEnd());
    dbp::setStagedStepBudgetMs(-1);
    QTRY_COMPARE(s.window.count(QStringLiteral("clean-up")), 1);
    QVERIFY(*placed);
    const int items = (*placed)->countDescendants() + 1;
    const QStringList calls = s.window.calls;
    const int range = calls.indexOf(QStringLiteral("range:0-%1").arg(items));
    QVERIFY2(range > 0, qPrintable(calls.join(' ')));
    QList<int> values;
    for (int i = range + 1; i < calls.size() && !calls[i].startsWith(QLatin1String("range:")); ++i)
        if (calls[i].startsWith(QLatin1String("value:")))
            values << calls[i].section(QLatin1Char(':'), 1).toInt();
    // An item a step, then the links (the count stays), then the whole.
    QVERIFY2(values.size() > items && std::is_sorted(values.begin(), values.end()), qPrintable(calls.join(' ')));
    QCOMPARE(values.first(), 1);
    QCOMPARE(values.last(), items);
    QCOMPARE(QSet<int>(values.begin(), values.end()).size(), items);
}

void TestImport::fileWithoutMediaStartsNoJob()
{
    Scene s;
    const Source src(s.sourceDir(), false);
    QVERIFY(!QFileInfo::exists(src.folder + QStringLiteral("/mp")));
    dbp::setStagedStepBudgetMs(1 << 20);
    // Through the data layer's door, as the main window's command goes.
    dbp::installJobStarters();
    ktTopic* placed = dbp::importFile(src.path, dbp::rootTopic(), 5, QStringLiteral("no media"));
    dbp::setJobStarters({}, {});
    QVERIFY(placed);
    QVERIFY(!dbp::isBKJobRunning());
    QTRY_COMPARE(s.window.count(QStringLiteral("clean-up")), 1);
    QCOMPARE(s.window.calls,
             QStringList({QStringLiteral("started:Import file '%1'").arg(src.path), "range:0-4", "can-cancel:1",
                          "value:1", "value:2", "value:3", "value:4"})
                 + storedItems(placed) + QStringList({"clean-up"}));
    // An index past the children appends. The image records are there,
    // without files, and not waiting for any.
    QCOMPARE(rootTitles(), QStringList({"existing", "no media"}));
    for (ktImageAttachment* img : jd::imagesBelow(placed)) {
        QVERIFY(!img->isDownloadPending());
        QVERIFY(!img->imageFileExists());
    }
    QCOMPARE(int(jd::imagesBelow(placed).size()), 4);
    QCOMPARE(dbp::pendingImageFileCount(), 0);
}

void TestImport::cancelledJobLeavesImagesPending()
{
    Scene s;
    const Source src(s.sourceDir(), true, 3);
    ktTopic* placed = nullptr;
    {
        // The job waits for the media-copy lock at its first image; the user
        // cancels meanwhile, so it ends right after that image.
        QMutexLocker lock(&dbp::bkMediaCopyMutex());
        placed = dbp::startImportJob(src.path, dbp::rootTopic(), 0, QString());
        QVERIFY(placed);
        QVERIFY(dbp::isBKJobRunning());
        // Nothing else starts meanwhile.
        QVERIFY(!dbp::startExportJob(s.dir.file(QStringLiteral("x.n8d")), {placed}));
        QVERIFY(s.prompter.last().text.startsWith(QStringLiteral("Backgound Job '")));
        // The job is past its start and waits for the lock.
        VLM_TRY_COMPARE(s.window.count(QStringLiteral("range:0-6")), 1);
        // Stopped now, its pictures are made at the next start.
        QCOMPARE(dbp::bkJobStop(), dbp::BKJobStop::ResumesAtNextStart);
        dbp::stopBKJob();
    }
    QVERIFY(jd::waitForJobEnd());
    auto images = jd::imagesBelow(placed);
    QCOMPARE(int(images.size()), 6);
    int withFile = 0;
    for (ktImageAttachment* img : images) {
        // Each image has its file or waits for it.
        QVERIFY(img->imageFileExists() != img->isDownloadPending());
        withFile += img->imageFileExists() ? 1 : 0;
    }
    QCOMPARE(withFile, 1);
    QCOMPARE(dbp::pendingImageFileCount(), 5);

    // The waiting images are made by the next job.
    QCOMPARE(dbp::resumePendingImageFiles(), 5);
    QVERIFY(jd::waitForJobEnd());
    for (ktImageAttachment* img : images) {
        QVERIFY(img->imageFileExists());
        QVERIFY(!img->isDownloadPending());
    }
    QCOMPARE(dbp::pendingImageFileCount(), 0);
    QCOMPARE(dbp::resumePendingImageFiles(), 0);
    QVERIFY(s.reopen());
    for (ktImageAttachment* img : jd::imagesBelow(static_cast<ktItem*>(dbp::rootTopic()->childAt(0))))
        QVERIFY(img->imageFileExists());
}

// A cancel that comes before the copy is stored, while the file is read
// (at its password) or while the placement waits for its turn in the GUI
// thread (another unit of work open), leaves the data file and memory as
// they were, and the importer is told that nothing was placed.
void TestImport::cancelBeforeTheStoreLeavesNothing_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("reading") << "reading";
    QTest::newRow("placing") << "placing";
}

void TestImport::cancelBeforeTheStoreLeavesNothing()
{
    QFETCH(QString, when);
    Scene s;
    const Source src(s.sourceDir());
    if (when == QLatin1String("reading")) {
        jd::FileDb f(src.path);
        QVERIFY(DbConfig::setPassword(f.db().connection(), QString(), QStringLiteral("secret"), QString(), false));
    }
    const QString rows = jd::rowCounts(s.dataFile());
    const QByteArray dataHash = jd::fileHash(s.dataFile());
    const QByteArray sourceHash = jd::fileHash(src.path);
    const int objects = snc::smart_counter::liveObjects();
    std::unique_ptr<dbp::SqlTransaction> other;
    if (when == QLatin1String("reading")) {
        s.prompter.answerText(QStringLiteral("secret"));
        s.prompter.duringNextBox([] { dbp::stopBKJob(); });
    } else {
        other = std::make_unique<dbp::SqlTransaction>(dbp::dataDB()->connection());
        QVERIFY(other->isActive());
    }
    bool told = false;
    ktTopic* placed = nullptr;
    // A failed check lets the other unit go, so that the store can end.
    const vlmtest::JobEndGuard ends([&other] { other.reset(); });
    QVERIFY(dbp::startImportInBackground(src.path, dbp::rootTopic(), 0, QString(), [&](ktTopic* topic) {
        told = true;
        placed = topic;
    }));
    if (other) {
        // Read and copied; the store waits for the other unit.
        VLM_TRY_COMPARE(s.window.count(QStringLiteral("value:4")), 1);
        QTest::qWait(30);
        QVERIFY(!told);
        dbp::stopBKJob();
        other->rollback();
        other.reset();
    }
    QVERIFY(jd::waitForJobEnd());
    VLM_TRY_VERIFY(told);
    QCOMPARE(placed, nullptr);
    QCOMPARE(s.prompter.count(QStringLiteral("error")), 0);
    QCOMPARE(rootTitles(), QStringList({"existing"}));
    QCOMPARE(jd::rowCounts(s.dataFile()), rows);
    QCOMPARE(jd::fileHash(s.dataFile()), dataHash);
    QCOMPARE(jd::fileHash(src.path), sourceHash);
    QCOMPARE(QDir(s.dir.path()).entryList({QStringLiteral("tmp-import-*")}, QDir::Dirs | QDir::Hidden), QStringList());
    if (objects >= 0)
        QCOMPARE(snc::smart_counter::liveObjects(), objects);
    QVERIFY(s.reopen());
    QCOMPARE(rootTitles(), QStringList({"existing"}));
}

// The store runs in steps from the event loop inside one unit of work. The
// user's input between two steps (a key, a click on Cancel, a close) finds
// the unit rolled back and memory as before; then the store starts again
// and is kept whole, or a cancel leaves nothing of it.
// The topics of the copy show the marks of their marked children as soon as
// the copy is placed, as a fresh open of the file shows them.
void TestImport::markedChildrenShowAtOnce()
{
    Scene s;
    const Source src(s.sourceDir(), false);
    src.exec(QStringLiteral("UPDATE vlm_tree SET color=3 WHERE title IN ('alpha', 'task')"));
    src.exec(QStringLiteral("UPDATE vlm_tree SET hotspot=1 WHERE title='gamma'"));
    const auto marks = [](ktItem* top) {
        QStringList out;
        for (ktItem* item : dbp::subtreeItems({top}))
            if (auto* topic = dynamic_cast<ktTopic*>(item))
                for (ktItem* marked : topic->markedChildren())
                    out << topic->title() + QStringLiteral(": ") + marked->title();
        return out;
    };
    ktTopic* placed = dbp::startImportJob(src.path, dbp::rootTopic(), 0, QStringLiteral("imported"));
    QVERIFY(placed);
    QVERIFY(jd::waitForJobEnd());
    const QStringList shown = marks(placed);
    QCOMPARE(shown, QStringList({"source: alpha", "beta: gamma", "plan: task"}));
    QVERIFY(s.reopen());
    QCOMPARE(marks(static_cast<ktItem*>(dbp::rootTopic()->childAt(0))), shown);
}

// Between two steps of the store an edit of each kind, committed by its
// mark, then input that meets the import (a key, a Cancel): whatever the
// import does then, the edit is in the file as in memory, and the file
// holds the whole copy (the key) or nothing of it (the Cancel).
void TestImport::editsBetweenStepsStay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("cancel");
    for (const char* kind : {"title", "task", "note", "image", "word", "setting"})
        for (const bool cancel : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), cancel ? "Cancel" : "key")))
                << QString::fromLatin1(kind) << cancel;
}

void TestImport::editsBetweenStepsStay()
{
    QFETCH(QString, kind);
    QFETCH(bool, cancel);
    Scene s;
    const Source src(s.sourceDir(), false);
    const int existing = dbp::rootTopic()->childAt(0)->id();
    {
        auto* topic = static_cast<ktTopic*>(dbp::rootTopic()->childAt(0));
        topic->setTaskDuration(1.5);
        jd::addImage(topic, QStringLiteral("kept.png"));
        dbp::WordGroup* group = dbp::dataWordsManager()->createGroup(QStringLiteral("group"));
        QVERIFY(group && group->createWord(QStringLiteral("word"), QString(), QString()));
        QVERIFY(topic->ensurePersistant(0, ktItem::pf_ALL));
    }
    // What the edit changed, read from memory.
    const auto topic = [existing] { return dbp::dataDB()->findItem(existing); };
    const auto image = [&] {
        topic()->ensureImagesLoaded();
        return static_cast<ktImageAttachment*>(topic()->images().front());
    };
    const auto word = [] {
        return static_cast<dbp::Word*>(dbp::dataWordsManager()->groupByName(QStringLiteral("group"))->words().front());
    };
    const std::map<QString, std::pair<std::function<void()>, std::function<QString()>>> edits = {
        {"title", {[&] { topic()->setTitle(QStringLiteral("edited")); }, [&] { return topic()->title(); }}},
        {"task",
         {[&] { topic()->setTaskDuration(7.25); }, [&] { return QString::number(topic()->taskDuration()); }}},
        {"note",
         {[&] { 
             static_cast<ktComment*>(topic()->comments().front())
                 ->setHtml(QStringLiteral("edited note"), QStringLiteral("edited note"));
         },
          [&] { return static_cast<ktComment*>(topic()->comments().front())->plainText(); }}},
        {"image", {[&] { image()->setFileName(QStringLiteral("edited.png")); }, [&] { return image()->fileName(); }}},
        {"word",
         {[&] { QVERIFY(word()->setText(QStringLiteral("edited"), QString(), QString())); },
          [&] { return word()->text(); }}},
        {"setting", {[] { DbConfig::setCurrHoisted(4242); }, [] { return QString::number(DbConfig::currHoisted()); }}},
    };
    const auto& edit = edits.at(kind);
    const QString unedited = edit.second();

    dbp::setStagedStepBudgetMs(0);
    bool told = false;
    ktTopic* placed = nullptr;
    const vlmtest::JobEndGuard ends;
    QVERIFY(dbp::startImportInBackground(src.path, dbp::rootTopic(), 0, QStringLiteral("imported"), [&](ktTopic* t) {
        told = true;
        placed = t;
    }));
    // Between two steps: some of the copy is stored, not all of it.
    const auto staged = [] {
        return dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree WHERE NOT ") + dbp::unstagedCondition(),
                             dbp::dataDB()->connection());
    };
    QElapsedTimer waited;
    waited.start();
    while (!dbp::anyUnitOpen() && staged() == 0 && !told && waited.elapsed() < vlmtest::kWaitCapMs)
        QCoreApplication::processEvents();
    QVERIFY(!told);
    // Nothing of the copy shows yet.
    QCOMPARE(rootTitles(), QStringList({"existing"}));
    edit.first();
    const QString edited = edit.second();
    QVERIFY(edited != unedited);
    if (cancel) {
        dbp::stopBKJob();
    } else {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(QCoreApplication::instance(), &key);
    }
    QVERIFY(jd::waitForJobEnd());
    VLM_TRY_VERIFY(told);
    dbp::setStagedStepBudgetMs(-1);
    QCOMPARE(s.prompter.count(QStringLiteral("error")), 0);
    QCOMPARE(edit.second(), edited);
    QCOMPARE(placed != nullptr, !cancel);

    QVERIFY(s.reopen());
    QCOMPARE(edit.second(), edited);
    QCOMPARE(staged(), 0);
    const QString kept = topic()->title();
    if (cancel) {
        QCOMPARE(rootTitles(), QStringList({kept}));
    } else {
        QCOMPARE(rootTitles(), QStringList({"imported", kept}));
        QCOMPARE(jd::describe(static_cast<ktItem*>(dbp::rootTopic()->childAt(0))), src.tree);
    }
}

// The pictures a cancelled job did not reach are kept in the data file:
// after the database was closed and opened again (a restart), they are made
// by the next job, and nothing waits any more, also after another restart.
void TestImport::waitingImagesOutliveARestart()
{
    Scene s;
    const Source src(s.sourceDir(), true, 3);
    {
        QMutexLocker lock(&dbp::bkMediaCopyMutex());
        QVERIFY(dbp::startImportJob(src.path, dbp::rootTopic(), 0, QString()));
        VLM_TRY_COMPARE(s.window.count(QStringLiteral("range:0-6")), 1);
        dbp::stopBKJob();
    }
    QVERIFY(jd::waitForJobEnd());
    QCOMPARE(dbp::pendingImageFileCount(), 5);

    QVERIFY(s.reopen());
    QCOMPARE(dbp::pendingImageFileCount(), 5);
    auto placed = [] { return static_cast<ktItem*>(dbp::rootTopic()->childAt(0)); };
    int withFile = 0;
    for (ktImageAttachment* img : jd::imagesBelow(placed()))
        withFile += img->imageFileExists() ? 1 : 0;
    QCOMPARE(withFile, 1);
    QCOMPARE(dbp::resumePendingImageFiles(), 5);
    QVERIFY(jd::waitForJobEnd());
    QCOMPARE(dbp::pendingImageFileCount(), 0);

    QVERIFY(s.reopen());
    QCOMPARE(dbp::resumePendingImageFiles(), 0);
    const auto images = jd::imagesBelow(placed());
    QCOMPARE(int(images.size()), 6);
    for (ktImageAttachment* img : images) {
        QVERIFY2(img->imageFileExists(), qPrintable(img->fileName()));
        QVERIFY(!img->isDownloadPending());
    }
}

// Image rows of the file whose names are paths do not enter the data
// database; the rest of the file comes in whole.
void TestImport::imageRowsWithPathsAreLeftOut()
{
    Scene s;
    const Source src(s.sourceDir());
    vlmtest::MessageCapture log;
    src.exec(QStringLiteral("UPDATE vlm_images SET file_name = CASE rowid % 4 WHEN 1 THEN '../x.png' "
                            "WHEN 2 THEN '/etc/passwd' WHEN 3 THEN '/tmp/vlm-abs.png' ELSE file_name END"));
    ktTopic* placed = dbp::startImportJob(src.path, dbp::rootTopic(), 0, QString());
    QVERIFY(placed);
    QVERIFY(jd::waitForJobEnd());
    QTRY_COMPARE(s.window.count(QStringLiteral("clean-up")), 1);
    QCOMPARE(log.count("its file name is not a plain file name"), 3);
    QVERIFY(s.reopen());
    auto* top = static_cast<ktItem*>(dbp::rootTopic()->childAt(0));
    const auto copies = jd::imagesBelow(top);
    QCOMPARE(int(copies.size()), 1);
    QVERIFY(QFileInfo::exists(copies.front()->imageFilePath()));
    QSqlQuery q(dbp::dataDB()->connection());
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM vlm_images WHERE file_name LIKE '%/%' OR file_name LIKE '%..%'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/vlm-abs.png")));

    // Read as a template is read, under a topic outside every database: the
    // same rows are left out of the copy.
    auto* detached = new ktTopic(QStringLiteral("templates"));
    ktTopic* read = dbp::startImportJob(src.path, detached, 0, QString());
    QVERIFY(read);
    const auto readImages = jd::imagesBelow(read);
    QCOMPARE(int(readImages.size()), 1);
    for (ktImageAttachment* image : readImages)
        QVERIFY2(dbp::isPlainFileName(image->fileName()), qPrintable(image->fileName()));
    QCOMPARE(log.count("its file name is not a plain file name"), 6);
    detached->release();
}

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
