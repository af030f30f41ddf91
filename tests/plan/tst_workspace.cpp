// The workspace of the outline window: types switched by tabs, the menu and
// the policy, the Gantt header shown only with the Gantt chart in
// plan-table, the scroll coupling, the notes workspace and its cards; and a
// project edited in the task table by real clicks and keys, seen at once in
// the Gantt chart beside it and read back from the reopened file.
#include "app/outline-filter.h"
#include "app/outline-title-edit.h"
#include "db/db-config.h"
#include "db/dbp-lifecycle.h"
#include "planfixture.h"
#include "plan/plan-headers.h"
#include "scene/tab-control.h"
#include "sync/import-job.h"
#include "testsupport.h"
#include "window/workspace-types.h"

#include <QAction>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

using pl::PlanDb;
using pl::PlanHost;
using pl::PlanServices;

namespace {

class Host : public WorkspaceHost {
public:
    QStringList calls;
    ktTopic* selected = nullptr;
    void toggleInitMaximizedView() override { calls << QStringLiteral("toggleInitMaximizedView"); }
    void updateSearchStrip() override { calls << QStringLiteral("updateSearchStrip"); }
    void updateIndexStrip() override { calls << QStringLiteral("updateIndexStrip"); }
    void updateOutlineToolbar() override { calls << QStringLiteral("updateOutlineToolbar"); }
    ktTopic* selectedMainTopic() override { return selected; }
    void toggleProjectTable() override { calls << QStringLiteral("toggleProjectTable"); }
    void toggleProjectGantt() override { calls << QStringLiteral("toggleProjectGantt"); }
    void toggleProjectWBS() override { calls << QStringLiteral("toggleProjectWBS"); }
    void toggleNotesWspace() override { calls << QStringLiteral("toggleNotesWspace"); }
};

class Cards : public WorkspaceCards {
public:
    // Owned by the window it is shown in.
    QLabel* widget = nullptr;
    ktItem* current = nullptr;
    QStringList shown;
    QWidget* cardsWidget() override { return widget; }
    ktItem* currentCardItem() override { return current; }
    void showItem(ktTopic* topic) override
    {
        shown << topic->title();
        current = topic;
    }
};

// The outline window's parts around a workspace: the main view showing
// the task table of the project, the cards and the second tab strip.
struct Window {
    explicit Window(ktTopic* project, int tasksHeight = 400)
        : main(op_PLAN_TABLE, QSize(500, tasksHeight)), tabs(createProjectTabs()), workspace(&frame, &host)
    {
        tabs->setParent(&frame);
        cards.widget = new QLabel(QStringLiteral("cards"), &frame);
        frame.resize(600, tasksHeight);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(workspace.workspacePane());
        workspace.setCards(&cards);
        workspace.setWspaceTabs(tabs);
        workspace.setMainView(main.view);
        services.policy = op_PLAN_TABLE;
        services.wspaceOf = [this]() { return workspace.wspaceType(); };
        // The outline window rebuilds its main view, then in plan-table the
        // project view.
        services.onUpdateMainView = [this]() {
            main.view->rebuild();
            const int t = workspace.wspaceType();
            if (t >= op_PLAN_GANTT && t <= op_PLAN_CPM)
                workspace.rebuildProjectView();
        };
        model.setRootTopic(project);
        main.showTopic(project);
        main.show();
        frame.show();
    }
    ProtoGItem* projectRow(ktItem* item) const { return workspace.projectScene()->findGItem(item); }

    VlmModel model;
    PlanServices services;
    Host host;
    Cards cards;
    PlanHost main;
    QWidget frame;
    TabControl* tabs;
    OutlineWorkspace workspace;
};

// A project of two tasks, the second waiting for the first's two days,
// shown in the Gantt chart of the registered workspace.
struct TwoTasks {
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* first = db.addTask(project, QStringLiteral("first"), 2);
    ktTopic* second = db.addTask(project, QStringLiteral("second"));
    bool linked = PlanDb::link(second, first);
    Window w{project};

    TwoTasks()
    {
        setOutlineWorkspace(&w.workspace);
        w.workspace.switchWspaceType(op_PLAN_GANTT);
    }
    ~TwoTasks() { setOutlineWorkspace(nullptr); }
    // The second task's bar start in the chart, in days.
    double secondStart() const
    {
        auto* bar = dynamic_cast<ktGanttItem*>(w.projectRow(second));
        return bar ? bar->barX() / gantt::dayWidth() : -1.0;
    }
};

bool exposed(QWidget* w)
{
    return QTest::qWaitForWindowExposed(w);
}

// A real click in the middle of the strip's tab of that id.
bool clickTab(TabControl* strip, int id)
{
    TabControl::tab* t = strip->findMainTab(id);
    if (!t || !strip->tabItem(t))
        return false;
    const QPointF centre = strip->tabItem(t)->sceneBoundingRect().center();
    QTest::mouseClick(strip->view()->viewport(), Qt::LeftButton, {}, strip->view()->mapFromScene(centre));
    return true;
}

} // namespace

class TstWorkspace : public QObject {
    Q_OBJECT
private slots:
    void init() { pl::freshSettings(m_root, {5}); }
    void cleanup() { m_root.reset(); }

    void planTableWithoutRememberedTypeOpensGantt();
    void ganttHeaderOnlyWithTheGanttChart();
    void scrollingFollowsOnlyInGantt();
    void menuChecksTheCurrentType();
    void notesWorkspaceAndItsCards();
    void tabsSwitchTheType();
    void graphTypeOfTheOutlineRoot();
    void tableEditSeenInGanttAndStored();
    void changeAloneRedrawsThePlan();
    void everyChangeRedrawsThePlan_data();
    void everyChangeRedrawsThePlan();

private:
    QScopedPointer<vlmtest::TempDataRoot> m_root;
};

void TstWorkspace::planTableWithoutRememberedTypeOpensGantt()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* task = db.addTask(project, QStringLiteral("task"));
    Window w(project);
    QVERIFY(exposed(&w.frame));
    QCOMPARE(w.workspace.wspaceType(), -1);
    QVERIFY(!w.workspace.workspacePane()->isVisible());
    w.workspace.applyWspaceForPolicy();
    QCOMPARE(w.workspace.wspaceType(), int(op_PLAN_GANTT));
    QVERIFY(w.workspace.workspacePane()->isVisible());
    QVERIFY(w.workspace.projectPane()->isVisible());
    QCOMPARE(w.workspace.projectScene()->policy(), int(op_PLAN_GANTT));
    QCOMPARE(w.workspace.projectScene()->hoisted(), project);
    QVERIFY(dynamic_cast<ktGanttItem*>(w.projectRow(task)));
    QVERIFY(w.workspace.ganttHeader()->isVisible());
    QVERIFY(w.workspace.ganttHeader()->button());
    QCOMPARE(w.model.wspaceType(op_PLAN_TABLE), int(op_PLAN_GANTT));
}

void TstWorkspace::ganttHeaderOnlyWithTheGanttChart()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    db.addTask(project, QStringLiteral("task"));
    Window w(project);
    QVERIFY(exposed(&w.frame));
    w.workspace.switchWspaceType(op_PLAN_GANTT);
    QVERIFY(w.workspace.ganttHeader()->isVisible());
    w.workspace.switchWspaceType(op_PLAN_WBS);
    QVERIFY(!w.workspace.ganttHeader()->isVisible());
    QVERIFY(!w.workspace.ganttHeader()->isEnabled());
    QCOMPARE(w.model.wspaceType(op_PLAN_TABLE), int(op_PLAN_WBS));
    w.workspace.switchWspaceType(op_PLAN_GANTT);
    QVERIFY(w.workspace.ganttHeader()->isVisible());
    QVERIFY(w.workspace.ganttHeader()->isEnabled());
    // Outside plan-table the chart goes without its header.
    w.services.policy = op_CLASSIC;
    w.workspace.switchWspaceType(op_PLAN_GANTT);
    QVERIFY(!w.workspace.ganttHeader()->isVisible());
}

void TstWorkspace::scrollingFollowsOnlyInGantt()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    for (int i = 0; i < 40; ++i)
        db.addTask(project, QStringLiteral("task %1").arg(i));
    Window w(project, 200);
    QVERIFY(exposed(&w.frame));
    w.workspace.switchWspaceType(op_PLAN_GANTT);
    QScrollBar* mainBar = w.main.view->verticalScrollBar();
    QScrollBar* projectBar = w.workspace.projectView()->verticalScrollBar();
    QTRY_VERIFY(mainBar->maximum() > 100 && projectBar->maximum() > 100);
    mainBar->setValue(80);
    QCOMPARE(projectBar->value(), 80);
    projectBar->setValue(40);
    QCOMPARE(mainBar->value(), 40);
    // The chart's horizontal scrolling moves the header.
    QScrollBar* hBar = w.workspace.projectView()->horizontalScrollBar();
    QTRY_VERIFY(hBar->maximum() > 30);
    hBar->setValue(30);
    QCOMPARE(w.workspace.ganttHeader()->headerView()->horizontalScrollBar()->value(), 30);

    w.workspace.switchWspaceType(op_PLAN_WBS);
    const int before = projectBar->value();
    mainBar->setValue(10);
    QCOMPARE(projectBar->value(), before);
}

void TstWorkspace::menuChecksTheCurrentType()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    Window w(project);
    QStringList texts;
    QStringList checked;
    QString pick;
    w.workspace.menuRunner = [&](QMenu* menu) {
        texts.clear();
        checked.clear();
        for (QAction* a : menu->actions()) {
            texts << a->text();
            if (a->isChecked())
                checked << a->text();
        }
        for (QAction* a : menu->actions())
            if (a->text() == pick)
                a->trigger();
    };
    w.workspace.switchWspaceType(op_PLAN_GANTT);
    pick = QStringLiteral("Notes Workspace");
    w.workspace.offerWspaceSelectionMenu();
    QCOMPARE(texts, (QStringList{"Plan View (Gantt chart)", "Notes Workspace", "WBS graph - Work Break Structure"}));
    QCOMPARE(checked, QStringList{"Plan View (Gantt chart)"});
    QCOMPARE(w.host.calls.filter(QStringLiteral("toggle")), QStringList{"toggleNotesWspace"});
    // A type the menu does not offer checks nothing.
    w.workspace.switchWspaceType(op_PLAN_CPM);
    pick.clear();
    w.workspace.offerWspaceSelectionMenu();
    QCOMPARE(checked, QStringList());
}

void TstWorkspace::notesWorkspaceAndItsCards()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* a = db.addTask(project, QStringLiteral("a"));
    ktTopic* b = db.addTask(project, QStringLiteral("b"));
    Window w(project);
    QVERIFY(exposed(&w.frame));
    w.workspace.switchWspaceType(op_PLAN_GANTT);
    // The card already shows the selected topic: no card changes, the
    // topic is selected in the project scene.
    w.cards.current = a;
    w.host.selected = a;
    w.workspace.switchWspaceType(op_NOTES_WSPACE);
    QCOMPARE(w.cards.shown, QStringList());
    QVERIFY(w.cards.widget->isVisible());
    QVERIFY(w.tabs->isVisible());
    QVERIFY(!w.workspace.projectPane()->isVisible());
    QCOMPARE(w.workspace.projectScene()->selectedGItem(false)->item(), static_cast<ktItem*>(a));
    QVERIFY(w.host.calls.contains(QStringLiteral("updateSearchStrip")));
    QVERIFY(w.host.calls.contains(QStringLiteral("updateIndexStrip")));
    // Another selected topic goes into the current card.
    w.host.selected = b;
    w.workspace.switchWspaceType(op_PLAN_GANTT);
    w.workspace.switchWspaceType(op_NOTES_WSPACE);
    QCOMPARE(w.cards.shown, QStringList{"b"});
    // In the classic policy the cards follow the outline selection.
    w.services.policy = op_CLASSIC;
    w.workspace.applyWspaceForPolicy();
    showTopicInNotesWspace(a);
    QCOMPARE(w.cards.shown, (QStringList{"b", "b"}));
    setOutlineWorkspace(&w.workspace);
    showTopicInNotesWspace(a);
    QCOMPARE(w.cards.shown, (QStringList{"b", "b", "a"}));
    QCOMPARE(currentWspaceType(), int(op_NOTES_WSPACE));
    setOutlineWorkspace(nullptr);
}

void TstWorkspace::tabsSwitchTheType()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    Window w(project);
    QVERIFY(exposed(&w.frame));
    w.workspace.switchWspaceType(op_PLAN_GANTT);
    TabControl* strip = w.workspace.projectTabs();
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->currentTab()->id, int(op_PLAN_GANTT));
    QVERIFY(clickTab(strip, op_PLAN_WBS));
    QCOMPARE(w.workspace.wspaceType(), int(op_PLAN_WBS));
    // Both strips show the type.
    QCOMPARE(w.tabs->currentTab()->id, int(op_PLAN_WBS));
    QCOMPARE(strip->currentTab()->id, int(op_PLAN_WBS));
    QVERIFY(clickTab(strip, op_NOTES_WSPACE));
    QCOMPARE(w.workspace.wspaceType(), int(op_NOTES_WSPACE));
    // The second strip stands beside the cards now and switches as well.
    QVERIFY(w.tabs->isVisible());
    QVERIFY(clickTab(w.tabs, op_PLAN_GANTT));
    QCOMPARE(w.workspace.wspaceType(), int(op_PLAN_GANTT));
    QCOMPARE(strip->currentTab()->id, int(op_PLAN_GANTT));
}

void TstWorkspace::graphTypeOfTheOutlineRoot()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    Window w(project);
    QAction action(nullptr);
    QObject::connect(&action, &QAction::triggered, &w.workspace, &OutlineWorkspace::selectGraphType);
    vlmtest::MessageCapture log;
    // An id no configuration has changes nothing.
    action.setData(77);
    action.trigger();
    QCOMPARE(project->gconfig(), -1);
    action.setData(3);
    action.trigger();
    QCOMPARE(project->gconfig(), 3);
    QCOMPARE(w.host.calls.count(QStringLiteral("updateOutlineToolbar")), 2);
    // On the database's root the choice is also the stored default.
    w.model.setRootTopic(db.root());
    action.setData(4);
    action.trigger();
    QCOMPARE(db.root()->gconfig(), 4);
    QCOMPARE(DbConfig::rootGConfigId(), 4);
    QVERIFY(db.reopen());
    QCOMPARE(db.root()->childTopicByTitle(QStringLiteral("plan"))->gconfig(), 3);
}

void TstWorkspace::tableEditSeenInGanttAndStored()
{
    PlanDb db;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* first = db.addTask(project, QStringLiteral("first"));
    ktTopic* second = db.addTask(project, QStringLiteral("t"));
    QVERIFY(PlanDb::link(second, first));
    Window w(project);
    w.main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.main));
    w.workspace.switchWspaceType(op_PLAN_GANTT);
    auto* bar = dynamic_cast<ktGanttItem*>(w.projectRow(second));
    QCOMPARE(bar->barWidth(), gantt::dayWidth() * 1.0);
    const double barX = bar->barX();

    // The "Time" cell opens the duration dialog; it stores 5 days.
    w.services.dialogs.duration = [](ktItem* item) {
        item->setTaskDuration(5);
        return true;
    };
    ktGTableItem* row = w.main.tableRow(second);
    const QPointF time = row->cellRect(*w.main.table()->findColumn(TaskColumns::ct_DURATION)).center();
    QTest::mouseClick(w.main.view->viewport(), Qt::LeftButton, {}, w.main.at(second, time));
    QCOMPARE(second->taskDuration(), 5.0);
    bar = dynamic_cast<ktGanttItem*>(w.projectRow(second));
    // Five working days from a Tuesday run over one weekend.
    QCOMPARE(second->taskSpanDays(), 7.0);
    QCOMPARE(bar->barWidth(), gantt::dayWidth() * 7.0);
    QCOMPARE(bar->barX(), barX);
    const double textBefore = st::inkIn(st::paintRow(bar), bar->boundingRect().toRect()).right;

    // The title, edited in place with keys: the chart paints the new one.
    row = w.main.tableRow(second);
    const QPointF title = row->cellRect(*w.main.table()->findColumn(TaskColumns::ct_TITLE)).center();
    QTest::mouseClick(w.main.view->viewport(), Qt::LeftButton, {}, w.main.at(second, title));
    OutlineTitleEdit* editor = w.main.view->titleEditor();
    QVERIFY(editor && editor->isVisible());
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("a much longer task title"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(second->title(), QStringLiteral("a much longer task title"));
    bar = dynamic_cast<ktGanttItem*>(w.projectRow(second));
    const int textAfter = st::inkIn(st::paintRow(bar), bar->boundingRect().toRect()).right;
    QVERIFY2(textAfter > textBefore + 50, qPrintable(QStringLiteral("%1 %2 %3").arg(textBefore).arg(textAfter).arg(bar->boundingRect().width())));

    QVERIFY(db.reopen());
    ktTopic* stored = nullptr;
    ktTopic* storedProject = db.root()->childTopicByTitle(QStringLiteral("plan"));
    QVERIFY(storedProject);
    stored = storedProject->childTopicByTitle(QStringLiteral("a much longer task title"));
    QVERIFY(stored);
    QCOMPARE(stored->taskDuration(), 5.0);
}

// A task's duration changed with no command after it that rebuilds the
// views (as a sync, a form or any other caller may change it): once the
// change's event is done the Gantt chart draws the schedule a fresh run
// computes, but not while a box is open, whose caller may still hold the
// chart's rows.
void TstWorkspace::changeAloneRedrawsThePlan()
{
    TwoTasks plan;
    QVERIFY(plan.linked);
    Window& w = plan.w;
    ktTopic* first = plan.first;
    ktTopic* second = plan.second;
    auto barX = [&plan] { return plan.secondStart(); };
    QCOMPARE(barX(), 2.0);

    ProtoGItem* held = w.projectRow(second);
    QDialog box(&w.frame);
    box.setModal(true);
    bool keptWhileOpen = false;
    QTimer::singleShot(0, &box, [&] {
        QTest::qWait(150);
        keptWhileOpen = w.projectRow(second) == held && barX() == 2.0;
        box.accept();
    });
    first->setTaskDuration(4);
    box.exec();
    QVERIFY(keptWhileOpen);
    // Four working days from the Monday: the second task starts on Friday.
    QTRY_COMPARE(barX(), 4.0);
    QCOMPARE(plan.project->prjRoot()->isScheduleStale(), false);
    QCOMPARE(second->taskStartDate(), pl::monday().addDays(4));
}

void TstWorkspace::everyChangeRedrawsThePlan_data()
{
    // What comes between two changes of a task's duration.
    QTest::addColumn<QString>("between");
    QTest::newRow("nothing") << "";
    // The task table beside the chart drawn again first: the schedule is
    // computed by then, and the chart still draws an older one.
    QTest::newRow("the table computes the schedule") << "table";
    // The import's job copies the project in its own thread.
    QTest::newRow("an import copying a project") << "import";
}

// Changes one after another, each in its own event as the program's loop
// runs them: each is drawn in the Gantt chart once its event is done,
// whatever came between.
void TstWorkspace::everyChangeRedrawsThePlan()
{
    QFETCH(QString, between);
    TwoTasks plan;
    QVERIFY(plan.linked);
    QCOMPARE(plan.secondStart(), 2.0);
    dbp::installJobStarters();

    // Inside the event loop, as the program's events run.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        const auto quit = qScopeGuard([&] { loop.quit(); });
        plan.first->setTaskDuration(3);
        QTRY_COMPARE(plan.secondStart(), 3.0);
        if (between == QLatin1String("import")) {
            const QString file = plan.db.dir() + QStringLiteral("/plan-copy.n8d");
            QVERIFY(dbp::exportItems(file, {plan.project}));
            QVERIFY(vlmtest::waitForJobEnd());
            QVERIFY(dbp::importFile(file, plan.db.root(), -1, QStringLiteral("copy")));
            QVERIFY(vlmtest::waitForJobEnd());
        }
        plan.first->setTaskDuration(4);
        if (between == QLatin1String("table"))
            plan.w.main.view->rebuild();
        QTRY_COMPARE(plan.secondStart(), 4.0);
    });
    loop.exec();
}

QTEST_MAIN(TstWorkspace)
#include "tst_workspace.moc"
