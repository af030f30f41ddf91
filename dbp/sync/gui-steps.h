#pragma once
// The steps of a long store that the GUI thread runs from its event loop
// (the copy of an imported file, a clone): each step is an event of its
// own, so the window is painted, answers and can be closed between them,
// and no unit of work stays open across a turn of the loop.

#include <functional>

namespace dbp {

// What a step does: the committed steps of the store, the unit that moves
// the copy into place, the end told once it is in place (the import's), and
// the steps that take a stopped store out again.
enum class StepPoint { Store, Place, End, Remove };

class GuiSteps {
public:
    // Queues the step as an event of the GUI thread's loop, after delayMs.
    static void queue(std::function<void()> step, int delayMs = 0);
    // A step runs now (GUI thread). It serves no more than queued calls
    // itself: the loop serves the rest between two steps, user input too.
    static bool running();
    // Tests: how many steps have begun; the one running now is the last.
    static int stepsBegun();

    // Made by the command that starts the job: its loop level is the one
    // the steps run at.
    GuiSteps();

    // Whether a step may run now: no other unit of work is open, no loop of
    // a box or a menu runs above the loop the command started the job in,
    // no question about the running job is open (a step never runs inside
    // its loop, nor passes the job's point of no return while it is open),
    // and no test holds the point.
    bool mayStep(StepPoint point = StepPoint::Store);

    // Tests: asked before each step at its point; while it answers true the
    // step waits (it is queued again), so that a test acts between two
    // steps with the event loop turning, in an order that does not depend
    // on timing. Empty: nothing is held.
    static void setHoldForTests(std::function<bool(StepPoint)> hold);
    // The test's hold answers true for the point.
    static bool held(StepPoint point);

private:
    int m_loopLevel = 0;
};

} // namespace dbp
