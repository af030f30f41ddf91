// The critical-path graph: which tasks get boxes, which edges join them,
// their rank order left to right, the Begin and End markers, the finish
// bubbles, the clouds and the "cpm-limit" setting.
#include "graphfixture.h"

#include "scene/outline-scene.h"
#include "scene/plan-panels.h"

using namespace gt;

class TestCpm : public QObject {
    Q_OBJECT

    // A project: a -> b -> c (c finishes last), d alone, e after a.
    struct Project {
        ktTopic* project = nullptr;
        ktTopic *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr;
    };
    static Project makeProject(st::SceneDb& db)
    {
        Project p;
        p.project = addProject(db, QStringLiteral("P"));
        p.a = addTask(db, p.project, QStringLiteral("a"), 2);
        p.b = addTask(db, p.project, QStringLiteral("b"), 3);
        p.c = addTask(db, p.project, QStringLiteral("c"), 4);
        p.d = addTask(db, p.project, QStringLiteral("d"), 1);
        p.e = addTask(db, p.project, QStringLiteral("e"), 1);
        link(p.b, p.a);
        link(p.c, p.b);
        link(p.e, p.a);
        p.project->prjRoot()->recalcSchedule();
        return p;
    }
    static QList<int> cloudKinds(GraphVizBuilder* b)
    {
        QList<int> kinds;
        for (QGraphicsItem* g : b->cloudItems())
            kinds << static_cast<CurrentMarkCloud*>(g)->kind();
        std::sort(kinds.begin(), kinds.end());
        return kinds;
    }

private slots:
    void emptyProjectShowsBeginAndEnd()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* project = addProject(db, QStringLiteral("Empty"));
        GraphHost host(op_PLAN_CPM);
        host.show();
        host.showRoot(project);
        OutlinePanelCPM* panel = host.cpm();
        QVERIFY(panel);
        QCOMPARE(panel->rowCount(), 0);
        GVGraphLabel* begin = panel->beginLabel();
        GVGraphLabel* end = panel->endLabel();
        QVERIFY(begin && end);
        QCOMPARE(begin->text(), QStringLiteral("Begin"));
        QCOMPARE(end->text(), QStringLiteral("End"));
        const QRectF b = begin->sceneBoundingRect();
        const QRectF e = end->sceneBoundingRect();
        QCOMPARE(e.center().x(), b.right() + OutlinePanelCPM::kEndGap);
        // The labels are whole pixels: their centres are within a pixel.
        QVERIFY(qAbs(e.center().y() - b.top()) < 1.0);
        QVERIFY(panel->edgeItems().isEmpty());
    }

    void limitPicksTheLongestPaths_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("edges");
        QTest::addColumn<QStringList>("endTasks");
        QTest::addColumn<int>("pathClouds");
        // c finishes last (day 9), then e and b... the task list decides.
        QTest::newRow("critical path only") << 1 << QStringList{"a", "b", "c"}
                                            << QStringList{"Begin>a", "a>b", "b>c", "c>End"} << QStringList{"c"} << 3;
        QTest::newRow("all") << 0 << QStringList{"a", "b", "c", "d", "e"}
                             << QStringList{"Begin>a", "Begin>d", "a>b", "a>e", "b>c", "c>End", "d>End", "e>End"}
                             << QStringList{"c", "d", "e"} << 3;
    }
    void limitPicksTheLongestPaths()
    {
        QFETCH(int, limit);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, edges);
        QFETCH(QStringList, endTasks);
        QFETCH(int, pathClouds);
        st::SceneDb db;
        GraphServices services;
        AppSettings::setCpmLimit(limit);
        Project p = makeProject(db);
        QCOMPARE(p.project->prjRoot()->tasks().front(), static_cast<ktItem*>(p.c));
        GraphHost host(op_PLAN_CPM);
        host.show();
        vlmtest::MessageCapture capture;
        host.showRoot(p.project);
        OutlinePanelCPM* panel = host.cpm();
        QCOMPARE(boxTitles(panel), boxes);
        QCOMPARE(edgeNames(panel), edges);
        QStringList ends;
        for (ktItem* t : panel->endTasks())
            ends << t->title();
        ends.sort();
        QCOMPARE(ends, endTasks);
        // The latest-finishing task and its predecessors: kind-3 clouds;
        // the project topic has no box, so no root cloud.
        QList<int> pathKinds;
        for (int i = 0; i < pathClouds; ++i)
            pathKinds << CurrentMarkCloud::cc_CURRENT;
        QCOMPARE(cloudKinds(panel), pathKinds);
        // Rank order left to right along the path.
        QVERIFY(centreOf(host.box(p.a)).x() < centreOf(host.box(p.b)).x());
        QVERIFY(centreOf(host.box(p.b)).x() < centreOf(host.box(p.c)).x());
        QVERIFY(panel->beginLabel()->sceneBoundingRect().right() < host.box(p.a)->sceneBoundingRect().left());
        QVERIFY(panel->endLabel()->sceneBoundingRect().left() > host.box(p.c)->sceneBoundingRect().right());
        // One bubble per end task, with its finish day.
        QStringList bubbles;
        QStringList expected;
        for (GVGraphLabel* l : panel->labelItems())
            if (l->ellipse() == 1) {
                bubbles << l->text();
                // Beside the boxes and the End marker, never over them.
                const QRectF bubble = l->sceneBoundingRect().adjusted(1, 1, -1, -1);
                for (ktItem* t : {static_cast<ktItem*>(p.a), static_cast<ktItem*>(p.b), static_cast<ktItem*>(p.c)})
                    if (QGraphicsItem* box = host.box(t))
                        QVERIFY2(!bubble.intersects(box->sceneBoundingRect()), qPrintable(t->title()));
                QVERIFY(!bubble.intersects(panel->endLabel()->sceneBoundingRect()));
            }
        for (ktItem* t : panel->endTasks())
            expected << QString::number(t->taskFinishOffsetDays());
        bubbles.sort();
        expected.sort();
        QCOMPARE(bubbles, expected);
        // A predecessor shared by two tasks is drawn once, and is no fault.
        QCOMPARE(capture.errors(), QStringList());
    }

    void sharedPredecessorGetsOneBox()
    {
        st::SceneDb db;
        GraphServices services;
        AppSettings::setCpmLimit(0);
        ktTopic* project = addProject(db, QStringLiteral("P"));
        ktTopic* base = addTask(db, project, QStringLiteral("base"), 2);
        ktTopic* x = addTask(db, project, QStringLiteral("x"), 3);
        ktTopic* y = addTask(db, project, QStringLiteral("y"), 4);
        link(x, base);
        link(y, base);
        project->prjRoot()->recalcSchedule();
        GraphHost host(op_PLAN_CPM);
        host.show();
        vlmtest::MessageCapture capture;
        host.showRoot(project);
        QCOMPARE(boxTitles(host.cpm()), (QStringList{"base", "x", "y"}));
        QCOMPARE(edgeNames(host.cpm()), (QStringList{"Begin>base", "base>x", "base>y", "x>End", "y>End"}));
        QCOMPARE(capture.errors(), QStringList());
    }

    // A task after two predecessors, the longer one linked first: the
    // critical path ends with the task and runs through both of them.
    void criticalPathEndsAfterTheLaterPredecessor()
    {
        st::SceneDb db;
        GraphServices services;
        AppSettings::setCpmLimit(1);
        ktTopic* project = addProject(db, QStringLiteral("P"));
        ktTopic* after = addTask(db, project, QStringLiteral("after"), 1);
        ktTopic* seven = addTask(db, project, QStringLiteral("seven"), 7);
        ktTopic* five = addTask(db, project, QStringLiteral("five"), 5);
        QVERIFY(link(after, seven));
        QVERIFY(link(after, five));
        project->prjRoot()->recalcSchedule();
        GraphHost host(op_PLAN_CPM);
        host.show();
        host.showRoot(project);
        QCOMPARE(boxTitles(host.cpm()), (QStringList{"after", "five", "seven"}));
        QCOMPARE(host.cpm()->endTasks(), std::set<ktItem*>{after});
        QCOMPARE(edgeNames(host.cpm()),
                 (QStringList{"Begin>five", "Begin>seven", "after>End", "five>after", "seven>after"}));
    }

    // Tasks that finish on the same day under two summary topics: the one
    // first in the outline ends the critical path, whatever the order the
    // subtrees were walked in.
    void equalFinishesEndAtTheFirstTaskInTheOutline()
    {
        st::SceneDb db;
        GraphServices services;
        AppSettings::setCpmLimit(1);
        ktTopic* project = addProject(db, QStringLiteral("P"));
        ktTopic* first = db.add(QStringLiteral("first"), project);
        ktTopic* second = db.add(QStringLiteral("second"), project);
        ktTopic* x = addTask(db, first, QStringLiteral("x"), 3);
        ktTopic* y = addTask(db, second, QStringLiteral("y"), 3);
        project->prjRoot()->recalcSchedule();
        QVERIFY(first->isSummary() && second->isSummary());
        QCOMPARE(x->taskFinishDate(), y->taskFinishDate());
        QCOMPARE(project->prjRoot()->tasks(), (std::vector<ktItem*>{x, y}));
        GraphHost host(op_PLAN_CPM);
        host.show();
        host.showRoot(project);
        QCOMPARE(host.cpm()->endTasks(), std::set<ktItem*>{x});
        QCOMPARE(boxTitles(host.cpm()), QStringList{"x"});
    }

    void predecessorOutsideProjectAndSelectedTopic()
    {
        st::SceneDb db;
        GraphServices services;
        AppSettings::setCpmLimit(0);
        ktTopic* outside = db.add(QStringLiteral("outside"));
        ktTopic* other = db.add(QStringLiteral("other"));
        ktTopic* project = addProject(db, QStringLiteral("P"));
        ktTopic* t = addTask(db, project, QStringLiteral("t"), 2);
        QVERIFY(link(t, outside));
        project->prjRoot()->recalcSchedule();
        services.selected = other;
        GraphHost host(op_PLAN_CPM);
        host.show();
        vlmtest::MessageCapture capture;
        host.showRoot(project);
        QCOMPARE(boxTitles(host.cpm()), (QStringList{"other", "outside", "t"}));
        QVERIFY(host.cpm()->endTasks().count(other));
        QVERIFY(edgeNames(host.cpm()).contains(QStringLiteral("other>End")));
        QVERIFY(edgeNames(host.cpm()).contains(QStringLiteral("outside>t")));
        // Only the project's task has a finish day to show: one bubble, and
        // the topic outside the project is no fault.
        QStringList bubbles;
        for (GVGraphLabel* l : host.cpm()->labelItems())
            if (l->ellipse() == 1)
                bubbles << l->text();
        QCOMPARE(bubbles, QStringList{QString::number(t->taskFinishOffsetDays())});
        QCOMPARE(capture.errors(), QStringList());
    }

    void summaryTopicCountsButHasNoBox()
    {
        st::SceneDb db;
        GraphServices services;
        AppSettings::setCpmLimit(2);
        ktTopic* project = addProject(db, QStringLiteral("P"));
        ktTopic* late = addTask(db, project, QStringLiteral("late"), 5);
        addTask(db, project, QStringLiteral("early"), 1);
        addTask(db, project, QStringLiteral("earlier"), 1);
        ktTopic* x = addTask(db, project, QStringLiteral("x"), 1);
        ktTopic* y = addTask(db, project, QStringLiteral("y"), 1);
        project->prjRoot()->recalcSchedule();
        // late gains a child after the schedule ran. The graph computes a
        // changed project's schedule again before it draws; here it cannot
        // (x and y wait for each other, as a file or a sync may have it),
        // so the list of the last run stays: late still first in it,
        // counted, but drawn without a box.
        addTask(db, late, QStringLiteral("child"), 1);
        auto* xy = new ktLink(y);
        auto* yx = new ktLink(x);
        x->appendStoredLink(xy);
        y->appendStoredLink(yx);
        GraphHost host(op_PLAN_CPM);
        host.show();
        host.showRoot(project);
        QCOMPARE(host.cpm()->rowCount(), 1);
        QVERIFY(!host.box(late));
        // Rowless links that wait for each other would keep each other's
        // items alive past the database's close.
        QVERIFY(x->removeLink(xy, true));
        QVERIFY(y->removeLink(yx, true));
    }

    // Registered at start-up, the graph panels replace the outline scene's
    // stand-ins of the policies 13 and 14.
    void outlineSceneShowsTheRegisteredGraphs()
    {
        st::SceneDb db;
        GraphServices services;
        AppSettings::setCpmLimit(0);
        Project p = makeProject(db);
        installGraphViews();
        st::ViewHost host;
        delete host.scene;
        auto* scene = new OutlineScene(host.view);
        host.scene = scene;
        host.show();
        scene->setHoisted(p.project);
        scene->setPolicy(op_PLAN_CPM);
        host.view->rebuild();
        auto* cpm = dynamic_cast<OutlinePanelCPM*>(scene->panelAt(0));
        QVERIFY(cpm);
        QCOMPARE(cpm->hintId(), int(OutlineScene::hint_CPM));
        QCOMPARE(boxTitles(cpm), (QStringList{"a", "b", "c", "d", "e"}));
        scene->setPolicy(op_PLAN_WBS);
        host.view->rebuild();
        auto* wbs = dynamic_cast<OutlinePanelWBS*>(scene->panelAt(0));
        QVERIFY(wbs);
        QCOMPARE(wbs->hintId(), int(OutlineScene::hint_WBS));
        QCOMPARE(boxTitles(wbs), (QStringList{"P", "a", "b", "c", "d", "e"}));
        registerPlanPanel(op_PLAN_WBS, {});
        registerPlanPanel(op_PLAN_CPM, {});
    }

    void hudButtonsAndRebuildsKeepTheDrawingAlone()
    {
        st::SceneDb db;
        GraphServices services;
        AppSettings::setCpmLimit(5);
        Project p = makeProject(db);
        GraphHost host(op_PLAN_CPM);
        host.show();
        host.showRoot(p.project);
        const QStringList edges = edgeNames(host.cpm());
        for (int i = 0; i < 3; ++i)
            host.view->rebuild();
        QCOMPARE(edgeNames(host.cpm()), edges);
        QCOMPARE(host.cpm()->edgeItems().size(), edges.size());
        QList<int> ids;
        for (HudButton* b : host.scene->hudButtons())
            ids << b->id();
        QCOMPARE(ids, (QList<int>{OutlinePanelCPM::kPathsHudId, OutlinePanelCPM::kZoomHudId}));
        // Every edge, arrow and label of the old drawings went with them.
        int edgeItems = 0;
        for (QGraphicsItem* g : host.scene->items())
            edgeItems += dynamic_cast<GEdge*>(g) != nullptr;
        QCOMPARE(edgeItems, edges.size());
    }
};

QTEST_MAIN(TestCpm)
#include "tst_cpm.moc"
