// Start-up time: from the start of the program's process to the first
// painted outline of a default database of n topics (100,000 without an
// argument), beside the load of the same file in this process (open, check
// and load of the tree). Prints "name value unit" lines.
//
// The timed process is this program again with "--child": it starts the
// way the organiser's main does (message handler, application object,
// frame and sync services, main window, event loop) and says "painted"
// on its standard output at the first paint of the main outline view with
// rows in it. The clock runs from the moment the process is asked to start
// to the moment that line arrives; the shutdown is not timed.
#include "bench-outline.h"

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
                std::printf("painted\n");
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

// Milliseconds from the start of a child process in the data folder to its
// "painted" line; negative when it never came.
double timedStart(const QString& program, const QString& root)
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
    double ms = -1;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        if (child.canReadLine()) {
            if (child.readLine().trimmed() == "painted") {
                ms = t.nsecsElapsed() / 1e6;
                break;
            }
            continue;
        }
        if (!child.waitForReadyRead(60000) && child.state() == QProcess::NotRunning)
            break;
    }
    child.waitForFinished(120000);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);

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
    if (timedStart(program, root.path()) < 0)
        qFatal("the program never painted its outline");
    const int runs = 3;
    // The load of the same file, as the first start left it: the baseline
    // (its release is not timed, as the child's shutdown is not).
    std::vector<double> loads;
    for (int i = 0; i < runs; ++i) {
        VlmDB db;
        QElapsedTimer t;
        t.start();
        if (!db.open(QStringLiteral("bench-startup-load"), dbFile, false) || !db.verifyMetadata() || !db.loadTree()
            || !db.hasRoot())
            qFatal("load failed");
        loads.push_back(t.nsecsElapsed() / 1e6);
        db.close();
    }
    std::sort(loads.begin(), loads.end());
    const double load = loads[loads.size() / 2];
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = timedStart(program, root.path());
        if (ms < 0)
            qFatal("the program never painted its outline");
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double start = times[times.size() / 2];
    benchdb::figure("startup_to_first_paint", n, start, "ms");
    benchdb::figure("load", n, load, "ms");
    benchdb::figure("startup_vs_load", n, start / load, "ratio");
    return 0;
}
