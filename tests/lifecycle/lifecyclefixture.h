#pragma once
// Fixtures of the lifecycle tests: a temporary installation folder (with or
// without the sample database the build made), a recorder of what the data
// layer asked of the main window, and readers of database files.

#include "db/dbp-lifecycle.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "frame/app-paths.h"
#include "frame/window-services.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

namespace lt {

// The sample database the build placed next to the test programs.
inline QString builtSample()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/outline-sample.n8d");
}

// The folder where the program looks for the files of its installation.
class Install {
public:
    explicit Install(bool withSample)
    {
        if (withSample)
            QFile::copy(builtSample(), sample());
        dbp::setInstallDirOverride(m_dir.path());
    }
    ~Install() { dbp::setInstallDirOverride(QString()); }
    QString sample() const { return m_dir.filePath(QStringLiteral("outline-sample.n8d")); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// What the main window was asked, in order, with whether the data database
// was open at that moment.
class WindowLog : public dbp::WindowServices {
public:
    WindowLog() { dbp::setWindowServices(this); }
    ~WindowLog() override { dbp::setWindowServices(nullptr); }
    void finalSave() override { note(QStringLiteral("final-save")); }
    void detachGui() override { note(QStringLiteral("detach")); }
    void attachGui() override { note(QStringLiteral("attach")); }

    QStringList calls;

private:
    void note(const QString& what)
    {
        calls << what + (dbp::isDataDBOpen() ? QStringLiteral(":open") : QStringLiteral(":closed"));
    }
};

// Reads one value of a database file on a connection of its own.
inline QVariant queryFile(const QString& path, const QString& sql)
{
    QVariant out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lt-read"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                out = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lt-read"));
    return out;
}

inline int countIn(const QString& path, const QString& sql)
{
    return queryFile(path, sql).toInt();
}

// Titles of the whole tree, depth first, indented by level.
inline void collectTitles(const snc::cit* t, int level, QStringList& out)
{
    for (const snc::cit* c : t->children()) {
        out << QString(level * 2, QLatin1Char(' ')) + c->title();
        collectTitles(c, level + 1, out);
    }
}

inline QStringList treeTitles()
{
    QStringList out;
    if (dbp::isDataDBOpen())
        collectTitles(dbp::rootTopic(), 0, out);
    return out;
}

} // namespace lt
