#pragma once
// Image files on disk turned into images of the data database, in the
// background job slot: a list of files into one item's album (files dropped
// on an item), and a folder tree as a new topic subtree with one album item
// per folder that holds images.

#include "sync/bk-thread.h"
#include "sync/image-files-job.h"
#include "sync/job-handoff.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class ktItem;
class ktTopic;
class ktImageAttachment;

// The album import: the files become images of the owner, in list order
// from the position (-1 appends).
class ImportImagesWThread : public BKThread {
public:
    // GUI thread: holds the owner.
    ImportImagesWThread(ktItem* owner, const QStringList& files, int position);
    // GUI thread: stores the owner with its new images in one unit of work
    // (refused: the new images leave the album, their files are removed and
    // the user is told), asks the views of its images to refresh.
    ~ImportImagesWThread() override;

    ktItem* owner() const { return m_owner; }

protected:
    void run() override;

private:
    // GUI thread: the stored file becomes an image of the owner.
    void addImage(const QString& fileName, const QString& sourceRef);

    ktItem* m_owner;
    QStringList m_files;
    int m_position;
    // GUI thread: the images added to the album, until they are stored.
    std::vector<ktImageAttachment*> m_added;
    dbp::JobHandoff m_handoff;
};

// The folder import's job: the image files of the album items made in walk
// order, one progress step per album item.
class ImportImagesDirWThread : public ImageFilesWThread {
public:
    // GUI thread: the album items made by the walk and their image tasks.
    ImportImagesDirWThread(const std::vector<ktItem*>& items, std::vector<dbp::ImageFileTask> tasks);
    // Forgets the media names reserved for the import.
    ~ImportImagesDirWThread() override;

    const std::vector<ktItem*>& items() const { return m_items; }

private:
    std::vector<ktItem*> m_items;
};

namespace dbp {

// GUI thread. Begins the job "Import albums of '<n>' images" that adds the
// files to the owner's album at the position. False when it could not
// begin (another job or a sync runs; the user was told).
[[nodiscard]] bool importImageAlbums(ktItem* owner, const QStringList& files, int position);

// A folder tree of images as walked, in walk order (a folder before the
// folders below it): names and files only, so the walk may run in any
// thread and makes nothing of the outline.
struct ImageFolderNode {
    int parent = -1;      // index of the folder it lies in; -1 for the top
    QString topicTitle;   // the folder's base name (up to its first dot)
    QString albumTitle;   // the folder's own name
    QStringList files;    // absolute paths of its pictures, in name order
};
struct ImageFolderWalk {
    enum End { Finished, EntryLimit, Cancelled };
    End end = Finished;
    std::vector<ImageFolderNode> folders;
    qint64 bytes = 0;
    int entries = 0;
    int images = 0;
};

// Entries (pictures and folders) one image-folder import takes; the walk
// stops at the next one, and nothing of it is made.
constexpr int kImageFolderEntryLimit = 1000;

// Walks the folder: the files that match the filters (letter case ignored),
// in name order, then the sub-folders in name order, each walked the same
// way. Symbolic links to folders are not followed. Every file and every
// sub-folder counts against entryLimit; cancelled, when given, is asked
// before each entry. Walked without recursion: a tree of any depth fits the
// stack.
ImageFolderWalk scanImageFolder(const QStringList& filters, const QString& folder, int entryLimit,
                                const std::function<bool()>& cancelled = {});

// GUI thread. Fills the topic from a finished walk: for each folder an album
// item named after it holding its pictures (unstored images without a file
// name, the file as source, marked pending), then one topic per sub-folder
// filled the same way. The new images and album items are collected.
void buildImageFolder(const ImageFolderWalk& walk, ktTopic* topic, std::vector<ktImageAttachment*>& images,
                      std::vector<ktItem*>& albums);

// GUI thread. Walks the folder in the background job "Import images folder
// '<folder>'" (progress, Cancel); at its end makes the topic "<folder base
// name> - imported" under parent at index with the tree of the walk,
// stores it, shows it in the outline and, when it holds pictures, begins
// the job "Importing <n> images media <size>" that makes their files. A
// walk cancelled or past kImageFolderEntryLimit makes nothing (the latter
// is told). False when the walk could not begin (the user was told why).
bool importImageFolder(ktTopic* parent, int index, const QString& folder);

// "[<n> MB]" for a total of more than 1 MB (whole megabytes), else empty.
QString importSizeText(qint64 bytes);

// Shows the imported topic in the outline; the main window registers it.
using ImportedTopicLocator = std::function<void(ktItem*)>;
void setImportedTopicLocator(ImportedTopicLocator locator);

} // namespace dbp
