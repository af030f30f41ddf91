#include "app/note-cards.h"

namespace {
NoteCardServices g_defaults;
NoteCardServices* g_services = nullptr;
} // namespace

void setNoteCardServices(NoteCardServices* services)
{
    g_services = services;
}

NoteCardServices& noteCardServices()
{
    return g_services ? *g_services : g_defaults;
}
