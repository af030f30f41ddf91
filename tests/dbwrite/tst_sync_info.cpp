// Sync information of every stored kind, a database's own counter and its
// history rows, and the write-back of two merged database files.
#include "writefixture.h"

#include "db/dbp-sql.h"
#include "db/dbp-sync-info.h"
#include "db/persistence.h"
#include "model/ktlink.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/ktsyncdb.h"
#include "model/words.h"
#include "snc/snc-sync.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtTest>
#include <functional>
#include <memory>

using wx::WriteDb;

namespace {

// Start of the fixed clock; later times are written as offsets from it, such as kT1 + 3600.
const qint64 kT1 = 1700000000;

// One stored object of a kind, its writer and where its row is.
struct Subject {
    // Held by the base type that all kinds share. It may be cast to snc::cit_base where withSyid
    // is true. Null means that the kind was not known.
    snc::cit_primitive* object = nullptr;
    // Calls the writer of the kind for this object. It refers to the connection of the WriteDb, so
    // a Subject must not be used after its database is gone.
    std::function<bool()> write;
    QString table;
    QString idColumn;
    int id = 0;
    // False for the task, project and code root rows, where mdc alone is compared.
    bool withSyid = true;
    // False for links and word groups as well: their identity and mdc are checked, but no mvc.
    bool withMvc = true;
    // Does nothing for objects that the database or an item holds. Kinds created by subject()
    // replace it, and the test has to call it once at its end.
    std::function<void()> release = [] {};
};

// Every row of vlm_tree against the loaded item of that id.
QStringList rowMismatches(WriteDb& d)
{
    // Goes from rows to items: a row without an item is reported, an item without a row is not. An
    // empty list means that all rows agree.
    QStringList out;
    QSqlQuery q(d.connection());
    q.exec(QStringLiteral("SELECT oid, syid, mdc, mvc FROM vlm_tree"));
    while (q.next()) {
        const int oid = q.value(0).toInt();
        const ktItem* it = d.db.findItem(oid);
        if (!it) {
            out << QStringLiteral("no item %1").arg(oid);
            continue;
        }
        // An item without a valid identity counts as a mismatch even if its row holds the same
        // text. The message prints the raw column, so an unset counter appears there as
        // 4294967295.
        if (!it->hasValidSyid() || q.value(1).toString() != it->syid() || dbp::sqlInt(q.value(2)) != it->mdc()
            || dbp::sqlInt(q.value(3)) != it->mvc())
            out << QStringLiteral("row %1 (%2/%3/%4) vs %5").arg(oid).arg(q.value(1).toString()).arg(q.value(2).toLongLong())
                       .arg(q.value(3).toLongLong()).arg(it->toDebugString());
    }
    return out;
}

// syid/mdc/mvc of a row as a fresh connection reads it from the file
// (typeof and value: NULL stays apart from an empty text).
QString storedIdentity(const QString& path, const QString& table, const QString& idColumn, int id, bool withSyid,
                       bool withMvc)
{
    // A name of its own for each call, since addDatabase() replaces an existing connection of the
    // same name.
    const QString name = QStringLiteral("reread-%1").arg(QUuid::createUuid().toString());
    QString out;
    {
        // The connection and its query live in this inner block because removeDatabase() below
        // wants no object left that still uses the connection.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(path);
        if (!c.open())
            return QStringLiteral("cannot open");
        QSqlQuery q(c);
        // With both flags the columns are typeof(syid), syid, mdc, mvc; with neither just mdc.
        // expectedIdentity() has to build its parts in the same order.
        const QString columns = QStringLiteral("%1mdc%2")
                                    .arg(withSyid ? QStringLiteral("typeof(syid), syid, ") : QString(),
                                         withMvc ? QStringLiteral(", mvc") : QString());
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = %4").arg(columns, table, idColumn).arg(id))
            || !q.next())
            return QStringLiteral("no row");
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        // An item with identity 1A-2B, mdc 12 and mvc 7 gives text/1A-2B/12/7. With a NULL
        // identity it is null//12/7, where an empty text would give text//12/7.
        out = values.join(QLatin1Char('/'));
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// What the writer must leave in the row for the object.
QString expectedIdentity(const snc::cit_primitive* object, bool withSyid, bool withMvc)
{
    // Builds the text that storedIdentity() returns for a correct row, so the two can be compared
    // as strings.
    QStringList values;
    if (withSyid) {
        const auto* b = static_cast<const snc::cit_base*>(object);
        // A null QString has to arrive as NULL in the row, not as an empty text.
        values << (b->syid().isNull() ? QStringLiteral("null") : QStringLiteral("text")) << b->syid();
    }
    // Counters are stored unsigned: -1 becomes 4294967295, while 12 stays 12.
    values << QString::number(quint32(object->mdc()));
    if (withMvc)
        values << QString::number(quint32(static_cast<const snc::cit_base*>(object)->mvc()));
    return values.join(QLatin1Char('/'));
}

// The whole history table as one line, in rowid order and with a space between rows, such as
// 1/32/7/1700000000. Comparing it checks values and number of rows at once. The 64-bit reads leave
// room for 4294967295.
QString history(WriteDb& d)
{
    QSqlQuery q(d.connection());
    q.exec(QStringLiteral("SELECT db_oid, synced_db_id, synced_mdc, last_sync_time FROM vlm_dbh ORDER BY rowid"));
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1/%2/%3/%4")
                    .arg(q.value(0).toLongLong())
                    .arg(q.value(1).toLongLong())
                    .arg(q.value(2).toLongLong())
                    .arg(q.value(3).toLongLong());
    return rows.join(QLatin1Char(' '));
}

} // namespace

// Tests take a Subject from subject(), change the object in memory, request np_SYNC, call the
// writer and then look at the row, the request flag and the neighbouring rows. The history and
// merge tests work on whole databases instead.
class TstSyncInfo : public QObject {
    Q_OBJECT

private:
    int m_startObjects = 0;

    // Items 1 and 2, group 1 with word 1, and after loading a note, an
    // image, a link and the extension rows of item 1.
    static void fill(WriteDb& d)
    {
        // Each kind gets two rows in its table, though the tests write just the first: a writer
        // whose condition is too wide would then change the second.
        d.item(1, 0, 1000, QStringLiteral("one"));
        d.item(2, 0, 2000, QStringLiteral("two"));
        d.group(1, QStringLiteral("Keywords"));
        d.group(2, QStringLiteral("Other"));
        d.word(1, 1, QStringLiteral("w1"));
        d.word(2, 1, QStringLiteral("w2"));
        // Loading comes between the two halves: items, groups and words are wanted in memory, the
        // rows added after it are not.
        QVERIFY(d.load());
        // Rows the loader has not seen: the objects below are their only
        // holders.
        for (int id : {1, 2}) {
            d.note(id, 1);
            d.imageRow(id, 1, QStringLiteral("i%1.png").arg(id));
            d.link(id, 1, id + 1);
            d.extensionRows(id);
        }
    }

    // Gives the object of a kind, bound to row 1 of its table, together with the matching writer.
    // An unknown kind returns an empty Subject, which callers catch by checking object.
    static Subject subject(WriteDb& d, const QString& kind)
    {
        Subject s;
        ktTopic* one = d.topic(1);
        // A reference, because the writers keep it in their captures beyond this function.
        QSqlDatabase& c = d.connection();
        if (kind == QLatin1String("item")) {
            s = {one, [one, &c] { return dbp::updateItemSyncInfo(one, c); }, "vlm_tree", "oid", 1};
        } else if (kind == QLatin1String("note")) {
            auto* n = new ktComment(QStringLiteral("<p>n</p>"), QStringLiteral("n"));
            // Binds the new note to the row that fill() added after loading; without an id the
            // writer would have no row to update.
            n->setDbRecord(&d.db, 1);
            s = {n, [n, &c] { return dbp::updateCommentSyncInfo(n, c); }, "vlm_notes", "nid", 1};
            // Set after the assignment above, which replaces the whole Subject and would put the
            // empty default back.
            s.release = [n] { n->release(); };
        } else if (kind == QLatin1String("image")) {
            // The image is attached to item 1, so there is nothing for the test to release.
            ktImageAttachment* i = d.attachImage(one, 1, QStringLiteral("i1.png"));
            s = {i, [i, &c] { return dbp::updateImageSyncInfo(i, c); }, "vlm_images", "im_id", 1};
        } else if (kind == QLatin1String("word")) {
            // Word and group come from the loaded database, which keeps them; release stays empty.
            dbp::Word* w = d.db.wordById(1);
            s = {w, [w, &c] { return dbp::updateWordSyncInfo(w, c); }, "vlm_words", "wid", 1};
        } else if (kind == QLatin1String("link")) {
            auto* l = new ktLink;
            l->setDbRecord(&d.db, 1);
            // The two flags at the end are withSyid and withMvc: a link has an identity, but no
            // mvc is checked.
            s = {l, [l, &c] { return dbp::updateLinkSyncInfo(l, c); }, "vlm_dlinks", "dlid", 1, true, false};
            s.release = [l] { l->release(); };
        } else if (kind == QLatin1String("group")) {
            dbp::WordGroup* g = d.db.findWordGroup(1);
            s = {g, [g, &c] { return dbp::updateWordGroupSyncInfo(g, c); }, "vlm_wgroups", "wgid", 1, true, false};
        } else if (kind == QLatin1String("task")) {
            auto* e = new ktPrjExt(one);
            // Extension rows have no id of their own here and are found by the oid of their item.
            s = {e, [e, &c] { return dbp::updateTaskSyncInfo(e, c); }, "vlm_prj_details", "oid", 1, false, false};
            s.release = [e] { e->release(); };
        } else if (kind == QLatin1String("project")) {
            auto* e = new ktPrjRoot(one);
            s = {e, [e, &c] { return dbp::updateProjectSyncInfo(e, c); }, "vlm_prj", "oid", 1, false, false};
            s.release = [e] { e->release(); };
        } else if (kind == QLatin1String("code root")) {
            auto* e = new ktCodeRoot(one);
            s = {e, [e, &c] { return dbp::updateCodeRootSyncInfo(e, c); }, "vlm_cprj", "oid", 1, false, false};
            s.release = [e] { e->release(); };
        }
        return s;
    }

private slots:
    void init() { m_startObjects = snc::smart_counter::liveObjects(); }
    // Also compares after a test that returned early at a failed check. Objects which that test
    // did not get to release then give a second failure here that merely follows from the first.
    void cleanup() { QCOMPARE(snc::smart_counter::liveObjects(), m_startObjects); }

    void objectWriters_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* k : {"item", "note", "image", "word", "link", "group", "task", "project", "code root"})
            QTest::newRow(k) << QString::fromLatin1(k);
    }

    // Writes one object of each kind and checks three things: its values are in the row, the
    // request is cleared, and the second row of the table is unchanged.
    void objectWriters()
    {
        QFETCH(QString, kind);
        WriteDb d;
        fill(d);
        Subject s = subject(d, kind);
        QVERIFY(s.object);
        // Extension objects are no cit_base, so the cast gives null and they get just the mdc
        // below.
        if (auto* b = dynamic_cast<snc::cit_base*>(s.object)) {
            // A quote in the identity is stored as it stands.
            b->setSyid(QStringLiteral("1A-'; DROP TABLE vlm_tree; --"));
            // Expected in the row as 4294967295 where the kind has an mvc.
            b->setMvc(-1);
        }
        s.object->setMdc(12);
        // A successful write has to take this request back; failed ones must leave it, as other
        // tests here check.
        s.object->requestPersistance(snc::np_SYNC);
        QVERIFY(s.write());
        QVERIFY(!s.object->isPersistanceRequested(snc::np_SYNC));

        const QString where = QStringLiteral(" FROM %1 WHERE %2 = %3").arg(s.table, s.idColumn).arg(s.id);
        QCOMPARE(d.value(QStringLiteral("SELECT mdc") + where).toLongLong(), 12LL);
        if (s.withSyid)
            QCOMPARE(d.value(QStringLiteral("SELECT syid") + where).toString(),
                     QStringLiteral("1A-'; DROP TABLE vlm_tree; --"));
        if (s.withMvc)
            QCOMPARE(d.value(QStringLiteral("SELECT mvc") + where).toLongLong(), 4294967295LL);
        // The other row of the table is untouched.
        QCOMPARE(d.count(s.table, QStringLiteral("mdc = 12")), 1);
        // Both items still being there shows that the text set as identity was stored as a value
        // and not run as a statement.
        QCOMPARE(d.count(QStringLiteral("vlm_tree")), 2);
        s.release();
    }

    // A row is rewritten when one of its values differs from the object's,
    // and left alone (a trigger refuses any update of it) when none does.
    void onlyChangedIdentitiesAreWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("change");
        for (const char* k : {"item", "note", "image", "word", "link", "group", "task", "project", "code root"}) {
            // qstrcmp() returns 0 for equal texts, so the negation reads as "is equal".
            const bool extension = !qstrcmp(k, "task") || !qstrcmp(k, "project") || !qstrcmp(k, "code root");
            // Has to agree with the withMvc flags set in subject(), as the extension test above
            // has to with withSyid. A kind added in one place needs the other too.
            const bool mvc = !extension && qstrcmp(k, "link") && qstrcmp(k, "group");
            for (const char* c : {"nothing", "syid", "mdc", "mvc", "syid to null"}) {
                // What remains is 29 rows: 5 for the item, 4 each for note, image and word, 3 each
                // for link and group, 2 for each of the three extensions.
                if (extension && qstrcmp(c, "nothing") && qstrcmp(c, "mdc"))
                    continue;
                if (!mvc && !qstrcmp(c, "mvc"))
                    continue;
                // Only an item may be written without a valid identity.
                if (!qstrcmp(c, "syid to null") && qstrcmp(k, "item"))
                    continue;
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(k), QLatin1String(c))))
                    << QString::fromLatin1(k) << QString::fromLatin1(c);
            }
        }
    }

    // Two writes: the first brings the row to the object's values, the second follows one change
    // or none. After both, a fresh connection must read exactly what the object holds.
    void onlyChangedIdentitiesAreWritten()
    {
        QFETCH(QString, kind);
        QFETCH(QString, change);
        vlmtest::ScriptedPrompter prompter;
        WriteDb d;
        fill(d);
        Subject s = subject(d, kind);
        QVERIFY(s.object);
        // Null for the extension kinds. The data rows ask for no syid or mvc change there, so the
        // uses of b further down stay valid.
        auto* b = s.withSyid ? static_cast<snc::cit_base*>(s.object) : nullptr;
        // Reads all columns of the rows that are not the subject's. The snapshot is taken before
        // the first write and compared after the second, so it covers both.
        const auto others = [&] {
            QSqlQuery q(d.connection());
            QStringList rows;
            // A read that fails, at once or midway, is not the end of the
            // rows: it shows as a row no comparison matches.
            if (!q.exec(QStringLiteral("SELECT * FROM %1 WHERE %2 <> %3 ORDER BY rowid").arg(s.table, s.idColumn).arg(s.id)))
                return QStringList{QStringLiteral("read failed: ") + q.lastError().text()};
            while (q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    rows << q.value(i).toString();
            if (q.lastError().isValid())
                rows << QStringLiteral("read failed: ") + q.lastError().text();
            return rows;
        };
        const QStringList othersBefore = others();
        // The row first takes the object's values (from NULLs).
        if (b) {
            b->setSyid(QStringLiteral("1A-2B"));
            // Left out for links and groups, whose rows are not compared for an mvc.
            if (s.withMvc)
                b->setMvc(7);
        }
        s.object->setMdc(12);
        s.object->requestPersistance(snc::np_SYNC);
        QVERIFY(s.write());
        // Read over a second connection, which sees committed data alone; a write left in an open
        // transaction would not show.
        QCOMPARE(storedIdentity(d.path(), s.table, s.idColumn, s.id, s.withSyid, s.withMvc),
                 expectedIdentity(s.object, s.withSyid, s.withMvc));

        // The condition 1 holds for any row, so an update that touches a row of this table now
        // fails. Success of the second write therefore means that no row was rewritten.
        if (change == QLatin1String("nothing"))
            d.failOn(QStringLiteral("UPDATE"), s.table, QStringLiteral("1"));
        else if (change == QLatin1String("syid"))
            b->setSyid(QStringLiteral("1A-2C"));
        else if (change == QLatin1String("syid to null"))
            b->setSyid(QString());
        else if (change == QLatin1String("mdc"))
            s.object->setMdc(13);
        else if (change == QLatin1String("mvc"))
            b->setMvc(8);
        // Requested again, because the first write cleared it. The writer has to clear it even
        // when the row already matches.
        s.object->requestPersistance(snc::np_SYNC);
        QVERIFY(s.write());
        QVERIFY(!s.object->isPersistanceRequested(snc::np_SYNC));
        QVERIFY(prompter.asked().isEmpty());
        // For an item with mdc raised to 13 this is text/1A-2B/13/7; after the change to a null
        // identity it is null//12/7.
        QCOMPARE(storedIdentity(d.path(), s.table, s.idColumn, s.id, s.withSyid, s.withMvc),
                 expectedIdentity(s.object, s.withSyid, s.withMvc));
        // The other rows of the table are untouched.
        QCOMPARE(others(), othersBefore);
        // Comes last, since the comparison above still reads the object.
        s.release();
    }

    void invalidIdentityIsNotWritten()
    {
        WriteDb d;
        fill(d);
        Subject s = subject(d, QStringLiteral("note"));
        auto* note = static_cast<ktComment*>(s.object);
        // No valid identity, in contrast to ab-c further down, which the same writer accepts.
        note->setSyid(QStringLiteral("abc"));
        note->setMdc(4);
        note->requestPersistance(snc::np_SYNC);
        {
            vlmtest::MessageCapture cap;
            QVERIFY(!s.write());
            QVERIFY(cap.contains(QStringLiteral("expected valid id: ") + note->toDebugString(QString())));
        }
        // The refused write leaves both sides as they were: the request stays on the note and the
        // row keeps its NULL. Correcting the identity is then enough for the next call to succeed,
        // without a new request.
        QVERIFY(note->isPersistanceRequested(snc::np_SYNC));
        QVERIFY(d.value(QStringLiteral("SELECT syid FROM vlm_notes WHERE nid = 1")).isNull());
        note->setSyid(QStringLiteral("ab-c"));
        QVERIFY(s.write());
        QCOMPARE(d.value(QStringLiteral("SELECT syid FROM vlm_notes WHERE nid = 1")).toString(), QStringLiteral("ab-c"));
        s.release();
    }

    void itemsWithoutRows()
    {
        WriteDb d;
        fill(d);
        vlmtest::MessageCapture cap;
        // Not part of any database, so it has no oid and the writer must refuse it with a message.
        // The test made it and has to release it itself.
        auto* loose = new ktTopic(QStringLiteral("unstored"));
        QVERIFY(!dbp::updateItemSyncInfo(loose, d.connection()));
        QVERIFY(cap.contains(QStringLiteral("expected valid oid")));
        loose->release();
        // The root topic (id 0) passes and matches no row.
        QVERIFY(dbp::updateItemSyncInfo(d.db.root(), d.connection()));
    }

    void failedStatementKeepsTheRequest()
    {
        vlmtest::ScriptedPrompter prompter;
        WriteDb d;
        fill(d);
        // Refuses the update of row 1 alone, which is the row written below.
        d.failOn(QStringLiteral("UPDATE"), QStringLiteral("vlm_tree"), QStringLiteral("old.oid = 1"));
        ktTopic* one = d.topic(1);
        one->setSyid(QStringLiteral("1-2"));
        one->requestPersistance(snc::np_SYNC);
        QVERIFY(!dbp::updateItemSyncInfo(one, d.connection()));
        // The change is not in the file yet, so the object has to stay marked for a later attempt.
        QVERIFY(one->isPersistanceRequested(snc::np_SYNC));
        QCOMPARE(prompter.count(QStringLiteral("detailed")), 1);
        QCOMPARE(prompter.last().title, QStringLiteral("SQL VLM_ERROR"));
    }

    void historyInsertedThenUpdated()
    {
        vlmtest::FixedClock clock(kT1);
        WriteDb d;
        // A record with oid 1, database id 0x10 and counter 4. The oid comes back as the first
        // field of the history rows.
        d.record(1, 0x10, 4);
        QVERIFY(d.load());
        RootTopic* root = d.db.root();
        QCOMPARE(root->recordOid(), 1);
        // Changed in memory alone; storeSyncHistory() is expected to bring it to vlm_dbs along
        // with the history row.
        root->syncDB()->mdc = 9;
        {
            vlmtest::SqlTrace trace(d.connection());
            QVERIFY(dbp::storeSyncHistory(root, 0x20, 7, d.connection()));
            QCOMPARE(trace.startingWith(QStringLiteral("INSERT")).size(), 1);
        }
        QCOMPARE(d.value(QStringLiteral("SELECT mdc FROM vlm_dbs")).toInt(), 9);
        // The sibling id 0x20 reads as 32 in decimal.
        QCOMPARE(history(d), QStringLiteral("1/32/7/%1").arg(kT1));

        clock.advance(3600);
        root->syncDB()->mdc = 10;
        {
            vlmtest::SqlTrace trace(d.connection());
            // Same sibling as before, so its row is updated in place. The counter -1 is stored as
            // 4294967295, and the time moves on to the advanced clock.
            QVERIFY(dbp::storeSyncHistory(root, 0x20, -1, d.connection()));
            QCOMPARE(trace.startingWith(QStringLiteral("INSERT")).size(), 0);
            QCOMPARE(trace.startingWith(QStringLiteral("UPDATE vlm_dbh")).size(), 1);
        }
        QCOMPARE(d.value(QStringLiteral("SELECT mdc FROM vlm_dbs")).toInt(), 10);
        QCOMPARE(history(d), QStringLiteral("1/32/4294967295/%1").arg(kT1 + 3600));
        // Another sibling gets its own row.
        QVERIFY(dbp::storeSyncHistory(root, 0x30, 2, d.connection()));
        QCOMPARE(d.count(QStringLiteral("vlm_dbh")), 2);
    }

    void failedCounterUpdateFailsTheHistory()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::FixedClock clock(kT1);
        WriteDb d;
        d.record(1, 0x10, 4);
        QVERIFY(d.load());
        RootTopic* root = d.db.root();
        root->syncDB()->mdc = 9;
        // First half: the counter cannot be written, so no history row may appear either.
        d.failOn(QStringLiteral("UPDATE"), QStringLiteral("vlm_dbs"), QStringLiteral("1"));
        QVERIFY(!dbp::storeSyncHistory(root, 0x20, 7, d.connection()));
        QCOMPARE(d.count(QStringLiteral("vlm_dbh")), 0);
        // Lifted first, so that the second half fails at the history row and not at the counter
        // again.
        d.clearFailures();

        // A failed history row keeps the counter as it was.
        d.failOn(QStringLiteral("INSERT"), QStringLiteral("vlm_dbh"), QStringLiteral("1"));
        vlmtest::MessageCapture cap;
        QVERIFY(!dbp::storeSyncHistory(root, 0x20, 7, d.connection()));
        QVERIFY(cap.contains(QStringLiteral("failed to insert sync history")));
        // Still the 4 from the record, although memory holds 9: counter and history row are stored
        // together or not at all.
        QCOMPARE(d.value(QStringLiteral("SELECT mdc FROM vlm_dbs")).toInt(), 4);
        QCOMPARE(d.count(QStringLiteral("vlm_dbh")), 0);
    }

    void rootWithoutRecordStillWrites()
    {
        vlmtest::FixedClock clock(kT1);
        WriteDb d;
        QVERIFY(d.load()); // no record: no oid, id or counter
        vlmtest::MessageCapture cap;
        // The missing values are reported, one message each, but do not stop the write.
        QVERIFY(dbp::storeSyncHistory(d.db.root(), 0x20, 7, d.connection()));
        QVERIFY(cap.contains(QStringLiteral("expected valid OID value of ktSyncDB object.")));
        QVERIFY(cap.contains(QStringLiteral("expected valid syncDB db_id")));
        QVERIFY(cap.contains(QStringLiteral("expected valid syncDB mdc")));
        // The unset oid lands in the row as 4294967295, the unsigned form of -1.
        QCOMPARE(history(d), QStringLiteral("4294967295/32/7/%1").arg(kT1));
    }

    // Two files that were never merged: the first merge inserts the history
    // rows, a later one updates them, and a failed write-back keeps nothing.
    void mergedDatabasesWrittenBack()
    {
        vlmtest::ScriptedPrompter prompter;
        vlmtest::FixedClock clock(kT1);
        WriteDb local;
        local.record(1, 0x100, 5);
        local.item(1, 0, 1000, QStringLiteral("Alpha"));
        local.item(2, 1, 1000, QStringLiteral("Beta"));
        // The second file lies in the directory of local. As local is declared first it is
        // destroyed last, so the directory outlasts the use of remote.
        WriteDb remote(local.dir.file(QStringLiteral("remote.n8d")));
        remote.record(1, 0x200, 8);
        // Both files have an item with oid 1, but with different titles: the merge has to deal
        // with ids that clash.
        remote.item(1, 0, 1000, QStringLiteral("Gamma"));
        QVERIFY(local.load());
        QVERIFY(remote.load());

        bool changes = false;
        // Merges the two loaded databases in memory. The files follow with writeBackMerge(),
        // called once for each side with that side first.
        QVERIFY(snc::syncDatabases(&local.db, &remote.db, nullptr, &changes));
        QVERIFY(changes);
        QVERIFY(dbp::writeBackMerge(&local.db, &remote.db));
        QVERIFY(dbp::writeBackMerge(&remote.db, &local.db));
        // The history rows follow once both files hold the merge.
        QVERIFY(local.db.root()->storeSiblingHistory(remote.db.root()));
        QVERIFY(remote.db.root()->storeSiblingHistory(local.db.root()));
        // Each file holds its counter, one history row for the other and the
        // identities and counters of its items as they are in memory.
        auto writtenBack = [&](qint64 time) {
            for (WriteDb* side : {&local, &remote}) {
                const snc::cdb* own = side->db.syncDB();
                // Picks the opposite side, so that each file is checked for a history row naming
                // the other.
                const snc::cdb* other = (side == &local ? remote : local).db.syncDB();
                QCOMPARE(side->value(QStringLiteral("SELECT mdc FROM vlm_dbs")).toInt(), own->mdc);
                // The whole history must be this single row. In local it names database 512
                // (0x200), in remote 256 (0x100), each with the counter that its own memory holds
                // for the other.
                QCOMPARE(history(*side),
                         QStringLiteral("1/%1/%2/%3").arg(other->db_id).arg(own->history.at(other->db_id)).arg(time));
                const QStringList wrong = rowMismatches(*side);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
            }
        };
        writtenBack(kT1);
        // A failed check inside the lambda leaves just the lambda, so the test has to ask and stop
        // by itself.
        if (QTest::currentTestFailed())
            return;

        // A later merge updates the rows in place.
        clock.advance(600);
        // An edit since: its counter reaches the row at once.
        local.topic(1)->setModified();
        QVERIFY(dbp::updateItemSyncInfo(local.topic(1), local.connection()));
        // Second merge of the same pair; both sides now have a history of each other.
        QVERIFY(snc::syncDatabases(&local.db, &remote.db, nullptr, &changes));
        QVERIFY(dbp::writeBackMerge(&local.db, &remote.db));
        QVERIFY(dbp::writeBackMerge(&remote.db, &local.db));
        // The history rows follow once both files hold the merge.
        QVERIFY(local.db.root()->storeSiblingHistory(remote.db.root()));
        QVERIFY(remote.db.root()->storeSiblingHistory(local.db.root()));
        // Still one row per file, now with the later time: a second inserted row would make the
        // history text longer and fail the comparison.
        writtenBack(kT1 + 600);
        if (QTest::currentTestFailed())
            return;

        // A write-back that fails at its last step keeps nothing of it.
        clock.advance(600);
        // State of the file before the failing attempt, to compare with afterwards.
        const QString before = history(local);
        const int counterBefore = local.value(QStringLiteral("SELECT mdc FROM vlm_dbs")).toInt();
        local.topic(2)->setTitle(QStringLiteral("Beta 2"));
        local.topic(2)->setModified();
        QVERIFY(snc::syncDatabases(&local.db, &remote.db, nullptr, &changes));
        // Gives item 2 an identity in memory that its row does not have, and the request below
        // marks it for writing. The write-back thus has a change to the item that must not survive
        // the failure.
        local.topic(2)->regenerateSyid();
        local.topic(2)->requestPersistance(snc::np_SYNC);
        // Blocks the update of the database's counter.
        local.failOn(QStringLiteral("UPDATE"), QStringLiteral("vlm_dbs"), QStringLiteral("1"));
        QVERIFY(!dbp::writeBackMerge(&local.db, &remote.db));
        QCOMPARE(history(local), before);
        QCOMPARE(local.value(QStringLiteral("SELECT mdc FROM vlm_dbs")).toInt(), counterBefore);
        // The new identity must not be in the row: had the item been kept without the counter, the
        // file would hold half a merge.
        QVERIFY(local.value(QStringLiteral("SELECT syid FROM vlm_tree WHERE oid = 2")).toString()
                != local.topic(2)->syid());
    }
};

// As these tests use no widgets, a QCoreApplication is enough; prompts are answered by the
// ScriptedPrompter where a test expects or rules them out.
QTEST_GUILESS_MAIN(TstSyncInfo)
#include "tst_sync_info.moc"
