// Every kind of object survives a write, a close and a load unchanged; each
// edit is in the file when its setter returns; nothing is written while
// persistence is off; a refused edit is reported and written later.
#include "db-dump.h"
#include "persistfixture.h"
#include "test-cases.h"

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
using persisttest::kHostile;

// A change of the world, and the statement that reads its effect as "1"
// (or as the value given) from the file.
using Change = std::function<void(World&)>;
using Probe = std::function<QString(World&)>;
// Declared so that a QVariant can hold the std::function, which is how addColumn() stores a cell
// of the table and QFETCH takes it out again.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Probe)

namespace {

QString itemColumn(ktItem* item, const QString& column)
{
    return QStringLiteral("SELECT ") + column + QStringLiteral(" FROM vlm_tree WHERE oid=") + QString::number(item->id());
}

// Asks every loaded object for a rewrite of its content and position.
void requestEverything(ktItem* item)
{
    // Content and position are requested separately. The rows are due with the ensurePersistant()
    // call that the test makes on the root once the walk is done.
    item->requestPersistance(snc::np_CONTENT);
    item->requestPersistance(snc::np_POS);
    for (snc::comment* c : item->comments()) {
        c->requestPersistance(snc::np_CONTENT);
        c->requestPersistance(snc::np_POS);
    }
    // Images are loaded on demand. Without this call, images() of a freshly opened item could miss
    // some, and their rows would escape the rewrite.
    item->ensureImagesLoaded();
    for (snc::image* i : item->images()) {
        i->requestPersistance(snc::np_CONTENT);
        i->requestPersistance(snc::np_POS);
    }
    // Links and extensions are asked for their content only; no position is requested for them.
    for (snc::dlink* l : item->links())
        l->requestPersistance(snc::np_CONTENT);
    for (snc::extension* e : item->extensions())
        e->requestPersistance(snc::np_CONTENT);
    // The recursion ends at items that are not topics. The cast below relies on each child of a
    // topic being a ktItem.
    if (auto* t = dynamic_cast<ktTopic*>(item))
        for (snc::cit* c : t->children())
            requestEverything(static_cast<ktItem*>(c));
}

} // namespace

// Each test fills a World of its own, so no edit, trigger or waiting change of one row reaches the
// next. The tests look at two sides: dumpModel() for the objects in memory, and dumpFile() or
// World::read() for what the file holds.
class TstRoundTrip : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    // Compares three states with the first dump: the world as built, as loaded, and as loaded
    // again after a forced rewrite. The second round is needed because a load that fills a field
    // wrongly may show only once the row is written from it.
    void everythingReadsBackEqual()
    {
        World w;
        w.fill();
        // The prompter collects the boxes shown to the user; none may have come up while the world
        // was stored.
        QCOMPARE(w.prompter.asked().size(), 0);
        const QStringList model = vlmtest::dumpModel(*w.db);
        const QStringList tables = vlmtest::dumpFile(w.path);
        // The world holds what it was built to hold.
        QVERIFY(model.filter(QStringLiteral("duration=2.5 cost=987654321.125")).size() == 1);
        // This number needs all 17 significant digits. At this size neighbouring doubles are
        // 0.03125 apart, so the quarter is held exactly, but a writer that rounds to 15 digits
        // would lose it. The next check does the same for 1/3 and 0.1, which have no exact binary
        // form.
        QVERIFY(model.filter(QStringLiteral("budget=250000000000000.25")).size() == 1);
        QVERIFY(model.filter(QStringLiteral("duration=0.33333333333333331 cost=0.10000000000000001")).size() == 1);
        QCOMPARE(model.filter(QStringLiteral("mdc=-1")).isEmpty(), false);
        QCOMPARE(w.longText->html().size(), 10000);

        // From here on the objects are reached through w.db, not through the members of the world
        // that fill() had set.
        w.reopen();
        const QStringList loaded = vlmtest::dumpModel(*w.db);
        QVERIFY2(loaded == model, qPrintable(vlmtest::firstDifference(model, loaded)));
        // Loading, and the loads on demand, wrote nothing.
        QCOMPARE(vlmtest::dumpFile(w.path), tables);

        // The row writers rewrite every row from the loaded objects; the
        // next load still finds everything as it was.
        requestEverything(w.db->root());
        // Word groups are reached through their manager and not by the walk from the root, so they
        // and their words need requests of their own.
        for (snc::cit* g : w.db->wordsGroupManager()->children()) {
            g->requestPersistance(snc::np_CONTENT);
            for (snc::word* word : static_cast<dbp::WordGroup*>(g)->words())
                word->requestPersistance(snc::np_CONTENT);
        }
        // The depth -1 sends the store down the whole tree; 0 would stop at the item itself.
        QVERIFY(w.db->root()->ensurePersistant(-1, ktItem::pf_ALL));
        QCOMPARE(w.prompter.asked().size(), 0);
        w.reopen();
        const QStringList rewritten = vlmtest::dumpModel(*w.db);
        QVERIFY2(rewritten == model, qPrintable(vlmtest::firstDifference(model, rewritten)));
    }

    // Each row gives an edit, a statement and the value it must read. An empty expected value
    // means that the statement is itself a comparison and must read 1. The probe runs after the
    // edit, so the ids and values it puts in the statement are those of the changed objects.
    void setterReachesTheFileAtOnce_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<QString>("expected");
        // Keeps only the pointer to the column text, so it must be given string literals, which
        // outlive the table. It reads w.a, so edits of other objects need a probe of their own.
        const auto item = [](const char* column) {
            return Probe([column](World& w) { return itemColumn(w.a, QLatin1String(column)); });
        };
        // The quote and the semicolon would end the string or the statement if the text were
        // pasted into SQL unescaped; the last character checks the encoding.
        QTest::newRow("title") << Change([](World& w) { w.a->setTitle(QStringLiteral("new; it's ✓")); })
                               << item("title") << QStringLiteral("new; it's ✓");
        QTest::newRow("to-do") << Change([](World& w) { w.a->setToDo(3, 70); })
                               << item("todo || '/' || todo_done") << QStringLiteral("3/70");
        // The expected value comes from the object's own hotspot(), so the row checks that file
        // and memory agree without knowing how the two numbers are packed.
        QTest::newRow("hotspot") << Change([](World& w) { w.deep->setHotspot(4, 2); })
                                 << Probe([](World& w) {
                                        return itemColumn(w.deep, QStringLiteral("hotspot=%1").arg(w.deep->hotspot()));
                                    })
                                 << QString();
        // An edit here must differ from what fill() stored, since the test also asks that the file
        // changed; this one needs w.a to start out retired.
        QTest::newRow("retired") << Change([](World& w) { w.a->setRetired(false); }) << item("retired")
                                 << QStringLiteral("0");
        QTest::newRow("colour") << Change([](World& w) { w.a->setColor(7); }) << item("color") << QStringLiteral("7");
        QTest::newRow("font") << Change([](World& w) { w.deep->toggleFontStyle(true, false, false); })
                              << Probe([](World& w) { return itemColumn(w.deep, QStringLiteral("font_attr")); })
                              << QStringLiteral("1");
        // The topic leaves its old parent before it joins the new one. Parent and index are
        // checked in one expression, so a row with only one of them updated reads 0.
        QTest::newRow("move") << Change([](World& w) {
            ktItem* moved = w.deep;
            static_cast<ktTopic*>(moved->parent())->removeChild(moved);
            w.code->appendChild(moved);
        }) << Probe([](World& w) {
            return itemColumn(w.deep, QStringLiteral("pid=%1 AND pindex=%2").arg(w.code->id()).arg(w.deep->pindex()));
        }) << QString();
        QTest::newRow("outline label") << Change([](World& w) { w.a->setOutlineLabelStyle(ktTopic::ls_DECIMAL); })
                                       << Probe([](World& w) {
                                              return itemColumn(
                                                  w.a, QStringLiteral("outline_label=%1").arg(w.a->outlineLabelCode()));
                                          })
                                       << QString();
        QTest::newRow("graph configuration") << Change([](World& w) { w.a->setGConfig(4); }) << item("gconfig")
                                             << QStringLiteral("4");
        QTest::newRow("card geometry") << Change([](World& w) { w.a->setCardGeometry(QRect(1, 2, 300, 200)); })
                                       << Probe([](World& w) {
                                              return itemColumn(
                                                  w.a, QStringLiteral("pgeometry=%1").arg(w.a->cardGeometryRaw()));
                                          })
                                       << QString();
        QTest::newRow("note text") << Change([](World& w) {
            w.longText->setHtml(QStringLiteral("<p>it's; changed</p>"), QStringLiteral("it's; changed"));
        }) << Probe([](World& w) {
            return QStringLiteral("SELECT note_text || '|' || note_plain_text FROM vlm_notes WHERE nid=%1")
                .arg(w.longText->id());
        }) << QStringLiteral("<p>it's; changed</p>|it's; changed");
        QTest::newRow("image file") << Change([](World& w) { w.pic1->setFileName(QStringLiteral("new; it's.png")); })
                                    << Probe([](World& w) {
                                           return QStringLiteral("SELECT file_name FROM vlm_images WHERE im_id=%1")
                                               .arg(w.pic1->id());
                                       })
                                    << QStringLiteral("new; it's.png");
        // Setting the index is followed by markMoved(), which commits the new position.
        QTest::newRow("image position") << Change([](World& w) {
            w.pic1->setPindex(5000);
            w.pic1->markMoved();
        }) << Probe([](World& w) {
            return QStringLiteral("SELECT imindex FROM vlm_images WHERE im_id=%1").arg(w.pic1->id());
        }) << QStringLiteral("5000");
        // 3.25 is exact in binary, so its text form can be compared directly.
        QTest::newRow("task duration") << Change([](World& w) { w.task->setDuration(3.25); })
                                       << Probe([](World& w) {
                                              return QStringLiteral("SELECT duration FROM vlm_prj_details WHERE oid=%1")
                                                  .arg(w.c->id());
                                          })
                                       << QStringLiteral("3.25");
        // 1234567.891 has no exact binary form, so the comparison is left to SQL, number against
        // number, and does not depend on how a double is printed.
        QTest::newRow("task cost") << Change([](World& w) { w.task->setCost(1234567.891); })
                                   << Probe([](World& w) {
                                          return QStringLiteral("SELECT cost=1234567.891 FROM vlm_prj_details WHERE oid=%1")
                                              .arg(w.c->id());
                                      })
                                   << QString();
        // The seconds are taken from the object's start time, so the row holds in any time zone.
        QTest::newRow("project start") << Change([](World& w) { w.project->prjRoot()->setStartDate(QDate(2030, 1, 2)); })
                                       << Probe([](World& w) {
                                              return QStringLiteral("SELECT start_time=%1 FROM vlm_prj WHERE oid=%2")
                                                  .arg(w.project->prjRoot()->startTime().toSecsSinceEpoch())
                                                  .arg(w.project->id());
                                          })
                                       << QString();
        // The half is exact in a double of this size, but a writer with six significant digits
        // would store 1e+12 and the probe would read 0.
        QTest::newRow("project budget") << Change([](World& w) { w.project->prjRoot()->setBudget(1e12 + 0.5); })
                                        << Probe([](World& w) {
                                               return QStringLiteral("SELECT budget=1000000000000.5 FROM vlm_prj WHERE oid=%1")
                                                   .arg(w.project->id());
                                           })
                                        << QString();
        // The expected time counts on the test clock standing at 1700000000 before the advance:
        // 1700000000 + 3600 = 1700003600.
        QTest::newRow("code sync time") << Change([](World& w) {
            w.clock.advance(3600);
            w.code->codeRoot()->updateSyncTime();
        }) << Probe([](World& w) {
            return QStringLiteral("SELECT sync_time=1700003600 FROM vlm_cprj WHERE oid=%1").arg(w.code->id());
        }) << QString();
        QTest::newRow("group name") << Change([](World& w) { w.group->setTitle(QStringLiteral("verbs; it's")); })
                                    << Probe([](World& w) {
                                           return QStringLiteral("SELECT gname FROM vlm_wgroups WHERE wgid=%1")
                                               .arg(w.group->id());
                                       })
                                    << QStringLiteral("verbs; it's");
        // The mask 16777215 (0xFFFFFF) drops the alpha byte, which leaves 1 * 65536 + 2 * 256 + 3
        // = 66051. The second style flag alone gives 2.
        QTest::newRow("group style") << Change([](World& w) { w.group->setStyle(false, true, false, QColor(1, 2, 3)); })
                                     << Probe([](World& w) {
                                            return QStringLiteral("SELECT font_attr || '/' || (color & 16777215) FROM "
                                                                  "vlm_wgroups WHERE wgid=%1")
                                                .arg(w.group->id());
                                        })
                                     << QStringLiteral("2/66051");
        QTest::newRow("group active") << Change([](World& w) { w.group->setActive(true); })
                                      << Probe([](World& w) {
                                             return QStringLiteral("SELECT active FROM vlm_wgroups WHERE wgid=%1")
                                                 .arg(w.group->id());
                                         })
                                      << QStringLiteral("1");
        // A "%1" in the text would be replaced by a later arg() if the statement were built that
        // way. In SQL, || gives NULL as soon as one part is NULL, so a column left unset fails the
        // row too.
        QTest::newRow("word text") << Change([](World& w) {
            w.word->setText(QStringLiteral("new"), QStringLiteral("it's"), QStringLiteral("%1; \"x\""));
        }) << Probe([](World& w) {
            return QStringLiteral("SELECT word || '|' || context || '|' || translation FROM vlm_words WHERE wid=%1")
                .arg(w.word->id());
        }) << QStringLiteral("new|it's|%1; \"x\"");
    }

    void setterReachesTheFileAtOnce()
    {
        QFETCH(Change, change);
        QFETCH(Probe, probe);
        QFETCH(QString, expected);
        World w;
        w.fill();
        // Taken after fill(), so that a difference later on comes from the edit alone.
        const QStringList before = vlmtest::dumpFile(w.path);
        change(w);
        // Read by another connection, with nothing saved explicitly.
        const QVariant seen = w.read(probe(w));
        // An invalid value means the statement failed or found no row; checked first, so that the
        // message shows the statement and not just an empty string.
        QVERIFY2(seen.isValid(), qPrintable(probe(w)));
        if (expected.isEmpty())
            QCOMPARE(seen.toString(), QStringLiteral("1"));
        else
            QCOMPARE(seen.toString(), expected);
        // The probe alone would also pass for an edit that sets what the row already held.
        QVERIFY(vlmtest::dumpFile(w.path) != before);
        QCOMPARE(w.prompter.asked().size(), 0);
    }

    // Shares the table above, so a setter added there is tested with persistence off as well.
    void nothingIsWrittenWhilePersistenceIsOff_data() { setterReachesTheFileAtOnce_data(); }

    void nothingIsWrittenWhilePersistenceIsOff()
    {
        QFETCH(Change, change);
        World w;
        w.fill();
        const QStringList before = vlmtest::dumpFile(w.path);
        const QStringList model = vlmtest::dumpModel(*w.db);
        // The switch is global, not part of the world. No check stands between off and on, because
        // a failed one returns from the function and would leave persistence off for the tests
        // that follow.
        dbp::setPersistenceEnabled(false);
        change(w);
        dbp::setPersistenceEnabled(true);
        // Compared after the switch is on again, so it also shows that turning it on does not
        // write the skipped edit.
        QCOMPARE(vlmtest::dumpFile(w.path), before);
        // The model did change; only the file did not.
        QVERIFY(vlmtest::dumpModel(*w.db) != model);
    }

    // Both edits of a row must update the named table, where the trigger sits. The probe looks for
    // the effect of the first edit only and must read 0 until that is written.
    void refusedEditIsReportedAndWrittenLater_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<Change>("refused");
        QTest::addColumn<Change>("later");
        QTest::addColumn<Probe>("probe");
        // The later edit runs twice, so it appends to the current title: "x" becomes "x+" and then
        // "x++", a new value each time.
        QTest::newRow("item") << QStringLiteral("vlm_tree")
                              << Change([](World& w) { w.a->setTitle(QStringLiteral("first; try")); })
                              << Change([](World& w) { w.deep->setTitle(w.deep->title() + QLatin1Char('+')); })
                              << Probe([](World& w) { return itemColumn(w.a, QStringLiteral("title='first; try'")); });
        QTest::newRow("note") << QStringLiteral("vlm_notes") << Change([](World& w) {
            w.caption->setHtml(QStringLiteral("<i>kept</i>"), QStringLiteral("kept"));
        }) << Change([](World& w) { w.longText->setHtml(w.longText->html() + QLatin1Char('+'), QStringLiteral("x")); })
                              << Probe([](World& w) {
                                     return QStringLiteral("SELECT note_plain_text='kept' FROM vlm_notes WHERE nid=%1")
                                         .arg(w.caption->id());
                                 });
        QTest::newRow("task") << QStringLiteral("vlm_prj_details")
                              << Change([](World& w) { w.task->setCost(42.5); })
                              << Change([](World& w) { w.d->prjExt()->setDuration(9); })
                              << Probe([](World& w) {
                                     return QStringLiteral("SELECT cost=42.5 FROM vlm_prj_details WHERE oid=%1")
                                         .arg(w.c->id());
                                 });
        // Here both edits change the same word, so the later one passes "kept" again and only the
        // context grows.
        QTest::newRow("word") << QStringLiteral("vlm_words") << Change([](World& w) {
            w.word->setText(QStringLiteral("kept"), QString(), QString());
        }) << Change([](World& w) { w.word->setText(QStringLiteral("kept"), w.word->context() + QLatin1Char('+'), QString()); })
                              << Probe([](World& w) {
                                     return QStringLiteral("SELECT word='kept' FROM vlm_words WHERE wid=%1")
                                         .arg(w.word->id());
                                 });
    }

    void refusedEditIsReportedAndWrittenLater()
    {
        QFETCH(QString, table);
        QFETCH(Change, refused);
        QFETCH(Change, later);
        QFETCH(Probe, probe);
        World w;
        w.fill();
        vlmtest::MessageCapture log;
        // The trigger is made after fill(), whose own updates it would refuse. RAISE(ABORT) undoes
        // the statement and hands its text to the caller, which is how "refused by test" gets into
        // the box checked below.
        w.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'refused by "
                              "test'); END")
                   .arg(table));
        refused(w);
        // A 0, unlike an empty result, shows that the row is there and still holds another value.
        QCOMPARE(w.read(probe(w)).toString(), QStringLiteral("0"));
        QCOMPARE(w.prompter.count(QStringLiteral("detailed")), 1);
        QCOMPARE(w.prompter.last().title, QStringLiteral("SQL VLM_ERROR"));
        QVERIFY(w.prompter.last().text.contains(QStringLiteral("refused by test")));
        QVERIFY(log.contains(QStringLiteral("SQL-VLM_ERROR")));

        // Still refused: the waiting change and the new one fail together,
        // with one box for the edit.
        later(w);
        QCOMPARE(w.prompter.count(QStringLiteral("detailed")), 2);
        QCOMPARE(w.read(probe(w)).toString(), QStringLiteral("0"));

        // Dropping the trigger writes nothing by itself; it is the commit of the next edit that
        // takes the waiting change along.
        w.exec(QStringLiteral("DROP TRIGGER refuse"));
        later(w);
        QCOMPARE(w.read(probe(w)).toString(), QStringLiteral("1"));
        // Still the two boxes from before: the edit that succeeds adds none.
        QCOMPARE(w.prompter.count(QStringLiteral("detailed")), 2);
    }

    void waitingEditOfAClosedDatabaseIsDropped()
    {
        World w;
        w.fill();
        w.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON vlm_tree BEGIN SELECT RAISE(ABORT, 'no'); END"));
        w.a->setTitle(QStringLiteral("never written"));
        // A trigger is stored in the database file and would outlast the reopen, so it has to go
        // now or the last edit would be refused too.
        w.exec(QStringLiteral("DROP TRIGGER refuse"));
        w.reopen();
        // Capturing starts after the reopen, so the message looked for below cannot stem from the
        // refused edit or the close.
        vlmtest::MessageCapture log;
        // The next edit finds the waiting one without its database: it goes,
        // with its reference, and the new edit is written.
        auto* first = static_cast<ktItem*>(w.db->root()->childAt(0));
        first->setTitle(QStringLiteral("written"));
        QVERIFY(log.contains(QStringLiteral("expected DB")));
        QCOMPARE(w.read(itemColumn(first, QStringLiteral("title"))).toString(), QStringLiteral("written"));
    }
};

// Supplies main() and runs the private slots. The moc output is included below because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TstRoundTrip)
#include "tst_roundtrip.moc"
