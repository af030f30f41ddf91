/*
 * Passes the frame's requests about note cards on to CardHolder and NoteEdit, keeping no state of
 * its own.
 */
#include "editors/editor-note-cards.h"

#include "editors/card-holder.h"
#include "editors/note-edit.h"

namespace {

class EditorNoteCards : public NoteCardServices {
public:
    QList<NoteCardView*> popupCards() override
    {
        // Rebuilt, since a list of holders does not convert to a list of views.
        QList<NoteCardView*> cards;
        for (CardHolder* c : CardHolder::popupCards())
            cards << c;
        return cards;
    }
    void clearUpdateTextNotesFlag() override { NoteEdit::clearUpdateTextNotesFlag(); }
    void setUpdateTextNotesFlag() override { NoteEdit::setUpdateTextNotesFlag(); }
};

} // namespace

NoteCardServices& editorNoteCards()
{
    static EditorNoteCards cards;
    return cards;
}
