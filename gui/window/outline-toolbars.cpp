// The outline window's five policy toolbars and the view filter they share.
// The main window shows one toolbar at a time (by main policy); each but the
// search toolbar ends with the filter controls, whose search lines all show
// the one process-wide filter text.
#include "app/gui-helpers.h"
#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-filter.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "dialogs/search-box.h"
#include "scene/proto-scene.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "window/main-window.h"
#include "window/outline-dialogs.h"
#include "window/outline-main.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

#include <set>

// Builds the outline window's toolbars on demand and handles the controls on them.
// createToolbars() makes whichever bars the main window still lacks, and the create methods fill
// them through small helpers. Search lines and filter buttons both lead to applyFilterText(),
// which changes the filter, updates the main view, brings the buttons into line and schedules a
// delayed search in the open note. The list combos pass the kind stored with an entry to the
// model, while updateGrepCombos() goes the other way and shows the model's kind.
#define VLM_UNIT "MainToggles"

namespace {

using Slot = void (OutlineMain::*)();

// A null icon gives a text-only button, as for "Done %". The icon is a name for make_icon(), not a
// resource path as in ComboEntry.
QAction* addTool(QToolBar* bar, OutlineMain* om, const char* text, const char* icon, Slot slot)
{
    QAction* a = icon ? bar->addAction(make_icon(QLatin1String(icon)), QLatin1String(text))
                      : bar->addAction(QLatin1String(text));
    bindCommand(a, om, slot);
    return a;
}

// An empty widget that takes all free room, so what follows sits at the
// right end of the toolbar.
void addSpacer(QToolBar* bar)
{
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bar->addWidget(spacer);
}

// A new toolbar of the outline window, stored in its main-window member and
// registered before it is filled: the search toolbar's combos switch
// policies while they fill, which asks for the toolbars again.
QToolBar* newToolbar(OutlineMain* om, QToolBar* MainWindow::*member, const char* title)
{
    auto* bar = new QToolBar(om);
    if (title)
        bar->setWindowTitle(QLatin1String(title));
    if (MainWindow* mw = mainWindow()) {
        mw->*member = bar;
        mw->addToolbar(bar);
    }
    return bar;
}

// One combo line: data is the kind handed to the model and need not follow the position in the
// list; icon is null for none.
struct ComboEntry {
    const char* text;
    int data;
    const char* icon;
};

// Filled quietly: start-up must not build the lists, pass through their
// policies or store the kinds they select.
void fillCombo(QComboBox* combo, std::initializer_list<ComboEntry> entries)
{
    // An empty combo makes its first added item current, which would otherwise reach the slot
    // connected before the filling.
    const QSignalBlocker quiet(combo);
    for (const ComboEntry& e : entries) {
        if (e.icon)
            combo->addItem(QIcon(QLatin1String(e.icon)), QLatin1String(e.text), e.data);
        else
            combo->addItem(QLatin1String(e.text), e.data);
    }
}

} // namespace

// Can be called repeatedly: a bar is made only while its main-window member is null, and nothing
// happens until there is a main window and an open data database.
void OutlineMain::createToolbars()
{
    MainWindow* mw = mainWindow();
    if (!mw || !dbp::isDataDBOpen())
        return;
    const bool made = !mw->outlineToolbar || !mw->planToolbar || !mw->searchToolbar || !mw->moveToolbar
                      || !mw->cardToolbar;
    if (!mw->outlineToolbar)
        createOutlineToolbar();
    if (!mw->planToolbar)
        createPlanToolbar();
    if (!mw->searchToolbar)
        createSearchToolbar();
    if (!mw->moveToolbar)
        createMoveToolbar();
    if (!mw->cardToolbar)
        createCardToolbar();
    // A toolbar comes up shown; made while the policy did not change (the
    // first database opened after a start without one), it would stay so.
    if (made)
        mw->updateToolbarForPolicy();
}

void OutlineMain::createOutlineToolbar()
{
    QToolBar* bar = newToolbar(this, &MainWindow::outlineToolbar, "Outline Actions");
    addTool(bar, this, "Up", "folder-up", &OutlineMain::toggleUpFolder);
    addTool(bar, this, "Select", "icon-dots", &OutlineMain::toggleSelectFolder);
    addTool(bar, this, "New", "add", &OutlineMain::toggleInplaceNew);
    addTool(bar, this, "Image", "insert-image", &OutlineMain::toggleNewImage);
    addTool(bar, this, "Synchronize", "sync", &OutlineMain::toggleSynchronize);
    addTool(bar, this, "Delete", "vlm-erase", &OutlineMain::toggleRemoveItem);
    bar->addSeparator();
    addSpacer(bar);
    addFilterControls(bar);

    // The shortcut belongs to the outline window, not to the bar, so F2 also works while another
    // toolbar is shown. Making this bar twice would register F2 twice, and Qt treats such a key as
    // ambiguous and does not emit activated.
    auto* rename = new QShortcut(QKeySequence(QStringLiteral("F2")), this);
    rename->setContext(Qt::WindowShortcut);
    connect(rename, &QShortcut::activated, this, &OutlineMain::toggleRename);
    // A filter may already be set by now, and the new button starts unchecked.
    syncFilterButtons();
}

void OutlineMain::createPlanToolbar()
{
    QToolBar* bar = newToolbar(this, &MainWindow::planToolbar, "Plan Actions");
    addTool(bar, this, "Select", "icon-dots", &OutlineMain::toggleSelectFolder);
    addTool(bar, this, "New", "add", &OutlineMain::toggleInplaceNew);
    addTool(bar, this, "Done %", nullptr, &OutlineMain::toggleCompleted);
    addTool(bar, this, "Duration", nullptr, &OutlineMain::toggleDuration);
    addTool(bar, this, "Cost", nullptr, &OutlineMain::toggleCost);
    addTool(bar, this, "Depend", "chain", &OutlineMain::toggleDepend);
    addSpacer(bar);
    addFilterControls(bar);
    workspace()->selectWspaceTabs();
}

void OutlineMain::createSearchToolbar()
{
    QToolBar* bar = newToolbar(this, &MainWindow::searchToolbar, nullptr);
    addTool(bar, this, "Refresh", "refresh", &OutlineMain::refreshView);
    addTool(bar, this, "Search", "search-view", &OutlineMain::toggleGlobalSearch);
    addTool(bar, this, "Locate", "target-mark", &OutlineMain::toggleLocateInOutline);

    // The toolbar keeps each list's action, so that the list can be hidden.
    const auto addCombo = [this, bar](void (OutlineMain::*changed)(int), std::initializer_list<ComboEntry> entries) {
        auto* combo = new QComboBox(bar);
        m_comboActions.insert(combo, bar->addWidget(combo));
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
        fillCombo(combo, entries);
        return combo;
    };
    m_todoCombo = addCombo(&OutlineMain::todoComboIndexChanged,
                           {{"All todos", 1, nullptr},
                            {"Done", 2, nullptr},
                            {"Not done", 3, nullptr},
                            {"Normal", 4, nullptr},
                            {"Important", 5, ":vlm/images/unix/red-exclamation.png"},
                            {"Critical", 6, ":vlm/images/unix/exclamation-in-circle.png"}});

    m_dateCombo = addCombo(&OutlineMain::dateComboIndexChanged,
                           {{"Today", 1, nullptr},
                            {"Since Yesterday", 2, nullptr},
                            {"One Week", 3, nullptr},
                            {"One Month", 4, nullptr},
                            {"One Year", 5, nullptr},
                            {"> Year", 6, nullptr}});

    // Kinds 3 and 5 have no entry, so position and kind differ: "Images" is at index 2 but carries
    // kind 4.
    m_typeCombo = addCombo(&OutlineMain::typeComboIndexChanged,
                           {{"Projects", 1, nullptr},
                            {"Notes", 2, nullptr},
                            {"Images", 4, nullptr},
                            {"Retired", 6, nullptr},
                            {"Hotspots", 7, nullptr}});
}

void OutlineMain::createMoveToolbar()
{
    QToolBar* bar = newToolbar(this, &MainWindow::moveToolbar, nullptr);
    addTool(bar, this, "Up", "folder-up", &OutlineMain::toggleUpFolder);
    addTool(bar, this, "Select", "icon-dots", &OutlineMain::toggleSelectFolder);
    addTool(bar, this, "Move Up", "moveup", &OutlineMain::toggleMoveUp);
    addTool(bar, this, "Down", "movedown", &OutlineMain::toggleMoveDown);
    addTool(bar, this, "Left", "moveleft", &OutlineMain::toggleMoveLeft);
    addTool(bar, this, "Right", "moveright", &OutlineMain::toggleMoveRight);
    addTool(bar, this, "Recycle", "recycle", &OutlineMain::toggleMoveToRecycle);
    addTool(bar, this, "Move to", "moveto", &OutlineMain::toggleMove);
    addSpacer(bar);
    addFilterControls(bar);
}

void OutlineMain::createCardToolbar()
{
    QToolBar* bar = newToolbar(this, &MainWindow::cardToolbar, "Card Actions");
    addTool(bar, this, "Up", "folder-up", &OutlineMain::toggleUpFolder);
    addTool(bar, this, "Select", "icon-dots", &OutlineMain::toggleSelectFolder);

    const int maxHeight = bar->height() - 2;
    auto* summary = new QCheckBox(QStringLiteral("+Summary"), bar);
    // Set before the connect below, so that showing the stored choice does not count as a change
    // by the user.
    summary->setChecked(AppSettings::cardSelType() == 9);
    summary->setMaximumHeight(maxHeight);
    connect(summary, &QCheckBox::stateChanged, this, &OutlineMain::IndexCardSelectionTypeChanged);
    bar->addWidget(summary);

    m_cardSizeGroup = new QButtonGroup(this);
    // Ids run from 0 to 3 and labels from 1 to 4, so a stored size of 2 checks the button labelled
    // 3. A stored id outside that range checks none.
    for (int id = 0; id < 4; ++id) {
        auto* button = new QRadioButton(QString::number(id + 1), bar);
        button->setMaximumHeight(maxHeight);
        m_cardSizeGroup->addButton(button, id);
        button->setChecked(id == AppSettings::cardSizeId());
        bar->addWidget(button);
    }
    // idClicked follows clicks, not setChecked(), so code can select a button without storing the
    // size and updating the view.
    connect(m_cardSizeGroup, &QButtonGroup::idClicked, this,
            &OutlineMain::cardSizeIdSelected);
    addSpacer(bar);
    addFilterControls(bar);
}

// Adds a button and a search line to the lists that syncFilterButtons() and showTextInEdits()
// walk. The lists hold plain pointers, so a bar filled here must live as long as they are used.
void OutlineMain::addFilterControls(QToolBar* toolbar)
{
    QAction* button = toolbar->addAction(make_icon(QStringLiteral("view")), QString());
    button->setCheckable(true);
    m_filterButtons.append(button);
    bindCommand(button, this, &OutlineMain::toggleFilterButton);

    auto* edit = new SearchLineEdit(toolbar);
    edit->setMinimumWidth(kFilterEditWidth);
    edit->setMaximumWidth(kFilterEditWidth);
    toolbar->addWidget(edit);
    m_searchEdits.append(edit);
    connect(edit, &SearchLineEdit::applyCommand, this, &OutlineMain::applyFilter);
    connect(edit, &SearchLineEdit::escapeCommand, this, &OutlineMain::cancelFilter);
}

// --- the filter --------------------------------------------------------------------------

void OutlineMain::applyFilterText(const QString& text)
{
    VlmModel* model = mainModel();
    // Without a model, an open database or an outline root the filter stays as it was, but the
    // steps below still run: a button just clicked has to fall back to the real state.
    if (!model || !dbp::isDataDBOpen() || !model->outlineRoot()) {
        VLM_FAIL(QStringLiteral("expected hoisted"));
    } else if (outline_filter().text != text) {
        outline_filter().set(text);
        updateMainView(op_UNKNOWN, false);
    }
    syncFilterButtons();
    // Later changes within the delay do not restart the timer. Applying "a" and then "ab" in that
    // time gives one note search, for "ab", because the text is read when the timer fires.
    if (!m_notesSearchPending) {
        m_notesSearchPending = true;
        QTimer::singleShot(kNotesSearchDelayMs, this, &OutlineMain::toggleNotesUpdateAfterSearch);
    }
}

namespace {

// Every search line shows the text (without sending its own apply command)
// and the style of the filter state.
void showTextInEdits(const QList<SearchLineEdit*>& edits, const QString& text, const QObject* except)
{
    for (SearchLineEdit* e : edits) {
        if (e != except && e->text() != text) {
            const QSignalBlocker quiet(e);
            e->setText(text);
        }
        // Done for unchanged lines too, since their text can stay the same while the filter goes
        // on or off.
        e->updateStyle();
    }
}

} // namespace

// Takes the text from the search line that sent the signal, so it must run as a slot of one. The
// other lines then get the same text.
void OutlineMain::applyFilter()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit) {
        VLM_FAIL(QStringLiteral("expected line edit"));
        return;
    }
    if (!edit->isEnabled())
        return;
    const QString text = edit->text();
    applyFilterText(text);
    showTextInEdits(m_searchEdits, text, edit);
}

// With no filter on, Escape does nothing, which keeps the saved text from being replaced by an
// empty one.
void OutlineMain::cancelFilter()
{
    if (has_outline_filter())
        setFilterActive(false);
}

void OutlineMain::toggleFilterButton()
{
    auto* button = qobject_cast<QAction*>(sender());
    if (!button) {
        VLM_FAIL(QStringLiteral("expected action"));
        return;
    }
    // Acts only when button and filter disagree, so a call caused by syncFilterButtons() would
    // change nothing.
    if (button->isChecked() != has_outline_filter())
        setFilterActive(button->isChecked());
}

// Switching off saves the text of the first search line before the lines are emptied, and
// switching on applies it again: "abc" goes away and comes back. With nothing saved, switching on
// applies an empty text.
void OutlineMain::setFilterActive(bool on)
{
    QString text;
    if (on)
        text = m_savedFilterText;
    else if (!m_searchEdits.isEmpty())
        m_savedFilterText = m_searchEdits.first()->text();
    applyFilterText(text);
    showTextInEdits(m_searchEdits, text, nullptr);
}

void OutlineMain::syncFilterButtons()
{
    const bool on = has_outline_filter();
    for (QAction* b : m_filterButtons)
        if (b->isChecked() != on)
            b->setChecked(on);
}

// The flag is cleared ahead of the early return; left set, it would keep applyFilterText() from
// ever starting the timer again.
void OutlineMain::toggleNotesUpdateAfterSearch()
{
    m_notesSearchPending = false;
    NoteCardView* card = current_note_editor();
    if (!card)
        return;
    const QString text = outline_filter_text();
    if (QTextEdit* editor = card->textEditor(); editor && !text.isEmpty()) {
        // The search runs from the cursor onwards, so a match above it is found only by the second
        // try from the top. If that fails too, the cursor stays at the start.
        if (!editor->find(text)) {
            editor->moveCursor(QTextCursor::Start);
            editor->find(text);
        }
        card->startCursorAnimation();
    }
    if (const auto& rebuildTags = outlineDialogs().rebuildTagPane)
        rebuildTags();
}

// --- the list combos -----------------------------------------------------------------------

namespace {

// The list of the combo entry's selector; a combo not made yet is a failed
// check.
template <class Show>
void showComboList(QComboBox* combo, int index, const char* missing, Show show)
{
    if (!combo) {
        VLM_FAIL(QLatin1String(missing));
        return;
    }
    // Index -1, sent when a combo loses its selection, has no data and would reach the model as
    // kind 0.
    if (VlmModel* model = mainModel())
        show(model, combo->itemData(index).toInt());
}

} // namespace

void OutlineMain::todoComboIndexChanged(int index)
{
    showComboList(m_todoCombo, index, "expected todo combo", [](VlmModel* m, int v) { m->showToDoList(v); });
}

void OutlineMain::dateComboIndexChanged(int index)
{
    showComboList(m_dateCombo, index, "expected date combo", [](VlmModel* m, int v) { m->showDateList(v); });
}

void OutlineMain::typeComboIndexChanged(int index)
{
    showComboList(m_typeCombo, index, "expected type combo", [](VlmModel* m, int v) { m->showTypeList(v); });
}

// Hides the combos, then shows the one that belongs to the current main policy; under other
// policies none is left showing. This goes through the actions because a toolbar controls the
// visibility of its widgets by them.
void OutlineMain::updateGrepCombos()
{
    for (QAction* a : m_comboActions) {
        if (a->isVisible()) {
            a->setEnabled(false);
            a->setVisible(false);
        }
    }
    QComboBox* chosen = nullptr;
    switch (currentMainPolicy()) {
    case op_TODO: chosen = m_todoCombo; break;
    case op_BY_DATE: chosen = m_dateCombo; break;
    case op_BY_TYPE: chosen = m_typeCombo; break;
    default: return;
    }
    if (!chosen)
        return;
    // The combo shows the kind its list is built with (set quietly: showing
    // it builds and stores nothing).
    if (VlmModel* model = mainModel()) {
        const int kind = chosen == m_todoCombo   ? model->toDoKind()
                         : chosen == m_dateCombo ? model->dateKind()
                                                 : model->typeKind();
        // Looked up by data, not position: type kind 6 is at index 3, date kind 6 at index 5. A
        // kind without an entry gives -1 and leaves the selection alone.
        const int index = chosen->findData(kind);
        if (index >= 0) {
            const QSignalBlocker quiet(chosen);
            chosen->setCurrentIndex(index);
        }
    }
    QAction* a = m_comboActions.value(chosen);
    if (!a) {
        VLM_FAIL(QStringLiteral("action not found"));
        return;
    }
    a->setEnabled(true);
    a->setVisible(true);
}

void OutlineMain::cardSizeIdSelected(int sizeId)
{
    AppSettings::setCardSizeId(sizeId);
    updateMainView(op_UNKNOWN, false);
}

// --- move-to buttons ----------------------------------------------------------------------

void OutlineMain::updateMoveToTargets()
{
    MainWindow* mw = mainWindow();
    QToolBar* bar = mw ? mw->moveToolbar : nullptr;
    if (!bar) {
        VLM_FAIL(QStringLiteral("expected orga toolbar"));
        return;
    }
    // A button taken off may be the one whose command is running now.
    for (QAction* a : m_moveToActions) {
        bar->removeAction(a);
        a->deleteLater();
    }
    m_moveToActions.clear();
    VlmModel* model = mainModel();
    // Tested only after the old buttons are gone, so none keeps an id from a database that has
    // been closed.
    if (!model || !dbp::isDataDBOpen())
        return;
    // A repeated destination gets one button, and an id that is no topic does not use up the
    // limit: for 7, 7, 9 with 9 not a topic, only 7 gets a button and count is 1.
    std::set<int> used;
    int count = 0;
    for (int oid : model->moveDestinations()) {
        if (used.count(oid) == 0) {
            if (auto* topic = dynamic_cast<ktTopic*>(dbp::dataDB()->itemById(oid))) {
                QAction* a = bar->addAction(topic->title().left(kMoveToTitleChars));
                a->setData(oid);
                bindCommand(a, this, &OutlineMain::toggleMoveToEx);
                m_moveToActions.append(a);
                used.insert(oid);
                ++count;
            }
        }
        if (count >= kMaxMoveToButtons)
            break;
    }
}
