// The new-task dialog and the predecessor dialog on a stored project,
// driven with real clicks and keys; every change checked again after the
// file was reopened.
#include "app/title-plain-edit.h"
#include "app/vlm-model.h"
#include "dialogs/predecessor-dlg.h"
#include "dialogs/task-dlg.h"
#include "dlgfixture.h"
#include "faults.h"
#include "frame/fonts.h"
#include "model/ktlink.h"
#include "plan/table-panel.h"
#include "scripted-prompter.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QtTest>

using dt::childTitles;
using dt::clickHud;
using dt::clickRow;
using dt::hudTexts;
using dt::onNextDialog;
using dt::rowTitles;
using dt::selectedTitle;

using dt::retype;
using dt::typeTitle;

namespace {

const QString kCycle = QStringLiteral(
    "Can't add link to '%1'. Selected item directly or indirectly depens on source. Cycle links not allowed.");

// A topic that takes no children, shown in the outline like any other.
class ClosedTopic : public ktTopic {
public:
    explicit ClosedTopic(const QString& title) : ktTopic(title) {}
    // No candidate is accepted, whatever its type, so a task can be refused by its parent without
    // any failure of the file.
    bool canAcceptChild(const snc::cit*) const override { return false; }
};

QStringList linkTargets(const ktItem* item)
{
    QStringList out;
    // Titles follow the order of the item's link list, which the tests compare as it stands. A
    // link without a target shows as "?" and so fails the comparison instead of being passed over.
    for (const snc::dlink* l : item->links())
        out << (l->dependItem() ? l->dependItem()->title() : QStringLiteral("?"));
    return out;
}

// Clicks the check box of the item's row in the predecessor table.
bool clickCheck(TopicSelectDlg* dlg, ktItem* item)
{
    // True means that a click was sent, not that a box was ticked: rows that offer no box are
    // clicked this way too, and the tests read the mark afterwards. False means that the item has
    // no row or its panel is no table.
    ProtoGItem* row = dlg->scene()->findGItem(item);
    auto* table = row ? dynamic_cast<TablePanel*>(row->panel()) : nullptr;
    if (!table)
        return false;
    // The check boxes are the table's first column. The x comes from the middle of that column and
    // the y from the middle of the row, so a column at 10 with a width of 20 is hit at 20.
    const TableColumn& check = *table->columns().front();
    const QRectF r = row->gItem()->sceneBoundingRect();
    dt::clickScene(dlg, QPointF(check.x + check.width / 2, r.center().y()));
    return true;
}

// Clicks the title cell of the item's row in the predecessor table.
bool clickTitleCell(TopicSelectDlg* dlg, ktItem* item)
{
    ProtoGItem* row = dlg->scene()->findGItem(item);
    auto* table = row ? dynamic_cast<TablePanel*>(row->panel()) : nullptr;
    const TableColumn* title = table ? table->findColumn(TaskColumns::ct_TITLE) : nullptr;
    if (!title)
        return false;
    // A point 6 units inside the left edge of the title column lies clear of the check box column,
    // so the click selects the row without changing its mark.
    dt::clickScene(dlg, QPointF(title->x + 6, row->gItem()->sceneBoundingRect().center().y()));
    return true;
}

bool ticked(const ktItem* item)
{
    // The mark is a flag of the item itself, not of the dialog's row. It can therefore be read
    // with no dialog open, and could outlast one, which predecessorTableShowsLinks checks.
    return item->hasItemFlag(ktItem::if_CHECK_MARK);
}

// Link rows of the file whose predecessor is no row of the tree.
int danglingLinkRows()
{
    QSqlQuery q(dbp::dataDB()->connection());
    // A failed query gives -1, which is no valid count, so the comparisons with 0 fail then too. A
    // link whose depend_oid is NULL is not counted, since NOT IN yields NULL for it.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM vlm_dlinks WHERE depend_oid NOT IN (SELECT oid FROM vlm_tree)"))
        || !q.next())
        return -1;
    return q.value(0).toInt();
}

// The rows of the predecessor table that offer a check box, top to bottom.
QStringList checkableRows(TopicSelectDlg* dlg)
{
    QStringList out;
    ProtoPanel* panel = dlg->scene()->panelAt(0);
    // A panel that is not a task table yields the text "no table", so that a wrong panel cannot
    // pass for a table in which no row offers a box.
    auto* columns = dynamic_cast<TaskColumns*>(panel);
    if (!columns)
        return {QStringLiteral("no table")};
    for (ProtoGItem* row : panel->rows())
        if (columns->isCheckable(row->item()))
            out << row->item()->title();
    return out;
}

} // namespace

class TstTaskDlg : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        dbp::setup_fonts();
        QApplication::clipboard()->clear();
    }
    void newTaskValues_data();
    void newTaskValues();
    void newTaskNeedsTitleAndDestination();
    void refusedTaskIsDroppedAndDialogStays();
    void unstoredTaskIsDroppedAndDialogStays();
    void exploreAndProjects();
    void predecessorTableShowsLinks();
    void predecessorTickAndUntick_data();
    void predecessorTickAndUntick();
    void predecessorCycleIsRefused();
    void predecessorStoreRefused_data();
    void predecessorStoreRefused();
    void predecessorOffersOnlyPossibleTasks_data();
    void predecessorOffersOnlyPossibleTasks();
    void predecessorTargetDeleted_data();
    void predecessorTargetDeleted();
    void predecessorCancelChangesNothing();
    void predecessorOfSummaryRefused();
    void predecessorThroughTitleFormHook();
};

void TstTaskDlg::newTaskValues_data()
{
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<int>("priority");
    QTest::addColumn<double>("days");
    QTest::addColumn<double>("storedCost");
    QTest::addColumn<int>("toDo");
    QTest::newRow("defaults") << "" << "" << 0 << 1.0 << 0.0 << 0;
    QTest::newRow("typed") << "2.5" << "300" << 2 << 2.5 << 300.0 << 3;
    QTest::newRow("too small") << "0.01" << "0.005" << 1 << 1.0 << 0.0 << 2;
    QTest::newRow("no numbers") << "soon" << "cheap" << 0 << 1.0 << 0.0 << 0;
    QTest::newRow("negative") << "-4" << "-30" << 0 << 1.0 << 0.0 << 0;
    // 1e400 is beyond the range of a double, which ends near 1.8e308, so neither field holds a
    // finite number.
    QTest::newRow("infinite") << "inf" << "1e400" << 0 << 1.0 << 0.0 << 0;
    // A value that is too large is not cut to a limit: 200000 days become 1.0 and a cost of 5e12
    // becomes 0.0, the same defaults as for text that is no number.
    QTest::newRow("too large") << "200000" << "5e12" << 0 << 1.0 << 0.0 << 0;
}

void TstTaskDlg::newTaskValues()
{
    QFETCH(QString, duration);
    QFETCH(QString, cost);
    QFETCH(int, priority);
    QFETCH(double, days);
    QFETCH(double, storedCost);
    QFETCH(int, toDo);
    dt::ProjectDb p;
    dt::DlgServices services;
    services.project = p.project;
    VlmModel model;
    QStringList buttons;
    onNextDialog([&](TopicSelectDlg* d) {
        auto* dlg = static_cast<CreateTaskDlg*>(d);
        buttons = hudTexts(dlg);
        QCOMPARE(selectedTitle(dlg), QStringLiteral("Plan"));
        QCOMPARE(dlg->durationEdit()->text(), QStringLiteral("1"));
        QCOMPARE(dlg->costEdit()->text(), QStringLiteral("0"));
        QCOMPARE(dlg->priorityCombo()->currentText(), QStringLiteral("Normal priority"));
        if (!duration.isEmpty())
            retype(dlg->durationEdit(), duration);
        if (!cost.isEmpty())
            retype(dlg->costEdit(), cost);
        dlg->priorityCombo()->setFocus();
        for (int i = 0; i < priority; ++i)
            QTest::keyClick(dlg->priorityCombo(), Qt::Key_Down);
        typeTitle(dlg, "Water");
        QTest::keyClick(dlg->titleEdit(), Qt::Key_Return);
    });
    ktTopic* task = runCreateTaskDialog();
    QVERIFY(task);
    QCOMPARE(buttons, QStringList({"Cancel", "Explore"}));
    QCOMPARE(task->parentTopic(), p.project);
    QVERIFY(p.reload());
    QCOMPARE(childTitles(p.project).last(), QStringLiteral("Water"));
    // The pointer returned by the dialog dates from before the reload, so the task is looked up
    // again by its title.
    ktTopic* water = at::findTopic("Water");
    QCOMPARE(water->taskDuration(), days);
    QCOMPARE(water->taskCost(), storedCost);
    QCOMPARE(water->toDo(), toDo);
    QCOMPARE(water->folderType(), int(ktTopic::ft_TOPIC));
    QVERIFY(water->isProjectMember());
}

void TstTaskDlg::newTaskNeedsTitleAndDestination()
{
    dt::ProjectDb p;
    dt::DlgServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel model;
    // A count of -1 stands for no counting, and the comparison is then skipped. Otherwise the
    // number taken here, after the fixture is built, must be reached again, which shows that no
    // task is left over from the two failed tries.
    const int live = snc::smart_counter::liveObjects();
    bool openAfterEmpty = false;
    onNextDialog([&](TopicSelectDlg* dlg) {
        QCOMPARE(selectedTitle(dlg), QString());
        QTest::mouseClick(vlmtest::findButton(dlg, "OK"), Qt::LeftButton);
        openAfterEmpty = dlg->isVisible();
        // The title alone is not enough: the first click was stopped for lack of it, the next one
        // is stopped for lack of a selected destination. The two messages come in that order.
        typeTitle(dlg, "Water");
        QTest::mouseClick(vlmtest::findButton(dlg, "OK"), Qt::LeftButton);
    });
    QVERIFY(!runCreateTaskDialog());
    QVERIFY(openAfterEmpty);
    QCOMPARE(prompter.count("message"), 2);
    QCOMPARE(prompter.asked().at(0).text, QStringLiteral("Please enter title and press OK button"));
    QCOMPARE(prompter.asked().at(1).text, QStringLiteral("Select destination project to proceed"));
    if (live != -1)
        QCOMPARE(snc::smart_counter::liveObjects(), live);
    QVERIFY(!at::findTopic("Water"));
}

void TstTaskDlg::refusedTaskIsDroppedAndDialogStays()
{
    dt::ProjectDb p;
    dt::DlgServices services;
    services.project = p.project;
    vlmtest::ScriptedPrompter prompter;
    VlmModel model;
    auto* closed = new ClosedTopic(QStringLiteral("Closed"));
    QVERIFY(p.project->appendChild(closed)); // in memory only
    // Taken after the closed topic exists, so that topic is part of the base number and does not
    // show up as a leftover of the refused task.
    const int live = snc::smart_counter::liveObjects();
    int liveAfterRefusal = -1;
    bool stayedOpen = false;
    onNextDialog([&](TopicSelectDlg* dlg) {
        QVERIFY(clickRow(dlg, p.project));
        // The dialog starts with a list of projects. "Explore" opens the outline of the selected
        // one, where the closed topic has its row to click.
        QVERIFY(clickHud(dlg, "Explore"));
        QVERIFY(clickRow(dlg, closed));
        typeTitle(dlg, "Water");
        QTest::keyClick(dlg->titleEdit(), Qt::Key_Return);
        stayedOpen = dlg->isVisible();
        // Counted inside the dialog, between the two tries, because the second try creates a task
        // that stays.
        liveAfterRefusal = snc::smart_counter::liveObjects();
        // The typed title is still in the field after the refusal, so choosing another topic and
        // pressing Return is enough.
        QVERIFY(clickRow(dlg, p.c));
        QTest::keyClick(dlg->titleEdit(), Qt::Key_Return);
    });
    ktTopic* task = runCreateTaskDialog();
    QVERIFY(stayedOpen);
    QCOMPARE(prompter.count("message"), 1);
    QCOMPARE(prompter.last().text, QStringLiteral("Selected project can't accept object 'Topic'"));
    if (live != -1)
        QCOMPARE(liveAfterRefusal, live);
    QVERIFY(task);
    QCOMPARE(task->parentTopic(), p.c);
    // The closed topic was never stored, so it is taken out by hand before the reload:
    // removeChild() detaches it from the outline and release() gives up the test's own hold on it.
    QVERIFY(p.project->removeChild(closed));
    closed->release();
    QVERIFY(p.reload());
    QCOMPARE(childTitles(p.c), QStringList({"Water"}));
}

// The file refuses the task's row: the task leaves the outline, the user is
// told its name, and the dialog stays for another try, which stores it.
void TstTaskDlg::unstoredTaskIsDroppedAndDialogStays()
{
    dt::ProjectDb p;
    dt::DlgServices services;
    services.project = p.project;
    vlmtest::ScriptedPrompter prompter;
    VlmModel model;
    QSqlQuery q(dbp::dataDB()->connection());
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse_task BEFORE INSERT ON vlm_tree WHEN NEW.title = 'Water' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")));
    const QStringList before = childTitles(p.project);
    const int live = snc::smart_counter::liveObjects();
    int liveAfterFailure = -1;
    bool stayedOpen = false;
    QStringList titlesAfterFailure;
    onNextDialog([&](TopicSelectDlg* dlg) {
        typeTitle(dlg, "Water");
        QTest::keyClick(dlg->titleEdit(), Qt::Key_Return);
        stayedOpen = dlg->isVisible();
        liveAfterFailure = snc::smart_counter::liveObjects();
        titlesAfterFailure = childTitles(p.project);
        // Removed while the dialog is still open, so that the second Return, with the same title
        // and destination, meets a file that accepts the row.
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse_task")));
        QTest::keyClick(dlg->titleEdit(), Qt::Key_Return);
    });
    ktTopic* task = runCreateTaskDialog();
    QVERIFY(stayedOpen);
    QCOMPARE(prompter.count("message"), 1);
    QCOMPARE(prompter.lastOwn().text, QStringLiteral("Failed to store the task 'Water'."));
    QCOMPARE(titlesAfterFailure, before);
    if (live != -1)
        QCOMPARE(liveAfterFailure, live);
    QVERIFY(task);
    QVERIFY(p.reload());
    QCOMPARE(childTitles(p.project), before + QStringList({"Water"}));
}

void TstTaskDlg::exploreAndProjects()
{
    dt::ProjectDb p;
    // An expanded project would show its children in an outline. The first snapshot still reads
    // "Plan" alone, which shows that the project list ignores the expansion.
    p.project->setExpanded(true);
    dt::DlgServices services;
    services.project = p.project;
    vlmtest::ScriptedPrompter prompter;
    VlmModel model;
    QStringList seen;
    onNextDialog([&](TopicSelectDlg* dlg) {
        seen << rowTitles(dlg).join(',');
        // Nothing selected: refused, the outline unchanged.
        dlg->scene()->clearSelection();
        QVERIFY(clickHud(dlg, "Explore"));
        seen << rowTitles(dlg).join(',') + "|" + hudTexts(dlg).join(',');
        QVERIFY(clickRow(dlg, p.project));
        QVERIFY(clickHud(dlg, "Explore"));
        QVERIFY(dlg->isExploring());
        // Exploring swaps the "Explore" button for "Projects..". No "S1" follows S in this
        // snapshot, because S is not expanded.
        seen << rowTitles(dlg).join(',') + "|" + hudTexts(dlg).join(',');
        QVERIFY(clickRow(dlg, p.s));
        typeTitle(dlg, "Water");
        QTest::keyClick(dlg->titleEdit(), Qt::Key_Return);
    });
    ktTopic* task = runCreateTaskDialog();
    QVERIFY(task);
    QCOMPARE(prompter.count("message"), 1);
    QCOMPARE(prompter.last().text, QStringLiteral("Select topic to proceed"));
    QCOMPARE(seen.at(0), QStringLiteral("Plan"));
    QCOMPARE(seen.at(1), QStringLiteral("Plan|Cancel,Explore"));
    QCOMPARE(seen.at(2), QStringLiteral("Plan,A,B,C,S|Cancel,Projects.."));
    QVERIFY(p.reload());
    QCOMPARE(childTitles(p.s), QStringList({"S1", "Water"}));
}

void TstTaskDlg::predecessorTableShowsLinks()
{
    dt::ProjectDb p;
    // The first argument is the dependent item and the second its predecessor: after this call A
    // waits for B, and B appears among A's links.
    ktLink::linkItems(p.a, p.b, false);
    // A mark left over from an earlier table must not read as a link.
    p.c->setItemFlag(ktItem::if_CHECK_MARK, true);
    dt::DlgServices services;
    VlmModel model;
    QStringList rows;
    QStringList marks;
    QString header;
    QString title;
    QStringList buttons;
    onNextDialog([&](TopicSelectDlg* dlg) {
        rows = rowTitles(dlg);
        for (ktItem* i : {p.a, p.b, p.c})
            marks << QStringLiteral("%1=%2").arg(i->title()).arg(ticked(i));
        header = dlg->header();
        title = dlg->windowTitle();
        buttons = hudTexts(dlg, true);
        QVERIFY(clickHud(dlg, "Cancel"));
    });
    QVERIFY(!runSelectPredecessorDialog(p.a));
    QCOMPARE(rows, QStringList({"Plan", "A", "B", "C", "S"}));
    QCOMPARE(marks, QStringList({"A=0", "B=1", "C=0"}));
    QCOMPARE(header, QStringLiteral("Predecessor for: A"));
    QCOMPARE(title, QStringLiteral("A"));
    QCOMPARE(buttons, QStringList({"Accept#0", "Cancel#1", QStringLiteral("B#8")}));
    // No marks stay behind.
    QVERIFY(!ticked(p.b) && !ticked(p.c));
}

void TstTaskDlg::predecessorTickAndUntick_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("names"); // the name buttons after the clicks
    QTest::addColumn<QStringList>("links");
    QTest::newRow("tick C") << QStringList({"C"}) << QStringList({"B", "C"}) << QStringList({"B", "C"});
    QTest::newRow("untick B") << QStringList({"B"}) << QStringList() << QStringList();
    // Clicking twice returns to the start: B ends up linked once, not twice, and the next row
    // leaves no link to C.
    QTest::newRow("untick and tick B") << QStringList({"B", "B"}) << QStringList({"B"}) << QStringList({"B"});
    QTest::newRow("tick and untick C") << QStringList({"C", "C"}) << QStringList({"B"}) << QStringList({"B"});
    QTest::newRow("untick B tick C") << QStringList({"B", "C"}) << QStringList({"C"}) << QStringList({"C"});
    // New links are appended in the order of the clicks, not of the table, where C stands above
    // S1; the kept link to B remains first.
    QTest::newRow("tick S1 then C") << QStringList({"S1", "C"}) << QStringList({"B", "S1", "C"})
                                    << QStringList({"B", "S1", "C"});
}

void TstTaskDlg::predecessorTickAndUntick()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, names);
    QFETCH(QStringList, links);
    dt::ProjectDb p;
    p.s->setExpanded(true);
    ktLink::linkItems(p.a, p.b, false);
    p.a->setItemFlag(ktItem::if_CHECK_MARK, false);
    dt::DlgServices services;
    VlmModel model;
    const int live = snc::smart_counter::liveObjects();
    QStringList seen;
    onNextDialog([&](TopicSelectDlg* dlg) {
        for (const QString& t : clicks)
            QVERIFY(clickCheck(dlg, at::findTopic(t)));
        seen = hudTexts(dlg);
        seen.removeAll("Accept");
        seen.removeAll("Cancel");
        QVERIFY(clickHud(dlg, "Accept"));
    });
    QVERIFY(runSelectPredecessorDialog(p.a));
    QCOMPARE(seen, names);
    QCOMPARE(linkTargets(p.a), links);
    // The base number already includes the link to B. With the links B, S1 and C the count must
    // grow by 3 - 1 = 2, and with no link left it must fall by one, as 0 - 1 = -1.
    if (live != -1)
        QCOMPARE(snc::smart_counter::liveObjects(), live + int(links.size()) - 1);
    QVERIFY(p.reload());
    QCOMPARE(linkTargets(p.a), links);
}

void TstTaskDlg::predecessorCycleIsRefused()
{
    // C depends on B, B on A: A may depend on neither, nor on its project
    // or itself. Their rows offer no box: a click there ticks nothing and
    // asks nothing.
    dt::ProjectDb p;
    ktLink::linkItems(p.b, p.a, false);
    ktLink::linkItems(p.c, p.b, false);
    dt::DlgServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel model;
    QStringList marks;
    onNextDialog([&](TopicSelectDlg* dlg) {
        QVERIFY(clickCheck(dlg, p.c));
        QVERIFY(clickCheck(dlg, p.project));
        QVERIFY(clickCheck(dlg, p.a));
        for (ktItem* i : {p.project, p.a, p.c})
            marks << QStringLiteral("%1=%2").arg(i->title()).arg(ticked(i));
        QVERIFY(clickHud(dlg, "Accept"));
    });
    QVERIFY(runSelectPredecessorDialog(p.a));
    QCOMPARE(marks, QStringList({"Plan=0", "A=0", "C=0"}));
    QCOMPARE(prompter.count("message"), 0);
    QVERIFY(p.reload());
    QCOMPARE(linkTargets(p.a), QStringList());
    QCOMPARE(linkTargets(p.c), QStringList({"B"}));
}

void TstTaskDlg::predecessorStoreRefused_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::newRow("tick C") << QStringList({"C"});
    // This row has a removal and an addition pending at once, so both have to be undone when the
    // file refuses.
    QTest::newRow("untick B tick C") << QStringList({"B", "C"});
}

// The file refuses the links' rows at Accept: the task keeps the links it
// had, in memory as in the file, the new ones are let go, and the user is
// told once.
void TstTaskDlg::predecessorStoreRefused()
{
    QFETCH(QStringList, clicks);
    dt::ProjectDb p;
    p.s->setExpanded(true);
    ktLink::linkItems(p.a, p.b, false);
    p.a->setItemFlag(ktItem::if_CHECK_MARK, false);
    dt::DlgServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel model;
    const int live = snc::smart_counter::liveObjects();
    bool refusing = false;
    onNextDialog([&](TopicSelectDlg* dlg) {
        for (const QString& t : clicks)
            QVERIFY(clickCheck(dlg, at::findTopic(t)));
        // The refusal begins after the clicks and ends with the lambda, so it covers Accept and
        // not the ticking before it. isSet() is checked later so that the test cannot pass merely
        // because nothing was refused.
        vlmtest::RefusedStatements refused;
        refusing = refused.isSet();
        QVERIFY(clickHud(dlg, "Accept"));
    });
    QVERIFY(runSelectPredecessorDialog(p.a));
    QVERIFY(refusing);
    QCOMPARE(prompter.count("message"), 1);
    QCOMPARE(prompter.lastOwn().text, QStringLiteral("Failed to store the predecessors of 'A'."));
    QCOMPARE(linkTargets(p.a), QStringList({"B"}));
    if (live != -1)
        QCOMPARE(snc::smart_counter::liveObjects(), live);
    QVERIFY(p.reload());
    QCOMPARE(linkTargets(p.a), QStringList({"B"}));
    QCOMPARE(danglingLinkRows(), 0);
}

void TstTaskDlg::predecessorOffersOnlyPossibleTasks_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QStringList>("offered");
    // C depends on A, A on B. The project, the task itself, the summary
    // topics above it and the tasks that depend on it offer no box; a
    // current predecessor does, so that it can be unticked.
    QTest::newRow("A") << "A" << QStringList({"B", "S", "S1"});
    // A depends on B directly and C through A, so neither may become a predecessor of B; S and S1
    // remain.
    QTest::newRow("B") << "B" << QStringList({"S", "S1"});
    // S is the summary topic above S1 and gets no box. The chain of C, A and B does not touch S1,
    // so its three tasks are offered.
    QTest::newRow("S1 below S") << "S1" << QStringList({"A", "B", "C"});
    // Nothing depends on C, so just the project and C itself are left out. A is already its
    // predecessor and keeps a box for unticking.
    QTest::newRow("C") << "C" << QStringList({"A", "B", "S", "S1"});
}

void TstTaskDlg::predecessorOffersOnlyPossibleTasks()
{
    QFETCH(QString, task);
    QFETCH(QStringList, offered);
    dt::ProjectDb p;
    p.s->setExpanded(true);
    ktLink::linkItems(p.c, p.a, false);
    ktLink::linkItems(p.a, p.b, false);
    dt::DlgServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel model;
    ktTopic* edited = at::findTopic(task);
    QStringList rows;
    QStringList boxes;
    QStringList tickedAfterClicks;
    onNextDialog([&](TopicSelectDlg* dlg) {
        rows = rowTitles(dlg);
        boxes = checkableRows(dlg);
        // A click on a row without a box changes nothing.
        for (const QString& t : rows) {
            if (boxes.contains(t))
                continue;
            ktTopic* other = at::findTopic(t);
            QVERIFY(clickCheck(dlg, other));
            if (ticked(other))
                tickedAfterClicks << t;
        }
        QVERIFY(clickHud(dlg, "Cancel"));
    });
    QVERIFY(!runSelectPredecessorDialog(edited));
    QCOMPARE(rows, QStringList({"Plan", "A", "B", "C", "S", "S1"}));
    QCOMPARE(boxes, offered);
    QCOMPARE(tickedAfterClicks, QStringList());
    QCOMPARE(prompter.asked().size(), 0);
}

void TstTaskDlg::predecessorTargetDeleted_data()
{
    QTest::addColumn<QString>("clicked"); // its box is clicked, then the topic is to go
    QTest::addColumn<bool>("inTable");    // by Delete on its row, or by something else
    QTest::addColumn<QStringList>("links");
    // Unticked: the pending removal was a bare pointer to the link the
    // delete freed, used by Accept (a crash).
    QTest::newRow("unticked B, Delete in the table") << "B" << true << QStringList();
    // Ticked: the new link to the deleted C was stored by Accept, with the
    // id of a row that is gone.
    QTest::newRow("ticked C, Delete in the table") << "C" << true << QStringList({"B", "C"});
    // Deleted while the dialog is open by something else than the table
    // (a timer, a deferred call): Accept links nothing that left the
    // project and removes no link twice.
    QTest::newRow("unticked B, deleted elsewhere") << "B" << false << QStringList();
    // The new link to C is dropped at Accept and the untouched link to B survives, hence the
    // single "B".
    QTest::newRow("ticked C, deleted elsewhere") << "C" << false << QStringList({"B"});
}

// The table's rows take no Delete (nothing is asked or deleted); the
// dialog holds its pending links and applies only what still fits.
void TstTaskDlg::predecessorTargetDeleted()
{
    QFETCH(QString, clicked);
    QFETCH(bool, inTable);
    QFETCH(QStringList, links);
    dt::ProjectDb p;
    ktLink::linkItems(p.a, p.b, false);
    dt::DlgServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel model;
    onNextDialog([&](TopicSelectDlg* dlg) {
        ktTopic* target = at::findTopic(clicked);
        QVERIFY(clickCheck(dlg, target));
        if (inTable) {
            // Delete is aimed at the selected row, so the title cell is clicked first and the
            // selection checked; without that the key press would prove nothing.
            QVERIFY(clickTitleCell(dlg, target));
            QCOMPARE(dlg->scene()->selectedGItem(true), dlg->scene()->findGItem(target));
            // The Yes is prepared so that a question, should one come up, would be confirmed and
            // the topic deleted; the checks after the dialog would then fail.
            prompter.answer(vlmtest::ScriptedPrompter::Yes);
            QTest::keyClick(dlg->view(), Qt::Key_Delete);
            dt::settle(dlg);
        } else {
            // The target pointer is not used again after this call; the later lookup goes by the
            // title.
            QVERIFY(target->remove(true));
        }
        QVERIFY(clickHud(dlg, "Accept"));
    });
    QVERIFY(runSelectPredecessorDialog(p.a));
    QCOMPARE(prompter.count("question"), 0);
    QCOMPARE(linkTargets(p.a), links);
    QVERIFY(p.reload());
    // The topic survives in the rows where Delete was pressed in the table; deleted elsewhere, it
    // must be gone from the file too.
    QCOMPARE(at::findTopic(clicked) != nullptr, inTable);
    QCOMPARE(linkTargets(p.a), links);
    QCOMPARE(danglingLinkRows(), 0);
}

void TstTaskDlg::predecessorCancelChangesNothing()
{
    dt::ProjectDb p;
    ktLink::linkItems(p.a, p.b, false);
    dt::DlgServices services;
    VlmModel model;
    const int live = snc::smart_counter::liveObjects();
    onNextDialog([&](TopicSelectDlg* dlg) {
        // Unticking B leaves a removal pending and ticking C a new link, so Escape has one change
        // of each kind to discard. The equal object count shows that the pending link to C is
        // freed.
        QVERIFY(clickCheck(dlg, p.b));
        QVERIFY(clickCheck(dlg, p.c));
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    QVERIFY(!runSelectPredecessorDialog(p.a));
    if (live != -1)
        QCOMPARE(snc::smart_counter::liveObjects(), live);
    QCOMPARE(linkTargets(p.a), QStringList({"B"}));
    QVERIFY(p.reload());
    QCOMPARE(linkTargets(p.a), QStringList({"B"}));
}

void TstTaskDlg::predecessorOfSummaryRefused()
{
    dt::ProjectDb p;
    dt::DlgServices services;
    vlmtest::ScriptedPrompter prompter;
    // No handler is registered for a dialog, because none may open: S has the child S1 and is a
    // summary topic, and the call is turned down with a message instead. The watch confirms it
    // with a count of 0.
    vlmtest::ModalWatch watch;
    QVERIFY(!runSelectPredecessorDialog(p.s));
    QCOMPARE(watch.count(), 0);
    QVERIFY(prompter.last().text.contains("Suggested topic 'S' properties"));
}

void TstTaskDlg::predecessorThroughTitleFormHook()
{
    // The model's predecessor editor opens the dialog through the hook the
    // dialogs register; an accepted change recomputes the schedule.
    dt::ProjectDb p;
    at::RecordingServices services;
    // The recording services come first and their dialogs member is then restored; after that the
    // model's call reaches the real predecessor dialog, on which the handler below depends.
    services.dialogs.restore();
    VlmModel model;
    onNextDialog([&](TopicSelectDlg* dlg) {
        QVERIFY(clickCheck(dlg, p.b));
        QVERIFY(clickHud(dlg, "Accept"));
    });
    model.editTaskPredecessors(p.a);
    QCOMPARE(linkTargets(p.a), QStringList({"B"}));
    QVERIFY(p.a->taskStartDate() >= p.b->taskFinishDate());
    QVERIFY(services.calls.contains("updateMainView(-1,0)"));
}

QTEST_MAIN(TstTaskDlg)
#include "tst_task_dlg.moc"
