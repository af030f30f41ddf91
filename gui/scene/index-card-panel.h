#pragma once
// The index-card view: the items of the GUI model's current list as cards
// in a grid that reflows when the view's width changes its column count.
// A card shows the title with the item's colour and to-do box and, by the
// card size preset, its note text and first image. GUI thread only.

#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"

#include <QGraphicsItem>
#include <QRectF>

#include <vector>

class QPainter;
class QStyleOptionGraphicsItem;
class ktItem;

class IndexCardPanel : public ProtoPanel {
public:
    static constexpr double kDefaultWidth = 600.0;

    // Row secondary items, the filter and editable titles.
    IndexCardPanel(ProtoScene* scene, double x);

    QString panelTypeName() const override { return QStringLiteral("index-card-panel"); }
    // Not used: the cards are made by produceItems ("NA").
    void build(double y) override;
    // The framework's decorations, then the card letter as a HUD caption.
    void createDecorations() override;
    // The grid; the cards move only when the column count changed or a
    // fill asked for it.
    void refreshGItems() override;

    // One card per visible listed item that passes the filter, then the
    // grid and the decorations.
    void produceItems(const std::vector<ktItem*>& items);

    int cardWidth() const { return m_cardWidth; }
    int cardHeight() const { return m_cardHeight; }
    int columnCount() const { return m_columns; }

protected:
    // Set from the card size preset by each fill.
    int m_cardWidth = -1;
    int m_cardHeight = -1;
    bool m_layoutPending = false;
    int m_columns = -1;
};

class ktIndexCardGItem : public QGraphicsItem, public ProtoGItem {
public:
    // The card of the panel's card size; added to the panel's scene.
    ktIndexCardGItem(ktItem* item, ProtoPanel* panel);

    // QGraphicsItem (and ProtoGItem): the whole card.
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // ProtoGItem
    QGraphicsItem* gItem() override { return this; }
    const QGraphicsItem* gItem() const override { return this; }
    // The title band: the card's width, one row high.
    QRectF calcTitleRect() const override;
    // hitTitle in the title band, hitBox below it.
    int hitTest(const QPointF& local, ktItem** hitItem, int* column) override;
    bool getTitleEditParams(QRectF& rect, QString& text, QFont& font) override;
    void createSecondaryItems() override;
    // A press on the title band is the title's (editing when the card was
    // selected); other presses are not consumed.
    bool preprocessMousePress(const QPointF& scenePos, bool wasSelected) override;
    void prepareGeometryChange() override { QGraphicsItem::prepareGeometryChange(); }
    QString typeName() const override { return QStringLiteral("index-card"); }
    void update() override { QGraphicsItem::update(); }

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    QRectF m_rect;
};

// One card of the item in the rectangle, drawn as the card size preset
// asks (1 small, 2 medium, 3 large).
void paintIndexCard(ktItem* item, QPainter* painter, const QStyleOptionGraphicsItem* option, int preset,
                    const QRectF& card);
