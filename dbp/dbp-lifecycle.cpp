// Names of the open and the last data database.
#include "dbp-lifecycle.h"

namespace dbp {

namespace {
QString g_current;
QString g_last;
} // namespace

QString currentDBName()
{
    return g_current;
}

void setCurrentDBName(const QString& name)
{
    g_current = name;
    if (!name.isEmpty())
        g_last = name;
}

QString lastDBName()
{
    return g_last;
}

} // namespace dbp
