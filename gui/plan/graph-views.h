#pragma once
// The panels of the two graph policies and the builder that puts them into
// a scene: the work-breakdown graph of "plan-WBS" (13, hint 3) and the
// critical-path graph of "plan-CPM" (14, hint 4), each at x 0 as a
// main-view panel of the hoisted topic. The outline scene plugs them in
// for those policies. GUI thread only.

#include "plan/hoisted-panel-builder.h"

class OutlinePanelCPM;
class OutlinePanelWBS;
class ProtoScene;

OutlinePanelWBS* makeWbsPanel(ProtoScene* scene);
OutlinePanelCPM* makeCpmPanel(ProtoScene* scene);

// Registers the two graph panels as the outline scene's panels of the
// policies 13 and 14 (in place of its stand-ins). Start-up runs it.
void installGraphViews();

// Builds the scene's policy: 13 the work-breakdown graph, 14 the
// critical-path graph of the hoisted topic; any other policy goes to the
// fallback builder (none: the scene is cleared).
class GraphViewBuilder : public HoistedPanelBuilder {
public:
    static constexpr int kWbsHint = 3;
    static constexpr int kCpmHint = 4;

    // Takes ownership of the fallback.
    explicit GraphViewBuilder(OutlineSceneBase* scene, OutlineSceneBase::Builder* fallback = nullptr);

protected:
    TopicPanel* makePanel(ProtoScene* scene, int policy) override;
};
