// Image files of images already in the data database, made in the
// background; the images a job did not reach wait here for the next one.
#include "sync/image-files-job.h"

#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/pending-image-files.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/utils-img.h"
#include "frame/window-services.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "sync/bk-job.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QRecursiveMutex>

#define VLM_UNIT "global-bkjob"

ImageFilesWThread::ImageFilesWThread(dbp::ImageFilesKind kind, std::vector<dbp::ImageFileTask> tasks, int steps)
    : m_kind(kind), m_tasks(std::move(tasks)), m_steps(steps)
{
    for (const dbp::ImageFileTask& t : m_tasks)
        holdObject(t.image);
}

void ImageFilesWThread::setTasks(std::vector<dbp::ImageFileTask> tasks)
{
    m_tasks = std::move(tasks);
    for (const dbp::ImageFileTask& t : m_tasks)
        holdObject(t.image);
}

ImageFilesWThread::~ImageFilesWThread()
{
    wait();
    m_handoff.drain();
    // The rows of the images made or given up go together, in one unit: one
    // write to the disk for the job, not one per picture. Until then (a
    // killed program) a row whose file is made is found done at the next
    // start.
    dbp::forgetPendingImageFilesOf(m_finished);
    m_finished.clear();
    if (m_done >= m_tasks.size())
        return;
    const std::vector<dbp::ImageFileTask> left(m_tasks.begin() + long(m_done), m_tasks.end());
    if (m_kind == dbp::ImageFilesKind::SourceFiles && dbp::isDataDBOpen()) {
        // A folder's image not reached gives its name back: its row holds
        // its source path and no name, as one never copied, also after a
        // restart; the next job names it anew.
        dbp::SqlTransaction unit(dbp::dataDB()->connection());
        for (const dbp::ImageFileTask& t : left)
            if (t.image->dataDb() == dbp::dataDB())
                t.image->setFileName(QString());
        // Rolled back, the rows keep the names reserved for them; the
        // pending list below still has the images copied later.
        if (!unit.commit())
            VLM_FAIL(QStringLiteral("failed to give back the names of images not copied"));
    }
    dbp::addPendingImageFiles(left);
}

void ImageFilesWThread::run()
{
    if (isCancelRequested() || m_tasks.empty())
        return;
    // The images stand in the data database: what is not made now is made
    // at the next start.
    dbp::bkJobSetStop(dbp::BKJobStop::ResumesAtNextStart);
    const bool perImage = m_kind == dbp::ImageFilesKind::ClonedImages;
    if (perImage) {
        dbp::bkJobSetName(QStringLiteral("Importing %1 media albums").arg(m_tasks.size()));
        dbp::bkJobSetTotal(int(m_tasks.size()));
    } else {
        dbp::bkJobSetTotal(m_steps);
    }
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const dbp::ImageFileTask& task = m_tasks[i];
        const bool written = makeFile(task);
        ktImageAttachment* image = task.image;
        m_handoff.post([this, image, written] { finishImage(image, written); });
        m_done = i + 1;
        if (isCancelRequested())
            return;
        const bool stepEnds = perImage || i + 1 == m_tasks.size() || m_tasks[i + 1].step != task.step;
        if (stepEnds)
            dbp::bkJobSetCurrent(perImage ? int(m_done) : task.step + 1);
    }
}

bool ImageFilesWThread::makeFile(const dbp::ImageFileTask& task)
{
    if (m_kind == dbp::ImageFilesKind::SourceFiles) {
        if (dbp::make_media(task.source, task.imagePath, task.thumbPath).isNull()) {
            qCDebug(vlmLog).noquote() << "unresolved-image" << task.source << task.imagePath;
            return false;
        }
        return true;
    }
    QMutexLocker lock(&dbp::bkMediaCopyMutex());
    if (!QFileInfo::exists(task.source)) {
        VLM_FAIL(QStringLiteral("image source file not found ") + task.source);
        return false;
    }
    if (dbp::make_media(task.source, task.imagePath, task.thumbPath).isNull()) {
        VLM_FAIL(QStringLiteral("failed to create media from cloned image %1 %2").arg(task.source, task.imagePath));
        return false;
    }
    return true;
}

void ImageFilesWThread::finishImage(ktImageAttachment* image, bool written)
{
    if (written) {
        // A view may have tried its pictures while the file was missing:
        // setting the mark again lets them be made from the new file.
        image->markFileUpdated(true);
    } else if (m_kind == dbp::ImageFilesKind::SourceFiles) {
        // A folder's image that gave no file keeps its source path and no
        // name, as one that was never copied.
        image->setFileName(QString());
    }
    image->markFileUpdated(false);
    dbp::updateItemInOutline(image->ownerItem());
    // Made (or given up): nothing waits for it any more; its row goes with
    // the others at the job's end. Held by the job until then.
    m_finished.push_back(image);
}

namespace dbp {

namespace {

// Whether the image still belongs to the open data database.
bool isLive(const ktImageAttachment* image)
{
    return isDataDBOpen() && image->ownerItem() && image->dataDb() == dataDB();
}

PendingImageFile pendingRowOf(const ImageFileTask& t)
{
    return {t.image->id(), t.source, t.image->fileName()};
}

// The waiting image the row names: the image under its id, still without
// its file, with the name it was recorded with (or, a folder's picture that
// gave its name back, none and the same source). Null otherwise: the row
// is done with.
ktImageAttachment* waitingImage(const PendingImageFile& row)
{
    VlmDB* db = dataDB();
    bool ok = false;
    const int owner = queryInt(QStringLiteral("SELECT oid FROM vlm_images WHERE im_id=?"), {sqlU32(row.imageId)},
                               db->connection(), &ok);
    if (!ok || !isStoredId(owner) || !db->findItem(owner))
        return nullptr;
    ktImageAttachment* image = db->imageById(row.imageId);
    if (!image || !isLive(image))
        return nullptr;
    const bool same = image->fileName() == row.fileName
        || (image->fileName().trimmed().isEmpty() && image->sourceRef() == row.source.trimmed());
    if (!same || (!image->fileName().trimmed().isEmpty() && image->imageFileExists()))
        return nullptr;
    return image;
}

} // namespace

bool recordImageFileTasks(QSqlDatabase& db, const std::vector<ImageFileTask>& tasks)
{
    std::vector<PendingImageFile> rows;
    rows.reserve(tasks.size());
    for (const ImageFileTask& t : tasks)
        if (t.image && isStoredId(t.image->id()))
            rows.push_back(pendingRowOf(t));
    return recordPendingImageFiles(db, rows);
}

void addPendingImageFiles(const std::vector<ImageFileTask>& tasks)
{
    std::vector<ImageFileTask> live;
    for (const ImageFileTask& t : tasks) {
        if (!t.image)
            continue;
        t.image->markFileUpdated(true);
        if (isLive(t.image))
            live.push_back(t);
    }
    if (tasks.empty())
        return;
    qCDebug(vlmLog) << "<<< image files left pending:" << tasks.size();
    // Their rows were recorded with the images; written again, they hold the
    // names the images have now.
    if (!live.empty()) {
        SqlTransaction unit(dataDB()->connection());
        if (!unit.isActive() || !recordImageFileTasks(dataDB()->connection(), live) || !unit.commit())
            VLM_FAIL(QStringLiteral("failed to record the image files still to be made"));
    }
}

void forgetPendingImageFilesOf(const std::vector<ktImageAttachment*>& images)
{
    std::vector<int> ids;
    for (const ktImageAttachment* image : images)
        if (image && isLive(image) && isStoredId(image->id()))
            ids.push_back(image->id());
    if (ids.empty())
        return;
    SqlTransaction unit(dataDB()->connection());
    bool forgotten = unit.isActive();
    for (size_t i = 0; forgotten && i < ids.size(); ++i)
        forgotten = forgetPendingImageFile(dataDB()->connection(), ids[i]);
    // Left in the file, the rows are found done (the files are there) or
    // given up at the next start.
    if (!forgotten || !unit.commit())
        VLM_FAIL(QStringLiteral("failed to forget the image files made: %1 image(s)").arg(ids.size()));
}

bool isImageFileWaiting(const ktImageAttachment* image)
{
    if (!image || !isLive(image) || !isStoredId(image->id())
        || !tableExists(dataDB()->connection(), QStringLiteral("vlm_pending_files")))
        return false;
    return queryInt(QStringLiteral("SELECT count(*) FROM vlm_pending_files WHERE im_id=?"), {sqlU32(image->id())},
                    dataDB()->connection())
        > 0;
}

int pendingImageFileCount()
{
    if (!isDataDBOpen())
        return 0;
    std::vector<PendingImageFile> rows;
    if (!loadPendingImageFiles(dataDB()->connection(), rows))
        return 0;
    return int(rows.size());
}

void clearPendingImageFiles()
{
    if (!isDataDBOpen() || !tableExists(dataDB()->connection(), QStringLiteral("vlm_pending_files")))
        return;
    if (!execSql(dataDB()->connection(), QStringLiteral("DELETE FROM vlm_pending_files")))
        VLM_FAIL(QStringLiteral("failed to forget the image files still to be made"));
}

void prepareImageFileTargets(std::vector<ImageFileTask>& tasks)
{
    std::vector<ImageFileTask> ready;
    for (ImageFileTask& t : tasks) {
        ktItem* owner = t.image->ownerItem();
        if (!owner) {
            VLM_FAIL(QStringLiteral("expected valid owner pointer"));
            continue;
        }
        // An image still without its file whose name is empty, or taken by
        // a file meanwhile, gets a new name rather than a file over
        // another's.
        if (t.image->fileName().trimmed().isEmpty() || t.image->imageFileExists())
            t.image->setFileName(get_new_sub_image_cache_file_name(owner, t.source));
        t.imagePath = t.image->imageFilePath();
        t.thumbPath = t.image->thumbnailPath1();
        if (t.imagePath.isEmpty() || t.thumbPath.isEmpty()) {
            // A name the media store refuses (logged there): no file.
            t.image->markFileUpdated(false);
            continue;
        }
        ready.push_back(t);
    }
    tasks.swap(ready);
}

int resumePendingImageFiles()
{
    if (!isDataDBOpen())
        return 0;
    std::vector<PendingImageFile> rows;
    if (!loadPendingImageFiles(dataDB()->connection(), rows) || rows.empty() || !canStartBKJob())
        return 0;
    std::vector<ImageFileTask> tasks;
    std::vector<int> done;
    for (const PendingImageFile& row : rows) {
        if (ktImageAttachment* image = waitingImage(row)) {
            image->markFileUpdated(true);
            tasks.push_back({image, row.source, QString(), QString(), 0});
        } else {
            done.push_back(row.imageId);
        }
    }
    for (int id : done)
        if (!forgetPendingImageFile(dataDB()->connection(), id))
            VLM_FAIL(QStringLiteral("failed to forget the image file of image %1").arg(id));
    prepareImageFileTargets(tasks);
    if (tasks.empty())
        return 0;
    // The names given now are those the rows must know.
    {
        SqlTransaction unit(dataDB()->connection());
        if (!unit.isActive() || !recordImageFileTasks(dataDB()->connection(), tasks) || !unit.commit())
            VLM_FAIL(QStringLiteral("failed to record the image files still to be made"));
    }
    int count = 0;
    if (beginBKJob(QStringLiteral("Importing %1 media albums").arg(tasks.size()))) {
        count = int(tasks.size());
        auto* job = new ImageFilesWThread(ImageFilesKind::ClonedImages, std::move(tasks), count);
        if (!job->startJob()) {
            delete job;
            abandonBKJob();
            count = 0;
        }
    }
    return count;
}

} // namespace dbp
