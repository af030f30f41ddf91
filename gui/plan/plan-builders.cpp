/*
 * Makes the task table and the Gantt chart, either through factories registered for the outline
 * scene or through PlanViewBuilder. The registered factories take position and columns from the
 * caller and set no main-view flag; the make functions fix x at 0 and set it.
 */
#include "plan/plan-builders.h"

#include "db/app-settings.h"
#include "plan/gantt-panel.h"
#include "plan/table-panel.h"
#include "scene/plan-panels.h"

#define VLM_UNIT "plan-builders"

void installPlanPanels()
{
    registerPlanPanel(op_PLAN_TABLE, [](ProtoScene* scene, double x, const QList<int>& columns) -> TopicPanel* {
        auto* table = new TablePanel(scene, x);
        // Ids outside the range are skipped silently, so a foreign number in the list costs a
        // column but not the table. The order of the list becomes the order of the columns.
        for (int id : columns)
            if (id >= TaskColumns::ct_TMP_SELECT && id <= TaskColumns::ct_COST)
                table->addColumn(id);
        return table;
    });
    registerPlanPanel(op_PLAN_GANTT, [](ProtoScene* scene, double x, const QList<int>&) -> TopicPanel* {
        return new GanttPanel(scene, x);
    });
}

TablePanel* makePlanTablePanel(ProtoScene* scene)
{
    auto* table = new TablePanel(scene, 0);
    table->addColumn(TaskColumns::ct_LABEL);
    table->addColumn(TaskColumns::ct_TITLE);
    // The range starts at the predecessors column here, since label and title were already added
    // above and do not depend on the settings.
    for (int id : AppSettings::optionalColumns())
        if (id >= TaskColumns::ct_PREDECESSORS && id <= TaskColumns::ct_COST)
            table->addColumn(id);
    table->setMainView(true);
    table->setHintId(PlanViewBuilder::kTableHint);
    return table;
}

GanttPanel* makeGanttPanel(ProtoScene* scene)
{
    auto* gantt = new GanttPanel(scene, 0);
    gantt->setMainView(true);
    return gantt;
}

PlanViewBuilder::PlanViewBuilder(OutlineSceneBase* scene, OutlineSceneBase::Builder* fallback)
    : HoistedPanelBuilder(scene, fallback, op_PLAN_TABLE, op_PLAN_GANTT)
{
}

TopicPanel* PlanViewBuilder::makePanel(ProtoScene* scene, int policy)
{
    if (policy == op_PLAN_TABLE)
        return makePlanTablePanel(scene);
    return makeGanttPanel(scene);
}
