// A window with a project in the task table (with its header) and, beside
// it, the workspace showing the same project as a Gantt chart with its
// calendar, to look at (not part of the test run: build the target
// vlm_plan_look and start it; with an argument it saves a picture of the
// window there and quits). Edits in the table reach the chart as in the
// outline window.
#include "app/frame-services.h"
#include "main-recorder.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "outline-recorder.h"
#include "plan/plan-builders.h"
#include "plan/plan-headers.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "vlm-resources.h"
#include "window/workspace-types.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A main-view update rebuilds the table and the workspace beside it.
class LookServices : public vlmtest::MainRecorder, public vlmtest::OutlineRecorder {
public:
    // Starts with the same policy that main gives to the table scene.
    LookServices() { policy = op_PLAN_TABLE; }
    // Both views stay null until main has built them. An update that comes earlier, for instance
    // while the project is made, is skipped.
    OutlineView* table = nullptr;
    OutlineWorkspace* workspace = nullptr;
    int wspaceType() const override { return workspace ? workspace->wspaceType() : op_UNKNOWN; }
    // The arguments are ignored: any update rebuilds the table first and then the chart.
    void updateMainView(int, bool) override
    {
        if (table)
            table->rebuild();
        if (workspace)
            workspace->rebuildProjectView();
    }
};

// The task joins its parent before its values are set. Cost and to-do are set only when above 0,
// so "Paint" with 2 days and 150 gets a duration and a cost but no to-do mark.
ktTopic* addTask(ktTopic* parent, const QString& title, double days, double cost = 0, int todo = 0, int done = 0)
{
    auto* t = new ktTopic(title);
    parent->appendChild(t);
    t->setTaskDuration(days);
    if (cost > 0)
        t->setTaskCost(cost);
    if (todo > 0)
        t->setToDo(todo, done);
    return t;
}

// Makes owner depend on pred. When addLink refuses, nobody else has taken the link, so it is
// released here.
void link(ktItem* owner, ktItem* pred)
{
    auto* l = new ktLink(pred);
    if (!owner->addLink(l))
        l->release();
}

// The whole tree and its links are built first, then stored in one go, and only then scheduled by
// setupProject, which needs every dependency in place.
ktTopic* makeProject(RootTopic* root)
{
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("Garden shed"));
    root->appendChild(project);
    project->setExpanded(true);
    project->prjRoot()->setStartDate(QDate(2024, 5, 13));
    project->prjRoot()->setBudget(4500);
    auto* ground = new ktTopic(QStringLiteral("Groundwork"));
    project->appendChild(ground);
    ground->setExpanded(true);
    ktTopic* plan = addTask(ground, QStringLiteral("Plan and permit"), 3, 120, 1, 100);
    ktTopic* dig = addTask(ground, QStringLiteral("Dig the foundation"), 2, 300, 2, 40);
    ktTopic* pour = addTask(ground, QStringLiteral("Pour the slab"), 4, 900, 3);
    auto* build = new ktTopic(QStringLiteral("Building"));
    project->appendChild(build);
    build->setExpanded(true);
    ktTopic* frame = addTask(build, QStringLiteral("Frame the walls"), 5, 1200, 1);
    ktTopic* roof = addTask(build, QStringLiteral("Roof"), 3, 800, 2);
    ktTopic* paint = addTask(build, QStringLiteral("Paint"), 2, 150);
    // The links form one chain from the permit to the paint, so no two tasks overlap and the
    // durations add up: 3 + 2 + 4 + 5 + 3 + 2 = 19 days.
    link(dig, plan);
    link(pour, dig);
    link(frame, pour);
    link(roof, frame);
    link(paint, roof);
    if (!project->ensurePersistant(-1, ktItem::pf_ALL))
        qFatal("not stored");
    project->setupProject();
    return project;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vlm::initResources();
    QTemporaryDir dir;
    // Set before the settings are loaded, so that the program works in the temporary directory,
    // which is removed when main ends.
    qputenv("VLM_ROOT_DIR", dir.path().toLocal8Bit());
    if (!dbp::openDBFile(dir.filePath(QStringLiteral("v6-velmora.n8d")))) {
        qWarning("could not make a database");
        return 1;
    }
    dbp::setup_fonts();
    installFrameServices();
    AppSettings::load();
    AppSettings::setOptionalColumns({5, 4, 7, 6});
    auto* model = new VlmModel;
    LookServices services;
    ktTopic* project = makeProject(dbp::dataDB()->root());
    model->setRootTopic(project);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Task table and Gantt chart"));
    window.resize(1500, 520);
    auto* splitter = new QSplitter(&window);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* header = new TablePanelHeader(left);
    auto* table = new OutlineView(left);
    auto* tableScene = new OutlineSceneBase(table);
    tableScene->setBuilder(new PlanViewBuilder(tableScene));
    tableScene->setPolicy(op_PLAN_TABLE);
    // Limits the table to the project. Builder, policy and hoisted topic are all in place before
    // the first rebuild.
    tableScene->setHoisted(project);
    header->setControlView(table);
    leftLayout->addWidget(header);
    leftLayout->addWidget(table);
    splitter->addWidget(left);
    auto* workspace = new OutlineWorkspace(&window, nullptr);
    workspace->setMainView(table);
    splitter->addWidget(workspace->workspacePane());
    splitter->setSizes({700, 800});
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    // From here on an edit in the table reaches both views.
    services.table = table;
    services.workspace = workspace;
    window.show();
    table->rebuild();
    workspace->applyWspaceForPolicy();
    // at(3) needs at least four rows, so this has to come after the rebuild above.
    if (ProtoGItem* row = tableScene->panelAt(0)->rows().at(3))
        tableScene->selectGItem(row);

    if (argc > 1) {
        const QString out = QString::fromLocal8Bit(argv[1]);
        // The delay gives the window time to be laid out and painted. The path is captured by
        // value because it goes out of scope before the timer fires, while the window lives until
        // main returns.
        QTimer::singleShot(700, [&window, out] {
            window.grab().save(out);
            QApplication::quit();
        });
    }
    const int rc = app.exec();
    // The services are a local object, so they are unhooked first and the deletions below can't
    // call into them. The views and the model go before the database whose topics they show, and
    // the fonts go last.
    setMainServices(nullptr);
    delete workspace;
    delete tableScene;
    delete model;
    dbp::closeDataDB(false);
    dbp::release_fonts();
    return rc;
}
