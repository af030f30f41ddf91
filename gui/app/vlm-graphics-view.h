#pragma once
// The graphics view every panel view derives from (the outline view, the
// tab view, the header views of the Gantt chart and the task table): no
// scroll bars, the scene at the top left, kinetic scrolling with the left
// mouse button, hand dragging, and a scene-rectangle reset 10 ms after it is
// asked for.

#include <QGraphicsView>

class VlmGraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr int kResetDelayMs = 10;

    explicit VlmGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);
    explicit VlmGraphicsView(QWidget* parent = nullptr);

    // Calls delayedResetSceneBoundingRect() once, 10 ms later.
    void scheduleSceneRectReset();

    // The direction of kinetic (flick) scrolling: vertical (the default) or
    // horizontal (the tab view).
    bool verticalKinetic() const { return m_verticalKinetic; }
    void setVerticalKinetic(bool on) { m_verticalKinetic = on; }

    // The next delayed reset also scrolls horizontally back to x 0 (a main
    // tab switch: the new view starts at its left edge).
    void scrollHomeOnNextReset() { m_scrollHomeOnReset = true; }
    bool scrollsHomeOnNextReset() const { return m_scrollHomeOnReset; }

signals:
    void onResetSceneBoundingRect();

public slots:
    // Emits onResetSceneBoundingRect(). Views that size their scene
    // recompute it first and then call this.
    virtual void delayedResetSceneBoundingRect();

protected:
    // Tells the kinetic scroller the view's size and the scroll range and
    // position along the kinetic direction.
    bool event(QEvent* event) override;

private:
    void setUpView();

    bool m_verticalKinetic = true;
    bool m_scrollHomeOnReset = false;
};
