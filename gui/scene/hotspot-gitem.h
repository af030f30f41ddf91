#pragma once
// The hotspot mark drawn over a row whose item has a hotspot: the item's
// mark shape (kind) at its level, in its colour, around the row. A
// secondary item of outline rows, index cards and graph boxes; presses go
// through it to the items below. GUI thread only.

#include "scene/path-mark.h"
#include "scene/proto-gitem.h"

#include <QGraphicsItem>

class HotspotGItem : public PathMark, public ProtoGSecondaryItem, public QGraphicsItem {
public:
    explicit HotspotGItem(ProtoGItem* owner);

    QGraphicsItem* gItem() override { return this; }
    const QGraphicsItem* gItem() const override { return this; }
    // The mark over the owner row's rectangle in the scene.
    void updateGeometry() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
};
