/*
 * Registers the Qt prompter, the desktop's URL opener and the topic pixmap lookup, so call it
 * before anything relies on them.
 */
#include "frame-services.h"

#include "ktfolder.h"
#include "qt-prompter.h"
#include "shared-pixmaps.h"
#include "url-opener.h"

#include <QDesktopServices>

void installFrameServices()
{
    installQtPrompter();
    dbp::setUrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
    dbp::setTopicPixmapProvider([](dbp::TopicPixmap which) -> QPixmap {
        switch (which) {
        case dbp::TopicPixmap::Open: return dbp::topic_open_pixmap();
        case dbp::TopicPixmap::Closed: return dbp::topic_closed_pixmap();
        case dbp::TopicPixmap::Recycle: return dbp::recycle_pixmap();
        case dbp::TopicPixmap::CodeFolder: return dbp::code_folder_pixmap();
        }
        // Reached when no case matches; the caller gets a null pixmap.
        return QPixmap();
    });
}
