#pragma once
// Fixtures of the database tests: a real SQLite file on a named connection
// that is closed and removed again, and readers of its schema.

#include "scripted-prompter.h"

#include "db/vlm-db.h"
#include "model/ktfolder.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>

namespace dbtest {

// The texts of the boxes of one kind the prompter was asked for.
QStringList boxTexts(const vlmtest::ScriptedPrompter& prompter, const char* kind);

// A SQLite file on its own named connection for the life of the object.
class SqlFile {
public:
    explicit SqlFile(const QString& path, const QString& connection = QStringLiteral("test-db"));
    ~SqlFile();
    SqlFile(const SqlFile&) = delete;
    SqlFile& operator=(const SqlFile&) = delete;

    QSqlDatabase& db() { return m_db; }
    // Runs statements outside the helpers under test; fails the test on error.
    void exec(const QString& statement);
    void close();

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Fresh file names in one temporary folder.
class TempFiles {
public:
    QString next() { return m_dir.filePath(QStringLiteral("db%1.n8d").arg(++m_n)); }

private:
    QTemporaryDir m_dir;
    int m_n = 0;
};

// A VlmDB on a file with the schema, closed again at the end.
class LoadDb {
public:
    explicit LoadDb(const QString& path, const QString& connection = QStringLiteral("load-db"));
    ~LoadDb() { db.close(); }
    LoadDb(const LoadDb&) = delete;
    LoadDb& operator=(const LoadDb&) = delete;

    // A tree row (mdc 3, colour 0); the title is bound like every user text.
    void row(int oid, int pid, int pindex, const QString& title, int otype = 1, int subtype = 0);
    ktTopic* topic(int oid) { return dynamic_cast<ktTopic*>(db.findItem(oid)); }

    VlmDB db;
};

// Column name -> declared type, in table order.
QList<QPair<QString, QString>> tableInfo(QSqlDatabase& db, const QString& table);
QStringList columnNames(QSqlDatabase& db, const QString& table);
QStringList indexNames(QSqlDatabase& db);
QByteArray fileBytes(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace dbtest
