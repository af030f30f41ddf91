/*
 * Places the columns of the task table and builds, paints and hit-tests its rows. The build lays
 * out the columns first, because the title column's width decides how the rows wrap, then creates
 * the rows from the top down and the separator lines last. A refresh lays out the columns again
 * for the view's current right edge and restacks the rows. Rows keep no column geometry: they take
 * the panel's scene positions and subtract their own, so painting, hit-testing and title editing
 * follow the same layout.
 */
#include "plan/table-panel.h"

#include "app/image-drops.h"
#include "app/mark-painters.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"
#include "scene/proto-scene.h"
#include "scene/scene-items.h"
#include "sync/bk-job.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#define VLM_UNIT "TablePanel"

namespace {
const QColor kSeparatorColor(255, 127, 39);

// The width a column needs for its content, in the small bold font.
int sampleWidth(int type)
{
    const QFont* f = dbp::small_bold_font();
    const int rh = dbp::row_height();
    switch (type) {
    case TaskColumns::ct_TMP_SELECT:
        return rh;
    case TaskColumns::ct_LABEL:
        return dbp::text_width(QStringLiteral("1.2.3.4"), f);
    case TaskColumns::ct_TITLE:
        // Only a starting width: layoutColumns replaces it with the space the other columns leave.
        return 3 * rh;
    case TaskColumns::ct_PREDECESSORS:
        return dbp::text_width(QStringLiteral("-->* "), f);
    case TaskColumns::ct_DURATION:
        return dbp::text_width(QStringLiteral("331"), f);
    case TaskColumns::ct_COMPLETION:
        return qMax(dbp::text_width(QStringLiteral("1.2"), f), rh);
    case TaskColumns::ct_COST:
        return dbp::text_width(QStringLiteral("10000"), f);
    default:
        return 0;
    }
}

// The scene x of the view's right edge; the panel's own right edge without
// a view.
double visibleRight(const ProtoPanel* panel)
{
    const ProtoScene* s = panel->scene();
    const QGraphicsView* v = s ? s->view() : nullptr;
    if (!v)
        return panel->x() + panel->width();
    const QSize vp = v->viewport()->size();
    // Going back through the viewport transform accounts for scrolling and zoom: unscrolled at
    // scale 2, a viewport 800 pixels wide ends at scene x 400.
    return v->viewportTransform().inverted().map(QPointF(vp.width(), vp.height())).x();
}

} // namespace

QString columnCaption(int type, bool shortForm)
{
    switch (type) {
    case TaskColumns::ct_LABEL:
        return QStringLiteral("#");
    case TaskColumns::ct_TITLE:
        return QStringLiteral("Task");
    case TaskColumns::ct_PREDECESSORS:
        return shortForm ? QStringLiteral("-->*") : QStringLiteral("Depends");
    case TaskColumns::ct_DURATION:
        return QStringLiteral("Time");
    case TaskColumns::ct_COMPLETION:
        return shortForm ? QStringLiteral("%") : QStringLiteral("Completed");
    case TaskColumns::ct_COST:
        return QStringLiteral("Cost");
    default:
        return QString();
    }
}

// --- panel ---------------------------------------------------------------------------

TablePanel::TablePanel(ProtoScene* scene, double x) : TopicPanel(scene, x)
{
    setFlag(kTableFlags);
    // Cleared explicitly, so the mark is off even if a base constructor turned it on.
    clearFlag(pf_URL_MARK);
}

TablePanel::~TablePanel()
{
    // The lines belong to the scene once added; a scene clear deleted them
    // already and resetIndex forgot them.
    m_lines.clear();
}

void TablePanel::addColumn(int type)
{
    // Each column has its own allocation, so a pointer from findColumn stays valid when the vector
    // grows.
    auto column = std::make_unique<TableColumn>(type);
    const int caption = dbp::text_width(column->caption(), dbp::small_bold_font()) + 3 * dbp::item_gap();
    // With a sample of 30, a caption of 40 and a gap of 4 the width is max(30, 40 + 12) = 52.
    column->width = qMax(sampleWidth(type), caption);
    m_columns.push_back(std::move(column));
}

int TablePanel::columnType(int index) const
{
    // The size_t cast below relies on this check: a negative index would become a huge one.
    if (index < 0 || index >= columnCount())
        return -1;
    return m_columns[size_t(index)]->type;
}

const TableColumn* TablePanel::findColumn(int type) const
{
    for (const auto& c : m_columns)
        if (c->type == type)
            return c.get();
    return nullptr;
}

double TablePanel::tableRight() const
{
    if (m_columns.empty())
        return 100.0;
    // Reads the last placement. Before layoutColumns has run, x is still 0 and the result is the
    // last column's width alone.
    const TableColumn& last = *m_columns.back();
    return last.x + last.width;
}

void TablePanel::deleteGItems()
{
    // The base class cannot reach m_lines, so the separators have to be removed here.
    removeSceneItems(m_lines);
    TopicPanel::deleteGItems();
}

void TablePanel::resetIndex()
{
    TopicPanel::resetIndex();
    m_lines.clear();
    m_nextY = 0.0;
}

void TablePanel::createDecorations()
{
    TopicPanel::createDecorations();
    QGraphicsScene* qs = scene() ? scene()->qScene() : nullptr;
    // One line between each pair of neighbours: 7 columns give 6 lines. Writing i + 1 < size()
    // instead of i < size() - 1 keeps the unsigned value from wrapping when there are no columns.
    for (size_t i = 0; i + 1 < m_columns.size(); ++i) {
        // The line has no length yet; relayout places it once the panel's height is known.
        auto* line = new QGraphicsLineItem;
        line->setPen(QPen(kSeparatorColor));
        line->setEnabled(false);
        if (qs)
            qs->addItem(line);
        m_lines.push_back(line);
    }
}

void TablePanel::relayout()
{
    TopicPanel::relayout();
    const double h = panelHeight();
    for (size_t i = 0; i < m_lines.size() && i < m_columns.size(); ++i) {
        // Line i marks the right edge of column i. The line items stay at position 0, so the scene
        // coordinates of the columns can be used unchanged.
        const double right = m_columns[i]->x + m_columns[i]->width;
        m_lines[i]->setLine(right, 0, right, h);
    }
}

// Works inwards from both edges and gives the title column the rest. For a panel at x 0, rightX
// 800 and widths check box 20, number 50, duration 40, cost 60: the left pass puts the check box
// at 0, the number at 20 and the title at 70; the right pass puts cost at 740 and duration at 700;
// the title becomes 700 - 70 = 630 wide.
void TablePanel::layoutColumns(double rightX)
{
    double x = this->x();
    // The column count stands for "no title column found", as no valid index can equal it.
    size_t label = m_columns.size();
    for (size_t i = 0; i < m_columns.size(); ++i) {
        m_columns[i]->x = x;
        if (m_columns[i]->type == ct_TITLE) {
            label = i;
            break;
        }
        x += m_columns[i]->width;
    }
    // Without a title column nothing can take up the spare width. The x values of the left pass
    // stay and m_labelWidth keeps its former value.
    if (label == m_columns.size()) {
        VLM_FAIL(QStringLiteral("expected label column"));
        return;
    }
    double right = rightX;
    // Runs from the last column down to the one after the title. When the title is the last column
    // the loop does nothing and the title reaches rightX.
    for (size_t i = m_columns.size() - 1; i > label; --i) {
        right -= m_columns[i]->width;
        m_columns[i]->x = right;
    }
    // Not clamped: columns that leave no room squeeze the label column to
    // nothing, as the view is then too narrow for the table anyway.
    m_columns[label]->width = right - m_columns[label]->x;
    // contentWidth returns this copy, so it has to change together with the column or titles would
    // wrap to the old width.
    m_labelWidth = m_columns[label]->width;
}

void TablePanel::refreshGItems()
{
    if (m_columns.empty()) {
        VLM_FAIL(QStringLiteral("expected columns in the table"));
        return;
    }
    layoutColumns(visibleRight(this));
    layoutItems();
}

void TablePanel::build(double y)
{
    ktTopic* root = topic();
    if (!root)
        return;
    dbp::ensureScheduleOf(root);
    // The label width is known before the rows wrap their titles to it.
    if (!m_columns.empty() && findColumn(ct_TITLE))
        layoutColumns(visibleRight(this));
    // createGItem takes m_nextY by reference and moves it below the root row.
    m_nextY = y;
    createGItem(root, 0.0, m_nextY);
    addTopicRows(root, dbp::row_height());
    createDecorations();
}

// y is both input and output: a row 18 high placed at y 100 leaves y at 118. The indent does not
// move the row; it is applied inside the title cell only, so the other columns line up at every
// depth.
ProtoGItem* TablePanel::createGItem(ktItem* item, double indent, double& y)
{
    auto* row = new ktGTableItem(item, this, int(indent));
    row->setPos(x(), y);
    y += row->boundingRect().height();
    addGItem(item, row);
    return row;
}

// --- row -------------------------------------------------------------------------------

ktGTableItem::ktGTableItem(ktItem* item, TablePanel* panel, int indent) : ktGItem(item, panel, indent) {}

// Null when the row's panel is not a TablePanel; callers have to test the result.
TablePanel* ktGTableItem::tablePanel() const
{
    return dynamic_cast<TablePanel*>(ProtoGItem::panel());
}

QRectF ktGTableItem::cellRect(const TableColumn& column) const
{
    // Column positions are scene values, cells are row values: with the row at x 10, a column at x
    // 80 has its cell at 70.
    return QRectF(column.x - pos().x(), m_boundingRect.top(), column.width, m_boundingRect.height());
}

QRectF ktGTableItem::prioritySquare(const QRectF& labelCell) const
{
    ktItem* item = this->item();
    // Finished items and priorities of 1 or less have no mark. The null rectangle counts as empty,
    // which is what callers test.
    if (item->isToDoDone() || item->toDo() <= 1)
        return QRectF();
    const int rh = dbp::row_height();
    // One row height in size and held at the top, even when a wrapped title makes the row taller.
    return QRectF(labelCell.right() - rh, labelCell.top(), rh, rh);
}

// Narrows the cell from both ends: the indent and the thumbnail come off the left, the priority
// square off the right, and the title is painted in what remains.
void ktGTableItem::paintLabelCell(QRectF cell, QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    ktItem* item = this->item();
    cell.setLeft(cell.left() + indent());
    const QRectF prio = prioritySquare(cell);
    QRectF r = cell;
    if (!prio.isEmpty())
        r.setRight(prio.left());
    paintIcons(r, painter, option);
    // Has to precede the test of images(), which decides whether the title gives up kThumbWidth on
    // its left.
    item->ensureImagesLoaded();
    if (!item->images().empty()) {
        QRectF thumb(r.left(), r.top(), kThumbWidth, r.height());
        paintThumbnail(thumb, painter, option);
        r.setLeft(r.left() + kThumbWidth);
    }
    paintTitle(r, painter, option);
    if (!prio.isEmpty())
        draw_priority_mark(item, prio.toRect(), painter);
}

void ktGTableItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    // The selection is filled first, so that the cells are painted over it.
    if (rowSelected(option)) {
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->fillRect(m_boundingRect, model_selection_brush());
        painter->restore();
    }
    TablePanel* panel = tablePanel();
    if (panel) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        const int gap = dbp::item_gap();
        for (const auto& column : panel->columns()) {
            QRectF cell = cellRect(*column);
            // Texts keep a gap from the separator lines on both sides.
            QRectF text = cell.adjusted(gap, 0, -gap, 0);
            switch (column->type) {
            case TaskColumns::ct_TMP_SELECT:
                if (panel->isCheckable(item()))
                    draw_check_box(painter, cell.toRect(), item()->hasItemFlag(ktItem::if_CHECK_MARK), 0, true);
                break;
            case TaskColumns::ct_LABEL:
                paintBullet(cell, painter, option);
                break;
            case TaskColumns::ct_TITLE:
                paintLabelCell(cell, painter, option);
                break;
            case TaskColumns::ct_PREDECESSORS:
                paintPredecessorsCell(text, painter, option);
                break;
            case TaskColumns::ct_DURATION:
                paintDurationCell(text, painter, option);
                break;
            case TaskColumns::ct_COMPLETION:
                paintCompletionCell(cell, painter, option);
                break;
            case TaskColumns::ct_COST:
                paintCostCell(text, painter, option);
                break;
            default:
                VLM_FAIL(QStringLiteral("NA"));
                break;
            }
        }
        painter->restore();
    }
    // Drawn after the cells, so that they do not cover the marker.
    if (testPanelFlag(ProtoPanel::pf_DROPS))
        drawDropMarker(painter);
    painter->save();
    painter->setPen(QPen(selection_color(), 1));
    // One unit above the bottom edge keeps the line inside the bounding rectangle, outside which
    // an item must not paint.
    const double bottom = m_boundingRect.bottom() - 1;
    painter->drawLine(QPointF(m_boundingRect.left(), bottom), QPointF(m_boundingRect.right(), bottom));
    painter->restore();
}

// The hit item is cleared on every path, but the column is written only when a cell is hit, so the
// caller should set a start value for it.
int ktGTableItem::hitTest(const QPointF& p, ktItem** hitItem, int* column)
{
    if (hitItem)
        *hitItem = nullptr;
    TablePanel* panel = tablePanel();
    if (!panel)
        return hitUnknown;
    const auto& columns = panel->columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        QRectF cell = cellRect(*columns[i]);
        // QRectF counts its edges as inside, so a point exactly between two columns goes to the
        // left one, which is tested first.
        if (!cell.contains(p))
            continue;
        if (column)
            *column = int(i);
        if (columns[i]->type != TaskColumns::ct_TITLE)
            return hitTableColumn;
        // The indent and the priority square are taken off as in paintLabelCell; the two must
        // change together, or presses would miss what is painted.
        cell.setLeft(cell.left() + indent());
        const QRectF prio = prioritySquare(cell);
        // The press area runs the full height of the row: in a row 54 high with a mark 18 high, a
        // press below the mark still counts.
        if (!prio.isEmpty() && QRectF(prio.x(), cell.top(), prio.width(), cell.height()).contains(p))
            return hitToDoPrio;
        const int part = iconsHitTest(cell, p, hitItem);
        return part == hitUnknown ? hitTableColumn : part;
    }
    return hitUnknown;
}

bool ktGTableItem::getTitleEditParams(QRectF& rect, QString& text, QFont& font)
{
    TablePanel* panel = tablePanel();
    const TableColumn* label = panel ? panel->findColumn(TaskColumns::ct_TITLE) : nullptr;
    // On failure the three output arguments are left as the caller passed them.
    if (!label) {
        VLM_FAIL(QStringLiteral("Label column not found"));
        return false;
    }
    rect = QRectF(label->x - pos().x() + indent(), 0, label->width, m_boundingRect.height());
    ProtoGItem::getTitleEditParams(rect, text, font);
    return true;
}

void ktGTableItem::onToDoPrioClicked()
{
    if (VlmModel* model = mainModel())
        model->editTaskCompletion(item(), 1);
}

void ktGTableItem::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    trackDropPosition(event);
}

void ktGTableItem::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    if (!takesDrops() || !event->isAccepted())
        return;
    const int pos = dropPosition(event);
    // Move events arrive in quick succession; the row is repainted only when the marker changes
    // place.
    if (pos != m_dropPos) {
        m_dropPos = pos;
        QGraphicsItem::update();
    }
}

void ktGTableItem::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    // Reset ahead of the early returns, so that an ignored drop leaves no marker on the row.
    m_dropPos = dp_REFUSE;
    QGraphicsItem::update();
    if (!dbp::isBKJobIdle())
        return;
    const QMimeData* mime = event->mimeData();
    if (!takesDrops() || !mime)
        return;
    if (auto* images = qobject_cast<const ImageMimeData*>(mime)) {
        // Image data ends here even without an image, so it is never handled as an external drop.
        if (images->image())
            drop_image_on_owner(images->image(), item());
        return;
    }
    // Files, web addresses and rich text become topics, as on any row.
    // The main view is rebuilt: this row is gone when it returns.
    event->acceptProposedAction();
    dropExternal(event);
}
