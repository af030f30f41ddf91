/*
 * Sizes, draws and handles presses on two kinds of scene item: floating HUD buttons and tool rows.
 * A HudButton takes its size from its type and text in calcSize(), and paint() divides that
 * rectangle with the same gaps and fonts, so the two have to change together. A press either
 * dismisses a hint or is queued to the receiver. A ProtoToolItem draws its title or a strip of
 * buttons according to its style; layoutButtons() gives the strip the rectangles used for both
 * drawing and hit testing.
 */
#include "scene/hud-button.h"

#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "model/hints.h"
#include "model/misc-items.h"
#include "scene/proto-panel.h"
#include "scene/proto-scene.h"

#include <QGraphicsScene>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QTextLayout>

#include <cmath>

#define VLM_UNIT "hud-button"

namespace {
constexpr double kFloatingZ = 0.05;

// Looked up on each call, so a changed application palette shows at the next paint.
QColor buttonColor()
{
    return QGuiApplication::palette().color(QPalette::Button);
}

// The pen of the texts and lines of the captions, separators and hints.
QPen captionPen(QPainter* painter, bool fromBackground)
{
    // darker(200) halves the brightness, so a background of (200,200,200) gives (100,100,100).
    // Black stays black when darkened and would hide the text, hence the fixed grey, which also
    // replaces the plain black pen on such a background.
    const QColor bg = painter->background().color();
    QColor c = fromBackground ? bg.darker(200) : QColor(Qt::black);
    if (bg == QColor(Qt::black))
        c = QColor(80, 80, 80);
    return QPen(c, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
} // namespace

// --- HUD buttons ------------------------------------------------------------------

HudButton::HudButton(QObject* receiver, int type, const QString& text, int id, int data)
    : m_receiver(receiver), m_id(id), m_text(text), m_data(data), m_type(type)
{
    calcSize();
}

HudButton::HudButton(QObject* receiver, int id, const QString& text, const QString& iconPath)
    : m_receiver(receiver), m_id(id), m_text(text), m_iconPath(iconPath), m_data(0), m_type(hb_BUTTON)
{
    calcSize();
}

// The hint number is kept as the button's data, because onPressed() needs it to record which hint
// was dismissed. There is no receiver to notify.
HudButton::HudButton(int hintNumber)
    : m_receiver(nullptr), m_id(kHintId), m_text(viewHint(hintNumber)), m_data(hintNumber), m_type(hb_HINT)
{
    calcSize();
    setOpacity(0.9);
}

// Shared by wrappedHintHeight() and paint(): with different wrap modes the painted text could take
// more lines than the height allows for.
QTextOption HudButton::hintTextOption()
{
    QTextOption option(Qt::AlignVCenter | Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

namespace {
// The height of the hint's text wrapped to the width, laid out as it is
// painted.
double wrappedHintHeight(const QString& text, int width)
{
    QTextLayout layout(text, *dbp::bold_font());
    layout.setTextOption(HudButton::hintTextOption());
    layout.beginLayout();
    double lines = 0;
    // createLine() returns an invalid line once the text is used up. The width has to be set
    // before the height is read, since setting it is what lays the line out. Lines get no position
    // because only their heights count: three lines of 15.4 add up to 46.2, rounded up to 47.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines += line.height();
    }
    layout.endLayout();
    return std::ceil(lines);
}
} // namespace

// Starts from a square of one row height, which separators and boxed captions keep; a line break
// keeps the width but has no height. Calling it again replaces the whole rectangle, including any
// width set from outside.
void HudButton::calcSize()
{
    const int gap = dbp::item_gap();
    const int rh = dbp::row_height();
    double w = rh;
    double h = rh;
    switch (m_type) {
    case hb_BUTTON:
        if (!m_iconPath.isEmpty() && m_text.isEmpty()) {
            m_iconOnly = true;
            w = h = 2 * rh;
        } else {
            // The text's share is its width plus four gaps. An icon adds one row height and a gap,
            // exactly what paint() takes off the left before it draws the text box.
            w = dbp::text_width(m_text, dbp::main_font()) + 4 * gap;
            if (!m_iconPath.isEmpty())
                w += rh + gap;
            h = 1.5 * rh;
        }
        break;
    case hb_SEPARATOR:
        break;
    case hb_LINE_BREAK:
        h = 0;
        break;
    case hb_CAPTION:
        w = dbp::text_width(m_text, dbp::hud_font()) + 4 * gap;
        h = dbp::text_height(m_text, dbp::hud_font());
        break;
    case hb_BOXED_CAPTION:
        break;
    case hb_HINT: {
        // In a view narrower than the widest hint, the hint wraps to the
        // view's width (never below room for a word or two).
        // A word longer than such a line is broken, not cut.
        const double limit =
            m_maxWidth < 0 ? kHintMaxWidth : qBound(double(kHintTextX + 2 * rh), m_maxWidth - gap, double(kHintMaxWidth));
        // In a narrow view the wrap width is two gaps less than the rectangle paint() gives the
        // text, so the painted lines do not outgrow the measured height. With a view of 300 and a
        // gap of 4, limit is 296 and w comes back to 300, provided neither bound of qBound
        // applies.
        const int wrap = limit >= kHintMaxWidth ? kHintWrapWidth : int(limit) - kHintTextX - gap;
        w = dbp::text_width(m_text, dbp::bold_font()) + kHintTextX;
        if (w > limit && limit >= kHintMaxWidth) {
            w = limit + gap;
            h = wrappedHintHeight(m_text, wrap);
        } else if (w > limit) {
            w = limit + gap;
            // A hint that wraps to a single short line still gets the height of an unwrapped one.
            h = qMax(1.5 * rh, wrappedHintHeight(m_text, wrap) + 2 * gap);
        } else {
            h = 1.5 * rh;
        }
        break;
    }
    default:
        break;
    }
    // The button paints itself; no pen widens its bounds beyond its size.
    setPen(Qt::NoPen);
    setRect(0, 0, w, h);
    // The button keeps its pixel size when the view is zoomed; only its position follows the
    // transformation.
    setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
    setZValue(kFloatingZ);
}

void HudButton::setMaxWidth(double width)
{
    // Only hints depend on the available width. Returning on an equal width spares a new text
    // layout and geometry change.
    if (m_type != hb_HINT || width == m_maxWidth)
        return;
    m_maxWidth = width;
    prepareGeometryChange();
    calcSize();
}

// Reports the press as handled for every type, including separators and captions.
bool HudButton::onPressed()
{
    if (m_type == hb_HINT && m_id == kHintId) {
        setEnabled(false);
        hide();
        AppSettings::setHintShown(m_data);
    } else if (m_receiver) {
        // Queued, so the receiver runs after this press has been dealt with and may then delete
        // the button. The method is looked up by name at run time: it must be invokable with two
        // ints, and a renamed one fails without a compile error. Qt drops the call if the receiver
        // is destroyed first.
        QMetaObject::invokeMethod(m_receiver, "outlineHudButtonPressed", Qt::QueuedConnection, Q_ARG(int, m_id),
                                  Q_ARG(int, m_data));
    }
    return true;
}

void HudButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF r = rect();
    const int gap = dbp::item_gap();
    painter->save();
    switch (m_type) {
    case hb_BUTTON: {
        painter->setRenderHint(QPainter::Antialiasing, true);
        QRectF textArea = r;
        if (!m_iconPath.isEmpty()) {
            // An icon alone fills the button's full height; beside a text it is one row high,
            // centred vertically at the left edge.
            const double s = m_iconOnly ? r.height() : dbp::row_height();
            const double ix = m_text.isEmpty() ? r.x() + (r.width() - s) / 2 : r.x();
            const QRectF icon(ix, r.y() + (r.height() - s) / 2, s, s);
            painter->setPen(QPen(Qt::gray, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(icon);
            painter->drawPixmap(icon.toRect(), QPixmap(m_iconPath));
            textArea.setLeft(r.x() + s + gap);
        }
        if (!m_text.isEmpty()) {
            const QColor fill = buttonColor();
            // Without a main model the outline is drawn with whatever pen is already set.
            if (VlmModel* model = mainModel())
                painter->setPen(model->neutralPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(textArea, 5, 5);
            painter->setFont(*dbp::main_font());
            painter->setPen(dbp::contrastColor(fill));
            painter->drawText(textArea, Qt::AlignCenter, m_text);
        }
        break;
    }
    case hb_SEPARATOR:
        painter->setPen(captionPen(painter, true));
        painter->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        break;
    case hb_CAPTION:
        painter->setPen(captionPen(painter, true));
        painter->setFont(*dbp::hud_font());
        painter->drawText(r, Qt::AlignCenter, m_text);
        break;
    case hb_BOXED_CAPTION:
        painter->setPen(buttonColor());
        painter->setBrush(buttonColor());
        painter->drawRect(r);
        painter->setPen(captionPen(painter, false));
        painter->setFont(*dbp::bold_font());
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, m_text);
        break;
    case hb_HINT: {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 255, 175));
        painter->drawRoundedRect(r, 10, 10);
        const QRectF bulb(r.x() + kHintIconX, r.y() + (r.height() - kHintIconSize) / 2, kHintIconSize,
                          kHintIconSize);
        painter->drawPixmap(bulb.toRect(), QPixmap(QStringLiteral(":vlm/images/unix/outline-bulb.png")));
        painter->setPen(captionPen(painter, false));
        painter->setFont(*dbp::bold_font());
        painter->drawText(QRectF(r.x() + kHintTextX, r.y(), r.width() - kHintTextX, r.height()), m_text,
                          hintTextOption());
        break;
    }
    default:
        break;
    }
    painter->restore();
}

// Keeps the height but moves the rectangle's origin to (0,0). A null item is ignored.
void setItemWidth(QGraphicsRectItem* item, double width)
{
    if (!item)
        return;
    // setRect announces the geometry change itself.
    item->setRect(0, 0, width, item->rect().height());
}

// --- tool items ----------------------------------------------------------------------

namespace {
ktToolItem* newToolItem()
{
    return new ktToolItem;
}
} // namespace

// m_toolItem is read back through item(), so the base class must be constructed first; the cast
// holds because that item was created as a ktToolItem just before. Without a panel the row has
// width 0 and joins no scene.
ProtoToolItem::ProtoToolItem(ProtoPanel* panel)
    : ProtoGItem(newToolItem(), panel), m_toolItem(static_cast<ktToolItem*>(item()))
{
    // The row took its own reference; ours is dropped in the destructor.
    m_rect = QRectF(0, 0, panel ? panel->width() : 0.0, dbp::row_height());
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    setOpacity(1.0);
    if (panel && panel->scene() && panel->scene()->qScene())
        panel->scene()->qScene()->addItem(this);
}

ProtoToolItem::~ProtoToolItem()
{
    m_toolItem->release();
}

// An override wins before the item is looked at, so a row with an override needs no item for its
// title.
QString ProtoToolItem::title() const
{
    if (!m_titleOverride.isEmpty())
        return m_titleOverride;
    if (!item()) {
        VLM_FAIL(QStringLiteral("expected item"));
        return QString();
    }
    return item()->title();
}

void ProtoToolItem::setRect(const QRectF& r)
{
    // Has to come before the assignment: the scene still needs the old bounds to update its index
    // and repaint the area being left.
    QGraphicsItem::prepareGeometryChange();
    m_rect = r;
}

void ProtoToolItem::setButtons(const QList<Button>& buttons)
{
    m_style = ts_BUTTONS;
    m_buttons = buttons;
    const int gap = dbp::item_gap();
    const int rh = dbp::row_height();
    double w = 0;
    // Reserves two row heights and a gap for an icon whether or not the button has one. With a
    // text of 60, a gap of 4 and rows of 20 that is 144, while layoutButtons() uses only 100 for a
    // button without an icon; the rest stays free at the right end.
    for (const Button& b : m_buttons)
        w += dbp::text_width(b.text, dbp::bold_font()) + 11 * gap + 2 * rh;
    // Set before layoutButtons(), which takes the origin and height of the buttons from m_rect.
    setRect(QRectF(0, 0, w, 2 * rh));
    layoutButtons();
}

// Packs the buttons from the left without space between them, in item coordinates. The padding of
// ten gaps belongs to the button's own rectangle, so a press beside the text still hits it.
void ProtoToolItem::layoutButtons()
{
    const int gap = dbp::item_gap();
    double x = m_rect.x();
    for (Button& b : m_buttons) {
        const double start = x;
        if (!b.iconPath.isEmpty())
            x += kButtonIconSize + gap;
        x += dbp::text_width(b.text, dbp::bold_font()) + 10 * gap;
        b.rect = QRectF(start, m_rect.y(), x - start, m_rect.height());
    }
}

QRectF ProtoToolItem::calcTitleRect() const
{
    return QRectF(m_rect.x(), m_rect.y(), dbp::text_width(title(), dbp::main_font()), m_rect.height());
}

bool ProtoToolItem::preprocessMousePress(const QPointF& scenePos, bool)
{
    // The button rectangles are in item coordinates, so the scene position is converted before any
    // test.
    const QPointF p = mapFromScene(scenePos);
    qCDebug(vlmLog) << "ProtoToolItem::preprocessMousePress" << p;
    if (m_style != ts_BUTTONS) {
        // A command id of 0 means no command: a row without one falls back to onClick(), and a
        // button without one does nothing.
        if (m_commandId != 0)
            async_call(m_commandId, m_commandData);
        else
            onClick();
        return true;
    }
    for (const Button& b : m_buttons) {
        qCDebug(vlmLog) << "r" << b.rect;
        if (!b.rect.contains(p))
            continue;
        qCDebug(vlmLog) << "hit set-button" << b.text;
        // The buttons differ only in their command id; the data passed along is the row's. A press
        // that hits no button still counts as handled.
        if (b.commandId != 0)
            async_call(b.commandId, m_commandData);
    }
    return true;
}

void ProtoToolItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF r = m_rect;
    const int gap = dbp::item_gap();
    painter->save();
    if (isSelected()) {
        if (VlmModel* model = mainModel())
            painter->fillRect(r, model->selectionBrush);
        // Applies to the text drawn below, as the styles set fonts but no text colour of their
        // own.
        painter->setPen(Qt::black);
    }
    const QString t = title();
    switch (m_style) {
    case ts_PLAIN: {
        painter->setFont(*dbp::main_font());
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, t);
        // The extra text shares the title's rectangle and is only aligned to the other side, so a
        // long title can run into it.
        const QString extra = extraText();
        if (!extra.isEmpty())
            painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, extra);
        if (!m_iconPath.isEmpty()) {
            const double x = r.x() + dbp::text_width(t, dbp::main_font()) + 1;
            painter->drawPixmap(QRectF(x, r.y(), r.height(), r.height()).toRect(), QPixmap(m_iconPath));
        }
        break;
    }
    case ts_ICON_TITLE: {
        QRectF textArea = r;
        if (!m_iconPath.isEmpty()) {
            painter->drawPixmap(QRectF(r.x(), r.y(), r.height(), r.height()).toRect(), QPixmap(m_iconPath));
            textArea.setLeft(r.x() + r.height() + gap);
        }
        painter->setFont(*dbp::main_font());
        painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, t);
        break;
    }
    case ts_FRAMED: {
        painter->setRenderHint(QPainter::Antialiasing, true);
        // Kept so that the grey of the frame does not carry over to the title, which stays black
        // on a selected row.
        const QPen textPen = painter->pen();
        painter->setPen(QColor(64, 64, 64));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(r.x() + gap, r.y(), r.width() - 3 * gap, r.height()), 3, 3);
        const double half = r.height() / 2;
        // The icon is half the row's height and centred vertically: in a row of 20 it is 10 high
        // and starts at 5.
        if (!m_iconPath.isEmpty())
            painter->drawPixmap(QRectF(r.x() + gap, r.y() + half / 2, half, half).toRect(), QPixmap(m_iconPath));
        painter->setPen(textPen);
        painter->setFont(*dbp::main_font());
        painter->drawText(QRectF(r.x() + half, r.y(), r.width() - half, r.height()), Qt::AlignCenter, t);
        break;
    }
    case ts_BUTTONS: {
        // The drawn extents are the rectangles the presses are tested against.
        layoutButtons();
        painter->setFont(*dbp::bold_font());
        const int icon = kButtonIconSize;
        for (const Button& b : m_buttons) {
            double x = b.rect.x();
            if (!b.iconPath.isEmpty()) {
                painter->drawPixmap(QRectF(x, r.y() + (r.height() - icon) / 2, icon, icon).toRect(),
                                    QPixmap(b.iconPath));
                x += icon + gap;
            }
            const int tw = dbp::text_width(b.text, dbp::bold_font());
            painter->drawText(QRectF(x, r.y(), tw + gap, r.height()), Qt::AlignLeft | Qt::AlignVCenter, b.text);
        }
        break;
    }
    default:
        break;
    }
    painter->restore();
}
