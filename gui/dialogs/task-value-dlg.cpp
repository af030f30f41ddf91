/*
 * Edits one group of values of an existing task per dialog: duration, completion with an optional
 * priority, or cost. A launcher goes through runTaskDialog, which turns away a null item and a
 * summary topic before the dialog exists; the dialog's slots then write straight into the item and
 * call finish, which records success and closes. The answer travels in m_result and not in the
 * return value of exec. The priority entries and priorityIndexOf rely on the same order of to-do
 * kinds, so the two must change together.
 */
#include "dialogs/task-value-dlg.h"

#include "app/choice-boxes.h"
#include "app/gui-helpers.h"
#include "app/progress-slider.h"
#include "app/task-values.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#define VLM_UNIT "EditTaskValue"

namespace {

// The slot comes as SLOT() text, so one helper serves slots of different classes; the name is
// matched at run time, and a misspelt one gives a button that does nothing.
QPushButton* makeButton(const QString& text, QWidget* parent, QObject* receiver, const char* slot)
{
    auto* b = new QPushButton(text, parent);
    QObject::connect(b, SIGNAL(released()), receiver, slot);
    return b;
}

// The combo entry of a to-do kind: 0 and 1 "Normal priority", 2 and 3
// theirs, anything else none.
int priorityIndexOf(int toDoKind)
{
    switch (toDoKind) {
    case 0:
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    // No entry is selected then, and EditTaskComplete::processEdit stores no priority while the
    // index is -1.
    default: return -1;
    }
}

} // namespace

void addPriorityEntries(QComboBox* combo)
{
    combo->addItem(QStringLiteral("Normal priority"), 1);
    combo->addItem(make_icon(QStringLiteral("red-exclamation.png")), QStringLiteral("Important"), 2);
    combo->addItem(make_icon(QStringLiteral("exclamation-in-circle.png")), QStringLiteral("Critical"), 3);
}

QLabel* taskTitleLabel(const QString& title, QWidget* parent)
{
    // The title is the user's text: shown as typed, never as markup.
    auto* label = new QLabel(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()), parent);
    label->setTextFormat(Qt::RichText);
    // With the Ignored policy the width of a long title does not count towards the width of the
    // dialog.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

bool refuseSummaryTopic(ktItem* item)
{
    // A null item counts as not refused, so callers test for null themselves, as runTaskDialog
    // does.
    if (!item || !item->summaryTopic())
        return false;
    dbp::message_box(QStringLiteral("The property of summary topic can be changed by editing idividual topics. "
                                    "Suggested topic '%1' properties will be automatically recalculated after "
                                    "modification of it's subitems")
                         .arg(item->title()));
    return true;
}

// --- the shared frame ------------------------------------------------------------

TaskValueDialog::TaskValueDialog(ktItem* item, QWidget* parent)
    : QDialog(parent)
    , m_item(item)
    , m_layout(new QVBoxLayout(this))
{
    setModal(true);
    setWindowTitle(QString());
    m_layout->addWidget(taskTitleLabel(item ? item->title() : QString(), this));
}

void TaskValueDialog::cancelWindow()
{
    m_result = false;
    close();
}

void TaskValueDialog::finish()
{
    // close() ends a QDialog through reject(), so exec() returns Rejected even after a value was
    // stored; m_result is what tells the two apart, and result() here hides the one of QDialog.
    m_result = true;
    close();
}

// --- duration --------------------------------------------------------------------

EditTaskDuration::EditTaskDuration(ktItem* item, QWidget* parent)
    : TaskValueDialog(item, parent)
    , m_edit(new QLineEdit(QStringLiteral("%1").arg(item ? item->taskDuration() : 1.0), this))
{
    auto* form = new QFormLayout;
    form->addRow(new QLabel(QStringLiteral("Duration:"), this), m_edit);
    m_layout->addLayout(form);
    for (int row = 0; row < 2; ++row) {
        auto* quick = new QHBoxLayout;
        for (int k = 1; k <= 3; ++k) {
            // Row 0 gives 1, 2, 3 and row 1 gives 4, 5, 6; the number is also kept as a property
            // for processDurationButton to read back.
            const int days = row * 3 + k;
            QPushButton* b = makeButton(QStringLiteral("%1").arg(days), this, this, SLOT(processDurationButton()));
            b->setProperty("value", days);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            quick->addWidget(b);
        }
        m_layout->addLayout(quick);
    }
    auto* buttons = new QHBoxLayout;
    QPushButton* ok = makeButton(QStringLiteral("OK"), this, this, SLOT(processEdit()));
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(makeButton(QStringLiteral("Cancel"), this, this, SLOT(cancelWindow())));
    m_layout->addLayout(buttons);
}

void EditTaskDuration::processEdit()
{
    int days = 0;
    if (!taskvalues::readWholeDays(m_edit->text(), days)) {
        // The text has already been refused; this second parse only chooses the message. A refused
        // "-3" parses as an integer and gets the range, "abc" gets the request for a number.
        bool isNumber = false;
        m_edit->text().trimmed().toInt(&isNumber, 10);
        dbp::message_box(isNumber ? QStringLiteral("Please enter a number of days from 0 to %1.")
                                        .arg(taskvalues::kMaxTaskDays)
                                  : QStringLiteral("Please enter number."));
        return;
    }
    m_item->setTaskDuration(days);
    finish();
}

void EditTaskDuration::processDurationButton()
{
    // sender() is set only while a signal is being delivered, so a plain direct call ends in the
    // failure branch with nothing stored.
    auto* b = qobject_cast<QPushButton*>(sender());
    if (!b) {
        VLM_FAIL(QStringLiteral("expected button"));
        return;
    }
    m_item->setTaskDuration(b->property("value").toInt());
    finish();
}

// --- completion and priority -----------------------------------------------------

EditTaskComplete::EditTaskComplete(ktItem* item, bool withPriority, QWidget* parent)
    : TaskValueDialog(item, parent)
    , m_slider(new ProgressSlider(this))
{
    m_slider->setItem(item);
    m_layout->addWidget(m_slider);
    connect(m_slider, &ProgressSlider::progressChanged, this, &EditTaskComplete::progressChanged);
    if (withPriority) {
        m_combo = new QComboBox(this);
        addPriorityEntries(m_combo);
        // The start entry is set before the change signal is connected, so
        // only a choice of the user's counts as a change of priority.
        m_combo->setCurrentIndex(priorityIndexOf(item ? item->toDo() : 0));
        connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &EditTaskComplete::prioIndexChanged);
        m_layout->addWidget(m_combo);
    }
    auto* buttons = new QHBoxLayout;
    if (withPriority) {
        QPushButton* ok = makeButton(QStringLiteral("OK"), this, this, SLOT(processEdit()));
        ok->setDefault(true);
        buttons->addWidget(ok);
    }
    buttons->addWidget(makeButton(QStringLiteral("Cancel"), this, this, SLOT(cancelWindow())));
    m_layout->addLayout(buttons);
}

// The slider's signal acts as OK: it stores the percentage, and a priority picked before it, and
// closes the dialog. The form without priority therefore needs no OK button.
void EditTaskComplete::progressChanged()
{
    processEdit();
}

void EditTaskComplete::prioIndexChanged(int)
{
    m_priorityChanged = true;
}

void EditTaskComplete::processEdit()
{
    // An untouched slider leaves the stored percentage alone, so pressing OK after changing only
    // the priority writes no percentage.
    if (m_slider->changedByUser()) {
        const int percent = qBound(0, m_slider->percent(), 100);
        qCDebug(vlmLog) << "<<< EditTaskComplete::processEdit" << percent;
        m_item->setToDoDonePercent(percent);
    }
    if (m_priorityChanged && m_combo && m_combo->currentIndex() != -1) {
        const int d = m_combo->currentData().toInt();
        // Picking a priority brings a retired item back even when the kind ends up the same, for
        // example after going from "Critical" to "Important" and back.
        if (m_item->isRetired())
            m_item->setRetired(false);
        // Kinds 0 and 1 both show as "Normal priority". For a project member with kind 0, choosing
        // "Important" and then "Normal priority" gives d == 1, and the item keeps 0; outside a
        // project the same choice writes 1.
        const bool keepsNoKind = m_item->isProjectMember() && m_item->toDo() == 0 && d == 1;
        if (!keepsNoKind && m_item->toDo() != d)
            m_item->setToDo(d, -1);
    }
    finish();
}

// --- cost ------------------------------------------------------------------------

EditTaskCost::EditTaskCost(ktItem* item, QWidget* parent) : TaskValueDialog(item, parent)
{
    buildForm();
}

// Each check returns before m_edit is created, so after a failure the dialog holds only its title
// line and processEdit does nothing.
bool EditTaskCost::buildForm()
{
    if (!m_item || !m_item->isProjectMember()) {
        VLM_FAIL(QStringLiteral("expected project member"));
        return false;
    }
    ktTopic* project = m_item->projectTopic();
    if (!project) {
        VLM_FAIL(QStringLiteral("expected project root"));
        return false;
    }
    ktPrjRoot* root = project->prjRoot();
    if (!root) {
        VLM_FAIL(QStringLiteral("expected project extension"));
        return false;
    }
    m_edit = new QLineEdit(QStringLiteral("%1").arg(m_item->taskCost()), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Cost"), m_edit);
    form->addRow(QStringLiteral("Project Budget:"), new QLabel(QStringLiteral("%1").arg(root->budget()), this));
    form->addRow(QStringLiteral("Project Cost:"), new QLabel(QStringLiteral("%1").arg(project->taskCost()), this));
    auto* buttons = new QVBoxLayout;
    QPushButton* ok = makeButton(QStringLiteral("OK"), this, this, SLOT(processEdit()));
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(makeButton(QStringLiteral("Cancel"), this, this, SLOT(cancelWindow())));
    auto* row = new QHBoxLayout;
    row->addLayout(form);
    row->addLayout(buttons);
    m_layout->addLayout(row);
    return true;
}

void EditTaskCost::processEdit()
{
    if (!m_edit)
        return;
    double cost = 0;
    // Refused text stores nothing and keeps the dialog open. An accepted cost is stored however
    // small it is, unlike in CreateTaskDlg, which skips costs up to 0.01.
    if (!taskvalues::readCost(m_edit->text(), true, cost)) {
        dbp::message_box(QStringLiteral("invalid number entered"));
        return;
    }
    m_item->setTaskCost(cost);
    finish();
}

// --- launchers -------------------------------------------------------------------

namespace {
template <class Dialog, class... Args>
bool runTaskDialog(ktItem* item, Args... args)
{
    if (!item || refuseSummaryTopic(item))
        return false;
    Dialog dlg(item, args..., boxParentWindow());
    dlg.exec();
    return dlg.result();
}
} // namespace

bool runEditTaskDuration(ktItem* item)
{
    return runTaskDialog<EditTaskDuration>(item);
}

bool runEditTaskComplete(ktItem* item, bool withPriority)
{
    return runTaskDialog<EditTaskComplete>(item, withPriority);
}

bool runEditTaskCost(ktItem* item)
{
    return runTaskDialog<EditTaskCost>(item);
}
