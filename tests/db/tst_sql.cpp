// SQL helpers: results of the one-value queries, the error report, binding.
#include "db/dbp-sql.h"
#include "dbfixture.h"
#include "testsupport.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace dbtest;

// The tests share one directory and keep apart by file name alone. A new test needs a name of its
// own, or its CREATE TABLE may meet a table that is already there.
class TstSql : public QObject {
    Q_OBJECT

private:
    // Made with the test object and deleted, files included, when that object is destroyed.
    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    void closedConnectionRunsNothing()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        SqlFile f(path("closed.db"));
        f.db().close();
        // The refusal is a log line without a box, unlike a failing statement on an open
        // connection, which also shows the detailed box.
        QVERIFY(!dbp::execSql(f.db(), QStringLiteral("CREATE TABLE t(a)")));
        QVERIFY(log.contains(QStringLiteral("Expected open DB")));
        QCOMPARE(prompter.asked().size(), 0);
    }

    void failedStatementIsReportedOnce()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        SqlFile f(path("fail.db"));
        const QString bad = QStringLiteral("INSERT INTO no_such_table VALUES(1)");
        QVERIFY(!dbp::execSql(f.db(), bad));
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 1);
        QCOMPARE(prompter.last().title, QStringLiteral("SQL VLM_ERROR"));
        QVERIFY(prompter.last().text.contains(QStringLiteral("no such table")));
        QVERIFY(prompter.last().text.contains(bad));
        // The box text carries SQLite's message, the statement and this closing mark, so the
        // checks look at its parts and do not fix the whole wording.
        QVERIFY(prompter.last().text.endsWith(QStringLiteral("\n---")));
        QVERIFY(!log.errors().isEmpty());

        // A run-time failure (constraint) also writes the checkSqlError line.
        f.exec(QStringLiteral("CREATE TABLE u(a INTEGER NOT NULL)"));
        // Emptied so that the line searched for below can only come from the second failure. The
        // prompter is not reset, which is why its count goes on to 2.
        log.clear();
        // The table exists and the statement is valid SQL; it fails while running, because of the
        // NOT NULL rule. The first statement could not even be prepared.
        QVERIFY(!dbp::execSql(f.db(), QStringLiteral("INSERT INTO u(a) VALUES(NULL)")));
        QVERIFY(log.contains(QStringLiteral("SQL-VLM_ERROR")));
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 2);
    }

    void twoStatementsInOneTextAreRefused()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        SqlFile f(path("multi.db"));
        f.exec(QStringLiteral("CREATE TABLE t(a)"));
        // If the text were run piece by piece, t would be dropped. The table still being there
        // shows that the second statement was not executed.
        QVERIFY(!dbp::execSql(f.db(), QStringLiteral("INSERT INTO t VALUES(1); DROP TABLE t")));
        QVERIFY(dbp::tableExists(f.db(), QStringLiteral("t")));
    }

    void boundTextIsStoredAsItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("injection") << QStringLiteral("x'); DROP TABLE vlm_tree; --");
        QTest::newRow("quotes") << QStringLiteral("it's \"quoted\" ''; ;; --");
        // "%1" would be changed if the text went through arg(), and "?" would count as a
        // placeholder if it were pasted into the statement.
        QTest::newRow("unicode") << QStringLiteral("Grüße – 日本 \\ %1 ?");
        // Built from "" so that it is empty but not null. A null text would be bound as NULL, and
        // title=? matches no NULL.
        QTest::newRow("empty") << QString(QLatin1String(""));
    }
    void boundTextIsStoredAsItIs()
    {
        QFETCH(QString, text);
        vlmtest::ScriptedPrompter prompter;
        SqlFile f(path("bind.db"));
        // All data rows use the same bind.db, so the table may exist already, and the DELETE
        // clears the row with oid 5 that the previous run left.
        f.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS vlm_tree(oid INTEGER PRIMARY KEY, title TEXT)"));
        f.exec(QStringLiteral("DELETE FROM vlm_tree"));
        QVERIFY(dbp::execSql(f.db(), QStringLiteral("INSERT INTO vlm_tree(oid, title) VALUES(5, ?)"), {text}));
        QCOMPARE(dbp::queryString(QStringLiteral("SELECT title FROM vlm_tree WHERE title=?"), {text}, f.db()), text);
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_tree"), f.db()), 1);
        QVERIFY(dbp::tableExists(f.db(), QStringLiteral("vlm_tree")));
        QCOMPARE(prompter.asked().size(), 0);
    }

    // Inside a bulk unit the writes run on statements prepared once: the
    // values are stored as the driver stores them (a null text as NULL, an
    // empty one as text, numbers with full precision, bytes as a blob), a
    // failure is reported the same way, and two statements in one text are
    // refused.
    void bulkUnitWrites()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        SqlFile f(path("bulk.db"));
        f.exec(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY, s TEXT, n INTEGER NOT NULL, d REAL, b BLOB)"));
        const QString insert = QStringLiteral("INSERT INTO t(s, n, d, b) VALUES(?, ?, ?, ?)");
        {
            // The cache object marks the bulk unit: while it lives, execCached and execSql on this
            // connection use its prepared statements. Its block ends before the results are read
            // back.
            dbp::StatementCache cache(f.db());
            QVariant id;
            // The values are chosen to show losses: 0.1 + 0.2 needs 17 digits and would come back
            // as 0.3 after rounding to 15, and the explicit length 3 keeps the zero byte and the b
            // behind it.
            QVERIFY(dbp::execCached(f.db(), insert, {QString(), dbp::sqlU32(-1), 0.1 + 0.2, QByteArray("a\0b", 3)}, &id));
            QCOMPARE(id.toLongLong(), 1);
            QVERIFY(dbp::execCached(f.db(), insert, {QString(QLatin1String("")), 7, 1e300, QVariant()}, &id));
            QCOMPARE(id.toLongLong(), 2);
            // The same text through execSql, to show that it binds like execCached. 1 << 40 is
            // 1099511627776, too large for 32 bits.
            QVERIFY(dbp::execSql(f.db(), insert, {QStringLiteral("Grüße – 日本"), qint64(1) << 40, -2.5, QByteArray()}));
            // An empty QVariant is bound as NULL, which the NOT NULL column n refuses when the
            // statement runs.
            QVERIFY(!dbp::execSql(f.db(), insert, {QStringLiteral("no number"), QVariant(), 0.0, QVariant()}));
            QCOMPARE(log.count(QStringLiteral("SQL-VLM_ERROR ") + insert), 1);
            QCOMPARE(prompter.count(QStringLiteral("detailed")), 1);
            QVERIFY(prompter.last().text.contains(QStringLiteral("NOT NULL")));
            QVERIFY(!dbp::execSql(f.db(), QStringLiteral("DELETE FROM t WHERE s=?; DROP TABLE t"), {QStringLiteral("x")}));
            QCOMPARE(prompter.count(QStringLiteral("detailed")), 2);
        }
        QVERIFY(dbp::tableExists(f.db(), QStringLiteral("t")));
        QSqlQuery q(f.db());
        QVERIFY(q.exec(QStringLiteral("SELECT s, typeof(s), n, d, b, typeof(b) FROM t ORDER BY k")));
        QVERIFY(q.next());
        QVERIFY(q.value(0).isNull());
        // sqlU32(-1) is stored as the unsigned 4294967295, that is 2^32 - 1, and not as -1.
        QCOMPARE(q.value(2).toLongLong(), 4294967295ll);
        QCOMPARE(q.value(3).toDouble(), 0.1 + 0.2);
        QCOMPARE(q.value(4).toByteArray(), QByteArray("a\0b", 3));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QStringLiteral("text"));
        QCOMPARE(q.value(3).toDouble(), 1e300);
        QCOMPARE(q.value(5).toString(), QStringLiteral("null"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Grüße – 日本"));
        QCOMPARE(q.value(2).toLongLong(), qint64(1) << 40);
        // Three rows in all: the refused insert left nothing behind, and the prepared statement
        // stayed usable without repeating an earlier row.
        QVERIFY(!q.next());
    }

    void oneValueQueries()
    {
        vlmtest::ScriptedPrompter prompter;
        SqlFile f(path("values.db"));
        f.exec(QStringLiteral("CREATE TABLE t(a INTEGER, s TEXT)"));
        f.exec(QStringLiteral("INSERT INTO t VALUES(NULL, NULL)"));
        f.exec(QStringLiteral("INSERT INTO t VALUES(4294967295, 'x')"));
        bool ok = false;
        // No row and a NULL value both give 0 with ok set. Only a query that fails clears ok, so a
        // caller who must tell 0 from an error has to pass it.
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT a FROM t WHERE 0"), f.db(), &ok), 0);
        QVERIFY(ok);
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT a FROM t WHERE a IS NULL"), f.db(), &ok), 0);
        QVERIFY(ok);
        // Stored unsigned, read back as the program's -1.
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT a FROM t WHERE s='x'"), f.db()), -1);
        // The column holds 4294967295, which SQLite does not treat as equal to -1. The search
        // finds the row only because sqlId writes the id in the stored form; without a match the
        // result would be 0.
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT a FROM t WHERE a=") + dbp::sqlId(-1), f.db()), -1);

        const QString none = dbp::queryString(QStringLiteral("SELECT s FROM t WHERE 0"), f.db());
        // A null string is reserved for a failed query, as checked below, so "nothing found" and a
        // stored NULL come back empty but not null.
        QVERIFY(none.isEmpty() && !none.isNull());
        const QString nullValue = dbp::queryString(QStringLiteral("SELECT s FROM t WHERE a IS NULL"), f.db());
        QVERIFY(nullValue.isEmpty() && !nullValue.isNull());
        QCOMPARE(prompter.asked().size(), 0);

        vlmtest::MessageCapture log;
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT nope FROM t"), f.db(), &ok), 0);
        QVERIFY(!ok);
        QVERIFY(dbp::queryString(QStringLiteral("SELECT nope FROM t"), f.db()).isNull());
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 2);
    }

    void tablesAndColumns()
    {
        vlmtest::ScriptedPrompter prompter;
        SqlFile f(path("tables.db"));
        f.exec(QStringLiteral("CREATE TABLE vlm_x(a INTEGER, \"b c\" TEXT)"));
        QVERIFY(dbp::tableExists(f.db(), QStringLiteral("vlm_x")));
        QVERIFY(!dbp::tableExists(f.db(), QStringLiteral("vlm_y")));
        // Pasted into a quoted comparison, this name would make the condition true for every
        // table; taken as a value it matches none.
        QVERIFY(!dbp::tableExists(f.db(), QStringLiteral("x' OR '1'='1")));
        QSet<QString> cols;
        QVERIFY(dbp::loadTableColumns(f.db(), QStringLiteral("vlm_x"), cols));
        QCOMPARE(cols, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b c")}));
        // A hostile name is quoted as an identifier, never run.
        cols.clear();
        // An unknown table counts as success with no columns, so a caller has to look at the set,
        // and not at the return value, to learn that a table is missing.
        QVERIFY(dbp::loadTableColumns(f.db(), QStringLiteral("vlm_x); DROP TABLE vlm_x; --"), cols));
        QVERIFY(cols.isEmpty());
        QVERIFY(dbp::tableExists(f.db(), QStringLiteral("vlm_x")));
        QCOMPARE(prompter.asked().size(), 0);
    }

    void largestStoredCounter()
    {
        vlmtest::ScriptedPrompter prompter;
        SqlFile f(path("counters.db"));
        for (const char* t : {"vlm_tree", "vlm_notes", "vlm_images"})
            f.exec(QStringLiteral("CREATE TABLE %1(mdc INTEGER, mvc INTEGER)").arg(QLatin1String(t)));
        for (const char* t : {"vlm_prj_details", "vlm_dlinks", "vlm_prj", "vlm_words"})
            f.exec(QStringLiteral("CREATE TABLE %1(mdc INTEGER)").arg(QLatin1String(t)));
        // Tables without rows give 0, whereas a failed read gives -1, as the end of this test
        // shows.
        QCOMPARE(dbp::largestStoredCounter(f.db()), 0);

        f.exec(QStringLiteral("INSERT INTO vlm_tree VALUES(7, 9)"));
        f.exec(QStringLiteral("INSERT INTO vlm_notes VALUES(3, 12)"));
        // The maximum runs over both columns and across tables: of 7, 9, 3 and 12 it is 12.
        QCOMPARE(dbp::largestStoredCounter(f.db()), 12);
        f.exec(QStringLiteral("INSERT INTO vlm_dlinks VALUES(15)"));
        QCOMPARE(dbp::largestStoredCounter(f.db()), 15);
        // The NULL in mvc is passed over and does not hide the 20 beside it.
        f.exec(QStringLiteral("INSERT INTO vlm_images VALUES(20, NULL)"));
        QCOMPARE(dbp::largestStoredCounter(f.db()), 20);
        // Unset counters (stored unsigned or signed) hide nothing.
        f.exec(QStringLiteral("INSERT INTO vlm_tree VALUES(4294967295, 4294967295)"));
        f.exec(QStringLiteral("INSERT INTO vlm_prj VALUES(-1)"));
        f.exec(QStringLiteral("INSERT INTO vlm_prj_details VALUES(4294967295)"));
        // Read as plain numbers, 4294967295 would be the largest. Both forms of -1 are left out,
        // so 20 stands.
        QCOMPARE(dbp::largestStoredCounter(f.db()), 20);
        // The word tables take no part.
        f.exec(QStringLiteral("INSERT INTO vlm_words VALUES(500)"));
        QCOMPARE(dbp::largestStoredCounter(f.db()), 20);
        QCOMPARE(prompter.asked().size(), 0);

        vlmtest::MessageCapture log;
        f.exec(QStringLiteral("DROP TABLE vlm_images"));
        // One missing table fails the whole result, although the others still hold values; a
        // maximum over part of the tables could be too low.
        QCOMPARE(dbp::largestStoredCounter(f.db()), -1);
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 1);
    }

    void batchErrorLine()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        SqlFile f(path("batch.db"));
        f.exec(QStringLiteral("CREATE TABLE t(a INTEGER UNIQUE)"));
        QSqlQuery q(f.db());
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO t(a) VALUES(?)")));
        // The list is one column with three rows. The test does not run the batch itself:
        // checkSqlBatchError executes it and then reports.
        q.addBindValue(QVariantList{1, 2, 3});
        QVERIFY(dbp::checkSqlBatchError(q));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO t(a) VALUES(?)")));
        // The second 4 breaks the UNIQUE rule, so this batch fails in its second row.
        q.addBindValue(QVariantList{4, 4});
        QVERIFY(!dbp::checkSqlBatchError(q));
        QCOMPARE(log.count(QStringLiteral("SQL-VLM_ERROR INSERT INTO t(a) VALUES(?)")), 1);
        // A batch failure is written to the log once and shows no box, unlike a failure in
        // execSql, so a caller who wants to tell the user must act on the returned false.
        QCOMPARE(prompter.asked().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TstSql)
#include "tst_sql.moc"
