#pragma once
// The small pictures that outline rows, index cards, tab strips, the task
// table and the Gantt chart draw alike: the to-do check box or a task's
// progress bar, the priority mark, a project's progress disc, and image
// thumbnails with their wait and missing marks. Each draws with the given
// painter into the given rectangle, sized by row_height, and keeps no state.
// GUI thread only.

#include <QBrush>
#include <QColor>
#include <QPen>

class QPainter;
class QPixmap;
class QRect;
class QRectF;
class QSize;
class ktImageAttachment;
class ktItem;
class ktTopic;

// What marks a selected row, bar, node, card or tag everywhere (also the
// line between rows), and the grey of plain lines: the GUI model starts its
// shared brush and pen from these.
inline QColor selection_color()
{
    return QColor(182, 189, 210);
}
inline QColor neutral_color()
{
    return QColor(0x80, 0x80, 0x80);
}
// The model's shared selection brush and neutral pen; the colours above when
// no model is made (tests and harnesses paint without one).
QBrush model_selection_brush();
QPen model_neutral_pen();

// The size of an image thumbnail beside a row, a table cell or a graph node.
constexpr int kThumbWidth = 100;
constexpr int kThumbHeight = 75;

// The square of side row_height at the rectangle's top-left corner.
QRect mark_square(const QRect& rect);

// In the mark square: the empty box when drawBox; the check when done, and
// nothing more; otherwise, for percent > 0, a 7-pixel progress bar near the
// bottom whose done part is at least 2 pixels wide.
void draw_check_box(QPainter* painter, const QRect& rect, bool done, int percent, bool drawBox);
// A project member's progress (nothing below 1 % or for a summary task); a
// to-do item's box with the check when done; nothing otherwise.
void draw_item_check_box(ktItem* item, const QRect& rect, QPainter* painter);
// "Important" (to-do kind 2) or "Critical" (kind 3) for an item not done.
void draw_priority_mark(ktItem* item, const QRect& rect, QPainter* painter);
// A project topic's disc: empty without tasks, green when all are done,
// else orange with a green pie for the part done.
void draw_project_progress(ktTopic* topic, QPainter* painter, const QRect& rect);

// The image's 100 x 75, 768 x 1024 and 300 x 225 pictures, fitted into the
// rectangle; the wait mark while its download is pending, the missing mark
// when it has no picture.
void draw_thumbnail1(ktImageAttachment* image, QPainter* painter, const QRect& rect);
void draw_thumbnail2(ktImageAttachment* image, QPainter* painter, const QRect& rect);
void draw_thumbnail3(ktImageAttachment* image, QPainter* painter, const QRect& rect);
// draw_thumbnail1 into the rectangle's edges cut to integers.
void draw_image_thumb(ktImageAttachment* image, QPainter* painter, const QRectF& rect);

// The size a w x h picture is drawn at in a W x H rectangle: scaled down
// keeping its aspect ratio when it does not fit, never enlarged.
QSize fitted_pixmap_size(const QSize& pixmap, const QSize& rect);
// Draws the pixmap at that size at the rectangle's top-left corner.
void draw_pixmap_fitted(const QPixmap& pixmap, QPainter* painter, const QRect& rect);
// A 47-pixel mark centred in the rectangle: a picture that is missing, a
// download that is pending.
void draw_missing_image_mark(QPainter* painter, const QRect& rect);
void draw_pending_image_mark(QPainter* painter, const QRect& rect);

// The colour for lines on the theme's background: black on black, the
// background made darker by 300 unless it is nearly white, then #404040.
QColor theme_contrast_color();
