#pragma once
// Drives popup menus and modal dialogs with real events while the code
// under test runs them in its own loop: the driver polls for the popup or
// dialog from a timer, then acts on it. For GUI tests only (header only:
// the support library itself does not link the widgets).

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace vlmtest {

// Runs fn once ready() holds, polling every 5 ms from the running loop.
inline void whenUp(std::function<bool()> ready, std::function<void()> fn, int tries = 400)
{
    QTimer::singleShot(5, [ready, fn, tries]() {
        if (ready())
            fn();
        else if (tries > 0)
            whenUp(ready, fn, tries - 1);
    });
}

// Runs fn on the next shown modal dialog of class T; closes it afterwards
// when fn left it open (a failed check inside fn must not hang the test).
template <class T>
void whenModal(std::function<void(T*)> fn)
{
    whenUp(
        [] {
            auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
            return dlg && dlg->isVisible();
        },
        [fn] {
            QPointer<T> dlg(qobject_cast<T*>(QApplication::activeModalWidget()));
            fn(dlg);
            if (dlg && dlg->isVisible())
                dlg->close();
        });
}

// Picks the entry with that text from the next popup menu by a mouse click
// on it; records every entry's text (separators as "-"). An empty or
// unknown text only reads the entries and closes the menu.
inline void chooseMenuEntry(const QString& text, QStringList* entries = nullptr)
{
    whenUp([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
           [text, entries] {
               auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
               QAction* chosen = nullptr;
               for (QAction* a : menu->actions()) {
                   if (entries)
                       *entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
                   if (!a->isSeparator() && a->text() == text)
                       chosen = a;
               }
               if (chosen)
                   QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
               else
                   menu->close();
           });
}

} // namespace vlmtest
