// Main policies chosen by the user (tab strips, actions) and by the rest of
// the program (updateMainView, locating an item): which view and which
// strips show, what the model is primed with, the deferred rebuild of the
// outline behind the note view, and the menu actions of each policy.
#include "dialogs/search-box.h"
#include "editors/card-holder.h"
#include "plan/plan-headers.h"
#include "vlm-resources.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QtTest>

using wt::Program;

namespace {

QGraphicsItem* firstRowItem(Program& p)
{
    for (int i = 0; i < p.scene()->panelCount(); ++i)
        if (!p.scene()->panelAt(i)->rows().empty())
            return p.scene()->panelAt(i)->rows().front()->gItem();
    return nullptr;
}

bool isShown(QWidget* w)
{
    return w->isVisible() && w->isEnabled();
}

QList<SearchBox*> searchBoxes()
{
    QList<SearchBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<SearchBox*>(w))
            boxes << b;
    return boxes;
}

// Locates the sample's task "Paint the walls" and presses the plan tab:
// the task's project in the task table. The task; null when a step failed.
ktTopic* planOfSampleTask(MainWindow* w)
{
    ktTopic* task = wt::topicTitled(QStringLiteral("Paint the walls"));
    if (!task || !task->projectTopic() || !locateItemInOutline(task) || !wt::clickTab(w->mainTabs(), op_PLAN_TABLE))
        return nullptr;
    return task;
}

} // namespace

class TstPolicies : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { vlm::initResources(); }
    void currentTabChangesNothing();
    void planWithoutProjectSelection();
    void planWithTaskSelectedShowsItsProject();
    void groupReturnsToTheLastList();
    void searchWithoutTextOpensTheSearchBox();
    void noteViewDefersTheOutlineRebuild();
    void stripsFollowThePolicy_data();
    void stripsFollowThePolicy();
    void actionsFollowThePolicy();
    void policyFromAnAction();
    void locateItemRehoistsAndExpands();
    void tabSwitchScrollsBackToTheLeft();
    void projectStripsSwitchTheWorkspace();
    void colorsListPrimedWithTheSmallestColour_data();
    void colorsListPrimedWithTheSmallestColour();
};

void TstPolicies::currentTabChangesNothing()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QGraphicsItem* row = firstRowItem(p);
    QVERIFY(row);
    const int queued = mainModel()->pendingAsyncCalls();
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    QCOMPARE(w->policy(), int(op_CLASSIC));
    // Not rebuilt: the same row is there, nothing was queued.
    QCOMPARE(firstRowItem(p), row);
    QCOMPARE(mainModel()->pendingAsyncCalls(), queued);
}

void TstPolicies::planWithoutProjectSelection()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    // The default row (the outline root) belongs to no project.
    QVERIFY(wt::clickTab(w->mainTabs(), op_PLAN_TABLE));
    QCOMPARE(w->policy(), int(op_PSELECT));
}

void TstPolicies::planWithTaskSelectedShowsItsProject()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    ktTopic* task = planOfSampleTask(w);
    QVERIFY(task);
    ktTopic* project = task->projectTopic();
    QCOMPARE(w->policy(), int(op_PLAN_TABLE));
    QCOMPARE(mainModel()->outlineRoot(), project);
    QCOMPARE(DbConfig::destProject(), project->id());
    // The task table with its header.
    QVERIFY(isShown(p.outline()->tableHeader()));
    QVERIFY(wt::rowTitles(p.scene()).contains(QStringLiteral("Paint the walls")));
    QCOMPARE(p.outline()->currentProjectTopic(), project);
}

void TstPolicies::groupReturnsToTheLastList()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QCOMPARE(w->listPolicy(), int(op_BY_TYPE));
    QVERIFY(wt::clickTab(w->mainTabs(), op_BY_TYPE));
    QCOMPARE(w->policy(), int(op_BY_TYPE));
    QCOMPARE(AppSettings::groupType(), mainModel()->typeKind());
    // The list strip of the workspace pane picks the to-do list.
    QVERIFY(isShown(p.outline()->searchTabs()));
    QVERIFY(wt::clickTab(p.outline()->searchTabs(), op_TODO));
    QCOMPARE(w->policy(), int(op_TODO));
    QCOMPARE(w->listPolicy(), int(op_TODO));
    QCOMPARE(w->mainTabs()->currentTab()->id, int(op_BY_TYPE));
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    QVERIFY(wt::clickTab(w->mainTabs(), op_BY_TYPE));
    QCOMPARE(w->policy(), int(op_TODO));
}

void TstPolicies::searchWithoutTextOpensTheSearchBox()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(mainModel()->searchText().isEmpty());
    QVERIFY(searchBoxes().isEmpty());
    // The box runs modally: it is seen and cancelled from inside its loop.
    int seen = 0;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        for (SearchBox* box : searchBoxes()) {
            if (box->isVisible()) {
                ++seen;
                box->reject();
            }
        }
    });
    closer.start(20);
    w->setMainPolicy(op_SEARCH);
    closer.stop();
    QCOMPARE(seen, 1);
    QCOMPARE(w->policy(), int(op_SEARCH));
}

void TstPolicies::noteViewDefersTheOutlineRebuild()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(wt::clickTab(w->mainTabs(), op_NOTE));
    QCOMPARE(w->policy(), int(op_NOTE));
    QVERIFY(isShown(w->mainCard()));
    QVERIFY(!p.outline()->isVisible());
    MainWindow::setPendingOutlineRebuild(false);
    // The outline of the note policy is empty and not rebuilt (a build for
    // it would complain about the policy).
    QCOMPARE(p.scene()->panelCount(), 0);
    vlmtest::MessageCapture log;
    updateMainView(-1, false);
    w->refreshMainView();
    QVERIFY(MainWindow::pendingOutlineRebuild());
    QCOMPARE(p.scene()->panelCount(), 0);
    QCOMPARE(log.errors(), QStringList());
    // Back to an outline policy: rebuilt, the flag gone.
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    QVERIFY(!MainWindow::pendingOutlineRebuild());
    QVERIFY(firstRowItem(p));
    QVERIFY(isShown(p.outline()));
    QVERIFY(!w->mainCard()->isVisible());
}

void TstPolicies::stripsFollowThePolicy_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("searchStrip");
    QTest::addColumn<bool>("indexStrip");
    QTest::newRow("classic") << 1 << false << false;
    QTest::newRow("todo") << 2 << true << false;
    QTest::newRow("colors") << 3 << false << false;
    QTest::newRow("by-date") << 5 << true << false;
    QTest::newRow("by-type") << 6 << true << false;
    QTest::newRow("i-card") << 9 << false << true;
}

void TstPolicies::stripsFollowThePolicy()
{
    QFETCH(int, policy);
    QFETCH(bool, searchStrip);
    QFETCH(bool, indexStrip);
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    w->setMainPolicy(policy);
    QCOMPARE(w->policy(), policy);
    OutlineMain* om = p.outline();
    QCOMPARE(isShown(om->searchTabs()), searchStrip);
    if (searchStrip) {
        QVERIFY(om->workspaceLayout()->indexOf(om->searchTabs()) >= 0);
        QCOMPARE(om->searchTabs()->currentTab()->id, policy);
        QCOMPARE(w->mainTabs()->currentTab()->id, int(op_BY_TYPE));
    }
    QCOMPARE(isShown(om->indexTabs()), indexStrip);
    QVERIFY(!isShown(om->tableHeader()));
}

void TstPolicies::actionsFollowThePolicy()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    auto shown = [](const QList<QAction*>& actions) {
        int n = 0;
        for (QAction* a : actions)
            n += a->isVisible() && a->isEnabled();
        return n;
    };
    QCOMPARE(w->itemActions().size(), 8);
    QCOMPARE(w->noteActions().size(), 6);
    // Classic: the item actions but "Accept marked-up" (no images marked).
    QCOMPARE(shown(w->itemActions()), 7);
    QVERIFY(!w->acceptMarkedAction()->isVisible());
    QCOMPARE(shown(w->noteActions()), 0);
    w->setMainPolicy(op_NOTE);
    QCOMPARE(shown(w->itemActions()), 0);
    QCOMPARE(shown(w->noteActions()), 6);
    w->showPolicyWidget(nullptr, op_PLAN_WBS);
    QCOMPARE(shown(w->itemActions()), 0);
    QCOMPARE(shown(w->noteActions()), 0);
}

void TstPolicies::policyFromAnAction()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QAction action(QStringLiteral("Cards"), nullptr);
    action.setData(int(op_ICARD));
    connect(&action, &QAction::triggered, w, &MainWindow::outlinePolicyChanged);
    action.trigger();
    QCOMPARE(w->policy(), int(op_ICARD));
    QCOMPARE(w->mainTabs()->currentTab()->id, int(op_ICARD));
    // Called directly (no action sending): nothing.
    w->outlinePolicyChanged();
    QCOMPARE(w->policy(), int(op_ICARD));
}

void TstPolicies::locateItemRehoistsAndExpands()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    ktTopic* words = wt::topicTitled(QStringLiteral("Words"));
    ktTopic* leaf = wt::topicTitled(QStringLiteral("Renew the passport"));
    QVERIFY(words && leaf);
    ktTopic* todos = leaf->parentTopic();
    todos->setExpanded(false);
    QVERIFY(showItemInPolicy(words, op_CLASSIC));
    w->setMainPolicy(op_ICARD);
    QVERIFY(locateItemInOutline(leaf));
    QCOMPARE(w->policy(), int(op_CLASSIC));
    QCOMPARE(mainModel()->outlineRoot(), static_cast<ktTopic*>(dbp::dataDB()->root()));
    QVERIFY(todos->isExpanded());
    ProtoGItem* row = p.scene()->selectedGItem(false);
    QVERIFY(row);
    QCOMPARE(row->item(), static_cast<ktItem*>(leaf));
}

// A main tab switch starts the next view at its left edge: the scroll made
// in the index cards does not carry over.
void TstPolicies::tabSwitchScrollsBackToTheLeft()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(wt::clickTab(w->mainTabs(), op_ICARD));
    OutlineView* view = w->outline()->mainView();
    QVERIFY(view);
    // Narrow enough that the cards are wider than the view.
    w->showNormal();
    w->resize(420, 500);
    QTRY_VERIFY(view->horizontalScrollBar()->maximum() > 0);
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    const int scrolled = view->horizontalScrollBar()->value();
    QVERIFY(scrolled > 0);
    QVERIFY(wt::clickTab(w->mainTabs(), op_FIT));
    QCOMPARE(w->policy(), int(op_FIT));
    QTRY_COMPARE(view->horizontalScrollBar()->value(), 0);
    QVERIFY(!view->scrollsHomeOnNextReset());
}

// The strips of workspace types beside the project view and beside the
// workspace cards: a click on a tab switches the workspace, both strips
// show the type, and a pane the user dragged shut opens again.
void TstPolicies::projectStripsSwitchTheWorkspace()
{
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    QVERIFY(planOfSampleTask(w));
    OutlineMain* om = p.outline();
    TabControl* project = om->workspace()->projectTabs();
    TabControl* cards = om->wspaceTabs();
    QCOMPARE(om->wspaceType(), int(op_PLAN_GANTT));
    QVERIFY(isShown(project));
    QCOMPARE(project->currentTab()->id, int(op_PLAN_GANTT));
    QVERIFY(isShown(om->workspace()->ganttHeader()));

    QVERIFY(wt::clickTab(project, op_PLAN_WBS));
    QCOMPARE(om->wspaceType(), int(op_PLAN_WBS));
    QCOMPARE(om->projectScene()->policy(), int(op_PLAN_WBS));
    QVERIFY(!om->workspace()->ganttHeader()->isVisible());
    QCOMPARE(cards->currentTab()->id, int(op_PLAN_WBS));

    QVERIFY(wt::clickTab(project, op_NOTES_WSPACE));
    QCOMPARE(om->wspaceType(), int(op_NOTES_WSPACE));
    QVERIFY(isShown(cards));
    QVERIFY(!om->workspace()->projectPane()->isVisible());
    QCOMPARE(project->currentTab()->id, int(op_NOTES_WSPACE));

    QVERIFY(wt::clickTab(cards, op_PLAN_GANTT));
    QCOMPARE(om->wspaceType(), int(op_PLAN_GANTT));
    QCOMPARE(project->currentTab()->id, int(op_PLAN_GANTT));

    // The user drags the workspace pane shut (it stays enabled); the
    // workspace command opens it again.
    QSplitter* splitter = om->splitter();
    splitter->setSizes({splitter->width(), 0});
    QTRY_VERIFY(om->workspacePane()->width() < 5);
    QVERIFY(om->workspacePane()->isEnabled());
    om->toggleProjectWBS();
    QTRY_VERIFY(om->workspacePane()->width() >= 150);
    QCOMPARE(om->wspaceType(), int(op_PLAN_WBS));
}

void TstPolicies::colorsListPrimedWithTheSmallestColour_data()
{
    // Colour and hotspot of the two items, the colour the list opens with
    // and the items it lists.
    QTest::addColumn<int>("passportColor");
    QTest::addColumn<int>("wallsColor");
    QTest::addColumn<bool>("passportHotspot");
    QTest::addColumn<int>("primed");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("no colours") << 0 << 0 << false << 0 << QStringList();
    QTest::newRow("smallest colour with items") << 5 << 3 << false << 3 << QStringList{"Paint the walls"};
    QTest::newRow("one colour") << 7 << 0 << false << 7 << QStringList{"Renew the passport"};
    // An uncoloured hotspot counts under colour 0, the smallest.
    QTest::newRow("hotspot without colour") << 0 << 3 << true << 0 << QStringList{"Renew the passport"};
}

// Entering the colours list shows the smallest colour that has items
// (counted from the file), else colour 0.
void TstPolicies::colorsListPrimedWithTheSmallestColour()
{
    QFETCH(int, passportColor);
    QFETCH(int, wallsColor);
    QFETCH(bool, passportHotspot);
    QFETCH(int, primed);
    QFETCH(QStringList, listed);
    Program p;
    QVERIFY(wt::prepareDefaultDb(p.root));
    MainWindow* w = p.start();
    QVERIFY(w);
    // The sample's own colours and hotspots go first.
    std::function<void(ktTopic*)> clear = [&clear](ktTopic* t) {
        for (snc::cit* c : t->children()) {
            auto* item = static_cast<ktItem*>(c);
            if (item->hasHotspot())
                item->setHotspot(0, 0);
            if (item->color() != 0)
                item->setColor(0);
            if (auto* sub = dynamic_cast<ktTopic*>(item))
                clear(sub);
        }
    };
    clear(dbp::dataDB()->root());
    ktTopic* passport = wt::topicTitled(QStringLiteral("Renew the passport"));
    ktTopic* walls = wt::topicTitled(QStringLiteral("Paint the walls"));
    QVERIFY(passport && walls);
    passport->setColor(passportColor);
    walls->setColor(wallsColor);
    if (passportHotspot)
        passport->setHotspot(1, 1);
    w->setMainPolicy(op_COLORS);
    QCOMPARE(w->policy(), int(op_COLORS));
    QCOMPARE(int(mainModel()->colorFilter()), primed);
    QStringList titles;
    for (ktItem* item : mainModel()->listItems())
        titles << item->title();
    QCOMPARE(titles, listed);
}

QTEST_MAIN(TstPolicies)
#include "tst_policies.moc"

