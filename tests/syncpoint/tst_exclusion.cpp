// A sync and a background job exclude each other: no sync starts while a
// job holds the slot, and no job starts while a sync runs, whichever door
// it takes (the starter's checks or a job object made directly).

#include "syncfixture.h"

#include "../jobs/jobfixture.h"
#include "frame/network-check.h"
#include "sync/bk-job.h"
#include "sync/sync-services.h"

#include <QSemaphore>
#include <QtTest>

namespace {

const QString kSyncRunning = QStringLiteral("Sync procedure is running. Please wait.");

// A job that holds the slot until the test lets it end.
class HeldJob {
public:
    HeldJob()
    {
        if (!dbp::beginBKJob(QStringLiteral("Export 'x.n8d'")))
            return;
        auto* job = new jt::TestJob;
        job->body = [this](jt::TestJob*) { m_release.acquire(); };
        m_started = job->startJob();
    }
    ~HeldJob() { end(); }
    bool started() const { return m_started; }
    // Lets the job end and waits until its object is gone and the slot free.
    bool end()
    {
        if (!m_started)
            return true;
        m_started = false;
        m_release.release();
        QElapsedTimer timer;
        timer.start();
        while (dbp::isBKJobRunning() && timer.elapsed() < vlmtest::kWaitCapMs) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return !dbp::isBKJobRunning();
    }

private:
    QSemaphore m_release;
    bool m_started = false;
};

QStringList messages(const vlmtest::ScriptedPrompter& p)
{
    QStringList out;
    for (const auto& a : p.asked())
        if (a.kind == QLatin1String("message"))
            out << a.text;
    return out;
}

} // namespace

class TestSyncJobExclusion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { dbp::installSyncServices(); }
    void cleanup() { dbp::setNetworkCheck(nullptr); }
    void noSyncWhileJobRuns();
    void noJobWhileSyncRuns_data();
    void noJobWhileSyncRuns();
};

void TestSyncJobExclusion::noSyncWhileJobRuns()
{
    st::LocalSync p;
    QVERIFY(p.ready);
    const QByteArray dataBefore = st::readFile(p.dataFile);
    HeldJob job;
    QVERIFY(job.started());
    const QString jobMessage =
        QStringLiteral("Backgound Job '%1' is running. Please wait or stop process execution.").arg(dbp::bkJobCaption());

    // Both the self-test's local sync and the user's cloud sync are refused
    // with the job's message; nothing is fetched, merged or written.
    st::ViewRecorder view;
    vlmtest::ScriptedPrompter prompter;
    dbp::setNetworkCheck([] { return true; });
    QVERIFY(dbp::startLocalSync(p.remote, false));
    st::flushDeletes();
    QVERIFY(dbp::startDBoxSync(false));
    st::flushDeletes();
    QCOMPARE(messages(prompter), QStringList({jobMessage, jobMessage}));
    QVERIFY(!dbp::lastSyncSucceeded());
    QVERIFY(!dbp::isSyncRunning() && !dbp::currentSyncController());
    QVERIFY(!QFileInfo::exists(p.archive()));
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(st::readFile(p.dataFile), dataBefore);
    // The job was not disturbed: it still holds the slot, and not cancelled.
    QVERIFY(dbp::isBKJobRunning() && !dbp::isBKJobCancelRequested());

    // Once it has ended, the same sync goes through.
    QVERIFY(job.end());
    QVERIFY(p.sync());
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY(QFileInfo(p.archive()).size() > 16);
}

void TestSyncJobExclusion::noJobWhileSyncRuns_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("shown sync") << false;
    QTest::newRow("silent sync") << true;
}

void TestSyncJobExclusion::noJobWhileSyncRuns()
{
    QFETCH(bool, silent);
    st::LocalSync p;
    QVERIFY(p.ready);
    vlmtest::MessageCapture log;
    vlmtest::ScriptedPrompter prompter;
    prompter.answer(dbp::Prompter::Yes); // the local sync point's start question
    st::ViewRecorder view;

    // Every door to a job, tried at each file operation of the sync: while
    // the data database is open, while it is closed, after it was replaced.
    int tries = 0;
    int refused = 0;
    st::FileFaults faults;
    faults.custom = [&](dbp::SyncFileOp, const QString&, const QString&) {
        ++tries;
        const bool canStart = dbp::canStartBKJob();
        const bool begun = dbp::beginBKJob(QStringLiteral("Import 'y.n8d'"));
        auto* direct = new jt::TestJob;
        const bool claimed = direct->ownsSlot();
        delete direct;
        if (!canStart && !begun && !claimed && !dbp::isBKJobRunning())
            ++refused;
        return dbp::SyncFileFaults::Proceed;
    };
    QVERIFY(dbp::startLocalSync(p.remote, silent));
    st::flushDeletes();
    faults.clear();
    QVERIFY(dbp::lastSyncSucceeded());
    QVERIFY2(tries >= 8, qPrintable(QString::number(tries)));
    QCOMPARE(refused, tries);
    // Each refusal of a starter told the user why, or, silent, the log.
    QCOMPARE(messages(prompter).count(kSyncRunning), silent ? 0 : 2 * tries);
    QCOMPARE(log.count(kSyncRunning), silent ? 2 * tries : 0);
    // A job object made without its starter: a failed check.
    QCOMPARE(log.count(QStringLiteral("expected no running sync")), tries);

    // After the sync a job starts again.
    QVERIFY(dbp::canStartBKJob());
    QVERIFY(dbp::beginBKJob(QStringLiteral("Import 'y.n8d'")));
    dbp::abandonBKJob();
    QVERIFY(!dbp::isBKJobRunning());
}

QTEST_MAIN(TestSyncJobExclusion)
#include "tst_exclusion.moc"
