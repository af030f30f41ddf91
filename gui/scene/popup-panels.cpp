/*
 * Paints the popups' selectable entries and applies the pressed one. A panel's build creates the
 * entries and passes them to placeEntry, which registers and positions them. The base entry paints
 * the hover background and the check mark, then leaves the rest to paintEntry. A press runs
 * onClick, after which the base class starts the delayed close, even when onClick returned early.
 * Entries that change an item fetch it through panel and popup at the press, so they have to cope
 * with null.
 */
#include "scene/popup-panels.h"

#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/mark-painters.h"
#include "app/outline-services.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "model/misc-items.h"
#include "scene/popup-menu.h"
#include "sync/bk-job.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#define VLM_UNIT "PopupMenu"

namespace {
constexpr int kColorCount = 16;
// Indices 0 to 7 fill the left column and 8 to 15 the right one. There are only two columns, so a
// seventeenth colour would land on top of entry 8.
constexpr int kColorRows = 8;
constexpr int kMarkCount = 4;
constexpr double kMarkRowFactor = 1.5;
constexpr int kLayoutCount = 6;
constexpr int kLayoutsPerRow = 3;
constexpr int kHoverRadius = 5;
const QColor kMarkColor(30, 30, 30);

// The narrowest a column may be, and its width from a text never shown.
double columnWidth(const QString& measure)
{
    return qMax(10, dbp::text_width(measure));
}

// The hotspot popup the entry lives in; null in another popup.
HotspotPopup* hotspotPopupOf(const PopupItem* entry)
{
    // The cast also gives null when the entry has no popup at all, so callers need just one check.
    return dynamic_cast<HotspotPopup*>(entry->popup());
}
} // namespace

// --- entries -------------------------------------------------------------------------------------

PopupItem::PopupItem(PopupPanel* panel, double width, double height)
    : ProtoGItem(new ktToolItem, panel),
      m_rect(0, 0, width, height),
      m_popupPanel(panel),
      m_toolItem(static_cast<ktToolItem*>(item()))
{
    // Without this Qt delivers no hover events to the item and m_hovered would stay false.
    setAcceptHoverEvents(true);
    setOpacity(1.0);
    if (panel && panel->scene() && panel->scene()->qScene())
        panel->scene()->qScene()->addItem(this);
}

PopupItem::~PopupItem()
{
    // The row base took a reference of its own with addRef, which it releases in its destructor
    // after this body has run.
    m_toolItem->release();
}

PopupMenu* PopupItem::popup() const
{
    return m_popupPanel ? m_popupPanel->popup() : nullptr;
}

void PopupItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_hovered) {
        // Saved and restored so that the missing pen and the selection brush do not leak into
        // paintEntry.
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(model_selection_brush());
        painter->drawRoundedRect(m_rect, kHoverRadius, kHoverRadius);
        painter->restore();
    }
    // The check mark is a square as high as the entry, starting at x 2. With a row height of 20 it
    // covers 2 to 21, just left of a colour entry's box, which starts at 22.
    if (m_checked) {
        const int side = int(m_rect.height());
        painter->drawPixmap(
            QRect(2, int(m_rect.y()), side, side), QPixmap(QStringLiteral(":vlm/images/unix/check.png")));
    }
    paintEntry(painter);
}

void PopupItem::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = true;
    QGraphicsItem::update();
}

void PopupItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = false;
    QGraphicsItem::update();
}

void PopupItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    // The entry stands after onClick: a box of a refused write that closes
    // the popup only queues its deletion (it deletes itself on close).
    onClick();
    // The popup is the timer's context object: if it is destroyed before the delay is over, Qt
    // drops the call instead of closing a dead widget.
    if (PopupMenu* p = popup())
        QTimer::singleShot(PopupMenu::kCloseDelayMs, p, &QWidget::close);
}

// --- panels --------------------------------------------------------------------------------------

PopupPanel::PopupPanel(ProtoScene* scene, PopupMenu* popup, double x, double width, quint32 flags)
    : ProtoPanel(scene), m_popup(popup)
{
    setX(x);
    setWidth(width);
    setFlag(flags);
}

ktItem* PopupPanel::popupItem() const
{
    return m_popup ? m_popup->item() : nullptr;
}

void PopupPanel::placeEntry(PopupItem* entry, double x, double y)
{
    // Registered under the entry's own tool item, not under the item the popup works on.
    addGItem(entry->item(), entry);
    entry->setPos(x, y);
}

// --- colours -------------------------------------------------------------------------------------

ColorSelectPanel::ColorSelectPanel(ProtoScene* scene, PopupMenu* popup)
    : PopupPanel(scene, popup, 0, columnWidth(QStringLiteral("colors in two columns with boxes")), pf_SINGLE_GUIDE)
{
}

void ColorSelectPanel::build(double y)
{
    const ktItem* target = popupItem();
    const double step = dbp::row_height() + 1;
    for (int i = 0; i < kColorCount; ++i) {
        auto* entry = new ColorItem(this, i);
        // An item whose colour is outside 0 to 15 leaves every entry unchecked.
        if (target && target->color() == i)
            entry->setChecked(true);
        const double column = i < kColorRows ? 0.0 : width() / 2;
        // With a panel width of 200 and a row height of 20 the step is 21, so entry 10 goes 100 to
        // the right and 42 down (row 2 of the second column).
        placeEntry(entry, x() + column, y + (i % kColorRows) * step);
    }
    createDecorations();
}

ColorSelectPanel::ColorItem::ColorItem(ColorSelectPanel* panel, int colorIndex)
    : PopupItem(panel, panel->width() / 2, dbp::row_height()), m_index(colorIndex)
{
}

void ColorSelectPanel::ColorItem::onClick()
{
    ktItem* target = popupPanel()->popupItem();
    // With a job still running the press changes nothing, yet the popup closes all the same.
    if (!target || !dbp::isBKJobIdle())
        return;
    HotspotPopup* hotspot = hotspotPopupOf(this);
    // Read first: a refused write's box may close the popup with this entry.
    const int index = m_index;
    // The popup keeps no reference on its item, and two writes follow.
    const HeldItem held(target);
    // The level is -1 both outside a hotspot popup and when no size is checked.
    target->setHotspotLevel(hotspot ? hotspot->checkedSize() : -1);
    outlineServices().setHotspotColor(target, index);
}

void ColorSelectPanel::ColorItem::paintEntry(QPainter* painter)
{
    const int h = int(m_rect.height());
    painter->save();
    painter->setPen(model_neutral_pen());
    painter->setBrush(dbp::paletteColor(m_index, 0));
    painter->drawRect(QRect(h + 2, 2, h, h));
    painter->setFont(*dbp::main_font());
    painter->setPen(Qt::black);
    // With a row height of 20 the box spans 22 to 42 and the text area starts at 46; the name is
    // aligned to the right edge of what remains.
    const QRectF text(2 * h + 6, 0, m_rect.width() - (2 * h + 6), m_rect.height());
    painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, dbp::colorName(m_index));
    painter->restore();
}

// --- marks ---------------------------------------------------------------------------------------

MarkSelectPanel::MarkSelectPanel(ProtoScene* scene, PopupMenu* popup, double x)
    : PopupPanel(scene, popup, x, columnWidth(QStringLiteral("colors in two columns")), pf_SINGLE_GUIDE)
{
}

void MarkSelectPanel::build(double y)
{
    const double step = kMarkRowFactor * dbp::row_height() + 1;
    // Kinds count from 1, hence the minus one: with a row height of 20 the step is 31 and kind 3
    // stands 62 below the top.
    for (int kind = 1; kind <= kMarkCount; ++kind)
        placeEntry(new MarkItem(this, kind), x(), y + (kind - 1) * step);
    createDecorations();
}

MarkSelectPanel::MarkItem::MarkItem(MarkSelectPanel* panel, int markKind)
    : PopupItem(panel, panel->width(), kMarkRowFactor * dbp::row_height()), m_kind(markKind)
{
    // The base classes are complete by now, so m_rect already has the entry's size and the shape
    // can be built to fit it.
    PathMark::build(markKind, 2, kMarkColor, m_rect, false);
}

void MarkSelectPanel::MarkItem::onClick()
{
    ktItem* target = popupPanel()->popupItem();
    if (!target)
        return;
    HotspotPopup* hotspot = hotspotPopupOf(this);
    // The size choice exists only in the hotspot popup; in another popup the press is reported and
    // the item stays as it is.
    if (!hotspot) {
        VLM_FAIL(QStringLiteral("expected HotspotPopup"));
        return;
    }
    const int size = hotspot->checkedSize();
    // The colour entry passes -1 on as the level; here an unchecked size turns into 1.
    outlineServices().setHotspotMark(target, m_kind, size == -1 ? 1 : size);
}

void MarkSelectPanel::MarkItem::paintEntry(QPainter* painter)
{
    PathMark::draw(painter);
}

// --- to-do priorities ----------------------------------------------------------------------------

ToDoSelectPanel::ToDoSelectPanel(ProtoScene* scene, PopupMenu* popup)
    : PopupPanel(scene, popup, 0, columnWidth(QStringLiteral("Priority Important")), pf_SINGLE_GUIDE)
{
}

void ToDoSelectPanel::build(double y)
{
    const double step = dbp::row_height() + 1;
    placeEntry(new ToDoItem(this, 0, true), x(), y);
    // "Retired" takes row 0, so the priority doubles as the row number: "Critical" (3) stands
    // three steps below it.
    for (int priority = 1; priority <= 3; ++priority)
        placeEntry(new ToDoItem(this, priority, false), x(), y + priority * step);
    createDecorations();
}

ToDoSelectPanel::ToDoItem::ToDoItem(ToDoSelectPanel* panel, int priority, bool retiredEntry)
    : PopupItem(panel, panel->width(), dbp::row_height()), m_priority(priority), m_retired(retiredEntry)
{
}

QString ToDoSelectPanel::ToDoItem::text() const
{
    // Tested first because the retired entry has priority 0, which the switch would turn into an
    // empty text.
    if (m_retired)
        return QStringLiteral("Retired");
    switch (m_priority) {
    case 1:
        return QStringLiteral("Normal");
    case 2:
        return QStringLiteral("Important");
    case 3:
        return QStringLiteral("Critical");
    default:
        return QString();
    }
}

void ToDoSelectPanel::ToDoItem::onClick()
{
    ktItem* target = popupPanel()->popupItem();
    if (!target || !dbp::isBKJobIdle())
        return;
    // Read first: a refused write's box may close the popup with this entry.
    const bool retired = m_retired;
    const int priority = m_priority;
    const HeldItem held(target);
    // Retiring skips setToDo, and an item that is already retired is not written again.
    if (retired) {
        if (!target->isRetired())
            target->setRetired(true);
    } else {
        if (target->isRetired())
            target->setRetired(false);
        // The item's done percentage is passed back in, so that choosing a priority does not reset
        // the progress.
        target->setToDo(priority, target->toDoDonePercent());
    }
    // An item without a parent topic is reported, but the main view is still updated below.
    if (ktTopic* parent = target->parentTopic())
        parent->rebuildMarkedChildren();
    else
        VLM_FAIL(QStringLiteral("expected valid parent ") + target->toDebugString());
    mainServices().updateMainView(op_UNKNOWN, false);
}

void ToDoSelectPanel::ToDoItem::paintEntry(QPainter* painter)
{
    const int rh = dbp::row_height();
    QString icon;
    // Only "Important" and "Critical" have an icon. The text starts at row height plus 4 in each
    // entry, so the labels line up with or without one.
    if (!m_retired && m_priority == 2)
        icon = QStringLiteral(":vlm/images/unix/red-exclamation.png");
    else if (!m_retired && m_priority == 3)
        icon = QStringLiteral(":vlm/images/unix/exclamation-in-circle.png");
    if (!icon.isEmpty())
        painter->drawPixmap(QRect(0, 0, rh, rh), QPixmap(icon));
    painter->save();
    painter->setFont(*dbp::main_font());
    painter->setPen(Qt::black);
    const QRectF text(rh + 4, 0, m_rect.width() - (rh + 4), m_rect.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, this->text());
    painter->restore();
}

// --- workspace layouts ---------------------------------------------------------------------------

MenuNLayoutPanel::MenuNLayoutPanel(ProtoScene* scene, PopupMenu* popup)
    : PopupPanel(scene, popup, 0, 2 * dbp::item_gap() + 3 * kEntrySize, 0)
{
}

void MenuNLayoutPanel::build(double y)
{
    // With a gap of 5 the step is 60; type 4 is column 1 (4 % 3) of row 1 (4 / 3), so it goes 60
    // right and 60 down.
    const int step = 2 * dbp::item_gap() + kEntrySize;
    for (int type = 0; type < kLayoutCount; ++type)
        placeEntry(
            new NLayoutItem(this, type), x() + (type % kLayoutsPerRow) * step, y + (type / kLayoutsPerRow) * step);
    createDecorations();
}

MenuNLayoutPanel::NLayoutItem::NLayoutItem(MenuNLayoutPanel* panel, int layoutType)
    : PopupItem(panel, kEntrySize, kEntrySize), m_type(layoutType)
{
}

void MenuNLayoutPanel::NLayoutItem::onClick()
{
    // Acts on the workspace and not on an item, so this entry works in a popup opened without one.
    outlineServices().setWorkspaceLayoutType(m_type);
}

void MenuNLayoutPanel::NLayoutItem::paintEntry(QPainter* painter)
{
    const QRectF r = m_rect;
    const QPointF c = r.center();
    painter->save();
    painter->setPen(model_neutral_pen());
    // The current layout is asked for at each paint, not stored when the entry is made.
    if (m_type == outlineServices().workspaceLayoutType())
        painter->setBrush(model_selection_brush());
    else
        painter->setBrush(Qt::NoBrush);
    painter->drawRect(r);
    const QLineF across(r.left(), c.y(), r.right(), c.y());
    // Type 0 draws no line and stays one pane. Types 1 and 2 split it into two, stacked or side by
    // side; 3 is one pane above two, 4 is two above one, and 5 is four panes.
    switch (m_type) {
    case 1:
        painter->drawLine(across);
        break;
    case 2:
        painter->drawLine(QLineF(c.x(), r.top(), c.x(), r.bottom()));
        break;
    case 3:
        painter->drawLine(across);
        painter->drawLine(QLineF(c.x(), c.y(), c.x(), r.bottom()));
        break;
    case 4:
        painter->drawLine(across);
        painter->drawLine(QLineF(c.x(), r.top(), c.x(), c.y()));
        break;
    case 5:
        painter->drawLine(across);
        painter->drawLine(QLineF(c.x(), r.top(), c.x(), r.bottom()));
        break;
    default:
        break;
    }
    painter->restore();
}
