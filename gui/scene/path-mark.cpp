/*
 * Turns a mark's type and rectangle into a painter path once, then paints that path as often as
 * asked. build stores the type, width factor and colour beside the path, and draw reads nothing
 * else, so a new rectangle or colour needs another build. waveTo continues from the current point
 * kept in the object, which build sets together with the path's own start before the first
 * segment.
 */
#include "scene/path-mark.h"

#include <QPainter>
#include <QPen>

void PathMark::waveTo(QPainterPath& path, const QPointF& p)
{
    // The control points lie kWaveSwing off the line, but a cubic only leans towards them: between
    // two points at the same height the curve itself strays about 1.7.
    const QPointF c = m_current;
    const double dx = p.x() - c.x();
    path.cubicTo(QPointF(c.x() + dx / 3, c.y() - kWaveSwing), QPointF(c.x() + 2 * dx / 3, c.y() + kWaveSwing), p);
    m_current = p;
}

void PathMark::build(int type, int width, const QColor& color, const QRectF& rect, bool flag)
{
    m_type = type;
    m_width = width;
    m_color = color;
    QPainterPath path;
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    const double cx = x + w / 2;
    const double cy = y + h / 2;
    switch (type) {
    case pm_WAVY_UNDERLINE: {
        const double line = y + h - 5;
        m_current = QPointF(x, line);
        path.moveTo(m_current);
        // With w = 300 the steps are 10, 15, 20 and so on up to 40, ending at 175 from the left;
        // that is past the middle at 150, so the next segment runs to 300.
        double step = w / 30;
        // Segments grow by w/60 each; once one ends past the middle the
        // last one runs to the right edge.
        while (m_current.x() < x + w) {
            double nx = m_current.x() + step;
            if (m_current.x() > cx || nx > x + w)
                nx = x + w;
            waveTo(path, QPointF(nx, line));
            step += w / 60;
            if (step <= 0)
                break;
        }
        break;
    }
    case pm_WAVE: {
        const double lift = flag ? h / 5 : 0.0;
        m_current = QPointF(x, y + h - lift);
        path.moveTo(m_current);
        waveTo(path, QPointF(x + w, y + h - lift));
        break;
    }
    case pm_HIGHLIGHTER:
        path.moveTo(x + 20, cy);
        path.lineTo(x + w - 20, cy);
        break;
    case pm_LOOP:
        if (flag) {
            path.addEllipse(rect);
        } else {
            // One and a half turns over the left half: below to the middle, back above, then below
            // again. The last pass is slightly flatter, so the two lower strokes stay apart: with
            // h = 20 they reach 15 and about 14 under the centre.
            const double k = h;
            const double k2 = 0.9375 * h;
            path.moveTo(x - 10, cy);
            path.cubicTo(QPointF(x - 10, cy + k), QPointF(cx, cy + k), QPointF(cx, cy));
            path.cubicTo(QPointF(cx, cy - k), QPointF(x - 10, cy - k), QPointF(x - 10, cy));
            path.cubicTo(QPointF(x - 10, cy + k2), QPointF(cx, cy + k2), QPointF(cx, cy));
        }
        break;
    default:
        break;
    }
    m_path = path;
}

void PathMark::draw(QPainter* painter) const
{
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setRenderHint(QPainter::Antialiasing, true);
    const bool blackOnBlack =
        m_color == QColor(Qt::black) && painter->background().color() == QColor(Qt::black);
    switch (m_type) {
    case pm_HIGHLIGHTER: {
        QColor c = blackOnBlack ? QColor(30, 30, 30) : m_color;
        c.setAlpha(128);
        painter->setPen(QPen(c, 10 * m_width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        break;
    }
    case pm_WAVY_UNDERLINE:
    case pm_WAVE:
    case pm_LOOP:
        if (blackOnBlack)
            painter->setPen(QPen(QColor(30, 30, 30), m_width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        else
            painter->setPen(QPen(m_color, 2 * m_width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        break;
    // build leaves the path of such a type empty, so nothing is painted whatever the pen.
    default:
        break;
    }
    painter->drawPath(m_path);
    painter->restore();
}
