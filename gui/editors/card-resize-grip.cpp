/*
 * Turns mouse drags on a popup card into geometry changes. A press inside the bottom square
 * chooses resizing, a press elsewhere chooses moving, and the choice holds for the moves that
 * follow.
 */
#include "editors/card-resize-grip.h"

#include "frame/diag.h"
#include "frame/shared-pixmaps.h"

#include <QMouseEvent>
#include <QPainter>

#define VLM_UNIT "CardHolder"

CardHolder::ResizeButton::ResizeButton(CardHolder* card) : QWidget(card), m_card(card)
{
    setMinimumSize(30, 30);
}

QRect CardHolder::ResizeButton::gripRect() const
{
    // At 30 by 200 pixels this is the square from y 170 to the bottom edge.
    return QRect(0, height() - width(), width(), width());
}

void CardHolder::ResizeButton::mousePressEvent(QMouseEvent* event)
{
    if (m_card->kind() != ck_POPUP)
        VLM_FAIL(QStringLiteral("expected popup card"));
    m_pos = event->globalPos();
    m_resize = gripRect().contains(event->pos());
}

void CardHolder::ResizeButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_card->kind() != ck_POPUP)
        VLM_FAIL(QStringLiteral("expected popup card"));
    // Screen coordinates, because the widget itself shifts as the card moves.
    const QPoint d = event->globalPos() - m_pos;
    if (m_resize)
        m_card->resize(m_card->width() + d.x(), m_card->height() + d.y());
    else
        m_card->move(m_card->pos() + d);
    m_pos = event->globalPos();
}

void CardHolder::ResizeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    dbp::drawPixmapFile(&p, QStringLiteral(":vlm/images/unix/resizable.png"), QRectF(gripRect()));
}
