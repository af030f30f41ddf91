#pragma once
// Edit / Clone as a background job: the copy of a small item is taken at
// once in the GUI thread (db/item-clone.h); that of a large one by the job
// thread, from a snapshot of the data file that the GUI thread takes in
// short steps (sync/job-snapshot.h). The copy is stored by the GUI thread in
// committed steps under the staging parent between which the window goes
// on, its picture files are copied by the job thread, and it is moved into
// place in one small unit. While it runs the job slot is held, so the
// commands that change the outline are refused (isBKJobIdle), and the
// status bar shows its progress and Cancel. A Cancel, a close or switch of
// the database, or a failed step takes out what was stored and copied.

#include "sync/bk-thread.h"

#include <cstddef>
#include <functional>
#include <memory>

class ktItem;

namespace dbp {
struct ClonePlacement;

// GUI thread. Begins Edit / Clone of the item: false when no job can start
// (the user was told why) or the item cannot be cloned (logged); done is
// not called then. Otherwise done runs once in the GUI thread when the
// clone has ended, with the clone placed right after the item, or null
// (cancelled, failed: the user was told of a failure). alsoStore runs in
// the unit of work that places the clone (the command's change to the
// original, kept with the clone or not at all).
bool startCloneJob(ktItem* item, std::function<bool(ktItem* clone)> alsoStore, std::function<void(ktItem*)> done);

// The most items a copy taken at once may have (1,000: a few milliseconds
// of the GUI thread); a larger one is made by the job from a snapshot.
// Tests set 0 to make every copy so.
size_t cloneCopyAtOnceLimit();
void setCloneCopyAtOnceLimit(size_t items);

} // namespace dbp

class CloneWThread : public BKThread {
public:
    // GUI thread: the clone the placement holds, of so many items (0 when
    // the job makes the copy).
    CloneWThread(std::shared_ptr<dbp::ClonePlacement> placement, int items);
    // GUI thread: a snapshot still being taken is given up, and its folder
    // goes.
    ~CloneWThread() override;

protected:
    // Waits for the picture files the stored copy needs, copies them and
    // hands the end back; then waits for the placement to end.
    void run() override;

private:
    // The copy of the item read from the snapshot, handed to the GUI
    // thread's steps (none after a cancel or a failure, which they end
    // with). The snapshot's tree is held in source until the placement has
    // ended: the copy names its sources in it.
    void copyFromSnapshot(ktItem*& source);

    std::shared_ptr<dbp::ClonePlacement> m_placement;
    int m_items = 0;
};
