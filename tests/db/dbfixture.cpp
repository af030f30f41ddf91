/*
 * Gives the database tests a real SQLite file to work on and plain ways to look at the result. A
 * loaded database is opened and its metadata checked in the constructor, so a test can insert rows
 * at once and call the load afterwards. A bare file holds a named Qt connection until it is
 * closed. Broken setup ends the process through qFatal instead of returning an error.
 */
#include "dbfixture.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace dbtest {

QStringList boxTexts(const vlmtest::ScriptedPrompter& prompter, const char* kind)
{
    QStringList out;
    for (const auto& a : prompter.asked())
        if (a.kind == QLatin1String(kind))
            out << a.text;
    return out;
}

LoadDb::LoadDb(const QString& path, const QString& connection)
{
    if (!db.open(connection, path, true) || !db.verifyMetadata())
        qFatal("cannot open %s", qUtf8Printable(path));
}

void LoadDb::row(int oid, int pid, int pindex, const QString& title, int otype, int subtype)
{
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title, color, mdc) "
                             "VALUES(?, ?, ?, ?, ?, ?, 0, 3)"));
    // The list follows the column order of the statement, with the title last, not the parameter
    // order of this method.
    for (const QVariant& v : QVariantList{oid, pid, pindex, otype, subtype, title})
        q.addBindValue(v);
    if (!q.exec())
        qFatal("row insert failed");
}

SqlFile::SqlFile(const QString& path, const QString& connection) : m_name(connection)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    if (!m_db.open())
        qFatal("cannot open %s", qUtf8Printable(path));
}

SqlFile::~SqlFile()
{
    close();
}

void SqlFile::close()
{
    if (m_name.isEmpty())
        return;
    m_db.close();
    // Qt wants no handle left on a connection when it is removed, so the member is emptied first.
    // The cleared name then makes a second close, such as the destructor's, return early.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
}

void SqlFile::exec(const QString& statement)
{
    QSqlQuery q(m_db);
    if (!q.exec(statement))
        qFatal("fixture statement failed: %s: %s", qUtf8Printable(statement), qUtf8Printable(q.lastError().text()));
}

QList<QPair<QString, QString>> tableInfo(QSqlDatabase& db, const QString& table)
{
    QList<QPair<QString, QString>> out;
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next())
        out << qMakePair(q.value(1).toString(), q.value(2).toString());
    return out;
}

QStringList columnNames(QSqlDatabase& db, const QString& table)
{
    QStringList out;
    for (const auto& c : tableInfo(db, table))
        out << c.first;
    return out;
}

QStringList indexNames(QSqlDatabase& db)
{
    QStringList out;
    QSqlQuery q(db);
    // SQLite gives its automatic indexes names starting with sqlite_, so just the explicitly
    // created ones are listed.
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // An unreadable file gives the same empty result as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qUtf8Printable(path));
}

} // namespace dbtest
