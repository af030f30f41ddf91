// Modification recording: a mark stamps the object's counter, keeps the
// kind in its pending set and commits at once, so every edit of a stored
// object reaches its row before the setter returns.
#include "persistence.h"

#include "clock.h"
#include "db-config.h"
#include "dbp-sql.h"
#include "diag.h"
#include "ktfolder.h"
#include "ktimage.h"
#include "ktnote.h"
#include "ktprjext.h"
#include "ktsyncdb.h"
#include "vlm-db.h"
#include "words.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <map>
#include <set>

// Writes edits of stored objects to their rows as they happen. A setter for a mark passes observe,
// drops objects it cannot store, renews a sync counter, records the kind in the pending set of
// that class and runs the matching commit, which builds UPDATE statements from the object's
// current state and then releases the set. The stamp must come before the commit, because the
// commit reads the counters back from the object. Tree items merge their kinds into one statement,
// while the other classes run one statement per kind. The pending sets, the persistence switch and
// the observer are globals these calls share.
#define VLM_UNIT "dbp"

namespace dbp {

namespace {

// While false, observe turns marks away before they are observed, stamped or recorded, and nothing
// is queued for later. The commit functions do not look at it.
bool g_persistence = true;
MarkObserver g_observer;

// Pending kinds per object, by address; each entry holds one reference.
template <class T>
struct PendingSet {
    // Keyed by address, so a pass visits objects in address order, not in the order of the marks.
    // A kind is kept once however often it is marked, and no values are stored, since the commit
    // reads them from the object.
    std::map<T*, std::set<int>> entries;

    void record(T* object, int kind)
    {
        auto it = entries.find(object);
        // Only the first kind takes a reference: marking title and then colour leaves one entry
        // with two kinds and one addRef, matched by the single release in releaseAll.
        if (it == entries.end()) {
            object->addRef();
            it = entries.emplace(object, std::set<int>()).first;
        }
        it->second.insert(kind);
    }
    void releaseAll()
    {
        // The map is emptied before the first release, since a release may destroy its object, and
        // whatever that sets off must not meet a half-walked map or a dangling key.
        std::map<T*, std::set<int>> done;
        done.swap(entries);
        for (auto& e : done)
            e.first->release();
    }
};

PendingSet<ktItem> g_items;
PendingSet<ktComment> g_notes;
PendingSet<ktImageAttachment> g_images;
PendingSet<ktPrjRoot> g_projects;
PendingSet<ktPrjExt> g_tasks;
PendingSet<ktCodeRoot> g_codeRoots;
PendingSet<WordGroup> g_groups;
PendingSet<Word> g_words;

QString u32(qint64 v)
{
    // The cast wraps modulo 2^32, so a negative value is written unsigned: -1 becomes 4294967295.
    return QString::number(quint32(v));
}

bool observe(const char* what, const void* object, int kind)
{
    // A false result tells the setter to stop. The observer runs before the setters test ids and
    // owners, so it also hears of marks that are then dropped.
    if (!g_persistence)
        return false;
    if (g_observer)
        g_observer(what, object, kind);
    return true;
}

// An item of an open database with a root topic has a sync descriptor.
bool synced(const ktItem* item)
{
    // Accepts null and then gives false, which lets the commits pass an owner that may be missing.
    return item && item->dataDb() && item->dataDb()->hasRoot();
}

VlmDB* databaseOf(const ktItem* owner, VlmDB* own)
{
    // The object's own database wins and the owner's is the fallback. The result is null when
    // neither is there, which runLogged reports instead of running the statement.
    return own ? own : (owner ? owner->dataDb() : nullptr);
}

// Prepares, binds and runs one statement; a failure is logged only.
void runLogged(VlmDB* db, const QString& statement, const QVariantList& binds = QVariantList())
{
    if (!db) {
        VLM_FAIL(QStringLiteral("expected DB ") + statement);
        return;
    }
    QSqlQuery q(db->connection());
    if (!q.prepare(statement)) {
        VLM_FAIL(QStringLiteral("SQL-VLM_ERROR %1 %2").arg(statement, q.lastError().text()));
        return;
    }
    // Binding is positional: the list must follow the order of the question marks in the
    // statement.
    for (const QVariant& v : binds)
        q.addBindValue(v);
    checkSqlError(q);
}

// Renews the move counter for a move, the modification counter otherwise.
void stampCounter(snc::cit_base* object, bool moved)
{
    if (moved)
        object->setMoved();
    else
        object->setModified();
}

QString timeText(qint64 secs)
{
    // UTC keeps the log text independent of the local time zone; 0 gives 1970-01-01T00:00:00Z.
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

void setMarkObserver(MarkObserver observer)
{
    g_observer = std::move(observer);
}

// --- tree items -----------------------------------------------------------

void setSyncModified(ktItem* item, int kind, bool stamp)
{
    if (!item || !observe("item", item, kind))
        return;
    if (item->id() == 0 || item->id() == -1) {
        // The root topic has no row; its outline label lives in the data
        // database's settings.
        VlmDB* data = dataDB();
        // Only the outline label of the data database's own root is kept, and only while that
        // database is open. Any other mark on an item with id 0 or -1 ends here without a stamp or
        // a pending entry.
        if (kind == mk_OUTLINE_LABEL && isDataDBOpen() && data && data->hasRoot()
            && item == static_cast<ktItem*>(data->root()))
            DbConfig::setOutlineRootLabel(static_cast<ktTopic*>(item)->outlineLabelCode());
        return;
    }
    // With stamp false the item keeps its counters, yet the row is still written, with those
    // counters if the item is synced.
    if (stamp && synced(item)) {
        stampCounter(item, kind == mk_POSITION);
    }
    g_items.record(item, kind);
    // Writes all pending items, not only this one, so items left over from a failed prepare go out
    // again here.
    commit_db_modifications();
}

void commit_db_modifications()
{
    // Read once, so the rows written in one pass share the same mod_time.
    const qint64 now = currentSecsSinceEpoch();
    for (auto& entry : g_items.entries) {
        ktItem* item = entry.first;
        // Null for an item that is not a topic; the kinds that need topic methods test it below.
        auto* topic = dynamic_cast<ktTopic*>(item);
        // Starting with mod_time lets each later clause begin with a comma. A mark that adds no
        // clause, such as mk_EXPANDED on an item that is not a topic, still gives a valid UPDATE.
        QString set = QStringLiteral("mod_time=") + u32(now);
        bool bindTitle = false;
        // The kinds fold into one SET list. As the set holds a kind once, no column appears twice
        // and the title adds at most one placeholder. A lone mk_RETIRED on a retired item gives
        // "mod_time=..., retired=1".
        for (int kind : entry.second) {
            switch (kind) {
            case mk_TITLE:
                // Free text is bound rather than pasted into the SQL, where a quote in it would
                // end the literal.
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
                set += QStringLiteral(", font_attr=") + u32(item->fontAttr());
                break;
            case mk_COLOR:
                set += QStringLiteral(", color=%1").arg(item->color());
                break;
            case mk_SUBTYPE:
                set += QStringLiteral(", subtype=%1").arg(item->folderType());
                break;
            case mk_POSITION:
                // Without a parent neither pid nor pindex is written, and the row keeps its old
                // place.
                if (ktTopic* parent = item->parentTopic())
                    set += QStringLiteral(", pid=%1, pindex=%2").arg(u32(parent->id())).arg(item->pindex());
                break;
            case mk_OUTLINE_LABEL:
                if (topic)
                    set += QStringLiteral(", outline_label=%1").arg(topic->outlineLabelCode());
                else
                    VLM_FAIL(QStringLiteral("expected folder"));
                break;
            case mk_GCONFIG:
                if (topic)
                    set += QStringLiteral(", gconfig=") + u32(topic->gconfig());
                else
                    VLM_FAIL(QStringLiteral("expected folder"));
                break;
            default:
                VLM_FAIL(QStringLiteral("invalid modification mark in commit_db_modifications"));
                break;
            }
        }
        // Both counters are written whichever one was stamped; the other repeats its value. An
        // item that is not synced leaves both columns alone.
        if (synced(item))
            set += QStringLiteral(", mdc=%1, mvc=%2").arg(u32(item->mdc()), u32(item->mvc()));
        VlmDB* db = item->dataDb();
        // Skips only this item. It is still released with the rest when the pass ends, so its
        // marks are not tried again.
        if (!db) {
            VLM_FAIL(QStringLiteral("expected DB ") + item->toDebugString());
            continue;
        }
        const QString statement = QStringLiteral("UPDATE vlm_tree SET ") + set + QStringLiteral(" WHERE oid=")
            + u32(item->id());
        QSqlQuery q(db->connection());
        if (!q.prepare(statement)) {
            // Everything stays pending; the next tree mark writes it again.
            reportSqlError(q, statement);
            return;
        }
        // Must agree with the placeholder added for mk_TITLE; without that mark the statement has
        // nothing to bind.
        if (bindTitle)
            q.addBindValue(item->title());
        checkSqlError(q);
    }
    // Reached only when no prepare failed; gives back the one reference held for each item.
    g_items.releaseAll();
}

// --- notes and images ---------------------------------------------------------

void setCommentSyncModified(ktComment* note, int kind)
{
    if (!note || !observe("note", note, kind))
        return;
    ktItem* owner = note->ownerItem();
    // Leaves before the stamp, so a note with id -1 or without an owner keeps its counters and is
    // never recorded.
    if (note->id() == -1 || !owner)
        return;
    if (synced(owner)) {
        stampCounter(note, kind == mk_NOTE_POSITION);
    }
    g_notes.record(note, kind);
    commitCommentModifications();
}

void commitCommentModifications()
{
    for (auto& entry : g_notes.entries) {
        ktComment* note = entry.first;
        ktItem* owner = note->ownerItem();
        VlmDB* db = databaseOf(owner, note->dataDb());
        const bool isSynced = synced(owner);
        const QString where = QStringLiteral(" WHERE nid=") + u32(note->id());
        // Text and position go out separately because they touch different columns: text sets
        // mod_time and, when synced, both counters, while a move sets the place and only mvc.
        for (int kind : entry.second) {
            if (kind == mk_NOTE_TEXT) {
                const qint64 now = currentSecsSinceEpoch();
                QString s = QStringLiteral("UPDATE vlm_notes SET note_text = ?, note_plain_text = ?, mod_time=%1 ")
                                .arg(u32(now));
                if (isSynced)
                    s += QStringLiteral(", mdc=%1, mvc=%2").arg(u32(note->mdc()), u32(note->mvc()));
                s += where;
                qDebug("[sql] store-comment %s %s", qUtf8Printable(s), qUtf8Printable(timeText(now)));
                // The binds match the placeholders in order: the HTML goes to note_text, the plain
                // text to note_plain_text.
                runLogged(db, s, {note->html(), note->plainText()});
            } else if (kind == mk_NOTE_POSITION) {
                QString s = QStringLiteral("UPDATE vlm_notes SET oid=%1, nindex=%2")
                                .arg(u32(owner ? owner->id() : -1))
                                .arg(note->pindex());
                // The counter belongs to the SET list, so the WHERE text can be joined only after
                // it.
                if (isSynced)
                    s += QStringLiteral(", mvc=") + u32(note->mvc());
                runLogged(db, s + where);
            } else {
                VLM_FAIL(QStringLiteral("unsuppoted note modification type"));
            }
        }
    }
    g_notes.releaseAll();
}

void setImageSyncModified(ktImageAttachment* img, int kind)
{
    if (!img || !observe("image", img, kind))
        return;
    if (img->id() == -1)
        return;
    ktItem* owner = img->ownerItem();
    if (!owner) {
        qWarning("expected owner");
        return;
    }
    if (synced(owner)) {
        stampCounter(img, kind == mk_IMAGE_POSITION);
    }
    g_images.record(img, kind);
    commitImageModifications();
}

void commitImageModifications()
{
    const qint64 now = currentSecsSinceEpoch();
    for (auto& entry : g_images.entries) {
        ktImageAttachment* img = entry.first;
        ktItem* owner = img->ownerItem();
        VlmDB* db = databaseOf(owner, img->dataDb());
        const bool isSynced = synced(owner);
        const QString where = QStringLiteral(" WHERE im_id=") + u32(img->id());
        // Empty for an owner that is not synced, so the statements stay valid without it; a
        // counter of 7 gives ", mdc=7". Source and file changes carry it, while the position case
        // writes mvc instead.
        const QString modified = isSynced ? QStringLiteral(", mdc=") + u32(img->mdc()) : QString();
        for (int kind : entry.second) {
            switch (kind) {
            case mk_IMAGE_SOURCE:
                // arg fills only the literal it is called on. The counter and the WHERE text are
                // joined afterwards, and the bound text never passes through arg.
                runLogged(db, QStringLiteral("UPDATE vlm_images SET source_ref = ?, mod_time=%1").arg(u32(now)) + modified + where,
                          {img->sourceRef()});
                break;
            case mk_IMAGE_FILE:
                runLogged(db, QStringLiteral("UPDATE vlm_images SET file_name = ?, mod_time=%1").arg(u32(now)) + modified + where,
                          {img->fileName()});
                break;
            case mk_IMAGE_POSITION: {
                QString s = QStringLiteral("UPDATE vlm_images SET oid=%1, imindex=%2, mod_time=%3")
                                .arg(u32(owner ? owner->id() : -1))
                                .arg(img->pindex())
                                .arg(u32(now));
                if (isSynced)
                    s += QStringLiteral(", mvc=") + u32(img->mvc());
                runLogged(db, s + where);
                break;
            }
            default:
                VLM_FAIL(QStringLiteral("unsupported image modification type"));
                break;
            }
        }
    }
    g_images.releaseAll();
}

// --- extensions ---------------------------------------------------------------

namespace {

// Recorded only with a row and an owner item; stamped when the owner is
// synced.
template <class E>
bool recordExtension(E* ext, const char* what, int kind, PendingSet<E>& pending)
{
    if (!ext || !observe(what, ext, kind))
        return false;
    if (!ext->isStored())
        return false;
    ktItem* owner = ext->ownerItem();
    if (!owner) {
        qWarning("expected owner");
        return false;
    }
    // There is no move counter for extensions: whatever the kind, the modification counter is
    // renewed.
    if (synced(owner))
        ext->setModified();
    pending.record(ext, kind);
    // True tells the caller to run its commit; false means that nothing was recorded.
    return true;
}

// One statement per kind: the start, the counter when the owner is synced,
// and the owner's row.
template <class E, class Start>
void commitExtensions(PendingSet<E>& pending, Start start, const char* unsupported)
{
    for (auto& entry : pending.entries) {
        E* ext = entry.first;
        ktItem* owner = ext->ownerItem();
        // A missing owner leaves db null, so runLogged reports the statement and the -1 used as
        // oid below never reaches a table.
        VlmDB* db = owner ? owner->dataDb() : nullptr;
        for (int kind : entry.second) {
            // start gives the UPDATE up to its last assignment, without a WHERE. An empty string
            // means a kind it does not know, which is reported and skipped while the other kinds
            // go on.
            QString s = start(ext, kind);
            if (s.isEmpty()) {
                VLM_FAIL(QLatin1String(unsupported));
                continue;
            }
            if (synced(owner))
                s += QStringLiteral(", mdc=") + u32(ext->mdc());
            // For a task with duration 2.5, counter 9 and owner 12 the pieces join to "UPDATE
            // vlm_prj_details SET duration = 2.5, mdc=9 WHERE oid=12".
            runLogged(db, s + QStringLiteral(" WHERE oid=") + u32(owner ? owner->id() : -1));
        }
    }
    pending.releaseAll();
}

QString number(double v)
{
    // 17 significant digits bring a double back exactly when it is read again; 0.1 is written as
    // 0.10000000000000001. The decimal sign is a point in every locale, as SQL needs.
    return QString::number(v, 'g', 17);
}

} // namespace

void setPrjRootSyncModified(ktPrjRoot* ext, int kind)
{
    if (recordExtension(ext, "prj-root", kind, g_projects))
        commitProjectModifications();
}

void commitProjectModifications()
{
    commitExtensions(g_projects, [](ktPrjRoot* e, int kind) {
        // An invalid start time is stored as 0.
        if (kind == mk_PRJ_START)
            return QStringLiteral("UPDATE vlm_prj SET start_time = ")
                + u32(e->startTime().isValid() ? e->startTime().toSecsSinceEpoch() : 0);
        if (kind == mk_PRJ_BUDGET)
            return QStringLiteral("UPDATE vlm_prj SET budget = ") + number(e->budget());
        return QString();
    }, "unsupported task modification type");
}

void setPrjExtSyncModified(ktPrjExt* ext, int kind)
{
    if (ext && ext->isStored() && synced(ext->ownerItem()) && g_persistence)
        VLM_FAIL(QStringLiteral("ktPrjExt-setSyncModified ") + ext->toDebugString(QString()));
    if (recordExtension(ext, "task", kind, g_tasks))
        commitTaskModifications();
}

void commitTaskModifications()
{
    commitExtensions(g_tasks, [](ktPrjExt* e, int kind) {
        if (kind == mk_TASK_DURATION)
            return QStringLiteral("UPDATE vlm_prj_details SET duration = ") + number(e->duration());
        if (kind == mk_TASK_COST)
            return QStringLiteral("UPDATE vlm_prj_details SET cost = ") + number(e->cost());
        // The empty string is the sign commitExtensions takes for an unsupported kind.
        return QString();
    }, "unsupported task modification type");
}

void setCodeRootSyncModified(ktCodeRoot* ext, int kind)
{
    if (recordExtension(ext, "code-root", kind, g_codeRoots))
        commitCodeRootModifications();
}

void commitCodeRootModifications()
{
    commitExtensions(g_codeRoots, [](ktCodeRoot* e, int kind) {
        if (kind != mk_CODE_SYNC_TIME)
            return QString();
        // An invalid time counts as 0, both in the row and in the log line.
        const qint64 secs = e->syncTime().isValid() ? e->syncTime().toSecsSinceEpoch() : 0;
        const QString s = QStringLiteral("UPDATE vlm_cprj SET sync_time = ") + u32(secs);
        qDebug("[sql] sql-sync-time %s %lld %s", qUtf8Printable(s), secs, qUtf8Printable(timeText(secs)));
        return s;
    }, "unsupported code modification type");
}

// --- vocabulary ---------------------------------------------------------------

void setWordGroupSyncModified(WordGroup* group, int kind)
{
    if (!group || !observe("group", group, kind))
        return;
    if (group->id() == -1)
        return;
    if (!dynamic_cast<WordsGroupManager*>(group->parent())) {
        qWarning("expected manager");
        return;
    }
    // No synced test here: a group that passed the checks gets a new counter, and the commit
    // writes it with each kind.
    group->setModified();
    g_groups.record(group, kind);
    commitWordGroupModifications();
}

void commitWordGroupModifications()
{
    for (auto& entry : g_groups.entries) {
        WordGroup* g = entry.first;
        // Ends each group statement, so an assignment must stand before it. With counter 4 and id
        // 7 it reads ", mdc=4 WHERE wgid=7".
        const QString tail = QStringLiteral(", mdc=%1 WHERE wgid=%2").arg(u32(g->mdc()), u32(g->id()));
        for (int kind : entry.second) {
            switch (kind) {
            case mk_GROUP_NAME:
                runLogged(g->dataDb(), QStringLiteral("UPDATE vlm_wgroups SET gname=?") + tail, {g->title()});
                break;
            case mk_GROUP_STYLE:
                // The packed colour has alpha in its top byte, so an opaque one exceeds the signed
                // 32-bit range; u32 keeps it positive, 4294901760 for opaque red.
                runLogged(g->dataDb(), QStringLiteral("UPDATE vlm_wgroups SET font_attr=%1, color=%2")
                                           .arg(u32(g->fontAttributes()), u32(g->color().rgba()))
                              + tail);
                break;
            case mk_GROUP_ACTIVE:
                runLogged(g->dataDb(), QStringLiteral("UPDATE vlm_wgroups SET active=%1").arg(g->isActive() ? 1 : 0) + tail);
                break;
            default:
                VLM_FAIL(QStringLiteral("unsupported code modification type"));
                break;
            }
        }
    }
    g_groups.releaseAll();
}

void setWordSyncModified(Word* word, int kind)
{
    if (!word || !observe("word", word, kind))
        return;
    if (word->id() == -1)
        return;
    if (!word->group()) {
        qWarning("expected owner");
        return;
    }
    // A change of group counts as a move, any other kind as a modification. The commit writes only
    // the counter that belongs to the kind.
    stampCounter(word, kind == mk_WORD_GROUP);
    g_words.record(word, kind);
    commitWordModifications();
}

void commitWordModifications()
{
    for (auto& entry : g_words.entries) {
        Word* w = entry.first;
        WordGroup* g = w->group();
        // Ends the whole pass, so words already written in it stay pending too and are written
        // again with the values they have then.
        if (!g) {
            // Kept pending, with its reference, for a later word commit.
            VLM_FAIL(QStringLiteral("expected word group"));
            return;
        }
        VlmDB* db = w->dataDb() ? w->dataDb() : g->dataDb();
        const QString where = QStringLiteral(" WHERE wid=") + u32(w->id());
        for (int kind : entry.second) {
            switch (kind) {
            case mk_WORD_TEXT:
                // The three texts share one kind, so a change to one of them rewrites all three.
                runLogged(db, QStringLiteral("UPDATE vlm_words SET word=?, context=?, translation=?, mdc=") + u32(w->mdc()) + where,
                          {w->text(), w->context(), w->translation()});
                break;
            case mk_WORD_GROUP:
                runLogged(db, QStringLiteral("UPDATE vlm_words SET wgid=%1, mvc=%2").arg(u32(g->id()), u32(w->mvc())) + where);
                break;
            default:
                VLM_FAIL(QStringLiteral("unsupported code modification type"));
                break;
            }
        }
    }
    g_words.releaseAll();
}

} // namespace dbp
