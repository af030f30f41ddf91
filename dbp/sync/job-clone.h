#pragma once
// Copies of outline items for the export and import jobs. The item copy
// (ktItem::clone) takes the content, the subtree, the notes and the images;
// a copy that leaves its database also needs the task details, project and
// code roots, and the dependency links that stay inside what is copied.

#include "model/item-copies.h"

#include <QString>

#include <utility>
#include <vector>

class ktItem;
class ktImageAttachment;

namespace dbp {

// Reads the note texts of the subtrees (stored notes read them on first
// use, one statement each) in a few statements, before they are copied.
void preloadNoteTexts(const std::vector<ktItem*>& tops);

// Each image of the copies in the subtrees with the image it was copied
// from; an image without one is left out ("expected valid clone
// attachement").
using ClonedImage = std::pair<ktImageAttachment*, const ktImageAttachment*>;
std::vector<ClonedImage> clonedImages(const std::vector<ktItem*>& tops);

} // namespace dbp
