// The two graph views of a small project side by side in a window, to
// look at (built on demand only: target vlm_graphs_look). With an argument
// "wbs" or "cpm" only that view is shown; the window stays until closed,
// or for the number of seconds given as second argument.
#include "outline-recorder.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "plan/graph-hud.h"
#include "plan/graph-views.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Appends the topic and stores it before its duration is set. A failed store ends the program
// through qFatal, so callers get a topic they can link at once. With days at 1.0 the duration is
// left as the new topic has it.
ktTopic* add(ktTopic* parent, const QString& title, double days = 1.0)
{
    auto* t = new ktTopic(title);
    parent->appendChild(t);
    if (!t->ensurePersistant(0, ktItem::pf_ALL))
        qFatal("not stored");
    if (days != 1.0)
        t->setTaskDuration(days);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Empty shows both views, and so does any word other than "wbs" or "cpm", since the loop below
    // skips a view only on an exact match.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTemporaryDir dir;
    // Set before the database is opened, so that data looked up through this variable lands in the
    // temporary folder.
    qputenv("VLM_ROOT_DIR", dir.path().toLocal8Bit());
    if (!dbp::openDBFile(dir.path() + QStringLiteral("/v6-velmora.n8d")))
        return 1;
    // The HUD buttons report to the outline window.
    vlmtest::OutlineRecorder services;
    VlmModel model;
    RootTopic* root = dbp::dataDB()->root();

    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("House"));
    root->appendChild(project);
    if (!project->ensurePersistant(0, ktItem::pf_ALL))
        qFatal("not stored");
    project->prjRoot()->setStartDate(QDate(2024, 5, 13));
    ktTopic* design = add(project, QStringLiteral("Design"));
    ktTopic* plans = add(design, QStringLiteral("Draw the plans"), 5);
    ktTopic* permit = add(design, QStringLiteral("Building permit"), 10);
    ktTopic* build = add(project, QStringLiteral("Build"));
    ktTopic* base = add(build, QStringLiteral("Foundation"), 7);
    ktTopic* walls = add(build, QStringLiteral("Walls and a roof with a long title"), 12);
    ktTopic* wiring = add(build, QStringLiteral("Wiring"), 4);
    ktTopic* paint = add(project, QStringLiteral("Paint"), 3);
    // The first item depends on the second. The longest chain is plans 5, permit 10, foundation 7,
    // walls 12 and wiring 4, 38 days of work; the branch to paint comes to 37.
    ktLink::linkItems(permit, plans, false);
    ktLink::linkItems(base, permit, false);
    ktLink::linkItems(walls, base, false);
    ktLink::linkItems(wiring, walls, false);
    ktLink::linkItems(paint, walls, false);
    walls->setTaskCost(12000);
    wiring->setToDo(3, 20);
    paint->setColor(4);
    base->setHotspot(2, 4);
    // Runs once durations and links are in place, as the schedule follows from both.
    project->prjRoot()->recalcSchedule();
    AppSettings::setCpmLimit(0);
    project->setGConfig(2);

    QWidget window;
    window.resize(1580, 980);
    auto* layout = new QHBoxLayout(&window);
    GraphHudCommands hud(&window, nullptr);
    services.outline = &hud;
    // The order decides the layout: WBS on the left, CPM on the right. With both shown, the CPM
    // view is the last one handed to the HUD commands.
    for (int policy : {op_PLAN_WBS, op_PLAN_CPM}) {
        if ((only == QLatin1String("wbs") && policy != op_PLAN_WBS)
            || (only == QLatin1String("cpm") && policy != op_PLAN_CPM))
            continue;
        auto* view = new OutlineView(&window);
        layout->addWidget(view);
        auto* scene = new OutlineSceneBase(view);
        scene->setPolicy(policy);
        scene->setBuilder(new GraphViewBuilder(scene));
        scene->setHoisted(project);
        hud.setProjectView(view);
    }
    window.show();
    // The graphs are built 100 ms into the event loop, when the window has been shown and laid
    // out. The captured window outlives the timer, as exec() runs in this same scope.
    QTimer::singleShot(100, [&] {
        for (OutlineView* v : window.findChildren<OutlineView*>())
            v->rebuild();
    });
    // "5" closes the window after 5000 ms. Text that is no number converts to 0 and quits as soon
    // as the loop runs.
    if (argc > 2)
        QTimer::singleShot(QByteArray(argv[2]).toInt() * 1000, &app, &QApplication::quit);
    const int rc = app.exec();
    // The scenes show topics of the open database, so they go before it is closed; the views
    // themselves are left to the window.
    for (OutlineView* v : window.findChildren<OutlineView*>())
        delete v->outlineScene();
    // Closed while the temporary folder still exists, since dir removes it only when main returns.
    dbp::closeDataDB(false);
    return rc;
}
