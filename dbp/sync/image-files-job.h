#pragma once
// The background step shared by the imports: image files made for images
// that already stand in the data database (an imported database's images,
// the images of an imported folder). Until its file is made an image is
// marked pending; the job makes each file from its source, at most
// 1600 x 1200 with its 100 x 75 thumbnail, and hands the end of each image
// (the pending mark cleared, or a file name given up) to the GUI thread.
//
// What waits is kept in the data database (db/pending-image-files.h): the
// rows are recorded with the images, each is forgotten once its file is
// made or given up, and a job cancelled, stopped by a closing database or
// killed with the program leaves the rest for resumePendingImageFiles, which
// the main window calls whenever it attaches a database (so also at the next
// start).

#include "sync/bk-thread.h"
#include "sync/job-handoff.h"

#include <QString>

#include <vector>

class QSqlDatabase;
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
    // Job thread, before run() reaches the files: the tasks of a job that
    // learns them on its way (the database import, once its copy is
    // stored), each image held as the constructor holds them.
    void setTasks(std::vector<dbp::ImageFileTask> tasks);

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
    // GUI thread: the images whose end has been handed over; their waiting
    // rows are forgotten together when the job ends.
    std::vector<ktImageAttachment*> m_finished;
    dbp::JobHandoff m_handoff;
};

namespace dbp {

// Records the tasks' images as waiting for their files (kept in the data
// database), inside the caller's unit of work: the imports store them with
// the images. False when the file refused a row.
[[nodiscard]] bool recordImageFileTasks(QSqlDatabase& db, const std::vector<ImageFileTask>& tasks);
// GUI thread. Marks the images as waiting and records them (again: with
// the names they have now).
void addPendingImageFiles(const std::vector<ImageFileTask>& tasks);
// GUI thread. Forgets the waiting rows of images whose files were made or
// given up, in one unit of work.
void forgetPendingImageFilesOf(const std::vector<ktImageAttachment*>& images);
// Whether the image's file waits to be made (kept in the data database).
bool isImageFileWaiting(const ktImageAttachment* image);
// The images of the open data database waiting for their files.
int pendingImageFileCount();
// Forgets every waiting image of the open data database (tests).
void clearPendingImageFiles();
// GUI thread. Starts a job "Importing <n> media albums" that makes the files
// of the waiting images of the open data database. An image whose name is
// empty or whose file name is meanwhile taken gets a new name first; a row
// whose image is gone, has its file or another name is dropped. The number
// of images the job will make; 0 when there are none or no job can start.
int resumePendingImageFiles();

// GUI thread: the tasks' image paths (imagePath, thumbPath) from the images'
// own names; an image without name gets a new one from its source. Tasks
// whose paths cannot be made are dropped (their pending mark cleared).
void prepareImageFileTargets(std::vector<ImageFileTask>& tasks);

} // namespace dbp
