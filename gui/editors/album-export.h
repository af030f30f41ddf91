#pragma once
// One image album written as an entry of an image catalogue: in the folder
// "XR-upgrade" inside the folder given, the description "upgr.xml" (rows to
// insert) and the 100 x 75 thumbnails of the album's images, the first in
// "media/13", the others in "subimg_media/1", each under its file name.
//
// Every outcome is told in a notice (message_box); nothing is asked. Image
// file names come from the database: a name that is not a plain base name
// is left out of the export and named in the closing notice. GUI thread
// only.

#include <QString>

class ktItem;

namespace albumexport {

constexpr const char* kFolderName = "XR-upgrade";
constexpr const char* kXmlName = "upgr.xml";
constexpr int kCategory = 13;
constexpr int kSubImageFolder = 1;

} // namespace albumexport

// Exports the item's album into chosenFolder + "/XR-upgrade". Returns the
// export folder when it was written to the end (the closing notice was
// shown), an empty text when it stopped early.
QString exportAlbumForCatalogue(ktItem* item, const QString& chosenFolder);
