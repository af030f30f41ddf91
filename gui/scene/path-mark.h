#pragma once
// A hand-drawn-looking stroke laid over a title: a wavy underline, a single
// wave, a highlighter bar or a loop. The hotspot mark of outline rows, the
// shapes of the mark selector and the hotspot preview of the topic form
// build and paint it. GUI thread only.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

class PathMark {
public:
    enum Type { pm_NONE = 0, pm_WAVY_UNDERLINE = 1, pm_WAVE = 2, pm_HIGHLIGHTER = 3, pm_LOOP = 4 };
    // How far a wave swings above and below its line.
    static constexpr double kWaveSwing = 6.0;

    virtual ~PathMark() = default;

    // Stores type, width factor and colour and builds the stroke for the
    // rectangle. The flag raises the single wave by a fifth of the height
    // and makes the loop an ellipse.
    virtual void build(int type, int width, const QColor& color, const QRectF& rect, bool flag);
    // Paints the stroke; a black mark on a black background in dark grey.
    void draw(QPainter* painter) const;
    // One swing up and one down from the current point to p, which becomes
    // current.
    void waveTo(QPainterPath& path, const QPointF& p);

    int type() const { return m_type; }
    int width() const { return m_width; }
    QColor color() const { return m_color; }
    const QPainterPath& path() const { return m_path; }

private:
    int m_type = pm_NONE;
    int m_width = 0;
    QColor m_color = QColor(Qt::red);
    QPointF m_current;
    QPainterPath m_path;
};
