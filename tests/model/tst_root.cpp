// The root topic: its fixed title, the database's own sync record and the
// history entries written after a sync.
#include "modelfixture.h"

#include <QtTest>

class RootTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and takes the count of live objects. The test's locals are gone when
    // cleanup() compares, so a forgotten release() or one too many fails the test that caused it.
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    void fixedTitleAndRules()
    {
        mt::ModelDb m;
        // The title handed in is ignored in favour of the fixed one.
        m.root->setRootRecord(&m.db, 0, QStringLiteral("My Data - work"), 0, 1, 0);
        QCOMPARE(m.root->title(), QStringLiteral("My Data"));
        QVERIFY(!m.root->isSyncable());
        QVERIFY(!m.root->isTitleEditable());
        QVERIFY(!m.root->hasParentTopic());
        mt::Ref<ktTopic> t(new ktTopic(QStringLiteral("t")));
        QVERIFY(!m.root->canMoveTo(t));
        vlmtest::MessageCapture cap;
        // The refused root is not taken over by t, so both are still released by their own
        // holders.
        QVERIFY(!t->appendChild(m.root));
        QVERIFY(cap.contains(QStringLiteral("can not accept given child")));
    }

    void countersTextAndRootRecord()
    {
        vlmtest::FixedClock clock(1351180607 + 0x5000);
        // With -1 the database starts without a sync identity, which shows as "####" and record
        // oid -1 until ensureRootRecord() makes both.
        mt::ModelDb m(-1);
        QCOMPARE(m.root->syncCountersText(), QStringLiteral("####"));
        QCOMPARE(m.root->recordOid(), -1);
        QVERIFY(m.root->ensureRootRecord());
        const int id = m.root->syncDB()->db_id;
        QVERIFY(snc::cdb::isSet(id));
        // The id is printed unsigned, so an id of -2 would read 4294967294 here.
        QCOMPARE(m.root->syncCountersText(), QStringLiteral("(%1/1)").arg(quint32(id)));
        QCOMPARE(m.root->recordOid(), 1);
        // A second call finds the record and changes nothing.
        QVERIFY(m.root->ensureRootRecord());
        QCOMPARE(m.root->syncDB()->db_id, id);
        QCOMPARE(m.root->recordOid(), 1);
    }

    void failedRecordInsertIsNotTakenAsDone()
    {
        vlmtest::FixedClock clock(1351180607 + 0x6000);
        mt::ModelDb m(-1);
        m.breakConnection();
        // The failed insert must leave the oid at -1; otherwise the next call would find a record
        // that the file does not have.
        QVERIFY(!m.root->ensureRootRecord());
        QCOMPARE(m.root->recordOid(), -1);
        m.mendConnection();
        // Read between the failure and the retry, to show that the retry does not make a second
        // identity.
        const int id = m.root->syncDB()->db_id;
        QVERIFY(m.root->ensureRootRecord());
        QCOMPARE(m.root->recordOid(), 1);
        // The identity made before the failure is the one recorded.
        QCOMPARE(m.root->syncDB()->db_id, id);
    }

    void historyLoading()
    {
        mt::ModelDb m(-1);
        vlmtest::MessageCapture cap;
        // Each history row is a sibling's id, its counter and the time of the sync. 0x10 comes
        // twice, so three rows give two entries, and counter 5 and time 3000 both come from its
        // later row.
        m.root->setupDB_SyncHistory(1, 0x77, 12,
                                    {{0x10, 3, 1000}, {0x20, 9, 2000}, {0x10, 5, 3000}});
        QVERIFY(cap.errors().isEmpty());
        // 0x77 is 119 in decimal.
        QCOMPARE(m.root->syncCountersText(), QStringLiteral("(119/12)"));
        const auto& h = m.root->syncDB()->history;
        QCOMPARE(int(h.size()), 2);
        QCOMPARE(h.at(0x10), 5); // the later row wins
        QCOMPARE(h.at(0x20), 9);
        QCOMPARE(m.root->lastSyncTime(0x10), qint64(3000));
    }

    void historyLoadingChecks()
    {
        mt::ModelDb m(-1);
        vlmtest::MessageCapture cap;
        // A bad record is reported twice and not thrown, and the counters still read as unset.
        m.root->setupDB_SyncHistory(0, -1, 4, {});
        QVERIFY(cap.contains(QStringLiteral("expected valid DBID")));
        QVERIFY(cap.contains(QStringLiteral("loaded invalid SDB")));
        QCOMPARE(m.root->syncCountersText(), QStringLiteral("####"));
    }

    void siblingHistory()
    {
        mt::ModelDb a(0x100, 4);
        mt::ModelDb b(0x200, 9);
        a.root->setupDB_SyncHistory(1, 0x100, 4, {});
        // Only b knows its sibling at first: a has no entry for 0x200, so its store is refused,
        // while b can store its entry for 0x100.
        b.root->setupDB_SyncHistory(1, 0x200, 9, {{0x100, 3, 0}});
        {
            vlmtest::MessageCapture cap;
            QVERIFY(!a.root->storeSiblingHistory(b.root));
            QVERIFY(cap.contains(QStringLiteral("history entry for sibling SDB not found.")));
            QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]ktsyncdb:")));
        }
        QVERIFY(b.root->storeSiblingHistory(a.root));
        // Taking over b's history gives a the entry for b that the first attempt lacked, so the
        // same call now succeeds.
        a.root->syncDB()->setHistory(b.root->syncDB());
        QVERIFY(a.root->storeSiblingHistory(b.root));
        // The entry is still in memory, so this failure comes from the file and must reach the
        // caller.
        b.breakConnection();
        QVERIFY(!b.root->storeSiblingHistory(a.root));
    }

    void siblingHistoryChecks()
    {
        mt::ModelDb a(0x100, 4);
        mt::ModelDb b(0x200, 9);
        vlmtest::MessageCapture cap;
        // Neither root has a record yet, so there is no oid to store the entry under.
        QVERIFY(!a.root->storeSiblingHistory(b.root));
        QVERIFY(cap.contains(QStringLiteral("expected valid oid: -1")));
        a.root->setupDB_SyncHistory(1, 0x100, 4, {});
        QVERIFY(!a.root->storeSiblingHistory(b.root));
        QVERIFY(cap.contains(QStringLiteral("expected valid oid")));
    }

    void rootWithoutDescriptorThrows()
    {
        VlmDB db;
        vlmtest::MessageCapture cap;
        bool thrown = false;
        try {
            db.syncDB();
        } catch (const dbp_exception& e) {
            // Another code leaves thrown false and fails the check below; an exception of an
            // unrelated type is not caught here at all.
            thrown = e.code == 1;
        }
        QVERIFY(thrown);
        QVERIFY(cap.contains(QStringLiteral("EXCEPTION: no root ---")));
    }

private:
    // Live objects counted by init() for the running test.
    int m_startObjects = 0;
};

// Needs no GUI application. The .moc include below is required because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(RootTest)
#include "tst_root.moc"
