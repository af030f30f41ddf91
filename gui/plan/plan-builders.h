#pragma once
// The panels of the plan policies and the builder that puts them into a
// scene: the task table of "plan-table" (11) and the Gantt chart of
// "plan-gantt" (12), each at x 0 as a main-view panel of the hoisted
// project. The outline scene plugs them in for those policies; the project
// view of the outline window's workspace uses PlanViewBuilder. GUI thread
// only.

#include "plan/hoisted-panel-builder.h"

class GanttPanel;
class ProtoScene;
class TablePanel;

// Registers the task table and the Gantt chart as the outline scene's
// panels of the policies 11 and 12 (called once at start-up).
void installPlanPanels();

// "#" and "Task", then the stored optional columns; hint 2; main view.
TablePanel* makePlanTablePanel(ProtoScene* scene);
// Main view, no hint.
GanttPanel* makeGanttPanel(ProtoScene* scene);

// Builds the scene's policy: 11 the task table, 12 the Gantt chart of the
// hoisted topic; any other policy goes to the fallback builder (none: the
// scene stays empty).
class PlanViewBuilder : public HoistedPanelBuilder {
public:
    static constexpr int kTableHint = 2;

    // Takes ownership of the fallback.
    explicit PlanViewBuilder(OutlineSceneBase* scene, OutlineSceneBase::Builder* fallback = nullptr);

protected:
    TopicPanel* makePanel(ProtoScene* scene, int policy) override;
};
