// The outline window's commands on the outline: making items, moving them,
// editing them, the task values, navigation and views. Most work on the
// selected row of the main scene. Every command that changes the outline
// first asks the job slot (a job may be reading the tree, an export for
// one), stores what it changed at once and rebuilds the main view.
#include "app/job-end.h"
#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-filter.h"
#include "app/outline-title-edit.h"
#include "app/vlm-model.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "dialogs/code-sync-dlg.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/search-box.h"
#include "dialogs/select-template.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/window-services.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "model/restore-point.h"
#include "plan/edit-project-root.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "snc/snc-tree.h"
#include "sync/bk-job.h"
#include "sync/clone-job.h"
#include "window/main-window.h"
#include "window/outline-dialogs.h"
#include "window/outline-main.h"

#include <QAction>

#include <memory>

#define VLM_UNIT "MainToggles"

using dbp::isBKJobIdle;
using dbp::message_box;

namespace {

const char* const kSelectItem = "Select Item to proceed.";

// Stores a topic whose children changed, with its children's changes.
[[nodiscard]] bool storeTopic(ktTopic* topic)
{
    return topic->ensurePersistant(1, 31);
}

void tellNotStored(const ktItem* item)
{
    message_box(QStringLiteral("Failed to store the change of '%1'.").arg(item->title()));
}

void rebuildMainView()
{
    updateMainView(op_UNKNOWN, false);
}

bool isRecycleBin(const ktItem* item)
{
    const auto* topic = dynamic_cast<const ktTopic*>(item);
    return topic && topic->isRecycleBin();
}

// The topic takes the item as a child and the item may go under it. The
// recycle bin stays right under the root, where it is looked for.
bool accepts(const ktTopic* topic, const ktItem* item)
{
    if (isRecycleBin(item) && topic && topic->hasParentTopic())
        return false;
    return topic && topic->canAcceptChild(item) && item->canMoveTo(topic);
}

// Takes the item out of its parent and puts it into the target at the
// position (-1: last); both are stored, the target first, in one unit of
// work. The caller checked that the target accepts it. When the file
// refuses the move, memory goes back to what the file holds and the user
// is told.
bool moveInto(ktItem* item, ktTopic* target, int position = -1)
{
    bool refusedByFile = false;
    if (moveStored(item, target, position, refusedByFile))
        return true;
    if (refusedByFile)
        tellNotStored(item);
    return false;
}

// The item a move takes: selected (else the message), under a parent
// topic (else nothing) at a valid index (else a failed check). Both are
// held, as a box may run its own loop before the move.
struct MoveSource {
    HeldItem item;
    HeldTopic parent;
    int index = -1;

    explicit MoveSource(ktItem* selected) : item(selected)
    {
        if (!item) {
            message_box(QLatin1String(kSelectItem));
            return;
        }
        parent = HeldTopic(item->parentTopic());
        if (!parent)
            return;
        index = parent->indexOfChild(item);
        if (index == -1) {
            VLM_FAIL(QStringLiteral("expected valid item index"));
            parent = HeldTopic();
        }
    }
    bool ok() const { return parent != nullptr; }
    // Still where it was taken from (after a box's loop).
    bool inPlace() const { return ok() && item->parentTopic() == parent && parent->indexOfChild(item) == index; }
};

} // namespace

// --- making items -------------------------------------------------------------------

void OutlineMain::toggleNewTopic()
{
    if (!isBKJobIdle())
        return;
    insertNewItem(new ktTopic(suggestedTitle(QStringLiteral("<make a topic>"))));
}

void OutlineMain::toggleInplaceNew()
{
    if (!isBKJobIdle())
        return;
    ProtoGItem* row = m_mainScene->selectedGItem(true);
    if (!row) {
        message_box(QStringLiteral("Select item in outline to preceed. The new topic will be created next to selected."));
        return;
    }
    ktItem* item = row->item();
    auto* topic = dynamic_cast<ktTopic*>(item);
    ktTopic* parent = nullptr;
    int index = 0;
    // The row of the topic the view shows from (a project in its plan, a
    // hoisted topic) takes the new topic inside, as the root's row does: next
    // to it, the new topic would fall outside the view.
    if (topic && (topic->isExpanded() || !topic->parentTopic() || topic == m_mainScene->hoisted())) {
        parent = topic;
    } else {
        parent = item->parentTopic();
        if (!parent) {
            VLM_FAIL(QStringLiteral("expected folder"));
            return;
        }
        index = parent->indexOfChild(item) + 1;
    }
    auto* made = new ktTopic;
    const NewItemStore stored = insertStored(parent, made, index, parent, 1, 31);
    if (stored == NewItemStore::Refused)
        return;
    if (stored == NewItemStore::Dropped) {
        // The topic the user asked for is what was not made; its parent
        // is as it was.
        message_box(QStringLiteral("Failed to store the new topic."));
        rebuildMainView();
        return;
    }
    // Made and stored; the parent's own change (its children's new order
    // keys) waits for its next store.
    if (stored == NewItemStore::RowOnly)
        tellNotStored(parent);
    const HeldItem fresh(made);
    rebuildMainView();
    // The filter shows only the titles that match it: the new topic, still
    // untitled, would not be shown. The filter is put aside (its button
    // brings it back) so that the user sees what is typed.
    if (has_outline_filter())
        setFilterActive(false);
    // Only the new topic's title is edited, never the row that happens to
    // be selected when the new one could not be shown.
    if (!locateItemInOutline(fresh) || selectedItem() != fresh.get()) {
        VLM_FAIL(QStringLiteral("the new topic is not shown"));
        return;
    }
    editSelectedTitle();
}

void OutlineMain::toggleNewImage()
{
    if (!isBKJobIdle())
        return;
    ktTopic* topic = selected_topic();
    if (!topic) {
        message_box(QStringLiteral("Select item in outline to proceed"));
        return;
    }
    ktTopic* parent = topic->isExpanded() ? topic : topic->parentTopic();
    int index = -1;
    int mode = 0;
    // The panel's place for a new item, climbing to a topic that takes it.
    if (!newItemInsertParam(topic, &parent, &index, &mode))
        return;
    if (const auto& run = outlineDialogs().insertImages)
        run(topic, parent, index, mode);
    else
        qCDebug(vlmLog) << "no image insertion dialog registered";
}

void OutlineMain::toggleNewTask()
{
    if (!isBKJobIdle())
        return;
    const auto& run = outlineDialogs().createTask;
    ktTopic* task = run ? run() : nullptr;
    if (!task)
        return;
    task->recalcProject();
    rebuild();
    locateItemInOutline(task);
}

void OutlineMain::toggleNewProject()
{
    if (!isBKJobIdle())
        return;
    if (ktTopic* project = EditProjectRoot::editProject(nullptr))
        showItemInPolicy(project, op_PLAN_TABLE);
}

void OutlineMain::toggleNewItemFromTemplate()
{
    runSelectTemplate();
}

// --- moving items -----------------------------------------------------------------

namespace {

// Exchanges the selected item with its previous (up) or next sibling.
void moveSelectedUpDown(ktItem* item, bool up)
{
    if (!isBKJobIdle())
        return;
    if (!item) {
        message_box(QLatin1String(kSelectItem));
        return;
    }
    // The swap of the two keys reaches the file whole or not at all: the
    // siblings are stored before (the keys swapped must be the stored ones)
    // and after, in one unit.
    ktTopic* parent = item->parentTopic();
    OutlineRestorePoint before;
    if (parent)
        before.keepChildren(parent);
    snc::cit* other = nullptr;
    bool stored = false;
    {
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        stored = unit.isActive() && (!parent || parent->ensurePersistant(1, 31));
        if (stored)
            other = snc::moveItemUpDown(item, up);
        stored = stored && (!other || parent->ensurePersistant(1, 31)) && unit.commit();
    }
    if (!stored) {
        if (other)
            parent->swapChildren(parent->indexOfChild(item), parent->indexOfChild(other));
        before.restore();
        tellNotStored(item);
        rebuildMainView();
        return;
    }
    if (!other)
        return;
    auto* sibling = dynamic_cast<ktItem*>(other);
    if (!sibling) {
        VLM_FAIL(QStringLiteral("expected ktItem"));
        return;
    }
    item->invalidateOutlineLabel();
    sibling->invalidateOutlineLabel();
    rebuildMainView();
}

} // namespace

void OutlineMain::toggleMoveUp()
{
    moveSelectedUpDown(selectedItem(), true);
}

void OutlineMain::toggleMoveDown()
{
    moveSelectedUpDown(selectedItem(), false);
}

void OutlineMain::toggleMoveLeft()
{
    if (!isBKJobIdle())
        return;
    const MoveSource m(selectedItem());
    ktTopic* grand = m.ok() ? m.parent->parentTopic() : nullptr;
    if (!grand)
        return;
    const int position = grand->indexOfChild(m.parent);
    if (position == -1) {
        VLM_FAIL(QStringLiteral("expected valid item index"));
        return;
    }
    // At the parent's own place: the item ends directly above its former
    // parent.
    if (accepts(grand, m.item) && moveInto(m.item, grand, position))
        rebuildMainView();
}

void OutlineMain::toggleMoveRight()
{
    if (!isBKJobIdle())
        return;
    const MoveSource m(selectedItem());
    if (!m.ok() || m.index == 0)
        return;
    auto* previous = dynamic_cast<ktItem*>(m.parent->childAt(m.index - 1));
    if (!previous) {
        VLM_FAIL(QStringLiteral("expected valid item"));
        return;
    }
    auto* target = dynamic_cast<ktTopic*>(previous);
    if (!target || !accepts(target, m.item) || !moveInto(m.item, target))
        return;
    if (!target->isExpanded()) {
        target->setExpanded(true);
        if (!storeTopic(target))
            tellNotStored(target);
    }
    rebuildMainView();
}

void OutlineMain::selectFormerNextSibling(ktTopic* parent, int index)
{
    auto* next = dynamic_cast<ktTopic*>(parent->childAt(index));
    if (next && m_mainScene->findGItem(next))
        locateItem(next);
}

void OutlineMain::toggleMoveToRecycle()
{
    if (!isBKJobIdle())
        return;
    const MoveSource m(selectedItem());
    if (!m.ok())
        return;
    ktTopic* bin = ktTopic::recycleBinTopic();
    if (!bin) {
        // Made on first use: the file did not take it.
        message_box(QStringLiteral("Failed to store the recycle bin: '%1' was not moved.").arg(m.item->title()));
        return;
    }
    if (!accepts(bin, m.item) || !moveInto(m.item, bin))
        return;
    selectFormerNextSibling(m.parent, m.index);
    rebuildMainView();
}

void OutlineMain::toggleMove()
{
    if (!isBKJobIdle())
        return;
    ktItem* item = selectedItem();
    if (!item) {
        message_box(QLatin1String(kSelectItem));
        return;
    }
    auto* topic = dynamic_cast<ktTopic*>(item);
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    if (!topic->parent() || topic->isRecycleBin()) {
        message_box(QStringLiteral("Selected item '%1' can't be moved.").arg(topic->title()));
        return;
    }
    if (const auto& run = outlineDialogs().moveItem)
        run(topic);
    else
        qCDebug(vlmLog) << "no move dialog registered";
}

void OutlineMain::toggleMoveToEx()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || !isBKJobIdle())
        return;
    ktTopic* target = dbp::isDataDBOpen() ? dbp::topicByOid(action->data().toInt()) : nullptr;
    if (!target) {
        VLM_FAIL(QStringLiteral("expected loaded topic"));
        return;
    }
    const MoveSource m(selectedItem());
    if (!m.ok())
        return;
    if (!accepts(target, m.item)) {
        message_box(QStringLiteral("Can't move selected %1 into %2").arg(m.item->title(), target->title()));
        return;
    }
    const HeldTopic heldTarget(target);
    if (!dbp::confirm_box(QStringLiteral("Please confirm moving selected '%1' into topic '%2'")
                              .arg(m.item->title(), target->title())))
        return;
    // The box ran its own loop: the move stands only as it was asked.
    if (!m.inPlace() || !accepts(target, m.item)) {
        qCDebug(vlmLog) << "<<< move-to: the outline changed while the box was open";
        return;
    }
    if (!moveInto(m.item, target))
        return;
    selectFormerNextSibling(m.parent, m.index);
    rebuildMainView();
}

// --- editing items -----------------------------------------------------------------

void OutlineMain::toggleClone()
{
    if (!isBKJobIdle())
        return;
    const HeldItem item(selectedItem());
    if (!item)
        return;
    // Nor the recycle bin: a database has one.
    if (!item->hasParentTopic() || isRecycleBin(item)) {
        message_box(QStringLiteral("Selected item '%1' can't be cloned.").arg(item->title()));
        return;
    }
    // The copy is stored in steps while the window goes on (the job slot
    // held: commands that change the outline wait), then placed. The
    // original is marked only when there is a copy to tell it from, in the
    // unit that places the copy: both are kept, or neither; its title as it
    // is then. A title the user is typing then (in a card's form, in
    // place) is not marked: the mark would replace the typed words, and the
    // status bar says so. The job holds the original until it has ended.
    ktItem* original = item;
    auto unmarked = std::make_shared<bool>(false);
    dbp::startCloneJob(
        original,
        [original, unmarked](ktItem*) {
            if (titleBeingTyped(original)) {
                *unmarked = true;
                return true;
            }
            const QString marked = original->title() + QStringLiteral(" [cloned]");
            original->setTitle(marked);
            return original->title() == marked;
        },
        [held = HeldItem(original), unmarked](ktItem* clone) {
            if (!clone)
                return;
            const QString cloneTitle = clone->title();
            // What is typed meanwhile stays with its own items; the editor
            // of the original's title keeps the keyboard.
            JobEnd::storeTypedTexts();
            if (*unmarked) {
                JobEnd::tell(QStringLiteral("The clone '%1' is below '%2', which is not marked [cloned]: its title "
                                            "was being typed.")
                                 .arg(cloneTitle, held->title()));
            } else if (VlmModel* model = mainModel()) {
                // The mark is a change of the title made elsewhere: a card
                // that shows the original shows the new one.
                model->refreshTitleViews(held.get());
            }
            rebuildMainView();
        });
}

void OutlineMain::toggleConvert()
{
    if (!isBKJobIdle())
        return;
    if (auto* topic = dynamic_cast<ktTopic*>(selectedItem())) {
        // The recycle bin is neither a project nor an ordinary topic: its
        // deleted items would come back as live ones.
        if (topic->isRecycleBin()) {
            message_box(QStringLiteral("Selected item '%1' can't be converted.").arg(topic->title()));
            return;
        }
        if (runConvertDialog(topic))
            rebuildMainView();
    }
}

void OutlineMain::toggleRemoveItem()
{
    if (!isBKJobIdle())
        return;
    m_mainScene->deleteSelected();
}

void OutlineMain::toggleRename()
{
    // Not refused while a job holds the slot: as a click on the selected
    // title, F2 opens the editor between a clone's or an import's steps (a
    // job copies from a snapshot of its own, and a clone's end leaves a
    // title being typed unmarked), and a job's wait takes no keys at all.
    editSelectedTitle();
}

void OutlineMain::toggleOpen()
{
    if (ktItem* item = selectedItem())
        openTopicInOutline(item);
    else
        message_box(QStringLiteral("Select item to proceed."));
}

void OutlineMain::toggleEditNote()
{
    ktItem* item = selectedItem();
    if (!item) {
        message_box(QStringLiteral("Select item to proceed."));
        return;
    }
    ktComment* note = item->ensureComment();
    if (const auto& open = outlineDialogs().openCommentEditor)
        open(note);
    else
        qCDebug(vlmLog) << "no note editor registered";
}

void OutlineMain::toggleLocateInOutline()
{
    if (ktItem* item = first_selected_item())
        locateItemInOutline(item);
    else
        message_box(QStringLiteral("Select item to proceed"));
}

void OutlineMain::toggleSyncCode()
{
    if (!isBKJobIdle())
        return;
    ktTopic* topic = selected_topic();
    if (!topic)
        return;
    ktTopic* code = topic->codeRootTopic();
    if (!code) {
        message_box(QStringLiteral("Select code project to proceed"));
        return;
    }
    if (!code->codeRoot()) {
        VLM_FAIL(QStringLiteral("expected code root"));
        return;
    }
    if (CodeSyncDlg::execForItem(code))
        rebuildMainView();
}

void OutlineMain::toggleSynchronize()
{
    if (MainWindow* mw = mainWindow())
        mw->synchronizeData();
}

// --- task values ---------------------------------------------------------------------

namespace {

template <class Edit>
void editTaskValue(ktItem* item, Edit edit)
{
    VlmModel* model = mainModel();
    if (!item) {
        message_box(QStringLiteral("Select item to proceed."));
        return;
    }
    if (model && isBKJobIdle())
        edit(model, item);
}

} // namespace

void OutlineMain::toggleCompleted()
{
    editTaskValue(selectedItem(), [](VlmModel* m, ktItem* i) { m->editTaskCompletion(i, 1); });
}

void OutlineMain::toggleDuration()
{
    editTaskValue(selectedItem(), [](VlmModel* m, ktItem* i) { m->editTaskDuration(i); });
}

void OutlineMain::toggleCost()
{
    editTaskValue(selectedItem(), [](VlmModel* m, ktItem* i) { m->editTaskCost(i); });
}

void OutlineMain::toggleDepend()
{
    editTaskValue(selectedItem(), [](VlmModel* m, ktItem* i) {
        if (dynamic_cast<ktTopic*>(i))
            m->editTaskPredecessors(i);
        else
            VLM_FAIL(QStringLiteral("expected topic"));
    });
}

void OutlineMain::toggleProjectEdit()
{
    ktItem* item = selectedItem();
    if (!item)
        return;
    auto* topic = dynamic_cast<ktTopic*>(item);
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    if (topic->folderType() != ktTopic::ft_PROJECT)
        VLM_FAIL(QStringLiteral("expected project"));
    EditProjectRoot::editProject(topic);
}

// --- navigation and views -----------------------------------------------------------

void OutlineMain::toggleUpFolder()
{
    VlmModel* model = mainModel();
    ktTopic* root = model && dbp::isDataDBOpen() ? model->rootTopic() : nullptr;
    if (!root) {
        VLM_FAIL(QStringLiteral("expected hoisted"));
        return;
    }
    qCDebug(vlmLog) << "D<<" << "[up] hoisted=" << root->toDebugString();
    ktTopic* newRoot = root->parentTopic();
    if (!newRoot) {
        qCDebug(vlmLog) << "D<<" << "[up] hoisted - no parent";
        ktTopic* dataRoot = dbp::dataDB()->root();
        if (root == dataRoot || !dataRoot) {
            message_box(QStringLiteral("Selected topic is the Root item."));
            return;
        }
        VLM_FAIL(QStringLiteral("restored root as parent because of an orfant topic"));
        newRoot = dataRoot;
    }
    qCDebug(vlmLog) << "D<<" << "[up] new hoisted=" << newRoot->toDebugString();
    locateItem(newRoot);
    mainServices().hoistTopic(newRoot);
}

void OutlineMain::toggleSelectFolder()
{
    if (const auto& run = outlineDialogs().selectFolder)
        run();
    else
        qCDebug(vlmLog) << "no folder selection dialog registered";
}

void OutlineMain::refreshView()
{
    MainWindow* mw = mainWindow();
    if (dbp::isDataDBOpen())
        dbp::dataDB()->initProjectTopics();
    if (mw) {
        const int p = mw->policy();
        if (p == op_NOTE) {
            if (NoteCardView* card = mainServices().mainNoteCard())
                card->refreshAlbum();
        } else {
            mw->setMainPolicy(p == op_FIT ? op_CLASSIC : op_FIT);
            mw->setMainPolicy(p);
        }
    }
    dbp::refresh_album_views(true, true);
}

void OutlineMain::toggleGlobalSearch()
{
    VlmModel* model = mainModel();
    openSearchBox(model ? QString(model->searchText()) : QString(), 3);
}

void OutlineMain::toggleGlobalReplace()
{
    VlmModel* model = mainModel();
    openReplaceBox(model ? QString(model->searchText()) : QString(), QString(), 3);
}

void OutlineMain::toggleKeywords()
{
    if (const auto& run = outlineDialogs().wordGroupEdit)
        run();
    else
        qCDebug(vlmLog) << "no word-group editor registered";
}

void OutlineMain::toggleProjectTable()
{
    m_workspace->switchWspaceType(op_PLAN_TABLE);
}

void OutlineMain::toggleProjectGantt()
{
    m_workspace->switchWspaceType(op_PLAN_GANTT);
}

void OutlineMain::toggleProjectWBS()
{
    m_workspace->switchWspaceType(op_PLAN_WBS);
}

void OutlineMain::toggleProjectCPM()
{
    m_workspace->switchWspaceType(op_PLAN_CPM);
}

void OutlineMain::toggleNotesWspace()
{
    m_workspace->switchWspaceType(op_NOTES_WSPACE);
}

void OutlineMain::toggleCancel() {}

void OutlineMain::onHoistedSelector() {}

void OutlineMain::currentItemChanged() {}
