#include "scene/outline-view.h"

#include "app/outline-title-edit.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "scene/current-marks.h"
#include "scene/hud-button.h"
#include "scene/outline-scene-base.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "scene/topic-panel.h"

#include <QGraphicsItem>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>

#include <vector>

#define VLM_UNIT "outline-view"

namespace {
constexpr int kReselectMargin = 50;
constexpr int kTitleFrameMargin = 3;
// Below this a graph's box labels (the small bold font) are no longer
// readable.
constexpr double kMinAutoZoom = 0.75;

// A row the view hands presses to: selectable items of the row classes.
ProtoGItem* pressableRow(QGraphicsItem* item)
{
    if (!item || !(item->flags() & QGraphicsItem::ItemIsSelectable))
        return nullptr;
    return dynamic_cast<ProtoGItem*>(item);
}
} // namespace

OutlineView::OutlineView(QWidget* owner) : VlmGraphicsView(owner), ProtoView(owner)
{
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &OutlineView::verticalScrollValueChanged);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &OutlineView::horizontalScrollValueChanged);
}

OutlineView::~OutlineView()
{
    // The editor dies with the widget tree after this part of the view.
    if (m_titleEditor)
        disconnect(m_titleEditor, nullptr, this, nullptr);
}

OutlineSceneBase* OutlineView::outlineScene() const
{
    auto* s = dynamic_cast<OutlineSceneBase*>(scene());
    if (!s)
        VLM_FAIL(QStringLiteral("expected valid OutlineSceneBase object"));
    return s;
}

void OutlineView::clearSceneItems()
{
    if (OutlineSceneBase* s = outlineScene())
        s->clearItems();
}

bool OutlineView::isGraphPolicy() const
{
    auto* s = dynamic_cast<OutlineSceneBase*>(scene());
    return s && (s->policy() == op_PLAN_WBS || s->policy() == op_PLAN_CPM);
}

bool OutlineView::sceneFrame(double* margin, double* top) const
{
    const auto* s = dynamic_cast<const OutlineSceneBase*>(scene());
    if (!s || !isGraphPolicy())
        return false;
    // In viewport pixels, whatever the zoom.
    const double scale = transform().m11() > 0 ? transform().m11() : 1.0;
    const double m = dbp::row_height();
    *margin = m / scale;
    *top = (s->hudHeight() + m) / scale;
    return true;
}

void OutlineView::setAutoZoom(bool on)
{
    m_autoZoom = on;
    OutlineSceneBase* s = on && isGraphPolicy() ? outlineScene() : nullptr;
    if (s)
        fitGraph(s, s->selectedGItem(false));
    else
        rebuild();
}

void OutlineView::setZoomPercent(int percent)
{
    bool switchedOff = false;
    if (m_autoZoom) {
        m_autoZoom = false;
        resetTransform();
        switchedOff = true;
    }
    if (percent == 0) {
        VLM_FAIL(QStringLiteral("0 - zoom"));
        return;
    }
    if (percent != 100 && !isGraphPolicy()) {
        VLM_FAIL(QStringLiteral("zoom is not supported for selected policy"));
        percent = 100;
    }
    if (percent == m_zoomPercent && !switchedOff)
        return;
    m_zoomPercent = percent;
    setTransform(QTransform::fromScale(percent / 100.0, percent / 100.0));
    if (OutlineSceneBase* s = outlineScene())
        s->updateLayout();
}

namespace {
// The item and its ancestors, nearest first, each held: the rebuild's clear
// may delete the rows that were the last holders of an item deleted from
// the tree, and such an item no longer knows its parents.
std::vector<ktItem*> heldLineage(ktItem* item)
{
    std::vector<ktItem*> line;
    for (ktItem* i = item; i; i = i->parentTopic()) {
        i->addRef();
        line.push_back(i);
    }
    return line;
}

// The lineage of a row's item. An item deleted from the tree no longer
// knows its parents; its row's place in a topic panel still tells them:
// the nearest row above with less indentation, else the panel's topic.
std::vector<ktItem*> rowLineage(ProtoGItem* row)
{
    ktItem* item = row->item();
    auto* panel = dynamic_cast<TopicPanel*>(row->panel());
    if (item->parentTopic() || !panel || item == panel->topic())
        return heldLineage(item);
    ktItem* parent = panel->topic();
    const std::vector<ProtoGItem*>& rows = panel->rows();
    for (int i = panel->indexOf(row) - 1; i >= 0; --i) {
        if (rows[size_t(i)]->indent() < row->indent()) {
            parent = rows[size_t(i)]->item();
            break;
        }
    }
    std::vector<ktItem*> line = heldLineage(parent);
    item->addRef();
    line.insert(line.begin(), item);
    return line;
}

void releaseLineage(std::vector<ktItem*>& line)
{
    for (ktItem* i : line)
        i->release();
    line.clear();
}
} // namespace

void OutlineView::rebuild()
{
    OutlineSceneBase* s = outlineScene();
    if (!s)
        return;
    const bool graph = isGraphPolicy();
    if (!graph && m_zoomPercent != 100) {
        scale(100.0 / m_zoomPercent, 100.0 / m_zoomPercent);
        m_zoomPercent = 100;
    }
    std::vector<ktItem*> remembered;
    bool hadFocus = false;
    if (m_reselectItemId == -1) {
        if (ProtoGItem* row = s->selectedGItem(false)) {
            remembered = rowLineage(row);
            hadFocus = row->gItem()->hasFocus();
        }
    }
    s->rebuildAndNotify();
    // The title editor lets go, unapplied, of a topic deleted while its
    // title was typed (the toolbar's buttons take no focus from it).
    if (m_titleEditor && m_titleEditor->itemLeftTheOutline()) {
        m_titleEditor->finishEdit(false);
        m_titleEditor->hide();
    }
    std::vector<ktItem*> target;
    if (m_reselectItemId != -1) {
        if (dbp::isDataDBOpen())
            if (ktItem* item = dbp::dataDB()->itemById(m_reselectItemId))
                target = heldLineage(item);
    } else {
        target.swap(remembered);
    }
    if (!graph)
        resetTransform();
    // The item's row, else the row of its nearest ancestor shown (an item
    // deleted since, or hidden in a collapsed topic).
    ProtoGItem* row = nullptr;
    for (size_t i = 0; !row && i < target.size(); ++i)
        row = s->findGItem(target[i]);
    if (row) {
        s->updateLayout();
        s->clearSelection();
        QGraphicsItem* g = row->gItem();
        g->setSelected(true);
        ensureVisible(QRectF(g->sceneBoundingRect().topLeft(), QSizeF(1, 1)), kReselectMargin, kReselectMargin);
        if (hadFocus)
            g->setFocus();
        m_reselectItemId = -1;
    }
    s->updateLayout();
    if (graph && m_autoZoom)
        fitGraph(s, row);
    releaseLineage(target);
    releaseLineage(remembered);
}

void OutlineView::fitGraph(OutlineSceneBase* s, ProtoGItem* row)
{
    // The graph with its margins and the HUD's room above it, fitted
    // keeping the aspect ratio; never enlarged past 100 %, and never
    // shrunk below what keeps its labels readable: a graph larger than
    // that scrolls.
    const QRectF g = s->contentBoundingRect();
    const double m = dbp::row_height();
    const double w = viewport()->width() - 2 * m;
    const double h = viewport()->height() - s->hudHeight() - 2 * m;
    double scale = 1.0;
    if (g.width() > 0 && g.height() > 0 && w > 0 && h > 0)
        scale = qBound(kMinAutoZoom, qMin(w / g.width(), h / g.height()), 1.0);
    if (scale < 1.0)
        setTransform(QTransform::fromScale(scale, scale));
    else
        resetTransform();
    // The layout after the new scale: the HUD buttons and hints are placed
    // in viewport pixels, so they move with every change of the transform.
    s->updateLayout();
    // A graph larger than the view at that scale scrolls: it shows the
    // selected box whole, else its top left, not a middle part cut.
    if (row)
        ensureVisible(row->gItem()->sceneBoundingRect(), kReselectMargin, kReselectMargin);
    else if (g.isValid())
        ensureVisible(QRectF(g.topLeft(), QSizeF(1, 1)), int(m), int(m));
}

QRectF OutlineView::titleEditSceneRect() const
{
    if (!m_titleEditor)
        return QRectF();
    const QRect g = m_titleEditor->geometry().translated(-viewport()->pos());
    QRectF r = mapToScene(g).boundingRect();
    r.setLeft(r.left() - kTitleFrameMargin);
    r.setTop(r.top() - kTitleFrameMargin);
    return r;
}

void OutlineView::finishTitleEdit()
{
    if (m_titleEditor)
        m_titleEditor->finishTypedTitle();
}

void OutlineView::editTitle(bool selectAll, const QPointF* scenePos)
{
    // A title still being typed, here ("New", whose tool button takes no
    // focus from the editor) or in another view or card, is applied before
    // the editor reads the title it shows. The box of a refused title runs
    // its own loop, which may close the dialog of this view.
    const QPointer<OutlineView> self(this);
    finishTypedTitles();
    if (!self)
        return;
    if (!m_titleEditor) {
        m_titleEditor = new OutlineTitleEdit(this);
        QPalette pal = m_titleEditor->palette();
        pal.setColor(QPalette::Active, QPalette::Window, QColor(0, 0, 128));
        m_titleEditor->setPalette(pal);
        m_titleEditor->setFrameStyle(QFrame::NoFrame);
        // The text stays where the row drew it, so that a click lands on the
        // character the user saw under the mouse.
        m_titleEditor->document()->setDocumentMargin(0);
        m_titleEditor->hide();
        connect(m_titleEditor, &OutlineTitleEdit::onEditDetached, this, &OutlineView::onTitleEditDetached);
    }
    OutlineSceneBase* s = outlineScene();
    ProtoGItem* row = s ? s->selectedGItem(true) : nullptr;
    if (!row)
        return;
    ProtoPanel* panel = row->panel();
    if (!panel || !panel->testFlag(ProtoPanel::pf_EDITABLE_TITLES) || row->isReadOnly()) {
        qCDebug(vlmLog) << "read-only panel" << (panel ? panel->panelTypeName() : QString()) << "can't change title";
        return;
    }
    auto* topic = dynamic_cast<ktTopic*>(row->item());
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    if (!topic->isTitleEditable() || !topic->parentTopic()) {
        qCDebug(vlmLog) << "read-only item, can't change title" << topic->title();
        return;
    }
    // Each row kind lays out its own title's rectangle (the Gantt bars and
    // graph boxes have no title band to ask for).
    QRectF rect;
    QString text;
    QFont font;
    if (row->getTitleEditParams(rect, text, font)) {
        // The integer polygon of mapFromScene would make the editor a unit
        // wider and higher than the title's rectangle.
        m_titleEditor->setGeometry(viewportTransform().mapRect(rect).toRect().translated(viewport()->pos()));
        m_titleEditor->setFont(font);
        m_titleEditor->attachItem(topic);
        m_titleEditor->show();
        m_titleEditor->setFocus(Qt::OtherFocusReason);
        bool all = selectAll || text.startsWith(QLatin1Char('`'));
        if (!all && scenePos) {
            const QPoint global = viewport()->mapToGlobal(mapFromScene(*scenePos));
            m_titleEditor->setTextCursor(
                m_titleEditor->cursorForPosition(m_titleEditor->viewport()->mapFromGlobal(global)));
        } else {
            m_titleEditor->selectAll();
        }
    }
    s->showTitleFrame(true);
}

void OutlineView::mousePressEvent(QMouseEvent* event)
{
    OutlineSceneBase* s = dynamic_cast<OutlineSceneBase*>(scene());
    const QPointF scenePos = mapToScene(event->pos());
    QGraphicsItem* top = nullptr;
    for (QGraphicsItem* item : items(event->pos())) {
        if (item->acceptedMouseButtons() & event->button()) {
            top = item;
            break;
        }
    }
    if (!s || !top) {
        VlmGraphicsView::mousePressEvent(event);
        return;
    }
    if (auto* hud = dynamic_cast<HudButton*>(top)) {
        hud->onPressed();
        event->accept();
        return;
    }
    if (auto* mark = dynamic_cast<CurrentMarkButton*>(top)) {
        if (mark->onPressed()) {
            event->accept();
            return;
        }
    }
    // What the press runs may store what was typed elsewhere (editing a
    // title in place finishes every title and card form first, and a
    // task's new duration draws the views again), write and open the box
    // of a refusal, or ask: once the scene let go of its rows, neither the
    // row nor the item pressed is touched.
    const SceneRowsGuard rows(s);
    const auto gone = [&rows, event] {
        if (!rows.rowsGone())
            return false;
        event->accept();
        return true;
    };
    if (ProtoGItem* row = pressableRow(top)) {
        const bool wasSelected = row->isRowSelected();
        s->selectGItem(row);
        if (gone())
            return;
        if (event->button() == Qt::LeftButton && row->preprocessMousePress(scenePos, wasSelected)) {
            event->accept();
            return;
        }
        if (gone())
            return;
        if (event->button() == Qt::RightButton) {
            if (!row->isRowSelected())
                s->selectGItem(row);
            if (gone())
                return;
            emit onItemContextMenu(row->item(), event->pos());
            if (gone())
                return;
        }
    }
    // The base handling neither moves the item nor changes the selection.
    s->clearSelection();
    const QGraphicsItem::GraphicsItemFlags flags = top->flags();
    top->setFlag(QGraphicsItem::ItemIsMovable, false);
    top->setFlag(QGraphicsItem::ItemIsSelectable, false);
    VlmGraphicsView::mousePressEvent(event);
    if (gone())
        return;
    top->setFlags(flags);
    top->setSelected(true);
    top->update();
}

void OutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    setInteractive(false);
    VlmGraphicsView::mouseReleaseEvent(event);
    setInteractive(true);
}

void OutlineView::resizeEvent(QResizeEvent* event)
{
    if (auto* s = dynamic_cast<OutlineSceneBase*>(scene()))
        s->updateLayout();
    VlmGraphicsView::resizeEvent(event);
}

void OutlineView::scrollContentsBy(int dx, int dy)
{
    auto* s = dynamic_cast<OutlineSceneBase*>(scene());
    const int p = s ? s->policy() : 0;
    if (dx != 0 && p != op_ICARD && p != op_PLAN_WBS && !m_horizontalScroll) {
        // The view maps the scene by its scroll bars: the bar goes back, so
        // the left edge stays where it was for the eye and for the mouse.
        VlmGraphicsView::scrollContentsBy(0, dy);
        if (!m_keepingLeftEdge) {
            m_keepingLeftEdge = true;
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
            m_keepingLeftEdge = false;
        }
    } else {
        VlmGraphicsView::scrollContentsBy(dx, dy);
    }
    if (s)
        s->layoutRowsOfAllPanels();
}

void OutlineView::verticalScrollValueChanged(int)
{
    if (auto* s = dynamic_cast<OutlineSceneBase*>(scene()))
        s->updateAll();
}

void OutlineView::horizontalScrollValueChanged(int)
{
    if (auto* s = dynamic_cast<OutlineSceneBase*>(scene()))
        s->updateAll();
}

void OutlineView::delayedResetSceneBoundingRect()
{
    if (auto* s = dynamic_cast<OutlineSceneBase*>(scene()))
        s->updateAll();
    // Going home moves the contents too, also where the user may not
    // scroll sideways.
    const bool allowed = m_horizontalScroll;
    if (scrollsHomeOnNextReset())
        m_horizontalScroll = true;
    VlmGraphicsView::delayedResetSceneBoundingRect();
    m_horizontalScroll = allowed;
}

void OutlineView::onTitleEditDetached()
{
    auto* s = dynamic_cast<OutlineSceneBase*>(scene());
    if (!s)
        return;
    s->showTitleFrame(false);
    // The keys go back to the outline: the selected row takes them, as after
    // a click on it. (The rows were rebuilt while the editor had the focus,
    // so none of them holds it.)
    if (ProtoGItem* row = s->selectedGItem(false))
        row->gItem()->setFocus(Qt::OtherFocusReason);
}
