// A title typed in place and not applied yet is kept whichever way the
// typing ends without the editor being left: a toolbar button (which takes
// no focus from the editor), a switch of the view, File / Close and the
// window's close. Every view that edits titles in place is driven through
// the real main window with real clicks and keys: the outline, the fit
// view, the index cards, the plan's task table, the boxes of the
// work-breakdown and critical-path graphs in the project pane, and a card's
// title form. The file read back holds the typed title, and nothing failed
// on the way (a title applied after the database closed failed before).
#include "outlinefixture.h"

#include "app/frame-services.h"
#include "app/outline-title-edit.h"
#include "app/qt-prompter.h"
#include "editors/card-holder.h"
#include "editors/title-form.h"
#include "faults.h"
#include "modal-driver.h"
#include "vlm-resources.h"
#include "window/workspace-types.h"

#include <QGraphicsTextItem>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

const QString kTyped = QStringLiteral(" typed");

// The program at the support level, whose File menu has "Close".
struct Started : ot::Started {
    Started()
        : ot::Started(op_CLASSIC, [](const QString&) {
            wt::writeAppSetting(QStringLiteral("support-level"), 1);
            return true;
        })
    {
        installFrameServices();
    }
};

// A click on the title of the item's row in the view (scrolled into view
// first: some panels lay their rows out again as the view scrolls).
bool clickTitle(OutlineView* view, OutlineSceneBase* scene, ktItem* item)
{
    ProtoGItem* row = scene->findGItem(item);
    if (!row)
        return false;
    view->ensureVisible(row->gItem()->sceneBoundingRect(), 10, 10);
    row = scene->findGItem(item);
    if (!row)
        return false;
    QRectF rect = row->calcTitleRect();
    QString text;
    QFont font;
    QPointF at = row->gItem()->sceneBoundingRect().center();
    if (row->getTitleEditParams(rect, text, font))
        at = QPointF(rect.left() + 6, rect.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(at));
    return true;
}

// A click on the item's row in the main outline, as the user selects it.
bool clickRow(wt::Program& p, ktItem* item)
{
    return clickTitle(p.outline()->mainView(), p.scene(), item)
           && p.scene()->selectedGItem(true) == p.scene()->findGItem(item);
}

// The item's row selected by a click, then its title clicked: the title
// editor opens over it. The editor, or null.
OutlineTitleEdit* editInPlace(OutlineView* view, OutlineSceneBase* scene, ktItem* item)
{
    if (!clickTitle(view, scene, item) || !scene->findGItem(item)
        || scene->selectedGItem(true) != scene->findGItem(item))
        return nullptr;
    // Not a double click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    if (!clickTitle(view, scene, item))
        return nullptr;
    OutlineTitleEdit* editor = view->titleEditor();
    if (!editor || !editor->isVisible() || editor->item() != item)
        return nullptr;
    return editor;
}

// The toolbar the window shows now.
QToolBar* shownToolbar(MainWindow* w)
{
    for (QToolBar* bar : {w->outlineToolbar, w->planToolbar, w->moveToolbar, w->cardToolbar})
        if (bar && bar->isVisible())
            return bar;
    return nullptr;
}

// A click on the filter button of the toolbar shown: a command whose button
// takes no focus.
bool clickFilterButton(MainWindow* w)
{
    QToolBar* bar = shownToolbar(w);
    if (!bar)
        return false;
    for (QAction* a : bar->actions()) {
        if (a->isCheckable() && a->text().isEmpty()) {
            QWidget* button = bar->widgetForAction(a);
            if (!button || button->focusPolicy() & Qt::ClickFocus)
                return false;
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// The entry of a menu of the menu bar chosen with the mouse, as the user
// chooses it.
bool chooseMenuEntry(MainWindow* w, const QString& menuTitle, const QString& text)
{
    QMenuBar* bar = w->menuBar();
    for (QAction* top : bar->actions()) {
        if (top->text() != menuTitle)
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
        QMenu* menu = top->menu();
        if (!menu || !QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000))
            return false;
        for (QAction* a : menu->actions()) {
            if (a->text() == text && a->isEnabled() && a->isVisible()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return true;
            }
        }
        menu->close();
    }
    return false;
}

QString storedTitle(const QString& file, int id)
{
    return wt::fileValue(file, QStringLiteral("SELECT title FROM vlm_tree WHERE oid = %1").arg(id)).toString();
}

} // namespace

class TstTypedTitles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { vlm::initResources(); }
    void typedTitleKept_data();
    void typedTitleKept();
    void refusedTitleAppliedOnce();
    void boxKeepsItsTitleEditorWhileThePlanChanges_data();
    void boxKeepsItsTitleEditorWhileThePlanChanges();
};

void TstTypedTitles::typedTitleKept_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("end");
    const QStringList views{"outline", "fit", "index cards", "plan table", "WBS box", "CPM box", "title form"};
    const QStringList ends{"command", "view switch", "File / Close", "window close"};
    for (const QString& view : views)
        for (const QString& end : ends)
            QTest::newRow(qPrintable(view + QLatin1String(", ") + end)) << view << end;
}

void TstTypedTitles::typedTitleKept()
{
    QFETCH(QString, view);
    QFETCH(QString, end);
    Started s;
    QVERIFY(s.ok);
    MainWindow* w = s.w;
    OutlineMain* om = s.p.outline();
    const bool plan = view == QLatin1String("plan table") || view.endsWith(QLatin1String(" box"));
    ktTopic* project = wt::topicTitled(QStringLiteral("Kitchen renovation"));
    ktItem* item = wt::topicTitled(plan ? QStringLiteral("Paint the walls") : QStringLiteral("A2"));
    QVERIFY(project && item);
    const int id = item->id();
    const QString title = item->title();

    // The view, and the typing in it.
    QWidget* typedInto = nullptr;
    OutlineView* typedView = nullptr;
    if (plan) {
        QVERIFY(clickRow(s.p, project));
        QVERIFY(wt::clickTab(w->mainTabs(), op_PLAN_TABLE));
        QTRY_COMPARE(w->policy(), int(op_PLAN_TABLE));
        if (view == QLatin1String("plan table")) {
            typedView = om->mainView();
            typedInto = editInPlace(typedView, s.p.scene(), item);
        } else {
            const int type = view.startsWith(QLatin1String("WBS")) ? op_PLAN_WBS : op_PLAN_CPM;
            QVERIFY(wt::clickTab(om->workspace()->projectTabs(), type));
            QTRY_COMPARE(om->workspace()->wspaceType(), type);
            QTRY_VERIFY(om->projectScene()->findGItem(item));
            typedView = om->projectView();
            typedInto = editInPlace(typedView, om->projectScene(), item);
        }
    } else if (view == QLatin1String("title form")) {
        QVERIFY(clickRow(s.p, item));
        QVERIFY(wt::clickTab(w->mainTabs(), op_NOTE));
        QTRY_COMPARE(w->policy(), int(op_NOTE));
        // No tab leads to the title form: the note view opens it.
        w->openItem(item, CardHolder::vm_TITLE);
        CardHolder* card = w->mainCard();
        QTRY_VERIFY(card->titleForm()->isVisible());
        QPlainTextEdit* edit = card->titleForm()->titleEdit();
        QTest::mouseClick(edit->viewport(), Qt::LeftButton);
        QTRY_VERIFY(edit->hasFocus());
        typedInto = edit;
    } else {
        if (view == QLatin1String("fit")) {
            QVERIFY(wt::clickTab(w->mainTabs(), op_FIT));
            QTRY_COMPARE(w->policy(), int(op_FIT));
        } else if (view == QLatin1String("index cards")) {
            QVERIFY(wt::clickTab(w->mainTabs(), op_ICARD));
            QTRY_COMPARE(w->policy(), int(op_ICARD));
        }
        typedView = om->mainView();
        typedInto = editInPlace(typedView, s.p.scene(), item);
    }
    QVERIFY2(typedInto, "no title editor opened");
    QTest::keyClick(typedInto, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(typedInto, kTyped);
    QCOMPARE(item->title(), title);

    // The end of the typing, without leaving the editor.
    vlmtest::MessageCapture cap;
    const int asked = s.p.prompter.asked().size();
    bool closes = false;
    if (end == QLatin1String("command")) {
        if (view == QLatin1String("title form"))
            QVERIFY(chooseMenuEntry(w, QStringLiteral("&Edit"), QStringLiteral("&Copy")));
        else
            QVERIFY(clickFilterButton(w));
    } else if (end == QLatin1String("view switch")) {
        if (typedView == om->projectView())
            QVERIFY(wt::clickTab(om->workspace()->projectTabs(), op_PLAN_GANTT));
        else
            QVERIFY(wt::clickTab(w->mainTabs(), w->policy() == op_FIT ? op_CLASSIC : op_FIT));
    } else if (end == QLatin1String("File / Close")) {
        QVERIFY(chooseMenuEntry(w, QStringLiteral("&File"), QStringLiteral("Close")));
        QTRY_VERIFY(!dbp::isDataDBOpen());
        closes = true;
    } else {
        s.p.stop();
        closes = true;
    }
    QTest::qWait(10);
    // Applied now, not by a later close.
    QCOMPARE(storedTitle(s.file(), id), title + kTyped);
    if (!closes) {
        QCOMPARE(item->title(), title + kTyped);
        QVERIFY(!typedView || !typedView->titleEditor()->isVisible());
    }
    QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join(QLatin1Char('\n'))));
    QCOMPARE(s.p.prompter.asked().size(), asked);
    s.p.stop();
    QCOMPARE(storedTitle(s.file(), id), title + kTyped);
}

// A title typed in place whose write the file refuses: the program's own
// box says so and takes the focus from the editor. The text is applied
// once (one refusal, one box), not again by the editor's loss of focus.
void TstTypedTitles::refusedTitleAppliedOnce()
{
    Started s;
    QVERIFY(s.ok);
    ktItem* item = wt::topicTitled(QStringLiteral("A2"));
    QVERIFY(item);
    const int id = item->id();
    OutlineTitleEdit* editor = editInPlace(s.p.outline()->mainView(), s.p.scene(), item);
    QVERIFY2(editor, "no title editor opened");
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, kTyped);

    QtPrompter boxes;
    dbp::setPrompter(&boxes);
    const auto back = qScopeGuard([&] { dbp::setPrompter(&s.p.prompter); });
    QStringList shown;
    bool hadFocus = false;
    // Each box as the user sees it: it has the focus, then OK.
    std::function<void()> answerNext = [&] {
        vlmtest::onNextModal(
            [&](QWidget* box) {
                QTRY_VERIFY(box->isActiveWindow());
                hadFocus = hadFocus || !editor->hasFocus();
                shown << box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
                answerNext();
                QVERIFY(vlmtest::clickButton(box, QStringLiteral("OK")));
            },
            nullptr, 2000);
    };
    answerNext();
    const int asked = dbp::boxesAsked();
    {
        vlmtest::RefusedStatements refused;
        QVERIFY(refused.isSet());
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(300);
    }
    QCOMPARE(dbp::boxesAsked() - asked, 1);
    QCOMPARE(shown.size(), 1);
    QVERIFY(hadFocus);
    QCOMPARE(storedTitle(s.file(), id), QStringLiteral("A2"));
}

void TstTypedTitles::boxKeepsItsTitleEditorWhileThePlanChanges_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("WBS box") << int(op_PLAN_WBS);
    QTest::newRow("CPM box") << int(op_PLAN_CPM);
}

// A title typed on a box of a graph in the plan's pane while the project
// changes without a command (a sync, the placement of an import: a command
// would finish the typing first): neither the task table nor the graph is
// drawn again under the editor, which stays over its box, in its frame,
// with what was typed. Its end applies the title, and then both views
// show the change too.
void TstTypedTitles::boxKeepsItsTitleEditorWhileThePlanChanges()
{
    QFETCH(int, type);
    Started s;
    QVERIFY(s.ok);
    MainWindow* w = s.w;
    OutlineMain* om = s.p.outline();
    ktTopic* project = wt::topicTitled(QStringLiteral("Kitchen renovation"));
    ktTopic* item = wt::topicTitled(QStringLiteral("Paint the walls"));
    ktTopic* other = wt::topicTitled(QStringLiteral("Order the cabinets"));
    QVERIFY(project && item && other);
    QVERIFY(clickRow(s.p, project));
    QVERIFY(wt::clickTab(w->mainTabs(), op_PLAN_TABLE));
    QTRY_COMPARE(w->policy(), int(op_PLAN_TABLE));
    QVERIFY(wt::clickTab(om->workspace()->projectTabs(), type));
    QTRY_COMPARE(om->workspace()->wspaceType(), type);
    OutlineSceneBase* scene = om->projectScene();
    QTRY_VERIFY(scene->findGItem(item));
    OutlineTitleEdit* editor = editInPlace(om->projectView(), scene, item);
    QVERIFY2(editor, "no title editor opened");
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, kTyped);
    // An item of each view's scene, which a redraw deletes with the rows.
    const QPointer<QGraphicsTextItem> graphDrawn = scene->addText(QString());
    const QPointer<QGraphicsTextItem> tableDrawn = s.p.scene()->addText(QString());
    const QRect over = editor->geometry();

    other->setTaskDuration(other->taskDuration() + 3);
    // Turns of the loop, in which the plan's refresh comes and waits.
    QTest::qWait(150);
    QVERIFY(graphDrawn && tableDrawn);
    QVERIFY(editor->isVisible() && editor->hasFocus());
    QCOMPARE(editor->geometry(), over);
    QVERIFY(scene->titleFrame() && scene->titleFrame()->isVisible());
    QCOMPARE(editor->toPlainText(), QStringLiteral("Paint the walls") + kTyped);
    QCOMPARE(item->title(), QStringLiteral("Paint the walls"));

    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(item->title(), QStringLiteral("Paint the walls") + kTyped);
    QTRY_VERIFY(!graphDrawn && !om->workspace()->projectViewIsStale());
    QVERIFY(!project->prjRoot()->isScheduleStale());
    QCOMPARE(storedTitle(s.file(), item->id()), QStringLiteral("Paint the walls") + kTyped);
}

QTEST_MAIN(TstTypedTitles)
#include "tst_typed_titles.moc"
