// The album import and the image-folder import.
#include "sync/image-import-job.h"

#include "db/db-paths.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/utils-img.h"
#include "frame/wait-cursor.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktsyncdb.h"
#include "model/restore-point.h"
#include "sync/bk-job.h"
#include "sync/job-clone.h"
#include "sync/work-job.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRecursiveMutex>

#include <memory>

#define VLM_UNIT "global-bkjob"

// --- the album import ---------------------------------------------------------

ImportImagesWThread::ImportImagesWThread(ktItem* owner, const QStringList& files, int position)
    : m_owner(owner), m_files(files), m_position(position)
{
    holdObject(owner);
}

ImportImagesWThread::~ImportImagesWThread()
{
    wait();
    m_handoff.drain();
    if (!m_owner)
        return;
    QMutexLocker lock(&dbp::bkMediaCopyMutex());
    // The new pictures reach the file together, in one unit: one write to
    // the disk for the whole drop, not one per picture. A file that refuses
    // them keeps none, and neither does the album: their files go again.
    bool stored = false;
    if (dbp::isDataDBOpen() && m_owner->dataDb() == dbp::dataDB()) {
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        stored = unit.isActive() && m_owner->ensurePersistant(1, ktItem::pf_ALL) && unit.commit();
    }
    if (!stored) {
        VLM_FAIL(QStringLiteral("failed to store the album of ") + m_owner->title());
        for (ktImageAttachment* image : m_added) {
            if (m_owner->indexOfImage(image) < 0 || image->isStored())
                continue;
            // Its row and files go; the album's reference with it.
            if (!m_owner->removeImage(image, true))
                VLM_FAIL(QStringLiteral("failed to take back ") + image->toDebugString());
        }
        if (!m_added.empty())
            dbp::showErrorBox(QStringLiteral("Failed to store object to DB ") + dbp::dbFilePath());
    }
    for (ktImageAttachment* image : m_added)
        image->release();
    m_added.clear();
    dbp::bkProgressFinished(6, m_owner->id());
}

void ImportImagesWThread::run()
{
    if (!m_owner) {
        VLM_FAIL(QStringLiteral("expected album owner"));
        return;
    }
    dbp::bkJobSetStop(dbp::BKJobStop::KeepsWhatIsDone);
    dbp::bkJobSetTotal(m_files.size());
    for (int i = 0; i < m_files.size(); ++i) {
        // Cancel stops between files, before the first too: the files not
        // reached are not imported, every image made has its file.
        if (isCancelRequested())
            return;
        dbp::StoredImage stored;
        {
            QMutexLocker lock(&dbp::bkMediaCopyMutex());
            stored = dbp::store_image_for_owner(m_owner, m_files.at(i));
        }
        if (stored.ok) {
            const QString name = stored.fileName;
            const QString source = stored.sourceRef;
            m_handoff.post([this, name, source] { addImage(name, source); });
        }
        dbp::bkJobSetCurrent(i + 1);
    }
}

void ImportImagesWThread::addImage(const QString& fileName, const QString& sourceRef)
{
    auto* image = new ktImageAttachment(fileName, sourceRef);
    bool added = false;
    if (m_position == -1) {
        added = m_owner->addImage(image);
    } else {
        QMutexLocker lock(&itemListMutex());
        added = m_owner->insertImage(m_position, image);
        // The next file goes right after this one: the images keep the
        // order of the list (a file that gave no image takes no place).
        if (added)
            ++m_position;
    }
    if (added) {
        // Held until the store: the album may let it go meanwhile.
        image->addRef();
        m_added.push_back(image);
    } else {
        image->release();
    }
}

// --- the folder import ----------------------------------------------------------

ImportImagesDirWThread::ImportImagesDirWThread(const std::vector<ktItem*>& items, std::vector<dbp::ImageFileTask> tasks)
    : ImageFilesWThread(dbp::ImageFilesKind::SourceFiles, std::move(tasks), int(items.size())), m_items(items)
{
    for (ktItem* item : m_items)
        holdObject(item);
}

ImportImagesDirWThread::~ImportImagesDirWThread()
{
    wait();
    dbp::clear_reserved_media_names();
}

namespace dbp {

namespace {

ImportedTopicLocator g_locator;

// "<name up to its first dot> - imported".
QString importedTopicTitle(const QString& folder)
{
    const QString name = QDir(QDir::cleanPath(folder)).dirName();
    return name.section(QLatin1Char('.'), 0, 0) + QStringLiteral(" - imported");
}

bool appendOrRelease(ktTopic* parent, ktItem* child)
{
    if (parent->appendChild(child))
        return true;
    child->release();
    return false;
}

// Gives up the subtree below the imported topic after a failed store.
void dropChildren(ktTopic* topic)
{
    for (snc::cit* c : std::vector<snc::cit*>(topic->children())) {
        // The topic's reference comes with the child.
        auto* child = static_cast<ktItem*>(c);
        if (topic->removeChild(child))
            releaseTree(child);
    }
}

void showStoreFailure()
{
    const QString text = QStringLiteral("Failed to store object to DB ") + dbFilePath();
    VLM_FAIL(text);
    showErrorBox(text);
}

// The imported topic (new in the parent) and its album items with names for
// their images, all stored in one unit of work, with the record of the files
// still to be made (kept for the next start when the job does not get to
// them). False (nothing of it kept) when a write fails.
bool storeImportedTree(ktTopic* parent, ktTopic* topic, const std::vector<ktItem*>& albums)
{
    SqlTransaction unit(dataDB()->connection());
    if (!unit.isActive())
        return false;
    // The topic's row is written with the key it keeps.
    parent->rebalanceChildKeys();
    if (!topic->ensurePersistant(-1, ktItem::pf_ALL & ~ktItem::pf_IMAGES))
        return false;
    // Names handed out stay reserved until an import job ends or the
    // database closes: a refused unit gives its own back, or the next try
    // of the same import would get other names than this one. Naming makes
    // the album's media folder; a refused unit removes those it made, as
    // the albums' ids go back with the rows.
    std::vector<std::pair<int, QString>> named;
    QStringList madeFolders;
    const auto refused = [&named, &madeFolders] {
        for (const auto& n : named)
            release_media_name(n.first, n.second);
        removeEmptyMediaFolders(madeFolders);
        return false;
    };
    std::vector<ImageFileTask> waiting;
    for (ktItem* album : albums) {
        madeFolders << missingOwnerMediaFolders(album->id(), {MediaImages});
        for (snc::image* i : album->images()) {
            auto* img = static_cast<ktImageAttachment*>(i);
            img->setFileName(get_new_sub_image_cache_file_name(album, img->sourceRef()));
            named.emplace_back(album->id(), img->fileName());
        }
        if (!album->ensureAttachmentsPersistant(ktItem::pf_IMAGES))
            return refused();
        for (snc::image* i : album->images()) {
            auto* img = static_cast<ktImageAttachment*>(i);
            waiting.push_back({img, img->sourceRef(), QString(), QString(), 0});
        }
    }
    if (!recordImageFileTasks(dataDB()->connection(), waiting) || !unit.commit())
        return refused();
    return true;
}

// The imported topic alone (no images were found), in a unit of its own.
bool insertedTopicStored(ktTopic* parent, ktTopic* topic)
{
    SqlTransaction unit(dataDB()->connection());
    if (!unit.isActive())
        return false;
    parent->rebalanceChildKeys();
    return topic->ensurePersistant(0, ktItem::pf_ALL) && unit.commit();
}

} // namespace

void setImportedTopicLocator(ImportedTopicLocator locator)
{
    g_locator = std::move(locator);
}

QString importSizeText(qint64 bytes)
{
    const qint64 mb = 1048576;
    return bytes > mb ? QStringLiteral("[%1 MB]").arg(bytes / mb) : QString();
}

bool importImageAlbums(ktItem* owner, const QStringList& files, int position)
{
    if (!canStartBKJob())
        return false;
    if (owner)
        owner->ensureImagesLoaded();
    if (!beginBKJob(QStringLiteral("Import albums of '%1' images").arg(files.size())))
        return false;
    auto* job = new ImportImagesWThread(owner, files, position);
    if (!job->startJob()) {
        delete job;
        abandonBKJob();
        return false;
    }
    return true;
}

ImageFolderWalk scanImageFolder(const QStringList& filters, const QString& folder, int entryLimit,
                                const std::function<bool()>& cancelled)
{
    ImageFolderWalk walk;
    const auto take = [&]() {
        if (cancelled && cancelled()) {
            walk.end = ImageFolderWalk::Cancelled;
            return false;
        }
        if (++walk.entries > entryLimit) {
            walk.end = ImageFolderWalk::EntryLimit;
            return false;
        }
        return true;
    };
    // One frame per folder being walked, on the heap.
    struct Frame {
        QFileInfoList folders;
        int node;
        int next;
    };
    std::vector<Frame> open;
    // The folder's pictures, then its sub-folders are walked in turn.
    const auto enter = [&](const QString& path, int parent, const QString& topicTitle) {
        const QDir dir(path);
        ImageFolderNode node;
        node.parent = parent;
        node.topicTitle = topicTitle;
        node.albumTitle = QDir(QDir::cleanPath(path)).dirName();
        // Name filters match without regard to letter case unless asked to.
        for (const QFileInfo& file : dir.entryInfoList(filters, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
            if (!take())
                return false;
            walk.bytes += file.size();
            node.files << file.absoluteFilePath();
        }
        walk.images += node.files.size();
        walk.folders.push_back(node);
        // A folder that is a symbolic link is not followed: it may lead back
        // up the tree, or anywhere.
        open.push_back({dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                          QDir::Name | QDir::IgnoreCase),
                        int(walk.folders.size()) - 1, 0});
        return true;
    };
    if (!enter(folder, -1, QString()))
        return walk;
    while (!open.empty()) {
        Frame& f = open.back();
        if (f.next >= f.folders.size()) {
            open.pop_back();
            continue;
        }
        const QFileInfo sub = f.folders.at(f.next++);
        if (sub.isSymLink())
            continue;
        if (!take() || !enter(sub.absoluteFilePath(), f.node, sub.baseName())) // f is not used past this point
            return walk;
    }
    return walk;
}

void buildImageFolder(const ImageFolderWalk& walk, ktTopic* topic, std::vector<ktImageAttachment*>& images,
                      std::vector<ktItem*>& albums)
{
    // The topic of each folder of the walk; null for a folder whose topic
    // could not be placed (nothing below it is made).
    std::vector<ktTopic*> topics(walk.folders.size(), nullptr);
    for (size_t i = 0; i < walk.folders.size(); ++i) {
        const ImageFolderNode& node = walk.folders[i];
        ktTopic* into = topic;
        if (node.parent >= 0) {
            ktTopic* parent = topics[size_t(node.parent)];
            if (!parent)
                continue;
            into = new ktTopic(node.topicTitle);
            if (!appendOrRelease(parent, into))
                continue;
        }
        topics[i] = into;
        if (node.files.isEmpty())
            continue;
        ktItem* album = ktTopic::newTopicWithNote(node.albumTitle, QString(), QString());
        if (!appendOrRelease(into, album))
            continue;
        albums.push_back(album);
        for (const QString& file : node.files) {
            auto* image = new ktImageAttachment(QString(), file);
            image->markFileUpdated(true);
            if (album->addImage(image))
                images.push_back(image);
            else
                image->release();
        }
    }
}

namespace {

// The end of a finished walk (GUI thread, the job slot free): the imported
// topic with its tree, stored, shown, and the job that makes the files.
void placeImageFolder(ktTopic* parent, int index, const QString& folder, const ImageFolderWalk& walk)
{
    std::vector<ImageFileTask> tasks;
    std::vector<ktImageAttachment*> images;
    std::vector<ktItem*> albums;
    auto* topic = new ktTopic(importedTopicTitle(folder));
    if (index < 0 || index > parent->childCount())
        index = parent->childCount();
    // The keys of the siblings may be renumbered for the imported topic.
    OutlineRestorePoint before;
    before.keepChildren(parent);
    if (!parent->insertChild(topic, index)) {
        topic->release();
        return;
    }
    buildImageFolder(walk, topic, images, albums);
    // Without images the imported topic stays, empty: the topics made
    // for the sub-folders are not stored, and would be lost at the next
    // start with any edit made to them.
    if (images.empty())
        dropChildren(topic);
    const bool stored = images.empty() ? insertedTopicStored(parent, topic) : storeImportedTree(parent, topic, albums);
    if (!stored) {
        // Rolled back: the imported topic leaves the outline with its tree,
        // and the siblings get their keys back.
        dropChildren(topic);
        OutlineRestorePoint::dropNew(topic);
        before.restore();
        showStoreFailure();
        return;
    }
    // The siblings' new keys are not the import's: a failure to write them
    // leaves them waiting, as any refused edit.
    if (!parent->ensurePersistant(1, 1))
        VLM_FAIL(QStringLiteral("failed to store the keys beside ") + topic->toDebugString());
    if (images.empty())
        return;
    if (g_locator)
        g_locator(topic);
    for (size_t a = 0; a < albums.size(); ++a)
        for (snc::image* i : albums[a]->images()) {
            auto* img = static_cast<ktImageAttachment*>(i);
            tasks.push_back({img, img->sourceRef(), QString(), QString(), int(a)});
        }
    prepareImageFileTargets(tasks);
    const QString caption =
        QStringLiteral("Importing %1 images media %2").arg(images.size()).arg(importSizeText(walk.bytes));
    if (!beginBKJob(caption)) {
        addPendingImageFiles(tasks);
        return;
    }
    auto* job = new ImportImagesDirWThread(albums, std::move(tasks));
    if (!job->startJob()) {
        delete job;
        abandonBKJob();
    }
}

} // namespace

bool importImageFolder(ktTopic* parent, int index, const QString& folder)
{
    if (!canStartBKJob())
        return false;
    if (!parent || !isDataDBOpen() || parent->dataDb() != dataDB()) {
        VLM_FAIL(QStringLiteral("expected folder object"));
        return false;
    }
    const QStringList filters = QStringLiteral("*.png *.jpg *.jpeg *.bmp *.tiff").split(QLatin1Char(' '));
    auto walk = std::make_shared<ImageFolderWalk>();
    auto work = [walk, filters, folder](const BKThread& job) {
        // No total is known before the walk: the bar only moves, with Cancel.
        bkProgressSetRange(0, QString(), true);
        *walk = scanImageFolder(filters, folder, kImageFolderEntryLimit, [&job] { return job.isCancelRequested(); });
    };
    // Held until the end: the user may delete it meanwhile.
    parent->addRef();
    auto finish = [walk, parent, index, folder](bool cancelled) {
        if (!cancelled && walk->end == ImageFolderWalk::EntryLimit) {
            message_box(QStringLiteral("The folder '%1' holds more than %2 pictures and folders: nothing was "
                                       "imported. Choose a folder further down.")
                            .arg(QDir::toNativeSeparators(folder))
                            .arg(kImageFolderEntryLimit));
        } else if (!cancelled && walk->end == ImageFolderWalk::Finished && isDataDBOpen()
                   && parent->dataDb() == dataDB() && (parent->parent() || parent == dataDB()->root())) {
            placeImageFolder(parent, index, folder, *walk);
        }
        parent->release();
    };
    if (startWorkJob(QStringLiteral("Import images folder '%1'").arg(folder), work, finish))
        return true;
    parent->release();
    return false;
}

} // namespace dbp
