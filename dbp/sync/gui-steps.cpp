#include "sync/gui-steps.h"

#include "db/dbp-transaction.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace dbp {

void GuiSteps::queue(std::function<void()> step, int delayMs)
{
    QTimer::singleShot(delayMs, QCoreApplication::instance(), std::move(step));
}

bool GuiSteps::mayStep()
{
    const int level = QThread::currentThread()->loopLevel();
    if (anyUnitOpen() || (m_loopLevel >= 0 && level > m_loopLevel))
        return false;
    if (m_loopLevel < 0)
        m_loopLevel = level;
    return true;
}

} // namespace dbp
