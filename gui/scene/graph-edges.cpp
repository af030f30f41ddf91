#include "scene/graph-edges.h"

#include "app/gui-services.h"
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

void addToPanelScene(QGraphicsItem* item, ProtoPanel* panel)
{
    ProtoScene* s = panel ? panel->scene() : nullptr;
    if (s && s->qScene())
        s->qScene()->addItem(item);
}
} // namespace

GEdge::GEdge(ProtoPanel* panel, const QPainterPath& path) : QGraphicsPathItem(path)
{
    setZValue(kEdgeZ);
    // The item's own pen only sizes its bounding rectangle.
    QGraphicsPathItem::setPen(paintPen());
    addToPanelScene(this, panel);
}

void GEdge::setWidth(int width)
{
    m_width = width;
    QGraphicsPathItem::setPen(paintPen());
}

void GEdge::setSharedPen(const QPen* pen)
{
    m_pen = pen;
    QGraphicsPathItem::setPen(paintPen());
}

QPen GEdge::paintPen() const
{
    return m_pen ? *m_pen : QPen(guiServices().themeHighlightColor(), m_width);
}

void GEdge::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The render hints stay as the view set them.
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(paintPen());
    painter->drawPath(path());
    painter->restore();
}

void GEdge::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->ignore();
}

GEdgeArrow::GEdgeArrow(ProtoPanel* panel, int width, const QPointF& from, const QPointF& to) : m_width(width)
{
    updateArrow(from, to);
    QGraphicsPathItem::setPen(paintPen());
    setZValue(kArrowZ);
    setEnabled(false);
    addToPanelScene(this, panel);
}

void GEdgeArrow::updateArrow(const QPointF& from, const QPointF& to)
{
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const QPointF first = to - kBarbLength * QPointF(std::cos(a + kBarbAngle), std::sin(a + kBarbAngle));
    const QPointF second = to - kBarbLength * QPointF(std::cos(a - kBarbAngle), std::sin(a - kBarbAngle));
    QPainterPath p;
    p.moveTo(first);
    p.lineTo(to);
    p.lineTo(second);
    setPath(p);
}

void GEdgeArrow::setWidth(int width)
{
    m_width = width;
    QGraphicsPathItem::setPen(paintPen());
}

void GEdgeArrow::setSharedPen(const QPen* pen)
{
    m_pen = pen;
    QGraphicsPathItem::setPen(paintPen());
}

QPen GEdgeArrow::paintPen() const
{
    if (m_pen)
        return *m_pen;
    return QPen(QBrush(guiServices().themeHighlightColor()), m_width + 1, Qt::SolidLine, Qt::SquareCap,
                Qt::BevelJoin);
}

void GEdgeArrow::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(paintPen());
    painter->drawPath(path());
    painter->restore();
}
