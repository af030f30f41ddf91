#pragma once
// Fixtures of the database tests: a prompter that records every box, and a
// real SQLite file on a named connection that is closed and removed again.

#include "prompter.h"

#include <QSqlDatabase>
#include <QStringList>

namespace dbtest {

// Records what was shown; answers like a user who cancels.
class RecordingPrompter : public dbp::Prompter {
public:
    RecordingPrompter() { dbp::setPrompter(this); }
    ~RecordingPrompter() override { dbp::setPrompter(nullptr); }

    void message(const QString& text) override { messages << text; }
    void errorBox(const QString& m) override { errors << m; }
    void detailedBox(const QString& mainText, const QString& informative) override
    {
        detailed << mainText + QLatin1Char('|') + informative;
    }
    Button question(const QString&, const QString& text, int buttons, Button) override
    {
        questions << text;
        return (buttons & Cancel) ? Cancel : No;
    }
    int choice(const QStringList&, int, const QString&) override { return -1; }
    int comboChoice(const QStringList&, int, const QString&, const QStringList&) override { return -1; }
    QString edit(const QString&, const QString&, bool) override { return QString(); }
    QString password(const QString&, const QString&) override { return QString(); }
    QString fileDialog(const QString&, const QString&, const QString&, const QString&) override { return QString(); }
    int popupMenu(const QStringList&) override { return -1; }

    int boxCount() const { return messages.size() + errors.size() + detailed.size() + questions.size(); }

    QStringList messages, errors, detailed, questions;
};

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
