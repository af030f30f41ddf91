// Starts the organiser: message handler, application object, window icon,
// saved palette, then the main window, and the event loop, which is entered
// again when a database exception escapes it.
//
// Until the main window exists a small stand-in window takes its place: it
// makes the GUI model, opens the database used last (from the sample on the
// first start), binds the model to it, shows its outline in the classic
// policy (select, expand, edit titles in place) and closes it at exit.
#include "app/frame-services.h"
#include "app/gui-services.h"
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "dialogs/log-viewer.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/installation-id.h"
#include "frame/run-log.h"
#include "frame/shared-pixmaps.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "plan/graph-views.h"
#include "plan/plan-builders.h"
#include "scene/outline-scene.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "sync/bk-job.h"
#include "sync/sync-services.h"
#include "vlm-resources.h"
#include "window/image-download.h"

#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class StandInWindow : public QWidget, public GuiServices {
    Q_OBJECT
public:
    StandInWindow()
    {
        setWindowTitle(QApplication::applicationName());
        resize(720, 640);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_status = new QLabel(this);
        m_status->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(m_status);
        m_view = new OutlineView(this);
        layout->addWidget(m_view, 1);
        m_scene = new OutlineScene(m_view);
        m_scene->setName(QStringLiteral("main"));
        m_scene->enableGenie();
        setGuiServices(this);
        showState();
    }
    ~StandInWindow() override
    {
        setGuiServices(nullptr);
        delete m_scene;
    }

    QObject* mainWindow() override { return this; }
    void finalSave() override
    {
        if (VlmModel* model = mainModel())
            model->saveMoveDestinations();
    }
    void detachGui() override
    {
        // Nothing of the closed database's downloads arrives afterwards.
        m_downloads.abort();
        // The rows and the hoisted topic let go of the items first.
        m_scene->clear();
        if (VlmModel* model = mainModel())
            model->clearDBState();
        showState();
    }
    void attachGui() override
    {
        if (VlmModel* model = mainModel()) {
            model->loadMoveDestinations();
            m_scene->setHoisted(model->rootTopic());
        }
        m_view->rebuild();
        showState();
    }
    void downloadImage(const QUrl& url) override { m_downloads.startImageDownload(url); }
    void resolveImages() override { ::resolveImages(); }
    void updateItemInOutline(ktItem* item) override { m_scene->updateItem(item); }
    void updateOutlineViewport() override { m_view->viewport()->update(); }

    int currentMainPolicy() override { return m_scene->policy(); }
    // The outline rebuilds after the event that asked (a title stored, a
    // topic expanded).
    void updateMainView(int policy, bool force) override
    {
        if (policy != -1 && (policy != m_scene->policy() || force))
            m_scene->setPolicy(policy);
        QTimer::singleShot(0, this, &StandInWindow::rebuild);
    }
    QGraphicsScene* outlineMainScene() override { return m_scene; }
    QObject* outlineWindow() override { return this; }
    ktItem* outlineSelectedItem() override
    {
        ProtoGItem* row = m_scene->selectedGItem(false);
        return row ? row->item() : nullptr;
    }
    ktItem* sceneSelectedItem() override
    {
        ProtoGItem* row = m_scene->selectedGItem(true);
        return row ? row->item() : nullptr;
    }
    void locateItem(ktItem* item) override { m_view->setReselectItem(item); }
    void deleteOutlinePanels() override { m_scene->deletePanels(); }
    void selectNeighbour(bool up) override { m_scene->selectNeighbour(up); }
    void editSelectedTitle() override { m_view->editTitle(true, nullptr); }
    void hoistTopic(ktTopic* topic) override
    {
        if (VlmModel* model = mainModel())
            model->setRootTopic(topic);
        m_scene->setHoisted(topic);
        rebuild();
    }

public slots:
    void rebuild() { m_view->rebuild(); }

private:
    void showState()
    {
        if (dbp::isDataDBOpen())
            m_status->setText(QStringLiteral("%1: %2 topic(s) at the top")
                                  .arg(dbp::currentDBName())
                                  .arg(dbp::rootTopic()->childCount()));
        else
            m_status->setText(QStringLiteral("No database is open."));
    }

    ImageDownloader m_downloads;
    QLabel* m_status;
    OutlineView* m_view;
    OutlineScene* m_scene;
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
    installLogViewer();
    installPlanPanels();
    installGraphViews();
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

#include "main.moc"
