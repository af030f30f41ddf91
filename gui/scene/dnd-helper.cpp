/*
 * Keeps the drop position of a drag over a target and draws the marker for it. The track calls ask
 * dropPosition, store the answer and have the target repainted; the target's painting then calls
 * drawDropMarker, which reads the stored position. clearDropPosition must end each drag, or the
 * marker stays.
 */
#include "scene/dnd-helper.h"

#include "frame/fonts.h"
#include "frame/item-look.h"

#include <QGraphicsSceneDragDropEvent>
#include <QPainter>

// A target takes drops only if it overrides this.
int DnDHelper::dropPosition(QGraphicsSceneDragDropEvent*)
{
    return dp_REFUSE;
}

void DnDHelper::trackDropPosition(QGraphicsSceneDragDropEvent* event)
{
    m_dropPos = dropPosition(event);
    if (m_dropPos == dp_REFUSE) {
        event->ignore();
        return;
    }
    event->accept();
    updateDropTarget();
}

void DnDHelper::trackDropMove(QGraphicsSceneDragDropEvent* event)
{
    const int pos = dropPosition(event);
    event->setAccepted(pos != dp_REFUSE);
    // The event is answered before this return, so an unchanged position saves only the repaint.
    if (pos == m_dropPos)
        return;
    m_dropPos = pos;
    updateDropTarget();
}

void DnDHelper::clearDropPosition()
{
    m_dropPos = dp_REFUSE;
    updateDropTarget();
}

void DnDHelper::drawDropMarker(QPainter* painter)
{
    if (m_dropPos == dp_REFUSE)
        return;
    const QRectF r = dropRect();
    const int rh = dbp::row_height();
    const QColor bg = painter->background().color();
    painter->save();
    QPen pen(dbp::contrastColor(bg), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    if (!m_verticalMarker) {
        painter->setPen(pen);
        // For a row from y 40 to 60 the line is at 50 for into, 40 for above and 59 for below,
        // which keeps it inside the row.
        int y = int(r.center().y());
        if (m_dropPos == dp_ABOVE)
            y = int(r.top());
        else if (m_dropPos == dp_BELOW)
            y = int(r.bottom()) - 1;
        const int x0 = int(r.x());
        const int x1 = int(r.x() + 2 * rh);
        painter->drawLine(x0, y, x1, y);
        if (m_dropPos == dp_INTO) {
            painter->drawLine(x0, y - 5, x0, y + 5);
            painter->drawLine(x1, y - 5, x1, y + 5);
        }
    } else {
        // Any position other than before is marked at the right edge.
        const double x = m_dropPos == dp_ABOVE ? r.x() + 4 : r.x() + r.width() - 4;
        pen.setColor(bg);
        painter->setPen(pen);
        painter->drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        pen.setColor(dbp::lighterColor(bg));
        painter->setPen(pen);
        painter->drawLine(QPointF(x + 3, r.top()), QPointF(x + 3, r.bottom()));
    }
    painter->restore();
}
