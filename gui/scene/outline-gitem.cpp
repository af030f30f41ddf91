// The outline row's geometry and painting. Every part draws inside the
// content rectangle (the row moved right by its indentation); the bullet,
// icon and code-mark parts move the left edge of one running rectangle past
// what they drew.
#include "scene/outline-gitem.h"

#include "app/mark-painters.h"
#include "app/outline-filter.h"
#include "app/text-painters.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/shared-pixmaps.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktprjext.h"
#include "scene/hotspot-gitem.h"
#include "scene/current-marks.h"
#include "scene/proto-panel.h"
#include "scene/proto-scene.h"
#include "scene/topic-panel.h"
#include "frame/item-look.h"
#include "scene/row-hover.h"

#include <QGraphicsScene>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionGraphicsItem>

#include <cmath>

// Lays out and paints one outline row as a graphics item. The geometry step derives a full-row
// bounding rectangle and an indented content rectangle, which the painting then reads. In the
// plain layout a copy of the content rectangle passes through bullet, icons and title in that
// order, so each part starts where the one before ended. The hotspot dot and the check box ignore
// that copy and measure back from the content's right edge. Panel flags choose which parts appear,
// and the row's item supplies their data. Marked children drawn as chips are held by reference
// until the next chip paint or the row's destruction.
#define VLM_UNIT "outline-gitem"

namespace {
constexpr int kDotSize = 4;
// Serves as two limits in paintMarkedChildren: a strip no wider than this gets no chips, and a
// chip is not started with less than this left.
constexpr double kMinChipStrip = 10;

// Truncates the corner to whole pixels, so x = 12.7 gives a cell at 12. The size is not affected.
QRect cellAt(double x, double y, int size)
{
    return QRect(int(x), int(y), size, size);
}
} // namespace

// --- what the parts are made of ------------------------------------------------------------

ktItem* OutlineGItem::rowItem() const
{
    const ProtoGItem* row = protoGItem();
    return row ? row->item() : nullptr;
}

// A row without a panel answers false for any flag, so the flag-dependent parts drop out without a
// separate null test.
bool OutlineGItem::testPanelFlag(quint32 bits) const
{
    const ProtoGItem* row = protoGItem();
    return row && row->panel() && row->panel()->testFlag(bits);
}

bool OutlineGItem::takesDrops() const
{
    const ProtoGItem* row = protoGItem();
    return testPanelFlag(ProtoPanel::pf_DROPS) && row && !row->isReadOnly();
}

bool OutlineGItem::hasExpandIcon() const
{
    auto* topic = dynamic_cast<ktTopic*>(rowItem());
    return topic && topic->hasChildren();
}

// A null topic from the cast means the item is not a topic, and then there is no kind icon.
// Otherwise the recycle folder or a code root earns one.
bool OutlineGItem::hasKindIcon() const
{
    auto* topic = dynamic_cast<ktTopic*>(rowItem());
    return topic && (topic->folderType() == ktTopic::ft_RECYCLE || topic->hasCodeRoot());
}

// Returns the width to reserve, one row height or 0. paintIcons uses it both as the test for
// drawing the mark and as the step past it.
int OutlineGItem::progressMarkWidth() const
{
    ktItem* item = rowItem();
    return item && item->folderType() == ktTopic::ft_PROJECT ? dbp::row_height() : 0;
}

bool OutlineGItem::isThumbnailLayout() const
{
    // The flag is tested first so that images are loaded only for panels that show thumbnails.
    if (!testPanelFlag(ProtoPanel::pf_THUMBNAILS))
        return false;
    ktItem* item = rowItem();
    // Must come before images() is read, as the answer depends on the loaded list. An item without
    // images falls back to the plain layout even in a thumbnail panel.
    item->ensureImagesLoaded();
    return !item->images().empty();
}

bool OutlineGItem::rowSelected(const QStyleOptionGraphicsItem* option) const
{
    return option && (option->state & QStyle::State_Selected);
}

// Selected rows are filled with the selection brush, so their text is black. Other rows take a
// contrast to the painter's background colour, which must therefore be set to the colour really
// behind the row.
QColor OutlineGItem::textColor(QPainter* painter, const QStyleOptionGraphicsItem* option) const
{
    return rowSelected(option) ? QColor(Qt::black) : dbp::contrastColor(painter->background().color());
}

// The result is cached in m_rootRow and goes stale if the panel's topic changes. It is recomputed
// in the ktGItem constructor and in relayoutWidth, but not in recalcGeometry.
void OutlineGItem::updateRootRowBit()
{
    const ProtoGItem* row = protoGItem();
    auto* panel = row ? dynamic_cast<const OutlinePanel*>(row->panel()) : nullptr;
    m_rootRow = panel && panel->topicAsRow() && row->item() == panel->topic();
}

// --- geometry ------------------------------------------------------------------------

void OutlineGItem::recalcGeometry()
{
    const ProtoGItem* row = protoGItem();
    ProtoPanel* panel = row->panel();
    ktItem* item = row->item();
    const int indent = row->indent();
    int height = dbp::row_height();
    if (panel && panel->testFlag(ProtoPanel::pf_THUMBNAILS)) {
        // The height depends on the width left after the indentation, so a change of either can
        // change it.
        height = dbp::item_row_height(panel, item, int(panel->contentWidth() - indent)) + 1;
    }
    const double width = panel ? panel->width() : 0.0;
    m_boundingRect = QRectF(0, 0, width, height);
    // Content starts at the indentation and still ends at the row's right edge: width 400 and
    // indent 20 give x = 20 and width 380.
    m_contentRect = QRectF(indent, 0, width - indent, height);
    auto* topicPanel = dynamic_cast<TopicPanel*>(panel);
    // The height is stored on the item itself, which other views can share, so only the main view
    // writes it.
    if (topicPanel && topicPanel->isMainView())
        item->setRowHeight(unsigned(height));
}

// Adapts the row to a new panel width or indentation and keeps the height it has. Use
// recalcGeometry where the height may change too.
void OutlineGItem::relayoutWidth()
{
    ProtoGItem* row = protoGItem();
    if (!row->panel()) {
        VLM_FAIL(QStringLiteral("expected panel"));
        return;
    }
    // Qt needs this before the bounding rectangle changes, or its scene index keeps the old area.
    row->prepareGeometryChange();
    m_boundingRect.setWidth(row->panel()->width() - m_boundingRect.x());
    // Sizes recorded by the last paint no longer apply, so they are reset until the next paint
    // fills them in.
    m_layout = PaintedLayout();
    m_contentRect = QRectF(m_boundingRect.x() + row->indent(), m_boundingRect.y(),
                           m_boundingRect.width() - row->indent(), m_boundingRect.height());
    updateRootRowBit();
}

// --- painting parts ------------------------------------------------------------------------

void OutlineGItem::paintBullet(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    // Cleared first so that the early return for rows with an expand icon reports no bullet.
    m_layout.bulletWidth = 0;
    ktItem* item = rowItem();
    const int rh = dbp::row_height();
    const int gap = dbp::item_gap();
    const QString label = item->outlineLabel();
    if (!label.isEmpty()) {
        painter->save();
        painter->setPen(textColor(painter, option));
        painter->setFont(*dbp::small_bold_font());
        // The box is shorter than the row and the text sits on its bottom: with row height 20 and
        // gap 2 it is 13 high, which lifts the label off the row's lower edge.
        const QRectF text(r.x() + gap, r.y(), r.width(), rh - 5 - gap);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom, label);
        painter->restore();
        int width = 10;
        if (ktTopic* parent = item->parentTopic()) {
            // The parent refreshes its label width before it is read. Taking the width from the
            // parent rather than from this label gives siblings one common column, so their titles
            // line up.
            parent->updateLabelWidth();
            width = parent->labelWidth();
        }
        m_layout.bulletWidth = width;
        // bulletWidth holds the bare label width, while the edge also moves by three gaps: width
        // 10 and gap 2 move it by 16.
        r.setLeft(r.left() + width + 3 * gap);
        return;
    }
    // paintIcons puts the expand icon here instead. The root row gets no expand icon there, so it
    // keeps its dot.
    if (hasExpandIcon() && !isRootRow())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(model_neutral_pen());
    painter->setBrush(dbp::paletteColor(item->color(), 0));
    // Integer division centres the dot in a square cell: for row height 20 the offset is (20 - 4)
    // / 2 = 8.
    const int half = (rh - kDotSize) / 2;
    painter->drawEllipse(QRect(int(r.x()) + half, int(r.y()) + half, kDotSize, kDotSize));
    painter->restore();
    m_layout.bulletWidth = rh;
    r.setLeft(r.left() + rh + 2 * gap);
}

// Draws up to three cells in a fixed order: expand icon, kind icon, project progress. Each one
// present moves the left edge of r by one row height.
void OutlineGItem::paintIcons(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem*)
{
    ktItem* item = rowItem();
    const int rh = dbp::row_height();
    if (!isRootRow() && hasExpandIcon()) {
        const QPixmap pm = item->expandIcon();
        if (!pm.isNull())
            painter->drawPixmap(cellAt(r.x(), r.y(), rh), pm);
        // The cell is used up even when the pixmap is null, so a missing picture does not shift
        // the title.
        r.setLeft(r.left() + rh);
    }
    if (hasKindIcon()) {
        const QPixmap pm = item->typeIcon();
        if (!pm.isNull())
            painter->drawPixmap(cellAt(r.x(), r.y(), rh), pm);
        r.setLeft(r.left() + rh);
    }
    const int progress = progressMarkWidth();
    if (progress > 0) {
        auto* topic = dynamic_cast<ktTopic*>(item);
        if (topic && topic->folderType() == ktTopic::ft_PROJECT)
            draw_project_progress(topic, painter, cellAt(r.x(), r.y(), rh));
        else
            VLM_FAIL(QStringLiteral("expected folder"));
        r.setLeft(r.left() + progress);
    }
}

// Cuts the marks' cells off the right of the title. With row height 20, a width of 300 becomes
// 260, or 240 for an item with a to-do mark above 1. Panels without the to-do box keep the full
// width.
QRectF OutlineGItem::titleTextArea(const QRectF& r) const
{
    QRectF t = r;
    if (testPanelFlag(ProtoPanel::pf_TODO_BOX)) {
        ktItem* item = rowItem();
        const int rh = dbp::row_height();
        // The hotspot dot and the check box; the priority mark keeps its
        // place also once the item is done.
        double cut = 2 * rh;
        if (item->hasToDoMark() && item->toDo() > 1)
            cut += rh;
        t.setWidth(t.width() - cut);
    }
    return t;
}

// Returns an empty rectangle when there is no mark to show, which callers test with isEmpty. The
// argument is the area before titleTextArea has cut it, since the cut is made here.
QRectF OutlineGItem::urlMarkCellFor(const QRectF& titleArea) const
{
    ktItem* item = rowItem();
    if (!testPanelFlag(ProtoPanel::pf_URL_MARK) || !item->hasNoteUrl())
        return QRectF();
    const int rh = dbp::row_height();
    const QRectF t = titleTextArea(titleArea);
    QRectF u(int(t.right()), int(t.top()), rh, rh);
    // The thumbnail layout passes an area one row height wider, and this shift makes up for it.
    // With row height 20, a content edge at 400 and the to-do box shown, the plain title ends at
    // 380 - 40 = 340 and the thumbnail title at 400 - 40 = 360, so both put the mark at 340.
    if (isThumbnailLayout())
        u.translate(-rh, 0);
    return u;
}

// Finds the mark's cell outside a paint. The area built here must stay in step with the rectangles
// that ktGItem::paint and paintThumbnailLayout give to paintTitle, or the cell departs from what
// was drawn.
QRectF OutlineGItem::urlMarkCell() const
{
    const int rh = dbp::row_height();
    // The title area of the last paint ends where paintTitle was given its
    // rectangle: the content less one row height, or in the thumbnail
    // layout the whole row.
    QRectF area = m_contentRect;
    if (isThumbnailLayout())
        area.setRight(m_boundingRect.right());
    else
        area.setWidth(area.width() - rh);
    return urlMarkCellFor(area);
}

// Draws the title and then the marks that follow it. It works on a copy, so r comes back
// unchanged.
void OutlineGItem::paintTitle(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    ktItem* item = rowItem();
    QFont font = *dbp::main_font();
    // Only one style applies, in this order: bold for the root row, strike-out for a retired item,
    // then the item's own font attributes. A retired root row is therefore bold and not struck
    // out.
    if (isRootRow()) {
        font.setWeight(QFont::Bold);
    } else if (item->isRetired()) {
        font.setStrikeOut(true);
    } else if (testPanelFlag(ProtoPanel::pf_ITEM_FONTS) && hasFontAttributes(item->fontAttr())) {
        dbp::applyFontAttributes(item->fontAttr(), font);
    }
    // Records the area as it was handed in, before the to-do and URL cells are taken off.
    m_layout.titleArea = QSize(int(r.width()), int(r.height()));

    QRectF t = titleTextArea(r);
    const QRectF u = urlMarkCellFor(r);
    // Ends the text where the URL mark begins. In the thumbnail layout this gives up one more
    // cell, as the mark lies inside the text area there.
    if (!u.isEmpty())
        t.setRight(u.left());

    painter->save();
    painter->setFont(font);
    painter->setPen(textColor(painter, option));
    const QString filter = outline_filter_text();
    if (isThumbnailLayout() || testPanelFlag(ProtoPanel::pf_WRAPPED_TITLES))
        draw_highlighted_wrapped_text(filter, painter, t, item->title(), QString(), false);
    else
        draw_highlighted_text(filter, painter, t, item->title(), Qt::AlignLeft);
    painter->restore();

    if (dynamic_cast<ktTopic*>(item))
        paintCodeMark(t, painter, option);
    if (!u.isEmpty() && !dbp::bookmark_pixmap().isNull())
        painter->drawPixmap(u.toRect(), dbp::bookmark_pixmap());
    paintHotspot(painter, option);
    paintToDo(painter, option);
}

// Draws the code root's path, or a change mark for a code item, at the right end of the title
// area. It may move the left edge of r, which for paintTitle is a local copy.
void OutlineGItem::paintCodeMark(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    auto* topic = dynamic_cast<ktTopic*>(rowItem());
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    if (topic->folderType() == ktTopic::ft_RECYCLE)
        return;
    QFont font = *dbp::main_font();
    font.setBold(true);
    painter->save();
    painter->setPen(textColor(painter, option));
    if (topic->hasCodeRoot()) {
        // Starts the path after the title but never more than 100 in, so a long title cannot take
        // all the room: a title 60 wide moves the edge by 62, one 250 wide by 100.
        r.setLeft(r.left() + qMin(dbp::text_width(topic->title()) + 2, 100));
        const QString text =
            (topic->isCodeModified() ? QStringLiteral("*") : QString()) + topic->codeRoot()->path();
        font.setUnderline(true);
        painter->setFont(font);
        draw_highlighted_text(outline_filter_text(), painter, r, text, Qt::AlignRight);
    } else if (topic->isCodeItem() && topic->isCodeModified()) {
        painter->setFont(font);
        // The ambiguous sign replaces the star and appears only while the item is also modified.
        draw_text_line(painter, r, topic->isCodeAmbiguous() ? QStringLiteral("!A") : QStringLiteral("*"),
                       Qt::AlignRight);
    }
    painter->restore();
}

// Draws a dot whose size shows the hotspot level, in the second cell from the content's right
// edge. That leaves the last cell to the check box.
void OutlineGItem::paintHotspot(QPainter* painter, const QStyleOptionGraphicsItem*)
{
    ktItem* item = rowItem();
    if (!item->hasHotspot() || !testPanelFlag(ProtoPanel::pf_HOTSPOT_BULLET))
        return;
    const int rh = dbp::row_height();
    const QRectF& cr = m_contentRect;
    // Multiplying before the integer division keeps the precision: level 2 at row height 20 gives
    // 40 / 3 = 13, while level 3 fills the cell.
    const int d = item->hotspotLevel() * rh / 3;
    const QRectF cell(cr.x() + cr.width() - 2 * rh, cr.y(), rh, rh);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(model_neutral_pen());
    painter->setBrush(dbp::paletteColor(item->color(), 0));
    painter->drawEllipse(QRectF(cell.center().x() - d / 2.0, cell.center().y() - d / 2.0, d, d));
    painter->restore();
}

// Puts the check box in the last cell and the priority mark in the third from the right, with the
// hotspot's cell between them.
void OutlineGItem::paintToDo(QPainter* painter, const QStyleOptionGraphicsItem*)
{
    ktItem* item = rowItem();
    if (!item->hasToDoMark() || !testPanelFlag(ProtoPanel::pf_TODO_BOX))
        return;
    const int rh = dbp::row_height();
    const QRectF& cr = m_contentRect;
    const QRect box(int(cr.x() + cr.width() - rh), int(cr.y()), rh, rh);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(Qt::gray, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    draw_item_check_box(item, box, painter);
    painter->restore();
    // With annotations on, the annotation text ends over this cell, so the priority mark is left
    // out. It is also dropped once the item is done.
    if (!testPanelFlag(ProtoPanel::pf_ANNOTATIONS) && !item->isToDoDone() && item->toDo() > 1)
        draw_priority_mark(item, box.translated(-2 * rh, 0), painter);
}

void OutlineGItem::paintThumbnail(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem*)
{
    if (ktImageAttachment* image = rowItem()->firstImage())
        draw_image_thumb(image, painter, r);
}

// Shared by the text cells of a plan row. Callers pass only the horizontal alignment, since
// vertical centring is added here.
void OutlineGItem::paintCellText(const QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option,
                                 const QString& text, Qt::Alignment alignment)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setFont(*dbp::main_font());
    painter->setPen(textColor(painter, option));
    painter->drawText(r, alignment | Qt::AlignVCenter, text);
    painter->restore();
}

void OutlineGItem::paintPredecessorsCell(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    const QString text = rowItem()->predecessorsText();
    if (!text.isEmpty())
        paintCellText(r, painter, option, text, Qt::AlignLeft);
}

void OutlineGItem::paintDurationCell(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    paintCellText(r, painter, option, plan_number(rowItem()->taskDuration()), Qt::AlignRight);
}

void OutlineGItem::paintCompletionCell(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    draw_item_check_box(rowItem(), r.toRect(), painter);
    painter->restore();
}

// Costs up to 0.01 leave the cell blank, so a zero cost shows no number. The duration cell has no
// such limit and prints zero as well.
void OutlineGItem::paintCostCell(QRectF& r, QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    const double cost = rowItem()->taskCost();
    if (cost > 0.01)
        paintCellText(r, painter, option, plan_number(cost), Qt::AlignRight);
}

// --- the row -----------------------------------------------------------------------------

ktGItem::ktGItem(ktItem* item, ProtoPanel* panel, int indent, const QPointF& pos) : ProtoGItem(item, panel, indent)
{
    setPos(pos);
    updateRootRowBit();
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    recalcGeometry();
    // Without this Qt sends none of the hover events handled further down.
    setAcceptHoverEvents(true);
    if (panel && panel->testFlag(ProtoPanel::pf_DROPS))
        setAcceptDrops(true);
    setOpacity(1.0);
    if (QGraphicsItem* block = panel ? panel->rowBlock() : nullptr)
        setParentItem(block);
}

ktGItem::~ktGItem()
{
    clearMarkedChildRects();
}

// Gives back the reference that paintMarkedChildren took on each child in the map. The release has
// to come first, as clearing the map loses the pointers.
void ktGItem::clearMarkedChildRects()
{
    for (auto& entry : m_markedChildRects)
        entry.first->release();
    m_markedChildRects.clear();
}

void ktGItem::update()
{
    // Qt wants the notice before the bounding rectangle changes.
    QGraphicsItem::prepareGeometryChange();
    recalcGeometry();
    // The class name is needed: a plain update() would call this method again without end.
    QGraphicsItem::update();
}

// Adjusts the width only, unlike update(), which works out the height again too.
void ktGItem::refresh()
{
    relayoutWidth();
    ProtoGItem::refresh();
}

void ktGItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    ktItem* item = this->item();
    // The selection goes down first so that every later part lies on top of it.
    if (rowSelected(option))
        painter->fillRect(m_boundingRect, model_selection_brush());
    if (isThumbnailLayout()) {
        paintThumbnailLayout(painter, option);
    } else {
        QRectF r = m_contentRect;
        // Keeps the last cell free for the check box. urlMarkCell repeats this subtraction.
        r.setWidth(r.width() - dbp::row_height());
        if (testPanelFlag(ProtoPanel::pf_BULLETS))
            paintBullet(r, painter, option);
        paintIcons(r, painter, option);
        paintTitle(r, painter, option);
        auto* topic = dynamic_cast<ktTopic*>(item);
        if (testPanelFlag(ProtoPanel::pf_MARKED_CHILDREN) && topic && !topic->markedChildren().empty())
            paintMarkedChildren(painter);
    }
    // Comes after the title because the annotation paints its own background over whatever text
    // reaches under it.
    if (testPanelFlag(ProtoPanel::pf_ANNOTATIONS) && !m_annotation.isEmpty())
        paintAnnotation(painter, option);
    if (testPanelFlag(ProtoPanel::pf_DROPS))
        drawDropMarker(painter);
    painter->save();
    painter->setPen(QPen(selection_color(), 1));
    // One pixel up from the edge keeps the line inside the bounding rectangle, outside which Qt
    // may leave traces: a row 20 high gets it at y = 19.
    const int bottom = int(m_boundingRect.bottom()) - 1;
    painter->drawLine(QPointF(m_boundingRect.left(), bottom), QPointF(m_boundingRect.right(), bottom));
    painter->restore();
}

// Places bullet and icons, then a picture of fixed width, then the title up to the row's right
// edge. No cell is held back on the right here, which urlMarkCellFor allows for.
void ktGItem::paintThumbnailLayout(QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    QRectF r = m_contentRect;
    paintBullet(r, painter, option);
    paintIcons(r, painter, option);
    r.setWidth(kThumbWidth);
    paintThumbnail(r, painter, option);
    QRectF title(r.left() + kThumbWidth, r.top(), 0, r.height());
    title.setRight(m_boundingRect.right());
    paintTitle(title, painter, option);
}

// Draws marked children as coloured chips along the bottom of the row and records where each one
// is. The item must be a topic, which paint checks before calling.
void ktGItem::paintMarkedChildren(QPainter* painter)
{
    // Runs before the width test, so a row that has become too narrow keeps no rectangles from an
    // earlier paint.
    clearMarkedChildRects();
    auto* topic = dynamic_cast<ktTopic*>(item());
    const int rh = dbp::row_height();
    const int gap = dbp::item_gap();
    QRectF strip(m_contentRect.x() + 2 * gap, m_contentRect.bottom() - rh, 0, rh);
    // Leaves the two right-hand cells to the marks: content width 380, gap 2 and row height 20
    // give 380 - 4 - 40 = 336, and 316 when the priority mark needs its cell.
    double width = m_contentRect.width() - 2 * gap - 2 * rh;
    if (topic->toDo() > 1)
        width -= rh;
    strip.setWidth(width);
    if (strip.width() <= kMinChipStrip)
        return;
    painter->save();
    painter->setFont(*dbp::main_font());
    painter->setRenderHint(QPainter::Antialiasing, true);
    double x = strip.left();
    for (ktItem* child : topic->markedChildren()) {
        if (strip.right() - x < kMinChipStrip)
            break;
        const QString title = child->title();
        if (title.isEmpty())
            continue;
        const double full = dbp::text_width(title) + gap;
        QRectF chip(x, strip.top() + 1, full, strip.height() - 2);
        if (chip.right() > strip.right())
            chip.setRight(strip.right());
        // The map holds the child by pointer, so it takes a reference that clearMarkedChildRects
        // returns.
        child->addRef();
        m_markedChildRects[child] = chip;
        const QColor fill = dbp::paletteColor(child->color(), 0);
        painter->setPen(model_neutral_pen());
        painter->setBrush(fill);
        painter->drawRoundedRect(chip, 5, 5);
        painter->setPen(dbp::contrastColor(fill));
        painter->drawText(chip, Qt::AlignLeft | Qt::AlignVCenter, title);
        // Advances by the uncut width, so a shortened chip also ends the loop: with the strip
        // ending at 340, a chip of 60 at x = 300 is cut to 40, x becomes 360 and the next pass
        // breaks.
        x += full;
    }
    painter->restore();
}

void ktGItem::paintAnnotation(QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    const int rh = dbp::row_height();
    QRectF a = m_boundingRect;
    // Each mark shown moves the text left by a cell and 2 pixels: for width 400 and row height 20
    // it ends at 378 with one mark, at 356 with both.
    if (testPanelFlag(ProtoPanel::pf_TODO_BOX))
        a.setWidth(a.width() - rh - 2);
    if (testPanelFlag(ProtoPanel::pf_HOTSPOT_BULLET))
        a.setWidth(a.width() - rh - 2);
    painter->save();
    painter->setFont(*dbp::small_font());
    // As wide as the text drawn: its advance on the painter's device (the
    // ink bounds of the screen metrics are narrower, and drawText clips to
    // the box).
    const qreal tw = std::ceil(QFontMetricsF(painter->font(), painter->device()).horizontalAdvance(m_annotation));
    const QRectF box(a.right() - tw, a.top() + 2, tw, a.height() - 4);
    painter->setOpacity(1.0);
    const QColor bg = painter->background().color();
    if (rowSelected(option)) {
        painter->fillRect(box, model_selection_brush());
        painter->setPen(Qt::black);
    } else {
        painter->fillRect(box, bg);
        painter->setPen(dbp::contrastColor(bg));
    }
    // A view that scales its scene may set the text a pixel wider than the
    // metrics measured: its first letter is not cut off.
    painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, m_annotation);
    painter->restore();
}

// Gives the picture's top left corner in scene coordinates. The corner may lie left of or above
// the row: content x = 20 gives x = -180 in the row's own coordinates.
QPointF ktGItem::geniePos() const
{
    // The 300 x 225 picture ends at the bottom of the thumbnail cell.
    return mapToScene(QPointF(m_contentRect.x() + 100 - 300, m_contentRect.y() + m_contentRect.height() - 225));
}

void ktGItem::createSecondaryItems()
{
    createHotspotMark(this);
}

void createHotspotMark(ProtoGItem* row)
{
    // Old marks go first, so repeated calls do not pile them up and a row whose item lost its
    // hotspot ends with none.
    row->removeSecondaryItems();
    if (!row->item() || !row->item()->hasHotspot())
        return;
    auto* mark = new HotspotGItem(row);
    row->addSecondaryItem(mark);
    // Beside its row in the row's block (at scene coordinates), not at the
    // scene's top level.
    if (QGraphicsItem* block = row->gItem()->parentItem())
        mark->gItem()->setParentItem(block);
    else if (QGraphicsScene* s = row->gItem()->scene())
        s->addItem(mark);
}

// Selecting a row brings the scene's current marks to it, and deselecting hides them without
// deleting them. The base class is told in either case, also when the panel shows no marks.
void ktGItem::onSelected()
{
    ProtoPanel* panel = ProtoGItem::panel();
    ProtoScene* scene = protoScene();
    if (panel && scene && panel->testFlag(ProtoPanel::pf_CURRENT_MARKS)) {
        if (isSelected()) {
            ktItem* item = this->item();
            auto* topic = dynamic_cast<ktTopic*>(item);
            // Only a topic with a parent, the root item or a row in an annotating panel starts a
            // new set of marks. For other rows the existing marks are just moved here.
            if ((topic && topic->parentTopic()) || item->otype() == ktItem::ot_ROOT
                || panel->testFlag(ProtoPanel::pf_ANNOTATIONS)) {
                scene->removeCurrentMarks();
                if (topic && topic->folderType() == ktTopic::ft_RECYCLE)
                    scene->addCurrentMark(new CurrentMarkButton(CurrentMarkButton::cm_EMPTY_BIN));
            }
            scene->placeCurrentMarks(this, false);
        } else {
            for (CurrentMark* mark : scene->currentMarks())
                mark->graphicsItem()->hide();
        }
    }
    ProtoGItem::onSelected();
}

void ktGItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    setOpacity(1.0);
    // Calls Qt's version to repaint only, where ktGItem::update would also recompute the geometry.
    QGraphicsItem::update();
    QGraphicsItem::hoverEnterEvent(event);
}

void ktGItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    processHover(event);
    QGraphicsItem::hoverMoveEvent(event);
}

void ktGItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    end_row_hover(this);
    QGraphicsItem::hoverLeaveEvent(event);
}
