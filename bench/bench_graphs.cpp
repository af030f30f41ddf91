// The graph views against Graphviz alone: a whole build of the
// critical-path graph of projects of 100, 500 and 2,000 tasks (all paths
// of the two smaller ones; 5 and 10 paths of the largest, whose full graph
// is over the layout ceiling: its build shows the notice instead, timed
// too) and of the work-breakdown graph of 100 nodes, each beside the bare
// gvLayout of the very same graph (written out by the build and read back
// by cgraph), measured in the same run; the ratio should stay close to 1.
// A project: phases of 50 tasks in chains of ten, the middle task of a
// chain also after a task two chains before in the same phase. Each
// figure is the median of three runs (the first build also makes the
// layout context).
//
// Usage: bench_graphs [max tasks [dot|fdp: that work-breakdown figure only]]   (offscreen unless a display is set)
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "plan/graph-builder.h"
#include "plan/graph-views.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-panel.h"

#include <graphviz/gvc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void print(const char* name, int n, double value, const char* unit)
{
    std::printf("%s_%d %.3f %s\n", name, n, value, unit);
    std::fflush(stdout);
}

// The graph a build hands to gvLayout, as DOT text.
QByteArray g_dot;
QByteArray g_engine;

int putStr(void* chan, const char* str)
{
    static_cast<QByteArray*>(chan)->append(str);
    return 0;
}
int flushNothing(void*)
{
    return 0;
}

void captureGraph(Agraph_t* g)
{
    Agiodisc_t io = AgIoDisc;
    io.putstr = putStr;
    io.flush = flushNothing;
    g_dot.clear();
    // agwrite uses the graph's own discipline: swap its writer briefly.
    Agiodisc_t* saved = g->clos->disc.io;
    g->clos->disc.io = &io;
    agwrite(g, &g_dot);
    g->clos->disc.io = saved;
}

// gvLayout alone on the captured graph, in milliseconds.
double bareLayoutMs()
{
    GVC_t* gvc = gvContext();
    Agraph_t* g = agmemread(g_dot.constData());
    QElapsedTimer t;
    t.start();
    gvLayout(gvc, g, g_engine.constData());
    const double ms = t.nsecsElapsed() / 1e6;
    gvFreeLayout(gvc, g);
    agclose(g);
    gvFreeContext(gvc);
    return ms;
}

ktTopic* buildProject(ktTopic* parent, int n)
{
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("P%1").arg(n));
    parent->appendChild(project);
    project->prjRoot()->setStartDate(QDate(2024, 5, 13));
    std::vector<ktTopic*> tasks;
    ktTopic* phase = nullptr;
    for (int i = 0; i < n; ++i) {
        if (i % 50 == 0) {
            phase = new ktTopic(QStringLiteral("phase %1").arg(i / 50));
            project->appendChild(phase);
        }
        auto* t = new ktTopic(QStringLiteral("task %1 with a title").arg(i));
        phase->appendChild(t);
        t->setTaskDuration(1 + i % 5);
        tasks.push_back(t);
    }
    for (int i = n - 1; i > 0; --i) {
        if (i % 10 != 0)
            tasks[size_t(i)]->addLink(new ktLink(tasks[size_t(i) - 1]));
        if (i % 10 == 5 && i % 50 >= 25)
            tasks[size_t(i)]->addLink(new ktLink(tasks[size_t(i) - 20]));
    }
    project->prjRoot()->recalcSchedule();
    return project;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void measure(const char* name, int n, OutlineView& view, ktTopic* root)
{
    g_dot.clear();
    auto* scene = view.outlineScene();
    scene->setHoisted(root);
    GraphVizBuilder::setLayoutProbe([](Agraph_t* g) {
        captureGraph(g);
    });
    std::vector<double> runs;
    std::vector<double> inner;
    const int repeat = qEnvironmentVariableIntValue("VLM_BENCH_REPEAT");
    for (int i = 0; i < qMax(3, repeat); ++i) {
        // The window's event loop runs between two builds (it polishes
        // the new items; clearing unpolished ones is slow).
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        scene->rebuild();
        runs.push_back(t.nsecsElapsed() / 1e6);
        if (auto* pb = dynamic_cast<GraphVizBuilder*>(scene->panelAt(0)))
            inner.push_back(pb->lastLayoutMs());
    }
    std::sort(runs.begin(), runs.end());
    std::sort(inner.begin(), inner.end());
    const double ours = runs[1];
    GraphVizBuilder::setLayoutProbe({});
    auto* b = dynamic_cast<GraphVizBuilder*>(scene->panelAt(0));
    g_engine = b ? b->lastEngine().toLatin1() : QByteArray("dot");
    if (b && b->lastLayoutTooLarge()) {
        print((QByteArray(name) + "_capped_build").constData(), n, ours, "ms");
        return;
    }
    std::vector<double> bares{bareLayoutMs(), bareLayoutMs(), bareLayoutMs()};
    std::sort(bares.begin(), bares.end());
    const double bare = bares[1];
    print((QByteArray(name) + "_build").constData(), n, ours, "ms");
    print((QByteArray(name) + "_bare_gvlayout").constData(), n, bare, "ms");
    print((QByteArray(name) + "_gvlayout_in_build").constData(), n, inner.empty() ? 0.0 : inner[inner.size() / 2], "ms");
    print((QByteArray(name) + "_ratio").constData(), n, bare > 0 ? ours / bare : 0.0, "x");
    print((QByteArray(name) + "_boxes").constData(), n, b ? b->ownerPanel()->rowCount() : 0, "boxes");
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int maxTasks = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    QTemporaryDir dir;
    qputenv("VLM_ROOT_DIR", dir.path().toLocal8Bit());
    if (!dbp::openDBFile(dir.path() + QStringLiteral("/v6-velmora.n8d"))) {
        std::fprintf(stderr, "no database\n");
        return 1;
    }
    VlmModel model;
    RootTopic* root = dbp::dataDB()->root();
    OutlineView view(nullptr);
    view.resize(1200, 800);
    auto* scene = new OutlineSceneBase(&view);
    scene->setBuilder(new GraphViewBuilder(scene));

    qInstallMessageHandler(quiet);
    scene->setPolicy(op_PLAN_CPM);
    AppSettings::setCpmLimit(0);
    for (int n : {100, 500})
        if (n <= maxTasks)
            measure("cpm_all", n, view, buildProject(root, n));
    if (maxTasks >= 2000) {
        ktTopic* large = buildProject(root, 2000);
        for (int limit : {5, 10}) {
            AppSettings::setCpmLimit(limit);
            scene->setHoisted(nullptr);
            measure(limit == 5 ? "cpm_5paths" : "cpm_10paths", 2000, view, large);
        }
        AppSettings::setCpmLimit(0);
        measure("cpm_all", 2000, view, large);
    }

    scene->setPolicy(op_PLAN_WBS);
    AppSettings::setGraphNodesLimit(100);
    auto* wbs = new ktTopic(QStringLiteral("wbs"));
    root->appendChild(wbs);
    for (int i = 0; i < 10; ++i) {
        auto* t = new ktTopic(QStringLiteral("branch %1").arg(i));
        wbs->appendChild(t);
        for (int j = 0; j < 10; ++j)
            t->appendChild(new ktTopic(QStringLiteral("leaf %1.%2").arg(i).arg(j)));
    }
    const QByteArray onlyWbs = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    for (int config : {2, 1}) {
        if (!onlyWbs.isEmpty() && onlyWbs != (config == 2 ? "dot" : "fdp"))
            continue;
        wbs->setGConfig(config);
        measure(config == 2 ? "wbs_dot" : "wbs_fdp", 100, view, wbs);
    }
    delete scene;
    dbp::closeDataDB(false);
    return 0;
}
