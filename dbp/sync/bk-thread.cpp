/*
 * Ties a worker thread's lifetime to the job slot and gives the worker a database connection under
 * a unique name. The constructor claims the slot, and startJob and isCancelRequested both depend
 * on that claim. The destructor waits for the thread, drops the held references and only then
 * frees the slot.
 */
#include "sync/bk-thread.h"

#include "db/db-paths.h"
#include "db/dbp-lifecycle.h"
#include "snc/snc.h"
#include "sync/bk-job.h"

#include <QSqlError>

#include <atomic>

BKThread::BKThread() : QThread(nullptr)
{
    // A job that never started emits no finished signal, so its creator has to delete it.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    m_ownsSlot = dbp::claimBKJobSlot(this, m_jobNumber);
    if (!m_ownsSlot)
        return;
    // Closing or switching the data database waits for a running job.
    dbp::setCloseGuard(&dbp::cancelAndWaitForBKJob);
    m_dataDbPath = dbp::dbFilePath();
}

BKThread::~BKThread()
{
    if (isRunning())
        wait();
    snc::releaseObjectList(m_held);
    if (m_ownsSlot)
        dbp::releaseBKJobSlot(this);
}

bool BKThread::startJob()
{
    if (!m_ownsSlot)
        return false;
    start();
    return true;
}

void BKThread::holdObject(snc::smart_counter* object)
{
    if (!object)
        return;
    object->addRef();
    m_held.push_back(object);
}

bool BKThread::isCancelRequested() const
{
    // The number check keeps a cancel meant for another job from stopping this one.
    return m_ownsSlot && dbp::bkJobNumber() == m_jobNumber && dbp::isBKJobCancelRequested();
}

// --- JobConnection ------------------------------------------------------------

namespace {
std::atomic<int> g_connectionCounter{0};
}

JobConnection::JobConnection(const QString& path, int busyTimeoutMs)
    : m_name(QStringLiteral("bkjob-%1").arg(++g_connectionCounter))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!m_db.open()) {
        m_openError = m_db.lastError().text();
        if (m_openError.isEmpty())
            m_openError = QStringLiteral("failed to open");
        qWarning("job connection to '%s' not opened: %s", qUtf8Printable(path), qUtf8Printable(m_openError));
    }
}

JobConnection::~JobConnection()
{
    m_db.close();
    // Qt expects no handle to refer to a connection being removed, so the member is emptied first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}
