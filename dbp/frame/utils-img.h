#pragma once
// The media store: where the image files of a database live, how a new image
// file gets a unique name, and how an image file is brought into the store.
//
// Each image has one file name, used in four media folders of the current
// database, each with one folder per owner item named by its database id:
// "mp/<id>/" (the image, at most 1600 x 1200), "mp1/<id>/" (100 x 75),
// "mp2/<id>/" (768 x 1024) and "mp3/<id>/" (300 x 225). Every name that
// reaches a path here must be a plain file name (isPlainFileName); any
// other is refused, so no stored or synced name can reach outside the
// media folders.

#include <QImage>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <unordered_set>

class ktItem;
class ktImageAttachment;

namespace snc {
class cit_base;
}

namespace dbp {

// Media folder types of mediaSubdir.
enum MediaFolder { MediaAux = 0, MediaImages = 1, MediaThumbs = 2, MediaPreviews = 3, MediaSmall = 4 };

// Paths of an owner's image file in "mp/", "mp1/", "mp2/", "mp3/" (the
// owner's folder is created when missing). Empty, with a failed check, for a
// null or unstored owner (id -1; "mp/" and "mp1/" refuse id 0 too) and for a
// name that is not a plain file name.
QString make_sub_image_file_path(const snc::cit_base* owner, const QString& fileName);
QString make_sub_image_thumbnail_file_path(const snc::cit_base* owner, const QString& fileName);
QString make_sub_image_thumbnail2_file_path(const snc::cit_base* owner, const QString& fileName);
QString make_sub_image_thumbnail3_file_path(const snc::cit_base* owner, const QString& fileName);
// The same by database id, for callers that know only the id (media
// transfers after a sync): folder is MediaImages to MediaSmall.
QString mediaFilePathForOwnerId(MediaFolder folder, int ownerId, const QString& fileName);

// The same path, without making the owner's folder: for a file written
// later, maybe in another thread, which makes the folder then.
QString plannedMediaFilePath(MediaFolder folder, int ownerId, const QString& fileName);
// Removes the owner's folders in "mp/", "mp1/", "mp2/" and "mp3/" with
// everything in them, making none: for an item whose row goes that no row
// of the outline shares its id with (a staged copy taken out).
void removeOwnerMediaFolders(int ownerId);
// The owners that have a folder in "mp/", "mp1/", "mp2/" or "mp3/", read
// in one listing of each: what a removal of many rows looks at, most of
// which have none.
std::unordered_set<int> ownersWithMediaFolders();

// A new file name for an image of the owner: unique in the owner's "mp/"
// folder and never handed out twice until clear_reserved_media_names.
// The source is a file path or URL ("Photo.JPG" gives "photo.jpg") or a bare
// suffix ("png"), which gets a generated stem (installation id and time).
// Empty, with a failed check, for a null or unstored owner.
QString get_new_sub_image_cache_file_name(const snc::cit_base* owner, const QString& source);
QString newMediaFileNameForOwnerId(int ownerId, const QString& source);
// The rule behind both: ownerFolder is "<id>/".
QString make_unique_media_name(const QString& ownerFolder, const QString& source);
// Forgets the names handed out (the data database closed, an image import
// ended).
void clear_reserved_media_names();
// Gives back one name handed out for an image that was not stored after
// all, so that the owner's next image may take it.
void release_media_name(int ownerId, const QString& fileName);
// Guards the names handed out and the moves of images between albums.
QRecursiveMutex& media_names_mutex();

// The owner's folders in the media folders named that are missing now.
// Naming or storing an image makes them; a store the file refuses takes
// back those it made with removeEmptyMediaFolders. Empty for an id below 1.
QStringList missingOwnerMediaFolders(int ownerId, std::initializer_list<MediaFolder> folders);
// Removes each of the folders that is there and empty: a folder that holds
// anything stays, and so does one that was there before (it is not named).
void removeEmptyMediaFolders(const QStringList& folders);

// True exactly for "png", "jpg", "jpeg", "bmp" and "tiff".
bool is_supported_image_suffix(const QString& suffix);

// The largest picture decoded, in pixels (100 megapixels).
constexpr qint64 kMaxImagePixels = 100000000;

// Reads an image, decoded directly at a size that fits the box when it is
// larger: a portrait picture (width below height) to the box height, any
// other to the box width, the other side in proportion. An orientation tag
// is applied, so the picture comes back as it is shown. Null, with a
// warning, when the file is missing, unreadable or empty, or declares more
// than kMaxImagePixels ("load-scaled - image too large", refused before
// anything is decoded). Every image from outside (imports, downloads,
// synced files) is stored through it.
QImage load_scaled(const QString& path, int maxWidth, int maxHeight);
// Stores a source image: decoded at most 1600 x 1200, written to imagePath
// in the format its suffix names, and its 100 x 75 thumbnail written to
// thumbPath (skipped when empty). Returns the stored image, null on failure.
QImage make_media(const QString& source, const QString& imagePath, const QString& thumbPath);
QImage make_media_thumbnail(const QImage& image, const QString& imagePath, const QString& thumbPath);

// Writes the image whole (through a temporary file) in the format the
// path's suffix names, default quality. False when it cannot be written.
bool save_image_file(const QImage& image, const QString& path);

// What make_image_attachment stores before it makes the attachment: a new
// unique name for the owner (with the suffix of the format written: a
// picture in a format the store cannot write, GIF or SVG for one, is
// stored as PNG), the image and thumbnail written under it, and
// the absolute source path (the attachment's source reference). ok is false
// when nothing could be stored (the name stays reserved).
struct StoredImage {
    bool ok = false;
    QString fileName;
    QString sourceRef;
    QImage image;
};
StoredImage store_image_for_owner(const snc::cit_base* owner, const QString& filePath);

// Makes a ktImageAttachment from a file: store_image_for_owner, then a new
// attachment with that name and source reference, appended to the owner
// (index -1) or inserted at index (a bad index appends). The owner holds
// the attachment. Null when the image could not be stored.
ktImageAttachment* make_image_attachment(ktItem* owner, const QString& filePath, int index);

// The filter of image file dialogs.
QString imageFileFilter();

} // namespace dbp
