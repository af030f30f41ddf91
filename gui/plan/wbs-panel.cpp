#include "plan/wbs-panel.h"

#include "app/main-services.h"
#include "app/outline-filter.h"
#include "app/text-painters.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/graph-config.h"
#include "model/ktfolder.h"
#include "model/ktitem.h"
#include "model/ktprjext.h"
#include "plan/gv-items.h"
#include "scene/proto-scene.h"

#include <QGraphicsView>

#include <vector>

#define VLM_UNIT "wbs-panel"

namespace {

ktItem* asItem(snc::cit* node)
{
    return dynamic_cast<ktItem*>(node);
}

// The child is shown under the filter: its title matches, or, for a
// topic, the title of one of its own children does.
bool matchesFilter(ktItem* child, const QString& filter)
{
    if (filter.isEmpty() || contains_no_case(filter, child->title()))
        return true;
    if (child->otype() != ktItem::ot_TOPIC)
        return false;
    for (snc::cit* c : child->children())
        if (ktItem* grandChild = asItem(c))
            if (contains_no_case(filter, grandChild->title()))
                return true;
    return false;
}

} // namespace

OutlinePanelWBS::OutlinePanelWBS(ProtoScene* scene, double x) : TopicPanel(scene, x)
{
    setFlag(pf_ROW_SECONDARIES | pf_EDITABLE_TITLES);
}

OutlinePanelWBS::~OutlinePanelWBS() = default;

ProtoGItem* OutlinePanelWBS::selectNeighbour(bool, ProtoGItem* row)
{
    VLM_FAIL(QStringLiteral("N/A"));
    return row;
}

bool OutlinePanelWBS::isLastItem(const ProtoGItem*) const
{
    VLM_FAIL(QStringLiteral("N/A"));
    return false;
}

void OutlinePanelWBS::deleteGItems()
{
    clearItems();
    TopicPanel::deleteGItems();
}

void OutlinePanelWBS::resetIndex()
{
    TopicPanel::resetIndex();
    clearLists();
}

void OutlinePanelWBS::createDecorations()
{
    TopicPanel::createDecorations();
    addGraphHudButtons(kGraphTypeHudId);
}

void OutlinePanelWBS::build(double)
{
    if (buildGraph(0)) {
        if (ProtoScene* s = scene())
            if (QGraphicsView* v = s->view())
                v->viewport()->update();
        return;
    }
    if (!lastLayoutAborted())
        return;
    // The crashed graph is abandoned; the HUD buttons let the user choose
    // another graph type.
    if (initGraph()) {
        qWarning("graph-build failed %s", qUtf8Printable(AppSettings::graphType()));
        freeGraph();
        createDecorations();
    }
}

ProtoGItem* OutlinePanelWBS::createGItem(ktItem*, double, double&)
{
    VLM_FAIL(QStringLiteral("NA"));
    return nullptr;
}

void OutlinePanelWBS::applySceneOptions()
{
    ProtoScene* s = scene();
    if (s && s->options.contains(QStringLiteral("gconf_id")))
        m_configId = s->options.value(QStringLiteral("gconf_id")).toInt();
}

ProtoGItem* OutlinePanelWBS::createNodeItem(ktItem* item, const QRectF& rect)
{
    return makeTaskBox(item, rect);
}

ktItem* OutlinePanelWBS::rootItem()
{
    return topic();
}

bool OutlinePanelWBS::buildGraph(double y)
{
    m_yOffset = y;
    ktTopic* root = topic();
    if (!root) {
        VLM_FAIL(QStringLiteral("expected panels topic"));
        return false;
    }
    if (!initGraph())
        return false;
    // The boxes show each task's start and duration.
    dbp::ensureScheduleOf(root);

    const int wanted = m_configId != 0 ? m_configId : root->gconfig();
    dbp::GraphConfigManager* manager = dbp::isDataDBOpen() ? dbp::dataDB()->graphConfigManager() : nullptr;
    const int used = manager ? manager->effectiveConfigId(wanted) : -1;
    // A topic that never chose a configuration is drawn with the default
    // one; only a stored choice the list does not know is a fault.
    if (used != wanted && dbp::GraphConfigManager::isChosenId(wanted))
        VLM_FAIL(QStringLiteral("gconfig ID invalid %1").arg(wanted));
    dbp::graph_config* config = used != -1 ? manager->findConfig(used) : nullptr;
    if (!config) {
        VLM_FAIL(QStringLiteral("expected gconfig object"));
        freeGraph();
        return false;
    }

    m_engine = AppSettings::graphType();
    const QMap<QString, QString>& attributes = config->attributes();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        if (it.key() == dbp::graph_config::graphTypeKey()) {
            // The engine name reaches the plug-in loader: only known ones.
            if (dbp::isGraphLayoutAvailable(it.value()))
                m_engine = it.value().trimmed();
            else
                VLM_FAIL(QStringLiteral("graph configuration names an unknown engine: ") + it.value());
        } else if (isAllowedGraphAttribute(it.key(), it.value())) {
            setGraphAttr(graph(), it.key(), it.value());
        } else {
            VLM_FAIL(QStringLiteral("graph configuration attribute refused: ") + it.key());
        }
    }
    const QString overlap = AppSettings::graphOverlap();
    if (overlap != QLatin1String("default")) {
        if (isAllowedGraphAttribute(QStringLiteral("overlap"), overlap))
            setGraphAttr(graph(), QStringLiteral("overlap"), overlap);
        else
            VLM_FAIL(QStringLiteral("graph-overlap setting refused"));
    }

    Agnode_t* rootNode = addItemNode(root, 0);
    m_limitReached = false;
    addChildNodes(root, rootNode);
    addCurrentItemNode();
    const bool laidOut = layoutGraph(m_engine);
    freeGraph();
    if (!laidOut && lastLayoutTooLarge()) {
        addTooLargeNotice();
        createDecorations();
    }
    if (!laidOut)
        return false;
    setWidth(sceneRect().width());
    createDecorations();
    return true;
}

void OutlinePanelWBS::joinToParent(ktItem* item, Agnode_t* itemNode, Agnode_t* parentNode)
{
    ktItem* parent = item->parentTopic();
    if (m_parentToChild)
        addEdge(graph(), item, parent, parentNode, itemNode, 0);
    else
        addEdge(graph(), item, parent, itemNode, parentNode, 0);
}

void OutlinePanelWBS::addChildNodes(ktTopic* parent, Agnode_t* parentNode)
{
    const QString filter = outline_filter_text();
    const int limit = AppSettings::graphNodesLimit();
    // Depth first, one frame per open topic on the heap instead of one
    // call per level, so a chain of any depth fits the stack. Each frame
    // keeps a copy of its topic's children: they are read only, and the
    // list is the topic's own. Reaching the limit ends the current list
    // only; the lists of the topics above it go on.
    struct Frame {
        std::vector<snc::cit*> children;
        Agnode_t* node;
        size_t next;
    };
    std::vector<Frame> open;
    open.push_back({parent->children(), parentNode, 0});
    while (!open.empty()) {
        Frame& f = open.back();
        if (f.next >= f.children.size()) {
            open.pop_back();
            continue;
        }
        ktItem* child = asItem(f.children[f.next++]);
        if (!child || !matchesFilter(child, filter))
            continue;
        Agnode_t* node = addItemNode(child, 0);
        joinToParent(child, node, f.node);
        if (int(m_nodes.size()) > limit) {
            qDebug("reached maximum number of nodes %d", int(m_nodes.size()));
            open.pop_back();
            continue;
        }
        if (auto* sub = dynamic_cast<ktTopic*>(child)) {
            if (!node) {
                VLM_FAIL(QStringLiteral("expected valid node"));
                continue;
            }
            open.push_back({sub->children(), node, 0}); // f is not used past this point
        }
    }
}

ktItem* OutlinePanelWBS::addCurrentItemNode()
{
    ktTopic* t = selected_topic();
    if (!t || t == topic())
        return nullptr;
    if (!addUpChain(t))
        return nullptr;
    clearRebuildRequests();
    return t;
}

Agnode_t* OutlinePanelWBS::addUpChain(ktItem* item)
{
    // The item and its ancestors up to the first one already in the graph,
    // gathered bottom up and added top down, each joined to the one above:
    // a loop up the chain, however long it is.
    std::vector<ktItem*> chain{item};
    Agnode_t* parentNode = nullptr;
    for (;;) {
        ktItem* lowest = chain.back();
        ktTopic* parent = lowest->parentTopic();
        if (!parent) {
            VLM_FAIL(QStringLiteral("expected parent for") + lowest->toDebugString());
            return nullptr;
        }
        auto it = m_nodes.find(parent);
        if (it != m_nodes.end()) {
            parentNode = it->second.node;
            break;
        }
        if (parent == topic()) {
            VLM_FAIL(QStringLiteral("expected root node in graph to build up-chain"));
            return nullptr;
        }
        chain.push_back(parent);
    }
    Agnode_t* node = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        node = addItemNode(*it, 0);
        joinToParent(*it, node, parentNode);
        if (!node)
            return nullptr;
        parentNode = node;
    }
    return node;
}

void OutlinePanelWBS::getNewItemInsertParam(ktTopic** parent, int* index, int* extra)
{
    if (extra)
        *extra = 0;
    ProtoScene* s = scene();
    ProtoGItem* row = s ? s->selectedGItem(true) : nullptr;
    if (!row) {
        VLM_FAIL(QStringLiteral("expected selected item"));
        return;
    }
    if (row->panel() != this) {
        VLM_FAIL(QStringLiteral("expected selected panel processing"));
        return;
    }
    ktItem* item = row->item();
    newItemPlace(item, dynamic_cast<ktTopic*>(item), parent, index);
}
