#include "sync/gui-steps.h"

#include "db/dbp-transaction.h"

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

int g_running = 0;
} // namespace

void GuiSteps::queue(std::function<void()> step, int delayMs)
{
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [step = std::move(step)] {
        ++g_running;
        const auto done = qScopeGuard([] { --g_running; });
        step();
    });
}

bool GuiSteps::running()
{
    return g_running > 0;
}

bool GuiSteps::mayStep(StepPoint point)
{
    if (held(point))
        return false;
    const int level = QThread::currentThread()->loopLevel();
    if (anyUnitOpen() || (m_loopLevel >= 0 && level > m_loopLevel))
        return false;
    if (m_loopLevel < 0)
        m_loopLevel = level;
    return true;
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
