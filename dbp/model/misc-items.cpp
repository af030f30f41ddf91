// Tool items and the registry-record base.
#include "model/misc-items.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/meta-utils.h"

#include <QPixmap>
#include <QSqlQuery>

// Provides inert defaults for tool items and the shared saving logic of registry records. A
// changed key or position is only flagged through requestPersistance; persist later turns the
// flags into the subclass's SQL statements, runs them and clears them. It then renumbers the
// children if needed and saves them in turn. Operations that make no sense for a record report a
// failure and do nothing else.
#define VLM_UNIT "misc-items"

snc::cit_base* ktToolItem::newInstance() const
{
    VLM_FAIL(QStringLiteral("unsupported"));
    return nullptr;
}

QPixmap ktToolItem::expandIcon() const
{
    return QPixmap();
}

QPixmap ktToolItem::typeIcon() const
{
    return QPixmap();
}

namespace dbp {

void persistant::assignContent(const snc::cit_base*)
{
    VLM_FAIL(QStringLiteral("NA"));
}

snc::cit_base* persistant::newInstance() const
{
    VLM_FAIL(QStringLiteral("NA"));
    return nullptr;
}

void persistant::setTitle(const QString&)
{
    VLM_FAIL(QStringLiteral("NA"));
}

bool persistant::kill()
{
    VLM_FAIL(QStringLiteral("NA"));
    return false;
}

void persistant::ensureImagesLoaded()
{
    VLM_FAIL(QStringLiteral("NA"));
}

void persistant::ensureCommentsLoaded()
{
    VLM_FAIL(QStringLiteral("NA"));
}

// The new key is kept in memory even if the class does not store np_PINDEX; in that case only the
// request is refused and reported.
void persistant::setPindex(int key)
{
    m_key = key;
    requestPersistance(snc::np_PINDEX);
}

bool persistant::checkRecordKind(int kind) const
{
    if (!supportsPersistanceKind(kind)) {
        VLM_FAIL(QStringLiteral("unsupported persistance type %1").arg(kind));
        return false;
    }
    if (kind != snc::np_PINDEX && kind != snc::np_POS) {
        VLM_FAIL(QStringLiteral("provided invalid persistance enum"));
        return false;
    }
    return true;
}

void persistant::requestPersistance(int kind)
{
    if (checkRecordKind(kind))
        cit_primitive::requestPersistance(kind);
}

void persistant::clearPersistanceRequest(int kind)
{
    if (checkRecordKind(kind))
        clearPersistance(kind);
}

bool persistant::isPersistanceRequested(int kind) const
{
    return checkRecordKind(kind) && cit_primitive::isPersistanceRequested(kind);
}

bool persistant::runStatement(const QString& sql)
{
    VlmDB* db = dbp::dataDB();
    if (!db) {
        VLM_FAIL(QStringLiteral("expected dataDB"));
        return false;
    }
    QSqlQuery q(db->connection());
    return dbp::runQuery(q, sql);
}

bool persistant::persist(int, int)
{
    if (m_recordId != 0 && m_recordId != -1) {
        // The support test must come first, because isPersistanceRequested reports a failure for a
        // kind the class does not store. A failed statement returns before the flags are cleared,
        // so the request stays pending, and the children are not visited.
        if (supportsPersistanceKind(snc::np_POS) && isPersistanceRequested(snc::np_POS)) {
            if (!runStatement(positionStatement()))
                return false;
            // The position statement stores owner and key together, so a pending key request is
            // settled too and the block below does not write it again. clearPersistance is called
            // directly because clearPersistanceRequest would report a class that does not store
            // np_PINDEX.
            clearPersistance(snc::np_PINDEX);
            clearPersistance(snc::np_POS);
        }
        if (supportsPersistanceKind(snc::np_PINDEX) && isPersistanceRequested(snc::np_PINDEX)) {
            if (!runStatement(pindexStatement()))
                return false;
            clearPersistance(snc::np_PINDEX);
        }
    }
    bool ok = true;
    if (!m_children.empty()) {
        // Renumbering has to come before the loop: setPindex on a record flags its new key, and
        // the loop then writes it.
        if (needsPindexRebalance(m_children))
            rebalancePindex(m_children);
        for (snc::cit* c : m_children) {
            persistant* p = dynamic_cast<persistant*>(c);
            if (!p) {
                VLM_FAIL(QStringLiteral("expected dbp::persistant object"));
                continue;
            }
            // Children with id 0 or -1 are skipped without affecting the result. A child that
            // fails makes the result false, but its siblings are still saved.
            if (p->id() != 0 && p->id() != -1 && !p->ensurePersistant(0, ktItem::pf_ALL))
                ok = false;
        }
    }
    return ok;
}

} // namespace dbp
