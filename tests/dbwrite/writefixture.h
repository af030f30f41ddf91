#pragma once
// A database file for the row-writer tests: opened like the data database
// in a temporary data folder, filled with rows by plain SQL (outside the
// code under test), then loaded. Failures are injected by triggers, so the
// statements under test really fail inside SQLite.

#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktimage.h"
#include "scripted-prompter.h"
#include "sql-trace.h"
#include "testsupport.h"

#include <QString>
#include <QVariant>

namespace wx {

class WriteDb {
public:
    // A new file (or the named one when it exists) with the full schema.
    explicit WriteDb(const QString& path = QString());
    ~WriteDb();
    WriteDb(const WriteDb&) = delete;
    WriteDb& operator=(const WriteDb&) = delete;

    QString path() const { return m_path; }
    QSqlDatabase& connection() { return db.connection(); }

    // Plain statements; a failure fails the test run.
    void exec(const QString& statement, const QVariantList& binds = {});
    QVariant value(const QString& select);
    int count(const QString& table, const QString& where = QString());

    // Rows.
    void item(int oid, int pid, int pindex, const QString& title);
    void note(int nid, int oid);
    void imageRow(int imId, int oid, const QString& fileName);
    void link(int dlid, int oid, int dependOid);
    // The project-root, task and code-root rows of an item.
    void extensionRows(int oid);
    void group(int wgid, const QString& name);
    void word(int wid, int wgid, const QString& text);
    // The database's own sync record.
    void record(int oid, int dbId, int mdc);

    // Makes every statement of the event ("DELETE", "INSERT", "UPDATE") on
    // the table fail for the rows the condition (on old. or new.) selects.
    void failOn(const QString& event, const QString& table, const QString& condition);
    void clearFailures();

    // Loads the tree from the rows.
    bool load();
    ktTopic* topic(int oid) const { return dynamic_cast<ktTopic*>(db.findItem(oid)); }
    // An image of the item bound to its row, with its four files on disk.
    ktImageAttachment* attachImage(ktItem* item, int imId, const QString& fileName);
    // The paths of the image's four files.
    static QStringList filesOf(const ktImageAttachment* img);
    // How many of the paths exist.
    static int existing(const QStringList& paths);

    vlmtest::TempDataRoot dir;
    VlmDB db;

private:
    QString m_path;
    QStringList m_triggers;
};

} // namespace wx
