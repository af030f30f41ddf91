// Global note formatting, replace and search: the scopes and their
// messages, the progress display, the refusals, the notes written by a
// job in one unit, a file that refuses the changes, an item deleted and a
// note edited during the run, and a close while the job writes. Every
// write is checked in the file after reopening it.
#include "../lifecycle/lifecyclefixture.h"
#include "app/global-text.h"
#include "app/vlm-model.h"
#include "appfixture.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "faults.h"
#include "model/ktnote-doc.h"
#include "scripted-prompter.h"
#include "sql-trace.h"
#include "sync/bk-job.h"
#include "sync/note-texts-write.h"

#include <QSqlError>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <optional>

using at::AppDb;
using at::FakeCard;
using at::RecordingServices;

namespace {

// Records the progress calls the operations make.
class ProgressWindow : public QObject {
    Q_OBJECT
public:
    QStringList calls;
    // Called at each value, after it is recorded.
    std::function<void(int)> onValue;
    // Called at each range, after it is recorded.
    std::function<void(int max)> onRange;
public slots:
    void progressStarted(const QString& label) { calls << QStringLiteral("started(%1)").arg(label); }
    void progressSetRange(int min, int max)
    {
        calls << QStringLiteral("range(%1,%2)").arg(min).arg(max);
        if (onRange)
            onRange(max);
    }
    void progressSetCanCancel(bool can) { calls << QStringLiteral("cancel(%1)").arg(can); }
    void progressSetValue(int v)
    {
        calls << QStringLiteral("value(%1)").arg(v);
        if (onValue)
            onValue(v);
    }
    void progressFinished(int request, int id) { calls << QStringLiteral("finished(%1,%2)").arg(request).arg(id); }
    void progressCleanUp() { calls << QStringLiteral("cleanUp"); }
};

class TextServices : public RecordingServices {
public:
    ProgressWindow window;
    // Called whenever the window is looked up (the progress calls do).
    std::function<void()> onLookUp;
    QObject* mainWindow() override
    {
        if (onLookUp)
            onLookUp();
        return &window;
    }
};

// A note card with a real editor on its item's first note.
class EditorCard : public FakeCard {
public:
    explicit EditorCard(ktItem* item) : FakeCard(item)
    {
        editor.setHtml(item->firstComment()->html());
        editor.show();
    }
    QTextEdit* textEditor() override { return &editor; }
    void startCursorAnimation() override { ++animations; }
    QTextEdit editor;
    int animations = 0;
};

// The plain text of an item's first note.
QString noteText(const QString& title);


QString noteText(const QString& title)
{
    ktTopic* t = at::findTopic(title);
    return t && t->firstComment() ? t->firstComment()->plainText() : QStringLiteral("<none>");
}

// The font family at the end of an item's first note.
QString noteFamily(const QString& title)
{
    QTextDocument doc;
    doc.setHtml(at::findTopic(title)->firstComment()->html());
    QTextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    return c.charFormat().fontFamily();
}

QTextCharFormat courier()
{
    QTextCharFormat f;
    f.setFontFamily(QStringLiteral("Courier Test"));
    f.setFontPointSize(17);
    return f;
}

// root: proj (note) { t1 (note "x one x"), t2 (two notes), empty { } }, other (note)
struct NotesDb {
    AppDb db;
    ktTopic* proj;
    ktTopic* t1;
    ktTopic* t2;
    ktTopic* empty;
    ktTopic* other;

    NotesDb()
    {
        proj = note(db.add(QStringLiteral("proj")), QStringLiteral("project x note"));
        t1 = note(db.add(QStringLiteral("t1"), proj), QStringLiteral("x one X"));
        t2 = note(db.add(QStringLiteral("t2"), proj), QStringLiteral("second x"));
        t2->addComment(new ktComment(QStringLiteral("<p>third xx</p>"), QStringLiteral("third xx")));
        t2->addComment(new ktComment());
        VLM_STORED(t2->ensurePersistant(0, ktItem::pf_ALL));
        empty = db.add(QStringLiteral("empty"), proj);
        other = note(db.add(QStringLiteral("other")), QStringLiteral("other x"));
    }
    static ktTopic* note(ktTopic* t, const QString& text)
    {
        t->setNoteFromText(text);
        VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
        return t;
    }
};

// The texts the box said, in order.
QStringList messages(const vlmtest::ScriptedPrompter& prompter)
{
    QStringList said;
    for (const auto& a : prompter.asked())
        if (a.kind == QLatin1String("message"))
            said << a.text;
    return said;
}

QStringList noteTexts(const ktItem* item)
{
    QStringList out;
    for (const snc::comment* c : item->comments())
        out << static_cast<const ktComment*>(c)->plainText();
    return out;
}

} // namespace

class TstGlobalText : public QObject {
    Q_OBJECT

private slots:
    void formatTopicScope();
    void formatWholeDatabaseSilently();
    void formatTopicWithoutDescendants();
    void formatInsideACallersUnit();
    void replaceWholeDatabase();
    void replaceInProject();
    void replaceInEditorCounts_data();
    void replaceInEditorCounts();
    void editorScope();
    void refusals_data();
    void refusals();
    void jobWritesTheNotesStampedAsEdits();
    void editMadeMeanwhileIsKept_data();
    void editMadeMeanwhileIsKept();
    void notesOfAnyStoredBytes_data();
    void notesOfAnyStoredBytes();
    void rowChangedMeanwhileIsLeftAndSaid_data();
    void rowChangedMeanwhileIsLeftAndSaid();
    void closeWhileTheJobWrites();
    void jobEndedBeforeTheWaitBegins();
    void refusedCommitKeepsOldTexts();
    void itemDeletedDuringRun();
    void searchInEditor();
    void searchListScopes();
    void searchBeyondOneRead();
};

void TstGlobalText::formatTopicScope()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    gui::formatGlobalText(courier(), 2, n.proj->id(), false);
    // t1 1 note, t2 2 notes with text, empty none: 3 notes in 3 topics.
    QCOMPARE(prompter.last().text, QStringLiteral("Formated 3 notes(s) in 3 topic(s) of 'proj' project"));
    QCOMPARE(services.window.calls.mid(0, 3),
             QStringList({"started(Running format on 3 item(s))", "range(0,3)", "cancel(0)"}));
    QVERIFY(services.window.calls.contains(QStringLiteral("value(3)")));
    QVERIFY(services.window.calls.contains(QStringLiteral("finished(0,-1)")));

    QVERIFY(n.db.reopen());
    QCOMPARE(noteFamily(QStringLiteral("t1")), QStringLiteral("Courier Test"));
    QCOMPARE(noteFamily(QStringLiteral("t2")), QStringLiteral("Courier Test"));
    QCOMPARE(noteTexts(at::findTopic(QStringLiteral("t2"))), QStringList({"second x", "third xx", ""}));
    QVERIFY(noteFamily(QStringLiteral("proj")) != QStringLiteral("Courier Test"));
    QVERIFY(noteFamily(QStringLiteral("other")) != QStringLiteral("Courier Test"));
}

void TstGlobalText::formatWholeDatabaseSilently()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    // The first start of a sample database formats this way.
    gui::formatGlobalText(courier(), 0, -1, true);
    QCOMPARE(prompter.asked().size(), 0);
    QCOMPARE(services.window.calls.mid(0, 3),
             QStringList({"started(Running format on 5 item(s))", "range(0,5)", "cancel(0)"}));

    QVERIFY(n.db.reopen());
    for (const char* t : {"proj", "t1", "t2", "other"})
        QCOMPARE(noteFamily(QLatin1String(t)), QStringLiteral("Courier Test"));

    gui::formatGlobalText(courier(), 3, -1, false);
    QCOMPARE(prompter.last().text, QStringLiteral("Formated 5 notes(s) in 5 topic(s)"));
}

void TstGlobalText::formatTopicWithoutDescendants()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    gui::formatGlobalText(courier(), 2, n.other->id(), false);
    QCOMPARE(prompter.last().text, QStringLiteral("Formated 0 notes(s) in 0 topic(s) of 'other' project"));
    QVERIFY(n.db.reopen());
    QVERIFY(noteFamily(QStringLiteral("other")) != QStringLiteral("Courier Test"));
}

void TstGlobalText::formatInsideACallersUnit()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    // The first start formats a copied sample inside the unit that also
    // records it done: the notes go into that unit.
    {
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        QVERIFY(unit.isActive());
        QVERIFY(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_notes"), dbp::dataDB()->connection()) > 0);
        gui::formatGlobalText(courier(), 3, -1, true);
        QCOMPARE(noteFamily(QStringLiteral("t1")), QStringLiteral("Courier Test"));
        unit.rollback();
    }
    // Memory follows the file back.
    QCOMPARE(n.t1->firstComment()->plainText(), QStringLiteral("x one X"));
    QVERIFY(noteFamily(QStringLiteral("t1")) != QStringLiteral("Courier Test"));
    QVERIFY(n.db.reopen());
    QVERIFY(noteFamily(QStringLiteral("t1")) != QStringLiteral("Courier Test"));
    {
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        gui::formatGlobalText(courier(), 3, -1, true);
        QVERIFY(unit.commit());
    }
    QVERIFY(n.db.reopen());
    for (const char* t : {"proj", "t1", "t2", "other"})
        QCOMPARE(noteFamily(QLatin1String(t)), QStringLiteral("Courier Test"));
}

void TstGlobalText::replaceWholeDatabase()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    // x by xx: each occurrence doubled once; case ignored.
    gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("xx"), 3, -1);
    QCOMPARE(prompter.last().text, QStringLiteral("Replaced 7 occurrence(s) in 5 topic(s)"));
    QCOMPARE(services.window.calls.at(0), QStringLiteral("started(Running replace on 5 item(s))"));

    QVERIFY(n.db.reopen());
    QCOMPARE(noteText(QStringLiteral("proj")), QStringLiteral("project xx note"));
    QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("xx one xx"));
    QCOMPARE(noteTexts(at::findTopic(QStringLiteral("t2"))), QStringList({"second xx", "third xxxx", ""}));
    QCOMPARE(noteText(QStringLiteral("other")), QStringLiteral("other xx"));
}

void TstGlobalText::replaceInProject()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    gui::replaceGlobalText(QStringLiteral("second"), QStringLiteral("2nd"), 2, n.proj->id());
    QCOMPARE(prompter.last().text, QStringLiteral("Replaced 1 occurrence(s) in 3 topic(s) of 'proj' project"));
    gui::replaceGlobalText(QStringLiteral("absent"), QStringLiteral("-"), 2, n.proj->id());
    QCOMPARE(prompter.last().text, QStringLiteral("Replaced 0 occurrence(s) in 3 topic(s) of 'proj' project"));
    QVERIFY(n.db.reopen());
    QCOMPARE(noteTexts(at::findTopic(QStringLiteral("t2"))), QStringList({"2nd x", "third xx", ""}));
}

void TstGlobalText::replaceInEditorCounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("result");
    QTest::newRow("grows") << "x and x" << "x" << "xx" << 2 << "xx and xx";
    QTest::newRow("case ignored") << "Cat cAT" << "cat" << "dog" << 2 << "dog dog";
    QTest::newRow("inside words") << "concatenate" << "cat" << "-" << 1 << "con-enate";
    QTest::newRow("shrinks") << "aaaa" << "aa" << "a" << 2 << "aa";
    QTest::newRow("none") << "abc" << "z" << "y" << 0 << "abc";
    QTest::newRow("empty search") << "abc" << "" << "y" << 0 << "abc";
    QTest::newRow("to nothing") << "a-b-c" << "-" << "" << 2 << "abc";
}

void TstGlobalText::replaceInEditorCounts()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(int, count);
    QFETCH(QString, result);
    QTextEdit editor;
    editor.setPlainText(text);
    QTextCursor end = editor.textCursor();
    end.movePosition(QTextCursor::End);
    editor.setTextCursor(end);
    QCOMPARE(gui::replaceInEditor(&editor, search, replacement), count);
    QCOMPARE(editor.toPlainText(), result);
}

void TstGlobalText::editorScope()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    EditorCard card(n.t1);
    services.policy = 8;
    services.noteCard = &card;

    // No occurrence: the count 0, and the note is stored all the same.
    gui::replaceGlobalText(QStringLiteral("absent"), QStringLiteral("-"), 1, -1);
    QCOMPARE(prompter.last().text, QStringLiteral("Replaced 0 occurrence(s) in selected topic"));
    QCOMPARE(n.t1->firstComment()->html(), card.editor.toHtml().trimmed());

    gui::replaceGlobalText(QStringLiteral("one"), QStringLiteral("1"), 1, -1);
    QCOMPARE(prompter.last().text, QStringLiteral("Replaced 1 occurrence(s) in selected topic"));
    QCOMPARE(card.editor.toPlainText(), QStringLiteral("x 1 X"));

    // Format: the whole editor document, stored, no message.
    const int asked = prompter.asked().size();
    gui::formatGlobalText(courier(), 1, -1, false);
    QCOMPARE(prompter.asked().size(), asked);
    QVERIFY(n.db.reopen());
    QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("x 1 X"));
    QCOMPARE(noteFamily(QStringLiteral("t1")), QStringLiteral("Courier Test"));
    // The other notes were not touched.
    QCOMPARE(noteText(QStringLiteral("other")), QStringLiteral("other x"));
}

void TstGlobalText::refusals_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<int>("oid"); // -2: a topic that does not exist
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("line");    // failed-check line, or empty
    QTest::addColumn<QString>("message"); // box, or empty
    QTest::newRow("closed") << 3 << -1 << "closed" << ":expected attached DB" << "";
    QTest::newRow("job") << 3 << -1 << "job" << ""
                         << "Backgound Job 'import0/0' is running. Please wait or stop process execution.";
    QTest::newRow("no oid") << 2 << -1 << "" << ":expected valid ID" << "";
    QTest::newRow("unknown oid") << 2 << -2 << "" << ":failed to lookup topic: 987654" << "";
    QTest::newRow("scope 5") << 5 << -1 << "" << "" << "";
    QTest::newRow("no editor") << 1 << -1 << "" << "" << "";
}

void TstGlobalText::refusals()
{
    QFETCH(int, scope);
    QFETCH(int, oid);
    QFETCH(QString, state);
    QFETCH(QString, line);
    QFETCH(QString, message);
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    const QString before = n.t1->firstComment()->html();
    if (oid == -2)
        oid = 987654;
    if (state == QLatin1String("closed"))
        dbp::closeDataDB(false);
    if (state == QLatin1String("job"))
        QVERIFY(dbp::beginBKJob(QStringLiteral("import")));

    for (int op = 0; op < 2; ++op) {
        vlmtest::MessageCapture capture;
        const int asked = prompter.asked().size();
        if (op == 0)
            gui::formatGlobalText(courier(), scope, oid, false);
        else
            gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("y"), scope, oid);
        if (line.isEmpty()) {
            QCOMPARE(capture.errors(), QStringList());
        } else {
            // (The lookup of an unknown id has a line of its own first.)
            const QString last = capture.errors().value(capture.errors().size() - 1);
            QVERIFY2(last.endsWith(line), qPrintable(capture.errors().join('\n')));
            QVERIFY(last.startsWith(QLatin1String("[error]misc:")));
            QCOMPARE(capture.count(line), 1);
        }
        if (message.isEmpty()) {
            QCOMPARE(prompter.asked().size(), asked);
        } else {
            QCOMPARE(prompter.asked().size(), asked + 1);
            QCOMPARE(prompter.last().text, message);
        }
        QVERIFY(!services.window.calls.join(QLatin1Char(' ')).contains(QLatin1String("range(")));
    }
    if (state == QLatin1String("job"))
        dbp::abandonBKJob();
    if (state != QLatin1String("closed")) {
        QVERIFY(n.db.reopen());
        QCOMPARE(at::findTopic(QStringLiteral("t1"))->firstComment()->html(), before);
    }
}

void TstGlobalText::jobWritesTheNotesStampedAsEdits()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    auto* blank = static_cast<ktComment*>(n.t2->comments().at(2));
    const int blankMdc = blank->mdc();
    // An edit of a note stamps it from the database counter.
    const int stamp = n.db.root()->syncDB()->mdc + 1;
    QVERIFY(blankMdc != stamp);
    vlmtest::SqlTrace trace(dbp::dataDB()->connection());
    gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("y"), 3, -1);
    QCOMPARE(prompter.last().text, QStringLiteral("Replaced 7 occurrence(s) in 5 topic(s)"));
    // The window's connection wrote no note and began no unit: the job did.
    QCOMPARE(trace.startingWith(QStringLiteral("UPDATE vlm_notes")), QStringList());
    QCOMPARE(trace.startingWith(QStringLiteral("BEGIN")), QStringList());

    // Memory is the file: texts, counters and times as each note's own edit
    // would have left them; the empty note is untouched.
    const QString path = n.db.path();
    for (ktTopic* t : {n.proj, n.t1, n.t2, n.other}) {
        for (snc::comment* c : t->comments()) {
            auto* note = static_cast<ktComment*>(c);
            const QString row = QStringLiteral(" FROM vlm_notes WHERE nid=%1").arg(note->id());
            QCOMPARE(lt::queryFile(path, QStringLiteral("SELECT note_text") + row).toString(), note->html());
            QCOMPARE(lt::queryFile(path, QStringLiteral("SELECT note_plain_text") + row).toString(), note->plainText());
            QCOMPARE(lt::queryFile(path, QStringLiteral("SELECT mdc") + row).toInt(), note->mdc());
            QCOMPARE(note->mdc(), note == blank ? blankMdc : stamp);
            if (note != blank)
                QCOMPARE(lt::queryFile(path, QStringLiteral("SELECT mod_time") + row).toLongLong(),
                         note->modTime().toSecsSinceEpoch());
        }
    }
    QCOMPARE(noteTexts(n.t2), QStringList({"second y", "third yy", ""}));
    QVERIFY(n.db.reopen());
    QCOMPARE(noteTexts(at::findTopic(QStringLiteral("t2"))), QStringList({"second y", "third yy", ""}));
    QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("y one y"));
}

void TstGlobalText::editMadeMeanwhileIsKept_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("said");
    const QString leftOut = QStringLiteral("Replaced 5 occurrence(s) in 5 topic(s)\n"
                                           "1 note(s) changed meanwhile were left as they are.");
    // t1 read, the next items not yet (an edit from a queued call or timer).
    QTest::newRow("between two items") << "items" << leftOut;
    // The job started, its unit not yet begun: the edit is stored first.
    QTest::newRow("before the unit") << "before" << leftOut;
    // The unit open: the edit's write waits for its end and lands after it
    // (the replace was written, then the edit).
    QTest::newRow("during the unit") << "during" << "Replaced 7 occurrence(s) in 5 topic(s)";
    // Typed into the note's open document and not yet stored.
    QTest::newRow("typing not stored") << "typing" << leftOut;
}

void TstGlobalText::editMadeMeanwhileIsKept()
{
    QFETCH(QString, when);
    QFETCH(QString, said);
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    ktComment* note = n.t1->firstComment();
    bool edited = false;
    const auto edit = [&] {
        note->setContent(QStringLiteral("<p>typed x</p>"), QStringLiteral("typed x"));
        edited = true;
    };
    // proj, other, t1, t2, empty: t1 is read at the third item.
    if (when == QLatin1String("items"))
        services.window.onValue = [&](int v) {
            if (v == 3 && !edited)
                edit();
        };
    if (when == QLatin1String("typing"))
        services.window.onValue = [&](int v) {
            if (v != 3 || edited)
                return;
            QTextCursor c(note->document());
            c.insertText(QStringLiteral("typed "));
            edited = true;
        };
    if (when == QLatin1String("before"))
        dbp::setNoteTextsRowHook([&](int row) {
            if (row == -1)
                QMetaObject::invokeMethod(qApp, edit, Qt::BlockingQueuedConnection);
        });
    if (when == QLatin1String("during"))
        dbp::setNoteTextsRowHook([&](int row) {
            if (row != 0)
                return;
            QMetaObject::invokeMethod(qApp, edit, Qt::QueuedConnection);
            QThread::msleep(300);
        });
    gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("y"), 3, -1);
    dbp::setNoteTextsRowHook(nullptr);
    QVERIFY(edited);
    QCOMPARE(messages(prompter), QStringList(said));
    if (when == QLatin1String("typing")) {
        // The typing stays in the document, and its store follows.
        QCOMPARE(note->document()->toPlainText(), QStringLiteral("typed x one X"));
        QCOMPARE(lt::queryFile(n.db.path(), QStringLiteral("SELECT note_plain_text FROM vlm_notes WHERE nid=%1")
                                                 .arg(note->id()))
                     .toString(),
                 QStringLiteral("x one X"));
        note->saveIfModified();
        QVERIFY(n.db.reopen());
        QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("typed x one X"));
        QCOMPARE(noteText(QStringLiteral("other")), QStringLiteral("other y"));
        return;
    }
    QCOMPARE(note->plainText(), QStringLiteral("typed x"));
    QCOMPARE(noteText(QStringLiteral("other")), QStringLiteral("other y"));
    QVERIFY(n.db.reopen());
    QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("typed x"));
    QCOMPARE(noteText(QStringLiteral("other")), QStringLiteral("other y"));
    QCOMPARE(noteTexts(at::findTopic(QStringLiteral("t2"))), QStringList({"second y", "third yy", ""}));
}

void TstGlobalText::notesOfAnyStoredBytes_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("asBlob");
    QTest::addColumn<bool>("callersUnit");
    QTest::newRow("replace, invalid byte") << "replace" << QByteArray("x one \xFF X") << false << false;
    QTest::newRow("replace, cut letter") << "replace" << QByteArray("x one X \xE2\x82") << false << false;
    QTest::newRow("replace, lone continuation") << "replace" << QByteArray("\x80x one X") << false << false;
    QTest::newRow("replace, surrogate") << "replace" << QByteArray("x \xED\xA0\x80 one X") << false << false;
    QTest::newRow("replace, text kept as a blob") << "replace" << QByteArray("x one X") << true << false;
    QTest::newRow("replace in a caller's unit") << "replace" << QByteArray("x one \xFF X") << false << true;
    QTest::newRow("format, invalid byte") << "format" << QByteArray("x one \xFF X") << false << false;
    QTest::newRow("format, text kept as a blob") << "format" << QByteArray("x one X") << true << false;
    QTest::newRow("format in a caller's unit") << "format" << QByteArray("x one \xC0\xAF X") << false << true;
}

// A note whose row holds bytes that are no UTF-8 (or text kept as a blob)
// reads as the open decodes it; the replace and the format take it like any
// other note, count it, and the file and memory then hold the same text.
void TstGlobalText::notesOfAnyStoredBytes()
{
    QFETCH(QString, op);
    QFETCH(QByteArray, stored);
    QFETCH(bool, asBlob);
    QFETCH(bool, callersUnit);
    NotesDb n;
    const int nid = n.t1->firstComment()->id();
    QVERIFY(vlmtest::storeRawNoteBytes(n.db.path(), QStringLiteral("nid=%1").arg(nid), stored, asBlob));
    QVERIFY(n.db.reopen());
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    ktComment* note = at::findTopic(QStringLiteral("t1"))->firstComment();
    const QString read = QString::fromUtf8(stored);
    QCOMPARE(note->plainText(), read);
    const QString row = QStringLiteral(" FROM vlm_notes WHERE nid=%1").arg(nid);
    {
        vlmtest::MessageCapture capture;
        std::optional<dbp::SqlTransaction> unit;
        if (callersUnit)
            QVERIFY(unit.emplace(dbp::dataDB()->connection()).isActive());
        if (op == QLatin1String("replace"))
            gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("y"), 3, -1);
        else
            gui::formatGlobalText(courier(), 3, -1, false);
        QVERIFY(!unit || unit->commit());
        QCOMPARE(capture.errors(), QStringList());
    }
    // Counted with the others: t1's two occurrences, its note.
    QCOMPARE(messages(prompter), QStringList(op == QLatin1String("replace")
                                                 ? QStringLiteral("Replaced 7 occurrence(s) in 5 topic(s)")
                                                 : QStringLiteral("Formated 5 notes(s) in 5 topic(s)")));
    QString expected = read;
    if (op == QLatin1String("replace"))
        expected.replace(QLatin1Char('x'), QLatin1Char('y'), Qt::CaseInsensitive);
    QCOMPARE(note->plainText(), expected);
    // The row holds what memory holds, as well-formed text.
    QCOMPARE(lt::queryFile(n.db.path(), QStringLiteral("SELECT note_text") + row).toString(), note->html());
    QCOMPARE(lt::queryFile(n.db.path(), QStringLiteral("SELECT typeof(note_text)") + row).toString(),
             QStringLiteral("text"));
    const QByteArray now = lt::queryFile(n.db.path(), QStringLiteral("SELECT CAST(note_text AS BLOB)") + row).toByteArray();
    QCOMPARE(now, note->html().toUtf8());
    QVERIFY(n.db.reopen());
    QCOMPARE(noteText(QStringLiteral("t1")), expected);
    if (op == QLatin1String("format"))
        QCOMPARE(noteFamily(QStringLiteral("t1")), QStringLiteral("Courier Test"));
    QCOMPARE(noteText(QStringLiteral("other")), op == QLatin1String("replace") ? "other y" : "other x");
}

void TstGlobalText::rowChangedMeanwhileIsLeftAndSaid_data()
{
    QTest::addColumn<bool>("callersUnit");
    QTest::addColumn<bool>("afterItsRead");
    QTest::newRow("own unit, before the run") << false << false;
    QTest::newRow("own unit, after its read") << false << true;
    QTest::newRow("caller's unit, before the run") << true << false;
    QTest::newRow("caller's unit, after its read") << true << true;
}

// A note's row is written by other code on the window's connection (inside
// the caller's unit when there is one) before the run, or once the run has
// read the note and made its new text: the row keeps that text, memory
// keeps what it read, the count leaves the note out and the box says so.
void TstGlobalText::rowChangedMeanwhileIsLeftAndSaid()
{
    QFETCH(bool, callersUnit);
    QFETCH(bool, afterItsRead);
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    ktComment* note = n.t1->firstComment();
    const QString before = note->html();
    const int nid = note->id();
    bool changed = false;
    const auto change = [&] {
        QSqlQuery q(dbp::dataDB()->connection());
        QVERIFY(q.prepare(QStringLiteral("UPDATE vlm_notes SET note_text=?, note_plain_text=? WHERE nid=?")));
        q.addBindValue(QStringLiteral("elsewhere x"));
        q.addBindValue(QStringLiteral("elsewhere x"));
        q.addBindValue(nid);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QCOMPARE(q.numRowsAffected(), 1);
        changed = true;
    };
    // proj, other, t1, t2, empty: t1 is read at the third item.
    services.window.onValue = [&](int v) {
        if (afterItsRead && v == 3 && !changed)
            change();
    };
    {
        std::optional<dbp::SqlTransaction> unit;
        if (callersUnit)
            QVERIFY(unit.emplace(dbp::dataDB()->connection()).isActive());
        if (!afterItsRead)
            change();
        gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("y"), 3, -1);
        QVERIFY(!unit || unit->commit());
    }
    QVERIFY(changed);
    QCOMPARE(note->plainText(), QStringLiteral("x one X"));
    QCOMPARE(note->html(), before);
    QCOMPARE(noteText(QStringLiteral("other")), QStringLiteral("other y"));
    QCOMPARE(lt::queryFile(n.db.path(), QStringLiteral("SELECT note_text FROM vlm_notes WHERE nid=%1").arg(nid))
                 .toString(),
             QStringLiteral("elsewhere x"));
    QCOMPARE(messages(prompter), QStringList(QStringLiteral("Replaced 5 occurrence(s) in 5 topic(s)\n"
                                                            "1 note(s) changed meanwhile were left as they are.")));
    QVERIFY(n.db.reopen());
    QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("elsewhere x"));
    QCOMPARE(noteText(QStringLiteral("other")), QStringLiteral("other y"));
    QCOMPARE(noteTexts(at::findTopic(QStringLiteral("t2"))), QStringList({"second y", "third yy", ""}));
}

void TstGlobalText::closeWhileTheJobWrites()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    // The close stops the job before its next row and waits for it.
    dbp::setNoteTextsRowHook([](int row) {
        if (row != 1)
            return;
        QMetaObject::invokeMethod(qApp, [] { dbp::closeDataDB(false); }, Qt::QueuedConnection);
        QThread::msleep(200);
    });
    gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("y"), 3, -1);
    dbp::setNoteTextsRowHook(nullptr);
    QVERIFY(!dbp::isDataDBOpen());
    QCOMPARE(prompter.asked().size(), 0);
    QVERIFY(n.db.reopen());
    QCOMPARE(noteText(QStringLiteral("proj")), QStringLiteral("project x note"));
    QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("x one X"));
    QCOMPARE(noteTexts(at::findTopic(QStringLiteral("t2"))), QStringList({"second x", "third xx", ""}));
}

// The write's job ends while the window serves the events of the progress
// display, before the wait for it begins: its object's deletion, queued
// then, would only come in an outer loop, so the wait does not hang on it.
void TstGlobalText::jobEndedBeforeTheWaitBegins()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    // Once the job's thread runs, the window is held at its next progress
    // call until that thread has ended: its end is queued before the
    // window's next turn.
    std::atomic<bool> begun{false};
    bool held = false;
    dbp::setNoteTextsRowHook([&](int row) {
        if (row == -1)
            begun = true;
    });
    int lookUps = 0;
    services.onLookUp = [&] {
        // The run holds the slot from its start; its job takes it over for
        // the write. The first look-up then is the job's start, before its
        // thread runs.
        if (held || !dbp::isBKJobRunning() || dbp::isBKJobClaimedByStarter() || ++lookUps < 2)
            return;
        held = true;
        QElapsedTimer waited;
        waited.start();
        while (!begun && waited.elapsed() < vlmtest::kWaitCapMs)
            QThread::msleep(1);
        QThread::msleep(300);
    };
    // Past any wait of the test's own: the job goes, and the test fails.
    // The timer goes with the test.
    bool stuck = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        stuck = true;
        dbp::waitForBKJob();
    });
    rescue.start(vlmtest::kWaitCapMs);
    gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("y"), 3, -1);
    dbp::setNoteTextsRowHook(nullptr);
    QVERIFY(held);
    QVERIFY(!stuck);
    QVERIFY(!dbp::isBKJobRunning());
    QCOMPARE(noteText(QStringLiteral("other")), QStringLiteral("other y"));
    QVERIFY(n.db.reopen());
    QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("y one y"));
    QCOMPARE(noteText(QStringLiteral("other")), QStringLiteral("other y"));
}

void TstGlobalText::refusedCommitKeepsOldTexts()
{
    NotesDb n;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    QTextDocument* open = n.t1->firstComment()->document();
    const QString oldHtml = n.t1->firstComment()->html();

    // Another reader holds the file: the changes cannot be written.
    {
        vlmtest::RefusedCommits refused(n.db.path(), 50);
        QVERIFY(refused.isHeld());

        vlmtest::MessageCapture capture;
        gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("y"), 3, -1);
        QVERIFY(capture.contains(QStringLiteral(":notes left unchanged: the database did not take the changes")));
        // What was not done, in words (the SQL error goes to the log); no
        // count message.
        QStringList said;
        for (const auto& a : prompter.asked())
            if (a.kind == QLatin1String("message"))
                said << a.text;
        QCOMPARE(said, QStringList{QStringLiteral("Failed to store the replacements in the notes under '%1': no note "
                                                  "was changed.")
                                       .arg(dbp::dataDB()->root()->title())});
        // Memory holds the old texts again, the open document too.
        QCOMPARE(n.t1->firstComment()->html(), oldHtml);
        QCOMPARE(n.t1->firstComment()->plainText(), QStringLiteral("x one X"));
        QCOMPARE(open->toPlainText(), QStringLiteral("x one X"));
        QVERIFY(!open->isModified());
        QCOMPARE(noteTexts(n.t2), QStringList({"second x", "third xx", ""}));
    }

    QVERIFY(n.db.reopen());
    QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("x one X"));
    QCOMPARE(noteTexts(at::findTopic(QStringLiteral("t2"))), QStringList({"second x", "third xx", ""}));

    // Free again: the same run goes through.
    gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("y"), 3, -1);
    QVERIFY(n.db.reopen());
    QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("y one y"));
}

void TstGlobalText::itemDeletedDuringRun()
{
    NotesDb n;
    ktTopic* child = NotesDb::note(n.db.add(QStringLiteral("under t2"), n.t2), QStringLiteral("child x"));
    (void)child;
    TextServices services;
    vlmtest::ScriptedPrompter prompter;
    VlmModel m;
    // The progress display lets events run; one of them deletes t2 (with
    // the topic below it) after the items were collected.
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&] { QVERIFY(n.t2->remove(true)); }, Qt::QueuedConnection);
    gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("z"), 2, n.proj->id());
    // Only t1's note remained to be changed.
    QCOMPARE(prompter.last().text, QStringLiteral("Replaced 2 occurrence(s) in 4 topic(s) of 'proj' project"));
    QVERIFY(n.db.reopen());
    QCOMPARE(noteText(QStringLiteral("t1")), QStringLiteral("z one z"));
    QVERIFY(!at::findTopic(QStringLiteral("t2")));
    QVERIFY(!at::findTopic(QStringLiteral("under t2")));
    QCOMPARE(lt::countIn(n.db.path(), QStringLiteral("SELECT count(*) FROM vlm_notes")), 3);
}

void TstGlobalText::searchInEditor()
{
    NotesDb n;
    TextServices services;
    VlmModel m;
    n.t1->firstComment()->setContent(QStringLiteral("<p>alpha beta gamma beta</p>"), QStringLiteral("alpha beta gamma beta"));
    EditorCard card(n.t1);
    services.policy = 8;
    services.noteCard = &card;

    // From the cursor forward.
    gui::searchGlobalText(QStringLiteral("BETA"), 1, -1);
    QCOMPARE(card.editor.textCursor().selectedText(), QStringLiteral("beta"));
    QCOMPARE(card.editor.textCursor().selectionStart(), 6);
    gui::searchGlobalText(QStringLiteral("beta"), 1, -1);
    QCOMPARE(card.editor.textCursor().selectionStart(), 17);
    // Only above the cursor: found after wrapping to the start.
    gui::searchGlobalText(QStringLiteral("alpha"), 1, -1);
    QCOMPARE(card.editor.textCursor().selectionStart(), 0);
    QCOMPARE(card.editor.textCursor().selectedText(), QStringLiteral("alpha"));
    // Nowhere: the cursor stays at the start of the note.
    QTextCursor c = card.editor.textCursor();
    c.movePosition(QTextCursor::End);
    card.editor.setTextCursor(c);
    gui::searchGlobalText(QStringLiteral("delta"), 1, -1);
    QCOMPARE(card.editor.textCursor().position(), 0);
    QVERIFY(!card.editor.textCursor().hasSelection());
    QCOMPARE(card.animations, 4);
}

void TstGlobalText::searchListScopes()
{
    NotesDb n;
    TextServices services;
    VlmModel m;
    gui::searchGlobalText(QStringLiteral("second"), 2, n.proj->id());
    QCOMPARE(m.searchScope(), 2);
    QCOMPARE(m.listItems().size(), size_t(1));
    QCOMPARE(m.listItems().front()->title(), QStringLiteral("t2"));
    gui::searchGlobalText(QStringLiteral("x"), 0, 12345);
    QCOMPARE(m.searchScope(), 3);
    QCOMPARE(m.searchScopeOid(), n.proj->id());
    QCOMPARE(m.listItems().size(), size_t(4));
    QCOMPARE(services.calls, QStringList({"updateMainView(4,0)", "updateMainView(4,0)"}));
    gui::searchGlobalText(QStringLiteral("x"), 7, -1);
    QCOMPARE(services.calls.size(), 2);
    m.clearListItems();
}

void TstGlobalText::searchBeyondOneRead()
{
    NotesDb n;
    TextServices services;
    VlmModel m;
    // More notes and titles than one read takes: the finds on both sides of
    // every read's end, in the order of the rows.
    ktTopic* many = n.db.add(QStringLiteral("many"));
    QStringList expected;
    for (int i = 0; i < 600; ++i) {
        auto* t = new ktTopic(i == 599 ? QStringLiteral("Needle in a title") : QStringLiteral("m%1").arg(i));
        QVERIFY(many->appendChild(t));
        const bool found = i % 255 == 0 || i % 256 == 0 || i == 599;
        t->setNoteFromText(found && i != 599 ? QStringLiteral("a nEEdle here") : QStringLiteral("hay"));
        if (found)
            expected << t->title();
    }
    VLM_STORED(many->ensurePersistant(-1, ktItem::pf_ALL));
    gui::searchGlobalText(QStringLiteral("needle"), 3, -1);
    QStringList titles;
    for (const ktItem* item : m.listItems())
        titles << item->title();
    QCOMPARE(titles, expected);
    // The walk of a project's subtree compares letter case as it stands.
    gui::searchGlobalText(QStringLiteral("nEEdle"), 2, many->id());
    titles.clear();
    for (const ktItem* item : m.listItems())
        titles << item->title();
    expected.removeLast();
    QCOMPARE(titles, expected);
    m.clearListItems();
}

QTEST_MAIN(TstGlobalText)
#include "tst_global_text.moc"
