// The data layer at outline sizes of 10,000 and 100,000 topics: loading a
// database beside a plain scan of the same rows, a first sync into an empty
// copy beside the same writes done by SQLite alone, merging two copies with
// 1 % edits on each side (each also beside the time spent inside SQLite's
// statements), single edits beside a plain autocommit UPDATE, and the peak
// memory of a loaded database.
//
// The machine is shared: after a warm-up round that is not counted, the
// sizes and both sides of every ratio take turns round by round (each round
// starting with another size, the two sides of a ratio swapping their order
// every round), so a spell of load falls on all of them alike. A figure is
// the median over the rounds, a ratio the median of the ratios within each
// round, and each is printed with its spread (largest minus smallest).
//
// Usage: bench_data [sizes...]   (default: 10000 100000)
// Environment: VLM_BENCH_DIR keeps the generated databases between runs
// (default: a folder in the system temporary folder); VLM_BENCH_ROUNDS
// sets the rounds (default 5); VLM_BENCH_ONLY=load, first or merge runs that
// part alone, for a profiler; VLM_BENCH_CLOCK=cpu times each step by the
// CPU time of its thread instead of the wall clock (for a crowded machine);
// VLM_BENCH_STATEMENTS prints SQLite's time per statement of every merge
// (stderr), VLM_BENCH_TRACE the sync log with times.
// Prints one "name value unit" line per figure.
#include "bench-main.h"
#include "bench-memory.h"
#include "bench-rounds.h"
#include "db/db-paths.h"
#include "db/dbp-sql.h"
#include "db/dbp-sync-info.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "snc/snc-resolve.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include "bench-outline.h"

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
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

using benchdb::benchDir;
using benchdb::figure;
using benchdb::generate;

using benchrounds::Samples;

// Rounds counted after the warm-up.
constexpr int kRounds = 5;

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
    benchrounds::StepClock t;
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

// What SQLite alone needs for the writes of a first sync, with no model
// around it: every object of the source gets its identity and counters
// rewritten, and every row is inserted into an empty copy, all through
// statements prepared once, the values already in memory, one transaction
// per file; the note texts are read once, as the merge must read them. A
// first sync cannot go below this in this file format.
double sqliteFloor(const QString& source, const QString& emptyCopy)
{
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    if (sqlite3_open_v2(source.toUtf8().constData(), &src, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_open_v2(emptyCopy.toUtf8().constData(), &dst, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("cannot open the floor copies");
    const auto exec = [](sqlite3* h, const char* sql) {
        if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("floor: %s: %s", sql, sqlite3_errmsg(h));
    };
    // The same page cache, and commits without the flush, as the merge
    // gives its copies.
    for (sqlite3* h : {src, dst}) {
        exec(h, "PRAGMA cache_size=-32768");
        exec(h, "PRAGMA synchronous=OFF");
    }
    struct Table {
        const char* name;
        const char* key;
        bool withMvc;
    };
    const Table tables[] = {{"vlm_tree", "oid", true},     {"vlm_notes", "nid", true},  {"vlm_images", "im_id", true},
                            {"vlm_dlinks", "dlid", false}, {"vlm_words", "wid", true},  {"vlm_wgroups", "wgid", false}};
    // The rows, read before the clock runs (the merge has them in memory).
    struct Rows {
        std::vector<std::string> columns;
        std::vector<std::vector<sqlite3_value*>> rows;
    };
    std::vector<Rows> data;
    for (const Table& t : tables) {
        Rows r;
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("SELECT * FROM ") + t.name;
        if (sqlite3_prepare_v2(src, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            qFatal("floor: %s", sqlite3_errmsg(src));
        const int cols = sqlite3_column_count(st);
        for (int c = 0; c < cols; ++c)
            r.columns.push_back(sqlite3_column_name(st, c));
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<sqlite3_value*> row;
            for (int c = 0; c < cols; ++c)
                row.push_back(sqlite3_value_dup(sqlite3_column_value(st, c)));
            r.rows.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        data.push_back(std::move(r));
    }
    benchrounds::StepClock clock;
    qint64 sink = 0;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(src, "SELECT nid, note_text, note_plain_text FROM vlm_notes", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            sink += sqlite3_column_bytes(st, 1) + sqlite3_column_bytes(st, 2);
        sqlite3_finalize(st);
    }
    exec(src, "BEGIN");
    exec(dst, "BEGIN");
    for (size_t i = 0; i < std::size(tables); ++i) {
        const Table& t = tables[i];
        const Rows& r = data[i];
        const std::string update = std::string("UPDATE ") + t.name + " SET syid=?, mdc=?" + (t.withMvc ? ", mvc=?" : "")
            + " WHERE " + t.key + "=?";
        std::string names, marks;
        for (const std::string& c : r.columns) {
            names += (names.empty() ? "" : ", ") + c;
            marks += marks.empty() ? "?" : ", ?";
        }
        const std::string insert = std::string("INSERT INTO ") + t.name + "(" + names + ") VALUES(" + marks + ")";
        sqlite3_stmt* up = nullptr;
        sqlite3_stmt* in = nullptr;
        if (sqlite3_prepare_v2(src, update.c_str(), -1, &up, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(dst, insert.c_str(), -1, &in, nullptr) != SQLITE_OK)
            qFatal("floor: prepare failed");
        qint64 counter = 1;
        for (const auto& row : r.rows) {
            const std::string syid = "1A972AB9-1A972AB9-" + std::to_string(counter);
            int k = 1;
            sqlite3_bind_text(up, k++, syid.c_str(), int(syid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(up, k++, 2);
            if (t.withMvc)
                sqlite3_bind_int64(up, k++, 2);
            sqlite3_bind_value(up, k, row[0]);
            if (sqlite3_step(up) != SQLITE_DONE)
                qFatal("floor: update failed");
            sqlite3_reset(up);
            for (size_t c = 0; c < row.size(); ++c)
                sqlite3_bind_value(in, int(c) + 1, row[c]);
            if (sqlite3_step(in) != SQLITE_DONE)
                qFatal("floor: insert failed: %s", sqlite3_errmsg(dst));
            sqlite3_reset(in);
            ++counter;
        }
        sqlite3_finalize(up);
        sqlite3_finalize(in);
    }
    exec(src, "COMMIT");
    exec(dst, "COMMIT");
    const double ms = clock.nsecsElapsed() / 1e6;
    for (auto& r : data)
        for (auto& row : r.rows)
            for (sqlite3_value* v : row)
                sqlite3_value_free(v);
    sqlite3_close(src);
    sqlite3_close(dst);
    if (sink == 42)
        std::printf("\n");
    return ms;
}

// The time SQLite spends running statements on the traced connections:
// what a merge could not go below whatever the code around it does.
class SqliteTime {
public:
    void watch(VlmDB& db)
    {
        const QVariant h = db.connection().driver()->handle();
        sqlite3* raw = *static_cast<sqlite3* const*>(h.constData());
        sqlite3_trace_v2(raw, SQLITE_TRACE_PROFILE, &SqliteTime::profile, this);
        m_handles.push_back(raw);
    }
    // Before the connections close.
    void stop()
    {
        for (sqlite3* h : m_handles)
            sqlite3_trace_v2(h, 0, nullptr, nullptr);
        m_handles.clear();
        std::vector<std::pair<double, std::string>> heaviest;
        for (const auto& [text, figures] : m_statements)
            heaviest.emplace_back(figures.second, std::to_string(figures.first) + "x " + text.substr(0, 110));
        std::sort(heaviest.rbegin(), heaviest.rend());
        for (size_t i = 0; i < heaviest.size() && i < 25; ++i)
            std::fprintf(stderr, "%9.1f ms %s\n", heaviest[i].first / 1e6, heaviest[i].second.c_str());
        m_statements.clear();
    }
    double ms() const { return m_ns / 1e6; }

private:
    static int profile(unsigned, void* self, void* statement, void* ns)
    {
        auto* me = static_cast<SqliteTime*>(self);
        const double t = double(*static_cast<sqlite3_int64*>(ns));
        me->m_ns += t;
        if (me->m_perStatement) {
            std::string text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            const size_t unit = text.find("vlm_unit_"); // savepoints: one line for all
            if (unit != std::string::npos)
                text.resize(unit + 9);
            auto& [count, total] = me->m_statements[text];
            ++count;
            total += t;
        }
        return 0;
    }
    std::vector<sqlite3*> m_handles;
    double m_ns = 0;
    // VLM_BENCH_STATEMENTS: the time of each statement text, printed to
    // stderr at stop (the heaviest first).
    const bool m_perStatement = qEnvironmentVariableIsSet("VLM_BENCH_STATEMENTS");
    std::map<std::string, std::pair<long, double>> m_statements;
};

// --- one size's files and its timed steps ------------------------------------------

struct Timed {
    double ms = 0;
    double inSqlite = 0;
};

void freshCopy(const QString& from, const QString& to)
{
    QFile::remove(to);
    if (!from.isEmpty() && !QFile::copy(from, to))
        qFatal("cannot copy %s", qPrintable(from));
}

class Sized {
public:
    explicit Sized(int n) : m_n(n), m_source(databaseFor(n))
    {
        const QString dir = benchDir();
        m_local = dir + QStringLiteral("/merge-local-%1.n8d").arg(n);
        m_remote = dir + QStringLiteral("/merge-remote-%1.n8d").arg(n);
        m_syncedLocal = m_local + QStringLiteral(".synced");
        m_syncedRemote = m_remote + QStringLiteral(".synced");
        m_floorLocal = dir + QStringLiteral("/floor-local-%1.n8d").arg(n);
        m_floorRemote = dir + QStringLiteral("/floor-remote-%1.n8d").arg(n);
    }
    ~Sized()
    {
        for (const QString& f : {m_local, m_remote, m_floorLocal, m_floorRemote})
            QFile::remove(f);
    }
    Sized(const Sized&) = delete;
    Sized& operator=(const Sized&) = delete;

    int size() const { return m_n; }

    // Open, check and load of the tree; the first load records the loader's
    // statements for the plain scan.
    double load()
    {
        VlmDB db;
        benchrounds::StepClock t;
        if (!db.open(QStringLiteral("bench-load"), m_source, false))
            qFatal("open failed");
        sqlite3* raw = nullptr;
        if (m_statements.isEmpty()) {
            raw = dbp::sqliteHandle(db.connection());
            g_loaderStatements.clear();
            sqlite3_trace_v2(raw, SQLITE_TRACE_STMT, &recordStatement, nullptr);
        }
        if (!db.verifyMetadata() || !db.loadTree())
            qFatal("load failed");
        const double ms = t.nsecsElapsed() / 1e6;
        if (raw) {
            sqlite3_trace_v2(raw, 0, nullptr, nullptr);
            m_statements = g_loaderStatements;
        }
        db.close();
        return ms;
    }

    double scan() const { return plainScan(m_source, m_statements); }

    // The first sync's writes by SQLite alone, on copies of the same two
    // files as the first sync starts from.
    double floor()
    {
        freshCopy(m_source, m_floorLocal);
        makeEmpty(m_floorRemote);
        return sqliteFloor(m_floorLocal, m_floorRemote);
    }

    // The first sync towards an empty copy: every object is carried over.
    // The first one run keeps its pair for the merges.
    Timed firstSync()
    {
        freshCopy(m_source, m_local);
        freshCopy(QString(), m_remote);
        const Timed t = timedMerge([](VlmDB&, VlmDB&) {}, false);
        if (!QFile::exists(m_syncedLocal)) {
            freshCopy(m_local, m_syncedLocal);
            freshCopy(m_remote, m_syncedRemote);
        }
        return t;
    }

    // A merge of the synced pair with 1 % of the topics renamed on each side.
    Timed merge()
    {
        if (!QFile::exists(m_syncedLocal))
            firstSync();
        freshCopy(m_syncedLocal, m_local);
        freshCopy(m_syncedRemote, m_remote);
        return timedMerge(
            [](VlmDB& a, VlmDB& b) {
                editOnePercent(a, 1);
                editOnePercent(b, 2);
            },
            true);
    }

    // The sanity test a merge must run before its passes, alone, on the
    // pair the merge above starts from: every node of both trees checked,
    // bound to its copy and entered in the SYID indexes, each object linked
    // to its counterpart. With SQLite's part of the merge it is what any
    // merge of these copies costs before its passes do anything.
    double sanityTest()
    {
        if (!QFile::exists(m_syncedLocal))
            firstSync();
        freshCopy(m_syncedLocal, m_local);
        freshCopy(m_syncedRemote, m_remote);
        VlmDB a, b;
        if (!openLoaded(a, QStringLiteral("bench-local"), m_local)
            || !openLoaded(b, QStringLiteral("bench-remote"), m_remote))
            qFatal("open failed");
        editOnePercent(a, 1);
        editOnePercent(b, 2);
        // The image rows, which the merge reads before it (and counts
        // inside SQLite).
        a.preloadForMerge();
        b.preloadForMerge();
        snc::SyncProcessor proc;
        proc.thisDb = proc.localDb = a.syncDB();
        proc.otherDb = proc.remoteDb = b.syncDB();
        proc.thisPersistantDB = &a;
        proc.otherPersistantDB = &b;
        proc.thisSyncedCounter = quint32(proc.remoteDb->hist_mod_counter_of_db(proc.localDb));
        proc.otherSyncedCounter = quint32(proc.localDb->hist_mod_counter_of_db(proc.remoteDb));
        snc::setChangeTracking(false);
        benchrounds::StepClock t;
        const bool ok = proc.sanityTest(false);
        const double ms = t.nsecsElapsed() / 1e6;
        proc.localDb->clearIndexes();
        proc.remoteDb->clearIndexes();
        snc::setChangeTracking(true);
        if (!ok)
            qFatal("sanity test failed");
        a.close();
        b.close();
        return ms;
    }

    // The synced pair of an earlier run is not reused: the generator may
    // have changed.
    void forgetSyncedPair()
    {
        QFile::remove(m_syncedLocal);
        QFile::remove(m_syncedRemote);
    }

private:
    static void makeEmpty(const QString& path)
    {
        freshCopy(QString(), path);
        VlmDB empty;
        if (!empty.open(QStringLiteral("bench-floor"), path, false) || !empty.verifyMetadata())
            qFatal("cannot make the empty copy");
        empty.close();
    }

    // The merge step of a sync as it runs (both merges, both write-backs
    // and both histories), timed as a whole and inside SQLite; edit may
    // change the loaded copies first (not timed).
    Timed timedMerge(const std::function<void(VlmDB&, VlmDB&)>& edit, bool expectChanges)
    {
        VlmDB a, b;
        if (!openLoaded(a, QStringLiteral("bench-local"), m_local)
            || !openLoaded(b, QStringLiteral("bench-remote"), m_remote))
            qFatal("open failed");
        edit(a, b);
        snc::ResolutionRequestList requests;
        bool changes = false;
        SqliteTime inSqlite;
        inSqlite.watch(a);
        inSqlite.watch(b);
        benchrounds::StepClock t;
        if (qEnvironmentVariableIsSet("VLM_BENCH_TRACE"))
            snc::setSyncLogSink([&t](const QString& line) {
                std::fprintf(stderr, "%8.1f ms %s\n", t.nsecsElapsed() / 1e6, qPrintable(line.left(100)));
            });
        const bool ok = dbp::mergeDatabaseCopies(&a, &b, &requests, &changes);
        const double ms = t.nsecsElapsed() / 1e6;
        inSqlite.stop();
        snc::setSyncLogSink({});
        if (!ok || (expectChanges && !changes))
            qFatal("merge failed");
        snc::releaseResolutionRequests(requests);
        a.close();
        b.close();
        return {ms, inSqlite.ms()};
    }

    int m_n;
    QString m_source;
    QStringList m_statements;
    QString m_local, m_remote, m_syncedLocal, m_syncedRemote, m_floorLocal, m_floorRemote;
};

// "name_10k"
std::string tag(const char* name, int n)
{
    return std::string(name) + "_" + std::to_string(n / 1000) + "k";
}

// Runs a and b in this order in even rounds and the other way in odd ones.
template <class A, class B>
void alternate(int round, A a, B b)
{
    if (round % 2 == 0) {
        a();
        b();
    } else {
        b();
        a();
    }
}

// One round over every size; the figures go into s unless it is null
// (the warm-up). What tells which parts run: "load", "first", "merge" or
// empty for all.
void runRound(int round, std::vector<std::unique_ptr<Sized>>& sizes, const QString& what, Samples* s)
{
    const bool all = what.isEmpty();
    std::map<int, double> loadOf, firstOf;
    for (size_t k = 0; k < sizes.size(); ++k) {
        Sized& z = *sizes[(size_t(round) + k) % sizes.size()];
        const int n = z.size();
        const auto add = [&](const char* name, double v) {
            if (s)
                s->add(tag(name, n), v);
        };
        double load = 0, scan = 0;
        if (all || what == QLatin1String("load")) {
            if (!s)
                z.load(); // records the statements the scan runs
            alternate(round, [&] { load = z.load(); }, [&] { scan = z.scan(); });
            loadOf[n] = load;
            add("load", load);
            add("load_plain_scan", scan);
            add("load_vs_scan", load / scan);
        }
        if (all || what == QLatin1String("first")) {
            double floorMs = 0;
            Timed first;
            alternate(round, [&] { first = z.firstSync(); }, [&] { floorMs = z.floor(); });
            firstOf[n] = first.ms;
            add("first_sync_with_writeback", first.ms);
            add("first_sync_inside_sqlite", first.inSqlite);
            add("first_sync_sqlite_floor", floorMs);
            add("first_sync_vs_sqlite_floor", first.ms / floorMs);
            if (load > 0) {
                add("first_sync_vs_load", first.ms / load);
                add("first_sync_sqlite_floor_vs_load", floorMs / load);
            }
        }
        if (all || what == QLatin1String("merge")) {
            Timed merge;
            double sanity = 0;
            alternate(round, [&] { merge = z.merge(); }, [&] { sanity = z.sanityTest(); });
            add("merge_1pct_total", merge.ms);
            add("merge_1pct_inside_sqlite", merge.inSqlite);
            add("merge_1pct_sanity_test", sanity);
            if (load > 0) {
                add("merge_1pct_total_vs_load", merge.ms / load);
                add("merge_1pct_inside_sqlite_vs_load", merge.inSqlite / load);
                add("merge_1pct_sanity_test_vs_load", sanity / load);
                add("merge_1pct_sanity_and_sqlite_vs_load", (sanity + merge.inSqlite) / load);
            }
        }
    }
    if (s && loadOf.count(10000) && loadOf.count(100000))
        s->add("load_100k_vs_10k", loadOf[100000] / loadOf[10000]);
    if (s && firstOf.count(10000) && firstOf.count(100000))
        s->add("first_sync_100k_vs_10k", firstOf[100000] / firstOf[10000]);
}

void printFigures(const Samples& s, const std::vector<int>& sizes)
{
    const std::pair<const char*, const char*> perSize[] = {
        {"load", "ms"},
        {"load_plain_scan", "ms"},
        {"load_vs_scan", "ratio"},
        {"first_sync_with_writeback", "ms"},
        {"first_sync_inside_sqlite", "ms"},
        {"first_sync_sqlite_floor", "ms"},
        {"first_sync_vs_sqlite_floor", "ratio"},
        {"first_sync_vs_load", "ratio"},
        {"first_sync_sqlite_floor_vs_load", "ratio"},
        {"merge_1pct_total", "ms"},
        {"merge_1pct_inside_sqlite", "ms"},
        {"merge_1pct_total_vs_load", "ratio"},
        {"merge_1pct_inside_sqlite_vs_load", "ratio"},
        {"merge_1pct_sanity_test", "ms"},
        {"merge_1pct_sanity_test_vs_load", "ratio"},
        {"merge_1pct_sanity_and_sqlite_vs_load", "ratio"},
    };
    for (int n : sizes)
        for (const auto& [name, unit] : perSize)
            s.print(tag(name, n), unit);
    s.print("load_100k_vs_10k", "ratio");
    s.print("first_sync_100k_vs_10k", "ratio");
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
    return long(benchmem::statusKb("VmHWM:"));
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
    qInstallMessageHandler(benchmain::quietHandler);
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
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    const QString only = qEnvironmentVariable("VLM_BENCH_ONLY");
    const int rounds = benchrounds::roundsFromEnvironment(kRounds);

    std::vector<std::unique_ptr<Sized>> subjects;
    for (int n : sizes) {
        subjects.push_back(std::make_unique<Sized>(n));
        // VLM_BENCH_REUSE: merges start from the pair an earlier run synced.
        if (!qEnvironmentVariableIsSet("VLM_BENCH_REUSE"))
            subjects.back()->forgetSyncedPair();
    }
    // The warm-up fills the page cache, makes the synced pairs and records
    // the loader's statements.
    runRound(0, subjects, only, nullptr);
    Samples samples;
    for (int r = 0; r < rounds; ++r)
        runRound(r, subjects, only, &samples);
    std::printf("rounds %d count\n", rounds);
    printFigures(samples, sizes);
    if (!only.isEmpty())
        return 0;
    for (int n : sizes) {
        benchEdit(n);
        benchMemory(n);
    }
    return 0;
}
