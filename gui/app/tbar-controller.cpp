#include "app/tbar-controller.h"

void TBarController::disconnectAll()
{
    if (m_target) {
        for (const QPointer<QObject>& o : qAsConst(m_tracked)) {
            if (!o)
                continue;
            QObject::disconnect(o, nullptr, m_target, nullptr);
            QObject::disconnect(m_target, nullptr, o, nullptr);
        }
    }
    m_tracked.clear();
    m_target = nullptr;
}
