/*
 * Paints a percent bar for the bound item and turns presses into steps of ten. Binding copies the
 * item's percentage; a press changes only that copy, sets the changed flag and emits
 * progressChanged, so the item itself is not written here. Without an item, presses are ignored
 * and nothing is painted.
 */
#include "app/progress-slider.h"

#include "app/main-services.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "model/ktitem.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
const QColor kBarColor(0xb0, 0xd7, 0xb0);
}

ProgressSlider::ProgressSlider(QWidget* parent) : QWidget(parent)
{
    const QSize text = dbp::text_size(QStringLiteral(".....Completed: 100%....."));
    setFixedSize(int(text.width() * 1.5), int(text.height() * 1.5));
}

void ProgressSlider::setItem(ktItem* item)
{
    m_item = item;
    m_percent = item ? item->progressPercent() : 0;
    m_changedByUser = false;
    update();
}

void ProgressSlider::mousePressEvent(QMouseEvent* event)
{
    if (!m_item)
        return;
    const double v = event->pos().x() / (width() / 100.0);
    // Presses inside the widget give 10 to 100, never 0: at width 200, x 50 gives v 25 and so 30
    // percent, and x 40, exactly 20, also gives 30.
    m_percent = 10 + 10 * int(std::floor(v / 10));
    m_changedByUser = true;
    qCDebug(vlmLog) << "<< per_val" << v << m_percent;
    update();
    emit progressChanged();
}

void ProgressSlider::paintEvent(QPaintEvent*)
{
    if (!m_item)
        return;
    MainServices& gs = mainServices();
    const QColor fg = gs.themeForegroundColor();
    const int w = width();
    const int h = height();
    const QRect frame(QPoint(0, 0), QPoint(w - 1, h - 1));
    const Qt::BrushStyle style = isEnabled() ? Qt::SolidPattern : Qt::CrossPattern;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(fg);
    p.setBrush(QBrush(gs.themeBackgroundColor(), style));
    p.drawRect(frame);
    if (m_percent > 0) {
        // Capped inside the frame: at width 200, 100 percent gives 200, cut to 198.
        const int right = qMin(frame.left() + int(m_percent * w / 100), frame.right() - 1);
        p.setBrush(QBrush(kBarColor, style));
        p.drawRect(QRect(QPoint(frame.left(), frame.top()), QPoint(right, frame.bottom())));
    }
    p.setFont(*dbp::main_font());
    p.setPen(fg);
    p.drawText(frame, Qt::AlignCenter, QStringLiteral("Completed:%1%").arg(m_percent));
    for (int k = 10; k <= 90; k += 10) {
        const int x = int(k * w / 100);
        p.drawLine(x, frame.bottom(), x, frame.bottom() - 5);
    }
}
