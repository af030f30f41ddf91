// The move and new-item dialogs on a stored outline: moves, refusals that
// change nothing, new items placed by the proposed index or under another
// topic, and the image mode; driven with real clicks and keys, every change
// checked again after the file was reopened.
#include "app/choice-boxes.h"
#include "app/title-plain-edit.h"
#include "app/vlm-model.h"
#include "dialogs/move-dlg.h"
#include "dialogs/new-item-dlg.h"
#include "dlgfixture.h"
#include "frame/fonts.h"
#include "model/project.h"
#include "refs.h"
#include "scripted-prompter.h"
#include "sync/bk-job.h"
#include "sync/image-import-start.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

using dt::childTitles;
using dt::clickHud;
using dt::clickRow;
using dt::onNextDialog;
using dt::selectedTitle;

using dt::typeTitle;

namespace {

// Compared character for character with the prompter's last text by three rows of moveRefusals, so
// any change of wording in the dialog must be made here too.
const QString kIncompatible = QStringLiteral(
    "The selected parent/child combination are not compatible. The item will be placed under previous topic");

// Records the image imports the dialogs start.
struct ImportRecorder {
    // One entry per started import, in the form owner title, files joined by commas, position:
    // "Roses:/pictures/rose.png:-1". The tests compare the whole list, so a second or unexpected
    // start shows up as well.
    QStringList calls;
    // Only the albums starter is filled in. Its lambda keeps a pointer to this recorder, so the
    // recorder must stay at its address for as long as the starters are installed.
    ImportRecorder()
    {
        dbp::ImageImportStarters s;
        s.albums = [this](ktItem* owner, const QStringList& files, int position) {
            calls << QStringLiteral("%1:%2:%3").arg(owner->title(), files.join(','), QString::number(position));
        };
        dbp::setImageImportStarters(s);
    }
    // Replaces the lambda, which would otherwise go on pointing at a destroyed recorder in the
    // tests that follow.
    ~ImportRecorder() { dbp::setImageImportStarters({}); }
};

// Matches the whole visible text and returns null when no button has it. The callers use the
// result unchecked, so their texts must equal the dialog's labels exactly.
QRadioButton* radio(QWidget* w, const QString& text)
{
    for (QRadioButton* r : w->findChildren<QRadioButton*>())
        if (r->text() == text)
            return r;
    return nullptr;
}

// One run of the image mode: the file dialog answers with the file (empty:
// cancelled), the imports are recorded.
struct ImageRun {
    // Members are destroyed in reverse order: the model and the recorder go first and the database
    // last, so nothing declared below it outlives the topics.
    dt::ProjectDb p;
    dt::DlgServices services;
    vlmtest::ScriptedPrompter prompter;
    ImportRecorder imports;
    VlmModel model;
    // The answer is queued here because the file question is asked inside runInsertImagesDialog,
    // before the test could step in.
    explicit ImageRun(const QString& file) { prompter.answerText(file); }
};

// Clicks "Create new topic for selected images".
void chooseNewTopic(TopicSelectDlg* dlg)
{
    QRadioButton* fresh = radio(dlg, "Create new topic for selected images");
    // A radio button reacts only over its indicator and label, and the default click position is
    // the widget's centre, which can miss them in a stretched button. Four pixels from the left
    // edge at half height lands on the indicator.
    QTest::mouseClick(fresh, Qt::LeftButton, Qt::NoModifier, QPoint(4, fresh->height() / 2));
}

} // namespace

// Qt Test runs each private slot as a test, and one with a _data partner once per row of that
// partner's table. Every test builds its own database, so only process-wide state such as the
// clipboard, the import starters and the background job could leak from one to the next.
class TstMoveNew : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        dbp::setup_fonts();
        // The new-item dialog takes its starting title from the clipboard, so text left there from
        // outside could change what the tests see.
        QApplication::clipboard()->clear();
    }
    void moveAppendsUnderChosenTopic();
    void moveRefusals_data();
    void moveRefusals();
    void insertAtProposedPlace_data();
    void insertAtProposedPlace();
    void insertClimbsToAcceptingAncestor();
    void insertTitleRules();
    void insertCancelReleasesItem_data();
    void insertCancelReleasesItem();
    void imagesNoFileNoDialog();
    void imagesToExistingTopic();
    void imagesToNewTopic();
    void imagesNewTopicWithoutDestinationLeavesNothing();
    void imagesNotImportedKeepTheDialogOpen();
};

void TstMoveNew::moveAppendsUnderChosenTopic()
{
    dt::ProjectDb p;
    dt::DlgServices services;
    VlmModel model;
    QStringList buttons;
    // The callback has to be registered before runMoveItemDialog, which returns only once the
    // dialog is finished. A failing check inside the lambda leaves just the lambda, so results are
    // also carried out in locals and checked in the test body.
    onNextDialog([&](TopicSelectDlg* dlg) {
        buttons = dt::hudTexts(dlg);
        // Starts at the destination topic: the database root.
        QCOMPARE(selectedTitle(dlg), QStringLiteral("My Data"));
        QVERIFY(clickRow(dlg, p.garden));
        QVERIFY(clickHud(dlg, "Accept"));
    });
    // The run function returns the topic the item went to, and null when nothing was moved.
    QCOMPARE(runMoveItemDialog(p.outside), p.garden);
    QCOMPARE(buttons, QStringList({"Cancel", "Accept"}));
    QCOMPARE(childTitles(p.garden), QStringList({"Beds", "Tools", "outside"}));
    // The destination just used stands first in the model's list of move destinations.
    QCOMPARE(model.moveDestinations().value(0), p.garden->id());
    QVERIFY(services.calls.contains("updateMainView(-1,0)"));
    QVERIFY(p.reload());
    QCOMPARE(childTitles(p.garden), QStringList({"Beds", "Tools", "outside"}));
    QVERIFY(!childTitles(p.db.root()).contains("outside"));
    model.clearDBState();
}

void TstMoveNew::moveRefusals_data()
{
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("destination"); // empty: nothing selected
    QTest::addColumn<QString>("message");
    QTest::newRow("same folder") << "Beds" << "Garden"
                                 << "The Topic is already member of selected folder. Please select different folder "
                                    "to proceed.";
    // Tools is a child of Garden, so this move would put Garden beneath itself.
    QTest::newRow("own descendant") << "Garden" << "Tools" << kIncompatible;
    QTest::newRow("project into project member") << "Old" << "A" << kIncompatible;
    QTest::newRow("project itself") << "Plan" << "Plan" << kIncompatible;
    QTest::newRow("nothing selected") << "Beds" << "" << "Select destination topic to proceed";
}

void TstMoveNew::moveRefusals()
{
    QFETCH(QString, moved);
    QFETCH(QString, destination);
    QFETCH(QString, message);
    dt::ProjectDb p;
    // Destinations such as Tools lie below these topics, and a row can be clicked only while its
    // ancestors are expanded.
    p.garden->setExpanded(true);
    p.project->setExpanded(true);
    dt::DlgServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel model;
    ktTopic* item = at::findTopic(moved);
    ktTopic* parent = item->parentTopic();
    // Kept as text because the reload replaces the topics: after it, item and parent are not
    // touched and everything is looked up again by title.
    const QString parentTitle = parent->title();
    const QStringList siblings = childTitles(parent);
    bool stayedOpen = false;
    onNextDialog([&](TopicSelectDlg* dlg) {
        if (destination.isEmpty())
            dlg->scene()->clearSelection();
        else
            QVERIFY(clickRow(dlg, at::findTopic(destination)));
        QVERIFY(clickHud(dlg, "Accept"));
        // Read before Escape, which then ends the dialog so that runMoveItemDialog can return
        // null.
        stayedOpen = dlg->isVisible();
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    QVERIFY(!runMoveItemDialog(item));
    QVERIFY(stayedOpen);
    QCOMPARE(prompter.last().text, message);
    QCOMPARE(item->parentTopic(), parent);
    QCOMPARE(childTitles(parent), siblings);
    QVERIFY(p.reload());
    QCOMPARE(at::findTopic(moved)->parentTopic()->title(), parentTitle);
    QCOMPARE(childTitles(at::findTopic(moved)->parentTopic()), siblings);
    model.clearDBState();
}

void TstMoveNew::insertAtProposedPlace_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("destination"); // empty: the proposed parent, Garden
    QTest::addColumn<QStringList>("children");
    // Garden starts as Beds, Tools; index 1 puts New between them, while 99 in the next row is
    // beyond the end and results in an append.
    QTest::newRow("proposed index") << 1 << "" << QStringList({"Beds", "New", "Tools"});
    QTest::newRow("index past the end") << 99 << "" << QStringList({"Beds", "Tools", "New"});
    QTest::newRow("another topic") << 0 << "Tools" << QStringList({"New"});
}

void TstMoveNew::insertAtProposedPlace()
{
    QFETCH(int, index);
    QFETCH(QString, destination);
    QFETCH(QStringList, children);
    dt::ProjectDb p;
    p.garden->setExpanded(true);
    dt::DlgServices services;
    VlmModel model;
    QString preselected;
    onNextDialog([&](TopicSelectDlg* dlg) {
        preselected = selectedTitle(dlg);
        // Cancel is the only HUD button here; the dialog is accepted with Return in the title or
        // with the separate OK button.
        QCOMPARE(dt::hudTexts(dlg), QStringList({"Cancel"}));
        if (!destination.isEmpty())
            QVERIFY(clickRow(dlg, at::findTopic(destination)));
        typeTitle(dlg, "New");
        QTest::keyClick(dlg->titleEdit(), Qt::Key_Return);
    });
    // The test takes no reference of its own, so the count of 1 after the run proves that the
    // dialog kept none.
    auto* item = new ktTopic;
    ktTopic* placed = runInsertNewItemDialog(item, p.garden, index, 0);
    QCOMPARE(preselected, QStringLiteral("Garden"));
    const QString parentTitle = destination.isEmpty() ? QStringLiteral("Garden") : destination;
    QCOMPARE(placed, at::findTopic(parentTitle));
    QCOMPARE(item->refCount(), 1); // the tree's
    QVERIFY(services.calls.contains("locateItemInOutline(New)"));
    QVERIFY(p.reload());
    QCOMPARE(childTitles(at::findTopic(parentTitle)), children);
    // This function expands only Garden, so in the row that places under Tools the expanded state
    // does not come from the test.
    QVERIFY(at::findTopic(parentTitle)->isExpanded());
    model.clearDBState();
}

void TstMoveNew::insertClimbsToAcceptingAncestor()
{
    // A project may not go under a member of a project: it climbs to the
    // first ancestor that takes it, appended there, and is registered.
    dt::ProjectDb p;
    p.project->setExpanded(true);
    dt::DlgServices services;
    VlmModel model;
    onNextDialog([&](TopicSelectDlg* dlg) {
        QVERIFY(clickRow(dlg, p.a));
        typeTitle(dlg, "Second plan");
        QTest::mouseClick(vlmtest::findButton(dlg, "OK"), Qt::LeftButton);
    });
    ktTopic* project = ktTopic::newProjectTopic(QString());
    // The result is the row the user chose, p.a, and not the topic that finally took the project;
    // the real parent is checked on its own in the next line.
    QCOMPARE(runInsertNewItemDialog(project, p.project, 0, 0), p.a);
    QCOMPARE(project->parentTopic(), static_cast<ktTopic*>(p.db.root()));
    QCOMPARE(childTitles(p.db.root()).last(), QStringLiteral("Second plan"));
    bool registered = false;
    dbp::ProjectManager* pm = dbp::dataDB()->projectManager();
    for (int i = 0; i < pm->projectCount(); ++i)
        registered |= pm->projectAt(i)->topic() == project;
    QVERIFY(registered);
    QVERIFY(p.reload());
    QCOMPARE(childTitles(p.db.root()).last(), QStringLiteral("Second plan"));
    QCOMPARE(at::findTopic("Second plan")->folderType(), int(ktTopic::ft_PROJECT));
    model.clearDBState();
}

void TstMoveNew::insertTitleRules()
{
    dt::ProjectDb p;
    dt::DlgServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel model;
    QApplication::clipboard()->setText(QStringLiteral("from the clipboard"));
    QString startText;
    bool openAfterBlank = false;
    onNextDialog([&](TopicSelectDlg* dlg) {
        startText = dlg->titleEdit()->toPlainText();
        // The proposed title is fully selected, so typing replaces it instead of adding to it.
        QCOMPARE(dlg->titleEdit()->textCursor().selectedText(), startText);
        typeTitle(dlg, "   ");
        QTest::keyClick(dlg->titleEdit(), Qt::Key_Return);
        openAfterBlank = dlg->isVisible();
        // Leading blanks are accepted and kept as typed, unlike a title of blanks only: the stored
        // title is expected with both spaces.
        typeTitle(dlg, "  Seeds");
        QTest::keyClick(dlg->titleEdit(), Qt::Key_Return);
    });
    auto* item = new ktTopic;
    QCOMPARE(runInsertNewItemDialog(item, p.garden, 0, 0), p.garden);
    // Cleared ahead of the checks below, because a failing one returns at once and would leave the
    // text for later tests.
    QApplication::clipboard()->clear();
    QCOMPARE(startText, QStringLiteral("from the clipboard"));
    QVERIFY(openAfterBlank);
    QCOMPARE(prompter.count("message"), 1);
    QCOMPARE(prompter.last().text, QStringLiteral("Please enter title and press OK button"));
    QVERIFY(p.reload());
    QCOMPARE(childTitles(p.garden), QStringList({"  Seeds", "Beds", "Tools"}));
    model.clearDBState();
}

void TstMoveNew::insertCancelReleasesItem_data()
{
    QTest::addColumn<int>("how"); // 0 Cancel, 1 Escape, 2 window closed
    QTest::newRow("cancel") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("closed") << 2;
}

void TstMoveNew::insertCancelReleasesItem()
{
    QFETCH(int, how);
    dt::ProjectDb p;
    dt::DlgServices services;
    VlmModel model;
    auto* item = new ktTopic(QStringLiteral("never placed"));
    // Without this reference the dialog's release would delete the item, and the count could not
    // be read afterwards. The count goes back to 1, the test's own, which release() then gives up.
    item->addRef(); // the test's own, to see the dialog's go
    onNextDialog([&](TopicSelectDlg* dlg) {
        typeTitle(dlg, "typed");
        if (how == 0)
            QVERIFY(clickHud(dlg, "Cancel"));
        else if (how == 1)
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            dlg->close();
    });
    QVERIFY(!runInsertNewItemDialog(item, p.garden, 0, 0));
    QCOMPARE(item->refCount(), 1);
    QVERIFY(!item->parent());
    item->release();
    QCOMPARE(childTitles(p.garden), QStringList({"Beds", "Tools"}));
    model.clearDBState();
}

void TstMoveNew::imagesNoFileNoDialog()
{
    // Braces are needed: with parentheses this line would declare a function instead of an object.
    ImageRun run{QString()};
    vlmtest::ModalWatch watch;
    QVERIFY(!runInsertImagesDialog(run.p.garden, run.p.garden, 0, 0));
    // The file question goes through the prompter and is not counted as a dialog, so zero means
    // that the topic dialog never opened.
    QCOMPARE(watch.count(), 0);
    QCOMPARE(run.prompter.last().kind, QStringLiteral("file"));
    QCOMPARE(run.prompter.last().text, QStringLiteral("Select one or more image files"));
    QVERIFY(run.imports.calls.isEmpty());
}

void TstMoveNew::imagesToExistingTopic()
{
    ImageRun run(QStringLiteral("/pictures/rose.png"));
    QString label;
    // Starts at the value that fails, so the test cannot pass if the callback never ran.
    bool titleEnabled = true;
    onNextDialog([&](TopicSelectDlg* dlg) {
        QVERIFY(radio(dlg, "Attach image to existing topic")->isChecked());
        titleEnabled = dlg->titleEdit()->isEnabled();
        QVERIFY(clickRow(dlg, run.p.outside));
        // The label belongs to the derived class, while the callback receives the base type. Its
        // text is copied now because the dialog is gone by the time of the check.
        label = static_cast<InsertNewItemDlg*>(dlg)->targetLabel()->text();
        QTest::mouseClick(vlmtest::findButton(dlg, "OK"), Qt::LeftButton);
    });
    QCOMPARE(runInsertImagesDialog(run.p.garden, run.p.garden, 0, 0), run.p.outside);
    QVERIFY(!titleEnabled);
    QCOMPARE(label, QStringLiteral("<font color=\"red\"><b>outside</b></font>"));
    QCOMPARE(run.imports.calls, QStringList({"outside:/pictures/rose.png:-1"}));
}

void TstMoveNew::imagesToNewTopic()
{
    ImageRun run(QStringLiteral("/pictures/rose.png"));
    onNextDialog([&](TopicSelectDlg* dlg) {
        chooseNewTopic(dlg);
        QVERIFY(dlg->titleEdit()->isEnabled());
        // Switching to a new topic empties the target label; this is read before a row is clicked.
        QCOMPARE(static_cast<InsertNewItemDlg*>(dlg)->targetLabel()->text(), QString());
        QVERIFY(clickRow(dlg, run.p.outside));
        typeTitle(dlg, "Roses");
        QTest::mouseClick(vlmtest::findButton(dlg, "OK"), Qt::LeftButton);
    });
    QCOMPARE(runInsertImagesDialog(run.p.garden, run.p.garden, 0, 0), run.p.outside);
    // The images belong to the new topic, although the value returned above is its parent, the
    // chosen destination.
    QCOMPARE(run.imports.calls, QStringList({"Roses:/pictures/rose.png:-1"}));
    QVERIFY(run.p.reload());
    QCOMPARE(childTitles(run.p.outside), QStringList({"Roses"}));
    ktTopic* roses = at::findTopic("Roses");
    // Comments are loaded on demand, so after the reload they must be fetched before they are
    // counted.
    roses->ensureCommentsLoaded();
    QCOMPARE(roses->comments().size(), size_t(1));
}

void TstMoveNew::imagesNewTopicWithoutDestinationLeavesNothing()
{
    ImageRun run(QStringLiteral("/pictures/rose.png"));
    // Taken after ImageRun is built, so that its own topics are part of the baseline and only an
    // object left by the dialog makes a difference.
    const int live = snc::smart_counter::liveObjects();
    bool stayedOpen = false;
    onNextDialog([&](TopicSelectDlg* dlg) {
        chooseNewTopic(dlg);
        dlg->scene()->clearSelection();
        typeTitle(dlg, "Roses");
        QTest::mouseClick(vlmtest::findButton(dlg, "OK"), Qt::LeftButton);
        stayedOpen = dlg->isVisible();
        QVERIFY(clickHud(dlg, "Cancel"));
    });
    QVERIFY(!runInsertImagesDialog(run.p.garden, run.p.garden, 0, 0));
    QVERIFY(stayedOpen);
    QCOMPARE(run.prompter.last().text, QStringLiteral("Select destination topic to proceed"));
    QVERIFY(run.imports.calls.isEmpty());
    // A count of -1 is treated as no count available, and the comparison is then skipped.
    if (live != -1)
        QCOMPARE(snc::smart_counter::liveObjects(), live);
    QVERIFY(!at::findTopic("Roses"));
}

// The import cannot begin while another job runs: the user is told, and the
// dialog does not close as if the images were attached.
void TstMoveNew::imagesNotImportedKeepTheDialogOpen()
{
    ImageRun run(QStringLiteral("/pictures/rose.png"));
    // The program's own starter, not the recorder.
    dbp::setImageImportStarters({});
    QVERIFY(dbp::beginBKJob(QStringLiteral("Other job")));
    // Read back from the job, since the expected message quotes the caption as the job reports it.
    const QString running = dbp::bkJobCaption();
    bool stayedOpen = false;
    QString told;
    onNextDialog([&](TopicSelectDlg* dlg) {
        QVERIFY(clickRow(dlg, run.p.outside));
        QTest::mouseClick(vlmtest::findButton(dlg, "OK"), Qt::LeftButton);
        stayedOpen = dlg->isVisible();
        told = run.prompter.last().text;
        QVERIFY(clickHud(dlg, "Cancel"));
    });
    const ktTopic* result = runInsertImagesDialog(run.p.garden, run.p.garden, 0, 0);
    // Ends the job before the checks, so that a failing one cannot leave it running and block
    // imports in later tests.
    dbp::abandonBKJob();
    QVERIFY(stayedOpen);
    QCOMPARE(told, QStringLiteral("Backgound Job '%1' is running. Please wait or stop process execution.").arg(running));
    QVERIFY(!result);
    // Images are loaded on demand too; without this call an empty list would prove nothing.
    run.p.outside->ensureImagesLoaded();
    QVERIFY(run.p.outside->images().empty());
}

// Supplies main() with a QApplication, which the widgets, fonts and clipboard need. The moc
// include below is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstMoveNew)
#include "tst_move_new.moc"
