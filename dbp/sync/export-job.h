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
// files it copied, and the folder its command asked it to make). What it
// makes is recorded beside the data file first (db/unfinished-files.h), so
// the next open removes what a kill left.
//
// A backup (File / Backup) is a copy of the whole database: the root's
// items, and also every word group and word, the database's own settings
// (its password among them) and the index cards' places.
//
// What is copied is a snapshot of the data file that the GUI thread takes
// through SQLite in short steps between turns of its event loop
// (sync/job-snapshot.h): the file as it stands when the last step ends,
// with the edits made until then. The job waits for it, reads it on a
// connection of its own, copies from it and writes the new file. Edits made
// after the snapshot go to the data file and never into the copy. The bar
// counts the snapshot's pages, then the steps of reading it, then the items
// stored, then the albums whose pictures are copied.

#include "sync/bk-thread.h"
#include "sync/job-clone.h"
#include "sync/job-handoff.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class ktItem;
class ktImageAttachment;
class RootTopic;
class VlmDB;

namespace dbp {
class JobSnapshot;
class UnfinishedFiles;
}

class ExportDBWThread : public BKThread {
public:
    // GUI thread: begins the snapshot of the data file the job copies from
    // and names the items to copy by their ids (a backup is given the
    // database's root as the one item). A snapshot that could not be taken
    // is told by the job.
    // The record is begun (the temporary name partPath in it, the folder
    // made); the job ends it, taking back what it made unless its file
    // took the target's place.
    ExportDBWThread(const QString& filePath, const std::vector<ktItem*>& items, bool wholeDatabase,
                    const QString& partPath, std::unique_ptr<dbp::UnfinishedFiles> record);
    ~ExportDBWThread() override;

protected:
    void run() override;

private:
    // "mp/<id>" beside the new file for the owner id.
    QString mediaFolder(int ownerId) const;
    // Job thread: the snapshot opened and loaded, the chosen items copied
    // from it (with what a backup holds besides); false after the message.
    bool copyFromSnapshot(VlmDB& snapshot);
    bool exportInto(VlmDB& db);
    // The rows of the copies under the new file's root, each topic's
    // children after it (as one store of the whole tree writes them), a
    // topic at a time so that the bar follows the items stored.
    bool storeItems(ktItem* root, int flags);
    // The image files of one owner of the new tree; false on cancel.
    bool copyOwnerMedia(ktItem* owner);
    // One image file into the folder; false when it could not be copied.
    bool copyImageFile(const QString& source, const QString& folder, const QString& name);
    // Takes back what a cancelled or failed export wrote.
    void discard(VlmDB& db);
    // Job thread, at its end: what was made is taken back unless placed,
    // and the record goes.
    void endRecord(bool placed);
    // A whole-database copy: the vocabulary, settings and card places
    // written once the copies have their rows. True for an export of items.
    bool writeExtras(VlmDB& db, ktItem* root);

    QString m_filePath;
    QString m_folder;
    // The temporary name the new file is written under.
    QString m_partPath;
    // The record of what is made beside the target: begun by the starter,
    // then the job thread's until the job ends it (null after).
    std::unique_ptr<dbp::UnfinishedFiles> m_record;
    // Job thread: the picture files this job made, and how many temporary
    // copies it named.
    QSet<QString> m_madeFiles;
    int m_tempCopies = 0;
    // The snapshot of the data file, in a folder of its own that goes with
    // the job; null when it could not be begun (the reason in the error).
    std::shared_ptr<dbp::JobSnapshot> m_snapshot;
    QString m_snapshotError;
    // The data file, for the messages of the job.
    QString m_dataFilePath;
    // The job's name as its starter gave it.
    QString m_caption;
    // The data database's image folder ("mp/"), where the image files are
    // copied from.
    QString m_mediaRoot;
    // The ids of the chosen items in the data file (and so in the snapshot).
    std::vector<int> m_itemIds;
    // Job thread: the copies, until the new file's root takes them.
    std::vector<ktItem*> m_clones;
    // The data database file of each copied image.
    std::unordered_map<const ktImageAttachment*, QString> m_sources;
    // Backup only: what the data file holds besides the outline (null when
    // it could not be read), and each copy's id in the data file.
    bool m_wholeDatabase = false;
    std::unique_ptr<dbp::DatabaseExtras> m_extras;
    std::unordered_map<const ktItem*, int> m_sourceIds;
};

namespace dbp {

// GUI thread. Removes an existing target file ("Failed to remove file "
// with the path when that fails), or, into a new folder, makes the target's
// folder (one level, recorded first; "Failed to create folder '<folder>'"
// when that fails), begins the job "Export of '<title>' into '<folder>'"
// ("Export of <n> topics into '<folder>'" for several), takes the snapshot
// of the data file and starts the job. The items must be stored items of
// the open data database. True when the job started. A stop, a failure or
// a kill (at the next open) takes the folder back with the rest.
bool startExportJob(const QString& filePath, const std::vector<ktItem*>& items);
// The same for a backup of the database whose root is given: "Backup of the
// database into '<folder>'".
bool startBackupJob(const QString& filePath, RootTopic* root);
// The same into the target's folder, which the job makes (File / Backup's
// and File / Export selected's dated folder).
bool startExportIntoNewFolder(const QString& filePath, const std::vector<ktItem*>& items);
bool startBackupIntoNewFolder(const QString& filePath, RootTopic* root);

// GUI thread. Removes what jobs killed with their program left in the data
// folder (a job's snapshot, "tmp-export-<process id>-*"; an import's
// copy of the file it reads, "tmp-import-<process id>-*"): those of
// programs that no longer run, and this program's own when no job runs
// (with ownAreStale, whatever runs). Done before every export and whenever
// a database is attached.
void removeStaleJobFolders();
void removeStaleJobFolders(bool ownAreStale);

// Tests: called in the job thread at points of an export's or a backup's
// writing: "snapshot" once the job has the snapshot of the data file (its
// record begun, its folder made), "opened" once the new file is made under
// its temporary name,
// "copied" after each picture file copied beside it, "placed" once the new
// file has the target's place (its record not yet gone). Empty clears it.
void setExportJobHook(std::function<void(const QString& point)> hook);

} // namespace dbp
