// Merge passes, cross-database clones and moves. The passes are built on top
// of the tree operations; until then every step refuses so no merge can run
// half-way.
#include "snc.h"
#include "snc-sync.h"

#include "diag.h"

// Answers each merge operation with a refusal. Every step names itself to one helper, which
// reports it through vlm::failedCheck, and then returns false or null as its signature requires.
// No step reads its SyncProcessor or changes an object, an index or a list, so a caller that gets
// a refusal finds both databases as they were before the call.
#define VLM_UNIT "snc"

namespace snc {

namespace {
// The result is always false, so steps returning bool can pass it straight on. Steps returning a
// pointer call it for the report alone and return null themselves.
bool notBuilt(const char* what)
{
    // __LINE__ is the same here for every caller, so only the text in what tells the steps apart,
    // as in "merge step not available: syncCompound".
    vlm::failedCheck(VLM_UNIT, __LINE__, QStringLiteral("merge step not available: ") + QLatin1String(what));
    return false;
}
} // namespace

// Null means that no clone exists, so the caller has nothing to insert, register or release.
cit_base* cit_base::cloneSyncAtomic(SyncProcessor*) { notBuilt("cloneSyncAtomic"); return nullptr; }
bool attachable::syncModified(SyncProcessor*) { return notBuilt("attachable::syncModified"); }
bool attachable::syncMoved(SyncProcessor*) { return notBuilt("attachable::syncMoved"); }
attachable* comment::cloneToOtherDB(SyncProcessor*) { notBuilt("comment::cloneToOtherDB"); return nullptr; }
bool comment::moveToOtherOwner(SyncProcessor*, attachable*) { return notBuilt("comment::moveToOtherOwner"); }
attachable* image::cloneToOtherDB(SyncProcessor*) { notBuilt("image::cloneToOtherDB"); return nullptr; }
bool image::moveToOtherOwner(SyncProcessor*, attachable*) { return notBuilt("image::moveToOtherOwner"); }
cit_base* dlink::cloneSyncAtomic(SyncProcessor*) { notBuilt("dlink::cloneSyncAtomic"); return nullptr; }
attachable* dlink::cloneToOtherDB(SyncProcessor*) { notBuilt("dlink::cloneToOtherDB"); return nullptr; }
bool dlink::moveToOtherOwner(SyncProcessor*, attachable*) { return notBuilt("dlink::moveToOtherOwner"); }
attachable* word::cloneToOtherDB(SyncProcessor*) { notBuilt("word::cloneToOtherDB"); return nullptr; }
bool word::moveToOtherOwner(SyncProcessor*, attachable*) { return notBuilt("word::moveToOtherOwner"); }
extension* extension::cloneSyncAtomic(SyncProcessor*) { notBuilt("extension::cloneSyncAtomic"); return nullptr; }
// The owner passed in is left without a new extension.
extension* extension::cloneIntoOwner(SyncProcessor*, cit*) { notBuilt("extension::cloneIntoOwner"); return nullptr; }
bool extension::syncToOtherDB(SyncProcessor*) { return notBuilt("extension::syncToOtherDB"); }

bool cit::prepareSyncStep2(SyncProcessor*) { return notBuilt("prepareSyncStep2"); }
bool cit::deleteLostAttachables(SyncProcessor*) { return notBuilt("deleteLostAttachables"); }
bool cit::deleteLostChildren(SyncProcessor*) { return notBuilt("deleteLostChildren"); }
bool cit::syncCompound(SyncProcessor*) { return notBuilt("syncCompound"); }
// The int reference is not written, so after a null answer it still holds whatever the caller put
// there.
cit* cit::ensureParentClone(SyncProcessor*, int&) { notBuilt("ensureParentClone"); return nullptr; }
bool cit::cloneLostIdentity(SyncProcessor*) { return notBuilt("cloneLostIdentity"); }
bool cit::syncModified(SyncProcessor*) { return notBuilt("cit::syncModified"); }
bool cit::syncMoved(SyncProcessor*) { return notBuilt("cit::syncMoved"); }
cit* cit::ensureOtherParent(SyncProcessor*) { notBuilt("ensureOtherParent"); return nullptr; }
bool cit::moveInOtherDB(SyncProcessor*, cit*) { return notBuilt("moveInOtherDB"); }
// The class prefix in the text separates these reports from those of the cit steps with the same
// names.
bool word_group::syncMoved(SyncProcessor*) { return notBuilt("word_group::syncMoved"); }
bool word_group::syncCompound(SyncProcessor*) { return notBuilt("word_group::syncCompound"); }
cit* word_group::ensureParentClone(SyncProcessor*, int&) { notBuilt("word_group::ensureParentClone"); return nullptr; }

// The database-wide passes refuse before visiting any child, so they never reach the per-item
// steps above.
bool cdb::processSyncModified(SyncProcessor*) { return notBuilt("processSyncModified"); }
bool cdb::processSyncMoved(SyncProcessor*) { return notBuilt("processSyncMoved"); }
bool cdb::processSyncCompound(SyncProcessor*) { return notBuilt("processSyncCompound"); }
bool cdb::prepareSyncStep2(SyncProcessor*) { return notBuilt("cdb::prepareSyncStep2"); }
bool cdb::processCloneLostIdentity(SyncProcessor*) { return notBuilt("processCloneLostIdentity"); }
bool cdb::deleteLostChildren(SyncProcessor*) { return notBuilt("cdb::deleteLostChildren"); }
// The bool makes no difference: either value gives false and nothing is indexed.
bool cdb::checkAndIndex(SyncProcessor*, bool) { return notBuilt("checkAndIndex"); }

} // namespace snc
