#pragma once
// A database with a vocabulary for word tests: a VlmDB whose root topic has
// the word-group manager, on a real SQLite file with the full schema in a
// temporary data folder (which also holds the settings file).

#include "../model/modelfixture.h"

#include "app-settings.h"
#include "ktsyncdb.h"
#include "vlm-db-schema.h"
#include "vlm-db.h"
#include "words.h"

#include <QSqlQuery>
#include <QUuid>

namespace wt {

class WordsDb {
public:
    // A database of its own.
    explicit WordsDb(int dbId = 0x1234) : db(m_own)
    {
        AppSettings::load();
        m_name = QUuid::createUuid().toString();
        if (!dbp::openConnection(db.connection(), m_name, m_dir.file(QStringLiteral("words.n8d"))))
            qFatal("cannot open the test database");
        // A scratch file needs no flush to disk after every statement.
        exec(QStringLiteral("PRAGMA synchronous=OFF"));
        if (!dbp::verifySchema(db.connection()))
            qFatal("cannot make the test database");
        root = db.createRoot();
        root->setRootRecord(&db, 0, QStringLiteral("My Data"), 0, 1, 0);
        root->syncDB()->setup(dbId, 7, {});
    }
    // The program's data database on a new file, opened the way the program
    // opens it (with its default word group).
    explicit WordsDb(mt::DataDbTag, int dbId = 0x1234) : db(*dbp::dataDB())
    {
        AppSettings::load();
        m_data = std::make_unique<vlmtest::DataDbScope>(m_dir.file(QStringLiteral("words.n8d")));
        if (!m_data->isOpen())
            qFatal("cannot open the test database");
        exec(QStringLiteral("PRAGMA synchronous=OFF"));
        root = db.root();
        root->syncDB()->setup(dbId, 7, {});
    }
    ~WordsDb()
    {
        if (m_data) {
            m_data.reset();
            return;
        }
        if (RootTopic* r = db.detachRoot())
            r->release();
        db.setWordsGroupManager(nullptr);
        db.connection().close();
        db.connection() = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

    dbp::WordsGroupManager* words() const { return db.wordsGroupManager(); }
    // Every row write and delete fails while the connection is closed.
    void breakConnection() { db.connection().close(); }
    void mendConnection() { db.connection().open(); }
    void exec(const QString& sql)
    {
        QSqlQuery q(db.connection());
        if (!q.exec(sql))
            qFatal("fixture statement failed: %s", qUtf8Printable(sql));
    }
    // A group made and stored the way the word-group editor does it.
    dbp::WordGroup* group(const QString& name) { return words()->createGroup(name); }

    vlmtest::TempDataRoot m_dir;

private:
    VlmDB m_own;

public:
    VlmDB& db;
    RootTopic* root = nullptr;

private:
    std::unique_ptr<vlmtest::DataDbScope> m_data;
    QString m_name;
};

inline QStringList texts(const dbp::WordGroup* g)
{
    QStringList out;
    for (const snc::word* w : g->words())
        out << w->text();
    return out;
}

inline QStringList groupNames(const dbp::WordsGroupManager* m)
{
    QStringList out;
    for (int i = 0; i < m->groupCount(); ++i)
        out << m->groupAt(i)->title();
    return out;
}

} // namespace wt
