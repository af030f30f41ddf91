// Stand-ins for database services that the model calls before the database
// layer provides them: the row writers clear requests without any SQL. Each
// one goes when its real form lands.
#include "persistence.h"
#include "snc.h"

#include "dbp-sql.h"
#include "diag.h"

#include "ktfolder.h"
#include "ktimage.h"
#include "ktlink.h"
#include "ktnote.h"
#include "ktprjext.h"
#include "ktsyncdb.h"
#include "vlm-db.h"
#include "words.h"

#include <QSqlQuery>
#include <QVariant>

namespace dbp {

namespace {
// Like the real writers, a stand-in fails on a closed connection and then
// keeps the object's requests.
bool cleared(snc::cit_primitive* o, int kind, const QSqlDatabase& c)
{
    if (!c.isOpen())
        return false;
    o->clearPersistance(kind);
    return true;
}
} // namespace

bool updateItemAtomicContent(ktItem* item, QSqlDatabase& c) { return cleared(item, snc::np_CONTENT, c); }
bool updateItemPOS(ktItem* item, QSqlDatabase& c)
{
    return cleared(item, snc::np_POS, c) && cleared(item, snc::np_PINDEX, c);
}
bool updateItemPIndex(ktItem* item, QSqlDatabase& c) { return cleared(item, snc::np_PINDEX, c); }

bool updateTaskAtomicContent(ktPrjExt* ext, QSqlDatabase& c) { return cleared(ext, snc::np_CONTENT, c); }
bool updateProjectAtomicContent(ktPrjRoot* ext, QSqlDatabase& c) { return cleared(ext, snc::np_CONTENT, c); }
bool updateCodeRootAtomicContent(ktCodeRoot* ext, QSqlDatabase& c) { return cleared(ext, snc::np_CONTENT, c); }

bool updateCommentAtomicContent(ktComment* o, QSqlDatabase& c) { return cleared(o, snc::np_CONTENT, c); }
bool updateCommentPOS(ktComment* o, QSqlDatabase& c)
{
    return cleared(o, snc::np_POS, c) && cleared(o, snc::np_PINDEX, c);
}
bool updateCommentPIndex(ktComment* o, QSqlDatabase& c) { return cleared(o, snc::np_PINDEX, c); }
bool updateImageAtomicContent(ktImageAttachment* o, QSqlDatabase& c) { return cleared(o, snc::np_CONTENT, c); }
bool updateImagePOS(ktImageAttachment* o, QSqlDatabase& c)
{
    return cleared(o, snc::np_POS, c) && cleared(o, snc::np_PINDEX, c);
}
bool updateImagePIndex(ktImageAttachment* o, QSqlDatabase& c) { return cleared(o, snc::np_PINDEX, c); }
bool updateImageLocalCacheFileName(ktImageAttachment*, QSqlDatabase& c) { return c.isOpen(); }
bool updateLinkAtomicContent(ktLink* o, QSqlDatabase& c) { return cleared(o, snc::np_CONTENT, c); }

ktItem* findRecycleBin(VlmDB* db)
{
    if (!db->hasRoot())
        return nullptr;
    for (snc::cit* c : db->root()->children()) {
        auto* t = dynamic_cast<ktTopic*>(c);
        if (t && t->folderType() == ktTopic::ft_RECYCLE)
            return t;
    }
    return nullptr;
}

bool updateWordGroupAtomicContent(WordGroup* o, QSqlDatabase& c) { return cleared(o, snc::np_CONTENT, c); }
bool updateWordAtomicContent(Word* o, QSqlDatabase& c) { return cleared(o, snc::np_CONTENT, c); }

// The lazy read of a note's text already runs its real statement: notes of a
// loaded database depend on it. It moves to the SQL helpers with them.
bool loadCommentText(ktComment* note)
{
    if (note->id() == 0 || note->id() == -1)
        vlm::failedCheck("dbp", __LINE__, QStringLiteral("expecting valid comment id"));
    const ktItem* owner = note->ownerItem();
    if (!owner) {
        vlm::failedCheck("dbp", __LINE__, QStringLiteral("expected owner"));
        return false;
    }
    VlmDB* db = owner->dataDb();
    if (!db) {
        vlm::failedCheck("dbp", __LINE__, QStringLiteral("expected DB"));
        return false;
    }
    if (!db->connection().isOpen()) {
        vlm::failedCheck("dbp", __LINE__, QStringLiteral("expected open DB"));
        return false;
    }
    QSqlQuery q(db->connection());
    if (!runQuery(q, QStringLiteral("SELECT note_text, note_plain_text FROM vlm_notes WHERE nid = %1").arg(sqlId(note->id()))))
        return false;
    if (q.next())
        note->setLoadedText(q.value(0).toString(), q.value(1).toString());
    return true;
}

} // namespace dbp

// The database-layer operations of VlmDB.
// The per-table loaders of a whole load.
bool VlmDB::loadNotes() { return true; }
bool VlmDB::loadLinks()
{
    m_linksLoaded = true;
    return true;
}
bool VlmDB::loadTaskDetails() { return true; }
bool VlmDB::loadProjectRoots() { return true; }
bool VlmDB::initProjectTopics() { return true; }
bool VlmDB::loadCodeRoots()
{
    m_codeRootsLoaded = true;
    return true;
}
bool VlmDB::sanityTest(ktTopic*) { return true; }
bool VlmDB::loadImages(ktItem* item)
{
    item->setImagesLoaded();
    return true;
}
bool VlmDB::loadGeometry(ktItem*) { return false; }
