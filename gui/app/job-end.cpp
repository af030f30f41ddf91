#include "app/job-end.h"

#include "app/main-policy.h"
#include "app/main-services.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/window-services.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "sync/bk-job.h"
#include "frame/diag.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The number of the last job during which the user pressed a key or a
// mouse button in a window of the program; 0 for none.
int g_actedDuringJob = 0;

bool standsInOutline(const ktItem* item)
{
    return item && dbp::isDataDBOpen() && item->dataDb() == dbp::dataDB() && item->parentTopic();
}

// While a command waits for its job (or runs long in the GUI thread), the
// window is served and user input read, but input made to a window that
// was open when the wait began is refused where it is made: nothing is
// held and delivered once the job has changed what lies under it (a delete
// shows the neighbour, a rebuild moves the rows). The window shows a busy
// cursor, and the first refused key or click says so in the status bar. A
// box opened meanwhile (the close's question, a refused write's box) is a
// window of its own and takes its input.
struct Refusal {
    bool on = false;
    QString what;
    std::vector<QPointer<QWindow>> windows;
    bool told = false;
};

// Set up by watchUserInput; the state goes with it (before the
// application).
class UserInputWatch;
QPointer<UserInputWatch> g_watch;
Refusal* refusal();

QWindow* topWindowOf(QObject* watched)
{
    QWindow* window = nullptr;
    if (auto* widget = qobject_cast<QWidget*>(watched))
        window = widget->window()->windowHandle();
    else
        window = qobject_cast<QWindow*>(watched);
    while (window && window->parent())
        window = window->parent();
    return window;
}

void setRefusal(bool on, const QString& what)
{
    Refusal* r = refusal();
    if (!r || r->on == on)
        return;
    const Refusal was = std::exchange(*r, Refusal());
    if (!on) {
        QGuiApplication::restoreOverrideCursor();
        // Said again once it is over, where the job's progress said more
        // meanwhile: it stays in view for a while.
        if (was.told)
            JobEnd::tell(QStringLiteral("Keys and clicks made while '%1' ran were not taken.").arg(was.what));
        return;
    }
    r->on = true;
    r->what = what;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible())
            r->windows.emplace_back(w);
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
}

bool isInputEvent(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
        return true;
    case QEvent::MouseMove:
        // A move with a button down drags (a selection, a card); a hover
        // changes nothing.
        return static_cast<const QMouseEvent*>(event)->buttons() != Qt::NoButton;
    default:
        return false;
    }
}

// A key that only changes the next (Alt of a window manager's Alt+F4): not
// worth a word when refused.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

// True when the event is refused.
bool refuseInput(Refusal& r, QObject* watched, QEvent* event)
{
    if (!r.on || !isInputEvent(event))
        return false;
    QWindow* window = topWindowOf(watched);
    if (!window || std::find(r.windows.begin(), r.windows.end(), window) == r.windows.end())
        return false;
    // Taken here: no shortcut acts in its place, no widget sees it.
    event->accept();
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)
        static_cast<QDropEvent*>(event)->ignore();
    const bool made = (event->type() == QEvent::KeyPress && !isModifierKey(static_cast<QKeyEvent*>(event)->key()))
        || event->type() == QEvent::MouseButtonPress
        || event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::Drop
        || event->type() == QEvent::Wheel || event->type() == QEvent::InputMethod;
    if (made && !r.told) {
        r.told = true;
        qCDebug(vlmLog).noquote() << "input refused while" << r.what << "runs:" << event->type();
        JobEnd::tell(QStringLiteral("Keys and clicks are not taken while '%1' runs.").arg(r.what));
    }
    return true;
}

class UserInputWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (refuseInput(m_refusal, watched, event))
            return true;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            break;
        default:
            return false;
        }
        if (!dbp::isBKJobRunning())
            return false;
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (!widget || qobject_cast<const QDialog*>(widget->window()))
            return false;
        g_actedDuringJob = dbp::bkJobNumber();
        return false;
    }

    Refusal m_refusal;
};

Refusal* refusal()
{
    return g_watch ? &g_watch->m_refusal : nullptr;
}

} // namespace

JobEnd::JobEnd() : m_userActed(g_actedDuringJob != 0 && g_actedDuringJob == dbp::bkJobNumber()) {}

void JobEnd::watchUserInput()
{
    if (g_watch || !qApp)
        return;
    g_watch = new UserInputWatch(qApp);
    qApp->installEventFilter(g_watch);
    dbp::setInputRefusal(&setRefusal);
}

void JobEnd::storeTypedTexts()
{
    dbp::save_open_notes();
}

bool JobEnd::maySelect(ktItem* item, const QString& what) const
{
    if (!item)
        return false;
    // A refused store opens a box, in whose loop the item may go.
    const HeldItem held(item);
    storeTypedTexts();
    const bool stands = standsInOutline(held);
    if (stands && !m_userActed)
        return true;
    mainServices().updateMainView(op_UNKNOWN, false);
    if (stands)
        tell(QStringLiteral("%1 '%2' is under '%3'.").arg(what, held->title(), held->parentTopic()->title()));
    return false;
}

void JobEnd::tell(const QString& text)
{
    mainServices().tellJobResult(text);
}
