#pragma once
// The album in markup mode and every move of images between or inside
// albums.
//
// At most one item is the markup owner: the user marks images of its album
// and then deletes them, moves them to another topic or reorders them. The
// module holds one reference on the owner; the main window resets it when
// the GUI detaches from the database.
//
// Image lists are ordered, hold no references and belong to one owner (the
// owner of the first). Moving an image to another item moves its files
// into the new owner's media folders, carries the notes tied to it and
// records the change in the database. GUI thread only.

#include <vector>

class ktItem;
class ktImageAttachment;

ktItem* markup_owner();
// Nothing when the item already is the owner; otherwise the old owner is
// reset and the item (when not null) becomes the owner.
void set_markup_owner(ktItem* item);
// Clears the marks of the owner's images and forgets the owner.
void reset_markup_owner();
// The owner's marked images in album order (empty without owner).
void collect_marked_images(std::vector<ktImageAttachment*>& list);

// After the user confirmed, deletes the marked images of the item (which
// must be the markup owner) with their rows, files and notes. False when
// nothing was deleted: not the owner (error box), nothing marked (box "No
// marked images found in selected album") or the user answered No. Images
// whose rows could not be deleted stay, and the user is told how many.
bool delete_marked_images(ktItem* item);
// The marked images to the end of the target's album.
[[nodiscard]] bool move_markup_images(ktItem* target);
// The marked images to the position inside the owner's album.
[[nodiscard]] bool move_marked_images_in_owner(int index);
// Moves the images into another album at the index (-1 or beyond the end:
// appended). An image whose file is missing stays. A file of the same name
// in the new owner's folders gives the moved image a new name. False when a
// file move failed: that image stays where it was, with its files put
// back, and the images moved before it stay moved. False as well when the
// file refused the change: then nothing moved, in memory, in the file or
// on disk. The callers tell the user.
[[nodiscard]] bool move_images_to_owner(const std::vector<ktImageAttachment*>& images, ktItem* newOwner, int index);
// Reorders images of one album: they are taken out and put back at index.
// False, with the old order kept, when the file refused the new one.
[[nodiscard]] bool move_images_in_owner(const std::vector<ktImageAttachment*>& images, int index);
