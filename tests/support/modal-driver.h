#pragma once
// Drives modal dialogs and popup menus from a test: the work runs as soon
// as the next modal widget or popup is shown (its own event loop is running
// then), with real key and mouse events. Header only: it needs Qt Widgets,
// which only the GUI tests link.

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace vlmtest {

// The test function and data row running now: a wait for a window started
// in one never acts in the next, whose locals its work does not know.
inline QByteArray runningTest()
{
    const char* function = QTest::currentTestFunction();
    const char* row = QTest::currentDataTag();
    return QByteArray(function ? function : "") + '/' + (row ? row : "");
}

// Runs act once on the next visible modal widget that is not `skip`. A
// check that failed in act closes the widget, so the test ends instead of
// waiting for a user. It stops looking when the test function or row ends,
// so a dialog that never came cannot be answered in a later test; with
// giveUpMs >= 0 also after that long.
inline void onNextModal(std::function<void(QWidget*)> act, QWidget* skip = nullptr, int giveUpMs = -1)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QElapsedTimer since;
    since.start();
    QObject::connect(timer, &QTimer::timeout, [timer, act, skip, since, giveUpMs, test = runningTest()] {
        if ((giveUpMs >= 0 && since.elapsed() > giveUpMs) || runningTest() != test) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == skip)
            return;
        timer->stop();
        timer->deleteLater();
        QPointer<QWidget> guard(w);
        act(w);
        if (QTest::currentTestFailed() && guard && guard->isVisible())
            guard->close();
    });
    timer->start();
}

// The push button of the widget whose text (without "&" and surrounding
// blanks) is text; null when none.
inline QPushButton* findButton(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text().remove(QLatin1Char('&')).trimmed() == text)
            return b;
    return nullptr;
}

// A real left click in the middle of the button; false when there is none.
inline bool clickButton(QWidget* w, const QString& text)
{
    QPushButton* b = findButton(w, text);
    if (!b || !b->isVisible())
        return false;
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    return true;
}

// Counts the modal widgets shown while it lives (each is closed at once):
// a code path that must not open a dialog is checked with it.
class ModalWatch {
public:
    ModalWatch() : m_timer(new QTimer)
    {
        m_timer->setInterval(5);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                ++m_count;
                w->close();
            }
        });
        m_timer->start();
    }
    int count() const { return m_count; }

private:
    std::unique_ptr<QTimer> m_timer;
    int m_count = 0;
};

// Runs fn once ready() holds, polling every 5 ms from the running loop, in
// the test function and row that asked only.
inline void whenUp(std::function<bool()> ready, std::function<void()> fn, int tries = 400)
{
    QTimer::singleShot(5, [ready, fn, tries, test = runningTest()]() {
        if (runningTest() != test)
            return;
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
