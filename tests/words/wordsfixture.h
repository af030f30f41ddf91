#pragma once
// A database with a vocabulary for word tests: a VlmDB whose root topic has
// the word-group manager, on a real SQLite file with the full schema in a
// temporary data folder (which also holds the settings file).

#include "../model/modelfixture.h"

#include "db/app-settings.h"
#include "db/vlm-db-schema.h"
#include "db/vlm-db.h"
#include "model/ktsyncdb.h"
#include "model/words.h"

#include <QSqlQuery>
#include <QUuid>

namespace wt {

class WordsDb : public mt::FixtureDb {
public:
    // A database of its own.
    explicit WordsDb(int dbId = 0x1234)
    {
        AppSettings::load();
        if (!dbp::openConnection(db.connection(), connectionName(), m_dir.file(QStringLiteral("words.n8d"))))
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
    explicit WordsDb(mt::DataDbTag, int dbId = 0x1234) : FixtureDb(mt::kDataDb)
    {
        AppSettings::load();
        openDataDb(QStringLiteral("words.n8d"));
        if (!isDataDbOpen())
            qFatal("cannot open the test database");
        exec(QStringLiteral("PRAGMA synchronous=OFF"));
        root = db.root();
        root->syncDB()->setup(dbId, 7, {});
    }
    ~WordsDb()
    {
        if (isDataDb()) {
            closeDataDb();
            return;
        }
        releaseOwnRoot();
        db.setWordsGroupManager(nullptr);
        closeOwnConnection();
    }

    dbp::WordsGroupManager* words() const { return db.wordsGroupManager(); }
    void exec(const QString& sql)
    {
        QSqlQuery q(db.connection());
        if (!q.exec(sql))
            qFatal("fixture statement failed: %s", qUtf8Printable(sql));
    }
    // A group made and stored the way the word-group editor does it.
    dbp::WordGroup* group(const QString& name) { return words()->createGroup(name); }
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
