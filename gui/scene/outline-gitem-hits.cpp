// What a press, a double-click or a key does on an outline row: the point
// is classified into a hit kind from the cells laid out at the last paint,
// and the kind's reaction runs, mostly through the row framework, so every
// panel kind shares one set of reactions.
#include "scene/outline-gitem.h"

#include "app/main-services.h"
#include "app/outline-services.h"
#include "app/vlm-model.h"
#include "app/mark-painters.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "scene/project-views.h"
#include "scene/proto-panel.h"
#include "scene/proto-scene.h"
#include "scene/proto-view.h"
#include "scene/topic-panel.h"

#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <QMimeData>

#define VLM_UNIT "outline-gitem"

namespace {

// Walks cells left to right from a starting edge.
struct CellWalk {
    // References, not copies: the band and the point must outlive the walk.
    const QRectF& band;
    const QPointF& p;
    double x;
    // The next cell of width w; true when it holds the point.
    bool next(double w)
    {
        // The edge moves on even when the point is missed, so next must be called only for cells
        // that are shown. From 0 with two cells of 20, a point at 25 misses the first and is found
        // in the second, 20 to 40. QRectF counts its edges as inside, so a point at exactly 20
        // belongs to the first.
        const QRectF cell(x, band.top(), w, band.height());
        x += w;
        return cell.contains(p);
    }
};

// The hit kinds whose press changes the outline or acts on the outline
// window: to-do and hotspot marks, labels, the project dialog, the album,
// the chips that locate a child in the outline window.
bool changesOutlineOnPress(int hit)
{
    // Table columns are not listed although one of them changes labels; onTableColumnPressed makes
    // the read-only test for that column itself.
    switch (hit) {
    case hitHotSpot:
    case hitLabel:
    case hitToDo:
    case hitToDoPrio:
    case hitTernaryIconArea:
    case hitThumb:
    case hitHotSpotBullet: return true;
    default: return false;
    }
}

// False for a null panel and for panels that are not a TopicPanel. The task editors of the table
// columns depend on it.
bool isMainViewPanel(const ProtoPanel* panel)
{
    auto* tp = dynamic_cast<const TopicPanel*>(panel);
    return tp && tp->isMainView();
}
} // namespace

// --- hit kinds ----------------------------------------------------------------------------

int ktGItem::hitTest(const QPointF& p, ktItem** hitItem, int* column)
{
    (void)column;
    // Cleared first so that the caller does not act on an old item; of the zones tested here, the
    // marked-child chips are the ones that set it.
    if (hitItem)
        *hitItem = nullptr;
    ktItem* item = this->item();
    const int rh = dbp::row_height();
    const QRectF& cr = m_contentRect;
    // The cells are walked from the right edge. With the content ending at 400 and a row height of
    // 20, the to-do box is 380 to 400, the hotspot bullet 360 to 380 and the priority mark 340 to
    // 360. The cell moves left even when a zone is switched off, so the others keep their places.
    QRectF cell(cr.right() - rh, cr.top(), rh, cr.height());
    if (testPanelFlag(ProtoPanel::pf_TODO_BOX) && cell.contains(p))
        return hitToDo;
    cell.translate(-rh, 0);
    if (testPanelFlag(ProtoPanel::pf_HOTSPOT_BULLET) && cell.contains(p))
        return hitHotSpotBullet;
    if (testPanelFlag(ProtoPanel::pf_TODO_BOX) && item->hasToDoMark() && !item->isToDoDone() && item->toDo() > 1) {
        cell.translate(-rh, 0);
        if (cell.contains(p))
            return hitToDoPrio;
    }
    // The web-address mark answers where it is drawn.
    const QRectF url = urlMarkCell();
    // Only the mark's horizontal extent counts; the zone is as high as the content, so a press
    // just above or below the mark still hits it.
    if (!url.isEmpty() && QRectF(url.x(), cr.top(), url.width(), cr.height()).contains(p))
        return hitUrl;
    // Thumbnail rows leave here, so neither the chips nor iconsHitTest below are consulted for
    // them.
    if (isThumbnailLayout())
        return thumbnailHitTest(p, hitItem);
    if (testPanelFlag(ProtoPanel::pf_MARKED_CHILDREN)) {
        for (const auto& chip : m_markedChildRects) {
            if (chip.second.contains(p)) {
                if (hitItem)
                    *hitItem = chip.first;
                return hitHotSpot;
            }
        }
    }
    const int icons = iconsHitTest(cr, p, hitItem);
    if (icons != hitUnknown)
        return icons;
    const QRectF title(cr.x(), cr.y(), dbp::text_width(item->title()), cr.height());
    // A press treats both results alike: processMousePress sends either to onTitleClicked.
    return title.contains(p) ? hitTitle : hitAfterTitle;
}

int OutlineGItem::iconsHitTest(const QRectF& r, const QPointF& p, ktItem**)
{
    const int rh = dbp::row_height();
    // Each condition stands before next in its test, so a cell that is not shown takes up no width
    // and the order of the tests is the order of the cells. With a bullet 12 wide, no expand icon
    // and a row height of 20, the kind icon answers from 12 to 32.
    CellWalk walk{r, p, r.left()};
    if (testPanelFlag(ProtoPanel::pf_BULLETS) && m_layout.bulletWidth > 0 && walk.next(m_layout.bulletWidth))
        return hitLabel;
    if (!isRootRow() && hasExpandIcon() && walk.next(rh))
        return hitMainIcon;
    if (hasKindIcon() && walk.next(rh))
        return hitSecIcon;
    const int progress = progressMarkWidth();
    if (progress > 0 && walk.next(progress))
        return hitTernaryIconArea;
    if (testPanelFlag(ProtoPanel::pf_THUMBNAILS) && isThumbnailLayout() && walk.next(kThumbWidth))
        return hitThumb;
    return hitUnknown;
}

int ktGItem::thumbnailHitTest(const QPointF& p, ktItem**)
{
    const int rh = dbp::row_height();
    CellWalk walk{m_contentRect, p, m_contentRect.left()};
    if (m_layout.bulletWidth > 0 && walk.next(m_layout.bulletWidth))
        return hitLabel;
    // The thumbnail layout draws the expand icon also on the root row.
    if (hasExpandIcon() && walk.next(rh))
        return hitMainIcon;
    if (walk.next(kThumbWidth))
        return hitThumb;
    const QRectF title(m_contentRect.left() + kThumbWidth, m_contentRect.top(), m_layout.titleArea.width(),
                       m_layout.titleArea.height());
    return title.contains(p) ? hitTitle : hitAfterTitle;
}

QRectF ktGItem::calcTitleRect() const
{
    if (isThumbnailLayout())
        return m_contentRect;
    const int rh = dbp::row_height();
    QRectF r = m_contentRect;
    double left = r.left();
    if (testPanelFlag(ProtoPanel::pf_BULLETS))
        left += m_layout.bulletWidth;
    if (hasExpandIcon())
        left += rh;
    if (hasKindIcon())
        left += rh;
    left += progressMarkWidth();
    // More than one comment takes up a further cell before the title.
    if (item()->comments().size() > 1)
        left += rh;
    // setLeft keeps the right edge, and setWidth then ends the rectangle where the title's text
    // ends. With the content at 10, a row height of 20, an expand and a kind icon and a title 80
    // wide, it runs from 50 to 130. A long title may reach past the content's right edge.
    r.setLeft(left);
    r.setWidth(dbp::text_width(item()->title()));
    return r;
}

bool ktGItem::getTitleEditParams(QRectF& rect, QString& text, QFont& font)
{
    ktItem* item = this->item();
    const int rh = dbp::row_height();
    const int gap = dbp::item_gap();
    QRectF r = m_contentRect;
    double left = r.left();
    if (testPanelFlag(ProtoPanel::pf_BULLETS)) {
        ktTopic* parent = item->parentTopic();
        if (!item->outlineLabel().isEmpty()) {
            if (parent) {
                // Brought up to date before it is read, so the editor starts after the labels as
                // they are now, not as they were at the last paint.
                parent->updateLabelWidth();
                left += parent->labelWidth();
            } else {
                left += 10;
            }
        } else if (!hasExpandIcon()) {
            left += rh + 2 * gap;
        }
    }
    if (hasExpandIcon())
        left += rh;
    if (hasKindIcon())
        left += rh;
    if (item->comments().size() > 1)
        left += rh;
    left += progressMarkWidth();
    if (isThumbnailLayout())
        left += kThumbWidth;
    // Unlike calcTitleRect, the editor uses all the room up to the right-hand marks, not just the
    // text's width. With the content from 0 to 400, a row height of 20, a gap of 2, an expand icon
    // and both marks, it starts at 20 and is 380 - 20 - 20 - 2 = 338 wide, ending at 358, just
    // before the bullet at 360.
    double width = r.right() - left;
    if (testPanelFlag(ProtoPanel::pf_TODO_BOX))
        width -= rh;
    if (testPanelFlag(ProtoPanel::pf_HOTSPOT_BULLET))
        width -= rh;
    width -= gap;
    // Slightly taller than the row: a row from 0 to 20 gets an editor from -2 to 21.
    rect = QRectF(left, r.top() - 2, width, r.height() + 3);
    ProtoGItem::getTitleEditParams(rect, text, font);
    return true;
}

// --- presses --------------------------------------------------------------------------------

bool ktGItem::preprocessMousePress(const QPointF& scenePos, bool wasSelected)
{
    return processMousePress(scenePos, wasSelected);
}

// True consumes the press. It is also returned where a zone was hit but nothing is done, such as a
// mark on a read-only row.
bool OutlineGItem::processMousePress(const QPointF& scenePos, bool wasSelected)
{
    ProtoGItem* row = protoGItem();
    ktItem* hitItem = nullptr;
    int column = -1;
    // The hit test expects row coordinates and is virtual, so a row kind with zones of its own,
    // such as table columns, still shares the reactions below.
    const int hit = row->hitTest(row->gItem()->mapFromScene(scenePos), &hitItem, &column);
    ktItem* item = row->item();
    // A read-only row keeps its place, its selection and its opening; the
    // marks, popups and commands of its other zones change the outline.
    if (row->isReadOnly() && changesOutlineOnPress(hit))
        return true;
    switch (hit) {
    case hitTitle:
    case hitAfterTitle:
        row->onTitleClicked(scenePos, wasSelected);
        return true;
    case hitMainIcon:
    case hitSecIcon:
        row->defaultAction();
        return true;
    case hitHotSpot: {
        auto* topic = dynamic_cast<ktTopic*>(item);
        if (!topic) {
            VLM_FAIL(QStringLiteral("Invalid folder object"));
            return true;
        }
        if (!hitItem)
            return true;
        MainServices& gs = mainServices();
        OutlineServices& os = outlineServices();
        if (topic->isExpanded()) {
            gs.locateItemInOutline(hitItem);
        } else {
            // A closed topic is opened as well, and the rebuild is queued instead of being run in
            // the middle of this row's own press.
            os.locateItem(hitItem);
            topic->setExpanded(true);
            queueRebuild();
        }
        return true;
    }
    case hitLabel:
        outlineServices().invokeSlot("toggleLabelFormat");
        return true;
    case hitToDo:
        row->onToDoClicked();
        return true;
    case hitToDoPrio:
        row->onToDoPrioClicked();
        return true;
    case hitTernaryIconArea: {
        auto* topic = dynamic_cast<ktTopic*>(item);
        if (!topic)
            VLM_FAIL(QStringLiteral("Invalid folder object"));
        else if (topic->folderType() == ktTopic::ft_PROJECT)
            projectViewServices().editProjectRoot(topic);
        // A topic that is not a project uses up the press without any effect.
        return true;
    }
    case hitThumb:
        row->onThumbClicked();
        return true;
    case hitHotSpotBullet:
        row->onHotspotClicked();
        return true;
    case hitTableColumn: {
        auto* columns = dynamic_cast<TaskColumns*>(row->panel());
        if (!columns) {
            VLM_FAIL(QStringLiteral("expected table panel"));
            return false;
        }
        // The column is -1 unless the row's hit test sets it, so it is checked before it is used
        // as an index.
        if (column < 0 || column >= columns->columnCount()) {
            VLM_FAIL(QStringLiteral("invalid column index"));
            return false;
        }
        return onTableColumnPressed(columns->columnType(column), hitItem, scenePos, wasSelected);
    }
    case hitUrl:
        row->onUrlClicked();
        return true;
    default:
        return false;
    }
}

bool OutlineGItem::onTableColumnPressed(int columnType, ktItem*, const QPointF& scenePos, bool wasSelected)
{
    ProtoGItem* row = protoGItem();
    ProtoPanel* panel = row->panel();
    if (!dynamic_cast<TaskColumns*>(panel)) {
        VLM_FAIL(QStringLiteral("expected table panel"));
        return false;
    }
    ktItem* item = row->item();
    VlmModel* model = mainModel();
    // Also covers the model pointer: the task cases below use model without a test of their own
    // because mainView is false when it is null.
    const bool mainView = isMainViewPanel(panel) && model;
    switch (columnType) {
    case TaskColumns::ct_TMP_SELECT: {
        if (!dynamic_cast<TaskColumns*>(panel)->isCheckable(item))
            return true;
        // Toggled before the receiver is told, and toggled even when there is no parent widget to
        // tell.
        item->setItemFlag(ktItem::if_CHECK_MARK, !item->hasItemFlag(ktItem::if_CHECK_MARK));
        ProtoView* view = row->protoView();
        QWidget* parent = view && view->qView() ? view->qView()->parentWidget() : nullptr;
        // The receiver gets the item and the check column's index.
        auto* columns = dynamic_cast<TaskColumns*>(panel);
        // Only the column's type was passed in, so its index is searched for: with the columns
        // label, check and title it is 1.
        int index = 0;
        while (index < columns->columnCount() && columns->columnType(index) != TaskColumns::ct_TMP_SELECT)
            ++index;
        // The call is queued, so the receiver runs after this press has returned. It gets the
        // item's id, not a pointer that could have become invalid by then.
        if (parent)
            QMetaObject::invokeMethod(parent, "outlineTmpSelectionBoxPressed", Qt::QueuedConnection,
                                      Q_ARG(int, item->id()), Q_ARG(int, index));
        else
            VLM_FAIL(QStringLiteral("expected parent widget"));
        return true;
    }
    case TaskColumns::ct_LABEL:
        if (row->isReadOnly())
            return true;
        // The slot is called without an item, so the pressed row is made the selection first. A
        // row that is already selected leaves a larger selection as it is.
        if (!row->isRowSelected()) {
            if (ProtoScene* s = row->protoScene()) {
                s->qScene()->clearSelection();
                row->gItem()->setSelected(true);
            }
        }
        outlineServices().invokeSlot("toggleLabelFormat");
        return true;
    case TaskColumns::ct_TITLE:
        // The editor opens only on a row that was selected before. The press is reported as not
        // consumed in either case.
        if (wasSelected)
            if (ProtoView* view = row->protoView())
                view->editTitle(false, &scenePos);
        return false;
    case TaskColumns::ct_PREDECESSORS:
        if (!mainView)
            return false;
        model->editTaskPredecessors(item);
        return true;
    case TaskColumns::ct_DURATION:
        if (!mainView)
            return false;
        model->editTaskDuration(item);
        return true;
    case TaskColumns::ct_COMPLETION:
        if (!mainView)
            return false;
        model->editTaskCompletion(item, 1);
        return true;
    case TaskColumns::ct_COST:
        if (!mainView)
            return false;
        model->editTaskCost(item);
        return true;
    default:
        return false;
    }
}

// Has the same effect as a press on the expand or the kind icon.
void ktGItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*)
{
    defaultAction();
}

// --- keys -------------------------------------------------------------------------------------

void ktGItem::keyPressEvent(QKeyEvent* event)
{
    // Must run before the accept below: the base implementation ignores the event, which would
    // undo it and pass the key on to the parent item.
    QGraphicsItem::keyPressEvent(event);
    if (processKeyPress(event))
        event->accept();
}

bool OutlineGItem::processKeyPress(QKeyEvent* event)
{
    ProtoGItem* row = protoGItem();
    ktItem* item = row->item();
    ProtoScene* scene = row->protoScene();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    auto* topic = dynamic_cast<ktTopic*>(item);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
        row->keyPress(event);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = event->key() == Qt::Key_Up;
        if (ctrl) {
            // The key is consumed without moving the item, so it does not fall through to other
            // handling.
            if (row->isReadOnly())
                return true;
            snc::moveItemUpDown(item, up);
            queueRebuild();
        } else if (scene) {
            scene->selectNeighbour(up, row);
        }
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (ctrl)
            return false;
        const bool expand = event->key() == Qt::Key_Right;
        // An item that is not a topic has nothing to open or close, so Left selects the row above
        // and Right the row below.
        if (!topic) {
            if (scene)
                scene->selectNeighbour(!expand, row);
        } else if (row->mayExpand() && topic->isExpanded() != expand) {
            // Taken first: a write the file refuses opens its error box,
            // and the box's loop may rebuild the scene and delete this row.
            ProtoView* view = row->protoView();
            QPointer<QObject> owner = view ? view->owner() : nullptr;
            // A null owner after the write can mean that there was none or that it was destroyed
            // meanwhile; this flag tells the two apart. The rebuild is queued unless an owner was
            // destroyed, since this row may then be gone too and none of its members may be
            // touched.
            const bool owned = owner;
            topic->setExpanded(expand);
            if (!owned || owner)
                queueRebuild(owner);
        }
        // Also reached when the topic is already in the wanted state or may not expand; the key is
        // then used up without a change.
        return true;
    }
    default:
        return false;
    }
}

// --- drops --------------------------------------------------------------------------------------

int OutlineGItem::dropPosition(QGraphicsSceneDragDropEvent* event)
{
    ktItem* item = rowItem();
    const QMimeData* data = event ? event->mimeData() : nullptr;
    // A row without a parent topic refuses, as does one whose panel or state takes no drops.
    if (!item->parentTopic() || !data || !takesDrops())
        return dp_REFUSE;
    if (data->hasUrls() || data->hasText() || data->hasHtml())
        return externalDropPosition(event);
    return dp_REFUSE;
}

int OutlineGItem::externalDropPosition(QGraphicsSceneDragDropEvent* event)
{
    const ProtoGItem* row = protoGItem();
    const QPointF p = row->gItem()->mapFromScene(event->scenePos());
    // The row is split at its middle: in a row from 0 to 20, a drop at 6 goes above and one at 14
    // below, or into the topic when it is open, because its children follow directly under the
    // row. A drop at exactly 10 is refused.
    const double middle = m_boundingRect.center().y();
    if (p.y() < middle)
        return dp_ABOVE;
    if (p.y() > middle) {
        auto* topic = dynamic_cast<ktTopic*>(rowItem());
        return topic && topic->isExpanded() ? dp_INTO : dp_BELOW;
    }
    return dp_REFUSE;
}
