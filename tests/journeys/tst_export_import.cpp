// Journey: a branch exported and imported under another topic. The
// project "Kitchen renovation" of the sample is selected and exported with
// File / Export selected into a dated folder; "Words" is selected and the
// exported file imported with File / Import Velmora Data: a new topic next
// to it holds the branch. Closed and read back from the file. And a backup
// of an outline that used its recycle bin, imported into the same outline:
// still one recycle bin. And the kitchen project exported after
// "Paint the walls" got a sub-task: its links go along, nothing refused.
#include "journeyfixture.h"

#include "db/vlm-db.h"
#include "model/ktlink.h"
#include "outline-invariants.h"
#include "sync/bk-job.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TstExportImport : public QObject {
    Q_OBJECT
private slots:
    void branchExportedAndImportedElsewhere();
    void backupImportedKeepsOneRecycleBin();
    void exportKeepsTheLinksOfATaskWithASubTask();
};

namespace {

// The tree below the topic as "depth|title" lines (sync identities differ
// between a branch and its imported copy).
QStringList titleLines(const ktTopic* top)
{
    QStringList out;
    for (const QString& line : ot::treeLines(top)) {
        const QStringList parts = line.split(QLatin1Char('|'));
        out << parts.value(0) + QLatin1Char('|') + parts.mid(2).join(QLatin1Char('|'));
    }
    return out;
}

// The link rows of the items below the topic (the topic included) in a
// database file, read on a connection of its own.
int linkRowsBelow(const QString& file, const QString& topTitle)
{
    return wt::fileValue(file, QStringLiteral("WITH RECURSIVE below(oid) AS ("
                                            "SELECT oid FROM vlm_tree WHERE title = '%1' "
                                            "UNION ALL SELECT t.oid FROM vlm_tree t JOIN below b ON t.pid = b.oid) "
                                            "SELECT count(*) FROM vlm_dlinks WHERE oid IN (SELECT oid FROM below)")
                                 .arg(topTitle)).toInt();
}

// File / Export selected on the topic's row, into a dated folder of the
// directory: the exported file's path once the job has ended; empty when
// no single such folder was made.
QString exportRow(wt::Program& p, MainWindow* w, ktTopic* topic, const QString& directory)
{
    if (!QTest::qWaitFor([&] { return p.scene()->findGItem(topic) != nullptr; }) || !jr::clickRow(p, topic))
        return QString();
    p.prompter.answerText(directory);
    QAction* exportAction = jr::menuAction(w, QStringLiteral("&File"), QStringLiteral("Export selected"));
    if (!exportAction)
        return QString();
    exportAction->trigger();
    if (!vlmtest::waitFor([] { return !dbp::isBKJobRunning(); }))
        return QString();
    const QStringList folders = QDir(directory).entryList({QStringLiteral("velmora-export*")}, QDir::Dirs);
    return folders.size() == 1 ? QDir(directory).filePath(folders.first() + QStringLiteral("/v6-velmora.n8d"))
                               : QString();
}

} // namespace

void TstExportImport::branchExportedAndImportedElsewhere()
{
    wt::Program p;
    // The directory and file choices come from the scripted prompter.
    MainWindow* w = jr::startOnSample(p);
    QVERIFY(w);
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    ktTopic* branch = wt::topicTitled(QStringLiteral("Kitchen renovation"));
    ktTopic* words = wt::topicTitled(QStringLiteral("Words"));
    QVERIFY(branch && words && branch->childCount() > 0);
    const QStringList branchLines = QStringList{QStringLiteral("0|Kitchen renovation")} +
                                    [&] {
                                        QStringList l;
                                        for (const QString& s : titleLines(branch)) {
                                            const int bar = s.indexOf(QLatin1Char('|'));
                                            l << QString::number(s.left(bar).toInt() + 1) + s.mid(bar);
                                        }
                                        return l;
                                    }();

    // Exported into a dated folder of the directory the user picks.
    QTemporaryDir exports;
    QVERIFY(exports.isValid());
    const QString exported = exportRow(p, w, branch, exports.path());
    QVERIFY(QFile::exists(exported));

    // Imported next to "Words".
    QTRY_VERIFY(p.scene()->findGItem(words));
    QVERIFY(jr::clickRow(p, words));
    ktTopic* parent = words->parentTopic();
    const int before = parent->childCount();
    p.prompter.answerText(exported);
    QAction* importAction = jr::menuAction(w, QStringLiteral("&File"), QStringLiteral("Import Velmora Data"));
    QVERIFY(importAction);
    importAction->trigger();
    QVERIFY(vlmtest::waitFor([] { return !dbp::isBKJobRunning(); }));
    QCOMPARE(parent->childCount(), before + 1);
    QCOMPARE(p.prompter.problems(), QStringList());
    ktTopic* imported = nullptr;
    for (snc::cit* c : parent->children()) {
        auto* t = dynamic_cast<ktTopic*>(c);
        if (t && t != words && !titleLines(t).isEmpty() && titleLines(t) == branchLines)
            imported = t;
    }
    QVERIFY2(imported, qPrintable(branchLines.join(QLatin1Char(' '))));
    QTRY_VERIFY(p.outline()->selectedGItem() && p.outline()->selectedGItem()->item() == imported);
    const int importedId = imported->id();
    QVERIFY(importedId != -1);
    // The original stays where it was.
    QCOMPARE(wt::topicTitled(QStringLiteral("Kitchen renovation")), branch);

    // Closed: the file holds both, the copy under its own topic.
    const QString parentTitle = parent->title();
    p.stop();
    const QString file = wt::defaultDbPath(p.root);
    const QStringList lines = ot::fileTreeLines(file);
    int copies = 0;
    for (const QString& l : lines)
        copies += l.endsWith(QStringLiteral("|Kitchen renovation"));
    QCOMPARE(copies, 2);
    VlmDB db;
    QVERIFY(db.open(QStringLiteral("journey-reopen"), file, false) && db.loadTree());
    ktTopic* stored = nullptr;
    std::function<void(ktTopic*)> find = [&](ktTopic* t) {
        for (snc::cit* c : t->children())
            if (auto* sub = dynamic_cast<ktTopic*>(c)) {
                if (sub->id() == importedId)
                    stored = sub;
                find(sub);
            }
    };
    find(db.root());
    QVERIFY(stored);
    QCOMPARE(titleLines(stored), branchLines);
    QCOMPARE(stored->parentTopic()->title(), parentTitle);
    db.close();
}

// "Words" goes to the recycle bin (the Recycle button of the fit view), the
// whole outline is backed up with File / Backup, and the backup imported
// with File / Import Velmora Data: the copy of the bin comes in as a plain
// topic with the deleted item in it, and the outline keeps its one bin, in
// memory and in the file.
void TstExportImport::backupImportedKeepsOneRecycleBin()
{
    wt::Program p;
    MainWindow* w = jr::startOnSample(p);
    QVERIFY(w);
    QVERIFY(wt::clickTab(w->mainTabs(), op_FIT));
    QTRY_COMPARE(w->policy(), int(op_FIT));
    ktTopic* words = wt::topicTitled(QStringLiteral("Words"));
    QTRY_VERIFY(p.scene()->findGItem(words));
    QVERIFY(jr::clickRow(p, words));
    QVERIFY(ot::clickTool(w->moveToolbar, QStringLiteral("Recycle")));
    ktTopic* bin = ktTopic::recycleBinTopic();
    QVERIFY(bin && bin->isAncestorOf(words));

    QTemporaryDir backups;
    QVERIFY(backups.isValid());
    p.prompter.answerText(backups.path());
    QVERIFY(wt::clickMenuEntry(w, QStringLiteral("&File"), QStringLiteral("Backup")));
    QVERIFY(vlmtest::waitFor([] { return !dbp::isBKJobRunning(); }));
    const QStringList folders = QDir(backups.path()).entryList({QStringLiteral("velmora-backup*")}, QDir::Dirs);
    QCOMPARE(folders.size(), 1);
    const QString backup = QDir(backups.path()).filePath(folders.first() + QStringLiteral("/v6-velmora.n8d"));

    ktTopic* kitchen = wt::topicTitled(QStringLiteral("Kitchen renovation"));
    QTRY_VERIFY(p.scene()->findGItem(kitchen));
    QVERIFY(jr::clickRow(p, kitchen));
    p.prompter.answerText(backup);
    QVERIFY(wt::clickMenuEntry(w, QStringLiteral("&File"), QStringLiteral("Import Velmora Data")));
    QVERIFY(vlmtest::waitFor([] { return !dbp::isBKJobRunning(); }));
    QCOMPARE(p.prompter.problems(), QStringList());
    ktTopic* imported = nullptr;
    for (snc::cit* c : kitchen->parentTopic()->children())
        if (auto* t = dynamic_cast<ktTopic*>(c); t && t->title().startsWith(QLatin1String("`Imported from ")))
            imported = t;
    QVERIFY(imported);
    ktTopic* copiedBin = imported->childTopicByTitle(QStringLiteral("RecycleBin"));
    QVERIFY(copiedBin);
    QCOMPARE(copiedBin->folderType(), int(ktTopic::ft_TOPIC));
    QCOMPARE(vlmtest::childTitles(copiedBin), QStringList{"Words"});
    QCOMPARE(ktTopic::recycleBinTopic(), bin);
    QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());

    // Read back: one bin, the copy a plain topic.
    const int copyId = copiedBin->id();
    p.stop();
    VlmDB db;
    QVERIFY(db.open(QStringLiteral("journey-reopen"), wt::defaultDbPath(p.root), false) && db.loadTree());
    QCOMPARE(vlmtest::outlineInvariantFaults(db), QStringList());
    auto* stored = dynamic_cast<ktTopic*>(db.itemById(copyId));
    QVERIFY(stored && stored->folderType() == ktTopic::ft_TOPIC);
    QCOMPARE(vlmtest::childTitles(stored), QStringList{"Words"});
    db.close();
}

// The sample's kitchen project, where "Paint the walls" depends on two
// tasks. A new task made a child of it (New, then the toolbar's Right)
// makes it a summary that keeps its links; the export of the project holds
// every link row the open file holds, and the run log has no failed check.
void TstExportImport::exportKeepsTheLinksOfATaskWithASubTask()
{
    wt::Program p;
    MainWindow* w = jr::startOnSample(p);
    QVERIFY(w);
    QVERIFY(wt::clickTab(w->mainTabs(), op_CLASSIC));
    ktTopic* project = wt::topicTitled(QStringLiteral("Kitchen renovation"));
    ktTopic* walls = wt::topicTitled(QStringLiteral("Paint the walls"));
    ktTopic* order = wt::topicTitled(QStringLiteral("Order the cabinets"));
    QVERIFY(project && walls && order);
    // It depends on two tasks.
    QCOMPARE(int(walls->links().size()), 1);
    QVERIFY(walls->addLink(new ktLink(order)));
    QVERIFY(walls->ensurePersistant(0, ktItem::pf_LINKS));
    QTRY_VERIFY(p.scene()->findGItem(project));
    QVERIFY(jr::clickRow(p, project));
    QTest::keyClick(p.outline()->mainView(), Qt::Key_Right);
    QTRY_VERIFY(project->isExpanded());

    vlmtest::MessageCapture log;
    QTRY_VERIFY(p.scene()->findGItem(walls));
    QVERIFY(jr::clickRow(p, walls));
    QVERIFY(ot::clickTool(w->outlineToolbar, QStringLiteral("New")));
    QVERIFY(jr::typeIntoFocus(QStringLiteral("Prime the walls")));
    QTRY_VERIFY(wt::topicTitled(QStringLiteral("Prime the walls")));
    ktTopic* primer = wt::topicTitled(QStringLiteral("Prime the walls"));
    // The move buttons are on the fit view's toolbar.
    QVERIFY(wt::clickTab(w->mainTabs(), op_FIT));
    QTRY_COMPARE(w->policy(), int(op_FIT));
    QTRY_VERIFY(p.scene()->findGItem(primer));
    QVERIFY(jr::clickRow(p, primer));
    QVERIFY(ot::clickTool(w->moveToolbar, QStringLiteral("Right")));
    QTRY_COMPARE(primer->parentTopic(), walls);
    QVERIFY(walls->isSummary());
    const QString file = wt::defaultDbPath(p.root);
    const int inFile = linkRowsBelow(file, project->title());
    QCOMPARE(inFile, 5);

    QTemporaryDir exports;
    QVERIFY(exports.isValid());
    const QString exported = exportRow(p, w, project, exports.path());
    QVERIFY(QFile::exists(exported));
    QCOMPARE(linkRowsBelow(exported, project->title()), inFile);
    QCOMPARE(wt::fileValue(exported, QStringLiteral("SELECT count(*) FROM vlm_dlinks")).toInt(), inFile);
    QCOMPARE(log.errors(), QStringList());
    QCOMPARE(p.prompter.problems(), QStringList());
}

QTEST_MAIN(TstExportImport)
#include "tst_export_import.moc"
