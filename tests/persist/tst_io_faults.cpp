// Units of work on a file whose Nth write, sync or truncate fails (an I/O
// error, a full disk), swept over N until the unit goes through. SQLite may
// roll the whole transaction back by itself on such an error and go on in
// autocommit; the statements that follow in the unit must then not be kept
// on their own. After every failure the file holds nothing of the unit and
// no row names a parent that is not there; once the unit goes through, the
// file holds all of it.
#include "persistfixture.h"

#include "datadb.h"
#include "db-dump.h"
#include "faults.h"
#include "io-faults.h"
#include "outline-invariants.h"

#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/item-clone.h"
#include "db/staged-store.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktnote-doc.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/restore-point.h"
#include "sync/job-clone.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <cstdio>
#include <functional>

using persisttest::World;
using vlmtest::IoFaults;

namespace {

// A note text that takes pages of its own (overflow pages): each write of
// one journals and writes pages no other write touches.
QString bigText(int round, int which)
{
    return QStringLiteral("<p>round %1 note %2 </p>").arg(round).arg(which) + QString(40000, QChar('a' + which));
}

// Sets up what the unit works on; once per sweep.
using Prepare = std::function<void(World&)>;
// Runs the unit in round n (new texts each round, so that a round after a
// failure changes something); true when it says it stored everything.
// After a failure it leaves memory as the file is.
using Run = std::function<bool(World&, int round)>;

struct Shared {
    std::vector<ktTopic*> topics;
};

// Failed statements after which SQLite kept the transaction open (it undid
// only the statement), in the sweep that counts them.
int g_statementOnly = 0;

// The file loaded afresh, as a row-id dump.
QStringList freshLoad(const QString& path)
{
    QStringList out;
    {
        VlmDB db;
        if (db.open(QStringLiteral("io-faults-fresh"), path, false) && db.loadTree())
            out = vlmtest::dumpModel(db);
        else
            out << QStringLiteral("<load failed>");
        db.close();
    }
    return out;
}

// A data file opened as the program opens it, in a data root of its own.
struct OpenFile {
    vlmtest::TempDataRoot root;
    vlmtest::ScriptedPrompter prompter;
    const QString path = root.file(QStringLiteral("data.n8d"));
    vlmtest::DataDbScope scope{path};

    // A topic under the root, stored; null when it is not.
    ktTopic* storedTopic(const QString& title)
    {
        ktTopic* topic = vlmtest::addTopic(scope.root(), title);
        return topic && topic->ensurePersistant(-1, ktItem::pf_ALL) && topic->id() != -1 ? topic : nullptr;
    }
};

} // namespace

Q_DECLARE_METATYPE(Prepare)
Q_DECLARE_METATYPE(Run)

class IoFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { IoFaults::install(); }

    void unitIsAllOrNothing_data();
    void unitIsAllOrNothing();

    void writeAfterLostTransactionIsRefused();

    void newNoteRefusedOnceIsStoredByTheNextSave_data();
    void newNoteRefusedOnceIsStoredByTheNextSave();

    void newTaskDetailsRefusedAreStoredOrNamedAtClose_data();
    void newTaskDetailsRefusedAreStoredOrNamedAtClose();

    void recycledSubtreeRefusedStaysAsStored_data();
    void recycledSubtreeRefusedStaysAsStored();

    void stagedRowsTakenOutChildrenFirst_data();
    void stagedRowsTakenOutChildrenFirst();
};

void IoFaultsTest::unitIsAllOrNothing_data()
{
    QTest::addColumn<Prepare>("prepare");
    QTest::addColumn<Run>("run");
    QTest::addColumn<bool>("memoryAsFile");
    QTest::addColumn<IoFaults::Error>("error");

    auto shared = std::make_shared<Shared>();

    // Three stored notes set in one unit: the failure may hit any of the
    // three (or the commit).
    const Prepare threeNotes = [shared](World& w) {
        shared->topics.clear();
        for (int i = 0; i < 3; ++i)
            shared->topics.push_back(persisttest::addStored(
                w.db->root(), ktTopic::newTopicWithNote(QStringLiteral("note %1").arg(i), bigText(0, i), QString())));
    };
    const Run setThree = [shared](World& w, int round) {
        dbp::SqlTransaction unit(w.db->connection());
        if (!unit.isActive())
            return false;
        for (int i = 0; i < 3; ++i)
            shared->topics[size_t(i)]->firstComment()->setHtml(bigText(round, i), QString());
        // Memory is the caller's to put back (the commands keep a restore
        // point): here only the file is looked at.
        return unit.commit();
    };

    // A new topic P with a note, then a child C under P, in one unit: the
    // note's failure must not leave C kept under P's freed id.
    const Prepare parent = [shared](World& w) {
        shared->topics = {persisttest::addStored(w.db->root(), new ktTopic(QStringLiteral("holder")))};
    };
    const Run topicNoteChild = [shared](World& w, int round) {
        ktTopic* holder = shared->topics.front();
        auto* p = ktTopic::newTopicWithNote(QStringLiteral("P %1").arg(round), bigText(round, 1), QString());
        if (!holder->appendChild(p)) {
            p->release();
            return false;
        }
        bool ok = false;
        {
            dbp::SqlTransaction unit(w.db->connection());
            ok = unit.isActive() && p->ensurePersistant(0, ktItem::pf_ALL);
            auto* c = new ktTopic(QStringLiteral("C %1").arg(round));
            if (!p->appendChild(c))
                c->release();
            ok = c->ensurePersistant(0, ktItem::pf_ALL) && ok;
            ok = ok && unit.commit();
        }
        if (!ok) {
            holder->removeChild(p);
            dbp::releaseTree(p);
        }
        return ok;
    };

    // Edit / Clone of a subtree: the command's own data-layer call, which
    // puts memory back itself when it fails.
    const Prepare subtree = [shared](World& w) {
        ktTopic* top = persisttest::addStored(w.db->root(), new ktTopic(QStringLiteral("subtree")));
        for (int i = 0; i < 6; ++i) {
            ktTopic* mid = persisttest::addStored(
                top, ktTopic::newTopicWithNote(QStringLiteral("mid %1").arg(i), bigText(0, i % 3), QString()));
            for (int j = 0; j < 4; ++j)
                persisttest::addStored(mid, new ktTopic(QStringLiteral("leaf %1.%2").arg(i).arg(j)));
        }
        shared->topics = {top};
    };
    const Run clone = [shared](World& w, int) {
        const int before = w.db->root()->childCount();
        ktItem* copy = dbp::cloneItem(shared->topics.front());
        if (!copy)
            return false;
        // The next round clones the original again, not its copy.
        return w.db->root()->childCount() == before + 1;
    };

    // Rows changed many at a time inside a unit nested in another (a
    // savepoint): a full disk may undo only the statement and leave the
    // transaction open; the unit fails all the same.
    const Prepare manyRows = [shared](World& w) {
        ktTopic* top = persisttest::addStored(w.db->root(), new ktTopic(QStringLiteral("many")));
        for (int i = 0; i < 6; ++i)
            persisttest::addStored(top, ktTopic::newTopicWithNote(QStringLiteral("row %1").arg(i), bigText(0, i % 3),
                                                                  QString()));
        shared->topics = {top};
    };
    const Run updateMany = [shared](World& w, int round) {
        const QString pid = dbp::sqlId(shared->topics.front()->id());
        QSqlDatabase& c = w.db->connection();
        // One statement; counts a failure that left the transaction open.
        const auto exec = [&c](const QString& statement, const QVariantList& binds = {}) {
            if (dbp::execSql(c, statement, binds))
                return true;
            if (dbp::inTransaction(c))
                ++g_statementOnly;
            return false;
        };
        dbp::SqlTransaction outer(c);
        if (!outer.isActive())
            return false;
        // pindex is NOT NULL: a statement that may stop half way writes a
        // statement journal, which a full disk rolls back alone.
        bool ok = exec(QStringLiteral("UPDATE vlm_tree SET title = title || '+', pindex = pindex + 1 WHERE pid=") + pid);
        {
            dbp::SqlTransaction inner(c);
            ok = inner.isActive()
                && exec(QStringLiteral("UPDATE vlm_notes SET note_text = note_text || ? WHERE oid IN "
                                       "(SELECT oid FROM vlm_tree WHERE pid=%1)")
                            .arg(pid),
                        {QString(1500, QChar('0' + round % 10))})
                && inner.commit() && ok;
        }
        ok = exec(QStringLiteral("UPDATE vlm_tree SET color = %1, pindex = pindex - 1 WHERE pid=").arg(round % 7 + 1)
                  + pid)
            && ok;
        return outer.commit() && ok;
    };

    for (IoFaults::Error e : {IoFaults::IoError, IoFaults::DiskFull}) {
        const QByteArray tag = vlmtest::ioErrorName(e).toLatin1();
        QTest::newRow("three notes " + tag) << threeNotes << setThree << false << e;
        QTest::newRow("topic, note, child " + tag) << parent << topicNoteChild << true << e;
        QTest::newRow("clone of a subtree " + tag) << subtree << clone << true << e;
        QTest::newRow("many rows in a nested unit " + tag) << manyRows << updateMany << false << e;
    }
}

void IoFaultsTest::unitIsAllOrNothing()
{
    QFETCH(Prepare, prepare);
    QFETCH(Run, run);
    QFETCH(bool, memoryAsFile);
    QFETCH(vlmtest::IoFaults::Error, error);

    World w;
    g_statementOnly = 0;
    // Every sync of the file counts as a place to fail.
    w.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    prepare(w);
    int failures = 0;
    int n = 1;
    for (;; n += vlmtest::ioSweepStride()) {
        QVERIFY2(n < 2000, "the unit never went through");
        const QStringList before = vlmtest::dumpFile(w.path);
        bool ok = false;
        {
            IoFaults::Armed fault(n, error, w.root.path());
            ok = run(w, n);
        }
        const QStringList after = vlmtest::dumpFile(w.path);
        // No row outlives its item, and no item of memory names a row the
        // file lacks.
        const QStringList orphans = vlmtest::orphanRowFaults(*w.db);
        QVERIFY2(orphans.isEmpty(), qPrintable(QStringLiteral("fault %1: ").arg(n) + orphans.join(QLatin1String(", "))));
        if (!IoFaults::fired()) {
            QVERIFY2(ok, qPrintable(QStringLiteral("no fault at %1, yet the unit failed").arg(n)));
            QVERIFY(after != before);
            break;
        }
        ++failures;
        QVERIFY2(!ok, qPrintable(QStringLiteral("fault %1 reported as success").arg(n)));
        QVERIFY(!dbp::inTransaction(w.db->connection()));
        QVERIFY2(after == before, qPrintable(QStringLiteral("fault %1 kept a part: ").arg(n)
                                             + vlmtest::firstDifference(after, before)));
        if (memoryAsFile) {
            const QStringList memory = vlmtest::dumpModel(*w.db);
            const QStringList file = freshLoad(w.path);
            QVERIFY2(memory == file, qPrintable(QStringLiteral("fault %1, memory and file: ").arg(n)
                                                + vlmtest::firstDifference(memory, file)));
        }
    }
    std::printf("io-sweep %s: %d fault points, every one refused whole (%d times SQLite undid only the "
                "statement)\n",
                QTest::currentDataTag(), failures, g_statementOnly);
    std::fflush(stdout);
    QVERIFY(failures > 0);
    if (!memoryAsFile)
        return;
    const QStringList memory = vlmtest::dumpModel(*w.db);
    w.reopen();
    QCOMPARE(vlmtest::dumpModel(*w.db), memory);
}

// Once SQLite has ended the unit's transaction after an error, a write in
// the unit is refused on every path (the helpers, a query prepared by hand
// and run outside them), and the unit's commit fails.
void IoFaultsTest::writeAfterLostTransactionIsRefused()
{
    World w;
    ktTopic* t = persisttest::addStored(w.db->root(), new ktTopic(QStringLiteral("kept as it was")));
    const QStringList before = vlmtest::dumpFile(w.path);
    {
        dbp::SqlTransaction unit(w.db->connection());
        QVERIFY(unit.isActive());
        {
            IoFaults::Armed fault(1, IoFaults::IoError, w.root.path());
            QVERIFY(!dbp::execSql(w.db->connection(), QStringLiteral("UPDATE vlm_tree SET title='first' WHERE oid=")
                                                          + dbp::sqlId(t->id())));
            QVERIFY(IoFaults::fired());
        }
        QVERIFY(!dbp::inTransaction(w.db->connection()));
        QVERIFY(!dbp::execSql(w.db->connection(),
                              QStringLiteral("UPDATE vlm_tree SET title='second' WHERE oid=") + dbp::sqlId(t->id())));
        QSqlQuery q(w.db->connection());
        QVERIFY(!q.exec(QStringLiteral("UPDATE vlm_tree SET title='by hand' WHERE oid=") + dbp::sqlId(t->id())));
        {
            dbp::SqlTransaction inner(w.db->connection());
            QVERIFY(!inner.isActive());
        }
        QVERIFY(!unit.commit());
    }
    QCOMPARE(vlmtest::dumpFile(w.path), before);
    // Outside a unit the connection writes again.
    QVERIFY(dbp::execSql(w.db->connection(),
                         QStringLiteral("UPDATE vlm_tree SET title='later' WHERE oid=") + dbp::sqlId(t->id())));
    QCOMPARE(w.read(QStringLiteral("SELECT title FROM vlm_tree WHERE oid=") + dbp::sqlId(t->id())).toString(),
             QStringLiteral("later"));
}

void IoFaultsTest::newNoteRefusedOnceIsStoredByTheNextSave_data()
{
    QTest::addColumn<IoFaults::Error>("error");
    QTest::newRow("SQLITE_IOERR") << IoFaults::IoError;
    QTest::newRow("SQLITE_FULL") << IoFaults::DiskFull;
}

// Text typed into a new note whose store the file refuses stays in the
// editor's document; the next save of the editor (at the latest the final
// one when the database closes) stores it.
void IoFaultsTest::newNoteRefusedOnceIsStoredByTheNextSave()
{
    QFETCH(IoFaults::Error, error);
    OpenFile f;
    QVERIFY(f.scope.isOpen());
    ktTopic* topic = f.storedTopic(QStringLiteral("with a new note"));
    QVERIFY(topic);
    auto* note = new ktComment();
    topic->addComment(note);
    NoteDocument* doc = note->document();
    QVERIFY(doc);
    doc->setPlainText(QStringLiteral("typed words"));
    QVERIFY(doc->isModified());
    {
        IoFaults::Armed fault(1, error, f.root.path());
        note->saveIfModified();
        QVERIFY(IoFaults::fired());
    }
    QCOMPARE(note->id(), -1);
    QCOMPARE(note->plainText(), QStringLiteral("typed words"));
    note->saveIfModified();
    QVERIFY(note->id() != -1);
    const int owner = topic->id();
    QVERIFY(f.scope.reopen());
    QSqlQuery q(f.scope.db().connection());
    QVERIFY2(q.exec(QStringLiteral("SELECT note_plain_text FROM vlm_notes WHERE oid=%1").arg(owner)),
             qPrintable(q.lastError().text()));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("typed words"));
    QVERIFY(!q.next());
    QVERIFY(!q.lastError().isValid());
}

void IoFaultsTest::newTaskDetailsRefusedAreStoredOrNamedAtClose_data()
{
    QTest::addColumn<bool>("refusedAtClose");
    QTest::newRow("file works at close") << false;
    QTest::newRow("file still refuses at close") << true;
}

// A stored topic's new task details whose row the file refused keep their
// values in memory only: the close stores them, or names the topic when the
// file refuses them still.
void IoFaultsTest::newTaskDetailsRefusedAreStoredOrNamedAtClose()
{
    QFETCH(bool, refusedAtClose);
    OpenFile f;
    QVERIFY(f.scope.isOpen());
    ktTopic* topic = f.storedTopic(QStringLiteral("planned"));
    QVERIFY(topic);
    const int owner = topic->id();
    QVERIFY(owner != -1);
    std::unique_ptr<vlmtest::RefusedStatements> stillRefused;
    {
        IoFaults::Armed fault(1, IoFaults::DiskFull, f.root.path());
        topic->setTaskDuration(5);
        QVERIFY(IoFaults::fired());
    }
    QVERIFY(topic->prjExt());
    QVERIFY(!topic->prjExt()->isStored());
    QCOMPARE(topic->taskDuration(), 5.0);
    if (refusedAtClose) {
        stillRefused.reset(new vlmtest::RefusedStatements);
        QVERIFY(stillRefused->isSet());
    }
    const int mark = f.prompter.asked().size();
    QVERIFY(f.scope.reopen());
    QStringList messages;
    for (int i = mark; i < f.prompter.asked().size(); ++i)
        if (f.prompter.asked().at(i).kind == QLatin1String("message")
            || f.prompter.asked().at(i).kind == QLatin1String("error"))
            messages << f.prompter.asked().at(i).text;
    QSqlQuery q(f.scope.db().connection());
    QVERIFY2(q.exec(QStringLiteral("SELECT duration FROM vlm_prj_details WHERE oid=%1").arg(owner)),
             qPrintable(q.lastError().text()));
    if (refusedAtClose) {
        QCOMPARE(messages, QStringList{QStringLiteral(
                               "Failed to store the changes of 'planned': the database file did not take them.")});
        QVERIFY(!q.next());
    } else {
        QCOMPARE(messages, QStringList());
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toDouble(), 5.0);
        QVERIFY(!q.next());
    }
    QVERIFY(!q.lastError().isValid());
}

namespace {

// The retired column of the rows, by another connection to the file.
QVector<int> retiredInFile(const QString& path, const QVector<int>& oids)
{
    QVector<int> out;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("retired"));
        c.setDatabaseName(path);
        if (c.open()) {
            QSqlQuery q(c);
            for (int oid : oids) {
                if (q.exec(QStringLiteral("SELECT retired FROM vlm_tree WHERE oid=%1").arg(oid)) && q.next())
                    out << q.value(0).toInt();
                else
                    out << -1;
            }
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("retired"));
    return out;
}

// A subtree under the holder, stored; answers the topic to recycle.
ktTopic* buildSubtree(ktTopic* holder, const QString& shape)
{
    ktTopic* top = nullptr;
    if (shape == QLatin1String("code")) {
        // A code folder's sub-folder with two files, as a code sync makes.
        ktTopic* code = ktTopic::newCodeRootTopic(QStringLiteral("/src/code"), QStringLiteral("code/"),
                                                  QStringLiteral("*.h *.cpp"));
        if (!holder->appendChild(code)) {
            code->release();
            return nullptr;
        }
        top = vlmtest::addTopic(code, QStringLiteral("lib/"));
        if (!top)
            return nullptr;
        for (const char* file : {"util.h", "util.cpp"}) {
            auto* t = ktTopic::newTopicWithNote(QLatin1String(file), QStringLiteral("<p>// %1</p>").arg(file),
                                                QStringLiteral("// %1").arg(file));
            if (!top->appendChild(t)) {
                t->release();
                return nullptr;
            }
        }
    } else if (shape == QLatin1String("topic")) {
        top = vlmtest::addTopic(holder, QStringLiteral("parent"));
        ktTopic* child = top ? vlmtest::addTopic(top, QStringLiteral("child")) : nullptr;
        if (!child || !vlmtest::addTopic(child, QStringLiteral("grandchild"))
            || !vlmtest::addTopic(top, QStringLiteral("second child")))
            return nullptr;
    } else {
        top = ktTopic::newProjectTopic(QStringLiteral("project"));
        if (!holder->appendChild(top)) {
            top->release();
            return nullptr;
        }
        for (const char* title : {"task a", "task b"}) {
            ktTopic* task = vlmtest::addTopic(top, QLatin1String(title));
            if (!task)
                return nullptr;
            task->setPrjExt(nullptr)->setDuration(2.5);
        }
    }
    return holder->ensurePersistant(-1, ktItem::pf_ALL) ? top : nullptr;
}

} // namespace

void IoFaultsTest::recycledSubtreeRefusedStaysAsStored_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<IoFaults::Error>("error");
    for (IoFaults::Error e : {IoFaults::IoError, IoFaults::DiskFull}) {
        const QByteArray tag = vlmtest::ioErrorName(e).toLatin1();
        QTest::newRow("code folder with two files " + tag) << QStringLiteral("code") << e;
        QTest::newRow("topic with children " + tag) << QStringLiteral("topic") << e;
        QTest::newRow("project with tasks " + tag) << QStringLiteral("project") << e;
    }
}

// The recycle bin retires everything it takes, each row below the moved
// topic written in the move's unit. When the file refuses the unit, every
// one of those marks goes back in memory too: nothing waits to be written,
// and the file read back at the next open shows what memory showed. Once
// the file works, the same move stores the whole subtree retired.
void IoFaultsTest::recycledSubtreeRefusedStaysAsStored()
{
    QFETCH(QString, shape);
    QFETCH(IoFaults::Error, error);
    OpenFile f;
    QVERIFY(f.scope.isOpen());
    ktTopic* holder = f.storedTopic(QStringLiteral("holder"));
    QVERIFY(holder);
    ktTopic* top = buildSubtree(holder, shape);
    QVERIFY(top);
    ktTopic* parent = top->parentTopic();
    const int index = parent->indexOfChild(top);
    std::vector<ktItem*> below;
    top->collectDescendants(below);
    QVERIFY(below.size() >= 2);
    QVector<int> oids{top->id()};
    for (const ktItem* it : below)
        oids << it->id();
    QVERIFY(!oids.contains(-1));
    const QVector<int> unretired(oids.size(), 0);
    QCOMPARE(retiredInFile(f.path, oids), unretired);
    // Made on first use, before the fault.
    ktTopic* bin = ktTopic::recycleBinTopic();
    QVERIFY(bin);
    const QStringList memoryBefore = vlmtest::dumpModel(f.scope.db());
    const QStringList rowsBefore = vlmtest::dumpFile(f.path);

    bool refused = false;
    {
        IoFaults::Armed fault(1, error, f.root.path());
        QVERIFY(!moveStored(top, bin, -1, refused));
        QVERIFY(IoFaults::fired());
    }
    // The window tells the user by this answer.
    QVERIFY(refused);
    QCOMPARE(top->parentTopic(), parent);
    QCOMPARE(parent->indexOfChild(top), index);
    QVERIFY(!top->isRetired());
    for (const ktItem* it : below)
        QVERIFY2(!it->isRetired(), qPrintable(it->title()));
    QCOMPARE(vlmtest::dumpFile(f.path), rowsBefore);
    const QStringList memory = vlmtest::dumpModel(f.scope.db());
    QVERIFY2(memory == memoryBefore, qPrintable(vlmtest::firstDifference(memory, memoryBefore)));

    // Closed with the file working: nothing waited, nothing is named, and
    // the file opened again holds what memory showed.
    int mark = f.prompter.asked().size();
    QVERIFY(f.scope.reopen());
    QCOMPARE(f.prompter.asked().size(), mark);
    const QStringList reopened = vlmtest::dumpModel(f.scope.db());
    QVERIFY2(reopened == memory, qPrintable(vlmtest::firstDifference(reopened, memory)));
    QCOMPARE(retiredInFile(f.path, oids), unretired);

    // The same move with the file working retires the whole subtree in the
    // file.
    top = dbp::topicByOid(oids.first());
    bin = ktTopic::recycleBinTopic();
    QVERIFY(top);
    QVERIFY(bin);
    QVERIFY(moveStored(top, bin, -1, refused));
    QVERIFY(!refused);
    const QStringList moved = vlmtest::dumpModel(f.scope.db());
    mark = f.prompter.asked().size();
    QVERIFY(f.scope.reopen());
    QCOMPARE(f.prompter.asked().size(), mark);
    const QStringList stored = vlmtest::dumpModel(f.scope.db());
    QVERIFY2(stored == moved, qPrintable(vlmtest::firstDifference(stored, moved)));
    QCOMPARE(retiredInFile(f.path, oids), QVector<int>(oids.size(), 1));
}

void IoFaultsTest::stagedRowsTakenOutChildrenFirst_data()
{
    QTest::addColumn<IoFaults::Error>("error");
    for (IoFaults::Error e : {IoFaults::IoError, IoFaults::DiskFull})
        QTest::newRow(vlmtest::ioErrorName(e).toLatin1()) << e;
}

// What a store in steps left staged is taken out at an open or a close in
// several committed units. A fault that ends the removal part way leaves
// the rest under the staging parent, where the next removal finds it:
// never a row whose parent went in an earlier unit. Once the file works,
// nothing staged is left.
void IoFaultsTest::stagedRowsTakenOutChildrenFirst()
{
    QFETCH(IoFaults::Error, error);
    OpenFile f;
    QVERIFY(f.scope.isOpen());
    // More rows than one unit of the removal takes, most of them a level
    // below the rest; a note on each topic of the middle level.
    constexpr int kMiddle = 25;
    constexpr int kBelow = 20;
    auto* top = new ktTopic(QStringLiteral("staged copy"));
    for (int i = 0; i < kMiddle; ++i) {
        ktTopic* middle = ktTopic::newTopicWithNote(QStringLiteral("middle %1").arg(i),
                                                    QStringLiteral("<p>note %1</p>").arg(i), QStringLiteral("note %1").arg(i));
        QVERIFY(top->appendChild(middle));
        for (int j = 0; j < kBelow; ++j)
            QVERIFY(middle->appendChild(new ktTopic(QStringLiteral("below %1.%2").arg(i).arg(j))));
    }
    constexpr int kRows = 1 + kMiddle * (1 + kBelow);
    {
        // Stored whole, never placed: its rows stay staged.
        dbp::StagedStore store(&f.scope.db(), top);
        QCOMPARE(store.storeStep(1 << 20), dbp::StagedStore::Step::Done);
    }
    QCOMPARE(vlmtest::itemRowsOf(f.path).staged, kRows);
    const QString kept = f.root.file(QStringLiteral("kept.n8d"));
    QVERIFY(QFile::copy(f.path, kept));
    const QString work = f.root.file(QStringLiteral("work.n8d"));
    const QString name = QStringLiteral("staged-removal");

    int failures = 0;
    int partWay = 0;
    for (int n = 1;; n += vlmtest::ioSweepStride()) {
        QVERIFY2(n < 3000, "the removal never went through");
        QFile::remove(work);
        QFile::remove(work + QStringLiteral("-journal"));
        QVERIFY(QFile::copy(kept, work));
        bool removed = false;
        {
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            c.setDatabaseName(work);
            QVERIFY(c.open());
            // Every sync of the file counts as a place to fail.
            QVERIFY(dbp::execSql(c, QStringLiteral("PRAGMA synchronous=FULL")));
            {
                IoFaults::Armed fault(n, error, f.root.path());
                removed = dbp::removeStagedRows(c);
            }
            c.close();
        }
        QSqlDatabase::removeDatabase(name);
        const vlmtest::ItemRows rows = vlmtest::itemRowsOf(work);
        const QString what = QStringLiteral("%1 at write %2").arg(vlmtest::ioErrorName(error)).arg(n);
        QVERIFY2(rows.unreachable.isEmpty(), qPrintable(what + QStringLiteral(": ") + rows.unreachable.join(QLatin1String(", "))));
        if (!IoFaults::fired()) {
            QVERIFY2(removed, qPrintable(what + QStringLiteral(": not reached, yet the removal failed")));
            QCOMPARE(rows.staged, 0);
            break;
        }
        ++failures;
        QVERIFY2(rows.staged >= 0 && (!removed || rows.staged == 0),
                 qPrintable(what + QStringLiteral(": reported as done, %1 rows left").arg(rows.staged)));
        if (rows.staged > 0 && rows.staged < kRows)
            ++partWay;
    }
    std::printf("io-sweep %s: %d fault points, %d of them after a committed unit of the removal\n",
                QTest::currentDataTag(), failures, partWay);
    std::fflush(stdout);
    QVERIFY(partWay > 0);
}

QTEST_MAIN(IoFaultsTest)
#include "tst_io_faults.moc"
