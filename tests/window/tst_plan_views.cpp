// The plan views of the started program after a task or the project left
// the tree by real input: deleted with the Delete key in the task table or
// in the Gantt chart, moved out of the project or into the recycle bin from
// the fit view's toolbar. Each view (task table, Gantt chart, WBS and CPM
// graphs, switched by their tabs) is compared with a fresh load of the file:
// what is shown is what the file holds, bars where its schedule puts them.
#include "outlinefixture.h"
#include "modal-driver.h"

#include "db-dump.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/task-value-dlg.h"
#include "model/graph-config.h"
#include "model/ktprjext.h"
#include "model/project.h"
#include "model/restore-point.h"
#include "plan/cpm-panel.h"
#include "plan/gantt-panel.h"
#include "plan/graph-options.h"
#include "plan/gv-items.h"
#include "plan/plan-headers.h"
#include "plan/table-panel.h"
#include "plan/wbs-panel.h"
#include "scene/hud-button.h"
#include "scene/proto-scene.h"
#include "vlm-resources.h"
#include "frame/stored-names.h"
#include "window/workspace-types.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <algorithm>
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

// A Gantt arrow: from the predecessor's finish to the dependent's start,
// in days.
QString arrowLine(const QString& from, const QString& to, double fromDays, double toDays)
{
    return QStringLiteral("%1 > %2 @%3>%4").arg(from, to).arg(fromDays).arg(toDays);
}

// What the file holds of the project, as a fresh plan shows it: the project
// and every topic below it in outline order (the table's and the chart's
// rows), the tasks without children (every one a CPM box with the sample's
// limit), and from the schedule computed at load a bar line per row, an
// arrow per link between two rows, each row's finish day, the table
// header's summary and the calendar's first day and days. Empty when the
// project is not in the outline.
struct FileProject {
    QStringList rows;
    QStringList leaves;
    QStringList bars;
    // What a task of the project waits for, wherever it is.
    QStringList predecessors;
    QStringList arrows;
    QMap<QString, QString> finishDays;
    QString header;
    QDate calendarStart;
    double calendarDays = 0;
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
        QMap<const ktItem*, QPair<double, double>> days;
        std::function<void(ktTopic*)> walk = [&](ktTopic* t) {
            const double from = start.daysTo(t->taskStartDate());
            out.rows << t->title();
            out.bars << rowLine(t->title(), from, t->taskSpanDays());
            days[t] = {from, from + t->taskSpanDays()};
            out.finishDays[t->title()] = QString::number(t->taskFinishOffsetDays());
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
        for (auto it = days.constBegin(); it != days.constEnd(); ++it)
            for (const snc::dlink* l : it.key()->links())
                if (const ktItem* pred = l->dependItem(); pred && days.contains(pred))
                    out.arrows << arrowLine(pred->title(), it.key()->title(), days[pred].second, it.value().first);
        out.arrows.sort();
        out.header = TablePanelHeader::summaryText(project);
        out.calendarStart = start;
        out.calendarDays = project->prjRoot()->spanDays();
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

// The task table of the sample's project, from a task selected in the
// outline and the "Plan" tab.
bool openPlan(wt::Program& p)
{
    ktTopic* task = titled(QStringLiteral("Paint the walls"));
    if (!task || !locateItemInOutline(task) || !clickRowIn(p.scene(), p.outline()->mainView(), task)
        || !wt::clickTab(p.window->mainTabs(), op_PLAN_TABLE)) {
        qWarning() << "no plan of" << task;
        return false;
    }
    return p.window->policy() == op_PLAN_TABLE && settled();
}

// A click on the project strip's tab of the view type.
bool clickProjectTab(OutlineMain* om, int type)
{
    TabControl* strip = om->workspace()->projectTabs();
    return strip && strip->isVisible() && wt::clickTab(strip, type) && om->wspaceType() == type && settled();
}

struct Plan {
    ot::Started s{op_CLASSIC};
    bool ok = false;

    Plan() { ok = s.ok && openPlan(s.p); }
    OutlineMain* om() const { return s.p.outline(); }
    OutlineSceneBase* main() const { return s.p.scene(); }
    OutlineSceneBase* project() const { return om()->projectScene(); }
    bool projectTab(int type) { return clickProjectTab(om(), type); }
};

// The sample as it is shipped, nothing added, in its plan: the failed
// checks of the views are read from the start on.
struct SamplePlan {
    vlmtest::MessageCapture capture;
    wt::Program p;
    bool ok = false;

    SamplePlan() { ok = wt::prepareDefaultDb(p.root) && p.start() && openPlan(p); }
    OutlineMain* om() const { return p.outline(); }
    OutlineSceneBase* project() const { return om()->projectScene(); }
    bool projectTab(int type) { return clickProjectTab(om(), type); }
};

HudButton* hudButton(OutlineSceneBase* scene, int id)
{
    for (HudButton* b : scene->hudButtons())
        if (b->id() == id)
            return b;
    return nullptr;
}

// Where the button is drawn, in the view's viewport.
QRect hudRect(QGraphicsView* view, HudButton* b)
{
    return b->deviceTransform(view->viewportTransform()).mapRect(b->boundingRect()).toAlignedRect();
}

// A real click in the middle of the HUD button.
void clickHud(QGraphicsView* view, HudButton* b)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, hudRect(view, b).center());
}

// The menus and modal windows the click opens, one after another, each
// answered by the next work once it is shown; false when one of them did
// not open within 5 s or one is left open.
bool answerPopups(const std::function<void()>& click, const QList<std::function<void(QWidget*)>>& works)
{
    int answered = 0;
    QPointer<QWidget> last;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == last || answered >= works.size())
            return;
        last = w;
        // Out of the poll: the work may open the next window. A check that
        // failed in it closes the window, which would else wait for a user.
        const auto work = works.at(answered++);
        QTimer::singleShot(0, w, [work, w] {
            QPointer<QWidget> guard(w);
            work(w);
            if (QTest::currentTestFailed() && guard && guard->isVisible())
                guard->close();
        });
    });
    poll.start();
    click();
    const bool opened = QTest::qWaitFor([&] { return answered == works.size(); }, 5000);
    const bool closed =
        QTest::qWaitFor([] { return !QApplication::activePopupWidget() && !QApplication::activeModalWidget(); }, 5000);
    poll.stop();
    return opened && closed;
}

bool answerNextPopup(const std::function<void()>& click, const std::function<void(QWidget*)>& work)
{
    return answerPopups(click, {work});
}

// To look at: VLM_PLAN_SHOT_DIR names a folder for PNGs of the window.
void shot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("VLM_PLAN_SHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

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
    void projectConvertedInItsPlan_data();
    void planGivesWayToItsConvertedProject_data();
    void planGivesWayToItsConvertedProject();
    void projectConvertedInItsPlan();
    void chosenViewComesBackWithThePlan_data();
    void chosenViewComesBackWithThePlan();
    void sampleViewsReportNoFailedCheck();
    void hudButtonsStayInTheViewAfterAutoZoom_data();
    void hudButtonsStayInTheViewAfterAutoZoom();
    void graphTypeMenuChecksTheTypeDrawn();
    void numberCellOpensTheLabelMenu_data();
    void numberCellOpensTheLabelMenu();
    void taskValueTypedIsStored_data();
    void taskValueTypedIsStored();
    void taskMovedUnderOneItWaitsFor();
    void newOnTheProjectRowMakesATask();
    void planFollowsTheOutline_data();
    void planFollowsTheOutline();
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

namespace {
// The failed checks but one: the task table's header, painted after its
// project was converted and before the plan gives way (a slow build paints
// in between), finds no project root to sum up, says so and draws nothing.
QString besidesHeaderOfConverted(const QStringList& errors)
{
    const QRegularExpression header(QStringLiteral("^\\[error\\]PlanHeaders:\\d+ .*:expected project root$"));
    QStringList out;
    for (const QString& line : errors)
        if (!header.match(line).hasMatch())
            out << line;
    return out.join(QLatin1Char('\n'));
}
} // namespace

void TstPlanViews::projectConvertedInItsPlan_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("keys");
    QTest::newRow("table, Edit menu") << int(op_PLAN_TABLE) << false;
    QTest::newRow("Gantt chart, keys") << int(op_PLAN_GANTT) << true;
    QTest::newRow("work-breakdown graph, Edit menu") << int(op_PLAN_WBS) << false;
    QTest::newRow("critical-path graph, keys") << int(op_PLAN_CPM) << true;
}

// The project of the plan shown, selected in its table, made a plain topic
// with Edit / Convert (by the menu or by the keys): the plan gives way to
// the whole outline as after the project's deletion, no view keeps drawing
// it as a project, nothing logs a failed check, and the file read back
// holds a topic. The plan tab then finds no project for its former task.
void TstPlanViews::projectConvertedInItsPlan()
{
    QFETCH(int, type);
    QFETCH(bool, keys);
    SamplePlan plan;
    QVERIFY(plan.ok);
    ktTopic* project = titled(kProject);
    QVERIFY(project && project->folderType() == ktTopic::ft_PROJECT);
    QCOMPARE(plan.p.scene()->hoisted(), project);
    // Selected before the graphs are shown: the critical-path graph has no
    // box for the project, and a row it lacks is asked for once only.
    QVERIFY(clickRowIn(plan.p.scene(), plan.om()->mainView(), project));
    if (type != op_PLAN_TABLE)
        QVERIFY(plan.projectTab(type));
    QCOMPARE(plan.capture.errors().join(QLatin1Char('\n')), QString());

    vlmtest::whenModal<ConvertDlg>([](ConvertDlg* dialog) {
        QVERIFY(vlmtest::clickButton(dialog, QStringLiteral("Convert Project to generic topic")));
    });
    if (keys) {
        // Alt+E, down to the entry, Return.
        QTest::keyClick(plan.p.window.get(), Qt::Key_E, Qt::AltModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (int i = 0; i < menu->actions().size() && !(menu->activeAction() && menu->activeAction()->text() == QLatin1String("Convert")); ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QVERIFY(menu->activeAction() && menu->activeAction()->text() == QLatin1String("Convert"));
        QTest::keyClick(menu, Qt::Key_Return);
    } else {
        QVERIFY(clickMenuEntry(plan.p.window.get(), QStringLiteral("&Edit"), QStringLiteral("Convert")));
    }
    QVERIFY(QTest::qWaitFor([project] { return project->folderType() == ktTopic::ft_TOPIC; }, 5000));
    QVERIFY(settled());
    shot(plan.p.window.get(), QStringLiteral("converted-in-plan-%1").arg(type));

    QCOMPARE(plan.p.window->policy(), int(op_CLASSIC));
    ktTopic* top = dbp::dataDB()->root();
    QCOMPARE(mainModel()->outlineRoot(), top);
    QCOMPARE(plan.p.scene()->hoisted(), top);
    QVERIFY(titlesOf(plan.p.scene()).contains(kProject));
    QVERIFY(plan.project()->hoisted() != project);
    QVERIFY(!plan.om()->workspace()->projectPane()->isVisible());
    QCOMPARE(besidesHeaderOfConverted(plan.capture.errors()), QString());
    QCOMPARE(vlmtest::readFile(wt::defaultDbPath(plan.p.root), QStringLiteral("SELECT subtype FROM vlm_tree WHERE oid = %1").arg(project->id()))
                 .toInt(),
             int(ktTopic::ft_TOPIC));

    // Its former task selected, the plan tab finds no project to plan.
    ktTopic* task = titled(QStringLiteral("Paint the walls"));
    QVERIFY(locateItemInOutline(task));
    QVERIFY(settled());
    QVERIFY(clickRowIn(plan.p.scene(), plan.om()->mainView(), task));
    QVERIFY(wt::clickTab(plan.p.window->mainTabs(), op_PLAN_TABLE));
    QVERIFY(settled());
    QCOMPARE(plan.p.window->policy(), int(op_PSELECT));
    QVERIFY(!titlesOf(plan.p.scene()).contains(kProject));
    QCOMPARE(plan.capture.errors().join(QLatin1Char('\n')), QString());
}

void TstPlanViews::planGivesWayToItsConvertedProject_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("Gantt chart") << int(op_PLAN_GANTT);
    QTest::newRow("work-breakdown graph") << int(op_PLAN_WBS);
    QTest::newRow("critical-path graph") << int(op_PLAN_CPM);
}

// The project of the plan shown becomes a plain topic by no command of the
// plan (as a sync's merge brings the conversion made on another station):
// the next project tab clicked finds it so, and the plan gives way to the
// whole outline without making a project of its own.
void TstPlanViews::planGivesWayToItsConvertedProject()
{
    QFETCH(int, type);
    Plan plan;
    QVERIFY(plan.ok);
    // Another view first when the plan came up with this one.
    if (plan.om()->wspaceType() == type)
        QVERIFY(plan.projectTab(type == op_PLAN_WBS ? op_PLAN_CPM : op_PLAN_WBS));
    vlmtest::MessageCapture capture;
    ktTopic* project = titled(kProject);
    QCOMPARE(plan.project()->hoisted(), project);
    const int projects = dbp::dataDB()->projectManager()->projectCount();
    QVERIFY(project->convertProjectToTopic());
    QCOMPARE(dbp::dataDB()->projectManager()->projectCount(), projects - 1);

    QVERIFY(wt::clickTab(plan.om()->workspace()->projectTabs(), type));
    QVERIFY(settled());
    QCOMPARE(plan.s.w->policy(), int(op_CLASSIC));
    QCOMPARE(mainModel()->outlineRoot(), static_cast<ktTopic*>(dbp::dataDB()->root()));
    QVERIFY(plan.project()->hoisted() != project);
    QCOMPARE(dbp::dataDB()->projectManager()->projectCount(), projects - 1);
    QVERIFY(titlesOf(plan.main()).contains(kProject));
    QCOMPARE(besidesHeaderOfConverted(capture.errors()), QString());
    QCOMPARE(ot::fileTreeLines(plan.s.file()), ot::treeLines(dbp::dataDB()->root()));
}

void TstPlanViews::chosenViewComesBackWithThePlan_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("Gantt chart") << int(op_PLAN_GANTT);
    QTest::newRow("work-breakdown graph") << int(op_PLAN_WBS);
    QTest::newRow("critical-path graph") << int(op_PLAN_CPM);
}

// The view chosen on the project strip of the plan, then "Pad" and "Plan"
// again: the plan comes back with that view, drawn for the project.
void TstPlanViews::chosenViewComesBackWithThePlan()
{
    QFETCH(int, type);
    SamplePlan plan;
    QVERIFY(plan.ok);
    QVERIFY(plan.projectTab(type));
    QVERIFY(wt::clickTab(plan.p.window->mainTabs(), op_CLASSIC));
    QVERIFY(settled());
    QCOMPARE(plan.om()->wspaceType(), int(op_NOTES_WSPACE));
    QVERIFY(wt::clickTab(plan.p.window->mainTabs(), op_PLAN_TABLE));
    QVERIFY(settled());
    QCOMPARE(plan.p.window->policy(), int(op_PLAN_TABLE));
    QCOMPARE(plan.om()->wspaceType(), type);
    QVERIFY(plan.om()->workspace()->projectPane()->isVisible());
    QCOMPARE(plan.om()->workspace()->projectTabs()->currentTab()->id, type);
    QCOMPARE(plan.project()->policy(), type);
    QCOMPARE(plan.project()->hoisted(), titled(kProject));
    QVERIFY(titlesOf(plan.project()).contains(QStringLiteral("Paint the walls")));
    QCOMPARE(plan.capture.errors().join(QLatin1Char('\n')), QString());
}

// Every plan view of the sample's project, and the critical-path graph
// once more after a predecessor left the project: no failed check.
void TstPlanViews::sampleViewsReportNoFailedCheck()
{
    SamplePlan plan;
    QVERIFY(plan.ok);
    for (int type : {int(op_PLAN_WBS), int(op_PLAN_CPM), int(op_PLAN_GANTT)}) {
        QVERIFY(plan.projectTab(type));
        QVERIFY2(titlesOf(plan.project()).contains(QStringLiteral("Paint the walls")),
                 qPrintable(dbp::viewKindName(type)));
    }
    QCOMPARE(plan.capture.errors().join(QLatin1Char('\n')), QString());

    // A task that another waits for leaves the project by the move
    // toolbar; the graph still shows it, as what that task waits for.
    ktTopic* task = titled(QStringLiteral("Paint the walls"));
    ktTopic* moved = nullptr;
    for (snc::dlink* l : task->links())
        if (auto* pred = dynamic_cast<ktTopic*>(l->dependItem()))
            moved = pred;
    QVERIFY(moved);
    plan.p.window->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QVERIFY(wt::clickTab(plan.p.window->mainTabs(), op_FIT));
    QVERIFY(settled());
    QVERIFY(clickRowIn(plan.p.scene(), plan.om()->mainView(), moved));
    QVERIFY(ot::clickTool(plan.p.window->moveToolbar, QStringLiteral("Left")));
    QVERIFY(settled());
    QVERIFY(!moved->projectTopic());
    QVERIFY(openPlan(plan.p));
    QVERIFY(plan.projectTab(op_PLAN_CPM));
    QVERIFY(titlesOf(plan.project()).contains(moved->title()));
    QVERIFY(titlesOf(plan.project()).contains(task->title()));
    QCOMPARE(plan.capture.errors().join(QLatin1Char('\n')), QString());
}

void TstPlanViews::hudButtonsStayInTheViewAfterAutoZoom_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("work-breakdown graph") << int(op_PLAN_WBS);
    QTest::newRow("critical-path graph") << int(op_PLAN_CPM);
}

// "Auto Zoom" chosen from the graph's zoom button: the graph fits the
// view and every HUD button stays whole inside it, where it can be
// clicked.
void TstPlanViews::hudButtonsStayInTheViewAfterAutoZoom()
{
    QFETCH(int, type);
    SamplePlan plan;
    QVERIFY(plan.ok);
    QVERIFY(plan.projectTab(type));
    OutlineView* view = plan.om()->projectView();
    HudButton* zoom = hudButton(plan.project(), GraphVizBuilder::kZoomHudId);
    QVERIFY(zoom);
    // From another zoom first, then back to the fitted graph.
    for (const QString& entry : {QStringLiteral("200%"), QStringLiteral("Auto Zoom")}) {
        QStringList checked;
        QVERIFY(answerNextPopup([&] { clickHud(view, zoom); },
                                [&](QWidget* w) {
                                    auto* menu = qobject_cast<QMenu*>(w);
                                    QVERIFY(menu);
                                    checked = ot::checkedEntries(menu);
                                    ot::chooseEntry(menu, entry);
                                }));
        QVERIFY(settled());
        QCOMPARE(checked.size(), 1);
    }
    QVERIFY(view->autoZoom());
    QVERIFY(view->transform().m11() <= 1.0);
    shot(plan.p.window.get(), QStringLiteral("auto-zoom-") + dbp::viewKindName(type));
    const QRect viewport = view->viewport()->rect();
    QCOMPARE(int(plan.project()->hudButtons().size()), 2);
    for (HudButton* b : plan.project()->hudButtons()) {
        QVERIFY(b->isVisible());
        QVERIFY2(viewport.contains(hudRect(view, b)),
                 qPrintable(QStringLiteral("button %1 at %2,%3 %4x%5 in %6x%7")
                                .arg(b->id())
                                .arg(hudRect(view, b).x())
                                .arg(hudRect(view, b).y())
                                .arg(hudRect(view, b).width())
                                .arg(hudRect(view, b).height())
                                .arg(viewport.width())
                                .arg(viewport.height())));
    }
    // And a click on one still reaches it.
    QStringList entries;
    QVERIFY(answerNextPopup([&] { clickHud(view, zoom); },
                            [&](QWidget* w) {
                                entries = ot::menuEntries(qobject_cast<QMenu*>(w));
                                w->close();
                            }));
    QCOMPARE(entries.value(0), QStringLiteral("Auto Zoom"));
}

// The sample's project never chose a graph configuration: its graph is
// drawn with the default one, and the graph-type menu and the options
// popup show that one as chosen.
void TstPlanViews::graphTypeMenuChecksTheTypeDrawn()
{
    SamplePlan plan;
    QVERIFY(plan.ok);
    QCOMPARE(titled(kProject)->gconfig(), -1);
    QVERIFY(plan.projectTab(op_PLAN_WBS));
    auto* wbs = dynamic_cast<OutlinePanelWBS*>(plan.project()->panelAt(0));
    QVERIFY(wbs);
    dbp::GraphConfigManager* configs = dbp::dataDB()->graphConfigManager();
    dbp::graph_config* drawn = nullptr;
    for (int i = 0; i < configs->configCount(); ++i)
        if (configs->configAt(i)->attribute(dbp::graph_config::graphTypeKey()) == wbs->lastEngine() && !drawn)
            drawn = configs->configAt(i);
    QVERIFY(drawn);
    QCOMPARE(drawn->configId(), dbp::GraphConfigManager::kDefaultConfigId);

    OutlineView* view = plan.om()->projectView();
    HudButton* types = hudButton(plan.project(), OutlinePanelWBS::kGraphTypeHudId);
    QVERIFY(types);
    QStringList checked;
    QVERIFY(answerNextPopup([&] { clickHud(view, types); },
                            [&](QWidget* w) {
                                checked = ot::checkedEntries(qobject_cast<QMenu*>(w));
                                shot(w, QStringLiteral("graph-type-menu"));
                                w->close();
                            }));
    QCOMPARE(checked, QStringList{drawn->title()});

    // The options popup opened from the same menu shows it too, and its OK
    // leaves the drawing as it was.
    QString shown;
    QVERIFY(answerPopups([&] { clickHud(view, types); },
                         {[](QWidget* w) { ot::chooseEntry(qobject_cast<QMenu*>(w), QStringLiteral("Options..")); },
                          [&](QWidget* w) {
                              auto* popup = qobject_cast<GraphOptionsPopup*>(w);
                              QVERIFY(popup);
                              shown = popup->graphTypeCombo()->currentText();
                              vlmtest::clickButton(popup, QStringLiteral("OK"));
                          }}));
    QVERIFY(settled());
    QCOMPARE(shown, drawn->title());
    wbs = dynamic_cast<OutlinePanelWBS*>(plan.project()->panelAt(0));
    QVERIFY(wbs);
    QCOMPARE(wbs->lastEngine(), drawn->attribute(dbp::graph_config::graphTypeKey()));
    QCOMPARE(plan.capture.errors().join(QLatin1Char('\n')), QString());
}

void TstPlanViews::numberCellOpensTheLabelMenu_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("styles");
    // Held: the menu opens while the button is still down, as it does for
    // a user, and the button is let go over the menu.
    QTest::addColumn<bool>("held");
    // A task's numbering is the project's; the project row itself is
    // numbered among the topics of the outline's root.
    const QStringList taskStyles{"I II III IV", "A B C D", "a b c d", "1 2 3 4"};
    QTest::newRow("task") << "Order the cabinets" << taskStyles << false;
    QTest::newRow("task, let go over the menu") << "Order the cabinets" << taskStyles << true;
    QTest::newRow("project") << kProject << QStringList{"No outline label", "1 2 3 4"} << false;
}

// A click on the "#" cell of a row in the task table: the row is selected
// and the outline-label menu opens where the mouse was pressed; it waits
// for the user, as a menu does (a test that does not answer it waits too),
// letting the button go over it chooses nothing, Escape closes it, and the
// window goes on taking clicks.
void TstPlanViews::numberCellOpensTheLabelMenu()
{
    QFETCH(QString, title);
    QFETCH(QStringList, styles);
    QFETCH(bool, held);
    SamplePlan plan;
    QVERIFY(plan.ok);
    OutlineSceneBase* table = plan.p.scene();
    OutlineView* view = plan.om()->mainView();
    auto* panel = dynamic_cast<TablePanel*>(table->panelAt(0));
    QVERIFY(panel);
    const TableColumn* number = panel->findColumn(TaskColumns::ct_LABEL);
    QVERIFY(number);
    ktTopic* item = titled(title);
    ProtoGItem* row = table->findGItem(item);
    QVERIFY(row);
    view->ensureVisible(row->gItem());
    const QRectF r = row->gItem()->sceneBoundingRect();
    const QPoint at = view->mapFromScene(QPointF(number->x + number->width / 2, r.center().y()));
    const QPoint global = view->viewport()->mapToGlobal(at);
    ktTopic* numbered = item->parentTopic();
    QVERIFY(numbered);
    const int style = numbered->outlineLabelStyle();
    QStringList entries;
    QRect menuAt;
    bool openAfterRelease = true;
    QVERIFY(answerNextPopup(
        [&] {
            if (held)
                QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
            else
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        },
        [&](QWidget* w) {
            auto* menu = qobject_cast<QMenu*>(w);
            QVERIFY(menu);
            entries = ot::menuEntries(menu);
            menuAt = menu->geometry();
            shot(menu, QStringLiteral("label-menu-") + QTest::currentDataTag());
            if (held) {
                QTest::mouseRelease(menu, Qt::LeftButton, {}, menu->mapFromGlobal(global));
                openAfterRelease = menu->isVisible();
            }
            QTest::keyClick(menu, Qt::Key_Escape);
        }));
    QVERIFY(settled());
    QVERIFY(openAfterRelease);
    QCOMPARE(numbered->outlineLabelStyle(), style);
    for (const QString& style : styles)
        QVERIFY2(entries.contains(style), qPrintable(entries.join(QLatin1Char('|'))));
    QCOMPARE(entries.last(), QStringLiteral("Cancel"));
    // Shown where the user pressed, whole on the screen.
    const QString where = QStringLiteral("pressed at %1,%2, menu at %3,%4 %5x%6")
                              .arg(global.x())
                              .arg(global.y())
                              .arg(menuAt.x())
                              .arg(menuAt.y())
                              .arg(menuAt.width())
                              .arg(menuAt.height());
    QVERIFY2(menuAt.contains(global) || (menuAt.topLeft() - global).manhattanLength() < 4, qPrintable(where));
    QVERIFY(view->screen()->geometry().contains(menuAt));
    QCOMPARE(table->selectedGItem(false)->item(), static_cast<ktItem*>(item));
    // The window takes the next click: another row gets selected.
    QVERIFY(clickRowIn(table, view, titled(QStringLiteral("Paint the walls"))));
    QCOMPARE(plan.capture.errors().join(QLatin1Char('\n')), QString());
}

// What the file holds of the task titled so: its duration and cost; NaN
// when it cannot be read.
QPair<double, double> fileTaskValues(const QString& path, const QString& title)
{
    const double none = qQNaN();
    VlmDB db;
    if (!db.open(QStringLiteral("plan-task-values"), path, false) || !db.loadTree()) {
        db.close();
        return {none, none};
    }
    const ktTopic* task = findIn(db.root(), title);
    const QPair<double, double> out = task ? qMakePair(task->taskDuration(), task->taskCost()) : qMakePair(none, none);
    db.close();
    return out;
}

void TstPlanViews::taskValueTypedIsStored_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("cost");
    // -1: the value the task had.
    QTest::newRow("duration") << "Duration" << "9" << 9.0 << -1.0;
    QTest::newRow("cost") << "Cost" << "250" << -1.0 << 250.0;
}

// The plan toolbar's "Duration" and "Cost" on a stored task of the sample's
// project, the value typed into the dialog and Return: memory and the file
// read back hold it.
void TstPlanViews::taskValueTypedIsStored()
{
    QFETCH(QString, tool);
    QFETCH(QString, typed);
    QFETCH(double, duration);
    QFETCH(double, cost);
    SamplePlan plan;
    QVERIFY(plan.ok);
    const QString title = QStringLiteral("Paint the walls");
    ktTopic* task = titled(title);
    QVERIFY(task);
    QVERIFY(task->prjExt() && task->prjExt()->isStored());
    if (duration < 0)
        duration = task->taskDuration();
    if (cost < 0)
        cost = task->taskCost();
    QVERIFY(duration != task->taskDuration() || cost != task->taskCost());
    QVERIFY(clickRowIn(plan.p.scene(), plan.om()->mainView(), task));
    QString dialog;
    QVERIFY(answerNextPopup([&] { QVERIFY(ot::clickTool(plan.p.window->planToolbar, tool)); },
                            [&](QWidget* w) {
                                dialog = QLatin1String(w->metaObject()->className());
                                QLineEdit* edit = nullptr;
                                if (auto* d = qobject_cast<EditTaskDuration*>(w))
                                    edit = d->durationEdit();
                                else if (auto* c = qobject_cast<EditTaskCost*>(w))
                                    edit = c->costEdit();
                                QVERIFY2(edit, qPrintable(dialog));
                                edit->setFocus();
                                edit->selectAll();
                                QTest::keyClick(edit, Qt::Key_Backspace);
                                QTest::keyClicks(edit, typed);
                                QTest::keyClick(edit, Qt::Key_Return);
                            }));
    QVERIFY(settled());
    QCOMPARE(task->taskDuration(), duration);
    QCOMPARE(task->taskCost(), cost);
    const QPair<double, double> stored = fileTaskValues(wt::defaultDbPath(plan.p.root), title);
    QCOMPARE(stored.first, duration);
    QCOMPARE(stored.second, cost);
}

// The title of the parent of the topic titled so, as the file holds it.
QString fileParentTitle(const QString& path, const QString& title)
{
    VlmDB db;
    if (!db.open(QStringLiteral("plan-parent"), path, false) || !db.loadTree()) {
        db.close();
        return QStringLiteral("<load failed>");
    }
    const ktTopic* t = findIn(db.root(), title);
    const QString out = !t ? QStringLiteral("<missing>") : t->parentTopic() ? t->parentTopic()->title() : QString();
    db.close();
    return out;
}

// The move toolbar's "Right" on the sample's last task puts it under the
// task before it, which it waits for: its links then close a loop through
// its new summary. The move is stored, the plan cannot be scheduled and
// says so in the run log (the walk's loop lines among them), and the plan
// views show the project afterwards.
void TstPlanViews::taskMovedUnderOneItWaitsFor()
{
    SamplePlan plan;
    QVERIFY(plan.ok);
    ktTopic* fit = titled(QStringLiteral("Fit the cabinets"));
    ktTopic* walls = titled(QStringLiteral("Paint the walls"));
    QVERIFY(fit && walls);
    QVERIFY(fit->indexOfLinkTo(walls) >= 0);
    ktTopic* project = fit->projectTopic();
    QVERIFY(project && project->prjRoot());
    QCOMPARE(project->prjRoot()->loopItemId(), -1);
    plan.p.window->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QVERIFY(wt::clickTab(plan.p.window->mainTabs(), op_FIT));
    QVERIFY(settled());
    QVERIFY(clickRowIn(plan.p.scene(), plan.om()->mainView(), fit));
    QVERIFY(ot::clickTool(plan.p.window->moveToolbar, QStringLiteral("Right")));
    QVERIFY(settled());
    QCOMPARE(fit->parentTopic(), walls);
    QCOMPARE(fileParentTitle(wt::defaultDbPath(plan.p.root), fit->title()), walls->title());
    QVERIFY(plan.capture.contains(QStringLiteral("dependency-loop detected")));
    QVERIFY(openPlan(plan.p));
    for (int type : {int(op_PLAN_WBS), int(op_PLAN_CPM), int(op_PLAN_GANTT)}) {
        QVERIFY(plan.projectTab(type));
        QVERIFY2(titlesOf(plan.project()).contains(fit->title()), qPrintable(dbp::viewKindName(type)));
    }
    QVERIFY(plan.capture.contains(QStringLiteral("checkDependantWalkStack failed")));
}

// The plan toolbar's "New" on the project's own row of the task table (the
// project collapsed in the outline): the new topic is a task of the project,
// the table stays and edits its title, and the title typed is stored under
// the project. Next to the project it fell outside the plan, and the window
// left the plan for the whole outline to show it.
void TstPlanViews::newOnTheProjectRowMakesATask()
{
    SamplePlan plan;
    QVERIFY(plan.ok);
    ktTopic* project = titled(kProject);
    QVERIFY(project);
    project->setExpanded(false);
    QVERIFY(settled());
    OutlineSceneBase* table = plan.p.scene();
    QCOMPARE(table->hoisted(), project);
    const int children = project->childCount();
    QVERIFY(clickRowIn(table, plan.om()->mainView(), project));
    QVERIFY(ot::clickTool(plan.p.window->planToolbar, QStringLiteral("New")));
    QVERIFY(settled());
    QCOMPARE(plan.p.window->policy(), int(op_PLAN_TABLE));
    QCOMPARE(project->childCount(), children + 1);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && editor->inherits("OutlineTitleEdit"));
    QTest::keyClicks(editor, QStringLiteral("Buy paint"));
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(settled());
    QCOMPARE(fileParentTitle(wt::defaultDbPath(plan.p.root), QStringLiteral("Buy paint")), kProject);
    QVERIFY(titlesOf(table).contains(QStringLiteral("Buy paint")));
    shot(plan.p.window.get(), QStringLiteral("new-task-on-the-project-row"));
    QCOMPARE(plan.capture.errors().join(QLatin1Char('\n')), QString());
}

namespace {

// The days of a scene x in a Gantt row: its bar's origin is the row's.
double daysAt(const ktGanttItem* row, double sceneX)
{
    return (sceneX - row->scenePos().x()) / gantt::dayWidth();
}

QStringList ganttArrows(OutlineSceneBase* scene)
{
    QStringList out;
    auto* gantt = dynamic_cast<GanttPanel*>(scene->panelAt(0));
    if (!gantt)
        return {QStringLiteral("<no Gantt chart>")};
    for (const GEdge4Gantt* edge : gantt->edges()) {
        const QPainterPath& path = edge->path();
        if (path.elementCount() < 2)
            continue;
        const QPointF from = edge->mapToScene(path.elementAt(0));
        const QPointF to = edge->mapToScene(path.elementAt(path.elementCount() - 1));
        out << arrowLine(edge->predecessorRow()->item()->title(), edge->dependentRow()->item()->title(),
                         daysAt(edge->predecessorRow(), from.x()), daysAt(edge->dependentRow(), to.x()));
    }
    out.sort();
    return out;
}

// The critical-path graph's end tasks with their finish-day bubbles; the
// bubbles are compared as a whole, as they carry no task.
QStringList cpmBubbles(OutlineSceneBase* scene)
{
    QStringList out;
    auto* cpm = dynamic_cast<OutlinePanelCPM*>(scene->panelAt(0));
    if (!cpm)
        return {QStringLiteral("<no critical-path graph>")};
    for (GVGraphLabel* l : cpm->labelItems())
        if (l->ellipse() == 1)
            out << l->text();
    out.sort();
    return out;
}

QStringList expectedBubbles(OutlineSceneBase* scene, const FileProject& fresh)
{
    QStringList out;
    auto* cpm = dynamic_cast<OutlinePanelCPM*>(scene->panelAt(0));
    if (!cpm)
        return {QStringLiteral("<no critical-path graph>")};
    for (const ktItem* task : cpm->endTasks())
        out << fresh.finishDays.value(task->title(), QStringLiteral("<not in the project>"));
    out.sort();
    return out;
}

// A press on the start of the item's bar in the Gantt chart: the link
// starter's mark, or the link menu once a starter is set.
bool pressBarStart(OutlineMain* om, ktItem* item)
{
    OutlineView* view = om->projectView();
    auto* row = dynamic_cast<ktGanttItem*>(om->projectScene()->findGItem(item));
    if (!row)
        return false;
    const QRectF bar = row->mapRectToScene(row->barRect());
    const QPointF at(bar.left() + qMin(bar.width(), double(dbp::row_height())) / 2, bar.center().y());
    view->ensureVisible(QRectF(at, QSizeF(1, 1)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(at));
    return true;
}

// F2 on the selected row, the title typed over, Return.
bool typeTitle(QWidget* window, const QString& title)
{
    QTest::keyClick(window, Qt::Key_F2);
    if (!QTest::qWaitFor([] { return QApplication::focusWidget() && QApplication::focusWidget()->inherits("OutlineTitleEdit"); },
                         2000))
        return false;
    QWidget* editor = QApplication::focusWidget();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, title);
    QTest::keyClick(editor, Qt::Key_Return);
    return settled();
}

} // namespace

void TstPlanViews::planFollowsTheOutline_data()
{
    // Where the command is given ("fit": the fit outline, then back to the
    // plan by its tab; "table": the task table with the Gantt chart beside
    // it), on which task, and what: toolbar buttons and keys as a user
    // gives them.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("task");
    QTest::addColumn<QStringList>("steps");
    // The failed check the task detail's second write logs on the sample,
    // whose items have no sync identity yet: another matter than the plan.
    QTest::addColumn<QString>("knownCheck");
    const QString none;
    QTest::newRow("made a sub-task and moved out again")
        << "fit" << "Fit the cabinets" << QStringList{"Right", "Left"} << none;
    QTest::newRow("made a sub-task") << "fit" << "Paint the walls" << QStringList{"Right"} << none;
    QTest::newRow("moved out of the project") << "fit" << "Paint the walls" << QStringList{"Left"} << none;
    QTest::newRow("moved within the project") << "fit" << "Order the cabinets" << QStringList{"Down"} << none;
    QTest::newRow("moved into the recycle bin") << "fit" << "Paint the walls" << QStringList{"Recycle"} << none;
    QTest::newRow("title typed in the fit outline") << "fit" << "Paint the walls" << QStringList{"title"} << none;
    QTest::newRow("deleted in the table") << "table" << "Order the cabinets" << QStringList{"Delete"} << none;
    QTest::newRow("duration typed") << "table" << "Paint the walls" << QStringList{"Duration"}
                                    << "ktPrjExt-setSyncModified";
    QTest::newRow("new task") << "table" << kProject << QStringList{"New"} << none;
    QTest::newRow("title typed in the table") << "table" << "Order the cabinets" << QStringList{"title"} << none;
    QTest::newRow("link removed on the Gantt bars")
        << "table" << "Fit the cabinets" << QStringList{"Remove Link:Paint the walls"} << none;
    QTest::newRow("link added on the Gantt bars")
        << "table" << "Order the cabinets" << QStringList{"Add Link (Precessor):Paint the walls"} << none;
}

// A command that changes what the plan shows of the sample's kitchen
// project: afterwards the task table with its header, the Gantt chart with
// its calendar and arrows, and the critical-path graph's finish days are
// those a fresh plan computes from the file, without View / Refresh.
void TstPlanViews::planFollowsTheOutline()
{
    QFETCH(QString, where);
    QFETCH(QString, task);
    QFETCH(QStringList, steps);
    QFETCH(QString, knownCheck);
    SamplePlan plan;
    QVERIFY(plan.ok);
    MainWindow* w = plan.p.window.get();
    w->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QCOMPARE(plan.om()->wspaceType(), int(op_PLAN_GANTT));
    ktTopic* item = titled(task);
    QVERIFY(item);
    if (where == QLatin1String("fit")) {
        QVERIFY(wt::clickTab(w->mainTabs(), op_FIT));
        QVERIFY(settled());
    }
    QVERIFY(clickRowIn(plan.p.scene(), plan.om()->mainView(), item));
    for (const QString& step : steps) {
        if (step == QLatin1String("title")) {
            QVERIFY(typeTitle(w, task + QStringLiteral(" at last")));
        } else if (step == QLatin1String("Delete")) {
            plan.p.prompter.answer(dbp::Prompter::Yes);
            QTest::keyClick(plan.om()->mainView()->viewport(), Qt::Key_Delete);
        } else if (step == QLatin1String("Duration")) {
            QVERIFY(answerNextPopup([&] { QVERIFY(ot::clickTool(w->planToolbar, step)); },
                                    [](QWidget* d) {
                                        QLineEdit* edit = qobject_cast<EditTaskDuration*>(d)->durationEdit();
                                        edit->setFocus();
                                        edit->selectAll();
                                        QTest::keyClicks(edit, QStringLiteral("9"));
                                        QTest::keyClick(edit, Qt::Key_Return);
                                    }));
        } else if (step == QLatin1String("New")) {
            QVERIFY(ot::clickTool(w->planToolbar, step));
            QVERIFY(settled());
            QWidget* editor = QApplication::focusWidget();
            QVERIFY(editor && editor->inherits("OutlineTitleEdit"));
            QTest::keyClicks(editor, QStringLiteral("Buy paint"));
            QTest::keyClick(editor, Qt::Key_Return);
        } else if (step.contains(QLatin1Char(':'))) {
            // The dependent's bar start, then the predecessor's: the link
            // menu, answered with the entry.
            const QString entry = step.section(QLatin1Char(':'), 0, 0);
            ktTopic* other = titled(step.section(QLatin1Char(':'), 1));
            QVERIFY(other);
            QVERIFY(pressBarStart(plan.om(), item));
            QVERIFY(settled());
            QCOMPARE(mainModel()->linkStarter(), item);
            QVERIFY(answerNextPopup([&] { QVERIFY(pressBarStart(plan.om(), other)); },
                                    [&](QWidget* m) { ot::chooseEntry(qobject_cast<QMenu*>(m), entry); }));
        } else {
            QToolBar* bar = where == QLatin1String("fit") ? w->moveToolbar : w->planToolbar;
            QVERIFY2(ot::clickTool(bar, step), qPrintable(step));
        }
        QVERIFY(settled());
    }
    QVERIFY(plan.p.prompter.problems().isEmpty());
    if (where == QLatin1String("fit")) {
        ktTopic* back = titled(QStringLiteral("Plan the layout"));
        QVERIFY(clickRowIn(plan.p.scene(), plan.om()->mainView(), back));
        QVERIFY(wt::clickTab(w->mainTabs(), op_PLAN_TABLE));
        QVERIFY(settled());
    }
    QCOMPARE(w->policy(), int(op_PLAN_TABLE));

    const FileProject fresh = fileProject(wt::defaultDbPath(plan.p.root), kProject);
    QVERIFY(!fresh.rows.isEmpty());
    ktTopic* project = titled(kProject);
    QCOMPARE(titlesOf(plan.p.scene()), fresh.rows);
    QCOMPARE(TablePanelHeader::summaryText(project), fresh.header);
    // Drawn as it was computed: the Gantt chart beside the table first,
    // then each view by its tab.
    QCOMPARE(plan.om()->wspaceType(), int(op_PLAN_GANTT));
    for (int type : {int(op_PLAN_GANTT), int(op_PLAN_CPM), int(op_PLAN_WBS), int(op_PLAN_GANTT)}) {
        if (plan.om()->wspaceType() != type)
            QVERIFY(plan.projectTab(type));
        const QString view = dbp::viewKindName(type);
        if (type == op_PLAN_GANTT) {
            QCOMPARE(titlesOf(plan.project()), fresh.rows);
            QCOMPARE(ganttBars(plan.project()), fresh.bars);
            QCOMPARE(ganttArrows(plan.project()), fresh.arrows);
            GanttHeader* calendar = plan.om()->workspace()->ganttHeader();
            QCOMPARE(calendar->startDate(), fresh.calendarStart);
            QVERIFY(calendar->button());
            QCOMPARE(calendar->button()->rect().width(), fresh.calendarDays * gantt::dayWidth());
        } else if (type == op_PLAN_CPM) {
            QCOMPARE(cpmBubbles(plan.project()), expectedBubbles(plan.project(), fresh));
        } else {
            QCOMPARE(sorted(titlesOf(plan.project())), sorted(fresh.rows));
        }
    }
    QCOMPARE(TablePanelHeader::summaryText(project), fresh.header);
    shot(w, QStringLiteral("plan-follows-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QStringList errors = plan.capture.errors();
    if (!knownCheck.isEmpty())
        errors.erase(std::remove_if(errors.begin(), errors.end(),
                                    [&](const QString& e) { return e.contains(knownCheck); }),
                     errors.end());
    QCOMPARE(errors.join(QLatin1Char('\n')), QString());
}

// The program's own application object, as main makes it: it records where
// the mouse was pressed, and the menus of the views open there.
int main(int argc, char** argv)
{
    VlmApplication app(argc, argv);
    TstPlanViews test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_plan_views.moc"
