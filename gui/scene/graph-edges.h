#pragma once
// The edges of the graph and Gantt views: GEdge paints a path between two
// boxes or bars, GEdgeArrow the open arrow head where an edge ends. Both are
// added to the scene of the panel they are made for, which deletes them
// when it is cleared. GUI thread only.

#include <QGraphicsPathItem>

class ProtoPanel;
class QPen;

class GEdge : public QGraphicsPathItem {
public:
    // The edge keeps nothing of the two items it joins: only its path.
    GEdge(ProtoPanel* panel, const QPainterPath& path);

    // Pen width when no pen is set (1 after construction).
    int width() const { return m_width; }
    void setWidth(int width);
    // A shared pen, not owned, used unchanged; null: the theme's highlight
    // colour at width().
    const QPen* sharedPen() const { return m_pen; }
    void setSharedPen(const QPen* pen);
    // The pen the edge paints with.
    QPen paintPen() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    // Presses go to the items below.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    int m_width = 1;
    const QPen* m_pen = nullptr;
};

class GEdgeArrow : public QGraphicsPathItem {
public:
    // Half the opening angle of the head, in radians (10 degrees).
    static constexpr double kBarbAngle = 0.174532925;
    static constexpr double kBarbLength = 8.0;

    // Aimed from `from` to `to`; disabled, so it takes no mouse input.
    GEdgeArrow(ProtoPanel* panel, int width, const QPointF& from, const QPointF& to);

    // An open V of two barbs ending at `to`, pointing along from -> to.
    void updateArrow(const QPointF& from, const QPointF& to);

    int width() const { return m_width; }
    void setWidth(int width);
    const QPen* sharedPen() const { return m_pen; }
    void setSharedPen(const QPen* pen);
    // The shared pen, else the theme's highlight colour at width() + 1 with
    // square caps and bevel joins.
    QPen paintPen() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_width;
    const QPen* m_pen = nullptr;
};
