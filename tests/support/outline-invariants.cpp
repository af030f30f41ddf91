/*
 * Compares an outline held in memory with its id indexes and with the rows of its SQLite file, and
 * returns what disagrees as lines of text. The memory checks walk the tree with an explicit stack
 * of nodes, and the file checks run SQL that counts or lists offending rows. Most work through the
 * VlmDB they are given and its own connection, while itemRowsOf opens a second connection from a
 * path. Queries that fail are reported as lines too, so an empty result also means that the file
 * could be read.
 */
#include "outline-invariants.h"

#include "db/vlm-db.h"
#include "db/dbp-sql.h"
#include "db/staged-store.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/words.h"
#include "model/ktsyncdb.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <functional>
#include <unordered_set>

namespace vlmtest {

namespace {

// Climbs the parent links until it meets root or runs out. The root counts as inside its own tree,
// and a null node gives false for a root that is not null.
bool inTree(const snc::cit* node, const snc::cit* root)
{
    while (node && node != root)
        node = node->parent();
    return node == root;
}

// The number the statement counts, or -1 when it fails.
int countRows(VlmDB& db, const QString& statement)
{
    // The -1 of a failed statement lets callers tell an unreadable table from a count of zero.
    // Callers that test for anything but 0 therefore give a line for a failure as well.
    QSqlQuery q(db.connection());
    if (!q.exec(statement) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

QStringList outlineInvariantFaults(VlmDB& db)
{
    QStringList out;
    if (!db.hasRoot())
        return {QStringLiteral("memory: no root")};
    RootTopic* root = db.root();
    int bins = 0;
    // Seeded with the children of the root, so the root itself is not examined.
    std::vector<snc::cit*> todo(root->children().begin(), root->children().end());
    while (!todo.empty()) {
        snc::cit* n = todo.back();
        todo.pop_back();
        // The children are pushed before the cast below, so items under a node that is no ktItem
        // are still visited.
        todo.insert(todo.end(), n->children().begin(), n->children().end());
        const auto* item = dynamic_cast<const ktItem*>(n);
        if (!item)
            continue;
        const auto* topic = dynamic_cast<const ktTopic*>(item);
        // Counted at whatever depth it lies, so one bin under the root and one nested deeper give
        // two lines: the misplaced one and the total of 2.
        if (topic && topic->isRecycleBin()) {
            ++bins;
            if (topic->parent() != root)
                out << QStringLiteral("memory: the recycle bin '%1' is not right under the root").arg(topic->title());
        }
        if (topic && topic->folderType() == ktTopic::ft_PROJECT && !topic->hasPrjRoot())
            out << QStringLiteral("memory: project '%1' has no project root").arg(topic->title());
        // A link to the root passes, since inTree accepts the root. A link without a target is
        // reported like one whose target was taken out of the tree.
        for (const snc::dlink* l : item->links())
            if (!l->target() || !inTree(l->target(), root))
                out << QStringLiteral("memory: a link of '%1' points out of the tree").arg(item->title());
    }
    if (bins > 1)
        out << QStringLiteral("memory: %1 recycle bins").arg(bins);

    // The first arg() fills %1 and leaves %2 open, so the same text serves below for the recycle
    // bin and for projects.
    const QString topicOf = QStringLiteral("otype=%1 AND subtype=%2").arg(int(ktItem::ot_TOPIC));
    const int fileBins = countRows(db, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE ") + topicOf.arg(int(ktTopic::ft_RECYCLE)));
    if (fileBins < 0)
        out << QStringLiteral("file: cannot be read");
    if (fileBins > 1)
        out << QStringLiteral("file: %1 recycle bins").arg(fileBins);
    // Rows right under the root have pid 0, so a bin with another pid is nested.
    const int nested = countRows(db, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE pid<>0 AND ")
                                         + topicOf.arg(int(ktTopic::ft_RECYCLE)));
    if (nested != 0)
        out << QStringLiteral("file: %1 recycle bin(s) not right under the root").arg(nested);
    const int rootless = countRows(db, QStringLiteral("SELECT count(*) FROM vlm_tree t WHERE %1 AND NOT EXISTS "
                                                      "(SELECT 1 FROM vlm_prj p WHERE p.oid=t.oid)")
                                           .arg(topicOf.arg(int(ktTopic::ft_PROJECT))));
    if (rootless != 0)
        out << QStringLiteral("file: %1 project(s) without a project root").arg(rootless);
    // A link row with both ends missing counts once, since the statement counts rows and not ends.
    const int dangling = countRows(db, QStringLiteral("SELECT count(*) FROM vlm_dlinks WHERE oid NOT IN (SELECT oid FROM "
                                                      "vlm_tree) OR depend_oid NOT IN (SELECT oid FROM vlm_tree)"));
    if (dangling != 0)
        out << QStringLiteral("file: %1 link(s) to or from no row of the tree").arg(dangling);
    return out;
}

namespace {

// The objects of one kind that the tree holds with a row id must each be
// indexed under it, and the index must hold nothing else. The lookup per
// object and one pass over the index when the sizes differ keep it linear.
template <class T>
void compareIndex(QStringList& out, const QString& kind, const std::unordered_map<int, T*>& index,
                  const std::vector<std::pair<const T*, const snc::cit_base*>>& held)
{
    const auto name = [](const snc::cit_base* o) { return o->toDebugString(); };
    // Counts the held objects found under their own id. It is compared with the size of the index
    // further down to tell whether entries are left over.
    size_t indexed = 0;
    for (const auto& [object, holder] : held) {
        const int id = object->id();
        // A missing or different entry is a fault only for an object with a stored id; one that is
        // not stored yet may be absent from the index.
        const auto it = index.find(id);
        const T* under = it == index.end() ? nullptr : it->second;
        if (under == object) {
            ++indexed;
        } else if (dbp::isStoredId(id)) {
            out << QStringLiteral("%1 %2 of %3: the index holds %4 under its id")
                       .arg(kind, name(object), name(holder), under ? name(under) : QStringLiteral("nothing"));
        }
    }
    // Each match accounts for one entry, so equal numbers mean nothing is left over. With 3
    // objects matched and 4 entries, the pass below runs to name the fourth. With 3 objects held,
    // one of them missing from an index of 2, the numbers are 2 and 2, and the loop above has
    // already named the missing one.
    if (index.size() == indexed)
        return;
    // Only when the index holds more than the tree: name what it should not.
    std::unordered_set<const T*> seen;
    seen.reserve(held.size());
    for (const auto& e : held)
        seen.insert(e.first);
    // An entry is wrong when its key differs from the id its object now has, or when the tree does
    // not hold that object. The entry's pointer is followed here, so it must point to a live
    // object.
    for (const auto& e : index)
        if (e.first != e.second->id() || !seen.count(e.second))
            out << QStringLiteral("the %1 index holds %2 under %3, which is not in the tree under that id")
                       .arg(kind, name(e.second))
                       .arg(e.first);
}

} // namespace

QStringList idIndexFaults(const VlmDB& db)
{
    QStringList out;
    // Without a root there is nothing to compare, and this gives no line, unlike the other checks
    // that need a root.
    if (!db.hasRoot())
        return out;
    const RootTopic* root = db.root();
    std::vector<std::pair<const ktItem*, const snc::cit_base*>> items;
    std::vector<std::pair<const ktComment*, const snc::cit_base*>> notes;
    std::vector<std::pair<const ktImageAttachment*, const snc::cit_base*>> images;
    std::vector<std::pair<const ktLink*, const snc::cit_base*>> links;
    // Starts at the root itself, not at its children, so that the root's own index entry is
    // matched and not taken for a leftover.
    std::vector<const snc::cit*> todo{root};
    while (!todo.empty()) {
        const snc::cit* n = todo.back();
        todo.pop_back();
        todo.insert(todo.end(), n->children().begin(), n->children().end());
        const auto* item = dynamic_cast<const ktItem*>(n);
        if (!item)
            continue;
        // The second of the pair is only used to say where an object was found. An item without a
        // parent stands for itself, because compareIndex calls toDebugString on the holder.
        items.emplace_back(item, item->parent() ? item->parent() : item);
        // The static casts rely on items holding only the kt types of notes, images and links.
        for (const snc::comment* c : item->comments())
            notes.emplace_back(static_cast<const ktComment*>(c), item);
        for (const snc::image* i : item->images())
            images.emplace_back(static_cast<const ktImageAttachment*>(i), item);
        for (const snc::dlink* l : item->links())
            links.emplace_back(static_cast<const ktLink*>(l), item);
    }
    compareIndex(out, QStringLiteral("item"), db.itemIndex(), items);
    compareIndex(out, QStringLiteral("note"), db.commentIndex(), notes);
    compareIndex(out, QStringLiteral("image"), db.imageIndex(), images);
    compareIndex(out, QStringLiteral("link"), db.linkIndex(), links);

    std::vector<std::pair<const dbp::WordGroup*, const snc::cit_base*>> groups;
    std::vector<std::pair<const dbp::Word*, const snc::cit_base*>> words;
    // Without a manager both lists stay empty, and whatever the two indexes still hold is then
    // reported as left over.
    if (const dbp::WordsGroupManager* m = db.wordsGroupManager())
        for (const snc::cit* c : m->children()) {
            const auto* g = dynamic_cast<const dbp::WordGroup*>(c);
            if (!g)
                continue;
            groups.emplace_back(g, m);
            for (const snc::word* w : g->words())
                words.emplace_back(static_cast<const dbp::Word*>(w), g);
        }
    compareIndex(out, QStringLiteral("word group"), db.wordGroupIndex(), groups);
    compareIndex(out, QStringLiteral("word"), db.wordIndex(), words);
    return out;
}

QStringList orphanRowFaults(VlmDB& db)
{
    QStringList out;
    if (!db.hasRoot())
        return {QStringLiteral("memory: no root")};
    // Each table's rows that name an item, and the column that names it.
    static const struct {
        const char* table;
        const char* key;
        const char* owner;
    } kOwned[] = {
        {"vlm_notes", "nid", "oid"},      {"vlm_images", "im_id", "oid"},      {"vlm_dlinks", "dlid", "oid"},
        {"vlm_dlinks", "dlid", "depend_oid"}, {"vlm_prj", "oid", "oid"}, {"vlm_prj_details", "oid", "oid"},
        {"vlm_cprj", "oid", "oid"},       {"vlm_tree", "oid", "pid"},
    };
    // A link names two items, so vlm_dlinks is listed twice, once for each end. For vlm_tree the
    // item named is the parent.
    for (const auto& t : kOwned) {
        // The root, and the staging parent of a copy being stored, have no
        // row.
        const QString parentOnly = qstrcmp(t.table, "vlm_tree") == 0
            ? QStringLiteral(" AND r.pid<>0 AND r.pid<>%1").arg(quint32(dbp::kStagingParentId))
            : QString();
        QSqlQuery q(db.connection());
        // The four texts are put in by one arg() call, which fills both places of %2. For
        // vlm_notes this reads r.nid and r.oid and keeps the rows whose r.oid matches no t.oid.
        // LIMIT 5 keeps a badly damaged table from flooding the output.
        const QString sql = QStringLiteral("SELECT r.%1, r.%2 FROM %3 r WHERE NOT EXISTS (SELECT 1 FROM vlm_tree t "
                                           "WHERE t.oid=r.%2)%4 LIMIT 5")
                                .arg(QLatin1String(t.key), QLatin1String(t.owner), QLatin1String(t.table), parentOnly);
        if (!q.exec(sql)) {
            out << QStringLiteral("file: cannot be read: ") + sql;
            continue;
        }
        while (q.next())
            out << QStringLiteral("file: %1 row %2 names the item %3 (%4), which has no row")
                       .arg(QLatin1String(t.table), q.value(0).toString(), q.value(1).toString(),
                            QLatin1String(t.owner));
        // next() returns false at the end of the rows and also on an error, so the end of the loop
        // alone does not prove that all rows were seen.
        if (!dbp::rowsReadWhole(q))
            out << QStringLiteral("file: cannot be read whole: ") + sql;
    }

    // The ids are read once into a set, so the walk below costs one hash lookup per item instead
    // of one query.
    std::unordered_set<int> rows;
    {
        QSqlQuery q(db.connection());
        q.setForwardOnly(true);
        // Returns with the faults found so far. Walking the tree against a missing or partial set
        // would report items whose rows do exist.
        if (!q.exec(QStringLiteral("SELECT oid FROM vlm_tree")))
            return out << QStringLiteral("file: the items cannot be read");
        while (q.next())
            rows.insert(q.value(0).toInt());
        if (!dbp::rowsReadWhole(q))
            return out << QStringLiteral("file: the items cannot be read whole");
    }
    std::vector<const snc::cit*> todo(db.root()->children().begin(), db.root()->children().end());
    int named = 0;
    while (!todo.empty()) {
        const snc::cit* n = todo.back();
        todo.pop_back();
        todo.insert(todo.end(), n->children().begin(), n->children().end());
        const auto* item = dynamic_cast<const ktItem*>(n);
        // Items without a stored id have no row to look for and are passed over.
        if (!item || !dbp::isStoredId(item->id()) || rows.count(item->id()))
            continue;
        // Counts on past five while only five are written out: 8 such items give five lines and
        // then "3 more such items".
        if (++named <= 5)
            out << QStringLiteral("memory: %1 is bound to the row %2, which the file does not hold")
                       .arg(item->toDebugString())
                       .arg(item->id());
    }
    if (named > 5)
        out << QStringLiteral("memory: %1 more such items").arg(named - 5);
    return out;
}

ItemRows itemRowsOf(const QString& path)
{
    ItemRows out;
    // The name is fixed, and adding a connection under a name in use replaces the old one, so
    // calls must not overlap.
    const QString name = QStringLiteral("item-rows-of");
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(path);
        if (!c.open()) {
            out.unreachable << QStringLiteral("file: cannot be opened");
        } else {
            QSqlQuery q(c);
            // When this fails, staged keeps its initial -1, which differs from 0 for a file with
            // no staged rows.
            if (q.exec(QStringLiteral("SELECT count(*) FROM vlm_tree WHERE NOT ") + dbp::unstagedCondition())
                && q.next())
                out.staged = q.value(0).toInt();
            q.finish();
            // UNION ends the walk on rows that name each other in a ring.
            const QString walk = QStringLiteral(
                "WITH RECURSIVE reached(o) AS (SELECT oid FROM vlm_tree WHERE pid IN (0, 4294967294) "
                "UNION SELECT t.oid FROM vlm_tree t JOIN reached r ON t.pid=r.o) "
                "SELECT oid, pid FROM vlm_tree WHERE oid NOT IN (SELECT o FROM reached) ORDER BY oid");
            // The walk is seeded with the rows right under the root (0) and the staging parent
            // (4294967294). If row 7 names parent 3 and row 3 is gone, neither 7 nor the rows
            // below it are reached, and each of them is counted.
            int named = 0;
            if (!q.exec(walk))
                out.unreachable << QStringLiteral("file: cannot be read: ") + walk;
            while (q.next())
                if (++named <= 5)
                    out.unreachable << QStringLiteral("file: the item row %1 (parent %2) is reached from no root")
                                           .arg(q.value(0).toString(), q.value(1).toString());
            if (!dbp::rowsReadWhole(q))
                out.unreachable << QStringLiteral("file: cannot be read whole: ") + walk;
            if (named > 5)
                out.unreachable << QStringLiteral("file: %1 more such rows").arg(named - 5);
        }
        c.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery of a connection alive when it is removed, which is why
    // both live in the inner block that has just ended.
    QSqlDatabase::removeDatabase(name);
    return out;
}

QStringList stagedLookupFaults(VlmDB& db, int* count)
{
    QStringList out;
    // Set to 0 first, then raised across all four tables, so a caller can tell a pass with no
    // staged rows from one that looked some up.
    if (count)
        *count = 0;
    // Each kind: the rows of staged items, and the lookup of their ids.
    const struct {
        const char* kind;
        const char* table;
        const char* key;
        // Returning const void* gives the four lookups one signature, as only whether something
        // was found matters.
        std::function<const void*(int)> find;
    } kinds[] = {
        {"item", "vlm_tree", "oid", [&db](int id) -> const void* { return db.findItem(id); }},
        {"note", "vlm_notes", "nid", [&db](int id) -> const void* { return db.findComment(id); }},
        {"image", "vlm_images", "im_id", [&db](int id) -> const void* { return db.findImage(id); }},
        {"link", "vlm_dlinks", "dlid", [&db](int id) -> const void* { return db.findLink(id); }},
    };
    for (const auto& k : kinds) {
        QSqlQuery q(db.connection());
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE NOT %3")
                                .arg(QLatin1String(k.key), QLatin1String(k.table), dbp::unstagedCondition());
        if (!q.exec(sql)) {
            out << QStringLiteral("file: cannot be read: ") + sql;
            // A table that cannot be read costs one line, and the remaining kinds are still
            // checked.
            continue;
        }
        while (q.next()) {
            const int id = dbp::sqlInt(q.value(0));
            if (count)
                ++*count;
            if (k.find(id))
                out << QStringLiteral("the staged %1 %2 is found by its id").arg(QLatin1String(k.kind)).arg(id);
        }
        if (!dbp::rowsReadWhole(q))
            out << QStringLiteral("file: cannot be read whole: ") + sql;
    }
    return out;
}

} // namespace vlmtest
