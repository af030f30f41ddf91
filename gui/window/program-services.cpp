/*
 * Makes six start-up calls in one fixed order, saving the default palette before any of the
 * services is installed.
 */
#include "window/program-services.h"

#include "app/frame-services.h"
#include "app/vlm-application.h"
#include "dialogs/log-viewer.h"
#include "plan/graph-views.h"
#include "plan/plan-builders.h"
#include "sync/sync-services.h"

void installProgramServices()
{
    saveDefaultPalette();
    installFrameServices();
    dbp::installSyncServices();
    installLogViewer();
    installPlanPanels();
    installGraphViews();
}
