// The progress of the background job in the status bar: a progress bar and
// a Cancel button, made on the first show and hidden while no job runs. The
// job thread reaches these slots by queued calls only.
#include "app/vlm-model.h"
#include "frame/diag.h"
#include "frame/prompter.h"
#include "sync/bk-job.h"
#include "window/main-window.h"

#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#define VLM_UNIT "MainWindow"

namespace {
constexpr int kControlHeight = 16;
constexpr int kBarWidth = 200;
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
    // The label first: it is there when the controls appear.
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
    dropEmptyExportFolder();
    if (m_firstShow)
        return;
    if (m_progressBar)
        m_progressBar->hide();
    if (m_cancelButton)
        m_cancelButton->hide();
    if (QStatusBar* bar = statusBar()) {
        bar->showMessage(QStringLiteral("Ready"));
        bar->hide();
    }
    refreshMainView();
}

void MainWindow::progressCancel()
{
    // The job asked about is the one stopped, also when it ended and another
    // began while the question was open.
    const int job = dbp::bkJobNumber();
    if (dbp::confirm_box(QStringLiteral("Are you sure you want to cancel job '%1'").arg(dbp::bkJobCaption()))
        && dbp::isBKJobRunning())
        dbp::stopBKJob(job);
}
