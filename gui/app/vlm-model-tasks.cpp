// The task editors the rows and commands open for an item of a project.
#include "app/gui-services.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"

#include <functional>

#define VLM_UNIT "vlmmodel"

namespace {
void runTaskEditor(ktItem* item, const std::function<bool(ktItem*)>& run)
{
    // Looked up before the editor opens, so an item outside any project is refused without showing
    // a dialog.
    ktTopic* project = item ? item->projectTopic() : nullptr;
    if (!project) {
        dbp::message_box(QStringLiteral("Select project item to proceed."));
        return;
    }
    // Called without a test for an empty function, since each caller passes a lambda; a false
    // result means no change and skips the recomputation.
    if (!run(item))
        return;
    if (!project->hasPrjRoot()) {
        VLM_FAIL(QStringLiteral("expected prj root"));
        return;
    }
    // Has to come before the view update, which would otherwise show the old schedule.
    project->prjRoot()->recalcSchedule();
    guiServices().updateMainView(-1, false);
}
} // namespace

void VlmModel::editTaskCompletion(ktItem* item, int option)
{
    // The option is handed on unchanged. The services are asked for inside the lambda, so only
    // after the project check.
    runTaskEditor(item, [option](ktItem* it) { return guiServices().runEditTaskComplete(it, option); });
}

void VlmModel::editTaskCost(ktItem* item)
{
    runTaskEditor(item, [](ktItem* it) { return guiServices().runEditTaskCost(it); });
}

void VlmModel::editTaskPredecessors(ktItem* item)
{
    runTaskEditor(item, [](ktItem* it) { return guiServices().runSelectPredecessorDialog(it); });
}

void VlmModel::editTaskDuration(ktItem* item)
{
    runTaskEditor(item, [](ktItem* it) { return guiServices().runEditTaskDuration(it); });
}
