#pragma once
// The view side of the panel scenes: rebuilding the scene while keeping the
// selection, the visible area, in-place title editing. Mixed into the one
// view class (OutlineView, a VlmGraphicsView); the framework reaches the
// QGraphicsView only through qView(). GUI thread only.

#include <QRectF>

class OutlineTitleEdit;
class ProtoGItem;
class ktItem;
class QGraphicsView;
class QObject;
class QPointF;

class ProtoView {
public:
    // owner: the window or dialog that hosts the view; it receives
    // "currentItemChanged" and the deferred rebuilds of its rows. May be
    // null (rows then rebuild the main view).
    explicit ProtoView(QObject* owner) : m_owner(owner) {}
    virtual ~ProtoView() = default;
    ProtoView(const ProtoView&) = delete;
    ProtoView& operator=(const ProtoView&) = delete;

    // Rebuilds the scene keeping selection, zoom and focus.
    virtual void rebuild() = 0;
    virtual QGraphicsView* qView() = 0;
    virtual const QGraphicsView* qView() const = 0;
    // Recomputes the scene rectangle 10 ms later.
    virtual void scheduleSceneRectReset() = 0;
    // Room to keep around a scene's rows, in scene units: the margin on
    // every side and the room above them (floating buttons and margin).
    // False: none, the scene rectangle is the items' bounds.
    virtual bool sceneFrame(double* margin, double* top) const
    {
        (void)margin;
        (void)top;
        return false;
    }
    // The scene rectangle around the in-place title editor; empty here.
    virtual QRectF titleEditSceneRect() const { return QRectF(); }
    // In-place editing of the selected row's title, the text cursor at the
    // character under scenePos when one is given.
    virtual void editTitle(bool selectAll, const QPointF* scenePos) = 0;

    // Selects the row when it is not, focuses it and scrolls its left end
    // into view.
    void showGItem(ProtoGItem* row);
    // The item the next rebuild selects (a stored item only).
    void setReselectItem(const ktItem* item);

    QObject* owner() const { return m_owner; }
    void setOwner(QObject* owner) { m_owner = owner; }
    OutlineTitleEdit* titleEditor() const { return m_titleEditor; }
    int zoom() const { return m_zoomPercent; }
    bool horizontalScroll() const { return m_horizontalScroll; }
    bool autoZoom() const { return m_autoZoom; }
    int reselectItemId() const { return m_reselectItemId; }

protected:
    QObject* m_owner;
    OutlineTitleEdit* m_titleEditor = nullptr;
    int m_zoomPercent = 100;
    bool m_horizontalScroll = false;
    bool m_autoZoom = true;
    int m_reselectItemId = -1;
};
