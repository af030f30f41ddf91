// The outline window's item actions (shared by the row context menu and
// the format menus) and the commands that change how an item looks or what
// it holds: font style, the outline labels of a topic's children, the
// retired mark, taking over marked-up images, the tag type of note parsing,
// the note font and the display of retired items.
#include "app/gui-helpers.h"
#include "app/image-drops.h"
#include "app/main-policy.h"
#include "app/markup-owner.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/db-stat.h"
#include "dialogs/convert-font-dlg.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/stored-names.h"
#include "frame/window-services.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "sync/bk-job.h"
#include "window/main-window.h"
#include "window/outline-dialogs.h"
#include "window/outline-main.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#define VLM_UNIT "MainToggles"

using dbp::isBKJobIdle;

namespace {

// The font codes of the font menu and of toggleFontStyleEx.
enum FontCode { fc_NONE = 0, fc_BOLD = 1, fc_ITALIC = 2, fc_UNDERLINE = 3, fc_STYLE0 = 4, fc_STYLE_LAST = 6,
                // Classes are counted from the first code of their range: size codes 7 to 10
                // become size classes 0 to 3, as style codes 4 to 6 become style classes 0 to 2.
                fc_SIZE0 = 7, fc_SIZE_LAST = 10 };
// The label menu's code of the add-parent-label flag, and the code of
// "Cancel" in both menus.
constexpr int kParentLabelCode = 100;
// Lies outside all font and label codes. The menu handlers also use it for an action that carries
// no data, so both cases change nothing.
constexpr int kCancelCode = -1;

// Indexed by label style minus one: style 1 is "I II III IV", style 4 is "1 2 3 4". Style 0 means
// no label and has no entry.
const char* const kLabelStyles[] = {"I II III IV", "A B C D", "a b c d", "1 2 3 4"};

} // namespace

void OutlineMain::createItemActions()
{
    // One row per shared action. The actions are made once as children of the window and kept by
    // role, so the menus that show them must neither delete them nor rely on check marks from an
    // earlier opening.
    struct Def {
        ItemAction role;
        const char* text;
        const char* icon;
        bool viaMakeAction;
        int data;
        bool checkable;
        // Null for the font styles and the parent label: those act through the triggered signal of
        // the menu showing them, which passes the action on to read its code. A slot here as well
        // would handle one click twice.
        void (OutlineMain::*slot)();
    };
    const Def defs[] = {
        {ia_TODO, "&ToDo", "vlm-todo", false, 0, false, &OutlineMain::toggleToDo},
        {ia_BOLD, "Bold", nullptr, false, fc_BOLD, true, nullptr},
        {ia_ITALIC, "Italic", nullptr, false, fc_ITALIC, true, nullptr},
        {ia_UNDERLINE, "Underline", nullptr, false, fc_UNDERLINE, true, nullptr},
        {ia_PARENT_LABEL, "Add parent label", nullptr, false, kParentLabelCode, true, nullptr},
        {ia_HOTSPOT, "Hotspot", "vlm-hotspot", false, 0, false, &OutlineMain::toggleHotspot},
        {ia_SYNC_CODE, "Sync Code", nullptr, false, 0, false, &OutlineMain::toggleSyncCode},
        {ia_CANCEL, "Cancel", nullptr, false, kCancelCode, false, &OutlineMain::toggleCancel},
        {ia_FORMAT, "Format", "format-text-underline", true, 0, false, &OutlineMain::toggleFontFormat},
        {ia_LABEL, "Outline label", "outline-label", true, 0, false, &OutlineMain::toggleLabelFormat},
        {ia_REMOVE, "Remove", "vlm-erase", true, 0, false, &OutlineMain::toggleRemoveItem},
    };
    for (const Def& d : defs) {
        QAction* a = nullptr;
        if (d.viaMakeAction)
            a = make_action(QLatin1String(d.icon), QLatin1String(d.text), this);
        else if (d.icon)
            a = new QAction(make_icon(QLatin1String(d.icon)), QLatin1String(d.text), this);
        else
            a = new QAction(QLatin1String(d.text), this);
        // A zero is left out so that the action's data stays invalid. The menu handlers read
        // invalid data as Cancel, whereas a stored 0 would mean "clear the font style" or "no
        // outline label".
        if (d.data != 0)
            a->setData(d.data);
        a->setCheckable(d.checkable);
        if (d.slot)
            bindCommand(a, this, d.slot);
        m_itemActs.insert(d.role, a);
    }
    // A right press on a row of the main outline opens the row's menu once
    // the press is handled: a command of the menu may rebuild the scene
    // under the press handler (a deferred rebuild runs in the menu's loop).
    connect(m_mainView, &OutlineView::onItemContextMenu, this, [this](ktItem* it, QPoint pt) {
        if (!it)
            return;
        // Mapped now, while the view still stands as it did at the press; the menu opens only
        // later.
        const QPoint at = m_mainView->viewport()->mapTo(this, pt);
        // The held item travels with the timer, so it outlives a rebuild that happens before the
        // menu opens. With the window as context, the call is dropped if the window goes first.
        QTimer::singleShot(0, this, [this, held = HeldItem(it), at] { onItemContextMenu(held, at); });
    });
}

// --- font style -------------------------------------------------------------------------

void OutlineMain::toggleFontFormat()
{
    MainWindow* mw = mainWindow();
    if (!mw || !mw->outlineToolbar) {
        VLM_FAIL(QStringLiteral("expected valid toolbar object"));
        return;
    }
    if (!isBKJobIdle())
        return;
    ktItem* item = selectedItem();
    if (!item) {
        dbp::message_box(QStringLiteral("Select Item to proceed."));
        return;
    }
    const quint8 attr = item->fontAttr();
    // The three actions are shared, so their marks still show the item of the last opening and are
    // set anew from the selected one. setChecked does not emit triggered, so no command runs here.
    itemAction(ia_BOLD)->setChecked(attr & ktItem::fa_BOLD);
    itemAction(ia_ITALIC)->setChecked(attr & ktItem::fa_ITALIC);
    itemAction(ia_UNDERLINE)->setChecked(attr & ktItem::fa_UNDERLINE);

    QMenu menu(this);
    // Sets its 0 explicitly, because an entry without data would be taken for Cancel.
    menu.addAction(QStringLiteral("NONE"))->setData(int(fc_NONE));
    menu.addSeparator();
    menu.addAction(itemAction(ia_BOLD));
    menu.addAction(itemAction(ia_ITALIC));
    menu.addAction(itemAction(ia_UNDERLINE));
    menu.addSeparator();
    menu.addAction(itemAction(ia_CANCEL));
    // The handler runs inside exec, while the menu is still alive, and the connection ends with
    // the menu.
    connect(&menu, &QMenu::triggered, this, &OutlineMain::toggleFontStyleEx);
    menu.exec(last_mouse_press_pos());
}

void OutlineMain::toggleFontStyleEx(QAction* action)
{
    // Tested again although the menu's opener did so: the menu runs an event loop, and a job may
    // have started while it was open.
    if (!action || !isBKJobIdle())
        return;
    ktItem* item = selectedItem();
    if (!item)
        return;
    // Toggling goes by the item's own state, not by the action's check mark, which the click has
    // already flipped. Bold (1) toggles the first of the three flags only, and code 5 sets style
    // class 1.
    const int code = action->data().isValid() ? action->data().toInt() : kCancelCode;
    if (code == fc_NONE)
        item->clearFontStyle();
    else if (code >= fc_BOLD && code <= fc_UNDERLINE)
        item->toggleFontStyle(code == fc_BOLD, code == fc_ITALIC, code == fc_UNDERLINE);
    else if (code >= fc_STYLE0 && code <= fc_STYLE_LAST)
        item->setFontStyleClass(code - fc_STYLE0);
    else if (code >= fc_SIZE0 && code <= fc_SIZE_LAST) {
        // Code 9 sets size class 2. The whole main view is updated instead of the one item: rows
        // are stacked by height, so a row that grows moves those below it.
        item->setFontSizeClass(code - fc_SIZE0);
        updateMainView(op_UNKNOWN, false);
        return;
    } else
        return;
    updateItem(item);
}

// --- outline labels ---------------------------------------------------------------------

void OutlineMain::toggleLabelFormat()
{
    if (!isBKJobIdle())
        return;
    ktItem* item = selectedItem();
    if (!item)
        return;
    // The label style belongs to the parent and holds for all its children, so the menu shows and
    // changes the parent's settings, not those of the selected item.
    ktTopic* parent = item->parentTopic();
    if (!parent) {
        VLM_FAIL(QStringLiteral("expected parent"));
        return;
    }
    // Inside a project the menu offers the four styles only: labels can be neither switched off
    // nor joined with the parent's label there.
    const bool inProject = parent->projectTopic() != nullptr;
    QMenu menu(this);
    if (!inProject) {
        menu.addAction(QStringLiteral("No outline label"))->setData(0);
        menu.addSeparator();
    }
    QList<QAction*> styles;
    for (int style = 1; style <= 4; ++style) {
        // Made anew for each menu, as children of the window; they go with
        // the menu.
        auto* a = new QAction(QLatin1String(kLabelStyles[style - 1]), this);
        a->setData(style);
        a->setCheckable(true);
        // The entries form no exclusive group; at most one is checked because each is compared
        // with the parent's single style. Style 0 leaves all four unchecked.
        a->setChecked(parent->outlineLabelStyle() == style);
        menu.addAction(a);
        styles << a;
    }
    if (!inProject) {
        menu.addSeparator();
        QAction* prefix = itemAction(ia_PARENT_LABEL);
        prefix->setChecked(parent->addsParentLabel());
        menu.addAction(prefix);
    }
    menu.addAction(itemAction(ia_CANCEL));
    connect(&menu, &QMenu::triggered, this, &OutlineMain::toggleLabelStyleEx);
    menu.exec(last_mouse_press_pos());
    // Must wait until exec is over, since the handler reads the chosen action's data during that
    // call. As children of the window, the entries would otherwise pile up with each opening.
    qDeleteAll(styles);
}

void OutlineMain::toggleLabelStyleEx(QAction* action)
{
    if (!action || !isBKJobIdle())
        return;
    const int code = action->data().isValid() ? action->data().toInt() : kCancelCode;
    if (code == kCancelCode)
        return;
    // Looked up again rather than passed on from the opener, so the change goes to the parent of
    // whatever is selected now.
    ktItem* item = selectedItem();
    ktTopic* parent = item ? item->parentTopic() : nullptr;
    if (!parent)
        return;
    if (code == kParentLabelCode) {
        parent->setAddParentLabel(!parent->addsParentLabel());
    } else {
        // Picking the style already in use changes nothing and saves the rebuild. This covers "No
        // outline label" when the style is already 0.
        if (code == parent->outlineLabelStyle())
            return;
        parent->setOutlineLabelStyle(code);
    }
    // The change concerns all children of the parent, so a rebuild is requested from the model
    // instead of updating the selected row alone.
    if (VlmModel* model = mainModel())
        model->asyncCall(VlmModel::ac_REBUILD, -1);
}

// --- retired mark --------------------------------------------------------------------------

void OutlineMain::toggleRetired()
{
    if (!isBKJobIdle())
        return;
    if (ktItem* item = selectedItem()) {
        item->setRetired(!item->isRetired());
        updateItem(item);
    }
}

void OutlineMain::showRetired()
{
    const bool on = !AppSettings::showRetired();
    AppSettings::setShowRetired(on);
    // sender() is null when this is called directly rather than through a signal; then there is no
    // check mark to correct.
    if (auto* action = qobject_cast<QAction*>(sender()))
        action->setChecked(AppSettings::showRetired());
    // Done before the message box, so the outline already follows the new setting while the box is
    // open.
    updateMainView(op_UNKNOWN, false);
    const int count = countRetiredItems();
    dbp::message_box((on ? QStringLiteral("Retired messages are enabled in outline. Found %1 retired items in database")
                         : QStringLiteral("Retired messages are disabled in outline. Found %1 retired items in database"))
                         .arg(count));
}

// --- marked-up images -------------------------------------------------------------------

void OutlineMain::toggleAddMarked()
{
    if (!isBKJobIdle())
        return;
    // Each refusal is both reported and shown to the user. The checks run from the marked images
    // to the target, and nothing is changed until all have passed and the user has agreed.
    auto refuse = [](const QString& text) {
        VLM_FAIL(text);
        dbp::showErrorBox(text);
    };
    ktItem* owner = markup_owner();
    if (!owner) {
        refuse(QStringLiteral("No items in markup list (owner is not defined).\n"
                              "Please select image album and mark-up desired images to proceed."));
        return;
    }
    // Checked apart from the owner: an owner can be set while no image is marked.
    std::vector<ktImageAttachment*> marked;
    collect_marked_images(marked);
    if (marked.empty()) {
        refuse(QStringLiteral("No items in markup list.\nPlease select image album and mark-up desired images to proceed."));
        return;
    }
    // Any item that holds images takes them, not only topics.
    ktItem* target = selectedItem();
    if (!target) {
        refuse(QStringLiteral("Select note or image album in outline to proceed."));
        return;
    }
    if (!target->hasImageSupport()) {
        refuse(QStringLiteral("Selected item '%1' can not accept image.\nSelect note or image album to proceed.")
                   .arg(target->title()));
        return;
    }
    if (target == owner) {
        refuse(QStringLiteral("Selected item is already owner of marked images. Can not move [%1] marked to the same object.")
                   .arg(marked.size()));
        return;
    }
    // Both stay while the box runs its own loop and the views rebuild.
    const HeldItem heldOwner(owner);
    const HeldItem heldTarget(target);
    // The two titles go in through one arg call, which replaces both markers in a single pass.
    // With chained calls, a title containing "%3" would have that text replaced by the next
    // argument.
    if (!dbp::confirm_box(QStringLiteral("Please comfirm moving %1 image(s) from '%2' to '%3'")
                              .arg(marked.size())
                              .arg(owner->title(), target->title())))
        return;
    const int count = int(marked.size());
    // The target is stored only if the move succeeded. A failure of either step leads to the
    // message at the end.
    const bool moved = move_markup_images(target) && target->ensurePersistant(0, 31);
    if (MainWindow* mw = mainWindow())
        mw->updateActionsForPolicy();
    // Both views are refreshed whatever the outcome, and before the failure message, so they show
    // the actual state while it is open.
    refresh_image_views(target);
    refresh_image_views(owner);
    if (!moved)
        dbp::message_box(QStringLiteral("Failed to move %1 image(s) to '%2'.").arg(count).arg(target->title()));
}

// --- notes -------------------------------------------------------------------------------

void OutlineMain::toggleNotesTags()
{
    // Entries and the setting value each stands for.
    static const int kValues[] = {4, 3, 1, 2, 0};
    // Entries run parallel to kValues, so an index into one is an index into the other: choosing
    // the third entry (index 2) stores 1. A new entry needs its value at the same position.
    QStringList entries;
    for (int i = 0; i < 4; ++i)
        entries << dbp::tagKindName(kValues[i]);
    entries << QStringLiteral("None (disable text parsing)");
    const int stored = AppSettings::documentParser();
    // A stored value that is not in kValues is reported below and leaves the last entry, "None",
    // preselected.
    int current = int(entries.size()) - 1;
    bool known = false;
    for (int i = 0; i < int(entries.size()); ++i) {
        if (kValues[i] == stored) {
            current = i;
            known = true;
        }
    }
    if (!known)
        VLM_FAIL(QStringLiteral("NA"));
    // Answered by the "View Tags" button; no entry index.
    constexpr int kViewTags = 1000;
    // The button's code must stay above the number of entries: the test below takes any smaller
    // answer as an index, and 1000 is far beyond the five indexes 0 to 4.
    const dbp::ChoiceButtons extra{{QStringLiteral("View Tags"), kViewTags}};
    const int chosen = dbp::combo_choice_box(entries, current, QStringLiteral("Select tag type for text parsing"), extra);
    if (chosen < 0)
        return;
    if (chosen < int(entries.size())) {
        AppSettings::setDocumentParser(kValues[chosen]);
        dbp::refresh_album_views(true, true);
    } else if (chosen == kViewTags) {
        // The dialog is reached through a callback that may not be set; then the button does
        // nothing.
        if (const auto& run = outlineDialogs().wordGroupEdit)
            run();
    }
}

void OutlineMain::toggleNotesFontFormat()
{
    formatNotesFont();
}
