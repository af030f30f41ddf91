#pragma once
// The application object. It watches every event of the process: where the
// mouse was last pressed (popup menus open there) and when the user last
// moved the mouse or pressed a key; a 5 s tick saves the note being edited
// once the user has been away for more than 30 s. A dbp_exception thrown
// inside an event handler is logged and the event taken as handled; one
// that escapes the event loop is logged and the loop entered again.
// GUI thread only.

#include <QApplication>
#include <QPalette>
#include <QPoint>

#include <functional>

class VlmApplication : public QApplication {
public:
    static constexpr int kTickMs = 5000;
    static constexpr int kIdleMs = 30000;

    // Installs itself as its own event filter (so it sees the events of
    // every object) and starts the coarse 5 s tick.
    VlmApplication(int& argc, char** argv);
    ~VlmApplication() override;

    // Never swallows an event: a mouse press records its global position; a
    // mouse move or key press is user activity (a press, a wheel turn or a
    // key release alone is not).
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool notify(QObject* receiver, QEvent* event) override;

    // One tick: when the last activity lies more than 30 s back, the count
    // starts again from now and the model saves the note being edited.
    // Times come from the steady clock (frame/clock.h).
    void checkIdle();
    bool hasActivity() const { return m_lastActivity >= 0; }

    // Runs the event loop (QApplication::exec, or the given function in
    // tests) and enters it again as often as a dbp_exception escapes it;
    // returns the code of the run that ended normally.
    static int runEventLoop(const std::function<int()>& exec = {});
    // The loop level of the program's own event loop while runEventLoop
    // runs it (1), 0 before and after (a test serves events itself): a
    // deeper level is a box's, a menu's or a drag's loop.
    static int topLoopLevel();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Steady milliseconds of the last activity; -1 before the first one.
    qint64 m_lastActivity = -1;
    int m_tickId = 0;
};

// Global position of the latest mouse press anywhere in the application
// ((0, 0) before the first).
QPoint last_mouse_press_pos();

// The application palette as it was at start-up, before any colour theme
// (main fills it; the default theme restores it and scene items read it).
extern QPalette defaultPalette;
// Fills defaultPalette from the application palette.
void saveDefaultPalette();
