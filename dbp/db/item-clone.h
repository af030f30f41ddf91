#pragma once
// Edit / Clone: a copy of an item placed right after it under its parent,
// with copies of its picture files.
//
// A small copy is taken in memory at once, in one go of the GUI thread: it
// is the item as it stood when the user asked, and an edit of the original
// made while the copy is stored is neither in the copy nor lost. A large
// one is made by the clone's job from a snapshot of the data file and
// handed in (adopt): it is the item as the file held it when the
// snapshot's last step ended. The copy is then stored in committed steps
// under the staging parent
// (staged-store.h), its picture files are copied (no row changes with
// them), and it is moved into place in one small unit. A copy that is
// cancelled or fails leaves again with its rows and its files.

#include "db/staged-store.h"

#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ktComment;
class ktItem;
class ktTopic;

namespace dbp {

// Reads the note texts of the subtrees (stored notes read them on first
// use, one statement each) in a few statements, before they are copied.
void preloadNoteTexts(const std::vector<ktItem*>& tops);
// The same for everything a copy of the subtrees reads from the file: the
// images not read yet and, with noteTexts, the note texts.
void preloadForCopy(const std::vector<ktItem*>& tops, bool noteTexts = true);

// A copy of the item, not yet placed, as Clone makes it: with task values,
// project roots and the links inside the copy (no code root, no second
// recycle bin). The item may belong to another tree (a template).
[[nodiscard]] ktItem* copyForPlacing(const ktItem* item);
// Makes each project of a copy placed and stored (itself or below it) a
// project of the database, with its schedule.
void registerCopiedProjects(ktItem* placed);

// A picture file to copy, over a file of that name (a leftover of an
// earlier item with the same id).
struct MediaFileCopy {
    QString from;
    QString to;
};
// Copies the files whose source exists, in order, until stop (when given)
// says so before a file; done counts the files reached. Any thread. The
// number of files that could not be copied (each logged).
int copyMediaFiles(const std::vector<MediaFileCopy>& files, const std::function<bool()>& stop = {},
                   size_t* done = nullptr);

// How many note texts of a clone's copy one read of its steps takes ahead
// (500). Tests lower it, to change a source before its copy's text is read.
size_t noteTextsReadAhead();
void setNoteTextsReadAhead(size_t count);

// GUI thread. One Edit / Clone on its way.
class ItemClone {
public:
    // Whether the copy is taken at once, or made elsewhere and handed in.
    enum class Copy { Now, Later };

    // The copy of the item as it stands now; with Copy::Later none yet.
    // Refused, with a failed check and no copy (isValid false): no item
    // ("expected item"), an item without parent topic or the recycle bin
    // ("expected clonable item").
    explicit ItemClone(ktItem* item, Copy copy = Copy::Now);
    ~ItemClone();
    ItemClone(const ItemClone&) = delete;
    ItemClone& operator=(const ItemClone&) = delete;

    bool isValid() const { return m_valid; }
    // Copy::Later: takes over a copy of the item made from a snapshot of
    // its file (a top item in no tree, with its subtree); its images name
    // the snapshot's images they were copied from, which are held until the
    // placement has ended. False, the copy released, when it cannot be
    // staged.
    bool adopt(ktItem* copy);
    ktItem* original() const { return m_item; }
    // The original's title when the copy was taken, for messages.
    const QString& title() const { return m_title; }
    // The number of items of the copy.
    size_t itemCount() const { return m_store ? m_store->itemCount() : 0; }
    size_t storedCount() const { return m_store ? m_store->storedCount() : 0; }

    // One committed step of the store, for the copy's step budget: half
    // the staged store's (5 ms for 10,000 items, 50 ms for 100,000).
    StagedStore::Step storeStep();
    qint64 stepBudgetMs() const;
    // Once the store is done: the picture files of the copy's images, from
    // the files of the images they were copied from.
    std::vector<MediaFileCopy> mediaFiles() const;
    // The copy right after the original under its parent (where the
    // original stood, when it went meanwhile), in one unit of work with
    // alsoStore's writes, and its projects made projects of the database.
    // Null when the parent is gone or refused it, or the file refused the
    // unit: memory is put back and the copy is still staged (removeStep).
    ktItem* place(const std::function<bool(ktItem* clone)>& alsoStore = {});
    // After a cancel or a failure: a committed unit that takes out rows of
    // the copy, and the picture files made for them.
    StagedStore::Step removeStep();

    // The failure of the clone, in a failed check and the error box.
    void tellFailure() const;
    // The box for picture files that could not be copied (none: nothing).
    void tellFailedFiles(int failed) const;

private:
    // The original and its parent held, and its place, for the placement.
    void holdOriginal(ktItem* item, ktTopic* parent);
    // The texts of the copy's notes whose sources had not read theirs, read
    // ahead in the store's order from where the item's are.
    bool readTextsFor(ktItem* item);
    // Hands the source's text to the copies waiting for it.
    void fill(ktComment* source, const QString& html, const QString& plainText);
    // The hook of a source note about to change or go.
    static void sourceChanging(ktComment* source);

    bool m_valid = false;
    ktItem* m_item = nullptr;
    ktTopic* m_parent = nullptr;
    int m_index = -1;
    QString m_title;
    std::unique_ptr<StagedStore> m_store;
    // Copies of notes waiting for their sources' texts (the snapshot of a
    // text not read yet is the file's, as long as the source is unchanged).
    std::unordered_map<ktComment*, std::vector<ktComment*>> m_waiting;
    std::unordered_set<const ktComment*> m_copiesWaiting;
    std::vector<ktComment*> m_waitOrder;
    size_t m_readUpTo = 0;
};

// Edit / Clone of the item in one call, the steps one after another:
// returns the clone (held by its parent) or null. alsoStore, when given,
// runs inside the unit of work that places the clone (the command's own
// change to the original, made there, is kept with the clone or not at
// all). A picture file that cannot be copied does not stop the clone:
// every failure is logged, the clone is placed all the same, and one error
// box names the number of files missing.
[[nodiscard]] ktItem* cloneItem(ktItem* item, const std::function<bool(ktItem* clone)>& alsoStore = {});

} // namespace dbp
