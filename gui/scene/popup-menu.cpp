#include "scene/popup-menu.h"

#include "frame/diag.h"
#include "model/ktitem.h"

namespace {
PopupOpener& opener()
{
    static PopupOpener o;
    return o;
}

// The popup selectors themselves come with the popup panels; until then a
// request is traced.
void openPopup(PopupKind kind, const QPoint& pos, ktItem* item)
{
    if (opener()) {
        opener()(kind, pos, item);
        return;
    }
    qCDebug(vlmLog) << "<<< popup" << (kind == PopupKind::Hotspot ? "hotspot" : "todo") << pos
                    << (item ? item->id() : -1);
}
} // namespace

void showHotspotPopup(const QPoint& pos, ktItem* item)
{
    openPopup(PopupKind::Hotspot, pos, item);
}

void showToDoPopup(const QPoint& pos, ktItem* item)
{
    openPopup(PopupKind::ToDo, pos, item);
}

void setPopupOpener(PopupOpener o)
{
    opener() = std::move(o);
}
