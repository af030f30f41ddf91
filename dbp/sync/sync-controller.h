#pragma once
// The sync controller: the start of a synchronisation, the sync point it
// works through, and the end (result shown, controller gone). A sync runs
// synchronously in the GUI thread, inside the command that started it; the
// status output lets events through, which is how a break request arrives
// and why every start first asks whether a sync runs already.
//
// GUI thread only.

#include "sync/sync-point.h"

#include <QMetaType>
#include <QObject>
#include <functional>

class SyncController : public QObject {
    Q_OBJECT
public:
    // Clears the break, success and in-sync flags and opens the status
    // dialog (unless silent).
    explicit SyncController(bool silent);
    // No sync counts as running afterwards; the sync point goes too.
    ~SyncController() override;
    SyncController(const SyncController&) = delete;
    SyncController& operator=(const SyncController&) = delete;

    // Makes the sync point of the kind (folder: for a local folder only),
    // prepares it and runs the procedure, then afterSync. Ends early when
    // the data database is closed, a background job runs, the kind has no
    // sync point or its preparation fails.
    void run(SyncPoint::SyncPointID kind, const QString& folder);
    SyncPoint* syncPoint() const { return m_syncPoint; }
    bool isSilent() const { return m_silent; }

public slots:
    // "Sync cancelled" or "Sync finished", the sync no longer runs, the
    // result is shown, and the controller deletes itself later.
    void afterSync(QString composite_rdb_string);

private:
    SyncPoint* m_syncPoint = nullptr;
    bool m_silent;
};

Q_DECLARE_METATYPE(SyncPoint::SyncPointID)

namespace dbp {

// The controller of the running sync; null when none.
SyncController* currentSyncController();

// The user's synchronise commands (silent false): refused while a sync
// runs ("Sync procedure already started"), without a network connection
// and while the data database is closed. True when a sync was started
// (whatever its outcome).
bool startDBoxSync(bool silent);
// The sync self-test (silent true): the same for a local folder, without
// the network test; a folder that does not exist is refused ("Directory not
// found:" and the path).
bool startLocalSync(const QString& folder, bool silent);

// The cloud sync point is made by its own subsystem, which registers its
// maker here; without one a cloud sync is refused ("unsupported sync type").
using CloudSyncPointMaker = std::function<SyncPoint*(bool silent)>;
void setCloudSyncPointMaker(CloudSyncPointMaker maker);

} // namespace dbp
