// Whole merges over every pair of local and remote changes to one item, and
// over random edits of two copies of a tree.
#include "merge-expect.h"
#include "mfixture.h"
#include "test-cases.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cstdio>

using namespace mx;

namespace {

enum State { s_UNCHANGED, s_EDITED, s_DELETED, s_MOVED, s_TODO, s_NOTE, s_IMAGE, s_LINK, s_COUNT };
const char* const kStateNames[] = {"unchanged", "edited", "deleted", "moved", "todo", "note", "image", "link"};

bool changesContent(int s)
{
    return s == s_EDITED || s == s_TODO;
}

// A(X, A2), B, C; X has a note and an image from before the last sync.
struct Case : SyncedPair {
    QString x, b, c;
    Case()
    {
        Item* a = local.add(local.root, "A");
        Item* xi = local.add(a, "X");
        local.add(a, "A2");
        b = local.add(local.root, "B")->syid();
        c = local.add(local.root, "C")->syid();
        Side::addNote(xi, "old note");
        Side::addImage(xi, "old.png");
        x = xi->syid();
        synchronise();
    }

    // Applies a state to X on one side; the texts tell the sides apart.
    static void apply(Side& s, const QString& x, const QString& b, const QString& c, int state, const QString& tag)
    {
        Item* it = s.find(x);
        switch (state) {
        case s_EDITED: Side::edit(it, "X " + tag); break;
        case s_DELETED: QVERIFY(Side::remove(it)); break;
        case s_MOVED: Side::move(it, s.find(b), 0); break;
        case s_TODO: Side::toggleTodo(it); break;
        case s_NOTE: Side::addNote(it, "note " + tag); break;
        case s_IMAGE: Side::addImage(it, tag + ".png"); break;
        case s_LINK: QVERIFY(Side::addLink(it, s.find(c))); break;
        default: break;
        }
    }
};

// What the side holds, for the expected outcome of a merge.
vlmtest::MergeState stateOf(const Side& s)
{
    vlmtest::MergeState st;
    st.addNode(s.root->syid(), QString(), QStringLiteral("root"));
    std::vector<snc::cit*> todo{s.root};
    while (!todo.empty()) {
        snc::cit* n = todo.back();
        todo.pop_back();
        for (snc::cit* c : n->children()) {
            st.addNode(c->syid(), n->syid(),
                       QStringLiteral("%1 todo=%2").arg(c->title()).arg(static_cast<Item*>(c)->m_todo));
            for (const snc::comment* k : c->comments())
                st.addAttachment(k->syid(), c->syid(), QStringLiteral("note"), k->plainText());
            todo.push_back(c);
        }
    }
    return st;
}

QStringList attachmentTexts(const snc::cit* n)
{
    QStringList out;
    for (const snc::comment* k : n->comments())
        out << k->plainText();
    for (const snc::image* i : n->images())
        out << i->fileName();
    for (const snc::dlink* l : n->links())
        out << "->" + l->target()->title();
    out.sort();
    return out;
}

} // namespace

class PassesTest : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    void localByRemote_data()
    {
        QTest::addColumn<int>("ls");
        QTest::addColumn<int>("rs");
        for (int l = 0; l < s_COUNT; ++l)
            for (int r = 0; r < s_COUNT; ++r)
                QTest::newRow(qPrintable(QStringLiteral("%1 x %2").arg(kStateNames[l], kStateNames[r]))) << l << r;
    }
    void localByRemote()
    {
        QFETCH(int, ls);
        QFETCH(int, rs);
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Case k;
        Case::apply(k.local, k.x, k.b, k.c, ls, "local");
        Case::apply(k.remote, k.x, k.b, k.c, rs, "remote");
        Requests req;
        bool changes = false;
        QVERIFY(merge(k.local, k.remote, &req.list, &changes));
        QCOMPARE(changes, (ls != s_UNCHANGED || rs != s_UNCHANGED) && !(ls == s_DELETED && rs == s_DELETED));
        QCOMPARE(k.remote.dump(), k.local.dump());
        // Nothing else went.
        for (const char* t : {"A", "A2", "B", "C"}) {
            QVERIFY2(k.local.byTitle(t), t);
            QVERIFY2(k.remote.byTitle(t), t);
        }

        const bool deletedL = ls == s_DELETED;
        const bool deletedR = rs == s_DELETED;
        Item* xl = k.local.find(k.x);
        Item* xr = k.remote.find(k.x);
        // A change beats a deletion; a deletion beats no change.
        const bool gone = (deletedL && deletedR) || (deletedL && rs == s_UNCHANGED) || (deletedR && ls == s_UNCHANGED);
        if (gone) {
            QVERIFY(!xl && !xr);
            QVERIFY(mx::unexpectedErrors(cap.errors()).isEmpty());
            return;
        }
        QVERIFY(xl && xr);
        const bool moved = ls == s_MOVED || rs == s_MOVED;
        QCOMPARE(xl->parent()->title(), QString(moved ? "B" : "A"));

        QString title = "X";
        int todo = 0;
        if (changesContent(ls)) {
            title = ls == s_EDITED ? "X local" : "X";
            todo = ls == s_TODO ? 1 : 0;
        } else if (changesContent(rs)) {
            title = rs == s_EDITED ? "X remote" : "X";
            todo = rs == s_TODO ? 1 : 0;
        }
        QCOMPARE(xl->title(), title);
        QCOMPARE(xl->m_todo, todo);

        // The attachments from before stay, even on an item brought back,
        // and what either side added is on both.
        QStringList att{"old note", "old.png"};
        for (auto [s, tag] : {std::pair<int, QString>{ls, "local"}, {rs, "remote"}}) {
            if (s == s_NOTE)
                att << "note " + tag;
            if (s == s_IMAGE)
                att << tag + ".png";
            if (s == s_LINK && !att.contains("->C"))
                att << "->C";
        }
        att.sort();
        QCOMPARE(attachmentTexts(xl), att);

        const bool ambiguous = changesContent(ls) && changesContent(rs);
        QCOMPARE(xr->hasSyncFlag(snc::sf_AMBIGUOUS), ambiguous);
        QCOMPARE(log.contains("remote-ambiguous [1]"), ambiguous);
        if (deletedL)
            QVERIFY(log.contains("cloud->local cloned [1]"));
        QVERIFY2(mx::unexpectedErrors(cap.errors()).isEmpty(), qPrintable(mx::unexpectedErrors(cap.errors()).join('\n')));
    }

    void moveIntoAParentDeletedOnTheOtherSideRecreatesIt()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Case k;
        Item* p = k.local.add(k.local.find(k.c), "P");
        Item* q = k.local.add(p, "Q");
        Side::addNote(p, "note of P");
        // Synchronised again with P(Q) in place, into an empty remote side.
        settle(k.local, 3);
        Side remote(0x20, 7);
        mirror(k.local, remote);
        // Remote drops the branch P(Q); locally X moves into Q.
        QVERIFY(Side::remove(remote.find(p->syid())));
        Side::move(k.local.find(k.x), q, 0);
        QVERIFY(merge(k.local, remote));
        QCOMPARE(remote.dump(), k.local.dump());
        QCOMPARE(remote.root->childCount(), 3);
        Item* rq = remote.find(q->syid());
        QVERIFY(rq);
        QCOMPARE(rq->parent()->syid(), p->syid());
        QCOMPARE(remote.find(k.x)->parent(), rq);
        QCOMPARE(attachmentTexts(rq->parent()), QStringList{"note of P"});
        // One copy of each recreated parent.
        QCOMPARE(remote.find(p->syid())->parent()->childCount(), 1);
        QVERIFY2(mx::unexpectedErrors(cap.errors()).isEmpty(), qPrintable(mx::unexpectedErrors(cap.errors()).join('\n')));
    }

    void movesUnderEachOtherKeepTheLocalShape()
    {
        vlmtest::MessageCapture cap;
        Case k;
        // Locally B goes under C; remotely C goes under B.
        Side::move(k.local.find(k.b), k.local.find(k.c));
        Side::move(k.remote.find(k.c), k.remote.find(k.b));
        QVERIFY(merge(k.local, k.remote));
        QCOMPARE(k.remote.dump(), k.local.dump());
        QCOMPARE(k.local.find(k.b)->parent()->syid(), k.c);
        QCOMPARE(k.remote.find(k.c)->parent(), k.remote.root);
    }

    // F(D(E)), S(T). Locally S goes under E; remotely D goes under S and E
    // under T. Taking E back out of S's branch there is not enough: its
    // parent D is in that branch too. Both go back to where they are here.
    void threeMovesThatCloseALoopKeepTheLocalShape()
    {
        vlmtest::MessageCapture cap;
        SyncedPair k;
        Item* f = k.local.add(k.local.root, "F");
        Item* d = k.local.add(f, "D");
        Item* e = k.local.add(d, "E");
        Item* s = k.local.add(k.local.root, "S");
        Item* t = k.local.add(s, "T");
        k.synchronise();
        Side::move(s, e);
        Side::move(k.r(d), k.r(s));
        Side::move(k.r(e), k.r(t));
        QVERIFY(merge(k.local, k.remote));
        QCOMPARE(k.remote.dump(), k.local.dump());
        for (const Side* side : {&k.local, &k.remote}) {
            QCOMPARE(side->find(d->syid())->parent()->syid(), f->syid());
            QCOMPARE(side->find(e->syid())->parent()->syid(), d->syid());
            QCOMPARE(side->find(s->syid())->parent()->syid(), e->syid());
            QCOMPARE(side->find(t->syid())->parent()->syid(), s->syid());
        }
        QVERIFY2(mx::unexpectedErrors(cap.errors()).isEmpty(), qPrintable(mx::unexpectedErrors(cap.errors()).join('\n')));
        bool changes = true;
        QVERIFY(merge(k.local, k.remote, nullptr, &changes));
        QVERIFY(!changes);
    }

    void positionDifferencesFollowTheLocalOrder()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Case k;
        // Reordered without a move stamp (an older sync left them apart).
        Item* rb = k.remote.find(k.b);
        k.remote.root->remove_cit(rb, false);
        k.remote.root->insertChild(k.remote.root->childCount(), rb);
        QVERIFY(merge(k.local, k.remote));
        QCOMPARE(k.remote.dump(), k.local.dump());
        QVERIFY(log.contains("remote-identity-err-pos-resolved [1]"));
        QVERIFY(log.contains("local-identity-err [2]"));
    }

    // Content that differs though neither side changed it (an older sync
    // left it apart) is settled towards the local side: the copies end equal.
    void contentDifferencesFollowTheLocalSide()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Case k;
        k.remote.find(k.b)->m_title = QStringLiteral("drifted");
        QVERIFY(merge(k.local, k.remote));
        QCOMPARE(k.remote.dump(), k.local.dump());
        QCOMPARE(k.remote.find(k.b)->m_title, k.local.find(k.b)->m_title);
        QVERIFY(log.contains("identity-err-content-resolved"));
    }

    // A delete that fails takes its records back (the item is not reported
    // deleted, its images get no file deletion) and fails the merge: stored,
    // the two copies would differ.
    void itemWhoseKillFailsFailsTheMerge()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Case k;
        Item* rb = k.remote.find(k.b);
        QVERIFY(Side::remove(k.local.find(k.b)));
        rb->failKill = true;
        QVERIFY(!merge(k.local, k.remote));
        QVERIFY(log.contains("VLM_ERROR:delete-failed-on-item"));
        QVERIFY(!log.contains("remote-deleted ["));
        QVERIFY(k.remote.find(k.b));
    }

    void duplicateKeywordGroupsBecomeOne()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        Side local(0x10, 5);
        Side remote(0x20, 7);
        Group* lk = local.addGroup("Keywords");
        Side::addWord(lk, "alpha");
        Group* rk = remote.addGroup("keywords");
        Side::addWord(rk, "beta");
        Side::addWord(remote.addGroup("Other"), "gamma");
        // A first sync of two new databases.
        QVERIFY(merge(local, remote));
        QCOMPARE(remote.dump(), local.dump());
        QCOMPARE(local.groups->childCount(), 2);
        auto* kept = static_cast<snc::word_group*>(local.groups->childAt(0));
        QCOMPARE(kept->title().toLower(), QString("keywords"));
        QStringList words;
        for (snc::word* w : kept->words())
            words << w->text();
        words.sort();
        QCOMPARE(words, (QStringList{"alpha", "beta"}));
        QVERIFY(log.contains("found duplicate default word_group with dupe map size: 2"));
        // And the next merge finds nothing to do.
        bool changes = true;
        QVERIFY(merge(local, remote, nullptr, &changes));
        QVERIFY(!changes);
    }

    void wordDeletedOnOneSideGoesOnTheOther()
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        SyncedPair k;
        Group* g = k.local.addGroup("Keywords");
        Side::addWord(g, "keep");
        Word* w = Side::addWord(g, "drop");
        k.synchronise();
        QVERIFY(w->kill());
        QVERIFY(merge(k.local, k.remote));
        QCOMPARE(k.remote.dump(), k.local.dump());
        QVERIFY(log.contains("remote-deleted-tags [1]"));
    }

    void randomEditsConverge()
    {
        // Fixed in CTest, so that CI is never red by chance; VLM_MERGE_SEED
        // gives another first seed ("time" for a new one each run).
        const QString asked = qEnvironmentVariable("VLM_MERGE_SEED");
        const quint32 first = asked.isEmpty() ? 3902332000u
            : asked == QLatin1String("time")  ? QRandomGenerator::global()->generate()
                                              : quint32(asked.toULongLong());
        std::fprintf(stderr, "random merge rounds from seed %u (VLM_MERGE_SEED, VLM_MERGE_ROUNDS)\n", first);
        // VLM_MERGE_ROUNDS raises the count for a longer hunt.
        const quint32 rounds = qEnvironmentVariableIsSet("VLM_MERGE_ROUNDS")
            ? quint32(qEnvironmentVariableIntValue("VLM_MERGE_ROUNDS"))
            : 150u;
        for (quint32 round = 0; round < rounds; ++round) {
            const quint32 seed = first + round;
            QString why;
            const bool ok = randomRound(seed, why);
            if (!ok)
                std::fprintf(stderr, "%s\n", qPrintable(why));
            QVERIFY2(ok, qPrintable(QStringLiteral("seed %1").arg(seed)));
        }
    }

    void randomSeed_data()
    {
        QTest::addColumn<quint32>("seed");
        // 3902332241 to 3054500780 once left the sibling orders apart. The
        // expected outcome must read some shapes as the merge does: a new
        // item in a list the other side reordered (303584805), a parent
        // deleted after its child was moved out of it (3902332031), moves
        // that close a loop (2094), such a loop through an item deleted on
        // one side (5486).
        for (quint32 s : {1u, 7u, 42u, 1234u, 99991u, 1997966168u, 2566188346u, 538042955u, 3902332241u, 303584805u,
                          3054274817u, 3054500780u, 3902332031u, 2094u, 5486u})
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }
    void randomSeed()
    {
        QFETCH(quint32, seed);
        QString why;
        const bool ok = randomRound(seed, why);
        if (!ok)
            std::fprintf(stderr, "%s\n", qPrintable(why));
        QVERIFY2(ok, qPrintable(QStringLiteral("seed %1").arg(seed)));
    }

private:
    static bool randomRound(quint32 seed, QString& why)
    {
        vlmtest::MessageCapture cap;
        SyncLogCapture log;
        QRandomGenerator rng(seed);
        trace().clear();
        Side local(0x10, 5);
        Side remote(0x20, 7);
        for (int i = 0; i < 12; ++i) {
            std::vector<snc::cit*> all{local.root};
            collect(local.root, all);
            Item* n = local.add(all[rng.bounded(int(all.size()))], QStringLiteral("n%1").arg(i));
            if (rng.bounded(3) == 0)
                Side::addNote(n, QStringLiteral("note %1").arg(i));
        }
        settle(local, 3);
        mirror(local, remote);
        const vlmtest::MergeState base = stateOf(local);
        trace() << QStringLiteral("before the edits:") << local.dump();
        vlmtest::SideEdits localEdits, remoteEdits;
        randomEdits(local, rng, QStringLiteral("L"), localEdits);
        randomEdits(remote, rng, QStringLiteral("R"), remoteEdits);
        const vlmtest::MergeState expected =
            vlmtest::expectedMerge(base, stateOf(local), localEdits, stateOf(remote), remoteEdits);

        bool changes = false;
        if (!merge(local, remote, nullptr, &changes)) {
            why = "merge failed\n" + mx::unexpectedErrors(cap.errors()).join('\n') + "\n" + trace().join('\n')
                + "\nlocal:\n" + local.dump() + "\nremote:\n" + remote.dump();
            return false;
        }
        if (local.dump() != remote.dump()) {
            why = "trees differ\n" + log.lines.join('\n') + "\n" + trace().join('\n') + "\nlocal:\n" + local.dump() + "\nremote:\n" + remote.dump();
            return false;
        }
        if (!mx::unexpectedErrors(cap.errors()).isEmpty()) {
            why = "failed checks\n" + mx::unexpectedErrors(cap.errors()).join('\n');
            return false;
        }
        // Both agree; on what each side changed, and no more.
        const QStringList wrong = vlmtest::mergeDifferences(expected, stateOf(local));
        if (!wrong.isEmpty()) {
            why = "merged to another outcome\n" + wrong.join('\n') + "\n" + trace().join('\n') + "\nmerged:\n"
                + local.dump();
            return false;
        }
        log.lines.clear();
        if (!merge(local, remote, nullptr, &changes) || changes) {
            why = "second merge found changes\n" + log.lines.join('\n');
            return false;
        }
        return true;
    }

    static QStringList& trace()
    {
        static QStringList t;
        return t;
    }

    static void collect(snc::cit* n, std::vector<snc::cit*>& out)
    {
        for (snc::cit* c : n->children()) {
            out.push_back(c);
            collect(c, out);
        }
    }

    static bool isBelow(const snc::cit* n, const snc::cit* ancestor)
    {
        for (const snc::cit* p = n; p; p = p->parent())
            if (p == ancestor)
                return true;
        return false;
    }

    static void randomEdits(Side& s, QRandomGenerator& rng, const QString& tag, vlmtest::SideEdits& edits)
    {
        const int count = 1 + rng.bounded(6);
        for (int i = 0; i < count; ++i) {
            std::vector<snc::cit*> items;
            collect(s.root, items);
            const int op = rng.bounded(6);
            if (items.empty() || op == 0) {
                std::vector<snc::cit*> parents{s.root};
                collect(s.root, parents);
                snc::cit* p = parents[rng.bounded(int(parents.size()))];
                const int at = rng.bounded(p->childCount() + 1);
                trace() << QStringLiteral("%1 new %1%2 under %3 at %4").arg(tag).arg(i).arg(p->title()).arg(at);
                s.add(p, QStringLiteral("new %1%2").arg(tag).arg(i), at);
                continue;
            }
            auto* it = static_cast<Item*>(items[rng.bounded(int(items.size()))]);
            trace() << QStringLiteral("%1 op%2 on %3").arg(tag).arg(op).arg(it->m_title);
            switch (op) {
            case 1:
                Side::edit(it, it->m_title + QStringLiteral(" %1%2").arg(tag).arg(i));
                edits.content.insert(it->syid());
                break;
            case 2:
                Side::toggleTodo(it);
                edits.content.insert(it->syid());
                break;
            case 3: Side::remove(it); break;
            case 4: {
                std::vector<snc::cit*> parents{s.root};
                collect(s.root, parents);
                snc::cit* p = parents[rng.bounded(int(parents.size()))];
                if (isBelow(p, it))
                    break;
                const int at = rng.bounded(p->childCount() + 1);
                trace() << QStringLiteral("   to %1 at %2").arg(p->title()).arg(at);
                Side::move(it, p, at);
                edits.moved.insert(it->syid());
                break;
            }
            case 5: Side::addNote(it, QStringLiteral("note %1%2").arg(tag).arg(i)); break;
            }
        }
    }
};

QTEST_GUILESS_MAIN(PassesTest)
#include "tst_passes.moc"
