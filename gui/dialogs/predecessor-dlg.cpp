/*
 * Lets the user tick the predecessors of a task in its project's outline and keeps the changes
 * pending until Accept. The ticks are if_CHECK_MARK flags on the items themselves, so they are
 * cleared when the dialog is made and when it goes. buildOutline sets them from the task's links,
 * each click moves links in or out of m_newLinks and m_removedLinks, and rebuildScene redraws the
 * table and the list of names. acceptWindow checks the pending links again, writes additions and
 * removals in one transaction, and only then takes the removed links from the task.
 */
#include "dialogs/predecessor-dlg.h"

#include "app/choice-boxes.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "dialogs/task-value-dlg.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktlink.h"
#include "plan/table-panel.h"
#include "scene/hud-button.h"
#include "scene/outline-builders.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

#define VLM_UNIT "TopicSelectDlg"

namespace {

constexpr int kPredecessorHint = 10;
constexpr int kNameButtonId = 8;

bool isTicked(const ktItem* item)
{
    // Null counts as not ticked; rebuildScene relies on this to skip links without a target.
    return item && item->hasItemFlag(ktItem::if_CHECK_MARK);
}

ktLink* linkTo(ktItem* task, ktItem* target)
{
    // A negative index means the task has no link to the target, which is answered with null.
    const int i = task->indexOfLinkTo(target);
    return i < 0 ? nullptr : static_cast<ktLink*>(task->links().at(size_t(i)));
}

// Whether from depends on to, directly or through other tasks.
bool dependsOn(const ktItem* from, const ktItem* to)
{
    // Tasks can be reached by several paths, and a loop in stored links would otherwise keep the
    // walk going forever. Each task is expanded once.
    std::unordered_set<const snc::cit*> seen;
    std::vector<const snc::cit*> todo{from};
    while (!todo.empty()) {
        const snc::cit* n = todo.back();
        todo.pop_back();
        // With A linked to B and B to C, asking whether A depends on C visits A, B, then C and
        // answers true. A task also counts as depending on itself.
        if (n == to)
            return true;
        if (!seen.insert(n).second)
            continue;
        for (const snc::dlink* l : n->links())
            if (l->target())
                todo.push_back(l->target());
    }
    return false;
}

} // namespace

bool SelectPredecessorDlg::canBePredecessor(const ktItem* task, const ktItem* candidate)
{
    if (!task || !candidate || candidate == task)
        return false;
    // Only tasks below the same project qualify; a task outside any project can have no
    // predecessor.
    const ktTopic* project = task->projectTopic();
    if (!project || !project->isAncestorOf(candidate))
        return false;
    // A summary topic of the task (the project is one) ends with its
    // subtasks: the task cannot wait for it.
    if (auto* topic = dynamic_cast<const ktTopic*>(candidate); topic && topic->isAncestorOf(task))
        return false;
    // If B already waits for A, making B a predecessor of A would close a loop. Pending links need
    // no look here: they all start at the task, and a path that reaches the task does not need the
    // links leaving it.
    return !dependsOn(candidate, task);
}

bool SelectPredecessorDlg::isCheckable(const ktItem* candidate) const
{
    ktItem* task = m_task.get();
    if (!task || !candidate)
        return false;
    // A task already linked stays checkable even if it would no longer qualify, so that an old
    // link can still be unticked.
    return task->indexOfLinkTo(const_cast<ktItem*>(candidate)) != -1 || canBePredecessor(task, candidate);
}

SelectPredecessorDlg::SelectPredecessorDlg(ktItem* task, QWidget* parent) : TopicSelectDlg(parent)
{
    m_item = task;
    // A second hold on the task beside m_item, which a cancel may have cleared while rows still
    // ask isCheckable.
    m_task = HeldItem(task);
    m_kind = k_PROJECTS;
    m_projectPreset = task ? task->projectTopic() : nullptr;
    if (!m_projectPreset)
        VLM_FAIL(QStringLiteral("expected project owner"));
    else if (m_projectPreset->folderType() != ktTopic::ft_PROJECT)
        VLM_FAIL(QStringLiteral("expected project"));
    // Marks left by an earlier use of the table would read as predecessors.
    m_project = HeldTopic(m_projectPreset);
    // Has to run before buildOutline ticks the targets of the current links, or those ticks would
    // be wiped as well.
    if (m_project)
        m_project->clearCheckMark();
    m_header = QStringLiteral("Predecessor for: %1").arg(task ? task->title() : QString());
    setWindowTitle(task ? task->title() : QString());
    buildView();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    finishSetup();
}

SelectPredecessorDlg::~SelectPredecessorDlg()
{
    // Links remain here when the dialog was not accepted, or when the task had left the outline by
    // then; acceptWindow empties the list otherwise.
    for (ktLink* l : m_newLinks)
        l->release();
    // The flags sit on the items and would outlive the dialog, showing up as ticks in the next
    // use.
    if (m_project)
        m_project->clearCheckMark();
}

void SelectPredecessorDlg::buildOutline()
{
    if (!m_project) {
        VLM_FAIL(QStringLiteral("expected project topic"));
        return;
    }
    if (!m_item) {
        VLM_FAIL(QStringLiteral("expected depend target"));
        return;
    }
    for (snc::dlink* l : m_item->links()) {
        auto* link = static_cast<ktLink*>(l);
        // A link waiting for removal must not tick its target again, since this runs after each
        // click and would undo the user's untick. New links need nothing here: their targets still
        // carry the flag from the click.
        if (m_removedLinks.count(link) == 0) {
            if (ktItem* target = link->dependItem())
                target->setItemFlag(ktItem::if_CHECK_MARK, true);
        } else {
            qCDebug(vlmLog) << "link skipped";
        }
    }
    auto* table = new TablePanel(m_scene, 0);
    table->addColumn(TaskColumns::ct_TMP_SELECT);
    table->addColumn(TaskColumns::ct_TITLE);
    table->setTopic(m_project);
    table->setCheckable([this](const ktItem* candidate) { return isCheckable(candidate); });
    table->setHintId(kPredecessorHint);
    m_scene->deletePanels();
    m_scene->setBuilder(new ProjectBuilder(m_scene, table, kPredecessorHint));
    m_view->rebuild();
}

void SelectPredecessorDlg::rebuildScene()
{
    buildOutline();
    addHudButton(hc_ACCEPT, QStringLiteral("Accept"));
    addHudButton(hc_CANCEL, QStringLiteral("Cancel"));
    qCDebug(vlmLog) << "SelectDependPopup::rebuildScene" << m_newLinks.size();
    if (m_item && (!m_item->links().empty() || !m_newLinks.empty())) {
        qCDebug(vlmLog) << "show dependencies in column" << m_item->links().size() << m_newLinks.size();
        // One width, measured on a sample text, is shared by the separator and the captions so
        // that the names form a column.
        const double w = dbp::text_width(QStringLiteral("Cancel Select Select2.."));
        addHudItem(HudButton::hb_SEPARATOR, QString(), -1, 0, w);
        for (snc::dlink* l : m_item->links()) {
            ktItem* target = l->dependItem();
            // An unticked target belongs to a link waiting for removal, so its name leaves the
            // list at once although the task still has the link. Null targets are skipped here
            // too.
            if (!isTicked(target))
                continue;
            addHudItem(HudButton::hb_BOXED_CAPTION, target->title(), kNameButtonId, target->id(), w);
            addHudItem(HudButton::hb_LINE_BREAK, QString(), -1, 0);
        }
        // Pending additions are listed after the task's present links, as they are not among its
        // links yet.
        for (ktLink* l : m_newLinks) {
            ktItem* target = l->dependItem();
            qCDebug(vlmLog).noquote() << "test-one:" << (target ? target->toDebugString() : QString())
                                      << isTicked(target);
            qCDebug(vlmLog).noquote() << "typeLabel:" << (target ? target->title() : QString());
            if (!isTicked(target))
                continue;
            addHudItem(HudButton::hb_BOXED_CAPTION, target->title(), -1, 0, w);
            addHudItem(HudButton::hb_LINE_BREAK, QString(), -1, 0);
        }
    }
    scheduleInitPostBuild();
}

void SelectPredecessorDlg::outlineTmpSelectionBoxPressed(int _id, int)
{
    // Queued by the click: the dialog may have been cancelled since.
    if (!m_item)
        return;
    ktItem* item = dbp::isDataDBOpen() ? dbp::dataDB()->itemById(_id) : nullptr;
    if (!item) {
        VLM_FAIL(QStringLiteral("failed to locate loaded item"));
        return;
    }
    if (ProtoGItem* row = m_scene->findGItem(item)) {
        row->update();
        // The flag is already switched when this runs, so it shows the new state; a refused tick
        // has to be taken back by hand. For a task linked to A, unticking A fills m_removedLinks,
        // ticking B fills m_newLinks, and ticking A again empties m_removedLinks, which leaves one
        // addition for Accept.
        if (isTicked(item)) {
            if (m_item->isSummary()) {
                // Unticked and redrawn before the box opens, so the outline behind it does not
                // show a tick that was refused.
                item->setItemFlag(ktItem::if_CHECK_MARK, false);
                row->update();
                dbp::message_box(QStringLiteral("Can't add any link to '%1' since selected node is summary topic.")
                                     .arg(m_item->title()));
                return;
            }
            if (ktLink* existing = linkTo(m_item, item)) {
                // Ticked again before Accept: the pending removal is off.
                m_removedLinks.erase(existing);
            } else {
                // The dialog owns this reference until the link goes to the task on Accept, or is
                // released on refusal, untick or close.
                auto* link = new ktLink(item);
                if (!m_item->canAcceptLink(link)) {
                    item->setItemFlag(ktItem::if_CHECK_MARK, false);
                    row->update();
                    dbp::message_box(QStringLiteral("Can't add link to '%1'. Selected item directly or indirectly "
                                                    "depens on source. Cycle links not allowed.")
                                         .arg(item->title()));
                    link->release();
                    return;
                }
                m_newLinks.push_back(link);
                qCDebug(vlmLog).noquote() << "created new link" << m_newLinks.size() << item->toDebugString()
                                          << isTicked(item);
            }
        } else if (ktLink* existing = linkTo(m_item, item)) {
            // The hold keeps the link alive while it waits, even if the task loses it meanwhile.
            // Its address therefore stays a reliable key for the comparison in acceptWindow.
            m_removedLinks.emplace(existing, HeldLink(existing));
        } else {
            // A link that was never given to the task is simply dropped, with no removal to store.
            // The loop stops after the erase, which invalidates the iterator.
            for (auto it = m_newLinks.begin(); it != m_newLinks.end(); ++it) {
                if ((*it)->dependItem() == item) {
                    (*it)->release();
                    m_newLinks.erase(it);
                    break;
                }
            }
        }
    }
    rebuildScene();
}

void SelectPredecessorDlg::acceptWindow()
{
    ktItem* task = m_item;
    // The outline may have changed since the ticks were made (a box runs
    // its own loop, and with it timers and deferred calls): a link is made
    // only to a task still in the project, a removal only of a link the
    // task still has.
    if (task && !dbp::isInDatabaseTree(task->parentTopic())) {
        qWarning("predecessors not changed: the task left the outline");
        // With no task the changes are skipped and the dialog just closes; the destructor releases
        // the pending links.
        task = nullptr;
    }
    if (task) {
        std::vector<ktLink*> removed;
        for (const auto& entry : m_removedLinks) {
            ktLink* link = entry.first;
            const auto& links = task->links();
            if (std::find(links.begin(), links.end(), static_cast<snc::dlink*>(link)) == links.end())
                continue; // gone with its target already
            removed.push_back(link);
        }
        // The links added and removed reach the file together or not at
        // all; a link leaves memory only once its row is gone for good.
        std::vector<ktLink*> added;
        std::vector<ktLink*> dropped;
        bool stored = false;
        {
            // The inner block ends the transaction before the links in memory are settled below,
            // so that step knows the final outcome.
            dbp::SqlTransaction unit(dbp::dataDB()->connection());
            // From here on stored carries the result along: each later step runs only if all
            // before it succeeded.
            stored = unit.isActive();
            // Each new link ends in exactly one of two lists, added or dropped. Links accepted
            // earlier in the loop are already on the task, so the duplicate and cycle tests take
            // them into account.
            for (ktLink* link : m_newLinks) {
                ktItem* target = link->dependItem();
                if (m_removedLinks.count(link) != 0) {
                    VLM_FAIL(QStringLiteral("internal logical error - link is listed in 'add' and 'remove' sets %1")
                                 .arg(link->id()));
                    dropped.push_back(link);
                } else if (!target || !dbp::isInDatabaseTree(target->parentTopic()) || !m_project
                           || !m_project->isAncestorOf(target)) {
                    qWarning("link not made: its target left the project");
                    dropped.push_back(link);
                } else if (task->indexOfLinkTo(target) != -1) {
                    VLM_FAIL(QStringLiteral("link already listed for target ") + task->toDebugString() + " "
                             + target->toDebugString());
                    dropped.push_back(link);
                } else if (!task->canAcceptLink(link)) {
                    VLM_FAIL(QStringLiteral("cross link detected ") + task->toDebugString() + " "
                             + target->toDebugString());
                    dropped.push_back(link);
                } else if (!stored || !task->addLink(link)) {
                    dropped.push_back(link);
                } else {
                    added.push_back(link);
                }
            }
            // All pointers have moved to added or dropped; leaving them here would make the
            // destructor release them again.
            m_newLinks.clear();
            for (ktLink* l : dropped)
                l->release();
            if (stored && !added.empty())
                stored = task->ensurePersistant(0, ktItem::pf_LINKS);
            if (stored && !removed.empty()) {
                // A copy is handed over because removed is needed again after the commit.
                std::vector<ktLink*> rows(removed);
                stored = dbp::removeLinks(dbp::dataDB()->connection(), rows);
            }
            // After a failed step commit is not even tried, and the block ends with the
            // transaction uncommitted.
            stored = stored && unit.commit();
        }
        if (stored) {
            // Memory follows the file: the removed links leave the task only after the commit. A
            // reference is released only when removeLink reports that it took the link out.
            for (ktLink* l : removed)
                if (task->removeLink(l, false))
                    l->release();
        } else {
            // Their rows were rolled back: the new links go again.
            for (ktLink* l : added)
                if (task->removeLink(l, false))
                    l->release();
            dbp::message_box(QStringLiteral("Failed to store the predecessors of '%1'.").arg(task->title()));
        }
        // The held links go last: a removed link lives until the task let it go.
        m_removedLinks.clear();
    }
    accept();
}

bool runSelectPredecessorDialog(ktItem* task)
{
    // A summary topic is turned away before any dialog is built.
    if (!task || refuseSummaryTopic(task))
        return false;
    SelectPredecessorDlg dlg(task, boxParentWindow());
    dlg.exec();
    // Tells whether the dialog still has its task at the end, not whether links changed:
    // acceptWindow leaves m_item alone even when the store failed.
    return dlg.item() != nullptr;
}
