// The whole sync procedure with a local folder, on the generated outline:
// a sync of an unchanged database (it must find nothing to do), and of one
// with 1 % of its topics renamed on each side. Both beside packing plus
// unpacking the same database file into an archive, measured in the same
// run; the goal for the unchanged sync is at most 3 times that.
//
// With "dialog", a first sync into an empty folder as the user starts it
// (not silent), with the status dialog shown and without any, at 2,000 and
// 10,000 topics (or the sizes given): the dialog shows every line of the
// merge's report, one per item copied, so it must take a line in constant
// time. The two take turns over VLM_BENCH_ROUNDS rounds (default 3) after
// a warm-up; the ratio is the median of the ratios within the rounds.
//
// Usage: bench_sync [topics]   (default: 100000)
//        bench_sync dialog [topics...]
// Environment: VLM_BENCH_DIR keeps the generated database (shared with the
// other benchmarks). Prints one "name value unit" line per figure; each
// time is the median of three runs.
#include "bench-main.h"
#include "bench-outline.h"

#include "db/dbp-lifecycle.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "frame/app-paths.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "snc/snc-tree.h"
#include "sync/sync-archive.h"
#include "sync/sync-controller.h"
#include "sync/sync-state.h"
#include "app/sync-status-dlg.h"
#include "bench-prompter.h"
#include "frame/sync-status-view.h"
#include "bench-rounds.h"

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// The generated outline makes the loader and the merge report a few links
// they refuse, at every load; only a fatal message is shown.
void sync(const QString& folder, bool expectInSync)
{
    dbp::startLocalSync(folder, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!dbp::lastSyncSucceeded() || dbp::lastSyncWasInSync() != expectInSync)
        qFatal("the sync did not go as expected (succeeded %d, in sync %d)", dbp::lastSyncSucceeded(),
               dbp::lastSyncWasInSync());
}

// Renames 1 % of the topics of a loaded database in one unit of work.
void renameOnePercent(VlmDB& db, quint64 seed)
{
    QRandomGenerator rng(seed);
    snc::MemFindAllPipe all;
    db.root()->walkPipe(all);
    const int edits = std::max(1, int(all.items().size()) / 100);
    dbp::SqlTransaction unit(db.connection());
    for (int i = 0; i < edits; ++i) {
        auto* item = static_cast<ktItem*>(all.items()[rng.bounded(quint32(all.items().size()))]);
        item->setTitle(QStringLiteral("edited %1 %2").arg(seed).arg(i));
    }
    if (!unit.commit())
        qFatal("edits not stored");
}

// The same on the archive in the sync folder, as another installation would.
void renameRemoteOnePercent(const QString& archive, const QString& work, quint64 seed)
{
    const QString file = work + QStringLiteral("/remote-edit.n8d");
    QFile::remove(file);
    VlmDB db;
    if (!dbp::uncompressArchive(archive, file) || !db.open(QStringLiteral("bench-remote-edit"), file, false)
        || !db.verifyMetadata() || !db.loadTree())
        qFatal("cannot open the remote copy");
    renameOnePercent(db, seed);
    db.close();
    if (!dbp::compressArchive(file, archive))
        qFatal("cannot pack the remote copy");
}

// The status dialog as the program shows it, but the modal dialog of a
// successful end is not opened (nobody would close it).
class DialogWithoutResult : public dbp::SyncStatusView {
public:
    explicit DialogWithoutResult(dbp::SyncStatusView* shown) : m_shown(shown) {}
    bool isOpen() const override { return m_shown->isOpen(); }
    void open() override { m_shown->open(); }
    void appendLine(const QString& text) override { m_shown->appendLine(text); }
    void setStatusText(const QString& text) override { m_shown->setStatusText(text); }
    void setProgress(int value) override { m_shown->setProgress(value); }
    void setNetProgress(int value) override { m_shown->setNetProgress(value); }
    void close() override { m_shown->close(); }
    void showSuccess(const QString&) override {}

private:
    dbp::SyncStatusView* m_shown;
};

// One first sync of the generated outline of n topics into an empty
// folder, started as the user starts it; the dialog shown or not. The time
// from the start to the end of the result.
double firstSyncMs(int n, dbp::SyncStatusView* view)
{
    const QString source = benchdb::outlineFile(n);
    QTemporaryDir root(benchdb::benchDir() + QStringLiteral("/sync-dialog-XXXXXX"));
    const QString data = root.filePath(QStringLiteral("data"));
    const QString remote = root.filePath(QStringLiteral("remote"));
    if (!QDir().mkpath(data) || !QDir().mkpath(remote) || !QFile::copy(source, data + QStringLiteral("/v6-velmora.n8d")))
        qFatal("cannot prepare %s", qPrintable(root.path()));
    qputenv("VLM_ROOT_DIR", data.toUtf8());
    dbp::resetAppDataRootDir();
    dbp::resetWellKnownPaths();
    dbp::setInstallDirOverride(root.path());
    if (!dbp::switchToDB(QStringLiteral("default")))
        qFatal("cannot open the database");
    dbp::setSyncStatusView(view);
    QElapsedTimer t;
    t.start();
    dbp::startLocalSync(remote, false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double ms = t.nsecsElapsed() / 1e6;
    if (!dbp::lastSyncSucceeded() || dbp::lastSyncWasInSync())
        qFatal("the first sync did not go through");
    dbp::setSyncStatusView(nullptr);
    QApplication::processEvents();
    dbp::closeDataDB(false);
    dbp::setInstallDirOverride(QString());
    return ms;
}

int benchSyncDialog(int argc, char** argv)
{
    benchmain::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    qInstallMessageHandler(benchmain::quietHandler);
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(100, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {2000, 10000};
    installSyncStatusDialogs();
    DialogWithoutResult dialog(dbp::syncStatusView());
    dbp::setSyncStatusView(nullptr);
    YesPrompter yes;
    firstSyncMs(sizes.front(), nullptr);
    const int rounds = benchrounds::roundsFromEnvironment(3);
    benchrounds::Samples samples;
    for (int r = 0; r < rounds; ++r)
        for (int n : sizes) {
            const std::string size = std::to_string(n / 1000) + "k";
            const double without = firstSyncMs(n, nullptr);
            const double with = firstSyncMs(n, &dialog);
            samples.add("sync_first_without_dialog_" + size, without);
            samples.add("sync_first_with_dialog_" + size, with);
            samples.add("sync_first_dialog_vs_without_" + size, with / without);
        }
    std::printf("rounds %d count\n", rounds);
    for (int n : sizes) {
        const std::string size = std::to_string(n / 1000) + "k";
        samples.print("sync_first_without_dialog_" + size, "ms");
        samples.print("sync_first_with_dialog_" + size, "ms");
        samples.print("sync_first_dialog_vs_without_" + size, "ratio");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "dialog")
        return benchSyncDialog(argc, argv);
    using benchdb::figure;
    using benchdb::medianMs;
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(benchmain::quietHandler);
    const int n = benchdb::topicsArgument(argc, argv);
    const QString source = benchdb::outlineFile(n);

    QTemporaryDir root(benchdb::benchDir() + QStringLiteral("/sync-XXXXXX"));
    const QString data = root.filePath(QStringLiteral("data"));
    const QString remote = root.filePath(QStringLiteral("remote"));
    const QString work = root.path();
    if (!QDir().mkpath(data) || !QDir().mkpath(remote) || !QFile::copy(source, data + QStringLiteral("/v6-velmora.n8d")))
        qFatal("cannot prepare %s", qPrintable(root.path()));
    qputenv("VLM_ROOT_DIR", data.toUtf8());
    dbp::setInstallDirOverride(work);
    if (!dbp::switchToDB(QStringLiteral("default")))
        qFatal("cannot open the database");

    // The baseline: the data file packed into an archive and unpacked again.
    const QString dataFile = data + QStringLiteral("/v6-velmora.n8d");
    const QString packed = work + QStringLiteral("/baseline.nvz");
    const QString unpacked = work + QStringLiteral("/baseline.n8d");
    const double packUnpack = medianMs(3, [&] {
        if (!dbp::compressArchive(dataFile, packed) || !dbp::uncompressArchive(packed, unpacked))
            qFatal("baseline failed");
    });
    figure("sync_pack_unpack", n, packUnpack, "ms");

    // The first sync carries everything into the empty folder.
    QElapsedTimer first;
    first.start();
    sync(remote, false);
    figure("sync_first", n, first.nsecsElapsed() / 1e6, "ms");

    const double unchanged = medianMs(3, [&] { sync(remote, true); });
    figure("sync_unchanged", n, unchanged, "ms");
    figure("sync_unchanged_vs_pack_unpack", n, unchanged / packUnpack, "ratio");

    quint64 seed = 1;
    const double edited = medianMs(3, [&] { sync(remote, false); }, [&] {
        renameOnePercent(*dbp::dataDB(), ++seed);
        renameRemoteOnePercent(remote + QStringLiteral("/v6-velmora.nvz"), work, ++seed);
    });
    figure("sync_1pct_each_side", n, edited, "ms");
    figure("sync_1pct_each_side_vs_pack_unpack", n, edited / packUnpack, "ratio");

    dbp::closeDataDB(false);
    dbp::setInstallDirOverride(QString());
    return 0;
}
