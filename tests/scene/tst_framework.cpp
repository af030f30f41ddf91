// The panel-scene framework: panel widths and the panels to their right,
// the scene rectangle and its item bounds, panels without rows, guide
// lines, rows stacked from the view top, the floating HUD and hint buttons
// (placement, presses, hints shown once), tool items as commands, and the
// current-mark button beside the selected recycle bin.
#include "db/app-settings.h"
#include "dialog-settle.h"
#include "frame/fonts.h"
#include "model/hints.h"
#include "model/misc-items.h"
#include "refs.h"
#include "scene/current-marks.h"
#include "scene/hud-button.h"
#include "scenefixture.h"
#include "test-cases.h"
#include "testsupport.h"

#include <QFile>
#include <QFontMetrics>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QScrollBar>
#include <QtTest>

using st::SceneDb;
using st::SceneServices;
using st::ViewHost;
using vlmtest::Ref;

namespace {

// Checks the outline scene's panels, floating buttons and tool rows by building small scenes and
// comparing positions, visibility and recorded calls with expected values. Tests of plain geometry
// use a scene without a view; those that need viewport pixels or mouse clicks show a window and
// wait for its exposure first. PlainPanel builds no rows of its own, so a test adds the rows it
// needs by hand. Where services, model and view host occur together they are declared in that
// order, so the view host is destroyed first and the services last. Button commands and receiver
// calls are queued, so the event loop must run before they are counted.
class PlainPanel : public ProtoPanel {
public:
    explicit PlainPanel(ProtoScene* scene, double x = 0, double width = 300) : ProtoPanel(scene)
    {
        setX(x);
        setWidth(width);
    }
    QString panelTypeName() const override { return QStringLiteral("test-panel"); }
    void build(double) override {}
};

// A scene without a view and its panels.
struct Headless {
    OutlineSceneBase scene{nullptr};
    // The caller chooses x freely and it is set before the panel is handed to the scene, so a test
    // can ask for gaps between panels instead of a tight row.
    PlainPanel* add(double x, double width)
    {
        auto* p = new PlainPanel(&scene, x, width);
        scene.addPanel(p);
        return p;
    }
};

// Keeps the presses as (id, data) pairs in the order they arrive, so a test can tell a missing
// press from one that carries the wrong values.
class Receiver : public QObject {
    Q_OBJECT
public:
    QList<QPair<int, int>> presses;
public slots:
    void outlineHudButtonPressed(int id, int data) { presses.append({id, data}); }
};

// Counts the presses that end in onClick, which shows whether a press was handled by the row
// itself or went to a command set on it.
class CountingTool : public ProtoToolItem {
public:
    using ProtoToolItem::ProtoToolItem;
    int clicks = 0;
    void onClick() override { ++clicks; }
};

// Runs the event loop until the model has no queued calls left or the wait times out. On a timeout
// the macro records the failure and returns from this helper only, so the calling test still goes
// on with its next line.
void drain(VlmModel& model)
{
    QTRY_COMPARE(model.pendingAsyncCalls(), 0);
}

// The rectangle of a floating button (its pen aside) in viewport pixels.
QRectF inViewport(const OutlineView* view, const QGraphicsRectItem* item)
{
    // An item that ignores the view's zoom keeps its size in pixels.
    if (item->flags() & QGraphicsItem::ItemIgnoresTransformations)
        return item->rect().translated(view->viewportTransform().map(item->pos()));
    // An item that follows the zoom is mapped whole: at a scale of 0.5 a rectangle 100 wide
    // becomes 50 pixels, where the branch above keeps 100 and maps the position alone. Both
    // branches take pos() as a scene position, so the item must have no parent.
    return view->viewportTransform().mapRect(item->rect().translated(item->pos()));
}

// The tolerance is absolute, so it also works against an expected 0, where the relative comparison
// that QCOMPARE uses for doubles is of no use.
bool near(double a, double b)
{
    return qAbs(a - b) < 0.01;
}

} // namespace

// QtTest runs the private slots in the order of declaration and calls a test once for each row of
// the _data slot with the same name, so the two names must stay in step.
class TstFramework : public vlmtest::FreshRootTest {
    Q_OBJECT
private slots:
    void resizeKeepsLimitsAndMovesLaterPanels_data();
    void resizeKeepsLimitsAndMovesLaterPanels();
    void mainOutlinePanelStoresItsWidth();
    void panelAtOutsideRangeIsNull();
    void sceneRectHoldsOriginAndSkipsDisabledItems();
    void panelWithoutRows();
    void guideLines();
    void rowsFromViewTop();
    void hudRowsEndAtTheViewportRightEdge();
    void hudPressReachesReceiverAndIsConsumed();
    void hintSize();
    void pressedHintIsStoredAndNeverShownAgain();
    void toolItemPresses();
    void recycleBinGetsItsCurrentMarkButton();
    void hintAndCaptionPictures();
    void hintWrapsToANarrowView();
    void openTopicInOutlineKeepsClassicOrFit_data();
    void openTopicInOutlineKeepsClassicOrFit();
};

// Each row gives the index of the resized panel, its starting width, the step asked for and the
// width expected. Together the rows pin the limits at 150 and 1200.
void TstFramework::resizeKeepsLimitsAndMovesLaterPanels_data()
{
    QTest::addColumn<int>("resized");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("dx");
    QTest::addColumn<double>("expected");
    QTest::newRow("far below the minimum") << 0 << 300.0 << -10000 << 150.0;
    QTest::newRow("far above the maximum") << 0 << 300.0 << 10000 << 1200.0;
    // 1190 + 50 would be 1240, so the width stops at 1200 and the panels to the right may move by
    // the 10 that was really gained, not by 50.
    QTest::newRow("only part of the step fits") << 0 << 1190.0 << 50 << 1200.0;
    QTest::newRow("already at the minimum") << 0 << 150.0 << -40 << 150.0;
    QTest::newRow("within the limits") << 0 << 300.0 << 25 << 325.0;
    // The fraction goes before the step is added: 300.75 becomes 300, and 300 + 10 gives 310. The
    // panels to the right move by int(310 - 300.75), which is 9.
    QTest::newRow("fractional width is cut") << 0 << 300.75 << 10 << 310.0;
    // Resizing index 1 shows both sides at once: panels 0 and 1 keep their x, while panel 2 moves
    // 100 to the left.
    QTest::newRow("middle panel") << 1 << 400.0 << -100 << 300.0;
}

void TstFramework::resizeKeepsLimitsAndMovesLaterPanels()
{
    QFETCH(int, resized);
    QFETCH(double, width);
    QFETCH(int, dx);
    QFETCH(double, expected);
    VlmModel model;
    Headless h;
    // The wide gaps make it visible that later panels are shifted by the change in width; packing
    // them edge to edge again would give quite different positions.
    PlainPanel* panels[] = {h.add(0, 300), h.add(1000, 400), h.add(2000, 500)};
    panels[resized]->setWidth(width);
    // Read after setWidth, so that the comparison below measures the moves made by resizeBy alone.
    const double before[] = {panels[0]->x(), panels[1]->x(), panels[2]->x()};

    panels[resized]->resizeBy(dx);

    QCOMPARE(panels[resized]->width(), expected);
    // The shift is the width actually gained, cut to a whole number, and not dx: for the step of
    // -10000 from 300 it is 150 - 300 = -150.
    const int change = int(expected - width);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(panels[i]->x(), i > resized ? before[i] + change : before[i]);
    // One call is queued in every data row, also where the width was already at its limit and did
    // not change.
    QCOMPARE(model.pendingAsyncCalls(), 1);
}

void TstFramework::mainOutlinePanelStoresItsWidth()
{
    VlmModel model;
    OutlineSceneBase scene(nullptr);
    auto* other = new OutlinePanel(&scene, 0);
    auto* main = new OutlinePanel(&scene, 0);
    scene.addPanel(other);
    scene.addPanel(main);
    other->setWidth(300);
    other->resizeBy(100);
    // This panel is not the main view, so its new width of 400 must leave the setting at 700.
    QCOMPARE(AppSettings::outlineWidth(), 700);

    main->setMainView(true);
    main->setWidth(300);
    main->resizeBy(150);
    // Loading the settings again before the check shows that 300 + 150 = 450 was really stored and
    // is not just a value held in memory.
    AppSettings::load();
    QCOMPARE(AppSettings::outlineWidth(), 450);
}

void TstFramework::panelAtOutsideRangeIsNull()
{
    Headless h;
    QVERIFY(!h.scene.panelAt(0));
    PlainPanel* p = h.add(0, 300);
    QCOMPARE(h.scene.panelAt(0), p);
    QVERIFY(!h.scene.panelAt(-1));
    // The valid indexes run from 0 to panelCount() - 1, so with one panel index 1 is already
    // outside and gives null, just as -1 does.
    QVERIFY(!h.scene.panelAt(h.scene.panelCount()));
}

void TstFramework::sceneRectHoldsOriginAndSkipsDisabledItems()
{
    Headless h;
    h.scene.updateLayout(); // no panels: nothing
    QCOMPARE(h.scene.sceneRect(), QRectF());

    h.add(0, 300);
    h.scene.addRect(0, 0, 0, 0, Qt::NoPen);
    h.scene.updateLayout();
    // The panel's width of 300 does not count towards the scene rectangle. With just an empty item
    // at the origin, the result is a square of one unit.
    QCOMPARE(h.scene.sceneRect(), QRectF(0, 0, 1, 1));

    auto* row = h.scene.addRect(0, 0, 100, 21, Qt::NoPen);
    row->setPos(10, 20);
    auto* far = h.scene.addRect(0, 0, 50, 50, Qt::NoPen);
    far->setPos(5000, 5000);
    // Being disabled is what keeps an item out of the scene rectangle; its place at 5000 would
    // otherwise stretch the scene far beyond the rows.
    far->setEnabled(false);
    h.scene.updateLayout();
    // The right edge is 10 + 100 and the bottom 20 + 21, both from the enabled row. The rectangle
    // still starts at the origin and not at the row's own corner (10, 20).
    QCOMPARE(h.scene.sceneRect(), QRectF(0, 0, 110, 41));
}

void TstFramework::panelWithoutRows()
{
    vlmtest::MessageCapture log;
    Headless h;
    PlainPanel* empty = h.add(0, 300);
    PlainPanel* other = h.add(300, 300);
    QVERIFY(empty->panelSceneRect().isNull());
    // With neither a row in the panel nor a current row to start from, the call must return false
    // and leave a message.
    QVERIFY(!empty->selectNeighbour(true, nullptr));
    QVERIFY(log.contains(QStringLiteral("expected GItem")));

    auto* item = new ktTopic(QStringLiteral("elsewhere"));
    auto* row = new ktGItem(item, other, 0);
    other->addGItem(item, row);
    // The row belongs to the other panel. Asking the empty panel about it must give a plain no,
    // and trying to select from it is refused with a message of its own.
    QVERIFY(!empty->isLastItem(row));
    QVERIFY(other->isLastItem(row));
    QVERIFY(!empty->selectNeighbour(false, row));
    QVERIFY(log.contains(QStringLiteral("expected our panel")));
    QCOMPARE(other->panelSceneRect(), QRectF(0, 0, 300, dbp::row_height()));
    // Gives back the reference that came with new, once the last check that needs the item is
    // done.
    item->release();
}

void TstFramework::guideLines()
{
    vlmtest::MessageCapture log;
    SceneServices services;
    VlmModel model;
    Headless h;
    const int rh = dbp::row_height();
    PlainPanel* two = h.add(100, 400);
    two->setFlag(ProtoPanel::pf_DOUBLE_GUIDE | ProtoPanel::pf_SINGLE_GUIDE);
    // Laying out a panel that has guide flags before createDecorations has made its lines is the
    // wrong order, and the message reports it.
    two->relayout();
    QVERIFY(log.contains(QStringLiteral("expected V-lines")));
    two->createDecorations();
    PlainPanel* one = h.add(500, 200);
    one->setFlag(ProtoPanel::pf_SINGLE_GUIDE);
    one->createDecorations();
    // A single guide makes one line, at index 0; an index without a decoration gives null.
    QVERIFY(!one->decoration(1));
    // The lowest row of any panel sets how far every panel's lines run.
    Ref<ktTopic> item(new ktTopic(QStringLiteral("low")));
    auto* low = new ktGItem(item.get(), one, 0);
    one->addGItem(item.get(), low);
    // Takes the row's own height off, so that its bottom edge lies at exactly 900, the length
    // expected of the lines in both panels.
    low->setPos(500, 900 - low->boundingRect().height());
    h.scene.updateAll();

    // The cast is unchecked, so this may be used on guide lines only.
    auto line = [](QGraphicsItem* item) { return static_cast<QGraphicsLineItem*>(item)->line(); };
    // With both flags set, the first line stands one row height inside the panel's right edge and
    // the second a row height and one unit further left. For a row height of 21 that is x 479 and
    // x 457. The panel with the single flag has its line right at its edge, 500 + 200 = 700.
    const double right = 100 + 400 - rh;
    QCOMPARE(line(two->decoration(0)), QLineF(right, 0, right, 900));
    QCOMPARE(line(two->decoration(1)), QLineF(right - rh - 1, 0, right - rh - 1, 900));
    QCOMPARE(line(one->decoration(0)), QLineF(700, 0, 700, 900));
    // Guide lines never widen the scene's items.
    QVERIFY(!two->decoration(0)->isEnabled());
    QCOMPARE(static_cast<QGraphicsLineItem*>(one->decoration(0))->pen().color(), QColor(255, 127, 39));
}

void TstFramework::rowsFromViewTop()
{
    SceneServices services;
    VlmModel model;
    ViewHost host;
    auto* panel = new PlainPanel(host.scene, 0, 300);
    host.scene->addPanel(panel);
    panel->setFlag(ProtoPanel::pf_ROWS_FROM_VIEW_TOP);
    std::vector<ktTopic*> items;
    for (int i = 0; i < 40; ++i) {
        items.push_back(new ktTopic(QStringLiteral("row %1").arg(i)));
        auto* row = new ktGItem(items.back(), panel, 0);
        panel->addGItem(items.back(), row);
    }
    // Makes the scene tall enough for the scroll bar to accept the value 200 set below; a scroll
    // bar cuts values beyond its range.
    host.scene->addRect(0, 0, 10, 5000, Qt::NoPen);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    host.view->verticalScrollBar()->setValue(200);
    const int rh = dbp::row_height();
    // Asks the view for the scene position of its top edge instead of assuming 200, so the checks
    // hold whatever offset the view really took.
    const double top = host.view->mapToScene(QPoint(0, 0)).y();

    panel->layoutRows();
    QCOMPARE(panel->rows()[0]->gItem()->y(), top);
    QCOMPARE(panel->rows()[3]->gItem()->y(), top + 3 * rh);

    // Rows scrolled away above the top offset are hidden, the one that
    // crosses it too; the rest start at the view top.
    panel->setTopOffset(top + 2.5 * rh);
    // The offset is a scene position. With rows of 21 it lies 52.5 below the first row's top: rows
    // 0 and 1 end above it, row 2 spans 42 to 63 and crosses it, so row 3 is the first one shown
    // and moves up to the view top.
    panel->layoutRows();
    for (int i = 0; i < 3; ++i)
        QVERIFY(!panel->rows()[size_t(i)]->gItem()->isVisible());
    QVERIFY(panel->rows()[3]->gItem()->isVisible());
    QCOMPARE(panel->rows()[3]->gItem()->y(), top);

    // Capturing starts here, so that a message from the earlier layouts cannot satisfy the check
    // below.
    vlmtest::MessageCapture log;
    // There are 40 rows, so an offset of 100 row heights leaves no row to start from, and the
    // layout has to report that.
    panel->setTopOffset(top + 100 * rh);
    panel->layoutRows();
    QVERIFY(log.contains(QStringLiteral("invalid index logic")));
    for (ktTopic* t : items)
        t->release();
}

void TstFramework::hudRowsEndAtTheViewportRightEdge()
{
    SceneServices services;
    VlmModel model;
    ViewHost host;
    host.scene->addPanel(new PlainPanel(host.scene, 0, 300));
    host.scene->addRect(0, 0, 2000, 3000, Qt::NoPen);
    Receiver receiver;
    auto* a = new HudButton(&receiver, HudButton::hb_BUTTON, QStringLiteral("Gantt"), 1, 0);
    auto* b = new HudButton(&receiver, HudButton::hb_BUTTON, QStringLiteral("Critical path"), 2, 0);
    auto* lineBreak = new HudButton(&receiver, HudButton::hb_LINE_BREAK, QString(), 0, 0);
    auto* c = new HudButton(&receiver, HudButton::hb_CAPTION, QStringLiteral("Zoom"), 3, 0);
    auto* separator = new HudButton(&receiver, HudButton::hb_SEPARATOR, QString(), 0, 0);
    auto* d = new HudButton(&receiver, 4, QString(), QStringLiteral(":vlm/images/unix/check.png"));
    for (HudButton* button : {a, b, lineBreak, c, separator, d})
        host.scene->addHudButton(button);
    // Until a layout places them in a shown view the buttons are hidden, and disabled as well,
    // which keeps them out of the scene rectangle.
    QVERIFY(!a->isVisible());
    QVERIFY(!a->isEnabled());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const int rh = dbp::row_height();
    const double vpw = host.view->viewport()->width();
    // The buttons stay put while the scene scrolls.
    for (int scroll : {0, 700}) {
        host.view->verticalScrollBar()->setValue(scroll);
        host.scene->updateLayout();
        // The layout that re-places the buttons must not move the scroll position, or the view
        // would jump under the user.
        QCOMPARE(host.view->verticalScrollBar()->value(), scroll);
        const QRectF ra = inViewport(host.view, a), rb = inViewport(host.view, b);
        // Buttons keep their order from left to right and the last of a row ends at the viewport's
        // edge, so the place of the first depends on the width of the one after it.
        QVERIFY(near(rb.right(), vpw));
        QVERIFY(near(ra.right(), rb.left()));
        QVERIFY(near(ra.top(), 0));
        const double firstRow = 1.5 * rh;
        // The line break has no height: the next row starts right under.
        QVERIFY(near(inViewport(host.view, lineBreak).top(), firstRow));
        QVERIFY(near(inViewport(host.view, c).top(), firstRow));
        QVERIFY(near(inViewport(host.view, c).right(), vpw));
        // No line break was added between the caption and the separator, yet the separator starts
        // a new row, and the icon button after it starts another one row height further down.
        const double secondRow = firstRow + c->rect().height();
        QVERIFY(near(inViewport(host.view, separator).top(), secondRow));
        QVERIFY(near(inViewport(host.view, separator).right(), vpw));
        QVERIFY(near(inViewport(host.view, d).top(), secondRow + rh));
        QVERIFY(near(inViewport(host.view, d).right(), vpw));
        for (HudButton* button : {a, b, lineBreak, c, separator, d})
            QVERIFY(button->isVisible() && button->isEnabled());
    }
    // An icon without text is a square of two row heights.
    QCOMPARE(d->rect(), QRectF(0, 0, 2 * rh, 2 * rh));
    QVERIFY(d->iconOnly());
}

void TstFramework::hudPressReachesReceiverAndIsConsumed()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    QVERIFY(db.isOpen());
    ktTopic* topic = db.add(QStringLiteral("under the buttons"));
    ViewHost host;
    host.showTopic(db.root());
    Receiver receiver;
    auto* withReceiver = new HudButton(&receiver, HudButton::hb_BUTTON, QStringLiteral("Accept"), 7, 3);
    // The break pushes the next button into a second row, where it covers the topic's row.
    auto* lineBreak = new HudButton(nullptr, HudButton::hb_LINE_BREAK, QString(), 0, 0);
    auto* without = new HudButton(nullptr, HudButton::hb_BUTTON, QStringLiteral("Nobody listens"), 8, 0);
    host.scene->addHudButton(withReceiver);
    host.scene->addHudButton(lineBreak);
    host.scene->addHudButton(without);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    host.scene->updateLayout();
    host.scene->clearSelection();
    // A precondition of the last check: if the button did not lie over the topic's row, an empty
    // selection would prove nothing.
    QVERIFY(host.row(topic)->gItem()->sceneBoundingRect().intersects(without->sceneBoundingRect()));

    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, inViewport(host.view, withReceiver).center().toPoint());
    // The slot must not run inside the click itself; the press arrives once the event loop turns.
    QVERIFY(receiver.presses.isEmpty()); // queued
    QTRY_COMPARE(receiver.presses.size(), 1);
    QCOMPARE(receiver.presses.first(), qMakePair(7, 3));

    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, inViewport(host.view, without).center().toPoint());
    // Gives a stray queued call the time to arrive, so that the unchanged count of 1 means
    // something.
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(receiver.presses.size(), 1);
    QVERIFY(!host.selected()); // the row under the button got nothing
}

void TstFramework::hintSize()
{
    const int rh = dbp::row_height();
    const QFontMetrics bold(*dbp::bold_font());
    // Both kinds of hint have to turn up in the loop. Without these flags a change of texts or
    // font could leave one branch untested and the test would still pass.
    bool wrapped = false, single = false;
    for (int hint = dbp::vh_FIRST; hint <= dbp::vh_LAST; ++hint) {
        HudButton button(hint);
        const QString text = viewHint(hint);
        QCOMPARE(button.text(), text);
        QCOMPARE(button.id(), HudButton::kHintId);
        QCOMPARE(button.data(), hint);
        const int width = dbp::text_width(text, dbp::bold_font()) + HudButton::kHintTextX;
        if (width > HudButton::kHintMaxWidth) {
            wrapped = true;
            QCOMPARE(button.rect().width(), double(HudButton::kHintMaxWidth + dbp::item_gap()));
            // The height of 10000 leaves the text free to grow downwards, so the result is the
            // height of the wrapped lines.
            const int lines = bold.boundingRect(QRect(0, 0, 335, 10000), Qt::TextWordWrap, text).height();
            QCOMPARE(button.rect().height(), double(lines));
            QVERIFY(lines > bold.height());
        } else {
            single = true;
            QCOMPARE(button.rect(), QRectF(0, 0, width, 1.5 * rh));
        }
        QCOMPARE(button.opacity(), 0.9);
        QVERIFY(button.flags() & QGraphicsItem::ItemIgnoresTransformations);
    }
    QVERIFY(wrapped);
    QVERIFY(single);
}

void TstFramework::pressedHintIsStoredAndNeverShownAgain()
{
    SceneServices services;
    VlmModel model;
    ViewHost host;
    auto* panel = new PlainPanel(host.scene, 0, 300);
    host.scene->addPanel(panel);
    panel->setHintId(dbp::vh_OUTLINE);
    // A hint that is still pending becomes a button among the scene's bottom items at this point,
    // which is why the same call is repeated at the end.
    panel->createDecorations();
    QCOMPARE(host.scene->bottomItems().size(), size_t(1));
    auto* hint = dynamic_cast<HudButton*>(host.scene->bottomItems().front());
    QVERIFY(hint);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    host.scene->updateLayout();
    // Near the bottom, centred.
    const QRectF r = inViewport(host.view, hint);
    const double vpw = host.view->viewport()->width(), vph = host.view->viewport()->height();
    QVERIFY(near(r.center().x(), vpw / 2));
    // The bottom edge stays two row heights above the viewport's: in a viewport 480 high with rows
    // of 21 it lies at 438.
    QVERIFY(near(r.bottom(), vph - 2 * dbp::row_height()));
    // Also over a zoomed view whose scene starts elsewhere (the graphs).
    host.view->setSceneRect(-500, -300, 4000, 3000);
    host.view->setTransform(QTransform::fromScale(0.5, 0.5));
    host.view->centerOn(800, 600);
    host.scene->updateLayout();
    const QRectF zoomed = inViewport(host.view, hint);
    QVERIFY2(near(zoomed.center().x(), vpw / 2), qPrintable(QString::number(zoomed.center().x())));
    QVERIFY(near(zoomed.bottom(), vph - 2 * dbp::row_height()));
    // The scale of 0.5 must change the hint's position in the scene but not its size in pixels.
    QCOMPARE(zoomed.width(), r.width());
    host.view->resetTransform();
    // An empty rectangle makes the view follow the scene's own rectangle again. With the zoom
    // reset too, the place measured at the start is valid for the click below.
    host.view->setSceneRect(QRectF());
    host.scene->updateLayout();

    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, r.center().toPoint());
    QVERIFY(!hint->isVisible());
    QVERIFY(!hint->isEnabled());
    QVERIFY(!AppSettings::isHintPending(dbp::vh_OUTLINE));
    AppSettings::load();
    QVERIFY(!AppSettings::isHintPending(dbp::vh_OUTLINE));
    // Another hint is still pending, so the press has marked its own hint and not the whole set.
    QVERIFY(AppSettings::isHintPending(dbp::vh_PLAN));

    // Clearing and decorating anew is what a rebuild of the panel amounts to; the hint that was
    // pressed must not come back.
    host.scene->clearItems();
    panel->createDecorations();
    QVERIFY(host.scene->bottomItems().empty());
}

void TstFramework::toolItemPresses()
{
    SceneServices services;
    VlmModel model;
    Headless h;
    PlainPanel* panel = h.add(0, 600);
    auto* buttons = new ProtoToolItem(panel);
    panel->addGItem(buttons->item(), buttons);
    buttons->setCommand(0, 42);
    // The last field of each entry is left empty here; the rectangles read back below are filled
    // in by the row.
    buttons->setButtons({{0, QStringLiteral("Select Existing Project"), QString(), {}},
                         {VlmModel::ac_NEW_PROJECT, QStringLiteral("Create New Project"),
                          QStringLiteral(":vlm/images/unix/button-add.png"), {}}});
    const int rh = dbp::row_height();
    QCOMPARE(buttons->rect().height(), 2.0 * rh);
    QCOMPARE(buttons->style(), int(ProtoToolItem::ts_BUTTONS));
    const QRectF second = buttons->buttons().at(1).rect;
    QCOMPARE(buttons->buttons().at(0).rect.right(), second.left());

    // Outside every button: consumed, nothing queued.
    QVERIFY(buttons->preprocessMousePress(QPointF(buttons->rect().right() + 5, rh), false));
    // The first button has command 0: the press is consumed, but nothing is queued for it.
    QVERIFY(buttons->preprocessMousePress(buttons->buttons().at(0).rect.center(), false));
    QCOMPARE(model.pendingAsyncCalls(), 0);
    QVERIFY(buttons->preprocessMousePress(second.center(), false));
    QCOMPARE(model.pendingAsyncCalls(), 1);
    drain(model);
    QCOMPARE(services.calls, QStringList{QStringLiteral("toggleNewProject")});

    auto* own = new CountingTool(panel);
    panel->addGItem(own->item(), own);
    QVERIFY(own->preprocessMousePress(QPointF(1, 1), false));
    QCOMPARE(own->clicks, 1);
    // From here on the command takes the place of onClick: the press is queued and the click count
    // stays at 1.
    own->setCommand(VlmModel::ac_NEW_PROJECT, 0);
    QVERIFY(own->preprocessMousePress(QPointF(1, 1), false));
    QCOMPARE(own->clicks, 1);
    drain(model);
    // One call came from the button in the first row and one from this row's command.
    QCOMPARE(services.count(QStringLiteral("toggleNewProject")), 2);
    // The row's model item is a tool item; the title falls back to it.
    QCOMPARE(own->item()->otype(), int(ktItem::ot_TOOL));
    own->setTitleOverride(QStringLiteral("Own"));
    QCOMPARE(own->title(), QStringLiteral("Own"));
}

void TstFramework::recycleBinGetsItsCurrentMarkButton()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* plain = db.add(QStringLiteral("plain"));
    ktTopic* bin = ktTopic::recycleBinTopic();
    QVERIFY(bin);
    ViewHost host;
    host.showTopic(db.root());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    host.scene->selectGItem(host.row(bin));
    QCOMPARE(host.scene->currentMarks().size(), 1);
    auto* button = dynamic_cast<CurrentMarkButton*>(host.scene->currentMarks().first());
    QVERIFY(button);
    QCOMPARE(button->kind(), 3);
    QCOMPARE(button->label(), QStringLiteral("empty Bin"));
    QVERIFY(button->isVisible());
    const QGraphicsItem* row = host.row(bin)->gItem();
    // The button ends three row heights before the right end of the row, 63 units for a row height
    // of 21, whatever the width of its label.
    QCOMPARE(button->pos().x() + button->rect().width(), row->sceneBoundingRect().right() - 3 * dbp::row_height());

    // Nothing selected: the mark hides; another topic: the marks go.
    host.scene->clearSelection();
    QVERIFY(!button->isVisible());
    QVERIFY(!button->target());
    // The button was merely hidden before and could still be asked for its target. Selecting
    // another topic empties the list of marks, so the pointer is not used after this.
    host.scene->selectGItem(host.row(plain));
    QVERIFY(host.scene->currentMarks().isEmpty());
}

// Over a view narrower than the widest hint the hint wraps to the view's
// width, its whole text still drawn; wide views keep the widest hint.
void TstFramework::hintWrapsToANarrowView()
{
    HudButton hint(dbp::vh_CPM);
    const QRectF wide = hint.rect();
    // The hint has to be wider than 240 to begin with, or the narrower limit below would change
    // nothing.
    QVERIFY(wide.width() > 240);
    // The limit can only narrow the hint: room for 1000 does not stretch it beyond its own width.
    hint.setMaxWidth(1000);
    QCOMPARE(hint.rect(), wide);
    hint.setMaxWidth(240);
    QVERIFY(hint.rect().width() <= 240);
    QVERIFY(hint.rect().height() > wide.height());
    QImage image(hint.rect().size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Painted straight into an image without a view, so paint has to work with a null option and a
    // null widget.
    hint.paint(&p, nullptr, nullptr);
    p.end();
    // The text's last line reaches into the box's lower part: nothing cut.
    const int h = image.height();
    const st::Ink text = st::inkIn(image, QRect(64, 0, image.width() - 64, h), qRgb(255, 255, 175));
    QVERIFY(!text.empty());
    QVERIFY(text.bottom > h / 2);
    // No text runs into the box's right edge (its rounded corners aside).
    QVERIFY(st::inkIn(image, QRect(image.width() - 3, 10, 3, h - 20), qRgb(255, 255, 175)).empty());
}

void TstFramework::hintAndCaptionPictures()
{
    auto picture = [](HudButton& b, const QColor& bg) {
        QImage image(b.rect().size().toSize(), QImage::Format_ARGB32);
        image.fill(bg);
        QPainter p(&image);
        // Filling the image does not set the painter's own background colour, so it is given
        // separately.
        p.setBackground(bg);
        b.paint(&p, nullptr, nullptr);
        p.end();
        return image;
    };
    HudButton hint(dbp::vh_CPM);
    const QImage h = picture(hint, Qt::white);
    // The yellow box, the bulb at x 16 and the text from x 64 on.
    QCOMPARE(h.pixel(8, int(hint.rect().height() / 2)), qRgb(255, 255, 175));
    const int mid = int(hint.rect().height() / 2);
    QVERIFY(!st::inkIn(h, QRect(16, mid - 16, 32, 32), qRgb(255, 255, 175)).empty());
    // The strip from x 49 to 62 lies between bulb and text and must show nothing but the box
    // colour, which proves that the two do not touch.
    QVERIFY(st::inkIn(h, QRect(49, 2, 14, int(hint.rect().height()) - 4), qRgb(255, 255, 175)).empty());
    QVERIFY(!st::inkIn(h, QRect(64, 0, int(hint.rect().width()) - 64, int(hint.rect().height())),
                       qRgb(255, 255, 175))
                 .empty());
    // A separator on black: a grey line through the middle.
    HudButton separator(nullptr, HudButton::hb_SEPARATOR, QString(), 0, 0);
    const QImage sep = picture(separator, Qt::black);
    const int y = int(separator.rect().height() / 2);
    QCOMPARE(sep.pixel(int(separator.rect().width() / 2), y), qRgb(80, 80, 80));
    // The top row of pixels is still black, so the grey is a line and not a filled box.
    QCOMPARE(sep.pixel(int(separator.rect().width() / 2), 0), qRgb(0, 0, 0));
}

void TstFramework::openTopicInOutlineKeepsClassicOrFit_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("shownIn");
    QTest::newRow("classic") << 1 << 1;
    QTest::newRow("fit") << 7 << 7;
    // Policies 1 and 7 are kept as they are; other values, here 3 and 11, fall back to 1.
    QTest::newRow("colours") << 3 << 1;
    QTest::newRow("plan table") << 11 << 1;
}

void TstFramework::openTopicInOutlineKeepsClassicOrFit()
{
    QFETCH(int, policy);
    QFETCH(int, shownIn);
    SceneServices services;
    services.policy = policy;
    Ref<ktTopic> topic(new ktTopic(QStringLiteral("T")));
    openTopicInOutline(topic);
    QCOMPARE(services.calls, QStringList{QStringLiteral("showItemInPolicy(T,%1)").arg(shownIn)});
    vlmtest::MessageCapture log;
    Ref<ktToolItem> tool(new ktToolItem(QStringLiteral("tool")));
    openTopicInOutline(tool);
    QVERIFY(log.contains(QStringLiteral("NA")));
    // The tool item is refused with a message and the count is still 1, so no second call reached
    // the services.
    QCOMPARE(services.calls.size(), 1);
}

// Receiver and TstFramework carry Q_OBJECT in a .cpp file, so the code that moc generates for them
// is included after this line, once both classes are complete; without it the program does not
// link.
QTEST_MAIN(TstFramework)
#include "tst_framework.moc"
