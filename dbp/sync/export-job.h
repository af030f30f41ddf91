#pragma once
// Export of outline items into a new database file, in the background job
// slot. The items are copied, each with its whole subtree, notes, images,
// task details, project and code roots and the dependency links among the
// copies; the image files go beside the new file, under
// "mp/<item id in the new file>/<file name>".
//
// The new file is written under a temporary name in the target folder and
// renamed to the target only when it is complete: a cancelled or failed
// export leaves no file that looks like an export (and takes back the image
// files it copied).

#include "sync/bk-thread.h"
#include "sync/job-handoff.h"

#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

class ktItem;
class ktImageAttachment;
class VlmDB;

class ExportDBWThread : public BKThread {
public:
    // GUI thread: holds the items and copies them (their notes and image
    // lists are read from the data database here, in its thread).
    ExportDBWThread(const QString& filePath, const std::vector<ktItem*>& items);
    ~ExportDBWThread() override;

protected:
    void run() override;

private:
    // "mp/<id>" beside the new file for the owner id.
    QString mediaFolder(int ownerId) const;
    bool exportInto(VlmDB& db);
    // The image files of one owner of the new tree; false on cancel.
    bool copyOwnerMedia(ktItem* owner);
    // One image file into the folder; false when it could not be copied.
    bool copyImageFile(const QString& source, const QString& folder, const QString& name);
    // Takes back what a cancelled or failed export wrote.
    void discard(VlmDB& db);

    QString m_filePath;
    QString m_folder;
    // The temporary name the new file is written under.
    QString m_partPath;
    std::vector<ktItem*> m_clones;
    // The data database file of each copied image, read in the GUI thread.
    std::unordered_map<const ktImageAttachment*, QString> m_sources;
    QStringList m_createdFiles;
    QStringList m_createdFolders;
};

namespace dbp {

// GUI thread. Removes an existing target file ("Failed to remove file "
// with the path when that fails), begins the job "Export '<n>' item(s)
// into file '<path>'" and starts it. True when the job started.
bool startExportJob(const QString& filePath, const std::vector<ktItem*>& items);

} // namespace dbp
