/*
 * Sets up a scroll-bar-free view and feeds Qt's kinetic scroller along one axis. The scroller asks
 * through a ScrollPrepare event, which is answered from the hidden scroll bars; other events go to
 * the base class. Scene resets run later from a single-shot timer and end in a signal.
 */
#include "app/vlm-graphics-view.h"

#include <QScrollBar>
#include <QScrollPrepareEvent>
#include <QScroller>
#include <QTimer>

VlmGraphicsView::VlmGraphicsView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent)
{
    setUpView();
}

VlmGraphicsView::VlmGraphicsView(QWidget* parent) : QGraphicsView(parent)
{
    setUpView();
}

void VlmGraphicsView::setUpView()
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QScroller::grabGesture(this, QScroller::LeftMouseButtonGesture);
    setDragMode(QGraphicsView::ScrollHandDrag);
    m_verticalKinetic = true;
}

void VlmGraphicsView::scheduleSceneRectReset()
{
    QTimer::singleShot(kResetDelayMs, this, &VlmGraphicsView::delayedResetSceneBoundingRect);
}

void VlmGraphicsView::delayedResetSceneBoundingRect()
{
    if (m_scrollHomeOnReset) {
        // Cleared before scrolling, so one request scrolls home on one reset only.
        m_scrollHomeOnReset = false;
        horizontalScrollBar()->setValue(0);
    }
    emit onResetSceneBoundingRect();
}

bool VlmGraphicsView::event(QEvent* event)
{
    if (event->type() != QEvent::ScrollPrepare)
        return QGraphicsView::event(event);
    auto* prepare = static_cast<QScrollPrepareEvent*>(event);
    prepare->setViewportSize(size());
    if (m_verticalKinetic) {
        // The width of the range is 0, so a flick cannot move the view sideways; the other branch
        // does the same for the height.
        prepare->setContentPosRange(QRectF(0, 0, 0, verticalScrollBar()->maximum()));
        prepare->setContentPos(QPointF(0, verticalScrollBar()->value()));
    } else {
        prepare->setContentPosRange(QRectF(0, 0, horizontalScrollBar()->maximum(), 0));
        prepare->setContentPos(QPointF(horizontalScrollBar()->value(), 0));
    }
    prepare->accept();
    return true;
}
