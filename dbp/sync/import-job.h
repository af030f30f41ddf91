#pragma once
// Import of a database file under a topic of the data database. The GUI
// thread reads the file, copies its whole tree (notes, images, task
// details, project and code roots, links) under the topic as new objects,
// with new sync identities, and stores them in one unit of work; the job
// then makes the image files from the file's media folder
// ("<folder>/mp/<item id>/<file name>").
//
// The file itself is never written to: it is read from a temporary copy
// (an older file is upgraded there), so an import that is refused, fails
// or is cancelled at the password leaves both the file and the data
// database as they were.

#include "sync/image-files-job.h"

#include <QString>

class ktItem;
class ktTopic;

class ImportDBWThread : public ImageFilesWThread {
public:
    // GUI thread: the folder of the imported file, its image tasks, and the
    // root detached from it, held until the job ends (each new image
    // remembers the image it was copied from).
    ImportDBWThread(const QString& sourceFolder, std::vector<dbp::ImageFileTask> tasks, ktTopic* sourceRoot);

    const QString& sourceFolder() const { return m_sourceFolder; }

private:
    QString m_sourceFolder;
};

namespace dbp {

// GUI thread. Inserts the tree of the file at path under parent at index
// (outside the children: appended), as a topic with the title (empty: a
// backquote, "Imported from " and the path), and starts the job that makes
// its image files when the file's folder has "mp". Under a topic outside
// every database (no database, no parent) the copy is only placed: nothing
// is stored and no job starts. The inserted topic, or null when nothing was
// inserted.
ktTopic* startImportJob(const QString& path, ktTopic* parent, int index, const QString& title);

// GUI thread. The image files of a copy of templates read under a detached
// topic (startImportJob), once the copy (top, with its subtree) stands in
// the data database: made from the pictures the templates hold, by the
// background job that makes an import's (left pending when the job slot is
// taken). The number of image files to be made.
int makePlacedCopyPictures(ktItem* top);

// The job starters of the data layer's doors (dbp::exportItems,
// dbp::importFile); the application registers them at start-up.
void installJobStarters();

} // namespace dbp
