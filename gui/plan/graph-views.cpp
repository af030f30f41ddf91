#include "plan/graph-views.h"

#include "frame/diag.h"
#include "model/ktfolder.h"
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
    : OutlineSceneBase::Builder(scene), m_fallback(fallback)
{
}

GraphViewBuilder::~GraphViewBuilder()
{
    delete m_fallback;
}

void GraphViewBuilder::build(double y)
{
    OutlineSceneBase* s = scene();
    if (!s) {
        VLM_FAIL(QStringLiteral("expected scene pointer"));
        return;
    }
    const int policy = s->policy();
    if (policy != op_PLAN_WBS && policy != op_PLAN_CPM) {
        if (m_fallback)
            m_fallback->build(y);
        else
            s->clearItems();
        return;
    }
    ktTopic* root = s->hoisted();
    if (!root) {
        VLM_FAIL(QStringLiteral("expected hoisted folder"));
        return;
    }
    if (s->panelCount() == 0) {
        if (policy == op_PLAN_WBS)
            s->addPanel(makeWbsPanel(s));
        else
            s->addPanel(makeCpmPanel(s));
    }
    s->clearItems();
    auto* panel = dynamic_cast<TopicPanel*>(s->panelAt(0));
    if (!panel) {
        VLM_FAIL(QStringLiteral("expected topic panel"));
        return;
    }
    panel->applySceneOptions();
    panel->attachTopic(root, y);
}
