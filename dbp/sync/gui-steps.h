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

    // Whether a step may run now: no other unit of work is open, no box's
    // loop runs above the loop the steps began in (the first call that may
    // step records that level), and no test holds the point.
    bool mayStep(StepPoint point = StepPoint::Store);

    // Tests: asked before each step at its point; while it answers true the
    // step waits (it is queued again), so that a test acts between two
    // steps with the event loop turning, in an order that does not depend
    // on timing. Empty: nothing is held.
    static void setHoldForTests(std::function<bool(StepPoint)> hold);
    // The test's hold answers true for the point.
    static bool held(StepPoint point);

private:
    int m_loopLevel = -1;
};

} // namespace dbp
