// The project schedule: the Monday a project starts from, working-day
// finishes, predecessors, summary hulls, the project span and task list,
// dependency loops and long chains.
#include "projectfixture.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>
#include <memory>

using Build = std::function<ktTopic*(mt::ModelDb&, ktTopic*)>;
Q_DECLARE_METATYPE(Build)

namespace {
QDate may(int day)
{
    return QDate(2024, 5, day);
}
} // namespace

class ScheduleTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    void projectStartsOnMonday_data()
    {
        QTest::addColumn<QDate>("entered");
        QTest::addColumn<QDate>("start");
        QTest::newRow("Wednesday") << may(15) << may(13);
        QTest::newRow("Monday") << may(13) << may(13);
        QTest::newRow("Friday") << may(17) << may(13);
        QTest::newRow("Saturday") << may(18) << may(20);
        QTest::newRow("Sunday") << may(19) << may(20);
    }
    void projectStartsOnMonday()
    {
        QFETCH(QDate, entered);
        QFETCH(QDate, start);
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"), entered);
        pt::recalc(p);
        QCOMPARE(p->prjRoot()->projectStart(), start);
        QCOMPARE(p->prjRoot()->startTime().date(), entered);
    }

    void unsetStartIsNow()
    {
        vlmtest::FixedClock clock(QDateTime(may(16), QTime(9, 30), Qt::UTC));
        mt::ModelDb m;
        auto* p = ktTopic::newProjectTopic(QStringLiteral("P"));
        m.root->appendChild(p);
        QCOMPARE(p->prjRoot()->startTime(), clock.now());
        QCOMPARE(p->prjRoot()->projectStart(), may(13));
    }

    // One task without predecessors in a project starting Monday 2024-05-13.
    void taskFinish_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QDate>("finish");
        QTest::addColumn<double>("span");
        QTest::addColumn<bool>("listed");
        QTest::newRow("1 day") << 1.0 << may(14) << 1.0 << true;
        QTest::newRow("5 days over the weekend") << 5.0 << may(20) << 7.0 << true;
        QTest::newRow("6 days") << 6.0 << may(21) << 8.0 << true;
        QTest::newRow("half a day counts whole") << 0.5 << may(14) << 1.0 << true;
        QTest::newRow("a fraction over counts the next day") << 1.2 << may(15) << 2.0 << true;
        QTest::newRow("0 days") << 0.0 << may(13) << 0.0 << false;
        QTest::newRow("negative") << -3.0 << may(13) << 0.0 << false;
        QTest::newRow("10 weeks") << 50.0 << QDate(2024, 7, 22) << 70.0 << true;
    }
    void taskFinish()
    {
        QFETCH(double, duration);
        QFETCH(QDate, finish);
        QFETCH(double, span);
        QFETCH(bool, listed);
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* t = pt::addTask(m, p, QStringLiteral("t"), duration < 0 ? 1.0 : duration);
        // The setter refuses a negative duration; only a damaged or merged
        // row brings one, straight into the task detail.
        if (duration < 0)
            t->setPrjExt(nullptr)->setDuration(duration);
        pt::recalc(p);
        QCOMPARE(t->taskStartDate(), may(13));
        QCOMPARE(t->taskFinishDate(), finish);
        QCOMPARE(t->taskSpanDays(), span);
        const auto& tasks = p->prjRoot()->tasks();
        QCOMPARE(std::count(tasks.begin(), tasks.end(), t), listed ? 1L : 0L);
        QCOMPARE(t->taskFinishOffsetDays(), int(may(13).daysTo(finish)));
    }

    // Whichever order the links were made in: the predecessors' finishes
    // are compared, not taken in turn.
    void successorsStartAtTheLatestFinish_data()
    {
        QTest::addColumn<bool>("latestFirst");
        QTest::newRow("earliest predecessor linked first") << false;
        QTest::newRow("latest predecessor linked first") << true;
    }
    void successorsStartAtTheLatestFinish()
    {
        QFETCH(bool, latestFirst);
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        // The successors come first: the walk computes predecessors on demand.
        ktTopic* both = pt::addTask(m, p, QStringLiteral("both"), 1.0);
        ktTopic* afterFriday = pt::addTask(m, p, QStringLiteral("after friday"), 1.0);
        ktTopic* five = pt::addTask(m, p, QStringLiteral("five"), 5.0);
        ktTopic* seven = pt::addTask(m, p, QStringLiteral("seven"), 7.0);
        ktTopic* four = pt::addTask(m, p, QStringLiteral("four"), 4.0);
        QVERIFY(pt::link(both, latestFirst ? seven : five));
        QVERIFY(pt::link(both, latestFirst ? five : seven));
        QVERIFY(pt::link(afterFriday, four));
        pt::recalc(p);
        QCOMPARE(five->taskFinishDate(), may(20));
        QCOMPARE(seven->taskFinishDate(), may(22));
        QCOMPARE(both->taskStartDate(), may(22));
        QCOMPARE(both->taskFinishDate(), may(23));
        // The critical path ends with the successor, through the longer
        // predecessor: the task list starts with them.
        const auto& tasks = p->prjRoot()->tasks();
        QCOMPARE(int(tasks.size()), 5);
        QCOMPARE(tasks[0], static_cast<ktItem*>(both));
        QCOMPARE(tasks[1], static_cast<ktItem*>(seven));
        // A one-day task starting on a Friday ends on the next Monday.
        QCOMPARE(four->taskFinishDate(), may(17));
        QCOMPARE(afterFriday->taskStartDate(), may(17));
        QCOMPARE(afterFriday->taskFinishDate(), may(20));
        QCOMPARE(afterFriday->taskSpanDays(), 3.0);
        QCOMPARE(p->prjRoot()->walkDepth(), 0);
    }

    // A summary spans from its first child start to its last child finish in
    // calendar days, whatever the children's durations; costs add up.
    void summaryHull()
    {
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* s = m.add(p, QStringLiteral("s"));
        ktTopic* a = pt::addTask(m, s, QStringLiteral("a"), 1.0);
        ktTopic* b = pt::addTask(m, s, QStringLiteral("b"), 7.0);
        ktTopic* inner = m.add(s, QStringLiteral("inner"));
        ktTopic* c = pt::addTask(m, inner, QStringLiteral("c"), 2.0);
        a->setTaskCost(10.0);
        b->setTaskCost(5.5);
        c->setTaskCost(2.0);
        pt::recalc(p);
        QCOMPARE(s->taskStartDate(), may(13));
        QCOMPARE(s->taskFinishDate(), may(22));
        QCOMPARE(s->taskSpanDays(), 9.0);
        QCOMPARE(s->taskDuration(), 9.0);
        QCOMPARE(s->summaryDuration(), 9.0);
        QCOMPARE(inner->taskCost(), 2.0);
        QCOMPARE(s->taskCost(), 17.5);
        QCOMPARE(p->taskCost(), 17.5);
        QVERIFY(s->hasItemFlag(ktItem::if_SUMMARY_SCHEDULED));
        // Summaries are not tasks.
        const auto& tasks = p->prjRoot()->tasks();
        QCOMPARE(int(tasks.size()), 3);
        QCOMPARE(tasks.front(), b);
        QVERIFY(std::find(tasks.begin(), tasks.end(), s) == tasks.end());
    }

    void projectSpan_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("span");
        // 13 to 23 May: end moves to Sunday the 26th, 14 days, raised to 30.
        QTest::newRow("10 calendar days") << 8.0 << 10.0 << 30.0;
        // 13 May to 8 July: end Sunday 14 July.
        QTest::newRow("8 weeks") << 40.0 << 56.0 << 63.0;
    }
    void projectSpan()
    {
        QFETCH(double, days);
        QFETCH(double, duration);
        QFETCH(double, span);
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        pt::addTask(m, p, QStringLiteral("t"), days);
        pt::recalc(p);
        QCOMPARE(p->prjRoot()->duration(), duration);
        QCOMPARE(p->prjRoot()->spanDays(), span);
    }

    void taskListIsStableAcrossRuns()
    {
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* s = m.add(p, QStringLiteral("s"));
        std::vector<ktTopic*> all;
        for (int i = 0; i < 4; ++i)
            all.push_back(pt::addTask(m, s, QStringLiteral("s%1").arg(i), 2.0));
        all.push_back(pt::addTask(m, p, QStringLiteral("late"), 9.0));
        all.push_back(pt::addTask(m, p, QStringLiteral("early"), 1.0));
        pt::recalc(p);
        const std::vector<ktItem*> first = p->prjRoot()->tasks();
        QCOMPARE(int(first.size()), 6);
        QCOMPARE(first.front()->title(), QStringLiteral("late"));
        QCOMPARE(first.back()->title(), QStringLiteral("early"));
        for (ktTopic* t : all)
            QCOMPARE(std::count(first.begin(), first.end(), t), 1L);
        pt::recalc(p);
        QVERIFY(p->prjRoot()->tasks() == first);
    }

    void finishOffsetNeedsAProject()
    {
        mt::ModelDb m;
        ktTopic* loose = m.add(m.root, QStringLiteral("loose"));
        vlmtest::MessageCapture cap;
        QCOMPARE(loose->taskFinishOffsetDays(), 0);
        QVERIFY(cap.contains(QStringLiteral("expected project root")));
    }

    // A predecessor outside the project is computed against the project
    // that first reaches it and keeps those dates in later runs of others.
    void predecessorOutsideTheProject()
    {
        mt::ModelDb m;
        ktTopic* outside = pt::addTask(m, m.root, QStringLiteral("outside"), 1.0);
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* t = pt::addTask(m, p, QStringLiteral("t"), 1.0);
        QVERIFY(pt::link(t, outside));
        pt::recalc(p);
        QCOMPARE(outside->taskFinishDate(), may(14));
        QCOMPARE(t->taskStartDate(), may(14));

        ktTopic* q = pt::addProject(m.root, QStringLiteral("Q"), QDate(2024, 6, 3));
        ktTopic* u = pt::addTask(m, q, QStringLiteral("u"), 1.0);
        QVERIFY(pt::link(u, outside));
        pt::recalc(q);
        QCOMPARE(outside->taskFinishDate(), may(14));
        QCOMPARE(u->taskStartDate(), may(14));
    }

    // Links read from a database may form a loop: the run stops and logs it,
    // the results of the previous run stay.
    void dependencyLoop()
    {
        mt::ModelDb m(mt::kDataDb);
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* a = pt::addTask(m, p, QStringLiteral("a"), 2.0);
        ktTopic* b = pt::addTask(m, p, QStringLiteral("b"), 3.0);
        QVERIFY(m.root->ensurePersistant(-1, ktItem::pf_ALL));
        QVERIFY(a->id() > 0);
        QVERIFY(pt::link(a, b));
        pt::recalc(p);
        ktPrjRoot* root = p->prjRoot();
        const std::vector<ktItem*> tasks = root->tasks();
        const double span = root->spanDays();
        QCOMPARE(root->loopItemId(), -1);

        pt::forceLink(b, a);
        vlmtest::MessageCapture cap;
        pt::recalc(p);
        QCOMPARE(cap.count(QStringLiteral("checkDependantWalkStack failed")), 1);
        QCOMPARE(cap.count(QStringLiteral("date-calc-error")), 2);
        QVERIFY(cap.contains(QStringLiteral("dependency-loop detected %1").arg(a->id())));
        QVERIFY(cap.contains(QStringLiteral("dependency-loop ") + a->toDebugString()));
        QCOMPARE(root->loopItemId(), a->id());
        QCOMPARE(root->duration(), 0.0);
        QVERIFY(root->tasks() == tasks);
        QCOMPARE(root->spanDays(), span);

        // Without the loop the next run goes through again.
        QVERIFY(b->removeLink(static_cast<ktLink*>(b->links().front()), true));
        pt::recalc(p);
        QCOMPARE(root->loopItemId(), -1);
        QCOMPARE(root->walkDepth(), 0);
        QCOMPARE(a->taskStartDate(), may(16));
    }

    // A failed run keeps the last task list, but a task taken out of the
    // project since is no longer in it: neither one moved out, nor one
    // deleted, which the list would otherwise hand out after it was freed.
    void keptTaskListLeavesOutTasksGone()
    {
        mt::ModelDb m(mt::kDataDb);
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* a = pt::addTask(m, p, QStringLiteral("a"), 2.0);
        ktTopic* b = pt::addTask(m, p, QStringLiteral("b"), 3.0);
        ktTopic* moved = pt::addTask(m, p, QStringLiteral("moved"), 1.0);
        ktTopic* gone = pt::addTask(m, p, QStringLiteral("gone"), 1.0);
        QVERIFY(pt::link(a, b));
        pt::recalc(p);
        ktPrjRoot* root = p->prjRoot();
        QCOMPARE(int(root->tasks().size()), 4);

        pt::forceLink(b, a);
        QVERIFY(p->remove_cit(moved, false));
        QVERIFY(m.root->appendChild(moved));
        QVERIFY(p->remove_cit(gone, true));
        vlmtest::MessageCapture cap;
        pt::recalc(p);
        QCOMPARE(root->loopItemId(), a->id());
        QStringList titles;
        for (const ktItem* t : root->tasks())
            titles << t->title();
        QCOMPARE(titles, (QStringList{"a", "b"}));
        QVERIFY(b->removeLink(static_cast<ktLink*>(b->links().front()), true));
    }

    void selfLinkIsALoop()
    {
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* a = pt::addTask(m, p, QStringLiteral("a"), 1.0);
        pt::forceLink(a, a);
        vlmtest::MessageCapture cap;
        pt::recalc(p);
        QCOMPARE(cap.count(QStringLiteral("checkDependantWalkStack failed")), 1);
        QVERIFY(cap.contains(QStringLiteral("dependency-loop detected -1")));
        // The link holds its owner: take it away so the item can go.
        QVERIFY(a->removeLink(static_cast<ktLink*>(a->links().front()), true));
    }

    // Ten thousand tasks each waiting for the next: the walk goes ten
    // thousand predecessors deep. It runs here on a small stack, which a
    // walk that recursed per predecessor would overflow.
    void longChain()
    {
        constexpr int n = 10000;
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        std::vector<ktTopic*> chain;
        for (int i = 0; i < n; ++i) {
            auto* t = new ktTopic(QStringLiteral("t%1").arg(i));
            QVERIFY(p->insertChild(t, i, true));
            chain.push_back(t);
        }
        for (int i = 0; i + 1 < n; ++i)
            QVERIFY(pt::link(chain[size_t(i)], chain[size_t(i) + 1]));
        std::unique_ptr<QThread> worker(QThread::create([p] { pt::recalc(p); }));
        worker->setStackSize(256 * 1024);
        worker->start();
        // Bounded: a walk that never ends fails here instead of hanging.
        QVERIFY(worker->wait(120000));
        ktPrjRoot* root = p->prjRoot();
        QCOMPARE(root->loopItemId(), -1);
        QCOMPARE(root->walkDepth(), 0);
        QCOMPARE(chain.back()->taskFinishDate(), may(14));
        // n working days are n / 5 whole weeks.
        QCOMPARE(chain.front()->taskFinishDate(), may(13).addDays(7 * (n / 5)));
        QCOMPARE(int(root->tasks().size()), n);
        QCOMPARE(root->tasks().front(), chain.front());
        QCOMPARE(root->tasks().back(), chain.back());
    }

    // The views hear of the changes of the GUI thread's projects, each time;
    // a job that builds and changes a project of its own in its thread (an
    // import's copy) tells nobody: the views live in the GUI thread.
    void planChangesToldInTheGuiThreadOnly()
    {
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* task = pt::addTask(m, p, QStringLiteral("task"));
        QStringList told;
        dbp::setPlanChangeListener([&told](ktTopic* project) {
            told << project->title() + (QThread::currentThread() == qApp->thread() ? QString() : QStringLiteral(" (job)"));
        });
        struct Unregister {
            ~Unregister() { dbp::setPlanChangeListener({}); }
        } unregister;
        task->setTaskDuration(3);
        p->prjRoot()->setBudget(200);
        QCOMPARE(told, (QStringList{"P", "P"}));

        ktTopic* copy = nullptr;
        std::unique_ptr<QThread> job(QThread::create([&copy] {
            copy = ktTopic::newProjectTopic(QStringLiteral("copy"));
            copy->prjRoot()->setStartDate(may(20));
            copy->prjRoot()->setBudget(100);
        }));
        job->start();
        QVERIFY(job->wait(10000));
        QVERIFY(copy);
        QCOMPARE(copy->prjRoot()->changeCount(), quint64(2));
        copy->release();
        QCOMPARE(told, (QStringList{"P", "P"}));
    }

private:
    qint64 m_startObjects = 0;
};

QTEST_MAIN(ScheduleTest)
#include "tst_schedule.moc"
