// The support console, driven as a user drives it: each command typed key
// by key into its command line and submitted with Enter or a click on OK;
// what it changed is read back from the settings file and the database file.
#include "consolefixture.h"
#include "db-dump.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "frame/app-paths.h"
#include "scripted-prompter.h"
#include "sync/autotest-runner.h"
#include "sync/bk-job.h"
#include "sync/sync-autotest.h"
#include "sync/sync-services.h"

#include <QDir>
#include <QLabel>
#include <QSettings>

using ct::typeCommand;
using vlmtest::ScriptedPrompter;

namespace {

// Sends command lines through the modal support window and checks three things: whether the
// command was accepted, which boxes were shown, and what it left behind in settings, files or
// database. Root is the setting for commands that need no database. SqlConsole adds an open
// database with one stored topic and a dump of its rows to compare with afterwards. Both load the
// settings in their constructor, so a test changes settings only after creating one of them. This
// sentence is what the voice commands are expected to speak as a sample.
const QString kSentence = QStringLiteral("VelmoraOrganizer brings best methods popular in data management software.");

// Opens the settings file afresh instead of asking AppSettings, so a value changed in memory but
// not written is noticed. A missing key gives an empty string.
QString settingInFile(const QString& key)
{
    QSettings s(AppSettings::settingsFilePath(), QSettings::IniFormat);
    return s.value(key).toString();
}

// Keeps the plain message boxes in the order shown and leaves out the other kinds, such as
// "question" and "detailed", which tests count separately.
QStringList messages(const ScriptedPrompter& p)
{
    QStringList out;
    for (const auto& a : p.asked())
        if (a.kind == QLatin1String("message"))
            out << a.text;
    return out;
}

// A data root with its settings loaded, and the boxes recorded.
struct Root {
    // Members are built in this order and before the constructor body, so the data root is in
    // place when the settings are loaded.
    vlmtest::TempDataRoot root;
    ScriptedPrompter prompter;
    Root() { AppSettings::load(); }
};

// A database holding the stored topic "Alpha", the support level set, the
// windows and the boxes recorded, and the file's rows at the start.
struct SqlConsole {
    ct::ConsoleDb db;
    ct::RecordingServices services;
    ScriptedPrompter prompter;
    // Belongs to the tree as first loaded. After a command that reloads the database, items have
    // to be looked up again, as sqlRunsThenReloadsTheTree() does through topRoot().
    ktTopic* alpha;
    QStringList before;

    // The default level is 1 because SQL commands are refused at level 0. Tests of that refusal,
    // and of commands that need no level, pass 0.
    explicit SqlConsole(int level = 1)
    {
        AppSettings::load();
        AppSettings::setSupportLevel(level);
        alpha = db.add("Alpha");
        // Taken last, so that it includes Alpha. A test that stores more items and then calls
        // fileUnchanged() has to take the dump again, as sqlSelect() does.
        before = vlmtest::dumpFile(db.path());
    }
    bool fileUnchanged() const { return vlmtest::dumpFile(db.path()) == before; }
};

// Records the levels the self-test is started with.
struct AutoTestRecorder {
    QList<int> levels;
    AutoTestRecorder()
    {
        // The runner holds a pointer to this object, so the recorder must stay in place while it
        // is registered; the destructor takes the runner away again.
        dbp::setSyncAutoTestRunner([this](int level) {
            levels << level;
            // A failing result on purpose: it lets autotest() show that the console accepts the
            // command whatever the self-test returns.
            return false;
        });
    }
    ~AutoTestRecorder() { dbp::setSyncAutoTestRunner({}); }
};

} // namespace

// Apart from the first and the self-test slots, the tests follow the groups of commands. The SQL
// tests come last and go from refusal by level or running job, through running and failing, to the
// statements turned down by their content.
class TestConsole : public QObject {
    Q_OBJECT
private slots:
    void windowShowsLevelAndCancelChangesNothing();
    void supportLevel_data();
    void supportLevel();
    void unknownCommands_data();
    void unknownCommands();
    void dropToken_data();
    void dropToken();
    void listCommands();
    void voiceCommands_data();
    void voiceCommands();
    void autotest_data();
    void autotest();
    void autotestWithoutSelfTest();
    void autotestRunsTheSelfTest();
    void syid();
    void sqlNeedsSupportLevel_data();
    void sqlNeedsSupportLevel();
    void sqlWaitsForTheJob();
    void sqlRunsThenReloadsTheTree();
    void sqlAnsweredNo();
    void sqlFailureIsReported();
    void sqlRefused_data();
    void sqlRefused();
    void sqlSelect_data();
    void sqlSelect();
    void sqlSelectLeavesDatabaseWritable();
};

void TestConsole::windowShowsLevelAndCancelChangesNothing()
{
    Root r;
    AppSettings::setSupportLevel(3);
    QString label;
    bool hasCommandLabel = false;
    // The answer goes with this scope when the window never came.
    const QObject answering;
    // Runs inside the event loop of the modal window, since showSupportWindow() does not return
    // before the window is closed.
    QTimer::singleShot(0, &answering, [&] {
        auto* w = qobject_cast<SupportWindow*>(QApplication::activeModalWidget());
        QVERIFY(w);
        QVERIFY(!w->parent());
        for (QLabel* l : w->findChildren<QLabel*>()) {
            // The explanatory text is told from the other labels by its word wrapping, which
            // spares the window an accessor for it.
            if (l->wordWrap())
                label = l->text();
            hasCommandLabel = hasCommandLabel || l->text() == QLatin1String("Command:");
        }
        // Running this command would set the level to 0, so the level 3 found at the end proves
        // that Cancel discarded it.
        QTest::keyClicks(w->commandEdit(), QStringLiteral("extra:!"));
        QTest::mouseClick(ct::findButton(w, QStringLiteral("Cancel")), Qt::LeftButton);
    });
    showSupportWindow();
    QCOMPARE(label, QStringLiteral("This option is designed for processing of special support tickets and testing "
                                   "specific cases. Normally you shouldn't invoke the command and usage is limited to "
                                   "special beta test group. Press 'Cancel' unless you were specifically "
                                   "instructed.\nCurrent debug level: 3"));
    QVERIFY(hasCommandLabel);
    // The typed command never ran.
    QCOMPARE(AppSettings::supportLevel(), 3);
    QCOMPARE(r.prompter.asked().size(), 0);
}

void TestConsole::supportLevel_data()
{
    // The column "welcome" is the web welcome setting expected afterwards: the reset command turns
    // it to 1 besides setting the level to 0, and the plain command leaves it at 0.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("welcome");
    QTest::newRow("extra:") << "extra:" << 1 << 0;
    QTest::newRow("extra: with an argument") << "extra:anything" << 1 << 0;
    QTest::newRow("extra:! resets") << "extra:!" << 0 << 1;
    QTest::newRow("extra:! ignores its argument") << "extra:!now" << 0 << 1;
}

void TestConsole::supportLevel()
{
    QFETCH(QString, line);
    QFETCH(int, level);
    QFETCH(int, welcome);
    Root r;
    // Starts from a level other than the expected one, 0 before a change to 1 and 2 before a reset
    // to 0, so a command that does nothing cannot pass.
    AppSettings::setSupportLevel(level ? 0 : 2);

    QVERIFY(typeCommand(line));
    QCOMPARE(messages(r.prompter),
             QStringList{QStringLiteral("Command accepted. Set support level: %1. You need to restart application to "
                                        "apply changes.")
                             .arg(level)});
    // Stored in the file, as the next start reads it.
    QCOMPARE(settingInFile("support-level"), QString::number(level));
    // Loading again replaces the values in memory, so the getters below report what was stored.
    AppSettings::load();
    QCOMPARE(AppSettings::supportLevel(), level);
    QCOMPARE(AppSettings::webWelcome(), welcome);
}

void TestConsole::unknownCommands_data()
{
    QTest::addColumn<QString>("line");
    // These rows fix how strictly a line is matched: nothing is trimmed, the colon belongs to the
    // command, the level command is case-sensitive, and drop-token: takes no argument.
    QTest::newRow("empty line") << "";
    QTest::newRow("token command with an argument") << "drop-token:now";
    QTest::newRow("level command in upper case") << "EXTRA:";
    QTest::newRow("blank before the prefix") << " list:";
    QTest::newRow("prefix without colon") << "list";
    QTest::newRow("unknown") << "help:";
}

void TestConsole::unknownCommands()
{
    QFETCH(QString, line);
    Root r;
    vlmtest::MessageCapture capture;

    // False means the line was not accepted. This time the line is submitted with the OK button,
    // so that way in is covered as well.
    QVERIFY(!typeCommand(line, ct::Submit::ClickOk));
    QCOMPARE(messages(r.prompter), QStringList{QStringLiteral("Command not recognized: %1)").arg(line)});
    QVERIFY(capture.contains("Command not recognized"));
    QCOMPARE(AppSettings::supportLevel(), 0);
    // Set to true beforehand, so the false checked below must have been written by the call.
    bool recognised = true;
    QVERIFY(!runSupportCommand(line, recognised));
    QVERIFY(!recognised);
}

void TestConsole::dropToken_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("state"); // "file", "none" or "folder" at the token path
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    // A token file that is already missing counts as success, because the wanted state is reached;
    // only a failed removal is refused. A %1 in the message stands for the token path, filled in
    // by the test.
    QTest::newRow("deleted") << "drop-token:" << "file" << true << "Dropbox Token File was deleted.";
    QTest::newRow("any case") << "DROP-Token:" << "file" << true << "Dropbox Token File was deleted.";
    QTest::newRow("not found") << "drop-token:" << "none" << true << "Dropbox Token File not found: %1";
    QTest::newRow("cannot remove") << "drop-token:" << "folder" << false
                                   << "Failed to remove Dropbox Token File: %1 Please reboot your computer.";
}

void TestConsole::dropToken()
{
    QFETCH(QString, line);
    QFETCH(QString, state);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    Root r;
    vlmtest::MessageCapture capture;
    const QString path = dbp::dbox_tokens_path();
    // Makes sure the path lies in the temporary root before anything is created or deleted there.
    QCOMPARE(path, r.root.file("dbox.tokens"));
    if (state == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("token\nsecret\n");
    } else if (state == QLatin1String("folder")) {
        // A folder with content: removing it as a file fails.
        QVERIFY(QDir(r.root.path()).mkdir("dbox.tokens"));
        QVERIFY(QFile(path + "/x").open(QIODevice::WriteOnly));
    }

    QCOMPARE(typeCommand(line), accepted);
    // arg() is used only where there is a place marker: on a text without one Qt prints a warning,
    // and the test is capturing messages.
    const QString expected = message.contains("%1") ? message.arg(path) : message;
    QCOMPARE(messages(r.prompter), QStringList{expected});
    QVERIFY(capture.lines().contains(expected));
    // In the file case the file has to be gone and in the none case nothing may have been created;
    // only the folder that could not be removed is still there.
    QCOMPARE(QFileInfo::exists(path), state == QLatin1String("folder"));
}

void TestConsole::listCommands()
{
    Root r;
    QVERIFY(typeCommand("list:", ct::Submit::ClickOk));
    // The whole text is compared, so a command added to the list, or moved within it, has to be
    // changed here too.
    QCOMPARE(messages(r.prompter), QStringList{QStringLiteral("drop-token:\nextra:\nextra:!\nsyid:\nsql:\nsql-sel:\n"
                                                            "voice:\nvoicerate:\nvoicetag:\nautotest:")});
}

void TestConsole::voiceCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("tag");
    QTest::addColumn<int>("reinits");
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QString>("message");
    // Stored before: filter "Anna", rate 2, tag on.
    QTest::newRow("voice") << "voice:Bob" << "Bob" << 2 << true << 1 << kSentence << "";
    QTest::newRow("voice keeps filter") << "voice:" << "Anna" << 2 << true << 1 << kSentence << "";
    // Rates from -9 to 9 are taken, and the rows just outside, 10 and -10, leave the stored 2
    // alone and stay silent. Text that is no number counts as 0, which lies in the range and is
    // stored.
    QTest::newRow("rate") << "voicerate:-9" << "Anna" << -9 << true << 1 << kSentence << "";
    QTest::newRow("rate 9") << "voicerate:9" << "Anna" << 9 << true << 1 << kSentence << "";
    QTest::newRow("rate not a number") << "voicerate:fast" << "Anna" << 0 << true << 1 << kSentence << "";
    QTest::newRow("rate too high") << "voicerate:10" << "Anna" << 2 << true << 0 << "" << "Invalid rate value '10'";
    QTest::newRow("rate too low") << "voicerate:-10" << "Anna" << 2 << true << 0 << ""
                                  << "Invalid rate value '-10'";
    // The tag is a number read as a switch: 0 and text that is no number turn it off, any other
    // number such as 5 turns it on. The new state is spoken without starting the speech again.
    QTest::newRow("tag off") << "voicetag:0" << "Anna" << 2 << false << 0 << "Voice tag is OFF" << "";
    QTest::newRow("tag not a number") << "voicetag:yes" << "Anna" << 2 << false << 0 << "Voice tag is OFF" << "";
    QTest::newRow("tag on") << "voicetag:5" << "Anna" << 2 << true << 0 << "Voice tag is ON" << "";
}

void TestConsole::voiceCommands()
{
    QFETCH(QString, line);
    QFETCH(QString, filter);
    QFETCH(int, rate);
    QFETCH(bool, tag);
    QFETCH(int, reinits);
    QFETCH(QString, spoken);
    QFETCH(QString, message);
    Root r;
    // These values differ from most of the results in the table, so both a change and a setting
    // left alone can be recognised.
    AppSettings::setVoiceFilter("Anna");
    AppSettings::setVoiceRate(2);
    AppSettings::setVoiceTag(true);
    ct::SpeechRecorder speech;

    // Accepted even when the rate is out of range: the user gets a message, but the command itself
    // was recognised.
    QVERIFY(typeCommand(line));
    QCOMPARE(speech.reinits, reinits);
    // An empty column means that nothing at all was spoken, not that an empty text was.
    QCOMPARE(speech.spoken, spoken.isEmpty() ? QStringList() : QStringList{spoken});
    QCOMPARE(messages(r.prompter), message.isEmpty() ? QStringList() : QStringList{message});
    // Reads the file again, so the checks below cover stored values and not just those in memory.
    AppSettings::load();
    QCOMPARE(AppSettings::voiceFilter(), filter);
    QCOMPARE(AppSettings::voiceRate(), rate);
    QCOMPARE(AppSettings::voiceTag(), tag);
}

void TestConsole::autotest_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("level");
    // The level is handed on as typed. A missing level or one that is no number becomes 0, and the
    // self-test is still started.
    QTest::newRow("level 3") << "autotest:3" << 3;
    QTest::newRow("level 4") << "autotest:4" << 4;
    QTest::newRow("not a number") << "autotest:x" << 0;
    QTest::newRow("no level") << "autotest:" << 0;
}

void TestConsole::autotest()
{
    QFETCH(QString, line);
    QFETCH(int, level);
    Root r;
    AutoTestRecorder selfTest;
    // Its result (false here) does not keep the console open.
    QVERIFY(typeCommand(line));
    // One entry: the self-test was started exactly once, with this level.
    QCOMPARE(selfTest.levels, QList<int>{level});
    QCOMPARE(r.prompter.asked().size(), 0);
}

void TestConsole::autotestWithoutSelfTest()
{
    Root r;
    vlmtest::MessageCapture capture;
    // No runner is registered at this point, as AutoTestRecorder removed its own. The command is
    // still accepted and only leaves a line in the log.
    QVERIFY(typeCommand("autotest:2"));
    QVERIFY(capture.contains("sync self-test not available, level 2"));
}

void TestConsole::autotestRunsTheSelfTest()
{
    // The self-test as the program has it registered, typed in by the user.
    Root r;
    // Registers the real self-test runner in place of the recorder used above.
    dbp::installSyncServices();
    // A fixed seed makes the generated tree the same in each run; the line about 7 items and the
    // number of rounds below depend on it. The seed goes back to 0 right after the command.
    SyncAutoTest::setDefaultSeed(7);
    vlmtest::MessageCapture capture;
    QVERIFY(typeCommand("autotest:1"));
    SyncAutoTest::setDefaultSeed(0);
    // Unregistered before the first check on the output, so a failed check cannot leave the real
    // self-test in place for later tests.
    dbp::setSyncAutoTestRunner({});
    // Keeps the self-test's own lines and drops other log output, so the last line of the list is
    // the last one the self-test wrote.
    const QStringList lines = capture.lines().filter(QRegularExpression(QStringLiteral("^\\[s-auto\\]\\[")));
    QVERIFY2(lines.contains(QStringLiteral("[s-auto][generated tree of 7 items")), qPrintable(lines.join('\n')));
    QVERIFY(lines.contains(QStringLiteral("[s-auto][======== 7/7 ==LEVEL:1=====")));
    // One line for each of the 7 rounds: both sides were identical after every one.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\[s-auto\\]\\[sync - IDENTICAL \\(completed"))).size(), 7);
    QCOMPARE(lines.last(), QStringLiteral("[s-auto][AUTO-TEST FINISHED"));
    // Silent: no box, no status dialog; its own database is left open.
    QCOMPARE(r.prompter.asked().size(), 0);
    QCOMPARE(dbp::currentDBName(), SyncAutoTest::kDatabaseName);
    QVERIFY(QFileInfo::exists(r.root.file("autotest/d2/v6-velmora-rdb-sync-auto-test.nvz")));
    // The self-test does not close its database, so it is done here, before the data root goes out
    // of scope.
    dbp::closeDataDB(false);
}

void TestConsole::syid()
{
    // Level 0 on purpose: unlike the SQL commands, looking up an item needs no support level.
    SqlConsole c(0);
    QVERIFY(c.db.isOpen() && c.alpha);
    // The console asks the model's lookup, as the rest of the program does.
    VlmModel model;
    ct::RecordingServices& services = c.services;
    ScriptedPrompter& prompter = c.prompter;
    vlmtest::MessageCapture capture;
    QSqlQuery q(dbp::dataDB()->connection());
    // The SYID is set in the row and, below, in the loaded item, so that file and memory agree
    // whichever of them the lookup reads.
    QVERIFY(q.exec(QStringLiteral("UPDATE vlm_tree SET syid='5-10' WHERE oid=%1").arg(c.alpha->id())));
    c.alpha->setSyid(QStringLiteral("5-10"));
    // A stored row whose item was never loaded (its parent does not exist).
    QVERIFY(q.exec("INSERT INTO vlm_tree(oid, pid, pindex, otype, title, syid) VALUES(9999, 8888, 0, 1, 'lost', '6-1')"));

    // Shown in the outline.
    QVERIFY(typeCommand("syid:5-10"));
    // The recorded call names the item, which shows that the right one was found and handed to the
    // outline.
    QCOMPARE(services.calls, QStringList{"locateItemInOutline(Alpha)"});
    QVERIFY(capture.contains("search4syid: 5-10"));
    QCOMPARE(prompter.asked().size(), 0);

    // No item of the outline has it: no such record, or a row the outline
    // never loaded.
    const QString notFound =
        QStringLiteral("Failed to locate item in database by SYID %1. Item was deleted or SYID was changed");
    QVERIFY(!typeCommand("syid:5-11"));
    // value() gives an empty string when there is no such message, so a missing box makes the
    // comparison fail instead of reading past the end of the list.
    QCOMPARE(messages(prompter).value(0), notFound.arg(QStringLiteral("5-11")));
    QVERIFY(capture.contains("failed to locate by SYID 5-11 1"));
    // This row exists in the file but has no item in memory, and it gets the same answer as a SYID
    // that does not exist at all.
    QVERIFY(!typeCommand("syid:6-1"));
    QCOMPARE(messages(prompter).value(1), notFound.arg(QStringLiteral("6-1")));

    // An item the outline does not show.
    services.locates = false;
    QVERIFY(!typeCommand("syid:5-10"));
    QCOMPARE(messages(prompter).value(2),
             QStringLiteral("DB record found and retired are enabled but still can't find item in the outline by "
                            "SYID. The DB object could be orphaned."));
    QVERIFY(capture.contains("failed to locate item by SYID 5-10"));
    QCOMPARE(messages(prompter).size(), 3);
    // Only the model's lookup asked the outline: one call per item found.
    QCOMPARE(services.calls, (QStringList{"locateItemInOutline(Alpha)", "locateItemInOutline(Alpha)"}));
}

void TestConsole::sqlNeedsSupportLevel_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("sql") << "sql:UPDATE vlm_tree SET title='x'";
    QTest::newRow("sql-sel") << "sql-sel:SELECT count(*) FROM vlm_tree";
}

void TestConsole::sqlNeedsSupportLevel()
{
    QFETCH(QString, line);
    SqlConsole c(0);
    // A Yes is ready in case the question is asked after all: the statement would then run and the
    // unchanged file would no longer hold.
    c.prompter.answer(dbp::Prompter::Yes);

    QVERIFY(!typeCommand(line));
    QCOMPARE(messages(c.prompter), QStringList{"SQL commands work only above support level 0."});
    QCOMPARE(c.prompter.count("question"), 0);
    QVERIFY(c.fileUnchanged());
}

// A job may hold items of the tree and write to the file: no statement,
// and no reload, while one runs.
void TestConsole::sqlWaitsForTheJob()
{
    SqlConsole c;
    c.prompter.answer(dbp::Prompter::Yes);
    // Has to succeed, otherwise no job is running and the refusal below would have no cause.
    QVERIFY(dbp::beginBKJob("Export"));
    const bool accepted = typeCommand("sql:DELETE FROM vlm_tree");
    // The job is ended before the first check of the result, because a failed check leaves the
    // test at once and would keep the job running for the tests that follow.
    dbp::abandonBKJob();
    QVERIFY(!accepted);
    const QStringList shown = messages(c.prompter);
    QCOMPARE(shown.size(), 1);
    // Only the start is compared, as the text goes on after the job's name.
    QVERIFY2(shown.first().startsWith("Backgound Job 'Export"), qPrintable(shown.first()));
    QCOMPARE(c.prompter.count("question"), 0);
    QVERIFY(c.fileUnchanged());
    QVERIFY(c.services.calls.isEmpty());
}

void TestConsole::sqlRunsThenReloadsTheTree()
{
    SqlConsole c;
    ct::ConsoleDb& db = c.db;
    ScriptedPrompter& prompter = c.prompter;
    prompter.answer(dbp::Prompter::Yes);
    db.add("Beta");
    const QString statement = QStringLiteral("UPDATE vlm_tree SET title='Renamed' WHERE title='Alpha'");

    QVERIFY(typeCommand("sql:" + statement));
    QCOMPARE(prompter.count("question"), 1);
    // The question quotes the statement alone, without the "sql:" prefix, so the user confirms
    // exactly what will be run.
    QCOMPARE(prompter.last().text, QStringLiteral("Please confirm running SQL:'%1'").arg(statement));
    QCOMPARE(prompter.last().title, QStringLiteral("Confirmation request"));
    // The file has it...
    QCOMPARE(vlmtest::readFile(db.path(), "SELECT count(*) FROM vlm_tree WHERE title='Renamed'").toInt(), 1);
    QCOMPARE(vlmtest::readFile(db.path(), "SELECT count(*) FROM vlm_tree WHERE title='Alpha'").toInt(), 0);
    // ... and so has the tree in memory: the database was closed and loaded
    // again, the editors saved first.
    QVERIFY(dbp::isDataDBOpen());
    db.noSync();
    // Alpha was stored first and Beta second, so the renamed topic is child 0: the reload kept the
    // order of the items.
    QCOMPARE(db.topRoot()->childItemAt(0)->title(), QStringLiteral("Renamed"));
    QCOMPARE(db.topRoot()->childItemAt(1)->title(), QStringLiteral("Beta"));
    // The first call comes before the statement runs and is made even if the statement then fails,
    // as sqlFailureIsReported() shows. The other three belong to the closing and loading that
    // follow a success.
    QCOMPARE(c.services.calls, (QStringList{"saveOpenNotes", "finalSave", "detachGui", "attachGui"}));

    // An edit after the reload is stored on top of it.
    QVERIFY(db.add("Gamma"));
    // Counts all three titles: an edit that wrote the old tree back would bring "Alpha" back and
    // leave fewer than 3.
    QCOMPARE(vlmtest::readFile(db.path(), "SELECT count(*) FROM vlm_tree WHERE title IN ('Renamed','Beta','Gamma')")
                 .toInt(),
             3);

    // VACUUM without INTO is allowed.
    prompter.answer(dbp::Prompter::Yes);
    QVERIFY(typeCommand("sql:VACUUM"));
    // VACUUM rewrites the whole file, hence the check that SQLite finds it intact.
    QCOMPARE(vlmtest::readFile(db.path(), "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
}

void TestConsole::sqlAnsweredNo()
{
    SqlConsole c;
    ScriptedPrompter& prompter = c.prompter;
    prompter.answer(dbp::Prompter::No);

    // Answering No counts as not accepted, like a failure, but without any further box.
    QVERIFY(!typeCommand("sql:DELETE FROM vlm_tree"));
    QCOMPARE(prompter.count("question"), 1);
    // Not the "not recognized" box: nothing else was shown.
    QCOMPARE(prompter.asked().size(), 1);
    QVERIFY(c.fileUnchanged());
    QVERIFY(c.services.calls.isEmpty());

    // A PRAGMA that acts while it is compiled does not act either.
    prompter.answer(dbp::Prompter::No);
    QVERIFY(!typeCommand("sql:PRAGMA foreign_keys=ON"));
    QCOMPARE(dbp::queryInt("PRAGMA foreign_keys", dbp::dataDB()->connection()), 0);
    prompter.answer(dbp::Prompter::Yes);
    QVERIFY(typeCommand("sql:PRAGMA foreign_keys=ON"));
    QCOMPARE(c.services.calls, (QStringList{"saveOpenNotes", "finalSave", "detachGui", "attachGui"}));
}

void TestConsole::sqlFailureIsReported()
{
    SqlConsole c;
    c.prompter.answer(dbp::Prompter::Yes);
    vlmtest::MessageCapture capture;

    // A trigger that raises makes the statement fail while it runs.
    QSqlQuery q(dbp::dataDB()->connection());
    // A TEMP trigger belongs to this connection and is not written to the file, so it fires only
    // if the console runs the statement on the program's own data connection. ABORT undoes what
    // the statement had changed.
    QVERIFY(q.exec("CREATE TEMP TRIGGER no_delete BEFORE DELETE ON vlm_tree BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    QVERIFY(!typeCommand("sql:DELETE FROM vlm_tree"));
    QCOMPARE(c.prompter.count("detailed"), 1); // the SQL error report
    // The text raised by the trigger has to reach the log, so the failure can be traced to its
    // cause.
    QVERIFY(capture.contains("kept"));
    QVERIFY(c.fileUnchanged());
    // Nothing ran, so nothing was reloaded.
    QCOMPARE(c.services.calls, QStringList{"saveOpenNotes"});
    QVERIFY(dbp::isDataDBOpen());
}

void TestConsole::sqlRefused_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("target"); // a file that must not come into being
    // The texts name the rule that applies. Where a statement breaks more than one, the rows below
    // fix which is reported: sql-sel: calls VACUUM INTO a write, but ATTACH gets the attach text.
    const QString attach = QStringLiteral("ATTACH and DETACH are not allowed in the support console.");
    const QString vacuum = QStringLiteral("VACUUM INTO is not allowed in the support console.");
    const QString transaction = QStringLiteral("Transaction statements are not allowed in the support console.");
    const QString writes = QStringLiteral("sql-sel: runs only statements that do not write.");
    const QString pragma = QStringLiteral("sql-sel: does not run PRAGMA statements that set a value.");
    const QString several = QStringLiteral("Only one SQL statement can be run at a time.");
    // A %1 in a line is replaced by the path of the target file. The variants cover case, spacing,
    // a leading comment and a file name given as an expression, so the check cannot rest on the
    // first characters of the line.
    QTest::newRow("attach") << "sql:ATTACH DATABASE '%1' AS other" << attach << "other.n8d";
    QTest::newRow("attach lower case") << "sql:attach '%1' as o" << attach << "o.n8d";
    QTest::newRow("attach expression") << "sql:ATTACH '%1' || '' AS o" << attach << "o2.n8d";
    QTest::newRow("detach") << "sql:DETACH other" << attach << "";
    QTest::newRow("vacuum into") << "sql:VACUUM INTO '%1'" << vacuum << "copy.n8d";
    QTest::newRow("vacuum schema into") << "sql:vacuum main  INTO '%1'" << vacuum << "copy2.n8d";
    QTest::newRow("vacuum after comment") << "sql:/* tidy */ VACUUM INTO '%1'" << vacuum << "copy3.n8d";
    QTest::newRow("begin") << "sql:BEGIN" << transaction << "";
    QTest::newRow("begin immediate") << "sql:begin immediate transaction" << transaction << "";
    QTest::newRow("savepoint") << "sql:SAVEPOINT a" << transaction << "";
    QTest::newRow("commit") << "sql:COMMIT" << transaction << "";
    // The first statement is harmless by itself; the line is refused because a second one follows
    // it.
    QTest::newRow("two statements") << "sql:SELECT 1; DELETE FROM vlm_tree" << several << "";
    QTest::newRow("journal mode") << "sql:PRAGMA journal_mode=WAL" << "Changing the journal mode is not allowed in the "
                                                                        "support console."
                                  << "";
    // INSERT with RETURNING gives rows back like a SELECT, so whether a statement returns rows
    // does not decide whether it may run.
    QTest::newRow("sel delete") << "sql-sel:DELETE FROM vlm_tree" << writes << "";
    QTest::newRow("sel update") << "sql-sel:UPDATE vlm_tree SET title='x'" << writes << "";
    QTest::newRow("sel create") << "sql-sel:CREATE TABLE t(x)" << writes << "";
    QTest::newRow("sel insert returning")
        << "sql-sel:INSERT INTO vlm_config(name, value) VALUES('a','b') RETURNING name" << writes << "";
    QTest::newRow("sel query_only off") << "sql-sel:PRAGMA query_only=0" << pragma << "";
    QTest::newRow("sel user_version") << "sql-sel:PRAGMA user_version=7" << writes << "";
    QTest::newRow("sel foreign_keys") << "sql-sel:PRAGMA foreign_keys=ON" << pragma << "";
    QTest::newRow("sel writable_schema") << "sql-sel:pragma main.writable_schema = 1" << pragma << "";
    QTest::newRow("sel attach") << "sql-sel:ATTACH '%1' AS x" << attach << "sel.n8d";
    QTest::newRow("sel vacuum into") << "sql-sel:VACUUM INTO '%1'" << writes << "sel-copy.n8d";
    QTest::newRow("sel two statements") << "sql-sel:SELECT 1; SELECT 2" << several << "";
}

void TestConsole::sqlRefused()
{
    QFETCH(QString, line);
    QFETCH(QString, reason);
    QFETCH(QString, target);
    SqlConsole c;
    // Ready in case a question comes up: a statement that got past the check would then run and be
    // noticed by the checks below.
    c.prompter.answer(dbp::Prompter::Yes);
    const QString targetPath = c.db.root().file(target);
    if (line.contains("%1"))
        line = line.arg(targetPath);

    QVERIFY(!typeCommand(line));
    QCOMPARE(messages(c.prompter), QStringList{reason});
    // The refusal comes before the confirmation, so the user is never asked about a statement that
    // cannot run.
    QCOMPARE(c.prompter.count("question"), 0);
    QVERIFY(c.fileUnchanged());
    // SQLite creates the named file for VACUUM INTO, and for ATTACH once the new database is
    // written to, so a file at this path would mean the statement had run.
    if (!target.isEmpty())
        QVERIFY2(!QFileInfo::exists(targetPath), qPrintable(targetPath));
    QVERIFY(c.services.calls.isEmpty());
    // The journal mode is kept in the database file when it is WAL, so reading it from the file
    // would reveal a change made by the journal mode row.
    QCOMPARE(vlmtest::readFile(c.db.path(), "PRAGMA journal_mode").toString(), QStringLiteral("delete"));
    // Checking compiled nothing on the data connection: the PRAGMAs that act
    // while they are compiled did not act there.
    QSqlDatabase& data = dbp::dataDB()->connection();
    QCOMPARE(dbp::queryInt("PRAGMA foreign_keys", data), 0);
    QCOMPARE(dbp::queryInt("PRAGMA writable_schema", data), 0);
    QCOMPARE(dbp::queryInt("PRAGMA query_only", data), 0);
}

void TestConsole::sqlSelect_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("errorReports");
    // The box shows the first column of the first row. Here the titles Alpha and Axe match, giving
    // 2; ordered by title, the next row gives Alpha.
    QTest::newRow("count") << "sql-sel:SELECT count(*) FROM vlm_tree WHERE title LIKE 'A%'" << "2" << 0;
    QTest::newRow("first row") << "sql-sel:SELECT title FROM vlm_tree WHERE oid>0 ORDER BY title" << "Alpha" << 0;
    // No row gives an empty box rather than none, so the user sees that the query ran.
    QTest::newRow("no row") << "sql-sel:SELECT title FROM vlm_tree WHERE title='none'" << "" << 0;
    QTest::newRow("schema pragma") << "sql-sel:PRAGMA table_info(vlm_tree)" << "0" << 0;
    QTest::newRow("integrity check") << "sql-sel:PRAGMA integrity_check" << "ok" << 0;
    // The value 1 shows that the statement runs while query_only is on, so SQLite itself refuses
    // writes besides the check made beforehand.
    QTest::newRow("runs read-only") << "sql-sel:PRAGMA query_only" << "1" << 0;
    // EXPLAIN lists the program of the statement without running it, so it is allowed even for a
    // DELETE; the first column is the address 0.
    QTest::newRow("explain of a write") << "sql-sel:EXPLAIN DELETE FROM vlm_tree" << "0" << 0;
    // A syntax error gives the detailed SQL report and then an empty box, and the command still
    // counts as accepted.
    QTest::newRow("syntax error") << "sql-sel:SELEKT 1" << "" << 1;
}

void TestConsole::sqlSelect()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QFETCH(int, errorReports);
    SqlConsole c;
    c.db.add("Axe");
    // Axe was added after the constructor took its dump, so the dump is taken again; otherwise
    // fileUnchanged() would report the test's own topic as a change.
    c.before = vlmtest::dumpFile(c.db.path());

    QVERIFY(typeCommand(line));
    QCOMPARE(messages(c.prompter), QStringList{shown});
    QCOMPARE(c.prompter.count("detailed"), errorReports);
    QVERIFY(c.fileUnchanged());
}

void TestConsole::sqlSelectLeavesDatabaseWritable()
{
    SqlConsole c;
    // Runs a query in read-only mode first. If that mode stayed on for the program's connection,
    // storing the topic below would fail.
    QVERIFY(typeCommand("sql-sel:SELECT 1"));
    QCOMPARE(messages(c.prompter), QStringList{"1"});
    // The program's own writes go on as before.
    QVERIFY(c.db.add("After"));
    QCOMPARE(vlmtest::readFile(c.db.path(), "SELECT count(*) FROM vlm_tree WHERE title='After'").toInt(), 1);
    // No SQL error report came up while the topic was stored.
    QCOMPARE(c.prompter.count("detailed"), 0);
}

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
