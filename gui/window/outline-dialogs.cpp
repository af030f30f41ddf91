#include "window/outline-dialogs.h"

#include "app/vlm-model.h"
#include "dialogs/move-dlg.h"
#include "dialogs/new-item-dlg.h"
#include "dialogs/task-dlg.h"
#include "dialogs/topic-select-dlg.h"
#include "editors/AlbumOfComments.h"
#include "editors/card-holder.h"

void installOutlineDialogs()
{
    OutlineDialogs& d = outlineDialogs();
    d.moveItem = &runMoveItemDialog;
    d.insertNewItem = &runInsertNewItemDialog;
    d.insertImages = &runInsertImagesDialog;
    d.createTask = &runCreateTaskDialog;
    d.selectFolder = &runSelectFolderDialog;
    d.openCommentEditor = &AlbumOfComments::openCommentEditor;
    // The tag pane of the note editor the user works in.
    d.rebuildTagPane = [] {
        if (auto* card = dynamic_cast<CardHolder*>(current_note_editor()))
            if (AlbumOfComments* editor = card->noteEditor())
                editor->rebuildTagPane();
    };
}
