#pragma once
// The outline window: what the main window shows in every policy but the
// note policy. A splitter holds the outline pane (the "main" scene's view,
// with the index-letter strip beside it) and the workspace pane on the
// right (the project views and the note cards: OutlineWorkspace, switched
// by the workspace types). The main scene shows the outline of the current
// main policy; the task-table header stands above it in the plan-table.
//
// Here: construction and layout, the rebuild of the main scene for the
// policy (the disconnected picture without a database), the visibility of
// the strips, the note-pane splitter, the remembered topic, and the
// outline window's parts of a database attach, detach and final save
// (main-attach.cpp). GUI thread only.

#include "app/outline-services.h"
#include "window/workspace-types.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>

class GraphHudCommands;
class OutlineScene;
class OutlineSceneBase;
class QAction;
class QButtonGroup;
class QComboBox;
class QMenu;
class QToolBar;
class SearchLineEdit;
class TablePanelHeader;
class OutlineView;
class ProtoGItem;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSplitter;
class QVBoxLayout;
class TabControl;
class WspaceCardsLayout;
class ktItem;
class ktTopic;

class OutlineMain : public QMainWindow, public WorkspaceHost, public OutlineServices {
    Q_OBJECT

    // ---- toolbars and view filter (outline-toolbars.cpp), item placement
    // and marking services (item-placement.cpp), outline commands
    // (outline-commands.cpp), formatting and marking commands
    // (format-commands.cpp) ----
public:
    // The filter controls' search line is this wide.
    static constexpr int kFilterEditWidth = 100;
    // The note search follows a filter change after this delay.
    static constexpr int kNotesSearchDelayMs = 200;
    // The move toolbar holds at most this many move-to buttons, titled with
    // the first characters of their topics.
    static constexpr int kMaxMoveToButtons = 6;
    static constexpr int kMoveToTitleChars = 16;
    // The clipboard text a new topic's title is proposed from.
    static constexpr int kSuggestedTitleChars = 128;
    static constexpr int kSuggestedTitleMin = 3;

    // The shared item actions (createItemActions), by role.
    enum ItemAction {
        ia_TODO, ia_BOLD, ia_ITALIC, ia_UNDERLINE, ia_PARENT_LABEL, ia_HOTSPOT,
        ia_SYNC_CODE, ia_CANCEL, ia_FORMAT, ia_LABEL, ia_REMOVE, ia_COUNT
    };
    void createItemActions();
    QAction* itemAction(ItemAction role) const { return m_itemActs.value(role); }

    void createOutlineToolbar();
    void createPlanToolbar();
    void createSearchToolbar();
    void createMoveToolbar();
    void createCardToolbar();
    void addFilterControls(QToolBar* toolbar);
    void applyFilterText(const QString& text);
    void setFilterActive(bool on);
    void syncFilterButtons();
    const QList<SearchLineEdit*>& searchEdits() const { return m_searchEdits; }
    const QList<QAction*>& filterButtons() const { return m_filterButtons; }
    const QString& savedFilterText() const { return m_savedFilterText; }
    QComboBox* todoCombo() const { return m_todoCombo; }
    QComboBox* dateCombo() const { return m_dateCombo; }
    QComboBox* typeCombo() const { return m_typeCombo; }
    QAction* comboAction(QComboBox* combo) const { return m_comboActions.value(combo); }
    QButtonGroup* cardSizeGroup() const { return m_cardSizeGroup; }
    const QList<QAction*>& moveToActions() const { return m_moveToActions; }
    bool notesSearchPending() const { return m_notesSearchPending; }

    // The place for a new item: fills parent, index and mode and returns the
    // parent; null when there is none.
    ktTopic* newItemInsertParam(ktItem* item, ktTopic** parent, int* index, int* mode);
    // Runs the new-item dialog at that place: its result, null when no place
    // was found.
    ktTopic* insertNewItem(ktItem* item);
    static QString suggestedTitle(const QString& defaultText);
    void setHotspotColor(ktItem* item, int colorIndex) override;
    void setHotspotMark(ktItem* item, int kind, int level) override;
    // A new menu owned by this window; the caller deletes it.
    QMenu* createItemContextMenu(ktItem* item);
    void emptyRecycleBin(ktTopic* topic) override;

public slots:
    // toolbars and filter
    void applyFilter();
    void cancelFilter();
    void toggleFilterButton();
    void toggleNotesUpdateAfterSearch();
    void updateGrepCombos();
    void todoComboIndexChanged(int index);
    void dateComboIndexChanged(int index);
    void typeComboIndexChanged(int index);
    void cardSizeIdSelected(int sizeId);
    // placement and marking services
    void toggleToDo();
    void toggleHotspot();
    void addDepenLinkToStarter();
    void removeDepenLinkFromStarter();
    void onItemContextMenu(ktItem* it, QPoint pt);
    // outline commands
    void toggleNewTopic();
    void toggleNewProject() override;
    void toggleNewItemFromTemplate();
    void toggleNewImage();
    void toggleNewTask();
    void toggleRename();
    void toggleOpen();
    void toggleDepend();
    void toggleDuration();
    void toggleCost();
    void toggleCompleted();
    void toggleProjectTable() override;
    void toggleProjectWBS() override;
    void toggleProjectGantt() override;
    void toggleProjectCPM();
    void toggleProjectEdit();
    void toggleNotesWspace() override;
    void toggleClone();
    void toggleConvert();
    void toggleMove();
    void toggleCancel();
    void onHoistedSelector();
    void currentItemChanged();
    void refreshView();
    void toggleRemoveItem();
    void toggleEditNote();
    void toggleSelectFolder();
    void toggleUpFolder();
    void toggleMoveUp();
    void toggleMoveDown();
    void toggleMoveLeft();
    void toggleMoveRight();
    void toggleMoveToRecycle();
    void toggleMoveToEx();
    void toggleSynchronize();
    void toggleInplaceNew();
    void toggleSyncCode();
    void toggleKeywords();
    void toggleGlobalSearch();
    void toggleGlobalReplace();
    void toggleLocateInOutline();
    // formatting and marking
    void toggleFontFormat();
    void toggleFontStyleEx(QAction* action);
    void toggleLabelFormat();
    void toggleLabelStyleEx(QAction* action);
    void toggleRetired();
    void toggleAddMarked();
    void toggleNotesTags();
    void toggleNotesFontFormat();
    void showRetired();

    // OutlineServices (item-placement.cpp): the item of the selected row
    // of the main scene; null when none.
    ktItem* selectedItem() const override;
    // Takes over the caller's reference on the item.
    void placeNewItem(ktItem* item) override;
    bool newItemPlace(ktTopic*& parent, int& index) override;

private:
    void selectFormerNextSibling(ktTopic* parent, int index);

    QList<SearchLineEdit*> m_searchEdits;
    QList<QAction*> m_filterButtons;
    QString m_savedFilterText;
    QComboBox* m_todoCombo = nullptr;
    QComboBox* m_dateCombo = nullptr;
    QComboBox* m_typeCombo = nullptr;
    QMap<QComboBox*, QAction*> m_comboActions;
    QButtonGroup* m_cardSizeGroup = nullptr;
    QList<QAction*> m_moveToActions;
    bool m_notesSearchPending = false;
    QMap<int, QAction*> m_itemActs;
    // ---- end of the toolbars and commands ----

public:
    // The picture the main view shows while no database is open, and below
    // it (this far) the notice that says how to open one again.
    static constexpr int kDisconnectedSize = 64;
    static constexpr int kClosedNoticeGap = 12;
    // The window title keeps this many characters of the outline root's
    // title, and marks a title longer than kTitleCutMark as cut.
    static constexpr int kTitleKeep = 20;
    static constexpr int kTitleCutMark = 40;

    // Registers itself as the outline window.
    explicit OutlineMain(QWidget* mainWindow);
    ~OutlineMain() override;

    OutlineScene* mainScene() const { return m_mainScene; }
    OutlineView* mainView() const { return m_mainView; }
    OutlineWorkspace* workspace() const { return m_workspace; }
    // The notes workspace's cards.
    WspaceCardsLayout* cardsLayout() const { return m_cardsLayout; }
    OutlineSceneBase* projectScene() const { return m_workspace->projectScene(); }
    OutlineView* projectView() const { return m_workspace->projectView(); }
    TabControl* searchTabs() const { return m_searchTabs; }
    TabControl* indexTabs() const { return m_indexTabs; }
    TabControl* wspaceTabs() const { return m_wspaceTabs; }
    TablePanelHeader* tableHeader() const { return m_tableHeader; }
    QSplitter* splitter() const { return m_splitter; }
    QWidget* workspacePane() const { return m_workspace->workspacePane(); }
    QHBoxLayout* workspaceLayout() const { return m_workspace->workspaceLayout(); }
    int notePanelWidth() const { return m_notePanelWidth; }
    // While no database is open: what the main view says under the picture,
    // and its button that opens the last database again.
    QWidget* closedNotice() const { return m_closedNotice; }
    QLabel* closedNoticeText() const { return m_closedText; }
    QPushButton* reopenButton() const { return m_reopenButton; }
    int wspaceType() const override { return m_workspace->wspaceType(); }
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text) { m_searchText = text; }

    // The selected row of the main scene, tool rows excluded.
    ProtoGItem* selectedGItem() const;
    void selectNeighbour(bool up) override;
    void editSelectedTitle() override;
    void updateViewport();
    void updateItem(ktItem* item);
    // In the policies classic, fit, i-card and plan-table: remakes the
    // row's secondary items and repaints it.
    void refreshItem(ktItem* item) override;
    // The item the next rebuild selects (remembered by its id).
    void locateItem(ktItem* item) override;
    // The topic of the remembered id; null when none is remembered.
    ktTopic* rememberedTopic() const;
    int rememberedTopicId() const { return m_rememberedId; }
    // What the plan-table shows: the outline root when it is a project,
    // else the selected topic's project, else the model's destination
    // project.
    ktTopic* currentProjectTopic() override;
    // The model's outline root when it has left the outline (deleted, or a
    // planned project moved into the recycle bin), or when the project a
    // plan showed is no longer a project (converted to a topic), becomes
    // the database root; a plan then gives way to the classic view, rebuilt
    // here: true then.
    bool leaveRootThatLeftOutline(int policy);
    // Global position of the outline toolbar's (x, 0); (0, 0) without it.
    QPoint toolbarPopupPos(int x) const;
    void updateHeaders();
    void updateSearchStrip() override;
    void updateIndexStrip() override;
    void updateWindowTitle();
    // The splitter sizes toggleInitMaximizedView gives for the width the
    // two panes share: the note pane of the stored width (200 when outside
    // 150 to 1200), the outline pane at least 150.
    QList<int> splitterStartSizes(int mainWidth) const;
    // Runs a slot of this window by name, later (queued).
    void invokeSlot(const char* name) override;
    // The workspace type the model remembers for the current main policy.
    void applyWspaceForPolicy();
    // The item of the row selected in the main scene: in the project
    // selection the project opens in the plan-table, elsewhere the topic in
    // the notes workspace.
    void onMainOutlineSelection(ktItem* item);

    // OutlineServices: what the frame and the views below ask of this
    // window.
    QObject* commandReceiver() override { return this; }
    QGraphicsScene* mainGraphicsScene() override;
    QGraphicsScene* projectGraphicsScene() override;
    ktItem* sceneSelectedItem() override;
    // Acts on the main scene's selection only.
    void onRowSelected(QGraphicsScene* scene, ktItem* item) override;
    ktItem* selectDefaultRow() override;
    void clearSelection() override;
    void deletePanels() override;
    QPoint toolbarPopupPos() override { return toolbarPopupPos(100); }
    bool isCardWorkspaceVisible() override;
    NoteCardView* workspaceCurrentCard() override;
    QList<NoteCardView*> workspaceCards() override;
    int workspaceLayoutType() override;
    void setWorkspaceLayoutType(int type) override;

    // The commands of the graph views' HUD buttons (their menus' entries
    // run its slots).
    GraphHudCommands* graphHud() const { return m_graphHud; }

    // WorkspaceHost
    ktTopic* selectedMainTopic() override;
    void showGraphOptions(ktTopic* root) override;
    bool isPlanProjectUnmade(const ktTopic* topic) const override;
    void refreshPlanTable() override;
    // The policy toolbars are made once a database is open.
    void createToolbars();
    void updateMoveToTargets() override;

    // --- database attach, detach and final save (main-attach.cpp) ---
    void restoreLastView();
    void clearViews();
    void saveState();

public slots:
    void rebuild() override;
    void noteSplitterMoved(int pos, int index);
    void toggleInitMaximizedView() override;
    void updateOutlineToolbar() override;
    void grepTabChanged(int newIdx);
    void indexTabChanged(int data);
    void IndexCardSelectionTypeChanged(int type);
    // A HUD button of the work-breakdown or critical-path graph was pressed
    // (queued): 9 the graph types, 11 the zoom, 12 the path count.
    void outlineHudButtonPressed(int _id, int _data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showDisconnected();
    void placeClosedNotice();

    TabControl* m_searchTabs = nullptr;
    QHBoxLayout* m_outlineRowLayout = nullptr;
    OutlineWorkspace* m_workspace = nullptr;
    GraphHudCommands* m_graphHud = nullptr;
    WspaceCardsLayout* m_cardsLayout = nullptr;
    TabControl* m_wspaceTabs = nullptr;
    int m_notePanelWidth = -1;
    QSplitter* m_splitter = nullptr;
    OutlineScene* m_mainScene = nullptr;
    OutlineView* m_mainView = nullptr;
    TabControl* m_indexTabs = nullptr;
    TablePanelHeader* m_tableHeader = nullptr;
    QString m_searchText = QStringLiteral("a");
    int m_rememberedId = -1;
    // The item of the main outline's selection the notes workspace was last
    // told of: a rebuild that selects it again is no new selection.
    int m_selectionShownId = -1;
    // The id of the project the plan-table last showed, while the plan is
    // shown (-1 otherwise): a root that stopped being a project is told
    // from one the plan has still to find its project for.
    int m_planProjectId = -1;
    // The project's change count when the task table was drawn last.
    quint64 m_tableDrawnChange = 0;
    bool m_startSizesPending = false;
    QWidget* m_closedNotice = nullptr;
    QLabel* m_closedText = nullptr;
    QPushButton* m_reopenButton = nullptr;
};

// The outline window; null when there is none.
OutlineMain* outlineMain();
