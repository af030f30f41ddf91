// The tab strips: the five strips the windows make (tabs, ids, sizes and
// places from the font metrics), the current tab and the signals of
// presses made with the mouse, option tabs shown at the strip's bottom,
// the tag tab's label, painting of the current tab and of turned labels,
// thumbnail strips of a topic's album with the marks of markup mode, and
// image files dragged onto a thumbnail strip (over a tab, between tabs,
// refused for other files, other strips and a running job).
#include "app/markup-owner.h"
#include "db/app-settings.h"
#include "dragsim.h"
#include "frame/fonts.h"
#include "frame/utils-img.h"
#include "model/ktimage.h"
#include "scene/tab-control.h"
#include "scenefixture.h"
#include "scripted-prompter.h"
#include "sync/bk-job.h"
#include "testsupport.h"

#include <QDir>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using st::SceneDb;
using vlmtest::ScriptedPrompter;

namespace {

const QColor kBase(200, 20, 20);

class TabServices : public st::SceneServices {
public:
    QColor themeBaseColor() override { return kBase; }
};

// A topic with three stored images, and picture files to drop.
struct Album {
    Album()
    {
        AppSettings::load();
        topic = db.add(QStringLiteral("Album"));
        for (int i = 0; i < 3; ++i) {
            const QString path = files.file(QStringLiteral("p%1.png").arg(i));
            if (st::writePicture(path, 60 + i, 40))
                dbp::make_image_attachment(topic, path, -1);
        }
        VLM_STORED(topic->ensurePersistant(1, ktItem::pf_ALL));
    }

    SceneDb db;
    st::DropFolder files{db.dir()};
    VlmModel model;
    TabServices services;
    ScriptedPrompter prompter;
    st::ImportRecorder imports;
    ktTopic* topic;
};

QStringList labelsOf(const QList<TabControl::tab*>& tabs)
{
    QStringList labels;
    for (const TabControl::tab* t : tabs)
        labels << t->label;
    return labels;
}

QList<int> idsOf(const QList<TabControl::tab*>& tabs)
{
    QList<int> ids;
    for (const TabControl::tab* t : tabs)
        ids << t->id;
    return ids;
}

// Shows the strip in a window of its own, long enough for every tab.
void showStrip(TabControl* c, int length = 900)
{
    if (c->isThumbStrip())
        c->resize(length, c->height());
    else
        c->resize(c->width(), length);
    c->show();
    QVERIFY(QTest::qWaitForWindowExposed(c));
}

// The viewport point at a local point of the tab's item.
QPoint at(TabControl* c, TabControl::tab* t, const QPointF& local)
{
    return c->view()->mapFromScene(c->tabItem(t)->mapToScene(local));
}

void press(TabControl* c, TabControl::tab* t, const QPointF& local = QPointF(-1, -1))
{
    const QPointF p = local.x() < 0 ? c->tabItem(t)->rect().center() : local;
    QTest::mouseClick(c->view()->viewport(), Qt::LeftButton, {}, at(c, t, p));
}

QImage paintTab(TabG* g, const QColor& background = Qt::white)
{
    const QRectF r = g->rect();
    QImage image(int(r.width()), int(r.height()), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBackground(background);
    QStyleOptionGraphicsItem option;
    g->paint(&p, &option, nullptr);
    p.end();
    return image;
}

// The columns in which two pictures differ.
QList<int> differingColumns(const QImage& a, const QImage& b)
{
    QList<int> columns;
    for (int x = 0; x < a.width(); ++x)
        for (int y = 0; y < a.height(); ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                columns << x;
                break;
            }
    return columns;
}

} // namespace

class TstTabs : public QObject {
    Q_OBJECT
private slots:
    void init() { AppSettings::setDocumentParser(0); }
    void strips_data();
    void strips();
    void pressesAndSignals();
    void optionTabs();
    void tagTabLabel();
    void paintingTextTabs();
    void thumbnailStrips();
    void markupMarks();
    void imageFilesOntoTabs_data();
    void imageFilesOntoTabs();
    void refusedImageDrops();
};

void TstTabs::strips_data()
{
    QTest::addColumn<int>("strip");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QList<bool>>("icons");
    QStringList letters{"*"};
    QList<int> letterIds{42};
    for (char l = 'A'; l <= 'Z'; ++l) {
        letters << QString(QLatin1Char(l));
        letterIds << l;
    }
    const QList<bool> none = QVector<bool>(27, false).toList();
    QTest::newRow("workspaces") << 0 << 1 << 0 << QStringList{"Pad", "Note", "Fit", "Plan", "Cards", "Group"}
                                << QList<int>{1, 8, 7, 11, 9, 6} << QList<bool>{true, true, true, true, true, false};
    QTest::newRow("search") << 1 << 0 << 0 << QStringList{"Search", "ToDos", "By Date", "By Type"}
                            << QList<int>{4, 2, 5, 6} << QList<bool>{false, false, false, false};
    QTest::newRow("index") << 2 << 2 << 3 << letters << letterIds << none;
    QTest::newRow("project") << 3 << 0 << 0 << QStringList{"Gantt", "WBS", "CPM", "Notes"} << QList<int>{12, 13, 14, 15}
                             << QList<bool>{true, true, true, true};
    QTest::newRow("pages") << 4 << 0 << 0 << QStringList{"Text", "Images"} << QList<int>{1, 2}
                           << QList<bool>{true, false};
}

void TstTabs::strips()
{
    QFETCH(int, strip);
    QFETCH(int, type);
    QFETCH(int, kind);
    QFETCH(QStringList, labels);
    QFETCH(QList<int>, ids);
    QFETCH(QList<bool>, icons);
    TabServices services;
    using Creator = TabControl* (*)();
    const Creator creators[]
        = {createWorkspaceTabs, createSearchTabs, createIndexTabs, createProjectTabs, createPageTabs};
    std::unique_ptr<TabControl> c(creators[strip]());
    QCOMPARE(c->type(), type);
    QCOMPARE(c->kind(), kind);
    QCOMPARE(labelsOf(c->mainTabs()), labels);
    QCOMPARE(idsOf(c->mainTabs()), ids);
    showStrip(c.get());

    const int width = dbp::text_width(QStringLiteral("AAA"), dbp::bold_font());
    QCOMPARE(c->width(), width);
    QCOMPARE(c->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(c->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    const int rh = dbp::row_height();
    double y = 0;
    for (int i = 0; i < c->mainTabs().size(); ++i) {
        TabControl::tab* t = c->mainTabs()[i];
        QCOMPARE(t->icon.isNull(), !icons[i]);
        QCOMPARE(t->type, type);
        QVERIFY(!t->item);
        TabG* g = c->tabItem(t);
        QVERIFY(g);
        const double h = type == 2 ? rh + 4 : dbp::text_width(t->label, dbp::main_font()) + 10 + (icons[i] ? 38 : 0);
        QCOMPARE(g->rect(), QRectF(0, 0, width, h));
        QCOMPARE(g->pos(), QPointF(0, y));
        y += h + (type == 2 ? 0 : 6);
    }
    // Only the index strip starts with a current tab.
    QCOMPARE(c->currentTab() ? c->currentTab()->label : QString(), strip == 2 ? QStringLiteral("*") : QString());
}

void TstTabs::pressesAndSignals()
{
    TabServices services;
    std::unique_ptr<TabControl> c(createIndexTabs());
    showStrip(c.get());
    QSignalSpy selected(c.get(), &TabControl::tabSelected);
    QSignalSpy options(c.get(), &TabControl::optTabSelected);

    // Selecting by id repaints and says nothing; an unknown id changes
    // nothing.
    c->selectTabById('F');
    QCOMPARE(c->currentTab()->label, QStringLiteral("F"));
    c->selectTabById(999);
    QCOMPARE(c->currentTab()->label, QStringLiteral("F"));
    c->selectTab(nullptr);
    QCOMPARE(c->currentTab()->label, QStringLiteral("F"));
    QCOMPARE(selected.count(), 0);

    // A press selects and signals the id; pressing the current tab signals
    // again.
    press(c.get(), c->findMainTab('C'));
    QCOMPARE(c->currentTab()->label, QStringLiteral("C"));
    press(c.get(), c->findMainTab('C'));
    QCOMPARE(selected.count(), 2);
    QCOMPARE(selected[0][0].toInt(), int('C'));
    QCOMPARE(selected[1][0].toInt(), int('C'));
    QCOMPARE(options.count(), 0);

    // A tab whose item went missing is not selected.
    vlmtest::MessageCapture cap;
    TabControl bare(TabControl::st_SHORT, 0);
    TabControl::tab* lonely = bare.addTab(QStringLiteral("x"), 1);
    bare.selectTab(lonely);
    QVERIFY(!bare.currentTab());
    QVERIFY(cap.contains(QStringLiteral("invalid inner tab map [2]")));
}

void TstTabs::optionTabs()
{
    TabServices services;
    std::unique_ptr<TabControl> c(createPageTabs());
    showStrip(c.get(), 600);
    QTRY_VERIFY(c->view()->viewport()->height() > 0);
    QSignalSpy selected(c.get(), &TabControl::tabSelected);
    QSignalSpy options(c.get(), &TabControl::optTabSelected);
    TabControl::tab* text = c->findMainTab(1);
    TabControl::tab* images = c->findMainTab(2);
    QCOMPARE(c->optionTabsOf(text).size(), 2);
    QCOMPARE(idsOf(c->optionTabsOf(text)), (QList<int>{1, 2}));
    TabControl::tab* words = c->optionTabsOf(text)[1];
    QCOMPARE(words->label, QStringLiteral("Add Word"));
    QVERIFY(!words->icon.isNull());

    // Option tabs end flush with the view's bottom edge.
    auto bottomOf = [&](TabControl::tab* t) {
        return c->view()->mapFromScene(c->tabItem(t)->sceneBoundingRect().bottomLeft()).y();
    };
    QTRY_COMPARE(bottomOf(words), c->view()->viewport()->height());
    TabControl::tab* tags = c->optionTabsOf(text)[0];
    QCOMPARE(bottomOf(tags), int(c->view()->mapFromScene(c->tabItem(words)->scenePos()).y()));

    press(c.get(), images);
    QCOMPARE(idsOf({c->currentTab()}), QList<int>{2});
    QVERIFY(!c->tabItem(tags)->isVisible() && !c->tabItem(words)->isVisible());
    QVERIFY(!c->tabItem(tags)->isEnabled());

    press(c.get(), text);
    QVERIFY(c->tabItem(tags)->isVisible() && c->tabItem(words)->isVisible());
    QCOMPARE(bottomOf(words), c->view()->viewport()->height());

    // An option tab signals its id; the current tab stays.
    press(c.get(), words);
    QCOMPARE(options.count(), 1);
    QCOMPARE(options[0][0].toInt(), 2);
    QCOMPARE(c->currentTab(), text);
    QCOMPARE(selected.count(), 2);

    // After a resize they follow the bottom edge.
    c->resize(c->width(), 400);
    QTRY_COMPARE(bottomOf(words), c->view()->viewport()->height());
}

void TstTabs::tagTabLabel()
{
    TabServices services;
    std::unique_ptr<TabControl> c(createPageTabs());
    TabControl::tab* tags = c->optionTabs()[0];
    QCOMPARE(tags->label, QStringLiteral("Tags.."));
    AppSettings::setDocumentParser(4);
    c->updateTagTabLabel(7);
    QCOMPARE(tags->label, QStringLiteral("Words[7]"));
    QCOMPARE(c->optionTabs()[1]->label, QStringLiteral("Add Word"));
    // The tab is made again at the new label's length.
    QCOMPARE(
        c->tabItem(tags)->rect().height(), double(dbp::text_width(QStringLiteral("Words[7]"), dbp::main_font()) + 10));
    AppSettings::setDocumentParser(0);
    c->updateTagTabLabel(3);
    QCOMPARE(tags->label, QStringLiteral("Tags.."));
}

void TstTabs::paintingTextTabs()
{
    TabServices services;
    std::unique_ptr<TabControl> c(createSearchTabs());
    TabControl::tab* search = c->findMainTab(4);
    TabControl::tab* todos = c->findMainTab(2);
    c->selectTab(search);
    const QImage cur = paintTab(c->tabItem(search));
    const QImage other = paintTab(c->tabItem(todos));
    const int w = cur.width();
    // The current tab: filled inside the 2-pixel inset, black lines along
    // the inset's top and bottom.
    QCOMPARE(QColor(cur.pixel(3, cur.height() / 2)), kBase);
    QCOMPARE(QColor(cur.pixel(w / 2, 2)), QColor(Qt::black));
    QCOMPARE(QColor(cur.pixel(1, cur.height() / 2)), QColor(Qt::white));
    QCOMPARE(QColor(other.pixel(3, other.height() / 2)), QColor(Qt::white));

    // The turned label runs down the tab from 6 pixels, as long as its
    // text, next to the right edge.
    const QString label = QStringLiteral("ToDos");
    const st::Ink ink = st::inkIn(other, other.rect());
    QVERIFY(!ink.empty());
    const int length = dbp::text_width(label, dbp::main_font());
    QVERIFY2(qAbs(ink.top - 6) <= 3 && qAbs(ink.height() - length) <= 4,
        qPrintable(QStringLiteral("%1 %2 %3").arg(ink.top).arg(ink.height()).arg(length)));
    QVERIFY(ink.right < w && ink.left > w / 4);

    // An icon tab: the 23-pixel icon 2 pixels below the top, the label from
    // 28.
    std::unique_ptr<TabControl> p(createProjectTabs());
    const QImage gantt = paintTab(p->tabItem(p->findMainTab(12)));
    const int gw = gantt.width();
    QVERIFY(!st::inkIn(gantt, QRect((gw - 23) / 2, 2, 23, 23)).empty());
    const st::Ink labelInk = st::inkIn(gantt, QRect(0, 26, gw, gantt.height() - 26));
    QVERIFY(qAbs(labelInk.top - 28) <= 3);
}

void TstTabs::thumbnailStrips()
{
    Album a;
    QCOMPARE(int(a.topic->images().size()), 3);
    for (int type : {3, 4}) {
        TabControl c(type, 0);
        QCOMPARE(c.height(), type == 3 ? 37 : 87);
        QCOMPARE(c.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(c.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QVERIFY(!c.view()->verticalKinetic());
        const int refs = a.topic->refCount();
        c.showTopicThumbs(a.topic);
        QCOMPARE(a.topic->refCount(), refs + 1);
        // The same topic again: new tabs, no second reference.
        c.showTopicThumbs(a.topic);
        QCOMPARE(a.topic->refCount(), refs + 1);
        QCOMPARE(c.mainTabs().size(), 3);
        const QSizeF size = type == 3 ? QSizeF(45, 37) : QSizeF(112, 87);
        for (int i = 0; i < 3; ++i) {
            TabControl::tab* t = c.mainTabs()[i];
            QCOMPARE(t->item, a.topic->imageAt(i));
            QCOMPARE(t->id, a.topic->imageAt(i)->id());
            QVERIFY(t->label.isEmpty());
            QCOMPARE(c.tabItem(t)->rect(), QRectF(QPointF(0, 0), size));
            QCOMPARE(c.tabItem(t)->pos(), QPointF(i * size.width(), 0));
            QVERIFY(c.tabItem(t)->acceptDrops());
        }
        const int imageRefs = a.topic->imageAt(0)->refCount();
        c.clear();
        QCOMPARE(a.topic->refCount(), refs);
        QCOMPARE(a.topic->imageAt(0)->refCount(), imageRefs - 1);
    }
    // A topic without images: an empty strip.
    ktTopic* empty = a.db.add(QStringLiteral("Empty"));
    TabControl c(4, 0);
    c.showTopicThumbs(empty);
    QVERIFY(c.mainTabs().isEmpty());
    QCOMPARE(c.topic(), empty);

    vlmtest::MessageCapture cap;
    c.showTopicThumbs(nullptr);
    QVERIFY(cap.contains(QStringLiteral("expected item")));
    QVERIFY(!c.topic());
    // A text strip shows them all the same, after its warning.
    TabControl text(0, 0);
    text.showTopicThumbs(a.topic);
    QVERIFY(cap.contains(QStringLiteral("expected thumb type")));
    QCOMPARE(text.mainTabs().size(), 3);
}

void TstTabs::markupMarks()
{
    Album a;
    TabControl c(4, 0);
    c.showTopicThumbs(a.topic);
    showStrip(&c);
    QSignalSpy selected(&c, &TabControl::tabSelected);
    TabControl::tab* second = c.mainTabs()[1];
    TabG* g = c.tabItem(second);
    const QPointF corner = g->markBoxRect().center();

    // Not in markup mode: the corner only selects.
    press(&c, second, corner);
    QCOMPARE(c.currentTab(), second);
    QVERIFY(!second->item->isMarked());
    const QImage plain = paintTab(g);

    set_markup_owner(a.topic);
    press(&c, second, corner);
    QVERIFY(second->item->isMarked());
    QVERIFY(paintTab(g) != plain);
    press(&c, second, g->rect().bottomLeft() + QPointF(8, -8));
    QVERIFY(second->item->isMarked());
    press(&c, second, corner);
    QVERIFY(!second->item->isMarked());
    QCOMPARE(selected.count(), 4);
    reset_markup_owner();
}

void TstTabs::imageFilesOntoTabs_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("rightHalf");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("index");
    QTest::newRow("before the first") << 0 << false << 0 << 0;
    QTest::newRow("after the second") << 1 << true << 1 << 2;
    QTest::newRow("after the last") << 2 << true << 1 << 3;
}

void TstTabs::imageFilesOntoTabs()
{
    QFETCH(int, tab);
    QFETCH(bool, rightHalf);
    QFETCH(int, position);
    QFETCH(int, index);
    Album a;
    TabControl c(4, 0);
    c.showTopicThumbs(a.topic);
    showStrip(&c);
    TabControl::tab* t = c.mainTabs()[tab];
    TabG* g = c.tabItem(t);
    const QImage plain = paintTab(g, Qt::darkGray);

    const QString png = a.files.picture(QStringLiteral("New.PNG"));
    const QString pdf = a.files.file(QStringLiteral("doc.pdf"));
    QVERIFY(st::writeText(pdf, "%PDF-1.4"));
    std::unique_ptr<QMimeData> mime(st::fileMime({pdf, png}));
    const QRectF r = g->rect();
    const QPointF local(rightHalf ? r.width() * 0.75 : r.width() * 0.25, r.height() / 2);
    st::Drag drag(c.view()->viewport(), mime.get());
    QVERIFY(drag.enter(at(&c, t, local)));
    QVERIFY(drag.move(at(&c, t, local + QPointF(2, 0))));
    QCOMPARE(g->dropPos(), position);
    // A vertical marker 4 pixels inside the tab's left or right edge.
    const QList<int> columns = differingColumns(plain, paintTab(g, Qt::darkGray));
    QVERIFY(!columns.isEmpty());
    const int x = position == 0 ? 4 : int(r.width()) - 4;
    QVERIFY2(columns.contains(x) && columns.first() >= x - 2, qPrintable(QString::number(columns.first())));

    QVERIFY(drag.drop());
    QCOMPARE(a.imports.calls, QStringList{QStringLiteral("Album:New.PNG:%1").arg(index)});
    QCOMPARE(g->dropPos(), -1);

    // Onto the empty part of the strip: appended.
    a.imports.calls.clear();
    const QPoint empty = c.view()->mapFromScene(QPointF(3 * r.width() + 40, r.height() / 2));
    QVERIFY(st::dragAndDrop(c.view()->viewport(), mime.get(), empty));
    QCOMPARE(a.imports.calls, QStringList{QStringLiteral("Album:New.PNG:-1")});
}

void TstTabs::refusedImageDrops()
{
    Album a;
    TabControl c(4, 0);
    c.showTopicThumbs(a.topic);
    showStrip(&c);
    TabControl::tab* first = c.mainTabs()[0];
    TabG* g = c.tabItem(first);
    const QPoint overTab = at(&c, first, g->rect().center() + QPointF(10, 0));
    const QString pdf = a.files.file(QStringLiteral("doc.pdf"));
    QVERIFY(st::writeText(pdf, "%PDF-1.4"));
    const QString png = a.files.picture(QStringLiteral("n.png"));

    // A PDF alone over an image tab, or a web page: refused.
    for (QMimeData* m : {st::fileMime({pdf}), st::urlMime({QUrl(QStringLiteral("https://example.org/"))})}) {
        std::unique_ptr<QMimeData> mime(m);
        st::Drag drag(c.view()->viewport(), mime.get());
        QVERIFY(!drag.enter(overTab));
        QVERIFY(!drag.drop());
        QCOMPARE(g->dropPos(), -1);
    }
    std::unique_ptr<QMimeData> pictures(st::fileMime({png}));
    // A text strip takes no files.
    {
        std::unique_ptr<TabControl> text(createSearchTabs());
        showStrip(text.get());
        QVERIFY(!st::Drag(text->view()->viewport(), pictures.get()).enter(QPoint(5, 5)));
    }
    // Dropped while a job runs: the box says which, nothing is imported.
    QVERIFY(dbp::beginBKJob(QStringLiteral("Import images")));
    QVERIFY(st::dragAndDrop(c.view()->viewport(), pictures.get(), overTab));
    const QPoint empty = c.view()->mapFromScene(QPointF(3 * g->rect().width() + 40, 20));
    QVERIFY(st::dragAndDrop(c.view()->viewport(), pictures.get(), empty));
    dbp::abandonBKJob();
    QCOMPARE(a.prompter.count(QStringLiteral("message")), 2);
    QVERIFY(a.prompter.last().text.contains(QStringLiteral("Import images")));
    QVERIFY(a.imports.calls.isEmpty());

    // A strip without a topic has nowhere to put them.
    vlmtest::MessageCapture cap;
    TabControl bare(3, 0);
    showStrip(&bare);
    QVERIFY(st::dragAndDrop(bare.view()->viewport(), pictures.get(), QPoint(30, 10)));
    QVERIFY(cap.contains(QStringLiteral("expected topic of the tan control")));
    QVERIFY(a.imports.calls.isEmpty());
}

QTEST_MAIN(TstTabs)
#include "tst_tabs.moc"
