// The progress of the background job in the status bar: a progress bar and
// a Cancel button, made on the first show and hidden while no job runs. The
// job thread reaches these slots by queued calls only.
#include "app/job-end.h"
#include "app/vlm-model.h"
#include "db/persistence.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "sync/bk-job.h"
#include "window/main-window.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#define VLM_UNIT "MainWindow"

namespace {
constexpr int kControlHeight = 16;
constexpr int kBarWidth = 200;
// How long a job's result told stays in the status bar.
constexpr int kJobResultMs = 20000;
} // namespace

void MainWindow::createProgressControls()
{
    if (m_progressBar) {
        VLM_FAIL(QStringLiteral("create progress control only once"));
        return;
    }
    QStatusBar* bar = statusBar();
    if (!bar) {
        VLM_FAIL(QStringLiteral("expected status bar"));
        return;
    }
    m_progressBar = new QProgressBar(bar);
    m_progressBar->setMaximumHeight(kControlHeight);
    m_progressBar->setMaximumWidth(kBarWidth);
    bar->addPermanentWidget(m_progressBar);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), bar);
    m_cancelButton->setMaximumHeight(kControlHeight);
    bar->addPermanentWidget(m_cancelButton);
    connect(m_cancelButton, &QPushButton::clicked, this, &MainWindow::progressCancel);
    m_jobResultShown = new QTimer(this);
    m_jobResultShown->setSingleShot(true);
    m_jobResultShown->setInterval(kJobResultMs);
    connect(m_jobResultShown, &QTimer::timeout, this, [this] {
        if (dbp::isBKJobRunning())
            return;
        if (QStatusBar* b = statusBar()) {
            b->showMessage(QStringLiteral("Ready"));
            b->hide();
        }
    });
    // A job's end asks whether the user worked while it ran.
    JobEnd::watchUserInput();
    m_progressBar->hide();
    m_cancelButton->hide();
    bar->hide();
}

void MainWindow::progressStarted(QString label)
{
    // Before the first show is done (the start-up's own open reports its
    // progress) there is nothing to show it in yet.
    if (m_firstShow)
        return;
    QStatusBar* bar = statusBar();
    if (!bar) {
        VLM_FAIL(QStringLiteral("expected status bar"));
        return;
    }
    // The label first: it is there when the controls appear. It replaces
    // the result of the job before.
    if (m_jobResultShown)
        m_jobResultShown->stop();
    bar->showMessage(label);
    if (!m_progressBar) {
        VLM_FAIL(QStringLiteral("expected progress bar object"));
        return;
    }
    bar->show();
    m_progressBar->show();
    if (m_cancelButton)
        m_cancelButton->show();
}

void MainWindow::progressSetRange(int minimum, int maximum)
{
    if (m_progressBar)
        m_progressBar->setRange(minimum, maximum);
}

void MainWindow::progressSetValue(int value)
{
    if (m_progressBar)
        m_progressBar->setValue(value);
}

void MainWindow::progressSetCanCancel(bool canCancel)
{
    if (m_cancelButton)
        m_cancelButton->setVisible(canCancel);
}

void MainWindow::progressFinished(int req, int pid)
{
    if (req != 0) {
        qCDebug(vlmLog) << "caught progressFinished" << req << pid;
        if (VlmModel* model = mainModel())
            model->asyncCall(req, pid, nullptr, 1);
    }
    progressCleanUp();
}

void MainWindow::progressCleanUp()
{
    if (m_firstShow)
        return;
    if (m_progressBar)
        m_progressBar->hide();
    if (m_cancelButton)
        m_cancelButton->hide();
    // The refresh below meets editors the user may be typing in: what they
    // hold reaches its own items first. The box of a refused store runs
    // its own loop, which may close the window.
    if (dbp::isDataDBOpen()) {
        const QPointer<MainWindow> self(this);
        JobEnd::storeTypedTexts();
        if (!self)
            return;
    }
    if (QStatusBar* bar = statusBar()) {
        // A result the job's end told stays in view for its while.
        if (m_jobResultShown && m_jobResultShown->isActive()) {
            bar->showMessage(m_jobResult);
        } else {
            bar->showMessage(QStringLiteral("Ready"));
            bar->hide();
        }
    }
    refreshMainView();
}

void MainWindow::tellJobResult(const QString& text)
{
    m_jobResult = text;
    qCDebug(vlmLog).noquote() << "job result:" << text;
    QStatusBar* bar = statusBar();
    if (m_firstShow || !bar || !m_jobResultShown)
        return;
    bar->showMessage(text);
    bar->show();
    m_jobResultShown->start();
}

void MainWindow::progressCancel()
{
    // The job asked about is the one stopped, also when it ended and another
    // began while the question was open; and it does not pass its point of
    // no return while the question is open, so a Yes stops it before it.
    const QString caption = dbp::bkJobCaption();
    dbp::askAboutRunningJob(
        [caption] { return dbp::confirm_box(QStringLiteral("Are you sure you want to cancel job '%1'").arg(caption)); });
}
