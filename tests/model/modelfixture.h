#pragma once
// A small database for item tests: a VlmDB with its root topic and an open
// SQLite connection in a temporary folder, and a recorder of the marks the
// setters make.

#include "datadb.h"
#include "db/db-paths.h"
#include "db/dbp-exception.h"
#include "db/persistence.h"
#include "db/vlm-db-schema.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "refs.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include <QSqlDatabase>
#include <QString>
#include <QUuid>
#include <memory>
#include <vector>

namespace mt {

using vlmtest::Ref;

struct Mark {
    QString what;
    const void* object;
    int kind;
};

// Records every mark while alive.
class MarkRecorder {
public:
    MarkRecorder()
    {
        dbp::setMarkObserver([this](const char* what, const void* o, int kind) {
            marks.push_back({QString::fromLatin1(what), o, kind});
        });
    }
    ~MarkRecorder() { dbp::setMarkObserver(nullptr); }
    int count(const void* object, int kind) const
    {
        int n = 0;
        for (const Mark& m : marks)
            n += (m.object == object && m.kind == kind) ? 1 : 0;
        return n;
    }
    void clear() { marks.clear(); }
    std::vector<Mark> marks;
};

// Marks a fixture that is the program's data database.
struct DataDbTag {};
constexpr DataDbTag kDataDb{};

// The database of a test fixture, in a temporary data folder: a VlmDB of its
// own (the fixture opens its connection under connectionName() and builds
// its tree), or the program's data database opened on a new file there.
class FixtureDb {
public:
    FixtureDb(const FixtureDb&) = delete;
    FixtureDb& operator=(const FixtureDb&) = delete;

    // Every row write and delete fails while the connection is closed.
    void breakConnection() { db.connection().close(); }
    void mendConnection() { db.connection().open(); }

    vlmtest::TempDataRoot m_dir;

private:
    VlmDB m_own;

public:
    VlmDB& db;
    RootTopic* root = nullptr;

protected:
    FixtureDb() : db(m_own), m_name(QUuid::createUuid().toString()) {}
    explicit FixtureDb(DataDbTag) : db(*dbp::dataDB()) {}
    ~FixtureDb() = default;

    const QString& connectionName() const { return m_name; }
    // Opens the program's data database on a new file of that name in the
    // temporary folder, the way the program opens it.
    void openDataDb(const QString& fileName)
    {
        m_data = std::make_unique<vlmtest::DataDbScope>(m_dir.file(fileName));
    }
    bool isDataDb() const { return m_data != nullptr; }
    bool isDataDbOpen() const { return m_data && m_data->isOpen(); }
    // Closes the data database; its tree goes with it.
    void closeDataDb() { m_data.reset(); }
    // Lets go of the tree of the database of its own.
    void releaseOwnRoot()
    {
        if (RootTopic* r = db.detachRoot())
            r->release();
    }
    // Closes and forgets the connection of the database of its own.
    void closeOwnConnection()
    {
        db.connection().close();
        db.connection() = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

private:
    std::unique_ptr<vlmtest::DataDbScope> m_data;
    QString m_name;
};

class ModelDb : public FixtureDb {
public:
    // A database of its own, with its tree built in memory.
    explicit ModelDb(int dbId = 0x1234, int counter = 7)
    {
        root = new RootTopic;
        root->setRootRecord(&db, 0, QStringLiteral("My Data"), 0, 1, 0);
        db.setRoot(root);
        if (dbId != -1)
            root->syncDB()->setup(dbId, counter, {});
        db.connection() = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
        db.connection().setDatabaseName(m_dir.file(QStringLiteral("model.n8d")));
        db.connection().open();
        // The tables the row writers need.
        dbp::verifySchema(db.connection());
        dbp::setMediaBaseDir(m_dir.path());
    }
    // The program's data database, opened from a new file in the temporary
    // data root the way the program opens it.
    explicit ModelDb(DataDbTag, int dbId = 0x1234, int counter = 7) : FixtureDb(kDataDb)
    {
        openDataDb(QStringLiteral("model.n8d"));
        root = db.root();
        if (dbId != -1)
            root->syncDB()->setup(dbId, counter, {});
    }
    ~ModelDb()
    {
        if (isDataDb()) {
            closeDataDb();
        } else {
            db.setProjectManager(nullptr);
            releaseOwnRoot();
            closeOwnConnection();
        }
        dbp::setMediaBaseDir(QString());
    }
    QString mediaRoot() const { return m_dir.path(); }

    // A new topic appended under parent (unstored until ensurePersistant).
    ktTopic* add(ktTopic* parent, const QString& title, int folderType = ktTopic::ft_TOPIC)
    {
        auto* t = new ktTopic(title, folderType);
        if (!parent->appendChild(t)) {
            t->release();
            return nullptr;
        }
        return t;
    }
    // A topic appended and stored with its row.
    ktTopic* addStored(ktTopic* parent, const QString& title)
    {
        ktTopic* t = add(parent, title);
        if (t)
            VLM_STORED(t->ensurePersistant(0, ktItem::pf_ALL));
        return t;
    }
};

} // namespace mt
