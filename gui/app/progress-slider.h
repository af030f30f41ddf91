#pragma once
// A clickable percent-done bar (the title form and the completion editor):
// a click sets the next multiple of 10 above the pressed position.

#include <QWidget>

class ktItem;

class ProgressSlider : public QWidget {
    Q_OBJECT
public:
    // Fixed size: 1.5 times the size of ".....Completed: 100%....." in the
    // base font.
    explicit ProgressSlider(QWidget* parent = nullptr);

    // Binds the item (not referenced: the form that owns the slider holds
    // it) and shows its percent done.
    void setItem(ktItem* item);
    ktItem* item() const { return m_item; }
    int percent() const { return m_percent; }
    // The user clicked since the item was bound.
    bool changedByUser() const { return m_changedByUser; }
    // The value was taken: a later click counts again.
    void clearChangedByUser() { m_changedByUser = false; }

signals:
    void progressChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ktItem* m_item = nullptr;
    int m_percent = 0;
    bool m_changedByUser = false;
};
