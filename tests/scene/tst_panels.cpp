// The list panel (rows in list order, group paths, the filter, its width),
// the colour summary (entries, counts, clicks, pictures) and the
// index-card panel (the grid following the view's width, the filter's
// scope, card pictures by preset, clicks on the title band, the letter
// caption), in shown views.
#include "app/mark-painters.h"
#include "app/outline-filter.h"
#include "app/outline-title-edit.h"
#include "db/app-settings.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "refs.h"
#include "scene/ListPanel.h"
#include "scene/color-summary-panel.h"
#include "scene/hud-button.h"
#include "scene/index-card-panel.h"
#include "scene/singleton-panel-builder.h"
#include "scenefixture.h"
#include "test-cases.h"
#include "testsupport.h"

#include <QFrame>
#include <QtTest>

#include <functional>

using st::rowTitles;
using st::SceneDb;
using st::SceneServices;
using st::ViewHost;

namespace {

// Sets the global filter for a scope.
struct FilterScope {
    // The filter is global and is read while a panel is filled, so a named local has to be alive
    // before the rebuild and stay alive through it.
    FilterScope(const QString& text, int scope = 0)
    {
        outline_filter().text = text;
        outline_filter().scope = scope;
    }
    // Puts back an empty default filter, not the one found at the start. Scopes are therefore not
    // for nesting: the end of an inner one clears the filter of the outer one too.
    ~FilterScope() { outline_filter() = OutlineFilter(); }
};

// Fills the scene's one panel with the list through the panel's own fill.
template <class Panel>
class FillBuilder : public OutlineSceneBase::Builder {
public:
    using Make = std::function<Panel*(OutlineSceneBase*)>;
    // The list is kept by value and filled in again at each rebuild. Without a make function
    // build() constructs the panel itself, at position 0.
    FillBuilder(OutlineSceneBase* scene, std::vector<ktItem*> items, Make make = nullptr)
        : Builder(scene), items(std::move(items)), m_make(std::move(make))
    {
    }
    void build(double) override
    {
        // The panel is made on the first build only. Flags changed between two rebuilds, such as
        // the cleared pf_FILTER in cardFilterKeepsItsScope, therefore last, and a panel pointer
        // taken earlier stays good.
        if (scene()->panelCount() == 0)
            scene()->addPanel(m_make ? m_make(scene()) : new Panel(scene(), 0));
        // The old rows go first, so that a rebuild starts from an empty panel and takes its rows
        // from the list alone.
        scene()->clearItems();
        panel()->produceItems(items);
    }
    // For use after the first build, which creates the panel. A panel of another type gives null.
    Panel* panel() const { return dynamic_cast<Panel*>(scene()->panelAt(0)); }
    std::vector<ktItem*> items;

private:
    // An empty function tests false, which is how build() knows to use the plain constructor.
    Make m_make;
};

// The panel is created in the constructor and handed to the base class, whereas FillBuilder waits
// for the first build.
class ColorBuilder : public SingletonPanelBuilder<ColorSummaryPanel> {
public:
    explicit ColorBuilder(OutlineSceneBase* scene)
        : SingletonPanelBuilder(scene, new ColorSummaryPanel(scene), false, 0)
    {
    }
};

// Cards of a width of our own (the presets have theirs).
class GridPanel : public IndexCardPanel {
public:
    using IndexCardPanel::IndexCardPanel;
    // The stored column count belongs to the old card width. It is set to -1, which no real grid
    // can have, so that the refresh cannot take the old count for the current one.
    void setCardWidth(int w)
    {
        m_cardWidth = w;
        m_columns = -1;
        refreshGItems();
    }
};


// One text for each row, in row order, so the result can be compared with the order of
// rowTitles(). It is for panels with ktGItem rows only, since the result of the cast is used
// directly.
QStringList annotations(const ProtoPanel* panel)
{
    QStringList texts;
    for (ProtoGItem* row : panel->rows())
        texts << dynamic_cast<ktGItem*>(row)->annotation();
    return texts;
}

// show() returns before the window system has put the window up. The wait gives false when it
// times out, so callers wrap the call in QVERIFY.
bool showExposed(QWidget& w)
{
    w.show();
    return QTest::qWaitForWindowExposed(&w);
}

// A view exactly `width` wide (no frame).
void setViewWidth(ViewHost& host, int width)
{
    // A frame would take its pixels from the viewport, which would then be narrower than the host.
    host.view->setFrameStyle(QFrame::NoFrame);
    host.resize(width, 480);
    // The new width may arrive through the event loop, hence the retry. On a timeout the macro
    // marks the test as failed but returns from this helper only.
    QTRY_COMPARE(host.view->viewport()->width(), width);
}

// Compares channel by channel and ignores alpha. With a tolerance of 3 a channel of 252 still
// matches 255, and 251 does not.
bool sameColor(QRgb a, const QColor& b, int tolerance = 0)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance
        && qAbs(qBlue(a) - b.blue()) <= tolerance;
}

// The pixels of two pictures of one size that differ by more than a few
// levels in a channel (all of them for different sizes).
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The largest of the three channel differences decides, and the comparison adds 0 or
            // 1. Pixels (10,20,30) and (10,28,30) count as equal; with 29 in the middle they count
            // as different.
            n += qMax(qAbs(qRed(p) - qRed(q)), qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q)))) > 8;
        }
    return n;
}

// Calls the card painting directly, with no scene or view, so the pixel tests need no window.
// Selection goes in through the style option, as it would from a graphics scene.
QImage paintCard(ktItem* item, int preset, const QSize& size, bool selected = false)
{
    // Two pixels more each way than the card, so that a border drawn on its right or bottom edge
    // is still in the picture.
    QImage image(size.width() + 2, size.height() + 2, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it needs a fill before anything is compared.
    image.fill(Qt::white);
    QPainter p(&image);
    QStyleOptionGraphicsItem option;
    if (selected)
        option.state |= QStyle::State_Selected;
    paintIndexCard(item, &p, &option, preset, QRectF(QPointF(0, 0), QSizeF(size)));
    // Painting ends before the image is returned, so that no painter is still active on it.
    p.end();
    return image;
}

} // namespace

// The card and picture tests that need no stored items work on loose topics without a database.
// The others create the services first and the host last, so the window is destroyed before the
// data it shows.
class TstPanels : public vlmtest::FreshRootTest {
    Q_OBJECT
private slots:
    void groupPaths();
    void listRowsShowTheirGroupPath();
    void listFilter();
    void listWidth_data();
    void listWidth();
    void listWithoutRows();
    void colorEntries();
    void colorClickListsTheColour();
    void colorEntryPictures();
    void cardColumnsFollowTheView_data();
    void cardColumnsFollowTheView();
    void cardFilterKeepsItsScope();
    void cardColourBand();
    void cardToDo();
    void cardMarksAndTitleShareTheBand();
    void annotationDrawnWhole();
    void cardBodyByPreset_data();
    void cardBodyByPreset();
    void cardTitleClicks();
    void cardLetterCaption();
};

void TstPanels::groupPaths()
{
    SceneServices services;
    SceneDb db;
    db.root()->setTitle(QStringLiteral("My Data"));
    ktTopic* top = db.add(QStringLiteral("Top item"));
    ktTopic* garden = db.add(QStringLiteral("Garden"));
    ktTopic* inGarden = db.add(QStringLiteral("Roses"), garden);
    ktTopic* projects = db.add(QStringLiteral("Projects"));
    ktTopic* deepGarden = db.add(QStringLiteral("Garden"), projects);
    ktTopic* deep = db.add(QStringLiteral("Shed"), deepGarden);
    ktTopic* house = db.add(QStringLiteral("Householders"), projects);
    ktTopic* inHouse = db.add(QStringLiteral("Budget"), house);
    ktTopic* tenChars = db.add(QStringLiteral("Ten chars!"));
    ktTopic* inTen = db.add(QStringLiteral("x"), tenChars);
    // The path names the ancestors of an item and leaves out the item itself, so a topic directly
    // under the root shows the root alone.
    QCOMPARE(groupPathText(top), QStringLiteral("My Data"));
    QCOMPARE(groupPathText(inGarden), QStringLiteral("My Data/Garden"));
    // Shed has three ancestors: My Data, Projects and Garden. The nearest two are named and "../"
    // takes the place of the root.
    QCOMPARE(groupPathText(deep), QStringLiteral("../Projects/Garden"));
    // Householders has 12 characters and is cut to its first 8 plus two dots, which makes 10.
    QCOMPARE(groupPathText(inHouse), QStringLiteral("../Projects/Househol.."));
    // Exactly 10 characters still fit, so this name stays whole. It marks the limit of the
    // shortening.
    QCOMPARE(groupPathText(inTen), QStringLiteral("My Data/Ten chars!"));
    // The root has no parent, and neither has the loose topic below; both give the placeholder and
    // not an empty text.
    QCOMPARE(groupPathText(db.root()), QStringLiteral("--"));
    vlmtest::Ref<ktTopic> loose(new ktTopic(QStringLiteral("loose")));
    QCOMPARE(groupPathText(loose), QStringLiteral("--"));
    QCOMPARE(shortPathName(QStringLiteral("Householders")), QStringLiteral("Househol.."));
    QCOMPARE(shortPathName(QString()), QString());
}

void TstPanels::listRowsShowTheirGroupPath()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.root()->setTitle(QStringLiteral("My Data"));
    ktTopic* garden = db.add(QStringLiteral("Garden"));
    ktTopic* roses = db.add(QStringLiteral("Roses"), garden);
    ktTopic* top = db.add(QStringLiteral("Top"));
    ViewHost host;
    // Roses lies one level deeper than Top. Giving both in one flat list shows that the panel
    // keeps the list order and draws no indent from the tree.
    auto* builder = new FillBuilder<ListPanel>(host.scene, {roses, top});
    host.scene->setBuilder(builder);
    host.view->rebuild();
    QVERIFY(showExposed(host));
    ListPanel* panel = builder->panel();
    QCOMPARE(panel->panelTypeName(), QStringLiteral("item-list-panel"));
    QVERIFY(panel->testFlag(ProtoPanel::pf_ANNOTATIONS));
    QVERIFY(panel->testFlag(ProtoPanel::pf_CURRENT_MARKS));
    QCOMPARE(rowTitles(panel), (QStringList{QStringLiteral("Roses"), QStringLiteral("Top")}));
    QCOMPARE(annotations(panel), (QStringList{QStringLiteral("My Data/Garden"), QStringLiteral("My Data")}));
    // Rows stacked from 0 at the panel's x, not indented.
    const QGraphicsItem* first = panel->rows()[0]->gItem();
    const QGraphicsItem* second = panel->rows()[1]->gItem();
    // The scene position starts at the panel's x, and the second row begins exactly where the
    // first one ends, with no gap between them.
    QCOMPARE(first->pos(), QPointF(panel->x(), 0));
    QCOMPARE(second->pos().y(), first->boundingRect().height());
    QCOMPARE(panel->rows()[0]->indent(), 0);

    // The path is drawn at the right end of the row, in the small font.
    const QImage picture = st::paintRow(const_cast<QGraphicsItem*>(first));
    const int tw = dbp::text_width(QStringLiteral("My Data/Garden"), dbp::small_font());
    const int w = int(first->boundingRect().width());
    const int h = int(first->boundingRect().height());
    // The strip is four pixels wider than the text and leaves out the top two and bottom three
    // pixel lines, where the edges of the row would count as ink.
    const st::Ink ink = st::inkIn(picture, QRect(w - tw - 4, 2, tw + 4, h - 5));
    QVERIFY(!ink.empty());
    // The strip begins at w - tw - 4, so two columns of it have to stay empty. A path drawn too
    // wide or too far left would reach into them.
    QVERIFY(ink.left >= w - tw - 2);

    // Without group paths the rows carry no annotation.
    builder->panel()->setShowGroupPath(false);
    // The builder keeps its panel, so the switched-off path is still in force when the rows are
    // made again.
    host.view->rebuild();
    QCOMPARE(annotations(builder->panel()), (QStringList{QString(), QString()}));
}

void TstPanels::listFilter()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    std::vector<ktItem*> items;
    // The filter finds its text anywhere in a title and in any case: at the start of Taxes 2023,
    // at the end of Syntax and in TAXI. The word tab shares just two letters with it and drops
    // out.
    for (const char* t : {"Taxes 2023", "Other", "Syntax", "TAXI", "tab"})
        items.push_back(db.add(QString::fromLatin1(t)));
    FilterScope filter(QStringLiteral("tax"));
    // A scene without a view is enough here, since only the choice of rows is checked and nothing
    // is drawn.
    OutlineSceneBase scene(nullptr);
    auto* builder = new FillBuilder<ListPanel>(&scene, items);
    scene.setBuilder(builder);
    scene.rebuild();
    QCOMPARE(rowTitles(builder->panel()),
             (QStringList{QStringLiteral("Taxes 2023"), QStringLiteral("Syntax"), QStringLiteral("TAXI")}));
}

void TstPanels::listWidth_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("filled");
    QTest::newRow("framework default") << 50.0 << 700.0;
    QTest::newRow("inside the limits") << 300.0 << 300.0;
    QTest::newRow("too wide") << 1300.0 << 700.0;
}

// The width is settled while filling. The initial 50 counts as not set and becomes 700, a width of
// 300 is kept, and 1300 goes back to 700.
void TstPanels::listWidth()
{
    QFETCH(double, width);
    QFETCH(double, filled);
    OutlineSceneBase scene(nullptr);
    auto* panel = new ListPanel(&scene, 25);
    scene.addPanel(panel);
    QCOMPARE(panel->width(), 50.0);
    // The second constructor argument is the horizontal position, not the width.
    QCOMPARE(panel->x(), 25.0);
    panel->setWidth(width);
    // Even an empty list settles the width, so no topics are needed.
    panel->produceItems({});
    QCOMPARE(panel->width(), filled);
}

void TstPanels::listWithoutRows()
{
    SceneServices services;
    OutlineSceneBase scene(nullptr);
    auto* panel = new ListPanel(&scene, 0);
    scene.addPanel(panel);
    // The flag is set before the fill. The guide decoration then exists at index 0 although there
    // is no row for it to stand beside.
    panel->setFlag(ProtoPanel::pf_SINGLE_GUIDE);
    panel->produceItems({});
    QCOMPARE(panel->rowCount(), 0);
    QVERIFY(panel->decoration(0));
    // The capture starts after the fill, so that the one error counted below can only come from
    // build().
    vlmtest::MessageCapture log;
    // The panel takes its rows through produceItems(). A direct build() is refused with an error
    // and leaves the row count at 0.
    panel->build(0.0);
    QCOMPARE(log.errors().size(), 1);
    // Only the beginning and the end of the message are fixed; the wording between them may
    // change. The doubled backslashes in the source stand for single ones in the message.
    QVERIFY(log.errors().first().startsWith(QStringLiteral("[error]..\\include\\ListPanel:")));
    QVERIFY(log.errors().first().endsWith(QStringLiteral(" [stack]:---:NA")));
    QCOMPARE(panel->rowCount(), 0);
}

void TstPanels::colorEntries()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    // Two topics share one colour and a third has a colour above 14, so the test covers both the
    // counting and a used colour outside the regular range.
    for (int colour : {4, 4, 16}) {
        ktTopic* t = db.add(QStringLiteral("c%1").arg(colour));
        t->setColor(colour);
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
    }
    // This topic gets a hotspot and no colour. The expected list accordingly opens with colour 0,
    // counted once.
    ktTopic* hot = db.add(QStringLiteral("hot"));
    hot->setHotspot(1, 0);
    QVERIFY(hot->ensurePersistant(0, ktItem::pf_ALL));
    // The order matters: the topics are stored first, then counted, and the panel is built last
    // from those counts.
    model.colorCounts(true);

    ViewHost host;
    host.scene->setBuilder(new ColorBuilder(host.scene));
    host.view->rebuild();
    ProtoPanel* panel = host.panel();
    QCOMPARE(panel->panelTypeName(), QStringLiteral("color-summary-panel"));
    // As wide as its sample text (the view then fits the last panel to
    // itself).
    QCOMPARE(ColorSummaryPanel(host.scene).width(), double(qMax(10, dbp::text_width(QStringLiteral("Some colors..")))));
    QVERIFY(panel->testFlag(ProtoPanel::pf_SINGLE_GUIDE));
    // The colours in use first, in colour order, then the others up to 14.
    QList<int> colours, counts;
    for (ProtoGItem* row : panel->rows()) {
        auto* entry = dynamic_cast<ColorSummaryPanelItem*>(row);
        QVERIFY(entry);
        colours << entry->color();
        counts << entry->count();
    }
    // The colours with topics come first: 0, 4 and 16. The unused ones follow up to 14. Colour 16
    // is listed only because it is in use, and 15, which no topic has, does not appear.
    QCOMPARE(colours, (QList<int>{0, 4, 16, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // The fourth count belongs to colour 1, the first unused one, and shows that an entry without
    // topics carries 0.
    QCOMPARE(counts.mid(0, 4), (QList<int>{1, 2, 1, 0}));
    // Entries stand one row height plus one unit apart, and the first starts a full step down.
    // With a row height of 20 they would lie at 21, 42, 63 and so on.
    const int step = dbp::row_height() + 1;
    for (int i = 0; i < panel->rowCount(); ++i)
        QCOMPARE(panel->rows()[size_t(i)]->gItem()->pos(), QPointF(panel->x(), (i + 1) * step));
    QCOMPARE(dynamic_cast<ColorSummaryPanelItem*>(panel->rows()[1])->extraText(), QStringLiteral("2"));
}

void TstPanels::colorClickListsTheColour()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    for (int i = 0; i < 2; ++i) {
        ktTopic* t = db.add(QStringLiteral("four %1").arg(i));
        t->setColor(4);
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
    }
    model.colorCounts(true);
    ViewHost host;
    host.scene->setBuilder(new ColorBuilder(host.scene));
    host.view->rebuild();
    QVERIFY(showExposed(host));
    // Looks an entry up by its colour, because its row depends on which colours are in use. It
    // gives null when there is none.
    auto entryOf = [&host](int colour) -> ColorSummaryPanelItem* {
        for (ProtoGItem* row : host.panel()->rows())
            if (auto* e = dynamic_cast<ColorSummaryPanelItem*>(row); e && e->color() == colour)
                return e;
        return nullptr;
    };
    ColorSummaryPanelItem* four = entryOf(4);
    QVERIFY(four && !four->isSelected());
    // A graphics view takes its mouse events on the viewport, so the click goes there, at the
    // entry's centre converted from scene coordinates.
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {},
                      host.view->mapFromScene(four->sceneBoundingRect().center()));
    QCOMPARE(model.colorFilter(), quint8(4));
    QCOMPARE(int(model.listItems().size()), 2);
    QCOMPARE(services.calls, QStringList{QStringLiteral("updateMainView(3,0)")});
    // The click asks for an update of the main view but the test does not rebuild this panel, so
    // the pointer is still good and the same entry has to report itself as selected.
    QVERIFY(four->isSelected());
    QVERIFY(!entryOf(7)->isSelected());
    // A colour nobody uses opens its empty list just the same.
    services.calls.clear();
    // The recorded calls were cleared just before, because the whole list is compared below and
    // would otherwise still hold the first click.
    ColorSummaryPanelItem* seven = entryOf(7);
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {},
                      host.view->mapFromScene(seven->sceneBoundingRect().center()));
    QCOMPARE(model.colorFilter(), quint8(7));
    QVERIFY(model.listItems().empty());
    QCOMPARE(services.calls, QStringList{QStringLiteral("updateMainView(3,0)")});
}

void TstPanels::colorEntryPictures()
{
    SceneServices services;
    VlmModel model;
    OutlineSceneBase scene(nullptr);
    auto* panel = new ColorSummaryPanel(&scene);
    scene.addPanel(panel);
    // The width is fixed before the entry is created, so the positions measured from its right
    // edge do not depend on any text width.
    panel->setWidth(200);
    ColorSummaryPanelItem entry(panel, 5, 12);
    const QRectF r = entry.rect();
    auto picture = [&entry, &r] {
        QImage image(r.size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        // The picture is expected to fade into the painter's background colour, so that colour is
        // set explicitly and not left to the default.
        p.setBackground(Qt::white);
        // Both pointers are null, so the painting has to manage without a style option and without
        // a widget.
        entry.paint(&p, nullptr, nullptr);
        p.end();
        return image;
    };
    const int mid = int(r.height() / 2);
    // From the colour at the left to the background at the right, the
    // count right-aligned.
    QImage image = picture();
    QVERIFY(sameColor(image.pixel(0, mid), dbp::paletteColor(5), 3));
    // The pixel is taken near the top corner, away from the digits of the count.
    QVERIFY(sameColor(image.pixel(int(r.width()) - 1, 1), Qt::white, 3));
    const int tw = dbp::text_width(QStringLiteral("12"));
    // The background of an entry changes from left to right, so there is no single colour to
    // measure ink against. The pixel two columns left of the searched strip supplies a local one.
    const st::Ink ink = st::inkIn(image, QRect(int(r.width()) - tw - 4, 0, tw + 4, int(r.height())),
                                  image.pixel(int(r.width()) - tw - 6, 1));
    QVERIFY(!ink.empty());
    // Selected (the colour of the last colour list): towards the selection
    // colour, the count in black.
    model.showColorList(5);
    // The entry was not clicked. Its selected state comes from the colour last listed in the
    // model, so showing that list is enough.
    QVERIFY(entry.isSelected());
    image = picture();
    QVERIFY(sameColor(image.pixel(int(r.width()) - 1, 1), model.selectionBrush.color(), 3));
    bool black = false;
    // Smoothed digits may have no purely black pixel, so one within 30 levels of black is enough
    // anywhere in the area of the count.
    for (int x = int(r.width()) - tw - 2; x < int(r.width()); ++x)
        for (int y = 0; y < int(r.height()); ++y)
            black = black || sameColor(image.pixel(x, y), Qt::black, 30);
    QVERIFY(black);
}

void TstPanels::cardColumnsFollowTheView_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("narrowed");
    QTest::addColumn<int>("columnsAfter");
    // Cards 230 wide: a cell of 234.
    QTest::newRow("1000 then 700") << 1000 << 4 << 700 << 2;
    // As many whole cells as fit, but at least one: 1000 / 234 gives 4, 700 / 234 gives 2 (three
    // would need 702), and 200 / 234 would give 0 and is raised to 1. In the last row 940 still
    // holds 4 cells, which take 936.
    QTest::newRow("narrower than a cell") << 700 << 2 << 200 << 1;
    QTest::newRow("same count") << 1000 << 4 << 940 << 4;
}

void TstPanels::cardColumnsFollowTheView()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(int, narrowed);
    QFETCH(int, columnsAfter);
    SceneServices services;
    VlmModel model;
    SceneDb db;
    std::vector<ktItem*> items;
    for (int i = 0; i < 9; ++i)
        items.push_back(db.add(QStringLiteral("Card %1").arg(i)));
    ViewHost host;
    QVERIFY(showExposed(host));
    // The view gets its width before the panel is filled, so that the first layout already works
    // with the final value.
    setViewWidth(host, width);
    auto* builder = new FillBuilder<GridPanel>(host.scene, items);
    host.scene->setBuilder(builder);
    host.view->rebuild();
    GridPanel* panel = builder->panel();
    QCOMPARE(panel->panelTypeName(), QStringLiteral("index-card-panel"));
    const QSize preset = AppSettings::cardSize();
    QCOMPARE(panel->cardWidth(), preset.width());
    // The width from the settings is checked first and then replaced, so that the expected column
    // counts do not depend on the settings.
    panel->setCardWidth(230);
    const int gap = dbp::item_gap();
    // Cards run from left to right and then down. With 4 columns card 5 lands in column 1 of row
    // 1, one cell to the right and one down.
    auto checkGrid = [&](int cols) {
        QCOMPARE(panel->columnCount(), cols);
        for (int i = 0; i < panel->rowCount(); ++i) {
            const QPointF expected(panel->x() + 2 * gap + (i % cols) * 234,
                                   (i / cols) * (preset.height() + 2 * gap));
            QCOMPARE(panel->rows()[size_t(i)]->gItem()->pos(), expected);
        }
    };
    checkGrid(columns);
    // The layout pass of a resize reflows the grid when the count changes.
    panel->rows()[0]->gItem()->setPos(-5, -5);
    // The first card was just moved to (-5, -5), where no layout would put it. Its position after
    // the resize therefore tells whether the grid was laid out again.
    setViewWidth(host, narrowed);
    if (columnsAfter == columns) {
        QCOMPARE(panel->rows()[0]->gItem()->pos(), QPointF(-5, -5));
        // With an unchanged column count the card stays where it was pushed, so it is put back by
        // hand before the whole grid is checked.
        panel->rows()[0]->gItem()->setPos(panel->x() + 2 * gap, 0);
    }
    checkGrid(columnsAfter);
}

void TstPanels::cardFilterKeepsItsScope()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* scope = db.add(QStringLiteral("Scope topic"));
    ktTopic* match = db.add(QStringLiteral("a Budget line"));
    ktTopic* other = db.add(QStringLiteral("Other"));
    // Scope topic does not contain the filter text. It is kept because its id is given as the
    // scope, while Other has neither and drops out.
    FilterScope filter(QStringLiteral("budget"), scope->id());
    OutlineSceneBase scene(nullptr);
    auto* builder = new FillBuilder<IndexCardPanel>(&scene, {scope, match, other});
    scene.setBuilder(builder);
    scene.rebuild();
    QCOMPARE(rowTitles(builder->panel()), (QStringList{QStringLiteral("Scope topic"), QStringLiteral("a Budget line")}));
    // Without the panel's filter flag every item is taken.
    builder->panel()->clearFlag(ProtoPanel::pf_FILTER);
    // The panel survives the rebuild with its flag cleared. The filter itself is still set, so
    // three rows mean that the panel ignored it.
    scene.rebuild();
    QCOMPARE(builder->panel()->rowCount(), 3);
}

void TstPanels::cardColourBand()
{
    SceneServices services;
    VlmModel model;
    const QSize size(240, 120);
    const int rh = dbp::row_height();
    const int gap = dbp::item_gap();
    // The two topics share a title, so the colour is the one difference between their pictures.
    vlmtest::Ref<ktTopic> plain(new ktTopic(QStringLiteral("x")));
    vlmtest::Ref<ktTopic> coloured(new ktTopic(QStringLiteral("x")));
    coloured->setColor(3);
    // The title band of the card. For a width of 240 it runs from 1 to 238, so its right third is
    // 79 wide and starts at 159.
    const QRectF T(1, 1, size.width() - 3, rh);
    // The colour fills less than the full height: it starts two gaps below the top and is six gaps
    // lower than the row. The horizontal centre comes to 198 for this size.
    const QPoint bandCentre(int(T.right() - T.width() / 6), int(T.top() + 2 * gap + (rh - 6 * gap) / 2.0));
    const QImage withBand = paintCard(coloured, 1, size);
    QVERIFY(sameColor(withBand.pixel(bandCentre), dbp::paletteColor(3), 2));
    // The band covers the right third only.
    QVERIFY(!sameColor(withBand.pixel(int(T.right() - T.width() / 3) - 3, bandCentre.y()), dbp::paletteColor(3), 30));
    const QImage without = paintCard(plain, 1, size);
    QVERIFY(sameColor(without.pixel(bandCentre), services.themeBaseColor(), 2));
    // Selected: the selection colour behind.
    const QImage selected = paintCard(plain, 1, size, true);
    QVERIFY(sameColor(selected.pixel(bandCentre), model.selectionBrush.color(), 2));
    // A title longer than the card leaves the band as a short title does.
    const QString longTitle = QStringLiteral("Welcome to the organiser of every topic you keep");
    // Guards the test itself: if a small font let the title fit, the comparison below would prove
    // nothing.
    QVERIFY(QFontMetrics(*dbp::box_label_font()).horizontalAdvance(longTitle) > size.width());
    vlmtest::Ref<ktTopic> wide(new ktTopic(longTitle));
    wide->setColor(3);
    const QRect band(int(T.right() - T.width() / 3) - gap, int(T.top()), int(T.width() / 3) + gap, rh);
    // No pixel may differ from the card titled x, so the long title must end before the colour
    // begins.
    QCOMPARE(differingPixels(paintCard(wide, 1, size).copy(band), withBand.copy(band)), 0);
    // ... while the title does show left of it.
    QVERIFY(differingPixels(paintCard(wide, 1, size).copy(QRect(1, 1, band.left() - 1, rh)),
                            withBand.copy(QRect(1, 1, band.left() - 1, rh)))
            > 20);
}

void TstPanels::cardToDo()
{
    SceneServices services;
    VlmModel model;
    const QSize size(240, 120);
    const int rh = dbp::row_height();
    const QRectF T(1, 1, size.width() - 3, rh);
    // The check box takes a square as high as the row at the right end of the title band, and the
    // priority mark takes the square to its left.
    const QRect box(int(T.right() - rh), int(T.y()), rh, rh);
    const QRect left = box.translated(-rh, 0);
    // Builds the expected picture from the drawing helpers. The card is painted first for its
    // surroundings, both squares are then wiped with the base colour, and the helpers draw into
    // them. A change in the helpers thus changes both sides alike.
    auto reference = [&](bool done, bool withMark, ktItem* item) {
        // The card's background, then the helpers alone in the same squares.
        QImage image = paintCard(item, 99, size);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillRect(QRect(box.left(), box.top(), rh, rh), services.themeBaseColor());
        p.fillRect(left, services.themeBaseColor());
        draw_check_box(&p, box, done, 0, true);
        if (withMark)
            draw_priority_mark(item, left, &p);
        p.end();
        return image.copy(left.united(box));
    };
    vlmtest::Ref<ktTopic> done(new ktTopic(QStringLiteral("d")));
    done->setToDo(2, 100);
    // Confirms that 100 makes the topic count as done; the rest of the test relies on it.
    QVERIFY(done->isToDoDone());
    // Alike but for an edge pixel or two of the scaled pictures.
    QVERIFY(differingPixels(paintCard(done, 99, size).copy(left.united(box)), reference(true, false, done)) <= 2);
    // An open to-do shows an empty box and its priority mark; the finished one above shows a
    // ticked box and no mark.
    vlmtest::Ref<ktTopic> open(new ktTopic(QStringLiteral("o")));
    open->setToDo(2, 0);
    const QImage openCard = paintCard(open, 99, size).copy(left.united(box));
    QVERIFY(differingPixels(openCard, reference(false, true, open)) <= 2);
    // And a different picture is told apart.
    QVERIFY(differingPixels(openCard, reference(true, false, open)) > 20);
    // The priority mark is there at all.
    QVERIFY(!st::inkIn(openCard, QRect(0, 0, rh, rh), services.themeBaseColor().rgb()).empty());
    // A title longer than the card stops short of the marks.
    const QString longTitle = QStringLiteral("Renew the passport before the summer holidays begin");
    // As with the colour band, the title has to be too long in the current font for the next check
    // to mean anything.
    QVERIFY(QFontMetrics(*dbp::box_label_font()).horizontalAdvance(longTitle) > size.width());
    vlmtest::Ref<ktTopic> wide(new ktTopic(longTitle));
    wide->setToDo(2, 0);
    QVERIFY(differingPixels(paintCard(wide, 99, size).copy(left.united(box)), reference(false, true, wide)) <= 2);
}

// A coloured to-do: the box at the right end, the colour band left of it
// (never under it), and a long title ending in "…" where its room ends, at
// the width the same font metrics give.
void TstPanels::cardMarksAndTitleShareTheBand()
{
    SceneServices services;
    VlmModel model;
    const QSize size(240, 120);
    const int rh = dbp::row_height();
    const int gap = dbp::item_gap();
    const QRectF T(1, 1, size.width() - 3, rh);
    const QRect box(int(T.right() - rh), int(T.y()), rh, rh);
    const QString title = QStringLiteral("Welcome to Velmora Organizer and all of its views");
    vlmtest::Ref<ktTopic> item(new ktTopic(title));
    item->setColor(3);
    item->setToDo(1, 0);
    const QImage card = paintCard(item, 1, size);
    const QColor band = dbp::paletteColor(3);
    // Counts the pixels in the band colour. The bottom and right of a QRect lie inside it, hence
    // the inclusive loops.
    auto bandPixels = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += sameColor(card.pixel(x, y), band, 2);
        return n;
    };
    QCOMPARE(bandPixels(box), 0);
    const double width = T.width() / 3;
    // The band keeps its width of a third but moves left to make room for the box. With a row
    // height of 20 and a gap of 2 it would run from 137 to 216, with the box starting at 218.
    const QRectF bandRect(box.left() - gap - width, T.top() + 2 * gap, width, rh - 6 * gap);
    // The rectangle is shrunk so that soft or rounded edges do not count. More matching pixels
    // than the band is wide means more than a single line of colour.
    QVERIFY(bandPixels(bandRect.toRect().adjusted(3, 2, -3, -2)) > int(width));

    // The title: its room ends a gap before the band.
    const QRectF room(T.left(), T.top(), bandRect.left() - gap - T.left(), rh);
    // The metrics are taken for an image, the kind of device the card is painted on. Screen
    // metrics could have another resolution and would then cut the title at another place.
    QImage probe(1, 1, QImage::Format_ARGB32);
    const QFontMetricsF fm(*dbp::box_label_font(), &probe);
    const QString shown = fm.elidedText(title, Qt::ElideRight, room.width());
    // Makes sure that the title is really cut in this font, or its end would say nothing about the
    // room.
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // One pixel line is left out at the top and at the bottom, so that the border of the card does
    // not count as text.
    const st::Ink ink = st::inkIn(card, room.toRect().adjusted(0, 1, 0, -1), services.themeBaseColor().rgb());
    QVERIFY(!ink.empty());
    // Ends where the elided text ends (not at the last word that fit).
    QVERIFY2(qAbs(ink.right - (room.left() + fm.horizontalAdvance(shown))) <= 3,
             qPrintable(QStringLiteral("%1 %2").arg(ink.right).arg(room.left() + fm.horizontalAdvance(shown))));
}

// A row's group path is drawn whole, also where the painter's device has
// another resolution than the screen (its box is measured on the device).
void TstPanels::annotationDrawnWhole()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.root()->setTitle(QStringLiteral("My Data"));
    ktTopic* garden = db.add(QStringLiteral("Wide Garden"));
    ktTopic* roses = db.add(QStringLiteral("Roses"), garden);
    ViewHost host;
    auto* builder = new FillBuilder<ListPanel>(host.scene, {roses});
    host.scene->setBuilder(builder);
    host.view->rebuild();
    QVERIFY(showExposed(host));
    QGraphicsItem* row = builder->panel()->rows()[0]->gItem();
    // Wide Garden has 11 characters, one over the limit, so it is shortened to 8 and two dots.
    // That is the text itself; what is checked here is that none of it is cut off in drawing.
    const QString path = QStringLiteral("My Data/Wide Gar..");
    QCOMPARE(annotations(builder->panel()), QStringList{path});
    const QRectF r = row->boundingRect();
    // Both pictures go through this helper, so they share size, resolution and background, and
    // their ink can be compared column by column.
    auto paint = [&](const std::function<void(QPainter&, QImage&)>& draw) {
        QImage image(r.size().toSize(), QImage::Format_ARGB32);
        // 144 dpi: half as much again as the screen's.
        image.setDotsPerMeterX(5669);
        // 144 dots per inch divided by 0.0254 metres gives about 5669. It is set before the
        // painter opens, so that the fonts are measured at this resolution.
        image.setDotsPerMeterY(5669);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setBackground(Qt::white);
        draw(p, image);
        p.end();
        return image;
    };
    const QImage picture = paint([row](QPainter& p, QImage&) {
        QStyleOptionGraphicsItem option;
        row->paint(&p, &option, nullptr);
    });
    // The same text drawn unclipped at the right end, for the extent.
    const QImage reference = paint([&](QPainter& p, QImage&) {
        p.setFont(*dbp::small_font());
        p.drawText(QRectF(0, 2, r.width(), r.height() - 4), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                   path);
    });
    const int w = int(r.width());
    // Only the right half is searched, because the row also shows its title at the left and the
    // reference does not.
    const QRect right(w / 2, 2, w - w / 2, int(r.height()) - 5);
    const st::Ink drawn = st::inkIn(picture, right);
    const st::Ink whole = st::inkIn(reference, right);
    QVERIFY(!whole.empty());
    // A box measured too narrow would cut off the beginning of the path, and its ink would then
    // start further right than in the reference. One column of difference is allowed.
    QVERIFY2(drawn.left <= whole.left + 1, qPrintable(QStringLiteral("%1 %2").arg(drawn.left).arg(whole.left)));
}

void TstPanels::cardBodyByPreset_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("note");
    // The note is there on purpose: the checks for this preset demand that it is not drawn when
    // the card has a picture.
    QTest::newRow("1: image only, note or not") << 1 << true << true;
    QTest::newRow("1: without image the note") << 1 << false << true;
    QTest::newRow("2: image alone") << 2 << true << false;
    QTest::newRow("2: image beside the note") << 2 << true << true;
    QTest::newRow("3: the note") << 3 << false << true;
}

void TstPanels::cardBodyByPreset()
{
    QFETCH(int, preset);
    QFETCH(bool, image);
    QFETCH(bool, note);
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* item = note ? ktTopic::newTopicWithNote(QStringLiteral("t"), QStringLiteral("<p>words words words</p>"),
                                                     QStringLiteral("words words words"))
                         : new ktTopic(QStringLiteral("t"));
    QVERIFY(db.root()->appendChild(item));
    QVERIFY(item->ensurePersistant(-1, ktItem::pf_ALL));
    // The picture is one flat colour, distinct from the card's own colours, so that finding it
    // means finding the picture.
    const QColor pictureColour(0, 139, 139);
    if (image)
        QVERIFY(st::addPicture(item, pictureColour));
    const QSize size = AppSettings::cardSizePreset(preset);
    const QImage card = paintCard(item, preset, size);
    const int rh = dbp::row_height();
    // The body of the card: everything below the title band down to the card's lower edge.
    const QRectF B(1, 1 + rh, size.width() - 3, size.height() - 1 - (1 + rh));
    // A single pixel within 6 levels is enough. The test asks whether the picture reaches an area,
    // not how much of it the picture fills.
    auto hasColour = [&card](const QRect& r, const QColor& c) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (sameColor(card.pixel(x, y), c, 6))
                    return true;
        return false;
    };
    const QRgb base = services.themeBaseColor().rgb();
    const QRect body = B.toRect().adjusted(2, 2, -2, -2);
    if (!image) {
        QVERIFY(!st::inkIn(card, body, base).empty());
        QVERIFY(!hasColour(body, pictureColour));
        // The remaining checks are about where the picture stands and have nothing to look at
        // without one.
        return;
    }
    QVERIFY(hasColour(body, pictureColour));
    if (preset == 1) {
        // Centred in a column 100 wide, no text beside it.
        const int left = int(B.x()) + int((B.width() - 100) / 2);
        const st::Ink ink = st::inkIn(card, body, base);
        // Ink further left could only be text of the note, so these limits also prove that the
        // note is left out.
        QVERIFY(ink.left >= left - 1);
        QVERIFY(ink.right <= left + 100);
    } else if (note) {
        // The 100 x 75 picture at the top right, the text left of it.
        QVERIFY(hasColour(QRect(int(B.right()) - 100, int(B.top()), 100, 75), pictureColour));
        // The area left of the picture starts 2 units in and is 104 narrower than the body, so it
        // ends 102 short of the right edge and keeps 2 units clear of the picture.
        QVERIFY(!hasColour(QRect(int(B.x()) + 2, int(B.top()), int(B.width()) - 104, 75), pictureColour));
        QVERIFY(!st::inkIn(card, QRect(int(B.x()) + 2, int(B.top()), int(B.width()) - 104, 75), base).empty());
    } else {
        // The 300 x 225 picture from the middle on (wider than the card).
        const int left = int(B.x()) + int((B.width() - 300) / 2);
        // On a card narrower than 300 the left edge works out negative: a body 237 wide gives 1 -
        // 31 = -30. The search then starts at 2, inside the card.
        QVERIFY(hasColour(QRect(qMax(left, 2), int(B.top()) + 2, 20, 20), pictureColour));
    }
}

void TstPanels::cardTitleClicks()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    ktTopic* a = db.add(QStringLiteral("Alpha"));
    ktTopic* b = db.add(QStringLiteral("Beta"));
    ViewHost host;
    auto* builder = new FillBuilder<IndexCardPanel>(host.scene, {a, b});
    host.scene->setBuilder(builder);
    host.view->rebuild();
    host.show();
    host.activateWindow();
    // The editor needs an active window to take the keyboard focus, so the test waits until the
    // window has it.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    const int rh = dbp::row_height();
    auto at = [&host](ktItem* item, const QPointF& local) { return host.at(item, local); };
    // Below the title band: the card is selected, nothing is edited.
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, at(a, QPointF(20, rh + 10)));
    QCOMPARE(host.selectedItem(), a);
    // The card is selected by now, so the same click in the title band would open the editor. This
    // shows that the place counts as well as the selection.
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, at(a, QPointF(20, rh + 10)));
    // The editor may not have been created yet or may exist hidden; both count as not editing.
    QVERIFY(!host.view->titleEditor() || !host.view->titleEditor()->isVisible());
    // The title band of an unselected card selects it; of the selected one
    // opens the editor.
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, at(b, QPointF(20, rh / 2)));
    QCOMPARE(host.selectedItem(), b);
    QVERIFY(!host.view->titleEditor() || !host.view->titleEditor()->isVisible());
    QTest::mouseClick(host.view->viewport(), Qt::LeftButton, {}, at(b, QPointF(20, rh / 2)));
    QVERIFY(host.view->titleEditor() && host.view->titleEditor()->isVisible());
    QCOMPARE(host.view->titleEditor()->toPlainText(), QStringLiteral("Beta"));
    // Over the band, two units narrower than the card.
    const QRect editor = host.view->titleEditor()->geometry();
    const QGraphicsItem* card = host.row(b)->gItem();
    QCOMPARE(editor.width(), int(card->boundingRect().width()) - 2);
}

void TstPanels::cardLetterCaption()
{
    SceneServices services;
    VlmModel model;
    SceneDb db;
    db.add(QStringLiteral("Garden"));
    db.add(QStringLiteral("Gate"));
    db.add(QStringLiteral("Other"));
    // Fills the model's list with the titles under this letter. The panel is then given that list,
    // and the letter comes back as its caption.
    model.showIndexCards('G');
    ViewHost host;
    auto* builder = new FillBuilder<IndexCardPanel>(host.scene, model.listItems());
    host.scene->setBuilder(builder);
    host.view->rebuild();
    QCOMPARE(rowTitles(builder->panel()), (QStringList{QStringLiteral("Garden"), QStringLiteral("Gate")}));
    // There has to be exactly one, because front() below takes the first without looking further.
    QCOMPARE(int(host.scene->hudButtons().size()), 1);
    HudButton* caption = host.scene->hudButtons().front();
    QCOMPARE(caption->buttonType(), int(HudButton::hb_CAPTION));
    QCOMPARE(caption->text(), QStringLiteral("G"));
    QCOMPARE(caption->id(), -1);
    // With no receiver and the id -1 the caption is a label: pressing it has nothing to report to.
    QVERIFY(!caption->receiver());
    vlmtest::MessageCapture log;
    // As with the list panel, a direct build() is refused with an error, since the cards come
    // through produceItems().
    builder->panel()->build(0.0);
    // value(0) gives an empty text when nothing was logged, so a missing error fails the check and
    // does not read past the end of the list.
    QVERIFY(log.errors().value(0).startsWith(QStringLiteral("[error]IndexCardPanel:")));
    QVERIFY(log.errors().value(0).endsWith(QStringLiteral(":NA")));
}

// The .moc include has to follow, because the test class with its slots is defined in this source
// file and not in a header.
QTEST_MAIN(TstPanels)
#include "tst_panels.moc"
