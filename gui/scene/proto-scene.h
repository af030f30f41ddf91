#pragma once
// The scene side of every graphical view: panels side by side from left to
// right, floating HUD buttons (top right) and hint buttons (bottom, centred)
// that stay put while the scene scrolls, the current-item marks beside the
// selected row, the mark cloud of the graph views, the thumbnail preview
// ("genie") and the frame around the in-place title editor.
//
// The interface is mixed into the one scene class (OutlineSceneBase); the
// framework reaches the QGraphicsScene only through qScene(). The scene owns
// its panels; the QGraphicsScene owns every graphics item, so clearItems
// deletes them all while the panels only forget their rows. GUI thread only.

#include "app/main-policy.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <vector>

class CurrentMark;
class GenieItem;
class HudButton;
class QGraphicsItem;
class QGraphicsScene;
class QGraphicsView;
class QTimeLine;
class ProtoGItem;
class ProtoPanel;
class ProtoScene;
class ProtoView;
class ktItem;

// Held by a handler across a call that may redraw its scene or run a box's
// loop (finishing the titles and forms typed elsewhere, a write whose
// refusal opens a box, a question): whether the rows and graphics items it
// took before are gone since, with the scene or by a rebuild.
class SceneRowsGuard {
public:
    explicit SceneRowsGuard(ProtoScene* scene);
    bool rowsGone() const;

private:
    QPointer<QObject> m_scene;
    ProtoScene* m_protoScene;
    quint64 m_generation;
};

class ProtoScene {
public:
    // Duration the preview's time line is made with; the outline scene
    // configures it when it enables the animation.
    static constexpr int kGenieTimeLineMs = 1000;

    ProtoScene();
    // Panels must have been deleted (deletePanels) before.
    virtual ~ProtoScene();
    ProtoScene(const ProtoScene&) = delete;
    ProtoScene& operator=(const ProtoScene&) = delete;

    virtual QGraphicsScene* qScene() = 0;
    virtual const QGraphicsScene* qScene() const = 0;
    // The view's ProtoView side; null without a view.
    virtual ProtoView* protoView();
    virtual const ProtoView* protoView() const;
    // The row of the first selected graphics item; tool items only when
    // asked for.
    virtual ProtoGItem* selectedGItem(bool includeTools) const;
    // Row: the selected one (tools included) when null.
    virtual ProtoGItem* selectNeighbour(bool up, ProtoGItem* row = nullptr);
    // clearItems, then the panels themselves go.
    virtual void deletePanels();
    // Deletes every graphics item; the panels forget their rows.
    virtual void clearItems() = 0;
    // Run on every selection change of the scene.
    virtual void onSelectionChanged();
    virtual int zoomPercent() const;
    virtual void setPolicy(int policy) { m_policy = policy; }
    // The full layout pass: the last panel fitted to the view, the scene
    // rectangle, the floating buttons, every panel's relayout.
    virtual void updateLayout();
    // Widens the last panel to the viewport; its rows are refreshed when
    // that changed its width.
    virtual void fitLastPanelToView();
    // Drops the scene's own references to an item removed from the model.
    virtual void onItemRemoved(ktItem* item);
    virtual void layoutFloatingButtons();

    int policy() const { return m_policy; }
    ProtoPanel* panelAt(int i) const;
    int panelCount() const { return int(m_panels.size()); }
    // The scene takes ownership.
    void addPanel(ProtoPanel* panel);
    // Disabled and hidden until the next layoutFloatingButtons.
    void addHudButton(HudButton* button);
    void addBottomItem(QGraphicsItem* item);
    bool isFloating(const QGraphicsItem* item) const;
    const std::vector<HudButton*>& hudButtons() const { return m_hudButtons; }
    const std::vector<QGraphicsItem*>& bottomItems() const { return m_bottomItems; }
    // The preferred panel first, then the others in order.
    ProtoGItem* findGItem(ktItem* item, ProtoPanel* preferred = nullptr) const;
    void updateAll();
    // Union of the bounding rectangles of the enabled items, always holding
    // (0, 0).
    QRectF itemsBoundingRect() const;
    // The same without the floating buttons and bottom items: what the
    // panels show.
    QRectF contentBoundingRect() const;
    // Height in viewport pixels of the HUD button rows at the top right.
    double hudHeight() const;
    void shiftPanelsAfter(ProtoPanel* panel, int dx);
    // Selects the row alone, focused.
    void selectGItem(ProtoGItem* row);
    // Deletes the selected topic (the Delete key).
    void deleteSelected();
    bool hasOption(const QString& name) const { return options.contains(name); }
    // The rows of a dialog's outline show their items, select, open and
    // close, and change nothing else in the outline: no delete, move,
    // rename, drop, mark or command on their item. Panels with
    // pf_READ_ONLY do not even open and close.
    void setRowsReadOnly(bool on) { m_rowsReadOnly = on; }
    bool rowsReadOnly() const { return m_rowsReadOnly; }
    // Places the current marks beside the selected row, right to left.
    void placeCurrentMarks(ProtoGItem* selected, bool force);
    void removeCurrentMarks();
    void addCurrentMark(CurrentMark* mark);
    const QList<CurrentMark*>& currentMarks() const { return m_currentMarks; }
    void hideMarkCloud();
    // The cloud marks surround the item (one reference held).
    void setMarkCloud(const std::vector<CurrentMark*>& marks, ktItem* item);
    const std::vector<CurrentMark*>& markCloud() const { return m_markCloud; }
    ktItem* markCloudItem() const { return m_markCloudItem; }
    // The thumbnail preview of the row's item, growing from start.
    void showGenie(ProtoGItem* row, const QPointF& start);
    void hideGenie();
    ktItem* genieItem() const { return m_genieItem; }
    GenieItem* geniePreview() const { return m_geniePreview; }
    QPointF genieStart() const { return m_genieStart; }
    QPointF genieStep() const { return m_genieStep; }
    QTimeLine* genieTimeLine() const { return m_genieTimeLine; }
    bool isGenieEnabled() const { return m_genieEnabled; }
    // Around the in-place title editor when show is true and the editor
    // has a rectangle; hidden otherwise.
    void showTitleFrame(bool show);
    QGraphicsItem* titleFrame() const { return m_titleFrame; }
    QGraphicsView* view() const { return m_view; }
    void setView(QGraphicsView* view) { m_view = view; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    int viewportWidth() const { return m_vpWidth; }
    int viewportHeight() const { return m_vpHeight; }

    // Named values read by panels ("sync-sel-2-main-outline", "gconf_id").
    QMap<QString, QVariant> options;

    // Counts the times the scene let go of its rows (a clear, a panel
    // deleting its rows); read through SceneRowsGuard.
    quint64 rowsGeneration() const { return m_rowsGeneration; }
    void noteRowsDeleted() { ++m_rowsGeneration; }

protected:
    // For clearItems of the scene class: forgets the items the
    // QGraphicsScene is about to delete and releases the scene's own item
    // references.
    void forgetItemsBeforeClear();
    void setGenieEnabled(bool on) { m_genieEnabled = on; }
    std::vector<ProtoPanel*>& panels() { return m_panels; }

private:
    QList<QGraphicsItem*> unsortedItems() const;
    int m_policy = op_CLASSIC;
    std::vector<ProtoPanel*> m_panels;
    QList<CurrentMark*> m_currentMarks;
    std::vector<HudButton*> m_hudButtons;
    std::vector<QGraphicsItem*> m_bottomItems;
    QString m_name;
    int m_vpWidth = -1;
    int m_vpHeight = -1;
    QGraphicsItem* m_titleFrame = nullptr;
    std::vector<CurrentMark*> m_markCloud;
    ktItem* m_markCloudItem = nullptr;
    ktItem* m_genieItem = nullptr;
    GenieItem* m_geniePreview = nullptr;
    QTimeLine* m_genieTimeLine;
    QPointF m_genieStart = QPointF(0, 0);
    QPointF m_genieStep = QPointF(-1.0, -1.0);
    bool m_genieEnabled = false;
    bool m_rowsReadOnly = false;
    QGraphicsView* m_view = nullptr;
    quint64 m_rowsGeneration = 0;
};
