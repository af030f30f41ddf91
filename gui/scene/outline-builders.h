#pragma once
// The builders of one-panel outline scenes: the plain outline of the
// hoisted topic (with or without its root row), the list of the database's
// projects, and a ready panel installed as the scene's only panel (the task
// table of a project). Each gives its panel its hint id. GUI thread only.

#include "scene/singleton-panel-builder.h"
#include "scene/topic-panel.h"

#include <vector>

class ktTopic;

class PlainOutlineBuilder : public SingletonPanelBuilder<OutlinePanel> {
public:
    PlainOutlineBuilder(OutlineSceneBase* scene, int hintId = 0, bool withRoot = true);
    void build(double y) override;

private:
    bool m_withRoot;
};

class PlainOutlineNoRootBuilder : public PlainOutlineBuilder {
public:
    explicit PlainOutlineNoRootBuilder(OutlineSceneBase* scene, int hintId = 0)
        : PlainOutlineBuilder(scene, hintId, false)
    {
    }
};

// The project topics that are not retired, read on the first build; later
// builds show the same list. The builder holds a reference on each, so a
// project deleted meanwhile stays valid until the builder goes.
class ProjectsMOutlineBuilder : public SingletonPanelBuilder<OutlinePanel> {
public:
    explicit ProjectsMOutlineBuilder(OutlineSceneBase* scene, int hintId = 0);
    ~ProjectsMOutlineBuilder() override;
    void build(double y) override;
    const std::vector<ktTopic*>& projects() const { return m_projects; }

private:
    std::vector<ktTopic*> m_projects;
    bool m_built = false;
};

// A panel made by the caller for this scene, kept as it is (not plain).
class ProjectBuilder : public SingletonPanelBuilder<TopicPanel> {
public:
    ProjectBuilder(OutlineSceneBase* scene, TopicPanel* panel, int hintId = 0);
};
