/*
 * Fills a panel with one card per listed item, places the cards in rows of equal cells and paints
 * them. A fill reads the card size preset first, because a card takes its size from the panel when
 * it is constructed; it then makes the cards, marks the layout pending and has the grid placed
 * before the decorations are added. Later refreshes move the cards only when the column count
 * changes. Painting goes through one free function that derives its whole geometry from the
 * rectangle it is given.
 */
#include "scene/index-card-panel.h"

#include "app/main-services.h"
#include "app/mark-painters.h"
#include "app/outline-filter.h"
#include "app/text-painters.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "scene/hud-button.h"
#include "scene/outline-gitem.h"
#include "scene/proto-scene.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGraphicsItem>

#define VLM_UNIT "IndexCardPanel"

namespace {
constexpr double kCardRadius = 5.0;
constexpr int kColorDarker = 300;
constexpr int kCardPenColor = 7;
// The pictures of the presets: the small thumbnail's width, the 300 x 225
// and the 100 x 75 pictures.
constexpr int kPicture3Width = 300;
const QSize kPicture1(100, 75);
const QSize kPicture3(300, 225);

// The live view's width when the scene has a view, else the width the scene itself reports, and -1
// without a scene. The -1 needs no test in refreshGItems, which raises the column count to at
// least 1.
int viewportWidth(const ProtoScene* scene)
{
    if (const QGraphicsView* v = scene ? scene->view() : nullptr)
        return v->viewport()->width();
    return scene ? scene->viewportWidth() : -1;
}

// The note text of a card body, beside the picture when there is one.
void paintBodyText(QPainter* painter, const QRectF& body, const QString& text, const QRectF* picture)
{
    draw_highlighted_wrapped_text(outline_filter_text(), painter, body, text, QString(), false, picture);
}
} // namespace

// --- panel --------------------------------------------------------------------------

IndexCardPanel::IndexCardPanel(ProtoScene* scene, double x) : ProtoPanel(scene)
{
    setWidth(kDefaultWidth);
    setX(x);
    setFlag(pf_ROW_SECONDARIES | pf_FILTER | pf_EDITABLE_TITLES);
}

void IndexCardPanel::build(double)
{
    VLM_FAIL(QStringLiteral("NA"));
}

void IndexCardPanel::createDecorations()
{
    ProtoPanel::createDecorations();
    ProtoScene* s = scene();
    if (!s)
        return;
    VlmModel* model = mainModel();
    const int letter = model ? model->cardLetter() : 0;
    const QString text = letter > 0 ? QString(QChar(letter)) : QString();
    // Added even when the text is empty, which is the case without a model or with a letter of 0.
    s->addHudButton(new HudButton(nullptr, HudButton::hb_CAPTION, text, -1, 0));
}

void IndexCardPanel::produceItems(const std::vector<ktItem*>& items)
{
    // Read before the loop: the card constructor asks the panel for this size, and both members
    // are -1 until the first fill.
    const QSize size = AppSettings::cardSize();
    m_cardWidth = size.width();
    m_cardHeight = size.height();
    const OutlineFilter& filter = outline_filter();
    const bool filtered = testFlag(pf_FILTER) && has_outline_filter();
    for (ktItem* item : items) {
        if (!item || !item->isVisible())
            continue;
        // The item the filter is scoped to gets a card whether or not its title matches.
        if (filtered && item->id() != filter.scope && !contains_no_case(filter.text, item->title()))
            continue;
        addGItem(item, new ktIndexCardGItem(item, this));
    }
    // The column count may be the same as before this fill, and refreshGItems would then leave the
    // new cards unplaced; the flag forces the placement.
    m_layoutPending = true;
    refreshGItems();
    createDecorations();
}

void IndexCardPanel::refreshGItems()
{
    const int gap = dbp::item_gap();
    const int cell = m_cardWidth + 2 * gap;
    // A pending layout with a known column count is placed with that count; otherwise the view is
    // measured. The test of cell guards the division.
    if ((!m_layoutPending || m_columns < 1) && cell > 0) {
        // A view narrower than one cell still shows one column.
        const int columns = qMax(1, int((viewportWidth(scene()) - x()) / cell));
        // With cards 200 wide and a gap of 2, a cell is 204: a view 1000 wide and a panel at x 0
        // give 4 columns. At 1010 there are still 4 and nothing moves; at 1100 there are 5 and the
        // cards are placed again.
        if (columns != m_columns) {
            m_columns = columns;
            m_layoutPending = true;
        }
    }
    const bool pending = m_layoutPending;
    m_layoutPending = false;
    if (!pending || m_columns < 1)
        return;
    // With a cell of 204, a gap of 2, the panel at x 0 and 3 columns, the cards stand at x 4, 208
    // and 412, and the fourth returns to 4 one card height and two gaps lower.
    const double left = x() + 2 * gap;
    double cx = left;
    double cy = 0;
    int inRow = 0;
    for (ProtoGItem* card : rows()) {
        card->gItem()->setPos(cx, cy);
        card->updateWithSecondaries();
        cx += cell;
        if (++inRow == m_columns) {
            inRow = 0;
            cx = left;
            cy += m_cardHeight + 2 * gap;
        }
    }
}

// --- card ---------------------------------------------------------------------------

ktIndexCardGItem::ktIndexCardGItem(ktItem* item, ProtoPanel* panel) : ProtoGItem(item, panel)
{
    // Under a panel of another kind the card takes the size of the current preset instead.
    auto* cards = dynamic_cast<IndexCardPanel*>(panel);
    const QSize size = cards ? QSize(cards->cardWidth(), cards->cardHeight()) : AppSettings::cardSize();
    m_rect = QRectF(0, 0, size.width(), size.height());
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    // QGraphicsItem leaves hover events off by default; without this hoverMoveEvent would not be
    // called.
    setAcceptHoverEvents(true);
    setOpacity(1.0);
    if (panel && panel->scene() && panel->scene()->qScene())
        panel->scene()->qScene()->addItem(this);
}

// In the card's own coordinates. The hit test and the title editor both build on this band, so
// they agree on where the title is.
QRectF ktIndexCardGItem::calcTitleRect() const
{
    return QRectF(0, 0, m_rect.width(), dbp::row_height());
}

// Neither out parameter is written, so preprocessMousePress may pass null for both.
int ktIndexCardGItem::hitTest(const QPointF& local, ktItem**, int*)
{
    return calcTitleRect().contains(local) ? hitTitle : hitBox;
}

bool ktIndexCardGItem::getTitleEditParams(QRectF& rect, QString& text, QFont& font)
{
    const QRectF band = calcTitleRect();
    rect = QRectF(band.x(), band.y(), band.width() - 2, band.height());
    ProtoGItem::getTitleEditParams(rect, text, font);
    return true;
}

void ktIndexCardGItem::createSecondaryItems()
{
    createHotspotMark(this);
}

bool ktIndexCardGItem::preprocessMousePress(const QPointF& scenePos, bool wasSelected)
{
    // The hit test works in card coordinates, while onTitleClicked below is given the scene point
    // unchanged.
    const int hit = hitTest(mapFromScene(scenePos), nullptr, nullptr);
    if (hit != hitTitle && hit != hitAfterTitle)
        return false;
    onTitleClicked(scenePos, wasSelected);
    return true;
}

void ktIndexCardGItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    processHover(event);
    QGraphicsItem::hoverMoveEvent(event);
}

void ktIndexCardGItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    // The preset is read at each paint but the rectangle is fixed at construction, so after a
    // change of preset the cards must be made again for the two to match.
    paintIndexCard(item(), painter, option, AppSettings::cardSizeId(), m_rect);
}

// --- painting -----------------------------------------------------------------------

void paintIndexCard(ktItem* item, QPainter* painter, const QStyleOptionGraphicsItem* option, int preset,
                    const QRectF& R)
{
    if (!item)
        return;
    const int rh = dbp::row_height();
    const int gap = dbp::item_gap();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(dbp::paletteColor(kCardPenColor));
    const bool selected = option && (option->state & QStyle::State_Selected);
    VlmModel* model = mainModel();
    // The selection colour belongs to the GUI model; a selected card painted without a model keeps
    // the theme's base colour. A null option counts as not selected.
    const QColor background = selected && model ? model->selectionBrush.color() : mainServices().themeBaseColor();
    painter->setBrush(background);
    painter->drawRoundedRect(R, kCardRadius, kCardRadius);
    painter->setPen(selected ? QColor(Qt::black) : dbp::contrastColor(background));
    painter->setFont(*dbp::box_label_font());

    // Example for a card 200 wide at x 0, row height 20 and gap 2: T runs from 1 to 198, the to-do
    // box starts at 178 and the priority mark at 158, which leaves the title's right edge at 156.
    // A colour band of 197 / 3 = 65.7 then starts at 90.3, and the title ends at 88.3.
    const QRectF T(R.x() + 1, R.y() + 1, R.width() - 3, rh);
    // Right to left: the to-do box, the priority mark, the colour band, then
    // the title up to them; none is drawn over another.
    QRectF titleRect = T;
    if (item->hasToDoMark()) {
        const QRect box(int(T.right() - rh), int(T.y()), rh, rh);
        const int percent = item->isProjectMember() ? item->toDoDonePercent() : 0;
        draw_check_box(painter, box, item->isToDoDone(), percent, true);
        titleRect.setRight(box.left() - gap);
        // A to-do value of 1 shows the box alone, and a done to-do loses its mark.
        if (!item->isToDoDone() && item->toDo() > 1) {
            draw_priority_mark(item, box.translated(-rh, 0), painter);
            titleRect.setRight(box.left() - rh - gap);
        }
    }
    if (item->color() != 0) {
        const QColor c = dbp::paletteColor(item->color());
        const double width = T.width() / 3;
        // Measured back from the title's current right edge, so the band clears whichever marks
        // were drawn before it.
        const QRectF band(titleRect.right() - width, T.y() + 2 * gap, width, rh - 6 * gap);
        // Saved separately so that the band's pen and brush do not carry over into the title text.
        painter->save();
        painter->setPen(c.darker(kColorDarker));
        painter->setBrush(c);
        painter->drawRoundedRect(band, kCardRadius, kCardRadius);
        painter->restore();
        titleRect.setRight(band.left() - gap);
    }
    // A title longer than its room ends in "…" where the room ends.
    draw_highlighted_elided_text(outline_filter_text(), painter, titleRect, item->title(),
                                 Qt::AlignLeft | Qt::AlignVCenter);

    // From under the title row to one unit above the card's bottom: a card 150 high at y 0 with a
    // row height of 20 has its body from 21 to 149.
    const QRectF B(T.x(), T.y() + rh, T.width(), R.bottom() - 1 - (T.y() + rh));
    painter->setFont(*dbp::small_font());
    const QString text = item->noteText(preset);
    // Comes before firstImage, so the choice between picture and text below is made on the loaded
    // attachments.
    item->ensureImagesLoaded();
    ktImageAttachment* image = item->firstImage();
    switch (preset) {
    case 1:
        // The small card shows either the picture or the text; the picture wins.
        if (image) {
            const QRectF thumb(B.x() + int((B.width() - kThumbWidth) / 2), B.y(), kThumbWidth, B.height());
            draw_image_thumb(image, painter, thumb);
        } else {
            paintBodyText(painter, B, text, nullptr);
        }
        break;
    case 2:
    case 3: {
        // The medium card shows the 300 x 225 picture alone, else the small
        // one beside the text; the large card the 768 x 1024 picture, else
        // the 300 x 225 one beside the text.
        const bool large = preset == 3;
        if (image && text.isEmpty()) {
            QRectF pic = B;
            if (!large)
                pic.setLeft(B.x() + int((B.width() - kPicture3Width) / 2));
            (large ? draw_thumbnail2 : draw_thumbnail3)(image, painter, pic.toRect());
        } else if (image) {
            const QSize size = large ? kPicture3 : kPicture1;
            // The picture takes the body's top right corner, and the same rectangle is handed to
            // the text painter so that the two are laid out together.
            const QRectF pic(QPointF(B.right() - size.width(), B.top()), QSizeF(size));
            (large ? draw_thumbnail3 : draw_thumbnail1)(image, painter, pic.toRect());
            paintBodyText(painter, B, text, &pic);
        } else {
            paintBodyText(painter, B, text, nullptr);
        }
        break;
    }
    default:
        break;
    }
    painter->restore();
}
