#pragma once
// Making a new task (a topic with a priority, a duration and a cost) under a
// project or topic chosen in the outline of the projects; "Explore" opens
// the plain outline under the selected topic.

#include "dialogs/topic-select-dlg.h"

class QComboBox;
class QLineEdit;

class CreateTaskDlg : public TopicSelectDlg {
    Q_OBJECT
public:
    explicit CreateTaskDlg(QWidget* parent = nullptr);

    QLineEdit* durationEdit() const { return m_durationEdit; }
    QLineEdit* costEdit() const { return m_costEdit; }
    QComboBox* priorityCombo() const { return m_priorityCombo; }

public slots:
    // Makes the task and places it last under the selected topic. A title
    // is required; a destination that refuses the task keeps the dialog
    // open (the task is dropped).
    void acceptWindow() override;

protected:
    void rebuildScene() override;

private:
    QLineEdit* m_durationEdit;
    QLineEdit* m_costEdit;
    QComboBox* m_priorityCombo;
};

// The new task (placed), or null when none was made.
ktTopic* runCreateTaskDialog();
