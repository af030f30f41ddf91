// Hands the app layer the dialogs it opens (see app/dialog-hooks.h).
#include "app/dialog-hooks.h"
#include "dialogs/db-dialogs.h"
#include "dialogs/predecessor-dlg.h"
#include "dialogs/task-value-dlg.h"
#include "dialogs/topic-select-dlg.h"

namespace {
const bool g_registered = [] {
    // The editors fill in their own entries, in either order.
    DialogHooks hooks = dialogHooks();
    hooks.editTaskComplete = &runEditTaskComplete;
    hooks.editTaskCost = &runEditTaskCost;
    hooks.editTaskDuration = &runEditTaskDuration;
    hooks.selectPredecessors = &runSelectPredecessorDialog;
    hooks.hoistTopic = &hoistTopic;
    hooks.askPassword = &askPassword;
    setDialogHooks(hooks);
    return true;
}();
} // namespace
