// Image-file transfer requests: their text form, the requests the merge makes
// on assign, delete and move, and the completion of their ids.
#include "frame/safe-names.h"
#include "mfixture.h"
#include "test-cases.h"
#include "testsupport.h"

#include <QtTest>

using namespace mx;

namespace {

// A synchronised pair, both holding A with an image, and B.
struct Pair : SyncedPair {
    // These point into the local tree. The remote counterparts are looked up by syid, since they
    // are separate objects.
    Item* a;
    Item* b;
    Image* img;
    // Both items and the image must exist before synchronise() runs, because that call is what
    // gives the remote side its counterparts.
    Pair()
    {
        a = local.add(local.root, "A");
        b = local.add(local.root, "B");
        img = Side::addImage(a, "pic.png");
        synchronise();
    }
    // A processor with the local side as this side and both indexes built.
    void indexedRoles(snc::SyncProcessor& ctx)
    {
        // Roles first, then the indexes: every child of both roots is entered into the index
        // tables of its own database. Objects added after this call are not covered by it.
        roles(ctx);
        for (Side* s : {&local, &remote})
            for (snc::cit* c : s->root->children())
                c->indexSyid(nullptr, s->db.desc.itemIndex, s->db.desc.attachableIndex);
    }
    // Looks the image up afresh on each call and takes the first one of the remote A. The remote A
    // must exist and hold at least one image, as front() on an empty container is undefined.
    Image* rimg() const { return static_cast<Image*>(remote.find(a->syid())->images().front()); }
};

} // namespace

// Each test builds its own data on the stack, so no request, index or id carries over from one
// test to the next.
class RequestsTest : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    // The text prints the ids in the order id(img/owner/owner2), and both 0 and -1 come out as #.
    // So id 0 with 4, 5, 6 gives #(4/5/6), and owner2 0 gives (2/3/#). The types are plain numbers
    // here, which pins the values behind del-L, move-R and up.
    void textForm_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("img");
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("owner2");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << -1 << -1 << -1 << -1 << -1 << "[type: #(#/#/#) syid: file-name:]";
        QTest::newRow("del-L") << 2 << 7 << 12 << 3 << -1 << "[type:del-L 7(12/3/#) syid:10-AB file-name:f.png]";
        QTest::newRow("move-R") << 5 << 0 << 4 << 5 << 6 << "[type:move-R #(4/5/6) syid:10-AB file-name:f.png]";
        QTest::newRow("up") << 0 << 1 << 2 << 3 << 0 << "[type:up 1(2/3/#) syid:10-AB file-name:f.png]";
    }
    void textForm()
    {
        QFETCH(int, type);
        QFETCH(int, id);
        QFETCH(int, img);
        QFETCH(int, owner);
        QFETCH(int, owner2);
        QFETCH(QString, text);
        // The capture has to be in place before toString() runs, because formatting a request of
        // type -1 is what emits the message checked at the end.
        vlmtest::MessageCapture cap;
        snc::ResolutionRequest r;
        r.update_type = type;
        r.id = id;
        r.local_img_id = img;
        r.remote_owner_id = owner;
        r.remote_owner2_id = owner2;
        // The default row keeps syid and file name as constructed, so its expected text ends with
        // both labels and no values.
        if (type != -1) {
            r.syid = "10-AB";
            r.file_name = "f.png";
        }
        QCOMPARE(r.toString(), text);
        // Checks both directions: the message must appear for type -1 and must be absent for the
        // valid types.
        QCOMPARE(cap.contains("ERR-upd-type -1"), type == -1);
    }

    void assignedTwiceGivesOneRequest()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        snc::SyncProcessor ctx;
        p.indexedRoles(ctx);
        ctx.recordAssignedImage(p.rimg(), p.img);
        ctx.recordAssignedImage(p.rimg(), p.img);
        QCOMPARE(ctx.requests->size(), 1);
        QVERIFY(cap.contains("duplicate syid in assign-resolve map"));
        const snc::ResolutionRequest& r = ctx.requests->first();
        // The remote copy got new content: upload, owner taken at completion.
        QCOMPARE(r.update_type, int(snc::rk_UP));
        QCOMPARE(r.local_img_id, p.img->id());
        // The source held for the owner is the remote image, not its item; completion reaches the
        // item through the image's owner.
        QCOMPARE(r.ownerSource(), p.rimg());
        QCOMPARE(r.file_name, QString("pic.png"));
    }

    void cloneIntoLocalCompletesItsIds()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        snc::SyncProcessor ctx;
        p.indexedRoles(ctx);
        ctx.swapRoles(); // remote is this side: its new image goes to the local copy
        // The image is added after the indexes were built and then cloned directly, without a full
        // merge.
        Image* added = Side::addImage(p.remote.find(p.a->syid()), "new.png");
        auto* clone = static_cast<Image*>(added->cloneToOtherDB(&ctx));
        QVERIFY(clone);
        QCOMPARE(ctx.requests->size(), 1);
        // The requests are taken over into a list of the test and the processor's list is emptied,
        // so completion works on this list alone.
        snc::ResolutionRequestList list = *ctx.requests;
        ctx.requests->clear();
        QCOMPARE(list[0].update_type, int(snc::rk_DOWN));
        // The clone has no row yet, so its id is still -1. The request keeps the clone itself as
        // image source so that the id can be read later, while the remote owner's id is already
        // known.
        QCOMPARE(list[0].local_img_id, -1);
        QCOMPARE(list[0].imageSource(), clone);
        QCOMPARE(list[0].remote_owner_id, p.remote.find(p.a->syid())->id());
        // The local database stores the clone, then the ids are completed.
        clone->m_id = 4711;
        // The request holds one counted reference to the clone. Completion copies the id, clears
        // the source and gives that reference up, so the count must drop by exactly one.
        const int refs = clone->refCount();
        snc::completeResolutionRequests(list);
        QCOMPARE(list[0].local_img_id, 4711);
        QCOMPARE(list[0].imageSource(), nullptr);
        QCOMPARE(clone->refCount(), refs - 1);
        QVERIFY(!list[0].invalid);
        QVERIFY(list[0].isSafeToResolve());
    }

    void incompleteIdsStayPendingFlagged()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        snc::SyncProcessor ctx;
        p.indexedRoles(ctx);
        ctx.recordAssignedImage(p.rimg(), p.img);
        snc::ResolutionRequestList list = *ctx.requests;
        ctx.requests->clear();
        // The remote owner never got a row.
        static_cast<Item*>(p.rimg()->owner())->m_id = -1;
        // The owner id is read only now, so the -1 set above reaches the request. It stays in the
        // list, marked invalid, and its owner source is cleared all the same.
        snc::completeResolutionRequests(list);
        QVERIFY(cap.contains("expected valid owner id"));
        QVERIFY(list[0].invalid);
        QVERIFY(!list[0].isSafeToResolve());
        QCOMPARE(list[0].ownerSource(), nullptr);
        QVERIFY(log.contains("invalid media request skipped"));
    }

    // The drive row has no slash or backslash, so a check for path separators alone would let it
    // through. The control row holds a line feed inside an otherwise plain name.
    void unsafeFileNamesMakeNoRequest_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../../outside.png";
        QTest::newRow("folder") << "sub/pic.png";
        QTest::newRow("backslash") << "..\\pic.png";
        QTest::newRow("drive") << "C:pic.png";
        QTest::newRow("control") << "pic\n.png";
        QTest::newRow("empty") << "";
    }
    void unsafeFileNamesMakeNoRequest()
    {
        QFETCH(QString, name);
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        snc::SyncProcessor ctx;
        p.indexedRoles(ctx);
        // The title doubles as the file name of an image. Writing the field directly puts the bad
        // name in place without going through a setter.
        p.img->m_title = name;
        ctx.recordDeletedImage(p.img);
        QVERIFY(ctx.requests->isEmpty());
        QVERIFY(log.contains("media file name refused, no transfer"));
        // A request read back with such a name is not resolvable either.
        snc::ResolutionRequest r;
        // Type and ids are valid here, so the file name alone decides the first two results.
        // Afterwards the name is good and owner id 0 alone makes the request unresolvable.
        r.update_type = snc::rk_DEL_L;
        r.remote_owner_id = 3;
        r.local_img_id = 4;
        r.file_name = name;
        QVERIFY(!r.isSafeToResolve());
        r.file_name = "ok.png";
        QVERIFY(r.isSafeToResolve());
        r.remote_owner_id = 0;
        QVERIFY(!r.isSafeToResolve());
    }

    void moveWithinTheSameOwnerMakesNone()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        snc::SyncProcessor ctx;
        p.indexedRoles(ctx);
        // The second argument is the former owner. It equals the current one here, so there is
        // nothing to move.
        ctx.recordMovedImage(p.rimg(), p.rimg()->owner());
        QVERIFY(ctx.requests->isEmpty());
        QVERIFY(cap.contains("same owner - skip media movement.."));
        // To another owner: one move request naming both owners.
        Item* rb = p.remote.find(p.b->syid());
        Item* ra = p.remote.find(p.a->syid());
        // Fetched before the removal: once A has lost its only image, rimg() would call front() on
        // an empty container.
        Image* ri = p.rimg();
        ra->removeImage(ri, false);
        rb->insertImage(0, ri);
        // Recorded after the tree has changed, because the new owner comes from the image's
        // present place and the old one from the argument. Hence owner is B and owner2 is A.
        ctx.recordMovedImage(ri, ra);
        QCOMPARE(ctx.requests->size(), 1);
        const snc::ResolutionRequest& r = ctx.requests->first();
        QCOMPARE(r.update_type, int(snc::rk_MOVE_R));
        QCOMPARE(r.remote_owner_id, rb->id());
        QCOMPARE(r.remote_owner2_id, ra->id());
        QCOMPARE(r.ownerSource(), ri);
    }

    void mergeMakesDeleteAndMoveRequests()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        Image* gone = Side::addImage(p.b, "gone.png");
        settle(p.local, 3);
        // The second image was added after the pair was synchronised, so p.remote has no copy of
        // it. A fresh side mirrored from the local one, before the edits below, gives the merge a
        // counterpart for both images.
        Side other(0x20, 7);
        mirror(p.local, other);
        // Locally: B's image deleted, A's image moved to B.
        QVERIFY(gone->kill());
        p.a->removeImage(p.img, false);
        p.b->insertImage(0, p.img);
        p.img->setMoved();
        Requests req;
        QVERIFY(merge(p.local, other, &req.list));
        QCOMPARE(other.dump(), p.local.dump());
        // The order matters to the checks below: the move comes first, then the delete. Both act
        // on the remote files, as the edits were made locally.
        QCOMPARE(req.list.size(), 2);
        QCOMPARE(req.list[0].update_type, int(snc::rk_MOVE_R));
        QCOMPARE(req.list[0].file_name, QString("pic.png"));
        QCOMPARE(req.list[1].update_type, int(snc::rk_DEL_R));
        QCOMPARE(req.list[1].file_name, QString("gone.png"));
        QVERIFY(log.contains("resolution map [2] ==========="));
        QVERIFY(log.contains(req.list[1].toString() + " " + req.list[1].syid));
    }

    // Image rows whose file name is a path reach neither side: a new one
    // goes from where it came, a renamed one takes its counterpart's plain
    // name and file back; the two copies end equal and a second merge finds
    // nothing to do.
    void unsafeImageNamesEnterNeitherSide_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("change");
        const QStringList names{"../x.png", "/tmp/vlm-abs.png", "/etc/passwd"};
        for (const QString& name : names) {
            QTest::newRow(qPrintable("new remote image " + name)) << name << "new remote";
            QTest::newRow(qPrintable("remote rename " + name)) << name << "remote rename";
            QTest::newRow(qPrintable("local row from before " + name)) << name << "local row";
            QTest::newRow(qPrintable("both sides " + name)) << name << "both";
        }
    }
    void unsafeImageNamesEnterNeitherSide()
    {
        QFETCH(QString, name);
        QFETCH(QString, change);
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        Item* ra = p.remote.find(p.a->syid());
        if (change == "new remote") {
            Side::addImage(ra, name);
        } else if (change == "remote rename") {
            // Setting the field alone would leave the row looking unchanged; the modified mark
            // makes this a remote change that the merge has to weigh.
            p.rimg()->m_title = name;
            p.rimg()->setModified();
        } else if (change == "local row") {
            p.img->m_title = name; // stored so by an older version, unchanged since
        } else {
            p.img->m_title = name;
            p.rimg()->m_title = name;
        }
        // With the bad name on both sides no plain name is left to restore, so the image is
        // expected to vanish from both. In the other cases pic.png survives as A's only image.
        const QString keptName = change == "both" ? QString() : QStringLiteral("pic.png");
        Requests req;
        bool changes = false;
        QVERIFY(merge(p.local, p.remote, &req.list, &changes));
        QVERIFY(changes);
        QCOMPARE(p.remote.dump(), p.local.dump());
        // The dumps were just found equal, so looking through the local one covers both sides.
        QVERIFY(!p.local.dump().contains(name));
        QCOMPARE(p.a->images().size(), size_t(keptName.isEmpty() ? 0 : 1));
        if (!keptName.isEmpty())
            QCOMPARE(p.a->images().front()->fileName(), keptName);
        QVERIFY(log.contains("media-name-refused '" + name + "'"));
        for (const snc::ResolutionRequest& r : req.list)
            QVERIFY2(dbp::isPlainFileName(r.file_name), qPrintable(r.toString()));
        // The side that lost its plain file gets it back from the other.
        if (change == "remote rename") {
            QCOMPARE(req.list.size(), 1);
            QCOMPARE(req.list[0].update_type, int(snc::rk_UP));
            QCOMPARE(req.list[0].file_name, keptName);
        } else if (change == "local row") {
            QCOMPARE(req.list.size(), 1);
            QCOMPARE(req.list[0].update_type, int(snc::rk_DOWN));
        }
        // Settled: the next merge has nothing to carry.
        Requests again;
        bool more = true;
        QVERIFY(merge(p.local, p.remote, &again.list, &more));
        QCOMPARE(p.remote.dump(), p.local.dump());
        QVERIFY(again.list.isEmpty());
    }

    // The clone of the merge refuses such a name on its own too.
    void cloneRefusesUnsafeName()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        snc::SyncProcessor ctx;
        p.indexedRoles(ctx);
        Image* hostile = Side::addImage(p.a, "../evil.png");
        QVERIFY(!hostile->cloneToOtherDB(&ctx));
        // Still only pic.png: the refused clone left nothing behind on the remote item.
        QCOMPARE(p.remote.find(p.a->syid())->images().size(), size_t(1));
        QVERIFY(log.contains("CLONE-ERR media file name refused"));
        // The counter-check: the same call on the same item succeeds with a plain name, so the
        // refusal above was due to the name and not to the setup.
        Image* plain = Side::addImage(p.a, "fine.png");
        QVERIFY(plain->cloneToOtherDB(&ctx));
        QCOMPARE(p.remote.find(p.a->syid())->images().size(), size_t(2));
    }
};

// Supplies main() with a QCoreApplication, so the tests need no display. The moc include after it
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(RequestsTest)
#include "tst_requests.moc"
