// Indexes set aside while a merge rewrites most rows of a file: whether the
// merge is kept or rolled back, each file keeps every index with the very
// definition it had, and a file whose merge failed keeps its old rows. The
// merge's own connection settings (commits without a flush, a larger page
// cache) end with it.
#include "writefixture.h"

#include "db-dump.h"
#include "db/dbp-bulk-indexes.h"
#include "db/dbp-sync-info.h"
#include "db/dbp-transaction.h"
#include "model/ktsyncdb.h"
#include "snc/snc-resolve.h"

#include <QSqlQuery>
#include <QtTest>

using wx::WriteDb;

namespace {

// The index definitions of the file, read on a connection of its own.
QString indexes(const QString& path)
{
    return vlmtest::readFile(path, QStringLiteral("SELECT group_concat(line, char(10)) FROM (SELECT name || ' ON ' || "
                                                  "tbl_name || ': ' || ifnull(sql, '-') AS line FROM sqlite_master "
                                                  "WHERE type='index' ORDER BY name)"))
        .toString();
}

QString integrity(const QString& path)
{
    return vlmtest::readFile(path, QStringLiteral("PRAGMA integrity_check")).toString();
}

// A local file with a tree of 3 x 4 topics, each with a note, that never
// synced; the remote one holds nothing but its record.
void fill(WriteDb& local, WriteDb& remote)
{
    local.record(1, 0x100, 5);
    remote.record(1, 0x200, 8);
    int oid = 0;
    for (int a = 1; a <= 3; ++a) {
        const int top = ++oid;
        local.item(top, 0, 1000 * a, QStringLiteral("Top %1").arg(a));
        local.note(top, top);
        for (int b = 1; b <= 4; ++b) {
            local.item(++oid, top, 1000 * b, QStringLiteral("Leaf %1.%2").arg(a).arg(b));
            local.note(oid, oid);
        }
    }
}

// Settings of the connection's own, none of them what a merge sets.
void setOwnSettings(WriteDb& d)
{
    d.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    d.exec(QStringLiteral("PRAGMA cache_size=-1234"));
}

QString settings(WriteDb& d)
{
    return d.value(QStringLiteral("PRAGMA synchronous")).toString() + QLatin1Char('/')
        + d.value(QStringLiteral("PRAGMA cache_size")).toString();
}

bool merge(WriteDb& local, WriteDb& remote)
{
    snc::ResolutionRequestList requests;
    bool changes = false;
    const bool ok = dbp::mergeDatabaseCopies(&local.db, &remote.db, &requests, &changes);
    snc::releaseResolutionRequests(requests);
    return ok;
}

} // namespace

class TstBulkIndexes : public QObject {
    Q_OBJECT

private slots:
    // A first sync rewrites every topic row of the local file with its new
    // identity and counters: the counter indexes of the topics are made
    // again from their stored definitions. A later merge of one edit
    // leaves them alone.
    void firstSyncKeepsEveryIndex()
    {
        vlmtest::ScriptedPrompter prompter;
        WriteDb local;
        WriteDb remote(local.dir.file(QStringLiteral("remote.n8d")));
        fill(local, remote);
        // A definition of the file's own, not the one the code would write.
        local.exec(QStringLiteral("DROP INDEX vlm_tree_mdc_idx"));
        local.exec(QStringLiteral("CREATE INDEX vlm_tree_mdc_idx ON vlm_tree(mdc DESC) WHERE mdc IS NOT NULL"));
        QVERIFY(local.load());
        QVERIFY(remote.load());
        const QString localBefore = indexes(local.path()), remoteBefore = indexes(remote.path());
        QVERIFY(localBefore.contains(QStringLiteral("vlm_tree_mdc_idx ON vlm_tree: CREATE INDEX vlm_tree_mdc_idx ON "
                                                    "vlm_tree(mdc DESC) WHERE mdc IS NOT NULL")));

        setOwnSettings(local);
        setOwnSettings(remote);
        vlmtest::SqlTrace trace(local.connection());
        QVERIFY(merge(local, remote));
        QCOMPARE(trace.startingWith(QStringLiteral("PRAGMA synchronous=")),
                 QStringList({QStringLiteral("PRAGMA synchronous=OFF"), QStringLiteral("PRAGMA synchronous=1")}));
        QCOMPARE(settings(local), QStringLiteral("1/-1234"));
        QCOMPARE(settings(remote), QStringLiteral("1/-1234"));
        QCOMPARE(trace.startingWith(QStringLiteral("DROP INDEX")),
                 QStringList({QStringLiteral("DROP INDEX \"vlm_tree_mdc_idx\""),
                              QStringLiteral("DROP INDEX \"vlm_tree_mvc_idx\"")}));
        QCOMPARE(indexes(local.path()), localBefore);
        QCOMPARE(indexes(remote.path()), remoteBefore);
        QCOMPARE(integrity(local.path()), QStringLiteral("ok"));
        QCOMPARE(integrity(remote.path()), QStringLiteral("ok"));
        // The rows were written through the set-aside indexes all the same.
        QCOMPARE(local.count(QStringLiteral("vlm_tree"), QStringLiteral("syid IS NULL OR mvc = 4294967295")), 0);
        QCOMPARE(remote.count(QStringLiteral("vlm_tree")), 15);
        QCOMPARE(vlmtest::readFile(local.path(), QStringLiteral("SELECT count(*) FROM vlm_tree INDEXED BY "
                                                                "vlm_tree_mdc_idx WHERE mdc IS NOT NULL AND mdc > 0")),
                 QVariant(15));

        trace.clear();
        local.topic(2)->setTitle(QStringLiteral("edited"));
        QVERIFY(merge(local, remote));
        QVERIFY(trace.startingWith(QStringLiteral("DROP INDEX")).isEmpty());
        QCOMPARE(indexes(local.path()), localBefore);
        QCOMPARE(integrity(local.path()), QStringLiteral("ok"));
    }

    // A read left part way through its rows on the connection: SQLite would
    // refuse the drop, so the rewrite runs through the indexes.
    void openReadKeepsIndexesInPlace()
    {
        vlmtest::ScriptedPrompter prompter;
        WriteDb local;
        WriteDb remote(local.dir.file(QStringLiteral("remote.n8d")));
        fill(local, remote);
        QVERIFY(local.load());
        QVERIFY(remote.load());
        const QString before = indexes(local.path());
        QSqlQuery pending(local.connection());
        QVERIFY(pending.exec(QStringLiteral("SELECT oid FROM vlm_tree ORDER BY oid")) && pending.next());
        vlmtest::MessageCapture cap;
        vlmtest::SqlTrace trace(local.connection());
        QVERIFY(merge(local, remote));
        QVERIFY(trace.startingWith(QStringLiteral("DROP INDEX")).isEmpty());
        QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join('\n')));
        QVERIFY(pending.next());
        pending.finish();
        QCOMPARE(indexes(local.path()), before);
        QCOMPARE(local.count(QStringLiteral("vlm_tree"), QStringLiteral("syid IS NULL")), 0);
    }

    // A failure after the indexes were set aside, in the same file's
    // write-back or in the other file's, rolls the whole merge back: the
    // file has its old rows and every index as it was.
    void failureRestoresIndexes_data()
    {
        QTest::addColumn<bool>("onLocal");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("table");
        QTest::newRow("local notes, during the rewrite") << true << "UPDATE" << "vlm_notes";
        QTest::newRow("local counter, after the rewrite") << true << "UPDATE" << "vlm_dbs";
        QTest::newRow("remote notes, after the local file") << false << "INSERT" << "vlm_notes";
    }
    void failureRestoresIndexes()
    {
        QFETCH(bool, onLocal);
        QFETCH(QString, event);
        QFETCH(QString, table);
        vlmtest::ScriptedPrompter prompter;
        WriteDb local;
        WriteDb remote(local.dir.file(QStringLiteral("remote.n8d")));
        fill(local, remote);
        (onLocal ? local : remote).failOn(event, table, QStringLiteral("1"));
        QVERIFY(local.load());
        QVERIFY(remote.load());
        const QString localBefore = indexes(local.path()), remoteBefore = indexes(remote.path());
        const QStringList rowsBefore = vlmtest::dumpFile(local.path());

        setOwnSettings(local);
        setOwnSettings(remote);
        vlmtest::SqlTrace trace(local.connection());
        QVERIFY(!merge(local, remote));
        QCOMPARE(trace.startingWith(QStringLiteral("DROP INDEX")).size(), 2);
        QCOMPARE(settings(local), QStringLiteral("1/-1234"));
        QCOMPARE(settings(remote), QStringLiteral("1/-1234"));
        QVERIFY(!dbp::inTransaction(local.connection()));
        QCOMPARE(indexes(local.path()), localBefore);
        QCOMPARE(indexes(remote.path()), remoteBefore);
        const QStringList rowsAfter = vlmtest::dumpFile(local.path());
        QVERIFY2(rowsAfter == rowsBefore, qPrintable(vlmtest::firstDifference(rowsBefore, rowsAfter)));
        QCOMPARE(integrity(local.path()), QStringLiteral("ok"));
        QCOMPARE(integrity(remote.path()), QStringLiteral("ok"));
        QCOMPARE(remote.count(QStringLiteral("vlm_tree"), QStringLiteral("oid > 1")), 0);
    }

    // Set aside outside the merge: refused without a transaction; dropped
    // and never restored, the open unit cannot be committed.
    void unrestoredIndexesFailTheUnit()
    {
        WriteDb d;
        const QString before = indexes(d.path());
        {
            vlmtest::MessageCapture cap;
            dbp::BulkIndexes aside(d.connection());
            QVERIFY(!aside.setAside(QStringLiteral("vlm_tree"), {QStringLiteral("mdc")}));
            QVERIFY(cap.contains(QStringLiteral("indexes are set aside only inside a transaction")));
        }
        dbp::SqlTransaction unit(d.connection());
        QVERIFY(unit.isActive());
        {
            dbp::BulkIndexes aside(d.connection());
            QVERIFY(aside.setAside(QStringLiteral("vlm_notes"), {QStringLiteral("oid"), QStringLiteral("mvc")}));
            QCOMPARE(aside.names(), QStringList({QStringLiteral("vlm_notes_mvc_idx"), QStringLiteral("vlm_oid_idx")}));
        }
        vlmtest::MessageCapture cap;
        QVERIFY(!unit.commit());
        QCOMPARE(indexes(d.path()), before);
        QCOMPARE(d.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='vlm_oid_idx'")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TstBulkIndexes)
#include "tst_bulk_indexes.moc"
