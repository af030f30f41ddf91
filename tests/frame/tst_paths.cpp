// Well-known paths, the plain-name check, the installation id and version.
#include "db/db-paths.h"
#include "frame/app-paths.h"
#include "frame/installation-id.h"
#include "frame/safe-names.h"
#include "testsupport.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks the dbp functions that name files and folders, judge names and paths, and make the
// installation id. Tests that work in the data folder create a TempDataRoot first and build the
// expected paths from it; MessageCapture and FixedClock join in where logged errors or the time
// matter. The install folder override, the media base folder and the remembered id last between
// calls, so the order of setting, asking and resetting matters. The _data slots fill the tables
// for the slots they are named after.
class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void dataFolderPaths();
    void syncAreas();
    void syncAreaRefusesEscapingId();
    void applicationFolderFilesAreNeverCreated();
    void logDirIsKeptForTheRun();
    void defaultDbName_data();
    void defaultDbName();
    void plainFileName_data();
    void plainFileName();
    void pathInside();
    void mediaFolders();
    void installationIdFirstAndLaterRun();
    void installationIdFileFormat();
    void damagedIdFileIsReplaced_data();
    void damagedIdFileIsReplaced();
    void versionAndWelcomeQuery();
};

// Asking for a folder leaves it on disk, while asking for the temporary database only names it.
// The existence checks therefore come after the calls that name the folders.
void TestPaths::dataFolderPaths()
{
    vlmtest::TempDataRoot root;
    const QString r = root.path() + QLatin1Char('/');
    QCOMPARE(dbp::run_log_path(), r + "log/velmora-run.log");
    QVERIFY(QDir(r + "log").exists());
    QCOMPARE(dbp::run_log_backup_path(), r + "log/velmora-run-bak.log");
    QCOMPARE(dbp::temporary_db_path(), r + "temporary-db.tmp2");
    QVERIFY(!QFile::exists(dbp::temporary_db_path()));
    QCOMPARE(dbp::sync_log_archives_dir(), r + "sync-log-archives/");
    QVERIFY(QDir(r + "sync-log-archives").exists());
    QCOMPARE(dbp::tmp_code_area_dir(), r + "tmp_code_area/");
    QVERIFY(QDir(r + "tmp_code_area").exists());
}

void TestPaths::syncAreas()
{
    vlmtest::TempDataRoot root;
    const QString r = root.path() + QLatin1Char('/');
    QCOMPARE(dbp::tmp_sync_area_dir(QString()), r + "tmp_sync_area/");
    QCOMPARE(dbp::tmp_sync_area_dir("rdb-work"), r + "tmp_sync_area4rdb-work/");
    QVERIFY(QDir(r + "tmp_sync_area4rdb-work").exists());
    QCOMPARE(dbp::sync_log_path(QString()), r + "tmp_sync_area/sync.log");
    // A work folder removed by a sync is made again by the next call.
    QVERIFY(QDir(r + "tmp_sync_area").removeRecursively());
    dbp::tmp_sync_area_dir(QString());
    QVERIFY(QDir(r + "tmp_sync_area").exists());
}

void TestPaths::syncAreaRefusesEscapingId()
{
    vlmtest::TempDataRoot root;
    vlmtest::MessageCapture capture;
    for (const QString& id : {QStringLiteral("rdb-../../x"), QStringLiteral("rdb-a/b"), QStringLiteral("rdb-a\\b")}) {
        QCOMPARE(dbp::tmp_sync_area_dir(id), QString());
        QCOMPARE(dbp::sync_log_path(id), QString());
    }
    // Three ids with two calls each give six errors, so a repeated refusal of the same id is
    // reported again.
    QCOMPARE(capture.errors().size(), 6);
    // Had the first id been used unchecked, making tmp_sync_area4rdb-../../x would have left this
    // folder behind as its first part.
    QVERIFY(!QDir(root.path() + "/tmp_sync_area4rdb-..").exists());
}

void TestPaths::applicationFolderFilesAreNeverCreated()
{
    const QString app = QCoreApplication::applicationDirPath();
    QCOMPARE(dbp::sample_db_path(), app + "/outline-sample.n8d");
    QCOMPARE(dbp::templates_db_path(), app + "/v6-templates.n8d");
    // The build places the sample next to the programs; elsewhere asking
    // for the paths makes nothing.
    QTemporaryDir install;
    dbp::setInstallDirOverride(install.path() + "/");
    QCOMPARE(dbp::sample_db_path(), install.path() + "/outline-sample.n8d");
    QCOMPARE(dbp::templates_db_path(), install.path() + "/v6-templates.n8d");
    QVERIFY(!QFile::exists(dbp::sample_db_path()));
    QVERIFY(!QFile::exists(dbp::templates_db_path()));
    // An empty string drops the override. It would otherwise outlast this test and point later
    // lookups into a deleted temporary folder.
    dbp::setInstallDirOverride(QString());
    QCOMPARE(dbp::sample_db_path(), app + "/outline-sample.n8d");
}

// The log folder is not made again within a run: after its removal the second call returns the
// same path and leaves the disk alone. The sync work folder, by contrast, comes back on the next
// call.
void TestPaths::logDirIsKeptForTheRun()
{
    vlmtest::TempDataRoot root;
    const QString first = dbp::log_dir();
    QVERIFY(QDir(first).removeRecursively());
    QCOMPARE(dbp::log_dir(), first);
    QVERIFY(!QDir(first).exists());
}

void TestPaths::defaultDbName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDefault");
    QTest::newRow("lower") << "default" << true;
    QTest::newRow("capital") << "Default" << true;
    QTest::newRow("upper") << "DEFAULT" << true;
    QTest::newRow("trailing blank") << "default " << false;
    QTest::newRow("other") << "work" << false;
}

void TestPaths::defaultDbName()
{
    QFETCH(QString, name);
    QFETCH(bool, isDefault);
    QCOMPARE(dbp::is_default_db_name(name), isDefault);
}

void TestPaths::plainFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("image") << "photo.jpg" << true;
    QTest::newRow("tagged") << "photo1A2B-3C4D-1.jpg" << true;
    QTest::newRow("unicode") << QString::fromUtf8("f\xc3\xb6to.png") << true;
    QTest::newRow("blank inside") << "my photo.png" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    // Two dots in a row are refused anywhere in the name, even where they could not step to a
    // parent folder.
    QTest::newRow("dots inside") << "a..b.png" << false;
    QTest::newRow("slash") << "a/b.png" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("backslash") << "a\\b.png" << false;
    QTest::newRow("parent") << "../x.png" << false;
    QTest::newRow("drive") << "C:x.png" << false;
    QTest::newRow("newline") << "a\nb.png" << false;
    // The name starts from a QChar because a C string literal would end at the zero character.
    QTest::newRow("nul") << QString(QChar(0)) + "a.png" << false;
    QTest::newRow("delete char") << QString("a") + QChar(0x7f) + ".png" << false;
    QTest::newRow("too long") << QString(256, QLatin1Char('a')) << false;
    QTest::newRow("longest") << QString(255, QLatin1Char('a')) << true;
    const QString emoji = QString::fromUtf8("\xf0\x9f\x99\x82"); // two UTF-16 units
    QTest::newRow("emoji") << "smile" + emoji + ".png" << true;
    // left(1) is the high half of the pair and mid(1) the low one. A half on its own, or both in
    // the wrong order, is not valid UTF-16.
    QTest::newRow("lone high surrogate") << "smile" + emoji.left(1) + ".png" << false;
    QTest::newRow("lone low surrogate") << "smile" + emoji.mid(1) + ".png" << false;
    QTest::newRow("surrogates reversed") << "smile" + emoji.mid(1) + emoji.left(1) + ".png" << false;
    QTest::newRow("high surrogate last") << "smile" + emoji.left(1) << false;
}

void TestPaths::plainFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(dbp::isPlainFileName(name), plain);
}

// Paths are compared by folder and not by their leading characters: /d/mp/../x.png begins with the
// base but resolves to /d/x.png, and /d/mp2 is a sibling of /d/mp. The base does not count as
// inside itself, and its trailing slash makes no difference.
void TestPaths::pathInside()
{
    QVERIFY(dbp::isPathInside("/d/mp/17/a.png", "/d/mp/"));
    QVERIFY(dbp::isPathInside("/d/mp/17/a.png", "/d/mp"));
    QVERIFY(!dbp::isPathInside("/d/mp/../x.png", "/d/mp/"));
    QVERIFY(!dbp::isPathInside("/d/mp2/a.png", "/d/mp"));
    QVERIFY(!dbp::isPathInside("/d/mp/", "/d/mp/"));
}

void TestPaths::mediaFolders()
{
    vlmtest::TempDataRoot root;
    vlmtest::MessageCapture capture;
    const QString db = root.path() + "/dbs/work";
    QVERIFY(QDir().mkpath(db));
    dbp::setMediaBaseDir(db);
    QCOMPARE(dbp::currentDbFolder(), db + "/");
    QCOMPARE(dbp::mediaSubdir(1), db + "/mp/");
    // Type 1 maps to mp, while the higher types go below media-aux with a number one lower: 2
    // gives mp1 and 4 gives mp3.
    QCOMPARE(dbp::mediaSubdir(2), db + "/media-aux/mp1/");
    QCOMPARE(dbp::mediaSubdir(4), db + "/media-aux/mp3/");
    QVERIFY(QDir(db + "/media-aux/mp1").exists());
    QVERIFY(capture.errors().isEmpty());
    // Both calls with an invalid type return an empty string, but the error is logged just once.
    QCOMPARE(dbp::mediaSubdir(5), QString());
    QCOMPARE(dbp::mediaSubdir(5), QString());
    QCOMPARE(capture.count("invalid directory type provided"), 1);
    dbp::setMediaBaseDir(root.path() + "/missing");
    QVERIFY(capture.contains("expected valid directory"));
    // Without a database folder nothing is made in the working folder or
    // at the root.
    dbp::setMediaBaseDir(QString());
    QCOMPARE(dbp::currentDbFolder(), QString());
    QCOMPARE(dbp::mediaSubdir(1), QString());
    QVERIFY(capture.contains("expected media base directory"));
}

void TestPaths::installationIdFirstAndLaterRun()
{
    vlmtest::TempDataRoot root;
    // The id is the time in seconds less 1351180607, in hexadecimal without padding: a remainder
    // of 4096 gives 1000.
    vlmtest::FixedClock clock(1351180607 + 4096);
    vlmtest::MessageCapture capture;
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
    QVERIFY(dbp::installationIdCreatedThisRun());
    QVERIFY(QFile::exists(root.path() + "/.iid"));
    QVERIFY(capture.contains("generated-app-id"));

    // Next run, later: the stored id is read, nothing is made.
    dbp::resetInstallationId();
    clock.advance(5000);
    capture.clear();
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
    QVERIFY(!dbp::installationIdCreatedThisRun());
    QVERIFY(!capture.contains("generated-app-id"));
}

void TestPaths::installationIdFileFormat()
{
    vlmtest::TempDataRoot root;
    vlmtest::FixedClock clock(1351180607 + 0x1234ABCD);
    QCOMPARE(dbp::installationId(), QStringLiteral("1234ABCD"));
    QFile f(root.path() + "/.iid");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        // The fixed stream version keeps the expected bytes the same whichever Qt the test is
        // built with.
        out.setVersion(QDataStream::Qt_5_4);
        out << QStringLiteral("1234ABCD");
    }
    expected += QByteArray("\x00\x00\x00\x02\x0a\x00", 6);
    QCOMPARE(f.readAll(), expected);
}

void TestPaths::damagedIdFileIsReplaced_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    // Without the length 6 the array would end at its first zero byte and this row would repeat
    // the empty file.
    QTest::newRow("truncated") << QByteArray("\x00\x00\x00\x10\x00\x31", 6);
    QTest::newRow("text") << QByteArray("hello world\n");
    QByteArray emptyId;
    {
        QDataStream out(&emptyId, QIODevice::WriteOnly);
        out << QString(QLatin1String(""));
    }
    QTest::newRow("empty id") << emptyId;
}

void TestPaths::damagedIdFileIsReplaced()
{
    QFETCH(QByteArray, content);
    vlmtest::TempDataRoot root;
    vlmtest::FixedClock clock(1351180607 + 4096);
    const QString path = root.path() + "/.iid";
    {
        // The block closes the file, so the content is on disk before the id is asked for.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    vlmtest::MessageCapture capture;
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
    QVERIFY(capture.contains("damaged installation id file replaced"));
    // The replacement is what the next run reads.
    dbp::resetInstallationId();
    // At this later time a second replacement would give 1064, as 4096 + 100 is 0x1064, so 1000
    // has to come from the file.
    clock.advance(100);
    QCOMPARE(dbp::installationId(), QStringLiteral("1000"));
}

void TestPaths::versionAndWelcomeQuery()
{
    vlmtest::TempDataRoot root;
    // The query carries the installation id, hence the data folder and the fixed time in a test of
    // the version.
    vlmtest::FixedClock clock(1351180607 + 4096);
    QCOMPARE(dbp::appVersionNumber(), 615);
    QCOMPARE(dbp::appVersionString(), QStringLiteral("6.15"));
    QCOMPARE(dbp::programId(), QStringLiteral("112"));
    QCOMPARE(dbp::welcomeQuery(QString()), QStringLiteral("?progid=112&ver=615&verid=1000"));
    QCOMPARE(dbp::welcomeQuery("&x=1"), QStringLiteral("?progid=112&ver=615&verid=1000&x=1"));
    // Before the epoch the difference wraps as an unsigned 32-bit number.
    QCOMPARE(dbp::installationIdForTime(1351180607 - 1), QStringLiteral("FFFFFFFF"));
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
