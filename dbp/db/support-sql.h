#pragma once
// SQL typed at the support console, run on the data database.
//
// Before it runs, a statement is compiled (not run) on a read-only
// connection of its own to see what it would do (some PRAGMAs act while they
// are compiled, so the data connection never compiles a statement that is
// then refused); these are refused with a text that says why:
// - more than one statement;
// - ATTACH and DETACH, and VACUUM INTO (each would reach a file other than
//   the data database);
// - transaction and savepoint statements (a transaction left open would
//   swallow the program's own writes until the database closes and then be
//   rolled back);
// - setting "journal_mode" (a write-ahead log beside the file would be left
//   out of copies and sync archives);
// - for the read-only form: any statement that would write, and any PRAGMA
//   that sets a value (among them query_only itself), other than the
//   schema-reading PRAGMAs that take a table or index name.
// The read-only form also runs under "PRAGMA query_only", so the database
// refuses any write that the check let through.
//
// A statement that does not compile is not refused here: running it reports
// the SQL error the usual way. GUI thread only.

#include <QString>

class QSqlDatabase;

namespace dbp {

// Why the console may not run the statement on the connection; empty when
// it may (or when the connection is not open: running it reports that).
QString supportSqlRefusal(QSqlDatabase& db, const QString& statement, bool readOnly);

// "sql:": runs the statement on the data database. False when refused (the
// reason in refusal) or when it failed (reported by the SQL layer; refusal
// stays empty).
bool runSupportSql(const QString& statement, QString* refusal);

// "sql-sel:": the first column of the first row, read under query_only;
// empty when there is no row, the statement is refused (the reason in
// refusal) or fails (reported by the SQL layer).
QString querySupportSql(const QString& statement, QString* refusal);

} // namespace dbp
