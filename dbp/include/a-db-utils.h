#pragma once
// Shared utilities of the data layer: the data folder and folder creation.

#include <QString>
#include <QStringList>

namespace dbp {

// The Graphviz layout engines offered: "fdp", "dot", "osage", "twopi",
// "circo", "neato", in that order.
const QStringList& graphvizLayouts();
// Whether the trimmed name is one of graphvizLayouts (case-sensitive).
bool isGraphLayoutAvailable(const QString& name);

// "VelmoraOrganizer".
QString appOrganizationName();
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
