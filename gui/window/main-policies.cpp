// The main policy: which view the main window shows, how a policy is
// chosen (tab strips, the stored value, callers anywhere in the GUI) and
// what it primes in the model. The note policy's view is MainNoteView.
#include "app/image-preview.h"
#include "app/main-policy.h"
#include "app/markup-owner.h"
#include "app/outline-title-edit.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/db-config.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "dialogs/search-box.h"
#include "editors/card-holder.h"
#include "frame/diag.h"
#include "frame/wait-cursor.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/tab-control.h"
#include "window/main-window.h"
#include "window/outline-main.h"

#include <QAction>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolBar>

#define VLM_UNIT "MainWindow"

namespace {

// Set when the outline should be rebuilt while the note policy covers it. showPolicyWidget does
// the rebuild and clears the flag when it is called without a root.
bool g_pendingOutlineRebuild = false;

void setShownEnabled(QAction* a, bool on)
{
    a->setEnabled(on);
    a->setVisible(on);
}

} // namespace

bool MainWindow::pendingOutlineRebuild()
{
    return g_pendingOutlineRebuild;
}

void MainWindow::setPendingOutlineRebuild(bool on)
{
    g_pendingOutlineRebuild = on;
}

// Puts the policy's widget on screen first, then has the model fill the list that belongs to it.
// The note policy leaves early, since openSelectedInNote makes the switch itself.
void MainWindow::setMainPolicy(int p)
{
    // No database, no view of one: the window stays closed.
    if (!dbp::isDataDBOpen())
        return;
    ktTopic* selected = selected_topic();
    // The selected topic is held because showPolicyWidget commits edits before the plan case below
    // uses the topic again.
    HeldItem hold(selected);
    if (p == op_NOTE) {
        openSelectedInNote();
        return;
    }
    // A project in the recycle bin is not planned: the project list.
    if (p == op_PLAN_TABLE && (!selected || !selected->projectTopic() || !selected->projectTopic()->isInOutline()))
        p = op_PSELECT;
    showPolicyWidget(nullptr, p);

    VlmModel* model = mainModel();
    switch (p) {
    case op_TODO:
        model->toDoCounts(true);
        model->showToDoList(0);
        break;
    case op_COLORS: {
        // Picks the lowest colour key in use, as QMap iterates in key order: counts of 0 for key 1
        // and 5 for key 3 select 3. With no count above zero, colour 0 is shown.
        const QMap<quint8, int>& counts = model->colorCounts(true);
        quint8 color = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > 0) {
                color = it.key();
                break;
            }
        }
        model->showColorList(color);
        break;
    }
    case op_SEARCH:
        // With no earlier search text there is nothing to repeat, so the search box is opened
        // instead.
        if (model->searchText().isEmpty())
            openSearchBox(QString(), 0);
        else
            model->repeatSearch();
        break;
    case op_BY_DATE:
        model->dateCounts(true);
        model->showDateList(0);
        break;
    case op_BY_TYPE:
        model->typeCounts(true);
        model->showTypeList(AppSettings::groupType());
        break;
    case op_ICARD:
        model->showIndexCards(AppSettings::cardLetter());
        break;
    case op_PLAN_TABLE:
        // The selection is not null here, as the check above has turned a plan without a selected
        // project into op_PSELECT. The project becomes the model's root and is stored as the
        // destination project.
        if (ktTopic* project = selected->projectTopic()) {
            model->setRootTopic(project);
            DbConfig::setDestProject(project->id());
        }
        updateMainView(op_UNKNOWN, false);
        break;
    default:
        updateMainView(op_UNKNOWN, false);
        break;
    }
    // Remembered for mainTabChanged, which returns to this policy when the op_BY_TYPE tab is
    // chosen.
    if (isListTabPolicy(p))
        m_listPolicy = p;
}

// Swaps the card and the outline window only when the policy changes; the root or the pending
// rebuild is handled on every call. A given root leaves the pending flag set for a later call.
void MainWindow::showPolicyWidget(ktTopic* root, int p)
{
    if (p != m_policy) {
        // The titles typed in place reach their items while the views they
        // were typed in are still shown.
        finishTypedTitles();
        // Set before the edits are committed, so a call that comes back with the same policy
        // meanwhile does not start a second swap.
        m_policy = p;
        m_mainCard->commitEdits();
        m_outlineWindow->mainScene()->setPolicy(p);
        updateActionsForPolicy();
        // Both widgets are taken out and disabled before one is put back, so the layout holds just
        // the one that fits the policy.
        for (QWidget* w : {static_cast<QWidget*>(m_mainCard), static_cast<QWidget*>(m_outlineWindow)}) {
            m_viewLayout->removeWidget(w);
            w->hide();
            w->setEnabled(false);
        }
        // Done for either widget; in the note policy, showComment and showImage bring back the
        // toolbar they need afterwards.
        hideEditToolbars();
        if (p == op_NOTE) {
            m_viewLayout->addWidget(m_mainCard);
            m_mainCard->setEnabled(true);
            m_mainCard->show();
        } else {
            m_viewLayout->addWidget(m_outlineWindow);
            m_outlineWindow->setEnabled(true);
            m_outlineWindow->show();
            updateToolbarForPolicy();
            m_outlineWindow->applyWspaceForPolicy();
        }
    }
    if (root) {
        if (VlmModel* model = mainModel())
            model->setRootTopic(root);
    } else if (g_pendingOutlineRebuild) {
        m_outlineWindow->rebuild();
        g_pendingOutlineRebuild = false;
    }
}

// Switches to p, or just refreshes the outline when p is -1 or already current. With force,
// setMainPolicy runs even for the current policy and primes its list again.
void MainWindow::updateMainView(int p, bool force)
{
    // Asked from a reaction to a selection change (the card storing its
    // form as it shows the next row): done once its event is.
    if (OutlineSceneBase::selectionReactionRunning()) {
        // The zero timer runs from the event loop, after the current event. The window is its
        // context, so the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, this, [this, p, force] { updateMainView(p, force); });
        return;
    }
    bool switched = false;
    if ((p != -1 && p != m_policy) || force) {
        setMainPolicy(p);
        switched = true;
    }
    // Tested after the switch, so it sees the new policy. The covered outline is only flagged; a
    // visible one is rebuilt unless setMainPolicy has just dealt with it.
    if (m_policy == op_NOTE)
        g_pendingOutlineRebuild = true;
    else if (!switched)
        m_outlineWindow->rebuild();
}

// Rebuilds the outline without touching the policy, with the same delay during a selection
// reaction and the same flag under the note policy.
void MainWindow::refreshMainView()
{
    if (OutlineSceneBase::selectionReactionRunning()) {
        QTimer::singleShot(0, this, [this] { refreshMainView(); });
        return;
    }
    if (m_policy == op_NOTE)
        g_pendingOutlineRebuild = true;
    else
        m_outlineWindow->rebuild();
}

void MainWindow::showItemInPolicy(ktItem* item, int p)
{
    // An item that is not a topic casts to null, so the policy changes but the model's root stays.
    showPolicyWidget(dynamic_cast<ktTopic*>(item), p);
    if (VlmModel* model = mainModel())
        model->asyncCall(VlmModel::ac_LOCATE_SELECTION, -1, nullptr, 1);
}

// Selects the item's row and returns whether one was found, changing root and policy where the
// item could not be seen otherwise. A null item gives false.
bool MainWindow::locateItemInOutline(ktItem* item)
{
    if (!item)
        return false;
    HeldItem hold(item);
    VlmModel* model = mainModel();
    ktTopic* root = model ? model->outlineRoot() : nullptr;
    // An item outside the subtree on show can have no row in it, so the model goes back to the
    // database's root.
    if (root && root != item && !root->isAncestorOf(item))
        model->setRootTopic(dbp::dataDB()->root());
    int p = m_policy;
    // These four policies are kept; from any other, such as op_TODO or op_NOTE, the search moves
    // to op_CLASSIC.
    if (p != op_CLASSIC && p != op_FIT && p != op_PLAN_TABLE && p != op_PLAN_WBS)
        p = op_CLASSIC;
    showPolicyWidget(nullptr, p);
    // Ancestors are expanded before the refresh, so that the rebuilt outline can hold a row for
    // the item.
    item->expandAncestors();
    refreshMainView();
    OutlineSceneBase* scene = m_outlineWindow->mainScene();
    bool located = scene->findGItem(item) != nullptr;
    if (located)
        scene->selectGItem(scene->findGItem(item));
    if (!located) {
        VLM_FAIL(QStringLiteral("item is not located, trying root with classic policy ") + item->title());
        // The second and last try: the whole database in the classic policy. If the row is missing
        // here too, the result is false and the view stays switched.
        showPolicyWidget(dbp::dataDB()->root(), op_CLASSIC);
        refreshMainView();
        ProtoGItem* row = scene->findGItem(item);
        located = row != nullptr;
        if (row)
            scene->selectGItem(row);
    }
    return located;
}

// Offers the note actions under op_NOTE, neither group under op_PLAN_WBS and the item actions
// elsewhere, then brings the tab strips in line with the policy.
void MainWindow::updateActionsForPolicy()
{
    if (m_policy == op_NOTE) {
        for (QAction* a : m_itemActions)
            setShownEnabled(a, false);
        for (QAction* a : m_noteActions)
            setShownEnabled(a, true);
    } else if (m_policy == op_PLAN_WBS) {
        for (QAction* a : m_itemActions)
            setShownEnabled(a, false);
        for (QAction* a : m_noteActions)
            setShownEnabled(a, false);
    } else {
        for (QAction* a : m_itemActions)
            setShownEnabled(a, true);
        for (QAction* a : m_noteActions)
            setShownEnabled(a, false);
        if (m_acceptMarkedAction) {
            std::vector<ktImageAttachment*> marked;
            collect_marked_images(marked);
            // The loop above has just shown this action with the rest, so it is set again: it
            // needs a markup owner and at least one marked image. Three images give "Accept
            // marked-up - [3] images".
            const bool offer = markup_owner() && !marked.empty();
            if (offer)
                m_acceptMarkedAction->setText(QStringLiteral("Accept marked-up - [%1] images").arg(marked.size()));
            setShownEnabled(m_acceptMarkedAction, offer);
        }
    }
    if (m_policy == op_UNKNOWN)
        return;
    m_mainTabs->selectTabById(m_policy);
    // The search policies have their own strip in the outline window; on the main strip the
    // op_BY_TYPE tab stands for them all.
    if (hasSearchStrip(m_policy)) {
        if (TabControl* grep = m_outlineWindow->searchTabs())
            grep->selectTabById(m_policy);
        m_mainTabs->selectTabById(op_BY_TYPE);
    }
}

void MainWindow::updateToolbarForPolicy()
{
    m_outlineWindow->createToolbars();
    switch (m_policy) {
    case op_CLASSIC: showOnlyToolbar(outlineToolbar); break;
    case op_TODO:
    case op_COLORS:
    case op_SEARCH:
    case op_BY_DATE:
    case op_BY_TYPE:
        showOnlyToolbar(searchToolbar);
        m_outlineWindow->updateGrepCombos();
        break;
    case op_FIT: showOnlyToolbar(moveToolbar); break;
    case op_ICARD: showOnlyToolbar(cardToolbar); break;
    case op_PLAN_TABLE: showOnlyToolbar(planToolbar); break;
    // Fails the check and leaves the toolbars as they were, while the default case hides them.
    case op_PLAN_WBS: VLM_FAIL(QStringLiteral("NA")); break;
    default: showOnlyToolbar(nullptr); break;
    }
}

void MainWindow::showOnlyToolbar(QToolBar* toolbar)
{
    // A null toolbar matches no entry, so all of them are hidden and disabled.
    for (QToolBar* t : m_toolbars) {
        const bool on = t == toolbar;
        t->setEnabled(on);
        t->setVisible(on);
    }
}

// The index is a policy number, compared directly with m_policy.
void MainWindow::mainTabChanged(int newIdx)
{
    if (newIdx == m_policy || !dbp::isDataDBOpen())
        return;
    // Called before the switch, while the policy being left is still current.
    if (VlmModel* model = mainModel())
        model->rememberWspaceType();
    if (m_outlineWindow && m_outlineWindow->mainView())
        m_outlineWindow->mainView()->scrollHomeOnNextReset();
    if (newIdx == op_BY_TYPE)
        newIdx = m_listPolicy;
    setMainPolicy(newIdx);
}

void MainWindow::outlinePolicyChanged()
{
    // sender() is null unless a signal made the call, so a direct call does nothing. The policy
    // number travels in the action's data.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    dbp::WaitCursor wait;
    // A policy is switched to even when it is the current one.
    const int p = action->data().toInt();
    updateMainView(p, p != op_UNKNOWN);
}

// --- the main note view ---------------------------------------------------------------

void MainWindow::openItem(ktItem* item, int mode)
{
    m_noteView->openItem(item, mode);
}

void MainWindow::showComment(ktComment* note)
{
    m_noteView->showComment(note);
}

void MainWindow::showImage(ktItem* item, ktImageAttachment* image)
{
    m_noteView->showImage(item, image);
}

void MainWindow::showTopic(ktItem* topic)
{
    m_noteView->showTopic(topic);
}

// The policy changes only once there is an item to show; if none is found or made, the current
// view stays.
void MainWindow::openSelectedInNote()
{
    m_noteView->openSelectedInNote();
}

void MainWindow::hideEditToolbars()
{
    m_noteView->hideEditToolbars();
}

// MainNoteView calls this before it fills the card. When the note policy is already on, there is
// no swap and the edit toolbars stay.
void MainWindow::showNotePolicy()
{
    showPolicyWidget(nullptr, op_NOTE);
}

void MainWindow::addFilterControls(QToolBar* toolbar)
{
    m_outlineWindow->addFilterControls(toolbar);
}

ktTopic* MainWindow::rememberedTopic()
{
    return m_outlineWindow->rememberedTopic();
}
