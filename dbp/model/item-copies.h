#pragma once
// The subtree walk of copies, and the parts of an item copy that
// ktItem::clone leaves out: a copy made for another place (an export, an
// import, a clone next to its source) also needs the task details, project
// and code roots, and the dependency links that stay inside what is copied.

#include <utility>
#include <vector>

class ktItem;
class ktComment;

namespace dbp {

// Every item of the subtrees, each before its children, depth first.
std::vector<ktItem*> subtreeItems(const std::vector<ktItem*>& tops);

// Appends copies of the source's notes and images to the copy, each caption
// bound to the copy of its picture (its row then names the new image's id).
void copyAttachments(ktItem* copy, const ktItem* source);

// While one stands (GUI thread), the copies of notes leave the texts of
// stored notes that were not read yet unread: each such copy is listed
// with its source, and its text is the caller's to fill before the copy
// is stored (a clone reads them in its steps).
class NoteTextsLater {
public:
    NoteTextsLater();
    ~NoteTextsLater();
    NoteTextsLater(const NoteTextsLater&) = delete;
    NoteTextsLater& operator=(const NoteTextsLater&) = delete;
    // The copies waiting, with their sources, in the order they were made.
    std::vector<std::pair<ktComment*, ktComment*>> waiting;
};

// Walks the subtrees of the clones (each copy knows its source item): every
// copy gets a copy of its source's extensions, and every link whose
// predecessor was copied too (under any of the clones) becomes a link
// between the copies. Links to items left behind are dropped. A copy keeps
// every link the original holds among the copied items: the accept rules of
// a live edit (a summary takes no new link) are not asked again. Returns the
// number of links dropped.
// codeRoots false leaves the code roots out (a copy inside the same
// database would mirror the same folder).
int copyLinksAndExtensions(const std::vector<ktItem*>& clones, bool codeRoots = true);

// Drops the links of every item of the subtree: a link holds its
// predecessor, so a link to an ancestor would keep the tree alive.
void dropLinks(ktItem* top);
// dropLinks, then the caller's reference on the top.
void releaseTree(ktItem* top);

} // namespace dbp
