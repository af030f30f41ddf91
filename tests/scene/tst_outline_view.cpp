// The outline view as a user drives it, with real mouse and key events on
// a shown outline scene: a first click selects and a second puts the text
// cursor at the clicked character, backquoted titles open fully selected,
// Escape keeps the title and Return stores it (read back from the file),
// read-only rows and panels, the context menu, zoom (100 % outside the
// graphs), auto zoom, sideways scrolling and the item selected again after
// a rebuild.
#include "app/outline-title-edit.h"
#include "db/app-settings.h"
#include "db/persistence.h"
#include "refs.h"
#include "scene/ListPanel.h"
#include "scene/outline-scene.h"
#include "scenefixture.h"
#include "test-cases.h"
#include "testsupport.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsRectItem>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

using st::OutlineHost;
using st::SceneDb;
using st::SceneServices;

// This has to stand at global scope and above the tests, because
// rightClickSelectsAndAsksForTheMenu unpacks the recorded signal argument with value<ktItem*>(),
// which needs the declaration.
Q_DECLARE_METATYPE(ktItem*)

namespace {

QString storedTitle(int oid)
{
    QSqlQuery q(dbp::dataDB()->connection());
    q.prepare(QStringLiteral("SELECT title FROM vlm_tree WHERE oid=?"));
    q.addBindValue(oid);
    return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

} // namespace

// The tests build services, model and database in that order and the host last. Locals are
// destroyed in reverse, so the window with its view and scene goes before the data it shows; keep
// that order in new tests.
class TstOutlineView : public vlmtest::FreshRootTest {
    Q_OBJECT
private slots:
    // QSignalSpy has to know the pointer type at run time to record it, so it is registered once
    // before the first test.
    void initTestCase() { qRegisterMetaType<ktItem*>(); }
    void firstClickSelectsSecondPlacesTheCursor_data();
    void firstClickSelectsSecondPlacesTheCursor();
    void backquotedTitleOpensFullySelected();
    void escapeKeepsTheTitle();
    void returnStoresTheTitle();
    void rootRowAndReadOnlyPanelsAreNotEdited();
    void rightClickSelectsAndAsksForTheMenu();
    void zoomStaysAt100OutsideTheGraphs();
    void zoomScalesTheGraphs();
    void autoZoom_data();
    void autoZoom();
    void sidewaysScrolling_data();
    void sidewaysScrolling();
    void rebuildSelectsTheNearestShownAncestor();
    void reselectItemAfterRebuild();
};

void TstOutlineView::firstClickSelectsSecondPlacesTheCursor_data()
{
    QTest::addColumn<QString>("title");
    // The index clicked is also the cursor position expected. In "Mammoth Wombat" 8 is the W,
    // right after the space at 7, and 13 is the final t, so the last row expects the cursor before
    // that letter and not at the end, 14.
    QTest::addColumn<int>("character");
    QTest::newRow("start") << QStringLiteral("Mammoth Wombat") << 0;
    QTest::newRow("middle") << QStringLiteral("Mammoth Wombat") << 8;
    QTest::newRow("last") << QStringLiteral("Mammoth Wombat") << 13;
}

void TstOutlineView::firstClickSelectsSecondPlacesTheCursor()
{
    QFETCH(QString, title);
    QFETCH(int, character);
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* item = db.add(title);
    db.add(QStringLiteral("Other"));
    OutlineHost w;
    QVERIFY(w.showOutline(db.root()));
    // One point serves both clicks, so the different outcome comes from the selection alone and
    // not from where the mouse went.
    const QPointF p = w.intoCharacter(item, character);
    w.click(p);
    QCOMPARE(w.selectedItem(), static_cast<ktItem*>(item));
    QVERIFY(!w.editing());
    w.click(p);
    QVERIFY(w.editing());
    QCOMPARE(w.editor()->toPlainText(), title);
    // A bare cursor is what tells an ordinary title from a backquoted one, which opens with
    // everything selected.
    QVERIFY(!w.editor()->textCursor().hasSelection());
    QCOMPARE(w.editor()->textCursor().position(), character);
    QVERIFY(w.editor()->hasFocus());
    // The frame stands round the editor.
    QGraphicsItem* frame = w.scene->titleFrame();
    QVERIFY(frame && frame->isVisible());
    // Only the centre of the editor has to lie inside the frame, which leaves the margin between
    // the two free to change.
    QVERIFY(frame->sceneBoundingRect().contains(w.view->titleEditSceneRect().center()));
}

void TstOutlineView::backquotedTitleOpensFullySelected()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* item = db.add(QStringLiteral("`ls -la`"));
    OutlineHost w;
    QVERIFY(w.showOutline(db.root()));
    // Index 3 is the space between ls and -la. An ordinary title would get a bare cursor there;
    // here the clicked character has no effect and all eight characters are selected, backquotes
    // included.
    const QPointF p = w.intoCharacter(item, 3);
    w.click(p);
    w.click(p);
    QVERIFY(w.editing());
    QCOMPARE(w.editor()->textCursor().selectedText(), QStringLiteral("`ls -la`"));
}

void TstOutlineView::escapeKeepsTheTitle()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* item = db.add(QStringLiteral("Keep me"));
    // The id is taken now because the test goes by id alone once the database has been reopened.
    const int oid = item->id();
    {
        // The inner scope ends the host, and with it the view, before reopen() replaces the
        // database underneath.
        OutlineHost w;
        QVERIFY(w.showOutline(db.root()));
        const QPointF p = w.intoCharacter(item, 2);
        w.click(p);
        w.click(p);
        QVERIFY(w.editing());
        QTest::keyClicks(w.editor(), QStringLiteral("xyz"));
        // The cursor stood at 2, so the letters land between Ke and ep. This proves that the
        // typing arrived and that Escape has a change to throw away.
        QCOMPARE(w.editor()->toPlainText(), QStringLiteral("Kexyzep me"));
        QTest::keyClick(w.editor(), Qt::Key_Escape);
        QVERIFY(!w.editing());
        QVERIFY(!w.scene->titleFrame()->isVisible());
        QCOMPARE(item->title(), QStringLiteral("Keep me"));
        // Leaving the view afterwards changes nothing either.
        w.view->setFocus();
        // A change of focus could still store an edit that Escape had merely hidden, hence the
        // second comparison.
        QCOMPARE(item->title(), QStringLiteral("Keep me"));
    }
    QVERIFY(db.reopen());
    QCOMPARE(storedTitle(oid), QStringLiteral("Keep me"));
}

void TstOutlineView::returnStoresTheTitle()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* item = db.add(QStringLiteral("Draft"));
    const int oid = item->id();
    {
        OutlineHost w;
        QVERIFY(w.showOutline(db.root()));
        const QPointF p = w.intoCharacter(item, 4);
        w.click(p);
        w.click(p);
        QVERIFY(w.editing());
        // The click left the cursor at 4, before the t. Without End the typed text would give
        // "Draf final  t".
        QTest::keyClick(w.editor(), Qt::Key_End);
        // The leading space ends up inside the title and has to stay, while the two trailing ones
        // are expected to be trimmed when the title is stored.
        QTest::keyClicks(w.editor(), QStringLiteral(" final  "));
        QTest::keyClick(w.editor(), Qt::Key_Return);
        QVERIFY(!w.editing());
        QCOMPARE(item->title(), QStringLiteral("Draft final"));
        // The main view is asked to rebuild; the row shows the new title.
        QVERIFY(services.calls.contains(QStringLiteral("updateMainView(-1,0)")));
        // The test rebuilds by hand after finding the request among the recorded calls, and only
        // then looks up the row again.
        w.view->rebuild();
        QCOMPARE(w.row(item)->item()->title(), QStringLiteral("Draft final"));
    }
    QVERIFY(db.reopen());
    QCOMPARE(storedTitle(oid), QStringLiteral("Draft final"));
    // The title is checked a second time through a loaded item, so that reading it back is covered
    // as well as writing it.
    QCOMPARE(dbp::dataDB()->itemById(oid)->title(), QStringLiteral("Draft final"));
}

void TstOutlineView::rootRowAndReadOnlyPanelsAreNotEdited()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* item = db.add(QStringLiteral("Listed"));
    OutlineHost w;
    QVERIFY(w.showOutline(db.root()));
    vlmtest::MessageCapture log;
    // The reason for a refusal is read from the debug lines, so they have to be on before the
    // first click and stay on until the last one.
    vlm::setDebugLines(true);
    // The root's row.
    const QPointF root = w.intoCharacter(db.root(), 1);
    w.click(root);
    // The second click is the one that would open an ordinary title; the first merely selects the
    // row.
    w.click(root);
    QVERIFY(!w.editing());
    QVERIFY(log.contains(QStringLiteral("read-only item, can't change title")));
    // A list panel has no editable titles.
    model.runSearch(QStringLiteral("Listed"), 3, -1);
    // The order matters: the search fills the list, the policy chooses the kind of panel, and the
    // rebuild puts that panel with its rows into the scene.
    w.scene->setPolicy(op_SEARCH);
    w.view->rebuild();
    QVERIFY(!w.scene->panelAt(0)->testFlag(ProtoPanel::pf_EDITABLE_TITLES));
    // Renders the rebuilt rows at once, without waiting for the event loop, before a character
    // position is looked up in them.
    w.view->viewport()->grab();
    const QPointF p = w.intoCharacter(item, 1);
    w.click(p);
    w.click(p);
    vlm::setDebugLines(false);
    QVERIFY(!w.editing());
    QVERIFY(log.contains(QStringLiteral("read-only panel")));
    QVERIFY(log.contains(QStringLiteral("item-list-panel")));
}

void TstOutlineView::rightClickSelectsAndAsksForTheMenu()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("A"));
    ktTopic* b = db.add(QStringLiteral("B"));
    OutlineHost w;
    QVERIFY(w.showOutline(db.root()));
    // The spy has to exist before the click. It records the item as argument 0 and the position as
    // argument 1.
    QSignalSpy menu(w.view, &OutlineView::onItemContextMenu);
    const QPointF p = w.intoCharacter(b, 0);
    w.click(p, Qt::RightButton);
    QCOMPARE(w.selectedItem(), static_cast<ktItem*>(b));
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.at(0).at(0).value<ktItem*>(), static_cast<ktItem*>(b));
    // The signal carries whole pixels, so it is compared with the converted point and not with p
    // itself.
    QCOMPARE(menu.at(0).at(1).toPoint(), w.at(p));
    QVERIFY(!w.editing());
}

void TstOutlineView::zoomStaysAt100OutsideTheGraphs()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("A"));
    OutlineHost w;
    QVERIFY(w.showOutline(db.root()));
    // Auto zoom is on at the start. That gives the later check its meaning: asking for a
    // percentage switches it off even where the zoom itself is refused.
    QVERIFY(w.view->autoZoom());
    {
        vlmtest::MessageCapture log;
        w.view->setZoomPercent(150);
        QVERIFY(log.contains(QStringLiteral("zoom is not supported for selected policy")));
    }
    QCOMPARE(w.view->zoom(), 100);
    QVERIFY(w.view->transform().isIdentity());
    QVERIFY(!w.view->autoZoom());
    {
        // A fresh capture, so that the message must come from this call and not from the refused
        // 150 before it.
        vlmtest::MessageCapture log;
        w.view->setZoomPercent(0);
        QVERIFY(log.contains(QStringLiteral("0 - zoom")));
    }
    QCOMPARE(w.view->zoom(), 100);
    // A rebuild keeps 100 % too.
    w.view->scale(2, 2);
    // The view was scaled directly, past setZoomPercent(), so zoom() knew nothing of it. The
    // rebuild has to reset the transform itself and not just the stored percentage.
    w.view->rebuild();
    QVERIFY(w.view->transform().isIdentity());
}

void TstOutlineView::zoomScalesTheGraphs()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    OutlineHost w;
    QVERIFY(w.showOutline(db.root(), op_PLAN_WBS));
    QVERIFY(w.view->isGraphPolicy());
    vlmtest::MessageCapture log;
    w.view->setZoomPercent(150);
    // Outside the graphs the same call logs a refusal, so an empty error list shows that this
    // policy accepts the zoom.
    QVERIFY(log.errors().isEmpty());
    QCOMPARE(w.view->zoom(), 150);
    QCOMPARE(w.view->transform().m11(), 1.5);
    QCOMPARE(w.view->transform().m22(), 1.5);
    // Explicit zoom switched auto zoom off; a rebuild keeps the scale.
    QVERIFY(!w.view->autoZoom());
    w.view->rebuild();
    QCOMPARE(w.view->transform().m11(), 1.5);
    QCOMPARE(w.view->zoom(), 150);
    // Leaving the graph undoes it at the next rebuild.
    w.scene->setPolicy(op_CLASSIC);
    // Setting the policy changes nothing in the view yet, so the 150 % lasts until this rebuild.
    w.view->rebuild();
    QCOMPARE(w.view->zoom(), 100);
    QVERIFY(w.view->transform().isIdentity());
}

void TstOutlineView::autoZoom_data()
{
    QTest::addColumn<QSizeF>("graph");
    QTest::addColumn<bool>("atFloor");
    // A graph a little wider than the view is fitted into it whole.
    QTest::newRow("a little wider") << QSizeF(750, 300) << false;
    // One far larger stops at the smallest scale that keeps labels
    // readable, as drawing the graph does, and scrolls.
    QTest::newRow("far larger") << QSizeF(2800, 1000) << true;
}

void TstOutlineView::autoZoom()
{
    QFETCH(QSizeF, graph);
    QFETCH(bool, atFloor);
    SceneServices services;
    VlmModel model;
    SceneDb db;
    OutlineHost w;
    QVERIFY(w.showOutline(db.root(), op_PLAN_CPM));
    // Switched on, the view scales to the graph, keeping its aspect.
    auto* big = new QGraphicsRectItem(QRectF(QPointF(0, 0), graph));
    // The rectangle and the scene rect set after it give the scene a known size in place of the
    // laid-out graph. No rebuild may come before the scale is read, since it would lay out the
    // graph again.
    w.scene->addItem(big);
    w.scene->setSceneRect(QRectF(QPointF(0, 0), graph));
    w.view->setAutoZoom(true);
    const double scale = w.view->transform().m11();
    QCOMPARE(w.view->transform().m22(), scale);
    if (atFloor) {
        // At this scale the 2800 wide graph still takes 2100 units, far more than the view, so it
        // has to scroll.
        QCOMPARE(scale, 0.75);
    } else {
        QVERIFY2(scale > 0.75 && scale < 1.0, qPrintable(QString::number(scale)));
        QVERIFY(graph.width() * scale < w.view->viewport()->width());
    }
    // Switched off, the view rebuilds (the graph is laid out anew).
    w.view->setAutoZoom(false);
    QVERIFY(!w.view->autoZoom());
    // The rebuild may have deleted the rectangle, so its address is only looked for in the list
    // and not followed.
    QVERIFY(!w.scene->items().contains(big));
    // A small graph shows at 100 %.
    w.view->setAutoZoom(true);
    // No topics were added, so the graph is small. Auto zoom shrinks what is too large but does
    // not blow up a small graph to fill the view.
    w.view->rebuild();
    QVERIFY(w.view->transform().isIdentity());
}

void TstOutlineView::sidewaysScrolling_data()
{
    QTest::addColumn<int>("policy");
    // This value goes to setHorizontalScroll(), and the next column is the expected outcome. The
    // classic outline needs the permission, whereas i-card and plan-WBS move without it.
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("moves");
    QTest::newRow("classic") << 1 << false << false;
    QTest::newRow("classic, allowed") << 1 << true << true;
    QTest::newRow("i-card") << 9 << false << true;
    QTest::newRow("plan-WBS") << 13 << false << true;
}

void TstOutlineView::sidewaysScrolling()
{
    QFETCH(int, policy);
    QFETCH(bool, allowed);
    QFETCH(bool, moves);
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("A"));
    OutlineHost w;
    QVERIFY(w.showOutline(db.root(), policy));
    w.view->setHorizontalScroll(allowed);
    // Something far right makes the scene wider than the view.
    w.scene->addItem(new QGraphicsRectItem(0, 0, 3000, 10));
    w.scene->updateLayout();
    // The range of the scroll bar may follow the new scene width only later. With a maximum of 0
    // the value 400 would be clamped to 0, and the row that expects no movement would pass for the
    // wrong reason.
    QTRY_VERIFY(w.view->horizontalScrollBar()->maximum() > 0);
    // The scene position at the left edge is compared, because the value of the bar alone would
    // not tell whether the contents moved.
    const double before = w.view->mapToScene(QPoint(0, 0)).x();
    w.view->horizontalScrollBar()->setValue(400);
    const double after = w.view->mapToScene(QPoint(0, 0)).x();
    QCOMPARE(after != before, moves);
    // Up and down always scroll.
}

void TstOutlineView::rebuildSelectsTheNearestShownAncestor()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* b = db.add(QStringLiteral("B"));
    ktTopic* b1 = db.add(QStringLiteral("B1"), b);
    ktTopic* b11 = db.add(QStringLiteral("B11"), b1);
    // Both parents have to be expanded before the outline is shown, or B11 would have no row to
    // select.
    b->setExpanded(true);
    b1->setExpanded(true);
    OutlineHost w;
    QVERIFY(w.showOutline(db.root()));
    w.scene->selectGItem(w.row(b11));
    w.row(b11)->setFocus();
    // Deleted: its parent is selected, focused.
    QVERIFY(b11->remove(true));
    // The removed topic is not used again after this point; the view has to find the parent from
    // what it remembers.
    w.view->rebuild();
    QCOMPARE(w.selectedItem(), static_cast<ktItem*>(b1));
    QVERIFY(w.row(b1)->hasFocus());
    // Hidden under a collapsed topic: the collapsed topic is selected.
    b->setExpanded(false);
    // The selection now stands on B1, which loses its row when B collapses, so the search climbs
    // one step to B.
    w.view->rebuild();
    QCOMPARE(w.selectedItem(), static_cast<ktItem*>(b));
}

void TstOutlineView::reselectItemAfterRebuild()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* a = db.add(QStringLiteral("A"));
    // The fillers push the last topic below the visible part, so that the final check really needs
    // the view to scroll.
    for (int i = 0; i < 40; ++i)
        db.add(QStringLiteral("Filler %1").arg(i));
    ktTopic* last = db.add(QStringLiteral("Last"));
    OutlineHost w;
    QVERIFY(w.showOutline(db.root()));
    // Another row is selected first, so that selecting the last one must come from the request and
    // not from a selection that was kept.
    w.scene->selectGItem(w.row(a));
    // An item without a database id is not remembered.
    vlmtest::Ref<ktTopic> loose(new ktTopic(QStringLiteral("loose")));
    w.view->setReselectItem(loose);
    QCOMPARE(w.view->reselectItemId(), -1);
    w.view->setReselectItem(last);
    QCOMPARE(w.view->reselectItemId(), last->id());
    w.view->rebuild();
    QCOMPARE(w.selectedItem(), static_cast<ktItem*>(last));
    // The request is used up by one rebuild, so a later one does not pull the selection back.
    QCOMPARE(w.view->reselectItemId(), -1);
    // Scrolled into view.
    const QRect seen = w.view->mapFromScene(w.row(last)->sceneBoundingRect()).boundingRect();
    QVERIFY(w.view->viewport()->rect().contains(seen.topLeft()));
}

// The test class is defined in this source file, so the .moc include has to follow it here or the
// meta-object code would be missing at link time.
QTEST_MAIN(TstOutlineView)
#include "tst_outline_view.moc"
