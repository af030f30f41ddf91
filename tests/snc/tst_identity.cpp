// Sync identities, change counters, persistence requests and SYID indexing.
#include "snc-fixture.h"
#include "testsupport.h"

#include <QtTest>

using namespace fx;

namespace {
// SYIDs count their seconds from this value: with the clock at kEpoch + 0x1000, database 0xAB
// yields AB-1000.
constexpr qint64 kEpoch = 1351180607;

// Only the synced counter is set, which is what the change checks compare against. The caller owns
// the result.
snc::SyncProcessor* processorWithCounter(quint32 synced)
{
    auto* p = new snc::SyncProcessor;
    p->thisSyncedCounter = synced;
    return p;
}
} // namespace

class IdentityTest : public QObject {
    Q_OBJECT

private slots:
    // The SYID index: inserts, overwrites, removals whose slots are taken
    // again, and growth keep every key findable and no removed one.
    void syidIndexKeepsWhatItHolds()
    {
        snc::SyidMap<snc::cit> map;
        std::vector<snc::cit*> fake;
        // Made-up addresses 16, 32, 48 and so on, which the test only compares. Starting at 16
        // keeps them all non-null, so a null result can only mean a missing key.
        for (int i = 0; i < 3000; ++i)
            fake.push_back(reinterpret_cast<snc::cit*>(quintptr(16 * (i + 1))));
        const auto key = [](int i) { return QStringLiteral("A-%1").arg(i, 0, 16); };
        map.reserve(100); // grows well past it
        for (int i = 0; i < 3000; ++i)
            map.insert(key(i), fake[size_t(i)]);
        QCOMPARE(map.size(), 3000);
        for (int i = 0; i < 3000; i += 2)
            QVERIFY(map.remove(key(i)));
        // A second removal of the same key reports false and must not lower the size again.
        QVERIFY(!map.remove(key(0)));
        QCOMPARE(map.size(), 1500);
        for (int i = 0; i < 3000; ++i) {
            // Odd keys were left in place, so each must still be found although its neighbours
            // were removed around it.
            QCOMPARE(map.contains(key(i)), i % 2 == 1);
            QCOMPARE(map.value(key(i)), i % 2 == 1 ? fake[size_t(i)] : nullptr);
        }
        // Removed slots are used again; a key asked with [] starts empty.
        for (int i = 0; i < 3000; i += 2) {
            snc::cit*& slot = map[key(i)];
            QVERIFY(!slot);
            // Gives each even key the pointer of the next odd one, so a stale value would show:
            // key 2 now holds fake[3], not its former fake[2].
            slot = fake[size_t((i + 1) % 3000)];
        }
        // The key is already present, so its value is replaced and the size stays at 3000.
        map.insert(key(1), fake[7]);
        QCOMPARE(map.size(), 3000);
        QCOMPARE(map.value(key(1)), fake[7]);
        QCOMPARE(map.value(key(2)), fake[3]);
        QCOMPARE(map.value(QStringLiteral("B-1")), nullptr);
        map.clear();
        QVERIFY(map.isEmpty());
        QVERIFY(!map.contains(key(1)));
    }

    void syidsWithinOneSecond()
    {
        // The clock stands still, so the three ids share the time part 1000 and only the suffix
        // can tell them apart. The first id of a second carries no suffix, the next ones get -1
        // and -2.
        vlmtest::FixedClock clock(kEpoch + 0x1000);
        Db db(0xAB);
        auto* a = new Node("a", &db);
        auto* b = new Node("b", &db);
        auto* c = new Node("c", &db);
        a->regenerateSyid();
        b->regenerateSyid();
        c->regenerateSyid();
        QCOMPARE(a->syid(), QString("AB-1000"));
        QCOMPARE(b->syid(), QString("AB-1000-1"));
        QCOMPARE(c->syid(), QString("AB-1000-2"));
        // A new second makes the time part unique by itself, so the suffix is dropped again.
        clock.advance(1);
        a->regenerateSyid();
        QCOMPARE(a->syid(), QString("AB-1001"));
        for (auto* n : {a, b, c})
            n->release();
    }

    void syidsOfTwoDatabasesInterleaved()
    {
        // Ids made for another database in between must not restart the
        // first database's same-second counter.
        vlmtest::FixedClock clock(kEpoch + 0x2000);
        // Five rounds per database in one second give 11-2000, then 11-2000-1 up to 11-2000-4, and
        // the same for 22. A single shared "last id" would start over at 11-2000 in the second
        // round, which the seen set catches.
        Db one(0x11), two(0x22);
        auto* a = new Node("a", &one);
        auto* x = new Node("x", &two);
        QSet<QString> seen;
        for (int i = 0; i < 5; ++i) {
            a->regenerateSyid();
            QVERIFY2(!seen.contains(a->syid()), qPrintable(a->syid()));
            seen.insert(a->syid());
            x->regenerateSyid();
            QVERIFY2(!seen.contains(x->syid()), qPrintable(x->syid()));
            seen.insert(x->syid());
        }
        QVERIFY(seen.contains("11-2000"));
        QVERIFY(seen.contains("22-2000-4"));
        a->release();
        x->release();
    }

    void databaseIdentities()
    {
        vlmtest::MessageCapture cap;
        vlmtest::FixedClock clock(kEpoch + 0x50000);
        // All three are initialised within the same second, so an id taken from the time alone
        // would be the same for each; the second one has to move on by one.
        snc::cdb d1, d2, d3;
        d1.init();
        d2.init();
        d3.init();
        QCOMPARE(d2.db_id, d1.db_id + 1);
        QVERIFY(d3.db_id != d1.db_id && d3.db_id != d2.db_id);
        QCOMPARE(d1.mdc, 1);
        QVERIFY(d1.isValid());

        // A repeated init() is reported as an error.
        d1.init();
        QVERIFY(cap.contains("ERROR - synDB already initialized."));

        snc::cdb unset;
        QVERIFY(!unset.isValid());
        unset.setup(7, 0, {});
        QVERIFY(!unset.isValid()); // 0 is not a set counter
    }

    void history()
    {
        snc::cdb a, b;
        // The arguments are the database id, its current counter and its history, here pairs of
        // another database's id and the counter last seen from it. So b has seen database 1 at 8
        // while a knows nothing of b and answers -1.
        a.setup(1, 10, {});
        b.setup(2, 20, {{1, 8}});
        QCOMPARE(b.hist_mod_counter_of_db(&a), 8);
        QCOMPARE(a.hist_mod_counter_of_db(&b), -1);
        // Records the other side's current counter, which is why a now answers 20 for b.
        a.setHistory(&b);
        QCOMPARE(a.hist_mod_counter_of_db(&b), 20);
        bool thrown = false;
        try {
            a.hist_mod_counter_of_db(&a);
        } catch (const snc::cdb_error& e) {
            // A different message leaves thrown false, so the wording is checked along with the
            // exception type.
            thrown = e.text == "cdb::hist_mod_counter_of_db - the other DB equal to our";
        }
        QVERIFY(thrown);
    }

    // Qt Test calls this before modifiedSinceSync() and then runs that test once per row.
    void modifiedSinceSync_data()
    {
        QTest::addColumn<quint32>("synced");
        QTest::addColumn<int>("counter");
        QTest::addColumn<bool>("changed");
        // A counter of -1 means no stamp yet, and such an object counts as changed.
        QTest::newRow("unset counter") << 5u << -1 << true;
        QTest::newRow("equal") << 5u << 5 << false;
        QTest::newRow("below") << 5u << 4 << false;
        QTest::newRow("one above") << 5u << 6 << true;
        QTest::newRow("never synced (0)") << 0u << 3 << true;
        // Needs its own case: as a plain unsigned comparison, 3 is not above 4294967295 and the
        // object would look unchanged.
        QTest::newRow("never synced (-1)") << 0xFFFFFFFFu << 3 << true;
        // As unsigned, -2 becomes 4294967294 and is above 5; a signed comparison would call it
        // unchanged.
        QTest::newRow("counter read unsigned") << 5u << -2 << true;
    }

    void modifiedSinceSync()
    {
        QFETCH(quint32, synced);
        QFETCH(int, counter);
        QFETCH(bool, changed);
        QScopedPointer<snc::SyncProcessor> ctx(processorWithCounter(synced));
        auto* n = new Node("n");
        n->setMdc(counter);
        // Both counters get the same value, so one expected column serves the modified and the
        // moved check.
        n->setMvc(counter);
        QCOMPARE(n->isModifiedSinceSync(ctx.data()), changed);
        QCOMPARE(n->isMovedSinceSync(ctx.data()), changed);
        auto* l = new Link;
        l->setMvc(counter);
        QVERIFY(!l->isMovedSinceSync(ctx.data())); // links never move
        // Groups behave like links here: even a counter above the synced one does not make them
        // moved.
        auto* g = new Group("g");
        g->setMvc(counter);
        QVERIFY(!g->isMovedSinceSync(ctx.data()));
        auto* e = new Ext;
        e->setMdc(counter);
        QCOMPARE(e->isModifiedSinceSync(ctx.data()), changed);
        // The element type is spelled out because four different pointer types give the compiler
        // nothing common to deduce.
        for (snc::smart_counter* o : std::initializer_list<snc::smart_counter*>{n, l, g, e})
            o->release();
    }

    void changesIncludeAttachments()
    {
        // Everything at or below 5 counts as synced, so the node's 3 is unchanged and each later
        // step raises one counter above 5 to see whether the node reports it.
        QScopedPointer<snc::SyncProcessor> ctx(processorWithCounter(5));
        auto* n = new Node("n");
        n->setMdc(3);
        n->setMvc(3);
        QVERIFY(!n->hasChangesSinceSync(ctx.data()));
        auto* note = new Note("x");
        note->setMdc(3);
        note->setMvc(6); // moved since the sync
        QVERIFY(n->addComment(note));
        QVERIFY(n->hasChangesSinceSync(ctx.data()));
        // Puts the note back below 5, so that the extension's 9 is the only change left to find.
        note->setMvc(3);
        auto* e = new Ext;
        e->setMdc(9);
        QVERIFY(n->addExtension(e));
        QVERIFY(n->hasChangesSinceSync(ctx.data()));
        e->setMdc(2);
        QVERIFY(!n->hasChangesSinceSync(ctx.data()));

        // Identity lost: flagged, unchanged and every child lost too.
        Node* child = addChild(n, "c");
        child->setMdc(1);
        child->setMvc(1);
        // The flag on the node alone is not enough, since its child is not flagged yet.
        n->setSyncFlag(snc::sf_LOST);
        QVERIFY(!n->isIdentityLost(ctx.data()));
        child->setSyncFlag(snc::sf_LOST);
        QVERIFY(n->isIdentityLost(ctx.data()));
        // The flag on the child is still set, but 8 is above the synced 5: a change made since the
        // sync outweighs the loss.
        child->setMdc(8);
        QVERIFY(!n->isIdentityLost(ctx.data()));
        n->release();
    }

    void stampingFollowsTrackingSwitch()
    {
        vlmtest::MessageCapture cap;
        // Stamps are the descriptor's counter plus one, and stamping does not advance that
        // counter. That is why the node's two stamps and the extension's later one are all 41.
        Db db(0x5, 40);
        auto* n = new Node("n", &db);
        n->setModified();
        QCOMPARE(n->mdc(), 41);
        n->setMoved();
        QCOMPARE(n->mvc(), 41);

        auto* loose = new Node("loose");
        loose->setModified();
        QVERIFY(cap.contains("expected syncDB for set-modified"));

        // Drops the message just provoked, so the empty error list below speaks only for the calls
        // made with tracking off.
        cap.clear();
        snc::setChangeTracking(false);
        loose->setModified();
        n->setMdc(3);
        n->setModified();
        // Switched back on before the checks: a failing QCOMPARE returns at once and would leave
        // tracking off for the tests that follow.
        snc::setChangeTracking(true);
        QCOMPARE(n->mdc(), 3);
        QVERIFY(cap.errors().isEmpty());

        auto* e = new Ext;
        // The extension has no descriptor of its own and is stamped through its owner; one without
        // an owner can only log an error.
        QVERIFY(n->addExtension(e));
        e->setModified();
        QCOMPARE(e->mdc(), 41);
        auto* orphanExt = new Ext;
        orphanExt->setModified();
        QVERIFY(cap.contains("[error]snc:"));
        orphanExt->release();
        loose->release();
        n->release();
    }

    void persistanceRequests()
    {
        vlmtest::MessageCapture cap;
        auto* n = new Node("n");
        // np_ALL is accepted for clearing only. As a request it is logged and leaves the flags at
        // 0.
        n->requestPersistance(snc::np_ALL);
        QVERIFY(cap.contains("np_ALL - invalid persistance enum to set"));
        QCOMPARE(int(n->flags()), 0);
        n->requestPersistance(9);
        QVERIFY(cap.contains("provided invalid persistance enum"));
        // The requests fill bits 4 to 7, which gives 0xF0. The sync flags share the same word, so
        // clearing requests must leave the other bits alone.
        for (int k = snc::np_CONTENT; k <= snc::np_POS; ++k)
            n->requestPersistance(k);
        QCOMPARE(int(n->flags()), 0xF0);
        n->setSyncFlag(snc::sf_LOST);
        n->clearPersistance(snc::np_PINDEX);
        QVERIFY(!n->isPersistanceRequested(snc::np_PINDEX));
        QVERIFY(n->isPersistanceRequested(snc::np_POS));
        n->clearPersistance(snc::np_ALL);
        QCOMPARE(int(n->flags()), int(snc::sf_LOST)); // sync flags stay

        auto* l = new Link;
        // Link refuses this kind in supportsPersistance(), so the request is dropped, while
        // np_SYNC goes through.
        l->requestPersistance(snc::np_POS);
        l->requestPersistance(snc::np_SYNC);
        QVERIFY(!l->isPersistanceRequested(snc::np_POS));
        QVERIFY(l->isPersistanceRequested(snc::np_SYNC));
        l->release();
        n->release();
    }

    void normalize()
    {
        vlmtest::MessageCapture cap;
        // The descriptor's counter 10 is the ceiling: 15 is cut to 10, an unset -1 becomes 10, and
        // 7 and 3 stay as they are.
        Db db(0x5, 10);
        auto* root = new Node("root", &db);
        Node* a = addChild(root, "a", &db);
        a->setMdc(15);
        a->setMvc(7);
        auto* note = new Note("n");
        note->setMdc(-1);
        note->setMvc(4);
        QVERIFY(a->addComment(note));
        // Puts the root within range, so it shows that an object needing no correction gets no
        // request to save its sync data.
        root->setMdc(3);
        root->setMvc(3);
        root->normalizeCounters();
        QCOMPARE(a->mdc(), 10);
        QCOMPARE(a->mvc(), 7);
        QVERIFY(a->isPersistanceRequested(snc::np_SYNC));
        QCOMPARE(note->mdc(), 10);
        QVERIFY(note->isPersistanceRequested(snc::np_SYNC));
        QVERIFY(!root->isPersistanceRequested(snc::np_SYNC));

        auto* loose = new Node("loose");
        loose->normalizeCounters();
        QVERIFY(cap.contains("NULL SyncDB pointer"));
        loose->release();
        root->release();
    }

    void identityText_data()
    {
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<QString>("text");
        // The text starts with the mask in decimal, then names the set bits in a fixed order that
        // is not the bit order. 0x3001 has bits 0, 12 and 13 set, yet color, one of the upper two,
        // stands sixth in the full list below.
        QTest::newRow("syid+color+ppos") << 0x3001u << "12289|syid|color|ppos";
        QTest::newRow("syid+title") << 9u << "9|syid|title";
        QTest::newRow("none") << 0u << "0";
        QTest::newRow("all") << 0x3FFFu
                             << "16383|syid|otype|psyid|title|font|color|todo|done|hspot|retired|"
                                "source-ref|file-name|content|ppos";
    }

    void identityText()
    {
        QFETCH(quint32, mask);
        QFETCH(QString, text);
        QCOMPARE(snc::identityDiffToString(mask), text);
    }

    void checkIdentity()
    {
        vlmtest::SyncLogCapture log;
        auto* a = new Node("a");
        auto* b = new Node("b");
        // The titles differ on purpose: equal SYIDs alone are enough here for a match with mask 0.
        a->setSyid("1-2");
        b->setSyid("1-2");
        quint32 mask = 0;
        QVERIFY(a->checkIdentity(b, mask));
        QCOMPARE(mask, 0u);
        b->setSyid("1-3");
        QVERIFY(!a->checkIdentity(b, mask));
        QCOMPARE(mask, 1u);
        // The log line carries the mask text, then the SYID of the object asked, then that of the
        // one it was compared with.
        QCOMPARE(log.lines, QStringList({"ident-err:1|syid (1-2)/(1-3)"}));
        a->release();
        b->release();
    }

    void indexingRepairsDuplicates()
    {
        vlmtest::FixedClock clock(kEpoch + 0x3000);
        vlmtest::MessageCapture cap;
        vlmtest::SyncLogCapture log;
        Db db(0x7, 20);
        auto* root = new Node("root", &db);
        Node* a = addChild(root, "first", &db);
        Node* b = addChild(root, "other", &db);
        Node* deep = addChild(a, "deep", &db);
        a->setSyid("7-AA");
        b->setSyid("7-BB");
        deep->setSyid("7-BB"); // depth first: met before b, so it keeps the id
        // Known low counters make a repair visible: only an object given a new identity has its
        // stamps changed.
        for (auto* n : {a, b, deep}) {
            n->setMdc(3);
            n->setMvc(3);
        }
        auto* n1 = new Note("n1");
        auto* n2 = new Note("n2");
        n1->setSyid("7-CC");
        n2->setSyid("7-CC");
        QVERIFY(a->addComment(n1));
        QVERIFY(b->addComment(n2));
        auto* unset = new Note("no id");
        QVERIFY(b->addComment(unset));

        // The processor needs the local descriptor before the pass, since repaired objects are
        // stamped from its counter.
        snc::SyncProcessor ctx;
        ctx.localDb = &db.desc;
        // Both indexes start empty, so a SYID found there during the pass was put there by another
        // object of this tree.
        db.desc.clearIndexes();
        // The walk starts at the children, so the root is not indexed; that is why three items are
        // expected below: a, deep and b.
        for (snc::cit* c : root->children())
            c->indexSyid(&ctx, db.desc.itemIndex, db.desc.attachableIndex);

        QCOMPARE(a->syid(), QString("7-AA"));
        QCOMPARE(deep->syid(), QString("7-BB"));
        QVERIFY(b->syid() != "7-BB" && b->hasValidSyid());
        // The repaired node counts as modified, 20 + 1 = 21, but its move counter restarts at 0.
        QCOMPARE(b->mdc(), 21);
        QCOMPARE(b->mvc(), 0);
        QVERIFY(b->isPersistanceRequested(snc::np_SYNC));
        QVERIFY(!deep->isPersistanceRequested(snc::np_SYNC));
        QCOMPARE(n1->syid(), QString("7-CC"));
        QVERIFY(n2->syid() != "7-CC");
        // A missing SYID is filled in without being reported as a duplicate: the comment result
        // list holds one entry, for n2.
        QVERIFY(unset->hasValidSyid());
        QCOMPARE(db.desc.findBySyid(b->syid()), b);
        QCOMPARE(db.desc.findBySyid("7-BB"), deep);
        QCOMPARE(db.desc.findAttachableBySyid(n2->syid()), n2);
        QCOMPARE(int(db.desc.itemIndex.size()), 3);
        QCOMPARE(int(db.desc.attachableIndex.size()), 3);
        QVERIFY(log.contains("ERROR. Duplicate SYID ("));
        QVERIFY(log.contains("ERROR. Duplicate attachable SYID"));
        QCOMPARE(int(ctx.results(snc::rc_DUP_SYID, true).size()), 1);
        QCOMPARE(int(ctx.results(snc::rc_DUP_COMMENT_SYID, true).size()), 1);
        QVERIFY(ctx.changesFound);

        // A SYID without a dash is rejected with a log message, and the lookup returns null.
        QCOMPARE(db.desc.findBySyid("nodash"), nullptr);
        QVERIFY(cap.contains("expected valid SYID nodash"));
        root->release();
    }

    void attachSyncDBRegeneratesMissingIdentities()
    {
        vlmtest::FixedClock clock(kEpoch + 0x4000);
        vlmtest::MessageCapture cap;
        Db db(0x9, 4);
        auto* root = new Node("root", &db);
        Node* a = addChild(root, "a", &db);
        // Only this node has an identity beforehand. It must keep the SYID, while its sync flag
        // and its pending request are both cleared.
        a->setSyid("9-1");
        a->setSyncFlag(snc::sf_MODIFIED);
        a->requestPersistance(snc::np_CONTENT);
        Node* b = addChild(a, "b", &db);
        auto* l = new Link(b);
        QVERIFY(a->addLink(l));

        a->attachSyncDB(&db.desc);
        QCOMPARE(a->syid(), QString("9-1"));
        QCOMPARE(int(a->flags()), 0);
        QVERIFY(b->hasValidSyid());
        QVERIFY(l->hasValidSyid());
        // A newly given identity is stamped with the descriptor's counter plus one, 4 + 1 = 5.
        QCOMPARE(b->mdc(), 5);
        QVERIFY(cap.errors().isEmpty());

        Db other(0x10, 1);
        // The node already belongs to the first descriptor, so attaching another one is reported.
        b->attachSyncDB(&other.desc);
        QVERIFY(cap.contains("overattaching different SyncDB"));
        root->release();
    }

    void regenerateNeedsDescriptor()
    {
        // With no Db both calls can only log, and the SYID stays empty instead of getting one
        // without a database part.
        vlmtest::MessageCapture cap;
        auto* n = new Node("n");
        n->regenerateIdentity();
        QVERIFY(cap.contains("expected valid sync DB pointer"));
        n->regenerateSyid();
        QVERIFY(cap.contains("cit_base::regenerateSyid - Expected valid sync-DB object"));
        QVERIFY(n->syid().isEmpty());
        n->release();
    }
};

// Provides a main() with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(IdentityTest)
#include "tst_identity.moc"
