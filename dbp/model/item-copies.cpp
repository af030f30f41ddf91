/*
 * Walks item subtrees and completes copies whose items already exist. copyAttachments works on one
 * source and its copy, while copyLinksAndExtensions needs whole subtrees cloned first and finds
 * each original through the copy's cloneSource. Both keep a map from original to copy, so that a
 * reference between two originals can be turned into one between their copies. A new note, image
 * or extension that the copy refuses is released at once. The walks share subtreeItems, and the
 * one piece of global state is the pointer to the standing NoteTextsLater.
 */
#include "model/item-copies.h"

#include "db/dbp-sql.h"
#include "frame/diag.h"
#include "model/ktimage.h"
#include "model/ktitem.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"

#include <QDebug>

#include <unordered_map>

namespace dbp {

std::vector<ktItem*> subtreeItems(const std::vector<ktItem*>& tops)
{
    std::vector<ktItem*> out;
    for (ktItem* top : tops) {
        if (!top)
            continue;
        std::vector<ktItem*> todo{top};
        while (!todo.empty()) {
            ktItem* it = todo.back();
            todo.pop_back();
            out.push_back(it);
            const auto& children = it->children();
            // Pushed in reverse so that the first child is popped first: for A with children B and
            // C, and D under B, the result is A, B, D, C. A child that is not a ktItem is left out
            // together with everything below it.
            for (auto c = children.rbegin(); c != children.rend(); ++c)
                if (auto* child = dynamic_cast<ktItem*>(*c))
                    todo.push_back(child);
        }
    }
    return out;
}

namespace {
// Room for one at a time: a second constructor would replace the first, and either destructor
// clears the pointer.
NoteTextsLater* g_textsLater = nullptr;
}

NoteTextsLater::NoteTextsLater()
{
    g_textsLater = this;
}

NoteTextsLater::~NoteTextsLater()
{
    g_textsLater = nullptr;
}

void copyAttachments(ktItem* copy, const ktItem* source)
{
    // Loading on demand changes the source object, though not what it stands for, hence the cast.
    auto* src = const_cast<ktItem*>(source);
    if (!g_textsLater)
        src->ensureCommentsLoaded();
    for (snc::comment* c : source->comments()) {
        auto* from = static_cast<ktComment*>(c);
        // Only a stored note can wait: an unstored one has no row from which its text could be
        // read later.
        const bool later = g_textsLater && !from->isTextLoaded() && isStoredId(from->id());
        auto* note = later ? new ktComment(from, true) : new ktComment(from);
        // A refused note is released and not listed, so the waiting list holds only notes that the
        // copy took.
        if (!copy->snc::cit::addComment(note))
            note->release();
        else if (later)
            g_textsLater->waiting.emplace_back(note, from);
    }
    src->ensureImagesLoaded();
    std::unordered_map<const snc::image*, ktImageAttachment*> copyOf;
    for (snc::image* i : source->images()) {
        auto* img = new ktImageAttachment(static_cast<const ktImageAttachment*>(i));
        if (copy->addImage(img))
            copyOf[i] = img;
        else
            img->release();
    }
    if (copyOf.empty())
        return;
    for (snc::comment* c : copy->comments()) {
        // A note the copy held before has no clone source, and a note that is no caption has no
        // owner image in the map; both are passed over.
        const ktComment* from = static_cast<const ktComment*>(c)->cloneSource();
        const auto picture = from ? copyOf.find(from->ownerImage()) : copyOf.end();
        if (picture != copyOf.end())
            picture->second->addComment(c);
    }
}

namespace {

// A copy of the extension for another owner; the code root's file masks
// are not part of its content copy.
snc::extension* copyExtension(const snc::extension* ext)
{
    if (auto* code = dynamic_cast<const ktCodeRoot*>(ext)) {
        auto* copy = new ktCodeRoot(nullptr, code->path(), code->filesFilter());
        copy->assignContent(code);
        return copy;
    }
    // May give null; the caller tests for it before adding the copy.
    snc::extension* copy = ext->newInstance();
    if (copy)
        copy->assignContent(ext);
    return copy;
}

} // namespace

int copyLinksAndExtensions(const std::vector<ktItem*>& tops, bool codeRoots)
{
    const std::vector<ktItem*> clones = subtreeItems(tops);
    std::unordered_map<const ktItem*, ktItem*> copyOf;
    copyOf.reserve(clones.size());
    // The copies whose sources hold links: few, in a large copy.
    std::vector<ktItem*> linking;
    for (ktItem* c : clones) {
        // An item that was not made by cloning has no source: it gets nothing and cannot become a
        // link's target.
        const ktItem* src = c->cloneSource();
        if (!src)
            continue;
        copyOf[src] = c;
        if (!src->links().empty())
            linking.push_back(c);
        for (const snc::extension* ext : src->extensions()) {
            if (!codeRoots && dynamic_cast<const ktCodeRoot*>(ext))
                continue;
            snc::extension* copy = copyExtension(ext);
            if (copy && !c->addExtension(copy))
                copy->release();
        }
    }

    // Links after every extension: a link's acceptance looks at the
    // project its owner belongs to.
    int dropped = 0;
    for (ktItem* c : linking) {
        const ktItem* src = c->cloneSource();
        for (const snc::dlink* l : src->links()) {
            // A target that is not a ktItem casts to null, which is never a key here, so its link
            // counts as dropped. If A links to B and X and only A and B were copied, the copy of A
            // links to the copy of B and the result is 1.
            const auto target = copyOf.find(dynamic_cast<const ktItem*>(l->target()));
            if (target == copyOf.end()) {
                ++dropped;
                continue;
            }
            // As the load takes what the file holds: a task that got
            // sub-tasks after its links were made keeps them.
            c->appendStoredLink(new ktLink(target->second));
        }
    }
    if (dropped)
        qCDebug(vlmLog) << "<<< links to items not copied:" << dropped;
    return dropped;
}

void dropLinks(ktItem* top)
{
    for (ktItem* it : subtreeItems({top}))
        for (snc::dlink* l : std::vector<snc::dlink*>(it->links()))
            it->snc::cit::removeLink(l, true);
}

void releaseTree(ktItem* top)
{
    if (!top)
        return;
    // Must run while the caller's reference still holds the top; after release() the tree may be
    // gone.
    dropLinks(top);
    top->release();
}

} // namespace dbp
