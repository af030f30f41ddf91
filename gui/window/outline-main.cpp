#include "window/outline-main.h"

#include "app/gui-helpers.h"
#include "app/main-policy.h"
#include "app/outline-title-edit.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "editors/card-holder.h"
#include "editors/wspace-cards-layout.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "plan/graph-hud.h"
#include "plan/graph-options.h"
#include "plan/plan-headers.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "scene/tab-control.h"
#include "window/main-window.h"

#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QMetaObject>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#define VLM_UNIT "OutlineMain"

namespace {

QPointer<OutlineMain> g_outlineMain;

constexpr int kMinOutlinePane = 150;
constexpr int kNotePanelDefault = 200;
constexpr int kNotePanelMin = 150;
constexpr int kNotePanelMax = 1200;
constexpr int kMaxSlotName = 127;

void setShownEnabled(QWidget* w, bool on)
{
    if (!w)
        return;
    if (w->isEnabled() != on)
        w->setEnabled(on);
    if (w->isVisible() != on)
        w->setVisible(on);
}

// Marks the closed-database picture among the main scene's items, so that a
// resize moves it instead of making the closed view anew.
constexpr int kClosedPictureKey = 0x7c10;

QGraphicsItem* closedPicture(QGraphicsScene* scene)
{
    for (QGraphicsItem* item : scene->items())
        if (item->data(kClosedPictureKey).toBool())
            return item;
    return nullptr;
}

// In the middle of the view's visible part.
void centreClosedPicture(QGraphicsItem* picture, QGraphicsView* view, int size)
{
    const QSize vp = view->viewport()->size();
    picture->setPos(view->mapToScene(QPoint((vp.width() - size) / 2, (vp.height() - size) / 2)));
}

} // namespace

OutlineMain* outlineMain()
{
    return g_outlineMain;
}

OutlineMain::OutlineMain(QWidget* mainWindow) : QMainWindow(mainWindow)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Not a window of its own: it lives in the main window's view layout.
    setWindowFlags(Qt::Widget);

    m_mainView = new OutlineView(this);
    m_searchTabs = createSearchTabs();
    connect(m_searchTabs, &TabControl::tabSelected, this, &OutlineMain::grepTabChanged);

    m_mainScene = new OutlineScene(m_mainView);
    m_mainScene->setName(QStringLiteral("main"));
    m_mainScene->enableGenie();

    m_indexTabs = createIndexTabs();
    connect(m_indexTabs, &TabControl::tabSelected, this, &OutlineMain::indexTabChanged);

    auto* outlinePane = new QWidget;
    auto* paneLayout = new QHBoxLayout(outlinePane);
    zero_layout_margins(paneLayout);
    auto* column = new QVBoxLayout;
    zero_layout_margins(column);
    m_tableHeader = new TablePanelHeader(outlinePane);
    m_tableHeader->setControlView(m_mainView);
    column->addWidget(m_tableHeader);
    m_outlineRowLayout = new QHBoxLayout;
    zero_layout_margins(m_outlineRowLayout);
    m_outlineRowLayout->addWidget(m_indexTabs);
    m_outlineRowLayout->addWidget(m_mainView);
    column->addLayout(m_outlineRowLayout);
    paneLayout->addLayout(column);

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->addWidget(outlinePane);
    connect(m_splitter, &QSplitter::splitterMoved, this, &OutlineMain::noteSplitterMoved);

    // The right pane: the project view and its scene, the Gantt header, the
    // note cards with the second strip of workspace types.
    m_workspace = new OutlineWorkspace(this, this);
    m_wspaceTabs = createProjectTabs();
    // Ours until the notes workspace puts it beside its cards.
    m_wspaceTabs->setParent(m_workspace->workspacePane());
    m_workspace->setWspaceTabs(m_wspaceTabs);
    m_workspace->setMainView(m_mainView);
    m_cardsLayout = new WspaceCardsLayout(m_workspace->workspacePane());
    m_cardsLayout->setEnabled(false);
    m_cardsLayout->hide();
    m_workspace->setCards(m_cardsLayout);
    m_splitter->addWidget(m_workspace->workspacePane());
    // The note pane keeps the width it was given (stored, or as the user
    // left it) when the window grows or is maximised; the outline pane
    // takes the rest. The start sizes may be given before the window has
    // its final size.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->installEventFilter(this);
    // The HUD buttons of the graphs report here; their menus change the
    // project view's zoom and the path count, and their graph-type entries
    // run the workspace's slots.
    m_graphHud = new GraphHudCommands(this, m_workspace->projectView(), m_workspace, this);

    m_mainScene->options[QStringLiteral("sync-sel-2-main-outline")] = true;
    projectScene()->options[QStringLiteral("sync-sel-2-main-outline")] = true;

    setCentralWidget(m_splitter);
    setShownEnabled(workspacePane(), false);
    setShownEnabled(m_searchTabs, false);
    setShownEnabled(m_indexTabs, false);
    setShownEnabled(m_wspaceTabs, false);
    setShownEnabled(m_tableHeader, false);
    setShownEnabled(m_workspace->ganttHeader(), false);

    // Over the main view while no database is open: what happened and the
    // way back, also where the File menu offers no Open.
    m_closedNotice = new QWidget(m_mainView->viewport());
    auto* noticeLayout = new QVBoxLayout(m_closedNotice);
    m_closedText = new QLabel(m_closedNotice);
    m_closedText->setTextFormat(Qt::PlainText);
    m_closedText->setAlignment(Qt::AlignCenter);
    m_reopenButton = new QPushButton(QStringLiteral("Open database"), m_closedNotice);
    noticeLayout->addWidget(m_closedText);
    noticeLayout->addWidget(m_reopenButton, 0, Qt::AlignHCenter);
    connect(m_reopenButton, &QPushButton::released, this, [] {
        if (MainWindow* mw = ::mainWindow())
            mw->reopenDatabase();
    });
    m_closedNotice->hide();
    m_mainView->viewport()->installEventFilter(this);

    g_outlineMain = this;
    setOutlineWorkspace(m_workspace);
    createItemActions();
}

OutlineMain::~OutlineMain()
{
    if (g_outlineMain == this)
        g_outlineMain = nullptr;
    if (outlineWorkspace() == m_workspace)
        setOutlineWorkspace(nullptr);
    // The scene goes before the views and panels it refers to.
    m_mainScene->clear();
    m_mainView->setScene(nullptr);
    delete m_mainScene;
    m_mainScene = nullptr;
}

ProtoGItem* OutlineMain::selectedGItem() const
{
    return m_mainScene ? m_mainScene->selectedGItem(false) : nullptr;
}

void OutlineMain::selectNeighbour(bool up)
{
    m_mainScene->selectNeighbour(up);
}

void OutlineMain::editSelectedTitle()
{
    m_mainView->editTitle(false, nullptr);
}

void OutlineMain::updateViewport()
{
    m_mainView->viewport()->update();
}

void OutlineMain::updateItem(ktItem* item)
{
    if (item && dbp::isDataDBOpen())
        m_mainScene->updateItem(item);
}

void OutlineMain::refreshItem(ktItem* item)
{
    const int p = currentMainPolicy();
    if (p != op_CLASSIC && p != op_FIT && p != op_ICARD && p != op_PLAN_TABLE)
        return;
    if (ProtoGItem* row = m_mainScene->findGItem(item)) {
        row->createSecondaryItems();
        row->gItem()->update();
    }
}

void OutlineMain::locateItem(ktItem* item)
{
    if (!m_mainView || !item)
        return;
    if (item->id() == -1) {
        VLM_FAIL(QStringLiteral("expected valid DBID ") + item->toDebugString());
        return;
    }
    m_rememberedId = item->id();
    m_mainView->setReselectItem(item);
}

ktTopic* OutlineMain::rememberedTopic() const
{
    if (m_rememberedId == -1 || !dbp::isDataDBOpen())
        return nullptr;
    return dynamic_cast<ktTopic*>(dbp::dataDB()->itemById(m_rememberedId));
}

ktTopic* OutlineMain::currentProjectTopic()
{
    VlmModel* model = mainModel();
    if (!model || !dbp::isDataDBOpen())
        return nullptr;
    ktTopic* root = model->rootTopic();
    if (root && root->folderType() == ktTopic::ft_PROJECT && root->isInOutline())
        return root;
    if (ktTopic* selected = selected_topic()) {
        ktTopic* project = selected->projectTopic();
        if (project && project->isInOutline())
            return project;
    }
    return model->destinationProject();
}

QPoint OutlineMain::toolbarPopupPos(int x) const
{
    MainWindow* mw = ::mainWindow();
    if (!mw || !mw->outlineToolbar)
        return QPoint(0, 0);
    return mw->outlineToolbar->mapToGlobal(QPoint(x, 0));
}

void OutlineMain::showDisconnected()
{
    m_mainView->clearSceneItems();
    auto* picture =
        m_mainScene->addPixmap(QPixmap(QStringLiteral(":vlm/images/unix/disconnected.png")));
    picture->setData(kClosedPictureKey, true);
    centreClosedPicture(picture, m_mainView, kDisconnectedSize);
    // Plainly closed: nothing of a view stays around the picture.
    for (QWidget* w : {static_cast<QWidget*>(m_searchTabs), static_cast<QWidget*>(m_indexTabs),
                       static_cast<QWidget*>(m_wspaceTabs), static_cast<QWidget*>(m_tableHeader),
                       static_cast<QWidget*>(m_workspace->ganttHeader()), workspacePane()})
        setShownEnabled(w, false);

    QString name = dbp::lastDBName();
    if (name.isEmpty())
        name = AppSettings::lastDbName();
    const QString which = name == QLatin1String("default") ? QStringLiteral("the default database")
                                                           : QStringLiteral("'%1'").arg(name);
    QString text = QStringLiteral("No database is open.\nPress Open database to open %1 again.").arg(which);
    if (AppSettings::supportLevel() != 0)
        text += QStringLiteral("\nFile / Open opens another one.");
    m_closedText->setText(text);
    m_closedNotice->show();
    placeClosedNotice();
}

void OutlineMain::placeClosedNotice()
{
    m_closedNotice->adjustSize();
    const QSize vp = m_mainView->viewport()->size();
    const int top = (vp.height() - kDisconnectedSize) / 2 + kDisconnectedSize + kClosedNoticeGap;
    m_closedNotice->move((vp.width() - m_closedNotice->width()) / 2, top);
}

bool OutlineMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_splitter && event->type() == QEvent::Resize && m_startSizesPending)
        m_splitter->setSizes(splitterStartSizes(m_splitter->width() - m_splitter->handleWidth()));
    // The picture and the notice stay in the middle of a view that grows
    // (the window is maximised after the first open failed); what they show
    // does not change with the size.
    if (watched == m_mainView->viewport() && event->type() == QEvent::Resize && m_closedNotice->isVisible()
        && !dbp::isDataDBOpen()) {
        if (QGraphicsItem* picture = closedPicture(m_mainScene)) {
            centreClosedPicture(picture, m_mainView, kDisconnectedSize);
            placeClosedNotice();
        } else {
            showDisconnected();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool OutlineMain::isPlanProjectUnmade(const ktTopic* topic) const
{
    return topic && m_planProjectId != -1 && topic->id() == m_planProjectId
           && topic->folderType() != ktTopic::ft_PROJECT;
}

void OutlineMain::refreshPlanTable()
{
    if (currentMainPolicy() != op_PLAN_TABLE || m_planProjectId == -1)
        return;
    const ktTopic* project = m_mainScene->hoisted();
    // A project deleted, binned or converted: the command that did it gives
    // the plan up, the outline's root may have moved on already.
    if (!project || project->id() != m_planProjectId || project->folderType() != ktTopic::ft_PROJECT
        || !project->hasPrjRoot() || !project->isInOutline())
        return;
    const ktPrjRoot* root = project->prjRoot();
    if (root->changeCount() == m_tableDrawnChange && !root->isScheduleStale())
        return;
    // A title being typed in the table is kept; its end rebuilds the view.
    if (m_mainView->titleEditor() && m_mainView->titleEditor()->isVisible())
        return;
    updateMainView(op_UNKNOWN, false);
}

bool OutlineMain::leaveRootThatLeftOutline(int policy)
{
    VlmModel* model = mainModel();
    ktTopic* root = model->rootTopic();
    ktTopic* top = dataRootTopic();
    if (!root || !top || root == top)
        return false;
    // A plan shows a project of the outline, not one in the recycle bin nor
    // the one it showed once that is a project no more (converted here, or
    // by a sync); the other views show a binned topic as well, not a
    // deleted one that is only held here.
    const bool project = root->folderType() == ktTopic::ft_PROJECT;
    const bool plan = policy == op_PLAN_TABLE && (project || isPlanProjectUnmade(root));
    const bool gone = plan ? !project || !root->isInOutline() : !top->isAncestorOf(root);
    if (!gone)
        return false;
    if (project || !plan)
        qCDebug(vlmLog) << "<<< outline root left the outline" << root->title();
    else
        qCDebug(vlmLog) << "<<< the plan's project is no project now" << root->title();
    model->setRootTopic(top);
    if (!plan)
        return false;
    m_planProjectId = -1;
    // Nothing of it stays in the project view, which drew it as a project.
    projectScene()->setHoisted(nullptr);
    projectView()->clearSceneItems();
    // As after deleting the project in its table: the whole outline.
    updateMainView(op_CLASSIC, false);
    return true;
}

void OutlineMain::rebuild()
{
    if (!dbp::isDataDBOpen()) {
        showDisconnected();
        return;
    }
    m_closedNotice->hide();
    const int p = currentMainPolicy();
    if (p == op_UNKNOWN) {
        // Open but not attached yet: nothing to show.
        m_mainView->clearSceneItems();
        return;
    }
    updateHeaders();
    VlmModel* model = mainModel();
    if (leaveRootThatLeftOutline(p))
        return;
    if (p != op_PLAN_TABLE)
        m_planProjectId = -1;
    switch (p) {
    case op_CLASSIC:
    case op_FIT:
    case op_ICARD:
    case op_PLAN_WBS: {
        if (!model->rootTopic()) {
            VLM_FAIL(QStringLiteral("expected current hoisted"));
            return;
        }
        m_mainScene->setHoisted(model->rootTopic());
        break;
    }
    case op_PLAN_TABLE: {
        ktTopic* project = currentProjectTopic();
        if (!project) {
            VLM_FAIL(QStringLiteral("expected project"));
            return;
        }
        model->setRootTopic(project);
        m_mainScene->setHoisted(project);
        m_planProjectId = project->id();
        break;
    }
    default: break;
    }
    m_mainView->rebuild();
    // After the build, which computed a stale schedule: what it noted is
    // drawn too.
    if (p == op_PLAN_TABLE && m_mainScene->hoisted() && m_mainScene->hoisted()->hasPrjRoot())
        m_tableDrawnChange = m_mainScene->hoisted()->prjRoot()->changeCount();
    updateOutlineToolbar();
    const int type = wspaceType();
    if (p == op_PLAN_TABLE && type >= op_PLAN_GANTT && type <= op_PLAN_CPM)
        m_workspace->rebuildProjectView();
    setShownEnabled(m_wspaceTabs, p == op_PLAN_TABLE && type == op_NOTES_WSPACE);
    updateSearchStrip();
    updateIndexStrip();
}

void OutlineMain::noteSplitterMoved(int, int)
{
    // The pane's own width: what comes back at the next start.
    m_notePanelWidth = m_splitter->sizes().value(1);
    m_startSizesPending = false;
}

QList<int> OutlineMain::splitterStartSizes(int mainWidth) const
{
    int n = AppSettings::notePanelWidth();
    if (n < kNotePanelMin || n > kNotePanelMax)
        n = kNotePanelDefault;
    const int left = std::max(mainWidth - n, kMinOutlinePane);
    return {left, mainWidth - left};
}

void OutlineMain::toggleInitMaximizedView()
{
    // Given on the splitter's own width (the main window's is wider by the
    // tab column), so the note pane gets exactly the stored width; and
    // given again while the window still grows to its maximised size,
    // until the user moves the splitter.
    m_splitter->setSizes(splitterStartSizes(m_splitter->width() - m_splitter->handleWidth()));
    m_startSizesPending = true;
}

void OutlineMain::updateOutlineToolbar()
{
    VlmModel* model = mainModel();
    // The root as set: the toolbar update never makes one.
    if (!model || !dbp::isDataDBOpen() || !model->outlineRoot()) {
        VLM_FAIL(QStringLiteral("expected current hoisted"));
        return;
    }
    updateWindowTitle();
}

void OutlineMain::updateWindowTitle()
{
    VlmModel* model = mainModel();
    ktTopic* root = model && dbp::isDataDBOpen() ? model->rootTopic() : nullptr;
    if (!root) {
        setMainWindowTitle(QString());
        return;
    }
    const QString title = root->title();
    QString text = title.left(kTitleKeep);
    if (title.size() > kTitleCutMark)
        text += QStringLiteral("..");
    setMainWindowTitle(text);
}

void OutlineMain::updateHeaders()
{
    const bool table = currentMainPolicy() == op_PLAN_TABLE;
    setShownEnabled(m_tableHeader, table);
    setShownEnabled(m_workspace->ganttHeader(), table && wspaceType() == op_PLAN_GANTT);
}

void OutlineMain::updateSearchStrip()
{
    if (!m_searchTabs) {
        VLM_FAIL(QStringLiteral("expected grep tab object"));
        return;
    }
    if (hasSearchStrip(currentMainPolicy())) {
        if (workspaceLayout()->indexOf(m_searchTabs) < 0)
            workspaceLayout()->addWidget(m_searchTabs);
        setShownEnabled(m_searchTabs, true);
    } else {
        setShownEnabled(m_searchTabs, false);
    }
}

void OutlineMain::updateIndexStrip()
{
    if (!m_indexTabs) {
        VLM_FAIL(QStringLiteral("expected index tab object"));
        return;
    }
    setShownEnabled(m_indexTabs, currentMainPolicy() == op_ICARD);
}

void OutlineMain::invokeSlot(const char* name)
{
    const QByteArray slot = QByteArray(name).left(kMaxSlotName);
    QMetaObject::invokeMethod(this, slot.constData(), Qt::QueuedConnection);
}

void OutlineMain::applyWspaceForPolicy()
{
    // Another policy: a plan shown next finds its project anew.
    m_planProjectId = -1;
    m_workspace->applyWspaceForPolicy();
}

ktTopic* OutlineMain::selectedMainTopic()
{
    ProtoGItem* row = selectedGItem();
    return row ? dynamic_cast<ktTopic*>(row->item()) : nullptr;
}

void OutlineMain::showGraphOptions(ktTopic*)
{
    // The popup reads the outline root itself.
    ::showGraphOptions();
}

void OutlineMain::outlineHudButtonPressed(int _id, int _data)
{
    m_graphHud->outlineHudButtonPressed(_id, _data);
}

void OutlineMain::onMainOutlineSelection(ktItem* item)
{
    if (!item)
        return;
    if (currentMainPolicy() == op_PSELECT) {
        // The row of the list's command buttons stands for no project.
        if (item->id() == -1)
            return;
        if (VlmModel* model = mainModel())
            model->asyncCall(VlmModel::ac_PLAN_TABLE, item->id(), nullptr, 1);
        return;
    }
    // A rebuild selects the row it had again (a job's end refreshes the
    // outline while the user types): a card the user made current since,
    // in a workspace of several, keeps what it shows and the keyboard its
    // note. An empty card still shows the selection.
    const bool again = item->id() != -1 && item->id() == m_selectionShownId;
    m_selectionShownId = item->id();
    if (again && m_cardsLayout && m_cardsLayout->currentCardItem())
        return;
    showTopicInNotesWspace(dynamic_cast<ktTopic*>(item));
}

void OutlineMain::grepTabChanged(int newIdx)
{
    updateMainView(newIdx, true);
}

void OutlineMain::indexTabChanged(int data)
{
    if (VlmModel* model = mainModel())
        model->asyncCall(VlmModel::ac_INDEX_CARDS, data, nullptr, 1);
}

void OutlineMain::IndexCardSelectionTypeChanged(int type)
{
    AppSettings::setCardSelType(type == 2 ? 9 : 10);
    if (MainWindow* mw = ::mainWindow())
        mw->setMainPolicy(mw->policy());
}

// --- OutlineServices ------------------------------------------------------------------

QGraphicsScene* OutlineMain::mainGraphicsScene()
{
    return m_mainScene;
}

QGraphicsScene* OutlineMain::projectGraphicsScene()
{
    return projectScene();
}

ktItem* OutlineMain::sceneSelectedItem()
{
    ProtoGItem* row = m_mainScene ? m_mainScene->selectedGItem(true) : nullptr;
    return row ? row->item() : nullptr;
}

void OutlineMain::onRowSelected(QGraphicsScene* scene, ktItem* item)
{
    if (scene && scene == mainGraphicsScene())
        onMainOutlineSelection(item);
}

ktItem* OutlineMain::selectDefaultRow()
{
    if (!m_mainScene)
        return nullptr;
    for (int i = 0; i < m_mainScene->panelCount(); ++i) {
        ProtoPanel* panel = m_mainScene->panelAt(i);
        if (panel->skipsDefaultSelection())
            continue;
        if (panel->rows().empty())
            return nullptr;
        ProtoGItem* row = panel->rows().front();
        // Taken first: the selection's reactions may rebuild the scene.
        ktItem* item = row->item();
        m_mainScene->selectGItem(row);
        return item;
    }
    return nullptr;
}

void OutlineMain::clearSelection()
{
    if (m_mainScene)
        m_mainScene->clearSelection();
}

void OutlineMain::deletePanels()
{
    m_mainScene->deletePanels();
}

bool OutlineMain::isCardWorkspaceVisible()
{
    return m_cardsLayout->isVisible();
}

NoteCardView* OutlineMain::workspaceCurrentCard()
{
    return m_cardsLayout->currentCard();
}

QList<NoteCardView*> OutlineMain::workspaceCards()
{
    QList<NoteCardView*> cards;
    for (CardHolder* c : m_cardsLayout->cards())
        cards << c;
    return cards;
}

int OutlineMain::workspaceLayoutType()
{
    return m_cardsLayout->layoutType();
}

void OutlineMain::setWorkspaceLayoutType(int type)
{
    m_cardsLayout->setLayoutType(type);
}
