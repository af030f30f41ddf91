// Project records and the project list of a database.
#include "model/project.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/staged-store.h"
#include "db/vlm-db.h"
#include "frame/diag.h"
#include "model/ktfolder.h"

#include <QSqlQuery>
#include <QVariant>

// Keeps the list of a database's projects, each a thin wrapper that takes its id and title from a
// topic. loadProjects rebuilds the list from the topic table, while registerProject and
// appendProjectOf add single topics afterwards. Removal goes through unregisterTopic or
// unregisterProject. Projects are children of the manager, so lookups walk m_children and compare
// topic pointers.
#define VLM_UNIT "project"

namespace dbp {

// --- project --------------------------------------------------------------------

project::project(ktTopic* topic) : m_topic(topic)
{
    // The reference taken here is given back in the destructor, so the wrapper holds its own claim
    // on the topic while it exists. The two calls must stay paired.
    if (m_topic)
        m_topic->addRef();
}

project::~project()
{
    if (m_topic)
        m_topic->release();
}

int project::id() const
{
    if (!m_topic) {
        VLM_FAIL(QStringLiteral("expected valid topic"));
        return -1;
    }
    return m_topic->id();
}

QString project::title() const
{
    return m_topic ? m_topic->title() : QString();
}

void project::setTitle(const QString&)
{
    VLM_FAIL(QStringLiteral("NA"));
}

// --- project manager ------------------------------------------------------------

ProjectManager::ProjectManager(VlmDB* db) : m_db(db) {}

QString ProjectManager::title() const
{
    VLM_FAIL(QStringLiteral("NA"));
    return QString();
}

bool ProjectManager::canAcceptChild(const snc::cit* child) const
{
    return dynamic_cast<const project*>(child) != nullptr;
}

void ProjectManager::append(project* p)
{
    snc::cit::insertChild(childCount(), p);
}

project* ProjectManager::projectAt(int i) const
{
    return dynamic_cast<project*>(childAt(i));
}

// A topic of another folder type is reported but still registered. For a topic already in the list
// the existing project is returned, so one topic does not get two wrappers by this route. Only a
// null topic yields null.
project* ProjectManager::registerProject(ktTopic* topic)
{
    if (!topic) {
        VLM_FAIL(QStringLiteral("expected project topic"));
        return nullptr;
    }
    if (topic->folderType() != ktTopic::ft_PROJECT)
        VLM_FAIL(QStringLiteral("expected project topic"));
    if (project* p = findProject(topic)) {
        VLM_FAIL(QStringLiteral("project already registered"));
        return p;
    }
    auto* p = new project(topic);
    append(p);
    return p;
}

project* ProjectManager::findProject(const ktTopic* topic) const
{
    for (snc::cit* c : m_children) {
        project* p = dynamic_cast<project*>(c);
        if (p && p->topic() == topic)
            return p;
    }
    return nullptr;
}

void ProjectManager::unregisterTopic(const ktTopic* topic)
{
    if (project* p = findProject(topic))
        unregisterProject(p);
}

void ProjectManager::unregisterProject(project* p)
{
    // Checked first so that a project that is not a child of this manager is reported and left
    // alone.
    if (indexOfChild(p) < 0) {
        VLM_FAIL(QStringLiteral("invalid project index"));
        return;
    }
    remove_cit(p, true);
}

bool ProjectManager::loadProjects()
{
    // The old list is emptied before anything can fail. Repeated loads therefore do not add
    // projects twice, but a load that fails on the connection or the query leaves the list empty.
    snc::cit::releaseAll();
    if (!m_db) {
        VLM_FAIL(QStringLiteral("expected attached DB"));
        return false;
    }
    if (!m_db->connection().isOpen()) {
        VLM_FAIL(QStringLiteral("expected connectd DB"));
        return false;
    }
    QSqlQuery q(m_db->connection());
    const QString sql = QStringLiteral(
                            "select oid from vlm_tree WHERE otype = %1 AND subtype=%2 AND (retired IS NULL OR retired<1) "
                            "AND %3")
                            .arg(int(ktItem::ot_TOPIC))
                            .arg(int(ktTopic::ft_PROJECT))
                            .arg(dbp::unstagedCondition());
    if (!q.prepare(sql) || !q.exec()) {
        VLM_FAIL(QStringLiteral("SQL-VLM_ERROR ") + sql);
        return false;
    }
    while (q.next()) {
        const int oid = dbp::sqlInt(q.value(0));
        ktItem* item = m_db->itemById(oid);
        // A row whose item is not found or is not a topic is reported and skipped; it does not by
        // itself make the load return false.
        if (!item) {
            VLM_FAIL(QStringLiteral("hoisted build failed to lookup %1").arg(oid));
            continue;
        }
        ktTopic* t = dynamic_cast<ktTopic*>(item);
        if (!t) {
            VLM_FAIL(QStringLiteral("hoisted build expected topic %1").arg(oid));
            continue;
        }
        append(new project(t));
    }
    // Projects appended before a false result stay in the list, so the caller can be left with a
    // partial one.
    return dbp::rowsReadWhole(q);
}

void ProjectManager::appendProjectOf(ktTopic* topic)
{
    VlmDB* db = dbp::dataDB();
    // Without a data database or an existing manager nothing is added. Unlike registerProject,
    // this path checks neither the folder type nor whether the topic is already listed, so the
    // caller must pass a project topic that is not yet in the list.
    if (!db || !db->hasProjectManager())
        return;
    db->projectManager()->append(new project(topic));
}

} // namespace dbp
