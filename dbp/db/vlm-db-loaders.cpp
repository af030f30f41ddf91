// Reads of one table or one item at a time: the notes, links and extensions
// of a whole load, the project topics, one item's images and card geometry
// on first use, an image by its row id, item selections and the sanity test
// of a loaded tree. Rows that cannot be placed are logged and skipped.
#include "db/vlm-db.h"

#include "db/db-stat.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/staged-store.h"
#include "db/thread-stop.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <sqlite3.h>

#define VLM_UNIT "vlm-db"

namespace {

// Runs one of the loaders' fixed statements, forward only.
bool select(QSqlQuery& q, const QString& statement)
{
    q.setForwardOnly(true);
    return dbp::runQuery(q, statement);
}

// Runs the statement of an extension table (its first column the owner's
// oid) and hands each row to make with its loaded owner; a row whose owner
// is not a loaded Owner is logged ("<what> - failed to locate ...") and
// skipped. False when the statement failed.
template <class Owner, class Make>
bool loadOwnedRows(VlmDB* db, const QString& statement, const char* what, Make make)
{
    QSqlQuery q(db->connection());
    if (!select(q, statement))
        return false;
    while (q.next()) {
        const int oid = dbp::sqlInt(q.value(0));
        auto* owner = dynamic_cast<Owner*>(db->itemById(oid));
        if (!owner) {
            VLM_FAIL(QLatin1String(what) + QStringLiteral(" - failed to locate object (%1) by oid").arg(oid));
            continue;
        }
        make(owner, q);
    }
    return dbp::rowsReadWhole(q);
}


// A statement run on SQLite itself, for the bulk reads of a merge; null
// (and reported) when it cannot be prepared.
sqlite3_stmt* prepareOnSqlite(const QSqlDatabase& connection, const char* sql)
{
    sqlite3* h = dbp::sqliteHandle(connection);
    sqlite3_stmt* st = nullptr;
    if (!h || sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) {
        dbp::reportSqlError(h ? QString::fromUtf8(sqlite3_errmsg(h)) : QStringLiteral("no connection"),
                            QString::fromLatin1(sql));
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

QString columnText(sqlite3_stmt* st, int column)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return dbp::storedText(p, sqlite3_column_bytes(st, column), !p);
}

} // namespace

bool VlmDB::loadNotes()
{
    // Read on SQLite itself, as the tree is, and in the table's own order:
    // ordered by owner, SQLite would seek into the table through the owner
    // index for every row. Each note goes to its place in its owner's list
    // by its order key, after the notes with the same key that came before
    // it: the same lists an ordered read gives.
    const QByteArray sql = "SELECT oid, nid, syid, mdc, mvc, nindex, image_id, mod_time FROM vlm_notes WHERE "
        + dbp::unstagedCondition().toLatin1();
    dbp::SqliteRows q(m_connection, sql.constData());
    if (!q.ok())
        return false;
    // Most topics have a note: room for one each at once, instead of a
    // bucket array grown by doubling (the old and the new one both held
    // while it grows, near the end of the load, where its peak is).
    m_comments.reserve(m_comments.size() + m_items.size());
    ktComment::Row row;
    while (q.next()) {
        const int oid = q.sqlInt(0);
        ktItem* item = itemById(oid);
        if (!item) {
            VLM_FAIL(QStringLiteral("load_notes - failed to locate DB-note object (%1) in local cache").arg(oid));
            continue;
        }
        row.nid = q.sqlInt(1);
        row.syid = q.text(2);
        row.mdc = q.sqlInt(3);
        row.mvc = q.sqlInt(4);
        row.nindex = q.sqlInt(5);
        row.imageId = q.sqlInt(6);
        row.hasModTime = !q.isNull(7);
        row.modTime = q.int64(7);
        const std::vector<snc::comment*>& notes = item->comments();
        auto at = notes.end();
        if (!notes.empty() && notes.back()->pindex() > row.nindex)
            at = std::upper_bound(notes.begin(), notes.end(), row.nindex,
                                  [](int key, const snc::comment* c) { return key < c->pindex(); });
        // The texts are read on first use.
        auto* note = new ktComment(QString(), QString());
        if (at == notes.end())
            item->addComment(note);
        else
            item->insertComment(int(at - notes.begin()), note);
        if (note->owner() != item) {
            note->release();
            continue;
        }
        note->setupDbItem(this, row);
    }
    return q.readWhole();
}

bool VlmDB::loadLinks()
{
    if (m_linksLoaded)
        return true;
    QSqlQuery q(m_connection);
    if (!select(q, QStringLiteral("SELECT dl.dlid, dl.oid, dl.depend_oid, dl.syid, dl.mdc FROM vlm_dlinks dl WHERE %1 "
                                  "ORDER BY dl.oid")
                       .arg(dbp::unstagedCondition("dl.oid"))))
        return false;
    while (q.next()) {
        const int oid = dbp::sqlInt(q.value(1));
        const int dependOid = dbp::sqlInt(q.value(2));
        ktItem* owner = itemById(oid);
        ktItem* depend = itemById(dependOid);
        if (!owner)
            VLM_FAIL(QStringLiteral("load links - failed to locate object (%1) by oid").arg(oid));
        if (!depend)
            VLM_FAIL(QStringLiteral("load links - failed to locate object (%1) by depend_oid").arg(dependOid));
        if (!owner || !depend)
            continue;
        auto* link = new ktLink(owner, this, q, depend);
        // An owner that refuses the link (a cycle) leaves it to us.
        if (!link->owner())
            link->release();
    }
    if (!dbp::rowsReadWhole(q))
        return false;
    m_linksLoaded = true;
    return true;
}

bool VlmDB::loadTaskDetails()
{
    return loadOwnedRows<ktItem>(this, QStringLiteral("SELECT oid, duration, cost, mdc FROM vlm_prj_details WHERE %1 ORDER BY oid")
                                               .arg(dbp::unstagedCondition()),
                                 "load task-details",
                                 [this](ktItem* item, const QSqlQuery& row) { ktPrjExt::loadFromRow(item, this, row); });
}

bool VlmDB::loadProjectRoots()
{
    return loadOwnedRows<ktTopic>(this, QStringLiteral("SELECT oid, start_time, mdc, budget FROM vlm_prj WHERE %1 ORDER BY oid")
                                               .arg(dbp::unstagedCondition()),
                                  "load project-roots",
                                  [this](ktTopic* topic, const QSqlQuery& row) { ktPrjRoot::loadFromRow(topic, this, row); });
}

void VlmDB::initProjectTopics()
{
    std::vector<ktItem*> projects;
    selectItemsByKind(dbp::sk_PROJECTS, projects, this);
    for (ktItem* item : projects) {
        auto* topic = dynamic_cast<ktTopic*>(item);
        if (!topic)
            VLM_FAIL(QStringLiteral("expected topic"));
        else if (topic->folderType() != ktTopic::ft_PROJECT)
            VLM_FAIL(QStringLiteral("expected project"));
        else
            topic->setupProject();
    }
    snc::releaseObjectList(projects);
}

bool VlmDB::loadCodeRoots()
{
    if (m_codeRootsLoaded)
        return true;
    std::vector<ktTopic*> topics;
    if (!loadOwnedRows<ktTopic>(this,
                                QStringLiteral("SELECT oid, sync_time, path, mdc, files_filter FROM vlm_cprj WHERE %1 ORDER BY oid")
                                    .arg(dbp::unstagedCondition()),
                                "load cprj", [this, &topics](ktTopic* topic, const QSqlQuery& row) {
                                    ktCodeRoot::loadFromRow(topic, this, row);
                                    topics.push_back(topic);
                                }))
        return false;
    const QDateTime now = dbp::currentDateTimeUtc();
    for (ktTopic* topic : topics) {
        if (!topic->hasCodeRoot()) {
            // Left unset: the next load after an unload tries again. The
            // rows were read, so the load itself goes on.
            VLM_FAIL(QStringLiteral("expected code root"));
            return true;
        }
        const ktCodeRoot* root = topic->codeRoot();
        const QDateTime synced = root->syncTime();
        if (now < synced)
            VLM_FAIL(QStringLiteral("code sync time set in the future %1 %2 %3 %4")
                         .arg(synced.toSecsSinceEpoch())
                         .arg(synced.toUTC().toString(Qt::ISODate), root->path(), root->toDebugString()));
        topic->markCodeModifiedSince(root);
    }
    m_codeRootsLoaded = true;
    return true;
}

bool VlmDB::loadImages(ktItem* item)
{
    if (!item->dataDb()) {
        VLM_FAIL(QStringLiteral("expected valid DB object"));
        return false;
    }
    if (item->dataDb() != this) {
        VLM_FAIL(QStringLiteral("expected our DB object"));
        return false;
    }
    QSqlQuery q(m_connection);
    if (!select(q, QStringLiteral("SELECT im_id, file_name, source_ref, imindex, syid, mdc, mvc FROM vlm_images "
                                  "WHERE oid =%1 ORDER BY imindex")
                       .arg(dbp::sqlId(item->id()))))
        return false;
    std::map<int, std::vector<ktComment*>> notesByImage;
    item->commentsByImageId(notesByImage);
    const size_t before = item->images().size();
    std::set<int> held;
    for (const snc::image* img : item->images())
        if (dbp::isStoredId(img->id()))
            held.insert(img->id());
    while (q.next())
        if (!held.count(dbp::sqlInt(q.value(0))))
            appendImageRow(item, q, notesByImage);
    if (!dbp::rowsReadWhole(q)) {
        // A part of the album is no album: the item stays as it was, its
        // images still to be loaded.
        dropImagesFrom(item, before);
        return false;
    }
    item->setImagesLoaded();
    return true;
}

void VlmDB::dropImagesFrom(ktItem* item, size_t first)
{
    QMutexLocker lock(&itemListMutex());
    while (item->images().size() > first)
        item->snc::cit::removeImage(item->images().back(), true);
}

template <class Row>
void VlmDB::appendImageRow(ktItem* item, const Row& row, const std::map<int, std::vector<ktComment*>>& notesByImage)
{
    auto* img = new ktImageAttachment;
    if (!item->appendImage(img)) {
        img->release();
        return;
    }
    img->setupDbItem(this, row);
    const auto notes = notesByImage.find(img->id());
    if (notes != notesByImage.end())
        for (ktComment* note : notes->second)
            img->addComment(note);
}

void VlmDB::preloadForMerge()
{
    // Once per load: what it read stays in memory.
    if (m_mergePreloaded)
        return;
    m_mergePreloaded = true;
    // The same columns as loadImages, the owner last; read from SQLite
    // itself, as a merge reads every image row of both copies.
    if (!readImageRows("SELECT im_id, file_name, source_ref, imindex, syid, mdc, mvc, oid FROM vlm_images "
                       "ORDER BY oid, imindex"))
        return;
    // Items without image rows have all their images now.
    for (auto& e : m_items)
        if (e.second->images().empty() && !e.second->imagesLoaded())
            e.second->setImagesLoaded();
}

void VlmDB::preloadImagesOf(const std::vector<ktItem*>& items)
{
    std::vector<ktItem*> waiting;
    for (ktItem* item : items)
        if (item->dataDb() == this && dbp::isStoredId(item->id()) && item->hasImageSupport() && !item->imagesLoaded()
            && item->images().empty())
            waiting.push_back(item);
    // Many owners: one pass over every image row, the others' left alone
    // (statements by id cost more than the rows they skip).
    if (waiting.size() > 2000) {
        std::unordered_set<int> ids;
        for (const ktItem* item : waiting)
            ids.insert(item->id());
        if (!readImageRows("SELECT im_id, file_name, source_ref, imindex, syid, mdc, mvc, oid FROM vlm_images "
                           "ORDER BY oid, imindex",
                           &ids))
            return;
        for (ktItem* item : waiting)
            if (!item->imagesLoaded() && item->images().empty())
                item->setImagesLoaded();
        return;
    }
    // In statements of a bounded length, the owners in id order.
    const size_t batch = 500;
    std::sort(waiting.begin(), waiting.end(), [](const ktItem* a, const ktItem* b) { return a->id() < b->id(); });
    for (size_t from = 0; from < waiting.size(); from += batch) {
        const size_t to = std::min(waiting.size(), from + batch);
        QStringList ids;
        for (size_t i = from; i < to; ++i)
            ids << dbp::sqlId(waiting[i]->id());
        const QByteArray sql = QStringLiteral("SELECT im_id, file_name, source_ref, imindex, syid, mdc, mvc, oid "
                                              "FROM vlm_images WHERE oid IN (%1) ORDER BY oid, imindex")
                                   .arg(ids.join(QLatin1Char(',')))
                                   .toLatin1();
        // A read that broke off leaves the rest to load one by one.
        if (!readImageRows(sql.constData()))
            return;
        // Those without rows have all their images now.
        for (size_t i = from; i < to; ++i)
            if (!waiting[i]->imagesLoaded() && waiting[i]->images().empty())
                waiting[i]->setImagesLoaded();
    }
}

bool VlmDB::readImageRows(const char* sql, const std::unordered_set<int>* only)
{
    sqlite3_stmt* st = prepareOnSqlite(m_connection, sql);
    if (!st)
        return false;
    // As the driver reads them: numbers as their low 32 bits (NULL as 0).
    const auto text = [st](int column) { return columnText(st, column); };
    const auto number = [st](int column) { return int(quint32(sqlite3_column_int64(st, column))); };
    ktItem* owner = nullptr;
    int ownerId = -1;
    std::map<int, std::vector<ktComment*>> notesByImage;
    ktImageAttachment::Row row;
    int rc = SQLITE_ROW;
    unsigned rows = 0;
    bool stopped = false;
    while (!(stopped = dbp::stopAfterPiece(rows)) && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const int oid = number(7);
        if (oid != ownerId) {
            if (owner)
                owner->setImagesLoaded();
            ownerId = oid;
            owner = !only || only->count(oid) ? findItem(oid) : nullptr;
            if (owner && (owner->imagesLoaded() || !owner->images().empty()))
                owner = nullptr; // loaded before: left as it is
            notesByImage.clear();
            if (owner)
                owner->commentsByImageId(notesByImage);
        }
        if (!owner)
            continue;
        row.imId = number(0);
        row.fileName = text(1);
        row.sourceRef = text(2);
        row.imindex = number(3);
        row.syid = text(4);
        row.mdc = number(5);
        row.mvc = number(6);
        appendImageRow(owner, row, notesByImage);
    }
    const QString error = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        if (!stopped)
            dbp::reportSqlError(error, QString::fromLatin1(sql));
        // The owners before the break have all their images; the one at the
        // break and those after it load on their own later.
        if (owner)
            dropImagesFrom(owner, 0);
        return false;
    }
    if (owner)
        owner->setImagesLoaded();
    return true;
}

void VlmDB::preloadNoteTexts()
{
    // Read from SQLite itself: the texts are the bulk of a database, and the
    // driver hands every one over as UTF-16 converted by SQLite row by row.
    const char* sql = "SELECT nid, note_text, note_plain_text FROM vlm_notes";
    sqlite3_stmt* st = prepareOnSqlite(m_connection, sql);
    if (!st)
        return;
    const auto text = [st](int column) { return columnText(st, column); };
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ktComment* note = findComment(int(quint32(sqlite3_column_int64(st, 0))));
        if (note && !note->isTextLoaded())
            note->setLoadedText(text(1), text(2));
    }
    // A read that broke off leaves the rest to load one by one on first use.
    if (rc != SQLITE_DONE)
        dbp::reportSqlError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st))), QString::fromLatin1(sql));
    sqlite3_finalize(st);
}

ktImageAttachment* VlmDB::imageById(int imId)
{
    if (ktImageAttachment* img = findImage(imId))
        return img;
    const int oid = dbp::queryInt(QStringLiteral("SELECT oid FROM vlm_images WHERE im_id=%1").arg(dbp::sqlId(imId)),
                                  m_connection);
    if (!dbp::isStoredId(oid)) {
        VLM_FAIL(QStringLiteral("failed to locate OID by imageID %1").arg(imId));
        return nullptr;
    }
    ktItem* owner = findItem(oid);
    if (!owner) {
        VLM_FAIL(QStringLiteral("failed to locate item by ID %1").arg(oid));
        return nullptr;
    }
    owner->ensureImagesLoaded();
    ktImageAttachment* img = findImage(imId);
    if (!img)
        VLM_FAIL(QStringLiteral("id not found %1").arg(imId));
    return img;
}

bool VlmDB::loadGeometry(ktItem* item)
{
    if (!dbp::isStoredId(item->id())) {
        VLM_FAIL(QStringLiteral("expected valid db ID"));
        return false;
    }
    QSqlQuery q(m_connection);
    if (!dbp::runQuery(q, QStringLiteral("SELECT pgeometry FROM vlm_tree WHERE oid=%1").arg(dbp::sqlId(item->id())))
        || !q.next())
        return false;
    const quint64 packed = quint64(q.value(0).toLongLong());
    item->setCardGeometryRaw(quint32(packed & 0xFFFFFFFFu), quint32(packed >> 32));
    return true;
}

bool VlmDB::selectItems(const QString& statement, std::vector<ktItem*>& list, const ItemFilter* filter,
                        const QVariantList& binds)
{
    QSqlQuery q(m_connection);
    q.setForwardOnly(true);
    if (!dbp::runQuery(q, statement, binds))
        return false;
    const size_t before = list.size();
    while (q.next()) {
        ktItem* item = itemById(dbp::sqlInt(q.value(0)));
        if (!item || (filter && !filter->accept(item)))
            continue;
        item->addRef();
        list.push_back(item);
    }
    if (!dbp::rowsReadWhole(q)) {
        while (list.size() > before) {
            list.back()->release();
            list.pop_back();
        }
        return false;
    }
    return true;
}

namespace {

// The row test of one item and of its notes and images.
bool itemIsSane(const ktItem* item)
{
    if (!item->checkSanity()) {
        VLM_FAIL(QStringLiteral("failed generic-sanity test ") + item->toDebugString());
        return false;
    }
    auto failed = [](const snc::cit_base* o) {
        VLM_FAIL(QStringLiteral("failed DB-sanity test ") + o->toDebugString());
        return false;
    };
    if (!dbp::isStoredId(item->id()))
        return failed(item);
    for (const snc::comment* c : item->comments())
        if (!dbp::isStoredId(c->id()))
            return failed(c);
    for (const snc::image* img : item->images())
        if (!dbp::isStoredId(img->id()))
            return failed(img);
    return true;
}

} // namespace

bool VlmDB::sanityTest(ktTopic* top)
{
    // Each topic's children are tested before any subtree below them; an
    // explicit stack keeps a deep outline off the call stack.
    std::vector<const ktTopic*> pending{top};
    while (!pending.empty()) {
        const ktTopic* topic = pending.back();
        pending.pop_back();
        std::vector<const ktTopic*> subtopics;
        for (const snc::cit* c : topic->children()) {
            auto* item = dynamic_cast<const ktItem*>(c);
            if (!item) {
                VLM_FAIL(QStringLiteral("failed generic-sanity test ") + c->toDebugString());
                return false;
            }
            if (!itemIsSane(item))
                return false;
            if (auto* sub = dynamic_cast<const ktTopic*>(item))
                subtopics.push_back(sub);
        }
        pending.insert(pending.end(), subtopics.rbegin(), subtopics.rend());
    }
    return true;
}

namespace dbp {

ktItem* findRecycleBin(VlmDB* db)
{
    std::vector<ktItem*> bins;
    if (!db || !selectItemsByType(ktItem::ot_TOPIC, bins, db, ktTopic::ft_RECYCLE) || bins.empty())
        return nullptr;
    return bins.front();
}

} // namespace dbp
