// Topics: which children they accept, project membership, conversions, the
// recycle bin, subtree deletion and storing a subtree.
#include "model/ktimage.h"
#include "testsupport.h"
#include "model/ktprjext.h"
#include "model/project.h"
#include "model/restore-point.h"
#include "db/dbp-sql.h"
#include "db-dump.h"
#include "modelfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

using Check = std::function<bool(mt::ModelDb&, ktTopic*&, QString&)>;
// Lets the conversion table keep a set-up function as a column value. It is at file scope because
// the macro specialises a Qt template in the global namespace.
Q_DECLARE_METATYPE(Check)

namespace {

// A project with one member below it, under the root of m.
ktTopic* makeProject(mt::ModelDb& m, const QString& title)
{
    // Makes the project topic alone; tests add the members they need. The tree holds the reference
    // after the append, so callers use the returned pointer without releasing it.
    auto* project = ktTopic::newProjectTopic(title);
    m.root->appendChild(project);
    return project;
}

// Writes a file with some bytes, making its folder.
void touch(const QString& path)
{
    // The open below does not create missing folders, so the path is made first. A failed QVERIFY
    // here marks the running test as failed but returns from this helper only.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("img");
}

} // namespace

class TopicsTest : public QObject {
    Q_OBJECT
private slots:
    // Takes the count of live objects before each test for cleanup() to compare. Every topic a
    // test creates must therefore end in a tree that is torn down or be released by hand.
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    void cyclesAreRefused()
    {
        mt::ModelDb m;
        ktTopic* a = m.add(m.root, QStringLiteral("a"));
        ktTopic* b = m.add(a, QStringLiteral("b"));
        ktTopic* c = m.add(b, QStringLiteral("c"));
        // Taken out of the root first, so that the refusal comes from the cycle and not from a
        // being placed already. The removal leaves the reference with the test, which releases a,
        // and b and c with it, at the end.
        m.root->removeChild(a);
        vlmtest::MessageCapture cap;
        QVERIFY(!c->appendChild(a));
        QVERIFY(cap.contains(QStringLiteral("can not accept given child")));
        QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]ktfolder:")));
        // The shortest cycle, a topic under itself, is refused as well.
        QVERIFY(!a->appendChild(a));
        QCOMPARE(c->childCount(), 0);
        QVERIFY(!a->parent());
        a->release();
    }

    // The data layer's move refuses, on its own, a target inside the item
    // or the item itself (the command asks the target first): the item
    // stays where it was, in memory and in the file's tree, and no refusal
    // by the file is reported.
    void moveIntoOwnSubtreeIsRefused()
    {
        mt::ModelDb m;
        ktTopic* a = m.addStored(m.root, QStringLiteral("a"));
        ktTopic* b = m.addStored(a, QStringLiteral("b"));
        ktTopic* c = m.addStored(b, QStringLiteral("c"));
        m.addStored(m.root, QStringLiteral("after"));
        // One line for each row, such as 2<1@1000 for oid 2 under pid 1 with key 1000. A query
        // that fails or stops early leaves its own text in the list, so it cannot pass for an
        // unchanged tree.
        const auto places = [&m] {
            QStringList out;
            QSqlQuery q(m.db.connection());
            if (!q.exec(QStringLiteral("SELECT oid, pid, pindex FROM vlm_tree ORDER BY oid")))
                return QStringList{q.lastError().text()};
            while (q.next())
                out << QStringLiteral("%1<%2@%3").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toInt());
            if (!dbp::rowsReadWhole(q))
                out << QStringLiteral("<not read whole>");
            return out;
        };
        const QStringList before = places();
        // One row for each of the four stored topics. This also rules out the single entry of a
        // failed query, which would compare equal to itself later.
        QCOMPARE(before.size(), 4);
        // A grandchild, a child and the item itself: the check has to walk up from the target, not
        // just look at its parent.
        for (ktTopic* target : {c, b, a}) {
            vlmtest::MessageCapture cap;
            // Starts as true so that the check below proves that the call cleared it. It tells of
            // a refusal by the file, and here the file was not the one to refuse.
            bool refused = true;
            QVERIFY(!moveStored(a, target, -1, refused));
            QVERIFY(!refused);
            QCOMPARE(a->parentTopic(), static_cast<ktTopic*>(m.root));
            QCOMPARE(m.root->indexOfChild(a), 0);
            QCOMPARE(b->parentTopic(), a);
            QCOMPARE(c->childCount(), 0);
            QCOMPARE(places(), before);
        }
    }

    void projectMembership()
    {
        mt::ModelDb m(mt::kDataDb);
        ktTopic* project = makeProject(m, QStringLiteral("P"));
        ktTopic* member = m.add(project, QStringLiteral("member"));
        QVERIFY(project->isProjectMember());
        QVERIFY(member->isProjectMember());
        QVERIFY(member->hasToDoMark());

        // A plain topic with a subtree becomes member with its whole subtree.
        ktTopic* plain = m.add(m.root, QStringLiteral("plain"));
        // Two levels below plain, to show that membership reaches past the direct children.
        ktTopic* deep = m.add(m.add(plain, QStringLiteral("x")), QStringLiteral("deep"));
        // A topic is taken out of its old parent before it is given to a new one; the reference
        // passes through the test in between.
        m.root->removeChild(plain);
        QVERIFY(member->appendChild(plain));
        QVERIFY(deep->isProjectMember());

        // Out again: the flags go with it.
        member->removeChild(plain);
        QVERIFY(!deep->isProjectMember());
        // A key has a meaning only among the siblings it was made for, so removal resets it to -1.
        QCOMPARE(plain->pindex(), -1);
        // Back into the tree, which then releases it; left outside, it would be counted as a leak
        // by cleanup().
        m.root->appendChild(plain);

        vlmtest::MessageCapture cap;
        // A project cannot go under a member; nor can a topic holding one.
        auto* other = ktTopic::newProjectTopic(QStringLiteral("Q"));
        // The refused project still belongs to the test. It then goes into holder, which is no
        // member and takes it, and the final release of holder frees both.
        QVERIFY(!member->appendChild(other));
        QVERIFY(cap.contains(QStringLiteral("can not accept given child")));
        auto* holder = new ktTopic(QStringLiteral("holder"));
        QVERIFY(holder->appendChild(other));
        // The project is now one level down, so the check must look through the whole subtree of
        // the new child.
        QVERIFY(!member->appendChild(holder));
        QCOMPARE(member->childCount(), 0);
        holder->release();
    }

    void projectCannotMoveUnderMember()
    {
        mt::Ref<ktTopic> member(new ktTopic(QStringLiteral("m")));
        // The flag is set by hand, without a project above it or a database, as canMoveTo() needs
        // no more than the flag and the folder type.
        member->setProjectMember(true);
        mt::Ref<ktTopic> project(new ktTopic(QStringLiteral("p"), ktTopic::ft_PROJECT));
        QVERIFY(!project->canMoveTo(member));
        mt::Ref<ktTopic> plain(new ktTopic(QStringLiteral("q")));
        QVERIFY(project->canMoveTo(plain));
    }

    void insertRecordsPositionAndKeys()
    {
        mt::ModelDb m;
        ktTopic* stored = m.addStored(m.root, QStringLiteral("stored"));
        // Created after the stored parent, so the marks counted below belong to the inserts alone.
        mt::MarkRecorder rec;
        ktTopic* a = m.add(stored, QStringLiteral("a"));
        ktTopic* b = m.add(stored, QStringLiteral("b"));
        auto* c = new ktTopic(QStringLiteral("c"));
        QVERIFY(stored->insertChild(c, 1));
        QCOMPARE(a->pindex(), 1000);
        QCOMPARE(b->pindex(), 2000);
        // Placed between 1000 and 2000, so it takes the midpoint.
        QCOMPARE(c->pindex(), 1500);
        QCOMPARE(rec.count(c, dbp::mk_POSITION), 1);
        // An unstored topic gives no keys.
        auto* d = new ktTopic(QStringLiteral("d"));
        // The topic a has keys from its own parent but no row yet, and that is what counts for its
        // children.
        QVERIFY(a->appendChild(d));
        QCOMPARE(d->pindex(), -1);
        // The loader keeps stored keys and records nothing.
        rec.clear();
        auto* e = new ktTopic(QStringLiteral("e"));
        e->setPindex(7777);
        // The third argument is the loader's mode. Without it, index 0 before key 1000 would give
        // 500 and overwrite the 7777.
        QVERIFY(stored->insertChild(e, 0, true));
        QCOMPARE(e->pindex(), 7777);
        QVERIFY(rec.marks.empty());
    }

    void newSubtreeIsStoredInOrder()
    {
        mt::ModelDb m;
        auto* top = new ktTopic(QStringLiteral("top"));
        auto* c1 = new ktTopic(QStringLiteral("c1"));
        auto* c2 = new ktTopic(QStringLiteral("c2"));
        // Built before it joins the tree: top has no row, so its children have no keys at this
        // point. They get 1000 and 2000 during the store, once top has an id for them to refer to.
        QVERIFY(top->appendChild(c1));
        QVERIFY(top->appendChild(c2));
        QVERIFY(m.root->appendChild(top));
        // Depth -1 goes down the whole subtree, here two levels below the root; a depth of 0
        // stores the item alone.
        QVERIFY(m.root->ensurePersistant(-1, ktItem::pf_ALL));
        QVERIFY(top->id() > 0);
        QVERIFY(c1->id() > 0 && c2->id() > 0);
        QCOMPARE(c1->pindex(), 1000);
        QCOMPARE(c2->pindex(), 2000);
        // The store also makes the new ids known to the database object's lookup.
        QCOMPARE(m.db.findItem(c2->id()), static_cast<ktItem*>(c2));
        // A topic that was just created counts as loaded, with nothing in the file to fetch.
        QVERIFY(c1->imagesLoaded() && c1->commentsLoaded());
    }

    void failedWritesAreReportedAndRetried()
    {
        mt::ModelDb m;
        ktTopic* stored = m.addStored(m.root, QStringLiteral("stored"));
        auto* fresh = new ktTopic(QStringLiteral("fresh"));
        QVERIFY(stored->appendChild(fresh));
        // The topic is already in the file, so it needs a pending change for the store to have
        // something to fail on.
        stored->requestPersistance(snc::np_CONTENT);
        m.breakConnection();
        {
            vlmtest::MessageCapture cap;
            QVERIFY(!stored->ensurePersistant(0, ktItem::pf_ALL));
            // The request must survive the failure. If it were cleared, the retry below would skip
            // the topic and the change would be lost without a message.
            QVERIFY(stored->isPersistanceRequested(snc::np_CONTENT));
            QVERIFY(!m.root->ensurePersistant(-1, ktItem::pf_ALL));
            QCOMPARE(fresh->id(), -1);
        }
        m.mendConnection();
        // One call from the root picks up both leftovers: the pending change of stored and the
        // missing row of fresh.
        QVERIFY(m.root->ensurePersistant(-1, ktItem::pf_ALL));
        QVERIFY(!stored->isPersistanceRequested(snc::np_CONTENT));
        QVERIFY(fresh->id() > 0);
    }

    void conversionReasons_data()
    {
        // The set-up fills in the topic to test. toProject chooses between the two conversion
        // checks, and dataDb decides which kind of test database is opened.
        QTest::addColumn<Check>("setup");
        QTest::addColumn<bool>("toProject");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("dataDb");
        // Each set-up picks the topic; the tests run in the table's order,
        // so the first failing condition names the reason.
        QTest::newRow("closed db first") << Check([](mt::ModelDb& m, ktTopic*& t, QString&) {
            t = m.add(m.root, QStringLiteral("t"));
            return true;
        }) << true << QStringLiteral("Database is not connected.") << false;
        QTest::newRow("already a project") << Check([](mt::ModelDb& m, ktTopic*& t, QString&) {
            t = makeProject(m, QStringLiteral("p"));
            return true;
        }) << true << QStringLiteral("Topic is already a project") << true;
        QTest::newRow("root to project") << Check([](mt::ModelDb& m, ktTopic*& t, QString&) {
            // The root is not made by the set-up and stays owned by the database.
            t = m.root;
            return true;
        }) << true << QStringLiteral("Topic is the Root.") << true;
        QTest::newRow("nested project") << Check([](mt::ModelDb& m, ktTopic*& t, QString&) {
            t = m.add(makeProject(m, QStringLiteral("p")), QStringLiteral("member"));
            return true;
        }) << true
           << QStringLiteral(
                  "Topic is member of a project. Nested projects not allowed. Move topic outside of the project first.")
           << true;
        // A project below would be nested in the new one.
        QTest::newRow("project below") << Check([](mt::ModelDb& m, ktTopic*& t, QString&) {
            // The project ends up two levels below t, under mid, so a look at the direct children
            // alone would miss it. It is made under the root first and has to be taken out before
            // mid can have it.
            t = m.add(m.root, QStringLiteral("t"));
            ktTopic* mid = m.add(t, QStringLiteral("mid"));
            ktTopic* p = makeProject(m, QStringLiteral("p"));
            m.root->removeChild(p);
            return mid->appendChild(p);
        }) << true
           << QStringLiteral("Topic contains a project. Nested projects not allowed. Move the project outside of the "
                             "topic first.")
           << true;
        QTest::newRow("closed db to topic") << Check([](mt::ModelDb& m, ktTopic*& t, QString&) {
            // The project type is passed in directly, so the topic would qualify for conversion if
            // the database did.
            t = m.add(m.root, QStringLiteral("t"), ktTopic::ft_PROJECT);
            return true;
        }) << false << QStringLiteral("Database is not connected.") << false;
        QTest::newRow("not a project") << Check([](mt::ModelDb& m, ktTopic*& t, QString&) {
            t = m.add(m.root, QStringLiteral("t"));
            return true;
        }) << false << QStringLiteral("Topic is not a project") << true;
    }
    void conversionReasons()
    {
        QFETCH(Check, setup);
        QFETCH(bool, toProject);
        QFETCH(QString, reason);
        QFETCH(bool, dataDb);
        // Held by pointer because the table row decides at run time which constructor is used.
        auto m = dataDb ? std::make_unique<mt::ModelDb>(mt::kDataDb) : std::make_unique<mt::ModelDb>();
        ktTopic* t = nullptr;
        QString unused;
        QVERIFY(setup(*m, t, unused));
        QString got;
        // The check answers false and writes its reason into got; the comparison then tells which
        // of the conditions spoke first.
        QVERIFY(!(toProject ? t->canConvertToProject(got) : t->canConvertToTopic(got)));
        QCOMPARE(got, reason);
    }

    void convertBothWays()
    {
        mt::ModelDb m(mt::kDataDb);
        m.db.setProjectManager(new dbp::ProjectManager(&m.db));
        ktTopic* t = m.addStored(m.root, QStringLiteral("plan"));
        ktTopic* sub = m.add(t, QStringLiteral("sub"));
        // Starts after the set-up. The counts below run on over both conversions, so the second
        // one brings the total to 2.
        mt::MarkRecorder rec;
        QVERIFY(t->convertTopicToProject());
        QCOMPARE(t->folderType(), int(ktTopic::ft_PROJECT));
        QCOMPARE(rec.count(t, dbp::mk_SUBTYPE), 1);
        QVERIFY(t->prjRoot());
        // Exactly one schedule computation for the conversion, although the subtree gains members
        // too.
        QCOMPARE(t->prjRoot()->recalcCount(), 1);
        // The existing child joins the project even though it has no row yet.
        QVERIFY(sub->isProjectMember());
        QCOMPARE(m.db.projectManager()->projectCount(), 1);
        QCOMPARE(m.db.projectManager()->projectAt(0)->topic(), t);

        QVERIFY(t->convertProjectToTopic());
        QCOMPARE(t->folderType(), int(ktTopic::ft_TOPIC));
        QCOMPARE(rec.count(t, dbp::mk_SUBTYPE), 2);
        QCOMPARE(m.db.projectManager()->projectCount(), 0);
        // The former members are free again: a project may move in.
        QVERIFY(!sub->isProjectMember());
        auto* p2 = ktTopic::newProjectTopic(QStringLiteral("inner"));
        // Would be refused if sub had kept its member flag. Inserting a project topic also enters
        // it in the manager's list, hence the count of 1.
        QVERIFY(sub->appendChild(p2));
        QCOMPARE(m.db.projectManager()->projectCount(), 1);
    }

    void confirmDeleteTexts()
    {
        mt::ModelDb m;
        ktTopic* t = m.add(m.root, QStringLiteral("Folder"));
        // Three topics below t: a, b under it, and c. The warning counts the whole subtree, not
        // the two direct children.
        m.add(m.add(t, QStringLiteral("a")), QStringLiteral("b"));
        m.add(t, QStringLiteral("c"));
        vlmtest::ScriptedPrompter box;
        // The answers are used up in order: the first remove() gets No and keeps the topic, the
        // second gets Yes.
        box.answer(dbp::Prompter::No).answer(dbp::Prompter::Yes);
        QVERIFY(!t->remove(false));
        QCOMPARE(m.root->childCount(), 1);
        QCOMPARE(box.count(QStringLiteral("question")), 1);
        const auto q = box.last();
        QCOMPARE(q.title, QStringLiteral("Confirmation request"));
        QCOMPARE(q.text, QStringLiteral("Delete selected folder Folder ?\nWarning! Selected topic is not empty. It "
                                        "contains 3 item(s) that will be deleted as well"));
        // A topic's question offers Cancel as well; the base class's question, tested below, has
        // Yes and No. In both, No is the default, so a hasty Enter deletes nothing.
        QCOMPARE(q.buttons, int(dbp::Prompter::Yes | dbp::Prompter::No | dbp::Prompter::Cancel));
        QCOMPARE(q.defaultButton, int(dbp::Prompter::No));
        QVERIFY(t->remove(false));
        QCOMPARE(m.root->childCount(), 0);

        ktTopic* empty = m.add(m.root, QStringLiteral("Empty"));
        box.answer(dbp::Prompter::Cancel);
        QVERIFY(!empty->remove(false));
        // Without children the warning line is left out altogether.
        QCOMPARE(box.last().text, QStringLiteral("Delete selected folder Empty ?"));
        // The argument true skips the question, but not the rule for the root: it is refused with
        // a plain message, for which no answer is scripted.
        QVERIFY(!m.root->remove(true));
        QCOMPARE(box.last().kind, QStringLiteral("message"));
        QCOMPARE(box.last().text, QStringLiteral("Can not delete the root item."));
        QVERIFY(box.problems().isEmpty());
    }

    void confirmDeleteOfItem()
    {
        mt::ModelDb m;
        ktTopic* t = m.add(m.root, QStringLiteral("Plain"));
        vlmtest::ScriptedPrompter box;
        box.answer(dbp::Prompter::No);
        // The qualified name bypasses the virtual call, which would reach the topic's own version
        // with its "folder" wording.
        QVERIFY(!t->ktItem::confirmDelete());
        QCOMPARE(box.last().text, QStringLiteral("Delete selected item Plain ?"));
        QCOMPARE(box.last().buttons, int(dbp::Prompter::Yes | dbp::Prompter::No));
        QCOMPARE(box.last().defaultButton, int(dbp::Prompter::No));
    }

    // Rows go first, in one step; the media files only after that succeeded.
    void subtreeDeleteKeepsFilesWhenRowsStay()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("album"));
        // The image hangs on a child and not on the deleted topic itself, so the delete has to
        // gather the files of the whole subtree.
        ktTopic* child = m.addStored(t, QStringLiteral("child"));
        auto* img = new ktImageAttachment(QStringLiteral("pic.png"), QStringLiteral("/src/pic.png"));
        QVERIFY(child->addImage(img));
        // Stored before the paths are asked for, so that image and topic are both in the file when
        // the delete starts.
        QVERIFY(child->ensurePersistant(0, ktItem::pf_ALL));
        const QStringList files = {img->filePath(ktImageAttachment::fk_IMAGE),
                                   img->filePath(ktImageAttachment::fk_THUMB_100)};
        // Nothing is copied from the source path; the image and its thumbnail are written by hand
        // where the model expects them.
        for (const QString& f : files) {
            QVERIFY(!f.isEmpty());
            touch(f);
        }
        // The folders are named by the id of the owning topic, so these paths depend on the child
        // having been stored.
        QVERIFY(files[0].endsWith(QStringLiteral("/mp/%1/pic.png").arg(child->id())));
        QVERIFY(files[1].endsWith(QStringLiteral("/media-aux/mp1/%1/pic.png").arg(child->id())));

        m.breakConnection();
        {
            vlmtest::MessageCapture cap;
            // The rows cannot be deleted now, so the topic must stay in the tree, with its image
            // and both files. Deleting files first would leave rows that point at nothing.
            QVERIFY(!t->remove(true));
            QVERIFY(cap.contains(QStringLiteral("failed to kill %1 album").arg(t->id())));
        }
        QCOMPARE(m.root->childCount(), 1);
        QCOMPARE(child->images().size(), size_t(1));
        for (const QString& f : files)
            QVERIFY(QFile::exists(f));

        m.mendConnection();
        // The same call after the repair removes rows, topics and files, so the failed attempt
        // left nothing in the way.
        QVERIFY(t->remove(true));
        QCOMPARE(m.root->childCount(), 0);
        for (const QString& f : files)
            QVERIFY(!QFile::exists(f));
    }

    void killOfMemberRecomputesSchedule()
    {
        mt::ModelDb m(mt::kDataDb);
        ktTopic* p = makeProject(m, QStringLiteral("P"));
        ktTopic* task = m.add(p, QStringLiteral("task"));
        // Building the project may already have computed the schedule, so the count is compared
        // with this one and not with a fixed number.
        const int before = p->prjRoot()->recalcCount();
        // The project has to be found before the task leaves the tree, as the path up to it is
        // gone afterwards.
        QVERIFY(task->remove(true));
        QCOMPARE(p->prjRoot()->recalcCount(), before + 1);
        QCOMPARE(p->childCount(), 0);
    }

    // Deleting a project: the project is a member of itself, but its parent
    // is in no project and has no schedule to recompute.
    void killOfAProjectWritesNoFailedCheck()
    {
        mt::ModelDb m(mt::kDataDb);
        ktTopic* p = makeProject(m, QStringLiteral("P"));
        m.add(p, QStringLiteral("task"));
        // loadProjects() comes after the whole project is in the file. The count of 1 then shows
        // that the project is not listed twice, once from the insert and once from the load.
        QVERIFY(p->ensurePersistant(-1, ktItem::pf_ALL));
        m.db.projectManager()->loadProjects();
        QCOMPARE(m.db.projectManager()->projectCount(), 1);
        // Opened just before the delete, so that the empty error list speaks of the delete alone.
        vlmtest::MessageCapture cap;
        QVERIFY(p->remove(true));
        QVERIFY(cap.errors().isEmpty());
        QCOMPARE(m.db.projectManager()->projectCount(), 0);
    }

    // Emptying a topic that holds a project updates the project list as a
    // delete of the project itself does.
    void emptyingATopicForgetsItsProjects()
    {
        mt::ModelDb m(mt::kDataDb);
        ktTopic* holder = m.add(m.root, QStringLiteral("holder"));
        ktTopic* p = makeProject(m, QStringLiteral("P"));
        // Moved by hand from the root to holder, which puts the project below the topic being
        // emptied.
        QVERIFY(m.root->removeChild(p));
        QVERIFY(holder->appendChild(p));
        QVERIFY(holder->ensurePersistant(-1, ktItem::pf_ALL));
        m.db.projectManager()->loadProjects();
        QCOMPARE(m.db.projectManager()->projectCount(), 1);
        vlmtest::MessageCapture cap;
        // The holder itself stays, so the list must be updated on the way through its children and
        // not through a delete of the holder.
        QVERIFY(holder->removeAllChildren());
        QCOMPARE(holder->childCount(), 0);
        QCOMPARE(m.db.projectManager()->projectCount(), 0);
        QVERIFY(cap.errors().isEmpty());
    }

    // A new item inserted and stored: kept when it was stored whole (also
    // when a sibling waiting for its store fails again), taken out again
    // when the file refused any of it, its subtree included; the caller's
    // reference then goes, or comes back when asked for.
    void insertStored_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("refusedPart");
        QTest::addColumn<bool>("keep");
        // The expected NewItemStore value is kept as an int, so the table and QCOMPARE need no
        // metatype for the enum.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("stored");
        QTest::newRow("stored") << "new" << "" << false << int(NewItemStore::Stored) << "first,new";
        // The new item was stored whole and stays in the tree; RowOnly tells the caller that
        // something else below the parent was not written.
        QTest::newRow("a sibling fails") << "new" << "sibling" << false << int(NewItemStore::RowOnly) << "first,new";
        QTest::newRow("no row") << "refused" << "" << false << int(NewItemStore::Dropped) << "first";
        QTest::newRow("no row, handed back") << "refused" << "" << true << int(NewItemStore::Dropped) << "first";
        // Here the item's own row is accepted and its second child is refused, so rows already
        // written have to be taken back.
        QTest::newRow("a child fails") << "new" << "child" << true << int(NewItemStore::Dropped) << "first";
    }
    void insertStored()
    {
        QFETCH(QString, title);
        QFETCH(QString, refusedPart);
        QFETCH(bool, keep);
        QFETCH(int, result);
        QFETCH(QString, stored);
        mt::ModelDb m(mt::kDataDb);
        ktTopic* parent = m.addStored(m.root, QStringLiteral("parent"));
        m.addStored(parent, QStringLiteral("first"));
        // Lets the file refuse by title: an insert whose title begins with "refused" is aborted
        // and the others go through, so each table row can choose where the store fails.
        QVERIFY(QSqlQuery(m.db.connection())
                    .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON vlm_tree WHEN NEW.title LIKE "
                                         "'refused%' BEGIN SELECT RAISE(ABORT, 'refused by test'); END")));
        // Added in memory only. It waits for its row, and the store of the parent's children below
        // tries it again and fails.
        if (refusedPart == QLatin1String("sibling"))
            m.add(parent, QStringLiteral("refused sibling"));
        auto* made = new ktTopic(title);
        made->addRef(); // the test's own: shows what became of the caller's
        // The refused child comes after one the file takes: that one's row
        // must go with the rest.
        auto* kept = new ktTopic(QStringLiteral("kept child"));
        QVERIFY(made->appendChild(kept));
        if (refusedPart == QLatin1String("child"))
            QVERIFY(made->appendChild(new ktTopic(QStringLiteral("refused child"))));
        const qint64 rowsBefore =
            vlmtest::readFile(m.db.connection().databaseName(), QStringLiteral("SELECT count(*) FROM vlm_tree"))
                .toLongLong();
        vlmtest::MessageCapture cap;
        // The leading :: is needed because this test method has the same name and would hide the
        // free function. The parent is stored to depth 1, which is what brings the waiting sibling
        // into the attempt.
        QCOMPARE(int(::insertStored(parent, made, 1, parent, 1, ktItem::pf_ALL, keep)), result);
        const bool inTree = result == int(NewItemStore::Stored) || result == int(NewItemStore::RowOnly);
        QCOMPARE(made->parentTopic(), inTree ? parent : nullptr);
        // With the test's own reference counted, 2 means that the tree holds the item or, with
        // keep, that the caller got its reference back. 1 means that the test alone still holds
        // it.
        QCOMPARE(made->refCount(), inTree || keep ? 2 : 1);
        QCOMPARE(vlmtest::readFile(m.db.connection().databaseName(),
                                   QStringLiteral("SELECT group_concat(title, ',') FROM (SELECT title FROM vlm_tree "
                                                  "WHERE pid = %1 ORDER BY pindex)")
                                       .arg(parent->id()))
                     .toString(),
                 stored);
        // The subtree goes with its item: two rows, or none.
        const qint64 rowsAfter =
            vlmtest::readFile(m.db.connection().databaseName(), QStringLiteral("SELECT count(*) FROM vlm_tree"))
                .toLongLong();
        // Two rows are the new item and its kept child; the refused one never gets a row.
        QCOMPARE(rowsAfter - rowsBefore, inTree ? 2 : 0);
        // After a drop the ids must be taken back as well, or a later store would try to update
        // rows that do not exist.
        QCOMPARE(dbp::isStoredId(kept->id()), inTree);
        QCOMPARE(dbp::isStoredId(made->id()), inTree);
        // With keep the caller's reference is still open after a drop and has to be released
        // besides the test's own.
        if (keep && !inTree)
            made->release();
        made->release();
    }

    // Sibling keys too close for the new item are renumbered in the new
    // item's unit and written there, so the file orders the siblings as
    // memory does even when nothing else is stored after it (the note
    // view's new topic stores only itself). A refused unit leaves the file
    // and memory with the keys they had.
    void insertStoredWritesRenumberedKeys_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("shown");
        // Index -1 means at the end. The new key itself would have room there; it is the tight
        // pair 1 and 2 further up that calls for the renumbering.
        QTest::newRow("appended") << -1 << false << "a,b,c,new";
        QTest::newRow("first") << 0 << false << "new,a,b,c";
        // (1 + 2) / 2 is 1, the same key as a, so without new numbers the file could not tell the
        // order of the two.
        QTest::newRow("between the tight ones") << 1 << false << "a,new,b,c";
        QTest::newRow("refused") << -1 << true << "a,b,c";
    }
    void insertStoredWritesRenumberedKeys()
    {
        QFETCH(int, index);
        QFETCH(bool, refused);
        QFETCH(QString, shown);
        mt::ModelDb m(mt::kDataDb);
        ktTopic* parent = m.addStored(m.root, QStringLiteral("parent"));
        // The gap of 1 between the first two is below the limit of 10, while the third is far
        // away.
        const QList<int> tight{1, 2, 50000};
        std::vector<ktTopic*> siblings;
        for (const char* title : {"a", "b", "c"}) {
            siblings.push_back(m.addStored(parent, QString::fromLatin1(title)));
            // The size is read after the push, so size - 1 is the position of the sibling just
            // added. The store that follows puts the tight key into the file, replacing the one
            // given on insertion.
            siblings.back()->setPindex(tight.at(int(siblings.size()) - 1));
            VLM_STORED(siblings.back()->ensurePersistant(0, ktItem::pf_ALL));
        }
        const QString file = m.db.connection().databaseName();
        // Lists one column of the parent's children, read by file name and not through the model.
        // Equal keys fall back to the oid, which keeps the result stable.
        const auto inFile = [&file, parent](const char* column) {
            return vlmtest::readFile(file, QStringLiteral("SELECT group_concat(%1, ',') FROM (SELECT %1 FROM vlm_tree "
                                                          "WHERE pid = %2 ORDER BY pindex, oid)")
                                               .arg(QLatin1String(column))
                                               .arg(parent->id()))
                .toString();
        };
        // The same list from memory, with keys or titles in the order of the children, so the two
        // can be compared as strings.
        const auto inMemory = [parent](bool keys) {
            QStringList out;
            for (snc::cit* c : parent->children()) {
                auto* item = dynamic_cast<ktItem*>(c);
                out << (keys ? QString::number(item->pindex()) : item->title());
            }
            return out.join(QLatin1Char(','));
        };
        // Confirms the starting point: if the tight keys were not in the file, the later
        // comparisons would prove nothing.
        QCOMPARE(inFile("pindex"), QStringLiteral("1,2,50000"));
        // Refuses updates of the key but not inserts. The new item's own row would go through, so
        // a Dropped result shows that it shares one unit with the sibling keys.
        if (refused)
            QVERIFY(QSqlQuery(m.db.connection())
                        .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF pindex ON vlm_tree BEGIN "
                                             "SELECT RAISE(ABORT, 'refused by test'); END")));
        auto* made = new ktTopic(QStringLiteral("new"));
        vlmtest::MessageCapture cap;
        // The item itself is stored, to depth 0, so no store of the parent's children follows that
        // could write the siblings' keys later. After a drop the reference is gone, and made must
        // not be used below.
        const NewItemStore result = ::insertStored(parent, made, index, made, 0, ktItem::pf_ALL);
        QCOMPARE(int(result), int(refused ? NewItemStore::Dropped : NewItemStore::Stored));
        QCOMPARE(inMemory(false), shown);
        // Read again from the file: the order and the keys memory shows.
        QCOMPARE(inFile("title"), shown);
        QCOMPARE(inFile("pindex"), inMemory(true));
        if (refused) {
            QCOMPARE(inMemory(true), QStringLiteral("1,2,50000"));
            // A mark left behind would send keys to the file with the next store, although memory
            // has gone back to the old ones.
            for (ktTopic* sibling : siblings)
                QVERIFY(!sibling->isPersistanceRequested(snc::np_PINDEX));
        }
    }

    // Where the parent takes no such child, nothing is inserted or stored.
    void insertStoredWhereTheParentRefuses()
    {
        mt::ModelDb m(mt::kDataDb);
        struct Closed : public ktTopic {
            Closed() : ktTopic(QStringLiteral("closed")) {}
            // Turns every child away, so the refusal does not depend on flags, types or cycles.
            bool canAcceptChild(const snc::cit*) const override { return false; }
        };
        auto* closed = new Closed;
        QVERIFY(m.root->appendChild(closed));
        // The parent has a row, so a missing parent id cannot be the cause of the refusal.
        VLM_STORED(closed->ensurePersistant(0, ktItem::pf_ALL));
        auto* made = new ktTopic(QStringLiteral("new"));
        // Without this extra reference made would be gone after the call: the count of 1 below
        // shows that a refusal uses up the caller's reference too.
        made->addRef();
        vlmtest::MessageCapture cap;
        QCOMPARE(::insertStored(closed, made, -1, closed, 1, ktItem::pf_ALL), NewItemStore::Refused);
        QVERIFY(!made->parent());
        QCOMPARE(made->refCount(), 1);
        QVERIFY(!dbp::isStoredId(made->id()));
        QCOMPARE(vlmtest::readFile(m.db.connection().databaseName(),
                                   QStringLiteral("SELECT count(*) FROM vlm_tree WHERE pid = %1").arg(closed->id()))
                     .toInt(),
                 0);
        made->release();
    }

    // A bin that cannot be stored is not left under the root: retries do
    // not pile them up, and a working file gets exactly one.
    void recycleBinThatCannotBeStored()
    {
        mt::ModelDb m(mt::kDataDb);
        // Blocks each insert into the tree table, whatever the title, so the bin cannot get its
        // row.
        QSqlQuery(m.db.connection())
            .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON vlm_tree BEGIN "
                                 "SELECT RAISE(ABORT, 'refused by test'); END"));
        const int before = m.root->childCount();
        vlmtest::MessageCapture cap;
        // Each try makes a new bin, fails to store it and must take it out of the root again. If
        // one stayed, the child count would grow with the tries.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!ktTopic::recycleBinTopic());
        QCOMPARE(m.root->childCount(), before);
        QCOMPARE(cap.count(QStringLiteral("failed to store the recycle bin")), 3);
        // The next call has to succeed without any other repair, which shows that the failures
        // left no half-made state.
        QSqlQuery(m.db.connection()).exec(QStringLiteral("DROP TRIGGER refuse"));
        ktTopic* bin = ktTopic::recycleBinTopic();
        QVERIFY(bin && bin->id() > 0);
        QCOMPARE(m.root->childCount(), before + 1);
        // Held by the tree only: the caller took no reference.
        QCOMPARE(bin->refCount(), 1);
        // A second request finds the existing bin and returns it without adding a reference, so
        // callers must not release it.
        QCOMPARE(ktTopic::recycleBinTopic(), bin);
        QCOMPARE(bin->refCount(), 1);
    }

    void recycleBin()
    {
        vlmtest::MessageCapture cap;
        // The function takes no database and works on the attached one, so before a ModelDb exists
        // it can only report and return null.
        QVERIFY(!ktTopic::recycleBinTopic());
        QVERIFY(cap.contains(QStringLiteral("expected attached DB")));
        mt::ModelDb m(mt::kDataDb);
        ktTopic* bin = ktTopic::recycleBinTopic();
        QVERIFY(bin);
        QCOMPARE(bin->title(), QStringLiteral("RecycleBin"));
        QCOMPARE(bin->folderType(), int(ktTopic::ft_RECYCLE));
        QVERIFY(bin->id() > 0);
        QCOMPARE(bin->parent(), static_cast<snc::cit*>(m.root));
        QCOMPARE(ktTopic::recycleBinTopic(), bin);

        ktTopic* t = m.addStored(m.root, QStringLiteral("old"));
        ktTopic* sub = m.add(t, QStringLiteral("sub"));
        m.root->removeChild(t);
        QVERIFY(bin->appendChild(t));
        // The mark reaches sub, which has no row of its own yet, along with the topic that was
        // moved.
        QVERIFY(t->isRetired() && sub->isRetired());
        // Moving out keeps it retired.
        bin->removeChild(t);
        QVERIFY(m.root->appendChild(t));
        QVERIFY(sub->isRetired());
        m.root->removeChild(t);
        QVERIFY(bin->appendChild(t));
        // This releases t and sub, so the pointers are stale from here on; t is given a new topic
        // before its next use.
        QVERIFY(bin->emptyRecycleBin());
        QCOMPARE(bin->childCount(), 0);
        t = m.add(m.root, QStringLiteral("plain"));
        // Emptying is refused for an ordinary topic, which would otherwise lose its children.
        QVERIFY(!t->emptyRecycleBin());
        QVERIFY(cap.contains(QStringLiteral("expected recycle bin")));
    }

    // The data layer refuses the bin's move below the root on its own: the
    // commands check it first, so nothing else shows this guard.
    void recycleBinMovesOnlyUnderTheRoot()
    {
        mt::ModelDb m(mt::kDataDb);
        ktTopic* bin = ktTopic::recycleBinTopic();
        QVERIFY(bin);
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        const int binIndex = m.root->indexOfChild(bin);
        // Reads the bin's parent id from the file. A failure gives a text beginning with "no row",
        // which the check further down rules out, since two equal failures would otherwise look
        // like an unchanged row.
        const auto binParentRow = [&m, bin] {
            QSqlQuery q(m.db.connection());
            if (!q.exec(QStringLiteral("SELECT pid FROM vlm_tree WHERE oid=%1").arg(bin->id())) || !q.next())
                return QStringLiteral("no row: ") + q.lastError().text();
            return q.value(0).toString();
        };
        const QString rowBefore = binParentRow();
        {
            vlmtest::MessageCapture cap;
            // Set to true so that the call has to clear it: the data layer turned the move down,
            // not the file.
            bool refused = true;
            QVERIFY(!moveStored(bin, t, -1, refused));
            QVERIFY(!refused);
            QVERIFY(cap.contains(QStringLiteral("the recycle bin stays under the root")));
        }
        QCOMPARE(bin->parentTopic(), static_cast<ktTopic*>(m.root));
        QCOMPARE(m.root->indexOfChild(bin), binIndex);
        QCOMPARE(t->childCount(), 0);
        QCOMPARE(binParentRow(), rowBefore);
        QVERIFY(!rowBefore.startsWith(QStringLiteral("no row")));
        // Among the root's children it still moves.
        bool refused = true;
        // Same parent, new position: the rule ties the bin to the root but not to its place among
        // the siblings.
        QVERIFY(moveStored(bin, m.root, 0, refused));
        QCOMPARE(m.root->indexOfChild(bin), 0);
    }

    void cloneOfSubtree()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("orig"));
        t->setToDo(2, 50);
        t->setColor(4);
        // Given to the original so that the empty value in the copy means something: title, task
        // state and colour are copied, but not what identifies the topic.
        t->setSyid(QStringLiteral("12-34"));
        m.add(m.add(t, QStringLiteral("a")), QStringLiteral("b"));
        auto* copy = static_cast<ktTopic*>(t->clone());
        QCOMPARE(copy->title(), QStringLiteral("orig"));
        QCOMPARE(copy->toDo(), 2);
        QCOMPARE(copy->toDoDonePercent(), 50);
        QCOMPARE(int(copy->color()), 4);
        QCOMPARE(copy->id(), -1);
        QVERIFY(copy->syid().isEmpty());
        // The copy remembers its original, which is how code that needs both can pair them up.
        QCOMPARE(copy->cloneSource(), static_cast<ktItem*>(t));
        QCOMPARE(copy->countDescendants(), 2);
        QCOMPARE(copy->childItemAt(0)->title(), QStringLiteral("a"));
        // Keys are not copied; the copy has no row yet, and its children are numbered when it is
        // stored.
        QCOMPARE(copy->childItemAt(0)->pindex(), -1);
        // The copy was never put into a tree, so the test holds it and this frees the copied
        // subtree.
        copy->release();
    }

    // The copy keeps the outline order across levels, and a chain of
    // 10,000 nested topics is copied and released on a thread whose stack
    // is far smaller than one frame per level would need.
    void cloneKeepsOrderAndDepth()
    {
        mt::ModelDb m;
        ktTopic* t = m.add(m.root, QStringLiteral("orig"));
        ktTopic* a = m.add(t, QStringLiteral("a"));
        m.add(a, QStringLiteral("b"));
        m.add(m.add(a, QStringLiteral("c")), QStringLiteral("d"));
        m.add(t, QStringLiteral("e"));
        // Each title comes with its parent's, as in "d<c", so a child copied to the wrong level
        // shows up even where the order of titles is right. The collected pointers are borrowed
        // and need no release.
        auto titlesBelow = [](ktTopic* top) {
            std::vector<ktItem*> all;
            top->collectDescendants(all);
            QStringList titles;
            for (ktItem* i : all)
                titles << i->title() + QLatin1Char('<') + i->parentTopic()->title();
            return titles;
        };
        auto* copy = static_cast<ktTopic*>(t->clone());
        QCOMPARE(titlesBelow(copy), titlesBelow(t));
        QCOMPARE(titlesBelow(copy), (QStringList{"a<orig", "b<a", "c<a", "d<c", "e<orig"}));
        copy->release();

        constexpr int kDepth = 10000;
        ktTopic* top = m.add(m.root, QStringLiteral("level 1"));
        ktTopic* bottom = top;
        for (int i = 2; i <= kDepth; ++i)
            bottom = m.add(bottom, QStringLiteral("level %1").arg(i));
        int depth = 0;
        QString deepest;
        ktItem* deepestSource = nullptr;
        // The lambda captures the locals by reference; the test waits for the thread before it
        // reads them.
        QThread* job = QThread::create([&] {
            auto* deepCopy = static_cast<ktTopic*>(top->clone());
            ktTopic* c = deepCopy;
            // Starts at 1 for the top topic and adds one for each step down, so a whole copy ends
            // with depth equal to kDepth. A missing or doubled child would stop it early.
            for (depth = 1; c->childCount() == 1; ++depth)
                c = static_cast<ktTopic*>(c->childItemAt(0));
            deepest = c->title();
            deepestSource = c->cloneSource();
            // Released inside the thread on purpose, so that freeing the chain has to manage with
            // the small stack too.
            deepCopy->release();
        });
        // 256 KiB over 10,000 levels is about 26 bytes a level, too little for recursion. The size
        // has to be set before the thread starts.
        job->setStackSize(256 * 1024);
        job->start();
        QVERIFY(job->wait(600000));
        delete job;
        QCOMPARE(depth, kDepth);
        QCOMPARE(deepest, QStringLiteral("level %1").arg(kDepth));
        QCOMPARE(deepestSource, static_cast<ktItem*>(bottom));
    }

    void collections()
    {
        mt::ModelDb m;
        ktTopic* top = m.add(m.root, QStringLiteral("top"));
        // The leading blank and the small letter show that both are ignored when the first letter
        // is compared.
        ktTopic* apple = m.add(top, QStringLiteral(" apple"));
        m.add(apple, QStringLiteral("Avocado"));
        ktTopic* banana = m.add(top, QStringLiteral("banana"));
        m.add(banana, QStringLiteral("Apple pie"));
        m.add(top, QStringLiteral("Apricot"));
        const auto titlesOf = [](const std::vector<ktItem*>& items) {
            QStringList out;
            for (ktItem* i : items)
                out << i->title();
            return out;
        };
        std::vector<ktItem*> all;
        top->collectDescendants(all);
        QCOMPARE(titlesOf(all), (QStringList{" apple", "Avocado", "banana", "Apple pie", "Apricot"}));

        // The matching children first, then each child's subtree in outline
        // order (the plan's end task among equal finishes depends on it).
        std::vector<ktItem*> as;
        top->collectByFirstLetter(QLatin1Char('a'), as);
        QCOMPARE(titlesOf(as), (QStringList{" apple", "Apricot", "Avocado", "Apple pie"}));
        // Unlike collectDescendants(), the collections by letter hold a reference to each item, so
        // the list must be released. This also empties it for the next call.
        snc::releaseObjectList(as);
        // The star stands for any first letter. " apple" and "banana" have children and are left
        // out, and the leaf "Apricot" directly below top comes first.
        top->collectLeavesByFirstLetter(QLatin1Char('*'), as);
        QCOMPARE(titlesOf(as), (QStringList{"Apricot", "Avocado", "Apple pie"}));
        snc::releaseObjectList(as);
    }

    void icons()
    {
        mt::ModelDb m;
        ktTopic* t = m.add(m.root, QStringLiteral("t"));
        // With no provider set there is no picture, whatever the topic looks like.
        QVERIFY(t->expandIcon().isNull());
        int asked = -1;
        // Records which picture was asked for, as two test pixmaps could not be told apart. It
        // starts at -1, a value that stands for no request yet.
        dbp::setTopicPixmapProvider([&asked](dbp::TopicPixmap which) {
            asked = int(which);
            QPixmap p(2, 2);
            return p;
        });
        // The provider refers to a local variable, so it must be gone when the test returns,
        // including an early return from a failed check.
        const auto unprovide = qScopeGuard([] { dbp::setTopicPixmapProvider(nullptr); });
        QVERIFY(t->expandIcon().isNull()); // no children
        m.add(t, QStringLiteral("c"));
        QVERIFY(!t->expandIcon().isNull());
        QCOMPARE(asked, int(dbp::TopicPixmap::Closed));
        t->setExpanded(true);
        // The icon itself is dropped; the call is made for the request it sends to the provider.
        t->expandIcon();
        QCOMPARE(asked, int(dbp::TopicPixmap::Open));
        QVERIFY(t->typeIcon().isNull());
        dbp::setTopicPixmapProvider(nullptr);
    }

private:
    // Live objects counted by init() for the running test.
    int m_startObjects = 0;
};

// Uses the full application main, unlike the other model tests here, because QPixmap needs a GUI
// application.
QTEST_MAIN(TopicsTest)
#include "tst_topics.moc"
