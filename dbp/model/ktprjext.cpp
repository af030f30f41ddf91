// Task details, project roots and code roots: construction from defaults
// and rows, setters, copies during a sync and persistence. The schedule
// itself is computed in ktschedule.cpp.
#include "model/ktprjext.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "model/ktfolder.h"

#include <QSqlQuery>
#include <QVariant>
#include <cmath>

// Keeps task, project and code-root values in memory and decides when and how they reach their
// table rows. Loading goes through extensionFromRow, which creates the object, marks it stored,
// fills its fields and attaches it to the owner. Saving goes through persist, which checks the
// owner and its database, then picks an insert or an update and leaves the SQL to the dbp
// functions through each class's three writers. The stored flag steers both persist and the
// setters: a change to a stored extension is recorded at once, while a new one keeps it in memory
// until it is inserted.
#define VLM_UNIT "ktprjext"

// --- common part --------------------------------------------------------------

ktItem* ktExtension::ownerItem() const
{
    return dynamic_cast<ktItem*>(m_owner);
}

// The owner's id keys the extension's row; -1 stands for no owner or an owner that is not a
// ktItem.
int ktExtension::ownerId() const
{
    const ktItem* o = ownerItem();
    return o ? o->id() : -1;
}

void ktExtension::setDbRecord(VlmDB* db)
{
    const ktItem* o = ownerItem();
    if (!o)
        VLM_FAIL(QStringLiteral("expected owner"));
    else if (!o->dataDb())
        VLM_FAIL(QStringLiteral("expected valid DB object"));
    else if (o->dataDb() != db)
        VLM_FAIL(QStringLiteral("inconsistant DB object pointer"));
    // From here on persist takes the update path instead of inserting a second row for the same
    // owner.
    m_stored = true;
}

bool ktExtension::persist()
{
    // A stored extension with neither content nor sync request has nothing to write, which counts
    // as success. A new one goes on whatever is requested, since it has no row yet.
    if (m_stored && !isPersistanceRequested(snc::np_CONTENT) && !isPersistanceRequested(snc::np_SYNC))
        return true;
    // Stored or new, the row is written through the owner's database.
    const ktItem* o = ownerItem();
    if (!o) {
        VLM_FAIL(QStringLiteral("expected owner: %1").arg(toDebugString()));
        return false;
    }
    if (!o->dataDb()) {
        VLM_FAIL(QStringLiteral("expected data DB: %1").arg(toDebugString()));
        return false;
    }
    if (m_stored) {
        // Content and sync info are requested separately, so one save may write both, content
        // first. If the content write fails, the sync info is not tried and the caller gets false.
        if (isPersistanceRequested(snc::np_CONTENT) && !writeContent())
            return false;
        if (isPersistanceRequested(snc::np_SYNC) && !writeSyncInfo())
            return false;
        return true;
    }
    return storeNew();
}

namespace {
// Needs an owner with a database. persist checks both before it calls a writer, so the writers
// below do not check again and should be reached through it.
QSqlDatabase& connectionOf(const ktExtension* e)
{
    return e->ownerItem()->dataDb()->connection();
}

// A stored duration in days, fraction included (half a day stays half a
// day); a value that is no finite number reads as 0.
double daysOf(const QVariant& v)
{
    const double d = v.toDouble();
    return std::isfinite(d) ? d : 0.0;
}

// Makes an extension of owner from its row: fill reads the columns, attach
// hands it to the owner (which releases it when it refuses). Null when the
// owner is missing or already has one of the kind.
template <class E, class Owner, class Fill, class IsFree, class Attach>
E* extensionFromRow(Owner* owner, VlmDB* db, Fill fill, IsFree isFree, Attach attach)
{
    if (!owner) {
        VLM_FAIL(QStringLiteral("expected owner"));
        return nullptr;
    }
    // The constructor sets the owner, which setDbRecord needs for its checks, so the object is
    // bound before it is attached.
    auto* ext = new E(owner);
    ext->setDbRecord(db);
    // fill assigns the fields directly. The setters would record a change here, because the
    // extension already counts as stored.
    fill(ext);
    // Must be asked before attach, since afterwards the owner has an extension in either case.
    // With a second row for one owner, free is false, attach refuses and releases the new object,
    // and the caller gets null instead of the older extension.
    const bool free = isFree(owner);
    E* attached = attach(owner, ext);
    return free ? attached : nullptr;
}

} // namespace

// --- task detail --------------------------------------------------------------

ktPrjExt::ktPrjExt(ktItem* owner)
{
    m_owner = owner;
}

ktPrjExt* ktPrjExt::loadFromRow(ktItem* owner, VlmDB* db, const QSqlQuery& row)
{
    // The lambda is written inside the member function because that gives it access to the private
    // fields, which the shared template lacks. Column 0 is the owner id, so values start at column
    // 1.
    return extensionFromRow<ktPrjExt>(
        owner, db,
        [&row](ktPrjExt* e) {
            e->m_duration = daysOf(row.value(1));
            e->m_cost = row.value(2).toDouble();
            e->m_mdc = dbp::sqlInt(row.value(3));
        },
        [](ktItem* o) { return !o->prjExt(); }, [](ktItem* o, ktPrjExt* e) { return o->setPrjExt(e); });
}

void ktPrjExt::assignContent(const snc::extension* source)
{
    const ktPrjExt* o = dynamic_cast<const ktPrjExt*>(source);
    if (!o) {
        VLM_FAIL(QStringLiteral("expected prj extension %1").arg(source ? source->toDebugString() : QString()));
        return;
    }
    m_duration = o->m_duration;
    m_cost = o->m_cost;
    requestPersistance(snc::np_CONTENT);
}

// Takes the value as given; the range test is isValidDuration, which the caller has to apply.
void ktPrjExt::setDuration(double days)
{
    m_duration = days;
    if (m_stored)
        dbp::setPrjExtSyncModified(this, dbp::mk_TASK_DURATION);
}

void ktPrjExt::setCost(double cost)
{
    // Differences below 0.001 count as no change, which spares a write for rounding noise. The
    // comparison is with the kept value, so small steps add up: from 10.0, a call with 10.0006 is
    // ignored, but a following 10.0012 is taken.
    if (qAbs(cost - m_cost) < 0.001)
        return;
    m_cost = cost;
    if (m_stored)
        dbp::setPrjExtSyncModified(this, dbp::mk_TASK_COST);
}

bool ktPrjExt::storeNew()
{
    return dbp::storeNewTaskDetails(ownerItem()->dataDb(), this);
}

bool ktPrjExt::writeContent()
{
    return dbp::updateTaskAtomicContent(this, connectionOf(this));
}

bool ktPrjExt::writeSyncInfo()
{
    return dbp::updateTaskSyncInfo(this, connectionOf(this));
}

// --- project root -------------------------------------------------------------

ktPrjRoot::ktPrjRoot(ktTopic* owner)
{
    m_owner = owner;
}

ktPrjRoot::~ktPrjRoot() = default;

ktPrjRoot* ktPrjRoot::loadFromRow(ktTopic* topic, VlmDB* db, const QSqlQuery& row)
{
    return extensionFromRow<ktPrjRoot>(
        topic, db,
        [&row](ktPrjRoot* e) {
            e->m_startTime = dbp::sqlTime(row.value(1));
            e->m_mdc = dbp::sqlInt(row.value(2));
            e->m_budget = row.value(3).toDouble();
        },
        [](ktTopic* o) { return !o->hasPrjRoot(); }, [](ktTopic* o, ktPrjRoot* e) { return o->setPrjRoot(e); });
}

void ktPrjRoot::assignContent(const snc::extension* source)
{
    const ktPrjRoot* o = dynamic_cast<const ktPrjRoot*>(source);
    if (!o) {
        VLM_FAIL(QStringLiteral("expected prj root %1").arg(source ? source->toDebugString() : QString()));
        return;
    }
    m_startTime = o->m_startTime;
    m_budget = o->m_budget;
    requestPersistance(snc::np_CONTENT);
}

void ktPrjRoot::setStartDate(const QDate& date)
{
    if (m_startTime.isValid())
        m_startTime.setDate(date);
    else
        m_startTime = QDateTime(date, QTime(0, 0));
    if (m_stored)
        dbp::setPrjRootSyncModified(this, dbp::mk_PRJ_START);
    // Comes after the new date is set, because a plan listener may be called from within and read
    // it. It also makes the schedule stale.
    noteChange();
}

void ktPrjRoot::setBudget(double budget)
{
    m_budget = budget;
    if (m_stored)
        dbp::setPrjRootSyncModified(this, dbp::mk_PRJ_BUDGET);
    noteChange();
}

bool ktPrjRoot::pushWalk(const ktItem* item)
{
    // A set, not an ordered stack: it answers whether the item is still being computed. If A
    // depends on B and B on A, the walk pushes A, then B, and the second push of A fails with A's
    // id kept. Items left behind by a failed run are cleared when recalcSchedule starts again.
    if (m_walkStack.insert(item).second)
        return true;
    m_loopItemId = item->id();
    return false;
}

bool ktPrjRoot::popWalk(const ktItem* item)
{
    // False means the item was not being walked, which the schedule step reports as a walk error.
    return m_walkStack.erase(item) > 0;
}

bool ktPrjRoot::storeNew()
{
    return dbp::storeNewProjectRoot(ownerItem()->dataDb(), this);
}

bool ktPrjRoot::writeContent()
{
    return dbp::updateProjectAtomicContent(this, connectionOf(this));
}

bool ktPrjRoot::writeSyncInfo()
{
    return dbp::updateProjectSyncInfo(this, connectionOf(this));
}

// --- code root ----------------------------------------------------------------

ktCodeRoot::ktCodeRoot(ktTopic* owner, const QString& path, const QString& filesFilter)
    : m_syncTime(dbp::currentDateTimeUtc()), m_path(path), m_filesFilter(filesFilter)
{
    // m_owner is an inherited member, so it cannot stand in the initialiser list above.
    m_owner = owner;
}

ktCodeRoot::~ktCodeRoot() = default;

ktCodeRoot* ktCodeRoot::loadFromRow(ktTopic* topic, VlmDB* db, const QSqlQuery& row)
{
    return extensionFromRow<ktCodeRoot>(
        topic, db,
        [&row](ktCodeRoot* e) {
            // Replaces the current time the constructor put in, so a loaded root shows its last
            // recorded sync.
            e->m_syncTime = dbp::sqlTime(row.value(1));
            e->m_path = row.value(2).toString();
            e->m_mdc = dbp::sqlInt(row.value(3));
            e->m_filesFilter = row.value(4).toString();
        },
        [](ktTopic* o) { return !o->hasCodeRoot(); }, [](ktTopic* o, ktCodeRoot* e) { return o->setCodeRoot(e); });
}

void ktCodeRoot::updateSyncTime()
{
    m_syncTime = dbp::currentDateTimeUtc();
    if (m_stored)
        dbp::setCodeRootSyncModified(this, dbp::mk_CODE_SYNC_TIME);
}

void ktCodeRoot::restoreSyncTime(const QDateTime& time, int mdc)
{
    // Set directly, as updateSyncTime would stamp the current time and record a change.
    m_syncTime = time;
    setMdc(mdc);
}

void ktCodeRoot::assignContent(const snc::extension* source)
{
    const ktCodeRoot* o = dynamic_cast<const ktCodeRoot*>(source);
    if (!o) {
        VLM_FAIL(QStringLiteral("expected prj extension %1").arg(source ? source->toDebugString() : QString()));
        return;
    }
    m_syncTime = o->m_syncTime;
    m_path = o->m_path;
    requestPersistance(snc::np_CONTENT);
}

bool ktCodeRoot::storeNew()
{
    return dbp::storeNewCodeRoot(ownerItem()->dataDb(), this);
}

bool ktCodeRoot::writeContent()
{
    return dbp::updateCodeRootAtomicContent(this, connectionOf(this));
}

bool ktCodeRoot::writeSyncInfo()
{
    return dbp::updateCodeRootSyncInfo(this, connectionOf(this));
}
