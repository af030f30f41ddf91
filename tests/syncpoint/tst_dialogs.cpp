// The status and result dialogs, driven with real clicks and keys on shown
// widgets: what the status dialog holds, its Close button and its own close
// during a sync, the end of a sync (success, break, failure) and the result
// dialog with its check box.

#include "syncfixture.h"

#include "app/sync-status-dlg.h"
#include "modal-driver.h"
#include "scripted-prompter.h"
#include "sync/local-sync-point.h"
#include "sync/sync-status.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {

// The texts of the result dialog's label, check box and button.
QStringList texts(QWidget* dialog)
{
    QStringList out;
    for (QLabel* l : dialog->findChildren<QLabel*>())
        out << l->text();
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        out << b->text();
    return out;
}

// A sync of the default database under way, its status dialog open.
struct SyncUnderWay {
    st::DataFolder data;
    vlmtest::ScriptedPrompter prompter;
    bool ready = data.openDefault();
    LocalSyncPoint point{data.file("remote"), false};
    st::RunningSync running{&point};
    SyncUnderWay() { dbp::openSyncStatusDlg(false); }
};

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void clickCheckBox(QCheckBox* box)
{
    // The indicator itself, wherever the style puts it.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, r.center());
}

} // namespace

class TestSyncDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void statusDialogContents();
    void closeDuringSync();
    void ownCloseDuringSync();
    void success_data();
    void success();
    void breakAndFailure();
    void dialogLeftOpenIsReused();
    void silentShowsNothing();
    void breakWithAClickDuringASync();

private:
    QStringList m_logViews;
};

void TestSyncDialogs::initTestCase()
{
    installSyncStatusDialogs();
    dbp::setLogViewOpener([this](int page, const QString& id) { m_logViews << QStringLiteral("%1:%2").arg(page).arg(id); });
}

void TestSyncDialogs::cleanup()
{
    dbp::setActiveSyncPoint(nullptr);
    dbp::setSyncRunning(false);
    dbp::resetSyncFlags();
    if (syncStatusDlg)
        syncStatusDlg->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!syncStatusDlg);
    m_logViews.clear();
}

void TestSyncDialogs::statusDialogContents()
{
    dbp::openSyncStatusDlg(false);
    QPointer<SyncStatusDlg> dlg = syncStatusDlg;
    QVERIFY(dlg && dlg->isVisible());
    QVERIFY(!dlg->isModal());
    QCOMPARE(dlg->size(), QSize(300, 600));
    QVERIFY(dlg->windowTitle().isEmpty());
    QCOMPARE(dlg->closeButton()->text(), QStringLiteral("Close"));
    QCOMPARE(dlg->statusText()->maximumWidth(), 500);
    QVERIFY(dlg->networkBar()->isHidden() && !dlg->networkBar()->isEnabled());
    QCOMPARE(dlg->procedureBar()->value(), 0);
    QCOMPARE(dlg->procedureBar()->maximum(), 100);

    // Many lines at once: the first shows at once, the others join the
    // list in a few batches (a list view lays out every row at each
    // insert), and the newest one is scrolled into view.
    int inserts = 0;
    connect(dlg->logList()->model(), &QAbstractItemModel::rowsInserted, this, [&inserts] { ++inserts; });
    for (int i = 0; i < 200; ++i)
        dbp::syncStatusLog(QStringLiteral("line %1").arg(i), false);
    QCOMPARE(dlg->logList()->item(0)->text(), QStringLiteral("line 0"));
    QTRY_COMPARE(dlg->logList()->count(), 200);
    QVERIFY2(inserts <= 5, qPrintable(QString::number(inserts)));
    QCOMPARE(dlg->logList()->item(199)->text(), QStringLiteral("line 199"));
    QScrollBar* bar = dlg->logList()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(dlg->logList()->visualItemRect(dlg->logList()->item(199)).bottom()
            <= dlg->logList()->viewport()->height());

    dbp::syncStatusSetText(QStringLiteral("uploading photo.png"), false);
    QCOMPARE(dlg->statusText()->text(), QStringLiteral("uploading photo.png"));
    dbp::syncStatusProgress(21, false);
    QCOMPARE(dlg->procedureBar()->value(), 21);
    QVERIFY(dlg->networkBar()->isHidden());
    dbp::syncStatusNetProgress(35, false);
    QVERIFY(dlg->networkBar()->isVisible() && dlg->networkBar()->isEnabled());
    QCOMPARE(dlg->networkBar()->value(), 35);

    // No sync runs: Close closes, and the dialog goes.
    click(dlg->closeButton());
    QVERIFY(!syncStatusDlg);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dlg);
}

void TestSyncDialogs::closeDuringSync()
{
    SyncUnderWay sync;
    QVERIFY(sync.ready);
    vlmtest::ScriptedPrompter& prompter = sync.prompter;
    st::RunningSync& running = sync.running;
    SyncStatusDlg* dlg = syncStatusDlg;
    QVERIFY(dlg);

    // No: nothing changes, the dialog stays.
    prompter.answer(dbp::Prompter::No);
    click(dlg->closeButton());
    QCOMPARE(prompter.last().kind, QStringLiteral("question"));
    QCOMPARE(prompter.last().text, QStringLiteral("Sync procedure in process. Do you want to cancel?"));
    QCOMPARE(prompter.last().title, QStringLiteral("Confirmation request"));
    QVERIFY(!dbp::isSyncBreakRequested());
    QVERIFY(syncStatusDlg == dlg && dlg->isVisible());

    // Yes: the break is asked for and shows in the list.
    prompter.answer(dbp::Prompter::Yes);
    click(dlg->closeButton());
    QVERIFY(dbp::isSyncBreakRequested());
    QCOMPARE(dlg->logList()->item(dlg->logList()->count() - 1)->text(),
             QStringLiteral("Sync break initiated - Sync will be aborted"));
    QVERIFY(dlg->isVisible());

    // Once more before the sync has ended.
    click(dlg->closeButton());
    QCOMPARE(prompter.last().kind, QStringLiteral("message"));
    QCOMPARE(prompter.last().text, QStringLiteral("Cancel of Sync has been initiated. Please wait."));
    QVERIFY(dlg->isVisible());
    QCOMPARE(prompter.asked().size(), 3);

    // The sync ends: the dialog closes and "Sync aborted." follows.
    running.end();
    dbp::showSyncResult(true, QString(), false);
    QVERIFY(!syncStatusDlg);
    QCOMPARE(prompter.last().text, QStringLiteral("Sync aborted."));
    QVERIFY(prompter.problems().isEmpty());
    QVERIFY(m_logViews.isEmpty());
}

void TestSyncDialogs::ownCloseDuringSync()
{
    SyncUnderWay sync;
    QVERIFY(sync.ready);
    vlmtest::ScriptedPrompter& prompter = sync.prompter;
    SyncStatusDlg* dlg = syncStatusDlg;
    QVERIFY(QTest::qWaitForWindowExposed(dlg));

    // The window's own close and Escape do nothing while the sync runs.
    QVERIFY(!dlg->close());
    QTest::keyClick(dlg, Qt::Key_Escape);
    QVERIFY(syncStatusDlg == dlg && dlg->isVisible());
    QCOMPARE(prompter.asked().size(), 0);

    // After a break was asked for they close it.
    dbp::requestSyncBreak();
    QPointer<SyncStatusDlg> watch = dlg;
    QTest::keyClick(dlg, Qt::Key_Escape);
    QVERIFY(!syncStatusDlg);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!watch);
}

void TestSyncDialogs::success_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("label");
    QTest::newRow("default, open log") << QString() << true << QStringLiteral("Sync successfully completed.");
    QTest::newRow("named, no log") << QStringLiteral("rdb-work") << false
                                   << QStringLiteral("'rdb-work' sync successfully completed.");
    QTest::newRow("named, open log") << QStringLiteral("rdb-work") << true
                                     << QStringLiteral("'rdb-work' sync successfully completed.");
}

void TestSyncDialogs::success()
{
    QFETCH(QString, id);
    QFETCH(bool, tick);
    QFETCH(QString, label);
    vlmtest::ScriptedPrompter prompter;
    dbp::openSyncStatusDlg(false);
    dbp::setLastSyncSucceeded(true);
    QStringList seen;
    bool statusClosedFirst = false;
    bool startedUnchecked = false;
    bool ticked = false;
    vlmtest::onNextModal([&](QWidget* w) {
        statusClosedFirst = (syncStatusDlg == nullptr);
        seen = texts(w);
        auto* box = w->findChild<QCheckBox*>();
        startedUnchecked = box && !box->isChecked();
        if (box && tick)
            clickCheckBox(box);
        ticked = box && box->isChecked();
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Close"))
                click(b);
    });
    dbp::showSyncResult(true, id, false);
    QVERIFY(statusClosedFirst);
    QVERIFY(startedUnchecked);
    QCOMPARE(ticked, tick);
    QCOMPARE(seen, QStringList({label, QStringLiteral("Open log file"), QStringLiteral("Close")}));
    QCOMPARE(m_logViews, tick ? QStringList{QStringLiteral("1:") + id} : QStringList());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(prompter.asked().size(), 0);
}

void TestSyncDialogs::breakAndFailure()
{
    vlmtest::ScriptedPrompter prompter;
    // A failed sync: the question; Cancel does nothing, OK opens the log.
    prompter.answer(dbp::Prompter::Cancel).answer(dbp::Prompter::Ok);
    dbp::openSyncStatusDlg(false);
    dbp::showSyncResult(true, QStringLiteral("rdb-work"), false);
    QVERIFY(!syncStatusDlg);
    dbp::showSyncResult(true, QStringLiteral("rdb-work"), false);
    QCOMPARE(prompter.asked().size(), 2);
    QCOMPARE(prompter.last().text, QStringLiteral("Sync failed. Press 'OK' to open log."));
    QCOMPARE(prompter.last().buttons, int(dbp::Prompter::Ok | dbp::Prompter::Cancel));
    QCOMPARE(m_logViews, QStringList{QStringLiteral("1:rdb-work")});
    QVERIFY(prompter.problems().isEmpty());
}

void TestSyncDialogs::dialogLeftOpenIsReused()
{
    vlmtest::ScriptedPrompter prompter;
    prompter.answer(dbp::Prompter::Cancel);
    dbp::setSyncRunning(true);
    dbp::openSyncStatusDlg(false);
    SyncStatusDlg* dlg = syncStatusDlg;
    dbp::syncStatusLog(QStringLiteral("Failed to prepare sync procedure."), false);
    // The sync point failed to prepare: the dialog stays, its bar full.
    dbp::showSyncResult(false, QString(), false);
    QVERIFY(syncStatusDlg == dlg && dlg->isVisible());
    QCOMPARE(dlg->procedureBar()->value(), 100);
    dbp::setSyncRunning(false);

    // The next sync reuses it: the earlier lines stay.
    dbp::openSyncStatusDlg(false);
    QCOMPARE(syncStatusDlg, dlg);
    dbp::syncStatusLog(QStringLiteral("checking tmp sync directory"), false);
    QTRY_COMPARE(dlg->logList()->count(), 2);
    QCOMPARE(dlg->logList()->item(0)->text(), QStringLiteral("Failed to prepare sync procedure."));
}

void TestSyncDialogs::silentShowsNothing()
{
    vlmtest::ScriptedPrompter prompter;
    const int windows = QApplication::topLevelWidgets().size();
    dbp::openSyncStatusDlg(true);
    dbp::syncStatusLog(QStringLiteral("x"), true);
    dbp::setLastSyncSucceeded(true);
    dbp::showSyncResult(true, QString(), true);
    dbp::setLastSyncSucceeded(false);
    dbp::showSyncResult(true, QString(), true);
    QVERIFY(!syncStatusDlg);
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    QCOMPARE(prompter.asked().size(), 0);
}


// A real sync with its dialog shown: the list shows the lines as they come
// and is painted, and a click on Close while the sync runs (answered Yes)
// breaks it at its next step; neither the data file nor the other copy is
// written.
void TestSyncDialogs::breakWithAClickDuringASync()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    vlmtest::ScriptedPrompter prompter;
    prompter.answer(dbp::Prompter::Yes).answer(dbp::Prompter::Yes);
    const QByteArray dataBefore = st::readFile(p.dataFile);
    int clickedAt = -1;
    int linesShownAtClick = 0;
    int linesWaitingAtClick = 0;
    int paints = 0;
    struct PaintFilter : QObject {
        int* count;
        explicit PaintFilter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } filter(&paints);
    QPointer<SyncStatusDlg> seen;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        SyncStatusDlg* dlg = syncStatusDlg;
        if (!dlg || !dbp::isSyncRunning())
            return;
        if (!seen) {
            seen = dlg;
            dlg->logList()->viewport()->installEventFilter(&filter);
        }
        // Once the copies are being opened: a real click on Close.
        if (clickedAt < 0 && dlg->procedureBar()->value() >= 50) {
            clickedAt = dlg->procedureBar()->value();
            linesShownAtClick = dlg->logList()->count();
            linesWaitingAtClick = dlg->waitingLines();
            click(dlg->closeButton());
        }
    });
    watch.start(0);
    QVERIFY(dbp::startLocalSync(p.remote, false));
    watch.stop();
    st::flushDeletes();

    QCOMPARE(clickedAt, 50);
    // The lines so far, some in the list, the newest maybe still waiting
    // for their batch.
    QVERIFY(linesShownAtClick >= 1);
    QVERIFY(linesShownAtClick + linesWaitingAtClick > 3);
    QVERIFY(paints > 0);
    QVERIFY(dbp::isSyncBreakRequested());
    QVERIFY(!dbp::lastSyncSucceeded());
    QStringList asked;
    for (const auto& a : prompter.asked())
        asked << a.text;
    QCOMPARE(asked, QStringList({QStringLiteral("Please confirm start of local sync with ") + p.archive(),
                                 QStringLiteral("Sync procedure in process. Do you want to cancel?"),
                                 QStringLiteral("Sync aborted.")}));
    const QStringList log = st::syncLogLines();
    QVERIFY(log.contains(QStringLiteral("Sync break initiated - Sync will be aborted")));
    QVERIFY(!log.contains(QStringLiteral("sync completed")));
    QVERIFY(!syncStatusDlg);
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(st::readFile(p.dataFile), dataBefore);
    // The other copy was never handed back.
    QVERIFY(!log.contains(QStringLiteral("remote DB upgraded")));
}

QTEST_MAIN(TestSyncDialogs)
#include "tst_dialogs.moc"
