#pragma once
// The note editors' answers to what the frame asks of the note cards: the
// popup cards the card holder lists and the note editors' reload flag. The
// main window registers them (setNoteCardServices). GUI thread only.

#include "app/note-cards.h"

NoteCardServices& editorNoteCards();
