#pragma once
// The graphics view of every panel scene. It turns mouse presses into row
// operations (HUD buttons and current-mark buttons first, then the row's
// hit zones), opens the in-place title editor over the selected row,
// rebuilds its scene keeping the selection and focus, and keeps the
// floating buttons and the rows in step with scrolling and resizing.
//
// Only the graph policies zoom; elsewhere the view stays at 100 %. GUI
// thread only.

#include "app/vlm-graphics-view.h"
#include "scene/proto-view.h"

class OutlineSceneBase;
class ProtoGItem;
class ktItem;

class OutlineView : public VlmGraphicsView, public ProtoView {
    Q_OBJECT
public:
    // A child of the owner widget, which also becomes the ProtoView owner.
    explicit OutlineView(QWidget* owner);
    ~OutlineView() override;

    // ProtoView
    void rebuild() override;
    QGraphicsView* qView() override { return this; }
    const QGraphicsView* qView() const override { return this; }
    void scheduleSceneRectReset() override { VlmGraphicsView::scheduleSceneRectReset(); }
    QRectF titleEditSceneRect() const override;
    // The graphs keep a row height clear of the viewport's edges and start
    // below the HUD buttons.
    bool sceneFrame(double* margin, double* top) const override;
    void editTitle(bool selectAll, const QPointF* scenePos) override;
    // A title still being typed in place becomes the topic's title now
    // (before the editor moves to another row, or the database closes) and
    // the editor closes.
    void finishTitleEdit();

    // The scene, when it is an OutlineSceneBase ("expected valid
    // OutlineSceneBase object" otherwise).
    OutlineSceneBase* outlineScene() const;
    void clearSceneItems();
    // Sideways scrolling in the scenes that keep their left edge.
    void setHorizontalScroll(bool on) { m_horizontalScroll = on; }
    // The graph views fit their whole scene while auto zoom is on; off,
    // the view rebuilds.
    void setAutoZoom(bool on);
    // Scales the graph views (auto zoom goes off); other policies stay at
    // 100 % ("zoom is not supported for selected policy").
    void setZoomPercent(int percent);
    // The work-breakdown and critical-path graphs.
    bool isGraphPolicy() const;

signals:
    void onItemContextMenu(ktItem* it, QPoint pt);

public slots:
    void verticalScrollValueChanged(int value);
    void horizontalScrollValueChanged(int value);
    void delayedResetSceneBoundingRect() override;
    void onTitleEditDetached();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Auto zoom of a graph: scales the view to show the graph whole, within
    // bounds, and places the floating buttons for that scale; the row, when
    // given, is kept in sight.
    void fitGraph(OutlineSceneBase* s, ProtoGItem* row);

    // Set while a sideways scroll the view does not allow is undone.
    bool m_keepingLeftEdge = false;
};
