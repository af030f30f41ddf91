// The main window as the program starts it: a fresh data folder, the stored
// main policy, the status-bar progress of jobs, a second show, the close,
// and the outline window's title, strips, splitter and disconnected picture.
#include "db/db-paths.h"
#include "dialogs/db-dialogs.h"
#include "editors/card-holder.h"
#include "dialog-settle.h"
#include "frame/fonts.h"
#include "model/ktnote.h"
#include "modal-driver.h"
#include "other-program.h"
#include "pictures.h"
#include "sync/bk-job.h"
#include "sync/bk-thread.h"
#include "sync/image-import-start.h"
#include "sync/import-job.h"
#include "sync/gui-steps.h"
#include "sync/job-snapshot.h"
#include "sync/sync-state.h"
#include "vlm-resources.h"
#include "plan/plan-headers.h"
#include "app/global-text.h"
#include "db-dump.h"
#include "db/staged-store.h"
#include "faults.h"
#include "outline-invariants.h"
#include "outlinefixture.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLockFile>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitterHandle>
#include <QTabBar>
#include <QToolBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <memory>

using wt::Program;
using wt::WaitingJob;

namespace {

bool isShown(QWidget* w)
{
    return w->isVisible() && w->isEnabled();
}

// Answers as scripted, and notes whether the main window had its status-bar
// progress controls when the password was asked.
class PasswordWitness : public vlmtest::ScriptedPrompter {
public:
    QString password(const QString& hint, const QString& title) override
    {
        MainWindow* w = mainWindow();
        askedWithProgressBar << (w && w->progressBar());
        return ScriptedPrompter::password(hint, title);
    }
    QList<bool> askedWithProgressBar;
};

// The policy toolbars shown.
QList<QToolBar*> shownToolbars(MainWindow* w)
{
    QList<QToolBar*> shown;
    for (QToolBar* t : w->toolbars())
        if (t->isVisible())
            shown << t;
    return shown;
}

QAction* menuEntry(MainWindow* w, const QString& menu, const QString& text)
{
    for (QAction* top : w->menuBar()->actions())
        if (top->text() == menu && top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->text() == text)
                    return a;
    return nullptr;
}

} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        vlm::initResources();
        // A large delete is written by a job, as the program has it.
        dbp::installJobStarters();
    }
    void cleanupTestCase() { dbp::setJobStarters({}, {}); }
    void freshDataFolderStartsMaximisedOnTheSample();
    void storedMainPolicy_data();
    void storedMainPolicy();
    void unusableIdFileStartsWithAReason();
    void startUpStoresNoSetting_data();
    void startUpStoresNoSetting();
    void secondShowSwitchesNothing();
    void progressSlotsShowAndHideTheControls();
    void progressCancelAsksAndStopsTheJobAskedAbout();
    void closeWithRunningJobStopsItFirst();
    void closeQuestionSaysWhatStoppingDoes_data();
    void closeQuestionSaysWhatStoppingDoes();
    void closeWithRunningJobLetsItFinish();
    void closeRefusedWhileSyncRuns();
    void disconnectedPictureWithoutDatabase();
    void windowTitleFromOutlineRoot_data();
    void windowTitleFromOutlineRoot();
    void splitterStartSizes_data();
    void splitterStartSizes();
    void cancelledLoginAtStartLeavesAPlainlyClosedWindow();
    void splitterComesBackAsItWasLeft();
    void reopenThatFailsSaysWhy_data();
    void reopenThatFailsSaysWhy();
    void secondProgramIsToldTheFileIsInUse();
    void databaseCommandsWaitForJobAndSync_data();
    void databaseCommandsWaitForJobAndSync();
};

void TstMainWindow::freshDataFolderStartsMaximisedOnTheSample()
{
    Program p;
    vlmtest::MessageCapture log;
    MainWindow* w = p.start();
    QVERIFY(w);
    // A first start is no failure: the run log tells of the sample copied
    // in, in lines that are no errors (no status bar yet either).
    QVERIFY(log.contains(QStringLiteral("using sample DB:")));
    QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join('\n')));
    QVERIFY(w->isMaximized());
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(dbp::dbFilePath(), wt::defaultDbPath(p.root));
    QCOMPARE(w->policy(), int(op_CLASSIC));

    // Titled with the organisation name and the outline root's title.
    ktTopic* root = dbp::dataDB()->root();
    QCOMPARE(mainModel()->outlineRoot(), root);
    QCOMPARE(w->windowTitle(), QStringLiteral("VelmoraOrganizer-") + root->title().left(20));

    // The vertical tabs, each selecting its policy.
    TabControl* tabs = w->mainTabs();
    QStringList labels;
    QList<int> ids;
    for (TabControl::tab* t : tabs->mainTabs()) {
        labels << t->label;
        ids << t->id;
    }
    QCOMPARE(labels, QStringList({"Pad", "Note", "Fit", "Plan", "Cards", "Group"}));
    QCOMPARE(ids, QList<int>({1, 8, 7, 11, 9, 6}));
    QVERIFY(tabs->isVisible());
    QCOMPARE(tabs->currentTab()->id, int(op_CLASSIC));

    // The outline window shows the outline; the main card is out of the way.
    QVERIFY(isShown(p.outline()));
    QVERIFY(!w->mainCard()->isVisible());
    QVERIFY(wt::rowTitles(p.scene()).contains(root->title()));
    // The first start prepared the sample in the file.
    QCOMPARE(DbConfig::intValue(dbp::dataDB()->connection(), QStringLiteral("sample-prepare-pending"), -1), 0);
}

void TstMainWindow::storedMainPolicy_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("by-date comes up classic") << 5 << 1;
    QTest::newRow("unknown number") << 42 << 1;
    QTest::newRow("note view") << 8 << 8;
    QTest::newRow("index cards") << 9 << 9;
    QTest::newRow("plan-table without a project selected") << 11 << 10;
}

void TstMainWindow::storedMainPolicy()
{
    QFETCH(int, stored);
    QFETCH(int, shown);
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root, {{QStringLiteral("main-policy"), stored}}));
    MainWindow* w = p.start();
    QVERIFY(w);
    QCOMPARE(w->policy(), shown);
    const bool note = shown == op_NOTE;
    QCOMPARE(w->mainCard()->isVisible(), note);
    QCOMPARE(p.outline()->isVisible(), !note);
    QCOMPARE(w->viewLayout()->indexOf(w->mainCard()) >= 0, note);
    QCOMPARE(w->viewLayout()->indexOf(p.outline()) >= 0, !note);
    if (note) {
        // The selected topic's note is in the main card, titled with it; the
        // outline rebuilds when the view comes back.
        QVERIFY(w->mainCard()->item());
        QCOMPARE(w->mainCard()->viewMode(), int(CardHolder::vm_NOTE));
        QCOMPARE(w->windowTitle(), w->mainCard()->item()->title());
        QVERIFY(MainWindow::pendingOutlineRebuild());
        QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
        QCOMPARE(w->policy(), int(op_CLASSIC));
        QVERIFY(!MainWindow::pendingOutlineRebuild());
        QVERIFY(!wt::rowTitles(p.scene()).isEmpty());
    }
    // Nothing was stored on the way: the file still holds what it held.
    QCOMPARE(DbConfig::intValue(dbp::dataDB()->connection(), QStringLiteral("main-policy"), -1), stored);
}

// ".iid" that can be neither read nor replaced (a folder of that name): the
// window comes up all the same, and the user has read why.
void TstMainWindow::unusableIdFileStartsWithAReason()
{
    Program p;
    const QString path = p.root.file(".iid");
    QVERIFY(QDir(p.root.path()).mkdir(".iid"));
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(dbp::isDataDBOpen());
    QVERIFY(!dbp::installationId().isEmpty());
    QCOMPARE(p.prompter.count("error"), 1);
    const QString told = p.prompter.last().text;
    QVERIFY2(told.contains(QStringLiteral("The installation id file %1 cannot be read: ").arg(path)), qPrintable(told));
    QVERIFY2(told.contains("it cannot be stored: "), qPrintable(told));
}

// Everything stored: the settings file and the database's own values.
QString storedSettings(const QString& dbPath)
{
    QString all;
    {
        QFile ini(AppSettings::settingsFilePath());
        if (ini.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(ini.readAll());
    }
    const QString name = QStringLiteral("stored-settings");
    {
        QSqlDatabase c;
        if (!dbp::openConnection(c, name, dbPath))
            return QStringLiteral("cannot open ") + dbPath;
        QSqlQuery q(QStringLiteral("SELECT name, value FROM vlm_config ORDER BY name"), c);
        if (!q.isActive())
            all += QStringLiteral("cannot read: ") + q.lastError().text();
        while (q.next())
            all += QStringLiteral("\n%1=%2").arg(q.value(0).toString(), q.value(1).toString());
        // A read that stops midway shows in the comparison, not as fewer rows.
        if (q.lastError().isValid())
            all += QStringLiteral("\ncannot read: ") + q.lastError().text();
        q.finish();
        c.close();
    }
    QSqlDatabase::removeDatabase(name);
    return all;
}

void TstMainWindow::startUpStoresNoSetting_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("classic") << 1;
    QTest::newRow("note view") << 8;
    QTest::newRow("index cards") << 9;
    QTest::newRow("plan-table") << 11;
}

// A start (up to the stored policy applied and the window maximised)
// writes no setting: whatever it fills, it fills without storing it, and it
// passes through no policy on the way that would store one.
void TstMainWindow::startUpStoresNoSetting()
{
    QFETCH(int, policy);
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root, {{QStringLiteral("main-policy"), policy}}));
    // A first start prepares what a first start prepares.
    QVERIFY(p.start());
    p.stop();
    wt::writeAppSetting(QStringLiteral("group-type"), 3);
    wt::writeAppSetting(QStringLiteral("card-letter"), 66);
    const QString path = wt::defaultDbPath(p.root);
    QVERIFY(wt::writeDbValues(path, {{QStringLiteral("main-policy"), policy}}));
    const QString before = storedSettings(path);
    QVERIFY(before.contains(QStringLiteral("main-policy=%1").arg(policy)));

    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(storedSettings(path), before);
}

void TstMainWindow::secondShowSwitchesNothing()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    VlmDB* before = dbp::dataDB();
    const QString name = dbp::currentDBName();
    vlmtest::MessageCapture log;
    w->showMinimized();
    QVERIFY(vlmtest::settleModel());
    w->showNormal();
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(w->findChildren<QProgressBar*>().size(), 1);
    QCOMPARE(dbp::currentDBName(), name);
    QCOMPARE(dbp::dataDB(), before);
    QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join('\n')));
}

void TstMainWindow::progressSlotsShowAndHideTheControls()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QStatusBar* bar = w->statusBar();
    QVERIFY(w->progressBar() && w->cancelButton());
    QVERIFY(!bar->isVisible() && !w->progressBar()->isVisible());
    QCOMPARE(w->progressBar()->maximumHeight(), 16);
    QCOMPARE(w->progressBar()->maximumWidth(), 200);
    QCOMPARE(w->cancelButton()->text(), QStringLiteral("Cancel"));

    // As a job sends them: queued, by name.
    QMetaObject::invokeMethod(w, "progressStarted", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("Export")));
    QMetaObject::invokeMethod(w, "progressSetRange", Qt::QueuedConnection, Q_ARG(int, 0), Q_ARG(int, 40));
    QMetaObject::invokeMethod(w, "progressSetCanCancel", Qt::QueuedConnection, Q_ARG(bool, false));
    QMetaObject::invokeMethod(w, "progressSetValue", Qt::QueuedConnection, Q_ARG(int, 12));
    QTRY_COMPARE(w->progressBar()->value(), 12);
    QVERIFY(bar->isVisible() && w->progressBar()->isVisible());
    QCOMPARE(bar->currentMessage(), QStringLiteral("Export"));
    QCOMPARE(w->progressBar()->maximum(), 40);
    QVERIFY(!w->cancelButton()->isVisible());

    // Finished without a request: nothing queued; everything hidden, "Ready".
    const int queued = mainModel()->pendingAsyncCalls();
    w->progressFinished(0, 5);
    QCOMPARE(mainModel()->pendingAsyncCalls(), queued);
    QVERIFY(!bar->isVisible() && !w->progressBar()->isVisible() && !w->cancelButton()->isVisible());
    QCOMPARE(bar->currentMessage(), QStringLiteral("Ready"));
    // With a request: the deferred call is queued for the id.
    w->progressStarted(QStringLiteral("Import"));
    w->progressFinished(VlmModel::ac_NONE, 7);
    QCOMPARE(mainModel()->pendingAsyncCalls(), queued + 1);
}

void TstMainWindow::progressCancelAsksAndStopsTheJobAskedAbout()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(dbp::beginBKJob(QStringLiteral("Long job")));
    p.prompter.answer(dbp::Prompter::No);
    QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
    QCOMPARE(p.prompter.last().text, QStringLiteral("Are you sure you want to cancel job 'Long job0/0'"));
    QVERIFY(!dbp::isBKJobCancelRequested());
    p.prompter.answer(dbp::Prompter::Yes);
    QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
    QVERIFY(dbp::isBKJobCancelRequested());
    dbp::abandonBKJob();
}

void TstMainWindow::closeWithRunningJobStopsItFirst()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    auto* job = new WaitingJob;
    QVERIFY(job->startJob());
    QPointer<WaitingJob> watch(job);
    QVERIFY(!dbp::isBKJobIdle());
    QVERIFY(p.prompter.last().text.startsWith(QStringLiteral("Backgound Job")));
    // Asked at once; Yes stops it, and the window closes once it has ended
    // (the close never waits for it in place).
    p.prompter.answer(dbp::Prompter::Yes);
    QVERIFY(!w->close());
    QCOMPARE(p.prompter.last().kind, QStringLiteral("question"));
    QVERIFY2(p.prompter.last().text.startsWith(QStringLiteral("Background job '")), qPrintable(p.prompter.last().text));
    VLM_TRY_VERIFY(!w->isVisible());
    QVERIFY(!watch);
    QVERIFY(dbp::isBKJobIdle());
    QVERIFY(!dbp::isDataDBOpen());
}

// The close question names the job, without its step counts, and says
// what stopping does to the work of the kind of job that runs; what the
// job before it said is not carried over.
void TstMainWindow::closeQuestionSaysWhatStoppingDoes_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("stop"); // what the job says of its work (-1: nothing)
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<bool>("afterAlbumImport"); // an album import ran to its end before
    QTest::newRow("export") << "Export of 2 topics into '/tmp'" << int(dbp::BKJobStop::DiscardsWork)
                            << "Stopped, its work is thrown away: nothing of it is kept." << false;
    QTest::newRow("export after an album import")
        << "Export of 2 topics into '/tmp'" << -1
        << "Stopped, its work is thrown away: nothing of it is kept." << true;
    QTest::newRow("drop") << "Import of 3 dropped files" << int(dbp::BKJobStop::DiscardsWork)
                          << "Stopped, its work is thrown away: nothing of it is kept." << false;
    QTest::newRow("album import") << "Import albums of '4' images" << int(dbp::BKJobStop::KeepsWhatIsDone)
                                  << "Stopped, what it has done is kept and the files it has not reached are not "
                                     "imported."
                                  << false;
    QTest::newRow("pictures of an import") << "Importing 6 media albums" << int(dbp::BKJobStop::ResumesAtNextStart)
                                           << "Stopped, the pictures it has not copied yet are copied at the next "
                                              "start."
                                           << false;
}

void TstMainWindow::closeQuestionSaysWhatStoppingDoes()
{
    QFETCH(QString, caption);
    QFETCH(int, stop);
    QFETCH(QString, stopped);
    QFETCH(bool, afterAlbumImport);
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    if (afterAlbumImport) {
        const QString picture = p.root.file(QStringLiteral("in/one.png"));
        QVERIFY(vlmtest::writePicture(picture, 12, 10));
        QVERIFY(dbp::startImageAlbumsImport(wt::topicTitled(QStringLiteral("Getting started")), {picture}, -1));
        dbp::waitForBKJob();
        QCOMPARE(dbp::bkJobStop(), dbp::BKJobStop::KeepsWhatIsDone);
    }
    QVERIFY(dbp::beginBKJob(caption));
    auto* job = new WaitingJob;
    QVERIFY(job->startJob());
    QPointer<WaitingJob> watch(job);
    dbp::bkJobSetTotal(6);
    dbp::bkJobSetCurrent(2);
    if (stop >= 0)
        dbp::bkJobSetStop(dbp::BKJobStop(stop));
    p.prompter.answer(dbp::Prompter::Yes);
    QVERIFY(!w->close());
    QCOMPARE(p.prompter.last().kind, QStringLiteral("question"));
    QCOMPARE(p.prompter.last().text, QStringLiteral("Background job '%1' is running. Stop it now? %2\n\nWith No the "
                                                    "window closes once the job has finished.")
                                         .arg(caption, stopped));
    VLM_TRY_VERIFY(!w->isVisible());
    QVERIFY(!watch);
    QVERIFY(dbp::isBKJobIdle());
}

namespace {
// A job that ends by itself after a while, and tells whether it was asked
// to stop.
class FinishingJob : public BKThread {
public:
    std::atomic<bool>* stopped = nullptr;
    std::atomic<bool>* finished = nullptr;

protected:
    void run() override
    {
        for (int i = 0; i < 100; ++i) {
            if (isCancelRequested()) {
                *stopped = true;
                return;
            }
            msleep(3);
        }
        *finished = true;
    }
};
} // namespace

// No lets the running job finish; the window closes after it.
void TstMainWindow::closeWithRunningJobLetsItFinish()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};
    QVERIFY(dbp::beginBKJob(QStringLiteral("Test job")));
    auto* job = new FinishingJob;
    job->stopped = &stopped;
    job->finished = &finished;
    QVERIFY(job->startJob());
    p.prompter.answer(dbp::Prompter::No);
    QVERIFY(!w->close());
    QCOMPARE(p.prompter.last().kind, QStringLiteral("question"));
    VLM_TRY_VERIFY(!w->isVisible());
    QVERIFY(finished);
    QVERIFY(!stopped);
    QVERIFY(dbp::isBKJobIdle());
    QVERIFY(!dbp::isDataDBOpen());
}

void TstMainWindow::closeRefusedWhileSyncRuns()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    dbp::setSyncRunning(true);
    QVERIFY(!w->close());
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(p.prompter.last().text, QStringLiteral("Sync procedure is running. Please wait."));
    // File / Close is refused the same way.
    w->fileClose();
    QVERIFY(dbp::isDataDBOpen());
    dbp::setSyncRunning(false);
    w->fileClose();
    QVERIFY(!dbp::isDataDBOpen());
}

void TstMainWindow::disconnectedPictureWithoutDatabase()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    w->fileClose();
    QVERIFY(!dbp::isDataDBOpen());
    QCOMPARE(w->policy(), -1);
    QVERIFY(p.outline()->isVisible());
    const QList<QGraphicsItem*> items = p.scene()->items();
    QCOMPARE(items.size(), 1);
    auto* picture = dynamic_cast<QGraphicsPixmapItem*>(items.first());
    QVERIFY(picture);
    QCOMPARE(picture->pixmap().size(), QSize(64, 64));
    OutlineView* view = p.outline()->mainView();
    const QSize vp = view->viewport()->size();
    QCOMPARE(view->mapFromScene(picture->pos()), QPoint((vp.width() - 64) / 2, (vp.height() - 64) / 2));
    QCOMPARE(mainModel()->outlineRoot(), nullptr);

    // A resize moves the picture and the notice to the new middle; nothing
    // of the closed view is made anew for it.
    QVERIFY(p.outline()->closedNotice()->isVisible());
    picture->setData(1, QStringLiteral("the first picture"));
    w->showNormal();
    w->resize(w->width() - 120, w->height() - 90);
    QTRY_VERIFY(view->viewport()->size() != vp);
    const QSize smaller = view->viewport()->size();
    QCOMPARE(p.scene()->items().size(), 1);
    QCOMPARE(p.scene()->items().first()->data(1).toString(), QStringLiteral("the first picture"));
    QCOMPARE(view->mapFromScene(picture->pos()), QPoint((smaller.width() - 64) / 2, (smaller.height() - 64) / 2));
    QVERIFY(qAbs(p.outline()->closedNotice()->geometry().center().x() - smaller.width() / 2) <= 1);
}

void TstMainWindow::windowTitleFromOutlineRoot_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << "Garden" << "VelmoraOrganizer-Garden";
    QTest::newRow("25 characters, cut without a mark") << "abcdefghijklmnopqrstuvwxy"
                                                        << "VelmoraOrganizer-abcdefghijklmnopqrst";
    QTest::newRow("45 characters, cut and marked") << QString(45, QLatin1Char('z'))
                                                    << "VelmoraOrganizer-" + QString(20, QLatin1Char('z')) + "..";
}

void TstMainWindow::windowTitleFromOutlineRoot()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    auto* t = new ktTopic(title);
    QVERIFY(dbp::dataDB()->root()->appendChild(t));
    QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
    QVERIFY(showItemInPolicy(t, op_CLASSIC));
    w->refreshMainView();
    QCOMPARE(w->windowTitle(), shown);
}

void TstMainWindow::splitterStartSizes_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("left");
    QTest::newRow("stored width") << 300 << 1000 << 700;
    QTest::newRow("too narrow a stored width") << 100 << 1000 << 800;
    QTest::newRow("too wide a stored width") << 1300 << 1000 << 800;
    QTest::newRow("narrow window keeps 150") << 300 << 340 << 150;
}

void TstMainWindow::splitterStartSizes()
{
    QFETCH(int, stored);
    QFETCH(int, windowWidth);
    QFETCH(int, left);
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    wt::writeAppSetting(QStringLiteral("note-panel-width"), stored);
    MainWindow* w = p.start();
    QVERIFY(w);
    QCOMPARE(p.outline()->splitterStartSizes(windowWidth), QList<int>({left, windowWidth - left}));
}

// The password of the default database is cancelled at start: the window
// stays up plainly closed (the picture and how to open it again, no view,
// strip or toolbar, no command that needs a database), and its button opens
// the database with the stored view. The database was switched to before
// the status-bar controls were made.
void TstMainWindow::cancelledLoginAtStartLeavesAPlainlyClosedWindow()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    {
        QSqlDatabase c;
        QVERIFY(dbp::openConnection(c, QStringLiteral("set-password"), wt::defaultDbPath(p.root)));
        QVERIFY(DbConfig::setPassword(c, QString(), QStringLiteral("secret"), QStringLiteral("the usual"), false));
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("set-password"));
    PasswordWitness witness;
    witness.answerText(QString());
    MainWindow* w = p.start();
    QVERIFY(w);
    QCOMPARE(witness.askedWithProgressBar, QList<bool>{false});
    QVERIFY(w->progressBar());

    QVERIFY(!dbp::isDataDBOpen());
    QCOMPARE(w->policy(), -1);
    OutlineMain* om = p.outline();
    QVERIFY(isShown(om));
    QVERIFY(!w->mainCard()->isVisible());
    QVERIFY(om->closedNotice()->isVisible());
    QCOMPARE(om->closedNoticeText()->text(),
             QStringLiteral("No database is open.\nPress Open database to open the default database again."));
    QCOMPARE(om->closedNoticeText()->textFormat(), Qt::PlainText);
    // The notice sits under the picture, both in the middle of the view.
    const QSize vp = om->mainView()->viewport()->size();
    QCOMPARE(om->closedNotice()->geometry().center().x(), vp.width() / 2);
    QCOMPARE(om->closedNotice()->y(), (vp.height() - 64) / 2 + 64 + OutlineMain::kClosedNoticeGap);
    // No strip, header or pane of a view, no toolbar.
    for (QWidget* strip : om->findChildren<QWidget*>())
        if (qobject_cast<TabControl*>(strip) || qobject_cast<QTabBar*>(strip)
            || strip == om->workspacePane() || strip == static_cast<QWidget*>(om->tableHeader()))
            QVERIFY2(!strip->isVisible(), strip->metaObject()->className());
    QVERIFY(shownToolbars(w).isEmpty());
    // A tab of the main strip opens no view of no database.
    QVERIFY(wt::clickTab(w->mainTabs(), op_FIT));
    QCOMPARE(w->policy(), -1);
    QVERIFY(om->closedNotice()->isVisible());
    for (const char* text : {"Backup", "Import Velmora Data", "Export selected"})
        QVERIFY2(!menuEntry(w, QStringLiteral("&File"), QLatin1String(text))->isEnabled(), text);
    QVERIFY(!menuEntry(w, QStringLiteral("&Edit"), QStringLiteral("Clone"))->isEnabled());
    QVERIFY(menuEntry(w, QStringLiteral("&File"), QStringLiteral("&Quit"))->isEnabled());

    // The way back, with the right password this time.
    witness.answerText(QStringLiteral("secret"));
    QTest::mouseClick(om->reopenButton(), Qt::LeftButton);
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(w->policy(), int(op_CLASSIC));
    QVERIFY(!om->closedNotice()->isVisible());
    QVERIFY(menuEntry(w, QStringLiteral("&File"), QStringLiteral("Backup"))->isEnabled());
    // Made now, the policy toolbars show one at a time: the outline's.
    QCOMPARE(w->toolbars().size(), 5);
    QCOMPARE(shownToolbars(w), QList<QToolBar*>{w->outlineToolbar});
    QVERIFY(!wt::rowTitles(p.scene()).isEmpty());
}

// The note pane is dragged wider, the program closed and started again:
// the pane comes back as wide as it was left, the outline pane takes the
// rest of the maximised window.
void TstMainWindow::splitterComesBackAsItWasLeft()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QSplitter* split = p.outline()->splitter();
    QTRY_VERIFY(split->sizes().value(1) > 0);
    QSplitterHandle* handle = split->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    const int wanted = split->sizes().value(1) + 230;
    // A drag: press, moves with the button held, release.
    const QPoint start = handle->mapTo(split, grip);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    for (const int dx : {115, 230}) {
        // The handle follows the drag: each point is where it is now.
        const QPoint at = handle->mapFrom(split, start - QPoint(dx, 0));
        QMouseEvent move(QEvent::MouseMove, at, handle->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(handle, &move);
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(split, start - QPoint(230, 0)));
    QTRY_COMPARE(split->sizes().value(1), wanted);
    p.stop();

    w = p.start();
    QVERIFY(w);
    split = p.outline()->splitter();
    QTRY_VERIFY2(qAbs(split->sizes().value(1) - wanted) <= split->handleWidth() + 1,
             qPrintable(QStringLiteral("%1 wanted %2").arg(split->sizes().value(1)).arg(wanted)));
    QCOMPARE(split->sizes().value(0) + split->sizes().value(1) + split->handleWidth(), split->width());
}

// Also the other program of secondProgramIsToldTheFileIsInUse.
int main(int argc, char** argv)
{
    const int other = vlmtest::runOtherProgramIfAsked(argc, argv);
    if (other >= 0)
        return other;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstMainWindow t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
void TstMainWindow::reopenThatFailsSaysWhy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder gone") << "folder gone";
    QTest::newRow("file in use") << "file in use";
    QTest::newRow("password cancelled") << "password cancelled";
}

// The closed window's "Open database" on a named database that cannot be
// opened: the database stays closed and one box says why, whether the open
// says it (the file in use) or fails before it could (its folder was
// renamed while the database was closed). A password prompt the user
// cancelled is the whole answer: no box follows it.
void TstMainWindow::reopenThatFailsSaysWhy()
{
    QFETCH(QString, fault);
    Program p;
    const QString folder = p.root.file(QStringLiteral("dbs/travel"));
    const QString file = folder + QStringLiteral("/v6-velmora.n8d");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(dbp::sample_db_path(), file));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    AppSettings::setLastDbName(QStringLiteral("travel"));
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(dbp::currentDBName(), QStringLiteral("travel"));
    QVERIFY(QMetaObject::invokeMethod(w, "fileClose"));
    QVERIFY(!dbp::isDataDBOpen());
    OutlineMain* om = p.outline();
    QVERIFY(om->reopenButton()->isVisible());

    QString expected;
    std::unique_ptr<QLockFile> otherWindow;
    if (fault == QLatin1String("folder gone")) {
        QVERIFY(QDir().rename(folder, folder + QStringLiteral("-old")));
        expected = QStringLiteral("error:Failed to open the database 'travel': its folder '%1' is not there any more.")
                       .arg(QDir::toNativeSeparators(QDir::cleanPath(dbp::appDataRootDir() + QStringLiteral("dbs/travel"))));
    } else if (fault == QLatin1String("file in use")) {
        otherWindow.reset(new QLockFile(file + QStringLiteral(".lock")));
        QVERIFY(otherWindow->tryLock(0));
        expected = QStringLiteral("error:The database '%1' is in use by another window of the program. It was not "
                                  "opened; close it there first.")
                       .arg(QDir::toNativeSeparators(file));
    } else {
        {
            QSqlDatabase c;
            QVERIFY(dbp::openConnection(c, QStringLiteral("set-password"), file));
            QVERIFY(DbConfig::setPassword(c, QString(), QStringLiteral("secret"), QStringLiteral("the usual"), false));
            c.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("set-password"));
        p.prompter.answerText(QString());
        expected = QStringLiteral("password:the usual");
    }
    const int mark = p.prompter.asked().size();
    QTest::mouseClick(om->reopenButton(), Qt::LeftButton);
    QVERIFY(vlmtest::settleModel());
    QVERIFY(!dbp::isDataDBOpen());
    QStringList said;
    for (int i = mark; i < p.prompter.asked().size(); ++i)
        said << p.prompter.asked().at(i).kind + QLatin1Char(':') + p.prompter.asked().at(i).text;
    QCOMPARE(said, QStringList{expected});
    QVERIFY(om->closedNotice()->isVisible());
}

// This program starts while another program (a child of the test) holds
// the default database: the start says in a box that the database is in
// use, and so does the closed window's "Open database" each time it is
// pressed, and File / Open of the database (whose dialog then says it
// failed too); nothing opens. Once the other program has closed the
// database, "Open database" opens it.
void TstMainWindow::secondProgramIsToldTheFileIsInUse()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    // File / Open is offered from support level 1.
    wt::writeAppSetting(QStringLiteral("support-level"), 1);
    vlmtest::OtherProgram first;
    QCOMPARE(first.answer(), QStringLiteral("open"));
    const QString inUse = QStringLiteral("error:The database '%1' is in use by another window of the program. It "
                                         "was not opened; close it there first.")
                              .arg(QDir::toNativeSeparators(wt::defaultDbPath(p.root)));
    auto saidSince = [&p](int mark) {
        QStringList said;
        for (int i = mark; i < p.prompter.asked().size(); ++i)
            said << p.prompter.asked().at(i).kind + QLatin1Char(':') + p.prompter.asked().at(i).text;
        return said;
    };
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(!dbp::isDataDBOpen());
    QCOMPARE(saidSince(0), QStringList{inUse});
    OutlineMain* om = p.outline();
    QVERIFY(om->reopenButton()->isVisible());
    for (int press = 0; press < 2; ++press) {
        const int mark = p.prompter.asked().size();
        QTest::mouseClick(om->reopenButton(), Qt::LeftButton);
        QVERIFY(vlmtest::settleModel());
        QVERIFY(!dbp::isDataDBOpen());
        QCOMPARE(saidSince(mark), QStringList{inUse});
        QVERIFY(om->closedNotice()->isVisible());
    }
    int mark = p.prompter.asked().size();
    bool chosen = false;
    vlmtest::onNextModal(
        [&chosen](QWidget* modal) {
            auto* dlg = qobject_cast<OpenDatabase*>(modal);
            QVERIFY(dlg);
            const QList<QListWidgetItem*> rows = dlg->list->findItems(QStringLiteral("default"), Qt::MatchExactly);
            QCOMPARE(rows.size(), 1);
            dlg->list->setCurrentItem(rows.first());
            QTest::mouseClick(dlg->okButton, Qt::LeftButton);
            chosen = true;
            dlg->close();
        },
        nullptr, 5000);
    QVERIFY(wt::clickMenuEntry(w, QStringLiteral("&File"), QStringLiteral("Open")));
    QVERIFY(vlmtest::settleModel());
    QVERIFY(chosen);
    QVERIFY(!dbp::isDataDBOpen());
    QCOMPARE(saidSince(mark),
             (QStringList{inUse, QStringLiteral("message:Failed to open database file 'default'. Possible  reason - "
                                                "local security policy.")}));

    QVERIFY2(first.quit(), qPrintable(first.errors()));
    mark = p.prompter.asked().size();
    QTest::mouseClick(om->reopenButton(), Qt::LeftButton);
    QVERIFY(vlmtest::settleModel());
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(saidSince(mark), QStringList());
    QCOMPARE(w->policy(), int(op_CLASSIC));
    QVERIFY(!om->closedNotice()->isVisible());
}

void TstMainWindow::databaseCommandsWaitForJobAndSync_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("busy");
    for (const char* command : {"Open database", "File/Open", "File/Close"})
        for (const char* busy : {"job", "sync"})
            QTest::addRow("%s, %s", command, busy) << QString(command) << QString(busy);
}

// The closed window's "Open database", File / Open and File / Close while a
// background job or a sync runs: the database stays as it was and one box
// tells why; once the job or the sync is over the same command works.
void TstMainWindow::databaseCommandsWaitForJobAndSync()
{
    QFETCH(QString, command);
    QFETCH(QString, busy);
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    // A second database for File / Open to switch to.
    const QString travel = p.root.file(QStringLiteral("dbs/travel"));
    QVERIFY(QDir().mkpath(travel));
    QVERIFY(QFile::copy(dbp::sample_db_path(), travel + QStringLiteral("/v6-velmora.n8d")));
    QVERIFY(QFile::setPermissions(travel + QStringLiteral("/v6-velmora.n8d"), QFile::ReadOwner | QFile::WriteOwner));
    // File / Open and Close are offered from support level 1.
    wt::writeAppSetting(QStringLiteral("support-level"), 1);
    MainWindow* w = p.start();
    QVERIFY(w);
    OutlineMain* om = p.outline();
    const QString file = wt::defaultDbPath(p.root);
    if (command == QLatin1String("Open database")) {
        QVERIFY(wt::clickMenuEntry(w, QStringLiteral("&File"), QStringLiteral("Close")));
        QVERIFY(!dbp::isDataDBOpen());
        QVERIFY(om->reopenButton()->isVisible());
    }
    const bool wasOpen = dbp::isDataDBOpen();

    QPointer<WaitingJob> job;
    // A failed check leaves neither the job nor the sync running.
    const auto ended = qScopeGuard([&job] {
        dbp::setSyncRunning(false);
        if (job) {
            dbp::stopBKJob();
            if (!vlmtest::waitFor([&job] { return !job; }))
                qWarning("the held job did not stop");
        }
    });
    QString expected;
    if (busy == QLatin1String("job")) {
        QVERIFY(dbp::beginBKJob(QStringLiteral("Export")));
        job = new WaitingJob;
        QVERIFY(job->startJob());
        expected = QStringLiteral("Backgound Job 'Export0/0' is running. Please wait or stop process execution.");
    } else {
        dbp::setSyncRunning(true);
        expected = QStringLiteral("Sync procedure is running. Please wait.");
    }
    // The user's command, as it is given: the button, or the menu entry.
    auto give = [&]() -> bool {
        if (command == QLatin1String("Open database")) {
            QTest::mouseClick(om->reopenButton(), Qt::LeftButton);
            return true;
        }
        return wt::clickMenuEntry(w, QStringLiteral("&File"), command.mid(5));
    };
    auto saidSince = [&p](int mark) {
        QStringList said;
        for (int i = mark; i < p.prompter.asked().size(); ++i)
            said << p.prompter.asked().at(i).kind + QLatin1Char(':') + p.prompter.asked().at(i).text;
        return said;
    };
    // The dialog of databases, when File / Open brings it up: noted, then
    // answered by the choice (none: closed). Only while the watch is on.
    auto dialogs = std::make_shared<QStringList>();
    auto watchDialog = [dialogs](QString choose) {
        auto on = std::make_shared<bool>(true);
        vlmtest::whenUp([on] { return *on && qobject_cast<OpenDatabase*>(QApplication::activeModalWidget()); },
                        [on, dialogs, choose] {
                            auto* dlg = qobject_cast<OpenDatabase*>(QApplication::activeModalWidget());
                            *dialogs << QStringLiteral("OpenDatabase");
                            const QList<QListWidgetItem*> rows = dlg->list->findItems(choose, Qt::MatchExactly);
                            if (rows.size() == 1) {
                                dlg->list->setCurrentItem(rows.first());
                                QTest::mouseClick(dlg->okButton, Qt::LeftButton);
                            }
                            if (dlg->isVisible())
                                dlg->close();
                        });
        return on;
    };

    int mark = p.prompter.asked().size();
    auto watch = watchDialog(QString());
    QVERIFY(give());
    QVERIFY(vlmtest::settleModel());
    *watch = false;
    QCOMPARE(saidSince(mark), QStringList{QStringLiteral("message:") + expected});
    QCOMPARE(*dialogs, QStringList());
    QCOMPARE(dbp::isDataDBOpen(), wasOpen);
    if (wasOpen) {
        QCOMPARE(dbp::currentDBName(), QStringLiteral("default"));
        QCOMPARE(dbp::dataDB()->connection().databaseName(), file);
    } else {
        QVERIFY(om->closedNotice()->isVisible());
    }

    // The job or the sync ends.
    if (busy == QLatin1String("job")) {
        dbp::stopBKJob();
        VLM_TRY_VERIFY(!job);
        QVERIFY(!dbp::isBKJobRunning());
    } else {
        dbp::setSyncRunning(false);
    }

    mark = p.prompter.asked().size();
    watch = watchDialog(QStringLiteral("travel"));
    QVERIFY(give());
    QVERIFY(vlmtest::settleModel());
    *watch = false;
    QCOMPARE(saidSince(mark), QStringList());
    if (command == QLatin1String("File/Close")) {
        QVERIFY(!dbp::isDataDBOpen());
        QVERIFY(om->closedNotice()->isVisible());
    } else {
        QVERIFY(dbp::isDataDBOpen());
        const bool opened = command == QLatin1String("File/Open");
        QCOMPARE(dbp::currentDBName(), opened ? QStringLiteral("travel") : QStringLiteral("default"));
        QCOMPARE(*dialogs, opened ? QStringList{QStringLiteral("OpenDatabase")} : QStringList());
        QVERIFY(!om->closedNotice()->isVisible());
        QCOMPARE(w->policy(), int(op_CLASSIC));
    }
}

#include "tst_main_window.moc"
