/*
 * Keeps one database file open as the program-wide data database for the life of a scope object,
 * which itself holds just the path. The other functions work on that global database or on topics
 * handed to them.
 */
#include "datadb.h"

#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"

#include <QList>

namespace vlmtest {

DataDbScope::DataDbScope(const QString& path) : m_path(path)
{
    // A failed open only warns, so check isOpen() before db() or root(), which dereference the
    // database pointer.
    if (!dbp::openDBFile(path) || !dbp::isDataDBOpen())
        qWarning("data database not opened: %s", qUtf8Printable(path));
}

DataDbScope::~DataDbScope()
{
    dbp::closeDataDB(false);
}

bool DataDbScope::isOpen() const
{
    return dbp::isDataDBOpen();
}

VlmDB& DataDbScope::db() const
{
    return *dbp::dataDB();
}

RootTopic* DataDbScope::root() const
{
    return dbp::dataDB()->root();
}

bool DataDbScope::reopen()
{
    dbp::closeDataDB(false);
    return dbp::openDBFile(m_path) && dbp::isDataDBOpen();
}

ktTopic* addTopic(ktTopic* parent, const QString& title)
{
    auto* t = new ktTopic(title);
    // A refused topic has no parent to hold it, so it is released here.
    if (!parent->appendChild(t)) {
        t->release();
        return nullptr;
    }
    return t;
}

ktTopic* topicTitled(const QString& title)
{
    if (!dbp::isDataDBOpen())
        return nullptr;
    // Taking from the front and appending children at the back gives breadth first; the root's own
    // title is tested too.
    QList<ktTopic*> todo{dbp::dataDB()->root()};
    while (!todo.isEmpty()) {
        ktTopic* t = todo.takeFirst();
        if (t->title() == title)
            return t;
        for (snc::cit* c : t->children())
            if (auto* child = dynamic_cast<ktTopic*>(c))
                todo << child;
    }
    return nullptr;
}

QStringList childTitles(const ktTopic* topic)
{
    QStringList out;
    for (const snc::cit* c : topic->children())
        out << c->title();
    return out;
}

} // namespace vlmtest
