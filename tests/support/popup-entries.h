#pragma once
// The entries of a shown popup menu and a click on one, as the user clicks;
// work run on a menu once it pops up.

#include "modal-driver.h"
#include "scene/outline-view.h"
#include "scene/popup-menu.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QList>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <functional>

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

// Runs work on the popup menu once it is shown (the menu's own loop is
// running then), retrying until it appears, in the test that asked only.
inline void onPopupMenu(const std::function<void(QMenu*)>& work, int triesLeft = 200)
{
    QTimer::singleShot(10, [work, triesLeft, test = runningTest()] {
        if (runningTest() != test)
            return;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            work(menu);
            return;
        }
        if (triesLeft > 0)
            onPopupMenu(work, triesLeft - 1);
    });
}

} // namespace vlmtest
