#pragma once
// The Gantt chart: one bar per task of a project on a day grid, a bracket
// per summary topic, shaded weekends and an elbow arrow for every
// dependency link between two shown tasks. The rows take their heights from
// their items, where the task table beside the chart stored them, so both
// views stay level. The schedule is the project model's; the chart only
// draws it, from the date the schedule counted from.
//
// Weekends are placed by the weekday of that date, so a chart whose first
// day is not a Monday still shades Saturdays and Sundays. GUI thread only.

#include "scene/graph-edges.h"
#include "scene/proto-gitem.h"
#include "scene/topic-panel.h"

#include <QDate>
#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QPen>

#include <vector>

class ktPrjRoot;
class ktGanttItem;

namespace gantt {
// One day's width: the base row height plus the item gap.
int dayWidth();
// The chart's first day: the date the project's schedule counted from, or
// the stored start date of a project never scheduled.
QDate startDate(const ktPrjRoot* root);
// Days from the first day to the first Saturday (-1 for a Sunday, whose
// Saturday lies before the chart).
int firstWeekendOffset(const QDate& start);
// The day offsets of the weekend marks of a chart of span days.
std::vector<int> weekendOffsets(const QDate& start, double spanDays);
// The letter of the day at an offset from the first day ("MTWTFSS").
QChar dayLetter(const QDate& start, int offset);
} // namespace gantt

// The shade over a Saturday and Sunday, the chart's full height.
class WeekendMark : public QGraphicsRectItem {
public:
    WeekendMark(double x, double height);
    void setMarkHeight(double height);
};

// A dependency arrow from the predecessor's bar to the dependent's bar.
class GEdge4Gantt : public GEdge {
public:
    GEdge4Gantt(ProtoPanel* panel, ktGanttItem* dependent, ktGanttItem* predecessor);
    // Recomputes the elbow path and moves (or makes) the arrow head.
    void updatePath();

    ktGanttItem* dependentRow() const { return m_dependent; }
    ktGanttItem* predecessorRow() const { return m_predecessor; }
    GEdgeArrow* arrow() const { return m_arrow; }

private:
    ProtoPanel* m_panel;
    // The model's link pen, shared by the edge and its arrow head.
    QPen m_pen;
    ktGanttItem* m_dependent;
    ktGanttItem* m_predecessor;
    GEdgeArrow* m_arrow = nullptr;
};

class GanttPanel : public TopicPanel {
public:
    GanttPanel(ProtoScene* scene, double x);
    ~GanttPanel() override;

    // ProtoPanel
    QString panelTypeName() const override { return QStringLiteral("gantt-panel"); }
    void deleteGItems() override;
    void resetIndex() override;
    void build(double y) override;
    void refreshGItems() override;
    // TopicPanel
    ProtoGItem* createGItem(ktItem* item, double indent, double& y) override;

    ktPrjRoot* prjRoot() const { return m_prjRoot; }
    const std::vector<WeekendMark*>& weekendMarks() const { return m_weekendMarks; }
    const std::vector<GEdge4Gantt*>& edges() const { return m_edges; }
    const std::vector<GEdgeArrow*>& arrows() const { return m_arrows; }

private:
    void forgetDecorations();

    ktPrjRoot* m_prjRoot = nullptr;
    std::vector<WeekendMark*> m_weekendMarks;
    std::vector<GEdgeArrow*> m_arrows;
    std::vector<GEdge4Gantt*> m_edges;
};

class ktGanttItem : public QGraphicsItem, public ProtoGItem {
public:
    ktGanttItem(ktItem* item, GanttPanel* panel, ktPrjRoot* root);

    // QGraphicsItem
    // The row's rectangle and, past it, the title text after the bar.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // ProtoGItem
    QGraphicsItem* gItem() override { return this; }
    const QGraphicsItem* gItem() const override { return this; }
    QRectF calcTitleRect() const override;
    int hitTest(const QPointF& local, ktItem** hitItem, int* column) override;
    bool getTitleEditParams(QRectF& rect, QString& text, QFont& font) override;
    bool preprocessMousePress(const QPointF& scenePos, bool wasSelected) override;
    void prepareGeometryChange() override { QGraphicsItem::prepareGeometryChange(); }
    QString typeName() const override { return QStringLiteral("gantt"); }
    // The bar geometry again, then a repaint.
    void update() override;

    bool isSummaryRow() const { return m_summary; }
    double barX() const { return m_barX; }
    double barWidth() const { return m_barWidth; }
    // The bar's (or bracket's) area in row coordinates.
    QRectF barRect() const;
    // Where the title text starts: 10 past the bar's end.
    double textX() const { return m_barX + m_barWidth + 10; }
    // The row's rectangle: the project's span of days by the row's height.
    QRectF rowRect() const { return m_rect; }
    // Width of the label and title after the bar.
    double textWidth() const { return m_textWidth; }
    // Painted as selected: the outline's selected item, or the row itself.
    bool showsSelected(const QStyleOptionGraphicsItem* option) const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    void recalcBar();

    bool m_summary;
    ktPrjRoot* m_root;
    double m_barX = 0.0;
    double m_barWidth = 0.0;
    QRectF m_rect;
    double m_textWidth = 0.0;
};
