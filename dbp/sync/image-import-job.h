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
    // GUI thread: stores the owner with its new images, asks the views of
    // its images to refresh.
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

// GUI thread. Makes the topic "<folder base name> - imported" under parent
// at index and mirrors the folder's tree of images below it; when it found
// images, stores the new subtree, shows it in the outline and begins the job
// "Importing <n> images media <size>" that makes their files. Folders that
// are symbolic links are not followed. The new topic, or null.
ktTopic* importImageFolder(ktTopic* parent, int index, const QString& folder);

// GUI thread. Fills the topic from the folder: an album item
// named after the folder holding its matching files (in name order, letter
// case ignored), then one topic per sub-folder (same order) filled the same
// way. New images are unstored, have no file name, the file's absolute path
// as source and are marked pending. Returns the total size of the files.
// Walked without recursion: a folder tree of any depth fits the stack.
qint64 walkImageFolder(const QStringList& filters, const QString& folder, ktTopic* topic,
                       std::vector<ktImageAttachment*>& images, std::vector<ktItem*>& albums);

// "[<n> MB]" for a total of more than 1 MB (whole megabytes), else empty.
QString importSizeText(qint64 bytes);

// Shows the imported topic in the outline; the main window registers it.
using ImportedTopicLocator = std::function<void(ktItem*)>;
void setImportedTopicLocator(ImportedTopicLocator locator);

} // namespace dbp
