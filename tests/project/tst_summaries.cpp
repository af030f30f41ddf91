// Summary topics: progress as the mean of the leaf tasks, project numbering,
// the refusals of summary topics, and the subtree tests.
#include "projectfixture.h"

#include <QThread>
#include <QtTest>

using Build = std::function<void(mt::ModelDb&, ktTopic*)>;
Q_DECLARE_METATYPE(Build)

class SummariesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    void progressIsTheMeanOfTheLeaves_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<int>("progress");
        QTest::newRow("100, 50, 0") << Build([](mt::ModelDb& m, ktTopic* p) {
            m.add(p, QStringLiteral("a"))->setToDoDonePercent(100);
            m.add(p, QStringLiteral("b"))->setToDoDonePercent(50);
            m.add(p, QStringLiteral("c"))->setToDoDonePercent(0);
        }) << 50;
        // Every leaf weighs the same, however deep.
        QTest::newRow("(100, 0), 100") << Build([](mt::ModelDb& m, ktTopic* p) {
            ktTopic* s = m.add(p, QStringLiteral("s"));
            m.add(s, QStringLiteral("a"))->setToDoDone(true);
            m.add(s, QStringLiteral("b"))->setToDoDone(false);
            m.add(p, QStringLiteral("c"))->setToDoDone(true);
            QCOMPARE(s->progressPercent(), 50);
        }) << 66;
        QTest::newRow("no leaves") << Build([](mt::ModelDb&, ktTopic*) {}) << 0;
    }
    void progressIsTheMeanOfTheLeaves()
    {
        QFETCH(Build, build);
        QFETCH(int, progress);
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        build(m, p);
        QCOMPARE(p->progressPercent(), progress);
    }

    // Counts and sums are kept in memory only, wide enough for any project:
    // 1400 leaves done is 100 %, not a wrapped count or sum.
    void largeProjectsDoNotWrap()
    {
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* phase = m.add(p, QStringLiteral("phase"));
        for (int i = 0; i < 1400; ++i) {
            auto* leaf = new ktTopic(QStringLiteral("t%1").arg(i));
            leaf->setToDoDonePercent(100);
            QVERIFY(phase->insertChild(leaf, i, true));
        }
        p->updateProjectSummaries();
        QCOMPARE(p->summaryCount(), 1400);
        QCOMPARE(p->summarySum(), qint64(140000));
        QCOMPARE(p->progressPercent(), 100);
        QCOMPARE(phase->progressPercent(), 100);
    }

    // Marking a task done refreshes the summaries every time, also when the
    // value stays the same.
    void toDoChangesRefreshTheProject()
    {
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* a = m.add(p, QStringLiteral("a"));
        QCOMPARE(p->progressPercent(), 0);
        auto* b = new ktTopic(QStringLiteral("b"));
        b->setToDoDonePercent(100);
        QVERIFY(p->insertChild(b, 1, true)); // as the loader does: no refresh
        QCOMPARE(p->summaryCount(), 1);
        mt::MarkRecorder rec;
        b->setToDoDone(true);
        QCOMPARE(rec.count(b, dbp::mk_TODO), 1);
        QCOMPARE(p->progressPercent(), 50);
        a->setToDo(1, 100);
        QCOMPARE(p->progressPercent(), 100);
        a->setToDoDonePercent(20);
        QCOMPARE(p->progressPercent(), 60);
    }

    void projectNumbering()
    {
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* s = m.add(p, QStringLiteral("s"));
        ktTopic* deep = m.add(m.add(s, QStringLiteral("x")), QStringLiteral("deep"));
        m.add(s, QStringLiteral("y"));
        QCOMPARE(deep->outlineLabel(), QStringLiteral("1.1.1"));
        QCOMPARE(s->childItemAt(1)->outlineLabel(), QStringLiteral("1.2"));

        // A chosen style survives the refresh; only "none" becomes decimal.
        s->setOutlineLabelStyle(ktTopic::ls_LETTERS);
        p->updateProjectSummaries();
        QCOMPARE(s->outlineLabelStyle(), int(ktTopic::ls_LETTERS));
        QCOMPARE(deep->outlineLabel(), QStringLiteral("1.a.1"));
        s->setOutlineLabelStyle(ktTopic::ls_NONE);
        p->updateProjectSummaries();
        QCOMPARE(s->outlineLabelStyle(), int(ktTopic::ls_DECIMAL));
    }

    void summaryTopicsDeriveTheirValues()
    {
        mt::ModelDb m;
        ktTopic* p = pt::addProject(m.root, QStringLiteral("P"));
        ktTopic* s = m.add(p, QStringLiteral("s"));
        ktTopic* leaf = m.add(s, QStringLiteral("leaf"));
        leaf->setToDoDonePercent(40);
        QVERIFY(s->isSummary());
        QCOMPARE(s->summaryTopic(), s);
        QVERIFY(!leaf->isSummary());
        QVERIFY(!leaf->summaryTopic());

        vlmtest::MessageCapture cap;
        s->setToDoDonePercent(90);
        QVERIFY(cap.contains(QStringLiteral("can not change done on summary topic")));
        QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]ktfolder:")));
        QCOMPARE(s->progressPercent(), 40);
        // Done or not may still be set on the topic itself.
        s->setToDoDone(true);
        QCOMPARE(s->toDoDonePercent(), 100);
        QCOMPARE(s->progressPercent(), 40);

        // A summary's dates come from its children: it takes no links.
        ktTopic* other = m.add(p, QStringLiteral("other"));
        mt::Ref<ktLink> probe(new ktLink(other));
        QVERIFY(!s->canAcceptLink(probe.get()));
        QVERIFY(!pt::link(s, other));
        QVERIFY(pt::link(leaf, other));
    }

    // Outside projects nothing is summed: a topic with children reports 0.
    void topicsOutsideProjects()
    {
        mt::ModelDb m;
        ktTopic* t = m.add(m.root, QStringLiteral("t"));
        ktTopic* leaf = m.add(t, QStringLiteral("leaf"));
        leaf->setToDoDone(true);
        leaf->setTaskCost(12.0);
        QCOMPARE(t->progressPercent(), 0);
        QCOMPARE(t->taskDuration(), 0.0);
        QCOMPARE(t->taskCost(), 0.0);
        QCOMPARE(leaf->progressPercent(), 100);
        QCOMPARE(leaf->taskCost(), 12.0);
        QVERIFY(t->isVisible());
        QVERIFY(leaf->isVisible());
    }

    void subtreeTests()
    {
        mt::ModelDb m;
        ktTopic* t = m.add(m.root, QStringLiteral("t"));
        ktTopic* a = m.add(t, QStringLiteral("a"));
        ktTopic* b = m.add(a, QStringLiteral("b"));
        for (ktTopic* x : {t, a, b}) {
            x->setToDoDone(true);
            x->setRetired(true);
        }
        QVERIFY(t->isSubtreeDone());
        QVERIFY(t->isSubtreeRetired());
        b->setToDoDonePercent(99);
        QVERIFY(!t->isSubtreeDone());
        QVERIFY(!a->isSubtreeDone());
        b->setRetired(false);
        QVERIFY(!t->isSubtreeRetired());
        QVERIFY(!b->isSubtreeRetired());
        // The topic itself counts too.
        b->setRetired(true);
        t->setRetired(false);
        QVERIFY(!t->isSubtreeRetired());
        QVERIFY(a->isSubtreeRetired());
    }

    // A project over a chain of 10,000 nested topics, set up on a thread
    // whose stack is far smaller than one frame per level would need:
    // summaries, numbering, the label of the deepest topic asked first, the
    // subtree tests and the schedule marks are all walked without
    // recursion, and give what a short chain gives.
    void deepChainOnASmallStack()
    {
        constexpr int kDepth = 10000;
        mt::Ref<ktTopic> project(ktTopic::newProjectTopic(QStringLiteral("P")));
        auto* top = new ktTopic(QStringLiteral("level 1"));
        ktTopic* deepest = top;
        for (int i = 2; i <= kDepth; ++i) {
            auto* t = new ktTopic(QStringLiteral("level %1").arg(i));
            QVERIFY(deepest->appendChild(t));
            deepest = t;
        }
        deepest->setToDoDonePercent(40);
        struct Seen {
            int count = -1;
            qint64 sum = -1;
            int topCount = -1;
            QString label;
            bool done = true;
            bool retired = true;
            bool scheduled = true;
        } seen;
        QThread* job = QThread::create([&] {
            if (!project->appendChild(top))
                return;
            project->updateProjectSummaries();
            seen.count = project->summaryCount();
            seen.sum = project->summarySum();
            seen.topCount = top->summaryCount();
            seen.label = deepest->outlineLabel();
            seen.done = project->isSubtreeDone();
            seen.retired = project->isSubtreeRetired();
            deepest->setItemFlag(ktItem::if_SCHEDULED, true);
            project->clearScheduleMarks();
            seen.scheduled = deepest->hasItemFlag(ktItem::if_SCHEDULED);
            project->resetDocumentsModified();
        });
        job->setStackSize(256 * 1024);
        job->start();
        QVERIFY(job->wait(600000));
        delete job;
        QCOMPARE(top->parentTopic(), project.get());
        QCOMPARE(seen.count, 1);
        QCOMPARE(seen.sum, qint64(40));
        QCOMPARE(seen.topCount, 1);
        QCOMPARE(project->progressPercent(), 40);
        QCOMPARE(seen.label, QStringLiteral("1") + QStringLiteral(".1").repeated(kDepth - 1));
        QVERIFY(!seen.done);
        QVERIFY(!seen.retired);
        QVERIFY(!seen.scheduled);
    }

private:
    qint64 m_startObjects = 0;
};

QTEST_MAIN(SummariesTest)
#include "tst_summaries.moc"
