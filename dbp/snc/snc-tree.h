#pragma once
// Tree nodes with ordered children and typed attachment lists, word groups,
// and the tree visitors, built on the base objects of snc.h.

#include "snc/snc.h"

#include <memory>

namespace snc {

// The name of the default word group; the merge also recognises duplicate
// default groups by it.
extern const char* const defaultWordGroupName;

class cit : public cit_base {
public:
    ~cit() override;

    // --- virtual operations added to cit_base ---
    virtual void releaseAll();
    virtual int pindex() const = 0;
    virtual void setPindex(int value) = 0;
    // Stores what is pending, the row first when there is none. Not
    // virtual itself: the compiler checks every call uses the result, which
    // it does not do for a virtual call.
    [[nodiscard]] bool ensurePersistant(int depth, int attachmentMask) { return persist(depth, attachmentMask); }
    virtual bool canAcceptChild(const cit*) const { return false; }
    virtual bool canAcceptWord(const word*) const { return false; }
    virtual bool canAcceptLink(const dlink* link) const;
    virtual bool canAcceptComment(const comment*) const { return true; }
    virtual bool canAcceptImage(const image*) const { return true; }
    virtual bool isMovable() const { return m_parent != nullptr; }
    virtual bool isTitleEditable() const { return true; }
    virtual bool isRemovable() const { return m_parent != nullptr; }
    virtual void ensureImagesLoaded() = 0;
    virtual void ensureCommentsLoaded() = 0;
    virtual void dumpDebugInfo(const QString& label) const;
    virtual bool isSubtreeSane() const;
    virtual bool checkSanity() const;
    virtual bool addExtension(extension* ext);
    virtual void insertWord(word* w, int position);
    virtual bool removeWord(word* w, bool release);
    virtual bool hasChangesSinceSync(const SyncProcessor* ctx) const;
    virtual bool prepareSyncStep2(SyncProcessor* ctx);
    // Both walk the subtree without recursion; each node does its own lists.
    virtual bool deleteLostAttachables(SyncProcessor* ctx);
    virtual bool deleteLostChildren(SyncProcessor* ctx);
    virtual bool deleteOwnLostAttachables(SyncProcessor* ctx);
    bool deleteOwnLostChildren(SyncProcessor* ctx);
    virtual bool syncCompound(SyncProcessor* ctx);
    virtual cit* ensureParentClone(SyncProcessor* ctx, int& position);
    // Walks the subtree without recursion: items, images and notes, then links.
    virtual bool cloneLostIdentity(SyncProcessor* ctx);
    bool cloneOwnLostIdentity(SyncProcessor* ctx);
    bool cloneOwnLostLinks(SyncProcessor* ctx);
    // Registers the SYIDs of the subtree (walked without recursion).
    virtual void indexSyid(SyncProcessor* ctx, SyidIndex& itemIndex, AttachableSyidIndex& attIndex);
    // The node's own SYID and those of its notes, images and links.
    virtual void indexOwnSyid(SyncProcessor* ctx, SyidIndex& itemIndex, AttachableSyidIndex& attIndex);
    virtual void linksChanged() = 0;
    // The node and every node below it, parents first, children in order.
    std::vector<cit*> subtreeNodes();
    // The same nodes, each checked as isSubtreeSane does in the same walk;
    // false at the first node that fails.
    bool saneSubtreeNodes(std::vector<cit*>& out);
    void normalizeOwnCounters();
    void attachOwnSyncDB(cdb* db);
    // The node's own step of each merge pass; the passes walk the subtree.
    bool syncModifiedOwn(SyncProcessor* ctx);
    bool syncMovedOwn(SyncProcessor* ctx);
    bool syncCompoundOwn(SyncProcessor* ctx);
    bool prepareSyncStep2Own(SyncProcessor* ctx);

    // --- overrides of cit_base ---
    void ensureValidSyid() override;
    bool isIdentityLost(const SyncProcessor* ctx) const override;
    void normalizeCounters() override;
    void markExtensionsModified() override;
    void resetExtensionCounters() override;
    void markExtensionsSynced(SyncProcessor* ctx) override;
    void attachSyncDB(cdb* db) override;
    bool syncModified(SyncProcessor* ctx) override;
    bool syncMoved(SyncProcessor* ctx) override;

    // --- children ---
    cit* parent() const { return m_parent; }
    const std::vector<cit*>& children() const { return m_children; }
    int childCount() const { return int(m_children.size()); }
    cit* childAt(int i) const { return (i >= 0 && i < childCount()) ? m_children[size_t(i)] : nullptr; }
    // Takes over the caller's reference; false (a failed check, nothing
    // taken) for a child that has a parent already.
    bool insertChild(int position, cit* child);
    bool remove_cit(cit* child, bool release);
    int indexOfChild(const cit* child) const;
    // Exchanges two children and renumbers the whole list.
    void swapChildren(int a, int b);
    bool hasImages();

    // --- typed lists ---
    const std::vector<comment*>& comments() const { return m_comments; }
    const std::vector<image*>& images() const { return rareOrNone().images; }
    const std::vector<dlink*>& links() const { return rareOrNone().links; }
    const std::vector<extension*>& extensions() const { return rareOrNone().extensions; }

    bool addComment(comment* c) { return insertComment(int(m_comments.size()), c); }
    bool insertComment(int position, comment* c);
    bool removeComment(comment* c, bool release);
    int indexOfComment(const comment* c) const;

    bool insertImage(int position, image* img);
    bool insertImages(const std::vector<image*>& imgs, int position);
    bool removeImage(image* img, bool release);
    int indexOfImage(const image* img) const;

    bool addLink(dlink* l) { return insertLink(int(links().size()), l); }
    // Appends a link read from the database, without the accept test.
    void appendStoredLink(dlink* l);
    bool insertLink(int position, dlink* l);
    bool removeLink(dlink* l, bool release);
    int indexOfLink(const dlink* l) const;

    void addWord(word* w) { insertWord(w, 0); }

    // Puts the lists in the given order: the same elements, another order.
    // False (nothing changes) when the order is not a permutation of the list.
    bool reorderChildren(const std::vector<cit*>& order);
    bool reorderComments(const std::vector<comment*>& order);
    bool reorderImages(const std::vector<image*>& order);
    bool reorderLinks(const std::vector<dlink*>& order);

    // The dependency links whose target is this node (no references); kept
    // by the links themselves, so a delete finds the links into it without
    // walking the tree.
    const std::vector<dlink*>& incomingLinks() const { return rareOrNone().incoming; }

    // --- walks and lookups ---
    void walkPipe(MemFindPipe& pipe) const;
    int countDescendants() const;
    cit* findChildByTitle(const QString& text) const;
    dlink* findLinkTo(const cit* item) const;
    image* findImageBySyid(const QString& syid) const;
    extension* findExtension(int type) const;

    // --- merge helpers ---
    cit* ensureOtherParent(SyncProcessor* ctx);
    bool moveInOtherDB(SyncProcessor* ctx, cit* counterpart);
    // Lists every image below this node (its own included) as deleted.
    void recordSubtreeImagesDeleted(SyncProcessor* ctx);

protected:
    virtual bool persist(int depth, int attachmentMask) = 0;
    // Items guard their lists with the item-list mutex; the snc operations
    // themselves take no lock.
    void setParentRaw(cit* p) { m_parent = p; }

    // The lists most nodes of a large outline leave empty (images load on
    // first use, links and extensions are few): one part for all four, made
    // on the first change, instead of four empty vectors in every node.
    struct RareLists {
        std::vector<image*> images;
        std::vector<dlink*> links;
        std::vector<extension*> extensions;
        std::vector<dlink*> incoming;
    };
    // The part, made when missing.
    RareLists& rare()
    {
        if (!m_rare)
            m_rare.reset(new RareLists);
        return *m_rare;
    }
    const RareLists& rareOrNone() const { return m_rare ? *m_rare : kNoRareLists; }
    static const RareLists kNoRareLists;

    std::vector<cit*> m_children;
    std::vector<comment*> m_comments;
    std::unique_ptr<RareLists> m_rare;
    cit* m_parent = nullptr;

    friend cit* moveItemUpDown(cit* item, bool up);
    friend class dlink;
};

// Runs step on every node of the subtree, parents before children, the
// children of a node in the order they have once its step ran; false at the
// first false. An explicit stack: a chain of any depth is walked on the heap.
template <class Step>
bool walkSubtree(cit* top, Step step)
{
    std::vector<cit*> todo{top};
    while (!todo.empty()) {
        cit* n = todo.back();
        todo.pop_back();
        if (!step(n))
            return false;
        todo.insert(todo.end(), n->children().rbegin(), n->children().rend());
    }
    return true;
}

// --- word groups ------------------------------------------------------------

class word_group : public cit {
public:
    ~word_group() override;

    bool isMovedSinceSync(const SyncProcessor*) const override { return false; }
    void releaseAll() override;
    bool canAcceptWord(const word*) const override { return true; }
    void insertWord(word* w, int position) override;
    bool removeWord(word* w, bool release) override;
    bool hasChangesSinceSync(const SyncProcessor* ctx) const override;
    void indexOwnSyid(SyncProcessor* ctx, SyidIndex& itemIndex, AttachableSyidIndex& attIndex) override;
    bool syncMoved(SyncProcessor* ctx) override;
    bool syncCompound(SyncProcessor* ctx) override;
    cit* ensureParentClone(SyncProcessor* ctx, int& position) override;
    bool deleteOwnLostAttachables(SyncProcessor* ctx) override;

    const std::vector<word*>& words() const { return m_words; }

protected:
    std::vector<word*> m_words;
};

// The abstract root of the word groups of a database.
class word_group_manager : public cit {
public:
    // Merges duplicate default groups, then clones what has no counterpart.
    bool cloneLostIdentity(SyncProcessor* ctx) override;
};

// --- visitors -------------------------------------------------------------

class MemFindPipe {
public:
    virtual ~MemFindPipe() = default;
    virtual void visit(cit* item) = 0;
    virtual bool skipSubtree(cit*) { return false; }
};

class MemFindAllPipe : public MemFindPipe {
public:
    void visit(cit* item) override { m_items.push_back(item); }
    // Plain pointers, valid while the tree is unchanged.
    const std::vector<cit*>& items() const { return m_items; }

protected:
    std::vector<cit*> m_items;
};

class MemFindByStringPipe : public MemFindAllPipe {
public:
    explicit MemFindByStringPipe(const QString& text) : m_text(text) {}
    void visit(cit* item) override;

private:
    QString m_text;
};

} // namespace snc
