/*
 * Draws a preview that unfolds from the bottom of its item. The source image and the item's
 * rectangle must be set before prepare(), which derives the frame's size and two offsets per row
 * from them. renderFrame() then clears the frame, samples the source by nearest pixel in steps of
 * 1/256 and requests a repaint, in which paint() copies the finished frame.
 */
#include "scene/genie-item.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace {
double logistic(double x)
{
    return 1.0 - 1.0 / (std::exp(x) + 1.0);
}
} // namespace

void GenieItem::setSource(const QPixmap& pixmap)
{
    m_source = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void GenieItem::prepare()
{
    const int fw = int(rect().width());
    const int fh = int(rect().height());
    m_frame = QImage(qMax(fw, 0), qMax(fh, 0), QImage::Format_ARGB32_Premultiplied);
    m_curve.assign(size_t(qMax(fh, 0)), CurveRow());
    const double lo = logistic(-3.0);
    const double hi = logistic(3.0);
    const int sw = m_source.width();
    for (int i = 0; i < fh; ++i) {
        // Rescaled so that row 0 gets exactly 0. With fw equal to sw, right stays 0 while left
        // grows with i, so lower rows narrow towards the right edge.
        const double t = (logistic(6.0 * i / fh - 3.0) - lo) / (hi - lo);
        m_curve[size_t(i)].left = int(fw * t);
        m_curve[size_t(i)].right = int((fw - sw) * t);
    }
}

void GenieItem::renderFrame(int step)
{
    if (m_frame.isNull())
        return;
    m_frame.fill(Qt::transparent);
    const int sw = m_source.width();
    const int sh = m_source.height();
    const int fw = m_frame.width();
    const int fh = m_frame.height();
    // The frame must hold the source and its curve (the scene gives the
    // item the source's own size).
    if (sw > fw || sh > fh || int(m_curve.size()) != fh)
        return;
    const int r = 255 - qBound(0, step, 255);
    // Up to step 127 k stays 255 and the picture only rises; after that the curve fades to 0. With
    // fh = sh = 256, step 0 gives top 255 and one row, step 255 gives top 0 and 256 rows at scale
    // 1.
    const int k = qMin(2 * r, 255);
    const int top = fh * r / 256;
    const int n = (fh - sh) * k / 256 - top + sh;
    if (n <= 0)
        return;
    const int vy = sh * 256 / n;
    int sy = 0;
    for (int i = 0; i < n && top + i < fh; ++i) {
        const CurveRow& c = m_curve[size_t(top + i)];
        const int left = c.left * k / 256;
        const int right = c.right * k / 256;
        const int w = right - left + sw;
        const int srcRow = qMin(sy / 256, sh - 1);
        if (w > 0 && srcRow >= 0) {
            const int vx = sw * 256 / w;
            const auto* src = reinterpret_cast<const quint32*>(m_source.constScanLine(srcRow));
            auto* dst = reinterpret_cast<quint32*>(m_frame.scanLine(top + i));
            for (int j = 0; j < w; ++j) {
                const int x = left + j;
                if (x >= 0 && x < fw)
                    dst[x] = src[qMin(j * vx / 256, sw - 1)];
            }
        }
        sy += vy;
    }
    update();
}

void GenieItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->drawImage(QPointF(0, 0), m_frame);
}
