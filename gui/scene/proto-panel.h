#pragma once
// A column of a panel scene: rows stacked from top to bottom, optional
// vertical guide lines at the right edge and a hint button. What the rows
// show and how they react is switched by the bits of the panel's flags
// word. The scene owns its panels; the QGraphicsScene owns the rows'
// graphics items, so a scene clear deletes the rows while the panel only
// forgets them (resetIndex). GUI thread only.

#include "frame/fonts.h"

#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <utility>
#include <vector>

class QGraphicsItem;
class ProtoGItem;
class ProtoScene;
class ktItem;
class ktTopic;

// How much room a row brought into view keeps around it in its view.
constexpr int kNeighbourMargin = 50;

class ProtoPanel : public dbp::RowPanel {
public:
    // Bits of the flags word.
    enum PanelFlag : quint32 {
        pf_SINGLE_GUIDE = 0x1,         // one guide line at the right edge
        pf_DOUBLE_GUIDE = 0x2,         // two guide lines (wins over 0x1)
        pf_URL_MARK = 0x4,             // mark of notes that start with a web address
        pf_EDITABLE_TITLES = 0x8,      // titles may be edited in place
        pf_ROW_SECONDARIES = 0x10,     // rows make their secondary items (hotspot marks)
        pf_ITEM_FONTS = 0x20,          // items' font attributes, variable row heights
        pf_MARKED_CHILDREN = 0x40,     // chips of a topic's marked children (hit kind 3)
        pf_ANNOTATIONS = 0x80,         // annotation text, no priority mark
        pf_DROPS = 0x100,              // rows accept drops
        pf_THUMBNAILS = 0x400,         // first image as a thumbnail (hit kind 10)
        pf_FILTER = 0x800,             // topic panels show the filter's matches only
        pf_RESERVED_1000 = 0x1000,     // cleared with the decorations of plain panels
        pf_TODO_BOX = 0x2000,          // to-do box and priority mark (hit kinds 5, 6)
        pf_HOTSPOT_BULLET = 0x4000,    // hotspot dot (hit kind 11)
        pf_CURRENT_MARKS = 0x8000,     // current-item marks beside the selected row
        pf_WRAPPED_TITLES = 0x10000,   // titles wrap over several lines
        pf_ROWS_FROM_VIEW_TOP = 0x20000, // layoutRows stacks the rows from the viewport top
        pf_BULLETS = 0x40000,          // bullet / outline-label column
        pf_READ_ONLY = 0x80000,        // rows only show their items: no delete, move, expand or default action
    };

    static constexpr int kMinWidth = 150;
    static constexpr int kMaxWidth = 1200;

    explicit ProtoPanel(ProtoScene* scene);
    // Frees the index only; the rows are deleted by deleteGItems or the
    // scene clear.
    virtual ~ProtoPanel();
    ProtoPanel(const ProtoPanel&) = delete;
    ProtoPanel& operator=(const ProtoPanel&) = delete;

    virtual QString panelTypeName() const = 0;
    virtual void addGItem(ktItem* item, ProtoGItem* row);
    // Starts fetching the memory where addGItem will list the item's row:
    // in a large outline that is a cache miss, which making the row then
    // hides.
    void prefetchRowSlot(const ktItem* item) const;
    virtual ProtoGItem* findGItem(ktItem* item) const;
    // Selects the row above (up) or below the given one, scrolled into view
    // and focused; null at either end.
    virtual ProtoGItem* selectNeighbour(bool up, ProtoGItem* row);
    // From the first row's top-left to the last row's bottom-right, in the
    // scene; empty without rows.
    virtual QRectF panelSceneRect() const;
    virtual bool isLastItem(const ProtoGItem* row) const;
    // Deletes the rows (with their secondary items) and the decorations.
    virtual void deleteGItems();
    // Forgets rows and decorations without deleting (after a scene clear).
    virtual void resetIndex();
    // With pf_ROWS_FROM_VIEW_TOP: stacks the rows from the viewport top,
    // hiding those scrolled away above it (topOffset).
    virtual void layoutRows();
    // Sizes the guide lines to the panel height, then layoutRows.
    virtual void relayout();
    // Guide lines, the rows' secondary items and the hint button.
    virtual void createDecorations();
    // Width minus three row heights.
    virtual double contentWidth() const;
    // Width + dx within [minWidth, maxWidth]; the panels to the right move
    // by the real change; a rebuild is queued.
    virtual void resizeBy(int dx);
    // Makes the rows, the first at y.
    virtual void build(double y) = 0;
    // Where a new item made from this panel goes; base: nowhere.
    virtual void getNewItemInsertParam(ktTopic** parent, int* index, int* extra);
    // The common answer of the panels: the start of `into` when given,
    // otherwise right after the item under its parent ("expected folder"
    // without one, nothing set).
    static void newItemPlace(ktItem* item, ktTopic* into, ktTopic** parent, int* index);
    virtual void refreshGItems();
    virtual void applySceneOptions() {}
    // True: the outline view passes over this panel when it picks a row to
    // select by default.
    virtual bool skipsDefaultSelection() const { return false; }
    // After resizeBy changed the width.
    virtual void onResized() {}
    virtual void createRowSecondaryItems();

    void setFlag(quint32 bits) { m_flags |= bits; }
    void clearFlag(quint32 bits) { m_flags &= ~bits; }
    // True when any of the bits is set.
    bool testFlag(quint32 bits) const { return (m_flags & bits) != 0; }
    quint32 flags() const { return m_flags; }
    // What a row's height asks of its panel.
    int panelFlags() const override { return int(m_flags); }
    void setWidth(double w) { m_width = w; }
    double width() const { return m_width; }
    double x() const { return m_x; }
    void setX(double x) { m_x = x; }
    int minWidth() const { return m_minWidth; }
    int maxWidth() const { return m_maxWidth; }
    void setWidthRange(int minWidth, int maxWidth)
    {
        m_minWidth = minWidth;
        m_maxWidth = maxWidth;
    }
    // The larger of the lowest panel bottom in the scene (each panel's
    // panelSceneRect, not a walk over the items) and the scene y of the
    // viewport's bottom edge.
    double panelHeight() const;
    ProtoScene* scene() const { return m_scene; }
    const std::vector<ProtoGItem*>& rows() const { return m_rows; }
    int rowCount() const { return int(m_rows.size()); }
    // Position of the row in rows(); -1 when it is not one of ours.
    int indexOf(const ProtoGItem* row) const;
    double topOffset() const { return m_topOffset; }
    void setTopOffset(double offset) { m_topOffset = offset; }
    int hintId() const { return m_hintId; }
    void setHintId(int id) { m_hintId = id; }
    QGraphicsItem* decoration(int i) const { return (i >= 0 && i < 3) ? m_decorations[i] : nullptr; }
    void setDecoration(int i, QGraphicsItem* item);
    // The item a new row of this panel joins instead of standing at the
    // scene's top level, made (and added to the scene) when the last one is
    // full; null without a scene. See rowBlock in the source.
    QGraphicsItem* rowBlock();

private:
    // The slot of the item in m_rowSlots: its own, or the empty one where
    // it would go.
    size_t rowSlot(const ktItem* item) const;
    size_t homeSlot(const ktItem* item) const;

    quint32 m_flags = 0;
    int m_minWidth = kMinWidth;
    int m_maxWidth = kMaxWidth;
    ProtoScene* m_scene;
    std::vector<ProtoGItem*> m_rows;
    // The row of each item, open addressing in a power-of-two table kept at
    // most half full (empty: no row yet): a row costs no allocation of its
    // own, and the table outlives a rebuild.
    std::vector<std::pair<ktItem*, ProtoGItem*>> m_rowSlots;
    size_t m_rowSlotsUsed = 0;
    double m_width = 50.0;
    double m_x = 0.0;
    QGraphicsItem* m_decorations[3] = {nullptr, nullptr, nullptr};
    double m_topOffset = 0.0;
    int m_hintId = 0;
    // Owned by the QGraphicsScene like the rows; forgotten with them.
    std::vector<QGraphicsItem*> m_rowBlocks;
    int m_lastBlockRows = 0;
};
