#pragma once
// A row of a panel: one graphics item (a line of the outline, a list entry,
// a card, a bar, a box) that shows one ktItem. The interface is mixed into
// the Qt item class of each row kind; the framework reaches the Qt side only
// through gItem(). A row turns presses on its zones (hit kinds) into the
// operations below, which every row kind shares unless it overrides them.
//
// A row holds one reference on its item for its whole life, so it never
// points at a destroyed item. GUI thread only.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

class QFont;
class QGraphicsItem;
class QGraphicsSceneHoverEvent;
class QKeyEvent;
class QObject;
class ProtoGItem;
class ProtoPanel;
class ProtoScene;
class ProtoView;
class ktItem;

// Whether an item's font-attribute byte asks for a title font of its own:
// any of bold, italic, strike-out, underline or a size step (the style bits
// alone do not).
bool hasFontAttributes(quint32 fontAttr);

// The zones of a row, as ProtoGItem::hitTest reports them.
enum HitKind {
    hitUnknown = -1,
    hitTitle = 0,
    hitMainIcon = 1,
    hitSecIcon = 2,
    hitHotSpot = 3,          // the chip of a marked child (its item is returned)
    hitLabel = 4,
    hitToDo = 5,
    hitToDoPrio = 6,
    hitTernaryIconArea = 7,
    hitAfterTitle = 9,
    hitThumb = 10,
    hitHotSpotBullet = 11,
    hitTableColumn = 12,     // a column of a task-table row (its index is returned)
    hitGanttBar = 13,
    hitGanttBarBorder = 14,
    hitBox = 16,
    hitUrl = 17,
};

// The name the hover diagnostics print for a hit kind: "[hitTitle]",
// "[hitHotSpot-<title of the hit item>]", "[hitTableColumn] <column>", ...,
// "[not-mentioned-in-switch]" for a kind outside the table.
QString hitKindName(int kind, const ktItem* hitItem = nullptr, int column = -1);

// A graphics item attached to a row and placed relative to it (the hotspot
// mark). The row owns the object; the scene owns its graphics item.
class ProtoGSecondaryItem {
public:
    explicit ProtoGSecondaryItem(ProtoGItem* owner) : m_owner(owner) {}
    virtual ~ProtoGSecondaryItem() = default;
    virtual QGraphicsItem* gItem() = 0;
    virtual const QGraphicsItem* gItem() const = 0;
    virtual ProtoGItem* ownerGItem() { return m_owner; }
    virtual const ProtoGItem* ownerGItem() const { return m_owner; }
    // Recomputes position and size from the owner row.
    virtual void updateGeometry() = 0;

private:
    ProtoGItem* m_owner;
};

class ProtoGItem {
public:
    // Takes a reference on the item. indent: how far the row's content is
    // moved right (outline rows).
    ProtoGItem(ktItem* item, ProtoPanel* panel, int indent = 0);
    // Releases the item. The secondary items are deleted by
    // removeSecondaryItems or by the scene clear, not here.
    virtual ~ProtoGItem();
    ProtoGItem(const ProtoGItem&) = delete;
    ProtoGItem& operator=(const ProtoGItem&) = delete;

    virtual QGraphicsItem* gItem() = 0;
    virtual const QGraphicsItem* gItem() const = 0;
    // Run at the start of onSelected.
    virtual void beforeSelected() {}
    // The scene calls it when this row became the selected row:
    // beforeSelected, then the selection sync with the outline window's
    // other scene.
    virtual void onSelected();
    virtual QRectF boundingRect() const;
    // The title text's rectangle in row coordinates.
    virtual QRectF calcTitleRect() const = 0;
    // The hit kind at a point in row coordinates; hitItem receives the item
    // of a chip (hitHotSpot), column the column of a task-table cell
    // (hitTableColumn). Either may be null. Base: hitTitle.
    virtual int hitTest(const QPointF& local, ktItem** hitItem, int* column);
    // Scene point the thumbnail preview grows from.
    virtual QPointF geniePos() const { return QPointF(0, 0); }
    // In: rect in row coordinates. Out: rect in the scene, the title and
    // the main font with the item's font attributes. Base answers false
    // (rows that supply their own title rectangle answer true).
    virtual bool getTitleEditParams(QRectF& rect, QString& text, QFont& font);
    virtual void updateWithSecondaries();
    virtual void refresh();
    virtual void createSecondaryItems() {}
    // Topics toggle their expanded state (the default action).
    virtual void defaultAction();
    // First look at a left-button press; true when consumed. Base: false.
    virtual bool preprocessMousePress(const QPointF& scenePos, bool wasSelected);
    // Forwards to the Qt item's geometry-change notice.
    virtual void prepareGeometryChange() = 0;
    // Hit diagnostics and the thumbnail preview.
    virtual void processHover(QGraphicsSceneHoverEvent* event);
    virtual void onHotspotClicked();
    virtual void onToDoClicked();
    virtual void onToDoPrioClicked();
    virtual void onThumbClicked();
    virtual void onUrlClicked();
    // With the row already selected before the press: in-place editing of
    // the title at the pressed character.
    virtual void onTitleClicked(const QPointF& scenePos, bool wasSelected);
    // Return: defaultAction; Delete: the scene deletes the selection.
    virtual void keyPress(QKeyEvent* event);
    virtual QString typeName() const { return QStringLiteral("gen-g"); }
    virtual void updateSecondaryItems();
    // Repaints the row (row kinds that cache geometry recompute it first).
    virtual void update();

    void removeSecondaryItems();
    void addSecondaryItem(ProtoGSecondaryItem* item) { m_secondary.append(item); }
    const QList<ProtoGSecondaryItem*>& secondaryItems() const { return m_secondary; }

    ktItem* item() const { return m_item; }
    ProtoPanel* panel() const { return m_panel; }
    int indent() const { return m_indent; }
    // Where the panel listed the row (ProtoPanel::indexOf); -1 before.
    int rowIndex() const { return m_rowIndex; }
    void setRowIndex(int index) { m_rowIndex = index; }
    // The panel's scene and that scene's view side; null when missing.
    ProtoScene* protoScene() const;
    ProtoView* protoView() const;
    // hitTest at a scene point.
    int hitTestScene(const QPointF& scenePos, ktItem** hitItem = nullptr);
    bool isRowSelected() const;
    // In a panel with pf_READ_ONLY or a scene whose rows are read-only (a
    // dialog's): the row changes nothing in the outline.
    bool isReadOnly() const;
    // Whether the row may open and close its topic: not in a panel with
    // pf_READ_ONLY (a dialog's outline is browsed by opening topics).
    bool mayExpand() const;

private:
    // The selection sync of onSelected.
    void syncSelectionToOtherScene();

    ktItem* m_item;
    ProtoPanel* m_panel;
    QList<ProtoGSecondaryItem*> m_secondary;
    int m_indent;
    int m_rowIndex = -1;
};

// Shows a topic (object types 1 and 7) in the current main policy when that
// is classic or fit, else in classic; "expected topic" for such an item that
// is not a topic, "NA" for other items.
void openTopicInOutline(ktItem* item);

// Asks for a rebuild after the current event: of the target (its slot
// "rebuild", which every owner of an outline view has), or of the main view
// without one (deferred call of kind 1).
void queueRebuild(QObject* target = nullptr);

// The selection sync asks for a rebuild of the project view at most once per
// item: a second request for the same item is a loop, which it breaks. The
// project views clear the request when they rebuild, and so does the detach
// of the database. The request holds its item, so an item made later is
// never taken for it.
void clearRebuildRequests();
bool isRebuildRequested(const ktItem* item);
