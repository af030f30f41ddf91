/*
 * Chooses, for the scene's current policy, which panels it holds and what goes into them. A
 * rebuild branches on the policy to a build method that makes panels only when the scene has none,
 * then clears the old rows and fills the panels again. Panels therefore outlive a rebuild, and the
 * base class deletes them when the policy changes. Topic policies and the task table read the
 * hoisted topic, which has to be set before the rebuild, while list policies read the model's item
 * list. A selection change ends by telling the outline services which row is selected.
 */
#include "scene/outline-scene.h"

#include "app/main-services.h"
#include "app/outline-services.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "frame/diag.h"
#include "frame/shared-pixmaps.h"
#include "frame/wait-cursor.h"
#include "model/ktfolder.h"
#include "scene/ListPanel.h"
#include "scene/color-summary-panel.h"
#include "scene/hud-button.h"
#include "scene/index-card-panel.h"
#include "scene/outline-builders.h"
#include "scene/outline-gitem.h"
#include "scene/plan-panels.h"
#include "scene/topic-panel.h"

#include <QGraphicsView>

#define VLM_UNIT "outline-scene"

namespace {
// The task table always shows the label and the title columns first.
constexpr int kLabelColumn = 2;
// Both values equal ct_LABEL and ct_TITLE of TaskColumns, and nothing ties them together, so a
// renumbering there has to be repeated here.
constexpr int kTitleColumn = 3;

// The fit outline goes without guide lines, to-do boxes and hotspot
// bullets.
constexpr quint32 kFitClearedFlags =
    ProtoPanel::pf_DOUBLE_GUIDE | ProtoPanel::pf_TODO_BOX | ProtoPanel::pf_HOTSPOT_BULLET;
// The project selection is a plain list of projects.
constexpr quint32 kProjectListClearedFlags = ProtoPanel::pf_HOTSPOT_BULLET | ProtoPanel::pf_TODO_BOX
    | ProtoPanel::pf_CURRENT_MARKS | ProtoPanel::pf_BULLETS | ProtoPanel::pf_MARKED_CHILDREN
    | ProtoPanel::pf_SINGLE_GUIDE | ProtoPanel::pf_DOUBLE_GUIDE;

// The task table is not among the cases because buildTaskTable sets its own hint.
int topicPolicyHint(int policy)
{
    switch (policy) {
    case op_CLASSIC:
        return OutlineScene::hint_CLASSIC;
    case op_FIT:
        return OutlineScene::hint_FIT;
    case op_PLAN_GANTT:
        return OutlineScene::hint_GANTT;
    case op_PLAN_WBS:
        return OutlineScene::hint_WBS;
    case op_PLAN_CPM:
        return OutlineScene::hint_CPM;
    default:
        return OutlineScene::hint_NONE;
    }
}

// The panel of a topic-panel policy: the outline panel, or the project
// view's panel.
TopicPanel* makeTopicPanel(int policy, ProtoScene* scene)
{
    if (policy == op_CLASSIC || policy == op_FIT)
        return new OutlinePanel(scene, 0);
    // A null result falls through to the failure below, and buildTopicPolicy then returns without
    // adding a panel.
    if (TopicPanel* p = makePlanPanel(policy, scene, 0))
        return p;
    VLM_FAIL(QStringLiteral("unexpected policy type"));
    return nullptr;
}

// Classic and fit both use an OutlinePanel, so this test cannot tell one from the other. It relies
// on setPolicy deleting the panels, or a classic panel would be reused for fit with its flags
// uncleared.
bool isPolicyPanel(const ProtoPanel* panel, int policy)
{
    if (policy == op_CLASSIC || policy == op_FIT)
        return dynamic_cast<const OutlinePanel*>(panel) != nullptr;
    return isPlanPanel(panel, policy);
}

const std::vector<ktItem*>& modelListItems()
{
    // Static, so that the returned reference stays valid after the call when there is no model.
    static const std::vector<ktItem*> none;
    VlmModel* model = mainModel();
    return model ? model->listItems() : none;
}
} // namespace

OutlineScene::OutlineScene(QGraphicsView* view) : OutlineSceneBase(view) {}

// With no view, or one whose width is still zero, the panel keeps the width it already has.
void OutlineScene::giveViewWidth(ProtoPanel* panel) const
{
    const QGraphicsView* v = view();
    if (v && v->width() > 0)
        panel->setWidth(v->width());
}

// Replaces the base version without calling it, so a builder set through setBuilder takes no part
// in this rebuild.
void OutlineScene::rebuild()
{
    const int p = policy();
    switch (p) {
    case op_CLASSIC:
    case op_FIT:
    case op_PLAN_GANTT:
    case op_PLAN_WBS:
    case op_PLAN_CPM:
        buildTopicPolicy(p);
        break;
    case op_TODO:
    case op_SEARCH:
    case op_BY_DATE:
    case op_BY_TYPE:
    case op_ICARD:
        buildListPolicy(p);
        break;
    case op_COLORS:
        buildColors();
        break;
    case op_PSELECT:
        buildProjectSelection();
        break;
    case op_PLAN_TABLE:
        buildTaskTable();
        break;
    default:
        VLM_FAIL(QStringLiteral("undefined outline policy type %1").arg(p));
        break;
    }
}

void OutlineScene::buildTopicPolicy(int policy)
{
    ktTopic* topic = hoisted();
    // Tested before clearItems, so a rebuild without a hoisted topic leaves the present rows
    // standing.
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected hoisted folder"));
        return;
    }
    if (panelCount() == 0) {
        TopicPanel* panel = makeTopicPanel(policy, this);
        if (!panel)
            return;
        if (policy == op_FIT)
            panel->clearFlag(kFitClearedFlags);
        panel->setHintId(topicPolicyHint(policy));
        addPanel(panel);
        panel->applySceneOptions();
        giveViewWidth(panel);
        panel->setMainView(true);
    }
    if (panelCount() == 0) {
        VLM_FAIL(QStringLiteral("expected valid panels in scene"));
        return;
    }
    // Has to come before attachTopic, as it deletes the scene's graphics items, new rows included.
    clearItems();
    auto* panel = dynamic_cast<TopicPanel*>(panelAt(0));
    if (!panel || !isPolicyPanel(panel, policy)) {
        VLM_FAIL(QStringLiteral("expected outline panel"));
        return;
    }
    panel->attachTopic(topic, 0.0);
    // Later panels take their height from rows of the panel before them, so the first one must be
    // filled by now.
    if (panelCount() > 1)
        buildPanelsFrom(1);
}

// To-do, search, by-date and by-type share one kind of panel and the same model list; here the
// policy changes only the hint.
void OutlineScene::buildListPolicy(int policy)
{
    const bool cards = policy == op_ICARD;
    if (panelCount() == 0) {
        // The casts give both branches one type, which the conditional operator needs for two
        // unrelated pointer classes.
        ProtoPanel* panel = cards ? static_cast<ProtoPanel*>(new IndexCardPanel(this, 0))
                                  : static_cast<ProtoPanel*>(new ListPanel(this, 0));
        panel->setHintId(cards ? hint_ICARD : policy == op_SEARCH ? hint_SEARCH : hint_NONE);
        addPanel(panel);
        giveViewWidth(panel);
    }
    if (panelCount() == 0) {
        VLM_FAIL(QStringLiteral("expected valid panels in scene"));
        return;
    }
    clearItems();
    if (cards) {
        if (auto* panel = dynamic_cast<IndexCardPanel*>(panelAt(0)))
            panel->produceItems(modelListItems());
        else
            VLM_FAIL(QStringLiteral("expected list panel"));
    } else {
        if (auto* panel = dynamic_cast<ListPanel*>(panelAt(0)))
            panel->produceItems(modelListItems());
        else
            VLM_FAIL(QStringLiteral("expected list panel"));
    }
}

void OutlineScene::buildColors()
{
    if (panelCount() == 0) {
        auto* summary = new ColorSummaryPanel(this);
        summary->setX(0);
        addPanel(summary);
        auto* list = new ListPanel(this, summary->x() + summary->width());
        const QGraphicsView* v = view();
        // The list gets what the summary leaves free: starting at 200 in a view 1000 wide, it
        // becomes 800 wide. Without a view the result is -200, and the list keeps its own width.
        const double w = (v ? v->width() : 0) - list->x();
        if (w > 0)
            list->setWidth(w);
        addPanel(list);
    }
    if (panelCount() < 2) {
        VLM_FAIL(QStringLiteral("expected valid panels in scene"));
        return;
    }
    clearItems();
    auto* summary = dynamic_cast<ColorSummaryPanel*>(panelAt(0));
    if (!summary) {
        VLM_FAIL(QStringLiteral("expected summary panel"));
        return;
    }
    summary->build(0.0);
    auto* list = dynamic_cast<ListPanel*>(panelAt(1));
    if (!list) {
        VLM_FAIL(QStringLiteral("expected list panel"));
        return;
    }
    list->produceItems(modelListItems());
    if (panelCount() > 2)
        buildPanelsFrom(2);
}

void OutlineScene::buildProjectSelection()
{
    if (panelCount() == 0) {
        auto* panel = new OutlinePanel(this, 0);
        panel->clearFlag(kProjectListClearedFlags);
        panel->setHintId(hint_PSELECT);
        addPanel(panel);
        panel->applySceneOptions();
        giveViewWidth(panel);
        panel->setMainView(true);
    }
    clearItems();
    auto* panel = dynamic_cast<OutlinePanel*>(panelAt(0));
    if (!panel) {
        VLM_FAIL(QStringLiteral("expected outline panel"));
        return;
    }
    // Fetched after the panel check because each project arrives with a reference that the loop at
    // the end gives back; an early return after this point would skip those releases.
    const QList<ktItem*> projects = selectProjectTopics();
    panel->setTopicAsRow(false);
    auto* commands = new ProtoToolItem(panel);
    ProtoToolItem::Button select;
    select.commandId = kSelectProjectCommand;
    select.text = QStringLiteral("Select Existing Project");
    ProtoToolItem::Button create;
    create.commandId = kNewProjectCommand;
    create.text = QStringLiteral("Create New Project");
    create.iconPath = dbp::resourceRoot() + QStringLiteral("button-add.png");
    commands->setButtons({select, create});
    panel->addGItem(commands->item(), commands);
    // The command row sits at the top, and the list is attached below it, at the row's height plus
    // kProjectListGap.
    commands->setPos(panel->x(), 0);
    // The panel keeps its own references on the projects it lists.
    panel->attachItems(projects, commands->boundingRect().height() + kProjectListGap);
    // Runs only after attachItems, since releasing earlier could free a project before the panel
    // holds it.
    for (ktItem* item : projects)
        item->release();
}

void OutlineScene::buildTaskTable()
{
    if (panelCount() == 0) {
        QList<int> columns{kLabelColumn, kTitleColumn};
        // Optional columns 4 and 5 would give 2, 3, 4, 5. This method reads the setting only when
        // it makes the panel, not on each rebuild.
        columns += AppSettings::optionalColumns();
        TopicPanel* panel = makePlanPanel(op_PLAN_TABLE, this, 0, columns);
        panel->setHintId(hint_PLAN_TABLE);
        panel->setMainView(true);
        addPanel(panel);
    }
    clearItems();
    auto* panel = dynamic_cast<TopicPanel*>(panelAt(0));
    if (!panel || !isPlanPanel(panel, op_PLAN_TABLE)) {
        VLM_FAIL(QStringLiteral("expected project panel"));
        return;
    }
    ktTopic* topic = hoisted();
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected hoisted topic"));
        return;
    }
    panel->setTopic(topic);
    panel->build(0.0);
}

// Lines each panel up with the row of its topic in the panel to its left: if that row is at y 120,
// the panel is built from 120. Panels before the index must already hold their rows.
void OutlineScene::buildPanelsFrom(int index)
{
    if (index >= panelCount()) {
        VLM_FAIL(QStringLiteral("invalid panel index %1 %2").arg(index).arg(panelCount()));
        return;
    }
    // Null for index 0, or when the panel before is no topic panel; the first panel built then
    // starts at 0 without a failure.
    TopicPanel* previous = index >= 1 ? dynamic_cast<TopicPanel*>(panelAt(index - 1)) : nullptr;
    for (int i = index; i < panelCount(); ++i) {
        auto* panel = dynamic_cast<TopicPanel*>(panelAt(i));
        // A skipped panel does not become the previous one, so the next topic panel is matched
        // against the last topic panel before it.
        if (!panel)
            continue;
        double y = 0.0;
        if (previous) {
            if (ProtoGItem* row = previous->findGItem(panel->topic()))
                y = row->gItem()->y();
            else
                VLM_FAIL(QStringLiteral("expected prev panel topic gitem"));
        }
        panel->build(y);
        previous = panel;
    }
}

void OutlineScene::onSelectionChanged()
{
    {
        // The inner block ends the wait cursor's life before the outline services are called.
        dbp::WaitCursor wait;
        OutlineSceneBase::onSelectionChanged();
    }
    // Looked up after the base reaction, so the services get the row selected at that point, and
    // no call is made when there is none.
    if (ProtoGItem* row = selectedGItem(true))
        outlineServices().onRowSelected(this, row->item());
}
