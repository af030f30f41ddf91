// Notes, images, links and the task detail of an item: the lists, storing
// them, and deleting them.
#include "model/ktimage.h"
#include "testsupport.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "modelfixture.h"
#include "db-dump.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "outline-invariants.h"
#include "model/held-item.h"
#include "model/words.h"

#include <QDir>
#include <QTextCharFormat>
#include <QtTest>

#include <functional>

namespace {

// Type names in the order their persist() calls begin. Both traced classes append to it, so a test
// clears it just before the call it measures and then compares the whole list.
QStringList g_visits;

// Attachments that note the order in which they are written.
template <class Base>
class Traced : public Base {
public:
    using Base::Base;
    // The name goes in before the base writes, so a visit counts whatever the base call returns.
    // The base is a template parameter, so typeName() has to be reached through this->; an
    // unqualified call would not be looked up there.
    bool persist() override
    {
        g_visits << this->typeName();
        return Base::persist();
    }
};

// The same trace for the task detail. Its base is a fixed class, so typeName() is found without
// this->.
class TracedTask : public ktPrjExt {
public:
    bool persist() override
    {
        g_visits << typeName();
        return ktPrjExt::persist();
    }
};

} // namespace

// Qt Test runs init() and cleanup() around each test and each data row; a _data slot fills the
// table for the test of the same name. Tests build their own ModelDb or a lone topic as locals,
// which are gone before cleanup() compares the live objects.
class AttachmentsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    // One reference too many fails the test here even when its own checks passed. This is why the
    // tests release what a refusing or detaching call leaves with them.
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    // The attachments are added as task, note, image, link and are written as image, note, link,
    // task: the order comes from the storing pass, not from the calls that added them.
    void attachmentKindsAreWrittenInOrder()
    {
        mt::ModelDb m;
        ktTopic* target = m.addStored(m.root, QStringLiteral("target"));
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        t->addExtension(new TracedTask);
        t->addComment(new Traced<ktComment>(QStringLiteral("<p>n</p>"), QStringLiteral("n")));
        QVERIFY(t->addImage(new Traced<ktImageAttachment>(QStringLiteral("a.png"))));
        QVERIFY(t->addLink(new Traced<ktLink>(target)));
        // Drops anything the add calls recorded, so that the next list holds a single pass.
        g_visits.clear();
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
        // Images twice: before and after their keys are renumbered.
        QCOMPARE(g_visits, (QStringList{"Image", "Image", "Comment", "Link", "prj-detail"}));
        // With every row written and nothing pending, no list is visited
        // (the write-back of a merge passes over most items this way).
        g_visits.clear();
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
        QVERIFY(g_visits.isEmpty());
        // A pending request brings its list back, kinds still in order.
        t->firstComment()->requestPersistance(snc::np_CONTENT);
        t->links().front()->requestPersistance(snc::np_CONTENT);
        t->imageAt(0)->requestPersistance(snc::np_CONTENT);
        g_visits.clear();
        // The image has a pending request too, but the mask names notes and links alone, so
        // "Image" is missing from the expected list.
        QVERIFY(t->ensurePersistant(0, ktItem::pf_NOTES | ktItem::pf_LINKS));
        QCOMPARE(g_visits, (QStringList{"Comment", "Link"}));
        QVERIFY(t->firstComment()->id() > 0);
        QVERIFY(t->imageAt(0)->id() > 0);
        QVERIFY(static_cast<ktLink*>(t->links().front())->id() > 0);
        QVERIFY(t->prjExt()->isStored());
    }

    // The attachments are added while the topic has neither a row nor a parent. Once appendChild()
    // has placed it, a single pass gives ids to the topic, its images and its notes.
    void newItemStoresItsAttachments()
    {
        mt::ModelDb m;
        ktTopic* parent = m.addStored(m.root, QStringLiteral("p"));
        auto* t = new ktTopic(QStringLiteral("new"));
        t->addComment(new ktComment(QString(), QStringLiteral("one")));
        t->addComment(new ktComment(QString(), QStringLiteral("two")));
        t->addImage(new ktImageAttachment(QStringLiteral("x.png")));
        t->addImage(new ktImageAttachment(QStringLiteral("y.png")));
        QVERIFY(parent->appendChild(t));
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
        QVERIFY(t->id() > 0);
        QVERIFY(t->imageAt(0)->id() > 0 && t->imageAt(1)->id() > 0);
        // Two new notes have no keys: both are numbered before they are written.
        QCOMPARE(static_cast<ktComment*>(t->comments()[0])->pindex(), 1000);
        // Keys lie 1000 apart in list order: index 0 has 1000, index 1 has 2000.
        QCOMPARE(static_cast<ktComment*>(t->comments()[1])->pindex(), 2000);
        QVERIFY(t->comments()[1]->id() > 0);
    }

    // The refusal is decided in memory, so a lone topic without a database is enough to show it.
    void secondTaskExtensionIsRefused()
    {
        mt::Ref<ktTopic> t(new ktTopic(QStringLiteral("t")));
        QVERIFY(t->addExtension(new ktPrjExt));
        vlmtest::MessageCapture cap;
        auto* second = new ktPrjExt;
        QVERIFY(!t->addExtension(second));
        // An addExtension() that returns false has not taken the object over: the caller still has
        // the reference from new. Without this release the object would outlive the test and fail
        // cleanup().
        second->release();
        QVERIFY(cap.contains(QStringLiteral("project extension already defined")));
        QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]ktitem:")));
        // Null does not clear the task detail. The call logs, returns the one in place, and the
        // list keeps its single entry.
        QCOMPARE(t->setPrjExt(nullptr), t->prjExt());
        QVERIFY(cap.contains(QStringLiteral("expected NULL as project extention")));
        QCOMPARE(int(t->extensions().size()), 1);

        // Project and code roots go to a topic once each.
        QVERIFY(t->addExtension(new ktCodeRoot));
        // The first code root was accepted beside the task detail, so the limit is one per kind,
        // not one extension per topic.
        auto* cr = new ktCodeRoot;
        QVERIFY(!t->addExtension(cr));
        cr->release();
        QVERIFY(cap.contains(QStringLiteral("code root extension already defined")));
    }

    // A topic answers 1.0 for the duration and 0.0 for the cost before anything is set. Setting
    // the cost leaves it with a task detail that is already stored, without a call to
    // ensurePersistant().
    void taskValues()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        QCOMPARE(t->taskDuration(), 1.0);
        QCOMPARE(t->taskCost(), 0.0);
        mt::MarkRecorder rec;
        t->setTaskCost(10.0);
        QVERIFY(t->prjExt());
        QVERIFY(t->prjExt()->isStored());
        QCOMPARE(t->taskCost(), 10.0);
        QVERIFY(t->hasCost());
        t->setTaskCost(10.0004);
        // The recorder has run since before the cost was first set, so the zero covers that call
        // as well as this one. A step of 0.0004 is too small to count as a change; the next value,
        // 10.002, is far enough away.
        QCOMPARE(rec.count(t->prjExt(), dbp::mk_TASK_COST), 0);
        t->setTaskCost(10.002);
        QCOMPARE(rec.count(t->prjExt(), dbp::mk_TASK_COST), 1);
        t->setTaskDuration(3);
        QCOMPARE(t->taskDuration(), 3.0);
    }

    // A delete that fails in the database must leave the objects in their lists. The same pointers
    // are deleted again once the connection is mended, which relies on the failed attempts not
    // having released them.
    void failedNoteOrLinkDeleteKeepsThem()
    {
        mt::ModelDb m;
        ktTopic* target = m.addStored(m.root, QStringLiteral("target"));
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        auto* note = new ktComment(QString(), QStringLiteral("keep me"));
        t->addComment(note);
        auto* link = new ktLink(target);
        QVERIFY(t->addLink(link));
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
        // The connection goes after the rows have been written, so what fails below is the delete
        // and not the storing.
        m.breakConnection();
        {
            vlmtest::MessageCapture cap;
            QVERIFY(!t->removeComment(note, true));
            QVERIFY(cap.contains(QStringLiteral("failed to remove comment")));
            QVERIFY(!t->removeLink(link, true));
            QVERIFY(cap.contains(QStringLiteral("failed to remove link")));
            std::vector<ktLink*> all{link};
            QVERIFY(!t->removeLinks(all));
            QVERIFY(cap.contains(QStringLiteral("failed to remove link list 1")));
        }
        QCOMPARE(t->firstComment(), note);
        QCOMPARE(t->indexOfLinkTo(target), 0);
        m.mendConnection();
        QVERIFY(t->removeComment(note, true));
        QVERIFY(!t->firstComment());
        // This time the link goes through the list form. That also ends its hold on the target
        // topic.
        std::vector<ktLink*> all{link};
        QVERIFY(t->removeLinks(all));
        QCOMPARE(t->indexOfLinkTo(target), -1);
    }

    // addImage() and appendImage() fill the same list. Removing b takes its caption along and
    // leaves a in place.
    void imageList()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        vlmtest::MessageCapture cap;
        QVERIFY(!t->addImage(nullptr));
        QVERIFY(cap.contains(QStringLiteral("expected valid image pointer")));
        auto* a = new ktImageAttachment(QStringLiteral("a.png"));
        auto* b = new ktImageAttachment(QStringLiteral("B.png"));
        QVERIFY(t->addImage(a));
        QVERIFY(t->appendImage(b));
        QCOMPARE(t->firstImage(), a);
        QCOMPARE(t->imageByFileName(QStringLiteral("B.png")), b);
        // File names are compared with their case: "B.png" is found, "b.png" is not.
        QVERIFY(!t->imageByFileName(QStringLiteral("b.png")));
        QVERIFY(!t->imageAt(5));

        // Notes of an image go with it.
        auto* caption = new ktComment(QString(), QStringLiteral("caption"));
        // The number just ties the note to an image for the grouping below; b is not stored yet
        // and has not been given this id.
        caption->setImageId(77);
        t->addComment(caption);
        // The caption is now among the notes of the topic and of the image, so removing the image
        // has to take it out of the topic as well.
        b->addComment(caption);
        std::map<int, std::vector<ktComment*>> byImage;
        t->commentsByImageId(byImage);
        QCOMPARE(int(byImage[77].size()), 1);
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
        QVERIFY(t->removeImage(b, true));
        QVERIFY(t->comments().empty());
        QCOMPARE(int(t->images().size()), 1);

        // An image that belongs to no topic. The Ref keeps it, so the refused removal leaves
        // nothing for the test to release by hand.
        mt::Ref<ktImageAttachment> stranger(new ktImageAttachment(QStringLiteral("s.png")));
        QVERIFY(!t->removeImage(stranger, true));
        QVERIFY(cap.contains(QStringLiteral("image-not-found")));
    }

    // detachImageComments() replaces what the vector holds: it goes in with n2 and comes out with
    // n1 alone, the note with image id 5. n2 was not given that id and stays with the topic.
    void detachingImageNotes()
    {
        mt::Ref<ktTopic> t(new ktTopic(QStringLiteral("t")));
        auto* n1 = new ktComment(QString(), QStringLiteral("1"));
        auto* n2 = new ktComment(QString(), QStringLiteral("2"));
        n1->setImageId(5);
        t->addComment(n1);
        t->addComment(n2);
        std::vector<ktComment*> out{n2};
        t->detachImageComments(5, out);
        QCOMPARE(int(out.size()), 1);
        QCOMPARE(out.front(), n1);
        QCOMPARE(int(t->comments().size()), 1);
        // The reference to a detached note passes from the topic to the caller, who has to drop
        // it.
        n1->release();
    }

    void titleFromNote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        // Leading blanks are dropped and the title ends at the line break.
        QTest::newRow("first line") << QStringLiteral("  Hello\nworld") << QStringLiteral("Hello");
        // Without a space there is no word end to cut at, so all 200 characters stay.
        QTest::newRow("no space") << QString(200, QLatin1Char('x')) << QString(200, QLatin1Char('x'));
        // The text has 95 characters: 90 y, a space and "tail". The cut falls on the space, which
        // leaves the 90 y.
        QTest::newRow("cut at word end")
            << QString(90, QLatin1Char('y')) + QStringLiteral(" tail") << QString(90, QLatin1Char('y'));
        QTest::newRow("short") << QStringLiteral("a b c") << QStringLiteral("a b c");
    }
    void titleFromNote()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        mt::Ref<ktTopic> t(new ktTopic(QStringLiteral("old")));
        // With no note to take a text from, the title stays as it is.
        t->titleFromNote();
        QCOMPARE(t->title(), QStringLiteral("old"));
        t->addComment(new ktComment(QString(), text));
        t->titleFromNote();
        QCOMPARE(t->title(), title);
    }

    // clone() works from memory, on a topic without a database, and carries over the markup, the
    // plain text and the source reference of the image.
    void copiesCarryNotesAndImages()
    {
        mt::Ref<ktTopic> t(new ktTopic(QStringLiteral("src")));
        t->addComment(new ktComment(QStringLiteral("<b>x</b>"), QStringLiteral("x")));
        t->addImage(new ktImageAttachment(QStringLiteral("i.png"), QStringLiteral("http://example.invalid/i.png")));
        mt::Ref<ktItem> copy(t->clone());
        QCOMPARE(copy->title(), QStringLiteral("src"));
        QCOMPARE(static_cast<ktTopic*>(copy.get())->firstComment()->html(), QStringLiteral("<b>x</b>"));
        QCOMPARE(copy->images().size(), size_t(1));
        auto* img = static_cast<ktImageAttachment*>(copy->images().front());
        QCOMPARE(img->sourceRef(), QStringLiteral("http://example.invalid/i.png"));
        // The copied image points back at the very object it was cloned from, not at an equal one.
        QCOMPARE(img->cloneSource(), t->imageAt(0));
        QCOMPARE(copy->noteText(3), QStringLiteral("x"));
    }

    void contentComparison()
    {
        mt::Ref<ktTopic> a(new ktTopic(QStringLiteral("same")));
        mt::Ref<ktTopic> b(new ktTopic(QStringLiteral("same")));
        quint32 mask = 0;
        QVERIFY(a->compareContent(b, mask));
        // Two fields are made to differ, so that the mask can show which one the comparison
        // reports.
        b->setColor(2);
        b->setToDo(1, 10);
        QVERIFY(!a->compareContent(b, mask));
        QCOMPARE(mask, quint32(snc::idf_COLOR)); // the first difference only
        // The to-do arrives as well as the colour, although the mask had named the colour alone.
        // The assignment also leaves a write of the content pending on the receiving item.
        a->assignContent(b);
        mask = 0;
        QVERIFY(a->compareContent(b, mask));
        QVERIFY(a->isPersistanceRequested(snc::np_CONTENT));
        QCOMPARE(a->toDo(), 1);
    }

    // setNoteFromText() takes plain text: the characters <, > and & are to be shown, so the html
    // has them escaped while plainText() gives them back unchanged.
    void noteFromTextAndFormat()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        ktTopic* child = m.add(t, QStringLiteral("c"));
        mt::MarkRecorder rec;
        t->setNoteFromText(QStringLiteral("a <b> & c"));
        ktComment* note = t->firstComment();
        QCOMPARE(note->plainText(), QStringLiteral("a <b> & c"));
        QVERIFY(note->html().contains(QStringLiteral("<meta name=\"qrichtext\" content=\"1\" />")));
        QVERIFY(note->html().contains(QStringLiteral("font-family:'Sans Serif'; font-size:9pt;")));
        QVERIFY(note->html().contains(QStringLiteral(">a &lt;b&gt; &amp; c</p></body></html>")));
        // A new note with text is stored with its stored owner.
        QVERIFY(note->id() > 0);
        // The second text goes into the same note, through the pointer taken above. The recorder
        // has run since before the first call, yet it counts one mark for both.
        t->setNoteFromText(QStringLiteral("again"));
        QCOMPARE(rec.count(note, dbp::mk_NOTE_TEXT), 1);

        child->setNoteFromText(QStringLiteral("below"));
        // A note of blanks alone: formatting passes over it, and its html is still empty at the
        // end.
        child->addComment(new ktComment(QString(), QStringLiteral("   ")));
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        // Called on t, this also reaches the notes of the child below it. Bold shows up in the
        // html as weight 600, and the plain text stays the same.
        t->applyCharFormatToNotes(bold);
        QVERIFY(note->html().contains(QStringLiteral("font-weight:600")));
        QVERIFY(child->firstComment()->html().contains(QStringLiteral("font-weight:600")));
        QCOMPARE(child->firstComment()->plainText(), QStringLiteral("below"));
        QVERIFY(static_cast<ktComment*>(child->comments()[1])->html().isEmpty());
    }

    // The folder is named after the item's id, so an item without a row has none: the call logs
    // and returns an empty path. For a stored item the folder exists by the time the call returns.
    void noteImageFolder()
    {
        mt::ModelDb m;
        // add(), unlike addStored(), leaves the topic without a row, which the first call below
        // depends on.
        ktTopic* t = m.add(m.root, QStringLiteral("t"));
        vlmtest::MessageCapture cap;
        QVERIFY(t->noteImageFolder().isEmpty());
        QVERIFY(cap.contains(QStringLiteral("expected valid DBID")));
        VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
        const QString folder = t->noteImageFolder();
        // For an item with id 12 the path ends in /media-aux/mp2/12/.
        QVERIFY(folder.endsWith(QStringLiteral("/media-aux/mp2/%1/").arg(t->id())));
        QVERIFY(QDir(folder).exists());
    }

    // The storing pass gives out the ids, and from then on the database object finds each
    // attachment by its id. commentById() logs an id it does not know.
    void storedAttachmentsAreFoundById()
    {
        mt::ModelDb m;
        ktTopic* target = m.addStored(m.root, QStringLiteral("target"));
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        auto* note = new ktComment(QString(), QStringLiteral("n"));
        t->addComment(note);
        auto* img = new ktImageAttachment(QStringLiteral("i.png"));
        t->addImage(img);
        auto* link = new ktLink(target);
        t->addLink(link);
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
        QCOMPARE(m.db.commentById(note->id()), note);
        QCOMPARE(m.db.findImage(img->id()), img);
        QCOMPARE(m.db.findLink(link->id()), link);
        // Read before the delete, which takes the id from the note and may end the object itself.
        const int nid = note->id();
        QVERIFY(t->removeComment(note, true));
        QVERIFY(!m.db.findImage(-5));
        vlmtest::MessageCapture cap;
        QVERIFY(!m.db.commentById(nid));
        QVERIFY(cap.contains(QStringLiteral("id not found %1").arg(nid)));
        // Links hold their targets: drop them before the tree goes.
        std::vector<ktLink*> links{link};
        QVERIFY(t->removeLinks(links));
    }

    // The string in the column picks the branch of the test. Those that start with "link" or
    // "word" share a branch and differ by a flag in it. A string that no branch tests for runs as
    // the image case, so a new kind needs a branch of its own.
    void deletedRowsFreeTheirIds_data()
    {
        QTest::addColumn<QString>("deleted");
        QTest::newRow("a note") << QStringLiteral("note");
        QTest::newRow("a topic with its note") << QStringLiteral("topic");
        QTest::newRow("a link") << QStringLiteral("link");
        QTest::newRow("a link into a deleted topic") << QStringLiteral("link into topic");
        QTest::newRow("a word") << QStringLiteral("word");
        QTest::newRow("a word group with its word") << QStringLiteral("word group");
        QTest::newRow("an image in a deleted topic") << QStringLiteral("image in topic");
    }

    // The file gives the highest freed id to the next row made. What a card,
    // an album or a dialog still holds after its delete leaves the id index
    // and keeps no id: the next object of its kind is the only one under
    // that id, an edit of the deleted one reaches no row (not the new one's),
    // and its end logs no failed check. A delete rolled back binds it again.
    void deletedRowsFreeTheirIds()
    {
        QFETCH(QString, deleted);
        mt::ModelDb m(mt::kDataDb);
        // Kept so that the end of the test can read the rows from the file itself, past the model
        // in memory.
        const QString file = m.m_dir.file(QStringLiteral("model.n8d"));
        dbp::WordsGroupManager* words = m.db.wordsGroupManager();
        QVERIFY(words);
        ktTopic* keep = m.addStored(m.root, QStringLiteral("keep"));
        ktTopic* other = m.addStored(m.root, QStringLiteral("other"));
        // Stored last of the three, so that its tree id is the highest and goes to the next topic
        // once it is freed.
        ktTopic* gone = m.addStored(m.root, QStringLiteral("gone"));
        QVERIFY(keep && other && gone);

        // One object deleted and looked up again by its former id.
        struct Tracked {
            // A bare pointer without a reference: the Held list further down keeps the object
            // alive while id and indexed are called on it.
            snc::smart_counter* object;
            std::function<int()> id;
            // Returns a bare address so that one struct serves all kinds. Comparing it with object
            // works as long as the smart_counter part lies at the start of the object; with an
            // offset the two addresses of one object would differ.
            std::function<const void*(int)> indexed;
            // Filled in from id() before the first delete, since the deleted object answers -1
            // afterwards.
            int former = -1;
        };
        const auto item = [&m](ktItem* i) {
            return Tracked{i, [i] { return i->id(); }, [&m](int id) -> const void* { return m.db.findItem(id); }};
        };
        const auto noteOf = [&m](ktComment* n) {
            return Tracked{n, [n] { return n->id(); }, [&m](int id) -> const void* { return m.db.findComment(id); }};
        };
        const auto linkOf = [&m](ktLink* l) {
            return Tracked{l, [l] { return l->id(); }, [&m](int id) -> const void* { return m.db.findLink(id); }};
        };
        const auto imageOf = [&m](ktImageAttachment* i) {
            return Tracked{i, [i] { return i->id(); }, [&m](int id) -> const void* { return m.db.findImage(id); }};
        };
        // Words are looked up in the index map itself, so a missing entry is turned into null
        // here.
        const auto wordOf = [&m](dbp::Word* w) {
            return Tracked{w, [w] { return w->id(); }, [&m](int id) -> const void* {
                               const auto& index = m.db.wordIndex();
                               const auto it = index.find(id);
                               return it == index.end() ? nullptr : it->second;
                           }};
        };
        const auto groupOf = [&m](dbp::WordGroup* g) {
            return Tracked{g, [g] { return g->id(); },
                           [&m](int id) -> const void* { return m.db.findWordGroup(id); }};
        };

        std::vector<Tracked> tracked;      // deleted, first the one whose id is given again
        std::function<bool()> remove;      // the delete, as its command runs it
        std::function<void()> putBack;     // memory as the file is after a rollback
        std::function<std::vector<Tracked>()> makeNew; // the next objects, stored
        std::function<void()> editDeleted; // what a card or dialog would save
        QString readBack;                  // the new object's row, by the freed id
        QString expected;
        if (deleted == QLatin1String("note") || deleted == QLatin1String("topic")) {
            auto* note = new ktComment(QStringLiteral("<p>old</p>"), QStringLiteral("old"));
            gone->addComment(note);
            QVERIFY(gone->ensurePersistant(0, ktItem::pf_ALL));
            const bool topic = deleted == QLatin1String("topic");
            if (topic)
                tracked.push_back(item(gone));
            // The topic comes before its note, as in makeNew: the two lists are compared index by
            // index.
            tracked.push_back(noteOf(note));
            // The lambdas run after this branch has been left, so its locals are captured by
            // value. m outlives them and goes by reference.
            remove = [=] { return topic ? gone->kill() : gone->removeComment(note, true); };
            putBack = [=, &m] {
                if (topic) {
                    // The tree takes a reference of its own.
                    gone->addRef();
                    QVERIFY(m.root->appendChild(gone));
                } else {
                    // addComment() takes over a reference, and the held one has to remain the
                    // test's own.
                    note->addRef();
                    gone->addComment(note);
                }
            };
            // A deleted note needs just a new note, which goes to keep. A deleted topic needs a
            // new topic too, to claim the freed tree id.
            makeNew = [=, &m] {
                std::vector<Tracked> made;
                ktTopic* owner = keep;
                if (topic) {
                    owner = m.addStored(m.root, QStringLiteral("new"));
                    made.push_back(item(owner));
                }
                auto* fresh = new ktComment(QStringLiteral("<p>new</p>"), QStringLiteral("new"));
                owner->addComment(fresh);
                VLM_STORED(owner->ensurePersistant(0, ktItem::pf_ALL));
                made.push_back(noteOf(fresh));
                return made;
            };
            editDeleted = [=] {
                note->setContent(QStringLiteral("<p>stale</p>"), QStringLiteral("stale"));
                if (topic)
                    gone->setTitle(QStringLiteral("stale"));
                // Both commits run, so that a write the edits left pending would reach the file
                // now and show up there as "stale".
                QVERIFY(dbp::commit_db_modifications());
                QVERIFY(dbp::commitCommentModifications());
            };
            // %1 becomes the former id of the first tracked object: the topic's in the topic case,
            // otherwise the note's.
            readBack = topic ? QStringLiteral("SELECT title FROM vlm_tree WHERE oid=%1")
                             : QStringLiteral("SELECT note_plain_text FROM vlm_notes WHERE nid=%1");
            expected = QStringLiteral("new");
        } else if (deleted.startsWith(QLatin1String("link"))) {
            // A plain delete (as the predecessor dialog runs it), or the
            // link dropped with the topic it points at.
            const bool intoTopic = deleted == QLatin1String("link into topic");
            // The link belongs to keep, which survives in both cases; what differs is whether its
            // target is deleted.
            ktLink* link = ktLink::linkItems(keep, intoTopic ? gone : other, false);
            QVERIFY(link && dbp::isStoredId(link->id()));
            tracked.push_back(linkOf(link));
            if (intoTopic)
                tracked.push_back(item(gone));
            // Killing the target has to take the link out of keep without any call on keep.
            remove = [=] {
                if (intoTopic)
                    return gone->kill();
                std::vector<ktLink*> list{link};
                return keep->removeLinks(list);
            };
            // The target goes back into the tree first, then the link that points at it.
            putBack = [=, &m] {
                if (intoTopic) {
                    gone->addRef();
                    QVERIFY(m.root->appendChild(gone));
                }
                link->addRef();
                QVERIFY(keep->addLink(link));
            };
            makeNew = [=, &m] {
                std::vector<Tracked> made;
                ktTopic* target = other;
                if (intoTopic) {
                    target = m.addStored(m.root, QStringLiteral("new"));
                    made.insert(made.begin(), item(target));
                }
                // The owner tells the new link from the old one, which belonged to keep. With
                // other as the target the owner is gone, still alive in this case; with a new
                // target the owner is other. The expected title below follows from this.
                ktLink* fresh = ktLink::linkItems(other == target ? gone : other, target, false);
                made.insert(made.begin(), linkOf(fresh));
                return made;
            };
            editDeleted = [=] {
                // A link has no text to turn stale, so a bare write request serves as the edit.
                link->requestPersistance(snc::np_CONTENT);
                QVERIFY(dbp::commit_db_modifications());
            };
            // The new link's row: its owner is the one that made it.
            readBack = QStringLiteral("SELECT t.title FROM vlm_dlinks d JOIN vlm_tree t ON t.oid=d.oid WHERE d.dlid=%1");
            expected = intoTopic ? QStringLiteral("other") : QStringLiteral("gone");
        } else if (deleted.startsWith(QLatin1String("word"))) {
            const bool group = deleted == QLatin1String("word group");
            dbp::WordGroup* g = words->createGroup(QStringLiteral("Colours"));
            QVERIFY(g && dbp::isStoredId(g->id()));
            dbp::Word* word = g->createWord(QStringLiteral("red"), QStringLiteral("old"), QString());
            QVERIFY(word && dbp::isStoredId(word->id()));
            // The word comes first because its id is the one read back; makeNew puts its new word
            // in front to match.
            tracked.push_back(wordOf(word));
            if (group)
                tracked.push_back(groupOf(g));
            remove = [=] { return group ? words->removeGroup(g, true) : g->removeWord(word, true); };
            putBack = [=] {
                if (group) {
                    // The group still holds its word, so putting the group back restores both.
                    g->addRef();
                    QVERIFY(words->insertChild(words->childCount(), g));
                } else {
                    word->addRef();
                    g->addIndexedWord(word);
                }
            };
            makeNew = [=] {
                std::vector<Tracked> made;
                // The test does not create this group: groupByName() has to find it in the
                // database of the fixture.
                dbp::WordGroup* into = words->groupByName(QStringLiteral("Keywords"));
                if (group) {
                    into = words->createGroup(QStringLiteral("Shapes"));
                    made.push_back(groupOf(into));
                }
                made.insert(made.begin(), wordOf(into->createWord(QStringLiteral("round"), QStringLiteral("new"), QString())));
                return made;
            };
            // A word editor still open on the deleted word (in its deleted
            // group, which still holds it) saves it.
            editDeleted = [=] { QVERIFY(word->setText(QStringLiteral("stale"), QStringLiteral("stale"), QString())); };
            // Both columns come back in one string: the word "round" with the context "new" reads
            // "round/new", so a stale write to either would show.
            readBack = QStringLiteral("SELECT word || '/' || context FROM vlm_words WHERE wid=%1");
            expected = QStringLiteral("round/new");
        } else {
            auto* image = new ktImageAttachment(QStringLiteral("old.png"));
            QVERIFY(gone->addImage(image));
            QVERIFY(gone->ensurePersistant(0, ktItem::pf_ALL));
            QVERIFY(dbp::isStoredId(image->id()));
            tracked.push_back(imageOf(image));
            tracked.push_back(item(gone));
            remove = [=] { return gone->kill(); };
            putBack = [=, &m] {
                gone->addRef();
                QVERIFY(m.root->appendChild(gone));
                // Unlike the note of a killed topic, the image is added again by hand, with a
                // reference of its own.
                image->addRef();
                QVERIFY(gone->addImage(image));
            };
            makeNew = [=, &m] {
                ktTopic* owner = m.addStored(m.root, QStringLiteral("new"));
                auto* fresh = new ktImageAttachment(QStringLiteral("new.png"));
                VLM_STORED(owner->addImage(fresh) && owner->ensurePersistant(0, ktItem::pf_ALL));
                return std::vector<Tracked>{imageOf(fresh), item(owner)};
            };
            editDeleted = [=] {
                image->requestPersistance(snc::np_CONTENT);
                QVERIFY(dbp::commit_db_modifications());
            };
            readBack = QStringLiteral("SELECT file_name FROM vlm_images WHERE im_id=%1");
            expected = QStringLiteral("new.png");
        }
        for (Tracked& t : tracked) {
            t.former = t.id();
            QVERIFY(dbp::isStoredId(t.former));
        }
        // A baseline: faults found later can then be put down to the deletes.
        QCOMPARE(vlmtest::idIndexFaults(m.db), QStringList());

        // Opened outside the block below, so that it also catches what the deleted objects log
        // when their last references go at the end of that block.
        vlmtest::MessageCapture cap;
        {
            // One reference to each tracked object, as a card or dialog would have: the ids and
            // pointers are read after the model has let go of them.
            std::vector<snc::Held<snc::smart_counter>> held;
            for (const Tracked& t : tracked)
                held.emplace_back(t.object);
            // Rolled back, the delete leaves each bound to its row.
            {
                // Inside this unit the delete succeeds and the ids go at once; rollback() then has
                // to give them back.
                dbp::SqlTransaction unit(m.db.connection());
                QVERIFY(unit.isActive());
                QVERIFY(remove());
                for (const Tracked& t : tracked)
                    QCOMPARE(t.id(), -1);
                unit.rollback();
            }
            for (const Tracked& t : tracked) {
                QCOMPARE(t.id(), t.former);
                QCOMPARE(t.indexed(t.former), static_cast<const void*>(t.object));
            }
            // The rollback restored the rows and the ids but not the places in the tree and the
            // lists. putBack() does that, so the second delete starts from a complete model.
            putBack();
            QCOMPARE(vlmtest::idIndexFaults(m.db), QStringList());

            QVERIFY(remove());
            for (const Tracked& t : tracked) {
                QCOMPARE(t.id(), -1);
                QVERIFY(!t.indexed(t.former));
            }
            QCOMPARE(vlmtest::idIndexFaults(m.db), QStringList());
            // The freed ids go to the new objects, once each.
            const std::vector<Tracked> made = makeNew();
            QCOMPARE(made.size(), tracked.size());
            // If a topic with id 7 and its note with id 4 were deleted, the new topic must have 7
            // and the new note 4, and the index must lead from these ids to the new objects.
            for (size_t i = 0; i < made.size(); ++i) {
                QCOMPARE(made[i].id(), tracked[i].former);
                QCOMPARE(made[i].indexed(tracked[i].former), static_cast<const void*>(made[i].object));
            }
            QCOMPARE(vlmtest::idIndexFaults(m.db), QStringList());
            // Runs while the deleted objects are still held and after their ids were given out
            // again: one that still knew its old id would write over the new row here.
            editDeleted();
        }
        // The former id is a plain number and can be used after the block; the objects behind the
        // pointers in tracked may be gone by now.
        QCOMPARE(vlmtest::readFile(file, readBack.arg(tracked.front().former)).toString(), expected);
        // Searched by text and not by id, so a stale write is found in whichever row of these
        // tables it landed.
        for (const char* stale : {"SELECT count(*) FROM vlm_tree WHERE title='stale'",
                                  "SELECT count(*) FROM vlm_notes WHERE note_plain_text='stale'",
                                  "SELECT count(*) FROM vlm_words WHERE word='stale' OR context='stale'"})
            QCOMPARE(vlmtest::readFile(file, QString::fromLatin1(stale)).toInt(), 0);
        QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join(QLatin1Char('\n'))));
        QCOMPARE(vlmtest::idIndexFaults(m.db), QStringList());
    }

    // Deleting items takes the links into them out of the items that stay,
    // and the deleted items' own links too: a child that depends on its
    // parent would otherwise keep the deleted pair alive, still registered
    // in the database's maps.
    void deleteTakesItsLinksAlong()
    {
        mt::ModelDb m;
        ktTopic* parent = m.addStored(m.root, QStringLiteral("parent"));
        ktTopic* child = m.addStored(parent, QStringLiteral("child"));
        ktTopic* outside = m.addStored(m.root, QStringLiteral("outside"));
        // This link points from inside the deleted pair to its other half, the next one from an
        // item that stays into the pair.
        QVERIFY(ktLink::linkItems(child, parent, false));
        QVERIFY(ktLink::linkItems(outside, child, false));
        const int before = snc::smart_counter::liveObjects();
        // Read now, since the link is gone after kill().
        const int linkId = static_cast<ktLink*>(outside->links().front())->id();
        QVERIFY(parent->kill());
        QVERIFY(outside->links().empty());
        QVERIFY(!m.db.findLink(linkId));
        if (before != -1) // two items and two links are gone, not kept
            QCOMPARE(snc::smart_counter::liveObjects(), before - 4);
        QCOMPARE(m.db.itemCount(), 2); // the root and the outside topic
    }

private:
    // Set again by init() before each test, so objects that live outside the tests do not count as
    // left over.
    int m_startObjects = 0;
};

QTEST_MAIN(AttachmentsTest)
#include "tst_attachments.moc"
