#pragma once
// Shared utilities of the data layer: the data folder, database folders
// and file names, file operations that replace a target.

#include <QString>
#include <QStringList>

#include <functional>

class ktTopic;

namespace dbp {

// The Graphviz layout engines offered: "fdp", "dot", "osage", "twopi",
// "circo", "neato", in that order.
const QStringList& graphvizLayouts();
// Whether the trimmed name is one of graphvizLayouts (case-sensitive).
bool isGraphLayoutAvailable(const QString& name);

// "VelmoraOrganizer".
QString appOrganizationName();

// Database names: "default" first, then every folder under the data root's
// "dbs/" that holds "v6-velmora.n8d", sorted without regard to case (a
// folder without the file: "database folder empty", not listed).
void databaseFolders(QStringList& names);
// The database file: the override when set, else the current database
// folder + "v6-velmora.n8d".
QString dbFilePath();
// Set when a database file is opened by path; empty text clears it.
void setDbFilePathOverride(const QString& path);
// The loaded topic of that id in the open data database; null when the
// database is closed or the item is not a topic.
ktTopic* topicByOid(int oid);

// "v6-velmora.nvz", or "v6-velmora-<suffix>.nvz" for a non-blank suffix.
QString archiveFileName(const QString& suffix);
// The filter of image file dialogs.
QString imageFileFilter();

// File operations that replace an existing target; each logs and returns
// false on failure.
bool copyFileOver(const QString& source, const QString& target);
bool renameFileOver(const QString& source, const QString& target);
// True when the folder is gone afterwards (also when it never existed).
bool deleteRecursively(const QString& folder);

// Whether a network connection can be assumed: an interface that is up, not
// loop-back and has an address. A check set with setNetworkCheck answers
// instead (tests decide both answers on any machine).
bool countNetworkAddresses();
// Replaces the look at the network interfaces; an empty one restores it.
void setNetworkCheck(std::function<bool()> check);
void sleepMs(int milliseconds);

// The data root with a trailing "/": VLM_ROOT_DIR + "/" when set, else the
// home folder + "/appdata/roaming/VelmoraOrganizer/". Created when missing;
// computed on first use and kept for the process.
QString appDataRootDir();
// Forgets the kept data root so the next call reads VLM_ROOT_DIR again
// (tests that switch data folders).
void resetAppDataRootDir();
// folder + name; the folder is created with its parents when missing
// ("Failed to create directory:" when that fails). Returned in any case.
QString ensureDirPath(const QString& folder, const QString& name);

// The folder of the current database ("/" appended when missing); empties
// the media folder cache. A folder that does not exist is kept all the same
// ("expected valid directory"); an empty one means no database folder.
void setMediaBaseDir(const QString& folder);
// The current database folder with its trailing "/"; empty before the first
// setMediaBaseDir.
QString currentDbFolder();
// Media folder of the current database, created when missing and cached:
// 0 "media-aux/", 1 "mp/" (under the database folder), 2 "mp1/", 3 "mp2/",
// 4 "mp3/" (under "media-aux/"). Any other type: failed check "invalid
// directory type provided" and an empty (cached) path. Without a database
// folder: failed check "expected media base directory", empty path.
QString mediaSubdir(int type);

} // namespace dbp
