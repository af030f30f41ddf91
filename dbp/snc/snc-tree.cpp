// Tree nodes, typed attachment lists, walks and lookups, SYID registration.
#include "snc/snc-tree.h"

#include "frame/diag.h"
#include "snc/snc-sync.h"
#include "snc/synclog.h"

#include <QDebug>
#include <unordered_set>

// Keeps an outline in memory as nodes that hold children, notes, images, links and extensions,
// with word groups holding words on top of that. Inserts and removals go through shared list
// templates that keep an element's stored index equal to its place in its list, and the index
// lookups and removals depend on that equality. Walks over whole subtrees use explicit stacks or
// collected node lists instead of recursion. The same nodes serve the merge: they are bound to a
// database, have their counters lowered to its counter, enter the SYID indexes, and are then asked
// whether they changed or lost their identity since the last sync.
#define VLM_UNIT "snc-tree"

namespace snc {

const char* const defaultWordGroupName = "Keywords";

const cit::RareLists cit::kNoRareLists;

namespace {

// Gives the address as a decimal number for log texts. A null pointer is accepted, so a failed
// check can print a missing child or parent.
QString addr(const void* p)
{
    return QString::number(quintptr(p));
}

// Restores the rule that index() equals the place in the list. Elements before from keep their
// numbers, so callers pass the lowest place that changed: after erasing place 2 of five elements,
// only the new places 2 and 3 are rewritten.
template <class T>
void renumberFrom(std::vector<T*>& list, int from)
{
    for (int i = from < 0 ? 0 : from; i < int(list.size()); ++i)
        list[size_t(i)]->setIndex(i);
}

// Inserts into one typed list once the accept test said yes.
template <class T>
void insertAttachableAt(cit* owner, std::vector<T*>& list, int position, T* element)
{
    // A bad position is reported but does not lose the element: it goes to the end. Position 7 in
    // a list of three becomes 3.
    if (position < 0 || position > int(list.size())) {
        VLM_FAIL(QStringLiteral("expected valid attachable index %1 %2 %3")
                     .arg(position)
                     .arg(list.size())
                     .arg(owner->toDebugString()));
        position = int(list.size());
    }
    element->setOwner(owner);
    list.insert(list.begin() + position, element);
    renumberFrom(list, position);
}

template <class T>
bool insertAttachable(cit* owner, bool accepted, std::vector<T*>& list, int position, T* element)
{
    // The caller runs the accept test and passes its result in. On a refusal neither the list nor
    // the element has been touched, so the element stays the caller's to handle.
    if (!accepted) {
        VLM_FAIL(QStringLiteral("can't accept attachable %1 %2")
                     .arg(owner->toDebugString(), element->toDebugString()));
        return false;
    }
    insertAttachableAt(owner, list, position, element);
    return true;
}

template <class T>
bool removeAttachable(std::vector<T*>& list, T* element)
{
    // The stored index is used instead of a search, and the slot is compared with the element so
    // that a stale index cannot erase a neighbour.
    const int i = element->index();
    if (i < 0 || i >= int(list.size()) || list[size_t(i)] != element) {
        VLM_FAIL(QStringLiteral("expected valid attachable index ") + element->toDebugString());
        return false;
    }
    list.erase(list.begin() + i);
    renumberFrom(list, i);
    // Nothing is released here. The callers decide that through their release argument; without it
    // the reference goes back to whoever asked for the removal, as a move needs.
    element->setOwner(nullptr);
    return true;
}

template <class T>
int indexOfAttachable(const cit* owner, const std::vector<T*>& list, const T* element)
{
    if (!element)
        return -1;
    // A wrong index under the right owner gives -1 silently, as does an element without an owner.
    // Only an element that belongs to another node is reported as a failed check.
    if (element->owner() == owner) {
        const int i = element->index();
        return (i >= 0 && i < int(list.size()) && list[size_t(i)] == element) ? i : -1;
    }
    if (element->owner()) {
        VLM_FAIL(QStringLiteral("wrong-owner %1 %2 %3")
                     .arg(element->toDebugString(), element->owner()->toDebugString(), owner->toDebugString()));
    }
    return -1;
}

template <class T>
void releaseAttached(std::vector<T*>& list)
{
    // The list is emptied before the first release, so code that runs during a release finds no
    // half-released elements in it.
    std::vector<T*> tmp;
    tmp.swap(list);
    for (T* e : tmp) {
        // The owner is cleared first because someone else may still hold a reference, and the
        // element would then outlive the node it points to.
        e->setOwner(nullptr);
        e->release();
    }
}

} // namespace

// --- node lifetime --------------------------------------------------------

cit::~cit()
{
    cit::releaseAll();
}

namespace {
// Children whose release waits for the outermost teardown on this thread:
// destroying a node releases its children, whose destruction would release
// theirs, one call level per tree level. They are collected here and
// released one after the other instead.
thread_local std::vector<cit*>* t_pendingRelease = nullptr;
} // namespace

void cit::releaseAll()
{
    // The rarely used lists are looked at only when they exist, so tearing down a node does not
    // create them.
    if (m_rare)
        releaseAttached(m_rare->images);
    releaseAttached(m_comments);
    if (m_rare) {
        releaseAttached(m_rare->links);
        releaseAttached(m_rare->extensions);
    }
    // The children are cut loose before any of them is released: a child that others still hold
    // must not keep a pointer to this dying parent.
    std::vector<cit*> kids;
    kids.swap(m_children);
    for (cit* c : kids)
        c->m_parent = nullptr;
    // Released first to last, as a plain loop would: a child that only its
    // earlier sibling's link still holds is then released by that link
    // while the later siblings are still held here, never in a cascade.
    if (t_pendingRelease) {
        // A teardown is already running further up the stack, so the children are only queued for
        // it. They go in reversed because the queue is popped from its end: with C, B waiting and
        // A just released, A's children make it C, B, A2, A1, and the order of release is A1, A2,
        // B, C.
        t_pendingRelease->insert(t_pendingRelease->end(), kids.rbegin(), kids.rend());
        return;
    }
    std::vector<cit*> pending(kids.rbegin(), kids.rend());
    // The pointer refers to a local vector, so it must be reset before this call returns. While it
    // is set, nested calls on this thread take the branch above.
    t_pendingRelease = &pending;
    while (!pending.empty()) {
        // The child is taken off the queue before its release, since that release can append to
        // the queue and move its storage.
        cit* c = pending.back();
        pending.pop_back();
        c->release();
    }
    t_pendingRelease = nullptr;
}

void cit::dumpDebugInfo(const QString&) const {}

// --- children -------------------------------------------------------------

bool cit::insertChild(int position, cit* child)
{
    // A child held by another list would be released twice: by each parent.
    if (!child || child == this || child->m_parent) {
        VLM_FAIL(QStringLiteral("insertChild - child already has a parent %1 %2 %3")
                     .arg(addr(child), addr(this), addr(child ? child->m_parent : nullptr)));
        return false;
    }
    // An invalid position is reported and the child appended, as with the attachment lists.
    if (position < 0 || position > childCount()) {
        VLM_FAIL(QStringLiteral("invalid insert pos %1 %2").arg(position).arg(childCount()));
        position = childCount();
    }
    // No reference is added: the list takes over the caller's, and remove_cit or releaseAll gives
    // it up later. When the insertion is refused above, the caller still holds it.
    m_children.insert(m_children.begin() + position, child);
    child->m_parent = this;
    renumberFrom(m_children, position);
    return true;
}

bool cit::remove_cit(cit* child, bool release)
{
    // The child must not be null. It is found by its stored index, so the cost of the lookup does
    // not grow with the list.
    const int i = child->index();
    // A stale index must not take another child out of the list.
    if (i < 0 || i >= childCount() || m_children[size_t(i)] != child) {
        VLM_FAIL(QStringLiteral("remove_cit - item index invalid %1 %2 %3")
                     .arg(addr(child), addr(this), addr(child->m_parent)));
        return false;
    }
    m_children.erase(m_children.begin() + i);
    renumberFrom(m_children, i);
    // The parent is cleared before the release, after which the child may no longer exist. With
    // release false the caller receives the reference that the list held.
    child->m_parent = nullptr;
    if (release)
        child->release();
    return true;
}

int cit::indexOfChild(const cit* child) const
{
    // Unlike remove_cit this is a plain question: a null child, a child of another parent or a
    // stale index gives -1 without a failed check.
    if (!child || child->m_parent != this)
        return -1;
    const int i = child->index();
    return (i >= 0 && i < childCount() && m_children[size_t(i)] == child) ? i : -1;
}

void cit::swapChildren(int a, int b)
{
    // Both places must be valid, as nothing is checked here. Only the list changes; the sort keys
    // of the two children are exchanged by moveItemUpDown.
    std::swap(m_children[size_t(a)], m_children[size_t(b)]);
    renumberFrom(m_children, 0);
}

namespace {
// The same elements as the list, each once: then the list takes the order.
template <class T>
bool reorderList(std::vector<T*>& list, const std::vector<T*>& order)
{
    if (order.size() != list.size())
        return false;
    // Equal sizes plus one successful erase per element prove that the order is a permutation. For
    // the list A, B, C the order A, A, B fails at the second A, which is no longer in the set, and
    // the list is left as it was.
    std::unordered_set<const T*> inList(list.begin(), list.end());
    for (const T* e : order)
        if (inList.erase(e) != 1)
            return false;
    list = order;
    renumberFrom(list, 0);
    return true;
}
} // namespace

bool cit::reorderChildren(const std::vector<cit*>& order)
{
    return reorderList(m_children, order);
}

bool cit::reorderComments(const std::vector<comment*>& order)
{
    return reorderList(m_comments, order);
}

bool cit::reorderImages(const std::vector<image*>& order)
{
    return reorderList(rare().images, order);
}

bool cit::reorderLinks(const std::vector<dlink*>& order)
{
    if (!reorderList(rare().links, order))
        return false;
    linksChanged();
    return true;
}

bool cit::hasImages()
{
    // The images may not have been loaded yet, and an empty list would then say nothing about the
    // node. This is why the question is not a const method.
    ensureImagesLoaded();
    return !images().empty();
}

// --- typed lists ----------------------------------------------------------

bool cit::insertComment(int position, comment* c)
{
    return insertAttachable(this, canAcceptComment(c), m_comments, position, c);
}

bool cit::removeComment(comment* c, bool release)
{
    if (!removeAttachable(m_comments, c))
        return false;
    if (release) {
        // A note can also be attached to an image. On a final removal the image must let go of it
        // before the release, which may destroy the note; a removal without release, as in a move,
        // leaves that tie in place.
        if (image* img = c->ownerImage())
            img->removeComment(c);
        c->release();
    }
    return true;
}

int cit::indexOfComment(const comment* c) const
{
    return indexOfAttachable(this, m_comments, c);
}

bool cit::insertImage(int position, image* img)
{
    return insertAttachable(this, canAcceptImage(img), rare().images, position, img);
}

bool cit::insertImages(const std::vector<image*>& imgs, int position)
{
    // All images are tested before the first one is changed, so a refusal leaves the list and the
    // owners untouched. The tests therefore see the list without the other images of the batch.
    for (image* img : imgs) {
        if (!canAcceptImage(img)) {
            VLM_FAIL(QStringLiteral("can't accept attachable %1 %2")
                         .arg(toDebugString(), img->toDebugString()));
            return false;
        }
    }
    std::vector<image*>& list = rare().images;
    if (position < 0 || position > int(list.size())) {
        VLM_FAIL(QStringLiteral("expected valid attachable index %1 %2 %3")
                     .arg(position)
                     .arg(list.size())
                     .arg(toDebugString()));
        position = int(list.size());
    }
    for (image* img : imgs)
        img->setOwner(this);
    // The block goes in as a whole and keeps its order, with one renumbering at the end. Two
    // images inserted at 1 into a list of three get 1 and 2, and the former 1 and 2 become 3 and
    // 4.
    list.insert(list.begin() + position, imgs.begin(), imgs.end());
    renumberFrom(list, position);
    return true;
}

bool cit::removeImage(image* img, bool release)
{
    if (!removeAttachable(rare().images, img))
        return false;
    if (release)
        img->release();
    return true;
}

int cit::indexOfImage(const image* img) const
{
    return indexOfAttachable(this, images(), img);
}

bool cit::insertLink(int position, dlink* l)
{
    if (!insertAttachable(this, canAcceptLink(l), rare().links, position, l))
        return false;
    linksChanged();
    return true;
}

// Appends without canAcceptLink, so the duplicate and cycle tests are not run and nothing can be
// refused. Use insertLink for a link that still has to be tested.
void cit::appendStoredLink(dlink* l)
{
    insertAttachableAt(this, rare().links, int(links().size()), l);
    linksChanged();
}

bool cit::removeLink(dlink* l, bool release)
{
    if (!removeAttachable(rare().links, l))
        return false;
    if (release)
        l->release();
    linksChanged();
    return true;
}

int cit::indexOfLink(const dlink* l) const
{
    return indexOfAttachable(this, links(), l);
}

// A plain node keeps no words: the insertion is dropped without a report, and the removal below
// answers false.
void cit::insertWord(word*, int) {}

bool cit::removeWord(word*, bool)
{
    return false;
}

bool cit::addExtension(extension* ext)
{
    // A node holds at most one extension of a type, which lets findExtension stop at the first
    // match. On false the new extension has no owner set and remains the caller's.
    if (findExtension(ext->extensionType())) {
        vlm::failedCheck("snc", __LINE__,
                         QStringLiteral("extension of the type already exists %1 %2")
                             .arg(ext->extensionType())
                             .arg(ext->typeName()));
        return false;
    }
    rare().extensions.push_back(ext);
    ext->setOwner(this);
    return true;
}

// --- accept test for links --------------------------------------------------

bool cit::canAcceptLink(const dlink* link) const
{
    // The comparison is by target pointer, so a second link without a target also counts as a
    // duplicate. The first one passes, since there is nothing to walk from.
    const cit* target = link->target();
    for (const dlink* l : links()) {
        if (l->target() == target) {
            VLM_FAIL(QStringLiteral("duplicate link can't accept %1 %2")
                         .arg(toDebugString(), link->toDebugString()));
            return false;
        }
    }
    // Everything the target depends on, directly or not; reaching this node
    // means the new link would close a cycle.
    std::unordered_set<const cit*> seen;
    // If A links to B and B to C, a link from C to A is refused: the walk goes from A to B and
    // reaches C, the node asking. A link from a node to itself fails at the first step.
    std::vector<const cit*> todo;
    if (target)
        todo.push_back(target);
    while (!todo.empty()) {
        const cit* n = todo.back();
        todo.pop_back();
        // A node reached along several paths is expanded once. This keeps shared dependencies
        // cheap and lets the walk end even if the links already contain a cycle.
        if (!seen.insert(n).second)
            continue;
        if (n == this) {
            VLM_FAIL(QStringLiteral("cross link can't accept %1 %2")
                         .arg(toDebugString(), link->toDebugString()));
            return false;
        }
        for (const dlink* l : n->links())
            if (l->target())
                todo.push_back(l->target());
    }
    return true;
}

// --- moves among siblings -------------------------------------------------

cit* moveItemUpDown(cit* item, bool up)
{
    // Swaps the item with its neighbour and returns that neighbour. Null means that nothing moved,
    // which covers both a reported failure and an item already at the end it was sent towards.
    if (!item->isMovable()) {
        VLM_FAIL(QStringLiteral("can not move ") + item->toDebugString());
        return nullptr;
    }
    cit* p = item->parent();
    if (!p) {
        VLM_FAIL(QStringLiteral("Invalid parent object"));
        return nullptr;
    }
    const int b = item->index();
    if (b < 0 || b >= p->childCount()) {
        VLM_FAIL(QStringLiteral("Invalid index value"));
        return nullptr;
    }
    // The keys are swapped: they must be the stored ones.
    if (!p->ensurePersistant(1, 0x1f)) {
        VLM_FAIL(QStringLiteral("failed to store the siblings of ") + item->toDebugString());
        return nullptr;
    }
    // The target place is clamped to the list, so moving the first item up or the last one down
    // gives c equal to b and ends quietly below.
    int c = up ? std::max(b - 1, 0) : std::min(b + 1, p->childCount() - 1);
    if (c == b)
        return nullptr;
    cit* s = p->childAt(c);
    if (s == item)
        VLM_FAIL(QStringLiteral("Internal logic error"));
    // The neighbour has to be movable too, because it takes the item's place. This is tested
    // before any key changes.
    if (!s->isMovable()) {
        VLM_FAIL(QStringLiteral("can not move ") + s->toDebugString());
        return nullptr;
    }
    // The two exchange their existing keys, so no other sibling needs a new one. With keys 10, 20,
    // 30, moving the second up gives it 10 and the first 20.
    const int ik = item->pindex();
    const int sk = s->pindex();
    item->setPindex(sk);
    s->setPindex(ik);
    // Only the item the user moved is stamped as moved; the neighbour that gave way is not.
    if (item->syncDB() && item->isSyncable()) {
        item->setMoved();
        item->requestPersistance(np_SYNC);
    }
    if (p->childAt(b) != item)
        VLM_FAIL(QStringLiteral("Inner logical error."));
    // The list follows the keys, so that the order in memory matches the order the new keys
    // describe.
    p->swapChildren(b, c);
    // A key not written waits for the parent's next store.
    if (!p->ensurePersistant(1, 0x1f))
        VLM_FAIL(QStringLiteral("failed to store the move of ") + item->toDebugString());
    return s;
}

// --- sanity -----------------------------------------------------------------

namespace {
template <class T>
bool ownersAre(const cit* n, const std::vector<T*>& list)
{
    for (const T* e : list) {
        if (e->owner() != n) {
            vlm::failedCheck(VLM_UNIT, __LINE__,
                             QStringLiteral("check owner error on attachable %1 %2")
                                 .arg(e->toDebugString(), n->toDebugString()));
            return false;
        }
    }
    return true;
}
} // namespace

// Looks one level deep: the parent pointers of the direct children and the owners of this node's
// attachments. Stored indexes are not compared, and deeper levels are left to walkSane.
bool cit::checkSanity() const
{
    for (const cit* c : m_children) {
        if (c->m_parent != this) {
            VLM_FAIL(QStringLiteral("sanity error - parent %1 %2").arg(c->toDebugString(), toDebugString()));
            return false;
        }
    }
    if (!ownersAre(this, images()) || !ownersAre(this, m_comments) || !ownersAre(this, links()))
        return false;
    for (const extension* e : extensions()) {
        if (e->owner() != this) {
            VLM_FAIL(QStringLiteral("check owner error on attachable %1 %2")
                         .arg(e->toDebugString(), toDebugString()));
            return false;
        }
    }
    return true;
}

namespace {
// Each node's children are checked before any subtree below them, and the
// node is then visited (parents first, children in order); an explicit
// stack keeps a deep outline off the call stack. False at the first node
// that fails.
template <class Node, class Visit>
bool walkSane(Node* top, Visit visit)
{
    // checkSanity runs on the nodes below the top one, not on the top node itself.
    std::vector<Node*> todo{top};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        for (const cit* c : n->children())
            if (!c->checkSanity())
                return false;
        visit(n);
        // The children are pushed last to first, so that the first child is the next one popped
        // and the visits follow the outline order.
        todo.insert(todo.end(), n->children().rbegin(), n->children().rend());
    }
    return true;
}
} // namespace

bool cit::isSubtreeSane() const
{
    return walkSane(this, [](const cit*) {});
}

bool cit::saneSubtreeNodes(std::vector<cit*>& out)
{
    // When the result is false, the list holds the nodes visited before the failure, so it is
    // complete only on true.
    out.clear();
    return walkSane(this, [&out](cit* n) { out.push_back(n); });
}

// --- walks and lookups ------------------------------------------------------

void cit::walkPipe(MemFindPipe& pipe) const
{
    // The order of a recursive walk (a node's children visited together,
    // then each child's subtree in turn, skipSubtree asked just before it)
    // with an explicit stack: a chain of any depth is walked on the heap.
    struct Step {
        const cit* node;
        bool askSkip;
    };
    // The starting node is neither visited nor offered to skipSubtree; the walk reports what is
    // below it.
    std::vector<Step> todo{{this, false}};
    while (!todo.empty()) {
        const Step step = todo.back();
        todo.pop_back();
        // The node itself was already visited together with its siblings, so skipping hides only
        // what lies below it.
        if (step.askSkip && pipe.skipSubtree(const_cast<cit*>(step.node)))
            continue;
        // A copy is walked, so a visitor may change this node's child list. The children must stay
        // alive, though, because they are put on the stack after all of them were visited.
        const std::vector<cit*> kids(step.node->m_children);
        for (cit* c : kids)
            pipe.visit(c);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            todo.push_back({*it, true});
    }
}

int cit::countDescendants() const
{
    // The node itself is not counted: a node with two children, one of which has three of its own,
    // gives 5.
    int n = 0;
    std::vector<const cit*> todo{this};
    while (!todo.empty()) {
        const cit* c = todo.back();
        todo.pop_back();
        n += int(c->m_children.size());
        todo.insert(todo.end(), c->m_children.begin(), c->m_children.end());
    }
    return n;
}

std::vector<cit*> cit::subtreeNodes()
{
    // Returns a list made in advance, this node first and parents before their children. Callers
    // can loop over it without recursion, and later changes to the tree do not show in it.
    std::vector<cit*> out{this};
    std::vector<cit*> todo(m_children.rbegin(), m_children.rend());
    while (!todo.empty()) {
        cit* n = todo.back();
        todo.pop_back();
        out.push_back(n);
        todo.insert(todo.end(), n->m_children.rbegin(), n->m_children.rend());
    }
    return out;
}

cit* cit::findChildByTitle(const QString& text) const
{
    // Searches the direct children only. The whole title must match apart from case, and the first
    // match in list order wins.
    for (cit* c : m_children)
        if (c && c->title().compare(text, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

dlink* cit::findLinkTo(const cit* item) const
{
    for (dlink* l : links())
        if (l->target() == item)
            return l;
    return nullptr;
}

image* cit::findImageBySyid(const QString& syid) const
{
    for (image* img : images())
        if (img->syid().compare(syid, Qt::CaseInsensitive) == 0)
            return img;
    return nullptr;
}

extension* cit::findExtension(int type) const
{
    for (extension* e : extensions())
        if (e->extensionType() == type)
            return e;
    return nullptr;
}

void MemFindByStringPipe::visit(cit* item)
{
    // An item is added once per visit however many of its texts match. A matching title ends the
    // test before any note text is read.
    if (item->title().contains(m_text)) {
        m_items.push_back(item);
        return;
    }
    for (const comment* c : item->comments()) {
        if (c->plainText().contains(m_text)) {
            m_items.push_back(item);
            return;
        }
    }
}

// --- identity and counters of nodes ---------------------------------------

void cit::ensureValidSyid()
{
    // Covers this node and its notes, images and links. Children are not visited, and extensions
    // are not given a SYID here.
    cit_base::ensureValidSyid();
    for (image* e : images())
        e->ensureValidSyid();
    for (comment* e : m_comments)
        e->ensureValidSyid();
    for (dlink* e : links())
        e->ensureValidSyid();
}

bool cit::hasChangesSinceSync(const SyncProcessor* ctx) const
{
    // Answers for the node and its attachments, not for its children; isIdentityLost asks each
    // node of a subtree in turn. Extensions are tested for modification only.
    if (isModifiedSinceSync(ctx) || isMovedSinceSync(ctx))
        return true;
    if (anyAttachableChangedSinceSync(m_comments, ctx) || anyAttachableChangedSinceSync(images(), ctx)
        || anyAttachableChangedSinceSync(links(), ctx))
        return true;
    for (const extension* e : extensions())
        if (e->isModifiedSinceSync(ctx))
            return true;
    return false;
}

bool cit::isIdentityLost(const SyncProcessor* ctx) const
{
    // The whole subtree, without recursion.
    std::vector<const cit*> todo{this};
    while (!todo.empty()) {
        const cit* n = todo.back();
        todo.pop_back();
        // One node that lacks the flag or has changed since the last sync decides for the whole
        // subtree: an edited note deep below makes the answer false for the top node.
        if (!n->hasSyncFlag(sf_LOST) || n->hasChangesSinceSync(ctx))
            return false;
        todo.insert(todo.end(), n->m_children.begin(), n->m_children.end());
    }
    return true;
}

void cit::normalizeCounters()
{
    // A root that is not synchronised itself still has its subtree
    // normalised; the subtree is walked without recursion.
    for (cit* n : subtreeNodes())
        n->normalizeOwnCounters();
}

void cit::normalizeOwnCounters()
{
    cit_base::normalizeCounters();
    for (image* e : images())
        e->normalizeCounters();
    for (comment* e : m_comments)
        e->normalizeCounters();
    for (dlink* e : links())
        e->normalizeCounters();
    // An extension added to an item that already had its identity was stored
    // with an unset counter; left so, it would count as changed at every
    // sync. Its counter is lowered like the others.
    if (const cdb* db = syncDB()) {
        for (extension* e : extensions()) {
            // The comparison is unsigned, so an unset counter of -1 ranks as 4294967295. With a
            // database counter of 12, an extension at 15 or -1 becomes 12, while one at 9 keeps
            // its value and is not stored again.
            if (quint32(e->mdc()) > quint32(db->mdc) || e->mdc() == -1) {
                e->setMdc(db->mdc);
                e->requestPersistance(np_SYNC);
            }
        }
    }
}

void cit::markExtensionsModified()
{
    const cdb* db = syncDB();
    if (!db)
        return;
    // The stamp is one above the database counter, for example 13 when that is 12. Calling
    // normalizeOwnCounters before the database counter has risen would lower it to 12 again.
    for (extension* e : extensions()) {
        e->setMdc(db->mdc + 1);
        e->requestPersistance(np_SYNC);
    }
}

void cit::resetExtensionCounters()
{
    for (extension* e : extensions()) {
        e->setMdc(0);
        e->requestPersistance(np_SYNC);
    }
}

void cit::markExtensionsSynced(SyncProcessor* ctx)
{
    // The stamp comes from the other side's counter, so this node must belong to the side that is
    // currently otherDb; after swapRoles the same call would use the wrong counter. Unlike the
    // methods above, it does not request a store.
    for (extension* e : extensions()) {
        e->setSyncFlag(sf_MODIFIED | sf_MOVED);
        e->setMdc(ctx->otherDb->mdc + 1);
    }
}

void cit::attachSyncDB(cdb* db)
{
    for (cit* n : subtreeNodes())
        n->attachOwnSyncDB(db);
}

void cit::attachOwnSyncDB(cdb* db)
{
    cit_base::attachSyncDB(db);
    // The images are list members and are loaded here; note texts are read
    // through their accessors when the merge copies or compares them, so
    // binding does not read every note of the database.
    ensureImagesLoaded();
    for (image* e : images())
        e->attachSyncDB(db);
    for (comment* e : m_comments)
        e->attachSyncDB(db);
    for (dlink* e : links())
        e->attachSyncDB(db);
}

// --- SYID registration ------------------------------------------------------

namespace {
template <class T, class Record>
void indexAttachableSyids(const std::vector<T*>& list, AttachableSyidIndex& index, Record record)
{
    for (T* e : list) {
        // An invalid SYID is replaced until an unused one is found, so the lookup that follows
        // finds a free slot and no duplicate is reported.
        if (!e->hasValidSyid()) {
            do
                e->regenerateIdentity();
            while (index.contains(e->syid()));
        }
        // One hash lookup: the slot is filled when it was free.
        attachable*& slot = index[e->syid()];
        // Indexing with the brackets creates a null entry for an unknown SYID, so null means that
        // nobody holds it yet.
        if (!slot) {
            slot = e;
            continue;
        }
        syncLog(QStringLiteral("ERROR. Duplicate attachable SYID %1 %2. Regenerating SYID..")
                    .arg(e->toDebugString(), slot->toDebugString()));
        // The object is recorded while it still carries the duplicate SYID; the new one is
        // assigned only afterwards.
        record(e);
        // The first holder keeps its SYID: a new one for this object, until
        // it is one nobody holds.
        do
            e->regenerateIdentity();
        while (index.contains(e->syid()));
        index.insert(e->syid(), e);
    }
}
} // namespace

void cit::indexSyid(SyncProcessor* ctx, SyidIndex& itemIndex, AttachableSyidIndex& attIndex)
{
    // Parents before children, children in order, without recursion.
    for (cit* n : subtreeNodes())
        n->indexOwnSyid(ctx, itemIndex, attIndex);
}

void cit::indexOwnSyid(SyncProcessor* ctx, SyidIndex& itemIndex, AttachableSyidIndex& attIndex)
{
    if (!hasValidSyid()) {
        do
            regenerateIdentity();
        while (itemIndex.contains(m_syid));
        itemIndex.insert(m_syid, this);
    } else if (cit*& slot = itemIndex[m_syid]; !slot) {
        slot = this; // one hash lookup for the usual case
    } else {
        cit* known = slot;
        syncLog(QStringLiteral("ERROR. Duplicate SYID (%1 %2 %3) (%4 %5 %6). Regenerating SYID..")
                    .arg(addr(this), toDebugString(), title(), addr(known), known->toDebugString(), known->title()));
        // Without a processor duplicates are still logged and repaired, but they do not appear in
        // a report.
        if (ctx)
            ctx->recordDuplicateSyid(this);
        // The first holder keeps its SYID.
        do
            regenerateIdentity();
        while (itemIndex.contains(m_syid));
        itemIndex.insert(m_syid, this);
    }
    // Images, notes and links share one index, so a SYID must be unique across these types. When
    // an image and a note of this node carry the same one, the image comes first and keeps it, and
    // the note gets a new one.
    indexAttachableSyids(images(), attIndex, [ctx](image* e) {
        if (ctx)
            ctx->recordDuplicateImageSyid(e);
    });
    indexAttachableSyids(m_comments, attIndex, [ctx](comment* e) {
        if (ctx)
            ctx->recordDuplicateCommentSyid(e);
    });
    indexAttachableSyids(links(), attIndex, [ctx](dlink* e) {
        if (ctx)
            ctx->recordDuplicateLinkSyid(e);
    });
}

// --- word groups ------------------------------------------------------------

bool word::moveIntoGroup(word_group* group)
{
    cit* from = m_owner;
    // The group is asked before the word leaves its owner, so a refusal leaves the word where it
    // was. A word without an owner, or one already in this group, also gives false.
    if (!group || !from || from == group || !group->canAcceptWord(this))
        return false;
    // Removed without release, because the reference the old owner held passes to the new group.
    if (!from->removeWord(this, false))
        return false;
    group->insertWord(this, 0);
    requestPersistance(np_POS);
    return true;
}

word_group::~word_group()
{
    // Frees only the words; the base destructor runs next and releases the other attachments and
    // the children.
    word_group::releaseAll();
}

void word_group::releaseAll()
{
    releaseAttached(m_words);
}

void word_group::insertWord(word* w, int)
{
    // The position is ignored and the word goes to the end, so the 0 passed by moveIntoGroup does
    // not put it first. There is no accept test here either: moveIntoGroup asks canAcceptWord
    // beforehand.
    w->setOwner(this);
    m_words.push_back(w);
    w->setIndex(int(m_words.size()) - 1);
}

bool word_group::removeWord(word* w, bool release)
{
    if (!removeAttachable(m_words, w))
        return false;
    if (release)
        w->release();
    return true;
}

bool word_group::hasChangesSinceSync(const SyncProcessor* ctx) const
{
    // A changed word counts as a change of its group.
    return isModifiedSinceSync(ctx) || isMovedSinceSync(ctx) || anyAttachableChangedSinceSync(m_words, ctx);
}

void word_group::indexOwnSyid(SyncProcessor* ctx, SyidIndex& itemIndex, AttachableSyidIndex& attIndex)
{
    // The words enter the shared attachment index last. A word whose SYID matches that of an
    // image, note or link of the same group is therefore the one that gets a new SYID.
    cit::indexOwnSyid(ctx, itemIndex, attIndex);
    indexAttachableSyids(m_words, attIndex, [ctx](word* e) {
        if (ctx)
            ctx->recordDuplicateWordSyid(e);
    });
}

} // namespace snc
