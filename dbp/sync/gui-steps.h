#pragma once
// The steps of a long store that the GUI thread runs from its event loop
// (the copy of an imported file, a clone): each step is an event of its
// own, so the window is painted, answers and can be closed between them,
// and no unit of work stays open across a turn of the loop.

#include <functional>

namespace dbp {

class GuiSteps {
public:
    // Queues the step as an event of the GUI thread's loop, after delayMs.
    static void queue(std::function<void()> step, int delayMs = 0);

    // Whether a step may run now: no other unit of work is open, and no
    // box's loop runs above the loop the steps began in (the first call
    // that may step records that level).
    bool mayStep();

private:
    int m_loopLevel = -1;
};

} // namespace dbp
