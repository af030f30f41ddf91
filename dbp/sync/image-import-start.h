#pragma once
// Starters of the two image import jobs, called in the GUI thread by the
// image drops and the image-folder import command: the album import adds
// image files to one item's album, the folder import mirrors a folder tree
// of images as new topics.
//
// They start the jobs of image-import-job.h; tests register stand-ins
// (setImageImportStarters) to see what a drop asked for.

#include <QString>
#include <QStringList>

#include <functional>

class ktItem;
class ktTopic;

namespace dbp {

// The files (absolute paths, in order) become images of the owner from
// position on (-1 appends). False when the job could not begin (the user
// was told why); a stand-in always begins.
[[nodiscard]] bool startImageAlbumsImport(ktItem* owner, const QStringList& files, int position);
// A new topic "<folder name> - imported" under parent at position, with one
// album item per folder that holds images.
void startImageFolderImport(ktTopic* parent, int position, const QString& folder);

struct ImageImportStarters {
    std::function<void(ktItem*, const QStringList&, int)> albums;
    std::function<void(ktTopic*, int, const QString&)> folder;
};
// Replaces the starters (empty ones: the jobs themselves).
void setImageImportStarters(ImageImportStarters starters);

} // namespace dbp
