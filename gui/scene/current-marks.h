#pragma once
// Small items the scene places over its rows: the current-item marks beside
// the selected row (a command button beside the selected recycle bin) and
// the frame around the in-place title editor. They belong to the scene they
// were added to, which deletes them when it is cleared. GUI thread only.

#include <QGraphicsRectItem>
#include <QString>

class ProtoGItem;

// An item attached to the selected row.
class CurrentMark {
public:
    virtual ~CurrentMark() = default;
    // Places the mark next to the row; x is where the previous mark began
    // (0 for the first); returns where this one begins.
    virtual double place(ProtoGItem* row, double x) = 0;
    virtual QGraphicsItem* graphicsItem() = 0;
    // Hides the graphics item and forgets the row.
    void hide();
    // The row the mark was last placed at; null after hide().
    ProtoGItem* target() const { return m_target; }

protected:
    ProtoGItem* m_target = nullptr;
};

// A labelled command button beside the selected row (kind 3 "empty Bin"
// beside the recycle bin).
class CurrentMarkButton : public QGraphicsRectItem, public CurrentMark {
public:
    enum Kind { cm_EMPTY_BIN = 3 };

    explicit CurrentMarkButton(int kind);

    // Right edge at x (or three row heights left of the row's right end),
    // vertically centred on a one-line row.
    double place(ProtoGItem* row, double x) override;
    QGraphicsItem* graphicsItem() override { return this; }
    QString label() const;
    int kind() const { return m_kind; }
    int context() const { return m_context; }
    // The view calls it for a press on the button; always true.
    bool onPressed();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_context = -1;
    int m_kind;
};

// The frame around the in-place title editor.
class TitleEditFrame : public QGraphicsRectItem {
public:
    TitleEditFrame() = default;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    // Presses go on to the items below.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
};
