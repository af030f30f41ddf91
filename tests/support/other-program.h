#pragma once
// A second program on the same data folder: the test program started again
// (its main calls runOtherProgramIfAsked first), which opens a database
// (the default one unless told; or a file by its path) of the data folder it inherits, says on its standard output
// whether it is open ("open" or "refused"), then follows the lines it is
// given: "write" (a write through its connection: answers "written" or
// "write refused"), "open <path>" (closes what it has open, then opens the
// database file by its path: answers "open" or "refused"), "close" (closes
// it: answers "closed"), "quit" (closes and ends).
//
// Held at a line of its log: with holdAtLine, its standard error is a pipe
// the test filled up, and only the log lines (debug lines included) that
// hold that text go there, so it stands still at the first of them until
// the test drains the pipe.

#include "testsupport.h"

#include <QProcess>
#include <QStringList>

namespace vlmtest {

struct OtherProgramOptions {
    // The database it opens (as switchToDB names it).
    QString database = QStringLiteral("default");
    // Or, when set, the database file it opens by its path (File / Open).
    QString file;
    // Opens nothing at its start (says "closed"), only what "open" names.
    bool startClosed = false;
    // Arguments started before the program's own path (setpriv, unshare).
    QStringList launcher;
    // Answers Yes to the question about a lock of another machine.
    bool openForeignLock = false;
    // Says "ready", then waits for the line "go" before it opens.
    bool waitForGo = false;
    // Stands still at its first log line holding this text (see above).
    QString holdAtLine;
};

class OtherProgram {
public:
    explicit OtherProgram(const OtherProgramOptions& options = OtherProgramOptions());
    ~OtherProgram();
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // The next line it says: "open" or "refused" once it has tried.
    QString answer(int timeoutMs = kWaitCapMs);
    void go() { send("go"); }
    void send(const QByteArray& line);
    // Closes its database and ends.
    bool quit();
    // Ends it as a crash would, its lock left behind; waits until it is gone.
    bool kill();
    QString errors();
    qint64 processId() const { return m_process.processId(); }

    // With holdAtLine: true once it (or the program its launcher
    // started) stands in a write to its full standard error.
    bool waitUntilHeld(int timeoutMs = kWaitCapMs);
    // Lets it go on (reads the filler out of its standard error).
    bool release();
    // The lines it wrote to its standard error so far (with holdAtLine).
    QString heldLines();

private:
    class Process : public QProcess {
    public:
        int stderrFd = -1;

    protected:
        void setupChildProcess() override;
    };
    Process m_process;
    int m_heldRead = -1;
    int m_heldWrite = -1;
    qint64 m_filler = 0;
};

// In the program started as an OtherProgram: runs it (with an application
// object of its own) and gives its exit code; -1 in the test program
// itself. Call it first in main.
int runOtherProgramIfAsked(int& argc, char** argv);

} // namespace vlmtest
