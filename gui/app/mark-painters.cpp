/*
 * Paints marks either from cached pictures or with a few painter calls. Row marks take their place
 * and size from mark_square, whatever the size of the rectangle passed in. The three thumbnail
 * painters share one template that chooses between the wait mark, the missing mark and the fitted
 * picture. The picture cache is the only state kept here and has no lock, so painting must stay on
 * one thread.
 */
#include "app/mark-painters.h"

#include "app/main-services.h"
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "frame/shared-pixmaps.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "vlm-resources.h"

#include <QHash>
#include <QPainter>

#define VLM_UNIT "paint-utils"

namespace {
const QColor kBarBack(0x80, 0x80, 0xc0);
const QColor kBarDone(0x80, 0xc0, 0x80);
const QColor kDiscOutline(0x40, 0x40, 0x40);
const QColor kDiscDone(0x78, 0xc5, 0x20);
const QColor kDiscTodo(0xf7, 0xac, 0x64);
constexpr int kMarkSize = 47;

// The pictures of this file, loaded once from the resource root and kept
// for the process (a pixmap must not outlive the application object, and a
// static would).
const QPixmap& picture(const char* name)
{
    static auto* cache = new QHash<QString, QPixmap>;
    const QString key = QLatin1String(name);
    auto it = cache->find(key);
    if (it == cache->end()) {
        vlm::initResources();
        // A picture that fails to load is cached as a null pixmap too, so it is not tried again.
        it = cache->insert(key, QPixmap(dbp::resourceRoot() + key));
    }
    // The reference points into the hash and a later insert may move the entries: draw with it at
    // once, don't keep it.
    return *it;
}

void drawScaled(QPainter* painter, const char* name, const QRect& target)
{
    painter->drawPixmap(target, picture(name));
}

void drawCentredMark(QPainter* painter, const QRect& rect, const char* name)
{
    // QRect's right() is left + width - 1, so a width of 100 at left 0 gives (99 - 47) / 2 = 26.
    // In a rectangle narrower than the mark the offset turns negative and the mark sticks out on
    // both sides.
    const int x = rect.left() + (rect.right() - rect.left() - kMarkSize) / 2;
    const int y = rect.top() + (rect.bottom() - rect.top() - kMarkSize) / 2;
    painter->drawPixmap(x, y, picture(name));
}

template <class Picture>
void drawThumbnail(ktImageAttachment* image, QPainter* painter, const QRect& rect, Picture make)
{
    if (!image)
        return;
    // Tested before make runs, so a pending image is never asked for its picture.
    if (image->isDownloadPending()) {
        draw_pending_image_mark(painter, rect);
        return;
    }
    const QPixmap pix = make(image);
    if (pix.isNull())
        draw_missing_image_mark(painter, rect);
    else
        draw_pixmap_fitted(pix, painter, rect);
}
} // namespace

QRect mark_square(const QRect& rect)
{
    const int rh = dbp::row_height();
    // Both corners belong to a QRect, hence the - 1: a row height of 20 spans 0 to 19.
    return QRect(QPoint(rect.left(), rect.top()), QPoint(rect.left() + rh - 1, rect.top() + rh - 1));
}

void draw_check_box(QPainter* painter, const QRect& rect, bool done, int percent, bool drawBox)
{
    const QRect square = mark_square(rect);
    if (drawBox)
        drawScaled(painter, "box-rect.png", square);
    if (done) {
        drawScaled(painter, "check.png", square);
        return;
    }
    if (percent <= 0)
        return;
    painter->save();
    const QRect bar(QPoint(square.left() + 1, square.bottom() - 10), QPoint(square.right() - 2, square.bottom() - 4));
    painter->fillRect(bar, kBarBack);
    // With a bar 17 wide, 50 % gives 8 pixels, while 5 % gives 0 and is raised to 2 so that a
    // started task shows. Nothing caps percent at 100 here; draw_item_check_box passes anything
    // above 99 as done, which returns earlier.
    const int doneWidth = qMax(2, int(bar.width() * percent / 100.0));
    painter->fillRect(QRect(bar.left(), bar.top(), doneWidth, bar.height()), kBarDone);
    painter->restore();
}

void draw_item_check_box(ktItem* item, const QRect& rect, QPainter* painter)
{
    if (!item)
        return;
    if (item->isProjectMember()) {
        const int p = item->toDoDonePercent();
        const auto* topic = dynamic_cast<const ktTopic*>(item);
        if (p < 1 || (topic && topic->hasChildren()))
            return;
        draw_check_box(painter, rect, p > 99, p, false);
    } else if (item->hasToDoMark()) {
        draw_check_box(painter, rect, item->isToDoDone(), 0, true);
    }
}

void draw_priority_mark(ktItem* item, const QRect& rect, QPainter* painter)
{
    if (!item || item->isToDoDone())
        return;
    if (item->toDo() == 2)
        drawScaled(painter, "red-exclamation.png", mark_square(rect));
    else if (item->toDo() == 3)
        drawScaled(painter, "exclamation-in-circle.png", mark_square(rect));
}

void draw_project_progress(ktTopic* topic, QPainter* painter, const QRect& rect)
{
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected topic"));
        return;
    }
    if (topic->folderType() != ktTopic::ft_PROJECT) {
        VLM_FAIL(QStringLiteral("expected topic project"));
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(kDiscOutline);
    const qint64 n = topic->summaryCount();
    const qint64 d = topic->summarySum();
    const qint64 total = n * 100;
    // Must come before the comparison below: with no tasks total is 0, so a sum of 0 would pass as
    // all done.
    if (n == 0) {
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(rect);
    } else if (d >= total) {
        painter->setBrush(kDiscDone);
        painter->drawEllipse(rect);
    } else {
        painter->setBrush(kDiscTodo);
        painter->drawEllipse(rect);
        // The sum is measured against 100 per task: 4 tasks with a sum of 250 give 250 * 360 / 400
        // = 225 degrees. drawPie counts in sixteenths of a degree, anticlockwise from three
        // o'clock.
        const int degrees = int(d * 360.0 / total);
        painter->setBrush(kDiscDone);
        painter->drawPie(rect, 0, degrees * 16);
    }
    painter->restore();
}

void draw_thumbnail1(ktImageAttachment* image, QPainter* painter, const QRect& rect)
{
    drawThumbnail(image, painter, rect, [](ktImageAttachment* i) { return i->thumbnail1(); });
}

void draw_thumbnail2(ktImageAttachment* image, QPainter* painter, const QRect& rect)
{
    drawThumbnail(image, painter, rect, [](ktImageAttachment* i) { return i->thumbnail2(); });
}

void draw_thumbnail3(ktImageAttachment* image, QPainter* painter, const QRect& rect)
{
    drawThumbnail(image, painter, rect, [](ktImageAttachment* i) { return i->thumbnail3(); });
}

void draw_image_thumb(ktImageAttachment* image, QPainter* painter, const QRectF& rect)
{
    dbp::RectEdges e;
    dbp::rectToEdges(rect, e);
    draw_thumbnail1(image, painter, QRect(QPoint(e.left, e.top), QPoint(e.right, e.bottom)));
}

QSize fitted_pixmap_size(const QSize& pixmap, const QSize& rect)
{
    const int w = pixmap.width();
    const int h = pixmap.height();
    const int W = rect.width();
    const int H = rect.height();
    // Guards the division by h; the invalid size returned counts as empty, so draw_pixmap_fitted
    // draws nothing.
    if (h == 0 || H == 0)
        return QSize();
    if (W >= w && H >= h)
        return pixmap;
    const double a = double(w) / h;
    if (a > 1) {
        // Wide pictures try the full width first: 400 x 200 in 100 x 75 becomes 100 x 50, but in
        // 100 x 40 the height limits it to 80 x 40.
        const int h2 = int(W / a);
        if (H < h2)
            return QSize(int(H * a), H);
        return QSize(W, h2);
    }
    // A picture no wider than high but wider than the rectangle at full
    // height is fitted to the width instead, so it never overflows.
    const int w2 = int(H * a);
    if (w2 > W)
        return QSize(W, int(W / a));
    return QSize(w2, H);
}

void draw_pixmap_fitted(const QPixmap& pixmap, QPainter* painter, const QRect& rect)
{
    const QSize size = fitted_pixmap_size(pixmap.size(), rect.size());
    if (size.isEmpty())
        return;
    if (size == pixmap.size()) {
        painter->drawPixmap(rect.topLeft(), pixmap);
        return;
    }
    // Keeping the ratio can come out a pixel short of size: 300 x 400 scaled to 50 x 66 gives 49 x
    // 66. Drawing into a rectangle of size evens that out.
    const QPixmap scaled = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter->drawPixmap(QRect(rect.topLeft(), size), scaled);
}

void draw_missing_image_mark(QPainter* painter, const QRect& rect)
{
    drawCentredMark(painter, rect, "pazzle.png");
}

void draw_pending_image_mark(QPainter* painter, const QRect& rect)
{
    drawCentredMark(painter, rect, "wait-blue.png");
}

QColor theme_contrast_color()
{
    const QColor background = mainServices().themeBackgroundColor();
    // black() is 255 less the largest of red, green and blue, so a pure yellow counts as 0, like
    // white, and gets the dark grey.
    const int k = background.black();
    if (k == 255)
        return QColor(0, 0, 0);
    if (k >= 10)
        return background.darker(300);
    return QColor(0x40, 0x40, 0x40);
}

QBrush model_selection_brush()
{
    const VlmModel* model = mainModel();
    return model ? model->selectionBrush : QBrush(selection_color());
}

QPen model_neutral_pen()
{
    const VlmModel* model = mainModel();
    return model ? model->neutralPen : QPen(neutral_color());
}
