/*
 * Puts dependency paths and their arrow heads into a panel's scene. Both item types share one z
 * value and add themselves on construction, provided that the panel has a scene.
 */
#include "plan/plan-edges.h"

#include "scene/proto-panel.h"
#include "scene/proto-scene.h"

#include <QGraphicsScene>
#include <QLineF>
#include <QPainterPath>

namespace {
constexpr double kEdgeZ = 0.05;

void addToPanelScene(ProtoPanel* panel, QGraphicsItem* item)
{
    ProtoScene* s = panel ? panel->scene() : nullptr;
    if (s && s->qScene())
        s->qScene()->addItem(item);
}
} // namespace

GEdge::GEdge(ProtoPanel* panel, ktItem* from, ktItem* to, int kind, const QPainterPath& path)
    : QGraphicsPathItem(path), m_panel(panel), m_from(from), m_to(to), m_kind(kind)
{
    setZValue(kEdgeZ);
    addToPanelScene(panel, this);
}

GEdgeArrow::GEdgeArrow(ProtoPanel* panel, int kind, const QPointF& from, const QPointF& to) : m_kind(kind)
{
    setZValue(kEdgeZ);
    setEnabled(false);
    updateArrow(from, to);
    addToPanelScene(panel, this);
}

void GEdgeArrow::updateArrow(const QPointF& from, const QPointF& to)
{
    m_tip = to;
    QPainterPath path;
    // The line runs from the tip backwards, so turning it by the angle either way gives the two
    // strokes. For an arrow from (0, 0) to (100, 0) they end near (92.1, 1.4) and (92.1, -1.4).
    QLineF back(to, from);
    // Coinciding points give no direction: the head becomes an empty path, while the tip is still
    // recorded.
    if (back.length() > 0) {
        back.setLength(kStroke);
        QLineF left = back;
        left.setAngle(back.angle() + kAngleDegrees);
        QLineF right = back;
        right.setAngle(back.angle() - kAngleDegrees);
        path.moveTo(left.p2());
        path.lineTo(to);
        path.lineTo(right.p2());
    }
    setPath(path);
}
