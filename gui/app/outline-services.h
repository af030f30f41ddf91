#pragma once
// What the frame, the scene, the editors and the dialogs ask of the outline
// window: its scenes and selection, its workspace of note cards, placing
// and marking items, and its commands run by name. The outline window
// implements it; the main window registers it at start-up
// (setOutlineServices) and tests register a recorder. Until something is
// registered these defaults answer: no window, nothing selected, nothing
// shown. GUI thread only.

#include <QList>
#include <QPoint>

class NoteCardView;
class QGraphicsScene;
class QObject;
class ktItem;
class ktTopic;

class OutlineServices {
public:
    virtual ~OutlineServices() = default;

    // The outline window as the receiver of queued commands and HUD
    // buttons; null when there is none.
    virtual QObject* commandReceiver() { return nullptr; }
    // Invokes a slot of the outline window by name ("toggleLabelFormat"),
    // later, from the event loop: the command may rebuild the scene whose
    // row asked for it.
    virtual void invokeSlot(const char* name);
    // The window's two scenes ("main" and "project"); null when there are
    // none.
    virtual QGraphicsScene* mainGraphicsScene() { return nullptr; }
    virtual QGraphicsScene* projectGraphicsScene() { return nullptr; }
    // Rebuilds the window's scenes.
    virtual void rebuild() {}

    // --- selection ---
    // The item of the selected row of the main scene; null when none.
    virtual ktItem* selectedItem() const { return nullptr; }
    // The item of the main scene's selected row, tool rows included.
    virtual ktItem* sceneSelectedItem() { return nullptr; }
    // A row of one of the window's scenes was selected (the item of the
    // row); only the main scene's selection is acted on.
    virtual void onRowSelected(QGraphicsScene* scene, ktItem* item)
    {
        (void)scene;
        (void)item;
    }
    // Selects the first row of the first panel of the main scene that does
    // not skip the default selection and returns its item; null when there
    // is no such row.
    virtual ktItem* selectDefaultRow() { return nullptr; }
    virtual void clearSelection() {}
    // The main scene deletes all its panels.
    virtual void deletePanels() {}
    // Makes the item the one the main scene selects on its next rebuild.
    virtual void locateItem(ktItem* item) { (void)item; }
    // Selects the row above (true) or below and edits its title.
    virtual void selectNeighbour(bool up) { (void)up; }
    virtual void editSelectedTitle() {}
    // In the policies classic, fit, i-card and plan-table: remakes the
    // secondary items of the item's row and repaints it.
    virtual void refreshItem(ktItem* item) { (void)item; }
    // The project topic the window works in (the project of the selected
    // row, else the stored destination project); null when none.
    virtual ktTopic* currentProjectTopic() { return nullptr; }
    // Where the popups of the title form open: the global position of the
    // point (100, 0) of the outline toolbar, (0, 0) without one.
    virtual QPoint toolbarPopupPos() { return QPoint(0, 0); }

    // --- placing and marking items ---
    // Places a new item through the new-item insertion (the insert
    // dialog), taking over the caller's reference on it. Without an outline
    // window the item is released.
    virtual void placeNewItem(ktItem* item);
    // The parent topic and child index the selection offers for a new
    // item; false when there is none.
    virtual bool newItemPlace(ktTopic*& parent, int& index)
    {
        parent = nullptr;
        index = -1;
        return false;
    }
    // The hotspot commands (nothing while a job runs): a colour index above
    // 15 removes the hotspot; otherwise the item gets the colour (and level
    // 1 when it had no hotspot). The mark sets kind and size. Both rebuild
    // the parent's marked children and refresh the item's row.
    virtual void setHotspotColor(ktItem* item, int colorIndex)
    {
        (void)item;
        (void)colorIndex;
    }
    virtual void setHotspotMark(ktItem* item, int markKind, int size)
    {
        (void)item;
        (void)markKind;
        (void)size;
    }
    // Asks, then empties the recycle bin and rebuilds the outline; refuses
    // a topic that is not the recycle bin.
    virtual void emptyRecycleBin(ktTopic* topic) { (void)topic; }
    // Rebuilds the "Move to" toolbar from the model's destinations.
    virtual void updateMoveToTargets() {}
    virtual void toggleNewProject() {}

    // --- workspace ---
    // op_PLAN_TABLE to op_NOTES_WSPACE; op_UNKNOWN for none.
    virtual int wspaceType() const;
    virtual bool isCardWorkspaceVisible() { return false; }
    // The workspace's current card, made when it has none.
    virtual NoteCardView* workspaceCurrentCard() { return nullptr; }
    virtual QList<NoteCardView*> workspaceCards() { return {}; }
    // How the workspace arranges its note cards (types 0 to 5); -1 without
    // a workspace.
    virtual int workspaceLayoutType() { return -1; }
    virtual void setWorkspaceLayoutType(int type) { (void)type; }
};

// Registers the outline window's services (not owned); null restores the
// defaults.
void setOutlineServices(OutlineServices* services);
OutlineServices& outlineServices();
