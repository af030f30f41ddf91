#pragma once
// A large new subtree (an imported file's tree, a clone of a branch) stored
// in the data file in short committed steps, between which the window goes
// on, and then put in place in one small unit of work.
//
// The steps store the copy under the staging parent: a parent id that no
// row has and no view, command, copy or search reads. The top row of a
// staged copy names it as its parent; the rows below name their staged
// parents. Only the last unit moves the top under its topic (its parent and
// order key, and the keys of its new siblings), so the outline shows the
// whole copy or nothing of it, and each step's unit ends before the event
// loop turns again: an edit made meanwhile is committed on its own and
// never rolled back with the copy.
//
// A store that is cancelled or fails takes its rows out again, children
// before their parents, in short units too; what a kill leaves is taken out
// when the data database is opened next, and when it closes.

#include <QString>

#include <cstddef>
#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

class QSqlDatabase;
class VlmDB;
class ktItem;
class ktTopic;

namespace dbp {

// The parent id the top row of a staged copy names (4294967294 as stored).
constexpr int kStagingParentId = -2;

// Whether the item hangs under a staging parent: part of a copy whose rows
// are still being stored. Neither it nor its notes, images and links enter
// the id index until the copy is placed, so no command, lookup or
// reference finds the copy by id in the middle of its store.
bool isStaged(const ktItem* item);

// An SQL condition on a row's item id (the column named) that holds for
// every row but the staged ones: the outline's own rows. For the reads of
// outline content (loads, statistics, filters, searches).
QString unstagedCondition(const char* oidColumn = "oid");

// Every staged row of the file, and what hangs on it (notes, images, links,
// extensions, image files still to be made, the item's media folders with
// the picture files a copy made for it), taken out in units of a few
// hundred rows, children before their parents. Run where no event loop
// turns (the open before the tree loads, the close). False when a unit
// failed; what is left is taken out the next time.
bool removeStagedRows(QSqlDatabase& db);

// How long one step of a staged store of so many rows may keep the GUI
// thread, its commit left aside: 1 microsecond a row, at least 10 ms and
// at most 250, which keeps a step with its commit (tens of ms on a busy
// disk) within an outline rebuild of as many rows (4 to 5 microseconds a
// row) while a large copy commits hundreds of times rather than thousands. Tests set a fixed
// budget (0: one item or a few rows a step) to meet the store between
// steps; a negative one goes back to the rule.
qint64 stagedStepBudgetMs(size_t rows);
void setStagedStepBudgetMs(qint64 ms);

// GUI thread. One copy on its way into the data database.
class StagedStore {
public:
    enum class Step { More, Done, Failed };

    // Takes over the caller's reference on the copy (a top item in no tree,
    // with its subtree) and puts it under a staging parent of its own in
    // memory. afterItem runs inside the unit that stored an item (its own
    // rows and attachments, not yet its links), for what belongs to it.
    StagedStore(VlmDB* db, ktItem* copy, std::function<bool(ktItem*)> afterItem = {});
    // Releases the copy; rows still staged are left for the next
    // removeStagedRows (the caller runs removeStep to the end first).
    ~StagedStore();
    StagedStore(const StagedStore&) = delete;
    StagedStore& operator=(const StagedStore&) = delete;

    // Runs inside a step's unit before an item's rows are written; false
    // fails the step.
    void setBeforeItem(std::function<bool(ktItem*)> beforeItem) { m_beforeItem = std::move(beforeItem); }

    // The copy (null once handed to its place or dropped).
    ktItem* copy() const { return m_copy; }
    // The number of items of the copy, and of those whose rows are
    // committed (for the progress shown).
    size_t itemCount() const { return m_items.size(); }
    size_t storedCount() const { return m_stored.size(); }
    // The step budget for this copy (stagedStepBudgetMs of its items; of
    // its stored rows once their removal has let the items go).
    qint64 stepBudgetMs() const { return stagedStepBudgetMs(std::max(m_items.size(), m_stored.size())); }

    // One step of the store, committed: the items (each before its
    // children, with notes, images and extensions), then their links, for
    // about budgetMs. Failed when the file refused the step's unit (its
    // work is rolled back; what earlier steps stored is still staged).
    Step storeStep(qint64 budgetMs);

    // Moves the stored copy under the parent at the index (outside the
    // children: appended) in one unit, with alsoInUnit's writes; then the
    // copy is the tree's (copy() null), in the id index, and placed() tells
    // which item it is.
    // False when the parent refused the copy or the file refused the unit:
    // memory is put back and the copy is still staged (removeStep).
    bool place(ktTopic* parent, int index, const std::function<bool(ktItem* top)>& alsoInUnit = {});
    ktItem* placed() const { return m_placed; }

    // After a cancel or a failure: the copy leaves memory at the first
    // call, and its stored rows are taken out, a committed unit per step.
    // Done when nothing of it is left in the file.
    Step removeStep(qint64 budgetMs);

private:
    VlmDB* m_db;
    ktTopic* m_staging = nullptr;
    ktItem* m_copy = nullptr;
    ktItem* m_placed = nullptr;
    std::function<bool(ktItem*)> m_afterItem;
    std::function<bool(ktItem*)> m_beforeItem;
    std::vector<ktItem*> m_items;
    size_t m_next = 0;
    bool m_linksPass = false;
    // The ids of the items whose rows are committed, in store order.
    std::vector<int> m_stored;
    bool m_removing = false;
    // The owners with media folders when the removal began.
    std::unordered_set<int> m_withFolders;
};

} // namespace dbp
