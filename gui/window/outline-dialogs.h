#pragma once
// The dialogs and editor windows the outline commands open but that live
// with their own windows: moving an item, inserting new items and images,
// creating a task, choosing a folder, the word-group editor, the note
// editor and its tag pane. Each window registers its launcher here at
// start-up; tests register recorders. A command whose launcher is not
// registered writes a debug line and does nothing. GUI thread only.

#include <functional>

class ktComment;
class ktItem;
class ktTopic;

struct OutlineDialogs {
    // The move dialog for the item: the topic it moved into, null when none.
    std::function<ktTopic*(ktItem* item)> moveItem;
    // The new-item dialog for the item at parent, index and insert mode: the
    // topic it was inserted into, null when cancelled.
    std::function<ktTopic*(ktItem* item, ktTopic* parent, int index, int mode)> insertNewItem;
    // The image insertion dialog for the item at parent, index and mode.
    std::function<ktTopic*(ktItem* item, ktTopic* parent, int index, int mode)> insertImages;
    // The create-task dialog: the new task, null when cancelled.
    std::function<ktTopic*()> createTask;
    // The folder chooser (it hoists what it chose itself).
    std::function<ktTopic*()> selectFolder;
    // The word-group editor.
    std::function<void()> wordGroupEdit;
    // The note editor on the note.
    std::function<void(ktComment* note)> openCommentEditor;
    // Rebuilds the tag pane of the note editor window.
    std::function<void()> rebuildTagPane;
};

OutlineDialogs& outlineDialogs();
// Registers the program's own dialogs, the word editors and the note editor
// window (the main window does it when it is made).
void installOutlineDialogs();
