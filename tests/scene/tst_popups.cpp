// The popup selectors run for real: each launcher opens its modal popup
// and a timer acts on it from inside the popup's own loop (radio buttons,
// entries, Clear and Cancel clicked with mouse events), then the test
// checks what reached the item, the stored row, the window services and
// the deferred-call queue. Also the entries' places and check marks, the
// move that keeps a popup on the desktop, and the notes-layout launcher
// without a database.
#include "db/app-settings.h"
#include "frame/fonts.h"
#include "model/misc-items.h"
#include "popup-entries.h"
#include "refs.h"
#include "scene/popup-menu.h"
#include "scene/popup-panels.h"
#include "scenefixture.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <functional>

using st::SceneDb;
using vlmtest::ScriptedPrompter;
using vlmtest::clickPopupEntry;
using vlmtest::popupEntries;

namespace {

// The window services the popups reach, recorded with the item's state at
// the time of the call.
class PopupServices : public st::SceneServices {
public:
    // A start value for the current layout; notesLayout() changes it to 4 before opening its
    // popup.
    PopupServices() { layoutType = 2; }
    // The item's level is written into the record during the call. Read after the popup has
    // closed, it could not show whether the level was set before or after the colour.
    void setHotspotColor(ktItem* item, int colorIndex) override
    {
        calls << QStringLiteral("setHotspotColor(%1,%2) level %3")
                     .arg(titleOf(item))
                     .arg(colorIndex)
                     .arg(item->hotspotLevel());
    }
    // Only recorded, so agreeing to open a database brings up no file dialog that would block the
    // test.
    void fileOpen() override { calls << QStringLiteral("fileOpen"); }
};

// The constructor body adds its two topics when db, model and services already exist, since
// members are built before it runs. The item is a child of the folder, so changes to it can show
// up in the folder's list of marked children.
struct Fixture {
    Fixture()
    {
        AppSettings::load();
        folder = db.add(QStringLiteral("Folder"));
        // The title holds markup characters on purpose: a popup title that skipped escaping would
        // turn them into formatting, which hotspotSizes() would notice.
        item = db.add(QStringLiteral("Item <i>"), folder);
    }
    // The stored value of a tree column of the item.
    int stored(const char* column) const
    {
        // A column name cannot be a bound value, so it is put into the SQL text; callers pass
        // fixed names. The result is -1 when the query fails or the row is missing, which no test
        // here expects, while a NULL reads as 0.
        QSqlQuery q(dbp::dataDB()->connection());
        q.prepare(QStringLiteral("SELECT %1 FROM vlm_tree WHERE oid=?").arg(QLatin1String(column)));
        q.addBindValue(item->id());
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }

    SceneDb db;
    VlmModel model;
    PopupServices services;
    ktTopic* folder;
    ktTopic* item;
};

// How a popup run went.
struct PopupRun {
    bool opened = false; // the action ran on a shown popup
    bool forced = false; // the guard had to close it
    // Stays -1 when the action never ran.
    qint64 closedAfterMs = -1; // from the end of the action to the launcher's return
};

// Looks for an active popup window first and then for a modal one. A window of another class, or
// one not yet visible, gives null, so the caller can simply ask again later.
PopupMenu* shownPopup()
{
    QWidget* w = QApplication::activePopupWidget();
    if (!w)
        w = QApplication::activeModalWidget();
    // The cast of a null widget is null, so the case of no active window needs no check of its
    // own.
    auto* p = qobject_cast<PopupMenu*>(w);
    return p && p->isVisible() ? p : nullptr;
}

// Runs the launcher; once its popup is shown the action runs inside the
// popup's modal loop. A popup still open 3 s after the action (or 5 s
// after the launch when it never showed) is closed and reported, so a
// fault cannot hang the run.
PopupRun drivePopup(const std::function<void()>& launch, const std::function<void(PopupMenu*)>& act)
{
    // The launcher blocks in the popup's own event loop, so everything else here must happen from
    // timers. The lambdas hold references to these locals, which works because the timers are
    // declared last and so are destroyed first, before this function's locals go away.
    PopupRun run;
    QElapsedTimer sinceAct;
    QPointer<PopupMenu> popup;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        // The tracked pointer turns null once the popup is deleted, and is null before the action
        // starts; in both cases the guard closes whatever popup is showing now.
        PopupMenu* p = popup ? popup.data() : shownPopup();
        if (p) {
            run.forced = true;
            p->close();
        }
    });
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        PopupMenu* p = shownPopup();
        if (!p)
            return;
        // Stopped before the action, because an action may run the event loop itself, as with
        // qWait(), and a live poll would then start the same action a second time.
        poll.stop();
        popup = p;
        run.opened = true;
        // A failed check inside the action returns from the action only. The lines below still
        // run, so the guard closes the popup and the launcher can return.
        act(p);
        // Started after the action, so waits inside it do not count towards the closing time.
        sinceAct.start();
        // Restarting the timer replaces what is left of the 5 s from the launch with a fresh 3 s.
        guard.start(3000);
    });
    poll.start();
    guard.start(5000);
    launch();
    // The clock is invalid unless the action ran, which keeps the -1 for a launcher that showed
    // nothing.
    if (sinceAct.isValid())
        run.closedAfterMs = sinceAct.elapsed();
    return run;
}

// Returns the first button whose text matches exactly, or null when there is none.
QAbstractButton* buttonOf(PopupMenu* popup, const QString& text)
{
    for (QAbstractButton* b : popup->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// On the indicator: the layout makes the buttons wider than their
// clickable part.
void clickRadio(PopupMenu* popup, const QString& text)
{
    auto* radio = qobject_cast<QRadioButton*>(buttonOf(popup, text));
    // On failure this leaves only the helper, without a click; the calling action goes on with its
    // next line.
    QVERIFY(radio);
    // The style works out the indicator from the option's rectangle and state, so the option must
    // be filled from the real button first.
    QStyleOptionButton option;
    option.initFrom(radio);
    const QRect indicator = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    QTest::mouseClick(radio, Qt::LeftButton, {}, indicator.center());
}

// Paints one entry alone, away from the view, on a white image of its own size. No translation is
// applied, so image pixels are the entry's local coordinates and anything not white was drawn by
// the entry.
QImage paintEntry(PopupItem* entry)
{
    const QRectF b = entry->boundingRect();
    QImage image(int(b.width()), int(b.height()), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QStyleOptionGraphicsItem option;
    entry->paint(&p, &option, nullptr);
    // The painter has to let go of the image before the image is returned.
    p.end();
    return image;
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the test of the same name, and init() runs before every test and every row.
class TstPopups : public QObject {
    Q_OBJECT
private slots:
    void init();
    void hotspotSizes();
    void colourEntries_data();
    void colourEntries();
    void markEntries();
    void clearAndCancel();
    void toDoChoices_data();
    void toDoChoices();
    void popupKeptOnDesktop();
    void notesLayout();
    void notesLayoutWithoutDatabase();
    void failedChecks();
};

void TstPopups::init()
{
    // Resets the opener each time, so none set earlier carries over into a test.
    setPopupOpener({});
}

void TstPopups::hotspotSizes()
{
    Fixture f;
    f.item->setHotspot(2, PathMark::pm_WAVE);
    // Counted with the fixture already built and no popup yet, so a higher count at the end can
    // only come from objects the popup left behind.
    const int live = snc::smart_counter::liveObjects();
    QString title;
    bool stayedOpen = false;
    int queuedAfterX3 = -1;
    const PopupRun run = drivePopup([&] { showHotspotPopup(QPoint(30, 40), f.item); },
        [&](PopupMenu* p) {
            title = p->findChild<QLabel*>()->text();
            auto* popup = qobject_cast<HotspotPopup*>(p);
            QVERIFY(popup);
            QCOMPARE(popup->checkedSize(), 2);
            // Clicks the size that is already checked. That is no change, so after more than the
            // closing delay the popup must still be open, the level still 2 and nothing queued.
            clickRadio(p, QStringLiteral("x2"));
            QTest::qWait(PopupMenu::kCloseDelayMs + 100);
            stayedOpen = p->isVisible();
            QCOMPARE(f.item->hotspotLevel(), 2);
            QCOMPARE(f.model.pendingAsyncCalls(), 0);
            clickRadio(p, QStringLiteral("x3"));
            // Read straight after the click, before the event loop gets a turn to empty the queue.
            queuedAfterX3 = f.model.pendingAsyncCalls();
        });
    QVERIFY(run.opened);
    QVERIFY(!run.forced);
    QVERIFY(stayedOpen);
    // The title is rich text of the escaped title.
    QCOMPARE(title, QStringLiteral("<b>Item &lt;i&gt;</b>"));
    QCOMPARE(queuedAfterX3, 1);
    QCOMPARE(f.item->hotspotLevel(), 3);
    QCOMPARE(f.item->hotspotKind(), int(PathMark::pm_WAVE));
    // The row must hold 2 * 512 + 3 = 1027, with the new level 3 as the low part.
    QCOMPARE(f.stored("hotspot"), 2 * 512 + 3);
    // Keeps running the event loop until the queued call is done. The view update is counted only
    // after that, as it would be too early before.
    QTRY_COMPARE(f.model.pendingAsyncCalls(), 0);
    QCOMPARE(f.services.count(QStringLiteral("updateMainView(-1,0)")), 1);
    // The popup, its entries and their tool items are gone.
    QCOMPARE(snc::smart_counter::liveObjects(), live);
    QVERIFY(!shownPopup());
}

void TstPopups::colourEntries_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("levelAtColour");
    // "default" checked: the level is set to 1 before the colour.
    QTest::newRow("default checked") << 1 << 1;
    QTest::newRow("x3 checked") << 3 << 3;
    // Nothing checked: the level goes (-1 counts as none).
    QTest::newRow("no hotspot") << 0 << 0;
}

void TstPopups::colourEntries()
{
    QFETCH(int, level);
    QFETCH(int, levelAtColour);
    Fixture f;
    // Level 0 goes with kind 0, which makes an item without a hotspot.
    f.item->setHotspot(level, level ? int(PathMark::pm_LOOP) : 0);
    f.item->setColor(5);
    QList<bool> checks;
    QList<QPointF> places;
    double panelWidth = 0;
    st::Ink checkInk, otherInk;
    QRgb hoverPixel = 0, plainPixel = 0;
    QElapsedTimer clicked;
    const PopupRun run = drivePopup([&] { showHotspotPopup(QPoint(10, 10), f.item); },
        [&](PopupMenu* p) {
            const auto colours = popupEntries<ColorSelectPanel::ColorItem>(p, 0);
            QCOMPARE(colours.size(), 16);
            panelWidth = p->scene()->panelAt(0)->width();
            for (auto* c : colours) {
                checks << c->isChecked();
                places << c->scenePos();
            }
            // The check mark is painted in the square at x 2.
            const int side = int(colours[5]->boundingRect().height());
            checkInk = st::inkIn(paintEntry(colours[5]), QRect(2, 0, side, side));
            otherInk = st::inkIn(paintEntry(colours[4]), QRect(2, 0, side, side));
            // An entry lights up under the mouse.
            const QPoint over = p->view()->mapFromScene(colours[9]->sceneBoundingRect().center());
            QMouseEvent move(QEvent::MouseMove, over, p->view()->viewport()->mapToGlobal(over), Qt::NoButton,
                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(p->view()->viewport(), &move);
            QVERIFY(colours[9]->isHovered());
            QVERIFY(!colours[8]->isHovered());
            const int h = int(colours[9]->boundingRect().height());
            // The sample point lies to the right of two squares of the entry's height: with a
            // height of 20 it is x 48, y 1. There the hovered entry shows its background and the
            // other one stays white.
            hoverPixel = paintEntry(colours[9]).pixel(2 * h + 8, 1);
            plainPixel = paintEntry(colours[8]).pixel(2 * h + 8, 1);
            clickPopupEntry(p, colours[9]);
            clicked.start();
        });
    QVERIFY(run.opened);
    QVERIFY(!run.forced);
    // The 10 ms of slack allow for a timer that fires slightly early and for the clock starting
    // after the click.
    QVERIFY2(run.closedAfterMs >= PopupMenu::kCloseDelayMs - 10, qPrintable(QString::number(run.closedAfterMs)));
    for (int i = 0; i < 16; ++i)
        QCOMPARE(checks[i], i == 5);
    QVERIFY(!checkInk.empty());
    QVERIFY(otherInk.empty());
    QCOMPARE(QColor(hoverPixel), f.model.selectionBrush.color());
    QCOMPARE(QColor(plainPixel), QColor(Qt::white));

    const int rh = dbp::row_height();
    QCOMPARE(panelWidth, double(qMax(10, dbp::text_width(QStringLiteral("colors in two columns with boxes")))));
    // Eight entries to a column, each one row height plus 1 below the last. Entry 9, for example,
    // is in the second column at x panelWidth / 2 and y rh + 1.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(places[i], QPointF(i < 8 ? 0.0 : panelWidth / 2, (i % 8) * (rh + 1.0)));

    // Comparing the whole list also proves that the click caused no other recorded call.
    QCOMPARE(f.services.calls, QStringList{QStringLiteral("setHotspotColor(Item <i>,9) level %1").arg(levelAtColour)});
}

void TstPopups::markEntries()
{
    Fixture f;
    double markX = -1;
    QList<QPointF> places;
    QList<int> kinds;
    QList<QRectF> rects;
    const PopupRun run = drivePopup([&] { showHotspotPopup(QPoint(10, 10), f.item); },
        [&](PopupMenu* p) {
            const auto marks = popupEntries<MarkSelectPanel::MarkItem>(p, 1);
            QCOMPARE(marks.size(), 4);
            markX = p->scene()->panelAt(1)->x();
            for (auto* m : marks) {
                places << m->scenePos();
                // The qualified name makes sure the mark's kind is read, whatever another base
                // class means by type().
                kinds << m->PathMark::type();
                rects << m->boundingRect();
                QCOMPARE(m->color(), QColor(30, 30, 30));
                QVERIFY(!m->path().isEmpty());
            }
            // Nothing checked (no hotspot): the mark comes in size 1.
            clickPopupEntry(p, marks[2]);
        });
    QVERIFY(run.opened && !run.forced);
    const int rh = dbp::row_height();
    // The marks start where the colour panel ends, so their x equals the width that
    // colourEntries() expects of that panel.
    QCOMPARE(markX, double(qMax(10, dbp::text_width(QStringLiteral("colors in two columns with boxes")))));
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(kinds[k], k + 1);
        // Mark rows are one and a half text rows high with a gap of 1: for a row height of 20,
        // entry 3 is at y 93.
        QCOMPARE(places[k], QPointF(markX, k * (1.5 * rh + 1)));
        QCOMPARE(rects[k].height(), 1.5 * rh);
    }
    // Entry 2 has kind 3, as kinds count from 1; the last number is the size.
    QCOMPARE(f.services.calls, QStringList{QStringLiteral("setHotspotMark(Item <i>,3,1)")});

    // With "x2" checked the mark comes in size 2.
    f.services.calls.clear();
    // Only the level matters for the next check; the click on entry 3 then asks for kind 4 in
    // place of kind 1.
    f.item->setHotspot(2, 1);
    drivePopup([&] { showHotspotPopup(QPoint(10, 10), f.item); },
        [&](PopupMenu* p) { clickPopupEntry(p, popupEntries<MarkSelectPanel::MarkItem>(p, 1)[3]); });
    QCOMPARE(f.services.calls, QStringList{QStringLiteral("setHotspotMark(Item <i>,4,2)")});
}

void TstPopups::clearAndCancel()
{
    Fixture f;
    f.item->setHotspot(2, PathMark::pm_HIGHLIGHTER);
    f.item->setColor(5);
    // The folder must list the item first, or the empty list expected after Clear would prove
    // nothing.
    f.folder->rebuildMarkedChildren();
    QCOMPARE(f.folder->markedChildren().size(), size_t(1));

    // Cancel changes nothing.
    PopupRun run = drivePopup([&] { showHotspotPopup(QPoint(10, 10), f.item); },
        [&](PopupMenu* p) { QTest::mouseClick(buttonOf(p, QStringLiteral("Cancel")), Qt::LeftButton); });
    QVERIFY(run.opened && !run.forced);
    QCOMPARE(f.item->hotspotLevel(), 2);
    QCOMPARE(int(f.item->color()), 5);
    QVERIFY(f.services.calls.isEmpty());

    run = drivePopup([&] { showHotspotPopup(QPoint(10, 10), f.item); },
        [&](PopupMenu* p) { QTest::mouseClick(buttonOf(p, QStringLiteral("Clear")), Qt::LeftButton); });
    QVERIFY(run.opened && !run.forced);
    QVERIFY(!f.item->hasHotspot());
    QCOMPARE(int(f.item->color()), 0);
    QVERIFY(f.folder->markedChildren().empty());
    QCOMPARE(f.stored("hotspot"), 0);
    QCOMPARE(f.stored("color"), 0);
    // Clear asks for a refresh of this one item and not for an update of the main view.
    QCOMPARE(f.services.calls, QStringList{QStringLiteral("refreshItem(Item <i>)")});
}

void TstPopups::toDoChoices_data()
{
    QTest::addColumn<bool>("retired");
    QTest::addColumn<int>("entry"); // 0 "Retired", 1-3 the priorities
    QTest::addColumn<bool>("retiredAfter");
    QTest::addColumn<int>("toDoAfter");
    // "Retired" leaves the priority at the 1 set by the test; choosing a priority sets it and
    // makes a retired item active again.
    QTest::newRow("Retired on retired") << true << 0 << true << 1;
    QTest::newRow("Retired on active") << false << 0 << true << 1;
    QTest::newRow("Critical on retired") << true << 3 << false << 3;
    QTest::newRow("Important on active") << false << 2 << false << 2;
}

void TstPopups::toDoChoices()
{
    QFETCH(bool, retired);
    QFETCH(int, entry);
    QFETCH(bool, retiredAfter);
    QFETCH(int, toDoAfter);
    Fixture f;
    // Priority 1 with 40 percent done. The percentage must survive every choice.
    f.item->setToDo(1, 40);
    f.item->setRetired(retired);
    // Coloured behind the parent's back: only a rebuild of its marked
    // children shows it.
    f.item->setColor(3);
    QVERIFY(f.folder->markedChildren().empty());

    QStringList texts;
    QList<QPointF> places;
    const PopupRun run = drivePopup([&] { showToDoPopup(QPoint(10, 10), f.item); },
        [&](PopupMenu* p) {
            QVERIFY(qobject_cast<ToDoPopup*>(p));
            QVERIFY(p->findChild<QLabel*>()->text() == QStringLiteral("Setup ToDo priority"));
            const auto entries = popupEntries<ToDoSelectPanel::ToDoItem>(p, 0);
            for (auto* e : entries) {
                texts << e->text();
                places << e->scenePos();
            }
            // The entry's index is also the priority it sets, apart from 0, which is "Retired".
            clickPopupEntry(p, entries[entry]);
        });
    QVERIFY(run.opened && !run.forced);
    QCOMPARE(texts, (QStringList{"Retired", "Normal", "Important", "Critical"}));
    const int rh = dbp::row_height();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(places[i], QPointF(0, i * (rh + 1.0)));

    QCOMPARE(f.item->isRetired(), retiredAfter);
    QCOMPARE(f.item->toDo(), toDoAfter);
    QCOMPARE(f.item->toDoDonePercent(), 40);
    QCOMPARE(f.stored("retired") != 0, retiredAfter);
    QCOMPARE(f.stored("todo"), toDoAfter);
    // The folder's list was empty before the popup ran, so finding the item here shows that the
    // choice rebuilt it.
    QCOMPARE(f.folder->markedChildren(), std::vector<ktItem*>{f.item});
    QCOMPARE(f.services.calls, QStringList{QStringLiteral("updateMainView(-1,0)")});
}

void TstPopups::popupKeptOnDesktop()
{
    Fixture f;
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    QSize size;
    QPoint placed;
    QPoint early;
    // Opens at the far corner, where nearly all of the popup would lie outside the desktop.
    const PopupRun run = drivePopup([&] { showToDoPopup(QPoint(desktop.width() - 1, desktop.height() - 1), f.item); },
        [&](PopupMenu* p) {
            // Taken before any waiting, so it is the place asked for and not yet the corrected
            // one.
            early = p->pos();
            // The move comes from a delayed step, so the event loop must run past that delay
            // before the final size and place are read.
            QTest::qWait(PopupMenu::kAdjustDelayMs + 60);
            size = p->size();
            placed = p->pos();
            p->close();
        });
    QVERIFY(run.opened && !run.forced);
    QCOMPARE(early, QPoint(desktop.width() - 1, desktop.height() - 1));
    // The right edge keeps a margin and the bottom edge none: a popup 150 high on a desktop 1080
    // high ends up at y 930.
    QCOMPARE(
        placed, QPoint(desktop.width() - size.width() - PopupMenu::kRightMargin, desktop.height() - size.height()));
    // Nothing applied.
    QVERIFY(f.services.calls.isEmpty());

    // Inside the desktop it stays where it opened.
    drivePopup([&] { showToDoPopup(QPoint(5, 6), f.item); },
        [&](PopupMenu* p) {
            // Waits just as long as above, so that an unwanted move would have had time to happen.
            QTest::qWait(PopupMenu::kAdjustDelayMs + 60);
            placed = p->pos();
            p->close();
        });
    QCOMPARE(placed, QPoint(5, 6));
}

void TstPopups::notesLayout()
{
    Fixture f;
    // A value other than the default, so the filled square must follow the service's current
    // layout.
    f.services.layoutType = 4;
    QString title;
    QList<QPointF> places;
    st::Ink current, other;
    const PopupRun run = drivePopup([&] { showNotesLayoutMenu(QPoint(10, 10)); },
        [&](PopupMenu* p) {
            // This menu belongs to no item, unlike the hotspot and to-do popups.
            QVERIFY(!p->item());
            title = p->findChild<QLabel*>()->text();
            const auto entries = popupEntries<MenuNLayoutPanel::NLayoutItem>(p, 0);
            QCOMPARE(entries.size(), 6);
            for (auto* e : entries)
                places << e->scenePos();
            // The current layout's square is filled.
            const QImage cur = paintEntry(entries[4]);
            const QImage oth = paintEntry(entries[0]);
            // Both images are sampled in the same area, so only the filling can make the
            // difference.
            current = st::inkIn(cur, QRect(10, 5, 10, 10));
            other = st::inkIn(oth, QRect(10, 5, 10, 10));
            clickPopupEntry(p, entries[5]);
        });
    QVERIFY(run.opened && !run.forced);
    QCOMPARE(title, QStringLiteral("Notes layout.."));
    // Three squares to a row, 54 apart both ways: layout 4 is at (54, 54).
    for (int t = 0; t < 6; ++t)
        QCOMPARE(places[t], QPointF((t % 3) * 54.0, (t / 3) * 54.0));
    QVERIFY(!current.empty());
    QVERIFY(other.empty());
    QCOMPARE(f.services.calls, QStringList{QStringLiteral("setWorkspaceLayoutType(5)")});

    // Its Cancel closes it 200 ms later, applying nothing.
    f.services.calls.clear();
    const PopupRun cancelled = drivePopup([&] { showNotesLayoutMenu(QPoint(10, 10)); },
        [&](PopupMenu* p) { QTest::mouseClick(buttonOf(p, QStringLiteral("Cancel")), Qt::LeftButton); });
    QVERIFY(cancelled.opened && !cancelled.forced);
    QVERIFY(cancelled.closedAfterMs >= PopupMenu::kCloseDelayMs - 10);
    QVERIFY(f.services.calls.isEmpty());
}

void TstPopups::notesLayoutWithoutDatabase()
{
    // No Fixture here, as it would open a database; the services object alone is enough to record
    // the request.
    PopupServices services;
    ScriptedPrompter prompter;
    QVERIFY(!dbp::isDataDBOpen());
    // Used in this order: the first run is refused and the second accepted.
    prompter.answer(dbp::Prompter::No).answer(dbp::Prompter::Yes);
    for (int i = 0; i < 2; ++i) {
        // The action only closes a popup that should not be there. Since none may show, the
        // launcher has to return by itself and the action must never run.
        const PopupRun run = drivePopup([&] { showNotesLayoutMenu(QPoint(10, 10)); }, [](PopupMenu* p) { p->close(); });
        QVERIFY(!run.opened);
    }
    QCOMPARE(prompter.count(QStringLiteral("question")), 2);
    QCOMPARE(prompter.last().text, QStringLiteral("Data File is closed. Press 'OK' to open database file."));
    QCOMPARE(prompter.last().title, QStringLiteral("Confirmation request"));
    // Two questions but one call, so only the Yes led to opening a file.
    QCOMPARE(services.calls, QStringList{QStringLiteral("fileOpen")});
}

void TstPopups::failedChecks()
{
    Fixture f;
    vlmtest::MessageCapture cap;
    // A mark entry outside a hotspot popup applies nothing.
    auto* todo = new ToDoPopup(QPoint(0, 0), f.item);
    auto* marks = new MarkSelectPanel(todo->scene(), todo, 0);
    todo->scene()->addPanel(marks);
    marks->build(0.0);
    QCOMPARE(marks->rowCount(), 4);
    // Called directly, since there is no shown window to click in. The entry sits in a to-do popup
    // and must report the wrong popup class instead of acting.
    dynamic_cast<MarkSelectPanel::MarkItem*>(marks->rows()[0])->onClick();
    QVERIFY(cap.contains(QStringLiteral("[error]PopupMenu:")));
    QVERIFY(cap.contains(QStringLiteral("expected HotspotPopup")));
    QVERIFY(f.services.calls.isEmpty());
    delete todo;

    // An item without a parent topic: the to-do is set, the missing parent
    // is reported with the item.
    cap.clear();
    // The reference keeps the topic alive after the popup has gone, so its priority can still be
    // read.
    vlmtest::Ref<ktTopic> loose(new ktTopic(QStringLiteral("Loose")));
    drivePopup([&] { showToDoPopup(QPoint(10, 10), loose); },
        [&](PopupMenu* p) { clickPopupEntry(p, popupEntries<ToDoSelectPanel::ToDoItem>(p, 0)[2]); });
    QCOMPARE(loose->toDo(), 2);
    QVERIFY(cap.contains(QStringLiteral("expected valid parent")));
    QVERIFY(cap.contains(QStringLiteral("Loose")));
    // The main view is updated even though the parent was missing.
    QCOMPARE(f.services.calls, QStringList{QStringLiteral("updateMainView(-1,0)")});
}

// Supplies a main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstPopups)
#include "tst_popups.moc"
