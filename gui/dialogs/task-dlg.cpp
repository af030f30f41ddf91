/*
 * Lets the user enter a new task's title, priority, duration and cost and pick the topic it goes
 * under, then creates and stores it. The constructor fills the base class's fields and calls its
 * building steps. OK, or Enter in the title, leads to acceptWindow, which builds the task from the
 * entries and sets m_item only once the task is stored, so runCreateTaskDialog returns null after
 * a cancelled run.
 */
#include "dialogs/task-dlg.h"

#include "app/choice-boxes.h"
#include "app/main-services.h"
#include "app/outline-services.h"
#include "app/title-plain-edit.h"
#include "db/dbp-sql.h"
#include "dialogs/task-value-dlg.h"
#include "app/task-values.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/restore-point.h"
#include "scene/hud-button.h"
#include "scene/outline-view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#define VLM_UNIT "TopicSelectDlg"

CreateTaskDlg::CreateTaskDlg(QWidget* parent)
    : TopicSelectDlg(parent)
    , m_durationEdit(new QLineEdit(QStringLiteral("1"), this))
    , m_costEdit(new QLineEdit(QStringLiteral("0"), this))
    , m_priorityCombo(new QComboBox(this))
{
    // These fields must be set before finishSetup, whose first build reads the kind, the project
    // preset and the hint id.
    m_kind = k_PROJECTS;
    m_projectPreset = outlineServices().currentProjectTopic();
    m_result = m_projectPreset;
    m_showKindToggle = false;
    m_hintId = 13;

    QHBoxLayout* titleRow = buildTitleRow();

    addPriorityEntries(m_priorityCombo);
    m_priorityCombo->setCurrentIndex(0);
    auto* valuesRow = new QHBoxLayout;
    valuesRow->addWidget(m_priorityCombo);
    valuesRow->addWidget(new QLabel(QStringLiteral("Duration:"), this));
    valuesRow->addWidget(m_durationEdit);
    valuesRow->addWidget(new QLabel(QStringLiteral("Cost:"), this));
    valuesRow->addWidget(m_costEdit);

    buildView();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(titleRow);
    layout->addLayout(valuesRow);
    layout->addWidget(m_view);
    // This comes last: it calls the virtual rebuildScene, which needs the scene made by buildView.
    // Called from this constructor's body it reaches CreateTaskDlg::rebuildScene, which the base
    // constructor could not do.
    finishSetup();
}

void CreateTaskDlg::rebuildScene()
{
    buildOutline();
    addHudButton(hc_CANCEL, QStringLiteral("Cancel"));
    addHudItem(HudButton::hb_LINE_BREAK, QString(), -1, 0);
    if (m_exploring)
        addHudButton(hc_PROJECTS, QStringLiteral("Projects.."));
    else
        addHudButton(hc_EXPLORE, QStringLiteral("Explore"));
    scheduleInitPostBuild();
}

void CreateTaskDlg::acceptWindow()
{
    const QString title = m_titleEdit ? m_titleEdit->toPlainText().trimmed() : QString();
    if (title.isEmpty()) {
        dbp::message_box(QStringLiteral("Please enter title and press OK button"));
        return;
    }
    ktTopic* destination = selectedTopic();
    if (!destination) {
        dbp::message_box(QStringLiteral("Select destination project to proceed"));
        accept();
        return;
    }
    auto* task = new ktTopic(title, ktTopic::ft_TOPIC);
    const int priority = m_priorityCombo->currentData().toInt();
    // Kind 1 is "Normal priority" and leaves the new task's to-do kind alone; "Important", for
    // instance, calls setToDo(2, -1).
    if (priority != 1)
        task->setToDo(priority, -1);
    double days = 0;
    // Text that cannot be read, or a value up to 0.01, leaves the task's own duration in place;
    // the preset cost "0" is skipped in the same way.
    if (taskvalues::readDays(m_durationEdit->text(), days) && days > 0.01)
        task->setTaskDuration(days);
    double cost = 0;
    if (taskvalues::readCost(m_costEdit->text(), false, cost) && cost > 0.01)
        task->setTaskCost(cost);
    // Nothing outside the outline is kept: the user may pick another
    // destination. Named before it goes: the task may go with it.
    const QString typeName = task->typeName();
    // Starting as Refused lets a task that canAcceptChild turns down share the message below; it
    // is released here because insertStored never got it.
    NewItemStore made = NewItemStore::Refused;
    if (destination->canAcceptChild(task))
        made = insertStored(destination, task, -1, destination, 1, ktItem::pf_ALL);
    else
        task->release();
    if (made == NewItemStore::Refused) {
        dbp::message_box(QStringLiteral("Selected project can't accept object '%1'").arg(typeName));
        return;
    }
    if (made == NewItemStore::Dropped) {
        dbp::message_box(QStringLiteral("Failed to store the task '%1'.").arg(title));
        return;
    }
    m_item = task;
    accept();
}

ktTopic* runCreateTaskDialog()
{
    CreateTaskDlg dlg(boxParentWindow());
    dlg.exec();
    return dynamic_cast<ktTopic*>(dlg.item());
}
