/*
 * Reveals a row at once; a reselection is only stored, by id.
 */
#include "scene/proto-view.h"

#include "model/ktitem.h"
#include "scene/proto-gitem.h"

#include <QGraphicsItem>
#include <QGraphicsView>

void ProtoView::showGItem(ProtoGItem* row)
{
    if (!row)
        return;
    QGraphicsItem* g = row->gItem();
    if (!g->isSelected())
        g->setSelected(true);
    g->setFocus(Qt::OtherFocusReason);
    QRectF r = g->sceneBoundingRect();
    // At full width, a wide row's left end could stay out of view.
    r.setWidth(10);
    if (QGraphicsView* v = qView())
        v->ensureVisible(r, 0, 0);
}

void ProtoView::setReselectItem(const ktItem* item)
{
    // Null or id -1 keeps the earlier request.
    if (item && item->id() != -1)
        m_reselectItemId = item->id();
}
