/*
 * Keeps the registered project-view services in one file-local slot and hands them out by
 * reference.
 */
#include "scene/project-views.h"

#include "app/service-slot.h"

namespace {
ServiceSlot<ProjectViewServices> g_slot;
} // namespace

void setProjectViewServices(ProjectViewServices* services)
{
    g_slot.set(services);
}

ProjectViewServices& projectViewServices()
{
    return g_slot.get();
}
