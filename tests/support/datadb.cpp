#include "datadb.h"

#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"

namespace vlmtest {

DataDbScope::DataDbScope(const QString& path) : m_path(path)
{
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

} // namespace vlmtest
