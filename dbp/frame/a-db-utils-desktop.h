#pragma once
// Small helpers GUI code of every subsystem calls, kept free of Widgets:
// the wait cursor, the error box, URL handling and the guarded layout call.

#include <QString>

class QPainter;
class QRectF;

namespace dbp {

// The wait cursor for the life of the scope (GUI thread of a GUI
// application; elsewhere it does nothing).
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_set = false;
};

// Modal box without parent: main text "ERROR", the text as informative
// text, one OK button (through the prompter).
void showErrorBox(const QString& text);

// Opens a web address with the desktop's opener; "www." gets "http://".
void openUrl(const QString& text);
// The first web address ("http://", else "https://", else "www.") on the
// first line of the text, up to the next blank; empty text when none.
QString extractUrl(const QString& text);

// Loads the image file and draws all of it scaled into the rectangle.
void drawPixmapFile(QPainter* painter, const QString& fileName, const QRectF& rect);

// Runs the routine on the panel with SIGABRT and SIGSEGV caught: a signal
// jumps back here, writes "aborted: " with its number and gives false.
// The previous handlers are put back afterwards. GUI thread only. Code
// between the call and the signal is abandoned without unwinding, so the
// routine must not hold locks or owning objects across the guarded work.
using PanelRoutine = void (*)(void* panel);
bool guardedPanelCall(PanelRoutine routine, void* panel);

template <class P>
bool guardedPanelCall(void (*routine)(P*), P* panel)
{
    struct Call {
        void (*routine)(P*);
        P* panel;
    } call{routine, panel};
    return guardedPanelCall([](void* c) {
        Call* x = static_cast<Call*>(c);
        x->routine(x->panel);
    }, &call);
}

} // namespace dbp
