#include "sync/job-snapshot.h"

#include "db/db-snapshot.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "sync/bk-job.h"
#include "sync/bk-thread.h"
#include "sync/export-job.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>

namespace dbp {

namespace {

// A step copies pages for so long: far below an outline rebuild of the
// rows of a small outline (about 30 ms at 10,000), and each page is about
// ten microseconds.
constexpr qint64 kStepBudgetMs = 4;

std::atomic<int> g_beingTaken{0};

} // namespace

std::shared_ptr<JobSnapshot> JobSnapshot::begin()
{
    std::shared_ptr<JobSnapshot> s(new JobSnapshot);
    if (!isDataDBOpen()) {
        s->end(QString(), QStringLiteral("no data database"));
        return s;
    }
    // Beside the other work files of the data folder, which may be larger
    // than the system's temporary space. No other job of this program runs:
    // the caller holds the slot.
    removeStaleJobFolders(true);
    s->m_dir = std::make_unique<QTemporaryDir>(appDataRootDir()
                                               + QStringLiteral("tmp-export-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
    if (!s->m_dir->isValid()) {
        s->end(QString(), QStringLiteral("no temporary folder"));
        return s;
    }
    s->m_copy = std::make_unique<SteppedSnapshot>(dataDB()->connection(), s->m_dir->filePath(QStringLiteral("snapshot.n8d")));
    if (s->m_copy->failed()) {
        const QString why = s->m_copy->error();
        s->m_copy.reset();
        s->end(QString(), why);
        return s;
    }
    s->m_counted = true;
    ++g_beingTaken;
    s->queueStep(0);
    return s;
}

bool JobSnapshot::anyBeingTaken()
{
    return g_beingTaken > 0;
}

JobSnapshot::~JobSnapshot()
{
    // The steps run in the GUI thread, and so does the last owner of a copy
    // still being taken (the job's object).
    m_copy.reset();
    if (m_counted)
        --g_beingTaken;
}

void JobSnapshot::queueStep(int delayMs)
{
    GuiSteps::queue([self = shared_from_this()] { self->step(); }, delayMs);
}

void JobSnapshot::step()
{
    if (!m_copy)
        return;
    // A close of the database cancels the job first.
    if (isBKJobCancelRequested() || !isDataDBOpen()) {
        stop();
        return;
    }
    if (!m_steps.mayStep()) {
        queueStep(10);
        return;
    }
    const SteppedSnapshot::Step step = m_copy->step(kStepBudgetMs);
    if (step == SteppedSnapshot::Step::Failed) {
        const QString why = m_copy->error();
        m_copy.reset();
        end(QString(), why);
        return;
    }
    // The progress serves queued events, in which the copy may be stopped:
    // it comes after the work of the step, and what follows only for a copy
    // still going. The last pages are shown before the job reads them.
    showProgress(m_copy->pagesCopied(), m_copy->pageCount(), step == SteppedSnapshot::Step::Done);
    if (!m_copy)
        return;
    if (step == SteppedSnapshot::Step::More) {
        queueStep(0);
        return;
    }
    m_copy.reset();
    end(m_dir->filePath(QStringLiteral("snapshot.n8d")), QString());
}

void JobSnapshot::showProgress(int copied, int total, bool whole)
{
    if (total <= 0)
        return;
    if (m_shownPages < 0) {
        m_shownPages = 0;
        bkJobSetTotal(total);
    }
    // A hundred moves at most: each is a call of the window's slot.
    if (!whole && copied - m_shownPages < qMax(1, total / 100))
        return;
    m_shownPages = copied;
    bkJobSetCurrent(copied);
}

void JobSnapshot::stop()
{
    if (!m_copy)
        return;
    m_copy->cancel();
    m_copy.reset();
    end(QString(), QStringLiteral("stopped"));
}

void JobSnapshot::remove()
{
    stop();
    m_dir.reset();
}

void JobSnapshot::end(const QString& path, const QString& why)
{
    // Nothing of a copy that is not whole stays.
    if (path.isEmpty())
        m_dir.reset();
    if (m_counted) {
        m_counted = false;
        --g_beingTaken;
    }
    QMutexLocker lock(&m_mutex);
    m_ended = true;
    m_path = path;
    m_error = why;
    m_changed.wakeAll();
}

QString JobSnapshot::waitForFile(const BKThread& job, QString* why)
{
    QMutexLocker lock(&m_mutex);
    // The cancel is read between waits: a close waits for the job, and the
    // steps wait for the close.
    while (!m_ended && !job.isCancelRequested())
        m_changed.wait(&m_mutex, 20);
    if (!m_ended) {
        if (why)
            *why = QStringLiteral("stopped");
        return QString();
    }
    if (why)
        *why = m_error;
    return m_path;
}

} // namespace dbp
