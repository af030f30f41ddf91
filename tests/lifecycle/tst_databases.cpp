// The data database's lifecycle: the first start from the sample, switching,
// creating, opening by path, closing and opening again, failed opens, and the
// sample database the build makes.
#include "lifecyclefixture.h"

#include "db/app-settings.h"
#include "db/dbp-exception.h"
#include "frame/fonts.h"
#include "frame/utils-img.h"
#include "model/ktnote.h"
#include "faults.h"
#include "scripted-prompter.h"
#include "testsupport.h"
#include "frame/app-paths.h"
#include "db/db-paths.h"
#include "frame/network-check.h"

#include <QDir>
#include <QSqlQuery>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextCharFormat>
#include <QtTest>

#include <memory>

namespace {

// Name of the environment variable that makes this program the child of the
// sample-copy test; its value is the installation folder.
const char* const kChildInstall = "VLM_TEST_CHILD_INSTALL";

QString defaultDbFile(const vlmtest::TempDataRoot& root)
{
    return root.file(QStringLiteral("v6-velmora.n8d"));
}

// Notes of the file with text, and those of them carrying the font.
int notesWithText(const QString& file)
{
    return lt::countIn(file, QStringLiteral("SELECT count(*) FROM vlm_notes WHERE trim(note_plain_text) <> ''"));
}
int notesWithFont(const QString& file, const QString& family)
{
    return lt::countIn(file, QStringLiteral("SELECT count(*) FROM vlm_notes WHERE trim(note_plain_text) <> '' "
                                            "AND note_text LIKE '%font-family:''%1''%'")
                                 .arg(family));
}

} // namespace

class TestDatabases : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_startObjects = snc::smart_counter::liveObjects();
    }
    void cleanup()
    {
        dbp::closeDataDB(false);
        dbp::setGlobalTextFormatter({});
        dbp::setNetworkCheck({});
        QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects);
    }

    // Before anything was open there is nothing to open again.
    void reopenWithoutAnyDatabase()
    {
        vlmtest::TempDataRoot root;
        QCOMPARE(dbp::lastDBName(), QString());
        QVERIFY(!dbp::reopenLastDB());
        QVERIFY(!dbp::isDataDBOpen());
        QVERIFY(dbp::dataDB());
        QVERIFY_EXCEPTION_THROWN(dbp::rootTopic(), dbp_exception);
    }

    void theBuiltSampleShowsTheFeatures()
    {
        const QString s = lt::builtSample();
        QVERIFY2(QFile::exists(s), qPrintable(s));
        // No installation may share a database id with another.
        QCOMPARE(lt::countIn(s, "SELECT count(*) FROM vlm_dbs"), 0);
        QCOMPARE(lt::countIn(s, "SELECT count(*) FROM vlm_dbh"), 0);
        QVERIFY(lt::countIn(s, "SELECT count(*) FROM vlm_tree WHERE pid = 0") >= 3);
        QVERIFY(lt::countIn(s, "SELECT count(*) FROM vlm_notes WHERE trim(note_plain_text) <> ''") >= 3);
        QVERIFY(lt::countIn(s, "SELECT count(*) FROM vlm_tree WHERE todo > 0") >= 3);
        QVERIFY(lt::countIn(s, "SELECT count(*) FROM vlm_tree WHERE todo_done = 100") >= 1);
        QVERIFY(lt::countIn(s, "SELECT count(DISTINCT color) FROM vlm_tree WHERE color > 0") >= 3);
        QCOMPARE(lt::countIn(s, "SELECT count(*) FROM vlm_tree WHERE subtype = 2"), 1);
        QVERIFY(lt::countIn(s, "SELECT count(*) FROM vlm_prj_details WHERE duration > 0") >= 3);
        QVERIFY(lt::countIn(s, "SELECT count(*) FROM vlm_dlinks") >= 2);
        QVERIFY(lt::countIn(s, "SELECT count(*) FROM vlm_words") >= 3);
        QVERIFY(lt::countIn(s, "SELECT count(*) FROM vlm_wgroups") >= 1);
    }

    // The first start copies the sample, gives every note the base font and
    // stores the whole tree, and looks for the images to download only when
    // there is a network; the second start opens the file as it is.
    void firstStartFromTheSample_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("with a network") << true;
        QTest::newRow("without a network") << false;
    }

    void firstStartFromTheSample()
    {
        QFETCH(bool, network);
        vlmtest::TempDataRoot root;
        lt::Install install(true);
        vlmtest::ScriptedPrompter prompter;
        lt::WindowLog window;
        dbp::setNetworkCheck([network] { return network; });
        const QString file = defaultDbFile(root);
        const QString family = dbp::main_font()->family();
        QVERIFY(notesWithText(install.sample()) > 0);
        QCOMPARE(notesWithFont(install.sample(), family), 0);
        {
            vlmtest::MessageCapture log;
            QVERIFY(dbp::switchToDB(QStringLiteral("default")));
            QVERIFY(log.contains(QStringLiteral("using sample DB:") + install.sample()));
            QVERIFY(log.contains(QStringLiteral("applying-default-font")));
            QCOMPARE(log.contains(QStringLiteral("init-unresolved-images-lookup")), network);
            QCOMPARE(log.contains(QStringLiteral("network-not-detected-skipped-images-lookup")), !network);
        }
        QCOMPARE(lt::countIn(file, "SELECT count(*) FROM vlm_config WHERE name='sample-prepare-pending' AND value='0'"),
                 1);
        QVERIFY(dbp::isDataDBOpen());
        QCOMPARE(dbp::currentDBName(), QStringLiteral("default"));
        QCOMPARE(dbp::rootTopic()->title(), QStringLiteral("My Data"));
        QVERIFY(lt::treeTitles().contains(QStringLiteral("Kitchen renovation")));
        QCOMPARE(window.calls, QStringList{"attach:open"});
        QCOMPARE(notesWithFont(file, family), notesWithText(file));
        QVERIFY(notesWithText(file) > 0);
        QCOMPARE(lt::countIn(file, "SELECT count(*) FROM vlm_dbs"), 0);
        QCOMPARE(prompter.asked().size(), 0);
        const QStringList tree = lt::treeTitles();

        dbp::closeDataDB(true);
        QVERIFY(!dbp::isDataDBOpen());
        {
            vlmtest::MessageCapture log;
            QVERIFY(dbp::switchToDB(QStringLiteral("default")));
            QVERIFY(!log.contains(QStringLiteral("using sample DB:")));
            QVERIFY(!log.contains(QStringLiteral("applying-default-font")));
            QVERIFY(!log.contains(QStringLiteral("init-unresolved-images-lookup")));
        }
        QCOMPARE(lt::treeTitles(), tree);
        QCOMPARE(notesWithFont(file, family), notesWithText(file));
    }

    // With the GUI's global formatting registered, the notes are left to it.
    void firstStartHandsTheFontToTheFormatter()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(true);
        vlmtest::ScriptedPrompter prompter;
        QList<QTextCharFormat> formats;
        QList<QList<int>> args;
        dbp::setGlobalTextFormatter([&](const QTextCharFormat& f, int scope, int project, bool flag) {
            formats << f;
            args << QList<int>{scope, project, flag ? 1 : 0};
        });
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QCOMPARE(args, (QList<QList<int>>{{3, -1, 1}}));
        QCOMPARE(formats.first().fontFamily(), dbp::main_font()->family());
        QCOMPARE(formats.first().fontPointSize(), dbp::main_font()->pointSizeF());
        QCOMPARE(notesWithFont(defaultDbFile(root), dbp::main_font()->family()), 0);
    }

    // A first start killed before the sample was copied (or a full disk)
    // leaves a zero-byte default file: it is moved aside and the start is
    // a first start from the sample.
    void zeroByteDefaultFileIsMovedAside()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(true);
        vlmtest::ScriptedPrompter prompter;
        const QString file = defaultDbFile(root);
        QVERIFY(vlmtest::writeFileBytes(file, QByteArray()));
        vlmtest::MessageCapture log;
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(dbp::isDataDBOpen());
        QVERIFY(log.contains(QStringLiteral("empty default database moved aside: ") + file));
        QVERIFY(log.contains(QStringLiteral("using sample DB:")));
        QVERIFY(lt::treeTitles().contains(QStringLiteral("Kitchen renovation")));
        const QStringList aside =
            QDir(root.path()).entryList({QStringLiteral("v6-velmora.n8d.empty-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(QFileInfo(root.file(aside.first())).size(), qint64(0));
        QCOMPARE(notesWithFont(file, dbp::main_font()->family()), notesWithText(file));

        // A named database is never replaced: its empty file is refused.
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("dbs/work")));
        const QString named = root.file(QStringLiteral("dbs/work/v6-velmora.n8d"));
        QVERIFY(vlmtest::writeFileBytes(named, QByteArray()));
        dbp::switchToDB(QStringLiteral("work"));
        QVERIFY(!dbp::isDataDBOpen());
        QVERIFY(QFile::exists(named));
        QCOMPARE(QFileInfo(named).size(), qint64(0));
    }

    // A default file SQLite reports as no database, or as malformed further
    // in (found when the tree is read), is moved aside beside itself under
    // a dated name, unchanged; the user is told where it went; the start
    // goes on from the sample. A second one the same second gets "-1".
    void damagedDefaultFileIsMovedAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("random bytes") << "random";
        QTest::newRow("tree table malformed") << "tree";
    }

    void damagedDefaultFileIsMovedAside()
    {
        QFETCH(QString, kind);
        vlmtest::TempDataRoot root;
        lt::Install install(true);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::FixedClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
        const QString file = defaultDbFile(root);
        QByteArray bytes;
        if (kind == QLatin1String("random")) {
            const quint32 seed = 6061;
            qInfo("seed %u", seed);
            QRandomGenerator random(seed);
            bytes.resize(64 * 1024);
            for (char& c : bytes)
                c = char(random.bounded(256));
        } else {
            QTemporaryDir scratch;
            const QString copy = scratch.filePath(QStringLiteral("copy.n8d"));
            QVERIFY(QFile::copy(install.sample(), copy));
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
            vlmtest::DamagedTable damage(copy, QStringLiteral("vlm_tree"));
            QVERIFY(damage.isDamaged());
            bytes = vlmtest::fileBytes(copy);
        }

        const QString stamp = file + QStringLiteral(".damaged-20260304-050607");
        for (const QString& aside : {stamp, stamp + QStringLiteral("-1")}) {
            dbp::closeDataDB(true);
            QVERIFY(vlmtest::writeFileBytes(file, bytes));
            const int boxes = prompter.count(QStringLiteral("message"));
            vlmtest::MessageCapture log;
            QVERIFY(dbp::switchToDB(QStringLiteral("default")));
            QVERIFY(dbp::isDataDBOpen());
            QVERIFY(lt::treeTitles().contains(QStringLiteral("Kitchen renovation")));
            // Kept as it was, beside the new copy of the sample.
            QCOMPARE(vlmtest::fileBytes(aside), bytes);
            QCOMPARE(prompter.count(QStringLiteral("message")), boxes + 1);
            const QString told = prompter.last().text;
            QVERIFY2(told.contains(QStringLiteral("'%1'").arg(QDir::toNativeSeparators(aside))), qPrintable(told));
            QVERIFY2(told.startsWith(QStringLiteral("The database file '%1' could not be read as a database")
                                         .arg(QDir::toNativeSeparators(file))),
                     qPrintable(told));
            // Nothing else was asked, and a first start is no failure.
            QCOMPARE(prompter.count(QStringLiteral("error")), 0);
            QVERIFY2(log.errors().filter(QStringLiteral("using sample DB")).isEmpty(),
                     qPrintable(log.errors().join('\n')));
            QVERIFY(log.contains(QStringLiteral("using sample DB:")));
        }
    }

    // Only what SQLite itself calls no database or malformed is moved: a
    // locked file, a folder in the file's place, another program's database
    // and a named database stay where and as they are; the open fails.
    void otherUnopenableFilesAreLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("held exclusive lock") << "locked";
        QTest::newRow("a folder in the file's place") << "folder";
        QTest::newRow("another program's database") << "foreign";
        QTest::newRow("named database of random bytes") << "named";
    }

    void otherUnopenableFilesAreLeftAlone()
    {
        QFETCH(QString, kind);
        vlmtest::TempDataRoot root;
        lt::Install install(true);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::ShortBusyTimeout shortWait;
        QString name = QStringLiteral("default");
        QString file = defaultDbFile(root);
        std::unique_ptr<vlmtest::HeldLock> lock;
        if (kind == QLatin1String("locked")) {
            QVERIFY(QFile::copy(install.sample(), file));
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
            lock = std::make_unique<vlmtest::HeldLock>(file, vlmtest::HeldLock::Exclusive);
            QVERIFY(lock->isHeld());
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(root.path()).mkdir(QStringLiteral("v6-velmora.n8d")));
        } else if (kind == QLatin1String("foreign")) {
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            c.setDatabaseName(file);
            QVERIFY(c.open());
            QVERIFY(QSqlQuery(c).exec(QStringLiteral("CREATE TABLE recipes(name TEXT)")));
            c.close();
            c = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        } else {
            name = QStringLiteral("work");
            QVERIFY(QDir(root.path()).mkpath(QStringLiteral("dbs/work")));
            file = root.file(QStringLiteral("dbs/work/v6-velmora.n8d"));
            QVERIFY(vlmtest::writeFileBytes(file, QByteArray(4096, char(0x5a))));
        }
        const QByteArray before = QFileInfo(file).isFile() ? vlmtest::fileBytes(file) : QByteArray();
        QVERIFY(!dbp::switchToDB(name));
        QVERIFY(!dbp::isDataDBOpen());
        lock.reset();
        QCOMPARE(prompter.count(QStringLiteral("message")), 0);
        QVERIFY(QFileInfo::exists(file));
        if (QFileInfo(file).isFile())
            QCOMPARE(vlmtest::fileBytes(file), before);
        const QFileInfo where(file);
        QVERIFY(where.dir().entryList({where.fileName() + QStringLiteral(".damaged-*")}, QDir::AllEntries).isEmpty());
    }

    // A default file the user may not read: the box says so in the user's
    // words, not only that the open failed; the file stays as it is. The
    // thread is held to the permission bits, so this holds as root too.
    void defaultFileWithoutReadRight()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(true);
        vlmtest::ScriptedPrompter prompter;
        const QString file = defaultDbFile(root);
        QVERIFY(QFile::copy(install.sample(), file));
        const QByteArray before = vlmtest::fileBytes(file);
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
        {
            vlmtest::PermissionBitsApply bits;
            QVERIFY(bits.isActive());
            QVERIFY(!QFile(file).open(QIODevice::ReadOnly));
            dbp::switchToDB(QStringLiteral("default"));
        }
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(!dbp::isDataDBOpen());
        QCOMPARE(prompter.count(QStringLiteral("error")), 1);
        QCOMPARE(prompter.last().text,
                 QStringLiteral("Failed to open DB %1\n\nThe file cannot be read with your user's rights: you have no "
                                "permission to read it (or the folder it is in). Ask its owner for the right to read "
                                "and write it, or start the program as that user.")
                     .arg(file));
        QCOMPARE(vlmtest::fileBytes(file), before);
        QVERIFY(QDir(root.path()).entryList({QStringLiteral("v6-velmora.n8d.*")}, QDir::AllEntries).isEmpty());
        // Readable again, it opens.
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(dbp::isDataDBOpen());
    }

    // A name is refused when the sync could not carry it in its file names;
    // the longest name allowed is made (the sync of such a name is tested
    // with the sync procedure).
    void createRefusesNamesTheSyncCannotCarry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("made");
        QTest::newRow("229 letters") << QString(229, QLatin1Char('n')) << true;
        QTest::newRow("230 letters") << QString(230, QLatin1Char('n')) << false;
        QTest::newRow("114 two-byte letters") << QString(114, QChar(0xfc)) << true;
        QTest::newRow("115 two-byte letters") << QString(115, QChar(0xfc)) << false;
    }

    void createRefusesNamesTheSyncCannotCarry()
    {
        QFETCH(QString, name);
        QFETCH(bool, made);
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        QCOMPARE(dbp::createDB(name, QString(), QString()), made);
        QCOMPARE(QDir(root.file(QStringLiteral("dbs/") + name)).exists(), made);
        QCOMPARE(dbp::isDataDBOpen(), made);
        QCOMPARE(log.contains(QStringLiteral("so it may have at most 229 bytes (it has %1;").arg(name.toUtf8().size())),
                 !made);
    }

    // A copied sample whose preparation did not finish is prepared at the
    // next start; only a finished preparation is recorded.
    void unfinishedPreparationIsDoneAtTheNextStart()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(true);
        vlmtest::ScriptedPrompter prompter;
        const QString file = defaultDbFile(root);
        const QString family = dbp::main_font()->family();
        const QString pending =
            QStringLiteral("SELECT value FROM vlm_config WHERE name='sample-prepare-pending'");
        // The note writes of the preparation are refused once.
        dbp::setGlobalTextFormatter([](const QTextCharFormat& f, int, int, bool) {
            QSqlQuery(dbp::dataDB()->connection())
                .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON vlm_notes BEGIN "
                                     "SELECT RAISE(ABORT, 'refused by test'); END"));
            dbp::rootTopic()->applyCharFormatToNotes(f);
        });
        {
            vlmtest::MessageCapture log;
            QVERIFY(dbp::switchToDB(QStringLiteral("default")));
            QVERIFY(log.contains(QStringLiteral("failed to store the sample database")));
        }
        dbp::closeDataDB(true);
        dbp::setGlobalTextFormatter({});
        QCOMPARE(lt::queryFile(file, pending).toString(), QStringLiteral("1"));
        QCOMPARE(notesWithFont(file, family), 0);
        QCOMPARE(lt::countIn(file, "SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 0);

        {
            vlmtest::MessageCapture log;
            QVERIFY(dbp::switchToDB(QStringLiteral("default")));
            QVERIFY(!log.contains(QStringLiteral("using sample DB:")));
            QVERIFY(log.contains(QStringLiteral("applying-default-font")));
            QVERIFY(!log.contains(QStringLiteral("failed to store the sample database")));
        }
        dbp::closeDataDB(true);
        QCOMPARE(lt::queryFile(file, pending).toString(), QStringLiteral("0"));
        QVERIFY(notesWithText(file) > 0);
        QCOMPARE(notesWithFont(file, family), notesWithText(file));
        {
            vlmtest::MessageCapture log;
            QVERIFY(dbp::switchToDB(QStringLiteral("default")));
            QVERIFY(!log.contains(QStringLiteral("applying-default-font")));
        }
    }

    void firstStartWithoutTheSample()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(log.contains(QStringLiteral("sample DB not found:") + install.sample()));
        QVERIFY(!log.contains(QStringLiteral("applying-default-font")));
        QVERIFY(dbp::isDataDBOpen());
        QCOMPARE(dbp::rootTopic()->childCount(), 0);
        QVERIFY(QFile::exists(defaultDbFile(root)));
        QCOMPARE(prompter.asked().size(), 0);
    }

    // A named database or one opened by path is never filled from the sample.
    void onlyTheDefaultDatabaseComesFromTheSample()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(true);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        QVERIFY(dbp::createDB(QStringLiteral("work"), QString(), QString()));
        QCOMPARE(dbp::rootTopic()->childCount(), 0);
        QVERIFY(dbp::openDBFile(root.file(QStringLiteral("v6-velmora.n8d"))));
        QCOMPARE(dbp::rootTopic()->childCount(), 0);
        QVERIFY(!log.contains(QStringLiteral("using sample DB:")));
    }

    // The copy fails: the process ends with its own exit code after the box.
    void failedSampleCopyEndsTheProcess()
    {
        QTemporaryDir install;
        // A folder where the sample file should be: it "exists" but cannot
        // be copied.
        QVERIFY(QDir(install.path()).mkdir(QStringLiteral("outline-sample.n8d")));
        vlmtest::TempDataRoot root;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildInstall), install.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(vlmtest::kWaitCapMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), dbp::kSampleCopyFailedExitCode);
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("Failed to copy the sample database")), qPrintable(err));
        QVERIFY(!QFile::exists(defaultDbFile(root)));
    }

    void switchToMissingName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("missing folder") << "missing" << "Directory not found:";
        QTest::newRow("parent folder") << ".." << "invalid database name";
        QTest::newRow("path") << "../work" << "invalid database name";
        QTest::newRow("nested") << "work/x" << "invalid database name";
        QTest::newRow("empty") << "" << "invalid database name";
        QTest::newRow("blank around") << " work" << "invalid database name";
    }
    // Nothing changes: the database stays open and the window is not asked.
    void switchToMissingName()
    {
        QFETCH(QString, name);
        QFETCH(QString, line);
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        AppSettings::load();
        QVERIFY(dbp::createDB(QStringLiteral("work"), QString(), QString()));
        lt::WindowLog window;
        vlmtest::MessageCapture log;
        QVERIFY(!dbp::switchToDB(name));
        QVERIFY(log.contains(line));
        QVERIFY(dbp::isDataDBOpen());
        QCOMPARE(dbp::currentDBName(), QStringLiteral("work"));
        QVERIFY(window.calls.isEmpty());
        QCOMPARE(AppSettings::lastDbName(), QStringLiteral("default"));
    }

    void createRefusesTheDefaultName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("default") << "default";
        QTest::newRow("DEFAULT") << "DEFAULT";
        QTest::newRow("Default") << "Default";
    }

    // "default" names the database in the data root itself.
    void createRefusesTheDefaultName()
    {
        QFETCH(QString, name);
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::createDB(QStringLiteral("work"), QString(), QString()));
        lt::WindowLog window;
        vlmtest::MessageCapture log;
        QVERIFY(!dbp::createDB(name, QString(), QString()));
        QVERIFY(log.contains(QStringLiteral("invalid database name: '%1' is reserved").arg(name)));
        QVERIFY(!QDir(root.file(QStringLiteral("dbs/") + name)).exists());
        QVERIFY(window.calls.isEmpty());
        QCOMPARE(dbp::currentDBName(), QStringLiteral("work"));
    }

    // A database that cannot be made leaves no folder behind. SQLite cannot
    // open a path of more than 512 characters; the folders are made all
    // the same.
    void createWhoseOpenFailsLeavesNoFolder()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        const QString deep = root.path() + QLatin1Char('/') + QString(200, QLatin1Char('d')) + QLatin1Char('/')
            + QString(200, QLatin1Char('e'));
        QVERIFY(QDir().mkpath(deep));
        qputenv("VLM_ROOT_DIR", deep.toUtf8());
        dbp::resetAppDataRootDir();
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        QVERIFY(dbp::isDataDBOpen());
        const QString name(100, QLatin1Char('n'));
        const QString folder = deep + QStringLiteral("/dbs/") + name;
        vlmtest::MessageCapture log;
        QVERIFY(!dbp::createDB(name, QString(), QString()));
        QVERIFY(log.contains(QStringLiteral("Failed to open DB ")));
        QCOMPARE(prompter.count(QStringLiteral("error")), 1);
        QVERIFY(!QDir(folder).exists());
        QVERIFY(QDir(deep + QStringLiteral("/dbs")).exists());
        QVERIFY(!dbp::isDataDBOpen());
        dbp::resetAppDataRootDir();
    }

    void createExistingNameClosesNothing()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::createDB(QStringLiteral("work"), QString(), QString()));
        QVERIFY(QFile::exists(root.file(QStringLiteral("dbs/work/v6-velmora.n8d"))));
        QVERIFY(dbp::switchToDB(QStringLiteral("default")));
        lt::WindowLog window;
        vlmtest::MessageCapture log;
        QVERIFY(!dbp::createDB(QStringLiteral("work"), QString(), QString()));
        QVERIFY(log.contains(QStringLiteral("Directory already exists")));
        QVERIFY(!dbp::createDB(QStringLiteral("../escape"), QString(), QString()));
        QVERIFY(!QDir(root.file(QStringLiteral("escape"))).exists());
        QVERIFY(dbp::isDataDBOpen());
        QCOMPARE(dbp::currentDBName(), QStringLiteral("default"));
        QVERIFY(window.calls.isEmpty());
    }

    // A switch saves, closes and detaches, then attaches the new database;
    // the setting of the last database follows switches only.
    void switchAsksTheWindowInOrder()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::createDB(QStringLiteral("a"), QString(), QString()));
        QVERIFY(dbp::createDB(QStringLiteral("b"), QString(), QString()));
        lt::WindowLog window;
        QVERIFY(dbp::switchToDB(QStringLiteral("a")));
        QCOMPARE(window.calls, (QStringList{"final-save:open", "detach:closed", "attach:open"}));
        QCOMPARE(AppSettings::lastDbName(), QStringLiteral("a"));
        QCOMPARE(dbp::currentDBName(), QStringLiteral("a"));
        QCOMPARE(dbp::currentDbFolder(), root.file(QStringLiteral("dbs/a/")));

        // Opening by path: the name is the folder, the setting stays.
        QTemporaryDir elsewhere;
        const QString file = elsewhere.filePath(QStringLiteral("other.n8d"));
        window.calls.clear();
        QVERIFY(dbp::openDBFile(file));
        QCOMPARE(window.calls, (QStringList{"final-save:open", "detach:closed", "attach:open"}));
        QCOMPARE(dbp::currentDBName(), elsewhere.path());
        QCOMPARE(dbp::lastDBName(), elsewhere.path());
        QCOMPARE(dbp::dbFilePath(), file);
        QVERIFY(QFile::exists(file));
        QCOMPARE(AppSettings::lastDbName(), QStringLiteral("a"));
        // After a sync the file is opened again by its path.
        dbp::closeDataDB(true);
        QVERIFY(dbp::reopenLastDB());
        QCOMPARE(dbp::dbFilePath(), file);
        QCOMPARE(dbp::currentDBName(), elsewhere.path());
        // The file's folder must exist.
        window.calls.clear();
        vlmtest::MessageCapture log;
        QVERIFY(!dbp::openDBFile(elsewhere.filePath(QStringLiteral("none/x.n8d"))));
        QVERIFY(log.contains(QStringLiteral("Directory not found:")));
        QVERIFY(window.calls.isEmpty());
        QCOMPARE(dbp::currentDBName(), elsewhere.path());

        // A switch forgets the path: the named database's own file again.
        QVERIFY(dbp::switchToDB(QStringLiteral("b")));
        QCOMPARE(dbp::dbFilePath(), root.file(QStringLiteral("dbs/b/v6-velmora.n8d")));
    }

    // Close then reopen gives back the same tree; the closed state is
    // complete (no name, no root) while the last name survives.
    void closeThenReopenRestoresTheTree()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::createDB(QStringLiteral("work"), QString(), QString()));
        RootTopic* top = dbp::rootTopic();
        auto* a = new ktTopic(QStringLiteral("alpha"));
        QVERIFY(top->appendChild(a));
        auto* b = ktTopic::newTopicWithNote(QStringLiteral("beta"), QStringLiteral("<p>b</p>"), QStringLiteral("b"));
        QVERIFY(a->appendChild(b));
        auto* c = new ktTopic(QStringLiteral("gamma"));
        QVERIFY(top->appendChild(c));
        QVERIFY(top->ensurePersistant(-1, ktItem::pf_ALL));
        c->setColor(4);
        b->setToDo(2, 30);
        const QStringList tree = lt::treeTitles();
        QCOMPARE(tree, (QStringList{"alpha", "  beta", "gamma"}));

        lt::WindowLog window;
        dbp::closeDataDB(true);
        QCOMPARE(window.calls, (QStringList{"final-save:open", "detach:closed"}));
        QVERIFY(!dbp::isDataDBOpen());
        QCOMPARE(dbp::currentDBName(), QString());
        QCOMPARE(dbp::lastDBName(), QStringLiteral("work"));
        QVERIFY_EXCEPTION_THROWN(dbp::rootTopic(), dbp_exception);
        dbp::closeDataDB(true); // closed already: nothing at all
        QCOMPARE(window.calls.size(), 2);

        QVERIFY(dbp::reopenLastDB());
        QCOMPARE(lt::treeTitles(), tree);
        ktTopic* gamma = dbp::rootTopic()->childTopicByTitle(QStringLiteral("gamma"));
        QVERIFY(gamma);
        QCOMPARE(gamma->color(), quint8(4));
        ktItem* beta = dbp::rootTopic()->childTopicByTitle(QStringLiteral("alpha"))->childItemAt(0);
        QCOMPARE(beta->toDo(), 2);
        QCOMPARE(beta->toDoDonePercent(), 30);
    }

    // A connection that broke under an attached tree: no final save can be
    // written, but the views still let go of the tree.
    void brokenConnectionIsStillDetached()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::createDB(QStringLiteral("work"), QString(), QString()));
        lt::WindowLog window;
        dbp::dataDB()->connection().close();
        QVERIFY(!dbp::isDataDBOpen());
        dbp::closeDataDB(true);
        QCOMPARE(window.calls, QStringList{"detach:closed"});
        QVERIFY(!dbp::dataDB()->hasRoot());
        QCOMPARE(dbp::currentDBName(), QString());
        QVERIFY(dbp::reopenLastDB());
        QVERIFY(dbp::isDataDBOpen());
    }

    // A file that is no database: the open fails, nothing is left open, and
    // the next open works.
    void failedOpenLeavesTheDatabaseClosed()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QTemporaryDir elsewhere;
        const QString junk = elsewhere.filePath(QStringLiteral("junk.n8d"));
        {
            QFile f(junk);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        QVERIFY(dbp::createDB(QStringLiteral("work"), QString(), QString()));
        lt::WindowLog window;
        vlmtest::MessageCapture log;
        QVERIFY(!dbp::openDBFile(junk));
        QVERIFY(!dbp::isDataDBOpen());
        QVERIFY(!dbp::dataDB()->isOpen());
        QCOMPARE(dbp::currentDBName(), QString());
        QCOMPARE(window.calls, (QStringList{"final-save:open", "detach:closed"}));
        QCOMPARE(prompter.count(QStringLiteral("error")), 1);
        QCOMPARE(QFile(junk).size(), qint64(4096));

        QVERIFY(dbp::switchToDB(QStringLiteral("work")));
        QVERIFY(!log.contains(QStringLiteral("duplicate connection")));
        QVERIFY(dbp::isDataDBOpen());
    }

    // Media names handed out for a database are given up when it closes:
    // the next database starts with none reserved.
    void closingGivesUpReservedMediaNames()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::createDB(QStringLiteral("work"), QString(), QString()));
        QCOMPARE(dbp::newMediaFileNameForOwnerId(5, QStringLiteral("x.png")), QStringLiteral("x.png"));
        QVERIFY(dbp::newMediaFileNameForOwnerId(5, QStringLiteral("x.png")) != QStringLiteral("x.png"));
        dbp::closeDataDB(true);
        QVERIFY(dbp::reopenLastDB());
        QCOMPARE(dbp::newMediaFileNameForOwnerId(5, QStringLiteral("x.png")), QStringLiteral("x.png"));
    }

    // Export and import reach the job starters unchanged; without them the
    // request is refused.
    void exportAndImportDoors()
    {
        vlmtest::TempDataRoot root;
        lt::Install install(false);
        vlmtest::ScriptedPrompter prompter;
        QVERIFY(dbp::createDB(QStringLiteral("work"), QString(), QString()));
        RootTopic* top = dbp::rootTopic();
        {
            vlmtest::MessageCapture log;
            QVERIFY(!dbp::exportItems(QStringLiteral("/tmp/x.n8d"), {top}));
            QVERIFY(!dbp::importFile(QStringLiteral("/tmp/y.n8d"), top, 2, QStringLiteral("t")));
            QCOMPARE(log.errors().size(), 2);
        }
        QString exported;
        std::vector<ktItem*> items;
        QStringList imported;
        dbp::setJobStarters(
            [&](const QString& path, const std::vector<ktItem*>& list) {
                exported = path;
                items = list;
                return true;
            },
            [&](const QString& path, ktTopic* parent, int index, const QString& title) -> ktTopic* {
                imported << path << parent->title() << QString::number(index) << title;
                return parent;
            });
        QVERIFY(dbp::exportItems(QStringLiteral("/tmp/x.n8d"), {top}));
        QCOMPARE(exported, QStringLiteral("/tmp/x.n8d"));
        QCOMPARE(items, std::vector<ktItem*>{top});
        QCOMPARE(dbp::importFile(QStringLiteral("/tmp/y.n8d"), top, 2, QStringLiteral("t")), top);
        QCOMPARE(imported, (QStringList{"/tmp/y.n8d", top->title(), "2", "t"}));
        dbp::setJobStarters({}, {});
    }

    // Without a main window the requests do nothing, and a job thread that
    // makes them does not wait for a GUI thread that is busy.
    void windowRequestsWithoutAWindow()
    {
        QThread* job = QThread::create([] {
            dbp::requestFinalSave();
            dbp::requestAttachGui();
        });
        job->start();
        QVERIFY(job->wait(30000));
        delete job;
    }

private:
    int m_startObjects = 0;
};

// The child of failedSampleCopyEndsTheProcess: a first start whose sample
// cannot be copied.
static int runSampleCopyChild(const QString& install)
{
    dbp::setInstallDirOverride(install);
    dbp::switchToDB(QStringLiteral("default"));
    return 0;
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildInstall))
        return runSampleCopyChild(qEnvironmentVariable(kChildInstall));
    TestDatabases t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_databases.moc"
