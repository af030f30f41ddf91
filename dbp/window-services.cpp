// Requests of the data layer to the main window, forwarded to whatever the
// window registered.
#include "window-services.h"

#include "persistence.h"
#include "unresolved-images.h"

#include <QCoreApplication>
#include <QThread>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {
// Answers while no window has registered, so windowServices() never returns null.
WindowServices g_none;
WindowServices* g_services = nullptr;

// Returns once f has run. In the GUI thread f is called directly, since a blocking queued call to
// one's own thread would deadlock. From another thread, the caller must hold no lock that the GUI
// thread may need.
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

void setWindowServices(WindowServices* services)
{
    // Not owned: register another object or null before this one is destroyed.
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

void requestFinalSave()
{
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

} // namespace dbp
