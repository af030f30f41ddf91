// The outline scene of the outline window in its classic policy at 1k, 10k
// and 100k visible rows, in one run: a view rebuild and one scroll step of
// the mouse wheel with the repaint of the view, beside the walk over the
// same items and the paint of one screenful without scrolling.
//
// A scroll step must not grow with the outline (goal: the step at 100k
// within 1.5x the step at 1k) and a rebuild grows with the rows alone
// (goal: 100k within 12x 10k); both ratios are printed.
//
// The machine this runs on is shared: every size has its own view, and the
// sizes take turns round by round (each round starting with another size),
// so a spell of load falls on all of them alike. Each figure is the median
// over the rounds; a ratio is the median of the ratios within each round,
// whose figures were measured moments apart.
//
// Usage: bench_outline_scene [rows...]   (default 1000 10000 100000;
// offscreen unless a display is set; VLM_BENCH_ROUNDS sets the rounds,
// default 9)
#include "app/vlm-model.h"
#include "bench-scene.h"
#include "frame/fonts.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/proto-panel.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using benchscene::median;
using benchscene::msSince;
using benchscene::print;
using benchscene::settle;

namespace {

// Steps and repaints timed per size in one round; the round's figure is
// their median.
constexpr int kStepsPerRound = 7;
// Longer than any delayed call of a view.
constexpr int kDrainMs = 50;

struct Figures {
    double walkMs = 0;
    double rebuildMs = 0;
    double stepMs = 0;
    double paintMs = 0;
};

// One size's outline, shown in a view of its own for the whole run.
class Subject {
public:
    explicit Subject(int rows)
        : m_rows(rows), m_shown(rows), m_root(m_shown.root()), m_view(m_shown.view()), m_scene(m_shown.scene())
    {
    }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    int rows() const { return m_rows; }

    Figures round()
    {
        Figures f;
        qint64 sink = 0;
        QElapsedTimer t;
        t.start();
        if (benchscene::walk(m_root, sink) != m_rows)
            qFatal("walked a different outline");
        f.walkMs = msSince(t);
        if (sink == -1)
            qFatal("unreachable");

        settle();
        t.restart();
        m_view->rebuild();
        f.rebuildMs = msSince(t);
        ProtoPanel* panel = m_scene->panelAt(0);
        if (!panel || panel->rowCount() != m_rows + 1)
            qFatal("the panel has %d rows", panel ? panel->rowCount() : -1);
        settle();

        // One notch of the wheel, the event loop's turn after it, then the
        // view painted at once; from the middle of the outline downwards,
        // with a row selected, as a user scrolls.
        QScrollBar* bar = m_view->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        m_scene->selectGItem(panel->rows()[panel->rows().size() / 2]);
        settle();
        const QPoint inside(500, 400);
        std::vector<double> steps, paints;
        for (int s = 0; s < kStepsPerRound; ++s) {
            const int before = bar->value();
            QWheelEvent wheel(QPointF(inside), QPointF(m_view->viewport()->mapToGlobal(inside)), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            t.restart();
            QApplication::sendEvent(m_view->viewport(), &wheel);
            // What the step leaves to the event loop (the scene's pass over
            // its dirty items, its index) is part of the step the user
            // waits for.
            QApplication::processEvents();
            m_view->viewport()->repaint();
            steps.push_back(msSince(t));
            if (bar->value() == before)
                qFatal("the wheel did not scroll");
            settle();
        }
        // The same repaint without scrolling.
        for (int s = 0; s < kStepsPerRound; ++s) {
            t.restart();
            m_view->viewport()->repaint();
            paints.push_back(msSince(t));
        }
        f.stepMs = median(steps);
        f.paintMs = median(paints);
        // The view's delayed work (its scene rectangle reset 10 ms after a
        // layout) runs now, not inside the next size's timed step.
        QElapsedTimer drain;
        drain.start();
        while (drain.elapsed() < kDrainMs)
            QApplication::processEvents(QEventLoop::AllEvents, kDrainMs);
        return f;
    }

private:
    int m_rows;
    benchscene::ShownOutline m_shown;
    ktTopic* m_root;
    OutlineView* m_view;
    OutlineScene* m_scene;
};

// "rows_10k" for 10000 rows, "rows_1500" for 1500.
std::string tagged(const char* name, int rows)
{
    const std::string size = rows % 1000 == 0 ? std::to_string(rows / 1000) + "k" : std::to_string(rows);
    return std::string(name) + "_" + size;
}

template <typename Of>
double medianOver(const std::vector<std::map<int, Figures>>& rounds, Of of)
{
    std::vector<double> v;
    for (const auto& r : rounds)
        v.push_back(of(r));
    return median(v);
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
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    const int runs =
        qEnvironmentVariableIsSet("VLM_BENCH_ROUNDS") ? std::max(1, qEnvironmentVariableIntValue("VLM_BENCH_ROUNDS")) : 9;
    dbp::setup_fonts();
    auto* model = new VlmModel;

    {
        std::vector<std::unique_ptr<Subject>> subjects;
        for (int rows : sizes)
            subjects.push_back(std::make_unique<Subject>(rows));
        // A first round warms the caches and the fonts; it is not counted.
        for (auto& s : subjects)
            s->round();

        std::vector<std::map<int, Figures>> measured(static_cast<size_t>(runs));
        for (int r = 0; r < runs; ++r)
            for (size_t k = 0; k < subjects.size(); ++k) {
                Subject& s = *subjects[(size_t(r) + k) % subjects.size()];
                measured[size_t(r)][s.rows()] = s.round();
            }

        print("rounds", runs, "count");
        for (int rows : sizes) {
            const auto at = [rows](auto field) {
                return [rows, field](const std::map<int, Figures>& m) { return m.at(rows).*field; };
            };
            const double walk = medianOver(measured, at(&Figures::walkMs));
            const double rebuild = medianOver(measured, at(&Figures::rebuildMs));
            const double paint = medianOver(measured, at(&Figures::paintMs));
            const double step = medianOver(measured, at(&Figures::stepMs));
            print(tagged("walk_items", rows).c_str(), walk, "ms");
            print(tagged("scene_rebuild", rows).c_str(), rebuild, "ms");
            print(tagged("scene_rebuild_vs_walk", rows).c_str(), rebuild / std::max(walk, 1e-6), "ratio");
            print(tagged("repaint_screenful", rows).c_str(), paint, "ms");
            print(tagged("scroll_step", rows).c_str(), step, "ms");
            print(tagged("scroll_step_vs_repaint", rows).c_str(), step / std::max(paint, 1e-6), "ratio");
        }
        // The step against the smallest outline, the rebuild against the
        // next smaller one, each from figures of the same round.
        const int smallest = sizes.front();
        for (size_t i = 1; i < sizes.size(); ++i) {
            const int rows = sizes[i];
            const int below = sizes[i - 1];
            const std::string step = tagged("scroll_step", rows) + "_vs_" + tagged("", smallest).substr(1);
            print(step.c_str(), medianOver(measured, [&](const std::map<int, Figures>& m) {
                      return m.at(rows).stepMs / std::max(m.at(smallest).stepMs, 1e-6);
                  }),
                  "ratio");
            const std::string rebuild = tagged("scene_rebuild", rows) + "_vs_" + tagged("", below).substr(1);
            print(rebuild.c_str(), medianOver(measured, [&](const std::map<int, Figures>& m) {
                      return m.at(rows).rebuildMs / std::max(m.at(below).rebuildMs, 1e-6);
                  }),
                  "ratio");
        }
    }

    delete model;
    dbp::release_fonts();
    return 0;
}
