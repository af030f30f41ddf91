// The background job slot: refusals while a job runs, progress reaching the
// GUI thread in order, the end of a job, cancel requests that belong to one
// job only, a database closed or switched under a running job, and writes
// of a job through its own connection.
#include "../lifecycle/lifecyclefixture.h"
#include "datadb.h"
#include "jobfixture.h"
#include "scripted-prompter.h"
#include "sync/bk-job.h"
#include "sync/job-handoff.h"
#include "testsupport.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>

using jt::ProgressWindow;
using jt::TestJob;

namespace {
const QString kRunningJob = QStringLiteral("Backgound Job '%1' is running. Please wait or stop process execution.");
const QString kStartedJob = QStringLiteral("Backgound process '%1' started. Please wait or stop process execution.");

// Starts a job the way a starter does: check, begin, make, start.
TestJob* startJob(const QString& caption, std::function<void(TestJob*)> body)
{
    if (!dbp::canStartBKJob() || !dbp::beginBKJob(caption))
        return nullptr;
    auto* job = new TestJob;
    job->body = std::move(body);
    job->startJob();
    return job;
}

// Whether the job's end came before the views were detached from the
// closed database.
bool endedBeforeDetach(const ProgressWindow& window)
{
    const int ended = window.calls.indexOf(QStringLiteral("job-ended"));
    const int detached = window.calls.indexOf(QStringLiteral("detach"));
    return ended >= 0 && detached > ended;
}

// Waits until the job object is gone (it deletes itself when run ends).
bool waitGone(const QPointer<TestJob>& job)
{
    return vlmtest::waitFor([&job] { return job.isNull(); });
}
} // namespace

class TstJobSlot : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void idleWithoutJob();
    void secondJobRefused();
    void progressReachesGuiInOrder();
    void progressFromGuiThreadIsShownAtOnce();
    void staleCancelNeverStopsNextJob();
    void answerToAJobHeldAtItsPointOfNoReturn_data();
    void answerToAJobHeldAtItsPointOfNoReturn();
    void secondJobObjectHoldsNothing();
    void endsWithoutRunningAreReported();
    void closeOrSwitchWaitsForJob_data();
    void closeOrSwitchWaitsForJob();
    void closeEndsJobWhoseThreadEnded_data();
    void closeEndsJobWhoseThreadEnded();
    void jobWritesThroughOwnConnection_data();
    void jobWritesThroughOwnConnection();
    void handoffCallsRunBeforeTheirJobIsGone();
};

void TstJobSlot::cleanup()
{
    // No test may leave a job behind.
    dbp::cancelAndWaitForBKJob();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (dbp::isBKJobRunning())
        dbp::abandonBKJob();
    QVERIFY(!dbp::isBKJobRunning());
}

void TstJobSlot::idleWithoutJob()
{
    vlmtest::ScriptedPrompter prompter;
    QVERIFY(!dbp::isBKJobRunning());
    QVERIFY(dbp::isBKJobIdle());
    QVERIFY(dbp::canStartBKJob());
    QCOMPARE(prompter.asked().size(), 0);
}

void TstJobSlot::secondJobRefused()
{
    vlmtest::ScriptedPrompter prompter;
    ProgressWindow window;
    QVERIFY(dbp::beginBKJob(QStringLiteral("Import file 'a.n8d'")));
    // The slot is taken at once: no second job while the first is prepared.
    QVERIFY(dbp::isBKJobRunning());
    dbp::bkJobSetTotal(10);
    dbp::bkJobSetCurrent(3);
    QCOMPARE(dbp::bkJobCaption(), QStringLiteral("Import file 'a.n8d'3/10"));

    QVERIFY(!dbp::canStartBKJob());
    QCOMPARE(prompter.last().text, kRunningJob.arg(QStringLiteral("Import file 'a.n8d'3/10")));
    QVERIFY(!dbp::isBKJobIdle());
    QCOMPARE(prompter.last().text, kRunningJob.arg(QStringLiteral("Import file 'a.n8d'3/10")));
    QVERIFY(!dbp::beginBKJob(QStringLiteral("Export")));
    QCOMPARE(prompter.last().text, kStartedJob.arg(QStringLiteral("Import file 'a.n8d'3/10")));
    QCOMPARE(prompter.count(QStringLiteral("message")), 3);

    // A starter that makes no job after all gives the slot back and the
    // display is cleaned up.
    dbp::abandonBKJob();
    QVERIFY(!dbp::isBKJobRunning());
    QTRY_COMPARE(window.count(QStringLiteral("clean-up")), 1);
    QVERIFY(dbp::isBKJobIdle());
    // The next job's caption does not carry the last one's counts.
    QVERIFY(dbp::beginBKJob(QStringLiteral("Export")));
    QCOMPARE(dbp::bkJobCaption(), QStringLiteral("Export0/0"));
    dbp::abandonBKJob();
}

void TstJobSlot::progressReachesGuiInOrder()
{
    ProgressWindow window;
    QAtomicInt jobThreadCalls = 0;
    const vlmtest::JobEndGuard ends;
    QPointer<TestJob> job = startJob(QStringLiteral("Test job"), [&](TestJob* self) {
        if (QThread::currentThread() == self)
            jobThreadCalls = 1;
        dbp::bkJobSetTotal(4);
        for (int i = 1; i <= 4; ++i)
            dbp::bkJobSetCurrent(i);
        dbp::bkProgressFinished(6, 42);
    });
    QVERIFY(job);
    QVERIFY(waitGone(job));
    QTRY_COMPARE(window.count(QStringLiteral("clean-up")), 1);
    QCOMPARE(int(jobThreadCalls), 1);
    QCOMPARE(window.calls, QStringList({"started:Test job", "range:0-4", "can-cancel:1", "value:1", "value:2",
                                        "value:3", "value:4", "finished:6,42", "clean-up"}));
    QCOMPARE(window.offThread, 0);
    // The slot is free and clean; the clean-up came exactly once.
    QVERIFY(!dbp::isBKJobRunning());
    QVERIFY(!dbp::isBKJobCancelRequested());
    // A second clean-up would have been posted by now.
    QVERIFY(vlmtest::waitForJobEnd());
    QCOMPARE(window.count(QStringLiteral("clean-up")), 1);
    QCOMPARE(dbp::bkJobCaption(), QStringLiteral("Test job4/4"));
}

void TstJobSlot::progressFromGuiThreadIsShownAtOnce()
{
    // A long operation of the GUI thread (a global replace) drives the
    // display itself: each call has been served when it returns.
    ProgressWindow window;
    dbp::bkProgressSetRange(20, QStringLiteral("Replacing"), false);
    QCOMPARE(window.calls, QStringList({"started:Replacing", "range:0-20", "can-cancel:0"}));
    dbp::bkProgressSetValue(7);
    QCOMPARE(window.calls.last(), QStringLiteral("value:7"));
    dbp::bkProgressFinished(0, -1);
    QCOMPARE(window.calls.last(), QStringLiteral("finished:0,-1"));
}

void TstJobSlot::staleCancelNeverStopsNextJob()
{
    ProgressWindow window;
    QSemaphore release;
    QAtomicInt firstSawCancel = 0;
    const vlmtest::JobEndGuard firstEnds([&release] { release.release(); });
    QPointer<TestJob> first = startJob(QStringLiteral("first"), [&](TestJob* self) {
        release.acquire();
        firstSawCancel = self->isCancelRequested() ? 1 : 0;
    });
    QVERIFY(first);
    // The user presses Cancel on the first job; it ends before the
    // confirmation comes back.
    const int asked = dbp::bkJobNumber();
    release.release();
    QVERIFY(waitGone(first));
    QCOMPARE(int(firstSawCancel), 0);

    QSemaphore step;
    QAtomicInt secondSawCancel = -1;
    const vlmtest::JobEndGuard laterEnd([&step] { step.release(2); });
    QPointer<TestJob> second = startJob(QStringLiteral("second"), [&](TestJob* self) {
        step.acquire();
        secondSawCancel = self->isCancelRequested() ? 1 : 0;
        step.acquire();
    });
    QVERIFY(second);
    QVERIFY(dbp::bkJobNumber() != asked);
    dbp::stopBKJob(asked);
    QVERIFY(!dbp::isBKJobCancelRequested());
    step.release();
    QTRY_COMPARE(int(secondSawCancel), 0);
    // A cancel meant for this job reaches it.
    dbp::stopBKJob(second->jobNumber());
    QVERIFY(second->isCancelRequested());
    step.release();
    QVERIFY(waitGone(second));
    QVERIFY(!dbp::isBKJobCancelRequested());

    // A request left after a job ended is dropped by the next job.
    dbp::stopBKJob();
    QPointer<TestJob> third = startJob(QStringLiteral("third"), [&](TestJob* self) {
        secondSawCancel = self->isCancelRequested() ? 1 : 0;
    });
    QVERIFY(waitGone(third));
    QCOMPARE(int(secondSawCancel), 0);
}

void TstJobSlot::answerToAJobHeldAtItsPointOfNoReturn_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes: stopped before it") << true;
    QTest::newRow("No: it passes it") << false;
}

void TstJobSlot::answerToAJobHeldAtItsPointOfNoReturn()
{
    QFETCH(bool, yes);
    // The job wakes the moment the question goes: a stop set after that
    // loses the race now and then, so the round is run many times.
    for (int round = 0; round < 40; ++round) {
        ProgressWindow window;
        QSemaphore go;
        std::atomic<int> kept{-1};
        const vlmtest::JobEndGuard ends([&go] { go.release(); });
        QPointer<TestJob> job = startJob(QStringLiteral("held"), [&](TestJob*) {
            go.acquire();
            bool ran = false;
            dbp::bkJobKeepWork([&ran] {
                ran = true;
                return true;
            });
            kept = ran ? 1 : 0;
        });
        QVERIFY(job);
        bool held = false;
        const bool answer = dbp::askAboutRunningJob([&] {
            go.release();
            held = vlmtest::waitFor([] { return dbp::isBKJobHeldForAQuestion(); });
            return yes;
        });
        QCOMPARE(answer, yes);
        QVERIFY(held);
        QVERIFY(waitGone(job));
        QVERIFY2(kept == (yes ? 0 : 1), qPrintable(QStringLiteral("round %1").arg(round)));
        QVERIFY(!dbp::isBKJobRunning());
    }
}

void TstJobSlot::secondJobObjectHoldsNothing()
{
    vlmtest::MessageCapture capture;
    ProgressWindow window;
    QSemaphore release;
    const vlmtest::JobEndGuard ends([&release] { release.release(); });
    QPointer<TestJob> first = startJob(QStringLiteral("first"), [&](TestJob*) { release.acquire(); });
    QVERIFY(first);
    // A job made while another holds the slot (a starter that skipped its
    // checks) claims nothing and cannot start.
    auto* intruder = new TestJob;
    QVERIFY(capture.errors().join('\n').contains(QStringLiteral("global-bkjob")));
    QVERIFY(capture.contains(QStringLiteral("expected free BK thread")));
    QVERIFY(!intruder->ownsSlot());
    QVERIFY(!intruder->startJob());
    delete intruder;
    // The first job still holds the slot.
    QVERIFY(dbp::isBKJobRunning());
    QCOMPARE(window.count(QStringLiteral("clean-up")), 0);
    release.release();
    QVERIFY(waitGone(first));
    QVERIFY(!dbp::isBKJobRunning());
}

void TstJobSlot::endsWithoutRunningAreReported()
{
    vlmtest::MessageCapture capture;
    dbp::stopBKJob();
    dbp::finishBKJob();
    QCOMPARE(capture.count(QStringLiteral("expected running BK job")), 2);
    QVERIFY(capture.errors().first().startsWith(QStringLiteral("[error]global-bkjob:")));
    QVERIFY(!dbp::isBKJobRunning());
    QVERIFY(!dbp::isBKJobCancelRequested());
}

void TstJobSlot::closeOrSwitchWaitsForJob_data()
{
    QTest::addColumn<bool>("switchDb");
    QTest::addColumn<bool>("honoursCancel");
    QTest::newRow("close, job stops on cancel") << false << true;
    QTest::newRow("close, job runs to its end") << false << false;
    QTest::newRow("switch, job stops on cancel") << true << true;
}

void TstJobSlot::closeOrSwitchWaitsForJob()
{
    QFETCH(bool, switchDb);
    QFETCH(bool, honoursCancel);
    vlmtest::TempDataRoot dir;
    QVERIFY(QDir().mkpath(dir.file(QStringLiteral("dbs/other"))));
    ProgressWindow window;
    vlmtest::DataDbScope data(dir.file(QStringLiteral("v6-velmora.n8d")));
    QVERIFY(data.isOpen());
    std::vector<ktTopic*> topics;
    for (int i = 0; i < 3; ++i) {
        auto* t = new ktTopic(QStringLiteral("topic %1").arg(i));
        QVERIFY(data.root()->appendChild(t));
        QVERIFY(t->ensurePersistant(0, ktItem::pf_ALL));
        topics.push_back(t);
    }

    QSemaphore started;
    QSemaphore removed;
    QAtomicInt reads = 0;
    QAtomicInt badTitles = 0;
    QAtomicInt ranMs = 0;
    const vlmtest::JobEndGuard ends([&] {
        started.release();
        removed.release();
    });
    QPointer<TestJob> job;
    {
        QVERIFY(dbp::beginBKJob(QStringLiteral("reader")));
        job = new TestJob;
        for (ktTopic* t : topics)
            job->holdObject(t);
        job->body = [&](TestJob* self) {
            QElapsedTimer clock;
            clock.start();
            started.release();
            // At least one pass reads the removed item, however late this
            // thread runs again: the close asks it to stop right away.
            removed.acquire();
            do {
                for (snc::smart_counter* o : self->heldObjects())
                    if (!static_cast<ktTopic*>(o)->title().startsWith(QStringLiteral("topic ")))
                        badTitles.ref();
                reads.ref();
            } while (clock.elapsed() < 300 && !(honoursCancel && self->isCancelRequested()));
            ranMs = int(clock.elapsed());
        };
        job->onEnd = [&] { window.note(QStringLiteral("job-ended")); };
        QVERIFY(job->startJob());
    }
    started.acquire();
    // The GUI deletes one of the job's items meanwhile: the job's reference
    // keeps it alive until the job ends.
    const bool gone = topics[0]->remove(true);
    removed.release();
    QVERIFY(gone);

    if (switchDb)
        QVERIFY(dbp::switchToDB(QStringLiteral("other")));
    else
        dbp::closeDataDB(true);
    // The job had ended, and its object was gone, before the tree went.
    QVERIFY(job.isNull());
    QVERIFY(!dbp::isBKJobRunning());
    QVERIFY2(endedBeforeDetach(window), qPrintable(window.calls.join(' ')));
    QVERIFY(reads > 0);
    QCOMPARE(int(badTitles), 0);
    // A job that does not look at the cancel request is not cut short.
    if (!honoursCancel)
        QVERIFY(ranMs >= 300);
    QCOMPARE(dbp::isDataDBOpen(), switchDb);
}

void TstJobSlot::closeEndsJobWhoseThreadEnded_data()
{
    // The end of the job object serves the events waiting, as the album
    // import's last progress call does: among them the deleteLater its
    // thread's end queued.
    QTest::addColumn<bool>("endServesEvents");
    QTest::newRow("quiet end") << false;
    QTest::newRow("end that serves events") << true;
}

void TstJobSlot::closeEndsJobWhoseThreadEnded()
{
    QFETCH(bool, endServesEvents);
    vlmtest::TempDataRoot dir;
    ProgressWindow window;
    vlmtest::DataDbScope data(dir.file(QStringLiteral("v6-velmora.n8d")));
    QVERIFY(data.isOpen());
    const vlmtest::JobEndGuard ends;
    QPointer<TestJob> job = startJob(QStringLiteral("done"), [](TestJob*) {});
    QVERIFY(job);
    job->onEnd = [&] {
        window.note(QStringLiteral("job-ended"));
        if (endServesEvents) {
            dbp::bkProgressSetValue(1);
            dbp::bkProgressFinished(0, 0);
        }
    };
    // The thread has ended, its object waits for the event loop to delete
    // it; the database is closed before that happens.
    QVERIFY(job->wait(vlmtest::kWaitCapMs));
    QVERIFY(job);
    dbp::closeDataDB(true);
    QVERIFY(job.isNull());
    QVERIFY(!dbp::isBKJobRunning());
    QVERIFY2(endedBeforeDetach(window), qPrintable(window.calls.join(' ')));
}

namespace {
// A second connection that holds the write lock of the file until freed.
class WriteLock {
public:
    explicit WriteLock(const QString& path)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        m_db.setDatabaseName(path);
        m_held = m_db.open() && QSqlQuery(m_db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~WriteLock()
    {
        free();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }
    bool isHeld() const { return m_held; }
    void free()
    {
        if (m_held)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        m_held = false;
        m_db.close();
    }

private:
    QSqlDatabase m_db;
    bool m_held = false;
};
} // namespace

void TstJobSlot::jobWritesThroughOwnConnection_data()
{
    QTest::addColumn<int>("busyTimeoutMs");
    QTest::addColumn<bool>("written");
    QTest::newRow("waits while the GUI connection writes") << int(JobConnection::kBusyTimeoutMs) << true;
    QTest::newRow("lock held past its timeout: reported") << 50 << false;
}

void TstJobSlot::jobWritesThroughOwnConnection()
{
    QFETCH(int, busyTimeoutMs);
    QFETCH(bool, written);
    vlmtest::TempDataRoot dir;
    const QString path = dir.file(QStringLiteral("v6-velmora.n8d"));
    vlmtest::DataDbScope data(path);
    QVERIFY(data.isOpen());
    WriteLock lock(path);
    QVERIFY(lock.isHeld());

    QString error = QStringLiteral("not run");
    QString connectionName;
    const vlmtest::JobEndGuard ends([&lock] { lock.free(); });
    QPointer<TestJob> job = startJob(QStringLiteral("writer"), [&](TestJob* self) {
        JobConnection c(self->dataDbPath(), busyTimeoutMs);
        connectionName = c.name();
        if (!c.isOpen()) {
            error = c.openError();
            return;
        }
        QSqlQuery q(c.db());
        error = q.exec(QStringLiteral("INSERT INTO vlm_config(name, value) VALUES('job-write', 'done')"))
                    ? QString()
                    : q.lastError().text();
    });
    QVERIFY(job);
    if (written) {
        // With the long timeout the job is still waiting for the lock.
        QTest::qWait(300);
        QVERIFY(job);
    } else {
        // With the short one it gives up while the lock is still held.
        QVERIFY(waitGone(job));
    }
    lock.free();
    QVERIFY(waitGone(job));
    if (written)
        QCOMPARE(error, QString());
    else
        QVERIFY2(error.contains(QStringLiteral("locked")), qPrintable(error));
    // The job's connection was removed with it.
    QVERIFY(!QSqlDatabase::contains(connectionName));
    dbp::closeDataDB(true);
    QCOMPARE(lt::countIn(path, QStringLiteral("SELECT COUNT(*) FROM vlm_config WHERE name='job-write'")),
             written ? 1 : 0);
}

// A handed-off call that runs a loop (an error box) in which its job ends:
// the calls still queued run in the job's drain, while the job is alive,
// never after it from a batch taken out earlier.
void TstJobSlot::handoffCallsRunBeforeTheirJobIsGone()
{
    QStringList log;
    struct Owner {
        dbp::JobHandoff handoff;
        QStringList* log = nullptr;
        ~Owner()
        {
            handoff.drain();
            log->append(QStringLiteral("gone"));
        }
    };
    auto* owner = new Owner;
    owner->log = &log;
    owner->handoff.post([owner, &log] {
        log.append(QStringLiteral("1"));
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [owner, &loop] {
            delete owner;
            loop.quit();
        });
        loop.exec();
    });
    for (const QString& name : {QStringLiteral("2"), QStringLiteral("3")})
        owner->handoff.post([&log, name] { log.append(name); });
    QTRY_VERIFY(log.contains(QStringLiteral("gone")));
    QTest::qWait(20);
    QCOMPARE(log, (QStringList{"1", "2", "3", "gone"}));
}

QTEST_GUILESS_MAIN(TstJobSlot)
#include "tst_jobslot.moc"
