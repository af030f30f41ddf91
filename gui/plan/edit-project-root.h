#pragma once
// The project dialog: title, budget and start date of a project and, for an
// existing project, a filtered list of its tasks, retiring the completed
// ones, moving the retired ones to the recycle bin, and the optional columns
// of the task table. Without a project it makes a new one with three tasks.
//
// A new project is checked whole before it joins the tree, so a failed OK
// leaves it detached and a later Cancel releases only what the dialog made.
// GUI thread only.

#include "model/held-item.h"
#include "model/ktfolder.h"
#include "scene/singleton-panel-builder.h"
#include "scene/topic-panel.h"
#include "snc/snc-tree.h"

#include <QDialog>

#include <set>
#include <vector>

class QCalendarWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class OutlineView;
class TablePanel;
class ktItem;
class ktTopic;

// A topic that stands for an optional column of the task table in the
// "Columns" tab.
class ColumnTopic : public ktTopic {
public:
    ColumnTopic(const QString& title, int columnId) : ktTopic(title), m_columnId(columnId) {}
    int columnId() const { return m_columnId; }

private:
    int m_columnId;
};

// The "Columns" tab: the check and "Task" columns, one row per optional
// column (Time, Depends, Cost, Completed) checked when it is stored.
class ColListBuilder : public SingletonPanelBuilder<TablePanel> {
public:
    // The optional columns in the order the tab lists them.
    static const std::vector<int>& optionalColumnOrder();

    explicit ColListBuilder(OutlineSceneBase* scene);
    void build(double y) override;
    // The ids of the checked rows, in row order.
    QList<int> checkedColumns() const;
};

class EditProjectRoot : public QDialog {
    Q_OBJECT
public:
    // The retire and recycle candidates of a project: an item whose
    // subtree is wholly retired (or done) counts once, for its subtree.
    // The lists hold their items: a candidate deleted or moved while the
    // dialog is open is still there to look at, and is skipped when it no
    // longer stands in the project.
    class TaskPipe : public snc::MemFindPipe {
    public:
        void visit(snc::cit* item) override;
        bool skipSubtree(snc::cit* item) override;
        void clear();
        const std::vector<HeldItem>& retired() const { return m_retired; }
        const std::vector<HeldItem>& completed() const { return m_completed; }

    private:
        std::vector<HeldItem> m_retired;
        std::vector<HeldItem> m_completed;
        // For the skip test of the walk under way; emptied with the lists.
        std::set<const snc::cit*> m_retiredSet;
        std::set<const snc::cit*> m_completedSet;
    };

    // The task lists of the filter, in visiting order, each item held.
    class TaskTypePipe : public snc::MemFindPipe {
    public:
        enum Kind { tk_ACTIVE = 1, tk_COMPLETED = 2, tk_PARTIAL = 3, tk_RETIRED = 4 };
        void visit(snc::cit* item) override;
        void clear();
        // The list of a filter id; null for another id.
        const std::vector<HeldItem>* list(int kind) const;

    private:
        std::vector<HeldItem> m_lists[4];
    };

    // Runs the dialog for the project, or for a new project when null; the
    // project when OK applied the changes, else null (a new project that
    // was not applied is released).
    static ktTopic* editProject(ktTopic* project);

    // A new project comes with its only reference, which the dialog
    // releases unless the project joins the tree; an existing one is held
    // by the dialog while it is open.
    EditProjectRoot(ktTopic* project, bool newProject);
    ~EditProjectRoot() override;

    // Set only by an OK that applied the changes.
    ktTopic* result() const { return m_result; }
    bool isNewProject() const { return m_newProject; }

    QLineEdit* titleEdit() const { return m_titleEdit; }
    QLineEdit* budgetEdit() const { return m_budgetEdit; }
    QLabel* costLabel() const { return m_costLabel; }
    QCalendarWidget* startCalendar() const { return m_calendar; }
    QComboBox* filterCombo() const { return m_filterCombo; }
    QPushButton* retireButton() const { return m_retireButton; }
    QPushButton* recycleButton() const { return m_recycleButton; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    OutlineView* taskView() const { return m_taskView; }
    OutlineView* columnsView() const { return m_columnsView; }
    const TaskPipe& taskPipe() const { return m_taskPipe; }
    const TaskTypePipe& taskTypePipe() const { return m_taskTypePipe; }

public slots:
    void processEdit();
    void cancelWindow();
    void processRetireCompleted();
    void processRecycleRetired();
    void filterIndexChanged(int idx);
    void currentMarkPressed(int n);
    void currentItemChanged() {}
    // The deferred rebuild a row of the task list asks for (a summary task
    // opened or closed).
    void rebuild() { rebuildTaskList(); }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QWidget* makeProjectPage();
    QWidget* makeDetailsPage();
    QWidget* makeColumnsPage();
    bool checkProject() const;
    // checkProject for a dialog of an existing project.
    bool checkExistingProject() const;
    void updateTaskButtons();
    void rebuildTaskList();
    void applyColumns();
    // Releases a new project that never joined the tree.
    void dropNewProject();
    // A new project whose rows the file refused leaves the tree again and
    // forgets them; a fresh detached project takes its place for the next
    // OK.
    void takeBackNewProject();
    // Tells the user the project could not be stored; the dialog stays.
    void reportStoreFailure();
    // Whether the item still stands in the project (the boxes run their
    // own loops, so a candidate may have gone meanwhile).
    bool inProject(const ktItem* item) const;

    ktTopic* m_project;
    // An existing project, held for the dialog's life.
    HeldTopic m_held;
    ktTopic* m_result = nullptr;
    bool m_newProject;
    bool m_inserted = false;
    QLineEdit* m_titleEdit = nullptr;
    QLineEdit* m_budgetEdit = nullptr;
    QLabel* m_costLabel = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    QComboBox* m_filterCombo = nullptr;
    QPushButton* m_retireButton = nullptr;
    QPushButton* m_recycleButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    OutlineView* m_taskView = nullptr;
    OutlineView* m_columnsView = nullptr;
    OutlineSceneBase* m_taskScene = nullptr;
    OutlineSceneBase* m_columnsScene = nullptr;
    TaskPipe m_taskPipe;
    TaskTypePipe m_taskTypePipe;
};
