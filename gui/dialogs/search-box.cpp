/*
 * Turns typing in the outline's filter field into signals, and runs the find and replace boxes.
 * The filter field searches nothing itself. Each box builds its widgets, fills its scope combo
 * through fillScopeCombo and runs modally inside its own constructor, so its work is done when new
 * returns. The find box searches from its OK slot while still open; the replace box only accepts
 * there and replaces after its modal loop has ended. The project id travels with the scope code,
 * because the code alone does not tell which project is meant.
 */
#include "dialogs/search-box.h"

#include "app/button-row.h"
#include "app/global-text.h"
#include "app/outline-filter.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#define VLM_UNIT "SearchBox"

namespace {

constexpr int kScopeTopic = 1;
constexpr int kScopeProject = 2;
constexpr int kScopeAll = 3;
constexpr int kTopicTitleChars = 15;

// Null when there is no main window or it is not a widget; the boxes then open without a parent.
QWidget* mainWindowWidget()
{
    return qobject_cast<QWidget*>(dbp::mainWindow());
}

// Nothing here has a parent yet: the row and its widgets are taken over when the caller adds the
// row to the layout of a box.
QHBoxLayout* labelledRow(const QString& label, QWidget* field)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(field);
    return row;
}

// Runs the box that was just built and has it deleted once it closed.
void runAndDispose(QDialog* box)
{
    box->exec();
    // Deferred, because the box is still inside its own constructor here: a plain delete would
    // destroy it before new has returned.
    box->deleteLater();
}

} // namespace

// --- filter field ------------------------------------------------------------------

SearchLineEdit::SearchLineEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &SearchLineEdit::updateSearchText);
}

void SearchLineEdit::keyPressEvent(QKeyEvent* event)
{
    // The base class edits the text first, so a key that changes it has already emitted
    // applyCommand through textChanged. Return leaves the text as it is and therefore needs its
    // own emit below.
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape) {
        emit escapeCommand();
    } else if (event->key() == Qt::Key_Return) {
        qCDebug(vlmLog) << "<<<<<----- emit applyCommand";
        emit applyCommand();
    }
}

void SearchLineEdit::updateSearchText(const QString&)
{
    emit applyCommand();
}

void SearchLineEdit::restoreStyle()
{
    setStyleSheet(savedStyle);
    update();
}

// The widget's current style sheet serves as the state, so repeated calls with an unchanged filter
// do not restyle the field.
void SearchLineEdit::updateStyle()
{
    static const QString active = QStringLiteral("QLineEdit{background: red;color:black}");
    static const QString inactive = QStringLiteral("QLineEdit{background: none;color:none}");
    const QString& wanted = has_outline_filter() ? active : inactive;
    if (styleSheet() == wanted)
        return;
    setStyleSheet(wanted);
    update();
}

// --- scope ---------------------------------------------------------------------------

int fillScopeCombo(QComboBox* combo, int presetScope)
{
    // Stays -1 exactly when the project entry is not offered: no topic selected, or one outside a
    // project.
    int projectId = -1;
    if (ktTopic* topic = selected_item_topic()) {
        combo->addItem(QStringLiteral("Topic '%1'..").arg(topic->title().left(kTopicTitleChars)), kScopeTopic);
        ktTopic* project = topic->isProjectMember() ? topic->projectTopic() : nullptr;
        if (project) {
            combo->addItem(QStringLiteral("Project '%1'").arg(project->title()), kScopeProject);
            projectId = project->id();
        }
    }
    combo->addItem(QStringLiteral("All Topics"), kScopeAll);
    // The entries are found by their scope code, not by position, as the list varies. For example,
    // preset 2 with a topic outside any project: the combo holds codes 1 and 3, the lookup gives
    // -1, and the second lookup selects "All Topics" at index 1.
    int index = combo->findData(presetScope);
    if (index < 0)
        index = combo->findData(kScopeAll);
    if (index < 0)
        VLM_FAIL(QStringLiteral("NA"));
    combo->setCurrentIndex(index);
    return projectId;
}

int currentScope(const QComboBox* combo)
{
    return combo->currentIndex() < 0 ? kScopeAll : combo->currentData().toInt();
}

// --- find box ------------------------------------------------------------------------

SearchBox::SearchBox(const QString& text, int scope) : QDialog(mainWindowWidget())
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter the string to find.")));
    findEdit = new QLineEdit(text);
    layout->addLayout(labelledRow(QStringLiteral("Search for:"), findEdit));
    scopeCombo = new QComboBox;
    layout->addLayout(labelledRow(QStringLiteral("Scope:"), scopeCombo));
    scopeProjectId = fillScopeCombo(scopeCombo, scope);
    layout->addLayout(button_row({{&okButton, QStringLiteral("OK")}, {&cancelButton, QStringLiteral("Cancel")}}));
    connect(okButton, &QPushButton::released, this, &SearchBox::processSearch);
    connect(cancelButton, &QPushButton::released, this, &SearchBox::cancelWindow);
    findEdit->setFocus();
    runAndDispose(this);
}

void SearchBox::processSearch()
{
    // Blank input, such as three spaces, trims to an empty text; the box then closes without
    // searching.
    const QString text = findEdit->text().trimmed();
    if (!text.isEmpty())
        gui::searchGlobalText(text, currentScope(scopeCombo), scopeProjectId);
    accept();
}

void SearchBox::cancelWindow()
{
    reject();
}

// --- replace box ---------------------------------------------------------------------

ReplaceBox::ReplaceBox(const QString& fromText, const QString& toText, int scope) : QDialog(mainWindowWidget())
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter the string to replace.")));
    fromEdit = new QLineEdit(fromText);
    layout->addLayout(labelledRow(QStringLiteral("Replace from:"), fromEdit));
    toEdit = new QLineEdit(toText);
    layout->addLayout(labelledRow(QStringLiteral("To:"), toEdit));
    scopeCombo = new QComboBox;
    layout->addLayout(labelledRow(QStringLiteral("Scope:"), scopeCombo));
    scopeProjectId = fillScopeCombo(scopeCombo, scope);
    layout->addLayout(button_row({{&okButton, QStringLiteral("OK")}, {&cancelButton, QStringLiteral("Cancel")}}));
    connect(okButton, &QPushButton::released, this, &ReplaceBox::processReplace);
    connect(cancelButton, &QPushButton::released, this, &ReplaceBox::cancelWindow);
    fromEdit->setFocus();
    // The replace runs once the box has closed, from the loop that opened
    // it: a long one shows its progress in the main window's status bar,
    // which a close from the window system reaches (no box blocks it).
    const bool replace = exec() == QDialog::Accepted;
    // The fields can still be read, since closing only hides the box. Everything the replace needs
    // is copied into locals, because the box itself may not outlive it.
    const QString search = fromEdit->text().trimmed();
    const QString replacement = toEdit->text().trimmed();
    const int scopeChosen = currentScope(scopeCombo);
    const int project = scopeProjectId;
    // The main window is the parent of the box and may be destroyed while the replace runs, taking
    // the box along. The guarded pointer then turns null and the deletion is skipped; no member
    // may be touched after the replace without this test.
    const QPointer<ReplaceBox> self(this);
    if (replace && !search.isEmpty())
        gui::replaceGlobalText(search, replacement, scopeChosen, project);
    if (self)
        deleteLater();
}

void ReplaceBox::processReplace()
{
    // Only ends the modal loop; the constructor sees the Accepted result and does the replace.
    accept();
}

void ReplaceBox::cancelWindow()
{
    reject();
}

void openSearchBox(const QString& text, int scope)
{
    // The pointer is not kept: by now the box has closed and its deletion is scheduled.
    new SearchBox(text, scope);
}

void openReplaceBox(const QString& fromText, const QString& toText, int scope)
{
    new ReplaceBox(fromText, toText, scope);
}
