#pragma once
// A consistent copy of an open database taken through SQLite itself (its
// online backup), for a job to read on a connection of its own while the
// program goes on with the file. Never a copy of the file's bytes: a second
// descriptor of a file SQLite holds open, once closed, drops SQLite's locks
// on it.
//
// The copy is taken a few pages a step, so that the thread of the
// connection goes on between the steps. SQLite holds a shared lock on the
// source only during a step. A write made meanwhile through the same
// connection is carried by SQLite into the pages already copied; one made
// through another connection makes the copy start again. Either way the
// copy is the file as it stands when the last step ends: every write
// committed before that moment is in it, none after.

#include <QString>

#include <QtGlobal>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_backup;

namespace dbp {

class SteppedSnapshot {
public:
    enum class Step { More, Done, Failed };

    // The thread of the connection. Makes the copy's file at target and
    // ties it to the connection's main database. Refused (failed(), the
    // reason in error()): no open connection, a unit of work open on it
    // (its writes are not the file's yet), a target that exists or cannot
    // be made.
    SteppedSnapshot(const QSqlDatabase& source, const QString& target);
    // An unfinished copy is given up, its file removed.
    ~SteppedSnapshot();
    SteppedSnapshot(const SteppedSnapshot&) = delete;
    SteppedSnapshot& operator=(const SteppedSnapshot&) = delete;

    // Copies pages for about budgetMs, in calls of a few pages. While a unit
    // of work is open on the connection, or another connection holds the
    // file, nothing is copied (More). Done once the copy is whole and its
    // file closed; Failed when SQLite refused, the file removed.
    Step step(qint64 budgetMs);
    // Gives up an unfinished copy now: its file goes.
    void cancel();

    bool isDone() const { return m_done; }
    bool failed() const { return !m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // The source's pages (0 before the first step) and those copied.
    int pageCount() const { return m_pageCount; }
    int pagesCopied() const { return m_pageCount - m_remaining; }

private:
    Step fail(const QString& why);
    void close();

    QString m_target;
    sqlite3* m_from = nullptr;
    sqlite3* m_to = nullptr;
    sqlite3_backup* m_backup = nullptr;
    QString m_error;
    bool m_done = false;
    int m_pageCount = 0;
    int m_remaining = 0;
};

// How many pages one call of SQLite's step copies (16). Tests set 1, and a
// step then makes one call of one page, to meet the copy between its pages;
// 0 goes back to the rule.
void setSnapshotStepPages(int pages);

} // namespace dbp
