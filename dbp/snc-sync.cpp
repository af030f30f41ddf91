// The merge processor: roles of the two databases and recorded results.
#include "snc-sync.h"

#include "diag.h"

// Keeps the two sides of a merge and the duplicates found on each. Recorded objects are sorted by
// database and hold a reference until clear() or the destructor gives it back.
#define VLM_UNIT "snc"

namespace snc {

SyncProcessor::SyncProcessor(QList<ResolutionRequest*>* req)
    : requests(req)
{
}

SyncProcessor::~SyncProcessor()
{
    clear();
}

// remoteDb is not swapped, so recordOn sorts objects into the same slots before and after a swap.
void SyncProcessor::swapRoles()
{
    std::swap(thisDb, otherDb);
    std::swap(thisPersistantDB, otherPersistantDB);
    std::swap(thisSyncedCounter, otherSyncedCounter);
}

void SyncProcessor::recordOn(std::vector<cit_base*>* pair, cit_base* obj, bool countsAsChange)
{
    // This reference keeps the object alive while it is listed; clear() releases it.
    obj->addRef();
    // Without a remoteDb everything counts as local and goes to slot 0.
    const bool remote = remoteDb && obj->syncDB() == remoteDb;
    pair[remote ? 1 : 0].push_back(obj);
    if (countsAsChange)
        changesFound = true;
}

void SyncProcessor::recordDuplicateSyid(cit* item) { recordOn(m_duplicates, item, true); }
void SyncProcessor::recordDuplicateCommentSyid(comment* c) { recordOn(m_duplicates, c, true); }
void SyncProcessor::recordDuplicateLinkSyid(dlink* l) { recordOn(m_duplicates, l, true); }
void SyncProcessor::recordDuplicateImageSyid(image* img) { recordOn(m_duplicates, img, true); }
void SyncProcessor::recordDuplicateWordSyid(word* w) { recordOn(m_duplicates, w, true); }

const std::vector<cit_base*>& SyncProcessor::duplicateSyids(bool local) const
{
    // Slots follow recordOn: local true reads 0, false reads 1.
    return m_duplicates[local ? 0 : 1];
}

void SyncProcessor::clear()
{
    QMutexLocker lock(&counterMutex());
    for (auto& l : m_duplicates)
        releaseObjectList(l);
}

} // namespace snc
