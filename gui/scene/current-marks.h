#pragma once
// Small items the scene places over its rows: the current-item marks beside
// the selected row (a command button beside the selected recycle bin, a
// halo or dotted frame around a node of the graph views) and the frame
// around the in-place title editor. They belong to the scene they were
// added to, which deletes them when it is cleared. GUI thread only.

#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QString>

class ProtoGItem;

// Items that show something over a row but take no press of their own: Qt
// handles the press and the release, then they go on to the items below.
template <class Base>
class PassThroughPresses : public Base {
public:
    using Base::Base;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        Base::mousePressEvent(event);
        event->ignore();
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override
    {
        Base::mouseReleaseEvent(event);
        event->ignore();
    }
};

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
    using CurrentMark::hide;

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

// A halo (kinds 1 and 2) or a dotted frame (kind 3) around a node of the
// graph views. It never keeps the row it was placed at, so the scene places
// it again at every selection and never hides it as a current mark.
class CurrentMarkCloud : public PassThroughPresses<QGraphicsRectItem>, public CurrentMark {
public:
    enum Kind {
        cc_SELECTED = 1, // the selected node of a graph view
        cc_ROOT = 2,     // the graph's root node
        cc_CURRENT = 3,  // the node of the outline's current item
    };

    explicit CurrentMarkCloud(int kind);
    using CurrentMark::hide;

    // Around the node: kinds 1 and 2 a tenth larger, kind 3 one row height
    // larger, centred on it. Returns 0.
    double place(ProtoGItem* node, double x) override;
    QGraphicsItem* graphicsItem() override { return this; }
    int kind() const { return m_kind; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_kind;
};

// The frame around the in-place title editor; presses go on to the items
// below.
class TitleEditFrame : public PassThroughPresses<QGraphicsRectItem> {
public:
    TitleEditFrame() = default;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
