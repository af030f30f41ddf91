// The application object: exceptions of the database layer caught per
// event and around the event loop, the last mouse-press position, and the
// idle save of the note being edited, driven by real input events and a
// clock set by the test.
#include "app/vlm-application.h"
#include "app/vlm-model.h"
#include "appfixture.h"
#include "db/dbp-exception.h"
#include "db/dbp-lifecycle.h"
#include "model/ktnote-doc.h"
#include "scripted-prompter.h"
#include "sync/bk-job.h"

#include <QAbstractEventDispatcher>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

namespace {
class Thrower : public QWidget {
protected:
    void keyPressEvent(QKeyEvent*) override { throw dbp_exception(dbp_exception::NoRootTopic); }
};

// Counts the note writes (the marks of the persistence layer).
class NoteWrites {
public:
    NoteWrites()
    {
        dbp::setMarkObserver([this](const char* kind, const void*, int) {
            if (QByteArray(kind) == "note")
                ++count;
        });
    }
    ~NoteWrites() { dbp::setMarkObserver(nullptr); }
    int count = 0;
};
} // namespace

class TstApplication : public QObject {
    Q_OBJECT

private slots:
    void tickIsCoarseFiveSeconds();
    void exceptionInHandlerIsLoggedAndAppGoesOn();
    void exceptionEscapingLoopEntersItAgain();
    void exceptionEscapingRealLoopEntersItAgain();
    void mousePressPositionIsKept();
    void idleSaveAfterThirtySecondsWithoutInput();
    void pressesAloneAreNoActivity();
    void movingMouseKeepsUserActive();
    void noSaveWhileJobRunsOrDbClosed();
};

void TstApplication::tickIsCoarseFiveSeconds()
{
    bool found = false;
    for (const QAbstractEventDispatcher::TimerInfo& t :
         QAbstractEventDispatcher::instance()->registeredTimers(qApp))
        found |= t.interval == 5000 && t.timerType == Qt::CoarseTimer;
    QVERIFY(found);
}

void TstApplication::exceptionInHandlerIsLoggedAndAppGoesOn()
{
    vlmtest::MessageCapture capture;
    Thrower thrower;
    thrower.show();
    QVERIFY(QTest::qWaitForWindowExposed(&thrower));
    QTest::keyClick(&thrower, Qt::Key_A);
    QCOMPARE(capture.count(QStringLiteral("DB-Exception(notify): DB is closed:  1")), 1);

    // One thrown from a timer handler in the running event loop.
    QTimer::singleShot(0, [] { throw dbp_exception(dbp_exception::NoProjectManager); });
    QTRY_COMPARE(capture.count(QStringLiteral("DB-Exception(notify): DB is closed:  3")), 1);

    // The application keeps handling events.
    QLineEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTest::keyClicks(&edit, QStringLiteral("ok"));
    QCOMPARE(edit.text(), QStringLiteral("ok"));
}

void TstApplication::exceptionEscapingLoopEntersItAgain()
{
    vlmtest::MessageCapture capture;
    int runs = 0;
    const int rc = VlmApplication::runEventLoop([&runs]() -> int {
        if (++runs < 3)
            throw dbp_exception(runs == 1 ? 3 : 1);
        return 9;
    });
    QCOMPARE(rc, 9);
    QCOMPARE(runs, 3);
    QCOMPARE(capture.count(QStringLiteral("DB-Exception: DB is closed 3")), 1);
    QCOMPARE(capture.count(QStringLiteral("DB-Exception: DB is closed 1")), 1);
}

void TstApplication::exceptionEscapingRealLoopEntersItAgain()
{
    // What the event loop runs outside any event handler (its end signal)
    // throws once; the loop is entered again and ends with its own code.
    vlmtest::MessageCapture capture;
    int ends = 0;
    const QMetaObject::Connection c = connect(qApp, &QCoreApplication::aboutToQuit, [&ends] {
        if (++ends == 1) {
            QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
            throw dbp_exception(dbp_exception::NoProjectManager);
        }
    });
    QTimer::singleShot(0, [] { QCoreApplication::exit(5); });
    const int rc = VlmApplication::runEventLoop();
    disconnect(c);
    QCOMPARE(rc, 7);
    QCOMPARE(ends, 2);
    QCOMPARE(capture.count(QStringLiteral("DB-Exception: DB is closed 3")), 1);
}

void TstApplication::mousePressPositionIsKept()
{
    QWidget w;
    w.resize(200, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    QCOMPARE(last_mouse_press_pos(), w.mapToGlobal(QPoint(30, 40)));
    QTest::mouseClick(&w, Qt::RightButton, Qt::NoModifier, QPoint(5, 6));
    QCOMPARE(last_mouse_press_pos(), w.mapToGlobal(QPoint(5, 6)));
}

namespace {
// A shown widget to type into and move over; a note being edited in the
// note policy; the steady clock under the test's control.
struct IdleScene {
    vlmtest::FixedClock clock{QDateTime(QDate(2026, 3, 1), QTime(23, 59, 40), Qt::UTC)};
    at::AppDb db;
    at::RecordingServices services;
    VlmModel model;
    at::FakeCard card;
    QWidget widget;
    ktTopic* topic = nullptr;

    IdleScene()
    {
        topic = db.add(QStringLiteral("with note"));
        topic->setNoteFromText(QStringLiteral("original"));
        card.item = topic;
        services.policy = 8;
        services.noteCard = &card;
        widget.resize(200, 100);
        widget.show();
    }
    void edit(const QString& text) { topic->firstComment()->document()->setPlainText(text); }
    void tickAfter(int seconds)
    {
        clock.advance(seconds);
        static_cast<VlmApplication*>(qApp)->checkIdle();
    }
    void move(int x) { QTest::mouseMove(widget.windowHandle(), QPoint(x, 10)); }
};
} // namespace

void TstApplication::idleSaveAfterThirtySecondsWithoutInput()
{
    IdleScene s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.widget));
    NoteWrites writes;
    s.edit(QStringLiteral("edited"));

    QTest::keyClick(&s.widget, Qt::Key_X);
    s.tickAfter(25);
    QCOMPARE(writes.count, 0);
    // 35 s after the last key: saved once. The wall clock passed midnight
    // meanwhile; the idle count does not care.
    s.tickAfter(10);
    QCOMPARE(writes.count, 1);
    s.tickAfter(5);
    s.tickAfter(30);
    QCOMPARE(writes.count, 1); // nothing modified since

    // Again after a last mouse move, and the wall clock set back an hour.
    s.edit(QStringLiteral("edited twice"));
    s.move(20);
    s.clock.set(s.clock.now().addSecs(-3600));
    s.tickAfter(30);
    QCOMPARE(writes.count, 1);
    s.tickAfter(5);
    QCOMPARE(writes.count, 2);

    QVERIFY(s.db.reopen());
    QCOMPARE(dbp::dataDB()->root()->childItemAt(0)->firstComment()->plainText(), QStringLiteral("edited twice"));
}

void TstApplication::pressesAloneAreNoActivity()
{
    IdleScene s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.widget));
    NoteWrites writes;
    s.edit(QStringLiteral("clicked only"));
    // The last activity; then only presses, releases and key releases.
    QTest::keyClick(&s.widget, Qt::Key_A);
    for (int tick = 1; tick <= 12; ++tick) {
        QTest::mousePress(&s.widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(&s.widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::keyRelease(&s.widget, Qt::Key_Y);
        s.tickAfter(5);
        // Saved at the first tick more than 30 s after the key, not later.
        QCOMPARE(writes.count, tick < 7 ? 0 : 1);
    }
}

void TstApplication::movingMouseKeepsUserActive()
{
    IdleScene s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.widget));
    s.tickAfter(60);
    NoteWrites writes;
    s.edit(QStringLiteral("moving"));
    for (int i = 0; i < 20; ++i) {
        s.move(10 + i);
        s.tickAfter(5);
    }
    QCOMPARE(writes.count, 0);
    s.tickAfter(31);
    QCOMPARE(writes.count, 1);
}

void TstApplication::noSaveWhileJobRunsOrDbClosed()
{
    IdleScene s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.widget));
    NoteWrites writes;
    s.edit(QStringLiteral("during job"));
    QTest::keyClick(&s.widget, Qt::Key_Z);
    QVERIFY(dbp::beginBKJob(QStringLiteral("job")));
    s.tickAfter(35);
    QCOMPARE(writes.count, 0);
    dbp::abandonBKJob();
    // The skipped tick moved the idle count on: no save 10 s later.
    s.tickAfter(10);
    QCOMPARE(writes.count, 0);
    s.tickAfter(25);
    QCOMPARE(writes.count, 1);

    // Neither looks for a note editor (which would make a workspace card).
    s.services.policy = 1;
    s.services.workspaceVisible = true;
    QTest::keyClick(&s.widget, Qt::Key_Z);
    QVERIFY(dbp::beginBKJob(QStringLiteral("job")));
    s.tickAfter(35);
    dbp::abandonBKJob();
    s.services.noteCard = nullptr;
    dbp::closeDataDB(true);
    vlmtest::ScriptedPrompter prompter;
    QTest::keyClick(&s.widget, Qt::Key_Z);
    s.tickAfter(35);
    QCOMPARE(s.services.count(QStringLiteral("workspaceCurrentCard")), 0);
    QCOMPARE(prompter.asked().size(), 0);
    // With the database open again the workspace's card is looked for.
    QVERIFY(s.db.reopen());
    QTest::keyClick(&s.widget, Qt::Key_Z);
    s.tickAfter(35);
    QCOMPARE(s.services.count(QStringLiteral("workspaceCurrentCard")), 1);
}

int main(int argc, char** argv)
{
    VlmApplication app(argc, argv);
    TstApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
