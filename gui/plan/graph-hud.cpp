/*
 * A press on a HUD button builds a fresh menu from the current settings, so the check marks need
 * no upkeep between presses. Every checkable entry carries its value as action data, and the two
 * toggle slots read it back through sender(), which makes them do nothing when called without an
 * action behind them. A zoom choice goes straight to the project view, while a path limit is
 * stored in the settings first and then followed by an update of the main view.
 */
#include "plan/graph-hud.h"

#include "app/main-services.h"
#include "app/main-policy.h"
#include "app/outline-services.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/graph-config.h"
#include "model/ktfolder.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"

#include <QAction>
#include <QMenu>
#include <memory>

#define VLM_UNIT "MainToggles"

namespace {

// The slot comes as a SLOT() string because the receiver is a plain QObject whose class is not
// known here. With a null receiver the entry still appears and can be checked, but choosing it
// runs nothing.
QAction* addEntry(QMenu* menu, const QString& text, int data, bool checked, QObject* receiver, const char* slot)
{
    QAction* a = menu->addAction(text);
    a->setCheckable(true);
    a->setData(data);
    a->setChecked(checked);
    if (receiver)
        QObject::connect(a, SIGNAL(triggered()), receiver, slot);
    return a;
}

// Gives -1 for a null view, a view without a scene and a scene of another class, so callers can
// compare the result without testing for null.
int viewPolicy(const OutlineView* view)
{
    auto* s = view ? dynamic_cast<OutlineSceneBase*>(view->scene()) : nullptr;
    return s ? s->policy() : -1;
}

} // namespace

GraphHudCommands::GraphHudCommands(QWidget* menuParent, OutlineView* projectView, QObject* graphTarget,
                                   QObject* parent)
    : QObject(parent), m_menuParent(menuParent), m_projectView(projectView), m_graphTarget(graphTarget)
{
}

QMenu* GraphHudCommands::makeHudMenu(int id)
{
    // Unknown ids leave before the menu is allocated, so a null result leaves nothing behind under
    // the menu parent.
    if (id != hud_GRAPH_TYPE && id != hud_ZOOM && id != hud_PATHS)
        return nullptr;
    auto* menu = new QMenu(m_menuParent);
    if (id == hud_GRAPH_TYPE) {
        dbp::GraphConfigManager* manager = dbp::isDataDBOpen() ? dbp::dataDB()->graphConfigManager() : nullptr;
        if (!manager)
            VLM_FAIL(QStringLiteral("expected config manager"));
        ktTopic* root = current_root_topic();
        // The entry checked is the configuration the graph is drawn with,
        // also for a topic that never chose one.
        const int drawn = root && manager ? manager->effectiveConfigId(root->gconfig()) : -1;
        for (int i = 0; manager && i < manager->configCount(); ++i) {
            dbp::graph_config* c = manager->configAt(i);
            if (c)
                addEntry(menu, c->title(), c->configId(), c->configId() == drawn, m_graphTarget,
                         SLOT(selectGraphType()));
        }
        menu->addSeparator();
        QAction* options = menu->addAction(QStringLiteral("Options.."));
        if (m_graphTarget)
            connect(options, SIGNAL(triggered()), m_graphTarget, SLOT(graphOptions()));
    } else if (id == hud_ZOOM) {
        // Auto zoom hides the percent check marks: with it on at 100 only "Auto Zoom" is checked.
        // At a fixed 70 no entry is checked, and without a view "100% Zoom" is.
        const bool autoZoom = m_projectView && m_projectView->autoZoom();
        const int percent = m_projectView ? m_projectView->zoom() : 100;
        const char* slot = SLOT(toggleWspaceZoom());
        addEntry(menu, QStringLiteral("Auto Zoom"), 0, autoZoom, this, slot);
        menu->addSeparator();
        addEntry(menu, QStringLiteral("100% Zoom"), 100, !autoZoom && percent == 100, this, slot);
        menu->addSeparator();
        for (int p : {10, 20, 50, 80, 120, 150, 200})
            addEntry(menu, QStringLiteral("%1%").arg(p), p, !autoZoom && percent == p, this, slot);
    } else {
        const int limit = AppSettings::cpmLimit();
        const char* slot = SLOT(toggleCPM_Limit());
        addEntry(menu, QStringLiteral("Shows critical paths"), 1, limit == 1, this, slot);
        addEntry(menu, QStringLiteral("Shows 2 longest paths"), 2, limit == 2, this, slot);
        addEntry(menu, QStringLiteral("Shows 5 longest paths"), 5, limit == 5, this, slot);
        addEntry(menu, QStringLiteral("Shows 10 longest paths"), 10, limit == 10, this, slot);
        addEntry(menu, QStringLiteral("Shows All"), 0, limit == 0, this, slot);
    }
    return menu;
}

void GraphHudCommands::outlineHudButtonPressed(int _id, int)
{
    const QPoint at = last_mouse_press_pos();
    // The menu has a parent that would keep it alive, so the pointer deletes it after each press.
    // exec() blocks until the menu closes, so the chosen action still exists while its slot reads
    // it.
    std::unique_ptr<QMenu> menu(makeHudMenu(_id));
    if (menu)
        menu->exec(at);
}

void GraphHudCommands::toggleWspaceZoom()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return;
    }
    if (!m_projectView || !m_projectView->isGraphPolicy()) {
        VLM_FAIL(QStringLiteral("policy doesn't support zoom"));
        return;
    }
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    // 0 is the data of "Auto Zoom", not a percentage; 50 sets a fixed zoom of 50%.
    const int data = action->data().toInt();
    if (data == 0)
        m_projectView->setAutoZoom(true);
    else
        m_projectView->setZoomPercent(data);
}

void GraphHudCommands::toggleCPM_Limit()
{
    if (!dbp::isDataDBOpen()) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return;
    }
    if (outlineServices().wspaceType() != op_PLAN_CPM)
        VLM_FAIL(QStringLiteral("expected graph policy"));
    if (viewPolicy(m_projectView) != op_PLAN_CPM)
        VLM_FAIL(QStringLiteral("expected graph policy"));
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    // Here 0 means all paths, the value makeHudMenu gives "Shows All"; it is stored as it is.
    AppSettings::setCpmLimit(action->data().toInt());
    mainServices().updateMainView(op_UNKNOWN, false);
}
