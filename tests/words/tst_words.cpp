// The vocabulary model: words and groups, their identity in the word index,
// the default group, moves and removal with their rows, loading, the marks
// of edits and what the merge compares and copies.
#include "wordsfixture.h"
#include "test-cases.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "snc/snc-sync.h"

#include <QtTest>

using dbp::Word;
using dbp::WordGroup;
using dbp::WordsGroupManager;

// The tests share no database: each makes its own wt::WordsDb, so the ids, rows and counts checked
// in one are not touched by another. Failures of the database are brought about with
// breakConnection() and ended with mendConnection().
class TestWords : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    void createWordRefusesDuplicates_data();
    void createWordRefusesDuplicates();
    void newWordIsStoredWithItsTexts();
    void changedTextMovesTheIndexEntry();
    void changedTextRefusedWhenAnotherWordHasIt();
    void removeWord();
    void removeWordKeepsEverythingWhenTheRowDeleteFails();
    void moveToGroupRefusals_data();
    void moveToGroupRefusals();
    void moveToGroup();
    void wordOfAnUnstoredGroupStoresTheGroupFirst();
    void removingTheLastGroupLeavesKeywords();
    void removeAllGroups();
    void groupLookups();
    void defaultGroupFollowsTheSetting();
    void emptyTableLoadsOneKeywordsGroup();
    void loadReadsRowsAndReplacesTheOldTree();
    void loadFailureIsReported();
    void marksOfEdits();
    void identityAndContentCopies();
    void persistenceRequestsOfStoredObjects();
    void teardownLeavesNoStaleMapEntries();
    void firstSyncKeepsOneKeywordsGroup();

};

void TestWords::createWordRefusesDuplicates_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same text") << "house" << "house" << false;
    QTest::newRow("blanks around") << "house" << "  house\t" << false;
    // Here it is the existing word that has the blanks. It is refused as a duplicate because the
    // text is trimmed when the first word is made, so the index holds "house".
    QTest::newRow("stored with blanks, same after trim") << " house " << "house" << false;
    QTest::newRow("letter case differs") << "house" << "House" << true;
    // Trimming works on the ends alone; blanks inside a text are not folded together, so one blank
    // and two make different words.
    QTest::newRow("inner blank differs") << "ice cream" << "ice  cream" << true;
    QTest::newRow("empty") << "house" << "" << false;
    // Trimmed, this is the empty text of the row before, and is refused for being empty, not for
    // being a duplicate.
    QTest::newRow("only blanks") << "house" << "   " << false;
}

void TestWords::createWordRefusesDuplicates()
{
    QFETCH(QString, existing);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    wt::WordsDb f;
    WordGroup* g = f.group(QStringLiteral("Nouns"));
    // This one has to succeed, as the counts below start from one existing word.
    QVERIFY(g->createWord(existing, QString(), QString()));
    Word* w = g->createWord(text, QStringLiteral("ctx"), QString());
    QCOMPARE(w != nullptr, accepted);
    QCOMPARE(int(g->words().size()), accepted ? 2 : 1);
    // The list of words and the index are kept side by side. A refused word may lengthen neither,
    // and an accepted one must be in both.
    QCOMPARE(g->indexedWordCount(), accepted ? 2 : 1);
}

void TestWords::newWordIsStoredWithItsTexts()
{
    wt::WordsDb f;
    WordGroup* g = f.group(QStringLiteral("Nouns"));
    Word* w = g->createWord(QStringLiteral("  Haus "), QStringLiteral("  das Haus  "), QStringLiteral(" house "));
    QVERIFY(w);
    QCOMPARE(w->text(), QStringLiteral("Haus"));
    QCOMPARE(w->context(), QStringLiteral("das Haus"));
    // The translation is kept as typed until the word is edited.
    QCOMPARE(w->translation(), QStringLiteral(" house "));
    // An id of -1 marks an object without a row. createWord() inserts the row itself, so the word
    // comes back with a real id and can be found by it in the database's map.
    QVERIFY(w->id() != -1);
    QCOMPARE(w->dataDb(), &f.db);
    QCOMPARE(f.db.wordById(w->id()), w);
    QCOMPARE(w->group(), g);
    QCOMPARE(w->wordsManager(), f.words());
    QCOMPARE(w->typeName(), QStringLiteral("Word"));
    QCOMPARE(w->typeCode(), 13);
    QCOMPARE(w->title(), QStringLiteral("Haus"));
    QCOMPARE(w->pindex(), -1);

    // The given text and context equal the stored ones, but the trimmed translation "house"
    // differs from the stored " house ", so this counts as an edit and the trimmed form is kept.
    QVERIFY(w->setText(QStringLiteral("Haus"), QStringLiteral("das Haus"), QStringLiteral(" house ")));
    QCOMPARE(w->translation(), QStringLiteral("house"));
}

void TestWords::changedTextMovesTheIndexEntry()
{
    wt::WordsDb f;
    WordGroup* g = f.group(QStringLiteral("Verbs"));
    Word* w = g->createWord(QStringLiteral("run"), QString(), QString());
    // The index is keyed by the trimmed text, so the entry has to leave "run" and appear under
    // "walk", without the blanks that were typed.
    QVERIFY(w->setText(QStringLiteral(" walk "), QStringLiteral("on foot"), QString()));
    QCOMPARE(w->text(), QStringLiteral("walk"));
    QCOMPARE(g->findWord(QStringLiteral("walk")), w);
    QVERIFY(!g->findWord(QStringLiteral("run")));
    // The new text is taken, the former one free again.
    QVERIFY(!g->createWord(QStringLiteral("walk"), QString(), QString()));
    // This would be refused as a duplicate if the entry for the former text had stayed in the
    // index.
    Word* again = g->createWord(QStringLiteral("run"), QString(), QString());
    QVERIFY(again);
    QVERIFY(!g->lacksWord(again));

    // A change of letter case only is a change of text.
    QVERIFY(w->setText(QStringLiteral("Walk"), QStringLiteral("on foot"), QString()));
    // The keys count letter case: after the change to "Walk" the lower-case key is gone, though
    // both spell the same word.
    QCOMPARE(g->findWord(QStringLiteral("Walk")), w);
    QVERIFY(!g->findWord(QStringLiteral("walk")));

    vlmtest::MessageCapture cap;
    // The word has changed its text twice since it was made. Its removal must clear the entry
    // under the present key "Walk"; what remains is the second word "run", in the list and in the
    // index.
    QVERIFY(g->removeWord(w, true));
    QVERIFY(cap.errors().isEmpty());
    QCOMPARE(wt::texts(g), QStringList{QStringLiteral("run")});
    QCOMPARE(g->indexedWordCount(), 1);
}

void TestWords::changedTextRefusedWhenAnotherWordHasIt()
{
    wt::WordsDb f;
    WordGroup* g = f.group(QStringLiteral("Verbs"));
    Word* run = g->createWord(QStringLiteral("run"), QStringLiteral("fast"), QString());
    Word* walk = g->createWord(QStringLiteral("walk"), QString(), QString());
    // Recording starts after both words exist, so the marks counted are those of the edits below
    // and not of the creation.
    mt::MarkRecorder marks;
    vlmtest::MessageCapture cap;
    // The text is trimmed before the check, so " run" meets the other word's "run". The refusal
    // covers the whole edit: the context "slow" is not taken either, and no mark is sent.
    QVERIFY(!walk->setText(QStringLiteral(" run"), QStringLiteral("slow"), QString()));
    QVERIFY(cap.contains(QStringLiteral("duplicate words not allowed")));
    QCOMPARE(walk->text(), QStringLiteral("walk"));
    QCOMPARE(walk->context(), QString());
    QCOMPARE(g->findWord(QStringLiteral("run")), run);
    QVERIFY(marks.marks.empty());
    // Unchanged texts are no change at all.
    QVERIFY(run->setText(QStringLiteral("run "), QStringLiteral(" fast"), QString()));
    // The comparison is made on trimmed texts, so "run " and " fast" equal what is stored. The
    // call succeeds but sends no mark, and a later merge sees no edit.
    QVERIFY(marks.marks.empty());
}

void TestWords::removeWord()
{
    wt::WordsDb f;
    WordGroup* g = f.group(QStringLiteral("Nouns"));
    Word* a = g->createWord(QStringLiteral("a"), QString(), QString());
    g->createWord(QStringLiteral("b"), QString(), QString());
    // The id is read beforehand, since the object may be gone once it has been killed.
    const int wid = a->id();
    // kill() on a word goes through its group: the word leaves the list, the index and the
    // database's map. The word behind it moves up from index 1 to 0.
    QVERIFY(a->kill());
    QCOMPARE(wt::texts(g), QStringList{QStringLiteral("b")});
    QCOMPARE(g->indexedWordCount(), 1);
    QCOMPARE(g->words()[0]->index(), 0);
    vlmtest::MessageCapture cap;
    QVERIFY(!f.db.wordById(wid));

    // Without the row delete the caller keeps the word.
    Word* b = static_cast<Word*>(g->words()[0]);
    // With false the word leaves the group but the object lives on without an owner. The reference
    // the group held passes to the caller, who gives it back with release() at the end.
    QVERIFY(g->removeWord(b, false));
    QVERIFY(g->words().empty());
    QVERIFY(!b->owner());
    // The word no longer belongs to the group, so a second removal is refused with an error before
    // any row is touched.
    QVERIFY(!g->removeWord(b, true));
    QVERIFY(cap.contains(QStringLiteral("expected word of the group")));
    b->release();
}

void TestWords::removeWordKeepsEverythingWhenTheRowDeleteFails()
{
    wt::WordsDb f;
    WordGroup* g = f.group(QStringLiteral("Nouns"));
    Word* w = g->createWord(QStringLiteral("tree"), QString(), QString());
    f.breakConnection();
    // The row delete has to succeed before the memory changes. If the word left the list first, a
    // failed delete would leave a row that comes back with the next load.
    QVERIFY(!g->removeWord(w, true));
    QCOMPARE(wt::texts(g), QStringList{QStringLiteral("tree")});
    QCOMPARE(g->findWord(QStringLiteral("tree")), w);
    f.mendConnection();
}

void TestWords::moveToGroupRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    // Each row names a situation that the test below builds, and the message expected for it. The
    // messages differ, so a move refused for some other reason does not pass.
    QTest::newRow("same group") << "same" << "expected different destination group";
    QTest::newRow("text taken there") << "taken" << "duplicate words not allowed, merge not implemented";
    QTest::newRow("no destination") << "none" << "expected destination group";
    QTest::newRow("unstored word") << "unstored" << "expected valid word ID";
    QTest::newRow("group of another database") << "foreign" << "expected destination group of the same database";
    QTest::newRow("row update fails") << "broken" << "words move operation failed";
}

void TestWords::moveToGroupRefusals()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    wt::WordsDb f;
    // A second database is needed for the foreign group alone; the other situations stay within
    // the first.
    wt::WordsDb other;
    WordGroup* from = f.group(QStringLiteral("From"));
    WordGroup* to = f.group(QStringLiteral("To"));
    to->createWord(QStringLiteral("cat"), QString(), QString());
    Word* w = nullptr;
    if (situation == QLatin1String("unstored")) {
        // A word made while the connection is broken still exists in memory, with id -1. The
        // connection is mended again at once, so that the move fails over the missing id and not
        // over the database.
        f.breakConnection();
        w = from->createWord(QStringLiteral("cat"), QString(), QString());
        f.mendConnection();
        QCOMPARE(w->id(), -1);
    } else {
        // The text "cat" is already in the destination. The unstored word above has that text too,
        // yet is refused for its id, so the id is checked before duplicates are looked for.
        const QString text = situation == QLatin1String("taken") ? QStringLiteral("cat") : QStringLiteral("dog");
        w = from->createWord(text, QString(), QString());
    }
    WordGroup* dest = to;
    if (situation == QLatin1String("same"))
        dest = from;
    else if (situation == QLatin1String("none"))
        dest = nullptr;
    else if (situation == QLatin1String("foreign"))
        dest = other.group(QStringLiteral("Elsewhere"));
    else if (situation == QLatin1String("broken"))
        f.breakConnection();

    vlmtest::MessageCapture cap;
    QVERIFY(!w->moveToGroup(dest));
    QVERIFY2(cap.contains(message), qPrintable(cap.errors().join('\n')));
    // After any refusal the word is still with its old group, in its list and its index, and the
    // destination holds no more than its own "cat".
    QCOMPARE(w->group(), from);
    QCOMPARE(from->findWord(w->text()), w);
    QCOMPARE(int(to->words().size()), 1);
    f.mendConnection();
}

void TestWords::moveToGroup()
{
    wt::WordsDb f;
    WordGroup* from = f.group(QStringLiteral("From"));
    WordGroup* to = f.group(QStringLiteral("To"));
    from->createWord(QStringLiteral("one"), QString(), QString());
    Word* w = from->createWord(QStringLiteral("two"), QString(), QString());
    // "Two" and "two" differ in letter case, so the destination does not count the moved word as a
    // duplicate.
    to->createWord(QStringLiteral("Two"), QString(), QString());
    // The count is compared after the move. One reference too many would keep the word alive for
    // good, one too few would free it while its new group still holds it.
    const int refs = w->refCount();
    vlmtest::MessageCapture cap;
    QVERIFY(w->moveToGroup(to));
    QVERIFY(cap.errors().isEmpty());
    QCOMPARE(w->group(), to);
    QCOMPARE(w->refCount(), refs);
    QCOMPARE(w->mvc(), 8); // the database counter + 1
    QCOMPARE(wt::texts(from), QStringList{QStringLiteral("one")});
    QCOMPARE(wt::texts(to), (QStringList{QStringLiteral("Two"), QStringLiteral("two")}));
    QVERIFY(!from->findWord(QStringLiteral("two")));
    QCOMPARE(to->findWord(QStringLiteral("two")), w);
    // A moved word goes to the end of the new group's list, behind "Two" at index 0.
    QCOMPARE(w->index(), 1);
}

void TestWords::wordOfAnUnstoredGroupStoresTheGroupFirst()
{
    wt::WordsDb f;
    // Broken before the group is made, so the group exists in memory but has no row and no id.
    f.breakConnection();
    vlmtest::MessageCapture cap;
    WordGroup* g = f.group(QStringLiteral("Later"));
    QCOMPARE(g->id(), -1);
    // The failed insert is reported, not passed over.
    QVERIFY(cap.contains(QStringLiteral("failed to store word group Later")));
    f.mendConnection();
    // A word's row names its group by id, so the group must be inserted first. Making the word
    // does this unasked: both then have an id, and the group is in the database's map.
    Word* w = g->createWord(QStringLiteral("late"), QString(), QString());
    QVERIFY(g->id() != -1);
    QCOMPARE(f.db.findWordGroup(g->id()), g);
    QVERIFY(w->id() != -1);
}

void TestWords::removingTheLastGroupLeavesKeywords()
{
    wt::WordsDb f;
    WordsGroupManager* m = f.words();
    WordGroup* only = f.group(QStringLiteral("Mine"));
    only->createWord(QStringLiteral("w"), QString(), QString());
    // Read before the kill, as it is needed for the map lookup when the group itself may be gone.
    const int oldId = only->id();
    // A vocabulary is not left without groups: when the last one goes, the manager makes and
    // stores a fresh Keywords group within the same call.
    QVERIFY(only->kill());
    QCOMPARE(wt::groupNames(m), QStringList{QStringLiteral("Keywords")});
    WordGroup* k = m->groupAt(0);
    QVERIFY(k->id() != -1);
    QCOMPARE(f.db.findWordGroup(k->id()), k);
    // The removed group's rows and map entry went with it; its id may be
    // handed out again, and then names the new group only.
    QCOMPARE(f.db.findWordGroup(oldId), k->id() == oldId ? k : nullptr);
    // Counted in the tables, not in memory: one group row, that of the new group, and no word
    // rows, so the word "w" went along with its group.
    QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_wgroups"), f.db.connection()), 1);
    QCOMPARE(dbp::queryInt(QStringLiteral("SELECT wgid FROM vlm_wgroups"), f.db.connection()), k->id());
    QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_words"), f.db.connection()), 0);
    // These are the values of a new group: bold alone, this colour, and active. Other tests build
    // on them, such as those that count style changes.
    QVERIFY(k->isBold() && !k->isItalic() && !k->isUnderline());
    QCOMPARE(k->color(), QColor(0, 0, 17));
    QVERIFY(k->isActive());

    // Removing the default group itself gives a fresh one again.
    QVERIFY(m->removeGroup(k, true));
    QCOMPARE(wt::groupNames(m), QStringList{QStringLiteral("Keywords")});
    QVERIFY(m->groupAt(0) != nullptr);

    // A failed row delete changes nothing.
    WordGroup* keep = m->groupAt(0);
    f.breakConnection();
    vlmtest::MessageCapture cap;
    // As with words, the row delete comes first. When it fails the group stays in the manager, and
    // no replacement is made for it.
    QVERIFY(!m->removeGroup(keep, true));
    QVERIFY(cap.contains(QStringLiteral("failed to remove word group Keywords")));
    QCOMPARE(m->groupAt(0), keep);
    f.mendConnection();
}

void TestWords::removeAllGroups()
{
    wt::WordsDb f;
    WordsGroupManager* m = f.words();
    // The same text may stand in several groups, as duplicates are looked for within one group.
    // One of the groups is already named Keywords, so its name alone cannot tell whether it was
    // removed.
    for (const char* n : {"Keywords", "A", "B"})
        f.group(QLatin1String(n))->createWord(QStringLiteral("x"), QString(), QString());
    QVERIFY(m->removeAllGroups());
    QCOMPARE(wt::groupNames(m), QStringList{QStringLiteral("Keywords")});
    // The old Keywords group held the word "x". The one left is empty, so the old contents are
    // really gone.
    QVERIFY(m->groupAt(0)->words().empty());
    QVERIFY(m->groupAt(0)->id() != -1);

    wt::WordsDb g;
    vlmtest::MessageCapture cap;
    // The group is valid but belongs to the other database's manager. A manager removes just the
    // groups in its own list and refuses this one.
    QVERIFY(!g.words()->removeGroup(m->groupAt(0), true));
    QVERIFY(cap.contains(QStringLiteral("failed to find group")));
}

void TestWords::groupLookups()
{
    wt::WordsDb f;
    WordsGroupManager* m = f.words();
    m->createDefaultGroup();
    WordGroup* k = m->groupAt(0);
    WordGroup* a = f.group(QStringLiteral("Animals"));
    // Unlike words, groups may share a name. They are told apart by id, so a second "Animals" is a
    // new object.
    WordGroup* a2 = f.group(QStringLiteral("Animals"));
    QVERIFY(a2 && a2 != a);
    m->createDefaultGroup(); // only without groups
    // Keywords and the two Animals: the second call to createDefaultGroup() found groups and added
    // nothing.
    QCOMPARE(m->groupCount(), 3);
    QCOMPARE(m->groupByName(QStringLiteral("keywords")), k);
    // The lookup by name ignores letter case, unlike the lookup of words, and gives the first of
    // two groups with one name. The second is reached by its id below.
    QCOMPARE(m->groupByName(QStringLiteral("ANIMALS")), a);
    QVERIFY(!m->groupByName(QStringLiteral("Plants")));
    QCOMPARE(m->groupById(a2->id()), a2);
    QVERIFY(!m->groupById(-5));
    QCOMPARE(a->wordsManager(), m);
    QCOMPARE(a->otype(), 14);
    QCOMPARE(a->typeName(), QStringLiteral("GroupOfWords"));
    QCOMPARE(m->otype(), 15);
    QCOMPARE(m->typeName(), QStringLiteral("ManagerOfWords"));
    QCOMPARE(m->title(), QStringLiteral("WordGroupManager"));
    // The manager is the root of the groups and has no row of its own, so its id stays at -1.
    QCOMPARE(m->id(), -1);
    QCOMPARE(f.root->wordGroupRoot(), static_cast<snc::cit*>(m));
    QCOMPARE(m->syncDB(), f.root->syncDB());
    QCOMPARE(a->syncDB(), f.root->syncDB());
    QVERIFY(m->canAcceptChild(a));
    // It takes word groups as children but not other kinds of object, such as the outline's root.
    QVERIFY(!m->canAcceptChild(f.root));
}

void TestWords::defaultGroupFollowsTheSetting()
{
    wt::WordsDb f;
    WordsGroupManager* m = f.words();
    // Asking for the default group of an empty vocabulary makes it.
    WordGroup* first = m->defaultGroup();
    QVERIFY(first);
    QCOMPARE(first->title(), QStringLiteral("Keywords"));
    WordGroup* second = f.group(QStringLiteral("Second"));

    // No group has this id, as may happen when the chosen group has been deleted. The default then
    // falls back to the first group.
    AppSettings::setCurrWordGroupId(424242);
    QCOMPARE(m->defaultGroup(), first);
    m->setCurrentGroup(second);
    QCOMPARE(AppSettings::currWordGroupId(), second->id());
    QCOMPARE(m->defaultGroup(), second);
    // Reading the settings again shows that the choice was written to the file and not merely kept
    // in memory.
    AppSettings::load();
    QCOMPARE(AppSettings::currWordGroupId(), second->id());
}

void TestWords::emptyTableLoadsOneKeywordsGroup()
{
    wt::WordsDb f;
    WordsGroupManager* m = f.words();
    m->loadGroups();
    QCOMPARE(wt::groupNames(m), QStringList{QStringLiteral("Keywords")});
    WordGroup* k = m->groupAt(0);
    // The group made for an empty table is stored during the load, so it has an id and a map entry
    // at once.
    QVERIFY(k->id() != -1);
    QCOMPARE(f.db.findWordGroup(k->id()), k);
    // Bold is bit 1 of the attributes, as setStyle() with bold alone gives the same value.
    QCOMPARE(k->fontAttributes(), quint8(1));
    QCOMPARE(k->color(), QColor(0, 0, 17));
    QVERIFY(k->isActive());
    QVERIFY(k->words().empty());
}

void TestWords::loadReadsRowsAndReplacesTheOldTree()
{
    wt::WordsDb f;
    WordsGroupManager* m = f.words();
    WordGroup* old = f.group(QStringLiteral("In memory only"));
    // Used to see that the map forgets the group. The load below brings in ids 3 and 5, so this id
    // must be neither of them for that check to hold.
    const int oldId = old->id();
    // The file then holds only the rows below.
    f.exec(QStringLiteral("DELETE FROM vlm_wgroups"));
    // The colour is 0xFF0000FF, opaque blue; 262 is 256 + 6, more than the attributes' 8 bits
    // hold; 4294967295 is -1 written as an unsigned 32-bit number. Values like these must load
    // without being taken as errors.
    f.exec(QStringLiteral("INSERT INTO vlm_wgroups(wgid, gname, color, font_attr, active, syid, mdc) "
                          "VALUES(3, 'Verbs', 4278190335, 262, 1, '1234-A', 4294967295)"));
    // The colour 16711680 is 0xFF0000, red without an alpha part, and must still come out opaque.
    // The missing counter loads as 0.
    f.exec(QStringLiteral("INSERT INTO vlm_wgroups(wgid, gname, color, font_attr, active, syid, mdc) "
                          "VALUES(5, 'Off', 16711680, 0, 0, NULL, NULL)"));
    f.exec(QStringLiteral("INSERT INTO vlm_words(wid, wgid, word, context, translation, syid, mdc, mvc) "
                          "VALUES(10, 3, 'go', 'let''s go', 'gehen', '1234-B', 9, 4294967295)"));
    // The table accepts two words of one text in one group, although createWord() would not, so
    // the load has to cope with them.
    f.exec(QStringLiteral("INSERT INTO vlm_words(wid, wgid, word, context, translation, syid, mdc, mvc) "
                          "VALUES(11, 3, 'go', 'again', 'los', NULL, NULL, NULL)"));
    f.exec(QStringLiteral("INSERT INTO vlm_words(wid, wgid, word) VALUES(12, 5, 'off')"));
    // No group has the id 99. The word is left out of both loaded groups, and its row causes no
    // error in the later load.
    f.exec(QStringLiteral("INSERT INTO vlm_words(wid, wgid, word) VALUES(13, 99, 'orphan')"));

    m->loadGroups();
    // The old tree goes before the new one is read, and its entry in the database's map with it; a
    // stale entry would point to a freed group.
    QVERIFY(!f.db.findWordGroup(oldId));
    QCOMPARE(wt::groupNames(m), (QStringList{QStringLiteral("Verbs"), QStringLiteral("Off")}));
    WordGroup* verbs = m->groupAt(0);
    QCOMPARE(verbs->id(), 3);
    QCOMPARE(verbs->fontAttributes(), quint8(6)); // the low 8 bits of 262
    QCOMPARE(verbs->color(), QColor(0, 0, 255)); // stored with alpha, read opaque
    QCOMPARE(verbs->color().alpha(), 255);
    QVERIFY(verbs->isActive());
    QCOMPARE(verbs->syid(), QStringLiteral("1234-A"));
    // The stored 4294967295 turns into -1 when it is read as a signed number.
    QCOMPARE(verbs->mdc(), -1);
    QCOMPARE(f.db.findWordGroup(3), verbs);
    WordGroup* off = m->groupAt(1);
    QVERIFY(!off->isActive());
    QCOMPARE(off->color(), QColor(255, 0, 0));
    QCOMPARE(off->mdc(), 0);

    // Two rows of one text both load; the index names the later one.
    QCOMPARE(wt::texts(verbs), (QStringList{QStringLiteral("go"), QStringLiteral("go")}));
    auto* first = static_cast<Word*>(verbs->words()[0]);
    auto* later = static_cast<Word*>(verbs->words()[1]);
    // Rows load in order and each puts itself under its text, so the second "go" takes over the
    // index entry of the first.
    QCOMPARE(verbs->findWord(QStringLiteral("go")), later);
    QCOMPARE(first->context(), QStringLiteral("let's go"));
    QCOMPARE(first->translation(), QStringLiteral("gehen"));
    QCOMPARE(first->syid(), QStringLiteral("1234-B"));
    QCOMPARE(first->mdc(), 9);
    QCOMPARE(first->mvc(), -1);
    QCOMPARE(later->mdc(), 0);
    QCOMPARE(later->mvc(), 0);
    QCOMPARE(f.db.wordById(10), first);
    QCOMPARE(f.db.wordById(11), later);
    QCOMPARE(first->dataDb(), &f.db);
    QCOMPARE(wt::texts(off), QStringList{QStringLiteral("off")});

    // Removing the earlier copy leaves the later one indexed.
    vlmtest::MessageCapture cap;
    // The entry for "go" names the other word. Removing it by text alone would leave that word in
    // the list but not findable, and createWord() would then accept a duplicate.
    QVERIFY(verbs->removeWord(first, true));
    QCOMPARE(verbs->findWord(QStringLiteral("go")), later);
    QVERIFY(!verbs->createWord(QStringLiteral("go"), QString(), QString()));
    QVERIFY(cap.errors().isEmpty());

    // Loading again replaces everything, words included.
    m->loadGroups();
    // Still two groups: a second load does not add to the first. Every old object must also leave
    // the maps without an error.
    QCOMPARE(m->groupCount(), 2);
    QVERIFY(cap.errors().isEmpty());
}

void TestWords::loadFailureIsReported()
{
    wt::WordsDb f;
    f.exec(QStringLiteral("DROP TABLE vlm_words"));
    vlmtest::MessageCapture cap;
    QVERIFY(!f.words()->loadGroups());
    // The groups' table is there but empty, so Keywords is made as usual. The load still answers
    // false, because the words could not be read.
    QCOMPARE(wt::groupNames(f.words()), QStringList{QStringLiteral("Keywords")});
    QVERIFY(cap.contains(QStringLiteral("vlm_words")));
    f.exec(QStringLiteral("DROP TABLE vlm_wgroups"));
    // Cleared so that the message checked below comes from the second load.
    cap.clear();
    QVERIFY(!f.words()->loadGroups());
    // With the groups' table gone too, a Keywords group could be neither read nor stored, and none
    // is made up.
    QCOMPARE(f.words()->groupCount(), 0);
    QVERIFY(cap.contains(QStringLiteral("vlm_wgroups")));
}

void TestWords::marksOfEdits()
{
    wt::WordsDb f;
    WordGroup* g = f.group(QStringLiteral("Colours"));
    Word* w = g->createWord(QStringLiteral("red"), QString(), QString());
    // Made after the group and the word, so that their creation adds nothing to the counts.
    mt::MarkRecorder marks;

    g->setTitle(QStringLiteral("Colours"));
    // The call before gave the same title and sends no mark; this one differs in letter case and
    // sends one.
    g->setTitle(QStringLiteral("colours"));
    QCOMPARE(marks.count(g, dbp::mk_GROUP_NAME), 1);
    QCOMPARE(g->title(), QStringLiteral("colours"));

    // A new group is active already, so this changes nothing and just the next call is marked.
    g->setActive(true);
    g->setActive(false);
    QCOMPARE(marks.count(g, dbp::mk_GROUP_ACTIVE), 1);

    // These are the values a new group has, so no mark is sent. A mark without a change would make
    // the group look edited to the merge.
    g->setStyle(true, false, false, QColor(0, 0, 17));
    QCOMPARE(marks.count(g, dbp::mk_GROUP_STYLE), 0);
    g->setStyle(true, true, true, QColor(0, 0, 17));
    QCOMPARE(g->fontAttributes(), quint8(7));
    // The alpha of 10 is dropped, and the colour kept is opaque. The attributes go from 7 to 6 as
    // bold, the lowest bit, is taken away.
    g->setStyle(false, true, true, QColor(0, 0, 18, 10));
    QCOMPARE(g->fontAttributes(), quint8(6));
    QCOMPARE(g->color(), QColor(0, 0, 18));
    QCOMPARE(marks.count(g, dbp::mk_GROUP_STYLE), 2);

    QVERIFY(w->setText(QStringLiteral("red"), QStringLiteral("a colour"), QString()));
    QCOMPARE(marks.count(w, dbp::mk_WORD_TEXT), 1);
    // One for the name, one for the active flag, two for the style and one for the word: 1 + 1 + 2
    // + 1 = 5, so no edit sent a mark of some further kind.
    QCOMPARE(int(marks.marks.size()), 5);
}

void TestWords::identityAndContentCopies()
{
    wt::WordsDb f;
    WordGroup* g = f.group(QStringLiteral("G"));
    Word* a = g->createWord(QStringLiteral("a"), QStringLiteral("ctx"), QStringLiteral("tr"));
    Word* b = g->createWord(QStringLiteral("b"), QStringLiteral("ctx"), QStringLiteral("tr"));
    // Both words get the same identity, since a difference there would end the comparison before
    // their contents are reached.
    a->setSyid(QStringLiteral("1-1"));
    b->setSyid(QStringLiteral("1-1"));
    quint32 mask = 0;
    QVERIFY(a->checkIdentity(b, mask)); // the text is not compared
    QCOMPARE(mask, 0u);
    b->setText(QStringLiteral("b"), QStringLiteral("other"), QStringLiteral("xx"));
    QVERIFY(!a->checkIdentity(b, mask));
    // Context and translation both differ, yet just one bit is set: the comparison stops at the
    // first difference, and the context comes before the translation.
    QCOMPARE(mask, 0x8000u);
    // Cleared before each further comparison, so that a bit left from the last one cannot be taken
    // for a new result.
    mask = 0;
    b->setText(QStringLiteral("b"), QStringLiteral("ctx"), QStringLiteral("xx"));
    QVERIFY(!a->checkIdentity(b, mask));
    QCOMPARE(mask, 0x4000u);
    mask = 0;
    b->setSyid(QStringLiteral("1-2"));
    QVERIFY(!a->checkIdentity(b, mask));
    // The translations still differ as well, but the identity is compared first, and so its bit is
    // the one reported.
    QCOMPARE(mask, 0x1u);

    // A merge copy takes the other's texts and keeps the index in step.
    mt::Ref<Word> source(new Word(QStringLiteral("c"), QStringLiteral("cc"), QStringLiteral("ct")));
    // The flags left from making the word are cleared, so that the request seen below must come
    // from assignContent().
    a->clearPersistance(snc::np_ALL);
    a->assignContent(source);
    QCOMPARE(a->text(), QStringLiteral("c"));
    QCOMPARE(a->context(), QStringLiteral("cc"));
    QCOMPARE(a->translation(), QStringLiteral("ct"));
    QVERIFY(a->isPersistanceRequested(snc::np_CONTENT));
    // A merge changes the text without setText(), so assignContent() has to move the index entry
    // from "a" to "c" itself.
    QCOMPARE(g->findWord(QStringLiteral("c")), a);
    QVERIFY(!g->findWord(QStringLiteral("a")));
    mt::Ref<snc::cit_base> fresh(a->newInstance());
    QVERIFY(dynamic_cast<Word*>(fresh.get()));
    QVERIFY(static_cast<Word*>(fresh.get())->text().isEmpty());

    vlmtest::MessageCapture cap;
    // A group is no source for a word. The call reports it and leaves the word's texts as they
    // were.
    a->assignContent(g);
    QVERIFY(cap.contains(QStringLiteral("invalid other object pointer")));
    QCOMPARE(a->text(), QStringLiteral("c"));

    WordGroup* h = f.group(QStringLiteral("H"));
    g->setSyid(QStringLiteral("2-1"));
    h->setSyid(QStringLiteral("2-1"));
    mask = 0;
    QVERIFY(g->checkIdentity(h, mask)); // name and active flag are not compared
    h->setStyle(false, false, false, QColor(0, 0, 17));
    QVERIFY(!g->checkIdentity(h, mask));
    // The two groups have the same colour at this point, so the font attributes, 1 against 0, are
    // the one compared difference.
    QCOMPARE(mask, quint32(snc::idf_FONT));
    mask = 0;
    // Bold is set again, to equal the other group, so that the colour alone differs.
    h->setStyle(true, false, false, QColor(1, 0, 17));
    QVERIFY(!g->checkIdentity(h, mask));
    QCOMPARE(mask, quint32(snc::idf_COLOR));

    h->setActive(false);
    g->clearPersistance(snc::np_ALL);
    // The name and the active flag are not part of the comparison but are copied with the rest, so
    // the group becomes "H", inactive and in the other's colour.
    g->assignContent(h);
    QCOMPARE(g->title(), QStringLiteral("H"));
    QCOMPARE(g->color(), QColor(1, 0, 17));
    QVERIFY(!g->isActive());
    QVERIFY(g->isPersistanceRequested(snc::np_CONTENT));
    mt::Ref<snc::cit_base> freshGroup(g->newInstance());
    auto* ng = dynamic_cast<WordGroup*>(freshGroup.get());
    // A new instance takes nothing from the object it was asked of: no name, no id, and the style
    // and active state of a new group.
    QVERIFY(ng && ng->title().isEmpty() && ng->id() == -1 && ng->fontAttributes() == 1 && ng->isActive());
}

void TestWords::persistenceRequestsOfStoredObjects()
{
    wt::WordsDb f;
    WordGroup* g = f.group(QStringLiteral("G"));
    Word* w = g->createWord(QStringLiteral("w"), QString(), QString());
    // Sync information is written only under a valid identity.
    g->setSyid(QStringLiteral("1234-1"));
    w->setSyid(QStringLiteral("1234-2"));
    g->requestPersistance(snc::np_CONTENT);
    g->requestPersistance(snc::np_SYNC);
    w->requestPersistance(snc::np_CONTENT);
    w->requestPersistance(snc::np_SYNC);
    // A depth of -1 goes down from the manager through the groups to their words, so one call has
    // to settle the requests of both objects.
    QVERIFY(f.words()->ensurePersistant(-1, 31));
    QVERIFY(!g->isPersistanceRequested(snc::np_CONTENT) && !g->isPersistanceRequested(snc::np_SYNC));
    QVERIFY(!w->isPersistanceRequested(snc::np_CONTENT) && !w->isPersistanceRequested(snc::np_SYNC));

    // A depth of 0 leaves the words alone; a failing group is reported and
    // the manager still answers true.
    w->requestPersistance(snc::np_CONTENT);
    // The answer is true although the word still waits to be stored: it speaks for the group alone
    // at this depth.
    QVERIFY(g->ensurePersistant(0, 31));
    QVERIFY(w->isPersistanceRequested(snc::np_CONTENT));
    g->requestPersistance(snc::np_CONTENT);
    f.breakConnection();
    vlmtest::MessageCapture cap;
    QVERIFY(f.words()->ensurePersistant(-1, 31));
    QVERIFY(cap.contains(QStringLiteral("failed-to-store")));
    f.mendConnection();

    // The store goes through the group's manager.
    mt::Ref<WordGroup> loose(new WordGroup);
    QVERIFY(!loose->ensurePersistant(0, 31));
    QVERIFY(cap.contains(QStringLiteral("expected words manager")));
    mt::Ref<Word> lonely(new Word(QStringLiteral("x"), QString(), QString()));
    // A word reaches the database through its group, so without one it has nowhere to be stored,
    // whatever its state. The group above fails in the same way without a manager.
    QVERIFY(!lonely->ensurePersistant());
    QVERIFY(cap.contains(QStringLiteral("expected wgroup: ")));
}

void TestWords::teardownLeavesNoStaleMapEntries()
{
    // Declared outside the block so that it outlives the database and still records errors
    // reported while that is taken down.
    vlmtest::MessageCapture cap;
    {
        wt::WordsDb f;
        f.words()->loadGroups();
        for (int i = 0; i < 3; ++i)
            f.group(QStringLiteral("G%1").arg(i))->createWord(QStringLiteral("w"), QString(), QString());
        // Another manager takes over: the old one forgets the database.
        auto* fresh = new WordsGroupManager(&f.db);
        // From here the old manager no longer serves the database, while its groups and words had
        // entries in the database's maps. Both must go in an order in which no entry outlives its
        // object or is removed twice.
        f.db.setWordsGroupManager(fresh);
        QCOMPARE(f.root->wordGroupRoot(), static_cast<snc::cit*>(fresh));
    }
    QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join('\n')));
}

void TestWords::firstSyncKeepsOneKeywordsGroup()
{
    // The two databases get different identities, as two separate installations would have.
    wt::WordsDb local(0x1111);
    wt::WordsDb remote(0x2222);
    for (wt::WordsDb* side : {&local, &remote}) {
        side->words()->createDefaultGroup();
        // Each side made its own Keywords group on its own, with a different word in it, so
        // nothing but the name ties the two together before the first sync.
        side->words()->groupAt(0)->createWord(side == &local ? QStringLiteral("alpha") : QStringLiteral("beta"),
                                              QString(), QString());
    }
    local.group(QStringLiteral("Local only"))->createWord(QStringLiteral("gamma"), QString(), QString());
    bool changes = false;
    QVERIFY(snc::syncDatabases(&local.db, &remote.db, nullptr, &changes));
    QVERIFY(changes);
    for (wt::WordsDb* side : {&local, &remote}) {
        WordsGroupManager* m = side->words();
        // The merge works both ways: each side ends with one Keywords group instead of two, and
        // the remote side receives the group that just the local one had.
        QCOMPARE(wt::groupNames(m), (QStringList{QStringLiteral("Keywords"), QStringLiteral("Local only")}));
        WordGroup* k = m->groupAt(0);
        QStringList got = wt::texts(k);
        // Sorted because the words' order may differ between the sides, depending on which word
        // came in by the merge.
        got.sort();
        QCOMPARE(got, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
        // Words that came in by the merge are found like the group's own.
        QVERIFY(k->findWord(QStringLiteral("alpha")) && k->findWord(QStringLiteral("beta")));
        // Counting the index shows that merged words were entered there too; a word in the list
        // alone could be added a second time by createWord().
        QCOMPARE(k->indexedWordCount(), 2);
        QVERIFY(m->groupAt(1)->findWord(QStringLiteral("gamma")));
    }
    // The two groups now carry one identity, so a further sync can match them by it and no longer
    // depends on the name.
    QCOMPARE(local.words()->groupAt(0)->syid(), remote.words()->groupAt(0)->syid());
}

// Nothing here opens a window or lays out text, so a core application is enough and the test needs
// no display.
QTEST_GUILESS_MAIN(TestWords)
#include "tst_words.moc"
