#include "scene/outline-builders.h"

#include "db/db-stat.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "model/ktfolder.h"

#define VLM_UNIT "outline-scene-base"

namespace {
// Flags a dialog's plain outline goes without: hotspot dots, to-do boxes,
// current marks.
constexpr quint32 kPlainRowFlags =
    ProtoPanel::pf_HOTSPOT_BULLET | ProtoPanel::pf_TODO_BOX | ProtoPanel::pf_CURRENT_MARKS;

OutlinePanel* firstOutlinePanel(OutlineSceneBase* scene)
{
    auto* panel = dynamic_cast<OutlinePanel*>(scene->panelAt(0));
    if (!panel)
        VLM_FAIL(QStringLiteral("expected outline panel"));
    return panel;
}
} // namespace

PlainOutlineBuilder::PlainOutlineBuilder(OutlineSceneBase* scene, int hintId, bool withRoot)
    : SingletonPanelBuilder<OutlinePanel>(scene, new OutlinePanel(scene, 0.0), true, hintId)
    , m_withRoot(withRoot)
{
}

void PlainOutlineBuilder::build(double y)
{
    SingletonPanelBuilder<OutlinePanel>::build(y);
    OutlinePanel* panel = firstOutlinePanel(scene());
    if (!panel)
        return;
    panel->clearFlag(kPlainRowFlags);
    if (!panel->topic()) {
        panel->setTopicAsRow(m_withRoot);
        panel->attachTopic(scene()->hoisted(), 0.0);
    }
}

ProjectsMOutlineBuilder::ProjectsMOutlineBuilder(OutlineSceneBase* scene, int hintId)
    : SingletonPanelBuilder<OutlinePanel>(scene, new OutlinePanel(scene, 0.0), true, hintId)
{
}

ProjectsMOutlineBuilder::~ProjectsMOutlineBuilder()
{
    for (ktTopic* t : m_projects)
        t->release();
}

void ProjectsMOutlineBuilder::build(double y)
{
    SingletonPanelBuilder<OutlinePanel>::build(y);
    OutlinePanel* panel = firstOutlinePanel(scene());
    if (!panel)
        return;
    panel->clearFlag(kPlainRowFlags | ProtoPanel::pf_BULLETS);
    if (m_built) {
        panel->build(0.0);
        return;
    }
    std::vector<ktItem*> selected;
    if (dbp::isDataDBOpen())
        selectItemsByKind(dbp::sk_PROJECTS, selected, dbp::dataDB());
    QList<ktItem*> shown;
    for (ktItem* item : selected) {
        auto* topic = dynamic_cast<ktTopic*>(item);
        if (!topic)
            VLM_FAIL(QStringLiteral("expected folder"));
        if (topic && !topic->isRetired()) {
            // The reference the selection came with stays ours.
            m_projects.push_back(topic);
            shown << topic;
        } else {
            item->release();
        }
    }
    panel->setTopicAsRow(false);
    panel->attachItems(shown, 0.0);
    m_built = true;
}

ProjectBuilder::ProjectBuilder(OutlineSceneBase* scene, TopicPanel* panel, int hintId)
    : SingletonPanelBuilder<TopicPanel>(scene, panel, false, hintId)
{
}
