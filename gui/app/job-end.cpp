#include "app/job-end.h"

#include "app/main-policy.h"
#include "app/note-cards.h"
#include "app/outline-title-edit.h"
#include "app/main-services.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/window-services.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "sync/bk-job.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// The number of the last job during which the user pressed a key or a
// mouse button in a window of the program; 0 for none.
int g_actedDuringJob = 0;

// The item whose editor the widget is or lies in: an in-place title
// editor, a card's title form, a note card. Null for any other widget.
ktItem* editedItemOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (const auto* title = dynamic_cast<const TypedTitleEditor*>(w))
            return title->titleItem();
        if (const auto* card = dynamic_cast<const NoteCardView*>(w))
            return card->cardItem();
    }
    return nullptr;
}

bool standsInOutline(const ktItem* item)
{
    return item && dbp::isDataDBOpen() && item->dataDb() == dbp::dataDB() && item->parentTopic();
}

// While a job's wait holds user input, Qt keeps the keys typed meanwhile
// and delivers them once the command around the wait is done, when its end
// may have re-pointed the editor they were typed into (a delete shows the
// neighbour) or taken it away. So the editor that had the keyboard, and its
// item, are noted as the wait begins; until what was held has been
// delivered, a key reaches only that editor still showing that item, and is
// dropped otherwise, the user told once.
struct HeldKeys {
    bool armed = false;
    QPointer<QWidget> editor;
    QPointer<QWidget> window;
    HeldItem item;
    QString job;
    bool told = false;
};

// Set up by watchUserInput; the state goes with it (before the
// application), so no item outlives the program's objects.
class UserInputWatch;
QPointer<UserInputWatch> g_watch;
HeldKeys* heldKeys();

// A wait polls this often whether it is over.
constexpr int kDrainPollMs = 5;

void deliverHeldKeys()
{
    if (!heldKeys() || !heldKeys()->armed)
        return;
    // Still inside the command's waits: what is held stays held.
    if (dbp::isInJobWait()) {
        QTimer::singleShot(kDrainPollMs, qApp, &deliverHeldKeys);
        return;
    }
    // The command is done: what the window system kept meanwhile is
    // delivered now, judged against the editor it was typed into.
    // (Twice: a platform may turn what it kept into events in one turn and
    // deliver them in the next.)
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (HeldKeys* after = heldKeys())
        *after = HeldKeys();
}

void noteHeldKeysTarget()
{
    if (!heldKeys() || heldKeys()->armed)
        return;
    HeldKeys& held = *heldKeys();
    QWidget* focus = QApplication::focusWidget();
    ktItem* item = editedItemOf(focus);
    if (!item)
        return;
    held.armed = true;
    held.editor = focus;
    held.window = focus->window();
    held.item = HeldItem(item);
    held.job = dbp::isBKJobRunning() ? dbp::bkJobName() : QString();
    held.told = false;
    QTimer::singleShot(0, qApp, &deliverHeldKeys);
}

// True when the key is to be dropped.
bool dropHeldKey(HeldKeys& held, QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Judged where it reaches a widget (the window passes it on).
    if (!held.armed || !widget)
        return false;
    // A box opened meanwhile (a close's question) takes its own keys: only
    // those sent to the editor's window are judged.
    if (widget->window() != held.window)
        return false;
    const bool stands = standsInOutline(held.item);
    if (widget == held.editor && stands && editedItemOf(widget) == held.item.get())
        return false;
    // No shortcut acts in its place either.
    event->accept();
    // Told for a key that types (the override asked before it says nothing).
    if (!held.told && event->type() != QEvent::ShortcutOverride) {
        held.told = true;
        const QString job = held.job.isEmpty() ? QStringLiteral("the job") : QStringLiteral("'%1'").arg(held.job);
        JobEnd::tell(stands ? QStringLiteral("Keys typed while %1 ran were dropped: their editor shows another "
                                             "item now.")
                                  .arg(job)
                            : QStringLiteral("Keys typed while %1 ran were dropped: the item they were typed "
                                             "into is gone.")
                                  .arg(job));
    }
    return true;
}

class UserInputWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
            return dropHeldKey(held, watched, event);
        case QEvent::KeyPress:
            if (dropHeldKey(held, watched, event))
                return true;
            break;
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

    HeldKeys held;
};

HeldKeys* heldKeys()
{
    return g_watch ? &g_watch->held : nullptr;
}

} // namespace

JobEnd::JobEnd() : m_userActed(g_actedDuringJob != 0 && g_actedDuringJob == dbp::bkJobNumber()) {}

void JobEnd::watchUserInput()
{
    if (g_watch || !qApp)
        return;
    g_watch = new UserInputWatch(qApp);
    qApp->installEventFilter(g_watch);
    dbp::setJobWaitEntryHook(&noteHeldKeysTarget);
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
