#pragma once
// The two headers above the project views of the outline window: the
// calendar above the Gantt chart (week dates and day letters, scrolling
// horizontally with the chart) and the summary line with the column
// captions above the task table (a press opens the project dialog). Each
// header shows one painted rectangle in a small scene of its own and
// follows a control view it is told of. GUI thread only.

#include "app/vlm-graphics-view.h"

#include <QDate>
#include <QGraphicsRectItem>
#include <QWidget>

class OutlineView;
class GanttHeader;
class GanttPanel;
class TablePanel;
class TablePanelHeader;
class QGraphicsScene;
class ktTopic;

// Scrolls horizontally only.
class GanttHeaderView : public VlmGraphicsView {
    Q_OBJECT
public:
    using VlmGraphicsView::VlmGraphicsView;

protected:
    void scrollContentsBy(int dx, int dy) override;
};

// Never scrolls: the table fills the visible width.
class TableHeaderView : public VlmGraphicsView {
    Q_OBJECT
public:
    using VlmGraphicsView::VlmGraphicsView;

protected:
    void scrollContentsBy(int dx, int dy) override;
};

class GanttHeaderButton : public QGraphicsRectItem {
public:
    GanttHeaderButton(GanttHeader* header, const QRectF& rect);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    GanttHeader* header() const { return m_header; }

private:
    GanttHeader* m_header;
};

// Paints the calendar of a chart starting on start into rect: for each week
// its date "MMMM d yy", a line at its start and the day letters with their
// ticks. Only the weeks that reach into visible (when valid) are drawn.
void paint_gantt_calendar(QPainter* painter, const QRectF& rect, const QDate& start, const QRectF& visible);

class GanttHeader : public QWidget {
    Q_OBJECT
public:
    explicit GanttHeader(QWidget* parent = nullptr);
    ~GanttHeader() override;

    void setControlView(OutlineView* view) { m_controlView = view; }
    OutlineView* controlView() const { return m_controlView; }
    // The calendar of the project shown in the control view's Gantt chart.
    void rebuild();
    // The header's horizontal scroll position (the chart scrolled).
    void setScrollValue(int v);

    QDate startDate() const { return m_startDate; }
    QGraphicsScene* headerScene() const { return m_scene; }
    GanttHeaderView* headerView() const { return m_view; }
    // The calendar rectangle; null before the first rebuild.
    GanttHeaderButton* button() const;

public slots:
    // The header was scrolled: the chart follows.
    void horizontalScrollValueChanged(int v);
    // The header catches up with the chart after a rebuild.
    void resyncScroll();

private:
    OutlineView* m_controlView = nullptr;
    QDate m_startDate;
    QGraphicsScene* m_scene;
    GanttHeaderView* m_view;
};

class TableHeaderButton : public QGraphicsRectItem {
public:
    TableHeaderButton(TablePanelHeader* header, const QRectF& rect);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    TablePanelHeader* header() const { return m_header; }

protected:
    // Opens the project dialog for the table's project.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    TablePanelHeader* m_header;
};

class TablePanelHeader : public QWidget {
    Q_OBJECT
public:
    explicit TablePanelHeader(QWidget* parent = nullptr);
    ~TablePanelHeader() override;

    // The header rebuilds after each scene-rectangle reset of the view.
    void setControlView(OutlineView* view);
    OutlineView* controlView() const { return m_controlView; }
    // The first panel of the control view's scene when it is a table;
    // reports what is missing otherwise.
    TablePanel* controlTable() const;
    // The summary line of the table's project.
    static QString summaryText(ktTopic* project);

    QGraphicsScene* headerScene() const { return m_scene; }
    TableHeaderView* headerView() const { return m_view; }
    TableHeaderButton* button() const;

public slots:
    void onControlViewResetSceneBoundingRect();

private:
    OutlineView* m_controlView = nullptr;
    QGraphicsScene* m_scene;
    TableHeaderView* m_view;
};
