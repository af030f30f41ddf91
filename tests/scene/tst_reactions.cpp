// The default reactions of rows, driven by real key and mouse events on a
// shown outline view: moving the selection, collapsing and expanding,
// moving items among their siblings, Delete (which row gets the selection,
// the hoisted root, the recycle bin, a running job, a refused
// confirmation), to-do box clicks, the default action with and without a
// view owner, the selection mirrored between the outline window's two
// scenes, hover diagnostics, and a rebuild that holds the item it
// remembers.
#include "app/outline-title-edit.h"
#include "dialog-settle.h"
#include "faults.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "frame/prompter.h"
#include "model/ktprjext.h"
#include "model/ktimage.h"
#include "model/misc-items.h"
#include "scene/genie-item.h"
#include "scene/singleton-panel-builder.h"
#include "scenefixture.h"
#include "scripted-prompter.h"
#include "sync/bk-job.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QtTest>

using st::PopupRecorder;
using st::SceneDb;
using st::SceneServices;
using st::ViewHost;
using vlmtest::ScriptedPrompter;

namespace {

// Runs the event loop until the model's queue of deferred calls is empty. QTRY_COMPARE returns
// only from this helper when it times out, so the calling test records the failure but goes on.
void drain(VlmModel& model)
{
    QTRY_COMPARE(model.pendingAsyncCalls(), 0);
}

// The outline the tests act on: A, B (expanded: B1, B2), C under the root.
struct Outline {
    Outline()
    {
        AppSettings::load();
        a = db.add(QStringLiteral("A"));
        b = db.add(QStringLiteral("B"));
        b1 = db.add(QStringLiteral("B1"), b);
        b2 = db.add(QStringLiteral("B2"), b);
        c = db.add(QStringLiteral("C"));
        // Gives B1 and B2 rows of their own. The outline then shows six rows in the order root, A,
        // B, B1, B2, C, and the tests count on this order and number.
        b->setExpanded(true);
    }
    // Counts the stored topics with this title by asking the database directly, not the items in
    // memory. A query that fails gives -1, so it cannot pass for the 0 expected after a delete.
    int storedRows(const QString& title) const
    {
        QSqlQuery q(dbp::dataDB()->connection());
        q.prepare(QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title=?"));
        q.addBindValue(title);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    SceneDb db;
    VlmModel model;
    SceneServices services;
    PopupRecorder popups;
    ScriptedPrompter prompter;
    // Plain pointers: Outline adds no reference for them. A test that needs an item beyond its
    // deletion takes its own reference, and after reopen() the tests fetch the items again from
    // the root.
    ktTopic* a;
    ktTopic* b;
    ktTopic* b1;
    ktTopic* b2;
    ktTopic* c;
};

// Shows the host active, so that its rows take the keyboard focus.
bool showActive(QWidget* w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// A press in the middle of the row: past the title, short of the cells at
// the right end (the title's own reaction).
void clickRow(ViewHost& host, ktItem* item, Qt::KeyboardModifiers mods = {})
{
    // The item must have a row in the host, as the result is used unchecked.
    const QRectF b = host.row(item)->gItem()->boundingRect();
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, mods, host.at(item, b.center()));
}

// The key goes to the view, and a graphics view hands it on to the item with the focus. A row must
// therefore be clicked or selected first, or the key reaches no row.
void key(ViewHost& host, int k, Qt::KeyboardModifiers mods = {})
{
    QTest::keyClick(host.view, Qt::Key(k), mods);
}

// The to-do box: the last cell of the row's content.
QPoint toDoBox(ViewHost& host, ktItem* item)
{
    const auto* row = dynamic_cast<ktGItem*>(host.row(item));
    const QRectF cr = row->contentRect();
    const int rh = dbp::row_height();
    // Half a row height in from the right edge and down from the top: with a row height of 20 and
    // a content edge at 400 the point is (390, 10).
    return host.at(item, QPointF(cr.right() - rh / 2.0, rh / 2.0));
}

// Shows an explicit list of items in one outline panel.
class ListBuilder : public SingletonPanelBuilder<OutlinePanel> {
public:
    // Keeps the item pointers without adding references, so the caller must keep the items alive
    // for as long as the scene may build from them.
    ListBuilder(OutlineSceneBase* scene, const QList<ktItem*>& items)
        : SingletonPanelBuilder(scene, new OutlinePanel(scene, 0), false, 0), m_items(items)
    {
    }
    void build(double y) override
    {
        // The base class builds first, then the kept list is attached to its panel, so that every
        // build fills the panel from the same items.
        SingletonPanelBuilder::build(y);
        panel()->attachItems(m_items, 0.0);
    }

private:
    QList<ktItem*> m_items;
};

// Builds as its base class does and counts the calls, so that a test can tell a rebuild that ran
// from one that was turned down.
class CountingBuilder : public OutlineSceneBase::Builder {
public:
    using Builder::Builder;
    int builds = 0;
    void build(double x) override
    {
        ++builds;
        Builder::build(x);
    }
};

} // namespace

// Each test declares its Outline before its hosts, so that on leaving the function the views are
// destroyed before the topics, the model and the database they work on.
class TstReactions : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around every test function and every data row, so no test
    // finds the stored data of another. As cleanup empties the pointer, the old data root is gone
    // before the next one is made.
    void init() { m_root.reset(new vlmtest::TempDataRoot); }
    void cleanup() { m_root.reset(); }

    void arrowKeysMoveTheSelection();
    void leftAndRightCollapseAndExpand();
    void leftAndRightMoveOverItemsThatAreNotTopics();
    void ctrlUpAndDownMoveAmongSiblings();
    void deleteSelectsTheNextRow_data();
    void deleteSelectsTheNextRow();
    void deleteDuringAJobShowsOnlyTheJobMessage();
    void deleteRefusedChangesNothing();
    void deleteHoistedRootHoistsItsParent();
    void deleteRecycleBinAsksToEmptyIt();
    void deleteProjectInPlanTableLeavesForClassic();
    void toDoBoxClick_data();
    void toDoBoxClick();
    void defaultActionRebuildsOwnerOrMainView();
    void defaultActionOutlivesItsRowInTheErrorBox();
    void titleClickEditsOnlyTheSelectedRow();
    void selectionFollowsBetweenMainAndProjectScenes();
    void missingProjectRowRebuildsProjectViewOnce();
    void hoverWritesDiagnosticsInSupportMode();
    void rebuildHoldsTheItemItRemembers();
    void thumbnailPreviewFollowsTheMouse();
    void thumbnailPreviewStaysInTheViewport_data();
    void thumbnailPreviewStaysInTheViewport();

private:
    QScopedPointer<vlmtest::TempDataRoot> m_root;
};

void TstReactions::arrowKeysMoveTheSelection()
{
    Outline o;
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    ktItem* root = o.db.root();

    clickRow(host, o.a);
    QCOMPARE(host.selectedItem(), o.a);
    // The selection is right at once, but the host's count of changes is waited for, as it may
    // come later through the event loop.
    QTRY_VERIFY(host.currentChanges > 0);
    QVERIFY(host.row(o.a)->gItem()->hasFocus());
    key(host, Qt::Key_Down);
    QCOMPARE(host.selectedItem(), o.b);
    key(host, Qt::Key_Down);
    // B is expanded, so the row below it is its first child and not C. The three Up keys that
    // follow go back over B and A to the root.
    QCOMPARE(host.selectedItem(), o.b1);
    key(host, Qt::Key_Up);
    key(host, Qt::Key_Up);
    key(host, Qt::Key_Up);
    QCOMPARE(host.selectedItem(), root);
    // Above the first row and below the last nothing changes.
    key(host, Qt::Key_Up);
    QCOMPARE(host.selectedItem(), root);
    clickRow(host, o.c);
    key(host, Qt::Key_Down);
    QCOMPARE(host.selectedItem(), o.c);
    // Moving the selection leaves no deferred call behind, as nothing in the outline has to be
    // rebuilt.
    QCOMPARE(o.model.pendingAsyncCalls(), 0);
}

void TstReactions::leftAndRightCollapseAndExpand()
{
    Outline o;
    {
        ViewHost host;
        host.showTopic(o.db.root());
        QVERIFY(showActive(&host));
        // Six rows here; collapsing B takes away B1 and B2 and leaves four.
        const int rows = host.panel()->rowCount();
        clickRow(host, o.b);
        key(host, Qt::Key_Left);
        QVERIFY(!o.b->isExpanded());
        // The key changes the topic at once but only queues the rebuild. The rows are therefore
        // compared after the queue has been drained.
        QCOMPARE(o.model.pendingAsyncCalls(), 1);
        drain(o.model);
        QTRY_COMPARE(host.rebuilds, 1);
        QCOMPARE(host.panel()->rowCount(), rows - 2);
        QVERIFY(!host.row(o.b1));
        QCOMPARE(host.selectedItem(), o.b); // the rebuild kept it

        // A key that changes nothing must not queue a rebuild either.
        key(host, Qt::Key_Left); // collapsed already
        QCOMPARE(o.model.pendingAsyncCalls(), 0);
        key(host, Qt::Key_Right);
        QVERIFY(o.b->isExpanded());
        drain(o.model);
        QTRY_COMPARE(host.rebuilds, 2);
        QVERIFY(host.row(o.b1));
        key(host, Qt::Key_Right); // expanded already
        QCOMPARE(o.model.pendingAsyncCalls(), 0);
        key(host, Qt::Key_Left, Qt::ControlModifier); // Ctrl: not here
        QVERIFY(o.b->isExpanded());
        // Leaves B collapsed, unlike the state Outline gave it, so that the check after reopening
        // proves that the key's change was stored. The host goes out of scope before the database
        // is reopened.
        key(host, Qt::Key_Left);
        drain(o.model);
    }
    // The state is stored.
    QVERIFY(o.db.reopen());
    // Child 1 of the root is B, after A at 0. It is looked up anew instead of using the pointer
    // from before the reopening.
    auto* b = dynamic_cast<ktTopic*>(o.db.root()->childItemAt(1));
    QVERIFY(b);
    QCOMPARE(b->title(), QStringLiteral("B"));
    QVERIFY(!b->isExpanded());
}

void TstReactions::leftAndRightMoveOverItemsThatAreNotTopics()
{
    Outline o;
    auto* first = new ktToolItem(QStringLiteral("first"));
    auto* second = new ktToolItem(QStringLiteral("second"));
    ViewHost host;
    // These items are not in the topic tree, so a builder with a fixed list brings them into the
    // scene.
    host.scene->setBuilder(new ListBuilder(host.scene, QList<ktItem*>{first, second}));
    host.view->rebuild();
    QVERIFY(showActive(&host));
    QCOMPARE(host.panel()->rowCount(), 2);
    host.scene->selectGItem(host.row(first));
    // With nothing to expand, Right goes to the row below and Left to the row above.
    key(host, Qt::Key_Right);
    QCOMPARE(host.selectedItem(), second);
    key(host, Qt::Key_Left);
    QCOMPARE(host.selectedItem(), first);
    QCOMPARE(o.model.pendingAsyncCalls(), 0);
    // The rows go first, then the test gives up the references it has held since creating the
    // items.
    host.scene->clear();
    first->release();
    second->release();
}

void TstReactions::ctrlUpAndDownMoveAmongSiblings()
{
    Outline o;
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    clickRow(host, o.b2);
    key(host, Qt::Key_Up, Qt::ControlModifier);
    // B2 was child 1 of B, below B1, and has changed places with it. The order changes during the
    // key event; only the rebuild waits in the queue.
    QCOMPARE(o.b->indexOfChild(o.b2), 0);
    QCOMPARE(o.model.pendingAsyncCalls(), 1);
    drain(o.model);
    QCOMPARE(o.services.calls, QStringList{QStringLiteral("updateMainView(-1,0)")});
    // At the top already: nothing moves, the rebuild is asked for anyway.
    vlmtest::MessageCapture log;
    key(host, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(o.b->indexOfChild(o.b2), 0);
    QCOMPARE(o.model.pendingAsyncCalls(), 1);
    drain(o.model);
    key(host, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(o.b->indexOfChild(o.b2), 1);
    drain(o.model);
    // Three keys, three requests: the move up, the key that moved nothing, and the move down.
    QCOMPARE(o.services.count(QStringLiteral("updateMainView(-1,0)")), 3);
}

void TstReactions::deleteSelectsTheNextRow_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("selected");
    // The rows stand as root, A, B, B1, B2, C. C has none below it, so B2 above it is taken, while
    // A is followed by B and B1 by B2.
    QTest::newRow("last row: the row above") << "C" << "B2";
    QTest::newRow("first child: the row below") << "A" << "B";
    QTest::newRow("inside a topic") << "B1" << "B2";
    // The rows below a deleted topic are its own children's, gone with it
    // (they stay shown until the rebuild): the row above.
    QTest::newRow("a topic with children: the row above") << "B" << "A";
}

void TstReactions::deleteSelectsTheNextRow()
{
    QFETCH(QString, deleted);
    QFETCH(QString, selected);
    Outline o;
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    ktTopic* all[] = {o.a, o.b, o.b1, o.b2, o.c};
    ktTopic* victim = nullptr;
    ktTopic* next = nullptr;
    for (ktTopic* t : all) {
        if (t->title() == deleted)
            victim = t;
        if (t->title() == selected)
            next = t;
    }
    // The neighbour's row may go with the deleted topic's subtree; only
    // its item is compared.
    next->addRef();
    // Set before the key is sent, because the question is asked while the key event is still being
    // handled.
    o.prompter.answer(dbp::Prompter::Yes);
    clickRow(host, victim);
    key(host, Qt::Key_Delete);
    QCOMPARE(o.prompter.count(QStringLiteral("question")), 1);
    QVERIFY(o.prompter.last().text.contains(deleted));
    // Compared before the queue is drained: the neighbour is selected on the outline as it stands,
    // not by the rebuild that follows.
    QCOMPARE(host.selectedItem(), next);
    QCOMPARE(o.storedRows(deleted), 0);
    QCOMPARE(o.model.pendingAsyncCalls(), 1);
    drain(o.model);
    // A removed topic leaves the "Move to" toolbar first.
    QCOMPARE(o.services.calls, (QStringList{QStringLiteral("updateMoveToTargets"), QStringLiteral("updateMainView(-1,0)")}));
    // Gives back the reference taken above, once the pointer is no longer needed.
    next->release();
}

void TstReactions::deleteDuringAJobShowsOnlyTheJobMessage()
{
    Outline o;
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    clickRow(host, o.a);
    QVERIFY(dbp::beginBKJob(QStringLiteral("Export items")));
    key(host, Qt::Key_Delete);
    // Ends the job before the first comparison. A failing QCOMPARE returns from the test, and the
    // job would then still be running for the tests after it.
    dbp::abandonBKJob();
    // One box in all, and it is a message: the running job is checked before the user is asked to
    // confirm the delete.
    QCOMPARE(o.prompter.asked().size(), 1);
    QCOMPARE(o.prompter.last().kind, QStringLiteral("message"));
    QVERIFY(o.prompter.last().text.contains(QStringLiteral("Export items")));
    QCOMPARE(o.db.root()->indexOfChild(o.a), 0);
    QCOMPARE(host.selectedItem(), o.a);
    QCOMPARE(o.model.pendingAsyncCalls(), 0);
}

void TstReactions::deleteRefusedChangesNothing()
{
    Outline o;
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    clickRow(host, o.a);
    o.prompter.answer(dbp::Prompter::No);
    key(host, Qt::Key_Delete);
    QCOMPARE(o.prompter.count(QStringLiteral("question")), 1);
    QCOMPARE(o.db.root()->indexOfChild(o.a), 0);
    QCOMPARE(o.storedRows(QStringLiteral("A")), 1);
    QCOMPARE(host.selectedItem(), o.a);
    // A refusal stops before the removal, so neither a rebuild nor an update of the move targets
    // is asked for.
    QCOMPARE(o.model.pendingAsyncCalls(), 0);
    QVERIFY(o.services.calls.isEmpty());
}

void TstReactions::deleteHoistedRootHoistsItsParent()
{
    Outline o;
    ViewHost host;
    // Makes B the root of the model as well as of the view, which is the state in which B is
    // hoisted.
    o.model.setRootTopic(o.b);
    host.showTopic(o.b);
    QVERIFY(showActive(&host));
    host.scene->selectGItem(host.row(o.b));
    o.prompter.answer(dbp::Prompter::Yes);
    key(host, Qt::Key_Delete);
    QCOMPARE(o.model.pendingAsyncCalls(), 1);
    drain(o.model);
    // With the shown root gone, rebuilding the same view would have nothing to show. The parent is
    // hoisted instead of the usual updateMainView.
    QCOMPARE(o.services.calls, (QStringList{QStringLiteral("updateMoveToTargets"),
                                            QStringLiteral("hoistTopic(%1)").arg(o.db.root()->title())}));
    // The model's root topic was set to B, which is deleted by now, so the real root is put back
    // before Outline is torn down.
    o.model.setRootTopic(o.db.root());
}

void TstReactions::deleteRecycleBinAsksToEmptyIt()
{
    Outline o;
    // Fetched before the outline is shown, so that the bin has a row to click.
    ktTopic* bin = ktTopic::recycleBinTopic();
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    clickRow(host, bin);
    key(host, Qt::Key_Delete);
    QCOMPARE(o.services.calls, QStringList{QStringLiteral("emptyRecycleBin(%1)").arg(bin->title())});
    // The key only passes the bin on to the service; it asks no question and queues no call
    // itself.
    QVERIFY(o.prompter.asked().isEmpty());
    QCOMPARE(o.model.pendingAsyncCalls(), 0);
}

void TstReactions::deleteProjectInPlanTableLeavesForClassic()
{
    Outline o;
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("P"));
    QVERIFY(o.db.root()->appendChild(project));
    // Stores the project now, so that the count of 0 after the delete shows a row that was removed
    // and not one that was never written.
    VLM_STORED(project->ensurePersistant(-1, ktItem::pf_ALL));
    o.services.policy = 11;
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    // A plain topic: the table is rebuilt, as the outline is after a delete.
    clickRow(host, o.a);
    o.prompter.answer(dbp::Prompter::Yes);
    key(host, Qt::Key_Delete);
    QCOMPARE(o.model.pendingAsyncCalls(), 1);
    drain(o.model);
    clickRow(host, project);
    // Each delete asks its own question, so a second answer is needed.
    o.prompter.answer(dbp::Prompter::Yes);
    key(host, Qt::Key_Delete);
    // Deleting the project asks for updateMainView(1,0), where the plain topic A asked for
    // updateMainView(-1,0). The first argument is the only difference between the two.
    QCOMPARE(o.storedRows(QStringLiteral("P")), 0);
    drain(o.model);
    // Removed topics update the "Move to" toolbar.
    QCOMPARE(o.services.calls, (QStringList{QStringLiteral("updateMoveToTargets"), QStringLiteral("updateMainView(-1,0)"),
                                            QStringLiteral("updateMoveToTargets"), QStringLiteral("updateMainView(1,0)")}));
}

void TstReactions::toDoBoxClick_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("expectedKind");
    QTest::addColumn<int>("expectedPercent");
    QTest::addColumn<QString>("popup");
    // A click takes a finished plain to-do from kind 1 to kind 0 and leaves its percentage at 100.
    // An unfinished one goes to 100, from 30 as well as from 0, and keeps its kind.
    QTest::newRow("done plain to-do loses its mark") << 1 << 100 << 0 << 100 << QString();
    QTest::newRow("open plain to-do is done") << 1 << 30 << 1 << 100 << QString();
    QTest::newRow("open priority to-do is done") << 2 << 0 << 2 << 100 << QString();
    QTest::newRow("no mark opens the popup") << 0 << 0 << 0 << 0 << QStringLiteral("todo(A)");
}

void TstReactions::toDoBoxClick()
{
    QFETCH(int, kind);
    QFETCH(int, percent);
    QFETCH(int, expectedKind);
    QFETCH(int, expectedPercent);
    QFETCH(QString, popup);
    Outline o;
    o.a->setToDo(kind, percent);
    {
        ViewHost host;
        host.showTopic(o.db.root());
        QVERIFY(showActive(&host));
        if (kind == 0) // a box click needs no mark to have a cell
            QCOMPARE(host.row(o.a)->hitTestScene(host.view->mapToScene(toDoBox(host, o.a))), int(hitToDo));
        QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, toDoBox(host, o.a));
        QCOMPARE(o.popups.opened, popup.isEmpty() ? QStringList() : QStringList{popup});
        QCOMPARE(o.a->toDo(), expectedKind);
        QCOMPARE(o.a->toDoDonePercent(), expectedPercent);
        // The root keeps no marked children: the main view is rebuilt.
        drain(o.model);
        // Opening the popup changes nothing in the topic yet, so that case asks for no rebuild;
        // the other three ask for one.
        QCOMPARE(o.services.count(QStringLiteral("updateMainView(-1,0)")), popup.isEmpty() ? 1 : 0);
    }
    // Reopened after the host is gone; the kind and the percentage must come back from the
    // database as the click left them.
    QVERIFY(o.db.reopen());
    ktItem* a = o.db.root()->childItemAt(0);
    QCOMPARE(a->title(), QStringLiteral("A"));
    QCOMPARE(a->toDo(), expectedKind);
    QCOMPARE(a->toDoDonePercent(), expectedPercent);
}

void TstReactions::defaultActionRebuildsOwnerOrMainView()
{
    Outline o;
    {
        ViewHost host;
        host.showTopic(o.db.root());
        QVERIFY(showActive(&host));
        clickRow(host, o.b);
        key(host, Qt::Key_Return);
        QVERIFY(!o.b->isExpanded());
        drain(o.model);
        QTRY_COMPARE(host.rebuilds, 1);
        // Takes the selection off B, so that the double click starts on a row that is not
        // selected.
        clickRow(host, o.a);
        QTest::mouseDClick(host.view->viewport(), Qt::LeftButton, {},
                           host.at(o.b, host.row(o.b)->gItem()->boundingRect().center()));
        QVERIFY(o.b->isExpanded());
        drain(o.model);
        QTRY_COMPARE(host.rebuilds, 2);
        // A host that owns the view rebuilds it itself, and the main view is left alone.
        QVERIFY(o.services.calls.isEmpty());
    }
    ViewHost viewless(false);
    viewless.showTopic(o.db.root());
    QVERIFY(showActive(viewless.shown()));
    const QPoint at = viewless.at(o.b, viewless.row(o.b)->gItem()->boundingRect().center());
    QTest::mouseDClick(viewless.view->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(!o.b->isExpanded());
    // Without an owner the request goes straight to the main view. It is recorded before any event
    // loop runs, and nothing is left in the queue.
    QCOMPARE(o.services.calls, QStringList{QStringLiteral("updateMainView(-1,0)")});
    QCOMPARE(o.model.pendingAsyncCalls(), 0);
}

// The file refuses the expand: the error box's loop clears the scene (as a
// dialog's HUD button does while the box is up), and the row that was
// double-clicked is gone when the box closes. (A sanitizer build reports a
// row touched after that.)
void TstReactions::defaultActionOutlivesItsRowInTheErrorBox()
{
    Outline o;
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    // Worked out while the row still exists, as the test has no row to measure once the box has
    // cleared the panels.
    const QPoint at = host.at(o.b, host.row(o.b)->gItem()->boundingRect().center());
    QVERIFY(o.b->isExpanded());
    bool cleared = false;
    // Runs while the box is open, in the middle of the row's own mouse event. The locals captured
    // by reference are still alive then, because the box opens and closes inside the double click
    // below.
    o.prompter.duringNextBox([&host, &cleared] {
        host.scene->deletePanels();
        cleared = true;
    });
    {
        // The refusal lasts only for this block, so the rebuild that follows can use the database
        // again.
        vlmtest::RefusedStatements refused;
        QVERIFY(refused.isSet());
        QTest::mouseDClick(host.view->viewport(), Qt::LeftButton, {}, at);
    }
    QVERIFY(cleared);
    QCOMPARE(o.prompter.count(QStringLiteral("detailed")), 1);
    // The panels are gone and the queued rebuild has not run yet, so B has no row at this point.
    QVERIFY(!host.row(o.b));
    drain(o.model);
    // The rebuild still reaches the host, although the row that asked for it no longer exists.
    QTRY_COMPARE(host.rebuilds, 1);
    QVERIFY(o.services.calls.isEmpty());
}

void TstReactions::titleClickEditsOnlyTheSelectedRow()
{
    Outline o;
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    clickRow(host, o.a);
    // The editor may not have been created yet or may be hidden; either way the first click has
    // only selected the row.
    QVERIFY(!host.view->titleEditor() || !host.view->titleEditor()->isVisible());
    // The same click on the row that is now selected opens the editor with the topic's title.
    clickRow(host, o.a);
    QVERIFY(host.view->titleEditor());
    QVERIFY(host.view->titleEditor()->isVisible());
    QCOMPARE(host.view->titleEditor()->toPlainText(), QStringLiteral("A"));
    QVERIFY(host.scene->titleFrame() && host.scene->titleFrame()->isVisible());
}

void TstReactions::selectionFollowsBetweenMainAndProjectScenes()
{
    Outline o;
    ViewHost main, project;
    main.showTopic(o.db.root());
    project.showTopic(o.db.root());
    // Set in both scenes, as the test goes in both directions; further down it is cleared in the
    // project scene alone.
    for (ViewHost* h : {&main, &project})
        h->scene->options[QStringLiteral("sync-sel-2-main-outline")] = true;
    // Each scene finds its partner through the services, so both pointers must be set before the
    // first click.
    o.services.mainScene = main.scene;
    o.services.projectScene = project.scene;
    QVERIFY(showActive(&main));
    project.show();
    // Being exposed is enough here: the main window must stay active to take the clicks.
    QVERIFY(QTest::qWaitForWindowExposed(&project));

    // Only the graph and Gantt workspaces follow the main outline.
    for (int workspace : {15, 11}) {
        o.services.wspace = workspace;
        clickRow(main, o.a);
        QVERIFY(!project.selected());
    }
    for (int workspace : {12, 13, 14}) {
        o.services.wspace = workspace;
        // Without this a selection left from the previous round could pass for one that followed.
        project.scene->clearSelection();
        // The row differs from the one selected in the round before: from A to C, then B1, then C
        // again. Each click thus really changes the main selection.
        clickRow(main, workspace == 13 ? o.b1 : o.c);
        QCOMPARE(project.selectedItem(), main.selectedItem());
    }
    // The other way round the main outline always follows.
    o.services.wspace = 15;
    // In workspace 15 the project scene did not follow above, yet the main scene does follow here.
    project.scene->selectGItem(project.row(o.b2));
    QCOMPARE(main.selectedItem(), o.b2);
    // Without the option nothing follows.
    project.scene->options.clear();
    project.scene->selectGItem(project.row(o.a));
    // The project scene has gone on to A while the main scene stays on B2.
    QCOMPARE(main.selectedItem(), o.b2);
}

void TstReactions::missingProjectRowRebuildsProjectViewOnce()
{
    Outline o;
    ViewHost main, project;
    auto* builder = new CountingBuilder(project.scene);
    // Installed before the topic is shown, so the first build is counted too and the count starts
    // at 1.
    project.scene->setBuilder(builder);
    main.showTopic(o.db.root());
    project.showTopic(o.b); // shows B, B1, B2 only
    QCOMPARE(builder->builds, 1);
    for (ViewHost* h : {&main, &project})
        h->scene->options[QStringLiteral("sync-sel-2-main-outline")] = true;
    o.services.mainScene = main.scene;
    o.services.projectScene = project.scene;
    o.services.wspace = 13;
    QVERIFY(showActive(&main));

    vlmtest::MessageCapture log;
    // The requests are kept outside the scenes, so marks left from earlier are cleared before the
    // count matters.
    clearRebuildRequests();
    clickRow(main, o.c);
    // The project scene has no row for C, so it rebuilds once in the hope of getting one. It notes
    // the request and keeps the id of C to select later.
    QCOMPARE(builder->builds, 2);
    QVERIFY(isRebuildRequested(o.c));
    QCOMPARE(project.view->reselectItemId(), o.c->id()); // still wanted
    QVERIFY(!log.contains(QStringLiteral("duplicate-rebuild-request")));

    // Makes the next click on C a change of selection again, so that the scenes are synchronised a
    // second time.
    main.scene->clearSelection();
    clickRow(main, o.c);
    // C lies outside the subtree of B, so no rebuild could ever show it. The noted request stops
    // the second attempt, which would otherwise repeat with each selection of C, and the mark is
    // then taken off.
    QCOMPARE(builder->builds, 2);
    QVERIFY(log.contains(QStringLiteral("duplicate-rebuild-request")));
    QVERIFY(!isRebuildRequested(o.c));
    // An item the project scene shows is simply selected there.
    clickRow(main, o.b1);
    QCOMPARE(project.selectedItem(), o.b1);
    QCOMPARE(builder->builds, 2);
}

void TstReactions::hoverWritesDiagnosticsInSupportMode()
{
    Outline o;
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    const QPoint middle = host.at(o.a, host.row(o.a)->gItem()->boundingRect().center());
    QTest::mouseMove(host.view->viewport(), middle);
    QTest::mouseMove(host.view->viewport(), middle + QPoint(1, 0));
    // At the normal support level moving over a row leaves the window title alone.
    QVERIFY(o.services.windowTitle.isEmpty());

    AppSettings::setSupportLevel(1);
    QTest::mouseMove(host.view->viewport(), middle);
    QTRY_VERIFY(o.services.windowTitle.contains(QStringLiteral("[hitAfterTitle]")));
    // The text is built from the item's debug string, the name of the hit zone in brackets and the
    // item's title, in that order.
    QVERIFY(o.services.windowTitle.endsWith(QStringLiteral("[hitAfterTitle]A")));
    QVERIFY(o.services.windowTitle.startsWith(o.a->toDebugString()));
    QTest::mouseMove(host.view->viewport(), toDoBox(host, o.c));
    QTRY_VERIFY(o.services.windowTitle.endsWith(QStringLiteral("[hitToDo]C")));
    // The level belongs to the application's settings and not to this test's objects, so it is put
    // back by hand.
    AppSettings::setSupportLevel(0);
}

void TstReactions::rebuildHoldsTheItemItRemembers()
{
    Outline o;
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    clickRow(host, o.c);
    // Deleted behind the view's back: the row holds the last reference.
    QVERIFY(o.c->remove(true));
    QCOMPARE(o.c->refCount(), 1);
    // Rebuilding drops the old row and with it the last reference to C. The view must hold C
    // itself until it has found the ancestor to select, or it would read a deleted item.
    host.view->rebuild();
    // Its nearest shown ancestor, the root, takes the selection.
    QCOMPARE(host.selectedItem(), static_cast<ktItem*>(o.db.root()));
    QVERIFY(!host.row(o.c));
    // The six rows of the outline without C.
    QCOMPARE(host.panel()->rowCount(), 5);
}

void TstReactions::thumbnailPreviewFollowsTheMouse()
{
    Outline o;
    QVERIFY(st::addPicture(o.a));
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    host.view->viewport()->grab(); // the zones follow the last paint
    auto* row = dynamic_cast<ktGItem*>(host.row(o.a));
    const QRectF cr = row->contentRect();
    const QPoint thumb = host.at(o.a, QPointF(cr.left() + row->paintedLayout().bulletWidth + 50, 10));
    // Makes sure that the point, 50 to the right of the bullet, lies on the thumbnail before the
    // mouse tests rely on it.
    QCOMPARE(row->hitTestScene(host.view->mapToScene(thumb)), int(hitThumb));

    QTest::mouseMove(host.view->viewport(), thumb);
    QTRY_COMPARE(host.scene->genieItem(), o.a);
    GenieItem* preview = host.scene->geniePreview();
    QVERIFY(preview && preview->isVisible());
    QCOMPARE(preview->rect(), QRectF(0, 0, 300, 225));
    QCOMPARE(preview->pos(), row->geniePos());
    // Over the same thumbnail the preview goes on; elsewhere it stops.
    preview->setPos(1, 1);
    QTest::mouseMove(host.view->viewport(), thumb + QPoint(3, 0));
    // Lets waiting work run first, so that a late restart would show in the position.
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(preview->pos(), QPointF(1, 1));
    // Still on the row of A, but five row heights in from the right edge and off the thumbnail.
    QTest::mouseMove(host.view->viewport(), host.at(o.a, QPointF(cr.right() - 5 * dbp::row_height(), 10)));
    QTRY_VERIFY(!host.scene->genieItem());
    QVERIFY(!preview->isVisible());
}

void TstReactions::thumbnailPreviewStaysInTheViewport_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::newRow("room enough") << QPointF(-400, 0);
    QTest::newRow("past the right edge") << QPointF(0, 0);
    QTest::newRow("past the bottom and the right") << QPointF(0, 300);
}

void TstReactions::thumbnailPreviewStaysInTheViewport()
{
    QFETCH(QPointF, start);
    Outline o;
    QVERIFY(st::addPicture(o.a));
    ViewHost host;
    host.showTopic(o.db.root());
    QVERIFY(showActive(&host));
    const QSize vp = host.view->viewport()->size();
    // Scene and viewport coordinates must agree, as the limits below compare scene points with the
    // viewport's size directly.
    QCOMPARE(host.view->mapToScene(QPoint(vp.width(), vp.height())), QPointF(vp.width(), vp.height()));
    host.scene->showGenie(host.row(o.a), start);
    // Heading 500 right and 150 down; an overflow at the bottom moves it up
    // by that much, one at the right moves it left by that much and 200.
    QPointF target = start + QPointF(500, 150);
    // The preview is 300 by 225. From (0, 300) the target is (500, 450) with its lower edge at
    // 675; in a viewport 600 high that is 75 too far, so y becomes 375.
    const int below = int(target.y() + 225 - vp.height());
    if (below > 0)
        target.ry() -= below;
    // From x = 0 the right edge comes to 800. In a viewport 700 wide the overflow is 100, and x
    // goes from 500 back by 300 to 200. An overflow of less than one pixel is cut to 0 and
    // ignored.
    const int right = int(target.x() + 300 - vp.width());
    if (right >= 1)
        target.rx() -= right + 200;
    QCOMPARE(host.scene->genieStart(), start);
    // The way to the target is divided into 255 equal steps.
    QCOMPARE(host.scene->genieStep(), (target - start) / 255);
    QCOMPARE(host.scene->geniePreview()->pos(), start);
    // Checks that the viewport's size really puts each data row in the case its name tells of. In
    // a larger or smaller window the comparisons above could pass without an overflow being tried.
    if (start.y() > 0)
        QVERIFY(below > 0);
    if (start.x() == 0)
        QVERIFY(right >= 1);
    else
        QVERIFY(right < 1);
}

QTEST_MAIN(TstReactions)
#include "tst_reactions.moc"
