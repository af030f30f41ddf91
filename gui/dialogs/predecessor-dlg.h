#pragma once
// Editing the dependency links of one task: the task table of its project
// with a check column; ticking a task makes it a predecessor, unticking
// removes one. Nothing changes before Accept; Cancel drops the pending
// links.

#include "dialogs/topic-select-dlg.h"

#include <set>
#include <vector>

class ktLink;

class SelectPredecessorDlg : public TopicSelectDlg {
    Q_OBJECT
public:
    // The check marks of the project are cleared first, so the table shows
    // only the task's own predecessors ticked.
    explicit SelectPredecessorDlg(ktItem* task, QWidget* parent = nullptr);
    // Releases the links still pending; clears the project's check marks.
    ~SelectPredecessorDlg() override;

    const std::vector<ktLink*>& newLinks() const { return m_newLinks; }
    const std::set<ktLink*>& removedLinks() const { return m_removedLinks; }

public slots:
    // Adds the new links, removes the unticked ones, accepts.
    void acceptWindow() override;
    // A click in the check column (the table toggled the mark already).
    void outlineTmpSelectionBoxPressed(int _id, int column_number) override;

protected:
    void rebuildScene() override;
    void buildOutline() override;

private:
    // The task's project (the preset is forgotten on Cancel).
    ktTopic* m_project = nullptr;
    std::vector<ktLink*> m_newLinks;
    std::set<ktLink*> m_removedLinks;
};

// Refuses a summary topic (its box); otherwise runs the dialog: true unless
// it was cancelled.
bool runSelectPredecessorDialog(ktItem* task);
