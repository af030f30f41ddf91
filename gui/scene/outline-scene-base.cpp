#include "scene/outline-scene-base.h"

#include "app/main-services.h"
#include "app/mark-painters.h"
#include "app/outline-services.h"
#include "db/app-settings.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "scene/genie-item.h"
#include "scene/proto-gitem.h"
#include "scene/proto-view.h"
#include "scene/topic-panel.h"

#include <QEasingCurve>
#include <QGraphicsView>
#include <QTimeLine>

#define VLM_UNIT "outline-scene-base"

namespace {
constexpr int kGenieLastFrame = 255;
constexpr int kGenieDurationMs = 800;
constexpr double kLocateSquare = 10.0;
constexpr int kLocateMargin = 50;
} // namespace

void OutlineSceneBase::Builder::build(double x)
{
    if (!m_scene) {
        VLM_FAIL(QStringLiteral("expected scene pointer"));
        return;
    }
    if (m_scene->policy() != op_CLASSIC) {
        VLM_FAIL(QStringLiteral("undefined outline policy type"));
        return;
    }
    ktTopic* hoisted = m_scene->hoisted();
    if (!hoisted) {
        VLM_FAIL(QStringLiteral("expected hoisted folder"));
        return;
    }
    if (m_scene->panelCount() == 0) {
        auto* panel = new OutlinePanel(m_scene, x);
        panel->clearFlag(ProtoPanel::pf_SINGLE_GUIDE | ProtoPanel::pf_DOUBLE_GUIDE);
        // Twice the stored width; the view fits the last panel to itself
        // anyway.
        panel->setWidth(2.0 * qMax(0, AppSettings::outlineWidth()));
        panel->setTopicAsRow(true);
        m_scene->addPanel(panel);
    }
    m_scene->clearItems();
    auto* panel = dynamic_cast<OutlinePanel*>(m_scene->panelAt(0));
    if (!panel) {
        VLM_FAIL(QStringLiteral("expected outline panel"));
        return;
    }
    panel->setMainView(true);
    panel->attachTopic(hoisted, 0.0);
}

OutlineSceneBase::OutlineSceneBase(QGraphicsView* view) : QGraphicsScene(nullptr), m_builder(nullptr)
{
    setView(view);
    if (view)
        view->setScene(this);
    connect(this, &QGraphicsScene::selectionChanged, this, &OutlineSceneBase::gitemSelected);
    m_builder = new Builder(this);
}

OutlineSceneBase::~OutlineSceneBase()
{
    // Items deleted from here on must not reach the half-destroyed scene.
    disconnect(this, &QGraphicsScene::selectionChanged, this, &OutlineSceneBase::gitemSelected);
    deletePanels();
    setHoisted(nullptr);
    delete m_builder;
}

void OutlineSceneBase::rebuild()
{
    m_builder->build(0.0);
}

void OutlineSceneBase::setBuilder(Builder* builder)
{
    if (!builder || builder == m_builder)
        return;
    // A builder starts from an empty scene: the panels of the one replaced
    // would otherwise stand in for the new builder's own, whose rows then
    // went into a panel the scene does not know.
    deletePanels();
    delete m_builder;
    m_builder = builder;
}

void OutlineSceneBase::setHoisted(ktTopic* topic)
{
    if (topic)
        topic->addRef();
    if (m_hoisted)
        m_hoisted->release();
    m_hoisted = topic;
}

void OutlineSceneBase::clear()
{
    deletePanels();
    setHoisted(nullptr);
}

void OutlineSceneBase::rebuildAndNotify()
{
    rebuild();
    onSelectionChanged();
}

void OutlineSceneBase::updateItem(ktItem* item)
{
    if (ProtoGItem* row = findGItem(item))
        row->gItem()->update();
}

void OutlineSceneBase::relayoutItem(ktItem* item)
{
    ProtoGItem* row = findGItem(item);
    if (!row)
        return;
    const qreal before = row->gItem()->boundingRect().height();
    row->update();
    if (row->gItem()->boundingRect().height() == before)
        return;
    if (auto* panel = dynamic_cast<TopicPanel*>(row->panel()))
        panel->layoutItems();
    updateLayout();
}

bool OutlineSceneBase::locateItem(ktItem* item, bool select, ProtoPanel* preferred)
{
    if (!item)
        return false;
    // The rebuild below deletes rows, maybe the last holders of the item.
    item->addRef();
    if (item->expandAncestors()) {
        if (ProtoView* v = protoView())
            v->rebuild();
        else
            rebuild();
    }
    ProtoGItem* row = findGItem(item, preferred);
    if (!row) {
        VLM_FAIL(QStringLiteral("failed to locate item ") + item->toDebugString());
        item->release();
        return false;
    }
    item->release();
    clearSelection();
    if (QGraphicsView* v = view()) {
        const QPointF corner = row->gItem()->sceneBoundingRect().topLeft();
        v->ensureVisible(QRectF(corner, QSizeF(kLocateSquare, kLocateSquare)), 0, kLocateMargin);
    }
    if (select)
        selectGItem(row);
    return true;
}

void OutlineSceneBase::enableGenie()
{
    if (isGenieEnabled()) {
        VLM_FAIL(QStringLiteral("enable genie only once"));
        return;
    }
    setGenieEnabled(true);
    QTimeLine* line = genieTimeLine();
    connect(line, &QTimeLine::frameChanged, this, &OutlineSceneBase::updateGenieEffect);
    line->setFrameRange(0, kGenieLastFrame);
    line->setEasingCurve(QEasingCurve::OutCurve);
    line->setDuration(kGenieDurationMs);
}

void OutlineSceneBase::updateBackground()
{
    const int p = policy();
    if (p == op_ICARD || p == op_PLAN_WBS || p == op_PLAN_CPM)
        setBackgroundBrush(theme_contrast_color());
    else
        setBackgroundBrush(mainServices().themeBackgroundColor());
}

void OutlineSceneBase::layoutRowsOfAllPanels()
{
    for (int i = 0; i < panelCount(); ++i)
        panelAt(i)->layoutRows();
}

void OutlineSceneBase::clearItems()
{
    forgetItemsBeforeClear();
    // Each selected row deleted reports a selection change while the scene
    // still lists the other selected rows, some freed already: nothing
    // reacts until the clear is over.
    const bool wasClearing = m_clearing;
    m_clearing = true;
    QGraphicsScene::clear();
    m_clearing = wasClearing;
}

void OutlineSceneBase::setPolicy(int policy)
{
    if (policy == this->policy())
        return;
    OutlineServices& os = outlineServices();
    // The selected row is found again in the next policy; a tool row (the
    // project list's command buttons) stands for nothing stored.
    if (os.mainGraphicsScene() == this)
        if (ProtoGItem* row = selectedGItem(true); row && row->item()->id() != -1)
            os.locateItem(row->item());
    ProtoScene::setPolicy(policy);
    deletePanels();
    updateBackground();
}

namespace {
// Reactions to a selection change running now (gitemSelected).
int g_selectionReactions = 0;
} // namespace

bool OutlineSceneBase::selectionReactionRunning()
{
    return g_selectionReactions > 0;
}

void OutlineSceneBase::gitemSelected()
{
    if (m_clearing)
        return;
    // What the selection makes store (the notes workspace's card saves its
    // note and its form before it shows the new row) says a refusal, and
    // draws the views again, after the event: Qt goes on with the selected
    // row after this signal, and the handler that selected it too, while
    // the box's loop would run the rebuild waiting and delete that row,
    // and so would a rebuild asked for here.
    dbp::MessagesAfterEvent hold;
    struct Reaction {
        Reaction() { ++g_selectionReactions; }
        ~Reaction() { --g_selectionReactions; }
    } reaction;
    onSelectionChanged();
}

void OutlineSceneBase::updateGenieEffect(int frame)
{
    GenieItem* preview = geniePreview();
    if (!preview)
        return;
    preview->renderFrame(frame);
    preview->setPos(genieStart() + frame * genieStep());
}
