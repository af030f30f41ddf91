#include "plan/cpm-panel.h"

#include "app/main-services.h"
#include "app/text-painters.h"
#include "db/app-settings.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "model/ktitem.h"
#include "model/ktprjext.h"
#include "plan/gv-items.h"
#include "scene/proto-scene.h"
#include "scene/proto-view.h"

#include <graphviz/gvc.h>

#include <QGraphicsView>

#include <vector>

#define VLM_UNIT "cpm-panel"

namespace {
ktItem* predecessorOf(const snc::dlink* link)
{
    return link ? link->dependItem() : nullptr;
}

// A task of a project has a finish day; the topic selected outside every
// project, joined to End as well, has none, and gets no bubble.
bool hasFinishDay(const ktItem* task)
{
    const ktTopic* project = task->projectTopic();
    return project && project->prjRoot();
}
} // namespace

OutlinePanelCPM::OutlinePanelCPM(ProtoScene* scene, double x) : TopicPanel(scene, x)
{
    setFlag(pf_ROW_SECONDARIES | pf_EDITABLE_TITLES);
}

OutlinePanelCPM::~OutlinePanelCPM()
{
    m_endTasks.clear();
}

void OutlinePanelCPM::deleteGItems()
{
    clearItems();
    TopicPanel::deleteGItems();
}

void OutlinePanelCPM::resetIndex()
{
    TopicPanel::resetIndex();
    clearLists();
    m_beginNode = nullptr;
    m_beginLabel = nullptr;
    m_endLabel = nullptr;
    m_endTasks.clear();
}

void OutlinePanelCPM::createDecorations()
{
    TopicPanel::createDecorations();
    addGraphHudButtons(kPathsHudId);
}

void OutlinePanelCPM::build(double)
{
    buildGraph(0);
    if (ProtoScene* s = scene())
        if (QGraphicsView* v = s->view())
            v->viewport()->update();
}

ProtoGItem* OutlinePanelCPM::createGItem(ktItem*, double, double&)
{
    VLM_FAIL(QStringLiteral("NA"));
    return nullptr;
}

ProtoGItem* OutlinePanelCPM::createNodeItem(ktItem* item, const QRectF& rect)
{
    return makeTaskBox(item, rect);
}

ktItem* OutlinePanelCPM::rootItem()
{
    return topic();
}

QGraphicsItem* OutlinePanelCPM::beginItem()
{
    return m_beginLabel;
}

void OutlinePanelCPM::buildGraph(double)
{
    if (!topic()) {
        VLM_FAIL(QStringLiteral("expected panels topic"));
        return;
    }
    if (!initGraph())
        return;
    dbp::ensureScheduleOf(topic());
    setGraphAttr(graph(), QStringLiteral("rankdir"), QStringLiteral("LR"));
    setGraphAttr(graph(), QStringLiteral("splines"), QStringLiteral("ortho"));
    m_beginNode = addTextNode(graph(), QStringLiteral("Begin"));
    addProjectTasks();
    addDependencyEdges();
    const bool laidOut = layoutGraph(QStringLiteral("dot"));
    freeGraph();
    if (!laidOut && lastLayoutTooLarge()) {
        addTooLargeNotice();
        createDecorations();
    }
    if (!laidOut)
        return;
    setWidth(sceneRect().width());
    createDecorations();
}

Agnode_t* OutlinePanelCPM::addTextNode(Agraph_t* g, const QString& text)
{
    // Only the wrapped text: no header, no picture, no bounds on its height.
    const QRect r = wrappedLabelRect(text, *dbp::main_font());
    return addBoxNode(g, text.toLocal8Bit(), text, (r.width() + kTextNodeMargin) / kPointsPerInch,
                      r.height() / kPointsPerInch);
}

void OutlinePanelCPM::addProjectTasks()
{
    ktTopic* root = topic();
    if (!root) {
        VLM_FAIL(QStringLiteral("expected root topic"));
        return;
    }
    ktPrjRoot* prj = root->prjRoot();
    if (!prj)
        return;
    bool first = true;
    int counted = 0;
    const int limit = AppSettings::cpmLimit();
    const std::vector<ktItem*> tasks = prj->tasks();
    for (ktItem* task : tasks) {
        if (m_nodes.count(task))
            continue;
        if (!(task->otype() == ktItem::ot_TOPIC && task->isSummary())) {
            const int mark = first ? 1 : 0;
            first = false;
            addItemNode(task, mark);
            m_endTasks.insert(task);
            addPredecessors(task, mark);
        }
        ++counted;
        if (limit != 0 && counted >= limit)
            break;
    }
    if (ktItem* current = addCurrentItemNode())
        m_endTasks.insert(current);
}

void OutlinePanelCPM::addPredecessors(ktItem* item, int mark)
{
    // Depth first along the dependency links, one frame per task on the
    // heap instead of one call per link followed: a chain of any length
    // fits the stack.
    struct Frame {
        ktItem* item;
        size_t next;
    };
    std::vector<Frame> open{{item, 0}};
    while (!open.empty()) {
        Frame& f = open.back();
        const std::vector<snc::dlink*>& links = f.item->links();
        if (f.next >= links.size()) {
            open.pop_back();
            continue;
        }
        ktItem* pred = predecessorOf(links[f.next++]);
        if (!pred)
            continue;
        // A predecessor already drawn is shared with a task taken before:
        // it keeps its box and mark, and addDependencyEdges joins it to
        // every task that waits for it.
        if (!m_nodes.count(pred)) {
            addItemNode(pred, mark);
            open.push_back({pred, 0}); // f is not used past this point
        }
    }
}

void OutlinePanelCPM::addDependencyEdges()
{
    if (!m_beginNode) {
        VLM_FAIL(QStringLiteral("expected begin node"));
        return;
    }
    // addEdge does not touch the node map: walking it is safe.
    for (const auto& entry : m_nodes) {
        ktItem* item = entry.first;
        if (item->links().empty()) {
            addEdge(graph(), nullptr, item, m_beginNode, entry.second.node, 1);
            continue;
        }
        for (const snc::dlink* link : item->links()) {
            ktItem* pred = predecessorOf(link);
            if (!pred)
                continue;
            auto it = m_nodes.find(pred);
            if (it == m_nodes.end()) {
                VLM_FAIL(QStringLiteral("expected node in graph for") + pred->toDebugString());
                continue;
            }
            addEdge(graph(), pred, item, it->second.node, entry.second.node, 0);
        }
    }
}

void OutlinePanelCPM::beforeNodes()
{
    if (!m_beginNode) {
        VLM_FAIL(QStringLiteral("expected begin node"));
        return;
    }
    m_beginLabel = createGraphLabel(QStringLiteral("Begin"), nodeRect(m_beginNode));
    extendSceneRect(m_beginLabel);
}

QString OutlinePanelCPM::bubbleText(const ktItem* task)
{
    return plan_number(double(task->taskFinishOffsetDays()));
}

QSizeF OutlinePanelCPM::bubbleSize(const ktItem* task)
{
    double bw = 0;
    double bh = 0;
    textNodeSize(bubbleText(task), bw, bh, false, true);
    return inchesToPixels(bw, bh);
}

void OutlinePanelCPM::afterEdges()
{
    if (!m_beginLabel) {
        VLM_FAIL(QStringLiteral("expected begin node"));
        return;
    }
    const QPointF b = m_beginLabel->scenePos();
    double w = 0;
    double h = 0;
    textNodeSize(QStringLiteral("End"), w, h, false, false);
    QSizeF size = inchesToPixels(w, h);
    size.setHeight(qMax(size.height(), m_beginLabel->rect().height()));
    // The finish-day bubbles stand between the boxes and End: End moves
    // further right when the widest of them would not fit there.
    const double gap = dbp::item_gap();
    double widestBubble = 0;
    for (ktItem* task : m_endTasks)
        if (hasFinishDay(task))
            widestBubble = qMax(widestBubble, bubbleSize(task).width());
    const double endGap = qMax(double(kEndGap), widestBubble + 3 * gap + size.width() / 2);
    m_endLabel = createGraphLabel(QStringLiteral("End"),
                                  QRectF(sceneRect().right() + endGap, b.y(), size.width(), size.height()));
    extendSceneRect(m_endLabel);
    const QRectF eb = m_endLabel->boundingRect();
    const QPointF e = m_endLabel->mapToScene(QPointF(eb.x(), eb.y() + eb.height() / 2));

    for (ktItem* task : m_endTasks) {
        ProtoGItem* row = findGItem(task);
        if (!row) {
            VLM_FAIL(QStringLiteral("failed to locate gitem") + task->toDebugString());
            continue;
        }
        const QGraphicsItem* g = row->gItem();
        const QRectF r = g->boundingRect();
        const QPointF p = g->mapToScene(QPointF(r.x() + r.width(), r.y() + r.height() / 2));
        QPainterPath path(p);
        path.lineTo(e);
        createEdgeItem(task, nullptr, path);
        if (!hasFinishDay(task))
            continue;
        const QString text = bubbleText(task);
        const QSizeF bs = bubbleSize(task);
        // Centred a row height right of the box, or further when the bubble
        // is wider than two row heights: it starts right of the box, never
        // over it; and it ends before the End marker.
        double cx = p.x() + qMax(double(dbp::row_height()), bs.width() / 2 + gap);
        cx = qMax(qMin(cx, e.x() - gap - bs.width() / 2), p.x() + gap + bs.width() / 2);
        GVGraphLabel* bubble = createGraphLabel(text, QRectF(cx, p.y(), bs.width(), bs.height()));
        bubble->setEllipse(1);
    }
}
