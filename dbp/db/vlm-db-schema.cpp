// Schema creation, verification and version upgrade.
#include "db/vlm-db-schema.h"

#include "db/dbp-sql.h"
#include "frame/diag.h"
#include "frame/prompter.h"

#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// Opens SQLite files and brings their tables up to the current layout. Tables, indexes and columns
// added in later versions are held as constant data, and a few loops turn them into SQL
// statements. A connection comes from openConnection; verifySchema then classifies the file by its
// table names and passes one of ours, or a new one, to verifyOurSchema, which makes missing
// tables, then indexes, then reads the version row and adds columns. The version number is written
// last, so a run that fails earlier is taken up again by the next verification.
#define VLM_UNIT "vlm-db"

namespace dbp {

namespace {

// The name must be the one used inside the CREATE text: verifyOurSchema looks the name up in
// sqlite_master and runs the statement when it finds none.
struct TableDef {
    const char* name;
    const char* create;
};

// Each statement carries the full current column set, so a table made today needs no upgrade step.
// An existing table is not altered from here, so a column added to a statement also needs a row in
// kUpgradeSteps and a higher kSchemaVersion to reach older files.
const TableDef kTables[] = {
    {"vlm_version", "CREATE TABLE IF NOT EXISTS vlm_version(version_id INTEGER PRIMARY KEY, version_num NUMERIC)"},
    {"vlm_tree",
     "CREATE TABLE IF NOT EXISTS vlm_tree(oid INTEGER PRIMARY KEY, pid INTEGER, pindex INTEGER NOT NULL, "
     "otype NUMERIC(1) NOT NULL, subtype NUMERIC, is_expanded NUMERIC(1), title VARCHAR(255), todo NUMERIC(1), "
     "todo_done NUMERIC(1), hotspot NUMERIC(1), color NUMERIC(1), retired NUMERIC(1), font_attr NUMERIC(1), "
     "syid TEXT, mdc INTEGER, mvc INTEGER, outline_label INTEGER, mod_time INTEGER, gconfig INTEGER, "
     "pgeometry INTEGER)"},
    {"vlm_notes",
     "CREATE TABLE IF NOT EXISTS vlm_notes(nid INTEGER PRIMARY KEY, oid INTEGER, nindex NUMERIC(1), "
     "image_id INTEGER, note_text TEXT, note_plain_text TEXT, syid TEXT, mdc INTEGER, mvc INTEGER, "
     "mod_time INTEGER)"},
    {"vlm_dbs", "CREATE TABLE IF NOT EXISTS vlm_dbs(db_id INTEGER, oid INTEGER, mdc INTEGER, rdb_string VARCHAR(64))"},
    {"vlm_dbh",
     "CREATE TABLE IF NOT EXISTS vlm_dbh(db_oid INTEGER, synced_db_id INTEGER, synced_mdc INTEGER, "
     "last_sync_time INTEGER)"},
    {"vlm_images",
     "CREATE TABLE IF NOT EXISTS vlm_images(im_id INTEGER PRIMARY KEY, oid INTEGER, imindex NUMERIC(1), "
     "file_name VARCHAR(128), source_ref VARCHAR(256),  syid TEXT, mdc INTEGER, mvc INTEGER, mod_time INTEGER)"},
    {"vlm_config", "CREATE TABLE IF NOT EXISTS vlm_config(config_id INTEGER PRIMARY KEY, name VARCHAR(255), value TEXT)"},
    {"vlm_dlinks",
     "CREATE TABLE IF NOT EXISTS vlm_dlinks(dlid INTEGER PRIMARY KEY, oid INTEGER NOT NULL, "
     "depend_oid INTEGER NOT NULL, syid TEXT, mdc INTEGER)"},
    {"vlm_prj", "CREATE TABLE IF NOT EXISTS vlm_prj(oid INTEGER PRIMARY KEY, start_time INTEGER, budget REAL, mdc INTEGER)"},
    {"vlm_prj_details",
     "CREATE TABLE IF NOT EXISTS vlm_prj_details(oid INTEGER PRIMARY KEY, duration REAL, cost REAL, mdc INTEGER)"},
    {"vlm_cprj",
     "CREATE TABLE IF NOT EXISTS vlm_cprj(oid INTEGER PRIMARY KEY, sync_time INTEGER, path TEXT, mdc INTEGER, "
     "files_filter TEXT)"},
    {"vlm_wgroups",
     "CREATE TABLE IF NOT EXISTS vlm_wgroups(wgid INTEGER PRIMARY KEY, gname TEXT, color NUMERIC(1), "
     "font_attr NUMERIC(1), active NUMERIC(1), syid TEXT, mdc INTEGER)"},
    {"vlm_words",
     "CREATE TABLE IF NOT EXISTS vlm_words(wid INTEGER PRIMARY KEY, wgid INTEGER, word TEXT, context TEXT, "
     "translation TEXT, syid TEXT, mdc INTEGER, mvc INTEGER)"},
};

// These statements run at every verification, and IF NOT EXISTS makes the repeats harmless. A
// UNIQUE index cannot be made over rows that already hold duplicates, such as two vlm_config rows
// of one name; the statement then fails and so does the verification.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS vlm_pid_idx ON vlm_tree(pid ASC)",
    "CREATE INDEX IF NOT EXISTS vlm_oid_idx ON vlm_notes(oid ASC)",
    "CREATE UNIQUE INDEX IF NOT EXISTS vlm_dbs_db_id_idx ON vlm_dbs(db_id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS vlm_dbh_idx ON vlm_dbh(db_oid, synced_db_id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS vlm_config_name_idx ON vlm_config(name)",
    "CREATE INDEX IF NOT EXISTS vlm_dlink_oid_idx ON vlm_dlinks(oid)",
    "CREATE UNIQUE INDEX IF NOT EXISTS vlm_dlink_depend_oid_idx ON vlm_dlinks(oid, depend_oid)",
    "CREATE INDEX IF NOT EXISTS vlm_words_wgid_idx ON vlm_words(wgid)",
    // Lookups by owner item and by link target would otherwise scan the
    // whole table once per item (per-item image loads, item deletes).
    "CREATE INDEX IF NOT EXISTS vlm_images_oid_idx ON vlm_images(oid)",
    "CREATE INDEX IF NOT EXISTS vlm_dlink_target_idx ON vlm_dlinks(depend_oid)",
    // The largest stored counter, read at every merge, is a seek instead of
    // a scan of every row (note texts included).
    "CREATE INDEX IF NOT EXISTS vlm_tree_mdc_idx ON vlm_tree(mdc)",
    "CREATE INDEX IF NOT EXISTS vlm_tree_mvc_idx ON vlm_tree(mvc)",
    "CREATE INDEX IF NOT EXISTS vlm_notes_mdc_idx ON vlm_notes(mdc)",
    "CREATE INDEX IF NOT EXISTS vlm_notes_mvc_idx ON vlm_notes(mvc)",
    "CREATE INDEX IF NOT EXISTS vlm_images_mdc_idx ON vlm_images(mdc)",
    "CREATE INDEX IF NOT EXISTS vlm_images_mvc_idx ON vlm_images(mvc)",
};

// One column that joined a table after its first layout. The number is the first version that has
// the column: a file stored as 9 already has vlm_words.translation (below 9 does not apply) but
// gets the four columns of version 10 and the one of version 11.
struct ColumnStep {
    int below; // applies to a stored version below this
    const char* table;
    const char* column;
    const char* type;
};

// The highest number here equals kSchemaVersion; a step above it would never run for a file
// stamped with the current version.
const ColumnStep kUpgradeSteps[] = {
    {2, "vlm_tree", "color", "INTEGER"},
    {3, "vlm_tree", "outline_label", "INTEGER"},
    {3, "vlm_tree", "mod_time", "INTEGER"},
    {3, "vlm_images", "mod_time", "INTEGER"},
    {3, "vlm_notes", "mod_time", "INTEGER"},
    {4, "vlm_tree", "gconfig", "INTEGER"},
    {5, "vlm_tree", "pgeometry", "INTEGER"},
    {6, "vlm_prj_details", "cost", "REAL"},
    {7, "vlm_prj", "budget", "REAL"},
    {8, "vlm_dbs", "rdb_string", "VARCHAR(64)"},
    {9, "vlm_words", "translation", "TEXT"},
    {10, "vlm_words", "syid", "TEXT"},
    {10, "vlm_words", "mdc", "INTEGER"},
    {10, "vlm_wgroups", "syid", "TEXT"},
    {10, "vlm_wgroups", "mdc", "INTEGER"},
    {11, "vlm_words", "mvc", "INTEGER"},
};

// Must name every table used in kUpgradeSteps. For a table left out, addMissingColumns would see
// an empty column list, try to add a column that may exist, and SQLite would refuse the duplicate.
const char* const kUpgradedTables[] = {"vlm_tree",        "vlm_images", "vlm_notes", "vlm_prj_details",
                                       "vlm_prj",         "vlm_dbs",    "vlm_words", "vlm_wgroups"};

// Adds every column of the steps that apply to the version and that the
// table lacks. The column lists are read once, before any change.
bool addMissingColumns(QSqlDatabase& db, int version)
{
    QMap<QString, QSet<QString>> columns;
    for (const char* t : kUpgradedTables) {
        // Indexing the map inserts an empty set for the table, which the loader then fills in
        // place through the reference.
        QSet<QString>& set = columns[QLatin1String(t)];
        if (!loadTableColumns(db, QLatin1String(t), set))
            return false;
    }
    for (const ColumnStep& s : kUpgradeSteps) {
        // The version alone is not enough: an old file without vlm_words has just been given the
        // complete table, so its columns are present although the stored version is lower. The
        // look at the real columns also lets a run that broke off be repeated, as columns added
        // the first time are skipped.
        if (version >= s.below || columns.value(QLatin1String(s.table)).contains(QLatin1String(s.column)))
            continue;
        // SQL placeholders cannot stand for table or column names, so the text is put together
        // here; all three parts come from the constant steps. Rows that exist already read as NULL
        // in the new column.
        if (!execSql(db, QStringLiteral("ALTER TABLE %1 ADD %2 %3")
                             .arg(QLatin1String(s.table), QLatin1String(s.column), QLatin1String(s.type))))
            return false;
    }
    return true;
}

// Refuses, before anything is written, a file that SQLite cannot read and a
// database of another program (tables, but neither of our two first ones).
bool isOurDatabaseOrNew(QSqlDatabase& db)
{
    QString reason;
    QString problem;
    switch (databaseFileKind(db, &reason)) {
    case FileKind::OursOrNew: return true;
    case FileKind::Unreadable:
        problem = QStringLiteral("Cannot read '%1' as a database (%2); the file was left unchanged.")
                      .arg(db.databaseName(), reason);
        break;
    case FileKind::Foreign:
        problem = QStringLiteral("'%1' is not a Velmora Organizer database; the file was left unchanged.")
                      .arg(db.databaseName());
        break;
    }
    // Both refusals arrive here with their text ready; it goes to the log and to the user, and the
    // caller stops before its first write.
    VLM_FAIL(problem);
    showErrorBox(problem);
    return false;
}

} // namespace

FileKind databaseFileKind(QSqlDatabase& db, QString* reason)
{
    QSqlQuery q(db);
    // SQLite does not read a file's content when it opens it, so this first query is where a file
    // that is no database shows itself.
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
        if (reason)
            *reason = q.lastError().text();
        return FileKind::Unreadable;
    }
    QSet<QString> names;
    while (q.next())
        names.insert(q.value(0).toString());
    // A damaged file may stop the read midway: the names seen so far would
    // tell a wrong kind.
    if (q.lastError().isValid()) {
        if (reason)
            *reason = q.lastError().text();
        return FileKind::Unreadable;
    }
    // One of the two is enough. They are the first tables created, so a new file whose setup
    // stopped after vlm_version is still recognised as ours.
    const bool ours = names.contains(QStringLiteral("vlm_tree")) || names.contains(QStringLiteral("vlm_version"));
    return names.isEmpty() || ours ? FileKind::OursOrNew : FileKind::Foreign;
}

const QStringList& schemaTables()
{
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QStringList names = [] {
        QStringList l;
        for (const TableDef& t : kTables)
            l << QLatin1String(t.name);
        return l;
    }();
    return names;
}

bool createIndexes(QSqlDatabase& db)
{
    for (const char* statement : kIndexes)
        if (!execSql(db, QLatin1String(statement)))
            return false;
    return true;
}

bool upgradeDBSchema(QSqlDatabase& db, int version)
{
    if (!addMissingColumns(db, version))
        return false;
    // Comes after the columns, so a failed step leaves the old number and the next verification
    // tries again. There is no WHERE clause: every row of the table gets the number.
    return execSql(db, QStringLiteral("UPDATE vlm_version SET version_num=%1").arg(kSchemaVersion));
}

bool verifySchema(QSqlDatabase& db)
{
    if (!db.isOpen()) {
        VLM_FAIL(QStringLiteral("Expected open DB"));
        return false;
    }
    // The order matters: the second call writes, and it is not reached when the first refuses the
    // file.
    return isOurDatabaseOrNew(db) && verifyOurSchema(db);
}

bool verifyOurSchema(QSqlDatabase& db)
{
    for (const TableDef& t : kTables) {
        // Tells a query that failed from a count of 0, which would otherwise lead to a CREATE on a
        // file that cannot be read.
        bool ok = false;
        const int n = queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?"),
                               {QLatin1String(t.name)}, db, &ok);
        if (!ok)
            return false;
        if (n == 0 && !execSql(db, QLatin1String(t.create)))
            return false;
    }
    // Runs before any column is added, so an index may use only columns that no upgrade step
    // supplies. An index on vlm_words(mdc), for example, would fail here on a file older than
    // version 10 whose vlm_words lacks that column.
    if (!createIndexes(db))
        return false;

    // A version that cannot be read is a failure: taking it for a new file
    // would stamp an old one current without its columns.
    QSqlQuery q(db);
    if (!runQuery(q, QStringLiteral("SELECT version_num FROM vlm_version")))
        return false;
    const bool hasRow = q.next();
    const int version = hasRow ? sqlInt(q.value(0)) : 0;
    // Only the first row was fetched. Finishing the query closes its cursor on vlm_version before
    // the same connection alters tables and writes to that table.
    q.finish();
    qWarning("%s DB-version %d", qUtf8Printable(db.databaseName()), version);

    if (!hasRow) {
        // A new file has every column already; an old file that lost its
        // version row gets the columns it lacks before it is stamped.
        if (!addMissingColumns(db, 0))
            return false;
        // An INSERT is needed since an UPDATE, as in upgradeDBSchema, would change nothing in a
        // table without rows.
        return execSql(db, QStringLiteral("INSERT INTO vlm_version(version_num) VALUES(%1)").arg(kSchemaVersion));
    }
    // The higher number stays in the file and counts as success, so loading goes on after the
    // message.
    if (version > kSchemaVersion) {
        message_box(QStringLiteral("You are opening database created by more recent version of Velmora. "
                                   "Some features might not be available."));
        return true;
    }
    // Only lower versions are left at this point. A file stored as 7 gets the steps marked 8 to 11
    // and is then stamped 11.
    if (version != kSchemaVersion)
        return upgradeDBSchema(db, version);
    return true;
}

namespace {
// One value for the whole process, read when openConnection sets up a connection.
int g_busyTimeoutMs = 5000;
} // namespace

void setBusyTimeoutMs(int ms)
{
    g_busyTimeoutMs = ms;
}

int busyTimeoutMs()
{
    return g_busyTimeoutMs;
}

bool openConnection(QSqlDatabase& db, const QString& connectionName, const QString& path)
{
    const QFileInfo file(path);
    // Checked before the connection is added, so a refusal leaves the caller's handle and Qt's
    // connection list as they were. A path that does not exist passes, and SQLite then makes the
    // file.
    if (file.exists() && file.isFile() && file.size() == 0) {
        VLM_FAIL(QStringLiteral("'%1' is an empty file, not a database; the file was left unchanged.").arg(path));
        return false;
    }
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    // Another connection of ours to the same file (a background job) may
    // hold the write lock for a moment.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(g_busyTimeoutMs));
    // The path and the options have to be set by now, as Qt applies them while opening. After a
    // failure the connection stays registered under its name.
    if (!db.open()) {
        VLM_FAIL(QStringLiteral("Failed to open DB %1: %2").arg(path, db.lastError().text()));
        return false;
    }
    return true;
}

} // namespace dbp
