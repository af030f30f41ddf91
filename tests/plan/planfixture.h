#pragma once
// Fixtures of the plan-view tests: a data database with stored projects and
// tasks, window services that rebuild the plan views the way the outline
// window does after an edit, a stand-in for the task dialogs, and a shown
// window holding a plan view of a project.

#include "../scene/scenefixture.h"
#include "modal-driver.h"
#include "testsupport.h"
#include "app/outline-filter.h"
#include "db/app-settings.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"
#include "plan/gantt-panel.h"
#include "plan/plan-builders.h"
#include "plan/table-panel.h"

#include <QApplication>
#include <QScopedPointer>
#include <QDate>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace pl {

// Monday 2024-05-13.
inline QDate monday()
{
    return QDate(2024, 5, 13);
}

// The scene fixture's database with projects and tasks stored at once.
class PlanDb : public st::SceneDb {
public:
    // A stored project under the root, starting on start, scheduled.
    ktTopic* addProject(const QString& title, const QDate& start = monday())
    {
        auto* p = ktTopic::newProjectTopic(title);
        if (!root()->appendChild(p)) {
            p->release();
            return nullptr;
        }
        p->prjRoot()->setStartDate(start);
        VLM_STORED(p->ensurePersistant(1, ktItem::pf_ALL));
        p->setupProject();
        return p;
    }
    // A stored task of the given duration under parent.
    ktTopic* addTask(ktTopic* parent, const QString& title, double days = 1.0)
    {
        ktTopic* t = add(title, parent);
        if (t && !ktItem::nearlyEqual(days, 1.0))
            t->setTaskDuration(days);
        if (ktTopic* project = t ? t->projectTopic() : nullptr)
            project->setupProject();
        return t;
    }
    // owner depends on pred (stored); false when refused.
    static bool link(ktItem* owner, ktItem* pred)
    {
        auto* l = new ktLink(pred);
        if (!owner->addLink(l)) {
            l->release();
            return false;
        }
        VLM_STORED(owner->ensurePersistant(0, ktItem::pf_LINKS));
        if (ktTopic* project = owner->projectTopic())
            project->setupProject();
        return true;
    }
};

// Records like the scene fixture's services; a main-view update rebuilds
// the registered views (the outline window rebuilds its main and project
// views).
class PlanServices : public st::SceneServices {
public:
    std::function<void()> onUpdateMainView;

    void updateMainView(int p, bool force) override
    {
        st::SceneServices::updateMainView(p, force);
        if (onUpdateMainView)
            onUpdateMainView();
    }
};

// A shown window with an outline view of a plan policy.
class PlanHost : public st::ViewHost {
public:
    explicit PlanHost(int policy, QSize size = QSize(700, 480))
    {
        resize(size);
        scene->setBuilder(new PlanViewBuilder(scene));
        scene->setPolicy(policy);
    }
    TablePanel* table() const { return dynamic_cast<TablePanel*>(panel()); }
    GanttPanel* gantt() const { return dynamic_cast<GanttPanel*>(panel()); }
    ktGanttItem* bar(ktItem* item) const { return dynamic_cast<ktGanttItem*>(row(item)); }
    ktGTableItem* tableRow(ktItem* item) const { return dynamic_cast<ktGTableItem*>(row(item)); }
};

// A new data root, the settings read from it, the optional columns given
// and no outline filter: the start of every plan test.
inline void freshSettings(QScopedPointer<vlmtest::TempDataRoot>& root, const QList<int>& columns)
{
    root.reset(new vlmtest::TempDataRoot);
    AppSettings::load();
    AppSettings::setOptionalColumns(columns);
    outline_filter() = OutlineFilter();
}

// Runs fn on the next modal dialog that opens (then it must close it).
using vlmtest::onNextModal;

} // namespace pl
