// The import of a database file met by other processes: a second program
// reading and writing the data file between the import's steps, and the
// import's own program killed at points of the store; after each the file
// holds the whole copy or nothing of it. The same kill for Edit / Clone; a
// Backup or an Export killed while it writes, and a large delete killed
// after its commit, leave nothing behind after the next start.
#include "datadb.h"
#include "faults.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/staged-store.h"
#include "db/unfinished-files.h"
#include "jobdata.h"
#include "jobfixture.h"
#include "outline-invariants.h"
#include "scripted-prompter.h"
#include "sync/bk-job.h"
#include "sync/clone-job.h"
#include "sync/export-job.h"
#include "sync/image-files-job.h"
#include "sync/import-job.h"
#include "sync/unit-job.h"
#include "testsupport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRecursiveMutex>
#include <QProcess>
#include <QSqlError>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <cstdio>

namespace {

const char* const kModeVar = "VLM_IMPORT_CHILD";
const char* const kFileVar = "VLM_IMPORT_FILE";
const char* const kSourceVar = "VLM_IMPORT_SOURCE";
const char* const kKillVar = "VLM_IMPORT_KILL";

// The source file: the sample tree and a row of extra plain topics, for a
// store of many steps.
QString makeSource(const QString& dir, QString* tree, int extraTopics = 120)
{
    const QString path = dir + QStringLiteral("/source.n8d");
    QDir().mkpath(dir);
    jd::copyEmptyDatabase(path);
    jd::FileDb f(path);
    QSqlQuery(f.db().connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    jd::SampleTree sample(f.root(), 1);
    for (int i = 0; i < extraTopics; ++i)
        jd::addTopic(sample.top, QStringLiteral("extra %1").arg(i), QStringLiteral("note %1").arg(i));
    if (!f.store())
        qFatal("source not stored");
    *tree = jd::describe(f.root());
    return path;
}

int stagedRows(QSqlDatabase& db)
{
    return dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree WHERE NOT ") + dbp::unstagedCondition(), db);
}

// --- the children ------------------------------------------------------------

// Writes a row into its own table of the data file (with its time) and reads
// the tree's row count, again and again, until the stop file exists (or the
// safety cap, for a test that died without making it).
int runWriter(const QString& file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=20"));
    if (!db.open())
        return 2;
    int commits = 0;
    int busy = 0;
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(file + QStringLiteral(".stop")) && clock.elapsed() < vlmtest::kWaitCapMs) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT count(*) FROM vlm_tree"));
        q.finish();
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            ++busy;
        } else if (q.exec(QStringLiteral("INSERT INTO other_writes(at) VALUES(%1)")
                              .arg(QDateTime::currentMSecsSinceEpoch()))
                   && q.exec(QStringLiteral("COMMIT"))) {
            ++commits;
        } else {
            ++busy;
            q.exec(QStringLiteral("ROLLBACK"));
        }
        QThread::msleep(2);
    }
    std::printf("commits %d busy %d\n", commits, busy);
    std::fflush(stdout);
    db.close();
    return 0;
}

// The points a child kills itself at, checked at every turn of its event
// loop: "staged:<n>" once n rows are staged, "cancelled:<n>" once a Cancel
// given at n staged rows has taken some of them out again, "placed" once
// the copy stands in the outline. Each turn also runs the child's own
// check.
class KillPoints {
public:
    explicit KillPoints(const QString& kill, std::function<void()> more = {})
        : m_point(kill.section(QLatin1Char(':'), 0, 0)), m_at(kill.section(QLatin1Char(':'), 1, 1).toInt()),
          m_more(std::move(more))
    {
        m_probe.setInterval(0);
        QObject::connect(&m_probe, &QTimer::timeout, [this] { check(); });
        m_probe.start();
    }
    const QString& point() const { return m_point; }
    bool placed = false;

    // Runs the job to its end: the point was never reached (4).
    static int waitForJob()
    {
        QElapsedTimer clock;
        clock.start();
        while (dbp::isBKJobRunning() && clock.elapsed() < vlmtest::kWaitCapMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        return 4;
    }

private:
    void check()
    {
        if (placed && m_point == QLatin1String("placed"))
            std::raise(SIGKILL);
        if (!dbp::isDataDBOpen() || dbp::anyUnitOpen())
            return;
        const int staged = stagedRows(dbp::dataDB()->connection());
        m_most = std::max(m_most, staged);
        if (m_point == QLatin1String("staged") && staged >= m_at)
            std::raise(SIGKILL);
        if (m_point == QLatin1String("cancelled")) {
            if (!m_cancelled && staged >= m_at) {
                m_cancelled = true;
                dbp::stopBKJob();
            } else if (m_cancelled && staged > 0 && staged < m_most) {
                std::raise(SIGKILL);
            }
        }
        if (m_more)
            m_more();
    }

    QString m_point;
    int m_at = 0;
    std::function<void()> m_more;
    QTimer m_probe;
    int m_most = 0;
    bool m_cancelled = false;
};

// Imports the source under the root of the data file and kills itself at
// the point named (KillPoints).
int runImporter(const QString& file, const QString& source, const QString& kill)
{
    vlmtest::ScriptedPrompter prompter;
    jt::ProgressWindow window;
    vlmtest::DataDbScope data(file);
    if (!data.isOpen())
        return 2;
    dbp::installJobStarters();
    dbp::setStagedStepBudgetMs(0);
    KillPoints points(kill);
    if (!dbp::startImportInBackground(source, dbp::rootTopic(), 0, QStringLiteral("imported"),
                                      [&points](ktTopic* t) { points.placed = t != nullptr; }))
        return 3;
    return KillPoints::waitForJob();
}

// The picture files in the media folders of staged rows: what a clone
// copied for its copy before the copy was placed; -1 when the rows could
// not be read whole.
int stagedPictureFiles(const QString& folder)
{
    QSqlQuery q(dbp::dataDB()->connection());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT oid FROM vlm_tree WHERE NOT ") + dbp::unstagedCondition()))
        return -1;
    int n = 0;
    while (q.next())
        n += QDir(folder + QStringLiteral("/mp/") + q.value(0).toString()).entryList(QDir::Files).size();
    return dbp::rowsReadWhole(q) ? n : -1;
}

// Edit / Clone of the data file's first topic, as the command gives it,
// killed at the point named (KillPoints), or at "copying": once some
// picture files of the stored copy are copied (the job held between two
// files).
int runCloner(const QString& file, const QString& kill)
{
    vlmtest::ScriptedPrompter prompter;
    jt::ProgressWindow window;
    vlmtest::DataDbScope data(file);
    if (!data.isOpen())
        return 2;
    dbp::setStagedStepBudgetMs(0);
    const QString folder = QFileInfo(file).absolutePath();
    const bool copying = kill == QLatin1String("copying");
    // Held by this thread, the job waits before each file it copies.
    QRecursiveMutex& media = dbp::bkMediaCopyMutex();
    if (copying)
        media.lock();
    KillPoints points(kill, [&] {
        if (!copying || !dbp::bkJobName().startsWith(QLatin1String("Copying")))
            return;
        // A few files, then the job is held again.
        media.unlock();
        QThread::msleep(20);
        media.lock();
        // A read that failed ends the child otherwise than the kill.
        const int files = stagedPictureFiles(folder);
        if (files < 0)
            std::abort();
        if (files > 0)
            std::raise(SIGKILL);
    });
    ktItem* original = static_cast<ktItem*>(dbp::rootTopic()->childAt(0));
    if (!dbp::startCloneJob(
            original,
            [original](ktItem*) {
                original->setTitle(original->title() + QStringLiteral(" [cloned]"));
                return true;
            },
            [&points](ktItem* clone) { points.placed = clone != nullptr; }))
        return 3;
    return KillPoints::waitForJob();
}

// The topic a killed Backup's or delete's program renames before its job:
// an edit committed before the kill, which the next start shows.
const QString kKept = QStringLiteral("kept");
const QString kRenamed = QStringLiteral("kept, renamed");

// Renames the topic kept and starts the job the mode names on the data
// file: "backup" into the file given, "export" of the topic "many" into it
// (either "... into a new folder": the file's folder, which the job makes),
// or "delete" of that topic by the command. The job's program is
// killed at the point given: for an export the export's point
// (setExportJobHook), for the delete the commit of its unit.
int runWriterKilled(const QString& file, const QString& mode, const QString& target, const QString& kill)
{
    vlmtest::ScriptedPrompter prompter;
    jt::ProgressWindow window;
    vlmtest::DataDbScope data(file);
    if (!data.isOpen())
        return 2;
    dbp::installJobStarters();
    auto* kept = static_cast<ktItem*>(dbp::rootTopic()->findChildByTitle(kKept));
    if (!kept)
        return 2;
    kept->setTitle(kRenamed);
    auto* many = ktTopic::of(static_cast<ktItem*>(dbp::rootTopic()->findChildByTitle(QStringLiteral("many"))));
    if (!many)
        return 2;
    if (mode == QLatin1String("delete")) {
        dbp::setUnitJobHook([](bool committed) {
            if (committed)
                std::raise(SIGKILL);
        });
        // The delete returns once its job has ended: not killed, it went on.
        if (!many->remove(true))
            return 5;
        return 4;
    }
    dbp::setExportJobHook([kill](const QString& point) {
        if (point == kill)
            std::raise(SIGKILL);
    });
    // As File / Backup and File / Export selected give it: into a new
    // folder the job makes.
    const bool intoFolder = mode.endsWith(QLatin1String(" into a new folder"));
    const bool started = mode.startsWith(QLatin1String("backup"))
        ? (intoFolder ? dbp::startBackupIntoNewFolder(target, dbp::rootTopic())
                      : dbp::startBackupJob(target, dbp::rootTopic()))
        : (intoFolder ? dbp::startExportIntoNewFolder(target, {many}) : dbp::startExportJob(target, {many}));
    if (!started)
        return 3;
    return KillPoints::waitForJob();
}

// Runs this program as a child in the mode, on the data file under the data
// folder, with the kill point (and the source file, for an import); the
// empty text when it was killed, else what it said.
QString killedChild(const QString& mode, const QString& root, const QString& file, const QString& kill,
                    const QString& source = QString())
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kModeVar, mode);
    env.insert(kFileVar, file);
    env.insert(kSourceVar, source);
    env.insert(kKillVar, kill);
    env.insert(QStringLiteral("VLM_ROOT_DIR"), root);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForFinished(vlmtest::kWaitCapMs))
        return QStringLiteral("the child did not end");
    if (child.exitStatus() == QProcess::CrashExit)
        return QString();
    return QStringLiteral("exit %1: ").arg(child.exitCode()) + QString::fromLocal8Bit(child.readAllStandardError().right(4000));
}

} // namespace

class TestImportProcesses : public QObject {
    Q_OBJECT

private slots:
    // One item a step: as many committed steps as the source has items, on
    // a fast machine and a loaded one alike.
    void init() { dbp::setStagedStepBudgetMs(0); }
    void cleanup()
    {
        dbp::cancelAndWaitForBKJob();
        dbp::setStagedStepBudgetMs(-1);
    }
    void otherProcessDuringImport();
    void killedImportLeavesWholeOrNothing_data();
    void killedImportLeavesWholeOrNothing();
    void killedCloneLeavesWholeOrNothing_data();
    void killedCloneLeavesWholeOrNothing();
    void killedBackupLeavesNoFile_data();
    void killedBackupLeavesNoFile();
    void killedExportThenAnotherIntoTheSameFolder();
    void killedDeleteLeavesNoPicture_data();
    void killedDeleteLeavesNoPicture();
};

// Another program reads and writes the data file while the import runs:
// each step's unit keeps SQLite's locks for its whole life, so the other
// program's writes land between the steps (never inside one, where they
// would make the import's commit fail), and the import goes through.
void TestImportProcesses::otherProcessDuringImport()
{
    jd::DataScene s;
    jd::addTopic(dbp::rootTopic(), QStringLiteral("existing"));
    QVERIFY(dbp::rootTopic()->ensurePersistant(-1, ktItem::pf_ALL));
    QString tree;
    const QString source = makeSource(s.file(QStringLiteral("src")), &tree);
    QVERIFY(QSqlQuery(dbp::dataDB()->connection()).exec(QStringLiteral("CREATE TABLE other_writes(at INTEGER)")));

    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kModeVar, QStringLiteral("writer"));
    env.insert(kFileVar, s.dataFile());
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(other.waitForStarted());
    VLM_TRY_VERIFY(dbp::queryInt(QStringLiteral("SELECT count(*) FROM other_writes"), dbp::dataDB()->connection()) > 0);

    ktTopic* placed = nullptr;
    bool told = false;
    const vlmtest::JobEndGuard jobEnds;
    QVERIFY(dbp::startImportInBackground(source, dbp::rootTopic(), 0, QStringLiteral("imported"), [&](ktTopic* t) {
        told = true;
        placed = t;
    }));
    // The span of the store: from its first write (in a unit, or staged) to
    // the copy's place.
    qint64 started = 0;
    QElapsedTimer clock;
    clock.start();
    while (!told && clock.elapsed() < vlmtest::kWaitCapMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (started == 0 && (dbp::anyUnitOpen() || stagedRows(dbp::dataDB()->connection()) > 0))
            started = QDateTime::currentMSecsSinceEpoch();
    }
    const qint64 ended = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(told);
    QVERIFY(started > 0);
    QVERIFY(jd::waitForJobEnd());

    QFile(s.dataFile() + QStringLiteral(".stop")).open(QIODevice::WriteOnly);
    QVERIFY(other.waitForFinished(vlmtest::kWaitCapMs));
    QCOMPARE(other.exitCode(), 0);
    const QString out = QString::fromUtf8(other.readAllStandardOutput());
    const int commits = out.section(QLatin1Char(' '), 1, 1).toInt();
    qDebug().noquote() << "other program:" << out.trimmed() << "import" << (ended - started) << "ms";

    QCOMPARE(s.prompter.count(QStringLiteral("error")), 0);
    QVERIFY(placed);
    // The other program wrote while the store ran, and every row it
    // committed is in the file.
    QVERIFY(dbp::queryInt(QStringLiteral("SELECT count(*) FROM other_writes WHERE at BETWEEN %1 AND %2")
                              .arg(started)
                              .arg(ended),
                          dbp::dataDB()->connection())
            > 0);
    QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM other_writes"), dbp::dataDB()->connection()), commits);
    QVERIFY(s.reopen());
    QCOMPARE(dbp::queryString(QStringLiteral("PRAGMA integrity_check"), {}, dbp::dataDB()->connection()),
             QStringLiteral("ok"));
    QCOMPARE(vlmtest::childTitles(dbp::rootTopic()), QStringList({"imported", "existing"}));
    QCOMPARE(jd::describe(static_cast<ktItem*>(dbp::rootTopic()->childAt(0))), tree);
}

void TestImportProcesses::killedImportLeavesWholeOrNothing_data()
{
    QTest::addColumn<QString>("kill");
    QTest::addColumn<bool>("shown");
    QTest::newRow("first step") << QStringLiteral("staged:1") << false;
    QTest::newRow("half the items") << QStringLiteral("staged:64") << false;
    QTest::newRow("every item, links to come") << QStringLiteral("staged:129") << false;
    QTest::newRow("taking out after a Cancel") << QStringLiteral("cancelled:40") << false;
    QTest::newRow("placed") << QStringLiteral("placed") << true;
}

// The program is killed at a point of the import; the next start shows the
// whole copy or nothing of it, and the file keeps nothing of a copy that is
// not shown (no staged row, no image file waiting for one of its images).
void TestImportProcesses::killedImportLeavesWholeOrNothing()
{
    QFETCH(QString, kill);
    QFETCH(bool, shown);
    vlmtest::TempDataRoot dir;
    const QString file = dir.file(QStringLiteral("v6-velmora.n8d"));
    QString tree;
    const QString source = makeSource(dir.file(QStringLiteral("src")), &tree);
    QVERIFY(jd::writeImageFiles(jd::FileDb(source).root(), dir.file(QStringLiteral("src"))) > 0);
    {
        QVERIFY(jd::copyEmptyDatabase(file));
        vlmtest::DataDbScope data(file);
        jd::addTopic(dbp::rootTopic(), QStringLiteral("existing"));
        QVERIFY(dbp::rootTopic()->ensurePersistant(-1, ktItem::pf_ALL));
    }

    const QString said = killedChild(QStringLiteral("importer"), dir.path(), file, kill, source);
    QVERIFY2(said.isEmpty(), qPrintable(said));

    vlmtest::ScriptedPrompter prompter;
    vlmtest::DataDbScope data(file);
    QVERIFY(data.isOpen());
    QSqlDatabase& db = dbp::dataDB()->connection();
    QCOMPARE(stagedRows(db), 0);
    QCOMPARE(vlmtest::orphanRowFaults(*dbp::dataDB()), QStringList());
    if (shown) {
        QCOMPARE(vlmtest::childTitles(dbp::rootTopic()), QStringList({"imported", "existing"}));
        QCOMPARE(jd::describe(static_cast<ktItem*>(dbp::rootTopic()->childAt(0))), tree);
    } else {
        QCOMPARE(vlmtest::childTitles(dbp::rootTopic()), QStringList({"existing"}));
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree"), db), 1);
        for (const char* table : {"vlm_notes", "vlm_images", "vlm_dlinks", "vlm_prj", "vlm_prj_details", "vlm_cprj"})
            QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM %1 WHERE oid NOT IN (SELECT oid FROM vlm_tree)")
                                       .arg(QLatin1String(table)),
                                   db),
                     0);
    }
    // An image file still to be made waits only for an image that stands.
    if (dbp::tableExists(db, QStringLiteral("vlm_pending_files")))
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_pending_files WHERE im_id NOT IN "
                                              "(SELECT im_id FROM vlm_images)"),
                               db),
                 0);
    dbp::clearPendingImageFiles();
}

void TestImportProcesses::killedCloneLeavesWholeOrNothing_data()
{
    QTest::addColumn<QString>("kill");
    QTest::addColumn<bool>("shown");
    QTest::newRow("first step") << QStringLiteral("staged:1") << false;
    QTest::newRow("half the items") << QStringLiteral("staged:30") << false;
    QTest::newRow("taking out after a Cancel") << QStringLiteral("cancelled:30") << false;
    QTest::newRow("copying its pictures") << QStringLiteral("copying") << false;
    QTest::newRow("placed") << QStringLiteral("placed") << true;
}

// Edit / Clone killed at a point: the next start shows the whole copy with
// its pictures, or nothing of it, and the file and the media folders keep
// nothing of a copy that is not shown (no staged row, no picture file of a
// row that is not there).
void TestImportProcesses::killedCloneLeavesWholeOrNothing()
{
    QFETCH(QString, kill);
    QFETCH(bool, shown);
    vlmtest::TempDataRoot dir;
    const QString file = dir.file(QStringLiteral("v6-velmora.n8d"));
    QString tree;
    int rows = 0;
    {
        QVERIFY(jd::copyEmptyDatabase(file));
        vlmtest::DataDbScope data(file);
        ktTopic* top = jd::addTopic(dbp::rootTopic(), QStringLiteral("existing"), QStringLiteral("top note"));
        for (int i = 0; i < 60; ++i) {
            ktTopic* t = jd::addTopic(top, QStringLiteral("child %1").arg(i), QStringLiteral("note %1").arg(i));
            if (i % 3 == 0)
                jd::addImage(t, QStringLiteral("p%1.png").arg(i));
        }
        QVERIFY(dbp::rootTopic()->ensurePersistant(-1, ktItem::pf_ALL));
        QCOMPARE(jd::writeImageFiles(top, dir.path()), 20);
        tree = jd::describe(top);
        rows = dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree"), dbp::dataDB()->connection());
    }
    const QStringList picturesBefore = vlmtest::filesBelow(dir.file(QStringLiteral("mp")));

    const QString said = killedChild(QStringLiteral("cloner"), dir.path(), file, kill);
    QVERIFY2(said.isEmpty(), qPrintable(said));

    vlmtest::ScriptedPrompter prompter;
    vlmtest::DataDbScope data(file);
    QVERIFY(data.isOpen());
    QSqlDatabase& db = dbp::dataDB()->connection();
    QCOMPARE(stagedRows(db), 0);
    QCOMPARE(vlmtest::orphanRowFaults(*dbp::dataDB()), QStringList());
    // Every picture file belongs to an item that stands.
    QStringList pictures = vlmtest::filesBelow(dir.file(QStringLiteral("mp")));
    for (const QString& f : pictures)
        QVERIFY2(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_images WHERE oid = %1 AND file_name = '%2'")
                                   .arg(f.section(QLatin1Char('/'), 0, 0), f.section(QLatin1Char('/'), 1)),
                               db)
                     == 1,
                 qPrintable(f));
    if (shown) {
        QCOMPARE(vlmtest::childTitles(dbp::rootTopic()), QStringList({"existing [cloned]", "existing"}));
        QCOMPARE(jd::describe(static_cast<ktItem*>(dbp::rootTopic()->childAt(1))), tree);
        QCOMPARE(pictures.size(), 2 * picturesBefore.size());
    } else {
        QCOMPARE(vlmtest::childTitles(dbp::rootTopic()), QStringList({"existing"}));
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree"), db), rows);
        QCOMPARE(pictures, picturesBefore);
    }
}

namespace {

// A data file under the folder: the topic kept with two pictures, then the
// topic "many" with 120 children, every third with a picture (and one on
// "many" itself), whose rows have the highest ids; their files in the media
// folder. The tree of "many" as the file keeps it, and the number of
// pictures.
bool makeDataWithPictures(const QString& folder, QString* tree, int* pictures)
{
    const QString file = folder + QStringLiteral("/v6-velmora.n8d");
    if (!jd::copyEmptyDatabase(file))
        return false;
    vlmtest::DataDbScope data(file);
    ktTopic* kept = jd::addTopic(dbp::rootTopic(), kKept, QStringLiteral("kept note"));
    jd::addImage(kept, QStringLiteral("k1.png"));
    jd::addImage(kept, QStringLiteral("k2.png"));
    ktTopic* top = jd::addTopic(dbp::rootTopic(), QStringLiteral("many"), QStringLiteral("top note"));
    jd::addImage(top, QStringLiteral("top.png"));
    for (int i = 0; i < 120; ++i) {
        ktTopic* t = jd::addTopic(top, QStringLiteral("child %1").arg(i), QStringLiteral("note %1").arg(i));
        if (i % 3 == 0)
            jd::addImage(t, QStringLiteral("p%1.png").arg(i));
    }
    if (!dbp::rootTopic()->ensurePersistant(-1, ktItem::pf_ALL))
        return false;
    *pictures = jd::writeImageFiles(dbp::rootTopic(), folder);
    *tree = jd::describe(top);
    return true;
}

QString integrity(QSqlDatabase& db)
{
    return dbp::queryString(QStringLiteral("PRAGMA integrity_check"), {}, db);
}

} // namespace

void TestImportProcesses::killedBackupLeavesNoFile_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("kill");
    QTest::newRow("backup, its file made") << QStringLiteral("backup") << QStringLiteral("opened");
    QTest::newRow("backup, copying its pictures") << QStringLiteral("backup") << QStringLiteral("copied");
    QTest::newRow("export, copying its pictures") << QStringLiteral("export") << QStringLiteral("copied");
    QTest::newRow("backup, placed") << QStringLiteral("backup") << QStringLiteral("placed");
    // File / Backup and File / Export selected: the dated folder made for
    // them goes too, from before their file is made on.
    for (const char* mode : {"backup", "export"}) {
        for (const char* kill : {"snapshot", "opened", "copied"})
            QTest::addRow("%s into a new folder, killed at %s", mode, kill)
                << QStringLiteral("%1 into a new folder").arg(QLatin1String(mode)) << QString::fromLatin1(kill);
    }
    QTest::newRow("backup into a new folder, placed") << QStringLiteral("backup into a new folder")
                                                      << QStringLiteral("placed");
}

// A Backup or an Export killed with its program while it writes: the next
// start removes its file under the temporary name and the pictures it
// copied beside it (and the folder made for it as File / Backup and File /
// Export selected ask, from before its file is made on), and leaves another
// program's temporary file there; the data file is whole with the edit
// made before. One killed right after its file took the target's place is
// kept as it is.
void TestImportProcesses::killedBackupLeavesNoFile()
{
    QFETCH(QString, mode);
    QFETCH(QString, kill);
    vlmtest::TempDataRoot dir;
    const QString file = dir.file(QStringLiteral("v6-velmora.n8d"));
    QString tree;
    int pictures = 0;
    QVERIFY(makeDataWithPictures(dir.path(), &tree, &pictures));
    const QString out = dir.file(QStringLiteral("out"));
    const bool intoFolder = mode.endsWith(QLatin1String(" into a new folder"));
    const QString folder = intoFolder ? out + QStringLiteral("/velmora-backup-18.12.2026") : out;
    const QString target = folder + (intoFolder ? QStringLiteral("/v6-velmora.n8d") : QStringLiteral("/backup.n8d"));
    // Another program's backup into the same folder, in progress.
    const QString others = out + QStringLiteral("/.backup.n8d-0123456789ab.part");
    QVERIFY(jd::writeBytes(others, "pages"));

    const QString said = killedChild(mode, dir.path(), file, kill, target);
    QVERIFY2(said.isEmpty(), qPrintable(said));
    // The kill left its work (the premise of the test).
    const QStringList left = intoFolder ? QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                        : QDir(out).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(intoFolder ? QFileInfo(folder).isDir() && (kill == QLatin1String("snapshot")) == left.isEmpty()
                        : left.size() > 1,
             qPrintable(left.join(' ')));

    vlmtest::ScriptedPrompter prompter;
    vlmtest::DataDbScope data(file);
    QVERIFY(data.isOpen());
    QSqlDatabase& db = dbp::dataDB()->connection();
    QCOMPARE(integrity(db), QStringLiteral("ok"));
    QCOMPARE(vlmtest::childTitles(dbp::rootTopic()), QStringList({kRenamed, "many"}));
    QCOMPARE(jd::describe(static_cast<ktItem*>(dbp::rootTopic()->childAt(1))), tree);
    QVERIFY(!QFileInfo::exists(dbp::unfinishedFilesRecordPath(file)));
    const bool placed = kill == QLatin1String("placed");
    if (intoFolder) {
        // Its folder gone with the rest, unless its file took its place.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 placed ? QStringList({".backup.n8d-0123456789ab.part", "velmora-backup-18.12.2026"})
                        : QStringList({".backup.n8d-0123456789ab.part"}));
        if (placed)
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"v6-velmora.n8d"}));
    } else {
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden),
                 placed ? QStringList({".backup.n8d-0123456789ab.part", "backup.n8d"})
                        : QStringList({".backup.n8d-0123456789ab.part"}));
    }
    if (placed) {
        jd::FileDb copy(target);
        QVERIFY(copy.isOk());
        QCOMPARE(integrity(copy.db().connection()), QStringLiteral("ok"));
        QCOMPARE(vlmtest::childTitles(copy.root()), QStringList({kRenamed, "many"}));
        QCOMPARE(jd::describe(static_cast<ktItem*>(copy.root()->childAt(1))), tree);
        QCOMPARE(vlmtest::filesBelow(folder + QStringLiteral("/mp")).size(), pictures);
    } else {
        QVERIFY2(!QFileInfo::exists(folder + QStringLiteral("/mp")),
                 qPrintable(vlmtest::filesBelow(folder + QStringLiteral("/mp")).join(' ')));
    }
}

// An Export killed while it copies its pictures into a folder; then the
// same topic exported into that folder from a copy of the data file (a
// backup opened by its path), which finds the killed one's pictures with
// the bytes of its own and counts them as copied, and is placed; then the
// data file opened again: its clean-up takes the killed export's temporary
// file, and every picture the placed export names is still there, with
// its bytes.
void TestImportProcesses::killedExportThenAnotherIntoTheSameFolder()
{
    vlmtest::TempDataRoot dir;
    const QString file = dir.file(QStringLiteral("v6-velmora.n8d"));
    QString tree;
    int pictures = 0;
    QVERIFY(makeDataWithPictures(dir.path(), &tree, &pictures));
    // The copy, with its pictures, before the kill.
    const QString copyFolder = dir.file(QStringLiteral("copy"));
    const QString copy = copyFolder + QStringLiteral("/v6-velmora.n8d");
    QVERIFY(QDir().mkpath(copyFolder));
    QVERIFY(QFile::copy(file, copy));
    for (const QString& f : vlmtest::filesBelow(dir.file(QStringLiteral("mp")))) {
        const QString to = copyFolder + QStringLiteral("/mp/") + f;
        QVERIFY(QDir().mkpath(QFileInfo(to).path()) && QFile::copy(dir.file(QStringLiteral("mp/")) + f, to));
    }
    const QString out = dir.file(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));

    const QString said = killedChild(QStringLiteral("export"), dir.path(), file, QStringLiteral("copied"),
                                     out + QStringLiteral("/first.n8d"));
    QVERIFY2(said.isEmpty(), qPrintable(said));
    const QStringList killedLeft = vlmtest::filesBelow(out);
    QVERIFY2(killedLeft.filter(QStringLiteral("mp/")).size() == 1, qPrintable(killedLeft.join(' ')));
    QVERIFY(QFileInfo::exists(dbp::unfinishedFilesRecordPath(file)));

    const QString second = out + QStringLiteral("/second.n8d");
    {
        vlmtest::ScriptedPrompter prompter;
        jt::ProgressWindow window;
        vlmtest::DataDbScope data(copy);
        QVERIFY(data.isOpen());
        auto* many = static_cast<ktItem*>(dbp::rootTopic()->findChildByTitle(QStringLiteral("many")));
        QVERIFY(many);
        vlmtest::MessageCapture log;
        QVERIFY(dbp::startExportJob(second, {many}));
        QVERIFY(jd::waitForJobEnd());
        QVERIFY(QFileInfo::exists(second));
        QVERIFY2(!log.contains(QStringLiteral("failed to copy media file")), qPrintable(log.lines().join('\n')));
        QCOMPARE(prompter.count(QStringLiteral("error")), 0);
    }
    // Every picture the placed export names, with the data file's bytes.
    const auto named = [&second] {
        QStringList names;
        jd::FileDb placed(second);
        QSqlQuery q(placed.db().connection());
        if (q.exec(QStringLiteral("SELECT oid, file_name FROM vlm_images ORDER BY oid, file_name")))
            while (q.next())
                names << QStringLiteral("%1/%2").arg(q.value(0).toInt()).arg(q.value(1).toString());
        return names;
    };
    const QStringList names = named();
    QCOMPARE(names.size(), 1 + 40);
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::DataDbScope data(file);
        QVERIFY(data.isOpen());
    }
    QVERIFY(!QFileInfo::exists(dbp::unfinishedFilesRecordPath(file)));
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList({"second.n8d"}));
    QCOMPARE(named(), names);
    QStringList expected;
    for (const QString& n : names)
        expected << QStringLiteral("mp/") + n;
    expected.sort();
    QCOMPARE(vlmtest::filesBelow(out).filter(QStringLiteral("mp/")), expected);
    // The bytes of the pictures of "many" in the data file (each picture
    // has a size of its own), the kept topic's "k*.png" aside.
    QStringList copied;
    for (const QString& n : names)
        copied << QString::fromLatin1(jd::fileHash(out + QStringLiteral("/mp/") + n));
    QStringList original;
    for (const QString& f : vlmtest::filesBelow(dir.file(QStringLiteral("mp"))))
        if (!QFileInfo(f).fileName().startsWith(QLatin1Char('k')))
            original << QString::fromLatin1(jd::fileHash(dir.file(QStringLiteral("mp/")) + f));
    copied.sort();
    original.sort();
    QCOMPARE(copied, original);
}

void TestImportProcesses::killedDeleteLeavesNoPicture_data()
{
    QTest::addColumn<bool>("idHandedOutAgain");
    QTest::newRow("killed after the commit") << false;
    QTest::newRow("its first id handed out again meanwhile") << true;
}

// A delete of many topics killed between its unit's commit and the removal
// of their picture files: the next start removes the pictures, and keeps
// the data file whole with the edit made before. When the deleted top's id
// was handed out again meanwhile (by an older program that knows nothing of
// what waits) to a topic whose picture has the same name, that picture
// stays.
void TestImportProcesses::killedDeleteLeavesNoPicture()
{
    QFETCH(bool, idHandedOutAgain);
    vlmtest::TempDataRoot dir;
    const QString file = dir.file(QStringLiteral("v6-velmora.n8d"));
    QString tree;
    int pictures = 0;
    QVERIFY(makeDataWithPictures(dir.path(), &tree, &pictures));
    const QStringList before = vlmtest::filesBelow(dir.file(QStringLiteral("mp")));
    QCOMPARE(before.size(), pictures);

    const QString said = killedChild(QStringLiteral("delete"), dir.path(), file, QString());
    QVERIFY2(said.isEmpty(), qPrintable(said));
    QCOMPARE(vlmtest::filesBelow(dir.file(QStringLiteral("mp"))), before);
    int reused = -1;
    if (idHandedOutAgain) {
        jd::FileDb older(file);
        QVERIFY(older.isOk());
        ktTopic* again = jd::addTopic(older.root(), QStringLiteral("again"));
        jd::addImage(again, QStringLiteral("top.png"));
        QVERIFY(older.store());
        reused = again->id();
        QVERIFY(before.contains(QStringLiteral("%1/top.png").arg(reused)));
    }

    vlmtest::ScriptedPrompter prompter;
    vlmtest::DataDbScope data(file);
    QVERIFY(data.isOpen());
    QSqlDatabase& db = dbp::dataDB()->connection();
    QCOMPARE(integrity(db), QStringLiteral("ok"));
    QCOMPARE(vlmtest::orphanRowFaults(*dbp::dataDB()), QStringList());
    QCOMPARE(vlmtest::childTitles(dbp::rootTopic()),
             idHandedOutAgain ? QStringList({kRenamed, "again"}) : QStringList({kRenamed}));
    // Only the pictures of images that stand are left.
    QStringList expected;
    for (const QString& f : before)
        if (dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_images WHERE oid = ? AND file_name = ?"),
                          {f.section(QLatin1Char('/'), 0, 0).toInt(), f.section(QLatin1Char('/'), 1)}, db)
            == 1)
            expected << f;
    QCOMPARE(expected.size(), idHandedOutAgain ? 3 : 2);
    QCOMPARE(vlmtest::filesBelow(dir.file(QStringLiteral("mp"))), expected);
    QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_deleted_files"), db), 0);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString mode = qEnvironmentVariable(kModeVar);
    if (!mode.isEmpty()) {
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                std::fprintf(stderr, "%s\n", qPrintable(text));
        });
        if (mode == QLatin1String("writer"))
            return runWriter(qEnvironmentVariable(kFileVar));
        if (mode == QLatin1String("cloner"))
            return runCloner(qEnvironmentVariable(kFileVar), qEnvironmentVariable(kKillVar));
        if (mode.startsWith(QLatin1String("backup")) || mode.startsWith(QLatin1String("export"))
            || mode == QLatin1String("delete"))
            return runWriterKilled(qEnvironmentVariable(kFileVar), mode, qEnvironmentVariable(kSourceVar),
                                   qEnvironmentVariable(kKillVar));
        return runImporter(qEnvironmentVariable(kFileVar), qEnvironmentVariable(kSourceVar),
                           qEnvironmentVariable(kKillVar));
    }
    TestImportProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_import_processes.moc"
