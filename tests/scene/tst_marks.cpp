// The small items placed over rows: the current-mark button beside the
// selected recycle bin (its size and place from the row height, its
// picture, its press), the clouds around graph nodes, the edges and their
// arrow heads, the title frame, presses that go through to the items
// below, and the genie preview's frames and time line.
#include "app/vlm-application.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "model/ktimage.h"
#include "model/misc-items.h"
#include "refs.h"
#include "scene/current-marks.h"
#include "scene/genie-item.h"
#include "scene/graph-edges.h"
#include "scenefixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QRandomGenerator>
#include <QTimeLine>
#include <QtTest>

#include <cmath>

using st::SceneDb;
using st::SceneServices;
using st::ViewHost;
using vlmtest::Ref;

namespace {

// A graph node stand-in: a selectable box row of a panel.
class BoxRow : public QGraphicsRectItem, public ProtoGItem {
public:
    BoxRow(ktItem* item, ProtoPanel* panel, const QRectF& r) : QGraphicsRectItem(r), ProtoGItem(item, panel)
    {
        setFlag(QGraphicsItem::ItemIsSelectable, true);
    }
    QGraphicsItem* gItem() override { return this; }
    const QGraphicsItem* gItem() const override { return this; }
    QRectF boundingRect() const override { return rect(); }
    QRectF calcTitleRect() const override { return rect(); }
    void prepareGeometryChange() override { QGraphicsRectItem::prepareGeometryChange(); }
    void update() override { QGraphicsRectItem::update(); }
};

// The owner of a view that takes the button's command.
class MarkOwner : public QWidget {
    Q_OBJECT
public:
    QList<int> pressed;
public slots:
    void currentMarkPressed(int kind) { pressed.append(kind); }
};

// Presses the left button at a scene point through the scene's own
// dispatch; true when an item took the press.
bool pressAt(QGraphicsScene& scene, const QPointF& p)
{
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(p);
    press.setButtonDownScenePos(Qt::LeftButton, p);
    press.setButton(Qt::LeftButton);
    press.setButtons(Qt::LeftButton);
    QApplication::sendEvent(&scene, &press);
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setScenePos(p);
    release.setButton(Qt::LeftButton);
    QApplication::sendEvent(&scene, &release);
    return press.isAccepted();
}

QImage paintItem(QGraphicsItem* item, const QSize& size, const QColor& background = Qt::white,
                 const QPointF& origin = QPointF())
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(background);
    QPainter p(&image);
    p.setBackground(background);
    p.translate(origin);
    QStyleOptionGraphicsItem option;
    item->paint(&p, &option, nullptr);
    p.end();
    return image;
}

bool sameColor(QRgb a, const QColor& b, int tolerance = 0)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance
        && qAbs(qBlue(a) - b.blue()) <= tolerance;
}

// A picture of random opaque pixels (fixed seed).
QImage noise(int w, int h, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
    return image;
}


} // namespace

class TstMarks : public QObject {
    Q_OBJECT
private slots:
    void init() { m_root.reset(new vlmtest::TempDataRoot); }
    void cleanup()
    {
        dbp::setup_fonts();
        m_root.reset();
    }

    void buttonSizeAndPlaceFollowTheRowHeight_data();
    void buttonSizeAndPlaceFollowTheRowHeight();
    void buttonPicture();
    void buttonPressEmptiesTheBinAndTellsTheOwner();
    void buttonAtAnotherRowRefuses();
    void cloudsSurroundTheNode_data();
    void cloudsSurroundTheNode();
    void cloudPictures_data();
    void cloudPictures();
    void pressesGoThroughToTheItemsBelow();
    void arrowBarbs_data();
    void arrowBarbs();
    void edgePens();
    void titleFramePicture();
    void genieLastFrameIsTheSource_data();
    void genieLastFrameIsTheSource();
    void genieFramesRiseFromTheBottom();
    void genieNeedsAFrameAsLargeAsTheSource();
    void genieTimeLine();

private:
    std::unique_ptr<vlmtest::TempDataRoot> m_root;
};

void TstMarks::buttonSizeAndPlaceFollowTheRowHeight_data()
{
    QTest::addColumn<int>("pointSize");
    // Row heights of 27 and 31 with this machine's fonts: half a row above
    // the row, halved again, is a whole and a half unit.
    QTest::newRow("12 pt") << 12;
    QTest::newRow("15 pt") << 15;
}

void TstMarks::buttonSizeAndPlaceFollowTheRowHeight()
{
    QFETCH(int, pointSize);
    const QFont saved = QGuiApplication::font();
    QFont f = saved;
    f.setPointSize(pointSize);
    QGuiApplication::setFont(f);
    dbp::setup_fonts();
    // R = 21 gives a button 31 high starting 5 above the row.
    const int R = dbp::row_height();
    const int height = R / 2 + R;
    const double above = (R / 2) / 2.0;
    SceneServices services;
    VlmModel model;
    SceneDb db;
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
    const QRectF row = host.row(bin)->gItem()->sceneBoundingRect();
    const double width = dbp::text_width(QStringLiteral("empty Bin"), dbp::bold_font()) + 2 * dbp::item_gap();
    QCOMPARE(button->rect(), QRectF(0, 0, width, height));
    QCOMPARE(button->pos().y(), row.top() - above);
    QCOMPARE(button->pos().x(), row.right() - 3 * dbp::row_height() - width);
    QCOMPARE(button->context(), 0);
    QCOMPARE(button->zValue(), 0.05);

    // A second mark ends where the first begins; the first is placed from
    // the right end it is given.
    QCOMPARE(button->place(host.row(bin), 400), 400 - width);
    QCOMPARE(button->pos().x(), 400 - width);
    host.hide();
    QGuiApplication::setFont(saved);
}

void TstMarks::buttonPicture()
{
    VlmModel model;
    saveDefaultPalette();
    CurrentMarkButton button(CurrentMarkButton::cm_EMPTY_BIN);
    const int rh = dbp::row_height();
    const int gap = dbp::item_gap();
    const double w = dbp::text_width(button.label(), dbp::bold_font()) + 2 * gap;
    button.setRect(0, 0, w, rh / 2 + rh);
    // Painted 2 units in, so that the outline shows whole: it runs round
    // the bounding rectangle, half a unit outside the button's rectangle.
    const QImage whole = paintItem(&button, QSize(int(w) + 4, rh * 2), Qt::white, QPointF(2, 2));
    QVERIFY(sameColor(whole.pixel(2 + int(w / 2), 1), model.neutralPen.color(), 12));
    const QImage image = whole.copy(2, 2, int(w), rh / 2 + rh);
    const QColor fill = defaultPalette.color(QPalette::Button);
    const int midY = (rh / 2 + rh) / 2;
    // Narrowed by the gap on both sides: outside it the background, inside
    // the fill.
    QCOMPARE(image.pixel(0, midY), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(int(w) - 1, midY), qRgb(255, 255, 255));
    QVERIFY(sameColor(image.pixel(int(w / 2), 3), fill));
    // The label in the contrast colour of the fill, centred.
    const st::Ink ink = st::inkIn(image, QRect(gap + 3, 2, int(w) - 2 * gap - 6, rh / 2 + rh - 4), fill.rgb());
    QVERIFY(!ink.empty());
    QVERIFY(qAbs((ink.left + ink.right) / 2.0 - w / 2) <= 2);
    bool contrast = false;
    for (int x = ink.left; x <= ink.right && !contrast; ++x)
        for (int y = ink.top; y <= ink.bottom && !contrast; ++y)
            contrast = sameColor(image.pixel(x, y), dbp::contrastColor(fill), 10);
    QVERIFY(contrast);
}

void TstMarks::buttonPressEmptiesTheBinAndTellsTheOwner()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* bin = ktTopic::recycleBinTopic();
    MarkOwner owner;
    owner.resize(640, 480);
    auto* view = new OutlineView(&owner);
    view->resize(640, 480);
    OutlineSceneBase scene(view);
    scene.setHoisted(db.root());
    view->rebuild();
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    scene.selectGItem(scene.findGItem(bin));
    auto* button = dynamic_cast<CurrentMarkButton*>(scene.currentMarks().value(0));
    QVERIFY(button && button->isVisible());
    const QPoint at = view->mapFromScene(button->sceneBoundingRect().center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(services.calls, QStringList{QStringLiteral("emptyRecycleBin(%1)").arg(bin->title())});
    // The press went to the button, not to the row below it.
    QCOMPARE(scene.selectedGItem(true), scene.findGItem(bin));
    QTRY_COMPARE(owner.pressed, QList<int>{3});
}

void TstMarks::buttonAtAnotherRowRefuses()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* plain = db.add(QStringLiteral("plain"));
    ViewHost host;
    host.showTopic(db.root());
    auto* button = new CurrentMarkButton(CurrentMarkButton::cm_EMPTY_BIN);
    host.scene->addCurrentMark(button);
    // Without a row nothing happens.
    QVERIFY(button->onPressed());
    QVERIFY(services.calls.isEmpty());
    vlmtest::MessageCapture log;
    button->place(host.row(plain), 0);
    QVERIFY(button->onPressed());
    QVERIFY(services.calls.isEmpty());
    QVERIFY(log.contains(QStringLiteral("expected Recycle plain")));
    // Hidden, it forgets the row.
    button->hide();
    QVERIFY(!button->target());
    QVERIFY(!button->isVisible());
}

void TstMarks::cloudsSurroundTheNode_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QRectF>("box");
    QTest::newRow("selected node") << 1 << QRectF(0, 0, 200, 100);
    QTest::newRow("root node") << 2 << QRectF(0, 0, 80, 40);
    QTest::newRow("current item") << 3 << QRectF(0, 0, 200, 100);
}

void TstMarks::cloudsSurroundTheNode()
{
    QFETCH(int, kind);
    QFETCH(QRectF, box);
    Ref<ktTopic> item(new ktTopic(QStringLiteral("node")));
    OutlineSceneBase scene(nullptr);
    OutlinePanel panel(&scene, 0);
    auto* node = new BoxRow(item, &panel, box);
    scene.addItem(node);
    node->setPos(300, 150);
    auto* cloud = new CurrentMarkCloud(kind);
    scene.addItem(cloud);
    cloud->hide();
    QCOMPARE(cloud->place(node, 77), 0.0);
    QVERIFY(cloud->isVisible());
    QVERIFY(!cloud->target());
    QCOMPARE(cloud->opacity(), 0.5);
    QCOMPARE(cloud->zValue(), -1.0);
    // Centred on the node, a tenth larger, or one row height larger.
    const QRectF around = cloud->mapRectToScene(cloud->rect());
    const QRectF n = node->sceneBoundingRect();
    QCOMPARE(around.center(), n.center());
    const double grow = kind == 3 ? dbp::row_height() : 0.1 * box.width();
    QCOMPARE(around.width(), box.width() + grow);
    QCOMPARE(around.height(), box.height() + (kind == 3 ? grow : 0.1 * box.height()));
}

void TstMarks::cloudPictures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QColor>("outer");
    QTest::newRow("selected node") << 1 << QColor(0xB6, 0xBD, 0xD2);
    QTest::newRow("root node") << 2 << QColor(0xC0, 0xC0, 0x80);
    QTest::newRow("current item") << 3 << QColor(0xFF, 0xFF, 0xC0);
}

void TstMarks::cloudPictures()
{
    QFETCH(int, kind);
    QFETCH(QColor, outer);
    CurrentMarkCloud cloud(kind);
    cloud.setRect(0, 0, 200, 100);
    const QImage image = paintItem(&cloud, QSize(200, 100), Qt::white);
    if (kind == 3) {
        // A dotted frame two units in: the frame's colour on its line, the
        // background inside and outside it.
        QCOMPARE(image.pixel(100, 50), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));
        int onLine = 0;
        for (int x = 10; x < 190; ++x)
            onLine += sameColor(image.pixel(x, 2), outer, 8) ? 1 : 0;
        QVERIFY(onLine > 20);
        QVERIFY(onLine < 170); // dotted, not solid
    } else {
        // The painter's background in the middle, the outer colour at the
        // corners, and nothing else in between.
        QCOMPARE(image.pixel(100, 50), qRgb(255, 255, 255));
        QVERIFY(sameColor(image.pixel(1, 1), outer, 2));
        QVERIFY(sameColor(image.pixel(198, 98), outer, 2));
        const QRgb halfway = image.pixel(100, 90);
        QVERIFY(qRed(halfway) <= 255 && qRed(halfway) >= outer.red() - 2);
    }
}

void TstMarks::pressesGoThroughToTheItemsBelow()
{
    SceneServices services;
    OutlineSceneBase scene(nullptr);
    OutlinePanel panel(&scene, 0);
    auto* below = new QGraphicsRectItem(0, 0, 100, 100);
    below->setFlag(QGraphicsItem::ItemIsSelectable, true);
    scene.addItem(below);
    QPainterPath path;
    path.moveTo(0, 50);
    path.lineTo(100, 50);
    auto* edge = new GEdge(&panel, path);
    edge->setWidth(9);
    auto* cloud = new CurrentMarkCloud(1);
    cloud->setRect(0, 0, 100, 100);
    scene.addItem(cloud);
    auto* frame = new TitleEditFrame;
    frame->setRect(0, 0, 100, 100);
    scene.addItem(frame);
    const QList<QGraphicsItem*> over{edge, cloud, frame};
    // Each in turn lies over the box; the box takes the press.
    for (QGraphicsItem* item : over) {
        for (QGraphicsItem* other : over) {
            other->setVisible(other == item);
            other->setZValue(1);
        }
        scene.clearSelection();
        QCOMPARE(scene.itemAt(QPointF(50, 50), QTransform()), item);
        QVERIFY(pressAt(scene, QPointF(50, 50)));
        QVERIFY2(below->isSelected(), qPrintable(QString::number(item->type())));
    }
}

void TstMarks::arrowBarbs_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QPointF>("first");
    QTest::addColumn<QPointF>("second");
    QTest::newRow("right") << QPointF(0, 0) << QPointF(100, 0) << QPointF(92.12, -1.39) << QPointF(92.12, 1.39);
    QTest::newRow("down") << QPointF(5, 5) << QPointF(5, 50) << QPointF(6.39, 42.12) << QPointF(3.61, 42.12);
    QTest::newRow("left") << QPointF(100, 10) << QPointF(0, 10) << QPointF(7.88, 11.39) << QPointF(7.88, 8.61);
}

void TstMarks::arrowBarbs()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QPointF, first);
    QFETCH(QPointF, second);
    OutlineSceneBase scene(nullptr);
    OutlinePanel panel(&scene, 0);
    auto* arrow = new GEdgeArrow(&panel, 2, from, to);
    QCOMPARE(arrow->scene(), &scene);
    QCOMPARE(arrow->zValue(), 0.05);
    QVERIFY(!arrow->isEnabled());
    QCOMPARE(arrow->width(), 2);
    // An open V: barb, tip, barb.
    const QPainterPath p = arrow->path();
    QCOMPARE(p.elementCount(), 3);
    auto near = [](const QPointF& a, const QPointF& b) { return QLineF(a, b).length() < 0.01; };
    QVERIFY2(near(p.elementAt(0), first), qPrintable(QStringLiteral("%1 %2").arg(p.elementAt(0).x).arg(p.elementAt(0).y)));
    QVERIFY(near(p.elementAt(1), to));
    QVERIFY(near(p.elementAt(2), second));
    QVERIFY(p.elementAt(1).isLineTo() && p.elementAt(2).isLineTo());
    // Re-aimed, it follows.
    arrow->updateArrow(to, from);
    QVERIFY(near(arrow->path().elementAt(1), from));
}

void TstMarks::edgePens()
{
    SceneServices services;
    OutlineSceneBase scene(nullptr);
    OutlinePanel panel(&scene, 0);
    QPainterPath path;
    path.moveTo(10, 20);
    path.lineTo(90, 20);
    auto* edge = new GEdge(&panel, path);
    QCOMPARE(edge->scene(), &scene);
    QCOMPARE(edge->zValue(), -1.0);
    QCOMPARE(edge->width(), 1);
    const QColor highlight = services.themeHighlightColor();
    QImage image = paintItem(edge, QSize(100, 40));
    QVERIFY(sameColor(image.pixel(50, 20), highlight, 60));
    QCOMPARE(st::inkIn(image, image.rect()).height(), 1);
    // Width 5 without a pen; a shared pen is used as it is.
    edge->setWidth(5);
    image = paintItem(edge, QSize(100, 40));
    QVERIFY(qAbs(st::inkIn(image, image.rect()).height() - 5) <= 1);
    QVERIFY(edge->boundingRect().height() >= 5);
    const QPen pen(QColor(0x80, 0x80, 0xc0), 3);
    edge->setSharedPen(&pen);
    image = paintItem(edge, QSize(100, 40));
    QVERIFY(sameColor(image.pixel(50, 20), pen.color()));
    QVERIFY(qAbs(st::inkIn(image, image.rect()).height() - 3) <= 1);

    // The arrow is one unit wider than its edge, with square caps.
    auto* arrow = new GEdgeArrow(&panel, 1, QPointF(0, 20), QPointF(60, 20));
    QCOMPARE(arrow->paintPen().width(), 2);
    QCOMPARE(arrow->paintPen().capStyle(), Qt::SquareCap);
    QCOMPARE(arrow->paintPen().joinStyle(), Qt::BevelJoin);
    image = paintItem(arrow, QSize(100, 40));
    const st::Ink ink = st::inkIn(image, image.rect());
    QVERIFY(ink.right >= 60 && ink.right <= 62);
    QVERIFY(ink.left >= 50 && ink.left <= 53);
}

void TstMarks::titleFramePicture()
{
    TitleEditFrame frame;
    frame.setRect(10, 10, 100, 30);
    const QImage image = paintItem(&frame, QSize(130, 60));
    const QColor c = QColor(0x31, 0x6a, 0xc5).darker(200);
    QVERIFY(sameColor(image.pixel(60, 10), c, 2));
    QVERIFY(sameColor(image.pixel(10, 25), c, 2));
    QCOMPARE(image.pixel(60, 25), qRgb(255, 255, 255));
}

void TstMarks::genieLastFrameIsTheSource_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("300 x 225") << 300 << 225;
    QTest::newRow("one row") << 40 << 1;
    QTest::newRow("tall") << 17 << 311;
}

void TstMarks::genieLastFrameIsTheSource()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const quint32 seed = 2871;
    qInfo("seed %u", seed);
    const QImage source = noise(width, height, seed);
    GenieItem genie;
    genie.setSource(QPixmap::fromImage(source));
    genie.setRect(0, 0, width, height);
    genie.prepare();
    genie.renderFrame(255);
    QCOMPARE(genie.frameImage(), source);
    // The item paints its frame at its origin.
    QImage painted(width, height, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    QPainter p(&painted);
    genie.paint(&p, nullptr, nullptr);
    p.end();
    QCOMPARE(painted, source);
}

void TstMarks::genieFramesRiseFromTheBottom()
{
    const int w = 120, h = 90;
    const QImage source = noise(w, h, 17);
    QSet<QRgb> colours;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            colours.insert(source.pixel(x, y));
    GenieItem genie;
    genie.setSource(QPixmap::fromImage(source));
    genie.setRect(0, 0, w, h);
    genie.prepare();
    int previousTop = h;
    for (int step : {0, 40, 100, 128, 200, 254}) {
        genie.renderFrame(step);
        const QImage& f = genie.frameImage();
        const int r = 255 - step;
        const int top = h * r / 256;
        int firstPainted = -1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb px = f.pixel(x, y);
                if (qAlpha(px) == 0)
                    continue;
                // Only source pixels, and nothing above the frame's top.
                QVERIFY(colours.contains(px));
                QVERIFY2(y >= top, qPrintable(QStringLiteral("step %1 row %2").arg(step).arg(y)));
                if (firstPainted < 0)
                    firstPainted = y;
            }
        }
        QVERIFY(firstPainted >= 0);
        QVERIFY(firstPainted <= previousTop);
        previousTop = firstPainted;
        // Every painted row ends at the frame's right edge.
        QVERIFY(qAlpha(f.pixel(w - 1, h - 1)) != 0);
    }
    // At step 0 next to nothing shows: the bottom row only.
    genie.renderFrame(0);
    QCOMPARE(st::inkIn(genie.frameImage(), genie.frameImage().rect(), 0).top, h - 1);
}

void TstMarks::genieNeedsAFrameAsLargeAsTheSource()
{
    GenieItem genie;
    // Nothing prepared: nothing happens.
    genie.renderFrame(100);
    QVERIFY(genie.frameImage().isNull());
    genie.setSource(QPixmap::fromImage(noise(50, 40, 3)));
    genie.setRect(0, 0, 30, 20);
    genie.prepare();
    QCOMPARE(genie.frameImage().size(), QSize(30, 20));
    genie.renderFrame(255);
    QVERIFY(st::inkIn(genie.frameImage(), genie.frameImage().rect(), 0).empty());
    // A wider frame: the last frame is the source at the top left.
    genie.setRect(0, 0, 80, 40);
    genie.prepare();
    genie.renderFrame(255);
    QCOMPARE(genie.frameImage().copy(0, 0, 50, 40), genie.sourceImage());
}

void TstMarks::genieTimeLine()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* a = db.add(QStringLiteral("A"));
    QVERIFY(st::addPicture(a));
    ViewHost host;
    host.showTopic(db.root());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTimeLine* line = host.scene->genieTimeLine();
    QVERIFY(!host.scene->isGenieEnabled());
    QCOMPARE(line->duration(), 1000);
    host.scene->enableGenie();
    QVERIFY(host.scene->isGenieEnabled());
    QCOMPARE(line->duration(), 800);
    QCOMPARE(line->startFrame(), 0);
    QCOMPARE(line->endFrame(), 255);
    QCOMPARE(line->easingCurve().type(), QEasingCurve::OutCurve);
    {
        vlmtest::MessageCapture log;
        line->setDuration(300);
        host.scene->enableGenie();
        QVERIFY(log.contains(QStringLiteral("enable genie only once")));
        QCOMPARE(line->duration(), 300);
    }

    // The time line moves the preview from its start along its step and
    // ends with the picture itself.
    const QPointF start(-400, 0);
    host.scene->showGenie(host.row(a), start);
    GenieItem* preview = host.scene->geniePreview();
    QVERIFY(preview);
    QCOMPARE(line->state(), QTimeLine::Running);
    QTRY_COMPARE(line->state(), QTimeLine::NotRunning);
    QCOMPARE(preview->pos(), start + 255 * host.scene->genieStep());
    QCOMPARE(preview->frameImage(), preview->sourceImage());
    host.scene->updateGenieEffect(0);
    QCOMPARE(preview->pos(), start);
    QVERIFY(st::inkIn(preview->frameImage(), QRect(0, 0, 300, 200), 0).empty());
}

QTEST_MAIN(TstMarks)
#include "tst_marks.moc"
