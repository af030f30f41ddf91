#pragma once
// The one scene class of the panel framework: a QGraphicsScene that is also
// a ProtoScene. What it shows is decided by a replaceable builder; the
// scene also holds the hoisted topic (the topic whose subtree an outline
// shows) and moves the thumbnail preview along its time line.
//
// Built here: what the rows, panels and single-panel builders need (the
// builder, the hoisted topic, the clear, the selection slot, the default
// builder, policy changes, the background). GUI thread only.

#include "scene/proto-scene.h"

#include <QGraphicsScene>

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

    // Takes ownership; the builder must be made for this scene.
    void setBuilder(Builder* builder);
    Builder* builder() const { return m_builder; }
    // One reference held; null clears.
    void setHoisted(ktTopic* topic);
    ktTopic* hoisted() const { return m_hoisted; }
    // Deletes the panels and releases the hoisted topic.
    void clear();
    void rebuildAndNotify();
    // Repaints the item's row, when it has one.
    void updateItem(ktItem* item);
    void updateBackground();
    void layoutRowsOfAllPanels();

    // ProtoScene
    QGraphicsScene* qScene() override { return this; }
    const QGraphicsScene* qScene() const override { return this; }
    void clearItems() override;
    // A new policy deletes the panels; the next rebuild makes them anew.
    void setPolicy(int policy) override;

public slots:
    void gitemSelected();
    // One frame of the thumbnail preview.
    void updateGenieEffect(int frame);

private:
    ktTopic* m_hoisted = nullptr;
    Builder* m_builder;
};
