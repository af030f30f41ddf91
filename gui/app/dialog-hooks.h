#pragma once
// The dialogs and editors the app layer opens without including them: the
// task editors, the word editor, the main window's default topic hoisting
// and the prompter's password box. The dialogs and the editors fill in their
// entries when the GUI library loads (dialogs/dialog-hooks.cpp,
// editors/editor-hooks.cpp), so app stays below them; an entry left empty
// answers as a dialog the user cancelled. Tests put recorders in their place.

#include <QString>

#include <functional>

class ktItem;
class ktTopic;
namespace dbp {
class Word;
}

struct DialogHooks {
    // The task editors; each answers true when the user changed something
    // (they refuse summary topics).
    std::function<bool(ktItem* item, bool withPriority)> editTaskComplete;
    std::function<bool(ktItem* item)> editTaskCost;
    std::function<bool(ktItem* item)> editTaskDuration;
    std::function<bool(ktItem* task)> selectPredecessors;
    // The word editor; true when something changed.
    std::function<bool(dbp::Word* word)> editWord;
    std::function<void(ktTopic* topic)> hoistTopic;
    std::function<QString(const QString& hint, const QString& title)> askPassword;
};

// Callers take a copy of the entry they run: a dialog runs its own event
// loop, during which the hooks may be replaced.
void setDialogHooks(const DialogHooks& hooks);
const DialogHooks& dialogHooks();
