// Building and painting an outline panel of 10,000 visible rows (goals:
// under 100 ms to build, under 16 ms to paint one screenful), beside the
// time to walk the same items. The outline lives in memory: 100 expanded
// topics of 99 items each, with to-do marks, colours and hotspots spread
// over them.
//
// Usage: bench_outline_panel [rows]   (offscreen unless a display is set)
#include "app/vlm-model.h"
#include "bench-scene.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"

#include <QGraphicsItem>

#include <QApplication>
#include <QFrame>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

using benchscene::makeOutline;
using benchscene::msSince;
using benchscene::print;
using benchscene::walk;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    dbp::setup_fonts();
    auto* model = new VlmModel;
    ktTopic* root = makeOutline(rows);

    constexpr int kRuns = 5;
    std::vector<double> walks;
    qint64 sink = 0;
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        const int n = walk(root, sink);
        walks.push_back(msSince(t));
        if (n != rows)
            qFatal("walked %d items, expected %d", n, rows);
    }

    QWidget window;
    OutlineView* view = benchscene::showView(window);
    auto* scene = new OutlineSceneBase(view);
    scene->setHoisted(root);
    using benchscene::settle;
    const double buildMs = benchscene::settledMedianMs(kRuns, [scene] { scene->rebuild(); });
    ProtoPanel* panel = scene->panelAt(0);
    if (!panel || panel->rowCount() != rows + 1)
        qFatal("the panel has %d rows", panel ? panel->rowCount() : -1);
    // A view rebuild also lays the rows out for the view's width.
    const double rebuildMs = benchscene::settledMedianMs(kRuns, [view] { view->rebuild(); });
    settle();

    // One screenful, in the middle of the panel.
    const QRect screen(0, 0, 1000, 800);
    const QRectF source(0, panel->rows()[size_t(rows / 2)]->gItem()->y(), 1000, 800);
    QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
    constexpr int kPaints = 30;
    std::vector<double> paints;
    for (int r = 0; r < kPaints; ++r) {
        image.fill(Qt::white);
        QPainter p(&image);
        QElapsedTimer t;
        t.start();
        scene->render(&p, QRectF(screen), source);
        paints.push_back(msSince(t));
    }

    if (qEnvironmentVariableIsSet("VLM_BENCH_PICTURE"))
        image.save(qEnvironmentVariable("VLM_BENCH_PICTURE"));
    using benchscene::median;
    const double walkMs = median(walks);
    print("rows", rows, "rows");
    print("walk_items", walkMs, "ms");
    print("panel_build", buildMs, "ms");
    print("panel_build_vs_walk", buildMs / std::max(walkMs, 1e-6), "ratio");
    print("view_rebuild", rebuildMs, "ms");
    print("paint_screenful", median(paints), "ms");
    print("rows_per_screenful", 800.0 / dbp::row_height(), "rows");

    delete scene;
    delete view;
    root->release();
    delete model;
    dbp::release_fonts();
    return sink == -1 ? 1 : 0;
}
