#pragma once
// The data database: the one user database the program has open. This unit
// owns it and the operations that open it at start-up (from the sample
// database when the default one is missing), switch to another named
// database, open a database file anywhere, create a named database, close it
// and open the last one again after a sync. Around every switch the main
// window is asked for a final save before the close, a detach after it and an
// attach after a successful open (window-services.h).
//
// Also here: duplicating an item with copies of its media files, and the
// doors to the export and import jobs.
//
// GUI thread only.

#include <QString>
#include <functional>
#include <vector>

class QTextCharFormat;
class RootTopic;
class VlmDB;
class ktItem;
class ktTopic;

namespace dbp {

class WordsGroupManager;

// dataDB() and isDataDBOpen() are declared in persistence.h: the object is
// never null; it counts as open when its connection is open and its root
// topic is loaded.

// The root topic of the data database; throws dbp_exception(1) when there is
// none.
RootTopic* rootTopic();

// The word groups of the data database; null while none is open.
WordsGroupManager* dataWordsManager();

// "default" (the database in the data root), a name under "dbs/", or the
// folder path of a database opened by path; empty while none is open. The
// last non-empty name survives a close.
QString currentDBName();
// Sets the current name and, when it is not empty, the last name.
void setCurrentDBName(const QString& name);
QString lastDBName();

// The password accepted last for the data database; tried before asking.
QString cachedPassword();
void cachePassword(const QString& password);

// Opens the database of the current folder (dbFilePath). The program first
// takes the lock beside the file ("<file>.lock"), held until the close: when
// another program holds it, an error box says the database is in use by
// another window and nothing is opened (a lock whose process is gone is
// taken over). Then the sample is
// copied first when the default database is missing (a zero-byte default
// file is moved aside first, and so is, with a box naming where it went, a
// default file that SQLite reports as no database or as malformed; never a
// busy, locked or unreadable one); the schema is checked and upgraded, the
// password asked, the tree and the per-database settings loaded. A copied
// sample is prepared (note font, whole-tree store, URL images), also at a
// later start when its preparation never finished. True when the data
// database is open afterwards; on any failure it is left closed.
bool openDataDB();
// Closes the data database and opens the named one ("default" is the one in
// the data root itself, any other name a folder under "dbs/"). False, with
// the open database left alone, when the name is not a plain folder name or
// its folder is missing; also false when the open itself failed (the data
// database is then closed). Only an open that went through is stored as the
// setting "last-db-name", the database the next start opens.
bool switchToDB(const QString& name);
// Closes the data database and opens the database file at path. False when
// the file's folder is missing (nothing changes) or the open failed.
bool openDBFile(const QString& path);
// The longest name, in bytes of UTF-8, that a new database may have: the
// sync builds file names from it, which may not pass 255 bytes. The longest
// adds 26: the archive "v6-velmora-rdb-<name>.nvz" is written under a
// temporary name 7 bytes longer (its ".bak" adds 4, the dated sync-log
// archives 19 to 23, the work folder "tmp_sync_area4rdb-<name>" 18).
constexpr int kMaxDbNameBytes = 229;
// Empty when the name is short enough; otherwise what the user is told,
// with the limit.
QString dbNameLengthRefusal(const QString& name);

// Makes the folder "dbs/<name>/", closes the data database and opens a new
// empty database there, with the password when one is given. False when the
// name is not a plain folder name, is "default" in any letter case or is
// longer than kMaxDbNameBytes (the refusal is logged), the folder exists or cannot be made (nothing changes), or the open or the
// password failed (an error box says so; the new folder is removed again
// and the data database is left closed).
bool createDB(const QString& name, const QString& password, const QString& hint);
// Final save, close, detach; nothing when the data database is not open.
// A running background job is stopped and waited for first (see
// setCloseGuard); the media names reserved for new files are given up.
// File / Close passes false and so forgets the cached password.
void closeDataDB(bool keepCachedPassword);
// Run at the start of every closeDataDB (and so of every switch), before
// anything is saved or unloaded: the job slot registers the wait for a
// running job here, since a job may hold items of the tree and write to the
// file.
void setCloseGuard(std::function<void()> guard);
// Run once by the next closeDataDB after its final save, on the connection
// still open (then dropped): a delete whose job committed while the close
// waited for it deletes what the final save wrote for its items. Empty
// clears it.
void setCloseSweep(std::function<void()> sweep);
// Opens the last database again (after a sync): switchToDB of the last
// name, or openDBFile of the last file when it was opened by path. False
// when no database was open yet.
bool reopenLastDB();
// Why the last switchToDB or openDBFile opened nothing where it told the
// user nothing itself: the database's folder is gone, the name is no
// database's, the sync holds the file. Empty after an open that went
// through or failed for another reason (that one says why in a box).
QString lastOpenFailure();
// A database name as the user knows it in a sentence: "the default
// database" or "the database '<name>'".
QString shownDbName(const QString& name);

// --- doors to other subsystems ----------------------------------------------

// Merges a character format into every note of the data database (the note
// editor's global formatting). Registered by the GUI; without it the notes
// are changed here directly.
using GlobalTextFormatter = std::function<void(const QTextCharFormat& format, int scope, int projectId, bool flag)>;
void setGlobalTextFormatter(GlobalTextFormatter formatter);

// The background jobs that write items into a new database file and read a
// database file under a topic. Registered by the jobs subsystem; without it
// the request is logged and refused.
using ExportJobStarter = std::function<bool(const QString& targetPath, const std::vector<ktItem*>& items)>;
using ImportJobStarter =
    std::function<ktTopic*(const QString& path, ktTopic* parent, int index, const QString& title)>;
void setJobStarters(ExportJobStarter exportJob, ImportJobStarter importJob);
// Hand their arguments unchanged to the registered starters: true when the
// export started; the topic placed by the import, or null.
bool exportItems(const QString& targetPath, const std::vector<ktItem*>& items);
ktTopic* importFile(const QString& path, ktTopic* parent, int index, const QString& title);

// While one lives, closing the data database keeps the lock of its file:
// the sync closes the file, puts the merged one in its place and opens it
// again, and no other window may take the file in between. When the last one
// ends with the data database closed, the lock goes.
class DataFileLockHold {
public:
    DataFileLockHold();
    ~DataFileLockHold();
    DataFileLockHold(const DataFileLockHold&) = delete;
    DataFileLockHold& operator=(const DataFileLockHold&) = delete;
};
// Whether this program holds the lock of that data file.
bool holdsDataFileLock(const QString& path);

// Asked first by switchToDB, openDBFile, createDB and closeDataDB: false
// refuses the call (nothing changes; a failed-check line names it). The
// sync registers one for its run, so that nothing closes or replaces the
// database under it except its own steps. Empty: everything is allowed.
using DataDBGuard = std::function<bool()>;
void setDataDBGuard(DataDBGuard guard);

// Exit code of the process when the sample database cannot be copied into
// the data folder (after the error box).
constexpr int kSampleCopyFailedExitCode = 3;

} // namespace dbp
