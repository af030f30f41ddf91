#pragma once
// Edges between the rows of a plan view: a path from one row to another
// with an arrow head at its end. The Gantt chart's dependency arrows are
// built on them. GUI thread only.

#include <QGraphicsPathItem>
#include <QPointF>

class ProtoPanel;
class ktItem;

// A path item in the panel's scene between two items (not referenced: the
// rows that show them hold them).
class GEdge : public QGraphicsPathItem {
public:
    GEdge(ProtoPanel* panel, ktItem* from, ktItem* to, int kind, const QPainterPath& path);

    ktItem* fromItem() const { return m_from; }
    ktItem* toItem() const { return m_to; }
    int kind() const { return m_kind; }
    ProtoPanel* panel() const { return m_panel; }

private:
    ProtoPanel* m_panel;
    ktItem* m_from;
    ktItem* m_to;
    int m_kind;
};

// The head of an arrow at the to point: two strokes of kStroke pixels at
// +-10 degrees back along the direction from the from point. Disabled, so
// it stays out of the scene's content bounds.
class GEdgeArrow : public QGraphicsPathItem {
public:
    static constexpr double kStroke = 8.0;
    static constexpr double kAngleDegrees = 10.0;

    GEdgeArrow(ProtoPanel* panel, int kind, const QPointF& from, const QPointF& to);
    void updateArrow(const QPointF& from, const QPointF& to);

    int kind() const { return m_kind; }
    QPointF tip() const { return m_tip; }

private:
    int m_kind;
    QPointF m_tip;
};
