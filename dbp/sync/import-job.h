#pragma once
// Import of a database file under a topic of the data database. The job
// reads the file in its own thread (a copy of it, on a connection of its
// own), copies its whole tree (notes, images, task details, project and
// code roots, links) as new objects, with new sync identities; the GUI
// thread then stores the copy in short committed steps, between which the
// window goes on, under a parent no view shows (db/staged-store.h), and
// moves it under the topic in one small unit: the outline and the file hold
// all of it or nothing. The job then makes the image files from the file's
// media folder ("<folder>/mp/<item id>/<file name>").
//
// The file itself is never written to: it is read from a temporary copy
// (an older file is upgraded there), so an import that is refused, fails
// or is cancelled before its store leaves both the file and the data
// database as they were.

#include "sync/image-files-job.h"

#include <QString>

#include <functional>
#include <memory>

class ktItem;
class ktTopic;

namespace dbp {
struct ImportPlacement;
}

class ImportDBWThread : public ImageFilesWThread {
public:
    // GUI thread: the import the placement describes (file, topic, index,
    // title); the placement tells its end (its topic, or null) in the GUI
    // thread.
    explicit ImportDBWThread(std::shared_ptr<dbp::ImportPlacement> placement);

    const QString& sourceFolder() const { return m_sourceFolder; }

protected:
    void run() override;

private:
    // Job thread: the file read and its tree copied; false after the
    // message of the step that failed, on a cancel, or when the user gave
    // up at the password.
    bool readSource();

    std::shared_ptr<dbp::ImportPlacement> m_placement;
    QString m_sourceFolder;
    // Job thread: the root detached from the file read, held until its copy
    // is stored.
    ktTopic* m_sourceRoot = nullptr;
};

namespace dbp {

// GUI thread. Starts the import of the tree of the file at path under
// parent at index (outside the children: appended), as a topic with the
// title (empty: a backquote, "Imported from " and the path): the job reads
// the file, the GUI thread places and stores the copy in steps, then the
// job makes its image files when the file's folder has "mp". placed runs in
// the GUI thread once, when the placement has ended: with the inserted
// topic, or null when nothing was inserted (also after a refused start).
// False when no job started (the user was told why); placed has then run.
bool startImportInBackground(const QString& path, ktTopic* parent, int index, const QString& title,
                             std::function<void(ktTopic*)> placed);

// GUI thread. The same, waiting (serving queued events, timers and the
// job's questions, but no user input) until the copy is placed; the job
// may still be making image files. Under a topic outside every database
// (no database, no parent) the copy is read and placed here: nothing is
// stored and no job starts. The inserted topic, or null when nothing was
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
