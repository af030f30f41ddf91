#pragma once
// I/O errors injected below SQLite, as SQLite's own I/O-error tests do: a
// VFS that wraps the system's default one, registered as the default of the
// test process (Qt's SQLite driver uses the same library), and fails the
// Nth write, sync or truncate of a database file, its journal or a
// temporary file of SQLite with SQLITE_IOERR or SQLITE_FULL. Counting runs
// only while a fault is armed, and only for files below the armed folder
// (and SQLite's nameless temporary files), so other files of the process
// are not touched.

#include <QMetaType>
#include <QString>

namespace vlmtest {

class IoFaults {
public:
    enum Error {
        IoError,  // SQLITE_IOERR_WRITE / _FSYNC / _TRUNCATE
        DiskFull, // SQLITE_FULL
    };

    // Registers the VFS as the default one (once per process; connections
    // opened before keep the VFS they were opened with).
    static void install();

    // Arms one fault: the nth (from 1) write, sync or truncate from now on
    // fails with the error; with persistent, every one after it fails too.
    // Files below folder only (an empty folder: every file).
    static void arm(int nth, Error error, const QString& folder, bool persistent = false);
    // Disarms; the files work again.
    static void disarm();
    // Whether the armed fault was reached since arm().
    static bool fired();
    // Writes, syncs and truncates counted since arm().
    static int counted();

    // Counts, armed or not, the write transactions that end on the file
    // from now on (in the rollback journal mode: each one deletes its
    // journal). An empty path stops counting.
    static void countTransactionsOf(const QString& file);
    static int transactionsCounted();

    // Arms for the scope.
    class Armed {
    public:
        Armed(int nth, Error error, const QString& folder, bool persistent = false)
        {
            arm(nth, error, folder, persistent);
        }
        ~Armed() { disarm(); }
        Armed(const Armed&) = delete;
        Armed& operator=(const Armed&) = delete;
    };
};

QString ioErrorName(IoFaults::Error error);

// A sweep that fails each write in turn fails every stride-th one
// (VLM_IO_SWEEP_STRIDE; 1, every write, when unset). The sanitizer build
// sets it: each point costs several times as much there, and the plain
// build already holds every point to the rules.
int ioSweepStride();

} // namespace vlmtest

Q_DECLARE_METATYPE(vlmtest::IoFaults::Error)
