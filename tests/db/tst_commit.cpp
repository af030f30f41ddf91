// Modification recording: each edit of a stored object writes its row at
// once, with the counters the mark stamped; nothing is written while the
// loader has recording switched off or for objects without a row.
#include "datadb.h"
#include "db/db-config.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "dbfixture.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/words.h"
#include "testsupport.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace dbtest;

namespace {

// The quotes, the closing bracket and the second statement would break or extend an SQL text that
// the title was pasted into. It comes back unchanged only if it was bound or escaped.
const QString kHostile = QStringLiteral("it's; \"x\"'); DROP TABLE vlm_tree; --");

QSqlRecord treeRow(VlmDB& db, int oid)
{
    QSqlQuery q(db.connection());
    q.exec(QStringLiteral("SELECT * FROM vlm_tree WHERE oid=%1").arg(oid));
    // A missing row gives an empty record, whose values read as an empty string or 0, so a
    // comparison with real content fails instead of crashing.
    return q.next() ? q.record() : QSqlRecord();
}

// A loaded database whose own sync record says counter 10, with two topics.
struct SyncedDb {
    explicit SyncedDb(const QString& path) : d(path)
    {
        // The record and both rows must be in the file before loadTree reads them. An edit after
        // the load is stamped 10 + 1 = 11, while the rows themselves start with mdc 3, so the
        // tests can tell a renewed counter from an untouched one.
        dbp::execSql(d.db.connection(), QStringLiteral("INSERT INTO vlm_dbs(db_id, oid, mdc) VALUES(77, 1, 10)"));
        d.row(1, 0, 1000, QStringLiteral("one"));
        d.row(2, 0, 2000, QStringLiteral("two"));
        if (!d.db.loadTree())
            qFatal("load failed");
    }
    LoadDb d;
};

} // namespace

class TstCommit : public QObject {
    Q_OBJECT

private:
    TempFiles m_files;

private slots:
    void init() { dbp::setCurrentDBName(QStringLiteral("default")); }

    void titleChangeWritesTitleTimeAndCounters()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::FixedClock clock(1700000100);
        SyncedDb s(m_files.next());
        ktTopic* one = s.d.topic(1);
        // A value that differs from both 3 and 11 shows that the title change writes mvc as it
        // stands and does not renew it.
        one->setMvc(4);
        one->setTitle(kHostile);
        QCOMPARE(one->mdc(), 11); // renewed from the database counter
        QCOMPARE(one->mvc(), 4);  // not renewed
        const QSqlRecord r = treeRow(s.d.db, 1);
        QCOMPARE(r.value("title").toString(), kHostile);
        QCOMPARE(r.value("mod_time").toLongLong(), 1700000100LL);
        QCOMPARE(r.value("mdc").toInt(), 11);
        QCOMPARE(r.value("mvc").toInt(), 4);
        // The neighbour keeps its title, so the update was limited to the row of the changed
        // topic.
        QCOMPARE(treeRow(s.d.db, 2).value("title").toString(), QStringLiteral("two"));
        QCOMPARE(prompter.asked().size(), 0);
    }

    void moveWritesParentAndKeyAndRenewsTheMoveCounter()
    {
        vlmtest::ScriptedPrompter prompter;
        SyncedDb s(m_files.next());
        ktTopic* one = s.d.topic(1);
        ktTopic* two = s.d.topic(2);
        const int mdcBefore = two->mdc();
        // The move is made in two steps, out of the root and into the other topic, and no store
        // call follows. The row read below can only have been written by the marks of these steps.
        QVERIFY(s.d.db.root()->removeChild(two));
        QVERIFY(one->appendChild(two));
        QCOMPARE(two->mvc(), 11);
        QCOMPARE(two->mdc(), mdcBefore);
        const QSqlRecord r = treeRow(s.d.db, 2);
        QCOMPARE(r.value("pid").toInt(), 1);
        // The key is chosen by appendChild, so the row is compared with the object and not with a
        // fixed number.
        QCOMPARE(r.value("pindex").toInt(), two->pindex());
        QCOMPARE(r.value("mvc").toInt(), 11);
    }

    void marksWithoutARowOrWhileLoadingWriteNothing()
    {
        vlmtest::ScriptedPrompter prompter;
        SyncedDb s(m_files.next());
        ktTopic* one = s.d.topic(1);
        // This is the state a load runs in. Both halves are checked: the counter stays at the 3
        // from the row and the stored title stays as it was. The switch has to be on again before
        // the second part, or that part would prove nothing.
        dbp::setPersistenceEnabled(false);
        one->setTitle(QStringLiteral("while loading"));
        dbp::setPersistenceEnabled(true);
        QCOMPARE(one->mdc(), 3);
        QCOMPARE(treeRow(s.d.db, 1).value("title").toString(), QStringLiteral("one"));

        auto* fresh = new ktTopic(QStringLiteral("fresh"));
        fresh->setTitle(QStringLiteral("renamed before it has a row"));
        fresh->setColor(3);
        // Two rows is what the fixture inserted. Neither the title nor the colour change of an
        // object without a row may create one.
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree"), s.d.db.connection()), 2);
        fresh->release();
    }

    void rootOutlineLabelGoesToTheSettings()
    {
        vlmtest::ScriptedPrompter prompter;
        const QString path = m_files.next();
        SyncedDb s(path);
        RootTopic* root = s.d.db.root();
        root->setOutlineLabelCode(5);
        dbp::setSyncModified(root, dbp::mk_OUTLINE_LABEL, true);
        // Not the data database: nothing anywhere.
        QCOMPARE(DbConfig::intValue(s.d.db.connection(), QStringLiteral("outline-root-label"), -1), -1);
        {
            // The same file is now opened as the data database through a second object. The result
            // is read below through the first connection, so it has reached the file and is not
            // just held in memory.
            vlmtest::DataDbScope data(path);
            RootTopic* dataRoot = data.root();
            dataRoot->setOutlineLabelCode(5);
            dbp::setSyncModified(dataRoot, dbp::mk_OUTLINE_LABEL, true);
            // A title mark on the root must not turn into a tree row with oid 0, which the count
            // below checks.
            dbp::setSyncModified(dataRoot, dbp::mk_TITLE, true);
        }
        QCOMPARE(DbConfig::intValue(s.d.db.connection(), QStringLiteral("outline-root-label"), -1), 5);
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree WHERE oid=0"), s.d.db.connection()), 0);
    }

    void duringAMergeTheCountersAreWrittenAsSet()
    {
        vlmtest::ScriptedPrompter prompter;
        SyncedDb s(m_files.next());
        ktTopic* one = s.d.topic(1);
        // With change tracking off, the title change must leave the counters alone. Stamping would
        // give mdc 11 here, in place of the 42 and 43 set by hand.
        snc::setChangeTracking(false);
        one->setMdc(42);
        one->setMvc(43);
        one->setTitle(QStringLiteral("merged"));
        snc::setChangeTracking(true);
        const QSqlRecord r = treeRow(s.d.db, 1);
        QCOMPARE(r.value("title").toString(), QStringLiteral("merged"));
        QCOMPARE(r.value("mdc").toInt(), 42);
        QCOMPARE(r.value("mvc").toInt(), 43);
    }

    void failedPrepareIsWrittenWithTheNextChange()
    {
        vlmtest::ScriptedPrompter prompter;
        SyncedDb s(m_files.next());
        // Closing the connection under the loaded tree makes the write fail while the objects live
        // on. The failure shows one box, and the new title stays in memory as a change still to be
        // written.
        s.d.db.connection().close();
        s.d.topic(1)->setTitle(QStringLiteral("first try"));
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 1);
        QVERIFY(s.d.db.connection().open());
        // The edit is made on the other topic on purpose: it has to carry the pending title of the
        // first one along with its own colour.
        s.d.topic(2)->setColor(4);
        QCOMPARE(treeRow(s.d.db, 1).value("title").toString(), QStringLiteral("first try"));
        QCOMPARE(treeRow(s.d.db, 2).value("color").toInt(), 4);
    }

    void noteTextAndTaskValues()
    {
        vlmtest::ScriptedPrompter prompter;
        SyncedDb s(m_files.next());
        ktTopic* one = s.d.topic(1);
        auto* note = new ktComment(QStringLiteral("<p>old</p>"), QStringLiteral("old"));
        one->addComment(note);
        // The note needs its row and id first. The setHtml after it then goes out as an update of
        // that row, covering both the formatted and the plain text.
        QVERIFY(dbp::storeNewComment(&s.d.db, note));
        note->setHtml(QStringLiteral("<p>it's; new</p>"), QStringLiteral("it's; new"));
        QSqlQuery q(s.d.db.connection());
        QVERIFY(q.exec(QStringLiteral("SELECT note_text, note_plain_text, mdc FROM vlm_notes WHERE nid=%1").arg(note->id())));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("<p>it's; new</p>"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("it's; new"));
        QCOMPARE(q.value(2).toInt(), 11);

        ktPrjExt* task = one->setPrjExt(nullptr);
        QVERIFY(dbp::storeNewTaskDetails(&s.d.db, task));
        task->setDuration(2.5);
        // Ten significant digits are more than the six that default number formatting keeps; that
        // would store 1.23457e+06.
        task->setCost(1234567.891);
        QVERIFY(q.exec(QStringLiteral("SELECT duration, cost, mdc FROM vlm_prj_details WHERE oid=1")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toDouble(), 2.5);
        QCOMPARE(q.value(1).toDouble(), 1234567.891); // no digits lost
        // The note was stamped 11 before, and the task gets 11 as well: the stamp is the database
        // counter of 10 plus one and does not climb with each edit.
        QCOMPARE(q.value(2).toInt(), 11);
    }

    void wordAndGroupTextsAreStoredAsTyped()
    {
        vlmtest::ScriptedPrompter prompter;
        SyncedDb s(m_files.next());
        dbp::WordGroup* g = s.d.db.wordsGroupManager()->createGroup(QStringLiteral("plain"));
        g->setTitle(QStringLiteral("it's; \"g\" --"));
        dbp::Word* w = g->createWord(QStringLiteral("go"), QString(), QString());
        // A positive id means that createWord has stored the row already, so setText changes an
        // existing one.
        QVERIFY(w && w->id() > 0);
        QVERIFY(w->setText(QStringLiteral("don't; stop"), QStringLiteral("a \"b\""), QStringLiteral("c'); --")));
        QCOMPARE(dbp::queryString(QStringLiteral("SELECT gname FROM vlm_wgroups WHERE wgid=%1").arg(g->id()),
                                  s.d.db.connection()),
                 QStringLiteral("it's; \"g\" --"));
        QSqlQuery q(s.d.db.connection());
        QVERIFY(q.exec(QStringLiteral("SELECT word, context, translation FROM vlm_words WHERE wid=%1").arg(w->id())));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("don't; stop"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("a \"b\""));
        QCOMPARE(q.value(2).toString(), QStringLiteral("c'); --"));
    }
};

QTEST_MAIN(TstCommit)
#include "tst_commit.moc"
