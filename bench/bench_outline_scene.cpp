// The outline scene of the outline window in its classic policy at 1k, 10k
// and 100k visible rows, in one run: a view rebuild and one scroll step of
// the mouse wheel with the repaint of the view, beside the walk over the
// same items and the paint of one screenful without scrolling, each
// measured on the same outline.
//
// A scroll step must not grow with the outline (goal: the step at 100k
// within 1.5x the step at 1k) and a rebuild grows with the rows alone
// (goal: 100k within 12x 10k); both ratios are printed.
//
// Usage: bench_outline_scene [rows...]   (default 1000 10000 100000;
// offscreen unless a display is set)
#include "app/vlm-model.h"
#include "bench-scene.h"
#include "frame/fonts.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/proto-panel.h"

#include <QApplication>
#include <QFrame>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>
#include <map>
#include <string>

using benchscene::median;
using benchscene::msSince;
using benchscene::print;

namespace {

struct Figures {
    double walkMs = 0;
    double rebuildMs = 0;
    double stepMs = 0;
    double paintMs = 0;
};

Figures measure(int rows)
{
    Figures f;
    ktTopic* root = benchscene::makeOutline(rows);

    constexpr int kRuns = 7;
    std::vector<double> walks, steps, paints;
    qint64 sink = 0;
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        if (benchscene::walk(root, sink) != rows)
            qFatal("walked a different outline");
        walks.push_back(msSince(t));
    }

    QWidget window;
    OutlineView* view = benchscene::showView(window);
    auto* scene = new OutlineScene(view);
    scene->setHoisted(root);
    using benchscene::settle;
    f.rebuildMs = benchscene::settledMedianMs(kRuns, [view] { view->rebuild(); });
    ProtoPanel* panel = scene->panelAt(0);
    if (!panel || panel->rowCount() != rows + 1)
        qFatal("the panel has %d rows", panel ? panel->rowCount() : -1);
    settle();

    // One notch of the wheel, the event loop's turn after it, then the view
    // painted at once; from the middle of the outline downwards, with a row
    // selected, as a user scrolls.
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    scene->selectGItem(panel->rows()[panel->rows().size() / 2]);
    settle();
    const QPoint inside(500, 400);
    constexpr int kSteps = 30;
    for (int r = 0; r < kSteps; ++r) {
        const int before = bar->value();
        QWheelEvent wheel(QPointF(inside), QPointF(view->viewport()->mapToGlobal(inside)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(view->viewport(), &wheel);
        // What the step leaves to the event loop (the scene's pass over its
        // dirty items, its index) is part of the step the user waits for.
        QApplication::processEvents();
        view->viewport()->repaint();
        steps.push_back(msSince(t));
        if (bar->value() == before)
            qFatal("the wheel did not scroll");
        settle();
    }
    // The same repaint without scrolling.
    for (int r = 0; r < kSteps; ++r) {
        QElapsedTimer t;
        t.start();
        view->viewport()->repaint();
        paints.push_back(msSince(t));
    }
    f.walkMs = median(walks);
    f.stepMs = median(steps);
    f.paintMs = median(paints);

    delete scene;
    delete view;
    root->release();
    if (sink == -1)
        qFatal("unreachable");
    return f;
}

// "rows_10k" for 10000 rows, "rows_1500" for 1500.
std::string tagged(const char* name, int rows)
{
    const std::string size = rows % 1000 == 0 ? std::to_string(rows / 1000) + "k" : std::to_string(rows);
    return std::string(name) + "_" + size;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    dbp::setup_fonts();
    auto* model = new VlmModel;

    std::map<int, Figures> all;
    for (int rows : sizes) {
        const Figures f = measure(rows);
        all[rows] = f;
        print(tagged("walk_items", rows).c_str(), f.walkMs, "ms");
        print(tagged("scene_rebuild", rows).c_str(), f.rebuildMs, "ms");
        print(tagged("scene_rebuild_vs_walk", rows).c_str(), f.rebuildMs / std::max(f.walkMs, 1e-6), "ratio");
        print(tagged("repaint_screenful", rows).c_str(), f.paintMs, "ms");
        print(tagged("scroll_step", rows).c_str(), f.stepMs, "ms");
        print(tagged("scroll_step_vs_repaint", rows).c_str(), f.stepMs / std::max(f.paintMs, 1e-6), "ratio");
    }
    // The step against the smallest outline, the rebuild against the next
    // smaller one.
    const int smallest = all.begin()->first;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->first == smallest)
            continue;
        const auto below = std::prev(it);
        const std::string step = tagged("scroll_step", it->first) + "_vs_" + tagged("", smallest).substr(1);
        print(step.c_str(), it->second.stepMs / std::max(all[smallest].stepMs, 1e-6), "ratio");
        const std::string rebuild =
            tagged("scene_rebuild", it->first) + "_vs_" + tagged("", below->first).substr(1);
        print(rebuild.c_str(), it->second.rebuildMs / std::max(below->second.rebuildMs, 1e-6), "ratio");
    }

    delete model;
    dbp::release_fonts();
    return 0;
}
