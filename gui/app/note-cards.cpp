/*
 * One slot links both functions: the setter fills it, the getter reads it.
 */
#include "app/note-cards.h"

#include "app/service-slot.h"

namespace {
ServiceSlot<NoteCardServices> g_slot;
} // namespace

void setNoteCardServices(NoteCardServices* services)
{
    g_slot.set(services);
}

NoteCardServices& noteCardServices()
{
    return g_slot.get();
}
