// The rows of an item's new images: ids after the largest one, one statement
// form for all in which each image keeps its own identity and counters (the
// first image does not decide for the others), the all-or-nothing insert and
// what a rolled-back insert leaves on the images, and two threads inserting
// into one file, each on its own connection.
#include "writefixture.h"

#include "db/dbp-batch.h"
#include "db/persistence.h"

#include <QSemaphore>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

using wx::WriteDb;

namespace {

// Time the fixed clock hands out; idsFollowTheLargest expects it back in mod_time.
const qint64 kNow = 1700000000;

// New images appended to the item (not stored), with order keys.
std::vector<ktImageAttachment*> newImages(ktItem* owner, const QStringList& names)
{
    // Images are made in memory only. The content request set below is what a successful insert
    // clears and a failed one leaves in place.
    std::vector<ktImageAttachment*> out;
    for (const QString& name : names) {
        // Apostrophe, double quotes and backslashes in the path: text pasted into a statement
        // without escaping would break it or change the stored source_ref.
        auto* img = new ktImageAttachment(name, QStringLiteral("C:\\it's \"here\"\\") + name);
        owner->snc::cit::insertImage(int(owner->images().size()), img);
        // The size is read after the image was added, so on an item without images three names get
        // the keys 1000, 2000 and 3000.
        img->setPindex(1000 * int(owner->images().size()));
        img->requestPersistance(snc::np_CONTENT);
        out.push_back(img);
    }
    return out;
}

// Ids in the order of the batch, not sorted, so that comparing with sequence() also proves the
// order of assignment. An image without a row shows as -1.
QList<int> idsOf(const std::vector<ktImageAttachment*>& images)
{
    QList<int> out;
    for (const ktImageAttachment* i : images)
        out << i->id();
    return out;
}

// For example sequence(42, 3) is 42, 43, 44; n = 0 gives an empty list.
QList<int> sequence(int first, int n)
{
    QList<int> out;
    for (int i = 0; i < n; ++i)
        out << first + i;
    return out;
}

// Inserts rounds of images from a thread of its own, on its own connection
// to the file, for an item of its own.
class Inserter : public QThread {
public:
    // Both semaphores are kept by reference and must outlive the thread.
    Inserter(const QString& path, int ownerId, int rounds, int perRound, QSemaphore& ready, QSemaphore& start)
        : m_path(path), m_ownerId(ownerId), m_rounds(rounds), m_perRound(perRound), m_ready(ready), m_start(start)
    {
    }
    // One id list per insert call. The thread fills this without a lock, so read it and ok after
    // wait() has returned.
    QList<QList<int>> calls;
    bool ok = true;

protected:
    // Opens the file, reports ready, waits for the start signal and then inserts batch after
    // batch, so that both sides run their loops at the same time.
    void run() override
    {
        // The connection is opened here and not in the constructor, which runs in the creating
        // thread: a Qt SQL connection may be used just in the thread that made it.
        VlmDB db;
        if (!db.open(QStringLiteral("inserter-%1").arg(m_ownerId), m_path, false)) {
            ok = false;
            // Reported on failure too; otherwise the test would wait for ready forever. It then
            // learns of the failure from ok.
            m_ready.release();
            return;
        }
        // SQLite then does not wait for the disk at each commit, which keeps the hundred
        // transactions quick. The data need not survive a power loss.
        QSqlQuery(db.connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
        // This item is not loaded from the file; it is just given the id of an existing row, so
        // that its images are stored with that oid.
        auto* owner = new ktTopic(QStringLiteral("job item"));
        owner->setDbId(&db, m_ownerId);
        m_ready.release();
        m_start.acquire();
        for (int r = 0; r < m_rounds; ++r) {
            QStringList names;
            for (int i = 0; i < m_perRound; ++i)
                names << QStringLiteral("j%1-%2-%3.png").arg(m_ownerId).arg(r).arg(i);
            const auto batch = newImages(owner, names);
            // The insert stands left of the && so that it still runs after an earlier failure,
            // while ok stays false.
            ok = dbp::insertImages(batch, &db) && ok;
            calls << idsOf(batch);
        }
        // The item was bound to db, so it is let go before the connection closes.
        owner->release();
        db.close();
    }

private:
    QString m_path;
    int m_ownerId;
    int m_rounds;
    int m_perRound;
    QSemaphore& m_ready;
    QSemaphore& m_start;
};

} // namespace

class TstImageInsert : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init and cleanup around each test function and data row. The databases are
    // locals of the test function and gone by cleanup, so a higher count there means an object was
    // not released.
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    // A largest id of 0 stands for an empty table and gives the ids 1 to 3; 41 gives 42 to 44.
    void idsFollowTheLargest_data()
    {
        QTest::addColumn<int>("largest");
        QTest::addColumn<bool>("withSyid");
        QTest::newRow("first images ever") << 0 << false;
        QTest::newRow("after 41") << 41 << false;
        QTest::newRow("after 41, with identity") << 41 << true;
    }

    void idsFollowTheLargest()
    {
        QFETCH(int, largest);
        QFETCH(bool, withSyid);
        vlmtest::FixedClock clock(kNow);
        WriteDb d;
        d.item(1, 0, 1000, QStringLiteral("owner"));
        // The old image belongs to this other item: the next id follows the largest in the whole
        // table, not the largest of the owner. It also keeps the old row out of the query on oid =
        // 1 below.
        d.item(2, 0, 2000, QStringLiteral("other"));
        if (largest)
            d.imageRow(largest, 2, QStringLiteral("old.png"));
        QVERIFY(d.load());
        ktTopic* owner = d.topic(1);
        const auto images = newImages(owner, {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")});
        if (withSyid)
            for (int i = 0; i < 3; ++i) {
                // Values differ per image (mdc 5, 6, 7), so a value copied from the first image to
                // the others would show. The apostrophe checks quoting.
                images[i]->setSyid(QStringLiteral("AB-'%1").arg(i));
                images[i]->setMdc(5 + i);
                images[i]->setMvc(-1);
            }

        // Started after loading, so the trace holds the statements of the insert alone.
        vlmtest::SqlTrace trace(d.connection());
        QVERIFY(dbp::insertImages(images, &d.db));
        QCOMPARE(idsOf(images), sequence(largest + 1, 3));
        // BEGIN IMMEDIATE takes SQLite's write lock at once. With a plain BEGIN another connection
        // could insert between the reading of the largest id and the use of the ids after it.
        QCOMPARE(trace.startingWith(QStringLiteral("BEGIN")), QStringList{QStringLiteral("BEGIN IMMEDIATE")});
        QCOMPARE(trace.all().last(), QStringLiteral("COMMIT"));
        // Success must also show in memory: the database finds the image by its new id, the image
        // knows its database, and the content request is gone.
        for (ktImageAttachment* img : images) {
            QCOMPARE(d.db.findImage(img->id()), img);
            QCOMPARE(img->dataDb(), &d.db);
            QVERIFY(!img->isPersistanceRequested(snc::np_CONTENT));
        }

        QSqlQuery q(d.connection());
        // Ordered by id, row i belongs to images[i], because ids were given in batch order.
        QVERIFY(q.exec(QStringLiteral("SELECT im_id, oid, imindex, file_name, source_ref, syid, mdc, mvc, mod_time "
                                      "FROM vlm_images WHERE oid = 1 ORDER BY im_id")));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), largest + 1 + i);
            QCOMPARE(q.value(1).toInt(), 1);
            QCOMPARE(q.value(2).toInt(), 1000 * (i + 1));
            QCOMPARE(q.value(3).toString(), images[i]->fileName());
            QCOMPARE(q.value(4).toString(), images[i]->storedSourceRef());
            if (withSyid) {
                QCOMPARE(q.value(5).toString(), QStringLiteral("AB-'%1").arg(i));
                QCOMPARE(q.value(6).toInt(), 5 + i);
                // The counter -1 is stored as an unsigned 32-bit number, 4294967295, hence the
                // read as a 64-bit value.
                QCOMPARE(q.value(7).toLongLong(), 4294967295LL);
            } else {
                // No identity; the unset counters are written unset.
                QVERIFY(q.value(5).isNull());
                QCOMPARE(q.value(6).toLongLong(), 4294967295LL);
                QCOMPARE(q.value(7).toLongLong(), 4294967295LL);
            }
            QCOMPARE(q.value(8).toLongLong(), kNow);
        }
        // No fourth row: each image was inserted once.
        QVERIFY(!q.next());
    }

    // The first image has neither identity nor counters and the second has both. If the first one
    // decided which columns are written, the second would lose its values.
    void eachImageKeepsItsOwnIdentityAndCounters()
    {
        WriteDb d;
        d.item(1, 0, 1000, QStringLiteral("owner"));
        QVERIFY(d.load());
        const auto images = newImages(d.topic(1), {QStringLiteral("a.png"), QStringLiteral("b.png")});
        images[1]->setSyid(QStringLiteral("12-34"));
        images[1]->setMdc(3);
        QVERIFY(dbp::insertImages(images, &d.db));
        // One match each: the plain image has NULL and the unset counter, the other its own pair.
        QCOMPARE(d.count(QStringLiteral("vlm_images"), QStringLiteral("syid IS NULL AND mdc=4294967295")), 1);
        QCOMPARE(d.count(QStringLiteral("vlm_images"), QStringLiteral("syid='12-34' AND mdc=3")), 1);
    }

    void emptyAndStoredImages()
    {
        WriteDb d;
        d.item(1, 0, 1000, QStringLiteral("owner"));
        d.imageRow(7, 1, QStringLiteral("kept.png"));
        QVERIFY(d.load());
        {
            vlmtest::SqlTrace trace(d.connection());
            // An empty batch succeeds without opening a transaction.
            QVERIFY(dbp::insertImages({}, &d.db));
            QVERIFY(trace.all().isEmpty());
        }
        // An image that has its row keeps it; only the new one is inserted.
        ktImageAttachment* kept = d.attachImage(d.topic(1), 7, QStringLiteral("kept.png"));
        // The new image gets 8, one after the stored 7. The final count of two rows shows that the
        // kept image was not inserted again.
        const auto fresh = newImages(d.topic(1), {QStringLiteral("new.png")});
        QVERIFY(dbp::insertImages({kept, fresh[0]}, &d.db));
        QCOMPARE(kept->id(), 7);
        QCOMPARE(fresh[0]->id(), 8);
        QCOMPARE(d.count(QStringLiteral("vlm_images")), 2);
    }

    void rolledBackInsertUnbindsTheImages()
    {
        vlmtest::ScriptedPrompter prompter;
        WriteDb d;
        d.item(1, 0, 1000, QStringLiteral("owner"));
        d.imageRow(41, 1, QStringLiteral("old.png"));
        QVERIFY(d.load());
        const auto images =
            newImages(d.topic(1), {QStringLiteral("a.png"), QStringLiteral("bad.png"), QStringLiteral("c.png")});
        // The refused image is in the middle, so the test sees both an image before and one after
        // the failure.
        d.failOn(QStringLiteral("INSERT"), QStringLiteral("vlm_images"), QStringLiteral("new.file_name = 'bad.png'"));
        {
            vlmtest::MessageCapture cap;
            vlmtest::SqlTrace trace(d.connection());
            QVERIFY(!dbp::insertImages(images, &d.db));
            QVERIFY(cap.contains(QStringLiteral("SQL-VLM_ERROR")));
            QCOMPARE(trace.all().last(), QStringLiteral("ROLLBACK"));
        }
        // Retries while events are processed, so the prompt may also come after the insert has
        // returned.
        QTRY_COMPARE(prompter.count(QStringLiteral("detailed")), 1);
        QCOMPARE(prompter.last().title, QStringLiteral("SQL VLM_ERROR"));
        QCOMPARE(d.count(QStringLiteral("vlm_images")), 1);
        // No image may keep an id whose row was rolled back, nor may the database still find one
        // under 42 to 44.
        QCOMPARE(idsOf(images), (QList<int>{-1, -1, -1}));
        for (int id : {42, 43, 44})
            QVERIFY(!d.db.findImage(id));
        // Still to be stored: a later attempt tries again.
        for (ktImageAttachment* img : images)
            QVERIFY(img->isPersistanceRequested(snc::np_CONTENT) && !img->isStored());

        d.clearFailures();
        // With nothing stored by the first attempt the largest id is still 41, so the second
        // attempt hands out 42 to 44 again.
        QVERIFY(dbp::insertImages(images, &d.db));
        QCOMPARE(idsOf(images), sequence(42, 3));
        QCOMPARE(d.count(QStringLiteral("vlm_images")), 4);
    }

    // Each side inserts 100 batches of 4 into the same file. Calls may interleave in any way, but
    // the ids within one call must be consecutive and none may appear twice.
    void twoThreadsGetDisjointRanges()
    {
        WriteDb d;
        d.item(1, 0, 1000, QStringLiteral("gui item"));
        d.item(2, 0, 2000, QStringLiteral("job item"));
        QVERIFY(d.load());
        const int rounds = 100;
        const int perRound = 4;
        QSemaphore ready;
        QSemaphore start;
        Inserter job(d.path(), 2, rounds, perRound, ready, start);
        job.start();
        // Waits until the other thread has opened its connection or failed to, then lets it go, so
        // that the two loops overlap.
        ready.acquire();
        start.release();
        QList<QList<int>> calls;
        for (int r = 0; r < rounds; ++r) {
            // Has to hold perRound names, because the check below expects that many ids from both
            // sides.
            const auto batch = newImages(d.topic(1), {QStringLiteral("g%1-a.png").arg(r), QStringLiteral("g%1-b.png").arg(r),
                                                      QStringLiteral("g%1-c.png").arg(r), QStringLiteral("g%1-d.png").arg(r)});
            QVERIFY(dbp::insertImages(batch, &d.db));
            calls << idsOf(batch);
        }
        // The thread has to be finished before ok and calls are read here.
        QVERIFY(job.wait(60000));
        QVERIFY(job.ok);
        QCOMPARE(job.calls.size(), rounds);

        QSet<int> seen;
        for (const QList<QList<int>>* side : {&calls, &job.calls})
            for (const QList<int>& call : *side) {
                // A gap would mean that the other connection got in between the rows of one call.
                QCOMPARE(call, sequence(call.first(), perRound));
                for (int id : call) {
                    QVERIFY(!seen.contains(id));
                    seen.insert(id);
                }
            }
        // 2 * 100 * 4 = 800 different ids, and as many rows.
        QCOMPARE(seen.size(), 2 * rounds * perRound);
        QCOMPARE(d.count(QStringLiteral("vlm_images")), 2 * rounds * perRound);
        for (const QList<int>& call : job.calls)
            for (int id : call)
                QCOMPARE(d.value(QStringLiteral("SELECT oid FROM vlm_images WHERE im_id = %1").arg(id)).toInt(), 2);
    }

    // The database was opened in the test's thread and is used from another one. The call must
    // fail with a message and leave image and table as they were.
    void connectionOfAnotherThreadIsRefused()
    {
        WriteDb d;
        d.item(1, 0, 1000, QStringLiteral("owner"));
        QVERIFY(d.load());
        const auto images = newImages(d.topic(1), {QStringLiteral("a.png")});
        vlmtest::MessageCapture cap;
        // Starts as true, so that the check below passes just when the call itself returned false.
        bool result = true;
        QThread* t = QThread::create([&] { result = dbp::insertImages(images, &d.db); });
        t->start();
        // result and images are shared with the thread without a lock; waiting first makes it
        // right to read them.
        QVERIFY(t->wait(60000));
        delete t;
        QVERIFY(!result);
        QVERIFY(cap.contains(QStringLiteral("connection used outside the thread that opened it")));
        QCOMPARE(images[0]->id(), -1);
        QCOMPARE(d.count(QStringLiteral("vlm_images")), 0);
    }

private:
    int m_startObjects = 0;
};

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstImageInsert)
#include "tst_image_insert.moc"
