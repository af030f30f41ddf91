// The task value dialogs: duration, completion with priority, and cost,
// driven with real clicks and keys on the shown dialogs; every stored value
// is checked again after the database file was reopened.
#include "app/progress-slider.h"
#include "app/vlm-model.h"
#include "dialogs/task-value-dlg.h"
#include "app/task-values.h"
#include "dlgfixture.h"
#include "frame/fonts.h"
#include "scripted-prompter.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using vlmtest::clickButton;
using vlmtest::onNextModal;
using dt::pickEntry;
using dt::clickSlider;
using dt::retype;

namespace {

// Compared as a whole with the prompter's message, so the wording has to match the dialogs' text
// character for character, spelling included. %1 takes the title of the refused topic, "S" in the
// test below.
const QString kSummaryText = QStringLiteral(
    "The property of summary topic can be changed by editing idividual topics. Suggested topic '%1' properties "
    "will be automatically recalculated after modification of it's subitems");

} // namespace

// Each test builds its own ProjectDb and queues a handler with onNextModal before it calls a
// runEdit function. The order matters: the call returns only once the dialog is closed, so the
// handler has to do the clicking and closing. The result is then read from the task and, after
// p.reload(), from the database.
class TstTaskValues : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { dbp::setup_fonts(); }
    void summaryTopicsAreRefused_data();
    void summaryTopicsAreRefused();
    void durationLayoutAndQuickButton();
    void durationTypedValues_data();
    void durationTypedValues();
    void durationCancelAndEscape();
    void completionSliderStoresAtOnce();
    void completionPriorityChoices_data();
    void completionPriorityChoices();
    void retiredTaskStaysRetiredWithoutChoice();
    void costTypedValues_data();
    void costTypedValues();
    void costOutsideProjectShowsNothing();
    void modelHookRunsTheDialog();
};

void TstTaskValues::summaryTopicsAreRefused_data()
{
    // The number selects the runEdit function in the test's conditional: 0 duration, 1 completion,
    // anything else cost.
    QTest::addColumn<int>("editor");
    QTest::newRow("duration") << 0;
    QTest::newRow("completion") << 1;
    QTest::newRow("cost") << 2;
}

void TstTaskValues::summaryTopicsAreRefused()
{
    QFETCH(int, editor);
    dt::ProjectDb p;
    vlmtest::ScriptedPrompter prompter;
    vlmtest::ModalWatch watch;
    const bool stored = editor == 0 ? runEditTaskDuration(p.s) : editor == 1 ? runEditTaskComplete(p.s, true)
                                                                             : runEditTaskCost(p.s);
    QVERIFY(!stored);
    // The refusal comes in place of the dialog: no modal window was seen, and the prompter got
    // exactly one message.
    QCOMPARE(watch.count(), 0);
    QCOMPARE(prompter.count("message"), 1);
    QCOMPARE(prompter.last().text, kSummaryText.arg("S"));
}

void TstTaskValues::durationLayoutAndQuickButton()
{
    dt::ProjectDb p;
    p.a->setTaskDuration(7);
    // A failed QVERIFY or QCOMPARE inside the lambda returns from the lambda only. This flag, set
    // after the last layout check, shows that the handler ran that far.
    bool seen = false;
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<EditTaskDuration*>(w);
        QVERIFY(dlg);
        QVERIFY(dlg->isModal());
        QCOMPARE(dlg->windowTitle(), QString());
        QCOMPARE(dlg->findChild<QLabel*>()->text(), QStringLiteral("<b>A</b>"));
        QCOMPARE(dlg->durationEdit()->text(), QStringLiteral("7"));
        for (int k = 1; k <= 6; ++k) {
            QPushButton* b = vlmtest::findButton(w, QString::number(k));
            QVERIFY(b);
            QCOMPARE(b->property("value").toInt(), k);
            QCOMPARE(b->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        }
        // The quick button stores its own value, not the edit's.
        retype(dlg->durationEdit(), "9");
        seen = true;
        QVERIFY(clickButton(w, "4"));
    });
    QVERIFY(runEditTaskDuration(p.a));
    QVERIFY(seen);
    // Three values compete here: 7 was stored before, 9 was typed and 4 was clicked. Only the
    // clicked one may arrive.
    QCOMPARE(p.a->taskDuration(), 4.0);
    QVERIFY(p.reload());
    QCOMPARE(p.a->taskDuration(), 4.0);
}

void TstTaskValues::durationTypedValues_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: stored
    // The duration expected afterwards. Refused rows expect 1, the duration task A has in a new
    // ProjectDb.
    QTest::addColumn<double>("days");
    QTest::newRow("whole") << "12" << "" << 12.0;
    QTest::newRow("zero") << "0" << "" << 0.0;
    QTest::newRow("blanks around") << " 3 " << "" << 3.0;
    QTest::newRow("fraction") << "2.5" << "Please enter number." << 1.0;
    QTest::newRow("text") << "soon" << "Please enter number." << 1.0;
    QTest::newRow("empty") << "" << "Please enter number." << 1.0;
    // "-3" reads as a whole number and fails on the range, so its message differs from the one for
    // "2.5" or "soon".
    QTest::newRow("negative") << "-3" << "Please enter a number of days from 0 to 100000." << 1.0;
    // Both ends of the range are allowed: 0 and 100000 are stored, 100001 is the first value
    // refused above it.
    QTest::newRow("the longest") << "100000" << "" << 100000.0;
    QTest::newRow("too long") << "100001" << "Please enter a number of days from 0 to 100000." << 1.0;
}

void TstTaskValues::durationTypedValues()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(double, days);
    dt::ProjectDb p;
    vlmtest::ScriptedPrompter prompter;
    bool openAfterRefusal = false;
    onNextModal([&](QWidget* w) {
        auto* dlg = static_cast<EditTaskDuration*>(w);
        retype(dlg->durationEdit(), typed);
        // Return in the edit confirms the dialog without a click on any button.
        QTest::keyClick(dlg->durationEdit(), Qt::Key_Return);
        if (message.isEmpty())
            return;
        // Refused: the dialog stays open for a correction.
        openAfterRefusal = dlg->isVisible();
        // Ends the dialog that the refusal left open; otherwise runEditTaskDuration would not
        // return to the test.
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    const bool stored = runEditTaskDuration(p.a);
    QCOMPARE(stored, message.isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(prompter.count("message"), 0);
    } else {
        QVERIFY(openAfterRefusal);
        QCOMPARE(prompter.last().text, message);
    }
    QCOMPARE(p.a->taskDuration(), days);
    QVERIFY(p.reload());
    QCOMPARE(p.a->taskDuration(), days);
}

// Leaves the dialog by Cancel, by Escape and by closing the window. Each must return false, and
// one check after the reload covers all three: A still has 1 day, not the typed 5.
void TstTaskValues::durationCancelAndEscape()
{
    dt::ProjectDb p;
    onNextModal([](QWidget* w) {
        retype(static_cast<EditTaskDuration*>(w)->durationEdit(), "5");
        QVERIFY(clickButton(w, "Cancel"));
    });
    QVERIFY(!runEditTaskDuration(p.a));
    onNextModal([](QWidget* w) {
        retype(static_cast<EditTaskDuration*>(w)->durationEdit(), "5");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QVERIFY(!runEditTaskDuration(p.a));
    onNextModal([](QWidget* w) { w->close(); });
    QVERIFY(!runEditTaskDuration(p.a));
    QVERIFY(p.reload());
    QCOMPARE(p.a->taskDuration(), 1.0);
}

void TstTaskValues::completionSliderStoresAtOnce()
{
    dt::ProjectDb p;
    // Priority kind 1 and 20 percent done. Both differ from what the handler sets, so each of the
    // two stored values shows up as a change.
    p.a->setToDo(1, 20);
    int startPercent = -1;
    onNextModal([&](QWidget* w) {
        auto* dlg = static_cast<EditTaskComplete*>(w);
        startPercent = dlg->slider()->percent();
        // A priority picked first goes with the slider's value.
        pickEntry(dlg->priorityCombo(), 2);
        // The click on the slider stores and closes by itself, no OK follows. Entry 2 of the combo
        // carries kind 3, so the task ends with 60 percent and kind 3.
        clickSlider(dlg->slider(), 60);
    });
    QVERIFY(runEditTaskComplete(p.a, true));
    QCOMPARE(startPercent, 20);
    QCOMPARE(p.a->toDoDonePercent(), 60);
    QCOMPARE(p.a->toDo(), 3);
    QVERIFY(p.reload());
    QCOMPARE(p.a->toDoDonePercent(), 60);
    QCOMPARE(p.a->toDo(), 3);

    // Without priority there is no combo and no OK: the slider or Cancel.
    onNextModal([&](QWidget* w) {
        auto* dlg = static_cast<EditTaskComplete*>(w);
        QVERIFY(!dlg->priorityCombo());
        QVERIFY(!vlmtest::findButton(w, "OK"));
        clickSlider(dlg->slider(), 100);
    });
    QVERIFY(runEditTaskComplete(p.a, false));
    QCOMPARE(p.a->toDoDonePercent(), 100);
    QVERIFY(p.reload());
    QCOMPARE(p.a->toDoDonePercent(), 100);
}

// Combo entries 0, 1 and 2 stand for kinds 1, 2 and 3, and kind 0 is shown as entry 0 too.
// Critical to normal therefore runs from kind 3 at entry 2 to entry 0, stored as kind 1.
void TstTaskValues::completionPriorityChoices_data()
{
    QTest::addColumn<int>("startKind");
    QTest::addColumn<bool>("retired");
    QTest::addColumn<int>("startEntry");
    QTest::addColumn<int>("pick"); // -1: OK without touching the combo
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("retiredAfter");
    // Picking entry 0 would give kind 1, but a task that had kind 0 keeps it.
    QTest::newRow("normal keeps no kind") << 0 << false << 0 << 0 << 0 << false;
    // A real pick also brings a retired task back: kind 0 becomes 2 and the retired flag is
    // cleared.
    QTest::newRow("important") << 0 << true << 0 << 1 << 2 << false;
    QTest::newRow("critical to normal") << 3 << false << 2 << 0 << 1 << false;
    QTest::newRow("untouched important") << 2 << false << 1 << -1 << 2 << false;
    // Kind 5 has no entry, so the index is -1, and OK must leave the 5 as it was.
    QTest::newRow("unknown kind selects nothing") << 5 << false << -1 << -1 << 5 << false;
}

void TstTaskValues::completionPriorityChoices()
{
    QFETCH(int, startKind);
    QFETCH(bool, retired);
    QFETCH(int, startEntry);
    QFETCH(int, pick);
    QFETCH(int, kind);
    QFETCH(bool, retiredAfter);
    dt::ProjectDb p;
    p.a->setToDo(startKind, -1);
    // OK must not touch the percentage; the last check expects the same 40 after the reload.
    p.a->setToDoDonePercent(40);
    p.a->setRetired(retired);
    onNextModal([&](QWidget* w) {
        auto* dlg = static_cast<EditTaskComplete*>(w);
        QComboBox* combo = dlg->priorityCombo();
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(1), QStringLiteral("Important"));
        QCOMPARE(combo->itemData(2).toInt(), 3);
        QCOMPARE(combo->currentIndex(), startEntry);
        // Preselecting the start entry does not count as a change by the user.
        QVERIFY(!dlg->priorityChanged());
        if (pick >= 0) {
            pickEntry(combo, pick == 0 ? 1 : 0); // move away first, so the pick is a change
            pickEntry(combo, pick);
        }
        QVERIFY(clickButton(w, "OK"));
    });
    QVERIFY(runEditTaskComplete(p.a, true));
    QVERIFY(p.reload());
    QCOMPARE(p.a->toDo(), kind);
    QCOMPARE(p.a->isRetired(), retiredAfter);
    QCOMPARE(p.a->toDoDonePercent(), 40);
}

void TstTaskValues::retiredTaskStaysRetiredWithoutChoice()
{
    // The start entry is no choice of the user's: OK alone leaves a retired
    // Critical task retired.
    dt::ProjectDb p;
    p.a->setToDo(3, 0);
    p.a->setRetired(true);
    onNextModal([](QWidget* w) { QVERIFY(clickButton(w, "OK")); });
    // OK returns true even though no priority was picked; the result alone does not tell whether
    // the task was changed.
    QVERIFY(runEditTaskComplete(p.a, true));
    QVERIFY(p.reload());
    QVERIFY(p.a->isRetired());
    QCOMPARE(p.a->toDo(), 3);
}

void TstTaskValues::costTypedValues_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<double>("cost");
    QTest::newRow("fraction") << "2.5" << true << 2.5;
    // Floats of this size are 8 apart, so the typed value is kept as 123456792. The expected value
    // takes the same rounding through the f suffix.
    QTest::newRow("single precision") << "123456789.123" << true << double(123456789.123f);
    QTest::newRow("zero") << "0" << true << 0.0;
    QTest::newRow("text") << "cheap" << false << 0.0;
    QTest::newRow("negative") << "-10" << false << 0.0;
    QTest::newRow("infinite") << "inf" << false << 0.0;
    QTest::newRow("not a number") << "nan" << false << 0.0;
    QTest::newRow("overflow") << "1e39" << false << 0.0;
    // The cost is kept in single precision: the limit is the float nearest 1e12.
    QTest::newRow("the largest") << "1e12" << true << double(1e12f);
    // Near 1e12 floats are 65536 apart. This value lies 10 million above the limit, about 150
    // steps, so rounding cannot bring it back to the limit.
    QTest::newRow("just past the largest") << "1.00001e12" << false << 0.0;
    QTest::newRow("too large") << "2e12" << false << 0.0;
}

void TstTaskValues::costTypedValues()
{
    QFETCH(QString, typed);
    QFETCH(bool, stored);
    QFETCH(double, cost);
    dt::ProjectDb p;
    p.project->prjRoot()->setBudget(500);
    p.b->setTaskCost(30);
    // B's 30 is the only cost set, so after the recalculation the dialog shows it as the project
    // cost, beside the budget of 500.
    p.project->prjRoot()->recalcSchedule();
    vlmtest::ScriptedPrompter prompter;
    QStringList labels;
    onNextModal([&](QWidget* w) {
        auto* dlg = static_cast<EditTaskCost*>(w);
        for (QLabel* l : w->findChildren<QLabel*>())
            labels << l->text();
        QCOMPARE(dlg->costEdit()->text(), QStringLiteral("0"));
        retype(dlg->costEdit(), typed);
        QVERIFY(clickButton(w, "OK"));
        if (!stored) {
            QVERIFY(dlg->isVisible());
            // A refused cost leaves the dialog open, and Cancel is what lets runEditTaskCost
            // return false.
            QVERIFY(clickButton(w, "Cancel"));
        }
    });
    QCOMPARE(runEditTaskCost(p.a), stored);
    QVERIFY(labels.contains("Cost"));
    QVERIFY(labels.contains("Project Budget:"));
    QVERIFY(labels.contains("500"));
    QVERIFY(labels.contains("Project Cost:"));
    QVERIFY(labels.contains("30"));
    if (!stored)
        QCOMPARE(prompter.last().text, QStringLiteral("invalid number entered"));
    QVERIFY(p.reload());
    QCOMPARE(p.a->taskCost(), cost);
}

// For a task outside any project the dialog still opens, but without the cost edit and OK, so
// Escape is used to leave it. The reason goes to the log, which is why the capture is set up
// before the call.
void TstTaskValues::costOutsideProjectShowsNothing()
{
    dt::ProjectDb p;
    vlmtest::MessageCapture capture;
    onNextModal([](QWidget* w) {
        QVERIFY(!static_cast<EditTaskCost*>(w)->costEdit());
        QVERIFY(!vlmtest::findButton(w, "OK"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QVERIFY(!runEditTaskCost(p.outside));
    QVERIFY(capture.contains(QStringLiteral("EditTaskValue:")));
    QVERIFY(capture.contains(QStringLiteral(":expected project member")));
}

void TstTaskValues::modelHookRunsTheDialog()
{
    // The model's task editor opens the dialog through the hook the dialogs
    // register; a stored value recomputes the schedule and updates the view.
    dt::ProjectDb p;
    at::RecordingServices services;
    // Has to come before the model call, as the handler expects a real EditTaskDuration to open.
    services.dialogs.restore();
    VlmModel m;
    // Taken just before the edit, so that only the recalculation caused by the stored value is
    // counted.
    const int recalcs = p.project->prjRoot()->recalcCount();
    onNextModal([](QWidget* w) {
        QVERIFY(qobject_cast<EditTaskDuration*>(w));
        QVERIFY(clickButton(w, "6"));
    });
    m.editTaskDuration(p.b);
    QCOMPARE(p.b->taskDuration(), 6.0);
    QCOMPARE(p.project->prjRoot()->recalcCount(), recalcs + 1);
    // Compares the whole list: one view update and no other recorded call.
    QCOMPARE(services.calls, QStringList({"updateMainView(-1,0)"}));
}

// Supplies main() with the application object the widgets need. The class is declared in this
// .cpp, so its moc output has to be included after it.
QTEST_MAIN(TstTaskValues)
#include "tst_task_values.moc"
