// Merges of two copies of an outline made of the real items: topics with
// notes and images under a root topic.
#include "../model/modelfixture.h"
#include "test-cases.h"
#include "testsupport.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "snc-fixture.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <functional>

namespace {

using SyncLog = vlmtest::SyncLogCapture;

// Builds two copies of a small topic outline, changes one or both of them, merges them and checks
// the resulting trees, logs and counters. Outline creates the local tree first and then mirrors it
// into the remote copy, so both start with equal identities and each has the other in its history.
// Items are matched across the copies by syid, and dump() turns a tree into text so that whole
// copies can be compared. The changes have to come after the mirroring, or both sides would
// already share them.
const QString kSep = QString(31, QLatin1Char('=')) + QLatin1Char(' ');

// One copy of the outline.
struct Copy : mt::ModelDb {
    Copy(int id, int counter) : mt::ModelDb(id, counter) {}

    // A topic made by the user since the last sync.
    ktTopic* topic(ktTopic* parent, const QString& title)
    {
        // The new identity is requested only once the topic has its parent and its database.
        ktTopic* t = add(parent, title);
        t->setPersistantDB(&db);
        t->regenerateIdentity();
        return t;
    }
    // Gives null when no item has this syid or the item found is not a ktTopic, which the tests
    // use to check that a topic is gone.
    ktTopic* find(const QString& syid) const { return dynamic_cast<ktTopic*>(fx::findBySyid(root, syid)); }

    // Lists the items below the root in depth-first order, two blanks of indent per level, images
    // before comments. Plan, one level down, gives a line such as "  <syid> Plan
    // [I:<syid>=plan.png N:<syid>=plan note]". Equal dumps therefore mean equal identities,
    // titles, nesting, sibling order and listed attachments; other state, such as sync flags, is
    // not compared.
    QString dump() const
    {
        QStringList out;
        std::function<void(const snc::cit*, int)> walk = [&](const snc::cit* n, int d) {
            for (const snc::cit* c : n->children()) {
                QStringList att;
                for (const snc::image* i : c->images())
                    att << "I:" + i->syid() + "=" + i->fileName();
                for (const snc::comment* k : c->comments())
                    att << "N:" + k->syid() + "=" + k->plainText();
                out << QString(d * 2, ' ') + c->syid() + " " + c->title() + " [" + att.join(' ') + "]";
                walk(c, d + 1);
            }
        };
        walk(root, 0);
        return out.join('\n');
    }
};

using fx::copyIdentity;

// Copies one outline into an empty other copy with the same identities and
// counters, and records each in the other's history: a synchronised pair.
void mirror(Copy& from, Copy& to)
{
    std::function<void(const snc::cit*, ktTopic*)> walk = [&](const snc::cit* src, ktTopic* dst) {
        for (const snc::cit* c : src->children()) {
            auto* s = static_cast<const ktTopic*>(c);
            auto* t = static_cast<ktTopic*>(s->newInstance());
            t->assignContent(s);
            // Content and identity are copied in separate steps. The syid has to match the source,
            // since Outline::r() looks up the counterpart by it.
            copyIdentity(t, s);
            t->setPersistantDB(&to.db);
            // The qualified call runs the snc::cit version even if ktTopic overrides it. Adding at
            // the end keeps the sibling order, which dump() compares.
            dst->snc::cit::insertChild(dst->childCount(), t);
            for (const snc::comment* k : c->comments()) {
                auto* n = new ktComment(static_cast<const ktComment*>(k));
                copyIdentity(n, k);
                t->snc::cit::addComment(n);
            }
            for (const snc::image* i : c->images()) {
                auto* n = new ktImageAttachment(static_cast<const ktImageAttachment*>(i));
                copyIdentity(n, i);
                t->snc::cit::insertImage(int(t->images().size()), n);
            }
            walk(c, t);
        }
    };
    walk(from.root, to.root);
    snc::cdb* a = from.db.syncDB();
    snc::cdb* b = to.db.syncDB();
    // Each side records the counter the other has now: with Outline's values, local stores 7 under
    // 0x20 and remote stores 5 under 0x10.
    a->history[b->db_id] = b->mdc;
    b->history[a->db_id] = a->mdc;
}

// The order of the arguments matters: l is the local side, whose content wins when both sides
// edited an item.
bool merge(Copy& l, Copy& r, snc::ResolutionRequestList* req = nullptr, bool* changes = nullptr)
{
    return snc::syncDatabases(&l.db, &r.db, req, changes);
}

// Projects(Plan(Steps), Ideas), Notes; Plan has a note and an image.
struct Outline {
    Copy local{0x10, 5};
    Copy remote{0x20, 7};
    ktTopic* projects;
    ktTopic* plan;
    ktTopic* steps;
    ktTopic* ideas;
    ktTopic* notes;
    Outline()
    {
        projects = local.topic(local.root, "Projects");
        plan = local.topic(projects, "Plan");
        steps = local.topic(plan, "Steps");
        ideas = local.topic(projects, "Ideas");
        notes = local.topic(local.root, "Notes");
        auto* n = new ktComment("<p>plan note</p>", "plan note");
        plan->addComment(n);
        n->regenerateIdentity();
        auto* img = new ktImageAttachment("plan.png");
        plan->snc::cit::insertImage(0, img);
        img->regenerateIdentity();
        // Settling comes after all items and attachments exist and before the mirroring, so the
        // remote copy takes over the settled state.
        fx::settleTree(local.root, 3);
        mirror(local, remote);
    }
    // Reads the syid from the given topic, so the topic must still be alive; after a kill, use a
    // syid saved earlier with find().
    ktTopic* r(const ktTopic* t) const { return remote.find(t->syid()); }
};

} // namespace

// Each test builds its own Outline, so none depends on another's result. The captures are declared
// before it and thus outlive it, as locals are destroyed in reverse order.
class ItemsTest : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    void pairingAndHistoryChecks()
    {
        vlmtest::MessageCapture cap;
        SyncLog log;
        {
            Outline o;
            o.remote.db.syncDB()->db_id = 0x10;
            const QString before = o.local.dump() + o.remote.dump();
            QVERIFY(!merge(o.local, o.remote));
            // The whole log is compared, so this case must run before anything else is logged. The
            // ids appear in decimal: 0x10 is 16.
            QCOMPARE(log.lines,
                     QStringList{"VLM_ERROR:can not sync DB with duplicate ids. One DB has to be recreated. [16] [16]"});
            QCOMPARE(o.local.dump() + o.remote.dump(), before);
        }
        {
            Outline o;
            o.local.db.syncDB()->history.clear();
            o.plan->setTitle("changed");
            o.plan->setModified();
            QVERIFY(!merge(o.local, o.remote));
            QVERIFY(cap.contains("history information inconsistant"));
            // The refused merge must not have carried the local title across.
            QCOMPARE(o.r(o.plan)->title(), QString("Plan"));
        }
    }

    void identicalCopiesAreInSync()
    {
        vlmtest::MessageCapture cap;
        SyncLog log;
        Outline o;
        // Starts as true, so the check below passes only if the merge itself writes false.
        bool changes = true;
        QVERIFY(merge(o.local, o.remote, nullptr, &changes));
        QVERIFY(!changes);
        // The comparison is exact, including the trailing blanks of each line.
        QCOMPARE(log.report(), (QStringList{kSep, "    NO CHANGES DETECTED - DB IN SYNC      ", kSep}));
        // Even a merge without changes moves both counters on by one, 5 to 6 and 7 to 8, and each
        // history takes the other's new value.
        QCOMPARE(o.local.db.syncDB()->mdc, 6);
        QCOMPARE(o.remote.db.syncDB()->history.at(0x10), 6);
        QCOMPARE(o.local.db.syncDB()->history.at(0x20), 8);
    }

    void editedOnBothSidesKeepsTheLocalContent()
    {
        vlmtest::MessageCapture cap;
        SyncLog log;
        Outline o;
        o.ideas->setTitle("Ideas local");
        o.ideas->setModified();
        o.r(o.ideas)->setTitle("Ideas remote");
        o.r(o.ideas)->setModified();
        QVERIFY(merge(o.local, o.remote));
        QCOMPARE(o.r(o.ideas)->title(), QString("Ideas local"));
        QVERIFY(o.r(o.ideas)->hasSyncFlag(snc::sf_AMBIGUOUS));
        // The overwritten remote topic must also be marked for storing its content.
        QVERIFY(o.r(o.ideas)->isPersistanceRequested(snc::np_CONTENT));
        QVERIFY(log.contains("remote-ambiguous [1]"));
        QCOMPARE(o.remote.dump(), o.local.dump());
        QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join('\n')));
    }

    void deletedLocallyAndEditedRemotelyComesBackWithItsAncestorsAndAttachments()
    {
        vlmtest::MessageCapture cap;
        SyncLog log;
        Outline o;
        // Saved now because killing Projects frees Plan too, leaving o.plan dangling.
        const QString planSyid = o.plan->syid();
        // Stored rows, so the image copied back can name its source row.
        QVERIFY(o.remote.root->ensurePersistant(-1, ktItem::pf_ALL));
        ktTopic* rsteps = o.r(o.steps); // before the kill frees the local subtree
        QVERIFY(o.projects->kill());
        rsteps->setTitle("Steps edited");
        rsteps->setModified();
        QVERIFY(merge(o.local, o.remote));
        QCOMPARE(o.remote.dump(), o.local.dump());
        ktTopic* back = o.local.find(rsteps->syid());
        QVERIFY(back);
        QCOMPARE(back->title(), QString("Steps edited"));
        ktTopic* plan = o.local.find(planSyid);
        // Steps alone was edited, yet it needs its parent: Plan is recreated under its old syid
        // and Steps hangs below it again.
        QVERIFY(plan && back->parent() == plan);
        // The recreated parent brings its unchanged note and image along.
        QCOMPARE(int(plan->comments().size()), 1);
        QCOMPARE(plan->comments().front()->plainText(), QString("plan note"));
        QCOMPARE(int(plan->images().size()), 1);
        // Ideas was unchanged remotely: its deletion went across.
        QCOMPARE(o.remote.root->childCount(), 2);
        // o.notes is still valid here, as Notes is not below the killed Projects.
        QCOMPARE(o.r(o.notes)->title(), QString("Notes"));
        QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join('\n')));
    }

    void deletionKeepsImageFilesForTheTransfers()
    {
        vlmtest::MessageCapture cap;
        SyncLog log;
        Outline o;
        // The remote copy's items and image have rows and a file.
        VLM_STORED(o.remote.root->ensurePersistant(-1, ktItem::pf_ALL));
        auto* rimg = static_cast<ktImageAttachment*>(o.r(o.plan)->images().front());
        // The path is kept as a string because the merge deletes the remote topic that owns rimg.
        const QString file = rimg->filePath(ktImageAttachment::fk_IMAGE);
        QVERIFY(!file.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Any bytes will do, since only the file's existence is checked.
        f.write("png");
        f.close();
        // Deleted locally, untouched remotely: the remote topic goes.
        const QString planSyid = o.plan->syid(); // the kill frees the local subtree
        QVERIFY(o.projects->kill());
        snc::ResolutionRequestList req;
        QVERIFY(merge(o.local, o.remote, &req));
        QVERIFY(!o.remote.find(planSyid));
        QVERIFY2(QFileInfo::exists(file), "the file waits for its transfer request");
        // Plan's image is the only one in the outline, so its deletion gives exactly one request.
        QCOMPARE(req.size(), 1);
        QCOMPARE(req[0].update_type, int(snc::rk_DEL_R));
        QCOMPARE(req[0].file_name, QString("plan.png"));
        // Runs after the file check above, which covers the state between the merge and the
        // completion of its requests.
        snc::completeResolutionRequests(req);
        QVERIFY(req[0].isSafeToResolve());
        QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join('\n')));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(ItemsTest)
#include "tst_items.moc"
