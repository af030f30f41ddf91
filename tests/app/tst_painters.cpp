// The painting helpers, checked in pictures painted into a QImage with
// expectations taken from the row height and font metrics the code uses:
// check boxes and progress bars, priority marks, project discs, fitted
// pixmaps, thumbnails with their wait and missing marks, the theme's
// contrast colour, the text painters with the filter highlighting, and the
// outline filter.
#include "app/mark-painters.h"
#include "app/outline-filter.h"
#include "app/text-painters.h"
#include "app/vlm-model.h"
#include "appfixture.h"
#include "frame/fonts.h"
#include "frame/shared-pixmaps.h"
#include "model/ktimage.h"
#include "refs.h"
#include "vlm-resources.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtTest>

#include <functional>

using at::RecordingServices;
using vlmtest::Ref;

namespace {
const QColor kWhite(Qt::white);
// The colour tests compare pixels with these values exactly, so a new shade in the painters has to
// be copied here as well.
const QColor kBarBack(0x80, 0x80, 0xc0);
const QColor kBarDone(0x80, 0xc0, 0x80);
const QColor kDiscDone(0x78, 0xc5, 0x20);
const QColor kDiscTodo(0xf7, 0xac, 0x64);

// Runs the callback on a white ARGB32 image and returns the result. Expected and actual pictures
// both come from here, so they share format and background and can be compared as whole images
// with QCOMPARE.
QImage paint(const QSize& size, const std::function<void(QPainter*)>& draw)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(kWhite);
    QPainter p(&image);
    draw(&p);
    // Painting has to finish before the image is returned; otherwise the painter would still be
    // active on it at the return.
    p.end();
    return image;
}

// The reference for "nothing was drawn": the same white picture, made with a callback that does
// nothing.
QImage blank(const QSize& size)
{
    return paint(size, [](QPainter*) {});
}

// Loads a mark straight from the resource directory, for drawing expectations by hand. A file that
// can't be read gives a null pixmap, which paints nothing, so tests that rely on a mark also check
// that their picture differs from a blank one.
QPixmap resource(const QString& name)
{
    vlm::initResources();
    return QPixmap(dbp::resourceRoot() + name);
}

// The rows and columns that hold a colour other than white.
struct Extent {
    // The edges are inclusive pixel positions. The start values lie beyond any pixel, so the first
    // match sets all four; without a match right stays -1, which empty() tests.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};
// Scans every pixel and widens the extent around those that match. Without a predicate anything
// not purely white counts, including faint antialiased edges.
Extent inked(const QImage& image, const std::function<bool(QColor)>& match = {})
{
    Extent e;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (match ? match(c) : c != kWhite) {
                e.left = qMin(e.left, x);
                e.right = qMax(e.right, x);
                e.top = qMin(e.top, y);
                e.bottom = qMax(e.bottom, y);
            }
        }
    return e;
}

// Accepts only strongly red pixels. A glyph edge half blended with white, about (255, 128, 128),
// fails the green and blue limits, so measured text extents cover the solid strokes only.
bool isRed(QColor c)
{
    return c.red() > 150 && c.green() < 100 && c.blue() < 100;
}
} // namespace

// Qt Test runs the private slots in order of declaration, with initTestCase first, and feeds each
// test the rows of the slot named like it plus "_data". A new test has to be declared as a slot
// here or it will not run.
class TstPainters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void checkBoxBar_data();
    void checkBoxBar();
    void checkBoxDoneShowsOnlyTheCheck();
    void itemCheckBox();
    void priorityMarks();
    void projectDisc_data();
    void projectDisc();
    void projectDiscRefusals();
    void fittedSize_data();
    void fittedSize();
    void fittedPixmapDrawnAtTopLeft();
    void thumbnails();
    void contrastColor_data();
    void contrastColor();
    void highlightFormats();
    void highlightedLine();
    void highlightedLineStopsAtLineFeed();
    void wrappedTextWithPrefix();
    void wrappedTextOnlyWholeLines();
    void wrappedTextExclusion();
    void outlineFilter();

private:
    // Row height in pixels, set once in initTestCase; the tests derive their rectangles and
    // picture sizes from it.
    int rh = 0;
};

void TstPainters::initTestCase()
{
    rh = dbp::row_height();
    // The bar test needs this room: its bar starts 10 pixels above the bottom row of the mark
    // square. At a row height of 13 the square covers rows 4 to 16 and the bar rows 6 to 12, still
    // inside.
    QVERIFY(rh > 12);
}

void TstPainters::checkBoxBar_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("doneWidth");
    // The bar runs from left + 1 to right - 2 of a square one row high, which leaves the row
    // height less 3. For a row height of 20 that is 17 pixels: 50 % gives int(8.5) = 8, 99 % gives
    // int(16.83) = 16, and 1 % would give 0 but is raised to the minimum of 2.
    const int barWidth = dbp::row_height() - 3;
    QTest::newRow("1 % is 2 pixels") << 1 << 2;
    QTest::newRow("50 %") << 50 << qMax(2, int(barWidth * 0.5));
    QTest::newRow("99 %") << 99 << qMax(2, int(barWidth * 0.99));
}

void TstPainters::checkBoxBar()
{
    QFETCH(int, percent);
    QFETCH(int, doneWidth);
    // The rectangle is larger than one row on purpose: the mark must keep to a square of one row
    // height at its top left instead of stretching.
    const QImage image = paint(QSize(rh + 10, rh + 10), [&](QPainter* p) {
        draw_check_box(p, QRect(3, 4, 3 * rh, 2 * rh), false, percent, false);
    });
    // The bar: from left + 1 to right - 2 of the mark square, 7 pixels high
    // ending 4 pixels above its bottom.
    const QRect square(3, 4, rh, rh);
    // With a row height of 20 the square covers x 3 to 22 and y 4 to 23, so the bar covers x 4 to
    // 20 and y 13 to 19. QRect built from two points includes both corners, which matches the
    // inclusive edges of Extent.
    const QRect bar(QPoint(square.left() + 1, square.bottom() - 10), QPoint(square.right() - 2, square.bottom() - 4));
    QCOMPARE(bar.height(), 7);
    const Extent done = inked(image, [](QColor c) { return c == kBarDone; });
    const Extent back = inked(image, [](QColor c) { return c == kBarBack; });
    QCOMPARE(QRect(QPoint(done.left, done.top), QPoint(done.right, done.bottom)),
             QRect(bar.left(), bar.top(), doneWidth, bar.height()));
    // The background begins right after the done part. This needs at least one background pixel,
    // which 99 % still leaves because the width is cut down, not rounded.
    QCOMPARE(back.left, bar.left() + doneWidth);
    QCOMPARE(back.right, bar.right());
    // All ink together is exactly the bar, so no box or check was drawn beside it.
    QCOMPARE(QRect(QPoint(inked(image).left, inked(image).top), QPoint(inked(image).right, inked(image).bottom)),
             bar);

    // Nothing at 0 %.
    QCOMPARE(paint(image.size(), [&](QPainter* p) { draw_check_box(p, QRect(3, 4, rh, rh), false, 0, false); }),
             blank(image.size()));
}

void TstPainters::checkBoxDoneShowsOnlyTheCheck()
{
    const QSize size(rh + 4, rh + 4);
    const QRect r(1, 1, rh, rh);
    const QImage done = paint(size, [&](QPainter* p) { draw_check_box(p, r, true, 100, false); });
    const QImage check = paint(size, [&](QPainter* p) { p->drawPixmap(r, resource(QStringLiteral("check.png"))); });
    QCOMPARE(done, check);
    // If check.png failed to load, both pictures above would be white and equal; this rules that
    // out.
    QVERIFY(done != blank(size));
    const QImage boxed = paint(size, [&](QPainter* p) { draw_check_box(p, r, true, 100, true); });
    const QImage expected = paint(size, [&](QPainter* p) {
        // The box goes first and the check on top of it, the order the painter has to follow as
        // well.
        p->drawPixmap(r, resource(QStringLiteral("box-rect.png")));
        p->drawPixmap(r, resource(QStringLiteral("check.png")));
    });
    QCOMPARE(boxed, expected);
}

void TstPainters::itemCheckBox()
{
    const QSize size(rh + 4, rh + 4);
    const QRect r(1, 1, rh, rh);
    // Expectations are stated through draw_check_box, which the two tests before this one check
    // pixel by pixel. What remains to be tested here is which done, percent and box arguments an
    // item leads to.
    auto drawItem = [&](ktItem* item) { return paint(size, [&](QPainter* p) { draw_item_check_box(item, r, p); }); };
    auto drawBox = [&](bool done, int percent, bool box) {
        return paint(size, [&](QPainter* p) { draw_check_box(p, r, done, percent, box); });
    };

    Ref<ktTopic> plain(new ktTopic(QStringLiteral("plain")));
    QCOMPARE(drawItem(plain), blank(size));
    Ref<ktTopic> todo(new ktTopic(QStringLiteral("todo")));
    // An item with a to-do gets the box, empty at 0 % and with the check at 100 %; the plain topic
    // above gets neither.
    todo->setToDo(1, 0);
    QCOMPARE(drawItem(todo), drawBox(false, 0, true));
    todo->setToDoDonePercent(100);
    QCOMPARE(drawItem(todo), drawBox(true, 100, true));

    // Tasks of a project: a bar, or the check alone when complete.
    Ref<ktTopic> task(new ktTopic(QStringLiteral("task")));
    // A project member has no box: 0 % draws nothing, 40 % the bar, 100 % the check alone.
    task->setProjectMember(true);
    QCOMPARE(drawItem(task), blank(size));
    task->setToDoDonePercent(40);
    QCOMPARE(drawItem(task), drawBox(false, 40, false));
    task->setToDoDonePercent(100);
    QCOMPARE(drawItem(task), drawBox(true, 100, false));
    // A summary task shows nothing of its own.
    auto* child = new ktTopic(QStringLiteral("child"));
    // The task is still at 100 % from the step before and drew a check there; gaining a child is
    // what makes it blank.
    QVERIFY(task->appendChild(child));
    QCOMPARE(drawItem(task), blank(size));
}

void TstPainters::priorityMarks()
{
    const QSize size(2 * rh, 2 * rh);
    // Wider than it is high, so the test also shows that the mark is drawn in a square of the
    // rectangle's height at its left edge, here x 2 and y 3.
    const QRect r(2, 3, 2 * rh - 4, rh);
    auto drawItem = [&](ktItem* item) { return paint(size, [&](QPainter* p) { draw_priority_mark(item, r, p); }); };
    auto drawMark = [&](const QString& name) {
        return paint(size, [&](QPainter* p) { p->drawPixmap(QRect(2, 3, rh, rh), resource(name)); });
    };
    Ref<ktTopic> item(new ktTopic(QStringLiteral("item")));
    QCOMPARE(drawItem(item), blank(size));
    // The first argument selects the mark: 1 draws nothing, 2 and 3 each have a picture of their
    // own.
    item->setToDo(1, 0);
    QCOMPARE(drawItem(item), blank(size));
    item->setToDo(2, 0);
    QCOMPARE(drawItem(item), drawMark(QStringLiteral("red-exclamation.png")));
    item->setToDo(3, 0);
    QCOMPARE(drawItem(item), drawMark(QStringLiteral("exclamation-in-circle.png")));
    QVERIFY(drawItem(item) != blank(size));
    // Completing the item removes its mark although it was last set to 3.
    item->setToDoDonePercent(100);
    QCOMPARE(drawItem(item), blank(size));
}

void TstPainters::projectDisc_data()
{
    QTest::addColumn<QList<int>>("tasks");
    QTest::addColumn<QString>("quadrants"); // upper right, upper left, lower left, lower right
    // 50 and 0 average to 25 %, one quadrant. The done part starts at the right and grows
    // counter-clockwise, so the upper right turns green first and, at 50 %, the upper left
    // follows.
    QTest::newRow("50 % and 0 %: a quarter pie") << QList<int>{50, 0} << "GOOO";
    QTest::newRow("one at 50 %: half") << QList<int>{50} << "GGOO";
    QTest::newRow("all done: full disc") << QList<int>{100, 100} << "GGGG";
    QTest::newRow("no tasks: an empty circle") << QList<int>{} << "WWWW";
}

void TstPainters::projectDisc()
{
    QFETCH(QList<int>, tasks);
    QFETCH(QString, quadrants);
    Ref<ktTopic> project(ktTopic::newProjectTopic(QStringLiteral("project")));
    for (int done : tasks) {
        auto* t = new ktTopic(QStringLiteral("task"));
        QVERIFY(project->appendChild(t));
        t->setToDoDonePercent(done);
    }
    // Confirms that the appended tasks are counted by the project before the disc is judged by
    // them.
    QCOMPARE(project->summaryCount(), tasks.size());
    const QImage image =
        paint(QSize(110, 110), [&](QPainter* p) { draw_project_progress(project, p, QRect(5, 5, 100, 100)); });
    const QPoint centre(55, 55);
    // Each probe is 20 pixels off the centre on both axes, about 28 from the middle of a disc of
    // radius 50. That keeps it clear of the outline and of slice edges along the axes, where
    // blended colours would occur. The order matches the letters of the quadrants column.
    const QPoint probes[4] = {centre + QPoint(20, -20), centre + QPoint(-20, -20), centre + QPoint(-20, 20),
                              centre + QPoint(20, 20)};
    QString got;
    for (const QPoint& pt : probes) {
        const QColor c = image.pixelColor(pt);
        // The colour must match exactly; a blended or unexpected one becomes '?' and fails the
        // comparison with a readable string.
        got += c == kDiscDone ? 'G' : c == kDiscTodo ? 'O' : c == kWhite ? 'W' : '?';
    }
    QCOMPARE(got, quadrants);
    // The outline is drawn in every case.
    QVERIFY(image.pixelColor(5, 55).value() < 0xc0 || image.pixelColor(6, 55).value() < 0xc0);
}

void TstPainters::projectDiscRefusals()
{
    // Created before the drawing calls so that it collects their error messages. Both calls must
    // leave the picture untouched and report one error each, in call order.
    vlmtest::MessageCapture capture;
    Ref<ktTopic> topic(new ktTopic(QStringLiteral("plain topic")));
    const QSize size(40, 40);
    QCOMPARE(paint(size, [&](QPainter* p) { draw_project_progress(topic, p, QRect(0, 0, 40, 40)); }), blank(size));
    QCOMPARE(paint(size, [&](QPainter* p) { draw_project_progress(nullptr, p, QRect(0, 0, 40, 40)); }), blank(size));
    QCOMPARE(capture.errors().size(), 2);
    QVERIFY(capture.errors().at(0).endsWith(QStringLiteral(":expected topic project")));
    QVERIFY(capture.errors().at(1).endsWith(QStringLiteral(":expected topic")));
}

void TstPainters::fittedSize_data()
{
    QTest::addColumn<QSize>("pixmap");
    QTest::addColumn<QSize>("rect");
    QTest::addColumn<QSize>("drawn");
    // The smaller of the two side ratios decides: 200/2000 = 0.1 and 200/1000 = 0.2, so the
    // picture is scaled by 0.1 to 200 x 100.
    QTest::newRow("wide into square") << QSize(2000, 1000) << QSize(200, 200) << QSize(200, 100);
    // Here the height limits: 300/1000 = 0.3 but 400/2000 = 0.2, which gives 200 x 400.
    QTest::newRow("tall into portrait") << QSize(1000, 2000) << QSize(300, 400) << QSize(200, 400);
    QTest::newRow("wide into a low strip") << QSize(2000, 1000) << QSize(400, 100) << QSize(200, 100);
    QTest::newRow("smaller: never enlarged") << QSize(50, 40) << QSize(200, 200) << QSize(50, 40);
    QTest::newRow("square into a narrow column") << QSize(1000, 1000) << QSize(200, 400) << QSize(200, 200);
    // A picture or rectangle without area yields the default QSize, which is invalid (-1 x -1),
    // not 0 x 0.
    QTest::newRow("no height") << QSize(10, 0) << QSize(200, 200) << QSize();
    QTest::newRow("no room") << QSize(10, 10) << QSize(200, 0) << QSize();
}

void TstPainters::fittedSize()
{
    QFETCH(QSize, pixmap);
    QFETCH(QSize, rect);
    QFETCH(QSize, drawn);
    QCOMPARE(fitted_pixmap_size(pixmap, rect), drawn);
}

void TstPainters::fittedPixmapDrawnAtTopLeft()
{
    QPixmap wide(2000, 1000);
    wide.fill(Qt::red);
    const QImage image =
        paint(QSize(250, 250), [&](QPainter* p) { draw_pixmap_fitted(wide, p, QRect(10, 20, 200, 200)); });
    const Extent e = inked(image);
    // The free space stays below the picture: centring it would have moved its top from 20 to 70.
    QCOMPARE(QRect(QPoint(e.left, e.top), QPoint(e.right, e.bottom)), QRect(10, 20, 200, 100));
    QPixmap small(50, 40);
    small.fill(Qt::blue);
    const Extent s = inked(
        paint(QSize(250, 250), [&](QPainter* p) { draw_pixmap_fitted(small, p, QRect(10, 20, 200, 200)); }));
    QCOMPARE(QRect(QPoint(s.left, s.top), QPoint(s.right, s.bottom)), QRect(10, 20, 50, 40));
}

void TstPainters::thumbnails()
{
    at::AppDb db;
    ktTopic* owner = db.add(QStringLiteral("album"));
    auto* missingFile = new ktImageAttachment(QStringLiteral("missing.png"));
    owner->addImage(missingFile);
    auto* image = new ktImageAttachment(QStringLiteral("picture.png"));
    owner->addImage(image);
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 200));
    // Only this attachment gets a file on disk; missingFile stays without one. At 400 x 300 the
    // picture has the proportions of the 200 x 150 rectangle, so a fitted copy can fill it
    // completely.
    QVERIFY(picture.save(image->imageFilePath()));

    const QSize size(200, 150);
    const QRect r(0, 0, 200, 150);
    // The 47-pixel marks are centred by the rectangle's inclusive edges.
    const QPoint markAt(r.left() + (r.right() - r.left() - 47) / 2, r.top() + (r.bottom() - r.top() - 47) / 2);
    auto mark = [&](const QString& name) {
        return paint(size, [&](QPainter* p) { p->drawPixmap(markAt, resource(name)); });
    };
    const QImage missing = mark(QStringLiteral("pazzle.png"));
    const QImage pending = mark(QStringLiteral("wait-blue.png"));
    // The comparisons below mean something only if both marks were loaded and look different.
    QVERIFY(missing != blank(size) && pending != blank(size) && missing != pending);

    // No file: the missing mark in every size.
    QCOMPARE(paint(size, [&](QPainter* p) { draw_thumbnail1(missingFile, p, r); }), missing);
    QCOMPARE(paint(size, [&](QPainter* p) { draw_thumbnail2(missingFile, p, r); }), missing);
    QCOMPARE(paint(size, [&](QPainter* p) { draw_thumbnail3(missingFile, p, r); }), missing);

    // With a file: the picture of that size, fitted at the top left.
    const QImage small = paint(size, [&](QPainter* p) { draw_thumbnail1(image, p, r); });
    Extent e = inked(small);
    QCOMPARE(QRect(QPoint(e.left, e.top), QPoint(e.right, e.bottom)), QRect(0, 0, 100, 75));
    // A loose limit instead of the exact 200, leaving room for changes of colour in the stored
    // thumbnail.
    QVERIFY(small.pixelColor(50, 40).blue() > 150);
    e = inked(paint(size, [&](QPainter* p) { draw_thumbnail3(image, p, r); }));
    QCOMPARE(QRect(QPoint(e.left, e.top), QPoint(e.right, e.bottom)), QRect(0, 0, 200, 150));
    // draw_image_thumb cuts a floating rectangle to whole pixels.
    QCOMPARE(paint(size, [&](QPainter* p) { draw_image_thumb(image, p, QRectF(0.6, 0.2, 199.7, 149.9)); }), small);

    // While a download is pending the wait mark shows, also over a picture.
    image->markFileUpdated(true);
    QVERIFY(image->isDownloadPending());
    QCOMPARE(paint(size, [&](QPainter* p) { draw_thumbnail1(image, p, r); }), pending);
    QCOMPARE(paint(size, [&](QPainter* p) { draw_thumbnail2(image, p, r); }), pending);
}

void TstPainters::contrastColor_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::black);
    // White and nearly white share a fixed dark grey, while the other rows expect darker(300),
    // which divides the brightness by three. Black stays black under that division.
    QTest::newRow("white") << QColor(Qt::white) << QColor(0x40, 0x40, 0x40);
    QTest::newRow("nearly white") << QColor(250, 250, 250) << QColor(0x40, 0x40, 0x40);
    QTest::newRow("grey") << QColor(0x80, 0x80, 0x80) << QColor(0x80, 0x80, 0x80).darker(300);
    QTest::newRow("dark blue") << QColor(0x20, 0x20, 0x60) << QColor(0x20, 0x20, 0x60).darker(300);
}

void TstPainters::contrastColor()
{
    QFETCH(QColor, background);
    QFETCH(QColor, expected);
    RecordingServices services;
    // theme_contrast_color() takes no argument; the background reaches it through this services
    // object, which therefore has to exist before the call.
    services.background = background;
    QCOMPARE(theme_contrast_color(), expected);
}

void TstPainters::highlightFormats()
{
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter p(&image);
    TextFormats formats;
    // "ana" occurs in "Banana" at 1 and, overlapping, at 3. Only the first is marked, because the
    // search goes on behind a match.
    add_highlight_formats(QStringLiteral("ana"), &p, QStringLiteral("Banana"), 0, formats);
    QCOMPARE(formats.size(), 1);
    QCOMPARE(formats[0].start, 1);
    QCOMPARE(formats[0].length, 3);
    // 75 is QFont::Bold on the weight scale of Qt 5.
    QCOMPARE(formats[0].format.fontWeight(), 75);
    QCOMPARE(formats[0].format.foreground().color(), QColor(Qt::red));

    // The function appends to the list, so it is cleared before each new case.
    formats.clear();
    add_highlight_formats(QStringLiteral("AN"), &p, QStringLiteral("banana"), 0, formats);
    QCOMPARE(formats.size(), 2);
    QCOMPARE(formats[1].start, 3);
    formats.clear();
    // The search starts at position 2 and so misses the match at 1. The reported start of 3 still
    // counts from the beginning of the text, not from the offset.
    add_highlight_formats(QStringLiteral("an"), &p, QStringLiteral("banana"), 2, formats);
    QCOMPARE(formats.size(), 1);
    QCOMPARE(formats[0].start, 3);
    // The prefix format is appended behind the existing ones though it starts at 0, so the list is
    // not sorted by position.
    add_prefix_format(&p, 3, formats);
    QCOMPARE(formats.last().start, 0);
    QCOMPARE(formats.last().length, 3);
    QCOMPARE(formats.last().format.fontWeight(), 75);
    // The text looked for comes first, the text searched second.
    QVERIFY(contains_no_case(QStringLiteral("NAN"), QStringLiteral("Banana")));
    QVERIFY(!contains_no_case(QStringLiteral("x"), QStringLiteral("Banana")));
    // A single blank counts as text; only the empty string is tested as having none.
    QVERIFY(has_text(QStringLiteral(" ")) && !has_text(QString()));
}

void TstPainters::highlightedLine()
{
    const QFont font = *dbp::main_font();
    const QSize size(300, 3 * rh);
    const QRectF r(4, 2, 280, 2 * rh);
    int width = 0;
    const QImage marked = paint(size, [&](QPainter* p) {
        p->setFont(font);
        width = draw_highlighted_text(QStringLiteral("ana"), p, r, QStringLiteral("Banana"), Qt::AlignLeft);
    });
    // The return value is the width of the rectangle, 280, not the width of the drawn word.
    QCOMPARE(width, int(r.width()));
    // Red from after "B" to the end of the bold "ana", and nowhere else.
    const QFontMetrics fm(font);
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    const QFontMetrics bm(bold);
    const Extent red = inked(marked, isRed);
    QVERIFY(!red.empty());
    // "B" is measured in the normal font and "ana" in the bold one, since only the match is bold.
    // The check below allows one pixel on each side for rounding and glyph overhang.
    const int from = int(r.left()) + fm.horizontalAdvance(QStringLiteral("B"));
    const int to = from + bm.horizontalAdvance(QStringLiteral("ana"));
    QVERIFY2(red.left >= from - 1 && red.right <= to + 1,
             qPrintable(QStringLiteral("red %1..%2, expected %3..%4").arg(red.left).arg(red.right).arg(from).arg(to)));

    // Upper-case filters mark lower-case text; an empty filter marks nothing.
    QVERIFY(!inked(paint(size, [&](QPainter* p) {
                       p->setFont(font);
                       draw_highlighted_text(QStringLiteral("ANA"), p, r, QStringLiteral("Banana"), Qt::AlignLeft);
                   }),
                   isRed)
                 .empty());
    const QImage plain = paint(size, [&](QPainter* p) {
        p->setFont(font);
        draw_highlighted_text(QString(), p, r, QStringLiteral("Banana"), Qt::AlignLeft);
    });
    QVERIFY(inked(plain, isRed).empty());
    // With an empty filter the highlighting painter has to give the same pixels as the plain line
    // painter.
    QCOMPARE(plain, paint(size, [&](QPainter* p) {
                 p->setFont(font);
                 draw_text_line(p, r, QStringLiteral("Banana"), Qt::AlignLeft);
             }));
    // The line is clipped to the rectangle.
    const QImage clipped = paint(size, [&](QPainter* p) {
        p->setFont(font);
        draw_text_line(p, QRectF(4, 2, 280, 4), QStringLiteral("Banana"), Qt::AlignLeft);
    });
    // A rectangle from y = 2 with a height of 4 covers rows 2 to 5.
    QVERIFY(inked(clipped).bottom <= 5);
}

void TstPainters::highlightedLineStopsAtLineFeed()
{
    const QFont font = *dbp::main_font();
    const QSize size(300, 4 * rh);
    const QRectF r(0, 0, 300, 4 * rh);
    auto line = [&](const QString& text) {
        return paint(size, [&](QPainter* p) {
            p->setFont(font);
            draw_highlighted_text(QString(), p, r, text, Qt::AlignLeft);
        });
    };
    // The single-line painter drops everything from the line feed on, even though the rectangle
    // has room for more lines.
    QCOMPARE(line(QStringLiteral("first\nsecond")), line(QStringLiteral("first")));
    // The wrapped painter starts a new line there.
    const QImage wrapped = paint(size, [&](QPainter* p) {
        p->setFont(font);
        draw_highlighted_wrapped_text(QString(), p, r, QStringLiteral("first\nsecond"), QString(), false);
    });
    QVERIFY(inked(wrapped).bottom > inked(line(QStringLiteral("first"))).bottom);
}

void TstPainters::wrappedTextWithPrefix()
{
    const QFont font = *dbp::main_font();
    const QSize size(400, 3 * rh);
    const QRectF r(0, 0, 400, 3 * rh);
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    const QImage image = paint(size, [&](QPainter* p) {
        p->setFont(font);
        draw_highlighted_wrapped_text(QStringLiteral("1.2"), p, r, QStringLiteral("Chapter 1.2"), QStringLiteral("1.2"),
                                      false);
    });
    // The prefix itself is bold, not red; the match after it is red.
    const int prefixEnd = QFontMetrics(bold).horizontalAdvance(QStringLiteral("1.2"));
    const Extent red = inked(image, isRed);
    QVERIFY(!red.empty());
    QVERIFY(red.left > prefixEnd);
    // Same as drawing the bold prefix and two blanks in front by hand.
    const QImage byHand = paint(size, [&](QPainter* p) {
        p->setFont(font);
        TextFormats f;
        add_prefix_format(p, 3, f);
        // The search starts at 3, the length of the prefix. From 0 it would also mark the prefix,
        // which matches the filter too.
        add_highlight_formats(QStringLiteral("1.2"), p, QStringLiteral("1.2  Chapter 1.2"), 3, f);
        draw_wrapped_text(p, r, QStringLiteral("1.2  Chapter 1.2"), false, &f);
    });
    QCOMPARE(image, byHand);
}

void TstPainters::wrappedTextOnlyWholeLines()
{
    const QFont font = *dbp::main_font();
    const QFontMetrics fm(font);
    const int L = fm.boundingRect(QStringLiteral("H")).height();
    // Wide enough for one word of four letters but not for two, so each of the five words takes a
    // line and the height alone decides how many are shown.
    const int W = fm.horizontalAdvance(QStringLiteral("HHHH")) + 4;
    const QString text = QStringLiteral("HHHH HHHH HHHH HHHH HHHH");
    auto draw = [&](int height) {
        return paint(QSize(W + 10, 8 * L), [&](QPainter* p) {
            p->setFont(font);
            draw_wrapped_text(p, QRectF(0, 0, W, height), text, false);
        });
    };
    // Not higher than one line: nothing.
    QVERIFY(inked(draw(L)).empty());
    // Lines start at 0, L, 2L ... while they lie above the height less one
    // line: a height of 2L holds one line, 2L + 1 two.
    const int oneLine = inked(draw(2 * L)).bottom;
    const int twoLines = inked(draw(2 * L + 1)).bottom;
    // An empty picture has a bottom of -1, which would make the differences below meaningless.
    QVERIFY(oneLine >= 0);
    QVERIFY2(twoLines >= oneLine + L - 1 && twoLines <= oneLine + L + 1,
             qPrintable(QStringLiteral("%1 %2 %3").arg(oneLine).arg(twoLines).arg(L)));
    QCOMPARE(inked(draw(3 * L + 1)).bottom, oneLine + 2 * L);
}

void TstPainters::wrappedTextExclusion()
{
    const QFont font = *dbp::main_font();
    const QFontMetrics fm(font);
    const int L = fm.boundingRect(QStringLiteral("H")).height();
    const int W = 300;
    // The top right corner, one and a half lines high. Lines starting at 0 and L touch it and must
    // wrap early; the one at 2L starts below it and gets the full width.
    const QRectF exclusion(W - 120, 0, 120, 1.5 * L);
    const QString text = QString(QStringLiteral("HH ")).repeated(60);
    const QImage image = paint(QSize(W + 10, 8 * L), [&](QPainter* p) {
        p->setFont(font);
        draw_wrapped_text(p, QRectF(0, 0, W, 6 * L), text, false, nullptr, &exclusion);
    });
    // The first two lines keep clear of the corner; the third uses it.
    QImage corner = image.copy(QRect(int(exclusion.left()) + 2, 0, 110, 8 * L));
    const Extent e = inked(corner);
    QVERIFY(!e.empty());
    QVERIFY2(e.top > 2 * L - 2, qPrintable(QStringLiteral("%1 %2").arg(e.top).arg(L)));
}

void TstPainters::outlineFilter()
{
    at::AppDb db;
    RecordingServices services;
    VlmModel model;
    ktTopic* topic = db.add(QStringLiteral("scope"));
    // The selection has to be set before the filter, because set() takes the scope from the topic
    // selected at that moment.
    services.selected = topic;
    outline_filter().set(QStringLiteral("ana"));
    QVERIFY(has_outline_filter());
    QCOMPARE(outline_filter_text(), QStringLiteral("ana"));
    QCOMPARE(outline_filter().scope, topic->id());
    services.selected = nullptr;
    // An empty text switches the filter off, and with nothing selected the scope returns to 0. The
    // filter keeps its state between calls of outline_filter(), so this also leaves it cleared
    // after the test.
    outline_filter().set(QString());
    QVERIFY(!has_outline_filter());
    QCOMPARE(outline_filter().scope, 0);
}

// Supplies main() with the application object that QPixmap and the fonts need. The moc file is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TstPainters)
#include "tst_painters.moc"
