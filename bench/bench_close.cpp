// A close of the main window from the window system while a job runs, at
// 10,000 and 100,000 topics: how long the window takes to answer it (the
// question about the job, or the window gone when no job holds the slot
// yet), and how long after the answer Yes the window is gone (the job
// stopped, the database closed).
//
// The jobs a user starts on the whole outline, each in a fresh copy of the
// outline with its picture files, one topic "all" holding every topic:
// Edit / Clone and Edit / Delete of "all", File / Backup, File / Export
// selected of "all", File / Import Velmora Data of a file of as many
// topics, the global replace and format over every note, 20 pictures into
// an album, File / Import Images Directory of a folder of 20 pictures. The
// close comes a while after the command (VLM_BENCH_CLOSE_AFTER_MS, default
// 400 ms); a job that had ended by then prints -1.
//
// Usage: bench_close [sizes...]   (default: 10000 100000)
// Environment: VLM_BENCH_DIR keeps the generated files between runs;
// VLM_BENCH_JOBS (names separated by commas: clone, delete, backup,
// export, import, replace, format, album, folder) runs some.
// Prints "close_answered_<job>_<n>k ms" and "close_gone_after_yes_<job>_<n>k
// ms" lines.
#include "bench-job-files.h"
#include "bench-main.h"
#include "bench-outline.h"

#include "app/global-text.h"
#include "app/vlm-application.h"
#include "db/dbp-lifecycle.h"
#include "frame/installation-id.h"
#include "frame/prompter.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"
#include "sync/clone-job.h"
#include "sync/export-job.h"
#include "sync/image-import-job.h"
#include "sync/import-job.h"
#include "vlm-resources.h"
#include "window/main-window.h"
#include "window/program-services.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QTimer>
#include <QThread>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using benchdb::benchDir;

// A user who lets every command go on and answers the close's question with
// Yes: its time is noted. Files and folders come from a queue.
class ClosePrompter : public dbp::Prompter {
public:
    QStringList files;
    QElapsedTimer* clock = nullptr;
    qint64 askedAt = -1;
    qint64 answeredAt = -1;

    void message(const QString&) override {}
    void errorBox(const QString& m) override { std::fprintf(stderr, "error box: %s\n", qPrintable(m)); }
    Button question(const QString&, const QString& text, int buttons, Button) override
    {
        if (text.startsWith(QLatin1String("Background job")) && clock) {
            askedAt = clock->nsecsElapsed();
            answeredAt = askedAt;
        }
        return (buttons & Yes) ? Yes : Ok;
    }
    int choice(const QStringList&, int current, const QString&) override { return current; }
    int comboChoice(const QStringList&, int current, const QString&, const QStringList&) override { return current; }
    QString edit(const QString& text, const QString&, bool) override { return text; }
    QString password(const QString&, const QString&) override { return QString(); }
    QString fileDialog(const QString&, const QString&, const QString&, const QString&) override
    {
        return files.isEmpty() ? QString() : files.takeFirst();
    }
    int popupMenu(const QStringList&) override { return -1; }
};

// The outline of n topics with a picture file for each image row and one
// top topic "all" holding every topic, as a data folder: the database and
// its "mp" folder. Made once.
QString dataFolderFor(int n)
{
    const QString folder = benchDir() + QStringLiteral("/close-%1").arg(n);
    const QString path = folder + QStringLiteral("/v6-velmora.n8d");
    if (QFile::exists(path))
        return folder;
    QDir().mkpath(folder);
    benchdb::generate(path, n);
    benchjobs::regroupUnderAll(path);
    benchjobs::writePictureFiles(path);
    return folder;
}

ktTopic* topicAll()
{
    for (snc::cit* c : dbp::rootTopic()->children())
        if (static_cast<ktItem*>(c)->title() == QLatin1String("all"))
            return static_cast<ktTopic*>(c);
    qFatal("no topic 'all'");
    return nullptr;
}

struct Close {
    double answeredMs = -1;
    double goneAfterYesMs = -1;
};

// One run: the program's window on a fresh copy of the data folder, the
// command, the close after the delay; the loop runs until the window is
// gone.
Close closeDuring(const QString& job, int n, int delayMs)
{
    QTemporaryDir root(benchDir() + QStringLiteral("/close-round-XXXXXX"));
    benchjobs::copyTree(dataFolderFor(n), root.path());
    qputenv("VLM_ROOT_DIR", (root.path() + QLatin1Char('/')).toUtf8());
    dbp::resetAppDataRootDir();
    {
        QSettings ini(AppSettings::settingsFilePath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("web-welcome"), 0);
    }
    dbp::resetInstallationId();
    ClosePrompter prompter;
    dbp::setPrompter(&prompter);
    auto* window = new MainWindow;
    window->show();
    QElapsedTimer wait;
    wait.start();
    while (!(window->isMaximized() && window->policy() != -1) && wait.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!dbp::isDataDBOpen())
        qFatal("no data database");

    QElapsedTimer clock;
    clock.start();
    prompter.clock = &clock;
    std::atomic<qint64> closedAt{-1};
    std::atomic<bool> endedFirst{false};
    QPointer<MainWindow> watched(window);
    // Sent from a thread of its own, as the window system queues it, at its
    // time whatever the GUI thread is doing; a command that runs in the GUI
    // thread (a delete, a replace) is still under way then.
    std::atomic<bool> inCommand{true};
    QWindow* handle = window->windowHandle();
    std::thread closer([&] {
        QThread::msleep(delayMs);
        endedFirst = !inCommand && !dbp::isBKJobRunning();
        closedAt = clock.nsecsElapsed();
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(handle);
    });

    const QString out = root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    if (job == QLatin1String("clone")) {
        if (!dbp::startCloneJob(topicAll(), {}, {}))
            qFatal("clone did not start");
    } else if (job == QLatin1String("delete")) {
        (void)topicAll()->remove(true);
    } else if (job == QLatin1String("backup")) {
        if (!dbp::startBackupJob(out + QStringLiteral("/backup.n8d"), dbp::dataDB()->root()))
            qFatal("backup did not start");
    } else if (job == QLatin1String("export")) {
        if (!dbp::startExportJob(out + QStringLiteral("/export.n8d"), {topicAll()}))
            qFatal("export did not start");
    } else if (job == QLatin1String("import")) {
        if (!dbp::startImportInBackground(benchdb::outlineFile(n), dbp::rootTopic(), -1, QString(), {}))
            qFatal("import did not start");
    } else if (job == QLatin1String("replace")) {
        gui::replaceGlobalText(QStringLiteral("some"), QStringLiteral("any"), 3, -1);
    } else if (job == QLatin1String("format")) {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        gui::formatGlobalText(bold, 3, -1, true);
    } else if (job == QLatin1String("album")) {
        if (!dbp::importImageAlbums(topicAll(), benchjobs::twentyPictures(), -1))
            qFatal("album import did not start");
    } else if (job == QLatin1String("folder")) {
        if (!dbp::importImageFolder(dbp::rootTopic(), 0, QFileInfo(benchjobs::twentyPictures().front()).absolutePath()))
            qFatal("folder import did not start");
    }
    inCommand = false;
    while (watched && watched->isVisible() && (closedAt < 0 || clock.elapsed() < 600000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 goneAt = clock.nsecsElapsed();
    closer.join();
    if (watched && watched->isVisible())
        qFatal("%s: the window did not close", qPrintable(job));
    delete window;
    dbp::setPrompter(nullptr);
    Close c;
    if (endedFirst || closedAt < 0)
        return c;
    const qint64 answeredAt = prompter.askedAt >= 0 ? prompter.askedAt : goneAt;
    c.answeredMs = (answeredAt - closedAt) / 1e6;
    c.goneAfterYesMs = prompter.answeredAt >= 0 ? (goneAt - prompter.answeredAt) / 1e6 : 0;
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    benchmain::useOffscreenUnlessSet();
    VlmApplication app(argc, argv);
    qInstallMessageHandler(benchmain::quietHandler);
    vlm::initResources();
    installProgramServices();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(1000, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {10000, 100000};
    const int delayMs = qEnvironmentVariableIsSet("VLM_BENCH_CLOSE_AFTER_MS")
        ? qEnvironmentVariableIntValue("VLM_BENCH_CLOSE_AFTER_MS")
        : 400;
    QStringList jobs{"clone", "delete", "backup", "export", "import", "replace", "format", "album", "folder"};
    if (qEnvironmentVariableIsSet("VLM_BENCH_JOBS"))
        jobs = qEnvironmentVariable("VLM_BENCH_JOBS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int n : sizes)
        for (const QString& job : jobs) {
            const Close c = closeDuring(job, n, delayMs);
            const std::string name = job.toStdString();
            benchdb::figure(("close_answered_" + name).c_str(), n, c.answeredMs, "ms");
            benchdb::figure(("close_gone_after_yes_" + name).c_str(), n, c.goneAfterYesMs, "ms");
            std::fflush(stdout);
        }
    return 0;
}
