// The export and import jobs beside the load of the same database file:
// exporting a 10,000-topic branch that holds 1,000 images (tree, rows and
// image files of the new file), and importing a 50,000-topic file under a
// topic of an open data database (the file read, its tree copied and stored).
//
// The export is also timed on the same outline without image files: one
// folder and one file per image are most of its time on a disk.
//
// Usage: bench_jobs [export size] [import size]   (default: 10000 50000)
// Environment: VLM_BENCH_DIR keeps the generated databases between runs
// (default: a folder in the system temporary folder).
// Prints one "name value unit" line per figure.
#include "bench-main.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"
#include "sync/export-job.h"
#include "sync/import-job.h"

#include "bench-outline.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(benchmain::quietHandler);
    qputenv("VLM_ROOT_DIR", benchDir().toUtf8());
    dbp::installJobStarters();
    const int exportSize = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int importSize = argc > 2 ? QByteArray(argv[2]).toInt() : 50000;
    benchExport(exportSize);
    benchImport(importSize);
    return 0;
}
