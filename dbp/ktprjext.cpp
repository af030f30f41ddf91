// Task details, project roots and code roots as far as items hold and store
// them.
#include "ktprjext.h"

#include "clock.h"
#include "diag.h"
#include "ktfolder.h"
#include "persistence.h"
#include "vlm-db.h"

#define VLM_UNIT "ktprjext"

// --- common part --------------------------------------------------------------

ktItem* ktExtension::ownerItem() const
{
    return dynamic_cast<ktItem*>(m_owner);
}

// -1 stands for no owner, or for an owner that is not a ktItem.
int ktExtension::ownerId() const
{
    const ktItem* o = ownerItem();
    return o ? o->id() : -1;
}

// Shared by the three extension kinds, which supply storeNew, writeContent and writeSyncInfo. A
// stored extension with nothing requested succeeds without a look at its owner; an unstored one
// needs an owner with a data DB before storeNew is called.
bool ktExtension::ensurePersistant()
{
    if (m_stored) {
        if (isPersistanceRequested(snc::np_CONTENT) && !writeContent())
            return false;
        if (isPersistanceRequested(snc::np_SYNC) && !writeSyncInfo())
            return false;
        return true;
    }
    const ktItem* o = ownerItem();
    if (!o) {
        VLM_FAIL(QStringLiteral("expected owner: %1").arg(toDebugString()));
        return false;
    }
    if (!o->dataDb()) {
        VLM_FAIL(QStringLiteral("expected data DB: %1").arg(toDebugString()));
        return false;
    }
    return storeNew();
}

namespace {
// Precondition: the extension has an owner and that owner has a data DB, since both pointers are
// followed unchecked.
QSqlDatabase& connectionOf(const ktExtension* e)
{
    return e->ownerItem()->dataDb()->connection();
}
} // namespace

// --- task detail --------------------------------------------------------------

ktPrjExt::ktPrjExt(ktItem* owner)
{
    // Sets the back pointer only; entering the extension in the owner's list is addExtension's
    // work.
    m_owner = owner;
}

void ktPrjExt::assignContent(const snc::extension* source)
{
    const ktPrjExt* o = dynamic_cast<const ktPrjExt*>(source);
    if (!o) {
        VLM_FAIL(QStringLiteral("expected prj extension %1").arg(source ? source->toDebugString() : QString()));
        return;
    }
    // The fields are set directly, not through the setters, so the copy raises one content request
    // instead of a mark for each field.
    m_duration = o->m_duration;
    m_cost = o->m_cost;
    requestPersistance(snc::np_CONTENT);
}

void ktPrjExt::setDuration(double days)
{
    m_duration = days;
    // Without a row there is nothing to mark: ensurePersistant sends an unstored extension to
    // storeNew whatever was requested.
    if (m_stored)
        dbp::setPrjExtSyncModified(this, dbp::mk_TASK_DURATION);
}

void ktPrjExt::setCost(double cost)
{
    // Compared with the kept value, not the last one offered: from 10.0, a cost of 10.0005 is
    // ignored, and a following 10.0012 is taken because it lies 0.0012 away from 10.0.
    if (qAbs(cost - m_cost) < 0.001)
        return;
    m_cost = cost;
    if (m_stored)
        dbp::setPrjExtSyncModified(this, dbp::mk_TASK_COST);
}

// Follows the owner and its DB unchecked; ensurePersistant has tested both before it calls this.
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

void ktPrjRoot::assignContent(const snc::extension* source)
{
    const ktPrjRoot* o = dynamic_cast<const ktPrjRoot*>(source);
    if (!o) {
        VLM_FAIL(QStringLiteral("expected prj root %1").arg(source ? source->toDebugString() : QString()));
        return;
    }
    // The recalculation counter is not content and keeps its own value.
    m_startTime = o->m_startTime;
    m_budget = o->m_budget;
    requestPersistance(snc::np_CONTENT);
}

void ktPrjRoot::recalcSchedule()
{
    // Counts the requests only; no date is calculated here.
    ++m_recalcCount;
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
    // A null owner is accepted, as copyExtension passes one. Until an owner is set, ownerId gives
    // -1 and ensurePersistant fails for an unstored root.
    m_owner = owner;
}

void ktCodeRoot::assignContent(const snc::extension* source)
{
    const ktCodeRoot* o = dynamic_cast<const ktCodeRoot*>(source);
    if (!o) {
        VLM_FAIL(QStringLiteral("expected prj extension %1").arg(source ? source->toDebugString() : QString()));
        return;
    }
    // The file masks stay as the constructor set them, so whoever copies a code root must pass
    // them there.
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
