#include "window/outline-dialogs.h"

#include "app/vlm-model.h"
#include "dialogs/move-dlg.h"
#include "dialogs/new-item-dlg.h"
#include "dialogs/task-dlg.h"
#include "dialogs/topic-select-dlg.h"
#include "editors/AlbumOfComments.h"
#include "editors/card-holder.h"
#include "editors/word-edit.h"
#include "editors/word-group-edit.h"

void installOutlineDialogs()
{
    OutlineDialogs& d = outlineDialogs();
    d.moveItem = &runMoveItemDialog;
    d.insertNewItem = &runInsertNewItemDialog;
    d.insertImages = &runInsertImagesDialog;
    d.createTask = &runCreateTaskDialog;
    d.selectFolder = &runSelectFolderDialog;
    d.openCommentEditor = &AlbumOfComments::openCommentEditor;
    d.wordGroupEdit = [] { runWordGroupEdit(); };
    // The card's "Add Word": 1 when a word was stored, 2 when the user asked
    // for the word groups instead, 0 otherwise.
    CardHolder::setNewWordDialog([](const QString& word, const QString& context) {
        bool viewTags = false;
        if (newWordDialog(word, context, viewTags))
            return 1;
        return viewTags ? 2 : 0;
    });
    // The tag pane of the note editor the user works in.
    d.rebuildTagPane = [] {
        if (auto* card = dynamic_cast<CardHolder*>(current_note_editor()))
            if (AlbumOfComments* editor = card->noteEditor())
                editor->rebuildTagPane();
    };
}
