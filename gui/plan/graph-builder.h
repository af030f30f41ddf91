#pragma once
// GraphVizBuilder turns items and the dependencies between them into a
// drawing in a panel's scene: one Graphviz node per item (a box of fixed
// size), the edges between them, a layout by a Graphviz engine, then our
// own scene items at the computed places: a task box per node (made by the
// panel), a path with an arrow head per edge, free text labels. Graphviz
// only places; the program draws.
//
// It is the second base of the two graph panels (critical path, work
// breakdown). One build runs initGraph ... layoutGraph ... freeGraph within
// a single call; between builds the builder keeps only the scene items of
// the last layout.
//
// Only gvLayout itself runs inside the crash guard, after every item and
// setting has been read: nothing of the data layer runs while a layout may
// be abandoned half-way. The layout context is shared by every build of
// the process (making one is slow and Graphviz keeps part of each one);
// a context that saw a crash is abandoned, never used again. GUI thread
// only.

#include <QByteArray>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <vector>

typedef struct Agraph_s Agraph_t;
typedef struct Agnode_s Agnode_t;
typedef struct Agedge_s Agedge_t;
typedef struct GVC_s GVC_t;

class GEdge;
class GEdgeArrow;
class GVGraphLabel;
class QFont;
class QGraphicsItem;
class QGraphicsScene;
class ProtoGItem;
class ProtoPanel;
class ktItem;

// Graph and node attributes: both texts in the local 8-bit encoding,
// agsafeset with the value as its own default.
void setGraphAttr(void* object, const QString& name, const QString& value);
// The node of a task item, named by its id (an unstored item by its
// address, so two unstored items never share a node); box-shaped, of the
// fixed size taskNodeSize gives, labelled with the title.
Agnode_t* addGraphNode(Agraph_t* graph, ktItem* item);
// A box-shaped node of the fixed size given in inches, labelled with the
// text in the main font: the look of every node of the graphs.
Agnode_t* addBoxNode(Agraph_t* graph, const QByteArray& name, const QString& label, double width, double height);
// The rectangle of a node label: the trimmed text wrapped in 200 px in the
// font, three rows at most.
QRect wrappedLabelRect(const QString& text, const QFont& font);
// The room a text label's box keeps beside its text, in pixels.
constexpr int kTextNodeMargin = 20;
// The node name addGraphNode gives the item.
QByteArray graphNodeName(const ktItem* item);
// Size in inches of the item's task box: a header line of small bold
// fields over the wrapped title (loads the item's images).
void taskNodeSize(ktItem* item, double& width, double& height);
// Size in inches of a free text label: wrapped in 200 px, three rows at
// most; wide labels get room for a picture.
void textNodeSize(const QString& text, double& width, double& height, bool wide, bool titleFont);
// The header fields of a task box, in order: start date, duration, cost
// (only with a cost), completion.
QStringList taskHeaderFields(const ktItem* item);

// Whether a graph attribute of a stored graph configuration may reach
// Graphviz: attributes that shape the layout only, never the resolution
// ("dpi") or anything that names files; values short and printable.
bool isAllowedGraphAttribute(const QString& name, const QString& value);

class GraphVizBuilder {
public:
    // One node of the current graph.
    struct NodeEntry {
        Agnode_t* node = nullptr;
        int mark = 0; // 1: a kind-3 cloud (the critical path)
    };
    // One edge as added.
    struct EdgeRecord {
        ktItem* a = nullptr;
        ktItem* b = nullptr;
        Agedge_t* edge = nullptr;
        int kind = 0; // 1: starts at the begin item
    };
    // Graphviz works in points (1/72 inch); sizes go in as inches.
    static constexpr double kPointsPerInch = 72.0;
    // From this many nodes on a layout shows the wait cursor and tells the
    // windows, which show it as a busy progress.
    static constexpr int kBusyLayoutNodes = 150;
    // A larger graph is not laid out: Graphviz takes minutes on it (the
    // critical-path graph of a 2,000-task project: about two) and would
    // hold the window all that time. The panel says so instead and keeps
    // its HUD buttons to choose fewer paths or nodes.
    static constexpr int kMaxLayoutNodes = 600;
    // The zoom button of both graph views.
    static constexpr int kZoomHudId = 11;

    GraphVizBuilder();
    // Frees a graph left over from an interrupted build.
    virtual ~GraphVizBuilder();
    GraphVizBuilder(const GraphVizBuilder&) = delete;
    GraphVizBuilder& operator=(const GraphVizBuilder&) = delete;

    virtual ProtoPanel* ownerPanel() = 0;
    // Makes and registers the box of a laid-out node. rect: centre x,
    // centre y (without the y offset), width, height in pixels, as x, y,
    // width and height of the rectangle.
    virtual ProtoGItem* createNodeItem(ktItem* item, const QRectF& rect) = 0;
    // The path and the arrow head of one edge.
    virtual GEdge* createEdgeItem(ktItem* item, ktItem* other, const QPainterPath& path);
    // A label centred on the rectangle's (x, y), of its width and height.
    virtual GVGraphLabel* createGraphLabel(const QString& text, const QRectF& rect);
    virtual ktItem* rootItem() = 0;
    virtual double yOffset() const = 0;
    virtual bool edgesDirected() const { return true; }
    virtual Agedge_t* addEdge(Agraph_t* graph, ktItem* a, ktItem* b, Agnode_t* from, Agnode_t* to, int kind);
    // A node for the topic selected in the main outline when the graph
    // lacks it; the topic, or null.
    virtual ktItem* addCurrentItemNode();
    // The scene item kind-1 edges start from.
    virtual QGraphicsItem* beginItem() { return nullptr; }
    virtual void beforeNodes() {}
    virtual void afterEdges() {}

    // An empty graph on the shared context; false when Graphviz cannot be
    // used.
    bool initGraph();
    // Lays the graph out with the engine and makes every scene item; false
    // (no item made) when the engine is unknown, the layout fails or
    // crashes ("aborted: " and the signal number). After a crash the graph
    // and the context are abandoned.
    bool layoutGraph(const QString& engine);
    // Frees the layout and closes the graph.
    void freeGraph();
    // Removes the edge, arrow, label and cloud items from the scene and
    // deletes them.
    void clearItems();
    // Forgets them (the scene has dropped them).
    void clearLists();
    void extendSceneRect(QGraphicsItem* item);
    // Centre x, centre y, width, height of a laid-out node in pixels.
    QRectF nodeRect(Agnode_t* node) const;
    QSizeF inchesToPixels(double width, double height) const;

    Agraph_t* graph() const { return m_graph; }
    GVC_t* context() const { return m_context; }
    QRectF sceneRect() const { return m_sceneRect; }
    double dpi() const { return m_dpi; }
    double scale() const { return m_scale; }
    const std::map<ktItem*, NodeEntry>& nodeMap() const { return m_nodes; }
    const std::vector<EdgeRecord>& edgeRecords() const { return m_edges; }
    const QList<GEdge*>& edgeItems() const { return m_edgeItems; }
    const QList<GEdgeArrow*>& arrowItems() const { return m_arrowItems; }
    const QList<GVGraphLabel*>& labelItems() const { return m_labelItems; }
    const QList<QGraphicsItem*>& cloudItems() const { return m_cloudItems; }
    // Whether the last layout crashed and was abandoned.
    bool lastLayoutAborted() const { return m_aborted; }
    // Whether the last graph was left out for its size (kMaxLayoutNodes).
    bool lastLayoutTooLarge() const { return m_tooLarge; }
    // After a graph left out for its size: a label saying so at the
    // panel's top left, and its text.
    GVGraphLabel* addTooLargeNotice();
    static QString tooLargeText(int nodes);
    // How long the last gvLayout took, in milliseconds.
    double lastLayoutMs() const { return m_layoutMs; }
    // The engine of the last layout that ran.
    const QString& lastEngine() const { return m_lastEngine; }

    // Runs inside the guarded layout with the graph, just before gvLayout
    // (tests read the graph's attributes there, or crash it); empty:
    // nothing.
    static void setLayoutProbe(std::function<void(Agraph_t*)> probe);
    // How many layout contexts the process has made.
    static int contextsMade();

protected:
    // Adds the item's node and enters it in the node map (an item already
    // there keeps its entry).
    Agnode_t* addItemNode(ktItem* item, int mark);
    // The task box of a laid-out node (rect as createNodeItem has it),
    // placed with the y offset and registered as the item's row.
    ProtoGItem* makeTaskBox(ktItem* item, const QRectF& rect);
    // The HUD buttons of a graph view, receiver the outline window: the
    // view's own command (graph logo), then zoom.
    void addGraphHudButtons(int commandId);
    std::map<ktItem*, NodeEntry> m_nodes;

private:
    QPointF toScene(double px, double py) const;
    void makeEdgeItem(const EdgeRecord& record);
    void shiftDrawing();
    void abandonGraph();

    std::vector<EdgeRecord> m_edges;
    GVC_t* m_context = nullptr;
    Agraph_t* m_graph = nullptr;
    bool m_laidOut = false;
    QList<GEdge*> m_edgeItems;
    QList<GEdgeArrow*> m_arrowItems;
    QList<GVGraphLabel*> m_labelItems;
    QList<QGraphicsItem*> m_cloudItems;
    double m_dpi = 96.0;
    double m_scale = 96.0 / 72.0;
    double m_bbTop = 0.0;
    bool m_rectStarted = false;
    QRectF m_sceneRect;
    QString m_lastEngine;
    bool m_aborted = false;
    bool m_tooLarge = false;
    double m_layoutMs = 0.0;
    int m_lastNodeCount = 0;
};
