/*
 * Makes the work-breakdown and critical-path panels by two separate routes. installGraphViews
 * registers factories that create a plain panel at whatever x the caller passes, while
 * GraphViewBuilder::makePanel hands out panels fixed at x 0 and already marked as main view with
 * their hint id.
 */
#include "plan/graph-views.h"

#include "plan/cpm-panel.h"
#include "plan/wbs-panel.h"
#include "scene/plan-panels.h"

#define VLM_UNIT "graph-views"

OutlinePanelWBS* makeWbsPanel(ProtoScene* scene)
{
    auto* panel = new OutlinePanelWBS(scene, 0);
    panel->setMainView(true);
    panel->setHintId(GraphViewBuilder::kWbsHint);
    return panel;
}

OutlinePanelCPM* makeCpmPanel(ProtoScene* scene)
{
    auto* panel = new OutlinePanelCPM(scene, 0);
    panel->setMainView(true);
    panel->setHintId(GraphViewBuilder::kCpmHint);
    return panel;
}

void installGraphViews()
{
    registerPlanPanel(op_PLAN_WBS, [](ProtoScene* scene, double x, const QList<int>&) -> TopicPanel* {
        return new OutlinePanelWBS(scene, x);
    });
    registerPlanPanel(op_PLAN_CPM, [](ProtoScene* scene, double x, const QList<int>&) -> TopicPanel* {
        return new OutlinePanelCPM(scene, x);
    });
}

GraphViewBuilder::GraphViewBuilder(OutlineSceneBase* scene, OutlineSceneBase::Builder* fallback)
    : HoistedPanelBuilder(scene, fallback, op_PLAN_WBS, op_PLAN_CPM)
{
}

TopicPanel* GraphViewBuilder::makePanel(ProtoScene* scene, int policy)
{
    if (policy == op_PLAN_WBS)
        return makeWbsPanel(scene);
    // No third case is needed: HoistedPanelBuilder::build sends every other policy to the fallback
    // before it calls this.
    return makeCpmPanel(scene);
}
