// The outline commands given the way the user gives them: the move
// toolbar's buttons, the move-to buttons, the Edit menu's entries and the
// outline toolbar. After each, the database file loaded afresh holds the
// same tree as memory; with a job in the slot nothing changes.
#include "outlinefixture.h"

#include "db-dump.h"
#include "db/dbp-transaction.h"
#include "db/vlm-db-schema.h"
#include "faults.h"
#include "vlm-resources.h"
#include "window/outline-dialogs.h"

#include <QMenuBar>
#include <QSqlQuery>
#include <QtTest>

using wt::Program;

namespace {

ktTopic* titled(const char* title)
{
    return wt::topicTitled(QLatin1String(title));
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

} // namespace

class TstOutlineCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { vlm::initResources(); }
    void moveButtons_data();
    void moveButtons();
    void movesWaitForTheJobSlot();
    void moveWithoutSelection();
    void moveToButtons();
    void moveToRefusedAndConfirmed();
    void cloneFromTheEditMenu();
    void cloneFailureKeepsTheTitle();
    void refusedCloneIsToldOnceMemoryIsBack_data();
    void refusedCloneIsToldOnceMemoryIsBack();
    void newInPlace();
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
    QVERIFY(cap.contains(QStringLiteral("Failed to clone A2")));
    QCOMPARE(a2->title(), QStringLiteral("A2"));
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title = 'A2 [cloned]'")).toInt(),
             0);
    // The command's own message, then the failed statement's box.
    QTRY_COMPARE(s.p.prompter.last().kind, QStringLiteral("detailed"));
    const auto& asked = s.p.prompter.asked();
    QCOMPARE(asked.at(asked.size() - 2).kind, QStringLiteral("error"));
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
