#pragma once
// Projects for the label, summary and schedule tests: a project topic under
// the root of a model database, tasks below it and links between them.

#include "../model/modelfixture.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"

#include <QDate>
#include <QtTest>

namespace pt {

// Monday 2024-05-13, the start of most test projects.
inline QDate monday()
{
    return QDate(2024, 5, 13);
}

// A project topic under parent starting on start (set up with its project
// root, its first schedule run done).
inline ktTopic* addProject(ktTopic* parent, const QString& title, const QDate& start = monday())
{
    auto* p = ktTopic::newProjectTopic(title);
    if (!parent->appendChild(p)) {
        p->release();
        return nullptr;
    }
    p->prjRoot()->setStartDate(start);
    return p;
}

// A leaf task of the given duration in working days.
inline ktTopic* addTask(mt::ModelDb& m, ktTopic* parent, const QString& title, double days = 1.0)
{
    ktTopic* t = m.add(parent, title);
    if (t && !ktItem::nearlyEqual(days, 1.0))
        t->setTaskDuration(days);
    return t;
}

// owner depends on pred; false when the link rules refuse.
inline bool link(ktItem* owner, ktItem* pred)
{
    auto* l = new ktLink(pred);
    if (owner->addLink(l))
        return true;
    l->release();
    return false;
}

// A link as a database or a sync may hold it: the rules that refuse cycles
// are not asked (the link is made without a target, then pointed at pred).
inline void forceLink(ktItem* owner, ktItem* pred)
{
    auto* l = new ktLink(nullptr);
    QVERIFY(owner->addLink(l));
    l->setDependItem(pred);
    owner->linksChanged();
}

inline void recalc(ktTopic* project)
{
    project->prjRoot()->recalcSchedule();
}

} // namespace pt
