#pragma once
// The main window's role: what the frame and the views ask of the main
// window (the policy and the main view, the theme, the main note card,
// opening, locating and hoisting items). The other windows' roles sit
// beside the layer that asks them: the outline window's is OutlineServices
// (outline-services.h), the note editors' NoteCardServices (note-cards.h),
// the project views' ProjectViewServices (scene/project-views.h); dialogs
// and editors are reached through app/dialog-hooks.h. The main window
// implements it and registers itself at start-up (setMainServices); tests
// register a recorder. Until something is registered the frame's own
// defaults answer: no main policy, nothing selected, nothing shown.
//
// MainServices is also the data layer's window seam (window-services.h): one
// object serves both, and the frame itself answers the parts that follow
// the GUI model's rules (saving the open notes, refreshing album views, the
// scratch document). GUI thread only.

#include "app/note-cards.h"
#include "frame/window-services.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>

class QGraphicsScene;
class QObject;
class ktComment;
class ktItem;
class ktTopic;

class MainServices : public dbp::WindowServices {
public:
    // --- answered by the frame through the GUI model ---
    void saveOpenNotes() override;
    void refreshAlbumViews(bool albums, bool tabs) override;
    QTextDocument* scratchDocument() override;
    // The image views of the frame's rules (image-drops.h).
    void refreshImageViews(ktItem* item) override;

    // --- main window ---
    // The current main policy; -1 ("unknown") when there is no main window.
    virtual int currentMainPolicy() { return -1; }
    // Switches to the policy when it is not -1 and differs (or force is
    // set); otherwise rebuilds the outline view.
    virtual void updateMainView(int policy, bool force)
    {
        (void)policy;
        (void)force;
    }
    virtual void showItemInPolicy(ktItem* item, int policy)
    {
        (void)item;
        (void)policy;
    }
    virtual QString currentThemeStyleSheet() { return QString(); }
    // The default theme's colours: the application palette's window text
    // and window colours.
    virtual QColor themeForegroundColor();
    virtual QColor themeBackgroundColor();
    // The theme's base colour (a copy of its background; cards and the
    // current tab are filled with it) and its highlight colour (graph edges
    // and their arrow heads): the default theme's window and highlight
    // colours.
    virtual QColor themeBaseColor() { return themeBackgroundColor(); }
    virtual QColor themeHighlightColor();
    // The note card of the note policy; null when none.
    virtual NoteCardView* mainNoteCard() { return nullptr; }
    // Registers every unresolved external image of the data database and
    // starts downloading them.
    virtual void resolveImages() {}
    // Modes of openItem.
    enum OpenMode { om_ALBUM = 2 };
    // Opens the item in a view of the main window (om_ALBUM: its album).
    virtual void openItem(ktItem* item, int mode)
    {
        (void)item;
        (void)mode;
    }
    // Shows the note itself (not only its item's first note) in the main
    // window's note editor; by default its item opens as a note.
    virtual void showComment(ktComment* note);
    // Selects the item in the outline, changing the hoisted root and the
    // policy when needed; true when it was selected.
    virtual bool locateItemInOutline(ktItem* item)
    {
        (void)item;
        return false;
    }
    // Says in the status bar, for a while after a job's progress has gone,
    // where a job's result is (the selection stayed where the user works).
    virtual void tellJobResult(const QString& text) { (void)text; }
    // The main window's title (the hover diagnostics of support mode).
    virtual void setMainWindowTitle(const QString& title) { (void)title; }
    // The File Open command: choose a database and open it.
    virtual void fileOpen() {}
    // Makes the topic the outline root (by default the folder selection's
    // hoisting runs).
    virtual void hoistTopic(ktTopic* topic);
};

// Registers the services (not owned) as the frame's and as the data layer's
// window services; null restores the frame's defaults.
void setMainServices(MainServices* services);
MainServices& mainServices();
