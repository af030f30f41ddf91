#pragma once
// A data database for the registry and filter tests: a real SQLite file with
// the full schema in a temporary data root, rows written by plain SQL, and a
// loaded topic under the root for each tree row, registered under its oid.

#include "datadb.h"
#include "db/persistence.h"
#include "db/vlm-db-schema.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"
#include "refs.h"
#include "testsupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>
#include <QtTest>

namespace vt {

using vlmtest::Ref;

// Releases the references a selection took for its list.
struct ItemList {
    std::vector<ktItem*> items;
    ~ItemList() { snc::releaseObjectList(items); }
    QStringList titles() const
    {
        QStringList t;
        for (ktItem* i : items)
            t << i->title();
        return t;
    }
    void clear() { snc::releaseObjectList(items); }
};

class ViewsDb {
public:
    // The program's data database on a new file, opened the way the program
    // opens it.
    ViewsDb() : m_data(m_dir.file(QStringLiteral("v6-velmora.n8d"))), db(m_data.db())
    {
        QVERIFY(m_data.isOpen());
        // Durability is not under test; each row written would otherwise
        // wait for the disk.
        QSqlQuery(db.connection()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
        root = m_data.root();
        root->syncDB()->setup(0x1234, 7, {});
    }

    // Runs a statement of the test itself; fails the test on error.
    QSqlQuery exec(const QString& statement, const QVariantList& binds = {})
    {
        QSqlQuery q(db.connection());
        if (!q.prepare(statement))
            qFatal("prepare failed: %s: %s", qUtf8Printable(statement), qUtf8Printable(q.lastError().text()));
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec())
            qFatal("exec failed: %s: %s", qUtf8Printable(statement), qUtf8Printable(q.lastError().text()));
        return q;
    }

    // Writes a topic row (otype 1 unless the columns say otherwise) and
    // loads a topic for it under the root; returns the topic.
    ktTopic* addItem(const QString& title, const QVariantMap& columns = {})
    {
        QVariantMap row = columns;
        row.insert(QStringLiteral("title"), title);
        if (!row.contains(QStringLiteral("otype")))
            row.insert(QStringLiteral("otype"), 1);
        row.insert(QStringLiteral("pid"), 0);
        row.insert(QStringLiteral("pindex"), root->childCount() + 1);
        QStringList marks;
        for (int i = 0; i < row.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery q = exec(QStringLiteral("INSERT INTO vlm_tree(%1) VALUES(%2)")
                               .arg(row.keys().join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                           row.values());
        const int oid = q.lastInsertId().toInt();
        const int subtype = row.value(QStringLiteral("subtype")).toInt();
        auto* t = new ktTopic(title, subtype >= 0 && subtype <= 2 ? subtype : ktTopic::ft_TOPIC);
        root->appendChild(t);
        t->setDbId(&db, oid);
        return t;
    }
    int addNote(ktItem* owner, const QVariant& plainText, const QVariant& modTime = QVariant(),
                const QString& syid = QString())
    {
        return exec(QStringLiteral("INSERT INTO vlm_notes(oid, nindex, note_plain_text, mod_time, syid) "
                                   "VALUES(?, 0, ?, ?, ?)"),
                    {owner->id(), plainText, modTime, syid})
            .lastInsertId()
            .toInt();
    }
    int addImage(ktItem* owner, const QVariant& modTime = QVariant(), const QString& syid = QString())
    {
        return exec(QStringLiteral("INSERT INTO vlm_images(oid, imindex, file_name, mod_time, syid) "
                                   "VALUES(?, 0, 'a.png', ?, ?)"),
                    {owner->id(), modTime, syid})
            .lastInsertId()
            .toInt();
    }
    void addLink(ktItem* owner, ktItem* target, const QString& syid)
    {
        exec(QStringLiteral("INSERT INTO vlm_dlinks(oid, depend_oid, syid) VALUES(?, ?, ?)"),
             {owner->id(), target->id(), syid});
    }

    vlmtest::TempDataRoot m_dir;

private:
    vlmtest::DataDbScope m_data;

public:
    VlmDB& db;
    RootTopic* root = nullptr;
};

} // namespace vt
