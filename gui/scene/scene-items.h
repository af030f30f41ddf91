#pragma once
// Taking graphics items that a row, panel or builder made out of their scene
// and deleting them, so the scene never holds a pointer to a deleted item.
// GUI thread only.

#include <QGraphicsItem>
#include <QGraphicsScene>

// Removes the item from its scene, if it is in one, and deletes it.
inline void removeSceneItem(QGraphicsItem* item)
{
    if (item->scene())
        item->scene()->removeItem(item);
    delete item;
}

// removeSceneItem for each item of the list (any container of pointers to
// graphics items), then empties the list.
template <class List>
void removeSceneItems(List& items)
{
    for (auto* item : items)
        removeSceneItem(item);
    items.clear();
}
