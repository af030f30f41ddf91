// Stand-ins for database services that the model calls before the database
// layer provides them: the marks only report to the test observer. Each one
// goes when its real form lands.
#include "persistence.h"
#include "snc.h"

namespace dbp {

namespace {
bool g_persistence = true;
MarkObserver g_observer;

void observe(const char* what, const void* obj, int kind)
{
    if (g_persistence && g_observer)
        g_observer(what, obj, kind);
}
} // namespace

int loadLargestCounters(snc::cit*)
{
    return -1;
}

void setPersistenceEnabled(bool on) { g_persistence = on; }
bool isPersistenceEnabled() { return g_persistence; }
void setMarkObserver(MarkObserver observer) { g_observer = std::move(observer); }

void setSyncModified(ktItem* item, int kind, bool) { observe("item", item, kind); }
void setCommentSyncModified(ktComment* o, int kind) { observe("note", o, kind); }
void setImageSyncModified(ktImageAttachment* o, int kind) { observe("image", o, kind); }
void setPrjRootSyncModified(ktPrjRoot* o, int kind) { observe("prj-root", o, kind); }
void setPrjExtSyncModified(ktPrjExt* o, int kind) { observe("task", o, kind); }
void setCodeRootSyncModified(ktCodeRoot* o, int kind) { observe("code-root", o, kind); }
void setWordGroupSyncModified(WordGroup* o, int kind) { observe("group", o, kind); }
void setWordSyncModified(Word* o, int kind) { observe("word", o, kind); }

} // namespace dbp
