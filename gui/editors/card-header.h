#pragma once

#include "editors/card-holder.h"

#include <QPoint>
#include <QWidget>

// The header of workspace and popup cards: the title, the pin or the
// pen at the left, the layout menu or the close button at the right.
class CardHolder::Header : public QWidget {
public:
    explicit Header(CardHolder* card);
    // Zones: 0 the pen of a popup card, 1 the pin of other cards, 3 the
    // right square, 4 the rest.
    int hitZone(const QPoint& pos) const;
    bool isActive() const;
    // The text drawn: "-----" without item, else the title, preceded
    // by "[count]" when the item has more than one image.
    QString headerText() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CardHolder* m_card;
    QPoint m_pos;
};
