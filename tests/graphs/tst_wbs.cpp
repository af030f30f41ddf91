// The work-breakdown graph: the node limit and the filter, the selected
// topic's up-chain, the graph configuration (its engine and attributes,
// what a stored configuration may not set), edges and rank order, and
// where new items go.
#include "graphfixture.h"

#include "app/outline-filter.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "sql-trace.h"

#include <csignal>

#include <graphviz/cgraph.h>

using namespace gt;

namespace {

// Passing a null value makes agattr() look the attribute up without declaring it, so asking does
// not change the graph. "<unset>" keeps an attribute nobody declared apart from one declared with
// an empty value. The const_cast serves the C interface, which takes char*.
QString graphAttr(Agraph_t* g, const char* name)
{
    Agsym_t* sym = agattr(g, AGRAPH, const_cast<char*>(name), nullptr);
    return sym ? QString::fromLocal8Bit(agxget(g, sym)) : QStringLiteral("<unset>");
}

// The graph attributes a layout sees, and its engine.
struct LayoutSpy {
    // Holds copies of the values by attribute name, so they can be read after the graph is gone. A
    // later layout overwrites them.
    QMap<QString, QString> seen;
    LayoutSpy()
    {
        // The probe keeps a pointer to this object, so it must not outlive it; the destructor
        // takes it out again.
        GraphVizBuilder::setLayoutProbe([this](Agraph_t* g) {
            for (const char* name : {"dpi", "splines", "overlap", "rankdir", "imagepath", "fontpath", "nodesep"})
                seen[QLatin1String(name)] = graphAttr(g, name);
        });
    }
    // The probe is set for the whole builder, not for one panel. Clearing it here also covers a
    // test that returns early from a failed check.
    ~LayoutSpy() { GraphVizBuilder::setLayoutProbe({}); }
};

// The outline filter is shared by the whole program. The destructor empties it even when a
// QCOMPARE leaves the test early, so no filter text reaches the next test.
struct FilterScope {
    explicit FilterScope(const QString& text) { outline_filter().set(text); }
    ~FilterScope() { outline_filter().set(QString()); }
};

} // namespace

// Nearly all tests follow one path: fill a SceneDb, set the options that matter, show the root in
// a GraphHost and compare the panel's boxes and edges by title. Settings, filter and probe must be
// in place before showRoot() or rebuild(), since those make the layout.
class TestWbs : public QObject {
    Q_OBJECT

private slots:
    void nodeLimitCapsTheTree()
    {
        st::SceneDb db;
        GraphServices services;
        AppSettings::setGraphNodesLimit(20);
        ktTopic* root = db.add(QStringLiteral("root"));
        // The numbers are padded to three digits, so sorting the titles as text keeps their
        // numeric order: "c002" comes before "c010".
        for (int i = 0; i < 100; ++i)
            db.add(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')), root);
        GraphHost host(op_PLAN_WBS);
        host.show();
        host.showRoot(root);
        OutlinePanelWBS* panel = host.wbs();
        QVERIFY(panel);
        // 20 children pass the limit and the root comes on top: 21 boxes of 101 topics.
        QCOMPARE(panel->rowCount(), 21);
        QStringList expected{QStringLiteral("root")};
        for (int i = 0; i < 20; ++i)
            expected << QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0'));
        // "root" was put in first but sorts after the "c" titles; the list must be in the order of
        // boxTitles().
        expected.sort();
        QCOMPARE(boxTitles(panel), expected);
        // In a tree each box but the root has one edge from its parent, hence one less than the
        // boxes.
        QCOMPARE(panel->edgeItems().size(), 20);
        // The root carries the root cloud, no other box a cloud.
        QCOMPARE(panel->cloudItems().size(), 1);
        QCOMPARE(static_cast<CurrentMarkCloud*>(panel->cloudItems().front())->kind(), int(CurrentMarkCloud::cc_ROOT));
        QCOMPARE(panel->panelSceneRect(), panel->sceneRect());
    }

    // From 150 nodes on a layout tells the windows (a busy progress);
    // above 600 none is made: the panel says so and keeps its buttons.
    void largeGraphsAreAnnouncedOrLeftOut_data()
    {
        QTest::addColumn<int>("children");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("announced");
        // The root adds one box to the children: 100 gives 101, below the announcement; 200 gives
        // 201, announced once; 650 gives 651, above the maximum, so neither box nor announcement.
        QTest::newRow("small") << 100 << 101 << 0;
        QTest::newRow("busy") << 200 << 201 << 1;
        QTest::newRow("too large") << 650 << 0 << 0;
    }
    void largeGraphsAreAnnouncedOrLeftOut()
    {
        QFETCH(int, children);
        QFETCH(int, boxes);
        QFETCH(int, announced);
        st::SceneDb db;
        GraphServices services;
        // The limit of 1000 lies above the largest row's 651 nodes, so the user's setting cuts
        // nothing and the size thresholds alone decide.
        AppSettings::setGraphNodesLimit(1000);
        ktTopic* root = db.add(QStringLiteral("root"));
        root->setGConfig(2);
        // Unstored children: quick to make, and each its own node.
        for (int i = 0; i < children; ++i)
            QVERIFY(root->appendChild(new ktTopic(QStringLiteral("c%1").arg(i))));
        GraphHost host(op_PLAN_WBS);
        host.show();
        vlmtest::MessageCapture capture;
        host.showRoot(root);
        OutlinePanelWBS* panel = host.wbs();
        QCOMPARE(panel->rowCount(), boxes);
        QCOMPARE(services.layoutsStarted, announced);
        QCOMPARE(services.layoutsFinished, announced);
        // The number announced counts nodes, the root included: 201 for 200 children.
        if (announced)
            QVERIFY(services.calls.contains(QStringLiteral("graphLayoutStarted(%1)").arg(children + 1)));
        // The same text is expected in the log and as the panel's one label, and in neither place
        // when the graph was made.
        const QString notice = GraphVizBuilder::tooLargeText(children + 1);
        QCOMPARE(panel->lastLayoutTooLarge(), boxes == 0);
        QCOMPARE(capture.contains(notice), boxes == 0);
        QStringList labels;
        for (GVGraphLabel* l : panel->labelItems())
            labels << l->text();
        QCOMPARE(labels, boxes == 0 ? QStringList{notice} : QStringList());
        QCOMPARE(int(host.scene->hudButtons().size()), 2);
    }

    void deepTreeExceedsTheLimitByOnePerLevel()
    {
        st::SceneDb db;
        GraphServices services;
        // The limit is tested after a node has been added, so every level still open adds one more
        // before it stops: 5 + 3 levels = 8 boxes.
        AppSettings::setGraphNodesLimit(5);
        ktTopic* root = db.add(QStringLiteral("root"));
        // Three levels, three children each.
        for (int i = 0; i < 3; ++i) {
            // The full tree has 1 + 3 + 9 + 27 = 40 topics, far more than the limit lets through.
            ktTopic* a = db.add(QStringLiteral("a%1").arg(i), root);
            for (int j = 0; j < 3; ++j) {
                ktTopic* b = db.add(QStringLiteral("a%1b%2").arg(i).arg(j), a);
                for (int k = 0; k < 3; ++k)
                    db.add(QStringLiteral("a%1b%2c%3").arg(i).arg(j).arg(k), b);
            }
        }
        GraphHost host(op_PLAN_WBS);
        host.show();
        host.showRoot(root);
        // root; a0 and a0b0 below the limit; a0b0c0..c2 end their level at
        // 6 > 5; a0b1 and a1 each get their node and end their level: 8.
        QCOMPARE(host.wbs()->rowCount(), 8);
        // The titles are compared too, since a count of 8 could also come from cutting the tree at
        // other places.
        QStringList boxes;
        for (const auto& entry : host.wbs()->nodeMap())
            boxes << entry.first->title();
        boxes.sort();
        QCOMPARE(boxes, (QStringList{"a0", "a0b0", "a0b0c0", "a0b0c1", "a0b0c2", "a0b1", "a1", "root"}));
    }

    void filterKeepsMatchesAndTheirParents()
    {
        st::SceneDb db;
        GraphServices services;
        AppSettings::setGraphNodesLimit(50);
        ktTopic* root = db.add(QStringLiteral("root"));
        ktTopic* planning = db.add(QStringLiteral("Planning"), root);
        db.add(QStringLiteral("plan details"), planning);
        db.add(QStringLiteral("other"), planning);
        ktTopic* holder = db.add(QStringLiteral("Holder"), root);
        db.add(QStringLiteral("plan B"), holder);
        ktTopic* none = db.add(QStringLiteral("Nothing"), root);
        ktTopic* deep = db.add(QStringLiteral("deep"), none);
        db.add(QStringLiteral("plan hidden"), deep);
        // The match ignores case, so "plan" keeps "Planning". "Holder" stays for its matching
        // child, while "other" goes although its parent matches. "Nothing" goes with its whole
        // branch: its child "deep" does not match, and the match one level further down does not
        // bring them back.
        FilterScope filter(QStringLiteral("plan"));
        GraphHost host(op_PLAN_WBS);
        host.show();
        host.showRoot(root);
        QCOMPARE(boxTitles(host.wbs()),
                 (QStringList{"Holder", "Planning", "plan B", "plan details", "root"}));
        QCOMPARE(edgeNames(host.wbs()),
                 (QStringList{"Holder>plan B", "Planning>plan details", "root>Holder", "root>Planning"}));
    }

    void selectedTopicBringsItsUpChain()
    {
        st::SceneDb db;
        GraphServices services;
        AppSettings::setGraphNodesLimit(50);
        ktTopic* root = db.add(QStringLiteral("root"));
        ktTopic* kept = db.add(QStringLiteral("kept"), root);
        ktTopic* hidden = db.add(QStringLiteral("hidden"), kept);
        ktTopic* deeper = db.add(QStringLiteral("deeper"), hidden);
        ktTopic* chosen = db.add(QStringLiteral("chosen"), deeper);
        ktTopic* outside = db.add(QStringLiteral("outside"));
        // The filter matches "kept" alone. The three topics below it can therefore enter the graph
        // just through the selection, linked upwards until a box already there is reached.
        FilterScope filter(QStringLiteral("kept"));
        services.selected = chosen;
        GraphHost host(op_PLAN_WBS);
        host.show();
        host.showRoot(root);
        QCOMPARE(boxTitles(host.wbs()), (QStringList{"chosen", "deeper", "hidden", "kept", "root"}));
        QCOMPARE(edgeNames(host.wbs()),
                 (QStringList{"deeper>chosen", "hidden>deeper", "kept>hidden", "root>kept"}));

        // A topic outside the root's subtree finds no ancestor in the graph.
        services.selected = outside;
        vlmtest::MessageCapture capture;
        // The earlier chain must vanish with the rebuild, and the outside topic must add no box.
        // Either message is accepted, as both report that the chain could not be attached.
        host.view->rebuild();
        QCOMPARE(boxTitles(host.wbs()), (QStringList{"kept", "root"}));
        QVERIFY(capture.contains(QStringLiteral("expected root node in graph to build up-chain"))
                || capture.contains(QStringLiteral("expected parent for")));
    }

    void unstoredItemsKeepTheirOwnNodes()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        for (const char* title : {"u1", "u2", "u3"}) {
            auto* t = new ktTopic(QLatin1String(title));
            QVERIFY(root->appendChild(t));
            // All three share the id -1, so a node name made from the id would merge them into one
            // box.
            QCOMPARE(t->id(), -1);
        }
        GraphHost host(op_PLAN_WBS);
        host.show();
        host.showRoot(root);
        QCOMPARE(boxTitles(host.wbs()), (QStringList{"root", "u1", "u2", "u3"}));
        QCOMPARE(edgeNames(host.wbs()), (QStringList{"root>u1", "root>u2", "root>u3"}));
        auto* u1 = static_cast<ktTopic*>(root->childAt(0));
        auto* u2 = static_cast<ktTopic*>(root->childAt(1));
        // Unstored items need names of their own, whereas a stored topic is named by its id in
        // decimal digits.
        QVERIFY(graphNodeName(u1) != graphNodeName(u2));
        QCOMPARE(graphNodeName(root), QByteArray::number(root->id()));
    }

    void configurationDecidesEngineAndAttributes_data()
    {
        QTest::addColumn<int>("config");
        QTest::addColumn<QString>("overlapSetting");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("splines");
        QTest::addColumn<QString>("overlap");
        QTest::addColumn<QString>("rankdir");
        // Configuration 8 brings overlap "false" of its own, which holds while the setting is
        // "default". In the next row the setting "scale" replaces it, with engine and splines
        // unchanged.
        QTest::newRow("neato ortho") << 8 << "default" << "neato" << "ortho" << "false" << "<unset>";
        QTest::newRow("setting wins") << 8 << "scale" << "neato" << "ortho" << "scale" << "<unset>";
        QTest::newRow("dot LR") << 2 << "default" << "dot" << "spline" << "<unset>" << "LR";
        // 77, -1 and 0 all end at the same engine and attributes; what sets 77 apart is the
        // message checked in the test.
        QTest::newRow("unknown id") << 77 << "default" << "fdp" << "spline" << "<unset>" << "<unset>";
        // Never chosen: the default configuration, and no fault.
        QTest::newRow("never chosen") << -1 << "default" << "fdp" << "spline" << "<unset>" << "<unset>";
        QTest::newRow("stored as 0") << 0 << "default" << "fdp" << "spline" << "<unset>" << "<unset>";
    }
    void configurationDecidesEngineAndAttributes()
    {
        QFETCH(int, config);
        QFETCH(QString, overlapSetting);
        QFETCH(QString, engine);
        QFETCH(QString, splines);
        QFETCH(QString, overlap);
        QFETCH(QString, rankdir);
        st::SceneDb db;
        GraphServices services;
        AppSettings::setGraphOverlap(overlapSetting);
        ktTopic* root = db.add(QStringLiteral("root"));
        ktTopic* a = db.add(QStringLiteral("a"), root);
        db.add(QStringLiteral("b"), root);
        db.add(QStringLiteral("c"), a);
        root->setGConfig(config);
        GraphHost host(op_PLAN_WBS);
        host.show();
        // The spy has to be in place before showRoot(), which runs the layout it reads.
        LayoutSpy spy;
        vlmtest::MessageCapture capture;
        host.showRoot(root);
        // The setting is put back before the first check, because a failing QCOMPARE returns at
        // once and would leave it changed for later tests.
        AppSettings::setGraphOverlap(QStringLiteral("default"));
        QCOMPARE(host.wbs()->engine(), engine);
        QCOMPARE(host.wbs()->lastEngine(), engine);
        QCOMPARE(spy.seen.value("splines"), splines);
        QCOMPARE(spy.seen.value("overlap"), overlap);
        QCOMPARE(spy.seen.value("rankdir"), rankdir);
        QCOMPARE(spy.seen.value("dpi"), QStringLiteral("96.0"));
        // The message must appear for 77 and be absent for the other rows; those must not log any
        // error at all.
        QCOMPARE(capture.contains(QStringLiteral("gconfig ID invalid 77")), config == 77);
        if (config != 77)
            QCOMPARE(capture.errors(), QStringList());
        QCOMPARE(boxTitles(host.wbs()), (QStringList{"a", "b", "c", "root"}));
        // Attributes alone do not prove that the layout obeyed them, so the positions of the boxes
        // are compared as well.
        if (rankdir == QLatin1String("LR")) {
            // Ranks left to right: root, then a and b, then c.
            QVERIFY(centreOf(host.box(root)).x() < centreOf(host.box(a)).x());
            QVERIFY(centreOf(host.box(a)).x() < centreOf(host.box(static_cast<ktTopic*>(a->childAt(0)))).x());
        }
    }

    void sceneOptionChoosesTheConfiguration()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        db.add(QStringLiteral("a"), root);
        root->setGConfig(2);
        GraphHost host(op_PLAN_WBS);
        // The project itself has configuration 2, so the 6 found on the panel can come just from
        // the scene's option, which takes precedence.
        host.scene->options.insert(QStringLiteral("gconf_id"), 6);
        host.show();
        host.showRoot(root);
        QCOMPARE(host.wbs()->configId(), 6);
        QCOMPARE(host.wbs()->engine(), QStringLiteral("circo"));
    }

    void storedConfigurationCannotReachFilesOrResolution()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        db.add(QStringLiteral("a"), root);
        auto* manager = new dbp::GraphConfigManager;
        // The engine is given as a whole command line. It is not a known engine name, so it must
        // be refused rather than cut down to its first word.
        dbp::graph_config* bad = manager->registerConfig(40, QStringLiteral("bad"), QStringLiteral("graph-type"),
                                                         QStringLiteral("dot -Tpng -o/tmp/x"));
        bad->setAttribute(QStringLiteral("dpi"), QStringLiteral("2000"));
        bad->setAttribute(QStringLiteral("imagepath"), QStringLiteral("/etc"));
        bad->setAttribute(QStringLiteral("fontpath"), QStringLiteral("/etc"));
        // Here the value is what matters, not the name: it ends in a line break, and the attribute
        // has to stay unset.
        bad->setAttribute(QStringLiteral("nodesep"), QStringLiteral("0.5\n"));
        // An ordinary attribute on the same configuration, which must still get through: refusal
        // works attribute by attribute and does not drop the rest.
        bad->setAttribute(QStringLiteral("splines"), QStringLiteral("ortho"));
        // Installed before the root names configuration 40, so the id is known when the graph is
        // built.
        dbp::dataDB()->setGraphConfigManager(manager);
        root->setGConfig(40);
        GraphHost host(op_PLAN_WBS);
        host.show();
        LayoutSpy spy;
        vlmtest::MessageCapture capture;
        host.showRoot(root);
        QCOMPARE(spy.seen.value("dpi"), QStringLiteral("96.0"));
        QCOMPARE(spy.seen.value("imagepath"), QStringLiteral("<unset>"));
        QCOMPARE(spy.seen.value("fontpath"), QStringLiteral("<unset>"));
        QCOMPARE(spy.seen.value("nodesep"), QStringLiteral("<unset>"));
        QCOMPARE(spy.seen.value("splines"), QStringLiteral("ortho"));
        // The engine falls back to the setting's.
        QCOMPARE(host.wbs()->engine(), AppSettings::graphType());
        QVERIFY(capture.contains(QStringLiteral("graph configuration names an unknown engine")));
        // The four are dpi, imagepath, fontpath and nodesep. The engine has its own message and is
        // not counted here.
        QCOMPARE(capture.count(QStringLiteral("graph configuration attribute refused")), 4);
        QCOMPARE(boxTitles(host.wbs()), (QStringList{"a", "root"}));
    }

    void newItemsGoUnderOrAfterTheSelectedBox()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        ktTopic* a = db.add(QStringLiteral("a"), root);
        db.add(QStringLiteral("b"), root);
        GraphHost host(op_PLAN_WBS);
        host.show();
        host.showRoot(root);
        ktTopic* parent = nullptr;
        int index = -1;
        int extra = -1;
        vlmtest::MessageCapture capture;
        // Nothing is selected yet, so this call has to log the missing selection.
        host.wbs()->getNewItemInsertParam(&parent, &index, &extra);
        QVERIFY(capture.contains(QStringLiteral("expected selected item")));
        host.scene->selectGItem(host.box(a));
        host.wbs()->getNewItemInsertParam(&parent, &index, &extra);
        // With a box selected, the new item becomes a child of its topic, at index 0.
        QCOMPARE(parent, a);
        QCOMPARE(index, 0);
        QCOMPARE(extra, 0);
        // The graph has no neighbour to move to: the call logs "N/A" and hands back the box it was
        // given.
        QCOMPARE(host.wbs()->selectNeighbour(true, host.box(a)), static_cast<ProtoGItem*>(host.box(a)));
        QVERIFY(capture.contains(QStringLiteral("N/A")));
    }

    void layoutCrashLeavesTheDataAloneAndTheButtons()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        db.add(QStringLiteral("a"), root);
        GraphHost host(op_PLAN_WBS);
        host.show();
        host.showRoot(root);
        // Taken after one good layout, so it is the base for counting the contexts made because of
        // the crash.
        const int contexts = GraphVizBuilder::contextsMade();
        QSqlDatabase conn = dbp::dataDB()->connection();
        // Starts at -1, a size no trace can have, so the comparison below fails if the probe never
        // ran.
        int statementsInLayout = -1;
        {
            // The block ends trace and capture before the later edit and rebuild, whose statements
            // and messages do not belong to the crash.
            vlmtest::SqlTrace trace(conn);
            GraphVizBuilder::setLayoutProbe([&](Agraph_t*) {
                // The number of statements is noted immediately before the signal is raised inside
                // the layout. rebuild() must nevertheless return normally, with the signal's
                // number, 11, in the log.
                statementsInLayout = trace.all().size();
                raise(SIGSEGV);
            });
            vlmtest::MessageCapture capture;
            host.view->rebuild();
            // Removed before the checks: the lambda refers to locals of this block, and a failing
            // QVERIFY would return with the probe still set. It would also crash the rebuild at
            // the end of the test.
            GraphVizBuilder::setLayoutProbe({});
            QVERIFY(capture.contains(QStringLiteral("aborted: 11")));
            QVERIFY(capture.contains(QStringLiteral("graph-build failed ") + AppSettings::graphType()));
            // Nothing of ours ran between the guarded call and the crash.
            QCOMPARE(trace.all().size(), statementsInLayout);
        }
        QVERIFY(host.wbs()->lastLayoutAborted());
        // The panel drops its boxes after the abort instead of keeping the ones from the earlier
        // good layout; the HUD buttons stay usable.
        QCOMPARE(host.wbs()->rowCount(), 0);
        QCOMPARE(int(host.scene->hudButtons().size()), 2);
        // No transaction was left open: an edit is stored at once.
        root->setTitle(QStringLiteral("renamed"));
        QVERIFY(db.reopen());
        // Read again after reopening, so the new title must have come from the database.
        ktItem* again = dbp::dataDB()->itemById(root->id());
        QVERIFY(again);
        QCOMPARE(again->title(), QStringLiteral("renamed"));
        // The next build works on a new context.
        host.showRoot(static_cast<ktTopic*>(again));
        QCOMPARE(host.wbs()->rowCount(), 2);
        // Exactly one context more: the crashed build used the existing one, and the build after
        // it made the replacement.
        QCOMPARE(GraphVizBuilder::contextsMade(), contexts + 1);
    }
};

// As in the HUD tests, the application object comes from this macro, and the .moc include serves
// the class declared in this .cpp file.
QTEST_MAIN(TestWbs)
#include "tst_wbs.moc"
