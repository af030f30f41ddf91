#pragma once
// Image files still to be made for images that stand in the database (the
// pictures of an imported database, the files of an imported image folder),
// kept in the database itself: a job stopped by a quit, a Cancel, a closed
// database or a crash goes on at the next start instead of leaving rows
// without files.
//
// One row per waiting image in the table "vlm_pending_files", made when the
// first row is recorded (a file that never waited has no such table, and
// older versions of the program open it as before). The sync leaves the
// table alone: it travels with the data file and never into the copy the
// sync hands back.

#include <QString>

#include <vector>

class QSqlDatabase;

namespace dbp {

struct PendingImageFile {
    int imageId = -1;
    // The picture to read.
    QString source;
    // The file name the image had when it was recorded: an image found under
    // that id later with another name is not the one that waited.
    QString fileName;
};

// Inserts (or replaces) the rows, making the table first when missing. Run
// inside the unit of work that stores the images, so that rows and images
// are kept together or not at all. False when a statement failed.
[[nodiscard]] bool recordPendingImageFiles(QSqlDatabase& db, const std::vector<PendingImageFile>& files);
// Deletes the row of one image; true also when there is none (or no table).
[[nodiscard]] bool forgetPendingImageFile(QSqlDatabase& db, int imageId);
// The rows in image id order; none without the table. False when the rows
// could not be read.
[[nodiscard]] bool loadPendingImageFiles(QSqlDatabase& db, std::vector<PendingImageFile>& files);

} // namespace dbp
