// No row is written for an item whose own row the file does not hold: a
// new topic whose insert the file refused stays in the outline, without a
// row, until its next store. What is moved into it meanwhile (a stored
// topic, image or note) keeps its old row as it is; the position is written
// with the topic's own row once the file takes it. Before, the move wrote
// the topic's unset id (-1, as 4294967295) into the moved row: a row no
// load can place, with its notes read as strays at every start.
#include "persistfixture.h"

#include "db-dump.h"
#include "outline-invariants.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/held-item.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"

#include <QtTest>
#include <functional>

using persisttest::World;

namespace {

// Moves something stored into the topic, as the commands do.
using Move = std::function<void(World&, ktTopic* into)>;
// What the file must show once the topic's row is stored: a statement that
// counts 1 with the topic's id bound.
using Probe = std::function<QString(World&)>;

// The new topic, put in the outline; its insert refused by the file.
ktTopic* refusedTopic(World& w)
{
    auto* made = new ktTopic(QStringLiteral("refused"));
    if (!w.db->root()->appendChild(made)) {
        made->release();
        return nullptr;
    }
    w.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON vlm_tree BEGIN SELECT RAISE(ABORT, 'refused by "
                          "test'); END"));
    const bool stored = made->ensurePersistant(-1, ktItem::pf_ALL);
    w.exec(QStringLiteral("DROP TRIGGER refuse"));
    return stored || dbp::isStoredId(made->id()) ? nullptr : made;
}

} // namespace

// A change of a stored row that the file refused, so that it waits; gives
// the topic that is deleted with it.
using Refused = std::function<ktTopic*(World&)>;

Q_DECLARE_METATYPE(Move)
Q_DECLARE_METATYPE(Probe)
Q_DECLARE_METATYPE(Refused)

class OrphanRowsTest : public QObject {
    Q_OBJECT

private slots:
    void moveIntoATopicWithoutRowWritesNoOrphan_data()
    {
        QTest::addColumn<Move>("move");
        QTest::addColumn<Probe>("probe");
        // The topic's mark commits the new parent at once.
        QTest::newRow("stored topic") << Move([](World& w, ktTopic* into) {
            ktTopic* moved = w.deep;
            QVERIFY(moved->parentTopic()->removeChild(moved));
            QVERIFY(into->appendChild(moved));
        }) << Probe([](World& w) {
            return QStringLiteral("SELECT count(*) FROM vlm_tree WHERE oid=%1 AND pid=%2")
                .arg(w.deep->id())
                .arg(w.db->root()->childTopicByTitle(QStringLiteral("refused"))->id());
        });
        // The image's mark commits its new owner at once.
        QTest::newRow("stored image") << Move([](World& w, ktTopic* into) {
            ktImageAttachment* moved = w.pic1;
            QVERIFY(w.a->removeImage(moved, false));
            QVERIFY(into->addImage(moved));
            moved->markMoved();
        }) << Probe([](World& w) {
            return QStringLiteral("SELECT count(*) FROM vlm_images WHERE im_id=%1 AND oid=%2")
                .arg(w.pic1->id())
                .arg(w.pic1->ownerItem()->id());
        });
        // A note's position is written by its own store.
        QTest::newRow("stored note") << Move([](World& w, ktTopic* into) {
            ktComment* moved = w.longText;
            moved->addRef();
            QVERIFY(w.a->removeComment(moved, false));
            into->attachComments({moved});
            moved->release();
            moved->requestPersistance(snc::np_POS);
            // Refused or not: the file is what is looked at.
            static_cast<void>(moved->ensurePersistant());
        }) << Probe([](World& w) {
            return QStringLiteral("SELECT count(*) FROM vlm_notes WHERE nid=%1 AND oid=%2")
                .arg(w.longText->id())
                .arg(w.longText->ownerItem()->id());
        });
    }

    void moveIntoATopicWithoutRowWritesNoOrphan()
    {
        QFETCH(Move, move);
        QFETCH(Probe, probe);
        World w;
        w.fill();
        QVERIFY(vlmtest::orphanRowFaults(*w.db).isEmpty());
        ktTopic* into = refusedTopic(w);
        QVERIFY(into);

        move(w, into);
        if (QTest::currentTestFailed())
            return;
        const QStringList orphans = vlmtest::orphanRowFaults(*w.db);
        QVERIFY2(orphans.isEmpty(), qPrintable(orphans.join(QLatin1Char('\n'))));
        QCOMPARE(w.read(probe(w)).toInt(), 0);

        // The file takes the topic now: its row, and the move with it.
        QVERIFY(into->ensurePersistant(-1, ktItem::pf_ALL));
        QVERIFY(dbp::isStoredId(into->id()));
        QCOMPARE(w.read(probe(w)).toInt(), 1);
        QVERIFY(vlmtest::orphanRowFaults(*w.db).isEmpty());
        const QStringList memory = vlmtest::dumpModel(*w.db);
        const QStringList file = vlmtest::dumpModelOfFile(w.path);
        QVERIFY2(memory == file, qPrintable(vlmtest::firstDifference(memory, file)));
    }

    // A change that waits for the next commit while its row is deleted has
    // no row left to change: the commit drops it, without a statement for
    // the unset id or a failed check; also while the item of the change is
    // still held after the delete (as a card or editor that shows it holds
    // it), without its row.
    void aWaitingChangeOfADeletedRowIsDropped_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<Refused>("refused");
        QTest::addColumn<bool>("taskItemHeld");
        QTest::newRow("topic title") << QStringLiteral("vlm_tree") << Refused([](World& w) {
            w.deep->setTitle(QStringLiteral("changed"));
            return w.deep;
        }) << false;
        const Refused duration([](World& w) {
            w.task->setDuration(w.task->duration() + 3);
            return w.c;
        });
        QTest::newRow("task duration") << QStringLiteral("vlm_prj_details") << duration << false;
        QTest::newRow("task duration, its item held") << QStringLiteral("vlm_prj_details") << duration << true;
    }

    void aWaitingChangeOfADeletedRowIsDropped()
    {
        QFETCH(QString, table);
        QFETCH(Refused, refused);
        QFETCH(bool, taskItemHeld);
        World w;
        w.fill();
        const HeldItem held(taskItemHeld ? w.task->ownerItem() : nullptr);
        w.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'refused by "
                              "test'); END")
                   .arg(table));
        ktTopic* gone = refused(w);
        w.exec(QStringLiteral("DROP TRIGGER refuse"));
        const int id = gone->id();
        QVERIFY(gone->kill());
        QCOMPARE(w.read(QStringLiteral("SELECT count(*) FROM vlm_tree WHERE oid=%1").arg(id)).toInt(), 0);

        vlmtest::MessageCapture log;
        QVERIFY(dbp::commit_db_modifications());
        QVERIFY(dbp::commitTaskModifications());
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));
        QVERIFY(vlmtest::orphanRowFaults(*w.db).isEmpty());
    }
};

QTEST_MAIN(OrphanRowsTest)
#include "tst_orphan_rows.moc"
