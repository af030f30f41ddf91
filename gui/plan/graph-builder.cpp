/*
 * Turns model items into a Graphviz graph, has it laid out and draws the result as scene items. A
 * build opens an empty graph, adds nodes and edges while recording which item each belongs to,
 * then runs the engine and reads positions back through those records. Sizes go in as inches and
 * positions come out in points with y growing upwards, so drawing depends on the resolution, scale
 * and top edge read after the layout. One layout context serves the whole process; a crashed
 * layout costs that context and its graph, which are set aside instead of freed.
 */
#include "plan/graph-builder.h"

#include <vector>

#include "app/outline-services.h"
#include "app/text-painters.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/guarded-call.h"
#include "frame/wait-cursor.h"
#include "model/graph-config.h"
#include "model/ktfolder.h"
#include "model/ktitem.h"
#include "plan/gv-items.h"
#include "plan/vlm-graphviz.h"
#include "scene/current-marks.h"
#include "scene/graph-edges.h"
#include "scene/hud-button.h"
#include "scene/project-views.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "scene/proto-scene.h"
#include "scene/scene-items.h"

#include <graphviz/gvc.h>

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QSet>

#include <memory>

#define VLM_UNIT "graph-builder"

namespace {

constexpr double kArrowAt = 0.95;
constexpr int kLabelWrapWidth = 200;
constexpr int kMinHeaderWidth = 50;
constexpr int kImageBoxMinWidth = 150;
constexpr int kBoxExtraHeight = 80;
constexpr int kWideMinHeight = 80;
constexpr int kWideGrowHeight = 5;
constexpr int kWideGrowWidth = 110;
constexpr int kMaxAttributeValue = 64;

// The process's layout context. Making one reads the plug-in list again
// (and Graphviz keeps part of it); one context serves every layout.
struct SharedContext {
    GVC_t* gvc = nullptr;
    int made = 0;
    ~SharedContext()
    {
        if (gvc)
            gvFreeContext(gvc);
    }
};

SharedContext& sharedContext()
{
    static SharedContext s;
    return s;
}

GVC_t* acquireContext()
{
    // Made on first use and again after abandonContext() has cleared it, so `made` goes up once
    // per context created. If creation fails, null is returned and the next call tries again.
    SharedContext& s = sharedContext();
    if (!s.gvc) {
        // Graphviz's own warnings (a label larger than its fixed box) are
        // expected here: only its errors reach standard error.
        agseterr(AGERR);
        s.gvc = gvContext();
        if (s.gvc) {
            ++s.made;
            vlmDefineGraphvizPlugins(s.gvc);
        }
    }
    return s.gvc;
}

// A context that a layout left by a crash is in an unknown state: it is
// dropped (not freed) and the next build makes a new one.
void abandonContext(GVC_t* gvc)
{
    SharedContext& s = sharedContext();
    // Cleared only if it is still the current context, so a newer one made in the meantime is not
    // lost.
    if (s.gvc == gvc)
        s.gvc = nullptr;
    // Held, like the graphs below, so the keep is deliberate.
    // Never destroyed: the leak check runs after static destructors.
    static auto* kept = new std::vector<GVC_t*>;
    if (gvc)
        kept->push_back(gvc);
}

// Graphs a crashed layout left behind: closing them could touch what the
// crash broke, so they stay allocated, and are held here so that the leak
// checker sees a deliberate keep rather than a lost pointer.
void keepAbandonedGraph(Agraph_t* graph)
{
    static auto* kept = new std::vector<Agraph_t*>;
    if (graph)
        kept->push_back(graph);
}

std::function<void(Agraph_t*)>& layoutProbe()
{
    // One probe for the whole process, empty until setLayoutProbe() fills it; runLayout() tests it
    // before calling.
    static std::function<void(Agraph_t*)> probe;
    return probe;
}

// What the guarded layout needs; plain values only.
struct LayoutCall {
    // All three pointers are borrowed. The engine name points into a byte array in layoutGraph(),
    // which must outlive the call.
    GVC_t* gvc;
    Agraph_t* graph;
    const char* engine;
    int result;
};

void runLayout(LayoutCall* call)
{
    // The probe runs inside the guarded call and ahead of the layout, so whatever it does to the
    // graph is covered by the same guard.
    if (layoutProbe())
        layoutProbe()(call->graph);
    call->result = gvLayout(call->gvc, call->graph, call->engine);
}

QRect wrappedTextRect(const QString& text, const QFont& font, int width, int height)
{
    // The rectangle passed in sets the wrap width; with these flags the text is not cut to the
    // height, so the result can be taller than asked and callers limit it themselves.
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, height), Qt::TextWordWrap, text.trimmed());
}

// A size in inches for Graphviz: six significant digits are plenty there.
QString attributeNumber(double value)
{
    // A precision of -1 selects Qt's default, which is the six digits meant above.
    return QStringLiteral("%1").arg(value, 0, 'g', -1);
}

// Layout attributes of stored configurations that may reach Graphviz.
const QSet<QString>& allowedAttributes()
{
    static const QSet<QString> names{
        QStringLiteral("splines"),   QStringLiteral("rankdir"),         QStringLiteral("overlap"),
        QStringLiteral("nodesep"),   QStringLiteral("ranksep"),         QStringLiteral("sep"),
        QStringLiteral("esep"),      QStringLiteral("concentrate"),     QStringLiteral("ratio"),
        QStringLiteral("pack"),      QStringLiteral("packmode"),        QStringLiteral("mode"),
        QStringLiteral("model"),     QStringLiteral("K"),               QStringLiteral("mindist"),
        QStringLiteral("ordering"),  QStringLiteral("newrank"),         QStringLiteral("compound"),
        QStringLiteral("center"),    QStringLiteral("root"),            QStringLiteral("start"),
        QStringLiteral("normalize"), QStringLiteral("overlap_scaling"), QStringLiteral("overlap_shrink"),
        QStringLiteral("remincross"), QStringLiteral("levelsgap"),      QStringLiteral("defaultdist"),
        QStringLiteral("repulsiveforce"), QStringLiteral("smoothing"),  QStringLiteral("clusterrank"),
    };
    return names;
}

} // namespace

// --- free functions ---------------------------------------------------------------

void setGraphAttr(void* object, const QString& name, const QString& value)
{
    if (!object)
        return;
    QByteArray n = name.toLocal8Bit();
    QByteArray v = value.toLocal8Bit();
    // The value doubles as the default used when the attribute is first declared. Other objects of
    // that kind in the graph then inherit it until they get their own, which is why addBoxNode()
    // sets its full list on every node.
    agsafeset(object, n.data(), v.data(), v.data());
}

QByteArray graphNodeName(const ktItem* item)
{
    if (item && item->id() != -1)
        return QByteArray::number(item->id());
    // Unstored items all have the id -1: their address keeps them apart.
    return "@" + QByteArray::number(quintptr(item), 16);
}

Agnode_t* addGraphNode(Agraph_t* graph, ktItem* item)
{
    if (!graph || !item)
        return nullptr;
    double w = 0;
    double h = 0;
    taskNodeSize(item, w, h);
    return addBoxNode(graph, graphNodeName(item), item->title(), w, h);
}

Agnode_t* addBoxNode(Agraph_t* graph, const QByteArray& name, const QString& label, double width, double height)
{
    QByteArray nodeName = name;
    // Graphviz takes a non-const name, hence the local copy. With the create flag set, a name
    // already in the graph returns the existing node, whose attributes are then overwritten.
    Agnode_t* node = agnode(graph, nodeName.data(), 1);
    setGraphAttr(node, QStringLiteral("label"), label);
    setGraphAttr(node, QStringLiteral("fontname"), dbp::main_font_family());
    setGraphAttr(node, QStringLiteral("fontsize"), QStringLiteral("%1").arg(dbp::main_font_size()));
    setGraphAttr(node, QStringLiteral("width"), attributeNumber(width));
    setGraphAttr(node, QStringLiteral("height"), attributeNumber(height));
    setGraphAttr(node, QStringLiteral("shape"), QStringLiteral("box"));
    // Keeps the box at the size measured here; otherwise Graphviz would grow it to fit the label
    // by its own font measure.
    setGraphAttr(node, QStringLiteral("fixedsize"), QStringLiteral("true"));
    return node;
}

QRect wrappedLabelRect(const QString& text, const QFont& font)
{
    return wrappedTextRect(text, font, kLabelWrapWidth, 3 * dbp::row_height());
}

QStringList taskHeaderFields(const ktItem* item)
{
    // taskNodeSize() measures these same strings, so a field added here also widens the box.
    QStringList fields;
    fields << item->taskStartDate().toString(QStringLiteral("MM/dd")) << plan_number(item->taskDuration());
    if (item->hasCost())
        fields << plan_number(item->taskCost()) + QLatin1Char('$');
    fields << QStringLiteral("%1%").arg(item->toDoDonePercent());
    return fields;
}

void taskNodeSize(ktItem* item, double& width, double& height)
{
    width = height = 0;
    if (!item)
        return;
    int headerW = 0;
    for (const QString& field : taskHeaderFields(item))
        headerW += dbp::text_width(field, dbp::box_label_font()) + dbp::item_gap();
    // The title is wrapped to this width, so the minimum keeps a short header from squeezing it
    // into a very narrow column.
    headerW = qMax(headerW, kMinHeaderWidth);
    const QRect title = wrappedTextRect(item->title(), *dbp::main_font(), headerW, 3 * dbp::row_height());
    int w = qMax(title.width(), headerW);
    // First a cap, then a floor. With a label height of 16 and a row height of 20 the limits are
    // 96 and 41: a title 30 high gives 41, one 120 high gives 96.
    int h = qMin(title.height(), dbp::box_label_height() + kBoxExtraHeight);
    h = qMax(h, dbp::box_label_height() + dbp::row_height() + 5);
    // Has to run before images() is asked, as the box grows only for images already loaded.
    item->ensureImagesLoaded();
    if (!item->images().empty()) {
        h = qMax(h, dbp::box_label_height() + kBoxExtraHeight);
        w = qMax(w, kImageBoxMinWidth);
    }
    width = w / GraphVizBuilder::kPointsPerInch;
    height = h / GraphVizBuilder::kPointsPerInch;
}

void textNodeSize(const QString& text, double& width, double& height, bool wide, bool titleFont)
{
    const QFont& font = titleFont ? *dbp::title_font() : *dbp::main_font();
    const int rh = dbp::row_height();
    const QRect r = wrappedLabelRect(text, font);
    int w = r.width() + kTextNodeMargin;
    // The text takes at least one row and at most four, whatever its wrapped height.
    int h = qBound(rh, r.height(), 4 * rh);
    if (wide) {
        // In the wide form a height of 60 becomes 80, while 90 becomes 95; the width grows by a
        // fixed amount in both cases.
        h = h < kWideMinHeight ? kWideMinHeight : h + kWideGrowHeight;
        w += kWideGrowWidth;
    }
    width = w / GraphVizBuilder::kPointsPerInch;
    height = h / GraphVizBuilder::kPointsPerInch;
}

bool isAllowedGraphAttribute(const QString& name, const QString& value)
{
    // Both name and value are checked: the name must be in the list and the value at most 64
    // characters long. An empty value passes.
    if (!allowedAttributes().contains(name) || value.size() > kMaxAttributeValue)
        return false;
    for (const QChar c : value)
        if (!c.isPrint())
            return false;
    return true;
}

// --- builder ------------------------------------------------------------------------

GraphVizBuilder::GraphVizBuilder() = default;

GraphVizBuilder::~GraphVizBuilder()
{
    freeGraph();
}

void GraphVizBuilder::setLayoutProbe(std::function<void(Agraph_t*)> probe)
{
    layoutProbe() = std::move(probe);
}

int GraphVizBuilder::contextsMade()
{
    return sharedContext().made;
}

bool GraphVizBuilder::initGraph()
{
    // The old graph is closed first, and the node and edge records are emptied with it because
    // they point into that graph.
    freeGraph();
    m_nodes.clear();
    m_edges.clear();
    if (vlmGraphvizCheck() == 0) {
        VLM_FAIL(QStringLiteral("expected valid graphviz library"));
        return false;
    }
    m_context = acquireContext();
    if (!m_context) {
        VLM_FAIL(QStringLiteral("ERROR. graphviz context is not created"));
        return false;
    }
    char name[] = "g";
    // A strict graph holds at most one edge for each ordered pair of nodes, which matters in
    // addEdge().
    m_graph = agopen(name, Agstrictdirected, nullptr);
    // layoutGraph() reads this attribute back to scale the drawing, so both sides work at the same
    // resolution.
    setGraphAttr(m_graph, QStringLiteral("dpi"), QStringLiteral("96.0"));
    m_rectStarted = false;
    m_sceneRect = QRectF(0, 0, 0, 0);
    return true;
}

void GraphVizBuilder::freeGraph()
{
    if (m_graph) {
        // The layout's records hang off the graph: freed before it closes.
        if (m_laidOut && m_context)
            gvFreeLayout(m_context, m_graph);
        agclose(m_graph);
    }
    m_graph = nullptr;
    m_laidOut = false;
    // The shared context stays for the next build.
    m_context = nullptr;
}

// The counterpart of freeGraph() after a crash: nothing is closed, and the members are cleared so
// that a later freeGraph() or the destructor finds nothing to touch.
void GraphVizBuilder::abandonGraph()
{
    abandonContext(m_context);
    keepAbandonedGraph(m_graph);
    m_graph = nullptr;
    m_context = nullptr;
    m_laidOut = false;
}

Agnode_t* GraphVizBuilder::addItemNode(ktItem* item, int mark)
{
    auto it = m_nodes.find(item);
    // An item is added once; asking again returns its node and keeps the first mark, even if a
    // different one is passed.
    if (it != m_nodes.end())
        return it->second.node;
    Agnode_t* node = addGraphNode(m_graph, item);
    if (node)
        m_nodes[item] = NodeEntry{node, mark};
    return node;
}

ProtoGItem* GraphVizBuilder::makeTaskBox(ktItem* item, const QRectF& rect)
{
    ProtoPanel* panel = ownerPanel();
    auto* box = new GVItem(item, panel, rect.width(), rect.height());
    // The rectangle's x and y are the centre of the box, as nodeRect() returns them, so half the
    // size is taken off. The panel's y offset is added here because nodeRect() leaves it out.
    box->setPos(rect.x() - rect.width() / 2, yOffset() + rect.y() - rect.height() / 2);
    if (panel)
        panel->addGItem(item, box);
    return box;
}

void GraphVizBuilder::addGraphHudButtons(int commandId)
{
    ProtoPanel* panel = ownerPanel();
    ProtoScene* s = panel ? panel->scene() : nullptr;
    if (!s)
        return;
    QObject* receiver = outlineServices().commandReceiver();
    s->addHudButton(new HudButton(receiver, commandId, QString(), QStringLiteral(":vlm/images/unix/graph-logo.png")));
    s->addHudButton(new HudButton(receiver, kZoomHudId, QString(), QStringLiteral(":vlm/images/unix/hud-zoom.png")));
}

Agedge_t* GraphVizBuilder::addEdge(Agraph_t* graph, ktItem* a, ktItem* b, Agnode_t* from, Agnode_t* to, int kind)
{
    if (a == b)
        VLM_FAIL(QStringLiteral("parent & child items are equal"));
    if (from == to) {
        VLM_FAIL(QStringLiteral("parent & child nodes are equal"));
        return nullptr;
    }
    if (!graph || !from || !to)
        return nullptr;
    // For a pair already joined, the strict graph returns the existing edge. A second record is
    // still stored, so each call leads to its own edge item over the same route.
    Agedge_t* edge = agedge(graph, from, to, nullptr, 1);
    m_edges.push_back(EdgeRecord{a, b, edge, kind});
    return edge;
}

ktItem* GraphVizBuilder::addCurrentItemNode()
{
    ktTopic* topic = selected_topic();
    if (!topic || topic == rootItem() || m_nodes.count(topic))
        return nullptr;
    addItemNode(topic, 0);
    clearRebuildRequests();
    return topic;
}

bool GraphVizBuilder::layoutGraph(const QString& engine)
{
    if (!m_graph || !m_context)
        return false;
    m_lastEngine = engine;
    // A false result has several causes. These flags single out two of them, a crashed layout and
    // a graph with too many nodes, and are reset here so that an earlier run does not show
    // through.
    m_aborted = false;
    m_tooLarge = false;
    if (!dbp::isGraphLayoutAvailable(engine)) {
        VLM_FAIL(QStringLiteral("unknown graph layout engine: ") + engine);
        return false;
    }
    const QByteArray engineName = engine.trimmed().toLocal8Bit();
    const int nodeCount = agnnodes(m_graph);
    m_lastNodeCount = nodeCount;
    // Checked before the engine starts, so the graph stays intact and m_lastNodeCount has the
    // figure addTooLargeNotice() prints.
    if (nodeCount > kMaxLayoutNodes) {
        m_tooLarge = true;
        qWarning("%s", qUtf8Printable(tooLargeText(nodeCount)));
        return false;
    }
    const bool busy = nodeCount >= kBusyLayoutNodes;
    // Held to the end of the function, so the cursor also covers the making of the scene items
    // after the layout.
    std::unique_ptr<dbp::WaitCursor> wait;
    if (busy) {
        wait.reset(new dbp::WaitCursor);
        projectViewServices().graphLayoutStarted(nodeCount);
    }
    // Everything the layout needs was read before: the guarded call runs
    // Graphviz alone, so an abandoned layout leaves no write of ours half
    // done.
    LayoutCall call{m_context, m_graph, engineName.constData(), -1};
    QElapsedTimer timer;
    timer.start();
    const bool returned = dbp::guardedPanelCall(&runLayout, &call);
    m_layoutMs = timer.nsecsElapsed() / 1e6;
    // Sent before the result is looked at, so that a started notice gets its finished notice even
    // when the layout was aborted.
    if (busy)
        projectViewServices().graphLayoutFinished();
    if (!returned) {
        m_aborted = true;
        abandonGraph();
        return false;
    }
    if (call.result != 0) {
        VLM_FAIL(QStringLiteral("graph layout failed: ") + engine);
        return false;
    }
    // Set before any node is drawn, because nodeRect() returns an empty rectangle without it.
    // freeGraph() also uses it to decide whether there are layout records to free.
    m_laidOut = true;

    char dpiName[] = "dpi";
    const char* dpiText = agget(m_graph, dpiName);
    bool ok = false;
    const double dpi = dpiText ? QByteArray(dpiText).toDouble(&ok) : 0.0;
    // A missing, unreadable or non-positive resolution falls back to 96, so the scale is never
    // zero.
    m_dpi = ok && dpi > 0 ? dpi : 96.0;
    m_scale = m_dpi / kPointsPerInch;
    // The upper edge of the drawing in points; toScene() and nodeRect() subtract from it to turn
    // Graphviz's upward y into the scene's downward one.
    m_bbTop = GD_bb(m_graph).UR.y;

    beforeNodes();
    ProtoPanel* panel = ownerPanel();
    QGraphicsScene* qs = panel && panel->scene() ? panel->scene()->qScene() : nullptr;
    for (const auto& entry : m_nodes) {
        ktItem* item = entry.first;
        ProtoGItem* row = createNodeItem(item, nodeRect(entry.second.node));
        // An item for which no scene item is made gets no cloud and does not count towards the
        // drawing's frame.
        if (!row)
            continue;
        extendSceneRect(row->gItem());
        int kind = 0;
        // The root is tested first, so an item that is both root and current gets the root's cloud
        // only.
        if (item == rootItem())
            kind = CurrentMarkCloud::cc_ROOT;
        else if (entry.second.mark == 1)
            kind = CurrentMarkCloud::cc_CURRENT;
        if (kind != 0) {
            auto* cloud = new CurrentMarkCloud(kind);
            cloud->place(row, 0.0);
            if (qs)
                qs->addItem(cloud);
            m_cloudItems.append(cloud);
        }
    }
    // Edges follow the nodes because an edge of kind 1 may start at an item that has to be in
    // place already.
    for (const EdgeRecord& record : m_edges)
        makeEdgeItem(record);
    afterEdges();
    // Last, once every item exists: it moves them all by one amount, and anything added later
    // would stay behind.
    shiftDrawing();
    return true;
}

QString GraphVizBuilder::tooLargeText(int nodes)
{
    return QStringLiteral("Too many tasks to draw: %1 (at most %2)").arg(nodes).arg(kMaxLayoutNodes);
}

GVGraphLabel* GraphVizBuilder::addTooLargeNotice()
{
    const QString text = tooLargeText(m_lastNodeCount);
    double w = 0;
    double h = 0;
    textNodeSize(text, w, h, false, false);
    // textNodeSize() answers in inches, and multiplying by the same constant brings back the
    // measured pixels.
    const QSizeF size = QSizeF(w, h) * kPointsPerInch;
    ProtoPanel* panel = ownerPanel();
    const double x0 = panel ? panel->x() : 0.0;
    // createGraphLabel() wants the centre and adds the y offset itself, so half the size goes in
    // and the offset is taken out beforehand. The label's top left corner lands one row height
    // right of the panel's left edge and one row height down.
    GVGraphLabel* label = createGraphLabel(text, QRectF(x0 + size.width() / 2 + dbp::row_height(),
                                                        size.height() / 2 + dbp::row_height() - yOffset(),
                                                        size.width(), size.height()));
    extendSceneRect(label);
    return label;
}

QPointF GraphVizBuilder::toScene(double px, double py) const
{
    const ProtoPanel* panel = const_cast<GraphVizBuilder*>(this)->ownerPanel();
    const double x0 = panel ? panel->x() : 0.0;
    // With m_bbTop at 200, a point at y = 150 lies 50 points below the top edge, which is then
    // scaled and moved by the panel's offset.
    return QPointF(px * m_scale + x0, (m_bbTop - py) * m_scale + yOffset());
}

void GraphVizBuilder::makeEdgeItem(const EdgeRecord& record)
{
    const splines* spl = record.edge ? ED_spl(record.edge) : nullptr;
    // Only the first piece of the route is drawn. An edge without a route leaves this null, and
    // both branches below then return without making an item.
    const bezier* bz = spl && spl->size > 0 ? &spl->list[0] : nullptr;
    QPainterPath path;
    if (record.kind == 1) {
        // Kind 1 ignores the curve and draws a straight line from the middle of the begin item's
        // right side to the end of the route.
        if (!bz || bz->size <= 0)
            return;
        const pointf end = bz->eflag ? bz->ep : bz->list[bz->size - 1];
        if (QGraphicsItem* begin = beginItem()) {
            const QRectF b = begin->boundingRect();
            path.moveTo(begin->mapToScene(QPointF(b.x() + b.width(), b.y() + b.height() / 2)));
        } else {
            VLM_FAIL(QStringLiteral("begin gitem not found") + (record.b ? record.b->toDebugString() : QString()));
            const pointf start = bz->sflag ? bz->sp : bz->list[0];
            path.moveTo(toScene(start.x, start.y));
        }
        path.lineTo(toScene(end.x, end.y));
    } else {
        // A chain of cubic curves has one start point and three more for each curve, so its length
        // must be 4, 7, 10 and so on. Other lengths are not drawn.
        if (!bz || bz->size <= 0 || bz->size % 3 != 1)
            return;
        // When the flag is set, the route has a separate end point beyond the curve, joined by a
        // straight piece; the same holds for eflag at the other end.
        if (bz->sflag) {
            path.moveTo(toScene(bz->sp.x, bz->sp.y));
            path.lineTo(toScene(bz->list[0].x, bz->list[0].y));
        } else {
            path.moveTo(toScene(bz->list[0].x, bz->list[0].y));
        }
        // With 7 points the loop runs for i = 1 and i = 4, each step using two control points and
        // an end point that also starts the next curve.
        for (int i = 1; i + 2 < bz->size; i += 3)
            path.cubicTo(toScene(bz->list[i].x, bz->list[i].y), toScene(bz->list[i + 1].x, bz->list[i + 1].y),
                         toScene(bz->list[i + 2].x, bz->list[i + 2].y));
        if (bz->eflag)
            path.lineTo(toScene(bz->ep.x, bz->ep.y));
    }
    createEdgeItem(record.b, record.a, path);
}

GEdge* GraphVizBuilder::createEdgeItem(ktItem* item, ktItem* other, const QPainterPath& path)
{
    // The edge item keeps only its path.
    (void)item;
    (void)other;
    auto* edge = new GEdge(ownerPanel(), path);
    m_edgeItems.append(edge);
    const double length = path.length();
    // On curves Qt's percentage does not grow evenly with length, so the spot at 95 percent of the
    // length is converted first. A path of zero length uses its start instead.
    const QPointF from = path.pointAtPercent(length > 0 ? path.percentAtLength(kArrowAt * length) : 0.0);
    const QPointF to = path.pointAtPercent(1.0);
    m_arrowItems.append(new GEdgeArrow(ownerPanel(), 1, from, to));
    return edge;
}

GVGraphLabel* GraphVizBuilder::createGraphLabel(const QString& text, const QRectF& rect)
{
    const int w = int(rect.width());
    const int h = int(rect.height());
    auto* label = new GVGraphLabel(this, text, w, h);
    // As in makeTaskBox(), x and y of the rectangle mean the centre, but here the caller's y must
    // not yet contain the panel offset.
    label->setPos(rect.x() - rect.width() / 2, rect.y() - rect.height() / 2 + yOffset());
    m_labelItems.append(label);
    return label;
}

void GraphVizBuilder::shiftDrawing()
{
    if (m_sceneRect.height() <= 0)
        return;
    // A frame with top 30 and height 200 moves up by 30 to start at 0. With top 300 it moves up by
    // only 100, half its height. A top of -20 gives a negative shift and moves the drawing down to
    // 0.
    const double t = qMin(m_sceneRect.height() / 2, m_sceneRect.top());
    if (t == 0)
        return;
    const QPointF by(0, -t);
    if (ProtoPanel* panel = ownerPanel())
        for (ProtoGItem* row : panel->rows()) {
            QGraphicsItem* g = row->gItem();
            g->setPos(g->pos() + by);
        }
    // Edge and arrow paths are already in scene coordinates, so moving the item's position shifts
    // them without rebuilding any path.
    for (GEdge* e : m_edgeItems)
        e->setPos(e->pos() + by);
    for (GEdgeArrow* a : m_arrowItems)
        a->setPos(a->pos() + by);
    for (GVGraphLabel* l : m_labelItems)
        l->setPos(l->pos() + by);
    // The clouds sit around their rows and move with them.
    for (QGraphicsItem* c : m_cloudItems)
        c->setPos(c->pos() + by);
    m_sceneRect.translate(by);
}

void GraphVizBuilder::clearItems()
{
    QList<QGraphicsItem*> all;
    for (GEdge* e : m_edgeItems)
        all.append(e);
    for (GEdgeArrow* a : m_arrowItems)
        all.append(a);
    for (GVGraphLabel* l : m_labelItems)
        all.append(l);
    all.append(m_cloudItems);
    // The lists are emptied before the items are removed, so they hold no pointer to an item that
    // is on its way out; the local copy carries the removal.
    clearLists();
    removeSceneItems(all);
}

void GraphVizBuilder::clearLists()
{
    m_edgeItems.clear();
    m_arrowItems.clear();
    m_labelItems.clear();
    m_cloudItems.clear();
}

void GraphVizBuilder::extendSceneRect(QGraphicsItem* item)
{
    if (!item)
        return;
    const QRectF b = item->boundingRect();
    // Measured in scene coordinates, so the item must have its position before it is passed in.
    const QRectF r(item->mapToScene(b.topLeft()), item->mapToScene(b.bottomRight()));
    if (!m_rectStarted) {
        m_sceneRect = r;
        m_rectStarted = true;
    } else {
        m_sceneRect = m_sceneRect.united(r);
    }
}

QRectF GraphVizBuilder::nodeRect(Agnode_t* node) const
{
    if (!node || !m_laidOut)
        return QRectF();
    const ProtoPanel* panel = const_cast<GraphVizBuilder*>(this)->ownerPanel();
    const double x0 = panel ? panel->x() : 0.0;
    // Node positions are in points and take m_scale, while node sizes are in inches and take
    // m_dpi. The result's x and y are the centre, not the corner, and y lacks the panel's offset,
    // so it cannot be used directly as a scene rectangle.
    return QRectF(ND_coord(node).x * m_scale + x0, (m_bbTop - ND_coord(node).y) * m_scale, ND_width(node) * m_dpi,
                  ND_height(node) * m_dpi);
}

QSizeF GraphVizBuilder::inchesToPixels(double width, double height) const
{
    return QSizeF(width * m_dpi, height * m_dpi);
}
