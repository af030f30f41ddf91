#pragma once
// The dialogs the app layer opens without including them: the services'
// default task editors and topic hoisting, and the prompter's password box.
// The dialogs fill this in when the GUI library loads
// (dialogs/dialog-hooks.cpp), so app stays below them; an entry left empty
// answers as a dialog the user cancelled.

#include <QString>

class ktItem;
class ktTopic;

struct DialogHooks {
    bool (*editTaskComplete)(ktItem* item, bool withPriority) = nullptr;
    bool (*editTaskCost)(ktItem* item) = nullptr;
    bool (*editTaskDuration)(ktItem* item) = nullptr;
    bool (*selectPredecessors)(ktItem* task) = nullptr;
    void (*hoistTopic)(ktTopic* topic) = nullptr;
    QString (*askPassword)(const QString& hint, const QString& title) = nullptr;
};

void setDialogHooks(const DialogHooks& hooks);
const DialogHooks& dialogHooks();
