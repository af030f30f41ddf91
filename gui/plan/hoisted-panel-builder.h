#pragma once
// The builder of the plan and graph policies: the scene's hoisted topic in
// one main-view panel at x 0, made on the first build of the policy. GUI
// thread only.

#include "scene/outline-scene-base.h"

class ProtoScene;
class TopicPanel;

// Builds the two policies it is made for; any other policy goes to the
// fallback builder (none: the scene is cleared).
class HoistedPanelBuilder : public OutlineSceneBase::Builder {
public:
    // Takes ownership of the fallback.
    HoistedPanelBuilder(OutlineSceneBase* scene, OutlineSceneBase::Builder* fallback, int firstPolicy,
                        int secondPolicy);
    ~HoistedPanelBuilder() override;
    void build(double y) override;

protected:
    // The panel of one of the two policies.
    virtual TopicPanel* makePanel(ProtoScene* scene, int policy) = 0;

private:
    OutlineSceneBase::Builder* m_fallback;
    int m_firstPolicy;
    int m_secondPolicy;
};
