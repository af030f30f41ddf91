// Files from outside read within their caps: the time and the peak memory
// (growth of the resident set above where it stood) of
//  - a drop of a 200 MB sparse file onto a note (refused by its size),
//    beside the whole read the drop used to make (the baseline);
//  - a drop of a log file at the cap (2 MB by default) into a stored note with its
//    highlighter, the note saved, beside the bare read of that file;
//  - the folder import's walk of a folder of 10,000 files (stopped at the
//    501st entry), beside listing the folder whole as the walk used to;
//  - the folder import of 255 files of 64 KB (about the most it reads in
//    all): the walk in the job, then the topics made and stored in the GUI
//    thread, beside reading the files bare.
// Linux only for the memory figures (/proc/self: the peak is reset before
// each measurement). Prints one "name value unit" line per figure.
#include "bench-main.h"
#include "bench-memory.h"
#include "bench-services.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "dialogs/import-dir.h"
#include "frame/app-paths.h"
#include "model/ktfolder.h"
#include "model/ktnote-doc.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "sync/dir-import-job.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// A step the figures depend on failed: no figure is printed for it.
void must(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_outside_input: could not %s\n", what);
        std::exit(1);
    }
}

void print(const char* name, double value, const char* unit)
{
    std::printf("%s %.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Runs the work; prints its time in ms and the growth of the peak resident
// set above the resident set before it, in MiB.
void measure(const QByteArray& name, const std::function<void()>& work)
{
    double ms = 0;
    const double peak = benchmem::peakMiB([&] {
        QElapsedTimer t;
        t.start();
        work();
        ms = double(t.nsecsElapsed()) / 1e6;
    });
    print((name + "_time").constData(), ms, "ms");
    print((name + "_peak_growth").constData(), peak, "MiB");
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Log lines of about 80 characters up to the size.
QByteArray logText(int bytes)
{
    QByteArray out;
    out.reserve(bytes);
    for (int i = 0; out.size() < bytes; ++i)
        out += QByteArray("2024-05-01 12:00:") + QByteArray::number(i % 60) + " worker[" + QByteArray::number(i % 17)
            + "] processed request " + QByteArray::number(i) + " in " + QByteArray::number(i % 97) + " ms\n";
    out.truncate(bytes);
    return out;
}

dbp::DirImportOptions walkOptions(const QString& folder, qint64 cap)
{
    dbp::DirImportOptions o;
    o.folder = folder;
    o.nameFilters = QStringList{QStringLiteral("*.txt")};
    o.entryLimit = ImportDir::kEntryLimit;
    o.maxFileBytes = cap;
    o.maxTotalBytes = qMax(ImportDir::kMaxImportBytes, cap);
    o.noteFormat.setFontFamily(QStringLiteral("San Serif"));
    o.noteFormat.setFontPointSize(11);
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    benchmain::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    benchmain::useDataRoot(dir, false);
    const qint64 cap = AppSettings::maxTextFileBytes();
    print("text_file_cap", double(cap) / 1024.0, "KiB");
    QMainWindow window;
    BenchServices services(&window);
    VlmModel model;
    if (!benchmain::openBenchDB(dir))
        return 1;

    // A 200 MB sparse file dropped onto a note.
    const QString sparse = dir.filePath(QStringLiteral("sparse.log"));
    {
        QFile f(sparse);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(200) * 1024 * 1024))
            return 1;
    }
    measure("drop_sparse_200mb_refused", [&] {
        QString text;
        QString refusal;
        ktComment::readDroppedTextFile(sparse, text, &refusal);
    });
    measure("baseline_sparse_200mb_whole_read", [&] {
        QFile f(sparse);
        f.open(QIODevice::ReadOnly | QIODevice::Text);
        const QString text = QString::fromUtf8(f.readAll());
        Q_UNUSED(text);
    });

    // A log at the cap into a stored note, saved.
    const QString log = dir.filePath(QStringLiteral("at-cap.log"));
    if (!writeBytes(log, logText(int(cap))))
        return 1;
    ktTopic* topic = ktTopic::newTopicWithNote(QStringLiteral("log"), QString(), QString());
    dbp::rootTopic()->appendChild(topic);
    must(topic->ensurePersistant(0, ktItem::pf_ALL), "store the note");
    ktComment* note = topic->firstComment();
    note->document();
    measure("drop_log_at_cap_into_note", [&] {
        QTextCursor c(note->document());
        must(note->insertTextFile(QUrl::fromLocalFile(log), c), "drop the log");
        note->document()->documentLayout();
        QApplication::processEvents();
    });
    // Its two halves on a second note: the text into the document (with
    // the highlighter), then the note saved (its HTML made and stored).
    ktTopic* topic2 = ktTopic::newTopicWithNote(QStringLiteral("log2"), QString(), QString());
    dbp::rootTopic()->appendChild(topic2);
    must(topic2->ensurePersistant(0, ktItem::pf_ALL), "store the second note");
    ktComment* note2 = topic2->firstComment();
    note2->document();
    QString logTextRead;
    ktComment::readDroppedTextFile(log, logTextRead);
    measure("note_insert_text_at_cap", [&] {
        QTextCursor c(note2->document());
        c.insertText(logTextRead);
    });
    measure("note_save_text_at_cap", [&] {
        note2->setDocumentModified(true);
        note2->saveIfModified();
    });
    measure("baseline_log_at_cap_bare_read", [&] {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        Q_UNUSED(text);
    });

    // The folder walk: 10,000 files, stopped at the limit.
    const QString many = dir.filePath(QStringLiteral("many"));
    QDir().mkpath(many);
    for (int i = 0; i < 10000; ++i)
        writeBytes(many + QStringLiteral("/f%1.txt").arg(i), QByteArray::number(i) + "\n");
    dbp::DirImportProgress progress;
    const dbp::DirImportOptions manyOptions = walkOptions(many, cap);
    dbp::DirImportResult::End end = dbp::DirImportResult::Finished;
    measure("dir_import_10000_files", [&] {
        dbp::DirImportScan scan(manyOptions, progress, [] { return false; });
        end = scan.run().end;
    });
    print("dir_import_10000_files_stopped_at_limit", end == dbp::DirImportResult::EntryLimit ? 1 : 0, "bool");
    measure("baseline_list_10000_files_whole", [&] {
        const QFileInfoList all = QDir(many).entryInfoList(QStringList{QStringLiteral("*.txt")}, QDir::Files);
        Q_UNUSED(all);
    });

    // The folder walk: 500 files of 64 KB, the most one import reads.
    // Just within the most one import reads.
    const int kBudgetFiles = int(ImportDir::kMaxImportBytes / (64 * 1024)) - 1;
    const QString budget = dir.filePath(QStringLiteral("budget"));
    QDir().mkpath(budget);
    const QByteArray body = logText(64 * 1024 - 1);
    for (int i = 0; i < kBudgetFiles; ++i)
        writeBytes(budget + QStringLiteral("/f%1.txt").arg(i), body);
    const dbp::DirImportOptions budgetOptions = walkOptions(budget, cap);
    dbp::DirImportResult walked;
    measure("dir_import_255_files_of_64k_walk_in_job", [&] {
        dbp::DirImportScan scan(budgetOptions, progress, [] { return false; });
        walked = scan.run();
    });
    print("dir_import_255_files_of_64k_read", double(walked.root.files.size()), "files");
    // What the window then does in the GUI thread: the topics made and
    // stored in one unit of work.
    measure("dir_import_255_files_of_64k_store_in_gui", [&] {
        auto* root = new ktTopic(QStringLiteral("Text imported"));
        for (const dbp::DirImportFile& f : walked.root.files)
            root->appendChild(ktTopic::newTopicWithNote(f.name, f.html, f.plain));
        dbp::rootTopic()->appendChild(root);
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        must(root->ensurePersistant(-1, ktItem::pf_ALL) && unit.commit(), "store the import");
    });
    walked = dbp::DirImportResult();
    measure("baseline_read_255_files_of_64k_bare", [&] {
        QStringList texts;
        for (int i = 0; i < kBudgetFiles; ++i) {
            QFile f(budget + QStringLiteral("/f%1.txt").arg(i));
            f.open(QIODevice::ReadOnly);
            texts << QString::fromUtf8(f.readAll());
        }
    });
    dbp::closeDataDB(false);
    return 0;
}
