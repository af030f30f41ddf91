// Starts the organiser: message handler, application object, window icon,
// saved palette, then the main window, and the event loop, which is entered
// again when a database exception escapes it.
#include "app/heap-pages.h"
#include "app/vlm-application.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/run-log.h"
#include "frame/shared-pixmaps.h"
#include "frame/window-services.h"
#include "sync/bk-job.h"
#include "vlm-resources.h"
#include "window/main-window.h"
#include "window/program-services.h"

#include <QIcon>
#include <QTimer>

int main(int argc, char** argv)
{
    // Before anything has grown the heap; enough for a database of about
    // 250,000 topics (pages are only taken as they are touched).
    vlm::adviseLargeHeapPages(std::size_t(256) << 20);
    // First of all, so that every message of the start-up reaches the run log.
    qInstallMessageHandler(dbp::message_handler);
    // The data layer builds its debug lines only when they are written.
    vlm::setDebugLines(qgetenv("VLM_PRINT_DEBUG_MSG") == "YES");
    VlmApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora Organizer"));
    vlm::initResources();
    QApplication::setWindowIcon(QIcon(dbp::resourceRoot() + QStringLiteral("vlm-icon-48x48")));
    installProgramServices();

    int rc = 0;
    {
        MainWindow window;
        window.show();
        // The window builds its outline kInitDelayMs after the show; once
        // that and the first paint are done, the start is over.
        QTimer::singleShot(MainWindow::kInitDelayMs, [] { QTimer::singleShot(0, [] { vlm::endLargeHeapStart(); }); });
        rc = VlmApplication::runEventLoop();
        // The loop also ends without the window's close (File / Quit): a
        // running job is stopped (nothing waits on it before), the open
        // notes and the view state saved, the database closed all the same.
        dbp::cancelAndWaitForBKJob();
        if (dbp::isDataDBOpen())
            dbp::save_open_notes();
        dbp::closeDataDB(true);
    }
    return rc;
}
