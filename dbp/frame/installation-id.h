#pragma once
// The installation id (file ".iid" in the data folder) and the program's
// version.
//
// The id is upper-case hexadecimal: the seconds from 2012-10-25 15:56:47 UTC
// to the moment it was made. It tells apart media files made on different
// installations and goes with the first-run welcome page.

#include <QString>

namespace dbp {

// The id of this installation. The first call of a process reads ".iid" or,
// when it is missing, empty or damaged, makes a new id and writes the file
// (a damaged file is logged and replaced). Never empty. Thread-safe.
QString installationId();
// Reads ".iid" or makes a new id as above; installationId calls it once.
void generateInstallationId();
// True when this process made the id (first run, or a damaged file was
// replaced): the run that may show the welcome page.
bool installationIdCreatedThisRun();
// Forgets the id held in memory (tests that switch data folders).
void resetInstallationId();

// The id for a moment given in seconds since 1970: (seconds as a signed
// 32-bit number - 1351180607) written as unsigned 32-bit upper-case hex.
QString installationIdForTime(qint64 secsSinceEpoch);

int appVersionNumber();     // 615
QString appVersionString(); // "6.15"
QString programId();        // "112"
// "?progid=112&ver=615&verid=<id>" followed by the suffix.
QString welcomeQuery(const QString& suffix);

} // namespace dbp
