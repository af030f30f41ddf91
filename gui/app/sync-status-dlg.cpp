/*
 * Shows a running sync in a modeless dialog and its success in a modal one, both driven through a
 * single view object. The view and the dialog share the global syncStatusDlg: open() sets it,
 * closing clears it, and the view's line, text and progress calls need it set, so isOpen() has to
 * be true for them. Log lines collect in m_waiting and reach the list in batches, paced by a timer
 * and by the cost of the last batch. Each way of closing the status dialog ends in closeEvent(),
 * which decides whether it may go.
 */
#include "app/sync-status-dlg.h"

#include "frame/prompter.h"
#include "frame/sync-status-view.h"
#include "frame/window-services.h"
#include "sync/sync-state.h"
#include "sync/sync-status.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

SyncStatusDlg* syncStatusDlg = nullptr;

namespace {

QWidget* mainWindowWidget()
{
    // The cast gives null when there is no main window or it is no widget; the dialogs then have
    // no parent.
    return qobject_cast<QWidget*>(dbp::mainWindow());
}

QProgressBar* percentBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

} // namespace

SyncStatusDlg::SyncStatusDlg(QWidget* parent) : QDialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_log = new QListWidget(this);
    layout->addWidget(m_log);
    m_netBar = percentBar(this);
    // Being disabled marks that no network progress has come yet; setNetProgress() tests this to
    // reveal the bar on the first value.
    m_netBar->setEnabled(false);
    m_netBar->hide();
    layout->addWidget(m_netBar);
    m_procBar = percentBar(this);
    layout->addWidget(m_procBar);
    m_status = new QLabel(this);
    m_status->setMaximumWidth(500);
    layout->addWidget(m_status);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    layout->addWidget(m_close);
    connect(m_close, &QPushButton::released, this, &SyncStatusDlg::closeMonitor);
    resize(300, 600);
    // The dialog must therefore be created with new, and pointers to it are dead once it has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &SyncStatusDlg::flushLog);
}

namespace {
// The shortest time between two batches of lines, and how many times what
// the last batch cost: the batches keep to a small share of the sync's time.
constexpr qint64 kFlushMs = 50;
// A batch that took 10 ms is followed by a gap of 200 ms, about 5% of the time; one of 1 ms gives
// 20 ms, so the minimum of 50 ms applies.
constexpr qint64 kFlushCostFactor = 20;
} // namespace

void SyncStatusDlg::appendLogLine(const QString& text)
{
    m_waiting << text;
    // The pending flush will take this line too.
    if (m_flushTimer.isActive())
        return;
    const qint64 gap = std::max(kFlushMs, kFlushCostFactor * m_flushCostMs);
    // Before the first batch the clock is not valid and the wait is 0. With a gap of 200 ms and
    // 120 ms passed, the timer runs for the remaining 80 ms.
    const qint64 wait = m_sinceFlush.isValid() ? gap - m_sinceFlush.elapsed() : 0;
    if (wait <= 0)
        flushLog();
    else
        m_flushTimer.start(int(wait));
}

void SyncStatusDlg::flushLog()
{
    // A direct call may come while the timer runs; left running, it would flush later lines before
    // their gap is over.
    m_flushTimer.stop();
    if (m_waiting.isEmpty())
        return;
    QElapsedTimer cost;
    cost.start();
    m_log->addItems(m_waiting);
    m_waiting.clear();
    // Lays the list out first, so that the maximum counts the new rows.
    m_log->scrollToBottom();
    // Taken after the scrolling, so the layout of the list counts as cost. The clock restarts
    // here, which makes the gap run from the end of this batch.
    m_flushCostMs = cost.elapsed();
    m_sinceFlush.start();
}

SyncStatusDlg::~SyncStatusDlg()
{
    // Only its own pointer is cleared: deletion follows the close later, and a new dialog may have
    // been opened by then.
    if (syncStatusDlg == this)
        syncStatusDlg = nullptr;
}

void SyncStatusDlg::closeMonitor()
{
    if (!dbp::isSyncRunning()) {
        close();
        return;
    }
    if (dbp::isSyncBreakRequested()) {
        dbp::message_box(QStringLiteral("Cancel of Sync has been initiated. Please wait."));
        return;
    }
    // Yes only requests the break, and the dialog stays to show the rest. No calls close(), which
    // closeEvent() refuses while the sync goes on but accepts if it has ended meanwhile.
    if (dbp::confirm_box(QStringLiteral("Sync procedure in process. Do you want to cancel?"), this))
        dbp::requestSyncBreak();
    else
        close();
}

void SyncStatusDlg::reject()
{
    close();
}

void SyncStatusDlg::closeEvent(QCloseEvent* event)
{
    // After a break request the window may close although the sync is still winding down.
    if (dbp::isSyncRunning() && !dbp::isSyncBreakRequested()) {
        event->ignore();
        return;
    }
    // Not QDialog's handler: it would reject, which closes again.
    event->accept();
    // Cleared now and not left to the destructor, so that isOpen() is false as soon as the window
    // is closed.
    if (syncStatusDlg == this)
        syncStatusDlg = nullptr;
}

SyncLogViewConfirm::SyncLogViewConfirm(const QString& compositeId, QWidget* parent)
    : QDialog(parent), m_compositeId(compositeId)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(compositeId.isEmpty()
                                     ? QStringLiteral("Sync successfully completed.")
                                     : QStringLiteral("'%1' sync successfully completed.").arg(compositeId),
                                 this));
    m_openLog = new QCheckBox(QStringLiteral("Open log file"), this);
    layout->addWidget(m_openLog);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    layout->addWidget(close);
    connect(close, &QPushButton::released, this, &SyncLogViewConfirm::closeView);
    // Blocks until the user closes the dialog, so everything above must be set up first.
    exec();
}

void SyncLogViewConfirm::closeView()
{
    if (m_openLog->isChecked())
        dbp::openLogView(dbp::kSyncLogPage, m_compositeId);
    close();
}

namespace {

class DialogSyncStatusView : public dbp::SyncStatusView {
public:
    bool isOpen() const override { return syncStatusDlg != nullptr; }
    void open() override
    {
        syncStatusDlg = new SyncStatusDlg(mainWindowWidget());
        syncStatusDlg->show();
    }
    void appendLine(const QString& text) override { syncStatusDlg->appendLogLine(text); }
    void setStatusText(const QString& text) override { syncStatusDlg->statusText()->setText(text); }
    void setProgress(int value) override { syncStatusDlg->procedureBar()->setValue(value); }
    void setNetProgress(int value) override
    {
        QProgressBar* bar = syncStatusDlg->networkBar();
        if (!bar->isEnabled()) {
            bar->setEnabled(true);
            bar->show();
        }
        bar->setValue(value);
    }
    // Goes through closeEvent() as well, so it has no effect while the sync still counts as
    // running and no break was requested.
    void close() override { syncStatusDlg->close(); }
    void showSuccess(const QString& compositeId) override
    {
        // The constructor returns only after the dialog was closed, so a local object is enough.
        SyncLogViewConfirm dialog(compositeId, mainWindowWidget());
    }
};

} // namespace

void installSyncStatusDialogs()
{
    // Static, because the sync keeps using the registered pointer after this function returns.
    static DialogSyncStatusView view;
    dbp::setSyncStatusView(&view);
}
