// Import of a database file under a topic: the tree copied in the GUI
// thread, the image files made by the job.
#include "sync/import-job.h"

#include "db/db-config.h"
#include "db/db-password.h"
#include "db/db-paths.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db-schema.h"
#include "db/unresolved-images.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/safe-names.h"
#include "frame/wait-cursor.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"
#include "sync/export-job.h"
#include "sync/job-clone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <functional>

#define VLM_UNIT "global-bkjob"

ImportDBWThread::ImportDBWThread(const QString& sourceFolder, std::vector<dbp::ImageFileTask> tasks,
                                 ktTopic* sourceRoot)
    : ImageFilesWThread(dbp::ImageFilesKind::ClonedImages, std::move(tasks), 0), m_sourceFolder(sourceFolder)
{
    holdObject(sourceRoot);
}

namespace dbp {

namespace {

const QString kConnection = QStringLiteral("import-tmp-db");

void fail(const QString& text)
{
    VLM_FAIL(text);
    showErrorBox(text);
}

// A file written by a newer version may hold what this one cannot keep: it
// is not imported.
bool isNewerSchema(QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT max(version_num) FROM vlm_version")) && q.next()
        && q.value(0).toInt() > kSchemaVersion;
}

// The file's own password, through the one login. The data database's
// cached one is tried first; an accepted password is not cached, as it is
// not the data database's. False when the user gives up, without a message.
bool login(const QSqlDatabase& db, const QString& path)
{
    return DbConfig::askPassword(db, QStringLiteral("Login to '%1'").arg(path), false);
}

// The imported file as read: a copy in a temporary folder of the data
// folder (the file may be larger than the system's temporary space), opened
// and loaded; closed and removed with this object.
class ImportSource {
public:
    explicit ImportSource(const QString& path)
        : m_path(path), m_dir(appDataRootDir() + QStringLiteral("tmp-import-XXXXXX"))
    {
    }
    ~ImportSource() { m_db.close(); }

    // Opens the copy, checks its schema and asks for its password. False
    // after the message of the step that failed, or without one when the
    // user gave up at the password.
    bool open()
    {
        const QString copy = m_dir.filePath(QStringLiteral("import.n8d"));
        // A journal left beside the file belongs to it: the copy rolls it
        // back as the file itself would be.
        const bool copied = m_dir.isValid() && QFile::copy(m_path, copy)
            && (!QFileInfo::exists(m_path + QStringLiteral("-journal"))
                || QFile::copy(m_path + QStringLiteral("-journal"), copy + QStringLiteral("-journal")));
        if (!copied || !m_db.open(kConnection, copy, false) || !m_db.isOpen()) {
            fail(QStringLiteral("Failed to open DB ") + m_path);
            return false;
        }
        {
            WaitCursor wait;
            // Told once, of the file the user chose (not of the copy read
            // here), in words of what it means for the import.
            QString reason;
            const FileKind kind = databaseFileKind(m_db.connection(), &reason);
            if (kind != FileKind::OursOrNew) {
                const QString text =
                    kind == FileKind::Unreadable
                        ? QStringLiteral("'%1' cannot be imported: it is not a database, or it is damaged.")
                        : QStringLiteral("'%1' cannot be imported: it is not a Velmora Organizer database.");
                qWarning("import of '%s' refused: %s", qUtf8Printable(m_path),
                         qUtf8Printable(kind == FileKind::Unreadable ? reason : QStringLiteral("foreign tables")));
                showErrorBox(text.arg(QDir::toNativeSeparators(m_path)));
                return false;
            }
            if (isNewerSchema(m_db.connection())) {
                qWarning("'%s' was written by a newer version: not imported", qUtf8Printable(m_path));
                fail(QStringLiteral("Failed to verify DB metadata ") + m_path);
                return false;
            }
            if (!verifyOurSchema(m_db.connection())) {
                fail(QStringLiteral("Failed to verify DB metadata ") + m_path);
                return false;
            }
        }
        return login(m_db.connection(), m_path);
    }

    // The whole tree; false after the message.
    bool load()
    {
        if (!m_db.loadTree() || !m_db.hasRoot()) {
            fail(QStringLiteral("Failed to load DB ") + m_path);
            return false;
        }
        // Everything is copied: the images and note texts are read at
        // once, not item by item.
        m_db.preloadForMerge();
        preloadNoteTexts({m_db.root()});
        return true;
    }

    VlmDB& db() { return m_db; }

private:
    QString m_path;
    QTemporaryDir m_dir;
    VlmDB m_db;
};

// The file's root as a topic of the data database: its notes, images and
// children copied (the root itself is no topic to copy content from).
ktTopic* copyOfRoot(RootTopic* root, const QString& title)
{
    auto* copy = new ktTopic(title);
    copy->setExpanded(root->isExpanded());
    copyAttachments(copy, root);
    for (snc::cit* c : root->children())
        if (auto* item = dynamic_cast<ktItem*>(c))
            if (ktItem* child = item->clone())
                copy->snc::cit::insertChild(copy->childCount(), child);
    return copy;
}

// Image rows whose file name is not a plain file name (a path, "..", a drive)
// do not enter the data database: the copy leaves them out, with their
// captions.
void dropUnsafeImages(ktTopic* copy, const QString& path)
{
    for (ktItem* item : subtreeItems({copy})) {
        QMutexLocker lock(&itemListMutex());
        for (snc::image* i : std::vector<snc::image*>(item->images())) {
            // No name: a file still to be made, not a path.
            if (i->fileName().isEmpty() || isPlainFileName(i->fileName()))
                continue;
            qWarning().noquote() << QStringLiteral("image of '%1' refused, its file name is not a plain file name: '%2'")
                                        .arg(path, i->fileName());
            static_cast<ktImageAttachment*>(i)->releaseNotesFromOwner();
            item->snc::cit::removeImage(i, true);
        }
    }
}

// The loaded file's tree copied whole, with its links and extensions, and
// without image rows whose names are no plain file names.
ktTopic* copyOfSource(ImportSource& source, const QString& path, const QString& title)
{
    ktTopic* copy = copyOfRoot(source.db().root(), title.isEmpty() ? QStringLiteral("`Imported from ") + path : title);
    copyLinksAndExtensions({copy});
    dropUnsafeImages(copy, path);
    // The data database has its own recycle bin: the file's comes in as a
    // plain topic that keeps the file's deleted items.
    if (const int bins = copy->demoteCopiedRecycleBins())
        qCDebug(vlmLog) << "imported recycle bins made plain topics:" << bins;
    return copy;
}

// The copy of the file's tree placed under parent and stored as one unit
// of work, with what `alsoStore` writes once the copy has its rows; on
// failure nothing of it stays, in memory or in the file.
bool placeAndStore(ktTopic* copy, ktTopic* parent, int index, const std::function<bool()>& alsoStore)
{
    if (index < 0 || index > parent->childCount())
        index = parent->childCount();
    if (!parent->insertChild(copy, index)) {
        releaseTree(copy);
        fail(QStringLiteral("Failed to insert imported items under '%1'").arg(parent->title()));
        return false;
    }
    VlmDB* data = dataDB();
    SqlTransaction unit(data->connection());
    // Items with notes, images and extensions first, links after every
    // item (a link's row names its predecessor's row), then the order keys
    // the insert gave the siblings.
    const bool stored = unit.isActive() && copy->ensurePersistant(-1, ktItem::pf_ALL & ~ktItem::pf_LINKS)
        && copy->ensurePersistant(-1, ktItem::pf_LINKS) && parent->ensurePersistant(1, 1) && alsoStore()
        && unit.commit();
    if (stored)
        return true;
    unit.rollback();
    parent->removeChild(copy);
    releaseTree(copy);
    fail(QStringLiteral("Failed to store object to DB ") + dbFilePath());
    return false;
}

// The image files of the copies, read from the file's media folder.
std::vector<ImageFileTask> imageTasks(ktTopic* copy, const QString& sourceFolder)
{
    std::vector<ImageFileTask> tasks;
    for (const ClonedImage& c : clonedImages({copy})) {
        const ktImageAttachment* source = c.second;
        const ktItem* owner = source->ownerItem();
        if (!owner) {
            VLM_FAIL(QStringLiteral("expected valid owner clone attachement"));
            continue;
        }
        // Names come from the file: only plain names are joined to a
        // folder.
        if (!isPlainFileName(source->fileName())) {
            VLM_FAIL(QStringLiteral("invalid media file name: '%1'").arg(source->fileName()));
            continue;
        }
        ImageFileTask t;
        t.image = c.first;
        t.source = sourceFolder + QStringLiteral("/mp/%1/").arg(owner->id()) + source->fileName();
        tasks.push_back(t);
    }
    return tasks;
}

// Steps of the import between the begun job and its start; true when the
// job was started. placed receives the inserted topic.
bool importDatabase(const QString& path, ktTopic* parent, int index, const QString& title, ktTopic*& placed)
{
    const QString sourceFolder = QFileInfo(path).absolutePath();
    ImportSource source(path);
    if (!source.open())
        return false;
    WaitCursor wait;
    if (!source.load())
        return false;

    ktTopic* copy = copyOfSource(source, path, title);
    // The image files still to be made are recorded with the rows of the
    // copy: a job stopped by a quit or a Cancel (or a crash) goes on at the
    // next start.
    const bool hasMedia = QDir(sourceFolder + QStringLiteral("/mp")).exists();
    std::vector<ImageFileTask> tasks;
    const auto recordTasks = [&] {
        if (!hasMedia)
            return true;
        tasks = imageTasks(copy, sourceFolder);
        for (const ImageFileTask& t : tasks)
            t.image->markFileUpdated(true);
        prepareImageFileTargets(tasks);
        return recordImageFileTasks(dataDB()->connection(), tasks);
    };
    if (!placeAndStore(copy, parent, index, recordTasks))
        return false;
    placed = copy;
    for (ktItem* item : subtreeItems({copy}))
        if (auto* t = dynamic_cast<ktTopic*>(item))
            if (t->folderType() == ktTopic::ft_PROJECT)
                t->setupProject();

    ktTopic* sourceRoot = source.db().detachRoot();
    source.db().close();
    if (tasks.empty()) {
        sourceRoot->release();
        return false;
    }
    auto* job = new ImportDBWThread(sourceFolder, std::move(tasks), sourceRoot);
    sourceRoot->release();
    if (!job->startJob()) {
        delete job;
        return false;
    }
    return true;
}

// Each image of a copy read under a detached topic remembers the picture
// file it is to be made from once a copy of it is stored (the copies have
// no rows yet for media folders to be named after). An image whose picture
// is not in the file's media folder would stand without one for good: it
// is left out, unless it waits for a web address, as any image from the
// web does.
void notePictureFiles(ktTopic* copy, const QString& sourceFolder)
{
    for (const ClonedImage& c : clonedImages({copy})) {
        ktImageAttachment* image = c.first;
        const ktImageAttachment* source = c.second;
        const ktItem* owner = source->ownerItem();
        const QString picture = owner && isPlainFileName(source->fileName())
            ? sourceFolder + QStringLiteral("/mp/%1/").arg(owner->id()) + source->fileName()
            : QString();
        if (!picture.isEmpty() && QFileInfo(picture).isFile()) {
            image->setPendingPictureFile(picture);
            continue;
        }
        if (downloadUrlOf(image).isValid())
            continue;
        ktItem* item = image->ownerItem();
        qWarning().noquote() << QStringLiteral("image '%1' of '%2' left out, its picture is missing: '%3'")
                                    .arg(image->fileName(), item ? item->title() : QString(), picture);
        if (!item)
            continue;
        QMutexLocker lock(&itemListMutex());
        image->releaseNotesFromOwner();
        item->snc::cit::removeImage(image, true);
    }
}

// The copy of the file's tree placed under a topic outside every database
// (the template selection reads the templates under a detached topic): not
// stored, and no job makes image files yet; each image knows its picture
// file (makePlacedCopyPictures). The inserted topic, or null after the
// message of the step that failed.
ktTopic* readUnderDetached(const QString& path, ktTopic* parent, int index, const QString& title)
{
    ImportSource source(path);
    if (!source.open())
        return nullptr;
    WaitCursor wait;
    if (!source.load())
        return nullptr;
    ktTopic* copy = copyOfSource(source, path, title);
    notePictureFiles(copy, QFileInfo(path).absolutePath());
    if (index < 0 || index > parent->childCount())
        index = parent->childCount();
    if (!parent->insertChild(copy, index)) {
        releaseTree(copy);
        fail(QStringLiteral("Failed to insert imported items under '%1'").arg(parent->title()));
        return nullptr;
    }
    return copy;
}

bool isDetachedTopic(const ktTopic* topic)
{
    return topic && !topic->dataDb() && !topic->parent();
}

} // namespace

ktTopic* startImportJob(const QString& path, ktTopic* parent, int index, const QString& title)
{
    if (!canStartBKJob())
        return nullptr;
    if (isDetachedTopic(parent)) {
        if (!QFileInfo(path).isFile()) {
            fail(QStringLiteral("Failed to locate file ") + path);
            return nullptr;
        }
        return readUnderDetached(path, parent, index, title);
    }
    if (!parent || !isDataDBOpen() || parent->dataDb() != dataDB()) {
        VLM_FAIL(QStringLiteral("expected folder object"));
        return nullptr;
    }
    if (!QFileInfo(path).isFile()) {
        fail(QStringLiteral("Failed to locate file ") + path);
        return nullptr;
    }
    if (!beginBKJob(QStringLiteral("Import file '%1'").arg(path)))
        return nullptr;
    ktTopic* placed = nullptr;
    if (!importDatabase(path, parent, index, title, placed))
        abandonBKJob();
    return placed;
}

int makePlacedCopyPictures(ktItem* top)
{
    if (!top || !isDataDBOpen() || top->dataDb() != dataDB())
        return 0;
    std::vector<ImageFileTask> tasks;
    for (ktItem* item : subtreeItems({top})) {
        item->ensureImagesLoaded();
        for (snc::image* i : item->images()) {
            auto* image = static_cast<ktImageAttachment*>(i);
            if (!image->isStored() || image->pendingPictureFile().isEmpty())
                continue;
            tasks.push_back({image, image->pendingPictureFile(), QString(), QString(), 0});
            image->setPendingPictureFile(QString());
        }
    }
    // Made by a job as the import's are; with the job slot taken they wait
    // with the other pending images for the next job.
    addPendingImageFiles(tasks);
    resumePendingImageFiles();
    return int(tasks.size());
}

void installJobStarters()
{
    setJobStarters(&startExportJob, &startImportJob);
}

} // namespace dbp
