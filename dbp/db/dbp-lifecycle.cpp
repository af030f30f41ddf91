// The data database and its lifecycle: opening (from the sample on the first
// start), switching, creating, closing; the doors to the export and import jobs.
#include "db/dbp-lifecycle.h"

#include "db/app-settings.h"
#include "db/data-file-lock.h"
#include "db/db-config.h"
#include "db/db-paths.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/deleted-files.h"
#include "db/persistence.h"
#include "db/staged-store.h"
#include "db/unfinished-files.h"
#include "db/unresolved-images.h"
#include "db/vlm-db-schema.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "frame/fonts.h"
#include "frame/network-check.h"
#include "frame/prompter.h"
#include "frame/safe-names.h"
#include "frame/utils-img.h"
#include "frame/window-services.h"
#include "model/item-copies.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktsyncdb.h"
#include "model/project.h"
#include "model/restore-point.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCharFormat>

#include <cstdlib>
#include <memory>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

QString g_current;
QString g_last;
// The file of the last database when it was opened by path: opening it
// again goes by that path, not by a name under "dbs/".
QString g_lastFile;
QString g_cachedPassword;
GlobalTextFormatter g_formatter;
ExportJobStarter g_exportJob;
ImportJobStarter g_importJob;
std::function<void()> g_closeGuard;
std::function<void()> g_closeSweep;

const QString kConnection = QStringLiteral("data-db");

DataDBGuard g_dataDBGuard;

// See lastOpenFailure().
QString g_openFailure;

// Why a database file that SQLite could not open cannot be used, in the
// user's words; empty when there is nothing more to say than SQLite's own
// text. A file the user has no right to read is the common case (copied in
// by another user, a backup restored with the owner's rights only).
QString openFailureReason(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("It is a folder, not a database file.");
#ifdef Q_OS_UNIX
    // Asked of the system itself: a QFile would not tell a refused read from
    // another failure, and the rights in force are those of this thread.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return QString();
    }
    if (errno == EACCES || errno == EPERM)
        return QStringLiteral("The file cannot be read with your user's rights: you have no permission to read it "
                              "(or the folder it is in). Ask its owner for the right to read and write it, or "
                              "start the program as that user.");
#endif
    return QString();
}

// The registered guard lets the data database be closed or replaced now.
bool guardAllows(const char* what)
{
    if (!g_dataDBGuard || g_dataDBGuard())
        return true;
    VLM_FAIL(QStringLiteral("data DB is in use by the sync, refused: ") + QLatin1String(what));
    return false;
}

// Names of databases become folder names under "dbs/": they must stay there.
bool isValidDbName(const QString& name)
{
    if (isPlainFileName(name) && name.trimmed() == name)
        return true;
    VLM_FAIL(QStringLiteral("invalid database name: '%1'").arg(name));
    return false;
}

QString namedDbFolder(const QString& name)
{
    return appDataRootDir() + QStringLiteral("dbs/") + name + QLatin1Char('/');
}

// Set in a copy of the sample until its preparation for this installation
// (note font, whole-tree store, URL images) has completed; a start that
// finds it set prepares the database again.
const QString kSamplePending = QStringLiteral("sample-prepare-pending");

// The copy is made beside the target, marked as not prepared and then put
// in place, so a copy cut short never passes for a database and a copied
// sample is never taken as prepared. It gets owner read and write whatever
// the installed sample's mode is: a read-only sample would otherwise give a
// read-only data database.
bool copySample(const QString& sample, const QString& target)
{
    const QString part = target + QStringLiteral(".part");
    if (QFile::exists(part) && !QFile::remove(part))
        return false;
    if (!QFile::copy(sample, part))
        return false;
    QFile::setPermissions(part, QFile::permissions(part) | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    | QFileDevice::ReadUser | QFileDevice::WriteUser);
    bool marked = false;
    {
        const QString name = QStringLiteral("sample-copy");
        QSqlDatabase c;
        if (openConnection(c, name, part))
            marked = DbConfig::setValue(c, kSamplePending, 1);
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    if (!marked || !renameFileOver(part, target)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

bool isSamplePreparationPending(VlmDB* db)
{
    return DbConfig::intValue(db->connection(), kSamplePending, 0) != 0;
}

// A zero-byte default database (a first start killed before the sample was
// copied, a full disk) holds nothing: it is moved aside, and the start goes
// on as a first start.
void moveAsideEmptyFile(const QString& dataFile)
{
    // The file itself, beside itself, whatever link leads to it.
    const QString path = realDataFilePath(dataFile);
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile() || file.size() != 0)
        return;
    QString aside = path + QStringLiteral(".empty-%1").arg(currentSecsSinceEpoch());
    for (int n = 1; QFile::exists(aside); ++n)
        aside = path + QStringLiteral(".empty-%1-%2").arg(currentSecsSinceEpoch()).arg(n);
    if (QFile::rename(path, aside))
        qWarning("empty default database moved aside: %s -> %s", qUtf8Printable(path), qUtf8Printable(aside));
    else
        VLM_FAIL(QStringLiteral("failed to move aside the empty default database ") + path);
}

// What SQLite makes of a file, as far as the start-up needs to know it.
enum class FileVerdict { Readable, Damaged, Unknown };

// Opens a connection of its own to the file and reads its schema (and, when
// thorough, checks every page): Damaged only when SQLite itself says the
// file is not a database or is malformed. A busy or locked file, one that
// cannot be opened, and any other failure are Unknown: nothing is done to
// such a file.
FileVerdict probeDatabaseFile(const QString& path, bool thorough, QString* reason)
{
    const QString name = QStringLiteral("db-probe");
    FileVerdict verdict = FileVerdict::Unknown;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(path);
        // Read only: a probe never creates or changes the file; and no wait
        // for a lock, a held lock is all it needs to know.
        c.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=0"));
        if (c.open()) {
            QSqlQuery q(c);
            const QString sql = thorough ? QStringLiteral("PRAGMA quick_check(1)")
                                         : QStringLiteral("SELECT count(*) FROM sqlite_master");
            if (q.exec(sql) && q.next()) {
                const QString first = q.value(0).toString();
                if (thorough && first != QLatin1String("ok")) {
                    verdict = FileVerdict::Damaged;
                    if (reason)
                        *reason = first;
                } else {
                    verdict = FileVerdict::Readable;
                }
            } else {
                // SQLITE_CORRUPT (11) and SQLITE_NOTADB (26), extended codes
                // included; never SQLITE_BUSY (5), SQLITE_LOCKED (6) or an
                // I/O or permission error.
                const int code = q.lastError().nativeErrorCode().toInt() & 0xff;
                if (code == 11 || code == 26) {
                    verdict = FileVerdict::Damaged;
                    if (reason)
                        *reason = q.lastError().databaseText();
                }
            }
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(name);
    return verdict;
}

// The default database that SQLite cannot read as a database (random bytes,
// a malformed file) is moved aside beside itself under a dated name, never
// deleted, and the user is told where it went; the start then goes on as a
// first start. True when it was moved.
bool moveAsideDamagedFile(const QString& dataFile, bool thorough)
{
    // The file itself, beside itself, whatever link leads to it.
    const QString path = realDataFilePath(dataFile);
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile() || file.size() == 0)
        return false;
    {
        QFile readable(path);
        if (!readable.open(QIODevice::ReadOnly))
            return false;
    }
    QString reason;
    if (probeDatabaseFile(path, thorough, &reason) != FileVerdict::Damaged)
        return false;
    const QString stamp = currentDateTimeUtc().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 1; QFile::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside)) {
        VLM_FAIL(QStringLiteral("failed to move aside the unreadable default database ") + path);
        return false;
    }
    qWarning("unreadable default database moved aside (%s): %s -> %s", qUtf8Printable(reason),
             qUtf8Printable(path), qUtf8Printable(aside));
    message_box(QStringLiteral("The database file '%1' could not be read as a database (%2).\n\n"
                               "It was moved aside, unchanged, as '%3', and the program starts with "
                               "the sample database in its place.")
                    .arg(QDir::toNativeSeparators(path), reason, QDir::toNativeSeparators(aside)));
    return true;
}

// Step of the first start: the copied sample gets the base font on every
// note and is stored whole; the images it references by URL are queued.
// The changes and the record that they are done form one unit of work: a
// start killed or failing half-way leaves the copy as it was, still marked
// to be prepared.
void prepareCopiedSample(VlmDB* db, RootTopic* root)
{
    qWarning("applying-default-font");
    SqlTransaction unit(db->connection());
    const QFont* base = main_font();
    QTextCharFormat format;
    format.setFontPointSize(base->pointSizeF());
    format.setFontFamily(base->family());
    if (g_formatter)
        g_formatter(format, 3, -1, true);
    else
        root->applyCharFormatToNotes(format);
    if (!unit.isActive() || !root->ensurePersistant(-1, ktItem::pf_ALL)
        || !DbConfig::setValue(db->connection(), kSamplePending, 0) || !unit.commit()) {
        VLM_FAIL(QStringLiteral("failed to store the sample database"));
        return;
    }

    if (countNetworkAddresses()) {
        qWarning("init-unresolved-images-lookup");
        registerUnresolvedImages(root);
        startImageResolve();
    } else {
        qWarning("network-not-detected-skipped-images-lookup");
    }
}

// One writer per data file: the lock beside the file that is open (or that
// a sync has closed for a moment), held from the open to the close. A second
// program on the same file would go on writing to a file the first one's
// sync replaces, and its edits would be lost without a word.
std::unique_ptr<DataFileLock> g_fileLock;
QString g_lockedFile;
int g_lockHolds = 0;

// Asks whether to open a file whose lock was taken on another machine.
bool openForeignLockAnyway(const QString& path, const QString& lockPath, const QString& host, const QString& app)
{
    const QString since = QFileInfo(lockPath).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString text =
        QStringLiteral("The database '%1' is locked by the program '%2' on another machine, '%3', since %4. It may "
                       "still be open there: if both write to it, the edits of one of them are lost.\n\nOpen it "
                       "here anyway?")
            .arg(QDir::toNativeSeparators(path), shownLockName(app), shownLockName(host), since);
    return prompter().question(QStringLiteral("Database in use"), text, Prompter::Yes | Prompter::No, Prompter::No)
        == Prompter::Yes;
}

// Tells that another program has the file: in the log as far as it is
// known, in a box to the user.
bool refuseInUse(const QString& path, const DataFileLock& lock)
{
    const LockOwner& owner = lock.foundOwner();
    if (lock.heldUnderAnotherName())
        qWarning("database file %s is in use by another program that opened it under another name: not opened",
                 qUtf8Printable(path));
    else if (owner.pid == 0)
        qWarning("database file %s is in use: another start of the program is opening it: not opened",
                 qUtf8Printable(path));
    else
        qWarning("database file %s is in use by process %lld (%s on %s): not opened", qUtf8Printable(path),
                 owner.pid, qUtf8Printable(shownLockName(owner.app)), qUtf8Printable(shownLockName(owner.host)));
    showErrorBox(QStringLiteral("The database '%1' is in use by another window of the program. It was not "
                                "opened; close it there first.")
                     .arg(QDir::toNativeSeparators(path)));
    return false;
}

// True when this program holds (or now took) the lock of the file; false,
// after telling the user, when another program holds it or the lock's place
// is taken by something else. A lock that names no live program of this
// machine is taken over; one taken on another machine is named to the
// user, who may open the file anyway. Only where no lock can be made at all
// (a folder without write access, where no program can write the data file
// either) the file is opened without one.
bool lockDataFile(const QString& path)
{
    if (g_fileLock && g_lockedFile == path)
        return true;
    g_fileLock.reset();
    g_lockedFile.clear();
    auto lock = std::make_unique<DataFileLock>(path);
    const QString lockPath = lock->lockPath();
    const auto refused = [&path](const QString& why) {
        showErrorBox(QStringLiteral("The database '%1' was not opened: %2").arg(QDir::toNativeSeparators(path), why));
        return false;
    };
    const DataFileLock::Outcome outcome = lock->acquire([&path, &lockPath](const LockOwner& owner) {
        return openForeignLockAnyway(path, lockPath, owner.host, owner.app);
    });
    const LockOwner& owner = lock->foundOwner();
    switch (outcome) {
    case DataFileLock::Outcome::Locked:
        break;
    case DataFileLock::Outcome::NoLockHere:
        qWarning("no lock beside the database file %s (folder without write access): opened without one",
                 qUtf8Printable(path));
        return true;
    case DataFileLock::Outcome::InUse:
        return refuseInUse(path, *lock);
    case DataFileLock::Outcome::Declined:
        qWarning("database file %s is locked on machine %s: not opened", qUtf8Printable(path),
                 qUtf8Printable(shownLockName(owner.host)));
        return false;
    case DataFileLock::Outcome::NotAFile:
        qWarning("database file %s: its lock path %s is not a plain file: not opened", qUtf8Printable(path),
                 qUtf8Printable(lockPath));
        return refused(QStringLiteral("'%1' beside it, where the program keeps the lock of an open database, is a "
                                      "folder, a link or another kind of file. Move it away, then open the database "
                                      "again.")
                           .arg(QDir::toNativeSeparators(lockPath)));
    case DataFileLock::Outcome::Failed:
        qWarning("database file %s: its lock file %s cannot be made or locked (%s): not opened",
                 qUtf8Printable(path), qUtf8Printable(lockPath), qUtf8Printable(lock->failure()));
        return refused(QStringLiteral("its lock file '%1' cannot be made or locked (%2).")
                           .arg(QDir::toNativeSeparators(lockPath), lock->failure()));
    }
    g_fileLock = std::move(lock);
    g_lockedFile = path;
    return true;
}

// Once the file is open: the lock on the file itself follows the file its
// name leads to now (one the open or the sample's copy made, one a sync put
// in place). False, after telling the user, when another program has that
// file under another name.
bool holdOpenedDataFile(const QString& path)
{
    if (!g_fileLock || g_lockedFile != path || g_fileLock->holdDataFile() != DataFileLock::Outcome::InUse)
        return true;
    return refuseInUse(path, *g_fileLock);
}

void unlockDataFile()
{
    g_fileLock.reset();
    g_lockedFile.clear();
}

// Leaves the data database closed after a failed open: the connection goes
// too, so the next open can take its name again.
bool failOpen()
{
    dataDB()->close();
    if (g_lockHolds == 0)
        unlockDataFile();
    g_current.clear();
    return false;
}

// After a failed open of the default database: when a check (a thorough one
// reads every page) finds the file malformed, it is moved aside and the open
// runs once more (on the sample). True when that second open succeeded.
bool retryIfDamaged(bool isDefault, const QString& path, bool thorough = true)
{
    static bool retrying = false;
    if (!isDefault || retrying || !moveAsideDamagedFile(path, thorough))
        return false;
    retrying = true;
    // The failed open forgot the name; the default database it stays.
    setCurrentDBName(QStringLiteral("default"));
    const bool opened = openDataDB();
    retrying = false;
    return opened;
}

// The open that follows every switch; the GUI is attached only on success.
bool openAndAttach()
{
    if (!openDataDB())
        return false;
    requestAttachGui();
    return true;
}

} // namespace

QString shownDbName(const QString& name)
{
    return name == QLatin1String("default") ? QStringLiteral("the default database")
                                            : QStringLiteral("the database '%1'").arg(name);
}

// --- the data database ------------------------------------------------------

VlmDB* dataDB()
{
    // Never destroyed: the tree it holds may outlive static destruction
    // order, and the process ends with it anyway.
    static VlmDB* const db = new VlmDB;
    return db;
}

bool isDataDBOpen()
{
    VlmDB* db = dataDB();
    return db->isOpen() && db->hasRoot();
}

ktTopic* topicByOid(int oid)
{
    if (!isDataDBOpen())
        return nullptr;
    return dynamic_cast<ktTopic*>(dataDB()->itemById(oid));
}

WordsGroupManager* dataWordsManager()
{
    return isDataDBOpen() ? dataDB()->wordsGroupManager() : nullptr;
}

RootTopic* rootTopic()
{
    return dataDB()->root();
}

QString currentDBName()
{
    return g_current;
}

void setCurrentDBName(const QString& name)
{
    g_current = name;
    if (!name.isEmpty())
        g_last = name;
}

QString lastDBName()
{
    return g_last;
}

QString cachedPassword()
{
    return g_cachedPassword;
}

void cachePassword(const QString& password)
{
    g_cachedPassword = password;
}

// --- lifecycle --------------------------------------------------------------

bool openDataDB()
{
    VlmDB* db = dataDB();
    if (isDataDBOpen() || db->isOpen()) {
        VLM_FAIL(QStringLiteral("Expected closed DB"));
        return false;
    }

    const QString path = dbFilePath();
    // Before anything reads or writes the file (or copies the sample into
    // place): another window may have it open.
    if (!lockDataFile(path)) {
        g_current.clear();
        return false;
    }
    // What an export of this data file's program left beside its target
    // when it was killed: no job runs now, and only the holder of the lock
    // keeps the record.
    if (holdsDataFileLock(path))
        removeUnfinishedFiles(path);
    // Only the default database: a file opened by path that happens to lie
    // in the data root is not filled from the sample.
    const bool isDefault = currentDbFolder() == appDataRootDir() && g_current == QLatin1String("default");
    if (isDefault)
        moveAsideEmptyFile(path);
    bool sampleCopied = false;
    if (!QFile::exists(path)) {
        qCDebug(vlmLog, "<<<<<<<<< DB not found");
        if (isDefault) {
            qCDebug(vlmLog, "<<<<<<<<< can use sample");
            const QString sample = sample_db_path();
            if (QFile::exists(sample)) {
                // What a first start does: worth a line, not an error.
                qWarning("%s", qUtf8Printable(QStringLiteral("using sample DB:") + sample));
                if (!copySample(sample, path)) {
                    const QString text = QStringLiteral("Failed to copy the sample database '%1' into the data "
                                                        "folder as '%2'. The program cannot start.")
                                             .arg(sample, path);
                    showErrorBox(text);
                    VLM_FAIL(text);
                    std::exit(kSampleCopyFailedExitCode);
                }
                sampleCopied = true;
            } else {
                VLM_FAIL(QStringLiteral("sample DB not found:") + sample);
            }
        }
    }

    const auto openFile = [db, &path] {
        if (db->open(kConnection, path, true) && db->isOpen())
            return true;
        QString text = QStringLiteral("Failed to open DB ") + path;
        const QString reason = openFailureReason(path);
        if (!reason.isEmpty())
            text += QStringLiteral("\n\n") + reason;
        VLM_FAIL(text);
        showErrorBox(text);
        return false;
    };
    if (!openFile() || !holdOpenedDataFile(path))
        return failOpen();
    // Only a default file that SQLite cannot read at all is probed: a
    // damaged one is moved aside, unchanged, and the start goes on from the
    // sample, before any box tells of a file that is no longer there. One
    // merely held by a lock fails below like any other file.
    if (isDefault && databaseFileKind(db->connection()) == FileKind::Unreadable
        && probeDatabaseFile(path, false, nullptr) == FileVerdict::Damaged) {
        db->close();
        if (retryIfDamaged(isDefault, path, false))
            return true;
        if (!openFile() || !holdOpenedDataFile(path))
            return failOpen();
    }
    if (!db->verifyMetadata()) {
        failOpen();
        return retryIfDamaged(isDefault, path);
    }
    if (!DbConfig::askPassword(db->connection(), QString()))
        return failOpen();
    // What a store in steps left staged when the program was killed is no
    // part of the outline: it goes before the tree is shown (a file that
    // refuses the delete is loaded without it all the same).
    if (!removeStagedRows(db->connection()))
        qWarning("the rows of an unfinished copy stay in %s until the next start", qUtf8Printable(path));
    // The picture files of a delete killed after its commit.
    if (removeDeletedFiles(db->connection()) < 0)
        qWarning("the picture files of deleted items stay in %s until the next start", qUtf8Printable(path));
    if (!db->loadTree() || !db->hasRoot()) {
        failOpen();
        // A default file malformed past its first pages is found only by
        // reading them: it is moved aside as above and the start goes on.
        if (retryIfDamaged(isDefault, path))
            return true;
        const QString text = QStringLiteral("Failed to load DB ") + path;
        VLM_FAIL(text);
        showErrorBox(text);
        return false;
    }

    DbConfig::load();
    RootTopic* root = db->root();
    {
        // Restored, not changed: nothing to record.
        const bool recording = isPersistenceEnabled();
        setPersistenceEnabled(false);
        root->setOutlineLabelCode(DbConfig::outlineRootLabel());
        root->setGConfig(DbConfig::rootGConfigId());
        setPersistenceEnabled(recording);
    }

    // A copied sample whose preparation did not finish (the program was
    // killed, the store failed) is prepared again.
    if (sampleCopied || isSamplePreparationPending(db))
        prepareCopiedSample(db, root);
    return true;
}

bool switchToDB(const QString& name)
{
    g_openFailure.clear();
    if (!guardAllows("switch")) {
        g_openFailure = QStringLiteral("Failed to open %1: the synchronisation is using the database file.")
                            .arg(shownDbName(name));
        return false;
    }
    const bool isDefault = (name == QLatin1String("default"));
    if (!isDefault && !isValidDbName(name)) {
        g_openFailure = QStringLiteral("Failed to open %1: that is not the name of a database.").arg(shownDbName(name));
        return false;
    }
    const QString folder = isDefault ? appDataRootDir() : namedDbFolder(name);
    if (!isDefault && !QDir(folder).exists()) {
        VLM_FAIL(QStringLiteral("Directory not found:") + folder);
        g_openFailure = QStringLiteral("Failed to open %1: its folder '%2' is not there any more.")
                            .arg(shownDbName(name), QDir::toNativeSeparators(QDir::cleanPath(folder)));
        return false;
    }
    setDbFilePathOverride(QString());
    closeDataDB(true);
    setMediaBaseDir(folder);
    setCurrentDBName(name);
    g_lastFile.clear();
    // The next start opens the database opened last: not one that was
    // refused (in use, no password), which would refuse again.
    if (!openAndAttach())
        return false;
    AppSettings::setLastDbName(name);
    return true;
}

bool openDBFile(const QString& path)
{
    g_openFailure.clear();
    const QString shown = QStringLiteral("the database file '%1'").arg(QDir::toNativeSeparators(path));
    if (!guardAllows("open file")) {
        g_openFailure =
            QStringLiteral("Failed to open %1: the synchronisation is using the database file.").arg(shown);
        return false;
    }
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    if (!QDir(folder).exists()) {
        VLM_FAIL(QStringLiteral("Directory not found:") + folder);
        g_openFailure = QStringLiteral("Failed to open %1: its folder '%2' is not there any more.")
                            .arg(shown, QDir::toNativeSeparators(folder));
        return false;
    }
    closeDataDB(true);
    setMediaBaseDir(folder);
    setCurrentDBName(folder);
    setDbFilePathOverride(file.absoluteFilePath());
    g_lastFile = file.absoluteFilePath();
    return openAndAttach();
}

bool createDB(const QString& name, const QString& password, const QString& hint)
{
    if (!guardAllows("create"))
        return false;
    if (!isValidDbName(name))
        return false;
    // A database the sync could never carry is not made.
    const QString tooLong = dbNameLengthRefusal(name);
    if (!tooLong.isEmpty()) {
        VLM_FAIL(tooLong);
        return false;
    }
    // "default" names the database in the data root itself: a folder of
    // that name under "dbs/" could never be switched to.
    if (name.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0) {
        VLM_FAIL(QStringLiteral("invalid database name: '%1' is reserved").arg(name));
        return false;
    }
    const QString folder = namedDbFolder(name);
    if (QDir(folder).exists()) {
        VLM_FAIL(QStringLiteral("Directory already exists ") + folder);
        return false;
    }
    if (!QDir().mkpath(folder)) {
        VLM_FAIL(QStringLiteral("Failed to create directory:") + folder);
        return false;
    }
    closeDataDB(true);
    setMediaBaseDir(folder);
    setCurrentDBName(name);
    setDbFilePathOverride(QString());
    g_lastFile.clear();
    // A database that could not be made leaves no folder behind: the name
    // stays free for another try.
    if (!openAndAttach()) {
        deleteRecursively(folder);
        return false;
    }
    if (!password.trimmed().isEmpty()
        && !DbConfig::setPassword(dataDB()->connection(), QString(), password, hint, false)) {
        // Asked for with a password, it is not left open without one.
        const QString text =
            QStringLiteral("The password of the new database '%1' could not be stored; the database was not created.")
                .arg(name);
        VLM_FAIL(text);
        showErrorBox(text);
        closeDataDB(true);
        deleteRecursively(folder);
        return false;
    }
    return true;
}

QString dbNameLengthRefusal(const QString& name)
{
    const int bytes = name.toUtf8().size();
    if (bytes <= kMaxDbNameBytes)
        return QString();
    constexpr int kShown = 40;
    const QString shown = name.size() > kShown ? name.left(kShown) + QStringLiteral("...") : name;
    return QStringLiteral("The name '%1' is too long for a database: the synchronisation builds file names from it, "
                          "so it may have at most %2 bytes (it has %3; a letter outside plain English takes 2 to 4).")
        .arg(shown)
        .arg(kMaxDbNameBytes)
        .arg(bytes);
}


namespace {

// A change the file refused waits for the next commit of its kind; the
// database closing is the last chance to write it. What the file still
// refuses is lost, and the user is told whose changes those were.
void tellChangesLost(const QStringList& names)
{
    if (names.isEmpty())
        return;
    constexpr int kNamed = 10;
    QStringList quoted;
    for (int i = 0; i < names.size() && i < kNamed; ++i)
        quoted << QStringLiteral("'%1'").arg(names.at(i));
    QString list = quoted.join(QStringLiteral(", "));
    if (names.size() > kNamed)
        list += QStringLiteral(" and %1 more").arg(names.size() - kNamed);
    VLM_FAIL(QStringLiteral("changes not stored at close: ") + names.join(QStringLiteral(", ")));
    message_box(QStringLiteral("Failed to store the changes of %1: the database file did not take them.").arg(list));
}

} // namespace

void setCloseGuard(std::function<void()> guard)
{
    g_closeGuard = std::move(guard);
}

void setCloseSweep(std::function<void()> sweep)
{
    g_closeSweep = std::move(sweep);
}

void closeDataDB(bool keepCachedPassword)
{
    if (!guardAllows("close"))
        return;
    if (g_closeGuard)
        g_closeGuard();
    VlmDB* db = dataDB();
    // A tree whose connection broke was attached to the views all the same:
    // they are detached from it too, only its final save is impossible. A
    // connection left by an open that failed half-way is just closed.
    const bool attached = db->hasRoot();
    if (isDataDBOpen()) {
        QStringList lost;
        {
            // A file that refuses the final save refuses each of its
            // statements: one report of them, then whose changes are lost.
            OneBoxScope oneBox;
            requestFinalSave();
            lost = commitWaitingOrDrop(db);
            if (g_closeSweep)
                std::exchange(g_closeSweep, nullptr)();
            // A copy still being stored in steps ends with the database.
            if (!removeStagedRows(db->connection()))
                qWarning("the rows of an unfinished copy stay in the file until the next start");
        }
        tellChangesLost(lost);
    }
    db->close();
    if (g_lockHolds == 0)
        unlockDataFile();
    // Names handed out for the closed database's media mean nothing for the
    // next one.
    clear_reserved_media_names();
    if (attached) {
        requestDetachGui();
        g_current.clear();
    }
    if (!keepCachedPassword)
        g_cachedPassword.clear();
}

bool reopenLastDB()
{
    if (g_last.isEmpty())
        return false;
    if (!g_lastFile.isEmpty())
        return openDBFile(g_lastFile);
    return switchToDB(g_last);
}

QString lastOpenFailure()
{
    return g_openFailure;
}

// --- doors ------------------------------------------------------------------

void setGlobalTextFormatter(GlobalTextFormatter formatter)
{
    g_formatter = std::move(formatter);
}

DataFileLockHold::DataFileLockHold()
{
    ++g_lockHolds;
}

DataFileLockHold::~DataFileLockHold()
{
    // A file that was not opened again is no longer this program's.
    if (--g_lockHolds == 0 && !dataDB()->isOpen())
        unlockDataFile();
}

bool holdsDataFileLock(const QString& path)
{
    return g_fileLock && g_lockedFile == path;
}

void setDataDBGuard(DataDBGuard guard)
{
    g_dataDBGuard = std::move(guard);
}

void setJobStarters(ExportJobStarter exportJob, ImportJobStarter importJob)
{
    g_exportJob = std::move(exportJob);
    g_importJob = std::move(importJob);
}

bool exportItems(const QString& targetPath, const std::vector<ktItem*>& items)
{
    if (!g_exportJob) {
        VLM_FAIL(QStringLiteral("export is not available: %1 item(s) into '%2' not exported")
                     .arg(items.size())
                     .arg(targetPath));
        return false;
    }
    return g_exportJob(targetPath, items);
}

ktTopic* importFile(const QString& path, ktTopic* parent, int index, const QString& title)
{
    if (!g_importJob) {
        VLM_FAIL(QStringLiteral("import is not available: '%1' not imported").arg(path));
        return nullptr;
    }
    return g_importJob(path, parent, index, title);
}

} // namespace dbp
