// The merge driver: pairing checks, history check, the report, clones and
// moves across databases, references held by the processor.
#include "mfixture.h"
#include "test-cases.h"
#include "testsupport.h"

#include <QtTest>
#include <memory>

using namespace mx;

namespace {

// A synchronised pair, both holding A(A1, A2), B with counters 3.
struct Pair : SyncedPair {
    // The four pointers are the local items. Their remote copies are reached with r(), which looks
    // up by SYID, so it still finds them after a title edit.
    Item* a;
    Item* a1;
    Item* a2;
    Item* b;
    // The tree has to be complete before synchronise(), because that call stamps the local objects
    // 3 and copies them across. Anything a test adds or edits afterwards exists on one side and
    // plays the part of a change since the last sync.
    Pair()
    {
        a = local.add(local.root, "A");
        a1 = local.add(a, "A1");
        a2 = local.add(a, "A2");
        b = local.add(local.root, "B");
        synchronise();
    }
};

// The separator line of the report, 31 equals signs and a trailing space. The tests compare whole
// lines, so the space counts.
const QString kSep = QString(31, QLatin1Char('=')) + QLatin1Char(' ');

} // namespace

// Some tests run a whole merge() and judge it by log, dump and counters. Others call a single step
// on a SyncProcessor set up with roles(); since that builds no index, they insert by hand the
// index entries the step looks up.
class DriverTest : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    // Both descriptors carry id 0x10, which the log prints as 16. The merge has to stop with that
    // one log line, before contents or counters move.
    void duplicateIdsAreRefusedAndNothingChanges()
    {
        // The captures are declared before the pair, so they are destroyed after it and still
        // collect what is written while the trees are torn down.
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        p.remote.db.desc.db_id = 0x10;
        Side::edit(p.a1, "changed");
        const QString before = p.local.dump() + p.remote.dump();
        // Preset to true to tell "not written" from "set to false": the id check returns before
        // the merge touches the flag.
        bool changes = true;
        QVERIFY(!merge(p.local, p.remote, nullptr, &changes));
        QVERIFY(changes); // left alone
        QCOMPARE(log.lines,
                 QStringList{"VLM_ERROR:can not sync DB with duplicate ids. One DB has to be recreated. [16] [16]"});
        QCOMPARE(p.local.dump() + p.remote.dump(), before);
        QCOMPARE(p.local.db.desc.mdc, 5);
        QCOMPARE(p.remote.db.desc.mdc, 7);
        QVERIFY(snc::isChangeTrackingOn());
    }

    // An empty error column means the merge is expected to succeed. The "case only" row is the one
    // that does, because root titles are compared without regard to letter case.
    void pairingChecks_data()
    {
        QTest::addColumn<QString>("localTitle");
        QTest::addColumn<QString>("remoteTitle");
        QTest::addColumn<bool>("dropRemoteRoot");
        QTest::addColumn<QString>("error");
        QTest::newRow("titles differ") << "Root" << "Other" << false
                                       << "VLM_ERROR:pairing SYNCDB have different titles 'Root' vs 'Other'";
        QTest::newRow("case only") << "Root" << "rOOT" << false << "";
        QTest::newRow("no remote root") << "Root" << "Root" << true << "VLM_ERROR:SYNCDB(2) owner not found";
    }
    void pairingChecks()
    {
        QFETCH(QString, localTitle);
        QFETCH(QString, remoteTitle);
        QFETCH(bool, dropRemoteRoot);
        QFETCH(QString, error);
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        // The titles are set directly, without setModified(), so the roots carry no new change
        // stamp and the row tests the pairing check alone.
        p.local.root->m_title = localTitle;
        p.remote.root->m_title = remoteTitle;
        // Clearing the descriptor's pointer hides the root from the merge. Side keeps its own
        // pointer and still releases the root in its destructor.
        if (dropRemoteRoot)
            p.remote.db.desc.topicRoot = nullptr;
        const bool ok = merge(p.local, p.remote);
        QCOMPARE(ok, error.isEmpty());
        if (error.isEmpty()) {
            // The brackets hold id and counter: 0x10 and 5 for local, 0x20 and 7 for remote. The
            // counters are still the old ones, as the line is written before they advance.
            QCOMPARE(log.lines.first(), QString("begin sync on local Root[16 5] remote rOOT[32 7]"));
        } else {
            QCOMPARE(log.lines, QStringList{error});
            QCOMPARE(p.local.db.desc.mdc, 5);
        }
    }

    // After mirror() the local history holds 7 for database 0x20. Emptying the remote history
    // leaves the two sides disagreeing about whether they ever met, and that is refused. With both
    // histories empty it would count as a first sync.
    void historyOnOneSideOnlyStopsBeforeAnyChange()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        p.remote.db.desc.history.clear();
        Side::edit(p.a1, "changed");
        const QString before = p.local.dump() + p.remote.dump();
        bool changes = true;
        QVERIFY(!merge(p.local, p.remote, nullptr, &changes));
        // Unlike the duplicate-id case, the flag was true and is now false, so this failure comes
        // after the point where the merge resets it.
        QVERIFY(!changes);
        QVERIFY(cap.contains("history information inconsistant 4294967295 7 1 0"));
        QVERIFY(cap.contains("sync information is not complete or corrupted, sync history is invalid"));
        QCOMPARE(p.local.dump() + p.remote.dump(), before);
        QCOMPARE(p.local.db.desc.mdc, 5);
        QVERIFY(p.remote.db.desc.history.empty());
        // The switch belongs to no single database, so a merge that failed and left it off would
        // also affect work done after it.
        QVERIFY(snc::isChangeTrackingOn());
    }

    // An attachment that names another topic as its owner, deep in either
    // tree, stops the merge before anything changes.
    void attachmentWithAnotherOwnerStopsTheMerge_data()
    {
        // Two sides times three kinds of attachment give six rows. Each row expects the log to
        // name the side that holds the bad owner.
        QTest::addColumn<bool>("onRemote");
        QTest::addColumn<QString>("kind");
        QTest::newRow("local note") << false << "note";
        QTest::newRow("local image") << false << "image";
        QTest::newRow("local link") << false << "link";
        QTest::newRow("remote note") << true << "note";
        QTest::newRow("remote image") << true << "image";
        QTest::newRow("remote link") << true << "link";
    }
    void attachmentWithAnotherOwnerStopsTheMerge()
    {
        QFETCH(bool, onRemote);
        QFETCH(QString, kind);
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        // The plain SyncedPair is used because the note, image and link must exist before
        // synchronise(), so that both sides have a copy to break.
        SyncedPair p;
        Item* a = p.local.add(p.local.root, "A");
        Item* deep = p.local.add(p.local.add(a, "A1"), "A1a");
        Item* b = p.local.add(p.local.root, "B");
        Side::addNote(deep, "text");
        Side::addImage(deep, "picture.png");
        QVERIFY(Side::addLink(deep, b));
        p.synchronise();
        // A pending edit gives the merge something to carry over. Without it, equal dumps would
        // not prove that the merge stopped early.
        Side::edit(a, "changed");
        Side& side = onRemote ? p.remote : p.local;
        snc::cit* owner = side.find(deep->syid());
        QVERIFY(owner);
        // The casts give the branches of the conditional one common type. Each list holds a single
        // entry, so at(0) is the attachment made above or its mirrored copy.
        snc::attachable* broken = kind == "note" ? static_cast<snc::attachable*>(owner->comments().at(0))
            : kind == "image"                     ? static_cast<snc::attachable*>(owner->images().at(0))
                                                  : static_cast<snc::attachable*>(owner->links().at(0));
        // B is a real topic of the same side, so the owner pointer is valid but disagrees with the
        // list the attachment sits in.
        broken->setOwner(side.find(b->syid()));
        const QString before = p.local.dump() + p.remote.dump();
        QVERIFY(!merge(p.local, p.remote));
        // The right owner is put back before the checks, so a check that returns early still
        // leaves the trees consistent for teardown.
        broken->setOwner(owner);
        QVERIFY(cap.contains("check owner error on attachable"));
        QVERIFY(log.contains(onRemote ? "remote db failed sanity test" : "local db failed sanity test"));
        QVERIFY(log.contains("sanity test failed before sync. aborted."));
        QCOMPARE(p.local.dump() + p.remote.dump(), before);
        QCOMPARE(p.local.db.desc.mdc, 5);
        QCOMPARE(p.remote.db.desc.mdc, 7);
        // No index is left holding pointers into either tree.
        QVERIFY(p.local.db.desc.itemIndex.isEmpty());
        QVERIFY(p.local.db.desc.attachableIndex.isEmpty());
        QVERIFY(p.remote.db.desc.itemIndex.isEmpty());
        QVERIFY(p.remote.db.desc.attachableIndex.isEmpty());
    }

    // A merge that finds nothing still moves both counters on, 5 to 6 and 7 to 8, and each side
    // then stores the other's new value in its history.
    void noDifferencesGivesTheInSyncReportAndAdvancesCounters()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        const QString before = p.local.dump();
        QCOMPARE(p.remote.dump(), before);
        Requests req;
        bool changes = true;
        QVERIFY(merge(p.local, p.remote, &req.list, &changes));
        QVERIFY(!changes);
        QVERIFY(req.list.isEmpty());
        QCOMPARE(log.report(), (QStringList{kSep, "    NO CHANGES DETECTED - DB IN SYNC      ", kSep}));
        QCOMPARE(p.local.dump(), before);
        QCOMPARE(p.remote.dump(), before);
        QCOMPARE(p.local.db.desc.mdc, 6);
        QCOMPARE(p.remote.db.desc.mdc, 8);
        QCOMPARE(p.local.db.desc.history.at(0x20), 8);
        QCOMPARE(p.remote.db.desc.history.at(0x10), 6);
        QVERIFY(log.contains("local-identity-diff: 0/0"));
        // The filter drops the one failed check that the fixture's roots provoke by not being
        // outline items of a database file. Other errors fail the test.
        QVERIFY(mx::unexpectedErrors(cap.errors()).isEmpty());
        // The indexes hold no pointers into the trees after the merge.
        QVERIFY(p.local.db.desc.itemIndex.isEmpty());
        QVERIFY(p.remote.db.desc.attachableIndex.isEmpty());
    }

    // The edits touch different items, so there is no conflict to resolve: A1 changes locally, A2
    // remotely, and a new item with a note appears under B.
    void changesOnBothSidesReachTheOtherAndASecondMergeFindsNothing()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        Side::edit(p.a1, "A1 local");
        Side::edit(p.r(p.a2), "A2 remote");
        Item* n = p.local.add(p.b, "new local");
        Side::addNote(n, "hello");
        bool changes = false;
        QVERIFY(merge(p.local, p.remote, nullptr, &changes));
        QVERIFY(changes);
        QCOMPARE(p.remote.dump(), p.local.dump());
        // The old pointer is still good: remote content is assigned into the existing local item
        // rather than replacing the object.
        QCOMPARE(p.a2->title(), QString("A2 remote"));
        QVERIFY(mx::unexpectedErrors(cap.errors()).isEmpty());

        // The first merge's lines are cleared so that report() describes the second one alone.
        // That merge must find nothing, which shows that the stamps set while merging do not count
        // as fresh changes.
        log.lines.clear();
        QVERIFY(merge(p.local, p.remote, nullptr, &changes));
        QVERIFY(!changes);
        QCOMPARE(log.report(), (QStringList{kSep, "    NO CHANGES DETECTED - DB IN SYNC      ", kSep}));
    }

    // With both histories empty there is no record of who changed what. An item present on both
    // sides takes the local content, so "B remote" turns back into "B", and an item found on the
    // remote side alone is copied to local.
    void firstSyncTakesLocalContentAndClonesTheRest()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        p.local.db.desc.history.clear();
        p.remote.db.desc.history.clear();
        // Set without setModified(), so the two copies of B differ in content while their change
        // counters remain equal.
        p.r(p.b)->m_title = "B remote";
        p.remote.add(p.remote.root, "only remote");
        QVERIFY(merge(p.local, p.remote));
        QVERIFY(cap.contains("first time syncing"));
        QCOMPARE(p.r(p.b)->title(), QString("B"));
        QVERIFY(p.local.byTitle("only remote"));
        QCOMPARE(p.remote.dump(), p.local.dump());
        // Nothing is ambiguous on a first sync.
        QVERIFY(p.r(p.b)->flags() == (p.r(p.b)->flags() & ~snc::sf_AMBIGUOUS));
        QVERIFY(!log.contains("remote-ambiguous"));
    }

    // Three edits on the remote side are listed as local-assigned, since the category names the
    // side that received the content.
    void reportHeadersAndLists()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        Side::edit(p.r(p.a), "ra");
        Side::edit(p.r(p.a1), "ra1");
        Side::edit(p.r(p.b), "rb");
        QVERIFY(merge(p.local, p.remote));
        const QStringList rep = log.report();
        const int i = rep.indexOf("============= local-assigned [3]");
        // The separator comes first, so a found header has an index above 0. On failure the whole
        // report is printed.
        QVERIFY2(i > 0, qPrintable(rep.join('\n')));
        // Entries are debug texts, written while the report holds its reference.
        QCOMPARE(rep.at(i + 1), p.a->toDebugString().replace("L=1", "L=2"));
        // The entries are expected in the order A, A1, B, which is tree order as well as the order
        // of the edits.
        QCOMPARE(rep.at(i + 2), p.a1->toDebugString().replace("L=1", "L=2"));
        QCOMPARE(rep.at(i + 3), p.b->toDebugString().replace("L=1", "L=2"));
        // Categories with nothing in them write nothing.
        QVERIFY(!log.contains("remote-assigned"));
        QVERIFY(!log.contains("cloned"));
        QCOMPARE(rep.first(), kSep);
        QCOMPARE(rep.last(), kSep);
    }

    // The clone takes over SYID and content but not children or notes, which have to be cloned in
    // steps of their own. Its mdc is 8, one above the remote counter 7, the value that counter
    // reaches when a merge completes.
    void clonedItemKeepsIdentityAndCountsForTheOtherSide()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        Side::addNote(p.a, "note of A");
        snc::SyncProcessor ctx;
        p.roles(ctx);
        auto* y = dynamic_cast<Item*>(p.a->cloneSyncAtomic(&ctx));
        QVERIFY(y);
        QCOMPARE(y->syid(), p.a->syid());
        QCOMPARE(y->title(), QString("A"));
        QCOMPARE(y->childCount(), 0);
        QVERIFY(y->comments().empty());
        QCOMPARE(y->mvc(), 1);
        QCOMPARE(y->mdc(), 8);
        QCOMPARE(y->syncDB(), &p.remote.db.desc);
        QVERIFY(y->hasSyncFlag(snc::sf_MODIFIED) && y->hasSyncFlag(snc::sf_MOVED));
        // The clone was never put into a tree, so the test holds its reference and has to give it
        // up.
        y->release();
    }

    void newBranchIsClonedUnderItsParentAtItsIndex()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        // Position 0 puts the new item in front of A1 and A2. Appending it on the other side would
        // give index 2, so the index check below tells the two apart.
        Item* n = p.local.add(p.a, "first", 0);
        Item* deep = p.local.add(n, "deep");
        QVERIFY(merge(p.local, p.remote));
        Item* rn = p.r(n);
        QVERIFY(rn);
        QCOMPARE(rn->parent(), p.r(p.a));
        QCOMPARE(rn->index(), 0);
        QCOMPARE(p.r(deep)->parent(), rn);
        QCOMPARE(rn->mvc(), 1);
        QCOMPARE(rn->mdc(), 8);
        // The count covers the new item and its child.
        QVERIFY(log.contains("===== local->cloud cloned [2]"));
        QVERIFY(log.contains("Topics were copied from local database to cloud"));
    }

    // A link can go across when the other side's index knows both its owner and its target. Here B
    // is indexed, but the target was added after the sync and has no remote copy.
    void linkWithoutPredecessorOnTheOtherSideIsNotCloned()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        Item* target = p.local.add(p.local.root, "target");
        snc::dlink* l = Side::addLink(p.b, target);
        QVERIFY(l);
        snc::SyncProcessor ctx;
        p.roles(ctx);
        // Stands in for the indexing of a whole merge. The owner is entered so that the missing
        // target is what makes the clone fail.
        p.remote.db.desc.itemIndex.insert(p.b->syid(), p.r(p.b));
        QCOMPARE(l->cloneToOtherDB(&ctx), nullptr);
        QVERIFY(cap.contains("expected dependant"));
        QVERIFY(p.r(p.b)->links().empty());
        // With the predecessor there, the link goes across and points at it.
        p.remote.db.desc.itemIndex.insert(p.a->syid(), p.r(p.a));
        snc::dlink* l2 = Side::addLink(p.b, p.a);
        auto* y = dynamic_cast<snc::dlink*>(l2->cloneToOtherDB(&ctx));
        QVERIFY(y);
        QCOMPARE(y->target(), p.r(p.a));
        QCOMPARE(y->owner(), p.r(p.b));
        QCOMPARE(int(ctx.results(snc::rc_CLONED_DLINKS, false).size()), 1);
    }

    // If the other side's index already holds the SYID, the clone must not stay behind in its new
    // owner, or the tree would contain an object the index does not know. The source is not
    // flagged as modified either.
    void refusedRegistrationTakesTheCloneOutAgain()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        Note* n = Side::addNote(p.a, "note");
        snc::SyncProcessor ctx;
        p.roles(ctx);
        Item* ra = p.r(p.a);
        p.remote.db.desc.itemIndex.insert(p.a->syid(), ra);
        // Another object already holds the SYID on the other side.
        auto* other = new Note("squatter");
        p.remote.db.desc.attachableIndex.insert(n->syid(), other);
        QCOMPARE(n->cloneToOtherDB(&ctx), nullptr);
        QVERIFY(cap.contains("can't create clone - object with the same SYID already exists in destination DB"));
        QVERIFY(ra->comments().empty());
        QVERIFY(!n->hasSyncFlag(snc::sf_MODIFIED));
        // The test created this object and gives up its own reference to it.
        other->release();
        // The same for an item.
        Item* fresh = p.local.add(p.a, "fresh");
        auto* squat = new Item("squat", &p.remote.db);
        p.remote.db.desc.itemIndex.insert(fresh->syid(), squat);
        // The parent A is in the index, so the call gets as far as copying the item and fails on
        // the SYID that is already taken.
        QCOMPARE(fresh->ensureOtherParent(&ctx), nullptr);
        QVERIFY(cap.contains("can't create clone - item with the same SYID already exists in destination DB"));
        // The two are A1 and A2 from the mirrored tree, so the refused clone is gone again.
        QCOMPARE(ra->childCount(), 2);
        squat->release();
    }

    void attachableRefusedByTheOwnerIsReleased()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        snc::SyncProcessor ctx;
        p.roles(ctx);
        for (Item* i : {p.a, p.b})
            p.remote.db.desc.itemIndex.insert(i->syid(), p.r(i));
        // Remote A depends on B: a link B->A there would close a cycle.
        Side::addLink(p.r(p.a), p.r(p.b));
        // Locally there is no link from A to B, so this one is accepted here and refused by the
        // remote owner.
        snc::dlink* l = Side::addLink(p.b, p.a);
        QCOMPARE(l->cloneToOtherDB(&ctx), nullptr);
        QVERIFY(log.contains("CLONE-ERR Owner can't accept attachable"));
        QVERIFY(p.r(p.b)->links().empty());
    }

    // Each side made its own link from B to A. After the merge one link is left on each side, and
    // both carry the same SYID.
    void linkMadeOnBothSidesBecomesOne()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        Side::addLink(p.r(p.b), p.r(p.a));
        Side::addLink(p.b, p.a);
        QVERIFY(merge(p.local, p.remote));
        // The dump prints the SYID of each link, so equal dumps already demand a shared identity.
        // The size check below rules out that both sides kept two links.
        QCOMPARE(p.remote.dump(), p.local.dump());
        QCOMPARE(int(p.r(p.b)->links().size()), 1);
        QCOMPARE(p.r(p.b)->links().front()->syid(), p.b->links().front()->syid());
        QVERIFY(!log.contains("CLONE-ERR"));
    }

    void extensionsCloneIntoOwnersOnce()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        snc::SyncProcessor ctx;
        p.roles(ctx);
        auto* t = new Ext;
        t->duration = 4;
        QVERIFY(p.a->addExtension(t));
        // The owner is passed in, so no index entry is needed. The copy is stamped 8, one above
        // the remote counter 7.
        snc::extension* y = t->cloneIntoOwner(&ctx, p.r(p.a));
        QVERIFY(y);
        QCOMPARE(static_cast<Ext*>(y)->duration, 4);
        QCOMPARE(y->mdc(), 8);
        QCOMPARE(int(ctx.results(snc::rc_CLONED_EXT, false).size()), 1);
        // The owner already has the extension from the first call, so the second copy is refused
        // and the count remains 1.
        QCOMPARE(t->cloneIntoOwner(&ctx, p.r(p.a)), nullptr);
        QVERIFY(cap.contains("extension was not added"));
        QCOMPARE(int(p.r(p.a)->extensions().size()), 1);
    }

    // A note can belong to a topic and also to one of its images. The image has to be cloned
    // first, because cloning the note looks for the image's copy on the other side.
    void noteOfAnImageJoinsTheImageCopy()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        snc::SyncProcessor ctx;
        p.roles(ctx);
        p.remote.db.desc.itemIndex.insert(p.a->syid(), p.r(p.a));
        Image* img = Side::addImage(p.a, "pic.png");
        Note* n = Side::addNote(p.a, "caption");
        img->addComment(n);
        auto* ry = dynamic_cast<snc::image*>(img->cloneToOtherDB(&ctx));
        QVERIFY(ry);
        // The image copy is found whatever the letter case of its SYID.
        ry->setSyid(ry->syid().toLower());
        auto* ny = dynamic_cast<snc::comment*>(n->cloneToOtherDB(&ctx));
        QVERIFY(ny);
        QCOMPARE(ny->ownerImage(), ry);
        QCOMPARE(int(ry->imageComments().size()), 1);
        // Without an image copy the note still goes, with a failed check.
        Image* img2 = Side::addImage(p.b, "other.png");
        Note* n2 = Side::addNote(p.b, "lonely");
        img2->addComment(n2);
        p.remote.db.desc.itemIndex.insert(p.b->syid(), p.r(p.b));
        // This image was never cloned, yet the note must not be lost: it goes across to the topic
        // and the missing image is reported as a failed check.
        QVERIFY(n2->cloneToOtherDB(&ctx));
        QVERIFY(cap.contains("failed to locate local image owner"));
    }

    void moveToOtherOwnerKeepsTheIndex()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        snc::SyncProcessor ctx;
        p.roles(ctx);
        Note* n0 = Side::addNote(p.b, "b0");
        Note* n = Side::addNote(p.a, "moving");
        // The remote copy of the note still sits under A; locally it went to B
        // behind b0.
        auto* rn = new Note("moving");
        // Sharing the SYID makes this note the remote counterpart of the local one.
        rn->setSyid(n->syid());
        p.r(p.a)->addComment(rn);
        auto* rb0 = new Note("b0");
        rb0->setSyid(n0->syid());
        p.r(p.b)->addComment(rb0);
        // The note is taken out of A without being given up, since it is added to B on the next
        // line.
        p.a->removeComment(n, false);
        p.b->addComment(n);
        // The new owner is what the move has to look up; the old one is known from the remote note
        // itself.
        p.remote.db.desc.itemIndex.insert(p.b->syid(), p.r(p.b));
        QVERIFY(n->moveToOtherOwner(&ctx, rn));
        QCOMPARE(rn->owner(), p.r(p.b));
        // Index 1 is the place behind b0, the same as on the local side.
        QCOMPARE(rn->index(), 1);
        QVERIFY(p.r(p.a)->comments().empty());
        QVERIFY(rn->isPersistanceRequested(snc::np_POS));
        QCOMPARE(int(ctx.results(snc::rc_MOVED_COMMENTS, false).size()), 1);
    }

    // The image clone succeeds first and leaves a request. Then B, removed locally but changed
    // remotely, has to be copied back, and refuseClone makes newInstance() return null. The merge
    // fails halfway, with some changes already made.
    void failedStepFailsTheMergeAndDropsItsRequests()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Pair p;
        // A new local image makes a transfer request in the compound pass...
        Side::addImage(p.a, "new.png");
        // ...then a remote item that must come back cannot be copied.
        Item* rb = p.r(p.b);
        Side::addNote(rb, "added remotely");
        Side::remove(p.b);
        rb->refuseClone = true;
        Requests req;
        bool changes = false;
        QVERIFY(!merge(p.local, p.remote, &req.list, &changes));
        // The image was already copied, so the caller is told of changes although the merge
        // failed.
        QVERIFY(changes);
        QVERIFY(cap.contains("processSyncCompound failed - 2"));
        // The log below shows that one request had been made. It must not reach the caller of a
        // failed merge.
        QVERIFY(req.list.isEmpty());
        // The report still shows what happened before the failure.
        QVERIFY(log.contains("local->cloud cloned-images [1]"));
        QVERIFY(log.contains("resolution map [1]"));
        // The counter is not advanced, so the failed run is not recorded as a sync.
        QCOMPARE(p.local.db.desc.mdc, 5);
        QVERIFY(snc::isChangeTrackingOn());
    }

    // Three objects that cannot be recorded: an item of a third database, a note without an owner
    // and a link passed as an assigned object. Each is reported and none may set changesFound.
    void recordingNeedsAKnownSide()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        Side stranger(0x30, 1);
        Item* s = stranger.add(stranger.root, "stranger");
        snc::SyncProcessor ctx;
        ctx.localDb = &p.local.db.desc;
        ctx.remoteDb = &p.remote.db.desc;
        ctx.recordAssignedItem(s);
        QVERIFY(cap.contains("ERROR - inconsistend SyncDB attachement"));
        QVERIFY(!ctx.changesFound);
        auto* loose = new Note("loose");
        ctx.recordDeletedComment(loose);
        QVERIFY(cap.contains("expected owner"));
        loose->release();
        ctx.recordAssigned(Side::addLink(p.b, p.a), nullptr);
        QVERIFY(cap.contains("provided invalid object type"));
        QVERIFY(!ctx.changesFound);
    }

    void processorHoldsRecordedObjectsUntilDestroyed()
    {
        vlmtest::MessageCapture cap;
        Pair p;
        // Held by pointer so that the test can destroy it at a chosen moment and count the objects
        // before and after.
        auto ctx = std::make_unique<snc::SyncProcessor>();
        ctx->localDb = &p.local.db.desc;
        ctx->remoteDb = &p.remote.db.desc;
        // The test's own reference keeps A1 readable after its removal from the tree.
        p.a1->addRef();
        ctx->recordDeletedItem(p.a1);
        QVERIFY(ctx->changesFound);
        QVERIFY(Side::remove(p.a1));
        // Tree, test and processor held one reference each. Removal drops the tree's, leaving 2.
        QCOMPARE(p.a1->refCount(), 2);
        p.a1->release();
        const int live = snc::smart_counter::liveObjects();
        ctx.reset();
        // Once the test has released its reference, the processor's is the last. A1 has no
        // children or attachments, so destroying the processor frees exactly one object.
        QCOMPARE(snc::smart_counter::liveObjects(), live - 1);
    }
};

// The tests need no windows, so the GUI-less main is enough. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(DriverTest)
#include "tst_driver.moc"
