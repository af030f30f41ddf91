#pragma once

#include "editors/card-holder.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

// The grip that resizes a popup card (and moves it outside its square).
class CardHolder::ResizeButton : public QWidget {
public:
    explicit ResizeButton(CardHolder* card);
    QRect gripRect() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CardHolder* m_card;
    QPoint m_pos;
    bool m_resize = false;
};
