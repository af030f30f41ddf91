/*
 * Passes requests to edit a project's root on to EditProjectRoot, through one stateless object
 * created at first use.
 */
#include "plan/plan-project-views.h"

#include "plan/edit-project-root.h"

namespace {

class PlanProjectViews : public ProjectViewServices {
public:
    void editProjectRoot(ktTopic* project) override { EditProjectRoot::editProject(project); }
};

} // namespace

ProjectViewServices& planProjectViews()
{
    static PlanProjectViews views;
    return views;
}
