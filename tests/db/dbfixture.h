#pragma once
// Fixtures of the database tests: a real SQLite file on a named connection
// that is closed and removed again, and readers of its schema.

#include "scripted-prompter.h"

#include <QSqlDatabase>
#include <QStringList>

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

// Column name -> declared type, in table order.
QList<QPair<QString, QString>> tableInfo(QSqlDatabase& db, const QString& table);
QStringList columnNames(QSqlDatabase& db, const QString& table);
QStringList indexNames(QSqlDatabase& db);
QByteArray fileBytes(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace dbtest
