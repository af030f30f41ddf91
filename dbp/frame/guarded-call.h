#pragma once
// A layout call that can abort inside a library (Graphviz) is run so that
// the abort fails the one call instead of ending the program.

namespace dbp {

// Runs the routine on the panel with SIGABRT and SIGSEGV caught: a signal
// jumps back here, writes "aborted: " with its number and gives false.
// The previous handlers are put back afterwards. GUI thread only. Code
// between the call and the signal is abandoned without unwinding, so the
// routine must not hold locks or owning objects across the guarded work.
using PanelRoutine = void (*)(void* panel);
bool guardedPanelCall(PanelRoutine routine, void* panel);

template <class P>
bool guardedPanelCall(void (*routine)(P*), P* panel)
{
    struct Call {
        void (*routine)(P*);
        P* panel;
    } call{routine, panel};
    return guardedPanelCall([](void* c) {
        Call* x = static_cast<Call*>(c);
        x->routine(x->panel);
    }, &call);
}

} // namespace dbp
