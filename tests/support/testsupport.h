#pragma once
// Shared fixtures of the tests: captured warning lines, a settable clock,
// a temporary data root.

#include "frame/clock.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <QtTest/qtestcase.h>
#include <QtTest/qtestsystem.h>

#include <functional>

// A store a fixture counts on: a refused one fails the running test. For
// helpers that cannot return from the test as QVERIFY does; the result is
// passed on.
#define VLM_STORED(expr) vlmtest::checkStored((expr), #expr, __FILE__, __LINE__)

// QTRY_VERIFY and QTRY_COMPARE for an event at the end of work whose cost
// grows with the machine's load: they wait up to vlmtest::kWaitCapMs (and,
// unlike QTRY_*, not twice as long again before they fail).
#define VLM_TRY_VERIFY(expr) \
    do { \
        vlmtest::waitFor([&]() -> bool { return (expr); }); \
        QVERIFY(expr); \
    } while (false)
#define VLM_TRY_COMPARE(expr, expected) \
    do { \
        vlmtest::waitFor([&]() -> bool { return (expr) == (expected); }); \
        QCOMPARE(expr, expected); \
    } while (false)

namespace vlmtest {

inline bool checkStored(bool ok, const char* expr, const char* file, int line)
{
    if (!ok)
        QTest::qFail(expr, file, line);
    return ok;
}

// The safety cap of a wait for work whose cost grows with the machine's load
// (a job's end, another process, a sync, a reply): far above what the work
// costs on a loaded two-core machine under the sanitizers, and below CTest's
// limit of a test, so that only work that never ends meets it.
constexpr int kWaitCapMs = 300000;

// Processes events until pred holds; false when it still did not after the
// cap.
template <class Pred>
bool waitFor(Pred pred, int capMs = kWaitCapMs)
{
    return QTest::qWaitFor(pred, capMs);
}

// Waits until the background job slot is free, then delivers what the job
// posted back on its way out (its reports and its clean-up), so that the
// caller sees the state after the job. A job whose end starts the next one
// (a folder walked, then its files made) is waited for in turn. False when
// one still ran after ms.
bool waitForJobEnd(int ms = kWaitCapMs);

// Cancels the running background job and waits for its end when the scope
// is left, a failed check's return included, then delivers what it posted
// on its way out: the job's end calls what the test handed it, so declare
// this after the locals those calls capture.
// unblock first lets go of what a test's job may wait for (a semaphore, a
// held lock), which a failed check left held.
class JobEndGuard {
public:
    explicit JobEndGuard(std::function<void()> unblock = {}) : m_unblock(std::move(unblock)) {}
    ~JobEndGuard();
    JobEndGuard(const JobEndGuard&) = delete;
    JobEndGuard& operator=(const JobEndGuard&) = delete;

private:
    std::function<void()> m_unblock;
};

// Collects every message while alive (and passes nothing on).
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList lines() const;
    // Failed-check lines only ("[error]...").
    QStringList errors() const;
    bool contains(const QString& text) const;
    int count(const QString& text) const;
    void clear();

private:
    QtMessageHandler m_previous;
};

class FixedClock : public dbp::Clock {
public:
    explicit FixedClock(const QDateTime& t) : m_now(t.toUTC()) { dbp::setClock(this); }
    explicit FixedClock(qint64 secsSinceEpoch) : FixedClock(QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC)) {}
    ~FixedClock() override { dbp::setClock(nullptr); }
    QDateTime now() const override { return m_now; }
    // Moves with advance() and advanceMs() only; set() leaves it alone, as a
    // change of the time of day leaves a steady clock alone.
    qint64 steadyMs() const override { return m_steadyMs; }
    void set(const QDateTime& t) { m_now = t.toUTC(); }
    void advance(qint64 secs) { advanceMs(secs * 1000); }
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_steadyMs += ms;
    }

private:
    QDateTime m_now;
    qint64 m_steadyMs = 1000000;
};

// Collects the sync-log lines while alive.
struct SyncLogCapture {
    QStringList lines;
    SyncLogCapture();
    ~SyncLogCapture();
    SyncLogCapture(const SyncLogCapture&) = delete;
    SyncLogCapture& operator=(const SyncLogCapture&) = delete;
    bool contains(const QString& text) const;
    // The sync report: from its first separator line to the end.
    QStringList report() const;
};

// A temporary folder installed as VLM_ROOT_DIR for the fixture's life.
class TempDataRoot {
public:
    TempDataRoot();
    ~TempDataRoot();
    QString path() const { return m_dir.path(); }
    QString file(const QString& rel) const { return m_dir.filePath(rel); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace vlmtest
