#include "frame/guarded-call.h"

#include <QtGlobal>
#include <csetjmp>
#include <csignal>

namespace dbp {

namespace {
// The innermost guarded call's return point; null outside guarded calls.
sigjmp_buf* g_guardReturn = nullptr;
struct sigaction g_previousAbort;
struct sigaction g_previousSegv;

void abortSignalHandler(int signalNumber)
{
    if (g_guardReturn)
        siglongjmp(*g_guardReturn, signalNumber);
}

void restoreHandlers(const struct sigaction& abrt, const struct sigaction& segv)
{
    sigaction(SIGABRT, &abrt, nullptr);
    sigaction(SIGSEGV, &segv, nullptr);
}
} // namespace

bool guardedPanelCall(PanelRoutine routine, void* panel)
{
    sigjmp_buf here;
    sigjmp_buf* const outer = g_guardReturn;
    const struct sigaction outerAbort = g_previousAbort;
    const struct sigaction outerSegv = g_previousSegv;

    // The signal mask is saved too: the jump leaves the handler, and the
    // signal must not stay blocked for the rest of the process.
    const int signalNumber = sigsetjmp(here, 1);
    if (signalNumber != 0) {
        restoreHandlers(g_previousAbort, g_previousSegv);
        g_guardReturn = outer;
        g_previousAbort = outerAbort;
        g_previousSegv = outerSegv;
        qWarning("aborted: %d", signalNumber);
        return false;
    }

    struct sigaction guard = {};
    guard.sa_handler = abortSignalHandler;
    sigemptyset(&guard.sa_mask);
    sigaction(SIGABRT, &guard, &g_previousAbort);
    sigaction(SIGSEGV, &guard, &g_previousSegv);
    g_guardReturn = &here;

    routine(panel);

    restoreHandlers(g_previousAbort, g_previousSegv);
    g_guardReturn = outer;
    g_previousAbort = outerAbort;
    g_previousSegv = outerSegv;
    return true;
}

} // namespace dbp
