// Starts the organiser. Until the main window exists this shows a small
// stand-in window so ./run has something to start.
#include "fonts.h"
#include "frame-services.h"
#include "run-log.h"
#include "shared-pixmaps.h"
#include "vlm-resources.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>

int main(int argc, char** argv)
{
    // First of all, so that every message of the start-up reaches the run log.
    qInstallMessageHandler(dbp::message_handler);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora Organizer"));
    vlm::initResources();
    QApplication::setWindowIcon(QIcon(dbp::resourceRoot() + QStringLiteral("vlm-icon-48x48")));
    installFrameServices();
    dbp::setup_fonts();

    QLabel w(QStringLiteral("Velmora Organizer"));
    w.setAlignment(Qt::AlignCenter);
    w.resize(480, 240);
    w.show();
    const int rc = app.exec();
    dbp::release_fonts();
    return rc;
}
