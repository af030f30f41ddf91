// Loading notes, links and extensions with the tree, and images, card
// geometry and selections on demand: rows that cannot be placed are logged
// and skipped, the rest load.
#include "persistfixture.h"
#include "test-cases.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"

#include <QtTest>

using persisttest::World;

namespace {

constexpr qint64 kNow = 1700000000; // the fixture's clock

// Writes the row behind the back of the loaded tree, so the topic exists in memory only after the
// next w.reopen(). Both %1 marks take the oid: topicRow(w, 2, 1, 1000) stores oid 2 under parent 1
// with the title 't2'. The topmost topics get pid 0.
void topicRow(World& w, int oid, int pid, int pindex, int subtype = 0)
{
    w.exec(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title) VALUES(%1, %2, %3, 1, %4, "
                          "'t%1')")
               .arg(oid)
               .arg(pid)
               .arg(pindex)
               .arg(subtype));
}

// The pointer is borrowed: looking an item up adds no reference, which the counts in
// selectingItems() rely on. Fetch it again after a reopen.
ktItem* item(World& w, int oid)
{
    return w.db->findItem(oid);
}

// Null when the oid is not in memory or its item is not a ktTopic.
ktTopic* topic(World& w, int oid)
{
    return dynamic_cast<ktTopic*>(w.db->findItem(oid));
}

// Keeps the items whose title ends with the given text.
class TitleEnds : public VlmDB::ItemFilter {
public:
    explicit TitleEnds(const QString& end) : m_end(end) {}
    bool accept(ktItem* item) const override { return item->title().endsWith(m_end); }

private:
    QString m_end;
};

} // namespace

// The tests write rows by SQL, reopen so that the loaders run over them, then look at memory. A
// MessageCapture has to exist before the call whose log lines it is to hold.
class TstLoaders : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    void rowsWithoutTheirItemsAreLoggedAndSkipped()
    {
        World w;
        topicRow(w, 1, 0, 1000);
        topicRow(w, 2, 1, 1000);
        w.exec(QStringLiteral("INSERT INTO vlm_notes(nid, oid, nindex) VALUES(1, 1, 1000), (2, 99, 1000)"));
        // Oids from 90 up have no tree row. Both ends of a link are looked up on their own, so
        // link 4 with two missing ends must log two lines, one for 96 and one for 95. Only link 1
        // can be placed.
        w.exec(QStringLiteral("INSERT INTO vlm_dlinks(dlid, oid, depend_oid) VALUES(1, 2, 1), (2, 98, 1), (3, 1, 97), "
                              "(4, 96, 95)"));
        w.exec(QStringLiteral("INSERT INTO vlm_prj_details(oid, duration, cost) VALUES(2, 2.5, 3), (92, 1, 1)"));
        w.exec(QStringLiteral("INSERT INTO vlm_prj(oid, start_time, budget) VALUES(94, 0, 1)"));
        w.exec(QStringLiteral("INSERT INTO vlm_cprj(oid, sync_time, path) VALUES(93, 0, 'x')"));
        vlmtest::MessageCapture log;
        w.reopen();
        for (const char* line :
             {"load_notes - failed to locate DB-note object (99) in local cache",
              "load links - failed to locate object (98) by oid", "load links - failed to locate object (97) by depend_oid",
              "load links - failed to locate object (96) by oid", "load links - failed to locate object (95) by depend_oid",
              "load task-details - failed to locate object (92) by oid",
              "load project-roots - failed to locate object (94) by oid", "load cprj - failed to locate object (93) by oid"})
            QVERIFY2(log.contains(QLatin1String(line)), line);
        QCOMPARE(item(w, 1)->comments().size(), size_t(1));
        QCOMPARE(item(w, 2)->links().size(), size_t(1));
        QCOMPARE(item(w, 2)->links().front()->dependItem(), item(w, 1));
        QCOMPARE(item(w, 2)->prjExt()->duration(), 2.5);
        // Rows that cannot be placed are logged only; the user is not asked or told anything.
        QCOMPARE(w.prompter.asked().size(), 0);
    }

    void aSecondLoadOfTheSameObjectLoadsEverythingOnce()
    {
        World w;
        topicRow(w, 1, 0, 1000);
        topicRow(w, 2, 0, 2000);
        w.exec(QStringLiteral("INSERT INTO vlm_dlinks(dlid, oid, depend_oid) VALUES(1, 2, 1)"));
        w.exec(QStringLiteral("INSERT INTO vlm_cprj(oid, sync_time, path) VALUES(1, 0, 'src')"));
        w.reopen();
        // Unload and load go through the same VlmDB object, unlike a reopen. The link count below
        // catches both mistakes: 0 if the second load took the links for loaded already, 2 if it
        // added them to the old ones.
        w.db->unload();
        QVERIFY(w.db->loadTree());
        QCOMPARE(item(w, 2)->links().size(), size_t(1));
        QVERIFY(topic(w, 1)->hasCodeRoot());
        QVERIFY(w.db->linksLoaded() && w.db->codeRootsLoaded());
    }

    void codeRootChangedSinceItsSync()
    {
        World w;
        topicRow(w, 1, 0, 1000);
        topicRow(w, 2, 1, 1000);
        topicRow(w, 3, 1, 2000);
        // Synced "in the future": logged, and still used.
        w.exec(QStringLiteral("INSERT INTO vlm_cprj(oid, sync_time, path, files_filter) VALUES(1, %1, 'src', '*.h')")
                   .arg(kNow + 1000));
        // A note counts as modified when its time is later than the sync time of the code root
        // above it. With the sync at kNow + 1000, the note of topic 2 (kNow + 2000) is modified
        // and that of topic 3 (kNow) is not.
        w.exec(QStringLiteral("INSERT INTO vlm_notes(nid, oid, nindex, mod_time) VALUES(1, 2, 1000, %1), (2, 3, 1000, %2)")
                   .arg(kNow + 2000)
                   .arg(kNow));
        vlmtest::MessageCapture log;
        w.reopen();
        QVERIFY(log.contains(QStringLiteral("code sync time set in the future %1").arg(kNow + 1000)));
        QVERIFY(item(w, 2)->isCodeModified());
        QVERIFY(!item(w, 3)->isCodeModified());
        // Being a code item comes from the code root on topic 1, whether or not the note has
        // changed.
        QVERIFY(item(w, 3)->isCodeItem());
        QCOMPARE(topic(w, 1)->codeRoot()->filesFilter(), QStringLiteral("*.h"));
    }

    void projectTopicsAreSetUp()
    {
        World w;
        topicRow(w, 1, 0, 1000, ktTopic::ft_PROJECT);
        topicRow(w, 2, 1, 1000);
        topicRow(w, 3, 0, 2000, ktTopic::ft_PROJECT); // no root row yet
        // The budget of 1e15 is too large for a 32-bit integer and not exact in a single-precision
        // float, so it comes back equal only if it stays a double or wider all the way.
        w.exec(QStringLiteral("INSERT INTO vlm_prj(oid, start_time, budget, mdc) VALUES(1, %1, 1e15, 4)").arg(kNow));
        w.reopen();
        QVERIFY(topic(w, 1)->hasPrjRoot());
        QCOMPARE(topic(w, 1)->prjRoot()->startTime().toSecsSinceEpoch(), kNow);
        QCOMPARE(topic(w, 1)->prjRoot()->budget(), 1e15);
        QCOMPARE(topic(w, 1)->prjRoot()->mdc(), 4);
        // Topic 2 has neither the project subtype nor a row in vlm_prj; it is a member through its
        // parent.
        QVERIFY(item(w, 2)->isProjectMember());
        // The project without its row gets one, so its edits have a place.
        QVERIFY(topic(w, 3)->hasPrjRoot() && topic(w, 3)->prjRoot()->isStored());
        QCOMPARE(w.read(QStringLiteral("SELECT count(*) FROM vlm_prj WHERE oid=3")).toInt(), 1);
    }

    void imagesLoadOnDemand()
    {
        World w;
        topicRow(w, 1, 0, 1000);
        // Image 5 is inserted first but has the higher imindex, so key order differs from both
        // insert and id order. Image 8 belongs to oid 90, which has no tree row. The mvc
        // 4294967295 is 2^32 - 1, which reads as -1 in a signed 32-bit integer.
        w.exec(QStringLiteral("INSERT INTO vlm_images(im_id, oid, imindex, file_name, source_ref, syid, mdc, mvc) "
                              "VALUES(5, 1, 2000, 'b.png', 's', '1-2', 3, 4294967295), (6, 1, 1000, 'a.png', NULL, NULL, "
                              "NULL, NULL), (8, 90, 1000, 'c.png', NULL, NULL, NULL, NULL)"));
        w.exec(QStringLiteral("INSERT INTO vlm_notes(nid, oid, nindex, image_id) VALUES(1, 1, 1000, 5)"));
        w.reopen();
        ktItem* owner = item(w, 1);
        QVERIFY(!owner->imagesLoaded());
        vlmtest::MessageCapture log;

        // Asking for one image loads all images of its owner, hence two images afterwards.
        ktImageAttachment* img = w.db->imageById(5);
        QVERIFY(img);
        QVERIFY(owner->imagesLoaded());
        QCOMPARE(owner->images().size(), size_t(2));
        QCOMPARE(owner->imageAt(0)->id(), 6); // in key order
        QCOMPARE(img->fileName(), QStringLiteral("b.png"));
        QCOMPARE(img->syid(), QStringLiteral("1-2"));
        QCOMPARE(img->mvc(), -1);
        // The caption belongs to the image and stays among the item's notes.
        QCOMPARE(img->imageComments().size(), size_t(1));
        QCOMPARE(img->imageComments().front(), owner->comments().front());
        QCOMPARE(w.db->imageById(6), owner->imageAt(0));

        // Two different failures: 77 has no image row, so no owner is found; 8 has a row, but its
        // owner is not in memory.
        QVERIFY(!w.db->imageById(77));
        QVERIFY(log.contains(QStringLiteral("failed to locate OID by imageID 77")));
        QVERIFY(!w.db->imageById(8));
        QVERIFY(log.contains(QStringLiteral("failed to locate item by ID 90")));

        // An item of another database is refused.
        auto* stranger = new ktTopic(QStringLiteral("stranger"));
        QVERIFY(!w.db->loadImages(stranger));
        QVERIFY(log.contains(QStringLiteral("expected valid DB object")));
        QVERIFY(!stranger->imagesLoaded());
        stranger->release();
    }

    void cardGeometry()
    {
        World w;
        topicRow(w, 1, 0, 1000);
        topicRow(w, 2, 0, 2000);
        // Each 32-bit half holds two numbers, the second shifted by 12 bits: the low half is x 10
        // and y 20 (10 + 81920 = 81930), the high half width 200 and height 150 (200 + 614400 =
        // 614600). The cast to qint64 must come before the shift by 32, which is undefined on a
        // 32-bit int.
        const qint64 packed = (qint64(200 | (150 << 12)) << 32) | (10 | (20 << 12));
        w.exec(QStringLiteral("UPDATE vlm_tree SET pgeometry=%1 WHERE oid=2").arg(packed));
        w.reopen();
        // Row 1 was given no geometry. Loading it still succeeds: the raw value is 0 and
        // cardGeometry() answers the default rectangle for it.
        QVERIFY(w.db->loadGeometry(item(w, 1)));
        QCOMPARE(item(w, 1)->cardGeometryRaw(), qint64(0));
        QCOMPARE(item(w, 1)->cardGeometry(), ktItem::kDefaultCardRect);
        QCOMPARE(item(w, 2)->cardGeometry(), QRect(10, 20, 200, 150));

        vlmtest::MessageCapture log;
        auto* unstored = new ktTopic(QStringLiteral("unstored"));
        QVERIFY(!w.db->loadGeometry(unstored));
        QVERIFY(log.contains(QStringLiteral("expected valid db ID")));
        unstored->release();
    }

    void selectingItems()
    {
        World w;
        topicRow(w, 1, 0, 1000);
        topicRow(w, 2, 0, 2000);
        w.reopen();
        std::vector<ktItem*> list;
        const int before = item(w, 1)->refCount();
        // The first column is taken as the oid. Duplicates are kept in query order, and each entry
        // holds a reference of its own, so item 1, listed twice, gains two.
        QVERIFY(w.db->selectItems(QStringLiteral("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 1"), list));
        QCOMPARE(list.size(), size_t(3));
        QCOMPARE(list[2], item(w, 1));
        QCOMPARE(item(w, 1)->refCount(), before + 2);
        // The caller owns the references in the list; without this release the count of item 1
        // would not be back at its start value at the end.
        snc::releaseObjectList(list);

        const TitleEnds onlyTwo(QStringLiteral("2"));
        // The query matches both t1 and t2, and the filter then drops t1. A dropped item must keep
        // no reference either, which the last count check covers.
        QVERIFY(w.db->selectItems(QStringLiteral("SELECT oid FROM vlm_tree WHERE title LIKE ?"), list, &onlyTwo,
                                  {QStringLiteral("t%")}));
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list.front(), item(w, 2));
        snc::releaseObjectList(list);

        // A statement that fails is treated differently from a row that cannot be placed: the call
        // answers false, the list is empty and the prompter is used once.
        QVERIFY(!w.db->selectItems(QStringLiteral("SELECT oid FROM no_such_table"), list));
        QVERIFY(list.empty());
        QCOMPARE(w.prompter.count(QStringLiteral("detailed")), 1);
        QCOMPARE(item(w, 1)->refCount(), before);
    }

    void recycleBinIsFoundByItsRow()
    {
        World w;
        topicRow(w, 1, 0, 1000);
        QVERIFY(!dbp::findRecycleBin(w.db.get()));
        // The subtype alone marks the bin; its title here is just 't2'. The reopen is needed
        // because the row was added by SQL.
        topicRow(w, 2, 0, 2000, ktTopic::ft_RECYCLE);
        w.reopen();
        QCOMPARE(dbp::findRecycleBin(w.db.get()), item(w, 2));
    }

    void sanityTestStopsAtTheFirstItemWithoutARow()
    {
        World w;
        topicRow(w, 1, 0, 1000);
        topicRow(w, 2, 0, 2000);
        topicRow(w, 3, 0, 3000);
        topicRow(w, 4, 3, 1000);
        w.reopen();
        QVERIFY(w.db->sanityTest(w.db->root()));
        vlmtest::MessageCapture log;
        // These notes exist in memory only, with no row. There are two of them, under different
        // top-level topics, so that a test running on past the first would log twice.
        item(w, 2)->addComment(new ktComment(QStringLiteral("unstored"), QStringLiteral("unstored")));
        item(w, 4)->addComment(new ktComment(QStringLiteral("unstored"), QStringLiteral("unstored")));
        QVERIFY(!w.db->sanityTest(w.db->root()));
        // Counted before the next sanityTest() call, whose own failure could add to the log.
        QCOMPARE(log.count(QStringLiteral("failed DB-sanity test")), 1);
        // The topic given is not tested itself: the one below it is.
        QVERIFY(!w.db->sanityTest(topic(w, 3)));
    }
};

QTEST_MAIN(TstLoaders)
#include "tst_loaders.moc"
