// The data layer at outline sizes of 10,000 and 100,000 topics: loading a
// database beside a plain scan of the same rows, merging two copies with 1 %
// edits on each side (and a first sync), single edits beside a plain
// autocommit UPDATE, and the peak memory of a loaded database.
//
// Usage: bench_data [sizes...]   (default: 10000 100000)
// Environment: VLM_BENCH_DIR keeps the generated databases between runs
// (default: a folder in the system temporary folder).
// Prints one "name value unit" line per figure.
#include "db/a-db-utils.h"
#include "db/dbp-sync-info.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "snc/snc-resolve.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(msg));
        abort();
    }
}

void figure(const char* name, int size, double value, const char* unit)
{
    std::printf("%s_%dk %.3f %s\n", name, size / 1000, value, unit);
    std::fflush(stdout);
}

QString benchDir()
{
    const QString dir = qEnvironmentVariableIsSet("VLM_BENCH_DIR") ? qEnvironmentVariable("VLM_BENCH_DIR")
                                                                   : QDir::tempPath() + QStringLiteral("/vlm-bench");
    QDir().mkpath(dir);
    return dir;
}

void exec(QSqlQuery& q, const QVariantList& values)
{
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        qFatal("fill failed");
}

// About 1 KB of note HTML.
QString noteHtml(int i)
{
    QString body;
    for (int k = 0; body.size() < 900; ++k)
        body += QStringLiteral("<p>Line %1 of the note of topic %2, with <b>some</b> text.</p>").arg(k).arg(i);
    return QStringLiteral("<html><body>%1</body></html>").arg(body);
}

// A database of n topics three levels deep under the root, as a program
// that never synced it would leave it: every topic with a note, one in ten
// with an image row, one in fifty with a dependency link to an earlier
// topic of another branch; 2,000 words in five groups.
void generate(const QString& path, int n)
{
    {
        VlmDB db;
        if (!db.open(QStringLiteral("bench-gen"), path, false) || !db.verifyMetadata())
            qFatal("cannot make %s", qPrintable(path));
        QSqlDatabase& c = db.connection();
        c.transaction();
        QSqlQuery tree(c), note(c), image(c), link(c), group(c), word(c);
        tree.prepare(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, is_expanded, title, "
                                    "todo, todo_done, hotspot, color, retired, font_attr, mdc, mvc, outline_label, "
                                    "mod_time) VALUES(?, ?, ?, 1, 0, 0, ?, ?, 0, 0, ?, 0, 0, 4294967295, 4294967295, "
                                    "0, 1700000000)"));
        note.prepare(QStringLiteral("INSERT INTO vlm_notes(nid, oid, nindex, note_text, note_plain_text, mdc, mvc, "
                                    "mod_time) VALUES(?, ?, 1000, ?, ?, 4294967295, 4294967295, 1700000000)"));
        image.prepare(QStringLiteral("INSERT INTO vlm_images(im_id, oid, imindex, file_name, source_ref, mdc, mvc, "
                                     "mod_time) VALUES(?, ?, 1000, ?, '', 4294967295, 4294967295, 1700000000)"));
        link.prepare(QStringLiteral("INSERT INTO vlm_dlinks(dlid, oid, depend_oid, mdc) VALUES(?, ?, ?, 4294967295)"));
        group.prepare(QStringLiteral("INSERT INTO vlm_wgroups(wgid, gname, color, font_attr, active, mdc) "
                                     "VALUES(?, ?, 4278190097, 1, 1, 4294967295)"));
        word.prepare(QStringLiteral("INSERT INTO vlm_words(wgid, word, context, translation, mdc, mvc) "
                                    "VALUES(?, ?, ?, ?, 4294967295, 4294967295)"));
        const int top = 50, mid = 20;
        const int leavesPerMid = std::max(1, (n - top - top * mid) / (top * mid));
        int oid = 0, images = 0, links = 0;
        auto add = [&](int pid, int pindex) {
            ++oid;
            exec(tree, {oid, pid, pindex, QStringLiteral("Topic %1").arg(oid), oid % 7 == 0 ? 1 : 0, oid % 19});
            const QString html = noteHtml(oid);
            exec(note, {oid, oid, html, QStringLiteral("Note of topic %1").arg(oid)});
            if (oid % 10 == 0)
                exec(image, {++images, oid, QStringLiteral("img%1.png").arg(oid)});
            return oid;
        };
        std::vector<int> leaves;
        for (int t = 0; t < top && oid < n; ++t) {
            const int a = add(0, 1000 * (t + 1));
            for (int m = 0; m < mid && oid < n; ++m) {
                const int b = add(a, 1000 * (m + 1));
                for (int l = 0; l < leavesPerMid && oid < n; ++l)
                    leaves.push_back(add(b, 1000 * (l + 1)));
            }
        }
        while (oid < n) // whatever is left goes under the last branch
            leaves.push_back(add(oid, 1000));
        // Leaves of one branch depend on leaves of an earlier branch.
        for (size_t i = 50; i < leaves.size(); i += 50)
            exec(link, {++links, leaves[i], leaves[i - 37]});
        for (int g = 1; g <= 5; ++g) {
            exec(group, {g, QStringLiteral("Group %1").arg(g)});
            for (int w = 0; w < 400; ++w)
                exec(word, {g, QStringLiteral("word%1-%2").arg(g).arg(w), QStringLiteral("context"),
                            QStringLiteral("translation")});
        }
        if (!c.commit())
            qFatal("commit failed");
        db.close();
    }
}

QString databaseFor(int n)
{
    const QString path = benchDir() + QStringLiteral("/outline-%1.n8d").arg(n);
    if (!QFile::exists(path)) {
        QElapsedTimer t;
        t.start();
        generate(path, n);
        figure("generate", n, t.elapsed(), "ms");
    }
    return path;
}

bool openLoaded(VlmDB& db, const QString& connection, const QString& path)
{
    return db.open(connection, path, false) && db.verifyMetadata() && db.loadTree() && db.hasRoot();
}

// --- load ---------------------------------------------------------------------

QStringList g_loaderStatements;

int recordStatement(unsigned, void*, void*, void* text)
{
    const QString sql = QString::fromUtf8(static_cast<const char*>(text));
    if (sql.startsWith(QLatin1String("SELECT")))
        g_loaderStatements << sql;
    return 0;
}

// Runs the statements through the SQLite C API, reading every column of
// every row as the driver would.
double plainScan(const QString& path, const QStringList& statements)
{
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    QElapsedTimer t;
    t.start();
    qint64 sink = 0;
    for (const QString& sql : statements) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            continue; // statements with parameters are left out
        if (sqlite3_bind_parameter_count(st) > 0) {
            sqlite3_finalize(st);
            continue;
        }
        const int cols = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < cols; ++c)
                sink += sqlite3_column_bytes(st, c) + sqlite3_column_int(st, c);
        sqlite3_finalize(st);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    sqlite3_close(h);
    if (sink == 42)
        std::printf("\n");
    return ms;
}

double benchLoad(int n)
{
    const QString path = databaseFor(n);
    plainScan(path, {QStringLiteral("SELECT * FROM vlm_tree")}); // warm the page cache
    double best = 1e99;
    for (int run = 0; run < 3; ++run) {
        VlmDB db;
        QElapsedTimer t;
        t.start();
        if (!db.open(QStringLiteral("bench-load"), path, false))
            qFatal("open failed");
        const QVariant h = db.connection().driver()->handle();
        sqlite3* raw = *static_cast<sqlite3* const*>(h.constData());
        g_loaderStatements.clear();
        sqlite3_trace_v2(raw, SQLITE_TRACE_STMT, &recordStatement, nullptr);
        if (!db.verifyMetadata() || !db.loadTree())
            qFatal("load failed");
        best = std::min(best, t.nsecsElapsed() / 1e6);
        sqlite3_trace_v2(raw, 0, nullptr, nullptr);
        db.close();
    }
    double scan = 1e99;
    for (int run = 0; run < 3; ++run)
        scan = std::min(scan, plainScan(path, g_loaderStatements));
    figure("load", n, best, "ms");
    figure("load_plain_scan", n, scan, "ms");
    figure("load_vs_scan", n, best / scan, "ratio");
    return best;
}

// --- merge ----------------------------------------------------------------------

// Gives 1 % of the topics a new title, each edit stamped as the user's.
void editOnePercent(VlmDB& db, quint32 seed)
{
    QRandomGenerator rng(seed);
    snc::MemFindAllPipe all;
    db.root()->walkPipe(all);
    const int edits = std::max(1, int(all.items().size()) / 100);
    for (int i = 0; i < edits; ++i) {
        auto* item = static_cast<ktItem*>(all.items()[rng.bounded(quint32(all.items().size()))]);
        item->setTitle(QStringLiteral("edited %1 %2").arg(seed).arg(i));
    }
}

// loadMs: the load of one copy measured in this run (0: not measured, no
// ratio). Returns the first sync's time (0 when it was not run).
double benchMerge(int n, double loadMs)
{
    double firstSync = 0;
    const QString dir = benchDir();
    const QString local = dir + QStringLiteral("/merge-local-%1.n8d").arg(n);
    const QString remote = dir + QStringLiteral("/merge-remote-%1.n8d").arg(n);
    QFile::remove(local);
    QFile::remove(remote);
    const QString syncedLocal = local + QStringLiteral(".synced"), syncedRemote = remote + QStringLiteral(".synced");
    // VLM_BENCH_REUSE: start from the pair the last run synced (profiling).
    const bool reuse = qEnvironmentVariableIsSet("VLM_BENCH_REUSE") && QFile::exists(syncedLocal);
    if (reuse) {
        QFile::copy(syncedLocal, local);
        QFile::copy(syncedRemote, remote);
    } else {
        QFile::copy(databaseFor(n), local);
    }
    if (!reuse) {
        // The first sync towards an empty copy: every object is carried over.
        VlmDB a, b;
        if (!openLoaded(a, QStringLiteral("bench-local"), local) || !openLoaded(b, QStringLiteral("bench-remote"), remote))
            qFatal("open failed");
        snc::ResolutionRequestList requests;
        bool changes = false;
        QElapsedTimer t;
        t.start();
        if (qEnvironmentVariableIsSet("VLM_BENCH_TRACE"))
            snc::setSyncLogSink([&t](const QString& line) {
                std::fprintf(stderr, "%8.1f ms %s\n", t.nsecsElapsed() / 1e6, qPrintable(line.left(100)));
            });
        if (!dbp::mergeDatabaseCopies(&a, &b, &requests, &changes))
            qFatal("first sync failed");
        snc::setSyncLogSink({});
        firstSync = t.nsecsElapsed() / 1e6;
        figure("first_sync_with_writeback", n, firstSync, "ms");
        if (loadMs > 0)
            figure("first_sync_vs_load", n, firstSync / loadMs, "ratio");
        snc::releaseResolutionRequests(requests);
        a.close();
        b.close();
        QFile::remove(syncedLocal);
        QFile::remove(syncedRemote);
        QFile::copy(local, syncedLocal);
        QFile::copy(remote, syncedRemote);
    }
    {
        VlmDB a, b;
        if (!openLoaded(a, QStringLiteral("bench-local"), local) || !openLoaded(b, QStringLiteral("bench-remote"), remote))
            qFatal("open failed");
        editOnePercent(a, 1);
        editOnePercent(b, 2);
        snc::ResolutionRequestList requests;
        bool changes = false;
        QElapsedTimer t;
        t.start();
        if (qEnvironmentVariableIsSet("VLM_BENCH_TRACE"))
            snc::setSyncLogSink([&t](const QString& line) {
                std::fprintf(stderr, "%8.1f ms %s\n", t.nsecsElapsed() / 1e6, qPrintable(line.left(100)));
            });
        // The merge step of a sync as it runs: both merges, both write-backs
        // and both histories.
        const bool ok = dbp::mergeDatabaseCopies(&a, &b, &requests, &changes);
        snc::setSyncLogSink({});
        const double total = t.nsecsElapsed() / 1e6;
        if (!ok || !changes)
            qFatal("merge failed");
        snc::releaseResolutionRequests(requests);
        figure("merge_1pct_total", n, total, "ms");
        if (loadMs > 0)
            figure("merge_1pct_total_vs_load", n, total / loadMs, "ratio");
        a.close();
        b.close();
    }
    return firstSync;
}

// --- edit -------------------------------------------------------------------------

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void benchEdit(int n)
{
    const QString path = benchDir() + QStringLiteral("/edit-%1.n8d").arg(n);
    QFile::remove(path);
    QFile::copy(databaseFor(n), path);
    VlmDB db;
    if (!openLoaded(db, QStringLiteral("bench-edit"), path) || !db.root()->ensureRootRecord())
        qFatal("open failed");
    snc::MemFindAllPipe all;
    db.root()->walkPipe(all);
    std::vector<double> edit, plain;
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("UPDATE vlm_tree SET title=? WHERE oid=?"));
    for (int i = 0; i < 1000; ++i) {
        auto* item = static_cast<ktItem*>(all.items()[size_t(i * 7) % all.items().size()]);
        QElapsedTimer t;
        t.start();
        item->setTitle(QStringLiteral("title %1").arg(i));
        edit.push_back(t.nsecsElapsed() / 1e3);
        t.restart();
        q.addBindValue(QStringLiteral("plain %1").arg(i));
        q.addBindValue(item->id());
        if (!q.exec())
            qFatal("update failed");
        plain.push_back(t.nsecsElapsed() / 1e3);
    }
    figure("edit_median", n, median(edit), "us");
    figure("edit_plain_update_median", n, median(plain), "us");
    figure("edit_vs_plain_update", n, median(edit) / median(plain), "ratio");
    db.close();
}

// --- memory -------------------------------------------------------------------------

long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// In a fresh process, so that nothing else this program did counts.
int memoryChild(const QString& path)
{
    const long before = peakKb();
    VlmDB db;
    if (!openLoaded(db, QStringLiteral("bench-memory"), path))
        return 2;
    std::printf("%ld %ld\n", before, peakKb());
    db.close();
    return 0;
}

void benchMemory(int n)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-child"), databaseFor(n)});
    p.waitForFinished(600000);
    const QStringList v = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(' ');
    if (v.size() != 2)
        qFatal("memory child failed");
    figure("peak_memory_loaded", n, v[1].toDouble() / 1024.0, "MB");
    figure("peak_memory_process_before_load", n, v[0].toDouble() / 1024.0, "MB");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    qputenv("VLM_ROOT_DIR", benchDir().toUtf8());
    dbp::setMediaBaseDir(benchDir());
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--memory-child"))
        return memoryChild(args.value(1));

    std::vector<int> sizes;
    for (const QString& a : args)
        sizes.push_back(a.toInt());
    if (sizes.empty())
        sizes = {10000, 100000};
    // VLM_BENCH_ONLY=merge: the merge figures alone.
    if (qEnvironmentVariable("VLM_BENCH_ONLY") == QLatin1String("merge")) {
        for (int n : sizes)
            benchMerge(n, 0);
        return 0;
    }
    std::map<int, double> load, firstSync;
    for (int n : sizes)
        load[n] = benchLoad(n);
    if (load.count(10000) && load.count(100000))
        std::printf("load_100k_vs_10k %.3f ratio\n", load[100000] / load[10000]);
    for (int n : sizes) {
        firstSync[n] = benchMerge(n, load[n]);
        benchEdit(n);
        benchMemory(n);
    }
    if (firstSync[10000] > 0 && firstSync[100000] > 0)
        std::printf("first_sync_100k_vs_10k %.3f ratio\n", firstSync[100000] / firstSync[10000]);
    return 0;
}
