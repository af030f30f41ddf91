// Opening, loading and unloading a database: tree shape and order, rows that
// make no item, orphan rescue, the sync record, and taking it all down.
#include "datadb.h"
#include "db/dbp-exception.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "dbfixture.h"
#include "faults.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "model/project.h"
#include "testsupport.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace dbtest;

namespace {

// Titles come in child order. A null title compares equal to an empty one in a list comparison, so
// tests that care about the difference ask the topic itself.
QStringList childTitles(const snc::cit* t)
{
    QStringList out;
    for (const snc::cit* c : t->children())
        out << c->title();
    return out;
}

// As a bound value this is ordinary text. Pasted into a statement it would end the string early
// and start a DROP, which the table check after the load would notice.
const QString kHostile = QStringLiteral("it's; \"x\"'); DROP TABLE vlm_tree; --");

// The ways in which a read can go wrong in failedReadsWriteNothing: a damaged page in one named
// table, a file that lost its last quarter, and an exclusive lock held elsewhere. NoFault is the
// control case.
enum Fault { NoFault, DamagedPage, CutShort, LockHeld };

// Rows in every table the load reads, one tree row whose parent is gone,
// and a long run of tree rows written last.
void fillEveryTable(QSqlDatabase& c)
{
    // The rows refer to each other so that the load has something to attach: the note, the link
    // and the task details belong to topic 2, and the link points to 10, the first row of the long
    // run below. Parent 99999 lies beyond that run, which ends at 2999, so topic 3 remains an
    // orphan.
    const QStringList rows = {
        "INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title, mdc) VALUES(1, 0, 1000, 1, 2, 'project', 3)",
        "INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title, mdc) VALUES(2, 1, 1000, 1, 0, 'task', 3)",
        "INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title, mdc) VALUES(3, 99999, 1000, 1, 0, 'orphan', 3)",
        "INSERT INTO vlm_notes(nid, oid, nindex, note_text, note_plain_text) VALUES(1, 2, 1000, '<p>n</p>', 'n')",
        "INSERT INTO vlm_dlinks(dlid, oid, depend_oid) VALUES(1, 2, 10)",
        "INSERT INTO vlm_prj(oid, start_time, budget, mdc) VALUES(1, 0, 1, 3)",
        "INSERT INTO vlm_prj_details(oid, duration, cost, mdc) VALUES(2, 1, 2, 3)",
        "INSERT INTO vlm_cprj(oid, sync_time, path, mdc) VALUES(2, 0, '/src', 3)",
        "INSERT INTO vlm_wgroups(wgid, gname, color, font_attr, active) VALUES(1, 'Keywords', 0, 1, 1)",
        "INSERT INTO vlm_words(wid, wgid, word, context, translation, mvc) VALUES(1, 1, 'cat', '', '', 3)",
        "INSERT INTO vlm_dbs(db_id, oid, mdc) VALUES(7, 1, 5)",
        "INSERT INTO vlm_dbh(db_oid, synced_db_id, synced_mdc, last_sync_time) VALUES(1, 8, 4, 0)",
    };
    QSqlQuery q(c);
    for (const QString& r : rows)
        QVERIFY2(q.exec(r), qPrintable(r));
    // One transaction around the run spares a separate commit for each of the 2990 inserts.
    QVERIFY(q.exec(QStringLiteral("BEGIN")));
    QVERIFY(q.prepare(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title, mdc) "
                                     "VALUES(?, 0, ?, 1, 0, ?, 3)")));
    for (int i = 10; i < 3000; ++i) {
        q.addBindValue(i);
        q.addBindValue(i * 1000);
        // 200 characters in each of 2990 rows make about 600 KB of titles, so the table covers
        // many pages and a cut near the end of the file lands inside its rows. The letter varies
        // with the id: row 10 gets 'k', row 36 gets 'k' again.
        q.addBindValue(QString(200, QLatin1Char('a' + i % 26)));
        QVERIFY(q.exec());
    }
    QVERIFY(q.exec(QStringLiteral("COMMIT")));
}

} // namespace

class TstLoad : public QObject {
    Q_OBJECT

private:
    TempFiles m_files;
    QString freshPath() { return m_files.next(); }

private slots:
    // Runs before each test function, so a name set by one of them, as in
    // rootTitleFollowsTheDatabaseName, does not reach the next.
    void init() { dbp::setCurrentDBName(QStringLiteral("default")); }

    void emptyTree()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        LoadDb d(freshPath());
        // A tree table without rows is a valid database and not a failure: the load makes the root
        // by itself, expanded and with its default font attribute.
        QVERIFY(d.db.loadTree());
        QVERIFY(log.contains(QStringLiteral("No root-children 0")));
        RootTopic* root = d.db.root();
        QCOMPARE(root->childCount(), 0);
        QVERIFY(root->isExpanded());
        QCOMPARE(root->fontAttr(), quint8(1));
        // The root is registered like an item of the file, under id 0, which is also the pid of
        // the top rows.
        QCOMPARE(d.db.findItem(0), static_cast<ktItem*>(root));
        QCOMPARE(root->dataDb(), &d.db);
        QVERIFY(d.db.hasProjectManager());
        QVERIFY(d.db.linksLoaded() && d.db.projectsLoaded() && d.db.codeRootsLoaded());
        // The load runs with recording switched off and has to switch it on again before it
        // returns.
        QVERIFY(dbp::isPersistenceEnabled());
        // A fresh file has no sync record yet.
        QVERIFY(log.contains(QStringLiteral("root DB record not found 0 0 1")));
        QCOMPARE(root->syncCountersText(), QStringLiteral("####"));
        QCOMPARE(prompter.asked().size(), 0);
    }

    void treeShapeOrderAndText()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        LoadDb d(freshPath());
        // The rows go in out of key order and with the children of 1 mixed up, so the table order
        // cannot pass for the sorted one.
        d.row(1, 0, 2000, QStringLiteral("B"));
        d.row(2, 0, 1000, kHostile);
        d.row(3, 1, 3000, QStringLiteral("B3"));
        d.row(4, 1, 1000, QStringLiteral("B1"));
        d.row(5, 1, 1000, QStringLiteral("B1bis"));
        // The keys count only among siblings: this topic has key 10, lower than those of its
        // ancestors, and still belongs under 4.
        d.row(6, 4, 10, QStringLiteral("deep"), 1, ktTopic::ft_PROJECT);
        d.row(7, 0, 500, QStringLiteral("bin"), 1, ktTopic::ft_RECYCLE);

        int marks = 0;
        // The observer holds a reference to a local counter. It has to be gone before this
        // function returns, and the guard sees to that when a failing check returns early.
        dbp::setMarkObserver([&marks](const char*, const void*, int) { ++marks; });
        const auto unobserve = qScopeGuard([] { dbp::setMarkObserver(nullptr); });
        QVERIFY(d.db.loadTree());
        dbp::setMarkObserver(nullptr);
        QCOMPARE(marks, 0); // building the tree records nothing

        RootTopic* root = d.db.root();
        // The keys 500, 1000 and 2000 decide the order, although the rows were inserted as 2000,
        // 1000, 500.
        QCOMPARE(childTitles(root), (QStringList{QStringLiteral("bin"), kHostile, QStringLiteral("B")}));
        const QStringList b = childTitles(d.topic(1));
        QCOMPARE(b.size(), 3);
        QCOMPARE(b.last(), QStringLiteral("B3"));
        // Two siblings share key 1000. The test asks that both are there and keep that key, and
        // leaves their order among themselves open.
        QVERIFY(b.contains(QStringLiteral("B1")) && b.contains(QStringLiteral("B1bis")));
        QCOMPARE(d.topic(4)->pindex(), 1000);
        QCOMPARE(d.topic(5)->pindex(), 1000);
        QCOMPARE(d.topic(6)->parent(), static_cast<snc::cit*>(d.topic(4)));
        QCOMPARE(d.topic(6)->folderType(), int(ktTopic::ft_PROJECT));
        QCOMPARE(d.topic(7)->folderType(), int(ktTopic::ft_RECYCLE));
        QCOMPARE(d.topic(2)->title(), kHostile);
        // Seven rows and the root.
        QCOMPARE(d.db.itemCount(), 8);
        // The table is still there, so the title with the DROP was handled as text.
        QVERIFY(dbp::tableExists(d.db.connection(), QStringLiteral("vlm_tree")));
        QVERIFY(log.errors().filter(QStringLiteral("orphant")).isEmpty());
        QCOMPARE(prompter.asked().size(), 0);
    }

    void rowsThatMakeNoItem_data()
    {
        QTest::addColumn<int>("otype");
        QTest::addColumn<QStringList>("lines");
        // Type 0 is passed over in silence, which the empty list stands for. The other types each
        // leave a line with oid, pid and otype, such as "3 0 9", and some have a more specific
        // line before it.
        QTest::newRow("placeholder 0") << 0 << QStringList();
        QTest::newRow("tool item") << 9
                                   << QStringList{QStringLiteral("ToolItem is not persistant"),
                                                  QStringLiteral("failed to instantiate DB item 3 0 9")};
        QTest::newRow("invalid") << 4
                                 << QStringList{QStringLiteral("Invalid obj type: 4"),
                                                QStringLiteral("failed to instantiate DB item 3 0 4")};
        QTest::newRow("note type") << 12
                                   << QStringList{QStringLiteral("unexpected obj type: 12"),
                                                  QStringLiteral("failed to instantiate DB item 3 0 12")};
        QTest::newRow("unknown") << 77 << QStringList{QStringLiteral("failed to instantiate DB item 3 0 77")};
    }
    void rowsThatMakeNoItem()
    {
        QFETCH(int, otype);
        QFETCH(QStringList, lines);
        vlmtest::ScriptedPrompter prompter;
        // The recovery topic carries the day of the load in its title, so the clock is fixed to
        // make that title predictable.
        vlmtest::FixedClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC));
        vlmtest::MessageCapture log;
        LoadDb d(freshPath());
        d.row(1, 0, 1000, QStringLiteral("kept"));
        d.row(3, 0, 2000, QStringLiteral("odd"), otype);
        // Row 3 makes no item, so this row has a parent in the table but none in memory.
        d.row(4, 3, 1000, QStringLiteral("child of odd"));
        QVERIFY(d.db.loadTree());
        QVERIFY(!d.db.findItem(3));
        QStringList errors = log.errors();
        // Exactly one match per text: the row is reported, and not reported twice.
        for (const QString& l : lines)
            QCOMPARE(errors.filter(l).size(), 1);
        if (lines.isEmpty())
            QVERIFY(errors.filter(QStringLiteral("instantiate")).isEmpty());
        // The child of the skipped row is rescued, not lost.
        QCOMPARE(d.topic(4)->parentTopic()->title(), QStringLiteral("Recovered ORPHANT items [Tue Mar 5 2024]"));
    }

    void orphansAreRescuedWithTheirSubtrees()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::FixedClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC));
        vlmtest::MessageCapture log;
        LoadDb d(freshPath());
        d.row(1, 0, 1000, QStringLiteral("home"));
        // A parent that is gone, with a subtree of two levels below it.
        d.row(10, 500, 1000, QStringLiteral("lost"));
        d.row(11, 10, 1000, QStringLiteral("lost child"));
        d.row(12, 11, 1000, QStringLiteral("lost grandchild"));
        // Two rows that are each other's parent, one with a child.
        d.row(21, 20, 1000, QStringLiteral("cycle b"));
        // The row of 21 was inserted before this one. The cycle is expected to be cut at 20, so
        // the choice depends on the id and not on which row comes first.
        d.row(20, 21, 1000, QStringLiteral("cycle a"));
        d.row(22, 21, 2000, QStringLiteral("below b"));

        int positionMarks = 0;
        QSet<const void*> marked;
        dbp::setMarkObserver([&](const char* what, const void* o, int kind) {
            // Marks of other kinds are let through uncounted. A position mark is what a moved item
            // leaves, and the set keeps which objects got one.
            if (QLatin1String(what) == QLatin1String("item") && kind == dbp::mk_POSITION) {
                ++positionMarks;
                marked.insert(o);
            }
        });
        const auto unobserve = qScopeGuard([] { dbp::setMarkObserver(nullptr); });
        QVERIFY(d.db.loadTree());
        dbp::setMarkObserver(nullptr);

        QCOMPARE(log.count(QStringLiteral("found orphant items")), 1);
        // The six are 10, 11 and 12 from the lost subtree and 20, 21 and 22 from the cycle. A
        // search for rows with a missing parent alone would find just 10, since the rows of the
        // cycle do have parents.
        QVERIFY(log.contains(QStringLiteral("found orphant items 6")));
        RootTopic* root = d.db.root();
        QCOMPARE(root->childCount(), 2);
        // The recovery topic stands after "home", the one child the root has from the file.
        auto* recovery = dynamic_cast<ktTopic*>(root->childAt(1));
        QVERIFY(recovery);
        QCOMPARE(recovery->title(), QStringLiteral("Recovered ORPHANT items [Tue Mar 5 2024]"));
        QCOMPARE(recovery->folderType(), int(ktTopic::ft_TOPIC));
        QVERIFY(recovery->id() != -1); // stored
        // Only the tops of the unreachable parts move; below them nothing
        // changes. The cycle is cut at its lowest id.
        QCOMPARE(childTitles(recovery), (QStringList{QStringLiteral("lost"), QStringLiteral("cycle a")}));
        QCOMPARE(childTitles(d.topic(10)), QStringList{QStringLiteral("lost child")});
        QCOMPARE(childTitles(d.topic(11)), QStringList{QStringLiteral("lost grandchild")});
        // With 20 moved out, the rest of the loop is an ordinary chain: 20 holds 21, and 21 holds
        // 22.
        QCOMPARE(childTitles(d.topic(20)), QStringList{QStringLiteral("cycle b")});
        QCOMPARE(childTitles(d.topic(21)), QStringList{QStringLiteral("below b")});
        QCOMPARE(d.topic(11)->pindex(), 1000);
        // Recorded: the recovery topic and the two moved tops, nothing below.
        QCOMPARE(positionMarks, 3);
        QVERIFY(marked.contains(d.topic(10)) && marked.contains(d.topic(20)) && marked.contains(recovery));
        // One line for each moved top, 10 and 20. Their descendants come along without being
        // reported.
        QCOMPARE(log.count(QStringLiteral("orphant-child")), 2);
        QVERIFY(!log.contains(QStringLiteral("Recursion in DB structure")));

        // The rescue is stored: the next load finds a whole tree.
        const int recoveryId = recovery->id();
        d.db.unload();
        log.clear();
        // This load reads the rows from the file again over the same open connection. It has to
        // find the parents that the rescue wrote, so there are no orphans to look for and no
        // second recovery topic.
        QVERIFY(d.db.loadTree());
        QVERIFY(!log.contains(QStringLiteral("found orphant items")));
        ktTopic* again = d.topic(recoveryId);
        QVERIFY(again && again->parent() == d.db.root());
        QCOMPARE(childTitles(again), (QStringList{QStringLiteral("lost"), QStringLiteral("cycle a")}));
        QCOMPARE(childTitles(d.topic(20)), QStringList{QStringLiteral("cycle b")});
        QCOMPARE(childTitles(d.topic(11)), QStringList{QStringLiteral("lost grandchild")});
    }

    void syncRecordAndHistory()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        LoadDb d(freshPath());
        QSqlDatabase& c = d.db.connection();
        // Rows of other databases come first in the table, and this one has the highest counter.
        // The loader has to pick its own record by oid 1, not by position or by size.
        QVERIFY(dbp::execSql(c, QStringLiteral("INSERT INTO vlm_dbs(db_id, oid, mdc, rdb_string) VALUES(90, 2, 99, 'peer')")));
        QVERIFY(dbp::execSql(c, QStringLiteral("INSERT INTO vlm_dbs(db_id, oid, mdc) VALUES(70, 3, 4)")));
        QVERIFY(dbp::execSql(c, QStringLiteral("INSERT INTO vlm_dbs(db_id, oid, mdc, rdb_string) VALUES(77, 1, 12, '')")));
        QVERIFY(dbp::execSql(c, QStringLiteral("INSERT INTO vlm_dbh VALUES(1, 555, 40, 1700000000)")));
        // A history row that belongs to record 3. It must stay out, which leaves one entry in the
        // history of the own record.
        QVERIFY(dbp::execSql(c, QStringLiteral("INSERT INTO vlm_dbh VALUES(3, 666, 50, 1700000001)")));
        QVERIFY(d.db.loadTree());
        const snc::cdb* s = d.db.syncDB();
        QCOMPARE(s->db_id, 77);
        QCOMPARE(s->mdc, 12);
        QCOMPARE(d.db.root()->recordOid(), 1);
        QCOMPARE(int(s->history.size()), 1);
        // The history maps the id of the other database to the counter reached with it, and the
        // time of that sync is kept under the same id.
        QCOMPARE(s->history.at(555), 40);
        QCOMPARE(d.db.root()->lastSyncTime(555), qint64(1700000000));
        QVERIFY(log.contains(QStringLiteral("loaded root-record (77/12)")));

        // A second record of the same database id is refused by the file.
        QVERIFY(!d.db.createRootSyncRecord(d.db.root()));
        // The refusal shows one box, and it is the first of this test, so the load before it was
        // quiet.
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 1);
    }

    void firstSyncRecordIsWritten()
    {
        vlmtest::ScriptedPrompter prompter;
        // The id of a new database is the clock's seconds less the first number, so this clock
        // gives 0x7000, or 28672, which is checked after the reopen.
        vlmtest::FixedClock clock(1351180607 + 0x7000);
        const QString path = freshPath();
        {
            LoadDb d(path);
            QVERIFY(d.db.loadTree());
            // Nothing else stores the record here. The block then ends and closes the file, so the
            // second object reads what was written and not what the first one remembers.
            QVERIFY(d.db.root()->ensureRootRecord());
        }
        vlmtest::MessageCapture log;
        LoadDb again(path, QStringLiteral("load-again"));
        QVERIFY(again.db.loadTree());
        QCOMPARE(again.db.syncDB()->db_id, 0x7000);
        QCOMPARE(again.db.root()->recordOid(), 1);
        QVERIFY(!log.contains(QStringLiteral("root DB record not found")));
    }

    void unloadAndLoadAgain()
    {
        vlmtest::ScriptedPrompter prompter;
        // Taken before anything is opened, so that the comparisons below see the objects of this
        // test and not those that were alive already.
        const int live = snc::smart_counter::liveObjects();
        {
            LoadDb d(freshPath());
            // Rows 1 to 30 stand under the root. The rest are dealt out over these thirty, nine to
            // each: row 31 goes under 2, row 59 under 30 and row 60 under 1. So no row is an
            // orphan, and the count is 300 and the root.
            for (int i = 1; i <= 300; ++i)
                d.row(i, i <= 30 ? 0 : (i % 30) + 1, i * 10, QStringLiteral("t%1").arg(i));
            QVERIFY(d.db.loadTree());
            QCOMPARE(d.db.itemCount(), 301);

            // The capture starts after the load, so the lines counted below come from the unload.
            vlmtest::MessageCapture log;
            d.db.unload();
            QCOMPARE(d.db.itemCount(), 0);
            QVERIFY(!d.db.hasRoot() && !d.db.hasProjectManager());
            QVERIFY(!d.db.linksLoaded() && !d.db.projectsLoaded() && !d.db.codeRootsLoaded());
            // Unloading drops the tree but keeps the connection, which is what lets the same
            // object load again further down.
            QVERIFY(d.db.isOpen());
            // The items leave the id map as they go. A line here would mean that one of them was
            // taken out twice or after the map had been emptied.
            QCOMPARE(log.count(QStringLiteral("id not found")), 0);
            // The database object is still alive and open at this point, so the tree must be
            // released by unload itself and not by the destructor.
            QCOMPARE(snc::smart_counter::liveObjects(), live);
            try {
                // Without a tree, root() throws and does not return null. Code that may run after
                // an unload has to ask hasRoot first.
                d.db.root();
                QFAIL("expected the closed-database exception");
            } catch (const dbp_exception& e) {
                QCOMPARE(e.code, 1);
            }
            QVERIFY(log.contains(QStringLiteral("EXCEPTION: no root ---")));

            QVERIFY(d.db.loadTree());
            QCOMPARE(d.db.itemCount(), 301);
            QVERIFY(d.db.linksLoaded() && d.db.projectsLoaded() && d.db.codeRootsLoaded());
            // The second load gives the same shape: the thirty top rows, not sixty.
            QCOMPARE(d.db.root()->childCount(), 30);
        }
        QCOMPARE(snc::smart_counter::liveObjects(), live);
    }

    void objectsKeptPastUnloadForgetTheDatabase()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        LoadDb d(freshPath());
        d.row(1, 0, 1000, QStringLiteral("kept"));
        QVERIFY(d.db.loadTree());
        ktItem* kept = d.db.findItem(1);
        // The extra reference keeps the object alive when the tree lets go of it.
        kept->addRef();
        d.db.unload();
        // The database pointer has to be cleared by the unload. Otherwise the kept object would go
        // on pointing at a database that no longer knows it.
        QCOMPARE(kept->dataDb(), static_cast<VlmDB*>(nullptr));
        // Loaded again, the new object under the same id is not disturbed by
        // the old one going.
        QVERIFY(d.db.loadTree());
        ktItem* fresh = d.db.findItem(1);
        // The old object still occupies its memory, so a different address proves that the load
        // made a new one.
        QVERIFY(fresh && fresh != kept);
        // Gives back the reference taken above. If the old object still tried to leave the id map
        // here, it would take out the new entry for id 1 or log a missing id, and the two checks
        // below rule out both.
        kept->release();
        QCOMPARE(d.db.findItem(1), fresh);
        QCOMPARE(log.count(QStringLiteral("id not found")), 0);
    }

    void mapChecks()
    {
        vlmtest::ScriptedPrompter prompter;
        LoadDb d(freshPath());
        d.row(1, 0, 1000, QStringLiteral("one"));
        QVERIFY(d.db.loadTree());
        vlmtest::MessageCapture log;
        auto* stray = new ktTopic(QStringLiteral("stray"));
        stray->setDbId(nullptr, 1); // same id, never registered
        // The id alone is not enough to remove an entry: the map holds another object under 1. The
        // call is logged, and the real topic stays findable.
        d.db.unregisterItem(stray);
        QVERIFY(log.contains(QStringLiteral("id not found")));
        QVERIFY(d.db.findItem(1) != stray && d.db.findItem(1));
        stray->release();
        // itemById logs a line for an unknown id and returns null. The lookups for notes and
        // images return null as well.
        QVERIFY(!d.db.itemById(42));
        QVERIFY(log.contains(QStringLiteral("id not found 42")));
        QVERIFY(!d.db.commentById(5));
        QVERIFY(!d.db.imageById(6));
    }

    // Every column of a tree row reaches the topic as the driver reads it:
    // counters as their low 32 bits, NULL as 0 (gconfig as -1), a number
    // stored as text or as a real as its value.
    void treeRowValues()
    {
        vlmtest::ScriptedPrompter prompter;
        LoadDb d(freshPath());
        QSqlQuery q(d.db.connection());
        // The first row has a value in each column, the second has NULL where the tree structure
        // allows it, and the third has reals and empty strings. 4294967295 is 32 set bits and so
        // reads as -1 in a signed int.
        QVERIFY2(q.exec(QStringLiteral(
                     "INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, is_expanded, title, todo, todo_done, "
                     "hotspot, color, retired, font_attr, syid, mdc, mvc, outline_label, gconfig) VALUES "
                     "(1, 0, 4294967295, 1, 1, 1, 'full', 2, 55, 522, 9, 1, 6, 'ABC-DEF-3', 4294967295, 12, 3, 4), "
                     "(2, 0, '2000', 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                     "NULL, NULL), "
                     "(3, 0, 3000.4, 1, 0, 0, '', 1.6, 0, 0, 0, 0, 0, '', 7, 8, 0, NULL)")),
                 qPrintable(q.lastError().text()));
        QVERIFY(d.db.loadTree());

        const ktTopic* full = d.topic(1);
        QCOMPARE(full->pindex(), -1);
        QCOMPARE(full->folderType(), 1);
        QVERIFY(full->isExpanded());
        QCOMPARE(full->title(), QStringLiteral("full"));
        QCOMPARE(full->toDo(), 2);
        QCOMPARE(full->toDoDonePercent(), 55);
        QCOMPARE(full->hotspot(), 522);
        QCOMPARE(full->color(), quint8(9));
        QVERIFY(full->isRetired());
        QCOMPARE(full->fontAttr(), quint8(6));
        QCOMPARE(full->syid(), QStringLiteral("ABC-DEF-3"));
        QCOMPARE(full->mdc(), -1);
        QCOMPARE(full->mvc(), 12);
        QCOMPARE(full->gconfig(), 4);

        const ktTopic* bare = d.topic(2);
        QCOMPARE(bare->pindex(), 2000);
        // NULL and the empty string stay apart: this title and syid are null, while those of row 3
        // are empty but not null.
        QVERIFY(bare->title().isNull());
        QVERIFY(bare->syid().isNull());
        QVERIFY(!bare->isExpanded() && !bare->isRetired());
        QCOMPARE(bare->mdc(), 0);
        QCOMPARE(bare->mvc(), 0);
        QCOMPARE(bare->gconfig(), -1);

        const ktTopic* reals = d.topic(3);
        QCOMPARE(reals->pindex(), 3000);
        // 1.6 becomes 2 and the key 3000.4 becomes 3000, so reals are rounded and not cut off.
        QCOMPARE(reals->toDo(), 2);
        QVERIFY(!reals->title().isNull() && reals->title().isEmpty());
        QVERIFY(!reals->syid().isNull() && reals->syid().isEmpty());
        // The order follows the keys as loaded, -1, 2000 and 3000. By the stored numbers the first
        // topic, with 4294967295, would come last. The null and the empty title both match
        // QString() here.
        QCOMPARE(childTitles(d.db.root()), (QStringList{QStringLiteral("full"), QString(), QString()}));
    }

    // Each item's notes stand in the order of their keys whatever order the
    // table holds them in; notes of one key keep the order of their rows.
    // Every value of the row reaches the note, NULLs as the driver reads
    // them.
    void notesInKeyOrderWithTheirRows()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        LoadDb d(freshPath());
        d.row(1, 0, 1000, QStringLiteral("one"));
        d.row(2, 0, 2000, QStringLiteral("two"));
        const QStringList rows = {
            // nid, oid, nindex, image_id, syid, mdc, mvc, mod_time
            "(1, 1, 3000, 0, 'A-1', 5, 6, 1700000000)", "(2, 2, 2000, 0, NULL, NULL, NULL, NULL)",
            "(3, 1, 1000, 7, NULL, 4294967295, 4294967295, 0)", "(4, 1, 2000, 0, NULL, 1, 1, NULL)",
            "(5, 2, 1000, 0, NULL, 1, 1, NULL)", "(6, 1, 1000, 0, NULL, 1, 1, NULL)",
            "(7, 99, 1000, 0, NULL, 1, 1, NULL)", "(8, 1, 5000, 0, NULL, 1, 1, NULL)",
        };
        QSqlQuery q(d.db.connection());
        // Topic 1 gets the keys 3000, 1000, 2000, 1000 and 5000 in row order. Notes 3 and 6 share
        // 1000 and keep their row order, which gives 3, 6, 4, 1, 8. The row with oid 99 has no
        // owner in the tree.
        for (const QString& r : rows)
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO vlm_notes(nid, oid, nindex, image_id, syid, mdc, mvc, "
                                           "mod_time) VALUES")
                            + r),
                     qPrintable(q.lastError().text()));
        QVERIFY(d.db.loadTree());

        const auto nids = [](const ktItem* item) {
            QList<int> out;
            for (const snc::comment* c : item->comments())
                out << c->id();
            return out;
        };
        QCOMPARE(nids(d.topic(1)), (QList<int>{3, 6, 4, 1, 8}));
        QCOMPARE(nids(d.topic(2)), (QList<int>{5, 2}));
        for (const ktItem* item : {static_cast<ktItem*>(d.topic(1)), static_cast<ktItem*>(d.topic(2))})
            for (size_t i = 0; i < item->comments().size(); ++i) {
                // index() is the place in the list, counted from 0, and differs from the stored
                // key: note 1 has key 3000 and stands at place 3.
                QCOMPARE(item->comments()[i]->index(), int(i));
                QCOMPARE(item->comments()[i]->owner(), static_cast<const snc::cit*>(item));
            }
        QVERIFY(log.contains(QStringLiteral("load_notes - failed to locate DB-note object (99) in local cache")));
        // The note without an owner is logged and dropped. It is not rescued as an orphaned tree
        // row would be.
        QCOMPARE(d.db.findComment(7), nullptr);

        const ktComment* first = d.db.findComment(1);
        QVERIFY(first);
        QCOMPARE(first->syid(), QStringLiteral("A-1"));
        QCOMPARE(first->mdc(), 5);
        QCOMPARE(first->mvc(), 6);
        QCOMPARE(first->pindex(), 3000);
        QCOMPARE(first->modTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        const ktComment* bare = d.db.findComment(2);
        QVERIFY(bare->syid().isNull());
        QCOMPARE(bare->mdc(), 0);
        QCOMPARE(bare->mvc(), 0);
        // A NULL time becomes an invalid date and not the start of 1970.
        QVERIFY(!bare->modTime().isValid());
        const ktComment* unset = d.db.findComment(3);
        QCOMPARE(unset->mdc(), -1);
        QCOMPARE(unset->mvc(), -1);
        // The reference to an image is kept as a number, although this file has no row for image
        // 7.
        QCOMPARE(unset->imageId(), 7);
        // The load leaves the text of a note in the file until it is wanted.
        QVERIFY(!unset->isTextLoaded());
        QCOMPARE(prompter.asked().size(), 0);
    }

    // A table that cannot be read whole fails the load before anything is
    // written: the file below has an orphan, whose rescue would be stored
    // by a load that took a broken read for the end of the rows.
    void failedReadsWriteNothing_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("table");
        // The control case: with a readable file, the same content does lead to a write. Without
        // it, the unchanged bytes in the other cases could just mean that there was nothing to
        // store.
        QTest::newRow("whole file: the rescue is stored") << int(NoFault) << QString();
        QTest::newRow("tree cut short") << int(CutShort) << QString();
        QTest::newRow("tree under an exclusive lock") << int(LockHeld) << QString();
        // Each table the load reads besides the tree gets a case of its own, so a loader that
        // overlooks a read error in one of them shows up by name.
        for (const char* table : {"vlm_notes", "vlm_dlinks", "vlm_prj_details", "vlm_prj", "vlm_cprj", "vlm_wgroups",
                                  "vlm_words", "vlm_dbs", "vlm_dbh"})
            QTest::newRow(table) << int(DamagedPage) << QString::fromLatin1(table);
    }

    void failedReadsWriteNothing()
    {
        QFETCH(int, fault);
        QFETCH(QString, table);
        const QString path = freshPath();
        {
            // The block closes the file before it is damaged, so what was written is in the file
            // and no connection holds older pages of it.
            LoadDb d(path);
            fillEveryTable(d.db.connection());
        }
        QScopedPointer<vlmtest::DamagedTable> damage;
        if (fault == DamagedPage) {
            damage.reset(new vlmtest::DamagedTable(path, table));
            // If the damage had not taken hold, the load would succeed for a reason that has
            // nothing to do with the code under test.
            QVERIFY(damage->isDamaged());
        } else if (fault == CutShort) {
            // The tree rows were written last: the end of the file holds
            // the last of them. The header is made not to vouch for the
            // file's size (as in files of older writers), so the cut shows
            // only when the read reaches it, in the middle of the rows.
            QByteArray whole = vlmtest::fileBytes(path);
            // Four bytes replace four, so the header keeps its length and the pages behind it stay
            // in place.
            whole.replace(92, 4, QByteArray(4, '\0'));
            QVERIFY(vlmtest::writeFileBytes(path, whole.left(whole.size() * 3 / 4)));
        }
        // Taken after the damage and before the file is opened again, so opening, checking the
        // metadata and loading all have to leave these bytes alone.
        const QByteArray before = vlmtest::fileBytes(path);

        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        vlmtest::ShortBusyTimeout timeout;
        bool loaded = false;
        {
            VlmDB db;
            QVERIFY(db.open(QStringLiteral("broken-read"), path, true));
            QVERIFY(db.verifyMetadata());
            // The lock comes after the open and the metadata check, which need to read the file
            // themselves. That makes loadTree the first to run into it.
            vlmtest::HeldLock lock(path, vlmtest::HeldLock::Exclusive);
            // The lock is taken in every case and given back at once where it is not the fault, so
            // the cases differ in nothing but the fault. The check below confirms the state the
            // load will meet.
            if (fault != LockHeld)
                lock.release();
            QCOMPARE(lock.isHeld(), fault == LockHeld);
            loaded = db.loadTree();
            // Closed here so that the bytes compared below are those left behind after the
            // connection has ended.
            db.close();
        }
        QCOMPARE(loaded, fault == NoFault);
        if (fault == NoFault) {
            QVERIFY(log.contains(QStringLiteral("found orphant items 1")));
            // The stored recovery topic and the new parent of topic 3 change the file.
            QVERIFY(vlmtest::fileBytes(path) != before);
            return;
        }
        // The search for orphans must not start on a partial tree. Rows that were not read would
        // look like missing parents, and their children would be moved and stored.
        QVERIFY(!log.contains(QStringLiteral("found orphant items")));
        QVERIFY(prompter.count(QStringLiteral("detailed")) >= 1);
        // The failing way out of the load has to switch recording on again too, or later edits
        // would be lost without a word.
        QVERIFY(dbp::isPersistenceEnabled());
        QCOMPARE(vlmtest::fileBytes(path), before);
        // The locked file itself is whole, so there is no broken read left to meet once the lock
        // is gone.
        if (fault == LockHeld)
            return;

        // Opened as the data database, the open fails with its own message
        // and the file stays as it was.
        const int boxes = prompter.count(QStringLiteral("error"));
        dbp::openDBFile(path);
        QVERIFY(!dbp::isDataDBOpen());
        QCOMPARE(prompter.count(QStringLiteral("error")), boxes + 1);
        QCOMPARE(prompter.last().text, QStringLiteral("Failed to load DB ") + path);
        QVERIFY(log.contains(QStringLiteral("Failed to load DB ")));
        QCOMPARE(vlmtest::fileBytes(path), before);
    }

    // An album whose rows break off is no album: the item keeps no part of
    // it and stays to be loaded, on demand and in the merge's preload.
    void imagesReadThatBreaksOff()
    {
        const QString path = freshPath();
        {
            LoadDb d(path);
            d.row(1, 0, 1000, QStringLiteral("album"));
            QSqlQuery q(d.db.connection());
            QVERIFY(q.exec(QStringLiteral("BEGIN")));
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO vlm_images(im_id, oid, imindex, file_name) VALUES(?, 1, ?, ?)")));
            // 2000 names of over 150 characters spread the album over many pages. The cut below
            // then falls between its rows, after some have been read without trouble.
            for (int i = 1; i <= 2000; ++i) {
                q.addBindValue(i);
                q.addBindValue(i * 1000);
                q.addBindValue(QStringLiteral("%1-%2.png").arg(i).arg(QString(150, QLatin1Char('x'))));
                QVERIFY(q.exec());
            }
            QVERIFY(q.exec(QStringLiteral("COMMIT")));
        }
        QByteArray whole = vlmtest::fileBytes(path);
        whole.replace(92, 4, QByteArray(4, '\0')); // see failedReadsWriteNothing
        // The row of the topic was written before the images and survives in the part that is
        // kept, so the tree still loads.
        QVERIFY(vlmtest::writeFileBytes(path, whole.left(whole.size() * 3 / 4)));

        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        VlmDB db;
        QVERIFY(db.open(QStringLiteral("broken-album"), path, true));
        QVERIFY(db.verifyMetadata());
        // The load succeeds because it does not read the image rows. The damage shows when the
        // album is asked for.
        QVERIFY(db.loadTree());
        ktItem* album = db.findItem(1);
        QVERIFY(album);
        // Both ways of reading go over the same album. The second round works only if the first
        // failure left the album marked as not loaded; otherwise there would be nothing to read
        // and no second box.
        for (int round = 0; round < 2; ++round) {
            if (round == 0)
                album->ensureImagesLoaded();
            else
                db.preloadForMerge();
            // The rows before the break were readable but must not be kept: a partial album that
            // counts as loaded could be taken for the whole one.
            QVERIFY(album->images().empty());
            QVERIFY(!album->imagesLoaded());
            // No image of the broken read may stay in the id map either, not even the first row.
            QVERIFY(!db.findImage(1));
        }
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 2);
        QVERIFY(log.contains(QStringLiteral("database disk image is malformed")));
        db.close();
    }

    // The merge's preload reads the image rows in the table's order and
    // gives each owner its album in key order, equal keys in the order of
    // their ids; a key that is not an integer leaves the order to SQLite.
    void mergePreloadGivesEachAlbumItsOrder_data()
    {
        QTest::addColumn<QString>("oddKey");
        QTest::addColumn<QStringList>("first");
        // The odd key belongs to image f. With 2500 album 1 sorts as c 1000, b 2000, e 2000, f
        // 2500. With 1500.5 f moves between c and b, and as text it goes behind the numbers.
        QTest::newRow("integer keys") << QStringLiteral("2500") << QStringList{"c", "b", "e", "f"};
        QTest::newRow("a real key") << QStringLiteral("1500.5") << QStringList{"c", "f", "b", "e"};
        QTest::newRow("a text key") << QStringLiteral("'x'") << QStringList{"c", "b", "e", "f"};
    }

    void mergePreloadGivesEachAlbumItsOrder()
    {
        QFETCH(QString, oddKey);
        QFETCH(QStringList, first);
        vlmtest::ScriptedPrompter prompter;
        const QString path = freshPath();
        {
            LoadDb d(path);
            for (int oid : {1, 2, 3})
                d.row(oid, 0, oid * 1000, QStringLiteral("album %1").arg(oid));
            // Table order is not owner order; b and e share a key. The text
            // key sorts after every number.
            QVERIFY(dbp::execSql(d.db.connection(),
                                 QStringLiteral("INSERT INTO vlm_images(im_id, oid, imindex, file_name) VALUES"
                                                "(1, 3, 2000, 'a'), (2, 1, 2000, 'b'), (3, 1, 1000, 'c'), "
                                                "(4, 3, 1000, 'd'), (5, 1, 2000, 'e'), (6, 1, %1, 'f'), "
                                                "(7, 2, 500, 'g'), (8, 3, 3000, 'h')")
                                     .arg(oddKey)));
        }
        const auto names = [](const ktItem* item) {
            QStringList out;
            for (const snc::image* img : item->images())
                out << img->fileName();
            return out;
        };
        VlmDB db;
        QVERIFY(db.open(QStringLiteral("preload-order"), path, true));
        QVERIFY(db.verifyMetadata());
        QVERIFY(db.loadTree());
        // One call fills the albums of the three topics, so the checks below need no
        // ensureImagesLoaded.
        db.preloadForMerge();
        // b and e share key 2000 and come by their ids, 2 before 5.
        QCOMPARE(names(db.findItem(1)), first);
        QCOMPARE(names(db.findItem(2)), QStringList{"g"});
        QCOMPARE(names(db.findItem(3)), (QStringList{"d", "a", "h"}));
        for (int oid : {1, 2, 3})
            QVERIFY(db.findItem(oid)->imagesLoaded());
        QVERIFY(prompter.asked().isEmpty());
        // The same lists as each album reads on its own.
        VlmDB single;
        QVERIFY(single.open(QStringLiteral("preload-order-single"), path, true));
        QVERIFY(single.verifyMetadata());
        QVERIFY(single.loadTree());
        for (int oid : {1, 2, 3}) {
            single.findItem(oid)->ensureImagesLoaded();
            QCOMPARE(names(single.findItem(oid)), names(db.findItem(oid)));
        }
        single.close();
        db.close();
    }

    // An album that grows before it is read keeps its stored images, in
    // their stored order, with the new ones after them; the file says so
    // after a reopen.
    void albumGrownBeforeItIsRead_data()
    {
        QTest::addColumn<QString>("how");
        // The three ways differ in whether the new image is in the list, or even in the file,
        // before the stored ones are read.
        QTest::newRow("added") << QStringLiteral("add");
        QTest::newRow("inserted at the front, then read") << QStringLiteral("insert");
        QTest::newRow("inserted and stored, then read") << QStringLiteral("insert-store");
    }

    void albumGrownBeforeItIsRead()
    {
        QFETCH(QString, how);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        const QString path = freshPath();
        const auto fileNames = [](ktItem* item) {
            QStringList names;
            for (const snc::image* img : item->images())
                names << img->fileName();
            return names;
        };
        const QStringList expected{QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")};
        {
            LoadDb d(path);
            d.row(1, 0, 1000, QStringLiteral("album"));
            QVERIFY(dbp::execSql(d.db.connection(),
                                 QStringLiteral("INSERT INTO vlm_images(im_id, oid, imindex, file_name) "
                                                "VALUES(1, 1, 1000, 'a.png'), (2, 1, 2000, 'b.png')")));
            QVERIFY(d.db.loadTree());
            ktItem* album = d.db.findItem(1);
            // The growth has to meet an unread album; with a loaded one this test would check
            // nothing special.
            QVERIFY(album && !album->imagesLoaded());
            auto* added = new ktImageAttachment(QStringLiteral("c.png"));
            if (how == QLatin1String("add")) {
                // Adding at the end needs the stored images first. The album is expected to be
                // loaded afterwards, without a call from here.
                QVERIFY(album->addImage(added));
            } else {
                // Place 0 is relative to a list that does not hold the stored images yet. Once
                // they are read they go in front, so the new image ends up third.
                QVERIFY(album->insertImage(0, added));
                // Here the new image has its own row by the time the album is read. The read meets
                // that row as well and must not make a second object from it.
                if (how == QLatin1String("insert-store"))
                    QVERIFY(album->ensurePersistant(1, ktItem::pf_ALL));
                album->ensureImagesLoaded();
            }
            QVERIFY(album->imagesLoaded());
            QCOMPARE(fileNames(album), expected);
            // The stored image is registered as the same object that stands in the list.
            QCOMPARE(d.db.findImage(1), album->imageAt(0));
            // The case stored above comes through here a second time, and the count after the
            // reopen shows that this adds no further row.
            QVERIFY(album->ensurePersistant(1, ktItem::pf_ALL));
            QVERIFY(added->isStored());
            QCOMPARE(d.db.findImage(added->id()), added);
        }
        {
            LoadDb d(path, QStringLiteral("load-db-again"));
            QVERIFY(d.db.loadTree());
            ktItem* album = d.db.findItem(1);
            QVERIFY(album);
            album->ensureImagesLoaded();
            QCOMPARE(fileNames(album), expected);
            // Two stored rows and the new one. A fourth would be a duplicate that the list of
            // names might not explain.
            QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_images"), d.db.connection()), 3);
        }
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));
        QCOMPARE(prompter.asked().size(), 0);
    }

    void loadWithoutTreeTableFails()
    {
        vlmtest::ScriptedPrompter prompter;
        LoadDb d(freshPath());
        // Dropped after the fixture has opened the file and checked its metadata, so the load is
        // what finds the table missing.
        QVERIFY(dbp::execSql(d.db.connection(), QStringLiteral("DROP TABLE vlm_tree")));
        QVERIFY(!d.db.loadTree());
        // A failed load leaves no half-built tree: hasRoot says no, just as after an unload.
        QVERIFY(!d.db.hasRoot());
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 1);
        QVERIFY(dbp::isPersistenceEnabled());
    }

    void closeRemovesTheConnection()
    {
        vlmtest::ScriptedPrompter prompter;
        VlmDB db;
        // The last argument decides what isDataDB reports, false here and true in the second open
        // below.
        QVERIFY(db.open(QStringLiteral("close-me"), freshPath(), false));
        QVERIFY(db.verifyMetadata());
        QVERIFY(db.loadTree());
        QVERIFY(!db.isDataDB());
        db.close();
        // The connection name has to be free in Qt's global list before it can be used again, as
        // happens a few lines on.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("close-me")));
        QVERIFY(!db.hasRoot());
        // The same object opens again.
        QVERIFY(db.open(QStringLiteral("close-me"), freshPath(), true));
        QVERIFY(db.isDataDB());
        db.close();
    }

    void counterAndImageRowOfALoadedDatabase()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        LoadDb d(freshPath());
        d.row(1, 0, 1000, QStringLiteral("owner")); // mdc 3
        QSqlDatabase& c = d.db.connection();
        QVERIFY(dbp::execSql(c, QStringLiteral("INSERT INTO vlm_images(im_id, oid, file_name, mdc, mvc) "
                                               "VALUES(5, 1, 'a.png', 8, 2)")));
        QVERIFY(d.db.loadTree());
        // The largest counter comes from the image row with 8, above the 3 of the tree row and the
        // image's own mvc of 2. A search of the tree table alone would return 3.
        QCOMPARE(dbp::loadLargestCounters(d.db.root()), 8);

        auto* img = new ktImageAttachment(QStringLiteral("a.png"));
        QVERIFY(d.topic(1)->insertImage(0, img));
        // The row exists already, so the object is tied to id 5 by hand and not stored anew. After
        // that it is found under this id, and remove_image knows which row to delete.
        img->setDbRecord(&d.db, 5);
        QCOMPARE(d.db.imageById(5), img);
        QVERIFY(dbp::remove_image(img));
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_images"), c), 0);

        auto* unstored = new ktImageAttachment(QStringLiteral("b.png"));
        QVERIFY(d.topic(1)->insertImage(1, unstored));
        // An image without a row has no id to delete by. The call reports this and returns false.
        QVERIFY(!dbp::remove_image(unstored));
        QVERIFY(log.contains(QStringLiteral("remove_image - expected valid im_id")));

        // Not an item of a database: no counter.
        auto* loose = new ktTopic(QStringLiteral("loose"));
        QCOMPARE(dbp::loadLargestCounters(loose), -1);
        QVERIFY(log.contains(QStringLiteral("expected attached DB object")));
        loose->release();
        QCOMPARE(prompter.asked().size(), 0);
    }

    void topicOfAnIdInTheDataDatabase()
    {
        vlmtest::ScriptedPrompter prompter;
        const QString path = freshPath();
        LoadDb d(path);
        d.row(1, 0, 1000, QStringLiteral("one"));
        QVERIFY(d.db.loadTree());
        QVERIFY(!dbp::topicByOid(1)); // not the data database
        // One file now has two trees in memory. topicByOid has to answer from the data database,
        // so the topic it returns is a different object from the one in the first tree.
        vlmtest::DataDbScope data(path);
        ktTopic* one = dbp::topicByOid(1);
        QVERIFY(one && one != d.topic(1));
        QCOMPARE(one->title(), QStringLiteral("one"));
        QCOMPARE(one->dataDb(), &data.db());
        vlmtest::MessageCapture log;
        // An id without an item gives null and a log line.
        QVERIFY(!dbp::topicByOid(9));
        QVERIFY(log.contains(QStringLiteral("id not found 9")));
    }

    // The lists a node makes on its first change (links out and in, images,
    // marked children) and a note's web address: read from the file, changed
    // on nodes that had none, written, and read back after a reopen; closing
    // leaves no object behind.
    void listsOfNodesFollowTheFile()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        // Taken before the first open and compared after both blocks have closed their databases,
        // so an object held by a forgotten list or link would show as a difference.
        const int live = snc::smart_counter::liveObjects();
        const QString path = freshPath();
        const auto fileNames = [](ktItem* item) {
            // Albums are read on demand, so the names are asked for after a load. For a topic
            // without images this gives an empty list.
            item->ensureImagesLoaded();
            QStringList names;
            for (const snc::image* img : item->images())
                names << img->fileName();
            return names;
        };
        const auto targets = [](const snc::cit* item) {
            QStringList out;
            for (const snc::dlink* l : item->links())
                out << l->target()->title();
            return out;
        };
        // The same links seen from their target. The tests check both directions, because a link
        // has to enter and leave the lists of two topics.
        const auto sources = [](const snc::cit* item) {
            QStringList out;
            for (const snc::dlink* l : item->incomingLinks())
                out << l->owner()->title();
            return out;
        };
        {
            LoadDb d(path);
            d.row(1, 0, 1000, QStringLiteral("parent"));
            d.row(2, 1, 1000, QStringLiteral("a"));
            d.row(3, 1, 2000, QStringLiteral("b"));
            d.row(4, 1, 3000, QStringLiteral("c"));
            for (const char* sql :
                 {"UPDATE vlm_tree SET color = 3 WHERE oid IN (3, 4)",
                  "INSERT INTO vlm_notes(nid, oid, nindex, note_text, note_plain_text) "
                  "VALUES(1, 2, 1000, '<p>x</p>', 'https://example.invalid/x and more'), (2, 4, 1000, '<p>y</p>', 'y')",
                  "INSERT INTO vlm_dlinks(dlid, oid, depend_oid) VALUES(1, 2, 3)",
                  "INSERT INTO vlm_images(im_id, oid, imindex, file_name) VALUES(1, 2, 1000, 'a.png')"})
                QVERIFY2(dbp::execSql(d.db.connection(), QString::fromLatin1(sql)), sql);
            QVERIFY(d.db.loadTree());
            ktTopic* a = d.topic(2);
            ktTopic* b = d.topic(3);
            ktTopic* c = d.topic(4);
            QVERIFY(a && b && c);
            QCOMPARE(targets(a), QStringList{QStringLiteral("b")});
            QCOMPARE(sources(b), QStringList{QStringLiteral("a")});
            QVERIFY(targets(c).isEmpty() && sources(a).isEmpty() && sources(c).isEmpty());
            QCOMPARE(fileNames(a), QStringList{QStringLiteral("a.png")});
            QVERIFY(fileNames(c).isEmpty());
            // b and c got colour 3 above and are listed in child order; a kept the 0 of the
            // fixture and is left out.
            QCOMPARE(d.topic(1)->markedChildren(), (std::vector<ktItem*>{b, c}));
            QVERIFY(a->markedChildren().empty());
            QVERIFY(a->hasNoteUrl());
            // The address ends at the first space, so the words after it in the plain text do not
            // belong to it.
            QCOMPARE(a->noteUrl(), QStringLiteral("https://example.invalid/x"));
            QVERIFY(!c->hasNoteUrl());

            // c gains what it had none of; a loses its link.
            QVERIFY(c->addLink(new ktLink(a)));
            QVERIFY(c->addImage(new ktImageAttachment(QStringLiteral("c.png"))));
            QVERIFY(a->removeLink(static_cast<ktLink*>(a->links().front()), true));
            // Removing the link at its owner has to take it out of the incoming list of b as well.
            QVERIFY(targets(a).isEmpty() && sources(b).isEmpty());
            // The call on the root has to reach c, two levels further down, and store its new link
            // and image. The reopened file below shows whether it did.
            QVERIFY(d.db.root()->ensurePersistant(-1, ktItem::pf_ALL));
        }
        {
            LoadDb d(path, QStringLiteral("load-db-again"));
            QVERIFY(d.db.loadTree());
            ktTopic* a = d.topic(2);
            ktTopic* b = d.topic(3);
            ktTopic* c = d.topic(4);
            QVERIFY(a && b && c);
            QVERIFY(targets(a).isEmpty() && sources(b).isEmpty());
            QCOMPARE(targets(c), QStringList{QStringLiteral("a")});
            QCOMPARE(sources(a), QStringList{QStringLiteral("c")});
            QCOMPARE(fileNames(a), QStringList{QStringLiteral("a.png")});
            QCOMPARE(fileNames(c), QStringList{QStringLiteral("c.png")});
            QCOMPARE(d.topic(1)->markedChildren(), (std::vector<ktItem*>{b, c}));
            QVERIFY(a->hasNoteUrl() && !c->hasNoteUrl());
        }
        QCOMPARE(snc::smart_counter::liveObjects(), live);
        // The capture spans both loads and the edits between them, so an error line from either
        // would be printed here.
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));
        QCOMPARE(prompter.asked().size(), 0);
    }

    void rootTitleFollowsTheDatabaseName()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        // The name has to be set before the load, which is when the root takes it up and logs it.
        dbp::setCurrentDBName(QStringLiteral("work"));
        LoadDb d(freshPath());
        QVERIFY(d.db.loadTree());
        QVERIFY(log.contains(QStringLiteral("current-db-name=work")));
    }
};

QTEST_MAIN(TstLoad)
#include "tst_load.moc"
