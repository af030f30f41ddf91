// Task details, project roots and code roots: reading their rows, their
// setters and what they record, copies during a sync, and persistence.
#include "projectfixture.h"

#include <QSqlQuery>
#include <QtTest>

namespace {

// Runs one statement on the model database, failing the test on error.
void exec(mt::ModelDb& m, const QString& sql)
{
    // QVERIFY2 returns only from this helper when the statement fails. The test is marked as
    // failed, but the calling slot carries on with its next line.
    QSqlQuery q(m.db.connection());
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

// The first row of the statement, positioned for a row reader.
QSqlQuery firstRow(mt::ModelDb& m, const QString& sql)
{
    // A missing row gives only a warning here. The query is still returned, not positioned on a
    // row, so it is the checks after the row reader that fail the test.
    QSqlQuery q(m.db.connection());
    if (!q.exec(sql) || !q.next())
        qWarning("no row: %s", qPrintable(sql));
    // The returned query keeps its result and its position, so the caller can read the columns
    // without calling next() again. It uses the connection of m, which has to outlive it.
    return q;
}

qint64 secs(const QDateTime& t)
{
    return t.toSecsSinceEpoch();
}

} // namespace

// Each slot builds its own database or loose objects, so no slot depends on rows left by another.
// Only the object count is carried from init() to cleanup().
class ExtensionsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around every test function and every data row. By
    // cleanup() the locals of the slot are gone, so a count that differs from the start means a
    // reference was kept or released once too often.
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    void taskDetailFromRow()
    {
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("task"));
        // The row is written by hand to test the reader alone. The mdc value 4294967295 is 2^32 -
        // 1, all 32 bits set, and has to come back as the signed value -1 below.
        exec(m, QStringLiteral("INSERT INTO vlm_prj_details(oid, duration, cost, mdc) VALUES(%1, 2.5, 7.25, "
                               "4294967295)")
                    .arg(t->id()));
        // The column order matches the one in the other task detail statement above: oid,
        // duration, cost, mdc. The same text is used twice, so the refused second load sees the
        // very same row.
        const QString select = QStringLiteral("SELECT oid, duration, cost, mdc FROM vlm_prj_details ORDER BY oid");
        // Loading also attaches the detail to its topic: t->prjExt() returns the same object, and
        // the detail counts as stored because it came from a row.
        ktPrjExt* e = ktPrjExt::loadFromRow(t, &m.db, firstRow(m, select));
        QVERIFY(e);
        QCOMPARE(t->prjExt(), e);
        QVERIFY(e->isStored());
        // Half a day stays half a day.
        QCOMPARE(e->duration(), 2.5);
        QCOMPARE(t->taskDuration(), 2.5);
        QCOMPARE(e->cost(), 7.25);
        QCOMPARE(e->mdc(), -1);
        QCOMPARE(e->ownerId(), t->id());

        // A second detail for the same item is refused; the first stays.
        vlmtest::MessageCapture cap;
        QVERIFY(!ktPrjExt::loadFromRow(t, &m.db, firstRow(m, select)));
        QVERIFY(cap.contains(QStringLiteral("expected NULL as project extention")));
        QCOMPARE(t->prjExt(), e);
    }

    void projectAndCodeRootsFromRows()
    {
        mt::ModelDb m;
        ktTopic* p = m.add(m.root, QStringLiteral("P"), ktTopic::ft_PROJECT);
        ktTopic* code = m.add(m.root, QStringLiteral("src"));
        ktTopic* file = m.add(code, QStringLiteral("main.cpp"));
        // The topics have to be saved before the inserts below, because the rows are keyed by id()
        // of the topics they extend.
        QVERIFY(m.root->ensurePersistant(-1, ktItem::pf_ALL));
        const QDateTime start(QDate(2024, 5, 15), QTime(14, 30), Qt::UTC);
        const QDateTime synced(QDate(2024, 4, 1), QTime(8, 0), Qt::UTC);
        // Each arg() fills the lowest numbered marker still left, so the id goes to oid and the
        // seconds to start_time. Times are stored as whole seconds since the epoch.
        exec(m, QStringLiteral("INSERT INTO vlm_prj(oid, start_time, mdc, budget) VALUES(%1, %2, 12, 2500.5)")
                    .arg(p->id())
                    .arg(secs(start)));
        exec(m, QStringLiteral("INSERT INTO vlm_cprj(oid, sync_time, path, mdc, files_filter) "
                               "VALUES(%1, %2, '/home/u/src', 3, '*.cpp;*.h')")
                    .arg(code->id())
                    .arg(secs(synced)));

        ktPrjRoot* r = ktPrjRoot::loadFromRow(
            p, &m.db, firstRow(m, QStringLiteral("SELECT oid, start_time, mdc, budget FROM vlm_prj ORDER BY oid")));
        QVERIFY(r);
        QCOMPARE(p->prjRoot(), r);
        QVERIFY(r->isStored());
        QCOMPARE(r->startTime(), start);
        QCOMPARE(r->budget(), 2500.5);
        QCOMPARE(r->mdc(), 12);

        ktCodeRoot* c = ktCodeRoot::loadFromRow(
            code, &m.db,
            firstRow(m, QStringLiteral("SELECT oid, sync_time, path, mdc, files_filter FROM vlm_cprj ORDER BY oid")));
        QVERIFY(c);
        QCOMPARE(code->codeRoot(), c);
        QVERIFY(c->isStored());
        QCOMPARE(c->syncTime(), synced);
        QCOMPARE(c->path(), QStringLiteral("/home/u/src"));
        QCOMPARE(c->filesFilter(), QStringLiteral("*.cpp;*.h"));
        QCOMPARE(c->mdc(), 3);
        // Being a code item is inherited: main.cpp has no code root of its own and counts as one
        // through its parent, once that has its root loaded.
        QVERIFY(code->isCodeItem());
        QVERIFY(file->isCodeItem());
    }

    // The row binding checks the owner against the database it names.
    void rowBindingChecksTheOwner()
    {
        mt::ModelDb m;
        // A second database, so that a detail whose owner lives in m can be bound to the wrong
        // one.
        mt::ModelDb other;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        mt::Ref<ktTopic> loose(new ktTopic(QStringLiteral("loose")));
        // The capture starts before the first bad binding, since the total further down counts the
        // errors of all three cases.
        vlmtest::MessageCapture cap;
        mt::Ref<ktPrjExt> wrongDb(new ktPrjExt(t));
        wrongDb->setDbRecord(&other.db);
        QVERIFY(cap.contains(QStringLiteral("inconsistant DB object pointer")));
        mt::Ref<ktPrjExt> noDb(new ktPrjExt(loose));
        noDb->setDbRecord(&m.db);
        QVERIFY(cap.contains(QStringLiteral("expected valid DB object")));
        mt::Ref<ktPrjExt> noOwner(new ktPrjExt);
        noOwner->setDbRecord(&m.db);
        QVERIFY(cap.contains(QStringLiteral("expected owner")));
        // Three bad bindings give exactly three errors, so none of them reports a second problem
        // on top of its own.
        QCOMPARE(cap.errors().size(), 3);
        QVERIFY(cap.errors().value(0).startsWith(QStringLiteral("[error]ktprjext:")));
    }

    void costChangesBelowAThousandthRecordNothing_data()
    {
        // The stored column is the cost expected afterwards, and marks is the number of changes
        // recorded. The starting cost is 10.0 in each row.
        QTest::addColumn<double>("cost");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("marks");
        // 10.0004 differs from 10.0 by 0.0004, which is under 0.001, so the old value stays and
        // nothing is recorded. 10.002 differs by 0.002 and is both kept and recorded.
        QTest::newRow("10.0004") << 10.0004 << 10.0 << 0;
        QTest::newRow("9.9996") << 9.9996 << 10.0 << 0;
        QTest::newRow("10.002") << 10.002 << 10.002 << 1;
        QTest::newRow("0") << 0.0 << 0.0 << 1;
    }
    void costChangesBelowAThousandthRecordNothing()
    {
        QFETCH(double, cost);
        QFETCH(double, stored);
        QFETCH(int, marks);
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        // The first cost creates the detail, and since the topic is stored the detail gets its row
        // at once. Without a row the setter below would record nothing and the counts would prove
        // nothing.
        t->setTaskCost(10.0);
        QVERIFY(t->prjExt()->isStored());
        // Created only after the first cost is set, so that the setup does not add to the counts.
        mt::MarkRecorder rec;
        t->setTaskCost(cost);
        QCOMPARE(t->taskCost(), stored);
        QCOMPARE(rec.count(t->prjExt(), dbp::mk_TASK_COST), marks);
        // The total equals the count for the cost kind, so the setter records no other kind beside
        // it.
        QCOMPARE(int(rec.marks.size()), marks);
    }

    void settersRecordTheirKinds()
    {
        // The clock is fixed so that the sync time set by updateSyncTime() can be compared
        // exactly.
        vlmtest::FixedClock clock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
        mt::ModelDb m;
        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        t->setTaskDuration(3.0);
        ktPrjExt* task = t->prjExt();
        QVERIFY(task->isStored());
        ktTopic* p = m.add(m.root, QStringLiteral("P"), ktTopic::ft_PROJECT);
        ktTopic* code = ktTopic::newCodeRootTopic(QStringLiteral("/src"), QStringLiteral("src"), QStringLiteral("*.c"));
        m.root->appendChild(code);
        QVERIFY(m.root->ensurePersistant(-1, ktItem::pf_ALL));
        // The project root gets a start at 14:30 UTC and a budget of 100, values the setters below
        // are tested against: the time of day has to survive and the budget is set to the same
        // amount again.
        exec(m, QStringLiteral("INSERT INTO vlm_prj(oid, start_time, mdc, budget) VALUES(%1, %2, 1, 100)")
                    .arg(p->id())
                    .arg(secs(QDateTime(QDate(2024, 5, 15), QTime(14, 30), Qt::UTC))));
        ktPrjRoot* root = ktPrjRoot::loadFromRow(
            p, &m.db, firstRow(m, QStringLiteral("SELECT oid, start_time, mdc, budget FROM vlm_prj ORDER BY oid")));
        QVERIFY(root);
        QVERIFY(code->codeRoot()->isStored());

        mt::MarkRecorder rec;
        // The duration is set and recorded every time, also when equal.
        task->setDuration(3.0);
        QCOMPARE(rec.count(task, dbp::mk_TASK_DURATION), 1);
        // Only the date is replaced. The time of day and the UTC setting of the loaded start stay,
        // so 2024-05-15 14:30 becomes 2024-06-03 14:30.
        root->setStartDate(QDate(2024, 6, 3));
        QCOMPARE(root->startTime(), QDateTime(QDate(2024, 6, 3), QTime(14, 30), Qt::UTC));
        QCOMPARE(rec.count(root, dbp::mk_PRJ_START), 1);
        // The budget already is 100, so this shows that an equal budget is recorded too, unlike an
        // almost equal cost.
        root->setBudget(100.0);
        QCOMPARE(rec.count(root, dbp::mk_PRJ_BUDGET), 1);
        code->codeRoot()->updateSyncTime();
        QCOMPARE(code->codeRoot()->syncTime(), clock.now());
        QCOMPARE(rec.count(code->codeRoot(), dbp::mk_CODE_SYNC_TIME), 1);
        // One mark for each of the four setters and nothing else.
        QCOMPARE(int(rec.marks.size()), 4);
    }

    // Without a row a setter changes memory only; the insert carries it.
    void unstoredExtensionsRecordNothing()
    {
        // The topic belongs to no database, so none of the three extensions can have a row.
        mt::Ref<ktTopic> t(new ktTopic(QStringLiteral("t")));
        mt::Ref<ktPrjRoot> root(new ktPrjRoot(t));
        mt::Ref<ktCodeRoot> code(new ktCodeRoot(t));
        mt::MarkRecorder rec;
        t->setTaskDuration(4.0);
        t->setTaskCost(3.0);
        root->setStartDate(QDate(2024, 5, 15));
        root->setBudget(7.0);
        code->updateSyncTime();
        QVERIFY(rec.marks.empty());
        QCOMPARE(t->taskDuration(), 4.0);
        QCOMPARE(t->taskCost(), 3.0);
        // There was no earlier start to take a time of day from, so the project starts at midnight
        // local time.
        QCOMPARE(root->startTime(), QDateTime(QDate(2024, 5, 15), QTime(0, 0)));
        QCOMPARE(root->budget(), 7.0);
    }

    void defaults()
    {
        vlmtest::FixedClock clock(QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC));
        mt::Ref<ktPrjExt> task(new ktPrjExt);
        QCOMPARE(task->duration(), 1.0);
        QCOMPARE(task->cost(), 0.0);
        QCOMPARE(task->typeName(), QStringLiteral("prj-detail"));
        QCOMPARE(task->extensionType(), 2);
        mt::Ref<ktPrjRoot> root(new ktPrjRoot);
        QCOMPARE(root->budget(), 100.0);
        QVERIFY(!root->startTime().isValid());
        QCOMPARE(root->typeName(), QStringLiteral("prj-root"));
        QCOMPARE(root->extensionType(), 1);
        mt::Ref<ktCodeRoot> prototype(new ktCodeRoot);
        // The sync time is checked on an object made through newInstance(), which comes with the
        // current time already set.
        mt::Ref<snc::extension> code(prototype->newInstance());
        QCOMPARE(static_cast<ktCodeRoot*>(code.get())->syncTime(), clock.now());
        QCOMPARE(code->typeName(), QStringLiteral("Code-root"));
        QCOMPARE(code->extensionType(), 3);
        // Without an owner the id is -1 rather than an error.
        QCOMPARE(root->ownerId(), -1);
    }

    // A sync copies the other side's values and asks for the row to be
    // rewritten; a code root keeps its own file masks.
    void syncCopies()
    {
        // Paths and masks differ on both sides, so the checks can tell a copied value from one
        // that was kept.
        mt::Ref<ktCodeRoot> mine(new ktCodeRoot(nullptr, QStringLiteral("/mine"), QStringLiteral("*.cpp")));
        mt::Ref<ktCodeRoot> theirs(new ktCodeRoot(nullptr, QStringLiteral("/theirs"), QStringLiteral("*.py")));
        mine->assignContent(theirs.get());
        QCOMPARE(mine->path(), QStringLiteral("/theirs"));
        QCOMPARE(mine->syncTime(), theirs->syncTime());
        QCOMPARE(mine->filesFilter(), QStringLiteral("*.cpp"));
        QVERIFY(mine->isPersistanceRequested(snc::np_CONTENT));

        mt::Ref<ktPrjExt> task(new ktPrjExt);
        mt::Ref<ktPrjExt> otherTask(new ktPrjExt);
        // Both values differ from the defaults of 1.0 and 0.0. Otherwise the comparison would pass
        // without any copying.
        otherTask->setDuration(6.0);
        otherTask->setCost(40.0);
        task->assignContent(otherTask.get());
        QCOMPARE(task->duration(), 6.0);
        QCOMPARE(task->cost(), 40.0);
        QVERIFY(task->isPersistanceRequested(snc::np_CONTENT));

        mt::Ref<ktPrjRoot> root(new ktPrjRoot);
        mt::Ref<ktPrjRoot> otherRoot(new ktPrjRoot);
        otherRoot->setStartDate(QDate(2024, 5, 15));
        otherRoot->setBudget(900.0);
        root->assignContent(otherRoot.get());
        QCOMPARE(root->startTime(), otherRoot->startTime());
        QCOMPARE(root->budget(), 900.0);

        vlmtest::MessageCapture cap;
        // Extensions of the wrong kind are refused: three calls, three messages, and the values
        // copied earlier stay as they were.
        mine->assignContent(task.get());
        task->assignContent(root.get());
        root->assignContent(task.get());
        QCOMPARE(cap.count(QStringLiteral("expected prj extension")), 2);
        QCOMPARE(cap.count(QStringLiteral("expected prj root")), 1);
        QCOMPARE(mine->path(), QStringLiteral("/theirs"));
        QCOMPARE(task->duration(), 6.0);
        QCOMPARE(root->budget(), 900.0);
    }

    void persistenceNeedsAnOwnerAndADatabase()
    {
        mt::ModelDb m;
        vlmtest::MessageCapture cap;
        // The owner is asked for before the database: an orphan reports the missing owner, and a
        // detail on a loose topic gets as far as the missing database.
        mt::Ref<ktPrjExt> orphan(new ktPrjExt);
        QVERIFY(!orphan->ensurePersistant());
        QVERIFY(cap.contains(QStringLiteral("expected owner: ")));
        mt::Ref<ktTopic> loose(new ktTopic(QStringLiteral("loose")));
        mt::Ref<ktPrjExt> noDb(new ktPrjExt(loose));
        QVERIFY(!noDb->ensurePersistant());
        QVERIFY(cap.contains(QStringLiteral("expected data DB: ")));
        QVERIFY(!noDb->isStored());

        ktTopic* t = m.addStored(m.root, QStringLiteral("t"));
        // Setting a duration other than the default on a stored topic creates the detail together
        // with its row, which the retry below needs.
        t->setTaskDuration(2.0);
        ktPrjExt* e = t->prjExt();
        QVERIFY(e->isStored());
        // A failed row write leaves the request for the next attempt.
        e->requestPersistance(snc::np_CONTENT);
        // The request is made while the connection still works, then the write fails. The flag has
        // to survive that, or the change would be lost once the connection is back.
        m.breakConnection();
        QVERIFY(!e->ensurePersistant());
        QVERIFY(e->isPersistanceRequested(snc::np_CONTENT));
        m.mendConnection();
        QVERIFY(e->ensurePersistant());
        // Only a successful write clears the request.
        QVERIFY(!e->isPersistanceRequested(snc::np_CONTENT));
    }

private:
    qint64 m_startObjects = 0;
};

// The test class is declared in this .cpp file, so the moc file has to be included here as well.
// Without it the meta object of the class would be missing at link time.
QTEST_MAIN(ExtensionsTest)
#include "tst_extensions.moc"
