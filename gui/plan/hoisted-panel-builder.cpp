/*
 * Fills a scene with its hoisted topic for two given policies and passes other policies on.
 * Subclasses supply only makePanel; build does the rest, creating the panel when the scene has
 * none and reusing the first panel afterwards.
 */
#include "plan/hoisted-panel-builder.h"

#include "frame/diag.h"
#include "model/ktfolder.h"
#include "scene/topic-panel.h"

#define VLM_UNIT "hoisted-panel-builder"

HoistedPanelBuilder::HoistedPanelBuilder(OutlineSceneBase* scene, OutlineSceneBase::Builder* fallback,
                                         int firstPolicy, int secondPolicy)
    : OutlineSceneBase::Builder(scene), m_fallback(fallback), m_firstPolicy(firstPolicy), m_secondPolicy(secondPolicy)
{
}

HoistedPanelBuilder::~HoistedPanelBuilder()
{
    delete m_fallback;
}

void HoistedPanelBuilder::build(double y)
{
    OutlineSceneBase* s = scene();
    if (!s) {
        VLM_FAIL(QStringLiteral("expected scene pointer"));
        return;
    }
    const int policy = s->policy();
    if (policy != m_firstPolicy && policy != m_secondPolicy) {
        if (m_fallback)
            m_fallback->build(y);
        else
            s->clearItems();
        return;
    }
    ktTopic* root = s->hoisted();
    if (!root) {
        VLM_FAIL(QStringLiteral("expected hoisted folder"));
        return;
    }
    // Creation comes before the lookup of panel 0 below, which relies on it for the first build. A
    // panel left from an earlier build is kept, whichever of the two policies it was made for.
    if (s->panelCount() == 0)
        s->addPanel(makePanel(s, policy));
    // Items are cleared before the topic is attached again, so the rows of the previous build do
    // not remain beside the new ones.
    s->clearItems();
    auto* panel = dynamic_cast<TopicPanel*>(s->panelAt(0));
    if (!panel) {
        VLM_FAIL(QStringLiteral("expected topic panel"));
        return;
    }
    panel->applySceneOptions();
    panel->attachTopic(root, y);
}
