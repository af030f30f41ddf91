#pragma once
// Failures injected on real database files: a table whose page is damaged,
// a file cut short, a lock held by a second connection. Each works on the
// file itself (permission bits would not stop a test run as root).

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace vlmtest {

QByteArray fileBytes(const QString& path);
bool writeFileBytes(const QString& path, const QByteArray& bytes);
// Writes a file of outside input, making its folder first.
bool writeBytes(const QString& path, const QByteArray& bytes);
// Every file below a folder (hidden ones too), relative to it, sorted.
QStringList filesBelow(const QString& folder);
// A file of the size that holds no data blocks: a huge input that costs
// no disk.
bool writeSparse(const QString& path, qint64 size);

// The one note row the condition on vlm_notes selects written as another
// program may have left it: note_text and note_plain_text the bytes as they
// are, kept as text (or as a blob), through a connection of its own. False
// (with a warning) unless exactly that row was written.
bool storeRawNoteBytes(const QString& path, const QString& where, const QByteArray& bytes, bool asBlob = false);

// The first page of a table scrambled in the file, so that reading the table
// fails ("database disk image is malformed") while the rest of the file
// reads; restore() (or the destructor) puts the bytes back. No connection
// may have the file open while the page is changed.
class DamagedTable {
public:
    DamagedTable(const QString& path, const QString& table);
    ~DamagedTable();
    DamagedTable(const DamagedTable&) = delete;
    DamagedTable& operator=(const DamagedTable&) = delete;

    bool isDamaged() const { return m_offset >= 0; }
    void restore();

private:
    QString m_path;
    qint64 m_offset = -1;
    QByteArray m_original;
};

// A second connection to the file holding its lock: a write lock
// (BEGIN IMMEDIATE: others may read, no one else may write), an exclusive
// one (no one else may even read) or a read transaction (others may write,
// but no one can commit: a refused commit). Released by release() or the
// destructor.
class HeldLock {
public:
    enum Kind { Write, Exclusive, Read };
    HeldLock(const QString& path, Kind kind);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool isHeld() const { return m_held; }
    void release();

private:
    QString m_name;
    bool m_held = false;
};

// Every commit on the connection is refused for the scope: a reader of the
// file holds its transaction open, and the connection waits only briefly
// for it (its busy timeout lowered; the one it had comes back with the
// destructor). The default connection is the data database's.
class RefusedCommits {
public:
    explicit RefusedCommits(const QString& path, int waitMs = 100);
    RefusedCommits(const QString& path, const QSqlDatabase& connection, int waitMs = 100);
    ~RefusedCommits();
    RefusedCommits(const RefusedCommits&) = delete;
    RefusedCommits& operator=(const RefusedCommits&) = delete;

    bool isHeld() const { return m_lock.isHeld(); }
    // Lets commits through again before the scope ends.
    void release();

private:
    HeldLock m_lock;
    // By name: a kept handle would hold the connection past its removal.
    QString m_connection;
    int m_previousWaitMs = -1;
};

// Every write statement on the program's tables ("vlm_...") fails on the
// connection for the scope: a temporary trigger before each insert, update
// and delete raises. Other connections to the file (a job's) write as
// before. The default connection is the data database's.
class RefusedStatements {
public:
    RefusedStatements();
    explicit RefusedStatements(const QSqlDatabase& connection);
    ~RefusedStatements();
    RefusedStatements(const RefusedStatements&) = delete;
    RefusedStatements& operator=(const RefusedStatements&) = delete;

    bool isSet() const { return !m_triggers.isEmpty(); }
    // Lets statements through again before the scope ends (nothing when
    // the connection has closed meanwhile).
    void release();

private:
    QString m_connection;
    QStringList m_triggers;
};

// Sets how long connections opened in the scope wait for a lock (the data
// layer's 5 s would make every lock test slow).
class ShortBusyTimeout {
public:
    explicit ShortBusyTimeout(int ms = 150);
    ~ShortBusyTimeout();

private:
    int m_previous;
};

// For the scope, the calling thread is held to the permission bits of files
// and folders even when it runs as root: the capabilities that let root pass
// them by are dropped from the thread's effective set (they stay permitted
// and are raised again by the destructor). A user other than root is held to
// them anyway. isActive() is false when the drop failed.
class PermissionBitsApply {
public:
    PermissionBitsApply();
    ~PermissionBitsApply();
    PermissionBitsApply(const PermissionBitsApply&) = delete;
    PermissionBitsApply& operator=(const PermissionBitsApply&) = delete;

    bool isActive() const { return m_active; }

private:
    bool m_active = false;
    bool m_dropped = false;
};

} // namespace vlmtest
