// Reference counts, tree nodes and typed lists, walks and lookups.
#include "snc-fixture.h"
#include "testsupport.h"

#include <QtTest>
#include <thread>

using namespace fx;

class TreeTest : public QObject {
    Q_OBJECT

private:
    // The live-object count before the current test. Qt Test calls init() and cleanup() around
    // every test function, so a forgotten or doubled release shows up in the test that caused it.
    int m_liveAtStart = 0;

    static QStringList titles(const snc::cit* n)
    {
        QStringList out;
        for (const snc::cit* c : n->children())
            out << c->title();
        return out;
    }
    // Checks the direct children only: each must know its own position and point back to this
    // parent. Removal relies on the stored index, so a gap or a stale value would make it fail.
    static bool indexesDense(const snc::cit* n)
    {
        for (int i = 0; i < n->childCount(); ++i)
            if (n->childAt(i)->index() != i || n->childAt(i)->parent() != n)
                return false;
        return true;
    }

private slots:
    void init() { m_liveAtStart = snc::smart_counter::liveObjects(); }
    void cleanup()
    {
        // Every test releases what it built.
        QCOMPARE(snc::smart_counter::liveObjects(), m_liveAtStart);
    }

    void insertPositions()
    {
        vlmtest::MessageCapture cap;
        auto* root = new Node("root");
        addChild(root, "a");
        addChild(root, "b");
        root->insertChild(2, new Node("c")); // position == count appends quietly
        QCOMPARE(titles(root), QStringList({"a", "b", "c"}));
        QVERIFY(cap.errors().isEmpty());

        // A position out of range is logged but the child is still appended, so it is not leaked.
        // The message gives the position and the count at that time, -1 and 3.
        root->insertChild(-1, new Node("d"));
        QCOMPARE(titles(root), QStringList({"a", "b", "c", "d"}));
        QCOMPARE(cap.count("invalid insert pos -1 3"), 1);
        QVERIFY(cap.errors().first().startsWith("[error]snc-tree:"));
        QVERIFY(cap.errors().first().contains(" [stack]:---:invalid insert pos"));

        root->insertChild(99, new Node("e"));
        QCOMPARE(titles(root).last(), QString("e"));

        // Inserting in front shifts the others, so every stored index has to be renumbered.
        root->insertChild(0, new Node("z"));
        QCOMPARE(titles(root), QStringList({"z", "a", "b", "c", "d", "e"}));
        QVERIFY(indexesDense(root));
        root->release();
    }

    // A child that has a parent is refused, by its own parent and by any
    // other: taken by two lists it would be released twice (the live-object
    // check of cleanup and the sanitizer run see that).
    void insertRefusesAChildWithAParent()
    {
        vlmtest::MessageCapture cap;
        auto* root = new Node("root");
        auto* other = new Node("other");
        Node* a = addChild(root, "a");
        addChild(root, "b");
        QVERIFY(!root->insertChild(0, a));
        QVERIFY(!other->insertChild(0, a));
        // The root has no parent, yet inserting it into itself is refused with the same message,
        // which brings the count to three.
        QVERIFY(!root->insertChild(0, root));
        QCOMPARE(cap.count("insertChild - child already has a parent"), 3);
        QCOMPARE(titles(root), QStringList({"a", "b"}));
        QCOMPARE(other->childCount(), 0);
        QCOMPARE(a->parent(), root);
        // Still 1: a refused insert takes no reference, and the one held belongs to root's list.
        QCOMPARE(a->refCount(), 1);
        QVERIFY(indexesDense(root));
        // Once taken out, it goes in elsewhere.
        a->addRef();
        // The true argument drops the list's reference. The one added just before keeps the node
        // alive and is then handed to the new parent's list, so the test has nothing of its own to
        // release.
        QVERIFY(root->remove_cit(a, true));
        QVERIFY(other->insertChild(0, a));
        QCOMPARE(a->parent(), other);
        other->release();
        root->release();
    }

    void removeChild()
    {
        vlmtest::MessageCapture cap;
        auto* root = new Node("root");
        Node* a = addChild(root, "a");
        Node* b = addChild(root, "b");
        addChild(root, "c");

        b->addRef(); // the test keeps b
        // With false the list gives its reference to the caller instead of dropping it. Together
        // with the test's own that makes 2, hence the two releases at the end.
        QVERIFY(root->remove_cit(b, false));
        QCOMPARE(b->parent(), nullptr);
        QCOMPARE(titles(root), QStringList({"a", "c"}));
        QVERIFY(indexesDense(root));
        QCOMPARE(b->refCount(), 2);

        // Stale index: nothing removed.
        b->setIndex(7);
        QVERIFY(!root->remove_cit(b, false));
        QVERIFY(cap.contains("remove_cit - item index invalid"));
        QCOMPARE(root->childCount(), 2);

        // An index that points at another child must not remove that child.
        b->setIndex(0);
        // Index 0 is valid but belongs to a. Removal has to compare the child found there with the
        // one asked for, or a would be taken out.
        QVERIFY(!root->remove_cit(b, false));
        QCOMPARE(a->parent(), root);
        QCOMPARE(root->indexOfChild(b), -1);
        QCOMPARE(root->indexOfChild(a), 0);

        b->release();
        b->release();
        root->release();
    }

    void releaseSubtreeKeepsSharedAttachment()
    {
        auto* root = new Node("root");
        Node* a = addChild(root, "a");
        addChild(a, "a1");
        auto* note = new Note("shared");
        QVERIFY(a->addComment(note));
        note->addRef(); // someone else holds it too
        root->release();
        // The owner pointer has to be cleared when the node goes, because the note outlives it and
        // would otherwise point at freed memory.
        QCOMPARE(note->owner(), nullptr);
        QCOMPARE(note->refCount(), 1);
        note->release();
    }

    void typedListsAndOwners()
    {
        vlmtest::MessageCapture cap;
        auto* a = new Node("a");
        auto* b = new Node("b");
        auto* n1 = new Note("n1");
        auto* n2 = new Note("n2");
        QVERIFY(a->addComment(n1));
        // Inserting at the front moves n1 to position 1.
        QVERIFY(a->insertComment(0, n2));
        QCOMPARE(a->indexOfComment(n2), 0);
        QCOMPARE(a->indexOfComment(n1), 1);
        QCOMPARE(n1->owner(), a);

        // The note belongs to a, so asking b logs the mismatch and returns -1.
        QCOMPARE(b->indexOfComment(n1), -1);
        QVERIFY(cap.contains("wrong-owner"));

        auto* n3 = new Note("n3");
        // As with children, an index past the end is logged and the item is appended, here at 2.
        QVERIFY(a->insertComment(10, n3));
        QVERIFY(cap.contains("expected valid attachable index 10 2"));
        QCOMPARE(a->indexOfComment(n3), 2);

        QVERIFY(a->removeComment(n2, true));
        QCOMPARE(a->indexOfComment(n1), 0);
        // The old n2 was released by the removal above, so the variable is reused for a note that
        // was never added. Its removal fails and leaves the test as its owner.
        QVERIFY(!a->removeComment(n2 = new Note("loose"), false));
        n2->release();

        // Images: a batch is inserted in its order at the position.
        auto* i1 = new Image("1.png");
        QVERIFY(a->insertImage(0, i1));
        std::vector<snc::image*> batch{new Image("2.png"), new Image("3.png")};
        // The images 2 and 3 go in front of 1 in their given order, which makes 2, 3, 1. The node
        // now owns them; the vector only lent the pointers.
        QVERIFY(a->insertImages(batch, 0));
        QCOMPARE(a->images()[0]->fileName(), QString("2.png"));
        QCOMPARE(a->images()[2]->fileName(), QString("1.png"));
        QCOMPARE(a->indexOfImage(i1), 2);
        QVERIFY(a->hasImages());

        a->release();
        b->release();
    }

    void noteOfImage()
    {
        auto* item = new Node("item");
        auto* img = new Image("p.png");
        auto* note = new Note("caption");
        QVERIFY(item->insertImage(0, img));
        QVERIFY(item->addComment(note));
        img->addComment(note); // held by both lists
        // One reference per list. The item is the note's owner and the image is kept separately as
        // ownerImage().
        QCOMPARE(note->refCount(), 2);
        QCOMPARE(note->ownerImage(), img);

        // Leaving the image does not take the note away from the item, which still lists it at 0.
        img->removeComment(note);
        QCOMPARE(note->ownerImage(), nullptr);
        QCOMPARE(item->indexOfComment(note), 0);

        img->addComment(note);
        note->addRef(); // watch it
        // Removal from the item also takes the note out of the image's list, so the count falls
        // from 3 to the test's single reference.
        QVERIFY(item->removeComment(note, true));
        QCOMPARE(note->refCount(), 1); // both lists let go
        QVERIFY(img->imageComments().empty());
        note->release();
        item->release();
    }

    void extensions()
    {
        vlmtest::MessageCapture cap;
        auto* item = new Node("item");
        QVERIFY(item->addExtension(new Ext(snc::ext_PRJ_DETAIL)));
        auto* dup = new Ext(snc::ext_PRJ_DETAIL);
        // The owner holds one extension per type. The refused one was not taken over, so the test
        // releases it.
        QVERIFY(!item->addExtension(dup));
        QVERIFY(cap.contains("extension of the type already exists 2 Ext2"));
        dup->release();
        QVERIFY(item->addExtension(new Ext(snc::ext_CODE_ROOT)));
        QCOMPARE(item->findExtension(snc::ext_CODE_ROOT)->owner(), item);
        QCOMPARE(item->findExtension(snc::ext_PRJ_ROOT), nullptr);
        item->release();
    }

    void linkAcceptance()
    {
        vlmtest::MessageCapture cap;
        auto* root = new Node("root");
        Node* x = addChild(root, "X");
        Node* y = addChild(root, "Y");
        Node* z = addChild(root, "Z");

        // A link from a node to itself is the shortest possible cycle and is refused with the
        // cross-link message.
        auto* self = new Link(x);
        QVERIFY(!x->addLink(self));
        QVERIFY(cap.contains("cross link can't accept"));
        self->release();

        QVERIFY(x->addLink(new Link(y))); // X depends on Y
        QVERIFY(y->addLink(new Link(z))); // Y depends on Z
        // The refused self link did not count; only an accepted one reports a change.
        QCOMPARE(x->linkChanges, 1);

        cap.clear();
        auto* cycle = new Link(x);
        QVERIFY(!z->addLink(cycle)); // Z -> X closes X -> Y -> Z
        QVERIFY(cap.contains("cross link can't accept"));
        cycle->release();

        // Y already leads from X to Z, but a direct link closes no cycle and is accepted.
        QVERIFY(x->addLink(new Link(z)));
        auto* dup = new Link(z);
        QVERIFY(!x->addLink(dup));
        QVERIFY(cap.contains("duplicate link can't accept"));
        dup->release();

        // The pointer is borrowed from X's list; the removal with true drops the list's reference,
        // so it is not used afterwards.
        snc::dlink* toZ = x->findLinkTo(z);
        QVERIFY(toZ);
        QVERIFY(x->removeLink(toZ, true));
        QCOMPARE(x->findLinkTo(z), nullptr);
        // Two accepted links and one removal make three; the refused duplicate adds nothing.
        QCOMPARE(x->linkChanges, 3);

        // A link holds its target; setDependItem(null) lets go.
        auto* hold = new Link(y);
        QCOMPARE(y->refCount(), 3); // parent, X's link, this link
        hold->setDependItem(nullptr);
        QCOMPARE(y->refCount(), 2);
        hold->release();
        root->release();
    }

    void moveUpDown()
    {
        vlmtest::MessageCapture cap;
        Db db;
        auto* root = new Node("root", &db);
        Node* a = addChild(root, "a", &db);
        Node* b = addChild(root, "b", &db);
        Node* c = addChild(root, "c", &db);
        // Written directly, because setPindex() would also leave a request to save on each node.
        a->m_pindex = 1000;
        b->m_pindex = 2000;
        c->m_pindex = 3000;

        QCOMPARE(snc::moveItemUpDown(a, true), nullptr); // first item up
        QCOMPARE(snc::moveItemUpDown(c, false), nullptr); // last item down
        QCOMPARE(titles(root), QStringList({"a", "b", "c"}));
        // A move that is not possible must not stamp the node, so the counter keeps its unset
        // value -1.
        QCOMPARE(a->mvc(), -1);

        // Returns the sibling the node changed places with. The two also exchange their stored
        // positions, so 2000 and 3000 change hands and the saved order matches the list.
        QCOMPARE(snc::moveItemUpDown(c, true), b);
        QCOMPARE(titles(root), QStringList({"a", "c", "b"}));
        QVERIFY(indexesDense(root));
        QCOMPARE(c->pindex(), 2000);
        QCOMPARE(b->pindex(), 3000);
        // The default Db has counter 5, so the moved node is stamped 6.
        QCOMPARE(c->mvc(), db.desc.mdc + 1); // the moved item, not its sibling
        QCOMPARE(b->mvc(), -1);
        QVERIFY(root->persistCalls >= 2);

        auto* orphan = new Node("orphan");
        QCOMPARE(snc::moveItemUpDown(orphan, true), nullptr);
        QVERIFY(cap.contains("can not move"));
        orphan->release();
        root->release();
    }

    void walkOrderAndLookups()
    {
        auto* root = new Node("root");
        Node* a = addChild(root, "A");
        Node* b = addChild(root, "B");
        addChild(a, "A1");
        addChild(a, "A2");
        addChild(b, "B1");

        snc::MemFindAllPipe all;
        root->walkPipe(all);
        QStringList order;
        for (snc::cit* n : all.items())
            order << n->title();
        // Both children of the root come before either one's own children, and the starting node
        // is not listed.
        QCOMPARE(order, QStringList({"A", "B", "A1", "A2", "B1"}));

        struct SkipAll : snc::MemFindAllPipe {
            // Skipping concerns only what lies below a node: A and B are still collected, which
            // gives 2.
            bool skipSubtree(snc::cit*) override { return true; }
        } skip;
        root->walkPipe(skip);
        QCOMPARE(int(skip.items().size()), 2);

        snc::MemFindAllPipe none;
        // Walking from a leaf finds nothing, since a walk leaves out its starting node.
        b->childAt(0)->walkPipe(none);
        QVERIFY(none.items().empty());

        QCOMPARE(root->countDescendants(), 5);
        QCOMPARE(b->childAt(0)->countDescendants(), 0);

        // Title lookup ignores case, so "a" finds the node titled "A"; the SYID lookup further
        // down does too.
        QCOMPARE(root->findChildByTitle("a"), a);
        QCOMPARE(root->findChildByTitle("C"), nullptr);

        auto* img = new Image("x.png");
        img->setSyid("1A-2B");
        QVERIFY(a->insertImage(0, img));
        QCOMPARE(a->findImageBySyid("1a-2b"), img);
        root->release();
    }

    void findByString()
    {
        auto* root = new Node("root");
        Node* p = addChild(root, "project plan");
        addChild(root, "Plan B");
        QVERIFY(p->addComment(new Note("nothing here")));

        // This search respects case: "project plan" does not match, and its one note does not
        // contain the text either.
        snc::MemFindByStringPipe find("Plan");
        root->walkPipe(find);
        QCOMPARE(int(find.items().size()), 1);
        QCOMPARE(find.items()[0]->title(), QString("Plan B"));

        QVERIFY(p->addComment(new Note("see Plan")));
        QVERIFY(p->addComment(new Note("Plan again")));
        // A fresh pipe, because the first one still holds its result. The node is now found
        // through its notes and listed along with "Plan B".
        snc::MemFindByStringPipe again("Plan");
        root->walkPipe(again);
        QCOMPARE(int(again.items().size()), 2); // listed once despite two notes
        root->release();
    }

    void debugText()
    {
        auto* n = new Node("a title that is longer than twenty");
        // The id is printed unsigned, so -1 shows as 4294967295, and the title is cut after 20
        // characters. The sid part is SYID, change counter and move counter, with # for an unset
        // one.
        QCOMPARE(n->toDebugString(), QString("[id=4294967295 L=1 t=N sid=#/#/#]:a title that is long"));
        QCOMPARE(n->toDebugString("pre"), QString("pre:[id=4294967295 L=1 t=N sid=#/#/#]:a title that is long"));
        n->m_id = 12;
        n->setSyid("A-B");
        n->setMdc(7);
        // A move counter of 0 is printed as # just like an unset one, while a change counter of -2
        // is printed as a number.
        n->setMvc(0);
        QCOMPARE(n->toDebugString(), QString("[id=12 L=1 t=N sid=A-B/7/#]:a title that is long"));
        n->setMdc(-2);
        QVERIFY(n->toDebugString().contains("sid=A-B/4294967294/#"));

        auto* note = new Note("hello");
        // The owner follows in braces and is written in the same format as the node's own text, or
        // as NULL-OWNER before the note is added.
        QCOMPARE(note->toDebugString(), QString("[id=4294967295 L=1 t=C sid=#/#/#]:hello {NULL-OWNER}"));
        QVERIFY(n->addComment(note));
        QVERIFY(note->toDebugString().endsWith("{OWNER:[id=12 L=1 t=N sid=A-B/4294967294/#]:a title that is long}"));

        auto* ext = new Ext(snc::ext_PRJ_ROOT);
        // Without an owner the text simply ends after "to ".
        QCOMPARE(ext->toDebugString("x"), QString("x Ext1 extention to "));
        ext->release();
        n->release();
    }

    void sanity()
    {
        vlmtest::MessageCapture cap;
        auto* root = new Node("root");
        Node* a = addChild(root, "a");
        addChild(a, "a1");
        QVERIFY(root->isSubtreeSane());
        auto* note = new Note("n");
        QVERIFY(a->addComment(note));
        // The note stays in a's list but names root as its owner; the check on the root must find
        // this one level down.
        note->setOwner(root); // broken back pointer
        QVERIFY(!root->isSubtreeSane());
        QVERIFY(cap.contains("check owner error on attachable"));
        // Restored before the release, so that the tree is taken down with matching owner
        // pointers.
        note->setOwner(a);
        root->release();
    }

    void positionKeyOrdersWideTrees()
    {
        // Twelve topics under one parent: index 10 must sort after index 9
        // and a deep path must not overflow.
        auto* root = new Node("root");
        Node* p = addChild(root, "p");
        std::vector<Node*> kids;
        for (int i = 0; i < 12; ++i)
            kids.push_back(addChild(p, QString::number(i)));
        // Fifteen levels below index 11 give a path of 17 indexes: 0, 11, then fifteen zeros.
        Node* deep = kids[11];
        for (int level = 0; level < 15; ++level)
            deep = addChild(deep, "d");

        // These links are not added to any node; the test owns them, and each holds a reference on
        // its target.
        auto* l9 = new Link(kids[9]);
        auto* l10 = new Link(kids[10]);
        auto* l2 = new Link(kids[2]);
        auto* ld = new Link(deep);
        for (auto* l : {l9, l10, l2, ld})
            l->updatePositionKey(root);
        // Compared index by index, {0, 9} comes before {0, 10}. Joined into digits, "010" would
        // sort ahead of "09".
        QVERIFY(snc::dlink::lessByPositionKey(l9, l10));
        QVERIFY(!snc::dlink::lessByPositionKey(l10, l9));
        QVERIFY(snc::dlink::lessByPositionKey(l2, l9));
        QVERIFY(snc::dlink::lessByPositionKey(l10, ld));

        // Same order as the decimal key whenever every index is below ten:
        // target at 3 under a parent at 2 directly below the root is "23".
        Node* q = addChild(root, "q");
        // The nodes p and q take indexes 0 and 1, so r lands on 2. The path leaves out the root
        // and ends with the target's own index, hence {2, 3}.
        Node* r = addChild(root, "r");
        Node* t = nullptr;
        for (int i = 0; i < 4; ++i)
            t = addChild(r, QString::number(i));
        Q_UNUSED(q);
        auto* l23 = new Link(t);
        l23->updatePositionKey(root);
        QCOMPARE(l23->positionPath(), std::vector<int>({2, 3}));

        for (auto* l : {l9, l10, l2, ld, l23})
            l->release();
        root->release();
    }

    void countsUnderThreads()
    {
        auto* root = new Node("root");
        for (int i = 0; i < 50; ++i)
            addChild(root, QString::number(i));
        // A copy of the list, which the threads only read; the tree itself does not change while
        // they run.
        const std::vector<snc::cit*> kids = root->children();
        // A value of -1 means live objects are not counted in this build. Otherwise the root and
        // its 50 children make 51.
        if (snc::smart_counter::liveObjects() != -1)
            QVERIFY(snc::smart_counter::liveObjects() >= m_liveAtStart + 51);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&kids] {
                // Each thread adds all its references before giving any back, so no count can
                // reach zero while threads run. A lost update would leave a final count other than
                // 1.
                for (int round = 0; round < 2000; ++round)
                    for (snc::cit* k : kids)
                        k->addRef();
                for (int round = 0; round < 2000; ++round)
                    for (snc::cit* k : kids)
                        k->release();
            });
        }
        // All threads must have finished before the counts are read.
        for (auto& th : threads)
            th.join();
        for (snc::cit* k : kids)
            QCOMPARE(k->refCount(), 1);
        root->release();
    }

    void destroyedWithLiveCountLogs()
    {
        vlmtest::MessageCapture cap;
        {
            // The node starts with one reference that nobody releases, so leaving the inner scope
            // destroys it while it still counts as held. The braces make that happen before the
            // checks.
            Node onStack("stack");
        }
        QCOMPARE(cap.count("not ZERO smart counter in destructor"), 1);
        QVERIFY(cap.errors().first().startsWith("[error]snc:"));
    }
};

QTEST_GUILESS_MAIN(TreeTest)
#include "tst_tree.moc"
