/*
 * Shows the headers above the Gantt chart and the task table, each a small graphics view holding
 * one button item that paints the whole header. The headers own no plan data: they reach the
 * panel, and through it the project, by way of the control view's scene. The Gantt header is
 * redrawn by an explicit rebuild and keeps its horizontal scroll position in step with the chart.
 * The table header rebuilds itself when the control view reports a new scene rectangle, and its
 * button asks for the table again at every paint or press. Each rebuild deletes the previous
 * button, so pointers returned by button() do not survive one.
 */
#include "plan/plan-headers.h"

#include "app/gui-helpers.h"
#include "app/mark-painters.h"
#include "app/text-painters.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "model/ktfolder.h"
#include "model/ktprjext.h"
#include "plan/edit-project-root.h"
#include "plan/gantt-panel.h"
#include "plan/table-panel.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QTimer>

#define VLM_UNIT "PlanHeaders"

namespace {
constexpr int kResyncDelayMs = 80;
constexpr double kNoColumnsWidth = 100;
// Indexed from Monday as 0, matching QDate::dayOfWeek() minus 1.
const QString kWeekLetters = QStringLiteral("MTWTFSS");

void setUpHeader(QWidget* header, QGraphicsView* view)
{
    // The view fills the header's width: aligned in its layout it would
    // keep the size it had before it had a scene.
    wrap_in_hbox(header, view);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setMinimumHeight(dbp::header_height());
    header->setMaximumHeight(dbp::header_height());
}

// The first panel of the view's scene; "expected panel" when there is none.
ProtoPanel* firstPanel(OutlineView* view)
{
    auto* scene = view ? dynamic_cast<OutlineSceneBase*>(view->scene()) : nullptr;
    ProtoPanel* panel = scene ? scene->panelAt(0) : nullptr;
    if (!panel)
        VLM_FAIL(QStringLiteral("expected panel"));
    return panel;
}
// The project root of a Project topic; null for any other topic.
ktPrjRoot* projectRootOf(ktTopic* topic)
{
    return topic && topic->folderType() == ktTopic::ft_PROJECT ? topic->prjRoot() : nullptr;
}
} // namespace

// --- views ------------------------------------------------------------------------------

void GanttHeaderView::scrollContentsBy(int dx, int)
{
    VlmGraphicsView::scrollContentsBy(dx, 0);
}

// Both deltas are dropped and the base class never handles the scroll.
void TableHeaderView::scrollContentsBy(int, int) {}

// --- Gantt calendar ----------------------------------------------------------------------

GanttHeaderButton::GanttHeaderButton(GanttHeader* header, const QRectF& rect) : QGraphicsRectItem(rect), m_header(header)
{
    setOpacity(1.0);
    // Without this flag Qt puts the item's full extent into exposedRect, and the calendar painter
    // could not skip the weeks outside the repainted part.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
}

// Without a header the start date is invalid, and without an option the visible part is too; the
// painter then draws every week, unlabelled in the first case.
void GanttHeaderButton::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    paint_gantt_calendar(painter, rect(), m_header ? m_header->startDate() : QDate(),
                         option ? option->exposedRect : QRectF());
}

// Paints week columns of seven days counted from the start date, not from calendar Mondays. Each
// has its date label above a strip of day letters. An invalid visible rectangle means no clipping,
// so all weeks are drawn.
void paint_gantt_calendar(QPainter* painter, const QRectF& rect, const QDate& start, const QRectF& visible)
{
    const QFont& font = *dbp::main_font();
    const int gap = dbp::item_gap();
    const int dw = gantt::dayWidth();
    const int hW = dbp::text_height(QStringLiteral("W"), &font);
    const double stripTop = rect.bottom() - hW;
    painter->save();
    painter->setFont(font);
    painter->setPen(dbp::contrastColor(painter->background().color()));
    QDate date = start;
    // The letters are rotated to begin at the start day: a Wednesday gives 2, and the strip reads
    // W T F S S M T. An invalid date counts as Monday.
    const int firstDay = start.isValid() ? start.dayOfWeek() - 1 : 0;
    const double weekWidth = 7.0 * dw;
    // Position and date advance together in the loop header, so a week skipped by continue still
    // moves the date on. With days 20 wide a week takes 140, and a rectangle 600 wide gets columns
    // at 0, 140, 280, 420 and 560, the last one running past the edge.
    for (double x = rect.left(); x < rect.right(); x += weekWidth, date = date.addDays(7)) {
        const QString label = date.toString(QStringLiteral("MMMM d yy"));
        const double labelWidth = dbp::text_width(label, &font) + gap;
        if (visible.isValid()) {
            // Weeks wholly left of the visible part draw nothing there.
            if (x + qMax(weekWidth, 2 * gap + labelWidth) < visible.left())
                continue;
            if (x > visible.right())
                break;
        }
        painter->drawText(QRectF(x + 2 * gap, stripTop - hW, labelWidth, hW), Qt::AlignLeft | Qt::AlignBottom, label);
        painter->drawLine(QPointF(x, rect.top() + 2 * gap), QPointF(x, rect.bottom()));
        double dx = x;
        for (int d = 0; d < 7; ++d) {
            const QChar letter = kWeekLetters.at((firstDay + d) % 7);
            painter->drawText(QRectF(dx + gap, stripTop, dw - gap, hW), Qt::AlignLeft | Qt::AlignBottom,
                              QString(letter));
            painter->drawLine(QPointF(dx + dw, stripTop + 2 * gap), QPointF(dx + dw, rect.bottom()));
            dx += dw;
        }
    }
    painter->restore();
}

GanttHeader::GanttHeader(QWidget* parent) : QWidget(parent), m_scene(new QGraphicsScene(this))
{
    m_view = new GanttHeaderView(m_scene, this);
    setUpHeader(this, m_view);
    // One direction of the scroll link: moving the header moves the chart. setScrollValue serves
    // the other direction.
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &GanttHeader::horizontalScrollValueChanged);
}

GanttHeader::~GanttHeader()
{
    // The view goes with the widget tree; it must not outlive its scene's
    // items in a paint.
    m_view->setScene(nullptr);
}

// Found by searching the scene, because no pointer is kept that a rebuild could leave dangling.
// Null until the first successful rebuild.
GanttHeaderButton* GanttHeader::button() const
{
    for (QGraphicsItem* item : m_scene->items())
        if (auto* b = dynamic_cast<GanttHeaderButton*>(item))
            return b;
    return nullptr;
}

// Checks the whole chain from control view to project root before touching the scene, so a failed
// check logs its reason and leaves the previous calendar and start date in place.
void GanttHeader::rebuild()
{
    if (!m_controlView) {
        VLM_FAIL(QStringLiteral("expected control view"));
        return;
    }
    ProtoPanel* first = firstPanel(m_controlView);
    if (!first)
        return;
    auto* panel = dynamic_cast<GanttPanel*>(first);
    if (!panel) {
        VLM_FAIL(QStringLiteral("expected gantt panel"));
        return;
    }
    ktTopic* project = panel->topic();
    if (!project) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    if (project->folderType() != ktTopic::ft_PROJECT) {
        VLM_FAIL(QStringLiteral("expected project"));
        return;
    }
    ktPrjRoot* root = project->prjRoot();
    if (!root) {
        VLM_FAIL(QStringLiteral("expected project root"));
        return;
    }
    // The schedule must be up to date before the start date and the span are read, as these two
    // fix the calendar's first day and width.
    root->ensureSchedule();
    m_scene->clear();
    m_startDate = gantt::startDate(root);
    // One day width per day of the span: 30 days at 20 pixels make a calendar 600 wide.
    const QRectF r(0, 0, double(gantt::dayWidth()) * root->spanDays(), dbp::header_height());
    auto* b = new GanttHeaderButton(this, r);
    b->setPos(0, 0);
    m_scene->addItem(b);
    m_scene->setSceneRect(r);
    // The chart's scroll position is copied after a short delay, not at once. The header is the
    // timer's context object, so a header destroyed in the meantime gets no call.
    QTimer::singleShot(kResyncDelayMs, this, &GanttHeader::resyncScroll);
}

// Writes only a differing value. Together with the same test in horizontalScrollValueChanged this
// keeps two linked scroll bars from sending an equal value back and forth.
void GanttHeader::setScrollValue(int v)
{
    QScrollBar* bar = m_view->horizontalScrollBar();
    if (bar->value() != v)
        bar->setValue(v);
}

void GanttHeader::horizontalScrollValueChanged(int v)
{
    if (!m_controlView)
        return;
    QScrollBar* bar = m_controlView->horizontalScrollBar();
    if (bar->value() != v)
        bar->setValue(v);
}

// Looks at the control view again, since it may have been taken away between rebuild and the
// delayed call.
void GanttHeader::resyncScroll()
{
    if (!m_controlView)
        return;
    setScrollValue(m_controlView->horizontalScrollBar()->value());
}

// --- task table header --------------------------------------------------------------------

TableHeaderButton::TableHeaderButton(TablePanelHeader* header, const QRectF& rect)
    : QGraphicsRectItem(rect), m_header(header)
{
    setOpacity(1.0);
}

QString TablePanelHeader::summaryText(ktTopic* project)
{
    ktPrjRoot* root = projectRootOf(project);
    if (!root)
        return QString();
    // All five values go into a single arg() call, which replaces the markers in one pass. With
    // chained calls a project title containing "%2" would itself be filled in.
    return QStringLiteral("%1 (%2 days) started:%3   budget:%4  cost:%5")
        .arg(project->title(), plan_number(project->taskDuration()),
             QLocale::system().toString(root->startTime().date(), QLocale::ShortFormat), plan_number(root->budget()),
             plan_number(project->taskCost()));
}

// Splits the header into two halves: the summary and the progress disc above the middle line, the
// column captions below it. Project data is read at each paint, so a repaint is enough to show
// changed numbers.
void TableHeaderButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    TablePanel* table = m_header ? m_header->controlTable() : nullptr;
    if (!table)
        return;
    ktTopic* project = table->topic();
    if (!projectRootOf(project)) {
        VLM_FAIL(QStringLiteral("expected project root"));
        return;
    }
    const QRectF r = rect();
    const double half = r.height() / 2;
    const double middle = r.top() + half;
    painter->save();
    painter->setFont(*dbp::main_font());
    painter->setPen(dbp::contrastColor(painter->background().color()));
    const QRectF disc(r.right() - half, r.top(), half, half);
    // The summary ends a gap short of the disc, in "…" when it is longer
    // than the room (a narrow pane), never cut mid-letter at the disc.
    const QRectF summary(r.left(), r.top(), qMax(0.0, r.width() - half - dbp::item_gap()), half);
    const QString text = QFontMetricsF(painter->font(), painter->device())
                             .elidedText(TablePanelHeader::summaryText(project), Qt::ElideRight, summary.width());
    painter->drawText(summary, Qt::AlignLeft | Qt::AlignBottom, text);
    draw_project_progress(project, painter, disc.toRect());
    painter->drawLine(QPointF(r.left(), middle), QPointF(r.right(), middle));
    for (const auto& column : table->columns()) {
        // Uses the table's own column positions unchanged, so the captions line up with the
        // columns only while header and table share the same x origin.
        const QRectF cell(column->x, middle, column->width, half);
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignBottom, column->caption());
        painter->drawLine(QPointF(cell.right(), middle), QPointF(cell.right(), r.bottom()));
    }
    painter->restore();
}

// Opens the project editor on a press with any mouse button anywhere on the header. The project is
// looked up at that moment, so it is the one the table shows now.
void TableHeaderButton::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsRectItem::mousePressEvent(event);
    TablePanel* table = m_header ? m_header->controlTable() : nullptr;
    if (!table)
        return;
    ktTopic* project = table->topic();
    if (!project || project->folderType() != ktTopic::ft_PROJECT) {
        VLM_FAIL(QStringLiteral("expected project topic"));
        return;
    }
    EditProjectRoot::editProject(project);
}

TablePanelHeader::TablePanelHeader(QWidget* parent) : QWidget(parent), m_scene(new QGraphicsScene(this))
{
    m_view = new TableHeaderView(m_scene, this);
    setUpHeader(this, m_view);
}

TablePanelHeader::~TablePanelHeader()
{
    m_view->setScene(nullptr);
}

// The old view is disconnected first; otherwise its signals would go on rebuilding this header
// from the new view's scene. Null just detaches. Nothing is built here: the button appears with
// the view's next scene rectangle signal.
void TablePanelHeader::setControlView(OutlineView* view)
{
    if (m_controlView)
        disconnect(m_controlView, nullptr, this, nullptr);
    m_controlView = view;
    if (view)
        connect(view, &VlmGraphicsView::onResetSceneBoundingRect, this,
                &TablePanelHeader::onControlViewResetSceneBoundingRect);
}

// Null when there is no panel or the first one is not a table. Either case has been logged by
// then, so callers can return quietly.
TablePanel* TablePanelHeader::controlTable() const
{
    ProtoPanel* first = firstPanel(m_controlView);
    if (!first)
        return nullptr;
    auto* table = dynamic_cast<TablePanel*>(first);
    if (!table)
        VLM_FAIL(QStringLiteral("expected table panel"));
    return table;
}

TableHeaderButton* TablePanelHeader::button() const
{
    for (QGraphicsItem* item : m_scene->items())
        if (auto* b = dynamic_cast<TableHeaderButton*>(item))
            return b;
    return nullptr;
}

void TablePanelHeader::onControlViewResetSceneBoundingRect()
{
    auto* scene = m_controlView ? dynamic_cast<OutlineSceneBase*>(m_controlView->scene()) : nullptr;
    // A scene showing another policy is a normal state and is passed over without a log entry; the
    // existing button stays.
    if (!scene || scene->policy() != op_PLAN_TABLE)
        return;
    if (!firstPanel(m_controlView))
        return;
    TablePanel* table = controlTable();
    // A first panel that is not a table still gets a header, of the default width.
    const double w = table ? table->tableRight() : kNoColumnsWidth;
    // Deletes the old button, so the new one is built only after all the checks that could return
    // early.
    m_scene->clear();
    auto* b = new TableHeaderButton(this, QRectF(0, 0, w, dbp::header_height()));
    b->setPos(0, 0);
    m_scene->addItem(b);
    m_scene->setSceneRect(m_scene->itemsBoundingRect());
}
