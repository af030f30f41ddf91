// The export and import jobs beside the load of the same database file:
// exporting a 10,000-topic branch that holds 1,000 images (tree, rows and
// image files of the new file), and importing a 50,000-topic file under a
// topic of an open data database (the file read, its tree copied and stored).
//
// The export is also timed on the same outline without image files: one
// folder and one file per image are most of its time on a disk.
//
// The import as the window meets it, at 10,000 and 100,000 topics: the
// longest time the GUI thread's event loop went without a turn from the
// start of the import to the end of its job (the window neither painted
// nor answered meanwhile), beside the rebuild of an outline view of the
// same number of rows, and the import's whole time. Both sides take turns
// round by round (VLM_BENCH_ROUNDS, default 3, after a warm-up); the ratio
// is the median of the ratios within the rounds.
//
// Usage: bench_jobs [export size] [import size] [stall sizes...]
//        (default: 10000 50000 10000 100000)
// Environment: VLM_BENCH_DIR keeps the generated databases between runs
// (default: a folder in the system temporary folder).
// Prints one "name value unit" line per figure.
#include "bench-main.h"
#include "app/vlm-model.h"
#include "frame/fonts.h"
#include "db/dbp-lifecycle.h"
#include "db/item-clone.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"
#include "sync/clone-job.h"
#include "sync/export-job.h"
#include "sync/import-job.h"

#include "bench-outline.h"
#include "bench-rounds.h"
#include "bench-scene.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using benchdb::benchDir;
using benchdb::figure;
using benchdb::generate;

// The generated outline of n topics in a folder of its own; with images,
// a small picture file for each image row, where the media store looks.
QString databaseFor(int n, bool withImageFiles)
{
    const QString folder = benchDir() + QStringLiteral("/jobs-%1%2").arg(n).arg(withImageFiles ? "-img" : "");
    const QString path = folder + QStringLiteral("/v6-velmora.n8d");
    if (QFile::exists(path))
        return path;
    QDir().mkpath(folder);
    QElapsedTimer t;
    t.start();
    generate(path, n);
    if (withImageFiles) {
        VlmDB db;
        if (!db.open(QStringLiteral("bench-images"), path, false))
            qFatal("cannot read %s", qPrintable(path));
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT oid, file_name FROM vlm_images"));
        QImage picture(320, 240, QImage::Format_RGB32);
        while (q.next()) {
            picture.fill(QColor::fromHsv(q.value(0).toInt() % 360, 160, 200));
            const QString dir = folder + QStringLiteral("/mp/") + q.value(0).toString();
            QDir().mkpath(dir);
            picture.save(dir + QLatin1Char('/') + q.value(1).toString());
        }
        db.close();
    }
    figure("generate", n, t.elapsed(), "ms");
    return path;
}

// The best of three loads of the file on a connection of its own.
double loadMs(const QString& path)
{
    double best = 1e99;
    for (int run = 0; run < 3; ++run) {
        VlmDB db;
        QElapsedTimer t;
        t.start();
        if (!db.open(QStringLiteral("bench-load"), path, false) || !db.verifyMetadata() || !db.loadTree())
            qFatal("load failed");
        best = std::min(best, t.nsecsElapsed() / 1e6);
        db.close();
    }
    return best;
}

void waitForJob()
{
    while (dbp::isBKJobRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

// The best of three exports of every topic under the root of the open data
// database into a new folder.
double exportMs(const QString& path)
{
    if (!dbp::openDBFile(path))
        qFatal("cannot open %s", qPrintable(path));
    std::vector<ktItem*> branch;
    for (snc::cit* c : dbp::rootTopic()->children())
        branch.push_back(static_cast<ktItem*>(c));
    double best = 1e99;
    for (int run = 0; run < 3; ++run) {
        QTemporaryDir out(benchDir() + QStringLiteral("/export-XXXXXX"));
        const QString target = out.filePath(QStringLiteral("export.n8d"));
        QElapsedTimer t;
        t.start();
        if (!dbp::startExportJob(target, branch))
            qFatal("export did not start");
        waitForJob();
        best = std::min(best, t.nsecsElapsed() / 1e6);
        if (!QFile::exists(target))
            qFatal("export failed");
    }
    dbp::closeDataDB(false);
    return best;
}

void benchExport(int n)
{
    const QString path = databaseFor(n, true);
    const double load = loadMs(path);
    const double full = exportMs(path);
    // The same outline without image files: the tree and its rows alone.
    const double tree = exportMs(databaseFor(n, false));
    figure("load_for_export", n, load, "ms");
    figure("export_branch_1k_images", n, full, "ms");
    figure("export_vs_load", n, full / load, "ratio");
    figure("export_branch_without_image_files", n, tree, "ms");
    figure("export_without_files_vs_load", n, tree / load, "ratio");
}

void benchImport(int n)
{
    const QString path = databaseFor(n, false);
    const double load = loadMs(path);
    double best = 1e99;
    for (int run = 0; run < 3; ++run) {
        QTemporaryDir dir;
        if (!dbp::openDBFile(dir.filePath(QStringLiteral("v6-velmora.n8d"))))
            qFatal("no data database");
        QElapsedTimer t;
        t.start();
        if (!dbp::startImportJob(path, dbp::rootTopic(), 0, QString()))
            qFatal("import failed");
        waitForJob();
        best = std::min(best, t.nsecsElapsed() / 1e6);
        dbp::closeDataDB(false);
    }
    figure("load_for_import", n, load, "ms");
    figure("import_file", n, best, "ms");
    figure("import_vs_load", n, best / load, "ratio");
}

// The longest time the event loop of the GUI thread went without a turn:
// a zero timer fires at every turn.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
        m_clock.start();
        m_timer.start();
    }
    // A stall that ends now (one the probe cannot see, as a call of the
    // caller's own).
    void turn()
    {
        const double now = m_clock.nsecsElapsed() / 1e6;
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    double longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

struct ImportRound {
    double longestStallMs = 0;
    double totalMs = 0;
};

// One import of the file under the root of a new data database, as the
// window's command starts it, the event loop running until the job ends.
ImportRound importInSteps(const QString& path)
{
    QTemporaryDir dir(benchDir() + QStringLiteral("/stall-XXXXXX"));
    if (!dbp::openDBFile(dir.filePath(QStringLiteral("v6-velmora.n8d"))))
        qFatal("no data database");
    ImportRound r;
    bool placed = false;
    QElapsedTimer total;
    total.start();
    {
        StallProbe probe;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dbp::isBKJobRunning())
                loop.quit();
        });
        poll.start(1);
        if (!dbp::startImportInBackground(path, dbp::rootTopic(), 0, QString(),
                                          [&placed](ktTopic* topic) { placed = topic != nullptr; }))
            qFatal("import did not start");
        probe.turn();
        loop.exec();
        probe.turn();
        r.longestStallMs = probe.longestMs();
    }
    r.totalMs = total.nsecsElapsed() / 1e6;
    if (!placed)
        qFatal("import failed");
    dbp::closeDataDB(false);
    return r;
}

// An outline view of the given number of rows, rebuilt as the window
// rebuilds it after an import.
double rebuildMs(benchscene::ShownOutline& outline)
{
    benchscene::settle();
    QElapsedTimer t;
    t.start();
    outline.view()->rebuild();
    const double ms = t.nsecsElapsed() / 1e6;
    benchscene::settle();
    return ms;
}

void benchImportStalls(const std::vector<int>& sizes)
{
    const int rounds = benchrounds::roundsFromEnvironment(3);
    std::vector<QString> files;
    std::vector<std::unique_ptr<benchscene::ShownOutline>> outlines;
    for (int n : sizes) {
        files.push_back(databaseFor(n, false));
        outlines.push_back(std::make_unique<benchscene::ShownOutline>(n));
    }
    benchrounds::Samples samples;
    // The first round warms the caches and is not counted.
    for (int r = -1; r < rounds; ++r)
        for (size_t k = 0; k < sizes.size(); ++k) {
            const std::string size = std::to_string(sizes[k] / 1000) + "k";
            const ImportRound import = importInSteps(files[k]);
            const double rebuild = rebuildMs(*outlines[k]);
            if (r < 0)
                continue;
            samples.add("import_longest_gui_stall_" + size, import.longestStallMs);
            samples.add("outline_rebuild_" + size, rebuild);
            samples.add("import_stall_vs_rebuild_" + size, import.longestStallMs / rebuild);
            samples.add("import_total_" + size, import.totalMs);
        }
    std::printf("rounds %d count\n", rounds);
    for (int n : sizes) {
        const std::string size = std::to_string(n / 1000) + "k";
        samples.print("import_longest_gui_stall_" + size, "ms");
        samples.print("outline_rebuild_" + size, "ms");
        samples.print("import_stall_vs_rebuild_" + size, "ratio");
        samples.print("import_total_" + size, "ms");
    }
}

// --- Edit / Clone as the window meets it ------------------------------------

// The generated outline of n topics with its picture files, every topic
// moved under one top topic "all": a clone of "all" copies the whole
// outline. Made once in a folder of its own.
QString cloneDatabaseFor(int n)
{
    const QString folder = benchDir() + QStringLiteral("/clone-%1").arg(n);
    const QString path = folder + QStringLiteral("/v6-velmora.n8d");
    if (QFile::exists(path))
        return path;
    const QString from = databaseFor(n, true);
    QDir().mkpath(folder);
    if (!QFile::copy(from, path))
        qFatal("cannot copy %s", qPrintable(from));
    {
        VlmDB db;
        if (!db.open(QStringLiteral("bench-clone-db"), path, false))
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery q(db.connection());
        if (!q.exec(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, is_expanded, title, todo, "
                                   "todo_done, hotspot, color, retired, font_attr, mdc, mvc, outline_label, mod_time) "
                                   "SELECT max(oid) + 1, 0, 1000, 1, 0, 1, 'all', 0, 0, 0, 0, 0, 0, 4294967295, "
                                   "4294967295, 0, 1700000000 FROM vlm_tree"))
            || !q.exec(QStringLiteral("UPDATE vlm_tree SET pid = (SELECT max(oid) FROM vlm_tree) WHERE pid = 0 AND "
                                      "oid <> (SELECT max(oid) FROM vlm_tree)")))
            qFatal("cannot regroup %s", qPrintable(path));
        db.close();
    }
    return path;
}

// Copies the folder's files and sub-folders into another.
void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& e : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + e.fileName();
        if (e.isDir())
            copyTree(e.filePath(), target);
        else if (!QFile::copy(e.filePath(), target))
            qFatal("cannot copy %s", qPrintable(e.filePath()));
    }
}

struct CloneRound {
    double longestStallMs = 0;
    double totalMs = 0;
    double snapshotMs = 0;
};

ktItem* topicAll()
{
    for (snc::cit* c : dbp::rootTopic()->children())
        if (static_cast<ktItem*>(c)->title() == QLatin1String("all"))
            return static_cast<ktItem*>(c);
    qFatal("no topic 'all'");
    return nullptr;
}

// One Edit / Clone of the topic holding the whole outline, in a fresh copy
// of the file and its pictures, as the window's command starts it, the
// event loop running until the job has ended. Before that, in the same
// copy, the copy in memory alone (what the command's first step takes),
// made and dropped.
CloneRound cloneAll(const QString& base)
{
    QTemporaryDir dir(benchDir() + QStringLiteral("/clone-round-XXXXXX"));
    copyTree(QFileInfo(base).absolutePath(), dir.path());
    if (!dbp::openDBFile(dir.filePath(QStringLiteral("v6-velmora.n8d"))))
        qFatal("no data database");
    ktItem* all = topicAll();
    const int children = dbp::rootTopic()->childCount();
    CloneRound r;
    {
        QElapsedTimer t;
        t.start();
        dbp::ItemClone snapshot(all);
        r.snapshotMs = t.nsecsElapsed() / 1e6;
        if (!snapshot.isValid())
            qFatal("no copy");
    }
    // The command meets the file as it was opened: nothing read yet.
    dbp::closeDataDB(false);
    if (!dbp::openDBFile(dir.filePath(QStringLiteral("v6-velmora.n8d"))))
        qFatal("no data database");
    all = topicAll();
    QElapsedTimer total;
    total.start();
    {
        StallProbe probe;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dbp::isBKJobRunning())
                loop.quit();
        });
        poll.start(1);
        bool placed = false;
        if (!dbp::startCloneJob(all, {}, [&placed](ktItem* clone) { placed = clone != nullptr; }))
            qFatal("clone did not start");
        probe.turn();
        loop.exec();
        probe.turn();
        r.longestStallMs = probe.longestMs();
        if (!placed)
            qFatal("clone failed");
    }
    r.totalMs = total.nsecsElapsed() / 1e6;
    if (dbp::rootTopic()->childCount() != children + 1)
        qFatal("no clone placed");
    dbp::closeDataDB(false);
    return r;
}

void benchCloneStalls(const std::vector<int>& sizes)
{
    const int rounds = benchrounds::roundsFromEnvironment(3);
    std::vector<QString> files;
    std::vector<std::unique_ptr<benchscene::ShownOutline>> outlines;
    for (int n : sizes) {
        files.push_back(cloneDatabaseFor(n));
        outlines.push_back(std::make_unique<benchscene::ShownOutline>(n));
    }
    benchrounds::Samples samples;
    for (int r = -1; r < rounds; ++r)
        for (size_t k = 0; k < sizes.size(); ++k) {
            const std::string size = std::to_string(sizes[k] / 1000) + "k";
            const CloneRound clone = cloneAll(files[k]);
            const double rebuild = rebuildMs(*outlines[k]);
            if (r < 0)
                continue;
            samples.add("clone_longest_gui_stall_" + size, clone.longestStallMs);
            samples.add("outline_rebuild_" + size, rebuild);
            samples.add("clone_stall_vs_rebuild_" + size, clone.longestStallMs / rebuild);
            samples.add("clone_total_" + size, clone.totalMs);
            samples.add("clone_snapshot_" + size, clone.snapshotMs);
            samples.add("clone_snapshot_vs_rebuild_" + size, clone.snapshotMs / rebuild);
        }
    std::printf("rounds %d count\n", rounds);
    for (int n : sizes) {
        const std::string size = std::to_string(n / 1000) + "k";
        samples.print("clone_longest_gui_stall_" + size, "ms");
        samples.print("outline_rebuild_" + size, "ms");
        samples.print("clone_stall_vs_rebuild_" + size, "ratio");
        samples.print("clone_total_" + size, "ms");
        samples.print("clone_snapshot_" + size, "ms");
        samples.print("clone_snapshot_vs_rebuild_" + size, "ratio");
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmain::useOffscreenUnlessSet();
    // Widgets for the outline view the import is compared with.
    QApplication app(argc, argv);
    qInstallMessageHandler(benchmain::quietHandler);
    qputenv("VLM_ROOT_DIR", benchDir().toUtf8());
    dbp::installJobStarters();
    dbp::setup_fonts();
    auto* model = new VlmModel;
    const int exportSize = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int importSize = argc > 2 ? QByteArray(argv[2]).toInt() : 50000;
    std::vector<int> stallSizes;
    for (int i = 3; i < argc; ++i)
        stallSizes.push_back(std::max(1000, std::atoi(argv[i])));
    if (stallSizes.empty())
        stallSizes = {10000, 100000};
    if (exportSize > 0)
        benchExport(exportSize);
    if (importSize > 0)
        benchImport(importSize);
    if (qEnvironmentVariable("VLM_BENCH_ONLY") != QLatin1String("clone"))
        benchImportStalls(stallSizes);
    if (qEnvironmentVariable("VLM_BENCH_ONLY") != QLatin1String("import"))
        benchCloneStalls(stallSizes);
    delete model;
    return 0;
}
