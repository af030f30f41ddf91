// The outline scene of the outline window in its classic policy with
// 10,000 visible rows: a view rebuild (goal: under 100 ms) and one scroll
// step of the mouse wheel with the repaint of the view (goal: under 16 ms),
// beside the walk over the same items and the paint of one screenful
// without scrolling, measured in the same run.
//
// Usage: bench_outline_scene [rows]   (offscreen unless a display is set)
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

using benchscene::median;
using benchscene::msSince;
using benchscene::print;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    dbp::setup_fonts();
    auto* model = new VlmModel;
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
    const double rebuildMs = benchscene::settledMedianMs(kRuns, [view] { view->rebuild(); });
    ProtoPanel* panel = scene->panelAt(0);
    if (!panel || panel->rowCount() != rows + 1)
        qFatal("the panel has %d rows", panel ? panel->rowCount() : -1);
    settle();

    // One notch of the wheel, then the view painted at once; from the
    // middle of the outline downwards.
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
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

    const double walkMs = median(walks);
    const double stepMs = median(steps);
    const double paintMs = median(paints);
    print("rows", rows, "rows");
    print("walk_items", walkMs, "ms");
    print("scene_rebuild", rebuildMs, "ms");
    print("scene_rebuild_vs_walk", rebuildMs / std::max(walkMs, 1e-6), "ratio");
    print("repaint_screenful", paintMs, "ms");
    print("scroll_step", stepMs, "ms");
    print("scroll_step_vs_repaint", stepMs / std::max(paintMs, 1e-6), "ratio");

    delete scene;
    delete view;
    root->release();
    delete model;
    dbp::release_fonts();
    return sink == -1 ? 1 : 0;
}
