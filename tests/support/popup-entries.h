#pragma once
// The entries of a shown popup menu and a click on one, as the user clicks.

#include "scene/outline-view.h"
#include "scene/popup-menu.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"

#include <QGraphicsItem>
#include <QList>
#include <QtTest>

namespace vlmtest {

// The entries of the popup's panel of the kind.
template <class T>
QList<T*> popupEntries(PopupMenu* popup, int panel)
{
    QList<T*> list;
    ProtoPanel* p = popup->scene()->panelAt(panel);
    if (!p)
        return list;
    for (ProtoGItem* row : p->rows())
        if (auto* e = dynamic_cast<T*>(row))
            list << e;
    return list;
}

inline void clickPopupEntry(PopupMenu* popup, QGraphicsItem* entry)
{
    const QPoint at = popup->view()->mapFromScene(entry->sceneBoundingRect().center());
    QTest::mouseClick(popup->view()->viewport(), Qt::LeftButton, {}, at);
}

} // namespace vlmtest
