// Starts the organiser. Until the main window exists this shows a small
// stand-in window so ./run has something to start; the data database is
// opened at start-up (from the sample on the first start) and closed at exit.
#include "app/frame-services.h"
#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/fonts.h"
#include "frame/installation-id.h"
#include "frame/run-log.h"
#include "frame/shared-pixmaps.h"
#include "model/ktsyncdb.h"
#include "vlm-resources.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>

int main(int argc, char** argv)
{
    // First of all, so that every message of the start-up reaches the run log.
    qInstallMessageHandler(dbp::message_handler);
    // The data layer builds its debug lines only when they are written.
    vlm::setDebugLines(qgetenv("VLM_PRINT_DEBUG_MSG") == "YES");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora Organizer"));
    vlm::initResources();
    QApplication::setWindowIcon(QIcon(dbp::resourceRoot() + QStringLiteral("vlm-icon-48x48")));
    installFrameServices();
    dbp::setup_fonts();

    // Made on the first run (or when the file is damaged), read afterwards.
    dbp::installationId();
    AppSettings::load();
    dbp::switchToDB(AppSettings::lastDbName());

    QString text = QStringLiteral("Velmora Organizer");
    if (dbp::isDataDBOpen())
        text += QStringLiteral("\n\n%1: %2 topic(s) at the top")
                    .arg(dbp::currentDBName())
                    .arg(dbp::rootTopic()->childCount());
    else
        text += QStringLiteral("\n\nNo database is open.");
    QLabel w(text);
    w.setAlignment(Qt::AlignCenter);
    w.resize(480, 240);
    w.show();
    const int rc = app.exec();
    dbp::closeDataDB(true);
    dbp::release_fonts();
    return rc;
}
