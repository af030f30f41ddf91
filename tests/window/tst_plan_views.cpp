// The plan views of the started program after a task or the project left
// the tree by real input: deleted with the Delete key in the task table or
// in the Gantt chart, moved out of the project or into the recycle bin from
// the fit view's toolbar. Each view (task table, Gantt chart, WBS and CPM
// graphs, switched by their tabs) is compared with a fresh load of the file:
// what is shown is what the file holds, bars where its schedule puts them.
#include "outlinefixture.h"

#include "model/ktprjext.h"
#include "model/restore-point.h"
#include "plan/gantt-panel.h"
#include "plan/table-panel.h"
#include "scene/proto-scene.h"
#include "vlm-resources.h"
#include "window/workspace-types.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QtTest>

#include <functional>

namespace {

const QString kProject = QStringLiteral("Kitchen renovation");

ktTopic* titled(const QString& title)
{
    return wt::topicTitled(title);
}

// The first topic titled so below top, depth first; the recycle bin is not
// searched: what is in it has left the outline.
ktTopic* findIn(ktTopic* top, const QString& title)
{
    for (snc::cit* c : top->children()) {
        auto* t = dynamic_cast<ktTopic*>(c);
        if (!t || t->folderType() == ktTopic::ft_RECYCLE)
            continue;
        if (t->title() == title)
            return t;
        if (ktTopic* found = findIn(t, title))
            return found;
    }
    return nullptr;
}

// One row of a plan view: its item's title and, for a Gantt bar, where it
// starts and how long it is, in days.
QString rowLine(const QString& title, double startDays = -1, double spanDays = -1)
{
    if (startDays < 0)
        return title;
    return QStringLiteral("%1 @%2 +%3").arg(title).arg(startDays).arg(spanDays);
}

// What the file holds of the project: the project and every topic below it
// in outline order (the table's and the chart's rows), the tasks without
// children (every one a CPM box with the sample's limit), and a bar line
// per row from the schedule computed at load. Empty when the project is not
// in the outline.
struct FileProject {
    QStringList rows;
    QStringList leaves;
    QStringList bars;
    // What a task of the project waits for, wherever it is.
    QStringList predecessors;
};

FileProject fileProject(const QString& path, const QString& title)
{
    FileProject out;
    VlmDB db;
    if (!db.open(QStringLiteral("plan-fresh-load"), path, false) || !db.loadTree()) {
        out.rows << QStringLiteral("<load failed>");
        db.close();
        return out;
    }
    ktTopic* project = findIn(db.root(), title);
    if (project && project->prjRoot()) {
        const QDate start = gantt::startDate(project->prjRoot());
        std::function<void(ktTopic*)> walk = [&](ktTopic* t) {
            out.rows << t->title();
            out.bars << rowLine(t->title(), start.daysTo(t->taskStartDate()), t->taskSpanDays());
            if (t != project && t->childCount() == 0)
                out.leaves << t->title();
            for (const snc::dlink* l : t->links())
                if (const ktItem* pred = l->dependItem())
                    out.predecessors << pred->title();
            for (snc::cit* c : t->children())
                if (auto* sub = dynamic_cast<ktTopic*>(c))
                    walk(sub);
        };
        walk(project);
    }
    db.close();
    return out;
}

QStringList titlesOf(OutlineSceneBase* scene)
{
    return wt::rowTitles(scene);
}

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// The Gantt chart's bars in days from its calendar's start.
QStringList ganttBars(OutlineSceneBase* scene)
{
    QStringList out;
    const double dw = gantt::dayWidth();
    for (int i = 0; i < scene->panelCount(); ++i)
        for (ProtoGItem* row : scene->panelAt(i)->rows())
            if (auto* bar = dynamic_cast<ktGanttItem*>(row))
                out << rowLine(row->item()->title(), bar->barX() / dw, bar->barWidth() / dw);
    return out;
}

// Every deferred call run, by its own timer.
bool settled()
{
    const bool done = QTest::qWaitFor([] { return mainModel()->pendingAsyncCalls() == 0; }, 5000);
    QTest::qWait(20);
    return done && mainModel()->pendingAsyncCalls() == 0;
}

// A click on the title of the item's row in the scene's view, as the user
// selects it; true when it is then the selected row. A selected row is
// left for another one first: a click on the title of the selected row
// opens its title editor.
bool clickRowIn(OutlineSceneBase* scene, QGraphicsView* view, ktItem* item)
{
    auto click = [scene, view](ProtoGItem* row) {
        view->ensureVisible(row->gItem());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->mapFromScene(row->gItem()->sceneBoundingRect().center()));
        return scene->selectedGItem(false) == row;
    };
    ProtoGItem* row = scene->findGItem(item);
    if (!row || !row->panel())
        return false;
    if (scene->selectedGItem(false) == row) {
        ProtoGItem* other = nullptr;
        for (ProtoGItem* r : row->panel()->rows())
            if (r != row && !other)
                other = r;
        if (!other || !click(other))
            return false;
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    const QWidget* focus = nullptr;
    return click(row) && !((focus = QApplication::focusWidget()) && focus->inherits("OutlineTitleEdit"));
}

using wt::clickMenuEntry;

struct Plan {
    ot::Started s{op_CLASSIC};
    bool ok = false;

    Plan()
    {
        if (!s.ok)
            return;
        // The task table of the sample's project, from a task selected in
        // the outline and the "Plan" tab.
        ktTopic* task = titled(QStringLiteral("Paint the walls"));
        if (!task || !locateItemInOutline(task) || !clickRowIn(main(), om()->mainView(), task)
            || !wt::clickTab(s.w->mainTabs(), op_PLAN_TABLE)) {
            qWarning() << "no plan of" << task;
            return;
        }
        ok = s.w->policy() == op_PLAN_TABLE && settled();
    }
    OutlineMain* om() const { return s.p.outline(); }
    OutlineSceneBase* main() const { return s.p.scene(); }
    OutlineSceneBase* project() const { return om()->projectScene(); }
    bool projectTab(int type)
    {
        TabControl* strip = om()->workspace()->projectTabs();
        return strip && strip->isVisible() && wt::clickTab(strip, type) && om()->wspaceType() == type && settled();
    }
};

} // namespace

class TstPlanViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { vlm::initResources(); }
    void taskLeavesTheProject_data();
    void taskLeavesTheProject();
    void projectDeletedInTheTable();
    void projectInTheRecycleBinIsNotPlanned();
    void planGivesWayToItsBinnedProject();
};

void TstPlanViews::taskLeavesTheProject_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("deleted in the table") << "table-delete";
    QTest::newRow("removed from the Edit menu") << "menu-remove";
    QTest::newRow("moved out of the project") << "move-left";
    QTest::newRow("moved into the recycle bin") << "recycle";
}

// The task "Paint the walls" leaves its project; the table, the chart and
// both graphs then show what the reopened file holds.
void TstPlanViews::taskLeavesTheProject()
{
    QFETCH(QString, how);
    Plan plan;
    QVERIFY(plan.ok);
    const QString gone = QStringLiteral("Paint the walls");
    ktTopic* task = titled(gone);
    QVERIFY(titlesOf(plan.main()).contains(gone));
    QVERIFY(titlesOf(plan.project()).contains(gone));

    if (how == QLatin1String("table-delete") || how == QLatin1String("menu-remove")) {
        QGraphicsView* view = plan.om()->mainView();
        QVERIFY(clickRowIn(plan.main(), view, task));
        plan.s.p.prompter.answer(dbp::Prompter::Yes);
        if (how == QLatin1String("table-delete"))
            QTest::keyClick(view->viewport(), Qt::Key_Delete);
        else
            QVERIFY(clickMenuEntry(plan.s.w, QStringLiteral("&Edit"), QStringLiteral("Remove")));
        QCOMPARE(plan.s.p.prompter.last().text, QStringLiteral("Delete selected folder %1 ?").arg(gone));
        QVERIFY(settled());
        QCOMPARE(plan.s.w->policy(), int(op_PLAN_TABLE));
    } else {
        // In the fit view with its move toolbar, then back to the plan.
        QVERIFY(wt::clickTab(plan.s.w->mainTabs(), op_FIT));
        QVERIFY(settled());
        QVERIFY(ot::selectRow(plan.s.p, task));
        const QString tool = how == QLatin1String("recycle") ? QStringLiteral("Recycle") : QStringLiteral("Left");
        QVERIFY(ot::clickTool(plan.s.w->moveToolbar, tool));
        QVERIFY(settled());
        QVERIFY(task->projectTopic() == nullptr);
        QVERIFY(ot::selectRow(plan.s.p, titled(QStringLiteral("Fit the cabinets"))));
        QVERIFY(wt::clickTab(plan.s.w->mainTabs(), op_PLAN_TABLE));
        QVERIFY(settled());
        QCOMPARE(plan.s.w->policy(), int(op_PLAN_TABLE));
    }
    QVERIFY(plan.s.p.prompter.problems().isEmpty());
    // To look at: VLM_PLAN_SHOT names a PNG of the window after the change.
    const QString shot = qEnvironmentVariable("VLM_PLAN_SHOT");
    if (!shot.isEmpty() && how == QLatin1String("table-delete"))
        QVERIFY(plan.s.w->grab().save(shot));

    const FileProject file = fileProject(plan.s.file(), kProject);
    QVERIFY(!file.rows.contains(gone));
    QVERIFY(file.rows.contains(QStringLiteral("Fit the cabinets")));
    QCOMPARE(titlesOf(plan.main()), file.rows);
    for (int type : {int(op_PLAN_WBS), int(op_PLAN_CPM), int(op_PLAN_GANTT)}) {
        QVERIFY(plan.projectTab(type));
        QCOMPARE(plan.project()->policy(), type);
        const QStringList shown = titlesOf(plan.project());
        if (type == op_PLAN_GANTT) {
            QCOMPARE(shown, file.rows);
            QCOMPARE(ganttBars(plan.project()), file.bars);
        } else if (type == op_PLAN_WBS) {
            QCOMPARE(sorted(shown), sorted(file.rows));
        } else {
            // Every task without children, and what they wait for (in the
            // project or not).
            for (const QString& leaf : file.leaves)
                QVERIFY2(shown.contains(leaf), qPrintable(leaf));
            for (const QString& t : shown)
                QVERIFY2(file.rows.contains(t) || file.predecessors.contains(t), qPrintable(t));
        }
    }
    // The table again, as the file has it.
    QCOMPARE(titlesOf(plan.main()), file.rows);
}

// The project itself deleted from its table: the plan gives way to the
// whole outline, no view keeps the deleted project, and a new topic made
// there is stored.
void TstPlanViews::projectDeletedInTheTable()
{
    Plan plan;
    QVERIFY(plan.ok);
    ktTopic* project = titled(kProject);
    QGraphicsView* view = plan.om()->mainView();
    QVERIFY(clickRowIn(plan.main(), view, project));
    plan.s.p.prompter.answer(dbp::Prompter::Yes);
    QTest::keyClick(view->viewport(), Qt::Key_Delete);
    QVERIFY(plan.s.p.prompter.last().text.startsWith(QStringLiteral("Delete selected folder %1 ?").arg(kProject)));
    QVERIFY(settled());
    QVERIFY(!titled(kProject));
    QVERIFY(fileProject(plan.s.file(), kProject).rows.isEmpty());

    QCOMPARE(plan.s.w->policy(), int(op_CLASSIC));
    QCOMPARE(mainModel()->outlineRoot(), static_cast<ktTopic*>(dbp::dataDB()->root()));
    QCOMPARE(plan.main()->hoisted(), static_cast<ktTopic*>(dbp::dataDB()->root()));
    QVERIFY(!titlesOf(plan.main()).contains(kProject));
    QVERIFY(!titlesOf(plan.main()).contains(QStringLiteral("Paint the walls")));

    // A new topic next to the selected row goes into the file.
    QVERIFY(clickRowIn(plan.main(), view, titled(QStringLiteral("T-C"))));
    const int asked = plan.s.p.prompter.asked().size();
    QVERIFY(ot::clickTool(plan.s.w->outlineToolbar, QStringLiteral("New")));
    QVERIFY(settled());
    if (QWidget* editor = QApplication::focusWidget())
        QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(settled());
    QCOMPARE(plan.s.p.prompter.asked().size(), asked);
    const QStringList file = ot::fileTreeLines(plan.s.file());
    QCOMPARE(ot::treeLines(dbp::dataDB()->root()), file);
    QVERIFY(file.join(QLatin1Char('\n')).contains(QStringLiteral("|T-C\n0|")));

    // The plan tab finds no project to show: the project list.
    QVERIFY(wt::clickTab(plan.s.w->mainTabs(), op_PLAN_TABLE));
    QVERIFY(settled());
    QCOMPARE(plan.s.w->policy(), int(op_PSELECT));
    QVERIFY(!titlesOf(plan.main()).contains(kProject));
}

// The project moved into the recycle bin from the fit view: a task of it
// selected there does not bring it back into the plan, and the plan views
// find no project to show in the bin.
void TstPlanViews::projectInTheRecycleBinIsNotPlanned()
{
    Plan plan;
    QVERIFY(plan.ok);
    ktTopic* project = titled(kProject);
    QVERIFY(wt::clickTab(plan.s.w->mainTabs(), op_FIT));
    QVERIFY(settled());
    QVERIFY(clickRowIn(plan.main(), plan.om()->mainView(), project));
    QVERIFY(ot::clickTool(plan.s.w->moveToolbar, QStringLiteral("Recycle")));
    QVERIFY(settled());
    QCOMPARE(project->parentTopic(), ktTopic::recycleBinTopic());
    QVERIFY(fileProject(plan.s.file(), kProject).rows.isEmpty());

    ktTopic* task = titled(QStringLiteral("Paint the walls"));
    QVERIFY(locateItemInOutline(task));
    QVERIFY(settled());
    QVERIFY(clickRowIn(plan.main(), plan.om()->mainView(), task));
    QVERIFY(wt::clickTab(plan.s.w->mainTabs(), op_PLAN_TABLE));
    QVERIFY(settled());
    QCOMPARE(plan.s.w->policy(), int(op_PSELECT));
    QVERIFY(!titlesOf(plan.main()).contains(QStringLiteral("Paint the walls")));
    QVERIFY(plan.om()->currentProjectTopic() != project);

    // The Gantt chart asked for from the fit view shows no binned project.
    QVERIFY(wt::clickTab(plan.s.w->mainTabs(), op_FIT));
    QVERIFY(settled());
    plan.om()->toggleProjectGantt();
    QVERIFY(settled());
    QVERIFY(plan.project()->hoisted() != project);
    QVERIFY(!plan.project()->hoisted() || plan.project()->hoisted()->isInOutline());
    QVERIFY(!titlesOf(plan.project()).contains(QStringLiteral("Paint the walls")));
}

// The project of the plan shown goes into the recycle bin by no command of
// the plan (as a sync's merge may put it there): the next plan tab clicked
// finds it gone, and the plan gives way to the whole outline.
void TstPlanViews::planGivesWayToItsBinnedProject()
{
    Plan plan;
    QVERIFY(plan.ok);
    ktTopic* project = titled(kProject);
    QCOMPARE(plan.project()->hoisted(), project);
    bool refused = false;
    QVERIFY(moveStored(project, ktTopic::recycleBinTopic(), -1, refused));
    QVERIFY(fileProject(plan.s.file(), kProject).rows.isEmpty());

    QVERIFY(wt::clickTab(plan.om()->workspace()->projectTabs(), op_PLAN_WBS));
    QVERIFY(settled());
    QCOMPARE(plan.s.w->policy(), int(op_CLASSIC));
    QCOMPARE(mainModel()->outlineRoot(), static_cast<ktTopic*>(dbp::dataDB()->root()));
    QVERIFY(plan.project()->hoisted() != project);
    for (OutlineSceneBase* scene : {plan.main(), plan.project()})
        QVERIFY(!titlesOf(scene).contains(QStringLiteral("Paint the walls")));
    QVERIFY(plan.s.p.prompter.problems().isEmpty());
}

QTEST_MAIN(TstPlanViews)
#include "tst_plan_views.moc"
