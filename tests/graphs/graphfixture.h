#pragma once
// Fixtures of the graph-view tests: window services that also answer the
// outline window (the HUD receiver) and the main outline's selection, a
// data database with projects, tasks and links, a shown view whose scene
// builds the graph policies, and readers of the drawing's topology.

#include "../scene/scenefixture.h"
#include "testsupport.h"
#include "db/app-settings.h"
#include "model/graph-config.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"
#include "plan/cpm-panel.h"
#include "plan/graph-builder.h"
#include "plan/graph-hud.h"
#include "plan/graph-views.h"
#include "plan/gv-items.h"
#include "plan/wbs-panel.h"
#include "scene/current-marks.h"
#include "scene/graph-edges.h"
#include "scene/hud-button.h"

#include <QGraphicsView>
#include <QtTest>

namespace gt {

class GraphServices : public st::SceneServices {
public:
    int layoutsStarted = 0;
    int layoutsFinished = 0;

    void graphLayoutStarted(int nodes) override
    {
        ++layoutsStarted;
        calls << QStringLiteral("graphLayoutStarted(%1)").arg(nodes);
    }
    void graphLayoutFinished() override { ++layoutsFinished; }
};

// A stored project topic under parent (the root when null).
inline ktTopic* addProject(st::SceneDb& db, const QString& title, ktTopic* parent = nullptr)
{
    ktTopic* p = ktTopic::newProjectTopic(title);
    ktTopic* under = parent ? parent : static_cast<ktTopic*>(db.root());
    if (!under->appendChild(p)) {
        p->release();
        return nullptr;
    }
    VLM_STORED(p->ensurePersistant(0, ktItem::pf_ALL));
    p->prjRoot()->setStartDate(QDate(2024, 5, 13));
    return p;
}

// A stored task of that many days.
inline ktTopic* addTask(st::SceneDb& db, ktTopic* parent, const QString& title, double days = 1.0)
{
    ktTopic* t = db.add(title, parent);
    if (t && !ktItem::nearlyEqual(days, 1.0))
        t->setTaskDuration(days);
    return t;
}

// owner depends on pred (stored).
inline bool link(ktItem* owner, ktItem* pred)
{
    return ktLink::linkItems(owner, pred, false) != nullptr;
}

// A shown view whose scene builds the graph policies.
class GraphHost : public st::ViewHost {
public:
    explicit GraphHost(int policy)
    {
        scene->setPolicy(policy);
        scene->setBuilder(new GraphViewBuilder(scene));
    }
    void showRoot(ktTopic* topic)
    {
        scene->setHoisted(topic);
        view->rebuild();
    }
    GraphVizBuilder* builder() const { return dynamic_cast<GraphVizBuilder*>(scene->panelAt(0)); }
    OutlinePanelCPM* cpm() const { return dynamic_cast<OutlinePanelCPM*>(scene->panelAt(0)); }
    OutlinePanelWBS* wbs() const { return dynamic_cast<OutlinePanelWBS*>(scene->panelAt(0)); }
    GVItem* box(ktItem* item) const { return dynamic_cast<GVItem*>(scene->findGItem(item)); }
};

// The titles of the items that have a box, sorted.
inline QStringList boxTitles(ProtoPanel* panel)
{
    QStringList titles;
    if (panel)
        for (ProtoGItem* row : panel->rows())
            titles << row->item()->title();
    titles.sort();
    return titles;
}

// The name of the box or label nearest to a scene point: the item's title
// or the label's text.
inline QString nearestName(GraphVizBuilder* builder, const QPointF& p)
{
    QString best;
    double bestDistance = 1e18;
    auto consider = [&](const QRectF& r, const QString& name) {
        const double dx = qMax(0.0, qMax(r.left() - p.x(), p.x() - r.right()));
        const double dy = qMax(0.0, qMax(r.top() - p.y(), p.y() - r.bottom()));
        const double d = dx * dx + dy * dy;
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    };
    for (ProtoGItem* row : builder->ownerPanel()->rows())
        consider(row->gItem()->sceneBoundingRect(), row->item()->title());
    for (GVGraphLabel* l : builder->labelItems())
        if (l->ellipse() == 0)
            consider(l->sceneBoundingRect(), l->text());
    return best;
}

// The edges as drawn, "from>to" by the names of the boxes and labels at
// their two ends, sorted.
inline QStringList edgeNames(GraphVizBuilder* builder)
{
    QStringList names;
    if (!builder)
        return names;
    for (GEdge* e : builder->edgeItems()) {
        const QPainterPath& path = e->path();
        const QPointF a = e->mapToScene(path.pointAtPercent(0.0));
        const QPointF b = e->mapToScene(path.pointAtPercent(1.0));
        names << QStringLiteral("%1>%2").arg(nearestName(builder, a), nearestName(builder, b));
    }
    names.sort();
    return names;
}

// The box's centre in the scene.
inline QPointF centreOf(QGraphicsItem* item)
{
    return item->sceneBoundingRect().center();
}

} // namespace gt
