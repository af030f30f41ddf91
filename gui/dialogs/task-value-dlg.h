#pragma once
// The three small editors of a project task's values: its duration, its
// completion with its priority, and its cost. Each run function refuses a
// summary topic (its values are sums of its subtasks), runs its dialog over
// the main window and answers whether a value was stored. Cancel, Escape and
// the window's close button store nothing.

#include <QDialog>

class QComboBox;
class QLineEdit;
class QVBoxLayout;
class ProgressSlider;
class ktItem;

// What the three dialogs share: the item (not referenced: the caller's
// tree holds it), the result, the bold title line and Cancel.
class TaskValueDialog : public QDialog {
    Q_OBJECT
public:
    bool result() const { return m_result; }
    ktItem* item() const { return m_item; }

public slots:
    void cancelWindow();

protected:
    TaskValueDialog(ktItem* item, QWidget* parent);
    // Sets the result and closes.
    void finish();

    ktItem* m_item;
    bool m_result = false;
    QVBoxLayout* m_layout;
};

class EditTaskDuration : public TaskValueDialog {
    Q_OBJECT
public:
    explicit EditTaskDuration(ktItem* item, QWidget* parent = nullptr);
    QLineEdit* durationEdit() const { return m_edit; }

public slots:
    void processEdit();
    void processDurationButton();

private:
    QLineEdit* m_edit;
};

class EditTaskComplete : public TaskValueDialog {
    Q_OBJECT
public:
    EditTaskComplete(ktItem* item, bool withPriority, QWidget* parent = nullptr);
    ProgressSlider* slider() const { return m_slider; }
    // Null in the form without priority.
    QComboBox* priorityCombo() const { return m_combo; }
    bool priorityChanged() const { return m_priorityChanged; }

public slots:
    void processEdit();
    void progressChanged();
    void prioIndexChanged(int index);

private:
    ProgressSlider* m_slider;
    QComboBox* m_combo = nullptr;
    bool m_priorityChanged = false;
};

class EditTaskCost : public TaskValueDialog {
    Q_OBJECT
public:
    explicit EditTaskCost(ktItem* item, QWidget* parent = nullptr);
    // Null when the item lacks the project data the form shows.
    QLineEdit* costEdit() const { return m_edit; }

public slots:
    void processEdit();

private:
    // The form; false (logged) when the item is no task of a project.
    bool buildForm();

    QLineEdit* m_edit = nullptr;
};

// The launchers: true when the dialog stored a value.
bool runEditTaskDuration(ktItem* item);
// withPriority adds the priority combo and OK; the program always asks for
// it.
bool runEditTaskComplete(ktItem* item, bool withPriority);
bool runEditTaskCost(ktItem* item);

// Shows the box that refuses editing a summary topic's values and answers
// true, when the item is one; false otherwise.
bool refuseSummaryTopic(ktItem* item);

// Appends "Normal priority" (1), "Important" (2) and "Critical" (3), with
// their icons, the to-do kinds as item data.
void addPriorityEntries(QComboBox* combo);
// The bold title line of the task dialogs: the item's title as plain text.
class QLabel;
QLabel* taskTitleLabel(const QString& title, QWidget* parent);
