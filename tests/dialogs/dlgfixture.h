#pragma once
// Fixtures of the dialog tests: a stored project with tasks in a data
// database opened the way the program opens it, and the window services
// recorder of the frame tests.

#include "../app/appfixture.h"
#include "modal-driver.h"
#include "model/ktprjext.h"

namespace dt {

// A stored project "Plan" with the tasks A, B and C, a summary task S with
// the subtask S1, and a plain topic "outside".
struct ProjectDb {
    at::AppDb db;
    ktTopic* project = nullptr;
    ktTopic* a = nullptr;
    ktTopic* b = nullptr;
    ktTopic* c = nullptr;
    ktTopic* s = nullptr;
    ktTopic* s1 = nullptr;
    ktTopic* outside = nullptr;

    ProjectDb()
    {
        project = ktTopic::newProjectTopic(QStringLiteral("Plan"));
        db.root()->appendChild(project);
        project->ensurePersistant(0, ktItem::pf_ALL);
        a = db.add(QStringLiteral("A"), project);
        b = db.add(QStringLiteral("B"), project);
        c = db.add(QStringLiteral("C"), project);
        s = db.add(QStringLiteral("S"), project);
        s1 = db.add(QStringLiteral("S1"), s);
        outside = db.add(QStringLiteral("outside"));
    }
    // Closes the file and opens it again; the pointers follow the titles
    // (null for a title no longer there).
    bool reload()
    {
        if (!db.reopen())
            return false;
        project = at::findTopic(QStringLiteral("Plan"));
        a = at::findTopic(QStringLiteral("A"));
        b = at::findTopic(QStringLiteral("B"));
        c = at::findTopic(QStringLiteral("C"));
        s = at::findTopic(QStringLiteral("S"));
        s1 = at::findTopic(QStringLiteral("S1"));
        outside = at::findTopic(QStringLiteral("outside"));
        return true;
    }
};

} // namespace dt
