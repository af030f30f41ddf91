// Deleting a large subtree: the topic's delete as the user makes it (every
// row of the subtree in one unit of work), and the row deletes alone with
// and without the unit, on the same data in the same run. Prints
// "name value unit" lines. The database files use the product's settings.
#include "bench-main.h"
#include "db/db-paths.h"
#include "db/dbp-batch.h"
#include "db/persistence.h"
#include "db/vlm-db.h"
#include "model/ktfolder.h"
#include "model/ktsyncdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdio>

namespace {

void run(QSqlQuery& q, const QVariantList& values)
{
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        qFatal("fill failed");
}

// Topic 1 under the root holds a subtree of `items` items (itself
// included), two levels deep; every item has a note, every tenth an image
// row, every fifth a link to its neighbour; one topic beside it links into
// the subtree.
void fill(QSqlDatabase& db, int items)
{
    db.transaction();
    QSqlQuery tree(db);
    tree.prepare(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title, mdc) "
                                "VALUES(?, ?, ?, 1, 0, ?, 1)"));
    QSqlQuery note(db);
    note.prepare(QStringLiteral("INSERT INTO vlm_notes(oid, nindex, note_text, note_plain_text) VALUES(?, 1000, ?, ?)"));
    QSqlQuery image(db);
    image.prepare(QStringLiteral("INSERT INTO vlm_images(oid, imindex, file_name) VALUES(?, 1000, ?)"));
    QSqlQuery link(db);
    link.prepare(QStringLiteral("INSERT INTO vlm_dlinks(oid, depend_oid) VALUES(?, ?)"));
    const int top = 1;
    const int outside = items + 1;
    run(tree, {top, 0, 1000, QStringLiteral("subtree")});
    run(tree, {outside, 0, 2000, QStringLiteral("beside")});
    const int groups = 100;
    for (int oid = 2; oid <= items; ++oid) {
        const int pid = oid <= groups ? top : 2 + (oid % (groups - 1));
        run(tree, {oid, pid, oid * 10, QStringLiteral("item %1").arg(oid)});
    }
    for (int oid = 1; oid <= items; ++oid) {
        run(note, {oid, QStringLiteral("<p>note %1</p>").arg(oid), QStringLiteral("note %1").arg(oid)});
        if (oid % 10 == 0)
            run(image, {oid, QStringLiteral("img%1.png").arg(oid)});
        if (oid % 5 == 0 && oid < items)
            run(link, {oid, oid + 1});
    }
    run(link, {outside, items / 2});
    db.commit();
}

// A tree of `total` topics with a recycle bin of `count` topics and, beside
// it, a topic holding `count` topics the same way; each with a note, every
// tenth with an image, links from elsewhere into both.
void fillWithBin(QSqlDatabase& db, int total, int count)
{
    db.transaction();
    QSqlQuery tree(db), note(db), image(db), link(db);
    tree.prepare(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title, mdc) "
                                "VALUES(?, ?, ?, 1, ?, ?, 1)"));
    note.prepare(QStringLiteral("INSERT INTO vlm_notes(oid, nindex, note_text, note_plain_text) VALUES(?, 1000, ?, ?)"));
    image.prepare(QStringLiteral("INSERT INTO vlm_images(oid, imindex, file_name) VALUES(?, 1000, ?)"));
    link.prepare(QStringLiteral("INSERT INTO vlm_dlinks(oid, depend_oid) VALUES(?, ?)"));
    const int bin = 1, beside = 2;
    run(tree, {bin, 0, 1000, 1, QStringLiteral("RecycleBin")});
    run(tree, {beside, 0, 2000, 0, QStringLiteral("beside")});
    int oid = 2;
    for (int i = 0; i < count; ++i)
        run(tree, {++oid, bin, 1000 * (i + 1), 0, QStringLiteral("binned %1").arg(i)});
    for (int i = 0; i < count; ++i)
        run(tree, {++oid, beside, 1000 * (i + 1), 0, QStringLiteral("kept %1").arg(i)});
    const int firstOther = oid + 1;
    for (int top = 0; oid < total; ++top) {
        const int t = ++oid;
        run(tree, {t, 0, 1000 * (top + 3), 0, QStringLiteral("top %1").arg(top)});
        for (int k = 0; k < 99 && oid < total; ++k)
            run(tree, {++oid, t, 1000 * (k + 1), 0, QStringLiteral("item %1").arg(oid)});
    }
    for (int n = 1; n <= oid; ++n) {
        run(note, {n, QStringLiteral("<p>note %1</p>").arg(n), QStringLiteral("note %1").arg(n)});
        if (n % 10 == 0)
            run(image, {n, QStringLiteral("img%1.png").arg(n)});
    }
    for (int i = 0; i < count; i += 10) {
        run(link, {firstOther + i, 3 + i});         // into the bin
        run(link, {firstOther + i + 1, 3 + count + i}); // into the other topic
    }
    db.commit();
}

struct Subtree {
    QTemporaryDir dir;
    VlmDB db;
    explicit Subtree(int items, const char* name)
    {
        dbp::setMediaBaseDir(dir.path());
        if (!db.open(QString::fromLatin1(name), dir.filePath(QStringLiteral("bench.n8d")), false) || !db.verifyMetadata())
            qFatal("cannot make the database");
        fill(db.connection(), items);
        if (!db.loadTree())
            qFatal("cannot load the database");
    }
    ~Subtree() { db.close(); }
    ktTopic* top() const { return dynamic_cast<ktTopic*>(db.findItem(1)); }
    std::vector<ktItem*> items() const
    {
        std::vector<ktItem*> list{top()};
        top()->collectDescendants(list);
        return list;
    }
    int rows()
    {
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT (SELECT count(*) FROM vlm_tree) + (SELECT count(*) FROM vlm_notes) "
                              "+ (SELECT count(*) FROM vlm_images) + (SELECT count(*) FROM vlm_dlinks)"));
        return q.next() ? q.value(0).toInt() : -1;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(benchmain::quietHandler);
    const int large = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int small = argc > 2 ? QByteArray(argv[2]).toInt() : 1000;

    {
        Subtree s(large, "bench-delete-subtree");
        QElapsedTimer t;
        t.start();
        const bool ok = s.top()->remove(true);
        const qint64 ms = t.elapsed();
        if (!ok || s.rows() != 1)
            qFatal("the subtree delete failed");
        std::printf("delete_subtree_%d_items %lld ms\n", large, ms);
    }

    // Emptying a recycle bin of `binned` topics inside a large tree, beside
    // the delete of a topic holding as many topics the same way: one pass
    // per delete, not one walk of the tree per deleted item.
    {
        const int total = argc > 3 ? QByteArray(argv[3]).toInt() : 100000;
        const int binned = small;
        double emptying = 0, subtree = 0;
        for (int which = 0; which < 2; ++which) {
            QTemporaryDir dir;
            dbp::setMediaBaseDir(dir.path());
            VlmDB db;
            if (!db.open(QStringLiteral("bench-bin-%1").arg(which), dir.filePath(QStringLiteral("bin.n8d")), false)
                || !db.verifyMetadata())
                qFatal("cannot make the database");
            fillWithBin(db.connection(), total, binned);
            if (!db.loadTree())
                qFatal("cannot load the database");
            auto* bin = dynamic_cast<ktTopic*>(db.findItem(1));
            auto* other = dynamic_cast<ktTopic*>(db.findItem(2));
            if (!bin || !other || bin->folderType() != ktTopic::ft_RECYCLE)
                qFatal("no bin");
            QElapsedTimer t;
            t.start();
            if (which == 0) {
                const bool emptied = bin->emptyRecycleBin();
                emptying = double(t.nsecsElapsed()) / 1e6;
                if (!emptied || bin->childCount() != 0)
                    qFatal("the bin was not emptied");
            } else {
                if (!other->kill())
                    qFatal("the subtree delete failed");
                subtree = double(t.nsecsElapsed()) / 1e6;
            }
            db.close();
        }
        std::printf("empty_recycle_bin_%d_in_%dk %.1f ms\n", binned, total / 1000, emptying);
        std::printf("delete_subtree_%d_in_%dk %.1f ms\n", binned, total / 1000, subtree);
        std::printf("empty_recycle_bin_vs_subtree_delete %.2f ratio\n", emptying / subtree);
    }

    // The rows alone: one unit for the whole list, and each statement on its
    // own (a transaction, and a flush to disk, per statement).
    double oneUnit = 0;
    double perStatement = 0;
    {
        Subtree s(small, "bench-delete-unit");
        QElapsedTimer t;
        t.start();
        if (!dbp::removeItems(&s.db, s.items()))
            qFatal("the row delete failed");
        oneUnit = double(t.nsecsElapsed()) / 1e6;
    }
    {
        Subtree s(small, "bench-delete-autocommit");
        QElapsedTimer t;
        t.start();
        if (!dbp::forEachIdBatch(s.db.connection(), s.items(), dbp::deleteItemRows))
            qFatal("the row delete failed");
        perStatement = double(t.nsecsElapsed()) / 1e6;
    }
    std::printf("delete_rows_%d_items_one_unit %.1f ms\n", small, oneUnit);
    std::printf("delete_rows_%d_items_statement_by_statement %.1f ms\n", small, perStatement);
    std::printf("statement_by_statement_over_one_unit %.1f x\n", perStatement / oneUnit);
    return 0;
}
