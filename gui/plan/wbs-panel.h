#pragma once
// The work-breakdown graph ("plan-WBS", policy 13): the panel's root topic
// and its subtree, one box per item and one edge from each parent to each
// child, laid out as the root's graph configuration says (its "graph-type"
// names the engine, its other attributes become graph attributes). The
// outline search filter narrows the tree, "graph-nodes-limit" caps it, and
// the topic selected in the main outline is added with the chain of its
// missing ancestors. GUI thread only.

#include "plan/graph-builder.h"
#include "scene/topic-panel.h"

class OutlinePanelWBS : public TopicPanel, public GraphVizBuilder {
public:
    OutlinePanelWBS(ProtoScene* scene, double x);
    ~OutlinePanelWBS() override;

    // ProtoPanel / TopicPanel
    QString panelTypeName() const override { return QStringLiteral("WBS-graph-panel"); }
    // "N/A": no keyboard neighbours in a graph.
    ProtoGItem* selectNeighbour(bool up, ProtoGItem* row) override;
    QRectF panelSceneRect() const override { return sceneRect(); }
    bool isLastItem(const ProtoGItem* row) const override;
    void deleteGItems() override;
    void resetIndex() override;
    // The default decorations, then the HUD buttons: graph type (9), zoom
    // (11).
    void createDecorations() override;
    void build(double y) override;
    // A selected topic box takes the new item as its first child; another
    // box puts it right after its item.
    void getNewItemInsertParam(ktTopic** parent, int* index, int* extra) override;
    // "gconf_id" chooses the graph configuration.
    void applySceneOptions() override;
    ProtoGItem* createGItem(ktItem* item, double indent, double& y) override;

    // GraphVizBuilder
    ProtoPanel* ownerPanel() override { return this; }
    ProtoGItem* createNodeItem(ktItem* item, const QRectF& rect) override;
    ktItem* rootItem() override;
    double yOffset() const override { return m_yOffset; }
    bool edgesDirected() const override { return m_parentToChild; }
    ktItem* addCurrentItemNode() override;

    // false when the layout crashed.
    bool buildGraph(double y);
    void addChildNodes(ktTopic* parent, Agnode_t* parentNode);
    Agnode_t* addUpChain(ktItem* item);

    int configId() const { return m_configId; }
    // The engine the last build chose.
    const QString& engine() const { return m_engine; }

    static constexpr int kGraphTypeHudId = 9;

private:
    void joinToParent(ktItem* item, Agnode_t* itemNode, Agnode_t* parentNode);

    double m_yOffset = 0.0;
    bool m_parentToChild = true;
    int m_configId = 0;
    QString m_engine;
    bool m_limitReached = false;
};
