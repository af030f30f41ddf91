/*
 * Checks a typed SQL statement, then runs it on the data connection. Both entry points first ask
 * supportSqlRefusal, which compiles the statement on a short-lived read-only connection while an
 * authorizer fills an AuthRecord, then judges that record, the compiled statement and its EXPLAIN
 * listing. An empty reason lets the statement go on, also when it does not compile or the database
 * is closed, so that the run reports the error. The reading entry point also holds query_only on
 * around the run.
 */
#include "db/support-sql.h"

#include "db/dbp-sql.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/diag.h"

#include <QSqlDatabase>

#include <sqlite3.h>

#define VLM_UNIT "dbp"

namespace dbp {

namespace {

// What compiling the statement asked the authorizer for.
struct AuthRecord {
    bool attachOrDetach = false;
    bool transaction = false;
    bool journalModeSet = false;
    // PRAGMAs given a value, other than the schema-reading ones.
    bool pragmaSet = false;
};

bool isSchemaReadingPragma(const QByteArray& name)
{
    static const char* const names[] = {"table_info",  "table_xinfo",      "index_list",
                                        "index_info",  "index_xinfo",      "foreign_key_list",
                                        "foreign_key_check", "integrity_check", "quick_check"};
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Answers SQLITE_OK even for what will be refused: a denial would make the compile fail, and
// supportSqlRefusal gives no reason against a statement that does not compile.
int recordAuth(void* data, int code, const char* a, const char* b, const char*, const char*)
{
    auto* r = static_cast<AuthRecord*>(data);
    switch (code) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        r->attachOrDetach = true;
        break;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        r->transaction = true;
        break;
    case SQLITE_PRAGMA:
        if (b) {
            const QByteArray name = QByteArray(a ? a : "").toLower();
            if (name == "journal_mode")
                r->journalModeSet = true;
            if (!isSchemaReadingPragma(name))
                r->pragmaSet = true;
        }
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

// A read-only connection of its own to the file, on which statements are
// compiled for the check: some PRAGMAs act while they are compiled, and that
// must not happen on the data connection for a statement that is refused or
// not confirmed.
class CheckConnection {
public:
    explicit CheckConnection(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            sqlite3_busy_timeout(m_h, 2000);
        else
            m_error = m_h ? QString::fromUtf8(sqlite3_errmsg(m_h)) : QStringLiteral("out of memory");
    }
    // A failed open may still leave a handle to close; on null the close does nothing.
    ~CheckConnection() { sqlite3_close(m_h); }
    CheckConnection(const CheckConnection&) = delete;
    CheckConnection& operator=(const CheckConnection&) = delete;

    sqlite3* handle() const { return m_error.isEmpty() ? m_h : nullptr; }
    QString error() const { return m_error; }

private:
    sqlite3* m_h = nullptr;
    QString m_error;
};

// A compiled statement, finalized at the end of the scope.
struct Stmt {
    sqlite3_stmt* st = nullptr;
    ~Stmt() { sqlite3_finalize(st); }
};

// The authorizer for the life of the scope.
class AuthScope {
public:
    AuthScope(sqlite3* h, AuthRecord* r) : m_h(h) { sqlite3_set_authorizer(h, recordAuth, r); }
    ~AuthScope() { sqlite3_set_authorizer(m_h, nullptr, nullptr); }

private:
    sqlite3* m_h;
};

// Whether anything but blanks, comments and semicolons follows the first
// statement.
bool hasMoreStatements(sqlite3* h, const char* tail)
{
    while (tail && *tail) {
        Stmt next;
        const char* rest = nullptr;
        // Text that does not compile counts as a further statement too: in "CREATE TABLE t(a);
        // INSERT INTO t VALUES(1)" the second fails here because the first was never run.
        if (sqlite3_prepare_v2(h, tail, -1, &next.st, &rest) != SQLITE_OK || next.st)
            return true;
        if (!rest || rest == tail)
            return false;
        tail = rest;
    }
    return false;
}

// Whether the statement is a VACUUM with an INTO file: its program runs the
// Vacuum operation with an INTO register.
bool vacuumsIntoFile(sqlite3* h, const QByteArray& statement, bool& checked)
{
    Stmt explain;
    checked = sqlite3_prepare_v2(h, ("EXPLAIN " + statement).constData(), -1, &explain.st, nullptr) == SQLITE_OK
        && explain.st;
    if (!checked)
        return false;
    int rc;
    // Column 1 of an EXPLAIN row is the opcode, column 3 is P2, the INTO register of a Vacuum or
    // 0. A listing that breaks off early leaves checked false.
    while ((rc = sqlite3_step(explain.st)) == SQLITE_ROW) {
        const char* opcode = reinterpret_cast<const char*>(sqlite3_column_text(explain.st, 1));
        if (opcode && qstrcmp(opcode, "Vacuum") == 0 && sqlite3_column_int(explain.st, 3) != 0)
            return true;
    }
    checked = rc == SQLITE_DONE;
    return false;
}

} // namespace

QString supportSqlRefusal(QSqlDatabase& db, const QString& statement, bool readOnly)
{
    if (!db.isOpen())
        return QString();
    const CheckConnection check(db.databaseName());
    sqlite3* h = check.handle();
    if (!h)
        return QStringLiteral("The statement could not be checked: %1").arg(check.error());
    const QByteArray sql = statement.toUtf8();
    AuthRecord rec;
    // Declared after check, so it is finalized before the connection closes; sqlite3_close refuses
    // while a statement is open.
    Stmt first;
    const char* tail = nullptr;
    {
        // The authorizer comes off before the later compiles, so rec tells of the first statement
        // alone.
        AuthScope auth(h, &rec);
        if (sqlite3_prepare_v2(h, sql.constData(), sql.size(), &first.st, &tail) != SQLITE_OK || !first.st)
            return QString();
    }
    if (hasMoreStatements(h, tail))
        return QStringLiteral("Only one SQL statement can be run at a time.");
    if (rec.attachOrDetach)
        return QStringLiteral("ATTACH and DETACH are not allowed in the support console.");
    if (rec.transaction)
        return QStringLiteral("Transaction statements are not allowed in the support console.");
    if (rec.journalModeSet)
        return QStringLiteral("Changing the journal mode is not allowed in the support console.");
    // EXPLAIN only describes a statement; it never runs it.
    const bool explain = sqlite3_stmt_isexplain(first.st) != 0;
    if (readOnly && !explain && !sqlite3_stmt_readonly(first.st))
        return QStringLiteral("sql-sel: runs only statements that do not write.");
    if (readOnly && rec.pragmaSet)
        return QStringLiteral("sql-sel: does not run PRAGMA statements that set a value.");
    // A statement that already starts with EXPLAIN cannot take a second one; it would come back
    // unchecked and be refused.
    if (!explain) {
        bool checked = false;
        // tail points just past the first statement: for "SELECT 1; -- x" it is at offset 9, so
        // "SELECT 1;" is explained.
        const QByteArray firstText = sql.left(int(tail - sql.constData()));
        if (vacuumsIntoFile(h, firstText, checked))
            return QStringLiteral("VACUUM INTO is not allowed in the support console.");
        if (!checked)
            return QStringLiteral("The statement could not be checked: %1").arg(QString::fromUtf8(sqlite3_errmsg(h)));
    }
    return QString();
}

bool runSupportSql(const QString& statement, QString* refusal)
{
    QSqlDatabase& db = dataDB()->connection();
    const QString why = supportSqlRefusal(db, statement, false);
    if (refusal)
        *refusal = why;
    if (!why.isEmpty())
        return false;
    return execSql(db, statement);
}

QString querySupportSql(const QString& statement, QString* refusal)
{
    QSqlDatabase& db = dataDB()->connection();
    const QString why = supportSqlRefusal(db, statement, true);
    if (refusal)
        *refusal = why;
    if (!why.isEmpty())
        return QString();
    if (!db.isOpen()) {
        VLM_FAIL(QStringLiteral("Expected open DB"));
        return QString();
    }
    // ok tells a setting of 0 from a failed read. Without the earlier value the statement is not
    // run, as the setting could not be put back.
    bool ok = false;
    const bool wasQueryOnly = queryInt(QStringLiteral("PRAGMA query_only"), db, &ok) != 0;
    if (!ok || !execSql(db, QStringLiteral("PRAGMA query_only=1")))
        return QString();
    const QString value = queryString(statement, db);
    // The program's own writes use this connection too and would be refused if query_only stayed
    // on. A setting that was on before is left on.
    if (!wasQueryOnly)
        execSql(db, QStringLiteral("PRAGMA query_only=0"));
    return value;
}

} // namespace dbp
