/*
 * Turns a long pause in mouse movement and key presses into an idle call on the GUI model, and
 * keeps database exceptions from ending the program. The event filter stamps each activity, the
 * repeating timer compares that stamp with the clock, and an idle call moves the stamp forward.
 * Exceptions are caught at two depths, around one event delivery and around the whole loop.
 */
#include "app/vlm-application.h"

#include "app/vlm-model.h"
#include "db/dbp-exception.h"
#include "frame/clock.h"

#include <QDebug>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QThread>
#include <QTimerEvent>

QPalette defaultPalette;

namespace {
QPoint g_lastMousePress;
} // namespace

VlmApplication::VlmApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    installEventFilter(this);
    m_tickId = startTimer(kTickMs, Qt::CoarseTimer);
}

VlmApplication::~VlmApplication() = default;

bool VlmApplication::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (auto* mouse = dynamic_cast<QMouseEvent*>(event))
            g_lastMousePress = mouse->globalPos();
        break;
    case QEvent::MouseMove:
    case QEvent::KeyPress:
        m_lastActivity = dbp::steadyMs();
        break;
    default:
        break;
    }
    return QApplication::eventFilter(watched, event);
}

bool VlmApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const dbp_exception& e) {
        qWarning() << "DB-Exception(notify): DB is closed: " << e.code;
        return true;
    }
}

void VlmApplication::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_tickId)
        checkIdle();
    else
        QApplication::timerEvent(event);
}

void VlmApplication::checkIdle()
{
    if (m_lastActivity < 0)
        return;
    const qint64 now = dbp::steadyMs();
    // The limit itself does not count as idle: with activity at 1000 ms, a tick at 31000 returns
    // and one at 36000 goes on.
    if (now - m_lastActivity <= kIdleMs)
        return;
    m_lastActivity = now;
    if (VlmModel* model = mainModel())
        model->onIdle();
}

namespace {
int g_topLoopLevel = 0;
} // namespace

int VlmApplication::runEventLoop(const std::function<int()>& exec)
{
    // Saving the outer level lets a nested call put back its caller's value, also when an
    // exception other than dbp_exception leaves the loop.
    const int outside = g_topLoopLevel;
    g_topLoopLevel = QThread::currentThread()->loopLevel() + 1;
    const auto restore = qScopeGuard([outside] { g_topLoopLevel = outside; });
    for (;;) {
        try {
            return exec ? exec() : QApplication::exec();
        } catch (const dbp_exception& e) {
            qWarning() << "DB-Exception: DB is closed" << e.code;
        }
    }
}

int VlmApplication::topLoopLevel()
{
    return g_topLoopLevel;
}

QPoint last_mouse_press_pos()
{
    return g_lastMousePress;
}

void saveDefaultPalette()
{
    defaultPalette = QApplication::palette();
}
