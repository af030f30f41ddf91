// The in-memory side of an open database: root topic and id maps.
#include "vlm-db.h"

#include "dbp-exception.h"
#include "diag.h"
#include "ktsyncdb.h"
#include "project.h"

#include <QtGlobal>

#define VLM_UNIT "vlm-db"

VlmDB::VlmDB() = default;

VlmDB::~VlmDB()
{
    // The tree forgets this database before it goes, so no destructor looks
    // for a map entry that is gone.
    setProjectManager(nullptr);
    // m_root is already null when the topic is released; a root() call from then on throws.
    if (RootTopic* r = detachRoot())
        r->release();
    clearMaps();
}

const snc::cdb* VlmDB::syncDB() const
{
    // root() throws when there is none, so no null pointer is dereferenced here.
    return root()->syncDB();
}

snc::cdb* VlmDB::syncDB()
{
    return root()->syncDB();
}

RootTopic* VlmDB::root() const
{
    if (!m_root) {
        qWarning("EXCEPTION: no root %s", qUtf8Printable(call_stack_text()));
        throw dbp_exception(dbp_exception::NoRootTopic);
    }
    return m_root;
}

void VlmDB::setRoot(RootTopic* root)
{
    // No reference is taken here, yet the old root is released, so the caller's reference passes
    // to the database. The new root is stored first: code reached from the release already sees
    // it.
    RootTopic* old = m_root;
    m_root = root;
    if (old && old != root)
        old->release();
}

// Returns the root unreleased; the caller has to release it, as the destructor does.
RootTopic* VlmDB::detachRoot()
{
    RootTopic* r = m_root;
    if (r)
        r->detachDataDb();
    m_root = nullptr;
    return r;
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

void VlmDB::registerItem(ktItem* item)
{
    // A second item with the same id takes over the entry. If A and then B register id 7,
    // unregistering A fails the identity test in unregisterItem and B stays mapped.
    m_items[item->id()] = item;
}

void VlmDB::unregisterItem(ktItem* item)
{
    // Looks up by the item's current id, so unregister an item before changing its id.
    const auto it = m_items.find(item->id());
    if (it == m_items.end() || it->second != item) {
        VLM_FAIL(QStringLiteral("id not found ") + item->toDebugString());
        return;
    }
    m_items.erase(it);
}

ktItem* VlmDB::itemById(int oid) const
{
    ktItem* item = findItem(oid);
    // A missing id is reported and null still returned; findItem is the silent form.
    if (!item)
        VLM_FAIL(QStringLiteral("id not found %1").arg(oid));
    return item;
}

ktItem* VlmDB::findItem(int oid) const
{
    const auto it = m_items.find(oid);
    return it == m_items.end() ? nullptr : it->second;
}

void VlmDB::clearMaps()
{
    m_items.clear();
}
