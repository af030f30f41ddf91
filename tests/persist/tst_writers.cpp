// Row writers of the persistence requests: content, position and order key
// of every kind of stored object. A written request is cleared; a refused
// statement is reported and keeps its request for the next try.
#include "db-dump.h"
#include "persistfixture.h"
#include "test-cases.h"

#include "datadb.h"
#include "db/db-config.h"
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

// Changes the world with persistence off (only the model changes), the
// object whose content request is written, its write, and a statement that
// reads "1" once the change is in the file.
using Change = std::function<void(World&)>;
using Object = std::function<snc::cit_primitive*(World&)>;
using Persist = std::function<bool(World&)>;
using Probe = std::function<QString(World&)>;
// QTest::addColumn and QFETCH need column types known to Qt's meta-type system. QString is known
// already. These aliases of std::function are declared at global scope, before the first test
// table uses them.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Object)
Q_DECLARE_METATYPE(Persist)
Q_DECLARE_METATYPE(Probe)

namespace {

// Persistence is a global switch of dbp. It is set back to true, not to its former value, so calls
// can't be nested and the change has to return normally. A failed check that left early would keep
// it off for the tests after it.
void quietly(World& w, const Change& change)
{
    dbp::setPersistenceEnabled(false);
    change(w);
    dbp::setPersistenceEnabled(true);
}

// The condition is read as a value, so SQLite answers 1 or 0: select("color=2", "vlm_tree", "oid",
// 5) gives SELECT color=2 FROM vlm_tree WHERE oid=5. The id goes in with a second arg() that fills
// the lowest marker left, %4, so a condition must not hold a %1-like marker. The condition is read
// as UTF-8 because one probe has an umlaut in it.
QString select(const char* condition, const char* table, const char* key, int id)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3=%4")
        .arg(QString::fromUtf8(condition), QLatin1String(table), QLatin1String(key))
        .arg(id);
}

// Reads one integer column of an item's row from the file, to compare with the model. A NULL comes
// out as 0 too, since toInt() can't tell them apart.
int treeInt(World& w, const char* column, int oid)
{
    return w.read(QStringLiteral("SELECT %1 FROM vlm_tree WHERE oid=%2").arg(QLatin1String(column)).arg(oid)).toInt();
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data fills the table for the slot
// of the same name. Every test builds its own database, so none relies on what another left
// behind.
class TstWriters : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    // The cells are functions, not values, because no World exists while the table is filled. Each
    // one gets the World of the running row later and looks its object up there.
    void contentIsWrittenAndAFailureKeepsTheRequest_data()
    {
        // The column names must match the QFETCH names in the test, and each row must stream its
        // cells in this order and with exactly these types. That is why the lambdas are wrapped in
        // Change, Object, Persist and Probe.
        QTest::addColumn<QString>("table");
        QTest::addColumn<Change>("change");
        QTest::addColumn<Object>("object");
        QTest::addColumn<Persist>("persist");
        QTest::addColumn<Probe>("probe");

        // Several fields change under a single content request, so one write has to carry all of
        // them. The probe joins them with AND and reads 1 only when every column has arrived.
        QTest::newRow("item") << QStringLiteral("vlm_tree") << Change([](World& w) {
            w.a->setTitle(QStringLiteral("x; y"));
            w.a->setColor(2);
            w.a->setToDo(1, 10);
            w.a->clearHotspot();
            w.a->setExpanded(false);
        }) << Object([](World& w) { return w.a; })
                              << Persist([](World& w) { return w.a->ensurePersistant(0, 0); })
                              << Probe([](World& w) {
                                     // No hotspot is written 0; the unset graph
                                     // configuration of the project stays unset.
                                     return select("title='x; y' AND color=2 AND todo=1 AND todo_done=10 AND "
                                                   "hotspot=0 AND is_expanded=0 AND gconfig=9",
                                                   "vlm_tree", "oid", w.a->id());
                                 });
        QTest::newRow("note") << QStringLiteral("vlm_notes")
                              << Change([](World& w) { w.caption->setHtml(QStringLiteral("<p>n</p>"), QStringLiteral("n")); })
                              << Object([](World& w) { return w.caption; })
                              << Persist([](World& w) { return w.caption->ensurePersistant(); })
                              << Probe([](World& w) {
                                     // The HTML and the plain text sit in separate columns, and
                                     // both are compared so that neither can be left behind.
                                     return select("note_text='<p>n</p>' AND note_plain_text='n'", "vlm_notes", "nid",
                                                   w.caption->id());
                                 });
        QTest::newRow("image") << QStringLiteral("vlm_images")
                               << Change([](World& w) { w.pic1->setFileName(QStringLiteral("f.png")); })
                               << Object([](World& w) { return w.pic1; })
                               << Persist([](World& w) { return w.pic1->ensurePersistant(); })
                               << Probe([](World& w) {
                                      return select("file_name='f.png'", "vlm_images", "im_id", w.pic1->id());
                                  });
        // The link is pointed at another item. It is fetched from its owner again in each
        // function, as links().front(), so the row relies on the link under test staying the first
        // one of w.d.
        QTest::newRow("link") << QStringLiteral("vlm_dlinks")
                              << Change([](World& w) { w.d->links().front()->setDependItem(w.code); })
                              << Object([](World& w) { return w.d->links().front(); })
                              << Persist([](World& w) { return w.d->links().front()->ensurePersistant(); })
                              << Probe([](World& w) {
                                     // The expected value is an id known only at run time, so the
                                     // statement is built here and not with select(), which takes
                                     // a fixed condition.
                                     return QStringLiteral("SELECT depend_oid=%1 FROM vlm_dlinks WHERE dlid=%2")
                                         .arg(w.code->id())
                                         .arg(w.d->links().front()->id());
                                 });
        // Both setters run before the one write. 7.5 and 8.25 have exact binary forms, so
        // comparing them with = in SQL doesn't fail on rounding.
        QTest::newRow("task, both values") << QStringLiteral("vlm_prj_details") << Change([](World& w) {
            w.task->setDuration(7.5);
            w.task->setCost(8.25);
        }) << Object([](World& w) { return w.task; })
                                           << Persist([](World& w) { return w.task->ensurePersistant(); })
                                           << Probe([](World& w) {
                                                  // The detail row is looked up by the id of w.c, as
                                                  // its key column is an item's oid.
                                                  return select("duration=7.5 AND cost=8.25", "vlm_prj_details", "oid",
                                                                w.c->id());
                                              });
        QTest::newRow("project") << QStringLiteral("vlm_prj") << Change([](World& w) {
            w.project->prjRoot()->setStartDate(QDate(2032, 1, 1));
            w.project->prjRoot()->setBudget(99.5);
        }) << Object([](World& w) { return w.project->prjRoot(); })
                                 << Persist([](World& w) { return w.project->prjRoot()->ensurePersistant(); })
                                 << Probe([](World& w) {
                                        // The file holds the start as seconds since the epoch. The
                                        // expected number comes from the model's own startTime(),
                                        // so the probe doesn't depend on the time zone or on the
                                        // time of day that belongs to the date.
                                        return QStringLiteral("SELECT start_time=%1 AND budget=99.5 FROM vlm_prj WHERE oid=%2")
                                            .arg(w.project->prjRoot()->startTime().toSecsSinceEpoch())
                                            .arg(w.project->id());
                                    });
        QTest::newRow("code root") << QStringLiteral("vlm_cprj") << Change([](World& w) {
            // A merge copies the folder of the other side.
            auto* other = new ktCodeRoot(nullptr, QStringLiteral("q'\"p; ü"), QString());
            // The path holds a single quote, a double quote, a semicolon and a non-ASCII letter,
            // characters that would break a statement put together without quoting. The source
            // object is released right after the copy, before anything is written.
            w.code->codeRoot()->assignContent(other);
            other->release();
        }) << Object([](World& w) { return w.code->codeRoot(); })
                                   << Persist([](World& w) { return w.code->codeRoot()->ensurePersistant(); })
                                   << Probe([](World& w) {
                                          // Inside an SQL literal a single quote is doubled, so
                                          // q''"p; ü here stands for the path q'"p; ü.
                                          return select("path='q''\"p; ü'", "vlm_cprj", "oid", w.code->id());
                                      });
        QTest::newRow("word") << QStringLiteral("vlm_words") << Change([](World& w) {
            w.word->setText(QStringLiteral("w2"), QStringLiteral("c2"), QStringLiteral("t2"));
        }) << Object([](World& w) { return w.word; })
                              << Persist([](World& w) { return w.word->ensurePersistant(); })
                              << Probe([](World& w) {
                                     return select("word='w2' AND context='c2' AND translation='t2'", "vlm_words", "wid",
                                                   w.word->id());
                                 });
        QTest::newRow("word group") << QStringLiteral("vlm_wgroups") << Change([](World& w) {
            w.group->setTitle(QStringLiteral("g2"));
            w.group->setActive(true);
        }) << Object([](World& w) { return w.group; })
                                    << Persist([](World& w) { return w.group->ensurePersistant(0, 0); })
                                    << Probe([](World& w) {
                                           return select("gname='g2' AND active=1", "vlm_wgroups", "wgid", w.group->id());
                                       });
    }

    // Each row goes through the same steps: change the model only, see the write refused, then let
    // the same request through. The object is not asked a second time, so the second write can
    // only come from the request that was kept.
    void contentIsWrittenAndAFailureKeepsTheRequest()
    {
        QFETCH(QString, table);
        QFETCH(Change, change);
        QFETCH(Object, object);
        QFETCH(Persist, persist);
        QFETCH(Probe, probe);
        World w;
        w.fill();
        quietly(w, change);
        // A 0 here shows that the quiet change did not reach the file and that the new values
        // differ from the stored ones. Without it the 1 at the end would prove nothing.
        QCOMPARE(w.read(probe(w)).toString(), QStringLiteral("0"));

        // Refused: reported, the request waits.
        w.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'refused by test'); "
                              "END")
                   .arg(table));
        // The request is made by hand, so the test doesn't depend on what a change made with
        // persistence off leaves behind.
        object(w)->requestPersistance(snc::np_CONTENT);
        QVERIFY(!persist(w));
        QVERIFY(object(w)->isPersistanceRequested(snc::np_CONTENT));
        // The user is told exactly once about the refused statement. The same count at the end
        // shows that the successful retry adds no message.
        QCOMPARE(w.prompter.count(QStringLiteral("detailed")), 1);
        QCOMPARE(w.read(probe(w)).toString(), QStringLiteral("0"));

        // Only the trigger goes away. No new request is made before the next write.
        w.exec(QStringLiteral("DROP TRIGGER refuse"));
        QVERIFY(persist(w));
        QVERIFY(!object(w)->isPersistanceRequested(snc::np_CONTENT));
        QCOMPARE(w.read(probe(w)).toString(), QStringLiteral("1"));
        QCOMPARE(w.prompter.count(QStringLiteral("detailed")), 1);
    }

    // One item goes through four steps that build on each other: under another parent, under the
    // root, without a valid key, and with key 0. The later steps need the row as the earlier ones
    // left it, so their order matters.
    void itemPositionAndOrderKey()
    {
        World w;
        w.fill();
        vlmtest::MessageCapture log;
        // Moved in memory only; the position request writes parent and key.
        quietly(w, [](World& x) {
            // The item is taken from its old parent before it is appended to the new one, so it
            // never has two parents.
            x.deep->parentTopic()->removeChild(x.deep);
            x.code->appendChild(x.deep);
        });
        w.deep->requestPersistance(snc::np_POS);
        QVERIFY(w.deep->ensurePersistant(0, 0));
        QCOMPARE(treeInt(w, "pid", w.deep->id()), w.code->id());
        // The expected key is whatever appendChild gave the item in the model, so no fixed number
        // is assumed.
        QCOMPARE(treeInt(w, "pindex", w.deep->id()), w.deep->pindex());
        QVERIFY(!w.deep->isPersistanceRequested(snc::np_POS));
        // A position write stores the order key as well, so it must clear both requests. A key
        // request left over would write the same value again.
        QVERIFY(!w.deep->isPersistanceRequested(snc::np_PINDEX));

        // Right under the root topic: parent 0.
        quietly(w, [](World& x) {
            x.code->removeChild(x.deep);
            x.db->root()->appendChild(x.deep);
        });
        w.deep->requestPersistance(snc::np_POS);
        QVERIFY(w.deep->ensurePersistant(0, 0));
        QCOMPARE(treeInt(w, "pid", w.deep->id()), 0);

        // Without an order key the position is refused and waits.
        w.deep->setPindex(-1);
        w.deep->requestPersistance(snc::np_POS);
        QVERIFY(!w.deep->ensurePersistant(0, 0));
        // The message names the item id and the refused key, so for an item with id 12 it ends in
        // "12 -1".
        QVERIFY(log.contains(QStringLiteral("invalid index inside the parent %1 -1").arg(w.deep->id())));
        QVERIFY(w.deep->isPersistanceRequested(snc::np_POS));
        // The key from the earlier write is still in the file, so -1 was stopped before it reached
        // the row.
        QVERIFY(treeInt(w, "pindex", w.deep->id()) > 0);

        // An order key of 0 is written, with a warning.
        w.deep->clearPersistance(snc::np_POS);
        // The waiting position request was dropped first, as it would take the position path
        // again. No request is made by hand here: setPindex has to lead to the key write, which
        // goes through dbp::updateItemPIndex as the warning shows.
        w.deep->setPindex(0);
        QVERIFY(w.deep->ensurePersistant(0, 0));
        QVERIFY(log.contains(QStringLiteral("dbp::updateItemPIndex - expected valid pindex")));
        QCOMPARE(treeInt(w, "pindex", w.deep->id()), 0);
        // Bad keys are only logged. None of the four steps puts a question or message in front of
        // the user.
        QCOMPARE(w.prompter.asked().size(), 0);
    }

    void attachmentPositionsAndOrderKeys()
    {
        World w;
        w.fill();
        vlmtest::MessageCapture log;
        // Setting the key is enough for a note: ensurePersistant writes it without a request from
        // the test. The image below asks for its whole position instead.
        w.caption->setPindex(7000);
        QVERIFY(w.caption->ensurePersistant());
        QCOMPARE(w.read(select("nindex", "vlm_notes", "nid", w.caption->id())).toInt(), 7000);
        w.pic2->setPindex(9000);
        w.pic2->requestPersistance(snc::np_POS);
        QVERIFY(w.pic2->ensurePersistant());
        // Joining both columns with || checks owner and key in one read. With an owner id of 12
        // the text is "12/9000".
        QCOMPARE(w.read(select("oid || '/' || imindex", "vlm_images", "im_id", w.pic2->id())).toString(),
                 QStringLiteral("%1/9000").arg(w.a->id()));
        QVERIFY(!w.pic2->isPersistanceRequested(snc::np_POS) && !w.pic2->isPersistanceRequested(snc::np_PINDEX));

        // A note or image without an owner item has no row to place.
        auto* loose = new ktComment(QStringLiteral("x"), QStringLiteral("x"));
        // The writers are called directly because the test is about their own check of the owner,
        // whatever request would lead to them.
        QVERIFY(!dbp::updateCommentPOS(loose, w.db->connection()));
        auto* looseImage = new ktImageAttachment(QStringLiteral("x.png"));
        QVERIFY(!dbp::updateImagePOS(looseImage, w.db->connection()));
        // One message comes from the note and one from the image.
        QCOMPARE(log.count(QStringLiteral("expected owner")), 2);
        // No item took these objects over, so the test still holds them and releases them itself.
        loose->release();
        looseImage->release();
        QCOMPARE(w.prompter.asked().size(), 0);
    }

    void cacheFileNameIsTrimmedAndClearsNothing()
    {
        World w;
        w.fill();
        // Only the outer blanks may go. The blank, the semicolon and the apostrophe inside the
        // name have to survive.
        quietly(w, [](World& x) { x.pic1->setFileName(QStringLiteral("  cached; it's.png ")); });
        w.pic1->requestPersistance(snc::np_CONTENT);
        QVERIFY(dbp::updateImageLocalCacheFileName(w.pic1, w.db->connection()));
        QCOMPARE(w.read(select("file_name", "vlm_images", "im_id", w.pic1->id())).toString(),
                 QStringLiteral("cached; it's.png"));
        // This call stores the file name outside the normal content write, so a pending content
        // request must stay for that write to answer.
        QVERIFY(w.pic1->isPersistanceRequested(snc::np_CONTENT));
    }

    void projectConversionReachesTheFile()
    {
        vlmtest::TempDataRoot root;
        vlmtest::ScriptedPrompter prompter;
        const QString path = root.file(QStringLiteral("data.n8d"));
        int oid = -1;
        {
            // The inner scope closes the database before it is opened again below. The second look
            // then finds objects loaded from the file and not the ones edited here.
            vlmtest::DataDbScope data(path);
            QVERIFY(data.isOpen());
            auto* t = persisttest::addStored(data.root(), new ktTopic(QStringLiteral("plan")));
            // The id is kept outside the scope because the topic itself does not outlive the
            // database it belongs to.
            oid = t->id();
            QVERIFY(t->convertTopicToProject());
            // The subtype is read from the file while the database is still open, so the
            // conversion is stored at once and not only on closing.
            QCOMPARE(vlmtest::readFile(path, QStringLiteral("SELECT subtype FROM vlm_tree WHERE oid=%1").arg(oid)).toInt(),
                     int(ktTopic::ft_PROJECT));
            // These edits are made with persistence on and without an explicit write, so the
            // setters themselves have to bring them to the file.
            t->prjRoot()->setStartDate(QDate(2033, 3, 4));
            t->prjRoot()->setBudget(12.5);
        }
        vlmtest::DataDbScope again(path);
        auto* t = dynamic_cast<ktTopic*>(again.db().findItem(oid));
        QVERIFY(t && t->hasPrjRoot());
        QCOMPARE(t->prjRoot()->startTime().date(), QDate(2033, 3, 4));
        QCOMPARE(t->prjRoot()->budget(), 12.5);
    }

    // Inside a unit of work (a merge step, bulk work) an edit whose row
    // write fails fails the unit: everything the unit wrote is rolled back,
    // and the edit does not wait to be written on its own afterwards.
    void editThatFailsInsideAUnitFailsTheUnit_data()
    {
        // Unlike the changes of the first table, these edits run with persistence on. Each has to
        // start its own row write on the named table, which the trigger then refuses.
        QTest::addColumn<QString>("table");
        QTest::addColumn<Change>("edit");
        QTest::newRow("item title") << "vlm_tree" << Change([](World& w) { w.a->setTitle(QStringLiteral("in unit")); });
        QTest::newRow("item position") << "vlm_tree" << Change([](World& w) {
            w.deep->parentTopic()->removeChild(w.deep);
            w.code->appendChild(w.deep);
        });
        QTest::newRow("note text") << "vlm_notes" << Change([](World& w) {
            w.caption->setContent(QStringLiteral("<p>in unit</p>"), QStringLiteral("in unit"));
        });
        QTest::newRow("image file") << "vlm_images"
                                    << Change([](World& w) { w.pic1->setFileName(QStringLiteral("in-unit.png")); });
        QTest::newRow("task duration") << "vlm_prj_details" << Change([](World& w) { w.task->setDuration(9.5); });
        QTest::newRow("project budget") << "vlm_prj" << Change([](World& w) { w.project->prjRoot()->setBudget(99); });
        QTest::newRow("word") << "vlm_words" << Change([](World& w) {
            w.word->setText(QStringLiteral("in unit"), QString(), QString());
        });
        QTest::newRow("word group") << "vlm_wgroups" << Change([](World& w) { w.group->setTitle(QStringLiteral("in unit")); });
    }

    void editThatFailsInsideAUnitFailsTheUnit()
    {
        QFETCH(QString, table);
        QFETCH(Change, edit);
        World w;
        w.fill();
        // Two dumps are kept: this one without the trigger, for the end of the test, and one with
        // it, for the state right after the unit.
        const QStringList before = vlmtest::dumpFile(w.path);
        w.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'refused by test'); "
                              "END")
                   .arg(table));
        const QStringList refusing = vlmtest::dumpFile(w.path);
        {
            // The log is declared before the unit and so is destroyed after it, which lets it also
            // catch messages from the unit's end.
            vlmtest::MessageCapture log;
            dbp::SqlTransaction unit(w.db->connection());
            QVERIFY(unit.isActive());
            // Work of the unit that succeeds, before and after the edit.
            QVERIFY(DbConfig::setValue(w.db->connection(), QStringLiteral("unit-probe"), 1));
            edit(w);
            // Work after the failed edit still succeeds. The failure is remembered by the unit and
            // comes out only at commit().
            QVERIFY(DbConfig::setValue(w.db->connection(), QStringLiteral("unit-probe-2"), 2));
            QVERIFY(!unit.commit());
            QVERIFY(log.contains(QStringLiteral("a write inside the unit failed")));
        }
        // The dump is taken after the unit is gone. It must match the one from before the unit, so
        // both probe values were rolled back along with the edit.
        QCOMPARE(vlmtest::dumpFile(w.path), refusing);
        // The report may arrive only once the event loop runs, so the check is repeated for a
        // while.
        QTRY_VERIFY(w.prompter.count(QStringLiteral("detailed")) >= 1);

        // Nothing of the edit waits: commits after the unit write nothing.
        w.exec(QStringLiteral("DROP TRIGGER refuse"));
        // The trigger is gone, so an edit still waiting in one of these seven queues would now be
        // written and show up in the last dump.
        for (bool (*commit)() : {dbp::commit_db_modifications, dbp::commitCommentModifications,
                                 dbp::commitImageModifications, dbp::commitProjectModifications,
                                 dbp::commitTaskModifications, dbp::commitWordGroupModifications,
                                 dbp::commitWordModifications})
            QVERIFY(commit());
        QCOMPARE(vlmtest::dumpFile(w.path), before);
    }

    // The recorder tells its caller; outside a unit the failed edit waits
    // and is written with the next change of its kind.
    void recorderReportsItsWrite()
    {
        World w;
        w.fill();
        // The WHEN clause limits the refusal to one row, so other items of the same table can
        // still be written.
        w.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON vlm_tree WHEN old.oid=%1 BEGIN "
                              "SELECT RAISE(ABORT, 'refused by test'); END")
                   .arg(w.a->id()));
        // With persistence on, setTitle would try the write itself. Switching it off leaves the
        // attempt to the direct call below, whose result is then visible.
        dbp::setPersistenceEnabled(false);
        w.a->setTitle(QStringLiteral("waits"));
        dbp::setPersistenceEnabled(true);
        QVERIFY(!dbp::setSyncModified(w.a, dbp::mk_TITLE, true));
        QVERIFY(dbp::setSyncModified(w.code, dbp::mk_TITLE, true)); // another item is written
        // The commit tries the waiting title again and fails while the trigger stands, although
        // the other item was written in between.
        QVERIFY(!dbp::commit_db_modifications());
        w.exec(QStringLiteral("DROP TRIGGER refuse"));
        QVERIFY(dbp::commit_db_modifications());
        QCOMPARE(w.read(select("title", "vlm_tree", "oid", w.a->id())).toString(), QStringLiteral("waits"));
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated moc code has to be included
// after it.
QTEST_MAIN(TstWriters)
#include "tst_writers.moc"
