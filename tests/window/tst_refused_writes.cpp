// Commands of the started program whose writes the file refuses: a reader
// holds the file (no commit goes through) or a trigger raises. Each tells
// the user, leaves memory as the file holds it (compared with a fresh load
// of the file) and changes no row of anything else.
#include "outlinefixture.h"

#include "../jobs/jobdata.h"

#include "app/markup-owner.h"
#include "db-dump.h"
#include "db/db-stat.h"
#include "db/dbp-sql.h"
#include "db/vlm-db-schema.h"
#include "editors/AlbumOfComments.h"
#include "editors/card-holder.h"
#include "editors/title-form.h"
#include "faults.h"
#include "frame/utils-img.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "vlm-resources.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTextEdit>
#include <QtTest>

namespace {

ktTopic* titled(const char* title)
{
    return wt::topicTitled(QLatin1String(title));
}

// What the program holds in memory, in the form of a fresh load.
QStringList memoryModel()
{
    return vlmtest::dumpModel(*dbp::dataDB());
}

// The file loaded afresh on a connection of its own.
QStringList fileModel(const QString& path)
{
    QStringList out;
    {
        VlmDB db;
        if (db.open(QStringLiteral("refused-fresh-load"), path, false) && db.loadTree())
            out = vlmtest::dumpModel(db);
        else
            out << QStringLiteral("<load failed>");
        db.close();
    }
    return out;
}

void runOnData(const QString& statement)
{
    QSqlQuery q(dbp::dataDB()->connection());
    QVERIFY2(q.exec(statement), qPrintable(statement));
}

using vlmtest::RefusedCommits;

// The messages shown since the mark, texts only.
QStringList messagesSince(const vlmtest::ScriptedPrompter& p, int mark)
{
    QStringList out;
    for (int i = mark; i < p.asked().size(); ++i)
        if (p.asked().at(i).kind == QLatin1String("message") || p.asked().at(i).kind == QLatin1String("error"))
            out << p.asked().at(i).text;
    return out;
}

// What the program holds in memory, the same file loaded afresh, and
// every row of the file: taken before a refused command, all three are as
// they were after it.
struct Snapshot {
    QStringList memory = memoryModel();
    QStringList file;
    QStringList rows;
    explicit Snapshot(const QString& path) : file(fileModel(path)), rows(vlmtest::dumpFile(path)) {}
};

#define VERIFY_UNCHANGED(s, before)                                                                                    \
    do {                                                                                                               \
        const QStringList m_ = memoryModel();                                                                          \
        QVERIFY2(m_ == (before).memory, qPrintable(vlmtest::firstDifference(m_, (before).memory)));                   \
        const QStringList f_ = fileModel((s).file());                                                                 \
        QVERIFY2(f_ == (before).file, qPrintable(vlmtest::firstDifference(f_, (before).file)));                       \
        const QStringList r_ = vlmtest::dumpFile((s).file());                                                         \
        QVERIFY2(r_ == (before).rows, qPrintable(vlmtest::firstDifference(r_, (before).rows)));                       \
    } while (false)

// The lines in which memory and a fresh load of the file differ. The
// sample's links load their unset move counter one way at the start and
// another way in a fresh load; no command here touches that, so a command
// that stores what it did leaves the same lines as before it.
QStringList mismatch(const QString& path)
{
    const QStringList memory = memoryModel();
    const QStringList file = fileModel(path);
    QStringList out;
    for (const QString& line : memory)
        if (!file.contains(line))
            out << QStringLiteral("memory: ") + line;
    for (const QString& line : file)
        if (!memory.contains(line))
            out << QStringLiteral("file: ") + line;
    return out;
}

// A picture file named as cameras name them, in a folder of its own.
QString cameraPicture(wt::Program& p, const QString& folder, int width)
{
    const QString dir = p.root.file(folder);
    const QString path = dir + QStringLiteral("/Photo.PNG");
    if (!QDir().mkpath(dir) || !jd::writePicture(path, width, 30))
        return QString();
    return path;
}

} // namespace

class TstRefusedWrites : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { vlm::initResources(); }

    void retireRefused();
    void titleFormStoreRefusedThenStored();
    void albumMoveTakesAFreeName();
    void albumMoveRefused();
    void folderImport_data();
    void folderImport();
    void outlineMoveRefused();
    void splitRefused();
};

// The moves of a retirement are one unit: refused, nothing moved, the new
// folder is gone (it kept no id of the rolled-back row), and the user is
// told. Once the file takes writes again the same command works.
void TstRefusedWrites::retireRefused()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    ktTopic* b1 = titled("B1");
    a1->setToDo(1, 100);
    b1->setToDo(2, 100);
    QVERIFY(ktTopic::recycleBinTopic());
    const QStringList baseline = mismatch(s.file());
    const Snapshot before(s.file());
    const int mark = s.p.prompter.asked().size();
    {
        RefusedCommits refused(s.file());
        s.p.prompter.answer(dbp::Prompter::Yes);
        mainModel()->asyncCall(VlmModel::ac_RETIRE_TODO, -1, nullptr, 1);
        QTRY_VERIFY(!messagesSince(s.p.prompter, mark).isEmpty());
    }
    QCOMPARE(messagesSince(s.p.prompter, mark),
             QStringList{QStringLiteral("Failed to store the retired items: nothing was moved.")});
    QCOMPARE(a1->parentTopic(), titled("T-A"));
    QVERIFY(!a1->isRetired());
    VERIFY_UNCHANGED(s, before);

    std::vector<ktItem*> done;
    QVERIFY(selectToDoItems(dbp::ts_DONE, done, dbp::dataDB()));
    const int count = int(done.size());
    snc::releaseObjectList(done);
    QVERIFY(count >= 2);
    const int again = s.p.prompter.asked().size();
    s.p.prompter.answer(dbp::Prompter::Yes);
    mainModel()->asyncCall(VlmModel::ac_RETIRE_TODO, -1, nullptr, 1);
    QTRY_VERIFY(!messagesSince(s.p.prompter, again).isEmpty());
    QCOMPARE(messagesSince(s.p.prompter, again), QStringList{QStringLiteral("Retired '%1' item(s)").arg(count)});
    QVERIFY(a1->isRetired());
    QCOMPARE(a1->parentTopic()->parentTopic(), ktTopic::recycleBinTopic());
    QCOMPARE(mismatch(s.file()), baseline);
}

// A title form whose store the file refuses says so; the item shows the
// stored values and the edit stays in the form. Stored later, the form has
// nothing left to store: a rename made in the outline afterwards is not
// undone by the next view switch.
void TstRefusedWrites::titleFormStoreRefusedThenStored()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a3 = titled("A3");
    s.w->openItem(a3, CardHolder::vm_TITLE);
    CardHolder* card = s.w->mainCard();
    TitleForm* form = card->titleForm();
    QVERIFY(form->isVisible());
    form->titleEdit()->setFocus();
    QTest::keyClick(form->titleEdit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(form->titleEdit(), QStringLiteral(" renamed"));
    form->priorityBox()->setFocus();
    QTest::keyClick(form->priorityBox(), Qt::Key_Down);
    QCOMPARE(form->priorityBox()->currentText(), QStringLiteral("Important"));

    const QStringList baseline = mismatch(s.file());
    const Snapshot before(s.file());
    const int mark = s.p.prompter.asked().size();
    {
        RefusedCommits refused(s.file());
        QVERIFY(wt::clickTab(card->optionTabs(), CardHolder::vm_NOTE));
    }
    QCOMPARE(messagesSince(s.p.prompter, mark), QStringList{QStringLiteral("Failed to store the changes of 'A3'.")});
    QCOMPARE(a3->title(), QStringLiteral("A3"));
    QCOMPARE(a3->toDo(), 0);
    VERIFY_UNCHANGED(s, before);
    QCOMPARE(form->titleEdit()->toPlainText(), QStringLiteral("A3 renamed"));

    // The file takes writes again: leaving the note policy stores the
    // edits still in the form.
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
    QCOMPARE(a3->title(), QStringLiteral("A3 renamed"));
    QCOMPARE(a3->toDo(), 2);
    QCOMPARE(mismatch(s.file()), baseline);

    // Renamed and marked in the outline meanwhile: the form has nothing
    // left to store, so coming back to the note policy, and leaving it
    // again, leave that alone.
    a3->setTitle(QStringLiteral("A3 from the outline"));
    a3->setToDo(3, -1);
    QVERIFY(ot::selectRow(s.p, a3));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
    QTRY_VERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
    QCOMPARE(a3->title(), QStringLiteral("A3 from the outline"));
    QCOMPARE(a3->toDo(), 3);
    QCOMPARE(mismatch(s.file()), baseline);
    QCOMPARE(messagesSince(s.p.prompter, mark).size(), 1);
}

// Every album names its pictures after their sources: moving "Photo.PNG"
// into an album that has its own "photo.png" gives the moved one a free
// name, and both pictures keep their files.
void TstRefusedWrites::albumMoveTakesAFreeName()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    ktTopic* a2 = titled("A2");
    ktImageAttachment* moving = dbp::make_image_attachment(a1, cameraPicture(s.p, QStringLiteral("cam1"), 40), -1);
    ktImageAttachment* staying = dbp::make_image_attachment(a2, cameraPicture(s.p, QStringLiteral("cam2"), 50), -1);
    QVERIFY(moving && staying);
    QVERIFY(a1->ensurePersistant(0, ktItem::pf_ALL) && a2->ensurePersistant(0, ktItem::pf_ALL));
    QCOMPARE(moving->fileName(), QStringLiteral("photo.png"));
    QCOMPARE(staying->fileName(), QStringLiteral("photo.png"));
    const QByteArray stayingBytes = vlmtest::fileBytes(staying->imageFilePath());
    const QByteArray movingBytes = vlmtest::fileBytes(moving->imageFilePath());
    QVERIFY(!stayingBytes.isEmpty() && stayingBytes != movingBytes);
    const QStringList baseline = mismatch(s.file());

    set_markup_owner(a1);
    moving->setMarked(true);
    QVERIFY(ot::selectRow(s.p, a2));
    s.p.prompter.answer(dbp::Prompter::Yes);
    const int mark = s.p.prompter.asked().size();
    QVERIFY(QMetaObject::invokeMethod(s.p.outline(), "toggleAddMarked"));
    QCOMPARE(s.p.prompter.asked().at(mark).text,
             QStringLiteral("Please comfirm moving 1 image(s) from 'A1' to 'A2'"));
    QVERIFY(messagesSince(s.p.prompter, mark).isEmpty());

    QCOMPARE(moving->ownerItem(), static_cast<ktItem*>(a2));
    QCOMPARE(a2->images().size(), size_t(2));
    QVERIFY(moving->fileName().compare(QStringLiteral("photo.png"), Qt::CaseInsensitive) != 0);
    QCOMPARE(vlmtest::fileBytes(moving->imageFilePath()), movingBytes);
    QCOMPARE(vlmtest::fileBytes(staying->imageFilePath()), stayingBytes);
    QVERIFY(QFile::exists(moving->thumbnailPath1()));
    QCOMPARE(mismatch(s.file()), baseline);
}

// The file refuses the move: nothing moved, in memory, in the file or on
// disk, and the user is told.
void TstRefusedWrites::albumMoveRefused()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    ktTopic* a2 = titled("A2");
    ktImageAttachment* first = dbp::make_image_attachment(a1, cameraPicture(s.p, QStringLiteral("cam1"), 40), -1);
    ktImageAttachment* moving = dbp::make_image_attachment(a1, cameraPicture(s.p, QStringLiteral("cam2"), 50), -1);
    ktImageAttachment* staying = dbp::make_image_attachment(a2, cameraPicture(s.p, QStringLiteral("cam3"), 60), -1);
    QVERIFY(first && moving && staying);
    QVERIFY(a1->ensurePersistant(0, ktItem::pf_ALL) && a2->ensurePersistant(0, ktItem::pf_ALL));
    auto* caption = new ktComment(QStringLiteral("<p>caption</p>"), QStringLiteral("caption"));
    a1->addComment(caption);
    moving->addComment(caption);
    QVERIFY(caption->ensurePersistant());
    const QString oldPath = moving->imageFilePath();
    const QByteArray bytes = vlmtest::fileBytes(oldPath);
    const QStringList folderBefore = QDir(QFileInfo(staying->imageFilePath()).path()).entryList(QDir::Files);

    set_markup_owner(a1);
    moving->setMarked(true);
    QVERIFY(ot::selectRow(s.p, a2));
    const QStringList baseline = mismatch(s.file());
    const Snapshot before(s.file());
    const int mark = s.p.prompter.asked().size();
    {
        RefusedCommits refused(s.file());
        s.p.prompter.answer(dbp::Prompter::Yes);
        QVERIFY(QMetaObject::invokeMethod(s.p.outline(), "toggleAddMarked"));
    }
    QCOMPARE(messagesSince(s.p.prompter, mark), QStringList{QStringLiteral("Failed to move 1 image(s) to 'A2'.")});
    QCOMPARE(moving->ownerItem(), static_cast<ktItem*>(a1));
    QCOMPARE(a1->indexOfImage(moving), 1);
    QCOMPARE(caption->ownerItem(), static_cast<ktItem*>(a1));
    QVERIFY(moving->isMarked());
    QCOMPARE(moving->imageFilePath(), oldPath);
    QCOMPARE(vlmtest::fileBytes(oldPath), bytes);
    QCOMPARE(QDir(QFileInfo(staying->imageFilePath()).path()).entryList(QDir::Files), folderBefore);
    VERIFY_UNCHANGED(s, before);
    reset_markup_owner();
}

// The image-folder import of a tree, through the File menu's command: a
// tree without images leaves only the imported topic, empty; a refused
// store of the album rows leaves it empty too; a refused store of the
// topic itself leaves nothing.
void TstRefusedWrites::folderImport_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("topicStays");
    QTest::newRow("no images") << "" << QStringList() << true;
    QTest::newRow("refused image rows") << "trigger" << QStringList{QStringLiteral("Failed to store object to DB %1")}
                                        << true;
    QTest::newRow("refused commit") << "reader" << QStringList{QStringLiteral("Failed to store object to DB %1")}
                                    << false;
}

void TstRefusedWrites::folderImport()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, messages);
    QFETCH(bool, topicStays);
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    const QString tree = s.p.root.file(QStringLiteral("trip"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/day1/morning")) && QDir().mkpath(tree + QStringLiteral("/day2")));
    if (!fault.isEmpty())
        QVERIFY(jd::writePicture(tree + QStringLiteral("/day1/a.png"), 20, 10));
    QVERIFY(ot::selectRow(s.p, titled("T-C")));
    for (QString& m : messages)
        m = m.arg(s.file());

    const QStringList rows = vlmtest::dumpFile(s.file());
    const QStringList baseline = mismatch(s.file());
    const int mark = s.p.prompter.asked().size();
    {
        std::unique_ptr<RefusedCommits> refused;
        if (fault == QLatin1String("reader"))
            refused.reset(new RefusedCommits(s.file()));
        if (fault == QLatin1String("trigger"))
            runOnData(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON vlm_images BEGIN "
                                     "SELECT RAISE(ABORT, 'refused by test'); END"));
        s.p.prompter.answerText(tree);
        s.w->importImages();
        // The walk runs in a job; its end stores what it found, within the
        // fault.
        QVERIFY(jd::waitForJobEnd());
        if (fault == QLatin1String("trigger"))
            runOnData(QStringLiteral("DROP TRIGGER refuse"));
    }
    QCOMPARE(messagesSince(s.p.prompter, mark), messages);
    ktTopic* imported = titled("trip - imported");
    QCOMPARE(imported != nullptr, topicStays);
    if (imported)
        QCOMPARE(imported->childCount(), 0);
    QCOMPARE(mismatch(s.file()), baseline);
    // No row of anything else changed: at most the imported topic's own.
    QStringList after = vlmtest::dumpFile(s.file());
    QStringList added;
    for (const QString& row : after)
        if (!rows.contains(row))
            added << row;
    for (const QString& row : rows)
        QVERIFY2(after.contains(row), qPrintable(row));
    QCOMPARE(added.size(), topicStays ? 1 : 0);
}

// Moving a row to the recycle bin is one unit: refused, the row stays where
// it was, in memory and in the file.
void TstRefusedWrites::outlineMoveRefused()
{
    ot::Started s(op_FIT);
    QVERIFY(s.ok);
    QVERIFY(ktTopic::recycleBinTopic());
    ktTopic* a2 = titled("A2");
    QVERIFY(ot::selectRow(s.p, a2));
    const QStringList baseline = mismatch(s.file());
    const Snapshot before(s.file());
    const int mark = s.p.prompter.asked().size();
    {
        RefusedCommits refused(s.file());
        QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("Recycle")));
    }
    QCOMPARE(messagesSince(s.p.prompter, mark), QStringList{QStringLiteral("Failed to store the change of 'A2'.")});
    QCOMPARE(a2->parentTopic(), titled("T-A"));
    QCOMPARE(titled("T-A")->indexOfChild(a2), 1);
    VERIFY_UNCHANGED(s, before);
}

// The topics split from a note are stored together; refused, none of them
// stays in the outline.
void TstRefusedWrites::splitRefused()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    ktComment* note = a1->ensureComment();
    note->setContent(QStringLiteral("<p>one</p><p>two</p>"), QStringLiteral("one\ntwo"));
    QVERIFY(a1->ensurePersistant(0, ktItem::pf_ALL));
    s.w->openItem(a1, CardHolder::vm_NOTE);
    AlbumOfComments* editor = s.w->mainCard()->noteEditor();
    const QStringList baseline = mismatch(s.file());
    const Snapshot before(s.file());
    const int mark = s.p.prompter.asked().size();
    {
        RefusedCommits refused(s.file());
        QVERIFY(QMetaObject::invokeMethod(editor, "splitIntoTopics"));
    }
    QCOMPARE(messagesSince(s.p.prompter, mark),
             QStringList{QStringLiteral("Failed to store the topics split from 'A1'.")});
    QVERIFY(!titled("SPLIT:A1"));
    VERIFY_UNCHANGED(s, before);
}

QTEST_MAIN(TstRefusedWrites)
#include "tst_refused_writes.moc"
