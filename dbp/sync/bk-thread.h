#pragma once
// The base of the background job threads, and the database connection a
// job thread opens for itself.
//
// A job object is made in the GUI thread, which claims the job slot
// (bk-job.h); run() executes in the job's own thread and reports through the
// progress calls; when run() returns the object deletes itself in the GUI
// thread, which releases what it holds and frees the slot. A job thread
// never touches a widget.

#include <QSqlDatabase>
#include <QString>
#include <QThread>

#include <vector>

namespace snc {
class smart_counter;
}

class BKThread : public QThread {
public:
    // GUI thread. Takes the slot that beginBKJob claimed (or the free slot);
    // when another job holds it: "expected free BK thread", and this object
    // holds nothing (startJob refuses it).
    BKThread();
    // GUI thread. Waits for run() when it is still going, releases the held
    // objects and, when this job holds the slot, frees it (finishBKJob).
    ~BKThread() override;

    BKThread(const BKThread&) = delete;
    BKThread& operator=(const BKThread&) = delete;

    bool ownsSlot() const { return m_ownsSlot; }
    int jobNumber() const { return m_jobNumber; }
    // Starts the thread when this job holds the slot; false otherwise.
    bool startJob();

    // GUI thread, before the start: keeps one reference on the object until
    // the job is destroyed, so that it stays valid for the whole job
    // whatever the GUI does with the tree meanwhile.
    void holdObject(snc::smart_counter* object);
    const std::vector<snc::smart_counter*>& heldObjects() const { return m_held; }

    // Whether the user asked this job to stop; read between steps.
    bool isCancelRequested() const;
    // The data database file when the job was made. Writes to it from the
    // job thread go through a JobConnection of the job's own.
    const QString& dataDbPath() const { return m_dataDbPath; }

private:
    bool m_ownsSlot = false;
    int m_jobNumber = 0;
    QString m_dataDbPath;
    std::vector<snc::smart_counter*> m_held;
};

// A connection of the calling thread to a database file. A connection is
// used only by the thread that opened it, so a job opens its own; SQLite's
// busy timeout lets it wait while the GUI thread's connection is writing
// rather than fail at once. Made, used and destroyed in one thread; the
// destructor closes the connection and removes its name on every path.
class JobConnection {
public:
    static constexpr int kBusyTimeoutMs = 5000;

    explicit JobConnection(const QString& path, int busyTimeoutMs = kBusyTimeoutMs);
    ~JobConnection();
    JobConnection(const JobConnection&) = delete;
    JobConnection& operator=(const JobConnection&) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    QSqlDatabase& db() { return m_db; }
    const QString& name() const { return m_name; }
    // The error of the open; empty when it succeeded.
    QString openError() const { return m_openError; }

private:
    QString m_name;
    QSqlDatabase m_db;
    QString m_openError;
};
