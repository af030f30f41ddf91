#pragma once
// The commands behind the HUD buttons of the graph views: a press of a HUD
// button opens a small menu at the last mouse press (9 the graph
// configurations and "Options..", 11 the zoom of the project view, 12 how
// many longest paths the critical-path graph shows). The zoom and path
// entries run the slots below; the graph-type entries run the slots
// selectGraphType() and graphOptions() of the graph target (the outline
// window's workspace), which read the sending action's data. The outline
// window owns one and hands it out as the HUD buttons' receiver (or
// forwards its slots of the same names to it). GUI thread only.

#include <QObject>

class OutlineView;
class QMenu;
class QWidget;

class GraphHudCommands : public QObject {
    Q_OBJECT
public:
    enum HudId { hud_GRAPH_TYPE = 9, hud_ZOOM = 11, hud_PATHS = 12 };

    // menuParent: the window the menus belong to; projectView: the view of
    // the project scene whose zoom the zoom menu changes; graphTarget: the
    // object with the slots selectGraphType() and graphOptions() (any may
    // be null).
    GraphHudCommands(QWidget* menuParent, OutlineView* projectView, QObject* graphTarget = nullptr,
                     QObject* parent = nullptr);

    void setProjectView(OutlineView* view) { m_projectView = view; }
    OutlineView* projectView() const { return m_projectView; }
    void setGraphTarget(QObject* target) { m_graphTarget = target; }
    // The menu of a HUD id, owned by the caller; null for other ids.
    QMenu* makeHudMenu(int id);

public slots:
    void outlineHudButtonPressed(int _id, int _data);
    void toggleWspaceZoom();
    void toggleCPM_Limit();

private:
    QWidget* m_menuParent;
    OutlineView* m_projectView;
    QObject* m_graphTarget;
};
