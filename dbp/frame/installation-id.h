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
// when it is missing, unreadable, empty or damaged, makes a new id and
// writes the file (an unusable file is logged and replaced; when the new
// file cannot be written the id still holds for this run). Never empty, so
// the program never has to stop for want of an id. Thread-safe.
QString installationId();
// Reads ".iid" or makes a new id as above; installationId calls it once.
void generateInstallationId();
// True when this process made the id (first run, or an unusable file was
// replaced).
bool installationIdCreatedThisRun();
// What the user is told when ".iid" existed but could not be used: the
// path, the reason, and whether the new id could be stored. Empty when the
// file was read, or was missing (a first run).
QString installationIdProblem();
// Forgets the id held in memory (tests that switch data folders).
void resetInstallationId();

// The start-up step of the main window, after the settings are loaded, in
// the GUI thread: loads the id, shows the problem above (once per process)
// in an error box, and, in the run that made ".iid" for a missing file and
// while "web-welcome" is on, opens the welcome page once.
void prepareInstallationId();
// The program's welcome page; welcomeQuery goes after it.
QString welcomePageAddress();
// Opens the address followed by welcomeQuery("") with the desktop's URL
// opener. The query carries the installation id, so only an https address
// is opened; anything else is a failed check and false.
bool openWelcomePage(const QString& address);

// The id for a moment given in seconds since 1970: (seconds as a signed
// 32-bit number - 1351180607) written as unsigned 32-bit upper-case hex.
QString installationIdForTime(qint64 secsSinceEpoch);

int appVersionNumber();     // 615
QString appVersionString(); // "6.15"
QString programId();        // "112"
// "?progid=112&ver=615&verid=<id>" followed by the suffix.
QString welcomeQuery(const QString& suffix);

} // namespace dbp
