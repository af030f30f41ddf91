// The deferred-call queue: one run per kind and drain with the first record
// winning, calls queued during a drain, the work of each kind and its
// failure lines, the delay, and a handler that throws.
#include "app/vlm-model.h"
#include "appfixture.h"
#include "db/dbp-exception.h"
#include "db/dbp-lifecycle.h"
#include "model/words.h"

#include <QElapsedTimer>
#include <QtTest>

#include <functional>

using at::AppDb;
using at::RecordingServices;

namespace {
// Records the commands that are not window services; may throw.
class TestModel : public VlmModel {
public:
    QStringList calls;
    bool throwOnRetire = false;

protected:
    // The call is recorded before the throw, so a failed run still shows in "calls".
    void retireCompletedToDo() override
    {
        calls << QStringLiteral("retire");
        if (throwOnRetire)
            throw dbp_exception(dbp_exception::NoRootTopic);
    }
    void showLinkMenu(ktItem* item) override { calls << QStringLiteral("linkMenu(%1)").arg(item->title()); }
};

// Stands for a window that the queue can ask to rebuild. The tests wait for the counter even after
// the queue is empty, as the slot may run later than the drain.
class RebuildTarget : public QObject {
    Q_OBJECT
public:
    int rebuilds = 0;
public slots:
    void rebuild() { ++rebuilds; }
};

// Runs a hook inside a service call: a handler that queues more calls.
class HookedServices : public RecordingServices {
public:
    std::function<void()> onNewProject;
    // The base class records the call first, so the handler's own line comes before those its hook
    // causes.
    void toggleNewProject() override
    {
        RecordingServices::toggleNewProject();
        if (onNewProject)
            onNewProject();
    }
};

// Runs the event loop until the queue is empty, which lets the timer of the drain fire. It gives
// up after Qt Test's default timeout.
void drain(VlmModel& m)
{
    QTRY_COMPARE(m.pendingAsyncCalls(), 0);
}
} // namespace

// Only the tests that look up items or words open a database. The others need just the services
// and a model.
class TstDeferred : public QObject {
    Q_OBJECT

private slots:
    void requestsOfOneKindRunOnce();
    void firstRecordOfKindWins();
    void kindsRunInOrderOfTheirFirstRecord();
    void callsQueuedDuringDrain();
    void unknownKindsDoNothing();
    void rebuildTargets();
    void itemLookups_data();
    void itemLookups();
    void editWord();
    void locateSelection();
    void delayOfFirstRecord();
    void throwingHandlerLeavesQueueUsable();
    void destroyedModelDropsCalls();
};

void TstDeferred::requestsOfOneKindRunOnce()
{
    RecordingServices services;
    VlmModel m;
    m.asyncCall(1, -1);
    m.asyncCall(1, -1);
    async_call(1, -1);
    // Counts records, not kinds. The three are reduced to one run when the queue is drained, not
    // when they are added.
    QCOMPARE(m.pendingAsyncCalls(), 3);
    drain(m);
    QCOMPARE(services.calls, QStringList({"updateMainView(-1,0)"}));
    // Gives a wrongly armed second drain the time to show itself.
    QTest::qWait(20);
    QCOMPARE(services.calls.size(), 1);
}

void TstDeferred::firstRecordOfKindWins()
{
    RecordingServices services;
    VlmModel m;
    m.asyncCall(1, 4);
    m.asyncCall(1, -1);
    drain(m);
    QCOMPARE(services.calls, QStringList({"updateMainView(4,0)"}));
}

// Five records of three kinds give three runs. Kinds 10 and 1 end in the services, while kind 8
// calls the model's own method and so appears in m.calls.
void TstDeferred::kindsRunInOrderOfTheirFirstRecord()
{
    RecordingServices services;
    TestModel m;
    m.asyncCall(10, -1);
    m.asyncCall(8, -1);
    m.asyncCall(1, 2);
    m.asyncCall(10, -1);
    m.asyncCall(8, -1);
    drain(m);
    QCOMPARE(services.calls, QStringList({"toggleNewProject", "updateMainView(2,0)"}));
    QCOMPARE(m.calls, QStringList({"retire"}));
}

// Whether a call queued by a handler is run depends on its kind: if that kind has already had its
// turn in this drain, the new record is dropped.
void TstDeferred::callsQueuedDuringDrain()
{
    HookedServices services;
    VlmModel m;
    int hookRuns = 0;
    services.onNewProject = [&] {
        ++hookRuns;
        // Kind 10 already ran in this drain: lost. Kind 1 has not: it runs
        // in this drain, once, its first record winning.
        m.asyncCall(10, -1);
        // Of the two records the one with 5 was queued first, so 6 must not appear.
        m.asyncCall(1, 5);
        m.asyncCall(1, 6);
    };
    m.asyncCall(10, -1);
    drain(m);
    QCOMPARE(services.calls, QStringList({"toggleNewProject", "updateMainView(5,0)"}));
    // No second drain was armed for what was queued during this one.
    QTest::qWait(20);
    // A lost record of kind 10 must not come back in a later drain, where it would run the hook
    // again.
    QCOMPARE(hookRuns, 1);
    QCOMPARE(services.calls.size(), 2);

    // Kind 1 ran before the handler queued another: that one is lost.
    services.calls.clear();
    services.onNewProject = [&] { m.asyncCall(1, 7); };
    // Kind 1 now goes before the handler that queues it again, the reverse of the first half.
    m.asyncCall(1, 3);
    m.asyncCall(10, -1);
    drain(m);
    QTest::qWait(20);
    QCOMPARE(services.calls, QStringList({"updateMainView(3,0)", "toggleNewProject"}));
}

void TstDeferred::unknownKindsDoNothing()
{
    RecordingServices services;
    TestModel m;
    vlmtest::MessageCapture capture;
    m.asyncCall(0, 1);
    // Kind 0 is refused when it is queued. The kinds below are accepted and counted, and are
    // dropped without an error only when the queue is drained.
    QCOMPARE(m.pendingAsyncCalls(), 0);
    m.asyncCall(3, 1);
    m.asyncCall(12, 1);
    m.asyncCall(-4, 1);
    m.asyncCall(99, 1);
    QCOMPARE(m.pendingAsyncCalls(), 4);
    drain(m);
    QVERIFY(services.calls.isEmpty());
    QVERIFY(m.calls.isEmpty());
    QCOMPARE(capture.errors(), QStringList());
}

void TstDeferred::rebuildTargets()
{
    RecordingServices services;
    VlmModel m;
    RebuildTarget scene;
    m.asyncCall(1, -1, &scene);
    drain(m);
    // The rebuild may arrive after the queue is empty, so the counter is waited for. With a target
    // given, the main view is left alone.
    QTRY_COMPARE(scene.rebuilds, 1);
    QVERIFY(services.calls.isEmpty());

    // The outline window is rebuilt through the main view.
    RebuildTarget outline;
    services.outline = &outline;
    m.asyncCall(1, -1, &outline);
    drain(m);
    QCOMPARE(services.calls, QStringList({"updateMainView(-1,0)"}));
    // Leaves time for a late rebuild, which would mean the outline was handled twice.
    QTest::qWait(10);
    QCOMPARE(outline.rebuilds, 0);

    // A target deleted before the drain is not stood in for.
    services.calls.clear();
    auto* gone = new RebuildTarget;
    m.asyncCall(1, -1, gone);
    // Deleted while its record is still queued. A call without a target rebuilds the main view, so
    // a target that has gone must be told apart from one never given.
    delete gone;
    drain(m);
    QVERIFY(services.calls.isEmpty());
}

void TstDeferred::itemLookups_data()
{
    // An empty "service" or "modelCall" means that no such call may be made. In "error", %1 stands
    // for the oid, which is known only once the topic exists.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("modelCall");
    QTest::addColumn<QString>("error");
    QTest::newRow("hoist") << 4 << true << "hoistTopic(target)" << "" << "";
    QTest::newRow("hoist, gone") << 4 << false << "" << "" << ":expected item %1";
    QTest::newRow("images") << 6 << true << "refreshImageViews(target)" << "" << "";
    QTest::newRow("images, gone") << 6 << false << "" << "" << ":failed to locate obj %1";
    QTest::newRow("link menu") << 9 << true << "" << "linkMenu(target)" << "";
    QTest::newRow("link menu, gone") << 9 << false << "" << "" << ":failed to locate obj %1";
    QTest::newRow("plan table") << 11 << true << "showItemInPolicy(target,11)" << "" << "";
    QTest::newRow("plan table, gone") << 11 << false << "" << "" << ":failed to locate topic by id %1";
    QTest::newRow("index cards") << 7 << true << "updateMainView(9,0)" << "" << "";
}

void TstDeferred::itemLookups()
{
    QFETCH(int, kind);
    QFETCH(bool, exists);
    QFETCH(QString, service);
    QFETCH(QString, modelCall);
    QFETCH(QString, error);
    AppDb db;
    RecordingServices services;
    TestModel m;
    ktTopic* target = db.add(QStringLiteral("target"));
    // The id is copied now because the topic may be removed on the next lines, and the queue is
    // then given an oid without an owner.
    const int oid = target->id();
    if (!exists)
        QVERIFY(target->remove(true));

    vlmtest::MessageCapture capture;
    // Kind 7 is given a character code instead of an oid, and 't' must lead to
    // updateMainView(9,0).
    m.asyncCall(kind, kind == 7 ? int('t') : oid);
    drain(m);
    QCOMPARE(services.calls, service.isEmpty() ? QStringList() : QStringList{service});
    QCOMPARE(m.calls, modelCall.isEmpty() ? QStringList() : QStringList{modelCall});
    // The lookups of the database log their own line; the model adds one.
    const QStringList lines = capture.errors().filter(QStringLiteral("[error]vlmmodel:"));
    if (error.isEmpty()) {
        QCOMPARE(capture.errors(), QStringList());
    } else {
        QVERIFY2(lines.size() == 1, qPrintable(capture.errors().join('\n')));
        QVERIFY2(lines.first().endsWith(error.arg(oid)), qPrintable(lines.first()));
    }
}

// The target is rebuilt only if the dialog reports a change, so the same request is made once
// without and once with one.
void TstDeferred::editWord()
{
    AppDb db;
    RecordingServices services;
    VlmModel m;
    dbp::WordsGroupManager* words = dbp::dataDB()->wordsGroupManager();
    QVERIFY(words);
    dbp::WordGroup* group = words->createGroup(QStringLiteral("group"));
    QVERIFY(group);
    dbp::Word* word = group->createWord(QStringLiteral("word"), QStringLiteral("context"), QString());
    QVERIFY(word && word->id() > 0);

    RebuildTarget tags;
    m.asyncCall(5, word->id(), &tags);
    drain(m);
    QCOMPARE(services.calls, QStringList({"editWord(word)"}));
    QTest::qWait(10);
    QCOMPARE(tags.rebuilds, 0); // nothing changed

    services.dialogs.changes = true;
    m.asyncCall(5, word->id(), &tags);
    drain(m);
    QTRY_COMPARE(tags.rebuilds, 1);

    vlmtest::MessageCapture capture;
    m.asyncCall(5, 987654, &tags);
    drain(m);
    // value(0) gives an empty string if nothing was logged, so the check fails with its message
    // instead of reading past the end.
    QVERIFY2(capture.errors().filter(QStringLiteral("[error]vlmmodel:")).value(0).endsWith(
                 QStringLiteral(":failed to locate word by id 987654")),
             qPrintable(capture.errors().join('\n')));
}

void TstDeferred::locateSelection()
{
    AppDb db;
    RecordingServices services;
    VlmModel m;
    ktTopic* topic = db.add(QStringLiteral("selected"));
    services.sceneSelected = topic;
    // The number plays no part: the topic comes from the selection in the scene, here with 77 and
    // below with -1.
    m.asyncCall(2, 77);
    drain(m);
    // The selected topic is located before the panels are deleted, and the view is rebuilt last.
    QCOMPARE(services.calls,
             QStringList({"locateItem(selected)", "deletePanels", "updateMainView(-1,0)"}));
    // Without a selected topic the view is rebuilt all the same.
    services.calls.clear();
    services.sceneSelected = nullptr;
    m.asyncCall(2, -1);
    drain(m);
    QCOMPARE(services.calls, QStringList({"deletePanels", "updateMainView(-1,0)"}));
}

void TstDeferred::delayOfFirstRecord()
{
    RecordingServices services;
    VlmModel m;
    QElapsedTimer clock;
    clock.start();
    m.asyncCall(1, -1, nullptr, 200);
    // On its own this would be due after 1 ms. It joins the drain already armed for 200 ms and
    // waits for it.
    m.asyncCall(10, -1, nullptr, 1);
    QCOMPARE(m.pendingAsyncCalls(), 2);
    QTRY_COMPARE(m.pendingAsyncCalls(), 0);
    // Timers never fire early: the later, shorter delay changed nothing.
    QVERIFY(clock.elapsed() >= 199);
    QCOMPARE(services.calls, QStringList({"updateMainView(-1,0)", "toggleNewProject"}));
}

void TstDeferred::throwingHandlerLeavesQueueUsable()
{
    RecordingServices services;
    TestModel m;
    m.throwOnRetire = true;
    m.asyncCall(8, -1);
    m.asyncCall(1, -1);
    bool thrown = false;
    try {
        // Drains the queue directly, so that the exception reaches this test and does not have to
        // pass through Qt's event loop.
        m.completeAsyncCall();
    } catch (const dbp_exception&) {
        thrown = true;
    }
    QVERIFY(thrown);
    // The queue is empty again, so the next call arms a new drain.
    QCOMPARE(m.pendingAsyncCalls(), 0);
    m.throwOnRetire = false;
    m.asyncCall(1, 3);
    drain(m);
    // The record of kind 1 that waited behind the throwing handler is gone: only the new one, with
    // 3, has run.
    QCOMPARE(services.calls, QStringList({"updateMainView(3,0)"}));
}

void TstDeferred::destroyedModelDropsCalls()
{
    RecordingServices services;
    auto* m = new VlmModel;
    m->asyncCall(1, -1);
    m->asyncCall(10, -1);
    // The timer of the drain is still pending here. The wait below lets it come due after the
    // model has gone.
    delete m;
    QTest::qWait(20);
    QVERIFY(services.calls.isEmpty());
    QCOMPARE(mainModel(), nullptr);
    async_call(1, -1); // without a model: nothing
}

QTEST_MAIN(TstDeferred)
#include "tst_deferred.moc"
