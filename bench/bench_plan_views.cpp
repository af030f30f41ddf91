// The task table and the Gantt chart of a project of 2,000 tasks (goal:
// under 200 ms each to build, and to paint): each view is rebuilt (rows,
// column layout or bars, weekend marks and dependency arrows) and painted,
// one screenful and every row once, beside a walk over the same items.
// The project lives in memory: 100 expanded groups of 20 tasks, each task
// depending on the one before it, with varied durations, costs and
// completion.
//
// Usage: bench_plan_views [tasks]   (offscreen unless a display is set)
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"
#include "plan/gantt-panel.h"
#include "plan/plan-builders.h"
#include "plan/table-panel.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kGroupSize = 20;
constexpr int kRuns = 5;

void print(const char* name, double value, const char* unit)
{
    std::printf("%s %.3f %s\n", name, value, unit);
    // Flushed line by line, because qFatal aborts without emptying stdio buffers and a piped run
    // would lose the figures already measured.
    std::fflush(stdout);
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Takes its own copy to sort, so the caller's order stays. The list must not be empty. With an
// even count it gives the upper of the two middle values: index 10 of 20.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

ktTopic* makeProject(int tasks)
{
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("Benchmark project"));
    project->setExpanded(true);
    project->prjRoot()->setStartDate(QDate(2024, 5, 13));
    project->prjRoot()->setBudget(250000);
    int made = 0;
    // The count of tasks made runs across the groups, so the last group may be short: 2005 tasks
    // give 100 full groups and one of 5.
    for (int g = 0; made < tasks; ++g) {
        auto* group = new ktTopic(QStringLiteral("Work package %1").arg(g));
        project->appendChild(group);
        group->setExpanded(true);
        // Reset for each group, so no dependency crosses groups: a full group of 20 tasks has at
        // most 19 links.
        ktTopic* previous = nullptr;
        for (int i = 0; i < kGroupSize && made < tasks; ++i, ++made) {
            auto* task = new ktTopic(QStringLiteral("Task %1.%2 with an ordinary title").arg(g).arg(i));
            group->appendChild(task);
            // Durations run from 1 to 5: in group 0, task 3 gets 1 + 21 % 5 = 2.
            task->setTaskDuration(1 + (i * 7 + g) % 5);
            if (i % 3 == 0)
                task->setTaskCost(100.0 * (1 + i % 4));
            task->setToDo(1 + i % 3, (i * 13) % 101);
            if (previous) {
                auto* link = new ktLink(previous);
                // A link the task does not accept is still owned here and has to be released.
                if (!task->addLink(link))
                    link->release();
            }
            previous = task;
        }
    }
    // Runs once all groups, tasks and links are in place.
    project->setupProject();
    return project;
}

// Counts the descendants without the topic itself: 2000 tasks in 100 groups give 2100. The sink
// gathers what is read from each item, so the compiler cannot drop the reads as unused.
int walk(ktTopic* topic, qint64& sink)
{
    int n = 0;
    for (snc::cit* c : topic->children()) {
        auto* item = static_cast<ktItem*>(c);
        sink += item->title().size() + item->toDo() + qint64(item->taskDuration()) + item->links().size();
        ++n;
        if (auto* t = dynamic_cast<ktTopic*>(item))
            n += walk(t, sink);
    }
    return n;
}

// Rebuilds the view kRuns times; the median milliseconds.
double timeRebuilds(OutlineView* view)
{
    std::vector<double> times;
    for (int r = 0; r < kRuns; ++r) {
        // Lets work queued by the rebuild before run outside the timed part.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        view->rebuild();
        times.push_back(msSince(t));
    }
    return median(times);
}

// One screenful from the middle of the scene.
double timeScreenful(OutlineSceneBase* scene, double y)
{
    const QRect screen(0, 0, 1000, 800);
    QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    // Clearing the image and opening the painter stay untimed. The painter ends with each pass,
    // before the image is filled again.
    for (int r = 0; r < kRuns * 4; ++r) {
        image.fill(Qt::white);
        QPainter p(&image);
        QElapsedTimer t;
        t.start();
        // Source and target have the same size, so the scene is drawn unscaled.
        scene->render(&p, QRectF(screen), QRectF(0, y, 1000, 800));
        times.push_back(msSince(t));
    }
    return median(times);
}

// Every row painted once into a picture of its own size.
double timeAllRows(ProtoPanel* panel)
{
    std::vector<double> times;
    QImage image(1000, 200, QImage::Format_ARGB32_Premultiplied);
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        // Each row is painted directly, not through the scene, so it draws at its own origin and
        // the style option is filled by hand. Clearing the image and setting up the painter count
        // here, unlike in timeScreenful.
        for (ProtoGItem* row : panel->rows()) {
            QGraphicsItem* g = row->gItem();
            image.fill(Qt::white);
            QPainter p(&image);
            p.setBackground(Qt::white);
            p.setClipRect(QRect(0, 0, 1000, 200));
            QStyleOptionGraphicsItem option;
            option.exposedRect = QRectF(0, 0, 1000, 200);
            g->paint(&p, &option, nullptr);
        }
        times.push_back(msSince(t));
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, whose constructor picks the platform plugin.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataRoot;
    // Set before the settings are loaded; the directory is deleted when main returns.
    qputenv("VLM_ROOT_DIR", dataRoot.path().toUtf8());
    QApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi and so becomes 1 task.
    const int tasks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    dbp::setup_fonts();
    AppSettings::load();
    AppSettings::setOptionalColumns({5, 4, 7, 6});
    auto* model = new VlmModel;
    ktTopic* project = makeProject(tasks);

    std::vector<double> walks;
    qint64 sink = 0;
    int items = 0;
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        items = walk(project, sink);
        walks.push_back(msSince(t));
    }
    const double walkMs = median(walks);
    print("tasks", tasks, "tasks");
    print("rows", items + 1, "rows");
    print("walk_items", walkMs, "ms");

    QWidget window;
    window.resize(1000, 800);
    auto* view = new OutlineView(&window);
    view->setFrameStyle(QFrame::NoFrame);
    view->setHorizontalScroll(true);
    view->resize(1000, 800);
    window.show();
    // Lets the window be shown and laid out before a scene is built on the view.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    auto* scene = new OutlineSceneBase(view);
    scene->setBuilder(new PlanViewBuilder(scene));
    scene->setHoisted(project);

    for (int policy : {op_PLAN_TABLE, op_PLAN_GANTT}) {
        scene->setPolicy(policy);
        const char* name = policy == op_PLAN_TABLE ? "table" : "gantt";
        const double build = timeRebuilds(view);
        ProtoPanel* panel = scene->panelAt(0);
        // The extra row is the project's own: 2100 items make 2101 rows. A panel with any other
        // count ends the run, so no time is printed for an incomplete view.
        if (!panel || panel->rowCount() != items + 1)
            qFatal("%s has %d rows, expected %d", name, panel ? panel->rowCount() : -1, items + 1);
        if (auto* gantt = dynamic_cast<GanttPanel*>(panel))
            print("gantt_arrows", double(gantt->edges().size()), "arrows");
        // The top of the middle row, index 1050 of 2101, is where the painted screenful starts.
        const double middle = panel->rows()[panel->rows().size() / 2]->gItem()->y();
        std::printf("%s_build %.3f ms\n", name, build);
        std::printf("%s_build_vs_walk %.3f ratio\n", name, build / std::max(walkMs, 1e-6));
        std::printf("%s_paint_screenful %.3f ms\n", name, timeScreenful(scene, middle));
        std::printf("%s_paint_all_rows %.3f ms\n", name, timeAllRows(panel));
        std::fflush(stdout);
    }

    // The scene goes before its view and before the project it shows. The view is deleted while
    // its parent window still lives, which takes it off the window's child list and prevents a
    // second delete.
    delete scene;
    delete view;
    project->release();
    delete model;
    dbp::release_fonts();
    // Using the sum in the exit code keeps the walks from being optimised away.
    return sink == -1 ? 1 : 0;
}
