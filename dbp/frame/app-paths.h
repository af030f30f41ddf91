#pragma once
// The names of every file and work folder of the program, spelled in one
// place. Folder paths end with "/". Files that come with the installation
// lie next to the executable; everything the program writes lies in the data
// folder (appDataRootDir).

#include <QString>

namespace dbp {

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

// Next to the executable; nothing is created.
QString sample_db_path();    // .../outline-sample.n8d
QString templates_db_path(); // .../v6-templates.n8d
// Puts the files that come with the installation in another folder (tests);
// empty text restores the executable's folder.
void setInstallDirOverride(const QString& folder);

// In the data folder.
QString temporary_db_path(); // "temporary-db.tmp2" (a file; not created)
QString dbox_tokens_path();  // "dbox.tokens": the cloud access token pair
// "log/", created on the first call and kept for the run. Used by the run-log
// writer while it holds its lock, so a creation failure goes to stderr and
// never through the Qt message functions.
QString log_dir();
QString run_log_path();        // log_dir + "velmora-run.log"
QString run_log_backup_path(); // log_dir + "velmora-run-bak.log"
// "sync-log-archives/", created on the first call and kept for the run.
QString sync_log_archives_dir();
// "tmp_code_area/", created at each call.
QString tmp_code_area_dir();
// "tmp_sync_area/" for an empty composite id, else "tmp_sync_area4" + id +
// "/"; created at each call. An id that is not a plain file name (it would
// reach outside the data folder) is refused: failed check, empty path.
QString tmp_sync_area_dir(const QString& compositeId);
// tmp_sync_area_dir(id) + "sync.log"; empty when the id is refused.
QString sync_log_path(const QString& compositeId);

// "default" in any case names the database kept in the data folder itself.
bool is_default_db_name(const QString& name);

// Forgets the folders kept for the run (tests that switch data folders).
void resetWellKnownPaths();

} // namespace dbp
