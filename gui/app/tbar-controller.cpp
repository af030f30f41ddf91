/*
 * Cuts the recorded toolbar connections, then forgets them and the target.
 */
#include "app/tbar-controller.h"

void TBarController::disconnectAll()
{
    for (const QMetaObject::Connection& link : qAsConst(m_links))
        QObject::disconnect(link);
    m_links.clear();
    m_target = nullptr;
}
