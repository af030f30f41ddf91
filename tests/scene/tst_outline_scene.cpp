// The outline scene by main policy: the panels each policy builds (class,
// hint, flags, width, what fills them), the switch between classic and fit,
// rebuilds under one policy, the colour view's two panels, the project
// selection, the task table's columns, the project-view panels (stand-ins
// until the project views register theirs), panels built level with their
// root's row, and selections handed to the main window.
#include "db/app-settings.h"
#include "refs.h"
#include "scene/ListPanel.h"
#include "scene/color-summary-panel.h"
#include "scene/hud-button.h"
#include "scene/index-card-panel.h"
#include "scene/outline-scene.h"
#include "scene/plan-panels.h"
#include "scenefixture.h"
#include "test-cases.h"
#include "testsupport.h"

#include <QFrame>
#include <QtTest>

using st::OutlineHost;
using st::SceneDb;
using st::SceneServices;

namespace {

// A Gantt panel of the project views, as they would register it.
class FakeGantt : public TopicPanel {
public:
    using TopicPanel::TopicPanel;
    QString panelTypeName() const override { return QStringLiteral("gantt-panel"); }
    void build(double) override { ++builds; }
    ProtoGItem* createGItem(ktItem*, double, double&) override { return nullptr; }
    int builds = 0;
};

} // namespace

class TstOutlineScene : public vlmtest::FreshRootTest {
    Q_OBJECT
private slots:
    void panelsByPolicy_data();
    void panelsByPolicy();
    void undefinedPolicies_data();
    void undefinedPolicies();
    void classicToFitAndBack();
    void samePolicyKeepsThePanel();
    void listPoliciesShowTheModelsItems();
    void colourViewFillsTheWidth();
    void projectSelection();
    void taskTableColumns();
    void registeredPlanPanelReplacesTheStandIn();
    void panelsLevelWithTheirRootRow();
    void selectionGoesToTheMainWindow();
    void clearWithSelectedRowsReactsToNothing();
    void rowsStayOffTheScenesTopLevel();
    void rowsFoundByItemAndPlace();
};

void TstOutlineScene::panelsByPolicy_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<int>("hint");
    const QStringList list{QStringLiteral("item-list-panel")};
    QTest::newRow("classic") << 1 << QStringList{QStringLiteral("outline-panel")} << 1;
    QTest::newRow("fit") << 7 << QStringList{QStringLiteral("outline-panel")} << 6;
    QTest::newRow("plan-gantt") << 12 << QStringList{QStringLiteral("gantt-panel")} << 5;
    QTest::newRow("plan-WBS") << 13 << QStringList{QStringLiteral("WBS-graph-panel")} << 3;
    QTest::newRow("plan-CPM") << 14 << QStringList{QStringLiteral("CPM-graph-panel")} << 4;
    QTest::newRow("todo") << 2 << list << 0;
    QTest::newRow("by-date") << 5 << list << 0;
    QTest::newRow("by-type") << 6 << list << 0;
    QTest::newRow("search") << 4 << list << 8;
    QTest::newRow("i-card") << 9 << QStringList{QStringLiteral("index-card-panel")} << 7;
    QTest::newRow("colors") << 3 << QStringList{QStringLiteral("color-summary-panel"), QStringLiteral("item-list-panel")}
                            << 0;
    QTest::newRow("p-select") << 10 << QStringList{QStringLiteral("outline-panel")} << 14;
    QTest::newRow("plan-table") << 11 << QStringList{QStringLiteral("table-panel")} << 2;
}

void TstOutlineScene::panelsByPolicy()
{
    QFETCH(int, policy);
    QFETCH(QStringList, types);
    QFETCH(int, hint);
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("A"));
    OutlineHost host;
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    vlmtest::MessageCapture log;
    host.build(policy, db.root());
    QCOMPARE(host.scene->sceneTypeName(), QStringLiteral("outline-scene"));
    QCOMPARE(host.panelTypes(), types);
    QCOMPARE(host.scene->panelAt(0)->hintId(), hint);
    QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join('\n')));
    // The topic panels of the main outline and the plan views are main-view
    // panels on the hoisted topic.
    if (auto* topicPanel = dynamic_cast<TopicPanel*>(host.scene->panelAt(0))) {
        QCOMPARE(topicPanel->isMainView(), true);
        if (policy != op_PSELECT)
            QCOMPARE(topicPanel->topic(), static_cast<ktTopic*>(db.root()));
    }
    // The (last) panel spans the view (the graphs keep a margin at the
    // left, so the scene does not start at the viewport's edge).
    ProtoPanel* last = host.scene->panelAt(host.scene->panelCount() - 1);
    const QPointF end = host.view->viewportTransform().map(QPointF(last->x() + last->width(), 0));
    QCOMPARE(end.x(), double(host.view->viewport()->width()));
}

void TstOutlineScene::undefinedPolicies_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("note view") << 8;
    QTest::newRow("notes workspace") << 15;
    QTest::newRow("unknown") << -1;
}

void TstOutlineScene::undefinedPolicies()
{
    QFETCH(int, policy);
    SceneServices services;
    vlmtest::Ref<ktTopic> root(new ktTopic(QStringLiteral("root")));
    OutlineHost host;
    vlmtest::MessageCapture log;
    host.build(policy, root);
    QCOMPARE(host.scene->panelCount(), 0);
    QVERIFY(log.contains(QStringLiteral("undefined outline policy type %1").arg(policy)));
}

void TstOutlineScene::classicToFitAndBack()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("A"));
    OutlineHost host;
    host.build(op_CLASSIC, db.root());
    ProtoPanel* classic = host.scene->panelAt(0);
    const quint32 fitCleared = ProtoPanel::pf_DOUBLE_GUIDE | ProtoPanel::pf_TODO_BOX | ProtoPanel::pf_HOTSPOT_BULLET;
    QCOMPARE(classic->flags() & fitCleared, fitCleared);
    QVERIFY(classic->decoration(0) && classic->decoration(1));
    // The policy change deleted the panel; the fit outline's goes without
    // guide lines, to-do boxes and hotspot bullets.
    host.scene->setPolicy(op_FIT);
    QCOMPARE(host.scene->panelCount(), 0);
    host.view->rebuild();
    ProtoPanel* fit = host.scene->panelAt(0);
    QCOMPARE(fit->flags(), OutlinePanel::kDefaultFlags & ~fitCleared);
    QVERIFY(!fit->decoration(0));
    QCOMPARE(host.titles(), (QStringList{db.root()->title(), QStringLiteral("A")}));
    host.scene->setPolicy(op_CLASSIC);
    host.view->rebuild();
    QCOMPARE(host.scene->panelAt(0)->flags() & fitCleared, fitCleared);
    QVERIFY(host.scene->panelAt(0)->decoration(0));
}

void TstOutlineScene::samePolicyKeepsThePanel()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("A"));
    OutlineHost host;
    host.build(op_CLASSIC, db.root());
    ProtoPanel* panel = host.scene->panelAt(0);
    panel->setWidth(432);
    db.add(QStringLiteral("B"));
    host.scene->rebuild();
    QCOMPARE(host.scene->panelAt(0), panel);
    QCOMPARE(panel->width(), 432.0);
    QCOMPARE(host.titles().mid(1), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Without a hoisted topic nothing is built.
    host.scene->setHoisted(nullptr);
    vlmtest::MessageCapture log;
    host.scene->rebuild();
    QVERIFY(log.contains(QStringLiteral("expected hoisted folder")));
}

void TstOutlineScene::listPoliciesShowTheModelsItems()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("Taxes"));
    db.add(QStringLiteral("Other"));
    db.add(QStringLiteral("Tax forms"));
    model.runSearch(QStringLiteral("tax"), 3, -1);
    OutlineHost host;
    host.build(op_SEARCH, db.root());
    QCOMPARE(host.titles(), (QStringList{QStringLiteral("Taxes"), QStringLiteral("Tax forms")}));
    // The same list as cards.
    host.scene->setPolicy(op_ICARD);
    host.view->rebuild();
    QCOMPARE(host.panelTypes(), QStringList{QStringLiteral("index-card-panel")});
    QCOMPARE(host.titles(), (QStringList{QStringLiteral("Taxes"), QStringLiteral("Tax forms")}));
}

void TstOutlineScene::colourViewFillsTheWidth()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* red = db.add(QStringLiteral("red one"));
    red->setColor(2);
    QVERIFY(red->ensurePersistant(0, ktItem::pf_ALL));
    model.colorCounts(true);
    model.showColorList(2);
    OutlineHost host;
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    host.build(op_COLORS, db.root());
    ProtoPanel* summary = host.scene->panelAt(0);
    ProtoPanel* list = host.scene->panelAt(1);
    QCOMPARE(summary->x(), 0.0);
    QCOMPARE(list->x(), summary->x() + summary->width());
    QCOMPARE(list->x() + list->width(), double(host.view->viewport()->width()));
    QCOMPARE(host.titles(1), QStringList{QStringLiteral("red one")});
    QVERIFY(summary->rowCount() >= 15);
}

void TstOutlineScene::projectSelection()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("Plain"));
    OutlineHost host;
    host.build(op_PSELECT, db.root());
    ProtoPanel* panel = host.scene->panelAt(0);
    // Without projects: the command row alone.
    QCOMPARE(panel->rowCount(), 1);
    auto* commands = dynamic_cast<ProtoToolItem*>(panel->rows()[0]);
    QVERIFY(commands);
    QCOMPARE(commands->buttons().size(), 2);
    QCOMPARE(commands->buttons()[0].text, QStringLiteral("Select Existing Project"));
    QCOMPARE(commands->buttons()[0].commandId, 0);
    QVERIFY(commands->buttons()[0].iconPath.isEmpty());
    QCOMPARE(commands->buttons()[1].text, QStringLiteral("Create New Project"));
    QCOMPARE(commands->buttons()[1].commandId, 10);
    QCOMPARE(commands->buttons()[1].iconPath, QStringLiteral(":vlm/images/unix/button-add.png"));
    QCOMPARE(commands->pos(), QPointF(panel->x(), 0));
    for (quint32 bit : {ProtoPanel::pf_HOTSPOT_BULLET, ProtoPanel::pf_TODO_BOX, ProtoPanel::pf_CURRENT_MARKS,
                        ProtoPanel::pf_BULLETS, ProtoPanel::pf_MARKED_CHILDREN, ProtoPanel::pf_SINGLE_GUIDE,
                        ProtoPanel::pf_DOUBLE_GUIDE})
        QVERIFY(!panel->testFlag(bit));

    // With projects: listed 200 below the command row, retired ones left
    // out.
    QVERIFY(db.addProject(QStringLiteral("House")));
    ktTopic* old = db.addProject(QStringLiteral("Old"));
    old->setRetired(true);
    QVERIFY(old->ensurePersistant(0, ktItem::pf_ALL));
    QVERIFY(db.addProject(QStringLiteral("Garden")));
    // (The outline panel's restacking at the next layout pass closes the
    // gap; the build itself leaves it.)
    host.scene->rebuild();
    QCOMPARE(host.titles().mid(1), (QStringList{QStringLiteral("House"), QStringLiteral("Garden")}));
    const double top = panel->rows()[0]->gItem()->boundingRect().height() + 200;
    QCOMPARE(panel->rows()[1]->gItem()->y(), top);
    // Pressing the second button asks for a new project.
    commands = dynamic_cast<ProtoToolItem*>(panel->rows()[0]);
    QVERIFY(commands->preprocessMousePress(commands->mapToScene(commands->buttons()[1].rect.center()), false));
    QTRY_VERIFY(services.calls.contains(QStringLiteral("toggleNewProject")));
}

void TstOutlineScene::taskTableColumns()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* project = db.addProject(QStringLiteral("P"));
    AppSettings::setOptionalColumns({7, 5});
    OutlineHost host;
    host.build(op_PLAN_TABLE, project);
    auto* table = dynamic_cast<PlanPanelPlaceholder*>(host.scene->panelAt(0));
    QVERIFY(table);
    QCOMPARE(table->columns(), (QList<int>{2, 3, 7, 5}));
    QCOMPARE(table->topic(), project);
    QVERIFY(table->isMainView());
    // Without a hoisted topic the table stays empty.
    host.scene->setHoisted(nullptr);
    vlmtest::MessageCapture log;
    host.scene->rebuild();
    QVERIFY(log.contains(QStringLiteral("expected hoisted topic")));
}

void TstOutlineScene::registeredPlanPanelReplacesTheStandIn()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    FakeGantt* made = nullptr;
    registerPlanPanel(op_PLAN_GANTT, [&made](ProtoScene* s, double x, const QList<int>& columns) {
        made = new FakeGantt(s, x);
        return columns.isEmpty() ? made : nullptr;
    });
    {
        OutlineHost host;
        host.build(op_PLAN_GANTT, db.root());
        QVERIFY(made);
        QCOMPARE(host.scene->panelAt(0), made);
        QCOMPARE(made->builds, 1);
        QCOMPARE(made->hintId(), 5);
        host.view->rebuild();
        QCOMPARE(made->builds, 2);
    }
    registerPlanPanel(op_PLAN_GANTT, nullptr);
    OutlineHost host;
    host.build(op_PLAN_GANTT, db.root());
    QVERIFY(dynamic_cast<PlanPanelPlaceholder*>(host.scene->panelAt(0)));
    QCOMPARE(planPanelTypeName(op_CLASSIC), QString());
    QVERIFY(!makePlanPanel(op_CLASSIC, host.scene, 0));
}

void TstOutlineScene::panelsLevelWithTheirRootRow()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("A"));
    ktTopic* b = db.add(QStringLiteral("B"));
    db.add(QStringLiteral("B1"), b);
    OutlineHost host;
    host.build(op_CLASSIC, db.root());
    // A second topic panel showing B, right of the outline.
    auto* second = new OutlinePanel(host.scene, 900);
    second->attachTopic(b, 0.0);
    host.scene->addPanel(second);
    host.view->rebuild();
    const double bRow = host.scene->panelAt(0)->findGItem(b)->gItem()->y();
    QVERIFY(bRow > 0);
    QCOMPARE(second->rows()[0]->gItem()->y(), bRow);
    QCOMPARE(second->rows()[0]->item(), static_cast<ktItem*>(b));
    {
        vlmtest::MessageCapture log;
        host.scene->buildPanelsFrom(2);
        QVERIFY(log.contains(QStringLiteral("invalid panel index 2 2")));
    }
    // A root the panel before does not show starts at the top.
    b->setExpanded(true);
    ktTopic* b1 = dynamic_cast<ktTopic*>(b->childAt(0));
    second->attachTopic(b1, 0.0);
    b->setExpanded(false);
    vlmtest::MessageCapture log;
    host.view->rebuild();
    QVERIFY(log.contains(QStringLiteral("expected prev panel topic gitem")));
    QCOMPARE(second->rows()[0]->gItem()->y(), 0.0);
}

void TstOutlineScene::selectionGoesToTheMainWindow()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* a = db.add(QStringLiteral("A"));
    OutlineHost host;
    host.build(op_CLASSIC, db.root());
    services.mainScene = host.scene;
    host.scene->selectGItem(host.scene->findGItem(a));
    QCOMPARE(services.calls, QStringList{QStringLiteral("onRowSelected(main,A)")});
    services.calls.clear();
    host.scene->clearSelection();
    QVERIFY(services.calls.isEmpty());
}

// A rebuild clears the scene while rows are selected (two in a plan view):
// each selected row deleted reports a selection change while the scene
// still lists the others, some freed already. Nothing reacts to those.
void TstOutlineScene::clearWithSelectedRowsReactsToNothing()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* a = db.add(QStringLiteral("A"));
    ktTopic* b = db.add(QStringLiteral("B"));
    ktTopic* c = db.add(QStringLiteral("C"));
    OutlineHost host;
    host.build(op_CLASSIC, db.root());
    services.mainScene = host.scene;
    for (ktTopic* t : {a, b, c}) {
        ProtoGItem* row = host.scene->findGItem(t);
        QVERIFY(row);
        row->gItem()->setSelected(true);
    }
    QCOMPARE(host.scene->selectedItems().size(), 3);
    services.calls.clear();
    host.scene->deletePanels();
    QCOMPARE(services.calls, QStringList());
    QCOMPARE(host.scene->selectedItems().size(), 0);
    // The scene reacts again once rebuilt.
    host.build(op_CLASSIC, db.root());
    host.scene->selectGItem(host.scene->findGItem(b));
    QCOMPARE(services.calls, QStringList{QStringLiteral("onRowSelected(main,B)")});
}

// The scene's pass over changed items runs after every scroll step (the
// floating buttons move) and visits each top-level item: rows sit in blocks
// of their panel, their hotspot marks beside them, and go with the panel's
// rows.
void TstOutlineScene::rowsStayOffTheScenesTopLevel()
{
    SceneServices services;
    VlmModel model;
    auto* root = new ktTopic(QStringLiteral("root"));
    root->setExpanded(true);
    constexpr int kChildren = 1200;
    for (int i = 0; i < kChildren; ++i) {
        auto* t = new ktTopic(QStringLiteral("T%1").arg(i));
        root->appendChild(t);
        if (i % 100 == 0)
            t->setHotspot(1, 0);
    }
    {
        OutlineHost host;
        host.build(op_CLASSIC, root);
        ProtoPanel* panel = host.scene->panelAt(0);
        QVERIFY(panel);
        QCOMPARE(panel->rowCount(), kChildren + 1);
        QList<QGraphicsItem*> blocks;
        int topLevel = 0;
        for (QGraphicsItem* g : host.scene->items())
            topLevel += g->parentItem() ? 0 : 1;
        QVERIFY2(topLevel < 20, qPrintable(QString::number(topLevel)));
        double y = 0;
        for (ProtoGItem* row : panel->rows()) {
            QGraphicsItem* g = row->gItem();
            QVERIFY(g->parentItem());
            if (!blocks.contains(g->parentItem()))
                blocks.append(g->parentItem());
            // A block stays at the origin: rows keep their scene places.
            QCOMPARE(g->sceneBoundingRect().top(), y);
            QCOMPARE(g->mapToScene(QPointF()), g->pos());
            y += g->boundingRect().height();
            for (ProtoGSecondaryItem* mark : row->secondaryItems()) {
                QCOMPARE(mark->gItem()->parentItem(), g->parentItem());
                QCOMPARE(mark->gItem()->scenePos(), mark->gItem()->pos());
            }
        }
        QVERIFY(blocks.size() > 1);
        int marks = 0;
        for (ProtoGItem* row : panel->rows())
            marks += int(row->secondaryItems().size());
        QCOMPARE(marks, kChildren / 100);
        // A press on a row deep in the outline still reaches it.
        ProtoGItem* deep = panel->rows()[size_t(kChildren - 5)];
        QVERIFY(host.scene->items(deep->gItem()->sceneBoundingRect().center()).contains(deep->gItem()));
        panel->deleteGItems();
        for (QGraphicsItem* g : host.scene->items()) {
            QVERIFY(!blocks.contains(g));
            QVERIFY(!g->parentItem());
        }
        // Built again, the rows go into new blocks.
        host.view->rebuild();
        QCOMPARE(host.scene->panelAt(0)->rowCount(), kChildren + 1);
        QVERIFY(host.scene->panelAt(0)->rows().back()->gItem()->parentItem());
    }
    root->release();
}

// A panel finds the row of an item and the place of a row among thousands
// of rows, after rebuilds that show more and fewer of them; an item no
// longer shown has no row, and a row of another panel no place.
void TstOutlineScene::rowsFoundByItemAndPlace()
{
    SceneServices services;
    VlmModel model;
    auto* root = new ktTopic(QStringLiteral("root"));
    root->setExpanded(true);
    std::vector<ktTopic*> topics;
    for (int i = 0; i < 30; ++i) {
        auto* t = new ktTopic(QStringLiteral("T%1").arg(i));
        root->appendChild(t);
        t->setExpanded(true);
        topics.push_back(t);
        for (int k = 0; k < 99; ++k)
            t->appendChild(new ktTopic(QStringLiteral("T%1.%2").arg(i).arg(k)));
    }
    // Every shown row is found by its item and knows its place; the
    // children of collapsed topics have none.
    const auto check = [root](ProtoPanel* panel, int rows) {
        QCOMPARE(panel->rowCount(), rows);
        for (int i = 0; i < panel->rowCount(); ++i) {
            ProtoGItem* row = panel->rows()[size_t(i)];
            QCOMPARE(panel->findGItem(row->item()), row);
            QCOMPARE(panel->indexOf(row), i);
        }
        for (snc::cit* c : root->children()) {
            auto* t = static_cast<ktTopic*>(c);
            for (snc::cit* cc : t->children()) {
                auto* item = static_cast<ktItem*>(cc);
                QCOMPARE(panel->findGItem(item) != nullptr, t->isExpanded());
            }
        }
    };
    {
        OutlineHost host;
        host.build(op_CLASSIC, root);
        check(host.scene->panelAt(0), 1 + 30 * 100);
        // Fewer rows: none of the rows gone is found any more.
        for (size_t i = 0; i < topics.size(); i += 2)
            topics[i]->setExpanded(false);
        host.view->rebuild();
        check(host.scene->panelAt(0), 1 + 30 + 15 * 99);
        // More again.
        for (ktTopic* t : topics)
            t->setExpanded(true);
        host.view->rebuild();
        ProtoPanel* panel = host.scene->panelAt(0);
        check(panel, 1 + 30 * 100);

        OutlineHost other;
        other.build(op_CLASSIC, topics[3]);
        ProtoPanel* otherPanel = other.scene->panelAt(0);
        QCOMPARE(otherPanel->rowCount(), 100);
        for (ProtoGItem* row : otherPanel->rows()) {
            QCOMPARE(panel->indexOf(row), -1);
            QVERIFY(panel->findGItem(row->item()) != row);
        }
        QCOMPARE(panel->indexOf(nullptr), -1);
        QCOMPARE(panel->findGItem(nullptr), nullptr);
    }
    root->release();
}

QTEST_MAIN(TstOutlineScene)
#include "tst_outline_scene.moc"
