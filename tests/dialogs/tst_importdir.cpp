// Directory import: a real folder tree becomes a stored topic subtree (files
// first, folders without matching files dropped, "moc_" files and symbolic
// links left out), the entry limit stops a scan and leaves nothing behind,
// files too large or not text are left out with a message, Cancel keeps
// nothing, and a file that refuses the import leaves the outline as it was.
#include "dialogsfixture.h"
#include "dialog-settle.h"
#include "test-cases.h"

#include "app/job-end.h"
#include "db/vlm-db.h"
#include "dialogs/import-dir.h"
#include "faults.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "sql-trace.h"
#include "sync/bk-job.h"
#include "sync/code-sync.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using dt::writeText;

namespace {

// Each topic below as "title" or "title: note", sorted per level (the scan
// takes files in the file system's order), files before folders.
QStringList describe(const ktTopic* topic, const QString& indent = QString())
{
    QStringList files;
    QList<const ktTopic*> folders;
    for (snc::cit* c : topic->children()) {
        // A topic with children is taken for a folder, one without for a file. A folder topic left
        // empty would therefore show up among the files, as its title, a colon and its note.
        auto* t = dynamic_cast<const ktTopic*>(c);
        if (t && t->hasChildren())
            folders << t;
        else
            files << indent + t->title() + QStringLiteral(": ") + t->firstComment()->plainText();
    }
    // Sorting is by character code, capitals first: "Moc_view.cpp" comes before "a.txt". The
    // expected lists in the tests are written in that order.
    files.sort();
    std::sort(folders.begin(), folders.end(), [](const ktTopic* a, const ktTopic* b) { return a->title() < b->title(); });
    QStringList out = files;
    for (const ktTopic* f : folders) {
        out << indent + f->title();
        // Two more blanks for each level down, so the file "d.h" in "sub/" becomes "  d.h: dee"
        // right after the line "sub/".
        out << describe(f, indent + QStringLiteral("  "));
    }
    return out;
}

using vlmtest::writeBytes;

// Counts the whole table, rows from before the import included. Tests take it before and after and
// compare the difference.
int storedRows(const QString& file)
{
    return lt::queryFile(file, QStringLiteral("SELECT count(*) FROM vlm_tree")).toInt();
}

// Waits until the import job came back to the window (or the window has
// gone); returns whether it closed.
bool waitForImport(QPointer<ImportDir>& guard)
{
    // Both conditions are needed: the window's own Cancel closes it, and the job behind it may
    // still have to finish.
    if (!vlmtest::waitFor([&guard] { return (!guard || !guard->isImporting()) && !dbp::isBKJobRunning(); }))
        return false;
    vlmtest::settleModel();
    // False means either that the window is still there or, above, that the wait gave up. The
    // pointer is read after the model has settled, when the window has had its chance to go.
    return guard.isNull();
}

// Fills the window and presses "Procees"; returns whether it closed.
bool runImport(ImportDir* w, const QString& folder, const QString& filter = QString())
{
    // A finished import deletes the window while this function still waits; the QPointer then
    // turns null, where the plain pointer would dangle.
    QPointer<ImportDir> guard(w);
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    dt::typeInto(w->pathEdit, folder);
    // Null leaves the window's own patterns alone; a string that is not null replaces them, so "
    // " really types three blanks.
    if (!filter.isNull()) {
        w->filterEdit->setFocus();
        // The field opens with patterns in it, so these are selected and deleted before the new
        // ones are typed.
        w->filterEdit->selectAll();
        QTest::keyClick(w->filterEdit, Qt::Key_Delete);
        QTest::keyClicks(w->filterEdit, filter);
    }
    dt::click(w->processButton);
    return waitForImport(guard);
}

class Fixture {
public:
    Fixture()
    {
        // The anchor goes in first and the import is then directed to index 0 of the same parent,
        // so it lands in front of it. While nothing is imported, imported() gives the anchor;
        // tests compare with it for that reason.
        anchor = db.add(QStringLiteral("anchor"));
        services.insertParent = db.root();
        services.insertIndex = 0;
    }
    // The topic the import placed first under the root.
    ktTopic* imported() const { return dynamic_cast<ktTopic*>(db.root()->childAt(0)); }
    QString path(const QString& rel) const { return dir.filePath(rel); }

    // Members are destroyed in reverse order, so the database outlives the services, whose
    // insertParent points into its outline.
    at::AppDb db;
    dt::DialogServices services;
    vlmtest::ScriptedPrompter prompter;
    QTemporaryDir dir;
    ktTopic* anchor = nullptr;
};

} // namespace

class TstImportDir : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    void cleanup()
    {
        // A closed window is deleted through a deferred delete, which waits in the event queue. It
        // is delivered here, so that the base class cleans up after the windows are gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LiveObjectsTest::cleanup();
    }

    void windowAsOpened_data();
    void windowAsOpened();
    void textFilesImported();
    void cProjectImportFeedsTheCodeSync();
    void entryLimit_data();
    void entryLimit();
    void refusals_data();
    void refusals();
    void refusedByTheFileLeavesNothing();
    void cancelAndFolderChoice();
    void refusedFilesLeftOut();
    void cancelledWhileTheJobRuns_data();
    void cancelledWhileTheJobRuns();
    void placedWhereTheImportBegan_data();
    void placedWhereTheImportBegan();
};

void TstImportDir::windowAsOpened_data()
{
    QTest::addColumn<bool>("mode");
    QTest::addColumn<QString>("filter");
    // "*cpp" has no dot, so it takes in more than files ending in ".cpp"; textFilesImported() has
    // "notecpp" for that.
    QTest::newRow("text files") << false << "*.txt *.log *.html *.h *cpp";
    QTest::newRow("C-project") << true << "*.h *.hpp *cpp *.c Makefile*";
}

void TstImportDir::windowAsOpened()
{
    QFETCH(bool, mode);
    QFETCH(QString, filter);
    QPointer<ImportDir> w(mode ? showImportCProject() : showImportTextFiles());
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowModality(), Qt::ApplicationModal);
    QCOMPARE(w->filterEdit->toPlainText(), filter);
    QCOMPARE(w->pathEdit->text(), QDir::homePath());
    QCOMPARE(w->statusLabel->text(), QStringLiteral("Press 'Process' to begin.."));
    QCOMPARE(w->processButton->text(), QStringLiteral("Procees"));
    QVERIFY(!w->converter->isVisible());
    QCOMPARE(w->size(), QSize(600, 300));
    w->close();
    // close() only schedules the deletion. Once the event is delivered, the null pointer shows
    // that the window deletes itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.isNull());
}

void TstImportDir::textFilesImported()
{
    Fixture f;
    // The targets of the links lie outside the imported folder, so they could get into the outline
    // through the links alone.
    QTemporaryDir elsewhere;
    const QString top = f.path("top");
    // The blanks and the line end around the text are expected to be gone from the note.
    QVERIFY(writeText(top + "/a.txt", "  alpha  \n"));
    QVERIFY(writeText(top + "/b.log", "log <b>"));
    QVERIFY(writeText(top + "/c.bin", "binary"));
    QVERIFY(writeText(top + "/moc_view.cpp", "generated"));
    // The "moc_" rule looks at the start of the name and respects case: this file and
    // "view_moc_.cpp" stay in.
    QVERIFY(writeText(top + "/Moc_view.cpp", "kept"));
    QVERIFY(writeText(top + "/view_moc_.cpp", "kept too"));
    QVERIFY(writeText(top + "/notecpp", "no dot"));
    QVERIFY(writeText(top + "/.hidden.txt", "hidden"));
    QVERIFY(writeText(top + "/sub/d.h", "dee"));
    // The sole file in "deeper/" fits no pattern, so that folder gets no topic, though the walk
    // still counts it as an entry.
    QVERIFY(writeText(top + "/sub/deeper/e.bin", "nothing matches here"));
    QVERIFY(QDir().mkpath(top + "/empty"));
    QVERIFY(writeText(elsewhere.filePath("outside.txt"), "outside"));
    QVERIFY(QFile::link(elsewhere.filePath("outside.txt"), top + "/link.txt"));
    QVERIFY(QFile::link(elsewhere.path(), top + "/linkdir"));
    const int rowsBefore = storedRows(f.db.path());
    // Started after the fixture has done its own writing, so the BEGIN and COMMIT counted below
    // belong to the import.
    vlmtest::SqlTrace trace(dbp::dataDB()->connection());
    ImportDir* w = showImportTextFiles();
    // Two blanks between patterns make an empty one, which matches nothing.
    QVERIFY(runImport(w, top, "*.txt  *.log *.h *cpp"));
    ktTopic* root = f.imported();
    // Had nothing been imported, the first topic under the root would be the anchor.
    QVERIFY(root && root != f.anchor);
    QCOMPARE(root->title(), QStringLiteral("Text imported '%1'").arg(top));
    const QStringList expected{"Moc_view.cpp: kept", "a.txt: alpha", "b.log: log <b>", "notecpp: no dot",
                               "view_moc_.cpp: kept too", "sub/", "  d.h: dee"};
    QCOMPARE(describe(root), expected);
    // Five files here, "d.h" and "deeper/" in "sub/", then "sub/" and
    // "empty/"; the links and the "moc_" file count for nothing.
    QCOMPARE(ImportDir::importedEntries, 9);
    // Files before folders in each folder.
    QCOMPARE(dynamic_cast<ktTopic*>(root->childAt(root->childCount() - 1))->title(), QStringLiteral("sub/"));
    // Every note in the import font.
    std::vector<ktItem*> items;
    root->collectDescendants(items);
    // Items without a note are passed over.
    for (ktItem* item : items)
        if (item->firstComment())
            QVERIFY2(item->firstComment()->html().contains(QStringLiteral("'San Serif'"))
                         && item->firstComment()->html().contains(QStringLiteral("font-size:11pt")),
                     qPrintable(item->title() + item->firstComment()->html()));
    // One transaction for the whole tree, so it is stored completely or not at all.
    QCOMPARE(trace.startingWith(QStringLiteral("BEGIN")).size(), 1);
    QCOMPARE(trace.startingWith(QStringLiteral("COMMIT")).size(), 1);
    QVERIFY(f.services.calls.contains(QStringLiteral("rebuild")));
    QVERIFY(f.services.calls.contains(QStringLiteral("locateItemInOutline(%1)").arg(root->title())));
    // The top topic, its five files, "sub/" and "d.h" make 1 + 5 + 1 + 1 = 8 rows. "deeper/" and
    // "empty/" were counted as entries but have no rows.
    QCOMPARE(storedRows(f.db.path()), rowsBefore + 8);
    QVERIFY(f.db.reopen());
    // The same description after loading from the file shows that order, titles and notes were
    // stored, not just built in memory.
    QCOMPARE(describe(f.imported()), expected);
    QCOMPARE(f.imported()->title(), QStringLiteral("Text imported '%1'").arg(top));
}

void TstImportDir::cProjectImportFeedsTheCodeSync()
{
    Fixture f;
    const QString top = f.path("proj");
    QVERIFY(writeText(top + "/main.cpp", "int main() {}"));
    QVERIFY(writeText(top + "/Makefile", "all:"));
    QVERIFY(writeText(top + "/inc/x.h", "#pragma once"));
    // Taken before the window opens, as the lower bound for the sync time the import records.
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    ImportDir* w = showImportCProject();
    QVERIFY(runImport(w, top));
    ktTopic* root = f.imported();
    // A C-project takes the folder's own name with a slash, not the "Text imported" title.
    QCOMPARE(root->title(), QStringLiteral("proj/"));
    QVERIFY(root->hasCodeRoot());
    QCOMPARE(root->codeRoot()->path(), top);
    QCOMPARE(root->codeRoot()->filesFilter(), QStringLiteral("*.h *.hpp *cpp *.c Makefile*"));
    // One second of slack, so a time cut to whole seconds still passes.
    QVERIFY(root->codeRoot()->syncTime() >= startedAt.addSecs(-1));
    QCOMPARE(describe(root), (QStringList{"Makefile: all:", "main.cpp: int main() {}", "inc/", "  x.h: #pragma once"}));
    QVERIFY(f.db.reopen());
    // Fetched again after the reopen, so the checks below look at the code root as it was loaded
    // from the file.
    root = f.imported();
    QVERIFY(root->hasCodeRoot());
    QVERIFY(root->isCodeItem());
    // The code-folder sync takes over: both sides agree, "Makefile" (a file
    // name without ".") included, so no sync makes a second one.
    dbp::CodeSync sync(root);
    sync.collectModifications();
    QVERIFY(sync.localModified().empty());
    QVERIFY(sync.diskItems().empty());
    // The three files: "Makefile", "main.cpp" and "inc/x.h". The folder "inc/" is no entry of its
    // own here.
    QCOMPARE(int(sync.pipe().pathToItem().size()), 3);
    QCOMPARE(sync.sync(), dbp::CodeSync::SyncResult::NothingToDo);
    // "Makefile", "main.cpp" and "inc/": also three, but counted as direct children, and unchanged
    // by the sync.
    QCOMPARE(root->childCount(), 3);
}

void TstImportDir::entryLimit_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("subFolder");
    QTest::addColumn<bool>("stopped");
    // Every file and every folder counts; the entry past 500 stops the
    // walk where it stands.
    QTest::newRow("500 entries: 498 files and a folder with one") << 498 << true << false;
    QTest::newRow("501 files") << 501 << false << true;
    // The files use up the limit exactly, so the folder itself is entry 501.
    QTest::newRow("500 files, then a folder") << 500 << true << true;
    // Must report 501 like the row with one file too many, which shows that the walk stops at once
    // and does not count the rest.
    QTest::newRow("a folder of 10,000 files") << 10000 << false << true;
}

void TstImportDir::entryLimit()
{
    QFETCH(int, files);
    QFETCH(bool, subFolder);
    QFETCH(bool, stopped);
    Fixture f;
    const QString top = f.path("many");
    for (int i = 0; i < files; ++i)
        QVERIFY(writeText(top + QStringLiteral("/f%1.txt").arg(i), QString::number(i)));
    if (subFolder)
        QVERIFY(writeText(top + "/z/last.txt", "last"));
    const int rowsBefore = storedRows(f.db.path());
    const int childrenBefore = f.db.root()->childCount();
    QPointer<ImportDir> w(showImportTextFiles());
    const bool closed = runImport(w, top);
    // A completed import closes its window; a stopped one leaves it open for the checks below.
    QCOMPARE(closed, !stopped);
    if (stopped) {
        QCOMPARE(f.prompter.last().text, QStringLiteral("Reached limit on files import 501"));
        QCOMPARE(ImportDir::importedEntries, 501);
        QVERIFY(w->cancelled);
        // A stopped import keeps nothing, in memory or in the file.
        QCOMPARE(f.db.root()->childCount(), childrenBefore);
        QCOMPARE(storedRows(f.db.path()), rowsBefore);
        // Still open at this point, so it is closed by hand; cleanup() delivers the deferred
        // delete.
        w->close();
        return;
    }
    QCOMPARE(f.prompter.asked().size(), 0);
    // The sub-folder adds two topics, itself and "last.txt": 498 + 2 = 500, and with the top topic
    // 501 new rows. Of these, 499 are direct children.
    const int topics = files + (subFolder ? 2 : 0);
    QCOMPARE(storedRows(f.db.path()), rowsBefore + 1 + topics);
    QCOMPARE(f.imported()->childCount(), files + (subFolder ? 1 : 0));
}

// closed tells whether the window goes away by itself, inserted whether a top topic is stored. An
// empty logLine means the log is not looked at.
void TstImportDir::refusals_data()
{
    QTest::addColumn<bool>("mode");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("insertPlace");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("inserted");
    // Blanks hold no pattern: the window closes without a message in the log and without a topic.
    QTest::newRow("empty filter") << false << "top" << "   " << true << true << QString() << false;
    // A missing folder is no error for text files: an empty top topic is stored. The C-project
    // import of the same folder refuses, logs it and stays open.
    QTest::newRow("text import of a missing folder") << false << "missing" << QString() << true << true << QString()
                                                     << true;
    QTest::newRow("C-project of a missing folder") << true << "missing" << QString() << true << false
                                                   << "directory not found" << false;
    QTest::newRow("no place in the outline") << false << "top" << QString() << false << false
                                             << "failed to accomodate new topic" << false;
}

void TstImportDir::refusals()
{
    QFETCH(bool, mode);
    QFETCH(QString, folder);
    QFETCH(QString, filter);
    QFETCH(bool, insertPlace);
    QFETCH(bool, closed);
    QFETCH(QString, logLine);
    QFETCH(bool, inserted);
    Fixture f;
    vlmtest::MessageCapture log;
    QVERIFY(writeText(f.path("top/a.txt"), "a"));
    // No parent stands for an outline that offers no place to insert.
    if (!insertPlace)
        f.services.insertParent = nullptr;
    const int rowsBefore = storedRows(f.db.path());
    QPointer<ImportDir> w(mode ? showImportCProject() : showImportTextFiles());
    QCOMPARE(runImport(w, f.path(folder), filter), closed);
    if (!logLine.isEmpty())
        QVERIFY(log.contains(logLine));
    // The anchor is there in either case, hence 1 without an import and 2 with one.
    QCOMPARE(f.db.root()->childCount(), inserted ? 2 : 1);
    QCOMPARE(storedRows(f.db.path()), rowsBefore + (inserted ? 1 : 0));
    if (inserted) {
        QCOMPARE(f.imported()->title(), QStringLiteral("Text imported '%1'").arg(f.path(folder)));
        QVERIFY(!f.imported()->hasChildren());
    }
    // Null when the import has closed the window already.
    if (w)
        w->close();
}

void TstImportDir::refusedByTheFileLeavesNothing()
{
    Fixture f;
    vlmtest::MessageCapture log;
    QVERIFY(writeText(f.path("top/a.txt"), "a"));
    QVERIFY(writeText(f.path("top/sub/b.txt"), "b"));
    const int rowsBefore = storedRows(f.db.path());
    QSqlQuery q(dbp::dataDB()->connection());
    // A TEMP trigger belongs to the connection that makes it, so it is made on the one the program
    // stores through. It aborts at the note of "b.txt", and whatever was written before that must
    // be taken back.
    QVERIFY(q.exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON vlm_notes "
                                  "WHEN NEW.note_plain_text = 'b' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QPointer<ImportDir> w(showImportTextFiles());
    QVERIFY(!runImport(w, f.path("top")));
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse")));
    QCOMPARE(f.prompter.lastOwn().text, QStringLiteral("Failed to store the imported files."));
    QCOMPARE(f.db.root()->childCount(), 1);
    // The same object as before, compared by address. The cast is there because QCOMPARE wants
    // both sides to have one type.
    QCOMPARE(f.db.root()->childAt(0), static_cast<snc::cit*>(f.anchor));
    QCOMPARE(storedRows(f.db.path()), rowsBefore);
    // The anchor has no note, so the table must be empty again; even the note of "a.txt", which
    // the trigger lets through, may not remain.
    QCOMPARE(lt::queryFile(f.db.path(), QStringLiteral("SELECT count(*) FROM vlm_notes")).toInt(), 0);
    w->close();
    // A second look through the program's own loading: nothing but the anchor is in the file.
    QVERIFY(f.db.reopen());
    QCOMPARE(f.db.root()->childCount(), 1);
}

void TstImportDir::cancelAndFolderChoice()
{
    Fixture f;
    QPointer<ImportDir> w(showImportTextFiles());
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Two answers in line for the two clicks below: a folder, then a null string for a chooser
    // that was cancelled.
    f.prompter.answerText(f.path("chosen")).answerText(QString());
    dt::click(w->selectButton);
    QCOMPARE(f.prompter.last().kind, QStringLiteral("file"));
    QCOMPARE(f.prompter.last().text, QStringLiteral("Open Directory"));
    QCOMPARE(w->pathEdit->text(), f.path("chosen"));
    dt::click(w->selectButton); // cancelled: the path stays
    QCOMPARE(w->pathEdit->text(), f.path("chosen"));
    // With no job running, Cancel just closes the window.
    dt::click(w->cancelButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.isNull());
    QCOMPARE(f.db.root()->childCount(), 1);
}

// Files that are too large (a 200 MB sparse file), not text or not regular
// files are left out, each named in one message; the rest is imported and
// stored.
void TstImportDir::refusedFilesLeftOut()
{
    Fixture f;
    const QString top = f.path("top");
    QVERIFY(writeText(top + "/a.txt", "alpha"));
    {
        // The inner block closes the file before the import begins. 200 * 1024 * 1024 bytes are
        // reported as "200.0 MB", so the message counts in units of 1024 * 1024.
        QFile big(top + "/big.log");
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(200) * 1024 * 1024));
    }
    // The length is given because the text holds zero bytes, at which the constructor would
    // otherwise stop. The literal is split so that the E is not read as one more digit of the hex
    // escape.
    QVERIFY(writeBytes(top + "/binary.txt", QByteArray("\x7f" "ELF\0\0\0\0", 8)));
    // The tag in the name must come through in the message unchanged.
    QVERIFY(writeBytes(top + "/sub/<b>x.txt", QByteArray("bold\0", 5)));
    QVERIFY(writeText(top + "/sub/b.txt", "beta"));
#ifdef Q_OS_UNIX
    // A pipe nobody writes to would block a reader, and "/dev/zero" never ends. Neither appears in
    // the message expected below: they are left out silently.
    QCOMPARE(::mkfifo(QFile::encodeName(top + "/fifo.txt").constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), top + "/zero.txt"));
#endif
    const int rowsBefore = storedRows(f.db.path());
    QPointer<ImportDir> w(showImportTextFiles());
    QVERIFY(runImport(w, top, "*.txt *.log"));
    QCOMPARE(describe(f.imported()), (QStringList{"a.txt: alpha", "sub/", "  b.txt: beta"}));
    // Four rows: the top topic, "a.txt", "sub/" and "b.txt".
    QCOMPARE(storedRows(f.db.path()), rowsBefore + 4);
    // One box for the whole import, with one line per refused file, rather than a box for each.
    QCOMPARE(f.prompter.asked().size(), 1);
    QStringList told = f.prompter.last().text.split('\n');
    // Both lists are sorted, since the lines come in the order in which the folder was read.
    told.sort();
    const auto name = [&top](const QString& rel) { return QDir::toNativeSeparators(top + "/" + rel); };
    QStringList expected{
        QStringLiteral("The file '%1' is not a text file and was not read.").arg(name("binary.txt")),
        QStringLiteral("The file '%1' is not a text file and was not read.").arg(name("sub/<b>x.txt")),
        QStringLiteral("The file '%1' is too large (200.0 MB; the limit for text files is 2.0 MB) and was not read.")
            .arg(name("big.log"))};
    expected.sort();
    QCOMPARE(told, expected);
    QVERIFY(f.db.reopen());
    QCOMPARE(describe(f.imported()), (QStringList{"a.txt: alpha", "sub/", "  b.txt: beta"}));
}

void TstImportDir::cancelledWhileTheJobRuns_data()
{
    QTest::addColumn<bool>("fromWindow");
    QTest::newRow("the window's Cancel") << true;
    QTest::newRow("the job's Cancel in the status bar") << false;
}

// Cancel, in the window or in the status bar, keeps nothing of the walk,
// however far the job got; the window's own Cancel also closes it.
void TstImportDir::cancelledWhileTheJobRuns()
{
    QFETCH(bool, fromWindow);
    Fixture f;
    const QString top = f.path("many");
    // 300 files stay under the limit of 500 entries, so nothing but the Cancel can stop the walk.
    // At 20,000 bytes each there are 6,000,000 bytes to read.
    for (int i = 0; i < 300; ++i)
        QVERIFY(writeText(top + QStringLiteral("/f%1.txt").arg(i), QByteArray(20000, 'a' + i % 26)));
    const int rowsBefore = storedRows(f.db.path());
    QPointer<ImportDir> w(showImportTextFiles());
    QVERIFY(QTest::qWaitForWindowExposed(w));
    dt::typeInto(w->pathEdit, top);
    // Done step by step instead of through runImport(), which would wait for the end and leave
    // nothing to cancel.
    dt::click(w->processButton);
    QVERIFY(w->isImporting());
    QVERIFY(!w->processButton->isEnabled());
    // Taken while the job runs, because stopBKJob() is told by number which job to stop.
    const int job = dbp::bkJobNumber();
    if (fromWindow)
        dt::click(w->cancelButton);
    else
        dbp::stopBKJob(job);
    // Only the window's own Cancel closes it; a job stopped from the status bar leaves it open.
    QCOMPARE(waitForImport(w), fromWindow);
    QVERIFY(!dbp::isBKJobRunning());
    QCOMPARE(f.db.root()->childCount(), 1);
    QCOMPARE(storedRows(f.db.path()), rowsBefore);
    if (!fromWindow) {
        QVERIFY(w->cancelled);
        QCOMPARE(w->statusLabel->text(), QStringLiteral("canceled ") + top);
        // The button was disabled during the job and must be usable again, as the second run
        // starts from this same window.
        QVERIFY(w->processButton->isEnabled());
        // Started again, it runs to its end.
        QVERIFY(runImport(w, top));
        // Exactly 300: the cancelled run has left no topics to be doubled by the second one.
        QCOMPARE(f.imported()->childCount(), 300);
    }
}

void TstImportDir::placedWhereTheImportBegan_data()
{
    QTest::addColumn<QString>("typedInto");
    QTest::newRow("nothing typed meanwhile") << "";
    QTest::newRow("a key typed meanwhile") << "window";
    // The answer to a box is no work in the window.
    QTest::newRow("a key typed into a box") << "box";
}

// While the folder is read the user selects another row, with or without
// typing in the window: the import is placed where the selection offered
// when it began, not where the user works now; it is selected only if the
// user did nothing in the window meanwhile, else the status bar says where
// it is.
void TstImportDir::placedWhereTheImportBegan()
{
    QFETCH(QString, typedInto);
    const bool keyTyped = typedInto == QLatin1String("window");
    Fixture f;
    // Switched on before the import starts. The keys that fill in the path come before the import
    // and do not count as work done meanwhile, as the row with nothing typed shows.
    JobEnd::watchUserInput();
    const QString top = f.path("top");
    QVERIFY(writeText(top + "/a.txt", "alpha"));
    // A plain window of its own, where a key counts as the user's work; the line edit in the
    // QDialog below stands for an answer to a box.
    QLineEdit elsewhere;
    elsewhere.show();
    QDialog box;
    auto* answer = new QLineEdit(&box);
    box.show();
    QPointer<ImportDir> w(showImportTextFiles());
    QVERIFY(QTest::qWaitForWindowExposed(w));
    dt::typeInto(w->pathEdit, top);
    dt::click(w->processButton);
    QVERIFY(w->isImporting());
    // The selection moves on; its end comes from the event loop.
    f.services.insertParent = f.anchor;
    if (!typedInto.isEmpty())
        QTest::keyClick(keyTyped ? &elsewhere : answer, Qt::Key_A);
    QVERIFY(waitForImport(w));
    ktTopic* root = f.imported();
    QVERIFY(root && root != f.anchor);
    QCOMPARE(root->title(), QStringLiteral("Text imported '%1'").arg(top));
    QCOMPARE(f.anchor->childCount(), 0);
    const QString located = QStringLiteral("locateItemInOutline(%1)").arg(root->title());
    const QString told =
        QStringLiteral("tellJobResult(Imported '%1' is under '%2'.)").arg(root->title(), f.db.root()->title());
    // One or the other, never both: without a key in the window the new topic is selected, with
    // one the user's selection stays and a line of text tells the place.
    QCOMPARE(f.services.calls.contains(located), !keyTyped);
    QCOMPARE(f.services.calls.contains(told), keyTyped);
    QVERIFY(f.db.reopen());
    QCOMPARE(f.imported()->title(), QStringLiteral("Text imported '%1'").arg(top));
}

// The test class stands in this .cpp file, so its moc output has to be included below, after the
// class.
QTEST_MAIN(TstImportDir)
#include "tst_importdir.moc"
