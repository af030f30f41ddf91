#pragma once
// What the data layer asks of the main window: the final save before a
// database closes, detaching and attaching the views around a database
// switch, repaints of outline rows, and fetching an image from the web.
//
// The main window registers its implementation at start-up; tests register
// a recorder. With nothing registered every request does nothing, so the
// data layer runs without any window.

class QObject;
class QTextDocument;
class QUrl;
class ktItem;

namespace dbp {

class WindowServices {
public:
    virtual ~WindowServices() = default;
    // The main window (parent of note documents); null when there is none.
    virtual QObject* mainWindow() { return nullptr; }
    // Stores the window state in the per-database settings while the data
    // database is still open; closes the popup cards.
    virtual void finalSave() {}
    // Unbinds every view from the data database that has just been closed.
    virtual void detachGui() {}
    // Binds the views to the data database that has just been opened.
    virtual void attachGui() {}
    // Repaints the item's row in the main outline.
    virtual void updateItemInOutline(ktItem*) {}
    virtual void updateOutlineViewport() {}
    // Starts fetching the url (http or https only, size-capped by the
    // fetcher). When it ends, successfully or not, the window must call
    // dbp::finishImageDownload with the url and the bytes received (empty on
    // failure); that writes the files and starts the next download.
    virtual void downloadImage(const QUrl&) {}
    // Refreshes the views that show the item's images (null: all of them).
    virtual void refreshImageViews(ktItem*) {}
    // Rebuilds the note albums and the note images in all views.
    virtual void refreshAlbumViews(bool albums, bool noteImages)
    {
        (void)albums;
        (void)noteImages;
    }
    // Saves the modified notes of every open note editor.
    virtual void saveOpenNotes() {}
    // The GUI model's shared scratch document; null lets the data layer use
    // one of its own.
    virtual QTextDocument* scratchDocument() { return nullptr; }
    // Enables the widget with no style sheet, or disables it with the style
    // sheet "background-color: gray; color: black". The default sets the
    // widget's "enabled" and "styleSheet" properties, so no window needs to
    // be registered for it (the data layer never links Widgets).
    virtual void setWidgetEnabledGrey(QObject* widget, bool enabled);
};

// Registers the window's services (null: none). Not owned.
void setWindowServices(WindowServices* services);
WindowServices* windowServices();

QObject* mainWindow();
// Run in the GUI thread; from another thread they wait for the GUI thread to
// have done them.
void requestFinalSave();
// Also forgets the images waiting for their download: their files would
// otherwise be written into the folders of the next database.
void requestDetachGui();
void requestAttachGui();
// No effect while the data database is closed or for a null item.
void updateItemInOutline(ktItem* item);
void updateOutlineViewport();
void refresh_image_views(ktItem* item);
void refresh_album_views(bool albums, bool noteImages);
void save_open_notes();
// One scratch document shared by every caller, who replaces its content.
QTextDocument* scratch_document();
// Enabled: enabled with the style sheet cleared; disabled: greyed out (see
// WindowServices::setWidgetEnabledGrey). GUI thread only.
void setWidgetEnabledGrey(QObject* widget, bool enabled);

} // namespace dbp
