#pragma once
// The columns and entries of the popup selectors: colours and mark shapes
// of a hotspot, to-do priorities, layouts of the note-card workspace. Each
// entry is a row of the panel framework with a tool item of its own; it
// lights up under the mouse, and a press applies its value to the popup's
// item at once and closes the popup 200 ms later. GUI thread only.

#include "scene/path-mark.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"

#include <QGraphicsItem>
#include <QString>

class PopupMenu;
class PopupPanel;
class ktToolItem;

class PopupItem : public QGraphicsItem, public ProtoGItem {
public:
    // Made with a tool item of its own; added to the panel's scene.
    PopupItem(PopupPanel* panel, double width, double height);
    // Drops the reference it made the tool item with; the row's own goes
    // last.
    ~PopupItem() override;

    // Applies the entry's value to the popup's item.
    virtual void onClick() = 0;

    PopupPanel* popupPanel() const { return m_popupPanel; }
    // The popup the entry belongs to; null when missing.
    PopupMenu* popup() const;
    bool isHovered() const { return m_hovered; }
    // The check mark.
    bool isChecked() const { return m_checked; }
    void setChecked(bool on) { m_checked = on; }
    QRectF rect() const { return m_rect; }

    // QGraphicsItem and ProtoGItem
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QGraphicsItem* gItem() override { return this; }
    const QGraphicsItem* gItem() const override { return this; }
    QRectF calcTitleRect() const override { return m_rect; }
    void prepareGeometryChange() override { QGraphicsItem::prepareGeometryChange(); }
    QString typeName() const override { return QStringLiteral("popup-item"); }
    void update() override { QGraphicsItem::update(); }

protected:
    // What the entry shows over the hover and check-mark layer.
    virtual void paintEntry(QPainter* painter) = 0;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    // onClick, then the popup closes 200 ms later.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

    QRectF m_rect;

private:
    PopupPanel* m_popupPanel;
    ktToolItem* m_toolItem;
    bool m_hovered = false;
    bool m_checked = false;
};

// A column of a popup; its entries act on the popup's item.
class PopupPanel : public ProtoPanel {
public:
    PopupPanel(ProtoScene* scene, PopupMenu* popup, double x, double width, quint32 flags);

    QString panelTypeName() const override { return QStringLiteral("generic-popup-panel"); }
    PopupMenu* popup() const { return m_popup; }
    // The item the popup works on; null when there is none.
    ktItem* popupItem() const;

protected:
    // Registers the entry and puts its top-left corner at the scene point.
    void placeEntry(PopupItem* entry, double x, double y);

private:
    PopupMenu* m_popup;
};

// Sixteen colours in two columns of eight; the item's colour is checked.
class ColorSelectPanel : public PopupPanel {
public:
    class ColorItem : public PopupItem {
    public:
        ColorItem(ColorSelectPanel* panel, int colorIndex);
        int colorIndex() const { return m_index; }
        // In a hotspot popup: the checked size as the hotspot level, then
        // the outline window sets the colour.
        void onClick() override;

    protected:
        void paintEntry(QPainter* painter) override;

    private:
        int m_index;
    };

    ColorSelectPanel(ProtoScene* scene, PopupMenu* popup);
    void build(double y) override;
};

// The four mark shapes of a hotspot, one above the other.
class MarkSelectPanel : public PopupPanel {
public:
    class MarkItem : public PopupItem, public PathMark {
    public:
        MarkItem(MarkSelectPanel* panel, int markKind);
        int markKind() const { return m_kind; }
        // The outline window sets the mark with the checked size (1 when
        // none is checked); only in a hotspot popup.
        void onClick() override;

    protected:
        void paintEntry(QPainter* painter) override;

    private:
        int m_kind;
    };

    MarkSelectPanel(ProtoScene* scene, PopupMenu* popup, double x);
    void build(double y) override;
};

// "Retired" and the three to-do priorities.
class ToDoSelectPanel : public PopupPanel {
public:
    class ToDoItem : public PopupItem {
    public:
        // The "Retired" entry has priority 0.
        ToDoItem(ToDoSelectPanel* panel, int priority, bool retiredEntry);
        int priority() const { return m_priority; }
        bool isRetiredEntry() const { return m_retired; }
        QString text() const;
        // Retires the item, or sets its priority (clearing a retired
        // state); the parent's marked children and the main view follow.
        void onClick() override;

    protected:
        void paintEntry(QPainter* painter) override;

    private:
        int m_priority;
        bool m_retired;
    };

    explicit ToDoSelectPanel(ProtoScene* scene, PopupMenu* popup);
    void build(double y) override;
};

// The six arrangements of the card workspace, in two rows of three.
class MenuNLayoutPanel : public PopupPanel {
public:
    class NLayoutItem : public PopupItem {
    public:
        NLayoutItem(MenuNLayoutPanel* panel, int layoutType);
        int layoutType() const { return m_type; }
        // The workspace takes the layout.
        void onClick() override;

    protected:
        // The square split into the panes of the layout; filled when it is
        // the workspace's current layout.
        void paintEntry(QPainter* painter) override;

    private:
        int m_type;
    };

    static constexpr int kEntrySize = 50;

    explicit MenuNLayoutPanel(ProtoScene* scene, PopupMenu* popup);
    void build(double y) override;
};
