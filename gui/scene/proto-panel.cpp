#include "scene/proto-panel.h"

#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "scene/hud-button.h"
#include "scene/proto-gitem.h"
#include "scene/proto-scene.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPen>
#include <QScrollBar>

#include <algorithm>

#define VLM_UNIT "proto-panel"

namespace {
constexpr int kRowsPerBlock = 256;

// Holds up to kRowsPerBlock rows at scene coordinates (it stays at the
// origin); draws nothing and has no extent of its own.
class RowBlock : public QGraphicsItem {
public:
    RowBlock() { setFlag(QGraphicsItem::ItemHasNoContents); }
    QRectF boundingRect() const override { return QRectF(); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};
const QColor kGuideColor(255, 127, 39, 255);

QGraphicsLineItem* newGuideLine(QGraphicsScene* scene)
{
    auto* line = new QGraphicsLineItem;
    line->setPen(QPen(kGuideColor));
    // Disabled: guide lines stay out of the scene's item bounds.
    line->setEnabled(false);
    if (scene)
        scene->addItem(line);
    return line;
}

void setGuide(QGraphicsItem* item, double x, double height)
{
    if (auto* line = dynamic_cast<QGraphicsLineItem*>(item))
        line->setLine(x, 0, x, height);
}
} // namespace

ProtoPanel::ProtoPanel(ProtoScene* scene) : m_scene(scene) {}

ProtoPanel::~ProtoPanel() = default;

size_t ProtoPanel::homeSlot(const ktItem* item) const
{
    // Fibonacci hashing of the address without its alignment bits; the
    // table's size is a power of two.
    return size_t((quint64(reinterpret_cast<quintptr>(item)) >> 4) * 0x9E3779B97F4A7C15ull >> 32)
        & (m_rowSlots.size() - 1);
}

size_t ProtoPanel::rowSlot(const ktItem* item) const
{
    const size_t mask = m_rowSlots.size() - 1;
    size_t i = homeSlot(item);
    while (m_rowSlots[i].first && m_rowSlots[i].first != item)
        i = (i + 1) & mask;
    return i;
}

void ProtoPanel::addGItem(ktItem* item, ProtoGItem* row)
{
    row->setRowIndex(int(m_rows.size()));
    m_rows.push_back(row);
    if (!item)
        return;
    if ((m_rowSlotsUsed + 1) * 2 > m_rowSlots.size()) {
        std::vector<std::pair<ktItem*, ProtoGItem*>> old(std::max<size_t>(64, m_rowSlots.size() * 2));
        old.swap(m_rowSlots);
        for (const auto& slot : old)
            if (slot.first)
                m_rowSlots[rowSlot(slot.first)] = slot;
    }
    auto& slot = m_rowSlots[rowSlot(item)];
    if (!slot.first)
        ++m_rowSlotsUsed;
    // A later row of the same item stands for it, as before.
    slot = {item, row};
}

void ProtoPanel::prefetchRowSlot(const ktItem* item) const
{
#if defined(__GNUC__) || defined(__clang__)
    if (!m_rowSlots.empty())
        __builtin_prefetch(&m_rowSlots[homeSlot(item)], 1);
#else
    (void)item;
#endif
}

ProtoGItem* ProtoPanel::findGItem(ktItem* item) const
{
    if (!item || m_rowSlotsUsed == 0)
        return nullptr;
    return m_rowSlots[rowSlot(item)].second;
}

int ProtoPanel::indexOf(const ProtoGItem* row) const
{
    if (!row)
        return -1;
    const int i = row->rowIndex();
    if (i >= 0 && size_t(i) < m_rows.size() && m_rows[size_t(i)] == row)
        return i;
    // A row listed by another panel since: looked for.
    const auto it = std::find(m_rows.begin(), m_rows.end(), row);
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

ProtoGItem* ProtoPanel::selectNeighbour(bool up, ProtoGItem* row)
{
    if (!row) {
        VLM_FAIL(QStringLiteral("expected GItem"));
        return nullptr;
    }
    if (row->panel() != this) {
        VLM_FAIL(QStringLiteral("expected our panel"));
        return nullptr;
    }
    const int index = indexOf(row);
    if (index < 0)
        return nullptr;
    const int next = index + (up ? -1 : 1);
    if (next < 0 || next >= rowCount())
        return nullptr;
    ProtoGItem* neighbour = m_rows[size_t(next)];
    QGraphicsItem* g = neighbour->gItem();
    if (m_scene && m_scene->qScene())
        m_scene->qScene()->clearSelection();
    if (QGraphicsView* v = m_scene ? m_scene->view() : nullptr) {
        // The outline keeps its left edge while the selection moves.
        const int h = v->horizontalScrollBar()->value();
        v->ensureVisible(g, kNeighbourMargin, kNeighbourMargin);
        if (v->horizontalScrollBar()->value() != h)
            v->horizontalScrollBar()->setValue(h);
    }
    g->setSelected(true);
    g->setFocus();
    return neighbour;
}

QRectF ProtoPanel::panelSceneRect() const
{
    if (m_rows.empty())
        return QRectF();
    const QGraphicsItem* first = m_rows.front()->gItem();
    const QGraphicsItem* last = m_rows.back()->gItem();
    return QRectF(first->mapToScene(first->boundingRect().topLeft()),
                  last->mapToScene(last->boundingRect().bottomRight()));
}

bool ProtoPanel::isLastItem(const ProtoGItem* row) const
{
    return !m_rows.empty() && m_rows.back() == row;
}

void ProtoPanel::deleteGItems()
{
    if (m_scene && !m_rows.empty())
        m_scene->noteRowsDeleted();
    for (ProtoGItem* row : m_rows) {
        row->removeSecondaryItems();
        QGraphicsItem* g = row->gItem();
        if (g->scene())
            g->scene()->removeItem(g);
        delete row;
    }
    for (QGraphicsItem*& d : m_decorations) {
        if (!d)
            continue;
        if (d->scene())
            d->scene()->removeItem(d);
        delete d;
        d = nullptr;
    }
    for (QGraphicsItem* block : m_rowBlocks) {
        if (block->scene())
            block->scene()->removeItem(block);
        delete block;
    }
    resetIndex();
}

void ProtoPanel::resetIndex()
{
    for (QGraphicsItem*& d : m_decorations)
        d = nullptr;
    m_rowBlocks.clear();
    m_lastBlockRows = 0;
    m_rows.clear();
    std::fill(m_rowSlots.begin(), m_rowSlots.end(), std::pair<ktItem*, ProtoGItem*>());
    m_rowSlotsUsed = 0;
}

void ProtoPanel::layoutRows()
{
    if (!testFlag(pf_ROWS_FROM_VIEW_TOP) || !m_scene)
        return;
    QGraphicsView* v = m_scene->view();
    if (!v)
        return;
    const double top = v->mapToScene(QPoint(0, 0)).y();
    double y = top;
    size_t i = 0;
    if (m_topOffset > 0 && m_topOffset > top) {
        // The rows scrolled away above the viewport are hidden, the one that
        // crosses the offset too.
        while (y < m_topOffset) {
            if (i >= m_rows.size()) {
                VLM_FAIL(QStringLiteral("invalid index logic"));
                return;
            }
            QGraphicsItem* g = m_rows[i]->gItem();
            g->setEnabled(false);
            g->hide();
            y += g->boundingRect().height();
            ++i;
        }
        y = top;
    }
    for (; i < m_rows.size(); ++i) {
        QGraphicsItem* g = m_rows[i]->gItem();
        if (!g->isEnabled()) {
            g->setEnabled(true);
            g->show();
        }
        g->setPos(m_x, y);
        y += g->boundingRect().height();
    }
}

void ProtoPanel::relayout()
{
    if (testFlag(pf_DOUBLE_GUIDE)) {
        if (!m_decorations[0] || !m_decorations[1]) {
            VLM_FAIL(QStringLiteral("expected V-lines"));
            return;
        }
        const double h = panelHeight();
        const int rh = dbp::row_height();
        const double right = m_x + m_width - rh;
        setGuide(m_decorations[0], right, h);
        setGuide(m_decorations[1], right - rh - 1, h);
    } else if (testFlag(pf_SINGLE_GUIDE)) {
        if (!m_decorations[0]) {
            VLM_FAIL(QStringLiteral("expected V-line"));
            return;
        }
        setGuide(m_decorations[0], m_x + m_width, panelHeight());
    }
    layoutRows();
}

void ProtoPanel::createDecorations()
{
    QGraphicsScene* qs = m_scene ? m_scene->qScene() : nullptr;
    if (testFlag(pf_DOUBLE_GUIDE)) {
        setDecoration(0, newGuideLine(qs));
        setDecoration(1, newGuideLine(qs));
    } else if (testFlag(pf_SINGLE_GUIDE)) {
        setDecoration(0, newGuideLine(qs));
    }
    if (testFlag(pf_ROW_SECONDARIES))
        createRowSecondaryItems();
    if (m_hintId != 0 && m_scene && AppSettings::isHintPending(m_hintId))
        m_scene->addBottomItem(new HudButton(m_hintId));
}

// The scene's pass over its changed items, run after anything in the
// scene moved (the floating buttons do on every scroll step), visits every
// top-level item; rows at the top level made each scroll step cost as much
// as the outline's length. In blocks, the pass visits one block per 256
// rows and the rows of only the blocks where something changed; a paint
// still finds the rows it needs through the scene's index.
QGraphicsItem* ProtoPanel::rowBlock()
{
    QGraphicsScene* qs = m_scene ? m_scene->qScene() : nullptr;
    if (!qs)
        return nullptr;
    if (m_rowBlocks.empty() || m_lastBlockRows >= kRowsPerBlock) {
        auto* block = new RowBlock;
        qs->addItem(block);
        m_rowBlocks.push_back(block);
        m_lastBlockRows = 0;
    }
    ++m_lastBlockRows;
    return m_rowBlocks.back();
}

void ProtoPanel::setDecoration(int i, QGraphicsItem* item)
{
    if (i >= 0 && i < 3)
        m_decorations[i] = item;
}

double ProtoPanel::contentWidth() const
{
    return m_width - 3 * dbp::row_height();
}

void ProtoPanel::resizeBy(int dx)
{
    int w = int(m_width + dx);
    w = qMax(w, m_minWidth);
    w = qMin(w, m_maxWidth);
    const int change = int(w - m_width);
    m_width = w;
    onResized();
    if (m_scene)
        m_scene->shiftPanelsAfter(this, change);
    queueRebuild();
}

void ProtoPanel::getNewItemInsertParam(ktTopic** parent, int* index, int* extra)
{
    if (parent)
        *parent = nullptr;
    if (index)
        *index = -1;
    if (extra)
        *extra = -1;
    VLM_FAIL(QStringLiteral("expected overriding for ProtoPanel::getNewItemInsertParam"));
}

void ProtoPanel::newItemPlace(ktItem* item, ktTopic* into, ktTopic** parent, int* index)
{
    if (into) {
        if (parent)
            *parent = into;
        if (index)
            *index = 0;
        return;
    }
    ktTopic* p = item->parentTopic();
    if (!p) {
        VLM_FAIL(QStringLiteral("expected folder"));
        return;
    }
    if (parent)
        *parent = p;
    if (index)
        *index = p->indexOfChild(item) + 1;
}

void ProtoPanel::refreshGItems()
{
    for (ProtoGItem* row : m_rows)
        row->refresh();
}

void ProtoPanel::createRowSecondaryItems()
{
    for (ProtoGItem* row : m_rows)
        row->createSecondaryItems();
}

double ProtoPanel::panelHeight() const
{
    // Every panel knows where its own rows end, so the scene's content
    // height is the lowest of those: a scroll step, which lays the guide
    // lines out again, costs the same however many rows there are.
    double h = 0.0;
    if (m_scene)
        for (int i = 0; i < m_scene->panelCount(); ++i)
            h = qMax(h, m_scene->panelAt(i)->panelSceneRect().bottom());
    if (QGraphicsView* v = m_scene ? m_scene->view() : nullptr)
        h = qMax(h, v->mapToScene(QPoint(0, v->viewport()->height())).y());
    return h;
}
