#include "app/frame-services.h"

#include "app/global-text.h"
#include "app/qt-prompter.h"
#include "app/sync-status-dlg.h"
#include "db/dbp-lifecycle.h"
#include "frame/shared-pixmaps.h"
#include "frame/url-opener.h"
#include "model/ktfolder.h"

#include <QDesktopServices>

void installFrameServices()
{
    installQtPrompter();
    installSyncStatusDialogs();
    dbp::setGlobalTextFormatter(gui::formatGlobalText);
    dbp::setUrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
    dbp::setTopicPixmapProvider([](dbp::TopicPixmap which) -> QPixmap {
        switch (which) {
        case dbp::TopicPixmap::Open: return dbp::topic_open_pixmap();
        case dbp::TopicPixmap::Closed: return dbp::topic_closed_pixmap();
        case dbp::TopicPixmap::Recycle: return dbp::recycle_pixmap();
        case dbp::TopicPixmap::CodeFolder: return dbp::code_folder_pixmap();
        }
        return QPixmap();
    });
}
