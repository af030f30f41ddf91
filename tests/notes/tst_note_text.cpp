// Notes: lazy text, short text and web address, changes and their
// recording, storing a new note, identity in a sync, copies, deletion, the
// plain-text export, and the item operations over its notes.
#include "notesfixture.h"

#include "db/dbp-sql.h"
#include "model/ktimage.h"
#include "model/ktprjext.h"
#include "snc/synclog.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

// Qt Test runs init and cleanup around each test and each data row, so the count of live objects
// is taken afresh every time. A test therefore has to leave no note, topic or image behind: what
// it creates must belong to a topic of its model, sit in a Ref, or be released by hand.
class NoteTextTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    // Runs after the test function has returned, when its local models and Refs are already
    // destroyed. A reference that was not dropped shows up here as a higher count.
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    void shortText_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("expected");
        // Four line breaks in a row come out as a single one, so blank lines vanish altogether.
        QTest::newRow("blank lines collapse") << "a\n\n\n\nb" << "a\nb";
        QTest::newRow("one blank line") << "a\n\nb" << "a\nb";
        QTest::newRow("trimmed") << "  a b \n" << "a b";
        QTest::newRow("long line cut") << QString(600, QLatin1Char('x')) << QString(512, QLatin1Char('x'));
        // The input has 516 characters. The cut at 512 leaves 510 x and two spaces, and the trim
        // after it removes those spaces. Trimming before the cut would leave them at the end.
        QTest::newRow("cut, then trimmed") << QString(510, QLatin1Char('x')) + "   yyy" << QString(510, QLatin1Char('x'));
        QTest::newRow("empty") << "" << "";
    }
    void shortText()
    {
        QFETCH(QString, plain);
        QFETCH(QString, expected);
        // The rich text is the same in each row, so the result can only come from the plain text.
        // The note needs neither an owner nor a database for this.
        mt::Ref<ktComment> note(new ktComment(QStringLiteral("<p>x</p>"), plain));
        QCOMPARE(note->shortText(), expected);
    }

    void shortTextIsKeptUntilTheTextChanges()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        ktComment* note = nt::addStoredNote(t, QStringLiteral("<p>one</p>"), QStringLiteral("one"));
        // This first call computes the short text. Without it the next check would not show that
        // setHtml drops a value that is already kept.
        QCOMPARE(note->shortText(), QStringLiteral("one"));
        note->setHtml(QStringLiteral("<p>two</p>"), QStringLiteral("two"));
        QCOMPARE(note->shortText(), QStringLiteral("two"));
        QCOMPARE(t->noteText(1), QStringLiteral("two"));
        QCOMPARE(t->noteText(3), QStringLiteral("two"));
    }

    void sameHtmlRecordsNothing()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        ktComment* note = nt::addStoredNote(t, QStringLiteral("<p>a</p>"), QStringLiteral("a"));
        QVERIFY(note->id() > 0);
        // Created only after the note is stored, so the marks counted below come from the text
        // changes alone.
        mt::MarkRecorder rec;
        note->setHtml(QStringLiteral("<p>b</p>"), QStringLiteral("b"));
        QCOMPARE(rec.count(note, dbp::mk_NOTE_TEXT), 1);
        QVERIFY(note->modTime().isValid());
        // The same rich text again, even with another plain text: nothing.
        note->setHtml(QStringLiteral("<p>b</p>"), QStringLiteral("other"));
        QCOMPARE(rec.count(note, dbp::mk_NOTE_TEXT), 1);
        // The rich text decides whether there is a change. As it is equal, the differing plain
        // text is not taken over either.
        QCOMPARE(note->plainText(), QStringLiteral("b"));
        note->setContent(QStringLiteral("<p>b</p>"), QStringLiteral("b"));
        // Counts marks of all kinds and objects, so the two repeated calls may not have recorded
        // something else instead.
        QCOMPARE(int(rec.marks.size()), 1);
    }

    // A note under a stored topic gets its row from setHtml itself, at the first text that holds
    // more than white space.
    void newNoteIsStoredOnceItHasText()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        auto* note = new ktComment;
        t->addComment(note);
        // The two blank calls pass different rich texts, one space and then two. The second is
        // thus a real change and is not skipped as equal; the note stays without a row because its
        // plain text is blank.
        note->setHtml(QStringLiteral("<p> </p>"), QStringLiteral("  \n\t "));
        note->setHtml(QStringLiteral("<p>  </p>"), QStringLiteral(" "));
        QCOMPARE(note->id(), -1);
        note->setHtml(QStringLiteral("<p>text</p>"), QStringLiteral("text"));
        QVERIFY(note->id() > 0);
        QCOMPARE(m.db.commentById(note->id()), note);
        QCOMPARE(note->html(), QStringLiteral("<p>text</p>"));
        // Read with SQL, since the note's own getters would answer from memory even if the column
        // had not been written.
        QCOMPARE(dbp::queryString(QStringLiteral("SELECT note_plain_text FROM vlm_notes WHERE nid = %1").arg(note->id()),
                                  m.db.connection()),
                 QStringLiteral("text"));
        // One row in total: the blank texts wrote nothing, and the note was inserted once.
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_notes"), m.db.connection()), 1);

        // An owner without a row keeps its note in memory.
        ktTopic* fresh = m.add(m.root, QStringLiteral("fresh"));
        auto* other = new ktComment;
        fresh->addComment(other);
        // Setting the text must not store the topic as a side effect, so both ids stay at -1.
        other->setHtml(QStringLiteral("<p>x</p>"), QStringLiteral("x"));
        QCOMPARE(other->id(), -1);
        QCOMPARE(fresh->id(), -1);
    }

    void textIsLoadedOnFirstUse()
    {
        nt::NotesDb m;
        // Bound to its row the way the loader binds it: texts not loaded.
        ktTopic* t = m.add(m.root, QStringLiteral("t"));
        // The note row inserted below takes its oid from this id, which is how the topic finds the
        // text later.
        t->setDbId(&m.db, 77);
        m.exec(QStringLiteral("INSERT INTO vlm_notes(nid, oid, nindex, image_id, note_text, note_plain_text, syid, mdc, "
                              "mvc, mod_time) VALUES(41, ?, 1000, NULL, ?, ?, 'A-1', 3, 2, 1400000000)"),
               {t->id(), QStringLiteral("<p>stored</p>"), QStringLiteral("stored \u00e9")});
        QSqlQuery q(m.db.connection());
        // The text columns are left out of the query on purpose: a note set up from this row knows
        // its numbers but has to fetch its texts itself. The query must stand on a row before it
        // is handed over.
        QVERIFY(q.exec(QStringLiteral("SELECT oid, nid, syid, mdc, mvc, nindex, image_id, mod_time FROM vlm_notes "
                                      "ORDER BY oid, nindex")));
        QVERIFY(q.next());
        auto* note = new ktComment;
        // The owner comes first, because setupDbItem refuses a note without one.
        t->addComment(note);
        note->setupDbItem(&m.db, q);
        QCOMPARE(note->id(), 41);
        QCOMPARE(note->syid(), QStringLiteral("A-1"));
        QCOMPARE(note->mdc(), 3);
        QCOMPARE(note->mvc(), 2);
        QCOMPARE(note->pindex(), 1000);
        // The NULL in image_id reads as 0, meaning no image.
        QCOMPARE(note->imageId(), 0);
        QCOMPARE(note->modTime(), QDateTime::fromSecsSinceEpoch(1400000000, Qt::UTC));
        QCOMPARE(m.db.commentById(41), note);
        QVERIFY(!note->isTextLoaded());

        // A read that cannot run is tried again later.
        m.breakConnection();
        vlmtest::MessageCapture cap;
        // The failed read answers with an empty text but leaves the note unloaded. Were it counted
        // as loaded, the empty text would hide the stored one from then on.
        QVERIFY(note->plainText().isEmpty());
        QVERIFY(cap.contains(QStringLiteral("expected open DB")));
        QVERIFY(!note->isTextLoaded());
        m.mendConnection();

        // The topic fetches the texts of its notes, so the two getters below find them already
        // loaded.
        t->ensureCommentsLoaded();
        QVERIFY(note->isTextLoaded());
        QCOMPARE(note->plainText(), QStringLiteral("stored \u00e9"));
        QCOMPARE(note->html(), QStringLiteral("<p>stored</p>"));
    }

    // A note can be bound to a row only if it has an owner and that owner belongs to the same
    // database. Both refusals use the same query row and end in a message.
    void setupChecksTheOwnerDatabase()
    {
        nt::NotesDb m;
        mt::ModelDb other;
        m.exec(QStringLiteral("INSERT INTO vlm_notes(nid, oid, nindex) VALUES(7, 1, 1000)"));
        QSqlQuery q(m.db.connection());
        QVERIFY(q.exec(QStringLiteral("SELECT oid, nid, syid, mdc, mvc, nindex, image_id, mod_time FROM vlm_notes")));
        QVERIFY(q.next());
        vlmtest::MessageCapture cap;
        {
            mt::Ref<ktComment> orphan(new ktComment);
            orphan->setupDbItem(&m.db, q);
            QVERIFY(cap.contains(QStringLiteral("owner is not defined")));
            QVERIFY(!orphan->modTime().isValid());
        }
        // This topic is stored in the other database, while the row comes from m.
        ktTopic* foreign = other.addStored(other.root, QStringLiteral("elsewhere"));
        auto* note = new ktComment;
        foreign->addComment(note);
        note->setupDbItem(&m.db, q);
        QVERIFY(cap.contains(QStringLiteral("inconsistant DB object pointer")));
        // With false the topic gives up the note without releasing it, so the test holds the last
        // reference and drops it itself.
        QVERIFY(foreign->removeComment(note, false));
        note->release();
        // Neither refused note may be found under the row's id.
        QVERIFY(!m.db.commentById(7));
    }

    void webAddress()
    {
        mt::ModelDb m(mt::kDataDb);
        nt::WindowRecorder win;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        QVERIFY(!t->hasNoteUrl());
        // The address ends at the first space, so "more" is not part of it.
        ktComment* note = nt::addStoredNote(t, QStringLiteral("<p>w</p>"), QStringLiteral("http://example.org/a more"));
        QVERIFY(t->hasNoteUrl());
        QCOMPARE(t->noteUrl(), QStringLiteral("http://example.org/a"));
        // Finding the address asks for one repaint, so that the window can show it.
        QCOMPARE(int(win.repainted.size()), 1);
        // Once computed, asked again without a repaint.
        QVERIFY(note->hasUrl());
        QCOMPARE(int(win.repainted.size()), 1);
        // The new text makes the kept address invalid. Losing an address changes the display as
        // much as finding one, hence the second repaint.
        note->setHtml(QStringLiteral("<p>none</p>"), QStringLiteral("no address"));
        QVERIFY(!t->hasNoteUrl());
        QVERIFY(t->noteUrl().isEmpty());
        QCOMPARE(int(win.repainted.size()), 2);
    }

    void codeItemsAreMarkedByNoteChanges()
    {
        mt::ModelDb m;
        nt::WindowRecorder win;
        ktTopic* root = m.addStored(m.root, QStringLiteral("code"));
        ktTopic* file = m.addStored(root, QStringLiteral("file.cpp"));
        // Only the root is flagged as a code item. A note change on the file below it still marks
        // the file and then the root above.
        root->setCodeItem(true);
        ktComment* note = nt::addStoredNote(file, QStringLiteral("<p>a</p>"), QStringLiteral("a"));
        // Storing the note with its first text leaves the file unmarked; the change that follows
        // is what marks it.
        QVERIFY(!file->isCodeModified());
        note->setHtml(QStringLiteral("<p>b</p>"), QStringLiteral("b"));
        QVERIFY(file->isCodeModified());
        QVERIFY(root->isCodeModified());

        // Resetting at the root also clears the items below it.
        root->resetDocumentsModified();
        QVERIFY(!file->isCodeModified() && !root->isCodeModified());

        // Notes changed after the code root's last sync mark their items; a
        // note without a known change time does not.
        vlmtest::FixedClock clock(1500000000);
        auto* code = new ktCodeRoot(root);
        QVERIFY(root->addExtension(code));
        // The code root was made at 1500000000 and the note changes at 1500000060, so the change
        // counts as later than the sync.
        clock.advance(60);
        ktTopic* other = m.addStored(root, QStringLiteral("other.cpp"));
        // This note is stored but its text is not changed afterwards, so it has no change time to
        // compare.
        nt::addStoredNote(other, QStringLiteral("<p>o</p>"), QStringLiteral("o"));
        note->setHtml(QStringLiteral("<p>c</p>"), QStringLiteral("c"));
        // The setHtml above has already marked the file. Clearing that leaves
        // markCodeModifiedSince as the only source of the marks checked next.
        root->resetDocumentsModified();
        root->markCodeModifiedSince(code);
        QVERIFY(file->isCodeModified());
        QVERIFY(root->isCodeModified());
        QVERIFY(!other->isCodeModified());
    }

    // Compares a note with its counterpart in a second database. Each step changes one aspect and
    // expects exactly one flag in the mask, which is set back to 0 so that an earlier flag cannot
    // pass for a new one.
    void identity()
    {
        mt::ModelDb m1(0x11);
        mt::ModelDb m2(0x22);
        ktTopic* a1 = m1.addStored(m1.root, QStringLiteral("a"));
        ktTopic* a2 = m2.addStored(m2.root, QStringLiteral("a"));
        ktTopic* b2 = m2.addStored(m2.root, QStringLiteral("b"));
        // The topics named a share one identity across the databases, so their notes count as
        // having the same owner. Topic b has another and serves as the wrong owner later.
        a1->setSyid(QStringLiteral("11-1"));
        a2->setSyid(QStringLiteral("11-1"));
        b2->setSyid(QStringLiteral("11-2"));
        ktComment* n1 = nt::addStoredNote(a1, QStringLiteral("<p>same</p>"), QStringLiteral("same"));
        ktComment* n2 = nt::addStoredNote(a2, QStringLiteral("<p>same</p>"), QStringLiteral("same"));
        n1->setSyid(QStringLiteral("11-9"));
        n2->setSyid(QStringLiteral("11-9"));
        QStringList log;
        snc::setSyncLogSink([&log](const QString& line) { log << line; });

        quint32 mask = 0;
        QVERIFY(n1->checkIdentity(n2, mask));
        QCOMPARE(mask, 0u);

        n2->setHtml(QStringLiteral("<p>changed</p>"), QStringLiteral("changed"));
        QVERIFY(!n1->checkIdentity(n2, mask));
        QCOMPARE(mask, quint32(snc::idf_CONTENT));
        QVERIFY(log.last().startsWith(QStringLiteral("ident-err:")));
        QVERIFY(log.last().endsWith(QStringLiteral("(<p>same</p>)/(<p>changed</p>)")));

        // Another note before it: same text, other place.
        n2->setHtml(QStringLiteral("<p>same</p>"), QStringLiteral("same"));
        auto* first = new ktComment(QStringLiteral("<p>0</p>"), QStringLiteral("0"));
        // n2 moves from first to second place in its topic while n1 stays first, so only the
        // position differs.
        a2->insertComment(0, first);
        mask = 0;
        const int lines = log.size();
        QVERIFY(!n1->checkIdentity(n2, mask));
        QCOMPARE(mask, quint32(snc::idf_PPOS));
        // A differing position sets its flag but writes no log line, unlike a differing text or
        // owner.
        QCOMPARE(log.size(), lines);

        // Another owner.
        QVERIFY(a2->removeComment(n2, false));
        // Topic b has no other note, so n2 is first again. This keeps the position flag out of the
        // result and leaves the owner as the only difference.
        b2->addComment(n2);
        mask = 0;
        QVERIFY(!n1->checkIdentity(n2, mask));
        QCOMPARE(mask, quint32(snc::idf_PSYID));
        QVERIFY(log.last().endsWith(QStringLiteral("(11-1)/(11-2)")));

        // Another identity ends at the base test.
        n2->setSyid(QStringLiteral("11-8"));
        mask = 0;
        QVERIFY(!n1->checkIdentity(n2, mask));
        // The owner still differs here, yet its flag is absent, because the later comparisons are
        // not reached.
        QCOMPARE(mask, quint32(snc::idf_SYID));
        // The sink holds a reference to the local list and must not outlive it.
        snc::setSyncLogSink(nullptr);
    }

    void copiesCarryTheLoadedText()
    {
        nt::NotesDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        m.exec(QStringLiteral("INSERT INTO vlm_notes(nid, oid, nindex, note_text, note_plain_text) "
                              "VALUES(5, ?, 1000, '<p>db</p>', 'db')"),
               {t->id()});
        QSqlQuery q(m.db.connection());
        QVERIFY(q.exec(QStringLiteral("SELECT oid, nid, syid, mdc, mvc, nindex, image_id, mod_time FROM vlm_notes")));
        QVERIFY(q.next());
        auto* stored = new ktComment;
        t->addComment(stored);
        stored->setupDbItem(&m.db, q);

        // Nothing has asked the source for its text yet, so copying has to bring it in from the
        // database.
        mt::Ref<ktComment> copy(new ktComment(stored));
        QCOMPARE(copy->cloneSource(), stored);
        QCOMPARE(copy->plainText(), QStringLiteral("db"));
        QVERIFY(copy->isTextLoaded());
        // The copied text is marked as still to be written, since the copy has no row of its own.
        QVERIFY(copy->isPersistanceRequested(snc::np_CONTENT));

        vlmtest::MessageCapture cap;
        mt::Ref<ktImageAttachment> image(new ktImageAttachment(QStringLiteral("x.png")));
        // An image is an attachment too, but not a note. The call reports it and leaves the text
        // as it was.
        copy->assignContent(image);
        QVERIFY(cap.contains(QStringLiteral("ktComment::assignContent - invalid other object pointer")));
        QCOMPARE(copy->plainText(), QStringLiteral("db"));
    }

    void persistence()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        vlmtest::MessageCapture cap;
        mt::Ref<ktComment> loose(new ktComment(QString(), QStringLiteral("x")));
        QVERIFY(!loose->ensurePersistant());
        QVERIFY(cap.contains(QStringLiteral("expected owner: ")));
        // Without an owner the position is refused and stays at -1.
        loose->setPindex(5);
        QCOMPARE(loose->pindex(), -1);
        QVERIFY(cap.contains(QStringLiteral("expected valid owner")));

        ktComment* note = nt::addStoredNote(t, QStringLiteral("<p>n</p>"), QStringLiteral("n"));
        // The new position is held as a request until ensurePersistant writes it. A failed write
        // has to keep the request, or the retry after the connection is back would have nothing to
        // write.
        note->setPindex(3000);
        m.breakConnection();
        QVERIFY(!note->ensurePersistant());
        QVERIFY(note->isPersistanceRequested(snc::np_PINDEX));
        m.mendConnection();
        QVERIFY(note->ensurePersistant());
        QVERIFY(!note->isPersistanceRequested(snc::np_PINDEX));
        QCOMPARE(note->typeCode(), 5);
        QCOMPARE(note->title(), QStringLiteral("comment"));
        // The title of a note is fixed, so setting another one has no effect.
        note->setTitle(QStringLiteral("no"));
        QCOMPARE(note->title(), QStringLiteral("comment"));
    }

    // Only Yes deletes; No and Cancel both keep the note and its row.
    void removeAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("yes") << int(dbp::Prompter::Yes) << true;
        QTest::newRow("no") << int(dbp::Prompter::No) << false;
        QTest::newRow("cancel") << int(dbp::Prompter::Cancel) << false;
    }
    void removeAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, removed);
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        ktComment* note = nt::addStoredNote(t, QStringLiteral("<p>n</p>"), QStringLiteral("n"));
        // Taken before the removal, because the note may no longer exist when the database is
        // asked for it.
        const int nid = note->id();
        vlmtest::ScriptedPrompter prompter;
        // The answer must be queued before remove is called, since the question is asked inside
        // it.
        prompter.answer(dbp::Prompter::Button(answer));
        QCOMPARE(note->remove(false), removed);
        QCOMPARE(prompter.count(QStringLiteral("question")), 1);
        const auto ask = prompter.last();
        QCOMPARE(ask.title, QStringLiteral("Confirmation request"));
        QCOMPARE(ask.text, QStringLiteral("Delete selected comment ?"));
        QCOMPARE(ask.buttons, int(dbp::Prompter::Yes | dbp::Prompter::No | dbp::Prompter::Cancel));
        // No is the default, so confirming by reflex does not delete anything.
        QCOMPARE(ask.defaultButton, int(dbp::Prompter::No));
        QCOMPARE(t->comments().empty(), removed);
        QCOMPARE(m.db.commentById(nid) == nullptr, removed);
    }

    void removeWithoutAsking()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        ktComment* note = nt::addStoredNote(t, QStringLiteral("<p>n</p>"), QStringLiteral("n"));
        vlmtest::ScriptedPrompter prompter;
        // Passing true skips the question, which is why no answer is scripted.
        QVERIFY(note->remove(true));
        QCOMPARE(prompter.asked().size(), 0);
        QVERIFY(t->comments().empty());

        vlmtest::MessageCapture cap;
        mt::Ref<ktComment> loose(new ktComment);
        QVERIFY(!loose->remove(true));
        QVERIFY(cap.contains(QStringLiteral("ERROR. Trying to kill comment with no parent.")));
        QVERIFY(!loose->kill());
        QVERIFY(cap.contains(QStringLiteral("expected owner")));

        // A row that cannot be deleted keeps the note.
        ktComment* kept = nt::addStoredNote(t, QStringLiteral("<p>k</p>"), QStringLiteral("k"));
        m.breakConnection();
        // The note leaves its topic only if its row could be deleted; otherwise memory and file
        // would disagree.
        QVERIFY(!kept->remove(true));
        QCOMPARE(int(t->comments().size()), 1);
        m.mendConnection();
    }

    void plainTextExport()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        ktComment* note = nt::addStoredNote(t, QStringLiteral("<p>x</p>"), QStringLiteral("line 1\nzwei \u00fc"));
        const QString path = m.m_dir.file(QStringLiteral("note.txt"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the note, so a file written over without being shortened would show a
        // leftover tail.
        old.write("old content that is longer than the note");
        old.close();
        QVERIFY(note->exportPlainText(path));
        QFile f(path);
        // Opened without text mode, so the line break and the UTF-8 bytes are compared as they
        // were written.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("line 1\nzwei \u00fc"));
    }

    void plainTextExportFailures()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        ktComment* note = nt::addStoredNote(t, QStringLiteral("<p>x</p>"), QStringLiteral("text"));
        vlmtest::MessageCapture cap;
        // Something that cannot be replaced stands at the path.
        const QString blocked = m.m_dir.file(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(blocked));
        // The file inside keeps the folder from being removed like an old export would be.
        QFile(blocked + QStringLiteral("/inside")).open(QIODevice::WriteOnly);
        QVERIFY(!note->exportPlainText(blocked));
        QVERIFY(cap.contains(QStringLiteral("Failed to plain text export, file on the way: ") + blocked));
        QVERIFY(QFile::exists(blocked + QStringLiteral("/inside")));

        // Nothing is in the way here, but the parent folders do not exist. The export does not
        // create them and fails at opening, with a different message.
        const QString nowhere = m.m_dir.file(QStringLiteral("missing/dir/note.txt"));
        QVERIFY(!note->exportPlainText(nowhere));
        QVERIFY(cap.contains(QStringLiteral("Failed to plain text export, can't open file ") + nowhere));
    }

    void ownerImage()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        auto* image = new ktImageAttachment(QStringLiteral("p.png"));
        QVERIFY(t->addImage(image));
        // The caption belongs to the topic like other notes and is then attached to the image as
        // well.
        auto* caption = new ktComment(QString(), QStringLiteral("caption"));
        t->addComment(caption);
        vlmtest::MessageCapture cap;
        image->addComment(caption);
        // An image without a row is no fault: its id comes with its row.
        QVERIFY(!cap.contains(QStringLiteral("expected validimage id")));
        QCOMPARE(caption->ownerImage(), image);
        // The caption follows its image once that is stored.
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
        QVERIFY(image->id() > 0);
        QCOMPARE(caption->imageId(), image->id());
        // Detaching clears the pointer to the image but leaves the image id in the note.
        image->removeComment(caption);
        QVERIFY(!caption->ownerImage());
        QCOMPARE(caption->imageId(), image->id());
    }

private:
    int m_startObjects = 0;
};

QTEST_MAIN(NoteTextTest)
#include "tst_note_text.moc"
