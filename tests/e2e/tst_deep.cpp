// A chain of 10,000 nested topics: loaded, walked, merged into an empty
// copy, written back and deleted, on the main thread and on a job thread
// started with Qt's default stack size. Every walk over the tree is bounded
// by the heap, not the call stack.
#include "e2efixture.h"
#include "scripted-prompter.h"
#include "testsupport.h"

#include "model/ktnote.h"

#include <QSqlQuery>
#include <QThread>
#include <QtTest>

using namespace e2e;

namespace {

constexpr int kDepth = 10000;

// The chain, written row by row: topic i is the only child of topic i - 1,
// each with a note; the deepest one links to the top.
bool writeChain(const QString& path, const QString& connection)
{
    Side side(connection, path);
    if (!side.open())
        return false;
    QSqlDatabase& c = side.db()->connection();
    QSqlQuery tree(c), note(c), link(c);
    if (!c.transaction()
        || !tree.prepare(QStringLiteral("INSERT INTO vlm_tree(oid, pid, pindex, otype, subtype, title, mdc, mvc) "
                                        "VALUES(?, ?, 1000, 1, 0, ?, 4294967295, 4294967295)"))
        || !note.prepare(QStringLiteral("INSERT INTO vlm_notes(oid, nindex, note_text, note_plain_text) "
                                        "VALUES(?, 1000, ?, ?)")))
        return false;
    for (int oid = 1; oid <= kDepth; ++oid) {
        tree.addBindValue(oid);
        tree.addBindValue(oid - 1);
        tree.addBindValue(QStringLiteral("level %1").arg(oid));
        note.addBindValue(oid);
        note.addBindValue(QStringLiteral("<p>%1</p>").arg(oid));
        note.addBindValue(QString::number(oid));
        if (!tree.exec() || !note.exec())
            return false;
    }
    if (!link.exec(QStringLiteral("INSERT INTO vlm_dlinks(oid, depend_oid) VALUES(%1, 1)").arg(kDepth)))
        return false;
    return c.commit();
}

int depthOf(const Side& side)
{
    int depth = 0;
    for (const snc::cit* n = side.root(); n->childCount() == 1; n = n->childAt(0))
        ++depth;
    return depth;
}

// The whole run; an empty text when everything held.
QString runChain(const QString& dir, const QString& tag)
{
    const QString localPath = dir + QStringLiteral("/deep-%1-local.n8d").arg(tag);
    const QString remotePath = dir + QStringLiteral("/deep-%1-remote.n8d").arg(tag);
    if (!writeChain(localPath, QStringLiteral("deep-write-") + tag))
        return QStringLiteral("cannot write the chain");
    Side local(QStringLiteral("deep-local-") + tag, localPath);
    Side remote(QStringLiteral("deep-remote-") + tag, remotePath);
    if (!local.open() || !remote.open())
        return QStringLiteral("cannot open");
    if (depthOf(local) != kDepth)
        return QStringLiteral("loaded depth %1").arg(depthOf(local));
    // Walks.
    snc::MemFindAllPipe all;
    local.root()->walkPipe(all);
    if (int(all.items().size()) != kDepth || local.root()->countDescendants() != kDepth)
        return QStringLiteral("walk found %1").arg(all.items().size());
    std::vector<ktItem*> below;
    static_cast<ktTopic*>(local.root()->childAt(0))->collectDescendants(below);
    if (int(below.size()) != kDepth - 1)
        return QStringLiteral("collected %1").arg(below.size());
    // Into an empty copy, written back, read again.
    const MergeResult r = mergeAndWriteBack(local, remote);
    if (!r.ok || !r.changes)
        return QStringLiteral("first sync failed");
    local.close();
    remote.close();
    if (!local.open() || !remote.open())
        return QStringLiteral("cannot open again");
    if (depthOf(remote) != kDepth)
        return QStringLiteral("the copy has depth %1").arg(depthOf(remote));
    const snc::cit* deepest = remote.root();
    while (deepest->childCount() == 1)
        deepest = deepest->childAt(0);
    if (deepest->title() != QStringLiteral("level %1").arg(kDepth) || deepest->links().size() != 1)
        return QStringLiteral("the copy's deepest topic differs");
    // Deleted, rows and memory.
    auto* top = static_cast<ktTopic*>(local.root()->childAt(0));
    if (!top || !top->kill() || local.root()->childCount() != 0)
        return QStringLiteral("delete failed");
    local.close();
    if (!local.open() || local.root()->childCount() != 0)
        return QStringLiteral("the delete did not reach the file");
    return QString();
}

} // namespace

class DeepTest : public QObject {
    Q_OBJECT
private slots:
    void chainOnTheMainThread()
    {
        vlmtest::TempDataRoot dir;
        vlmtest::ScriptedPrompter prompter;
        const QString why = runChain(dir.path(), QStringLiteral("main"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void chainOnAJobThread_data()
    {
        QTest::addColumn<uint>("stack");
        QTest::newRow("Qt's default stack") << 0u;
        // Far less than the chain would need if any walk recursed along it:
        // what the work needs does not grow with the depth.
        QTest::newRow("a small stack") << 512u * 1024u;
    }

    void chainOnAJobThread()
    {
        QFETCH(uint, stack);
        vlmtest::TempDataRoot dir;
        vlmtest::ScriptedPrompter prompter;
        QString why = QStringLiteral("not run");
        QThread* job = QThread::create([&] { why = runChain(dir.path(), QStringLiteral("job")); });
        job->setStackSize(stack);
        job->start();
        QVERIFY(job->wait(600000));
        delete job;
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
};

QTEST_MAIN(DeepTest)
#include "tst_deep.moc"
