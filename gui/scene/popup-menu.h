#pragma once
// The small modal popups rows open next to the mouse: the hotspot popup
// (colour, mark and size of an item's hotspot) and the to-do popup
// (priority or retired state). They run their own modal loop; tests
// replace them with an opener that records what would have opened.

#include <QPoint>

#include <functional>

class ktItem;

enum class PopupKind { Hotspot, ToDo };

// Positions are global screen coordinates; each returns when the popup has
// closed.
void showHotspotPopup(const QPoint& pos, ktItem* item);
void showToDoPopup(const QPoint& pos, ktItem* item);

// Replaces the popups (an empty function restores them).
using PopupOpener = std::function<void(PopupKind kind, const QPoint& pos, ktItem* item)>;
void setPopupOpener(PopupOpener opener);
