#pragma once
// Settings a database file carries for itself, in its table vlm_config
// (one row per name, values as text): typed readers and writers over any
// connection, and the process-wide copies of the data database's values
// that the windows use. GUI thread only; no lock.

#include <QList>
#include <QString>

class QSqlDatabase;

class DbConfig {
public:
    DbConfig() = delete;

    // Stores the value under the name in the connection's vlm_config; a
    // second write of a name updates its row. Signed, unsigned (-1 stored as
    // 4294967295), real (6 significant digits) and text forms. False (and
    // reported) when the row was not written.
    static bool setValue(const QSqlDatabase& db, const QString& name, int value);
    static bool setValue(const QSqlDatabase& db, const QString& name, quint32 value);
    static bool setValue(const QSqlDatabase& db, const QString& name, double value);
    static bool setValue(const QSqlDatabase& db, const QString& name, const QString& value);
    // The stored value, or the default when no row has exactly that name.
    // ok (when given) is false when the table could not be read at all.
    static int intValue(const QSqlDatabase& db, const QString& name, int def);
    static QString stringValue(const QSqlDatabase& db, const QString& name, const QString& def, bool* ok = nullptr);

    // The data database's connection; an invalid (closed) one when there is
    // none, so writers report it rather than crash.
    static QSqlDatabase dataConnection();

    // Puts every in-memory value back to its start value (-1, main policy 1,
    // no card ids). Run before a database's values are loaded so that
    // nothing of the database open before is carried over.
    static void resetValues();
    // Resets, then copies the known keys of the data database into memory
    // (names compared ignoring letter case). Failed check "expected owner"
    // and nothing changes when the data database is not open and loaded.
    static void load();

    static int outlineRootLabel();
    static bool setOutlineRootLabel(int code);
    static int rootGConfigId();
    static void setRootGConfigId(int id);
    // The next three write only when the value differs from memory.
    static int currOid();
    static void setCurrOid(int oid);
    static int currHoisted();
    static void setCurrHoisted(int oid);
    static int destProject();
    static void setDestProject(int oid);
    static int destTopic();
    // 1, 8, 9 or 11; any other value counts (and is stored) as 1.
    static int mainPolicy();
    static void setMainPolicy(int policy);
    static int nlayout();
    static void setNlayout(int layout);
    // The loaded card ids (rows "nlayout-id-0".."3" that are neither 0 nor
    // -1), in load order.
    static const QList<int>& nlayoutIds();
    // Writes the row only; positions 0..3.
    static void setNlayoutId(int pos, int id);
    // Writes the row only; positions 0..7.
    static void setPopupId(int pos, int id);
    // Read from the table at each call; -1 when there is no row.
    static int moveDestination(int n);
    static void setMoveDestination(int n, int topicId);

    // --- password (rows "db-pwd", "db-pwd-hint", "db-pwd-ROA") ---
    // The password guards the program's access to the database, not the
    // file's contents. Only a salted slow hash of the trimmed password is
    // stored (db-password.h).

    // Whether the database has a password (a non-blank "db-pwd"). Rows that
    // cannot be read count as a password: access is never opened by a
    // failed read.
    static bool hasPassword(const QSqlDatabase& db);
    // The trimmed hint; empty when there is none.
    static QString passwordHint(const QSqlDatabase& db);
    // Whether the (trimmed) password opens the database; without a password
    // only the empty one does. Unreadable rows accept nothing.
    static bool checkPassword(const QSqlDatabase& db, const QString& password);
    // Writes the new password (empty: removes it), the hint and the
    // read-only flag, all three or none, when the old password is accepted;
    // false otherwise ("invalid old password provided"), when the
    // connection is closed or when the rows could not be written.
    static bool setPassword(const QSqlDatabase& db, const QString& oldPassword, const QString& newPassword,
                            const QString& hint, bool readOnlyAccess);
    // The login: true when the database has no password, the cached
    // password fits or the user types the right one ("Invalid Password" and
    // a new prompt otherwise); false, without a message, when the user gives
    // up (cancels or enters nothing). An accepted password is cached unless
    // remember is false (a file that is not the data database); a digest
    // of the old form is replaced by the new one. Rows that cannot be read
    // give false at once, after an error box and a log line that say so.
    static bool askPassword(const QSqlDatabase& db, const QString& title, bool remember = true);
};
