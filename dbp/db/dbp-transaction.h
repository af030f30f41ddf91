#pragma once
// One unit of bulk work on a connection: every statement run while it is
// open is kept, or none is. Opened inside a transaction that is already
// running on the connection (a subtree delete inside a merge write-back, a
// word move inside a group delete), it becomes a savepoint of that outer
// transaction, so units nest and the outermost one decides what is kept.
//
// A connection belongs to the thread that opened it: a unit begun from
// another thread is refused (a job thread opens its own connection).
//
// On an I/O error or a full disk SQLite may roll the whole transaction back
// by itself and go on in autocommit: every later write of the unit would
// then be kept on its own, and the unit's rollback would find nothing to
// undo. So while a unit is open, a write on a connection that has left its
// transaction is refused and fails the unit, and any failed write fails the
// innermost unit (a full disk may undo only the statement): the file keeps
// nothing of it.

#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

class QSqlDatabase;
class VlmDB;
struct sqlite3;
namespace snc {
class smart_counter;
class cit_primitive;
}

namespace dbp {

class SqlTransaction {
public:
    enum Mode {
        Deferred,  // the write lock is taken by the first write
        Immediate, // the write lock is taken at once (read-then-write units)
    };
    // Begins; isActive() tells whether it did. A closed connection gives the
    // failed check "Expected open DB".
    explicit SqlTransaction(QSqlDatabase& db, Mode mode = Deferred);
    // Rolls back unless commit() succeeded.
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    bool isActive() const { return m_active; }
    bool isNested() const { return !m_savepoint.isEmpty(); }
    // Keeps the work (the outermost unit writes it to the file); on failure,
    // also one reported by failOpenUnits, everything is rolled back and
    // false is returned.
    [[nodiscard]] bool commit();
    // Drops the work of this unit; an outer unit stays open.
    void rollback();

private:
    // Memory to put back when the statements of the unit are rolled back;
    // the unit holds a reference on the object until it ends.
    struct Undo {
        snc::smart_counter* object;
        std::function<void()> undo;
    };

    bool run(const QString& statement);

    void leave();
    // Hands the undo records to the next outer unit of the connection (its
    // rollback still takes this unit's work away), or drops them when this
    // was the outermost one.
    void keepUndos();
    void runUndos();

    QSqlDatabase& m_db;
    // SQLite's handle of the connection: what a statement or a commit
    // names its connection by.
    sqlite3* m_handle = nullptr;
    QString m_savepoint;
    bool m_active = false;
    bool m_failed = false;
    // The unit's own COMMIT is running (the one commit it lets through).
    bool m_committing = false;
    std::vector<Undo> m_undos;

    friend bool failOpenUnits(const QSqlDatabase& db);
    friend bool failUnitsOn(sqlite3* handle);
    friend int refuseStrayCommit(void* handle);
    friend void writeFailed(sqlite3* handle);
    friend void undoOnRollback(const QSqlDatabase& db, snc::smart_counter* object, std::function<void()> undo);
    friend bool unitOpenOn(const QSqlDatabase& db);
};

// Whether a unit of ours is open on the connection in this thread (an
// undo registered now would be kept): callers with many objects ask once.
bool unitOpenOn(const QSqlDatabase& db);

// An INSERT binds the new row id to its object at once. When the unit it
// ran in is rolled back (or an outer one), that id names no row, and the
// next row made gets it: an edit of the object would then overwrite that
// other row. The store registers here what unbinds the object again; it
// runs, newest first, when the innermost unit open on the connection in
// this thread (or one around it) is rolled back. Nothing happens without an
// open unit: the statement was kept as it ran.
void undoOnRollback(const QSqlDatabase& db, snc::smart_counter* object, std::function<void()> undo);

// The objects' rows were deleted: each leaves the id index and forgets its
// id and database. SQLite gives the highest freed id to the next row made,
// so an object a card, an album or a dialog still holds would otherwise
// share its id with the new one, and an edit of it would be written to the
// other's row. Bound to its row again (rebindRow) when the unit the delete
// ran in is rolled back. Objects without a row are left alone.
template <class T>
void unbindDeletedRows(const QSqlDatabase& db, VlmDB* owner, const std::vector<T*>& objects)
{
    // Asked once: outside a unit no undo is kept.
    const bool undo = unitOpenOn(db);
    for (T* object : objects) {
        const int id = object->id();
        if (id == 0 || id == -1)
            continue;
        object->unbindRow(nullptr);
        if (undo)
            undoOnRollback(db, object, [object, owner, id] { object->rebindRow(owner, id); });
    }
}

// Clears the object's persistence requests of the given kinds (np_ALL:
// every one): its row was written. When the unit the write ran in is rolled
// back, the row is as it was, and the requests cleared here are set again
// so that the next store writes it.
void clearRequestsUntilRollback(const QSqlDatabase& db, snc::cit_primitive* object, std::initializer_list<int> kinds);

// Fails every unit open on the connection (in this thread): their commit
// rolls back and answers false. For a write inside a unit made by code that
// cannot tell the unit's owner (an edit recorded while a merge or a bulk
// job runs). False when no unit is open on the connection.
bool failOpenUnits(const QSqlDatabase& db);

// Whether a transaction is open on the connection.
bool inTransaction(const QSqlDatabase& db);

// Asked before a write runs on the connection (by its SQLite handle) in
// the calling thread: false when a unit is open on it and the connection
// has left its transaction (SQLite rolled it back after an error). The
// open units then fail, and the write must not run.
bool writeMayRun(sqlite3* handle);
// A write on the connection failed: the innermost unit open on it fails
// (its work is no longer whole, whatever SQLite undid), every unit when
// the connection has left its transaction. Nothing without a unit.
void writeFailed(sqlite3* handle);
// Fails the units open on the connection in this thread; false when none is.
bool failUnitsOn(sqlite3* handle);

// Whether a unit is open in the calling thread, on any connection.
bool anyUnitOpen();
// A box runs its own event loop, in which the user may do anything: no
// unit of work stays open across one, and none shows before the caller of
// the unit has put memory back after a rollback. Asked for while a unit is
// open in this thread, the box waits until the last unit has ended and is
// then queued for the GUI thread's event loop; only the first such box of
// those units is kept. Otherwise it shows now (from a job thread it is
// queued for the GUI thread).
void showWhenUnitsEnd(std::function<void()> box);
// For its scope, only the first box asked for through showWhenUnitsEnd in
// this thread is kept, and asked for again when the outermost scope ends:
// one report for a run of statements outside a unit (the final save at
// close), whose later failures are in the log.
class OneBoxScope {
public:
    OneBoxScope();
    ~OneBoxScope();
    OneBoxScope(const OneBoxScope&) = delete;
    OneBoxScope& operator=(const OneBoxScope&) = delete;
};
// Shows the queued boxes now (the event loop does it otherwise). For a
// caller about to take down what the boxes would be shown with.
void showQueuedBoxes();

// Whether the connection may be used from the calling thread (it was opened
// there).
bool isConnectionThread(const QSqlDatabase& db);

} // namespace dbp
