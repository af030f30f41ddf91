#pragma once
// The critical-path graph of a project ("plan-CPM", policy 14): a Begin
// marker at the left, every task without predecessor hanging off it, one
// edge from each predecessor to its dependent task, and an End marker to
// the right joined by a straight edge, with a bubble of the finish day, to
// every task taken from the project's task list. Tasks are taken latest
// finish first, each with all its predecessors, as many as the setting
// "cpm-limit" allows (0: all): the longest paths of the project. The
// latest-finishing task and its predecessors carry clouds. GUI thread only.

#include "plan/graph-builder.h"
#include "scene/topic-panel.h"

#include <set>

class OutlinePanelCPM : public TopicPanel, public GraphVizBuilder {
public:
    OutlinePanelCPM(ProtoScene* scene, double x);
    ~OutlinePanelCPM() override;

    // ProtoPanel / TopicPanel
    QString panelTypeName() const override { return QStringLiteral("CPM-graph-panel"); }
    // The laid-out graph: its boxes are not stacked in row order.
    QRectF panelSceneRect() const override { return sceneRect(); }
    void deleteGItems() override;
    void resetIndex() override;
    // The default decorations, then the HUD buttons: paths (12), zoom (11).
    void createDecorations() override;
    void build(double y) override;
    // Not used: "NA".
    ProtoGItem* createGItem(ktItem* item, double indent, double& y) override;

    // GraphVizBuilder
    ProtoPanel* ownerPanel() override { return this; }
    ProtoGItem* createNodeItem(ktItem* item, const QRectF& rect) override;
    ktItem* rootItem() override;
    double yOffset() const override { return 0.0; }
    QGraphicsItem* beginItem() override;
    void beforeNodes() override;
    void afterEdges() override;

    void buildGraph(double y);
    Agnode_t* addTextNode(Agraph_t* graph, const QString& text);
    void addProjectTasks();
    void addPredecessors(ktItem* item, int mark);
    void addDependencyEdges();

    GVGraphLabel* beginLabel() const { return m_beginLabel; }
    GVGraphLabel* endLabel() const { return m_endLabel; }
    const std::set<ktItem*>& endTasks() const { return m_endTasks; }

    static constexpr int kPathsHudId = 12;
    static constexpr double kEndGap = 100.0;

private:
    // The finish day of an end task, and the size of its bubble.
    static QString bubbleText(const ktItem* task);
    QSizeF bubbleSize(const ktItem* task);

    Agnode_t* m_beginNode = nullptr;
    GVGraphLabel* m_beginLabel = nullptr;
    GVGraphLabel* m_endLabel = nullptr;
    std::set<ktItem*> m_endTasks;
};
