// The main window's file commands: backups into dated folders (a second on
// the same day gets "_1") with the job's progress in the status bar, the
// dated folder of a Backup or an Export stopped at any point gone, export
// of the selection or a refusal without one, refusals while a job runs,
// import of the open database file refused and of another file placed,
// the Dropbox token's deletion, and "&Quit" through the window's close.
#include "app/frame-services.h"
#include "db/db-config.h"
#include "editors/card-holder.h"
#include "editors/note-edit.h"
#include "editors/wspace-cards-layout.h"
#include "db/db-password.h"
#include "db/db-paths.h"
#include "model/graph-config.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktsyncdb.h"
#include "scene/outline-scene.h"
#include "sync/bk-job.h"
#include "sync/bk-thread.h"
#include "sync/cloud/dbox-sync-point.h"
#include "sync/export-job.h"
#include "db/unfinished-files.h"
#include "sync/gui-steps.h"
#include "sync/image-import-job.h"
#include "sync/import-job.h"
#include "sync/sync-state.h"
#include "vlm-resources.h"
#include "dialog-settle.h"
#include "windowfixture.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QUuid>
#include <QtTest>

#include <optional>

using wt::Program;
using wt::WaitingJob;

namespace {

// The real outline window's services, but for the place of a new item: the
// database root, at the end.
class PlacingOutline : public OutlineServices {
public:
    explicit PlacingOutline(OutlineMain* real) : m(real) {}
    bool newItemPlace(ktTopic*& parent, int& index) override
    {
        parent = dbp::isDataDBOpen() ? dbp::dataDB()->root() : nullptr;
        index = parent ? parent->childCount() : -1;
        return parent != nullptr;
    }
    QObject* commandReceiver() override { return m->commandReceiver(); }
    void invokeSlot(const char* name) override { m->invokeSlot(name); }
    QGraphicsScene* mainGraphicsScene() override { return m->mainGraphicsScene(); }
    QGraphicsScene* projectGraphicsScene() override { return m->projectGraphicsScene(); }
    void rebuild() override { m->rebuild(); }
    ktItem* selectedItem() const override { return m->selectedItem(); }
    ktItem* sceneSelectedItem() override { return m->sceneSelectedItem(); }
    void onRowSelected(QGraphicsScene* scene, ktItem* item) override { m->onRowSelected(scene, item); }
    ktItem* selectDefaultRow() override { return m->selectDefaultRow(); }
    void clearSelection() override { m->clearSelection(); }
    void deletePanels() override { m->deletePanels(); }
    void locateItem(ktItem* item) override { m->locateItem(item); }
    void selectNeighbour(bool up) override { m->selectNeighbour(up); }
    void editSelectedTitle() override { m->editSelectedTitle(); }
    void refreshItem(ktItem* item) override { m->refreshItem(item); }
    ktTopic* currentProjectTopic() override { return m->currentProjectTopic(); }
    QPoint toolbarPopupPos() override { return m->toolbarPopupPos(); }
    void placeNewItem(ktItem* item) override { m->placeNewItem(item); }
    void setHotspotColor(ktItem* item, int colorIndex) override { m->setHotspotColor(item, colorIndex); }
    void setHotspotMark(ktItem* item, int kind, int size) override { m->setHotspotMark(item, kind, size); }
    void emptyRecycleBin(ktTopic* topic) override { m->emptyRecycleBin(topic); }
    void updateMoveToTargets() override { m->updateMoveToTargets(); }
    void toggleNewProject() override { m->toggleNewProject(); }
    int wspaceType() const override { return m->wspaceType(); }
    bool isCardWorkspaceVisible() override { return m->isCardWorkspaceVisible(); }
    NoteCardView* workspaceCurrentCard() override { return m->workspaceCurrentCard(); }
    QList<NoteCardView*> workspaceCards() override { return m->workspaceCards(); }
    int workspaceLayoutType() override { return m->workspaceLayoutType(); }
    void setWorkspaceLayoutType(int type) override { m->setWorkspaceLayoutType(type); }

private:
    OutlineMain* m;
};

// A main window whose outline offers that place.
class PlacingWindow : public MainWindow {
public:
    PlacingWindow() : m_placing(outline()) { setOutlineServices(&m_placing); }

private:
    PlacingOutline m_placing;
};

// Records what a widget showed: "show" and "hide", with the status bar's
// message at that moment.
class ShowRecorder : public QObject {
public:
    ShowRecorder(QWidget* w, QStatusBar* bar) : m_bar(bar) { w->installEventFilter(this); }
    QStringList events;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            events << QStringLiteral("show:") + m_bar->currentMessage();
        else if (e->type() == QEvent::Hide)
            events << QStringLiteral("hide");
        return false;
    }

private:
    QStatusBar* m_bar;
};

using vlmtest::waitForJobEnd;

// The titles of the root's children in a database file, opened anew.
QStringList topTitles(const QString& path)
{
    QStringList titles;
    const QString name = QStringLiteral("tfc-") + QUuid::createUuid().toString(QUuid::Id128);
    VlmDB db;
    if (!db.open(name, path, false) || !db.verifyMetadata() || !db.loadTree() || !db.hasRoot())
        return {QStringLiteral("cannot load ") + path};
    for (snc::cit* c : db.root()->children())
        titles << c->title();
    db.close();
    return titles;
}

QStringList topTitles(ktTopic* root)
{
    QStringList titles;
    for (snc::cit* c : root->children())
        titles << c->title();
    return titles;
}

QAction* menuAction(MainWindow* w, const QString& menu, const QString& text)
{
    for (QAction* m : w->menuBar()->actions()) {
        if (m->text() != menu || !m->menu())
            continue;
        for (QAction* a : m->menu()->actions())
            if (a->text() == text)
                return a;
    }
    return nullptr;
}

} // namespace

class TstFileCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        vlm::initResources();
        dbp::installJobStarters();
    }
    void cleanupTestCase() { dbp::setJobStarters({}, {}); }
    void backupsIntoDatedFolders();
    void backupFailures();
    void cancelledBackupLeavesNoFolder();
    void stoppedJobLeavesNoFolder_data();
    void stoppedJobLeavesNoFolder();
    void exportOfTheSelection();
    void exportWithoutSelectionRefused();
    void backupAndExportToldWhileJobRuns();
    void importOfTheOpenFileRefused();
    void importOfAnotherFile();
    void importWhileReading_data();
    void importWhileReading();
    void importOfAnImageFolder();
    void keysTypedWhileAJobEnds_data();
    void keysTypedWhileAJobEnds();
    void deleteDropboxToken();
    void quitClosesTheWindowFirst();
    void graphTypeFromAnAction();
};

void TstFileCommands::backupsIntoDatedFolders()
{
    Program p;
    vlmtest::FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC));
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    const QStringList expected = topTitles(dbp::dataDB()->root());
    QVERIFY(!expected.isEmpty());
    ShowRecorder bar(w->progressBar(), w->statusBar());
    ShowRecorder cancel(w->cancelButton(), w->statusBar());
    const QString target = p.root.file("backups");
    QVERIFY(QDir().mkpath(target));

    for (const QString& folder : {QStringLiteral("velmora-backup-05.03.2026"), QStringLiteral("velmora-backup-05.03.2026_1")}) {
        bar.events.clear();
        cancel.events.clear();
        p.prompter.answerText(target);
        QVERIFY(menuAction(w, "&File", "Backup"));
        menuAction(w, "&File", "Backup")->trigger();
        QVERIFY(waitForJobEnd());
        QCOMPARE(p.prompter.last().kind, QStringLiteral("file"));
        QCOMPARE(p.prompter.last().title, QStringLiteral("dir"));
        QCOMPARE(p.prompter.last().text, QStringLiteral("Open Directory"));
        // Progress and Cancel were shown while the job ran, and went after.
        QTRY_VERIFY(!w->statusBar()->isVisible());
        QVERIFY2(!bar.events.isEmpty() && bar.events.first().startsWith("show:Backup of the database into '" + target + "/" + folder + "'"), qPrintable(bar.events.join('|')));
        QCOMPARE(bar.events.last(), QStringLiteral("hide"));
        QVERIFY2(cancel.events.contains("hide") && cancel.events.first().startsWith("show:"), qPrintable(cancel.events.join('|')));
        QVERIFY(!w->progressBar()->isVisible());
        QVERIFY(!w->cancelButton()->isVisible());
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Ready"));
        // The whole outline, read from the new file.
        QCOMPARE(topTitles(target + "/" + folder + "/v6-velmora.n8d"), expected);
    }
    QCOMPARE(QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({"velmora-backup-05.03.2026", "velmora-backup-05.03.2026_1"}));
    QCOMPARE(p.prompter.problems(), QStringList());
}

// A folder that cannot be made, and a backup without a database: the user
// is told, nothing starts, nothing is left behind.
void TstFileCommands::backupFailures()
{
    Program p;
    vlmtest::FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC));
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    // The directory chosen is a file.
    const QString notADir = p.root.file("plain-file");
    QVERIFY(QFile(notADir).open(QIODevice::WriteOnly));
    vlmtest::MessageCapture capture;
    p.prompter.answerText(notADir);
    w->fileBackup();
    const QString text = QStringLiteral("Failed to create folder '%1'").arg(notADir + "/velmora-backup-05.03.2026");
    QCOMPARE(p.prompter.last().kind, QStringLiteral("error"));
    QCOMPARE(p.prompter.last().text, text);
    QVERIFY(capture.contains(text));
    QVERIFY(!dbp::isBKJobRunning());
    // No directory chosen: nothing at all.
    const int asked = p.prompter.asked().size();
    w->fileBackup();
    QCOMPARE(p.prompter.asked().size(), asked + 1);
    QCOMPARE(p.prompter.last().kind, QStringLiteral("file"));
    QVERIFY(!dbp::isBKJobRunning());

    w->fileClose();
    QVERIFY(!dbp::isDataDBOpen());
    w->fileBackup();
    const QString closed = QStringLiteral("Data root not found. Probably DB is closed. Please restart application.");
    QCOMPARE(p.prompter.last().kind, QStringLiteral("error"));
    QCOMPARE(p.prompter.last().text, closed);
    QVERIFY(capture.contains(closed));
    QCOMPARE(QDir(p.root.path()).entryList({"velmora-*"}, QDir::Dirs), QStringList());
}

// A backup cancelled with the status bar's Cancel leaves no dated folder,
// so the next backup of the day takes the plain name, not "_1".
void TstFileCommands::cancelledBackupLeavesNoFolder()
{
    Program p;
    vlmtest::FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC));
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    const QString target = p.root.file("backups");
    QVERIFY(QDir().mkpath(target));
    {
        // The job waits where it first places an item in its new tree, so
        // the click lands while it runs.
        QMutexLocker hold(&childrenMutex());
        p.prompter.answerText(target);
        menuAction(w, "&File", "Backup")->trigger();
        QVERIFY(dbp::isBKJobRunning());
        QTRY_VERIFY(w->cancelButton()->isVisible());
        p.prompter.answer(dbp::Prompter::Yes);
        QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        QVERIFY(p.prompter.last().text.startsWith(QStringLiteral("Are you sure you want to cancel job 'Backup of the database into '")));
        QVERIFY(dbp::isBKJobCancelRequested());
    }
    QVERIFY(waitForJobEnd());
    QTRY_VERIFY(!w->statusBar()->isVisible());
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    p.prompter.answerText(target);
    menuAction(w, "&File", "Backup")->trigger();
    QVERIFY(waitForJobEnd());
    QTRY_VERIFY(!w->statusBar()->isVisible());
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"velmora-backup-05.03.2026"}));
    QCOMPARE(topTitles(target + "/velmora-backup-05.03.2026/v6-velmora.n8d"), topTitles(dbp::dataDB()->root()));
    QCOMPARE(p.prompter.problems(), QStringList());
}

void TstFileCommands::stoppedJobLeavesNoFolder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("byClose"); // "Yes" to the close's question, else Cancel in the status bar
    // Where the job stands when it is stopped: while the window takes its
    // snapshot of the data file, once its file is made, or once it has
    // copied a picture of the selected topic beside it.
    QTest::addColumn<QString>("point");
    for (const char* point : {"snapshot", "opened", "copied"}) {
        for (const bool byClose : {false, true}) {
            const char* how = byClose ? "stopped by the close" : "cancelled";
            QTest::addRow("Backup, %s at %s", how, point) << "Backup" << "velmora-backup-05.03.2026" << byClose << point;
            QTest::addRow("Export selected, %s at %s", how, point)
                << "Export selected" << "velmora-export-05.03.2026" << byClose << point;
        }
    }
}

// File / Backup and File / Export selected stopped while they run (Cancel
// in the status bar, or Yes to the close's question): the dated folder
// made for them goes with the rest of their work, whatever the window does
// after, and so does their record beside the data file. Cancelled, the
// next one of the day takes the plain name again.
void TstFileCommands::stoppedJobLeavesNoFolder()
{
    QFETCH(QString, command);
    QFETCH(QString, folder);
    QFETCH(bool, byClose);
    QFETCH(QString, point);
    Program p;
    vlmtest::FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC));
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    // The outline's root is selected: Export selected copies it whole. Two
    // pictures of its first topic, with their files.
    ProtoGItem* row = p.outline()->selectedGItem();
    QVERIFY(row && row->item() == dbp::dataDB()->root() && dbp::dataDB()->root()->childCount() > 0);
    auto* selected = static_cast<ktItem*>(dbp::dataDB()->root()->childAt(0));
    for (const QString& name : {QStringLiteral("one.png"), QStringLiteral("two.png")})
        selected->addImage(new ktImageAttachment(name, QStringLiteral("/pictures/") + name));
    QVERIFY(selected->ensureAttachmentsPersistant(ktItem::pf_IMAGES));
    QCOMPARE(wt::fileValue(wt::defaultDbPath(p.root), QStringLiteral("SELECT count(*) FROM vlm_images")).toInt(), 2);
    for (const QString& name : {QStringLiteral("one.png"), QStringLiteral("two.png")})
        QVERIFY(vlmtest::writePicture(dbp::currentDbFolder() + QStringLiteral("mp/%1/%2").arg(selected->id()).arg(name), 12, 10));
    const QString target = p.root.file("exports");
    QVERIFY(QDir().mkpath(target));
    // The job stands at the point until it is asked to stop (a safety cap
    // only); the window's snapshot steps wait there with the loop turning.
    auto held = std::make_shared<std::atomic<bool>>(false);
    dbp::setExportJobHook([held, point](const QString& at) {
        if (at != point || *held)
            return;
        *held = true;
        QDeadlineTimer cap(vlmtest::kWaitCapMs);
        while (!dbp::isBKJobCancelRequested() && !cap.hasExpired())
            QThread::msleep(1);
    });
    if (point == QLatin1String("snapshot"))
        dbp::GuiSteps::setHoldForTests([held](dbp::StepPoint) {
            *held = true;
            return !dbp::isBKJobCancelRequested();
        });
    const auto unhook = qScopeGuard([] {
        dbp::setExportJobHook(nullptr);
        dbp::GuiSteps::setHoldForTests(nullptr);
    });
    p.prompter.answerText(target);
    menuAction(w, "&File", command)->trigger();
    QVERIFY(QTest::qWaitFor([&held] { return bool(*held) || !dbp::isBKJobRunning(); }, vlmtest::kWaitCapMs));
    QVERIFY(*held);
    QCOMPARE(QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({folder}));
    p.prompter.answer(dbp::Prompter::Yes);
    if (byClose) {
        w->close();
        VLM_TRY_VERIFY(!w->isVisible());
    } else {
        QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        QVERIFY(p.prompter.last().text.startsWith(QStringLiteral("Are you sure you want to cancel job '")));
    }
    QVERIFY(waitForJobEnd());
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(dbp::unfinishedFilesRecordPath(wt::defaultDbPath(p.root))));
    QCOMPARE(p.prompter.problems(), QStringList());
    if (byClose)
        return;
    QTRY_VERIFY(!w->statusBar()->isVisible());
    dbp::setExportJobHook(nullptr);
    dbp::GuiSteps::setHoldForTests(nullptr);
    p.prompter.answerText(target);
    menuAction(w, "&File", command)->trigger();
    QVERIFY(waitForJobEnd());
    QCOMPARE(QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({folder}));
    QVERIFY(QFileInfo::exists(target + QLatin1Char('/') + folder + QStringLiteral("/v6-velmora.n8d")));
}

void TstFileCommands::exportOfTheSelection()
{
    Program p;
    vlmtest::FixedClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 0), Qt::UTC));
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    ProtoGItem* row = p.outline()->selectedGItem();
    QVERIFY(row);
    const QString title = row->item()->title();
    p.prompter.answerText(p.root.path());
    w->exportDB();
    QVERIFY(waitForJobEnd());
    QCOMPARE(topTitles(p.root.file("velmora-export-31.12.2026/v6-velmora.n8d")), QStringList({title}));
}

void TstFileCommands::exportWithoutSelectionRefused()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    p.scene()->qScene()->clearSelection();
    QVERIFY(!p.outline()->selectedGItem());
    const int asked = p.prompter.asked().size();
    menuAction(w, "&File", "Export selected")->trigger();
    QCOMPARE(p.prompter.asked().size(), asked + 1);
    QCOMPARE(p.prompter.last().kind, QStringLiteral("message"));
    QCOMPARE(p.prompter.last().text, QStringLiteral("Select an item to proceed"));
    QVERIFY(!dbp::isBKJobRunning());
    QCOMPARE(QDir(p.root.path()).entryList({"velmora-export*"}, QDir::Dirs), QStringList());
}

void TstFileCommands::backupAndExportToldWhileJobRuns()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    auto* job = new WaitingJob;
    QVERIFY(job->startJob());
    for (const char* command : {"Backup", "Export selected", "Import Velmora Data", "Import Images Directory"}) {
        const int asked = p.prompter.asked().size();
        menuAction(w, "&File", command)->trigger();
        QCOMPARE(p.prompter.asked().size(), asked + 1);
        QCOMPARE(p.prompter.last().kind, QStringLiteral("message"));
        QVERIFY2(p.prompter.last().text.startsWith(QStringLiteral("Backgound Job")), qPrintable(p.prompter.last().text));
    }
    dbp::cancelAndWaitForBKJob();
    QCOMPARE(QDir(p.root.path()).entryList({"velmora-*"}, QDir::Dirs), QStringList());
    QCOMPARE(p.prompter.problems(), QStringList());
}

void TstFileCommands::importOfTheOpenFileRefused()
{
    Program p;
    p.make = [] { return new PlacingWindow; };
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    const QStringList before = topTitles(dbp::dataDB()->root());
    // Named another way: the same file all the same.
    p.prompter.answerText(p.root.path() + "/./v6-velmora.n8d");
    menuAction(w, "&File", "Import Velmora Data")->trigger();
    QCOMPARE(p.prompter.asked().at(p.prompter.asked().size() - 2).text, QStringLiteral("Import Velmora Data"));
    QCOMPARE(p.prompter.asked().at(p.prompter.asked().size() - 2).entries.value(1), QStringLiteral("Velmora DB (*.n8d)"));
    QCOMPARE(p.prompter.last().kind, QStringLiteral("message"));
    QCOMPARE(p.prompter.last().text,
             QStringLiteral("You selected file for import that is the same as currently opened. Aborted."));
    QVERIFY(!dbp::isBKJobRunning());
    QCOMPARE(topTitles(dbp::dataDB()->root()), before);
}

namespace {

// A data folder with the default database and a copy of it in "other", the
// file to import; empty when it could not be made.
QString prepareOtherFile(Program& p)
{
    p.make = [] { return new PlacingWindow; };
    const QString other = p.root.file("other/v6-velmora.n8d");
    if (!wt::prepareDefaultDb(p.root) || !QDir().mkpath(p.root.file("other"))
        || !QFile::copy(wt::defaultDbPath(p.root), other))
        return QString();
    QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner);
    return other;
}

} // namespace

void TstFileCommands::importOfAnotherFile()
{
    Program p;
    const QString other = prepareOtherFile(p);
    QVERIFY(!other.isEmpty());
    MainWindow* w = p.start();
    QVERIFY(w);
    const QStringList inside = topTitles(other);
    const int count = dbp::dataDB()->root()->childCount();
    p.prompter.answerText(other);
    menuAction(w, "&File", "Import Velmora Data")->trigger();
    QVERIFY(waitForJobEnd());
    // A new topic at the end of the root, holding the file's outline, and
    // selected.
    RootTopic* root = dbp::dataDB()->root();
    QCOMPARE(root->childCount(), count + 1);
    auto* imported = dynamic_cast<ktTopic*>(root->childAt(count));
    QVERIFY(imported);
    QCOMPARE(topTitles(imported), inside);
    QTRY_VERIFY(p.outline()->selectedGItem() && p.outline()->selectedGItem()->item() == imported);
}

namespace {

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

// The rows of the tree table of a file, read on a connection of its own.
int treeRows(const QString& path)
{
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tree-rows"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM vlm_tree")) && q.next())
                rows = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tree-rows"));
    return rows;
}

bool setFilePassword(const QString& path, const QString& password)
{
    bool set = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("file-password"));
        db.setDatabaseName(path);
        set = db.open() && DbConfig::setPassword(db, QString(), password, QString(), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("file-password"));
    return set;
}

} // namespace

// The file is read by the job, away from the window: while the read waits
// for the file's own password, the window shows the job's progress and
// Cancel, and its Cancel or a close of the window is asked and stops the
// import with nothing of it kept.
void TstFileCommands::importWhileReading_data()
{
    QTest::addColumn<QString>("stop");
    QTest::newRow("Cancel of the status bar") << "cancel";
    QTest::newRow("close of the window") << "close";
}

void TstFileCommands::importWhileReading()
{
    QFETCH(QString, stop);
    dbp::setPasswordIterationsForTests(1000);
    const auto iterations = qScopeGuard([] { dbp::setPasswordIterationsForTests(0); });
    Program p;
    const QString other = prepareOtherFile(p);
    QVERIFY(!other.isEmpty());
    QVERIFY(setFilePassword(other, QStringLiteral("secret")));
    MainWindow* w = p.start();
    QVERIFY(w);
    const QString dataFile = dbp::dbFilePath();
    const QStringList before = topTitles(dbp::dataDB()->root());
    const int rows = treeRows(dataFile);
    QVERIFY(rows > 0);
    const QByteArray otherHash = fileHash(other);

    bool shownWhileReading = false;
    QString label;
    p.prompter.answerText(other).answerText(QStringLiteral("secret"));
    // The box after the file dialog: the password box of the file, asked
    // while the job reads it.
    const auto whileReading = [&] {
        QVERIFY(dbp::isBKJobRunning());
        shownWhileReading = w->progressBar()->isVisible() && w->cancelButton()->isVisible();
        label = w->statusBar()->currentMessage();
        p.prompter.answer(dbp::Prompter::Yes);
        if (stop == QLatin1String("cancel"))
            QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        else
            QVERIFY(!w->close()); // asked; carried out once the job has ended
    };
    p.prompter.duringNextBox([&] { p.prompter.duringNextBox(whileReading); });
    menuAction(w, "&File", "Import Velmora Data")->trigger();
    QVERIFY(waitForJobEnd());
    if (stop != QLatin1String("cancel"))
        VLM_TRY_VERIFY(!w->isVisible());
    if (stop != QLatin1String("cancel"))
        VLM_TRY_VERIFY(!w->isVisible());
    // Nothing of it in the file.
    QCOMPARE(treeRows(dataFile), rows);
    QCOMPARE(p.prompter.count(QStringLiteral("password")), 1);
    QVERIFY(shownWhileReading);
    QCOMPARE(label, QStringLiteral("Import file '%1'").arg(other));
    QCOMPARE(p.prompter.last().kind, QStringLiteral("question"));
    if (stop == QLatin1String("cancel")) {
        QCOMPARE(p.prompter.last().text, QStringLiteral("Are you sure you want to cancel job 'Import file '%1'1/4'").arg(other));
        QVERIFY(dbp::isDataDBOpen());
        QCOMPARE(topTitles(dbp::dataDB()->root()), before);
    } else {
        QCOMPARE(p.prompter.last().text,
                 QStringLiteral("Background job 'Import file '%1'' is running. Stop it now? Stopped, its work is "
                                "thrown away: nothing of it is kept.\n\nWith No the window closes once the job has "
                                "finished.")
                     .arg(other));
        QVERIFY(!dbp::isDataDBOpen());
    }
    QVERIFY(!dbp::isBKJobRunning());
    QCOMPARE(p.prompter.count(QStringLiteral("error")), 0);
    // The file read unchanged, no copy left.
    QCOMPARE(fileHash(other), otherHash);
    QCOMPARE(QDir(p.root.path()).entryList({QStringLiteral("tmp-import-*")}, QDir::Dirs | QDir::Hidden), QStringList());
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("import-tmp-db")));
}

void TstFileCommands::importOfAnImageFolder()
{
    Program p;
    p.make = [] { return new PlacingWindow; };
    QVERIFY(wt::prepareDefaultDb(p.root));
    const QString folder = p.root.file("Holiday");
    QVERIFY(QDir().mkpath(folder));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(folder + "/a.png"));
    QVERIFY(picture.save(folder + "/b.png"));
    MainWindow* w = p.start();
    QVERIFY(w);
    const int count = dbp::dataDB()->root()->childCount();
    p.prompter.answerText(folder);
    menuAction(w, "&File", "Import Images Directory")->trigger();
    QCOMPARE(p.prompter.last().text, QStringLiteral("Open Directory"));
    // The folder is walked in a job; its end makes the topic and starts the
    // job that makes the files.
    RootTopic* root = dbp::dataDB()->root();
    QTRY_COMPARE(root->childCount(), count + 1);
    QVERIFY(waitForJobEnd());
    QCOMPARE(root->childAt(count)->title(), QStringLiteral("Holiday - imported"));
}

namespace {

// The plain text of the notes of the item with the id, in a closed file.
QString fileNotes(const QString& path, int id)
{
    return wt::fileValue(path, QStringLiteral("SELECT coalesce(group_concat(note_plain_text, '|'), '') FROM vlm_notes "
                                              "WHERE oid = %1")
                                   .arg(id))
        .toString();
}

} // namespace

// A job runs while the user types into a topic's note in a workspace card
// (the selected topic's, or a second card's): keys typed while the job runs
// (File / Import is held before the unit that places its copy, and between
// that unit and its end, so that keys meet each of its last steps), and
// keys typed after its end. Every key lands in the note the card showed
// when it was typed; the end leaves the selection and the cards where the
// user works, and the status bar says where a new topic is. The file read
// again holds the keys in that note, and the new topic's note as it came.
void TstFileCommands::keysTypedWhileAJobEnds_data()
{
    QTest::addColumn<QString>("command");
    // Typed into the card of the selected topic, or into a second card of
    // the workspace showing another topic (the selection's card is the
    // other one).
    QTest::addColumn<bool>("secondCard");
    QTest::newRow("File / Import") << "Import Velmora Data" << false;
    QTest::newRow("File / Import, a second card") << "Import Velmora Data" << true;
    QTest::newRow("Import Images Directory") << "Import Images Directory" << false;
    // Its end only refreshes the outline.
    QTest::newRow("Backup, a second card") << "Backup" << true;
}

void TstFileCommands::keysTypedWhileAJobEnds()
{
    QFETCH(QString, command);
    QFETCH(bool, secondCard);
    const bool database = command == QLatin1String("Import Velmora Data");
    const bool backup = command == QLatin1String("Backup");
    Program p;
    const QString other = prepareOtherFile(p);
    QVERIFY(!other.isEmpty());
    const QString folder = wt::pictureFolder(p.root, QStringLiteral("Holiday"), 2);
    QVERIFY(!folder.isEmpty());
    // The outline's reaction to an image folder placed, as main installs it.
    installImportedTopicLocator();
    const auto noLocator = qScopeGuard([] { dbp::setImportedTopicLocator({}); });
    MainWindow* w = p.start();
    QVERIFY(w);
    mainModel()->setRootTopic(dbp::dataDB()->root());
    w->setMainPolicy(op_CLASSIC);
    updateMainView(-1, false);
    WspaceCardsLayout* cards = p.outline()->cardsLayout();
    QVERIFY(cards);
    // Two cards side by side.
    if (secondCard)
        p.outline()->setWorkspaceLayoutType(1);
    RootTopic* root = dbp::dataDB()->root();
    const int count = root->childCount();
    ktTopic* edited = wt::topicTitled(secondCard ? QStringLiteral("Words") : QStringLiteral("Topics and notes"));
    ktTopic* selected = wt::topicTitled(QStringLiteral("Topics and notes"));
    QVERIFY(edited && selected);
    selected->expandAncestors();
    edited->expandAncestors();
    updateMainView(-1, false);
    const int editedId = edited->id();
    const QString file = wt::defaultDbPath(p.root);
    const QString note = fileNotes(file, editedId);
    QVERIFY(!note.isEmpty());

    // A click on the row shows its topic in the current card.
    OutlineView* view = p.outline()->mainView();
    const auto clickRow = [&](ktTopic* topic) {
        ProtoGItem* row = p.scene()->findGItem(topic);
        QVERIFY(row);
        view->ensureVisible(row->gItem());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->mapFromScene(row->gItem()->sceneBoundingRect().center()));
        QTRY_VERIFY(p.outline()->selectedGItem() && p.outline()->selectedGItem()->item() == topic);
        QTRY_VERIFY(cards->currentCardIfAny() && cards->currentCardIfAny()->item() == topic);
    };
    // A click into a card's note makes the card the current one.
    const auto clickNote = [](CardHolder* c) {
        QVERIFY(c->noteEdit());
        QTRY_VERIFY(c->noteEdit()->isVisible());
        QTest::mouseClick(c->noteEdit()->viewport(), Qt::LeftButton);
        QTRY_VERIFY(c->noteEdit()->hasFocus());
    };
    clickRow(edited);
    CardHolder* card = cards->currentCardIfAny();
    if (secondCard) {
        QCOMPARE(cards->cards().size(), 2);
        CardHolder* next = cards->cards().at(cards->cards().at(0) == card ? 1 : 0);
        clickNote(next);
        QCOMPARE(cards->currentCardIfAny(), next);
        clickRow(selected);
        QCOMPARE(next->item(), static_cast<ktItem*>(selected));
        QCOMPARE(card->item(), static_cast<ktItem*>(edited));
    }
    // The note of the edited topic, in its workspace card, takes the keys.
    clickNote(card);
    NoteEdit* edit = card->noteEdit();
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    QString typed;
    const auto type = [&](const QString& keys) {
        QVERIFY(edit->hasFocus());
        QCOMPARE(card->item(), static_cast<ktItem*>(edited));
        QTest::keyClicks(edit, keys);
        typed += keys;
    };

    // The import's last steps held in turn; nothing held once it is null.
    std::optional<dbp::StepPoint> holdAt;
    bool reached = false;
    dbp::GuiSteps::setHoldForTests([&](dbp::StepPoint point) {
        if (!holdAt || point != *holdAt)
            return false;
        reached = true;
        return true;
    });
    const auto release = qScopeGuard([] { dbp::GuiSteps::setHoldForTests({}); });
    if (database)
        holdAt = dbp::StepPoint::Place;
    const QString backups = p.root.file(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(backups));
    p.prompter.answerText(database ? other : backup ? backups : folder);
    // Chosen as from the menu's keys: the note keeps the keyboard.
    QAction* action = menuAction(w, "&File", command);
    QVERIFY(action && action->isEnabled());
    action->trigger();
    // The job has begun; its end runs from the event loop, not before.
    QVERIFY(dbp::isBKJobRunning());
    type(QStringLiteral(" one"));
    if (database) {
        QTRY_VERIFY(reached);
        QCOMPARE(root->childCount(), count);
        type(QStringLiteral(" two"));
        reached = false;
        holdAt = dbp::StepPoint::End;
        QTRY_VERIFY(reached);
        // In place, not yet told.
        QCOMPARE(root->childCount(), count + 1);
        type(QStringLiteral(" three"));
        holdAt.reset();
    }
    // The walk of the folder is followed by the job that makes its files.
    QTRY_COMPARE(root->childCount(), count + (backup ? 0 : 1));
    QVERIFY(waitForJobEnd());
    QVERIFY(vlmtest::settleModel());
    QVERIFY(p.outline()->selectedGItem() && p.outline()->selectedGItem()->item() == selected);
    int madeId = -1;
    // The imported copy of the edited topic.
    int copyId = -1;
    if (!backup) {
        auto* made = dynamic_cast<ktTopic*>(root->childAt(count));
        QVERIFY(made);
        madeId = made->id();
        std::vector<ktItem*> below;
        made->collectDescendants(below);
        for (ktItem* item : below)
            if (item->title() == edited->title())
                copyId = item->id();
        QCOMPARE(copyId != -1, database);
        const QString title = database ? QStringLiteral("`Imported from ") + other : QStringLiteral("Holiday - imported");
        QCOMPARE(made->title(), title);
        QCOMPARE(w->jobResult(), QStringLiteral("Imported '%1' is under '%2'.").arg(title, root->title()));
    } else {
        QCOMPARE(w->jobResult(), QString());
    }
    type(QStringLiteral(" after"));
    QCOMPARE(p.prompter.count(QStringLiteral("error")), 0);

    p.stop();
    QCOMPARE(fileNotes(file, editedId), note + typed);
    if (!backup)
        QCOMPARE(fileNotes(file, madeId), QString());
    if (copyId != -1)
        QCOMPARE(fileNotes(file, copyId), note);
}

void TstFileCommands::deleteDropboxToken()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    const QString token = DBoxSyncPoint::tokenFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(token).path()));
    {
        QFile f(token);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("token\nsecret\n");
    }
    // No: the file stays.
    p.prompter.answer(dbp::Prompter::No);
    w->clearDropboxToken();
    QCOMPARE(p.prompter.last().text,
             QStringLiteral("Please confirm deleting local token to the Dropbox.\nYou will have to sign in again into Dropbox."));
    QVERIFY(QFile::exists(token));
    p.prompter.answer(dbp::Prompter::Yes);
    w->clearDropboxToken();
    QVERIFY(!QFile::exists(token));
    QCOMPARE(p.prompter.last().text, QStringLiteral("Dropbox Token file delete."));
    p.prompter.answer(dbp::Prompter::Yes);
    w->clearDropboxToken();
    QCOMPARE(p.prompter.last().text, QStringLiteral("Token file not found."));
    // A token that cannot be removed (a folder holding a file).
    QVERIFY(QDir().mkpath(token + "/x"));
    vlmtest::MessageCapture capture;
    p.prompter.answer(dbp::Prompter::Yes);
    w->clearDropboxToken();
    QVERIFY(capture.contains("failed to delete token file"));
    QCOMPARE(p.prompter.last().text,
             QStringLiteral("Failed to remove Dropbox Token %1. You might have to reboot your computer to make sure it "
                            "is not used by any program.")
                 .arg(token));
    QVERIFY(QFileInfo(token).isDir());
}

void TstFileCommands::quitClosesTheWindowFirst()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QAction* quit = menuAction(w, "&File", "&Quit");
    QVERIFY(quit);
    // Refused while a sync runs: the window and the database stay.
    dbp::setSyncRunning(true);
    quit->trigger();
    dbp::setSyncRunning(false);
    QVERIFY(w->isVisible());
    QVERIFY(dbp::isDataDBOpen());
    // Otherwise the final save stores the view, the database closes, the
    // window goes.
    QVERIFY(wt::clickTab(w->mainTabs(), op_ICARD));
    QCOMPARE(w->policy(), int(op_ICARD));
    quit->trigger();
    QVERIFY(!w->isVisible());
    QVERIFY(!dbp::isDataDBOpen());
    QCOMPARE(wt::configValue(wt::defaultDbPath(p.root), QStringLiteral("main-policy")), int(op_ICARD));
}

// Only an engine the layout library has is stored.
void TstFileCommands::graphTypeFromAnAction()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QAction circo(QStringLiteral("circo"));
    QAction bogus(QStringLiteral("no-such-engine"));
    for (QAction* a : {&circo, &bogus})
        connect(a, &QAction::triggered, w, &MainWindow::graphTypeChanged);
    QVERIFY(dbp::isGraphLayoutAvailable("circo"));
    circo.trigger();
    QCOMPARE(AppSettings::graphType(), QStringLiteral("circo"));
    bogus.trigger();
    QCOMPARE(AppSettings::graphType(), QStringLiteral("circo"));
    QCOMPARE(QSettings(AppSettings::settingsFilePath(), QSettings::IniFormat).value("graph-type").toString(),
             QStringLiteral("circo"));
}

QTEST_MAIN(TstFileCommands)
#include "tst_file_commands.moc"
