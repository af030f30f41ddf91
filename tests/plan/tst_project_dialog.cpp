// The project dialog driven by clicks and keys on the shown dialog: a new
// project (applied, cancelled, refused before it joins the tree), the
// budget, title and start date read back from the reopened file, the retire
// and recycle candidates, the task filter, the optional columns, and the
// table header that opens the dialog.
#include "app/outline-filter.h"
#include "datadb.h"
#include "model/ktsyncdb.h"
#include "plan/edit-project-root.h"
#include "plan/plan-headers.h"
#include "scene/proto-gitem.h"
#include "planfixture.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using pl::PlanDb;
using pl::PlanHost;
using pl::PlanServices;
using vlmtest::ScriptedPrompter;

namespace {

// With no position given, QTest::mouseClick presses and releases at the centre of the button, so
// the dialog reacts through its own connections as it does for a user.
void click(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the text by key events instead of setText(), so that the field's validator and its
// textEdited signal take part. Selection, Backspace and typing must keep this order: the old text
// has to be gone before the first new key.
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Looks at direct children only and returns the first match in child order, or nullptr if there is
// none. Children that are not topics fail the cast and are passed over. The pointer is handed out
// without taking a reference.
ktTopic* childByTitle(ktTopic* parent, const QString& title)
{
    for (snc::cit* c : parent->children())
        if (auto* t = dynamic_cast<ktTopic*>(c); t && t->title() == title)
            return t;
    return nullptr;
}

// Keeps the order of the candidates, so a comparison with an expected list checks the order as
// well as the members.
QStringList titles(const std::vector<HeldItem>& items)
{
    QStringList out;
    for (const HeldItem& i : items)
        out << i->title();
    return out;
}

using vlmtest::childTitles;

// The rows' titles of the dialog's task list.
QStringList listed(EditProjectRoot& dialog)
{
    QStringList out;
    // The rows are read from the scene at each call, not remembered, so a test may call this again
    // after a filter change or a rebuild. A scene without a panel gives an empty list.
    auto* scene = dialog.taskView()->outlineScene();
    if (ProtoPanel* panel = scene->panelAt(0))
        for (ProtoGItem* row : panel->rows())
            out << row->item()->title();
    return out;
}

} // namespace

// Qt Test runs init() before each test and cleanup() after it, also when a check has failed and
// left the test early. The tests declare PlanDb first: locals die in reverse order, so dialogs,
// views and services are gone before the database they work on.
class TstProjectDialog : public QObject {
    Q_OBJECT
private slots:
    void init() { pl::freshSettings(m_root, {}); }
    void cleanup() { m_root.reset(); }

    void newProjectIsStored();
    void cancelLeavesTheTreeAlone();
    void refusedNewProjectStaysOutOfTheTree();
    void editsReadBackFromTheFile();
    void retireAndRecycle();
    void recycleSkipsAnItemWithoutParent();
    void taskFilter();
    void rowAsksTheDialogToRebuild();
    void optionalColumns();
    void tableHeaderOpensTheDialog();

private:
    // Lives from init() to cleanup() and so outlasts the locals of the test between them, the
    // database included.
    QScopedPointer<vlmtest::TempDataRoot> m_root;
};

// A null argument asks editProject() for a new project. The result is checked twice: on the
// returned topic, then on a topic looked up by title after reopening, which shows what was really
// written.
void TstProjectDialog::newProjectIsStored()
{
    PlanDb db;
    db.add(QStringLiteral("first"));
    ktTopic* result = nullptr;
    QStringList shownValues;
    // The callback has to be set before editProject(), which comes back only when the dialog is
    // closed. A failed QCOMPARE inside it would leave just the lambda, so the values are collected
    // here and compared after the call.
    pl::onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<EditProjectRoot*>(w);
        // The expected list is "1", "project1", "1": true printed as a number, the proposed title,
        // and Qt::Monday, whose value is 1.
        shownValues << QString::number(dialog->isNewProject()) << dialog->titleEdit()->text()
                    << QString::number(dialog->startCalendar()->firstDayOfWeek());
        typeInto(dialog->titleEdit(), QStringLiteral("Apollo"));
        // Not exact in single precision: only a double keeps the .3.
        typeInto(dialog->budgetEdit(), QStringLiteral("1000000000.3"));
        dialog->startCalendar()->setSelectedDate(QDate(2024, 6, 5));
        click(dialog->okButton());
    });
    result = EditProjectRoot::editProject(nullptr);
    QCOMPARE(shownValues, (QStringList{"1", "project1", "1"}));
    QVERIFY(result);
    QCOMPARE(result->title(), QStringLiteral("Apollo"));
    // The new project goes behind the existing children of the root, so "first" keeps its place.
    QCOMPARE(db.root()->childItemAt(db.root()->childCount() - 1), static_cast<ktItem*>(result));
    QCOMPARE(childTitles(result), (QStringList{"task1", "task2", "task3"}));
    QVERIFY(result->isProjectMember() || result->folderType() == ktTopic::ft_PROJECT);

    QVERIFY(db.reopen());
    ktTopic* stored = childByTitle(db.root(), QStringLiteral("Apollo"));
    QVERIFY(stored);
    QCOMPARE(stored->folderType(), int(ktTopic::ft_PROJECT));
    QCOMPARE(childTitles(stored), (QStringList{"task1", "task2", "task3"}));
    // Near 1e9 single precision moves in steps of 64 and would give back 1000000000. QCOMPARE
    // allows doubles a relative difference of about 1e-12, here 0.001, so a lost 0.3 is noticed.
    QCOMPARE(stored->prjRoot()->budget(), 1e9 + 0.3);
    // 5 June 2024 is a Wednesday: the stored start is the day that was picked, not the Monday of
    // its week.
    QCOMPARE(stored->prjRoot()->startTime().date(), QDate(2024, 6, 5));
}

// Leaves the dialog by both ways out, the Cancel button and the Escape key. The callback is set
// anew before the second call because each one serves a single modal dialog. The titles must match
// in memory and again after reopening.
void TstProjectDialog::cancelLeavesTheTreeAlone()
{
    PlanDb db;
    db.add(QStringLiteral("first"));
    const QStringList before = childTitles(db.root());
    pl::onNextModal([](QWidget* w) { click(qobject_cast<EditProjectRoot*>(w)->cancelButton()); });
    QVERIFY(!EditProjectRoot::editProject(nullptr));
    pl::onNextModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    QVERIFY(!EditProjectRoot::editProject(nullptr));
    QCOMPARE(childTitles(db.root()), before);
    QVERIFY(db.reopen());
    QCOMPARE(childTitles(db.root()), before);
}

void TstProjectDialog::refusedNewProjectStaysOutOfTheTree()
{
    PlanDb db;
    const int children = db.root()->childCount();
    // A project topic without its project root: OK must refuse it before
    // it joins the tree, and Cancel then releases only the dialog's hold.
    auto* topic = new ktTopic(QStringLiteral("broken"), ktTopic::ft_PROJECT);
    // Adds the reference that the dialog takes over. The other one stays with the test, so topic
    // can still be read when the dialog is gone; the release() at the end gives that one up.
    topic->addRef();
    const int held = topic->refCount();
    {
        vlmtest::MessageCapture log;
        // The dialog stands in an inner block so that its destructor has run as well before the
        // reference count is compared. The log is declared ahead of it and catches what it reports
        // until then.
        EditProjectRoot dialog(topic, true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        click(dialog.okButton());
        QVERIFY(log.contains(QStringLiteral("expected project root")));
        // A refusal leaves the dialog open with no result, and neither the topic's parent nor the
        // root's child count has changed. The user can correct the input or cancel.
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.result());
        QVERIFY(!topic->parent());
        QCOMPARE(db.root()->childCount(), children);
        click(dialog.cancelButton());
        QVERIFY(!dialog.isVisible());
    }
    // The dialog gave back the one reference it was handed.
    QCOMPARE(topic->refCount(), held - 1);
    QVERIFY(!topic->parent());
    topic->release();
    QCOMPARE(db.root()->childCount(), children);
}

// Edits an existing project in which one field gets bad input. The title and the date must be
// applied although "lots" is no number, and the budget must keep its former value, both in memory
// and in the reopened file.
void TstProjectDialog::editsReadBackFromTheFile()
{
    PlanDb db;
    VlmModel model;
    PlanServices services;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    // Neither is exact in single precision.
    project->prjRoot()->setBudget(1e9 + 0.3);
    db.addTask(project, QStringLiteral("t"))->setTaskCost(0.1);
    project->setupProject();
    QStringList shownValues;
    // What the dialog shows at first is recorded before typing starts, since the typing overwrites
    // it.
    pl::onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<EditProjectRoot*>(w);
        shownValues << dialog->budgetEdit()->text() << dialog->costLabel()->text()
                    << dialog->startCalendar()->selectedDate().toString(Qt::ISODate);
        typeInto(dialog->titleEdit(), QStringLiteral("renamed"));
        // Not a number: the budget stays, the rest applies.
        typeInto(dialog->budgetEdit(), QStringLiteral("lots"));
        dialog->startCalendar()->setSelectedDate(pl::monday().addDays(7));
        click(dialog->okButton());
    });
    // For an existing project the same topic comes back, not a copy; null is the answer to a
    // cancelled dialog.
    QCOMPARE(EditProjectRoot::editProject(project), project);
    QCOMPARE(shownValues, (QStringList{"1000000000.3", "Cost:0.1", "2024-05-13"}));
    QCOMPARE(project->prjRoot()->budget(), 1e9 + 0.3);
    QVERIFY(services.calls.contains(QStringLiteral("invokeSlot(refreshView)")));
    QVERIFY(db.reopen());
    ktTopic* stored = childByTitle(db.root(), QStringLiteral("renamed"));
    QVERIFY(stored);
    QCOMPARE(stored->prjRoot()->budget(), 1e9 + 0.3);
    QCOMPARE(stored->childItemAt(0)->taskCost(), 0.1);
    QCOMPARE(stored->prjRoot()->startTime().date(), pl::monday().addDays(7));
}

// Follows the candidates through retire, recycle and a second recycle. An item is a candidate when
// its whole subtree qualifies, and only the topmost item of such a subtree is listed. The button
// captions must give the same counts as the lists.
void TstProjectDialog::retireAndRecycle()
{
    PlanDb db;
    VlmModel model;
    PlanServices services;
    ScriptedPrompter prompter;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    // A: done, but its child is not: only the child's state counts.
    ktTopic* a = db.addTask(project, QStringLiteral("A"));
    a->setToDoDonePercent(100);
    db.addTask(a, QStringLiteral("A1"));
    // B and its child done: one candidate for both.
    ktTopic* b = db.addTask(project, QStringLiteral("B"));
    b->setToDoDonePercent(100);
    db.addTask(b, QStringLiteral("B1"))->setToDoDonePercent(100);
    ktTopic* c = db.addTask(project, QStringLiteral("C"));
    c->setToDoDonePercent(100);
    ktTopic* r = db.addTask(project, QStringLiteral("R"));
    r->setRetired(true);
    db.addTask(r, QStringLiteral("R1"))->setRetired(true);

    EditProjectRoot dialog(project, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A is missing because A1 is not done, B stands for B1 too, and C is a leaf, which makes two.
    // R with its retired child R1 makes the one retired candidate.
    QCOMPARE(titles(dialog.taskPipe().completed()), (QStringList{"B", "C"}));
    QCOMPARE(titles(dialog.taskPipe().retired()), (QStringList{"R"}));
    QCOMPARE(dialog.retireButton()->text(), QStringLiteral("Retire completed tasks. [2]"));
    QCOMPARE(dialog.recycleButton()->text(), QStringLiteral("Recycle retired. [1]"));

    // The answer is queued before the click, because the question is asked and answered while the
    // click is still being handled.
    prompter.answer(dbp::Prompter::Yes);
    click(dialog.retireButton());
    QCOMPARE(prompter.last().text, QStringLiteral("Please confirm retire 2 completed items"));
    // Retiring marks the listed candidates themselves and does not go down to their children,
    // which is why B1 keeps B off the next list.
    QVERIFY(b->isRetired() && c->isRetired());
    // B1 is done but not retired, so B's subtree is not all retired.
    QCOMPARE(titles(dialog.taskPipe().retired()), (QStringList{"C", "R"}));
    QCOMPARE(dialog.recycleButton()->text(), QStringLiteral("Recycle retired. [2]"));

    prompter.answer(dbp::Prompter::Yes);
    click(dialog.recycleButton());
    QCOMPARE(prompter.last().text, QStringLiteral("Please confirm moving to RecycleBin 2 retired items"));
    ktTopic* bin = ktTopic::recycleBinTopic();
    // Recycled items are gathered in a folder of the bin that carries the project's title, in the
    // order in which they were listed.
    ktTopic* folder = bin->childTopicByTitle(QStringLiteral("plan"));
    QVERIFY(folder);
    QCOMPARE(childTitles(folder), (QStringList{"C", "R"}));
    QCOMPARE(childTitles(project), (QStringList{"A", "B"}));
    QCOMPARE(dialog.recycleButton()->text(), QStringLiteral("Recycle retired. [0]"));

    // Nothing left: a message instead of the question.
    click(dialog.recycleButton());
    QCOMPARE(prompter.last().kind, QStringLiteral("message"));
    QCOMPARE(prompter.last().text, QStringLiteral("No retired task found in project 'plan'"));

    // A second recycle goes into the same folder.
    ktTopic* b1 = childByTitle(b, QStringLiteral("B1"));
    // With B1 retired, all of B's subtree is retired. The change is made on the model, past the
    // dialog, so the dialog is hidden and shown again to collect its candidates anew.
    b1->setRetired(true);
    dialog.hide();
    dialog.show();
    QCOMPARE(titles(dialog.taskPipe().retired()), (QStringList{"B"}));
    prompter.answer(dbp::Prompter::Yes);
    click(dialog.recycleButton());
    // Each comparison adds 0 or 1, so this counts the bin's folders named "plan". One means that
    // the second recycle found the folder of the first.
    int folders = 0;
    for (snc::cit* c2 : bin->children())
        folders += dynamic_cast<ktItem*>(c2)->title() == QLatin1String("plan");
    QCOMPARE(folders, 1);
    QCOMPARE(childTitles(folder), (QStringList{"C", "R", "B"}));
    QCOMPARE(prompter.problems(), QStringList());

    click(dialog.cancelButton());
    QVERIFY(db.reopen());
    // Bin, folder and project are looked up again after reopen(), so that the lists come from the
    // loaded tree and not from topics held since before.
    ktTopic* storedBin = ktTopic::recycleBinTopic();
    QCOMPARE(childTitles(storedBin->childTopicByTitle(QStringLiteral("plan"))), (QStringList{"C", "R", "B"}));
    QCOMPARE(childTitles(childByTitle(db.root(), QStringLiteral("plan"))), (QStringList{"A"}));
}

// The candidate list is made when the dialog is shown and is not brought up to date when the tree
// changes behind it. The press therefore meets an item whose parent() is null; it must leave that
// one alone and still move the next.
void TstProjectDialog::recycleSkipsAnItemWithoutParent()
{
    PlanDb db;
    VlmModel model;
    PlanServices services;
    ScriptedPrompter prompter;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* first = db.addTask(project, QStringLiteral("first"));
    ktTopic* second = db.addTask(project, QStringLiteral("second"));
    first->setRetired(true);
    second->setRetired(true);
    EditProjectRoot dialog(project, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(titles(dialog.taskPipe().retired()), (QStringList{"first", "second"}));
    // The first candidate leaves the tree before the press.
    QVERIFY(project->removeChild(first));
    prompter.answer(dbp::Prompter::Yes);
    click(dialog.recycleButton());
    ktTopic* folder = ktTopic::recycleBinTopic()->childTopicByTitle(QStringLiteral("plan"));
    QVERIFY(folder);
    QCOMPARE(childTitles(folder), (QStringList{"second"}));
    QVERIFY(!first->parent());
    // Puts the task back at index 0, its former place, so that it does not stay outside the tree
    // when the test ends.
    QVERIFY(project->insertChild(first, 0));
    click(dialog.cancelButton());
}

// Steps through the filter entries with the keyboard. The list is flat and holds leaves: "group"
// never appears, while its child "inner" does.
void TstProjectDialog::taskFilter()
{
    PlanDb db;
    VlmModel model;
    PlanServices services;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    db.addTask(project, QStringLiteral("two"))->setToDoDonePercent(2);
    db.addTask(project, QStringLiteral("one"))->setToDoDonePercent(1);
    db.addTask(project, QStringLiteral("full"))->setToDoDonePercent(100);
    ktTopic* old = db.addTask(project, QStringLiteral("old"));
    old->setRetired(true);
    ktTopic* group = db.addTask(project, QStringLiteral("group"));
    db.addTask(group, QStringLiteral("inner"));
    EditProjectRoot dialog(project, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QComboBox* combo = dialog.filterCombo();
    QCOMPARE(combo->itemText(0), QStringLiteral("Active Tasks"));
    QCOMPARE(listed(dialog), (QStringList{"two", "one", "full", "inner"}));
    QTest::keyClick(combo, Qt::Key_Down);
    // The entry's data is not its index: the second entry, index 1, carries 2. Code that reads the
    // filter has to take the data.
    QCOMPARE(combo->currentData().toInt(), 2);
    QCOMPARE(listed(dialog), (QStringList{"full"}));
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), QStringLiteral("Partially Completed"));
    // "one" with 1 percent is not listed but "two" with 2 percent is, so 1 percent does not yet
    // count as partially completed.
    QCOMPARE(listed(dialog), (QStringList{"two"}));
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(listed(dialog), (QStringList{"old"}));
    // The outline filter narrows the list too.
    QTest::keyClick(combo, Qt::Key_Home);
    // The match ignores case and looks inside the title: "O" finds "two" and "one" but neither
    // "full" nor "inner". Setting the text changes no combo entry, so the slot is then called
    // directly to build the list.
    outline_filter().text = QStringLiteral("O");
    dialog.filterIndexChanged(0);
    QCOMPARE(listed(dialog), (QStringList{"two", "one"}));
    click(dialog.cancelButton());
}

// A row of the task list asks the view's owner, the dialog, for a deferred
// rebuild (as rows do after a change that moves them): the list comes back
// as its filter has it. The list is read-only, so the request is made as
// the rows make it.
void TstProjectDialog::rowAsksTheDialogToRebuild()
{
    PlanDb db;
    VlmModel model;
    PlanServices services;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    ktTopic* one = db.addTask(project, QStringLiteral("one"));
    db.addTask(project, QStringLiteral("two"));
    EditProjectRoot dialog(project, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(listed(dialog), (QStringList{"one", "two"}));
    OutlineView* view = dialog.taskView();
    ProtoGItem* row = view->outlineScene()->findGItem(one);
    QVERIFY(row);
    // The rows of the list before the rebuild carry a mark the new ones do
    // not: a new row may take the address of a freed one.
    constexpr int kOldRow = 0x51e7;
    // A graphics item starts without data, so data(kOldRow) is valid on the old row and invalid on
    // any row made later.
    row->gItem()->setData(kOldRow, true);
    // This call only queues the request. The check after it has to let the event loop run, and it
    // tests findGItem() first because the row may be absent while the list is being rebuilt.
    queueRebuild(&dialog);
    // The deferred rebuild ran (a dialog without the slot fails the run).
    QTRY_VERIFY(view->outlineScene()->findGItem(one)
                && !view->outlineScene()->findGItem(one)->gItem()->data(kOldRow).isValid());
    QCOMPARE(listed(dialog), (QStringList{"one", "two"}));
    click(dialog.cancelButton());
}

void TstProjectDialog::optionalColumns()
{
    PlanDb db;
    VlmModel model;
    PlanServices services;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    // The settings are given as {7, 5}, yet the page lists its rows in an order of its own: Time
    // 5, Depends 4, Cost 7, Completed 6. With 4 ticked as well, the choice is saved in row order
    // as {5, 4, 7}.
    AppSettings::setOptionalColumns({7, 5});
    EditProjectRoot dialog(project, false);
    dialog.resize(700, 500);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    OutlineView* view = dialog.columnsView();
    // Show the "Columns" page.
    auto* tabs = dialog.findChild<QTabWidget*>();
    // The view lies on the third tab and becomes visible only when that tab is current. The mouse
    // click further down needs it shown and laid out.
    tabs->setCurrentIndex(2);
    QTRY_VERIFY(view->isVisible());
    // The panel and its rows are fetched after this rebuild, since a rebuild replaces the rows and
    // earlier pointers would be stale.
    view->rebuild();
    ProtoPanel* panel = view->outlineScene()->panelAt(0);
    auto* table = dynamic_cast<TablePanel*>(panel);
    QVERIFY(table);
    QStringList rows;
    QList<bool> checked;
    for (ProtoGItem* row : panel->rows()) {
        rows << row->item()->title();
        checked << row->item()->hasItemFlag(ktItem::if_CHECK_MARK);
    }
    QCOMPARE(rows, (QStringList{"Time", "Depends", "Cost", "Completed"}));
    QCOMPARE(checked, (QList<bool>{true, false, true, false}));
    // Tick "Depends" in its check cell.
    ProtoGItem* depends = panel->rows()[1];
    auto* row = dynamic_cast<ktGTableItem*>(depends);
    // Column type 1 holds the check marks. The centre of its cell is in row coordinates and goes
    // through the scene to the viewport, where the mouse event is delivered.
    const QPointF local = row->cellRect(*table->findColumn(1)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->mapFromScene(row->gItem()->mapToScene(local)));
    QVERIFY(depends->item()->hasItemFlag(ktItem::if_CHECK_MARK));
    click(dialog.okButton());
    QCOMPARE(AppSettings::optionalColumns(), (QList<int>{5, 4, 7}));
    QVERIFY(services.calls.contains(QStringLiteral("invokeSlot(refreshView)")));
    // Reads the settings back from storage, so the second comparison shows that OK saved them and
    // did not just change them in memory.
    AppSettings::load();
    QCOMPARE(AppSettings::optionalColumns(), (QList<int>{5, 4, 7}));
}

void TstProjectDialog::tableHeaderOpensTheDialog()
{
    PlanDb db;
    VlmModel model;
    PlanServices services;
    ktTopic* project = db.addProject(QStringLiteral("plan"));
    PlanHost host(op_PLAN_TABLE);
    TablePanelHeader header;
    // The header is tied to the view before the topic is shown and builds its button in reaction
    // to the view. That may take a turn of the event loop, hence the waiting check below.
    header.setControlView(host.view);
    host.show();
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    host.showTopic(project);
    QTRY_VERIFY(header.button());
    QString seen;
    pl::onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<EditProjectRoot*>(w);
        seen = dialog ? dialog->titleEdit()->text() : QStringLiteral("other");
        click(dialog->cancelButton());
    });
    // The click returns only after the dialog it opened has been closed by the callback, so seen
    // can be compared at once.
    QTest::mouseClick(header.headerView()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    QCOMPARE(seen, QStringLiteral("plan"));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstProjectDialog)
#include "tst_project_dialog.moc"
