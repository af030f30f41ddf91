#pragma once
// What the outline rows and the graph views ask of the project views: the
// project-root editor of a project topic, and word of a long graph layout.
// The plan views provide it; the main window registers it at start-up
// (setProjectViewServices) and tests register a recorder. Until something
// is registered these defaults answer: nothing opens, nothing is shown.
// GUI thread only.

class ktTopic;

class ProjectViewServices {
public:
    virtual ~ProjectViewServices() = default;
    // Opens the project-root editor of a project topic.
    virtual void editProjectRoot(ktTopic* project) { (void)project; }
    // A graph layout of that many nodes starts, and ends: a window may show
    // it as a busy progress.
    virtual void graphLayoutStarted(int nodes) { (void)nodes; }
    virtual void graphLayoutFinished() {}
};

// Registers the services (not owned); null restores the defaults.
void setProjectViewServices(ProjectViewServices* services);
ProjectViewServices& projectViewServices();
