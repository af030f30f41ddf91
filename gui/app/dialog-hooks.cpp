#include "app/dialog-hooks.h"

namespace {
// A function-local store: the dialogs register from a static object, whose
// turn among the library's initialisers is not ordered.
DialogHooks& store()
{
    static DialogHooks hooks;
    return hooks;
}
} // namespace

void setDialogHooks(const DialogHooks& hooks)
{
    store() = hooks;
}

const DialogHooks& dialogHooks()
{
    return store();
}
