#pragma once
// The dialogs of a sync: the status dialog that shows its log lines and
// progress while it runs and lets the user ask it to stop, and the dialog
// that tells a successful end and offers the sync log. The sync reaches
// them through the view of frame/sync-status-view.h, which
// installSyncStatusDialogs registers.

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

// Modeless over the main window, deleted when closed. While a sync runs and
// no break was asked for, it refuses to close (its own close button and
// Escape too); its Close button asks whether to cancel the sync.
class SyncStatusDlg : public QDialog {
    Q_OBJECT
public:
    explicit SyncStatusDlg(QWidget* parent = nullptr);
    ~SyncStatusDlg() override;

    QListWidget* logList() const { return m_log; }
    QProgressBar* networkBar() const { return m_netBar; }
    QProgressBar* procedureBar() const { return m_procBar; }
    QLabel* statusText() const { return m_status; }
    QPushButton* closeButton() const { return m_close; }

    // A new last line of the log list, taken in constant time however long
    // the log: a list view lays out all its rows for every insert, so the
    // lines wait here and join the list together, soon (at once after a
    // pause; otherwise within a time that grows with what a batch costs, so
    // the batches take a small share of the sync), the newest scrolled into
    // view.
    void appendLogLine(const QString& text);
    // The waiting lines join the list now.
    void flushLog();
    // Lines not in the list yet.
    int waitingLines() const { return int(m_waiting.size()); }

public slots:
    void closeMonitor();
    // Escape goes the way of the window's close button.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QListWidget* m_log;
    QProgressBar* m_netBar;
    QProgressBar* m_procBar;
    QLabel* m_status;
    QPushButton* m_close;
    QStringList m_waiting;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
    qint64 m_flushCostMs = 0;
};

// The status dialog while one exists; cleared when it closes.
extern SyncStatusDlg* syncStatusDlg;

// "Sync successfully completed." (or "'<id>' sync successfully completed."),
// a check box "Open log file" and Close; runs modally from its constructor.
class SyncLogViewConfirm : public QDialog {
    Q_OBJECT
public:
    SyncLogViewConfirm(const QString& compositeId, QWidget* parent = nullptr);

public slots:
    // Opens the sync log when the box is checked, then closes.
    void closeView();

private:
    QString m_compositeId;
    QCheckBox* m_openLog;
};

// Registers the dialogs with the sync (at start-up).
void installSyncStatusDialogs();
