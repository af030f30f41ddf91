// Commands of the GUI model: dependency links through the starter and its
// menu (driven with real clicks), the task editors, the destination and
// sample projects, retiring completed to-dos and locating by sync identity.
// Every write is checked in the file after reopening it.
#include "app/vlm-application.h"
#include "datadb.h"
#include "app/vlm-model.h"
#include "appfixture.h"
#include "db/db-config.h"
#include "db/dbp-lifecycle.h"
#include "frame/fonts.h"
#include "model/ktlink.h"
#include "model/ktprjext.h"
#include "popup-entries.h"
#include "scripted-prompter.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <functional>

using at::AppDb;
using at::RecordingServices;

namespace {

// The outline window's two link slots, as the window has them.
class OutlineStandIn : public QWidget {
    Q_OBJECT
public slots:
    // Both slots come without arguments, so the target has to travel in the data of the action
    // that fired. They differ only in the flag that apply() passes on.
    void addDepenLinkToStarter() { apply(true); }
    void removeDepenLinkFromStarter() { apply(false); }

private:
    void apply(bool add)
    {
        // sender() is set only while a signal is running the slot, so a direct call does nothing.
        // The data is the oid of the item the menu was opened on, or 0 for "Cancel".
        if (auto* a = qobject_cast<QAction*>(sender()))
            mainModel()->applyLinkAction(a->data().toInt(), add);
    }
};

using vlmtest::onPopupMenu;

// Keeps the menu's own order, so comparing the result checks the order of the entries as well as
// their texts.
QStringList actionTexts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out << a->text();
    return out;
}

// Sends a real click to the middle of the entry's rectangle, so the menu's own mouse handling
// triggers the action and its connected slot. When no entry has the text, the menu is closed
// instead, so the popup does not stay open.
void clickAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            return;
        }
    }
    menu->close();
}

// Shows the link menu for the item, records its entries and clicks one.
QStringList runLinkMenu(VlmModel& m, ktItem* item, const QString& click)
{
    QStringList seen;
    // The hook must be in place before showLinkMenu() opens the popup. It captures locals by
    // reference, so it has to run before this function returns, and the entries are recorded
    // before the click can close the menu.
    onPopupMenu([&](QMenu* menu) {
        seen = actionTexts(menu);
        clickAction(menu, click);
    });
    m.showLinkMenu(item);
    return seen;
}


// Titles stay comparable after the file is reopened, where pointers would not. A link without a
// target shows as "?", so it fails the comparison instead of being dereferenced.
QStringList linkTargets(const ktItem* item)
{
    QStringList out;
    for (const snc::dlink* l : item->links())
        out << (l->target() ? l->target()->title() : QStringLiteral("?"));
    return out;
}

using vlmtest::childTitles;

// A stored project with three plain tasks.
struct ProjectDb {
    AppDb db;
    // These point into the tree of the open file. After reopening they have to be looked up again,
    // which reload() does.
    ktTopic* project = nullptr;
    ktTopic* a = nullptr;
    ktTopic* b = nullptr;
    ktTopic* c = nullptr;

    ProjectDb()
    {
        project = ktTopic::newProjectTopic(QStringLiteral("Plan"));
        db.root()->appendChild(project);
        VLM_STORED(project->ensurePersistant(0, ktItem::pf_ALL));
        a = db.add(QStringLiteral("A"), project);
        b = db.add(QStringLiteral("B"), project);
        c = db.add(QStringLiteral("C"), project);
    }
    // Looks the topics up by title, so the four titles must stay unique in the file. Only these
    // members are refreshed: topic pointers that a test copied before the call are not.
    void reload()
    {
        QVERIFY(db.reopen());
        project = at::findTopic(QStringLiteral("Plan"));
        a = at::findTopic(QStringLiteral("A"));
        b = at::findTopic(QStringLiteral("B"));
        c = at::findTopic(QStringLiteral("C"));
    }
};

} // namespace

// Qt Test calls initTestCase() once and then the tests in the order declared here. Each test
// declares its database, then the services, then the model, so the model is destroyed before the
// things it works on.
class TstCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void linkMenuEntries();
    void linkMenuAddsAndRemovesLinks();
    void cycleIsRefusedAndStarterKept();
    void unstoredLinkIsDroppedAndStarterKept();
    void removingAbsentLinkChangesNothing();
    void linkCommandsWithoutStarterOrProject();
    void taskEditors_data();
    void taskEditors();
    void sampleProjectWhenThereIsNone();
    void destinationProjectFromSettingAndList();
    void retireCompletedToDos();
    void retireWithNothingDoneOrNo();
    void retireInToDoPolicyRefreshesList();
    void locateBySyid();
};

void TstCommands::initTestCase()
{
    // Done once before the tests, because sampleProjectWhenThereIsNone() reads dbp::main_font().
    // QTEST_MAIN has created the application object by then, which fonts need.
    dbp::setup_fonts();
}

// Covers the forms of the menu without clicking "Add Link": no starter, another item, the starter
// itself, and a window that lacks the slots.
void TstCommands::linkMenuEntries()
{
    ProjectDb p;
    RecordingServices services;
    OutlineStandIn outline;
    // The window is both the parent of the menu and the receiver of its actions, so it must be set
    // before a menu is built.
    services.outline = &outline;
    VlmModel m;
    vlmtest::MessageCapture capture;

    // Without a starter there is no menu.
    m.showLinkMenu(p.b);
    QVERIFY(capture.contains(QStringLiteral(":expected dependant starter")));

    m.setLinkStarter(p.a);
    // After the menu has closed, this pointer is only compared with null, to prove that the hook
    // ran. The position is copied inside the hook because it is needed later.
    QMenu* shownMenu = nullptr;
    QPoint shownAt;
    onPopupMenu([&](QMenu* menu) {
        shownMenu = menu;
        shownAt = menu->pos();
        QCOMPARE(actionTexts(menu), QStringList({"Add Link (Precessor)", "Cancel"}));
        // The entry carries the id of the item clicked, not of the starter. "Cancel" carries 0,
        // which applyLinkAction() takes as the order to clear the starter.
        QCOMPARE(menu->actions().at(0)->data().toUInt(), uint(p.b->id()));
        QCOMPARE(menu->actions().at(1)->data().toUInt(), 0u);
        QCOMPARE(menu->parentWidget(), static_cast<QWidget*>(&outline));
        menu->close();
    });
    m.showLinkMenu(p.b);
    QVERIFY(shownMenu);
    // At the last mouse press (the window system may nudge it a little).
    QVERIFY((shownAt - last_mouse_press_pos()).manhattanLength() <= 8);
    // Closing the menu without choosing an entry is not the same as "Cancel": the starter stays.
    QCOMPARE(m.linkStarter(), p.a);

    // On the starter itself: only "Cancel", which clears the starter.
    QCOMPARE(runLinkMenu(m, p.a, QStringLiteral("Cancel")), QStringList({"Cancel"}));
    QCOMPARE(m.linkStarter(), static_cast<ktTopic*>(nullptr));

    // A window without the link slots: the actions reach nothing.
    QObject plain;
    services.outline = &plain;
    m.setLinkStarter(p.a);
    capture.clear();
    // buildLinkMenu() hands the menu to the caller, so it is held here and deleted at the end of
    // the test. It is never shown, and trigger() takes the place of a click.
    std::unique_ptr<QMenu> menu(m.buildLinkMenu(p.b));
    QCOMPARE(actionTexts(menu.get()), QStringList({"Add Link (Precessor)", "Cancel"}));
    // Two lines for two entries: "Cancel" is wired to the add slot as well, and relies on its data
    // of 0 to be told apart.
    QCOMPARE(capture.count(QStringLiteral(":expected outline window with slot addDepenLinkToStarter()")), 2);
    menu->actions().at(0)->trigger();
    QVERIFY(p.a->links().empty());
    m.clearLinkStarter();
}

// Goes the whole way from the click through the window's slot to applyLinkAction() and the file,
// first for adding and then for removing the same link.
void TstCommands::linkMenuAddsAndRemovesLinks()
{
    ProjectDb p;
    RecordingServices services;
    OutlineStandIn outline;
    services.outline = &outline;
    VlmModel m;

    m.setLinkStarter(p.a);
    QCOMPARE(runLinkMenu(m, p.b, QStringLiteral("Add Link (Precessor)")),
             QStringList({"Add Link (Precessor)", "Cancel"}));
    // A successful link uses up the starter, so it has to be set again before the next menu.
    QCOMPARE(m.linkStarter(), static_cast<ktTopic*>(nullptr));
    // The link is held by the starter and points at the item clicked: A is the dependant and B its
    // predecessor.
    QCOMPARE(linkTargets(p.a), QStringList({"B"}));
    QVERIFY(services.calls.contains(QStringLiteral("updateMainView(-1,0)")));
    // The schedule was recomputed: A now starts after B ends.
    QVERIFY(p.a->taskStartDate() >= p.b->taskFinishDate());

    // Reading the link back from the reopened file shows that its row was written. It also
    // replaces p.a, so the next starter is taken from the new tree.
    p.reload();
    QCOMPARE(linkTargets(p.a), QStringList({"B"}));

    // With the link there, the menu offers to remove it.
    m.setLinkStarter(p.a);
    QCOMPARE(runLinkMenu(m, p.b, QStringLiteral("Remove Link")), QStringList({"Remove Link", "Cancel"}));
    QCOMPARE(m.linkStarter(), static_cast<ktTopic*>(nullptr));
    QCOMPARE(linkTargets(p.a), QStringList());
    // The second reopening shows that the row was deleted too, not just the link in memory.
    p.reload();
    QCOMPARE(linkTargets(p.a), QStringList());
    m.clearDBState();
}

// One starter goes through two refusals and then a valid link without being set again, which works
// only because a refusal keeps it.
void TstCommands::cycleIsRefusedAndStarterKept()
{
    ProjectDb p;
    RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;

    // B depends on A; A may not depend on B.
    m.setLinkStarter(p.b);
    // Calling the command directly leaves out the menu, so the services need no outline window
    // here.
    m.addLinkToStarter(p.a);
    QCOMPARE(linkTargets(p.b), QStringList({"A"}));
    QCOMPARE(prompter.count(QStringLiteral("message")), 0);

    m.setLinkStarter(p.a);
    // With B already depending on A, this link would close the circle A, B, A. It must be refused
    // before anything is added to A.
    m.addLinkToStarter(p.b);
    QCOMPARE(prompter.last().kind, QStringLiteral("message"));
    QCOMPARE(prompter.last().text, QStringLiteral("Can't add link to 'B'. Selected item directly or indirectly depens "
                                                  "on source. Cycle links not allowed."));
    QCOMPARE(m.linkStarter(), p.a);
    QCOMPARE(linkTargets(p.a), QStringList());

    // Nor on its own project topic.
    m.addLinkToStarter(p.project);
    // The count runs on through the test: one message for 'B' and one for 'Plan'.
    QCOMPARE(prompter.count(QStringLiteral("message")), 2);
    QVERIFY(prompter.last().text.startsWith(QLatin1String("Can't add link to 'Plan'.")));
    QCOMPARE(m.linkStarter(), p.a);

    // A second, acceptable target: linked, starter cleared.
    m.addLinkToStarter(p.c);
    QCOMPARE(m.linkStarter(), static_cast<ktTopic*>(nullptr));
    QCOMPARE(linkTargets(p.a), QStringList({"C"}));
    p.reload();
    QCOMPARE(linkTargets(p.a), QStringList({"C"}));
    // The refused attempts must not have disturbed the link that was there before them, so B is
    // checked again as well.
    QCOMPARE(linkTargets(p.b), QStringList({"A"}));
}

// The file refuses the link's row: the link leaves memory too, the user is
// told, and the starter stays for another try, which succeeds.
void TstCommands::unstoredLinkIsDroppedAndStarterKept()
{
    ProjectDb p;
    RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    QSqlQuery q(dbp::dataDB()->connection());
    // While the trigger exists, SQLite aborts each insert into vlm_dlinks, so storing fails
    // although the link itself is allowed. The table can still be read and its rows deleted.
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse_link BEFORE INSERT ON vlm_dlinks "
                                  "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")));
    m.setLinkStarter(p.a);
    m.addLinkToStarter(p.b);
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(prompter.last().text, QStringLiteral("Failed to store the link to 'B'."));
    QCOMPARE(m.linkStarter(), p.a);
    QCOMPARE(linkTargets(p.a), QStringList());
    // Nothing changed in the end, so the main view must not be rebuilt.
    QVERIFY(!services.calls.contains(QStringLiteral("updateMainView(-1,0)")));

    // The trigger has to go before the second try, which then uses the same starter and the same
    // target.
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse_link")));
    m.addLinkToStarter(p.b);
    // Still the one message from the first try: success is silent.
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(m.linkStarter(), static_cast<ktTopic*>(nullptr));
    p.reload();
    QCOMPARE(linkTargets(p.a), QStringList({"B"}));
    m.clearDBState();
}

void TstCommands::removingAbsentLinkChangesNothing()
{
    ProjectDb p;
    RecordingServices services;
    VlmModel m;
    m.setLinkStarter(p.a);
    m.addLinkToStarter(p.b);
    // Adding the link rebuilt the view. Clearing that call lets the check below speak for the
    // removal alone.
    services.calls.clear();

    // Adding the link cleared the starter, so it is set again for the removals.
    m.setLinkStarter(p.a);
    vlmtest::MessageCapture capture;
    // A missing link is an ordinary outcome: false is returned, no error is logged and the view is
    // not rebuilt. The starter stays, and the removal of B below uses it.
    QVERIFY(!m.removeLinkFromStarter(p.c));
    QCOMPARE(capture.errors(), QStringList());
    QVERIFY(services.calls.isEmpty());
    QCOMPARE(m.linkStarter(), p.a);
    QCOMPARE(linkTargets(p.a), QStringList({"B"}));

    QVERIFY(m.removeLinkFromStarter(p.b));
    QCOMPARE(services.calls, QStringList({"updateMainView(-1,0)"}));
    p.reload();
    QCOMPARE(linkTargets(p.a), QStringList());
    m.clearDBState();
}

// Without a starter both commands return quietly, since that can happen in normal use. A starter
// outside a project is logged as an error, but the user is not asked or told anything.
void TstCommands::linkCommandsWithoutStarterOrProject()
{
    AppDb db;
    RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    // Both topics are added without a parent project, which is what the second half of the test
    // needs.
    ktTopic* x = db.add(QStringLiteral("x"));
    ktTopic* y = db.add(QStringLiteral("y"));
    vlmtest::MessageCapture capture;

    m.addLinkToStarter(y);
    QVERIFY(!m.removeLinkFromStarter(y));
    QCOMPARE(capture.errors(), QStringList());

    // A starter outside any project.
    m.setLinkStarter(x);
    m.addLinkToStarter(y);
    QCOMPARE(capture.count(QStringLiteral(":expected project owner")), 1);
    QVERIFY(!m.removeLinkFromStarter(y));
    // The count includes the line from addLinkToStarter(), so 2 means that each command logged
    // once.
    QCOMPARE(capture.count(QStringLiteral(":expected project owner")), 2);
    QVERIFY(x->links().empty());
    QCOMPARE(m.linkStarter(), x);
    QCOMPARE(prompter.asked().size(), 0);

    // The Cancel action's data clears it; an unknown oid is reported.
    m.applyLinkAction(987654, true);
    QVERIFY(capture.contains(QStringLiteral(":failed to locate obj 987654")));
    QCOMPARE(m.linkStarter(), x);
    // The flag asks for adding, yet 0 takes precedence and only clears the starter.
    m.applyLinkAction(0, true);
    QCOMPARE(m.linkStarter(), static_cast<ktTopic*>(nullptr));
}

// "editor" selects the command in the switch of taskEditors(), and "call" is the line the
// recording services must then hold for task A.
void TstCommands::taskEditors_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<QString>("call");
    // The last figure in the call tells whether a priority was passed: the switch gives 3 for this
    // row, recorded as 1, and 0 for the next one, recorded as 0.
    QTest::newRow("completion with priority") << 0 << "editTaskComplete(A,1)";
    QTest::newRow("completion alone") << 4 << "editTaskComplete(A,0)";
    QTest::newRow("cost") << 1 << "editTaskCost(A)";
    QTest::newRow("predecessors") << 2 << "selectPredecessors(A)";
    QTest::newRow("duration") << 3 << "editTaskDuration(A)";
}

void TstCommands::taskEditors()
{
    QFETCH(int, editor);
    QFETCH(QString, call);
    ProjectDb p;
    ktTopic* outside = p.db.add(QStringLiteral("outside"));
    RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    const std::function<void(ktItem*)> run = [&](ktItem* item) {
        switch (editor) {
        case 0: m.editTaskCompletion(item, 3); break;
        case 1: m.editTaskCost(item); break;
        case 2: m.editTaskPredecessors(item); break;
        case 4: m.editTaskCompletion(item, 0); break;
        // Row 3 arrives here through the default. A new editor number needs its own case, or it
        // would run the duration editor.
        default: m.editTaskDuration(item); break;
        }
    };

    // An item outside a project is turned away with a message before its dialog opens, so no
    // service call is recorded.
    run(outside);
    QCOMPARE(prompter.last().text, QStringLiteral("Select project item to proceed."));
    QVERIFY(services.calls.isEmpty());

    // No change: nothing recomputed, nothing rebuilt.
    p.project->prjRoot()->recalcSchedule();
    const int recalcs = p.project->prjRoot()->recalcCount();
    run(p.a);
    QCOMPARE(services.calls, QStringList({call}));
    QCOMPARE(p.project->prjRoot()->recalcCount(), recalcs);

    services.calls.clear();
    services.dialogs.changes = true;
    run(p.a);
    QCOMPARE(services.calls, QStringList({call, "updateMainView(-1,0)"}));
    QCOMPARE(p.project->prjRoot()->recalcCount(), recalcs + 1);
    // The single message is the one for the outside item. Neither run on A told the user anything.
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);
}

// With no project in the file, destinationProject() builds a sample. The test checks the result in
// memory, then reopens the file and checks the tree, the task values and the notes.
void TstCommands::sampleProjectWhenThereIsNone()
{
    AppDb db;
    db.add(QStringLiteral("existing"));
    RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;

    ktTopic* project = m.destinationProject();
    QVERIFY(project);
    QCOMPARE(project->title(), QStringLiteral("Project Sample"));
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);
    // The five are "Task 1", "Task 2", "Summary topic", "Task [*]" and "Task [-]". The project
    // topic is left out because its own note is not formatted.
    QCOMPARE(prompter.last().text, QStringLiteral("Formated 5 notes(s) in 5 topic(s) of 'Project Sample' project"));
    QVERIFY(services.calls.contains(QStringLiteral("updateMainView(-1,0)")));
    // Asked again, the project list knows it now.
    QCOMPARE(m.destinationProject(), project);
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);

    QVERIFY(db.reopen());
    ktTopic* root = dbp::rootTopic();
    // The sample goes in front of the topics already there. Only the first two children are
    // compared.
    QCOMPARE(childTitles(root).mid(0, 2), QStringList({"Project Sample", "existing"}));
    project = at::findTopic(QStringLiteral("Project Sample"));
    QCOMPARE(project->folderType(), int(ktTopic::ft_PROJECT));
    QVERIFY(project->firstComment()->plainText().startsWith(
        QLatin1String("Project created as a sample to demonstrate program feature.")));
    QCOMPARE(childTitles(project), QStringList({"Task 1", "Task 2", "Summary topic"}));
    ktTopic* summary = at::findTopic(QStringLiteral("Summary topic"));
    QCOMPARE(childTitles(summary), QStringList({"Task [*]", "Task [-]"}));

    ktTopic* t1 = at::findTopic(QStringLiteral("Task 1"));
    ktTopic* t2 = at::findTopic(QStringLiteral("Task 2"));
    ktTopic* star = at::findTopic(QStringLiteral("Task [*]"));
    ktTopic* dash = at::findTopic(QStringLiteral("Task [-]"));
    QCOMPARE(t1->hotspotLevel(), 2);
    QCOMPARE(t1->hotspotKind(), 1);
    QCOMPARE(t1->taskCost(), 2.0);
    QCOMPARE(t1->taskDuration(), 10.0);
    QCOMPARE(t2->hotspotLevel(), 1);
    QCOMPARE(t2->hotspotKind(), 2);
    QCOMPARE(t2->taskCost(), 3.0);
    QCOMPARE(t2->taskDuration(), 20.0);
    QCOMPARE(star->toDo(), 2);
    QCOMPARE(star->toDoDonePercent(), 20);
    QCOMPARE(star->taskDuration(), 15.0);
    QCOMPARE(linkTargets(star), QStringList({"Task 2"}));
    QCOMPARE(dash->toDo(), 2);
    QCOMPARE(dash->toDoDonePercent(), 60);
    QCOMPARE(dash->taskDuration(), 5.0);

    // The notes carry their markup and the base font; the project's own
    // note is not formatted.
    const QString firstNote = t1->firstComment()->html();
    // Qt releases differ in the weight they write for bold text, 600 or 700, so either is
    // accepted.
    QVERIFY(firstNote.contains(QLatin1String("font-weight:600")) || firstNote.contains(QLatin1String("font-weight:700")));
    QCOMPARE(t1->firstComment()->plainText(), QStringLiteral("First task of the project sample"));
    const QString family = dbp::main_font()->family();
    for (ktTopic* t : {t1, t2, summary, star, dash}) {
        // Parsing the stored HTML into a new document shows the font that the note itself carries.
        // At the end position, charFormat() gives the format of the last character.
        QTextDocument doc;
        doc.setHtml(t->firstComment()->html());
        QTextCursor c(&doc);
        c.movePosition(QTextCursor::End);
        QCOMPARE(c.charFormat().fontFamily(), family);
    }
    QVERIFY(!project->firstComment()->html().contains(family));
}

// Follows the order in which a destination is chosen: the project named in the settings if it is
// still one, otherwise the first in the list.
void TstCommands::destinationProjectFromSettingAndList()
{
    ProjectDb p;
    RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    ktTopic* second = ktTopic::newProjectTopic(QStringLiteral("Second"));
    p.db.root()->appendChild(second);
    VLM_STORED(second->ensurePersistant(0, ktItem::pf_ALL));

    // No setting: the first project of the list.
    QCOMPARE(m.destinationProject(), p.project);
    DbConfig::setDestProject(second->id());
    // The setting wins over the list, where "Plan" comes first.
    QCOMPARE(m.destinationProject(), second);

    // The topic named is no project any more.
    QVERIFY(second->convertProjectToTopic());
    vlmtest::MessageCapture capture;
    QCOMPARE(m.destinationProject(), p.project);
    QVERIFY(capture.contains(QStringLiteral(":type changed from project")));
    // An empty record also shows that the fallback did not build a sample, which would have told
    // the user.
    QCOMPARE(prompter.asked().size(), 0);
}

void TstCommands::retireCompletedToDos()
{
    AppDb db;
    RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    // The date names the target folder, so it must not depend on the day of the run. Noon UTC is
    // still 9 March at UTC-12, where it is 00:00, and at UTC+11, where it is 23:00.
    vlmtest::FixedClock clock(QDateTime(QDate(2024, 3, 9), QTime(12, 0), Qt::UTC));
    VlmModel m;
    ktTopic* work = db.add(QStringLiteral("work"));
    ktTopic* d1 = db.add(QStringLiteral("done 1"), work);
    ktTopic* open = db.add(QStringLiteral("open"), work);
    ktTopic* d2 = db.add(QStringLiteral("done 2"), work);
    // This one sits at the top level, so the items are collected from different parents.
    ktTopic* d3 = db.add(QStringLiteral("done 3"));
    for (ktTopic* t : {d1, d2, d3})
        t->setToDo(1, 100);
    // At 50 percent the item is a to-do that is not complete, so it must stay under "work".
    open->setToDo(1, 50);

    // The answer is queued first, because the question is asked and answered inside the call.
    prompter.answer(dbp::Prompter::Yes);
    m.retireCompletedToDo();
    QCOMPARE(prompter.asked().at(0).kind, QStringLiteral("question"));
    QCOMPARE(prompter.asked().at(0).title, QStringLiteral("Confirmation request"));
    QCOMPARE(prompter.asked().at(0).text,
             QStringLiteral("Please confirm moving completed todo items into Recycle Bin folder."));
    QCOMPARE(prompter.last().text, QStringLiteral("Retired '3' item(s)"));
    QCOMPARE(services.calls, QStringList({"updateMainView(-1,0)"}));

    // Built with the default locale, as the expected title depends on the language settings of the
    // machine.
    const QString folderTitle =
        QStringLiteral("Retired %1").arg(QLocale().toString(QDate(2024, 3, 9), QLocale::ShortFormat));
    QVERIFY(db.reopen());
    ktTopic* bin = ktTopic::recycleBinTopic();
    QVERIFY(bin);
    QCOMPARE(childTitles(bin), QStringList({folderTitle}));
    ktTopic* folder = at::findTopic(folderTitle);
    QCOMPARE(childTitles(folder).size(), 3);
    // The order inside the folder is left open, so the titles are compared as a set. A set would
    // hide a duplicate, which is why the size is checked first.
    QSet<QString> moved;
    for (const QString& t : childTitles(folder))
        moved << t;
    QCOMPARE(moved, QSet<QString>({"done 1", "done 2", "done 3"}));
    for (snc::cit* c : folder->children())
        QVERIFY(static_cast<ktItem*>(c)->isRetired());
    QCOMPARE(childTitles(at::findTopic(QStringLiteral("work"))), QStringList({"open"}));
    QVERIFY(!at::findTopic(QStringLiteral("open"))->isRetired());
}

void TstCommands::retireWithNothingDoneOrNo()
{
    AppDb db;
    RecordingServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    ktTopic* a = db.add(QStringLiteral("a"));
    a->setToDo(1, 40);

    prompter.answer(dbp::Prompter::Yes);
    // The question comes before the search, so the Yes is used up even though nothing is complete.
    m.retireCompletedToDo();
    QCOMPARE(prompter.last().text, QStringLiteral("Completed 'ToDo' not found."));

    // A done item, but the user answers No.
    a->setToDo(1, 100);
    prompter.answer(dbp::Prompter::No);
    m.retireCompletedToDo();
    // Three prompts in all: the question and the "not found" message of the first call, then the
    // question of the second. After a No there is no closing message.
    QCOMPARE(prompter.asked().size(), 3);
    QVERIFY(services.calls.isEmpty());

    QVERIFY(db.reopen());
    QCOMPARE(childTitles(dbp::rootTopic()), QStringList({"a"}));
    QVERIFY(!at::findTopic(QStringLiteral("a"))->isRetired());
}

void TstCommands::retireInToDoPolicyRefreshesList()
{
    AppDb db;
    RecordingServices services;
    // Makes the services report the to-do policy as the one on show, in which retiring must also
    // refresh the list.
    services.policy = 2;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    db.add(QStringLiteral("a"))->setToDo(1, 100);
    db.add(QStringLiteral("b"))->setToDo(1, 10);
    m.showToDoList(dbp::ts_ALL);
    QCOMPARE(m.listItems().size(), size_t(2));
    // Drops whatever showing the list recorded, so that only the calls made by retiring are
    // compared.
    services.calls.clear();

    prompter.answer(dbp::Prompter::Yes);
    m.retireCompletedToDo();
    QCOMPARE(services.calls, QStringList({"updateMainView(2,0)", "updateMainView(-1,0)"}));
    // Retired items leave the list of all to-dos.
    QCOMPARE(m.listItems().size(), size_t(1));
    QCOMPARE(m.listItems().front()->title(), QStringLiteral("b"));
    // The counts are indexed by the filter value minus one.
    QCOMPARE(m.toDoCounts(false)[dbp::ts_ALL - 1], 1);
    m.clearListItems();
}

// Two results are kept apart: "found" tells whether the identity has an owner, and the return
// value is what the outline answered when asked to show it.
void TstCommands::locateBySyid()
{
    AppDb db;
    RecordingServices services;
    VlmModel m;
    for (const QString& t : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        ktTopic* item = db.add(t);
        item->setNoteFromText(QStringLiteral("note of ") + t);
        // The notes must have their rows in the file before the SQL below can change them.
        VLM_STORED(item->ensurePersistant(0, ktItem::pf_ALL));
    }
    // Two notes with one identity, as a damaged file may hold them.
    QSqlQuery q(dbp::dataDB()->connection());
    // This marks every note, and the next statement then gives c its own value. The other way
    // round, c would be overwritten and the identity would have three owners.
    QVERIFY(q.exec(QStringLiteral("UPDATE vlm_notes SET syid='dup-syid'")));
    QVERIFY(q.exec(QStringLiteral("UPDATE vlm_notes SET syid='one-syid' WHERE oid=%1")
                       .arg(at::findTopic(QStringLiteral("c"))->id())));
    // The SQL went past the objects in memory, so the file is opened again to load the changed
    // identities.
    QVERIFY(db.reopen());

    vlmtest::MessageCapture capture;
    // Starts as true, so that the check below proves the call sets it to false.
    bool found = true;
    QVERIFY(!m.locateBySyid(QStringLiteral("no-such-syid"), 5, found));
    QVERIFY(!found);
    QCOMPARE(capture.errors().size(), 1);
    QVERIFY(capture.errors().at(0).endsWith(QLatin1String(":failed to locate by SYID no-such-syid 5")));
    QVERIFY(services.calls.isEmpty());

    capture.clear();
    QVERIFY(m.locateBySyid(QStringLiteral("one-syid"), 5, found));
    QVERIFY(found);
    QCOMPARE(capture.errors(), QStringList());
    QCOMPARE(services.calls, QStringList({"locateItemInOutline(c)"}));

    // Two owners: reported, the first is shown; its result is returned.
    services.calls.clear();
    // The outline now refuses to show the item, so the call must return false although "found" is
    // true.
    services.locates = false;
    found = false;
    // The free function reaches the same model but takes its arguments in another order, with
    // "found" before the number.
    QVERIFY(!locate_by_syid(QStringLiteral("dup-syid"), found, 5));
    QVERIFY(found);
    QCOMPARE(capture.errors().size(), 1);
    QVERIFY(capture.errors().at(0).endsWith(QLatin1String(":located more the one item by SYID dup-syid 5")));
    QCOMPARE(services.calls.size(), 1);
    // Which of the two rows comes first is not fixed, so either title is accepted.
    QVERIFY(services.calls.at(0) == QLatin1String("locateItemInOutline(a)")
            || services.calls.at(0) == QLatin1String("locateItemInOutline(b)"));
    // The same identity asked as an item's own finds nothing.
    QVERIFY(!m.locateBySyid(QStringLiteral("dup-syid"), 1, found));
    QVERIFY(!found);
}

QTEST_MAIN(TstCommands)
#include "tst_commands.moc"
