// Dependency links: record, row binding and persistence.
#include "ktlink.h"

#include "diag.h"
#include "ktitem.h"
#include "persistence.h"
#include "vlm-db.h"

#define VLM_UNIT "ktlink"

// A null item leaves the link without a target; title() is then empty.
ktLink::ktLink(snc::cit* dependItem)
{
    if (dependItem)
        setDependItem(dependItem);
}

ktLink::~ktLink()
{
    // The same test as in setDbRecord: -1 and 0 both mean no row, so a link that was never
    // registered is not unregistered.
    if (m_dlid != -1 && m_dlid != 0 && m_dataDb)
        m_dataDb->unregisterLink(this);
}

// Copies nothing: a copied link gets its target through the constructor, as copyLinksAndExtensions
// does.
void ktLink::assignContent(const snc::cit_base*) {}

QString ktLink::title() const
{
    return m_target ? m_target->title() : QString();
}

ktItem* ktLink::ownerItem() const
{
    return dynamic_cast<ktItem*>(m_owner);
}

bool ktLink::kill()
{
    ktItem* o = ownerItem();
    return o && o->removeLink(this, true);
}

void ktLink::setDbRecord(VlmDB* db, int dlid)
{
    m_dataDb = db;
    m_dlid = dlid;
    if (m_dlid != -1 && m_dlid != 0 && db)
        db->registerLink(this);
}

bool ktLink::ensurePersistant()
{
    ktItem* o = ownerItem();
    VlmDB* db = o ? o->dataDb() : nullptr;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected owner with DB ") + toDebugString());
        return false;
    }
    // Without a row the link goes to the insert and the requests below are not looked at; with
    // one, the first failed update ends the call.
    if (m_dlid == -1 || m_dlid == 0)
        return dbp::storeNewLink(db, this);
    QSqlDatabase& c = db->connection();
    if (isPersistanceRequested(snc::np_CONTENT) && !dbp::updateLinkAtomicContent(this, c))
        return false;
    if (isPersistanceRequested(snc::np_SYNC) && !dbp::updateLinkSyncInfo(this, c))
        return false;
    return true;
}
