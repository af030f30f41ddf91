// The boxes (Qt and scripted), the generic choice and edit boxes, icons and
// shared pixmaps, actions and layout helpers, the toolbar controller base,
// fonts and metrics.
#include "app/choice-boxes.h"
#include "app/frame-services.h"
#include "app/gui-helpers.h"
#include "app/qt-prompter.h"
#include "app/tbar-controller.h"
#include "frame/fonts.h"
#include "frame/window-services.h"
#include "frame/shared-pixmaps.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "modal-driver.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Every picture and icon name the program asks the resource root for.
const QStringList kIconNames = {
    // pictures asked for with ".png"
    "box-rect", "button-add", "check", "checkbox_checked", "checkbox_unchecked", "code-folder",
    "disconnected", "dots", "exclamation-in-circle", "graph-logo", "hud-zoom", "icon-bookmark",
    "icon-topic-closed", "icon-topic-open", "outline-bulb", "pazzle", "pen-lime", "pencil", "pin_green",
    "qnote", "recycle", "red-exclamation", "resizable", "speaker", "wait-blue", "window-close",
    // the window icon
    "vlm-icon-48x48",
    // tab strips
    "note", "select-note", "organize", "todo-view", "index-card", "page", "add-word", "view-gantt",
    "view-wbs", "view-cpm", "view-notes",
    // actions and toolbars
    "vlm-todo", "format-text-underline", "format-text-bold", "format-text-italic", "outline-label",
    "vlm-hotspot", "vlm-erase", "edit-undo", "edit-redo", "edit-copy", "edit-paste", "edit-cut",
    "edit-delete", "folder-up", "icon-dots", "add", "insert-image", "sync", "chain", "refresh",
    "search-view", "target-mark", "moveup", "movedown", "moveleft", "moveright", "moveto", "view",
    "format-justify-left", "format-justify-right", "format-justify-center", "format-justify-fill",
    "add-table", "go-previous", "go-next", "settings1",
};

// Plays the edited object: bold counts what the toolbar sends to it, and changed() is emitted by
// hand in toolbarController to send something back the other way.
class Target : public QObject {
    Q_OBJECT
public:
    int bold = 0;
    int fromTarget = 0;
signals:
    void changed();
public slots:
    void textBold() { ++bold; }
};

// Counts each arrival of changed(), so a link that survives too long or is made twice shows up as
// a wrong number rather than as a yes or no.
class Receiver : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void targetChanged() { ++count; }
};

// A toolbar controller with one action and one editor part.
class BoldToolbar : public TBarController {
public:
    // The action becomes a child of the given parent, which deletes it. The receiver has no
    // parent, so the destructor deletes it. The parent has to outlive every use of the action.
    explicit BoldToolbar(QObject* parent) : action(new QAction("Bold", parent)), part(new Receiver) {}
    ~BoldToolbar() override { delete part; }
    void attach(QObject* t) override
    {
        // The old links go before the new ones are made. Without this a second attach() would
        // leave the first target bound too, and one trigger would make both targets bold.
        disconnectAll();
        // The cast is not checked at run time, so a caller must pass a Target and nothing else.
        auto* target = static_cast<Target*>(t);
        setTarget(target);
        // track() remembers the connection itself, not the pair of objects. That is what lets
        // disconnectAll() cut these two links and leave alone a link someone else made between the
        // same objects.
        track(QObject::connect(action, &QAction::triggered, target, &Target::textBold));
        track(QObject::connect(target, &Target::changed, part, &Receiver::targetChanged));
    }
    QAction* action;
    Receiver* part;
};
} // namespace

// Qt Test runs initTestCase() once and then the slots in the order they are declared; a slot
// ending in _data supplies the rows for the one it is named after. Tests of real boxes set a
// handler with onNextModal() first and then make the blocking call. Others put a ScriptedPrompter
// in place, and no window opens. Application-wide state such as fonts, prompter and window
// services has to be put back within the test that changes it.
class TestGui : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void confirmBoxes_data();
    void confirmBoxes();
    void questionWithCancel();
    void messageBox();
    void confirmOverParent();
    void scriptedPrompter();
    void scriptedPrompterProblems();
    void boxesAskedCountsTheBoxes();
    void choiceBox();
    void comboChoiceBox();
    void editBox();
    void iconsExist();
    void sharedPixmaps();
    void actionsAndLayouts();
    void toolbarController();
    void fontSizes_data();
    void fontSizes();
    void rowHeights();
    void rowHeightsAgreeWithTheLayout_data();
    void rowHeightsAgreeWithTheLayout();
    void widgetEnabledGrey();

private:
    // The window that boxes get as their parent when the caller names none. It is a member so that
    // it stays alive through all the tests.
    QWidget m_main;
};

void TestGui::initTestCase()
{
    // Done once for the whole run. The topic icons compared in sharedPixmaps() depend on this
    // registration.
    installFrameServices();
    m_main.resize(400, 300);
    m_main.show();
    setBoxParentWindow(&m_main);
}

// Two kinds of box crossed with two keys: Enter must give the agreeing answer and Escape the
// refusing one, whichever pair of buttons is shown.
void TestGui::confirmBoxes_data()
{
    QTest::addColumn<bool>("okCancel");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("result");
    QTest::newRow("yes/no Enter") << false << int(Qt::Key_Return) << true;
    QTest::newRow("yes/no Escape") << false << int(Qt::Key_Escape) << false;
    QTest::newRow("ok/cancel Enter") << true << int(Qt::Key_Return) << true;
    QTest::newRow("ok/cancel Escape") << true << int(Qt::Key_Escape) << false;
}

void TestGui::confirmBoxes()
{
    QFETCH(bool, okCancel);
    QFETCH(int, key);
    QFETCH(bool, result);
    QString title;
    QStringList buttons;
    QWidget* parent = nullptr;
    // The handler must be set before the box is asked for, because the call below does not return
    // until the box is closed. The results are copied into locals captured by reference, which
    // outlive that call.
    vlmtest::onNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A failed QVERIFY returns from the lambda alone. The failure is recorded, but the test
        // function around it carries on.
        QVERIFY(box);
        title = box->windowTitle();
        parent = box->parentWidget();
        // The mark for the keyboard shortcut is taken out of each text, so "&Yes" is compared as
        // "Yes".
        for (QAbstractButton* b : box->buttons())
            buttons << b->text().remove(QLatin1Char('&'));
        // This key press closes the box, so everything the test needs from it has to be read
        // before this point.
        QTest::keyClick(box, Qt::Key(key));
    });
    const bool answer = okCancel ? dbp::confirm_ok_cancel("Remove it?") : dbp::confirm_box("Remove it?");
    QCOMPARE(answer, result);
    QCOMPARE(title, QStringLiteral("Confirmation request"));
    QCOMPARE(parent, &m_main);
    // The order of the buttons can differ with the platform's style, so the texts are sorted, and
    // the expected lists below are written in alphabetical order.
    buttons.sort();
    QCOMPARE(buttons, okCancel ? QStringList({"Cancel", "OK"}) : QStringList({"No", "Yes"}));
}

// Each handler serves one box, so every question is preceded by its own. The default button is Yes
// in all three, which means none of the expected answers can come from the default being taken by
// mistake.
void TestGui::questionWithCancel()
{
    vlmtest::onNextModal([](QWidget* w) { vlmtest::findButton(w, "Cancel")->click(); });
    QCOMPARE(dbp::prompter().question("Save", "Save changes?", dbp::Prompter::Yes | dbp::Prompter::No
                                                                   | dbp::Prompter::Cancel, dbp::Prompter::Yes),
             dbp::Prompter::Cancel);
    vlmtest::onNextModal([](QWidget* w) { vlmtest::findButton(w, "No")->click(); });
    QCOMPARE(dbp::prompter().question("Save", "Save changes?", dbp::Prompter::Yes | dbp::Prompter::No
                                                                   | dbp::Prompter::Cancel, dbp::Prompter::Yes),
             dbp::Prompter::No);
    // Closed without a button: the box's "no" answer.
    vlmtest::onNextModal([](QWidget* w) { w->close(); });
    QCOMPARE(dbp::prompter().question("Save", "Save changes?", dbp::Prompter::Yes | dbp::Prompter::No,
                                      dbp::Prompter::Yes),
             dbp::Prompter::No);
}

void TestGui::messageBox()
{
    QString text;
    int buttons = 0;
    // Text and button count are copied while the box is open, since it need not exist any more
    // once message_box() has returned.
    vlmtest::onNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        text = box->text();
        buttons = box->buttons().size();
        QTest::keyClick(box, Qt::Key_Return);
    });
    dbp::message_box("Done.");
    QCOMPARE(text, QStringLiteral("Done."));
    QCOMPARE(buttons, 1);
}

void TestGui::confirmOverParent()
{
    // The dialog is itself a child of the main window. Being a local it is destroyed first, and a
    // destroyed widget takes itself off its parent's list, so it is not deleted twice.
    QWidget dialog(&m_main, Qt::Dialog);
    dialog.show();
    QWidget* parent = nullptr;
    vlmtest::onNextModal([&](QWidget* w) {
        parent = w->parentWidget();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QVERIFY(!dbp::confirm_box("Sure?", &dialog));
    // A parent passed by the caller wins over the window set in initTestCase(), which is what the
    // box would get otherwise.
    QCOMPARE(parent, &dialog);
}

void TestGui::scriptedPrompter()
{
    // Creating the object is enough to make it the prompter: the dbp calls below reach it with no
    // further registration. From here on no box opens on the screen.
    vlmtest::ScriptedPrompter script;
    // Answers are used up in the order they are queued. Yes, No and Cancel serve the three
    // confirmations, 2 the choice, 5 the combo choice and "renamed" the edit box.
    script.answer(dbp::Prompter::Yes).answer(dbp::Prompter::No).answer(dbp::Prompter::Cancel);
    script.answerIndex(2).answerIndex(5).answerText("renamed");
    QVERIFY(dbp::confirm_box("First?"));
    QVERIFY(!dbp::confirm_box("Second?"));
    QVERIFY(!dbp::confirm_ok_cancel("Third?"));
    QCOMPARE(dbp::choice_box({"a", "b", "c"}, 0, "Pick"), 2);
    // The extra buttons are numbered on from the entries. Four entries take 0 to 3, so "New" is 4
    // and "None" is 5. The scripted 5 therefore picks "None", and the caller gets the value paired
    // with it, -5, instead of the index.
    QCOMPARE(dbp::combo_choice_box({"a", "b", "c", "d"}, -1, "Group", {{"New", 7}, {"None", -5}}), -5);
    QCOMPARE(dbp::edit_box("old", "Name", true), QStringLiteral("renamed"));
    dbp::message_box("Saved.");

    // Six answers but seven boxes: the message at the end is recorded like the rest and uses up no
    // answer.
    QCOMPARE(script.asked().size(), 7);
    const auto& first = script.asked().at(0);
    QCOMPARE(first.kind, QStringLiteral("question"));
    QCOMPARE(first.title, QStringLiteral("Confirmation request"));
    QCOMPARE(first.text, QStringLiteral("First?"));
    QCOMPARE(first.buttons, dbp::Prompter::Yes | dbp::Prompter::No);
    QCOMPARE(first.defaultButton, int(dbp::Prompter::Yes));
    // Entry 2 is the third confirmation. It shows that confirm_ok_cancel() offers another pair of
    // buttons and makes Ok the default, not just that it returns the same kind of answer.
    QCOMPARE(script.asked().at(2).buttons, dbp::Prompter::Ok | dbp::Prompter::Cancel);
    QCOMPARE(script.asked().at(2).defaultButton, int(dbp::Prompter::Ok));
    // The prompter is given just the texts of the extra buttons. Their values, 7 and -5, stay with
    // combo_choice_box(), which translates the index back.
    QCOMPARE(script.asked().at(4).extra, QStringList({"New", "None"}));
    QCOMPARE(script.asked().at(5).entries, QStringList({"old"}));
    QVERIFY(script.asked().at(5).selectAll);
    QCOMPARE(script.last().kind, QStringLiteral("message"));
    QCOMPARE(script.last().text, QStringLiteral("Saved."));
    QVERIFY(script.problems().isEmpty());
    // Nothing left over means that each queued answer met a box; an answer still waiting would
    // point to a box that was never asked.
    QCOMPARE(script.pendingAnswers(), 0);
}

void TestGui::scriptedPrompterProblems()
{
    vlmtest::ScriptedPrompter script;
    // Nothing scripted: answered as cancelled, noted.
    QVERIFY(!dbp::confirm_box("Unexpected?"));
    // A cancelled edit comes back as an empty string, just as a cancelled confirmation comes back
    // as false.
    QCOMPARE(dbp::edit_box("x", "Name", false), QString());
    // An answer of the wrong kind, or a button the box does not offer.
    script.answerText("oops");
    // A text cannot answer a choice, so the box counts as cancelled and gives -1, although entry 0
    // was the current one.
    QCOMPARE(dbp::choice_box({"a"}, 0, QString()), -1);
    script.answerText(QString()); // left pending
    script.answer(dbp::Prompter::Yes);
    // Queuing answers adds no problem by itself. The three are those of the boxes above: two with
    // nothing scripted and one with an answer of the wrong kind.
    QCOMPARE(script.problems().size(), 3);
    QVERIFY(!dbp::confirm_ok_cancel("Offers no Yes"));
    // The fourth problem arises when a box meets an answer it cannot use. The result is again that
    // of a cancelled box, so a wrong script never passes for consent.
    QCOMPARE(script.problems().size(), 4);
}

// boxesAsked() tells whether some work said anything to the user: it counts
// the boxes asked, one each (also those a prompter answers through another
// of its methods), and nothing for taking the prompter or for a box asked
// off the GUI thread, which no user sees.
void TestGui::boxesAskedCountsTheBoxes()
{
    vlmtest::ScriptedPrompter script;
    script.setOpenTime(0);
    // The counter is not set back between tests, so everything below is measured against this
    // starting value.
    const int start = dbp::boxesAsked();
    dbp::Prompter& kept = dbp::prompter();
    (void)dbp::prompter();
    QCOMPARE(dbp::boxesAsked(), start);

    const int yesNo = dbp::Prompter::Yes | dbp::Prompter::No;
    // Each function must open exactly one box, as the loop counts on it. No answers are queued, so
    // the questions come back as cancelled; the test looks at the counting and not at the results.
    const QList<std::function<void()>> boxes = {
        [&] { kept.message("m"); },
        [&] { kept.errorBox("e"); },
        [&] { kept.detailedBox("main", "more"); },
        [&] { kept.question("t", "q", yesNo, dbp::Prompter::Yes); },
        [&] { kept.questionOver(nullptr, "t", "q over", yesNo, dbp::Prompter::Yes); },
        [&] { kept.choice({"a", "b"}, 0, "c"); },
        [&] { kept.comboChoice({"a", "b"}, 0, "cc", {"New"}); },
        [&] { kept.edit("x", "e", false); },
        [&] { kept.password("hint", "p"); },
        [&] { kept.fileDialog("open", "f", QString(), QString()); },
        // Through the base class's defaults: one file dialog, one menu.
        [&] { kept.openFileNames("files", QString(), QString()); },
        [&] { kept.popupMenu({"a"}); },
        [&] { kept.popupMenuAt(nullptr, QPoint(), {"a", QString(), "b"}); },
    };
    // Checked after every box and not once at the end, so a method that counts twice is caught
    // where it happens. After the first box (i = 0) the script holds 1 entry and the counter
    // stands at start + 1.
    for (int i = 0; i < int(boxes.size()); ++i) {
        boxes.at(i)();
        QCOMPARE(script.asked().size(), i + 1);
        QCOMPARE(dbp::boxesAsked(), start + i + 1);
    }
    const int afterBoxes = dbp::boxesAsked();

    // Off the GUI thread the box is answered unseen and not counted.
    {
        vlmtest::MessageCapture log;
        std::unique_ptr<QThread> job(QThread::create([] { dbp::message_box("from a job"); }));
        job->start();
        // The wait has to succeed before the block ends, because the unique_ptr then deletes the
        // thread object, and Qt aborts the program when a running QThread is destroyed. The limit
        // of five seconds keeps a stuck job from hanging the run.
        QVERIFY(job->wait(5000));
        QVERIFY(log.contains(QStringLiteral("asked off the GUI thread")));
    }
    QCOMPARE(dbp::boxesAsked(), afterBoxes);
    // The script's list has not grown either, so the box from the job never got as far as the
    // registered prompter.
    QCOMPARE(script.asked().size(), int(boxes.size()));

    // A reference taken before another prompter was registered asks the one
    // registered at the time of the box.
    vlmtest::ScriptedPrompter second;
    // The reference is still the one taken at the start, before the second prompter existed. It
    // has to look up the current prompter on each call: the box lands in the second list while the
    // first stays as it was.
    kept.message("to the second");
    QCOMPARE(second.asked().size(), 1);
    QCOMPARE(script.asked().size(), int(boxes.size()));
    QCOMPARE(dbp::boxesAsked(), afterBoxes + 1);
}

void TestGui::choiceBox()
{
    // The current entry is checked; OK returns the checked index.
    vlmtest::onNextModal([](QWidget* w) {
        auto* box = qobject_cast<ChoiceBox*>(w);
        QVERIFY(box);
        QCOMPARE(box->findChildren<QRadioButton*>().size(), 3);
        QCOMPARE(box->findChildren<QLabel*>().size(), 1);
        // The buttons are found in the order they were created, so the third one is entry "c". The
        // box was opened with index 1; getting 2 back shows that the answer is read from the
        // buttons when OK is pressed.
        box->findChildren<QRadioButton*>().at(2)->setChecked(true);
        vlmtest::findButton(box, "OK")->click();
    });
    QCOMPARE(ChoiceBox::choose({"a", "b", "c"}, 1, "Mode"), 2);
    // An index outside the list checks nothing; OK then gives -1. No label
    // without its text.
    vlmtest::onNextModal([](QWidget* w) {
        QCOMPARE(w->findChildren<QLabel*>().size(), 0);
        vlmtest::findButton(w, "OK")->click();
    });
    // The index 7 is not brought into range, so no entry is chosen on the user's behalf. A caller
    // cannot tell this -1 from that of a cancelled box.
    QCOMPARE(ChoiceBox::choose({"a", "b"}, 7, QString()), -1);
    vlmtest::onNextModal([](QWidget* w) { vlmtest::findButton(w, "Cancel")->click(); });
    QCOMPARE(ChoiceBox::choose({"a", "b"}, 0, "Mode"), -1);
    vlmtest::onNextModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    // Entry 0 was checked when Escape was pressed, yet the result is -1: leaving the box this way
    // never hands back the current entry.
    QCOMPARE(ChoiceBox::choose({"a", "b"}, 0, "Mode"), -1);
}

void TestGui::comboChoiceBox()
{
    const QStringList four = {"w", "x", "y", "z"};
    // Pressing an extra button closes the box at once, with no OK needed.
    vlmtest::onNextModal([](QWidget* w) { vlmtest::findButton(w, "Second")->click(); });
    // The four entries take indices 0 to 3, "First" is 4 and "Second" is 5. A caller finds the
    // extra button as the result minus the number of entries, here 5 - 4 = 1.
    QCOMPARE(ComboChoiceBox::choose(four, 0, "Group", {"First", "Second"}), 5);
    vlmtest::onNextModal([](QWidget* w) {
        w->findChild<QComboBox*>()->setCurrentIndex(3);
        vlmtest::findButton(w, "OK")->click();
    });
    QCOMPARE(ComboChoiceBox::choose(four, 0, "Group", {"First"}), 3);
    vlmtest::onNextModal([](QWidget* w) {
        // Starting with -1 leaves the combo box without a current entry, instead of falling back
        // to its first one.
        QCOMPARE(w->findChild<QComboBox*>()->currentIndex(), -1);
        vlmtest::findButton(w, "Cancel")->click();
    });
    QCOMPARE(ComboChoiceBox::choose(four, -1, QString()), -1);
    // A repeated extra text answers with its later index.
    vlmtest::onNextModal([](QWidget* w) { vlmtest::findButton(w, "Same")->click(); });
    // The two buttons would be 4 and 5. As the texts are the same the user cannot tell them apart,
    // and callers should give each extra button a text of its own.
    QCOMPARE(ComboChoiceBox::choose(four, 0, "Group", {"Same", "Same"}), 5);
}

void TestGui::editBox()
{
    vlmtest::onNextModal([](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>();
        // The last argument, true, selects the whole text, so that typing replaces it.
        QCOMPARE(edit->selectedText(), QStringLiteral("draft"));
        edit->setText("final");
        vlmtest::findButton(w, "OK")->click();
    });
    QCOMPARE(EditBox::edit("draft", "Title", true), QStringLiteral("final"));
    vlmtest::onNextModal([](QWidget* w) { vlmtest::findButton(w, "Cancel")->click(); });
    QCOMPARE(EditBox::edit("draft", "Title", false), QString());
    // OK on an emptied line looks the same as Cancel.
    vlmtest::onNextModal([](QWidget* w) {
        // This differs from ChoiceBox, which makes no label at all when its text is empty.
        QCOMPARE(w->findChildren<QLabel*>().size(), 1); // shown even when empty
        w->findChild<QLineEdit*>()->clear();
        vlmtest::findButton(w, "OK")->click();
    });
    QCOMPARE(EditBox::edit("draft", QString(), false), QString());
}

// Each name has to work in both forms, with and without ".png", because the program asks for
// pictures both ways. The file must also decode, since a damaged picture would pass a mere check
// that it exists. The name is given as the failure message, so the log tells which icon is at
// fault.
void TestGui::iconsExist()
{
    for (const QString& name : kIconNames) {
        const QString root = dbp::resourceRoot();
        QVERIFY2(QFile::exists(root + name + ".png"), qPrintable(name));
        QVERIFY2(QFile::exists(root + name), qPrintable(name));
        QVERIFY2(!QPixmap(root + name + ".png").isNull(), qPrintable(name));
        QVERIFY2(!make_icon(name).isNull(), qPrintable(name));
    }
    // A name without a suffix says nothing about the file type, so Qt has to recognise the format
    // from the data.
    QCOMPARE(QPixmap(dbp::resourceRoot() + "vlm-icon-48x48").size(), QSize(48, 48));
    QCOMPARE(QPixmap(dbp::resourceRoot() + "pazzle.png").size(), QSize(47, 47));
    QCOMPARE(QPixmap(dbp::resourceRoot() + "wait-blue.png").size(), QSize(47, 47));
    QCOMPARE(QPixmap(dbp::resourceRoot() + "disconnected.png").size(), QSize(64, 64));
    // An unknown or empty name gives a null icon that callers can test for. make_action() shows
    // the same: the action is made, just without a picture.
    QVERIFY(make_icon("no-such-icon").isNull());
    QVERIFY(make_icon(QString()).isNull());
}

void TestGui::sharedPixmaps()
{
    QVERIFY(!dbp::topic_open_pixmap().isNull());
    QVERIFY(!dbp::topic_closed_pixmap().isNull());
    QVERIFY(!dbp::recycle_pixmap().isNull());
    QVERIFY(!dbp::code_folder_pixmap().isNull());
    QVERIFY(!dbp::bookmark_pixmap().isNull());
    // Each is the picture of its own file.
    const std::pair<const QPixmap&, const char*> files[] = {
        {dbp::topic_open_pixmap(), "icon-topic-open.png"}, {dbp::topic_closed_pixmap(), "icon-topic-closed.png"},
        {dbp::recycle_pixmap(), "recycle.png"},            {dbp::code_folder_pixmap(), "code-folder.png"},
        {dbp::bookmark_pixmap(), "icon-bookmark.png"}};
    // QImage calls two images different when their formats differ, whatever the pixels. A pixmap
    // may come back in another format than the file was read in, so both sides are converted
    // first.
    const auto pixels = [](const QImage& i) { return i.convertToFormat(QImage::Format_ARGB32); };
    for (const auto& f : files)
        QVERIFY2(pixels(f.first.toImage()) == pixels(QImage(dbp::resourceRoot() + QLatin1String(f.second))), f.second);
    // If the two files held the same picture, the comparisons above could not notice that open and
    // closed had been swapped.
    QVERIFY(pixels(dbp::topic_open_pixmap().toImage()) != pixels(dbp::topic_closed_pixmap().toImage()));

    // Topics show them once the frame has registered its services.
    auto* topic = new ktTopic(QStringLiteral("t"));
    auto* child = new ktTopic(QStringLiteral("c"));
    QVERIFY(topic->appendChild(child));
    topic->setExpanded(true);
    // Equal cache keys mean the very same shared pixmap, not one that merely looks alike. Loading
    // the file again for each topic would give a new key and fail here.
    QCOMPARE(topic->expandIcon().cacheKey(), dbp::topic_open_pixmap().cacheKey());
    topic->setExpanded(false);
    QCOMPARE(topic->expandIcon().cacheKey(), dbp::topic_closed_pixmap().cacheKey());
    auto* bin = new ktTopic(QStringLiteral("bin"), ktTopic::ft_RECYCLE);
    QCOMPARE(bin->typeIcon().cacheKey(), dbp::recycle_pixmap().cacheKey());
    // The test releases the two topics it still holds. The child was handed over by appendChild()
    // and is not released separately.
    bin->release();
    topic->release();
}

void TestGui::actionsAndLayouts()
{
    // Owns both actions made below and deletes them when the test ends.
    QObject owner;
    QAction* a = make_action("edit-undo", "&Undo", &owner, QAction::LowPriority);
    QCOMPARE(a->parent(), &owner);
    QCOMPARE(a->text(), QStringLiteral("&Undo"));
    QCOMPARE(a->priority(), QAction::LowPriority);
    QVERIFY(!a->icon().isNull());
    // An unknown icon name is no reason to fail: the action is still made and shows its text.
    QAction* textOnly = make_action("missing-icon", "Change", &owner);
    QVERIFY(textOnly->icon().isNull());

    QWidget parent;
    auto* label = new QLabel("x");
    QSizePolicy p = label->sizePolicy();
    // A plain label has neither of these settings. They are put in beforehand so that the checks
    // at the end can tell what is kept from what is reset: height-for-width survives, the stretch
    // of 3 goes back to 0.
    p.setHeightForWidth(true);
    p.setHorizontalStretch(3);
    label->setSizePolicy(p);
    // The label was made without a parent. Adding it to the layout of the parent widget makes it
    // that widget's child, so it is deleted along with it.
    QHBoxLayout* box = wrap_in_hbox(&parent, label);
    QCOMPARE(parent.layout(), box);
    QCOMPARE(box->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(box->spacing(), 0);
    QCOMPARE(box->indexOf(label), 0);
    set_minimum_size_policy(label);
    QCOMPARE(label->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(label->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(label->sizePolicy().horizontalStretch(), 0);
    QVERIFY(label->sizePolicy().hasHeightForWidth());
}

void TestGui::toolbarController()
{
    // Declared before the toolbar, so it is destroyed after it and the action lives as long as the
    // toolbar does.
    QObject owner;
    BoldToolbar bar(&owner);
    bar.disconnectAll(); // unbound: nothing happens
    QCOMPARE(bar.target(), nullptr);

    Target first;
    Target second;
    bar.attach(&first);
    // The two calls test the two directions: the trigger goes from the action to the target, the
    // signal from the target to the editor part.
    bar.action->trigger();
    emit first.changed();
    QCOMPARE(first.bold, 1);
    QCOMPARE(bar.part->count, 1);

    // Re-attaching moves every connection to the new target.
    bar.attach(&second);
    bar.action->trigger();
    // The old target still speaks, but nobody should listen. Of the two signals only the one from
    // the second target counts, taking the receiver from 1 to 2; a link left behind would make it
    // 3.
    emit first.changed();
    emit second.changed();
    QCOMPARE(first.bold, 1);
    QCOMPARE(second.bold, 1);
    QCOMPARE(bar.part->count, 2);

    // A link between the same two objects that the controller did not
    // make (the window's own) outlives the unbinding.
    QObject::connect(&second, &Target::changed, bar.part, &Receiver::targetChanged);
    // The same signal now reaches the same slot over two connections, the controller's and the
    // foreign one, so a single emit raises the count by two, from 2 to 4.
    emit second.changed();
    QCOMPARE(bar.part->count, 4);
    bar.disconnectAll();
    bar.disconnectAll(); // twice is harmless
    bar.action->trigger();
    // Only the foreign link is left, so the count goes from 4 to 5. Cutting everything between the
    // two objects would leave it at 4, and cutting nothing would give 6.
    emit second.changed();
    QCOMPARE(second.bold, 1);
    QCOMPARE(bar.part->count, 5);
    QCOMPARE(bar.target(), nullptr);
    QCOMPARE(bar.connectionCount(), 0);
}

// One application font is below the smallest main size and one above it: 9 points are raised to
// 12, while 14 are taken as they are.
void TestGui::fontSizes_data()
{
    QTest::addColumn<int>("appSize");
    QTest::addColumn<int>("mainSize");
    QTest::newRow("9 points") << 9 << 12;
    QTest::newRow("14 points") << 14 << 14;
}

void TestGui::fontSizes()
{
    QFETCH(int, appSize);
    QFETCH(int, mainSize);
    const QFont saved = QApplication::font();
    QFont f = saved;
    f.setPointSize(appSize);
    QApplication::setFont(f);
    QVERIFY(dbp::setup_fonts());
    // The font is put back before the first check, because a failed check returns at once and
    // would leave the changed font to the tests that follow.
    QApplication::setFont(saved);

    QCOMPARE(dbp::main_font_size(), mainSize);
    QCOMPARE(dbp::main_font()->pointSize(), mainSize);
    // The other sizes all hang on the main size. With 12 points the small fonts have 10, the title
    // 16 and the large display font 42; with 14 they have 12, 18 and 44.
    QCOMPARE(dbp::small_font()->pointSize(), mainSize - 2);
    QCOMPARE(dbp::small_bold_font()->pointSize(), mainSize - 2);
    QVERIFY(dbp::small_bold_font()->bold());
    QCOMPARE(dbp::box_label_font()->pointSize(), mainSize - 2);
    QVERIFY(dbp::box_label_font()->bold());
    QCOMPARE(dbp::title_font()->pointSize(), mainSize + 4);
    QCOMPARE(dbp::hud_font()->pointSize(), mainSize + 30);
    QCOMPARE(dbp::bold_font()->pointSize(), mainSize);
    QVERIFY(dbp::bold_font()->bold());
    QVERIFY(!dbp::main_font()->bold());
    QCOMPARE(dbp::main_font_family(), dbp::main_font()->family());

    const QRect x = QFontMetrics(*dbp::main_font()).boundingRect("X");
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the height. An
    // X of 12 pixels gives a row height of 18 and a header height of 24.
    const int xHeight = x.bottom() - x.top() + 1;
    QCOMPARE(dbp::row_height(), xHeight + 6);
    QCOMPARE(dbp::header_height(), 2 * xHeight);
    QCOMPARE(dbp::text_height("X"), xHeight);
    QCOMPARE(dbp::item_gap(), 2);
    QCOMPARE(dbp::default_panel_width(), 300.0);

    // Released fonts are built again on the next use, from the application
    // font of that moment.
    dbp::release_fonts();
    QFont larger = saved;
    // Three points above the main size is beyond the smallest size in both rows, so the rebuilt
    // font must take it over unchanged. For the 9-point row that is 12 + 3 = 15.
    larger.setPointSize(mainSize + 3);
    QApplication::setFont(larger);
    const int rebuilt = dbp::main_font()->pointSize();
    QApplication::setFont(saved);
    QCOMPARE(rebuilt, mainSize + 3);
    // The title font is first asked for after the application font was put back, yet it follows
    // the larger main font, which is still in place: 12 + 3 + 4 = 19.
    QCOMPARE(dbp::title_font()->pointSize(), mainSize + 7);
    // Drops the fonts built from the larger size, so that the next use starts again from the
    // restored application font.
    dbp::release_fonts();
}

void TestGui::rowHeights()
{
    // The flags can be changed between calls, so one panel and one item go through the fixed,
    // wrapped and marked cases in turn.
    struct Panel : dbp::RowPanel {
        int flags = 0;
        int panelFlags() const override { return flags; }
    } panel;
    // fontSizes() ends by releasing the fonts, so they are set up again before anything is
    // measured.
    dbp::setup_fonts();
    const int rh = dbp::row_height();
    // A space after every six letters gives the 400 letters places to wrap. In 200 pixels this
    // takes far more lines than a row may hold.
    auto* item = new ktTopic(QString(400, QLatin1Char('w')).replace(QRegularExpression("(w{6})"), "\\1 "));
    auto* image = new ktImageAttachment(QStringLiteral("a.png"), QString());
    QVERIFY(item->snc::cit::insertImage(0, image));
    QCOMPARE(dbp::item_row_height(&panel, item, 200), rh); // fixed height: images and titles do not count

    panel.flags = dbp::PanelVariableHeight | dbp::PanelWrappedTitle;
    // The call with fixed height above did not touch the images. Loading them is left to the first
    // row that needs them for its height.
    QVERIFY(!item->imagesLoaded());
    QCOMPARE(dbp::item_row_height(&panel, item, 200), 75);
    QVERIFY(item->imagesLoaded()); // the row loads its item's images
    QVERIFY(item->removeImage(image, false));
    image->release();
    // With the image gone the long title alone decides, and it is cut off at the largest height a
    // wrapped row may have.
    QCOMPARE(dbp::item_row_height(&panel, item, 200), dbp::kMaxWrappedRowHeight);
    item->setTitle(QStringLiteral("short"));
    QCOMPARE(dbp::item_row_height(&panel, item, 200), rh);
    item->setTitle(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"));
    const int wrapped = dbp::item_row_height(&panel, item, 200);
    // The title is picked to land between the two limits. Were it raised to one row or capped, the
    // exact comparison below would say nothing about the wrapping.
    QVERIFY(wrapped > rh + 2 && wrapped < dbp::kMaxWrappedRowHeight);
    const QRect lines = QFontMetrics(*dbp::main_font()).boundingRect(QRect(0, 0, 200, 75), Qt::TextWordWrap, item->title());
    QCOMPARE(wrapped, lines.bottom() - lines.top() + 1 + 2);

    // A child makes a folder icon: less room, more lines; a marked child
    // adds the line of marks.
    auto* child = new ktTopic(QStringLiteral("child"));
    QVERIFY(item->appendChild(child));
    // Less room need not lead to another line, so the height may also stay the same.
    QVERIFY(dbp::item_row_height(&panel, item, 200) >= wrapped);
    item->setTitle(QStringLiteral("short"));
    child->setColor(3);
    // The parent's record of marked children is rebuilt by hand before the height is asked for
    // again.
    item->rebuildMarkedChildren();
    QCOMPARE(dbp::item_row_height(&panel, item, 200), rh); // without the panel flag
    panel.flags |= dbp::PanelMarkedChildren;
    // One row for the short title and one for the line of marks.
    QCOMPARE(dbp::item_row_height(&panel, item, 200), 2 * rh);

    vlmtest::MessageCapture log;
    // Without a panel the height is 0 and a message is logged, so a caller gets a usable number
    // back.
    QCOMPARE(dbp::item_row_height(nullptr, item, 200), 0);
    QVERIFY(log.contains(QStringLiteral("expected valid panel")));
    item->release();
}

void TestGui::rowHeightsAgreeWithTheLayout_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width");
    // Qt Test runs this function before the test itself, and the widths below are measured in the
    // main font, so the fonts have to be ready here.
    dbp::setup_fonts();
    const int widest = QFontMetrics(*dbp::main_font()).maxWidth();
    QTest::newRow("short") << QStringLiteral("short") << 300;
    // The width holds ten characters of the font's greatest width, the edge up to which a bound by
    // character count can promise a single line.
    QTest::newRow("exactly the widest characters") << QString(10, QLatin1Char('W')) << 10 * widest;
    QTest::newRow("a line break") << QStringLiteral("one\ntwo") << 300;
    // This character breaks the line just as "\n" does, so a title can need two lines however wide
    // the row is.
    QTest::newRow("a line separator") << QStringLiteral("one") + QChar(0x2028) + QStringLiteral("two") << 300;
    QTest::newRow("a tab") << QStringLiteral("one\ttwo") << 300;
    QTest::newRow("accents") << QStringLiteral("cr\u00e8me br\u00fbl\u00e9e") << 400;
    QTest::newRow("other scripts") << QStringLiteral("\u65e5\u672c\u8a9e\u306e\u984c\u540d") << 120;
    QTest::newRow("wide and long") << QString(60, QLatin1Char('m')).replace(QRegularExpression("(m{7})"), "\\1 ") << 300;
    QTest::newRow("narrow but long") << QString(80, QLatin1Char('i')) << 300;
    // Widths at the title's own extent, where a shortcut that trusted a
    // narrower measure than the layout's would call two lines one.
    const QFontMetricsF fm(*dbp::main_font());
    // Rounded up because row widths are whole pixels. An advance of 120.3 gives 121 for the row
    // with its own advance and 120 for the one that is a pixel short.
    const auto advance = [&fm](const QString& t) { return int(std::ceil(fm.horizontalAdvance(t))); };
    // Each character's advance rounded up and a pixel more: what the quick
    // test allows a character at most.
    const auto room = [&fm](const QString& t) {
        // Three characters of 6.2 pixels each get 7 + 1 = 8, so their room is 24, while their
        // advance rounded up is 19. Widths between the two are where the quick test must hand over
        // to the layout.
        int w = 0;
        for (const QChar c : t)
            w += int(std::ceil(fm.horizontalAdvance(c))) + 1;
        return w;
    };
    // Accents, letter pairs that are moved together such as "AV" and "Ty", joined letters such as
    // "ffi", and very narrow letters: here the width of a text can differ from the sum of its
    // characters.
    const QStringList near{QStringLiteral("Item 0042.17 to read and sort"),
                           QStringLiteral("cr\u00e8me br\u00fbl\u00e9e \u00e0 la fa\u00e7on du ch\u00e2teau"),
                           QStringLiteral("AVATAR WAVY Toyota LT.AV Ty Yo fi fl ffi"),
                           QStringLiteral("iiiii lllll jjjjj fffff ttttt")};
    // Each title is tried on both sides of two limits, its advance and its room, since a rounding
    // error of one pixel would show up there and nowhere else.
    for (const QString& t : near) {
        QTest::addRow("one pixel short: %s", qPrintable(t.left(12))) << t << advance(t) - 1;
        QTest::addRow("its own advance: %s", qPrintable(t.left(12))) << t << advance(t);
        QTest::addRow("its room: %s", qPrintable(t.left(12))) << t << room(t);
        QTest::addRow("a pixel less than its room: %s", qPrintable(t.left(12))) << t << room(t) - 1;
    }
}

// However the height is found, it is the height of the laid-out title.
void TestGui::rowHeightsAgreeWithTheLayout()
{
    QFETCH(QString, title);
    QFETCH(int, width);
    struct Panel : dbp::RowPanel {
        int panelFlags() const override { return dbp::PanelVariableHeight | dbp::PanelWrappedTitle; }
    } panel;
    const int rh = dbp::row_height();
    auto* item = new ktTopic(title);
    const QRect r = QFontMetrics(*dbp::main_font()).boundingRect(QRect(0, 0, width, 75), Qt::TextWordWrap, title);
    // The expected height is worked out without any shortcut. With a row height of 18, lines of 14
    // pixels give 18 and lines of 30 give 32; the two extra pixels are added only above one row,
    // and the cap comes last.
    int expected = qMax(r.bottom() - r.top() + 1, rh);
    if (expected > rh)
        expected += 2;
    QCOMPARE(dbp::item_row_height(&panel, item, width), qMin(expected, dbp::kMaxWrappedRowHeight));
    item->release();
}

// A widget greyed out and back, through the window seam: by default on the
// widget itself, or by the window registered.
void TestGui::widgetEnabledGrey()
{
    QLineEdit edit;
    // The widget starts with a style of its own, to show what becomes of it.
    edit.setStyleSheet(QStringLiteral("color: red"));
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    dbp::setWidgetEnabledGrey(&edit, false);
    QVERIFY(!edit.isEnabled());
    QCOMPARE(edit.styleSheet(), QStringLiteral("background-color: gray; color: black"));
    QTest::keyClicks(&edit, QStringLiteral("typed"));
    QCOMPARE(edit.text(), QString()); // no input reaches it
    dbp::setWidgetEnabledGrey(&edit, true);
    QVERIFY(edit.isEnabled());
    // Enabling clears the style sheet and does not bring back the red set at the start. A widget
    // that needs its own style must have it set again afterwards.
    QCOMPARE(edit.styleSheet(), QString());
    QTest::keyClicks(&edit, QStringLiteral("typed"));
    QCOMPARE(edit.text(), QStringLiteral("typed"));

    // Just records the calls and leaves the widget alone, so any change to the widget would have
    // to come from the default way of greying.
    struct Window : dbp::WindowServices {
        QList<QPair<QObject*, bool>> calls;
        void setWidgetEnabledGrey(QObject* w, bool on) override { calls << qMakePair(w, on); }
    } window;
    dbp::setWindowServices(&window);
    dbp::setWidgetEnabledGrey(&edit, false);
    // The registered window is a local object, so it is taken out again before it goes out of
    // scope, and before the checks, any of which may leave the function early.
    dbp::setWindowServices(nullptr);
    QCOMPARE(window.calls.size(), 1);
    QCOMPARE(window.calls.first().first, static_cast<QObject*>(&edit));
    QVERIFY(!window.calls.first().second);
    QVERIFY(edit.isEnabled()); // left to the window
}

// Makes the application object and runs the slots. The classes with Q_OBJECT are defined in this
// source file, so the generated moc code has to be included after them.
QTEST_MAIN(TestGui)
#include "tst_gui.moc"
