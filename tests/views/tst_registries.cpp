// The per-database registries kept as items: the record base and its small
// persistence protocol, the project list, the graph layout settings; and the
// hint texts of the views.
#include "model/graph-config.h"
#include "model/hints.h"
#include "model/project.h"
#include "scripted-prompter.h"
#include "viewsfixture.h"

#include <QtTest>

namespace {

// A record that stores its sibling key and position in a table of the test,
// so the protocol's statements can be watched.
class KeyedRecord : public dbp::persistant {
public:
    // A recordId of -1 stands for a record without an id of its own;
    // recordsStoreTheKindsTheySupport uses one as a parent to show that such a record runs no
    // statement for itself.
    KeyedRecord(int recordId, QString table) : m_table(std::move(table)) { m_recordId = recordId; }
    QString title() const override { return QStringLiteral("keyed"); }
    // np_CONTENT is answered yes here, so when a CONTENT request is turned down in
    // recordsStoreTheKindsTheySupport, the refusal can't come from this answer.
    bool supportsPersistanceKind(int kind) const override
    {
        return kind == snc::np_CONTENT || kind == snc::np_PINDEX || kind == snc::np_POS;
    }
    // This statement writes position and key together, which is why one successful run may settle
    // both np_POS and np_PINDEX. A record without an owner has index() -1, and that value is
    // stored as it is.
    QString positionStatement() const override
    {
        ++positionRuns;
        // The table name is pasted into the text because SQL can't bind an identifier. Naming a
        // table that doesn't exist is how the test makes a statement fail on purpose.
        return QStringLiteral("UPDATE %1 SET pos=%2, key=%3 WHERE id=%4").arg(m_table).arg(index()).arg(m_key).arg(m_recordId);
    }
    // Only the key is written, so the pos column keeps what it had: -1 after an earlier position
    // run, or NULL in a row that never had one.
    QString pindexStatement() const override
    {
        ++pindexRuns;
        return QStringLiteral("UPDATE %1 SET key=%2 WHERE id=%3").arg(m_table).arg(m_key).arg(m_recordId);
    }
    // The counters are mutable because the statement methods are const. They count how often a
    // statement was asked for, not how often it succeeded.
    mutable int positionRuns = 0;
    mutable int pindexRuns = 0;

private:
    QString m_table;
};

} // namespace

// Each test function, and each data row of the table-driven ones, runs between init and cleanup,
// which compare the number of live counted objects. A test therefore checks ownership too, even
// where it makes no assertion about it.
class RegistriesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    // Runs once the test function has returned, when its local references and database are already
    // destroyed. A reference that was never given back shows up here as a higher count than at the
    // start.
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    // --- projects ---

    void registeringTwiceKeepsOneRecord()
    {
        // Declared before the manager, so it is destroyed after it: the manager's records can let
        // go of their topics while the tree still exists. The other tests keep the same order.
        vt::ViewsDb m;
        ktTopic* p = m.addItem(QStringLiteral("P"), {{QStringLiteral("subtype"), 2}});
        vt::Ref<dbp::ProjectManager> mgr(new dbp::ProjectManager(&m.db));
        // Made after the setup, so the counts below hold only what the registrations report.
        vlmtest::MessageCapture cap;
        dbp::project* first = mgr->registerProject(p);
        QVERIFY(first);
        QVERIFY(cap.errors().isEmpty());
        QCOMPARE(first->topic(), p);
        QCOMPARE(first->id(), p->id());
        QCOMPARE(first->title(), QStringLiteral("P"));

        // The second call hands back the existing record and reports the repeat once. A caller
        // gets a usable pointer either way and can't tell from it whether the record is new.
        QCOMPARE(mgr->registerProject(p), first);
        QCOMPARE(cap.count(QStringLiteral("project already registered")), 1);
        QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]project:")));
        QCOMPARE(mgr->projectCount(), 1);
        QCOMPARE(mgr->findProject(p), first);

        // A plain topic is refused by the check, then registered all the same.
        ktTopic* plain = m.addItem(QStringLiteral("plain"));
        cap.clear();
        dbp::project* second = mgr->registerProject(plain);
        QVERIFY(cap.contains(QStringLiteral("expected project topic")));
        QCOMPARE(mgr->projectCount(), 2);
        // New records go to the end of the list, so the first project keeps position 0.
        QCOMPARE(mgr->projectAt(1), second);
    }

    void removingProjects()
    {
        vt::ViewsDb m;
        ktTopic* a = m.addItem(QStringLiteral("A"), {{QStringLiteral("subtype"), 2}});
        ktTopic* b = m.addItem(QStringLiteral("B"), {{QStringLiteral("subtype"), 2}});
        ktTopic* plain = m.addItem(QStringLiteral("plain"));
        vt::Ref<dbp::ProjectManager> mgr(new dbp::ProjectManager(&m.db));
        mgr->registerProject(a);
        mgr->registerProject(b);
        // Taken with both records in place, so the drop by one checked below is the record of A
        // alone. Its topic isn't part of the drop, because the tree still holds it.
        const int withRecords = snc::smart_counter::liveObjects();

        vlmtest::MessageCapture cap;
        // Unregistering a topic that has no record is silently ignored, unlike unregisterProject
        // with a record that isn't in the list, which reports an error further down.
        mgr->unregisterTopic(plain);
        QVERIFY(cap.lines().isEmpty());
        QCOMPARE(mgr->projectCount(), 2);

        // The record goes and lets go of its topic; the other keeps its place.
        mgr->unregisterTopic(a);
        QCOMPARE(mgr->projectCount(), 1);
        QCOMPARE(mgr->projectAt(0)->topic(), b);
        QVERIFY(!mgr->findProject(a));
        QCOMPARE(snc::smart_counter::liveObjects(), withRecords - 1);

        // A second record for the same topic, made outside the manager. Removal looks for the
        // record itself and not for its topic, so this one has no index in the list and the
        // remaining project stays.
        vt::Ref<dbp::project> stranger(new dbp::project(a));
        mgr->unregisterProject(stranger);
        QVERIFY(cap.contains(QStringLiteral("invalid project index")));
        QCOMPARE(mgr->projectCount(), 1);
    }

    void loadingProjectsFromTheTree()
    {
        vt::ViewsDb m;
        ktTopic* a = m.addItem(QStringLiteral("A"), {{QStringLiteral("subtype"), 2}});
        m.addItem(QStringLiteral("retired"), {{QStringLiteral("subtype"), 2}, {QStringLiteral("retired"), 1}});
        m.addItem(QStringLiteral("plain"));
        // An explicit retired value of 0 must count the same as none given, as with A.
        ktTopic* b = m.addItem(QStringLiteral("B"), {{QStringLiteral("subtype"), 2}, {QStringLiteral("retired"), 0}});
        // A project row without a loaded item.
        m.exec(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title) VALUES(900, 0, 9, 1, 2, 'x')"));

        vt::Ref<dbp::ProjectManager> mgr(new dbp::ProjectManager(&m.db));
        // Registering doesn't look at the retired flag, so this item is in the list before the
        // load. It must be gone afterwards, which shows that loadProjects rebuilds the list and
        // doesn't add to it.
        mgr->registerProject(m.addItem(QStringLiteral("stale"), {{QStringLiteral("subtype"), 2}, {QStringLiteral("retired"), 1}}));
        vlmtest::MessageCapture cap;
        mgr->loadProjects();
        // Six rows or items are in play: A and B stay, while the retired one, the plain one, the
        // stale one and row 900 drop out.
        QCOMPARE(mgr->projectCount(), 2);
        QCOMPARE(mgr->projectAt(0)->topic(), a);
        QCOMPARE(mgr->projectAt(1)->topic(), b);
        // Row 900 was written to the table only, so the load finds it by query but has no item to
        // attach. It is reported and skipped, and the load carries on with the others.
        QVERIFY(cap.contains(QStringLiteral("hoisted build failed to lookup 900")));

        // A retired project comes back only when registered again.
        QCOMPARE(mgr->registerProject(a), mgr->projectAt(0));
    }

    void loadingProjectsNeedsAnOpenDatabase()
    {
        // One capture serves both halves; the two messages differ, so neither check can be met by
        // the other half.
        vlmtest::MessageCapture cap;
        {
            // A manager may be built without a database. The load then reports the missing one and
            // returns, leaving the manager usable.
            vt::Ref<dbp::ProjectManager> mgr(new dbp::ProjectManager(nullptr));
            mgr->loadProjects();
            QVERIFY(cap.contains(QStringLiteral("expected attached DB")));
            QCOMPARE(mgr->dataDb(), nullptr);
        }
        vt::ViewsDb m;
        vt::Ref<dbp::ProjectManager> mgr(new dbp::ProjectManager(&m.db));
        mgr->registerProject(m.addItem(QStringLiteral("A"), {{QStringLiteral("subtype"), 2}}));
        // The registered project lives in memory and survives the closing. It is the load that
        // drops it, so a failed load leaves an empty list and not the former one.
        m.db.connection().close();
        mgr->loadProjects();
        QVERIFY(cap.contains(QStringLiteral("expected connectd DB")));
        QCOMPARE(mgr->projectCount(), 0); // emptied before the check
    }

    void registryRecordsRefuseWhatTheyCannotStore()
    {
        vt::ViewsDb m;
        vt::Ref<dbp::project> p(new dbp::project(m.addItem(QStringLiteral("P"), {{QStringLiteral("subtype"), 2}})));
        vlmtest::MessageCapture cap;
        // The new key is kept in memory although it can't be stored: the value changes, the
        // request is refused with one message, and nothing is left pending.
        p->setPindex(5);
        QCOMPARE(p->pindex(), 5);
        QCOMPARE(cap.count(QStringLiteral("unsupported persistance type 2")), 1);
        QVERIFY(!p->isPersistanceRequested(snc::np_PINDEX));
        // The generic form of the base answers no as well, and silently.
        cap.clear();
        QVERIFY(!static_cast<snc::cit_primitive*>(p.get())->isPersistanceRequested(snc::np_PINDEX));
        QVERIFY(cap.lines().isEmpty());
        // With no request pending there is nothing to write, and that counts as success. A false
        // result is kept for a statement that failed.
        QVERIFY(p->ensurePersistant(0, 0));

        // What a record is not: a title to edit, a copy, a deletion.
        p->setTitle(QStringLiteral("x"));
        QVERIFY(!p->kill());
        QVERIFY(!p->newInstance());
        QVERIFY(!p->isMovable());
        QCOMPARE(p->title(), QStringLiteral("P"));
        // The capture was last cleared before the base-class question and was still empty after
        // it, so these three lines come from the calls just above. A refused setTitle leaves the
        // topic's title as it was.
        QCOMPARE(cap.count(QStringLiteral("NA")), 3);
        QCOMPARE(p->typeName(), QStringLiteral("persistant-generic"));
        QCOMPARE(p->otype(), int(ktItem::ot_TOOL));

        // A record can be built on a null topic. Its id then reads -1, and the missing topic is
        // reported.
        vt::Ref<dbp::project> empty(new dbp::project(nullptr));
        QCOMPARE(empty->id(), -1);
        QVERIFY(cap.contains(QStringLiteral("expected valid topic")));
    }

    void recordsStoreTheKindsTheySupport()
    {
        vt::ViewsDb m;
        m.exec(QStringLiteral("CREATE TABLE rec(id INTEGER PRIMARY KEY, pos INTEGER, key INTEGER)"));
        // Only the ids are filled in, so pos and key start as NULL. A column that no statement
        // touched can be recognised later.
        m.exec(QStringLiteral("INSERT INTO rec(id) VALUES(1), (2), (3)"));
        // Reads the row straight from the table, past the records. A NULL turns into empty text,
        // so a row with only key 7 stored reads "/7", and one with position -1 and key 4 reads
        // "-1/4".
        const auto row = [&m](int id) {
            QSqlQuery q = m.exec(QStringLiteral("SELECT pos, key FROM rec WHERE id=?"), {id});
            q.next();
            return QStringLiteral("%1/%2").arg(q.value(0).toString(), q.value(1).toString());
        };

        vt::Ref<KeyedRecord> r(new KeyedRecord(1, QStringLiteral("rec")));
        vlmtest::MessageCapture cap;
        r->requestPersistance(snc::np_CONTENT);
        QVERIFY(cap.contains(QStringLiteral("provided invalid persistance enum")));
        QVERIFY(!r->isPersistanceRequested(snc::np_CONTENT));

        // A position request stores owner and key at once and settles both.
        r->setPindex(4);
        // Both kinds are pending now, the key from setPindex(4) and the position from this call.
        // The position statement alone runs, as "UPDATE rec SET pos=-1, key=4 WHERE id=1", and the
        // separate key statement is not needed.
        r->requestPersistance(snc::np_POS);
        QVERIFY(r->ensurePersistant(0, 0));
        QCOMPARE(r->positionRuns, 1);
        QCOMPARE(r->pindexRuns, 0);
        QCOMPARE(row(1), QStringLiteral("-1/4")); // no owner: index -1
        QVERIFY(!r->isPersistanceRequested(snc::np_PINDEX));
        QVERIFY(!r->isPersistanceRequested(snc::np_POS));

        // A key change by itself takes the shorter statement: the key goes from 4 to 6 while the
        // -1 written earlier stays.
        r->setPindex(6);
        QVERIFY(r->ensurePersistant(0, 0));
        QCOMPARE(r->pindexRuns, 1);
        QCOMPARE(row(1), QStringLiteral("-1/6"));

        // A failing statement is reported with a box and keeps the request.
        vlmtest::ScriptedPrompter prompter;
        // The UPDATE names a missing table, so the database refuses it. The scripted prompter
        // takes the box, so the test can count it without a user to close it.
        vt::Ref<KeyedRecord> broken(new KeyedRecord(2, QStringLiteral("no_such_table")));
        broken->setPindex(1);
        QVERIFY(!broken->ensurePersistant(0, 0));
        // The request stays pending after the failure, so the change is not lost and a later
        // ensurePersistant can try again.
        QVERIFY(broken->isPersistanceRequested(snc::np_PINDEX));
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 1);

        // Children with ids are stored after their keys are renumbered; a
        // record without an id of its own stores nothing itself.
        vt::Ref<KeyedRecord> parent(new KeyedRecord(-1, QStringLiteral("no_such_table")));
        // The children are plain pointers because the parent takes them over on insertChild. They
        // go when the parent goes, which the object count in cleanup confirms.
        auto* c2 = new KeyedRecord(2, QStringLiteral("rec"));
        auto* c3 = new KeyedRecord(3, QStringLiteral("rec"));
        parent->insertChild(0, c2);
        parent->insertChild(1, c3);
        // Leaves a request pending on the parent itself. Had its statement run, the missing table
        // would have brought up a second box.
        parent->setPindex(1);
        QVERIFY(parent->ensurePersistant(0, 0));
        // Only the order of the keys is fixed, not their values, so the rows are compared with
        // whatever the renumbering gave.
        QVERIFY(c2->pindex() < c3->pindex());
        // Nothing stands before the slash because these children had only their key stored; pos is
        // still NULL.
        QCOMPARE(row(2), QStringLiteral("/%1").arg(c2->pindex()));
        QCOMPARE(row(3), QStringLiteral("/%1").arg(c3->pindex()));
        // Still the one box from the broken record above, so the parent tried no statement.
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 1);
    }

    // --- graph configurations ---

    void builtinConfigurations_data()
    {
        // Position and id are separate numbers: the entry at position 3 has id 1. The id is what
        // findConfig takes, the position is only the place in the menu.
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("configId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("attributes");
        QTest::newRow("dot spline") << 0 << 2 << "WBS (dot spline)" << "graph-type=dot rankdir=LR splines=spline";
        // The leading blanks are part of the title and are compared exactly.
        QTest::newRow("dot ortho") << 1 << 3 << "    (dot ortho)" << "graph-type=dot rankdir=LR splines=ortho";
        QTest::newRow("h-dot") << 2 << 9 << "    (h-dot spline)" << "graph-type=dot rankdir=TB splines=ortho";
        QTest::newRow("fdp") << 3 << 1 << "Compact (fdp spline)" << "graph-type=fdp splines=spline";
        QTest::newRow("twopi") << 4 << 5 << "        (twopi spline)" << "graph-type=twopi overlap=false splines=spline";
        QTest::newRow("neato spline") << 5 << 7 << "        (neato spline)"
                                      << "graph-type=neato overlap=false splines=spline";
        QTest::newRow("neato ortho") << 6 << 8 << "        (neato ortho)" << "graph-type=neato overlap=false splines=ortho";
        QTest::newRow("osage") << 7 << 4 << "Cell (osage)" << "graph-type=osage splines=spline";
        QTest::newRow("circo") << 8 << 6 << "Radiant (circo)" << "graph-type=circo overlap=false splines=spline";
    }

    // Runs once per row, each time with a new manager, which fills itself in its constructor and
    // needs no database.
    void builtinConfigurations()
    {
        QFETCH(int, position);
        QFETCH(int, configId);
        QFETCH(QString, title);
        QFETCH(QString, attributes);
        vt::Ref<dbp::GraphConfigManager> mgr(new dbp::GraphConfigManager);
        QCOMPARE(mgr->configCount(), 9);
        dbp::graph_config* c = mgr->configAt(position);
        QCOMPARE(c->configId(), configId);
        QCOMPARE(c->title(), title);
        QCOMPARE(mgr->findConfig(configId), c);
        QStringList attrs;
        // Joins the attributes as key=value in the order the container yields them, which is
        // alphabetical by key in the rows above; the expected texts depend on that order.
        for (auto it = c->attributes().cbegin(); it != c->attributes().cend(); ++it)
            attrs << it.key() + QLatin1Char('=') + it.value();
        QCOMPARE(attrs.join(QLatin1Char(' ')), attributes);
    }

    void menuOrderAndLookup()
    {
        vt::Ref<dbp::GraphConfigManager> mgr(new dbp::GraphConfigManager);
        QList<int> ids;
        for (int i = 0; i < mgr->configCount(); ++i)
            ids << mgr->configAt(i)->configId();
        // Position 0 matters beyond the menu: its entry, id 2, is what findConfig falls back to.
        QCOMPARE(ids, (QList<int>{2, 3, 9, 1, 5, 7, 8, 4, 6}));

        vlmtest::MessageCapture cap;
        // An id of -1 gives the first entry without a message, while an unknown id such as 42
        // gives the same entry and reports it. The returned pointer alone doesn't tell whether the
        // id was known.
        QCOMPARE(mgr->findConfig(-1)->title(), QStringLiteral("WBS (dot spline)"));
        QVERIFY(cap.lines().isEmpty());
        QCOMPARE(mgr->findConfig(42)->title(), QStringLiteral("WBS (dot spline)"));
        QCOMPARE(cap.count(QStringLiteral("graph config not found for 42")), 1);
        QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]graph-config:")));

        cap.clear();
        // hasConfig is the strict question: no fallback and no message, even for the -1 that
        // findConfig accepts. The ids 0 and 10 lie just outside the built-in range of 1 to 9.
        QVERIFY(!mgr->hasConfig(-1));
        QVERIFY(!mgr->hasConfig(0));
        QVERIFY(mgr->hasConfig(9));
        QVERIFY(!mgr->hasConfig(10));
        QVERIFY(cap.lines().isEmpty());

        // Managers are never stored.
        QVERIFY(mgr->ensurePersistant(0, 0));
        QCOMPARE(mgr->title(), QString());
        QVERIFY(cap.contains(QStringLiteral("NA")));
    }

    void registeringAnIdAgain()
    {
        vt::Ref<dbp::GraphConfigManager> mgr(new dbp::GraphConfigManager);
        // Fetched before the second registration, because afterwards id 2 leads to the newer entry
        // and the old one can be reached by position only.
        dbp::graph_config* old = mgr->findConfig(2);
        vlmtest::MessageCapture cap;
        dbp::graph_config* again =
            mgr->registerConfig(2, QStringLiteral("again"), QStringLiteral("graph-type"), QStringLiteral("sfdp"));
        QVERIFY(cap.contains(QStringLiteral("ERROR graph config ID already defined for 2 again")));
        // The repeat is reported but carried out: the new entry is appended as the tenth, the
        // lookup by id moves to it, and the old one keeps position 0.
        QCOMPARE(mgr->configCount(), 10);
        QCOMPARE(mgr->findConfig(2), again);
        QCOMPARE(mgr->configAt(0), old);
        QCOMPARE(again->attribute(QStringLiteral("graph-type")), QStringLiteral("sfdp"));

        // The built-ins come back whole, and an empty list finds nothing.
        mgr->addBuiltinConfigs();
        // The built-ins replace the list and are not added to the ten entries, so the second id 2
        // is gone. Neither old nor again is used from here on.
        QCOMPARE(mgr->configCount(), 9);
        QCOMPARE(mgr->findConfig(2)->title(), QStringLiteral("WBS (dot spline)"));
        mgr->releaseAll();
        // Without a first entry there is nothing to fall back to, so this is the case where
        // findConfig returns null.
        QCOMPARE(mgr->findConfig(-1), nullptr);
        QVERIFY(!mgr->hasConfig(2));
    }

    void aLoadedDatabaseCarriesProjectsAndConfigurations()
    {
        // Declared before the database, so the folder outlives it and the file is not removed
        // while still in use.
        vlmtest::TempDataRoot dir;
        vlmtest::ScriptedPrompter prompter;
        VlmDB db;
        QVERIFY(db.open(QStringLiteral("views-load"), dir.file(QStringLiteral("v6-velmora.n8d")), true));
        QVERIFY(db.verifyMetadata());
        const auto row = [&db](int oid, const QString& title, int subtype, int retired) {
            QSqlQuery q(db.connection());
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, retired, title) "
                                             "VALUES(?, 0, ?, 1, ?, ?, ?)")));
            // The values must follow the placeholders, not the order of the lambda's parameters:
            // title comes last. The oid also sets the sort key, so row 2 gets pindex 20.
            for (const QVariant& v : QVariantList{oid, oid * 10, subtype, retired, title})
                q.addBindValue(v);
            QVERIFY(q.exec());
        };
        row(1, QStringLiteral("P"), ktTopic::ft_PROJECT, 0);
        row(2, QStringLiteral("old"), ktTopic::ft_PROJECT, 1);
        row(3, QStringLiteral("plain"), ktTopic::ft_TOPIC, 0);
        // The rows have to be in the table by now, since the load builds both the project list and
        // the configurations. Of the three rows, only P is a project and not retired.
        QVERIFY(db.loadTree());
        QCOMPARE(db.projectManager()->projectCount(), 1);
        QCOMPARE(db.projectManager()->projectAt(0)->title(), QStringLiteral("P"));
        QVERIFY(db.graphConfigManager());
        QCOMPARE(db.graphConfigManager()->configCount(), 9);
        // Unloading gives up both managers while the connection is still open; pointers taken from
        // them earlier must not be used after this.
        db.unload();
        QCOMPARE(db.graphConfigManager(), nullptr);
        QVERIFY(!db.hasProjectManager());
        db.close();
    }

    void theDatabaseHoldsItsConfigurations()
    {
        vt::ViewsDb m;
        // The load made one.
        QVERIFY(m.db.graphConfigManager());
        QCOMPARE(m.db.graphConfigManager()->configCount(), 9);
        // The database takes over the new object, which no reference here holds. No assertion
        // follows: if either manager were leaked, the count in cleanup would fail.
        m.db.setGraphConfigManager(new dbp::GraphConfigManager); // the first is released
    }

    // --- hints ---

    void hints_data()
    {
        QTest::addColumn<int>("hintId");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "Outline view to create & edit items";
        QTest::newRow("2") << 2 << "Plan view to organize tasks & notes";
        QTest::newRow("3") << 3 << "WBS (Work breakdown structure) - a tree structure of project in form of a Graph";
        QTest::newRow("4") << 4
                           << "CPM (Critical path method) - calculates the longest path of planned activities in a project";
        QTest::newRow("5") << 5 << "A Gantt chart is a type of bar chart, that illustrates a project schedule";
        QTest::newRow("6") << 6 << "Use Fit view to move items around.";
        QTest::newRow("7") << 7 << "Index card view is for easy sorting of nodes";
        QTest::newRow("8") << 8 << "Global search for a text in notes & project";
        QTest::newRow("9") << 9 << "Check columns to enable in table view";
        QTest::newRow("10") << 10 << "Check items as predecessors for selected task";
        QTest::newRow("11") << 11 << "Select Topic/Project to outline";
        QTest::newRow("12") << 12 << "Select destination(new parent) topic";
        QTest::newRow("13") << 13 << "Select project/topic for a new task";
        QTest::newRow("14") << 14 << "Select Project or create a new one";
        // The ids 0 and 15 are the neighbours of the defined range 1 to 14. Their empty text also
        // tells the test below to expect an error.
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("15") << 15 << QString();
    }

    void hints()
    {
        QFETCH(int, hintId);
        QFETCH(QString, text);
        vlmtest::MessageCapture cap;
        QCOMPARE(viewHint(hintId), text);
        if (text.isEmpty()) {
            // An undefined id gives an empty text and exactly one error. Start and end of the line
            // are checked apart, so whatever stands between the category and the message is left
            // open.
            QCOMPARE(cap.errors().size(), 1);
            QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]hints:")));
            QVERIFY(cap.errors().value(0).endsWith(QStringLiteral("undefined hint: %1").arg(hintId)));
        } else {
            QVERIFY(cap.lines().isEmpty());
        }
    }

private:
    // Live objects counted before the current test, so leftovers from elsewhere in the process
    // don't matter, only the difference.
    int m_startObjects = 0;
};

// Runs with a core application and no GUI, so the tests need no display.
QTEST_GUILESS_MAIN(RegistriesTest)
#include "tst_registries.moc"
