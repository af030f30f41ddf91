#pragma once
// The builder of a scene that shows one read-only list of items (the lists
// of dialogs): the list joins the scene on the first build, goes without the
// panel flags given, and shows the items read anew at every build. GUI
// thread only.

#include "scene/ListPanel.h"
#include "scene/singleton-panel-builder.h"

#include <functional>
#include <vector>

class ItemListBuilder : public SingletonPanelBuilder<ListPanel> {
public:
    using Items = std::function<std::vector<ktItem*>()>;

    // unit names the source of the failed-check lines.
    ItemListBuilder(OutlineSceneBase* scene, const char* unit, quint32 clearedFlags, quint32 setFlags, Items items)
        : SingletonPanelBuilder<ListPanel>(scene, new ListPanel(scene, 0.0), false, 0), m_unit(unit),
          m_clearedFlags(clearedFlags), m_setFlags(setFlags), m_items(std::move(items))
    {
    }

    void build(double) override
    {
        if (!joinScene())
            return;
        scene()->clearItems();
        auto* list = dynamic_cast<ListPanel*>(scene()->panelAt(0));
        if (!list) {
            vlm::failedCheck(m_unit, __LINE__, QStringLiteral("expected list panel"));
            return;
        }
        list->clearFlag(m_clearedFlags);
        if (m_setFlags)
            list->setFlag(m_setFlags);
        list->produceItems(m_items());
    }

private:
    const char* m_unit;
    quint32 m_clearedFlags;
    quint32 m_setFlags;
    Items m_items;
};
