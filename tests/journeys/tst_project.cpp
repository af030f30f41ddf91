// Journey: a project planned in the main window. Made from the project
// list's "Create New Project" (its dialog names it; it comes with three
// tasks), two more tasks added from the plan toolbar, links set from the
// toolbar's "Depend" with the predecessor dialog; the Gantt chart, the
// WBS and the critical-path graph shown from the project tabs. A duration
// typed into the table's "Time" cell moves the bars of the tasks after it
// in the Gantt chart. Closed and read back from the file.
#include "journeyfixture.h"

#include "dialog-settle.h"
#include "dialogs/predecessor-dlg.h"
#include "dialogs/task-value-dlg.h"
#include "plan/edit-project-root.h"
#include "plan/gantt-panel.h"
#include "plan/table-panel.h"
#include "scene/hud-button.h"
#include "window/workspace-types.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TstProject : public QObject {
    Q_OBJECT
private slots:
    void planTableGanttAndGraph();
};

namespace {

const QString kProject = QStringLiteral("Moon base");

// Ticks the check cell of the item's row in the predecessor dialog.
bool tickPredecessor(TopicSelectDlg* dlg, ktItem* item)
{
    ProtoGItem* row = dlg->scene()->findGItem(item);
    auto* table = row ? dynamic_cast<TablePanel*>(row->panel()) : nullptr;
    if (!table)
        return false;
    const TableColumn& check = *table->columns().front();
    const QRectF r = row->gItem()->sceneBoundingRect();
    QTest::mouseClick(dlg->view()->viewport(), Qt::LeftButton, {},
                      dlg->view()->mapFromScene(QPointF(check.x + check.width / 2, r.center().y())));
    return vlmtest::settleDialog(dlg);
}

bool clickHud(TopicSelectDlg* dlg, const QString& text)
{
    for (HudButton* b : dlg->scene()->hudButtons()) {
        if (b->text() == text && b->isVisible()) {
            QTest::mouseClick(dlg->view()->viewport(), Qt::LeftButton, {},
                              dlg->view()->mapFromScene(b->sceneBoundingRect().center()));
            return true;
        }
    }
    return false;
}

// The tool item of the project list with its buttons.
ProtoToolItem* projectListCommands(OutlineSceneBase* scene)
{
    for (QGraphicsItem* g : scene->items())
        if (auto* tool = dynamic_cast<ProtoToolItem*>(g))
            if (!tool->buttons().isEmpty())
                return tool;
    return nullptr;
}

ktGanttItem* ganttBar(wt::Program& p, ktItem* task)
{
    OutlineSceneBase* s = p.outline()->workspace()->projectScene();
    return s ? dynamic_cast<ktGanttItem*>(s->findGItem(task)) : nullptr;
}

// A click on the project strip's tab of the workspace type.
bool clickProjectTab(wt::Program& p, int type)
{
    TabControl* strip = p.outline()->workspace()->projectTabs();
    return strip && strip->isVisible() && wt::clickTab(strip, type);
}

} // namespace

void TstProject::planTableGanttAndGraph()
{
    wt::Program p;
    MainWindow* w = jr::startOnSample(p);
    QVERIFY(w);

    // The plan tab without a project at hand lists the projects.
    QVERIFY(wt::clickTab(w->mainTabs(), op_PLAN_TABLE));
    QCOMPARE(w->policy(), int(op_PSELECT));
    ProtoToolItem* commands = projectListCommands(p.scene());
    QVERIFY(commands);
    QRectF createRect;
    for (const ProtoToolItem::Button& b : commands->buttons())
        if (b.text == QStringLiteral("Create New Project"))
            createRect = b.rect;
    QTRY_VERIFY(!createRect.isEmpty() || !commands->buttons().isEmpty());
    for (const ProtoToolItem::Button& b : commands->buttons())
        if (b.text == QStringLiteral("Create New Project"))
            createRect = b.rect;
    QVERIFY(!createRect.isEmpty());
    {
        jr::ModalScript script([](QWidget* modal) {
            if (auto* dlg = qobject_cast<EditProjectRoot*>(modal)) {
                jr::typeInto(dlg->titleEdit(), kProject);
                QTest::mouseClick(dlg->okButton(), Qt::LeftButton);
            } else {
                modal->close();
            }
        });
        vlmtest::MessageCapture log;
        OutlineView* view = p.outline()->mainView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->mapFromScene(commands->mapToScene(createRect.center())));
        QTRY_COMPARE(script.seen, QStringList{"EditProjectRoot"});
        QTRY_COMPARE(w->policy(), int(op_PLAN_TABLE));
        // The press on the command row selects no project of its own.
        QCOMPARE(log.errors(), QStringList());
    }
    QTRY_COMPARE(w->policy(), int(op_PLAN_TABLE));
    ktTopic* project = wt::topicTitled(kProject);
    QVERIFY(project && project->folderType() == ktTopic::ft_PROJECT);
    QCOMPARE(project->childCount(), 3);

    // The main window active again after the dialog, as the user finds it.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Two more tasks after the last, named as typed.
    auto* third = dynamic_cast<ktItem*>(project->childAt(2));
    QVERIFY(third);
    QTRY_VERIFY(p.scene()->findGItem(third));
    QVERIFY(jr::clickRow(p, third));
    for (const QString& title : {QStringLiteral("task4"), QStringLiteral("task5")}) {
        QVERIFY(ot::clickTool(w->planToolbar, QStringLiteral("New")));
        QVERIFY(jr::typeIntoFocus(title));
        QTRY_VERIFY(wt::topicTitled(title) && p.scene()->findGItem(wt::topicTitled(title)));
        QVERIFY(jr::clickRow(p, wt::topicTitled(title)));
    }
    QCOMPARE(project->childCount(), 5);
    QList<ktTopic*> tasks;
    for (int i = 0; i < 5; ++i)
        tasks << dynamic_cast<ktTopic*>(project->childAt(i));
    QVERIFY(!tasks.contains(nullptr));
    QCOMPARE(tasks[3]->title(), QStringLiteral("task4"));

    // A chain: each task after the one before it.
    for (int i = 1; i < 5; ++i) {
        QTRY_VERIFY(p.scene()->findGItem(tasks[i]));
        QVERIFY(jr::clickRow(p, tasks[i]));
        ktTopic* pred = tasks[i - 1];
        bool ticked = false;
        jr::ModalScript script([&](QWidget* modal) {
            if (auto* dlg = qobject_cast<SelectPredecessorDlg*>(modal)) {
                QVERIFY(vlmtest::settleDialog(dlg));
                ticked = tickPredecessor(dlg, pred);
                clickHud(dlg, QStringLiteral("Accept"));
            } else {
                modal->close();
            }
        });
        QVERIFY(ot::clickTool(w->planToolbar, QStringLiteral("Depend")));
        QTRY_COMPARE(script.seen, QStringList{"SelectPredecessorDlg"});
        QVERIFY2(ticked, qPrintable(tasks[i]->title()));
        QTRY_COMPARE(int(tasks[i]->links().size()), 1);
        QVERIFY(tasks[i]->indexOfLinkTo(pred) >= 0);
    }

    // The Gantt chart: one bar per task, each after the one before.
    QVERIFY(clickProjectTab(p, op_PLAN_GANTT));
    QTRY_COMPARE(p.outline()->workspace()->wspaceType(), int(op_PLAN_GANTT));
    QTRY_VERIFY(ganttBar(p, tasks[4]));
    QList<double> xs;
    for (ktTopic* t : tasks)
        xs << ganttBar(p, t)->barX();
    for (int i = 1; i < 5; ++i)
        QVERIFY2(xs[i] > xs[i - 1], qPrintable(QStringLiteral("%1 %2").arg(xs[i - 1]).arg(xs[i])));

    // Three days for the second task, typed into its "Time" cell.
    ProtoGItem* found = p.scene()->findGItem(tasks[1]);
    auto* row = dynamic_cast<ktGTableItem*>(found);
    QVERIFY(row);
    auto* table = dynamic_cast<TablePanel*>(found->panel());
    QVERIFY(table && table->findColumn(TaskColumns::ct_DURATION));
    {
        jr::ModalScript script([](QWidget* modal) {
            if (auto* dlg = qobject_cast<EditTaskDuration*>(modal)) {
                jr::typeInto(dlg->durationEdit(), QStringLiteral("3"));
                QTest::keyClick(dlg->durationEdit(), Qt::Key_Return);
            } else {
                modal->close();
            }
        });
        OutlineView* view = p.outline()->mainView();
        const QPointF cell = row->cellRect(*table->findColumn(TaskColumns::ct_DURATION)).center();
        view->ensureVisible(row->gItem());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(row->gItem()->mapToScene(cell)));
        QTRY_COMPARE(script.seen, QStringList{"EditTaskDuration"});
    }
    QCOMPARE(tasks[1]->taskDuration(), 3.0);
    // The bars before stay, the ones after move right.
    QTRY_VERIFY(ganttBar(p, tasks[2]) && ganttBar(p, tasks[2])->barX() > xs[2]);
    QCOMPARE(ganttBar(p, tasks[0])->barX(), xs[0]);
    QCOMPARE(ganttBar(p, tasks[1])->barX(), xs[1]);
    QVERIFY(ganttBar(p, tasks[4])->barX() > xs[4]);

    // The WBS and the critical-path graph draw the project's tasks.
    for (const int type : {int(op_PLAN_WBS), int(op_PLAN_CPM)}) {
        QVERIFY(clickProjectTab(p, type));
        QTRY_COMPARE(p.outline()->workspace()->wspaceType(), type);
        OutlineSceneBase* graph = p.outline()->workspace()->projectScene();
        QVERIFY(graph);
        QTRY_VERIFY2(graph->items().size() > 5, qPrintable(QString::number(graph->items().size())));
    }

    // Closed: the file holds the tasks, the chain and the new duration.
    p.stop();
    const QString file = wt::defaultDbPath(p.root);
    const int pid = jr::storedColumn(file, kProject, QStringLiteral("oid")).toInt();
    QCOMPARE(wt::fileValue(file, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE pid = %1").arg(pid)).toInt(), 5);
    QVERIFY(p.start());
    project = wt::topicTitled(kProject);
    QVERIFY(project && project->childCount() == 5);
    for (int i = 0; i < 5; ++i) {
        auto* t = dynamic_cast<ktTopic*>(project->childAt(i));
        QVERIFY(t);
        QCOMPARE(int(t->links().size()), i == 0 ? 0 : 1);
        QCOMPARE(t->taskDuration(), i == 1 ? 3.0 : 1.0);
    }
    p.stop();
}

QTEST_MAIN(TstProject)
#include "tst_project.moc"
