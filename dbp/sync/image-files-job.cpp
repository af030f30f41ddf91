// Image files of images already in the data database, made in the
// background; the images a job did not reach wait here for the next one.
#include "sync/image-files-job.h"

#include "db/dbp-transaction.h"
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

ImageFilesWThread::~ImageFilesWThread()
{
    wait();
    m_handoff.drain();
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
}

namespace dbp {

namespace {

struct PendingImage {
    ktImageAttachment* image;
    QString source;
};
std::vector<PendingImage> g_pending;

// Whether the image still belongs to the open data database.
bool isLive(const ktImageAttachment* image)
{
    return isDataDBOpen() && image->ownerItem() && image->dataDb() == dataDB();
}

} // namespace

void addPendingImageFiles(const std::vector<ImageFileTask>& tasks)
{
    for (const ImageFileTask& t : tasks) {
        if (!t.image)
            continue;
        t.image->addRef();
        t.image->markFileUpdated(true);
        g_pending.push_back({t.image, t.source});
    }
    if (!tasks.empty())
        qCDebug(vlmLog) << "<<< image files left pending:" << tasks.size();
}

int pendingImageFileCount()
{
    return int(g_pending.size());
}

void clearPendingImageFiles()
{
    std::vector<PendingImage> pending;
    pending.swap(g_pending);
    for (PendingImage& p : pending)
        p.image->release();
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
    if (g_pending.empty() || !canStartBKJob())
        return 0;
    std::vector<PendingImage> pending;
    pending.swap(g_pending);
    std::vector<ImageFileTask> tasks;
    for (const PendingImage& p : pending)
        if (isLive(p.image))
            tasks.push_back({p.image, p.source, QString(), QString(), 0});
    prepareImageFileTargets(tasks);
    int count = 0;
    if (!tasks.empty() && beginBKJob(QStringLiteral("Importing %1 media albums").arg(tasks.size()))) {
        count = int(tasks.size());
        auto* job = new ImageFilesWThread(ImageFilesKind::ClonedImages, std::move(tasks), count);
        if (!job->startJob()) {
            delete job;
            abandonBKJob();
        }
    }
    // The job holds what it works on; the registry's references go.
    for (PendingImage& p : pending)
        p.image->release();
    return count;
}

} // namespace dbp
