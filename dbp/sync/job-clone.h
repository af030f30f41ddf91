#pragma once
// Copies of outline items for the export and import jobs. The item copy
// (ktItem::clone) takes the content, the subtree, the notes and the images;
// a copy that leaves its database also needs the task details, project and
// code roots, and the dependency links that stay inside what is copied.

#include <QString>

#include <utility>
#include <vector>

class ktItem;
class ktImageAttachment;

namespace dbp {

// Walks the subtrees of the clones (each copy knows its source item): every
// copy gets a copy of its source's extensions, and every link whose
// predecessor was copied too (under any of the clones) becomes a link
// between the copies. Links to items left behind are dropped. Returns the
// number of links dropped.
int copyLinksAndExtensions(const std::vector<ktItem*>& clones);

// Reads the note texts of the subtrees (stored notes read them on first
// use, one statement each) in a few statements, before they are copied.
void preloadNoteTexts(const std::vector<ktItem*>& tops);

// Drops the links of every item of the subtree: a link holds its
// predecessor, so a link to an ancestor would keep the tree alive.
void dropLinks(ktItem* top);
// dropLinks, then the caller's reference on the top.
void releaseTree(ktItem* top);

// Each image of the copies in the subtrees with the image it was copied
// from; an image without one is left out ("expected valid clone
// attachement").
using ClonedImage = std::pair<ktImageAttachment*, const ktImageAttachment*>;
std::vector<ClonedImage> clonedImages(const std::vector<ktItem*>& tops);

// Every item of the subtrees, each before its children, depth first.
std::vector<ktItem*> subtreeItems(const std::vector<ktItem*>& tops);

} // namespace dbp
