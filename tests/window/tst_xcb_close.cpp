// The close a window manager sends (WM_DELETE_WINDOW, a client message of
// X11), on the xcb platform under Xvfb: Qt's xcb platform counts it as user
// input, so a wait that takes no user input would leave it unread until the
// job has ended. Sent by a client of its own while the large delete's and
// the replace's units wait at their point of no return: the question comes
// while the job still waits there, and Yes leaves the file as it was.
//
// Runs only on the xcb platform (CTest starts it under xvfb-run).
#include "app/global-text.h"
#include "db-dump.h"
#include "dialog-settle.h"
#include "dialogs/search-box.h"
#include "modal-driver.h"
#include "outline-invariants.h"
#include "outlinefixture.h"
#include "sync/bk-job.h"
#include "sync/import-job.h"
#include "windowfixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStatusBar>
#include <QThread>
#include <QtTest>

#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

// A client of the X server of its own, as a window manager is.
class WindowManagerClient {
public:
    WindowManagerClient() : m_conn(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_conn))
            return;
        m_protocols = atom("WM_PROTOCOLS");
        m_delete = atom("WM_DELETE_WINDOW");
    }
    ~WindowManagerClient() { xcb_disconnect(m_conn); }
    WindowManagerClient(const WindowManagerClient&) = delete;
    WindowManagerClient& operator=(const WindowManagerClient&) = delete;

    bool ok() const { return !xcb_connection_has_error(m_conn) && m_protocols && m_delete; }

    // Any thread: the close of the title bar's button or Alt+F4.
    bool sendClose(xcb_window_t window)
    {
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = m_protocols;
        ev.data.data32[0] = m_delete;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_void_cookie_t sent = xcb_send_event_checked(m_conn, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                        reinterpret_cast<const char*>(&ev));
        xcb_generic_error_t* error = xcb_request_check(m_conn, sent);
        free(error);
        return error == nullptr;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        free(reply);
        return a;
    }

    xcb_connection_t* m_conn;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_delete = 0;
};

} // namespace

class TstXcbClose : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the close of a window manager is a message of the xcb platform");
        dbp::installJobStarters();
    }
    void cleanupTestCase() { dbp::setJobStarters({}, {}); }
    void windowManagersCloseDuringAJobsWait_data();
    void windowManagersCloseDuringAJobsWait();
};

void TstXcbClose::windowManagersCloseDuringAJobsWait_data()
{
    QTest::addColumn<QString>("job");
    QTest::newRow("the large delete") << "delete";
    QTest::newRow("Edit / Replace over every note") << "replace";
}

void TstXcbClose::windowManagersCloseDuringAJobsWait()
{
    QFETCH(QString, job);
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* top = wt::topicTitled(QStringLiteral("T-B"));
    QVERIFY(top && top->removeAllChildren());
    for (int i = 0; i < 110; ++i)
        QVERIFY(top->appendChild(ktTopic::newTopicWithNote(QStringLiteral("x %1").arg(i),
                                                           QStringLiteral("<p>alpha %1</p>").arg(i),
                                                           QStringLiteral("alpha %1").arg(i))));
    QVERIFY(top->ensurePersistant(-1, ktItem::pf_ALL));
    QVERIFY(ot::selectRow(s.p, top));
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(vlmtest::settleModel());
    // What the file holds of the outline (the close stores settings of its
    // own).
    const auto outline = [&s] {
        QStringList rows;
        for (const QString& row : vlmtest::dumpFile(s.file()))
            if (!row.startsWith(QLatin1String("vlm_config:")))
                rows << row;
        return rows;
    };
    const QStringList rowsBefore = outline();

    WindowManagerClient wm;
    QVERIFY(wm.ok());
    MainWindow* w = s.w;
    const auto window = xcb_window_t(w->winId());
    struct State {
        std::atomic<bool> asked{false};
        std::atomic<bool> sent{false};
        std::atomic<bool> heldAtQuestion{false};
        std::atomic<qint64> sentAtMs{-1};
        std::atomic<qint64> askedAtMs{-1};
    };
    auto st = std::make_shared<State>();
    QElapsedTimer clock;
    clock.start();
    vlmtest::ScriptedPrompter& prompter = s.p.prompter;
    // In the GUI thread, inside the job's wait: the window manager's close.
    const auto sendClose = [st, &wm, window, &clock, &prompter] {
        prompter.duringNextBox([st, &clock] {
            st->askedAtMs = clock.elapsed();
            st->asked = true;
            // The job waits at its point of no return for the answer.
            st->heldAtQuestion =
                QTest::qWaitFor([] { return dbp::isBKJobHeldForAQuestion(); }, vlmtest::kWaitCapMs);
        });
        st->sentAtMs = clock.elapsed();
        st->sent = wm.sendClose(window);
    };
    // The job's thread, at its gate: the close sent, then a wait until it
    // is asked (the GUI thread serves the job's wait meanwhile).
    dbp::setBKJobGateHook([st, sendClose](bool passed) {
        if (passed || st->asked || QThread::currentThread() == qApp->thread())
            return;
        QMetaObject::invokeMethod(qApp, sendClose, Qt::QueuedConnection);
        QDeadlineTimer cap(vlmtest::kWaitCapMs);
        while (!st->asked && !cap.hasExpired())
            QThread::msleep(1);
    });
    const auto unhook = qScopeGuard([] { dbp::setBKJobGateHook(nullptr); });
    // The command's own question, then Yes to the close's.
    if (job == QLatin1String("delete")) {
        s.p.prompter.answer(dbp::Prompter::Yes).answer(dbp::Prompter::Yes);
        QVERIFY(ot::clickTool(w->outlineToolbar, QStringLiteral("Delete")));
    } else {
        s.p.prompter.answer(dbp::Prompter::Yes);
        vlmtest::whenModal<ReplaceBox>([](ReplaceBox* box) {
            box->fromEdit->setText(QStringLiteral("alpha"));
            box->toEdit->setText(QStringLiteral("omega"));
            box->scopeCombo->setCurrentIndex(box->scopeCombo->findData(3));
            QTest::mouseClick(box->okButton, Qt::LeftButton);
        });
        QVERIFY(wt::clickMenuEntry(w, QStringLiteral("&Edit"), QStringLiteral("Replace")));
    }
    VLM_TRY_VERIFY(!w->isVisible());
    QVERIFY(vlmtest::waitForJobEnd());
    QVERIFY(st->sent);
    QVERIFY2(st->asked, "the window manager's close was not asked about");
    QVERIFY2(st->heldAtQuestion, "asked only once the job had passed its point of no return");
    qInfo().noquote() << QStringLiteral("%1: the question came %2 ms after the window manager's close")
                             .arg(job)
                             .arg(st->askedAtMs - st->sentAtMs);
    int questions = 0;
    for (const auto& a : s.p.prompter.asked())
        if (a.kind == QLatin1String("question") && a.text.startsWith(QLatin1String("Background job")))
            ++questions;
    QCOMPARE(questions, 1);
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(!dbp::isDataDBOpen());
    const QStringList rowsAfter = outline();
    QVERIFY2(rowsAfter == rowsBefore, qPrintable(vlmtest::firstDifference(rowsBefore, rowsAfter)));
}

QTEST_MAIN(TstXcbClose)
#include "tst_xcb_close.moc"
