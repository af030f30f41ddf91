// The search fronts (filter field, find box, replace box), the convert
// dialog and the notes-font dialog, driven by key and mouse events; what they
// change is read back from memory and from the file after a reload.
#include "dialogsfixture.h"
#include "test-cases.h"

#include "app/outline-filter.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/db-config.h"
#include "db/persistence.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/search-box.h"
#include "model/ktnote.h"
#include "sql-trace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using dt::DialogServices;
using dt::OnModal;

namespace {

QStringList comboTexts(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// The first comment is the one read. An item without any yields a null string, which still adds an
// entry when texts are gathered in a list, so a list that must match four texts also shows that no
// item lacking a note was walked.
QString noteText(ktItem* item)
{
    return item->firstComment() ? item->firstComment()->plainText() : QString();
}

// Counts the style changes a widget goes through.
class StyleChanges : public QObject {
public:
    // Style changes from before the construction are not counted. filterFieldStyle declares the
    // counter after the field, so the counter is destroyed first, and a destroyed QObject drops
    // out of the filter chain by itself.
    explicit StyleChanges(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::StyleChange;
        // The event is passed on: returning true would keep it from the widget, and the field
        // would then not react to the style change being counted.
        return false;
    }
};

// A small outline: two plain topics (one below the other), a project with
// one member, every one with a note.
struct Outline {
    // The four notes hold five occurrences of "foo" when case is ignored: one in Alpha, two in
    // Beta, one in the project and one in the member. The replace tests' counts and lists rest on
    // these texts, so changing a note here changes the expected numbers there.
    explicit Outline(at::AppDb& db)
    {
        a = dt::addNoteTopic(db, QStringLiteral("Alpha"), QStringLiteral("foo bar"));
        b = dt::addNoteTopic(db, QStringLiteral("Beta"), QStringLiteral("Foo and FOO"), a);
        project = dt::addNoteTopic(db, QStringLiteral("A project with a long title"), QStringLiteral("foo plan"));
        // Converted before the member is added, so that the member goes into a topic that is
        // already a project.
        project->convertTopicToProject();
        member = dt::addNoteTopic(db, QStringLiteral("Member"), QStringLiteral("foo task, x marks x"), project);
    }
    ktTopic* a;
    ktTopic* b;
    ktTopic* project;
    ktTopic* member;
};

} // namespace

class TstSearch : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    void cleanup()
    {
        // A deleteLater() takes effect once its event is delivered. Delivering those events first
        // destroys the closed boxes before the base class does its own cleanup.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The filter is shared state that outlives a test function. filterFieldStyle sets it, and
        // a check that fails there returns at once, before its own clear(), so the text is also
        // emptied here.
        outline_filter().text.clear();
        LiveObjectsTest::cleanup();
    }

    void filterFieldSignals();
    void filterFieldStyle();
    void scopeCombo_data();
    void scopeCombo();
    void findBox_data();
    void findBox();
    void replaceOverWholeDatabase_data();
    void replaceOverWholeDatabase();
    void replaceInProject();
    void replaceRefusedByTheFileKeepsNothing();
    void replaceCancelledChangesNothing();
    void convertDialogOffers_data();
    void convertDialogOffers();
    void convertDialogConverts_data();
    void convertDialogConverts();
    void fontDialogNeedsACheckBox();
    void fontDialogAppliesFamily();
    void fontDialogNonStandardSize();
};

void TstSearch::filterFieldSignals()
{
    SearchLineEdit edit;
    edit.show();
    QSignalSpy apply(&edit, &SearchLineEdit::applyCommand);
    QSignalSpy escape(&edit, &SearchLineEdit::escapeCommand);
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    QCOMPARE(apply.count(), 2); // every keystroke applies at once
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(apply.count(), 3);
    QTest::keyClick(&edit, Qt::Key_Enter); // the keypad's Enter is no Return
    QCOMPARE(apply.count(), 3);
    QCOMPARE(escape.count(), 0);
    QTest::keyClick(&edit, Qt::Key_Escape);
    QCOMPARE(escape.count(), 1);
    QCOMPARE(apply.count(), 3);
    QCOMPARE(edit.text(), QStringLiteral("ab"));
}

void TstSearch::filterFieldStyle()
{
    SearchLineEdit edit;
    edit.show();
    StyleChanges changes(&edit);
    // The field itself stays empty throughout: updateStyle() takes its colours from the text of
    // the shared filter, not from what is typed in the widget.
    outline_filter().text = QStringLiteral("x");
    edit.updateStyle();
    QCOMPARE(edit.styleSheet(), QStringLiteral("QLineEdit{background: red;color:black}"));
    // One new style sheet may raise more than one style event, so the number reached is kept
    // instead of being compared with 1. The second updateStyle() with the same filter must add
    // nothing to it.
    const int afterFirst = changes.count;
    QVERIFY(afterFirst > 0);
    edit.updateStyle();
    QCOMPARE(changes.count, afterFirst);
    outline_filter().text.clear();
    edit.updateStyle();
    QCOMPARE(edit.styleSheet(), QStringLiteral("QLineEdit{background: none;color:none}"));
    edit.restoreStyle();
    QCOMPARE(edit.styleSheet(), QString());
}

// Preset 1 asks for the topic's entry and 2 for the project's; when that entry is missing, or the
// preset is another number such as 3 or 7, "All Topics" becomes current. The last column tells
// whether the project's id is expected back.
void TstSearch::scopeCombo_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("preset");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("offersProject");
    const QString all = QStringLiteral("All Topics");
    QTest::newRow("no topic, preset 1") << QString() << 1 << QStringList{all} << all << false;
    QTest::newRow("no topic, preset 2") << QString() << 2 << QStringList{all} << all << false;
    QTest::newRow("plain topic, preset 1") << "a" << 1 << QStringList{"Topic 'Alpha'..", all} << "Topic 'Alpha'.."
                                           << false;
    QTest::newRow("plain topic, preset 2 falls back")
        << "a" << 2 << QStringList{"Topic 'Alpha'..", all} << all << false;
    // The topic's entry keeps the first 15 characters of the title and adds the dots: "A topic
    // with a long title" becomes "A topic with a ", the blank at the end included. The short
    // "Alpha" gets the same dots.
    QTest::newRow("long title cut to 15") << "long" << 3 << QStringList{"Topic 'A topic with a '..", all} << all
                                          << false;
    QTest::newRow("project topic itself")
        << "project" << 1
        << QStringList{"Topic 'A project with '..", "Project 'A project with a long title'", all}
        << "Topic 'A project with '.." << true;
    QTest::newRow("project member, preset 2")
        << "member" << 2 << QStringList{"Topic 'Member'..", "Project 'A project with a long title'", all}
        << "Project 'A project with a long title'" << true;
    QTest::newRow("unknown preset") << "member" << 7
                                    << QStringList{"Topic 'Member'..", "Project 'A project with a long title'", all}
                                    << all << true;
}

void TstSearch::scopeCombo()
{
    QFETCH(QString, selected);
    QFETCH(int, preset);
    QFETCH(QStringList, entries);
    QFETCH(QString, current);
    QFETCH(bool, offersProject);
    at::AppDb db;
    Outline o(db);
    DialogServices services;
    ktTopic* longTitle = dt::addNoteTopic(db, QStringLiteral("A topic with a long title"), QString());
    // An unknown key gives a null pointer, so the rows with an empty name run with no topic
    // selected.
    const QMap<QString, ktTopic*> topics{{"a", o.a}, {"project", o.project}, {"member", o.member}, {"long", longTitle}};
    services.selected = topics.value(selected);
    QComboBox combo;
    const int projectId = fillScopeCombo(&combo, preset);
    QCOMPARE(comboTexts(&combo), entries);
    QCOMPARE(combo.currentText(), current);
    QCOMPARE(projectId, offersProject ? o.project->id() : -1);
    // The id must also be a positive one. If the stored project had the id -1, the comparison
    // above would hold even though no project was offered.
    QVERIFY(!offersProject || projectId > 0);
}

void TstSearch::findBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("searched");
    // Of the four notes, the member's "foo task, x marks x" alone holds "marks", hence the single
    // hit expected later. The blanks check that the text is trimmed before it is searched.
    QTest::newRow("a text, blanks around") << "  marks " << true;
    QTest::newRow("blanks only") << "   " << false;
}

void TstSearch::findBox()
{
    QFETCH(QString, typed);
    QFETCH(bool, searched);
    at::AppDb db;
    Outline o(db);
    DialogServices services;
    VlmModel model;
    QPointer<SearchBox> seen;
    // The handler has to be set up before the box is opened, because openSearchBox() comes back
    // after the box has been answered. A check that fails inside leaves the lambda and not the
    // test function, so drive.ran() and the results are checked again outside.
    OnModal<SearchBox> drive([&](SearchBox* box) {
        seen = box;
        QCOMPARE(box->findEdit->text(), QStringLiteral("old"));
        QVERIFY(box->findEdit->hasFocus());
        dt::typeInto(box->findEdit, typed);
        dt::click(box->okButton);
    });
    openSearchBox(QStringLiteral("old"), 3);
    QVERIFY(drive.ran());
    QVERIFY(seen);
    QVERIFY(!seen->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!seen); // the box deleted itself
    if (searched) {
        QCOMPARE(model.searchText(), QStringLiteral("marks"));
        QCOMPARE(int(model.listItems().size()), 1);
        QCOMPARE(model.listItems().front(), static_cast<ktItem*>(o.member));
    } else {
        // A search for blanks alone is dropped: the model keeps an empty search text, and the
        // "old" the box was opened with is not searched either.
        QCOMPARE(model.searchText(), QString());
        QVERIFY(model.listItems().empty());
    }
}

// Expected texts are listed in sorted order because the test sorts what it reads from memory.
// QString sorts by character code, so "Foo and FOO" with its capital comes before "foo bar". The
// topic count in the message is 4 in each row, even with no match: it counts topics looked
// through, not topics changed.
void TstSearch::replaceOverWholeDatabase_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");
    // Case is ignored; the replacement loses its blanks; a replacement that
    // holds the text is not replaced again.
    QTest::newRow("foo to baz") << " foo" << "  baz " << QStringList{"baz and baz", "baz bar", "baz plan",
                                                                     "baz task, x marks x"}
                                << "Replaced 5 occurrence(s) in 4 topic(s)";
    QTest::newRow("x to xx") << "x" << "xx" << QStringList{"Foo and FOO", "foo bar", "foo plan",
                                                           "foo task, xx marks xx"}
                             << "Replaced 2 occurrence(s) in 4 topic(s)";
    QTest::newRow("no match") << "absent" << "y" << QStringList{"Foo and FOO", "foo bar", "foo plan",
                                                                 "foo task, x marks x"}
                              << "Replaced 0 occurrence(s) in 4 topic(s)";
}

void TstSearch::replaceOverWholeDatabase()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    at::AppDb db;
    {
        // The pointers in the outline are good only for the open database. This block ends the
        // model, the services and the trace before reopen(), and the reloaded notes are reached
        // from the root again.
        Outline o(db);
        DialogServices services;
        VlmModel model;
        vlmtest::ScriptedPrompter prompter;
        vlmtest::SqlTrace trace(dbp::dataDB()->connection());
        OnModal<ReplaceBox> drive([&](ReplaceBox* box) {
            QVERIFY(box->fromEdit->hasFocus());
            QCOMPARE(box->scopeCombo->currentText(), QStringLiteral("All Topics"));
            dt::typeInto(box->fromEdit, from);
            dt::typeInto(box->toEdit, to);
            dt::click(box->okButton);
        });
        openReplaceBox(QString(), QString(), 3);
        QVERIFY(drive.ran());
        QCOMPARE(prompter.count(QStringLiteral("message")), 1);
        QCOMPARE(prompter.last().text, message);
        QStringList inMemory{noteText(o.a), noteText(o.b), noteText(o.project), noteText(o.member)};
        inMemory.sort();
        QCOMPARE(inMemory, texts);
        // The window's connection writes no note: a job writes them all in
        // one unit on its own.
        QCOMPARE(trace.startingWith(QStringLiteral("UPDATE vlm_notes")), QStringList());
    }
    QCOMPARE(dt::storedPlainTexts(db.path()), texts);
    QVERIFY(db.reopen());
    QStringList reloaded;
    std::vector<ktItem*> items;
    db.root()->collectDescendants(items);
    for (ktItem* item : items)
        reloaded << noteText(item);
    reloaded.sort();
    QCOMPARE(reloaded, texts);
}

void TstSearch::replaceInProject()
{
    at::AppDb db;
    Outline o(db);
    DialogServices services;
    services.selected = o.member;
    VlmModel model;
    vlmtest::ScriptedPrompter prompter;
    OnModal<ReplaceBox> drive([&](ReplaceBox* box) {
        QCOMPARE(comboTexts(box->scopeCombo),
                 (QStringList{"Topic 'Member'..", "Project 'A project with a long title'", "All Topics"}));
        QCOMPARE(box->scopeCombo->currentText(), QStringLiteral("All Topics"));
        box->scopeCombo->setFocus();
        // "All Topics" is the third entry, so one step up lands on the project. The focus has to
        // be set first, and choosing by key goes through the combo as a user would.
        QTest::keyClick(box->scopeCombo, Qt::Key_Up);
        QCOMPARE(box->scopeCombo->currentText(), QStringLiteral("Project 'A project with a long title'"));
        dt::typeInto(box->fromEdit, QStringLiteral("foo"));
        dt::typeInto(box->toEdit, QStringLiteral("bar"));
        dt::click(box->okButton);
    });
    openReplaceBox(QString(), QString(), 3);
    QVERIFY(drive.ran());
    // The project's descendants only: not the project's own note.
    QCOMPARE(prompter.last().text,
             QStringLiteral("Replaced 1 occurrence(s) in 1 topic(s) of 'A project with a long title' project"));
    QCOMPARE(noteText(o.member), QStringLiteral("bar task, x marks x"));
    QCOMPARE(noteText(o.project), QStringLiteral("foo plan"));
    QCOMPARE(noteText(o.a), QStringLiteral("foo bar"));
    // Alpha and Beta also hold "foo" but lie outside the project, so they keep their texts in the
    // file. The capital F again sorts first, ahead of "bar task".
    QCOMPARE(dt::storedPlainTexts(db.path()),
             (QStringList{"Foo and FOO", "bar task, x marks x", "foo bar", "foo plan"}));
}

void TstSearch::replaceRefusedByTheFileKeepsNothing()
{
    at::AppDb db;
    Outline o(db);
    DialogServices services;
    VlmModel model;
    vlmtest::ScriptedPrompter prompter;
    vlmtest::MessageCapture log;
    const QStringList before = dt::storedPlainTexts(db.path());
    // The last note the walk reaches cannot be written (a trigger of the
    // file: the job that writes the notes has a connection of its own).
    QSqlQuery q(dbp::dataDB()->connection());
    // Just the member's note contains "task", so its update alone is refused. In SQLite,
    // RAISE(ABORT) undoes the refused statement but leaves earlier changes of the same transaction
    // in place, so an unchanged file shows that the whole unit was taken back.
    QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON vlm_notes "
                                  "WHEN NEW.note_plain_text LIKE '%task%' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    OnModal<ReplaceBox> drive([&](ReplaceBox* box) {
        dt::typeInto(box->fromEdit, QStringLiteral("foo"));
        dt::typeInto(box->toEdit, QStringLiteral("bar"));
        dt::click(box->okButton);
    });
    openReplaceBox(QString(), QString(), 3);
    QVERIFY(drive.ran());
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse")));
    QCOMPARE(dt::storedPlainTexts(db.path()), before);
    // Notes in memory must match the file: Alpha and Beta, whose own texts the trigger does not
    // refuse, must show their old text as well.
    QCOMPARE(noteText(o.a), QStringLiteral("foo bar"));
    QCOMPARE(noteText(o.b), QStringLiteral("Foo and FOO"));
    QCOMPARE(noteText(o.member), QStringLiteral("foo task, x marks x"));
    QVERIFY(db.reopen());
    std::vector<ktItem*> items;
    db.root()->collectDescendants(items);
    QStringList reloaded;
    for (ktItem* item : items)
        reloaded << noteText(item);
    reloaded.sort();
    QCOMPARE(reloaded, before);
}

void TstSearch::replaceCancelledChangesNothing()
{
    at::AppDb db;
    Outline o(db);
    DialogServices services;
    vlmtest::ScriptedPrompter prompter;
    OnModal<ReplaceBox> drive([&](ReplaceBox* box) {
        dt::typeInto(box->fromEdit, QStringLiteral("foo"));
        dt::click(box->cancelButton);
    });
    openReplaceBox(QString(), QString(), 3);
    QVERIFY(drive.ran());
    QCOMPARE(prompter.asked().size(), 0);
    QCOMPARE(noteText(o.a), QStringLiteral("foo bar"));
}

// An empty reason goes with an enabled button. An empty header, as for the root, means that the
// header is not checked.
void TstSearch::convertDialogOffers_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("header");
    QTest::newRow("project") << "project" << "Convert Project to generic topic" << true << QString()
                             << "Project: A project with a long title";
    QTest::newRow("plain topic") << "a" << "Convert generic topic to Project" << true << QString() << "Topic: Alpha";
    QTest::newRow("root") << "root" << "Convert generic topic to Project" << false << "Topic is the Root."
                          << QString();
    QTest::newRow("project member")
        << "member" << "Convert generic topic to Project" << false
        << "Topic is member of a project. Nested projects not allowed. Move topic outside of the project first."
        << "Topic: Member";
    QTest::newRow("closed database") << "detached" << "Convert generic topic to Project" << false
                                     << "Database is not connected." << "Topic: Loose";
}

void TstSearch::convertDialogOffers()
{
    QFETCH(QString, which);
    QFETCH(QString, button);
    QFETCH(bool, enabled);
    QFETCH(QString, reason);
    QFETCH(QString, header);
    // This topic is never added to a database, so the Ref is what keeps it alive until the dialog,
    // declared later, is gone.
    vlmtest::Ref<ktTopic> loose(new ktTopic(QStringLiteral("Loose")));
    std::unique_ptr<at::AppDb> db;
    std::unique_ptr<Outline> o;
    ktTopic* topic = loose.get();
    // The "detached" row opens no database at all, which is the state its reason text describes.
    // The other rows build the outline, and "root" is what remains after the three named topics.
    if (which != "detached") {
        db.reset(new at::AppDb);
        o.reset(new Outline(*db));
        topic = which == "project" ? o->project : which == "a" ? o->a : which == "member" ? o->member : db->root();
    }
    ConvertDlg dlg(topic);
    dlg.show();
    QCOMPARE(dlg.convertButton->text(), button);
    QCOMPARE(dlg.convertButton->isEnabled(), enabled);
    QCOMPARE(dlg.reasonLabel ? dlg.reasonLabel->text() : QString(), reason);
    if (dlg.reasonLabel)
        QCOMPARE(dlg.reasonLabel->styleSheet(), QStringLiteral("QLabel { color : red; }"));
    const QList<QPushButton*> buttons = dlg.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 2); // one convert button, and Cancel
    if (!header.isEmpty()) {
        bool found = false;
        for (QLabel* l : dlg.findChildren<QLabel*>())
            found = found || l->text() == header;
        QVERIFY2(found, qPrintable(header));
    }
}

// In the file, subtype 2 is a project and 0 a plain topic. The rows that do not convert expect the
// value the topic began with: 0 for "a", 2 for "project".
void TstSearch::convertDialogConverts_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("converted");
    QTest::addColumn<int>("storedSubtype");
    QTest::newRow("topic to project") << "a" << "convert" << true << 2;
    QTest::newRow("project to topic") << "project" << "convert" << true << 0;
    QTest::newRow("cancel") << "a" << "cancel" << false << 0;
    QTest::newRow("window closed") << "project" << "close" << false << 2;
    QTest::newRow("escape") << "a" << "escape" << false << 0;
}

void TstSearch::convertDialogConverts()
{
    QFETCH(QString, which);
    QFETCH(QString, action);
    QFETCH(bool, converted);
    QFETCH(int, storedSubtype);
    at::AppDb db;
    Outline o(db);
    ktTopic* topic = which == "a" ? o.a : o.project;
    const int oid = topic->id();
    OnModal<ConvertDlg> drive([&](ConvertDlg* dlg) {
        if (action == "convert")
            dt::click(dlg->convertButton);
        else if (action == "cancel")
            dt::click(dlg->cancelButton);
        else if (action == "escape")
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            dlg->close();
    });
    ktTopic* result = runConvertDialog(topic);
    QVERIFY(drive.ran());
    // A conversion works on the topic in place and returns that same object; the other ways out of
    // the dialog return null.
    QCOMPARE(result, converted ? topic : nullptr);
    // Queried from the file before the reopen, so the new subtype must be stored when the dialog
    // returns and not at closing time.
    QCOMPARE(lt::queryFile(db.path(), QStringLiteral("SELECT subtype FROM vlm_tree WHERE oid=%1").arg(oid)).toInt(),
             storedSubtype);
    QVERIFY(db.reopen());
    ktTopic* reloaded = dbp::topicByOid(oid);
    QVERIFY(reloaded);
    QCOMPARE(reloaded->folderType(), storedSubtype);
}

void TstSearch::fontDialogNeedsACheckBox()
{
    at::AppDb db;
    vlmtest::ScriptedPrompter prompter;
    bool stillOpen = false;
    OnModal<FormatFontDlg> drive([&](FormatFontDlg* dlg) {
        QVERIFY(!dlg->fontCombo->isEnabled());
        QVERIFY(!dlg->sizeCombo->isEnabled());
        dt::click(dlg->okButton);
        // The state right after the OK click is what counts. Cancel closes the dialog later, so
        // its visibility could not be judged after formatNotesFont() returns.
        stillOpen = dlg->isVisible();
        dt::tick(dlg->sizeCheck);
        QVERIFY(dlg->sizeCombo->isEnabled());
        dt::tick(dlg->sizeCheck);
        QVERIFY(!dlg->sizeCombo->isEnabled());
        dt::click(dlg->cancelButton);
    });
    formatNotesFont();
    QVERIFY(drive.ran());
    QVERIFY(stillOpen);
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(prompter.last().text, QStringLiteral("Check box on the left to apply changes."));
}

void TstSearch::fontDialogAppliesFamily()
{
    at::AppDb db;
    AppSettings::load();
    Outline o(db);
    DialogServices services;
    VlmModel model;
    vlmtest::ScriptedPrompter prompter;
    QFontComboBox probe;
    // The last family in the combo is used, and at least two are required, so the dialog cannot
    // show the right name merely because it starts on its first entry.
    QVERIFY(probe.count() > 1);
    const QString family = probe.itemText(probe.count() - 1);
    AppSettings::setFontFamily(family);
    AppSettings::setFontSize(14);
    OnModal<FormatFontDlg> drive([&](FormatFontDlg* dlg) {
        // The stored choice is shown; with no current topic the scope is the
        // whole database.
        QCOMPARE(dlg->fontCombo->currentText(), family);
        QCOMPARE(dlg->sizeCombo->currentText(), QStringLiteral("14"));
        QCOMPARE(dlg->scopeCombo->currentText(), QStringLiteral("All Topics"));
        QCOMPARE(dlg->sizeCombo->count(), QFontDatabase::standardSizes().size());
        dt::tick(dlg->fontCheck);
        dt::click(dlg->okButton);
    });
    formatNotesFont();
    QVERIFY(drive.ran());
    QCOMPARE(prompter.last().text, QStringLiteral("Formated 4 notes(s) in 4 topic(s)"));
    QCOMPARE(DbConfig::stringValue(dbp::dataDB()->connection(), QStringLiteral("font-family"), QString()), family);
    // The doubled quotes are SQL's way to write one quote inside a literal, so the pattern looks
    // for font-family:'Name'. arg() fills in %1 alone and leaves the other percent signs as LIKE
    // wildcards.
    const QString like = QStringLiteral("SELECT count(*) FROM vlm_notes WHERE note_text LIKE '%font-family:''%1''%'");
    QCOMPARE(lt::queryFile(db.path(), like.arg(family)).toInt(), 4);
    // The size was not asked for.
    QCOMPARE(lt::queryFile(db.path(), QStringLiteral("SELECT count(*) FROM vlm_notes WHERE note_text LIKE "
                                                     "'%font-size:14pt%'"))
                 .toInt(),
             0);
}

void TstSearch::fontDialogNonStandardSize()
{
    at::AppDb db;
    AppSettings::load();
    Outline o(db);
    DialogServices services;
    services.selected = o.a;
    VlmModel model;
    vlmtest::ScriptedPrompter prompter;
    AppSettings::setFontSize(13.5);
    OnModal<FormatFontDlg> drive([&](FormatFontDlg* dlg) {
        // 13.5 is not among Qt's standard sizes, which fill the combo, so no entry matches and the
        // index is -1.
        QCOMPARE(dlg->sizeCombo->currentIndex(), -1);
        QCOMPARE(dlg->scopeCombo->currentText(), QStringLiteral("Topic 'Alpha'.."));
        // The whole database instead of the note being edited.
        dlg->scopeCombo->setFocus();
        // With a plain topic selected the combo holds two entries, and one step down leads from
        // the topic to the whole database.
        QTest::keyClick(dlg->scopeCombo, Qt::Key_Down);
        QCOMPARE(dlg->scopeCombo->currentText(), QStringLiteral("All Topics"));
        dt::tick(dlg->sizeCheck);
        dt::click(dlg->okButton);
    });
    formatNotesFont();
    QVERIFY(drive.ran());
    // A format with nothing in it: the size stays what it was.
    QCOMPARE(AppSettings::fontSize(), 13.5);
    QCOMPARE(prompter.last().text, QStringLiteral("Formated 4 notes(s) in 4 topic(s)"));
    QCOMPARE(noteText(o.a), QStringLiteral("foo bar"));
}

QTEST_MAIN(TstSearch)
#include "tst_search.moc"
