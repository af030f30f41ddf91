#pragma once
// Shared utilities of the data layer: the data folder and folder creation.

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

} // namespace dbp
