// Import of a database file under a topic: the file read and its tree
// copied by the job, the copy stored by the GUI thread in committed steps
// under the staging parent and then moved into place, the image files made
// by the job.
#include "sync/import-job.h"
#include "sync/unit-job.h"

#include "db/db-config.h"
#include "db/db-password.h"
#include "db/db-paths.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/staged-store.h"
#include "db/thread-stop.h"
#include "db/vlm-db-schema.h"
#include "db/unresolved-images.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "frame/prompter.h"
#include "frame/safe-names.h"
#include "frame/wait-cursor.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"
#include "sync/export-job.h"
#include "sync/gui-steps.h"
#include "sync/job-clone.h"
#include "sync/job-handoff.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <utility>

#define VLM_UNIT "global-bkjob"

namespace dbp {

// What the job and the GUI thread's placement steps share. The job hands
// over the copy it read and waits; the steps place and store it and hand
// back the image files to make. The steps hold this, never the job object:
// once they have let the job go on, it may end and go while a box of theirs
// is open.
struct ImportPlacement {
    QString path;
    QString title;
    // One reference held: the topic may go from the tree meanwhile.
    ktTopic* parent = nullptr;
    int index = -1;
    std::function<void(ktTopic*)> placed;

    // Written by the job before the first step.
    QString sourceFolder;
    ktTopic* copy = nullptr;
    bool hasMedia = false;

    // The end of the placement, for the waiting job.
    QMutex mutex;
    QWaitCondition endedCondition;
    bool ended = false;
    std::vector<ImageFileTask> tasks;
    // GUI thread: the job goes on with image files after the placement.
    bool picturesFollow = false;

    // GUI thread: the store in committed steps under the staging parent,
    // the image files recorded with their images, and the loop level of the
    // first step (no step runs inside a box's loop).
    std::unique_ptr<StagedStore> store;
    std::vector<ImageFileTask> storedTasks;
    GuiSteps steps;

    ~ImportPlacement()
    {
        if (copy)
            releaseTree(copy);
        if (parent)
            parent->release();
    }
};

namespace {

const QString kConnection = QStringLiteral("import-tmp-db");
// The progress of the read (in the job thread): the copy of the file, its
// checks and password, its tree, the copy of the tree. The store (in the
// GUI thread) then counts the items stored.
enum ImportStep { CopiedFile = 1, Opened, Loaded, Copied, StepCount = Copied };

bool inGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The warning line and the error box, also from the job thread (queued).
void fail(const QString& text)
{
    VLM_JOB_ERROR(text);
}

// The error box without a failed check, also from the job thread.
void tell(const QString& text)
{
    if (inGuiThread())
        showErrorBox(text);
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), [text] { showErrorBox(text); }, Qt::QueuedConnection);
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

// The same for a copy read by a job: the question is the GUI thread's, on
// a connection of its own to the copy (a connection serves one thread).
// The job waits for the answer, and gives up waiting when it is asked to
// stop (a close asks and waits for it while the question may be open).
bool loginFromJob(const QSqlDatabase& db, const QString& copy, const QString& path)
{
    if (!DbConfig::hasPassword(db))
        return true;
    struct Answer {
        QMutex mutex;
        QWaitCondition given;
        bool done = false;
        bool accepted = false;
        bool abandoned = false;
    };
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [answer, copy, path] {
            {
                QMutexLocker lock(&answer->mutex);
                if (answer->abandoned)
                    return;
            }
            const QString name = QStringLiteral("import-login");
            bool accepted = false;
            {
                // The job needs the answer: a close that lets it finish
                // leaves this box open.
                const BKJobAsksUser asks;
                QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                connection.setDatabaseName(copy);
                if (connection.open())
                    accepted = login(connection, path);
                else
                    fail(QStringLiteral("Failed to open DB ") + path);
                connection.close();
            }
            QSqlDatabase::removeDatabase(name);
            QMutexLocker lock(&answer->mutex);
            answer->accepted = accepted;
            answer->done = true;
            answer->given.wakeAll();
        },
        Qt::QueuedConnection);
    QMutexLocker lock(&answer->mutex);
    while (!answer->done) {
        if (isBKJobCancelRequested()) {
            answer->abandoned = true;
            return false;
        }
        answer->given.wait(&answer->mutex, 20);
    }
    return answer->accepted;
}

// The imported file as read: a copy in a temporary folder of the data
// folder (the file may be larger than the system's temporary space), opened
// and loaded; closed and removed with this object.
class ImportSource {
public:
    explicit ImportSource(const QString& path)
        : m_path(path),
          // Named by the process, so that what a kill leaves is found
          // (removeStaleJobFolders).
          m_dir(appDataRootDir() + QStringLiteral("tmp-import-%1-XXXXXX").arg(QCoreApplication::applicationPid()))
    {
    }
    ~ImportSource() { m_db.close(); }

    // The copy of the file read here; false after the message.
    bool copyFile()
    {
        // A journal left beside the file belongs to it: the copy rolls it
        // back as the file itself would be.
        const QString copy = copyPath();
        const bool copied = m_dir.isValid() && QFile::copy(m_path, copy)
            && (!QFileInfo::exists(m_path + QStringLiteral("-journal"))
                || QFile::copy(m_path + QStringLiteral("-journal"), copy + QStringLiteral("-journal")));
        if (!copied)
            fail(QStringLiteral("Failed to open DB ") + m_path);
        return copied;
    }

    // Opens the copy, checks its schema and asks for its password. False
    // after the message of the step that failed, or without one when the
    // user gave up at the password.
    bool open()
    {
        const QString copy = copyPath();
        if (!m_db.open(kConnection, copy, false) || !m_db.isOpen()) {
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
                tell(text.arg(QDir::toNativeSeparators(m_path)));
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
        return inGuiThread() ? login(m_db.connection(), m_path) : loginFromJob(m_db.connection(), copy, m_path);
    }

    // The whole tree; false after the message, or without one when the
    // job was asked to stop (the reads break off).
    bool load()
    {
        if (!m_db.loadTree() || !m_db.hasRoot()) {
            if (!threadStopRequested())
                fail(QStringLiteral("Failed to load DB ") + m_path);
            return false;
        }
        // Everything is copied: the images and note texts are read at
        // once, not item by item.
        m_db.preloadForMerge();
        if (threadStopRequested())
            return false;
        preloadNoteTexts({m_db.root()});
        return !threadStopRequested();
    }

    VlmDB& db() { return m_db; }

private:
    QString copyPath() const { return m_dir.filePath(QStringLiteral("import.n8d")); }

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
    // A job asked to stop gets a copy cut short, which it drops.
    for (snc::cit* c : root->children())
        if (auto* item = dynamic_cast<ktItem*>(c); item && !threadStopRequested())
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

// The placement has ended: the job goes on (with the image files to make,
// none when nothing was stored), then the user is told of a failure and
// the importer of the topic placed (null for none). Nothing here touches the
// job object: once let go it may end, and go while a box is open.
void endPlacement(const std::shared_ptr<ImportPlacement>& p, ktTopic* placed, std::vector<ImageFileTask> tasks,
                  const QString& failure)
{
    if (placed)
        placed->addRef();
    p->picturesFollow = !tasks.empty();
    {
        QMutexLocker lock(&p->mutex);
        p->tasks = std::move(tasks);
        p->ended = true;
        p->endedCondition.wakeAll();
    }
    if (!failure.isEmpty())
        fail(failure);
    if (std::function<void(ktTopic*)> told = std::exchange(p->placed, nullptr))
        told(placed);
    if (placed)
        placed->release();
}

// Whether the copy still has its place: the job was not asked to stop, and
// the topic stands in the open data database.
bool placementGoesOn(const ImportPlacement& p)
{
    return !isBKJobCancelRequested() && isDataDBOpen() && p.parent->dataDb() == dataDB();
}

// Runs a step of the placement from the GUI thread's event loop, so that
// the window is painted, answers and can be closed between the steps.
void nextStep(std::function<void()> step, int delayMs = 0)
{
    GuiSteps::queue(std::move(step), delayMs);
}

// A step runs only where nothing else is under way: no other unit of work,
// no box's loop (the level the steps began at).
bool mayStep(ImportPlacement& p, StepPoint point = StepPoint::Store)
{
    return p.steps.mayStep(point);
}

void storeStep(const std::shared_ptr<ImportPlacement>& p);
void continueStore(const std::shared_ptr<ImportPlacement>& p);
void placeStep(const std::shared_ptr<ImportPlacement>& p);
void removeStep(const std::shared_ptr<ImportPlacement>& p, const QString& failure);
void finishStep(const std::shared_ptr<ImportPlacement>& p, ktTopic* placed, std::vector<ImageFileTask> tasks);

// The image files of one stored copy item, read from the file's media
// folder, recorded with its images (a job stopped by a quit or a Cancel, or
// a crash after the copy is in place, goes on at the next start).
bool recordImageFilesOf(ImportPlacement& p, ktItem* item)
{
    std::vector<ImageFileTask> tasks;
    for (snc::image* i : item->images()) {
        auto* image = static_cast<ktImageAttachment*>(i);
        const ktImageAttachment* source = image->cloneSource();
        const ktItem* owner = source ? source->ownerItem() : nullptr;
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
        t.image = image;
        t.source = p.sourceFolder + QStringLiteral("/mp/%1/").arg(owner->id()) + source->fileName();
        tasks.push_back(t);
    }
    if (tasks.empty())
        return true;
    for (const ImageFileTask& t : tasks)
        t.image->markFileUpdated(true);
    prepareImageFileTargets(tasks);
    if (!recordImageFileTasks(dataDB()->connection(), tasks))
        return false;
    p.storedTasks.insert(p.storedTasks.end(), tasks.begin(), tasks.end());
    return true;
}

// GUI thread: the copy handed to its staged store, whose steps follow.
void storeStep(const std::shared_ptr<ImportPlacement>& p)
{
    if (p->ended || p->store)
        return;
    if (!mayStep(*p)) {
        nextStep([p] { storeStep(p); }, 10);
        return;
    }
    if (!placementGoesOn(*p)) {
        if (ktTopic* copy = std::exchange(p->copy, nullptr))
            releaseTree(copy);
        endPlacement(p, nullptr, {}, QString());
        return;
    }
    ktTopic* copy = std::exchange(p->copy, nullptr);
    // Refused now rather than after the store: the topic takes no such
    // child (a project inside a project).
    if (!p->parent->canAcceptChild(copy) || !copy->canMoveTo(p->parent)) {
        releaseTree(copy);
        endPlacement(p, nullptr, {}, QStringLiteral("Failed to insert imported items under '%1'").arg(p->parent->title()));
        return;
    }
    ImportPlacement* shared = p.get();
    std::function<bool(ktItem*)> afterItem;
    if (p->hasMedia)
        afterItem = [shared](ktItem* item) { return recordImageFilesOf(*shared, item); };
    p->store = std::make_unique<StagedStore>(dataDB(), copy, std::move(afterItem));
    // The progress first: it serves queued events, and the first step is
    // not one of them yet.
    bkJobSetTotal(int(p->store->itemCount()));
    nextStep([p] { continueStore(p); });
}

// GUI thread: a committed step of the store; after the last, the place.
void continueStore(const std::shared_ptr<ImportPlacement>& p)
{
    if (!p->store)
        return;
    if (!placementGoesOn(*p)) {
        removeStep(p, QString());
        return;
    }
    if (!mayStep(*p)) {
        nextStep([p] { continueStore(p); }, 10);
        return;
    }
    const size_t tasksBefore = p->storedTasks.size();
    switch (p->store->storeStep(p->store->stepBudgetMs())) {
    case StagedStore::Step::More:
        bkJobSetCurrent(int(p->store->storedCount()));
        nextStep([p] { continueStore(p); });
        return;
    case StagedStore::Step::Failed:
        // The step's tasks went with its unit.
        p->storedTasks.resize(tasksBefore);
        removeStep(p, QStringLiteral("Failed to store object to DB ") + dbFilePath());
        return;
    case StagedStore::Step::Done:
        break;
    }
    placeStep(p);
}

// GUI thread: the stored copy moved into place in one small unit, then the
// end, as a step of its own.
void placeStep(const std::shared_ptr<ImportPlacement>& p)
{
    if (!p->store)
        return;
    if (!placementGoesOn(*p)) {
        removeStep(p, QString());
        return;
    }
    if (!mayStep(*p, StepPoint::Place)) {
        nextStep([p] { placeStep(p); }, 10);
        return;
    }
    // The job's point of no return: no question about it is open now
    // (mayStep), and one asked from here on says the import is kept.
    if (!bkJobKeepWork([&p] { return p->store->place(p->parent, p->index); })) {
        removeStep(p, QStringLiteral("Failed to store object to DB ") + dbFilePath());
        return;
    }
    auto* copy = static_cast<ktTopic*>(p->store->placed());
    std::vector<ImageFileTask> tasks = std::move(p->storedTasks);
    const int stored = int(p->store->itemCount());
    p->store.reset();
    bkJobSetCurrent(stored);
    // Held for the next step: nothing stands between, but the topic is
    // the tree's.
    copy->addRef();
    nextStep([p, copy, tasks = std::move(tasks)]() mutable {
        finishStep(p, copy, std::move(tasks));
        copy->release();
    });
}

// GUI thread: after a cancel, a close or a failure, what the store wrote
// is taken out again in committed steps; then the end, with the failure
// told. A closed database took them out itself.
void removeStep(const std::shared_ptr<ImportPlacement>& p, const QString& failure)
{
    if (!p->store)
        return;
    p->storedTasks.clear();
    StagedStore::Step step = StagedStore::Step::Done;
    if (isDataDBOpen()) {
        if (!mayStep(*p, StepPoint::Remove)) {
            nextStep([p, failure] { removeStep(p, failure); }, 10);
            return;
        }
        step = p->store->removeStep(p->store->stepBudgetMs());
    }
    if (step == StagedStore::Step::More) {
        nextStep([p, failure] { removeStep(p, failure); });
        return;
    }
    // A refused removal leaves the rest to the next close or start.
    if (step == StagedStore::Step::Failed)
        qWarning("the rows of a cancelled import stay staged until the database closes");
    p->store.reset();
    endPlacement(p, nullptr, {}, failure);
}

// GUI thread: the stored copy's projects set up, then the end.
void finishStep(const std::shared_ptr<ImportPlacement>& p, ktTopic* placed, std::vector<ImageFileTask> tasks)
{
    // Nor inside a box's loop or a question's: the copy stands in the
    // outline already, and its end acts on it.
    if (!mayStep(*p, StepPoint::End)) {
        placed->addRef();
        nextStep(
            [p, placed, tasks = std::move(tasks)]() mutable {
                finishStep(p, placed, std::move(tasks));
                placed->release();
            },
            10);
        return;
    }
    for (ktItem* item : subtreeItems({placed}))
        if (auto* t = dynamic_cast<ktTopic*>(item))
            if (t->folderType() == ktTopic::ft_PROJECT)
                t->setupProject();
    endPlacement(p, placed, std::move(tasks), QString());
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
    if (!source.copyFile() || !source.open())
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

namespace {

// The import started, and the placement it shares with its job; null when
// no job started (placed has then run).
std::shared_ptr<ImportPlacement> startImport(const QString& path, ktTopic* parent, int index, const QString& title,
                                             std::function<void(ktTopic*)> placed)
{
    const auto refused = [&] {
        if (placed)
            placed(nullptr);
        return std::shared_ptr<ImportPlacement>();
    };
    if (!canStartBKJob())
        return refused();
    if (!parent || !isDataDBOpen() || parent->dataDb() != dataDB()) {
        VLM_FAIL(QStringLiteral("expected folder object"));
        return refused();
    }
    if (!QFileInfo(path).isFile()) {
        fail(QStringLiteral("Failed to locate file ") + path);
        return refused();
    }
    // Its copy would open and close a descriptor of a file SQLite holds.
    if (isHeldDatabaseFile(path)) {
        message_box(QStringLiteral("You selected file for import that is the same as currently opened. Aborted."));
        return refused();
    }
    if (!beginBKJob(QStringLiteral("Import file '%1'").arg(path)))
        return refused();
    auto placement = std::make_shared<ImportPlacement>();
    placement->path = path;
    placement->title = title;
    placement->parent = parent;
    parent->addRef();
    placement->index = index;
    placement->placed = std::move(placed);
    auto* job = new ImportDBWThread(placement);
    if (!job->startJob()) {
        delete job;
        abandonBKJob();
        if (std::function<void(ktTopic*)> told = std::exchange(placement->placed, nullptr))
            told(nullptr);
        return nullptr;
    }
    return placement;
}

} // namespace

bool startImportInBackground(const QString& path, ktTopic* parent, int index, const QString& title,
                             std::function<void(ktTopic*)> placed)
{
    return startImport(path, parent, index, title, std::move(placed)) != nullptr;
}

ktTopic* startImportJob(const QString& path, ktTopic* parent, int index, const QString& title)
{
    if (isDetachedTopic(parent)) {
        if (!canStartBKJob())
            return nullptr;
        if (!QFileInfo(path).isFile()) {
            fail(QStringLiteral("Failed to locate file ") + path);
            return nullptr;
        }
        return readUnderDetached(path, parent, index, title);
    }
    // The wait ends when the placement has; the state outlives this call,
    // as the job may tell its end after a caller gave up waiting.
    struct Wait {
        bool ended = false;
        ktTopic* placed = nullptr;
    };
    auto wait = std::make_shared<Wait>();
    const std::shared_ptr<ImportPlacement> placement =
        startImport(path, parent, index, title, [wait](ktTopic* topic) {
            wait->ended = true;
            wait->placed = topic;
        });
    // No nested loop: the steps run at the level the import began at.
    if (placement && !wait->ended)
        waitRefusingInput([&wait] { return wait->ended; });
    // Unless pictures follow, the job has ended, as a refused start's.
    if (!placement || !wait->placed || !placement->picturesFollow)
        waitForBKJob();
    return wait->placed;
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
    // A user's delete of many rows is written by a job.
    setUnitRunner(&runUnitInJob);
}

} // namespace dbp

// --- the job -------------------------------------------------------------------------------

ImportDBWThread::ImportDBWThread(std::shared_ptr<dbp::ImportPlacement> placement)
    : ImageFilesWThread(dbp::ImageFilesKind::ClonedImages, {}, 0),
      m_placement(std::move(placement)),
      m_sourceFolder(QFileInfo(m_placement->path).absolutePath())
{
}

bool ImportDBWThread::readSource()
{
    using namespace dbp;
    ImportPlacement& p = *m_placement;
    // The file's load and copy stop part way on a stop.
    const ThreadStopScope stops([this] { return isCancelRequested(); });
    // The bar and Cancel from the start: the copy of a large file and its
    // load take their time.
    bkJobSetTotal(StepCount);
    ImportSource source(p.path);
    if (!source.copyFile())
        return false;
    bkJobSetCurrent(CopiedFile);
    if (isCancelRequested() || !source.open())
        return false;
    bkJobSetCurrent(Opened);
    if (isCancelRequested() || !source.load())
        return false;
    bkJobSetCurrent(Loaded);
    if (isCancelRequested())
        return false;
    ktTopic* copy = copyOfSource(source, p.path, p.title);
    // Each copied image remembers the image it was copied from: the file's
    // tree is held until the copy is stored (run releases it).
    m_sourceRoot = source.db().detachRoot();
    source.db().close();
    if (isCancelRequested()) {
        releaseTree(copy);
        return false;
    }
    p.sourceFolder = m_sourceFolder;
    p.hasMedia = QDir(m_sourceFolder + QStringLiteral("/mp")).exists();
    p.copy = copy;
    bkJobSetCurrent(Copied);
    return true;
}

void ImportDBWThread::run()
{
    using namespace dbp;
    std::shared_ptr<ImportPlacement> p = m_placement;
    // The file's tree goes in this thread, not in the GUI thread's.
    const auto releaseSource = [this] {
        if (ktTopic* root = std::exchange(m_sourceRoot, nullptr))
            root->release();
    };
    if (!readSource()) {
        releaseSource();
        // Told after the messages of the read, which were queued first.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [p] { endPlacement(p, nullptr, {}, QString()); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [p] { storeStep(p); }, Qt::QueuedConnection);
    std::vector<ImageFileTask> tasks;
    {
        QMutexLocker lock(&p->mutex);
        while (!p->ended)
            p->endedCondition.wait(&p->mutex);
        tasks = std::move(p->tasks);
    }
    releaseSource();
    if (tasks.empty())
        return;
    setTasks(std::move(tasks));
    ImageFilesWThread::run();
}

