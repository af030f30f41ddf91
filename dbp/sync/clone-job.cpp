// Edit / Clone as a background job: the GUI thread's steps store and place
// the copy, the job thread copies its picture files.
#include "sync/clone-job.h"

#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/item-clone.h"
#include "db/persistence.h"
#include "db/thread-stop.h"
#include "db/vlm-db.h"
#include "frame/utils-img.h"
#include "model/item-copies.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"
#include "sync/gui-steps.h"
#include "sync/job-snapshot.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QScopeGuard>
#include <QWaitCondition>

#include <utility>

namespace dbp {

// What the job and the GUI thread's steps share. The steps hold this, never
// the job object: once let go, the job may end and go while a box of theirs
// is open.
struct ClonePlacement {
    // GUI thread.
    std::unique_ptr<ItemClone> clone;
    std::function<bool(ktItem*)> alsoStore;
    std::function<void(ktItem*)> done;
    GuiSteps steps;
    // A large copy: the snapshot the job reads it from, and the original's
    // id there.
    std::shared_ptr<JobSnapshot> snapshot;
    int sourceId = -1;
    bool filesCopied = false;
    bool removing = false;
    int failedFiles = 0;

    // Handed between the threads.
    QMutex mutex;
    QWaitCondition changed;
    // The picture files to copy, once the copy is stored; the job copies
    // them and tells how many failed.
    std::vector<MediaFileCopy> files;
    bool filesReady = false;
    // The end of the placement, for the waiting job.
    bool ended = false;
};

namespace {

void continueStore(const std::shared_ptr<ClonePlacement>& p);
void removeStep(const std::shared_ptr<ClonePlacement>& p, bool failed);
void endStep(const std::shared_ptr<ClonePlacement>& p, ktItem* placed);

// Whether the clone still has its place: the job was not asked to stop,
// and the original's topic stands in the open data database.
bool goesOn(const ClonePlacement& p)
{
    const ktItem* original = p.clone->original();
    return !isBKJobCancelRequested() && isDataDBOpen() && original->dataDb() == dataDB()
        && original->parentTopic() != nullptr;
}

// The end: the job goes (after the files it copied), then the caller is
// told. Nothing here touches the job object.
void endPlacement(const std::shared_ptr<ClonePlacement>& p, ktItem* placed)
{
    if (placed)
        placed->addRef();
    {
        QMutexLocker lock(&p->mutex);
        p->ended = true;
        p->changed.wakeAll();
    }
    p->clone.reset();
    if (std::function<void(ktItem*)> done = std::exchange(p->done, nullptr))
        done(placed);
    if (placed)
        placed->release();
}

// GUI thread: the copy moved into place, once its files are there.
void placeStep(const std::shared_ptr<ClonePlacement>& p)
{
    if (!goesOn(*p)) {
        removeStep(p, false);
        return;
    }
    if (!p->steps.mayStep(StepPoint::Place)) {
        GuiSteps::queue([p] { placeStep(p); }, 10);
        return;
    }
    // The job's point of no return: no question about it is open now
    // (mayStep), and one asked from here on says the clone is kept.
    ktItem* placed = nullptr;
    if (!bkJobKeepWork([&p, &placed] { return (placed = p->clone->place(p->alsoStore)) != nullptr; })) {
        removeStep(p, true);
        return;
    }
    if (p->filesCopied)
        clear_reserved_media_names();
    // Held for the end, a step of its own: nothing stands between, but the
    // clone is the tree's.
    placed->addRef();
    GuiSteps::queue([p, placed] {
        endStep(p, placed);
        placed->release();
    });
}

// GUI thread: the end of a placed clone. Its work is kept whatever was
// asked after the place (the question said so).
void endStep(const std::shared_ptr<ClonePlacement>& p, ktItem* placed)
{
    // Nor inside a box's loop or a question's: the clone stands in the
    // outline already, and its end acts on it.
    if (!p->steps.mayStep(StepPoint::End)) {
        placed->addRef();
        GuiSteps::queue(
            [p, placed] {
                endStep(p, placed);
                placed->release();
            },
            10);
        return;
    }
    p->clone->tellFailedFiles(p->failedFiles);
    endPlacement(p, placed);
}

// GUI thread: the job has copied the files (or stopped on a cancel).
void filesStep(const std::shared_ptr<ClonePlacement>& p, int failed)
{
    p->failedFiles = failed;
    p->filesCopied = true;
    placeStep(p);
}

// GUI thread: a committed step of the store; then the files, then the place.
void continueStore(const std::shared_ptr<ClonePlacement>& p)
{
    if (!goesOn(*p)) {
        removeStep(p, false);
        return;
    }
    if (!p->steps.mayStep()) {
        GuiSteps::queue([p] { continueStore(p); }, 10);
        return;
    }
    switch (p->clone->storeStep()) {
    case StagedStore::Step::More:
        // The progress first: it serves queued events, and the next step is
        // not one of them yet.
        bkJobSetCurrent(int(p->clone->storedCount()));
        GuiSteps::queue([p] { continueStore(p); });
        return;
    case StagedStore::Step::Failed:
        removeStep(p, true);
        return;
    case StagedStore::Step::Done:
        break;
    }
    std::vector<MediaFileCopy> files = p->clone->mediaFiles();
    if (files.empty()) {
        placeStep(p);
        return;
    }
    QMutexLocker lock(&p->mutex);
    p->files = std::move(files);
    p->filesReady = true;
    p->changed.wakeAll();
}

// GUI thread: the copy the job made from the snapshot (null after a cancel
// or a failure) is staged, then stored.
void copyStep(const std::shared_ptr<ClonePlacement>& p, ktItem* copy, bool failed)
{
    if (!copy || !goesOn(*p)) {
        if (copy)
            releaseTree(copy);
        removeStep(p, failed);
        return;
    }
    if (!p->steps.mayStep()) {
        GuiSteps::queue([p, copy] { copyStep(p, copy, false); }, 10);
        return;
    }
    if (!p->clone->adopt(copy)) {
        removeStep(p, true);
        return;
    }
    // The store's first step is a step of its own.
    GuiSteps::queue([p] { continueStore(p); });
}

// GUI thread: after a cancel, a close or a failure, what the store wrote
// and the files copied for it are taken out again in committed steps; then
// the end, with a failure told. A closed database took them out itself.
void removeStep(const std::shared_ptr<ClonePlacement>& p, bool failed)
{
    p->removing = true;
    StagedStore::Step step = StagedStore::Step::Done;
    if (isDataDBOpen()) {
        if (!p->steps.mayStep(StepPoint::Remove)) {
            GuiSteps::queue([p, failed] { removeStep(p, failed); }, 10);
            return;
        }
        step = p->clone->removeStep();
    }
    if (step == StagedStore::Step::More) {
        GuiSteps::queue([p, failed] { removeStep(p, failed); });
        return;
    }
    // A refused removal leaves the rest to the next close or start.
    if (step == StagedStore::Step::Failed)
        qWarning("the rows of a cancelled clone stay staged until the database closes");
    if (p->filesCopied)
        clear_reserved_media_names();
    if (failed)
        p->clone->tellFailure();
    endPlacement(p, nullptr);
}

size_t g_copyAtOnceLimit = 1000;

// Whether the item's subtree has more items than a copy taken at once.
bool isLargeCopy(ktItem* item)
{
    const ktTopic* topic = ktTopic::of(item);
    return topic && size_t(topic->countDescendants()) + 1 > g_copyAtOnceLimit;
}

} // namespace

size_t cloneCopyAtOnceLimit()
{
    return g_copyAtOnceLimit;
}

void setCloneCopyAtOnceLimit(size_t items)
{
    g_copyAtOnceLimit = items;
}

bool startCloneJob(ktItem* item, std::function<bool(ktItem*)> alsoStore, std::function<void(ktItem*)> done)
{
    if (!item || !canStartBKJob())
        return false;
    if (!beginBKJob(QStringLiteral("Clone '%1'").arg(item->title())))
        return false;
    auto p = std::make_shared<ClonePlacement>();
    // A small copy as the item stands now, taken before anything else runs;
    // a large one as the file holds it once a snapshot is taken, made by
    // the job.
    const bool large = isStoredId(item->id()) && isLargeCopy(item);
    p->clone = std::make_unique<ItemClone>(item, large ? ItemClone::Copy::Later : ItemClone::Copy::Now);
    if (!p->clone->isValid()) {
        abandonBKJob();
        return false;
    }
    p->alsoStore = std::move(alsoStore);
    p->done = std::move(done);
    if (large) {
        p->sourceId = item->id();
        p->snapshot = JobSnapshot::begin();
    }
    auto* job = new CloneWThread(p, int(p->clone->itemCount()));
    if (!job->startJob()) {
        delete job;
        abandonBKJob();
        return false;
    }
    if (!large)
        GuiSteps::queue([p] { continueStore(p); });
    return true;
}

} // namespace dbp

CloneWThread::CloneWThread(std::shared_ptr<dbp::ClonePlacement> placement, int items)
    : m_placement(std::move(placement)), m_items(items)
{
}

CloneWThread::~CloneWThread()
{
    if (m_placement->snapshot)
        m_placement->snapshot->stop();
    wait();
    if (m_placement->snapshot)
        m_placement->snapshot->remove();
}

void CloneWThread::copyFromSnapshot(ktItem*& source)
{
    using namespace dbp;
    std::shared_ptr<ClonePlacement> p = m_placement;
    QString why;
    const QString path = p->snapshot->waitForFile(*this, &why);
    ktItem* copy = nullptr;
    if (!path.isEmpty() && !isCancelRequested()) {
        // Reading the snapshot and copying from it take seconds at 100,000
        // topics: the bar counts their steps (the tree, the rows the copy
        // takes, the copy), from 0, so that it never stands full without a
        // figure.
        constexpr int kReadSteps = 3;
        bkJobSetTotal(kReadSteps);
        bkJobSetCurrent(0);
        VlmDB snapshot;
        if (snapshot.open(QStringLiteral("clone-snapshot-db"), path, false) && snapshot.isOpen() && snapshot.loadTree()
            && snapshot.hasRoot()) {
            bkJobSetCurrent(1);
            if (ktItem* item = snapshot.findItem(p->sourceId)) {
                // Everything the copy takes, read in a few statements. A
                // stop cuts the reads and the copy short: nothing of them
                // is kept.
                preloadForCopy({item});
                bkJobSetCurrent(2);
                if (!isCancelRequested())
                    copy = copyForPlacing(item);
                if (copy)
                    bkJobSetCurrent(kReadSteps);
                if (copy && isCancelRequested())
                    releaseTree(std::exchange(copy, nullptr));
            } else {
                why = QStringLiteral("the item is not in the snapshot");
            }
            source = snapshot.detachRoot();
        } else {
            why = QStringLiteral("the snapshot could not be read");
        }
        snapshot.close();
    }
    const bool failed = !copy && !isCancelRequested();
    if (failed)
        qWarning().noquote() << "clone: no copy from the snapshot of the data file:" << why;
    // The bar counts the items stored (the GUI thread's steps set it).
    if (copy)
        bkJobSetTotal(int(subtreeItems({copy}).size()));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [p, copy, failed] { copyStep(p, copy, failed); }, Qt::QueuedConnection);
}

void CloneWThread::run()
{
    using namespace dbp;
    std::shared_ptr<ClonePlacement> p = m_placement;
    // A large copy is made here; the snapshot's tree goes in this thread.
    ktItem* source = nullptr;
    const auto releaseSource = qScopeGuard([&source] {
        if (source)
            releaseTree(source);
    });
    if (p->snapshot) {
        // The snapshot's load and the copy stop part way on a stop.
        const ThreadStopScope stops([this] { return isCancelRequested(); });
        copyFromSnapshot(source);
    } else {
        // The bar counts the items stored (the GUI thread's steps set it).
        bkJobSetTotal(m_items);
    }
    std::vector<MediaFileCopy> files;
    {
        QMutexLocker lock(&p->mutex);
        while (!p->filesReady && !p->ended)
            p->changed.wait(&p->mutex);
        if (p->ended)
            return;
        files = std::move(p->files);
    }
    bkJobSetName(QStringLiteral("Copying %1 media files").arg(files.size()));
    bkJobSetTotal(int(files.size()));
    size_t reached = 0;
    int failed = 0;
    // A file at a time, so that a cancel stops between two.
    for (size_t i = 0; i < files.size() && !isCancelRequested(); ++i) {
        size_t one = 0;
        // Media copies of the jobs go one at a time.
        QMutexLocker media(&bkMediaCopyMutex());
        failed += copyMediaFiles({files[i]}, {}, &one);
        media.unlock();
        reached += one;
        bkJobSetCurrent(int(reached));
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [p, failed] { filesStep(p, failed); }, Qt::QueuedConnection);
    QMutexLocker lock(&p->mutex);
    while (!p->ended)
        p->changed.wait(&p->mutex);
}
