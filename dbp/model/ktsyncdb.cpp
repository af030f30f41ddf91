// The root topic and the database's own sync record and history.
#include "model/ktsyncdb.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"

#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

// Holds a database's sync descriptor, the id of its stored record and the last sync time per other
// database. Loading goes through setupDB_SyncHistory, whose query form collects the rows and hands
// them to the vector form. Where no record exists, ensureRootRecord initialises the descriptor
// first and then inserts the row. storeSiblingHistory can write only after both roots have a
// record id and a database id. In these checks a record id of 0 or -1 means that there is no
// record.
#define VLM_UNIT "ktsyncdb"

RootTopic::RootTopic(snc::cit* wordGroupRoot) : m_cdb(this, wordGroupRoot) {}

RootTopic::~RootTopic() = default;

QString RootTopic::typeName() const
{
    return QStringLiteral("SyncDB");
}

QString RootTopic::title() const
{
    return QStringLiteral("My Data");
}

void RootTopic::setTitle(const QString&)
{
    VLM_FAIL(QStringLiteral("can't change title of synchronization object"));
}

// Each result is taken before the two are combined, so the word groups are saved even when the
// topic fails. Joining the calls directly with && would skip them. Without a word group root the
// topic alone decides the result.
bool RootTopic::persist(int depth, int flags)
{
    const bool topicOk = ktTopic::persist(depth, flags);
    const bool groupsOk = !m_cdb.wordGroupRoot || m_cdb.wordGroupRoot->ensurePersistant(depth, flags);
    return topicOk && groupsOk;
}

QString RootTopic::syncCountersText() const
{
    if (!m_cdb.isValid())
        return QStringLiteral("####");
    return QStringLiteral("(%1/%2)").arg(quint32(m_cdb.db_id)).arg(quint32(m_cdb.mdc));
}

qint64 RootTopic::lastSyncTime(int otherDbId) const
{
    const auto it = m_lastSyncTimes.find(otherDbId);
    return it == m_lastSyncTimes.end() ? 0 : it->second;
}

// A reload replaces the earlier sync times. If two rows name the same syncedDbId, the later one
// wins in both maps. An invalid recordOid is reported, yet loading goes on and the id is stored as
// given.
void RootTopic::setupDB_SyncHistory(int recordOid, int databaseId, int modCounter,
                                    const std::vector<HistoryRow>& rows)
{
    qCDebug(vlmLog) << "<<=== setupDB_SyncHistory" << recordOid << databaseId << modCounter;
    if (recordOid == 0 || recordOid == -1)
        VLM_FAIL(QStringLiteral("expected valid DBID"));
    m_recordOid = recordOid;
    std::map<int, int> history;
    m_lastSyncTimes.clear();
    for (const HistoryRow& r : rows) {
        history[r.syncedDbId] = r.syncedMdc;
        m_lastSyncTimes[r.syncedDbId] = r.lastSyncTime;
    }
    m_cdb.setup(databaseId, modCounter, history);
    if (!m_cdb.isValid())
        VLM_FAIL(QStringLiteral("loaded invalid SDB"));
}

void RootTopic::setupDB_SyncHistory(int recordOid, int databaseId, int modCounter, QSqlQuery& historyRows)
{
    std::vector<HistoryRow> rows;
    while (historyRows.next()) {
        HistoryRow r;
        r.syncedDbId = dbp::sqlInt(historyRows.value(0));
        r.syncedMdc = dbp::sqlInt(historyRows.value(1));
        bool ok = false;
        const qint64 t = historyRows.value(2).toLongLong(&ok);
        // A time that does not convert becomes 0, which is also what lastSyncTime returns for a
        // database without an entry.
        r.lastSyncTime = ok ? t : 0;
        rows.push_back(r);
    }
    setupDB_SyncHistory(recordOid, databaseId, modCounter, rows);
}

bool RootTopic::ensureRootRecord()
{
    if (!m_cdb.isValid()) {
        m_cdb.init();
        qCDebug(vlmLog).noquote() << "initialized DB" << syncCountersText();
    }
    if (m_recordOid != 0 && m_recordOid != -1)
        return true;
    qCDebug(vlmLog) << "creating RootRecord..";
    if (!m_dataDb) {
        VLM_FAIL(QStringLiteral("expected valid m_data_db pointer"));
        return false;
    }
    // The record id is kept only once the row exists: otherwise a failed
    // insert would count as done and the next load would find no record.
    m_recordOid = 1;
    const bool ok = m_dataDb->createRootSyncRecord(this);
    // Going back to -1 lets the next call get past the early return above and try the insert
    // again.
    if (!ok)
        m_recordOid = -1;
    return ok;
}

bool RootTopic::storeSiblingHistory(RootTopic* otherRoot)
{
    if (!m_dataDb) {
        VLM_FAIL(QStringLiteral("expected valid m_data_db pointer"));
        return false;
    }
    if (m_recordOid == 0 || m_recordOid == -1) {
        VLM_FAIL(QStringLiteral("expected valid oid: %1").arg(m_recordOid));
        return false;
    }
    if (!otherRoot || otherRoot->m_recordOid == 0 || otherRoot->m_recordOid == -1) {
        VLM_FAIL(QStringLiteral("expected valid oid"));
        return false;
    }
    if (!snc::cdb::isSet(m_cdb.db_id)) {
        VLM_FAIL(QStringLiteral("expected valid SDB id:%1").arg(m_cdb.db_id));
        return false;
    }
    if (!snc::cdb::isSet(otherRoot->m_cdb.db_id)) {
        VLM_FAIL(QStringLiteral("expected valid SDB id:%1").arg(otherRoot->m_cdb.db_id));
        return false;
    }
    // The entry is looked up and not created, so the other database's counter must already be in
    // m_cdb.history. Only this database's side is passed on for writing; the other direction takes
    // a call on otherRoot.
    const auto it = m_cdb.history.find(otherRoot->m_cdb.db_id);
    if (it == m_cdb.history.end()) {
        VLM_FAIL(QStringLiteral("history entry for sibling SDB not found."));
        return false;
    }
    return dbp::storeSyncHistory(this, it->first, it->second, m_dataDb->connection());
}
