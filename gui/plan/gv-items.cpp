/*
 * Draws the boxes and labels of the graph views and handles selection, hover and presses on them.
 * Both item types enter the panel's scene from their constructors and take their colours from the
 * selection state and the theme background. GVItem lays its content out afresh in each paint,
 * working from the header line down to the image, the title and the marks, and keeps the resulting
 * rectangles in members, so its layout accessors mean something only after a paint. Its size is
 * set separately, by the constructor and updateWithSecondaries.
 */
#include "plan/gv-items.h"

#include "app/main-services.h"
#include "app/mark-painters.h"
#include "app/outline-filter.h"
#include "app/text-painters.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "plan/graph-builder.h"
#include "scene/hotspot-gitem.h"
#include "scene/proto-panel.h"
#include "scene/proto-scene.h"
#include "scene/proto-view.h"
#include "scene/row-hover.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#define VLM_UNIT "gv-items"

namespace {

constexpr double kCornerRadius = 5.0;
constexpr int kThumbIndent = 5;
constexpr int kPillDarker = 300;

bool optionSelected(const QStyleOptionGraphicsItem* option)
{
    return option && (option->state & QStyle::State_Selected);
}

// Tolerates a null panel, a panel without a scene and a scene without a Qt scene: the item then
// stays outside any scene and its creator still owns it. Otherwise the Qt scene takes ownership.
void addToPanelScene(ProtoPanel* panel, QGraphicsItem* item)
{
    ProtoScene* s = panel ? panel->scene() : nullptr;
    if (s && s->qScene())
        s->qScene()->addItem(item);
}

} // namespace

// --- GVItem ---------------------------------------------------------------------------

GVItem::GVItem(ktItem* item, ProtoPanel* panel, double width, double height)
    : QGraphicsRectItem(0, 0, width, height), ProtoGItem(item, panel)
{
    setFlags(ItemIsSelectable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    setOpacity(1.0);
    addToPanelScene(panel, this);
}

GVItem::~GVItem() = default;

void GVItem::onSelected()
{
    ProtoScene* s = protoScene();
    // The cloud is shared by the scene: it is created only while the scene has no current marks,
    // and later selections just move the existing marks to the newly selected box. A deselected
    // box skips both steps but still refreshes its secondary items and the viewport.
    if (s && isSelected() && s->currentMarks().isEmpty()) {
        auto* cloud = new CurrentMarkCloud(CurrentMarkCloud::cc_SELECTED);
        s->addCurrentMark(cloud);
    }
    if (s && isSelected())
        s->placeCurrentMarks(this, true);
    updateSecondaryItems();
    if (ProtoView* v = protoView())
        if (QGraphicsView* qv = v->qView())
            qv->viewport()->update();
    ProtoGItem::onSelected();
}

QRectF GVItem::calcTitleRect() const
{
    VLM_FAIL(QStringLiteral("NA"));
    return QRectF();
}

bool GVItem::getTitleEditParams(QRectF& rect, QString& text, QFont& font)
{
    rect = QGraphicsRectItem::rect();
    ProtoGItem::getTitleEditParams(rect, text, font);
    return true;
}

void GVItem::updateWithSecondaries()
{
    prepareGeometryChange();
    double w = 0;
    double h = 0;
    taskNodeSize(item(), w, h);
    auto* builder = dynamic_cast<GraphVizBuilder*>(ProtoGItem::panel());
    // Without a graph builder as panel the size falls back to 96 pixels per inch, so a node of 2
    // by 0.5 inches becomes 192 by 48 pixels.
    const QSizeF px = builder ? builder->inchesToPixels(w, h) : QSizeF(w * 96.0, h * 96.0);
    setRect(0, 0, px.width(), px.height());
}

void GVItem::createSecondaryItems()
{
    // Old secondary items go first, even when the item no longer has a hotspot; this way repeated
    // calls neither pile up marks nor leave a stale one.
    removeSecondaryItems();
    if (!item()->hasHotspot())
        return;
    auto* mark = new HotspotGItem(this);
    addSecondaryItem(mark);
    if (scene())
        scene()->addItem(mark);
}

bool GVItem::preprocessMousePress(const QPointF& scenePos, bool wasSelected)
{
    // The press is claimed only for the two title hits. For any other hit kind nothing has been
    // done when false is returned.
    const int kind = hitTestScene(scenePos);
    if (kind != hitTitle && kind != hitAfterTitle)
        return false;
    onTitleClicked(scenePos, wasSelected);
    return true;
}

void GVItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    processHover(event);
    QGraphicsRectItem::hoverMoveEvent(event);
}

void GVItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    end_row_hover(this);
    QGraphicsRectItem::hoverLeaveEvent(event);
}

void GVItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    ktItem* it = item();
    const QRectF r = rect();
    const int lh = dbp::box_label_height();
    const bool selected = optionSelected(option);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    const QColor fill = selected ? selection_color() : mainServices().themeBackgroundColor();
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    // The default size holds the image's place while its thumbnail is null, so the title still
    // leaves room for it.
    QSize thumb(kThumbWidth, kThumbHeight);
    ktImageAttachment* image = it->firstImage();
    if (image) {
        const QPixmap pm = image->thumbnail1();
        if (!pm.isNull())
            thumb = pm.size();
    }
    painter->drawRoundedRect(r, kCornerRadius, kCornerRadius);

    QRectF text(r.x(), r.y() + lh, r.width(), r.height() - lh);
    // A copy, because the item's own font attributes are applied to it and must not leak into the
    // shared main font.
    QFont font = *dbp::main_font();
    if (hasFontAttributes(it->fontAttr()))
        dbp::applyFontAttributes(it->fontAttr(), font);
    painter->setFont(font);
    painter->setPen(selected ? QColor(Qt::black) : dbp::contrastColor(fill));

    // Cleared on every paint; otherwise a box that has lost its image would go on reporting the
    // old rectangle.
    m_thumbRect = QRectF();
    if (image) {
        m_thumbRect = text;
        // Moving the left or top edge of a QRectF keeps the opposite edge and so changes the size,
        // which is why width and height are set after the edges. A thumbnail 40 high in a text
        // area 60 high starts 10 below its top. The title then begins at the thumbnail's right
        // edge.
        m_thumbRect.setLeft(text.left() + kThumbIndent);
        m_thumbRect.setTop(text.top() + (text.height() - thumb.height()) / 2);
        m_thumbRect.setWidth(thumb.width());
        m_thumbRect.setHeight(thumb.height());
        text.setLeft(m_thumbRect.x() + m_thumbRect.width());
    }
    m_titleArea = text;

    painter->drawLine(QPointF(r.x(), r.y() + lh), QPointF(r.x() + r.width(), r.y() + lh));

    // Header fields, spread over the width with separators between them.
    const QStringList fields = taskHeaderFields(it);
    painter->save();
    painter->setFont(*dbp::box_label_font());
    // The width left over by the texts is shared equally among the fields, with at least 2 pixels
    // each. With a box 200 wide, four fields and 140 of text, gap is 15 and half is 7; if the
    // first field is 30 wide, the second starts at 45 and the separator between them stands at 38.
    const double gap = qMax(2.0, (r.width() - dbp::text_width(fields.join(QString()), dbp::box_label_font()))
                                     / fields.size());
    const int half = int(gap / 2);
    QRectF field = r;
    m_separators.clear();
    const QFontMetricsF fm(*dbp::box_label_font());
    for (int i = 0; i < fields.size(); ++i) {
        painter->drawText(field, Qt::AlignLeft | Qt::AlignTop, fields[i]);
        field.setLeft(field.left() + fm.boundingRect(fields[i]).width() + gap);
        if (i + 1 < fields.size()) {
            const double x = field.left() - half;
            painter->drawLine(QPointF(x, field.top()), QPointF(x, r.y() + lh));
            m_separators.append(x);
        }
    }
    painter->restore();

    if (image)
        draw_image_thumb(image, painter, m_thumbRect);

    draw_highlighted_wrapped_text(outline_filter_text(), painter, text, it->title(), it->outlineLabel(), false);

    // One row at the top of the title area, used to place the colour pill and the priority mark.
    // The colour pill fills its right third: a text area 153 wide gives a row of 150 and a pill of
    // 50. Both are painted after the title and so lie over it.
    const QRectF pill(text.x() + 1, text.y() + 1, text.width() - 3, dbp::row_height());
    if (it->color() != 0) {
        const QColor c = dbp::paletteColor(it->color(), 0);
        painter->setBrush(c);
        painter->setPen(c.darker(kPillDarker));
        const int gapPx = dbp::item_gap();
        painter->drawRoundedRect(QRectF(pill.x() + pill.width() - pill.width() / 3, pill.y() + 2 * gapPx,
                                        pill.width() / 3, dbp::row_height() - 6 * gapPx),
                                 kCornerRadius, kCornerRadius);
    }
    // Only open to-dos with a value above 1 get a mark. It sits at the right end of the row, on
    // top of the colour pill if there is one.
    if (it->hasToDoMark() && !it->isToDoDone() && it->toDo() > 1) {
        QRect mark = pill.toRect();
        mark.setLeft(mark.right() - dbp::row_height());
        draw_priority_mark(it, mark, painter);
    }
    painter->restore();
}

// --- GVGraphLabel -------------------------------------------------------------------------

GVGraphLabel::GVGraphLabel(GraphVizBuilder* owner, const QString& text, int width, int height)
    : QGraphicsRectItem(0, 0, width, height), m_owner(owner), m_text(text)
{
    setOpacity(1.0);
    addToPanelScene(owner ? owner->ownerPanel() : nullptr, this);
}

void GVGraphLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const QRectF r = rect();
    const bool selected = optionSelected(option);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setFont(m_ellipse == 1 ? *dbp::title_font() : *dbp::main_font());
    const QColor fill = selected ? selection_color() : mainServices().themeBackgroundColor();
    painter->setBrush(QBrush(fill, Qt::SolidPattern));
    if (m_ellipse == 1)
        painter->drawEllipse(r);
    else
        painter->drawRoundedRect(r, kCornerRadius, kCornerRadius);
    // The pen is changed only after the outline is drawn, so the contrast colour applies to the
    // text and not to the border.
    painter->setPen(selected ? QColor(Qt::black) : dbp::contrastColor(fill));
    draw_highlighted_wrapped_text(outline_filter_text(), painter, r, m_text, QString(), true);
    painter->restore();
}
