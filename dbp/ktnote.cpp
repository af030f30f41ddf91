// Notes: record, row binding, persistence and copies.
#include "ktnote.h"

#include "diag.h"
#include "ktitem.h"
#include "persistence.h"
#include "vlm-db.h"

#define VLM_UNIT "ktnote"

ktComment::ktComment(const QString& html, const QString& plainText) : m_html(html), m_plain(plainText) {}

ktComment::ktComment(const ktComment* source)
{
    assignContent(source);
    // copyAttachments reads this pointer to find which copied picture a caption belongs to.
    m_cloneSource = source;
}

ktComment::~ktComment()
{
    if (m_nid != -1 && m_nid != 0 && m_dataDb)
        m_dataDb->unregisterComment(this);
}

void ktComment::assignContent(const snc::cit_base* source)
{
    const ktComment* o = dynamic_cast<const ktComment*>(source);
    // Also taken for a null source; the note then keeps its old texts and requests nothing.
    if (!o) {
        VLM_FAIL(QStringLiteral("expected comment"));
        return;
    }
    m_html = o->m_html;
    m_plain = o->m_plain;
    requestPersistance(snc::np_CONTENT);
}

void ktComment::setTitle(const QString&)
{
    VLM_FAIL(QStringLiteral("NA"));
}

ktItem* ktComment::ownerItem() const
{
    return dynamic_cast<ktItem*>(m_owner);
}

bool ktComment::kill()
{
    ktItem* o = ownerItem();
    return o && o->removeComment(this, true);
}

void ktComment::setPindex(int key)
{
    m_nindex = key;
    // Only a request: the key reaches the row when ensurePersistant next runs and finds np_PINDEX
    // set.
    requestPersistance(snc::np_PINDEX);
}

void ktComment::setText(const QString& html, const QString& plainText)
{
    // Both forms are compared, so a change of formatting alone still counts, while setting the
    // same text again does not mark the note as modified.
    if (html == m_html && plainText == m_plain)
        return;
    m_html = html;
    m_plain = plainText;
    dbp::setCommentSyncModified(this, dbp::mk_NOTE_TEXT);
}

QString ktComment::shortText() const
{
    // Cut first, then collapsed, so the result can be much shorter than 80 characters: 79 blanks
    // followed by "abc" give "a".
    return m_plain.left(80).simplified();
}

void ktComment::setDbRecord(VlmDB* db, int nid)
{
    m_dataDb = db;
    m_nid = nid;
    if (m_nid != -1 && m_nid != 0 && db)
        db->registerComment(this);
}

bool ktComment::ensurePersistant()
{
    ktItem* o = ownerItem();
    VlmDB* db = o ? o->dataDb() : nullptr;
    if (!db) {
        VLM_FAIL(QStringLiteral("expected owner with DB ") + toDebugString());
        return false;
    }
    // A note without a row is inserted and the call ends there. A stored one writes the requested
    // parts in a fixed order, and the first failure returns before the later parts are tried.
    if (m_nid == -1 || m_nid == 0)
        return dbp::storeNewComment(db, this);
    QSqlDatabase& c = db->connection();
    if (isPersistanceRequested(snc::np_CONTENT) && !dbp::updateCommentAtomicContent(this, c))
        return false;
    if (isPersistanceRequested(snc::np_POS) && !dbp::updateCommentPOS(this, c))
        return false;
    if (isPersistanceRequested(snc::np_PINDEX) && !dbp::updateCommentPIndex(this, c))
        return false;
    if (isPersistanceRequested(snc::np_SYNC) && !dbp::updateCommentSyncInfo(this, c))
        return false;
    return true;
}
