#pragma once
// The scene of the outline window's two views ("main" and "project"). It
// needs no builder: its rebuild picks the panels from its policy - the
// classic and fit outlines, the filtered lists, the colour summary beside
// its list, the index cards, the project selection, the task table, the
// Gantt chart and the two project graphs - and fills them. A selection in
// it is handed to the main window. GUI thread only.

#include "scene/outline-scene-base.h"

class ProtoPanel;

class OutlineScene : public OutlineSceneBase {
    Q_OBJECT
public:
    // View hints of the policies' panels.
    enum HintId {
        hint_NONE = 0,
        hint_CLASSIC = 1,
        hint_PLAN_TABLE = 2,
        hint_WBS = 3,
        hint_CPM = 4,
        hint_GANTT = 5,
        hint_FIT = 6,
        hint_ICARD = 7,
        hint_SEARCH = 8,
        hint_PSELECT = 14,
    };
    // The buttons of the project selection's command row.
    static constexpr int kSelectProjectCommand = 0;
    static constexpr int kNewProjectCommand = 10;
    // The project list starts this far below the command row.
    static constexpr int kProjectListGap = 200;

    explicit OutlineScene(QGraphicsView* view);

    QString sceneTypeName() const override { return QStringLiteral("outline-scene"); }
    // Panels by policy: made when the scene has none, then filled.
    void rebuild() override;
    // The topic panels from the index on, each level with its root's row in
    // the topic panel before it.
    void buildPanelsFrom(int index) override;
    // The framework's handling under a wait cursor, then the main window's.
    void onSelectionChanged() override;

private:
    void buildTopicPolicy(int policy);
    void buildListPolicy(int policy);
    void buildColors();
    void buildProjectSelection();
    void buildTaskTable();
    // A new panel's width: the view's when positive.
    void giveViewWidth(ProtoPanel* panel) const;
};
