#pragma once
// Image files and image tabs dropped onto albums, and bringing the views of
// an item's images up to date afterwards.
//
// Dropped files reach the album import job; its end comes back through the
// GUI model's deferred calls (kind 6), which run refresh_image_views for
// the item. The drop position waits in two process-wide values until that
// refresh: only the last drop's position is remembered. GUI thread only.

#include <QMimeData>
#include <QStringList>

class QTextCursor;
class ktComment;
class ktImageAttachment;
class ktItem;
class ktTopic;

// The payload of a dragged image tab: one image, held while the drag lasts.
class ImageMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit ImageMimeData(ktImageAttachment* image);
    ~ImageMimeData() override;
    ktImageAttachment* image() const { return m_image; }

private:
    ktImageAttachment* m_image;
};

// Set by drop_image_files, read and reset by refresh_image_views.
extern bool pending_drop_at_end;
extern int pending_drop_index;

// Whether a URL of the data ends in a suffix the media store takes (png,
// jpg, jpeg, bmp, tiff; any case).
bool mime_has_image_urls(const QMimeData* mime);
// The local files of the drag's URL list, in drop order. Only these are
// ever imported from a drop, whatever else the data carries.
QStringList dropped_local_files(const QMimeData* mime);
// The local files of the URL list that the image reader can read.
QStringList dropped_image_files(const QMimeData* mime);
// The files that the image reader can read as a picture of a size the
// store takes (its header is read, not the picture); each other one is
// told in messages, by name. A format the store cannot write (GIF, SVG) is
// read all the same: it is stored as PNG.
QStringList readable_pictures(const QStringList& files, QStringList& messages);
// Imports the dropped image files into the item's album at index (-1
// appends) through the album import job; files that are no readable
// picture are named in a message once the drop is done.
void drop_image_files(ktItem* item, const QMimeData* mime, int index);
// Inserts the drag's HTML at the cursor of the note's document; of the
// local pictures it names, only files in the drag's URL list are copied in.
void insert_dropped_html(ktComment* note, QTextCursor& cursor, const QMimeData* mime);

// Forwards to the image import jobs; false when the album import could not
// begin (the job slot told the user why).
[[nodiscard]] bool attach_dropped_images(ktItem* owner, const QStringList& files, int position);
void import_images_from_folder(ktTopic* parent, int position, const QString& folder);

// An image tab dropped onto another image: moved to that image's place.
void drop_image_on_image(ktImageAttachment* dragged, ktImageAttachment* target);
// An image tab dropped onto a topic: appended to its album (to the end of
// its own album when it already belongs there).
void drop_image_on_owner(ktImageAttachment* dragged, ktItem* owner);

// The main note card (in the note policy) refreshes its tabs and shows the
// image at the pending drop position; workspace and popup cards showing
// the item (every card for null) refresh their tab strips.
void refresh_image_views(ktItem* item);
