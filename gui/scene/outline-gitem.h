#pragma once
// The line of an outline panel. OutlineGItem holds what every outline-style
// row shares - its rectangles and the painting parts (bullet or outline
// label, icons, title, code-folder mark, hotspot dot, to-do box, priority
// mark, thumbnail, the task-table cells), its hit zones and its keys - so
// that the task-table rows of the project views reuse them in their own
// order. ktGItem is the outline row itself: a QGraphicsItem, a ProtoGItem
// and an OutlineGItem.
//
// Rows are painted and hit-tested in cells of one row height counted from
// the row's right end and from the left end of its content. GUI thread
// only.

#include "scene/dnd-helper.h"
#include "scene/proto-gitem.h"

#include <QGraphicsItem>
#include <QRectF>
#include <QSize>
#include <QString>

#include <map>

class QKeyEvent;
class QMimeData;
class QPainter;
class QStringList;
class QUrl;
class QStyleOptionGraphicsItem;
class ktTopic;

// The columns of a task-table panel; the task table implements it.
class TaskColumns {
public:
    enum ColumnType {
        ct_TMP_SELECT = 1,
        ct_LABEL = 2,
        ct_TITLE = 3,
        ct_PREDECESSORS = 4,
        ct_DURATION = 5,
        ct_COMPLETION = 6,
        ct_COST = 7,
    };
    virtual ~TaskColumns() = default;
    virtual int columnCount() const = 0;
    virtual int columnType(int index) const = 0;
    // Whether the item's row offers a box in the check column.
    virtual bool isCheckable(const ktItem*) const { return true; }
};

class OutlineGItem : public DnDHelper {
public:
    // The geometry of the last paint that the hit tests read.
    struct PaintedLayout {
        int bulletWidth = 0;  // width of the bullet column
        QSize titleArea;      // the rectangle the title was given
    };

    ~OutlineGItem() override = default;

    virtual ProtoGItem* protoGItem() = 0;
    virtual const ProtoGItem* protoGItem() const = 0;
    virtual QString typeName() const { return QStringLiteral("g"); }
    // The row shows the topic of its own panel, and that panel shows its
    // topic as a row.
    virtual bool isRootRow() const { return m_rootRow; }
    // These two place themselves in the content rectangle.
    virtual void paintHotspot(QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual void paintToDo(QPainter* painter, const QStyleOptionGraphicsItem* option);
    // The title and, after it, the code mark, the web-address mark, the
    // hotspot dot and the to-do box.
    virtual void paintTitle(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option);
    // The first image into r.
    virtual void paintThumbnail(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option);
    // The icon, bullet and code-mark painters move r's left edge past what
    // they drew.
    virtual void paintIcons(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual void paintBullet(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual void paintPredecessorsCell(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual void paintDurationCell(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual void paintCompletionCell(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual void paintCostCell(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual void paintCodeMark(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option);
    // The bullet and icon cells from r's left edge; hitUnknown past them.
    virtual int iconsHitTest(const QRectF& r, const QPointF& p, ktItem** hitItem);
    // A press on a cell of a task-table row; true when handled.
    virtual bool onTableColumnPressed(int columnType, ktItem* hitItem, const QPointF& scenePos, bool wasSelected);
    // Above the middle 0, below it 1 (2 for an expanded topic).
    virtual int externalDropPosition(QGraphicsSceneDragDropEvent* event);
    // The topic maker of dropped rich text (dnd-rows.cpp): inserts a new
    // topic into the target at the index, stores the target and returns the
    // topic (the tree holds it); null when it could not be inserted. What
    // the user is to be told joins messages, shown once the drop is done.
    virtual ktTopic* dropHtml(ktTopic* target, int index, const QMimeData* mime, QStringList& messages);
    // Files, web addresses or rich text from another application become
    // topics before, after or into the row's topic. Dropped files make their
    // topics only once read (text) or checked (pictures); a drop of much
    // text is read in the background job and placed at its end.
    virtual void dropExternal(QGraphicsSceneDragDropEvent* event);
    int dropPosition(QGraphicsSceneDragDropEvent* event) override;

    // The Qt drag handlers of rows whose panel takes drops (flag 0x100).
    void rowDragEnter(QGraphicsSceneDragDropEvent* event);
    void rowDragMove(QGraphicsSceneDragDropEvent* event);
    void rowDragLeave();
    // The row may be gone when it returns (the main view is rebuilt).
    void rowDrop(QGraphicsSceneDragDropEvent* event);

    // Row height and both rectangles.
    void recalcGeometry();
    // The rectangles take the panel's width (after a panel resize).
    void relayoutWidth();
    // The hit zone's reaction; true when the press was handled.
    bool processMousePress(const QPointF& scenePos, bool wasSelected);
    // Return, Delete and the arrow keys; true when the key was used.
    bool processKeyPress(QKeyEvent* event);

    QRectF outlineBoundingRect() const { return m_boundingRect; }
    QRectF contentRect() const { return m_contentRect; }
    const PaintedLayout& paintedLayout() const { return m_layout; }

    // What the parts are made of.
    bool hasExpandIcon() const;
    bool hasKindIcon() const;
    // A project's completion disc: one row height for a project topic.
    int progressMarkWidth() const;
    bool isThumbnailLayout() const;
    bool testPanelFlag(quint32 bits) const;
    // The panel takes drops (flag 0x100) and the row is not read-only.
    bool takesDrops() const;
    // The cell of the web-address mark; empty when the panel shows none or
    // the note has no address.
    QRectF urlMarkCell() const;

protected:
    // Where the web-address mark goes at the right end of the title area.
    QRectF urlMarkCellFor(const QRectF& titleArea) const;
    // The title area after the to-do cells at its right end.
    QRectF titleTextArea(const QRectF& r) const;
    bool rowSelected(const QStyleOptionGraphicsItem* option) const;
    // A task cell's text in the main font, vertically centred.
    void paintCellText(const QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option,
                       const QString& text, Qt::Alignment alignment);
    QColor textColor(QPainter* painter, const QStyleOptionGraphicsItem* option) const;
    ktItem* rowItem() const;
    void updateRootRowBit();

    QRectF m_boundingRect;
    QRectF m_contentRect;
    PaintedLayout m_layout;
    bool m_rootRow = false;
};

class ktGItem : public QGraphicsItem, public ProtoGItem, public OutlineGItem {
public:
    // Placed at pos, then added to the panel's scene (in one of the panel's
    // row blocks), so the scene indexes it where it stays.
    ktGItem(ktItem* item, ProtoPanel* panel, int indent, const QPointF& pos = QPointF());
    // Releases the chips' items.
    ~ktGItem() override;

    // QGraphicsItem (and ProtoGItem)
    QRectF boundingRect() const override { return m_boundingRect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // ProtoGItem
    QGraphicsItem* gItem() override { return this; }
    const QGraphicsItem* gItem() const override { return this; }
    void onSelected() override;
    QRectF calcTitleRect() const override;
    int hitTest(const QPointF& local, ktItem** hitItem, int* column) override;
    QPointF geniePos() const override;
    bool getTitleEditParams(QRectF& rect, QString& text, QFont& font) override;
    void refresh() override;
    void createSecondaryItems() override;
    bool preprocessMousePress(const QPointF& scenePos, bool wasSelected) override;
    void prepareGeometryChange() override { QGraphicsItem::prepareGeometryChange(); }
    // Geometry again, then a repaint.
    void update() override;

    // OutlineGItem
    ProtoGItem* protoGItem() override { return this; }
    const ProtoGItem* protoGItem() const override { return this; }
    void updateDropTarget() override { QGraphicsItem::update(); }
    QRectF dropRect() const override { return m_contentRect; }

    virtual int thumbnailHitTest(const QPointF& p, ktItem** hitItem);
    virtual void paintThumbnailLayout(QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual void paintAnnotation(QPainter* painter, const QStyleOptionGraphicsItem* option);

    // A text shown at the right end of the row (the log view's lines).
    QString annotation() const { return m_annotation; }
    void setAnnotation(const QString& text) { m_annotation = text; }
    // The chips of the marked children at the last paint.
    const std::map<ktItem*, QRectF>& markedChildRects() const { return m_markedChildRects; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override { rowDragEnter(event); }
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override { rowDragMove(event); }
    void dragLeaveEvent(QGraphicsSceneDragDropEvent*) override { rowDragLeave(); }
    void dropEvent(QGraphicsSceneDragDropEvent* event) override { rowDrop(event); }

private:
    void paintMarkedChildren(QPainter* painter);
    void clearMarkedChildRects();

    std::map<ktItem*, QRectF> m_markedChildRects;
    QString m_annotation;
};

// The row's secondary items become the hotspot mark of its item, when the
// item has a hotspot (outline rows and index cards).
void createHotspotMark(ProtoGItem* row);
