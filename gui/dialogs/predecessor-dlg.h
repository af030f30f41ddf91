#pragma once
// Editing the dependency links of one task: the task table of its project
// with a check column; ticking a task makes it a predecessor, unticking
// removes one. Nothing changes before Accept; Cancel drops the pending
// links.
//
// Only the tasks the task may depend on offer a check box: not the task
// itself, its project or the summary topics it belongs to, nor a task that
// already depends on it (a cycle). The table changes nothing else in the
// outline. The dialog holds the task, its project and every pending link;
// Accept reads the outline again and applies only what still fits it.

#include "dialogs/topic-select-dlg.h"
#include "model/held-item.h"

#include <map>
#include <vector>

class ktLink;

class SelectPredecessorDlg : public TopicSelectDlg {
    Q_OBJECT
public:
    using HeldLink = snc::Held<ktLink>;

    // The check marks of the project are cleared first, so the table shows
    // only the task's own predecessors ticked.
    explicit SelectPredecessorDlg(ktItem* task, QWidget* parent = nullptr);
    // Releases the links still pending; clears the project's check marks.
    ~SelectPredecessorDlg() override;

    const std::vector<ktLink*>& newLinks() const { return m_newLinks; }
    // The task's links whose targets were unticked, by address.
    const std::map<ktLink*, HeldLink>& removedLinks() const { return m_removedLinks; }

    // Whether the task may depend on the candidate: another member of the
    // task's project that is neither one of the task's summary topics nor
    // depends on the task, directly or not.
    static bool canBePredecessor(const ktItem* task, const ktItem* candidate);

public slots:
    // Adds the new links, removes the unticked ones, accepts.
    void acceptWindow() override;
    // A click in the check column (the table toggled the mark already).
    void outlineTmpSelectionBoxPressed(int _id, int column_number) override;

protected:
    void rebuildScene() override;
    void buildOutline() override;

private:
    // The row offers a check box: a possible predecessor, or a current one
    // (which may be unticked).
    bool isCheckable(const ktItem* candidate) const;

    // The task and its project (the frame's fields are forgotten on
    // Cancel).
    HeldItem m_task;
    HeldTopic m_project;
    // One reference each: the dialog's, handed to the task at Accept.
    std::vector<ktLink*> m_newLinks;
    std::map<ktLink*, HeldLink> m_removedLinks;
};

// Refuses a summary topic (its box); otherwise runs the dialog: true unless
// it was cancelled.
bool runSelectPredecessorDialog(ktItem* task);
