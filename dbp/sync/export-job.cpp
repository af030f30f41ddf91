// The export job: copies of items written into a new database file, their
// image files beside it.
#include "sync/export-job.h"

#include "db/db-paths.h"
#include "db/dbp-sql.h"
#include "db/dbp-lifecycle.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/thread-stop.h"
#include "db/unfinished-files.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/test-hook.h"
#include "frame/utils-img.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "frame/safe-names.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktsyncdb.h"
#include "sync/bk-job.h"
#include "sync/job-clone.h"
#include "sync/job-snapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QCoreApplication>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#define VLM_UNIT "global-bkjob"

namespace {

const QString kConnection = QStringLiteral("export-tmp-db");
// The steps of reading the snapshot the bar counts: the tree, the rows of
// pictures and extensions, the note texts, the copies, their links.
constexpr int kReadSteps = 5;
const QString kSnapshotConnection = QStringLiteral("export-snapshot-db");

dbp::TestHook<const QString&> callHook;

// A name beside the target that nothing uses yet: the new file is written
// there and renamed into place when complete.
QString makePartPath(const QString& filePath)
{
    const QFileInfo target(filePath);
    for (;;) {
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
        const QString path =
            target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('-') + tag + QStringLiteral(".part");
        if (!QFileInfo::exists(path))
            return path;
    }
}

// Copies the file into a new file at the path (never over anything there,
// never through a link), with the source's permissions, as QFile::copy
// does; the new file's identity once complete. False, nothing left, when
// that fails.
bool copyToNewFile(const QString& source, const QString& path, dbp::FileIdentity* identity)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    QByteArray block;
    while (ok && !(block = in.read(1 << 16)).isEmpty()) {
        for (qint64 done = 0; ok && done < block.size();) {
            const ssize_t n = ::write(fd, block.constData() + done, size_t(block.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += n;
        }
    }
    ok = ok && in.error() == QFileDevice::NoError;
    struct stat from {};
    struct stat st {};
    ok = ok && ::fstat(in.handle(), &from) == 0 && ::fchmod(fd, from.st_mode & 0777) == 0;
    ok = ok && ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok || !dbp::plainFileIdentity(path, identity) || identity->inode != quint64(st.st_ino)) {
        ::unlink(name.constData());
        return false;
    }
    return true;
}

// Gives the file the new name only where nothing has it: 0, or the
// system's reason (EEXIST when something is there).
int placeWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
#endif
    // A file system without that rename: a second name, then the first
    // one goes.
    if (::link(a.constData(), b.constData()) == 0) {
        ::unlink(a.constData());
        return 0;
    }
    return errno;
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

} // namespace

ExportDBWThread::ExportDBWThread(const QString& filePath, const std::vector<ktItem*>& items, bool wholeDatabase,
                                 const QString& partPath, std::unique_ptr<dbp::UnfinishedFiles> record)
    : m_filePath(filePath),
      m_folder(QFileInfo(filePath).absolutePath()),
      m_partPath(partPath),
      m_record(std::move(record)),
      m_wholeDatabase(wholeDatabase)
{
    if (!ownsSlot())
        return;
    m_caption = dbp::bkJobName();
    m_dataFilePath = dbp::dbFilePath();
    if (wholeDatabase) {
        // Without a root to copy the backup is refused in the job.
        if (items.size() != 1 || !dynamic_cast<RootTopic*>(items.front())) {
            m_snapshotError = QStringLiteral("no root to copy");
            return;
        }
    } else {
        for (const ktItem* item : items)
            if (item)
                m_itemIds.push_back(item->id());
    }
    if (!dbp::isDataDBOpen()) {
        m_snapshotError = QStringLiteral("no data database");
        return;
    }
    m_mediaRoot = dbp::mediaSubdir(dbp::MediaImages);
    m_snapshot = dbp::JobSnapshot::begin();
}

ExportDBWThread::~ExportDBWThread()
{
    // A job waiting for its snapshot stops waiting when it is stopped.
    if (m_snapshot)
        m_snapshot->stop();
    wait();
    // A job that never ran: what its starter made goes.
    if (m_record)
        endRecord(false);
    if (m_snapshot)
        m_snapshot->remove();
    // The job releases its copies itself; only a job that never ran has any.
    for (ktItem* copy : m_clones)
        dbp::releaseTree(copy);
    m_clones.clear();
}

QString ExportDBWThread::mediaFolder(int ownerId) const
{
    return m_folder + QStringLiteral("/mp/") + QString::number(ownerId);
}

void ExportDBWThread::run()
{
    bool placed = false;
    // The long reads and copies below stop part way on a stop.
    const dbp::ThreadStopScope stops([this] { return isCancelRequested(); });
    VlmDB snapshot;
    const auto releaseCopies = [this] {
        for (ktItem* copy : m_clones)
            dbp::releaseTree(copy);
        m_clones.clear();
    };
    // What is made beside the target from here on was recorded first (the
    // starter began the record): a kill leaves nothing that the next open
    // does not remove. The record goes when the new file is placed or
    // everything taken back.
    if (!isCancelRequested() && copyFromSnapshot(snapshot)) {
        callHook(QStringLiteral("snapshot"));
        VlmDB db;
        if (!db.open(kConnection, m_partPath, false) || !db.isOpen()) {
            VLM_JOB_ERROR(QStringLiteral("Failed to open DB ") + m_filePath);
            discard(db);
        } else if (!exportInto(db)) {
            discard(db);
        } else {
            db.close();
            // The new file takes the target's place only now, unless the
            // job was stopped meanwhile (a close asking first holds it here).
            bool failed = false;
            const auto place = [this, &failed] {
                failed = (QFile::exists(m_filePath) && !QFile::remove(m_filePath))
                    || !QFile::rename(m_partPath, m_filePath);
                return !failed;
            };
            placed = dbp::bkJobKeepWork(place);
            if (!placed) {
                // Not run when the job was stopped first.
                if (failed)
                    VLM_JOB_ERROR(QStringLiteral("Failed to store object to DB ") + m_filePath);
                discard(db);
            } else {
                callHook(QStringLiteral("placed"));
            }
        }
    }
    endRecord(placed);
    // Everything made here goes here: the copies (their sources are the
    // snapshot's) before the snapshot's tree.
    releaseCopies();
    snapshot.close();
}

void ExportDBWThread::endRecord(bool placed)
{
    if (!m_record)
        return;
    if (!placed)
        m_record->takeBack();
    m_record->end();
    m_record.reset();
}

bool ExportDBWThread::copyFromSnapshot(VlmDB& snapshot)
{
    const QString path = m_snapshot ? m_snapshot->waitForFile(*this, &m_snapshotError) : QString();
    if (isCancelRequested())
        return false;
    if (path.isEmpty()) {
        qWarning().noquote() << "export: no snapshot of the data file:" << m_snapshotError;
        VLM_JOB_ERROR(QStringLiteral("Failed to open DB ") + m_dataFilePath);
        return false;
    }
    // Reading the snapshot and copying from it take seconds at 100,000
    // topics (the tree, then the note texts most): the bar counts their
    // steps, from 0, so that it never stands full without a figure.
    int read = 0;
    dbp::bkJobSetTotal(kReadSteps);
    dbp::bkJobSetCurrent(read);
    const auto stepRead = [&read] { dbp::bkJobSetCurrent(++read); };
    if (!snapshot.open(kSnapshotConnection, path, false) || !snapshot.isOpen() || !snapshot.loadTree()
        || !snapshot.hasRoot()) {
        // A stop breaks the load off.
        if (!isCancelRequested())
            VLM_JOB_ERROR(QStringLiteral("Failed to open DB ") + m_dataFilePath);
        return false;
    }
    stepRead();
    if (isCancelRequested())
        return false;
    RootTopic* root = snapshot.root();
    std::vector<ktItem*> chosen;
    if (m_wholeDatabase) {
        for (snc::cit* c : root->children())
            if (auto* item = dynamic_cast<ktItem*>(c))
                chosen.push_back(item);
        // A backup that cannot take them is refused rather than left short.
        auto extras = std::make_unique<dbp::DatabaseExtras>();
        if (extras->read(snapshot.connection()))
            m_extras = std::move(extras);
    } else {
        for (int id : m_itemIds) {
            // The root (id 0) is copied as a topic with everything below.
            ktItem* item = id == 0 ? root : snapshot.findItem(id);
            if (!item) {
                VLM_FAIL(QStringLiteral("expected valid item object: %1").arg(id));
                continue;
            }
            chosen.push_back(item);
        }
    }
    // Everything below is copied: images and note texts read at once, not
    // item by item. Each step stops part way on a stop (a copy cut short
    // is released with the others).
    snapshot.preloadForMerge();
    stepRead();
    if (isCancelRequested())
        return false;
    dbp::preloadNoteTexts(chosen);
    stepRead();
    for (ktItem* item : chosen) {
        if (isCancelRequested())
            return false;
        if (ktItem* copy = item->clone())
            m_clones.push_back(copy);
    }
    stepRead();
    if (isCancelRequested())
        return false;
    dbp::copyLinksAndExtensions(m_clones);
    stepRead();
    if (m_wholeDatabase)
        for (const ktItem* copy : dbp::subtreeItems(m_clones))
            m_sourceIds[copy] = copy->cloneSource()->id();
    // The image files of the data database, where their copies come from:
    // the snapshot's ids are the data file's.
    for (const dbp::ClonedImage& c : dbp::clonedImages(m_clones)) {
        const ktItem* owner = c.second->ownerItem();
        const QString name = c.second->fileName();
        if (owner && !m_mediaRoot.isEmpty() && dbp::isPlainFileName(name))
            m_sources[c.first] = m_mediaRoot + QString::number(owner->id()) + QLatin1Char('/') + name;
    }
    return !isCancelRequested();
}

bool ExportDBWThread::exportInto(VlmDB& db)
{
    callHook(QStringLiteral("opened"));
    if (isCancelRequested())
        return false;
    // One unit of work, the schema included: the file is complete or it is
    // dropped, and it reaches the disk once.
    dbp::SqlTransaction unit(db.connection());
    if (!unit.isActive() || !db.verifyMetadata()) {
        // A disk that refuses the schema refuses the export: said, not
        // left to a line of the run log.
        VLM_JOB_ERROR(QStringLiteral("Failed to store object to DB ") + m_filePath);
        return false;
    }
    RootTopic* root = db.createRoot();
    root->setRootRecord(&db, 0, QStringLiteral("My Data"), 0, ktItem::fa_BOLD, 0);
    root->setExpanded(true);
    for (ktItem* copy : m_clones)
        if (!root->appendChild(copy))
            dbp::releaseTree(copy);
    m_clones.clear();

    if (isCancelRequested())
        return false;
    // Every item with its notes and extensions; links after all items, as
    // a link's row names its predecessor's row.
    const int withoutImages = ktItem::pf_NOTES | ktItem::pf_EXTENSIONS;
    if (!storeItems(root, withoutImages) || !root->ensurePersistant(-1, ktItem::pf_LINKS)) {
        // A cancel stops the store between two topics.
        if (!isCancelRequested())
            VLM_JOB_ERROR(QStringLiteral("Failed to store object to DB ") + m_filePath);
        return false;
    }

    if (isCancelRequested())
        return false;
    std::vector<ktItem*> owners;
    const int images = root->collectImageOwners(owners);
    if (!owners.empty()) {
        // Still named as the user started it; the bar counts the albums.
        dbp::bkJobSetName(m_caption + QStringLiteral(": copying %1 pictures").arg(images));
        dbp::bkJobSetTotal(int(owners.size()));
        int done = 0;
        for (ktItem* owner : owners) {
            if (!copyOwnerMedia(owner))
                return false;
            // The notes too: captions wait for their pictures' rows.
            if (!owner->ensureAttachmentsPersistant(ktItem::pf_IMAGES | ktItem::pf_NOTES)) {
                VLM_JOB_ERROR(QStringLiteral("Failed to store object to DB ") + m_filePath);
                return false;
            }
            if (isCancelRequested())
                return false;
            dbp::bkJobSetCurrent(++done);
        }
    }
    if (!writeExtras(db, root) || !unit.commit()) {
        VLM_JOB_ERROR(QStringLiteral("Failed to store object to DB ") + m_filePath);
        return false;
    }
    return true;
}

bool ExportDBWThread::storeItems(ktItem* root, int flags)
{
    std::vector<ktItem*> tops;
    for (snc::cit* c : root->children())
        tops.push_back(static_cast<ktItem*>(c));
    const std::vector<ktItem*> items = dbp::subtreeItems(tops);
    dbp::bkJobSetTotal(int(items.size()));
    size_t stored = 0;
    size_t shown = 0;
    // A hundred moves at most: each is a call of the window's slot.
    const size_t move = std::max<size_t>(1, items.size() / 100);
    const auto show = [&](size_t more) {
        stored += more;
        if (stored - shown >= move || stored == items.size()) {
            shown = stored;
            dbp::bkJobSetCurrent(int(stored));
        }
    };
    // A depth of one stores a topic's own row and its children's (the
    // root's word groups with their words too): one such store for each
    // topic, each after its parent, writes what one store of every depth
    // writes, in the same order.
    if (!root->ensurePersistant(1, flags))
        return false;
    show(tops.size());
    for (ktItem* item : items) {
        ktTopic* topic = ktTopic::of(item);
        if (!topic || topic->childCount() == 0)
            continue;
        if (isCancelRequested() || !topic->ensurePersistant(1, flags))
            return false;
        show(size_t(topic->childCount()));
    }
    return true;
}

bool ExportDBWThread::writeExtras(VlmDB& db, ktItem* root)
{
    if (!m_wholeDatabase)
        return true;
    if (!m_extras)
        return false;
    std::unordered_map<int, int> newIdOf;
    for (const ktItem* copy : dbp::subtreeItems({root})) {
        const auto source = m_sourceIds.find(copy);
        if (source != m_sourceIds.end())
            newIdOf[source->second] = copy->id();
    }
    return m_extras->write(db.connection(), newIdOf);
}

bool ExportDBWThread::copyOwnerMedia(ktItem* owner)
{
    const ktTopic* parent = owner->parentTopic();
    if (!parent)
        VLM_FAIL(QStringLiteral("expected valid owner's parent"));
    else if (parent->id() == -1)
        VLM_FAIL(QStringLiteral("expected valid owner's parent id"));
    if (owner->id() == -1 || owner->id() == 0)
        VLM_FAIL(QStringLiteral("expected valid owner's id"));

    const QString folder = mediaFolder(owner->id());
    std::vector<ktImageAttachment*> failed;
    for (snc::image* i : owner->images()) {
        if (isCancelRequested())
            return false;
        auto* img = static_cast<ktImageAttachment*>(i);
        const QString source = m_sources.count(img) ? m_sources.at(img) : QString();
        // An image without a file in the data database keeps its record:
        // the new file knows of it as the data database does.
        if (source.isEmpty() || !QFileInfo::exists(source))
            continue;
        if (!copyImageFile(source, folder, img->fileName()))
            failed.push_back(img);
    }
    // Only the images whose file could not be copied are left out, with
    // their captions.
    for (ktImageAttachment* img : failed) {
        img->releaseNotesFromOwner();
        if (owner->removeImage(img, false))
            img->release();
    }
    return true;
}

bool ExportDBWThread::copyImageFile(const QString& source, const QString& folder, const QString& name)
{
    if (!dbp::isPlainFileName(name)) {
        VLM_FAIL(QStringLiteral("failed to copy media file %1 %2: invalid file name").arg(source, folder));
        return false;
    }
    const auto failed = [&source, &folder] {
        VLM_FAIL(QStringLiteral("failed to copy media file %1 %2").arg(source, folder));
        return false;
    };
    if (!QFileInfo(folder).isDir()) {
        // The folders made here, each recorded before it is made.
        QStringList made;
        for (QString f = folder; !QFileInfo::exists(f); f = QFileInfo(f).absolutePath())
            made.prepend(f);
        for (const QString& f : made)
            m_record->addFolder(f);
        if (!QDir().mkpath(folder)) {
            VLM_FAIL(QStringLiteral("failed to create folder ") + folder);
            return false;
        }
    }
    const QString target = folder + QLatin1Char('/') + name;
    // The same name twice in one album: the file made for the first.
    if (m_madeFiles.contains(target))
        return sameBytes(source, target) || failed();
    // Copied whole under a temporary name first, its identity recorded,
    // then named: a kill at any point leaves only files the record tells
    // apart from any other.
    const QString temp = m_record->tempPicturePath(folder, ++m_tempCopies);
    m_record->addTemp(temp);
    dbp::FileIdentity copy;
    if (!copyToNewFile(source, temp, &copy))
        return failed();
    const QByteArray tempName = QFile::encodeName(temp);
    dbp::FileIdentity there;
    if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) {
        m_record->addFile(target, copy);
        // Another file made there meanwhile is not counted as copied: the
        // record names this copy at that place now.
        if (placeWithoutReplacing(temp, target) != 0) {
            ::unlink(tempName.constData());
            return failed();
        }
        m_madeFiles.insert(target);
        callHook(QStringLiteral("copied"));
        return true;
    }
    // Never over another file: an export into a database's own folder must
    // not replace that database's images. The same bytes already there (an
    // earlier export's) count as copied, and the copy made here takes their
    // place: no record of another job, killed before its clean-up, names
    // that file, so none removes it.
    if (dbp::plainFileIdentity(target, &there) && sameBytes(temp, target)
        && ::rename(tempName.constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    ::unlink(tempName.constData());
    return failed();
}

void ExportDBWThread::discard(VlmDB& db)
{
    if (db.hasRoot())
        dbp::dropLinks(db.root());
    db.close();
    // The pictures before the new file (see UnfinishedFiles::takeBack).
    if (m_record)
        m_record->takeBack();
}

namespace dbp {

namespace {

// The job's name in the user's words: what is copied, and where to.
QString jobCaption(const QString& filePath, const std::vector<ktItem*>& items, bool wholeDatabase)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(filePath).absolutePath());
    if (wholeDatabase)
        return QStringLiteral("Backup of the database into '%1'").arg(folder);
    if (items.size() == 1)
        return QStringLiteral("Export of '%1' into '%2'").arg(items.front()->title(), folder);
    return QStringLiteral("Export of %1 topics into '%2'").arg(items.size()).arg(folder);
}

bool startJob(const QString& filePath, const std::vector<ktItem*>& items, bool wholeDatabase, bool makeFolder)
{
    if (!canStartBKJob())
        return false;
    if (!makeFolder && QFileInfo::exists(filePath) && !QFile::remove(filePath)) {
        const QString text = QStringLiteral("Failed to remove file ") + filePath;
        VLM_FAIL(text);
        showErrorBox(text);
        return false;
    }
    // What is copied is read from the data file: only its stored items and
    // its root.
    for (const ktItem* item : items)
        if (!wholeDatabase
            && (!item || !isDataDBOpen() || item->dataDb() != dataDB()
                || !(isStoredId(item->id()) || item == dataDB()->root()))) {
            VLM_FAIL(QStringLiteral("expected valid item object"));
            return false;
        }
    const QString caption = jobCaption(filePath, items, wholeDatabase);
    // Recorded before anything is made beside the target, the folder asked
    // for first: a stop, a failure or a kill takes it back with the rest.
    const QString partPath = makePartPath(filePath);
    const QString folder = makeFolder ? QFileInfo(filePath).absolutePath() : QString();
    auto record = std::make_unique<UnfinishedFiles>();
    QString why;
    if (!record->begin(isDataDBOpen() ? dbFilePath() : QString(), partPath, folder, &why)) {
        const QString text = QStringLiteral("Failed to create folder '%1'").arg(folder);
        VLM_FAIL(text + QStringLiteral(" (") + why + QLatin1Char(')'));
        showErrorBox(text);
        return false;
    }
    if (!beginBKJob(caption)) {
        record->takeBack();
        return false;
    }
    auto* job = new ExportDBWThread(filePath, items, wholeDatabase, partPath, std::move(record));
    if (!job->startJob()) {
        delete job;
        abandonBKJob();
        return false;
    }
    return true;
}

} // namespace

void removeStaleJobFolders(bool ownAreStale)
{
    // This program's own folders when no export of it can be running, and
    // those of a program that no longer runs: another program on the same
    // data folder may be exporting right now.
    const QDir root(appDataRootDir());
    const QStringList work{QStringLiteral("tmp-export-*"), QStringLiteral("tmp-import-*")};
    for (const QString& name : root.entryList(work, QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const qint64 pid = name.section(QLatin1Char('-'), 2, 2).toLongLong(&isNumber);
        if (!isNumber || pid <= 0)
            continue;
        const bool stale = pid == QCoreApplication::applicationPid() ? ownAreStale
                                                                     : ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        if (stale && QDir(root.filePath(name)).removeRecursively())
            qCDebug(vlmLog).noquote() << "stale export snapshot removed:" << name;
    }
}

void setExportJobHook(std::function<void(const QString& point)> hook)
{
    callHook.set(std::move(hook));
}

void removeStaleJobFolders()
{
    removeStaleJobFolders(!isBKJobRunning());
}

bool startExportJob(const QString& filePath, const std::vector<ktItem*>& items)
{
    return startJob(filePath, items, false, false);
}

bool startBackupJob(const QString& filePath, RootTopic* root)
{
    return startJob(filePath, {root}, true, false);
}

bool startExportIntoNewFolder(const QString& filePath, const std::vector<ktItem*>& items)
{
    return startJob(filePath, items, false, true);
}

bool startBackupIntoNewFolder(const QString& filePath, RootTopic* root)
{
    return startJob(filePath, {root}, true, true);
}

} // namespace dbp
