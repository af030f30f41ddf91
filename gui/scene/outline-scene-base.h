#pragma once
// The one scene class of the panel framework: a QGraphicsScene that is also
// a ProtoScene. What it shows is decided by a replaceable builder; the
// scene also holds the hoisted topic (the topic whose subtree an outline
// shows) and moves the thumbnail preview along its time line.
//
// The outline builders of plain outlines and of the project list are in
// outline-builders.h. GUI thread only.

#include "scene/proto-scene.h"

#include <QGraphicsScene>

class ProtoPanel;
class QGraphicsView;
class ktItem;
class ktTopic;

class OutlineSceneBase : public QGraphicsScene, public ProtoScene {
    Q_OBJECT
public:
    // Fills the scene; the base class is the default builder: the hoisted
    // topic's outline in one panel, classic policy only.
    class Builder {
    public:
        explicit Builder(OutlineSceneBase* scene) : m_scene(scene) {}
        virtual ~Builder() = default;
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        virtual void build(double x);
        OutlineSceneBase* scene() const { return m_scene; }

    protected:
        OutlineSceneBase* m_scene;
    };

    // Sets itself as the view's scene (the view may be null).
    explicit OutlineSceneBase(QGraphicsView* view);
    ~OutlineSceneBase() override;

    virtual QString sceneTypeName() const { return QStringLiteral("outline-scene-base"); }
    // The builder builds.
    virtual void rebuild();
    // Rebuilds the panels from an index on; nothing here.
    virtual void buildPanelsFrom(int index) { (void)index; }

    // Takes ownership; the builder must be made for this scene. The panels
    // go with the builder replaced; the next rebuild makes the new ones.
    void setBuilder(Builder* builder);
    Builder* builder() const { return m_builder; }
    // One reference held; null clears.
    void setHoisted(ktTopic* topic);
    ktTopic* hoisted() const { return m_hoisted; }
    // Deletes the panels and releases the hoisted topic.
    void clear();
    void rebuildAndNotify();
    // Expands the item's ancestors (rebuilding the view when one was
    // collapsed), scrolls its row (the preferred panel's first) into view
    // and selects it when asked; false, with the selection untouched, when
    // the scene shows no row of it.
    bool locateItem(ktItem* item, bool select, ProtoPanel* preferred = nullptr);
    // Repaints the item's row, when it has one.
    void updateItem(ktItem* item);
    // The item's row computes its geometry again (its height follows what
    // it shows, the chips of its marked children among it); the rows of
    // its panel below it move when it changed height.
    void relayoutItem(ktItem* item);
    // Solid by policy: the theme's contrast colour behind the index cards
    // and the two graphs, its background colour elsewhere.
    void updateBackground();
    // The preview's time line moves it (0 to 255 over 800 ms, easing out);
    // once per scene.
    void enableGenie();
    void layoutRowsOfAllPanels();

    // ProtoScene
    QGraphicsScene* qScene() override { return this; }
    const QGraphicsScene* qScene() const override { return this; }
    void clearItems() override;
    // A new policy deletes the panels; the next rebuild makes them anew.
    void setPolicy(int policy) override;

    // A scene's reaction to a change of its selection runs (gitemSelected).
    // Qt goes on with the row just selected after it: the views are not
    // drawn again from inside it, but once its event is done.
    static bool selectionReactionRunning();

public slots:
    void gitemSelected();
    // One frame of the thumbnail preview.
    void updateGenieEffect(int frame);

private:
    ktTopic* m_hoisted = nullptr;
    Builder* m_builder;
    // While the scene deletes its items (see clearItems).
    bool m_clearing = false;
};
