/*
 * Ties panels, floating buttons, selection marks and the view together into one scene. A layout
 * pass in updateLayout first fits the last panel to the viewport, then measures the items, sets
 * the scene rectangle, places the floating buttons and lets the panels lay out their rows.
 * Selection changes go to the selected row and on to the view's owner. The Qt scene owns the
 * graphics items while the lists here only point at them, so forgetItemsBeforeClear has to run
 * before a scene clear.
 */
#include "scene/proto-scene.h"

#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktitem.h"
#include "scene/current-marks.h"
#include "scene/hud-button.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "scene/proto-view.h"

#include <algorithm>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMetaObject>
#include <QTimeLine>

#define VLM_UNIT "proto-scene"

namespace {
// A point of the viewport (pixels) in the scene.
QPointF viewportToScene(const QGraphicsView* v, double x, double y)
{
    // Undoes both scrolling and zoom, in fractions of a pixel. At 200% zoom and scrolled by 100
    // pixels, viewport x 50 becomes scene x (50 + 100) / 2 = 75.
    return v->viewportTransform().inverted().map(QPointF(x, y));
}

void placeFloating(const QGraphicsView* v, QGraphicsItem* item, double x, double y)
{
    item->setPos(viewportToScene(v, x, y));
    // addHudButton adds buttons disabled and hidden, so a button first shows here, once it has a
    // position.
    if (!item->isEnabled()) {
        item->setEnabled(true);
        item->show();
    }
}

bool isRowBreak(const HudButton* b)
{
    return b->buttonType() == HudButton::hb_SEPARATOR || b->buttonType() == HudButton::hb_LINE_BREAK;
}
} // namespace

ProtoScene::ProtoScene() : m_genieTimeLine(new QTimeLine(kGenieTimeLineMs)) {}

ProtoScene::~ProtoScene()
{
    // The time line has no parent object, so nothing else deletes it.
    delete m_genieTimeLine;
    if (m_markCloudItem)
        m_markCloudItem->release();
    if (m_genieItem)
        m_genieItem->release();
}

ProtoView* ProtoScene::protoView()
{
    // Null both without a view and with a plain QGraphicsView; callers then fall back to defaults.
    return dynamic_cast<ProtoView*>(m_view);
}

const ProtoView* ProtoScene::protoView() const
{
    return dynamic_cast<const ProtoView*>(m_view);
}

ProtoGItem* ProtoScene::selectedGItem(bool includeTools) const
{
    const QList<QGraphicsItem*> selected = qScene()->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    // Casts across from the Qt item to the row interface, which gives null for a selected item
    // that is not a row. One selected item is looked at, however many there are.
    auto* row = dynamic_cast<ProtoGItem*>(selected.first());
    if (!row || (!includeTools && dynamic_cast<ProtoToolItem*>(row)))
        return nullptr;
    return row;
}

ProtoGItem* ProtoScene::selectNeighbour(bool up, ProtoGItem* row)
{
    if (!row)
        row = selectedGItem(true);
    if (!row || !row->panel())
        return nullptr;
    // The panel stops at its own first and last row, so the selection does not cross into the next
    // panel.
    return row->panel()->selectNeighbour(up, row);
}

void ProtoScene::deletePanels()
{
    // The items go while the panels still exist, because rows keep a pointer to their panel.
    clearItems();
    for (ProtoPanel* p : m_panels)
        delete p;
    m_panels.clear();
}

SceneRowsGuard::SceneRowsGuard(ProtoScene* scene)
    : m_scene(scene ? scene->qScene() : nullptr)
    , m_protoScene(scene)
    , m_generation(scene ? scene->rowsGeneration() : 0)
{
}

bool SceneRowsGuard::rowsGone() const
{
    // The null test comes first, so a guard made without a scene answers true and never reads
    // m_protoScene.
    return !m_scene || m_protoScene->rowsGeneration() != m_generation;
}

void ProtoScene::forgetItemsBeforeClear()
{
    // Outstanding SceneRowsGuards compare generations, so the deletion is noted before anything is
    // dropped.
    noteRowsDeleted();
    m_titleFrame = nullptr;
    m_currentMarks.clear();
    m_hudButtons.clear();
    m_bottomItems.clear();
    // The panels only forget their rows; deleting them here as well would free them twice when the
    // Qt scene clears.
    for (ProtoPanel* p : m_panels)
        p->resetIndex();
    m_markCloud.clear();
    if (m_markCloudItem) {
        m_markCloudItem->release();
        m_markCloudItem = nullptr;
    }
    // Stopped while the preview pointer is still set, so that no animation step runs after the
    // preview is gone.
    if (m_genieTimeLine->state() == QTimeLine::Running)
        m_genieTimeLine->stop();
    if (m_genieItem) {
        m_genieItem->release();
        m_genieItem = nullptr;
    }
    m_geniePreview = nullptr;
}

void ProtoScene::onSelectionChanged()
{
    ProtoGItem* row = selectedGItem(true);
    if (!row) {
        // Nothing is selected: marks that stand at a row are hidden but keep their target.
        for (CurrentMark* mark : m_currentMarks)
            if (mark->target())
                mark->hide();
        return;
    }
    row->onSelected();
    ProtoView* view = protoView();
    QObject* owner = view ? view->owner() : nullptr;
    // The owner may be any QObject, so the slot is looked up by name first. The queued call runs
    // after the current event, when the selection has settled.
    if (owner && owner->metaObject()->indexOfMethod("currentItemChanged()") >= 0)
        QMetaObject::invokeMethod(owner, "currentItemChanged", Qt::QueuedConnection);
}

int ProtoScene::zoomPercent() const
{
    const ProtoView* v = protoView();
    return v ? v->zoom() : 100;
}

void ProtoScene::updateLayout()
{
    if (m_panels.empty())
        return;
    // Comes before measuring, since a new width refreshes the last panel's rows and may change
    // their size.
    fitLastPanelToView();
    QRectF r = itemsBoundingRect();
    double margin = 0;
    double top = 0;
    // For content of 400 x 300 at the origin, a margin of 20 and a top of 60 give a rectangle from
    // (-20, -60) sized 440 x 380.
    if (const ProtoView* v = protoView(); v && v->sceneFrame(&margin, &top)) {
        // The buttons float over the viewport's top right: the rows keep
        // clear of them and of the viewport's edges.
        r = contentBoundingRect().adjusted(-margin, -top, margin, margin);
    }
    // Qt takes a null scene rectangle as unset and would go back to growing its own from the
    // items.
    if (r.width() == 0 && r.height() == 0)
        r = QRectF(0, 0, 1, 1);
    // Set before the buttons are placed: it can change the scroll position, from which their scene
    // positions are computed.
    qScene()->setSceneRect(r);
    layoutFloatingButtons();
    for (ProtoPanel* p : m_panels)
        p->relayout();
    if (ProtoView* v = protoView())
        v->scheduleSceneRectReset();
}

void ProtoScene::fitLastPanelToView()
{
    if (!m_view)
        return;
    const QSize vp = m_view->viewport()->size();
    m_vpWidth = vp.width();
    m_vpHeight = vp.height();
    if (m_panels.empty())
        return;
    const QPointF corner = viewportToScene(m_view, vp.width(), vp.height());
    ProtoPanel* last = m_panels.back();
    // The last panel takes what is left up to the viewport's right edge: with the edge at scene x
    // 1000 and the panel at 300, 700. The panel's minimum and maximum width are not applied. A
    // panel starting beyond the edge keeps its width.
    const double w = corner.x() - last->x();
    // Rows made or refreshed for this width already: refreshing them all
    // again on every layout pass (two per rebuild, one per scroll-bar
    // change) would lay out every title once more for nothing.
    if (w > 0 && w != last->width()) {
        last->setWidth(w);
        last->refreshGItems();
    }
}

void ProtoScene::onItemRemoved(ktItem* item)
{
    // Without the null test, a null item would match an unset m_markCloudItem.
    if (item && item == m_markCloudItem) {
        hideMarkCloud();
        qScene()->update();
    }
    if (item && item == m_genieItem)
        hideGenie();
    qScene()->update();
}

void ProtoScene::layoutFloatingButtons()
{
    if (!m_view)
        return;
    const double vpW = m_view->viewport()->width();
    const double vpH = m_view->viewport()->height();
    double y = 0;
    size_t i = 0;
    while (i < m_hudButtons.size()) {
        // A row runs up to the next separator or line break.
        size_t end = i;
        double rowWidth = 0;
        double rowHeight = 0;
        while (end < m_hudButtons.size() && !isRowBreak(m_hudButtons[end])) {
            rowWidth += m_hudButtons[end]->rect().width();
            rowHeight = qMax(rowHeight, m_hudButtons[end]->rect().height());
            ++end;
        }
        // Rows are right-aligned: buttons 30 and 40 wide in an 800 pixel viewport start at 730 and
        // 760.
        double x = vpW - rowWidth;
        for (size_t k = i; k < end; ++k) {
            placeFloating(m_view, m_hudButtons[k], x, y);
            x += m_hudButtons[k]->rect().width();
        }
        if (end < m_hudButtons.size()) {
            HudButton* brk = m_hudButtons[end];
            y += rowHeight;
            placeFloating(m_view, brk, vpW - brk->rect().width(), y);
            y += brk->rect().height();
            // Steps over the break, so the loop advances even when two breaks follow each other
            // and the row between them is empty.
            ++end;
        } else {
            y += rowHeight;
        }
        i = end;
    }
    // Placed in viewport pixels: the items ignore the view's zoom, and a
    // graph's scene does not start at the viewport's left edge. One wider
    // than the viewport starts at its left edge.
    double by = vpH - 2 * dbp::row_height();
    // Stacked upwards, the first item lowest. With a viewport 600 high and rows of 20, a 40 high
    // item gets its top at 560 - 40 = 520.
    for (QGraphicsItem* item : m_bottomItems) {
        // A hint wraps to the viewport instead of running past its edge.
        if (auto* hint = dynamic_cast<HudButton*>(item))
            hint->setMaxWidth(vpW - 2 * dbp::item_gap());
        // Read after setMaxWidth, because wrapping changes the height.
        const QRectF b = item->boundingRect();
        by -= b.height();
        item->setPos(viewportToScene(m_view, qMax(0.0, (vpW - b.width()) / 2), by));
    }
    // Forced, since visible marks already at this row would otherwise be skipped.
    if (ProtoGItem* row = selectedGItem(true))
        placeCurrentMarks(row, true);
}

ProtoPanel* ProtoScene::panelAt(int i) const
{
    if (i < 0 || i >= panelCount())
        return nullptr;
    return m_panels[size_t(i)];
}

void ProtoScene::addPanel(ProtoPanel* panel)
{
    // The order of adding matters: the last panel is fitted to the viewport, and shiftPanelsAfter
    // moves those added later.
    if (panel)
        m_panels.push_back(panel);
}

void ProtoScene::addHudButton(HudButton* button)
{
    // Disabled items are left out of both bounding rectangles, so an unplaced button cannot
    // stretch the scene.
    button->setEnabled(false);
    button->hide();
    m_hudButtons.push_back(button);
    qScene()->addItem(button);
}

void ProtoScene::addBottomItem(QGraphicsItem* item)
{
    m_bottomItems.push_back(item);
    qScene()->addItem(item);
}

ProtoGItem* ProtoScene::findGItem(ktItem* item, ProtoPanel* preferred) const
{
    // An item may have a row in several panels; the preferred panel's row wins, then the first in
    // panel order.
    if (preferred)
        if (ProtoGItem* row = preferred->findGItem(item))
            return row;
    for (ProtoPanel* p : m_panels) {
        if (p == preferred)
            continue;
        if (ProtoGItem* row = p->findGItem(item))
            return row;
    }
    return nullptr;
}

void ProtoScene::updateAll()
{
    // Unlike updateLayout, this leaves the scene rectangle and the last panel's width alone.
    layoutFloatingButtons();
    for (ProtoPanel* p : m_panels)
        p->relayout();
}

// Every item of the scene in no particular order: a union needs none, and
// sorting 100k rows by stacking order made a rebuild grow faster than its
// rows.
QList<QGraphicsItem*> ProtoScene::unsortedItems() const
{
    return qScene()->items(Qt::SortOrder(-1));
}

QRectF ProtoScene::itemsBoundingRect() const
{
    // Starting from zero keeps the origin inside: a lone item from x 100 to 300 gives 0 to 300.
    // Hidden items count as long as they are enabled.
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const QGraphicsItem* item : unsortedItems()) {
        if (!item->isEnabled())
            continue;
        const QRectF r = item->sceneBoundingRect();
        left = qMin(left, r.left());
        top = qMin(top, r.top());
        right = qMax(right, r.right());
        bottom = qMax(bottom, r.bottom());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

bool ProtoScene::isFloating(const QGraphicsItem* item) const
{
    return std::find(m_hudButtons.begin(), m_hudButtons.end(), item) != m_hudButtons.end()
        || std::find(m_bottomItems.begin(), m_bottomItems.end(), item) != m_bottomItems.end();
}

QRectF ProtoScene::contentBoundingRect() const
{
    QRectF bounds;
    for (const QGraphicsItem* item : unsortedItems()) {
        if (!item->isEnabled() || !item->isVisible() || isFloating(item))
            continue;
        const QRectF r = item->sceneBoundingRect();
        // Does not force the origin in. Null rectangles, such as those of the panels' row blocks,
        // leave the union unchanged.
        bounds = bounds.isNull() ? r : bounds.united(r);
    }
    return bounds;
}

double ProtoScene::hudHeight() const
{
    // The rows of layoutFloatingButtons, measured without placing them.
    double y = 0;
    double rowHeight = 0;
    for (const HudButton* b : m_hudButtons) {
        if (isRowBreak(b)) {
            // Has to advance as layoutFloatingButtons does. Heights 20 and 24, a break of 4, then
            // a button of 20 give 24 + 4 + 20 = 48.
            y += rowHeight + b->rect().height();
            rowHeight = 0;
        } else {
            rowHeight = qMax(rowHeight, b->rect().height());
        }
    }
    return y + rowHeight;
}

void ProtoScene::shiftPanelsAfter(ProtoPanel* panel, int dx)
{
    size_t i = 0;
    while (i < m_panels.size() && m_panels[i] != panel)
        ++i;
    if (i == m_panels.size()) {
        VLM_FAIL(QStringLiteral("invalid panel index"));
        return;
    }
    // Only the panels' x changes; rows already placed stay put until they are laid out or built
    // again.
    for (++i; i < m_panels.size(); ++i)
        m_panels[i]->setX(m_panels[i]->x() + dx);
}

void ProtoScene::selectGItem(ProtoGItem* row)
{
    if (!row)
        return;
    // The reactions to the selection and to the keyboard's row may store,
    // ask or draw the scene anew: a row freed meanwhile is not touched.
    const SceneRowsGuard rows(this);
    qScene()->clearSelection();
    if (rows.rowsGone())
        return;
    QGraphicsItem* g = row->gItem();
    // A reaction to clearing the selection may have selected this row already.
    if (g->isSelected())
        return;
    g->setSelected(true);
    if (rows.rowsGone())
        return;
    if ((g->flags() & QGraphicsItem::ItemIsFocusable) && !g->hasFocus()) {
        g->setFocus();
        if (rows.rowsGone())
            return;
    }
    g->update();
}

void ProtoScene::placeCurrentMarks(ProtoGItem* selected, bool force)
{
    if (!selected || !selected->isRowSelected()) {
        VLM_FAIL(QStringLiteral("expected selected item"));
        return;
    }
    double x = 0.0;
    for (CurrentMark* mark : m_currentMarks) {
        QGraphicsItem* g = mark->graphicsItem();
        // Each placed mark returns the x handed to the next one. A visible mark already at this
        // row is skipped unless forced, and then adds nothing to x.
        if (force || mark->target() != selected || !g->isVisible())
            x = mark->place(selected, x);
    }
}

void ProtoScene::removeCurrentMarks()
{
    // The marks are their graphics items; taken out of the scene nobody
    // would delete them.
    for (CurrentMark* mark : m_currentMarks) {
        QGraphicsItem* g = mark->graphicsItem();
        // removeItem hands ownership back to the caller, so the delete below is the only one.
        if (g && g->scene())
            g->scene()->removeItem(g);
        delete mark;
    }
    m_currentMarks.clear();
}

void ProtoScene::addCurrentMark(CurrentMark* mark)
{
    if (!mark)
        return;
    m_currentMarks.append(mark);
    QGraphicsItem* g = mark->graphicsItem();
    if (g && !g->scene())
        qScene()->addItem(g);
}

void ProtoScene::hideMarkCloud()
{
    // The marks stay in the list and the scene, only hidden; the reference on their item is given
    // up.
    for (CurrentMark* mark : m_markCloud) {
        QGraphicsItem* g = mark->graphicsItem();
        g->setEnabled(false);
        g->hide();
    }
    if (m_markCloudItem) {
        m_markCloudItem->release();
        m_markCloudItem = nullptr;
    }
}

void ProtoScene::setMarkCloud(const std::vector<CurrentMark*>& marks, ktItem* item)
{
    m_markCloud = marks;
    // Taken before the old reference is released, so passing the same item again cannot destroy it
    // in between.
    if (item)
        item->addRef();
    if (m_markCloudItem)
        m_markCloudItem->release();
    m_markCloudItem = item;
}

void ProtoScene::showTitleFrame(bool show)
{
    // Made on first use, and again after a scene clear has reset the pointer.
    if (!m_titleFrame) {
        m_titleFrame = new TitleEditFrame;
        qScene()->addItem(m_titleFrame);
    }
    auto* frame = static_cast<TitleEditFrame*>(m_titleFrame);
    const ProtoView* v = protoView();
    const QRectF r = v ? v->titleEditSceneRect() : QRectF();
    // Without a ProtoView or a title being edited the rectangle is empty, and the frame is hidden
    // even when asked to show.
    if (show && r.width() > 0 && r.height() > 0) {
        frame->setRect(r);
        frame->show();
    } else {
        frame->hide();
    }
}
