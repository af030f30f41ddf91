// Schema creation, version upgrade and refusal of files that are not ours.
#include "db/dbp-sql.h"
#include "db/vlm-db-schema.h"
#include "dbfixture.h"
#include "testsupport.h"

#include "frame/prompter.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace dbtest;

namespace {

using Columns = QList<QPair<QString, QString>>;

// Each spec is cut at its first blank, so "title VARCHAR(255)" becomes the pair ("title",
// "VARCHAR(255)"). A spec without a blank gives indexOf -1, and left(-1) and mid(0) then both
// return the whole text, so name and type would come out the same.
Columns cols(std::initializer_list<const char*> spec)
{
    // "name type" pairs; the type may hold a blank-free "(n)".
    Columns out;
    for (const char* s : spec) {
        const QString t = QLatin1String(s);
        const int sp = t.indexOf(QLatin1Char(' '));
        out << qMakePair(t.left(sp), t.mid(sp + 1));
    }
    return out;
}

// The columns of a current file, as a reader of the stored files expects.
const QMap<QString, Columns>& currentSchema()
{
    // Built on the first call and kept until exit, so callers may hold the reference and iterators
    // into it. Column order inside a list matters: newFileGetsTheWholeSchema compares it as a list
    // with what tableInfo returns. The types are those of a newly created file; an upgraded one
    // may differ, as vlm_tree.color is NUMERIC(1) here but INTEGER in kUpgradable.
    static const QMap<QString, Columns> s = {
        {"vlm_version", cols({"version_id INTEGER", "version_num NUMERIC"})},
        {"vlm_tree",
         cols({"oid INTEGER", "pid INTEGER", "pindex INTEGER", "otype NUMERIC(1)", "subtype NUMERIC",
               "is_expanded NUMERIC(1)", "title VARCHAR(255)", "todo NUMERIC(1)", "todo_done NUMERIC(1)",
               "hotspot NUMERIC(1)", "color NUMERIC(1)", "retired NUMERIC(1)", "font_attr NUMERIC(1)", "syid TEXT",
               "mdc INTEGER", "mvc INTEGER", "outline_label INTEGER", "mod_time INTEGER", "gconfig INTEGER",
               "pgeometry INTEGER"})},
        {"vlm_notes",
         cols({"nid INTEGER", "oid INTEGER", "nindex NUMERIC(1)", "image_id INTEGER", "note_text TEXT",
               "note_plain_text TEXT", "syid TEXT", "mdc INTEGER", "mvc INTEGER", "mod_time INTEGER"})},
        {"vlm_dbs", cols({"db_id INTEGER", "oid INTEGER", "mdc INTEGER", "rdb_string VARCHAR(64)"})},
        {"vlm_dbh",
         cols({"db_oid INTEGER", "synced_db_id INTEGER", "synced_mdc INTEGER", "last_sync_time INTEGER"})},
        {"vlm_images",
         cols({"im_id INTEGER", "oid INTEGER", "imindex NUMERIC(1)", "file_name VARCHAR(128)",
               "source_ref VARCHAR(256)", "syid TEXT", "mdc INTEGER", "mvc INTEGER", "mod_time INTEGER"})},
        {"vlm_config", cols({"config_id INTEGER", "name VARCHAR(255)", "value TEXT"})},
        {"vlm_dlinks", cols({"dlid INTEGER", "oid INTEGER", "depend_oid INTEGER", "syid TEXT", "mdc INTEGER"})},
        {"vlm_prj", cols({"oid INTEGER", "start_time INTEGER", "budget REAL", "mdc INTEGER"})},
        {"vlm_prj_details", cols({"oid INTEGER", "duration REAL", "cost REAL", "mdc INTEGER"})},
        {"vlm_cprj", cols({"oid INTEGER", "sync_time INTEGER", "path TEXT", "mdc INTEGER", "files_filter TEXT"})},
        {"vlm_wgroups",
         cols({"wgid INTEGER", "gname TEXT", "color NUMERIC(1)", "font_attr NUMERIC(1)", "active NUMERIC(1)",
               "syid TEXT", "mdc INTEGER"})},
        {"vlm_words",
         cols({"wid INTEGER", "wgid INTEGER", "word TEXT", "context TEXT", "translation TEXT", "syid TEXT",
               "mdc INTEGER", "mvc INTEGER"})},
    };
    return s;
}

// One expected ALTER. A file gains the column when its stored version is less than below: with {6,
// "vlm_prj_details", "cost", "REAL"}, version 5 gets cost and version 6 does not. The type is the
// one tableInfo must show after the ALTER.
struct Upgradable {
    int below;
    const char* table;
    const char* column;
    const char* type;
};
// Every column a stored version may lack, with the version that brought it.
const Upgradable kUpgradable[] = {
    {2, "vlm_tree", "color", "INTEGER"},          {3, "vlm_tree", "outline_label", "INTEGER"},
    {3, "vlm_tree", "mod_time", "INTEGER"},       {3, "vlm_images", "mod_time", "INTEGER"},
    {3, "vlm_notes", "mod_time", "INTEGER"},      {4, "vlm_tree", "gconfig", "INTEGER"},
    {5, "vlm_tree", "pgeometry", "INTEGER"},      {6, "vlm_prj_details", "cost", "REAL"},
    {7, "vlm_prj", "budget", "REAL"},             {8, "vlm_dbs", "rdb_string", "VARCHAR(64)"},
    {9, "vlm_words", "translation", "TEXT"},      {10, "vlm_words", "syid", "TEXT"},
    {10, "vlm_words", "mdc", "INTEGER"},          {10, "vlm_wgroups", "syid", "TEXT"},
    {10, "vlm_wgroups", "mdc", "INTEGER"},        {11, "vlm_words", "mvc", "INTEGER"},
};

// Matches on table and column together, since names such as mdc and syid occur in several tables
// and are upgradable in just some of them: vlm_words.mdc is, vlm_tree.mdc is not.
bool upgradable(const QString& table, const QString& column)
{
    for (const Upgradable& u : kUpgradable)
        if (table == QLatin1String(u.table) && column == QLatin1String(u.column))
            return true;
    return false;
}

// Writes a file of the oldest layout: every table, but without any column
// that an upgrade adds (except those named in keep), stamped with version.
void writeOldFile(SqlFile& f, int version, const QStringList& keep = QStringList())
{
    // The tables get bare names and types, with no keys or constraints, and no indexes are made;
    // verifySchema has to cope with that.
    for (auto it = currentSchema().begin(); it != currentSchema().end(); ++it) {
        QStringList defs;
        // Whatever the version, all upgradable columns are left out unless kept. A file stamped 10
        // therefore still lacks pgeometry, which lets the tests see that an upgrade goes by the
        // version number and does not simply fill every gap. An entry in keep has the form
        // "vlm_words.syid".
        for (const auto& c : it.value())
            if (!upgradable(it.key(), c.first) || keep.contains(it.key() + QLatin1Char('.') + c.first))
                defs << c.first + QLatin1Char(' ') + c.second;
        // The two-argument arg() fills both places in one pass, so nothing in the column text can
        // be taken for a place marker.
        f.exec(QStringLiteral("CREATE TABLE %1(%2)").arg(it.key(), defs.join(QStringLiteral(", "))));
    }
    f.exec(QStringLiteral("INSERT INTO vlm_version(version_num) VALUES(%1)").arg(version));
}

// An empty vlm_version also reads as 0, because queryInt gives 0 when no row comes back. The tests
// therefore check versionRows as well wherever a missing or doubled row matters.
int storedVersion(QSqlDatabase& db)
{
    return dbp::queryInt(QStringLiteral("SELECT version_num FROM vlm_version"), db);
}

int versionRows(QSqlDatabase& db)
{
    return dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_version"), db);
}

} // namespace

// QtTest runs the private slots one by one as tests, and a slot whose name ends in _data supplies
// the rows for its namesake. The prompter and the log capture are locals, so box and message
// counts start anew with each test and each data row.
class TstSchema : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the class. They rely on next() giving a path that no earlier test has
    // filled, as a leftover file would change what verifySchema finds.
    TempFiles m_files;
    QString freshPath() { return m_files.next(); }

private slots:
    void newFileGetsTheWholeSchema()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        const QString path = freshPath();
        QSqlDatabase db;
        QVERIFY(dbp::openConnection(db, QStringLiteral("schema-new"), path));
        QVERIFY(dbp::verifySchema(db));

        QStringList tables;
        {
            // The query sits in a block of its own because it holds on to the connection, and must
            // be gone before removeDatabase at the end of the test.
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
            while (q.next())
                tables << q.value(0).toString();
        }
        // The lists must match exactly, so a surplus table fails as well as a missing one. Even
        // the sqlite_sequence table that SQLite adds for AUTOINCREMENT would count as surplus.
        QStringList expected = currentSchema().keys();
        expected.sort();
        QCOMPARE(tables, expected);
        QCOMPARE(dbp::schemaTables().size(), 13);
        for (auto it = currentSchema().begin(); it != currentSchema().end(); ++it)
            QCOMPARE(tableInfo(db, it.key()), it.value());

        // Here the names need only be present, so further indexes are allowed. That some of them
        // are unique is shown further down by inserting duplicates.
        const QStringList indexes = indexNames(db);
        for (const char* name : {"vlm_pid_idx", "vlm_oid_idx", "vlm_dbs_db_id_idx", "vlm_dbh_idx",
                                 "vlm_config_name_idx", "vlm_dlink_oid_idx", "vlm_dlink_depend_oid_idx",
                                 "vlm_words_wgid_idx"})
            QVERIFY2(indexes.contains(QLatin1String(name)), name);

        QCOMPARE(versionRows(db), 1);
        // The file now holds 11 while the log line names 0: that line reports the version found
        // before the stamp. A new file goes straight to the current number with a single row.
        QCOMPARE(storedVersion(db), 11);
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_dbs"), db), 0);
        QVERIFY(log.contains(path + QStringLiteral(" DB-version 0")));
        QCOMPARE(prompter.asked().size(), 0);

        // The unique indexes refuse a second config row of the same name and
        // a second link between the same two items.
        log.clear();
        QVERIFY(dbp::execSql(db, QStringLiteral("INSERT INTO vlm_config(name, value) VALUES('k', 'v')")));
        QVERIFY(!dbp::execSql(db, QStringLiteral("INSERT INTO vlm_config(name, value) VALUES('k', 'w')")));
        QVERIFY(dbp::execSql(db, QStringLiteral("INSERT INTO vlm_dlinks(oid, depend_oid) VALUES(1, 2)")));
        QVERIFY(!dbp::execSql(db, QStringLiteral("INSERT INTO vlm_dlinks(oid, depend_oid) VALUES(1, 2)")));

        // Verifying a current file again changes nothing and asks nothing.
        const int asked = prompter.asked().size();
        // The two refused inserts above have each put up an error box, so the box count is
        // compared with its value just before this call and not with 0.
        QVERIFY(dbp::verifySchema(db));
        QCOMPARE(versionRows(db), 1);
        QCOMPARE(prompter.asked().size(), asked);
        db.close();
        // The order counts: close, let go of the last handle, then remove. Qt warns that the
        // connection is still in use if a QSqlDatabase copy is alive when its name is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("schema-new"));
    }

    void olderVersionGainsExactlyItsColumns_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("present"); // columns the old file already had
        // The rows sit around the bounds in kUpgradable. Versions 5 and 6 lie on either side of
        // cost, and 10 is left with vlm_words.mvc alone to gain. Versions 1, 0 and -4 are below
        // every bound and gain all columns.
        QTest::newRow("1") << 1 << QStringList();
        QTest::newRow("5") << 5 << QStringList();
        QTest::newRow("6") << 6 << QStringList();
        // Version 9 is below the bound 10 of vlm_words.syid, yet the column is there already. The
        // upgrade has to look at the real columns before its ALTER, or SQLite would report a
        // duplicate column.
        QTest::newRow("9 with words.syid") << 9 << QStringList{QStringLiteral("vlm_words.syid")};
        QTest::newRow("10") << 10 << QStringList();
        QTest::newRow("negative") << -4 << QStringList();
        // A stored 0 looks like a missing row when read through queryInt. The check for one row in
        // the test shows that the stamp replaces the old row and does not add a second.
        QTest::newRow("stored 0") << 0 << QStringList();
    }
    void olderVersionGainsExactlyItsColumns()
    {
        QFETCH(int, version);
        QFETCH(QStringList, present);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        SqlFile f(freshPath());
        writeOldFile(f, version, present);
        QVERIFY(dbp::verifySchema(f.db()));
        QCOMPARE(storedVersion(f.db()), 11);
        // Together with the version check this shows that the old number was replaced: a second
        // row would leave storedVersion reading just one of the two.
        QCOMPARE(versionRows(f.db()), 1);

        for (const Upgradable& u : kUpgradable) {
            const QString key = QLatin1String(u.table) + QLatin1Char('.') + QLatin1String(u.column);
            const auto info = tableInfo(f.db(), QLatin1String(u.table));
            QString type;
            // The type stays empty when the column is absent. Since no entry of kUpgradable has an
            // empty type, the check below can use it to mean "not added".
            for (const auto& c : info)
                if (c.first == QLatin1String(u.column))
                    type = c.second;
            // A column the old file already had says nothing about the upgrade. That it caused no
            // trouble is shown by the box and log checks after the loop.
            if (present.contains(key))
                continue;
            // Traced for version 5: cost has bound 6, and 5 < 6, so it must now be REAL; pgeometry
            // has bound 5, and 5 < 5 is false, so it must still be missing although a current file
            // has it.
            if (version < u.below)
                QCOMPARE(type, QString(QLatin1String(u.type)));
            else
                QVERIFY2(type.isEmpty(), qPrintable(key + QStringLiteral(" must not be added")));
        }
        // No ALTER failed on a column that was already there.
        QCOMPARE(prompter.asked().size(), 0);
        QVERIFY(log.errors().isEmpty());
    }

    void failedAlterKeepsTheOldVersion()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        SqlFile f(freshPath());
        // From version 5 the pending steps are cost (6), budget (7), rdb_string (8) and the later
        // ones. The test breaks the second of these, so there is one step before the failure and
        // several after it.
        writeOldFile(f, 5);
        // A view in the way of an ALTER makes that one statement fail.
        f.exec(QStringLiteral("DROP TABLE vlm_prj"));
        // The view takes the name of the table and offers no budget column, so the upgrade tries
        // to add it, and SQLite refuses to add a column to a view.
        f.exec(QStringLiteral("CREATE VIEW vlm_prj AS SELECT 1 AS oid"));
        QVERIFY(!dbp::verifySchema(f.db()));
        // Keeping 5 leaves the file marked as not yet upgraded. If it had been stamped 11, the
        // columns still missing would look present to the next open.
        QCOMPARE(storedVersion(f.db()), 5);
        // The column added before the failure stays.
        QVERIFY(columnNames(f.db(), QStringLiteral("vlm_prj_details")).contains(QStringLiteral("cost")));
        // rdb_string has bound 8, after the failing 7: the upgrade stops at the first error and
        // does not try the remaining steps.
        QVERIFY(!columnNames(f.db(), QStringLiteral("vlm_dbs")).contains(QStringLiteral("rdb_string")));
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 1);
    }

    void newerVersionIsKeptAndToldOnce()
    {
        vlmtest::ScriptedPrompter prompter;
        SqlFile f(freshPath());
        // 12 is one above the current 11, the smallest number that counts as newer.
        writeOldFile(f, 12, {QStringLiteral("vlm_tree.color")});
        QVERIFY(dbp::verifySchema(f.db()));
        // The whole list is compared, so this checks the wording and also that exactly one message
        // box was shown.
        QCOMPARE(boxTexts(prompter, "message"),
                 QStringList{QStringLiteral("You are opening database created by more recent version of Velmora. "
                                            "Some features might not be available.")});
        QCOMPARE(storedVersion(f.db()), 12);
        // Nothing of an upgrade runs on a newer file.
        QVERIFY(!columnNames(f.db(), QStringLiteral("vlm_words")).contains(QStringLiteral("mvc")));
        // Each open tells it again, once.
        QVERIFY(dbp::verifySchema(f.db()));
        // The prompter has been collecting since the start of the test, so 2 stands for one box
        // from each of the two calls.
        QCOMPARE(prompter.count(QStringLiteral("message")), 2);
        QCOMPARE(storedVersion(f.db()), 12);
    }

    void missingVersionRowIsStampedWithColumns()
    {
        vlmtest::ScriptedPrompter prompter;
        SqlFile f(freshPath());
        writeOldFile(f, 3);
        // With the row gone, the 3 written above plays no part any more. The table itself remains,
        // so this is an empty version table and not a missing one.
        f.exec(QStringLiteral("DELETE FROM vlm_version"));
        QVERIFY(dbp::verifySchema(f.db()));
        QCOMPARE(versionRows(f.db()), 1);
        QCOMPARE(storedVersion(f.db()), 11);
        // Stamped current only together with every column of a current file.
        for (auto it = currentSchema().begin(); it != currentSchema().end(); ++it) {
            QStringList want;
            for (const auto& c : it.value())
                want << c.first;
            QStringList have = columnNames(f.db(), it.key());
            // Both lists are sorted because ALTER TABLE appends columns at the end, which gives an
            // upgraded table another order than a new one. Types are left out of the comparison,
            // as an added column may have a different declared type.
            want.sort();
            have.sort();
            QCOMPARE(have, want);
        }
    }

    void unreadableVersionIsAFailure()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        SqlFile f(freshPath());
        writeOldFile(f, 3);
        f.exec(QStringLiteral("DROP TABLE vlm_version"));
        // The table exists and has a row, but no version_num, so reading the version is an SQL
        // error. A failed queryInt returns 0 just like an empty table; the two can be told apart
        // by its ok flag alone.
        f.exec(QStringLiteral("CREATE TABLE vlm_version(version_id INTEGER PRIMARY KEY, other NUMERIC)"));
        f.exec(QStringLiteral("INSERT INTO vlm_version(other) VALUES(3)"));
        QVERIFY(!dbp::verifySchema(f.db()));
        // Not taken for a new file: no row stamped, no column added.
        QCOMPARE(dbp::queryInt(QStringLiteral("SELECT count(*) FROM vlm_version"), f.db()), 1);
        QVERIFY(!columnNames(f.db(), QStringLiteral("vlm_tree")).contains(QStringLiteral("gconfig")));
        // The version line is logged only after a successful read, so its absence shows that the
        // check stopped at the read itself.
        QVERIFY(!log.contains(QStringLiteral("DB-version")));
    }

    void failedIndexStopsBeforeTheVersion()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        SqlFile f(freshPath());
        f.exec(QStringLiteral("CREATE TABLE vlm_version(version_id INTEGER PRIMARY KEY, version_num NUMERIC)"));
        // This table already has its current columns, so creating the schema leaves it and its
        // rows as they are, and the trouble does not start before the index step.
        f.exec(QStringLiteral("CREATE TABLE vlm_dbs(db_id INTEGER, oid INTEGER, mdc INTEGER, rdb_string VARCHAR(64))"));
        f.exec(QStringLiteral("INSERT INTO vlm_dbs(db_id, oid) VALUES(7, 1)"));
        // Two rows with db_id 7 make it impossible to build the unique index on that column, while
        // the tables and the earlier indexes can still be made.
        f.exec(QStringLiteral("INSERT INTO vlm_dbs(db_id, oid) VALUES(7, 2)"));
        QVERIFY(!dbp::verifySchema(f.db()));
        const QStringList indexes = indexNames(f.db());
        // Indexes made before the failing one stay in the file. The check thus runs in the order
        // tables, indexes, version, and a failure ends it without undoing the earlier work.
        QVERIFY(indexes.contains(QStringLiteral("vlm_pid_idx")));
        QVERIFY(indexes.contains(QStringLiteral("vlm_oid_idx")));
        QVERIFY(!indexes.contains(QStringLiteral("vlm_dbs_db_id_idx")));
        // The version table was empty from the start, and it must stay so: a stamp here would mark
        // a file as current that lacks an index.
        QCOMPARE(versionRows(f.db()), 0);
        QVERIFY(!log.contains(QStringLiteral("DB-version")));
        // The tables were all made before the indexes.
        QVERIFY(dbp::tableExists(f.db(), QStringLiteral("vlm_words")));
    }

    void closedConnectionIsRefused()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        SqlFile f(freshPath());
        // The connection object stays valid and keeps its name, but is not open. verifySchema must
        // report this and not open it again by itself.
        f.db().close();
        QVERIFY(!dbp::verifySchema(f.db()));
        QVERIFY(log.contains(QStringLiteral("Expected open DB")));
    }

    void filesThatAreNotOursAreLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage") << QStringLiteral("garbage");
        // SQLite itself accepts a file of zero bytes as a new database. It is refused here all the
        // same, in contrast to a path where no file exists yet, which newFileGetsTheWholeSchema
        // expects to be set up.
        QTest::newRow("empty") << QStringLiteral("empty");
        QTest::newRow("foreign") << QStringLiteral("foreign");
        QTest::newRow("text") << QStringLiteral("text");
    }
    void filesThatAreNotOursAreLeftAlone()
    {
        QFETCH(QString, kind);
        vlmtest::ScriptedPrompter prompter;
        vlmtest::MessageCapture log;
        const QString path = freshPath();
        if (kind == QLatin1String("garbage")) {
            QByteArray junk;
            // A fixed pattern, so each run sees the same bytes: 7, 138, 18 and so on, repeating
            // after 251. The first byte already differs from the "S" that begins an SQLite header.
            for (int i = 0; i < 9000; ++i)
                junk.append(char((i * 131 + 7) % 251));
            writeFile(path, junk);
        } else if (kind == QLatin1String("empty")) {
            writeFile(path, QByteArray());
        } else if (kind == QLatin1String("text")) {
            // An SQLite header is "SQLite format 3" followed by a zero byte. Here a blank stands
            // in that place, so a check of the visible letters alone would be fooled.
            writeFile(path, "SQLite format 3 is what this line says, but it is only text.\n");
        } else {
            // A well-formed database with none of our tables. The writer has its own connection
            // name and ends with this block, before the bytes are read for comparison.
            SqlFile other(path, QStringLiteral("foreign-writer"));
            other.exec(QStringLiteral("CREATE TABLE invoices(id INTEGER PRIMARY KEY, amount REAL)"));
            other.exec(QStringLiteral("INSERT INTO invoices(amount) VALUES(12.5)"));
        }
        const QByteArray before = fileBytes(path);

        QSqlDatabase db;
        const bool opened = dbp::openConnection(db, QStringLiteral("schema-refuse"), path);
        // Either call may do the refusing: the test asks only that the file does not pass both.
        // The && keeps verifySchema from running on a connection that did not open.
        const bool verified = opened && dbp::verifySchema(db);
        QVERIFY(!verified);
        // A refused open may or may not leave a connection behind. If there is one, its name must
        // be freed, since the next data row uses "schema-refuse" again.
        if (db.isValid()) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("schema-refuse"));
        }
        // Compared after the connection is closed, so that a late write on closing would show as
        // well.
        QCOMPARE(fileBytes(path), before);
        QVERIFY(QFileInfo(path + QStringLiteral("-journal")).exists() == false);
        // One clear line saying what is wrong; no SQL error report.
        QCOMPARE(log.errors().size(), 1);
        QVERIFY(log.errors()[0].contains(path));
        QVERIFY(log.errors()[0].contains(QStringLiteral("left unchanged")));
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 0);
        // The error box is expected only if the file got as far as verifySchema. When
        // openConnection has already refused it, just the log line is checked.
        if (opened)
            QCOMPARE(prompter.count(QStringLiteral("error")), 1);
    }

    // A job thread never builds a box: each one is logged and answered with
    // its safe default (no, cancel, nothing typed), the schema check's two
    // boxes included.
    void boxesOffTheGuiThreadAreLoggedAndAnswered()
    {
        vlmtest::ScriptedPrompter prompter;
        // Two answers are queued that differ from the defaults. Should a box of the job thread
        // reach the prompter, it would use one up and return Yes or "typed".
        prompter.answer(dbp::Prompter::Yes).answerText(QStringLiteral("typed"));
        const QString newer = freshPath();
        {
            SqlFile f(newer, QStringLiteral("newer-writer"));
            writeOldFile(f, 12);
        }
        const QString foreign = freshPath();
        {
            SqlFile f(foreign, QStringLiteral("foreign-writer"));
            f.exec(QStringLiteral("CREATE TABLE invoices(id INTEGER PRIMARY KEY)"));
        }
        vlmtest::MessageCapture log;
        // Each variable starts with the opposite of what is expected, such as confirmed true and
        // foreignOpened true, so a call that did not run or did not return its default cannot
        // pass.
        bool confirmed = true;
        QString typed = QStringLiteral("unset");
        int chosen = 0;
        bool newerOpened = false;
        bool foreignOpened = true;
        // The lambda works on the locals by reference, which holds because the test waits for the
        // thread before reading them. Results are carried out in variables and checked in the main
        // thread.
        QThread* job = QThread::create([&] {
            dbp::message_box(QStringLiteral("job message"));
            dbp::showErrorBox(QStringLiteral("job error"));
            confirmed = dbp::confirm_box(QStringLiteral("job question"));
            typed = dbp::edit_box(QStringLiteral("x"), QStringLiteral("job edit"), true);
            chosen = dbp::choice_box({QStringLiteral("a")}, 0, QStringLiteral("job choice"));
            for (const QString& path : {newer, foreign}) {
                const QString name = QStringLiteral("job-") + QFileInfo(path).baseName();
                {
                    // Qt allows a connection to be used only in the thread that created it, so it
                    // is opened, verified, closed and removed inside the job. The inner block ends
                    // the handle before removeDatabase.
                    QSqlDatabase db;
                    const bool ok = dbp::openConnection(db, name, path) && dbp::verifySchema(db);
                    (path == newer ? newerOpened : foreignOpened) = ok;
                    db.close();
                }
                QSqlDatabase::removeDatabase(name);
            }
        });
        job->start();
        QVERIFY(job->wait(30000));
        // QThread::create hands ownership to the caller, and a QThread must have finished before
        // it is deleted; the wait above sees to that.
        delete job;
        QVERIFY(prompter.asked().isEmpty());
        QCOMPARE(prompter.pendingAnswers(), 2);
        QVERIFY(!confirmed);
        // QString compares a null and an empty text as equal, so this asks for "nothing typed"
        // without telling the two apart.
        QCOMPARE(typed, QString());
        QCOMPARE(chosen, -1);
        QVERIFY(newerOpened);
        QVERIFY(!foreignOpened);
        for (const QString& text :
             {QStringLiteral("box (asked off the GUI thread): job message"),
              QStringLiteral("error box (asked off the GUI thread): job error"),
              QStringLiteral("question (asked off the GUI thread): job question"),
              QStringLiteral("edit (asked off the GUI thread): job edit"),
              QStringLiteral("choice (asked off the GUI thread): job choice"),
              QStringLiteral("box (asked off the GUI thread): You are opening database created by more recent"),
              QStringLiteral("error box (asked off the GUI thread): '%1' is not a Velmora Organizer database")
                  .arg(foreign)})
            QVERIFY2(log.contains(text), qPrintable(text));

        // The same boxes in the GUI thread reach the prompter.
        QVERIFY(dbp::confirm_box(QStringLiteral("gui question")));
        // confirm_box returned true because the queued Yes was still there, untouched by the job.
        // The main thread counts as the GUI thread even though this program runs without a GUI.
        QCOMPARE(prompter.count(QStringLiteral("question")), 1);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc output is included after
// the class because Q_OBJECT is used in a .cpp file and the generated code needs the full class
// definition.
QTEST_GUILESS_MAIN(TstSchema)
#include "tst_schema.moc"
