// Dependency links: record, loaded rows, persistence, the sync copy and the
// creation of a link between two items.
#include "model/ktlink.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "model/ktitem.h"

#include <QSqlQuery>
#include <QVariant>

#define VLM_UNIT "ktlink"

// Defined here: the tree layer knows items only by name.
ktItem* snc::dlink::dependItem() const
{
    return dynamic_cast<ktItem*>(m_target);
}

ktLink::ktLink() = default;

ktLink::ktLink(snc::cit* dependItem)
{
    if (!dependItem)
        VLM_FAIL(QStringLiteral("expected depend object"));
    else
        setDependItem(dependItem);
}

ktLink::ktLink(ktItem* owner, VlmDB* db, const QSqlQuery& row, ktItem* dependItem)
{
    if (!dependItem)
        VLM_FAIL(QStringLiteral("expected depend object"));
    else
        setDependItem(dependItem);
    m_dlid = dbp::sqlInt(row.value(0));
    m_syid = row.value(3).toString();
    m_mdc = dbp::sqlInt(row.value(4));
    m_dataDb = db;
    if (m_dlid != -1 && db)
        db->registerLink(this);
    if (owner)
        // A stored link is taken as it is: the rules hold for new links
        // only. Dropped from memory while its row stays, it would be gone on
        // this side only, and the next merge would delete it on the other.
        owner->appendStoredLink(this);
}

ktLink::~ktLink()
{
    // The same test as the registration: a row id 0 was registered too.
    if (m_dlid != -1 && m_dataDb)
        m_dataDb->unregisterLink(this);
}

void ktLink::assignContent(const snc::cit_base* source)
{
    // A fresh sync copy has no owner yet; the merge sets its predecessor.
    if (!m_owner)
        return;
    const ktLink* other = dynamic_cast<const ktLink*>(source);
    if (!other) {
        VLM_FAIL(QStringLiteral("expected link %1").arg(source ? source->toDebugString() : QString()));
        return;
    }
    const ktItem* theirs = other->dependItem();
    if (!theirs) {
        VLM_FAIL(QStringLiteral("expected dependant"));
        return;
    }
    const snc::cdb* db = syncDB();
    if (!db) {
        VLM_FAIL(QStringLiteral("expected SYNC DB"));
        return;
    }
    snc::cit* ours = db->findBySyid(theirs->syid());
    if (!ours) {
        VLM_FAIL(QStringLiteral("failed to locate our DB dependant"));
        return;
    }
    setDependItem(ours);
    requestPersistance(snc::np_CONTENT);
    m_owner->linksChanged();
}

void ktLink::setTitle(const QString&)
{
    VLM_FAIL(QStringLiteral("NA"));
}

ktItem* ktLink::ownerItem() const
{
    return dynamic_cast<ktItem*>(m_owner);
}

bool ktLink::kill()
{
    ktItem* o = ownerItem();
    if (!o) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return false;
    }
    return o->removeLink(this, true);
}

void ktLink::setPindex(int key)
{
    if (!m_owner) {
        VLM_FAIL(QStringLiteral("expected valid owner"));
        return;
    }
    m_linkIndex = key;
    if (supportsPersistance(snc::np_PINDEX))
        requestPersistance(snc::np_PINDEX);
}

void ktLink::setDbRecord(VlmDB* db, int dlid)
{
    attachment::checkBinding(VLM_UNIT, this, db, QStringLiteral("expected owner"));
    m_dataDb = db;
    m_dlid = dlid;
    if (m_dlid != -1 && db)
        db->registerLink(this);
}

bool ktLink::persist()
{
    VlmDB* db = attachment::storeDb(VLM_UNIT, this);
    if (!db)
        return false;
    if (!dbp::isStoredId(m_dlid))
        return dbp::storeNewLink(db, this);
    // Order and position are refused by supportsPersistance: content and
    // sync information are all a link row has.
    static const attachment::RowWriters<ktLink> writers{dbp::updateLinkAtomicContent, nullptr, nullptr,
                                                        dbp::updateLinkSyncInfo};
    return attachment::writePendingRequests(this, db->connection(), writers);
}

ktLink* ktLink::linkItems(ktItem* owner, ktItem* predecessor, bool tellUser)
{
    if (!owner || !predecessor) {
        VLM_FAIL(QStringLiteral("expected owner and predecessor"));
        return nullptr;
    }
    auto* link = new ktLink(predecessor);
    if (!owner->canAcceptLink(link) || !owner->addLink(link)) {
        link->release();
        if (tellUser)
            dbp::message_box(QStringLiteral("Can't add link to '%1'. Selected item directly or indirectly depens on "
                                            "source. Cycle links not allowed.")
                                 .arg(predecessor->title()));
        return nullptr;
    }
    if (!owner->ensurePersistant(0, ktItem::pf_LINKS) && !dbp::isStoredId(link->id())) {
        // A link without its row would be gone at the next start.
        VLM_FAIL(QStringLiteral("failed to store link ") + link->toDebugString());
        if (!owner->removeLink(link, true))
            VLM_FAIL(QStringLiteral("failed to drop the unstored link"));
        if (tellUser)
            dbp::message_box(QStringLiteral("Failed to store the link to '%1'.").arg(predecessor->title()));
        return nullptr;
    }
    if (owner->isProjectMember())
        owner->recalcProject();
    return link;
}

void ktLink::detachDataDb()
{
    if (m_dataDb)
        m_dataDb->forget(this);
    m_dataDb = nullptr;
}

void ktLink::rebindRow(VlmDB* db, int id)
{
    m_dataDb = db;
    m_dlid = id;
    if (db)
        db->registerLink(this);
}

void ktLink::unbindRow(VlmDB* former)
{
    if (m_dataDb)
        m_dataDb->forget(this);
    m_dlid = -1;
    m_dataDb = former;
}
