/*
 * Runs a self-test of local synchronization on a database of its own: each step builds, imports or
 * randomly edits data and is then checked by syncing against a folder until a sync finds nothing
 * to change. run() settles the folder, then drives runStep(), the step hook and syncCheck() in
 * turn, and the first false ends it. The steps build on one another through the open database, the
 * working branch found by its title and the export file under the sync folder. Generated and
 * random edits go through storeWhole(), and the random ones draw from one seeded state, m_state.
 */
#include "sync/sync-autotest.h"

#include "db/app-settings.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "model/ktfolder.h"
#include "model/ktlink.h"
#include "model/ktsyncdb.h"
#include "model/words.h"
#include "snc/snc-tree.h"
#include "sync/bk-job.h"
#include "sync/image-import-job.h"
#include "sync/image-import-start.h"
#include "sync/sync-controller.h"
#include "sync/sync-state.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <vector>

#define VLM_UNIT "SyncAutoTest"

// Also the name of the database's folder under dbs/, by which openTestDatabase() tells whether an
// earlier run left one.
const QString SyncAutoTest::kDatabaseName = QStringLiteral("sync-auto-test");
// The title by which workingBranch() finds the topic again. randomizeTitles() may append its mark
// to this title too, so the steps that need the branch come before it.
const QString SyncAutoTest::kWorkingBranch = QStringLiteral("WORKING-BRANCH-swig-3.0.5");

namespace {

constexpr int kJobPollMs = 2000;
// Rounds over the candidates in search of a destination for one item or word; when ten rounds
// bring none, that move is skipped.
constexpr int kMovePasses = 10;
constexpr int kImageShots = 5;

// Zero makes seedDraws() take the clock. It is read by the constructor alone, so a change reaches
// only the tests made after it.
quint32 g_defaultSeed = 0;

const QString kOutlineStoreFailed = QStringLiteral("failed to ensure outline persistance.");

// Everything below the root stored; a single edit whose write was refused
// waits in the commit of its kind, so those must be empty too.
[[nodiscard]] bool storeWhole(snc::cit* root)
{
    bool ok = root->ensurePersistant(-1, ktItem::pf_ALL);
    // commit() stands left of && so that each kind is still tried after an earlier one has failed;
    // with ok first, the short circuit would leave the rest waiting.
    for (bool (*commit)() : {&dbp::commit_db_modifications, &dbp::commitCommentModifications,
                             &dbp::commitImageModifications, &dbp::commitProjectModifications,
                             &dbp::commitTaskModifications, &dbp::commitCodeRootModifications,
                             &dbp::commitWordGroupModifications, &dbp::commitWordModifications})
        ok = commit() && ok;
    return ok;
}

// The new topic appended to the parent, which holds it; null (and the topic
// gone) when the parent refuses it.
ktTopic* appendTopic(ktTopic* parent, ktTopic* child)
{
    // A null parent is treated like a refusal. The pointer returned is borrowed: the parent's
    // reference keeps the topic, so the caller must not release it.
    if (parent && parent->appendChild(child))
        return child;
    child->release();
    return nullptr;
}

int itemCount()
{
    snc::MemFindAllPipe all;
    dbp::rootTopic()->walkPipe(all);
    return int(all.items().size());
}

// The controller of a finished sync deletes itself at the next pass of the
// event loop; the test goes on without returning to it.
void dropFinishedControllers()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// A negative level counts as 0, at which the generating steps make just the working branch and an
// empty project, with no tags.
SyncAutoTest::SyncAutoTest(int level) : m_level(level < 0 ? 0 : level), m_seed(g_defaultSeed) {}

void SyncAutoTest::setDefaultSeed(quint32 seed)
{
    g_defaultSeed = seed;
}

// --- folders -------------------------------------------------------------------

QString SyncAutoTest::folderInDataRoot(const QString& setting)
{
    const QString root = QDir::cleanPath(dbp::appDataRootDir());
    // An absolute setting stays as it is, a relative one is resolved against the root, and
    // cleanPath() folds the dots. With the root /data, "sub/../sync" becomes /data/sync and inside
    // is "sync"; "../x" becomes /x and inside is "../x", which is refused.
    const QString path = QDir::cleanPath(QDir(root).absoluteFilePath(setting.trimmed()));
    const QString inside = QDir(root).relativeFilePath(path);
    // The root itself is refused as well, not just what lies above or beside it. The absolute-path
    // check is for a setting on another Windows drive, for which relativeFilePath() has no
    // relative answer.
    if (setting.trimmed().isEmpty() || inside.isEmpty() || inside == QLatin1String(".")
        || inside.startsWith(QLatin1String("../")) || inside == QLatin1String("..") || QDir::isAbsolutePath(inside)) {
        qWarning().noquote() << "self-test folder is not inside the data folder:" << setting;
        return QString();
    }
    // The test deletes and rewrites what it finds there: a link could lead
    // it anywhere.
    QString walk = root;
    // Each part below the root is tested, since a link in the middle would redirect the rest of
    // the path. A part that does not exist yet is no link and passes; run() creates the sync
    // folder afterwards.
    for (const QString& part : inside.split(QLatin1Char('/'))) {
        walk += QLatin1Char('/') + part;
        if (QFileInfo(walk).isSymLink()) {
            qWarning().noquote() << "self-test folder leads through a symbolic link:" << walk;
            return QString();
        }
    }
    return path;
}

QString SyncAutoTest::syncFolder()
{
    return folderInDataRoot(AppSettings::autotestSyncDir());
}

QString SyncAutoTest::imagesFolder()
{
    return folderInDataRoot(AppSettings::autotestImagesDir());
}

// Built on m_syncFolder, which run() sets before the first step; with that still empty the path
// would start at the root of the file system.
QString SyncAutoTest::exportArea() const
{
    return m_syncFolder + QStringLiteral("/tmp_export_area");
}

QString SyncAutoTest::exportedFile() const
{
    return exportArea() + QStringLiteral("/v6-velmora.n8d");
}

// --- log -------------------------------------------------------------------------

void SyncAutoTest::log(const QString& text)
{
    qCDebug(vlmLog).noquote() << QStringLiteral("[s-auto][") + text;
    m_lines << text;
}

// Records the error and no more: a step fails through its return value.
void SyncAutoTest::logError(const QString& text)
{
    qCDebug(vlmLog).noquote() << QStringLiteral("[s-auto][error]") + text;
    m_lines << QStringLiteral("[error]") + text;
}

// --- the run ---------------------------------------------------------------------

bool SyncAutoTest::run()
{
    // The test's database is the program's for this run only: the next start
    // opens the user's own database, which the File menu may offer no other
    // way back to.
    const QString lastDb = AppSettings::lastDbName();
    // Runs on each way out of run(), the early returns included.
    const auto keepLastDb = qScopeGuard([&lastDb] {
        if (AppSettings::lastDbName() != lastDb)
            AppSettings::setLastDbName(lastDb);
    });
    m_syncFolder = syncFolder();
    if (m_syncFolder.isEmpty()) {
        logError(QStringLiteral("Sync folder not usable: '%1'").arg(AppSettings::autotestSyncDir()));
        return false;
    }
    // mkpath() also succeeds for a folder that is already there, so one from an earlier run is
    // used again with what it holds.
    if (!QDir().mkpath(m_syncFolder)) {
        logError(QStringLiteral("Failed to create sync folder: '%1'").arg(m_syncFolder));
        return false;
    }
    // Steps count from 1, as runStep() expects. A sync check follows each step, so a failure
    // belongs to the step just done. The hook sits between the two, so whatever it changes is
    // covered by the same check.
    for (int step = 1; step <= stepCount(); ++step) {
        if (!runStep(step))
            return false;
        if (m_stepHook && !m_stepHook(step))
            return false;
        if (!syncCheck())
            return false;
        log(QStringLiteral("======== %1/%2 ==LEVEL:%3=====").arg(step).arg(stepCount()).arg(m_level));
    }
    log(QStringLiteral("AUTO-TEST FINISHED"));
    return true;
}

// At level 3, step 6 becomes 9 and step 7 becomes 10, so the image, export and import cases are
// passed over; from level 4 on the numbers are taken as they are. A number without a case returns
// false, which ends the run.
bool SyncAutoTest::runStep(int step)
{
    // Steps 6 to 8 exist from level 4 on; below it 6 and 7 randomise.
    if (m_level < 4 && step >= 6)
        step += 3;
    switch (step) {
    case 1: return openTestDatabase();
    case 2: return cleanOutline();
    case 3: return generateTree();
    case 4: return generateProject();
    case 5: return generateTags();
    case 6: return importImages();
    case 7: return exportWorkingBranch();
    case 8: return importExported();
    case 9: return randomizeTitles();
    case 10: return randomizePositions();
    }
    return false;
}

// The database must be open afterwards as well, since the next step reaches the outline and the
// words through it.
bool SyncAutoTest::syncOnce()
{
    // A refused start leaves the flags of the sync before: it is a failure.
    const bool started = dbp::startLocalSync(m_syncFolder, true);
    dropFinishedControllers();
    return started && dbp::lastSyncSucceeded() && dbp::isDataDBOpen();
}

// The first sync is expected to find what the step changed, so differences there are no failure. A
// second one straight after it must find none; if it still does, the two sides do not settle and
// the run ends.
bool SyncAutoTest::syncCheck()
{
    log(QStringLiteral("..local sync against ") + m_syncFolder);
    if (!syncOnce()) {
        log(QStringLiteral("sync - ERROR"));
        log(QStringLiteral("synchronized ") + m_syncFolder);
        return false;
    }
    log(QStringLiteral("sync - OK on %1 items").arg(itemCount()));
    if (dbp::lastSyncWasInSync()) {
        log(QStringLiteral("sync - IDENTICAL (completed)"));
        return true;
    }
    log(QStringLiteral("sync - changes detected"));
    log(QStringLiteral("..local sync against ") + m_syncFolder);
    if (syncOnce() && dbp::lastSyncWasInSync()) {
        log(QStringLiteral("sync - IDENTICAL (completed on second path)"));
        return true;
    }
    log(QStringLiteral("sync - changes detected, second path identity failed"));
    log(QStringLiteral("synchronized ") + m_syncFolder);
    return false;
}

// Returns at once when no job runs, otherwise looks again every 2 seconds. It waits for the end
// only and says nothing of how the job ended.
void SyncAutoTest::waitForJob()
{
    while (dbp::isBKJobRunning()) {
        dbp::sleepMs(kJobPollMs);
        qCDebug(vlmLog) << "waiting for BK Job to finish";
        // The finished job object is destroyed here, which frees the slot.
        QCoreApplication::processEvents();
        // processEvents() does not carry out deferred deletions posted at its own loop level, so
        // without this line the finished job could keep its slot and the loop could go on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// --- the steps -------------------------------------------------------------------

bool SyncAutoTest::openTestDatabase()
{
    log(QStringLiteral("..opening ") + kDatabaseName);
    // The presence of this folder alone decides between opening and creating. The root is joined
    // without a separator, so appDataRootDir() has to end in one.
    const QString folder = dbp::appDataRootDir() + QStringLiteral("dbs/") + kDatabaseName + QLatin1Char('/');
    if (QFileInfo::exists(folder)) {
        if (!dbp::switchToDB(kDatabaseName) || !dbp::isDataDBOpen()) {
            logError(QStringLiteral("Failed to open database file '%1'. Possible  reason - local security policy.")
                         .arg(kDatabaseName));
            return false;
        }
        log(QStringLiteral("opened ") + kDatabaseName);
        return true;
    }
    if (!dbp::createDB(kDatabaseName, QString(), QString()) || !dbp::isDataDBOpen()) {
        logError(QStringLiteral("Failed to create database file '%1'. Possible  reason - local security policy.")
                     .arg(kDatabaseName));
        return false;
    }
    log(QStringLiteral("created ") + kDatabaseName);
    return true;
}

// An existing test database is opened with what an earlier run left in it, so the outline and the
// word groups are emptied before the generating steps fill them again.
bool SyncAutoTest::cleanOutline()
{
    log(QStringLiteral("..cleaning outline "));
    RootTopic* root = dbp::rootTopic();
    if (root->removeAllChildren() && storeWhole(root))
        log(QStringLiteral("cleaned tree, root size: %1").arg(root->childCount()));
    else
        logError(kOutlineStoreFailed);
    dbp::WordsGroupManager* manager = dbp::dataWordsManager();
    if (!manager->removeAllGroups() || !storeWhole(manager)) {
        logError(QStringLiteral("failed to ensure words manager persistance."));
        return false;
    }
    log(QStringLiteral("cleaned tags, group size: %1").arg(manager->groupCount()));
    return true;
}

bool SyncAutoTest::generateTree()
{
    log(QStringLiteral("..generating tree "));
    const int n = m_level;
    RootTopic* root = dbp::rootTopic();
    for (int i = 1; i <= 2 * n; ++i) {
        ktTopic* swig = appendTopic(root, new ktTopic(QStringLiteral("swig-node %1").arg(i)));
        for (int j = 1; j <= n && swig; ++j) {
            ktTopic* java = appendTopic(swig, new ktTopic(QStringLiteral("java-node %1").arg(j)));
            for (int k = 1; k <= n && java; ++k)
                appendTopic(java, new ktTopic(QStringLiteral("c#-node %1").arg(k)));
        }
    }
    appendTopic(root, new ktTopic(kWorkingBranch));
    if (!storeWhole(root)) {
        logError(kOutlineStoreFailed);
        return false;
    }
    // Each swig topic counts itself, n java topics and n * n c# topics; the last 1 is the working
    // branch. At level 2 that is 4 * (1 + 2 * 3) + 1 = 29. The figure is computed from the level,
    // so an append that was refused does not show in it.
    log(QStringLiteral("generated tree of %1 items").arg(2 * n * (1 + n * (n + 1)) + 1));
    return true;
}

// A missing branch is reported here, so callers only have to return false on null.
ktTopic* SyncAutoTest::workingBranch()
{
    ktTopic* branch = dbp::rootTopic()->childTopicByTitle(kWorkingBranch);
    if (!branch) {
        logError(QStringLiteral("Failed to locate working branch topic: ") + kWorkingBranch);
        VLM_FAIL(QStringLiteral("expected wbranch"));
    }
    return branch;
}

bool SyncAutoTest::generateProject()
{
    log(QStringLiteral("..generating project "));
    ktTopic* branch = workingBranch();
    if (!branch)
        return false;
    const int n = m_level;
    ktTopic* project = appendTopic(branch, ktTopic::newProjectTopic(QStringLiteral("project1")));
    // Tasks 0 to 3 of summary 2, which the later summaries link to. An entry stays null where the
    // level gives no such task, as the last one does at level 2.
    std::array<ktTopic*, 4> targets{};
    for (int s = 1; s <= n && project; ++s) {
        ktTopic* summary = appendTopic(project, new ktTopic(QStringLiteral("summary %1").arg(s)));
        for (int t = 0; t <= n && summary; ++t) {
            ktTopic* task = appendTopic(summary, new ktTopic(QStringLiteral("task %1").arg(t)));
            if (!task)
                continue;
            task->setTaskDuration(5);
            task->setTaskCost(t + 3);
            if (s == 2 && t < 4) {
                targets[size_t(t)] = task;
                log(QStringLiteral("depent-%1:%2").arg(t + 1).arg(task->toDebugString()));
            }
            // From summary 3 on, task t is linked to task t - 1 of summary 2: task 1 to task 0, up
            // to task 4 to task 3. Links therefore appear only from level 3 on.
            if (s >= 3 && t >= 1 && t <= 4 && targets[size_t(t - 1)]) {
                auto* link = new ktLink(targets[size_t(t - 1)]);
                // A link refused by either call is still ours alone, so it is released here.
                if (!task->canAcceptLink(link) || !task->addLink(link))
                    link->release();
            }
        }
    }
    if (!storeWhole(branch)) {
        logError(kOutlineStoreFailed);
        return false;
    }
    // The project itself, then for each of the n summaries one topic and its n + 1 tasks: at level
    // 3, 1 + 3 * 5 = 16.
    log(QStringLiteral("generated project of %1 items").arg(1 + n * (n + 2)));
    return true;
}

bool SyncAutoTest::generateTags()
{
    log(QStringLiteral("..generating tags "));
    const int n = m_level;
    dbp::WordsGroupManager* manager = dbp::dataWordsManager();
    for (int i = 0; i < n; ++i) {
        dbp::WordGroup* group = manager->createGroup(QStringLiteral("P-Invoke-Group %1").arg(i));
        if (!group)
            continue;
        for (int j = 1; j <= 4 * n - 1; ++j) {
            // The group number keeps the texts apart, so no two groups are given the same word. At
            // level 2, group 0 gets void1-g0 to void7-g0.
            const QString word = QStringLiteral("void%1-g%2").arg(j).arg(i);
            group->createWord(word, QStringLiteral("Map context to ") + word,
                              QStringLiteral("Pointer translation to ") + word);
        }
    }
    if (!storeWhole(manager)) {
        logError(QStringLiteral("failed to ensure tags persistance."));
        return false;
    }
    log(QStringLiteral("generated %1 tags in %2 groups").arg(4 * n).arg(n));
    return true;
}

// A folder that is missing or holds no images passes with the import skipped; a setting that
// folderInDataRoot() refuses fails the step.
bool SyncAutoTest::importImages()
{
    const QString folder = imagesFolder();
    if (folder.isEmpty()) {
        logError(QStringLiteral("Images directory not usable: '%1'").arg(AppSettings::autotestImagesDir()));
        return false;
    }
    if (!QFileInfo(folder).isDir()) {
        log(QStringLiteral("Images directory not found: %1 Skip images import").arg(folder));
        return true;
    }
    // Only the folder's own files: a link could hand in any file.
    QStringList files;
    // Sorted by name, so that the same folder gives the files in the same order on each run.
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.bmp"), QStringLiteral("*.png")},
                                                             QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& f : entries)
        files << f.absoluteFilePath();
    if (files.isEmpty()) {
        log(QStringLiteral("Images directory empty: %1 Skip images import").arg(folder));
        return true;
    }
    log(QStringLiteral("..importing images %1").arg(files.size()));
    ktTopic* branch = workingBranch();
    if (!branch)
        return false;
    ktTopic* screenshots = appendTopic(branch, new ktTopic(QStringLiteral("Screenshots")));
    if (!storeWhole(branch)) {
        logError(kOutlineStoreFailed);
        return false;
    }
    for (int i = 1; i <= kImageShots && screenshots; ++i) {
        ktTopic* shot = appendTopic(screenshots, new ktTopic(QStringLiteral("Shot %1").arg(i)));
        // Stored before the import starts, so that the job is given a topic the database already
        // holds.
        if (!storeWhole(screenshots)) {
            logError(kOutlineStoreFailed);
            return false;
        }
        if (!shot)
            continue;
        // The import for the shot before may still be running; it has to end and free the job slot
        // before the next one starts.
        waitForJob();
        if (!dbp::startImageAlbumsImport(shot, files, 0)) {
            logError(QStringLiteral("failed to start the image import."));
            return false;
        }
    }
    waitForJob();
    if (!storeWhole(branch)) {
        logError(kOutlineStoreFailed);
        return false;
    }
    // Each file is imported once for each shot: 3 files make 15 images.
    log(QStringLiteral("imported image %1").arg(kImageShots * files.size()));
    return true;
}

bool SyncAutoTest::exportWorkingBranch()
{
    const QString area = exportArea();
    // Removed first, so that importExported() cannot take the file of an earlier run for the new
    // one.
    if (QFileInfo::exists(area) && !dbp::deleteRecursively(area)) {
        logError(QStringLiteral("Failed to remove tmp export path: '%1'").arg(area));
        return false;
    }
    if (!QDir().mkpath(area))
        logError(QStringLiteral("Failed to create tmp export path: '%1'").arg(area));
    log(QStringLiteral("..exporting working branch to %1").arg(area));
    ktTopic* branch = workingBranch();
    if (!branch)
        return false;
    // A refused export would otherwise pass for one that was done.
    if (!dbp::exportItems(exportedFile(), {branch})) {
        logError(QStringLiteral("Failed to export: '%1'").arg(exportedFile()));
        return false;
    }
    // The next step reads the file, so a job still writing it has to end first.
    waitForJob();
    log(QStringLiteral("exported %1").arg(area));
    return true;
}

bool SyncAutoTest::importExported()
{
    const QString area = exportArea();
    log(QStringLiteral("..importing %1").arg(area));
    if (!QFileInfo(area).isDir()) {
        logError(QStringLiteral("Directory for import not found path: '%1'").arg(area));
        return false;
    }
    // The export step waits for its job without learning the outcome, so a file that was not
    // written shows up here.
    if (!QFileInfo::exists(exportedFile())) {
        logError(QStringLiteral("DB for import not found path: '%1'").arg(exportedFile()));
        return false;
    }
    RootTopic* root = dbp::rootTopic();
    // Placed after the root's last child. The result serves as a sign of success and is not
    // followed after the wait, during which events are served.
    ktTopic* imported = dbp::importFile(exportedFile(), root, root->childCount(), QString());
    waitForJob();
    if (!imported) {
        logError(QStringLiteral("Failed to import: '%1'").arg(exportedFile()));
        return false;
    }
    log(QStringLiteral("imported %1").arg(area));
    return true;
}

// --- random edits ----------------------------------------------------------------

void SyncAutoTest::seedDraws()
{
    // Counted up before use, so that the passes of one run differ under the same seed: m_seed 7
    // gives 7000022 when m_passes is 1 and 7000023 when it is 2. The product is taken in 64 bits,
    // where a 32-bit seed cannot overflow it.
    ++m_passes;
    const quint64 seed = m_seed != 0 ? quint64(m_seed) * 1000003u + quint64(m_passes)
                                     : quint64(QDateTime::currentMSecsSinceEpoch()) + quint64(m_passes);
    m_state = seed;
    qCDebug(vlmLog).noquote() << "<<< SyncAutoTest draws seeded" << seed;
}

// The result lies in 0 to n - 1, and is 0 for n = 0. The state advances in either case, so under a
// fixed seed an added or dropped call shifts the results after it.
quint32 SyncAutoTest::bounded(quint32 n)
{
    // SplitMix64: small, and the same sequence on every platform.
    m_state += 0x9e3779b97f4a7c15ull;
    quint64 z = m_state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return n == 0 ? 0 : quint32(z % n);
}

// With kDrawPercent at 20, for example, the values 0 to 19 out of 0 to 99 would be hits.
bool SyncAutoTest::draw()
{
    return bounded(100) < quint32(kDrawPercent);
}

bool SyncAutoTest::randomizeTitles()
{
    log(QStringLiteral("..randomizing title with %1 percentages").arg(kDrawPercent));
    seedDraws();
    bool ok = titlePass(dbp::rootTopic(), QStringLiteral("[m%1]").arg(kDrawPercent));
    // The pass stands left of && so that it runs even when the one before has failed; the failure
    // is still kept in ok.
    ok = titlePass(dbp::dataWordsManager(), QStringLiteral("[m%1]").arg(kDrawPercent)) && ok;
    ok = wordTextPass(dbp::dataWordsManager()) && ok;
    return ok;
}

// The objects are collected before the first title changes, so the edits cannot disturb the walk.
// One store at the end covers them all.
bool SyncAutoTest::titlePass(snc::cit* root, const QString& mark)
{
    snc::MemFindAllPipe all;
    root->walkPipe(all);
    int changed = 0;
    for (snc::cit* object : all.items()) {
        if (!draw())
            continue;
        const QString title = object->title() + mark;
        object->setTitle(title);
        // Some titles are not the user's to change (the recycle bin's).
        if (object->title() == title)
            ++changed;
    }
    if (!storeWhole(root)) {
        logError(kOutlineStoreFailed);
        return false;
    }
    log(QStringLiteral("randomized title('%1') in %2 items out of %3 total")
            .arg(root->title())
            .arg(changed)
            .arg(all.items().size()));
    return true;
}

bool SyncAutoTest::wordTextPass(dbp::WordsGroupManager* manager)
{
    int changed = 0;
    int total = 0;
    // A copy, like that of each word list below, so that the loops do not depend on the live lists
    // while words are edited.
    const std::vector<snc::cit*> groups(manager->children());
    for (snc::cit* g : groups) {
        auto* group = dynamic_cast<dbp::WordGroup*>(g);
        if (!group) {
            VLM_FAIL(QStringLiteral("expected word group object"));
            return false;
        }
        const std::vector<snc::word*> words(group->words());
        for (snc::word* w : words) {
            auto* word = static_cast<dbp::Word*>(w);
            ++total;
            if (!draw())
                continue;
            // Context and translation are handed back as they were, so the text alone changes.
            if (word->setText(word->text() + QStringLiteral("[wm%1]").arg(kDrawPercent), word->context(),
                              word->translation()))
                ++changed;
        }
    }
    if (!storeWhole(manager)) {
        logError(kOutlineStoreFailed);
        return false;
    }
    log(QStringLiteral("randomized  %1 words out of %2 total").arg(changed).arg(total));
    return true;
}

bool SyncAutoTest::randomizePositions()
{
    log(QStringLiteral("..randomizing POS with %1 percentages").arg(kDrawPercent));
    // Both passes draw from this one seeding, so the number of draws the item pass uses also
    // decides what the word pass gets.
    seedDraws();
    bool ok = itemMovePass();
    ok = wordMovePass(dbp::dataWordsManager()) && ok;
    return ok;
}

bool SyncAutoTest::itemMovePass()
{
    RootTopic* root = dbp::rootTopic();
    snc::MemFindAllPipe all;
    root->walkPipe(all);
    std::vector<ktItem*> items;
    for (snc::cit* c : all.items()) {
        auto* item = dynamic_cast<ktItem*>(c);
        if (!item) {
            VLM_FAIL(QStringLiteral("expected item"));
            return false;
        }
        items.push_back(item);
    }
    // Picked in full before the first move, so the choice does not depend on moves already made.
    // An item that has moved can still be a destination for a later one.
    std::vector<ktItem*> picked;
    for (ktItem* item : items)
        if (draw())
            picked.push_back(item);
    int moved = 0;
    for (ktItem* item : picked) {
        ktTopic* destination = nullptr;
        // Each candidate gets a draw of its own in list order, and the first hit that can take the
        // item wins. A hit that cannot is passed over and the search goes on.
        for (int pass = 0; pass < kMovePasses && !destination; ++pass) {
            for (ktItem* c : items) {
                auto* candidate = dynamic_cast<ktTopic*>(c);
                if (!candidate) {
                    VLM_FAIL(QStringLiteral("expected topic"));
                    return false;
                }
                if (candidate == item || !draw())
                    continue;
                // Asked of the tree as the earlier moves have left it, since an answer from before
                // them might no longer hold.
                if (candidate->canAcceptChild(item) && item->canMoveTo(candidate)) {
                    destination = candidate;
                    break;
                }
            }
        }
        if (!destination) {
            qCDebug(vlmLog).noquote() << "rnd-move-skipped" << item->toDebugString();
            continue;
        }
        ktTopic* oldParent = item->parentTopic();
        if (!oldParent) {
            VLM_FAIL(QStringLiteral("old_parent"));
            return false;
        }
        // Read before the removal, after which the old place could no longer be found.
        const int oldIndex = oldParent->indexOfChild(item);
        // Our own reference keeps the item alive between the two parents. Both ways on from here,
        // moved or put back, release it once.
        item->addRef();
        oldParent->removeChild(item);
        // Counted after the removal, which matters if the destination is the old parent. With 3
        // children the index is 0, 1 or 2, so the item lands before an existing child; an empty
        // destination takes index 0 without a draw.
        const int count = destination->childCount();
        const int index = count > 0 ? int(bounded(quint32(count))) : 0;
        if (!destination->insertChild(item, index)) {
            // Back where it was: a move refused half-way must not lose it.
            oldParent->insertChild(item, oldIndex < 0 ? 0 : std::min(oldIndex, oldParent->childCount()));
            item->release();
            continue;
        }
        item->setTitle(item->title() + QStringLiteral("[v%1]").arg(kDrawPercent));
        item->release();
        ++moved;
    }
    if (!storeWhole(root)) {
        logError(kOutlineStoreFailed);
        return false;
    }
    log(QStringLiteral("randomized POS of %1 items out of %2 total").arg(moved).arg(items.size()));
    return true;
}

bool SyncAutoTest::wordMovePass(dbp::WordsGroupManager* manager)
{
    // With fewer than two groups a word has nowhere to go, and the pass counts as done.
    // generateTags() makes at most one group at levels 0 and 1.
    if (manager->groupCount() <= 1) {
        log(QStringLiteral("randomized POS skipped. Small number of word groups:%1").arg(manager->groupCount()));
        return true;
    }
    // Gathered from all groups before the first move, since a move changes the lists read here.
    std::vector<dbp::Word*> words;
    for (int g = 0; g < manager->groupCount(); ++g)
        for (snc::word* w : manager->groupAt(g)->words())
            words.push_back(static_cast<dbp::Word*>(w));
    std::vector<dbp::Word*> picked;
    for (dbp::Word* w : words)
        if (draw())
            picked.push_back(w);
    int moved = 0;
    for (dbp::Word* word : picked) {
        dbp::WordGroup* destination = nullptr;
        for (int pass = 0; pass < kMovePasses && !destination; ++pass) {
            for (int g = 0; g < manager->groupCount(); ++g) {
                dbp::WordGroup* group = manager->groupAt(g);
                // draw() comes last, so a draw is spent only on a group that could take the word.
                if (group != word->group() && group->lacksWord(word) && draw()) {
                    destination = group;
                    break;
                }
            }
        }
        if (!destination) {
            qCDebug(vlmLog).noquote() << "rnd-move-skipped" << word->toDebugString();
            continue;
        }
        // Unlike an item that its destination refuses, a word that fails to move ends the pass,
        // because the group was checked for it just before.
        if (!word->moveToGroup(destination)) {
            VLM_FAIL(QStringLiteral("failed to move word to group %1 %2")
                         .arg(destination->toDebugString(), word->toDebugString()));
            return false;
        }
        word->setText(word->text() + QStringLiteral("[v%1]").arg(kDrawPercent), word->context(),
                      word->translation());
        ++moved;
    }
    if (!storeWhole(manager)) {
        logError(kOutlineStoreFailed);
        return false;
    }
    log(QStringLiteral("randomized POS of %1 words out of %2 total").arg(moved).arg(words.size()));
    return true;
}
