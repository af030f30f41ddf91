#pragma once
// The root topic of a database's tree: shown as "My Data", never moved,
// renamed or deleted, and the holder of the database's sync descriptor.

#include "model/ktfolder.h"

#include <map>
#include <vector>

class QSqlQuery;

class RootTopic : public ktTopic {
public:
    // One history row of the database's own sync record.
    struct HistoryRow {
        int syncedDbId = -1;
        int syncedMdc = -1;
        qint64 lastSyncTime = 0;
    };

    explicit RootTopic(snc::cit* wordGroupRoot = nullptr);
    ~RootTopic() override;

    QString typeName() const override;
    int id() const override { return 0; }
    QString title() const override;
    void setTitle(const QString& text) override;
    bool isSyncable() const override { return false; }
    bool isTitleEditable() const override { return false; }
    int otype() const override { return ot_ROOT; }
    bool canMoveTo(const ktTopic*) const override { return false; }
    bool hasParentTopic() const override { return false; }
    const snc::cdb* syncDB() const override { return &m_cdb; }
    snc::cdb* syncDB() override { return &m_cdb; }

    // "####" before the descriptor is valid, else "(db id/counter)".
    QString syncCountersText() const;

    // Loads the descriptor from the database's own record and its history
    // rows (synced_db_id, synced_mdc, last_sync_time).
    void setupDB_SyncHistory(int recordOid, int databaseId, int modCounter, const std::vector<HistoryRow>& rows);
    void setupDB_SyncHistory(int recordOid, int databaseId, int modCounter, QSqlQuery& historyRows);
    // Makes sure the descriptor is initialised and the record exists.
    bool ensureRootRecord();
    // Writes this database's history entry for the paired database.
    [[nodiscard]] bool storeSiblingHistory(RootTopic* otherRoot);

    int recordOid() const { return m_recordOid; }
    snc::cit* wordGroupRoot() const { return m_cdb.wordGroupRoot; }
    // Last sync time (seconds since 1970) with another database; 0 when none.
    qint64 lastSyncTime(int otherDbId) const;

protected:
    bool persist(int depth, int flags) override;

private:
    int m_recordOid = -1;
    snc::cdb m_cdb;
    std::map<int, qint64> m_lastSyncTimes;
};
