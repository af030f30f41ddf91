/*
 * Ends a hover through the scene's item-removal hook, then restores full opacity.
 */
#include "scene/row-hover.h"

#include "scene/proto-gitem.h"
#include "scene/proto-scene.h"

#include <QGraphicsItem>

void end_row_hover(ProtoGItem* row)
{
    if (ProtoScene* s = row->protoScene())
        s->onItemRemoved(row->item());
    row->gItem()->setOpacity(1.0);
}
