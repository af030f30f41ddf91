// Dependency links: the rules that refuse a link, linking two items, loaded
// rows, persistence and the sync copy by the predecessor's identity.
#include "notesfixture.h"

#include "model/ktlink.h"

#include <QSqlQuery>
#include <QtTest>

namespace {
// Compared as a whole with the text shown to the user, so it has to match the message of the
// linking code letter for letter. The %1 takes the predecessor's title, so the duplicate case
// expects "Can't add link to 'b'".
const char* const kRefusal =
    "Can't add link to '%1'. Selected item directly or indirectly depens on source. Cycle links not allowed.";
}

class LinksTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    // Runs after the test function has returned, when its local databases and references are
    // already destroyed. A counted object that is still alive at this point was left behind by the
    // test or by the code it called.
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    void refusedLinks_data()
    {
        // QFETCH declares a variable named after the column, and case is a C++ keyword, hence the
        // underscore.
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("logged");
        QTest::newRow("to itself") << "self" << "cross link can't accept";
        QTest::newRow("second to the same") << "duplicate" << "duplicate link can't accept";
        QTest::newRow("closing a loop") << "loop" << "cross link can't accept";
        // An empty text means that the log is not checked for this row; the message to the user
        // still is.
        QTest::newRow("from a summary topic") << "summary" << "";
    }
    void refusedLinks()
    {
        QFETCH(QString, case_);
        QFETCH(QString, logged);
        mt::ModelDb m;
        ktTopic* a = m.addStored(m.root, QStringLiteral("a"));
        ktTopic* b = m.addStored(m.root, QStringLiteral("b"));
        ktTopic* c = m.addStored(m.root, QStringLiteral("c"));
        // The rows start from the same chain, a -> b -> c.
        QVERIFY(ktLink::linkItems(a, b));
        QVERIFY(ktLink::linkItems(b, c));

        // Left as they are, these two give the row that links a to itself.
        ktItem* owner = a;
        ktItem* predecessor = a;
        if (case_ == QLatin1String("duplicate")) {
            predecessor = b;
        } else if (case_ == QLatin1String("loop")) {
            owner = c; // c -> a while a -> b -> c
        } else if (case_ == QLatin1String("summary")) {
            // The child makes a summary topic of a after its link to b was accepted. The refusal
            // concerns the new link; the older one is still expected below.
            m.addStored(a, QStringLiteral("child"));
            predecessor = c; // no other rule refuses a -> c
        }
        // This is 1 when a is the owner and 0 for c in the loop case.
        const size_t before = owner->links().size();
        // Created after the two accepted links, so the count of one message belongs to the refused
        // call alone.
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture cap;
        QVERIFY(!ktLink::linkItems(owner, predecessor));
        QCOMPARE(owner->links().size(), before);
        QCOMPARE(prompter.count(QStringLiteral("message")), 1);
        QCOMPARE(prompter.last().text, QString::fromLatin1(kRefusal).arg(predecessor->title()));
        if (!logged.isEmpty())
            QVERIFY(cap.contains(logged));
        // The other links stay.
        QCOMPARE(a->indexOfLinkTo(b), 0);
        QCOMPARE(b->indexOfLinkTo(c), 0);

        // Quietly, for callers that tell the user themselves.
        QVERIFY(!ktLink::linkItems(owner, predecessor, false));
        // Still 1 from the first attempt: the false argument silences the message, not the
        // refusal.
        QCOMPARE(prompter.count(QStringLiteral("message")), 1);
    }

    void linkingStoresTheLink()
    {
        mt::ModelDb m;
        ktTopic* a = m.addStored(m.root, QStringLiteral("a"));
        ktTopic* b = m.addStored(m.root, QStringLiteral("b"));
        ktLink* link = ktLink::linkItems(a, b);
        QVERIFY(link);
        // The id is there without a call to ensurePersistant() by the test, so linkItems() has
        // stored the link itself.
        QVERIFY(link->id() > 0);
        QCOMPARE(link->ownerItem(), a);
        QCOMPARE(link->dependItem(), b);
        QCOMPARE(m.db.findLink(link->id()), link);
        QVERIFY(link->title().isEmpty());
        QCOMPARE(link->typeCode(), 12);
        QVERIFY(!link->isMovedSinceSync(nullptr));

        // Its place among the owner's links lives in memory only.
        link->setPindex(4);
        QCOMPARE(link->pindex(), 4);
        // A new place must request no write, neither as np_PINDEX nor as np_POS.
        QVERIFY(!link->isPersistanceRequested(snc::np_PINDEX));
        QVERIFY(!link->isPersistanceRequested(snc::np_POS));
        QVERIFY(link->ensurePersistant());

        // Killing the link also takes it out of the owner's list.
        QVERIFY(link->kill());
        QVERIFY(a->links().empty());
    }

    void persistenceNeedsOwnerAndDatabase()
    {
        mt::ModelDb m;
        ktTopic* b = m.addStored(m.root, QStringLiteral("b"));
        vlmtest::MessageCapture cap;
        // It has a predecessor but no owner whose list could hold it, so the test keeps its own
        // reference.
        mt::Ref<ktLink> loose(new ktLink(b));
        QVERIFY(!loose->ensurePersistant());
        QVERIFY(cap.contains(QStringLiteral("expected owner: ")));
        QVERIFY(!loose->kill());
        // The place is one among the owner's links. Without an owner the 2 is dropped, an error is
        // logged and pindex() answers -1.
        loose->setPindex(2);
        QCOMPARE(loose->pindex(), -1);
        QVERIFY(cap.contains(QStringLiteral("expected valid owner")));
        // The constructor itself reports the null predecessor, so the capture has to exist before
        // this line.
        mt::Ref<ktLink> empty(new ktLink(nullptr));
        QVERIFY(cap.contains(QStringLiteral("expected depend object")));

        // Adding the link in memory works without a database. With an owner present, storing gets
        // past the first check and stops at the missing database.
        mt::Ref<ktTopic> unbound(new ktTopic(QStringLiteral("unbound")));
        auto* link = new ktLink(b);
        QVERIFY(unbound->addLink(link));
        QVERIFY(!link->ensurePersistant());
        QVERIFY(cap.contains(QStringLiteral("expected data DB: ")));
    }

    void loadedRow()
    {
        nt::NotesDb m;
        ktTopic* a = m.addStored(m.root, QStringLiteral("a"));
        ktTopic* b = m.addStored(m.root, QStringLiteral("b"));
        // The column holds 4294967295, which is 2^32 - 1; the loaded link must give it back as the
        // signed value -1.
        m.exec(QStringLiteral("INSERT INTO vlm_dlinks(dlid, oid, depend_oid, syid, mdc) VALUES(12, ?, ?, '1234-5', 4294967295)"),
               {a->id(), b->id()});
        QSqlQuery q(m.db.connection());
        QVERIFY(q.exec(QStringLiteral("SELECT dl.dlid, dl.oid, dl.depend_oid, dl.syid, dl.mdc FROM vlm_dlinks dl "
                                      "ORDER BY dl.oid")));
        QVERIFY(q.next());
        // The query has to stand on a row here, hence the next() before. No addLink() follows: the
        // constructor alone enters the link in the owner's list and in the database's lookup by
        // id.
        auto* link = new ktLink(a, &m.db, q, b);
        QCOMPARE(link->ownerItem(), a);
        QCOMPARE(link->dependItem(), b);
        QCOMPARE(link->id(), 12);
        QCOMPARE(link->syid(), QStringLiteral("1234-5"));
        QCOMPARE(link->mdc(), -1);
        QCOMPARE(link->dataDb(), &m.db);
        QCOMPARE(m.db.findLink(12), link);
        QCOMPARE(a->indexOfLinkTo(b), 0);
    }

    void syncCopyFollowsThePredecessorIdentity()
    {
        // Two databases play the two sides of a sync. Their topics are separate objects, matched
        // by syid and not by pointer or title.
        mt::ModelDb here(0x11);
        mt::ModelDb there(0x22);
        ktTopic* a1 = here.addStored(here.root, QStringLiteral("a"));
        ktTopic* b1 = here.addStored(here.root, QStringLiteral("b"));
        ktTopic* c1 = here.addStored(here.root, QStringLiteral("c"));
        ktTopic* c2 = there.addStored(there.root, QStringLiteral("c"));
        ktTopic* d2 = there.addStored(there.root, QStringLiteral("d"));
        c1->setSyid(QStringLiteral("11-3"));
        c2->setSyid(QStringLiteral("11-3"));
        d2->setSyid(QStringLiteral("22-4"));
        // Enters c1 under the identity it was just given, for the lookup during the copy. No entry
        // is made for d2's identity.
        here.root->syncDB()->itemIndex.insert(c1->syid(), c1);

        ktLink* mine = ktLink::linkItems(a1, b1);
        ktLink* theirs = ktLink::linkItems(there.addStored(there.root, QStringLiteral("a")), c2);
        QVERIFY(mine && theirs);
        // Clears what linking may have requested, so the np_CONTENT seen below comes from
        // assignContent().
        mine->clearPersistance(snc::np_ALL);
        mine->assignContent(theirs);
        // Their link points to c2 with identity 11-3, so mine moves from b1 to c1, the topic of
        // its own database with that identity.
        QCOMPARE(mine->dependItem(), c1);
        QVERIFY(mine->isPersistanceRequested(snc::np_CONTENT));

        // A predecessor this database does not know: the old one stays.
        mine->clearPersistance(snc::np_ALL);
        theirs->setDependItem(d2);
        vlmtest::MessageCapture cap;
        mine->assignContent(theirs);
        QVERIFY(cap.contains(QStringLiteral("failed to locate our DB dependant")));
        QCOMPARE(mine->dependItem(), c1);
        QVERIFY(!mine->isPersistanceRequested(snc::np_CONTENT));

        // Two sources that offer nothing to copy: a link without a predecessor and an item that is
        // no link. Both are logged and c1 stays.
        mt::Ref<ktLink> bare(new ktLink);
        mine->assignContent(bare);
        QVERIFY(cap.contains(QStringLiteral("expected dependant")));
        mt::Ref<ktComment> note(new ktComment);
        mine->assignContent(note);
        QVERIFY(cap.contains(QStringLiteral("expected link ")));
        QCOMPARE(mine->dependItem(), c1);

        // A fresh copy without owner takes nothing: the merge sets its
        // predecessor itself.
        cap.clear();
        mt::Ref<ktLink> fresh(new ktLink);
        fresh->assignContent(theirs);
        QVERIFY(!fresh->dependItem());
        // Unlike the cases above, this one must pass without an error, which is why the capture
        // was emptied first.
        QVERIFY(cap.errors().isEmpty());
    }

private:
    // Taken before each test, so objects that were already alive then don't count against it.
    int m_startObjects = 0;
};

QTEST_MAIN(LinksTest)
#include "tst_links.moc"
