#pragma once
// Where the databases live: the database folders under the data root, the
// current database's file and media folders, and the archive names.

#include <QString>
#include <QStringList>

namespace dbp {

// Database names: "default" first, then every folder under the data root's
// "dbs/" that holds "v6-velmora.n8d", sorted without regard to case (a
// folder without the file: "database folder empty", not listed).
void databaseFolders(QStringList& names);
// The database file: the override when set, else the current database
// folder + "v6-velmora.n8d".
QString dbFilePath();
// Set when a database file is opened by path; empty text clears it.
void setDbFilePathOverride(const QString& path);

// "v6-velmora.nvz", or "v6-velmora-<suffix>.nvz" for a non-blank suffix.
QString archiveFileName(const QString& suffix);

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
