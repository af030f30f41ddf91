#pragma once
// Extensions of outline items: the task detail of any item, the project root
// of a project topic with its computed schedule, and the code root of a
// topic that mirrors a folder. They have no row id of their own: their rows
// are keyed by the owner item's id.

#include "model/held-item.h"
#include "snc/snc-tree.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <set>
#include <vector>

class QSqlQuery;
class VlmDB;
class ktItem;
class ktTopic;

namespace dbp {
// Told, in the GUI thread, of each change noted by a project (see
// ktPrjRoot::noteChange); the outline window registers it to bring its
// open plan views up to date. Without one nothing is shown.
using PlanChangeListener = std::function<void(ktTopic* project)>;
void setPlanChangeListener(PlanChangeListener listener);
// The schedule of the item's project computed again when it is stale;
// nothing for an item in no project.
void ensureScheduleOf(const ktItem* item);
} // namespace dbp

// Common part: the owner item and whether the extension has its row.
class ktExtension : public snc::extension {
public:
    bool isStored() const { return m_stored; }
    void setStored(bool on) { m_stored = on; }
    // Binds the extension to its row in db (checked against the owner's
    // database) and marks it stored.
    void setDbRecord(VlmDB* db);
    virtual int ownerId() const;
    ktItem* ownerItem() const;

protected:
    bool persist() override;
    // The writers of the extension's table.
    virtual bool storeNew() = 0;
    virtual bool writeContent() = 0;
    virtual bool writeSyncInfo() = 0;

    bool m_stored = false;
};

class ktPrjExt : public ktExtension {
public:
    // The longest task a duration may name, in working days (about 380
    // years): far beyond any plan, well inside the dates a schedule
    // computes.
    static constexpr double kMaxDurationDays = 100000.0;
    // From 0 to kMaxDurationDays and a finite number.
    static bool isValidDuration(double days) { return days >= 0.0 && days <= kMaxDurationDays; }

    explicit ktPrjExt(ktItem* owner = nullptr);
    // Reads a row of "SELECT oid, duration, cost, mdc FROM vlm_prj_details"
    // and attaches the detail to owner; null (nothing kept) when the owner
    // already has one.
    static ktPrjExt* loadFromRow(ktItem* owner, VlmDB* db, const QSqlQuery& row);

    void assignContent(const snc::extension* source) override;
    snc::extension* newInstance() const override { return new ktPrjExt; }
    int extensionType() const override { return snc::ext_PRJ_DETAIL; }
    QString typeName() const override { return QStringLiteral("prj-detail"); }

    double duration() const { return m_duration; }
    double cost() const { return m_cost; }
    void setDuration(double days);
    void setCost(double cost);

protected:
    bool storeNew() override;
    bool writeContent() override;
    bool writeSyncInfo() override;

private:
    double m_duration = 1.0;
    double m_cost = 0.0;
};

class ktPrjRoot : public ktExtension {
public:
    explicit ktPrjRoot(ktTopic* owner = nullptr);
    ~ktPrjRoot() override;
    // Reads a row of "SELECT oid, start_time, mdc, budget FROM vlm_prj" and
    // attaches the root to topic; null (nothing kept) when it has one.
    static ktPrjRoot* loadFromRow(ktTopic* topic, VlmDB* db, const QSqlQuery& row);

    void assignContent(const snc::extension* source) override;
    snc::extension* newInstance() const override { return new ktPrjRoot; }
    int extensionType() const override { return snc::ext_PRJ_ROOT; }
    QString typeName() const override { return QStringLiteral("prj-root"); }

    // --- stored values ---
    QDateTime startTime() const { return m_startTime; }
    double budget() const { return m_budget; }
    // The date part of the start time; the time of day stays.
    void setStartDate(const QDate& date);
    void setBudget(double budget);

    // --- the schedule ---
    // Recomputes the dates of every item of the project, the project's
    // start, duration, span and task list.
    void recalcSchedule();
    // Something a plan of the project shows changed. Counted, so that a
    // view can tell it drew an older state; the schedule is computed again
    // before the project is next shown (ensureSchedule), not at every
    // change: a sync or an import changes many items in a row. The
    // registered plan listener is told (GUI thread only).
    void noteChange();
    quint64 changeCount() const { return m_changes; }
    bool isScheduleStale() const { return m_scheduledAt != m_changes; }
    // Recomputes the schedule when a change came after its last run.
    void ensureSchedule();
    int recalcCount() const { return m_recalcCount; }
    // The Monday the schedule starts from.
    QDate projectStart() const { return m_projectStart; }
    // Calendar days covered by the project's topic.
    double duration() const { return m_duration; }
    // Days from the project start to the Sunday after its end, at least 30.
    double spanDays() const { return m_spanDays; }
    // The tasks of the last run in schedule order (latest finish first),
    // leaving out those deleted or moved out of the project since.
    std::vector<ktItem*> tasks() const;
    // Id of the item at which the last run met a dependency loop; -1 if none.
    int loopItemId() const { return m_loopItemId; }

    // The items whose schedule is being computed; a second push of the same
    // item is a dependency loop (false, and its id is kept).
    bool pushWalk(const ktItem* item);
    bool popWalk(const ktItem* item);
    int walkDepth() const { return int(m_walkStack.size()); }

protected:
    bool storeNew() override;
    bool writeContent() override;
    bool writeSyncInfo() override;

private:
    QDateTime m_startTime;
    double m_budget = 100.0;
    QDate m_projectStart;
    double m_duration = 0.0;
    double m_spanDays = 30.0;
    std::set<const ktItem*> m_walkStack;
    int m_loopItemId = -1;
    // Held: a task may be deleted, recycled or moved out between two runs (a
    // failed run keeps the list), and views read the list at any time.
    std::vector<HeldItem> m_tasks;
    int m_recalcCount = 0;
    quint64 m_changes = 0;
    quint64 m_scheduledAt = 0;
};

class ktCodeRoot : public ktExtension {
public:
    explicit ktCodeRoot(ktTopic* owner = nullptr, const QString& path = QString(),
                        const QString& filesFilter = QString());
    ~ktCodeRoot() override;
    // Reads a row of "SELECT oid, sync_time, path, mdc, files_filter FROM
    // vlm_cprj" and attaches the root to topic; null (nothing kept) when it
    // has one.
    static ktCodeRoot* loadFromRow(ktTopic* topic, VlmDB* db, const QSqlQuery& row);

    void assignContent(const snc::extension* source) override;
    snc::extension* newInstance() const override { return new ktCodeRoot; }
    int extensionType() const override { return snc::ext_CODE_ROOT; }
    QString typeName() const override { return QStringLiteral("Code-root"); }

    QString path() const { return m_path; }
    QString filesFilter() const { return m_filesFilter; }
    QDateTime syncTime() const { return m_syncTime; }
    // The code folder was synchronised now.
    void updateSyncTime();
    // Puts back the sync time and counter the file holds, unrecorded: the
    // sync that set them was refused.
    void restoreSyncTime(const QDateTime& time, int mdc);

protected:
    bool storeNew() override;
    bool writeContent() override;
    bool writeSyncInfo() override;

private:
    QDateTime m_syncTime;
    QString m_path;
    QString m_filesFilter;
};
