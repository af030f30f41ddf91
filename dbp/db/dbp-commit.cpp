// Modification recording: a mark stamps the object's counter, keeps the
// kind in its pending set and commits at once, so every edit of a stored
// object reaches its row before the setter returns.
#include "db/db-config.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/words.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <map>
#include <set>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

// Per thread: a job that loads a file in its own thread switches off the
// recording of its own tree build, not of the edits the window goes on with
// meanwhile (they would reach memory and never the file).
thread_local bool g_persistence = true;
thread_local bool t_quiet = false;
MarkObserver g_observer;

VlmDB* databaseOf(const ktItem* owner, VlmDB* own)
{
    return own ? own : (owner ? owner->dataDb() : nullptr);
}

// The database each kind of object writes its row to.
VlmDB* storeDb(ktItem* item)
{
    return item->dataDb();
}
VlmDB* storeDb(ktComment* note)
{
    return databaseOf(note->ownerItem(), note->dataDb());
}
VlmDB* storeDb(ktImageAttachment* img)
{
    return databaseOf(img->ownerItem(), img->dataDb());
}
VlmDB* storeDb(ktExtension* ext)
{
    ktItem* owner = ext->ownerItem();
    return owner ? owner->dataDb() : nullptr;
}
VlmDB* storeDb(WordGroup* group)
{
    return group->dataDb();
}
VlmDB* storeDb(Word* word)
{
    return word->dataDb() ? word->dataDb() : (word->group() ? word->group()->dataDb() : nullptr);
}

// Pending kinds per object, by address; each entry holds one reference.
template <class T>
struct PendingSet {
    std::map<T*, std::set<int>> entries;

    void record(T* object, int kind)
    {
        auto it = entries.find(object);
        if (it == entries.end()) {
            object->addRef();
            it = entries.emplace(object, std::set<int>()).first;
        }
        it->second.insert(kind);
    }

    // write(object, kinds) takes out of kinds what no longer waits (written,
    // or dropped for good). Objects with nothing left are released; the rest
    // wait, with their reference, for the next commit of their kind. The set
    // is taken out first: an error box runs an event loop, and a mark made
    // meanwhile commits on its own.
    //
    // A write that fails inside a unit of work (a merge, bulk work) fails the
    // unit instead: kept waiting, it would be written on its own after the
    // unit rolled back, or be lost at close while the rest was kept.
    //
    // True when nothing failed, or, with a watched object, when its own
    // kinds were all written.
    template <class Write>
    bool commit(Write write, const T* watch = nullptr)
    {
        std::map<T*, std::set<int>> work;
        work.swap(entries);
        for (auto& e : work)
            write(e.first, e.second);
        bool ok = true;
        for (auto& e : work) {
            if (e.second.empty()) {
                e.first->release();
                continue;
            }
            if (!watch || e.first == watch)
                ok = false;
            VlmDB* db = storeDb(e.first);
            if (db && failOpenUnits(db->connection())) {
                e.first->release();
                continue;
            }
            const auto it = entries.find(e.first);
            if (it == entries.end()) {
                entries.emplace(e.first, std::move(e.second));
            } else {
                it->second.insert(e.second.begin(), e.second.end());
                e.first->release(); // the newer entry holds its own
            }
        }
        return ok;
    }

    // Drops the entries of objects written to the database, naming each.
    template <class Name>
    void dropFor(const VlmDB* db, QStringList& names, Name name)
    {
        for (auto it = entries.begin(); it != entries.end();) {
            if (storeDb(it->first) != db) {
                ++it;
                continue;
            }
            const QString n = name(it->first);
            if (!names.contains(n))
                names << n;
            T* object = it->first;
            it = entries.erase(it);
            object->release();
        }
    }

    // The same, one statement per kind: write(object, kind) tells whether
    // the kind no longer waits.
    template <class WriteKind>
    bool commitEachKind(WriteKind writeKind, const T* watch = nullptr)
    {
        return commit(
            [&writeKind](T* object, std::set<int>& kinds) {
                for (auto k = kinds.begin(); k != kinds.end();)
                    k = writeKind(object, *k) ? kinds.erase(k) : std::next(k);
            },
            watch);
    }
};

// Runs the statements of one commit. A failed statement is written to the
// run log; the first of the commit also gets the SQL error report with its
// box, so that a file that refuses every write shows one box per edit.
class Statements {
public:
    // False when the statement failed: its change stays pending. Without a
    // database (the object's database was closed) there is nowhere to write
    // and the change is dropped; true.
    bool run(VlmDB* db, const QString& statement, const QVariantList& binds = QVariantList())
    {
        if (!db) {
            VLM_FAIL(QStringLiteral("expected DB ") + statement);
            return true;
        }
        QSqlQuery q(db->connection());
        if (q.prepare(statement)) {
            for (const QVariant& v : binds)
                q.addBindValue(v);
            if (checkSqlError(q))
                return true;
        }
        if (m_reported) {
            VLM_FAIL(QStringLiteral("SQL-VLM_ERROR %1 %2").arg(statement, q.lastError().text()));
        } else {
            m_reported = true;
            reportSqlError(q, statement);
        }
        return false;
    }

private:
    bool m_reported = false;
};

PendingSet<ktItem> g_items;
PendingSet<ktComment> g_notes;
PendingSet<ktImageAttachment> g_images;
PendingSet<ktPrjRoot> g_projects;
PendingSet<ktPrjExt> g_tasks;
PendingSet<ktCodeRoot> g_codeRoots;
PendingSet<WordGroup> g_groups;
PendingSet<Word> g_words;
// Extensions whose row the file refused to insert; the kind is unused.
PendingSet<ktExtension> g_firstStores;

// The commits of one kind of object; each answers for the watched object
// (for every object when none is watched).
bool commitItems(const ktItem* watch);
bool commitNotes(const ktComment* watch);
bool commitImages(const ktImageAttachment* watch);
bool commitGroups(const WordGroup* watch);
bool commitWords(const Word* watch);

bool observe(const char* what, const void* object, int kind)
{
    if (!g_persistence || t_quiet)
        return false;
    if (g_observer)
        g_observer(what, object, kind);
    return true;
}

// An item of an open database with a root topic has a sync descriptor.
bool synced(const ktItem* item)
{
    return item && item->dataDb() && item->dataDb()->hasRoot();
}

// Renews the move counter for a move, the modification counter otherwise.
void stampCounter(snc::cit_base* object, bool moved)
{
    if (moved)
        object->setMoved();
    else
        object->setModified();
}

// A note or image moved to an item whose row the file has not taken yet
// (its insert was refused, or rolled back with its unit): a row naming the
// unset id would belong to no item. Its position waits as a request, which
// the owner's store writes once the owner has its row.
bool waitsForOwnerRow(snc::attachable* a, const ktItem* owner)
{
    if (owner && owner->id() != -1)
        return false;
    a->requestPersistance(snc::np_POS);
    return true;
}

QString timeText(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

void setPersistenceEnabled(bool on)
{
    g_persistence = on;
}

bool isPersistenceEnabled()
{
    return g_persistence;
}

QuietMarks::QuietMarks() : m_previous(t_quiet)
{
    t_quiet = true;
}

QuietMarks::~QuietMarks()
{
    t_quiet = m_previous;
}

void setMarkObserver(MarkObserver observer)
{
    g_observer = std::move(observer);
}

// --- tree items -----------------------------------------------------------

bool setSyncModified(ktItem* item, int kind, bool stamp)
{
    if (!item || !observe("item", item, kind))
        return true;
    if (item->id() == 0 || item->id() == -1) {
        // The root topic has no row; its outline label lives in the data
        // database's settings.
        VlmDB* data = dataDB();
        if (kind == mk_OUTLINE_LABEL && isDataDBOpen() && data && data->hasRoot()
            && item == static_cast<ktItem*>(data->root()))
            return DbConfig::setOutlineRootLabel(static_cast<ktTopic*>(item)->outlineLabelCode());
        return true;
    }
    if (stamp && synced(item)) {
        stampCounter(item, kind == mk_POSITION);
    }
    g_items.record(item, kind);
    return commitItems(item);
}

bool commit_db_modifications()
{
    return commitItems(nullptr);
}

namespace {

bool commitItems(const ktItem* watch)
{
    const qint64 now = currentSecsSinceEpoch();
    Statements statements;
    return g_items.commit([&](ktItem* item, std::set<int>& kinds) {
        // Its row went since the mark (rolled back with its unit, or
        // deleted): there is no row to change, and its next insert writes
        // every field.
        if (item->id() == -1) {
            kinds.clear();
            return;
        }
        auto* topic = dynamic_cast<ktTopic*>(item);
        QString set = QStringLiteral("mod_time=") + sqlId(now);
        bool bindTitle = false;
        for (int kind : kinds) {
            switch (kind) {
            case mk_TITLE:
                set += QStringLiteral(", title=?");
                bindTitle = true;
                break;
            case mk_EXPANDED:
                if (topic)
                    set += QStringLiteral(", is_expanded=%1").arg(topic->isExpanded() ? 1 : 0);
                break;
            case mk_TODO:
                set += QStringLiteral(", todo=%1, todo_done=%2").arg(item->toDo()).arg(item->toDoDonePercent());
                break;
            case mk_HOTSPOT:
                set += QStringLiteral(", hotspot=%1").arg(item->hotspot());
                break;
            case mk_RETIRED:
                set += QStringLiteral(", retired=%1").arg(item->isRetired() ? 1 : 0);
                break;
            case mk_FONT_ATTR:
                set += QStringLiteral(", font_attr=") + sqlId(item->fontAttr());
                break;
            case mk_COLOR:
                set += QStringLiteral(", color=%1").arg(item->color());
                break;
            case mk_SUBTYPE:
                set += QStringLiteral(", subtype=%1").arg(item->folderType());
                break;
            case mk_POSITION:
                if (ktTopic* parent = item->parentTopic()) {
                    // The row keeps its parent rather than name a deleted one.
                    if (!isInDatabaseTree(parent)) {
                        VLM_FAIL(QStringLiteral("the parent is not in the tree ") + item->toDebugString());
                    } else if (parent->id() == -1) {
                        // A new parent whose row the file has not taken yet:
                        // a row naming it would be placed by no load. The
                        // position is written by the parent's store, which
                        // stores its children's positions with it.
                        item->requestPersistance(snc::np_POS);
                    } else {
                        set += QStringLiteral(", pid=%1, pindex=%2").arg(sqlId(parent->id())).arg(item->pindex());
                    }
                }
                break;
            case mk_OUTLINE_LABEL:
                if (topic)
                    set += QStringLiteral(", outline_label=%1").arg(topic->outlineLabelCode());
                else
                    VLM_FAIL(QStringLiteral("expected folder"));
                break;
            case mk_GCONFIG:
                if (topic)
                    set += QStringLiteral(", gconfig=") + sqlId(topic->gconfig());
                else
                    VLM_FAIL(QStringLiteral("expected folder"));
                break;
            default:
                VLM_FAIL(QStringLiteral("invalid modification mark in commit_db_modifications"));
                break;
            }
        }
        if (synced(item))
            set += QStringLiteral(", mdc=%1, mvc=%2").arg(sqlId(item->mdc()), sqlId(item->mvc()));
        // One statement for all kinds of the item; when it fails they all
        // wait and are written with the next change of any item.
        const QString statement = QStringLiteral("UPDATE vlm_tree SET ") + set + QStringLiteral(" WHERE oid=")
            + sqlId(item->id());
        if (statements.run(item->dataDb(), statement, bindTitle ? QVariantList{item->title()} : QVariantList()))
            kinds.clear();
    }, watch);
}

} // namespace

// --- notes and images ---------------------------------------------------------

bool setCommentSyncModified(ktComment* note, int kind)
{
    if (!note || !observe("note", note, kind))
        return true;
    ktItem* owner = note->ownerItem();
    if (note->id() == -1 || !owner)
        return true;
    if (synced(owner)) {
        stampCounter(note, kind == mk_NOTE_POSITION);
    }
    g_notes.record(note, kind);
    return commitNotes(note);
}

bool commitCommentModifications()
{
    return commitNotes(nullptr);
}

namespace {

bool commitNotes(const ktComment* watch)
{
    Statements statements;
    return g_notes.commitEachKind([&](ktComment* note, int kind) {
        // Its row went since the mark: its next insert writes it whole.
        if (note->id() == -1)
            return true;
        ktItem* owner = note->ownerItem();
        VlmDB* db = databaseOf(owner, note->dataDb());
        const bool isSynced = synced(owner);
        const QString where = QStringLiteral(" WHERE nid=") + sqlId(note->id());
        if (kind == mk_NOTE_TEXT) {
            const qint64 now = currentSecsSinceEpoch();
            QString s = QStringLiteral("UPDATE vlm_notes SET note_text = ?, note_plain_text = ?, mod_time=%1 ")
                            .arg(sqlId(now));
            if (isSynced)
                s += QStringLiteral(", mdc=%1, mvc=%2").arg(sqlId(note->mdc()), sqlId(note->mvc()));
            s += where;
            qCDebug(vlmLog, "[sql] store-comment %s %s", qUtf8Printable(s), qUtf8Printable(timeText(now)));
            return statements.run(db, s, {note->html(), note->plainText()});
        }
        if (kind == mk_NOTE_POSITION) {
            // An owner without a row yet stores the note with its own row.
            if (waitsForOwnerRow(note, owner))
                return true;
            QString s = QStringLiteral("UPDATE vlm_notes SET oid=%1, nindex=%2")
                            .arg(sqlId(owner ? owner->id() : -1))
                            .arg(note->pindex());
            if (isSynced)
                s += QStringLiteral(", mvc=") + sqlId(note->mvc());
            return statements.run(db, s + where);
        }
        VLM_FAIL(QStringLiteral("unsuppoted note modification type"));
        return true;
    }, watch);
}

} // namespace

bool setImageSyncModified(ktImageAttachment* img, int kind)
{
    if (!img || !observe("image", img, kind))
        return true;
    if (img->id() == -1)
        return true;
    ktItem* owner = img->ownerItem();
    if (!owner) {
        qWarning("expected owner");
        return false;
    }
    if (synced(owner)) {
        stampCounter(img, kind == mk_IMAGE_POSITION);
    }
    g_images.record(img, kind);
    return commitImages(img);
}

bool commitImageModifications()
{
    return commitImages(nullptr);
}

namespace {

bool commitImages(const ktImageAttachment* watch)
{
    const qint64 now = currentSecsSinceEpoch();
    Statements statements;
    return g_images.commitEachKind([&](ktImageAttachment* img, int kind) {
        // Its row went since the mark: its next insert writes it whole.
        if (img->id() == -1)
            return true;
        ktItem* owner = img->ownerItem();
        VlmDB* db = databaseOf(owner, img->dataDb());
        const bool isSynced = synced(owner);
        const QString where = QStringLiteral(" WHERE im_id=") + sqlId(img->id());
        const QString modified = isSynced ? QStringLiteral(", mdc=") + sqlId(img->mdc()) : QString();
        switch (kind) {
        case mk_IMAGE_SOURCE:
            return statements.run(
                db, QStringLiteral("UPDATE vlm_images SET source_ref = ?, mod_time=%1").arg(sqlId(now)) + modified + where,
                {img->sourceRef()});
        case mk_IMAGE_FILE:
            return statements.run(
                db, QStringLiteral("UPDATE vlm_images SET file_name = ?, mod_time=%1").arg(sqlId(now)) + modified + where,
                {img->fileName()});
        case mk_IMAGE_POSITION: {
            if (waitsForOwnerRow(img, owner))
                return true;
            QString s = QStringLiteral("UPDATE vlm_images SET oid=%1, imindex=%2, mod_time=%3")
                            .arg(sqlId(owner ? owner->id() : -1))
                            .arg(img->pindex())
                            .arg(sqlId(now));
            if (isSynced)
                s += QStringLiteral(", mvc=") + sqlId(img->mvc());
            return statements.run(db, s + where);
        }
        default:
            VLM_FAIL(QStringLiteral("unsupported image modification type"));
            return true;
        }
    }, watch);
}

} // namespace

// --- extensions ---------------------------------------------------------------

namespace {

enum class Recorded { Nothing, Pending, Refused };

// Recorded only with a row and an owner item; stamped when the owner is
// synced.
template <class E>
Recorded recordExtension(E* ext, const char* what, int kind, PendingSet<E>& pending)
{
    if (!ext || !observe(what, ext, kind))
        return Recorded::Nothing;
    if (!ext->isStored())
        return Recorded::Nothing;
    ktItem* owner = ext->ownerItem();
    if (!owner) {
        qWarning("expected owner");
        return Recorded::Refused;
    }
    if (synced(owner))
        ext->setModified();
    pending.record(ext, kind);
    return Recorded::Pending;
}

// The recorder's answer: the commit's for a pending change.
template <class E, class Commit>
bool afterRecord(Recorded r, E* ext, Commit commit)
{
    if (r == Recorded::Nothing)
        return true;
    return r == Recorded::Pending && commit(ext);
}

// The start of one extension statement and its bound values; an empty
// text for a kind the extension does not have.
struct Start {
    QString text;
    QVariantList binds;
};

// Stores the extensions whose first store was refused (an edit of one
// tries on its own; this is the close's try). One no longer attached to a
// stored item has no row to get and stops waiting.
void commitFirstStores()
{
    g_firstStores.commit([](ktExtension* ext, std::set<int>& kinds) {
        ktItem* owner = ext->ownerItem();
        if (ext->isStored() || !owner || !owner->dataDb() || !snc::cdb::isSet(owner->id())
            || std::find(owner->extensions().begin(), owner->extensions().end(), ext) == owner->extensions().end()
            || ext->ensurePersistant())
            kinds.clear();
    });
}

// One statement per kind: the start, the counter when the owner is synced,
// and the owner's row.
template <class E, class MakeStart>
bool commitExtensions(PendingSet<E>& pending, MakeStart makeStart, const char* unsupported, const E* watch)
{
    Statements statements;
    return pending.commitEachKind([&](E* ext, int kind) {
        ktItem* owner = ext->ownerItem();
        // Its row went since the mark (rolled back with its owner's unit,
        // or deleted with its owner): no row to change, and its next
        // insert writes every field.
        if (!ext->isStored() || !owner || owner->id() == -1)
            return true;
        Start start = makeStart(ext, kind);
        if (start.text.isEmpty()) {
            VLM_FAIL(QLatin1String(unsupported));
            return true;
        }
        if (synced(owner))
            start.text += QStringLiteral(", mdc=") + sqlId(ext->mdc());
        return statements.run(owner ? owner->dataDb() : nullptr,
                              start.text + QStringLiteral(" WHERE oid=") + sqlId(owner ? owner->id() : -1), start.binds);
    }, watch);
}

bool commitProjects(const ktPrjRoot* watch)
{
    return commitExtensions(g_projects, [](ktPrjRoot* e, int kind) {
        if (kind == mk_PRJ_START)
            return Start{QStringLiteral("UPDATE vlm_prj SET start_time = ")
                             + sqlId(sqlSecs(e->startTime())),
                         {}};
        if (kind == mk_PRJ_BUDGET)
            return Start{QStringLiteral("UPDATE vlm_prj SET budget = ?"), {e->budget()}};
        return Start();
    }, "unsupported task modification type", watch);
}

bool commitTasks(const ktPrjExt* watch)
{
    return commitExtensions(g_tasks, [](ktPrjExt* e, int kind) {
        if (kind == mk_TASK_DURATION)
            return Start{QStringLiteral("UPDATE vlm_prj_details SET duration = ?"), {e->duration()}};
        if (kind == mk_TASK_COST)
            return Start{QStringLiteral("UPDATE vlm_prj_details SET cost = ?"), {e->cost()}};
        return Start();
    }, "unsupported task modification type", watch);
}

bool commitCodeRoots(const ktCodeRoot* watch)
{
    return commitExtensions(g_codeRoots, [](ktCodeRoot* e, int kind) {
        if (kind != mk_CODE_SYNC_TIME)
            return Start();
        const qint64 secs = e->syncTime().isValid() ? e->syncTime().toSecsSinceEpoch() : 0;
        const QString s = QStringLiteral("UPDATE vlm_cprj SET sync_time = ") + sqlId(secs);
        qCDebug(vlmLog, "[sql] sql-sync-time %s %lld %s", qUtf8Printable(s), secs, qUtf8Printable(timeText(secs)));
        return Start{s, {}};
    }, "unsupported code modification type", watch);
}

} // namespace

bool setPrjRootSyncModified(ktPrjRoot* ext, int kind)
{
    return afterRecord(recordExtension(ext, "prj-root", kind, g_projects), ext, commitProjects);
}

bool commitProjectModifications()
{
    return commitProjects(nullptr);
}

bool setPrjExtSyncModified(ktPrjExt* ext, int kind)
{
    if (ext && ext->isStored() && synced(ext->ownerItem()) && g_persistence)
        VLM_FAIL(QStringLiteral("ktPrjExt-setSyncModified ") + ext->toDebugString(QString()));
    return afterRecord(recordExtension(ext, "task", kind, g_tasks), ext, commitTasks);
}

bool commitTaskModifications()
{
    return commitTasks(nullptr);
}

bool setCodeRootSyncModified(ktCodeRoot* ext, int kind)
{
    return afterRecord(recordExtension(ext, "code-root", kind, g_codeRoots), ext, commitCodeRoots);
}

bool commitCodeRootModifications()
{
    return commitCodeRoots(nullptr);
}

void waitForFirstStore(ktExtension* ext)
{
    if (ext && g_persistence)
        g_firstStores.record(ext, 0);
}

// --- vocabulary ---------------------------------------------------------------

bool setWordGroupSyncModified(WordGroup* group, int kind)
{
    if (!group || !observe("group", group, kind))
        return true;
    if (group->id() == -1)
        return true;
    if (!dynamic_cast<WordsGroupManager*>(group->parent())) {
        qWarning("expected manager");
        return false;
    }
    group->setModified();
    g_groups.record(group, kind);
    return commitGroups(group);
}

bool commitWordGroupModifications()
{
    return commitGroups(nullptr);
}

namespace {

bool commitGroups(const WordGroup* watch)
{
    Statements statements;
    return g_groups.commitEachKind([&](WordGroup* g, int kind) {
        const QString tail = QStringLiteral(", mdc=%1 WHERE wgid=%2").arg(sqlId(g->mdc()), sqlId(g->id()));
        switch (kind) {
        case mk_GROUP_NAME:
            return statements.run(g->dataDb(), QStringLiteral("UPDATE vlm_wgroups SET gname=?") + tail, {g->title()});
        case mk_GROUP_STYLE:
            return statements.run(g->dataDb(), QStringLiteral("UPDATE vlm_wgroups SET font_attr=%1, color=%2")
                                                   .arg(sqlId(g->fontAttributes()), sqlId(g->color().rgba()))
                                      + tail);
        case mk_GROUP_ACTIVE:
            return statements.run(g->dataDb(),
                                  QStringLiteral("UPDATE vlm_wgroups SET active=%1").arg(g->isActive() ? 1 : 0) + tail);
        default:
            VLM_FAIL(QStringLiteral("unsupported code modification type"));
            return true;
        }
    }, watch);
}

} // namespace

bool setWordSyncModified(Word* word, int kind)
{
    if (!word || !observe("word", word, kind))
        return true;
    if (word->id() == -1)
        return true;
    if (!word->group()) {
        qWarning("expected owner");
        return false;
    }
    stampCounter(word, kind == mk_WORD_GROUP);
    g_words.record(word, kind);
    return commitWords(word);
}

bool commitWordModifications()
{
    return commitWords(nullptr);
}

namespace {

bool commitWords(const Word* watch)
{
    Statements statements;
    return g_words.commitEachKind([&](Word* w, int kind) {
        WordGroup* g = w->group();
        if (!g) {
            // Waits, with its reference, for a later word commit.
            VLM_FAIL(QStringLiteral("expected word group"));
            return false;
        }
        VlmDB* db = w->dataDb() ? w->dataDb() : g->dataDb();
        const QString where = QStringLiteral(" WHERE wid=") + sqlId(w->id());
        switch (kind) {
        case mk_WORD_TEXT:
            return statements.run(db,
                                  QStringLiteral("UPDATE vlm_words SET word=?, context=?, translation=?, mdc=")
                                      + sqlId(w->mdc()) + where,
                                  {w->text(), w->context(), w->translation()});
        case mk_WORD_GROUP:
            return statements.run(
                db, QStringLiteral("UPDATE vlm_words SET wgid=%1, mvc=%2").arg(sqlId(g->id()), sqlId(w->mvc())) + where);
        default:
            VLM_FAIL(QStringLiteral("unsupported code modification type"));
            return true;
        }
    }, watch);
}

} // namespace

// --- closing ------------------------------------------------------------------

namespace {

QString ownerTitle(const ktItem* owner)
{
    return owner ? owner->title() : QString();
}

} // namespace

QStringList commitWaitingOrDrop(VlmDB* db)
{
    QStringList names;
    if (!db)
        return names;
    // Each commit writes what waits of its kind, also for other databases.
    (void)commitItems(nullptr);
    commitFirstStores();
    (void)commitNotes(nullptr);
    (void)commitImages(nullptr);
    (void)commitProjects(nullptr);
    (void)commitTasks(nullptr);
    (void)commitCodeRoots(nullptr);
    (void)commitGroups(nullptr);
    (void)commitWords(nullptr);
    g_items.dropFor(db, names, [](ktItem* i) { return i->title(); });
    g_notes.dropFor(db, names, [](ktComment* n) { return ownerTitle(n->ownerItem()); });
    g_images.dropFor(db, names, [](ktImageAttachment* i) { return ownerTitle(i->ownerItem()); });
    g_projects.dropFor(db, names, [](ktPrjRoot* e) { return ownerTitle(e->ownerItem()); });
    g_tasks.dropFor(db, names, [](ktPrjExt* e) { return ownerTitle(e->ownerItem()); });
    g_codeRoots.dropFor(db, names, [](ktCodeRoot* e) { return ownerTitle(e->ownerItem()); });
    g_firstStores.dropFor(db, names, [](ktExtension* e) { return ownerTitle(e->ownerItem()); });
    g_groups.dropFor(db, names, [](WordGroup* g) { return g->title(); });
    g_words.dropFor(db, names, [](Word* w) { return w->text(); });
    names.sort();
    return names;
}

} // namespace dbp
