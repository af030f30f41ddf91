// A unit of work whose commit is refused leaves no object bound to a row
// that is not there: the ids its inserts handed out are taken back, and the
// requests its updates served wait again.
#include "persistfixture.h"

#include "db-dump.h"
#include "faults.h"

#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/words.h"

#include <QtTest>
#include <functional>

using persisttest::World;

namespace {

// Makes new objects inside the open unit and gives them back.
using Make = std::function<std::vector<snc::cit_base*>(World&)>;

// Whether the object is still (or again) in the id map of its kind.
bool mapped(World& w, snc::cit_base* o, int id)
{
    if (dynamic_cast<ktItem*>(o))
        return w.db->findItem(id) == o;
    if (dynamic_cast<ktComment*>(o))
        return w.db->findComment(id) == o;
    if (dynamic_cast<ktImageAttachment*>(o))
        return w.db->findImage(id) == o;
    if (dynamic_cast<ktLink*>(o))
        return w.db->findLink(id) == o;
    if (dynamic_cast<dbp::WordGroup*>(o))
        return w.db->findWordGroup(id) == o;
    return false;
}


} // namespace

Q_DECLARE_METATYPE(Make)

class UnitRollbackTest : public QObject {
    Q_OBJECT

private slots:
    void insertsOfARefusedUnitAreUnbound_data()
    {
        QTest::addColumn<Make>("make");
        QTest::newRow("topic with a note and a child") << Make([](World& w) {
            auto* t = ktTopic::newTopicWithNote(QStringLiteral("new"), QStringLiteral("<p>n</p>"), QStringLiteral("n"));
            auto* child = new ktTopic(QStringLiteral("child"));
            if (!t->appendChild(child) || !w.a->appendChild(t) || !w.a->ensurePersistant(-1, ktItem::pf_ALL))
                return std::vector<snc::cit_base*>();
            return std::vector<snc::cit_base*>{t, t->firstComment(), child};
        });
        QTest::newRow("image of a stored item") << Make([](World& w) {
            auto* img = new ktImageAttachment(QStringLiteral("new.png"), QStringLiteral("/tmp/new.png"));
            if (!w.deep->addImage(img) || !w.deep->ensurePersistant(0, ktItem::pf_IMAGES))
                return std::vector<snc::cit_base*>();
            return std::vector<snc::cit_base*>{img};
        });
        QTest::newRow("dependency link") << Make([](World& w) {
            ktLink* link = ktLink::linkItems(w.d, w.a, false);
            return link ? std::vector<snc::cit_base*>{link} : std::vector<snc::cit_base*>();
        });
        QTest::newRow("word group") << Make([](World& w) {
            dbp::WordGroup* g = w.db->wordsGroupManager()->createGroup(QStringLiteral("new group"));
            return g ? std::vector<snc::cit_base*>{g} : std::vector<snc::cit_base*>();
        });
    }

    void insertsOfARefusedUnitAreUnbound()
    {
        QFETCH(Make, make);
        World w;
        w.fill();
        const QStringList before = vlmtest::dumpFile(w.path);
        std::vector<snc::cit_base*> made;
        std::vector<int> ids;
        {
            vlmtest::RefusedCommits refused(w.path, w.db->connection());
            QVERIFY(refused.isHeld());
            dbp::SqlTransaction unit(w.db->connection());
            QVERIFY(unit.isActive());
            made = make(w);
            QVERIFY(!made.empty());
            for (snc::cit_base* o : made) {
                QVERIFY2(o->id() > 0, qPrintable(o->toDebugString()));
                ids.push_back(o->id());
            }
            QVERIFY(!unit.commit());
        }
        QCOMPARE(vlmtest::dumpFile(w.path), before);
        for (size_t i = 0; i < made.size(); ++i) {
            QCOMPARE(made[i]->id(), -1);
            QVERIFY2(!mapped(w, made[i], ids[i]), qPrintable(made[i]->toDebugString()));
        }

        // The next row made may get the same id; nothing of the unbound
        // objects writes over it.
        auto* other = persisttest::addStored(w.db->root(), new ktTopic(QStringLiteral("made after")));
        QVERIFY(other->id() > 0);
        for (snc::cit_base* o : made)
            QCOMPARE(o->id(), -1);

        // Stored again, they get rows of their own.
        for (snc::cit_base* o : made) {
            if (auto* item = dynamic_cast<ktItem*>(o))
                QVERIFY(item->ensurePersistant(-1, ktItem::pf_ALL));
            else if (auto* a = dynamic_cast<snc::attachable*>(o))
                QVERIFY(a->ensurePersistant());
            else if (auto* g = dynamic_cast<dbp::WordGroup*>(o))
                QVERIFY(g->ensurePersistant(0, ktItem::pf_ALL));
            QVERIFY2(o->id() > 0 && o->id() != -1, qPrintable(o->toDebugString()));
        }
        const QStringList model = vlmtest::dumpModel(*w.db);
        w.reopen();
        QCOMPARE(vlmtest::dumpModel(*w.db), model);
    }

    // The insert ran in a unit nested in another: its own commit keeps it,
    // the outer rollback takes it away all the same.
    void outerRollbackUnbindsWhatANestedUnitKept()
    {
        World w;
        w.fill();
        auto* t = new ktTopic(QStringLiteral("nested"));
        {
            dbp::SqlTransaction outer(w.db->connection());
            QVERIFY(outer.isActive());
            {
                dbp::SqlTransaction inner(w.db->connection());
                QVERIFY(inner.isNested());
                QVERIFY(w.a->appendChild(t));
                QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
                QVERIFY(inner.commit());
            }
            QVERIFY(t->id() > 0);
            outer.rollback();
        }
        QCOMPARE(t->id(), -1);
        QVERIFY(w.a->ensurePersistant(1, ktItem::pf_ALL));
        QVERIFY(t->id() > 0);
        QCOMPARE(vlmtest::readFile(w.path, QStringLiteral("SELECT title FROM vlm_tree WHERE oid=%1").arg(t->id())).toString(),
                 QStringLiteral("nested"));
    }

    // An update served in a refused unit is asked for again: the next store
    // writes it.
    void updateOfARefusedUnitWaitsAgain()
    {
        World w;
        w.fill();
        const int key = w.deep->pindex() + 7;
        w.deep->setPindex(key);
        {
            vlmtest::RefusedCommits refused(w.path, w.db->connection());
            dbp::SqlTransaction unit(w.db->connection());
            QVERIFY(w.deep->ensurePersistant(0, ktItem::pf_ALL));
            QVERIFY(!w.deep->isPersistanceRequested(snc::np_PINDEX));
            QVERIFY(!unit.commit());
        }
        QVERIFY(w.deep->isPersistanceRequested(snc::np_PINDEX));
        QVERIFY(w.deep->ensurePersistant(0, ktItem::pf_ALL));
        QCOMPARE(w.read(QStringLiteral("SELECT pindex FROM vlm_tree WHERE oid=%1").arg(w.deep->id())).toInt(), key);
    }

    // A committed unit keeps its ids; nothing runs later.
    void committedUnitKeepsItsIds()
    {
        World w;
        w.fill();
        auto* t = new ktTopic(QStringLiteral("kept"));
        {
            dbp::SqlTransaction unit(w.db->connection());
            QVERIFY(w.a->appendChild(t));
            QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
            QVERIFY(unit.commit());
        }
        const int id = t->id();
        QVERIFY(id > 0);
        {
            dbp::SqlTransaction later(w.db->connection());
            later.rollback();
        }
        QCOMPARE(t->id(), id);
        QCOMPARE(w.db->findItem(id), static_cast<ktItem*>(t));
    }
};

QTEST_MAIN(UnitRollbackTest)
#include "tst_unit_rollback.moc"
