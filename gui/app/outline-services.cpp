/*
 * Hands out the registered services through one slot and defines the defaults that need more than
 * the header's declarations.
 */
#include "app/outline-services.h"

#include "app/main-policy.h"
#include "app/service-slot.h"
#include "model/ktitem.h"

#include <QMetaObject>
#include <QObject>

namespace {
ServiceSlot<OutlineServices> g_slot;
} // namespace

void OutlineServices::invokeSlot(const char* name)
{
    if (QObject* w = commandReceiver())
        QMetaObject::invokeMethod(w, name, Qt::QueuedConnection);
}

void OutlineServices::placeNewItem(ktItem* item)
{
    // The caller's reference was handed over, so it is dropped here or it would leak.
    if (item)
        item->release();
}

int OutlineServices::wspaceType() const
{
    return op_UNKNOWN;
}

void setOutlineServices(OutlineServices* services)
{
    g_slot.set(services);
}

OutlineServices& outlineServices()
{
    return g_slot.get();
}
