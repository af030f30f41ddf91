#include "scene/project-views.h"

namespace {
ProjectViewServices g_defaults;
ProjectViewServices* g_services = nullptr;
} // namespace

void setProjectViewServices(ProjectViewServices* services)
{
    g_services = services;
}

ProjectViewServices& projectViewServices()
{
    return g_services ? *g_services : g_defaults;
}
