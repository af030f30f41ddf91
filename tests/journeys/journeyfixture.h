#pragma once
// Fixtures of the journeys: the program driven as a user drives it. Rows
// are clicked in the outline, toolbar buttons and menu entries pressed,
// text typed into whatever holds the focus, and the modal popups answered
// from inside their own loop. Every journey ends by reading the file back.

#include "../window/outlinefixture.h"

#include "app/frame-services.h"
#include "dialogs/import-dir.h"
#include "dialogs/log-viewer.h"
#include "popup-entries.h"
#include "scene/popup-menu.h"
#include "sync/sync-services.h"
#include "scene/popup-panels.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace jr {

// The services the program's main installs before its window (the plan
// panels and graph views come with the Program). The frame's prompter
// shows the real boxes and dialogs; with scriptedPrompter the program's
// scripted prompter answers instead (the file dialogs of the journeys).
inline void installAsMain(wt::Program& p, bool scriptedPrompter)
{
    installFrameServices();
    dbp::installSyncServices();
    installLogViewer();
    if (scriptedPrompter)
        dbp::setPrompter(&p.prompter);
}

// The program as main starts it on the sample database, with the scripted
// prompter answering: its main window, or null.
inline MainWindow* startOnSample(wt::Program& p)
{
    if (!wt::prepareDefaultDb(p.root))
        return nullptr;
    installAsMain(p, true);
    return p.start();
}

// Makes the root the program's data folder again, as a start there finds
// it: the journeys with two installations keep two Programs and run one
// window at a time.
inline void enterDataRoot(const vlmtest::TempDataRoot& root)
{
    qputenv("VLM_ROOT_DIR", root.path().toUtf8());
    dbp::resetAppDataRootDir();
    dbp::resetWellKnownPaths();
    dbp::resetInstallationId();
}

// A click on the item's row in the main outline; true when it is then the
// selected row.
inline bool clickRow(wt::Program& p, ktItem* item)
{
    ProtoGItem* row = p.scene()->findGItem(item);
    if (!row)
        return false;
    OutlineView* view = p.outline()->mainView();
    view->ensureVisible(row->gItem());
    const QPointF centre = row->gItem()->sceneBoundingRect().center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(centre));
    return p.scene()->selectedGItem(false) == row;
}

// The menu bar's entry of the menu titled menuTitle with the text.
inline QAction* menuAction(MainWindow* w, const QString& menuTitle, const QString& text)
{
    for (QAction* top : w->menuBar()->actions()) {
        if (top->text() != menuTitle || !top->menu())
            continue;
        for (QAction* a : top->menu()->actions())
            if (a->text() == text)
                return a;
    }
    return nullptr;
}

// Types the text into the widget holding the focus and presses Return.
inline bool typeIntoFocus(const QString& text)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    QTest::keyClicks(focus, text);
    QTest::keyClick(focus, Qt::Key_Return);
    return true;
}

inline PopupMenu* shownPopup()
{
    QWidget* w = QApplication::activePopupWidget();
    if (!w)
        w = QApplication::activeModalWidget();
    auto* p = qobject_cast<PopupMenu*>(w);
    return p && p->isVisible() ? p : nullptr;
}

// Runs the launcher; once its popup shows, act runs inside the popup's
// loop. A popup that never shows, or stays open, is closed after a few
// seconds so that a fault cannot hang the run. True when act ran.
inline bool drivePopup(const std::function<void()>& launch, const std::function<void(PopupMenu*)>& act)
{
    bool opened = false;
    QPointer<PopupMenu> popup;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (PopupMenu* p = popup ? popup.data() : shownPopup())
            p->close();
    });
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        PopupMenu* p = shownPopup();
        if (!p)
            return;
        poll.stop();
        popup = p;
        opened = true;
        act(p);
        guard.start(3000);
    });
    poll.start();
    guard.start(5000);
    launch();
    return opened;
}

using vlmtest::clickPopupEntry;
using vlmtest::popupEntries;

// Edit / the entry on the selected row, and in its popup of count entries
// the one at the index clicked; true when it was.
template <class Entry>
inline bool chooseInEditPopup(MainWindow* w, const QString& entry, int count, int index)
{
    QAction* action = menuAction(w, QStringLiteral("&Edit"), entry);
    if (!action || !action->isEnabled())
        return false;
    bool chose = false;
    const bool opened = drivePopup([action] { action->trigger(); },
                                   [&chose, count, index](PopupMenu* m) {
                                       const auto entries = popupEntries<Entry>(m, 0);
                                       if (entries.size() == count) {
                                           clickPopupEntry(m, entries[index]);
                                           chose = true;
                                       }
                                   });
    return opened && chose;
}

// Edit / ToDo: "Retired", then the priorities (2 is the second,
// "Important").
inline bool chooseToDo(MainWindow* w, int entry)
{
    return chooseInEditPopup<ToDoSelectPanel::ToDoItem>(w, QStringLiteral("&ToDo"), 4, entry);
}

// Edit / Hotspot: one of the 16 colours.
inline bool chooseHotspot(MainWindow* w, int colour)
{
    return chooseInEditPopup<ColorSelectPanel::ColorItem>(w, QStringLiteral("Hotspot"), 16, colour);
}

// The folder import window on screen, or null.
inline ImportDir* shownImportWindow()
{
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ImportDir*>(t); d && d->isVisible())
            return d;
    return nullptr;
}

// File / the import entry ("Import Text Files", "Import C-Project"): its
// window once shown and exposed, or null when none came within 5 s.
inline ImportDir* openImportWindow(MainWindow* w, const QString& entry)
{
    QAction* action = menuAction(w, QStringLiteral("&File"), entry);
    if (!action)
        return nullptr;
    action->trigger();
    ImportDir* dlg = nullptr;
    if (!QTest::qWaitFor([&dlg] { return (dlg = shownImportWindow()) != nullptr; }, 5000)
        || !QTest::qWaitForWindowExposed(dlg))
        return nullptr;
    return dlg;
}

// Answers the modal windows as they come, each inside its own loop: the
// handler gets every new modal window once, in order. A modal window the
// handler leaves open is closed after the safety cap, so that a fault
// cannot hang the run.
class ModalScript {
public:
    explicit ModalScript(std::function<void(QWidget*)> handler) : m_handler(std::move(handler))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
    }
    ~ModalScript() { m_poll.stop(); }
    // The class names of the modal windows met, in order.
    QStringList seen;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            m_current = nullptr;
            return;
        }
        if (modal == m_current) {
            // Counted from the handler's end, and the tests' safety cap: a
            // slow handler, or work it started, on a loaded machine is not a
            // window left open.
            if (m_since.isValid() && m_since.elapsed() > vlmtest::kWaitCapMs) {
                qWarning("modal window left open by the journey: closed");
                modal->close();
            }
            return;
        }
        // Keys go where the focus is: wait until it is active.
        if (!modal->isActiveWindow() && (!m_waiting.isValid() || m_waiting.elapsed() < 10000)) {
            if (!m_waiting.isValid())
                m_waiting.start();
            return;
        }
        m_waiting.invalidate();
        m_current = modal;
        m_since.invalidate();
        seen << QString::fromLatin1(modal->metaObject()->className());
        // Out of the poll: a timer does not fire again while its slot runs,
        // and the handler may open the next modal window. The call goes
        // with the script (whose handler holds the test's locals) and
        // with the window.
        QPointer<QWidget> target = modal;
        QTimer::singleShot(0, &m_poll, [this, target] {
            if (target)
                m_handler(target);
            m_since.start();
        });
    }

    std::function<void(QWidget*)> m_handler;
    QTimer m_poll;
    QPointer<QWidget> m_current;
    QElapsedTimer m_since;
    QElapsedTimer m_waiting;
};

// Replaces the text of a line edit as typed.
template <class Edit>
void typeInto(Edit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A click on a check box's indicator (a click past its label is no click).
inline void tick(QWidget* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// The first row of vlm_tree with the title, as the column's value.
inline QVariant storedColumn(const QString& path, const QString& title, const QString& column)
{
    return wt::fileValue(path, QStringLiteral("SELECT %1 FROM vlm_tree WHERE title = '%2' ORDER BY oid LIMIT 1")
                                   .arg(column, title));
}

} // namespace jr
