#pragma once
// The tag pane of the main card's note editor: one drawn row per tag of
// the editor's list, in a single panel of the pane's own scene. Selecting a
// row is the scene's business (the editor follows the selection); a press
// on the pencil of a selected vocabulary row opens the word editor. GUI
// thread only.

#include "editors/text-tags.h"
#include "scene/proto-gitem.h"
#include "scene/singleton-panel-builder.h"
#include "scene/topic-panel.h"

#include <QGraphicsItem>

class TextTagPanel : public OutlinePanel {
public:
    explicit TextTagPanel(ProtoScene* scene);
    QString panelTypeName() const override { return QStringLiteral("text-tag-panel"); }
    // Only the builder fills the panel.
    void build(double y) override;
    // One row per tag that passes the outline filter, stacked from the top.
    void fill(const TextTagList& tags);
};

class TextTagGItem : public QGraphicsItem, public ProtoGItem {
public:
    static constexpr int kStartWidth = 150;

    // Added to the panel's scene; the row's item is the tag.
    TextTagGItem(TextTag* tag, TextTagPanel* panel);

    TextTag* tag() const { return m_tag; }
    QRectF rect() const { return m_rect; }
    // The row's line unelided: the prefix and two blanks (when there is a
    // prefix), the extra and a blank (when there is an extra), the title.
    // prefixLength receives the length of the bold lead.
    QString shownText(int* prefixLength = nullptr) const;
    // The square of the pencil: side row_height, at the right end, centred.
    QRectF editSquare() const;

    // QGraphicsItem and ProtoGItem
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QGraphicsItem* gItem() override { return this; }
    const QGraphicsItem* gItem() const override { return this; }
    QRectF calcTitleRect() const override { return m_rect; }
    void prepareGeometryChange() override { QGraphicsItem::prepareGeometryChange(); }
    // Width of the panel, height of the wrapped tag at the panel's width.
    void update() override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    // Up and Down select the row above or below; Return on a vocabulary row
    // opens the word editor.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Queues the word editor for a vocabulary tag.
    bool editWord();

    TextTag* m_tag;
    QRectF m_rect;
};

// Makes the tag panel once and fills it with the editor's tags on every
// build. The tags stay the editor's.
class TextTagBuilder : public SingletonPanelBuilder<TextTagPanel> {
public:
    TextTagBuilder(OutlineSceneBase* scene, const TextTagList& tags);
    void build(double y) override;

private:
    TextTagList m_tags;
};
