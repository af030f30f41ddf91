// A database's own settings: typed rows in vlm_config on real SQLite files,
// the in-memory values loaded from the data database, and their setters.
#include "datadb.h"
#include "db/app-settings.h"
#include "db/db-config.h"
#include "db/dbp-lifecycle.h"
#include "db/vlm-db-schema.h"
#include "db/vlm-db.h"
#include "testsupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// One database file with the full schema (or none at all).
class ConfigDb {
public:
    // Each instance registers its own connection under a fresh name, "cfg-1", then "cfg-2" and so
    // on, so a test can hold two files open side by side. With withTable false the file is opened
    // but no schema is made, which lets a test see how statements fail without the settings table.
    ConfigDb(const QString& path, bool withTable = true)
        : m_name(QStringLiteral("cfg-%1").arg(++s_count))
    {
        m_vlm.connection() = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db().setDatabaseName(path);
        db().open();
        vlmtest::MessageCapture quiet; // the new file's version line
        // The schema is made only after open() because it needs a live connection. A failure ends
        // the whole run through qFatal, since no later check would mean anything without the
        // table.
        if (withTable && !dbp::verifySchema(db()))
            qFatal("schema not made");
    }
    ~ConfigDb()
    {
        db().close();
        // The member handle has to let go of the connection before removeDatabase() is called. Qt
        // warns that the connection is still in use if a QSqlDatabase copy of it is alive at that
        // point.
        db() = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    VlmDB& vlm() { return m_vlm; }
    QSqlDatabase& db() { return m_vlm.connection(); }

    // Runs one statement that needs no result, such as a DELETE or DROP behind the back of
    // DbConfig. An SQL error aborts the run with the driver's text.
    void exec(const QString& sql)
    {
        QSqlQuery q(db());
        if (!q.exec(sql))
            qFatal("%s", qPrintable(q.lastError().text()));
    }
    // Inserts a row as another program might have left it.
    void put(const QString& name, const QString& value)
    {
        QSqlQuery q(db());
        q.prepare("INSERT INTO vlm_config(name, value) VALUES(?, ?)");
        q.addBindValue(name);
        q.addBindValue(value);
        QVERIFY(q.exec());
    }
    // The stored text of the name (null when there is no row).
    QString raw(const QString& name)
    {
        // Reads the table with a query of its own instead of DbConfig::stringValue(), so the
        // stored text can be checked independently of the reader under test.
        QSqlQuery q(db());
        q.prepare("SELECT value FROM vlm_config WHERE name = ?");
        q.addBindValue(name);
        q.exec();
        return q.next() ? q.value(0).toString() : QString();
    }
    // Counts the rows of one name, or of the whole table when the name is null. The test is
    // isNull(), not isEmpty(), so an empty but non-null name is looked up as a name. A query that
    // yields no row gives -1, which cannot be confused with a count of 0.
    int rows(const QString& name = QString())
    {
        QSqlQuery q(db());
        q.prepare(name.isNull() ? "SELECT count(*) FROM vlm_config" : "SELECT count(*) FROM vlm_config WHERE name = ?");
        if (!name.isNull())
            q.addBindValue(name);
        q.exec();
        return q.next() ? q.value(0).toInt() : -1;
    }

private:
    // Only ever counts up, so a connection name is not used again within the process, even after
    // its ConfigDb is gone.
    static int s_count;
    QString m_name;
    VlmDB m_vlm;
};
int ConfigDb::s_count = 0;

// Opens the file as the data database the way the program does (which loads
// its settings) for the fixture's life.
struct DataDbScope : vlmtest::DataDbScope {
    // Passes on the file path, not the connection, so the ConfigDb handle stays separate and can
    // be used to look at what the setters wrote to the file.
    explicit DataDbScope(ConfigDb& d) : vlmtest::DataDbScope(d.db().databaseName()) {}
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The values of DbConfig are static and outlive a single test, which is why
// they are reset between tests.
class DbConfigTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and before each data row, so values loaded or set by one case
    // don't leak into the next.
    void init() { DbConfig::resetValues(); }

    void storedTextOfEachForm_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("asInt");
        QTest::newRow("signed -1") << "int" << "-1" << "-1" << -1;
        // An unsigned value is stored as its 32-bit pattern: -1 becomes 4294967296 - 1 =
        // 4294967295, and -7 in the next row becomes 4294967289. intValue() turns them back into
        // -1 and -7.
        QTest::newRow("unsigned -1") << "uint" << "-1" << "4294967295" << -1;
        QTest::newRow("unsigned -7") << "uint" << "-7" << "4294967289" << -7;
        QTest::newRow("unsigned 42") << "uint" << "42" << "42" << 42;
        // Reals are kept to six significant digits, so 12.3456789 is stored as 12.3457. That text
        // is not a whole number, hence 0 from intValue(), while "11" below reads as 11.
        QTest::newRow("real 6 digits") << "real" << "12.3456789" << "12.3457" << 0;
        QTest::newRow("real small") << "real" << "0.0000001" << "1e-07" << 0;
        QTest::newRow("real whole") << "real" << "11" << "11" << 11;
        // The quotes and the semicolon must come back unchanged, which shows that the value is
        // stored as data and not run as part of the statement.
        QTest::newRow("text with quotes") << "text" << "it's \"x\"; DROP TABLE vlm_config; --"
                                          << "it's \"x\"; DROP TABLE vlm_config; --" << 0;
        // The blanks stay in the stored text yet do not stop the number from being read:
        // 4294967294 is 2 below 4294967296 and gives -2.
        QTest::newRow("text number") << "text" << " 4294967294 " << " 4294967294 " << -2;
        // Wider than 32 bits: 6442450943 - 4294967296 = 2147483647, so only the low 32 bits count.
        QTest::newRow("text wide") << "text" << "6442450943" << "6442450943" << 2147483647;
    }

    void storedTextOfEachForm()
    {
        QFETCH(QString, form);
        QFETCH(QString, given);
        QFETCH(QString, stored);
        QFETCH(int, asInt);
        // Locals are destroyed in reverse order, so the connection made from this root is closed
        // before the root itself goes. The other tests keep the same order.
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        // The form column picks the setValue() overload. For "uint" the text is parsed as signed
        // first and then cast, which is how "-7" reaches the call as 4294967289.
        if (form == "int")
            DbConfig::setValue(d.db(), "k", given.toInt());
        else if (form == "uint")
            DbConfig::setValue(d.db(), "k", quint32(given.toInt()));
        else if (form == "real")
            DbConfig::setValue(d.db(), "k", given.toDouble());
        else
            DbConfig::setValue(d.db(), "k", given);
        QCOMPARE(d.raw("k"), stored);
        QCOMPARE(DbConfig::stringValue(d.db(), "k", "none"), stored);
        QCOMPARE(DbConfig::intValue(d.db(), "k", 99), asInt);
        QCOMPARE(d.rows(), 1);
    }

    void keyWrittenTwiceKeepsOneRow()
    {
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        DbConfig::setValue(d.db(), "font-family", QString("Serif"));
        DbConfig::setValue(d.db(), "font-family", QString("Sans"));
        DbConfig::setValue(d.db(), "nlayout", 3);
        // The second write changes the type as well as the value, and must still replace the row
        // written as a signed 3.
        DbConfig::setValue(d.db(), "nlayout", quint32(-1));
        QCOMPARE(d.rows("font-family"), 1);
        QCOMPARE(d.raw("font-family"), QString("Sans"));
        QCOMPARE(d.rows("nlayout"), 1);
        QCOMPARE(d.raw("nlayout"), QString("4294967295"));

        DataDbScope data(d);
        DbConfig::setRootGConfigId(4);
        DbConfig::setRootGConfigId(5);
        DbConfig::setCurrOid(8);
        DbConfig::setCurrOid(9);
        QCOMPARE(d.rows("root-gconfigid"), 1);
        QCOMPARE(d.rows("curr-oid"), 1);
        // The four are font-family, nlayout, root-gconfigid and curr-oid, so opening the data
        // database added no settings rows of its own.
        QCOMPARE(d.rows(), 4);
    }

    void readingMissingRowsGivesDefault()
    {
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        d.put("curr-oid", QString()); // a row with an empty value
        QCOMPARE(DbConfig::intValue(d.db(), "nothing", -5), -5);
        QCOMPARE(DbConfig::stringValue(d.db(), "nothing", "dflt"), QString("dflt"));
        // The default is for a missing row only. A row that is there but empty counts as found and
        // reads as 0 or as empty text.
        QCOMPARE(DbConfig::intValue(d.db(), "curr-oid", -5), 0);
        QCOMPARE(DbConfig::stringValue(d.db(), "curr-oid", "dflt"), QString(""));
    }

    void loadCopiesKnownKeys()
    {
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        d.put("outline-root-label", "3");
        d.put("root-gconfigid", "12");
        d.put("CURR-OID", "4294967294"); // letter case ignored
        d.put("curr-hoisted", "17");
        d.put("dest-proj", "-1");
        d.put("dest-topic", "21");
        d.put("main-policy", "9");
        d.put("Nlayout", "2");
        // Of the five card rows only the 17 survives the load: 0 and 4294967295 (that is, -1) are
        // no usable ids, and index 4 is out of range.
        d.put("nlayout-id-0", "0");
        d.put("nlayout-id-1", "4294967295");
        d.put("nlayout-id-2", "17");
        d.put("nlayout-id-3", "0");
        d.put("nlayout-id-4", "33"); // beyond the four cards
        d.put("other", "5");
        DataDbScope data(d);
        QCOMPARE(DbConfig::outlineRootLabel(), 3);
        QCOMPARE(DbConfig::rootGConfigId(), 12);
        QCOMPARE(DbConfig::currOid(), -2);
        QCOMPARE(DbConfig::currHoisted(), 17);
        QCOMPARE(DbConfig::destProject(), -1);
        QCOMPARE(DbConfig::destTopic(), 21);
        QCOMPARE(DbConfig::mainPolicy(), 9);
        QCOMPARE(DbConfig::nlayout(), 2);
        QCOMPARE(DbConfig::nlayoutIds(), QList<int>{17});
        // The readers compare names exactly.
        QCOMPARE(DbConfig::intValue(d.db(), "curr-oid", -1), -1);

        // A second load does not pile up card ids.
        DbConfig::load();
        QCOMPARE(DbConfig::nlayoutIds(), QList<int>{17});
    }

    void loadWithoutDataDatabase()
    {
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        d.put("curr-oid", "5");
        DataDbScope data(d);
        // Gives memory a value to lose. The load after the close must report its error and leave 6
        // and the loaded 5 alone, so it may not reset the values before it has found the database.
        DbConfig::setNlayout(6);
        dbp::closeDataDB(true);
        vlmtest::MessageCapture log;
        DbConfig::load();
        QCOMPARE(log.errors().size(), 1);
        QVERIFY(log.errors().first().endsWith(":expected owner"));
        QCOMPARE(DbConfig::currOid(), 5);
        QCOMPARE(DbConfig::nlayout(), 6);
    }

    // Nothing of the database open before survives the load of the next.
    void switchingDatabasesResetsValues()
    {
        vlmtest::TempDataRoot root;
        ConfigDb a(root.file("a.n8d"));
        ConfigDb b(root.file("b.n8d"));
        a.put("curr-oid", "4");
        a.put("curr-hoisted", "3");
        a.put("dest-proj", "5");
        a.put("dest-topic", "6");
        a.put("outline-root-label", "2");
        a.put("root-gconfigid", "7");
        a.put("main-policy", "8");
        a.put("nlayout", "1");
        a.put("nlayout-id-0", "44");
        {
            // The inner block ends the first scope before the second file is opened, so the two
            // are never the data database at once.
            DataDbScope data(a);
            QCOMPARE(DbConfig::currHoisted(), 3);
            QCOMPARE(DbConfig::mainPolicy(), 8);
        }
        // The second file has no settings rows, so the checks below see the plain defaults: -1
        // throughout, no card ids, and 1 for the main policy. Had the 4 of the first file stayed
        // in memory, setCurrOid(4) would count as no change and write nothing here.
        DataDbScope data(b);
        QCOMPARE(DbConfig::currOid(), -1);
        QCOMPARE(DbConfig::currHoisted(), -1);
        QCOMPARE(DbConfig::destProject(), -1);
        QCOMPARE(DbConfig::destTopic(), -1);
        QCOMPARE(DbConfig::outlineRootLabel(), -1);
        QCOMPARE(DbConfig::rootGConfigId(), -1);
        QCOMPARE(DbConfig::mainPolicy(), 1);
        QCOMPARE(DbConfig::nlayout(), -1);
        QVERIFY(DbConfig::nlayoutIds().isEmpty());

        // The same item id as in the first database is still written here.
        DbConfig::setCurrOid(4);
        QCOMPARE(b.raw("curr-oid"), QString("4"));
        QCOMPARE(a.raw("curr-oid"), QString("4"));
    }

    void changeOnlySetters()
    {
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        DataDbScope data(d);
        DbConfig::setCurrOid(-1); // equal to memory: nothing written
        DbConfig::setCurrHoisted(-1);
        DbConfig::setDestProject(-1);
        QCOMPARE(d.rows(), 0);

        DbConfig::setCurrOid(5);
        DbConfig::setCurrOid(-1);
        // Going back to -1 is a change from 5, so it is written as a row of its own value and not
        // by deleting the row.
        QCOMPARE(d.raw("curr-oid"), QString("4294967295"));
        DbConfig::setCurrHoisted(12);
        DbConfig::setDestProject(13);
        QCOMPARE(d.raw("curr-hoisted"), QString("12"));
        QCOMPARE(d.raw("dest-proj"), QString("13"));
        // Empties the table without DbConfig knowing. Memory still holds 12, so setting 12 again
        // must leave the table empty, which proves that the comparison is with memory and not with
        // the stored row.
        d.exec("DELETE FROM vlm_config");
        DbConfig::setCurrHoisted(12);
        QCOMPARE(d.rows(), 0);

        DbConfig::load();
        QCOMPARE(DbConfig::currOid(), -1);
        // The load brings 12 back to -1 although no row says so: values without a row return to
        // their default.
        QCOMPARE(DbConfig::currHoisted(), -1);
    }

    // Policies 1, 8, 9 and 11 are kept as given, and the other values tried here fall back to 1.
    void mainPolicy_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("kept");
        QTest::newRow("classic") << 1 << 1;
        QTest::newRow("note") << 8 << 8;
        QTest::newRow("index cards") << 9 << 9;
        QTest::newRow("plan table") << 11 << 11;
        QTest::newRow("by date") << 5 << 1;
        QTest::newRow("unknown") << -1 << 1;
        QTest::newRow("gantt") << 12 << 1;
    }

    // The value in memory follows what is written (and both follow the
    // four policies that can be restored).
    void mainPolicy()
    {
        QFETCH(int, given);
        QFETCH(int, kept);
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        d.put("main-policy", QString::number(given));
        DataDbScope data(d);
        QCOMPARE(DbConfig::mainPolicy(), kept);
        // Moves memory to 9 first, so that setting the given value is a real change in all rows
        // but the one for 9. With 5, for instance, the load gives 1, this gives 9, and the next
        // call gives 1 both in memory and in the table.
        DbConfig::setMainPolicy(9);
        QCOMPARE(DbConfig::mainPolicy(), 9);
        DbConfig::setMainPolicy(given);
        QCOMPARE(DbConfig::mainPolicy(), kept);
        QCOMPARE(d.raw("main-policy"), QString::number(kept));
        DbConfig::load();
        QCOMPARE(DbConfig::mainPolicy(), kept);
    }

    void cardAndPopupIds()
    {
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        DataDbScope data(d);
        DbConfig::setNlayout(3);
        DbConfig::setNlayoutId(0, 17);
        DbConfig::setNlayoutId(3, -1);
        DbConfig::setPopupId(7, 99);
        // setNlayoutId() does not touch the list in memory. The ids show up there only after the
        // load() at the end of the test, which also drops the -1 of card 3.
        QVERIFY(DbConfig::nlayoutIds().isEmpty()); // written only
        QCOMPARE(d.raw("nlayout"), QString("3"));
        QCOMPARE(d.raw("nlayout-id-0"), QString("17"));
        QCOMPARE(d.raw("nlayout-id-3"), QString("4294967295"));
        QCOMPARE(d.raw("popup-id-7"), QString("99"));
        {
            vlmtest::MessageCapture log;
            // The indexes just outside both ends: cards go from 0 to 3 and popups from 0 to 7.
            // Each bad call logs one message and stores nothing, so the row count below stays at
            // the four valid writes.
            DbConfig::setNlayoutId(4, 1);
            DbConfig::setNlayoutId(-1, 1);
            DbConfig::setPopupId(8, 1);
            DbConfig::setPopupId(-2, 1);
            QCOMPARE(log.count("invalid nlayout index"), 2);
            QCOMPARE(log.count("invalid popup index"), 2);
        }
        QCOMPARE(d.rows(), 4);
        DbConfig::load();
        QCOMPARE(DbConfig::nlayout(), 3);
        QCOMPARE(DbConfig::nlayoutIds(), QList<int>{17});
    }

    void moveDestinations()
    {
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        DataDbScope data(d);
        // Without a row the destination reads as -1, the same as one that was stored as -1.
        QCOMPARE(DbConfig::moveDestination(0), -1);
        DbConfig::setMoveDestination(0, 42);
        DbConfig::setMoveDestination(1, -1);
        DbConfig::setMoveDestination(0, 43);
        QCOMPARE(DbConfig::moveDestination(0), 43);
        QCOMPARE(DbConfig::moveDestination(1), -1);
        QCOMPARE(d.raw("move-dest-1"), QString("4294967295"));
        QCOMPARE(d.rows(), 2);
    }

    void closedConnection()
    {
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        d.db().close();
        vlmtest::MessageCapture log;
        DbConfig::setValue(d.db(), "nlayout", 7);
        QCOMPARE(log.errors().size(), 1);
        QVERIFY(log.errors().first().endsWith(":expected open DB nlayout 7"));

        // In-memory setters keep the value when no database is there.
        log.clear();
        // No data database was opened in this test, so the write behind the setter fails with a
        // message, but only after or beside the change in memory, which must hold.
        DbConfig::setCurrOid(31);
        QCOMPARE(DbConfig::currOid(), 31);
        QVERIFY(log.errors().first().endsWith(":expected open DB curr-oid 31"));
    }

    // Password rows never reach the run log.
    void passwordValuesNotLogged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("db-pwd") << "db-pwd";
        QTest::newRow("db-pwd-hint") << "db-pwd-hint";
        QTest::newRow("db-pwd-ROA") << "db-pwd-ROA";
        QTest::newRow("upper case") << "DB-PWD";
    }

    void passwordValuesNotLogged()
    {
        QFETCH(QString, name);
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"));
        // The closed connection forces the error path that prints name and value for ordinary
        // settings, as in "nlayout 7". For these names the value has to be left out while the name
        // is still logged.
        d.db().close();
        vlmtest::MessageCapture log;
        DbConfig::setValue(d.db(), name, QString("s3cr3t-value"));
        QCOMPARE(log.errors().size(), 1);
        QVERIFY(log.errors().first().contains("expected open DB " + name));
        // Searches all captured lines, not just the errors, so a value leaking through a lesser
        // message would fail too.
        QVERIFY(!log.lines().join('\n').contains("s3cr3t"));
    }

    void failingStatementIsReported()
    {
        vlmtest::TempDataRoot root;
        ConfigDb d(root.file("a.n8d"), false); // no settings table
        vlmtest::MessageCapture log;
        DbConfig::setValue(d.db(), "nlayout", 1);
        // A failing query is treated like a missing row: the caller gets its default of 8, and the
        // cause goes to the log.
        QCOMPARE(DbConfig::intValue(d.db(), "nlayout", 8), 8);
        QVERIFY(log.errors().size() >= 2);
        for (const QString& e : log.errors())
            QVERIFY2(e.contains("no such table: vlm_config"), qPrintable(e));

        // The open makes the missing tables (of a file that is a database:
        // an empty file is refused); a table lost afterwards is reported by
        // the next load.
        d.exec("PRAGMA user_version=1");
        DataDbScope data(d);
        // Dropped through the ConfigDb connection once the data database is open, because opening
        // it would make the table again.
        d.exec("DROP TABLE vlm_config");
        log.clear();
        DbConfig::load();
        QVERIFY(!log.errors().isEmpty());
        for (const QString& e : log.errors())
            QVERIFY2(e.contains("SELECT name, value FROM vlm_config"), qPrintable(e));
    }

    // The notes font also goes into the open data database.
    void notesFontRecordedInDatabase()
    {
        vlmtest::TempDataRoot root;
        AppSettings::load();
        ConfigDb d(root.file("a.n8d"));
        DataDbScope data(d);
        AppSettings::setFontFamily("DejaVu Sans");
        AppSettings::setFontSize(11.5);
        AppSettings::setFontSize(12.123456);
        QCOMPARE(d.raw("font-family"), QString("DejaVu Sans"));
        // Font sizes take the same six-digit form as other reals, so 12.123456 is stored as
        // 12.1235. It replaces the 11.5 written before, which leaves one row for the family and
        // one for the size.
        QCOMPARE(d.raw("font-size"), QString("12.1235"));
        QCOMPARE(d.rows(), 2);
    }

    // This process has no GUI: the one-row card preset still has a height.
    void oneRowCardWithoutGui()
    {
        QCOMPARE(AppSettings::cardSizePreset(0), QSize(200, 20));
    }
};

// Creates a QCoreApplication rather than a GUI one, which the card preset test above depends on.
// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(DbConfigTest)
#include "tst_db_config.moc"
