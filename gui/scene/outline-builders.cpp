/*
 * Builds the one outline panel of a scene through the shared single-panel build, strips row flags
 * from it, and attaches the content on the first successful build. Builds may be repeated, so each
 * builder guards against attaching twice: one tests whether the panel has a topic, the other its
 * own built flag. The project list holds one reference per item, taken over from the database
 * selection and released when a project is dropped or the builder is destroyed.
 */
#include "scene/outline-builders.h"

#include "db/db-stat.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/ktfolder.h"

#include <vector>

#define VLM_UNIT "outline-builders"

namespace {
// Rows of these outlines show neither hotspot bullets nor to-do boxes nor
// current marks.
constexpr quint32 kPlainRowFlags = ProtoPanel::pf_HOTSPOT_BULLET | ProtoPanel::pf_TODO_BOX
    | ProtoPanel::pf_CURRENT_MARKS;
constexpr int kProjectKind = 1;

} // namespace

QList<ktItem*> selectProjectTopics()
{
    QList<ktItem*> kept;
    std::vector<ktItem*> found;
    if (!dbp::isDataDBOpen() || !selectItemsByKind(kProjectKind, found, dbp::dataDB()))
        return kept;
    // Each found item comes with a reference, so one that is not kept must be released here or it
    // would leak.
    for (ktItem* item : found) {
        if (!dynamic_cast<ktTopic*>(item)) {
            VLM_FAIL(QStringLiteral("expected folder"));
            item->release();
        } else if (item->isRetired()) {
            item->release();
        } else {
            kept.append(item);
        }
    }
    return kept;
}

PlainOutlinePanelBuilder::PlainOutlinePanelBuilder(OutlineSceneBase* scene)
    : SingletonPanelBuilder(scene, new OutlinePanel(scene, 0), true, 0)
{
}

OutlinePanel* PlainOutlinePanelBuilder::buildPanel(double y, quint32 cleared)
{
    SingletonPanelBuilder::build(y);
    if (!panel())
        return nullptr;
    auto* p = dynamic_cast<OutlinePanel*>(scene()->panelAt(0));
    if (!p) {
        VLM_FAIL(QStringLiteral("expected outline panel"));
        return nullptr;
    }
    p->clearFlag(cleared);
    return p;
}

PlainOutlineBuilder::PlainOutlineBuilder(OutlineSceneBase* scene, bool rootRow)
    : PlainOutlinePanelBuilder(scene), m_rootRow(rootRow)
{
}

void PlainOutlineBuilder::build(double y)
{
    OutlinePanel* p = buildPanel(y, kPlainRowFlags);
    if (!p)
        return;
    // A panel that already has a topic keeps it, even if the scene's hoisted topic has changed
    // since.
    if (!p->topic()) {
        p->setTopicAsRow(m_rootRow);
        p->attachTopic(scene()->hoisted(), 0.0);
    }
}

ProjectsMOutlineBuilder::ProjectsMOutlineBuilder(OutlineSceneBase* scene) : PlainOutlinePanelBuilder(scene) {}

ProjectsMOutlineBuilder::~ProjectsMOutlineBuilder()
{
    for (ktItem* item : m_projects)
        item->release();
}

bool ProjectsMOutlineBuilder::dropDeletedProjects()
{
    bool dropped = false;
    // Runs backwards so that removeAt does not shift the entries still to be visited.
    for (int i = m_projects.size() - 1; i >= 0; --i) {
        ktItem* item = m_projects[i];
        if (item->parentTopic())
            continue;
        m_projects.removeAt(i);
        item->release();
        dropped = true;
    }
    return dropped;
}

void ProjectsMOutlineBuilder::build(double y)
{
    // Before the panel's rows are made again from the list.
    if (m_built && dropDeletedProjects() && panel())
        panel()->setItems(m_projects);
    OutlinePanel* p = buildPanel(y, kPlainRowFlags | ProtoPanel::pf_BULLETS);
    if (!p || m_built)
        return;
    m_projects = selectProjectTopics();
    p->setTopicAsRow(false);
    p->attachItems(m_projects, 0.0);
    // Set even when the list came back empty, for instance with the database closed; this builder
    // does not query again.
    m_built = true;
}
