#pragma once
// Command elements of the panel scenes.
//
// HudButton floats over a view in viewport coordinates (it neither scrolls
// nor zooms with the scene): view commands at the top right, one-time hints
// near the bottom. A press reaches the receiver as a queued call of its
// slot outlineHudButtonPressed(int id, int data).
//
// ProtoToolItem is a row of a panel that acts as a command instead of
// showing a model item: a press queues the deferred call of its command id
// or runs its own onClick. GUI thread only.

#include "scene/proto-gitem.h"

#include <QGraphicsRectItem>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextOption>

class QObject;
class ktToolItem;

class HudButton : public QGraphicsRectItem {
public:
    enum Type {
        hb_BUTTON = 0,       // text and/or icon
        hb_SEPARATOR = 1,    // a line that ends a row of buttons
        hb_LINE_BREAK = 2,   // ends a row of buttons, no height
        hb_CAPTION = 3,      // text in the HUD font
        hb_BOXED_CAPTION = 4,
        hb_HINT = 5,
    };
    static constexpr int kHintId = 14;
    static constexpr int kHintIconX = 16;
    static constexpr int kHintIconSize = 32;
    static constexpr int kHintTextX = 64;
    static constexpr int kHintMaxWidth = 400;
    static constexpr int kHintWrapWidth = 335;

    HudButton(QObject* receiver, int type, const QString& text, int id, int data);
    // A type-0 button with an icon (resource path; empty for none).
    HudButton(QObject* receiver, int id, const QString& text, const QString& iconPath);
    // The hint button of a view hint (1 to 14).
    explicit HudButton(int hintNumber);

    // Sets the rectangle from the type, the text and the icon.
    void calcSize();
    // A hint is at most this wide (the view it floats over), its text
    // wrapped to fit; at most kHintMaxWidth + the gap, as without a limit.
    void setMaxWidth(double width);
    // How a hint's text is laid out: wrapped at words, inside a word longer
    // than a line.
    static QTextOption hintTextOption();
    // The view's press handling calls it first; hints are hidden and
    // recorded as shown, other buttons report to their receiver. Always
    // consumes the press.
    bool onPressed();

    int buttonType() const { return m_type; }
    int id() const { return m_id; }
    int data() const { return m_data; }
    QString text() const { return m_text; }
    QString iconPath() const { return m_iconPath; }
    bool iconOnly() const { return m_iconOnly; }
    QObject* receiver() const { return m_receiver; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QPointer<QObject> m_receiver;
    int m_id;
    QString m_text;
    QString m_iconPath;
    int m_data;
    int m_type;
    bool m_iconOnly = false;
    double m_maxWidth = -1;
};

// Announces a geometry change and sets the rectangle to (0, 0, width,
// previous height).
void setItemWidth(QGraphicsRectItem* item, double width);

class ProtoToolItem : public QGraphicsItem, public ProtoGItem {
public:
    enum Style { ts_PLAIN = 0, ts_ICON_TITLE = 1, ts_FRAMED = 2, ts_BUTTONS = 3 };
    static constexpr int kButtonIconSize = 32;

    struct Button {
        int commandId = 0;
        QString text;
        QString iconPath;
        QRectF rect; // set while painting; presses are tested against it
    };

    // One row-height high, as wide as the panel, added to the panel's scene.
    explicit ProtoToolItem(ProtoPanel* panel);
    ~ProtoToolItem() override;

    // The item's own action when it has no command id.
    virtual void onClick() {}
    // The title override, else the row's item's title.
    virtual QString title() const;
    // A second text, right-aligned (a count).
    virtual QString extraText() const { return QString(); }
    virtual bool isSelected() const { return QGraphicsItem::isSelected(); }

    // Style 3: one button per record, side by side.
    void setButtons(const QList<Button>& buttons);
    const QList<Button>& buttons() const { return m_buttons; }
    void setRect(const QRectF& r);
    QRectF rect() const { return m_rect; }
    void setStyle(int style) { m_style = style; }
    int style() const { return m_style; }
    void setIconPath(const QString& path) { m_iconPath = path; }
    void setCommand(int id, int data = 0)
    {
        m_commandId = id;
        m_commandData = data;
    }
    int commandId() const { return m_commandId; }
    int commandData() const { return m_commandData; }
    void setTitleOverride(const QString& title) { m_titleOverride = title; }

    // ProtoGItem
    QGraphicsItem* gItem() override { return this; }
    const QGraphicsItem* gItem() const override { return this; }
    QRectF boundingRect() const override { return m_rect; }
    QRectF calcTitleRect() const override;
    bool preprocessMousePress(const QPointF& scenePos, bool wasSelected) override;
    void prepareGeometryChange() override { QGraphicsItem::prepareGeometryChange(); }
    QString typeName() const override { return QStringLiteral("tool-item"); }
    void update() override { QGraphicsItem::update(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    // The buttons' rectangles, left to right, as painted.
    void layoutButtons();

    ktToolItem* m_toolItem;
    QRectF m_rect;
    QString m_iconPath;
    int m_style = ts_PLAIN;
    int m_commandId = 0;
    QString m_titleOverride;
    int m_commandData = 0;
    QList<Button> m_buttons;
};
