#pragma once
// The scene items of the graph views:
// - GVItem, the task box of an item: a header line of small bold fields
//   (start date, duration, cost, completion) over the item's label and
//   title, its first image on the left, colour pill and priority mark; a row
//   of its panel;
// - GVGraphLabel, a free text label (Begin, End, finish-day bubbles) in a
//   rounded box or an ellipse;
// The clouds behind the selected box, the root's box and the boxes of the
// critical path are the scene's CurrentMarkCloud.
// GUI thread only.

#include "scene/current-marks.h"
#include "scene/proto-gitem.h"

#include <QGraphicsRectItem>
#include <QString>

class GraphVizBuilder;
class ProtoPanel;
class ktItem;

class GVItem : public QGraphicsRectItem, public ProtoGItem {
public:
    // Rectangle (0, 0, width, height); adds itself to the panel's scene.
    GVItem(ktItem* item, ProtoPanel* panel, double width, double height);
    ~GVItem() override;

    // ProtoGItem
    QGraphicsItem* gItem() override { return this; }
    const QGraphicsItem* gItem() const override { return this; }
    void onSelected() override;
    QRectF boundingRect() const override { return QGraphicsRectItem::boundingRect(); }
    // Logs "NA": a box has no title line of its own.
    QRectF calcTitleRect() const override;
    QPointF geniePos() const override { return scenePos(); }
    // The whole box is the title's rectangle.
    bool getTitleEditParams(QRectF& rect, QString& text, QFont& font) override;
    // The box size of the item now (taskNodeSize at the builder's dpi).
    void updateWithSecondaries() override;
    void createSecondaryItems() override;
    // Every press on a box is a press on its title.
    bool preprocessMousePress(const QPointF& scenePos, bool wasSelected) override;
    void prepareGeometryChange() override { QGraphicsRectItem::prepareGeometryChange(); }
    QString typeName() const override { return QStringLiteral("gv-item"); }
    void update() override { QGraphicsRectItem::update(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // Where the first image was drawn by the last paint; all zero without
    // images.
    QRectF thumbnailRect() const { return m_thumbRect; }
    // Where the header separators were drawn by the last paint (their x).
    const QList<double>& separatorXs() const { return m_separators; }
    // The text area the title was drawn in by the last paint.
    QRectF titleArea() const { return m_titleArea; }

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    QRectF m_thumbRect;
    QRectF m_titleArea;
    QList<double> m_separators;
};

class GVGraphLabel : public QGraphicsRectItem {
public:
    // Rectangle (0, 0, width, height) in the owner panel's scene.
    GVGraphLabel(GraphVizBuilder* owner, const QString& text, int width, int height);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    GraphVizBuilder* owner() const { return m_owner; }
    const QString& text() const { return m_text; }
    // 0: rounded box in the main font; 1: ellipse in the title font.
    int ellipse() const { return m_ellipse; }
    void setEllipse(int e) { m_ellipse = e; }

private:
    GraphVizBuilder* m_owner;
    QString m_text;
    int m_ellipse = 0;
};
