#pragma once
// The project-view panels the outline scene shows in the plan policies:
// the task table (11), the Gantt chart (12), the work-breakdown graph (13)
// and the critical-path graph (14). They belong to the project views
// (gui/plan), a layer above the scene, which register a maker for each
// policy at start-up (registerPlanPanel). Until a maker is registered the
// policy shows a PlanPanelPlaceholder: an empty topic panel that answers
// to the type name of the panel it stands in for, so the scene and the
// windows above it treat it as that panel. GUI thread only.

#include "scene/topic-panel.h"

#include <QList>
#include <QString>

#include <functional>

class ProtoScene;

// Makes the policy's panel at x; columns: the task table's column types in
// order (empty for the other panels).
using PlanPanelMaker = std::function<TopicPanel*(ProtoScene* scene, double x, const QList<int>& columns)>;

// Registers the maker of the policy's panel; an empty maker brings the
// placeholder back.
void registerPlanPanel(int policy, PlanPanelMaker maker);
// The registered panel, else the placeholder; null for a policy that has
// no project-view panel.
TopicPanel* makePlanPanel(int policy, ProtoScene* scene, double x, const QList<int>& columns = {});
// "table-panel", "gantt-panel", "WBS-graph-panel", "CPM-graph-panel" for
// the policies 11 to 14; empty for any other.
QString planPanelTypeName(int policy);
// The panel is the policy's project-view panel (or its placeholder).
bool isPlanPanel(const ProtoPanel* panel, int policy);

class PlanPanelPlaceholder : public TopicPanel {
public:
    PlanPanelPlaceholder(ProtoScene* scene, double x, int policy, const QList<int>& columns = {});

    QString panelTypeName() const override { return planPanelTypeName(m_policy); }
    // No rows: only the decorations (the view's hint).
    void build(double y) override;
    ProtoGItem* createGItem(ktItem* item, double indent, double& y) override;

    int policy() const { return m_policy; }
    // The task table's columns it was made with.
    const QList<int>& columns() const { return m_columns; }

private:
    int m_policy;
    QList<int> m_columns;
};
