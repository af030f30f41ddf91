/*
 * Shows the data database's word groups one at a time and lets the user change their style and
 * words, or create, rename and delete groups. The combo box drives it: a new index reaches
 * groupIndexChanged, which stores the style edits of the group being left, then loadGroup shows
 * the new one. Style edits wait in the toolbar until a group change or OK, while changes to words
 * and to the list of groups are written at once. The scene's panels and m_tags share the word
 * tags, so panels must go before tags are released.
 */
#include "editors/word-group-edit.h"

#include "editors/word-edit.h"
#include "editors/text-tag-panel.h"
#include "editors/word-questionnaire.h"

#include "app/gui-helpers.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/window-services.h"
#include "model/words.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QToolBar>
#include <QVBoxLayout>

#include <functional>

#define VLM_UNIT "WordGroupEdit"

namespace {

// One chooser shared by all dialogs and kept between them. It starts empty, and toggleColor then
// falls back to QColorDialog.
WordGroupEdit::ColorChooser& colorChooser()
{
    static WordGroupEdit::ColorChooser chooser;
    return chooser;
}

QAction* checkableAction(const QString& icon, const QString& text, QObject* parent)
{
    QAction* a = make_action(icon, text, parent);
    a->setCheckable(true);
    return a;
}

// Runs the change of the group's row in one unit of work. When the file
// refuses it, the group is put back, unrecorded, to what the file holds and
// the answer is false.
bool changeStored(dbp::WordGroup* g, const std::function<void()>& change)
{
    // Read before the change runs: a refused commit undoes the row in the file but not the object
    // in memory, which has to be put back by hand.
    const QString name = g->title();
    const bool bold = g->isBold(), italic = g->isItalic(), underline = g->isUnderline(), active = g->isActive();
    const QColor color = g->color();
    const int mdc = g->mdc();
    bool stored = false;
    {
        // The inner scope ends the transaction before the group is put back, so the restoring
        // setters do not run inside it.
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        if (unit.isActive()) {
            change();
            stored = unit.commit();
        }
    }
    // Also taken when the unit could not start. The change has not run then, and the setters only
    // write the same values again.
    if (!stored) {
        dbp::QuietMarks quiet;
        g->setTitle(name);
        g->setStyle(bold, italic, underline, color);
        g->setActive(active);
        // Last, so that the former value stands whatever the setters above do to it.
        g->setMdc(mdc);
    }
    return stored;
}

} // namespace

// An empty chooser brings QColorDialog back.
void WordGroupEdit::setColorChooser(ColorChooser chooser)
{
    colorChooser() = std::move(chooser);
}

// The order at the end matters: the view, the scene and the filled combo box must exist before
// loadGroup, which reads the selected entry and builds the word list in the view.
WordGroupEdit::WordGroupEdit(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    resize(500, 600);
    auto* v = new QVBoxLayout(this);
    m_toolbar = new QToolBar(this);
    m_toolbar->setIconSize(QSize(16, 16));
    v->addWidget(m_toolbar);

    m_bold = checkableAction(QStringLiteral("format-text-bold"), tr("Bold"), this);
    m_italic = checkableAction(QStringLiteral("format-text-italic"), tr("Italic"), this);
    m_underline = checkableAction(QStringLiteral("format-text-underline"), tr("Underline"), this);
    m_colorAction = new QAction(tr("Color..."), this);
    m_toolbar->addAction(m_bold);
    m_toolbar->addAction(m_italic);
    m_toolbar->addAction(m_underline);
    m_toolbar->addAction(m_colorAction);
    m_toolbar->addSeparator();
    m_active = new QCheckBox(tr("Active"), this);
    m_toolbar->addWidget(m_active);
    m_edit = new QAction(tr("Edit"), this);
    m_remove = new QAction(tr("Remove"), this);
    m_toolbar->addAction(m_edit);
    m_toolbar->addAction(m_remove);
    if (speech_available()) {
        auto* spacer = new QWidget(this);
        // The expanding spacer takes the free width, which pushes the speaker, the group box and
        // the group menu to the right edge. Without speech there is neither spacer nor speaker.
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_toolbar->addWidget(spacer);
        m_speak = make_action(QStringLiteral("speaker"), QString(), this);
        m_toolbar->addAction(m_speak);
        connect(m_speak, &QAction::triggered, this, &WordGroupEdit::toggleSpeak);
    }
    m_groups = new QComboBox(this);
    // The toolbar must keep the group box and the group menu within the
    // dialog's width, whatever the group titles.
    m_groups->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLength);
    m_groups->setMinimumContentsLength(4);
    m_toolbar->addWidget(m_groups);
    m_groupAction = make_action(QStringLiteral("dots"), tr("Group"), this);
    m_toolbar->addAction(m_groupAction);

    // The style actions are connected by triggered, which setChecked does not emit, so loadGroup
    // can set them without marking the style as changed. The Active box is connected by toggled,
    // which setChecked does emit; that is why loadGroup blocks its signals.
    connect(m_bold, &QAction::triggered, this, &WordGroupEdit::toggleBold);
    connect(m_italic, &QAction::triggered, this, &WordGroupEdit::toggleItalic);
    connect(m_underline, &QAction::triggered, this, &WordGroupEdit::toggleUnderline);
    connect(m_colorAction, &QAction::triggered, this, &WordGroupEdit::toggleColor);
    connect(m_active, &QCheckBox::toggled, this, &WordGroupEdit::activeCheckToggled);
    connect(m_edit, &QAction::triggered, this, &WordGroupEdit::toggleEditWord);
    connect(m_remove, &QAction::triggered, this, &WordGroupEdit::toggleRemoveWord);
    connect(m_groupAction, &QAction::triggered, this, &WordGroupEdit::toggleGroup);

    m_view = new OutlineView(this);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scene = new OutlineSceneBase(m_view);
    v->addWidget(m_view, 1);

    auto* buttons = new QHBoxLayout;
    v->addLayout(buttons);
    m_ok = new QPushButton(tr("OK"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    connect(m_ok, &QPushButton::released, this, &WordGroupEdit::aceptWindow);
    connect(m_cancel, &QPushButton::released, this, &WordGroupEdit::cancelWindow);

    // Filled before the connection below, so selecting the default group does not call
    // groupIndexChanged; the first group is loaded directly instead.
    fillWordGroupCombo(m_groups, -1);
    connect(m_groups, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WordGroupEdit::groupIndexChanged);
    // Gives the colour action an icon even when no group is selected and loadGroup returns early.
    fillColorIcon();
    loadGroup();
}

WordGroupEdit::~WordGroupEdit()
{
    // The scene has no parent: it goes here, its panels (which hold the
    // tags) first.
    m_scene->clear();
    delete m_scene;
    releaseTags();
}

// Gives up the reference each tag got from new in rebuildWordList. The list is emptied before the
// first release, so m_tags holds no released tag at any moment.
void WordGroupEdit::releaseTags()
{
    const TextTagList tags = m_tags;
    m_tags.clear();
    for (TextTag* t : tags)
        t->release();
}

// Looks the group up by the id stored with the selected entry, so it does not depend on the
// manager's current group. Each failure is reported here, and callers can simply return on null.
dbp::WordGroup* WordGroupEdit::currentGroup() const
{
    dbp::WordsGroupManager* m = dbp::dataWordsManager();
    if (!m) {
        VLM_FAIL(QStringLiteral("expected words manager"));
        return nullptr;
    }
    if (m_groups->currentIndex() < 0) {
        VLM_FAIL(QStringLiteral("expected selected item in combo box"));
        return nullptr;
    }
    dbp::WordGroup* g = m->groupById(m_groups->currentData().toInt());
    if (!g)
        VLM_FAIL(QStringLiteral("failed to locate group"));
    return g;
}

// Null when no row is selected or the row's item is not a word tag. No reference is added for the
// caller: the word is held by its group and by the list's tag.
dbp::Word* WordGroupEdit::selectedWord() const
{
    ProtoGItem* row = m_scene->selectedGItem(true);
    auto* tag = row ? dynamic_cast<KWordTag*>(row->item()) : nullptr;
    return tag ? tag->word() : nullptr;
}

void WordGroupEdit::fillColorIcon()
{
    QPixmap square(16, 16);
    square.fill(m_color);
    m_colorAction->setIcon(QIcon(square));
}

// Brings toolbar, colour icon and word list in line with the selected group. Without a group
// everything stays as it was.
void WordGroupEdit::loadGroup()
{
    dbp::WordGroup* g = currentGroup();
    if (!g)
        return;
    // Remembers which group the toolbar shows. groupIndexChanged needs it, because the combo box
    // has already moved on when that slot runs.
    m_groupId = g->id();
    {
        // Showing a group's style is no change of it.
        const QSignalBlocker blockActive(m_active);
        m_bold->setChecked(g->isBold());
        m_italic->setChecked(g->isItalic());
        m_underline->setChecked(g->isUnderline());
        m_color = g->color();
        m_active->setChecked(g->isActive());
    }
    fillColorIcon();
    rebuildWordList(g);
}

// Replaces the whole list with one new tag per word. A word that has left its group may be kept
// alive only by its old tag, so callers must not use it after this call.
void WordGroupEdit::rebuildWordList(dbp::WordGroup* group)
{
    // The panels hold references on the tags: they go first.
    m_scene->deletePanels();
    releaseTags();
    for (dbp::Word* w : group->wordIndex())
        m_tags.push_back(new KWordTag(w));
    // The rows of the note's tag pane: word, translation and context.
    m_scene->setBuilder(new TextTagBuilder(m_scene, m_tags));
    m_view->rebuild();
}

// Takes the group as a parameter instead of asking currentGroup: during a group change the combo
// box already names the new group while the toolbar still shows the style of the old one.
void WordGroupEdit::storeStyle(dbp::WordGroup* group)
{
    if (group && m_styleChanged) {
        // Style and active state go into the same unit, so the file takes both or neither.
        const bool stored = changeStored(group, [&] {
            group->setStyle(m_bold->isChecked(), m_italic->isChecked(), m_underline->isChecked(), m_color);
            group->setActive(m_active->isChecked());
        });
        if (stored)
            m_refreshNotes = true;
        else
            dbp::message_box(QStringLiteral("Failed to store the style of the group '%1'.").arg(group->title()));
    }
    // Cleared after a failure as well: the group has its former style again, and the refused edit
    // is not retried at the next group change.
    m_styleChanged = false;
}

void WordGroupEdit::refreshNotesIfAsked()
{
    if (m_refreshNotes)
        dbp::refresh_album_views(true, false);
}

// Drops only the style edits still waiting in the toolbar. Words edited or removed, and styles
// stored at a group change, are in the file already, so the views may need their refresh here too.
void WordGroupEdit::cancelWindow()
{
    m_accepted = false;
    refreshNotesIfAsked();
    close();
}

void WordGroupEdit::aceptWindow()
{
    dbp::WordGroup* g = currentGroup();
    // With no group selected the dialog stays open.
    if (!g)
        return;
    // Must come before the refresh, because a stored style is what sets m_refreshNotes here.
    storeStyle(g);
    m_accepted = true;
    refreshNotesIfAsked();
    close();
}

// The action has already flipped its own check mark, which storeStyle reads later; the slot only
// notes that there is something to store. Italic and underline work the same way.
void WordGroupEdit::toggleBold()
{
    m_styleChanged = true;
}

void WordGroupEdit::toggleItalic()
{
    m_styleChanged = true;
}

void WordGroupEdit::toggleUnderline()
{
    m_styleChanged = true;
}

void WordGroupEdit::toggleColor()
{
    m_styleChanged = true;
    const QColor chosen =
        colorChooser() ? colorChooser()(m_color, this) : QColorDialog::getColor(m_color, this);
    // QColorDialog answers an invalid colour when the user cancels; the shown colour then stays.
    if (!chosen.isValid())
        return;
    m_color = chosen;
    fillColorIcon();
}

void WordGroupEdit::toggleEditWord()
{
    dbp::Word* w = selectedWord();
    if (!w) {
        dbp::message_box(QStringLiteral("Select line to edit"));
        return;
    }
    bool removed = false;
    // True covers changed texts, a move and a deletion. The list is rebuilt for all three, so
    // removed needs no look here.
    if (editWordDialog(w, removed)) {
        loadGroup();
        m_refreshNotes = true;
    }
}

void WordGroupEdit::toggleRemoveWord()
{
    dbp::Word* w = selectedWord();
    if (!w) {
        dbp::message_box(QStringLiteral("Select line to remove"));
        return;
    }
    dbp::WordGroup* g = w->group();
    if (!g) {
        VLM_FAIL(QStringLiteral("expected word group"));
        return;
    }
    const QString text = w->text();
    if (!dbp::confirm_box(QStringLiteral("Please confirm deleting keyword '%1'").arg(text)))
        return;
    // The list's tag keeps the word alive until the list is rebuilt.
    if (g->removeWord(w, true)) {
        // Only the list is rebuilt, not the toolbar, so style edits that are not stored yet stay
        // as the user set them.
        rebuildWordList(g);
        m_refreshNotes = true;
    } else {
        dbp::message_box(QStringLiteral("Failed to delete keyword '%1'").arg(text));
    }
}

// Without a selected word or a model this does nothing and shows no message, unlike editing and
// removing.
void WordGroupEdit::toggleSpeak()
{
    if (dbp::Word* w = selectedWord())
        if (VlmModel* model = mainModel())
            model->speak(w->text());
}

void WordGroupEdit::fillGroupMenu(QMenu* menu)
{
    menu->addAction(tr("Rename Group"), this, &WordGroupEdit::toggleGroupRename);
    menu->addAction(tr("Create Group"), this, &WordGroupEdit::toggleGroupCreate);
    menu->addAction(tr("Delete Group"), this, &WordGroupEdit::toggleGroupDelete);
    if (AppSettings::supportLevel() != 0) {
        menu->addSeparator();
        menu->addAction(tr("Run Questionnaire"), this, &WordGroupEdit::toggleQuestionnaire);
    }
}

void WordGroupEdit::toggleGroup()
{
    QMenu menu(this);
    fillGroupMenu(&menu);
    // The menu lives on the stack, which works because exec returns only after the menu has
    // closed.
    menu.exec(last_mouse_press_pos());
}

void WordGroupEdit::toggleGroupCreate()
{
    dbp::WordsGroupManager* m = dbp::dataWordsManager();
    if (!m) {
        VLM_FAIL(QStringLiteral("expected words manager"));
        return;
    }
    const QString name = dbp::edit_box(QStringLiteral("My Keywords"), QStringLiteral("Tag Group Name"), true).trimmed();
    // A blank name ends the creation without a message.
    if (name.isEmpty())
        return;
    if (m->groupByName(name)) {
        dbp::message_box(QStringLiteral("Tag Group with given name already exists '%1'").arg(name));
        return;
    }
    dbp::WordGroup* g = m->createGroup(name);
    if (!g) {
        VLM_FAIL(QStringLiteral("failed to create group"));
        return;
    }
    // A group without its row would be gone at the next start.
    if (!dbp::isStoredId(g->id())) {
        // Takes the group out of the manager again, so that memory and file agree. The messages
        // use name, not the group, which may be gone by then.
        if (!m->removeGroup(g, true))
            VLM_FAIL(QStringLiteral("failed to take back the group ") + name);
        dbp::message_box(QStringLiteral("Failed to store the new group '%1'.").arg(name));
        return;
    }
    // The new group is listed but not selected. Adding to an empty box would make Qt select the
    // entry and call groupIndexChanged, so signals are blocked and the former index, possibly -1,
    // is set again.
    const QSignalBlocker block(m_groups);
    const int current = m_groups->currentIndex();
    m_groups->addItem(g->title(), g->id());
    m_groups->setCurrentIndex(current);
}

void WordGroupEdit::toggleGroupRename()
{
    dbp::WordGroup* g = currentGroup();
    dbp::WordsGroupManager* m = dbp::dataWordsManager();
    if (!g || !m)
        return;
    const QString name = dbp::edit_box(g->title(), QStringLiteral("Tag Group Name"), true).trimmed();
    if (name.isEmpty())
        return;
    // Names clash without regard to case, except that a group may change
    // the case of its own name; the same name again is refused.
    dbp::WordGroup* holder = m->groupByName(name);
    // For a group titled "verbs", "Verbs" passes because the holder is the group itself, "verbs"
    // is refused by the first test, and a name held by another group is refused by the second.
    if (name == g->title() || (holder && holder != g)) {
        dbp::message_box(QStringLiteral("Group with the name already exists: '%1'").arg(name));
        return;
    }
    const QString former = g->title();
    if (!changeStored(g, [&] { g->setTitle(name); })) {
        dbp::message_box(QStringLiteral("Failed to rename the group '%1' to '%2'.").arg(former, name));
        return;
    }
    // The id is not touched by a rename, so it still finds the entry.
    const int i = m_groups->findData(g->id());
    if (i < 0) {
        VLM_FAIL(QStringLiteral("failed to find group by ID"));
        return;
    }
    // Changing the text of an entry leaves the index alone, so no reload follows.
    m_groups->setItemText(i, g->title());
}

// Asks first, then lets go of everything that refers to the group, removes it and selects another.
// Until the panels are deleted each return leaves the dialog as it was.
void WordGroupEdit::toggleGroupDelete()
{
    dbp::WordGroup* g = currentGroup();
    dbp::WordsGroupManager* m = dbp::dataWordsManager();
    if (!g || !m)
        return;
    const int words = int(g->words().size());
    QString question = QStringLiteral("Are you sure you want to delete group '%1'?").arg(g->title());
    if (words > 0)
        question += QStringLiteral(" The group is not empty it contains '%1' word(s) and they all will be DELETED as well.")
                        .arg(words);
    if (!dbp::confirm_box(question))
        return;
    // The number of words sets how often the user is asked: an empty group takes one plain
    // question, one word adds the warning to it, and with five words this second box follows. Only
    // answer 1, the removal entry, goes on.
    if (words > 1) {
        const QStringList choices{QStringLiteral("Cancel"),
                                  QStringLiteral("Remove Group '%1' with %2 words").arg(g->title()).arg(words)};
        if (dbp::choice_box(choices, 0, QStringLiteral("Please confirm removing group")) != 1)
            return;
    }
    // Looked up before the list is torn down, so a missing entry ends the deletion with the dialog
    // intact.
    const int entry = m_groups->findData(g->id());
    if (entry < 0) {
        VLM_FAIL(QStringLiteral("failed to find group by ID"));
        return;
    }
    // The list's tags hold words of the group: they go before it.
    m_scene->deletePanels();
    releaseTags();
    // Tells groupIndexChanged that no group is shown any more, so it does not try to store a style
    // for the deleted one.
    m_groupId = -1;
    // Copied because the group may no longer exist when the message is built.
    const QString title = g->title();
    if (!m->removeGroup(g, true)) {
        // The list was emptied before the attempt; this builds it again and sets m_groupId back to
        // the group that stayed.
        loadGroup();
        dbp::message_box(QStringLiteral("Failed to delete the group '%1'.").arg(title));
        return;
    }
    {
        // Removing the selected entry makes Qt select a neighbour and signal it, which would load
        // a group halfway through the clean-up.
        const QSignalBlocker block(m_groups);
        m_groups->removeItem(entry);
        if (m_groups->count() == 0) {
            // An emptied box is filled again from the manager, in case it lists a group after the
            // removal.
            fillWordGroupCombo(m_groups, -1);
            if (m_groups->count() == 0)
                VLM_FAIL(QStringLiteral("expected groups in combo"));
        }
        // Makes the selection of entry 0 below a real change. If the first of three entries was
        // deleted, its successor may already be at index 0; setting 0 again would emit nothing,
        // and no group would be loaded.
        m_groups->setCurrentIndex(-1);
    }
    // Selecting the first entry switches the current group.
    m_groups->setCurrentIndex(0);
}

// Runs after the box has changed, so the style edits still in the toolbar belong to m_groupId.
// They are stored before loadGroup overwrites the toolbar with the new group's style.
void WordGroupEdit::groupIndexChanged(int index)
{
    (void)index;
    dbp::WordsGroupManager* m = dbp::dataWordsManager();
    if (m_groupId != -1 && m)
        if (dbp::WordGroup* previous = m->groupById(m_groupId))
            storeStyle(previous);
    // Forgotten before the lookup, so a failure below leaves no id of a group that is no longer
    // selected; loadGroup sets the new one.
    m_groupId = -1;
    dbp::WordGroup* g = (m && m_groups->currentIndex() >= 0) ? m->groupById(m_groups->currentData().toInt()) : nullptr;
    if (!g) {
        VLM_FAIL(QStringLiteral("failed to locate group"));
        return;
    }
    loadGroup();
}

void WordGroupEdit::rebuild()
{
    loadGroup();
}

// loadGroup blocks the box's signals, so showing a group's own state does not land here.
void WordGroupEdit::activeCheckToggled(bool checked)
{
    (void)checked;
    m_styleChanged = true;
}

void WordGroupEdit::toggleQuestionnaire()
{
    // Read while the combo box still shows the choice. close only hides the dialog, and exec
    // returns after this slot, so the questionnaire is started before runWordGroupEdit goes on.
    dbp::WordGroup* g = currentGroup();
    close();
    if (g)
        startQuestionnaire(g);
}

// Answers whether the dialog was accepted. False does not mean that nothing changed, as edits to
// words and groups are stored while the dialog is open.
bool runWordGroupEdit()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return false;
    }
    WordGroupEdit dlg;
    dlg.exec();
    return dlg.isAccepted();
}
