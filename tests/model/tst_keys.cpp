// Sparse sibling order keys: the key of an inserted child, the renumbering
// test and the renumbering.
#include "model/meta-utils.h"
#include "modelfixture.h"

#include <QtTest>
#include <limits>

using KeyList = QList<int>;
// Lets a key list travel in a QVariant, which is how the data tables below hand their columns to
// QFETCH.
Q_DECLARE_METATYPE(KeyList)

namespace {

// Siblings with the given keys; stored ones get an id.
struct Siblings {
    // Keeps the one reference made for each item until the destructor releases it. Titles and ids
    // follow the position, because the size is read before the push: the third item is s2 and,
    // when stored, has id 3.
    explicit Siblings(const KeyList& keys, bool stored = false)
    {
        for (int k : keys) {
            auto* t = new ktTopic(QStringLiteral("s%1").arg(items.size()));
            t->setPindex(k);
            if (stored)
                t->setDbId(nullptr, 1 + int(items.size()));
            items.push_back(t);
        }
    }
    ~Siblings()
    {
        for (snc::cit* c : items)
            c->release();
    }
    // The id is 50 + i for a stored item and -1 for one without a row; i must be a valid position,
    // as nothing checks it.
    void setStored(int i, bool stored) { static_cast<ktItem*>(items[size_t(i)])->setDbId(nullptr, stored ? 50 + i : -1); }
    KeyList keys() const
    {
        KeyList out;
        for (snc::cit* c : items)
            out << c->pindex();
        return out;
    }
    std::vector<snc::cit*> items;
};

// The child starts with key -7, which no table row expects, so a call that leaves the key alone
// can be told from one that assigns it.
int keyFor(const KeyList& keys, int index, bool* ok = nullptr)
{
    Siblings s(keys);
    mt::Ref<ktTopic> child(new ktTopic(QStringLiteral("new")));
    child->setPindex(-7);
    const bool r = dbp::metaAssignChildIndex(s.items, child, index);
    if (ok)
        *ok = r;
    return child->pindex();
}

} // namespace

class KeysTest : public QObject {
    Q_OBJECT
private slots:
    void assignedKey_data()
    {
        QTest::addColumn<KeyList>("keys");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expected");
        QTest::newRow("first child") << KeyList{} << 0 << 1000;
        QTest::newRow("append") << KeyList{1000, 2000} << 2 << 3000;
        // A front key is half of the first sibling's key in integer arithmetic: 1000 gives 500,
        // while 1 and -1 both give 0.
        QTest::newRow("front") << KeyList{1000} << 0 << 500;
        QTest::newRow("front of 1") << KeyList{1, 5000} << 0 << 0;
        QTest::newRow("front of -1") << KeyList{-1} << 0 << 0;
        QTest::newRow("between") << KeyList{1000, 2000} << 1 << 1500;
        QTest::newRow("between again") << KeyList{1000, 1500} << 1 << 1250;
        // 2001 / 2 is 1000, so there is no free key and the child shares the lower neighbour's.
        QTest::newRow("equal to lower") << KeyList{1000, 1001} << 1 << 1000;
        // An unkeyed neighbour gives no midpoint: (-1 + 2000) / 2 would be 999, but the child
        // stays at -1.
        QTest::newRow("between unkeyed") << KeyList{-1, 2000} << 1 << -1;
        // -3 / 2 is cut towards zero to -1; rounding down would give -2.
        QTest::newRow("negative midpoint truncates") << KeyList{-3, 0} << 1 << -1;
        // The two keys add up to 4294966600, more than a 32-bit int holds, so a plain int sum
        // would overflow.
        QTest::newRow("large midpoint") << KeyList{2147483000, 2147483600} << 1 << 2147483300;
        // Adding the usual 1000 would overflow here, so the key stops at the largest int.
        QTest::newRow("append near the top")
            << KeyList{std::numeric_limits<int>::max() - 10} << 1 << std::numeric_limits<int>::max();
    }
    void assignedKey()
    {
        QFETCH(KeyList, keys);
        QFETCH(int, index);
        QFETCH(int, expected);
        QCOMPARE(keyFor(keys, index), expected);
    }

    void repeatedFrontInsertsThenRenumbering()
    {
        mt::Ref<ktTopic> parentRef(new ktTopic(QStringLiteral("p")));
        ktTopic& parent = *parentRef.get();
        parent.setDbId(nullptr, 9); // keys are given only under a stored topic
        KeyList got;
        for (int i = 0; i < 12; ++i) {
            auto* t = new ktTopic(QStringLiteral("c%1").arg(i));
            QVERIFY(parent.insertChild(t, 0));
            got << t->pindex();
        }
        // Keys in order of insertion: each new first child gets half of the key before it, until 1
        // gives 0 and 0 gives 0 again, a repeated key that calls for renumbering.
        QCOMPARE(got, (KeyList{1000, 500, 250, 125, 62, 31, 15, 7, 3, 1, 0, 0}));
        QVERIFY(dbp::needsPindexRebalance(parent.children()));
        parent.rebalanceChildKeys();
        KeyList after;
        for (snc::cit* c : parent.children())
            after << c->pindex();
        // Numbering goes by position, so the child inserted last, now the first, gets 1000.
        QCOMPARE(after, (KeyList{1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000}));
        for (snc::cit* c : parent.children())
            QVERIFY(c->isPersistanceRequested(snc::np_PINDEX));
        QVERIFY(!dbp::needsPindexRebalance(parent.children()));
    }

    void indexBeyondTheEndIsRefused()
    {
        vlmtest::MessageCapture cap;
        bool ok = true;
        // With one sibling, index 1 would still be an append; 3 leaves a hole, so the key stays -7
        // and the message shows index/count.
        QCOMPARE(keyFor(KeyList{1000}, 3, &ok), -7);
        QVERIFY(!ok);
        QVERIFY(cap.contains(QStringLiteral("Inner logic error. invalid index: 3/1")));
        QVERIFY(cap.errors().first().startsWith(QStringLiteral("[error]meta-utils:")));
    }

    void appendAfterNegativeKey()
    {
        vlmtest::MessageCapture cap;
        // Counting on from -1 would give 999. The negative key is reported once and the child is
        // numbered as a first one.
        QCOMPARE(keyFor(KeyList{-1}, 1), 1000);
        QCOMPARE(cap.errors().size(), 1);
        QVERIFY(cap.errors().first().contains(QStringLiteral("invalid item index")));
    }

    void needsRebalance_data()
    {
        QTest::addColumn<KeyList>("keys");
        QTest::addColumn<KeyList>("storedIdx");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << KeyList{} << KeyList{} << false;
        QTest::newRow("one") << KeyList{-1} << KeyList{} << false;
        QTest::newRow("wide") << KeyList{5000, 6000} << KeyList{} << false;
        // The smallest gap that needs no renumbering is 10.
        QTest::newRow("gap 9") << KeyList{5000, 5009} << KeyList{} << true;
        QTest::newRow("gap 10") << KeyList{5000, 5010} << KeyList{} << false;
        QTest::newRow("falling") << KeyList{5000, 4000} << KeyList{} << true;
        QTest::newRow("repeated") << KeyList{5000, 5000} << KeyList{} << true;
        // An unkeyed item without a row is tolerated at the head, where the keys still rise; at
        // the tail 1000 to -1 falls. Once stored, it calls for renumbering at the head too.
        QTest::newRow("unstored unkeyed head") << KeyList{-1, 1000} << KeyList{} << false;
        QTest::newRow("unstored unkeyed tail") << KeyList{1000, -1} << KeyList{} << true;
        QTest::newRow("stored unkeyed tail") << KeyList{1000, -1} << KeyList{1} << true;
        QTest::newRow("stored unkeyed head") << KeyList{-1, 1000} << KeyList{0} << true;
        // The gap is 4294967295, which a 32-bit int would wrap to -1 and so take for falling keys.
        QTest::newRow("extremes") << KeyList{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}
                                  << KeyList{} << false;
    }
    void needsRebalance()
    {
        QFETCH(KeyList, keys);
        QFETCH(KeyList, storedIdx);
        QFETCH(bool, expected);
        Siblings s(keys);
        for (int i : storedIdx)
            s.setStored(i, true);
        QCOMPARE(dbp::needsPindexRebalance(s.items), expected);
    }

    void renumbering()
    {
        Siblings s(KeyList{7, 3, -1});
        // Clears marks made while building the siblings, so that those found at the end come from
        // the renumbering.
        for (snc::cit* c : s.items)
            c->clearPersistance(snc::np_ALL);
        dbp::rebalancePindex(s.items);
        // The position decides, not the old key: 7 comes before 3 and stays first.
        QCOMPARE(s.keys(), (KeyList{1000, 2000, 3000}));
        for (snc::cit* c : s.items)
            QVERIFY(c->isPersistanceRequested(snc::np_PINDEX));
    }
};

QTEST_GUILESS_MAIN(KeysTest)
#include "tst_keys.moc"
