#pragma once
// The drop-target side of outline rows, task-table rows and tabs: the drop
// position under a drag (-1 refuse, 0 above or before, 1 below or after,
// 2 into), remembered while the drag is over the target and shown by a
// marker. GUI thread only.

#include <QRectF>
#include <QtGlobal>

class QGraphicsSceneDragDropEvent;
class QPainter;

class DnDHelper {
public:
    enum DropPos { dp_REFUSE = -1, dp_ABOVE = 0, dp_BELOW = 1, dp_INTO = 2 };

    virtual ~DnDHelper() = default;
    // The position for the drag event; dp_REFUSE here.
    virtual int dropPosition(QGraphicsSceneDragDropEvent* event);
    // Repaints the target.
    virtual void updateDropTarget() = 0;
    // The rectangle the marker is drawn in.
    virtual QRectF dropRect() const = 0;

    // On drag enter: computes and stores the position; a refused drag is
    // ignored, any other accepted and the target repainted.
    void trackDropPosition(QGraphicsSceneDragDropEvent* event);
    // On drag move: the position again, stored and repainted when it
    // changed. The scene hands each move over unaccepted, so the move is
    // accepted here unless the position refuses it (else the drop that
    // follows would be turned away).
    void trackDropMove(QGraphicsSceneDragDropEvent* event);
    // On drag leave and after a drop: no position, marker gone.
    void clearDropPosition();
    // After the target's own content, while a drag is over it: a line at
    // the drop position (rows: above, below or into; tabs: before or after).
    void drawDropMarker(QPainter* painter);

    int dropPos() const { return m_dropPos; }
    void setDropPos(int pos) { m_dropPos = pos; }
    bool verticalMarker() const { return m_verticalMarker != 0; }

protected:
    int m_dropPos = dp_REFUSE;
    // 0 for rows (horizontal marker), 1 for tabs (vertical marker).
    quint8 m_verticalMarker = 0;
};
