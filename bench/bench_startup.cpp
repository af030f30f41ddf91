// Start-up time: from the start of the program's process to the first
// painted outline of a default database of n topics (100,000 without an
// argument), beside the load of the same file in this process (open, check
// and load of the tree), and the program's resident memory at that paint.
// Prints "name value unit" lines.
//
// The timed process is this program again with "--child": it starts the
// way the organiser's main does (message handler, application object,
// frame and sync services, main window, event loop) and says "painted"
// with its resident size on its standard output at the first paint of the
// main outline view with rows in it. The clock runs from the moment the
// process is asked to start to the moment that line arrives; the shutdown
// is not timed.
//
// After a warm-up start, a start and a load take turns round by round (in
// alternating order), so a loaded machine moves both alike; each figure is
// the median over the rounds, the ratio the median of the ratios within
// each round, printed with its spread (VLM_BENCH_ROUNDS, default 5).
// VLM_BENCH_CLOCK=cpu times the start by the CPU time the child process
// has used at that paint (all its threads, from its exec on) and the load
// by its thread's CPU time, for a machine crowded with other work; time
// spent waiting (on the disk, on another process) is then not counted.
#include "bench-memory.h"
#include "bench-outline.h"
#include "bench-rounds.h"

#include "app/heap-pages.h"
#include "app/vlm-application.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/run-log.h"
#include "frame/shared-pixmaps.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/proto-panel.h"
#include "sync/bk-job.h"
#include "vlm-resources.h"
#include "window/main-window.h"
#include "window/program-services.h"
#include "window/outline-main.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// Sees the first paint of the main outline view's viewport once the scene
// shows rows.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(MainWindow* window) : m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && hasRows() && watched == viewport()) {
            m_seen = true;
            // After this paint has run.
            QTimer::singleShot(0, qApp, [] {
                // What the process holds with the outline shown, and the
                // CPU time it has used to get there.
                timespec cpu{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
                std::printf("painted %lld %.3f\n", benchmem::statusKb("VmRSS:"),
                            double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    QWidget* viewport() const
    {
        OutlineMain* om = m_window->outline();
        return om && om->mainView() ? om->mainView()->viewport() : nullptr;
    }
    bool hasRows() const
    {
        OutlineMain* om = m_window->outline();
        OutlineScene* scene = om ? om->mainScene() : nullptr;
        if (!scene || !om->isVisible())
            return false;
        for (int i = 0; i < scene->panelCount(); ++i) {
            if (!scene->panelAt(i)->rows().empty())
                return true;
        }
        return false;
    }

    MainWindow* m_window;
    bool m_seen = false;
};

// The organiser's start, up to the first painted outline.
int runChild(int argc, char** argv)
{
    // As main does, before anything has grown the heap.
    vlm::adviseLargeHeapPages(std::size_t(256) << 20);
    qInstallMessageHandler(dbp::message_handler);
    vlm::setDebugLines(false);
    VlmApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora Organizer"));
    vlm::initResources();
    installProgramServices();
    int rc = 0;
    {
        MainWindow window;
        FirstPaint watch(&window);
        app.installEventFilter(&watch);
        window.show();
        rc = VlmApplication::runEventLoop();
        app.removeEventFilter(&watch);
        dbp::cancelAndWaitForBKJob();
        dbp::closeDataDB(true);
    }
    return rc;
}

struct Start {
    double ms = -1;
    double residentMiB = 0;
};

// The time from the start of a child process in the data folder to its
// "painted" line (or the CPU time it reported there) and the resident size
// it reported; a negative time when it never came.
Start timedStart(const QString& program, const QString& root)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VLM_ROOT_DIR"), root + QLatin1Char('/'));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    child.start(program, {QStringLiteral("--child")});
    Start s;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        if (child.canReadLine()) {
            const QList<QByteArray> words = child.readLine().trimmed().split(' ');
            if (words.value(0) == "painted") {
                s.ms = benchrounds::StepClock::cpu() ? words.value(2).toDouble() : t.nsecsElapsed() / 1e6;
                s.residentMiB = words.value(1).toDouble() / 1024.0;
                break;
            }
            continue;
        }
        if (!child.waitForReadyRead(60000) && child.state() == QProcess::NotRunning)
            break;
    }
    child.waitForFinished(120000);
    return s;
}

// The load of the file as the program's start does it (its release is not
// timed, as the child's shutdown is not).
double timedLoad(const QString& dbFile)
{
    VlmDB db;
    benchrounds::StepClock t;
    if (!db.open(QStringLiteral("bench-startup-load"), dbFile, false) || !db.verifyMetadata() || !db.loadTree()
        || !db.hasRoot())
        qFatal("load failed");
    const double ms = t.nsecsElapsed() / 1e6;
    db.close();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);

    // The program's heap advice for the benchmark's own loads too, so both
    // sides run on the same allocator set-up (the reserve then stays
    // resident between the loads, which a fresh start never finds).
    if (qgetenv("VLM_BENCH_LOAD_HEAP") == "advised")
        vlm::adviseLargeHeapPages(std::size_t(256) << 20);
    QCoreApplication app(argc, argv);
    const int n = benchdb::topicsArgument(argc, argv);
    const QString source = benchdb::outlineFile(n);
    QTemporaryDir root;
    const QString dbFile = root.path() + QStringLiteral("/v6-velmora.n8d");
    if (!root.isValid() || !QFile::copy(source, dbFile))
        qFatal("cannot prepare the data folder");
    {
        // No welcome page from a benchmark.
        QSettings ini(root.path() + QStringLiteral("/v6.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("web-welcome"), 0);
    }

    const QString program = QCoreApplication::applicationFilePath();
    // The first start makes the installation id and whatever else a first
    // start makes; it and the page cache are not what is measured.
    if (timedStart(program, root.path()).ms < 0)
        qFatal("the program never painted its outline");
    timedLoad(dbFile);
    const int rounds = benchrounds::roundsFromEnvironment(5);
    benchrounds::Samples s;
    const auto tagged = [n](const char* name) { return std::string(name) + "_" + std::to_string(n / 1000) + "k"; };
    for (int r = 0; r < rounds; ++r) {
        Start start;
        double load = 0;
        const auto startOnce = [&] {
            start = timedStart(program, root.path());
            if (start.ms < 0)
                qFatal("the program never painted its outline");
        };
        if (r % 2 == 0) {
            startOnce();
            load = timedLoad(dbFile);
        } else {
            load = timedLoad(dbFile);
            startOnce();
        }
        s.add(tagged("startup_to_first_paint"), start.ms);
        s.add(tagged("load"), load);
        s.add(tagged("startup_vs_load"), start.ms / load);
        s.add(tagged("window_resident_memory"), start.residentMiB);
    }
    std::printf("rounds %d count\n", rounds);
    s.print(tagged("startup_to_first_paint"), "ms");
    s.print(tagged("load"), "ms");
    s.print(tagged("startup_vs_load"), "ratio");
    s.print(tagged("window_resident_memory"), "MB");
    return 0;
}
