/*
 * Draws a project's schedule as rows on a day grid, with weekend shades behind them and arrows
 * between linked rows. The build step has the project root bring its schedule up to date, creates
 * the rows, then the shades and last the arrows, since the arrows need every row in place. Each
 * row turns its item's dates into stored bar geometry, and painting, hit testing and arrows all
 * work from that. A refresh lays the rows out first and then fits shades and arrows to them. Links
 * are made by mouse through a link starter kept in the main model.
 */
#include "plan/gantt-panel.h"

#include "app/mark-painters.h"
#include "app/outline-filter.h"
#include "app/outline-services.h"
#include "app/text-painters.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"
#include "scene/proto-scene.h"
#include "scene/scene-items.h"
#include "app/main-services.h"
#include "frame/item-look.h"
#include "scene/row-hover.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionGraphicsItem>

#define VLM_UNIT "GanttPanel"

namespace {
constexpr double kBarTop = 4;
constexpr double kBracketHeight = 5;
constexpr double kWeekendOpacity = 0.2;
// Spare height the weekend marks get while the chart is being built; refreshGItems() replaces it
// with the last row's bottom plus kMarksAfterLastRow.
constexpr double kMarksBelowRows = 50;
constexpr double kMarksAfterLastRow = 5;

constexpr double kEdgeZ = 0.05;

QPen linkPen()
{
    VlmModel* model = mainModel();
    return model ? model->accentBoldPen
                 : QPen(QBrush(QColor(128, 128, 192)), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Gives null for a null row as well as for a row of another class, so build() can pass in what
// findGItem() returned without a check of its own.
ktGanttItem* ganttRow(ProtoGItem* row)
{
    return dynamic_cast<ktGanttItem*>(row);
}
} // namespace

// --- dates ------------------------------------------------------------------------------

namespace gantt {

int dayWidth()
{
    return dbp::row_height() + dbp::item_gap();
}

QDate startDate(const ktPrjRoot* root)
{
    // The invalid date returned here is handled further on: the weekend and day letter functions
    // count as if from a Monday, and recalcBar() puts the bar at 0.
    if (!root)
        return QDate();
    if (root->projectStart().isValid())
        return root->projectStart();
    return root->startTime().date();
}

int firstWeekendOffset(const QDate& start)
{
    // Qt numbers the days from Monday 1 to Sunday 7, so a Monday start gives 5, a Saturday 0 and a
    // Sunday -1. A mark at -1 still shades that first Sunday, because a mark is two days wide.
    return start.isValid() ? 6 - start.dayOfWeek() : 5;
}

std::vector<int> weekendOffsets(const QDate& start, double spanDays)
{
    std::vector<int> offsets;
    // Written as a negated comparison so that a NaN span also ends here, along with zero and
    // negative ones.
    if (!(spanDays > 0))
        return offsets;
    // A Monday start with 10 days has weeks beginning at 0 and 7 and gives 5 and 12, the second
    // lying past the last day. A Sunday start with 8 days gives -1 and 6.
    const int first = firstWeekendOffset(start);
    // One mark per week begun, as many as the chart has weeks.
    for (int week = 0; 7.0 * week < spanDays; ++week)
        offsets.push_back(first + 7 * week);
    return offsets;
}

QChar dayLetter(const QDate& start, int offset)
{
    static const QString letters = QStringLiteral("MTWTFSS");
    const int first = start.isValid() ? start.dayOfWeek() - 1 : 0;
    // The remainder is taken twice because C++ keeps the sign of a negative operand. For a
    // Wednesday start (first = 2) and offset -3, -1 % 7 is -1, which becomes 6, the Sunday.
    return letters.at(((first + offset) % 7 + 7) % 7);
}

} // namespace gantt

// --- decorations ---------------------------------------------------------------------

WeekendMark::WeekendMark(double x, double height)
{
    // The rectangle starts at the item's own origin and the position carries x, so setMarkHeight()
    // can change the height without moving the mark.
    setRect(0, 0, 2.0 * gantt::dayWidth(), height);
    setPos(x, 0);
    setOpacity(kWeekendOpacity);
    // Behind everything left at the default z of 0, so the shade never covers a bar or a title.
    setZValue(-1);
    setPen(Qt::NoPen);
    setBrush(model_selection_brush());
}

void WeekendMark::setMarkHeight(double height)
{
    QRectF r = rect();
    r.setHeight(height);
    setRect(r);
}

GEdge4Gantt::GEdge4Gantt(ProtoPanel* panel, ktGanttItem* dependent, ktGanttItem* predecessor)
    : GEdge(panel, QPainterPath()), m_panel(panel), m_pen(linkPen()), m_dependent(dependent),
      m_predecessor(predecessor)
{
    // The pen is a member copy, so the address given to the edge here, and to the arrow head in
    // updatePath(), stays valid as long as this edge exists.
    setSharedPen(&m_pen);
    // Over the bars' rows, under nothing else.
    setZValue(kEdgeZ);
}

// Reads both bars in scene coordinates, so it has to run again whenever either row moves or its
// bar changes. Both row pointers must still be alive then.
void GEdge4Gantt::updatePath()
{
    const QRectF dep = m_dependent->mapRectToScene(m_dependent->barRect());
    const QRectF pred = m_predecessor->mapRectToScene(m_predecessor->barRect());
    // From the predecessor's bar end, first up or down to the dependent's
    // row, then across into the dependent's bar: the labels stand right of
    // the bars, so no leg runs along one (across first, the leg would run
    // under the predecessor's label). Bars that meet end to start take the
    // straight line onto the bar's corner.
    const bool below = m_dependent->scenePos().y() > m_predecessor->scenePos().y();
    const QPointF start = below ? pred.bottomRight() : pred.topRight();
    QPointF end = below ? dep.topLeft() : dep.bottomLeft();
    QPainterPath path(start);
    // With the predecessor's bar ending at x = 100 and the dependent's starting at 140, the path
    // goes vertically at 100 to the middle of the dependent's bar and then right to 140. Less than
    // one unit apart, the corner chosen above stays the end and there is no elbow.
    if (qAbs(end.x() - start.x()) >= 1) {
        end = QPointF(dep.left(), dep.center().y());
        path.lineTo(start.x(), end.y());
    }
    path.lineTo(end);
    setPath(path);
    // The last tenth of the path gives the arrow head its direction, and the path's end gives its
    // tip.
    const QPointF from = path.pointAtPercent(0.9);
    const QPointF to = path.pointAtPercent(1.0);
    // The head is made on the first call and only moved afterwards, so the pointer build() stores
    // in m_arrows right after that call stays the right one.
    if (!m_arrow) {
        m_arrow = new GEdgeArrow(m_panel, 1, from, to);
        m_arrow->setSharedPen(&m_pen);
        m_arrow->setZValue(kEdgeZ);
    } else {
        m_arrow->updateArrow(from, to);
    }
}

// --- panel -------------------------------------------------------------------------------

GanttPanel::GanttPanel(ProtoScene* scene, double x) : TopicPanel(scene, x)
{
    setFlag(pf_FILTER);
}

GanttPanel::~GanttPanel()
{
    forgetDecorations();
}

// Drops the pointers and leaves the items themselves alone; deleteGItems() is the one that takes
// them off the scene.
void GanttPanel::forgetDecorations()
{
    m_weekendMarks.clear();
    m_edges.clear();
    m_arrows.clear();
}

void GanttPanel::deleteGItems()
{
    // The decorations go before the base class removes the rows, because each edge holds plain
    // pointers to its two rows.
    removeSceneItems(m_weekendMarks);
    removeSceneItems(m_edges);
    removeSceneItems(m_arrows);
    TopicPanel::deleteGItems();
}

void GanttPanel::resetIndex()
{
    TopicPanel::resetIndex();
    forgetDecorations();
    m_nextY = 0.0;
}

void GanttPanel::build(double y)
{
    ktTopic* root = topic();
    if (!root)
        return;
    if (root->folderType() != ktTopic::ft_PROJECT) {
        VLM_FAIL(QStringLiteral("expected project"));
        return;
    }
    // Set before the first row is made: createGItem() hands this root to each row, whose
    // constructor already reads the start date and span from it.
    m_prjRoot = root->prjRoot();
    if (!m_prjRoot) {
        VLM_FAIL(QStringLiteral("expected project root"));
        return;
    }
    // Must come before the rows, since they work out their bars from the schedule while being
    // constructed.
    m_prjRoot->ensureSchedule();
    m_nextY = y;
    // createGItem() takes m_nextY by reference and moves it past the new row, so it ends up as the
    // bottom of the rows placed this way.
    createGItem(root, 0.0, m_nextY);
    addTopicRows(root, dbp::row_height());

    const QDate start = gantt::startDate(m_prjRoot);
    if (start.dayOfWeek() != Qt::Monday)
        VLM_FAIL(QStringLiteral("expected Monday"));

    QGraphicsScene* qs = scene() ? scene()->qScene() : nullptr;
    const int dw = gantt::dayWidth();
    for (int offset : gantt::weekendOffsets(start, m_prjRoot->spanDays())) {
        // Rows sit at x() too, so a day offset times the day width falls on the same grid as the
        // bars.
        auto* mark = new WeekendMark(x() + double(offset) * dw, m_nextY + kMarksBelowRows);
        if (qs)
            qs->addItem(mark);
        m_weekendMarks.push_back(mark);
    }

    // Links are followed only once all rows exist, since a predecessor may stand further down than
    // the task that depends on it.
    for (ProtoGItem* row : rows()) {
        ktGanttItem* dependent = ganttRow(row);
        if (!dependent) {
            VLM_FAIL(QStringLiteral("expected Gantt item"));
            break;
        }
        for (snc::dlink* link : row->item()->links()) {
            auto* target = dynamic_cast<ktItem*>(link->target());
            // A link whose target is not an item, or has no Gantt row in this panel, yields null
            // and draws nothing.
            ktGanttItem* predecessor = target ? ganttRow(findGItem(target)) : nullptr;
            if (!predecessor)
                continue;
            // A task linked to itself draws a loop-back arrow on its own bar.
            if (predecessor == dependent)
                VLM_FAIL(QStringLiteral("logical error"));
            auto* edge = new GEdge4Gantt(this, dependent, predecessor);
            edge->updatePath();
            m_edges.push_back(edge);
            m_arrows.push_back(edge->arrow());
        }
    }
    createDecorations();
}

void GanttPanel::refreshGItems()
{
    // Comes first, because the mark height and the edge paths below are read from the final row
    // positions.
    layoutItems();
    const std::vector<ProtoGItem*>& all = rows();
    if (!all.empty()) {
        const QGraphicsItem* last = all.back()->gItem();
        const double height = last->y() + last->boundingRect().height() + kMarksAfterLastRow;
        for (WeekendMark* mark : m_weekendMarks)
            mark->setMarkHeight(height);
    }
    for (GEdge4Gantt* edge : m_edges)
        edge->updatePath();
}

// The indent is ignored: every row starts at the panel's left edge so that all bars share one day
// grid. On return y is the top of the next row.
ProtoGItem* GanttPanel::createGItem(ktItem* item, double, double& y)
{
    auto* row = new ktGanttItem(item, this, m_prjRoot);
    row->setPos(x(), y);
    y += row->boundingRect().height();
    addGItem(item, row);
    return row;
}

// --- row -----------------------------------------------------------------------------------

ktGanttItem::ktGanttItem(ktItem* item, GanttPanel* panel, ktPrjRoot* root)
    : ProtoGItem(item, panel), m_summary(item->isSummary()), m_root(root)
{
    // The geometry is needed before the row joins the scene, which asks for its bounding
    // rectangle. Note that m_summary is read once, in the initializer list, and update() does not
    // refresh it.
    recalcBar();
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
    setAcceptHoverEvents(true);
    setOpacity(1.0);
    if (panel && panel->scene())
        panel->scene()->qScene()->addItem(this);
}

void ktGanttItem::recalcBar()
{
    const int dw = gantt::dayWidth();
    const ktItem* it = item();
    const QDate start = gantt::startDate(m_root);
    const QDate taskStart = it->taskStartDate();
    // With a day width of 24, a task starting three days after the project gets x = 72, and a span
    // of 2.5 days makes its bar 60 wide. A task dated before the project start gets a negative x;
    // a negative span is drawn as width 0.
    m_barX = start.isValid() && taskStart.isValid() ? double(dw) * double(start.daysTo(taskStart)) : 0.0;
    m_barWidth = double(dw) * qMax(0.0, it->taskSpanDays());
    const double span = m_root ? m_root->spanDays() : 0.0;
    // A row whose item never met a table row still gets one row's height.
    const int height = it->rowHeight() > 0 ? int(it->rowHeight()) : dbp::row_height();
    m_rect = QRectF(0, 0, double(dw) * span, height);
    // The text runs past the project's last day for the late tasks and the
    // summary row: it is measured so that it is drawn whole, not cut at the
    // row's end.
    const QString label = item()->outlineLabel();
    // This sum has to match how paint() lays out the text: label, gap, title. If one changes
    // without the other, the bounding rectangle no longer covers what is drawn.
    m_textWidth = dbp::text_width(it->title(), dbp::main_font()) + 1;
    if (!label.isEmpty())
        m_textWidth += dbp::text_width(label, dbp::small_bold_font()) + dbp::item_gap();
}

QRectF ktGanttItem::boundingRect() const
{
    return m_rect.united(QRectF(textX(), m_rect.top(), m_textWidth, m_rect.height()));
}

void ktGanttItem::update()
{
    // Qt must hear of the change while boundingRect() still returns the old area, otherwise the
    // scene's index and the old pixels go stale. The calls are qualified because this class's own
    // update() hides the one from QGraphicsItem.
    QGraphicsItem::prepareGeometryChange();
    recalcBar();
    QGraphicsItem::update();
}

QRectF ktGanttItem::barRect() const
{
    // The division is in integers: a row height of 20 gives 20 / 3 + 4 = 10.
    const double h = m_summary ? kBracketHeight : double(dbp::row_height() / 3 + 4);
    return QRectF(m_barX, m_rect.top() + kBarTop, m_barWidth, h);
}

QRectF ktGanttItem::calcTitleRect() const
{
    VLM_FAIL(QStringLiteral("NA - ktGanttItem::calcTitleRect"));
    return QRectF();
}

bool ktGanttItem::showsSelected(const QStyleOptionGraphicsItem* option) const
{
    // The outline's selection is read without selecting a default row: a
    // paint must not change another scene.
    ktItem* selected = outlineServices().selectedItem();
    // Once the outline has a selected item it alone decides; the row's own state counts only when
    // there is none.
    if (selected)
        return selected == item();
    return option && (option->state & QStyle::State_Selected);
}

void ktGanttItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    ktItem* it = item();
    const bool selected = showsSelected(option);
    const int rh = dbp::row_height();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (selected)
        painter->fillRect(m_rect, model_selection_brush());

    const QRectF bar = barRect();
    if (m_summary) {
        QPainterPath bracket(QPointF(m_barX + 1, bar.top() + kBracketHeight));
        bracket.lineTo(m_barX + 1, bar.top());
        bracket.lineTo(m_barX + m_barWidth, bar.top());
        bracket.lineTo(m_barX + m_barWidth, bar.top() + kBracketHeight);
        painter->setPen(QPen(selected ? Qt::black : Qt::gray, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(bracket);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? QBrush(dbp::contrastColor(selection_color())) : model_selection_brush());
        painter->drawRoundedRect(bar, 2, 2);
    }

    VlmModel* model = mainModel();
    const bool starter = model && model->linkStarter() && model->linkStarter() == it;
    // The short line under the bar's start is as long as the handle hitTest() answers for, one row
    // height from the bar's left. The link starter's red, thicker line wins over the green of a
    // selected row.
    if (selected || starter) {
        const int w = starter ? 6 : 4;
        painter->setPen(QPen(starter ? Qt::red : Qt::green, w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const double y = m_rect.bottom() - w;
        painter->drawLine(QPointF(m_barX, y), QPointF(m_barX + rh, y));
    }

    const QColor text = selected ? QColor(Qt::black) : dbp::contrastColor(painter->background().color());
    painter->setPen(text);
    // A title changed since the last geometry update still gets the room
    // up to the row's end.
    QRectF r(textX(), m_rect.top(), qMax(m_textWidth, m_rect.right() - textX()), rh);
    const QString label = it->outlineLabel();
    if (!label.isEmpty()) {
        const QFont* labelFont = dbp::small_bold_font();
        painter->setFont(*labelFont);
        draw_text_line(painter, r, label, Qt::AlignLeft);
        // Moves only the left edge, so the title gets what the label and gap leave of the same
        // rectangle.
        r.setLeft(r.left() + dbp::text_width(label, labelFont) + dbp::item_gap());
    }
    painter->setFont(*dbp::main_font());
    draw_highlighted_text(outline_filter_text(), painter, r, it->title(), Qt::AlignLeft);
    painter->restore();
}

int ktGanttItem::hitTest(const QPointF& p, ktItem** hitItem, int*)
{
    if (hitItem)
        *hitItem = nullptr;
    // The handle is tested before the bar it overlaps, and its width does not depend on the task.
    // A bar 10 wide in rows 20 high can still be grabbed at 15, and so can one of zero width.
    // Whatever is neither handle nor bar counts as title, including the space left of the bar.
    if (QRectF(m_barX, 0, dbp::row_height(), m_rect.height()).contains(p))
        return hitGanttBarBorder;
    if (QRectF(m_barX, 0, m_barWidth, m_rect.height()).contains(p))
        return hitGanttBar;
    return hitTitle;
}

bool ktGanttItem::getTitleEditParams(QRectF& rect, QString& text, QFont& font)
{
    const QString label = item()->outlineLabel();
    const double labelWidth = label.isEmpty() ? 0 : dbp::text_width(label, dbp::small_bold_font());
    const double left = m_barX + m_barWidth + labelWidth;
    rect = QRectF(left, m_rect.top(), qMax(0.0, m_rect.right() - 5 - left), m_rect.height());
    ProtoGItem::getTitleEditParams(rect, text, font);
    return true;
}

// Handles linking by two presses on handles. The first stores this row's topic as link starter, a
// press on the same row's handle clears it, and a press on another row's handle asks for the link
// menu. Presses on the bar itself return false and change nothing.
bool ktGanttItem::preprocessMousePress(const QPointF& scenePos, bool wasSelected)
{
    const int hit = hitTest(mapFromScene(scenePos), nullptr, nullptr);
    if (hit == hitTitle) {
        onTitleClicked(scenePos, wasSelected);
        return true;
    }
    if (hit != hitGanttBarBorder)
        return false;
    VlmModel* model = mainModel();
    if (!model)
        return false;
    ktItem* it = item();
    if (!model->linkStarter()) {
        auto* topic = dynamic_cast<ktTopic*>(it);
        if (!topic) {
            VLM_FAIL(QStringLiteral("expected topic"));
            return true;
        }
        model->setLinkStarter(topic);
        QGraphicsItem::update();
        return false;
    }
    if (model->linkStarter() == it) {
        model->clearLinkStarter();
        QGraphicsItem::update();
        return true;
    }
    // Only this row's id goes along; the other end of the link stays in the model as its link
    // starter, which is not cleared here.
    model->asyncCall(VlmModel::ac_LINK_MENU, it->id());
    return true;
}

void ktGanttItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    processHover(event);
    QGraphicsItem::hoverMoveEvent(event);
}

void ktGanttItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    end_row_hover(this);
    QGraphicsItem::hoverLeaveEvent(event);
}
