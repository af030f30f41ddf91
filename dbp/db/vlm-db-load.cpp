// Opening, closing, loading and unloading a database: the tree is read with
// one statement, placed through maps and built from the root topic; items
// that cannot be reached from it are rescued under a recovery topic.
#include "db/vlm-db.h"

#include "db/dbp-lifecycle.h"
#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/staged-store.h"
#include "db/vlm-db-schema.h"
#include "frame/clock.h"
#include "frame/diag.h"
#include "frame/file-ops.h"
#include "model/graph-config.h"
#include "model/ktimage.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktsyncdb.h"
#include "model/project.h"
#include "model/words.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <unordered_set>
#include <utility>

#define VLM_UNIT "vlm-db"

namespace {

const char* const kTreeSelect =
    "SELECT oid, pid, pindex, otype, is_expanded, title, todo, todo_done, hotspot, retired, font_attr, syid, "
    "mdc, mvc, subtype, color, outline_label, gconfig FROM vlm_tree";

// Switches modification recording off for the tree build and back on, also
// when the load leaves early.
class RecordingPause {
public:
    RecordingPause() : m_was(dbp::isPersistenceEnabled()) { dbp::setPersistenceEnabled(false); }
    ~RecordingPause() { resume(); }
    void resume()
    {
        if (!m_done)
            dbp::setPersistenceEnabled(m_was);
        m_done = true;
    }

private:
    bool m_was;
    bool m_done = false;
};

} // namespace

bool VlmDB::open(const QString& connectionName, const QString& path, bool isDataDB)
{
    m_isDataDB = isDataDB;
    if (!dbp::openConnection(m_connection, connectionName, path))
        return false;
    // From now on SQLite may hold locks on the file: nothing else in the
    // process opens it (frame/file-ops.h).
    dbp::holdDatabaseFile(path);
    m_heldPath = path;
    return true;
}

bool VlmDB::verifyMetadata()
{
    return dbp::verifySchema(m_connection);
}

bool VlmDB::createIndexes()
{
    return dbp::createIndexes(m_connection);
}

void VlmDB::close()
{
    const QString name = m_connection.connectionName();
    unload();
    m_connection.close();
    if (!m_heldPath.isEmpty())
        dbp::releaseDatabaseFile(std::exchange(m_heldPath, QString()));
    m_connection = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

ktTopic* VlmDB::instantiateRow(int otype)
{
    switch (otype) {
    case 1: case 2: case 3: case 6: case 7: case 8: case 10:
        return new ktTopic;
    case -1: case 4:
        VLM_FAIL(QStringLiteral("Invalid obj type: %1").arg(otype));
        return nullptr;
    case 5: case 11: case 12: case 13: case 14: case 15:
        VLM_FAIL(QStringLiteral("unexpected obj type: %1").arg(otype));
        return nullptr;
    case 9:
        VLM_FAIL(QStringLiteral("ToolItem is not persistant"));
        return nullptr;
    default:
        return nullptr;
    }
}

bool VlmDB::loadTree()
{
    if (m_root)
        VLM_FAIL(QStringLiteral("expected NULL root"));
    if (m_projectManager)
        VLM_FAIL(QStringLiteral("expected NULL projectMgr"));
    if (!m_connection.isOpen())
        VLM_FAIL(QStringLiteral("expected open DB"));

    ChildLists lists;
    UnbuiltTopics unbuilt;
    RecordingPause pause;
    {
        // Read on SQLite itself: the driver's record of variants per row
        // cost more than making the item.
        // Rows of a copy whose store in steps has not ended are no part of
        // the outline.
        const QByteArray select =
            QByteArray(kTreeSelect) + " WHERE " + dbp::unstagedCondition().toLatin1();
        dbp::SqliteRows q(m_connection, select.constData());
        if (!q.ok())
            return false;
        ktItem::TreeRow row;
        while (q.next()) {
            const int oid = q.sqlInt(ktItem::tc_OID);
            const int pid = q.sqlInt(ktItem::tc_PID);
            const int pindex = q.sqlInt(ktItem::tc_PINDEX);
            const int otype = int(q.int64(ktItem::tc_OTYPE));
            // Id 0 is the root topic's; a row under it would shadow the root.
            ktTopic* t = (oid > 0) ? instantiateRow(otype) : nullptr;
            if (!t) {
                // Rows of type 0 are placeholders that are dropped silently;
                // any other row that makes no item is worth a line.
                if (otype != 0 || oid <= 0)
                    VLM_FAIL(QStringLiteral("failed to instantiate DB item %1 %2 %3").arg(oid).arg(pid).arg(otype));
                continue;
            }
            row.oid = oid;
            row.pindex = pindex;
            row.title = q.text(ktItem::tc_TITLE);
            row.todo = int(q.int64(ktItem::tc_TODO));
            row.todoDone = int(q.int64(ktItem::tc_TODO_DONE));
            row.hotspot = int(q.int64(ktItem::tc_HOTSPOT));
            row.retired = int(q.int64(ktItem::tc_RETIRED));
            row.fontAttr = int(q.int64(ktItem::tc_FONT_ATTR));
            row.syid = q.text(ktItem::tc_SYID);
            row.mdc = q.sqlInt(ktItem::tc_MDC);
            row.mvc = q.sqlInt(ktItem::tc_MVC);
            row.subtype = int(q.int64(ktItem::tc_SUBTYPE));
            row.color = int(q.int64(ktItem::tc_COLOR));
            row.isExpanded = int(q.int64(ktItem::tc_IS_EXPANDED));
            row.outlineLabel = int(q.int64(ktItem::tc_OUTLINE_LABEL));
            row.gconfig = q.isNull(ktItem::tc_GCONFIG) ? -1 : q.sqlInt(ktItem::tc_GCONFIG);
            t->setupDbItem(this, row);
            unbuilt[oid] = Unbuilt{t, pid};
            lists[pid].push_back(Child{t, pindex});
        }
        // A read that broke off must not leave the rows after the break
        // looking like orphans: the rescue would write to a damaged file.
        if (!q.readWhole()) {
            releaseUnplaced(lists);
            return false;
        }
    }

    if (lists.find(0) == lists.end())
        qCDebug(vlmLog, "No root-children %d", int(lists.size()));
    for (auto& l : lists)
        std::stable_sort(l.second.begin(), l.second.end(),
                         [](const Child& a, const Child& b) { return a.pindex < b.pindex; });

    createRoot();
    const bool recordRead = readRootSyncRecord();
    const QString name = dbp::currentDBName();
    qCDebug(vlmLog, "current-db-name=%s", qUtf8Printable(name));
    const QString suffix =
        (name.isEmpty() || name == QLatin1String("default")) ? QString() : QStringLiteral(" - ") + name;
    m_root->setRootRecord(this, 0, QStringLiteral("My Data%1").arg(suffix), 0, ktItem::fa_BOLD, 0);
    m_root->setExpanded(true);

    buildTree(m_root, lists, unbuilt);
    // The build took every reached topic out; the bucket array sized for all
    // rows would otherwise stay through the rest of the load, the notes
    // included. Only the unreached ones are left for the rescue.
    unbuilt.rehash(0);
    if (!recordRead || !loadNotes()) {
        releaseUnplaced(lists);
        return false;
    }
    pause.resume();

    sanityTest(m_root);

    auto* projects = new dbp::ProjectManager(this);
    setProjectManager(projects);
    if (m_isDataDB && !projects->loadProjects()) {
        releaseUnplaced(lists);
        return false;
    }
    setGraphConfigManager(new dbp::GraphConfigManager);

    if (!m_wordsManager) {
        VLM_FAIL(QStringLiteral("expected word group manager"));
        releaseUnplaced(lists);
        return false;
    }
    // Every table is read before anything is written (the default word
    // group, the rescue of orphans): a table that cannot be read fails the
    // load and leaves the file as it was.
    bool read = loadLinks();
    if (read && !m_projectsLoaded) {
        read = loadTaskDetails() && loadProjectRoots();
        if (read) {
            initProjectTopics();
            m_projectsLoaded = true;
        }
    }
    read = read && loadCodeRoots() && m_wordsManager->loadGroups();
    if (!read) {
        releaseUnplaced(lists);
        return false;
    }

    if (!lists.empty() || !m_refused.empty())
        rescueOrphans(lists, unbuilt);
    return m_root != nullptr && m_wordsManager != nullptr;
}

void VlmDB::releaseUnplaced(ChildLists& lists)
{
    // Items whose parent was never reached hold only the reference the
    // loader gave them; the refused ones are released by unload.
    for (auto& l : lists)
        for (const Child& c : l.second)
            c.item->release();
    lists.clear();
}

bool VlmDB::readRootSyncRecord()
{
    RootTopic* root = m_root;
    int recordOid = 0;
    int dbId = 0;
    int counter = 0;
    bool found = false;
    {
        // A record that cannot be read is not a missing one: taken for
        // missing, the next sync would give the database a second identity.
        QSqlQuery q(m_connection);
        if (!dbp::runQuery(q, QStringLiteral("SELECT oid, db_id, mdc FROM vlm_dbs where rdb_string IS NULL or "
                                             "rdb_string = '' ORDER BY mdc DESC")))
            return false;
        if (q.next()) {
            found = true;
            recordOid = dbp::sqlInt(q.value(0));
            dbId = dbp::sqlInt(q.value(1));
            counter = dbp::sqlInt(q.value(2));
        } else if (!dbp::rowsReadWhole(q)) {
            return false;
        }
    }
    if (!found) {
        const int own = dbp::queryInt(
            QStringLiteral("SELECT count(*) FROM vlm_dbs where rdb_string IS NULL or rdb_string = ''"), m_connection);
        const int all = dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_dbs"), m_connection);
        const int versions = dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_version"), m_connection);
        const QString text = QStringLiteral("root DB record not found %1 %2 %3").arg(own).arg(all).arg(versions);
        // A database never synced (a new one, the sample) has no record at
        // all until its first sync: that is no fault. Records of other
        // databases without one of its own are.
        if (all == 0)
            qWarning("%s", qUtf8Printable(text));
        else
            VLM_FAIL(text);
        return true;
    }
    QSqlQuery history(m_connection);
    history.setForwardOnly(true);
    if (!dbp::runQuery(history, QStringLiteral("SELECT synced_db_id, synced_mdc, last_sync_time FROM vlm_dbh "
                                               "WHERE db_oid=")
                                    + dbp::sqlId(recordOid)))
        return false;
    root->setupDB_SyncHistory(recordOid, dbId, counter, history);
    if (!dbp::rowsReadWhole(history))
        return false;
    qCDebug(vlmLog, "loaded root-record %s", qUtf8Printable(root->syncCountersText()));
    return true;
}

void VlmDB::buildTree(ktTopic* top, ChildLists& lists, UnbuiltTopics& unbuilt)
{
    // An explicit stack: a long chain of nested topics must not exhaust the
    // call stack. Each topic's children are inserted in list order, so the
    // result is that of a depth-first build.
    std::vector<ktTopic*> pending{top};
    while (!pending.empty()) {
        ktTopic* t = pending.back();
        pending.pop_back();
        const int id = t->id();
        if (unbuilt.erase(id) == 0 && id != 0) {
            VLM_FAIL(QStringLiteral("Recursion in DB structure"));
            continue;
        }
        const auto it = lists.find(id);
        if (it != lists.end()) {
            std::vector<Child> children;
            children.swap(it->second);
            lists.erase(it);
            for (const Child& c : children) {
                if (!t->insertChild(c.item, t->childCount(), true)) {
                    m_refused.push_back(c.item);
                    continue;
                }
                if (auto* sub = dynamic_cast<ktTopic*>(c.item))
                    pending.push_back(sub);
            }
        }
        t->rebuildMarkedChildren();
    }
}

void VlmDB::rescueOrphans(ChildLists& lists, UnbuiltTopics& unbuilt)
{
    size_t count = m_refused.size();
    for (const auto& l : lists)
        count += l.second.size();
    VLM_FAIL(QStringLiteral("found orphant items %1").arg(count));

    const QString date = dbp::currentDateTimeUtc().toLocalTime().date().toString(Qt::TextDate);
    auto* recovery = new ktTopic(QStringLiteral("Recovered ORPHANT items [%1]").arg(date), ktTopic::ft_TOPIC);
    // Stored first, so that each rescued item gets its key and new parent
    // written as it is appended.
    m_root->appendChild(recovery);
    if (!recovery->ensurePersistant(0, 0))
        VLM_FAIL(QStringLiteral("failed to store the folder of recovered items"));

    // Each call takes the item out of every list and map of the load first,
    // so whatever happens to it nothing refers to it any more. A topic that
    // is refused leaves its children lists behind as new roots.
    auto rescue = [&](ktItem* item, int pid) {
        unbuilt.erase(item->id());
        qCDebug(vlmLog, "orphant-child %s %d", qUtf8Printable(item->title()), pid);
        if (!recovery->appendChild(item)) {
            VLM_FAIL(QStringLiteral("failed to rescue ") + item->toDebugString());
            item->release();
            return;
        }
        if (auto* t = dynamic_cast<ktTopic*>(item)) {
            // Put back for the build, which takes it out again.
            unbuilt[t->id()] = Unbuilt{t, pid};
            buildTree(t, lists, unbuilt);
        }
    };

    auto parentOf = [&](int oid) {
        const auto u = unbuilt.find(oid);
        return (u != unbuilt.end() && unbuilt.count(u->second.pid)) ? u->second.pid : -1;
    };
    // Every round takes at least one item out of the lists, so the rescue
    // ends whatever the rows say.
    while (!lists.empty() || !m_refused.empty()) {
        // Children a parent refused (a project inside a project), also those
        // refused while a rescued subtree is built.
        if (!m_refused.empty()) {
            std::vector<ktItem*> refused;
            refused.swap(m_refused);
            for (ktItem* item : refused)
                rescue(item, -1);
            continue;
        }
        std::vector<int> pids;
        for (const auto& l : lists)
            pids.push_back(l.first);
        std::sort(pids.begin(), pids.end());

        // Roots of unreachable subtrees: their parent is no loaded topic.
        // Each keeps its subtree; only the root moves.
        bool rescued = false;
        for (int pid : pids) {
            if (unbuilt.count(pid))
                continue;
            const auto it = lists.find(pid);
            if (it == lists.end())
                continue;
            std::vector<Child> roots;
            roots.swap(it->second);
            lists.erase(it);
            for (const Child& c : roots)
                rescue(c.item, pid);
            rescued = true;
        }
        if (rescued)
            continue;

        // What is left hangs off cycles. A cycle is broken at its member
        // with the lowest id, which then moves with everything below it.
        int node = lists.at(pids.front()).front().item->id();
        std::unordered_set<int> seen;
        while (seen.insert(node).second && parentOf(node) != -1)
            node = parentOf(node);
        int cutId = node;
        if (parentOf(node) != -1)
            for (int n = parentOf(node); n != node; n = parentOf(n))
                cutId = std::min(cutId, n);
        const Unbuilt cut = unbuilt.at(cutId);
        const auto l = lists.find(cut.pid);
        if (l != lists.end()) {
            std::vector<Child>& siblings = l->second;
            siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                          [&](const Child& c) { return c.item == cut.topic; }),
                           siblings.end());
            if (siblings.empty())
                lists.erase(l);
        }
        rescue(cut.topic, cut.pid);
    }

    if (!m_root->ensurePersistant(2, ktItem::pf_ALL))
        VLM_FAIL(QStringLiteral("failed to store the recovered items"));
}

void VlmDB::detachLoadedObjects()
{
    // The maps reach every loaded object; they are emptied first so that
    // each object's own forgetting finds nothing left to take out.
    const auto items = std::move(m_items);
    const auto comments = std::move(m_comments);
    const auto images = std::move(m_images);
    const auto links = std::move(m_links);
    const auto words = std::move(m_words);
    clearMaps();
    for (auto& e : items)
        e.second->ktItem::detachDataDb();
    for (auto& e : comments)
        e.second->detachDataDb();
    for (auto& e : images)
        e.second->detachDataDb();
    for (auto& e : links)
        e.second->detachDataDb();
    for (auto& e : words)
        e.second->detachDataDb();
    if (m_wordsManager)
        m_wordsManager->detachDataDb();
}

void VlmDB::unload()
{
    // Links hold their targets: those references go first, or items that
    // depend on each other would keep each other alive. A target that only
    // links held takes its own subtree and links with it, so each link is
    // held while the targets go, and the maps are emptied before (the
    // objects forget this database, so destroying a large tree does not
    // look each of them up in the maps either).
    std::vector<ktLink*> links;
    links.reserve(m_links.size());
    for (auto& e : m_links) {
        e.second->addRef();
        links.push_back(e.second);
    }
    detachLoadedObjects();
    for (ktLink* l : links)
        l->releaseDependItem();
    for (ktLink* l : links)
        l->release();
    clearMaps();
    RootTopic* root = m_root;
    m_root = nullptr;
    if (root)
        root->release();
    setProjectManager(nullptr);
    setWordsGroupManager(nullptr);
    setGraphConfigManager(nullptr);
    for (ktItem* item : m_refused)
        item->release();
    m_refused.clear();
    m_linksLoaded = false;
    m_projectsLoaded = false;
    m_codeRootsLoaded = false;
}

bool VlmDB::createRootSyncRecord(RootTopic* root)
{
    qCDebug(vlmLog, "<<< VlmDB::createRootSyncRecord %d", root->recordOid());
    const snc::cdb* d = root->syncDB();
    if (!snc::cdb::isSet(root->recordOid()))
        VLM_FAIL(QStringLiteral("expected valid syncDB oid"));
    if (!snc::cdb::isSet(d->db_id))
        VLM_FAIL(QStringLiteral("expected valid syncDB db_id"));
    if (!snc::cdb::isSet(d->mdc))
        VLM_FAIL(QStringLiteral("expected valid syncDB mdc"));
    return dbp::execSql(m_connection, QStringLiteral("INSERT INTO vlm_dbs(db_id, oid, mdc) VALUES(%1, %2, %3)")
                                          .arg(dbp::sqlId(d->db_id), dbp::sqlId(root->recordOid()),
                                               dbp::sqlId(d->mdc)));
}
