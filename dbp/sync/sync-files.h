#pragma once
// The file operations of the sync procedure, its sync points and the media
// transfers, in one place: each asks the registered fault source first, so
// a test can make any one of them fail the way a full disk, a lost folder
// or a locked file would. Without a fault source they are the plain
// operations of frame/file-ops.h.
//
// GUI thread only (the sync runs there).

#include <QString>

namespace dbp {

enum class SyncFileOp {
    Copy,         // a file copied over its target
    Rename,       // a file renamed over its target
    Remove,       // a file removed
    RemoveFolder, // a folder emptied or removed
    MakeFolder,   // a folder made
    Write,        // a file written whole (archive, resolution records)
    OpenDB,       // a database file opened
};

// What a test lets happen to an operation.
class SyncFileFaults {
public:
    enum Outcome {
        Proceed,
        // Nothing is done; the operation fails.
        Fail,
        // The operation fails after harming its target the way a failure
        // half-way can: a copy leaves a truncated target, a rename has
        // removed its target already. Other operations just fail.
        Damage,
        // The operation is carried out whole, then reported failed, as when
        // the answer of a remote write is lost (copies, renames and
        // replacements; other operations just fail).
        DoneButFailed,
    };
    virtual ~SyncFileFaults() = default;
    virtual Outcome check(SyncFileOp op, const QString& source, const QString& target) = 0;
};

// Registers the fault source (not owned); null: none.
void setSyncFileFaults(SyncFileFaults* faults);

// Asks the fault source about an operation the caller carries out itself;
// false (with a failed-check line naming it) when it is to fail.
bool syncFileOpAllowed(SyncFileOp op, const QString& source, const QString& target = QString());

// The operations. Each logs and answers false on failure.
bool syncCopyFile(const QString& source, const QString& target);
bool syncRenameFile(const QString& source, const QString& target);
// True also when there was no file.
bool syncRemoveFile(const QString& path);
// Replaces target by a copy of source in one step: the copy is written
// beside the target, flushed to the disk and renamed over it, so the target
// is either the old file or the whole new one, never missing and never half
// written.
bool syncReplaceFile(const QString& source, const QString& target);
// Renames source over target in one step (the target is the old file or
// the new one at every moment); both must be on one file system.
bool syncRenameOver(const QString& source, const QString& target);

} // namespace dbp
