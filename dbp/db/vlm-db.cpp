// The in-memory side of an open database: root topic, managers and the
// maps from row ids to loaded objects.
#include "db/vlm-db.h"

#include "db/dbp-exception.h"
#include "db/persistence.h"
#include "db/staged-store.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "model/graph-config.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "model/project.h"
#include "model/words.h"

#include <QtGlobal>

// Keeps the loaded objects of one database reachable: the root topic, three managers, and a map
// from row id to object for each kind of row object. The database owns one reference on the root
// and on each manager, and the setters exchange it; the maps own nothing and hold plain pointers.
// Objects enter a map through the register methods and must leave it through unregister or forget
// before they die. Items still being stored as a copy, and what hangs on them, are kept out of the
// maps until they are placed.
#define VLM_UNIT "vlm-db"

VlmDB::VlmDB() = default;

VlmDB::~VlmDB()
{
    // The loaded objects are taken down while the maps still exist; the hold on the file is given
    // up after that, if a path is still recorded.
    unload();
    if (!m_heldPath.isEmpty())
        dbp::releaseDatabaseFile(m_heldPath);
}

const snc::cdb* VlmDB::syncDB() const
{
    return root()->syncDB();
}

snc::cdb* VlmDB::syncDB()
{
    return root()->syncDB();
}

namespace {
[[noreturn]] void throwNoRoot()
{
    // The call stack is logged before the throw because unwinding loses it for whoever catches the
    // exception.
    qWarning("EXCEPTION: no root %s", qUtf8Printable(call_stack_text()));
    throw dbp_exception(dbp_exception::NoRootTopic);
}
} // namespace

RootTopic* VlmDB::root() const
{
    if (!m_root)
        throwNoRoot();
    return m_root;
}

void VlmDB::setRoot(RootTopic* root)
{
    RootTopic* old = m_root;
    // The new root is in place before the old one is released, so code run by that release does
    // not meet the outgoing root here. Passing the current root releases nothing, and passing null
    // drops it.
    m_root = root;
    if (old && old != root)
        old->release();
}

RootTopic* VlmDB::detachRoot()
{
    RootTopic* r = m_root;
    if (r)
        r->detachDataDb();
    // Cleared without a release: the reference the database held now belongs to the caller. The
    // result is null when there was no root.
    m_root = nullptr;
    return r;
}

RootTopic* VlmDB::createRoot()
{
    // Reports and carries on; setRoot below then releases the root that was there.
    if (m_root)
        VLM_FAIL(QStringLiteral("Root should not be allocated"));
    // The manager has to exist first, as the RootTopic constructor takes it.
    setWordsGroupManager(new dbp::WordsGroupManager(this));
    setRoot(new RootTopic(m_wordsManager));
    return m_root;
}

void VlmDB::setWordsGroupManager(dbp::WordsGroupManager* manager)
{
    dbp::WordsGroupManager* old = m_wordsManager;
    m_wordsManager = manager;
    // The descriptor is switched over before the old manager is released, so it never points at a
    // manager that may be gone.
    if (m_root)
        m_root->syncDB()->wordGroupRoot = manager;
    if (old && old != manager) {
        // Releasing gives up only this database's reference, and the manager may live on through
        // others; it therefore has to forget the database first.
        old->detachDataDb();
        old->release();
    }
}

dbp::ProjectManager* VlmDB::projectManager() const
{
    if (!m_projectManager) {
        qWarning("EXCEPTION: no projectMgr %s", qUtf8Printable(call_stack_text()));
        throw dbp_exception(dbp_exception::NoProjectManager);
    }
    return m_projectManager;
}

void VlmDB::setProjectManager(dbp::ProjectManager* manager)
{
    dbp::ProjectManager* old = m_projectManager;
    m_projectManager = manager;
    if (old && old != manager)
        old->release();
}

void VlmDB::setGraphConfigManager(dbp::GraphConfigManager* manager)
{
    dbp::GraphConfigManager* old = m_graphConfigManager;
    m_graphConfigManager = manager;
    if (old && old != manager)
        old->release();
}

namespace {
template <class T>
void enter(std::unordered_map<int, T*>& map, T* obj)
{
    // The object needs its final id by now, and must keep it while registered, because removal
    // searches by the id it has then. A second object with the same id replaces the first.
    map[obj->id()] = obj;
}

template <class T>
void leave(std::unordered_map<int, T*>& map, T* obj)
{
    const auto it = map.find(obj->id());
    // The pointer is compared as well as the id. If A and then B were entered as 7, removing A
    // finds B, reports it and leaves B's entry in place.
    if (it == map.end() || it->second != obj) {
        ::vlm::failedCheck(VLM_UNIT, __LINE__, QStringLiteral("id not found ") + obj->toDebugString());
        return;
    }
    map.erase(it);
}

// Whether the attachment hangs on an item of a copy still being stored
// (staged-store.h): its placing puts it in the index.
template <class T>
bool ownerStaged(const T* attachment)
{
    // An attachment without an owner counts as not staged, so it goes into the map.
    const ktItem* owner = attachment->ownerItem();
    return owner && dbp::isStaged(owner);
}

template <class T>
T* lookup(const std::unordered_map<int, T*>& map, int id)
{
    // Uses find, as indexing the map would add a null entry for each unknown id.
    const auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}
} // namespace

void VlmDB::reserveRegistries(const VlmDB& other)
{
    // Only ever enlarges: with 10 entries here and 500 there, room for 500 is made at once and the
    // map need not rehash on the way. A map that is already as large is left alone.
    const auto grow = [](auto& mine, const auto& theirs) {
        if (theirs.size() > mine.size())
            mine.reserve(theirs.size());
    };
    grow(m_items, other.m_items);
    grow(m_comments, other.m_comments);
    grow(m_images, other.m_images);
    grow(m_links, other.m_links);
    grow(m_words, other.m_words);
    grow(m_wordGroups, other.m_wordGroups);
}

void VlmDB::registerItem(ktItem* item)
{
    // The staging parent of a copy being stored, and the copy until it is
    // placed, are no items of the outline: no id lookup finds them, also
    // not between the store's steps, while the window takes commands.
    if (!dbp::isStaged(item))
        enter(m_items, item);
}

void VlmDB::unregisterItem(ktItem* item)
{
    // A staged item is normally in no map, so its absence is no error; for other items it is
    // reported.
    if (dbp::isStaged(item))
        forget(item);
    else
        leave(m_items, item);
}

ktItem* VlmDB::itemById(int oid) const
{
    ktItem* item = findItem(oid);
    if (!item)
        VLM_FAIL(QStringLiteral("id not found %1").arg(oid));
    return item;
}

ktItem* VlmDB::findItem(int oid) const
{
    return lookup(m_items, oid);
}

void VlmDB::registerComment(ktComment* note)
{
    if (!ownerStaged(note))
        enter(m_comments, note);
}

void VlmDB::unregisterComment(ktComment* note)
{
    // Reads the owner to choose the branch, so the note must still have it. A note of a staged
    // item that had lost its owner would take the other branch and be reported as not found.
    if (ownerStaged(note))
        forget(note);
    else
        leave(m_comments, note);
}

ktComment* VlmDB::findComment(int nid) const
{
    return lookup(m_comments, nid);
}

ktComment* VlmDB::commentById(int nid) const
{
    ktComment* note = lookup(m_comments, nid);
    if (!note)
        VLM_FAIL(QStringLiteral("id not found %1").arg(nid));
    return note;
}

void VlmDB::registerImage(ktImageAttachment* img, bool ownerExpected)
{
    if (ownerExpected && !img->ownerItem())
        VLM_FAIL(QStringLiteral("expected image owner"));
    if (!ownerStaged(img))
        enter(m_images, img);
}

void VlmDB::unregisterImage(ktImageAttachment* img)
{
    if (ownerStaged(img))
        forget(img);
    else
        leave(m_images, img);
}

ktImageAttachment* VlmDB::findImage(int imId) const
{
    return lookup(m_images, imId);
}

void VlmDB::registerLink(ktLink* link)
{
    if (!ownerStaged(link))
        enter(m_links, link);
}

void VlmDB::unregisterLink(ktLink* link)
{
    if (ownerStaged(link))
        forget(link);
    else
        leave(m_links, link);
}

ktLink* VlmDB::findLink(int dlid) const
{
    return lookup(m_links, dlid);
}

void VlmDB::registerWord(dbp::Word* word)
{
    // No staging test here, unlike items and their attachments: a word can be found by its id as
    // soon as it is registered.
    enter(m_words, word);
}

void VlmDB::unregisterWord(dbp::Word* word)
{
    leave(m_words, word);
}

dbp::Word* VlmDB::wordById(int wid) const
{
    dbp::Word* word = lookup(m_words, wid);
    if (!word)
        VLM_FAIL(QStringLiteral("id not found %1").arg(wid));
    return word;
}

void VlmDB::registerWordGroup(dbp::WordGroup* group)
{
    enter(m_wordGroups, group);
}

void VlmDB::unregisterWordGroup(dbp::WordGroup* group)
{
    leave(m_wordGroups, group);
}

dbp::WordGroup* VlmDB::findWordGroup(int wgid) const
{
    return lookup(m_wordGroups, wgid);
}

namespace {
// The silent counterpart of leave. It too compares the pointer, so an object whose id now belongs
// to another does not remove that other's entry.
template <class T>
void quietLeave(std::unordered_map<int, T*>& map, T* obj)
{
    const auto it = map.find(obj->id());
    if (it != map.end() && it->second == obj)
        map.erase(it);
}
} // namespace

void VlmDB::forget(ktItem* item) { quietLeave(m_items, item); }
void VlmDB::forget(ktComment* note) { quietLeave(m_comments, note); }
void VlmDB::forget(ktImageAttachment* img) { quietLeave(m_images, img); }
void VlmDB::forget(ktLink* link) { quietLeave(m_links, link); }
void VlmDB::forget(dbp::Word* word) { quietLeave(m_words, word); }
void VlmDB::forget(dbp::WordGroup* group) { quietLeave(m_wordGroups, group); }

void VlmDB::clearMaps()
{
    // Nothing is released here. An object still bound to the database would be reported as not
    // found when it unregisters later, which is why objects are detached beforehand.
    m_items.clear();
    m_comments.clear();
    m_images.clear();
    m_links.clear();
    m_words.clear();
    m_wordGroups.clear();
}

RootTopic* dataRootTopic()
{
    VlmDB* db = dbp::dataDB();
    // A missing data database ends in the same exception as a database without a root, so callers
    // have one case to handle.
    if (!db)
        throwNoRoot();
    return db->root();
}
