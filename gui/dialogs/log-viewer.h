#pragma once
// The log viewer: the program's logs as outlines, one row per line, on
// three tabs: "Working Log" (the run log, filtered by the settings
// "log-in-filter" and "log-out-filter"), "Sync Log" (the sync log of a sync
// work folder or of an archived sync, chosen in a combo) and "Log Archives"
// (the archived sync logs with their error counts; selecting one shows it
// on the "Sync Log" tab). HUD buttons close it, and on the sync tab copy the
// selected line, find the item of the sync identity it names, and edit the
// filters.
//
// The main window's "&Log" opens it with openLogView(-1, ""), the sync's
// dialogs through dbp::openLogView once installLogViewer() registered it.
// GUI thread only.

#include "dialogs/log-viewer-load.h"
#include "scene/singleton-panel-builder.h"
#include "scene/topic-panel.h"

#include <QDialog>
#include <QString>

class OutlineSceneBase;
class OutlineView;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class ktItem;
class ktTopic;

// Runs the log viewer modally on a tab (0 "Working Log", 1 "Sync Log", 2
// "Log Archives"; -1 the first) for the sync work folder of the composite
// id (empty: none chosen).
void openLogView(int tab, const QString& syncArea);
// Makes the sync's dialogs open the log viewer (dbp::setLogViewOpener).
void installLogViewer();

// The builder of a log scene: one outline panel of the scene's hoisted
// topic, titles wrapped and not editable, no to-do, hotspot or current-item
// marks, the lines' annotations at the right end of their rows.
class LogBuilder : public SingletonPanelBuilder<OutlinePanel> {
public:
    explicit LogBuilder(OutlineSceneBase* scene);
    void build(double y) override;
};

class LogView : public QDialog {
    Q_OBJECT
public:
    enum Tab { tab_WORKING = 0, tab_SYNC = 1, tab_ARCHIVES = 2 };
    // HUD button ids.
    enum Button { hb_CLOSE = 1, hb_FILTER = 15, hb_FIND = 16, hb_COPY = 17 };
    // The layout of the scenes waits this long after a build.
    static constexpr int kPostBuildDelayMs = 100;

    // The three tabs, tab current (-1 keeps the first); the logs are read
    // when the dialog first shows. openLogView runs it.
    LogView(int tab, const QString& syncArea, QWidget* parent = nullptr);
    ~LogView() override;

    ktTopic* workingRoot() const { return m_workingRoot; }
    ktTopic* syncRoot() const { return m_syncRoot; }
    ktTopic* archiveRoot() const { return m_archiveRoot; }
    QString inFilter() const { return m_filter.in; }
    QString outFilter() const { return m_filter.out; }
    QString syncArea() const { return m_syncArea; }
    OutlineSceneBase* sceneOfTab(int index) const;
    OutlineView* viewOfTab(int index) const;

    OutlineView* workingView = nullptr;
    OutlineView* syncView = nullptr;
    OutlineView* archiveView = nullptr;
    OutlineSceneBase* workingScene = nullptr;
    OutlineSceneBase* syncScene = nullptr;
    OutlineSceneBase* archiveScene = nullptr;
    QComboBox* syncAreaCombo = nullptr;
    QTabWidget* tabs = nullptr;

public slots:
    void currentItemChanged() {}
    void cancelWindow();
    void refreshView();
    void viewFilter();
    void viewFind();
    void viewCopy();
    void initPostBuild();
    void selectionChangedOnArcLog();
    void rebuild();
    void SyncDirCurrentIndexChanged(int idx);
    void outlineHudButtonPressed(int _id, int _data);
    void currentTabChanged(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadWorkingLog();
    void loadSyncLog(const QString& path);
    void loadSyncAreas();
    void loadLogArchives();
    void buildWorkingScene();
    void buildSyncScene();
    void buildArchiveScene();
    void buildScene(OutlineSceneBase* scene, OutlineView* view, ktTopic* root, bool withLineButtons);
    void buildAll();
    // The item of the current tab's selected row; null, after telling the
    // user, when none is selected.
    ktItem* selectedLine() const;
    // Replaces a root by a new one (taking over its reference).
    static void replaceRoot(ktTopic*& root, ktTopic* with);
    void readFilters();

    ktTopic* m_workingRoot = nullptr;
    ktTopic* m_syncRoot = nullptr;
    ktTopic* m_archiveRoot = nullptr;
    logview::LogFilter m_filter;
    QString m_syncArea;
    bool m_loaded = false;
};

// The editor of the run log's filters: "In-Filter:" and "Out-Filter:",
// stored on "OK".
class EditLogFilter : public QDialog {
    Q_OBJECT
public:
    EditLogFilter();
    bool isAccepted() const { return m_accepted; }

    QLineEdit* inFilterEdit = nullptr;
    QLineEdit* outFilterEdit = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

public slots:
    void acceptWindow();
    void cancelWindow();

private:
    bool m_accepted = false;
};
