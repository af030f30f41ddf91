/*
 * Keeps one maker for each policy and makes the plan panels with them. planPanelTypeName decides
 * which policies have a panel at all: makePlanPanel asks it first, so a maker registered for
 * another policy is stored but not called. A later registration replaces the earlier one for
 * panels still to be made.
 */
#include "scene/plan-panels.h"

#include "scene/proto-scene.h"

#include <map>

namespace {
std::map<int, PlanPanelMaker>& makers()
{
    // Created at the first call, so a registration during static initialisation finds it ready.
    static std::map<int, PlanPanelMaker> m;
    return m;
}
} // namespace

void registerPlanPanel(int policy, PlanPanelMaker maker)
{
    if (maker)
        makers()[policy] = std::move(maker);
    else
        makers().erase(policy);
}

QString planPanelTypeName(int policy)
{
    switch (policy) {
    case op_PLAN_TABLE:
        return QStringLiteral("table-panel");
    case op_PLAN_GANTT:
        return QStringLiteral("gantt-panel");
    case op_PLAN_WBS:
        return QStringLiteral("WBS-graph-panel");
    case op_PLAN_CPM:
        return QStringLiteral("CPM-graph-panel");
    default:
        return QString();
    }
}

TopicPanel* makePlanPanel(int policy, ProtoScene* scene, double x, const QList<int>& columns)
{
    if (planPanelTypeName(policy).isEmpty())
        return nullptr;
    const auto it = makers().find(policy);
    if (it != makers().end())
        return it->second(scene, x, columns);
    return new PlanPanelPlaceholder(scene, x, policy, columns);
}

bool isPlanPanel(const ProtoPanel* panel, int policy)
{
    // An empty name must not match, or a nameless panel would pass for a policy without one.
    const QString name = planPanelTypeName(policy);
    return panel && !name.isEmpty() && panel->panelTypeName() == name;
}

PlanPanelPlaceholder::PlanPanelPlaceholder(ProtoScene* scene, double x, int policy, const QList<int>& columns)
    : TopicPanel(scene, x), m_policy(policy), m_columns(columns)
{
}

void PlanPanelPlaceholder::build(double y)
{
    m_nextY = y;
    createDecorations();
}

ProtoGItem* PlanPanelPlaceholder::createGItem(ktItem*, double, double&)
{
    return nullptr;
}
