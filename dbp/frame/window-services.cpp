// Requests of the data layer to the main window, forwarded to whatever the
// window registered.
#include "frame/window-services.h"

#include "db/persistence.h"
#include "db/unresolved-images.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextDocument>
#include <QThread>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {
WindowServices g_none;
WindowServices* g_services = nullptr;

template <class F>
void inGuiThread(F f)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        f();
    else
        QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
}
} // namespace

void WindowServices::setWidgetEnabledGrey(QObject* widget, bool enabled)
{
    if (!widget)
        return;
    widget->setProperty("enabled", enabled);
    widget->setProperty("styleSheet",
                        enabled ? QString() : QStringLiteral("background-color: gray; color: black"));
}

void setWidgetEnabledGrey(QObject* widget, bool enabled)
{
    windowServices()->setWidgetEnabledGrey(widget, enabled);
}

void setWindowServices(WindowServices* services)
{
    g_services = services;
}

WindowServices* windowServices()
{
    return g_services ? g_services : &g_none;
}

QObject* mainWindow()
{
    return windowServices()->mainWindow();
}

// Without a window there is nothing to run, and a job thread must not wait
// for a GUI thread that may not be running an event loop.
void requestFinalSave()
{
    if (g_services)
        inGuiThread([] { windowServices()->finalSave(); });
}

void requestDetachGui()
{
    inGuiThread([] {
        clearUnresolvedImages();
        windowServices()->detachGui();
    });
}

void requestAttachGui()
{
    if (g_services)
        inGuiThread([] { windowServices()->attachGui(); });
}

void updateItemInOutline(ktItem* item)
{
    if (item && isDataDBOpen())
        windowServices()->updateItemInOutline(item);
}

void updateOutlineViewport()
{
    windowServices()->updateOutlineViewport();
}

void refresh_image_views(ktItem* item)
{
    windowServices()->refreshImageViews(item);
}

void refresh_album_views(bool albums, bool noteImages)
{
    windowServices()->refreshAlbumViews(albums, noteImages);
}

void save_open_notes()
{
    windowServices()->saveOpenNotes();
}

QTextDocument* scratch_document()
{
    if (QTextDocument* doc = windowServices()->scratchDocument())
        return doc;
    // Owned by the application object, so it goes before the fonts do.
    static QPointer<QTextDocument> own;
    if (!own)
        own = new QTextDocument(QCoreApplication::instance());
    return own;
}

} // namespace dbp
