// Code-folder sync of a real folder in both directions: files new or changed
// on disk become notes, notes edited become files; the diff program gets its
// two paths; titles that would lead out of the code folder write nothing; a
// sync stopped half-way keeps what it did and scans again. The dialog is
// driven by mouse events; the outline is read back from the file.
#include "dialogsfixture.h"
#include "test-cases.h"
#include "testsupport.h"

#include "db/db-config.h"
#include "db/persistence.h"
#include "dialogs/code-sync-dlg.h"
#include "frame/app-paths.h"
#include "frame/diff-program.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"
#include "scene/proto-panel.h"
#include "sync/code-sync.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QGraphicsItem>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using dt::OnModal;
using dt::readText;
using dt::writeText;
using vlmtest::ScriptedPrompter;

namespace {

// Records the pairs of files shown, and what the first file held then.
class DiffRecorder : public dbp::DiffProgram {
public:
    DiffRecorder() { dbp::setDiffProgram(this); }
    ~DiffRecorder() override { dbp::setDiffProgram(nullptr); }
    bool compare(const QString& left, const QString& right) override
    {
        pairs << qMakePair(left, right);
        QFile f(left);
        leftTexts << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>"));
        return true;
    }
    QList<QPair<QString, QString>> pairs;
    QStringList leftTexts;
};

// The titles of a list's rows, top to bottom.
QStringList rowTexts(OutlineSceneBase* scene)
{
    QStringList out;
    for (int i = 0; scene && i < scene->panelCount(); ++i)
        for (ProtoGItem* row : scene->panelAt(i)->rows())
            out << row->item()->title();
    return out;
}

// A click on the row at that position, as the user clicks it.
void clickRow(OutlineView* view, OutlineSceneBase* scene, int index)
{
    QVERIFY(scene->panelCount() > 0);
    const auto& rows = scene->panelAt(0)->rows();
    QVERIFY(index < int(rows.size()));
    ProtoGItem* row = rows.at(index);
    view->ensureVisible(row->gItem());
    const QRectF r = row->gItem()->sceneBoundingRect();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(QPointF(r.left() + 4, r.center().y())));
    QCOMPARE(scene->selectedGItem(true), row);
}

QString noteOf(const ktItem* item)
{
    return item && item->firstComment() ? item->firstComment()->plainText() : QStringLiteral("<no note>");
}

// The outline below a topic as "title: note" lines, depth-first, folders
// with their titles only.
void describe(const ktTopic* topic, const QString& indent, QStringList& out)
{
    for (snc::cit* c : topic->children()) {
        auto* item = dynamic_cast<ktItem*>(c);
        if (auto* t = dynamic_cast<ktTopic*>(item); t && t->hasChildren()) {
            out << indent + t->title();
            describe(t, indent + QStringLiteral("  "), out);
        } else {
            out << indent + item->title() + QStringLiteral(": ") + noteOf(item);
        }
    }
}

QStringList describe(const ktTopic* topic)
{
    QStringList out;
    describe(topic, QString(), out);
    return out;
}

ktTopic* childByTitle(const ktTopic* parent, const QString& title)
{
    for (snc::cit* c : parent->children())
        if (auto* t = dynamic_cast<ktTopic*>(c); t && t->title() == title)
            return t;
    return nullptr;
}

// A database with one code-folder topic over a temporary folder. The clock
// stands an hour ahead of the files' real times, so files the sync writes
// itself are never newer than its sync time.
class CodeFixture {
public:
    // The code folder lies one level down, so that a path climbing two
    // levels out of it still lands inside this test's own folder.
    CodeFixture()
        : clock(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 3600, Qt::UTC)),
          folder(QDir::cleanPath(m_dir.path() + QStringLiteral("/outer/code")))
    {
        QDir().mkpath(folder);
        codeTopic = ktTopic::newCodeRootTopic(folder, QStringLiteral("code/"), QStringLiteral("*.h *.cpp"));
        db.root()->appendChild(codeTopic);
        VLM_STORED(codeTopic->ensurePersistant(-1, ktItem::pf_ALL));
        codeOid = codeTopic->id();
    }

    QString file(const QString& rel) const { return folder + QLatin1Char('/') + rel; }
    QString outside(const QString& rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    // A time after the last sync.
    QDateTime later() const { return clock.now().addSecs(60); }
    QDateTime earlier() const { return clock.now().addSecs(-3600 * 2); }
    ktCodeRoot* codeRoot() const { return codeTopic->codeRoot(); }

    // Reloads the file; the code topic is found again by its id.
    bool reopen()
    {
        if (!db.reopen())
            return false;
        codeTopic = dbp::topicByOid(codeOid);
        return codeTopic != nullptr;
    }

    // The files as they are now become the outline (everything is new).
    bool firstSync()
    {
        dbp::CodeSync sync(codeTopic);
        sync.collectModifications();
        return sync.sync() == dbp::CodeSync::SyncResult::Done;
    }

    at::AppDb db;
    vlmtest::FixedClock clock;
    dt::DialogServices services;

private:
    QTemporaryDir m_dir;

public:
    QString folder;
    ktTopic* codeTopic = nullptr;
    int codeOid = -1;
};

} // namespace

class TstCodeSync : public vlmtest::LiveObjectsTest {
    Q_OBJECT

private slots:
    void cleanup()
    {
        QDir(dbp::tmp_code_area_dir()).removeRecursively();
        LiveObjectsTest::cleanup();
    }

    void diskToOutlineThroughTheDialog();
    void outlineToDiskThroughTheDialog();
    void whatCountsAsChanged();
    void diffShowsBothFiles();
    void diffRefusals_data();
    void diffRefusals();
    void ambiguousItems_data();
    void ambiguousItems();
    void retiredFileTopicIsLeftAlone();
    void pathsStayInsideTheCodeFolder();
    void stoppedSyncKeepsItsWorkAndRescans();
    void writeBackFailureRescans();
    void cancelAndCloseAnswers_data();
    void cancelAndCloseAnswers();
    void topicWithoutCodeRoot();
    void diffProgramStartedWithArguments();
    void deepFolderTreeScannedInOrder();
    void listedTopicThatLeftIsNotWritten_data();
    void listedTopicThatLeftIsNotWritten();
};

void TstCodeSync::diskToOutlineThroughTheDialog()
{
    CodeFixture f;
    ScriptedPrompter prompter;
    QTemporaryDir elsewhere;
    QVERIFY(writeText(f.file("a.cpp"), "int a;\n"));
    QVERIFY(writeText(f.file("lib/b.h"), "  #pragma once  \n"));
    QVERIFY(writeText(f.file("lib/util/c.cpp"), "// c <&>\n"));
    QVERIFY(writeText(f.file("notes.txt"), "not matched"));
    QVERIFY(writeText(f.file(".hidden.cpp"), "hidden"));
    QVERIFY(writeText(f.file("empty/readme.txt"), "no match below"));
    // Links are not followed, neither to a file nor to a folder.
    QVERIFY(writeText(elsewhere.filePath("secret.cpp"), "outside"));
    QVERIFY(QFile::link(elsewhere.filePath("secret.cpp"), f.file("link.cpp")));
    QVERIFY(QFile::link(elsewhere.path(), f.file("linkdir")));
    QStringList listed;
    ktTopic* result = nullptr;
    OnModal<CodeSyncDlg> drive([&](CodeSyncDlg* dlg) {
        QCOMPARE(dlg->pathLabel->text(), f.folder);
        QCOMPARE(dlg->localLabel->text(), QStringLiteral("Local modifications [0]"));
        QCOMPARE(dlg->diskLabel->text(), QStringLiteral("Disk modifications [3]"));
        listed = rowTexts(dlg->diskScene);
        dt::click(dlg->syncButton);
    });
    result = CodeSyncDlg::execForItem(f.codeTopic);
    QVERIFY(drive.ran());
    QCOMPARE(result, f.codeTopic);
    QCOMPARE(prompter.asked().size(), 0);
    QCOMPARE(listed, (QStringList{"a.cpp", "b.h", "c.cpp"}));
    const QStringList expected{"a.cpp: int a;", "lib/", "  b.h: #pragma once", "  util/", "    c.cpp: // c <&>"};
    QCOMPARE(describe(f.codeTopic), expected);
    const QDateTime synced = f.codeRoot()->syncTime();
    QCOMPARE(synced, f.clock.now());
    QVERIFY(f.reopen());
    QCOMPARE(describe(f.codeTopic), expected);
    QCOMPARE(f.codeRoot()->syncTime().toSecsSinceEpoch(), synced.toSecsSinceEpoch());
    // Everything agrees now.
    dbp::CodeSync again(f.codeTopic);
    again.collectModifications();
    QVERIFY(again.localModified().empty());
    QVERIFY(again.diskItems().empty());
    QCOMPARE(again.sync(), dbp::CodeSync::SyncResult::NothingToDo);
    QCOMPARE(prompter.last().text, QStringLiteral("No modifications detected. Code sync aborted"));
}

void TstCodeSync::outlineToDiskThroughTheDialog()
{
    CodeFixture f;
    ScriptedPrompter prompter;
    QVERIFY(writeText(f.file("a.cpp"), "int a;"));
    QVERIFY(writeText(f.file("lib/b.h"), "old b"));
    QVERIFY(f.firstSync());
    ktTopic* lib = childByTitle(f.codeTopic, "lib/");
    QVERIFY(lib);
    f.clock.advance(10);
    childByTitle(lib, "b.h")->firstComment()->setContent("<p>new b</p>", "new b");
    // A new file in a new folder, made in the outline.
    auto* fresh = new ktTopic(QStringLiteral("fresh/"));
    QVERIFY(lib->appendChild(fresh));
    ktTopic* d = ktTopic::newTopicWithNote(QStringLiteral("d.cpp"), QString(), QString());
    QVERIFY(fresh->appendChild(d));
    d->firstComment()->setContent("<p>int d;</p>", "int d;");
    QVERIFY(d->isCodeItem());
    QStringList listed;
    OnModal<CodeSyncDlg> drive([&](CodeSyncDlg* dlg) {
        QCOMPARE(dlg->localLabel->text(), QStringLiteral("Local modifications [2]"));
        QCOMPARE(dlg->diskLabel->text(), QStringLiteral("Disk modifications [0]"));
        listed = rowTexts(dlg->localScene);
        dt::click(dlg->syncButton);
    });
    QCOMPARE(CodeSyncDlg::execForItem(f.codeTopic), f.codeTopic);
    QVERIFY(drive.ran());
    QCOMPARE(listed, (QStringList{"b.h", "d.cpp"}));
    QCOMPARE(readText(f.file("lib/b.h")), QStringLiteral("new b"));
    QCOMPARE(readText(f.file("lib/fresh/d.cpp")), QStringLiteral("int d;"));
    QCOMPARE(readText(f.file("a.cpp")), QStringLiteral("int a;"));
    QVERIFY(!d->isCodeModified());
    QVERIFY(f.reopen());
    QCOMPARE(describe(f.codeTopic),
             (QStringList{"a.cpp: int a;", "lib/", "  b.h: new b", "  fresh/", "    d.cpp: int d;"}));
    dbp::CodeSync again(f.codeTopic);
    again.collectModifications();
    QVERIFY(again.localModified().empty());
    QVERIFY(again.diskItems().empty());
}

void TstCodeSync::whatCountsAsChanged()
{
    CodeFixture f;
    QVERIFY(writeText(f.file("same.cpp"), "same"));
    QVERIFY(writeText(f.file("older.cpp"), "v1"));
    QVERIFY(writeText(f.file("newer.cpp"), "v1"));
    QVERIFY(writeText(f.file("gone.cpp"), "v1"));
    QVERIFY(f.firstSync());
    f.clock.advance(10);
    // A file whose time is not after the sync is not read, whatever it holds.
    QVERIFY(writeText(f.file("older.cpp"), "v2", f.earlier()));
    QVERIFY(writeText(f.file("newer.cpp"), "v2", f.later()));
    // An edit back to the file's text is no change; a note whose file is
    // gone is one.
    childByTitle(f.codeTopic, "same.cpp")->firstComment()->setContent("<p>other</p>", "other");
    childByTitle(f.codeTopic, "same.cpp")->firstComment()->setContent("<p>same</p>", "same");
    QVERIFY(childByTitle(f.codeTopic, "same.cpp")->isCodeModified());
    childByTitle(f.codeTopic, "gone.cpp")->firstComment()->setContent("<p>v9</p>", "v9");
    QVERIFY(QFile::remove(f.file("gone.cpp")));
    // A folder topic whose title has no "/" adds nothing to the path.
    auto* group = new ktTopic(QStringLiteral("group"));
    QVERIFY(f.codeTopic->appendChild(group));
    ktTopic* inGroup = ktTopic::newTopicWithNote(QStringLiteral("grouped.cpp"), QString(), QString());
    QVERIFY(group->appendChild(inGroup));
    inGroup->firstComment()->setContent("<p>g</p>", "g");
    // A title without "." stands for no file.
    ktTopic* plain = ktTopic::newTopicWithNote(QStringLiteral("README"), QString(), QString());
    QVERIFY(f.codeTopic->appendChild(plain));
    plain->firstComment()->setContent("<p>r</p>", "r");

    dbp::CodeSync sync(f.codeTopic);
    sync.collectModifications();
    QStringList local;
    for (ktItem* i : sync.localModified())
        local << i->title();
    QStringList disk;
    for (DiskFileItem* i : sync.diskItems())
        disk << i->title();
    QCOMPARE(local, (QStringList{"gone.cpp", "grouped.cpp"}));
    QCOMPARE(disk, QStringList{"newer.cpp"});
    QVERIFY(!childByTitle(f.codeTopic, "same.cpp")->isCodeModified());
    QCOMPARE(sync.pipe().itemToPath().at(inGroup), f.file("grouped.cpp"));
    QCOMPARE(sync.pipe().itemToPath().count(plain), size_t(0));

    QCOMPARE(sync.sync(), dbp::CodeSync::SyncResult::Done);
    QCOMPARE(readText(f.file("gone.cpp")), QStringLiteral("v9"));
    QCOMPARE(readText(f.file("grouped.cpp")), QStringLiteral("g"));
    QCOMPARE(noteOf(childByTitle(f.codeTopic, "newer.cpp")), QStringLiteral("v2"));
    QCOMPARE(noteOf(childByTitle(f.codeTopic, "older.cpp")), QStringLiteral("v1"));
    QVERIFY(!QFileInfo::exists(f.file("README")));
}

void TstCodeSync::diffShowsBothFiles()
{
    CodeFixture f;
    ScriptedPrompter prompter;
    DiffRecorder diff;
    QVERIFY(writeText(f.file("lib/b.h"), "disk b"));
    QVERIFY(writeText(f.file("c file.cpp"), "disk c"));
    QVERIFY(f.firstSync());
    f.clock.advance(10);
    ktTopic* b = childByTitle(childByTitle(f.codeTopic, "lib/"), "b.h");
    b->firstComment()->setContent("<p>local b</p>", "local b");
    childByTitle(f.codeTopic, "c file.cpp")->firstComment()->setContent("<p>local c</p>", "local c");
    QVERIFY(writeText(f.file("c file.cpp"), "disk c2", f.later()));
    OnModal<CodeSyncDlg> drive([&](CodeSyncDlg* dlg) {
        // In the walk's order: the folder's own files before the sub-folders'.
        QCOMPARE(rowTexts(dlg->localScene), (QStringList{"c file.cpp", "b.h"}));
        QCOMPARE(rowTexts(dlg->diskScene), QStringList{"c file.cpp"});
        dt::click(dlg->localDiffButton); // nothing selected yet
        dt::click(dlg->diskDiffButton);
        clickRow(dlg->localView, dlg->localScene, 1);
        dt::click(dlg->localDiffButton);
        clickRow(dlg->diskView, dlg->diskScene, 0);
        dt::click(dlg->diskDiffButton);
        dt::click(dlg->cancelButton);
    });
    QCOMPARE(CodeSyncDlg::execForItem(f.codeTopic), nullptr);
    QVERIFY(drive.ran());
    QCOMPARE(prompter.count(QStringLiteral("message")), 2);
    QCOMPARE(prompter.asked().at(0).text, QStringLiteral("Select item in local list to proceed"));
    QCOMPARE(prompter.asked().at(1).text, QStringLiteral("Select item in disk list to proceed"));
    const QString work = dbp::tmp_code_area_dir();
    QCOMPARE(diff.pairs.size(), 2);
    QCOMPARE(diff.pairs.at(0), qMakePair(work + "b.h", f.file("lib/b.h")));
    QCOMPARE(diff.leftTexts.at(0), QStringLiteral("local b"));
    QCOMPARE(diff.pairs.at(1), qMakePair(work + "c file.cpp", f.file("c file.cpp")));
    QCOMPARE(diff.leftTexts.at(1), QStringLiteral("local c"));
    // Comparing writes nothing to the code folder.
    QCOMPARE(readText(f.file("lib/b.h")), QStringLiteral("disk b"));
    QCOMPARE(readText(f.file("c file.cpp")), QStringLiteral("disk c2"));
}

void TstCodeSync::diffRefusals_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("message");
    QTest::newRow("local item, file gone") << "local" << "Disk file not found:%1/a.cpp";
    QTest::newRow("new disk file") << "disk" << "Local database file not found:%1/new.cpp";
}

void TstCodeSync::diffRefusals()
{
    QFETCH(QString, which);
    QFETCH(QString, message);
    CodeFixture f;
    ScriptedPrompter prompter;
    DiffRecorder diff;
    QVERIFY(writeText(f.file("a.cpp"), "a"));
    QVERIFY(f.firstSync());
    f.clock.advance(10);
    childByTitle(f.codeTopic, "a.cpp")->firstComment()->setContent("<p>a2</p>", "a2");
    QVERIFY(QFile::remove(f.file("a.cpp")));
    QVERIFY(writeText(f.file("new.cpp"), "n"));
    OnModal<CodeSyncDlg> drive([&](CodeSyncDlg* dlg) {
        OutlineView* view = which == "local" ? dlg->localView : dlg->diskView;
        OutlineSceneBase* scene = which == "local" ? dlg->localScene : dlg->diskScene;
        QCOMPARE(rowTexts(scene).size(), 1);
        clickRow(view, scene, 0);
        dt::click(which == "local" ? dlg->localDiffButton : dlg->diskDiffButton);
        dt::click(dlg->cancelButton);
    });
    CodeSyncDlg::execForItem(f.codeTopic);
    QVERIFY(drive.ran());
    QCOMPARE(prompter.count(QStringLiteral("message")), 1);
    QCOMPARE(prompter.last().text, message.arg(f.folder));
    QVERIFY(diff.pairs.isEmpty());
}

void TstCodeSync::ambiguousItems_data()
{
    QTest::addColumn<bool>("proceed");
    QTest::newRow("declined") << false;
    QTest::newRow("confirmed") << true;
}

void TstCodeSync::ambiguousItems()
{
    QFETCH(bool, proceed);
    CodeFixture f;
    ScriptedPrompter prompter;
    QVERIFY(writeText(f.file("both.cpp"), "base"));
    QVERIFY(writeText(f.file("mine.cpp"), "base"));
    QVERIFY(f.firstSync());
    f.clock.advance(10);
    ktTopic* both = childByTitle(f.codeTopic, "both.cpp");
    both->firstComment()->setContent("<p>local edit</p>", "local edit");
    childByTitle(f.codeTopic, "mine.cpp")->firstComment()->setContent("<p>mine</p>", "mine");
    QVERIFY(writeText(f.file("both.cpp"), "disk edit", f.later()));
    prompter.answer(proceed ? dbp::Prompter::Yes : dbp::Prompter::No);
    bool stayedOpen = false;
    OnModal<CodeSyncDlg> drive([&](CodeSyncDlg* dlg) {
        dt::click(dlg->syncButton);
        stayedOpen = dlg->isVisible();
        if (stayedOpen)
            dt::click(dlg->cancelButton);
    });
    CodeSyncDlg::execForItem(f.codeTopic);
    QVERIFY(drive.ran());
    QCOMPARE(stayedOpen, !proceed);
    QCOMPARE(prompter.count(QStringLiteral("question")), 1);
    QCOMPARE(prompter.last().text,
             QStringLiteral("Found 1 ambiguously modified items. If you continue local edition will be replaced by "
                            "the disk file data. Would you like to proceed?"));
    // The disk wins for the item changed on both sides; the other edit is
    // written.
    QCOMPARE(noteOf(both), proceed ? QStringLiteral("disk edit") : QStringLiteral("local edit"));
    QCOMPARE(readText(f.file("both.cpp")), QStringLiteral("disk edit"));
    QCOMPARE(readText(f.file("mine.cpp")), proceed ? QStringLiteral("mine") : QStringLiteral("base"));
    QVERIFY(f.reopen());
    QCOMPARE(noteOf(childByTitle(f.codeTopic, "both.cpp")),
             proceed ? QStringLiteral("disk edit") : QStringLiteral("local edit"));
}

// A retired file topic takes no part in the sync: its edited note is not
// listed and never written over its file, and it keeps the edit.
void TstCodeSync::retiredFileTopicIsLeftAlone()
{
    CodeFixture f;
    ScriptedPrompter prompter;
    QVERIFY(writeText(f.file("old.cpp"), "on disk"));
    QVERIFY(writeText(f.file("live.cpp"), "live"));
    QVERIFY(f.firstSync());
    f.clock.advance(10);
    ktTopic* old = childByTitle(f.codeTopic, "old.cpp");
    QVERIFY(old);
    const int oldId = old->id();
    old->setRetired(true);
    old->firstComment()->setContent("<p>edited</p>", "edited");
    QVERIFY(old->isCodeModified());
    childByTitle(f.codeTopic, "live.cpp")->firstComment()->setContent("<p>live 2</p>", "live 2");
    QString localLabel;
    QStringList listed;
    OnModal<CodeSyncDlg> drive([&](CodeSyncDlg* dlg) {
        localLabel = dlg->localLabel->text();
        listed = rowTexts(dlg->localScene);
        dt::click(dlg->syncButton);
    });
    QCOMPARE(CodeSyncDlg::execForItem(f.codeTopic), f.codeTopic);
    QVERIFY(drive.ran());
    QCOMPARE(localLabel, QStringLiteral("Local modifications [1]"));
    QCOMPARE(listed, QStringList{"live.cpp"});
    QCOMPARE(readText(f.file("old.cpp")), QStringLiteral("on disk"));
    QCOMPARE(readText(f.file("live.cpp")), QStringLiteral("live 2"));
    QVERIFY(f.reopen());
    auto* kept = dynamic_cast<ktItem*>(dbp::topicByOid(oldId));
    QVERIFY(kept && kept->isRetired());
    QCOMPARE(noteOf(kept), QStringLiteral("edited"));
}

void TstCodeSync::pathsStayInsideTheCodeFolder()
{
    CodeFixture f;
    ScriptedPrompter prompter;
    vlmtest::MessageCapture log;
    QTemporaryDir elsewhere;
    QVERIFY(writeText(f.file("ok.cpp"), "ok"));
    QVERIFY(QFile::link(elsewhere.path(), f.file("out")));
    QVERIFY(f.firstSync());
    f.clock.advance(10);
    // Titles made to climb out, directly, through a folder topic, inside a
    // title, and through a link in the code folder.
    QList<ktTopic*> bad;
    auto addFile = [&](ktTopic* parent, const QString& title) {
        ktTopic* t = ktTopic::newTopicWithNote(title, QString(), QString());
        parent->appendChild(t);
        t->firstComment()->setContent("<p>payload</p>", "payload");
        bad << t;
    };
    addFile(f.codeTopic, QStringLiteral("../../x"));
    addFile(f.codeTopic, QStringLiteral("../x.cpp"));
    auto* up = new ktTopic(QStringLiteral("../"));
    QVERIFY(f.codeTopic->appendChild(up));
    addFile(up, QStringLiteral("y.cpp"));
    addFile(f.codeTopic, QStringLiteral("sub/../../z.cpp"));
    auto* out = new ktTopic(QStringLiteral("out/"));
    QVERIFY(f.codeTopic->appendChild(out));
    addFile(out, QStringLiteral("w.cpp"));
    // A path that only looks odd but stays inside is fine.
    ktTopic* fine = ktTopic::newTopicWithNote(QStringLiteral("sub/../fine.cpp"), QString(), QString());
    f.codeTopic->appendChild(fine);
    fine->firstComment()->setContent("<p>fine</p>", "fine");

    const QStringList outsideBefore = QDir(QFileInfo(f.folder).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    dbp::CodeSync sync(f.codeTopic);
    sync.collectModifications();
    QStringList local;
    for (ktItem* i : sync.localModified())
        local << i->title();
    QCOMPARE(local, QStringList{"sub/../fine.cpp"});
    for (ktTopic* t : bad)
        QCOMPARE(sync.pipe().itemToPath().count(t), size_t(0));
    QVERIFY(log.contains(QStringLiteral("its path leaves the code folder")));
    QCOMPARE(sync.sync(), dbp::CodeSync::SyncResult::Done);
    QCOMPARE(readText(f.file("fine.cpp")), QStringLiteral("fine"));
    // Nothing appeared next to the code folder, above it or behind the link.
    QCOMPARE(QDir(QFileInfo(f.folder).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             outsideBefore);
    QVERIFY(!QFileInfo::exists(QFileInfo(f.folder).absolutePath() + "/../x"));
    QVERIFY(!QFileInfo::exists(QFileInfo(f.folder).absolutePath() + "/x.cpp"));
    QVERIFY(!QFileInfo::exists(QFileInfo(f.folder).absolutePath() + "/y.cpp"));
    QVERIFY(!QFileInfo::exists(QFileInfo(f.folder).absolutePath() + "/z.cpp"));
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The diff copy goes to the work folder under the file's own name only.
    DiffRecorder diff;
    QVERIFY(!sync.diffLocalItem(bad.first()));
    QVERIFY(diff.pairs.isEmpty());
}

void TstCodeSync::stoppedSyncKeepsItsWorkAndRescans()
{
    CodeFixture f;
    ScriptedPrompter prompter;
    QVERIFY(writeText(f.file("keep.cpp"), "base"));
    QVERIFY(f.firstSync());
    const qint64 syncedAt = f.codeRoot()->syncTime().toSecsSinceEpoch();
    f.clock.advance(10);
    QVERIFY(writeText(f.file("a/first.cpp"), "first"));
    QVERIFY(writeText(f.file("b/vanishing.cpp"), "soon gone"));
    QVERIFY(writeText(f.file("keep.cpp"), "changed on disk", f.later()));
    QStringList before;
    QStringList after;
    QStringList labelAfter;
    bool stayedOpen = false;
    OnModal<CodeSyncDlg> drive([&](CodeSyncDlg* dlg) {
        before = rowTexts(dlg->diskScene);
        // Gone between the scan and the sync: the sync stops there.
        QFile::remove(f.file("b/vanishing.cpp"));
        dt::click(dlg->syncButton);
        stayedOpen = dlg->isVisible();
        after = rowTexts(dlg->diskScene);
        labelAfter << dlg->diskLabel->text() << dlg->localLabel->text();
        // The retry works from the new scan.
        dt::click(dlg->syncButton);
    });
    QCOMPARE(CodeSyncDlg::execForItem(f.codeTopic), f.codeTopic);
    QVERIFY(drive.ran());
    QVERIFY(stayedOpen);
    QCOMPARE(before, (QStringList{"keep.cpp", "first.cpp", "vanishing.cpp"}));
    QCOMPARE(prompter.asked().first().text, QStringLiteral("Failed to open file ") + f.file("b/vanishing.cpp"));
    // What was done before the stop is kept and stored; the sync time
    // waited for the retry, which found keep.cpp still newer.
    QCOMPARE(after, QStringList{"keep.cpp"});
    QCOMPARE(labelAfter, (QStringList{"Disk modifications [1]", "Local modifications [0]"}));
    QVERIFY(f.codeRoot()->syncTime().toSecsSinceEpoch() > syncedAt);
    QVERIFY(f.reopen());
    QCOMPARE(describe(f.codeTopic), (QStringList{"keep.cpp: changed on disk", "a/", "  first.cpp: first"}));
}

void TstCodeSync::writeBackFailureRescans()
{
    CodeFixture f;
    ScriptedPrompter prompter;
    vlmtest::MessageCapture log;
    QVERIFY(writeText(f.file("a.cpp"), "a"));
    QVERIFY(writeText(f.file("b.cpp"), "b"));
    QVERIFY(f.firstSync());
    const QString storedTime =
        lt::queryFile(f.db.path(), QStringLiteral("SELECT sync_time FROM vlm_cprj")).toString();
    f.clock.advance(10);
    childByTitle(f.codeTopic, "a.cpp")->firstComment()->setContent("<p>a2</p>", "a2");
    childByTitle(f.codeTopic, "b.cpp")->firstComment()->setContent("<p>b2</p>", "b2");
    // b.cpp cannot be replaced: a folder stands in its place.
    QVERIFY(QFile::remove(f.file("b.cpp")));
    QVERIFY(QDir().mkpath(f.file("b.cpp/inside")));
    dbp::CodeSync sync(f.codeTopic);
    sync.collectModifications();
    QCOMPARE(int(sync.localModified().size()), 2);
    QCOMPARE(sync.sync(), dbp::CodeSync::SyncResult::Failed);
    QVERIFY(log.contains(QStringLiteral("failed to export to file ") + f.file("b.cpp") + " b.cpp"));
    QCOMPARE(readText(f.file("a.cpp")), QStringLiteral("a2"));
    // Rescanned: a.cpp agrees with its file now, b.cpp is still to write.
    QCOMPARE(int(sync.localModified().size()), 1);
    QCOMPARE(sync.localModified().front()->title(), QStringLiteral("b.cpp"));
    QCOMPARE(lt::queryFile(f.db.path(), QStringLiteral("SELECT sync_time FROM vlm_cprj")).toString(), storedTime);
}

void TstCodeSync::cancelAndCloseAnswers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answered");
    QTest::newRow("cancel") << "cancel" << false;
    QTest::newRow("window closed") << "close" << true;
    QTest::newRow("nothing to sync, then closed") << "sync" << true;
}

void TstCodeSync::cancelAndCloseAnswers()
{
    QFETCH(QString, how);
    QFETCH(bool, answered);
    CodeFixture f;
    ScriptedPrompter prompter;
    bool stayedOpen = false;
    OnModal<CodeSyncDlg> drive([&](CodeSyncDlg* dlg) {
        if (how == "cancel") {
            dt::click(dlg->cancelButton);
            return;
        }
        if (how == "sync") {
            dt::click(dlg->syncButton);
            stayedOpen = dlg->isVisible();
        }
        dlg->close();
    });
    QCOMPARE(CodeSyncDlg::execForItem(f.codeTopic), answered ? f.codeTopic : nullptr);
    QVERIFY(drive.ran());
    if (how == "sync") {
        QVERIFY(stayedOpen);
        QCOMPARE(prompter.last().text, QStringLiteral("No modifications detected. Code sync aborted"));
    }
}

void TstCodeSync::topicWithoutCodeRoot()
{
    at::AppDb db;
    vlmtest::MessageCapture log;
    ktTopic* plain = db.add(QStringLiteral("plain"));
    CodeSyncDlg dlg(plain);
    QVERIFY(!dlg.syncButton);
    QVERIFY(dlg.findChildren<QWidget*>().isEmpty());
    QVERIFY(log.contains(QStringLiteral("expected code root")));
    QCOMPARE(dlg.codeSync().sync(), dbp::CodeSync::SyncResult::NothingToDo);
}

void TstCodeSync::diffProgramStartedWithArguments()
{
    vlmtest::TempDataRoot root;
    ScriptedPrompter prompter;
    QTemporaryDir dir;
    const QString out = dir.filePath("args.txt");
    const QString script = dir.filePath("fake diff");
    QVERIFY(writeText(script, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" > '%1'\n").arg(out)));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(dbp::diffProgramName(), QStringLiteral("gvimdiff"));
    dbp::setDiffProgramName(script);
    QCOMPARE(dbp::diffProgramName(), script);
    // Blanks and shell characters stay inside their argument.
    const QString left = dir.filePath("left side;touch x.cpp");
    const QString right = dir.filePath("right $(side).cpp");
    QVERIFY(dbp::run_diff_program(left, right));
    QCOMPARE(readText(out), QStringLiteral("2\n%1\n%2\n").arg(left, right));
    QVERIFY(!QFileInfo::exists(dir.filePath("x.cpp")));
    QCOMPARE(prompter.asked().size(), 0);

    dbp::setDiffProgramName(dir.filePath("no such program"));
    vlmtest::MessageCapture log;
    QVERIFY(!dbp::run_diff_program(left, right));
    QCOMPARE(prompter.last().text,
             QStringLiteral("Failed to start the diff program '%1'.").arg(dir.filePath("no such program")));
}

// New files are found in a folder's files, then each sub-folder's tree in
// turn, down a chain of 1,000 nested folders, on a thread whose stack is far
// smaller than one frame per folder would need.
void TstCodeSync::deepFolderTreeScannedInOrder()
{
    CodeFixture f;
    constexpr int kLevels = 1000;
    QVERIFY(writeText(f.file("a.cpp"), "a"));
    QVERIFY(writeText(f.file("sub1/b.cpp"), "b"));
    QVERIFY(writeText(f.file("sub1/deeper/c.cpp"), "c"));
    QVERIFY(writeText(f.file("sub2/d.h"), "d"));
    QVERIFY(writeText(f.file(QStringLiteral("d/").repeated(kLevels) + QStringLiteral("bottom.cpp")), "z"));
    dbp::CodeSync sync(f.codeTopic);
    QThread* job = QThread::create([&sync] { sync.collectModifications(); });
    job->setStackSize(128 * 1024);
    job->start();
    QVERIFY(job->wait(60000));
    delete job;
    QStringList disk;
    for (DiskFileItem* i : sync.diskItems())
        disk << i->title();
    QCOMPARE(disk, (QStringList{"a.cpp", "bottom.cpp", "b.cpp", "c.cpp", "d.h"}));
}

void TstCodeSync::listedTopicThatLeftIsNotWritten_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("bEdited"); // b.cpp is listed too
    QTest::newRow("deleted") << "deleted" << true;
    QTest::newRow("retired") << "retired" << true;
    QTest::newRow("moved out") << "moved out" << true;
    // Nothing left to do: the dialog says so, stays open, and its list no
    // longer shows the topic that went.
    QTest::newRow("deleted, alone") << "deleted" << false;
}

// A listed topic that leaves the code folder while the dialog is open
// (through something else than the read-only lists: a timer, a deferred
// call) is no file of the folder any more: "Sync Code" leaves its file as
// it is and writes the others. The lists held it, so nothing freed is read.
void TstCodeSync::listedTopicThatLeftIsNotWritten()
{
    QFETCH(QString, how);
    QFETCH(bool, bEdited);
    CodeFixture f;
    ScriptedPrompter prompter;
    QVERIFY(writeText(f.file("a.cpp"), "old a"));
    QVERIFY(writeText(f.file("b.cpp"), "old b"));
    QVERIFY(f.firstSync());
    f.clock.advance(10);
    ktTopic* a = childByTitle(f.codeTopic, "a.cpp");
    ktTopic* b = childByTitle(f.codeTopic, "b.cpp");
    QVERIFY(a && b);
    a->firstComment()->setContent("<p>new a</p>", "new a");
    if (bEdited)
        b->firstComment()->setContent("<p>new b</p>", "new b");
    const int aId = a->id();
    QStringList listed;
    QStringList listedAfter;
    OnModal<CodeSyncDlg> drive([&](CodeSyncDlg* dlg) {
        listed = rowTexts(dlg->localScene);
        if (how == QLatin1String("deleted")) {
            QVERIFY(a->remove(true));
        } else if (how == QLatin1String("retired")) {
            a->setRetired(true);
        } else {
            QVERIFY(f.codeTopic->removeChild(a));
            QVERIFY(f.db.root()->appendChild(a));
            QVERIFY(f.db.root()->ensurePersistant(1, ktItem::pf_ALL));
        }
        dt::click(dlg->syncButton);
        if (dlg->isVisible()) {
            listedAfter = rowTexts(dlg->localScene);
            dt::click(dlg->cancelButton);
        }
    });
    ktTopic* result = CodeSyncDlg::execForItem(f.codeTopic);
    QVERIFY(drive.ran());
    QCOMPARE(listed, bEdited ? QStringList({"a.cpp", "b.cpp"}) : QStringList({"a.cpp"}));
    QCOMPARE(readText(f.file("a.cpp")), QStringLiteral("old a"));
    QCOMPARE(readText(f.file("b.cpp")), bEdited ? QStringLiteral("new b") : QStringLiteral("old b"));
    if (bEdited) {
        QCOMPARE(result, f.codeTopic);
        QCOMPARE(prompter.asked().size(), 0);
    } else {
        QVERIFY(!result);
        QCOMPARE(prompter.last().text, QStringLiteral("No modifications detected. Code sync aborted"));
        QCOMPARE(listedAfter, QStringList());
    }
    QVERIFY(f.reopen());
    ktTopic* again = dbp::topicByOid(aId);
    if (how == QLatin1String("deleted"))
        QVERIFY(!again);
    else
        QVERIFY(again && noteOf(again) == QStringLiteral("new a"));
    QCOMPARE(noteOf(childByTitle(f.codeTopic, "b.cpp")), bEdited ? QStringLiteral("new b") : QStringLiteral("old b"));
}

QTEST_MAIN(TstCodeSync)
#include "tst_codesync.moc"
