#pragma once
// The synchronisable object family every stored object derives from:
// an intrusive reference count, the sync identity and counters the merge
// engine matches and decides by. The tree nodes are in snc-tree.h.

#include <QHash>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QVarLengthArray>

#include "snc/syid-map.h"
#include <map>
#include <vector>

class ktItem;

namespace snc {

class smart_counter;
class cit_primitive;
class cit_base;
class attachable;
class comment;
class image;
class dlink;
class word;
class extension;
class cit;
class word_group;
class persistantDB;
class SyncProcessor;
class MemFindPipe;
struct cdb;

// A copy of a node's list, for a walk that may change the list: on the stack
// for the few entries a node holds, as a merge copies the lists of every
// node of both trees.
template <class T>
QVarLengthArray<T*, 16> listSnapshot(const std::vector<T*>& list)
{
    QVarLengthArray<T*, 16> copy;
    if (!list.empty()) // an empty vector may have no data to point at
        copy.append(list.data(), int(list.size()));
    return copy;
}

// Seconds since 1970 at 2012-10-25 15:56:47 UTC: the epoch of sync
// identities, database ids and installation ids.
constexpr qint64 kIdEpoch = 1351180607;

// Ids and counters as text the way they are stored: unsigned 32-bit
// decimal (-1 is 4294967295).
inline QString u32Text(qint64 value)
{
    return QString::number(quint32(value));
}

// The process-wide mutex that guards every reference count.
QRecursiveMutex& counterMutex();

// --- reference count ------------------------------------------------------

class smart_counter {
public:
    smart_counter();
    virtual ~smart_counter();
    virtual QString toDebugString(const QString& prefix = QString()) const = 0;

    void addRef();
    // At 0 the object is destroyed before release returns.
    void release();
    int refCount() const { return m_counter; }

    // Number of live sync objects (debug builds; -1 where not counted).
    static int liveObjects();

    smart_counter(const smart_counter&) = delete;
    smart_counter& operator=(const smart_counter&) = delete;

private:
    int m_counter = 1;
};

// Releases every held reference of the list and empties it.
template <class T>
void releaseObjectList(std::vector<T*>& list)
{
    std::vector<T*> tmp;
    tmp.swap(list);
    for (T* o : tmp)
        if (o)
            o->release();
}

// --- flags, counters ------------------------------------------------------

enum SyncFlag : quint8 {
    sf_MODIFIED = 0x1,
    sf_MOVED = 0x2,
    sf_LOST = 0x4,
    sf_AMBIGUOUS = 0x8,
};

enum PersistanceKind {
    np_ALL = 0,
    np_CONTENT = 1,
    np_PINDEX = 2,
    np_SYNC = 3,
    np_POS = 4,
};

// The process-wide change tracking switch; off while a merge runs.
void setChangeTracking(bool on);
bool isChangeTrackingOn();

class cit_primitive : public smart_counter {
public:
    int mdc() const { return m_mdc; }
    void setMdc(int v) { m_mdc = v; }

    quint8 flags() const { return m_flags; }
    void setFlags(quint8 f) { m_flags = f; }
    bool hasSyncFlag(quint8 f) const { return (m_flags & f) != 0; }
    void setSyncFlag(quint8 f) { m_flags |= f; }
    void clearSyncFlag(quint8 f) { m_flags &= quint8(~f); }

    void requestPersistance(int kind);
    void clearPersistance(int kind);
    bool isPersistanceRequested(int kind) const;
    virtual bool supportsPersistance(int kind) const;

protected:
    int m_mdc = -1;
    quint8 m_flags = 0;
};

// --- the synchronisable object --------------------------------------------

class cit_base : public cit_primitive {
public:
    ~cit_base() override;

    QString toDebugString(const QString& prefix = QString()) const override;
    virtual bool isModifiedSinceSync(const SyncProcessor* ctx) const;
    bool supportsPersistance(int kind) const override;
    virtual void assignContent(const cit_base* source) = 0;
    virtual cit_base* newInstance() const = 0;
    virtual QString typeName() const = 0;
    virtual int id() const = 0;
    virtual QString title() const = 0;
    virtual void setTitle(const QString& text);
    virtual bool isMovedSinceSync(const SyncProcessor* ctx) const;
    virtual void ensureValidSyid();
    virtual cit_base* cloneSyncAtomic(SyncProcessor* ctx);
    // Detaches from the owner and deletes the rows.
    virtual bool kill() = 0;
    virtual bool checkIdentity(const cit_base* other, quint32& diffMask) const;
    // The identity test for a pair that neither side changed since the
    // last sync: classes whose content is read from the file on demand
    // (note texts) may leave out what neither side has loaded, which the
    // last sync left equal.
    virtual bool checkSettledIdentity(const cit_base* other, quint32& diffMask) const
    {
        return checkIdentity(other, diffMask);
    }
    virtual bool isIdentityLost(const SyncProcessor* ctx) const;
    virtual const cdb* syncDB() const = 0;
    virtual cdb* syncDB() = 0;
    virtual void setPersistantDB(persistantDB* db) = 0;
    virtual bool isSyncable() const { return true; }
    virtual void normalizeCounters();
    virtual void markExtensionsModified() {}
    virtual void resetExtensionCounters() {}
    virtual void markExtensionsSynced(SyncProcessor*) {}
    virtual void attachSyncDB(cdb* db);
    virtual bool syncModified(SyncProcessor* ctx) = 0;
    virtual bool syncMoved(SyncProcessor* ctx) = 0;

    const QString& syid() const { return m_syid; }
    void setSyid(const QString& s) { m_syid = s; }
    bool hasValidSyid() const { return isValidSyid(m_syid); }
    // Asked for every lookup of a merge: a plain loop over the few characters.
    static bool isValidSyid(const QString& s)
    {
        const QChar* p = s.constData();
        for (int i = 0, n = s.size(); i < n; ++i)
            if (p[i] == QLatin1Char('-'))
                return true;
        return false;
    }

    int mvc() const { return m_mvc; }
    void setMvc(int v) { m_mvc = v; }

    int index() const { return m_index; }
    void setIndex(int i) { m_index = i; }

    // The other copy's object of the same identity, kept by a merge from
    // the moment both sides are indexed (no reference): the passes reach it
    // without a lookup. Null when not known (then the index answers).
    cit_base* peer() const { return m_peer; }
    void setPeer(cit_base* p) { m_peer = p; }
    // Links two objects as each other's peer; unlink drops both links.
    static void link(cit_base* a, cit_base* b)
    {
        a->m_peer = b;
        b->m_peer = a;
    }
    void unlink()
    {
        if (m_peer && m_peer->m_peer == this)
            m_peer->m_peer = nullptr;
        m_peer = nullptr;
    }

    void regenerateSyid();
    void regenerateIdentity();
    void setModified();
    void setMoved();

    // The core of the debug text without prefix or owner.
    QString debugCore() const;

protected:
    QString m_syid;
    int m_mvc = -1;
    int m_index = -1;
    cit_base* m_peer = nullptr;
};

// --- attachables ----------------------------------------------------------

class attachable : public cit_base {
public:
    QString toDebugString(const QString& prefix = QString()) const override;
    const cdb* syncDB() const override;
    cdb* syncDB() override;
    void setPersistantDB(persistantDB*) override {}
    void markExtensionsSynced(SyncProcessor*) override {}
    bool syncModified(SyncProcessor* ctx) override;
    bool syncMoved(SyncProcessor* ctx) override;

    virtual int pindex() const = 0;
    virtual void setPindex(int value) = 0;
    // Stores what is pending, the row first when there is none. Not
    // virtual itself: the compiler checks every call uses the result, which
    // it does not do for a virtual call.
    [[nodiscard]] bool ensurePersistant() { return persist(); }
    virtual attachable* cloneToOtherDB(SyncProcessor* ctx) = 0;
    // An image one of whose captions changed since the last sync.
    virtual bool hasChangedCaption(const SyncProcessor*) const { return false; }
    virtual bool moveToOtherOwner(SyncProcessor* ctx, attachable* otherCopy) = 0;

    cit* owner() const { return m_owner; }
    void setOwner(cit* o) { m_owner = o; }

protected:
    virtual bool persist() = 0;
    cit* m_owner = nullptr;
};

class comment : public attachable {
public:
    virtual void setOwnerImage(image* img) { m_ownerImage = img; }
    image* ownerImage() const { return m_ownerImage; }
    virtual int imageId() const = 0;
    virtual QString plainText() const = 0;

    attachable* cloneToOtherDB(SyncProcessor* ctx) override;
    bool moveToOtherOwner(SyncProcessor* ctx, attachable* otherCopy) override;

protected:
    image* m_ownerImage = nullptr;
};

class image : public attachable {
public:
    ~image() override;
    virtual QString fileName() const = 0;

    void addComment(comment* c);
    void insertComment(int pos, comment* c);
    void removeComment(comment* c);
    void releaseComments();
    const std::vector<comment*>& imageComments() const { return m_comments; }
    bool hasChangedCaption(const SyncProcessor* ctx) const override;

    attachable* cloneToOtherDB(SyncProcessor* ctx) override;
    bool moveToOtherOwner(SyncProcessor* ctx, attachable* otherCopy) override;

protected:
    std::vector<comment*> m_comments;
};

class dlink : public attachable {
public:
    ~dlink() override;
    bool isMovedSinceSync(const SyncProcessor*) const override { return false; }
    cit_base* cloneSyncAtomic(SyncProcessor* ctx) override;

    void setDependItem(cit* item);
    void releaseDependItem();
    cit* target() const { return m_target; }
    // The target as outline item; null when it is none.
    ktItem* dependItem() const;

    // The target's index path below the given root, outermost first.
    const std::vector<int>& positionPath() const { return m_positionPath; }
    void updatePositionKey(const cit* root);
    static bool lessByPositionKey(const dlink* a, const dlink* b);

    attachable* cloneToOtherDB(SyncProcessor* ctx) override;
    bool moveToOtherOwner(SyncProcessor* ctx, attachable* otherCopy) override;

protected:
    void forgetIncoming(cit* target);

    cit* m_target = nullptr;
    // Index path of the target from the root, outermost first; compared
    // lexicographically, so any number of children per level orders right.
    std::vector<int> m_positionPath;
};

class word : public attachable {
public:
    virtual QString text() const = 0;
    // Moves the word into another group of its database, its row following
    // at the next write (np_POS); false when the group refuses it.
    virtual bool moveIntoGroup(word_group* group);

    attachable* cloneToOtherDB(SyncProcessor* ctx) override;
    bool moveToOtherOwner(SyncProcessor* ctx, attachable* otherCopy) override;
};

// --- extensions -----------------------------------------------------------

enum ExtensionType { ext_PRJ_ROOT = 1, ext_PRJ_DETAIL = 2, ext_CODE_ROOT = 3 };

class extension : public cit_primitive {
public:
    QString toDebugString(const QString& prefix = QString()) const override;
    virtual bool isModifiedSinceSync(const SyncProcessor* ctx) const;
    bool supportsPersistance(int) const override { return true; }
    virtual void assignContent(const extension* source) = 0;
    virtual extension* newInstance() const = 0;
    // Stores what is pending, the row first when there is none. Not
    // virtual itself: the compiler checks every call uses the result, which
    // it does not do for a virtual call.
    [[nodiscard]] bool ensurePersistant() { return persist(); }
    virtual int extensionType() const = 0;
    virtual QString typeName() const = 0;
    virtual extension* cloneSyncAtomic(SyncProcessor* ctx);
    virtual extension* cloneIntoOwner(SyncProcessor* ctx, cit* otherOwner);

    void setModified();
    bool syncToOtherDB(SyncProcessor* ctx);

    cit* owner() const { return m_owner; }
    void setOwner(cit* o) { m_owner = o; }

protected:
    virtual bool persist() = 0;
    cit* m_owner = nullptr;
};

// --- the database interface -----------------------------------------------

class persistantDB {
public:
    virtual ~persistantDB() = default;
    virtual const cdb* syncDB() const = 0;
    virtual cdb* syncDB() = 0;
    // Before a merge binds every object: loads at once what the objects
    // would otherwise load one by one on first use (the images).
    virtual void preloadForMerge() {}
    // Before a first sync, which copies every note: reads the texts of all
    // notes in one pass instead of one statement per note.
    virtual void preloadNoteTexts() {}
};

// --- sync descriptor ------------------------------------------------------

// Looked up by identity only, never walked in order.
using SyidIndex = SyidMap<cit>;
using AttachableSyidIndex = SyidMap<attachable>;

struct cdb {
    cdb(cit* topicRoot = nullptr, cit* wordGroupRoot = nullptr)
        : topicRoot(topicRoot), wordGroupRoot(wordGroupRoot) {}

    std::map<int, int> history;
    int db_id = -1;
    int mdc = -1;
    SyidIndex itemIndex;
    AttachableSyidIndex attachableIndex;
    cit* topicRoot = nullptr;
    cit* wordGroupRoot = nullptr;

    static bool isSet(int v) { return v != 0 && v != -1; }

    void init();
    void setup(int dbId, int counter, const std::map<int, int>& hist);
    bool isValid() const { return isSet(db_id) && isSet(mdc); }
    void incrementModCounter();
    void checkOnLargestDBModCounter();
    int hist_mod_counter_of_db(const cdb* other) const;
    void setHistory(const cdb* other);
    cit* findBySyid(const QString& syid) const;
    attachable* findAttachableBySyid(const QString& syid) const;
    // This database's object of the other side's object's identity: its
    // peer when linked, else the index's answer.
    cit* counterpartOf(const cit* other) const;
    attachable* counterpartOf(const attachable* other) const;
    // Links every object of this database to its counterpart in the other
    // one (both indexed).
    void linkCounterparts(const cdb* other);
    void clearIndexes();

    // Merge passes over this database's trees.
    bool processSyncModified(SyncProcessor* ctx);
    bool processSyncMoved(SyncProcessor* ctx);
    bool processSyncCompound(SyncProcessor* ctx);
    bool prepareSyncStep2(SyncProcessor* ctx);
    bool processCloneLostIdentity(SyncProcessor* ctx);
    bool deleteLostChildren(SyncProcessor* ctx);
    bool checkAndIndex(SyncProcessor* ctx, bool afterSync);
};

// Thrown by cdb::hist_mod_counter_of_db when asked about itself.
struct cdb_error {
    QString text;
};

// --- identity difference --------------------------------------------------

enum IdentityDiff : quint32 {
    idf_SYID = 0x1,
    idf_OTYPE = 0x2,
    idf_PSYID = 0x4,
    idf_TITLE = 0x8,
    idf_FONT = 0x10,
    idf_TODO = 0x20,
    idf_DONE = 0x40,
    idf_HSPOT = 0x80,
    idf_RETIRED = 0x100,
    idf_SOURCE_REF = 0x200,
    idf_FILE_NAME = 0x400,
    idf_CONTENT = 0x800,
    idf_PPOS = 0x1000,
    idf_COLOR = 0x2000,
};

QString identityDiffToString(quint32 mask);

// True when any element is modified or moved since the last sync.
template <class T>
bool anyAttachableChangedSinceSync(const std::vector<T*>& list, const SyncProcessor* ctx)
{
    for (const T* a : list)
        if (a->isModifiedSinceSync(ctx) || a->isMovedSinceSync(ctx))
            return true;
    return false;
}

// Moves an item one place up or down among its siblings; the sibling it
// changed places with, or null.
cit* moveItemUpDown(cit* item, bool up);

} // namespace snc

namespace dbp {
// Whether an identity-difference mask holds the position under the parent.
inline bool identityDiffHasPos(quint32 diffMask)
{
    return (diffMask & snc::idf_PPOS) != 0;
}
} // namespace dbp
