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
#include "app/progress-slider.h"
#include "app/qt-prompter.h"
#include "dialog-settle.h"
#include "dialogs/task-value-dlg.h"
#include "editors/card-header.h"
#include "editors/card-holder.h"
#include "editors/title-form.h"
#include "editors/wspace-cards-layout.h"
#include "faults.h"
#include "modal-driver.h"
#include "plan/edit-project-root.h"
#include "scene/hud-button.h"
#include "scene/outline-gitem.h"
#include "sync/bk-job.h"
#include "sync/export-job.h"
#include "vlm-resources.h"
#include "window/workspace-types.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <atomic>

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

using ot::clickTitle;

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

// A click on the view where no row, tab or editor lies: it only gives the
// view the keys.
bool clickEmptySpot(QGraphicsView* view)
{
    QWidget* vp = view->viewport();
    for (int y = vp->height() - 4; y > 0; y -= 9) {
        for (int x = 4; x < vp->width(); x += 17) {
            const QPoint at(x, y);
            if (!view->items(at).isEmpty() || view->childAt(vp->mapToParent(at)) != vp)
                continue;
            QTest::mouseClick(vp, Qt::LeftButton, {}, at);
            return true;
        }
    }
    return false;
}

// The item's row clicked, its workspace card turned to the title form, and
// the text typed after the title there. The form, or null.
TitleForm* typeIntoCardForm(wt::Program& p, ktItem* item, const QString& text)
{
    if (!clickRow(p, item))
        return nullptr;
    WspaceCardsLayout* cards = p.outline()->cardsLayout();
    CardHolder* card = cards ? cards->currentCardIfAny() : nullptr;
    if (!card || card->item() != item)
        return nullptr;
    // No tab of a workspace card leads to its title form.
    card->switchView(CardHolder::vm_TITLE);
    TitleForm* form = card->titleForm();
    QPlainTextEdit* edit = form->titleEdit();
    if (!QTest::qWaitFor([edit] { return edit->isVisible(); }, 2000))
        return nullptr;
    QTest::mouseClick(edit->viewport(), Qt::LeftButton);
    if (!QTest::qWaitFor([edit] { return edit->hasFocus(); }, 2000))
        return nullptr;
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    return form;
}

// The item's row clicked, then the pin of its workspace card: the item's
// popup card, showing its title form. Null when it did not open.
CardHolder* popupTitleForm(wt::Program& p, ktItem* item)
{
    if (!clickRow(p, item))
        return nullptr;
    CardHolder* shown = p.outline()->cardsLayout()->currentCardIfAny();
    if (!shown || shown->item() != item)
        return nullptr;
    QTest::mouseClick(shown->header(), Qt::LeftButton, {}, QPoint(3, 5));
    CardHolder* popup = CardHolder::popupCards().value(0);
    if (!popup || popup->item() != item)
        return nullptr;
    popup->switchView(CardHolder::vm_TITLE);
    return popup;
}

QStringList messagesSince(const vlmtest::ScriptedPrompter& p, int mark)
{
    QStringList out;
    for (int i = mark; i < p.asked().size(); ++i)
        if (p.asked().at(i).kind == QLatin1String("message"))
            out << p.asked().at(i).text;
    return out;
}

// The point of the task table's row in the cell of the column type; a null
// point when the row shows no such cell.
QPointF tableCell(ProtoGItem* row, int columnType)
{
    auto* columns = dynamic_cast<TaskColumns*>(row->panel());
    if (!columns)
        return QPointF();
    const QRectF r = row->gItem()->boundingRect();
    for (double x = r.left() + 1; x < r.right(); x += 2) {
        const QPointF at(x, r.center().y());
        int column = -1;
        if (row->hitTest(at, nullptr, &column) == hitTableColumn && column >= 0 && column < columns->columnCount()
            && columns->columnType(column) == columnType)
            return row->gItem()->mapToScene(at);
    }
    return QPointF();
}

// The project clicked, its plan's task table shown with the notes
// workspace beside it, as the user chooses them.
bool showPlanWithNotes(wt::Program& p, ktTopic* project)
{
    MainWindow* w = p.window.get();
    OutlineWorkspace* pane = p.outline()->workspace();
    return clickRow(p, project) && wt::clickTab(w->mainTabs(), op_PLAN_TABLE)
           && QTest::qWaitFor([w] { return w->policy() == op_PLAN_TABLE; }, 5000)
           && wt::clickTab(pane->projectTabs(), op_NOTES_WSPACE)
           && QTest::qWaitFor([pane] { return pane->wspaceType() == op_NOTES_WSPACE; }, 5000);
}

// The task of the sample's project shown in the notes workspace's card
// beside the plan table, its title form up with the task's fields; null
// when any of it did not come.
TitleForm* openTaskTitleForm(wt::Program& p, ktTopic* task)
{
    ktTopic* project = task ? task->projectTopic() : nullptr;
    if (!project || !showPlanWithNotes(p, project) || !clickRow(p, task))
        return nullptr;
    CardHolder* card = p.outline()->cardsLayout()->currentCardIfAny();
    if (!card || !QTest::qWaitFor([card, task] { return card->item() == task; }, 5000))
        return nullptr;
    card->switchView(CardHolder::vm_TITLE);
    TitleForm* form = card->titleForm();
    if (!QTest::qWaitFor([form] { return form->isVisible() && form->durationEdit()->isEnabled(); }, 5000))
        return nullptr;
    return form;
}

// The point of the row where a press hits the kind; a null point when none.
QPointF rowHitPoint(ProtoGItem* row, int kind)
{
    const QRectF r = row->gItem()->boundingRect();
    for (double x = r.left() + 1; x < r.right(); x += 2)
        if (row->hitTest(QPointF(x, r.center().y()), nullptr, nullptr) == kind)
            return row->gItem()->mapToScene(QPointF(x, r.center().y()));
    return QPointF();
}

// A trigger on the data connection that refuses the writes of the SQL
// condition's rows (an update of vlm_prj_details or vlm_tree), until
// dropped.
bool refuseUpdates(const QString& table, const QString& when)
{
    QSqlQuery sql(dbp::dataDB()->connection());
    return sql.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_form BEFORE UPDATE ON %1 WHEN %2 "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                        .arg(table, when));
}

bool takeUpdatesAgain()
{
    QSqlQuery sql(dbp::dataDB()->connection());
    return sql.exec(QStringLiteral("DROP TRIGGER refuse_form"));
}

QVariant storedTaskValue(const QString& file, const QString& column, int id)
{
    const QString table = column == QLatin1String("duration") || column == QLatin1String("cost")
                              ? QStringLiteral("vlm_prj_details")
                              : QStringLiteral("vlm_tree");
    return wt::fileValue(file, QStringLiteral("SELECT %1 FROM %2 WHERE oid = %3").arg(column, table).arg(id));
}

// The item's title edited in place in the main outline, whatever ended the
// typing before: F2 opens the editor on the selected row when none is open.
OutlineTitleEdit* mainTitleEditor(wt::Program& p, ktItem* item)
{
    OutlineView* view = p.outline()->mainView();
    OutlineTitleEdit* editor = view->titleEditor();
    if (editor && editor->isVisible() && editor->item() == item)
        return editor;
    ProtoGItem* selected = p.scene()->selectedGItem(true);
    if (!selected || selected->item() != item) {
        if (!clickRow(p, item))
            return nullptr;
    }
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : p.window.get(), Qt::Key_F2);
    editor = view->titleEditor();
    return editor && editor->isVisible() && editor->item() == item ? editor : nullptr;
}

} // namespace

class TstTypedTitles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { vlm::initResources(); }
    void typedTitleKept_data();
    void typedTitleKept();
    void lastTitleKeptAtEveryEnd_data();
    void lastTitleKeptAtEveryEnd();
    void refusedFormWaitsThroughItsBox();
    void newerTitleWinsOverARefusedForm_data();
    void newerTitleWinsOverARefusedForm();
    void formTypesOnTheTitleChangedMeanwhile();
    void refusedTitleAppliedOnce();
    void boxKeepsItsTitleEditorWhileThePlanChanges_data();
    void boxKeepsItsTitleEditorWhileThePlanChanges();
    void inPlaceEditAfterARefusedCardEdit_data();
    void inPlaceEditAfterARefusedCardEdit();
    void newerTaskValueWinsOverARefusedCard_data();
    void newerTaskValueWinsOverARefusedCard();
    void refusedFormGivesWayToTheTitleTypedInPlace_data();
    void valueGivenByACommandThenTypedInTheCard_data();
    void valueGivenByACommandThenTypedInTheCard();
    void refusedFormGivesWayToTheTitleTypedInPlace();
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

void TstTypedTitles::lastTitleKeptAtEveryEnd_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("end");
    const QStringList editors{"title form", "outline", "WBS box"};
    const QStringList ends{"F2",     "click on the selected title", "Delete", "Return", "Ctrl+Up",
                           "Left",   "Ctrl+S",                      "click in another view"};
    for (const QString& editor : editors)
        for (const QString& end : ends)
            // The outline's own editor lies over the selected title.
            if (editor != QLatin1String("outline") || end != QLatin1String("click on the selected title"))
                QTest::newRow(qPrintable(editor + QLatin1String(", ") + end)) << editor << end;
}

// A title typed and not applied yet, then something else that reads or
// changes the item, without leaving the editor by itself: a shortcut, a
// click on the outline, a key handled by the outline's row, a click in
// another view. The typed title is the item's before that end runs: a
// question names it, and the outline's title editor opened next shows it.
// Renamed there, the item keeps the newer title: the older text typed
// before never comes back, in memory or in the file.
void TstTypedTitles::lastTitleKeptAtEveryEnd()
{
    QFETCH(QString, editor);
    QFETCH(QString, end);
    // The scripted prompter: it records the questions.
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    MainWindow* w = s.w;
    OutlineMain* om = s.p.outline();
    OutlineView* mainView = om->mainView();
    const bool plan = editor == QLatin1String("WBS box");
    ktItem* item = wt::topicTitled(plan ? QStringLiteral("Paint the walls") : QStringLiteral("A2"));
    ktItem* other = wt::topicTitled(plan ? QStringLiteral("Order the cabinets") : QStringLiteral("A1"));
    QVERIFY(item && other);
    const int id = item->id();
    const QString typed = item->title() + kTyped;
    const QString renamed = item->title() + QStringLiteral(" renamed");
    // The keys of the outline's rows reach the row clicked last; the
    // others need the item selected while its title is typed.
    const bool rowKey = QStringList{"Delete", "Return", "Ctrl+Up", "Left"}.contains(end);

    QWidget* typedInto = nullptr;
    TitleForm* form = nullptr;
    if (plan) {
        QVERIFY(clickRow(s.p, wt::topicTitled(QStringLiteral("Kitchen renovation"))));
        QVERIFY(wt::clickTab(w->mainTabs(), op_PLAN_TABLE));
        QTRY_COMPARE(w->policy(), int(op_PLAN_TABLE));
        QVERIFY(wt::clickTab(om->workspace()->projectTabs(), op_PLAN_WBS));
        QTRY_COMPARE(om->workspace()->wspaceType(), int(op_PLAN_WBS));
        QTRY_VERIFY(om->projectScene()->findGItem(item));
        QVERIFY(clickRow(s.p, rowKey ? other : item));
        typedInto = editInPlace(om->projectView(), om->projectScene(), item);
    } else if (editor == QLatin1String("title form")) {
        // Two cards, one above the other: the first shows the item's title
        // form, the second, current, the row selected.
        QVERIFY(clickRow(s.p, item));
        WspaceCardsLayout* cards = om->cardsLayout();
        QVERIFY(cards && cards->isVisible());
        cards->setLayoutType(1);
        QCOMPARE(cards->cards().size(), 2);
        CardHolder* card = cards->cards().at(0);
        CardHolder* current = cards->cards().at(1);
        QTRY_VERIFY(current->header()->isVisible());
        QTest::mouseClick(current->header(), Qt::LeftButton, {}, current->header()->rect().center());
        QCOMPARE(cards->currentCardIfAny(), current);
        QCOMPARE(card->item(), item);
        card->switchView(CardHolder::vm_TITLE);
        form = card->titleForm();
        QTRY_VERIFY(form->isVisible());
        if (rowKey)
            QVERIFY(clickRow(s.p, other));
        QCOMPARE(card->item(), item);
        QPlainTextEdit* edit = form->titleEdit();
        QTest::mouseClick(edit->viewport(), Qt::LeftButton);
        QTRY_VERIFY(edit->hasFocus());
        typedInto = edit;
    } else {
        typedInto = editInPlace(mainView, s.p.scene(), item);
    }
    QVERIFY2(typedInto, "no title editor opened");
    QTest::keyClick(typedInto, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(typedInto, kTyped);
    QVERIFY(item->title() != typed);

    // The end.
    vlmtest::MessageCapture cap;
    const int asked = s.p.prompter.asked().size();
    if (end == QLatin1String("F2")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    } else if (end == QLatin1String("Ctrl+S")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    } else if (end == QLatin1String("click on the selected title")) {
        QVERIFY(clickTitle(mainView, s.p.scene(), item));
    } else if (end == QLatin1String("click in another view")) {
        QVERIFY(clickEmptySpot(w->mainTabs()->view()));
    } else {
        if (editor != QLatin1String("title form"))
            QVERIFY(clickRow(s.p, other));
        QVERIFY(clickRow(s.p, item));
        QTRY_VERIFY(mainView->hasFocus());
        if (end == QLatin1String("Delete")) {
            s.p.prompter.answer(dbp::Prompter::No);
            QTest::keyClick(mainView, Qt::Key_Delete);
        } else if (end == QLatin1String("Return")) {
            QTest::keyClick(mainView, Qt::Key_Return);
        } else if (end == QLatin1String("Ctrl+Up")) {
            QTest::keyClick(mainView, Qt::Key_Up, Qt::ControlModifier);
        } else {
            QTest::keyClick(mainView, Qt::Key_Left);
        }
    }
    QVERIFY(vlmtest::settleModel());
    // Applied before the end ran, and asked about by its new title.
    QCOMPARE(item->title(), typed);
    QCOMPARE(storedTitle(s.file(), id), typed);
    for (int i = asked; i < s.p.prompter.asked().size(); ++i)
        QVERIFY2(s.p.prompter.asked().at(i).text.contains(typed), qPrintable(s.p.prompter.asked().at(i).text));
    if (end == QLatin1String("Delete"))
        QCOMPARE(s.p.prompter.asked().size(), asked + 1);

    // Renamed in the outline: its editor opens with the title typed.
    OutlineTitleEdit* rename = mainTitleEditor(s.p, item);
    QVERIFY2(rename, "no title editor opened in the outline");
    QCOMPARE(rename->toPlainText(), typed);
    rename->selectAll();
    QTest::keyClicks(rename, renamed);
    QTest::keyClick(rename, Qt::Key_Return);
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(item->title(), renamed);
    if (form)
        QCOMPARE(form->titleEdit()->toPlainText(), renamed);
    // Another row: the cards show it and store what they hold.
    QVERIFY(clickRow(s.p, other));
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(item->title(), renamed);
    QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join(QLatin1Char('\n'))));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    s.p.stop();
    QCOMPARE(storedTitle(s.file(), id), renamed);
}

// A title typed into a card's form, then a shortcut (which takes no focus
// from the form) while the file refuses writes: the store is refused and
// its box opens, taking the focus from the form as a box does, while the
// file takes writes again. The form is not stored a second time while its
// box is open: the title typed waits for the next end, a click in another
// view, and is stored then, once.
void TstTypedTitles::refusedFormWaitsThroughItsBox()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktItem* a2 = wt::topicTitled(QStringLiteral("A2"));
    QVERIFY(a2);
    const int id = a2->id();
    TitleForm* form = typeIntoCardForm(s.p, a2, kTyped);
    QVERIFY(form);
    const int mark = s.p.prompter.asked().size();
    auto refused = std::make_unique<vlmtest::RefusedCommits>(s.file());
    QLineEdit box;
    bool boxHadFocus = false;
    QString titleWhileBoxOpen;
    s.p.prompter.duringNextBox([&] {
        refused->release();
        box.show();
        box.activateWindow();
        box.setFocus();
        boxHadFocus = QTest::qWaitFor([&box] { return box.hasFocus(); }, 2000);
        titleWhileBoxOpen = a2->title();
        // The box closes: the focus goes back where it was.
        box.hide();
        s.w->activateWindow();
        form->titleEdit()->setFocus();
    });
    QTest::keyClick(form->titleEdit(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(messagesSince(s.p.prompter, mark), QStringList{QStringLiteral("Failed to store the changes of 'A2'.")});
    QVERIFY(boxHadFocus);
    QCOMPARE(titleWhileBoxOpen, QStringLiteral("A2"));
    QCOMPARE(a2->title(), QStringLiteral("A2"));
    QCOMPARE(storedTitle(s.file(), id), QStringLiteral("A2"));
    QCOMPARE(form->titleEdit()->toPlainText(), QStringLiteral("A2") + kTyped);
    refused.reset();

    QVERIFY(clickEmptySpot(s.w->mainTabs()->view()));
    QCOMPARE(a2->title(), QStringLiteral("A2") + kTyped);
    QCOMPARE(storedTitle(s.file(), id), QStringLiteral("A2") + kTyped);
    QCOMPARE(messagesSince(s.p.prompter, mark).size(), 1);
    QCOMPARE(s.p.prompter.problems(), QStringList());
}

void TstTypedTitles::newerTitleWinsOverARefusedForm_data()
{
    QTest::addColumn<bool>("popup");
    QTest::addColumn<QString>("elsewhere");
    QTest::addColumn<QString>("newer");
    QTest::addColumn<bool>("command"); // a command stores the form first, the focus never back in it
    // The outline's editor tells the cards; Edit / Clone marks the
    // original without a word to them, and the outline's rebuild shows the
    // item again in the workspace card only.
    QTest::newRow("workspace card, renamed in the outline") << false << "outline" << "A2 renamed" << false;
    QTest::newRow("workspace card, marked by Edit / Clone") << false << "clone" << "A2 [cloned]" << false;
    QTest::newRow("popup card, renamed in the outline") << true << "outline" << "A2 renamed" << false;
    QTest::newRow("popup card, marked by Edit / Clone") << true << "clone" << "A2 [cloned]" << false;
    // The project dialog renames its project without a word to the cards.
    QTest::newRow("popup card, marked by Edit / Clone, then a command")
        << true << "clone" << "A2 [cloned]" << true;
    QTest::newRow("popup card, renamed in the project dialog, then a command")
        << true << "project dialog" << "Kitchen remodel" << true;
}

// A title typed into a card's form whose store the file refused stays in
// the form (only that title is refused here); changed elsewhere meanwhile,
// the item keeps the newer title: the form shows it, and storing the form
// (as the card lets the item go, or before a command while the focus stays
// out of the form) does not write the older text over it.
void TstTypedTitles::newerTitleWinsOverARefusedForm()
{
    QFETCH(bool, popup);
    QFETCH(QString, elsewhere);
    QFETCH(QString, newer);
    QFETCH(bool, command);
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    const QString title =
        elsewhere == QLatin1String("project dialog") ? QStringLiteral("Kitchen renovation") : QStringLiteral("A2");
    ktItem* a2 = wt::topicTitled(title);
    QVERIFY(a2);
    const int id = a2->id();
    QPointer<CardHolder> card;
    TitleForm* form = nullptr;
    if (popup) {
        card = popupTitleForm(s.p, a2);
        QVERIFY(card);
        card->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(card));
        form = card->titleForm();
        QTest::mouseClick(form->titleEdit()->viewport(), Qt::LeftButton);
        QTRY_VERIFY(form->titleEdit()->hasFocus());
        QTest::keyClick(form->titleEdit(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(form->titleEdit(), kTyped);
    } else {
        form = typeIntoCardForm(s.p, a2, kTyped);
    }
    QVERIFY(form);
    const int mark = s.p.prompter.asked().size();
    QSqlQuery sql(dbp::dataDB()->connection());
    QVERIFY(sql.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_typed BEFORE UPDATE OF title ON vlm_tree "
                                    "WHEN NEW.title = '%1' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                         .arg(title + kTyped)));
    // The typing ends: a shortcut in the workspace card, the main window
    // taken up again from the popup card.
    if (popup) {
        s.w->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(s.w));
    } else {
        QTest::keyClick(form->titleEdit(), Qt::Key_S, Qt::ControlModifier);
    }
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(messagesSince(s.p.prompter, mark),
             QStringList{QStringLiteral("Failed to store the changes of '%1'.").arg(title)});
    QCOMPARE(a2->title(), title);
    QCOMPARE(form->titleEdit()->toPlainText(), title + kTyped);
    // The change elsewhere tries the form again first, refused again
    // without a second box.
    if (elsewhere == QLatin1String("outline")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        OutlineTitleEdit* editor = s.p.outline()->mainView()->titleEditor();
        QVERIFY(editor && editor->isVisible() && editor->item() == a2);
        QCOMPARE(editor->toPlainText(), title);
        editor->selectAll();
        QTest::keyClicks(editor, newer);
        QTest::keyClick(editor, Qt::Key_Return);
    } else if (elsewhere == QLatin1String("project dialog")) {
        // Opened by the project's mark on its row, the new title typed,
        // OK.
        ProtoGItem* row = s.p.scene()->findGItem(a2);
        QVERIFY(row);
        const QPointF at = rowHitPoint(row, hitTernaryIconArea);
        QVERIFY(!at.isNull());
        bool renamed = false;
        vlmtest::onNextModal(
            [&](QWidget* d) {
                if (auto* dialog = qobject_cast<EditProjectRoot*>(d)) {
                    dialog->titleEdit()->selectAll();
                    QTest::keyClicks(dialog->titleEdit(), newer);
                    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
                    renamed = true;
                }
                if (d->isVisible())
                    d->close();
            },
            nullptr, 5000);
        OutlineView* view = s.p.outline()->mainView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(at));
        QTRY_VERIFY(renamed);
    } else {
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), QStringLiteral("Clone")));
        // Its steps run from the window's own loop, never inside a box's.
        QVERIFY(vlmtest::waitForJobEnd());
    }
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(a2->title(), newer);
    QCOMPARE(storedTitle(s.file(), id), newer);
    QVERIFY(sql.exec(QStringLiteral("DROP TRIGGER refuse_typed")));
    if (command) {
        // A toolbar button takes no focus: the popup card's form is stored
        // before the command, by what it holds.
        QVERIFY(clickFilterButton(s.w));
        QVERIFY(vlmtest::settleModel());
        QCOMPARE(a2->title(), newer);
        QCOMPARE(storedTitle(s.file(), id), newer);
    }
    if (popup) {
        // Closed by its header, the card lets the item go and stores its
        // form.
        const QPoint closeBox(card->header()->width() - 3, 5);
        // The first press on an inactive header only makes the card current.
        if (!card->header()->isActive())
            QTest::mouseClick(card->header(), Qt::LeftButton, {}, closeBox);
        QVERIFY(card->header()->isActive());
        QTest::mouseClick(card->header(), Qt::LeftButton, {}, closeBox);
        QTRY_VERIFY(!card);
    } else {
        QCOMPARE(form->titleEdit()->toPlainText(), newer);
        // Another row: the card lets the item go and stores its form.
        QVERIFY(clickRow(s.p, wt::topicTitled(QStringLiteral("A1"))));
    }
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(a2->title(), newer);
    QCOMPARE(messagesSince(s.p.prompter, mark).size(), 1);
    // The text the form held was dropped with a word (as the newer one was
    // typed in place, or once it was made).
    const QRegularExpression gaveWay(
        QStringLiteral("^The title '%1' entered in the card of '(%2|%3)' gave way to a newer one (typed|made) "
                       "elsewhere\\.$")
            .arg(QRegularExpression::escape(title + kTyped), QRegularExpression::escape(title),
                 QRegularExpression::escape(newer)));
    QVERIFY2(gaveWay.match(s.w->jobResult()).hasMatch(), qPrintable(s.w->jobResult()));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    s.p.stop();
    QCOMPARE(storedTitle(s.file(), id), newer);
}

// A popup card's title form, and the title changed by a command that tells
// no card (Edit / Clone marks the original): typing into the form again
// starts from the title the item has now, and what is typed is kept.
void TstTypedTitles::formTypesOnTheTitleChangedMeanwhile()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktItem* a2 = wt::topicTitled(QStringLiteral("A2"));
    QVERIFY(a2);
    const int id = a2->id();
    QPointer<CardHolder> card = popupTitleForm(s.p, a2);
    QVERIFY(card);
    TitleForm* form = card->titleForm();
    QCOMPARE(form->titleEdit()->toPlainText(), QStringLiteral("A2"));

    QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), QStringLiteral("Clone")));
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(a2->title(), QStringLiteral("A2 [cloned]"));

    card->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(card));
    QTest::mouseClick(form->titleEdit()->viewport(), Qt::LeftButton);
    QTRY_VERIFY(form->titleEdit()->hasFocus());
    QCOMPARE(form->titleEdit()->toPlainText(), QStringLiteral("A2 [cloned]"));
    QTest::keyClick(form->titleEdit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(form->titleEdit(), kTyped);
    s.w->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(s.w));
    QCOMPARE(a2->title(), QStringLiteral("A2 [cloned]") + kTyped);
    QCOMPARE(storedTitle(s.file(), id), QStringLiteral("A2 [cloned]") + kTyped);
    QCOMPARE(s.p.prompter.problems(), QStringList());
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

void TstTypedTitles::inPlaceEditAfterARefusedCardEdit_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("start"); // what starts the editing in place
    QTest::newRow("task table, click on the selected title") << "plan table" << "click";
    QTest::newRow("task table, F2") << "plan table" << "F2";
    QTest::newRow("outline, click on the selected title") << "outline" << "click";
    QTest::newRow("outline, F2") << "outline" << "F2";
    QTest::newRow("index cards, click on the selected title") << "index cards" << "click";
    QTest::newRow("Gantt, click on the selected title") << "Gantt" << "click";
    QTest::newRow("WBS box, click on the selected title") << "WBS box" << "click";
    QTest::newRow("CPM box, click on the selected title") << "CPM box" << "click";
}

// A duration typed into a card's title form for a task, refused by the file
// when the form lost the focus (the user is told), then writes taken again;
// then the task's title edited in place in a view, by a click on the
// selected title or F2. The editing in place first finishes every title and
// form typed, so the duration is stored and the task's new schedule draws
// the views again, inside that click or key. Nothing freed with the rows is
// touched afterwards (the task table's click went on with its freed row: a
// crash under AddressSanitizer). The editor opens on the task or the click
// is dropped; the duration is stored, and the refusal was told once.
void TstTypedTitles::inPlaceEditAfterARefusedCardEdit()
{
    QFETCH(QString, view);
    QFETCH(QString, start);
    // The scripted prompter: it records what the user is told.
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    MainWindow* w = s.w;
    OutlineMain* om = s.p.outline();
    ktTopic* project = wt::topicTitled(QStringLiteral("Kitchen renovation"));
    ktTopic* task = wt::topicTitled(QStringLiteral("Paint the walls"));
    QVERIFY(project && task);
    const int id = task->id();
    const double days = task->taskDuration();
    QVERIFY(days != 7.0);
    const bool pane = view == QLatin1String("Gantt") || view.endsWith(QLatin1String(" box"));

    // The task selected in the view that edits its title, and shown in a
    // card: the notes workspace's, pinned as a popup card where the
    // project pane shows a graph in the workspace's place.
    if (view == QLatin1String("plan table") || pane) {
        QVERIFY(showPlanWithNotes(s.p, project));
    } else {
        for (ktTopic* t = task->parentTopic(); t; t = t->parentTopic())
            t->setExpanded(true);
        updateMainView(-1, false);
        QVERIFY(vlmtest::settleModel());
    }
    QVERIFY(clickRow(s.p, task));
    CardHolder* card = om->cardsLayout() ? om->cardsLayout()->currentCardIfAny() : nullptr;
    QVERIFY(card);
    QTRY_COMPARE(card->item(), static_cast<ktItem*>(task));
    OutlineView* edits = om->mainView();
    OutlineSceneBase* scene = s.p.scene();
    if (pane) {
        QTest::mouseClick(card->header(), Qt::LeftButton, {}, QPoint(3, 5));
        card = CardHolder::popupCards().value(0);
        QVERIFY(card && card->item() == task);
        w->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
        const int type = view == QLatin1String("Gantt") ? op_PLAN_GANTT
                         : view.startsWith(QLatin1String("WBS")) ? op_PLAN_WBS
                                                                  : op_PLAN_CPM;
        // The notes workspace's own strip of workspace types.
        QVERIFY(wt::clickTab(om->workspace()->wspaceTabs(), type));
        QTRY_COMPARE(om->wspaceType(), type);
        edits = om->projectView();
        scene = om->projectScene();
        QTRY_VERIFY(scene->findGItem(task));
    } else if (view == QLatin1String("index cards")) {
        QVERIFY(wt::clickTab(w->mainTabs(), op_ICARD));
        QTRY_COMPARE(w->policy(), int(op_ICARD));
        QTRY_VERIFY(scene->findGItem(task));
    }
    ProtoGItem* selected = scene->selectedGItem(true);
    if (!selected || selected->item() != task) {
        QVERIFY(clickTitle(edits, scene, task));
        selected = scene->selectedGItem(true);
    }
    QVERIFY(selected && selected->item() == task);

    card->switchView(CardHolder::vm_TITLE);
    if (pane) {
        card->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(card));
    }
    QLineEdit* typed = card->titleForm()->durationEdit();
    QTRY_VERIFY(typed->isVisible() && typed->isEnabled());
    QTest::mouseClick(typed, Qt::LeftButton);
    QTRY_VERIFY(typed->hasFocus());
    QTest::keyClick(typed, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(typed, QStringLiteral("7"));
    // The focus leaves the form while the file refuses: told, kept.
    const int mark = s.p.prompter.asked().size();
    QVERIFY(refuseUpdates(QStringLiteral("vlm_prj_details"), QStringLiteral("1")));
    if (pane) {
        w->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
    } else {
        edits->setFocus(Qt::MouseFocusReason);
    }
    QVERIFY(vlmtest::settleModel());
    const QStringList told{QStringLiteral("Failed to store the changes of 'Paint the walls'.")};
    QCOMPARE(messagesSince(s.p.prompter, mark), told);
    QCOMPARE(task->taskDuration(), days);
    QCOMPARE(typed->text(), QStringLiteral("7"));
    QVERIFY(takeUpdatesAgain());

    vlmtest::MessageCapture cap;
    // An item of the main scene, which a redraw deletes with the rows.
    const QPointer<QGraphicsTextItem> drawn = s.p.scene()->addText(QString());
    if (start == QLatin1String("click")) {
        // Not a double click with the press that selected the row.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QVERIFY(clickTitle(edits, scene, task));
    } else {
        QWidget* keys = QApplication::focusWidget();
        QTest::keyClick(keys ? keys : static_cast<QWidget*>(w), Qt::Key_F2);
    }
    // Stored, and drawn again, inside the click or key.
    QVERIFY(!drawn);
    QVERIFY(vlmtest::settleModel());
    OutlineTitleEdit* editor = edits->titleEditor();
    if (editor && editor->isVisible()) {
        QCOMPARE(editor->item(), static_cast<ktItem*>(task));
        QCOMPARE(editor->toPlainText(), QStringLiteral("Paint the walls"));
        QTest::keyClick(editor, Qt::Key_Escape);
    }
    QCOMPARE(task->taskDuration(), 7.0);
    QCOMPARE(storedTaskValue(s.file(), QStringLiteral("duration"), id).toDouble(), 7.0);
    QCOMPARE(messagesSince(s.p.prompter, mark), told);
    // A task of the synced outline given a new duration says so in the run
    // log; nothing else failed.
    QStringList errors = cap.errors();
    errors.erase(std::remove_if(errors.begin(), errors.end(),
                                [](const QString& e) { return e.contains(QLatin1String("ktPrjExt-setSyncModified")); }),
                 errors.end());
    QCOMPARE(errors.join(QLatin1Char('\n')), QString());
    QCOMPARE(s.p.prompter.problems(), QStringList());
    s.p.stop();
    QCOMPARE(storedTaskValue(s.file(), QStringLiteral("duration"), id).toDouble(), 7.0);
    QCOMPARE(storedTitle(s.file(), id), QStringLiteral("Paint the walls"));
}

void TstTypedTitles::newerTaskValueWinsOverARefusedCard_data()
{
    QTest::addColumn<QString>("field"); // the stored column
    QTest::addColumn<int>("cell"); // the task table's cell that changes it elsewhere
    QTest::addColumn<QVariant>("newer"); // the value given there
    QTest::newRow("duration") << "duration" << int(TaskColumns::ct_DURATION) << QVariant(9.0);
    QTest::newRow("cost") << "cost" << int(TaskColumns::ct_COST) << QVariant(90.0);
    QTest::newRow("done") << "todo_done" << int(TaskColumns::ct_COMPLETION) << QVariant(80);
    QTest::newRow("priority") << "todo" << int(TaskColumns::ct_COMPLETION) << QVariant(3);
}

// A value typed or chosen in the title form of the notes workspace's card
// for a task, refused by the file when the form lost the focus, so that it
// waits in the form; then the same value changed in the task table (its
// cell's dialog). The form is stored again at every later shortcut and
// focus change: the table's newer value stays, in memory and in the file,
// and the form shows it.
void TstTypedTitles::newerTaskValueWinsOverARefusedCard()
{
    QFETCH(QString, field);
    QFETCH(int, cell);
    QFETCH(QVariant, newer);
    // The scripted prompter: it records what the user is told.
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    MainWindow* w = s.w;
    OutlineMain* om = s.p.outline();
    ktTopic* task = wt::topicTitled(QStringLiteral("Paint the walls"));
    QVERIFY(task);
    const int id = task->id();
    TitleForm* form = openTaskTitleForm(s.p, task);
    QVERIFY(form);
    // What the item holds of the field now, as the file stores it.
    const auto value = [&]() -> QVariant {
        if (field == QLatin1String("duration"))
            return task->taskDuration();
        if (field == QLatin1String("cost"))
            return task->taskCost();
        if (field == QLatin1String("todo_done"))
            return task->toDoDonePercent();
        return task->toDo();
    };
    const QVariant old = value();
    QVERIFY(old != newer);

    // The form's own value, refused.
    QString refused;
    if (field == QLatin1String("duration") || field == QLatin1String("cost")) {
        QLineEdit* edit = field == QLatin1String("duration") ? form->durationEdit() : form->costEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QStringLiteral("7"));
        refused = QStringLiteral("vlm_prj_details");
    } else if (field == QLatin1String("todo_done")) {
        ProgressSlider* slider = form->progressSlider();
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, slider->height() / 2));
        QCOMPARE(slider->percent(), 30);
        // The bar takes no focus: the form's title field has it.
        QTest::mouseClick(form->titleEdit()->viewport(), Qt::LeftButton);
        QTRY_VERIFY(form->titleEdit()->hasFocus());
        refused = QStringLiteral("vlm_tree");
    } else {
        QComboBox* box = form->priorityBox();
        box->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(box->hasFocus());
        // "Important".
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentIndex(), 2);
        refused = QStringLiteral("vlm_tree");
    }
    const int mark = s.p.prompter.asked().size();
    QVERIFY(refuseUpdates(refused, QStringLiteral("NEW.%1 IS NOT OLD.%1").arg(field)));
    om->mainView()->setFocus(Qt::MouseFocusReason);
    QVERIFY(vlmtest::settleModel());
    const QStringList told{QStringLiteral("Failed to store the changes of 'Paint the walls'.")};
    QCOMPARE(messagesSince(s.p.prompter, mark), told);
    QCOMPARE(value(), old);
    QVERIFY(takeUpdatesAgain());

    // Changed in the task table: a click on the selected task's cell, its
    // dialog answered.
    ProtoGItem* row = s.p.scene()->findGItem(task);
    QVERIFY(row && row->isRowSelected());
    const QPointF at = tableCell(row, cell);
    QVERIFY(!at.isNull());
    bool answered = false;
    vlmtest::onNextModal(
        [&](QWidget* d) {
            if (auto* days = qobject_cast<EditTaskDuration*>(d)) {
                days->durationEdit()->selectAll();
                QTest::keyClicks(days->durationEdit(), QString::number(newer.toInt()));
                QTest::keyClick(days->durationEdit(), Qt::Key_Return);
            } else if (auto* cost = qobject_cast<EditTaskCost*>(d)) {
                cost->costEdit()->selectAll();
                QTest::keyClicks(cost->costEdit(), QString::number(newer.toInt()));
                QTest::keyClick(cost->costEdit(), Qt::Key_Return);
            } else if (auto* done = qobject_cast<EditTaskComplete*>(d)) {
                if (field == QLatin1String("todo_done")) {
                    // 80: the click sets the next ten above the point.
                    ProgressSlider* slider = done->slider();
                    QTest::mouseClick(slider, Qt::LeftButton, {},
                                      QPoint(slider->width() * 3 / 4, slider->height() / 2));
                } else {
                    // "Critical".
                    done->priorityCombo()->setFocus();
                    QTest::keyClick(done->priorityCombo(), Qt::Key_End);
                    QVERIFY(vlmtest::clickButton(d, QStringLiteral("OK")));
                }
            }
            answered = true;
            if (d->isVisible())
                d->close();
        },
        nullptr, 5000);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(om->mainView()->viewport(), Qt::LeftButton, {}, om->mainView()->mapFromScene(at));
    QVERIFY(vlmtest::settleModel());
    QVERIFY(answered);
    QCOMPARE(value(), newer);

    // A shortcut, with the keys in the outline (the window active again
    // once the dialog is gone): every title and form typed is stored first.
    w->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
    QWidget* keys = QApplication::focusWidget();
    QTest::keyClick(keys ? keys : static_cast<QWidget*>(w), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(value(), newer);
    QCOMPARE(storedTaskValue(s.file(), field, id), newer);
    if (field == QLatin1String("duration"))
        QCOMPARE(form->durationEdit()->text(), QStringLiteral("9"));
    else if (field == QLatin1String("cost"))
        QCOMPARE(form->costEdit()->text(), QStringLiteral("90"));
    // Another row: the card lets the task go and stores its form.
    QVERIFY(clickRow(s.p, wt::topicTitled(QStringLiteral("Order the cabinets"))));
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(value(), newer);
    QCOMPARE(messagesSince(s.p.prompter, mark), told);
    // The form's value was dropped with a word.
    const QString named = field == QLatin1String("todo_done") ? QStringLiteral("done %")
                          : field == QLatin1String("todo")    ? QStringLiteral("priority")
                                                              : field;
    QCOMPARE(s.w->jobResult(), QStringLiteral("The %1 entered in the card of 'Paint the walls' gave way to a newer "
                                              "one made elsewhere.")
                                   .arg(named));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    s.p.stop();
    QCOMPARE(storedTaskValue(s.file(), field, id), newer);
}

void TstTypedTitles::refusedFormGivesWayToTheTitleTypedInPlace_data()
{
    QTest::addColumn<QString>("store"); // what stores the card's form while the title is typed in place
    QTest::newRow("a Backup's end") << "Backup";
    QTest::newRow("a shortcut") << "Ctrl+S";
}

// " form" typed into A2's card title form and refused by the file (the
// user is told; the form keeps it); then, a Backup running, A2's title
// edited in place: " inplace" typed, and the file takes writes again. The
// card's form is stored while the in-place editor is open (at the Backup's
// end, before a shortcut): its older text gives way to the newer one typed
// in place, and the user is told; Return stores the text typed in place.
// Neither text is dropped without a word, in memory or in the file.
void TstTypedTitles::refusedFormGivesWayToTheTitleTypedInPlace()
{
    QFETCH(QString, store);
    const bool backup = store == QLatin1String("Backup");
    // The scripted prompter: it records what the user is told.
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktItem* a2 = wt::topicTitled(QStringLiteral("A2"));
    QVERIFY(a2);
    const int id = a2->id();
    OutlineView* view = s.p.outline()->mainView();
    TitleForm* form = typeIntoCardForm(s.p, a2, QStringLiteral(" form"));
    QVERIFY(form);
    const int mark = s.p.prompter.asked().size();
    QVERIFY(refuseUpdates(QStringLiteral("vlm_tree"), QStringLiteral("NEW.title IS NOT OLD.title")));
    QVERIFY(clickEmptySpot(view));
    QVERIFY(vlmtest::settleModel());
    const QStringList told{QStringLiteral("Failed to store the changes of 'A2'.")};
    QCOMPARE(messagesSince(s.p.prompter, mark), told);
    QCOMPARE(form->titleEdit()->toPlainText(), QStringLiteral("A2 form"));

    // A Backup, held in its thread once its file is made.
    std::atomic<bool> hold{backup};
    std::atomic<bool> heldThere{false};
    dbp::setExportJobHook([&hold, &heldThere](const QString& point) {
        if (point != QLatin1String("opened"))
            return;
        heldThere = true;
        QDeadlineTimer cap(vlmtest::kWaitCapMs);
        while (hold && !cap.hasExpired())
            QThread::msleep(1);
    });
    const auto noHook = qScopeGuard([] { dbp::setExportJobHook({}); });
    const vlmtest::JobEndGuard ends([&hold] { hold = false; });
    if (backup) {
        const QString backups = s.p.root.file(QStringLiteral("backups"));
        QVERIFY(QDir().mkpath(backups));
        s.p.prompter.answerText(backups);
        QVERIFY(chooseMenuEntry(s.w, QStringLiteral("&File"), QStringLiteral("Backup")));
        QVERIFY(dbp::isBKJobRunning());
        VLM_TRY_VERIFY(heldThere);
        s.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.w));
    }

    // A2's title in place: a click on the selected title.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QVERIFY(clickTitle(view, s.p.scene(), a2));
    OutlineTitleEdit* editor = view->titleEditor();
    QVERIFY(editor && editor->isVisible() && editor->item() == a2);
    QCOMPARE(editor->toPlainText(), QStringLiteral("A2"));
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(" inplace"));
    QVERIFY(takeUpdatesAgain());
    // Refused again as the editor opened, not told twice.
    QCOMPARE(messagesSince(s.p.prompter, mark), told);
    QCOMPARE(a2->title(), QStringLiteral("A2"));

    if (backup) {
        hold = false;
        QVERIFY(vlmtest::waitForJobEnd());
        QVERIFY(vlmtest::settleModel());
        QVERIFY(editor->isVisible() && editor->hasFocus());
        QTest::keyClick(editor, Qt::Key_Return);
    } else {
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    }
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(a2->title(), QStringLiteral("A2 inplace"));
    QCOMPARE(storedTitle(s.file(), id), QStringLiteral("A2 inplace"));
    QCOMPARE(form->titleEdit()->toPlainText(), QStringLiteral("A2 inplace"));
    QCOMPARE(s.w->jobResult(),
             QStringLiteral("The title 'A2 form' entered in the card of 'A2' gave way to a newer one typed elsewhere."));
    QCOMPARE(messagesSince(s.p.prompter, mark), told);
    // Another row: the card stores what it holds; the older text stays gone.
    QVERIFY(clickRow(s.p, wt::topicTitled(QStringLiteral("A3"))));
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(a2->title(), QStringLiteral("A2 inplace"));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    s.p.stop();
    QCOMPARE(storedTitle(s.file(), id), QStringLiteral("A2 inplace"));
}

void TstTypedTitles::valueGivenByACommandThenTypedInTheCard_data()
{
    QTest::addColumn<QString>("field");  // the stored column
    QTest::addColumn<QString>("button"); // the plan toolbar's command that changes it
    // Per round: the value the command gives, then the one entered in the card.
    QTest::addColumn<QList<int>>("values");
    QTest::newRow("duration") << "duration" << "Duration" << QList<int>{9, 4, 12, 6};
    QTest::newRow("cost") << "cost" << "Cost" << QList<int>{90, 40, 120, 60};
    // Critical by the command, one up (Important) in the card; then Normal,
    // one down.
    QTest::newRow("priority") << "todo" << "Done %" << QList<int>{3, 2, 1, 2};
}

// The notes workspace's card shows a task's title form while the keys are
// in the task table; a plan toolbar command (its dialog) gives the task a
// new duration, cost or priority, which the form does not hear of. Then the
// user clicks into the form's field, enters another value and leaves the
// form: the value entered is the one stored, over the command's, in memory
// and in the file. Twice: the second round starts from what the first
// stored.
void TstTypedTitles::valueGivenByACommandThenTypedInTheCard()
{
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(QList<int>, values);
    const bool priority = field == QLatin1String("todo");
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    OutlineMain* om = s.p.outline();
    ktTopic* task = wt::topicTitled(QStringLiteral("Paint the walls"));
    QVERIFY(task);
    const int id = task->id();
    TitleForm* form = openTaskTitleForm(s.p, task);
    QVERIFY(form);
    CardHolder* card = s.p.outline()->cardsLayout()->currentCardIfAny();
    const auto value = [&]() -> int {
        if (field == QLatin1String("duration"))
            return int(task->taskDuration());
        if (field == QLatin1String("cost"))
            return int(task->taskCost());
        return task->toDo();
    };
    QWidget* typedInto = field == QLatin1String("duration") ? static_cast<QWidget*>(form->durationEdit())
                         : field == QLatin1String("cost")   ? static_cast<QWidget*>(form->costEdit())
                                                            : static_cast<QWidget*>(form->priorityBox());

    for (int round = 0; round < 2; ++round) {
        const int given = values.at(2 * round);
        const int entered = values.at(2 * round + 1);
        QVERIFY(value() != given);
        // The command, its dialog answered; the keys stay in the table.
        QVERIFY(!form->isAncestorOf(QApplication::focusWidget()));
        bool answered = false;
        vlmtest::onNextModal(
            [&](QWidget* d) {
                if (auto* days = qobject_cast<EditTaskDuration*>(d)) {
                    days->durationEdit()->selectAll();
                    QTest::keyClicks(days->durationEdit(), QString::number(given));
                    QTest::keyClick(days->durationEdit(), Qt::Key_Return);
                } else if (auto* cost = qobject_cast<EditTaskCost*>(d)) {
                    cost->costEdit()->selectAll();
                    QTest::keyClicks(cost->costEdit(), QString::number(given));
                    QTest::keyClick(cost->costEdit(), Qt::Key_Return);
                } else if (auto* done = qobject_cast<EditTaskComplete*>(d)) {
                    done->priorityCombo()->setFocus();
                    QTest::keyClick(done->priorityCombo(), given == 3 ? Qt::Key_End : Qt::Key_Home);
                    QVERIFY(vlmtest::clickButton(d, QStringLiteral("OK")));
                }
                answered = true;
                if (d->isVisible())
                    d->close();
            },
            nullptr, 5000);
        QVERIFY(ot::clickTool(s.w->planToolbar, button));
        QVERIFY(vlmtest::settleModel());
        QVERIFY(answered);
        QCOMPARE(value(), given);
        QCOMPARE(card->item(), static_cast<ktItem*>(task));

        // Into the form's field, a value entered, and out again.
        s.w->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(s.w));
        if (priority) {
            typedInto->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(typedInto->hasFocus());
            QTest::keyClick(typedInto, entered < given ? Qt::Key_Up : Qt::Key_Down);
            QCOMPARE(form->priorityBox()->currentIndex(), entered);
        } else {
            QTest::mouseClick(typedInto, Qt::LeftButton);
            QTRY_VERIFY(typedInto->hasFocus());
            QTest::keyClick(typedInto, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(typedInto, QString::number(entered));
        }
        QVERIFY(clickEmptySpot(om->mainView()));
        QTRY_VERIFY(!typedInto->hasFocus());
        QVERIFY(vlmtest::settleModel());
        QCOMPARE(value(), entered);
        QCOMPARE(storedTaskValue(s.file(), field, id).toInt(), entered);
    }
    QCOMPARE(s.p.prompter.problems(), QStringList());
    s.p.stop();
    QCOMPARE(storedTaskValue(s.file(), field, id).toInt(), values.last());
}

QTEST_MAIN(TstTypedTitles)
#include "tst_typed_titles.moc"
