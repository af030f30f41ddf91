#pragma once
// The small modal popups opened next to the mouse: the hotspot popup
// (colour, mark and size of an item's hotspot), the to-do popup (priority
// or retired state) and the notes-layout popup (how the card workspace
// arranges its cards). Each is a frameless popup dialog hosting a scene of
// the panel framework; it runs its own modal loop and deletes itself when
// closed. Tests may replace the launchers with an opener that records what
// would have opened. GUI thread only.

#include "scene/outline-scene-base.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <functional>

class QButtonGroup;
class OutlineView;
class ktItem;

class PopupMenu : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCloseDelayMs = 200;
    static constexpr int kAdjustDelayMs = 40;
    // Kept free between the popup's right edge and the desktop's.
    static constexpr int kRightMargin = 40;

    // A dialog without parent holding a view and its scene (policy 1). No
    // reference is held on the item.
    PopupMenu(const QPoint& pos, ktItem* item);
    // Clears the scene (its panels go) before the widgets go.
    ~PopupMenu() override;

    ktItem* item() const { return m_item; }
    QPoint position() const { return m_pos; }
    OutlineView* view() const { return m_view; }
    OutlineSceneBase* scene() const { return m_scene; }

    // Makes the builder the scene's and rebuilds the view (which builds).
    void setUpScene(OutlineSceneBase::Builder* builder);
    // Popup, frameless, deleted when closed; moved to the position and run
    // modally. The popup is gone when this returns.
    void run();

public slots:
    // Keeps the popup inside the desktop at its right and bottom edges.
    void adjustPos();
    // Closes the popup 200 ms later.
    void closeMenu();

protected:
    // Lays out the scene, then adjustPos 40 ms later.
    void showEvent(QShowEvent* event) override;

private:
    QPoint m_pos;
    ktItem* m_item;
    OutlineView* m_view;
    OutlineSceneBase* m_scene;
};

// Title, size choice ("default", "x2", "x3"), colours and marks, "Clear"
// and "Cancel".
class HotspotPopup : public PopupMenu {
    Q_OBJECT
public:
    HotspotPopup(const QPoint& pos, ktItem* item);
    QButtonGroup* sizeGroup() const { return m_sizes; }
    // The checked size (1 to 3), -1 when none.
    int checkedSize() const;

public slots:
    // Removes the item's hotspot and colour, then closes.
    void clear();
    // A new size becomes the item's hotspot level, then closes.
    void accept() override;
    void toggled(bool checked);

private:
    QButtonGroup* m_sizes;
};

class ToDoPopup : public PopupMenu {
    Q_OBJECT
public:
    ToDoPopup(const QPoint& pos, ktItem* item);
};

// A popup of one titled panel of the given class.
template <class T>
class SinglePanelMenuPopup : public PopupMenu {
public:
    SinglePanelMenuPopup(const QPoint& pos, ktItem* item, const QString& title);
    QString title() const { return m_title; }

private:
    QString m_title;
};

// The hotspot popup's scene: the colour panel, then the mark panel.
class HotspotBuilder : public OutlineSceneBase::Builder {
public:
    HotspotBuilder(OutlineSceneBase* scene, HotspotPopup* popup) : Builder(scene), m_popup(popup) {}
    void build(double x) override;

private:
    HotspotPopup* m_popup;
};

// A popup scene of one panel of class T (made with the scene and popup).
template <class T>
class SinglePanelMenuBuilder : public OutlineSceneBase::Builder {
public:
    SinglePanelMenuBuilder(OutlineSceneBase* scene, PopupMenu* popup) : Builder(scene), m_popup(popup) {}
    void build(double x) override;

private:
    PopupMenu* m_popup;
};

enum class PopupKind { Hotspot, ToDo, NotesLayout };

// Positions are global screen coordinates; each returns when the popup has
// closed.
void showHotspotPopup(const QPoint& pos, ktItem* item);
void showToDoPopup(const QPoint& pos, ktItem* item);
// Only with the data database open; otherwise offers to open a database.
void showNotesLayoutMenu(const QPoint& pos);

// Replaces the popups (an empty function restores them). The opener gets
// no item for the notes-layout popup.
using PopupOpener = std::function<void(PopupKind kind, const QPoint& pos, ktItem* item)>;
void setPopupOpener(PopupOpener opener);
