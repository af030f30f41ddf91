/*
 * Changes process-wide state for the length of a scope: constructors install a message handler,
 * sync-log sink or data root, and destructors restore or clear it. Message captures share one
 * mutex-guarded list, while sync-log lines stay in their own object. The job helpers deliver
 * posted events once a job has ended.
 */
#include "testsupport.h"

#include "frame/app-paths.h"
#include "frame/diag.h"
#include "frame/installation-id.h"
#include "snc/synclog.h"
#include "sync/bk-job.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>

#include <QMutex>

namespace vlmtest {

bool waitForJobEnd(int ms)
{
    // A few turns at most: each end may begin one more job.
    for (int turn = 0; turn < 4; ++turn) {
        // The limit applies per turn: with ms = 1000, a chain of jobs may take about four seconds
        // before this gives up.
        if (!QTest::qWaitFor([] { return !dbp::isBKJobRunning(); }, ms))
            return false;
        QCoreApplication::sendPostedEvents();
        // A plain sendPostedEvents may leave deferred deletions to the event loop, so they are
        // requested by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dbp::isBKJobRunning())
            return true;
    }
    return false;
}

JobEndGuard::~JobEndGuard()
{
    // Must precede the wait, or a job still blocked on the test would never end.
    if (m_unblock)
        m_unblock();
    dbp::cancelAndWaitForBKJob();
    QCoreApplication::sendPostedEvents();
}

namespace {
QMutex g_mutex;
QStringList g_lines;
int g_captures = 0;

void captureHandler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&g_mutex);
    g_lines << msg;
}
} // namespace

MessageCapture::MessageCapture()
{
    QMutexLocker lock(&g_mutex);
    // Only the outermost capture empties the list; a nested one takes the count from 1 to 2 and
    // keeps the earlier lines.
    if (g_captures++ == 0)
        g_lines.clear();
    m_previous = qInstallMessageHandler(captureHandler);
    // A test that reads the lines reads the data layer's debug lines too.
    vlm::setDebugLines(true);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&g_mutex);
    if (--g_captures == 0)
        vlm::setDebugLines(false);
}

QStringList MessageCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

QStringList MessageCapture::errors() const
{
    QStringList out;
    for (const QString& l : lines())
        if (l.startsWith(QLatin1String("[error]")))
            out << l;
    return out;
}

bool MessageCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

int MessageCapture::count(const QString& text) const
{
    int n = 0;
    for (const QString& l : lines())
        if (l.contains(text))
            ++n;
    return n;
}

void MessageCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

namespace {
// Everything kept per data folder for the run.
void resetDataRootState()
{
    dbp::resetAppDataRootDir();
    dbp::resetWellKnownPaths();
    dbp::resetInstallationId();
}
} // namespace

TempDataRoot::TempDataRoot()
    : m_previous(qgetenv("VLM_ROOT_DIR"))
    , m_hadPrevious(qEnvironmentVariableIsSet("VLM_ROOT_DIR"))
{
    qputenv("VLM_ROOT_DIR", m_dir.path().toUtf8());
    resetDataRootState();
}

TempDataRoot::~TempDataRoot()
{
    // An unset variable and an empty one both read as empty bytes, so the flag decides which to
    // restore.
    if (m_hadPrevious)
        qputenv("VLM_ROOT_DIR", m_previous);
    else
        qunsetenv("VLM_ROOT_DIR");
    resetDataRootState();
}

SyncLogCapture::SyncLogCapture()
{
    snc::setSyncLogSink([this](const QString& l) { lines << l; });
}

SyncLogCapture::~SyncLogCapture()
{
    // The sink holds this object's address, so it must go before the object does.
    snc::setSyncLogSink({});
}

bool SyncLogCapture::contains(const QString& text) const
{
    for (const QString& l : lines)
        if (l.contains(text))
            return true;
    return false;
}

QStringList SyncLogCapture::report() const
{
    // Matches a whole line of exactly 31 equals signs and a space; without one the report is
    // empty.
    const int i = lines.indexOf(QString(31, QLatin1Char('=')) + QLatin1Char(' '));
    return i < 0 ? QStringList() : lines.mid(i);
}

} // namespace vlmtest
