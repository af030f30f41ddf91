/*
 * Supplies the default answers of the main window's role and keeps the registered object behind
 * mainServices. Notes, album views and the scratch document go to the GUI model; without a model
 * those calls do nothing or return null. Theme colours are read from the application palette at
 * each call, so they follow a palette change.
 */
#include "app/main-services.h"

#include "app/dialog-hooks.h"
#include "app/image-drops.h"
#include "app/service-slot.h"
#include "app/vlm-model.h"
#include "model/ktitem.h"
#include "model/ktnote.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
ServiceSlot<MainServices> g_slot;
} // namespace

void MainServices::saveOpenNotes()
{
    if (VlmModel* model = mainModel())
        model->saveOpenNotes();
}

void MainServices::refreshAlbumViews(bool albums, bool tabs)
{
    if (VlmModel* model = mainModel())
        model->refreshAlbumViews(albums, tabs);
}

QTextDocument* MainServices::scratchDocument()
{
    VlmModel* model = mainModel();
    return model ? model->scratchDocument() : nullptr;
}

void MainServices::refreshImageViews(ktItem* item)
{
    refresh_image_views(item);
}

QColor MainServices::themeForegroundColor()
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}

QColor MainServices::themeBackgroundColor()
{
    return QGuiApplication::palette().color(QPalette::Window);
}

void MainServices::showComment(ktComment* note)
{
    // A null note, or one without an owner, opens nothing.
    if (ktItem* owner = note ? note->ownerItem() : nullptr)
        openItem(owner, 1);
}

void MainServices::hoistTopic(ktTopic* topic)
{
    if (const auto hoist = dialogHooks().hoistTopic)
        hoist(topic);
}

QColor MainServices::themeHighlightColor()
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

void setMainServices(MainServices* services)
{
    // Unregistering leaves alone window services registered by others.
    if (services || dbp::windowServices() == g_slot.registered())
        dbp::setWindowServices(services);
    // Set last, because the test above needs the object registered until now. With A in the slot
    // and B as window services, null leaves B in place and resets only the slot.
    g_slot.set(services);
}

MainServices& mainServices()
{
    return g_slot.get();
}
