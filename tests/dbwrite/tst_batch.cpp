// Row deletes and moves by id batches: the walker, the statements per batch,
// whole items with what hangs on them, subtree deletes as one unit with
// their media files, and the vocabulary's moves and group deletes.
#include "db-dump.h"
#include "writefixture.h"

#include "db/dbp-batch.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "model/words.h"

#include <QtTest>

using wx::WriteDb;

namespace {

// Releases the test's references at the end of the scope.
template <class T>
struct Held {
    // Each pointer stands for one reference that the holder gives back in its destructor, so an
    // object put here must not also be released by the test.
    std::vector<T*> list;
    ~Held()
    {
        for (T* o : list)
            o->release();
    }
};

// Notes bound to rows nid 1..n of item 1 (rows written too).
void notes(WriteDb& d, int n, Held<ktComment>& out)
{
    // The rows are numbered from 1 without gaps, so the ids expected in a DELETE can be worked out
    // from the count alone.
    for (int nid = 1; nid <= n; ++nid) {
        d.note(nid, 1);
        auto* c = new ktComment(QStringLiteral("<p>x</p>"), QStringLiteral("x"));
        // Ties the object to the row just written. The removal calls read the id from here, and an
        // object without this step counts as unstored.
        c->setDbRecord(&d.db, nid);
        out.list.push_back(c);
    }
}

// Builds the descending id list expected in the SQL text, both ends included: range(5, 1) gives
// "5,4,3,2,1". A start below the end gives an empty string.
QString range(int from, int downTo)
{
    QStringList ids;
    for (int i = from; i >= downTo; --i)
        ids << QString::number(i);
    return ids.join(QLatin1Char(','));
}

} // namespace

// Most database tests here follow one pattern: write rows through the fixture, load them if model
// objects are needed, start an SqlTrace, run the call, then compare the statements, the rows left
// over and the objects in memory.
class TstBatch : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row. The count taken here is compared again in
    // cleanup(), after the test's locals are gone, so an object leaked by a test fails that same
    // test.
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    void walkerBatches_data()
    {
        // The sizes follow from a batch limit of ten: 25 ids give 10, 10 and 5. Ten and thirty
        // check that a full last batch is not followed by an empty one, and zero ids must give no
        // call at all.
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("empty") << 0 << QList<int>{};
        QTest::newRow("one") << 1 << QList<int>{1};
        QTest::newRow("nine") << 9 << QList<int>{9};
        QTest::newRow("ten") << 10 << QList<int>{10};
        QTest::newRow("eleven") << 11 << QList<int>{10, 1};
        QTest::newRow("twenty-five") << 25 << QList<int>{10, 10, 5};
        QTest::newRow("thirty") << 30 << QList<int>{10, 10, 10};
    }

    void walkerBatches()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, sizes);
        std::vector<int> ids;
        for (int i = 1; i <= count; ++i)
            ids.push_back(i);
        QList<int> got;
        std::vector<int> order;
        // A default-constructed connection is enough, because the walker only hands it on and the
        // callback does not touch it.
        QSqlDatabase none;
        const bool ok = dbp::forEachIdBatch(
            none, ids,
            [&](QSqlDatabase&, const dbp::IdBatch& batch, int a, int b) {
                // The two extra arguments must arrive as passed, 7 and -1. Otherwise the callback
                // refuses, and the walker's false result fails the check on ok.
                if (a != 7 || b != -1)
                    return false;
                got << int(batch.size());
                order.insert(order.end(), batch.begin(), batch.end());
                return true;
            },
            7, -1);
        QVERIFY(ok);
        QCOMPARE(got, sizes);
        // Last element first, every id once.
        std::vector<int> expected(ids.rbegin(), ids.rend());
        // With eleven ids the batches are 11 down to 2, then 1. Comparing the joined batches with
        // the reversed input catches a lost or repeated id as well as a wrong order.
        QCOMPARE(order, expected);
    }

    void walkerStopsAtTheFirstRefusal()
    {
        // Twenty-five ids would need three batches. The callback accepts the first and refuses the
        // second, so a count of 2 shows that the third was not tried. The ids may all be equal,
        // since only the calls are counted here.
        std::vector<int> ids(25, 4);
        int calls = 0;
        QSqlDatabase none;
        QVERIFY(!dbp::forEachIdBatch(none, ids, [&](QSqlDatabase&, const dbp::IdBatch&, int, int) {
            return ++calls < 2;
        }));
        QCOMPARE(calls, 2);
    }

    void idListText_data()
    {
        // An id of -1 marks an object without a row and is skipped without leaving a stray comma.
        // Other negative values are written as unsigned 32-bit numbers, so -2 becomes 4294967296 -
        // 2 = 4294967294.
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QList<int>{12, 7, 40} << QStringLiteral("12,7,40");
        QTest::newRow("unstored left out") << QList<int>{-1, 12, -1, 7} << QStringLiteral("12,7");
        QTest::newRow("all unstored") << QList<int>{-1, -1} << QString();
        QTest::newRow("stored unsigned") << QList<int>{-2} << QStringLiteral("4294967294");
    }

    void idListText()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QString, text);
        QCOMPARE(dbp::idListText(dbp::IdBatch(ids.begin(), ids.end())), text);
    }

    void twentyFiveNotesGoInThreeStatements()
    {
        WriteDb d;
        // Declared after the fixture, so it is destroyed first and the notes are released while
        // the database object they are bound to still exists.
        Held<ktComment> held;
        notes(d, 25, held);
        d.note(99, 2); // another item's note stays
        // Started only after the rows are written, so the first and last statements it holds are
        // those of the removal, not of the setup.
        vlmtest::SqlTrace trace(d.connection());
        QVERIFY(dbp::removeComments(d.connection(), held.list));
        QCOMPARE(trace.startingWith(QStringLiteral("DELETE")),
                 (QStringList{QStringLiteral("DELETE FROM vlm_notes WHERE nid IN (%1)").arg(range(25, 16)),
                              QStringLiteral("DELETE FROM vlm_notes WHERE nid IN (%1)").arg(range(15, 6)),
                              QStringLiteral("DELETE FROM vlm_notes WHERE nid IN (%1)").arg(range(5, 1))}));
        // One unit for the whole call.
        QCOMPARE(trace.all().first(), QStringLiteral("BEGIN"));
        QCOMPARE(trace.all().last(), QStringLiteral("COMMIT"));
        // The one row left is note 99, which was in no batch.
        QCOMPARE(d.count(QStringLiteral("vlm_notes")), 1);
    }

    void linksAndWordsEdgeCases()
    {
        WriteDb d;
        Held<ktLink> links;
        for (int dlid = 1; dlid <= 10; ++dlid) {
            // Ten links from item 1 to items 2 to 11, just enough to fill one batch.
            d.link(dlid, 1, dlid + 1);
            auto* l = new ktLink;
            l->setDbRecord(&d.db, dlid);
            links.list.push_back(l);
        }
        // These links get no setDbRecord(), so they have no row id to put in a statement.
        Held<ktLink> unstored;
        for (int i = 0; i < 3; ++i)
            unstored.list.push_back(new ktLink);
        {
            vlmtest::SqlTrace trace(d.connection());
            // An empty list must not even open a transaction, which is why the whole trace is
            // checked here and only the DELETE statements are checked for the unstored links
            // below.
            QVERIFY(dbp::removeLinks(d.connection(), {}));
            QVERIFY(trace.all().isEmpty());
            // Objects without rows: nothing to delete, and success.
            QVERIFY(dbp::removeLinks(d.connection(), unstored.list));
            QVERIFY(trace.startingWith(QStringLiteral("DELETE")).isEmpty());
            QCOMPARE(d.count(QStringLiteral("vlm_dlinks")), 10);
            QVERIFY(dbp::removeLinks(d.connection(), links.list));
            // Ten ids go in one statement. A second one with an empty list would fail this
            // comparison.
            QCOMPARE(trace.startingWith(QStringLiteral("DELETE")),
                     QStringList{QStringLiteral("DELETE FROM vlm_dlinks WHERE dlid IN (%1)").arg(range(10, 1))});
            QCOMPARE(d.count(QStringLiteral("vlm_dlinks")), 0);
        }
        // A closed connection deletes nothing and says so.
        vlmtest::MessageCapture cap;
        // The link objects still carry their row ids although the rows are gone, so the call has
        // ids to delete and the refusal comes from the closed connection.
        d.connection().close();
        QVERIFY(!dbp::removeLinks(d.connection(), links.list));
        QVERIFY(cap.contains(QStringLiteral("Expected open DB")));
        d.connection().open();
    }

    void failedBatchKeepsEveryRow()
    {
        vlmtest::ScriptedPrompter prompter;
        WriteDb d;
        Held<ktComment> held;
        // Makes the DELETE fail on the row with nid 3. The batches are 25 to 16, 15 to 6 and 5 to
        // 1, so two of them succeed before the failure.
        notes(d, 25, held);
        // The third batch (ids 5..1) fails after two batches went through.
        d.failOn(QStringLiteral("DELETE"), QStringLiteral("vlm_notes"), QStringLiteral("old.nid = 3"));
        vlmtest::MessageCapture cap;
        vlmtest::SqlTrace trace(d.connection());
        QVERIFY(!dbp::removeComments(d.connection(), held.list));
        // The failing statement is traced too: three were sent, and the rollback then brings back
        // the twenty rows that the first two had deleted.
        QCOMPARE(trace.startingWith(QStringLiteral("DELETE")).size(), 3);
        QCOMPARE(trace.all().last(), QStringLiteral("ROLLBACK"));
        QCOMPARE(d.count(QStringLiteral("vlm_notes")), 25);
        // The box waits for the event loop, after the caller's own undo.
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 0);
        // Runs the event loop until the queued message box reaches the scripted prompter, or fails
        // after the timeout.
        QTRY_COMPARE(prompter.count(QStringLiteral("detailed")), 1);
        QCOMPARE(prompter.last().title, QStringLiteral("SQL VLM_ERROR"));
    }

    void itemRowsGoWithWhatHangsOnThem()
    {
        WriteDb d;
        d.item(1, 0, 1000, QStringLiteral("killed"));
        d.item(2, 1, 1000, QStringLiteral("child"));
        d.item(3, 0, 2000, QStringLiteral("other"));
        // Note, image and item share one number, so every table can be checked with the same oid
        // conditions below.
        for (int oid : {1, 2, 3}) {
            d.note(oid, oid);
            d.imageRow(oid, oid, QStringLiteral("f%1.png").arg(oid));
            d.extensionRows(oid);
        }
        d.link(1, 1, 3); // from it
        d.link(2, 3, 1); // to it
        d.link(3, 3, 2); // between others
        // The rows were written straight to the file, so the model objects that topic() returns
        // exist only after this load.
        QVERIFY(d.load());
        vlmtest::SqlTrace trace(d.connection());
        QVERIFY(dbp::removeItems(&d.db, {d.topic(1)}));
        // The exact order is part of the check: notes and images first, then the item's own row,
        // then links in both directions, then the three extension tables. The subtree test relies
        // on vlm_cprj being last.
        QCOMPARE(trace.startingWith(QStringLiteral("DELETE")),
                 (QStringList{
                     QStringLiteral("DELETE FROM vlm_notes WHERE nid IN (SELECT nid FROM vlm_notes WHERE oid IN (1))"),
                     QStringLiteral(
                         "DELETE FROM vlm_images WHERE im_id IN (SELECT im_id FROM vlm_images WHERE oid IN (1))"),
                     QStringLiteral("DELETE FROM vlm_tree WHERE oid IN (1)"),
                     QStringLiteral("DELETE FROM vlm_dlinks WHERE oid IN (1)"),
                     QStringLiteral("DELETE FROM vlm_dlinks WHERE depend_oid IN (1)"),
                     QStringLiteral("DELETE FROM vlm_prj WHERE oid IN (1)"),
                     QStringLiteral("DELETE FROM vlm_prj_details WHERE oid IN (1)"),
                     QStringLiteral("DELETE FROM vlm_cprj WHERE oid IN (1)")}));
        // The child is not listed: its rows stay.
        for (const QString& table : {QStringLiteral("vlm_notes"), QStringLiteral("vlm_images"),
                                     QStringLiteral("vlm_tree"), QStringLiteral("vlm_prj"),
                                     QStringLiteral("vlm_prj_details"), QStringLiteral("vlm_cprj")}) {
            QCOMPARE(d.count(table, QStringLiteral("oid = 1")), 0);
            // One row for item 2 and one for item 3 in each table.
            QCOMPARE(d.count(table, QStringLiteral("oid IN (2, 3)")), 2);
        }
        // Link 1 starts at the deleted item and link 2 ends at it, so both go. Only link 3, from
        // item 3 to item 2, has neither end there.
        QCOMPARE(d.value(QStringLiteral("SELECT group_concat(dlid) FROM vlm_dlinks")).toString(), QStringLiteral("3"));
    }

    // The subtree of topic 1: 25 items (three batches), each with a note and
    // an image whose files are on disk; topic 26 beside it links into it.
    void subtreeDeleteIsOneUnit()
    {
        vlmtest::ScriptedPrompter prompter;
        WriteDb d;
        d.item(1, 0, 1000, QStringLiteral("top"));
        // Items 2 to 13 are children of 1, and 14 to 25 are children of 2. That makes 12 + 12 = 24
        // descendants on two levels, so the delete has to go deeper than the direct children.
        for (int oid = 2; oid <= 25; ++oid)
            d.item(oid, oid <= 13 ? 1 : 2, oid * 1000, QStringLiteral("t%1").arg(oid));
        d.item(26, 0, 2000, QStringLiteral("beside"));
        for (int oid = 1; oid <= 26; ++oid) {
            d.note(oid, oid);
            d.imageRow(oid, oid, QStringLiteral("p%1.png").arg(oid));
        }
        // Within the subtree only topic 1 gets extension rows, so a failure set on vlm_cprj can
        // hit only the batch that holds topic 1.
        d.extensionRows(1);
        d.extensionRows(26);
        // Both links start outside the subtree and end in it, so they can go only through the
        // depend_oid delete.
        d.link(1, 26, 5);
        d.link(2, 26, 1);
        QVERIFY(d.load());
        ktTopic* top = d.topic(1);
        QStringList files;
        for (int oid = 1; oid <= 26; ++oid)
            files += WriteDb::filesOf(d.attachImage(d.db.findItem(oid), oid, QStringLiteral("p%1.png").arg(oid)));
        // Four files per image, so 26 images give 104 files.
        QCOMPARE(WriteDb::existing(files), 26 * 4);
        // Sums the rows of all seven tables that the delete touches, so one number shows whether
        // the rollback restored them.
        const int rowsBefore = d.count(QStringLiteral("vlm_tree")) + d.count(QStringLiteral("vlm_notes"))
            + d.count(QStringLiteral("vlm_images")) + d.count(QStringLiteral("vlm_dlinks"))
            + d.count(QStringLiteral("vlm_prj")) + d.count(QStringLiteral("vlm_prj_details"))
            + d.count(QStringLiteral("vlm_cprj"));

        // The very last statement fails: the topic itself is in the last batch.
        d.failOn(QStringLiteral("DELETE"), QStringLiteral("vlm_cprj"), QStringLiteral("old.oid = 1"));
        {
            vlmtest::MessageCapture cap;
            vlmtest::SqlTrace trace(d.connection());
            QVERIFY(!top->remove(true));
            QVERIFY(cap.contains(QStringLiteral("SQL VLM_ERROR DELETE FROM vlm_cprj WHERE oid IN (")));
            QVERIFY(cap.contains(QStringLiteral("failed to kill")));
            // Three batches of eight statements each. All 24 were sent, so the failure came at the
            // last one, when every other delete of the unit had already gone through.
            QCOMPARE(trace.startingWith(QStringLiteral("DELETE")).size(), 24);
            // A single BEGIN shows that the batches share one transaction, so the last failure can
            // still undo the first batch.
            QCOMPARE(trace.startingWith(QStringLiteral("BEGIN")).size(), 1);
            QCOMPARE(trace.all().last(), QStringLiteral("ROLLBACK"));
        }
        const int rowsAfterFailure = d.count(QStringLiteral("vlm_tree")) + d.count(QStringLiteral("vlm_notes"))
            + d.count(QStringLiteral("vlm_images")) + d.count(QStringLiteral("vlm_dlinks"))
            + d.count(QStringLiteral("vlm_prj")) + d.count(QStringLiteral("vlm_prj_details"))
            + d.count(QStringLiteral("vlm_cprj"));
        QCOMPARE(rowsAfterFailure, rowsBefore);
        // A failed delete must leave the files as well as the rows, since a rollback cannot bring
        // back a file removed from disk.
        QCOMPARE(WriteDb::existing(files), 26 * 4);
        // The tree in memory must match the restored rows: the topic still hangs under the root
        // with its 24 descendants.
        QCOMPARE(top->parent(), static_cast<snc::cit*>(d.db.root()));
        QCOMPARE(top->countDescendants(), 24);

        // The same delete is run again on the same objects, which also shows that the failed
        // attempt left them in a usable state.
        d.clearFailures();
        vlmtest::SqlTrace trace(d.connection());
        QVERIFY(top->remove(true));
        QCOMPARE(trace.startingWith(QStringLiteral("BEGIN")).size(), 1);
        QCOMPARE(trace.startingWith(QStringLiteral("COMMIT")).size(), 1);
        const QStringList deletes = trace.startingWith(QStringLiteral("DELETE FROM vlm_tree"));
        QCOMPARE(deletes.size(), 3);
        QCOMPARE(deletes.last().count(QLatin1Char(',')), 4); // 10, 10, then 5 ids
        // The rows left in each table belong to topic 26. No link is left, because both of its
        // links ended in the subtree.
        QCOMPARE(d.count(QStringLiteral("vlm_tree")), 1);
        QCOMPARE(d.count(QStringLiteral("vlm_notes")), 1);
        QCOMPARE(d.count(QStringLiteral("vlm_images")), 1);
        QCOMPARE(d.count(QStringLiteral("vlm_dlinks")), 0);
        QCOMPARE(d.count(QStringLiteral("vlm_cprj")), 1);
        QCOMPARE(WriteDb::existing(files), 4); // those of the topic beside
        QCOMPARE(d.db.root()->childCount(), 1);
        // The box of the first, failed delete is still waiting until this line runs the event
        // loop. The successful second delete must add none.
        QTRY_COMPARE(prompter.count(QStringLiteral("detailed")), 1); // the failure's box only
    }

    void unitsNest()
    {
        vlmtest::ScriptedPrompter prompter;
        WriteDb d;
        for (int oid = 1; oid <= 3; ++oid)
            d.item(oid, 0, oid * 1000, QStringLiteral("t%1").arg(oid));
        QVERIFY(d.load());
        // Only item 2 refuses to be deleted, so the first inner unit below succeeds and the second
        // fails.
        d.failOn(QStringLiteral("DELETE"), QStringLiteral("vlm_tree"), QStringLiteral("old.oid = 2"));
        {
            dbp::SqlTransaction outer(d.connection());
            QVERIFY(outer.isActive() && !outer.isNested());
            QVERIFY(dbp::removeItems(&d.db, {d.db.findItem(1)}));
            // The failing inner unit drops only its own work: item 3 (in
            // the same batch, deleted before 2) comes back, item 1 stays gone.
            QVERIFY(!dbp::removeItems(&d.db, {d.db.findItem(2), d.db.findItem(3)}));
            // The failed inner unit must leave the outer one open, or the commit below would have
            // nothing left to keep.
            QVERIFY(dbp::inTransaction(d.connection()));
            QVERIFY(outer.commit());
        }
        QVERIFY(!dbp::inTransaction(d.connection()));
        QCOMPARE(d.value(QStringLiteral("SELECT group_concat(oid) FROM vlm_tree")).toString(), QStringLiteral("2,3"));

        d.clearFailures();
        {
            // An outer unit rolled back takes the inner, committed one along.
            dbp::SqlTransaction outer(d.connection());
            QVERIFY(dbp::removeItems(&d.db, {d.db.findItem(3)}));
            // Inside the open unit the delete of item 3 is visible and only item 2 is left. The
            // scope then ends without a commit, which rolls the unit back, so both rows are there
            // again.
            QCOMPARE(d.count(QStringLiteral("vlm_tree")), 1);
        }
        QCOMPARE(d.count(QStringLiteral("vlm_tree")), 2);
    }

    // Units nested three deep, inside a bulk unit whose statements are
    // prepared once: each savepoint keeps or drops its own work only, a
    // unit opened at a depth where one was rolled back before included.
    void nestedUnitsUnderOneStatementCache()
    {
        WriteDb d;
        // Lives as long as all the units below, so statements prepared in one unit are used again
        // in later ones, also after a rollback.
        dbp::StatementCache statements(d.connection());
        auto row = [&d](int oid) { d.item(oid, 0, oid * 1000, QStringLiteral("t%1").arg(oid)); };
        {
            dbp::SqlTransaction outer(d.connection());
            QVERIFY(outer.isActive() && !outer.isNested());
            row(1);
            // Round 0 writes 10, 20 and 30 and loses them all when the middle unit rolls back, the
            // committed 20 included. Round 1 writes 11, 21 and 31 and keeps only 11, since the
            // inner unit ends without a commit and the sibling is rolled back.
            for (int round = 0; round < 2; ++round) {
                dbp::SqlTransaction middle(d.connection());
                QVERIFY(middle.isActive() && middle.isNested());
                row(10 + round);
                {
                    dbp::SqlTransaction inner(d.connection());
                    QVERIFY(inner.isActive() && inner.isNested());
                    row(20 + round);
                    // The first round keeps the innermost work, the second drops it.
                    if (round == 0)
                        QVERIFY(inner.commit());
                }
                {
                    // Opens at the depth the inner unit has just left, after a commit in round 0
                    // and after a rollback in round 1. Its own rollback must not reach the middle
                    // unit's row.
                    dbp::SqlTransaction sibling(d.connection());
                    row(30 + round);
                    sibling.rollback();
                }
                if (round == 0)
                    middle.rollback();
                else
                    QVERIFY(middle.commit());
            }
            QVERIFY(outer.commit());
        }
        QVERIFY(!dbp::inTransaction(d.connection()));
        // Read from the file by its path, not through the connection under test, so the rows must
        // really have been committed.
        QCOMPARE(vlmtest::readFile(d.path(), QStringLiteral("SELECT group_concat(oid) FROM vlm_tree")).toString(),
                 QStringLiteral("1,11"));
    }

    void wordMovesAndGroupDeletes()
    {
        vlmtest::ScriptedPrompter prompter;
        WriteDb d;
        d.group(1, QStringLiteral("Keywords"));
        d.group(2, QStringLiteral("Other"));
        for (int wid = 1; wid <= 12; ++wid)
            d.word(wid, 1, QStringLiteral("w%1").arg(wid));
        d.word(20, 2, QStringLiteral("stays"));
        QVERIFY(d.load());
        dbp::WordsGroupManager* m = d.db.wordsGroupManager();
        dbp::WordGroup* g1 = m->groupById(1);
        dbp::WordGroup* g2 = m->groupById(2);
        QVERIFY(g1 && g2);
        // A separate list of the twelve words, used for all later calls, so it does not depend on
        // what the group itself holds by then.
        std::vector<dbp::Word*> words;
        for (snc::word* w : g1->words())
            words.push_back(static_cast<dbp::Word*>(w));
        QCOMPARE(int(words.size()), 12);

        {
            vlmtest::SqlTrace trace(d.connection());
            QVERIFY(dbp::moveWordsToGroup(d.connection(), words, g2, 77));
            const QStringList updates = trace.startingWith(QStringLiteral("UPDATE"));
            // Twelve ids make two batches, of ten and two.
            QCOMPARE(updates.size(), 2);
            QVERIFY(updates.first().startsWith(QStringLiteral("UPDATE vlm_words set wgid=2, mvc=77 WHERE wid IN (")));
            QCOMPARE(d.count(QStringLiteral("vlm_words"), QStringLiteral("wgid = 2 AND mvc = 77")), 12);
        }
        // An unset counter is stored unsigned.
        QVERIFY(dbp::moveWordsToGroup(d.connection(), {words.front()}, g1, -1));
        // The counter -1 becomes 4294967296 - 1 = 4294967295, which does not fit a signed 32-bit
        // int and is therefore read as a long long.
        QCOMPARE(d.value(QStringLiteral("SELECT mvc FROM vlm_words WHERE wid = %1").arg(words.front()->id())).toLongLong(),
                 4294967295LL);

        {
            // A group without a row.
            vlmtest::MessageCapture cap;
            auto* loose = new dbp::WordGroup;
            QVERIFY(!dbp::removeWordGroup(loose));
            QVERIFY(cap.contains(QStringLiteral("remove_image - expected valid group id")));
            // Nor do words move into it: their rows would name no group.
            QVERIFY(!dbp::moveWordsToGroup(d.connection(), words, loose, 5));
            QVERIFY(cap.contains(QStringLiteral("expected stored target group")));
            // 4294967295 is what a group id of -1 would look like once stored, so a row with that
            // value would mean the refused move had written after all.
            QCOMPARE(d.count(QStringLiteral("vlm_words"), QStringLiteral("wgid = 4294967295")), 0);
            // The refused calls did not take the group over, so the test still has to release it.
            loose->release();
        }
        // The group row failing keeps its words' rows too.
        d.failOn(QStringLiteral("DELETE"), QStringLiteral("vlm_wgroups"), QStringLiteral("old.wgid = 2"));
        QVERIFY(!dbp::removeWordGroup(g2));
        // Twelve rows name group 2: the twelve moved, less the one moved back to group 1, plus
        // "stays".
        QCOMPARE(d.count(QStringLiteral("vlm_words"), QStringLiteral("wgid = 2")), 12);
        d.clearFailures();
        // The group's row goes with the rows of the words it holds ("stays")
        // and only those: the rows moved to it above belong to words the
        // group does not hold (in memory they are in g1, as inside a merge
        // that moved them before their rows follow).
        QVERIFY(dbp::removeWordGroup(g2));
        QCOMPARE(d.count(QStringLiteral("vlm_words"), QStringLiteral("wid = 20")), 0);
        // Eleven moved rows still name the deleted group. With the word moved back to group 1 they
        // make up the twelve rows counted below.
        QCOMPARE(d.count(QStringLiteral("vlm_words"), QStringLiteral("wgid = 2")), 11);
        QCOMPARE(d.count(QStringLiteral("vlm_wgroups")), 1);
        QCOMPARE(d.count(QStringLiteral("vlm_words")), 12);

        // Removing words.
        QVERIFY(dbp::removeWords(d.connection(), {words.front()}));
        QCOMPARE(d.count(QStringLiteral("vlm_words")), 11);
    }

    // A stored object of a tree that lost its database (unloaded, taken
    // over) cannot delete its rows: nothing is deleted, not even in memory,
    // and its media files stay with the rows.
    void detachedObjectsDeleteNothing_data()
    {
        // The number picks the case in the switch of the test, where 4 is handled by the default
        // branch.
        QTest::addColumn<int>("what");
        QTest::newRow("topic and its subtree") << 0;
        QTest::newRow("all children") << 1;
        QTest::newRow("note") << 2;
        QTest::newRow("link") << 3;
        QTest::newRow("link list") << 4;
    }

    void detachedObjectsDeleteNothing()
    {
        QFETCH(int, what);
        WriteDb d;
        d.item(1, 0, 1000, QStringLiteral("parent"));
        d.item(2, 1, 1000, QStringLiteral("child"));
        d.item(3, 0, 2000, QStringLiteral("other"));
        d.note(1, 2);
        d.imageRow(1, 2, QStringLiteral("f.png"));
        d.link(1, 2, 3);
        QVERIFY(d.load());
        ktTopic* parent = d.topic(1);
        ktTopic* child = d.topic(2);
        const QStringList files = WriteDb::filesOf(d.attachImage(child, 1, QStringLiteral("f.png")));
        // A full dump taken before the detach, so any change to any row shows up in the comparison
        // at the end.
        const QStringList rows = vlmtest::dumpTables(d.connection());
        // From here on the test owns the detached tree and must release its root at the end, or
        // the object count in cleanup() would not match.
        RootTopic* root = d.db.detachRoot();
        QVERIFY(!child->dataDb());

        vlmtest::MessageCapture log;
        // Starts as true, so a branch that did not store its result would fail the test instead of
        // passing unnoticed.
        bool removed = true;
        switch (what) {
        case 0:
            removed = parent->kill();
            break;
        case 1:
            removed = parent->removeAllChildren();
            break;
        case 2:
            removed = child->removeComment(static_cast<ktComment*>(child->comments().front()), true);
            break;
        case 3:
            removed = child->removeLink(static_cast<ktLink*>(child->links().front()), true);
            break;
        default: {
            std::vector<ktLink*> links{static_cast<ktLink*>(child->links().front())};
            removed = child->removeLinks(links);
        }
        }
        QVERIFY(!removed);
        QVERIFY(log.contains(QStringLiteral("expected DB to delete the row of")));
        // The four files of the one image. They must outlive a refused delete, because the image
        // row still names them.
        QCOMPARE(WriteDb::existing(files), 4);
        // Both topics must keep their parents, and the child its note, link and image, whichever
        // of the five calls was refused.
        QCOMPARE(parent->parent(), static_cast<snc::cit*>(root));
        QCOMPARE(child->parent(), static_cast<snc::cit*>(parent));
        QCOMPARE(child->comments().size(), size_t(1));
        QCOMPARE(child->links().size(), size_t(1));
        QCOMPARE(child->images().size(), size_t(1));
        QCOMPARE(vlmtest::dumpTables(d.connection()), rows);
        root->release();
    }

private:
    // Number of live counted objects when the current test began, set in init() and compared in
    // cleanup().
    int m_startObjects = 0;
};

// Runs the tests with a core application and no GUI. The event loop it provides is what the QTRY
// checks need to see the queued message boxes.
QTEST_GUILESS_MAIN(TstBatch)
#include "tst_batch.moc"
