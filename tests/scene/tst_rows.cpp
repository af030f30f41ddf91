// Outline rows and the panels that hold them: rows painted into pictures
// (selection fill and bottom line, hotspot dots, bullet column, the room of
// the to-do cells, chips of marked children, task cells), row heights, hit
// kinds at points and presses on every zone of a shown view, the topic
// panel's filter, stored width and insert position, the single-panel
// builder, and the mark shapes.
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "frame/url-opener.h"
#include "model/ktimage.h"
#include "model/ktprjext.h"
#include "model/misc-items.h"
#include "refs.h"
#include "app/outline-filter.h"
#include "scene/path-mark.h"
#include "scene/singleton-panel-builder.h"
#include "scenefixture.h"
#include "test-cases.h"
#include "testsupport.h"

#include <QFontMetrics>
#include <QtTest>

#include <functional>

using st::Ink;
using st::PopupRecorder;
using st::SceneDb;
using st::SceneServices;
using st::ViewHost;
using vlmtest::Ref;

namespace {

// Both the fill of a selected row and the line along the bottom of an unselected one are expected
// in this colour. Pixels are compared exactly, so a change of the painted colour must be made here
// too.
const QRgb kSelection = qRgb(0xb6, 0xbd, 0xd2);

// Rows of one outline panel with the given flags, in a scene without view.
struct Rows {
    // The panel is reached through a raw pointer but lives with the scene, so the rows and
    // whatever they hold go when this struct leaves its scope. chipsOfMarkedChildren() counts on
    // that when it compares reference counts after a block.
    Rows(quint32 flags, double width)
    {
        panel = new OutlinePanel(&scene, 0);
        // All bits are cleared first, so that a row depends on the given flags alone and not on
        // those a new panel starts with.
        panel->clearFlag(0xffffffffu);
        panel->setFlag(flags);
        // The width has to be there before row() is called: a row is measured with the panel's
        // width, and a later change reaches it only through refresh().
        panel->setWidth(width);
        scene.addPanel(panel);
    }
    // Each call makes another row, even for an item that already has one. The tests use this to
    // get a row measured and painted with the item's present state after they changed it. Rows are
    // not laid out below each other, so the tests work in row coordinates.
    ktGItem* row(ktItem* item, int indent = 0)
    {
        auto* r = new ktGItem(item, panel, indent);
        panel->addGItem(item, r);
        return r;
    }
    OutlineSceneBase scene{nullptr};
    OutlinePanel* panel;
};

// A tree of unstored topics for the row pictures.
ktTopic* child(ktTopic* parent, const QString& title)
{
    // The returned pointer is borrowed: the tests hold only the root in a Ref and reach the other
    // topics through the tree, so the pointer is good as long as the root is.
    auto* t = new ktTopic(title);
    parent->appendChild(t);
    return t;
}

// Gives the n-th square cell counted from the right end, with 1 as the outermost. With a content
// width of 400 and a row height of 20, n = 2 gives x from 360 to 380.
QRect cellFromRight(const ktGItem* row, int n)
{
    const int rh = dbp::row_height();
    const QRectF cr = row->contentRect();
    return QRect(int(cr.right()) - n * rh, int(cr.top()), rh, rh);
}

// Runs the event loop until the model has no asynchronous calls left. If the wait times out, the
// macro returns from this helper only; the test is marked as failed, but the calling function goes
// on.
void drain(VlmModel& model)
{
    QTRY_COMPARE(model.pendingAsyncCalls(), 0);
}

} // namespace

class TstRows : public vlmtest::FreshRootTest {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each of its data rows.
    void init()
    {
        FreshRootTest::init();
        // The filter is shared by the whole process. A filter test that fails returns before its
        // own reset, and without this line its text would go on hiding rows in the tests after it.
        outline_filter() = OutlineFilter();
    }

    void selectedFillAndBottomLine();
    void hotspotDotGrowsWithLevel_data();
    void hotspotDotGrowsWithLevel();
    void rowHeightNeedsThumbnailFlag_data();
    void rowHeightNeedsThumbnailFlag();
    void bulletColumn();
    void toDoCellsKeepTheirRoom();
    void taskCells();
    void chipsOfMarkedChildren();
    void hitKinds_data();
    void hitKinds();
    void pressOnZones_data();
    void pressOnZones();
    void filterShowsMatchesAndTheirPath_data();
    void filterShowsMatchesAndTheirPath();
    void storedWidthOutsideLimitsBuilds700_data();
    void storedWidthOutsideLimitsBuilds700();
    void topicAsRowCleared();
    void insertPosition_data();
    void insertPosition();
    void singlePanelBuilder();
    void codeFolderMark();
    void titleAreaWiderThan1024();
    void taskTableColumnPress_data();
    void taskTableColumnPress();
    void wavyUnderline();
    void markShapes();
};

// Paints one row twice, unselected and selected, and compares single pixels. The columns from 200
// on lie past the short title, so only background and bottom line can show there.
void TstRows::selectedFillAndBottomLine()
{
    VlmModel model;
    Ref<ktTopic> root(new ktTopic(QStringLiteral("root")));
    ktTopic* plain = child(root, QStringLiteral("plain"));
    Rows rows(ProtoPanel::pf_BULLETS, 400);
    ktGItem* row = rows.row(plain);
    const int rh = dbp::row_height();
    QCOMPARE(row->boundingRect(), QRectF(0, 0, 400, rh));

    const QImage normal = st::paintRow(row, false);
    const QImage selected = st::paintRow(row, true);
    // Past the title: the background, and the line along the bottom.
    for (int x = 200; x < 400; x += 7) {
        QCOMPARE(normal.pixel(x, 2), qRgb(255, 255, 255));
        QCOMPARE(normal.pixel(x, rh - 2), qRgb(255, 255, 255));
        QCOMPARE(normal.pixel(x, rh - 1), kSelection);
        QCOMPARE(selected.pixel(x, 2), kSelection);
        QCOMPARE(selected.pixel(x, rh - 1), kSelection);
    }
    // The outermost columns are checked on their own, since the loop starts at 200 and would not
    // notice a line that begins after the bullet column or stops before the right edge.
    QCOMPARE(normal.pixel(0, rh - 1), kSelection);
    QCOMPARE(normal.pixel(399, rh - 1), kSelection);
    // The title is drawn, in black on the selection too.
    const QRect title(rh, 0, 180, rh - 1);
    // The searched area begins after the bullet cell and ends above the bottom line, because both
    // would count as ink even if no title were drawn.
    QVERIFY(!st::inkIn(normal, title).empty());
    // One dark pixel is enough, as smoothed glyph edges have many shades. The fill itself has a
    // grey value of about 189, far above the limit of 40, so only the text can meet the condition.
    bool black = false;
    for (int y = 0; y < rh - 1 && !black; ++y)
        for (int x = title.left(); x < title.right() && !black; ++x)
            black = qGray(selected.pixel(x, y)) < 40;
    QVERIFY(black);
}

void TstRows::hotspotDotGrowsWithLevel_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("level");
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("3") << 3 << 3;
    // The expected size is worked out from the level column, not from the stored one. A level
    // taken as it is stored would ask for a dot of 12 * rh / 3, which is four row heights.
    QTest::newRow("12 reads as 1") << 12 << 1;
}

void TstRows::hotspotDotGrowsWithLevel()
{
    QFETCH(int, stored);
    QFETCH(int, level);
    VlmModel model;
    Ref<ktTopic> root(new ktTopic(QStringLiteral("root")));
    ktTopic* item = child(root, QStringLiteral("marked"));
    item->setHotspot(stored, 0);
    item->setColor(9);
    const int rh = dbp::row_height();
    Rows rows(ProtoPanel::pf_HOTSPOT_BULLET, 400);
    ktGItem* row = rows.row(item);
    const QImage image = st::paintRow(row);
    // The second cell from the right with a margin for the outline, above
    // the row's bottom line.
    const QRect cell = cellFromRight(row, 2).adjusted(-3, 0, 3, -2);
    const Ink ink = st::inkIn(image, cell);
    // The diameter is a third of the row height per level, in whole pixels: with a row height of
    // 20 the levels give 6, 13 and 20. The outline adds one pixel, hence d + 1 below, and one more
    // pixel either way is allowed for rounding.
    const int d = level * rh / 3;
    QVERIFY2(qAbs(ink.width() - (d + 1)) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(ink.width()).arg(d)));
    // At level 3 the dot is as tall as the row and is cut by the searched area, so its height
    // tells nothing. With a row height of 20, 21 < 19 fails and the check is skipped, while level
    // 2 gives 14 < 19 and is checked. The width can be checked at each level, because the area has
    // a margin at the sides.
    if (d + 1 < rh - 1)
        QVERIFY(qAbs(ink.height() - (d + 1)) <= 1);
    // Centred in its cell.
    const QRect c = cellFromRight(row, 2);
    QVERIFY(qAbs((ink.left + ink.right) / 2.0 - (c.left() + rh / 2.0)) <= 1.0);
    // Without the flag, no dot.
    rows.panel->clearFlag(ProtoPanel::pf_HOTSPOT_BULLET);
    // The same row is painted again without a refresh, so the flag has to be read from the panel
    // while painting.
    QVERIFY(st::inkIn(st::paintRow(row), cell).empty());
}

void TstRows::rowHeightNeedsThumbnailFlag_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<bool>("longTitle");
    QTest::addColumn<QString>("expected"); // "rh", "rh+1", "taller"
    const quint32 wrap = ProtoPanel::pf_ITEM_FONTS | ProtoPanel::pf_WRAPPED_TITLES;
    QTest::newRow("wrapped titles alone") << wrap << true << "rh";
    QTest::newRow("every flag but thumbnails") << (OutlinePanel::kDefaultFlags & ~quint32(ProtoPanel::pf_THUMBNAILS))
                                             << true << "rh";
    QTest::newRow("thumbnails, long title") << (wrap | ProtoPanel::pf_THUMBNAILS) << true << "taller";
    QTest::newRow("thumbnails, short title") << (wrap | ProtoPanel::pf_THUMBNAILS) << false << "rh+1";
    // This case leaves out pf_WRAPPED_TITLES as well as pf_ITEM_FONTS. The long title then stays
    // on one line, but the row still gets the extra pixel that comes with the thumbnail flag.
    QTest::newRow("thumbnails without item fonts") << quint32(ProtoPanel::pf_THUMBNAILS) << true << "rh+1";
}

// Measures a row at a panel width of 300 and again at 600. Only the thumbnail flag together with
// wrapped titles lets the height follow the title; the other cases must keep their height when the
// width changes.
void TstRows::rowHeightNeedsThumbnailFlag()
{
    QFETCH(quint32, flags);
    QFETCH(bool, longTitle);
    QFETCH(QString, expected);
    Ref<ktTopic> root(new ktTopic(QStringLiteral("root")));
    // The long title has 6 * 42 = 252 characters. It has to wrap at 300 and still need fewer lines
    // at 600; a title so long that both widths reach the height limit would not get lower after
    // the refresh.
    const QString title = longTitle ? QStringLiteral("a title long enough to need several lines ").repeated(6)
                                    : QStringLiteral("short");
    ktTopic* item = child(root, title);
    Rows rows(flags, 300);
    ktGItem* row = rows.row(item);
    const int rh = dbp::row_height();
    const double h = row->boundingRect().height();
    if (expected == QLatin1String("rh"))
        QCOMPARE(h, double(rh));
    else if (expected == QLatin1String("rh+1"))
        QCOMPARE(h, double(rh + 1));
    else
        QVERIFY(h > rh + 1 && h <= dbp::kMaxWrappedRowHeight + 1);
    // A refresh takes the panel's new width; a wrapped title needs fewer
    // lines then.
    rows.panel->setWidth(600);
    // Setting the panel's width does not by itself count as a new measurement of the row; the
    // checks below are made after the row has been told to refresh.
    row->refresh();
    QCOMPARE(row->boundingRect().width(), 600.0);
    QCOMPARE(row->contentRect().width(), 600.0);
    if (expected == QLatin1String("taller"))
        QVERIFY(row->boundingRect().height() < h);
    else
        QCOMPARE(row->boundingRect().height(), h);
}

void TstRows::bulletColumn()
{
    VlmModel model;
    const int rh = dbp::row_height();
    const int gap = dbp::item_gap();
    Ref<ktTopic> root(new ktTopic(QStringLiteral("root")));
    ktTopic* numbered = child(root, QStringLiteral("numbered"));
    numbered->setOutlineLabelStyle(ktTopic::ls_DECIMAL);
    ktTopic* first = child(numbered, QStringLiteral("first"));
    // With these the topic has twelve children, so the decimal labels go beyond 9 and need two
    // digits. The column is as wide for the first child, whose own label is shorter.
    for (int i = 0; i < 11; ++i)
        child(numbered, QStringLiteral("more"));
    ktTopic* leaf = child(root, QStringLiteral("leaf"));
    Rows rows(ProtoPanel::pf_BULLETS, 500);
    // These two calls only set the panel's state, and no rows are built. They let the row made for
    // the root below answer isRootRow() with true.
    rows.panel->setTopic(root);
    rows.panel->setTopicAsRow(true);

    struct Case {
        ktTopic* item;
        int bullet;  // column width
        int skipped; // what the title area starts after
    };
    // The comma expression forces the order: the width is worked out first and read afterwards.
    const int labels = (numbered->updateLabelWidth(), numbered->labelWidth());
    QVERIFY(labels > 0);
    QVERIFY(!first->outlineLabel().isEmpty());
    const Case cases[] = {
        {first, labels, labels + 3 * gap},
        {leaf, rh, rh + 2 * gap},
        {numbered, 0, rh}, // the expand icon instead of a dot
        {root, rh, rh + 2 * gap}, // the root row shows no expand icon
    };
    for (const Case& c : cases) {
        ktGItem* row = rows.row(c.item);
        // paintedLayout() is filled by painting, so the row must be painted before its widths are
        // read.
        st::paintRow(row);
        QCOMPARE(row->isRootRow(), c.item == root.get());
        QCOMPARE(row->paintedLayout().bulletWidth, c.bullet);
        // Besides the parts on the left, one row height at the right end is not part of the title
        // area. For the leaf with a row height of 20 and a gap of 4 this gives 500 - 20 - (20 + 8)
        // = 452.
        QCOMPARE(row->paintedLayout().titleArea.width(), int(row->contentRect().width()) - rh - c.skipped);
    }
    // The label cell answers the label hit kind.
    ktGItem* firstRow = dynamic_cast<ktGItem*>(rows.panel->findGItem(first));
    QCOMPARE(firstRow->hitTest(QPointF(labels / 2.0, rh / 2.0), nullptr, nullptr), int(hitLabel));
}

// Finds out where the title ends by looking for ink in the cells from the right. Cell 1 is the
// to-do box, cell 2 belongs to the hotspot dot, cell 3 to the priority mark. A done important item
// shows no mark but keeps its room, so its title ends one cell further left than that of a plain
// to-do.
void TstRows::toDoCellsKeepTheirRoom()
{
    VlmModel model;
    Ref<ktTopic> root(new ktTopic(QStringLiteral("root")));
    // A title this long fills whatever room it is given, so the first cell with title ink shows
    // where the title area ends.
    const QString wide = QStringLiteral("W").repeated(300);
    ktTopic* doneImportant = child(root, wide);
    // The first number is the priority, the second the completion: 2 and 100 make an important
    // item that is done, 2 and 0 one that is open, and priority 1 gets no mark.
    doneImportant->setToDo(2, 100);
    ktTopic* openImportant = child(root, wide);
    openImportant->setToDo(2, 0);
    ktTopic* plainToDo = child(root, wide);
    plainToDo->setToDo(1, 0);
    Rows rows(ProtoPanel::pf_TODO_BOX | ProtoPanel::pf_HOTSPOT_BULLET, 600);

    // A new row is made for each picture, so the call after pf_ANNOTATIONS is set does not reuse a
    // row made under the earlier flags. The row stays with the panel, so it can be returned beside
    // its image.
    auto image = [&](ktTopic* item) {
        ktGItem* row = rows.row(item);
        return std::make_pair(row, st::paintRow(row));
    };
    {
        auto [row, img] = image(doneImportant);
        QVERIFY(!st::inkIn(img, cellFromRight(row, 1)).empty()); // the box
        QVERIFY(st::inkIn(img, cellFromRight(row, 3).adjusted(1, 1, -1, -1)).empty()); // no mark
        // The title still leaves the mark's room.
        QVERIFY(st::inkIn(img, cellFromRight(row, 4).adjusted(1, 0, 0, -2)).empty());
        QVERIFY(!st::inkIn(img, cellFromRight(row, 5).adjusted(0, 0, 0, -2)).empty());
    }
    {
        auto [row, img] = image(openImportant);
        QVERIFY(!st::inkIn(img, cellFromRight(row, 3)).empty()); // the priority mark
    }
    {
        auto [row, img] = image(plainToDo);
        // The last two pixel rows are left out of the area, as the bottom line would count as ink.
        // With a width of 600 and a row height of 20, the title here ends in the cell from 520 to
        // 540; for the done important item above that cell is blank and the title ends in the one
        // from 500 to 520.
        QVERIFY(st::inkIn(img, cellFromRight(row, 3).adjusted(1, 0, 0, -2)).empty());
        QVERIFY(!st::inkIn(img, cellFromRight(row, 4).adjusted(0, 0, 0, -2)).empty());
    }
    // With annotations no priority mark is drawn.
    rows.panel->setFlag(ProtoPanel::pf_ANNOTATIONS);
    auto [row, img] = image(openImportant);
    QVERIFY(st::inkIn(img, cellFromRight(row, 3).adjusted(1, 1, -1, -1)).empty());
}

void TstRows::taskCells()
{
    VlmModel model;
    Ref<ktTopic> root(new ktTopic(QStringLiteral("root")));
    ktTopic* task = child(root, QStringLiteral("task"));
    Rows rows(0, 400);
    ktGItem* row = rows.row(task);
    const int rh = dbp::row_height();
    // Paints one table cell into a white strip of its own and returns the ink found. The paint
    // methods take the rectangle by non-const reference, so each call gets a fresh one. The
    // painter is ended before the image is read.
    auto cell = [&](const std::function<void(QRectF&, QPainter*)>& paint) {
        QImage image(200, rh, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setBackground(Qt::white);
        QRectF r(0, 0, 200, rh);
        paint(r, &p);
        p.end();
        return st::inkIn(image, image.rect());
    };
    task->setTaskDuration(1.0);
    const Ink duration = cell([&](QRectF& r, QPainter* p) { row->paintDurationCell(r, p, nullptr); });
    QVERIFY(!duration.empty());
    // Right-aligned, as wide as "1" in the main font.
    QVERIFY(duration.right >= 200 - 3);
    // The limit is the width of a bare "1" plus one pixel, so a duration of 1.0 must be shown
    // without decimals; "1.0" would be too wide.
    QVERIFY(duration.width() <= QFontMetrics(*dbp::main_font()).horizontalAdvance(QStringLiteral("1")) + 1);

    // A cost of 0.01 leaves the cell blank and 0.02 is drawn, so the two values hold the limit
    // between them.
    task->setTaskCost(0.01);
    QVERIFY(cell([&](QRectF& r, QPainter* p) { row->paintCostCell(r, p, nullptr); }).empty());
    task->setTaskCost(0.02);
    QVERIFY(!cell([&](QRectF& r, QPainter* p) { row->paintCostCell(r, p, nullptr); }).empty());
    task->setTaskDuration(2.5);
    const Ink longer = cell([&](QRectF& r, QPainter* p) { row->paintDurationCell(r, p, nullptr); });
    QVERIFY(longer.width() > duration.width());
}

// Each marked child with a title gets a chip as wide as its text plus one gap, set side by side
// from the left until the room is used up. The widths of the panels are put together from these
// parts, so that the place where the chips stop is known.
void TstRows::chipsOfMarkedChildren()
{
    VlmModel model;
    const int rh = dbp::row_height();
    const int gap = dbp::item_gap();
    Ref<ktTopic> root(new ktTopic(QStringLiteral("root")));
    ktTopic* parent = child(root, QStringLiteral("parent"));
    ktTopic* alpha = child(parent, QStringLiteral("alpha"));
    ktTopic* unnamed = child(parent, QString());
    ktTopic* gamma = child(parent, QStringLiteral("gamma"));
    ktTopic* delta = child(parent, QStringLiteral("delta"));
    for (ktTopic* t : {alpha, unnamed, gamma, delta})
        t->setColor(3);
    parent->rebuildMarkedChildren();
    // The untitled child is in the list as well. That it has no chip below is therefore decided by
    // the row and not by the list.
    QCOMPARE(parent->markedChildren().size(), size_t(4));
    // Taken after the list of marked children is rebuilt, so that only references added by the
    // rows can make a difference later.
    const int base = alpha->refCount();
    const int wa = dbp::text_width(QStringLiteral("alpha")) + gap;
    const int wg = dbp::text_width(QStringLiteral("gamma")) + gap;

    // Room for alpha and half of gamma: gamma is cut, delta is not reached.
    {
        // With a gap of 4, a row height of 20 and chip widths of 44 and 54, the panel is 8 + 40 +
        // 44 + 27 = 119 wide. Alpha takes 8 to 52 and gamma 52 to 79, which is the width less two
        // row heights; gamma is cut to half and nothing is left for delta.
        const double width = 2 * gap + 2 * rh + wa + wg / 2.0;
        Rows rows(ProtoPanel::pf_MARKED_CHILDREN, width);
        ktGItem* row = rows.row(parent);
        st::paintRow(row);
        const auto& chips = row->markedChildRects();
        QCOMPARE(chips.size(), size_t(2));
        QVERIFY(!chips.count(unnamed));
        const QRectF a = chips.at(alpha), g = chips.at(gamma);
        QCOMPARE(a.left(), double(2 * gap));
        QCOMPARE(a.width(), double(wa));
        // Gamma starts right where alpha ends, so the untitled child between them takes up no room
        // either.
        QCOMPARE(g.left(), a.right());
        QCOMPARE(g.right(), width - 2 * rh);
        QCOMPARE(a.top(), 1.0);
        QCOMPARE(a.height(), double(rh - 2));
        // A chip is a hit on that child.
        ktItem* hit = nullptr;
        QCOMPARE(row->hitTest(g.center(), &hit, nullptr), int(hitHotSpot));
        QCOMPARE(hit, gamma);
        // Each paint remakes the chips (references included).
        st::paintRow(row);
        QCOMPARE(row->markedChildRects().size(), size_t(2));
        // One reference more than before, although the row was painted twice: the first paint's
        // chips must have let go of theirs, or the count would be base + 2.
        QCOMPARE(alpha->refCount(), base + 1); // the chip's
    }
    // The block above has ended and taken the scene with its rows along, so the chip's reference
    // must be gone too.
    QCOMPARE(alpha->refCount(), base);
    // Less than 10 pixels after alpha: no second chip.
    {
        Rows rows(ProtoPanel::pf_MARKED_CHILDREN, 2 * gap + 2 * rh + wa + 9);
        ktGItem* row = rows.row(parent);
        st::paintRow(row);
        QCOMPARE(row->markedChildRects().size(), size_t(1));
    }
}

void TstRows::hitKinds_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("expected");
    QTest::newRow("on the title text") << "title" << int(hitTitle);
    QTest::newRow("right of the title") << "after title" << int(hitAfterTitle);
    QTest::newRow("hotspot cell without the flag") << "hotspot, no flag" << int(hitAfterTitle);
    QTest::newRow("hotspot cell") << "hotspot" << int(hitHotSpotBullet);
    QTest::newRow("to-do box") << "todo" << int(hitToDo);
    QTest::newRow("priority mark") << "priority" << int(hitToDoPrio);
    // The room of the mark is kept for a done item, but as nothing is drawn there, a hit counts as
    // being behind the title.
    QTest::newRow("priority cell of a done item") << "priority done" << int(hitAfterTitle);
    QTest::newRow("web address, no to-do") << "url" << int(hitUrl);
    QTest::newRow("web address after a priority") << "url priority" << int(hitUrl);
    QTest::newRow("expand icon") << "expand" << int(hitMainIcon);
    QTest::newRow("root row has no expand icon") << "root expand" << int(hitTitle);
    QTest::newRow("root row in the thumbnail layout") << "root thumb expand" << int(hitMainIcon);
    QTest::newRow("thumbnail") << "thumb" << int(hitThumb);
    QTest::newRow("recycle bin icon") << "bin" << int(hitSecIcon);
    QTest::newRow("project disc") << "project" << int(hitTernaryIconArea);
}

// Brings the item into the state that the case names, picks a point, and only then makes the row
// and paints it. Points on the right are given as cells and depend on the panel's width of 600;
// points on the left are given in row heights.
void TstRows::hitKinds()
{
    QFETCH(QString, what);
    QFETCH(int, expected);
    VlmModel model;
    const int rh = dbp::row_height();
    Ref<ktTopic> root(new ktTopic(QStringLiteral("the root of the rows")));
    ktTopic* item = child(root, QStringLiteral("A title of some length"));
    Rows rows(OutlinePanel::kDefaultFlags, 600);
    rows.panel->setTopic(root);
    rows.panel->setTopicAsRow(true);
    QPointF p;
    ktItem* target = item;
    const double tw = dbp::text_width(item->title());
    // The middle of a cell counted from the right: with a row height of 20, cell 3 gives 600 - 2.5
    // * 20 = 550, halfway between 540 and 560.
    const auto fromRight = [&](int cell) { return QPointF(600 - (cell - 0.5) * rh, rh / 2.0); };
    if (what == QLatin1String("title")) {
        p = QPointF(rh + 4, rh / 2.0);
    } else if (what == QLatin1String("after title")) {
        // The text width does not include what stands before the title, so the extra 40 has to
        // cover the bullet column and the gaps as well.
        p = QPointF(tw + 40, rh / 2.0);
    } else if (what == QLatin1String("hotspot, no flag")) {
        // The item does have a hotspot here, so the expected result can only come from the cleared
        // flag.
        item->setHotspot(1, 0);
        rows.panel->clearFlag(ProtoPanel::pf_HOTSPOT_BULLET);
        p = fromRight(2);
    } else if (what == QLatin1String("hotspot")) {
        item->setHotspot(1, 0);
        p = fromRight(2);
    } else if (what == QLatin1String("todo")) {
        p = fromRight(1);
    } else if (what == QLatin1String("priority")) {
        item->setToDo(3, 0);
        p = fromRight(3);
    } else if (what == QLatin1String("priority done")) {
        item->setToDo(3, 100);
        p = fromRight(3);
    } else if (what == QLatin1String("url")) {
        item->setNoteFromText(QStringLiteral("https://example.com/page"));
        p = fromRight(3);
    } else if (what == QLatin1String("url priority")) {
        item->setNoteFromText(QStringLiteral("https://example.com/page"));
        // The priority mark takes cell 3, which moves the web address one cell to the left;
        // without a priority it is found in cell 3, as in the case above.
        item->setToDo(2, 0);
        p = fromRight(4);
    } else if (what == QLatin1String("expand")) {
        // The icon needs something to expand. With a child the row shows it in the first cell,
        // where a leaf has its dot.
        child(item, QStringLiteral("inside"));
        p = QPointF(rh / 2.0, rh / 2.0);
    } else if (what == QLatin1String("root expand") || what == QLatin1String("root thumb expand")) {
        target = root;
        if (what == QLatin1String("root thumb expand"))
            root->addImage(new ktImageAttachment(QStringLiteral("missing.png")));
        // After the root's dot, where a topic's expand icon would be.
        p = QPointF(rh + rh / 2.0, rh / 2.0);
    } else if (what == QLatin1String("thumb")) {
        // The name of a file that is not there will do: the attachment alone is enough to give the
        // row its thumbnail layout.
        item->addImage(new ktImageAttachment(QStringLiteral("missing.png")));
        p = QPointF(rh + 50, rh / 2.0);
    } else if (what == QLatin1String("bin")) {
        target = new ktTopic(QStringLiteral("Bin"), ktTopic::ft_RECYCLE);
        root->appendChild(target);
        p = QPointF(rh + rh / 2.0, rh / 2.0);
    } else if (what == QLatin1String("project")) {
        target = ktTopic::newProjectTopic(QStringLiteral("Project"));
        root->appendChild(target);
        p = QPointF(rh + rh / 2.0, rh / 2.0);
    }
    // Made after all changes to the item, so that it is measured with them.
    ktGItem* row = rows.row(target);
    st::paintRow(row); // the hit zones follow the last paint
    ktItem* hit = nullptr;
    QCOMPARE(row->hitTest(p, &hit, nullptr), expected);
}

void TstRows::pressOnZones_data()
{
    QTest::addColumn<QString>("zone");
    // The calls a press must cause at once, from the recorded services, the popups and the opened
    // addresses joined in this order. A case expects one call at most, so the order among the
    // three sources never matters.
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("expand icon") << "expand" << QStringList();
    QTest::newRow("outline label") << "label" << QStringList{"invokeSlot(toggleLabelFormat)"};
    QTest::newRow("project disc") << "disc" << QStringList{"editProjectRoot(Project)"};
    QTest::newRow("chip of a collapsed topic") << "chip collapsed" << QStringList{"locateItem(Child)"};
    QTest::newRow("chip of an expanded topic") << "chip expanded" << QStringList{"locateItemInOutline(Child)"};
    QTest::newRow("hotspot dot") << "hotspot" << QStringList{"hotspot(Parent)"};
    QTest::newRow("priority mark") << "priority" << QStringList{"todo(Parent)"};
    QTest::newRow("web address") << "url" << QStringList{"https://example.com/page"};
    QTest::newRow("thumbnail") << "thumb" << QStringList{"openItem(Parent,2)"};
}

// Shows a small stored tree in a real view, clicks in the middle of one zone and checks what was
// called, what is selected and which topic was expanded. The zone's position is read from the
// painted row where it depends on the layout.
void TstRows::pressOnZones()
{
    QFETCH(QString, zone);
    QFETCH(QStringList, calls);
    SceneServices services;
    PopupRecorder popups;
    QStringList urls;
    dbp::setUrlOpener([&urls](const QUrl& url) { urls << url.toString(); });
    // The opener refers to the local list. The guard takes it away even when a check fails and
    // returns early, and as it is declared after the list, it runs before the list is destroyed.
    const auto unopen = qScopeGuard([] { dbp::setUrlOpener({}); });
    VlmModel model;
    SceneDb db;
    const int rh = dbp::row_height();
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("Project"));
    db.root()->appendChild(project);
    VLM_STORED(project->ensurePersistant(-1, ktItem::pf_ALL));
    ktTopic* task = db.add(QStringLiteral("Task"), project);
    ktTopic* parent = db.add(QStringLiteral("Parent"));
    ktTopic* inside = db.add(QStringLiteral("Child"), parent);
    // The colour marks the child, and the rebuilt list gives its parent the chip that the two chip
    // cases press.
    inside->setColor(5);
    parent->rebuildMarkedChildren();
    // Without this the task inside the project would have no row, and the label case presses on
    // that row.
    project->setExpanded(true);
    if (zone == QLatin1String("chip expanded"))
        parent->setExpanded(true);
    if (zone == QLatin1String("hotspot"))
        parent->setHotspot(1, 0);
    if (zone == QLatin1String("priority"))
        parent->setToDo(2, 0);
    if (zone == QLatin1String("url"))
        parent->setNoteFromText(QStringLiteral("https://example.com/page"));
    if (zone == QLatin1String("thumb")) {
        parent->ensureImagesLoaded();
        parent->addImage(new ktImageAttachment(QStringLiteral("missing.png")));
        VLM_STORED(parent->ensurePersistant(0, ktItem::pf_ALL));
    }

    ViewHost host;
    host.showTopic(db.root());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    host.view->viewport()->grab(); // the zones follow the last paint
    auto* row = dynamic_cast<ktGItem*>(host.row(zone == QLatin1String("label") ? task : zone == QLatin1String("disc")
                                                                                                ? project
                                                                                                : parent));
    QVERIFY(row);
    // The content starts at a different x for indented rows such as the task's, so the points on
    // the left are measured from its edge and not from zero.
    const QRectF cr = row->contentRect();
    QPointF local;
    if (zone == QLatin1String("expand"))
        local = QPointF(cr.left() + rh / 2.0, rh / 2.0);
    else if (zone == QLatin1String("label"))
        local = QPointF(cr.left() + row->paintedLayout().bulletWidth / 2.0, rh / 2.0);
    else if (zone == QLatin1String("disc"))
        local = QPointF(cr.left() + row->paintedLayout().bulletWidth + rh + rh / 2.0, rh / 2.0);
    else if (zone.startsWith(QLatin1String("chip")))
        local = row->markedChildRects().at(inside).center();
    else if (zone == QLatin1String("hotspot"))
        local = QPointF(cr.right() - 1.5 * rh, rh / 2.0);
    else if (zone == QLatin1String("priority"))
        local = QPointF(cr.right() - 2.5 * rh, rh / 2.0);
    else if (zone == QLatin1String("url"))
        local = row->urlMarkCell().center();
    else if (zone == QLatin1String("thumb"))
        local = QPointF(cr.left() + row->paintedLayout().bulletWidth + 50, rh / 2.0);
    const bool wasExpanded = parent->isExpanded();
    services.calls.clear(); // what setting up the items asked for
    // The point goes from row to scene to view. QGraphicsView::mapFromScene() gives viewport
    // coordinates, so the click has to be sent to the viewport and not to the view.
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, host.view->mapFromScene(row->mapToScene(local)));

    // Collected before the model is drained below: the later update of the main view is a further
    // call and would not fit the expected list.
    QStringList seen = services.calls + popups.opened + urls;
    QCOMPARE(seen, calls);
    // The press selects the row in each of the cases, whatever else it does.
    QCOMPARE(host.selectedItem(), row->item());
    if (zone == QLatin1String("expand")) {
        QVERIFY(parent->isExpanded());
        drain(model);
        // The expansion itself is immediate, but the rebuild is waited for with the event loop
        // running. More than one rebuild would fail as well.
        QTRY_COMPARE(host.rebuilds, 1); // the view's owner rebuilds
    } else if (zone == QLatin1String("chip collapsed")) {
        // Pressing a chip of a collapsed topic also expands that topic, so that the child gets a
        // row.
        QVERIFY(parent->isExpanded());
        drain(model);
        QCOMPARE(services.calls.last(), QStringLiteral("updateMainView(-1,0)")); // the main view
    } else {
        QCOMPARE(parent->isExpanded(), wasExpanded);
    }
    dbp::setUrlOpener({});
}

void TstRows::filterShowsMatchesAndTheirPath_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("scoped");
    QTest::addColumn<QStringList>("rows");
    // ROOT: the root topic's row.
    const QStringList all{"ROOT", "apple pie", "banana", "cherry", "apple juice", "citrus"};
    QTest::newRow("no filter") << QString() << false << all;
    // The filter ignores case. Banana does not match but leads to "apple juice", and its other
    // child "cherry" is hidden.
    QTest::newRow("apple") << "APPLE" << false << QStringList{"ROOT", "apple pie", "banana", "apple juice"};
    // Banana, the one expanded topic in this tree, keeps its row though nothing below it matches;
    // the collapsed "apple pie" and the leaf "citrus" go.
    QTest::newRow("nothing matches") << "zzz" << false << QStringList{"ROOT", "banana"};
    QTest::newRow("the scope topic stays") << "zzz" << true << QStringList{"ROOT", "banana", "citrus"};
}

// Sets the shared filter first and then shows the tree, as the rows are chosen while the panel is
// built. "apple tart" never gets a row, since its parent is collapsed.
void TstRows::filterShowsMatchesAndTheirPath()
{
    QFETCH(QString, filter);
    QFETCH(bool, scoped);
    QFETCH(QStringList, rows);
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* pie = db.add(QStringLiteral("apple pie")); // collapsed
    db.add(QStringLiteral("apple tart"), pie);
    ktTopic* banana = db.add(QStringLiteral("banana"));
    db.add(QStringLiteral("cherry"), banana);
    db.add(QStringLiteral("apple juice"), banana);
    banana->setExpanded(true);
    ktTopic* citrus = db.add(QStringLiteral("citrus"));
    outline_filter().text = filter;
    // The scope is kept as an item id, with 0 for no scope.
    outline_filter().scope = scoped ? citrus->id() : 0;

    ViewHost host;
    host.showTopic(db.root());
    QStringList shown;
    for (ProtoGItem* r : host.panel()->rows())
        shown << (r->item() == db.root() ? QStringLiteral("ROOT") : r->item()->title());
    QCOMPARE(shown, rows);
    // Without the filter flag every visible row shows.
    host.panel()->clearFlag(ProtoPanel::pf_FILTER);
    // The old rows are removed before the panel is built again by hand. The filter's text is still
    // set at this point, so the six rows (the root and five visible topics) come from the cleared
    // flag alone.
    host.scene->clearItems();
    host.panel()->build(0.0);
    QCOMPARE(host.panel()->rowCount(), 6);
    outline_filter() = OutlineFilter();
}

void TstRows::storedWidthOutsideLimitsBuilds700_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<double>("width");
    QTest::newRow("0") << 0 << 700.0;
    QTest::newRow("5000") << 5000 << 700.0;
    QTest::newRow("negative") << -20 << 700.0;
    // A width within the limits is stored at half the size the panel gets: 300 gives 600. The
    // fallback of 700 is used as it is.
    QTest::newRow("300 is doubled") << 300 << 600.0;
}

void TstRows::storedWidthOutsideLimitsBuilds700()
{
    QFETCH(int, stored);
    QFETCH(double, width);
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("one"));
    AppSettings::writeValue(QStringLiteral("outline0-width"), stored);
    // The value is written to the store first and then loaded, as the getter answers with what was
    // loaded.
    AppSettings::load();
    // The setting comes back unchanged even when it is out of range; the limits are applied when
    // the panel is built.
    QCOMPARE(AppSettings::outlineWidth(), stored);
    OutlineSceneBase scene(nullptr);
    scene.setHoisted(db.root());
    scene.rebuild();
    auto* panel = dynamic_cast<OutlinePanel*>(scene.panelAt(0));
    QVERIFY(panel);
    QCOMPARE(panel->width(), width);
    QVERIFY(panel->isMainView());
    QCOMPARE(panel->rowCount(), 2);
    QCOMPARE(panel->rows()[1]->gItem()->boundingRect().width(), width);
}

void TstRows::topicAsRowCleared()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* first = db.add(QStringLiteral("first"));
    db.add(QStringLiteral("second"));
    OutlineSceneBase scene(nullptr);
    auto* panel = new OutlinePanel(&scene, 0);
    scene.addPanel(panel);
    // Must come before attachTopic(), which builds the rows. The first child then stands at the
    // very top, with no room left for the root's row.
    panel->setTopicAsRow(false);
    panel->attachTopic(db.root(), 0.0);
    QCOMPARE(panel->rowCount(), 2);
    QCOMPARE(panel->rows()[0]->item(), first);
    QCOMPARE(panel->rows()[0]->gItem()->pos(), QPointF(0, 0));
    QVERIFY(!dynamic_cast<ktGItem*>(panel->rows()[0])->isRootRow());
}

void TstRows::insertPosition_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("mainView");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("index");
    // ROOT: the root topic.
    QTest::newRow("collapsed topic: after it") << "collapsed" << true << "ROOT" << 1;
    // Under the root, "collapsed" has index 0 and "expanded" has index 1. A new item after the
    // first gets 1, after the second 2, and inside the expanded topic 0. "leaf" is the second
    // child there, so the place after it is 2.
    QTest::newRow("expanded topic: first inside") << "expanded" << true << "expanded" << 0;
    QTest::newRow("the root: first inside") << "ROOT" << true << "ROOT" << 0;
    QTest::newRow("a leaf: after it") << "leaf" << true << "expanded" << 2;
    QTest::newRow("not the main outline: after it") << "expanded" << false << "ROOT" << 2;
    // With nothing selected the parent and the index are left as the caller set them, which the -7
    // shows; the third value is set to 0 even so.
    QTest::newRow("nothing selected") << QString() << true << "unset" << -7;
}

void TstRows::insertPosition()
{
    QFETCH(QString, selected);
    QFETCH(bool, mainView);
    QFETCH(QString, parent);
    QFETCH(int, index);
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("collapsed"));
    ktTopic* expanded = db.add(QStringLiteral("expanded"));
    db.add(QStringLiteral("inside"), expanded);
    db.add(QStringLiteral("leaf"), expanded);
    expanded->setExpanded(true);
    OutlineSceneBase scene(nullptr);
    auto* panel = new OutlinePanel(&scene, 0);
    scene.addPanel(panel);
    panel->setMainView(mainView);
    panel->attachTopic(db.root(), 0.0);
    auto name = [&](ktItem* item) { return item == db.root() ? QStringLiteral("ROOT") : item->title(); };
    for (ProtoGItem* r : panel->rows())
        if (name(r->item()) == selected)
            scene.selectGItem(r);

    // Started after the panel is built, so that only messages from the call below are caught. The
    // last check wants the message exactly when nothing is selected.
    vlmtest::MessageCapture log;
    ktTopic* into = nullptr;
    int at = -7;
    int extra = -7;
    panel->getNewItemInsertParam(&into, &at, &extra);
    QCOMPARE(into ? name(into) : QStringLiteral("unset"), parent);
    QCOMPARE(at, index);
    QCOMPARE(extra, 0);
    QCOMPARE(log.contains(QStringLiteral("expected selected item")), selected.isEmpty());
}

void TstRows::singlePanelBuilder()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("one"));
    AppSettings::writeValue(QStringLiteral("outline0-width"), 300);
    AppSettings::load();
    struct Builder : SingletonPanelBuilder<OutlinePanel> {
        Builder(OutlineSceneBase* s, bool plain) : SingletonPanelBuilder(s, new OutlinePanel(s, 0), plain, 9) {}
        // The topic is attached only when the panel has none, that is on the first build; later
        // builds leave the rows to the base class. The panel can be null here, because a change of
        // policy takes it away.
        void build(double y) override
        {
            SingletonPanelBuilder::build(y);
            if (panel() && !panel()->topic())
                panel()->attachTopic(scene()->hoisted(), 0.0);
        }
    };
    OutlineSceneBase scene(nullptr);
    scene.setHoisted(db.root());
    // Kept to look at the panel from the test. The scene has the builder from setBuilder() on, so
    // the pointer must not be used once another builder is set at the end.
    auto* builder = new Builder(&scene, true);
    scene.setBuilder(builder);
    scene.rebuild();
    QCOMPARE(scene.panelCount(), 1);
    OutlinePanel* panel = builder->panel();
    QCOMPARE(scene.panelAt(0), panel);
    QCOMPARE(panel->width(), 600.0);
    QCOMPARE(panel->hintId(), 9);
    QVERIFY(!panel->testFlag(ProtoPanel::pf_SINGLE_GUIDE | ProtoPanel::pf_DOUBLE_GUIDE));
    QVERIFY(!panel->testFlag(ProtoPanel::pf_DROPS | ProtoPanel::pf_THUMBNAILS | ProtoPanel::pf_FILTER));
    QVERIFY(panel->testFlag(ProtoPanel::pf_TODO_BOX));
    QVERIFY(!panel->decoration(0));
    QCOMPARE(panel->rowCount(), 2);

    // A second build keeps the panel, its flags and its width, remakes the
    // rows.
    panel->setWidth(450);
    panel->setFlag(ProtoPanel::pf_SINGLE_GUIDE);
    ProtoGItem* before = panel->rows()[1];
    (void)before;
    scene.rebuild();
    QCOMPARE(scene.panelCount(), 1);
    QCOMPARE(panel->width(), 450.0);
    QVERIFY(panel->testFlag(ProtoPanel::pf_SINGLE_GUIDE));
    QCOMPARE(panel->rowCount(), 2);
    // The guide flag was set before the second build, so the decoration that was missing after the
    // first one is there now.
    QVERIFY(panel->decoration(0));

    // A policy change deletes the panel; the builder notices.
    vlmtest::MessageCapture log;
    // From here on the local panel pointer refers to a deleted object, so the checks below ask
    // only the scene and the log.
    scene.setPolicy(7);
    scene.rebuild();
    QVERIFY(log.contains(QStringLiteral("expected panel of the builder")));
    QCOMPARE(scene.panelCount(), 0);

    // A builder that never built deletes its panel.
    scene.setBuilder(new Builder(&scene, false));
}

void TstRows::codeFolderMark()
{
    VlmModel model;
    const int rh = dbp::row_height();
    Ref<ktTopic> root(new ktTopic(QStringLiteral("root")));
    ktTopic* code = ktTopic::newCodeRootTopic(QStringLiteral("/src/project/with/a/path"), QStringLiteral("code"),
                                              QStringLiteral("*.cpp"));
    root->appendChild(code);
    // Has the same title as the code folder, so the ink at the right end can only come from the
    // kind of topic.
    ktTopic* plain = child(root, QStringLiteral("code"));
    ktTopic* item = child(code, QStringLiteral("changed"));
    Rows rows(ProtoPanel::pf_BULLETS, 600);
    // The path, right-aligned at the end of the title area (the last row
    // height belongs to no part); nothing there for a plain topic.
    const QRect end(600 - rh - 60, 0, 60, rh - 2);
    QVERIFY(!st::inkIn(st::paintRow(rows.row(code)), end).empty());
    QVERIFY(st::inkIn(st::paintRow(rows.row(plain)), end).empty());
    // A changed code item: "*"; changed on both sides: "!A", wider.
    item->setCodeItem(true);
    item->setCodeModified(true);
    const Ink star = st::inkIn(st::paintRow(rows.row(item)), end);
    item->setCodeAmbiguous(true);
    const Ink both = st::inkIn(st::paintRow(rows.row(item)), end);
    QVERIFY(!star.empty());
    // The mark is right-aligned: the longer text grows to the left while its right edge stays,
    // give or take two pixels for the different glyphs.
    QVERIFY(both.width() > star.width());
    QVERIFY(qAbs(both.right - star.right) <= 2);
}

// The row has an image and so gets the thumbnail layout, where the whole title area answers as
// title. At x = 2200 the point is far behind the short text, which in a row without an image would
// be hitAfterTitle.
void TstRows::titleAreaWiderThan1024()
{
    VlmModel model;
    Ref<ktTopic> root(new ktTopic(QStringLiteral("root")));
    ktTopic* item = child(root, QStringLiteral("pictured"));
    item->addImage(new ktImageAttachment(QStringLiteral("missing.png")));
    Rows rows(ProtoPanel::pf_THUMBNAILS, 2400);
    ktGItem* row = rows.row(item);
    st::paintRow(row);
    const QSize area = row->paintedLayout().titleArea;
    QVERIFY(area.width() > 2000);
    // Far right in the title area is still the title.
    QCOMPARE(row->hitTest(QPointF(2200, 5), nullptr, nullptr), int(hitTitle));
}

namespace {
// A task table's panel and a row that reports a press on a column.
class TablePanelStub : public OutlinePanel, public TaskColumns {
public:
    using OutlinePanel::OutlinePanel;
    int columnCount() const override { return int(types.size()); }
    // QList::at() does not accept an index out of range, so a caller has to compare the column
    // with columnCount() first. The case with column 9 of 5 covers this.
    int columnType(int index) const override { return types.at(index); }
    // The order gives the column numbers used in the test data: 0 title, 1 duration, 2 cost, 3
    // predecessors, 4 completion.
    QList<int> types{TaskColumns::ct_TITLE, TaskColumns::ct_DURATION, TaskColumns::ct_COST,
                     TaskColumns::ct_PREDECESSORS, TaskColumns::ct_COMPLETION};
};
// Answers each hit test with the column set by the test. The position of the press therefore does
// not matter, and the row need not be painted before.
class ColumnRow : public ktGItem {
public:
    using ktGItem::ktGItem;
    int column = 0;
    int hitTest(const QPointF&, ktItem** hitItem, int* c) override
    {
        if (hitItem)
            *hitItem = nullptr;
        if (c)
            *c = column;
        return hitTableColumn;
    }
};
} // namespace

void TstRows::taskTableColumnPress_data()
{
    QTest::addColumn<bool>("table");
    QTest::addColumn<bool>("mainView");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("handled");
    // Read in three ways: a text starting with "editTask" is the one service call expected, one
    // starting with "expected" or "invalid" must appear in the log, and an empty text means that
    // no call is made.
    QTest::addColumn<QString>("effect");
    QTest::newRow("not a table") << false << true << 1 << false << "expected table panel";
    QTest::newRow("column out of range") << true << true << 9 << false << "invalid column index";
    QTest::newRow("duration, main view") << true << true << 1 << true << "editTaskDuration(task)";
    QTest::newRow("completion, main view") << true << true << 4 << true << "editTaskComplete(task,1)";
    QTest::newRow("duration elsewhere") << true << false << 1 << false << QString();
    QTest::newRow("cost elsewhere") << true << false << 2 << false << QString();
    QTest::newRow("predecessors elsewhere") << true << false << 3 << false << QString();
    // The test passes false as the second argument of processMousePress() in each case, so the
    // title column is tried only on a row that was not selected before the press.
    QTest::newRow("title, not selected before") << true << true << 0 << false << QString();
}

void TstRows::taskTableColumnPress()
{
    QFETCH(bool, table);
    QFETCH(bool, mainView);
    QFETCH(int, column);
    QFETCH(bool, handled);
    QFETCH(QString, effect);
    SceneServices services;
    VlmModel model;
    vlmtest::MessageCapture log;
    Ref<ktTopic> project(ktTopic::newProjectTopic(QStringLiteral("project")));
    ktTopic* task = child(project, QStringLiteral("task"));
    // The columns under test are about project tasks, so the tree is checked first; otherwise a
    // refused press could have another cause.
    QVERIFY(task->isProjectMember());
    OutlineSceneBase scene(nullptr);
    OutlinePanel* panel = table ? new TablePanelStub(&scene, 0) : new OutlinePanel(&scene, 0);
    scene.addPanel(panel);
    panel->setMainView(mainView);
    auto* row = new ColumnRow(task, panel, 0);
    panel->addGItem(task, row);
    row->column = column;
    QCOMPARE(row->processMousePress(QPointF(5, 5), false), handled);
    if (effect.startsWith(QLatin1String("editTask")))
        QCOMPARE(services.calls, QStringList{effect});
    else
        QVERIFY(services.calls.isEmpty());
    if (effect.startsWith(QLatin1String("expected")) || effect.startsWith(QLatin1String("invalid")))
        QVERIFY(log.contains(effect));
}

void TstRows::wavyUnderline()
{
    PathMark mark;
    QCOMPARE(mark.color(), QColor(Qt::red));
    mark.build(PathMark::pm_WAVY_UNDERLINE, 1, Qt::blue, QRectF(0, 0, 300, 40), false);
    const QPainterPath& path = mark.path();
    QCOMPARE(path.elementAt(0).x, 0.0);
    QCOMPARE(path.elementAt(0).y, 35.0);
    QList<double> ends;
    // A QPainterPath keeps one element for the start and three for each curve: two control points
    // and the end. So i = 3, 6, 9 and so on are the ends, and i - 2 and i - 1 the control points.
    // The ends lie on the base line at 35, five above the bottom of the rectangle.
    for (int i = 3; i < path.elementCount(); i += 3) {
        ends << path.elementAt(i).x;
        QCOMPARE(path.elementAt(i).y, 35.0);
        // One swing up, one down.
        QCOMPARE(path.elementAt(i - 2).y, 35.0 - PathMark::kWaveSwing);
        QCOMPARE(path.elementAt(i - 1).y, 35.0 + PathMark::kWaveSwing);
    }
    // The curves get longer by 5 each: 10, 15, 20 and so on up to 40, which ends at 175. The last
    // one runs from there to the right edge at 300.
    QCOMPARE(ends, (QList<double>{10, 25, 45, 70, 100, 135, 175, 300}));
}

void TstRows::markShapes()
{
    const QRectF r(50, 10, 30, 20);
    PathMark mark;
    // A highlighter narrower than 40 runs backwards, and is still painted.
    mark.build(PathMark::pm_HIGHLIGHTER, 1, Qt::blue, r, false);
    // The stroke is set in by 20 at both ends: it starts at 50 + 20 = 70 and ends at 80 - 20 = 60.
    // Below a width of 40 the start thus lies to the right of the end.
    QCOMPARE(mark.path().elementAt(0).x, 70.0);
    QCOMPARE(mark.path().elementAt(1).x, 60.0);
    // Paints the mark as it was last built. The background is also set on the painter, so that the
    // mark can tell when its own colour would vanish on it.
    auto paint = [&](const QColor& bg) {
        QImage image(200, 60, QImage::Format_ARGB32);
        image.fill(bg);
        QPainter p(&image);
        p.setBackground(bg);
        mark.draw(&p);
        p.end();
        return image;
    };
    const Ink thick = st::inkIn(paint(Qt::white), QRect(0, 0, 200, 60));
    QVERIFY(thick.height() >= 9);
    // Width 0 draws hairlines.
    mark.build(PathMark::pm_HIGHLIGHTER, 0, Qt::blue, QRectF(0, 10, 100, 20), false);
    QVERIFY(st::inkIn(paint(Qt::white), QRect(0, 0, 200, 60)).height() <= 2);
    // Black on black stays visible in dark grey.
    mark.build(PathMark::pm_WAVE, 2, Qt::black, QRectF(10, 10, 150, 30), false);
    const QImage dark = paint(Qt::black);
    // Ink is what differs from the given background, which has to be black here and not the usual
    // white.
    const Ink ink = st::inkIn(dark, dark.rect(), qRgb(0, 0, 0));
    QVERIFY(!ink.empty());
    // One pixel with exactly the value 30 will do, since smoothed edges have darker shades.
    bool grey = false;
    for (int y = ink.top; y <= ink.bottom && !grey; ++y)
        for (int x = ink.left; x <= ink.right && !grey; ++x)
            grey = qRed(dark.pixel(x, y)) == 30 && qGreen(dark.pixel(x, y)) == 30;
    QVERIFY(grey);
    // The single wave, raised by a fifth of the height with the flag.
    mark.build(PathMark::pm_WAVE, 1, Qt::red, QRectF(0, 0, 100, 50), true);
    // The rectangle is 50 high, so a fifth is 10 and the wave starts and ends at 50 - 10 = 40.
    QCOMPARE(mark.path().elementAt(0).y, 40.0);
    QCOMPARE(mark.path().elementAt(3), QPainterPath::Element({100, 40, QPainterPath::CurveToDataElement}));
    // The loop: an ellipse with the flag, else a loop round the left half.
    mark.build(PathMark::pm_LOOP, 1, Qt::red, r, true);
    QPainterPath ellipse;
    ellipse.addEllipse(r);
    QCOMPARE(mark.path(), ellipse);
    mark.build(PathMark::pm_LOOP, 1, Qt::red, r, false);
    QCOMPARE(mark.path().elementAt(0).x, 40.0);
    QCOMPARE(mark.path().elementAt(0).y, 20.0);
    // The first curve ends at 50 + 30 / 2 = 65, the middle of the rectangle; the loop starts 10 to
    // the left of it at half height. Ten elements are the start and three curves.
    QCOMPARE(mark.path().elementAt(3).x, 65.0);
    QCOMPARE(mark.path().elementCount(), 10);
    // No mark has the kind 9. The empty path also shows that build() drops the loop made before
    // and does not add to it.
    mark.build(9, 1, Qt::red, r, false);
    QVERIFY(mark.path().isEmpty());
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the code that
// moc makes for it has to be included here, after the class.
QTEST_MAIN(TstRows)
#include "tst_rows.moc"
