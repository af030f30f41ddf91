// What a person sees, driven through the real main window with real keys
// and clicks: the welcome note of the sample and the keys it names, the
// band a topic's marked children take in its row, the note card's title
// after a rename in place, hints that fit a narrow pane, the keys that work
// right after a rename in place, and the outline at its left edge after a
// login given from the closed window. VLM_SEEN_SHOTS=<folder> keeps a
// picture of the window of the last two.
#include "journeyfixture.h"

#include "app/outline-title-edit.h"
#include "db/db-config.h"
#include "db/db-password.h"
#include "dialogs/db-dialogs.h"
#include "editors/card-header.h"
#include "editors/card-holder.h"
#include "editors/wspace-cards-layout.h"
#include "frame/fonts.h"
#include "frame/item-look.h"
#include "model/ktnote.h"
#include "scene/hud-button.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

class TstSeen : public QObject {
    Q_OBJECT
private slots:
    void welcomeNoteKeysWork();
    void markedChildGetsItsParentABandOfItsOwn();
    void noteCardShowsATitleRenamedInPlace();
    void hintsFitANarrowPane();
    void keysWorkRightAfterAnEditInPlace_data();
    void keysWorkRightAfterAnEditInPlace();
    void loginFromTheClosedWindowShowsTheLeftEdge();
    void cleanupTestCase() { dbp::setPasswordIterationsForTests(0); }
};

namespace vlmtest {
// Runs the reaction for each event of the type the widget gets while alive.
class EventWatch : public QObject {
public:
    EventWatch(QObject* target, QEvent::Type type, std::function<void()> reaction)
        : m_target(target), m_type(type), m_reaction(std::move(reaction))
    {
        target->installEventFilter(this);
    }
    ~EventWatch() override { m_target->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_target && event->type() == m_type)
            m_reaction();
        return false;
    }

private:
    QObject* m_target;
    QEvent::Type m_type;
    std::function<void()> m_reaction;
};
} // namespace vlmtest

namespace {

// The row's picture, as the view paints it.
QImage paintRow(QGraphicsItem* row)
{
    const QRectF r = row->boundingRect();
    QImage image(r.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBackground(Qt::white);
    QStyleOptionGraphicsItem option;
    row->paint(&p, &option, nullptr);
    p.end();
    return image;
}

int pixelsOf(const QImage& image, const QRect& region, const QColor& colour)
{
    int n = 0;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour.rgb() & 0xffffff);
    return n;
}

// A click that selects the item's row (and gives it the keys) without
// starting a rename: a click on the title of the row already selected
// would rename it.
bool selectByClick(wt::Program& p, ktItem* item)
{
    ProtoGItem* selected = p.scene()->selectedGItem(false);
    if (selected && selected->item() == item) {
        ktItem* other = wt::topicTitled(QStringLiteral("T-C"));
        if (other == item)
            other = wt::topicTitled(QStringLiteral("T-A"));
        if (!jr::clickRow(p, other))
            return false;
    }
    return jr::clickRow(p, item);
}

void pressKey(wt::Program& p, int key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(p.outline()->mainView(), Qt::Key(key), modifiers);
}

ktTopic* startWithTree(wt::Program& p)
{
    MainWindow* w = jr::startOnSample(p);
    if (!w || !ot::addFixtureTree())
        return nullptr;
    if (!wt::clickTab(w->mainTabs(), op_CLASSIC))
        return nullptr;
    ot::showWholeOutline(w, op_CLASSIC);
    return wt::topicTitled(QStringLiteral("T-A"));
}

// The window as the screen shows it, kept for a person to look at when
// VLM_SEEN_SHOTS names a folder.
void keepShot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("VLM_SEEN_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Keys as the keyboard sends them: to the widget that has the focus.
void typeKey(int key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key(key), modifiers);
}

} // namespace

// The sample's welcome note says what the program is for, and every key it
// names does what it says on the outline.
void TstSeen::welcomeNoteKeysWork()
{
    wt::Program p;
    MainWindow* w = jr::startOnSample(p);
    QVERIFY(w);
    ktTopic* welcome = wt::topicTitled(QStringLiteral("Welcome to Velmora Organizer"));
    QVERIFY(welcome);
    welcome->ensureCommentsLoaded();
    QVERIFY(!welcome->comments().empty());
    const QString note = static_cast<ktComment*>(welcome->comments().front())->plainText();
    for (const char* words : {"outline", "notes", "to-do", "Gantt chart", "index cards", "press F2",
                              "the New button", "Ctrl+Up and Ctrl+Down", "Right and Left", "Delete removes"})
        QVERIFY2(note.contains(QLatin1String(words)), words);
    QVERIFY(!note.contains(QStringLiteral("Insert")));
    QVERIFY(!note.contains(QStringLiteral("start typing")));

    QVERIFY(ot::addFixtureTree());
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    ot::showWholeOutline(w, op_CLASSIC);
    ktTopic* a = wt::topicTitled(QStringLiteral("T-A"));
    ktTopic* b = wt::topicTitled(QStringLiteral("T-B"));
    QVERIFY(a && b);
    // F2 renames the selected topic.
    QVERIFY(jr::clickRow(p, b));
    QTest::keyClick(w, Qt::Key_F2);
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("OutlineTitleEdit"));
    QApplication::focusWidget()->setProperty("plainText", QString());
    QVERIFY(jr::typeIntoFocus(QStringLiteral("Renamed by F2")));
    QTRY_COMPARE(b->title(), QStringLiteral("Renamed by F2"));
    // The New button adds a topic after the selected one.
    QTRY_VERIFY(p.scene()->findGItem(b));
    QVERIFY(jr::clickRow(p, b));
    QVERIFY(ot::clickTool(w->outlineToolbar, QStringLiteral("New")));
    QVERIFY(jr::typeIntoFocus(QStringLiteral("Made by New")));
    QTRY_VERIFY(wt::topicTitled(QStringLiteral("Made by New")));
    ktTopic* made = wt::topicTitled(QStringLiteral("Made by New"));
    ktTopic* parent = b->parentTopic();
    QCOMPARE(made->parentTopic(), parent);
    QCOMPARE(parent->indexOfChild(made), parent->indexOfChild(b) + 1);
    // Ctrl+Up moves it before its neighbour, Ctrl+Down back.
    QTRY_VERIFY(p.scene()->findGItem(made));
    QVERIFY(selectByClick(p, made));
    pressKey(p, Qt::Key_Up, Qt::ControlModifier);
    QTRY_COMPARE(parent->indexOfChild(made), parent->indexOfChild(b) - 1);
    QTRY_VERIFY(p.scene()->findGItem(made));
    QVERIFY(selectByClick(p, made));
    pressKey(p, Qt::Key_Down, Qt::ControlModifier);
    QTRY_COMPARE(parent->indexOfChild(made), parent->indexOfChild(b) + 1);
    // Left closes an open topic, Right opens it again.
    QTRY_VERIFY(p.scene()->findGItem(a));
    QVERIFY(a->isExpanded());
    QVERIFY(selectByClick(p, a));
    pressKey(p, Qt::Key_Left);
    QTRY_VERIFY(!a->isExpanded());
    QTRY_VERIFY(p.scene()->findGItem(a));
    QVERIFY(selectByClick(p, a));
    pressKey(p, Qt::Key_Right);
    QTRY_VERIFY(a->isExpanded());
    // Delete removes the selected topic.
    QTRY_VERIFY(p.scene()->findGItem(made));
    QVERIFY(selectByClick(p, made));
    made->addRef();
    // After the question whether to.
    p.prompter.answer(dbp::Prompter::Yes);
    pressKey(p, Qt::Key_Delete);
    QCOMPARE(p.prompter.last().text, QStringLiteral("Delete selected folder Made by New ?"));
    QTRY_COMPARE(parent->indexOfChild(made), -1);
    QVERIFY(made->parentTopic() != parent);
    made->release();
}

// A colour given to a child through the Edit menu's popup: the parent row
// grows by a band in which the chip is drawn, below its title, and the rows
// below it move down.
void TstSeen::markedChildGetsItsParentABandOfItsOwn()
{
    wt::Program p;
    ktTopic* a = startWithTree(p);
    QVERIFY(a);
    MainWindow* w = p.window.get();
    ktTopic* a2 = wt::topicTitled(QStringLiteral("A2"));
    QVERIFY(a2 && a->markedChildren().empty());
    const int rh = dbp::row_height();
    ProtoGItem* parentRow = p.scene()->findGItem(a);
    QVERIFY(parentRow);
    const int height = int(parentRow->gItem()->boundingRect().height());
    QVERIFY(height < 2 * rh);

    QVERIFY(jr::clickRow(p, a2));
    QVERIFY(jr::chooseHotspot(w, 3));
    QTRY_COMPARE(int(a2->color()), 3);
    QCOMPARE(a->markedChildren(), std::vector<ktItem*>{a2});

    // Still the same row, now two row heights high; the next rows follow.
    parentRow = p.scene()->findGItem(a);
    QVERIFY(parentRow);
    QGraphicsItem* g = parentRow->gItem();
    QCOMPARE(int(g->boundingRect().height()), height + rh);
    ProtoGItem* firstChild = p.scene()->findGItem(wt::topicTitled(QStringLiteral("A1")));
    QVERIFY(firstChild);
    QCOMPARE(firstChild->gItem()->pos().y(), g->pos().y() + g->boundingRect().height());
    // The chip, in the child's colour, lies in the lower band only.
    const QImage picture = paintRow(g);
    const QColor chip = dbp::paletteColor(3);
    const int width = picture.width();
    QCOMPARE(pixelsOf(picture, QRect(0, 0, width, height), chip), 0);
    QVERIFY(pixelsOf(picture, QRect(0, height, width, rh), chip) > rh);
}

// A new topic named in place, then renamed with F2: the note card of the
// notes workspace, which shows the selected topic, paints the title typed
// each time, without the row being selected again.
void TstSeen::noteCardShowsATitleRenamedInPlace()
{
    wt::Program p;
    ktTopic* a = startWithTree(p);
    QVERIFY(a);
    MainWindow* w = p.window.get();
    ktTopic* b = wt::topicTitled(QStringLiteral("T-B"));
    QVERIFY(jr::clickRow(p, b));
    WspaceCardsLayout* cards = p.outline()->cardsLayout();
    QTRY_VERIFY(cards->isVisible() && cards->currentCardItem() == b);

    QVERIFY(ot::clickTool(w->outlineToolbar, QStringLiteral("New")));
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("OutlineTitleEdit"));
    CardHolder* card = cards->currentCard();
    QVERIFY(card && card->item() && card->item() != b);
    ktItem* fresh = card->item();
    CardHolder::Header* header = nullptr;
    for (QWidget* child : card->findChildren<QWidget*>())
        if (auto* h = dynamic_cast<CardHolder::Header*>(child))
            header = h;
    QVERIFY(header && header->isVisible());
    QCOMPARE(header->headerText(), QString());
    // What the header paints from now on, as the screen gets it.
    QStringList painted;
    vlmtest::EventWatch watch(header, QEvent::Paint, [&] { painted << header->headerText(); });
    QVERIFY(jr::typeIntoFocus(QStringLiteral("Named in place")));
    QTRY_COMPARE(fresh->title(), QStringLiteral("Named in place"));
    QCOMPARE(cards->currentCard(), card);
    QTRY_VERIFY(painted.contains(QStringLiteral("Named in place")));

    painted.clear();
    QTest::keyClick(w, Qt::Key_F2);
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("OutlineTitleEdit"));
    QApplication::focusWidget()->setProperty("plainText", QString());
    QVERIFY(jr::typeIntoFocus(QStringLiteral("Wholly new")));
    QTRY_COMPARE(fresh->title(), QStringLiteral("Wholly new"));
    QTRY_VERIFY(painted.contains(QStringLiteral("Wholly new")));
}

// The hint bubble under the WBS graph of a narrow workspace pane wraps to
// the pane instead of running past its right edge.
void TstSeen::hintsFitANarrowPane()
{
    wt::Program p;
    MainWindow* w = jr::startOnSample(p);
    QVERIFY(w);
    ktTopic* task = wt::topicTitled(QStringLiteral("Paint the walls"));
    QVERIFY(task && locateItemInOutline(task));
    QVERIFY(wt::clickTab(w->mainTabs(), op_PLAN_TABLE));
    QTRY_COMPARE(w->policy(), int(op_PLAN_TABLE));
    p.outline()->workspace()->switchWspaceType(op_PLAN_WBS);
    OutlineView* view = p.outline()->projectView();
    QTRY_VERIFY(view->isVisible());
    QTRY_VERIFY(view->viewport()->width() > 0);
    const QRect viewport = view->viewport()->rect();
    int hints = 0;
    for (QGraphicsItem* item : view->scene()->items()) {
        auto* b = dynamic_cast<HudButton*>(item);
        if (!b || b->buttonType() != HudButton::hb_HINT || !b->isVisible())
            continue;
        ++hints;
        const QRect shown = view->mapFromScene(b->scenePos()).x() >= 0
                                ? QRect(view->mapFromScene(b->scenePos()), b->rect().size().toSize())
                                : QRect();
        QVERIFY2(viewport.contains(shown), qPrintable(QStringLiteral("%1 in %2").arg(shown.width()).arg(viewport.width())));
    }
    QCOMPARE(hints, 1);
}

void TstSeen::keysWorkRightAfterAnEditInPlace_data()
{
    QTest::addColumn<bool>("byNew");
    QTest::newRow("F2, a title, Return") << false;
    QTest::newRow("New, a title, Return") << true;
}

// The welcome note teaches it: a topic renamed with F2 (or made with New and
// named), then Down, Ctrl+Down and Delete, with no click between. The keys
// reach the outline as soon as the editor is gone.
void TstSeen::keysWorkRightAfterAnEditInPlace()
{
    QFETCH(bool, byNew);
    wt::Program p;
    QVERIFY(startWithTree(p));
    MainWindow* w = p.window.get();
    ktTopic* ta = wt::topicTitled(QStringLiteral("T-A"));
    ktTopic* a1 = wt::topicTitled(QStringLiteral("A1"));
    QVERIFY(jr::clickRow(p, a1));
    if (byNew)
        QVERIFY(ot::clickTool(w->outlineToolbar, QStringLiteral("New")));
    else
        QTest::keyClick(w, Qt::Key_F2);
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->inherits("OutlineTitleEdit"));
    typeKey(Qt::Key_A, Qt::ControlModifier);
    QVERIFY(jr::typeIntoFocus(QStringLiteral("Named")));
    ktTopic* named = wt::topicTitled(QStringLiteral("Named"));
    QTRY_VERIFY(named && p.scene()->findGItem(named));
    QCOMPARE(byNew ? ta->indexOfChild(named) : 0, byNew ? 1 : ta->indexOfChild(a1));
    QTRY_VERIFY(!p.outline()->mainView()->titleEditor()->isVisible());
    keepShot(w, byNew ? QStringLiteral("after-new") : QStringLiteral("after-f2"));

    // Down: the next row.
    typeKey(Qt::Key_Down);
    ktTopic* a2 = wt::topicTitled(QStringLiteral("A2"));
    QTRY_VERIFY(p.outline()->selectedItem() == a2);
    // Ctrl+Down: it moves below its next sibling.
    typeKey(Qt::Key_Down, Qt::ControlModifier);
    QTRY_COMPARE(vlmtest::childTitles(ta).last(), QStringLiteral("A2"));
    // Delete: asked first (and refused here).
    QTRY_VERIFY(p.scene()->findGItem(a2) && p.outline()->selectedItem() == a2);
    p.prompter.answer(dbp::Prompter::No);
    typeKey(Qt::Key_Delete);
    QCOMPARE(p.prompter.last().text, QStringLiteral("Delete selected folder A2 ?"));
    QCOMPARE(a2->parentTopic(), ta);
    QCOMPARE(ot::fileTreeLines(wt::defaultDbPath(p.root)), ot::treeLines(dbp::dataDB()->root()));
}

// The default database has a password; the login is cancelled at the
// start. "Open database" on the closed window and the password bring the
// outline back as a start does: at its left edge, icons and titles whole.
void TstSeen::loginFromTheClosedWindowShowsTheLeftEdge()
{
    dbp::setPasswordIterationsForTests(1000);
    wt::Program p;
    QVERIFY(jr::startOnSample(p));
    // Used before: topics opened (one of them with a hotspot), a topic
    // selected when the window was closed.
    for (const char* open : {"Getting started", "Kitchen renovation", "To-dos", "Colours and marks"}) {
        QTRY_VERIFY(p.scene()->findGItem(wt::topicTitled(QLatin1String(open))));
        QVERIFY(jr::clickRow(p, wt::topicTitled(QLatin1String(open))));
        QTest::keyClick(p.outline()->mainView(), Qt::Key_Right);
        QTRY_VERIFY(wt::topicTitled(QLatin1String(open))->isExpanded());
    }
    QTRY_VERIFY(p.scene()->findGItem(wt::topicTitled(QStringLiteral("Words"))));
    QVERIFY(jr::clickRow(p, wt::topicTitled(QStringLiteral("Words"))));
    p.stop();
    dbp::setPrompter(nullptr);
    {
        QSqlDatabase c;
        QVERIFY(dbp::openConnection(c, QStringLiteral("protect"), wt::defaultDbPath(p.root)));
        QVERIFY(DbConfig::setPassword(c, QString(), QStringLiteral("pw"), QString(), false));
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("protect"));
    }
    jr::installAsMain(p, false);
    {
        jr::ModalScript script([](QWidget* modal) {
            if (auto* dlg = qobject_cast<EnterPassword*>(modal))
                QTest::mouseClick(dlg->cancelButton, Qt::LeftButton);
            else
                modal->close();
        });
        QVERIFY(p.start());
        QCOMPARE(script.seen, QStringList{"EnterPassword"});
    }
    QVERIFY(!dbp::isDataDBOpen());
    QPushButton* open = p.outline()->reopenButton();
    QTRY_VERIFY(open && open->isVisible());
    keepShot(p.window.get(), QStringLiteral("closed"));
    {
        jr::ModalScript script([](QWidget* modal) {
            if (auto* dlg = qobject_cast<EnterPassword*>(modal)) {
                jr::typeInto(dlg->pwdEdit, QStringLiteral("pw"));
                QTest::mouseClick(dlg->okButton, Qt::LeftButton);
            } else {
                modal->close();
            }
        });
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(dbp::isDataDBOpen());
        QCOMPARE(script.seen, QStringList{"EnterPassword"});
    }
    ktTopic* welcome = wt::topicTitled(QStringLiteral("Welcome to Velmora Organizer"));
    QTRY_VERIFY(welcome && p.scene()->findGItem(welcome));
    // What the deferred calls of the attach still do is done.
    QTest::qWait(100);
    keepShot(p.window.get(), QStringLiteral("after-login"));
    OutlineView* view = p.outline()->mainView();
    QScrollBar* bar = view->horizontalScrollBar();
    QCOMPARE(bar->value(), bar->minimum());
    // The view's left edge is the outline's: the rows begin there, nothing
    // before them.
    QCOMPARE(view->mapToScene(QPoint(0, 0)).x(), 0.0);
    for (int i = 0; i < p.scene()->panelCount(); ++i)
        for (ProtoGItem* row : p.scene()->panelAt(i)->rows())
            QVERIFY2(view->mapFromScene(row->gItem()->sceneBoundingRect().topLeft()).x() >= 0,
                     qPrintable(row->item()->title()));
}

QTEST_MAIN(TstSeen)
#include "tst_seen.moc"
