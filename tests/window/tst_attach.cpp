// Binding the windows to the data database: what the final save stores,
// what the attach restores (outline root, selection; the policy at the next
// start only), a stored outline root that is gone, the requests from
// another thread, and what closing and switching refuse or wait for.
#include "app/outline-title-edit.h"
#include "db/dbp-sql.h"
#include "editors/card-holder.h"
#include "dialog-settle.h"
#include "frame/window-services.h"
#include "model/ktnote.h"
#include "sync/bk-job.h"
#include "sync/bk-thread.h"
#include "vlm-resources.h"
#include "outlinefixture.h"
#include "windowfixture.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextEdit>
#include <QThread>
#include <QSplitter>
#include <QtTest>

#include <thread>

using wt::Program;

namespace {

// Clicks the row of the item in the main scene.
bool clickRow(Program& p, ktItem* item)
{
    ProtoGItem* row = p.scene()->findGItem(item);
    if (!row)
        return false;
    OutlineView* view = p.outline()->mainView();
    const QPointF centre = row->gItem()->sceneBoundingRect().center();
    view->ensureVisible(row->gItem());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(centre));
    return p.scene()->selectedGItem(false) == row;
}

int selectedId(Program& p)
{
    ProtoGItem* row = p.scene()->selectedGItem(false);
    return row ? row->item()->id() : -1;
}

// Tells in which thread and in which order the three requests ran.
QAtomicInt g_sequence;
class ProbeWindow : public MainWindow {
public:
    QStringList runs;
    void finalSave() override
    {
        MainWindow::finalSave();
        record(QStringLiteral("finalSave"));
    }
    void detachGui() override
    {
        MainWindow::detachGui();
        record(QStringLiteral("detach"));
    }
    void attachGui() override
    {
        MainWindow::attachGui();
        record(QStringLiteral("attach"));
    }

private:
    void record(const QString& what)
    {
        const bool gui = QThread::currentThread() == qApp->thread();
        runs << QStringLiteral("%1:%2:%3").arg(what).arg(gui ? "gui" : "other").arg(++g_sequence);
    }
};

} // namespace

using wt::WaitingJob;

class TstAttach : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { vlm::initResources(); }
    void closeAndReopenRestoresRootAndSelection();
    void nextStartRestoresThePolicy();
    void deletedOutlineRootFallsBackToTheRoot();
    void unsetValuesSelectNothing();
    void finalSaveWithoutDatabaseWritesNothing();
    void notePanelWidthStoredOnlyWhenMoved();
    void requestsFromAnotherThreadWaitForTheGuiThread();
    void finalSaveKeepsTheNoteBeingEdited();
    void closeKeepsTheTitleBeingTyped_data();
    void closeKeepsTheTitleBeingTyped();
    void selectionAloneWritesNoNote();
    void closeAndOpenRefusedWhileJobRuns();
    void switchWaitsForRunningJob();
};

void TstAttach::closeAndReopenRestoresRootAndSelection()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    ktTopic* basics = wt::topicTitled(QStringLiteral("Getting started"));
    ktTopic* todos = wt::topicTitled(QStringLiteral("To-dos"));
    QVERIFY(basics && todos);
    const int basicsId = basics->id();
    const int todosId = todos->id();
    QVERIFY(showItemInPolicy(basics, op_CLASSIC));
    w->refreshMainView();
    QVERIFY(clickRow(p, todos));

    // File / Close: the state is in the file, the windows show nothing.
    p.outline()->setSearchText(QStringLiteral("cabinet"));
    w->fileClose();
    QVERIFY(!dbp::isDataDBOpen());
    const QString path = wt::defaultDbPath(p.root);
    QCOMPARE(wt::configValue(path, QStringLiteral("curr-hoisted")), basicsId);
    QCOMPARE(wt::configValue(path, QStringLiteral("curr-oid")), todosId);
    QCOMPARE(wt::configValue(path, QStringLiteral("main-policy")), 1);
    QCOMPARE(AppSettings::lastSearch(), QStringLiteral("cabinet"));
    QCOMPARE(w->policy(), -1);
    QCOMPARE(mainModel()->outlineRoot(), nullptr);

    // Opened again: the same root and selection, in the classic policy.
    QVERIFY(dbp::switchToDB(QStringLiteral("default")));
    QCOMPARE(w->policy(), int(op_CLASSIC));
    QVERIFY(mainModel()->outlineRoot());
    QCOMPARE(mainModel()->outlineRoot()->id(), basicsId);
    QTRY_COMPARE(selectedId(p), todosId);
    QCOMPARE(p.outline()->searchText(), QStringLiteral("cabinet"));
    QCOMPARE(wt::rowTitles(p.scene()).value(0), QStringLiteral("Getting started"));
    QCOMPARE(w->windowTitle(), QStringLiteral("VelmoraOrganizer-Getting started"));
}

void TstAttach::nextStartRestoresThePolicy()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(wt::clickTab(w->mainTabs(), op_ICARD));
    QCOMPARE(w->policy(), int(op_ICARD));
    ktTopic* words = wt::topicTitled(QStringLiteral("Words"));
    QVERIFY(words);
    const int wordsId = words->id();
    QVERIFY(showItemInPolicy(words, op_CLASSIC));
    QVERIFY(wt::clickTab(w->mainTabs(), op_ICARD));
    p.stop();
    QCOMPARE(wt::configValue(wt::defaultDbPath(p.root), QStringLiteral("main-policy")), int(op_ICARD));

    w = p.start();
    QVERIFY(w);
    QCOMPARE(w->policy(), int(op_ICARD));
    QCOMPARE(mainModel()->outlineRoot()->id(), wordsId);
}

void TstAttach::deletedOutlineRootFallsBackToTheRoot()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    const QString path = wt::defaultDbPath(p.root);
    const int urgent =
        wt::fileValue(path, QStringLiteral("SELECT oid FROM vlm_tree WHERE title = 'Red for what is urgent'")).toInt();
    QVERIFY(urgent > 0);
    QVERIFY(wt::writeDbValues(path, {{QStringLiteral("curr-hoisted"), urgent}}));
    {
        QSqlDatabase c;
        QVERIFY(dbp::openConnection(c, QStringLiteral("cut"), path));
        QVERIFY(QSqlQuery(c).exec(QStringLiteral("DELETE FROM vlm_tree WHERE oid = %1").arg(urgent)));
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cut"));

    vlmtest::MessageCapture log;
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(log.contains(QStringLiteral("failed to located hoisted %1").arg(urgent)));
    QCOMPARE(mainModel()->outlineRoot(), static_cast<ktTopic*>(dbp::dataDB()->root()));
    QCOMPARE(w->policy(), int(op_CLASSIC));
    QCOMPARE(wt::rowTitles(p.scene()).value(0), dbp::dataDB()->root()->title());
}

void TstAttach::unsetValuesSelectNothing()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    vlmtest::MessageCapture log;
    MainWindow* w = p.start();
    QVERIFY(w);
    // A new database has stored neither: its root, nothing said about it.
    QVERIFY(!log.contains(QStringLiteral("failed to located")));
    QCOMPARE(mainModel()->outlineRoot(), static_cast<ktTopic*>(dbp::dataDB()->root()));
    // (The sample carries no sync record of its own: the load says so.)
    const QStringList errors = log.errors().filter(QRegularExpression(QStringLiteral("^(?!.*root DB record)")));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
}

void TstAttach::finalSaveWithoutDatabaseWritesNothing()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    w->fileClose();
    const QString path = wt::defaultDbPath(p.root);
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!before.isEmpty());
    w->finalSaveCall();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TstAttach::notePanelWidthStoredOnlyWhenMoved()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    wt::writeAppSetting(QStringLiteral("note-panel-width"), 333);
    MainWindow* w = p.start();
    QVERIFY(w);
    w->fileClose();
    QCOMPARE(AppSettings::notePanelWidth(), 333);
    QVERIFY(dbp::switchToDB(QStringLiteral("default")));
    OutlineMain* om = p.outline();
    QSplitter* split = om->splitter();
    const int shared = split->width() - split->handleWidth();
    split->setSizes({shared - 420, 420});
    om->noteSplitterMoved(shared - 420, 1);
    w->fileClose();
    QCOMPARE(AppSettings::notePanelWidth(), 420);
    QSettings ini(AppSettings::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("note-panel-width")).toInt(), 420);
}

void TstAttach::requestsFromAnotherThreadWaitForTheGuiThread()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    auto* probe = new ProbeWindow;
    p.make = [probe] { return probe; };
    QVERIFY(p.start());
    probe->runs.clear();
    QStringList returns;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        dbp::requestFinalSave();
        returns << QStringLiteral("finalSave:%1").arg(++g_sequence);
        dbp::requestDetachGui();
        returns << QStringLiteral("detach:%1").arg(++g_sequence);
        dbp::requestAttachGui();
        returns << QStringLiteral("attach:%1").arg(++g_sequence);
        done = true;
    });
    QTRY_VERIFY(done);
    worker.join();
    QCOMPARE(probe->runs.size(), 3);
    QCOMPARE(returns.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QStringList ran = probe->runs.at(i).split(':');
        const QStringList back = returns.at(i).split(':');
        QCOMPARE(ran.at(0), back.at(0));
        QCOMPARE(ran.at(1), QStringLiteral("gui"));
        // The slot ran before the request returned, and after the previous
        // request had returned.
        QVERIFY(ran.at(2).toInt() < back.at(1).toInt());
        if (i > 0)
            QVERIFY(returns.at(i - 1).split(':').at(1).toInt() < ran.at(2).toInt());
    }
    // Attached again.
    QCOMPARE(probe->policy(), int(op_CLASSIC));
}

void TstAttach::finalSaveKeepsTheNoteBeingEdited()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    ktTopic* topic = wt::topicTitled(QStringLiteral("Topics and notes"));
    QVERIFY(topic);
    const int nid = topic->ensureComment()->id();
    const int oid = topic->id();
    QVERIFY(showItemInPolicy(topic->parentTopic(), op_CLASSIC));
    w->refreshMainView();
    QVERIFY(clickRow(p, topic));
    QVERIFY(wt::clickTab(w->mainTabs(), op_NOTE));
    QCOMPARE(w->policy(), int(op_NOTE));
    QCOMPARE(w->mainCard()->item(), static_cast<ktItem*>(topic));
    QTextEdit* edit = w->mainCard()->noteEdit();
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, QStringLiteral(" typed just now"));
    QVERIFY(edit->document()->isModified());

    // Switching the database closes this one: the edit reaches its file.
    w->fileClose();
    const QString text =
        wt::fileValue(wt::defaultDbPath(p.root), QStringLiteral("SELECT note_plain_text FROM vlm_notes WHERE nid = %1").arg(nid))
            .toString();
    QVERIFY2(text.endsWith(QStringLiteral(" typed just now")), qPrintable(text));
    // And the note view stays what was shown when the file was stored.
    QCOMPARE(wt::configValue(wt::defaultDbPath(p.root), QStringLiteral("main-policy")), int(op_NOTE));
    QCOMPARE(wt::configValue(wt::defaultDbPath(p.root), QStringLiteral("curr-oid")), oid);
}

// A title typed in place and not yet applied when the database closes
// (File / Close by its key, the window closed) is the topic's title in the
// file, as a note being typed is.
void TstAttach::closeKeepsTheTitleBeingTyped_data()
{
    QTest::addColumn<bool>("windowClosed");
    QTest::newRow("File / Close") << false;
    QTest::newRow("window closed") << true;
}

void TstAttach::closeKeepsTheTitleBeingTyped()
{
    QFETCH(bool, windowClosed);
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    ktTopic* topic = wt::topicTitled(QStringLiteral("Topics and notes"));
    QVERIFY(topic);
    const int oid = topic->id();
    QVERIFY(showItemInPolicy(topic->parentTopic(), op_CLASSIC));
    w->refreshMainView();
    QVERIFY(clickRow(p, topic));
    OutlineView* view = p.outline()->mainView();
    QTest::keyClick(view->viewport(), Qt::Key_F2);
    QTRY_VERIFY(qobject_cast<OutlineTitleEdit*>(QApplication::focusWidget()));
    QWidget* editor = QApplication::focusWidget();
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(" renamed"));
    vlmtest::MessageCapture cap;
    if (windowClosed)
        p.stop();
    else
        w->fileClose();
    QVERIFY(!dbp::isDataDBOpen());
    QCOMPARE(wt::fileValue(wt::defaultDbPath(p.root), QStringLiteral("SELECT title FROM vlm_tree WHERE oid = %1").arg(oid))
                 .toString(),
             QStringLiteral("Topics and notes renamed"));
    QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join(QLatin1Char('\n'))));
}

// Topics gone through in the outline and opened in the note view: one
// without a note gets an empty one in memory to show, which reaches the
// file only with something typed into it. Not even when the topic is
// stored afterwards with all it holds (its row moved among its siblings
// by keys, which stores the parent with its children). Read from the file
// after the close, and again after the next start.
void TstAttach::selectionAloneWritesNoNote()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    const QStringList titles{QStringLiteral("T-A"), QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3"),
                             QStringLiteral("T-B"), QStringLiteral("B1"), QStringLiteral("T-C")};
    const QString file = s.file();
    // Per topic its note rows: how many, and their plain texts.
    const auto notesInFile = [&titles, &file] {
        const QString from = QStringLiteral("FROM vlm_notes n JOIN vlm_tree t ON n.oid = t.oid WHERE t.title = '%1'");
        QStringList out;
        for (const QString& title : titles)
            out << QStringLiteral("%1: %2 [%3]")
                       .arg(title)
                       .arg(wt::fileValue(file, QStringLiteral("SELECT count(*) ") + from.arg(title)).toInt())
                       .arg(wt::fileValue(file, QStringLiteral("SELECT group_concat(n.note_plain_text, '|') ")
                                                    + from.arg(title))
                                .toString());
        return out;
    };
    QStringList expected = notesInFile();
    for (const QString& line : expected)
        QVERIFY2(line.endsWith(QLatin1String(": 0 []")), qPrintable(line));

    ktTopic* a1 = wt::topicTitled(QStringLiteral("A1"));
    ktTopic* a2 = wt::topicTitled(QStringLiteral("A2"));
    ktTopic* a3 = wt::topicTitled(QStringLiteral("A3"));
    ktTopic* tb = wt::topicTitled(QStringLiteral("T-B"));
    ktTopic* tc = wt::topicTitled(QStringLiteral("T-C"));
    OutlineView* view = s.p.outline()->mainView();
    const auto selected = [&s] {
        ProtoGItem* row = s.p.scene()->selectedGItem(false);
        return row ? row->item() : nullptr;
    };
    // The selected row in the note view and back, nothing typed.
    const auto throughNoteView = [&s](ktItem* item) {
        QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
        QCOMPARE(s.w->mainCard()->item(), item);
        QCOMPARE(s.w->mainCard()->viewMode(), int(CardHolder::vm_NOTE));
        QCOMPARE(s.w->mainCard()->noteEdit()->toPlainText(), QString());
        QVERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
        QTRY_VERIFY(s.p.scene()->findGItem(item));
        QVERIFY(vlmtest::settleModel());
    };
    QVERIFY(clickRow(s.p, wt::topicTitled(QStringLiteral("T-A"))));
    QVERIFY(clickRow(s.p, a1));
    // Down the rows by keys.
    QTest::keyClick(view->viewport(), Qt::Key_Down);
    QTRY_COMPARE(selected(), static_cast<ktItem*>(a2));
    QTest::keyClick(view->viewport(), Qt::Key_Down);
    QTRY_COMPARE(selected(), static_cast<ktItem*>(a3));
    throughNoteView(a3);
    QVERIFY(clickRow(s.p, a1));
    throughNoteView(a1);
    QVERIFY(clickRow(s.p, tb));
    // Opened by key.
    QTest::keyClick(view->viewport(), Qt::Key_Right);
    QTRY_VERIFY(tb->isExpanded());
    QTRY_VERIFY(s.p.scene()->findGItem(tc));
    QVERIFY(vlmtest::settleModel());
    QVERIFY(clickRow(s.p, tc));
    throughNoteView(tc);
    QCOMPARE(notesInFile(), expected);

    // A1 moved below A2 by Ctrl+Down: T-A is stored with its children.
    QVERIFY(clickRow(s.p, a1));
    QTest::keyClick(view->viewport(), Qt::Key_Down, Qt::ControlModifier);
    QVERIFY(vlmtest::settleModel());
    QTRY_COMPARE(a1->parentTopic()->indexOfChild(a1), 1);
    QCOMPARE(wt::fileValue(file, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title = 'A1' AND pindex > "
                                                "(SELECT pindex FROM vlm_tree WHERE title = 'A2')"))
                 .toInt(),
             1);
    QCOMPARE(notesInFile(), expected);

    // A2's note typed in the note view: written when the view is left.
    QTRY_VERIFY(s.p.scene()->findGItem(a2));
    QVERIFY(clickRow(s.p, a2));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
    QCOMPARE(s.w->mainCard()->item(), static_cast<ktItem*>(a2));
    QTextEdit* edit = s.w->mainCard()->noteEdit();
    QVERIFY(edit && edit->isVisible());
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("typed into A2"));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
    expected[titles.indexOf(QStringLiteral("A2"))] = QStringLiteral("A2: 1 [typed into A2]");
    QCOMPARE(notesInFile(), expected);

    // Closed and started again: the same rows; A1 in the note view shows
    // an empty note again, and leaving it writes nothing.
    s.p.stop();
    QVERIFY(!dbp::isDataDBOpen());
    QCOMPARE(notesInFile(), expected);
    QVERIFY(s.p.start());
    ot::showWholeOutline(s.p.window.get(), op_CLASSIC);
    a1 = wt::topicTitled(QStringLiteral("A1"));
    QVERIFY(a1);
    QTRY_VERIFY(s.p.scene()->findGItem(a1));
    QVERIFY(clickRow(s.p, a1));
    s.w = s.p.window.get();
    throughNoteView(a1);
    s.p.stop();
    QCOMPARE(notesInFile(), expected);
}

void TstAttach::closeAndOpenRefusedWhileJobRuns()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(dbp::beginBKJob(QStringLiteral("Export")));
    w->fileClose();
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(p.prompter.last().text,
             QStringLiteral("Backgound Job 'Export0/0' is running. Please wait or stop process execution."));
    const int asked = p.prompter.asked().size();
    w->fileOpen();
    QCOMPARE(p.prompter.asked().size(), asked + 1);
    QVERIFY(p.prompter.last().text.startsWith(QStringLiteral("Backgound Job 'Export")));
    QVERIFY(dbp::isDataDBOpen());
    dbp::abandonBKJob();
}

void TstAttach::switchWaitsForRunningJob()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    auto* job = new WaitingJob;
    QPointer<WaitingJob> watch(job);
    QVERIFY(job->startJob());
    // A switch made by code (a sync's reopen, the open dialog) stops the job
    // and waits for it before the database goes.
    QVERIFY(dbp::switchToDB(QStringLiteral("default")));
    QVERIFY(!watch);
    QVERIFY(dbp::isBKJobIdle());
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(w->policy(), int(op_CLASSIC));
}

QTEST_MAIN(TstAttach)
#include "tst_attach.moc"
