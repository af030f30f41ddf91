#pragma once
// The builder of a scene with exactly one panel (the plain outlines, the
// project list, the tag pane, the log view, the lists of dialogs): the
// panel joins the scene on the first build and is rebuilt on every build.
// Derived builders run this step first, then fill their panel. GUI thread
// only.

#include "db/app-settings.h"
#include "frame/diag.h"
#include "scene/outline-scene-base.h"
#include "scene/proto-panel.h"

template <class T>
class SingletonPanelBuilder : public OutlineSceneBase::Builder {
public:
    // Panel flags a plain panel goes without: guide lines, item fonts,
    // chips, drops, thumbnails, the filter.
    static constexpr quint32 kPlainClearedFlags = ProtoPanel::pf_SINGLE_GUIDE | ProtoPanel::pf_DOUBLE_GUIDE
        | ProtoPanel::pf_ITEM_FONTS | ProtoPanel::pf_MARKED_CHILDREN | ProtoPanel::pf_DROPS
        | ProtoPanel::pf_THUMBNAILS | ProtoPanel::pf_FILTER | ProtoPanel::pf_RESERVED_1000;

    // The panel is made for the scene by the derived builder; the scene
    // owns it once it was added.
    SingletonPanelBuilder(OutlineSceneBase* scene, T* panel, bool plain, int hintId)
        : OutlineSceneBase::Builder(scene), m_panel(panel), m_plain(plain), m_hintId(hintId)
    {
    }
    // A panel that never joined its scene is ours to delete.
    ~SingletonPanelBuilder() override
    {
        if (!m_added)
            delete m_panel;
    }

    void build(double y) override
    {
        (void)y;
        if (!joinScene())
            return;
        this->scene()->clearItems();
        m_panel->build(0.0);
    }

    T* panel() const { return m_panel; }
    bool isPlain() const { return m_plain; }
    int hintId() const { return m_hintId; }
    // The hint the panel shows; set before the first build.
    void setHintId(int id) { m_hintId = id; }

protected:
    // The first step of a build: the panel joins the scene on the first
    // build. False when there is nothing to build.
    bool joinScene()
    {
        OutlineSceneBase* s = this->scene();
        if (!s || !m_panel)
            return false;
        if (s->panelCount() == 0) {
            if (m_added) {
                // The scene deleted its panels (a policy change): the one we
                // made is gone.
                m_panel = nullptr;
                vlm::failedCheck("singleton-panel-builder", __LINE__, QStringLiteral("expected panel of the builder"));
                return false;
            }
            m_panel->setHintId(m_hintId);
            if (m_plain)
                m_panel->clearFlag(kPlainClearedFlags);
            m_panel->setWidth(2.0 * qMax(0, AppSettings::outlineWidth()));
            s->addPanel(m_panel);
            m_added = true;
        }
        return true;
    }

private:
    T* m_panel;
    bool m_plain;
    int m_hintId;
    bool m_added = false;
};
