#pragma once
// Builders of one outline panel for the scenes that are not the outline
// window's: the hoisted topic's plain outline with or without its root row,
// and the list of the database's projects. Their panel shows no guide
// lines, drops, thumbnails or filter, no hotspot bullets or to-do boxes.
// GUI thread only.

#include "scene/singleton-panel-builder.h"
#include "scene/topic-panel.h"

#include <QList>

class ktItem;

// The plain single-panel build of an outline panel these builders share.
class PlainOutlinePanelBuilder : public SingletonPanelBuilder<OutlinePanel> {
public:
    explicit PlainOutlinePanelBuilder(OutlineSceneBase* scene);

protected:
    // The single-panel build, then the scene's first panel stripped of the
    // cleared flags; null ("expected outline panel") when it is not an
    // outline panel.
    OutlinePanel* buildPanel(double y, quint32 cleared);
};

class PlainOutlineBuilder : public PlainOutlinePanelBuilder {
public:
    explicit PlainOutlineBuilder(OutlineSceneBase* scene) : PlainOutlineBuilder(scene, true) {}
    // The panel shows the hoisted topic it was first built with.
    void build(double y) override;

protected:
    PlainOutlineBuilder(OutlineSceneBase* scene, bool rootRow);

private:
    bool m_rootRow;
};

class PlainOutlineNoRootBuilder : public PlainOutlineBuilder {
public:
    explicit PlainOutlineNoRootBuilder(OutlineSceneBase* scene) : PlainOutlineBuilder(scene, false) {}
};

// The project topics of the data database that are not retired, read once
// per builder: projects made later need a new builder. The builder keeps a
// reference on every project it lists, and a project deleted since the
// last build is dropped from the list, so a later build never meets a
// destroyed topic.
class ProjectsMOutlineBuilder : public PlainOutlinePanelBuilder {
public:
    explicit ProjectsMOutlineBuilder(OutlineSceneBase* scene);
    ~ProjectsMOutlineBuilder() override;

    void build(double y) override;
    bool isBuilt() const { return m_built; }
    const QList<ktItem*>& projects() const { return m_projects; }

private:
    // Drops the projects that left the tree; true when one went.
    bool dropDeletedProjects();

    bool m_built = false;
    QList<ktItem*> m_projects;
};

// The project topics of the data database (kind 1), not retired, each with
// one reference for the caller; items of the kind that are not topics are
// reported ("expected folder") and left out.
QList<ktItem*> selectProjectTopics();
