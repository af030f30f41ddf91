#include "db/job-unit.h"

#include "db/dbp-transaction.h"
#include "db/vlm-db.h"

#include <QCoreApplication>
#include <QThread>

namespace dbp {

namespace {
UnitRunner g_runner;
} // namespace

void setUnitRunner(UnitRunner runner)
{
    g_runner = std::move(runner);
}

UnitRunner unitRunnerFor(VlmDB* db)
{
    if (!g_runner || !db || QThread::currentThread() != QCoreApplication::instance()->thread())
        return {};
    // A job's connection would wait for the unit open on the window's.
    if (!db->connection().isOpen() || inTransaction(db->connection()))
        return {};
    return g_runner;
}

} // namespace dbp
