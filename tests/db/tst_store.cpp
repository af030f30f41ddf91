// Storing new objects: the columns written, the sync-column rule, note keys,
// numbers without loss, and refusals that leave the file as it was.
#include "datadb.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "dbfixture.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/words.h"
#include "testsupport.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace dbtest;
using vlmtest::addTopic;

namespace {

// A title with both kinds of quote, semicolons and a comment mark. Pasted into a statement as
// text, its first apostrophe would end the literal early. Reading it back unchanged shows that it
// travelled as data.
const QString kHostile = QStringLiteral("it's; \"x\"'); DROP TABLE vlm_tree; --");

// One row of a table by its key, as a record (empty when none).
QSqlRecord rowOf(QSqlDatabase& db, const QString& table, const QString& key, int id)
{
    QSqlQuery q(db);
    // A placeholder can stand only for a value, so the table and column names are pasted in and
    // must be literals from the test itself. The id is bound.
    q.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2=?").arg(table, key));
    q.addBindValue(id);
    // A query starts before its first row, so next() has to succeed before record() holds values.
    // With the empty record, toInt() gives 0 and isNull() gives true for any column, so a test
    // needs at least one non-zero comparison to notice a missing row.
    if (!q.exec() || !q.next())
        return QSqlRecord();
    return q.record();
}

} // namespace

// Each slot opens its own database and declares the prompter before LoadDb. Locals are destroyed
// in reverse order, so the prompter still stands while the database closes.
class TstStore : public QObject {
    Q_OBJECT

private:
    // One instance serves all slots. A test that opens its file twice has to keep the path,
    // because next() is asked for a new one each time.
    TempFiles m_files;

private slots:
    // Qt Test runs init() before each test function, so a database name set by one test does not
    // carry over into the next.
    void init() { dbp::setCurrentDBName(QStringLiteral("default")); }

    void plainItemWritesOnlyItsBaseColumns()
    {
        vlmtest::ScriptedPrompter prompter;
        // The clock is fixed before the topic is made, so that mod_time below can be compared with
        // an exact number instead of a range.
        vlmtest::FixedClock clock(1700000000);
        LoadDb d(m_files.next());
        QVERIFY(d.db.loadTree());
        ktTopic* t = addTopic(d.db.root(), kHostile);
        QVERIFY(t->ensurePersistant(-1, ktItem::pf_ALL));
        QVERIFY(t->id() > 0);
        // Storing also registers the item: the database finds the same object, not a copy, under
        // its new id.
        QCOMPARE(d.db.findItem(t->id()), static_cast<ktItem*>(t));

        const QSqlRecord r = rowOf(d.db.connection(), QStringLiteral("vlm_tree"), QStringLiteral("oid"), t->id());
        // A topic directly under the root is written with parent 0. The root has no row of its
        // own, which is why the row counts further down include only topics.
        QCOMPARE(r.value("pid").toInt(), 0);
        QCOMPARE(r.value("otype").toInt(), 1);
        QCOMPARE(r.value("pindex").toInt(), t->pindex());
        QCOMPARE(r.value("title").toString(), kHostile);
        QCOMPARE(r.value("mod_time").toLongLong(), 1700000000LL);
        QCOMPARE(r.value("is_expanded").toInt(), 0);
        QCOMPARE(r.value("subtype").toInt(), 0);
        // 4294967295 is 2^32 - 1, all 32 bits set. It does not fit a signed int, so the column is
        // read as a 64-bit number.
        QCOMPARE(r.value("gconfig").toLongLong(), 4294967295LL);
        // Optional attributes that were never set stay NULL. isNull() is also true for a column
        // the record does not have, so these names must follow the schema or the check proves
        // nothing. The column name is the failure message.
        for (const char* c : {"todo", "todo_done", "hotspot", "retired", "font_attr", "color", "syid", "pgeometry"})
            QVERIFY2(r.isNull(c), c);
        // Unset counters are written unset, not left to read back as 0.
        QCOMPARE(r.value("mdc").toLongLong(), 4294967295LL);
        QCOMPARE(r.value("mvc").toLongLong(), 4294967295LL);
        QCOMPARE(prompter.asked().size(), 0);
    }

    void markedItemRoundTrips()
    {
        vlmtest::ScriptedPrompter prompter;
        const QString path = m_files.next();
        // These outlive the inner block because the first database is closed before the second one
        // opens, and the expected values must survive it.
        int oid = -1;
        int hotspot = 0;
        quint8 font = 0;
        {
            // The block ends the first LoadDb, so the second one has to read everything from the
            // file and cannot lean on objects still in memory.
            LoadDb d(path);
            QVERIFY(d.db.loadTree());
            ktTopic* t = addTopic(d.db.root(), QStringLiteral("marked"));
            t->setToDo(2, 40);
            t->setHotspot(2, 1);
            t->setRetired(true);
            t->setColor(5);
            t->toggleFontStyle(true, false, true);
            t->setExpanded(true);
            t->setSyid(QStringLiteral("1A-2B"));
            t->setMdc(7);
            // -1 is the unset counter. It is written as 4294967295, the same 32 bits read as
            // unsigned, and must come back as -1 after loading; the 7 beside it passes through
            // unchanged.
            t->setMvc(-1);
            // Taken from the object before storing, so the test demands that both values survive
            // the round trip without fixing how the setters encode them.
            hotspot = t->hotspot();
            font = t->fontAttr();
            QVERIFY(t->ensurePersistant(-1, ktItem::pf_ALL));
            oid = t->id();
            const QSqlRecord r = rowOf(d.db.connection(), QStringLiteral("vlm_tree"), QStringLiteral("oid"), oid);
            QCOMPARE(r.value("syid").toString(), QStringLiteral("1A-2B"));
            QCOMPARE(r.value("mdc").toInt(), 7);
            QCOMPARE(r.value("mvc").toLongLong(), 4294967295LL);
        }
        LoadDb again(path, QStringLiteral("again"));
        QVERIFY(again.db.loadTree());
        ktTopic* t = again.topic(oid);
        QVERIFY(t);
        QCOMPARE(t->title(), QStringLiteral("marked"));
        QCOMPARE(t->toDo(), 2);
        QCOMPARE(t->toDoDonePercent(), 40);
        QCOMPARE(t->hotspot(), hotspot);
        QVERIFY(t->isRetired());
        // QCOMPARE wants the same type on both sides, hence the cast.
        QCOMPARE(int(t->color()), 5);
        QCOMPARE(t->fontAttr(), font);
        QVERIFY(t->isExpanded());
        QCOMPARE(t->syid(), QStringLiteral("1A-2B"));
        QCOMPARE(t->mdc(), 7);
        QCOMPARE(t->mvc(), -1);
    }

    void onlyAValidIdentityIsWritten()
    {
        vlmtest::ScriptedPrompter prompter;
        LoadDb d(m_files.next());
        QVERIFY(d.db.loadTree());
        ktTopic* t = addTopic(d.db.root(), QStringLiteral("no dash"));
        // No dash, unlike the 1A-2B that markedItemRoundTrips gets written. The identity alone is
        // left out: storing still succeeds, the column is NULL, and both counters are written as
        // usual.
        t->setSyid(QStringLiteral("ABC"));
        t->setMdc(5);
        t->setMvc(6);
        QVERIFY(t->ensurePersistant(-1, ktItem::pf_ALL));
        const QSqlRecord r = rowOf(d.db.connection(), QStringLiteral("vlm_tree"), QStringLiteral("oid"), t->id());
        QVERIFY(r.isNull("syid"));
        QCOMPARE(r.value("mdc").toInt(), 5);
        QCOMPARE(r.value("mvc").toInt(), 6);
    }

    void notesOfANewItemAndANoteOnItsOwn()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        LoadDb d(m_files.next());
        QVERIFY(d.db.loadTree());
        auto* t = new ktTopic(QStringLiteral("with notes"));
        // The notes are attached while the topic has neither a place in the tree nor an id. One
        // ensurePersistant call on the topic must therefore create its row first and give that new
        // id to the three note rows.
        for (int i = 1; i <= 3; ++i)
            t->addComment(new ktComment(QStringLiteral("<p>it's %1; ok</p>").arg(i), QStringLiteral("it's %1").arg(i)));
        QVERIFY(d.db.root()->appendChild(t));
        QVERIFY(t->ensurePersistant(-1, ktItem::pf_ALL));
        QSqlQuery q(d.db.connection());
        // Sorted by row id, so the rows come in the order they were made, and the loop also proves
        // that this order matches the order of the list.
        QVERIFY(q.exec(QStringLiteral("SELECT nindex, note_text, note_plain_text, oid, image_id FROM vlm_notes ORDER BY nid")));
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(q.next());
            // Keys are handed out in steps of 1000: 1000, 2000 and 3000 for the three notes.
            QCOMPARE(q.value(0).toInt(), i * 1000);
            QCOMPARE(q.value(1).toString(), QStringLiteral("<p>it's %1; ok</p>").arg(i));
            QCOMPARE(q.value(2).toString(), QStringLiteral("it's %1").arg(i));
            QCOMPARE(q.value(3).toInt(), t->id());
            QVERIFY(q.value(4).isNull());
        }
        // Exactly three rows, so no note was written twice.
        QVERIFY(!q.next());
        auto* first = dynamic_cast<ktComment*>(t->comments().front());
        QCOMPARE(d.db.commentById(first->id()), first);

        // A further note stored on its own goes after the others.
        auto* more = new ktComment(QStringLiteral("<p>four</p>"), QStringLiteral("four"));
        // Attached before it is stored, because the row needs the owner's id and the key depends
        // on the notes already there: the last has 3000, so this one gets 3000 + 1000 = 4000, in
        // the row and in the object alike.
        t->addComment(more);
        QVERIFY(dbp::storeNewComment(&d.db, more));
        QCOMPARE(rowOf(d.db.connection(), QStringLiteral("vlm_notes"), QStringLiteral("nid"), more->id())
                     .value("nindex").toInt(),
                 4000);
        QCOMPARE(more->pindex(), 4000);
        QVERIFY(!log.contains(QStringLiteral("Multiple comments not supported")));
    }

    void linksImagesAndExtensions()
    {
        vlmtest::ScriptedPrompter prompter;
        LoadDb d(m_files.next());
        QVERIFY(d.db.loadTree());
        vlmtest::MessageCapture log;
        ktTopic* a = addTopic(d.db.root(), QStringLiteral("a"));
        ktTopic* b = addTopic(d.db.root(), QStringLiteral("b"));
        // Both ends of a link need a row first, since the link row holds the two topic ids.
        QVERIFY(a->ensurePersistant(0, 0) && b->ensurePersistant(0, 0));

        auto* link = new ktLink(b);
        // The constructor names the target and addLink the owner. In the row the owner a becomes
        // oid and the target b becomes depend_oid; swapping them would turn the dependency round.
        a->addLink(link);
        QVERIFY(dbp::storeNewLink(&d.db, link));
        QSqlRecord r = rowOf(d.db.connection(), QStringLiteral("vlm_dlinks"), QStringLiteral("dlid"), link->id());
        QCOMPARE(r.value("oid").toInt(), a->id());
        QCOMPARE(r.value("depend_oid").toInt(), b->id());
        QCOMPARE(d.db.findLink(link->id()), link);

        // Quotes and semicolons again, this time in a file name and a URL, both of which must come
        // back character for character.
        auto* img = new ktImageAttachment(QStringLiteral("it's;1.png"), QStringLiteral("http://x.example/a?b=1;c='2'"));
        QVERIFY(a->insertImage(0, img));
        QVERIFY(dbp::storeNewImage(&d.db, img));
        r = rowOf(d.db.connection(), QStringLiteral("vlm_images"), QStringLiteral("im_id"), img->id());
        QCOMPARE(r.value("file_name").toString(), QStringLiteral("it's;1.png"));
        QCOMPARE(r.value("source_ref").toString(), QStringLiteral("http://x.example/a?b=1;c='2'"));
        QCOMPARE(r.value("oid").toInt(), a->id());
        QCOMPARE(d.db.findImage(img->id()), img);

        // Called with null, setPrjExt returns an extension to fill in. Its row has no id of its
        // own to look up here: it is found by the oid of its topic.
        ktPrjExt* task = a->setPrjExt(nullptr);
        task->setCost(1.23456789);
        task->setDuration(2.5);
        QVERIFY(dbp::storeNewTaskDetails(&d.db, task));
        QVERIFY(task->isStored());
        r = rowOf(d.db.connection(), QStringLiteral("vlm_prj_details"), QStringLiteral("oid"), a->id());
        // Six significant digits, a common default when a double is turned into text, would leave
        // 1.23457 and fail here.
        QCOMPARE(r.value("cost").toDouble(), 1.23456789); // no digits lost
        QCOMPARE(r.value("duration").toDouble(), 2.5);
        // Checked at this point because the refusal below adds its own line to the same log.
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));

        // A link to an item without a row is refused; nothing is written.
        ktTopic* unstored = addTopic(d.db.root(), QStringLiteral("unstored"));
        auto* dangling = new ktLink(unstored);
        // The owner b has a row, so the missing row of the target is the only ground for refusal.
        // The count of 1 afterwards is the link from a to b.
        b->addLink(dangling);
        QVERIFY(!dbp::storeNewLink(&d.db, dangling));
        QVERIFY(log.contains(QStringLiteral("expected valid depend id")));
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_dlinks"), d.db.connection()), 1);
    }

    void itemPlacedWithoutAKeyGetsOneFromItsNeighbours()
    {
        vlmtest::ScriptedPrompter prompter;
        LoadDb d(m_files.next());
        // The rows go into the file before loadTree, so that they are loaded as neighbours with
        // the keys 1000 and 2000.
        d.row(1, 0, 1000, QStringLiteral("first"));
        d.row(2, 0, 2000, QStringLiteral("last"));
        QVERIFY(d.db.loadTree());
        vlmtest::MessageCapture log;
        // As a merge places a clone: in the list, but without a key.
        auto* middle = new ktTopic(QStringLiteral("middle"));
        // The qualified name calls the base class version directly, past any override in ktTopic.
        // That is how the topic gets into the list while its key stays -1.
        d.db.root()->snc::cit::insertChild(1, middle);
        QCOMPARE(middle->pindex(), -1);
        QVERIFY(dbp::storeNewItem(&d.db, middle));
        // Strictly between the neighbours: an equal key would leave the order of the two open at
        // the next load. The row must hold the same key as the object.
        QVERIFY(middle->pindex() > 1000 && middle->pindex() < 2000);
        QCOMPARE(rowOf(d.db.connection(), QStringLiteral("vlm_tree"), QStringLiteral("oid"), middle->id())
                     .value("pindex").toInt(),
                 middle->pindex());
        QVERIFY(log.errors().isEmpty());
    }

    void wordGroupColourIsUnsigned()
    {
        vlmtest::ScriptedPrompter prompter;
        LoadDb d(m_files.next());
        QVERIFY(d.db.loadTree());
        // createGroup writes the row by itself; there is no separate store call, and the id is
        // valid on return.
        dbp::WordGroup* g = d.db.wordsGroupManager()->createGroup(QStringLiteral("it's; verbs"));
        QVERIFY(g->id() > 0);
        const QSqlRecord r = rowOf(d.db.connection(), QStringLiteral("vlm_wgroups"), QStringLiteral("wgid"), g->id());
        QCOMPARE(r.value("gname").toString(), QStringLiteral("it's; verbs"));
        // rgba() is an unsigned 32-bit number with alpha in the top byte. Opaque black is
        // 0xff000000 = 4278190080; forced through a signed int it would turn into -16777216, which
        // the check for a positive value catches.
        QCOMPARE(r.value("color").toLongLong(), qint64(g->color().rgba()));
        QVERIFY(r.value("color").toLongLong() > 0);
    }

    void refusalsLeaveTheFileAlone()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        LoadDb d(m_files.next());
        QVERIFY(d.db.loadTree());
        ktTopic* stored = addTopic(d.db.root(), QStringLiteral("stored"));
        QVERIFY(stored->ensurePersistant(0, 0));
        // The topic already has its id, so storing it as new again would make a second row for one
        // object.
        QVERIFY(!dbp::storeNewItem(&d.db, stored));
        QVERIFY(log.contains(QStringLiteral("dbp::storeNewItem - the id should not be initialized")));

        // A child of a parent without a row would be an orphan next time.
        auto* parent = new ktTopic(QStringLiteral("parent"));
        auto* child = new ktTopic(QStringLiteral("child"));
        // Neither topic is in the tree, and the parent has no id that could be written as the
        // child's pid.
        parent->appendChild(child);
        QVERIFY(!dbp::storeNewItem(&d.db, child));
        QVERIFY(log.contains(QStringLiteral("dbp::storeNewItem - the parent id not initialized")));
        parent->release();

        auto* loose = new ktTopic(QStringLiteral("loose"));
        QVERIFY(!dbp::storeNewItem(&d.db, loose));
        QVERIFY(log.contains(QStringLiteral("dbp::storeNewItem - invalid parent pointer")));
        loose->release();
        // The one row belongs to the topic stored at the start; none of the three refusals added
        // any.
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree"), d.db.connection()), 1);

        // An image row under an item without one would never load again.
        auto* unstored = new ktTopic(QStringLiteral("unstored"));
        auto* img = new ktImageAttachment(QStringLiteral("a.png"), QString());
        // The base class version again, so that the image has an owner although that owner was
        // never stored.
        QVERIFY(unstored->snc::cit::insertImage(0, img));
        QVERIFY(!dbp::storeNewImage(&d.db, img));
        QVERIFY(log.contains(QStringLiteral("storeNewImage - the owner id not initialized")));
        QCOMPARE(img->id(), -1);
        unstored->release();
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_images"), d.db.connection()), 0);

        // A topic deleted while a row or a command still holds it keeps no
        // id (the next row made may be given it): neither a new child nor
        // one moved in is written, under it or under the id it had.
        ktTopic* gone = addTopic(d.db.root(), QStringLiteral("gone"));
        ktTopic* moved = addTopic(d.db.root(), QStringLiteral("moved"));
        QVERIFY(d.db.root()->ensurePersistant(1, ktItem::pf_ALL));
        // Kept in a variable because remove() resets the id to -1, and the queries below still
        // look for rows under the old number.
        const int goneId = gone->id();
        // The extra references keep both objects alive once the tree lets go of them. They are
        // given back by the two release() calls at the end.
        gone->addRef();
        moved->addRef();
        QVERIFY(gone->remove(true));
        QCOMPARE(gone->id(), -1);
        auto* late = new ktTopic(QStringLiteral("late"));
        QVERIFY(gone->appendChild(late));
        // The list accepts the new child, but writing is refused because the parent no longer
        // belongs to a database. The child keeps id -1.
        QVERIFY(!gone->ensurePersistant(1, ktItem::pf_ALL));
        QVERIFY(log.contains(QStringLiteral("ktItem::ensurePersistant - expected valid parent dataDB object")));
        QCOMPARE(late->id(), -1);
        QVERIFY(d.db.root()->removeChild(moved));
        QVERIFY(gone->appendChild(moved));
        QVERIFY(log.contains(QStringLiteral("the parent is not in the tree")));
        // Marks the changed position as still to be written, so that the call below really
        // attempts a write instead of finding nothing to do.
        moved->requestPersistance(snc::np_POS);
        // The refusal of the late child has already logged this text, so log.contains() would pass
        // without a new refusal. Counting before and after shows that this call added exactly one
        // line.
        const auto refusals = [&log] {
            return log.errors().filter(QStringLiteral("expected valid parent dataDB object")).size();
        };
        const int before = refusals();
        QVERIFY(!moved->ensurePersistant(0, 0));
        QCOMPARE(refusals(), before + 1);
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree WHERE pid=%1").arg(goneId), d.db.connection()), 0);
        // The row of the moved topic still names its old parent 0: in the file the move never
        // happened.
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT pid FROM vlm_tree WHERE oid=%1").arg(moved->id()), d.db.connection()), 0);
        moved->release();
        gone->release();
        QCOMPARE(prompter.asked().size(), 0);
    }

    // A stored extension whose owner lost its database has nowhere to write
    // a change: refused with a line, never a crash.
    void extensionOfAnItemWithoutDatabase()
    {
        vlmtest::ScriptedPrompter prompter;
        LoadDb d(m_files.next());
        QVERIFY(d.db.loadTree());
        ktTopic* t = addTopic(d.db.root(), QStringLiteral("task"));
        // Setting a duration is enough to give the topic an extension, which is then stored
        // together with the topic.
        t->setTaskDuration(2.0);
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
        ktPrjExt* ext = t->prjExt();
        QVERIFY(ext && ext->isStored());
        // detachRoot hands the tree to the caller, who must release it at the end. The extension
        // stays reachable through the topic, but the way to its database is gone.
        RootTopic* root = d.db.detachRoot();
        vlmtest::MessageCapture log;
        QVERIFY(ext->ensurePersistant()); // nothing to write
        // With a change pending the same call must now fail, while the call before it succeeded
        // without a database because nothing was waiting.
        ext->requestPersistance(snc::np_CONTENT);
        QVERIFY(!ext->ensurePersistant());
        QVERIFY(log.contains(QStringLiteral("expected data DB")));
        root->release();
    }

    // A link bound to row id 0 (a row of an old file) is taken out of the
    // map as it was put in.
    void linkOfRowZeroIsUnregistered()
    {
        vlmtest::ScriptedPrompter prompter;
        LoadDb d(m_files.next());
        d.row(1, 0, 1000, QStringLiteral("a"));
        d.row(2, 0, 2000, QStringLiteral("b"));
        QVERIFY(d.db.loadTree());
        vlmtest::MessageCapture log;
        {
            auto* link = new ktLink(d.topic(2));
            // Registers the link under id 0 without writing a row. 0 has to count as a real id
            // here: a test for ids above 0 would skip the removal on release and leave the map
            // pointing at a destroyed link.
            link->setDbRecord(&d.db, 0);
            QCOMPARE(d.db.findLink(0), link);
            // The link was never added to a topic, so this gives up the only reference the test
            // holds.
            link->release();
        }
        QVERIFY(!d.db.findLink(0));
        QVERIFY(!log.contains(QStringLiteral("id not found")));
    }

    void cardGeometry()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        LoadDb d(m_files.next());
        QVERIFY(d.db.loadTree());
        ktTopic* t = addTopic(d.db.root(), QStringLiteral("card"));
        QVERIFY(t->ensurePersistant(0, 0));
        // The geometry goes into the row at once; no ensurePersistant call follows before the row
        // is read.
        t->setCardGeometry(QRect(10, 20, 300, 200));
        const QSqlRecord r = rowOf(d.db.connection(), QStringLiteral("vlm_tree"), QStringLiteral("oid"), t->id());
        QCOMPARE(r.value("pgeometry").toLongLong(), t->cardGeometryRaw());
        // Guards the comparison above: a NULL column also reads as 0, so two zeros would match
        // without anything having been written.
        QVERIFY(t->cardGeometryRaw() != 0);

        auto* unstored = new ktTopic(QStringLiteral("unstored"));
        // Without a row there is nothing to update, so the call only leaves a line in the log.
        VlmDB::storeGeometry(&d.db, unstored);
        QVERIFY(log.contains(QStringLiteral("expected valid db ID")));
        unstored->release();
    }
};

// Supplies main() with an application object. The class with Q_OBJECT lives in this source file,
// so its moc output has to be included here as well.
QTEST_MAIN(TstStore)
#include "tst_store.moc"
