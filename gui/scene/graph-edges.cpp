/*
 * Builds the lines and arrow heads of a graph as path items that join their panel's scene on
 * construction. Both kinds choose a pen in paintPen(), and the base class uses that one pen twice:
 * for the bounds in fitBoundsToPen() and for the drawing in paintPath(). A change of pen or width
 * therefore has to refit the bounds.
 */
#include "scene/graph-edges.h"

#include "app/main-services.h"
#include "scene/proto-panel.h"
#include "scene/proto-scene.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace {
constexpr double kEdgeZ = -1.0;
constexpr double kArrowZ = 0.05;
} // namespace

// --- shared ---------------------------------------------------------------------------

GEdgeItem::GEdgeItem(ProtoPanel* panel, const QPainterPath& path, int width) : QGraphicsPathItem(path), m_width(width)
{
    ProtoScene* s = panel ? panel->scene() : nullptr;
    if (s && s->qScene())
        s->qScene()->addItem(this);
}

void GEdgeItem::setWidth(int width)
{
    m_width = width;
    fitBoundsToPen();
}

// Only the pointer is kept, so the pen must outlive its use here. Changing the pen's width in
// place leaves the bounds stale until this is called again.
void GEdgeItem::setSharedPen(const QPen* pen)
{
    m_pen = pen;
    fitBoundsToPen();
}

void GEdgeItem::fitBoundsToPen()
{
    // paintPen() is pure virtual in this class, so the base constructor cannot call this; each
    // derived constructor does.
    QGraphicsPathItem::setPen(paintPen());
}

void GEdgeItem::paintPath(QPainter* painter, bool antialiased) const
{
    painter->save();
    if (antialiased)
        painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(paintPen());
    painter->drawPath(path());
    painter->restore();
}

// --- edge -----------------------------------------------------------------------------

GEdge::GEdge(ProtoPanel* panel, const QPainterPath& path) : GEdgeItem(panel, path, 1)
{
    setZValue(kEdgeZ);
    fitBoundsToPen();
}

QPen GEdge::paintPen() const
{
    return sharedPen() ? *sharedPen() : QPen(mainServices().themeHighlightColor(), width());
}

void GEdge::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    paintPath(painter, false);
}

void GEdge::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->ignore();
}

// --- arrow head -----------------------------------------------------------------------

GEdgeArrow::GEdgeArrow(ProtoPanel* panel, int width, const QPointF& from, const QPointF& to)
    : GEdgeItem(panel, QPainterPath(), width)
{
    updateArrow(from, to);
    fitBoundsToPen();
    setZValue(kArrowZ);
    setEnabled(false);
}

void GEdgeArrow::updateArrow(const QPointF& from, const QPointF& to)
{
    m_tip = to;
    // Aiming from (0,0) to (10,0) gives angle 0 and barbs starting near (2.1,-1.4) and (2.1,1.4).
    // If both points coincide, atan2(0,0) is 0 and the head points right.
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const QPointF first = to - kBarbLength * QPointF(std::cos(a + kBarbAngle), std::sin(a + kBarbAngle));
    const QPointF second = to - kBarbLength * QPointF(std::cos(a - kBarbAngle), std::sin(a - kBarbAngle));
    QPainterPath p;
    p.moveTo(first);
    p.lineTo(to);
    p.lineTo(second);
    setPath(p);
}

QPen GEdgeArrow::paintPen() const
{
    if (sharedPen())
        return *sharedPen();
    return QPen(QBrush(mainServices().themeHighlightColor()), width() + 1, Qt::SolidLine, Qt::SquareCap,
                Qt::BevelJoin);
}

void GEdgeArrow::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    paintPath(painter, true);
}
