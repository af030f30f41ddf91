/*
 * Answers the GUI services by default through the main model, the image views, the dialog hooks
 * and the application palette, and keeps the instance in use. Callers reach it through
 * guiServices(), which falls back to g_defaults and so has an object to return even when nothing
 * is registered. The main model is looked up on each call; without one the calls that need it do
 * nothing or return null.
 */
#include "app/gui-services.h"

#include "app/dialog-hooks.h"
#include "app/image-drops.h"
#include "app/vlm-model.h"
#include "model/ktitem.h"
#include "model/ktnote.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
GuiServices g_defaults;
GuiServices* g_services = nullptr;
} // namespace

void GuiServices::saveOpenNotes()
{
    if (VlmModel* model = mainModel())
        model->saveOpenNotes();
}

void GuiServices::refreshAlbumViews(bool albums, bool tabs)
{
    if (VlmModel* model = mainModel())
        model->refreshAlbumViews(albums, tabs);
}

QTextDocument* GuiServices::scratchDocument()
{
    VlmModel* model = mainModel();
    return model ? model->scratchDocument() : nullptr;
}

void GuiServices::refreshImageViews(ktItem* item)
{
    refresh_image_views(item);
}

QColor GuiServices::themeForegroundColor()
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}

QColor GuiServices::themeBackgroundColor()
{
    return QGuiApplication::palette().color(QPalette::Window);
}

void GuiServices::showComment(ktComment* note)
{
    if (ktItem* owner = note ? note->ownerItem() : nullptr)
        openItem(owner, 1);
}

void GuiServices::hoistTopic(ktTopic* topic)
{
    if (const auto hoist = dialogHooks().hoistTopic)
        hoist(topic);
}

QColor GuiServices::themeHighlightColor()
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

void setGuiServices(GuiServices* services)
{
    // Unregistering leaves alone window services registered by others.
    if (services || dbp::windowServices() == g_services)
        dbp::setWindowServices(services);
    // Assigned last, since the test above compares with the previous registration. The pointer is
    // not owned: unregister it with null before the object dies.
    g_services = services;
}

GuiServices& guiServices()
{
    return g_services ? *g_services : g_defaults;
}
