// Opens the log viewer over a run log of 200 KB, two sync work folders and
// three archived sync logs, to look at it (not part of the test run: build
// the target vlm_log_look and start it with the tab to open, 0 to 2, and
// optionally the seconds after which it closes itself).
#include "app/frame-services.h"
#include "app/vlm-model.h"
#include "db/app-settings.h"
#include "dialogs/log-viewer.h"
#include "frame/fonts.h"
#include "logfixture.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("VLM_ROOT_DIR", root.path().toUtf8());
    installFrameServices();
    installLogViewer();
    AppSettings::load();
    dbp::setup_fonts();
    auto* model = new VlmModel;

    lt::writeRunLog(200 * 1024);
    lt::writeFile(root.filePath(QStringLiteral("tmp_sync_area/sync.log")), lt::syncLogText(QStringLiteral("dropbox")));
    lt::writeFile(root.filePath(QStringLiteral("tmp_sync_area442/sync.log")), lt::syncLogText(QStringLiteral("42")));
    for (int i = 0; i < 3; ++i)
        lt::writeFile(dbp::sync_log_archives_dir() + QStringLiteral("1207%1-sync.log").arg(20 + i), lt::archiveText(i * 2));

    const int tab = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : -1;
    const int closeAfter = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    if (closeAfter > 0)
        QTimer::singleShot(closeAfter * 1000, [] {
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
    QTimer::singleShot(0, [tab] {
        openLogView(tab, tab == 1 ? QStringLiteral("42") : QString());
        QApplication::quit();
    });
    const int rc = app.exec();
    delete model;
    dbp::release_fonts();
    return rc;
}
