/*
 * Asks the user to pick an entry or edit a line of text in a modal box. The static functions build
 * the box on the stack over boxParentWindow(), block in exec() and then read m_result. The answer
 * travels through that member, not through the dialog's result code: a button's slot sets it first
 * and closes the box after.
 */
#include "app/choice-boxes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// The label texts come from callers that pass names from the data (a group,
// a tag): shown as they are, never read as markup.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The QPointer turns null when the window is destroyed, so boxParentWindow() then falls back to
// the active window instead of returning a dangling pointer.
QPointer<QWidget> g_boxParent;

// The "OK" and "Cancel" row shared by the three boxes.
QHBoxLayout* okCancelRow(QDialog* box, const char* okSlot, const char* cancelSlot)
{
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QObject::tr("OK"), box);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), box);
    // Enter acts as OK while no other push button has the focus.
    ok->setDefault(true);
    // The slots are given as SLOT() strings and resolved at run time: a renamed slot still
    // compiles, but the button then does nothing.
    QObject::connect(ok, SIGNAL(released()), box, okSlot);
    QObject::connect(cancel, SIGNAL(released()), box, cancelSlot);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}
} // namespace

QWidget* boxParentWindow()
{
    return g_boxParent ? g_boxParent.data() : QApplication::activeWindow();
}

void setBoxParentWindow(QWidget* window)
{
    g_boxParent = window;
}

ChoiceBox::ChoiceBox(const QStringList& entries, int current, const QString& label, QWidget* parent)
    : QDialog(parent)
    , m_group(new QButtonGroup(this))
{
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    if (!label.isEmpty())
        layout->addWidget(plainLabel(label, this));
    for (int i = 0; i < entries.size(); ++i) {
        auto* b = new QRadioButton(entries.at(i), this);
        // The button's id is its entry's index, which checkedId() gives back on OK. If current
        // matches no entry, no button starts checked, and OK without a pick returns -1.
        m_group->addButton(b, i);
        b->setChecked(i == current);
        layout->addWidget(b);
    }
    layout->addLayout(okCancelRow(this, SLOT(processChoice()), SLOT(cancelWindow())));
}

int ChoiceBox::choose(const QStringList& entries, int current, const QString& label)
{
    ChoiceBox box(entries, current, label, boxParentWindow());
    box.exec();
    return box.m_result;
}

void ChoiceBox::processChoice()
{
    m_result = m_group->checkedId();
    close();
}

void ChoiceBox::cancelWindow()
{
    m_result = -1;
    close();
}

ComboChoiceBox::ComboChoiceBox(const QStringList& entries, int current, const QString& label,
                               const QStringList& extraButtons, QWidget* parent)
    : QDialog(parent)
    , m_combo(new QComboBox(this))
{
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    if (!label.isEmpty())
        layout->addWidget(plainLabel(label, this));
    m_combo->addItems(entries);
    // An index out of range, such as 3 with three entries, selects nothing, and OK then returns -1
    // unless the user picks an entry.
    m_combo->setCurrentIndex(current >= 0 && current < entries.size() ? current : -1);
    layout->addWidget(m_combo);
    layout->addLayout(okCancelRow(this, SLOT(processChoice()), SLOT(cancelWindow())));
    for (int k = 0; k < extraButtons.size(); ++k) {
        auto* b = new QPushButton(extraButtons.at(k), this);
        // With three entries the first extra button answers 3 and the second 4, so they never
        // collide with a combo index.
        m_extraIndex.insert(extraButtons.at(k), entries.size() + k); // a repeated text keeps its later index
        // Slots run in the order they were connected: processChoice stores the combo's index, then
        // buttonPressed overwrites it with the button's. Swapped, the combo's index would win. The
        // box outlives the first close(), as it is destroyed only after exec() returns.
        connect(b, &QPushButton::released, this, &ComboChoiceBox::processChoice);
        connect(b, &QPushButton::released, this, &ComboChoiceBox::buttonPressed);
        layout->addWidget(b);
    }
}

int ComboChoiceBox::choose(const QStringList& entries, int current, const QString& label,
                           const QStringList& extraButtons)
{
    ComboChoiceBox box(entries, current, label, extraButtons, boxParentWindow());
    box.exec();
    return box.m_result;
}

void ComboChoiceBox::processChoice()
{
    m_result = m_combo->currentIndex();
    close();
}

void ComboChoiceBox::cancelWindow()
{
    m_result = -1;
    close();
}

void ComboChoiceBox::buttonPressed()
{
    m_result = -1;
    // The button's text is the key, so a text changed after construction would no longer be found
    // and would give -1.
    if (auto* b = qobject_cast<QPushButton*>(sender()))
        m_result = m_extraIndex.value(b->text(), -1);
    close();
}

EditBox::EditBox(const QString& text, const QString& label, bool selectAll, QWidget* parent)
    : QDialog(parent)
    , m_edit(new QLineEdit(text, this))
{
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(label, this));
    layout->addWidget(m_edit);
    if (selectAll)
        m_edit->selectAll();
    layout->addLayout(okCancelRow(this, SLOT(processEdit()), SLOT(cancelWindow())));
}

QString EditBox::edit(const QString& text, const QString& label, bool selectAll)
{
    EditBox box(text, label, selectAll, boxParentWindow());
    box.exec();
    return box.m_result;
}

void EditBox::processEdit()
{
    m_result = m_edit->text();
    close();
}

void EditBox::cancelWindow()
{
    // A caller testing for an empty text cannot tell Cancel from OK on an emptied line.
    m_result.clear();
    close();
}
