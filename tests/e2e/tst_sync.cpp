// Two real database files edited apart, merged and written back as the sync
// does it, then closed and opened again: both hold the same outline.
#include "e2efixture.h"
#include "outline-invariants.h"
#include "scripted-prompter.h"
#include "snc/synclog.h"
#include "testsupport.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/words.h"
#include "snc/snc.h"
#include <QtTest>

using namespace e2e;

namespace {
// The sync log of the merges of one test, printed when the test fails.
QStringList* g_log = nullptr;
struct LogKeeper {
    QStringList lines;
    LogKeeper()
    {
        g_log = &lines;
        snc::setSyncLogSink([this](const QString& l) { lines << l; });
    }
    ~LogKeeper()
    {
        snc::setSyncLogSink({});
        g_log = nullptr;
    }
};

QString diffText(const QString& a, const QString& b)
{
    const QStringList la = a.split('\n'), lb = b.split('\n');
    for (int i = 0; i < std::max(la.size(), lb.size()); ++i)
        if (la.value(i) != lb.value(i))
            return QStringLiteral("line %1:\n  local:  %2\n  remote: %3").arg(i + 1).arg(la.value(i), lb.value(i));
    return QString();
}

// Every object of the side against its row as a fresh connection reads the
// file: identity and counters, one line per row or object that differs
// (with a row missing or left over). The write-back writes only what
// changed; the file must still hold what memory holds.
QStringList identityMismatches(const Side& side)
{
    std::map<QString, QString> memory;
    const auto add = [&memory](const char* table, int id, const QString& value) {
        memory[QStringLiteral("%1 %2").arg(QLatin1String(table)).arg(id)] = value;
    };
    const auto counters = [](const snc::cit_base* o, bool withMvc) {
        return QStringLiteral("%1/%2%3")
            .arg(o->syid())
            .arg(quint32(o->mdc()))
            .arg(withMvc ? QStringLiteral("/%1").arg(quint32(o->mvc())) : QString());
    };
    std::vector<snc::cit*> todo(side.root()->children().begin(), side.root()->children().end());
    while (!todo.empty()) {
        snc::cit* n = todo.back();
        todo.pop_back();
        add("vlm_tree", n->id(), counters(n, true));
        for (const snc::image* a : n->images())
            add("vlm_images", a->id(), counters(a, true));
        for (const snc::comment* a : n->comments())
            add("vlm_notes", a->id(), counters(a, true));
        for (const snc::dlink* a : n->links())
            add("vlm_dlinks", a->id(), counters(a, false));
        for (const snc::extension* e : n->extensions()) {
            const char* table = dynamic_cast<const ktPrjRoot*>(e) ? "vlm_prj"
                : dynamic_cast<const ktPrjExt*>(e)                ? "vlm_prj_details"
                                                                  : "vlm_cprj";
            add(table, n->id(), QString::number(quint32(e->mdc())));
        }
        todo.insert(todo.end(), n->children().begin(), n->children().end());
    }
    for (snc::cit* g : side.words()->children()) {
        add("vlm_wgroups", g->id(), counters(g, false));
        for (const snc::word* w : static_cast<dbp::WordGroup*>(g)->words())
            add("vlm_words", w->id(), counters(w, true));
    }
    std::map<QString, QString> file;
    const QString name = QStringLiteral("identities-%1").arg(QUuid::createUuid().toString());
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(side.path());
        if (!c.open())
            return {QStringLiteral("cannot open ") + side.path()};
        const std::pair<const char*, const char*> tables[] = {
            {"vlm_tree", "oid, syid, mdc, mvc"},    {"vlm_images", "im_id, syid, mdc, mvc"},
            {"vlm_notes", "nid, syid, mdc, mvc"},   {"vlm_dlinks", "dlid, syid, mdc"},
            {"vlm_wgroups", "wgid, syid, mdc"},     {"vlm_words", "wid, syid, mdc, mvc"},
            {"vlm_prj", "oid, mdc"},                {"vlm_prj_details", "oid, mdc"},
            {"vlm_cprj", "oid, mdc"}};
        for (const auto& [table, columns] : tables) {
            QSqlQuery q(c);
            if (!q.exec(QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(columns), QLatin1String(table))))
                return {q.lastError().text()};
            const int n = q.record().count();
            while (q.next()) {
                QStringList values;
                if (n == 2) {
                    values << QString::number(q.value(1).toLongLong());
                } else {
                    values << q.value(1).toString();
                    for (int i = 2; i < n; ++i)
                        values << QString::number(q.value(i).toLongLong());
                }
                file[QStringLiteral("%1 %2").arg(QLatin1String(table)).arg(q.value(0).toLongLong())] =
                    values.join(QLatin1Char('/'));
            }
            // A read that stops midway is a failure, not the end of the rows.
            if (q.lastError().isValid())
                return {q.lastError().text()};
        }
    }
    QSqlDatabase::removeDatabase(name);
    QStringList out;
    for (const auto& [key, value] : memory) {
        const auto row = file.find(key);
        if (row == file.end())
            out << key + QStringLiteral(": no row, memory ") + value;
        else if (row->second != value)
            out << key + QStringLiteral(": file ") + row->second + QStringLiteral(", memory ") + value;
    }
    for (const auto& [key, value] : file)
        if (!memory.count(key) && !key.startsWith(QLatin1String("vlm_tree ")))
            out << key + QStringLiteral(": row without object ") + value;
    return out;
}

// --- conflict shapes ------------------------------------------------------------

enum Shape {
    sh_LOOP,               // links made apart that close a loop
    sh_CHILD_OF_LINKED,    // a linked topic gains a child, which is then deleted
    sh_LINK_ON_SUMMARY,    // a link added to a topic that becomes a summary there
    sh_NOTE_ORDER,         // one side deletes a note and adds another
    sh_WORD_MOVE_RENAME,   // a word moved here, its group renamed there
    sh_CAPTION_ADDED,      // an image deleted here, a caption added to it there
    sh_CAPTION_EDITED,     // an image deleted there, its caption edited here
    sh_WORD_OUT_OF_DELETED,// a word moved out of a group the same side deletes
    sh_WORD_MOVED_DELETED, // a word moved here, deleted there
    sh_INTO_DELETED,       // a move into a subtree deleted on the other side
    sh_IMAGE_MOVED_DELETED,// an image moved to another item here, deleted there
};

ktItem* itemByTitle(const Side& side, const QString& title)
{
    for (ktTopic* t : side.topics())
        if (t->title() == title)
            return t;
    return nullptr;
}

bool hasLink(const Side& side, const QString& from, const QString& to)
{
    const ktItem* f = itemByTitle(side, from);
    if (!f)
        return false;
    for (const snc::dlink* l : f->links())
        if (l->target() && l->target()->title() == to)
            return true;
    return false;
}

dbp::WordGroup* groupNamed(const Side& side, const QString& name)
{
    return side.words()->groupByName(name);
}

dbp::Word* wordNamed(const Side& side, const QString& text)
{
    for (snc::cit* c : side.words()->children())
        if (dbp::Word* w = static_cast<dbp::WordGroup*>(c)->findWord(text))
            return w;
    return nullptr;
}

QString groupOf(const Side& side, const QString& text)
{
    const dbp::Word* w = wordNamed(side, text);
    return w && w->group() ? w->group()->title() : QString();
}

ktImageAttachment* cover(const Side& side)
{
    ktItem* book = itemByTitle(side, QStringLiteral("A long book"));
    if (!book)
        return nullptr;
    book->ensureImagesLoaded();
    return book->imageAt(0);
}

// One side's reorder of a list of three: the element at `from` taken to
// `to` ("" when the side leaves the list alone), written as the user's
// commands write it.
struct Reorder {
    int from = -1;
    int to = -1;
    bool none() const { return from < 0; }
};

QStringList reordered(QStringList list, const Reorder& m)
{
    if (!m.none())
        list.move(m.from, m.to);
    return list;
}

ktTopic* listTopic(const Side& side)
{
    return side.root()->childTopicByTitle(QStringLiteral("List"));
}

ktItem* albumItem(const Side& side)
{
    return side.root()->childTopicByTitle(QStringLiteral("Album"));
}

// Children moved with "Move Up" and "Move Down", one step at a time.
void moveChild(const Side& side, const Reorder& m)
{
    snc::cit* item = listTopic(side)->childAt(m.from);
    for (int at = m.from; at != m.to; at += m.to > m.from ? 1 : -1)
        QVERIFY(snc::moveItemUpDown(item, m.to < m.from));
}

// An image taken out of its album and put back at another place, as the
// album's reorder of marked images does it.
void moveImage(const Side& side, const Reorder& m)
{
    ktItem* album = albumItem(side);
    album->ensureImagesLoaded();
    ktImageAttachment* img = album->imageAt(m.from);
    img->markMoved();
    img->addRef();
    QVERIFY(album->removeImage(img, false));
    QVERIFY(album->insertImages({img}, m.to));
    img->release();
    QVERIFY(album->ensurePersistant(0, ktItem::pf_ALL));
}

QStringList childOrder(const Side& side)
{
    QStringList out;
    for (snc::cit* c : listTopic(side)->children())
        out << c->title();
    return out;
}

QStringList imageOrder(const Side& side)
{
    ktItem* album = albumItem(side);
    album->ensureImagesLoaded();
    QStringList out;
    for (snc::image* i : album->images())
        out << i->fileName();
    return out;
}

ktComment* addCaption(ktImageAttachment* img, const QString& text)
{
    auto* owner = static_cast<ktItem*>(img->owner());
    auto* n = new ktComment(QStringLiteral("<p>%1</p>").arg(text), text);
    owner->addComment(n);
    img->addComment(n);
    VLM_STORED(owner->ensurePersistant(0, ktItem::pf_ALL));
    return n;
}
} // namespace
Q_DECLARE_METATYPE(Reorder)

class SyncTest : public QObject {
    Q_OBJECT

private:
    // Opens both sides again from their files.
    static bool reopen(Side& a, Side& b)
    {
        a.close();
        b.close();
        return a.open() && b.open();
    }

    // Merges, then checks both files hold the same outline and that a second
    // merge straight after finds nothing to do.
    static void mergeAndCompare(Side& local, Side& remote, const QString& context)
    {
        for (const Side* s : {&local, &remote})
            QVERIFY2(danglingLinks(*s).isEmpty(), qPrintable(context + "\nbefore the merge, links out of the tree:\n"
                                                              + danglingLinks(*s).join('\n')));
        const MergeResult r = mergeAndWriteBack(local, remote);
        QVERIFY2(r.ok, qPrintable(context));
        for (const Side* s : {&local, &remote})
            QVERIFY2(danglingLinks(*s).isEmpty(), qPrintable(context + "\nafter the merge, links out of the tree:\n"
                                                              + danglingLinks(*s).join('\n')));
        // The merge itself, then what the files hold.
        const QString ml = dump(local), mr = dump(remote);
        if (ml != mr && qEnvironmentVariableIsSet("E2E_DUMP_DIR")) {
            const QString dir = qEnvironmentVariable("E2E_DUMP_DIR");
            for (const auto& f : {std::make_pair(QStringLiteral("/local.txt"), ml), std::make_pair(QStringLiteral("/remote.txt"), mr),
                                  std::make_pair(QStringLiteral("/log.txt"), g_log ? g_log->join('\n') : QString())}) {
                QFile out(dir + f.first);
                if (out.open(QIODevice::WriteOnly))
                    out.write(f.second.toUtf8());
            }
        }
        QVERIFY2(ml == mr, qPrintable(context + "\nafter the merge, in memory:\n" + diffText(ml, mr)));
        for (const Side* s : {&local, &remote}) {
            const QStringList wrong = identityMismatches(*s);
            QVERIFY2(wrong.isEmpty(), qPrintable(context + "\nrows against memory:\n" + wrong.join('\n')));
        }
        QVERIFY(reopen(local, remote));
        const QString l = dump(local), rm = dump(remote);
        if ((l != ml || rm != mr) && qEnvironmentVariableIsSet("E2E_DUMP_DIR")) {
            QFile a(qEnvironmentVariable("E2E_DUMP_DIR") + "/memory.txt"), b(qEnvironmentVariable("E2E_DUMP_DIR") + "/file.txt");
            QFile::remove(qEnvironmentVariable("E2E_DUMP_DIR") + "/local.n8d");
            QFile::copy(local.path(), qEnvironmentVariable("E2E_DUMP_DIR") + "/local.n8d");
            if (a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly)) {
                a.write((l != ml ? ml : mr).toUtf8());
                b.write((l != ml ? l : rm).toUtf8());
            }
        }
        QVERIFY2(l == ml, qPrintable(context + "\nlocal file against memory:\n" + diffText(ml, l)));
        QVERIFY2(rm == mr, qPrintable(context + "\nremote file against memory:\n" + diffText(mr, rm)));
        if (g_log)
            g_log->clear();
        const MergeResult again = mergeAndWriteBack(local, remote);
        QVERIFY2(again.ok, qPrintable(context));
        QVERIFY2(!again.changes, qPrintable(context + "\nsecond merge found changes:\n"
                                            + (g_log ? g_log->join('\n') : QString())));
    }

    // Both copies, fresh for every test; the local one holds the sample and
    // the first sync has filled the remote one when sampleSynced() is true.
    struct Pair {
        vlmtest::TempDataRoot dir;
        vlmtest::ScriptedPrompter prompter;
        LogKeeper log;
        Side local{"e2e-local", dir.file("local.n8d")};
        Side remote{"e2e-remote", dir.file("remote.n8d")};
    };
    QScopedPointer<Pair> m_pair;

    // The topics "List" and "Other" with the children named, made locally,
    // synced to the empty remote copy, both opened again.
    bool listAndOtherSynced(const QStringList& inList, const QStringList& inOther)
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        if (!local.open() || !remote.open())
            return false;
        auto* list = new ktTopic(QStringLiteral("List"));
        auto* other = new ktTopic(QStringLiteral("Other"));
        if (!local.root()->appendChild(list) || !local.root()->appendChild(other))
            return false;
        for (const QString& t : inList)
            list->appendChild(new ktTopic(t));
        for (const QString& t : inOther)
            other->appendChild(new ktTopic(t));
        if (!local.root()->ensurePersistant(-1, ktItem::pf_ALL) || !reopen(local, remote))
            return false;
        mergeAndCompare(local, remote, "first sync");
        return !QTest::currentTestFailed() && reopen(local, remote);
    }

    bool sampleSynced()
    {
        if (!m_pair->local.open() || !m_pair->remote.open())
            return false;
        buildSample(m_pair->local);
        mergeAndCompare(m_pair->local, m_pair->remote, "first sync");
        return !QTest::currentTestFailed();
    }

private slots:
    void init() { m_pair.reset(new Pair); }
    void cleanup() { m_pair.reset(); }

    void firstSyncFillsAnEmptyCopy()
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(local.open());
        QVERIFY(remote.open());
        buildSample(local);
        const QString before = dump(local, false);
        QVERIFY(reopen(local, remote));
        // Everything reached the file at once, without any save.
        QVERIFY2(dump(local, false) == before, qPrintable(diffText(before, dump(local, false))));

        mergeAndCompare(local, remote, "first sync");
        QCOMPARE(dump(remote, false), dump(local, false));
        QCOMPARE(dump(local, false), before);
        QVERIFY(local.db()->syncDB()->db_id != remote.db()->syncDB()->db_id);
    }

    void independentEditsMeet()
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(sampleSynced());

        // Local: a title, a to-do, a new note; remote: a colour, a new topic
        // and a word. Both edit the same item's title: the local one wins.
        ktTopic* lInbox = local.root()->childTopicByTitle("Inbox");
        ktTopic* rInbox = remote.root()->childTopicByTitle("Inbox");
        QVERIFY(lInbox && rInbox);
        auto* lFirst = static_cast<ktItem*>(lInbox->childAt(0));
        auto* rFirst = static_cast<ktItem*>(rInbox->childAt(0));
        lFirst->setTitle("local title");
        rFirst->setTitle("remote title");
        static_cast<ktItem*>(lInbox->childAt(1))->setToDo(3, 10);
        auto* rSecond = static_cast<ktItem*>(rInbox->childAt(1));
        rSecond->setColor(7);
        auto* fresh = new ktTopic("made remotely");
        rInbox->appendChild(fresh);
        VLM_STORED(rInbox->ensurePersistant(1, ktItem::pf_ALL));
        auto* g = static_cast<dbp::WordGroup*>(remote.words()->children().front());
        QVERIFY(g->createWord("Koffer", QString(), "suitcase"));
        // A move on one side and a deletion on the other.
        ktTopic* lReading = local.root()->childTopicByTitle("Reading list");
        auto* lBook = static_cast<ktTopic*>(lReading->childAt(0));
        lBook->addRef();
        lReading->removeChild(lBook);
        QVERIFY(lInbox->insertChild(lBook, 0));
        lBook->release();
        ktTopic* rPlans = remote.root()->childTopicByTitle("Kitchen");
        QVERIFY(static_cast<ktTopic*>(rPlans->childAt(3))->kill());
        QVERIFY(reopen(local, remote));

        mergeAndCompare(local, remote, "edits on both sides");
        if (QTest::currentTestFailed())
            return;
        const QString merged = dump(local);
        QVERIFY(merged.contains("local title"));
        QVERIFY(!merged.contains("remote title"));
        QVERIFY(merged.contains("made remotely"));
        QVERIFY(merged.contains("Koffer"));
        QVERIFY(!merged.contains("Task 4"));
        QCOMPARE(local.root()->childTopicByTitle("Inbox")->childTopicByTitle("A long book") != nullptr, true);
    }

    void newTaskValuesOnOneSide()
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(sampleSynced());
        auto* item = static_cast<ktItem*>(remote.root()->childTopicByTitle("Inbox")->childAt(0));
        item->setTaskDuration(4.5);
        QVERIFY(reopen(local, remote));
        // The new task row starts with an unset counter; the merge carries
        // it over and settles the counter, so the next merge finds nothing.
        mergeAndCompare(local, remote, "task added remotely");
    }


    // Conflict shapes on real files: after one merge both files hold the
    // same outline (reopened and compared by SYID), a second merge finds
    // nothing, and nothing that one side changed is gone from both.
    void conflictShapes_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("links made apart close a loop") << int(sh_LOOP);
        QTest::newRow("linked topic gains a child, then loses it") << int(sh_CHILD_OF_LINKED);
        QTest::newRow("link on a topic made a summary there") << int(sh_LINK_ON_SUMMARY);
        QTest::newRow("note deleted and another added") << int(sh_NOTE_ORDER);
        QTest::newRow("word moved, its group renamed there") << int(sh_WORD_MOVE_RENAME);
        QTest::newRow("image deleted, caption added there") << int(sh_CAPTION_ADDED);
        QTest::newRow("image deleted there, caption edited here") << int(sh_CAPTION_EDITED);
        QTest::newRow("word moved out of a group then deleted") << int(sh_WORD_OUT_OF_DELETED);
        QTest::newRow("word moved here, deleted there") << int(sh_WORD_MOVED_DELETED);
        QTest::newRow("move into a subtree deleted there") << int(sh_INTO_DELETED);
        QTest::newRow("image moved here, deleted there") << int(sh_IMAGE_MOVED_DELETED);
    }

    void conflictShapes()
    {
        QFETCH(int, shape);
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(sampleSynced());
        const QString i0 = QStringLiteral("Call the \"plumber\"; today");
        const QString i1 = QStringLiteral("Über Größen");
        const QString i2 = QStringLiteral("'); DROP TABLE vlm_tree; --");
        // Objects made before the shape's own edits, synced to both sides.
        switch (shape) {
        case sh_CHILD_OF_LINKED:
            QVERIFY(ktLink::linkItems(itemByTitle(local, i2), itemByTitle(local, i1), false));
            break;
        case sh_NOTE_ORDER: {
            ktItem* x = itemByTitle(local, i0);
            x->addComment(new ktComment(QStringLiteral("<p>n2</p>"), QStringLiteral("n2")));
            VLM_STORED(x->ensurePersistant(0, ktItem::pf_NOTES));
            break;
        }
        case sh_CAPTION_ADDED:
        case sh_CAPTION_EDITED:
            addCaption(cover(local), QStringLiteral("first caption"));
            break;
        case sh_WORD_OUT_OF_DELETED:
            QVERIFY(local.words()->createGroup(QStringLiteral("Tmp"))->createWord(QStringLiteral("wtmp"), QString(), QString()));
            break;
        default:
            break;
        }
        QVERIFY(reopen(local, remote));
        mergeAndCompare(local, remote, "before the shape");
        if (QTest::currentTestFailed())
            return;
        // Opened again, as the program does after a sync: a merge that
        // found nothing advances the counters in memory only.
        QVERIFY(reopen(local, remote));

        QStringList present, absent;
        switch (shape) {
        case sh_LOOP:
            QVERIFY(ktLink::linkItems(itemByTitle(local, i0), itemByTitle(local, i1), false));
            QVERIFY(ktLink::linkItems(itemByTitle(remote, i1), itemByTitle(remote, i0), false));
            break;
        case sh_CHILD_OF_LINKED: {
            auto* c = new ktTopic(QStringLiteral("child of linked"));
            QVERIFY(static_cast<ktTopic*>(itemByTitle(remote, i2))->appendChild(c));
            VLM_STORED(itemByTitle(remote, i2)->ensurePersistant(1, ktItem::pf_ALL));
            QVERIFY(reopen(local, remote));
            mergeAndCompare(local, remote, "child added under a linked topic");
            if (QTest::currentTestFailed())
                return;
            QVERIFY(reopen(local, remote));
            QVERIFY(itemByTitle(local, QStringLiteral("child of linked"))->kill());
            break;
        }
        case sh_LINK_ON_SUMMARY: {
            QVERIFY(ktLink::linkItems(itemByTitle(local, i2), itemByTitle(local, i1), false));
            auto* c = new ktTopic(QStringLiteral("makes a summary"));
            QVERIFY(static_cast<ktTopic*>(itemByTitle(remote, i2))->appendChild(c));
            VLM_STORED(itemByTitle(remote, i2)->ensurePersistant(1, ktItem::pf_ALL));
            present << QStringLiteral("makes a summary");
            break;
        }
        case sh_NOTE_ORDER: {
            ktItem* x = itemByTitle(local, i0);
            x->ensureCommentsLoaded();
            QVERIFY(static_cast<ktComment*>(x->comments().front())->remove(true));
            x->addComment(new ktComment(QStringLiteral("<p>n3</p>"), QStringLiteral("n3")));
            VLM_STORED(x->ensurePersistant(0, ktItem::pf_NOTES));
            present << QStringLiteral("[n2]") << QStringLiteral("[n3]");
            break;
        }
        case sh_WORD_MOVE_RENAME:
            QVERIFY(wordNamed(local, QStringLiteral("Bahnhof"))->moveToGroup(groupNamed(local, QStringLiteral("Keywords"))));
            groupNamed(remote, QStringLiteral("Travel"))->setTitle(QStringLiteral("Reisen"));
            break;
        case sh_CAPTION_ADDED:
            QVERIFY(cover(local)->kill());
            addCaption(cover(remote), QStringLiteral("second caption"));
            // The deletion took the unchanged caption with the image; the
            // image comes back for the caption added to it.
            present << QStringLiteral("[second caption]");
            break;
        case sh_CAPTION_EDITED: {
            QVERIFY(cover(remote)->kill());
            ktImageAttachment* img = cover(local);
            QVERIFY(!img->imageComments().empty());
            static_cast<ktComment*>(img->imageComments().front())
                ->setHtml(QStringLiteral("<p>edited caption</p>"), QStringLiteral("edited caption"));
            present << QStringLiteral("[edited caption]");
            break;
        }
        case sh_WORD_OUT_OF_DELETED:
            QVERIFY(wordNamed(remote, QStringLiteral("wtmp"))->moveToGroup(groupNamed(remote, QStringLiteral("Travel"))));
            QVERIFY(groupNamed(remote, QStringLiteral("Tmp"))->kill());
            present << QStringLiteral("wtmp");
            absent << QStringLiteral("group # Tmp");
            break;
        case sh_WORD_MOVED_DELETED:
            QVERIFY(wordNamed(local, QStringLiteral("Fahrkarte"))->moveToGroup(groupNamed(local, QStringLiteral("Keywords"))));
            QVERIFY(wordNamed(remote, QStringLiteral("Fahrkarte"))->kill());
            present << QStringLiteral("Fahrkarte");
            break;
        case sh_IMAGE_MOVED_DELETED: {
            ktItem* book = itemByTitle(local, QStringLiteral("A long book"));
            book->ensureImagesLoaded();
            auto* back = book->imageAt(1);
            QVERIFY(back);
            back->addRef();
            QVERIFY(book->removeImage(back, false));
            ktItem* to = itemByTitle(local, i1);
            to->ensureImagesLoaded();
            QVERIFY(to->addImage(back));
            back->release();
            VLM_STORED(to->ensurePersistant(0, ktItem::pf_IMAGES));
            back->markMoved();
            ktItem* rbook = itemByTitle(remote, QStringLiteral("A long book"));
            rbook->ensureImagesLoaded();
            QVERIFY(rbook->imageAt(1)->kill());
            present << QStringLiteral("back.png");
            break;
        }
        case sh_INTO_DELETED: {
            ktItem* moved = itemByTitle(local, i0);
            auto* book = static_cast<ktTopic*>(itemByTitle(local, QStringLiteral("A long book")));
            ktTopic* from = moved->parentTopic();
            moved->addRef();
            QVERIFY(from->removeChild(moved));
            QVERIFY(book->insertChild(moved, 0));
            moved->release();
            VLM_STORED(book->ensurePersistant(1, ktItem::pf_ALL));
            QVERIFY(static_cast<ktTopic*>(itemByTitle(remote, QStringLiteral("Reading list")))->kill());
            present << i0;
            break;
        }
        }
        QVERIFY(reopen(local, remote));
        mergeAndCompare(local, remote, QStringLiteral("shape %1").arg(shape));
        if (QTest::currentTestFailed())
            return;
        const QString merged = dump(local, false);
        for (const QString& p : present)
            QVERIFY2(merged.contains(p), qPrintable(p + " is gone from both\n" + merged));
        for (const QString& a : absent)
            QVERIFY2(!merged.contains(a), qPrintable(a + " is still there\n" + merged));
        switch (shape) {
        case sh_LOOP:
            // The local link of the loop is kept on both sides.
            QVERIFY(hasLink(local, i0, i1) && hasLink(remote, i0, i1));
            QVERIFY(!hasLink(local, i1, i0) && !hasLink(remote, i1, i0));
            break;
        case sh_CHILD_OF_LINKED:
            // Nobody deleted the link: both keep it.
            QVERIFY(hasLink(local, i2, i1) && hasLink(remote, i2, i1));
            break;
        case sh_WORD_MOVE_RENAME:
            QCOMPARE(groupOf(local, QStringLiteral("Bahnhof")), QStringLiteral("Keywords"));
            QVERIFY(groupNamed(local, QStringLiteral("Reisen")));
            break;
        case sh_CAPTION_ADDED:
        case sh_CAPTION_EDITED:
            // The image came back with its captions, each still on it.
            QVERIFY(cover(local) && !cover(local)->imageComments().empty());
            QVERIFY(merged.contains(QStringLiteral("caption] <p>")));
            QVERIFY(!merged.contains(QStringLiteral("caption</p>\n")));
            break;
        case sh_WORD_OUT_OF_DELETED:
            QCOMPARE(groupOf(local, QStringLiteral("wtmp")), QStringLiteral("Travel"));
            break;
        case sh_WORD_MOVED_DELETED:
            QCOMPARE(groupOf(local, QStringLiteral("Fahrkarte")), QStringLiteral("Keywords"));
            break;
        default:
            break;
        }
    }

    // A list of three reordered on one side or on both, by every single
    // move of one element. Reordered on one side, the list takes that
    // side's order; on both, the local order, whatever the remote moves
    // were. Checked in both files, opened again.
    void listOrder_data()
    {
        QTest::addColumn<bool>("images");
        QTest::addColumn<Reorder>("localMove");
        QTest::addColumn<Reorder>("remoteMove");
        std::vector<Reorder> moves{Reorder()};
        for (int from = 0; from < 3; ++from)
            for (int to = 0; to < 3; ++to)
                if (from != to)
                    moves.push_back({from, to});
        const auto name = [](const Reorder& m) {
            return m.none() ? QStringLiteral("-") : QStringLiteral("%1>%2").arg(m.from).arg(m.to);
        };
        for (const bool images : {false, true})
            for (const Reorder& l : moves)
                for (const Reorder& r : moves) {
                    // Images: the shapes where both sides reorder.
                    if ((l.none() && r.none()) || (images && (l.none() || r.none())))
                        continue;
                    QTest::addRow("%s local %s remote %s", images ? "images" : "children", qPrintable(name(l)),
                                  qPrintable(name(r)))
                        << images << l << r;
                }
    }

    void listOrder()
    {
        QFETCH(bool, images);
        QFETCH(Reorder, localMove);
        QFETCH(Reorder, remoteMove);
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(local.open());
        QVERIFY(remote.open());
        const QStringList titles{"A", "B", "C"};
        const QStringList files{"a.png", "b.png", "c.png"};
        auto* list = new ktTopic(QStringLiteral("List"));
        auto* album = new ktTopic(QStringLiteral("Album"));
        QVERIFY(local.root()->appendChild(list) && local.root()->appendChild(album));
        QVERIFY(local.root()->ensurePersistant(-1, ktItem::pf_ALL));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(list->appendChild(new ktTopic(titles[i])));
            QVERIFY(album->addImage(new ktImageAttachment(files[i])));
        }
        QVERIFY(local.root()->ensurePersistant(-1, ktItem::pf_ALL));
        QVERIFY(reopen(local, remote));
        mergeAndCompare(local, remote, "first sync");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(reopen(local, remote));

        const QStringList base = images ? files : titles;
        for (auto [side, move] : {std::pair<Side*, Reorder>{&local, localMove}, {&remote, remoteMove}}) {
            if (move.none())
                continue;
            if (images)
                moveImage(*side, move);
            else
                moveChild(*side, move);
            QCOMPARE(images ? imageOrder(*side) : childOrder(*side), reordered(base, move));
        }
        QVERIFY(reopen(local, remote));
        mergeAndCompare(local, remote, QStringLiteral("reordered"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(reopen(local, remote));
        const QStringList expected = reordered(base, localMove.none() ? remoteMove : localMove);
        for (const Side* side : {&local, &remote})
            QCOMPARE(images ? imageOrder(*side) : childOrder(*side), expected);
    }

    // A topic deleted here comes back for a picture added to it there, where
    // that side also made a topic just before it and moved another into the
    // list, while this side reordered the list too. The topic brought back
    // is placed after the moves were carried, among the clones of the merge
    // and a topic deleted here that is still in the list: it still comes
    // after the new topic, as where both were made.
    void newTopicStaysBeforeOneBroughtBack()
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(listAndOtherSynced({"E", "A", "N"}, {"B"}));

        // There: B moved to the front of the list, E deleted, "new" made
        // just before N, a picture added to N.
        {
            ktTopic* rlist = listTopic(remote);
            auto* b = static_cast<ktTopic*>(itemByTitle(remote, QStringLiteral("B")));
            b->addRef();
            QVERIFY(b->parentTopic()->removeChild(b));
            QVERIFY(rlist->insertChild(b, 0));
            b->release();
            QVERIFY(itemByTitle(remote, QStringLiteral("E"))->kill());
            ktItem* n = itemByTitle(remote, QStringLiteral("N"));
            QVERIFY(rlist->insertChild(new ktTopic(QStringLiteral("new")), rlist->indexOfChild(n)));
            n->ensureImagesLoaded();
            QVERIFY(n->addImage(new ktImageAttachment(QStringLiteral("n.png"))));
            VLM_STORED(remote.root()->ensurePersistant(-1, ktItem::pf_ALL));
            QCOMPARE(childOrder(remote), (QStringList{"B", "A", "new", "N"}));
        }
        // Here: N deleted, A moved to the front.
        QVERIFY(itemByTitle(local, QStringLiteral("N"))->kill());
        QVERIFY(snc::moveItemUpDown(itemByTitle(local, QStringLiteral("A")), true));
        QCOMPARE(childOrder(local), (QStringList{"A", "E"}));

        QVERIFY(reopen(local, remote));
        mergeAndCompare(local, remote, QStringLiteral("brought back"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(reopen(local, remote));
        for (const Side* side : {&local, &remote})
            QCOMPARE(childOrder(*side), (QStringList{"A", "B", "new", "N"}));
    }

    // A topic under another parent in the remote file though neither side
    // recorded a move (the file was changed outside the program): the merge
    // puts it under its local parent in both files, opened again.
    void parentDifferenceWithoutAMoveFollowsTheLocalSide()
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(listAndOtherSynced({"X"}, {}));
        const int x = itemByTitle(remote, QStringLiteral("X"))->id();
        const int to = itemByTitle(remote, QStringLiteral("Other"))->id();
        remote.close();
        {
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-outside"));
            c.setDatabaseName(remote.path());
            QVERIFY(c.open());
            QVERIFY(QSqlQuery(c).exec(QStringLiteral("UPDATE vlm_tree SET pid=%1 WHERE oid=%2").arg(to).arg(x)));
            c.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-outside"));
        QVERIFY(reopen(local, remote));
        QCOMPARE(itemByTitle(remote, QStringLiteral("X"))->parentTopic()->title(), QStringLiteral("Other"));
        mergeAndCompare(local, remote, QStringLiteral("parent repaired"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(reopen(local, remote));
        for (const Side* side : {&local, &remote})
            QCOMPARE(itemByTitle(*side, QStringLiteral("X"))->parentTopic()->title(), QStringLiteral("List"));
    }

    // A first sync carries each note's stored bytes to the empty copy as the
    // texts they decode to: well-formed UTF-8 byte for byte, anything else
    // (bytes another program wrote) as decoding and encoding again give it,
    // a NULL as NULL; the texts in memory are the decoded ones on both sides.
    void firstSyncWritesNoteTextsAsTheyDecode_data()
    {
        QTest::addColumn<QByteArray>("stored"); // a null array: NULL
        QTest::newRow("ascii") << QByteArray("<p>plain note</p>");
        QTest::newRow("two-, three- and four-byte") << QByteArray("caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("NULL") << QByteArray();
        QTest::newRow("invalid byte") << QByteArray("a\xFF" "b");
        QTest::newRow("cut-short sequence") << QByteArray("a\xE4\xB8");
        QTest::newRow("overlong") << QByteArray("\xC0\xAF" "a");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80" "a");
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF" "text");
        QTest::newRow("noncharacter") << QByteArray("a\xEF\xBF\xBE");
        QTest::newRow("NUL inside") << QByteArray("a\0b", 3);
    }

    void firstSyncWritesNoteTextsAsTheyDecode()
    {
        QFETCH(QByteArray, stored);
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(local.open());
        QVERIFY(remote.open());
        auto* topic = new ktTopic(QStringLiteral("Noted"));
        QVERIFY(local.root()->appendChild(topic));
        topic->addComment(new ktComment(QStringLiteral("<p>odd</p>"), QStringLiteral("odd")));
        topic->addComment(new ktComment(QStringLiteral("<p>usual</p>"), QStringLiteral("usual")));
        QVERIFY(local.root()->ensurePersistant(-1, ktItem::pf_ALL));
        {
            QSqlQuery q(local.db()->connection());
            QVERIFY(q.prepare(QStringLiteral(
                "UPDATE vlm_notes SET note_text = CAST(? AS TEXT), note_plain_text = CAST(? AS TEXT) "
                "WHERE note_plain_text = 'odd'")));
            const QVariant value = stored.isNull() ? QVariant() : QVariant(stored);
            q.addBindValue(value);
            q.addBindValue(value);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QCOMPARE(q.numRowsAffected(), 1);
        }
        QVERIFY(reopen(local, remote));

        const MergeResult r = mergeAndWriteBack(local, remote);
        QVERIFY(r.ok);
        QVERIFY(r.changes);
        // Decoded as the bulk read decodes them.
        const QString decoded = QString::fromUtf8(stored.constData(), stored.size());
        for (Side* side : {&local, &remote}) {
            ktTopic* noted = side->root()->childTopicByTitle(QStringLiteral("Noted"));
            QVERIFY(noted);
            QCOMPARE(int(noted->comments().size()), 2);
            const auto* note = static_cast<const ktComment*>(noted->comments().front());
            QCOMPARE(note->html(), decoded);
            QCOMPARE(note->plainText(), decoded);
            QCOMPARE(note->isTextLoaded(), true);
        }
        remote.close();
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-bytes"));
        file.setDatabaseName(remote.path());
        QVERIFY(file.open());
        {
            QSqlQuery q(file);
            QVERIFY2(q.exec(QStringLiteral("SELECT typeof(note_text), CAST(note_text AS BLOB), typeof(note_plain_text), "
                                           "CAST(note_plain_text AS BLOB) FROM vlm_notes ORDER BY nindex")),
                     qPrintable(q.lastError().text()));
            // As encoding the decoded text again writes them.
            const QByteArray expected = decoded.toUtf8();
            const QString type = stored.isNull() ? QStringLiteral("null") : QStringLiteral("text");
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), type);
            QCOMPARE(q.value(1).toByteArray().toHex(' '), expected.toHex(' '));
            QCOMPARE(q.value(2).toString(), type);
            QCOMPARE(q.value(3).toByteArray().toHex(' '), expected.toHex(' '));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("text"));
            QCOMPARE(q.value(1).toByteArray(), QByteArray("<p>usual</p>"));
            QCOMPARE(q.value(3).toByteArray(), QByteArray("usual"));
            QVERIFY(!q.next());
            QVERIFY2(!q.lastError().isValid(), qPrintable(q.lastError().text()));
        }
        file.close();
        file = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-bytes"));
        // Read on its own, as a note opened in the window is, the note shows
        // the text the bulk read gave: the local file still holds the stored
        // bytes, the remote one their encoding again.
        QVERIFY(reopen(local, remote));
        for (Side* side : {&local, &remote}) {
            ktTopic* noted = side->root()->childTopicByTitle(QStringLiteral("Noted"));
            QVERIFY(noted);
            const auto* note = static_cast<const ktComment*>(noted->comments().front());
            QVERIFY(!note->isTextLoaded());
            QCOMPARE(note->html(), decoded);
            QCOMPARE(note->plainText(), decoded);
            QCOMPARE(note->html().isNull(), stored.isNull());
        }
    }

    // A topic with an image and its caption reaches an empty copy at the
    // first sync with the caption still on the image; two fresh copies that
    // both put words into their own "Keywords" group keep all words in one.
    void firstSyncKeepsCaptionsAndKeywords()
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(local.open());
        QVERIFY(remote.open());
        buildSample(local);
        addCaption(cover(local), QStringLiteral("cover caption"));
        QVERIFY(groupNamed(local, QStringLiteral("Keywords"))->createWord(QStringLiteral("alpha"), QString(), QString()));
        QVERIFY(groupNamed(remote, QStringLiteral("Keywords"))->createWord(QStringLiteral("beta"), QString(), QString()));
        QVERIFY(reopen(local, remote));
        QCOMPARE(cover(local)->imageComments().size(), size_t(1));
        mergeAndCompare(local, remote, "first sync");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(cover(remote) && cover(remote)->imageComments().size() == 1);
        QCOMPARE(groupOf(remote, QStringLiteral("alpha")), groupOf(remote, QStringLiteral("beta")));
        int keywords = 0;
        for (snc::cit* g : remote.words()->children())
            keywords += g->title() == QStringLiteral("Keywords");
        QCOMPARE(keywords, 1);
    }

    // Each copy moved a topic into a recycle bin of its own before they
    // met: after the merge both hold one bin, right under the root, with
    // both topics in it (the other bin is a plain topic inside it), the
    // files agree and the next merge finds nothing. A third copy with a bin
    // of its own meets one of them later: the three end with one bin and
    // the same outline.
    void recycleBinsOfEachCopyBecomeOne()
    {
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(sampleSynced());
        Side third{"e2e-third", m_pair->dir.file("third.n8d")};
        QVERIFY(third.open());
        mergeAndCompare(local, third, "the third copy gets the sample");
        if (QTest::currentTestFailed())
            return;
        const QStringList titles{QStringLiteral("Call the \"plumber\"; today"), QStringLiteral("Über Größen"),
                                 QStringLiteral("A long book")};
        const auto recycle = [](Side& side, const QString& title) {
            auto* item = static_cast<ktTopic*>(itemByTitle(side, title));
            ktTopic* bin = recycleBinOf(side);
            QVERIFY(item && bin);
            ktTopic* from = item->parentTopic();
            item->addRef();
            QVERIFY(from->removeChild(item));
            QVERIFY(bin->appendChild(item));
            item->release();
            QVERIFY(bin->ensurePersistant(1, ktItem::pf_ALL) && from->ensurePersistant(1, ktItem::pf_ALL));
        };
        QVERIFY(reopen(local, remote));
        recycle(local, titles[0]);
        recycle(remote, titles[1]);
        recycle(third, titles[2]);
        QVERIFY(reopen(local, remote));
        mergeAndCompare(local, remote, "each side with its own bin");
        if (QTest::currentTestFailed())
            return;
        const auto oneBinHolding = [](Side& side, const QStringList& recycled) {
            QCOMPARE(vlmtest::outlineInvariantFaults(*side.db()), QStringList());
            ktTopic* bin = nullptr;
            for (snc::cit* c : side.root()->children())
                if (auto* t = static_cast<ktTopic*>(c); t->isRecycleBin())
                    bin = t;
            QVERIFY(bin);
            for (const QString& title : recycled) {
                ktItem* item = itemByTitle(side, title);
                QVERIFY2(item && bin->isAncestorOf(item) && item->isRetired(), qPrintable(title));
            }
        };
        for (Side* s : {&local, &remote})
            oneBinHolding(*s, titles.mid(0, 2));

        third.close();
        QVERIFY(third.open());
        mergeAndCompare(third, local, "the third copy meets the local one");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(reopen(local, remote));
        mergeAndCompare(local, remote, "the local copy meets the remote one again");
        if (QTest::currentTestFailed())
            return;
        third.close();
        QVERIFY(third.open());
        for (Side* s : {&local, &remote, &third})
            oneBinHolding(*s, titles);
        QCOMPARE(dump(third), dump(local));
        third.close();
    }

    // One change among many topics that neither side touches, made on one
    // side, in two rounds (the second after the first was synced, so the
    // pairs of the first round are settled ones then): the change reaches
    // the other file and nothing else moves. Checked in both files, opened
    // again, against the changed side's outline as it was before the merge.
    void changesAmongUnchangedTopics_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("onLocal");
        for (const char* change : {"edit", "move", "reorder", "delete topic", "delete note", "delete image",
                                   "delete link"})
            for (const bool onLocal : {true, false})
                QTest::addRow("%s %s", change, onLocal ? "here" : "there") << QString::fromLatin1(change) << onLocal;
    }

    void changesAmongUnchangedTopics()
    {
        QFETCH(QString, change);
        QFETCH(bool, onLocal);
        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(local.open());
        QVERIFY(remote.open());
        auto* list = new ktTopic(QStringLiteral("List"));
        auto* other = new ktTopic(QStringLiteral("Other"));
        QVERIFY(local.root()->appendChild(list) && local.root()->appendChild(other));
        QVERIFY(other->appendChild(new ktTopic(QStringLiteral("O"))));
        std::vector<ktTopic*> t;
        for (int i = 0; i < 40; ++i) {
            t.push_back(new ktTopic(QStringLiteral("T%1").arg(i)));
            QVERIFY(list->appendChild(t.back()));
            t.back()->addComment(new ktComment(QStringLiteral("<p>note %1</p>").arg(i), QStringLiteral("note %1").arg(i)));
        }
        QVERIFY(local.root()->ensurePersistant(-1, ktItem::pf_ALL));
        QVERIFY(t[5]->addImage(new ktImageAttachment(QStringLiteral("t5.png"))));
        QVERIFY(t[6]->addImage(new ktImageAttachment(QStringLiteral("t6.png"))));
        QVERIFY(ktLink::linkItems(t[20], t[10], false));
        QVERIFY(ktLink::linkItems(t[30], t[11], false));
        QVERIFY(local.root()->ensurePersistant(-1, ktItem::pf_ALL));
        QVERIFY(reopen(local, remote));
        mergeAndCompare(local, remote, "first sync");
        if (QTest::currentTestFailed())
            return;

        // Each topic's title, notes, images and links, in list order.
        const auto facts = [](const Side& side) {
            QStringList out;
            for (ktTopic* top : {listTopic(side), side.root()->childTopicByTitle(QStringLiteral("Other"))})
                for (snc::cit* c : top->children()) {
                    auto* item = static_cast<ktItem*>(c);
                    item->ensureCommentsLoaded();
                    item->ensureImagesLoaded();
                    QString line = top->title() + '/' + item->title();
                    for (const snc::comment* n : item->comments())
                        line += " note:" + n->plainText();
                    for (const snc::image* i : item->images())
                        line += " image:" + i->fileName();
                    for (const snc::dlink* l : item->links())
                        line += " link:" + (l->target() ? l->target()->title() : QStringLiteral("?"));
                    out << line;
                }
            return out;
        };
        for (int round = 0; round < 2; ++round) {
            QVERIFY(reopen(local, remote));
            Side& side = onLocal ? local : remote;
            const auto item = [&side](int i) {
                auto* it = itemByTitle(side, QStringLiteral("T%1").arg(i));
                if (it) {
                    it->ensureCommentsLoaded();
                    it->ensureImagesLoaded();
                }
                return it;
            };
            if (change == "edit") {
                item(7 + round)->setTitle(QStringLiteral("edited %1").arg(round));
            } else if (change == "move") {
                auto* moved = static_cast<ktTopic*>(item(12 + round));
                ktTopic* to = side.root()->childTopicByTitle(QStringLiteral("Other"));
                moved->addRef();
                QVERIFY(moved->parentTopic()->removeChild(moved));
                QVERIFY(to->insertChild(moved, 0));
                moved->release();
            } else if (change == "reorder") {
                QVERIFY(snc::moveItemUpDown(item(33 + round), round == 0));
            } else if (change == "delete topic") {
                QVERIFY(item(15 + round)->kill());
            } else if (change == "delete note") {
                QVERIFY(item(25 + round)->comments().front()->kill());
            } else if (change == "delete image") {
                QVERIFY(item(5 + round)->images().front()->kill());
            } else if (change == "delete link") {
                QVERIFY(item(round == 0 ? 20 : 30)->links().front()->kill());
            }
            const QStringList expected = facts(side);
            QVERIFY(expected != facts(onLocal ? remote : local));
            QVERIFY(reopen(local, remote));
            mergeAndCompare(local, remote, QStringLiteral("%1, round %2").arg(change).arg(round));
            if (QTest::currentTestFailed())
                return;
            QVERIFY(reopen(local, remote));
            for (const Side* s : {&local, &remote})
                QCOMPARE(facts(*s), expected);
        }
    }

    void randomRounds_data()
    {
        QTest::addColumn<quint64>("seed");
        // Fixed seeds in CTest, so that a red run is a real fault and can be
        // repeated; VLM_E2E_SEED picks another ("time" for a new one). 73
        // once brought two children of a deleted topic back the wrong way
        // round; 85 put a topic under the root when three moves closed a
        // loop.
        const QString asked = qEnvironmentVariable("VLM_E2E_SEED");
        if (!asked.isEmpty()) {
            const quint64 seed = asked == QLatin1String("time") ? quint64(QDateTime::currentMSecsSinceEpoch())
                                                                : asked.toULongLong();
            QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed;
            return;
        }
        for (quint64 seed : {20240611ull, 73ull, 85ull})
            QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed;
    }

    void randomRounds()
    {
        QFETCH(quint64, seed);
        const int rounds = qEnvironmentVariableIntValue("VLM_E2E_ROUNDS") > 0
            ? qEnvironmentVariableIntValue("VLM_E2E_ROUNDS")
            : 6;
        qInfo("random merge rounds: seed %llu, %d rounds (VLM_E2E_SEED, VLM_E2E_ROUNDS)",
              static_cast<unsigned long long>(seed), rounds);

        Side& local = m_pair->local;
        Side& remote = m_pair->remote;
        QVERIFY(sampleSynced());
        Editor editor(seed);
        for (int round = 1; round <= rounds && !QTest::currentTestFailed(); ++round) {
            QVERIFY(reopen(local, remote));
            editor.learn(local);
            const vlmtest::MergeState base = mergeState(local);
            vlmtest::SideEdits localEdits, remoteEdits;
            const QStringList l = editor.edit(local, 12, &localEdits);
            const QStringList r = editor.edit(remote, 12, &remoteEdits);
            QVERIFY(storeIdentities(local) && storeIdentities(remote));
            const vlmtest::MergeState expected =
                vlmtest::expectedMerge(base, mergeState(local), localEdits, mergeState(remote), remoteEdits);
            for (const Side* s : {&local, &remote})
                QVERIFY2(danglingLinks(*s).isEmpty(),
                         qPrintable(QStringLiteral("seed %1 round %2: edits left links out of the tree:\n%3\nlocal edits:\n  %4\nremote edits:\n  %5")
                                        .arg(seed)
                                        .arg(round)
                                        .arg(danglingLinks(*s).join('\n'), l.join("\n  "), r.join("\n  "))));
            QVERIFY(reopen(local, remote));
            const QString context = QStringLiteral("seed %1 round %2\nlocal edits:\n  %3\nremote edits:\n  %4")
                                        .arg(seed)
                                        .arg(round)
                                        .arg(l.join("\n  "), r.join("\n  "));
            mergeAndCompare(local, remote, context);
            // The files agree (reopened by the compare); on what each side
            // changed, and no more.
            const QStringList wrong = vlmtest::mergeDifferences(expected, mergeState(local));
            QVERIFY2(wrong.isEmpty(), qPrintable(context + "\nmerged to another outcome:\n" + wrong.join('\n')));
        }
        if (QTest::currentTestFailed())
            qWarning("sync log:\n%s", qPrintable(m_pair->log.lines.join('\n')));
    }
};

QTEST_MAIN(SyncTest)
#include "tst_sync.moc"
