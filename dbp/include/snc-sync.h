#pragma once
// One run of the merge engine over two databases.

#include "snc.h"

#include <QList>

namespace snc {

class ResolutionRequest;

class SyncProcessor {
public:
    explicit SyncProcessor(QList<ResolutionRequest*>* requests = nullptr);
    ~SyncProcessor();
    SyncProcessor(const SyncProcessor&) = delete;
    SyncProcessor& operator=(const SyncProcessor&) = delete;

    // Roles: this side is the database the current step walks; the other
    // side is where counterparts are looked up, created or changed.
    cdb* thisDb = nullptr;
    cdb* otherDb = nullptr;
    cdb* localDb = nullptr;
    cdb* remoteDb = nullptr;
    persistantDB* thisPersistantDB = nullptr;
    persistantDB* otherPersistantDB = nullptr;
    quint32 thisSyncedCounter = 0;
    quint32 otherSyncedCounter = 0;
    QList<ResolutionRequest*>* requests = nullptr;
    bool changesFound = false;

    void swapRoles();

    // Duplicate SYIDs met while indexing a tree.
    void recordDuplicateSyid(cit* item);
    void recordDuplicateCommentSyid(comment* c);
    void recordDuplicateLinkSyid(dlink* l);
    void recordDuplicateImageSyid(image* img);
    void recordDuplicateWordSyid(word* w);

    // Releases every recorded object and empties the lists.
    void clear();

    const std::vector<cit_base*>& duplicateSyids(bool local) const;

private:
    void recordOn(std::vector<cit_base*>* pair, cit_base* obj, bool countsAsChange);
    std::vector<cit_base*> m_duplicates[2];
};

} // namespace snc
