// Starts the organiser: message handler, application object, window icon,
// saved palette, then the main window, and the event loop, which is entered
// again when a database exception escapes it.
//
// Until the main window exists a small stand-in window takes its place: it
// makes the GUI model, opens the database used last (from the sample on the
// first start), binds the model to it and closes it at exit.
#include "app/frame-services.h"
#include "app/gui-services.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/installation-id.h"
#include "frame/run-log.h"
#include "frame/shared-pixmaps.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"
#include "sync/sync-services.h"
#include "vlm-resources.h"

#include <QIcon>
#include <QLabel>

namespace {

class StandInWindow : public QLabel, public GuiServices {
public:
    StandInWindow()
    {
        setAlignment(Qt::AlignCenter);
        resize(480, 240);
        setGuiServices(this);
        showState();
    }
    ~StandInWindow() override { setGuiServices(nullptr); }

    QObject* mainWindow() override { return this; }
    void finalSave() override
    {
        if (VlmModel* model = mainModel())
            model->saveMoveDestinations();
    }
    void detachGui() override
    {
        if (VlmModel* model = mainModel())
            model->clearDBState();
        showState();
    }
    void attachGui() override
    {
        if (VlmModel* model = mainModel())
            model->loadMoveDestinations();
        showState();
    }

private:
    void showState()
    {
        QString text = QStringLiteral("Velmora Organizer");
        if (dbp::isDataDBOpen())
            text += QStringLiteral("\n\n%1: %2 topic(s) at the top")
                        .arg(dbp::currentDBName())
                        .arg(dbp::rootTopic()->childCount());
        else
            text += QStringLiteral("\n\nNo database is open.");
        setText(text);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // First of all, so that every message of the start-up reaches the run log.
    qInstallMessageHandler(dbp::message_handler);
    // The data layer builds its debug lines only when they are written.
    vlm::setDebugLines(qgetenv("VLM_PRINT_DEBUG_MSG") == "YES");
    VlmApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora Organizer"));
    vlm::initResources();
    QApplication::setWindowIcon(QIcon(dbp::resourceRoot() + QStringLiteral("vlm-icon-48x48")));
    saveDefaultPalette();

    // What the main window's constructor will do.
    installFrameServices();
    dbp::installSyncServices();
    AppSettings::load();
    dbp::setup_fonts();
    // Made on the first run (then the welcome page opens) or when the file
    // cannot be used (then the user is told why), read afterwards.
    dbp::prepareInstallationId();
    auto* model = new VlmModel;
    int rc = 0;
    {
        StandInWindow window;
        window.show();
        // What its first show will do.
        dbp::switchToDB(AppSettings::lastDbName());

        rc = VlmApplication::runEventLoop();

        // What closing it will do: a running job is stopped and waited for
        // before the database closes (also when none is open).
        dbp::cancelAndWaitForBKJob();
        dbp::closeDataDB(true);
    }
    delete model;
    dbp::release_fonts();
    return rc;
}
