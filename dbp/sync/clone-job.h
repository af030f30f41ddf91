#pragma once
// Edit / Clone as a background job: the copy of the item is taken at once
// in the GUI thread (db/item-clone.h), stored by the GUI thread in
// committed steps under the staging parent between which the window goes
// on, its picture files are copied by the job thread, and it is moved into
// place in one small unit. While it runs the job slot is held, so the
// commands that change the outline are refused (isBKJobIdle), and the
// status bar shows its progress and Cancel. A Cancel, a close or switch of
// the database, or a failed step takes out what was stored and copied.

#include "sync/bk-thread.h"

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

} // namespace dbp

class CloneWThread : public BKThread {
public:
    // GUI thread: the clone the placement holds, of so many items.
    CloneWThread(std::shared_ptr<dbp::ClonePlacement> placement, int items);

protected:
    // Waits for the picture files the stored copy needs, copies them and
    // hands the end back; then waits for the placement to end.
    void run() override;

private:
    std::shared_ptr<dbp::ClonePlacement> m_placement;
    int m_items = 0;
};
