// What each copy of a database holds: Backup, Export, the import of an
// export and of a backup, and Edit / Clone, each over a source with links on
// a task that got a sub-task afterwards, captions, word groups and words,
// the database's own settings and card places. Every copy is read back
// from its file and its content compared with the original's, read back
// from the data file, except what a copy leaves out on purpose
// (docs/behaviour.md): only a backup holds the vocabulary, the settings and
// the card places. And the import reads each note's bytes as the open does.
#include "datadb.h"
#include "db/db-config.h"
#include "db/db-password.h"
#include "db/dbp-lifecycle.h"
#include "db/item-clone.h"
#include "db/db-snapshot.h"
#include "db/db-paths.h"
#include "db/dbp-sql.h"
#include "db-dump.h"
#include "io-faults.h"
#include "jobdata.h"
#include "jobfixture.h"
#include "model/words.h"
#include "scripted-prompter.h"
#include "db/staged-store.h"
#include "db/thread-stop.h"
#include "db/dbp-transaction.h"
#include "snc/snc.h"
#include "sync/bk-job.h"
#include "sync/clone-job.h"
#include "sync/export-job.h"
#include "sync/import-job.h"
#include "testsupport.h"

#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("kitchen key");

ktComment* addCaption(ktImageAttachment* img, const QString& text)
{
    auto* owner = static_cast<ktItem*>(img->owner());
    auto* n = new ktComment(QStringLiteral("<p>%1</p>").arg(text), text);
    owner->addComment(n);
    img->addComment(n);
    return n;
}

// The data database with a bit of everything a copy must keep, stored.
struct RichScene : jd::DataScene {
    ktTopic* home = nullptr;
    ktTopic* album = nullptr;
    ktTopic* paint = nullptr;

    RichScene()
    {
        RootTopic* root = dbp::rootTopic();
        ktTopic* gone = storeRowsToDelete(root);
        home = jd::addTopic(root, QStringLiteral("Home"), QStringLiteral("home note"));
        ktTopic* kitchen = ktTopic::newProjectTopic(QStringLiteral("Kitchen"));
        home->appendChild(kitchen);
        auto* buy = jd::addTopic(kitchen, QStringLiteral("Buy paint"));
        auto* sand = jd::addTopic(kitchen, QStringLiteral("Sand"));
        paint = jd::addTopic(kitchen, QStringLiteral("Paint the walls"));
        buy->setTaskDuration(2);
        sand->setTaskDuration(3);
        paint->setTaskDuration(4);
        paint->addLink(new ktLink(buy));
        paint->addLink(new ktLink(sand));
        auto* clean = jd::addTopic(kitchen, QStringLiteral("Clean up"));
        clean->addLink(new ktLink(paint));
        album = jd::addTopic(home, QStringLiteral("Album"), QStringLiteral("album note"));
        auto* first = jd::addImage(album, QStringLiteral("p0.png"));
        auto* second = jd::addImage(album, QStringLiteral("p1.png"));
        addCaption(second, QStringLiteral("the second picture"));
        addCaption(first, QStringLiteral("the first picture"));
        jd::addTopic(root, QStringLiteral("Elsewhere"), QStringLiteral("elsewhere note"));
        if (!store())
            qFatal("scene not stored");
        // The task gets its sub-task after its links were made: a summary
        // whose links the file keeps.
        jd::addTopic(paint, QStringLiteral("Primer"))->setTaskDuration(1);
        if (!store())
            qFatal("sub-task not stored");
        if (!gone->remove(true))
            qFatal("rows not deleted");
        jd::writeImageFiles(root, dbp::currentDbFolder());

        dbp::WordsGroupManager* words = dbp::dataDB()->wordsGroupManager();
        words->defaultGroup()->createWord(QStringLiteral("alpha"), QStringLiteral("first"), QStringLiteral("alef"));
        dbp::WordGroup* travel = words->createGroup(QStringLiteral("Travel"));
        travel->setStyle(false, true, true, QColor(200, 10, 10));
        travel->setActive(false);
        travel->createWord(QStringLiteral("bonjour"), QStringLiteral("greeting"), QStringLiteral("hello"));
        travel->createWord(QStringLiteral("gare"), QString(), QStringLiteral("station"));
        if (!words->ensurePersistant(-1, ktItem::pf_ALL))
            qFatal("words not stored");

        QSqlDatabase& c = dbp::dataDB()->connection();
        if (!DbConfig::setOutlineRootLabel(3))
            qFatal("label not stored");
        DbConfig::setRootGConfigId(5);
        // Each kind of setting that names an item.
        DbConfig::setCurrOid(sand->id());
        DbConfig::setCurrHoisted(kitchen->id());
        DbConfig::setDestProject(kitchen->id());
        if (!DbConfig::setValue(c, QStringLiteral("dest-topic"), quint32(clean->id())))
            qFatal("setting not stored");
        DbConfig::setNlayoutId(0, album->id());
        DbConfig::setPopupId(0, buy->id());
        DbConfig::setMoveDestination(0, paint->id());
        // A setting naming an item that is gone names nothing in a copy.
        DbConfig::setNlayoutId(1, 999999);
        if (!DbConfig::setPassword(c, QString(), kPassword, QStringLiteral("the usual"), false))
            qFatal("password not stored");
        album->setCardGeometry(QRect(10, 20, 300, 200));
        paint->setCardGeometry(QRect(40, 50, 250, 120));
    }

    // Items, notes, pictures and links stored before the scene and deleted
    // after it: a copy into a new file numbers its rows from the start, so
    // every row of the scene has another id there than here, and a copy
    // that kept an id of this file (a setting, a card place, a link, a
    // caption's picture, a project or task row) names another row of the
    // copy, or none.
    static ktTopic* storeRowsToDelete(RootTopic* root)
    {
        ktTopic* gone = jd::addTopic(root, QStringLiteral("Gone"), QStringLiteral("gone note"));
        ktTopic* first = jd::addTopic(gone, QStringLiteral("Gone first"), QStringLiteral("gone note too"));
        ktTopic* second = jd::addTopic(gone, QStringLiteral("Gone second"));
        addCaption(jd::addImage(first, QStringLiteral("g0.png")), QStringLiteral("gone caption"));
        jd::addImage(second, QStringLiteral("g1.png"));
        second->addLink(new ktLink(first));
        if (!store())
            qFatal("rows to delete not stored");
        return gone;
    }

    static bool store()
    {
        RootTopic* root = dbp::rootTopic();
        return root->ensurePersistant(-1, ktItem::pf_ALL & ~ktItem::pf_LINKS)
            && root->ensurePersistant(-1, ktItem::pf_LINKS);
    }
};

// What one copy holds beside the outline.
enum Parts { OutlineOnly = 0, WholeDatabase = 1 };

QString titleOfRow(QSqlDatabase& db, int id)
{
    if (!dbp::isStoredId(id))
        return QString::number(id);
    const QString title = dbp::queryString(QStringLiteral("SELECT title FROM vlm_tree WHERE oid = ?"), {id}, db);
    return title.isEmpty() ? QStringLiteral("<no item %1>").arg(id) : QStringLiteral("'%1'").arg(title);
}

// What a user sees of the items, ids, sync identities, counters and times
// aside: each item with its marks, notes (a caption with the place of its
// picture), pictures (and whether their files are there), links (by their
// predecessors' titles), task and project values; for a whole database also
// the card places, the word groups with their style and words, and the
// settings (an item named by its title).
QStringList canonical(VlmDB& db, const std::vector<ktItem*>& tops, Parts parts)
{
    QStringList out;
    const QString folder = QFileInfo(db.connection().databaseName()).absolutePath();
    std::vector<std::pair<ktItem*, int>> todo;
    for (auto t = tops.rbegin(); t != tops.rend(); ++t)
        todo.emplace_back(*t, 0);
    while (!todo.empty()) {
        const auto [item, depth] = todo.back();
        todo.pop_back();
        const QString pad = QString::number(depth) + QLatin1Char(' ');
        item->ensureImagesLoaded();
        item->ensureCommentsLoaded();
        out << pad + item->title() + QStringLiteral(" | ") + vlmtest::itemMarks(item);
        if (auto* t = dynamic_cast<ktTopic*>(item)) {
            out << pad + QStringLiteral(" folder=%1").arg(t->folderType());
            if (t->hasPrjRoot())
                out << pad + QStringLiteral(" project budget=%1").arg(t->prjRoot()->budget());
        }
        for (snc::comment* c : item->comments()) {
            auto* n = static_cast<ktComment*>(c);
            const QString on = n->ownerImage() ? QStringLiteral(" on picture %1").arg(item->indexOfImage(n->ownerImage()))
                                               : QString();
            out << pad + QStringLiteral(" note [%1]%2").arg(n->plainText(), on);
        }
        for (snc::image* i : item->images()) {
            // Its file where the database keeps it: "mp/<item id>/<name>".
            const bool file = QFileInfo::exists(folder + QStringLiteral("/mp/%1/%2").arg(item->id()).arg(i->fileName()));
            out << pad + QStringLiteral(" picture %1%2")
                             .arg(static_cast<ktImageAttachment*>(i)->storedSourceRef(),
                                  file ? QString() : QStringLiteral(" (no file)"));
        }
        QStringList links;
        for (snc::dlink* l : item->links())
            links << pad + QStringLiteral(" link -> %1").arg(l->target() ? l->target()->title() : QStringLiteral("-"));
        links.sort();
        out << links;
        if (ktPrjExt* task = item->prjExt())
            out << pad + QStringLiteral(" task %1 %2").arg(task->duration()).arg(task->cost());
        if (parts == WholeDatabase) {
            const QRect r = item->cardGeometry();
            out << pad + QStringLiteral(" card %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
        for (auto c = item->children().rbegin(); c != item->children().rend(); ++c)
            todo.emplace_back(static_cast<ktItem*>(*c), depth + 1);
    }
    if (parts == OutlineOnly)
        return out;
    QStringList groups;
    for (snc::cit* c : db.wordsGroupManager()->children()) {
        const auto* g = static_cast<const dbp::WordGroup*>(c);
        QStringList words;
        for (const snc::word* w : g->words()) {
            const auto* word = static_cast<const dbp::Word*>(w);
            words << QStringLiteral("  word %1|%2|%3").arg(word->text(), word->context(), word->translation());
        }
        words.sort();
        groups << QStringLiteral("group %1 font=%2 color=%3 active=%4\n")
                          .arg(g->title())
                          .arg(g->fontAttributes())
                          .arg(g->color().name())
                          .arg(g->isActive())
                      + words.join(QLatin1Char('\n'));
    }
    out << groups;
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("SELECT name, value FROM vlm_config ORDER BY name"))) {
        out << QStringLiteral("<settings unreadable>");
        return out;
    }
    while (q.next()) {
        const QString name = q.value(0).toString();
        const QString value = dbp::DatabaseExtras::namesItem(name)
            ? titleOfRow(db.connection(), dbp::sqlInt(q.value(1)))
            : q.value(1).toString();
        // One that names no item (a card of an item deleted since) names
        // nothing in either.
        if (!value.startsWith(QLatin1String("<no item")))
            out << QStringLiteral("setting %1=%2").arg(name, value);
    }
    if (!dbp::rowsReadWhole(q))
        out << QStringLiteral("<settings not read whole>");
    return out;
}

std::vector<ktItem*> childrenOf(ktItem* parent)
{
    std::vector<ktItem*> out;
    for (snc::cit* c : parent->children())
        out.push_back(static_cast<ktItem*>(c));
    return out;
}

ktItem* childTitled(ktItem* parent, const QString& title)
{
    for (ktItem* c : childrenOf(parent))
        if (c->title() == title)
            return c;
    return nullptr;
}

// What a copy of the scene's file must hold, read from the file: every
// item of a backup, "Home" for the others; empty when the file cannot be read.
QStringList copiedPartOfTheFile(const QString& path, bool backup, Parts parts)
{
    jd::FileDb file(path);
    if (!file.isOk())
        return QStringList();
    return canonical(file.db(), backup ? childrenOf(file.root()) : std::vector<ktItem*>{childTitled(file.root(), "Home")},
                     parts);
}

int countRows(const QString& path, const QString& table)
{
    return lt::countIn(path, QStringLiteral("SELECT count(*) FROM ") + table);
}

// The first range a job shows is the pages of its snapshot: its index in
// the calls, and whether every page is counted / at least one (a list
// matches an expression whole).
int snapshotRange(const QStringList& calls)
{
    return calls.indexOf(QRegularExpression(QStringLiteral("range:0-[1-9][0-9]*")));
}

bool snapshotWhole(const QStringList& calls)
{
    const int range = snapshotRange(calls);
    return range >= 0 && calls.indexOf(QStringLiteral("value:") + calls[range].section(QLatin1Char('-'), 1), range) > range;
}

bool snapshotUnderWay(const QStringList& calls)
{
    const int range = snapshotRange(calls);
    return range >= 0 && calls.indexOf(QRegularExpression(QStringLiteral("value:[0-9]+")), range) > range
        && !snapshotWhole(calls);
}

// Turns the event loop one pass at a time until the condition holds; false
// when the job ended first.
bool turnUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // A safety cap far above the cost.
        if (!dbp::isBKJobRunning() || clock.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// The work folders of jobs in the data folder (a snapshot's).
QStringList workFolders(const jd::DataScene& s)
{
    return QDir(s.dir.path()).entryList({QStringLiteral("tmp-export-*")}, QDir::AllEntries | QDir::Hidden);
}

// The end of a clone the test started: shared with the job's callback, so
// that it outlives neither.
struct CloneEnd {
    bool ended = false;
    ktItem* placed = nullptr;
};

// A row for each copy of the scene that reads a snapshot of its file.
void copyRows()
{
    QTest::addColumn<QString>("copy");
    for (const char* copy : {"backup", "export", "clone"})
        QTest::newRow(copy) << QString::fromLatin1(copy);
}

// Starts a backup or an export of Home into target, or a clone of Home.
bool startCopy(const QString& copy, ktItem* home, const QString& target, const std::shared_ptr<CloneEnd>& end)
{
    if (copy == QLatin1String("backup"))
        return dbp::startBackupJob(target, dbp::rootTopic());
    if (copy == QLatin1String("export"))
        return dbp::startExportJob(target, {home});
    return dbp::startCloneJob(home, {}, [end](ktItem* clone) {
        end->ended = true;
        end->placed = clone;
    });
}

// What the copy holds: the target's items, or the clone's (after Home).
QStringList copiedContent(const QString& copy, const QString& dataFile, const QString& target)
{
    const bool clone = copy == QLatin1String("clone");
    jd::FileDb file(clone ? dataFile : target);
    if (!file.isOk())
        return {QStringLiteral("<no copy>")};
    if (clone)
        return file.root()->childCount() > 2 && file.root()->childAt(1)->title() == QLatin1String("Home")
            ? canonical(file.db(), {static_cast<ktItem*>(file.root()->childAt(1))}, OutlineOnly)
            : QStringList{QStringLiteral("<no clone>")};
    return canonical(file.db(), childrenOf(file.root()), copy == QLatin1String("backup") ? WholeDatabase : OutlineOnly);
}

} // namespace

class TestCopies : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { vlmtest::IoFaults::install(); }
    void init();
    void cleanup();

    void copyHoldsWhatTheFileHolds_data();
    void copyHoldsWhatTheFileHolds();
    void editsWhileTheCopyRuns_data();
    void editsWhileTheCopyRuns();
    void steppedSnapshotIsTheFile_data();
    void steppedSnapshotIsTheFile();
    void progressMovesWithTheWork_data();
    void progressMovesWithTheWork();
    void stoppedDuringTheSnapshot_data();
    void stoppedDuringTheSnapshot();
    void stoppedPartWay_data();
    void stoppedPartWay();
    void snapshotOnAFailingDisk_data();
    void snapshotOnAFailingDisk();
    void backupOnAFailingDisk();
    void importReadsNoteBytesAsTheOpenDoes_data();
    void importReadsNoteBytesAsTheOpenDoes();
};

void TestCopies::init()
{
    dbp::setPasswordIterationsForTests(1000);
}

void TestCopies::cleanup()
{
    dbp::cancelAndWaitForBKJob();
    QVERIFY(!dbp::isBKJobRunning());
    dbp::setPasswordIterationsForTests(0);
    dbp::setSnapshotStepPages(0);
    dbp::setCloneCopyAtOnceLimit(1000);
    dbp::setStagedStepBudgetMs(-1);
}

void TestCopies::copyHoldsWhatTheFileHolds_data()
{
    QTest::addColumn<QString>("copy");
    for (const char* copy : {"backup", "export", "import of an export", "import of a backup", "clone",
                             "clone, the original edited meanwhile"})
        QTest::newRow(copy) << QString::fromLatin1(copy);
}

void TestCopies::copyHoldsWhatTheFileHolds()
{
    QFETCH(QString, copy);
    RichScene s;
    const bool backup = copy.contains(QLatin1String("backup"));
    const bool imported = copy.startsWith(QLatin1String("import"));
    // Only a backup stored as its own file holds the whole database; an
    // import takes the outline into the database that is open.
    const Parts parts = backup && !imported ? WholeDatabase : OutlineOnly;

    const QStringList original = copiedPartOfTheFile(s.dataFile(), backup, parts);
    QVERIFY(!original.isEmpty());
    QCOMPARE(countRows(s.dataFile(), QStringLiteral("vlm_dlinks")), 3);
    QVERIFY(original.contains(QStringLiteral("2 Paint the walls | todo=0/0 color=0 hot=0/0 font=0 retired=0")));
    QVERIFY(original.contains(QStringLiteral("2  link -> Buy paint")));
    QVERIFY(original.contains(QStringLiteral("1  note [the second picture] on picture 1")));

    vlmtest::MessageCapture log;
    QStringList copied;
    if (copy.startsWith(QLatin1String("clone"))) {
        const bool edited = copy != QLatin1String("clone");
        if (!edited) {
            QVERIFY(dbp::cloneItem(s.home));
        } else {
            // The command's clone, stored an item a step, of the file as
            // opened (no note text read yet). The original is edited once
            // the command has returned, before the first step, and again
            // between two steps, each edit committed at once: the album's
            // note before its copy is stored.
            s.prompter.answerText(kPassword);
            QVERIFY(s.reopen());
            ktItem* home = childTitled(dbp::rootTopic(), QStringLiteral("Home"));
            QVERIFY(home);
            ktItem* album = childTitled(home, QStringLiteral("Album"));
            ktItem* paint = childTitled(childTitled(home, QStringLiteral("Kitchen")), QStringLiteral("Paint the walls"));
            QVERIFY(album && paint && album->firstComment() && !album->firstComment()->isTextLoaded());
            dbp::setStagedStepBudgetMs(0);
            dbp::setNoteTextsReadAhead(1);
            int edits = 0;
            QTimer probe;
            probe.setInterval(0);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                if (dbp::anyUnitOpen())
                    return;
                const int staged = dbp::queryInt(
                    QStringLiteral("SELECT count(*) FROM vlm_tree WHERE NOT ") + dbp::unstagedCondition(),
                    dbp::dataDB()->connection());
                if (edits == 1 && staged > 2) {
                    // The album's copy is not stored yet.
                    QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree WHERE title = 'Album' AND NOT ")
                                               + dbp::unstagedCondition(),
                                           dbp::dataDB()->connection()),
                             0);
                    album->firstComment()->setHtml(QStringLiteral("<p>album note, edited</p>"),
                                                   QStringLiteral("album note, edited"));
                    home->firstComment()->setHtml(QStringLiteral("<p>home note, edited</p>"),
                                                  QStringLiteral("home note, edited"));
                    paint->setTitle(QStringLiteral("Paint the walls, edited"));
                    jd::addTopic(static_cast<ktTopic*>(home), QStringLiteral("Added meanwhile"));
                    if (!home->ensurePersistant(1, ktItem::pf_ALL))
                        qFatal("new topic not stored");
                    ++edits;
                }
            });
            ktItem* placed = nullptr;
            bool ended = false;
            const vlmtest::JobEndGuard ends;
            QVERIFY(dbp::startCloneJob(home, {}, [&](ktItem* clone) {
                ended = true;
                placed = clone;
            }));
            QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree WHERE NOT ") + dbp::unstagedCondition(),
                                   dbp::dataDB()->connection()),
                     0);
            album->setTitle(QStringLiteral("Album, renamed"));
            ++edits;
            probe.start();
            VLM_TRY_VERIFY(ended);
            probe.stop();
            QVERIFY(jd::waitForJobEnd());
            dbp::setStagedStepBudgetMs(-1);
            dbp::setNoteTextsReadAhead(500);
            QCOMPARE(edits, 2);
            QVERIFY(placed);
        }
        // The copy stands right after its original.
        jd::FileDb file(s.dataFile());
        QVERIFY(file.isOk());
        QCOMPARE(file.root()->childAt(1)->title(), QStringLiteral("Home"));
        copied = canonical(file.db(), {static_cast<ktItem*>(file.root()->childAt(1))}, parts);
        if (edited) {
            // The original keeps every edit made meanwhile.
            const QStringList now = canonical(file.db(), {static_cast<ktItem*>(file.root()->childAt(0))}, parts);
            for (const char* line : {"1 Album, renamed | ", "1  note [album note, edited]", "0  note [home note, edited]",
                                     "2 Paint the walls, edited | ", "1 Added meanwhile | "})
                QVERIFY2(now.filter(QLatin1String(line)).size() == 1, qPrintable(now.join('\n')));
            QCOMPARE(file.root()->childCount(), 3);
        }
    } else {
        const QString target = s.file(QStringLiteral("copy/v6-velmora.n8d"));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(backup ? dbp::startBackupJob(target, dbp::rootTopic()) : dbp::startExportJob(target, {s.home}));
        QVERIFY(jd::waitForJobEnd());
        QVERIFY2(QFileInfo::exists(target), qPrintable(log.lines().join('\n')));
        if (imported) {
            // A backup asks for the password of the database it copies.
            if (backup)
                s.prompter.answerText(kPassword);
            ktTopic* placed = dbp::startImportJob(target, dbp::rootTopic(), -1, QStringLiteral("Imported"));
            QVERIFY2(placed, qPrintable(log.lines().join('\n')));
            QVERIFY(jd::waitForJobEnd());
            QCOMPARE(s.prompter.count(QStringLiteral("password")), backup ? 1 : 0);
            jd::FileDb file(s.dataFile());
            QVERIFY(file.isOk());
            ktItem* read = childTitled(file.root(), QStringLiteral("Imported"));
            QVERIFY(read);
            copied = canonical(file.db(), childrenOf(read), parts);
        } else {
            jd::FileDb file(target);
            QVERIFY(file.isOk());
            copied = canonical(file.db(), childrenOf(file.root()), parts);
            if (backup) {
                // The same password guards the copy.
                QVERIFY(DbConfig::hasPassword(file.db().connection()));
                QVERIFY(DbConfig::checkPassword(file.db().connection(), kPassword));
                QVERIFY(!DbConfig::checkPassword(file.db().connection(), QStringLiteral("other")));
                // Not the id it had: in the copy that could be another item.
                QCOMPARE(DbConfig::intValue(file.db().connection(), QStringLiteral("nlayout-id-1"), -7), -7);
            }
        }
    }
    if (copied != original)
        std::fprintf(stderr, "original:\n%s\ncopy:\n%s\n", qPrintable(original.join('\n')),
                     qPrintable(copied.join('\n')));
    QCOMPARE(copied, original);
    QVERIFY2(!log.contains(QStringLiteral("can't accept")), qPrintable(log.lines().join('\n')));
    QVERIFY2(!log.contains(QStringLiteral("[error]")), qPrintable(log.lines().join('\n')));
}

void TestCopies::editsWhileTheCopyRuns_data()
{
    copyRows();
}

// Edits made while the job runs (after the command, before its end), each
// stored as it is made: the copy holds the file as it stood when the last
// step of its snapshot ended (the steps run between turns of the event
// loop, a page each here), so every edit made before that is in it and
// none made after. The data file keeps every edit. A clone this large is
// made from a snapshot too.
void TestCopies::editsWhileTheCopyRuns()
{
    QFETCH(QString, copy);
    RichScene s;
    dbp::setSnapshotStepPages(1);
    dbp::setCloneCopyAtOnceLimit(0);
    const QString target = s.file(QStringLiteral("copy/v6-velmora.n8d"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    vlmtest::MessageCapture log;
    auto cloned = std::make_shared<CloneEnd>();
    s.window.calls.clear();
    QVERIFY(startCopy(copy, s.home, target, cloned));
    // The user goes on at once: a title, a note, a new topic, a card's
    // place, a word and a setting, each stored as it is made.
    s.paint->setTitle(QStringLiteral("Paint the walls blue"));
    s.album->ensureCommentsLoaded();
    static_cast<ktComment*>(s.album->comments().front())->setContent(QStringLiteral("<p>a note written meanwhile</p>"),
                                                                     QStringLiteral("a note written meanwhile"));
    jd::addTopic(s.home, QStringLiteral("Made meanwhile"), QStringLiteral("its note"));
    VLM_STORED(s.home->ensurePersistant(-1, ktItem::pf_ALL));
    s.album->setCardGeometry(QRect(1, 2, 30, 40));
    dbp::dataDB()->wordsGroupManager()->defaultGroup()->createWord(QStringLiteral("meanwhile"), QString(), QString());
    VLM_STORED(dbp::dataDB()->wordsGroupManager()->ensurePersistant(-1, ktItem::pf_ALL));
    DbConfig::setMoveDestination(0, s.album->id());
    QVERIFY(dbp::isBKJobRunning());
    QVERIFY(!snapshotWhole(s.window.calls));
    // And on, one title after the other, for as long as the job runs: each
    // reaches the file as it is made, also while the snapshot is taken and
    // while the job reads it. The copy holds the last one made before the
    // snapshot was whole.
    ktItem* sand = childTitled(childTitled(s.home, QStringLiteral("Kitchen")), QStringLiteral("Sand"));
    QVERIFY(sand);
    const QString titleRow = QStringLiteral("SELECT title FROM vlm_tree WHERE oid=%1").arg(sand->id());
    QString copiedTitle;
    int edits = 0;
    int whileTaken = 0;
    while (dbp::isBKJobRunning()) {
        const bool whole = snapshotWhole(s.window.calls);
        const QString title = QStringLiteral("Sand %1").arg(++edits);
        sand->setTitle(title);
        QCOMPARE(lt::queryFile(s.dataFile(), titleRow).toString(), title);
        if (!whole) {
            copiedTitle = title;
            ++whileTaken;
        }
        QCoreApplication::processEvents();
    }
    QVERIFY(whileTaken > 0);
    QVERIFY(jd::waitForJobEnd());
    if (copy == QLatin1String("clone")) {
        QVERIFY(cloned->ended && cloned->placed);
    } else {
        QVERIFY2(QFileInfo::exists(target), qPrintable(log.lines().join('\n')));
    }
    std::printf("%d titles, %d of them while the snapshot was taken\n", edits, whileTaken);
    // The data file now, with the title the copy must hold.
    QStringList expected;
    {
        jd::FileDb file(s.dataFile());
        QVERIFY(file.isOk());
        expected = copy == QLatin1String("backup")
            ? canonical(file.db(), childrenOf(file.root()), WholeDatabase)
            : canonical(file.db(), {childTitled(file.root(), QStringLiteral("Home"))}, OutlineOnly);
    }
    // The topic's line, the line of the link to it, a setting naming it.
    const QRegularExpression last(QStringLiteral("Sand %1(?![0-9])").arg(edits));
    QVERIFY(expected.filter(last).size() >= 2);
    expected.replaceInStrings(last, copiedTitle);
    const QStringList copied = copiedContent(copy, s.dataFile(), target);
    if (copied != expected)
        std::fprintf(stderr, "expected:\n%s\ncopy:\n%s\n", qPrintable(expected.join('\n')),
                     qPrintable(copied.join('\n')));
    QCOMPARE(copied, expected);
    // Every edit made right after the command is in the copy and the file.
    for (const QString& line : {QStringLiteral("2 Paint the walls blue"), QStringLiteral("1  note [a note written meanwhile]"),
                                QStringLiteral("1 Made meanwhile |")})
        QVERIFY2(!copied.filter(line).isEmpty(), qPrintable(line));
    if (copy == QLatin1String("backup"))
        for (const QString& line : {QStringLiteral("1  card 1,2 30x40"), QStringLiteral("  word meanwhile||"),
                                    QStringLiteral("setting move-dest-0='Album'")})
            QVERIFY2(!copied.filter(line).isEmpty(), qPrintable(line));
    QCOMPARE(workFolders(s), QStringList());
    QVERIFY2(!log.contains(QStringLiteral("[error]")), qPrintable(log.lines().join('\n')));
}

void TestCopies::steppedSnapshotIsTheFile_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing written") << "";
    QTest::newRow("a write through the same connection") << "same";
    QTest::newRow("a write through another connection") << "other";
    QTest::newRow("a unit of work open over a step") << "unit";
}

// The snapshot taken a page a step is the file as it stands at its last
// step: reopened, every table holds what the data file then held, with a
// write made between two steps (through the window's connection: carried
// into the copied pages; through another: the copy starts again), and
// nothing while a unit of work is open. A write after the last step is
// not in it.
void TestCopies::steppedSnapshotIsTheFile()
{
    QFETCH(QString, meanwhile);
    RichScene s;
    dbp::setSnapshotStepPages(1);
    QSqlDatabase& window = dbp::dataDB()->connection();
    const QString target = s.file(QStringLiteral("snapshot/copy.n8d"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    dbp::SteppedSnapshot snapshot(window, target);
    QVERIFY2(!snapshot.failed(), qPrintable(snapshot.error()));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(snapshot.step(1000), dbp::SteppedSnapshot::Step::More);
    QCOMPARE(snapshot.pagesCopied(), 3);
    QVERIFY(snapshot.pageCount() > 10);
    const QString write = QStringLiteral("UPDATE vlm_tree SET title = title || ' (edited)'");
    if (meanwhile == QLatin1String("same")) {
        QVERIFY(dbp::execSql(window, write));
    } else if (meanwhile == QLatin1String("other")) {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("another-writer"));
        other.setDatabaseName(s.dataFile());
        QVERIFY(other.open());
        QVERIFY(dbp::execSql(other, write));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("another-writer"));
    } else if (meanwhile == QLatin1String("unit")) {
        dbp::SqlTransaction unit(window);
        QVERIFY(unit.isActive());
        QVERIFY(dbp::execSql(window, write));
        QCOMPARE(snapshot.step(1000), dbp::SteppedSnapshot::Step::More);
        QCOMPARE(snapshot.pagesCopied(), 3);
        QVERIFY(unit.commit());
    }
    dbp::SteppedSnapshot::Step step = dbp::SteppedSnapshot::Step::More;
    for (int i = 0; i < 100000 && step == dbp::SteppedSnapshot::Step::More; ++i)
        step = snapshot.step(1000);
    QCOMPARE(step, dbp::SteppedSnapshot::Step::Done);
    QVERIFY(snapshot.isDone());
    const QStringList atTheEnd = vlmtest::dumpFile(s.dataFile());
    QVERIFY(dbp::execSql(window, QStringLiteral("UPDATE vlm_tree SET title = title || ' (after)'")));
    const QStringList copied = vlmtest::dumpFile(target);
    QVERIFY(copied.size() > 30);
    QCOMPARE(copied, atTheEnd);
    QCOMPARE(copied.filter(QStringLiteral("(edited)")).isEmpty(), meanwhile.isEmpty());
    QVERIFY(copied.filter(QStringLiteral("(after)")).isEmpty());
}

void TestCopies::progressMovesWithTheWork_data()
{
    copyRows();
}

// The progress display moves with the work: each range the job shows (the
// snapshot's pages, the items stored, the albums or picture files) gets
// values that rise, over several steps, to its end; the snapshot counts its
// pages one after the other. A Backup's and an Export's reading of the
// snapshot counts its five steps from 0, a clone's its three: never a
// busy bar.
void TestCopies::progressMovesWithTheWork()
{
    QFETCH(QString, copy);
    RichScene s;
    dbp::setSnapshotStepPages(1);
    dbp::setCloneCopyAtOnceLimit(0);
    dbp::setStagedStepBudgetMs(0);
    const int pages = lt::queryFile(s.dataFile(), QStringLiteral("PRAGMA page_count")).toInt();
    QVERIFY(pages > 10);
    const QString target = s.file(QStringLiteral("copy/v6-velmora.n8d"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    auto cloned = std::make_shared<CloneEnd>();
    s.window.calls.clear();
    QVERIFY(startCopy(copy, s.home, target, cloned));
    QVERIFY(jd::waitForJobEnd());
    QTRY_COMPARE(s.window.count(QStringLiteral("clean-up")), 1);
    QVERIFY(!copiedContent(copy, s.dataFile(), target).first().startsWith(QLatin1Char('<')));
    // The calls split at each range.
    struct Range {
        int max = 0;
        QList<int> values;
    };
    QList<Range> ranges;
    for (const QString& call : s.window.calls) {
        if (call.startsWith(QLatin1String("range:0-")))
            ranges.append(Range{call.section(QLatin1Char('-'), 1).toInt(), {}});
        else if (call.startsWith(QLatin1String("value:")))
            QVERIFY2(!ranges.isEmpty(), qPrintable(s.window.calls.join(' ')));
        if (call.startsWith(QLatin1String("value:")))
            ranges.last().values.append(call.section(QLatin1Char(':'), 1).toInt());
    }
    const QString calls = s.window.calls.join(QLatin1Char(' '));
    QVERIFY2(ranges.size() >= 4, qPrintable(calls));
    QList<int> everyPage;
    for (int p = 1; p <= pages; ++p)
        everyPage.append(p);
    QCOMPARE(ranges[0].max, pages);
    QCOMPARE(ranges[0].values, everyPage);
    const bool clone = copy == QLatin1String("clone");
    if (clone) {
        QCOMPARE(ranges[1].max, 3);
        QCOMPARE(ranges[1].values, QList<int>({0, 1, 2, 3}));
    } else {
        QCOMPARE(ranges[1].max, 5);
        QCOMPARE(ranges[1].values, QList<int>({0, 1, 2, 3, 4, 5}));
    }
    // The items stored move over several steps.
    QVERIFY2(ranges[2].values.size() >= 2 && ranges[2].values.first() < ranges[2].max, qPrintable(calls));
    int counted = 0;
    for (int i = 0; i < ranges.size(); ++i) {
        const Range& r = ranges[i];
        if (r.max == 0)
            continue;
        QVERIFY2(!r.values.isEmpty() && std::is_sorted(r.values.begin(), r.values.end()), qPrintable(calls));
        QVERIFY2((r.values.first() > 0 || i == 1) && r.values.last() == r.max, qPrintable(calls));
        ++counted;
    }
    // The snapshot, its reading, the items, the pictures.
    QCOMPARE(counted, 4);
}

void TestCopies::stoppedDuringTheSnapshot_data()
{
    QTest::addColumn<QString>("copy");
    QTest::addColumn<bool>("close");
    for (const char* copy : {"backup", "export", "clone"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, cancelled").arg(QLatin1String(copy))))
            << QString::fromLatin1(copy) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, database closed").arg(QLatin1String(copy))))
            << QString::fromLatin1(copy) << true;
    }
}

// A Cancel or a close of the database between two steps of the snapshot:
// nothing of the copy is left (no file where it was going, no work folder,
// no clone nor staged row), the data file is as it was, and nothing is told.
void TestCopies::stoppedDuringTheSnapshot()
{
    QFETCH(QString, copy);
    QFETCH(bool, close);
    RichScene s;
    dbp::setSnapshotStepPages(1);
    dbp::setCloneCopyAtOnceLimit(0);
    const QStringList before = vlmtest::dumpFile(s.dataFile());
    const QString folder = s.file(QStringLiteral("copy"));
    QVERIFY(QDir().mkpath(folder));
    auto cloned = std::make_shared<CloneEnd>();
    s.window.calls.clear();
    QVERIFY(startCopy(copy, s.home, folder + QStringLiteral("/v6-velmora.n8d"), cloned));
    QVERIFY2(turnUntil([&] { return snapshotUnderWay(s.window.calls); }), qPrintable(s.window.calls.join(' ')));
    QCOMPARE(workFolders(s).size(), 1);
    if (close) {
        s.prompter.answerText(kPassword);
        QVERIFY(s.reopen());
    } else {
        dbp::stopBKJob();
    }
    QVERIFY(jd::waitForJobEnd());
    QVERIFY(!snapshotWhole(s.window.calls));
    QCOMPARE(workFolders(s), QStringList());
    QCOMPARE(vlmtest::filesBelow(folder), QStringList());
    QCOMPARE(cloned->placed, nullptr);
    QCOMPARE(cloned->ended, copy == QLatin1String("clone"));
    QCOMPARE(vlmtest::dumpFile(s.dataFile()), before);
    QCOMPARE(s.prompter.count(QStringLiteral("error")), 0);
}

void TestCopies::stoppedPartWay_data()
{
    QTest::addColumn<QString>("copy");
    // Where the stop comes, in objects the job has made since it began: a
    // topic and its note each, read from the file, then copied.
    QTest::addColumn<double>("at");
    for (const char* copy : {"backup", "export", "clone", "import"})
        for (const auto& phase : {std::make_pair("reading the topics", 0.5), std::make_pair("reading the notes", 1.5),
                                  std::make_pair("copying", 2.5)})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(copy), QLatin1String(phase.first))))
                << QString::fromLatin1(copy) << phase.second;
}

// A stop asked while the job reads its source's thousands of topics and
// notes, or copies them, in its own thread: the job asks again before it
// has made many more objects, ends there, and leaves nothing of it (no
// file where it was going, no work folder, no clone nor imported topic, the
// data file as it was), without a word.
void TestCopies::stoppedPartWay()
{
    QFETCH(QString, copy);
    QFETCH(double, at);
    RichScene s;
    // Groups of topics with notes under Home, all of them read and copied.
    const int topics = 2000;
    for (int g = 0; g < topics / 50; ++g) {
        ktTopic* group = jd::addTopic(s.home, QStringLiteral("Group %1").arg(g), QStringLiteral("group note"));
        for (int i = 0; i < 49; ++i)
            jd::addTopic(group, QStringLiteral("Topic %1.%2").arg(g).arg(i), QStringLiteral("note %1").arg(i));
    }
    QVERIFY(s.store());
    dbp::setCloneCopyAtOnceLimit(0);
    const QString folder = s.file(QStringLiteral("copy"));
    QVERIFY(QDir().mkpath(folder));
    // An import reads an export of Home.
    const QString source = s.file(QStringLiteral("source/export.n8d"));
    if (copy == QLatin1String("import")) {
        QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
        QVERIFY(dbp::startExportJob(source, {s.home}));
        QVERIFY(jd::waitForJobEnd());
        QVERIFY(QFileInfo::exists(source));
    }
    const QString rows = jd::rowCounts(s.dataFile());
    QVERIFY(snc::smart_counter::liveObjects() >= 0);

    // Read in the job's thread at each of its questions.
    struct Checks {
        std::atomic<int> stopAt{0};
        std::atomic<int> stoppedAt{-1};
        std::atomic<int> after{0};
    };
    auto checks = std::make_shared<Checks>();
    checks->stopAt = snc::smart_counter::liveObjects() + int(at * topics);
    dbp::setBKJobCheckHook([checks] {
        if (QThread::currentThread() == qApp->thread())
            return;
        const int live = snc::smart_counter::liveObjects();
        if (checks->stoppedAt >= 0) {
            ++checks->after;
        } else if (live >= checks->stopAt) {
            checks->stoppedAt = live;
            dbp::stopBKJob();
        }
    });
    const auto unhook = qScopeGuard([] { dbp::setBKJobCheckHook(nullptr); });
    auto cloned = std::make_shared<CloneEnd>();
    if (copy == QLatin1String("import")) {
        // It waits for its end: nothing placed.
        QCOMPARE(dbp::startImportJob(source, dbp::rootTopic(), -1, QStringLiteral("Imported")), nullptr);
    } else {
        QVERIFY(startCopy(copy, s.home, folder + QStringLiteral("/v6-velmora.n8d"), cloned));
    }
    QVERIFY(jd::waitForJobEnd());
    dbp::setBKJobCheckHook(nullptr);

    // The stop came at the first question after the mark, a few hundred
    // rows or copies later at most, and the job asked only a few times
    // more on its way out.
    const int bound = 2 * int(dbp::kThreadStopStride);
    QVERIFY2(checks->stoppedAt >= 0, "no question after the mark");
    std::printf("stop at %d objects, asked at %d, %d questions after\n", checks->stopAt.load(),
                checks->stoppedAt.load(), checks->after.load());
    QVERIFY2(checks->stoppedAt - checks->stopAt <= bound,
             qPrintable(QStringLiteral("%1 objects made before the job asked").arg(checks->stoppedAt - checks->stopAt)));
    QVERIFY(checks->after <= 8);
    QCOMPARE(vlmtest::filesBelow(folder), QStringList());
    QCOMPARE(QDir(s.dir.path()).entryList({QStringLiteral("tmp-export-*"), QStringLiteral("tmp-import-*")},
                                          QDir::AllEntries | QDir::Hidden),
             QStringList());
    QCOMPARE(cloned->placed, nullptr);
    QVERIFY(!childTitled(dbp::rootTopic(), QStringLiteral("Imported")));
    QCOMPARE(jd::rowCounts(s.dataFile()), rows);
    QCOMPARE(s.prompter.count(QStringLiteral("error")), 0);
}

void TestCopies::snapshotOnAFailingDisk_data()
{
    copyRows();
}

// A disk that fails while the snapshot is taken, each of its writes after
// the first page in turn: the job tells it once and leaves nothing (no
// copy, no work folder, the data file as it was); once no write fails, the
// copy holds what the file holds.
void TestCopies::snapshotOnAFailingDisk()
{
    using vlmtest::IoFaults;
    QFETCH(QString, copy);
    RichScene s;
    dbp::setSnapshotStepPages(1);
    dbp::setCloneCopyAtOnceLimit(0);
    // Read first: a card's place read without one is written.
    const QStringList original = copy == QLatin1String("backup")
        ? copiedPartOfTheFile(s.dataFile(), true, WholeDatabase)
        : copiedPartOfTheFile(s.dataFile(), false, OutlineOnly);
    const QStringList before = vlmtest::dumpFile(s.dataFile());
    const QString folder = s.file(QStringLiteral("copy"));
    const QString target = folder + QStringLiteral("/v6-velmora.n8d");
    int refused = 0;
    for (int n = 1;; n += vlmtest::ioSweepStride()) {
        QVERIFY2(n < 1000, "the copy never went through");
        QVERIFY(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        const int told = s.prompter.count(QStringLiteral("error"));
        auto cloned = std::make_shared<CloneEnd>();
        s.window.calls.clear();
        QVERIFY(startCopy(copy, s.home, target, cloned));
        QVERIFY2(turnUntil([&] { return snapshotUnderWay(s.window.calls); }), qPrintable(s.window.calls.join(' ')));
        const QStringList work = workFolders(s);
        QCOMPARE(work.size(), 1);
        bool fired = false;
        {
            // The rest of the pages in one step: the points are the writes.
            dbp::setSnapshotStepPages(1 << 20);
            IoFaults::Armed fault(n, IoFaults::IoError, s.file(work.first()));
            QVERIFY(jd::waitForJobEnd());
            fired = IoFaults::fired();
            dbp::setSnapshotStepPages(1);
        }
        QCOMPARE(workFolders(s), QStringList());
        if (!fired) {
            QCOMPARE(s.prompter.count(QStringLiteral("error")), told);
            QVERIFY(copy != QLatin1String("clone") || cloned->placed);
            break;
        }
        ++refused;
        QVERIFY(!cloned->placed);
        QCOMPARE(vlmtest::filesBelow(folder), QStringList());
        QCOMPARE(vlmtest::dumpFile(s.dataFile()), before);
        QTRY_COMPARE(s.prompter.count(QStringLiteral("error")), told + 1);
    }
    std::printf("io-sweep %s snapshot SQLITE_IOERR: %d fault points refused\n", qPrintable(copy), refused);
    QVERIFY(refused > 0);
    QCOMPARE(copiedContent(copy, s.dataFile(), target), original);
}

// A backup while the disk fails each write of the job in turn: a refused
// one leaves nothing in the folder and tells the user; one that went
// through holds the whole database.
void TestCopies::backupOnAFailingDisk()
{
    using vlmtest::IoFaults;
    RichScene s;
    QStringList original;
    {
        jd::FileDb file(s.dataFile());
        QVERIFY(file.isOk());
        original = canonical(file.db(), childrenOf(file.root()), WholeDatabase);
    }
    const QString folder = s.file(QStringLiteral("copy"));
    const QString target = folder + QStringLiteral("/v6-velmora.n8d");
    const auto heldBackup = [&] {
        jd::FileDb file(target);
        return file.isOk() ? canonical(file.db(), childrenOf(file.root()), WholeDatabase) : QStringList();
    };
    int refused = 0;
    for (int n = 1;; n += vlmtest::ioSweepStride()) {
        QVERIFY2(n < 500, "the backup never went through");
        QVERIFY(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        const int told = s.prompter.count(QStringLiteral("error"));
        bool fired = false;
        {
            IoFaults::Armed fault(n, IoFaults::IoError, folder);
            QVERIFY(dbp::startBackupJob(target, dbp::rootTopic()));
            QVERIFY(jd::waitForJobEnd());
            fired = IoFaults::fired();
        }
        if (!fired)
            break;
        if (QFileInfo::exists(target)) {
            // The fault hit after the file was whole (the journal's removal).
            QCOMPARE(heldBackup(), original);
            continue;
        }
        ++refused;
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QTRY_COMPARE(s.prompter.count(QStringLiteral("error")), told + 1);
    }
    std::printf("io-sweep backup SQLITE_IOERR: %d fault points refused\n", refused);
    QVERIFY(refused > 0);
    QCOMPARE(heldBackup(), original);
}

// Bytes another program wrote into a note: the import decodes them as the
// open of the same file does.
void TestCopies::importReadsNoteBytesAsTheOpenDoes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("well-formed") << QByteArray("caf\xC3\xA9 \xF0\x9F\x98\x80");
    QTest::newRow("cut three-byte letter") << QByteArray("a\xE2\x82");
    QTest::newRow("cut three-byte letter inside") << QByteArray("a\xE2\x82 b");
    QTest::newRow("cut emoji") << QByteArray("\xF0\x9F\x98");
    QTest::newRow("cut emoji inside") << QByteArray("x\xF0\x9F\x98y");
    QTest::newRow("lone continuation bytes") << QByteArray("\x80\xBF" "a");
    QTest::newRow("invalid byte") << QByteArray("a\xFF" "b");
    QTest::newRow("overlong") << QByteArray("\xC0\xAF" "a");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80" "a");
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("NUL inside") << QByteArray("a\0b", 3);
}

void TestCopies::importReadsNoteBytesAsTheOpenDoes()
{
    QFETCH(QByteArray, stored);
    jd::DataScene s;
    const QString source = s.file(QStringLiteral("src/source.n8d"));
    QVERIFY(jd::copyEmptyDatabase(source));
    QString ownRead;
    {
        jd::FileDb f(source);
        QVERIFY(f.isOk());
        jd::addTopic(f.root(), QStringLiteral("Odd"), QStringLiteral("placeholder"));
        QVERIFY(f.store());
        QSqlQuery q(f.db().connection());
        QVERIFY(q.prepare(QStringLiteral("UPDATE vlm_notes SET note_text = CAST(? AS TEXT), "
                                         "note_plain_text = CAST(? AS TEXT)")));
        q.addBindValue(stored);
        q.addBindValue(stored);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QCOMPARE(q.numRowsAffected(), 1);
    }
    {
        // The note's own read, in its file opened on its own.
        jd::FileDb f(source);
        QVERIFY(f.isOk());
        ktItem* odd = childTitled(f.root(), QStringLiteral("Odd"));
        QVERIFY(odd);
        odd->ensureCommentsLoaded();
        QCOMPARE(int(odd->comments().size()), 1);
        ownRead = static_cast<ktComment*>(odd->comments().front())->plainText();
        QCOMPARE(ownRead, QString::fromUtf8(stored.constData(), stored.size()));
    }
    QVERIFY(dbp::startImportJob(source, dbp::rootTopic(), -1, QStringLiteral("Imported")));
    QVERIFY(jd::waitForJobEnd());
    ktItem* odd = childTitled(childTitled(dbp::rootTopic(), QStringLiteral("Imported")), QStringLiteral("Odd"));
    QVERIFY(odd);
    QCOMPARE(static_cast<ktComment*>(odd->comments().front())->plainText(), ownRead);
    QCOMPARE(static_cast<ktComment*>(odd->comments().front())->html(), ownRead);
    // And as the data file keeps it.
    QVERIFY(s.reopen());
    odd = childTitled(childTitled(dbp::rootTopic(), QStringLiteral("Imported")), QStringLiteral("Odd"));
    QVERIFY(odd);
    odd->ensureCommentsLoaded();
    QCOMPARE(static_cast<ktComment*>(odd->comments().front())->plainText(), ownRead);
}

QTEST_MAIN(TestCopies)
#include "tst_copies.moc"
