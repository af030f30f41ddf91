// The close of the main window. Without a job it saves the open notes and
// closes the database at once. While a job runs (or its end is still to
// run), and wherever the close comes from (the window system, File / Quit,
// a logout, inside a box's or a menu's loop, a job's step or its wait), it
// asks once what to do with the job, records the answer and returns: the
// window closes later, from the top-level loop, once the job's end has run.
// Nothing waits for a job inside a close.
#include "app/vlm-application.h"
#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "sync/bk-job.h"
#include "sync/gui-steps.h"
#include "sync/sync-state.h"
#include "window/main-window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#define VLM_UNIT "MainWindow"

namespace {
// A deferred close looks this often whether it may be carried out.
constexpr int kDeferredCloseMs = 10;
} // namespace

QString MainWindow::closeQuestionDuringJob()
{
    QString stopped;
    switch (dbp::bkJobStop()) {
    case dbp::BKJobStop::DiscardsWork:
        stopped = QStringLiteral("Stopped, its work is thrown away: nothing of it is kept.");
        break;
    case dbp::BKJobStop::KeepsWhatIsDone:
        stopped = QStringLiteral("Stopped, what it has done is kept and the files it has not reached are not "
                                 "imported.");
        break;
    case dbp::BKJobStop::ResumesAtNextStart:
        stopped = QStringLiteral("Stopped, the pictures it has not copied yet are copied at the next start.");
        break;
    case dbp::BKJobStop::WorkIsKept:
        stopped = QStringLiteral("Its work is already done and is kept either way.");
        break;
    }
    return QStringLiteral("Background job '%1' is running. Stop it now? %2\n\nWith No the window closes once the "
                          "job has finished.")
        .arg(dbp::bkJobName(), stopped);
}

bool MainWindow::atTopLevelLoop()
{
    return !dbp::isInJobWait() && !dbp::GuiSteps::running()
        && QThread::currentThread()->loopLevel() <= VlmApplication::topLoopLevel();
}

void MainWindow::askAboutRunningJobOnce()
{
    // Not asked again for the job it was asked about, nor for one that is
    // stopping already (its Cancel was confirmed).
    const int job = dbp::isBKJobRunning() ? dbp::bkJobNumber() : 0;
    if (job == 0 || job == m_closeAnsweredForJob || dbp::isBKJobCancelRequested())
        return;
    // The job holds its point of no return while the question is open, so
    // what it says of the job's work holds; Yes stops it before the hold
    // ends.
    m_askingAboutJob = true;
    const QPointer<MainWindow> self(this);
    const bool stop = dbp::askAboutRunningJob([] { return dbp::confirm_box(closeQuestionDuringJob()); });
    if (!self)
        return;
    m_askingAboutJob = false;
    m_closeAnsweredForJob = job;
    m_closeStopsJob = stop;
}

void MainWindow::deferClose()
{
    if (!m_deferredClose) {
        m_deferredClose = new QTimer(this);
        m_deferredClose->setInterval(kDeferredCloseMs);
        connect(m_deferredClose, &QTimer::timeout, this, &MainWindow::closeWhenJobsAllow);
    }
    m_deferredClose->start();
}

void MainWindow::closeWhenJobsAllow()
{
    // The close's own question is open: it is answered first.
    if (m_askingAboutJob)
        return;
    // The menus open go at once: the user is closing the window.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    // So do the boxes, whose loops would hold a job's steps and the command
    // around them; but not a question the job needs answered to finish
    // when the close lets it finish (No).
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (!(dbp::isBKJobActive() && !m_closeStopsJob && dbp::isBKJobAskingUser())) {
            if (auto* box = qobject_cast<QDialog*>(modal))
                box->reject();
            else
                modal->close();
        }
        return;
    }
    if (!dbp::isSyncIdle())
        return;
    if (dbp::isBKJobActive()) {
        // A job begun once the close was answered (by the end of the job
        // answered for: the pictures of an image folder, of an import) is
        // part of that work: it is not asked about again. What it leaves
        // is made at the next start anyway goes at once; the rest finishes.
        if (dbp::isBKJobRunning() && dbp::bkJobNumber() != m_closeAnsweredForJob && !dbp::isBKJobCancelRequested()
            && dbp::bkJobStop() == dbp::BKJobStop::ResumesAtNextStart)
            dbp::stopBKJob(dbp::bkJobNumber());
        return;
    }
    // A command is still under this call, or another loop (a drag) runs:
    // they return first.
    if (!atTopLevelLoop())
        return;
    m_deferredClose->stop();
    const bool quit = m_quitOnClose;
    const QPointer<MainWindow> self(this);
    if (close() && quit)
        QCoreApplication::quit();
    if (self && isVisible() && !m_deferredClose->isActive())
        m_quitOnClose = false;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The sync owns the database while it runs; it is not closed under it.
    // A close while this one's question is open, or while it is carried
    // out, is that one's.
    if (!dbp::isSyncIdle() || m_askingAboutJob || m_closing) {
        event->ignore();
        return;
    }
    // A job runs, or its end is still to run, or a command is under this
    // call (a job's wait or step, a box's or a menu's loop): asked (once),
    // then carried out from the top-level loop.
    if (dbp::isBKJobActive() || !atTopLevelLoop()) {
        event->ignore();
        const QPointer<MainWindow> self(this);
        askAboutRunningJobOnce();
        if (self)
            deferClose();
        return;
    }
    if (m_deferredClose)
        m_deferredClose->stop();
    m_closing = true;
    const QPointer<MainWindow> self(this);
    m_closeAnsweredForJob = 0;
    dbp::save_open_notes();
    dbp::closeDataDB(true);
    if (!self)
        return;
    m_closing = false;
    QMainWindow::closeEvent(event);
}
