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
// Edit / Clone of a topic that holds the whole outline, at the same sizes:
// the longest step of the GUI thread as a 5 ms timer sees it from the
// command to the job's end, and the command's own step, each beside the
// rebuild of an outline view of as many rows, and the clone's whole time.
//
// The commands a user starts on the whole outline, at 10,000 and 100,000
// topics, each run as the window runs it with the event loop going until
// its job has ended: File / Backup, File / Export selected of every
// top-level topic, 20 pictures dropped on an item, File / Import Images
// Directory of a folder of 20 pictures, the global replace and format over
// every note, Edit / Delete of the largest top-level topic, and Edit /
// Delete of a topic that holds every topic left.
// VLM_BENCH_COMMANDS (names separated by commas: backup, export_all,
// album_import_20, folder_import_20, replace_all, format_all, search_all,
// notes_list, delete_largest, delete_all) runs some. search_all is the search of a text
// in every title and note, notes_list the selection of every topic with a
// note (the view by type, without the view).
// Each prints the longest gap between the ticks of a 5 ms timer of the GUI
// thread (`<command>_longest_gui_step_<n>k`) beside the rebuild of an
// outline view of as many rows, and their ratio.
//
// Usage: bench_jobs [export size] [import size] [stall sizes...]
//        (default: 10000 50000 10000 100000)
//        bench_jobs commands [sizes...]   (default: 10000 100000)
// Environment: VLM_BENCH_DIR keeps the generated databases between runs
// (default: a folder in the system temporary folder).
// Prints one "name value unit" line per figure.
#include "bench-job-files.h"
#include "bench-main.h"
#include "app/vlm-model.h"
#include "frame/fonts.h"
#include "db/db-stat.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "model/restore-point.h"
#include "sync/bk-job.h"
#include "sync/clone-job.h"
#include "sync/export-job.h"
#include "sync/import-job.h"
#include "sync/image-import-job.h"
#include "app/global-text.h"

#include "bench-outline.h"
#include "bench-prompter.h"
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
#include <QTextCharFormat>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
    if (withImageFiles)
        benchjobs::writePictureFiles(path);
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

// The longest time the event loop of the GUI thread went without a turn, as
// a timer of the given interval sees it: the longest gap between two of its
// ticks (0: one that fires at every turn; a 5 ms timer of an idle loop sees
// gaps of 5 ms).
class TurnProbe {
public:
    explicit TurnProbe(int intervalMs)
    {
        m_timer.setInterval(intervalMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
        m_clock.start();
        m_timer.start();
    }
    // A turn now (also one the timer cannot see, as a call of the caller's
    // own).
    void turn()
    {
        const double now = m_clock.nsecsElapsed() / 1e6;
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    double longestMs() const { return std::max(0.0, m_longest); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

// Runs start (which starts a job), then the event loop until no job runs:
// the longest stall meanwhile, as a timer of the interval sees it.
double longestStallOfJob(const std::function<void()>& start, int intervalMs = 0)
{
    TurnProbe probe(intervalMs);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dbp::isBKJobRunning())
            loop.quit();
    });
    poll.start(1);
    start();
    probe.turn();
    loop.exec();
    probe.turn();
    return probe.longestMs();
}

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
    r.longestStallMs = longestStallOfJob([&] {
        if (!dbp::startImportInBackground(path, dbp::rootTopic(), 0, QString(),
                                          [&placed](ktTopic* topic) { placed = topic != nullptr; }))
            qFatal("import did not start");
    });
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

// One figure of a round: its name without the size, and whether its ratio
// to the rebuild is a figure too (named by ratioName).
struct Figure {
    std::string name;
    double value;
    const char* unit;
    std::string ratioName;
};

// Rounds of a job at each size (VLM_BENCH_ROUNDS, the first one warming
// the caches, not counted), each beside the rebuild of an outline view of
// as many rows measured right after it; the median of each figure.
void benchBesideRebuild(const std::vector<int>& sizes, const std::function<QString(int)>& fileFor,
                        const std::function<std::vector<Figure>(const QString&)>& round)
{
    const int rounds = benchrounds::roundsFromEnvironment(3);
    std::vector<QString> files;
    std::vector<std::unique_ptr<benchscene::ShownOutline>> outlines;
    for (int n : sizes) {
        files.push_back(fileFor(n));
        outlines.push_back(std::make_unique<benchscene::ShownOutline>(n));
    }
    benchrounds::Samples samples;
    std::vector<std::pair<std::string, const char*>> printed{{"outline_rebuild_", "ms"}};
    for (int r = -1; r < rounds; ++r)
        for (size_t k = 0; k < sizes.size(); ++k) {
            const std::string size = std::to_string(sizes[k] / 1000) + "k";
            const std::vector<Figure> figures = round(files[k]);
            const double rebuild = rebuildMs(*outlines[k]);
            if (r < 0)
                continue;
            samples.add("outline_rebuild_" + size, rebuild);
            for (const Figure& f : figures) {
                samples.add(f.name + "_" + size, f.value);
                if (!f.ratioName.empty())
                    samples.add(f.ratioName + "_" + size, f.value / rebuild);
                // The names in order, once.
                if (r > 0 || k > 0)
                    continue;
                printed.emplace_back(f.name + "_", f.unit);
                if (!f.ratioName.empty())
                    printed.emplace_back(f.ratioName + "_", "ratio");
            }
        }
    std::printf("rounds %d count\n", rounds);
    for (int n : sizes) {
        const std::string size = std::to_string(n / 1000) + "k";
        for (const auto& [stem, unit] : printed)
            samples.print(stem + size, unit);
    }
}

void benchImportStalls(const std::vector<int>& sizes)
{
    benchBesideRebuild(
        sizes, [](int n) { return databaseFor(n, false); },
        [](const QString& file) {
            const ImportRound import = importInSteps(file);
            return std::vector<Figure>{
                {"import_longest_gui_stall", import.longestStallMs, "ms", "import_stall_vs_rebuild"},
                {"import_total", import.totalMs, "ms", ""}};
        });
}

// --- the commands on the whole outline ----------------------------------------

// Runs the command, then the event loop until no job holds the slot and
// what its end queued has run; the longest GUI-thread step meanwhile.
double longestStepOf(const std::function<void()>& command)
{
    // What the window would have waited for a turn: the gaps between the
    // ticks of a 5 ms timer.
    TurnProbe probe(5);
    command();
    QEventLoop loop;
    QTimer poll;
    int idleTurns = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dbp::isBKJobRunning()) {
            idleTurns = 0;
            return;
        }
        // A few turns more for what the job's end queued (its object's
        // deletion, the clean-up of the progress display).
        if (++idleTurns > 20)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    probe.turn();
    return probe.longestMs();
}

// A data database of n topics the commands may change: a copy of the
// generated one, opened as the program opens its file.
struct CommandData {
    QTemporaryDir dir;
    explicit CommandData(int n) : dir(benchDir() + QStringLiteral("/commands-XXXXXX"))
    {
        const QString file = dir.filePath(QStringLiteral("v6-velmora.n8d"));
        if (!QFile::copy(databaseFor(n, false), file) || !dbp::openDBFile(file))
            qFatal("no data database of %d topics", n);
    }
    ~CommandData()
    {
        // As the window's close does: what the model lists goes with the
        // database, not at the next command's list.
        mainModel()->clearDBState();
        dbp::closeDataDB(false);
    }
    std::vector<ktItem*> topLevel() const
    {
        std::vector<ktItem*> items;
        for (snc::cit* c : dbp::rootTopic()->children())
            items.push_back(static_cast<ktItem*>(c));
        return items;
    }
};

void benchCommandStalls(const std::vector<int>& sizes)
{
    const int rounds = benchrounds::roundsFromEnvironment(3);
    const QStringList only = qEnvironmentVariable("VLM_BENCH_COMMANDS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    YesPrompter yes;
    const QStringList pictures = benchjobs::twentyPictures();
    const QString pictureFolder = QFileInfo(pictures.front()).absolutePath();
    std::vector<std::unique_ptr<benchscene::ShownOutline>> outlines;
    for (int n : sizes)
        outlines.push_back(std::make_unique<benchscene::ShownOutline>(n));
    benchrounds::Samples samples;
    std::vector<std::string> names;
    const auto add = [&](const std::string& command, const std::string& size, double step, double rebuild) {
        const std::string name = command + "_longest_gui_step_" + size;
        if (std::find(names.begin(), names.end(), command) == names.end())
            names.push_back(command);
        samples.add(name, step);
        samples.add(command + "_step_vs_rebuild_" + size, step / rebuild);
    };
    for (int r = -1; r < rounds; ++r)
        for (size_t k = 0; k < sizes.size(); ++k) {
            const int n = sizes[k];
            const std::string size = std::to_string(n / 1000) + "k";
            CommandData data(n);
            QTemporaryDir out(benchDir() + QStringLiteral("/command-out-XXXXXX"));
            const char* commands[] = {"backup",      "export_all", "album_import_20", "folder_import_20",
                                      "replace_all", "format_all", "search_all",      "notes_list",
                                      "delete_largest", "delete_all"};
            const auto wanted = [&only, &commands](int c) {
                return only.isEmpty() || only.contains(QString::fromLatin1(commands[c]));
            };
            double step[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
            if (wanted(0))
                step[0] = longestStepOf([&] {
                    if (!dbp::startBackupJob(out.filePath(QStringLiteral("backup.n8d")), dbp::rootTopic()))
                        qFatal("backup did not start");
                });
            if (wanted(1))
                step[1] = longestStepOf([&] {
                    if (!dbp::startExportJob(out.filePath(QStringLiteral("export.n8d")), data.topLevel()))
                        qFatal("export did not start");
                });
            if (wanted(2))
                step[2] = longestStepOf([&] {
                    ktItem* owner = static_cast<ktItem*>(data.topLevel().front()->children().front());
                    if (!dbp::importImageAlbums(owner, pictures, -1))
                        qFatal("album import did not start");
                });
            if (wanted(3))
                step[3] = longestStepOf([&] {
                    if (!dbp::importImageFolder(dbp::rootTopic(), 0, pictureFolder))
                        qFatal("folder import did not start");
                });
            if (wanted(4))
                step[4] = longestStepOf(
                    [&] { gui::replaceGlobalText(QStringLiteral("some"), QStringLiteral("any"), 3, -1); });
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            if (wanted(5))
                step[5] = longestStepOf([&] { gui::formatGlobalText(bold, 3, -1, true); });
            // The search of a text in every title and note (a few topics
            // have it), without the view that shows the list.
            if (wanted(6))
                step[6] = longestStepOf([&] { mainModel()->runSearch(QStringLiteral("topic 4242"), 3, -1); });
            // The list of every topic with a note (the view by type), its
            // selection without the view.
            if (wanted(7))
                step[7] = longestStepOf([&] { mainModel()->showTypeList(dbp::sk_NOTES); });
            // Edit / Delete of the top-level topic with the most topics
            // below it, asked without a box.
            if (wanted(8))
                step[8] = longestStepOf([&] {
                    ktTopic* largest = nullptr;
                    int most = -1;
                    for (ktItem* item : data.topLevel())
                        if (auto* t = dynamic_cast<ktTopic*>(item); t && t->countDescendants() > most) {
                            most = t->countDescendants();
                            largest = t;
                        }
                    if (!largest || !largest->remove(true))
                        qFatal("delete failed");
                });
            // Edit / Delete of a topic that holds every topic left, moved
            // under it first (not measured).
            if (wanted(9)) {
                auto* all = new ktTopic(QStringLiteral("all"), ktTopic::ft_TOPIC);
                if (NewItemStore::Stored != insertStored(dbp::rootTopic(), all, 0, all, 0, ktItem::pf_ALL))
                    qFatal("cannot store the topic that holds all");
                for (ktItem* item : data.topLevel()) {
                    bool refused = false;
                    if (item != all && !(ktTopic::of(item) && ktTopic::of(item)->isRecycleBin())
                        && !moveStored(item, all, -1, refused))
                        qFatal("cannot move a topic under all");
                }
                step[9] = longestStepOf([&] {
                    if (!all->remove(true))
                        qFatal("delete failed");
                });
            }
            const double rebuild = rebuildMs(*outlines[k]);
            if (r < 0)
                continue;
            samples.add("outline_rebuild_" + size, rebuild);
            for (int c = 0; c < 10; ++c)
                if (step[c] >= 0)
                    add(commands[c], size, step[c], rebuild);
        }
    std::printf("rounds %d count\n", rounds);
    for (int n : sizes) {
        const std::string size = std::to_string(n / 1000) + "k";
        samples.print("outline_rebuild_" + size, "ms");
        for (const std::string& c : names) {
            if (!samples.has(c + "_longest_gui_step_" + size))
                continue;
            samples.print(c + "_longest_gui_step_" + size, "ms");
            samples.print(c + "_step_vs_rebuild_" + size, "ratio");
        }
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
    benchjobs::regroupUnderAll(path);
    return path;
}

struct CloneRound {
    double longestStepMs = 0;
    double totalMs = 0;
    double commandMs = 0;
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
// of the file, as the window's command starts it, the event loop running
// until the job has ended: the longest step of the GUI thread as a 5 ms
// timer sees it, and the command's own step (what the window does before
// it returns to its loop).
CloneRound cloneAll(const QString& base)
{
    QTemporaryDir dir(benchDir() + QStringLiteral("/clone-round-XXXXXX"));
    benchjobs::copyTree(QFileInfo(base).absolutePath(), dir.path());
    if (!dbp::openDBFile(dir.filePath(QStringLiteral("v6-velmora.n8d"))))
        qFatal("no data database");
    ktItem* all = topicAll();
    const int children = dbp::rootTopic()->childCount();
    CloneRound r;
    QElapsedTimer total;
    total.start();
    bool placed = false;
    r.longestStepMs = longestStallOfJob(
        [&] {
            QElapsedTimer command;
            command.start();
            if (!dbp::startCloneJob(all, {}, [&placed](ktItem* clone) { placed = clone != nullptr; }))
                qFatal("clone did not start");
            r.commandMs = command.nsecsElapsed() / 1e6;
        },
        5);
    if (!placed)
        qFatal("clone failed");
    r.totalMs = total.nsecsElapsed() / 1e6;
    if (dbp::rootTopic()->childCount() != children + 1)
        qFatal("no clone placed");
    dbp::closeDataDB(false);
    return r;
}

void benchCloneStalls(const std::vector<int>& sizes)
{
    benchBesideRebuild(sizes, cloneDatabaseFor, [](const QString& file) {
        const CloneRound clone = cloneAll(file);
        return std::vector<Figure>{
            {"clone_longest_gui_step", clone.longestStepMs, "ms", "clone_step_vs_rebuild"},
            {"clone_command_step", clone.commandMs, "ms", "clone_command_step_vs_rebuild"},
            {"clone_total", clone.totalMs, "ms", ""}};
    });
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
    if (argc > 1 && QByteArray(argv[1]) == "commands") {
        std::vector<int> sizes;
        for (int i = 2; i < argc; ++i)
            sizes.push_back(std::max(1000, std::atoi(argv[i])));
        if (sizes.empty())
            sizes = {10000, 100000};
        benchCommandStalls(sizes);
        delete model;
        return 0;
    }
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
