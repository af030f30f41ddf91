// The filtered views' queries on a real database file: periods of change,
// kinds, colours, to-do states, types, sync identities and text, their
// counts, the colour summary and the statistics.
#include "db/db-stat.h"
#include "scripted-prompter.h"
#include "viewsfixture.h"

#include <QtTest>
#include <set>

namespace {

// 2024-03-15 10:30:00 UTC; the tests run with TZ=UTC, so the day starts at
// 00:00 UTC.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 30), Qt::UTC);
// The start of kNow's day is the reference point for the periods. The test data is written as
// offsets from it.
const qint64 kD0 = QDateTime(QDate(2024, 3, 15), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
// A fixed number of seconds is exact here because UTC has no daylight saving changes.
const qint64 kDay = 24 * 3600;

// Runs one selection for each period and collects those that list the item. An item can be in
// several periods or in none, so the result is a set; an item listed twice within one period does
// not show here.
std::set<int> periodsOf(vt::ViewsDb& m, const ktItem* item)
{
    std::set<int> found;
    for (int p = dbp::mp_TODAY; p <= dbp::mp_OLDER; ++p) {
        vt::ItemList list;
        selectItemsByModTime(p, list.items, &m.db);
        for (ktItem* i : list.items)
            if (i == item)
                found.insert(p);
    }
    return found;
}

// Turns a plain array into a list, so that QCOMPARE compares the values and not the pointers. The
// array must hold at least n entries.
QList<int> countsOf(const int* counts, int n)
{
    QList<int> l;
    for (int i = 0; i < n; ++i)
        l << counts[i];
    return l;
}

QVariantMap cols(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap m;
    for (const auto& v : values)
        m.insert(QLatin1String(v.first), v.second);
    return m;
}

} // namespace

using Periods = QList<int>;

// Each test builds its own ViewsDb and must let go of every counted object by its end. The live
// object count is taken before each test and compared after it, so a reference leaked by a
// selection fails the test that caused it.
class FiltersTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around every data row, not just once for a test function, so
    // a leak is pinned to its row. The test's local objects are already destroyed when cleanup
    // compares.
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    // Periods are numbered from 1, today, to 6, older. Both ends of a period are exclusive, so a
    // time exactly on a boundary belongs to no period, and one second to either side decides which
    // one it falls into.
    void periodBoundaries_data()
    {
        QTest::addColumn<QVariant>("modTime");
        QTest::addColumn<Periods>("periods");
        const qint64 now = kNow.toSecsSinceEpoch();
        QTest::newRow("this morning") << QVariant(kD0 + 60) << Periods{1};
        // The current time is the upper end of today and is excluded like the other boundaries.
        QTest::newRow("exactly now") << QVariant(now) << Periods{};
        QTest::newRow("exactly at the start of the day") << QVariant(kD0) << Periods{};
        QTest::newRow("last second of yesterday") << QVariant(kD0 - 1) << Periods{2};
        QTest::newRow("exactly at the start of yesterday") << QVariant(kD0 - kDay) << Periods{};
        QTest::newRow("two days ago") << QVariant(kD0 - 2 * kDay) << Periods{3};
        QTest::newRow("exactly a week ago") << QVariant(kD0 - 7 * kDay) << Periods{};
        // Ten days back is 5 March, which lies between the week's boundary on 8 March and the
        // month's on 15 February, hence period 4.
        QTest::newRow("ten days ago") << QVariant(kD0 - 10 * kDay) << Periods{4};
        // 2024-02-15 00:00 is one month before the start of the day.
        const qint64 monthAgo = QDateTime(QDate(2024, 2, 15), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        QTest::newRow("exactly a month ago") << QVariant(monthAgo) << Periods{};
        QTest::newRow("just over a month ago") << QVariant(monthAgo - 1) << Periods{5};
        // The year is a calendar year too. 29 February 2024 lies within it, so it has 366 days.
        const qint64 yearAgo = QDateTime(QDate(2023, 3, 15), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        QTest::newRow("exactly a year ago") << QVariant(yearAgo) << Periods{};
        QTest::newRow("just over a year ago") << QVariant(yearAgo - 1) << Periods{6};
        // An item with no modification time counts as older, so it can still be found in one of
        // the views.
        QTest::newRow("never stamped") << QVariant() << Periods{6};
    }

    // Checks the selection and the count against the same expectation, because they are separate
    // functions that must agree on the boundaries.
    void periodBoundaries()
    {
        QFETCH(QVariant, modTime);
        QFETCH(Periods, periods);
        // The periods are relative to the current time, so the clock must be fixed before any
        // selection or count runs.
        vlmtest::FixedClock clock(kNow);
        vt::ViewsDb m;
        ktTopic* t = m.addItem(QStringLiteral("t"), cols({{"mod_time", modTime}}));
        const std::set<int> got = periodsOf(m, t);
        // The set is sorted, so the list built from it is in ascending order.
        QCOMPARE(Periods(got.begin(), got.end()), periods);

        int counts[dbp::mp_COUNT];
        countItemsByModTime(counts);
        // The counts start at index 0 and the periods at 1: an item in period 2 adds to the second
        // entry.
        QList<int> expected{0, 0, 0, 0, 0, 0};
        for (int p : periods)
            expected[p - 1] = 1;
        QCOMPARE(countsOf(counts, dbp::mp_COUNT), expected);
    }

    // An item belongs to the period of its own change and also to those of its notes and images.
    // Both topics are 400 days old and therefore in period 6, while their attachments bring them
    // into a newer period as well.
    void attachmentsPutTheirItemInAPeriod()
    {
        vlmtest::FixedClock clock(kNow);
        vt::ViewsDb m;
        const qint64 old = kD0 - 400 * kDay;
        ktTopic* noted = m.addItem(QStringLiteral("noted"), cols({{"mod_time", old}}));
        m.addNote(noted, QStringLiteral("text"), kD0 - 3600); // edited yesterday
        // This note falls into the same period as its topic, so it must not make the topic count
        // twice among the older ones.
        m.addNote(noted, QStringLiteral("text"), old);
        ktTopic* pictured = m.addItem(QStringLiteral("pictured"), cols({{"mod_time", old}}));
        // Both images lie in the last week, which would list their topic twice if the rows were
        // not reduced to distinct items.
        m.addImage(pictured, kD0 - 3 * kDay);
        m.addImage(pictured, kD0 - 4 * kDay);

        QCOMPARE(periodsOf(m, noted), (std::set<int>{2, 6}));
        vt::ItemList lastWeek;
        selectItemsByModTime(dbp::mp_LAST_WEEK, lastWeek.items, &m.db);
        QCOMPARE(lastWeek.titles(), QStringList{QStringLiteral("pictured")}); // once, for two images

        int counts[dbp::mp_COUNT];
        countItemsByModTime(counts);
        // Yesterday has "noted", last week has "pictured", and older has both through their own
        // times, hence 1, 1 and 2. The count works on items, not on notes or images.
        QCOMPARE(countsOf(counts, dbp::mp_COUNT), (QList<int>{0, 1, 1, 0, 0, 2}));
    }

    // Selections into an ItemList add a reference to each item, and the list gives it back when it
    // is destroyed. Selection by type hands out bare pointers instead, so its callers must not
    // release them.
    void selectionsTakeOneReferencePerRow()
    {
        vt::ViewsDb m;
        // The row is written directly with SQL, so the database has an item 900 for which no
        // object was created.
        ktTopic* t = m.addItem(QStringLiteral("t"), cols({{"todo", 1}, {"todo_done", 0}}));
        // A row whose item is not loaded is skipped with the lookup's line.
        m.exec(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, todo, todo_done) VALUES(900, 0, 9, 1, 1, 0)"));
        // The database keeps references of its own, so the count is compared with this starting
        // value and not with a fixed number.
        const int refs = t->refCount();
        vlmtest::MessageCapture cap;
        {
            vt::ItemList list;
            QVERIFY(selectToDoItems(dbp::ts_ALL, list.items, &m.db));
            QCOMPARE(list.titles(), QStringList{QStringLiteral("t")});
            QCOMPARE(t->refCount(), refs + 1);
            QVERIFY(cap.contains(QStringLiteral("id not found 900")));
        }
        QCOMPARE(t->refCount(), refs);

        // By type: no references, and the subtype is announced.
        std::vector<ktItem*> plain;
        QVERIFY(selectItemsByType(1, plain, &m.db, 0));
        QCOMPARE(t->refCount(), refs);
        QVERIFY(cap.contains(QStringLiteral("<<<< sub-type selecting SELECT oid FROM vlm_tree WHERE otype=1 AND subtype=0")));
    }

    // Each kind gets at least one matching item, and most items match just one kind, so a
    // condition that is too wide shows up as an extra title. The order of the expected lists is
    // that of the kinds, starting at 1.
    void kindsAndTheirCounts()
    {
        vt::ViewsDb m;
        m.addItem(QStringLiteral("project"), cols({{"subtype", 2}}));
        ktTopic* noted = m.addItem(QStringLiteral("noted"));
        m.addNote(noted, QStringLiteral("words"));
        // A note without text does not make its topic a noted one; this title is in none of the
        // expected lists.
        m.addNote(m.addItem(QStringLiteral("empty note")), QVariant());
        m.addItem(QStringLiteral("type 10"), cols({{"otype", 10}}));
        ktTopic* pictured = m.addItem(QStringLiteral("pictured"));
        m.addImage(pictured);
        // The second image must not list the topic a second time.
        m.addImage(pictured);
        m.addItem(QStringLiteral("type 3"), cols({{"otype", 3}}));
        m.addItem(QStringLiteral("retired"), cols({{"retired", 1}}));
        m.addItem(QStringLiteral("hot"), cols({{"hotspot", 1}}));
        m.addItem(QStringLiteral("red"), cols({{"color", 4}}));
        m.addItem(QStringLiteral("todo"), cols({{"todo", 2}}));

        // The seventh kind has two ways in: the hotspot flag, or the colour 4. The other lists
        // hold a single title.
        const QList<QStringList> expected{
            {QStringLiteral("project")}, {QStringLiteral("noted")},
            {QStringLiteral("type 10")}, {QStringLiteral("pictured")},
            {QStringLiteral("type 3")},  {QStringLiteral("retired")},
            {QStringLiteral("hot"), QStringLiteral("red")}, {QStringLiteral("todo")},
        };
        int counts[dbp::sk_COUNT];
        countItemsByKind(counts);
        for (int kind = dbp::sk_PROJECTS; kind <= dbp::sk_TODO; ++kind) {
            vt::ItemList list;
            QVERIFY(selectItemsByKind(kind, list.items, &m.db));
            QCOMPARE(list.titles(), expected[kind - 1]);
            // The note and image badges count only rows of object type 2,
            // which these topics are not.
            const bool legacyOnly = kind == dbp::sk_NOTES || kind == dbp::sk_IMAGES;
            QCOMPARE(counts[kind - 1], legacyOnly ? 0 : int(list.items.size()));
        }
        // The separate retired count has to agree with the retired kind above.
        QCOMPARE(countRetiredItems(), 1);
    }

    void toDoStates()
    {
        vt::ViewsDb m;
        m.addItem(QStringLiteral("a1"), cols({{"todo", 1}, {"todo_done", 0}}));
        // Here retired is stored as 0, while the neighbouring items do not set it. Both must count
        // as not retired.
        m.addItem(QStringLiteral("a2"), cols({{"todo", 2}, {"todo_done", 0}, {"retired", 0}}));
        m.addItem(QStringLiteral("a3"), cols({{"todo", 3}, {"todo_done", 0}}));
        // Partly done is neither done nor untouched, so this item is only in the first list.
        m.addItem(QStringLiteral("half"), cols({{"todo", 1}, {"todo_done", 50}}));
        m.addItem(QStringLiteral("done"), cols({{"todo", 2}, {"todo_done", 100}}));
        // Being retired takes an item out of the other states, although its to-do values are the
        // same as those of a1.
        m.addItem(QStringLiteral("old"), cols({{"todo", 1}, {"todo_done", 0}, {"retired", 1}}));
        m.addItem(QStringLiteral("none"), cols({{"todo", 0}}));

        const QList<QStringList> expected{
            {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("half"), QStringLiteral("done")},
            {QStringLiteral("done")},
            {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")},
            {QStringLiteral("a1")},
            {QStringLiteral("a2")},
            {QStringLiteral("a3")},
            {QStringLiteral("old")},
        };
        int counts[dbp::ts_COUNT];
        countToDoItems(counts);
        for (int state = dbp::ts_ALL; state <= dbp::ts_RETIRED; ++state) {
            vt::ItemList list;
            QVERIFY(selectToDoItems(state, list.items, &m.db));
            QCOMPARE(list.titles(), expected[state - 1]);
            QCOMPARE(counts[state - 1], list.items.size());
        }
    }

    void colours()
    {
        vt::ViewsDb m;
        m.addItem(QStringLiteral("c3a"), cols({{"color", 3}}));
        m.addItem(QStringLiteral("c3b"), cols({{"color", 3}}));
        m.addItem(QStringLiteral("c0"), cols({{"color", 0}}));
        m.addItem(QStringLiteral("hot"), cols({{"hotspot", 1}}));

        QMap<quint8, int> map;
        map.insert(9, 9); // emptied first
        colorStatistics(map);
        // Items that never had a colour set are not counted under 0: "hot" is missing here, and
        // only c0 makes up the entry for 0.
        QCOMPARE(map, (QMap<quint8, int>{{0, 1}, {3, 2}}));

        vt::ItemList c3;
        QVERIFY(selectItemsByColor(3, c3.items, &m.db));
        QCOMPARE(c3.titles(), (QStringList{QStringLiteral("c3a"), QStringLiteral("c3b")}));
        vt::ItemList c0;
        // Colour 0 is a special case for the selection: it lists the item with the hotspot flag
        // and not c0, which the summary counts under 0.
        QVERIFY(selectItemsByColor(0, c0.items, &m.db));
        QCOMPARE(c0.titles(), QStringList{QStringLiteral("hot")});
    }

    // The kind decides where the identity is looked up: 1 among items, 5 among notes, 11 among
    // images and 12 among links. For the last three the result is the item that owns the match.
    void bySyncIdentity_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("syid");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("item") << 1 << "A-1" << QStringList{QStringLiteral("a")};
        QTest::newRow("note owner") << 5 << "N-1" << QStringList{QStringLiteral("b")};
        QTest::newRow("image owner") << 11 << "I-1" << QStringList{QStringLiteral("c")};
        // The link goes from a to b, and its owner is the item it starts from.
        QTest::newRow("link owner") << 12 << "L-1" << QStringList{QStringLiteral("a")};
        // The identity exists, but it belongs to a note, so a search among items must not find it.
        QTest::newRow("note SYID as item") << 1 << "N-1" << QStringList();
        // If the text were pasted into the statement as it is, the condition would be true for
        // every item. An empty result shows that it is compared as a plain value.
        QTest::newRow("quote in the text") << 1 << "A-1' OR '1'='1" << QStringList();
    }

    void bySyncIdentity()
    {
        QFETCH(int, kind);
        QFETCH(QString, syid);
        QFETCH(QStringList, titles);
        vt::ViewsDb m;
        ktTopic* a = m.addItem(QStringLiteral("a"), cols({{"syid", QStringLiteral("A-1")}}));
        ktTopic* b = m.addItem(QStringLiteral("b"), cols({{"syid", QStringLiteral("B-1")}}));
        ktTopic* c = m.addItem(QStringLiteral("c"));
        m.addNote(b, QStringLiteral("n"), QVariant(), QStringLiteral("N-1"));
        m.addImage(c, QVariant(), QStringLiteral("I-1"));
        m.addLink(a, b, QStringLiteral("L-1"));
        vt::ItemList list;
        // The result is true even for rows that expect no titles: it tells that a query ran, not
        // that something was found.
        QVERIFY(selectItemsBySyid(syid, list.items, &m.db, kind));
        QCOMPARE(list.titles(), titles);
    }

    // The search finds the text anywhere in a title or a note, ignoring case. The rows cover the
    // places where a simple pattern match would give a different result.
    void byText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("ASCII case") << "report" << QStringList{QStringLiteral("REPORT 2024")};
        // The first title matches by itself, the second through its note "ÜBERSICHT". Folding only
        // ASCII letters would miss the note.
        QTest::newRow("Unicode case") << "Über" << QStringList{QStringLiteral("über alles"), QStringLiteral("plain")};
        QTest::newRow("Cyrillic case") << "ПЛАН" << QStringList{QStringLiteral("план работ")};
        // As a wildcard the percent sign would also find "500 off".
        QTest::newRow("percent is plain text") << "50%" << QStringList{QStringLiteral("50% off")};
        // As a wildcard the underscore would also find "axb".
        QTest::newRow("underscore is plain text") << "a_b" << QStringList{QStringLiteral("a_b")};
        // The search text has é as one character, the title has an e followed by a combining
        // accent. They look alike but differ in code points, so they match only after being
        // brought to a common form.
        QTest::newRow("composed finds decomposed") << QString::fromUtf8("caf\xc3\xa9")
                                                   << QStringList{QStringLiteral("cafe\u0301")};
        QTest::newRow("quote") << "it's" << QStringList{QStringLiteral("it's")};
        QTest::newRow("nothing") << "zebra" << QStringList();
    }

    void byText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, titles);
        vt::ViewsDb m;
        m.addItem(QStringLiteral("REPORT 2024"));
        m.addItem(QStringLiteral("über alles"));
        ktTopic* plain = m.addItem(QStringLiteral("plain"));
        m.addNote(plain, QStringLiteral("ÜBERSICHT of the week"));
        m.addNote(plain, QStringLiteral("über again")); // still listed once
        m.addItem(QStringLiteral("план работ"));
        m.addItem(QStringLiteral("50% off"));
        m.addItem(QStringLiteral("500 off"));
        m.addItem(QStringLiteral("a_b"));
        m.addItem(QStringLiteral("axb"));
        m.addItem(QStringLiteral("cafe\u0301"));
        m.addItem(QStringLiteral("it's"));
        // A missing title has to be passed over without matching any of the texts.
        m.addItem(QString()); // no title

        vt::ItemList list;
        selectItemsBySyid(QStringLiteral("A"), list.items, &m.db, 1); // something to empty
        list.items.push_back(plain);
        // The list releases each entry it holds, so an entry put in by hand needs a reference of
        // its own.
        plain->addRef();
        const int refs = plain->refCount();
        QVERIFY(selectItemsByText(text, list.items, &m.db));
        QCOMPARE(list.titles(), titles);
        // The earlier entries were let go, not leaked.
        QCOMPARE(plain->refCount(), refs - 1 + int(titles.contains(QStringLiteral("plain"))));
    }

    // "NA" is written for period 0, state 0, kinds 9 and 10 and every
    // unknown SYID kind; any other unknown code selects nothing silently.
    void unknownCodesSelectNothing_data()
    {
        // Chooses the function under test: 0 for periods, 1 for to-do states, 2 for kinds and 3
        // for sync identities.
        QTest::addColumn<int>("what");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("na");
        QTest::newRow("period 0") << 0 << 0 << true;
        QTest::newRow("period 7") << 0 << 7 << false;
        QTest::newRow("period -1") << 0 << -1 << false;
        QTest::newRow("state 0") << 1 << 0 << true;
        QTest::newRow("state 8") << 1 << 8 << false;
        QTest::newRow("kind 9") << 2 << 9 << true;
        QTest::newRow("kind 10") << 2 << 10 << true;
        QTest::newRow("kind 11") << 2 << 11 << false;
        QTest::newRow("kind 0") << 2 << 0 << false;
        QTest::newRow("kind -1") << 2 << -1 << false;
        QTest::newRow("syid kind 2") << 3 << 2 << true;
        QTest::newRow("syid kind 0") << 3 << 0 << true;
    }

    void unknownCodesSelectNothing()
    {
        QFETCH(int, what);
        QFETCH(int, code);
        QFETCH(bool, na);
        vt::ViewsDb m;
        // The item has a to-do and a sync identity and no modification time, so a code that
        // wrongly fell through to a real query would be likely to find it.
        m.addItem(QStringLiteral("t"), cols({{"todo", 1}, {"todo_done", 0}, {"syid", QStringLiteral("S-1")}}));
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture cap;
        vt::ItemList list;
        // Starts as true, so that the check below passes only if the selection really returned
        // false.
        bool ran = true;
        switch (what) {
        case 0:
            ran = selectItemsByModTime(code, list.items, &m.db);
            break;
        case 1:
            ran = selectToDoItems(code, list.items, &m.db);
            break;
        case 2:
            ran = selectItemsByKind(code, list.items, &m.db);
            break;
        default:
            ran = selectItemsBySyid(QStringLiteral("S-1"), list.items, &m.db, code);
        }
        QVERIFY(!ran);
        QVERIFY(list.items.empty());
        QCOMPARE(cap.errors().size(), na ? 1 : 0);
        if (na) {
            // value(0) gives an empty string if there is no error, which lets the check fail in
            // the normal way where an index would be out of range.
            QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]db-stat:")));
            QVERIFY(cap.errors().value(0).endsWith(QStringLiteral(":NA")));
        }
        QVERIFY(prompter.asked().isEmpty()); // no statement, so no SQL error box
    }

    // Even with no rows there are five entries. The file size comes first; the order of the other
    // four is left open, so their labels are sorted before they are compared.
    void statisticsOfAnEmptyDatabase()
    {
        vt::ViewsDb m;
        QList<QPair<QString, QString>> stats;
        dbStatistics(stats);
        QCOMPARE(stats.size(), 5);
        QCOMPARE(stats.value(0).first, QStringLiteral("DB Size (KB)"));
        const qint64 bytes = QFileInfo(m.db.connection().databaseName()).size();
        QVERIFY(bytes > 0);
        // Integer division cuts off a started kilobyte: 20,479 bytes would be shown as 19.
        QCOMPARE(stats.value(0).second, QString::number(bytes / 1024));
        QStringList labels;
        for (int i = 1; i < stats.size(); ++i) {
            labels << stats[i].first;
            QCOMPARE(stats[i].second, QStringLiteral("0"));
        }
        labels.sort();
        QCOMPARE(labels, (QStringList{QStringLiteral("Documents"), QStringLiteral("Folders"), QStringLiteral("Images"),
                                      QStringLiteral("Items")}));
    }

    // The entries are looked up by label because their order is not fixed. Items counts both
    // object types used here, and Images counts image rows, so two images on one topic give 2.
    void statisticsCountRows()
    {
        vt::ViewsDb m;
        ktTopic* t = m.addItem(QStringLiteral("t"));
        m.addItem(QStringLiteral("legacy"), cols({{"otype", 3}}));
        m.addNote(t, QStringLiteral("n"));
        m.addImage(t);
        m.addImage(t);
        QList<QPair<QString, QString>> stats;
        dbStatistics(stats);
        QMap<QString, QString> byLabel;
        for (const auto& s : stats)
            byLabel.insert(s.first, s.second);
        QCOMPARE(byLabel.value(QStringLiteral("Items")), QStringLiteral("2"));
        QCOMPARE(byLabel.value(QStringLiteral("Folders")), QStringLiteral("1"));
        QCOMPARE(byLabel.value(QStringLiteral("Documents")), QStringLiteral("1"));
        QCOMPARE(byLabel.value(QStringLiteral("Images")), QStringLiteral("2"));
    }

    // With the database closed, the three array counts report it and leave the caller's values
    // alone. The colour summary is emptied instead, and the retired count returns 0 after its
    // query fails.
    void countsNeedAnOpenDatabase()
    {
        vt::ViewsDb m;
        m.db.connection().close();
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture cap;
        // 7 is a value these counts would not write for an empty database, so an overwritten entry
        // shows. Each list must fill its array: if one of the count constants grew, the rest would
        // be 0 and the comparison below would fail.
        int periods[dbp::mp_COUNT] = {7, 7, 7, 7, 7, 7};
        int states[dbp::ts_COUNT] = {7, 7, 7, 7, 7, 7, 7};
        int kinds[dbp::sk_COUNT] = {7, 7, 7, 7, 7, 7, 7, 7};
        countItemsByModTime(periods);
        countToDoItems(states);
        countItemsByKind(kinds);
        QCOMPARE(cap.count(QStringLiteral("expected open DB")), 3);
        QCOMPARE(countsOf(periods, dbp::mp_COUNT), QVector<int>(dbp::mp_COUNT, 7).toList());
        QCOMPARE(countsOf(states, dbp::ts_COUNT), QVector<int>(dbp::ts_COUNT, 7).toList());
        QCOMPARE(countsOf(kinds, dbp::sk_COUNT), QVector<int>(dbp::sk_COUNT, 7).toList());

        // An entry is put in first, so that an empty map proves it was cleared.
        QMap<quint8, int> map{{1, 1}};
        colorStatistics(map);
        QVERIFY(map.isEmpty());
        QCOMPARE(countRetiredItems(), 0);
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 1); // the retired count's failed query
    }

private:
    // The number of live counted objects before the current test, set by init and compared by
    // cleanup.
    int m_startObjects = 0;
};

QTEST_GUILESS_MAIN(FiltersTest)
#include "tst_filters.moc"
