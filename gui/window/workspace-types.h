#pragma once
// The workspace: the right pane of the outline window. Its content is the
// workspace type - a project view drawn in the "project" scene (Gantt chart
// 12, work-breakdown graph 13, critical-path graph 14) or the notes
// workspace with its cards (15); 11 leaves it empty. The type is switched
// from two tab strips, a popup menu and the outline commands, and the model
// remembers it per main policy, so each policy comes back with its own
// workspace. In the Gantt type the project view scrolls with the main
// outline and with the Gantt header.
//
// OutlineWorkspace holds the pane, the project view with its scene and the
// Gantt header; what belongs to the outline window (its commands, the
// cards, the tab strips, the main view) comes in through WorkspaceHost and
// two small interfaces. GUI thread only.

#include "editors/workspace-cards.h"

#include <QObject>

#include <functional>

class GanttHeader;
class OutlineSceneBase;
class OutlineView;
class QAction;
class QHBoxLayout;
class QMenu;
class QWidget;
class TabControl;
class ktItem;
class ktTopic;

// What the outline window does for the workspace.
class WorkspaceHost {
public:
    virtual ~WorkspaceHost() = default;
    // Restores the splitter sizes of a collapsed pane.
    virtual void toggleInitMaximizedView() {}
    virtual void updateSearchStrip() {}
    virtual void updateIndexStrip() {}
    virtual void updateOutlineToolbar() {}
    // The topic of the main scene's selected row, tool rows excluded.
    virtual ktTopic* selectedMainTopic() { return nullptr; }
    // The outline commands that switch to a type.
    virtual void toggleProjectTable() {}
    virtual void toggleProjectGantt() {}
    virtual void toggleProjectWBS() {}
    virtual void toggleNotesWspace() {}
    // The graph options popup of the outline root.
    virtual void showGraphOptions(ktTopic* root) { (void)root; }
    // The topic is the project the plan showed, and a project no more
    // (converted here, or by a sync).
    virtual bool isPlanProjectUnmade(const ktTopic* topic) const { (void)topic; return false; }
    // The task table of the main view drawn again when its project changed
    // since it was drawn.
    virtual void refreshPlanTable() {}
};

class OutlineWorkspace : public QObject {
    Q_OBJECT
public:
    // The pane and the project view are made as children of owner (the
    // outline window), which also owns the project view's rows' requests.
    OutlineWorkspace(QWidget* owner, WorkspaceHost* host);
    ~OutlineWorkspace() override;

    // The notes workspace's cards and the strip of workspace types beside
    // them (not owned); its tabs switch the type.
    void setCards(WorkspaceCards* cards) { m_cards = cards; }
    void setWspaceTabs(TabControl* tabs);
    TabControl* wspaceTabs() const { return m_wspaceTabs; }
    // The strip of workspace types beside the project view (ours).
    TabControl* projectTabs() const { return m_projectTabs; }
    // The main outline's view, whose vertical scrolling the Gantt chart
    // follows.
    void setMainView(OutlineView* view);

    QWidget* workspacePane() const { return m_workspacePane; }
    QHBoxLayout* workspaceLayout() const { return m_workspaceLayout; }
    QWidget* projectPane() const { return m_projectPane; }
    OutlineView* projectView() const { return m_projectView; }
    OutlineSceneBase* projectScene() const { return m_projectScene; }
    GanttHeader* ganttHeader() const { return m_ganttHeader; }
    int wspaceType() const { return m_wspaceType; }

    void switchWspaceType(int type);
    void rebuildProjectView();
    // A project noted a change (ktPrjRoot::noteChange): once the current
    // event is done, every open plan view that drew an older state of its
    // project is drawn again, as a fresh open would draw it.
    void planChanged(ktTopic* project);
    // The project view shows a state of its project older than the
    // project's (or a project gone from the outline).
    bool projectViewIsStale() const;
    void applyWspaceForPolicy();
    void showItemInCards(ktTopic* topic);
    void showInNotesWspace(ktTopic* topic);
    void selectWspaceTabs();

    // Runs the workspace menu; tests replace it. Default: modal at the
    // last mouse press.
    std::function<void(QMenu*)> menuRunner;

public slots:
    void projectTabChanged(int newIdx);
    void wspaceTabChanged(int newIdx);
    void offerWspaceSelectionMenu();
    void toggleSelectWspaceType();
    void verticalScrollValueChanged(int v);
    void ProjectView_verticalScrollValueChanged(int v);
    void ProjectView_horizontalScrollValueChanged(int v);
    void selectGraphType();
    void graphOptions();

private:
    void ensurePaneShown();
    int actionData(bool* ok) const;
    void refreshPlans();
    // A title editor of the plan's table or pane is open.
    bool planTitleBeingTyped() const;
    void drawProject(ktTopic* project);

    WorkspaceHost* m_host;
    WorkspaceCards* m_cards = nullptr;
    TabControl* m_wspaceTabs = nullptr;
    TabControl* m_projectTabs = nullptr;
    OutlineView* m_mainView = nullptr;
    QWidget* m_workspacePane;
    QHBoxLayout* m_workspaceLayout;
    QWidget* m_projectPane;
    OutlineView* m_projectView;
    OutlineSceneBase* m_projectScene;
    GanttHeader* m_ganttHeader;
    int m_wspaceType = -1;
    // The project the project view drew last, and the project's change
    // count then.
    int m_drawnProjectId = -1;
    quint64 m_drawnChange = 0;
    bool m_refreshPending = false;
    // The event-loop depth the first change waiting for the refresh came
    // at.
    int m_refreshLoopLevel = 0;
};

// The workspace of the outline window (registered by it; null when none).
void setOutlineWorkspace(OutlineWorkspace* workspace);
OutlineWorkspace* outlineWorkspace();
// The registered workspace's type; -1 without one.
int currentWspaceType();
// OutlineWorkspace::showInNotesWspace on the registered workspace.
void showTopicInNotesWspace(ktTopic* topic);
