/*
 * Runs queued steps from single-shot timers and counts them; mayStep only answers, so a refused
 * step runs later only if its caller queues it again.
 */
#include "sync/gui-steps.h"

#include "db/dbp-transaction.h"
#include "sync/bk-job.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <utility>

namespace dbp {

namespace {
// GUI thread, as the steps.
std::function<bool(StepPoint)>& testHold()
{
    static std::function<bool(StepPoint)> hold;
    return hold;
}

// A count rather than a flag: if a step turns an event loop and another begins inside it, 2 falls
// back to 1 and running() stays true.
int g_running = 0;
int g_begun = 0;
} // namespace

void GuiSteps::queue(std::function<void()> step, int delayMs)
{
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [step = std::move(step)] {
        ++g_running;
        ++g_begun;
        const auto done = qScopeGuard([] { --g_running; });
        step();
    });
}

bool GuiSteps::running()
{
    return g_running > 0;
}

int GuiSteps::stepsBegun()
{
    return g_begun;
}

GuiSteps::GuiSteps() : m_loopLevel(QThread::currentThread()->loopLevel()) {}

bool GuiSteps::mayStep(StepPoint point)
{
    if (held(point) || isBKJobQuestionOpen())
        return false;
    // Started at level 1, a menu's loop makes it 2 and the step is refused; started at 2, steps
    // still run once the level drops to 1.
    return !anyUnitOpen() && QThread::currentThread()->loopLevel() <= m_loopLevel;
}

void GuiSteps::setHoldForTests(std::function<bool(StepPoint)> hold)
{
    testHold() = std::move(hold);
}

bool GuiSteps::held(StepPoint point)
{
    const std::function<bool(StepPoint)>& hold = testHold();
    return hold && hold(point);
}

} // namespace dbp
