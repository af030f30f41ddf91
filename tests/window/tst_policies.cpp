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
    ktTopic* task = wt::topicTitled(QStringLiteral("Paint the walls"));
    QVERIFY(task && task->projectTopic());
    ktTopic* project = task->projectTopic();
    QVERIFY(locateItemInOutline(task));
    QVERIFY(wt::clickTab(w->mainTabs(), op_PLAN_TABLE));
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

QTEST_MAIN(TstPolicies)
#include "tst_policies.moc"

