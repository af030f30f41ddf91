/*
 * Turns a topic tree, or an explicit list of items, into a column of rows. Attaching swaps the
 * held content and then builds; the build makes its rows through createGItem, and the running y in
 * m_nextY carries each row's height on to the next one. The root topic and the listed items are
 * reference-counted: taken when set, given back when replaced or when the panel goes. layoutItems
 * later restacks the existing rows without making new ones.
 */
#include "scene/topic-panel.h"

#include "app/outline-filter.h"
#include "app/text-painters.h"
#include "db/app-settings.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "scene/outline-gitem.h"
#include "scene/proto-scene.h"

#include <QGraphicsItem>

#include <vector>

#define VLM_UNIT "topic-panel"

// --- topic panel ---------------------------------------------------------------------

TopicPanel::TopicPanel(ProtoScene* scene, double x) : ProtoPanel(scene)
{
    setX(x);
}

TopicPanel::~TopicPanel()
{
    if (m_topic)
        m_topic->release();
    // A virtual call in a destructor does not reach overrides of derived classes, so the base
    // version is named outright.
    ProtoPanel::resetIndex();
}

void TopicPanel::replaceTopic(ktTopic* topic)
{
    // The release below comes before the addRef, so without this return a topic held only by this
    // panel could be destroyed while being set again. The same topic also keeps its rows.
    if (topic == m_topic)
        return;
    if (m_topic)
        m_topic->release();
    resetIndex();
    m_topic = topic;
    if (m_topic)
        m_topic->addRef();
}

void TopicPanel::attachTopic(ktTopic* topic, double y)
{
    replaceTopic(topic);
    build(y);
}

void TopicPanel::setTopic(ktTopic* topic)
{
    replaceTopic(topic);
}

void TopicPanel::addTopicRows(ktTopic* topic, double indent)
{
    // Both are needed: the panel must take part in filtering and a filter must be set. Otherwise
    // each visible item gets a row.
    const bool filtered = testFlag(pf_FILTER) && has_outline_filter();
    const OutlineFilter& filter = outline_filter();
    const double step = dbp::row_height();
    // Outline order with an explicit stack instead of one call per level:
    // an expanded chain of any depth is shown without growing the call
    // stack. The children go in last first, so they come out in order.
    struct Pending {
        ktItem* item;
        double indent;
    };
    // Example: children A (expanded, holding A1 and A2) and B. B and A are pushed, A is popped and
    // gets its row, then A2 and A1 are pushed, so the rows come out as A, A1, A2, B.
    std::vector<Pending> todo;
    const auto pushChildren = [&todo](const ktTopic* t, double at) {
        const std::vector<snc::cit*>& children = t->children();
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            if (auto* item = dynamic_cast<ktItem*>(*c))
                todo.push_back({item, at});
    };
    pushChildren(topic, indent);
    while (!todo.empty()) {
        // Copied, not referenced: pop_back ends the entry's life, and pushing children may move
        // the vector's storage.
        const Pending next = todo.back();
        todo.pop_back();
        ktItem* item = next.item;
        auto* childTopic = dynamic_cast<ktTopic*>(item);
        const bool expanded = childTopic && childTopic->isExpanded();
        if (item->isVisible()) {
            // Expanded topics stay, so the matches below them keep their
            // place in the tree.
            if (!filtered || item->id() == filter.scope || expanded || contains_no_case(filter.text, item->title()))
                createGItem(item, next.indent, m_nextY);
        }
        // Outside the visibility test, so an expanded topic without a row of its own still passes
        // its children on. A collapsed topic's children are never looked at, not even for filter
        // matches.
        if (expanded)
            pushChildren(childTopic, next.indent + step);
    }
}

void TopicPanel::getNewItemInsertParam(ktTopic** parent, int* index, int* extra)
{
    if (extra)
        *extra = 0;
    ProtoGItem* row = scene() ? scene()->selectedGItem(true) : nullptr;
    // On this way out extra is already 0, but parent and index keep whatever the caller put there.
    if (!row) {
        VLM_FAIL(QStringLiteral("expected selected item"));
        return;
    }
    if (row->panel() != this)
        VLM_FAIL(QStringLiteral("expected selected panel processing"));
    ktItem* item = row->item();
    auto* topic = dynamic_cast<ktTopic*>(item);
    // A topic without a parent has no siblings to insert among, so in the main view it takes the
    // new item even when collapsed.
    const bool into = m_mainView && topic && (topic->isExpanded() || !topic->parentTopic());
    newItemPlace(item, into ? topic : nullptr, parent, index);
}

void TopicPanel::layoutItems()
{
    const std::vector<ProtoGItem*>& all = rows();
    if (all.empty())
        return;
    all.front()->refresh();
    const double x = all.front()->gItem()->x();
    double y = all.front()->gItem()->boundingRect().height();
    for (size_t i = 1; i < all.size(); ++i) {
        QGraphicsItem* g = all[i]->gItem();
        // All rows share the first row's x; the indentation was handed to the row itself when it
        // was made.
        g->setPos(x, y);
        all[i]->refresh();
        // Measured after the refresh, so the next row is placed by the height the refresh left.
        y += g->boundingRect().height();
    }
}

// --- outline panel ------------------------------------------------------------------

OutlinePanel::OutlinePanel(ProtoScene* scene, double x) : TopicPanel(scene, x)
{
    setFlag(kDefaultFlags);
}

OutlinePanel::~OutlinePanel()
{
    replaceItems({});
}

void OutlinePanel::attachTopic(ktTopic* topic, double y)
{
    replaceItems({});
    // Must be set before the base call, which runs build, and build chooses by this mode.
    m_contentMode = cm_OUTLINE;
    TopicPanel::attachTopic(topic, y);
}

ProtoGItem* OutlinePanel::createGItem(ktItem* item, double indent, double& y)
{
    return makeOutlineRow(this, item, indent, y);
}

void OutlinePanel::resetIndex()
{
    TopicPanel::resetIndex();
    m_nextY = 0.0;
}

void OutlinePanel::build(double y)
{
    m_nextY = y;
    switch (m_contentMode) {
    case cm_OUTLINE: {
        ktTopic* root = topic();
        if (!root)
            return;
        // An outside value is replaced, not clamped: 1500 becomes 700, not 1200. Only the outline
        // mode corrects the width.
        if (width() < kMinWidth || width() > kMaxWidth)
            setWidth(kDefaultWidth);
        if (topicAsRow())
            createGItem(root, 0.0, m_nextY);
        // The root's children start at the root row's indentation.
        addTopicRows(root, 0.0);
        break;
    }
    case cm_LIST:
        for (ktItem* item : m_items)
            if (item)
                createGItem(item, 0.0, m_nextY);
        break;
    // cm_NONE ends here: neither setTopic nor the constructor chooses a mode, so a panel that was
    // given only a root builds nothing.
    default:
        return;
    }
    createDecorations();
}

void OutlinePanel::refreshGItems()
{
    layoutItems();
}

void OutlinePanel::onResized()
{
    if (isMainView())
        AppSettings::setOutlineWidth(int(width()));
}

void OutlinePanel::setItems(const QList<ktItem*>& items)
{
    replaceItems(items);
    m_contentMode = cm_LIST;
}

void OutlinePanel::replaceItems(const QList<ktItem*>& items)
{
    if (&items == &m_items)
        return;
    // New references are taken before the old ones are released, so an item in both lists never
    // drops to zero in between. Null entries stay in the list and are skipped here and in build.
    for (ktItem* item : items)
        if (item)
            item->addRef();
    for (ktItem* item : m_items)
        if (item)
            item->release();
    m_items = items;
}

void OutlinePanel::attachItems(const QList<ktItem*>& items, double y)
{
    setItems(items);
    build(y);
}

ProtoGItem* makeOutlineRow(ProtoPanel* panel, ktItem* item, double indent, double& y)
{
    // The row stands at the panel's x whatever its depth; the indentation goes in separately and
    // loses its fraction, so 22.5 becomes 22.
    panel->prefetchRowSlot(item);
    auto* row = new ktGItem(item, panel, int(indent), QPointF(panel->x(), y));
    y += row->boundingRect().height();
    panel->addGItem(item, row);
    return row;
}
