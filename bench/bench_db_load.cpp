// Loading and unloading a large database, and what the two extra indexes
// save on per-item lookups. Prints "name value unit" lines.
#include "db/dbp-sql.h"
#include "db/vlm-db-schema.h"
#include "db/vlm-db.h"
#include "model/ktsyncdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdio>

namespace {

// Never reset, so the figure printed after the unload covers all messages since main installed the
// handler, those of opening and loading included.
int g_idNotFound = 0;
QtMessageHandler g_previous = nullptr;

// Other messages are dropped, not passed on to g_previous, so logging does not slow the timed
// steps with output. A fatal message ends the process without its text being shown.
void countingHandler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (msg.contains(QLatin1String("id not found")))
        ++g_idNotFound;
    if (type == QtFatalMsg)
        abort();
}

void fill(QSqlDatabase& db, int items, int images)
{
    // One transaction holds all three insert loops; without it each row would be committed on its
    // own and the setup would take far longer.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title, mdc) "
                             "VALUES(?, ?, ?, 1, 0, ?, 1)"));
    // Parents come before their children: item 101 gets pid (101 - 1) / 10 = 10 and item 1001 gets
    // 100. Topics 1 to 9 stay without children.
    for (int i = 1; i <= items; ++i) {
        // A broad, shallow outline: 100 top topics, then ten children each.
        const int pid = i <= 100 ? 0 : (i - 1) / 10;
        q.addBindValue(i);
        q.addBindValue(pid);
        // The ten children of a parent get distinct indexes; for parent 10, items 101 to 109 get
        // 2000 to 10000 and item 110 gets 1000, so it sorts first.
        q.addBindValue((i % 10 + 1) * 1000);
        q.addBindValue(QStringLiteral("topic %1").arg(i));
        q.exec();
    }
    QSqlQuery im(db);
    im.prepare(QStringLiteral("INSERT INTO vlm_images(oid, imindex, file_name) VALUES(?, 1000, 'x.png')"));
    for (int i = 1; i <= images; ++i) {
        im.addBindValue(i % items + 1);
        im.exec();
    }
    QSqlQuery dl(db);
    dl.prepare(QStringLiteral("INSERT INTO vlm_dlinks(oid, depend_oid) VALUES(?, ?)"));
    for (int i = 1; i <= images; ++i) {
        dl.addBindValue(i % items + 1);
        dl.addBindValue((i * 7) % items + 1);
        dl.exec();
    }
    db.commit();
}

// Averages bind, execute and fetch over all lookups; preparing is left out. Both counts must be at
// least 1, as they are used as divisors.
double perLookupMicros(QSqlDatabase& db, const QString& statement, int lookups, int items)
{
    QSqlQuery q(db);
    q.prepare(statement);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < lookups; ++i) {
        // The stride of 37 spreads the ids: 1, 38, 75 and so on. With 100000 items, 2000 lookups
        // end at id 73964 without repeating one.
        q.bindValue(0, (i * 37) % items + 1);
        q.exec();
        // Reading to the end matters for the scans: rows are fetched step by step, so stopping at
        // the first match could leave part of the table unread.
        while (q.next()) {
        }
    }
    return double(t.nsecsElapsed()) / 1000.0 / lookups;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.n8d"));
    g_previous = qInstallMessageHandler(countingHandler);

    VlmDB db;
    db.open(QStringLiteral("bench"), path, false);
    db.verifyMetadata();
    fill(db.connection(), items, items);

    QElapsedTimer t;
    t.start();
    db.loadTree();
    std::printf("load_tree_%d_items %lld ms\n", items, t.elapsed());
    t.restart();
    db.unload();
    std::printf("unload_%d_items %lld ms\n", items, t.elapsed());
    std::printf("id_not_found_lines_at_unload %d lines\n", g_idNotFound);

    // Per-item lookups as the image loader and the item delete make them,
    // with and without the owner and target indexes.
    const int lookups = 2000;
    const QString byOwner = QStringLiteral("SELECT im_id FROM vlm_images WHERE oid=?");
    const QString byTarget = QStringLiteral("SELECT dlid FROM vlm_dlinks WHERE depend_oid=?");
    const double ownerIdx = perLookupMicros(db.connection(), byOwner, lookups, items);
    const double targetIdx = perLookupMicros(db.connection(), byTarget, lookups, items);
    // The indexed figures must be taken before this point, since the indexes are not made again.
    dbp::execSql(db.connection(), QStringLiteral("DROP INDEX vlm_images_oid_idx"));
    dbp::execSql(db.connection(), QStringLiteral("DROP INDEX vlm_dlink_target_idx"));
    const double ownerScan = perLookupMicros(db.connection(), byOwner, lookups / 10, items);
    const double targetScan = perLookupMicros(db.connection(), byTarget, lookups / 10, items);
    std::printf("image_by_owner_indexed %.1f us\n", ownerIdx);
    std::printf("image_by_owner_scan %.1f us\n", ownerScan);
    std::printf("image_by_owner_ratio %.1f x\n", ownerScan / ownerIdx);
    std::printf("link_by_target_indexed %.1f us\n", targetIdx);
    std::printf("link_by_target_scan %.1f us\n", targetScan);
    std::printf("link_by_target_ratio %.1f x\n", targetScan / targetIdx);
    db.close();
    qInstallMessageHandler(g_previous);
    return 0;
}
