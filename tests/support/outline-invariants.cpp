#include "outline-invariants.h"

#include "db/vlm-db.h"
#include "db/dbp-sql.h"
#include "model/ktfolder.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"

#include <QSqlQuery>
#include <QVariant>

namespace vlmtest {

namespace {

bool inTree(const snc::cit* node, const snc::cit* root)
{
    while (node && node != root)
        node = node->parent();
    return node == root;
}

// The number the statement counts, or -1 when it fails.
int countRows(VlmDB& db, const QString& statement)
{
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
    std::vector<snc::cit*> todo(root->children().begin(), root->children().end());
    while (!todo.empty()) {
        snc::cit* n = todo.back();
        todo.pop_back();
        todo.insert(todo.end(), n->children().begin(), n->children().end());
        const auto* item = dynamic_cast<const ktItem*>(n);
        if (!item)
            continue;
        const auto* topic = dynamic_cast<const ktTopic*>(item);
        if (topic && topic->isRecycleBin()) {
            ++bins;
            if (topic->parent() != root)
                out << QStringLiteral("memory: the recycle bin '%1' is not right under the root").arg(topic->title());
        }
        if (topic && topic->folderType() == ktTopic::ft_PROJECT && !topic->hasPrjRoot())
            out << QStringLiteral("memory: project '%1' has no project root").arg(topic->title());
        for (const snc::dlink* l : item->links())
            if (!l->target() || !inTree(l->target(), root))
                out << QStringLiteral("memory: a link of '%1' points out of the tree").arg(item->title());
    }
    if (bins > 1)
        out << QStringLiteral("memory: %1 recycle bins").arg(bins);

    const QString topicOf = QStringLiteral("otype=%1 AND subtype=%2").arg(int(ktItem::ot_TOPIC));
    const int fileBins = countRows(db, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE ") + topicOf.arg(int(ktTopic::ft_RECYCLE)));
    if (fileBins < 0)
        out << QStringLiteral("file: cannot be read");
    if (fileBins > 1)
        out << QStringLiteral("file: %1 recycle bins").arg(fileBins);
    const int nested = countRows(db, QStringLiteral("SELECT count(*) FROM vlm_tree WHERE pid<>0 AND ")
                                         + topicOf.arg(int(ktTopic::ft_RECYCLE)));
    if (nested != 0)
        out << QStringLiteral("file: %1 recycle bin(s) not right under the root").arg(nested);
    const int rootless = countRows(db, QStringLiteral("SELECT count(*) FROM vlm_tree t WHERE %1 AND NOT EXISTS "
                                                      "(SELECT 1 FROM vlm_prj p WHERE p.oid=t.oid)")
                                           .arg(topicOf.arg(int(ktTopic::ft_PROJECT))));
    if (rootless != 0)
        out << QStringLiteral("file: %1 project(s) without a project root").arg(rootless);
    const int dangling = countRows(db, QStringLiteral("SELECT count(*) FROM vlm_dlinks WHERE oid NOT IN (SELECT oid FROM "
                                                      "vlm_tree) OR depend_oid NOT IN (SELECT oid FROM vlm_tree)"));
    if (dangling != 0)
        out << QStringLiteral("file: %1 link(s) to or from no row of the tree").arg(dangling);
    return out;
}

QStringList idIndexFaults(const VlmDB& db)
{
    QStringList out;
    if (!db.hasRoot())
        return out;
    const RootTopic* root = db.root();
    const auto name = [](const snc::cit_base* o) { return o->toDebugString(); };
    std::vector<const snc::cit*> todo(root->children().begin(), root->children().end());
    size_t items = 0;
    size_t notes = 0;
    while (!todo.empty()) {
        const snc::cit* n = todo.back();
        todo.pop_back();
        todo.insert(todo.end(), n->children().begin(), n->children().end());
        const auto* item = dynamic_cast<const ktItem*>(n);
        if (!item || !dbp::isStoredId(item->id()))
            continue;
        ++items;
        const ktItem* indexed = db.findItem(item->id());
        if (indexed != item)
            out << QStringLiteral("item %1 of the tree: the index holds %2 under its id")
                       .arg(name(item), indexed ? name(indexed) : QStringLiteral("nothing"));
        for (const snc::comment* c : item->comments()) {
            if (!dbp::isStoredId(c->id()))
                continue;
            ++notes;
            const ktComment* held = db.findComment(c->id());
            if (held != c)
                out << QStringLiteral("note %1 of %2: the index holds %3 under its id")
                           .arg(name(c), name(item), held ? name(held) : QStringLiteral("nothing"));
        }
    }
    // More indexed than the tree holds: name those that are not in it.
    if (db.itemIndex().size() != items) {
        for (const auto& e : db.itemIndex())
            if (e.first != e.second->id() || !inTree(e.second, root))
                out << QStringLiteral("the item index holds %1 under %2, which is not in the tree under that id")
                           .arg(name(e.second))
                           .arg(e.first);
    }
    if (db.commentIndex().size() != notes) {
        for (const auto& e : db.commentIndex()) {
            const snc::cit* owner = e.second->owner();
            if (e.first != e.second->id() || !owner || !inTree(owner, root))
                out << QStringLiteral("the note index holds %1 under %2, which is not in the tree under that id")
                           .arg(name(e.second))
                           .arg(e.first);
        }
    }
    return out;
}

} // namespace vlmtest
