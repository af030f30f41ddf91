#pragma once
// Memory as it stood before a unit of work: where items stood and what
// their rows held. When the file refuses the unit, its statements are rolled
// back and the rows it inserted are unbound again (dbp-transaction.h); the
// restore point puts the rest of memory back, so that memory shows what the
// file holds. Nothing of the restore is recorded or written.

#include "model/ktitem.h"

#include <unordered_set>
#include <vector>

class ktTopic;

// Moves the item from its parent into the target at the position (-1:
// last), both stored in one unit of work. False when the target refused
// the item (nothing moved) or when the file refused the move: then memory
// is put back to what the file holds and refusedByFile is set.
bool moveStored(ktItem* item, ktTopic* target, int position, bool& refusedByFile);

// How a new item fared in insertStored.
enum class NewItemStore {
    Refused, // the parent refused the item: it is not in the tree
    Stored,  // in the tree, and the whole store succeeded
    RowOnly, // in the tree and stored whole; another part of the owner's store failed
    Dropped, // the item could not be stored whole: taken out of the tree again
};

// Inserts a new item into the parent at the index (-1: last) and stores it
// with its whole subtree and the attachment kinds in one unit of work, then
// stores `owner` (the parent, or the item itself) to the depth. The tree
// takes over the caller's reference. An item the file refused, wholly or in
// part, leaves the tree again, and memory is put back to what the file
// holds. When the item is not in the tree at the end (Refused, Dropped), its
// reference is released, or, with keepDropped, handed back to the caller.
NewItemStore insertStored(ktTopic* parent, ktItem* made, int index, ktItem* owner, int depth, int kinds,
                          bool keepDropped = false);

class OutlineRestorePoint {
public:
    OutlineRestorePoint() = default;
    // Releases the references it holds.
    ~OutlineRestorePoint();
    OutlineRestorePoint(const OutlineRestorePoint&) = delete;
    OutlineRestorePoint& operator=(const OutlineRestorePoint&) = delete;

    // The item's parent, its place there and its row, kept right before the
    // item is moved: an item moved back goes to the place it had then.
    void keepPlace(ktItem* item);
    // The rows of the topic's children (their order keys among them), kept
    // before anything of the topic's children changes; once per topic.
    void keepChildren(ktTopic* topic);
    // The item's own row, with the keys, counters and requests of its notes
    // and images (and the images' file names).
    void keepRow(ktItem* item);
    // The rows of everything below the topic (the topic's own excluded),
    // kept before a change reaches into its subtree.
    void keepRowsBelow(const ktTopic* topic);

    // Every item kept by keepPlace goes back to its parent and place
    // (newest first), then every kept row is put back.
    void restore();

    // A new item made inside the unit, whose rows were rolled back: taken
    // out of its parent without a mark, and the parent's reference released.
    static void dropNew(ktItem* made);

private:
    struct Place {
        ktItem* item;
        ktTopic* parent;
        int index;
    };
    struct Row {
        ktItem* item;
        ktItem::RowState state;
    };
    struct Attachment {
        snc::attachable* object;
        int pindex;
        int mdc;
        int mvc;
        quint8 flags;
        QString fileName;
    };

    void keepAttachment(snc::attachable* a);

    std::vector<Place> m_places;
    std::vector<Row> m_rows;
    // The items of m_rows: a parent with many children is kept in linear time.
    std::unordered_set<const ktItem*> m_keptRows;
    std::vector<Attachment> m_attachments;
    std::vector<ktTopic*> m_topics;
};
