// Building and painting an outline panel of 10,000 visible rows (goals:
// under 100 ms to build, under 16 ms to paint one screenful), beside the
// time to walk the same items. The outline lives in memory: 100 expanded
// topics of 99 items each, with to-do marks, colours and hotspots spread
// over them.
//
// Usage: bench_outline_panel [rows]   (offscreen unless a display is set)
#include "app/vlm-model.h"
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

namespace {

void print(const char* name, double value, const char* unit)
{
    std::printf("%s %.3f %s\n", name, value, unit);
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

ktTopic* makeOutline(int rows)
{
    auto* root = new ktTopic(QStringLiteral("root"));
    root->setExpanded(true);
    const int perTopic = 99;
    int made = 0;
    for (int t = 0; made < rows; ++t) {
        auto* topic = new ktTopic(QStringLiteral("Topic %1 with a title of ordinary length").arg(t));
        root->appendChild(topic);
        topic->setExpanded(true);
        ++made;
        for (int i = 0; i < perTopic && made < rows; ++i, ++made) {
            auto* item = new ktTopic(QStringLiteral("Item %1.%2 to read and sort").arg(t).arg(i));
            topic->appendChild(item);
            if (i % 5 == 0)
                item->setToDo(1 + i % 3, i % 2 ? 0 : 100);
            if (i % 7 == 0)
                item->setColor(1 + i % 14);
            if (i % 11 == 0)
                item->setHotspot(1 + i % 3, 0);
        }
        topic->rebuildMarkedChildren();
    }
    return root;
}

// What a build has to look at anyway: every visible item, in order.
int walk(ktTopic* topic, qint64& sink)
{
    int n = 0;
    for (snc::cit* c : topic->children()) {
        auto* item = static_cast<ktItem*>(c);
        sink += item->title().size() + item->toDo() + item->color();
        ++n;
        auto* t = dynamic_cast<ktTopic*>(item);
        if (t && t->isExpanded())
            n += walk(t, sink);
    }
    return n;
}

} // namespace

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
    std::vector<double> walks, builds, rebuilds;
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
    auto* view = new OutlineView(&window);
    view->setFrameStyle(QFrame::NoFrame);
    view->resize(1000, 800);
    window.resize(1000, 800);
    window.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    if (view->viewport()->width() != 1000)
        qFatal("the view is %d wide", view->viewport()->width());
    auto* scene = new OutlineSceneBase(view);
    scene->setHoisted(root);
    // Between two rebuilds the program returns to its event loop, which
    // polishes and indexes the new rows; so does the benchmark.
    auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };
    for (int r = 0; r < kRuns; ++r) {
        settle();
        QElapsedTimer t;
        t.start();
        scene->rebuild();
        builds.push_back(msSince(t));
    }
    ProtoPanel* panel = scene->panelAt(0);
    if (!panel || panel->rowCount() != rows + 1)
        qFatal("the panel has %d rows", panel ? panel->rowCount() : -1);
    // A view rebuild also lays the rows out for the view's width.
    for (int r = 0; r < kRuns; ++r) {
        settle();
        QElapsedTimer t;
        t.start();
        view->rebuild();
        rebuilds.push_back(msSince(t));
    }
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
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double walkMs = median(walks);
    const double buildMs = median(builds);
    print("rows", rows, "rows");
    print("walk_items", walkMs, "ms");
    print("panel_build", buildMs, "ms");
    print("panel_build_vs_walk", buildMs / std::max(walkMs, 1e-6), "ratio");
    print("view_rebuild", median(rebuilds), "ms");
    print("paint_screenful", median(paints), "ms");
    print("rows_per_screenful", 800.0 / dbp::row_height(), "rows");

    delete scene;
    delete view;
    root->release();
    delete model;
    dbp::release_fonts();
    return sink == -1 ? 1 : 0;
}
