// Hands the app layer the editors it opens (see app/dialog-hooks.h).
#include "app/dialog-hooks.h"
#include "editors/word-edit.h"

namespace {
const bool g_registered = [] {
    // The dialogs fill in their own entries, in either order.
    DialogHooks hooks = dialogHooks();
    hooks.editWord = [](dbp::Word* word) {
        bool removed = false;
        return editWordDialog(word, removed);
    };
    setDialogHooks(hooks);
    return true;
}();
} // namespace
