#pragma once
// The in-memory outline the scene benchmarks build (100 expanded topics of
// 99 items each, with to-do marks, colours and hotspots spread over them),
// the walk over its visible items that a build cannot do without, and the
// figure lines they print.

#include "model/ktfolder.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace benchscene {

inline void print(const char* name, double value, const char* unit)
{
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

inline double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Between two rebuilds the program returns to its event loop, which
// polishes and indexes the new rows; so do the benchmarks.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The median time of the runs in milliseconds, each run after the event
// loop had its turn.
inline double settledMedianMs(int runs, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        settle();
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(msSince(t));
    }
    return median(times);
}

// An outline view of 1000 x 800 without frame, shown in the window.
inline OutlineView* showView(QWidget& window)
{
    auto* view = new OutlineView(&window);
    view->setFrameStyle(QFrame::NoFrame);
    view->resize(1000, 800);
    window.resize(1000, 800);
    window.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    if (view->viewport()->width() != 1000)
        qFatal("the view is %d wide", view->viewport()->width());
    return view;
}

// A root of the given number of visible items.
inline ktTopic* makeOutline(int rows)
{
    auto* root = new ktTopic(QStringLiteral("root"));
    root->setExpanded(true);
    const int perTopic = 99;
    int made = 0;
    for (int t = 0; made < rows; ++t) {
        // Numbers of one width at every size: a title one digit longer can
        // take a row's slower title layout, and the figures would compare
        // longer titles instead of more rows.
        auto* topic = new ktTopic(QStringLiteral("Topic %1 with a title of ordinary length").arg(t, 4, 10, QChar('0')));
        root->appendChild(topic);
        topic->setExpanded(true);
        ++made;
        for (int i = 0; i < perTopic && made < rows; ++i, ++made) {
            auto* item = new ktTopic(
                QStringLiteral("Item %1.%2 to read and sort").arg(t, 4, 10, QChar('0')).arg(i, 2, 10, QChar('0')));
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

// An outline of the given number of visible items, hoisted in an outline
// scene of a view of its own, shown for the object's life.
class ShownOutline {
public:
    explicit ShownOutline(int rows) : m_root(makeOutline(rows))
    {
        m_view = showView(m_window);
        m_scene = new OutlineScene(m_view);
        m_scene->setHoisted(m_root);
    }
    ~ShownOutline()
    {
        delete m_scene;
        delete m_view;
        m_root->release();
    }
    ShownOutline(const ShownOutline&) = delete;
    ShownOutline& operator=(const ShownOutline&) = delete;

    ktTopic* root() const { return m_root; }
    OutlineView* view() const { return m_view; }
    OutlineScene* scene() const { return m_scene; }

private:
    ktTopic* m_root;
    QWidget m_window;
    OutlineView* m_view = nullptr;
    OutlineScene* m_scene = nullptr;
};

// What a build has to look at anyway: every visible item, in order.
inline int walk(ktTopic* topic, qint64& sink)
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

} // namespace benchscene
