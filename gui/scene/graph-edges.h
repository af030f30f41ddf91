#pragma once
// The edges of the graph and Gantt views: GEdge paints a path between two
// boxes or bars, GEdgeArrow the open arrow head where an edge ends. Both are
// added to the scene of the panel they are made for, which deletes them
// when it is cleared. GUI thread only.

#include <QGraphicsPathItem>

class ProtoPanel;
class QPen;

// What an edge and its arrow head share: a path painted with a shared pen,
// or, without one, with the theme's highlight colour at a width.
class GEdgeItem : public QGraphicsPathItem {
public:
    // Pen width when no pen is set.
    int width() const { return m_width; }
    void setWidth(int width);
    // A shared pen, not owned, used unchanged; null: the theme's highlight
    // colour.
    const QPen* sharedPen() const { return m_pen; }
    void setSharedPen(const QPen* pen);
    // The pen the item paints with.
    virtual QPen paintPen() const = 0;

protected:
    // Added to the panel's scene.
    GEdgeItem(ProtoPanel* panel, const QPainterPath& path, int width);
    // The item's own pen sizes its bounding rectangle like the pen painted
    // with (derived constructors call it once they are complete).
    void fitBoundsToPen();
    void paintPath(QPainter* painter, bool antialiased) const;

private:
    int m_width;
    const QPen* m_pen = nullptr;
};

class GEdge : public GEdgeItem {
public:
    // The edge keeps nothing of the two items it joins: only its path.
    // Width 1.
    GEdge(ProtoPanel* panel, const QPainterPath& path);

    // The shared pen, else the highlight colour at width().
    QPen paintPen() const override;
    // With the view's render hints as they are.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    // Presses go to the items below.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
};

class GEdgeArrow : public GEdgeItem {
public:
    // Half the opening angle of the head, in radians (10 degrees).
    static constexpr double kBarbAngle = 0.174532925;
    static constexpr double kBarbLength = 8.0;

    // Aimed from `from` to `to`; disabled, so it takes no mouse input.
    GEdgeArrow(ProtoPanel* panel, int width, const QPointF& from, const QPointF& to);

    // An open V of two barbs ending at `to`, pointing along from -> to.
    void updateArrow(const QPointF& from, const QPointF& to);
    // Where the head points (the last `to`).
    QPointF tip() const { return m_tip; }

    // The shared pen, else the highlight colour at width() + 1 with square
    // caps and bevel joins.
    QPen paintPen() const override;
    // Antialiased.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QPointF m_tip;
};
