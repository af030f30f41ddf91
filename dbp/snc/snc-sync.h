#pragma once
// One run of the merge engine over two databases: the roles of the two
// sides, the result lists of the sync report and the image-file requests.

#include "snc/snc-resolve.h"
#include "snc/snc-tree.h"

#include <QHash>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace snc {

// Result categories of the sync report, in report order.
enum ResultCategory {
    rc_ASSIGNED,
    rc_CLONED,
    rc_MOVED,
    rc_DELETED,
    rc_AMBIGUOUS,
    rc_CLONE_FAILED,
    rc_CLONED_COMMENTS,
    rc_ASSIGNED_COMMENTS,
    rc_MOVED_COMMENTS,
    rc_AMBIGUOUS_COMMENTS,
    rc_DELETED_COMMENTS,
    rc_CLONED_IMAGES,
    rc_ASSIGNED_IMAGES,
    rc_MOVED_IMAGES,
    rc_AMBIGUOUS_IMAGES,
    rc_DELETED_IMAGES,
    rc_CLONED_DLINKS,
    rc_MOVED_DLINKS,
    rc_DELETED_DLINKS,
    rc_IDENTITY_ERR_DLINK,
    rc_CLONED_WORDS,
    rc_DELETED_WORDS,
    rc_MOVED_WORDS,
    rc_ASSIGNED_WORDS,
    rc_AMBIGUOUS_WORDS,
    rc_CLONED_EXT,
    rc_ASSIGNED_EXT,
    rc_AMBIGUOUS_EXT,
    rc_IDENTITY_LOST,
    rc_IDENTITY_ERR,
    rc_IDENTITY_LOST_COMMENTS,
    rc_IDENTITY_ERR_COMMENTS,
    rc_IDENTITY_LOST_IMAGES,
    rc_IDENTITY_ERR_IMAGES,
    rc_POS_RESOLVED,
    rc_IMG_POS_RESOLVED,
    rc_IDENTITY_LOST_DLINKS,
    rc_DUP_SYID,
    rc_DUP_COMMENT_SYID,
    rc_DUP_IMG_SYID,
    rc_DUP_DLINK_SYID,
    rc_DUP_WORD_SYID,
    rc_ORPHAN,
    rc_COUNT
};

// True while syncDatabases runs. Deletions made by the merge remove rows
// only: media files follow through the transfer requests after the sync.
bool isMergeRunning();

class SyncProcessor {
public:
    // requests: the caller's list the image-file requests are appended to;
    // without one the processor keeps its own (released with it).
    explicit SyncProcessor(ResolutionRequestList* requests = nullptr);
    ~SyncProcessor();
    SyncProcessor(const SyncProcessor&) = delete;
    SyncProcessor& operator=(const SyncProcessor&) = delete;

    // Roles: this side is the database the current step walks; the other
    // side is where counterparts are looked up, created or changed.
    cdb* thisDb = nullptr;
    cdb* otherDb = nullptr;
    cdb* localDb = nullptr;
    cdb* remoteDb = nullptr;
    persistantDB* thisPersistantDB = nullptr;
    persistantDB* otherPersistantDB = nullptr;
    // Counters of the last sync (0 and 0xFFFFFFFF: never synced).
    quint32 thisSyncedCounter = 0;
    quint32 otherSyncedCounter = 0;
    ResolutionRequestList* requests = nullptr;
    bool changesFound = false;
    // Requests of the list that were there before this merge.
    int requestsAtStart() const { return m_requestsAtStart; }

    void swapRoles();

    // --- the merge ---
    bool syn_db(persistantDB* local, persistantDB* remote);
    bool sanityTest(bool afterSync);
    static bool checkHistoryCounters(quint32 a, quint32 b);
    void report();
    // Releases every recorded object and empties the lists.
    void clear();

    // --- content carried across ---
    void assignModified(cit_base* target, cit_base* source);
    void assignExtension(extension* target, extension* source);

    // --- clone registration in the other side's SYID index ---
    bool registerItemClone(cit* clone, cit* source);
    bool registerAttachableClone(attachable* clone, attachable* source);
    bool registerCommentClone(comment* clone, comment* source);
    // A missing parent made on the other side for a clone or a move: indexed
    // so that its other children find it, not listed in the report.
    void registerRecreatedParent(cit* clone, cit* source);
    // True when the node was created on its side by this merge.
    bool isFreshClone(const cit* node) const;

    // --- deletion, lost identity, identity errors ---
    bool resolveIdentityErrors();
    // Puts every pair of lists (children, notes, images, links) in one
    // order, each list in one step: the order of the side that changed it
    // since the last sync; when both did, the local order the list had
    // before the merge (what the other side brought into it stays where the
    // passes put it); when neither did, the local one. The list that
    // changes is stamped as moved on its side, so that a third copy meeting
    // only that one takes the order too. False when a list holds other
    // objects on the two sides.
    bool repairOrders();
    // Lists whose order a side changed since the last sync: one of their
    // elements moved there, or is new there. Noted before the passes, which
    // stamp the counterparts they move and so change the local lists too;
    // of the local side the order of each such list is kept as well.
    enum OrderList : quint8 { ol_CHILDREN = 1, ol_NOTES = 2, ol_IMAGES = 4 };
    void noteOrderChanges(cdb* d);
    bool orderChanged(const cit* node, OrderList list) const;
    // True when the local list takes the remote one's order.
    bool takesOtherOrder(const cit* local, const cit* remote, OrderList list) const;
    void forgetOrderChanges(const cit* node) { m_orderChanged.erase(node); }
    // Objects the passes marked as deleted on the other side, per side: a
    // side with none has nothing for its deletion passes (the flags are
    // cleared when the merge indexes its trees).
    void noteLostMarked(const cdb* d) { ++m_lostMarked[d == localDb ? 0 : 1]; }
    bool anyLostMarked(const cdb* d) const { return m_lostMarked[d == localDb ? 0 : 1] != 0; }
    // Holds a reference on an object the merge took out of its tree until
    // the processor goes (a link dropped with a deleted item), so that the
    // SYID indexes never hold a freed object.
    void keepAlive(cit_primitive* obj);
    // Takes the object out of its database's SYID index (when it is the one
    // indexed there).
    void forgetIndexed(cdb* d, cit_base* obj);
    // Deletes an attachable the merge settles away on its side: recorded as
    // deleted, taken out of the index, killed. False when the kill failed
    // (its records are taken back).
    bool dropAttachable(attachable* a);
    // Images whose file name is a name but not a plain file name (a path,
    // "..", a drive) enter neither side:
    // each takes the content of its counterpart when that one has a plain
    // name, or is dropped on its own side. Run before the passes, so the
    // two sides end equal. False when a drop failed.
    bool refuseUnsafeMediaNames();

    // What was recorded so far; a failed delete takes its records back.
    struct Mark {
        std::vector<size_t> sizes;
        int requests = 0;
    };
    Mark mark() const;
    void rollbackTo(const Mark& m);
    const std::vector<std::pair<cit*, quint32>>& localItemIdentityErrors() const { return m_localItemErrors; }
    const std::vector<std::pair<image*, quint32>>& localImageIdentityErrors() const { return m_localImageErrors; }

    // --- recording ---
    void recordAssigned(cit_base* target, cit_base* source);
    void recordAmbiguous(cit_base* target, cit_base* source);
    void recordAssignedItem(cit* o) { record(rc_ASSIGNED, o); }
    void recordAssignedComment(comment* o) { record(rc_ASSIGNED_COMMENTS, o); }
    void recordAssignedImage(image* target, image* source);
    void recordAssignedWord(word* o) { record(rc_ASSIGNED_WORDS, o); }
    void recordAmbiguousItem(cit* o) { record(rc_AMBIGUOUS, o); }
    void recordAmbiguousComment(comment* o) { record(rc_AMBIGUOUS_COMMENTS, o); }
    void recordAmbiguousImage(image* o) { record(rc_AMBIGUOUS_IMAGES, o); }
    void recordAmbiguousWord(word* o) { record(rc_AMBIGUOUS_WORDS, o); }
    void recordAssignedExtension(extension* o) { record(rc_ASSIGNED_EXT, o); }
    void recordAmbiguousExtension(extension* o) { record(rc_AMBIGUOUS_EXT, o); }
    void recordClonedItem(cit* o) { record(rc_CLONED, o); }
    void recordClonedComment(comment* o) { record(rc_CLONED_COMMENTS, o); }
    void recordClonedLink(dlink* o) { record(rc_CLONED_DLINKS, o); }
    void recordClonedImage(image* clone, image* source);
    void recordClonedWord(word* o) { record(rc_CLONED_WORDS, o); }
    void recordClonedExtension(extension* o) { record(rc_CLONED_EXT, o); }
    void recordMovedItem(cit* o) { record(rc_MOVED, o); }
    void recordMovedComment(comment* o, cit*) { record(rc_MOVED_COMMENTS, o); }
    void recordMovedLink(dlink* o, cit*) { record(rc_MOVED_DLINKS, o); }
    void recordMovedImage(image* moved, cit* formerOwner);
    void recordMovedWord(word* o, cit*) { record(rc_MOVED_WORDS, o); }
    void recordDeletedItem(cit* o) { record(rc_DELETED, o); }
    void recordDeletedComment(comment* o) { record(rc_DELETED_COMMENTS, o); }
    void recordDeletedLink(dlink* o) { record(rc_DELETED_DLINKS, o); }
    void recordDeletedImage(image* img);
    void recordDeletedWord(word* o) { record(rc_DELETED_WORDS, o); }
    void recordCloneFailed(attachable* o) { record(rc_CLONE_FAILED, o); }
    void recordIdentityLost(cit* o) { record(rc_IDENTITY_LOST, o); }
    void recordCommentIdentityLost(comment* o) { record(rc_IDENTITY_LOST_COMMENTS, o); }
    void recordLinkIdentityLost(dlink* o) { record(rc_IDENTITY_LOST_DLINKS, o); }
    void recordImageIdentityLost(image* o) { record(rc_IDENTITY_LOST_IMAGES, o); }
    void recordIdentityError(cit* item, quint32 mask);
    void recordCommentIdentityError(comment* o, quint32 mask) { recordIdentityMask(rc_IDENTITY_ERR_COMMENTS, o, mask); }
    void recordLinkIdentityError(dlink* o, quint32 mask) { recordIdentityMask(rc_IDENTITY_ERR_DLINK, o, mask); }
    void recordImageIdentityError(image* img, quint32 mask);
    void recordPositionResolved(cit* o) { record(rc_POS_RESOLVED, o); }
    void recordImagePositionResolved(image* o) { record(rc_IMG_POS_RESOLVED, o); }
    void recordDuplicateSyid(cit* o) { record(rc_DUP_SYID, o); }
    void recordDuplicateCommentSyid(comment* o) { record(rc_DUP_COMMENT_SYID, o); }
    void recordDuplicateLinkSyid(dlink* o) { record(rc_DUP_DLINK_SYID, o); }
    void recordDuplicateImageSyid(image* o) { record(rc_DUP_IMG_SYID, o); }
    void recordDuplicateWordSyid(word* o) { record(rc_DUP_WORD_SYID, o); }
    void recordOrphan(cit* o) { record(rc_ORPHAN, o); }

    // --- image-file requests ---
    void resolveOnAssign(image* target, image* source);
    void resolveOnDelete(image* img);
    void resolveOnMoved(image* img, cit* previousOwner);

    // --- what was recorded ---
    const std::vector<cit_primitive*>& results(ResultCategory c, bool local) const
    {
        return m_lists[c][local ? 0 : 1];
    }
    // The identity-difference mask recorded for the object; 0 when none.
    quint32 identityMask(ResultCategory c, const cit_primitive* obj, bool local) const;

    // 0 local, 1 remote, -1 neither (a failed check names it).
    int sideOf(const cit_primitive* obj) const;

private:
    bool refuseUnsafeImage(image* img);
    void record(ResultCategory c, cit_primitive* obj, bool countsAsChange = true);
    void recordIdentityMask(ResultCategory c, cit_base* obj, quint32 mask);
    void noteFreshClone(cit* clone, cit* source);
    void addRequest(ResolutionRequest& r);

    void printResultHeader(const QString& caption) const;
    void printResultList(const QString& caption, const std::vector<cit_primitive*>& list,
                         const QString& description) const;
    void printMovedList(const QString& caption, const std::vector<cit_primitive*>& list) const;
    void printIdentityErrorList(const QString& caption, const std::vector<cit_primitive*>& list,
                                const std::map<const cit_primitive*, quint32>& masks) const;

    std::vector<cit_primitive*> m_lists[rc_COUNT][2];
    std::map<const cit_primitive*, quint32> m_masks[rc_COUNT][2];
    std::vector<std::pair<cit*, quint32>> m_localItemErrors;
    std::vector<std::pair<image*, quint32>> m_localImageErrors;
    // Nodes made by this merge (clones and recreated parents), one reference each.
    std::vector<cit*> m_freshClones;
    std::set<const cit*> m_freshSet;
    std::set<QString> m_resolveOnAssign;
    std::set<QString> m_resolveOnDelete;
    std::set<QString> m_resolveOnMoved;
    std::vector<cit_primitive*> m_keptAlive;
    // A changed list's elements by SYID, with their index before the merge.
    using OrderBefore = QHash<QString, int>;
    struct OrderNote {
        quint8 lists = 0;
        OrderBefore children, notes, images;
    };
    std::unordered_map<const cit*, OrderNote> m_orderChanged;
    ResolutionRequestList m_ownRequests;
    int m_requestsAtStart = 0;
    int m_lostMarked[2] = {0, 0};
};

// The merge of the local and the remote copy of one database. True when every
// step ran to the end; the caller must keep nothing of the trees or the
// requests unless it did. changesFound receives whether anything changed
// whenever the merge ran; it is left alone when the pairing is refused. On a
// failed merge the requests it made are dropped again.
bool syncDatabases(persistantDB* local, persistantDB* remote, ResolutionRequestList* requests, bool* changesFound);

} // namespace snc
