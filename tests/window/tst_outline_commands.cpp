// The outline commands given the way the user gives them: the move
// toolbar's buttons, the move-to buttons, the Edit menu's entries and the
// outline toolbar. After each, the database file loaded afresh holds the
// same tree as memory; with a job in the slot nothing changes.
#include "outlinefixture.h"
#include "../journeys/journeyfixture.h"

#include "app/outline-filter.h"
#include "app/outline-title-edit.h"
#include "db-dump.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/search-box.h"
#include "editors/card-holder.h"
#include "editors/card-header.h"
#include "editors/note-edit.h"
#include "editors/title-form.h"
#include "editors/wspace-cards-layout.h"
#include "dialog-settle.h"
#include "modal-driver.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/project.h"
#include "outline-invariants.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/staged-store.h"
#include "frame/utils-img.h"
#include "db/vlm-db-schema.h"
#include "faults.h"
#include "vlm-resources.h"
#include "window/outline-dialogs.h"
#include "sync/gui-steps.h"
#include "sync/import-job.h"
#include "sync/unit-job.h"

#include <QDialog>
#include <QDirIterator>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

using wt::Program;

namespace {

ktTopic* titled(const char* title)
{
    return wt::topicTitled(QLatin1String(title));
}

// The picture files of the data folder.
QStringList pictureFiles(const ot::Started& s)
{
    QStringList out;
    for (const QString& f : vlmtest::filesBelow(s.p.root.path()))
        if (f.startsWith(QLatin1String("mp/")))
            out << f;
    return out;
}

// The rows of a copy stored so far in the data database; none once it is
// in place.
int stagedRows()
{
    return dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree WHERE NOT ") + dbp::unstagedCondition(),
                         dbp::dataDB()->connection());
}

// A2 of the fixture tree given twelve children with notes and a picture on
// itself and on its fourth child, all stored: a clone of it stores an item
// a step (with a step budget of 0) and copies two picture files. Null when
// a store failed.
ktTopic* a2WithPictures(const ot::Started& s)
{
    ktTopic* a2 = wt::topicTitled(QStringLiteral("A2"));
    if (!a2)
        return nullptr;
    for (int i = 0; i < 12; ++i)
        if (!a2->appendChild(ktTopic::newTopicWithNote(QStringLiteral("A2 child %1").arg(i),
                                                       QStringLiteral("<p>note %1</p>").arg(i),
                                                       QStringLiteral("note %1").arg(i))))
            return nullptr;
    if (!a2->ensurePersistant(-1, ktItem::pf_ALL))
        return nullptr;
    const QString pictures = wt::pictureFolder(s.p.root, QStringLiteral("pics"), 2);
    if (!dbp::make_image_attachment(a2, pictures + QStringLiteral("/p0.png"), -1)
        || !dbp::make_image_attachment(static_cast<ktItem*>(a2->childAt(3)), pictures + QStringLiteral("/p1.png"), -1)
        || !a2->ensurePersistant(-1, ktItem::pf_ALL))
        return nullptr;
    return a2;
}

QString parentTitle(const ktItem* item)
{
    ktTopic* p = item->parentTopic();
    if (!p)
        return QStringLiteral("<none>");
    return p == dbp::dataDB()->root() ? QStringLiteral("<root>") : p->title();
}

QAction* editMenuAction(MainWindow* w, const QString& text)
{
    for (QAction* m : w->menuBar()->actions())
        if (m->text() == QStringLiteral("&Edit"))
            for (QAction* a : m->menu()->actions())
                if (a->text() == text)
                    return a;
    return nullptr;
}

// Started in the fit policy (the move toolbar) unless told otherwise.
struct Started : ot::Started {
    explicit Started(int policy = op_FIT) : ot::Started(policy) {}
};

// A key pressed and let go as the window system sends it: delivered by
// the event loop, in its turn among the steps of a job.
void sendKey(QWidget* window, int key, const QString& text = QString())
{
    for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window->windowHandle(), type, key, Qt::NoModifier, text);
}

void sendText(QWidget* window, const QString& text)
{
    for (const QChar c : text)
        sendKey(window, c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode()), QString(c));
}

} // namespace

class TstOutlineCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        vlm::initResources();
        dbp::installJobStarters();
    }
    void cleanupTestCase()
    {
        dbp::setJobStarters({}, {});
        dbp::setUnitRunner({});
    }
    void cleanup() { outline_filter() = OutlineFilter(); }
    void moveButtons_data();
    void moveButtons();
    void movesWaitForTheJobSlot();
    void rootStaysWhereItIs_data();
    void rootStaysWhereItIs();
    void moveWithoutSelection();
    void moveToButtons();
    void moveToRefusedAndConfirmed();
    void cloneFromTheEditMenu();
    void cloneFailureKeepsTheTitle();
    void cloneOfAShownTopicWritesNoEmptyNote_data();
    void cloneOfAShownTopicWritesNoEmptyNote();
    void refusedCloneIsToldOnceMemoryIsBack_data();
    void refusedCloneIsToldOnceMemoryIsBack();
    void newInPlace();
    void topicDeletedWhileItsTitleIsTyped_data();
    void topicDeletedWhileItsTitleIsTyped();
    void cloneWhileTheTitleIsTyped();
    void titleTypedWhileACloneRuns_data();
    void titleTypedWhileACloneRuns();
    void keysReachTheNoteBetweenCloneSteps();
    void titlesEditedInPlaceBetweenCopySteps_data();
    void titlesEditedInPlaceBetweenCopySteps();
    void cloneCancelledFromTheStatusBar();
    void stagedCloneGoesWithTheDatabase_data();
    void stagedCloneGoesWithTheDatabase();
    void stagedCopyIsOutOfReachOfIds_data();
    void stagedCopyIsOutOfReachOfIds();
    void noteStoredBeforeAnImportSelects();
    void largeDeleteWrittenByAJob_data();
    void largeDeleteWrittenByAJob();
    void shownRootChangedUnderItsView_data();
    void shownRootChangedUnderItsView();
    void recycleBinStaysTheOneBin_data();
    void recycleBinStaysTheOneBin();
    void cloneOfAProjectIsAProject();
    void newUnderAFilterNamesTheNewTopic();
    void titleBeingTypedIsKept_data();
    void titleBeingTypedIsKept();
    void upFolderAtTheRoot();
    void launchersAndMessages();
};

void TstOutlineCommands::moveButtons_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("parent");     // expected parent title afterwards
    QTest::addColumn<QStringList>("siblings"); // the parent's children afterwards
    QTest::addColumn<QString>("selected");   // topic remembered for selection, "" unchanged

    const QStringList a123{"A1", "A2", "A3"};
    QTest::newRow("up") << "A2" << "Move Up" << "T-A" << QStringList{"A2", "A1", "A3"} << "";
    QTest::newRow("up first") << "A1" << "Move Up" << "T-A" << a123 << "";
    QTest::newRow("down") << "A2" << "Down" << "T-A" << QStringList{"A1", "A3", "A2"} << "";
    QTest::newRow("down last") << "A3" << "Down" << "T-A" << a123 << "";
    // Directly above the former parent, not below it.
    QTest::newRow("left") << "A2" << "Left" << "<root>" << QStringList{"A2", "T-A", "T-B", "T-C"} << "";
    QTest::newRow("left top level") << "T-C" << "Left" << "<root>" << QStringList{"T-A", "T-B", "T-C"} << "";
    QTest::newRow("right first") << "A1" << "Right" << "T-A" << a123 << "";
    QTest::newRow("right under collapsed") << "T-C" << "Right" << "T-B" << QStringList{"B1", "T-C"} << "";
    QTest::newRow("right under leaf topic") << "A2" << "Right" << "A1" << QStringList{"A2"} << "";
    QTest::newRow("recycle selects next") << "A1" << "Recycle" << "RecycleBin" << QStringList{"A1"} << "A2";
    QTest::newRow("recycle last child") << "A3" << "Recycle" << "RecycleBin" << QStringList{"A3"} << "";
}

void TstOutlineCommands::moveButtons()
{
    QFETCH(QString, item);
    QFETCH(QString, button);
    QFETCH(QString, parent);
    QFETCH(QStringList, siblings);
    QFETCH(QString, selected);

    Started s;
    QVERIFY(s.ok);
    QCOMPARE(s.w->policy(), int(op_FIT));
    QToolBar* bar = s.w->moveToolbar;
    QVERIFY(bar && bar->isVisible());
    ktTopic* moved = wt::topicTitled(item);
    QVERIFY(moved);
    QVERIFY(ot::selectRow(s.p, moved));
    const int rememberedBefore = s.p.outline()->rememberedTopicId();
    // The fresh load already agrees before the command.
    QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(dbp::dataDB()->root()));
    QVERIFY(!ot::treeLines(dbp::dataDB()->root()).first().section(QLatin1Char('|'), 1, 1).isEmpty());

    QVERIFY(ot::clickTool(bar, button));

    QCOMPARE(parentTitle(moved), parent);
    QStringList children;
    for (snc::cit* c : moved->parentTopic()->children())
        children << dynamic_cast<ktItem*>(c)->title();
    if (parent == QStringLiteral("<root>") || parent == QStringLiteral("RecycleBin")) {
        // Only our part of the list: the sample has its own children too.
        QStringList ours;
        for (const QString& t : children)
            if (siblings.contains(t))
                ours << t;
        children = ours;
    }
    QCOMPARE(children, siblings);
    if (button == QStringLiteral("Right") && parent != QStringLiteral("T-A"))
        QVERIFY(moved->parentTopic()->isExpanded());
    if (selected.isEmpty())
        QCOMPARE(s.p.outline()->rememberedTopicId(), rememberedBefore);
    else
        QCOMPARE(s.p.outline()->rememberedTopicId(), wt::topicTitled(selected)->id());
    QCOMPARE(s.p.prompter.asked().size(), 0);

    const QStringList memory = ot::treeLines(dbp::dataDB()->root());
    const QStringList file = ot::fileTreeLines(s.file());
    QVERIFY2(memory == file, qPrintable(vlmtest::firstDifference(memory, file)));
}

// The root row offers the moves among siblings too; it has none, so each
// leaves the outline and the file as they were, asks nothing, and the move
// itself says why in its own diagnostic ("can not move"), nothing else.
void TstOutlineCommands::rootStaysWhereItIs_data()
{
    QTest::addColumn<QString>("button"); // a move toolbar button, or "" for the key
    QTest::addColumn<int>("key");
    QTest::newRow("Move Up") << "Move Up" << 0;
    QTest::newRow("Down") << "Down" << 0;
    QTest::newRow("Ctrl+Up") << "" << int(Qt::Key_Up);
    QTest::newRow("Ctrl+Down") << "" << int(Qt::Key_Down);
}

void TstOutlineCommands::rootStaysWhereItIs()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    Started s;
    QVERIFY(s.ok);
    RootTopic* root = dbp::dataDB()->root();
    OutlineView* view = s.p.outline()->mainView();
    ProtoGItem* row = s.p.scene()->findGItem(root);
    QVERIFY(row);
    view->ensureVisible(row->gItem());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->mapFromScene(row->gItem()->sceneBoundingRect().center()));
    QCOMPARE(s.p.scene()->selectedGItem(false), row);
    const QStringList before = ot::treeLines(root);
    vlmtest::MessageCapture cap;
    if (button.isEmpty())
        QTest::keyClick(view->viewport(), Qt::Key(key), Qt::ControlModifier);
    else
        QVERIFY(ot::clickTool(s.w->moveToolbar, button));
    QVERIFY(vlmtest::settleModel());
    const QStringList errors = cap.errors();
    QVERIFY(!errors.isEmpty());
    for (const QString& e : errors)
        QVERIFY2(e.contains(QLatin1String("can not move")), qPrintable(e));
    QCOMPARE(s.p.prompter.asked().size(), 0);
    QCOMPARE(ot::treeLines(dbp::dataDB()->root()), before);
    QCOMPARE(ot::fileTreeLines(s.file()), before);
}

void TstOutlineCommands::movesWaitForTheJobSlot()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    QVERIFY(ot::selectRow(s.p, a2));
    const QStringList before = ot::treeLines(dbp::dataDB()->root());
    ot::HeldJobSlot job;
    QVERIFY(job.held);
    const QStringList buttons{"Move Up", "Down", "Left", "Right", "Recycle", "Move to"};
    for (const QString& b : buttons)
        QVERIFY2(ot::clickTool(s.w->moveToolbar, b), qPrintable(b));
    QCOMPARE(ot::treeLines(dbp::dataDB()->root()), before);
    QCOMPARE(ot::fileTreeLines(s.file()), before);
    QCOMPARE(s.p.prompter.count(QStringLiteral("message")), buttons.size());
    QCOMPARE(s.p.prompter.last().text,
             QStringLiteral("Backgound Job 'Test job0/0' is running. Please wait or stop process execution."));
}

void TstOutlineCommands::moveWithoutSelection()
{
    Started s;
    QVERIFY(s.ok);
    s.p.scene()->clearSelection();
    QVERIFY(!s.p.outline()->selectedGItem());
    QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("Down")));
    QCOMPARE(s.p.prompter.last().kind, QStringLiteral("message"));
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Select Item to proceed."));

    // The root cannot go to the move dialog.
    QStringList asked;
    outlineDialogs().moveItem = [&asked](ktItem* it) {
        asked << it->title();
        return static_cast<ktTopic*>(nullptr);
    };
    QVERIFY(ot::selectRow(s.p, dbp::dataDB()->root()));
    QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("Move to")));
    QCOMPARE(s.p.prompter.last().text,
             QStringLiteral("Selected item '%1' can't be moved.").arg(dbp::dataDB()->root()->title()));
    QVERIFY(ot::selectRow(s.p, titled("A1")));
    QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("Move to")));
    outlineDialogs().moveItem = nullptr;
    QCOMPARE(asked, QStringList{"A1"});
}

void TstOutlineCommands::moveToButtons()
{
    Started s;
    QVERIFY(s.ok);
    VlmModel* model = mainModel();
    RootTopic* root = dbp::dataDB()->root();
    // Eight distinct destinations, one named twice, one with a long title.
    QList<ktTopic*> dest;
    for (int i = 0; i < 8; ++i) {
        auto* t = new ktTopic(i == 7 ? QStringLiteral("Twenty characters!!") + QString::number(i)
                                     : QStringLiteral("D%1").arg(i));
        QVERIFY(root->appendChild(t));
        dest << t;
    }
    QVERIFY(root->ensurePersistant(1, 31));
    model->addMoveDestination(dest[0]);
    model->addMoveDestination(dest[0]);
    QCOMPARE(s.p.outline()->moveToActions().size(), 1);
    for (ktTopic* t : dest)
        model->addMoveDestination(t);
    const QList<QAction*>& buttons = s.p.outline()->moveToActions();
    QCOMPARE(buttons.size(), OutlineMain::kMaxMoveToButtons);
    // Most recent first; the long title cut to 16 characters.
    QCOMPARE(buttons.first()->text(), dest[7]->title().left(16));
    QCOMPARE(buttons.first()->text().size(), 16);
    QCOMPARE(buttons[1]->text(), QStringLiteral("D6"));
    for (QAction* a : buttons)
        QVERIFY(s.w->moveToolbar->actions().contains(a));
}

void TstOutlineCommands::moveToRefusedAndConfirmed()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    ktTopic* ta = titled("T-A");
    ktTopic* tc = titled("T-C");
    mainModel()->addMoveDestination(a1);
    QCOMPARE(s.p.outline()->moveToActions().size(), 1);

    // A topic refuses its own ancestor: no question, the message.
    QVERIFY(ot::selectRow(s.p, ta));
    QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("A1")));
    QCOMPARE(s.p.prompter.count(QStringLiteral("question")), 0);
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Can't move selected T-A into A1"));
    QCOMPARE(parentTitle(ta), QStringLiteral("<root>"));

    // Asked, answered No: nothing moves.
    mainModel()->addMoveDestination(tc);
    QVERIFY(ot::selectRow(s.p, titled("A2")));
    s.p.prompter.answer(dbp::Prompter::No);
    QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("T-C")));
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Please confirm moving selected 'A2' into topic 'T-C'"));
    QCOMPARE(parentTitle(titled("A2")), QStringLiteral("T-A"));

    // Yes: the item goes last into the target, its next sibling is selected.
    QVERIFY(ot::selectRow(s.p, titled("A2")));
    s.p.prompter.answer(dbp::Prompter::Yes);
    QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("T-C")));
    QCOMPARE(parentTitle(titled("A2")), QStringLiteral("T-C"));
    QCOMPARE(s.p.outline()->rememberedTopicId(), titled("A3")->id());
    const QStringList memory = ot::treeLines(dbp::dataDB()->root());
    QCOMPARE(ot::fileTreeLines(s.file()), memory);
}

void TstOutlineCommands::cloneFromTheEditMenu()
{
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    QVERIFY(ot::selectRow(s.p, a2));
    QAction* clone = editMenuAction(s.w, QStringLiteral("Clone"));
    QVERIFY(clone && clone->isEnabled());
    clone->trigger();
    // Stored in steps by a job, then placed.
    QVERIFY(vlmtest::waitForJobEnd());
    QStringList children;
    for (snc::cit* c : titled("T-A")->children())
        children << dynamic_cast<ktItem*>(c)->title();
    QCOMPARE(children, (QStringList{"A1", "A2 [cloned]", "A2", "A3"}));
    QCOMPARE(a2->title(), QStringLiteral("A2 [cloned]"));
    const QStringList memory = ot::treeLines(dbp::dataDB()->root());
    QCOMPARE(ot::fileTreeLines(s.file()), memory);

    // The root has no parent topic.
    QVERIFY(ot::selectRow(s.p, dbp::dataDB()->root()));
    clone->trigger();
    QCOMPARE(s.p.prompter.last().text,
             QStringLiteral("Selected item '%1' can't be cloned.").arg(dbp::dataDB()->root()->title()));
}

void TstOutlineCommands::cloneFailureKeepsTheTitle()
{
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    QVERIFY(ot::selectRow(s.p, a2));
    // The file refuses every new row of the tree.
    QSqlQuery q(dbp::dataDB()->connection());
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER no_rows BEFORE INSERT ON vlm_tree "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")));
    vlmtest::MessageCapture cap;
    editMenuAction(s.w, QStringLiteral("Clone"))->trigger();
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(cap.contains(QStringLiteral("Failed to clone A2")));
    QCOMPARE(a2->title(), QStringLiteral("A2"));
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title = 'A2 [cloned]'")).toInt(),
             0);
    // The command's own message, then the failed statement's box.
    QTRY_COMPARE(s.p.prompter.last().kind, QStringLiteral("detailed"));
    const auto& asked = s.p.prompter.asked();
    QCOMPARE(asked.at(asked.size() - 2).kind, QStringLiteral("error"));
}

// A topic shown in the note view holds an empty note made only for the view,
// which no store writes. A clone of it, or of a topic above it, must not
// turn that note into a row of its own either.
void TstOutlineCommands::cloneOfAShownTopicWritesNoEmptyNote_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("cloned");
    QTest::newRow("the topic shown") << "A2" << "A2";
    QTest::newRow("a child shown, its parent cloned") << "A1" << "T-A";
}

void TstOutlineCommands::cloneOfAShownTopicWritesNoEmptyNote()
{
    QFETCH(QString, shown);
    QFETCH(QString, cloned);
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    const QString file = s.file();
    const auto noteRows = [&file] { return wt::fileValue(file, QStringLiteral("SELECT count(*) FROM vlm_notes")).toInt(); };
    const int before = noteRows();
    // A click on the row, unless it is selected (a click on the title of
    // the selected row opens its title editor).
    const auto clickRow = [&s](ktItem* item) {
        OutlineView* view = s.p.outline()->mainView();
        QTRY_VERIFY(s.p.scene()->findGItem(item));
        ProtoGItem* row = s.p.scene()->findGItem(item);
        if (s.p.scene()->selectedGItem(false) == row)
            return;
        view->ensureVisible(row->gItem());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->mapFromScene(row->gItem()->sceneBoundingRect().center()));
        QCOMPARE(s.p.scene()->selectedGItem(false), row);
    };
    ktTopic* show = wt::topicTitled(shown);
    clickRow(show);
    // Through the note view and back.
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
    QCOMPARE(s.w->mainCard()->item(), static_cast<ktItem*>(show));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
    QVERIFY(vlmtest::settleModel());
    QVERIFY(show->firstComment() && show->firstComment()->isUnwrittenShownNote());

    ktTopic* original = wt::topicTitled(cloned);
    clickRow(original);
    editMenuAction(s.w, QStringLiteral("Clone"))->trigger();
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(original->title(), cloned + QStringLiteral(" [cloned]"));
    s.p.stop();
    QVERIFY(!dbp::isDataDBOpen());
    // Reopened: both copies are there, and no note row came with them.
    QCOMPARE(wt::fileValue(file, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title IN ('%1', '%1 [cloned]')")
                                       .arg(shown))
                 .toInt(),
             2);
    QCOMPARE(noteRows(), before);
}

// The SQL error of a refused clone shows only once the command has put the
// outline back: the box runs its own event loop, in which views rebuild
// over whatever memory holds then. The file refuses a row, or a reader
// holding it refuses the commit.
void TstOutlineCommands::refusedCloneIsToldOnceMemoryIsBack_data()
{
    QTest::addColumn<bool>("heldLock");
    QTest::newRow("raising trigger") << false;
    QTest::newRow("refused commit") << true;
}

void TstOutlineCommands::refusedCloneIsToldOnceMemoryIsBack()
{
    QFETCH(bool, heldLock);
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    QVERIFY(ot::selectRow(s.p, a2));
    const QStringList before = ot::treeLines(dbp::dataDB()->root());
    QSqlDatabase& c = dbp::dataDB()->connection();
    std::unique_ptr<vlmtest::HeldLock> reader;
    if (heldLock) {
        QVERIFY(QSqlQuery(c).exec(QStringLiteral("PRAGMA busy_timeout=100")));
        reader = std::make_unique<vlmtest::HeldLock>(s.file(), vlmtest::HeldLock::Read);
        QVERIFY(reader->isHeld());
    } else {
        QVERIFY(QSqlQuery(c).exec(QStringLiteral("CREATE TRIGGER no_rows BEFORE INSERT ON vlm_tree "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")));
    }
    // Each box as it shows: its kind, and whether memory then was the
    // outline as before, with no unit open.
    struct Watching : vlmtest::ScriptedPrompter {
        QStringList before;
        QStringList seen;
        void note(const char* kind)
        {
            const bool back = ot::treeLines(dbp::dataDB()->root()) == before && !dbp::anyUnitOpen();
            seen << QLatin1String(kind) + (back ? QStringLiteral(" after restore") : QStringLiteral(" too early"));
        }
        void errorBox(const QString& text) override
        {
            note("error");
            ScriptedPrompter::errorBox(text);
        }
        void detailedBox(const QString& mainText, const QString& text) override
        {
            note("detailed");
            ScriptedPrompter::detailedBox(mainText, text);
        }
    } watching;
    watching.before = before;
    editMenuAction(s.w, QStringLiteral("Clone"))->trigger();
    QTRY_COMPARE(watching.count(QStringLiteral("detailed")), 1);
    dbp::setPrompter(&s.p.prompter);
    reader.reset();
    QSqlQuery(c).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(dbp::busyTimeoutMs()));
    QCOMPARE(watching.seen, (QStringList{QStringLiteral("error after restore"), QStringLiteral("detailed after restore")}));
    QCOMPARE(watching.last().title, QStringLiteral("SQL VLM_ERROR"));
    QVERIFY(watching.problems().isEmpty());
    QCOMPARE(a2->title(), QStringLiteral("A2"));
    QCOMPARE(ot::treeLines(dbp::dataDB()->root()), before);
    QCOMPARE(ot::fileTreeLines(s.file()), before);
}

void TstOutlineCommands::topicDeletedWhileItsTitleIsTyped_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("deleted") << true;
    QTest::newRow("kept") << false;
}

// "New" opens the title editor on the new topic, and the toolbar's buttons
// take no focus from it: "Delete" is asked for the topic being typed. The
// typed title is the topic's before the question is put, so the question
// names it, and a topic kept is stored with it. A deleted one leaves no row
// with its title, and the next new topic is given the deleted row's id.
void TstOutlineCommands::topicDeletedWhileItsTitleIsTyped()
{
    QFETCH(bool, yes);
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    QToolBar* bar = s.w->outlineToolbar;
    QVERIFY(bar && bar->isVisible());
    RootTopic* root = dbp::dataDB()->root();
    QVERIFY(ot::selectRow(s.p, titled("T-B")));
    vlmtest::MessageCapture cap;
    QVERIFY(ot::clickTool(bar, QStringLiteral("New")));
    auto* typed = dynamic_cast<ktTopic*>(root->childAt(root->indexOfChild(titled("T-B")) + 1));
    QVERIFY(typed && typed->title().isEmpty());
    const int typedId = typed->id();
    QTRY_VERIFY(qobject_cast<OutlineTitleEdit*>(QApplication::focusWidget()));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    s.p.prompter.answer(yes ? dbp::Prompter::Yes : dbp::Prompter::No);
    QVERIFY(ot::clickTool(bar, QStringLiteral("Delete")));
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Delete selected folder typed ?"));
    const QString typedRows = QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title = 'typed'");
    if (!yes) {
        QCOMPARE(wt::topicTitled(QStringLiteral("typed")), typed);
        // The editor is done with it.
        auto* editor = s.p.outline()->mainView()->findChild<OutlineTitleEdit*>();
        QVERIFY(editor && !editor->isVisible() && !editor->item());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(s.p.outline()->mainView()));
        QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(root));
        QCOMPARE(wt::fileValue(s.file(), typedRows).toInt(), 1);
        QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join(QLatin1Char('\n'))));
        return;
    }
    QVERIFY(!wt::topicTitled(QStringLiteral("typed")));

    QVERIFY(ot::selectRow(s.p, titled("T-B")));
    QVERIFY(ot::clickTool(bar, QStringLiteral("New")));
    auto* made = dynamic_cast<ktTopic*>(root->childAt(root->indexOfChild(titled("T-B")) + 1));
    QVERIFY(made && made->title().isEmpty());
    // The file gives the new row the id the deleted one had.
    QCOMPARE(made->id(), typedId);
    QTRY_VERIFY(qobject_cast<OutlineTitleEdit*>(QApplication::focusWidget()));
    // Left untitled.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(made->title(), QString());
    const QStringList memory = ot::treeLines(root);
    QCOMPARE(ot::fileTreeLines(s.file()), memory);
    QCOMPARE(wt::fileValue(s.file(), typedRows).toInt(), 0);
    QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join(QLatin1Char('\n'))));
}

// A title typed in place and not confirmed when Edit / Clone is given (by
// its action, as a key does, so nothing takes the editor's focus): the
// typed title is the original's first, and the clone's mark is not typed
// over when the editor closes later.
void TstOutlineCommands::cloneWhileTheTitleIsTyped()
{
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    QVERIFY(jr::clickRow(s.p, a2));
    QTest::keyClick(s.w, Qt::Key_F2);
    QTRY_VERIFY(qobject_cast<OutlineTitleEdit*>(QApplication::focusWidget()));
    auto* editor = static_cast<OutlineTitleEdit*>(QApplication::focusWidget());
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Typed"));
    QAction* clone = editMenuAction(s.w, QStringLiteral("Clone"));
    QVERIFY(clone && clone->isEnabled());
    clone->trigger();
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(vlmtest::settleModel());
    // The outline takes the keys again: the editor is gone for good.
    QVERIFY(jr::clickRow(s.p, titled("A3")));
    QVERIFY(vlmtest::settleModel());
    QVERIFY(!editor->isVisible() && !editor->item());
    QCOMPARE(a2->title(), QStringLiteral("Typed [cloned]"));
    QCOMPARE(vlmtest::childTitles(titled("T-A")), (QStringList{"A1", "Typed [cloned]", "Typed", "A3"}));
    QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(dbp::dataDB()->root()));
}

// The original's title typed while its clone runs (the job held before
// its first step, so that the typing certainly meets it), in the card's
// title form or in the outline's in-place editor (opened by a click on the
// title or by F2, as without a job): the clone leaves the typed
// title alone, unmarked, and says so; the editor keeps the keyboard, and the
// keys typed after the clone's end go on into the same title. The title is
// never replaced by the mark nor lost, in memory and in the file.
void TstOutlineCommands::titleTypedWhileACloneRuns_data()
{
    QTest::addColumn<QString>("editor");
    QTest::newRow("card's title form") << "title form";
    QTest::newRow("outline's in-place editor") << "in place";
    QTest::newRow("outline's in-place editor, opened by F2") << "F2";
}

void TstOutlineCommands::titleTypedWhileACloneRuns()
{
    QFETCH(QString, editor);
    const bool form = editor == QLatin1String("title form");
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    QVERIFY(jr::clickRow(s.p, a2));
    OutlineView* view = s.p.outline()->mainView();
    QWidget* typedInto = nullptr;
    if (form) {
        CardHolder* card = s.p.outline()->cardsLayout()->currentCardIfAny();
        QVERIFY(card && card->item() == a2);
        // No tab of a workspace card leads to its title form.
        card->switchView(CardHolder::vm_TITLE);
        QPlainTextEdit* edit = card->titleForm()->titleEdit();
        QTRY_VERIFY(edit->isVisible());
        QTest::mouseClick(edit->viewport(), Qt::LeftButton);
        QTRY_VERIFY(edit->hasFocus());
        typedInto = edit;
    }

    bool held = true;
    dbp::GuiSteps::setHoldForTests([&held](dbp::StepPoint point) { return held && point == dbp::StepPoint::Store; });
    const auto release = qScopeGuard([] { dbp::GuiSteps::setHoldForTests({}); });
    QAction* clone = editMenuAction(s.w, QStringLiteral("Clone"));
    QVERIFY(clone && clone->isEnabled());
    clone->trigger();
    QVERIFY(dbp::isBKJobRunning());
    if (editor == QLatin1String("F2")) {
        QTest::keyClick(s.w, Qt::Key_F2);
        OutlineTitleEdit* inPlace = view->titleEditor();
        QVERIFY2(inPlace && inPlace->isVisible() && inPlace->item() == a2 && inPlace->hasFocus(),
                 qPrintable(s.p.prompter.last().text));
        typedInto = inPlace;
    } else if (!form) {
        // A click on the title of the selected row opens its editor; not a
        // double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        ProtoGItem* row = s.p.scene()->findGItem(a2);
        QVERIFY(row);
        QRectF title = row->calcTitleRect();
        QString text;
        QFont font;
        QVERIFY(row->getTitleEditParams(title, text, font));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->mapFromScene(QPointF(title.left() + 6, title.center().y())));
        OutlineTitleEdit* inPlace = view->titleEditor();
        QTRY_VERIFY(inPlace && inPlace->isVisible() && inPlace->item() == a2 && inPlace->hasFocus());
        typedInto = inPlace;
    }
    QTest::keyClick(typedInto, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(typedInto, QStringLiteral(" typed"));
    QVERIFY(dbp::isBKJobRunning());
    QCOMPARE(vlmtest::childTitles(titled("T-A")), (QStringList{"A1", "A2", "A3"}));
    held = false;
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(vlmtest::settleModel());

    // The clone is there, the typed title unmarked, and the user was told.
    QCOMPARE(s.w->jobResult(), QStringLiteral("The clone 'A2' is below '%1', which is not marked [cloned]: its title "
                                              "was being typed.")
                                   .arg(a2->title()));
    QVERIFY(typedInto->isVisible() && typedInto->hasFocus());
    QTest::keyClicks(typedInto, QStringLiteral(" more"));
    if (form) {
        // The focus leaves the form for the outline.
        jr::clickRow(s.p, titled("A3"));
        QTRY_VERIFY(!typedInto->hasFocus());
    } else {
        QTest::keyClick(typedInto, Qt::Key_Return);
    }
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(a2->title(), QStringLiteral("A2 typed more"));
    QCOMPARE(vlmtest::childTitles(titled("T-A")), (QStringList{"A1", "A2 typed more", "A2", "A3"}));
    QCOMPARE(s.p.prompter.count(QStringLiteral("error")), 0);
    QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(dbp::dataDB()->root()));
}

// Edit / Clone of a topic whose copy is stored an item a step: a key sent
// as the window system sends it while steps remain reaches the note being
// typed before the next few steps, not once the copy is in place, and is
// stored with the note.
void TstOutlineCommands::keysReachTheNoteBetweenCloneSteps()
{
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    for (int i = 0; i < 60; ++i)
        QVERIFY(a2->appendChild(new ktTopic(QStringLiteral("A2 child %1").arg(i), ktTopic::ft_TOPIC)));
    QVERIFY(a2->ensurePersistant(-1, ktItem::pf_ALL));
    QVERIFY(vlmtest::settleModel());
    QVERIFY(jr::clickRow(s.p, a2));
    CardHolder* card = s.p.outline()->cardsLayout()->currentCardIfAny();
    QVERIFY(card && card->item() == a2 && card->noteEdit());
    QPointer<NoteEdit> edit = card->noteEdit();
    QTRY_VERIFY(edit->isVisible());
    QTest::mouseClick(edit->viewport(), Qt::LeftButton);
    QTRY_VERIFY(edit->hasFocus());
    dbp::setStagedStepBudgetMs(0);
    const auto budget = qScopeGuard([] { dbp::setStagedStepBudgetMs(-1); });
    int stagedAtSend = -1;
    int stagedAtArrival = -1;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!edit || dbp::anyUnitOpen())
            return;
        if (stagedAtSend < 0) {
            const int now = stagedRows();
            if (now < 5)
                return;
            stagedAtSend = now;
            for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
                QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                    edit->window()->windowHandle(), type, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
        } else if (stagedAtArrival < 0 && edit->toPlainText().contains(QLatin1Char('z'))) {
            stagedAtArrival = stagedRows();
        }
    });
    probe.start();
    QAction* clone = editMenuAction(s.w, QStringLiteral("Clone"));
    QVERIFY(clone && clone->isEnabled());
    clone->trigger();
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(vlmtest::settleModel());
    probe.stop();
    QVERIFY(stagedAtSend >= 5);
    // Delivered while the copy was still being stored, in the steps that
    // followed the send.
    QVERIFY2(stagedAtArrival > 0 && stagedAtArrival <= stagedAtSend + 5,
             qPrintable(QStringLiteral("sent at %1 rows, arrived at %2").arg(stagedAtSend).arg(stagedAtArrival)));
    QCOMPARE(vlmtest::childTitles(titled("T-A")), (QStringList{"A1", "A2 [cloned]", "A2", "A3"}));
    dbp::save_open_notes();
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT n.note_plain_text FROM vlm_notes n JOIN vlm_tree t ON "
                                                    "t.oid = n.oid WHERE t.oid = %1")
                                         .arg(a2->id()))
                 .toString(),
             QStringLiteral("z"));
}

void TstOutlineCommands::titlesEditedInPlaceBetweenCopySteps_data()
{
    QTest::addColumn<QString>("job"); // whose steps are held: Edit / Clone of A2, or File / Import
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("row");   // the row clicked while the steps wait
    QTest::addColumn<QString>("start"); // what opens its title editor
    QTest::addColumn<QString>("renamed"); // the topic whose title is typed
    QTest::newRow("clone, outline, F2 on the original") << "clone" << int(op_CLASSIC) << "A2" << "F2" << "A2";
    QTest::newRow("clone, outline, F2 on another row") << "clone" << int(op_CLASSIC) << "A3" << "F2" << "A3";
    QTest::newRow("clone, outline, click on another row's selected title")
        << "clone" << int(op_CLASSIC) << "A3" << "click" << "A3";
    QTest::newRow("clone, outline, F2 then the editor's Down") << "clone" << int(op_CLASSIC) << "A1" << "Down" << "A2";
    QTest::newRow("clone, index cards, F2 on another row") << "clone" << int(op_ICARD) << "A3" << "F2" << "A3";
    QTest::newRow("import, outline, F2") << "import" << int(op_CLASSIC) << "A2" << "F2" << "A2";
    QTest::newRow("import, fit view, click on the selected title") << "import" << int(op_FIT) << "A3" << "click" << "A3";
}

// A copy stored an item a step (Edit / Clone of A2, or File / Import of a
// copy of the file), held between two steps while the user clicks a row
// (the clone's original or another) and edits its title in place, the keys
// sent as the window system sends them: the editor opens as it does without
// a job, and the title typed is the topic's at once, in memory and in the
// file, with nothing said. The job goes on afterwards; the clone marks its
// original under the title it has then.
void TstOutlineCommands::titlesEditedInPlaceBetweenCopySteps()
{
    QFETCH(QString, job);
    QFETCH(int, policy);
    QFETCH(QString, row);
    QFETCH(QString, start);
    QFETCH(QString, renamed);
    const bool clone = job == QLatin1String("clone");
    QString other;
    ot::Started s(policy, [&other](const QString& file) {
        other = QFileInfo(file).absolutePath() + QStringLiteral("/other/import.n8d");
        return QDir().mkpath(QFileInfo(other).absolutePath()) && QFile::copy(file, other);
    });
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    for (int i = 0; i < 6; ++i)
        QVERIFY(a2->appendChild(new ktTopic(QStringLiteral("A2 child %1").arg(i), ktTopic::ft_TOPIC)));
    QVERIFY(a2->ensurePersistant(-1, ktItem::pf_ALL));
    QVERIFY(vlmtest::settleModel());
    ktTopic* clicked = wt::topicTitled(row);
    ktTopic* typed = wt::topicTitled(renamed);
    QVERIFY(clicked && typed);
    OutlineView* view = s.p.outline()->mainView();
    // The clone's original; the topic the import goes below.
    ktTopic* selected = clone ? a2 : titled("T-C");
    QVERIFY(ot::clickTitle(view, s.p.scene(), selected));
    QCOMPARE(s.p.scene()->selectedGItem(false), s.p.scene()->findGItem(selected));
    const int rootChildren = dbp::dataDB()->root()->childCount();

    // Held once a few items of the copy are stored, before the next.
    dbp::setStagedStepBudgetMs(0);
    bool hold = true;
    dbp::GuiSteps::setHoldForTests(
        [&hold](dbp::StepPoint point) { return hold && point == dbp::StepPoint::Store && stagedRows() >= 3; });
    const auto release = qScopeGuard([] {
        dbp::GuiSteps::setHoldForTests({});
        dbp::setStagedStepBudgetMs(-1);
    });
    const vlmtest::JobEndGuard ends([&hold] { hold = false; });
    if (clone) {
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), QStringLiteral("Clone")));
    } else {
        s.p.prompter.answerText(other);
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&File"), QStringLiteral("Import Velmora Data")));
    }
    QVERIFY(dbp::isBKJobRunning());
    // The menu gone, the window takes the keys again (the offscreen
    // platform leaves the menu active).
    s.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.w));
    VLM_TRY_VERIFY(stagedRows() >= 3);
    const int staged = stagedRows();

    const int asked = s.p.prompter.asked().size();
    // A click that selects the row (another first when it is selected: a
    // click on the selected title would edit it).
    if (clicked == selected) {
        QVERIFY(ot::clickTitle(view, s.p.scene(), titled("T-B")));
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    QVERIFY(ot::clickTitle(view, s.p.scene(), clicked));
    QCOMPARE(s.p.scene()->selectedGItem(false), s.p.scene()->findGItem(clicked));
    QVERIFY(!view->titleEditor() || !view->titleEditor()->isVisible());
    if (start == QLatin1String("click")) {
        // Not a double click with the press that selected the row.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QVERIFY(ot::clickTitle(view, s.p.scene(), clicked));
    } else {
        sendKey(s.w, Qt::Key_F2);
    }
    // The editor opens, or a box says why not.
    const auto opened = [view] {
        return view->titleEditor() && view->titleEditor()->isVisible() && view->titleEditor()->hasFocus();
    };
    VLM_TRY_VERIFY(opened() || s.p.prompter.asked().size() > asked);
    QVERIFY2(opened(), qPrintable(s.p.prompter.last().text));
    OutlineTitleEdit* editor = view->titleEditor();
    QCOMPARE(editor->item(), static_cast<ktItem*>(clicked));
    if (start == QLatin1String("Down")) {
        sendKey(s.w, Qt::Key_Down);
        VLM_TRY_VERIFY(editor->isVisible() && editor->item() == typed);
    }
    sendKey(s.w, Qt::Key_End);
    sendText(s.w, QStringLiteral(" typed"));
    sendKey(s.w, Qt::Key_Return);
    VLM_TRY_VERIFY(typed->title() != renamed || s.p.prompter.asked().size() > asked);
    QCOMPARE(typed->title(), renamed + QStringLiteral(" typed"));
    QVERIFY(!editor->isVisible());
    // Between the same two steps, nothing said.
    QCOMPARE(stagedRows(), staged);
    QVERIFY(dbp::isBKJobRunning());
    QCOMPARE(s.p.prompter.asked().size(), asked);
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT title FROM vlm_tree WHERE oid = %1").arg(typed->id()))
                 .toString(),
             renamed + QStringLiteral(" typed"));

    hold = false;
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(vlmtest::settleModel());
    const auto title = [&renamed](const QString& t) { return t == renamed ? t + QStringLiteral(" typed") : t; };
    QStringList children{title("A1"), title("A2"), title("A3")};
    if (clone) {
        // The original marked, the clone as the original was at the start.
        children[1] = title("A2") + QStringLiteral(" [cloned]");
        children.insert(2, QStringLiteral("A2"));
    } else {
        // The copy stands, beside or below T-C.
        QCOMPARE(dbp::dataDB()->root()->childCount() + titled("T-C")->childCount(), rootChildren + 1);
    }
    QCOMPARE(vlmtest::childTitles(titled("T-A")), children);
    QCOMPARE(stagedRows(), 0);
    QCOMPARE(s.p.prompter.count(QStringLiteral("error")), 0);
    QCOMPARE(s.p.prompter.count(QStringLiteral("message")), 0);
    QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(dbp::dataDB()->root()));
}

// A note typed into the card of A1 (stored once the focus leaves it), then
// File / Import chosen as from the menu's keys, so the note keeps the
// keyboard, and nothing else done while the copy is stored: the import's
// end selects the new topic, but first stores the note into A1. The file
// refuses the note at that moment: its box opens while A1 is still the
// selected row and the card's topic, not once the selection has moved
// (which would store the note too, but after the end acted). The refused
// note waits in memory; the close stores it.
void TstOutlineCommands::noteStoredBeforeAnImportSelects()
{
    QString other;
    ot::Started s(op_CLASSIC, [&other](const QString& file) {
        other = QFileInfo(file).absolutePath() + QStringLiteral("/other/import.n8d");
        return QDir().mkpath(QFileInfo(other).absolutePath()) && QFile::copy(file, other);
    });
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    QVERIFY(jr::clickRow(s.p, a1));
    CardHolder* card = s.p.outline()->cardsLayout()->currentCardIfAny();
    QVERIFY(card && card->item() == a1 && card->noteEdit());
    NoteEdit* edit = card->noteEdit();
    QTRY_VERIFY(edit->isVisible());
    QTest::mouseClick(edit->viewport(), Qt::LeftButton);
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, QStringLiteral("typed before"));
    // The copy goes beside the selected topic.
    ktTopic* parent = a1->parentTopic();
    const std::vector<snc::cit*> before(parent->children().begin(), parent->children().end());

    // Held once the copy is in place, before its end is told.
    bool held = true;
    bool reached = false;
    dbp::GuiSteps::setHoldForTests([&](dbp::StepPoint point) {
        if (!held || point != dbp::StepPoint::End)
            return false;
        return reached = true;
    });
    const auto release = qScopeGuard([] { dbp::GuiSteps::setHoldForTests({}); });
    const vlmtest::JobEndGuard ends([&held] { held = false; });
    s.p.prompter.answerText(other);
    QAction* import = jr::menuAction(s.w, QStringLiteral("&File"), QStringLiteral("Import Velmora Data"));
    QVERIFY(import && import->isEnabled());
    import->trigger();
    QVERIFY(dbp::isBKJobRunning());
    VLM_TRY_VERIFY(reached);
    QCOMPARE(parent->childCount(), int(before.size()) + 1);
    ktItem* imported = nullptr;
    for (snc::cit* c : parent->children())
        if (std::find(before.begin(), before.end(), c) == before.end())
            imported = dynamic_cast<ktItem*>(c);
    QVERIFY(imported);
    QSqlQuery sql(dbp::dataDB()->connection());
    for (const char* write : {"INSERT", "UPDATE"})
        QVERIFY(sql.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_note_%1 BEFORE %1 ON vlm_notes BEGIN SELECT "
                                        "RAISE(ABORT, 'refused'); END")
                             .arg(QLatin1String(write))));
    const int mark = s.p.prompter.asked().size();
    QString selectedAtBox;
    QString cardAtBox;
    s.p.prompter.duringNextBox([&] {
        ProtoGItem* row = s.p.scene()->selectedGItem(false);
        selectedAtBox = row ? row->item()->title() : QStringLiteral("<none>");
        cardAtBox = card->item() ? card->item()->title() : QStringLiteral("<none>");
    });
    held = false;
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(vlmtest::settleModel());
    QVERIFY(s.p.prompter.asked().size() > mark);
    QCOMPARE(s.p.prompter.asked().at(mark).title, QStringLiteral("SQL VLM_ERROR"));
    QCOMPARE(selectedAtBox, QStringLiteral("A1"));
    QCOMPARE(cardAtBox, QStringLiteral("A1"));
    // The user did nothing while the job ran: the new topic is selected.
    QVERIFY(s.p.scene()->selectedGItem(false));
    QCOMPARE(s.p.scene()->selectedGItem(false)->item(), imported);
    for (const char* write : {"INSERT", "UPDATE"})
        QVERIFY(sql.exec(QStringLiteral("DROP TRIGGER refuse_note_%1").arg(QLatin1String(write))));
    const QString note = QStringLiteral("SELECT note_plain_text FROM vlm_notes WHERE oid = %1").arg(a1->id());
    s.p.stop();
    QCOMPARE(wt::fileValue(s.file(), note).toString(), QStringLiteral("typed before"));
}

// Edit / Clone of a topic whose copy is stored an item a step, cancelled by
// a click on the status bar's Cancel (answered Yes) once part of the copy is
// stored: the file and memory hold nothing of it, no picture file was
// made for it, and the original keeps its title.
void TstOutlineCommands::cloneCancelledFromTheStatusBar()
{
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a2 = a2WithPictures(s);
    QVERIFY(a2);
    QVERIFY(vlmtest::settleModel());
    const QStringList memory = ot::treeLines(dbp::dataDB()->root());
    QCOMPARE(ot::fileTreeLines(s.file()), memory);
    const QStringList rows = vlmtest::dumpFile(s.file());
    const auto media = [&s] { return pictureFiles(s); };
    const QStringList mediaBefore = media();
    QCOMPARE(mediaBefore.size(), 2);

    dbp::setStagedStepBudgetMs(0);
    int stagedAtCancel = 0;
    QString asked;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (stagedAtCancel > 0 || dbp::anyUnitOpen() || !s.w->cancelButton()->isVisible())
            return;
        stagedAtCancel = stagedRows();
        if (stagedAtCancel < 3) {
            stagedAtCancel = 0;
            return;
        }
        s.p.prompter.answer(dbp::Prompter::Yes);
        QTest::mouseClick(s.w->cancelButton(), Qt::LeftButton);
        asked = s.p.prompter.last().text;
    });
    QVERIFY(ot::selectRow(s.p, a2));
    probe.start();
    QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), QStringLiteral("Clone")));
    QVERIFY(vlmtest::waitForJobEnd());
    probe.stop();
    dbp::setStagedStepBudgetMs(-1);
    QVERIFY(vlmtest::settleModel());

    QVERIFY2(stagedAtCancel >= 3, qPrintable(QString::number(stagedAtCancel)));
    QVERIFY2(asked.startsWith(QStringLiteral("Are you sure you want to cancel job 'Clone 'A2'")), qPrintable(asked));
    QCOMPARE(a2->title(), QStringLiteral("A2"));
    QCOMPARE(ot::treeLines(dbp::dataDB()->root()), memory);
    QCOMPARE(stagedRows(), 0);
    QCOMPARE(vlmtest::dumpFile(s.file()), rows);
    QCOMPARE(media(), mediaBefore);
    QCOMPARE(vlmtest::orphanRowFaults(*dbp::dataDB()), QStringList());
    QCOMPARE(s.p.prompter.count(QStringLiteral("error")), 0);
    s.p.stop();
    QCOMPARE(ot::fileTreeLines(s.file()), memory);
}

void TstOutlineCommands::stagedCloneGoesWithTheDatabase_data()
{
    // Where the clone is held when it is stopped, and how the database ends.
    QTest::addColumn<int>("point");
    QTest::addColumn<bool>("windowClosed");
    QTest::newRow("part stored, window closed") << int(dbp::StepPoint::Store) << true;
    QTest::newRow("pictures copied, window closed") << int(dbp::StepPoint::Place) << true;
    QTest::newRow("pictures copied, database closed") << int(dbp::StepPoint::Place) << false;
}

// Edit / Clone of a topic with pictures, stopped part way while the file
// refuses the removal of what the clone stored: its rows stay staged and
// the pictures copied for it stay in their folders. Once the file works
// again, the window's close (or File / Close) takes them out with the
// database: the closed file read on a plain connection holds no staged row
// and no row cut off from the tree, and no picture of the copy is left.
void TstOutlineCommands::stagedCloneGoesWithTheDatabase()
{
    QFETCH(int, point);
    QFETCH(bool, windowClosed);
    const auto heldAt = dbp::StepPoint(point);
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a2 = a2WithPictures(s);
    QVERIFY(a2);
    QVERIFY(vlmtest::settleModel());
    const QStringList memory = ot::treeLines(dbp::dataDB()->root());
    const QStringList mediaBefore = pictureFiles(s);
    QCOMPARE(mediaBefore.size(), 2);

    // Held at its point, in the store once a few items are stored.
    dbp::setStagedStepBudgetMs(0);
    const auto budget = qScopeGuard([] { dbp::setStagedStepBudgetMs(-1); });
    bool reached = false;
    dbp::GuiSteps::setHoldForTests([&](dbp::StepPoint at) {
        if (at != heldAt || (at == dbp::StepPoint::Store && stagedRows() < 3))
            return false;
        reached = true;
        return true;
    });
    const auto release = qScopeGuard([] { dbp::GuiSteps::setHoldForTests({}); });
    QVERIFY(ot::selectRow(s.p, a2));
    QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), QStringLiteral("Clone")));
    VLM_TRY_VERIFY(reached);
    const int held = stagedRows();
    QVERIFY(held >= 3);
    // The pictures are copied once every row is stored.
    QCOMPARE(pictureFiles(s).size(), heldAt == dbp::StepPoint::Place ? 4 : 2);

    {
        vlmtest::RefusedStatements refused;
        QVERIFY(refused.isSet());
        s.p.prompter.answer(dbp::Prompter::Yes);
        QTest::mouseClick(s.w->cancelButton(), Qt::LeftButton);
        // The job is named by its current work (the pictures' copy, once it is done).
        QVERIFY2(s.p.prompter.last().text.startsWith(QStringLiteral("Are you sure you want to cancel job '")),
                 qPrintable(s.p.prompter.last().text));
        QVERIFY(vlmtest::waitForJobEnd());
    }
    QVERIFY(vlmtest::settleModel());
    // The stop could take nothing out.
    QCOMPARE(stagedRows(), held);
    QCOMPARE(pictureFiles(s).size(), heldAt == dbp::StepPoint::Place ? 4 : 2);

    if (windowClosed) {
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(s.w->windowHandle());
        VLM_TRY_VERIFY(!s.w->isVisible());
    } else {
        QVERIFY(QMetaObject::invokeMethod(s.w, "fileClose"));
    }
    QVERIFY(!dbp::isDataDBOpen());
    const vlmtest::ItemRows rows = vlmtest::itemRowsOf(s.file());
    QCOMPARE(rows.staged, 0);
    QCOMPARE(rows.unreachable, QStringList());
    QCOMPARE(pictureFiles(s), mediaBefore);
    QCOMPARE(ot::fileTreeLines(s.file()), memory);
    QCOMPARE(s.p.prompter.count(QStringLiteral("error")), 0);
}

// A copy stored in steps (Edit / Clone of the sample's project: its tasks
// with their notes, links and a picture; File / Import of a copy of the
// file), held between two steps once its links are being stored: no id
// lookup finds an item, note, image or link of its staged rows, and the id
// index agrees with the tree and the file's rows with memory, as the
// random test checks after every event. Once the copy is in place, the
// ids that were staged name its items in the tree.
void TstOutlineCommands::stagedCopyIsOutOfReachOfIds_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("command");
    // The import's copy holds a project: it goes under a plain topic.
    QTest::addColumn<QString>("selected");
    QTest::newRow("Edit / Clone") << "&Edit" << "Clone" << "Kitchen renovation";
    QTest::newRow("File / Import") << "&File" << "Import Velmora Data" << "T-C";
}

void TstOutlineCommands::stagedCopyIsOutOfReachOfIds()
{
    QFETCH(QString, menu);
    QFETCH(QString, command);
    QFETCH(QString, selected);
    QString other;
    ot::Started s(op_CLASSIC, [&other](const QString& file) {
        other = QFileInfo(file).absolutePath() + QStringLiteral("/other/import.n8d");
        return QDir().mkpath(QFileInfo(other).absolutePath()) && QFile::copy(file, other);
    });
    QVERIFY(s.ok);
    ktTopic* task = titled("Paint the walls");
    QVERIFY(task);
    const QString pictures = wt::pictureFolder(s.p.root, QStringLiteral("pics"), 1);
    QVERIFY(dbp::make_image_attachment(task, pictures + QStringLiteral("/p0.png"), -1));
    QVERIFY(task->ensurePersistant(-1, ktItem::pf_ALL));
    QVERIFY(vlmtest::settleModel());
    QVERIFY(jr::clickRow(s.p, wt::topicTitled(selected)));
    VlmDB* db = dbp::dataDB();
    const auto staged = [db](const char* table) {
        return dbp::queryInt(QStringLiteral("SELECT count(*) FROM %1 WHERE NOT ").arg(QLatin1String(table))
                                 + dbp::unstagedCondition(),
                             db->connection());
    };

    // An item a step; held once the first link is stored, every item before.
    dbp::setStagedStepBudgetMs(0);
    const auto budget = qScopeGuard([] { dbp::setStagedStepBudgetMs(-1); });
    bool held = true;
    bool reached = false;
    dbp::GuiSteps::setHoldForTests([&](dbp::StepPoint point) {
        if (!held || point != dbp::StepPoint::Store || staged("vlm_dlinks") == 0)
            return false;
        return reached = true;
    });
    const auto release = qScopeGuard([] { dbp::GuiSteps::setHoldForTests({}); });
    s.p.prompter.answerText(other);
    QVERIFY(wt::clickMenuEntry(s.w, menu, command));
    QTRY_VERIFY_WITH_TIMEOUT(reached, vlmtest::kWaitCapMs);
    QVERIFY(dbp::isBKJobRunning());
    QVERIFY(staged("vlm_notes") >= 2);
    if (command == QLatin1String("Clone"))
        QCOMPARE(staged("vlm_images"), 1);
    int lookedUp = 0;
    QCOMPARE(vlmtest::stagedLookupFaults(*db, &lookedUp), QStringList());
    QVERIFY2(lookedUp >= 8, qPrintable(QString::number(lookedUp)));
    QCOMPARE(vlmtest::idIndexFaults(*db), QStringList());
    QCOMPARE(vlmtest::orphanRowFaults(*db), QStringList());
    QCOMPARE(vlmtest::outlineInvariantFaults(*db), QStringList());
    std::vector<int> stagedIds;
    {
        QSqlQuery q(db->connection());
        QVERIFY(q.exec(QStringLiteral("SELECT oid FROM vlm_tree WHERE NOT ") + dbp::unstagedCondition()));
        while (q.next())
            stagedIds.push_back(dbp::sqlInt(q.value(0)));
        QVERIFY2(dbp::rowsReadWhole(q), qPrintable(q.lastError().text()));
    }
    QCOMPARE(int(stagedIds.size()), staged("vlm_tree"));

    held = false;
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(staged("vlm_tree"), 0);
    RootTopic* root = db->root();
    for (int id : stagedIds) {
        const snc::cit* n = db->findItem(id);
        QVERIFY2(n, qPrintable(QString::number(id)));
        while (n && n != root)
            n = n->parent();
        QVERIFY2(n == root, qPrintable(db->findItem(id)->toDebugString()));
    }
    QCOMPARE(vlmtest::idIndexFaults(*db), QStringList());
    QCOMPARE(vlmtest::orphanRowFaults(*db), QStringList());
    QCOMPARE(s.p.prompter.count(QStringLiteral("error")), 0);
    QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(root));
}

void TstOutlineCommands::shownRootChangedUnderItsView_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("command");
    // The view's root afterwards: the topic itself, or the whole outline.
    QTest::addColumn<bool>("wholeOutline");
    QTest::newRow("pad, project made a topic") << int(op_CLASSIC) << "Kitchen renovation" << "convert" << false;
    QTest::newRow("fit, topic made a project") << int(op_FIT) << "T-A" << "convert" << false;
    QTest::newRow("pad, deleted") << int(op_CLASSIC) << "T-A" << "delete" << true;
    QTest::newRow("fit, deleted") << int(op_FIT) << "T-A" << "delete" << true;
    // Only the fit view has the move toolbar; a binned topic is still shown.
    QTest::newRow("fit, into the recycle bin") << int(op_FIT) << "T-A" << "recycle" << false;
}

// The topic a view is hoisted to (as the folder selection hoists it),
// changed by a command given on its own row: converted either way, deleted,
// moved into the recycle bin. The view goes on from a root that works (the
// topic, or the whole outline once it is gone), draws its rows, logs no
// failed check, and memory is what the file read back holds.
void TstOutlineCommands::shownRootChangedUnderItsView()
{
    QFETCH(int, policy);
    QFETCH(QString, title);
    QFETCH(QString, command);
    QFETCH(bool, wholeOutline);
    Started s(policy);
    QVERIFY(s.ok);
    vlmtest::MessageCapture cap;
    ktTopic* topic = wt::topicTitled(title);
    QVERIFY(topic);
    const bool wasProject = topic->folderType() == ktTopic::ft_PROJECT;
    s.w->hoistTopic(topic);
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(mainModel()->outlineRoot(), topic);
    QVERIFY(jr::clickRow(s.p, topic));

    if (command == QLatin1String("convert")) {
        const QString button = wasProject ? QStringLiteral("Convert Project to generic topic")
                                          : QStringLiteral("Convert generic topic to Project");
        vlmtest::whenModal<ConvertDlg>([button](ConvertDlg* dialog) { QVERIFY(vlmtest::clickButton(dialog, button)); });
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), QStringLiteral("Convert")));
        QTRY_COMPARE(topic->folderType() == ktTopic::ft_PROJECT, !wasProject);
    } else if (command == QLatin1String("delete")) {
        s.p.prompter.answer(dbp::Prompter::Yes);
        QTest::keyClick(s.p.outline()->mainView()->viewport(), Qt::Key_Delete);
        QVERIFY(s.p.prompter.last().text.startsWith(QStringLiteral("Delete selected folder %1 ?").arg(title)));
    } else {
        QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("Recycle")));
    }
    QVERIFY(vlmtest::settleModel());

    RootTopic* top = dbp::dataDB()->root();
    ktTopic* shown = wholeOutline ? static_cast<ktTopic*>(top) : topic;
    QCOMPARE(s.w->policy(), policy);
    QCOMPARE(mainModel()->outlineRoot(), shown);
    QCOMPARE(s.p.scene()->hoisted(), shown);
    QVERIFY(!wt::rowTitles(s.p.scene()).isEmpty());
    QCOMPARE(wt::rowTitles(s.p.scene()).contains(title), !wholeOutline);
    QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join(QLatin1Char('\n'))));
    QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(top));
    if (command == QLatin1String("convert"))
        QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT subtype FROM vlm_tree WHERE oid = %1").arg(topic->id()))
                     .toInt(),
                 int(topic->folderType()));

    // The view's own command from there: up to the parent of what it shows.
    if (!wholeOutline) {
        QVERIFY(ot::clickTool(policy == op_FIT ? s.w->moveToolbar : s.w->outlineToolbar, QStringLiteral("Up")));
        QVERIFY(vlmtest::settleModel());
        QCOMPARE(mainModel()->outlineRoot(), topic->parentTopic());
        QCOMPARE(s.p.scene()->hoisted(), topic->parentTopic());
        QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join(QLatin1Char('\n'))));
    }
}

void TstOutlineCommands::newInPlace()
{
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    QToolBar* bar = s.w->outlineToolbar;
    QVERIFY(bar && bar->isVisible());

    // A collapsed topic: the new topic follows it as a sibling.
    ktTopic* tb = titled("T-B");
    QVERIFY(ot::selectRow(s.p, tb));
    QVERIFY(ot::clickTool(bar, QStringLiteral("New")));
    RootTopic* root = dbp::dataDB()->root();
    const int ib = root->indexOfChild(tb);
    auto* made = dynamic_cast<ktTopic*>(root->childAt(ib + 1));
    QVERIFY(made && made->title().isEmpty());
    QVERIFY(made->id() != -1);
    // An expanded topic: it becomes the first child.
    ktTopic* ta = titled("T-A");
    QVERIFY(ot::selectRow(s.p, ta));
    QVERIFY(ot::clickTool(bar, QStringLiteral("New")));
    auto* first = dynamic_cast<ktTopic*>(ta->childAt(0));
    QVERIFY(first && first->title().isEmpty());
    QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(root));

    // Nothing selected.
    s.p.scene()->clearSelection();
    QVERIFY(ot::clickTool(bar, QStringLiteral("New")));
    QCOMPARE(s.p.prompter.last().text,
             QStringLiteral("Select item in outline to preceed. The new topic will be created next to selected."));
}

// Edit / Delete and the recycle bin's emptying of a subtree large enough
// for a job to write its rows: the window is served while the job's unit
// is open, an edit made meanwhile is kept, a close stops the job with the
// file whole, a refusal keeps everything; a link into the subtree, its
// picture files and its project go with it.
void TstOutlineCommands::largeDeleteWrittenByAJob_data()
{
    QTest::addColumn<QString>("command"); // "delete" or "empty bin"
    QTest::addColumn<QString>("meanwhile"); // "", "edit", "close", "refused"
    QTest::addColumn<QString>("message");
    const QString refusedDelete = QStringLiteral("Failed to delete 'T-B': it is still there.");
    const QString refusedEmpty = QStringLiteral("Failed to empty the Recycle Bin: its items are kept.");
    QTest::newRow("delete") << "delete" << "" << "";
    QTest::newRow("delete, another topic renamed meanwhile") << "delete" << "edit" << "";
    // Writes meanwhile for items of the subtree wait for the job's unit and
    // land after its commit: they leave no row behind.
    QTest::newRow("delete, a topic of it renamed meanwhile") << "delete" << "edit inside" << "";
    QTest::newRow("delete, a topic of it given a note meanwhile") << "delete" << "note inside" << "";
    QTest::newRow("delete, the top given a note meanwhile") << "delete" << "note top" << "";
    QTest::newRow("delete, closed meanwhile") << "delete" << "close" << "";
    // A close as the window system sends it (Qt counts it as user input),
    // a note typed into the top's editor before: asked at once, before the
    // commit, which waits for the answer; Yes keeps every row. After the
    // commit it says the work is kept, and the window closes once the delete
    // has taken effect.
    QTest::newRow("delete, the window closed meanwhile") << "delete" << "window close" << "";
    QTest::newRow("delete, the window closed after the commit") << "delete" << "window close after" << "";
    // The job's unit committed, the close before the window takes it in:
    // the file lost the rows (also the note its final save stored for the
    // top), and the window touches nothing of the outline the close let go.
    QTest::newRow("delete, closed after the commit") << "delete" << "close after" << "";
    // Keys typed as the window system sends them while the job's unit is
    // open, into a note: the wait refuses them where they are made (into
    // the top's note, into another topic's card that the delete makes show
    // the neighbour, into a popup card of a topic that stays), the user
    // told; none reaches a note afterwards.
    QTest::newRow("delete, keys typed into its note meanwhile") << "delete" << "keys" << "";
    QTest::newRow("delete, keys typed into a card it re-points meanwhile") << "delete" << "keys other card" << "";
    QTest::newRow("delete, keys typed into a popup card meanwhile") << "delete" << "keys popup" << "";
    // Keys for a box opened meanwhile reach it, whatever the editor shows.
    QTest::newRow("delete, keys typed into a box opened meanwhile") << "delete" << "keys box" << "";
    QTest::newRow("delete, refused by the file") << "delete" << "refused" << refusedDelete;
    QTest::newRow("empty bin") << "empty bin" << "" << "";
    QTest::newRow("empty bin, closed meanwhile") << "empty bin" << "close" << "";
    QTest::newRow("empty bin, refused by the file") << "empty bin" << "refused" << refusedEmpty;
}

void TstOutlineCommands::largeDeleteWrittenByAJob()
{
    QFETCH(QString, command);
    QFETCH(QString, meanwhile);
    QFETCH(QString, message);
    Started s(op_FIT);
    QVERIFY(s.ok);
    ktTopic* top = titled("T-B");
    // 1 + 11 + 99 topics, a project among them, two pictures, a link into
    // the subtree from a topic that stays.
    std::vector<ktTopic*> gone;
    for (int i = 0; i < 11; ++i) {
        auto* t = new ktTopic(QStringLiteral("gone %1").arg(i), ktTopic::ft_TOPIC);
        QVERIFY(top->appendChild(t));
        gone.push_back(t);
        for (int k = 0; k < 9; ++k)
            QVERIFY(t->appendChild(ktTopic::newTopicWithNote(QStringLiteral("gone %1.%2").arg(i).arg(k),
                                                             QStringLiteral("<p>note %1.%2</p>").arg(i).arg(k),
                                                             QStringLiteral("note %1.%2").arg(i).arg(k))));
    }
    auto* project = ktTopic::newProjectTopic(QStringLiteral("gone project"));
    QVERIFY(gone[3]->appendChild(project));
    QVERIFY(top->ensurePersistant(-1, ktItem::pf_ALL));
    const QString pictures = wt::pictureFolder(s.p.root, QStringLiteral("pics"), 2);
    for (int i = 0; i < 2; ++i) {
        auto* owner = static_cast<ktItem*>(gone[i]->childAt(0));
        QVERIFY(dbp::make_image_attachment(owner, pictures + QStringLiteral("/p%1.png").arg(i), -1));
        QVERIFY(owner->ensurePersistant(0, ktItem::pf_ALL));
    }
    ktTopic* a1 = titled("A1");
    a1->addLink(new ktLink(static_cast<ktItem*>(gone[5]->childAt(2))));
    QVERIFY(a1->ensurePersistant(0, ktItem::pf_ALL));
    QVERIFY(vlmtest::waitForJobEnd());
    const int projectsBefore = dbp::dataDB()->projectManager()->projectCount();
    const int descendants = top->countDescendants();
    QVERIFY(descendants > 111);
    const int linksBefore = wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_dlinks")).toInt();

    if (command == QLatin1String("empty bin")) {
        QVERIFY(ot::selectRow(s.p, top));
        QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("Recycle")));
        QCOMPARE(parentTitle(top), QStringLiteral("RecycleBin"));
    }
    QVERIFY(vlmtest::settleModel());
    const QStringList rowsBefore = vlmtest::dumpFile(s.file());
    // The rows of the tables a delete writes (a close writes settings of
    // its own).
    const auto rowCounts = [&s] {
        QStringList out;
        for (const char* table : {"vlm_tree", "vlm_notes", "vlm_images", "vlm_dlinks", "vlm_prj"})
            out << wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)))
                       .toString();
        return out;
    };
    const QStringList countsBefore = rowCounts();
    const auto media = [&s] { return pictureFiles(s); };
    const QStringList mediaBefore = media();
    QVERIFY(mediaBefore.size() >= 2);
    // The pictures' owner folders of the data folder (not the media store's
    // own roots, made at their first use): a delete makes none.
    const auto folders = [&s] {
        static const QRegularExpression roots(QStringLiteral("^(media-aux|mp[0-9]?)$"));
        QStringList out;
        QDirIterator it(s.p.root.path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (!roots.match(QFileInfo(it.next()).fileName()).hasMatch())
                out << it.filePath();
        out.sort();
        return out;
    };
    const QStringList foldersBefore = folders();
    if (meanwhile == QLatin1String("refused")) {
        QSqlQuery q(dbp::dataDB()->connection());
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER no_deletes BEFORE DELETE ON vlm_tree "
                                      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")));
    }

    const bool byWindowSystem = meanwhile.startsWith(QLatin1String("window close"));
    const bool afterCommit = meanwhile.endsWith(QLatin1String(" after"));
    if (byWindowSystem || meanwhile == QLatin1String("close after")) {
        // Typed into the top's note in its workspace card, not stored yet:
        // the close's final save stores it.
        QVERIFY(jr::clickRow(s.p, top));
        WspaceCardsLayout* cards = s.p.outline()->cardsLayout();
        QVERIFY(cards && cards->isVisible());
        CardHolder* card = cards->currentCardIfAny();
        QVERIFY(card);
        QTRY_COMPARE(card->item(), static_cast<ktItem*>(top));
        NoteEdit* edit = card->noteEdit();
        QVERIFY(edit && edit->isVisible());
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("typed before the delete"));
        QVERIFY(edit->document()->isModified());
    }
    // The note the keys are typed into (its topic has none before) and its
    // topic's title.
    QPointer<NoteEdit> typedInto;
    const bool keys = meanwhile.startsWith(QLatin1String("keys"));
    const QString keysTopic = meanwhile == QLatin1String("keys") ? QStringLiteral("T-B") : QStringLiteral("A1");
    const auto noteOf = [&s](const QString& title) {
        return wt::fileValue(s.file(), QStringLiteral("SELECT n.note_plain_text FROM vlm_notes n JOIN vlm_tree t ON "
                                                      "t.oid = n.oid WHERE t.title = '%1'")
                                           .arg(title))
            .toString();
    };
    ktTopic* keysItem = keysTopic == QLatin1String("T-B") ? top : titled("A1");
    if (keys) {
        WspaceCardsLayout* cards = s.p.outline()->cardsLayout();
        QVERIFY(cards);
        // Two cards: one shows the topic typed into, the other the top.
        if (meanwhile == QLatin1String("keys other card"))
            s.p.outline()->setWorkspaceLayoutType(1);
        QVERIFY(jr::clickRow(s.p, keysItem));
        CardHolder* card = cards->currentCardIfAny();
        QVERIFY(card && card->noteEdit());
        QTRY_COMPARE(card->item(), static_cast<ktItem*>(keysItem));
        if (meanwhile == QLatin1String("keys popup")) {
            // Its pin opens the popup.
            QTest::mouseClick(card->header(), Qt::LeftButton, {}, QPoint(3, 5));
            QCOMPARE(CardHolder::popupCards().size(), 1);
            card = CardHolder::popupCards().first();
            QCOMPARE(card->item(), static_cast<ktItem*>(keysItem));
            QVERIFY(jr::clickRow(s.p, top));
        }
        if (meanwhile == QLatin1String("keys other card")) {
            QCOMPARE(cards->cards().size(), 2);
            CardHolder* next = cards->cards().at(cards->cards().at(0) == card ? 1 : 0);
            QTRY_VERIFY(next->noteEdit() && next->noteEdit()->isVisible());
            QTest::mouseClick(next->noteEdit()->viewport(), Qt::LeftButton);
            QTRY_COMPARE(cards->currentCardIfAny(), next);
            QVERIFY(jr::clickRow(s.p, top));
            QTRY_COMPARE(next->item(), static_cast<ktItem*>(top));
            QCOMPARE(card->item(), static_cast<ktItem*>(keysItem));
        }
        typedInto = card->noteEdit();
        QTRY_VERIFY(typedInto->isVisible());
        typedInto->setFocus();
        QTest::keyClick(typedInto, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(typedInto, QStringLiteral("typed before"));
    }
    QString jobName;
    // The box opened while the job's unit is open, and the text it got.
    QPointer<QDialog> box;
    QPointer<QLineEdit> boxText;
    // The close's question: what held when it was asked.
    struct Asked {
        std::atomic<bool> asked{false};
        std::atomic<bool> committed{false};
        bool committedAtQuestion = false;
        bool heldAtCommit = false;
        QString name;
    };
    auto closing = std::make_shared<Asked>();

    // Held inside the job's unit, before its commit: the window's timer
    // keeps ticking, and what the row asks for happens meanwhile.
    std::atomic<bool> inUnit{false};
    int ticksInUnit = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (inUnit)
            ++ticksInUnit;
    });
    ticks.start(5);
    QString caption;
    // A failed check leaves neither the hook nor the job, nor its queued
    // call, to reach the locals here.
    const vlmtest::JobEndGuard ends([] { dbp::setUnitJobHook(nullptr); });
    dbp::setUnitJobHook([&, closing](bool committed) {
        if (committed)
            closing->committed = true;
        if (committed != afterCommit)
            return;
        if (byWindowSystem) {
            // The question stays open until the job waits for it at its
            // commit (unless it has committed).
            MainWindow* w = s.w;
            QMetaObject::invokeMethod(
                qApp,
                [&s, &caption, w, closing, afterCommit] {
                    caption = dbp::bkJobCaption();
                    closing->name = dbp::bkJobName();
                    s.p.prompter.duringNextBox([closing, afterCommit] {
                        closing->committedAtQuestion = closing->committed;
                        closing->asked = true;
                        closing->heldAtCommit =
                            !afterCommit && QTest::qWaitFor([] { return dbp::isBKJobHeldForAQuestion(); }, vlmtest::kWaitCapMs);
                    });
                    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                        w->windowHandle());
                },
                Qt::QueuedConnection);
            // A safety cap only: the question comes in milliseconds.
            QDeadlineTimer cap(vlmtest::kWaitCapMs);
            while (!closing->asked && !cap.hasExpired())
                QThread::msleep(1);
            return;
        }
        inUnit = true;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                caption = dbp::bkJobCaption();
                // With VLM_DELETE_SHOT set to a file: the window while the
                // job's unit is open, to look at.
                if (const QString shot = qEnvironmentVariable("VLM_DELETE_SHOT"); !shot.isEmpty())
                    s.w->grab().save(shot);
                if (meanwhile == QLatin1String("edit inside")) {
                    gone[2]->setTitle(QStringLiteral("gone renamed"));
                    (void)gone[2]->ensurePersistant(0, ktItem::pf_ALL);
                }
                if (meanwhile == QLatin1String("note top")) {
                    top->addComment(new ktComment(QStringLiteral("<p>late note</p>"), QStringLiteral("late note")));
                    (void)top->ensurePersistant(0, ktItem::pf_ALL);
                }
                if (meanwhile == QLatin1String("note inside")) {
                    gone[0]->addComment(new ktComment(QStringLiteral("<p>late note</p>"), QStringLiteral("late note")));
                    (void)gone[0]->ensurePersistant(0, ktItem::pf_ALL);
                }
                if (meanwhile == QLatin1String("edit")) {
                    titled("A2")->setTitle(QStringLiteral("A2 renamed"));
                    QVERIFY(titled("A2 renamed")->ensurePersistant(0, ktItem::pf_ALL));
                }
                if (meanwhile.startsWith(QLatin1String("close")))
                    dbp::closeDataDB(false);
                jobName = dbp::bkJobName();
                QWidget* keysWindow = typedInto ? typedInto->window() : nullptr;
                if (keys && meanwhile == QLatin1String("keys box")) {
                    box = new QDialog(s.w);
                    boxText = new QLineEdit(box);
                    (new QVBoxLayout(box))->addWidget(boxText);
                    box->show();
                    boxText->setFocus();
                    keysWindow = box;
                }
                // As the window system sends them, while the unit is open.
                if (keys && keysWindow)
                    for (const QChar c : QStringLiteral(" during")) {
                        const int key = c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode());
                        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
                            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                                keysWindow->windowHandle(), type, key, Qt::NoModifier, QString(c));
                    }
            },
            Qt::QueuedConnection);
        QThread::msleep(300);
        inUnit = false;
    });
    const int mark = s.p.prompter.asked().size();
    // The Delete key on the selected row.
    QVERIFY(ot::selectRow(s.p, command == QLatin1String("delete") ? top : ktTopic::recycleBinTopic()));
    // The note keeps the keyboard (as with the toolbar's Delete).
    if (typedInto)
        typedInto->setFocus();
    s.p.prompter.answer(dbp::Prompter::Yes);
    if (byWindowSystem)
        s.p.prompter.answer(dbp::Prompter::Yes);
    QStringList failedChecks;
    bool slotFreeRightAfter = false;
    {
        vlmtest::MessageCapture capture;
        QTest::keyClick(s.p.outline()->mainView()->viewport(), Qt::Key_Delete);
        // A job command given right after is not refused: the delete's job
        // has gone with it.
        slotFreeRightAfter = dbp::isBKJobIdle();
        failedChecks = capture.errors();
    }
    QVERIFY(slotFreeRightAfter);
    // Past a close, nothing of the outline it let go is looked at.
    if (meanwhile != QLatin1String("refused"))
        QCOMPARE(failedChecks, QStringList());
    dbp::setUnitJobHook(nullptr);
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(vlmtest::settleModel());
    // (A write of the window waits for the unit, a close for the job.)
    if (meanwhile.isEmpty() || meanwhile == QLatin1String("refused"))
        QVERIFY2(ticksInUnit > 10, qPrintable(QString::number(ticksInUnit)));
    QVERIFY2(caption.startsWith(QLatin1String("Deleting ")), qPrintable(caption));
    QStringList told;
    for (int i = mark; i < s.p.prompter.asked().size(); ++i)
        if (s.p.prompter.asked().at(i).kind == QLatin1String("message"))
            told << s.p.prompter.asked().at(i).text;
    QCOMPARE(told, message.isEmpty() ? QStringList() : QStringList{message});

    if (byWindowSystem) {
        // Asked before the commit, which waited for the answer; after it,
        // in words that keep the work.
        QVERIFY(closing->asked);
        QCOMPARE(closing->committedAtQuestion, afterCommit);
        QCOMPARE(closing->heldAtCommit, !afterCommit);
        QCOMPARE(closing->committed.load(), afterCommit);
        QString question;
        for (const auto& a : s.p.prompter.asked())
            if (a.kind == QLatin1String("question") && a.text.startsWith(QLatin1String("Background job")))
                question = a.text;
        QCOMPARE(question, QStringLiteral("Background job '%1' is running. Stop it now? %2\n\nWith No the window "
                                          "closes once the job has finished.")
                               .arg(closing->name,
                                    afterCommit ? QStringLiteral("Its work is already done and is kept either way.")
                                                : QStringLiteral("Stopped, its work is thrown away: nothing of it is "
                                                                 "kept.")));
        QTRY_VERIFY(!s.w->isVisible());
        QVERIFY(!dbp::isDataDBOpen());
        {
            ot::FreshLoad fresh(s.file());
            QVERIFY(fresh.ok);
            QCOMPARE(vlmtest::orphanRowFaults(fresh.db), QStringList());
        }
        const int goneRows =
            wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title LIKE 'gone%'")).toInt();
        if (afterCommit) {
            QCOMPARE(goneRows, 0);
            QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title = 'T-B'")).toInt(),
                     0);
            QCOMPARE(media().size(), mediaBefore.size() - 2);
        } else {
            // Every row as it was, and the typed note stored with its topic.
            QCOMPARE(goneRows, 111);
            QCOMPARE(media(), mediaBefore);
            QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT n.note_plain_text FROM vlm_notes n JOIN vlm_tree t "
                                                            "ON t.oid = n.oid WHERE t.title = 'T-B'"))
                         .toString(),
                     QStringLiteral("typed before the delete"));
        }
        return;
    }
    if (meanwhile == QLatin1String("close after")) {
        QVERIFY(!dbp::isDataDBOpen());
        {
            ot::FreshLoad fresh(s.file());
            QVERIFY(fresh.ok);
            QCOMPARE(vlmtest::orphanRowFaults(fresh.db), QStringList());
        }
        QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title LIKE 'gone%'"))
                     .toInt(),
                 0);
        QCOMPARE(media().size(), mediaBefore.size() - 2);
        return;
    }
    if (meanwhile == QLatin1String("close")) {
        // Stopped before its commit: the file and the pictures as they were.
        QVERIFY(!dbp::isDataDBOpen());
        QCOMPARE(rowCounts(), countsBefore);
        QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title LIKE 'gone%'"))
                     .toInt(),
                 111);
        QCOMPARE(media(), mediaBefore);
        return;
    }
    QVERIFY(!dbp::inTransaction(dbp::dataDB()->connection()));
    QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(dbp::dataDB()->root()));
    QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());
    QCOMPARE(vlmtest::orphanRowFaults(*dbp::dataDB()), QStringList());
    if (meanwhile == QLatin1String("refused")) {
        QVERIFY(titled("T-B") == top);
        QCOMPARE(top->countDescendants(), descendants);
        QCOMPARE(int(a1->links().size()), 1);
        QSqlQuery(dbp::dataDB()->connection()).exec(QStringLiteral("DROP TRIGGER no_deletes"));
        QCOMPARE(vlmtest::dumpFile(s.file()), rowsBefore);
        QCOMPARE(media(), mediaBefore);
        return;
    }
    QVERIFY(!titled("T-B"));
    QVERIFY(!wt::topicTitled(QStringLiteral("gone project")));
    QCOMPARE(dbp::dataDB()->projectManager()->projectCount(), projectsBefore - 1);
    QCOMPARE(int(a1->links().size()), 0);
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_dlinks")).toInt(), linksBefore - 1);
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title LIKE 'gone%'")).toInt(),
             0);
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_notes WHERE note_plain_text LIKE "
                                                    "'note %'")).toInt(),
             0);
    QCOMPARE(media().size(), mediaBefore.size() - 2);
    QStringList madeFolders;
    for (const QString& f : folders())
        if (!foldersBefore.contains(f))
            madeFolders << f;
    QVERIFY2(madeFolders.isEmpty(), qPrintable(madeFolders.join(QLatin1Char(' '))));
    if (meanwhile == QLatin1String("edit")) {
        QVERIFY(titled("A2 renamed"));
        QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title='A2 renamed'")).toInt(),
                 1);
    }
    if (command == QLatin1String("empty bin"))
        QCOMPARE(ktTopic::recycleBinTopic()->childCount(), 0);
    if (keys) {
        // What the editors hold goes to the file, read again.
        dbp::save_open_notes();
        const QString typedDuring =
            wt::fileValue(s.file(), QStringLiteral("SELECT group_concat(t.title) FROM vlm_notes n JOIN vlm_tree t ON "
                                                   "t.oid = n.oid WHERE n.note_plain_text LIKE '%during%'"))
                .toString();
        if (meanwhile == QLatin1String("keys box")) {
            QVERIFY(boxText);
            QCOMPARE(boxText->text(), QStringLiteral(" during"));
            QCOMPARE(s.w->jobResult(), QString());
            QCOMPARE(typedDuring, QString());
            QCOMPARE(noteOf(keysTopic), QStringLiteral("typed before"));
            delete box;
        } else {
            QCOMPARE(typedDuring, QString());
            QCOMPARE(s.w->jobResult(), QStringLiteral("Keys and clicks made while '%1' ran were not taken.").arg(jobName));
            if (meanwhile != QLatin1String("keys"))
                QCOMPARE(noteOf(keysTopic), QStringLiteral("typed before"));
        }
    }
}

void TstOutlineCommands::recycleBinStaysTheOneBin_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("Edit / Clone") << "Clone" << "Selected item 'RecycleBin' can't be cloned.";
    QTest::newRow("Edit / Convert") << "Convert" << "Selected item 'RecycleBin' can't be converted.";
    QTest::newRow("Right, under the topic above") << "Right" << "";
    QTest::newRow("Move to") << "Move to" << "Selected item 'RecycleBin' can't be moved.";
}

// A database has one recycle bin, right under the root, where deleted items
// are looked for: no command copies it, makes a project of it or moves it
// below another topic. (Were it converted, its deleted items would come
// back as live tasks; copied, the copy would be a second bin.)
void TstOutlineCommands::recycleBinStaysTheOneBin()
{
    QFETCH(QString, command);
    QFETCH(QString, message);
    Started s(op_FIT);
    QVERIFY(s.ok);
    // A1 recycled as the user does it: the bin is made under the root.
    QVERIFY(jr::clickRow(s.p, titled("A1")));
    QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("Recycle")));
    RootTopic* root = dbp::dataDB()->root();
    ktTopic* bin = ktTopic::recycleBinTopic();
    QVERIFY(bin && bin->parent() == root && bin->childCount() == 1);
    QTRY_VERIFY(s.p.scene()->findGItem(bin));
    QVERIFY(jr::clickRow(s.p, bin));
    QVERIFY(s.p.outline()->selectedItem() == bin);

    // A window that opens anyway is used as far as it goes: the convert
    // dialog converts, any other is closed.
    jr::ModalScript script([](QWidget* modal) {
        if (auto* dlg = qobject_cast<ConvertDlg*>(modal); dlg && dlg->convertButton->isEnabled())
            QTest::mouseClick(dlg->convertButton, Qt::LeftButton);
        else
            modal->close();
    });
    if (command == QLatin1String("Clone") || command == QLatin1String("Convert"))
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), command));
    else
        QVERIFY(ot::clickTool(s.w->moveToolbar, command));
    QTest::qWait(50);
    QVERIFY(!QApplication::activeModalWidget());
    if (!message.isEmpty())
        QCOMPARE(s.p.prompter.last().text, message);
    QCOMPARE(script.seen, QStringList());

    QCOMPARE(bin->parent(), static_cast<snc::cit*>(root));
    QCOMPARE(bin->folderType(), int(ktTopic::ft_RECYCLE));
    QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());
    // The file: one bin, under the root, holding A1.
    ot::FreshLoad file(s.file());
    QVERIFY(file.ok);
    QCOMPARE(vlmtest::outlineInvariantFaults(file.db), QStringList());
    ktTopic* stored = file.topic(QStringLiteral("RecycleBin"));
    QVERIFY(stored && stored->isRecycleBin() && stored->parent() == file.db.root());
    QCOMPARE(vlmtest::childTitles(stored), QStringList{"A1"});
}

// Edit / Clone of a project makes a project: its root (start, budget), the
// tasks' durations, costs, notes and the links between them, in memory, in
// the project list the plan views use and in the file read afresh.
void TstOutlineCommands::cloneOfAProjectIsAProject()
{
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* kitchen = wt::topicTitled(QStringLiteral("Kitchen renovation"));
    QVERIFY(kitchen && kitchen->folderType() == ktTopic::ft_PROJECT);
    const QStringList plan = ot::planOf(kitchen);
    QVERIFY2(plan.size() > 2 && plan.join(QLatin1Char(' ')).contains(QLatin1String("after Plan"))
                 && plan.join(QLatin1Char(' ')).contains(QLatin1String("notes: Measure")),
             qPrintable(plan.join('\n')));

    QTRY_VERIFY(s.p.scene()->findGItem(kitchen));
    QVERIFY(jr::clickRow(s.p, kitchen));
    vlmtest::MessageCapture log;
    QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), QStringLiteral("Clone")));
    QVERIFY(vlmtest::waitForJobEnd());
    QCOMPARE(kitchen->title(), QStringLiteral("Kitchen renovation [cloned]"));
    RootTopic* root = dbp::dataDB()->root();
    auto* copy = dynamic_cast<ktTopic*>(root->childAt(root->indexOfChild(kitchen) + 1));
    QVERIFY(copy && copy->title() == QStringLiteral("Kitchen renovation"));
    QCOMPARE(ot::planOf(copy), plan);
    QVERIFY(copy->isProjectMember());
    QVERIFY(dbp::dataDB()->projectManager()->findProject(copy));

    // Its plan, as the user opens it.
    QTRY_VERIFY(s.p.scene()->findGItem(copy));
    QVERIFY(jr::clickRow(s.p, copy));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_PLAN_TABLE));
    QTRY_COMPARE(s.w->policy(), int(op_PLAN_TABLE));
    QVERIFY(!log.contains(QStringLiteral("expected project root")));
    QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());

    ot::FreshLoad file(s.file());
    QVERIFY(file.ok);
    QCOMPARE(ot::planOf(file.topic(QStringLiteral("Kitchen renovation"))), plan);
    QCOMPARE(ot::planOf(file.topic(QStringLiteral("Kitchen renovation [cloned]"))), plan);
    QCOMPARE(vlmtest::outlineInvariantFaults(file.db), QStringList());
}

// "New" under a filter: the new topic, untitled, matches no filter; the
// filter is put aside and the title typed names the new topic, never the
// topic that was selected (here the hoisted topic itself).
void TstOutlineCommands::newUnderAFilterNamesTheNewTopic()
{
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* ta = titled("T-A");
    mainServices().hoistTopic(ta);
    QTRY_COMPARE(mainModel()->rootTopic(), ta);
    OutlineMain* om = s.p.outline();
    om->searchEdits().first()->setFocus();
    QTest::keyClicks(om->searchEdits().first(), QStringLiteral("A"));
    QCOMPARE(outline_filter().text, QStringLiteral("A"));
    QTRY_VERIFY(s.p.scene()->findGItem(ta));
    QVERIFY(jr::clickRow(s.p, ta));

    QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("New")));
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("OutlineTitleEdit"));
    QVERIFY(jr::typeIntoFocus(QStringLiteral("Shopping")));

    QCOMPARE(ta->title(), QStringLiteral("T-A"));
    QVERIFY(ta->childCount() == 4);
    QCOMPARE(vlmtest::childTitles(ta), (QStringList{"Shopping", "A1", "A2", "A3"}));
    QTRY_VERIFY(s.p.scene()->findGItem(ta->childItemAt(0)));
    QCOMPARE(mainModel()->rootTopic(), ta);
    QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(dbp::dataDB()->root()));
}

void TstOutlineCommands::titleBeingTypedIsKept_data()
{
    QTest::addColumn<bool>("byNew");
    QTest::newRow("New on the toolbar") << true;
    QTest::newRow("F2 again") << false;
}

// A title typed into the editor and not yet confirmed is applied when the
// editor is taken elsewhere: "New" (its tool button leaves the focus in the
// editor) or F2 again.
void TstOutlineCommands::titleBeingTypedIsKept()
{
    QFETCH(bool, byNew);
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    QVERIFY(jr::clickRow(s.p, a1));
    QTest::keyClick(s.w, Qt::Key_F2);
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("OutlineTitleEdit"));
    auto* editor = static_cast<OutlineTitleEdit*>(QApplication::focusWidget());
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Typed for A1"));

    if (byNew)
        QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("New")));
    else
        QTest::keyClick(editor, Qt::Key_F2);
    QTRY_COMPARE(a1->title(), QStringLiteral("Typed for A1"));
    QTRY_VERIFY(QApplication::focusWidget() == editor && editor->isVisible());
    if (byNew) {
        // The editor went on to the new topic, right after A1.
        ktTopic* ta = titled("T-A");
        ktItem* made = ta->childItemAt(1);
        QVERIFY(made && made->title().isEmpty());
        QCOMPARE(editor->item(), made);
        QVERIFY(jr::typeIntoFocus(QStringLiteral("Second")));
        QTRY_COMPARE(made->title(), QStringLiteral("Second"));
        QCOMPARE(vlmtest::childTitles(ta), (QStringList{"Typed for A1", "Second", "A2", "A3"}));
    } else {
        QCOMPARE(editor->item(), static_cast<ktItem*>(a1));
        QCOMPARE(editor->toPlainText(), QStringLiteral("Typed for A1"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(a1->title(), QStringLiteral("Typed for A1"));
    }
    QCOMPARE(jr::storedColumn(s.file(), QStringLiteral("Typed for A1"), QStringLiteral("oid")).toInt(), a1->id());
    QCOMPARE(ot::fileTreeLines(s.file()), ot::treeLines(dbp::dataDB()->root()));
}

void TstOutlineCommands::upFolderAtTheRoot()
{
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* ta = titled("T-A");
    mainModel()->setRootTopic(ta);
    updateMainView(-1, false);
    QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("Up")));
    QCOMPARE(mainModel()->rootTopic(), static_cast<ktTopic*>(dbp::dataDB()->root()));
    QCOMPARE(s.p.prompter.asked().size(), 0);
    QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("Up")));
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Selected topic is the Root item."));
    QCOMPARE(mainModel()->rootTopic(), static_cast<ktTopic*>(dbp::dataDB()->root()));
}

void TstOutlineCommands::launchersAndMessages()
{
    Started s(op_CLASSIC);
    QVERIFY(s.ok);
    OutlineMain* om = s.p.outline();
    QStringList calls;
    outlineDialogs().selectFolder = [&calls] {
        calls << QStringLiteral("select");
        return static_cast<ktTopic*>(nullptr);
    };
    outlineDialogs().openCommentEditor = [&calls](ktComment*) { calls << QStringLiteral("note"); };
    QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("Select")));
    s.p.scene()->clearSelection();
    om->toggleEditNote();
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Select item to proceed."));
    QVERIFY(ot::selectRow(s.p, titled("A1")));
    om->toggleEditNote();
    outlineDialogs() = OutlineDialogs();
    QCOMPARE(calls, (QStringList{"select", "note"}));
    QVERIFY(titled("A1")->firstComment());

    // The plan toolbar's task values need a selection.
    s.p.scene()->clearSelection();
    om->toggleCompleted();
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Select item to proceed."));
    // Sync Code outside any code folder.
    QVERIFY(ot::selectRow(s.p, titled("A1")));
    om->toggleSyncCode();
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Select code project to proceed"));
}

QTEST_MAIN(TstOutlineCommands)
#include "tst_outline_commands.moc"
