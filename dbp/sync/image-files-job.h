#pragma once
// The background step shared by the imports: image files made for images
// that already stand in the data database (an imported database's images,
// the images of an imported folder). Until its file is made an image is
// marked pending; the job makes each file from its source, at most
// 1600 x 1200 with its 100 x 75 thumbnail, and hands the end of each image
// (the pending mark cleared, or a file name given up) to the GUI thread.
//
// A job that is cancelled or stopped by a closing database leaves the
// images it has not reached marked pending and registered here; they are
// made by the next resumePendingImageFiles.

#include "sync/bk-thread.h"
#include "sync/job-handoff.h"

#include <QString>

#include <vector>

class ktImageAttachment;

namespace dbp {

struct ImageFileTask {
    ktImageAttachment* image = nullptr;
    // The picture to read.
    QString source;
    // Where the image file and its thumbnail go (empty: the image's own
    // paths in the media store, made by the GUI thread).
    QString imagePath;
    QString thumbPath;
    // The progress step the image belongs to (its album).
    int step = 0;
};

// How a job reports: a database import counts images and names its
// failures after the cloned image; a folder import counts albums and gives
// up a file name it could not fill.
enum class ImageFilesKind { ClonedImages, SourceFiles };

} // namespace dbp

class ImageFilesWThread : public BKThread {
public:
    // GUI thread: holds every task's image.
    ImageFilesWThread(dbp::ImageFilesKind kind, std::vector<dbp::ImageFileTask> tasks, int steps);
    // Hands the tasks not reached to the pending images.
    ~ImageFilesWThread() override;

    const std::vector<dbp::ImageFileTask>& tasks() const { return m_tasks; }

protected:
    void run() override;

private:
    // Makes one file; true when the picture was written.
    bool makeFile(const dbp::ImageFileTask& task);
    // GUI thread, after the file step.
    void finishImage(ktImageAttachment* image, bool written);

    dbp::ImageFilesKind m_kind;
    std::vector<dbp::ImageFileTask> m_tasks;
    int m_steps = 0;
    // Tasks the thread has finished (the others go back to the pending).
    size_t m_done = 0;
    dbp::JobHandoff m_handoff;
};

namespace dbp {

// GUI thread. Registers images whose file is still to be made from the
// source (each keeps one reference of the registry) and marks them pending.
void addPendingImageFiles(const std::vector<ImageFileTask>& tasks);
int pendingImageFileCount();
// Drops every entry with its references (tests; the registry also drops
// entries of images that left the data database whenever it is used).
void clearPendingImageFiles();
// GUI thread. Starts a job "Importing <n> media albums" that makes the files
// of the pending images of the open data database. An image whose name is
// empty or whose file name is meanwhile taken gets a new name first. The
// number of images the job will make; 0 when there are none or no job can
// start.
int resumePendingImageFiles();

// GUI thread: the tasks' image paths (imagePath, thumbPath) from the images'
// own names; an image without name gets a new one from its source. Tasks
// whose paths cannot be made are dropped (their pending mark cleared).
void prepareImageFileTargets(std::vector<ImageFileTask>& tasks);

} // namespace dbp
