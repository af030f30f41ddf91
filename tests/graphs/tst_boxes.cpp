// The task boxes and labels of the graphs, painted into images: header
// fields and separators, the thumbnail place, selected colours, the
// priority mark; font attributes; a press on a box reaching its title.
#include "graphfixture.h"

#include "frame/fonts.h"
#include "scene/path-mark.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

using namespace gt;

namespace {

// Paints one item by itself, without a view, into an image just larger than its bounding
// rectangle. Pixel (0, 0) of the result is the top-left of that rectangle, pen included, so the
// tests can address pixels almost as in item coordinates.
QImage paintItem(QGraphicsItem* item, bool selected)
{
    const QRectF b = item->boundingRect();
    // int() drops a fraction of the size, and the 2 extra pixels make up for it: a width of 120.5
    // gives 122 pixels.
    QImage image(int(b.width()) + 2, int(b.height()) + 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // A bounding rectangle may start left of or above the item's origin; without this shift that
    // part would fall outside the image.
    p.translate(-b.topLeft());
    QStyleOptionGraphicsItem option;
    option.rect = b.toRect();
    // Selection reaches paint() through the option alone; the item itself is not selected in its
    // scene.
    if (selected)
        option.state |= QStyle::State_Selected;
    item->paint(&p, &option, nullptr);
    // The painter must let go of the image before it is returned, since locals are destroyed only
    // after the return value is made.
    p.end();
    return image;
}

// Looks for one pixel of exactly this colour, alpha ignored; a blended edge pixel of antialiased
// text does not count. The region is clipped to the image, and a region wholly outside gives
// false.
bool hasPixel(const QImage& image, const QRect& region, QRgb colour)
{
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

} // namespace

// The slots ending in _data supply the rows for the test of the same name. Tests build their own
// database, services and scene; the database is declared first and so destroyed last, after the
// host whose boxes refer to its topics.
class TestBoxes : public QObject {
    Q_OBJECT

private slots:
    void headerFieldsAndSeparators_data()
    {
        QTest::addColumn<double>("cost");
        QTest::addColumn<int>("fields");
        QTest::newRow("no cost") << 0.0 << 3;
        QTest::newRow("cost") << 42.0 << 4;
    }
    void headerFieldsAndSeparators()
    {
        QFETCH(double, cost);
        QFETCH(int, fields);
        st::SceneDb db;
        GraphServices services;
        ktTopic* t = db.add(QStringLiteral("Task"));
        // In the row without cost the setter is not called, so the topic is measured as it was
        // created.
        if (cost > 0)
            t->setTaskCost(cost);
        st::ViewHost host;
        auto* panel = new OutlinePanelWBS(host.scene, 0);
        host.scene->addPanel(panel);
        double w = 0, h = 0;
        taskNodeSize(t, w, h);
        // taskNodeSize() gives inches, and the box is drawn at 96 pixels to the inch: 72 measured
        // units are 1 inch and become 96 pixels.
        auto* box = new GVItem(t, panel, w * 96.0, h * 96.0);
        paintItem(box, false);
        QCOMPARE(taskHeaderFields(t).size(), fields);
        // Separators stand between fields, none after the last: 3 fields have 2, 4 fields have 3.
        QCOMPARE(box->separatorXs().size(), fields - 1);
        // No images: an empty thumbnail place, the title from the left
        // edge below the header line.
        QCOMPARE(box->thumbnailRect(), QRectF());
        QCOMPARE(box->titleArea().left(), 0.0);
        QCOMPARE(box->titleArea().top(), double(dbp::box_label_height()));
    }

    void narrowBoxSpacesFieldsTwoPixels()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* t = db.add(QStringLiteral("Task"));
        st::ViewHost host;
        auto* panel = new OutlinePanelWBS(host.scene, 0);
        host.scene->addPanel(panel);
        // A width of 10 leaves no room to spread the header fields, which forces the smallest gap
        // between them.
        auto* box = new GVItem(t, panel, 10, 60);
        paintItem(box, false);
        const QStringList f = taskHeaderFields(t);
        const QFontMetricsF fm(*dbp::box_label_font());
        QCOMPARE(box->separatorXs().size(), 2);
        // gap 2, half 1: each separator one pixel left of the next field.
        QCOMPARE(box->separatorXs().at(0), fm.boundingRect(f[0]).width() + 2 - 1);
        // Two gaps of 2 come before the third field. With fields 20 and 30 wide the separators are
        // at 20 + 2 - 1 = 21 and 20 + 30 + 4 - 1 = 53.
        QCOMPARE(box->separatorXs().at(1), fm.boundingRect(f[0]).width() + fm.boundingRect(f[1]).width() + 4 - 1);
    }

    void selectedBoxAndLabelColours()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* t = db.add(QStringLiteral("T"));
        st::ViewHost host;
        auto* panel = new OutlinePanelWBS(host.scene, 0);
        host.scene->addPanel(panel);
        auto* box = new GVItem(t, panel, 160, 80);
        const QRgb selectedFill = qRgb(182, 189, 210);
        const QImage on = paintItem(box, true);
        const QImage off = paintItem(box, false);
        // Close to the bottom-right corner of the 160 by 80 box, clear of the header and of the
        // short title, so the pixel shows the plain fill.
        const QPoint inside(150, 70);
        QCOMPARE(on.pixel(inside) & 0xffffff, selectedFill & 0xffffff);
        QCOMPARE(off.pixel(inside) & 0xffffff, mainServices().themeBackgroundColor().rgb() & 0xffffff);
        // Texts and lines in black when selected.
        const QRect title(0, dbp::box_label_height() + 2, 60, dbp::row_height());
        QVERIFY(hasPixel(on, title, qRgb(0, 0, 0)));

        auto* label = new GVGraphLabel(panel, QStringLiteral("Begin"), 120, 40);
        const QImage lon = paintItem(label, true);
        // Four pixels above the bottom edge of the 40 high label, below its text, so again only
        // the fill is read.
        QCOMPARE(lon.pixel(60, 36) & 0xffffff, selectedFill & 0xffffff);
        QVERIFY(hasPixel(lon, QRect(0, 0, 120, 40), qRgb(0, 0, 0)));
    }

    void priorityMarkOnlyWhileNotDone()
    {
        st::SceneDb db;
        GraphServices services;
        // The titles are one letter long so that their text stays away from the right end, where
        // the mark is looked for.
        ktTopic* open = db.add(QStringLiteral("t"));
        ktTopic* done = db.add(QStringLiteral("t"));
        ktTopic* plain = db.add(QStringLiteral("t"));
        // The topics differ in one value at a time: 2 with 50 must show the mark, 2 with 100 is
        // finished, and 1 with 50 has no mark to show.
        open->setToDo(2, 50);
        done->setToDo(2, 100);
        plain->setToDo(1, 50);
        st::ViewHost host;
        auto* panel = new OutlinePanelWBS(host.scene, 0);
        host.scene->addPanel(panel);
        const int w = 200;
        const int lh = dbp::box_label_height();
        const int rh = dbp::row_height();
        // Where the mark goes: the right end of the first text line.
        const QRect markArea(w - 3 - rh, lh + 1, rh, rh);
        // Counts any pixel unlike the theme's fill as ink, whatever its colour, so the area must
        // stay clear of the frame and the title.
        auto markInk = [&](ktTopic* t) {
            auto* box = new GVItem(t, panel, w, 100);
            const QImage img = paintItem(box, false);
            const QRgb fill = mainServices().themeBackgroundColor().rgb();
            for (int y = markArea.top(); y <= markArea.bottom(); ++y)
                for (int x = markArea.left(); x <= markArea.right(); ++x)
                    if ((img.pixel(x, y) & 0xffffff) != (fill & 0xffffff))
                        return true;
            return false;
        };
        QVERIFY(markInk(open));
        QVERIFY(!markInk(done));
        QVERIFY(!markInk(plain));
    }

    void fontAttributes_data()
    {
        QTest::addColumn<int>("attr");
        QTest::addColumn<bool>("has");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("bold") << 0x1 << true;
        QTest::newRow("underline") << 0x8 << true;
        QTest::newRow("size class 1") << 0x40 << true;
        QTest::newRow("size class 2") << 0x80 << true;
        // Bits 0x10 and 0x20 do not count by themselves, so a plain test for a value other than
        // zero would fail on this row.
        QTest::newRow("style bits only") << 0x30 << false;
    }
    void fontAttributes()
    {
        QFETCH(int, attr);
        QFETCH(bool, has);
        QCOMPARE(hasFontAttributes(quint32(attr)), has);
    }

    void hotspotMarkSurroundsItsBox()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        ktTopic* a = db.add(QStringLiteral("marked"), root);
        db.add(QStringLiteral("plain"), root);
        // Set before showRoot(), because the drawing takes its marks from the topic while it is
        // built.
        a->setHotspot(2, PathMark::pm_LOOP);
        GraphHost host(op_PLAN_WBS);
        host.show();
        host.showRoot(root);
        GVItem* box = host.box(a);
        QVERIFY(box);
        QCOMPARE(box->secondaryItems().size(), 1);
        QGraphicsItem* mark = box->secondaryItems().front()->gItem();
        QCOMPARE(mark->scene(), static_cast<QGraphicsScene*>(host.scene));
        // Placed where the box is after the layout's final shift.
        QVERIFY(mark->sceneBoundingRect().contains(box->sceneBoundingRect().center()));
        // The second child was given no hotspot, which shows that the mark belongs to one topic
        // and not to the whole drawing.
        QVERIFY(host.box(static_cast<ktItem*>(root->childAt(1)))->secondaryItems().isEmpty());
    }

    void pressOnABoxEditsItsTitle()
    {
        st::SceneDb db;
        GraphServices services;
        ktTopic* root = db.add(QStringLiteral("root"));
        ktTopic* a = db.add(QStringLiteral("child"), root);
        GraphHost host(op_PLAN_WBS);
        host.show();
        // The click needs a window that is really on screen, with its final viewport size, before
        // positions are mapped.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.showRoot(root);
        GVItem* box = host.box(a);
        QVERIFY(box);
        QCOMPARE(box->typeName(), QStringLiteral("gv-item"));
        // Anywhere in the box, here near its bottom-right corner.
        const QRectF r = box->rect();
        // Goes from box to scene to viewport coordinates. Staying 4 units inside the corner keeps
        // the rounding to whole pixels from landing outside the box.
        const QPoint at = host.view->mapFromScene(box->mapToScene(QPointF(r.width() - 4, r.height() - 4)));
        QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(host.selectedItem(), static_cast<ktItem*>(a));
        // The selected box has its cloud behind it.
        QCOMPARE(host.scene->currentMarks().size(), 1);
        // The first press selected the box; this one, on the box already selected, opens the
        // editor. The check waits for it, as the editor need not be there when the click returns.
        QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(host.view->titleEditor() != nullptr);
        QRectF editRect;
        QString text;
        QFont font;
        QVERIFY(box->getTitleEditParams(editRect, text, font));
        QCOMPARE(text, QStringLiteral("child"));
        // The editor's rectangle is in scene coordinates, half a pixel inside the bounding
        // rectangle on each side: 161 by 81 becomes 160 by 80.
        QCOMPARE(editRect, box->sceneBoundingRect().adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Supplies main() with the application object that fonts and widgets need. The moc output is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestBoxes)
#include "tst_boxes.moc"
