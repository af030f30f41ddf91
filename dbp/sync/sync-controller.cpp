#include "sync/sync-controller.h"

#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/network-check.h"
#include "frame/prompter.h"
#include "sync/local-sync-point.h"
#include "sync/sync-state.h"
#include "sync/sync-status.h"

#include <QDir>

#define VLM_UNIT "syncpoint"

namespace {

SyncController* g_controller = nullptr;
dbp::CloudSyncPointMaker g_cloudMaker;

void tell(const QString& text, bool silent)
{
    if (silent)
        qCDebug(vlmLog).noquote() << text;
    else
        dbp::message_box(text);
}

// The checks every start makes first; false when the sync may not start.
// Whether a sync runs is the sync state's flag alone: the controller is set
// and cleared with it.
bool mayStart(bool silent)
{
    if (dbp::isSyncRunning()) {
        tell(QStringLiteral("Sync procedure already started"), silent);
        return false;
    }
    return true;
}

bool dataDBAttached()
{
    if (dbp::isDataDBOpen())
        return true;
    VLM_FAIL(QStringLiteral("expected attached DB"));
    return false;
}

void startSync(SyncPoint::SyncPointID kind, const QString& folder, bool silent)
{
    auto* controller = new SyncController(silent);
    g_controller = controller;
    dbp::setSyncSilent(silent);
    dbp::setSyncRunning(true);
    controller->run(kind, folder);
    // A run that ended before its result leaves the controller to us; one
    // that got there deletes itself.
    if (g_controller == controller)
        delete controller;
}

} // namespace

SyncController::SyncController(bool silent) : QObject(nullptr), m_silent(silent)
{
    dbp::resetSyncFlags();
    static const bool registered = [] {
        qRegisterMetaType<SyncPoint::SyncPointID>("SyncPoint::SyncPointID");
        return true;
    }();
    Q_UNUSED(registered)
    // Nothing but the sync's own steps closes or replaces the data database
    // while it runs.
    dbp::setDataDBGuard(&dbp::syncAllowsDataDBChange);
    dbp::openSyncStatusDlg(silent);
}

SyncController::~SyncController()
{
    if (g_controller == this) {
        g_controller = nullptr;
        dbp::setSyncRunning(false);
    }
    delete m_syncPoint;
}

void SyncController::run(SyncPoint::SyncPointID kind, const QString& folder)
{
    if (!dataDBAttached() || !dbp::jobSlotAllowsSync())
        return;
    switch (kind) {
    case SyncPoint::LocalFolder:
        m_syncPoint = new LocalSyncPoint(folder, m_silent);
        break;
    case SyncPoint::Dropbox:
        if (g_cloudMaker)
            m_syncPoint = g_cloudMaker(m_silent);
        break;
    }
    if (!m_syncPoint) {
        if (int(kind) != 2)
            VLM_FAIL(QStringLiteral("unsupported sync type"));
        return;
    }
    dbp::setActiveSyncPoint(m_syncPoint);
    if (m_syncPoint->prepare()) {
        // The sync closes the data file, replaces it and opens it again: no
        // other window takes it in between.
        dbp::DataFileLockHold hold;
        m_syncPoint->runSync();
        afterSync(m_syncPoint->compositeId());
    } else {
        m_syncPoint->logLine(QStringLiteral("Failed to prepare sync procedure."));
        dbp::showSyncResult(false, m_syncPoint->compositeId(), m_silent);
    }
}

void SyncController::afterSync(QString composite_rdb_string)
{
    if (m_syncPoint)
        m_syncPoint->logLine(dbp::isSyncBreakRequested() ? QStringLiteral("Sync cancelled")
                                                         : QStringLiteral("Sync finished"));
    if (g_controller == this)
        g_controller = nullptr;
    dbp::setSyncRunning(false);
    dbp::showSyncResult(true, composite_rdb_string, m_silent);
    deleteLater();
}

namespace dbp {

SyncController* currentSyncController()
{
    return g_controller;
}

void setCloudSyncPointMaker(CloudSyncPointMaker maker)
{
    g_cloudMaker = std::move(maker);
}

bool startDBoxSync(bool silent)
{
    if (!mayStart(silent))
        return false;
    if (!countNetworkAddresses()) {
        tell(QStringLiteral("Network connection is not detected. Make sure you are connected to the Internet."),
             silent);
        return false;
    }
    if (!dataDBAttached())
        return false;
    startSync(SyncPoint::Dropbox, QString(), silent);
    return true;
}

bool startLocalSync(const QString& folder, bool silent)
{
    if (!mayStart(silent) || !dataDBAttached())
        return false;
    if (folder.isEmpty() || !QDir(folder).exists()) {
        tell(QStringLiteral("Directory not found:") + folder, silent);
        return false;
    }
    startSync(SyncPoint::LocalFolder, folder, silent);
    return true;
}

} // namespace dbp
