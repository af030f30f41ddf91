#include "window/workspace-types.h"

#include "app/main-policy.h"
#include "app/main-services.h"
#include "app/outline-title-edit.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "db/db-config.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/stored-names.h"
#include "model/graph-config.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "plan/graph-views.h"
#include "plan/plan-builders.h"
#include "plan/plan-headers.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "scene/tab-control.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#define VLM_UNIT "OutlineMain"

namespace {
constexpr int kCollapsedPaneWidth = 5;
constexpr int kEnsureVisibleMargin = 50;
// How soon a plan refresh put off by an open box looks again.
constexpr int kRefreshRetryMs = 50;

QPointer<OutlineWorkspace> g_workspace;

bool isProjectViewType(int type)
{
    return type == op_PLAN_GANTT || type == op_PLAN_WBS || type == op_PLAN_CPM;
}

void setShownEnabled(QWidget* w, bool on)
{
    if (!w)
        return;
    w->setEnabled(on);
    w->setVisible(on);
}

// Selects the item's row in the scene and scrolls it into view; false when
// the scene has no row for it.
bool locateInScene(OutlineSceneBase* scene, ktItem* item)
{
    ProtoGItem* row = scene ? scene->findGItem(item) : nullptr;
    if (!row)
        return false;
    scene->selectGItem(row);
    if (QGraphicsView* v = scene->view())
        v->ensureVisible(row->gItem(), kEnsureVisibleMargin, kEnsureVisibleMargin);
    return true;
}
} // namespace

// --- the workspace --------------------------------------------------------------------------

OutlineWorkspace::OutlineWorkspace(QWidget* owner, WorkspaceHost* host) : QObject(owner), m_host(host)
{
    m_workspacePane = new QWidget(owner);
    m_workspaceLayout = new QHBoxLayout(m_workspacePane);
    m_workspaceLayout->setContentsMargins(0, 0, 0, 0);
    m_workspaceLayout->setSpacing(0);

    m_projectPane = new QWidget(m_workspacePane);
    m_projectView = new OutlineView(owner);
    // The chart is wider than the pane: its view scrolls both ways.
    m_projectView->setHorizontalScroll(true);
    m_projectScene = new OutlineSceneBase(m_projectView);
    m_projectScene->setName(QStringLiteral("project"));
    m_projectScene->setBuilder(new PlanViewBuilder(m_projectScene, new GraphViewBuilder(m_projectScene)));
    m_ganttHeader = new GanttHeader(m_projectPane);
    m_ganttHeader->setControlView(m_projectView);
    m_projectTabs = createProjectTabs();
    connect(m_projectTabs, &TabControl::tabSelected, this, &OutlineWorkspace::projectTabChanged);

    auto* paneLayout = new QHBoxLayout(m_projectPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_ganttHeader);
    column->addWidget(m_projectView);
    paneLayout->addLayout(column);
    paneLayout->addWidget(m_projectTabs);

    m_projectPane->hide();
    m_projectPane->setEnabled(false);
    m_workspacePane->hide();
    m_workspacePane->setEnabled(false);

    connect(m_projectView->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &OutlineWorkspace::ProjectView_horizontalScrollValueChanged);
    connect(m_projectView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &OutlineWorkspace::ProjectView_verticalScrollValueChanged);

    menuRunner = [](QMenu* menu) { menu->exec(last_mouse_press_pos()); };
}

OutlineWorkspace::~OutlineWorkspace()
{
    if (g_workspace == this)
        g_workspace = nullptr;
    m_projectScene->clear();
    m_projectView->setScene(nullptr);
    delete m_projectScene;
}

void OutlineWorkspace::setWspaceTabs(TabControl* tabs)
{
    if (m_wspaceTabs)
        disconnect(m_wspaceTabs, nullptr, this, nullptr);
    m_wspaceTabs = tabs;
    if (tabs)
        connect(tabs, &TabControl::tabSelected, this, &OutlineWorkspace::wspaceTabChanged);
}

void OutlineWorkspace::setMainView(OutlineView* view)
{
    if (m_mainView)
        disconnect(m_mainView->verticalScrollBar(), nullptr, this, nullptr);
    m_mainView = view;
    if (view)
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &OutlineWorkspace::verticalScrollValueChanged);
}

void OutlineWorkspace::ensurePaneShown()
{
    if (!m_workspacePane->isEnabled() || !m_workspacePane->isVisible())
        setShownEnabled(m_workspacePane, true);
}

void OutlineWorkspace::selectWspaceTabs()
{
    if (m_projectTabs)
        m_projectTabs->selectTabById(m_wspaceType);
    if (m_wspaceTabs)
        m_wspaceTabs->selectTabById(m_wspaceType);
}

void OutlineWorkspace::switchWspaceType(int type)
{
    // A title typed in place in the pane reaches its item before the pane
    // shows another view.
    finishTypedTitles();
    if (!m_workspacePane->isEnabled())
        setShownEnabled(m_workspacePane, true);
    // A pane the user dragged shut opens again for the type asked for.
    if (m_workspacePane->width() < kCollapsedPaneWidth && m_host)
        m_host->toggleInitMaximizedView();
    m_wspaceType = type;
    selectWspaceTabs();
    if (VlmModel* model = mainModel())
        model->rememberWspaceType();
    ktTopic* selected = m_host ? m_host->selectedMainTopic() : nullptr;

    while (QLayoutItem* entry = m_workspaceLayout->takeAt(0)) {
        if (QWidget* w = entry->widget())
            setShownEnabled(w, false);
        delete entry;
    }

    if (isProjectViewType(type)) {
        m_workspaceLayout->addWidget(m_projectPane);
        setShownEnabled(m_projectPane, true);
        const bool header = type == op_PLAN_GANTT && mainServices().currentMainPolicy() == op_PLAN_TABLE;
        setShownEnabled(m_ganttHeader, header);
        rebuildProjectView();
    } else if (type == op_NOTES_WSPACE) {
        QWidget* cards = m_cards ? m_cards->cardsWidget() : nullptr;
        QWidget* tabs = m_wspaceTabs;
        if (cards) {
            m_workspaceLayout->addWidget(cards);
            setShownEnabled(cards, true);
        }
        if (tabs) {
            m_workspaceLayout->addWidget(tabs);
            setShownEnabled(tabs, true);
        }
        if (m_host) {
            m_host->updateSearchStrip();
            m_host->updateIndexStrip();
        }
        if (selected && m_cards && m_cards->currentCardItem() != selected) {
            ensurePaneShown();
            m_cards->showItem(selected);
            if (m_projectTabs)
                m_projectTabs->selectTabById(op_NOTES_WSPACE);
            if (m_wspaceTabs)
                m_wspaceTabs->selectTabById(op_NOTES_WSPACE);
            return;
        }
    } else {
        VLM_FAIL(QStringLiteral("NA"));
    }
    if (selected)
        locateInScene(m_projectScene, selected);
}

void OutlineWorkspace::rebuildProjectView()
{
    VlmModel* model = mainModel();
    if (!model || !dbp::isDataDBOpen())
        return;
    ktTopic* root = model->rootTopic();
    if (!root)
        return;
    ktTopic* project = root->projectTopic();
    const bool unmade = m_host && m_host->isPlanProjectUnmade(root);
    if (unmade || (project && !project->isInOutline())) {
        // The plan's own project left the outline (into the recycle bin)
        // or is a project no more: nothing of it stays shown, and the main
        // view, rebuilt once this event is done, gives the plan up. (Not
        // the destination project instead: the user did not ask for it.)
        if (mainServices().currentMainPolicy() == op_PLAN_TABLE) {
            m_projectScene->setHoisted(nullptr);
            m_projectView->clearSceneItems();
            model->asyncCall(VlmModel::ac_REBUILD, op_UNKNOWN, nullptr, 1);
            return;
        }
        project = nullptr;
    }
    if (!project) {
        ktTopic* destination = model->destinationProject();
        if (!destination) {
            VLM_FAIL(QStringLiteral("no last project destination"));
            return;
        }
        project = destination->projectTopic();
        if (!project) {
            VLM_FAIL(QStringLiteral("expected project root ") + destination->toDebugString());
            return;
        }
        model->setRootTopic(project);
        mainServices().updateMainView(op_UNKNOWN, false);
    }
    drawProject(project);
}

void OutlineWorkspace::drawProject(ktTopic* project)
{
    m_projectScene->setHoisted(project);
    if (m_wspaceType >= op_PLAN_TABLE && m_wspaceType <= op_PLAN_CPM)
        m_projectScene->setPolicy(m_wspaceType);
    else
        VLM_FAIL(QStringLiteral("NA %1").arg(m_wspaceType));
    clearRebuildRequests();
    m_projectView->rebuild();
    if (m_wspaceType == op_PLAN_GANTT)
        m_ganttHeader->rebuild();
    // After the build, which computed a stale schedule: what it noted is
    // drawn too.
    m_drawnProjectId = project->id();
    m_drawnChange = project->hasPrjRoot() ? project->prjRoot()->changeCount() : 0;
}

bool OutlineWorkspace::projectViewIsStale() const
{
    const ktTopic* project = m_projectScene->hoisted();
    if (!project)
        return false;
    if (project->id() != m_drawnProjectId || project->folderType() != ktTopic::ft_PROJECT || !project->hasPrjRoot()
        || !project->isInOutline())
        return true;
    const ktPrjRoot* root = project->prjRoot();
    return root->changeCount() != m_drawnChange || root->isScheduleStale();
}

void OutlineWorkspace::planChanged(ktTopic*)
{
    // Which views drew which project is looked at when the refresh runs:
    // a burst of changes (a move, a delete of a subtree, a sync) is one
    // refresh.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    m_refreshLoopLevel = QThread::currentThread()->loopLevel();
    QTimer::singleShot(0, this, &OutlineWorkspace::refreshPlans);
}

bool OutlineWorkspace::planTitleBeingTyped() const
{
    if (mainServices().currentMainPolicy() != op_PLAN_TABLE)
        return false;
    for (const OutlineView* v : {m_mainView, m_projectView})
        if (v && v->titleEditor() && v->titleEditor()->isVisible())
            return true;
    return false;
}

void OutlineWorkspace::refreshPlans()
{
    // A box or menu opened since the change runs its own loop, and the
    // handler that opened it may still hold rows of these views: they are
    // drawn again once it is closed. A title typed in place in the plan
    // (in the task table, whose redraw draws the pane too, or on a box of
    // the pane) stays over what it edits, as typed: the plan is drawn once
    // its editor is closed, also when it applied nothing.
    if (QThread::currentThread()->loopLevel() > m_refreshLoopLevel || QApplication::activeModalWidget()
        || QApplication::activePopupWidget() || planTitleBeingTyped()) {
        QTimer::singleShot(kRefreshRetryMs, this, &OutlineWorkspace::refreshPlans);
        return;
    }
    m_refreshPending = false;
    if (!dbp::isDataDBOpen())
        return;
    if (m_host)
        m_host->refreshPlanTable();
    if (!isProjectViewType(m_wspaceType) || !m_projectView->isVisible() || !projectViewIsStale())
        return;
    ktTopic* project = m_projectScene->hoisted();
    const bool shown = project->folderType() == ktTopic::ft_PROJECT && project->hasPrjRoot()
        && project->isInOutline() && !(m_host && m_host->isPlanProjectUnmade(project));
    if (shown) {
        drawProject(project);
        return;
    }
    // The project left the outline or is one no more: nothing of it stays
    // drawn, and no other project is chosen in its place (the outline's
    // root may have moved on already). The plan itself gives way when its
    // table is drawn again.
    m_projectScene->setHoisted(nullptr);
    m_projectView->clearSceneItems();
    m_drawnProjectId = -1;
}

void OutlineWorkspace::applyWspaceForPolicy()
{
    const int policy = mainServices().currentMainPolicy();
    VlmModel* model = mainModel();
    if (policy == op_PLAN_TABLE) {
        int type = model ? model->wspaceType(op_PLAN_TABLE) : -1;
        if (type == -1)
            type = op_PLAN_GANTT;
        // Every project view chosen in the plan comes back with it, the
        // critical-path graph (chosen from the project strip) too.
        if (isProjectViewType(type)) {
            switchWspaceType(type);
            return;
        }
        if (type != op_NOTES_WSPACE) {
            VLM_FAIL(QStringLiteral("NA ") + dbp::viewKindName(type));
            return;
        }
    } else if (m_wspaceType != op_NOTES_WSPACE) {
        switchWspaceType(op_NOTES_WSPACE);
    }
    if (ktTopic* selected = m_host ? m_host->selectedMainTopic() : nullptr)
        showItemInCards(selected);
}

void OutlineWorkspace::showItemInCards(ktTopic* topic)
{
    if (!topic)
        return;
    ensurePaneShown();
    if (m_wspaceType != op_NOTES_WSPACE)
        switchWspaceType(op_NOTES_WSPACE);
    if (m_cards)
        m_cards->showItem(topic);
}

void OutlineWorkspace::showInNotesWspace(ktTopic* topic)
{
    VlmModel* model = mainModel();
    if (!topic || !model || model->wspaceType(mainServices().currentMainPolicy()) != op_NOTES_WSPACE)
        return;
    ensurePaneShown();
    if (!m_cards || m_cards->currentCardItem() != topic)
        showItemInCards(topic);
}

void OutlineWorkspace::projectTabChanged(int newIdx)
{
    qCDebug(vlmLog) << "projectTabChanged" << dbp::viewKindName(newIdx);
    if (newIdx != m_wspaceType)
        switchWspaceType(newIdx);
}

void OutlineWorkspace::wspaceTabChanged(int newIdx)
{
    if (newIdx != m_wspaceType)
        switchWspaceType(newIdx);
}

void OutlineWorkspace::offerWspaceSelectionMenu()
{
    QMenu menu(parent() ? qobject_cast<QWidget*>(parent()) : nullptr);
    const std::pair<const char*, int> entries[] = {{"Plan View (Gantt chart)", op_PLAN_GANTT},
                                                   {"Notes Workspace", op_NOTES_WSPACE},
                                                   {"WBS graph - Work Break Structure", op_PLAN_WBS}};
    for (const auto& entry : entries) {
        QAction* action = menu.addAction(QString::fromLatin1(entry.first));
        action->setCheckable(true);
        action->setChecked(entry.second == m_wspaceType);
        action->setData(entry.second);
        connect(action, &QAction::triggered, this, &OutlineWorkspace::toggleSelectWspaceType);
    }
    if (menuRunner)
        menuRunner(&menu);
}

int OutlineWorkspace::actionData(bool* ok) const
{
    auto* action = qobject_cast<QAction*>(sender());
    *ok = action != nullptr;
    return action ? action->data().toInt() : -1;
}

void OutlineWorkspace::toggleSelectWspaceType()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return;
    }
    bool ok = false;
    const int type = actionData(&ok);
    if (!ok || !m_host)
        return;
    switch (type) {
    case op_PLAN_TABLE:
        m_host->toggleProjectTable();
        break;
    case op_PLAN_GANTT:
        m_host->toggleProjectGantt();
        break;
    case op_PLAN_WBS:
        m_host->toggleProjectWBS();
        break;
    case op_NOTES_WSPACE:
        m_host->toggleNotesWspace();
        break;
    default:
        VLM_FAIL(QStringLiteral("NA"));
        break;
    }
}

void OutlineWorkspace::verticalScrollValueChanged(int v)
{
    if (m_wspaceType != op_PLAN_GANTT)
        return;
    QScrollBar* bar = m_projectView->verticalScrollBar();
    if (bar->value() != v)
        bar->setValue(v);
}

void OutlineWorkspace::ProjectView_verticalScrollValueChanged(int v)
{
    if (m_wspaceType != op_PLAN_GANTT)
        return;
    if (m_mainView && m_mainView->verticalScrollBar()->value() != v)
        m_mainView->verticalScrollBar()->setValue(v);
    m_projectView->viewport()->update();
}

void OutlineWorkspace::ProjectView_horizontalScrollValueChanged(int v)
{
    if (m_wspaceType != op_PLAN_GANTT)
        return;
    m_ganttHeader->setScrollValue(v);
    m_projectView->viewport()->update();
}

void OutlineWorkspace::selectGraphType()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return;
    }
    bool ok = false;
    const int id = actionData(&ok);
    VlmModel* model = mainModel();
    ktTopic* root = model ? model->rootTopic() : nullptr;
    dbp::GraphConfigManager* configs = dbp::dataDB()->graphConfigManager();
    // hasConfig, not findConfig: that one falls back to the first configuration.
    if (ok && root && id != root->gconfig() && configs && configs->hasConfig(id)) {
        root->setGConfig(id);
        rebuildProjectView();
        if (root == dataRootTopic())
            DbConfig::setRootGConfigId(id);
    }
    if (m_host)
        m_host->updateOutlineToolbar();
}

void OutlineWorkspace::graphOptions()
{
    VlmModel* model = mainModel();
    ktTopic* root = model && dbp::isDataDBOpen() ? model->rootTopic() : nullptr;
    if (!root) {
        VLM_FAIL(QStringLiteral("expected current hoisted"));
        return;
    }
    if (m_host)
        m_host->showGraphOptions(root);
}

// --- the registered workspace ---------------------------------------------------------------

void setOutlineWorkspace(OutlineWorkspace* workspace)
{
    g_workspace = workspace;
    if (!workspace) {
        dbp::setPlanChangeListener({});
        return;
    }
    dbp::setPlanChangeListener([](ktTopic* project) {
        if (OutlineWorkspace* w = g_workspace)
            w->planChanged(project);
    });
}

OutlineWorkspace* outlineWorkspace()
{
    return g_workspace;
}

int currentWspaceType()
{
    return g_workspace ? g_workspace->wspaceType() : -1;
}

void showTopicInNotesWspace(ktTopic* topic)
{
    if (g_workspace)
        g_workspace->showInNotesWspace(topic);
}
