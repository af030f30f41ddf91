#include "plan/table-panel.h"

#include "app/mark-painters.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "scene/proto-scene.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#define VLM_UNIT "TablePanel"

namespace {

const QColor kSeparatorColor(255, 127, 39);
const QColor kRowLineColor(182, 189, 210);

// The sample a column is sized for; a width in row heights when empty.
double sampleWidth(int type)
{
    const QFont* font = dbp::small_bold_font();
    const int rh = dbp::row_height();
    switch (type) {
    case TaskColumns::ct_TMP_SELECT: return rh;
    case TaskColumns::ct_LABEL: return dbp::text_width(QStringLiteral("1.2.3.4"), font);
    case TaskColumns::ct_TITLE: return 3 * rh;
    case TaskColumns::ct_PREDECESSORS: return dbp::text_width(QStringLiteral("-->* "), font);
    case TaskColumns::ct_DURATION: return dbp::text_width(QStringLiteral("331"), font);
    case TaskColumns::ct_COMPLETION: return qMax(dbp::text_width(QStringLiteral("1.2"), font), rh);
    case TaskColumns::ct_COST: return dbp::text_width(QStringLiteral("10000"), font);
    default: return 20.0;
    }
}

} // namespace

QString columnCaption(int type, bool shortForm)
{
    switch (type) {
    case TaskColumns::ct_LABEL: return QStringLiteral("#");
    case TaskColumns::ct_TITLE: return QStringLiteral("Task");
    case TaskColumns::ct_PREDECESSORS: return shortForm ? QStringLiteral("-->*") : QStringLiteral("Depends");
    case TaskColumns::ct_DURATION: return QStringLiteral("Time");
    case TaskColumns::ct_COMPLETION: return shortForm ? QStringLiteral("%") : QStringLiteral("Completed");
    case TaskColumns::ct_COST: return QStringLiteral("Cost");
    default: return QString();
    }
}

QString TableColumn::caption() const
{
    return columnCaption(type, true);
}

// --- the panel --------------------------------------------------------------------

TablePanel::TablePanel(ProtoScene* scene, double x) : TopicPanel(scene, x)
{
    setFlag(pf_EDITABLE_TITLES | pf_ITEM_FONTS | pf_DROPS | pf_THUMBNAILS | pf_FILTER | pf_CURRENT_MARKS
            | pf_WRAPPED_TITLES);
    clearFlag(pf_URL_MARK);
}

TablePanel::~TablePanel()
{
    m_lines.clear();
}

int TablePanel::columnType(int index) const
{
    return index >= 0 && index < columnCount() ? m_columns[size_t(index)].type : 0;
}

void TablePanel::addColumn(int type)
{
    TableColumn c;
    c.type = type;
    const double caption = dbp::text_width(columnCaption(type, true), dbp::small_bold_font());
    c.width = qMax(sampleWidth(type), caption + 3 * dbp::item_gap());
    m_columns.push_back(c);
}

void TablePanel::deleteGItems()
{
    for (QGraphicsLineItem* l : m_lines) {
        if (l->scene())
            l->scene()->removeItem(l);
        delete l;
    }
    m_lines.clear();
    TopicPanel::deleteGItems();
}

void TablePanel::resetIndex()
{
    TopicPanel::resetIndex();
    // The scene deleted them with its items.
    m_lines.clear();
    m_nextY = 0.0;
}

void TablePanel::createDecorations()
{
    TopicPanel::createDecorations();
    QGraphicsScene* s = scene() ? scene()->qScene() : nullptr;
    if (!s)
        return;
    for (size_t i = 0; i + 1 < m_columns.size(); ++i) {
        auto* line = new QGraphicsLineItem;
        line->setPen(QPen(kSeparatorColor));
        line->setEnabled(false);
        s->addItem(line);
        m_lines.push_back(line);
    }
}

void TablePanel::relayout()
{
    TopicPanel::relayout();
    const double h = panelHeight();
    for (size_t i = 0; i < m_lines.size() && i < m_columns.size(); ++i) {
        const double x = m_columns[i].x + m_columns[i].width;
        m_lines[i]->setLine(x, 0, x, h);
    }
}

ProtoGItem* TablePanel::createGItem(ktItem* item, double indent, double& y)
{
    auto* row = new ktGTableItem(item, this, int(indent));
    row->setPos(x(), y);
    y += row->boundingRect().height();
    addGItem(item, row);
    return row;
}

void TablePanel::build(double y)
{
    ktTopic* root = topic();
    if (!root)
        return;
    m_nextY = y;
    createGItem(root, 0.0, m_nextY);
    addTopicRows(root, dbp::row_height());
    createDecorations();
}

void TablePanel::layoutColumns()
{
    if (m_columns.empty()) {
        VLM_FAIL(QStringLiteral("expected columns in the table"));
        return;
    }
    double right = x() + width();
    if (QGraphicsView* v = scene() ? scene()->view() : nullptr)
        right = v->mapToScene(v->viewport()->rect().bottomRight()).x();
    double running = x();
    size_t label = m_columns.size();
    for (size_t i = 0; i < m_columns.size(); ++i) {
        m_columns[i].x = running;
        if (m_columns[i].type == ct_TITLE) {
            label = i;
            break;
        }
        running += m_columns[i].width;
    }
    if (label == m_columns.size()) {
        VLM_FAIL(QStringLiteral("expected label column"));
        return;
    }
    for (size_t i = m_columns.size() - 1; i > label; --i) {
        right -= m_columns[i].width;
        m_columns[i].x = right;
    }
    m_columns[label].width = right - m_columns[label].x;
    m_labelWidth = m_columns[label].width;
}

void TablePanel::refreshGItems()
{
    layoutColumns();
    layoutItems();
}

// --- the row ----------------------------------------------------------------------

ktGTableItem::ktGTableItem(ktItem* item, TablePanel* panel, int indent) : ktGItem(item, panel, indent) {}

const TablePanel* ktGTableItem::table() const
{
    return static_cast<const TablePanel*>(ProtoGItem::panel());
}

QRectF ktGTableItem::cellRect(const TableColumn& column) const
{
    return QRectF(column.x - pos().x(), m_boundingRect.top(), column.width, m_boundingRect.height());
}

QRectF ktGTableItem::priorityCell(const QRectF& labelCell) const
{
    ktItem* it = item();
    if (it->isToDoDone() || it->toDo() <= 1)
        return QRectF();
    const int rh = dbp::row_height();
    return QRectF(labelCell.right() - rh, labelCell.top(), rh, labelCell.height());
}

void ktGTableItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    ktItem* it = item();
    if (rowSelected(option)) {
        const VlmModel* model = mainModel();
        painter->fillRect(m_boundingRect, model ? model->selectionBrush : QBrush(kRowLineColor));
    }
    painter->setRenderHint(QPainter::Antialiasing, true);
    for (const TableColumn& column : table()->columns()) {
        QRectF cell = cellRect(column);
        switch (column.type) {
        case TaskColumns::ct_TMP_SELECT:
            draw_check_box(painter, cell.toRect(), it->hasItemFlag(ktItem::if_CHECK_MARK), 0, true);
            break;
        case TaskColumns::ct_LABEL: paintBullet(cell, painter, option); break;
        case TaskColumns::ct_TITLE: {
            cell.setLeft(cell.left() + indent());
            const QRectF prio = priorityCell(cell);
            paintIcons(cell, painter, option);
            if (isThumbnailLayout())
                paintThumbnail(cell, painter, option);
            paintTitle(cell, painter, option);
            if (!prio.isEmpty())
                draw_priority_mark(it, prio.toRect(), painter);
            break;
        }
        case TaskColumns::ct_PREDECESSORS: paintPredecessorsCell(cell, painter, option); break;
        case TaskColumns::ct_DURATION: paintDurationCell(cell, painter, option); break;
        case TaskColumns::ct_COMPLETION: paintCompletionCell(cell, painter, option); break;
        case TaskColumns::ct_COST: paintCostCell(cell, painter, option); break;
        default: VLM_FAIL(QStringLiteral("NA")); break;
        }
    }
    if (testPanelFlag(ProtoPanel::pf_DROPS))
        drawDropMarker(painter);
    painter->save();
    painter->setPen(QPen(kRowLineColor, 1));
    const double bottom = m_boundingRect.bottom() - 1;
    painter->drawLine(QPointF(m_boundingRect.left(), bottom), QPointF(m_boundingRect.right(), bottom));
    painter->restore();
}

int ktGTableItem::hitTest(const QPointF& p, ktItem** hitItem, int* column)
{
    if (hitItem)
        *hitItem = nullptr;
    const std::vector<TableColumn>& columns = table()->columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        QRectF cell = cellRect(columns[i]);
        if (!cell.contains(p))
            continue;
        if (column)
            *column = int(i);
        if (columns[i].type != TaskColumns::ct_TITLE)
            return hitTableColumn;
        cell.setLeft(cell.left() + indent());
        const QRectF prio = priorityCell(cell);
        if (!prio.isEmpty() && prio.contains(p))
            return hitToDoPrio;
        const int icons = iconsHitTest(cell, p, hitItem);
        if (icons != hitUnknown)
            return icons;
        return hitTableColumn;
    }
    return hitUnknown;
}

bool ktGTableItem::getTitleEditParams(QRectF& rect, QString& text, QFont& font)
{
    for (const TableColumn& column : table()->columns()) {
        if (column.type != TaskColumns::ct_TITLE)
            continue;
        rect = QRectF(column.x - pos().x() + indent(), 0, column.width, m_boundingRect.height());
        ProtoGItem::getTitleEditParams(rect, text, font);
        return true;
    }
    VLM_FAIL(QStringLiteral("Label column not found"));
    return false;
}

void ktGTableItem::onToDoPrioClicked()
{
    if (VlmModel* model = mainModel())
        model->editTaskCompletion(item(), 1);
}
