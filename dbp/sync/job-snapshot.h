#pragma once
// The snapshot of the data file a job reads (an export, a backup, a large
// clone). The GUI thread takes it in short steps between turns of its event
// loop (db/db-snapshot.h), into a work folder of its own in the data folder
// ("tmp-export-<process id>-*"), and hands it to the job's thread, which
// waits for it. The progress display counts the pages copied.
//
// The copy is the data file as it stands when the last step ends: what the
// window writes meanwhile is in it, what it writes afterwards is not. A
// cancel, a close or a failure before it is whole leaves nothing of it:
// its file and its folder go at once.

#include "sync/gui-steps.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>

class BKThread;
class QTemporaryDir;

namespace dbp {

class SteppedSnapshot;

class JobSnapshot : public std::enable_shared_from_this<JobSnapshot> {
public:
    // GUI thread, the job slot held. Begins the snapshot of the open data
    // database; its steps follow from the event loop. One refused at once
    // (no data database, a unit of work open) is told to the waiting job.
    static std::shared_ptr<JobSnapshot> begin();
    // The work folder goes.
    ~JobSnapshot();
    JobSnapshot(const JobSnapshot&) = delete;
    JobSnapshot& operator=(const JobSnapshot&) = delete;

    // GUI thread: no more steps; a copy not yet whole is given up (its file
    // and folder go) and the waiting job is told.
    void stop();
    // GUI thread, once the job's thread has ended: stop, and the folder goes
    // with what the job left in it.
    void remove();

    // Job thread: waits until the copy is whole and returns its path; empty,
    // with the reason in why, when it failed or was stopped, or once the job
    // is asked to stop.
    QString waitForFile(const BKThread& job, QString* why = nullptr);

    // Tests: a snapshot is being taken (begun, not yet ended).
    static bool anyBeingTaken();

private:
    JobSnapshot() = default;
    void step();
    void queueStep(int delayMs);
    // The copy has ended: whole (its path) or not (the reason; the folder
    // goes). The waiting job is woken.
    void end(const QString& path, const QString& why);
    // The pages copied on the progress display, a hundred moves at most.
    void showProgress(int copied, int total, bool whole);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SteppedSnapshot> m_copy;
    GuiSteps m_steps;
    int m_shownPages = -1;
    bool m_counted = false;

    // Handed to the job's thread.
    QMutex m_mutex;
    QWaitCondition m_changed;
    bool m_ended = false;
    QString m_path;
    QString m_error;
};

} // namespace dbp
