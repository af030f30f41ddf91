// Commands of the started program while the data file fails its Nth write,
// sync or truncate (SQLite's I/O error, then a full disk), as SQLite's own
// I/O-error tests sweep them: N = 1, 2, ... until the command goes through.
// After every run the file holds the whole command or none of it, the
// outline the window shows is the file's (compared with a fresh load), no
// picture file was lost or left behind, and a command that did not go
// through told the user in words. A run that went through in spite of its
// fault must hold what the clean run holds; the file is then put back as it
// was before the sweep and the sweep goes on from there.
#include "outlinefixture.h"
#include "templatefixture.h"

#include "../scene/dragsim.h"
#include "app/global-text.h"
#include "db-dump.h"
#include "db/dbp-transaction.h"
#include "dialog-settle.h"
#include "editors/album-of-images.h"
#include "editors/card-holder.h"
#include "faults.h"
#include "frame/utils-img.h"
#include "io-faults.h"
#include "outline-invariants.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "sync/import-job.h"
#include "vlm-resources.h"
#include "window/main-note-view.h"

#include <QSqlError>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <memory>

using vlmtest::IoFaults;

namespace {

ktTopic* titled(const char* title)
{
    return wt::topicTitled(QLatin1String(title));
}

const vlmtest::ModelDumpOptions kContent{vlmtest::ModelDumpOptions::Names::None, true};

// The file loaded afresh on a connection of its own (which also rolls back
// what a failed commit left in the file's journal).
QStringList fileFacts(const QString& path)
{
    QStringList out;
    {
        VlmDB db;
        if (db.open(QStringLiteral("io-sweep-fresh"), path, false) && db.loadTree())
            out = vlmtest::dumpModel(db, kContent);
        else
            out << QStringLiteral("<load failed>");
        db.close();
    }
    return out;
}

// Every box since the mark, for a failure message.
QString asksSince(const vlmtest::ScriptedPrompter& p, int mark)
{
    QStringList out;
    for (int i = mark; i < p.asked().size(); ++i)
        out << p.asked().at(i).kind + QLatin1Char(':') + p.asked().at(i).text;
    return out.join(QLatin1String(" | "));
}

// Messages in the user's words since the mark (the SQL report is a
// "detailed" box of its own).
QStringList toldSince(const vlmtest::ScriptedPrompter& p, int mark)
{
    QStringList out;
    for (int i = mark; i < p.asked().size(); ++i)
        if (p.asked().at(i).kind == QLatin1String("message") || p.asked().at(i).kind == QLatin1String("error"))
            out << p.asked().at(i).text;
    return out;
}

// The picture files of the data folder.
QStringList mediaFiles(const QString& root)
{
    QStringList out;
    for (const QString& f : vlmtest::filesBelow(root))
        if (f.startsWith(QLatin1String("mp/")) || f.startsWith(QLatin1String("media-aux/")))
            out << f;
    return out;
}

struct Command {
    // The main policy the command is given in.
    int policy = op_CLASSIC;
    // Once, on the started program, before the file is kept as it was.
    std::function<void(ot::Started&)> prepare;
    // Before every run, before the file and the pictures are looked at
    // (showing the album makes its smaller pictures).
    std::function<void(ot::Started&)> ready = [](ot::Started&) {};
    // The command, as the user gives it (answers queued for its boxes).
    std::function<void(ot::Started&)> run;
    // Whether the command's change is in memory.
    std::function<bool(ot::Started&)> done;
};

// Copies a folder with everything in it (a missing one: nothing).
bool copyFolder(const QString& from, const QString& to)
{
    if (!QFileInfo(from).isDir())
        return true;
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& e : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + e.fileName();
        if (e.isDir() ? !copyFolder(e.filePath(), target) : !QFile::copy(e.filePath(), target))
            return false;
    }
    return true;
}

const QStringList kMediaFolders{QStringLiteral("mp"), QStringLiteral("media-aux")};

// Puts the kept file and picture folders back in place of the data file and
// its pictures and opens it again, as a switch to the database does.
bool putBack(ot::Started& s, const QString& kept, int policy)
{
    dbp::closeDataDB(true);
    QFile::remove(s.file());
    QFile::remove(s.file() + QStringLiteral("-journal"));
    for (const QString& folder : kMediaFolders) {
        QDir(s.p.root.file(folder)).removeRecursively();
        if (!copyFolder(kept + QStringLiteral("-media/") + folder, s.p.root.file(folder)))
            return false;
    }
    if (!QFile::copy(kept, s.file()) || !dbp::switchToDB(QStringLiteral("default")) || !dbp::isDataDBOpen())
        return false;
    ot::showWholeOutline(s.w, policy);
    return vlmtest::settleModel();
}

// With VLM_IO_SWEEP_SHOTS set to a folder, the window as it shows after the
// first refused run and after the clean run, to look at.
void shoot(ot::Started& s, const QString& when)
{
    const QString folder = qEnvironmentVariable("VLM_IO_SWEEP_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    s.w->grab().save(QStringLiteral("%1/%2-%3-%4.png")
                         .arg(folder, QLatin1String(QTest::currentTestFunction()),
                              QLatin1String(QTest::currentDataTag()), when));
}

// The sweep of one command under one kind of fault.
void sweep(const Command& command, IoFaults::Error error)
{
    ot::Started s(command.policy);
    QVERIFY(s.ok);
    command.prepare(s);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(vlmtest::settleModel());
    QVERIFY(!command.done(s));
    const QString kept = s.p.root.file(QStringLiteral("kept.n8d"));
    QVERIFY(QFile::copy(s.file(), kept));
    for (const QString& folder : kMediaFolders)
        QVERIFY(copyFolder(s.p.root.file(folder), kept + QStringLiteral("-media/") + folder));
    // Every sync of the file counts as a place to fail.
    QSqlQuery(dbp::dataDB()->connection()).exec(QStringLiteral("PRAGMA synchronous=FULL"));

    int refused = 0;
    std::vector<std::pair<int, QStringList>> wentThrough;
    QStringList whole;
    for (int n = 1;; n += vlmtest::ioSweepStride()) {
        QVERIFY2(n < 3000, "the command never went through");
        const QString what = QStringLiteral("%1 at write %2").arg(vlmtest::ioErrorName(error)).arg(n);
        command.ready(s);
        QVERIFY(vlmtest::settleModel());
        const QStringList before = fileFacts(s.file());
        const QStringList rowsBefore = vlmtest::dumpFile(s.file());
        const QStringList mediaBefore = mediaFiles(s.p.root.path());
        const int mark = s.p.prompter.asked().size();
        {
            IoFaults::Armed fault(n, error, s.p.root.path());
            command.run(s);
            QVERIFY(vlmtest::waitForJobEnd());
            QVERIFY(vlmtest::settleModel());
        }
        const bool fired = IoFaults::fired();
        QVERIFY2(!dbp::inTransaction(dbp::dataDB()->connection()), qPrintable(what));
        const QStringList memory = vlmtest::dumpModel(*dbp::dataDB(), kContent);
        const QStringList file = fileFacts(s.file());
        QVERIFY2(memory == file, qPrintable(what + QStringLiteral(", memory and file: ")
                                            + vlmtest::firstDifference(memory, file)));
        const QStringList orphans = vlmtest::orphanRowFaults(*dbp::dataDB());
        QVERIFY2(orphans.isEmpty(), qPrintable(what + QStringLiteral(": ") + orphans.join(QLatin1String(", "))));
        if (command.done(s)) {
            QVERIFY2(file != before, qPrintable(what + QStringLiteral(": done in memory only")));
            if (!fired) {
                whole = file;
                shoot(s, QStringLiteral("through"));
                break;
            }
            // Through, in spite of the fault (a write after the command's
            // own unit): compared with the clean run at the end.
            wentThrough.emplace_back(n, file);
            QVERIFY(putBack(s, kept, command.policy));
            QSqlQuery(dbp::dataDB()->connection()).exec(QStringLiteral("PRAGMA synchronous=FULL"));
            continue;
        }
        QVERIFY2(fired, qPrintable(what + QStringLiteral(": no fault, yet the command did not go through: ")
                                   + asksSince(s.p.prompter, mark)));
        ++refused;
        const QStringList rows = vlmtest::dumpFile(s.file());
        QVERIFY2(rows == rowsBefore, qPrintable(what + QStringLiteral(": the file kept a part: ")
                                                + vlmtest::firstDifference(rows, rowsBefore)));
        QVERIFY2(mediaFiles(s.p.root.path()) == mediaBefore,
                 qPrintable(what + QStringLiteral(": picture files: ")
                            + vlmtest::firstDifference(mediaFiles(s.p.root.path()), mediaBefore)));
        QVERIFY2(!toldSince(s.p.prompter, mark).isEmpty(),
                 qPrintable(what + QStringLiteral(": not told: ") + asksSince(s.p.prompter, mark)));
        if (refused == 1)
            shoot(s, QStringLiteral("refused"));
    }
    for (const auto& t : wentThrough)
        QVERIFY2(t.second == whole, qPrintable(QStringLiteral("%1 at write %2 went through, but not whole: ")
                                                   .arg(vlmtest::ioErrorName(error))
                                                   .arg(t.first)
                                               + vlmtest::firstDifference(t.second, whole)));
    // Past the test's cap of warning lines too: the figures of the sweep.
    std::printf("io-sweep %s %s: %d fault points refused whole, %d went through whole\n", QTest::currentTestFunction(),
                qPrintable(vlmtest::ioErrorName(error)), refused, int(wentThrough.size()));
    std::fflush(stdout);
    QVERIFY(refused > 0);
}

void addErrors()
{
    QTest::addColumn<IoFaults::Error>("error");
    QTest::newRow("SQLITE_IOERR") << IoFaults::IoError;
    QTest::newRow("SQLITE_FULL") << IoFaults::DiskFull;
}

// A note text long enough to take pages of its own.
QString longText(const QString& word)
{
    QString s;
    for (int i = 0; i < 400; ++i)
        s += word + QStringLiteral(" %1 ").arg(i);
    return s;
}

// Gives the topic a note (stored) and children with notes: a subtree whose
// store spans many pages.
void growSubtree(ktTopic* top, const QString& word, int children)
{
    for (int i = 0; i < children; ++i) {
        auto* t = ktTopic::newTopicWithNote(QStringLiteral("%1 %2").arg(top->title()).arg(i),
                                            QStringLiteral("<p>%1</p>").arg(longText(word)), longText(word));
        QVERIFY(top->appendChild(t));
    }
    QVERIFY(top->ensurePersistant(-1, ktItem::pf_ALL));
}

} // namespace

class TstIoFaultSweep : public QObject {
    Q_OBJECT

private slots:
    // Before any connection opens: every file the program opens goes
    // through the fault layer (unarmed, it only passes the calls on).
    void initTestCase()
    {
        IoFaults::install();
        vlm::initResources();
        // As the program's start does: the database import runs as a job.
        dbp::installJobStarters();
    }

    void newTopicWithNote_data() { addErrors(); }
    void newTopicWithNote();
    void move_data() { addErrors(); }
    void move();
    void cloneOfSubtree_data() { addErrors(); }
    void cloneOfSubtree();
    void importOfDatabase_data() { addErrors(); }
    void importOfDatabase();
    void replaceOverManyNotes_data() { addErrors(); }
    void replaceOverManyNotes();
    void albumChange_data() { addErrors(); }
    void albumChange();
    void retire_data() { addErrors(); }
    void retire();
    void templateOfAProject_data() { addErrors(); }
    void templateOfAProject();
    void imageFolderImport_data() { addErrors(); }
    void imageFolderImport();
    void deleteOfALargeSubtree_data() { addErrors(); }
    void deleteOfALargeSubtree();
};

// A text file dropped onto a row becomes a topic with the text as its note.
void TstIoFaultSweep::newTopicWithNote()
{
    QFETCH(IoFaults::Error, error);
    Command c;
    c.prepare = [](ot::Started& s) {
        QVERIFY(st::writeText(s.p.root.file(QStringLiteral("dropped.txt")), longText(QStringLiteral("dropped")).toUtf8()));
    };
    c.run = [](ot::Started& s) {
        ktTopic* target = titled("T-C");
        QVERIFY(target);
        QTRY_VERIFY(s.p.scene()->findGItem(target));
        OutlineView* view = s.p.outline()->mainView();
        const QRectF r = s.p.scene()->findGItem(target)->gItem()->sceneBoundingRect();
        // Onto the upper half of the row.
        const QPoint at = view->mapFromScene(QPointF(r.center().x(), r.center().y() - r.height() / 4));
        std::unique_ptr<QMimeData> mime(st::fileMime({s.p.root.file(QStringLiteral("dropped.txt"))}));
        QVERIFY(st::dragAndDrop(view->viewport(), mime.get(), at));
    };
    c.done = [](ot::Started&) { return titled("dropped") != nullptr; };
    sweep(c, error);
}

// The toolbar's "Right": A2 into A1.
void TstIoFaultSweep::move()
{
    QFETCH(IoFaults::Error, error);
    Command c;
    c.policy = op_FIT;
    c.prepare = [](ot::Started&) { growSubtree(titled("A2"), QStringLiteral("moved"), 4); };
    c.run = [](ot::Started& s) {
        QVERIFY(ot::selectRow(s.p, titled("A2")));
        QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("Right")));
    };
    c.done = [](ot::Started&) { return titled("A2")->parentTopic() == titled("A1"); };
    sweep(c, error);
}

// Edit / Clone of a topic with a subtree of notes and pictures: a fault
// after the pictures were copied takes them out with the rows.
void TstIoFaultSweep::cloneOfSubtree()
{
    QFETCH(IoFaults::Error, error);
    Command c;
    c.prepare = [](ot::Started& s) {
        ktTopic* top = titled("T-B");
        growSubtree(top, QStringLiteral("cloned"), 6);
        growSubtree(static_cast<ktTopic*>(top->childAt(1)), QStringLiteral("deeper"), 3);
        for (int i = 0; i < 2; ++i) {
            const QString picture = s.p.root.file(QStringLiteral("pics/c%1.png").arg(i));
            QVERIFY(QDir().mkpath(QFileInfo(picture).absolutePath()));
            QVERIFY(vlmtest::writePicture(picture, 40 + i, 30));
            QVERIFY(dbp::make_image_attachment(static_cast<ktItem*>(top->childAt(i)), picture, -1));
        }
        QVERIFY(top->ensurePersistant(-1, ktItem::pf_ALL));
    };
    c.run = [](ot::Started& s) {
        QVERIFY(ot::selectRow(s.p, titled("T-B")));
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), QStringLiteral("Clone")));
    };
    c.done = [](ot::Started&) { return titled("T-B [cloned]") != nullptr; };
    sweep(c, error);
}

// File / Import Velmora Data of a copy of the sample.
void TstIoFaultSweep::importOfDatabase()
{
    QFETCH(IoFaults::Error, error);
    Command c;
    c.prepare = [](ot::Started& s) {
        const QString other = s.p.root.file(QStringLiteral("other/v6-velmora.n8d"));
        QVERIFY(QDir().mkpath(s.p.root.file(QStringLiteral("other"))));
        QVERIFY(QFile::copy(dbp::sample_db_path(), other));
        QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner);
        // Its pictures beside it, as an export leaves them: the import's
        // job copies them after the rows are in.
        int pictures = 0;
        {
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sweep-other"));
            c.setDatabaseName(other);
            QVERIFY(c.open());
            QSqlQuery q(c);
            QVERIFY(q.exec(QStringLiteral("SELECT oid FROM vlm_tree ORDER BY oid LIMIT 3")));
            std::vector<int> owners;
            while (q.next())
                owners.push_back(q.value(0).toInt());
            QVERIFY2(!q.lastError().isValid(), qPrintable(q.lastError().text()));
            for (int owner : owners)
                for (int i = 0; i < 2; ++i) {
                    const QString name = QStringLiteral("pic%1-%2.png").arg(owner).arg(i);
                    QVERIFY(q.exec(QStringLiteral("INSERT INTO vlm_images(oid, imindex, file_name, source_ref) "
                                                  "VALUES(%1, %2, '%3', '/src/%3')")
                                       .arg(owner)
                                       .arg(1000 * (i + 1))
                                       .arg(name)));
                    const QString path = s.p.root.file(QStringLiteral("other/mp/%1/%2").arg(owner).arg(name));
                    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
                    QVERIFY(vlmtest::writePicture(path, 60, 40));
                    ++pictures;
                }
            c.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sweep-other"));
        QVERIFY(pictures > 0);
    };
    c.run = [](ot::Started& s) {
        s.p.scene()->clearSelection();
        s.p.prompter.answerText(s.p.root.file(QStringLiteral("other/v6-velmora.n8d")));
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&File"), QStringLiteral("Import Velmora Data")));
    };
    c.done = [](ot::Started& s) {
        return wt::topicTitled(QStringLiteral("`Imported from ") + s.p.root.file(QStringLiteral("other/v6-velmora.n8d")))
            != nullptr;
    };
    sweep(c, error);
}

// The global replace (Edit / Replace, every note) over many long notes.
void TstIoFaultSweep::replaceOverManyNotes()
{
    QFETCH(IoFaults::Error, error);
    Command c;
    c.prepare = [](ot::Started&) { growSubtree(titled("T-C"), QStringLiteral("alpha"), 8); };
    c.run = [](ot::Started& s) {
        s.p.prompter.answer(dbp::Prompter::Yes);
        gui::replaceGlobalText(QStringLiteral("alpha"), QStringLiteral("omega"), 3, -1);
    };
    c.done = [](ot::Started&) {
        ktComment* note = static_cast<ktTopic*>(titled("T-C")->childAt(0))->firstComment();
        return note && note->plainText().contains(QLatin1String("omega"));
    };
    sweep(c, error);
}

// The album's "Change" on the main card: the new picture's row written,
// the old picture files deleted only then.
void TstIoFaultSweep::albumChange()
{
    QFETCH(IoFaults::Error, error);
    Command c;
    c.prepare = [](ot::Started& s) {
        ktTopic* a3 = titled("A3");
        const QString folder = wt::pictureFolder(s.p.root, QStringLiteral("pics"), 2);
        QVERIFY(!folder.isEmpty());
        QVERIFY(dbp::make_image_attachment(a3, folder + QStringLiteral("/p0.png"), -1));
        QVERIFY(a3->ensurePersistant(0, ktItem::pf_ALL));
    };
    c.ready = [](ot::Started& s) { s.w->openItem(titled("A3"), CardHolder::vm_ALBUM); };
    c.run = [](ot::Started& s) {
        QToolBar* bar = s.w->noteView()->imagesToolbar();
        QVERIFY(bar && bar->isVisible());
        s.p.prompter.answerText(s.p.root.file(QStringLiteral("pics/p1.png")));
        QVERIFY(ot::clickTool(bar, QStringLiteral("Change")));
    };
    c.done = [](ot::Started&) {
        ktTopic* a3 = titled("A3");
        a3->ensureImagesLoaded();
        return static_cast<ktImageAttachment*>(a3->images().front())->sourceRef().endsWith(QLatin1String("p1.png"));
    };
    sweep(c, error);
}

// The retirement of completed to-dos: a new folder in the recycle bin and
// every done item moved there, one unit.
void TstIoFaultSweep::retire()
{
    QFETCH(IoFaults::Error, error);
    Command c;
    c.prepare = [](ot::Started&) {
        titled("A1")->setToDo(1, 100);
        titled("B1")->setToDo(2, 100);
        growSubtree(titled("A1"), QStringLiteral("retired"), 3);
        QVERIFY(ktTopic::recycleBinTopic());
    };
    c.run = [](ot::Started& s) {
        s.p.prompter.answer(dbp::Prompter::Yes);
        mainModel()->asyncCall(VlmModel::ac_RETIRE_TODO, -1, nullptr, 1);
    };
    c.done = [](ot::Started&) { return titled("A1")->isRetired(); };
    sweep(c, error);
}

// A project inserted from the templates: the copy with its project root,
// its tasks' values and the links between them, in one unit.
void TstIoFaultSweep::templateOfAProject()
{
    QFETCH(IoFaults::Error, error);
    // Made once the program has started: the install folder it names is
    // where the program also finds its sample.
    std::unique_ptr<ot::Templates> templates;
    Command c;
    c.prepare = [&templates](ot::Started&) {
        templates = std::make_unique<ot::Templates>();
        QVERIFY(templates->ok);
    };
    // The place offered is the selected topic. Shown in the note view, it
    // gets an empty note in memory, which no store writes; anything else it
    // holds unstored is written before the command runs, in a unit of its
    // own, so that it is not taken for a part of the command.
    c.ready = [](ot::Started& s) {
        QVERIFY(ot::selectRow(s.p, titled("A1")));
        QVERIFY(vlmtest::settleModel());
        QVERIFY(titled("A1")->ensurePersistant(-1, ktItem::pf_ALL));
    };
    c.run = [](ot::Started& s) {
        const ot::TemplatePick pick =
            ot::placeFromTemplates(s, QStringLiteral("Kitchen renovation"), QStringLiteral("Bathroom"));
        QVERIFY(pick.picked);
    };
    c.done = [](ot::Started&) { return titled("Bathroom") != nullptr; };
    sweep(c, error);
}

// File / Import Images Directory of a folder with a sub-folder: the
// imported topic, a topic for the sub-folder, an album for each and their
// image rows in one unit, then the job that makes the picture files.
void TstIoFaultSweep::imageFolderImport()
{
    QFETCH(IoFaults::Error, error);
    Command c;
    c.prepare = [](ot::Started& s) {
        const QString trip = s.p.root.file(QStringLiteral("trip"));
        QVERIFY(vlmtest::writePicture(trip + QStringLiteral("/a.png"), 40, 30));
        QVERIFY(vlmtest::writePicture(trip + QStringLiteral("/day1/b.jpg"), 30, 20, Qt::darkGreen, "JPG"));
        QVERIFY(vlmtest::writePicture(trip + QStringLiteral("/day1/c.png"), 20, 30, Qt::darkRed));
    };
    // The place offered is after the selected row (its siblings' keys may
    // be renumbered). Shown in the note view, the row gets an empty note in
    // memory, which no store writes; anything else it holds unstored is
    // written here in a unit of its own, not taken for a part of the
    // command.
    c.ready = [](ot::Started& s) {
        QVERIFY(ot::selectRow(s.p, titled("A2")));
        QVERIFY(vlmtest::settleModel());
        QVERIFY(titled("A2")->ensurePersistant(-1, ktItem::pf_ALL));
    };
    c.run = [](ot::Started& s) {
        s.p.prompter.answerText(s.p.root.file(QStringLiteral("trip")));
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&File"), QStringLiteral("Import Images Directory")));
    };
    c.done = [](ot::Started&) { return titled("trip - imported") != nullptr; };
    sweep(c, error);
}

// The toolbar's "Delete" of a subtree large enough for a job to write its
// rows, pictures among them: their files go only with a committed unit.
void TstIoFaultSweep::deleteOfALargeSubtree()
{
    QFETCH(IoFaults::Error, error);
    Command c;
    c.prepare = [](ot::Started& s) {
        ktTopic* top = titled("T-B");
        for (int i = 0; i < 11; ++i) {
            auto* t = new ktTopic(QStringLiteral("deleted %1").arg(i), ktTopic::ft_TOPIC);
            QVERIFY(top->appendChild(t));
            for (int k = 0; k < 9; ++k)
                QVERIFY(t->appendChild(
                    ktTopic::newTopicWithNote(QStringLiteral("deleted %1.%2").arg(i).arg(k),
                                              QStringLiteral("<p>note %1.%2</p>").arg(i).arg(k),
                                              QStringLiteral("note %1.%2").arg(i).arg(k))));
        }
        QVERIFY(top->ensurePersistant(-1, ktItem::pf_ALL));
        const QString folder = wt::pictureFolder(s.p.root, QStringLiteral("pics"), 2);
        QVERIFY(!folder.isEmpty());
        for (int i = 0; i < 2; ++i) {
            auto* owner = static_cast<ktTopic*>(top->childAt(i));
            QVERIFY(dbp::make_image_attachment(owner, folder + QStringLiteral("/p%1.png").arg(i), -1));
            QVERIFY(owner->ensurePersistant(0, ktItem::pf_ALL));
        }
        QVERIFY(vlmtest::waitForJobEnd());
    };
    c.ready = [](ot::Started& s) { QVERIFY(ot::selectRow(s.p, titled("T-B"))); };
    c.run = [](ot::Started& s) {
        s.p.prompter.answer(dbp::Prompter::Yes);
        QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("Delete")));
    };
    c.done = [](ot::Started&) { return titled("T-B") == nullptr; };
    sweep(c, error);
}

QTEST_MAIN(TstIoFaultSweep)
#include "tst_io_fault_sweep.moc"
