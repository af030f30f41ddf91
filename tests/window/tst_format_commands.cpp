// The outline window's item menus and its formatting and marking commands:
// the row context menu (plain and code items), the font and label menus
// reached from it (inside and outside a project), the retired mark and its
// display, taking over marked-up images with its refusals, the tag type of
// note parsing, the hotspot services and the insertion place of new items.
#include "outlinefixture.h"
#include "dialog-settle.h"

#include "app/markup-owner.h"
#include "app/outline-services.h"
#include "db-dump.h"
#include "popup-entries.h"
#include "frame/utils-img.h"
#include "model/ktimage.h"
#include "model/project.h"
#include "scene/popup-menu.h"
#include "scene/popup-panels.h"
#include "vlm-resources.h"
#include "window/outline-dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using wt::Program;

namespace {

using ot::Started;

ktTopic* titled(const char* title)
{
    return wt::topicTitled(QLatin1String(title));
}

// The item's row shown: its ancestors expanded, the outline rebuilt.
ktTopic* shown(const char* title)
{
    ktTopic* t = titled(title);
    // The rebuild runs when expandAncestors() returns true. A null topic skips it and is handed
    // back, so the caller must check the result.
    if (t && t->expandAncestors())
        updateMainView(-1, false);
    return t;
}

// A right press on the item's row, as the user opens its menu.
bool rightClickRow(Program& p, ktItem* item)
{
    // An item without a graphics row in the scene gives false here, so a QVERIFY around the call
    // fails instead of a click landing on some other row.
    ProtoGItem* row = p.scene()->findGItem(item);
    if (!row)
        return false;
    OutlineView* view = p.outline()->mainView();
    // Scrolling has to come before mapFromScene: it changes the view's mapping, and a point worked
    // out earlier would miss the row.
    view->ensureVisible(row->gItem());
    const QPoint at = view->mapFromScene(row->gItem()->sceneBoundingRect().center());
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
    // The menu runs once the press is handled.
    QCoreApplication::processEvents();
    return true;
}

// Runs work on the next menu that is not the given one (in this test).
void onNextMenu(const QMenu* notThis, const std::function<void(QMenu*)>& work, int triesLeft = 200)
{
    // Polls every 10 ms and re-arms itself with one try less, from 200 down to 0, which gives up
    // roughly two seconds after the first call. A timer is needed because an open menu runs its
    // own event loop and the test body cannot go on meanwhile.
    QTimer::singleShot(10, [notThis, work, triesLeft, test = vlmtest::runningTest()] {
        // A timer left over from a test that has ended must not act on a menu of the next one, so
        // the test noted when arming is compared with the running one.
        if (vlmtest::runningTest() != test)
            return;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The context menu can still be the active popup when the timer fires. Comparing with its
        // pointer keeps the work from being done on the wrong menu.
        if (menu && menu != notThis) {
            work(menu);
            return;
        }
        // When the tries run out nothing is reported here. The caller's lists then stay empty and
        // its comparison fails.
        if (triesLeft > 0)
            onNextMenu(notThis, work, triesLeft - 1);
    });
}

// Opens the row's context menu, chooses the entry there, and in the menu
// that entry opens records entries and checks and chooses another one.
struct SubMenu {
    QStringList contextEntries;
    QStringList entries;
    // Recorded before the choice is made, so these checks show the state the menu opened with, not
    // the effect of the choice.
    QStringList checked;
};
// Arms a handler for the context menu first and presses the button last. The result is filled by
// reference and returned straight after rightClickRow, so both menus have to run inside the event
// processing done there.
SubMenu throughContextMenu(Program& p, ktItem* item, const QString& entry, const QString& choice)
{
    SubMenu out;
    ot::onPopupMenu([&out, entry, choice](QMenu* context) {
        out.contextEntries = ot::menuEntries(context);
        // Armed before the entry is chosen: choosing may open the second menu at once and not
        // return until that menu is closed.
        onNextMenu(context, [&out, choice](QMenu* sub) {
            out.entries = ot::menuEntries(sub);
            out.checked = ot::checkedEntries(sub);
            ot::chooseEntry(sub, choice);
        });
        ot::chooseEntry(context, entry);
    });
    rightClickRow(p, item);
    return out;
}

// Writes a 40 by 30 single-colour image. QImage takes the format from the file name's suffix, so
// the path needs one it knows, such as .png; false means nothing usable was written.
bool writePicture(const QString& path)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return image.save(path);
}

// Counts the owner's image rows in the database file itself, so a test can tell stored images from
// those that are attached in memory.
int imageRows(const QString& file, const ktItem* owner)
{
    return vlmtest::readFile(file, QStringLiteral("SELECT count(*) FROM vlm_images WHERE oid = %1").arg(owner->id()))
        .toInt();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with initTestCase once at the
// start and cleanup after each test and each data row. Apart from suggestedTitle, every test
// starts its own program on its own Started fixture, so changes to the sample tree do not carry
// over.
class TstFormatCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { vlm::initResources(); }
    void cleanup()
    {
        // The mark-up owner and the dialog hooks are global and outlive a test. Hooks set by the
        // tests capture local variables by reference, and a failing check returns early, so
        // resetting them belongs here and not at the end of a test.
        reset_markup_owner();
        outlineDialogs() = OutlineDialogs();
    }
    void contextMenuOfARow();
    void fontMenu();
    void labelMenu();
    void labelMenuInsideAProject();
    void retiredMarkAndDisplay();
    void acceptMarkedImages();
    void tagTypeOfNoteParsing_data();
    void tagTypeOfNoteParsing();
    void hotspotServices();
    void newItemPlace();
    void suggestedTitle();
    void popupsFromTheContextMenu();
    void linkMenuActions();
    void emptyTheRecycleBin();
    void rootKeepsItsMarks();
};

void TstFormatCommands::contextMenuOfARow()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    QStringList entries;
    // The handler is set before the click because the menu opens and closes within rightClickRow.
    // Closing it chooses nothing and lets that call return.
    ot::onPopupMenu([&entries](QMenu* m) {
        entries = ot::menuEntries(m);
        m->close();
    });
    QVERIFY(rightClickRow(s.p, a1));
    QCOMPARE(entries, (QStringList{"&ToDo", "Hotspot", "Format", "Outline label", "-", "Remove", "-", "Cancel"}));
    // The right press also selects the row, which the commands behind the menu depend on, since
    // they work on the selection.
    QCOMPARE(s.p.outline()->selectedGItem()->item(), static_cast<ktItem*>(a1));

    // A code-folder item also offers its sync.
    a1->setCodeItem(true);
    ot::onPopupMenu([&entries](QMenu* m) {
        entries = ot::menuEntries(m);
        m->close();
    });
    QVERIFY(rightClickRow(s.p, a1));
    QCOMPARE(entries, (QStringList{"&ToDo", "Hotspot", "Format", "Outline label", "-", "Remove", "-", "Cancel", "-",
                                   "Sync Code"}));
    // "Cancel" changes nothing.
    const QStringList before = ot::treeLines(dbp::dataDB()->root());
    ot::onPopupMenu([](QMenu* m) { ot::chooseEntry(m, QStringLiteral("Cancel")); });
    QVERIFY(rightClickRow(s.p, a1));
    QCOMPARE(ot::treeLines(dbp::dataDB()->root()), before);
}

void TstFormatCommands::fontMenu()
{
    // A topic of the sample stored bold, italic, underlined and struck out.
    Started s(op_CLASSIC, [](const QString& file) {
        // A connection with its own name leaves the program's database connections alone.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("font-fixture"));
        c.setDatabaseName(file);
        bool ok = c.open() && QSqlQuery(c).exec(QStringLiteral("UPDATE vlm_tree SET font_attr = 15 WHERE title = 'Getting started'"));
        c.close();
        // The handle must let go of the connection before removeDatabase is called, or Qt warns
        // that the connection is still in use. The query is a temporary and is gone by then.
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("font-fixture"));
        return ok;
    });
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    // The first of the three flags is bold, so the menu opened next has "Bold" checked and
    // choosing it there turns it off again.
    a1->toggleFontStyle(true, false, false);
    QVERIFY(ot::selectRow(s.p, a1));

    SubMenu m = throughContextMenu(s.p, a1, QStringLiteral("Format"), QStringLiteral("Bold"));
    QCOMPARE(m.entries, (QStringList{"NONE", "-", "Bold", "Italic", "Underline", "-", "Cancel"}));
    QCOMPARE(m.checked, QStringList{"Bold"});
    QCOMPARE(a1->fontAttr() & ktItem::fa_BOLD, 0);

    // NONE clears bold, italic and underline but keeps strike-out.
    ktTopic* started = titled("Getting started");
    // Makes sure the prepared value was really loaded. With 15 all four style bits are set; NONE
    // then has to leave just the strike-out bit, in memory and in the file.
    QCOMPARE(int(started->fontAttr()), 15);
    QVERIFY(ot::selectRow(s.p, started));
    m = throughContextMenu(s.p, started, QStringLiteral("Format"), QStringLiteral("NONE"));
    QCOMPARE(m.checked, (QStringList{"Bold", "Italic", "Underline"}));
    QCOMPARE(int(started->fontAttr()), int(ktItem::fa_STRIKE_OUT));
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT font_attr FROM vlm_tree WHERE oid = %1").arg(started->id()))
                 .toInt(),
             int(ktItem::fa_STRIKE_OUT));

    // The stored attribute word is the one in memory.
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT font_attr FROM vlm_tree WHERE oid = %1").arg(a1->id()))
                 .toInt(),
             int(a1->fontAttr()));

    // Without a selection: the message, no menu.
    s.p.scene()->clearSelection();
    // Called directly, because going through the context menu would select the row and there would
    // be a selection after all.
    s.p.outline()->toggleFontFormat();
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Select Item to proceed."));
}

void TstFormatCommands::labelMenu()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    ktTopic* ta = titled("T-A");
    QVERIFY(ot::selectRow(s.p, a1));
    SubMenu m = throughContextMenu(s.p, a1, QStringLiteral("Outline label"), QStringLiteral("A B C D"));
    QCOMPARE(m.entries, (QStringList{"No outline label", "-", "I II III IV", "A B C D", "a b c d", "1 2 3 4", "-",
                                     "Add parent label", "Cancel"}));
    QCOMPARE(m.checked, QStringList());
    // The label style belongs to the parent: it is chosen on A1 but read from T-A. "A B C D" is
    // the second of the four styles and is stored as 2.
    QCOMPARE(ta->outlineLabelStyle(), 2);
    // The change leaves work queued in the model. It has to drain before the next step, where a
    // count of 0 is meant to show that choosing the same style queued nothing.
    QVERIFY(mainModel()->pendingAsyncCalls() > 0);
    QTRY_COMPARE(mainModel()->pendingAsyncCalls(), 0);

    // The style already set: nothing changes, nothing is queued.
    QVERIFY(ot::selectRow(s.p, a1));
    m = throughContextMenu(s.p, a1, QStringLiteral("Outline label"), QStringLiteral("A B C D"));
    QCOMPARE(m.checked, QStringList{"A B C D"});
    QCOMPARE(mainModel()->pendingAsyncCalls(), 0);

    // The parent label flag.
    QVERIFY(ot::selectRow(s.p, a1));
    m = throughContextMenu(s.p, a1, QStringLiteral("Outline label"), QStringLiteral("Add parent label"));
    QVERIFY(ta->addsParentLabel());
    QVERIFY(ot::selectRow(s.p, a1));
    // Opened once more just to read the checks, since the previous round recorded them before its
    // own choice took effect. "Cancel" then leaves the flag as it was.
    m = throughContextMenu(s.p, a1, QStringLiteral("Outline label"), QStringLiteral("Cancel"));
    QCOMPARE(m.checked, (QStringList{"A B C D", "Add parent label"}));
    QVERIFY(ta->addsParentLabel());

    // The root has no parent: a failed check, no menu.
    vlmtest::MessageCapture cap;
    QVERIFY(ot::selectRow(s.p, dbp::dataDB()->root()));
    s.p.outline()->toggleLabelFormat();
    QVERIFY(cap.contains(QStringLiteral("expected parent")));
}

void TstFormatCommands::labelMenuInsideAProject()
{
    Started s;
    QVERIFY(s.ok);
    // The task's row has to be in the scene before it can be selected or clicked, so its ancestors
    // are expanded first.
    ktTopic* task = shown("Plan the layout");
    QVERIFY(task && task->projectTopic());
    ktTopic* project = task->parentTopic();
    const int style = project->outlineLabelStyle();
    QVERIFY(ot::selectRow(s.p, task));
    SubMenu m = throughContextMenu(s.p, task, QStringLiteral("Outline label"), QStringLiteral("Cancel"));
    // Within a project the parent is the project topic, and the menu offers neither "No outline
    // label" nor "Add parent label".
    QCOMPARE(m.entries, (QStringList{"I II III IV", "A B C D", "a b c d", "1 2 3 4", "Cancel"}));
    QCOMPARE(project->outlineLabelStyle(), style);
}

void TstFormatCommands::retiredMarkAndDisplay()
{
    Started s;
    QVERIFY(s.ok);
    OutlineMain* om = s.p.outline();
    ktTopic* a2 = titled("A2");
    QVERIFY(ot::selectRow(s.p, a2));
    om->toggleRetired();
    QVERIFY(a2->isRetired());
    om->toggleRetired();
    QVERIFY(!a2->isRetired());

    // The display: each call turns the stored value over, the getter reads
    // it back, the message counts the retired items.
    QVERIFY(ot::selectRow(s.p, a2));
    om->toggleRetired();
    // A2 has just been retired, so the count is at least 1 whatever the sample holds. The same
    // number is expected in both messages.
    const int retired = countRetiredItems();
    QVERIFY(retired >= 1);
    // The starting value is not assumed. If it was true, the first call must store 0 and report
    // "disabled", and the second must bring back true and "enabled".
    const bool was = AppSettings::showRetired();
    om->showRetired();
    QCOMPARE(AppSettings::showRetired(), !was);
    // Read by key through a separate QSettings object, which checks the key's name and its 0 or 1
    // form as well as the getter.
    QCOMPARE(QSettings(AppSettings::settingsFilePath(), QSettings::IniFormat).value("show-retired").toInt(),
             was ? 0 : 1);
    const QString on = QStringLiteral("Retired messages are enabled in outline. Found %1 retired items in database");
    const QString off = QStringLiteral("Retired messages are disabled in outline. Found %1 retired items in database");
    QCOMPARE(s.p.prompter.last().text, (was ? off : on).arg(retired));
    om->showRetired();
    QCOMPARE(AppSettings::showRetired(), was);
    QCOMPARE(s.p.prompter.last().text, (was ? on : off).arg(retired));
}

void TstFormatCommands::acceptMarkedImages()
{
    Started s;
    QVERIFY(s.ok);
    QAction* accept = s.w->acceptMarkedAction();
    QVERIFY(accept);
    ktTopic* a1 = titled("A1");
    ktTopic* a2 = titled("A2");
    const QString picture = s.p.root.file(QStringLiteral("pic.png"));
    QVERIFY(writePicture(picture));
    // The same file is attached twice on purpose: it gives two images with two rows, not one
    // shared entry.
    ktImageAttachment* i1 = dbp::make_image_attachment(a1, picture, -1);
    ktImageAttachment* i2 = dbp::make_image_attachment(a1, picture, -1);
    QVERIFY(i1 && i2);
    QVERIFY(a1->ensurePersistant(0, 31));
    QCOMPARE(imageRows(s.file(), a1), 2);

    vlmtest::MessageCapture cap;
    // A refusal must show up in two places: as the prompter's last message, of kind "error" with
    // the full text, and in the captured log with the first line of that text. The actual message
    // is printed on a mismatch, as the bool result alone would hide it.
    auto refusedWith = [&](const QString& text) {
        if (s.p.prompter.last().kind != QStringLiteral("error") || s.p.prompter.last().text != text) {
            qWarning() << s.p.prompter.last().kind << s.p.prompter.last().text;
            return false;
        }
        return cap.contains(text.section(QLatin1Char('\n'), 0, 0));
    };
    accept->trigger();
    QVERIFY(refusedWith(QStringLiteral("No items in markup list (owner is not defined).\n"
                                       "Please select image album and mark-up desired images to proceed.")));
    // An owner alone is not enough. With none of its images marked the command still refuses, now
    // without the remark about the owner.
    set_markup_owner(a1);
    accept->trigger();
    QVERIFY(refusedWith(
        QStringLiteral("No items in markup list.\nPlease select image album and mark-up desired images to proceed.")));
    QVERIFY(!accept->isVisible());
    i1->setMarked(true);
    i2->setMarked(true);
    // The next view switch offers the marked images with their count.
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_FIT));
    QVERIFY(accept->isVisible() && accept->isEnabled());
    QCOMPARE(accept->text(), QStringLiteral("Accept marked-up - [2] images"));
    // Changing a mark does not update the action's text by itself; the view switch that follows
    // brings it from [2] to [1].
    i2->setMarked(false);
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
    QCOMPARE(accept->text(), QStringLiteral("Accept marked-up - [1] images"));
    // No view switch follows this mark, yet the refusal further down speaks of [2] images, so the
    // command counts the marks when it runs and does not rely on the action's text.
    i2->setMarked(true);
    s.p.scene()->clearSelection();
    accept->trigger();
    QVERIFY(refusedWith(QStringLiteral("Select note or image album in outline to proceed.")));
    // Moving images to the item that already owns them is refused before anything is asked.
    QVERIFY(ot::selectRow(s.p, a1));
    accept->trigger();
    QVERIFY(refusedWith(QStringLiteral(
        "Selected item is already owner of marked images. Can not move [2] marked to the same object.")));

    // Asked; No keeps them.
    QVERIFY(ot::selectRow(s.p, a2));
    // The answer is set beforehand, because the question is asked and answered while trigger() is
    // running.
    s.p.prompter.answer(dbp::Prompter::No);
    accept->trigger();
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Please comfirm moving 2 image(s) from 'A1' to 'A2'"));
    QCOMPARE(a1->images().size(), size_t(2));

    // Yes: they move, in memory and in the file.
    QVERIFY(ot::selectRow(s.p, a2));
    s.p.prompter.answer(dbp::Prompter::Yes);
    accept->trigger();
    QCOMPARE(a2->images().size(), size_t(2));
    // Both sides are checked, in memory and in the file, so that a copy would not pass for a move.
    QCOMPARE(a1->images().size(), size_t(0));
    QCOMPARE(imageRows(s.file(), a2), 2);
    QCOMPARE(imageRows(s.file(), a1), 0);
    // Nothing marked is left with the owner: no longer offered.
    QVERIFY(!accept->isVisible());

    // With a job in the slot the command stops at its message.
    ot::HeldJobSlot job;
    accept->trigger();
    QVERIFY(s.p.prompter.last().text.startsWith(QStringLiteral("Backgound Job ")));
}

// The stored value is not the position in the list. Words, Tags, Blocks, C++Doxy and None stand at
// positions 0 to 4 and correspond to the stored values 4, 3, 1, 2 and 0. The "words" row thus
// starts from 4, expects position 0, answers 2 for Blocks and ends with 1.
void TstFormatCommands::tagTypeOfNoteParsing_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("preselected");
    QTest::addColumn<bool>("failedCheck");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("storedAfter");
    QTest::newRow("words") << 4 << 0 << false << 2 << 1;
    QTest::newRow("blocks") << 1 << 2 << false << 3 << 2;
    QTest::newRow("none") << 0 << 4 << false << 0 << 4;
    // No entry belongs to 7, so "None" at position 4 is preselected and a failed check is logged.
    // The answer 1, Tags, still replaces the bad value with 3.
    QTest::newRow("out of range") << 7 << 4 << true << 1 << 3;
    // The position -1 stands for a closed dialog and must leave the stored 3 alone.
    QTest::newRow("cancelled") << 3 << 1 << false << -1 << 3;
    // The extra button, after the five entries: the word groups, no change.
    QTest::newRow("view tags") << 2 << 3 << false << 5 << 2;
}

void TstFormatCommands::tagTypeOfNoteParsing()
{
    QFETCH(int, stored);
    QFETCH(int, preselected);
    QFETCH(bool, failedCheck);
    QFETCH(int, answer);
    QFETCH(int, storedAfter);
    Started s;
    QVERIFY(s.ok);
    // Set before the command runs, as the preselected entry is derived from it.
    AppSettings::setDocumentParser(stored);
    int wordGroups = 0;
    outlineDialogs().wordGroupEdit = [&wordGroups] { ++wordGroups; };
    vlmtest::MessageCapture cap;
    s.p.prompter.answerIndex(answer);
    s.p.outline()->toggleNotesTags();
    // A failing comparison returns from the test at once, so the hook holding a reference to the
    // local counter is cleared before the first one.
    outlineDialogs().wordGroupEdit = nullptr;
    QCOMPARE(wordGroups, answer == 5 ? 1 : 0);
    const auto ask = s.p.prompter.last();
    QCOMPARE(ask.kind, QStringLiteral("combo"));
    QCOMPARE(ask.text, QStringLiteral("Select tag type for text parsing"));
    QCOMPARE(ask.entries, (QStringList{"Words", "Tags", "Blocks", "C++Doxy", "None (disable text parsing)"}));
    QCOMPARE(ask.extra, QStringList{"View Tags"});
    QCOMPARE(ask.current, preselected);
    QCOMPARE(cap.errors().join(QLatin1Char('\n')).contains(QLatin1String(":NA")), failedCheck);
    QCOMPARE(AppSettings::documentParser(), storedAfter);
}

void TstFormatCommands::hotspotServices()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    QVERIFY(!a1->hasHotspot());
    // Through the window services, as the popups call them.
    outlineServices().setHotspotColor(a1, 3);
    QCOMPARE(a1->hotspotLevel(), 1);
    QCOMPARE(int(a1->color()), 3);
    // The value 16 takes the hotspot away, and the colour goes back to 0 with it.
    outlineServices().setHotspotColor(a1, 16);
    QVERIFY(!a1->hasHotspot());
    QCOMPARE(int(a1->color()), 0);
    // Mark kind 0 on an item without hotspot: nothing.
    outlineServices().setHotspotMark(a1, 0, 2);
    QVERIFY(!a1->hasHotspot());
    outlineServices().setHotspotMark(a1, 2, 3);
    QCOMPARE(a1->hotspotKind(), 2);
    QCOMPARE(a1->hotspotLevel(), 3);
    // The parent keeps a list of its marked children. A count of exactly 1 catches a missing entry
    // as well as a double one, after the hotspot was set, removed and set again.
    QVERIFY(std::count(titled("T-A")->markedChildren().begin(), titled("T-A")->markedChildren().end(), a1) == 1);
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT hotspot FROM vlm_tree WHERE oid = %1").arg(a1->id()))
                 .toInt(),
             a1->hotspot());
    // Refused while a job runs.
    ot::HeldJobSlot job;
    // Without the held job this call would remove the hotspot, as it did above; that it is still
    // there shows the refusal.
    outlineServices().setHotspotColor(a1, 16);
    QVERIFY(a1->hasHotspot());
}

void TstFormatCommands::newItemPlace()
{
    Started s;
    QVERIFY(s.ok);
    OutlineMain* om = s.p.outline();
    QList<QStringList> placed;
    // Replaces the insertion dialog: the hook notes the proposed place, releases the item it was
    // given and returns null. Nothing enters the tree, so a childCount() read after the call still
    // equals the index proposed for the end.
    outlineDialogs().insertNewItem = [&placed](ktItem* item, ktTopic* parent, int index, int mode) {
        placed << QStringList{item->title(), parent->title(), QString::number(index), QString::number(mode)};
        item->release();
        return static_cast<ktTopic*>(nullptr);
    };
    RootTopic* root = dbp::dataDB()->root();
    // Nothing selected: the end of the outline root.
    s.p.scene()->clearSelection();
    om->insertNewItem(new ktTopic(QStringLiteral("n1")));
    QCOMPARE(placed.last(), (QStringList{"n1", root->title(), QString::number(root->childCount()), "0"}));

    // A project proposed inside a project climbs out of it.
    QVERIFY(ot::selectRow(s.p, shown("Plan the layout")));
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("P2"));
    ktTopic* parent = nullptr;
    // The value -2 is no expected result, so the mode of 0 checked below must have been written by
    // the call.
    int index = -2;
    int mode = -2;
    // This call just works out the place and hands the item to nobody, which is why the test
    // releases the project itself, unlike the items passed to insertNewItem.
    QCOMPARE(om->newItemInsertParam(project, &parent, &index, &mode), static_cast<ktTopic*>(root));
    QCOMPARE(parent, static_cast<ktTopic*>(root));
    QCOMPARE(mode, 0);
    project->release();

    // A task with a selection outside every project goes last into the
    // first project.
    QVERIFY(ot::selectRow(s.p, titled("A1")));
    auto* task = new ktTopic(QStringLiteral("t1"));
    // The to-do mark is what makes this topic a task; the plain topic n1 went to the root with
    // mode 0, while this one goes to a project with mode 2.
    task->setToDo(1, 0);
    om->insertNewItem(task);
    ktTopic* first = dbp::dataDB()->projectManager()->projectAt(0)->topic();
    QCOMPARE(placed.last(), (QStringList{"t1", first->title(), QString::number(first->childCount()), "2"}));

    // "New topic": a topic titled from the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("From the clipboard"));
    om->toggleNewTopic();
    QCOMPARE(placed.last().first(), QStringLiteral("From the clipboard"));
}

void TstFormatCommands::suggestedTitle()
{
    QClipboard* c = QGuiApplication::clipboard();
    c->setText(QStringLiteral("ab"));
    // Two characters are too few for a title, so the given default comes back. The last case shows
    // that three are enough once the blanks are trimmed.
    QCOMPARE(OutlineMain::suggestedTitle(QStringLiteral("<make a topic>")), QStringLiteral("<make a topic>"));
    c->setText(QStringLiteral("  ") + QString(200, QLatin1Char('x')));
    // The clipboard holds two blanks and 200 letters; the title loses the blanks and is cut to 126
    // characters.
    QCOMPARE(OutlineMain::suggestedTitle(QString()), QString(126, QLatin1Char('x')));
    c->setText(QStringLiteral("  abc  "));
    QCOMPARE(OutlineMain::suggestedTitle(QString()), QStringLiteral("abc"));
}

void TstFormatCommands::popupsFromTheContextMenu()
{
    Started s;
    QVERIFY(s.ok);
    QList<QPair<int, ktItem*>> opened;
    QPoint at;
    // Takes the place of the real popups and records what would be opened. It captures local
    // variables and is not reset by cleanup(), so it is removed again before the comparisons.
    setPopupOpener([&](PopupKind kind, const QPoint& pos, ktItem* item) {
        opened << qMakePair(int(kind), item);
        at = pos;
    });
    ktTopic* a1 = titled("A1");
    ot::onPopupMenu([](QMenu* m) { ot::chooseEntry(m, QStringLiteral("&ToDo")); });
    QVERIFY(rightClickRow(s.p, a1));
    ot::onPopupMenu([](QMenu* m) { ot::chooseEntry(m, QStringLiteral("Hotspot")); });
    QVERIFY(rightClickRow(s.p, a1));
    setPopupOpener({});
    QCOMPARE(opened, (QList<QPair<int, ktItem*>>{{int(PopupKind::ToDo), a1}, {int(PopupKind::Hotspot), a1}}));
    // Under the outline toolbar, 100 pixels in.
    QCOMPARE(at, s.w->outlineToolbar->mapToGlobal(QPoint(100, 0)));
}

void TstFormatCommands::linkMenuActions()
{
    Started s;
    QVERIFY(s.ok);
    OutlineMain* om = s.p.outline();
    VlmModel* model = mainModel();
    // Links join the tasks of a project.
    ktTopic* a1 = titled("Paint the walls");
    ktTopic* a2 = titled("Order the cabinets");
    QVERIFY(a1 && a2);
    QCOMPARE(a1->indexOfLinkTo(a2), -1);
    // The sample may already hold links from this task, so the later check expects one more than
    // this count and no fixed number.
    const int links = vlmtest::readFile(s.file(), QStringLiteral("SELECT count(*) FROM vlm_dlinks WHERE oid = %1").arg(a1->id())).toInt();
    model->setLinkStarter(a1);
    QAction act(nullptr);
    // The slot takes no argument and finds the item's id in the data of the action that triggered
    // it, so the test goes through a real action instead of calling the slot.
    connect(&act, &QAction::triggered, om, &OutlineMain::addDepenLinkToStarter);
    // Id 0 ("Cancel") drops the starter.
    act.setData(0);
    act.trigger();
    QVERIFY(!model->linkStarter());
    // A missing item: a failed check, the starter stays.
    model->setLinkStarter(a1);
    vlmtest::MessageCapture cap;
    act.setData(999999);
    act.trigger();
    QVERIFY(cap.contains(QStringLiteral("failed to locate loaded 999999")));
    QCOMPARE(model->linkStarter(), a1);
    // A link from the starter to the item, stored.
    act.setData(a2->id());
    act.trigger();
    // If the link is refused, the prompter's last text appears in the test output as the reason.
    QVERIFY2(a1->indexOfLinkTo(a2) >= 0, qPrintable(s.p.prompter.last().text));
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT count(*) FROM vlm_dlinks WHERE oid = %1").arg(a1->id()))
                 .toInt(),
             links + 1);
    // And removed again.
    model->setLinkStarter(a1);
    QAction remove(nullptr);
    connect(&remove, &QAction::triggered, om, &OutlineMain::removeDepenLinkFromStarter);
    remove.setData(a2->id());
    remove.trigger();
    QCOMPARE(a1->indexOfLinkTo(a2), -1);
    model->clearLinkStarter();
}

void TstFormatCommands::emptyTheRecycleBin()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* bin = ktTopic::recycleBinTopic();
    QVERIFY(bin);
    ktTopic* a1 = titled("A1");
    // A1 is taken from its old parent before the bin gets it, and the bin is then stored, so that
    // the row is in the file under the bin before emptying is tested.
    QVERIFY(titled("T-A")->removeChild(a1));
    QVERIFY(bin->appendChild(a1));
    QVERIFY(bin->ensurePersistant(1, 31));
    updateMainView(-1, false);
    // Noted now, because the topic itself may be gone after the bin is emptied and must not be
    // asked for its id then.
    const int id = a1->id();
    QVERIFY(ot::selectRow(s.p, bin));
    // Asked first; No keeps it.
    s.p.prompter.answer(dbp::Prompter::No);
    // With the bin selected, the "Delete" tool asks about emptying it instead of removing the bin
    // itself.
    QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("Delete")));
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Are you sure you want to empty Recycle Bin?"));
    QVERIFY(bin->hasChildren());
    QVERIFY(ot::selectRow(s.p, bin));
    s.p.prompter.answer(dbp::Prompter::Yes);
    QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("Delete")));
    QVERIFY(!bin->hasChildren());
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE oid = %1").arg(id)).toInt(), 0);

    // Not the recycle bin: refused with a failed check.
    vlmtest::MessageCapture cap;
    s.p.outline()->emptyRecycleBin(titled("T-B"));
    QVERIFY(cap.contains(QStringLiteral("expected recycle")));
    QVERIFY(titled("T-B")->hasChildren());
}

// The class is declared in a source file, so the generated meta-object code has to be included
// here. It needs the declaration alone; a slot may be defined further down.
QTEST_MAIN(TstFormatCommands)
#include "tst_format_commands.moc"

// The root has no row: marks given to it through the outline would live in
// memory only and be gone at the next open. It keeps the ones it has.
void TstFormatCommands::rootKeepsItsMarks()
{
    Started s;
    QVERIFY(s.ok);
    RootTopic* root = dbp::dataDB()->root();
    OutlineView* view = s.p.outline()->mainView();
    ProtoGItem* row = s.p.scene()->findGItem(root);
    QVERIFY(row);
    // The root is selected by a real click and the selection is verified, so that the unchanged
    // marks below cannot come from a command that had no item to work on.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->mapFromScene(row->gItem()->sceneBoundingRect().center()));
    QCOMPARE(s.p.scene()->selectedGItem(false), row);
    const int todo = root->toDo();
    const int color = root->color();
    // Edit / ToDo, and the first priority in its popup.
    QAction* toDo = nullptr;
    for (QAction* m : s.w->menuBar()->actions())
        if (m->text() == QStringLiteral("&Edit"))
            for (QAction* a : m->menu()->actions())
                if (a->text() == QStringLiteral("&ToDo"))
                    toDo = a;
    QVERIFY(toDo);
    bool chose = false;
    // Armed before the action is triggered, as the popup may hold up the caller while it is open.
    // The flag tells whether an entry was really clicked; without it, unchanged marks would prove
    // nothing.
    QTimer::singleShot(20, [&chose] {
        QWidget* shown = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        auto* popup = qobject_cast<PopupMenu*>(shown);
        const auto entries = popup ? vlmtest::popupEntries<ToDoSelectPanel::ToDoItem>(popup, 0)
                                   : QList<ToDoSelectPanel::ToDoItem*>();
        // Index 1 is used, so two entries are needed. With fewer, the popup is closed so that it
        // does not stay open, and the wait for the flag fails the test.
        if (entries.size() > 1) {
            vlmtest::clickPopupEntry(popup, entries[1]);
            chose = true;
        } else if (popup) {
            popup->close();
        }
    });
    toDo->trigger();
    QTRY_VERIFY(chose);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // Queued model work has to finish before the marks are compared, or a change arriving late
    // would go unnoticed.
    QVERIFY(vlmtest::settleModel());
    s.p.outline()->toggleRetired();
    s.p.outline()->setHotspotColor(root, 3);
    QCOMPARE(root->toDo(), todo);
    QCOMPARE(root->color(), color);
    QVERIFY(!root->isRetired());
    // The rest of the tree takes marks as before.
    ktTopic* a1 = titled("A1");
    QVERIFY(ot::selectRow(s.p, a1));
    // The same command works on an ordinary item, which shows that it was the root that was
    // refused and not the command that did nothing.
    s.p.outline()->toggleRetired();
    QVERIFY(a1->isRetired());
}
