#include "scene/hotspot-gitem.h"

#include "frame/item-look.h"
#include "model/ktitem.h"

#include <QGraphicsSceneMouseEvent>

HotspotGItem::HotspotGItem(ProtoGItem* owner) : ProtoGSecondaryItem(owner)
{
    // The mark lies over its row: presses belong to the row below.
    setAcceptedMouseButtons(Qt::NoButton);
    updateGeometry();
}

void HotspotGItem::updateGeometry()
{
    ProtoGItem* owner = ownerGItem();
    ktItem* item = owner ? owner->item() : nullptr;
    if (!item)
        return;
    QGraphicsItem::prepareGeometryChange();
    const QGraphicsItem* row = owner->gItem();
    const QRectF r = row->mapRectToScene(row->boundingRect());
    build(item->hotspotKind(), item->hotspotLevel(), dbp::paletteColor(item->color(), 0), r, false);
}

QRectF HotspotGItem::boundingRect() const
{
    // A hotspot kind without a stroke (the row draws its sign) takes no
    // room: a box around the scene's origin would widen the outline's
    // scene past its rows, and the view would open that far off its edge.
    if (path().isEmpty())
        return QRectF();
    // The stroke's pen reaches half its width beyond the path.
    const double margin = 5.0 * width() + 1;
    return path().boundingRect().adjusted(-margin, -margin, margin, margin);
}

void HotspotGItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    draw(painter);
}

void HotspotGItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mousePressEvent(event);
    event->ignore();
}

void HotspotGItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mouseReleaseEvent(event);
    event->ignore();
}
