// The sync log: its lines on disk and on the status dialog, the merge's
// lines only while a sync runs, logs that cannot be written, the archived
// logs and their names; the status output and the telling of the result;
// the break request.

#include "syncfixture.h"

#include "scripted-prompter.h"
#include "snc/synclog.h"
#include "sync/local-sync-point.h"
#include "sync/sync-log.h"
#include "sync/sync-status.h"

#include <QFileInfo>
#include <QtTest>

using st::RunningSync;
using st::ViewRecorder;

// The slots share no members. Each one that reads a log file opens its own st::DataFolder, and
// most expected lists name the file's whole content, so they hold only if the log starts out
// empty. Output is watched in three places: the file on disk, the dialog's calls through
// ViewRecorder, and the run log through MessageCapture.
class TestSyncLog : public QObject {
    Q_OBJECT

private slots:
    void linesOnDiskAndShown();
    void mergeLinesOnlyWhileRunning();
    void unwritableLog();
    void archiveNames();
    void archiveFailure();
    void statusOutput();
    void result_data();
    void result();
    void breakRequest();
};

void TestSyncLog::linesOnDiskAndShown()
{
    st::DataFolder data;
    QVERIFY(data.openDefault());
    // The recorder has to exist before the dialog is opened, because the expected calls begin with
    // "open".
    ViewRecorder view;
    dbp::openSyncStatusDlg(false);
    LocalSyncPoint point(data.file("remote"), false);
    vlmtest::MessageCapture log;
    point.logLine(QStringLiteral("checking tmp sync directory"));
    point.logError(QStringLiteral("Failed to compress remote DB."));
    // The umlauts check that the text comes back from the file unchanged, which a mismatch between
    // the writing and the reading encoding would break.
    point.logLine(QStringLiteral("mit Umlaut äöü"));
    // Read back from the file: one line each, the error with its tag, no
    // time stamp.
    QCOMPARE(st::syncLogLines(), QStringList({QStringLiteral("checking tmp sync directory"),
                                              QStringLiteral("VLM_ERROR:Failed to compress remote DB."),
                                              QStringLiteral("mit Umlaut äöü")}));
    // The list comparison above need not show whether the last line is terminated, so the raw last
    // byte is checked. An unterminated line would run together with the next one appended.
    QCOMPARE(st::readFile(data.file("tmp_sync_area/sync.log")).right(1), QByteArray("\n"));
    QCOMPARE(view.calls, QStringList({QStringLiteral("open"), QStringLiteral("line:checking tmp sync directory"),
                                      QStringLiteral("line:VLM_ERROR:Failed to compress remote DB."),
                                      QStringLiteral("line:mit Umlaut äöü")}));
    QVERIFY(log.contains(QStringLiteral("[sync-log] checking tmp sync directory")));
    // Only logError counts as an error in the run log. The text is compared by its end, which
    // leaves the prefix before the colon open.
    QCOMPARE(log.errors().size(), 1);
    QVERIFY(log.errors().first().endsWith(QStringLiteral(":Failed to compress remote DB.")));

    // A silent sync point shows nothing; its lines still reach the file and
    // the run log.
    view.calls.clear();
    // The dialog opened above is still there, so an empty call list is due to the silent flag and
    // not to a missing dialog. The new point appends to the same sync.log, which is why only the
    // last line is compared.
    LocalSyncPoint silent(data.file("remote"), true);
    silent.logLine(QStringLiteral("quiet"));
    QVERIFY(view.calls.isEmpty());
    QCOMPARE(st::syncLogLines().last(), QStringLiteral("quiet"));
    QVERIFY(log.contains(QStringLiteral("[sync-log] quiet")));
}

// snc::syncLog and snc::syncLogError take no sync point, so they depend on the global state of the
// running sync. The test walks through four states: no sync, the running flag alone, a full
// RunningSync, and after its end. Only the two lines from the third state may be in the file.
void TestSyncLog::mergeLinesOnlyWhileRunning()
{
    st::DataFolder data;
    QVERIFY(data.openNamed(QStringLiteral("work")));
    LocalSyncPoint point(data.file("remote"), true);
    QCOMPARE(point.compositeId(), QStringLiteral("rdb-work"));
    // A named database has its own work folder: "tmp_sync_area4" followed by the composite id,
    // here rdb-work. The default database uses plain "tmp_sync_area".
    const QString logPath = data.file("tmp_sync_area4rdb-work/sync.log");

    snc::syncLog(QStringLiteral("outside"));
    snc::syncLogError(QStringLiteral("outside error"));
    // A dropped line must not even create the file, so its existence is checked instead of its
    // content.
    QVERIFY(!QFileInfo::exists(logPath));
    {
        // Running, but its sync point not made yet: still dropped.
        dbp::setSyncRunning(true);
        snc::syncLog(QStringLiteral("no point yet"));
        dbp::setSyncRunning(false);
        QVERIFY(!QFileInfo::exists(logPath));
    }
    {
        // RunningSync supplies both the running state and the point to write to. Leaving the block
        // ends it, so the "after" line below is dropped again.
        RunningSync running(&point);
        vlmtest::MessageCapture log;
        snc::syncLog(QStringLiteral("begin sync on local"));
        snc::syncLogError(QStringLiteral("can not sync DB"));
        QVERIFY(log.errors().last().endsWith(QStringLiteral(":can not sync DB")));
    }
    snc::syncLog(QStringLiteral("after"));
    QCOMPARE(st::readLines(logPath),
             QStringList({QStringLiteral("begin sync on local"), QStringLiteral("VLM_ERROR:can not sync DB")}));
}

// Opening the log can fail in two ways, each with its own message: truncate mode is used when
// sync.log does not exist yet, append mode when it does. The test provokes both by putting the
// wrong kind of file system entry in the way, which works whatever rights the user has.
void TestSyncLog::unwritableLog()
{
    st::DataFolder data;
    QVERIFY(data.openDefault());
    ViewRecorder view;
    dbp::openSyncStatusDlg(false);
    LocalSyncPoint point(data.file("remote"), false);
    const QString logPath = data.file("tmp_sync_area/sync.log");
    vlmtest::MessageCapture log;

    // A new log that cannot be made: the work folder is a file.
    QVERIFY(st::writeFile(data.file("tmp_sync_area"), "a file"));
    point.logLine(QStringLiteral("lost line"));
    QVERIFY(log.contains(QStringLiteral("Failed to open sync-log (in-trunc-mode) ") + logPath));
    // The file has to go first, or mkpath below could not create a folder of the same name.
    QVERIFY(QFile::remove(data.file("tmp_sync_area")));

    // An existing "log" that cannot be appended to.
    QVERIFY(QDir().mkpath(logPath));
    point.logLine(QStringLiteral("lost too"));
    QVERIFY(log.contains(QStringLiteral("Failed to open sync-log (in-append-mode) ") + logPath));
    // Neither line was shown; the sync goes on.
    QCOMPARE(view.calls, QStringList{QStringLiteral("open")});
    // The run log's copy is left out as well: a line that misses the file leaves only the message
    // about the failed opening.
    QVERIFY(!log.contains(QStringLiteral("[sync-log] lost")));
}

// An archive's name is made of the date, the composite id if there is one, a number if the name is
// already taken, and "-sync.log". The steps run through a missing log, three archives on one day,
// and a named database on another date.
void TestSyncLog::archiveNames()
{
    st::DataFolder data;
    // The date is part of the name, so the clock is fixed: 7 March 2024 gives 030724, that is
    // month, day and two-digit year.
    vlmtest::FixedClock clock(QDateTime(QDate(2024, 3, 7), QTime(23, 30), Qt::UTC));
    QVERIFY(data.openDefault());
    LocalSyncPoint point(data.file("remote"), true);
    // No log: no archive.
    point.archiveSyncLog();
    QVERIFY(QDir(data.file("sync-log-archives")).entryList(QDir::Files).isEmpty());

    point.logLine(QStringLiteral("first"));
    point.archiveSyncLog();
    point.logLine(QStringLiteral("second"));
    point.archiveSyncLog();
    // Nothing was logged since the previous call, yet this makes another archive. The three calls
    // that find a log give the plain name, then -1, then -2.
    point.archiveSyncLog();
    const QString dir = data.file("sync-log-archives/");
    // Sorting by name puts the plain name last, because digits come before the "s" of "sync".
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("030724-1-sync.log"), QStringLiteral("030724-2-sync.log"),
                          QStringLiteral("030724-sync.log")}));
    QCOMPARE(st::readLines(dir + "030724-sync.log"), QStringList{QStringLiteral("first")});
    // Archiving leaves sync.log in place and later lines are added to it, so a later archive
    // repeats the earlier lines.
    QCOMPARE(st::readLines(dir + "030724-2-sync.log"),
             QStringList({QStringLiteral("first"), QStringLiteral("second")}));

    // A named database: its composite id after the date.
    QVERIFY(data.openNamed(QStringLiteral("work")));
    LocalSyncPoint named(data.file("remote"), true);
    named.logLine(QStringLiteral("work line"));
    // The clock moves after the line was logged but before it is archived. The expected 123124
    // shows that the name takes the day of archiving.
    clock.set(QDateTime(QDate(2024, 12, 31), QTime(1, 0), Qt::UTC));
    named.archiveSyncLog();
    QCOMPARE(st::readLines(dir + "123124rdb-work-sync.log"), QStringList{QStringLiteral("work line")});
    QCOMPARE(dbp::syncLogArchiveName(QStringLiteral("010125"), QStringLiteral("rdb-x"), 3),
             QStringLiteral("010125rdb-x-3-sync.log"));
}

void TestSyncLog::archiveFailure()
{
    st::DataFolder data;
    QVERIFY(data.openDefault());
    LocalSyncPoint point(data.file("remote"), true);
    point.logLine(QStringLiteral("line"));
    // The archive folder, kept for the run, replaced by a file.
    const QString dir = dbp::sync_log_archives_dir();
    // The folder must be removed before a file can take its path. With a plain file there, nothing
    // can be created beneath it and the archiving has to fail.
    QVERIFY(QDir(dir).removeRecursively());
    QVERIFY(st::writeFile(data.file("sync-log-archives"), "not a folder"));
    vlmtest::MessageCapture log;
    // A failure is told by an empty result and by one message naming the log that was to be
    // archived. The empty argument stands for the default database, which has no composite id in
    // its file names.
    QVERIFY(dbp::archiveSyncLog(QString()).isEmpty());
    QCOMPARE(log.count(QStringLiteral("failed to archive sync log ") + data.file("tmp_sync_area/sync.log")), 1);
}

void TestSyncLog::statusOutput()
{
    ViewRecorder view;
    vlmtest::MessageCapture log;
    // Nothing is shown before the dialog is opened, nor when silent.
    dbp::syncStatusLog(QStringLiteral("early"), false);
    dbp::openSyncStatusDlg(true);
    QVERIFY(view.calls.isEmpty());
    dbp::openSyncStatusDlg(false);
    dbp::openSyncStatusDlg(false); // reused, not made twice
    dbp::syncStatusLog(QStringLiteral("a line"), false);
    dbp::syncStatusLog(QStringLiteral("silent line"), true);
    dbp::syncStatusSetText(QStringLiteral("uploading"), false);
    dbp::syncStatusSetText(QStringLiteral("silent text"), true);
    dbp::syncStatusProgress(7, false);
    dbp::syncStatusProgress(14, true);
    dbp::syncStatusNetProgress(40, false);
    dbp::syncStatusNetProgress(50, true);
    // Two openings give a single "open", and neither the early line nor the silent calls appear.
    QCOMPARE(view.calls, QStringList({QStringLiteral("open"), QStringLiteral("line:a line"),
                                      QStringLiteral("text:uploading"), QStringLiteral("progress:7"),
                                      QStringLiteral("net:40")}));
    // Texts reach the run log even when they were silent or came before the dialog was opened. The
    // progress calls carry only numbers and are not looked for here.
    for (const char* text : {"early", "a line", "silent line", "uploading", "silent text"})
        QVERIFY2(log.contains(QStringLiteral("[sync-log] ") + QLatin1String(text)), text);
}

// The first four columns and the answer set up the situation; the last two are the expected dialog
// calls and the text of the expected message box, empty for none.
void TestSyncLog::result_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("breakAsked");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("close");
    // 0 means that no answer is scripted. The break row uses it too, although it expects a box.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("asked");
    const QString failed = QStringLiteral("Sync failed. Press 'OK' to open log.");
    QTest::newRow("success") << false << false << true << true << 0
                             << QStringList{"progress:100", "close", "success:rdb-work"} << QString();
    // The sync did not succeed here either, but the break takes precedence: the user is told of
    // the abort and is not offered the log.
    QTest::newRow("break") << false << true << false << true << 0 << QStringList{"progress:100", "close"}
                           << QStringLiteral("Sync aborted.");
    QTest::newRow("failed, OK") << false << false << false << true << int(dbp::Prompter::Ok)
                                << QStringList{"progress:100", "close", "log-view:1:rdb-work"} << failed;
    QTest::newRow("failed, Cancel") << false << false << false << true << int(dbp::Prompter::Cancel)
                                    << QStringList{"progress:100", "close"} << failed;
    // With close false the "close" call is missing, but the question about the log is still asked.
    QTest::newRow("prepare failed: dialog stays")
        << false << false << false << false << int(dbp::Prompter::Cancel) << QStringList{"progress:100"} << failed;
    // This sync failed as well, yet a silent run shows neither dialog calls nor a box.
    QTest::newRow("silent") << true << false << false << true << 0 << QStringList() << QString();
}

void TestSyncLog::result()
{
    QFETCH(bool, silent);
    QFETCH(bool, breakAsked);
    QFETCH(bool, succeeded);
    QFETCH(bool, close);
    QFETCH(int, answer);
    QFETCH(QStringList, calls);
    QFETCH(QString, asked);
    ViewRecorder view;
    vlmtest::ScriptedPrompter prompter;
    if (answer)
        prompter.answer(dbp::Prompter::Button(answer));
    // The flags are global and outlast a row, so they are cleared first. Clearing them after
    // setSyncBreakFlag would wipe the break request this row needs.
    dbp::resetSyncFlags();
    if (breakAsked)
        dbp::setSyncBreakFlag();
    dbp::setLastSyncSucceeded(succeeded);
    dbp::openSyncStatusDlg(silent);
    // This drops the "open" call, so that only what showSyncResult does is compared.
    view.calls.clear();
    dbp::showSyncResult(close, QStringLiteral("rdb-work"), silent);
    // The reset comes before the comparisons because a failing QCOMPARE returns at once and would
    // leave the flags set for the next row.
    dbp::resetSyncFlags();
    QCOMPARE(view.calls, calls);
    QCOMPARE(prompter.asked().size(), asked.isEmpty() ? 0 : 1);
    if (!asked.isEmpty())
        QCOMPARE(prompter.last().text, asked);
    QVERIFY(prompter.problems().isEmpty());
}

void TestSyncLog::breakRequest()
{
    st::DataFolder data;
    QVERIFY(data.openDefault());
    LocalSyncPoint point(data.file("remote"), true);
    vlmtest::MessageCapture log;
    dbp::resetSyncFlags();
    // Without a running sync the request is refused with a message and the flag stays unset, so it
    // cannot abort a sync started later.
    dbp::requestSyncBreak();
    QVERIFY(log.contains(QStringLiteral("sync is not running")));
    QVERIFY(!dbp::isSyncBreakRequested());

    RunningSync running(&point);
    dbp::requestSyncBreak();
    QVERIFY(dbp::isSyncBreakRequested());
    QCOMPARE(st::syncLogLines(), QStringList{QStringLiteral("Sync break initiated - Sync will be aborted")});
    // A repeated request is only reported in the run log; sync.log keeps its single line.
    dbp::requestSyncBreak();
    QVERIFY(log.contains(QStringLiteral("sync break already initiated")));
    QCOMPARE(st::syncLogLines().size(), 1);
    // The sync is ended by hand, ahead of the object's destruction, so that the flag can be
    // checked afterwards.
    running.end();
    // The flag tells the last sync's result until the next one starts.
    QVERIFY(dbp::isSyncBreakRequested());
    dbp::resetSyncFlags();
    QVERIFY(!dbp::isSyncBreakRequested());
}

// The dialog is replaced by a recorder and the message boxes by a scripted prompter, so a core
// application without a GUI is enough.
QTEST_GUILESS_MAIN(TestSyncLog)
#include "tst_synclog.moc"
