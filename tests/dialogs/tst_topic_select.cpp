// The topic selection frame through the outline window's folder selection:
// the kind toggle by main policy, accepting, cancelling, toggling and the
// hoisting by policy, driven with real clicks and keys on the shown dialog.
#include "app/vlm-model.h"
#include "dlgfixture.h"
#include "frame/fonts.h"
#include "scripted-prompter.h"

#include <QtTest>

using dt::clickHud;
using dt::clickRow;
using dt::hudTexts;
using dt::onNextDialog;
using dt::rowTitles;
using dt::selectedTitle;

// Dialog tests share one pattern: a callback is queued with onNextDialog, then
// runSelectFolderDialog opens the dialog, the callback works on it while it is open, and the
// returned topic and the calls logged by DlgServices are checked afterwards. The callback has to
// be queued before the call, and it has to end the dialog itself.
class TstTopicSelect : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test function, so the fonts are set up before a
    // dialog is built.
    void initTestCase() { dbp::setup_fonts(); }
    void toggleOfferedByPolicy_data();
    void toggleOfferedByPolicy();
    void acceptHoistsTheChosenTopic();
    void acceptWithoutSelectionHoistsNothing();
    void escapeAndCloseHoistNothing_data();
    void escapeAndCloseHoistNothing();
    void toggleKeepsEachKindsSelection();
    void hoistByPolicy_data();
    void hoistByPolicy();
    void kinds();
};

void TstTopicSelect::toggleOfferedByPolicy_data()
{
    // The column names and types must match the QFETCH lines of the test that reads them. Policies
    // 1 and 12 offer the third button; 11, 13 and 14 leave only Cancel and Select.
    QTest::addColumn<int>("policy");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("classic") << 1 << QStringList({"Cancel", "Select", "Projects"});
    QTest::newRow("plan-gantt") << 12 << QStringList({"Cancel", "Select", "Projects"});
    QTest::newRow("plan-table") << 11 << QStringList({"Cancel", "Select"});
    QTest::newRow("plan-WBS") << 13 << QStringList({"Cancel", "Select"});
    QTest::newRow("plan-CPM") << 14 << QStringList({"Cancel", "Select"});
}

void TstTopicSelect::toggleOfferedByPolicy()
{
    QFETCH(int, policy);
    QFETCH(QStringList, buttons);
    // Locals are destroyed in reverse order, so the database declared first outlives the services
    // and the model that work with its topics.
    dt::ProjectDb p;
    dt::DlgServices services;
    services.policy = policy;
    VlmModel model;
    QStringList seen;
    QStringList rows;
    onNextDialog([&](TopicSelectDlg* dlg) {
        // Labels and rows are copied out while the dialog is open and compared after it has
        // closed. Escape then ends it with a null result.
        seen = hudTexts(dlg);
        rows = rowTitles(dlg);
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    QVERIFY(!runSelectFolderDialog());
    QCOMPARE(seen, buttons);
    // The projects outline: the projects that are not retired.
    QCOMPARE(rows, QStringList({"Plan"}));
}

void TstTopicSelect::acceptHoistsTheChosenTopic()
{
    dt::ProjectDb p;
    dt::DlgServices services;
    services.policy = 12;
    VlmModel model;
    onNextDialog([&](TopicSelectDlg* dlg) {
        // To the plain outline, where Garden is chosen.
        QVERIFY(clickHud(dlg, "Projects"));
        // The toggle shows the label of the kind on display, not of the one a click leads to.
        // Clicking "Projects" switches from kind 2 to kind 0, and the button then reads "Topics".
        QCOMPARE(dlg->kind(), 0);
        QCOMPARE(hudTexts(dlg).last(), QStringLiteral("Topics"));
        QVERIFY(clickRow(dlg, p.garden));
        QCOMPARE(selectedTitle(dlg), QStringLiteral("Garden"));
        QVERIFY(clickHud(dlg, "Select"));
    });
    QCOMPARE(runSelectFolderDialog(), p.garden);
    // Gantt shows no outline: the topic shows in the classic policy.
    QCOMPARE(services.calls, QStringList({"clearSelection", "showItemInPolicy(Garden,1)"}));
}

void TstTopicSelect::acceptWithoutSelectionHoistsNothing()
{
    dt::ProjectDb p;
    dt::DlgServices services;
    VlmModel model;
    onNextDialog([&](TopicSelectDlg* dlg) {
        // No current project is set on the services here, so the dialog starts without a selection
        // and Select has nothing to return.
        QCOMPARE(selectedTitle(dlg), QString());
        QVERIFY(clickHud(dlg, "Select"));
    });
    QVERIFY(!runSelectFolderDialog());
    QVERIFY(services.calls.isEmpty());
}

void TstTopicSelect::escapeAndCloseHoistNothing_data()
{
    QTest::addColumn<int>("how"); // 0 Escape, 1 window closed, 2 Cancel
    QTest::newRow("escape") << 0;
    QTest::newRow("closed") << 1;
    QTest::newRow("cancel") << 2;
}

void TstTopicSelect::escapeAndCloseHoistNothing()
{
    // The current project is preselected; leaving the dialog without
    // choosing must not hoist it.
    QFETCH(int, how);
    dt::ProjectDb p;
    dt::DlgServices services;
    // Setting the current project makes the dialog open with Plan selected. Without that, an empty
    // result would prove nothing about the three ways out.
    services.project = p.project;
    VlmModel model;
    onNextDialog([&](TopicSelectDlg* dlg) {
        QCOMPARE(selectedTitle(dlg), QStringLiteral("Plan"));
        if (how == 0)
            QTest::keyClick(dlg, Qt::Key_Escape);
        else if (how == 1)
            dlg->close();
        else
            QVERIFY(clickHud(dlg, "Cancel"));
    });
    QVERIFY(!runSelectFolderDialog());
    QVERIFY(services.calls.isEmpty());
}

void TstTopicSelect::toggleKeepsEachKindsSelection()
{
    dt::ProjectDb p;
    dt::DlgServices services;
    services.project = p.project;
    VlmModel model;
    // Collects the selected title at four points: on opening (Plan), after switching to the plain
    // outline (My Data), back at the projects (Plan), and in the plain outline again, where the
    // picked row must still be selected.
    QStringList trail;
    onNextDialog([&](TopicSelectDlg* dlg) {
        trail << selectedTitle(dlg);
        QVERIFY(clickHud(dlg, "Projects"));
        // The plain outline starts at the outline root.
        trail << selectedTitle(dlg);
        QVERIFY(rowTitles(dlg).contains("Garden"));
        // Garden is clicked only if the Beds row could not be, so either topic may be the one
        // picked, and the last check accepts both.
        QVERIFY(clickRow(dlg, p.beds) || clickRow(dlg, p.garden));
        const QString picked = selectedTitle(dlg);
        QVERIFY(clickHud(dlg, "Topics"));
        trail << selectedTitle(dlg);
        QVERIFY(clickHud(dlg, "Projects"));
        // On a mismatch the real title goes into the trail, so the failed comparison shows what
        // was selected instead.
        trail << (selectedTitle(dlg) == picked ? QStringLiteral("picked again") : selectedTitle(dlg));
        QVERIFY(clickHud(dlg, "Select"));
    });
    ktTopic* chosen = runSelectFolderDialog();
    QCOMPARE(trail, QStringList({"Plan", "My Data", "Plan", "picked again"}));
    QVERIFY(chosen == p.garden || chosen == p.beds);
}

void TstTopicSelect::hoistByPolicy_data()
{
    // Policies 1, 7, 11, 13 and 14 are kept when the topic is shown, while 12 and 2 fall back to
    // 1. Policy 9 takes another path and updates the main view instead of showing the item.
    QTest::addColumn<int>("policy");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("classic") << 1 << QStringList({"clearSelection", "showItemInPolicy(Garden,1)"});
    QTest::newRow("fit") << 7 << QStringList({"clearSelection", "showItemInPolicy(Garden,7)"});
    QTest::newRow("plan-table") << 11 << QStringList({"clearSelection", "showItemInPolicy(Garden,11)"});
    QTest::newRow("plan-WBS") << 13 << QStringList({"clearSelection", "showItemInPolicy(Garden,13)"});
    QTest::newRow("plan-CPM") << 14 << QStringList({"clearSelection", "showItemInPolicy(Garden,14)"});
    QTest::newRow("plan-gantt") << 12 << QStringList({"clearSelection", "showItemInPolicy(Garden,1)"});
    QTest::newRow("todo") << 2 << QStringList({"clearSelection", "showItemInPolicy(Garden,1)"});
    QTest::newRow("i-card") << 9 << QStringList({"clearSelection", "updateMainView(9,0)"});
}

void TstTopicSelect::hoistByPolicy()
{
    QFETCH(int, policy);
    QFETCH(QStringList, calls);
    dt::ProjectDb p;
    dt::DlgServices services;
    services.policy = policy;
    VlmModel model;
    // Calls hoistTopic directly, without the dialog. The null case comes first because the call
    // log accumulates: anything it logged would also spoil the comparison after the real hoist.
    hoistTopic(nullptr);
    QVERIFY(services.calls.isEmpty());
    hoistTopic(p.garden);
    QCOMPARE(services.calls, calls);
    if (policy == 9) {
        // The index cards of the topic, no letter filter.
        QCOMPARE(model.rootTopic(), p.garden);
        QStringList cards;
        for (ktItem* i : model.listItems())
            cards << i->title();
        QVERIFY(cards.contains("Beds"));
        QVERIFY(cards.contains("Tools"));
    }
    model.clearDBState();
}

void TstTopicSelect::kinds()
{
    vlmtest::MessageCapture capture;
    // The toggle alternates between 0 and 2. Kind 1 leads to 0 but has no label of its own, as the
    // check further down shows.
    QCOMPARE(TopicSelectDlg::nextKind(0), 2);
    QCOMPARE(TopicSelectDlg::nextKind(1), 0);
    QCOMPARE(TopicSelectDlg::nextKind(2), 0);
    QCOMPARE(TopicSelectDlg::kindLabel(0), QStringLiteral("Topics"));
    QCOMPARE(TopicSelectDlg::kindLabel(2), QStringLiteral("Projects"));
    // Has to come before the invalid calls below, since the capture keeps collecting messages.
    QVERIFY(capture.errors().isEmpty());
    // An unknown kind gives -1 and a kind without a label gives an empty string. Together the two
    // calls must log exactly two messages, which the counts confirm.
    QCOMPARE(TopicSelectDlg::nextKind(5), -1);
    QCOMPARE(TopicSelectDlg::kindLabel(1), QString());
    QCOMPARE(capture.count(QStringLiteral("TopicSelectDlg:")), 2);
    QCOMPARE(capture.count(QStringLiteral(":NA")), 2);
}

QTEST_MAIN(TstTopicSelect)
#include "tst_topic_select.moc"
