// Commands of the started program whose writes the file refuses: a reader
// holds the file (no commit goes through) or a trigger raises. Each tells
// the user, leaves memory as the file holds it (compared with a fresh load
// of the file) and changes no row of anything else.
#include "outlinefixture.h"

#include "../jobs/jobdata.h"
#include "../journeys/journeyfixture.h"

#include "app/markup-owner.h"
#include "db-dump.h"
#include "db/db-stat.h"
#include "db/dbp-sql.h"
#include "db/dbp-transaction.h"
#include "db/vlm-db-schema.h"
#include "editors/AlbumOfComments.h"
#include "editors/card-holder.h"
#include "editors/note-edit.h"
#include "editors/title-form.h"
#include "faults.h"
#include "io-faults.h"
#include "frame/utils-img.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "model/project.h"
#include "model/words.h"
#include "dialog-settle.h"
#include "modal-driver.h"
#include "outline-invariants.h"
#include "model/held-item.h"
#include "app/outline-title-edit.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/db-dialogs.h"
#include "editors/word-edit.h"
#include "editors/word-group-edit.h"
#include "plan/edit-project-root.h"
#include "scene/outline-view.h"
#include "vlm-resources.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>

#include <algorithm>

namespace {

ktTopic* titled(const char* title)
{
    return wt::topicTitled(QLatin1String(title));
}

// What the program holds in memory, in the form of a fresh load. The empty
// note the note view makes for an item shown without one stays in memory
// until something is typed into it: it is no row the file owes.
QStringList memoryModel()
{
    static const QRegularExpression shownNote(QStringLiteral("^ *note -1 .* html=\"\" plain=\"\""));
    QStringList dump = vlmtest::dumpModel(*dbp::dataDB());
    dump.erase(std::remove_if(dump.begin(), dump.end(), [](const QString& l) { return shownNote.match(l).hasMatch(); }),
               dump.end());
    return dump;
}

// The file loaded afresh on a connection of its own.
QStringList fileModel(const QString& path)
{
    return vlmtest::dumpModelOfFile(path);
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
    return vlmtest::linesApart(memoryModel(), fileModel(path));
}

// The owner's folder in one of the database's media folders ("mp",
// "media-aux/mp1", ...), built from the file's own folder.
QString mediaFolderOf(const QString& dbFile, const QString& media, int ownerId)
{
    return QFileInfo(dbFile).absolutePath() + QLatin1Char('/') + media + QLatin1Char('/') + QString::number(ownerId);
}

// Every owner's folder in the database's media folders and every file
// below them, as read from the disk: relative to the database's folder, a
// file with its size. (The media folders themselves are the store's, made
// on first use.)
QStringList mediaEntries(const QString& dbFile)
{
    const QDir base(QFileInfo(dbFile).absolutePath());
    static const QRegularExpression store(QStringLiteral("^(mp|media-aux|media-aux/mp[0-9])$"));
    QStringList out;
    for (const char* top : {"mp", "media-aux"}) {
        QDirIterator it(base.filePath(QLatin1String(top)), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo f = it.fileInfo();
            const QString path = base.relativeFilePath(f.filePath());
            if (f.isDir() && store.match(path).hasMatch())
                continue;
            out << path + (f.isDir() ? QStringLiteral("/") : QStringLiteral(" %1").arg(f.size()));
        }
    }
    out.sort();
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

// The file refusing writes while it lives: a reader holding its
// transaction ("reader": statements run, no commit goes through) or a
// trigger on every table ("trigger": no write statement goes through).
class Refused {
public:
    Refused(const QString& kind, const QString& file)
    {
        if (kind == QLatin1String("reader"))
            m_reader.reset(new RefusedCommits(file));
        else
            m_statements.reset(new vlmtest::RefusedStatements);
    }
    bool isSet() const { return (m_reader && m_reader->isHeld()) || (m_statements && m_statements->isSet()); }
    void release()
    {
        m_reader.reset();
        m_statements.reset();
    }

private:
    std::unique_ptr<RefusedCommits> m_reader;
    std::unique_ptr<vlmtest::RefusedStatements> m_statements;
};

ktTopic* addStored(ktTopic* parent, const QString& title)
{
    auto* t = new ktTopic(title);
    if (!parent->appendChild(t)) {
        t->release();
        return nullptr;
    }
    return parent->ensurePersistant(1, ktItem::pf_ALL) ? t : nullptr;
}

// A scene point of the row where it reports the hit kind; null when none.
QPointF hitPoint(ProtoGItem* row, int kind)
{
    const QRectF r = row->gItem()->boundingRect();
    for (double x = r.left() + 1; x < r.right(); x += 2)
        if (row->hitTest(QPointF(x, r.center().y()), nullptr, nullptr) == kind)
            return row->gItem()->mapToScene(QPointF(x, r.center().y()));
    return QPointF();
}

void clickScene(OutlineView* view, const QPointF& at)
{
    view->ensureVisible(QRectF(at, QSizeF(1, 1)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(at));
}

// The toolbar action of the dialog with the text.
QAction* dialogAction(QWidget* dialog, const QString& text)
{
    for (QToolBar* bar : dialog->findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

// A click on the dialog's toolbar button of the action.
bool clickDialogAction(QWidget* dialog, const QString& text)
{
    QAction* a = dialogAction(dialog, text);
    QToolBar* bar = a ? qobject_cast<QToolBar*>(a->associatedWidgets().value(0)) : nullptr;
    QWidget* button = bar ? bar->widgetForAction(a) : nullptr;
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// A right press on the item's row, as the user opens its menu.
bool rightClickRow(wt::Program& p, ktItem* item)
{
    ProtoGItem* row = p.scene()->findGItem(item);
    if (!row)
        return false;
    OutlineView* view = p.outline()->mainView();
    view->ensureVisible(row->gItem());
    QTest::mouseClick(view->viewport(), Qt::RightButton, {},
                      view->mapFromScene(row->gItem()->sceneBoundingRect().center()));
    return true;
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
    void albumAddRefused_data();
    void albumAddRefused();
    void outlineMoveRefused_data();
    void outlineMoveRefused();
    void splitRefused();
    void projectTasksRefused_data();
    void projectTasksRefused();
    void convertRefused_data();
    void convertRefused();
    void wordGroupRefused_data();
    void wordGroupRefused();
    void wordRefused_data();
    void wordRefused();
    void waitingChangesStoredAtClose_data();
    void waitingChangesStoredAtClose();
    void waitingChangesLostAtCloseAreNamed();
    void reopenAfterFailedWrite_data();
    void reopenAfterFailedWrite();
    void freedIdGivenOnce_data();
    void freedIdGivenOnce();
    void newTopicRefused_data();
    void newTopicRefused();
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
// tree without images leaves only the imported topic, empty; the topic, its
// albums and their image rows are one unit, so a refused store of the image
// rows leaves nothing, as a refused store of the topic itself does: no
// media folder either. Folders that were there before under the ids the
// import's items take (left by items deleted earlier) stay as they were,
// empty or not.
void TstRefusedWrites::folderImport_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("foldersBefore");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("topicStays");
    const QStringList refused{QStringLiteral("Failed to store object to DB %1")};
    QTest::newRow("no images") << "" << "" << QStringList() << true;
    QTest::newRow("refused image rows") << "trigger" << "" << refused << false;
    QTest::newRow("refused commit") << "reader" << "" << refused << false;
    QTest::newRow("refused image rows, empty folders before") << "trigger" << "empty" << refused << false;
    QTest::newRow("refused commit, folders with a file before") << "reader" << "file" << refused << false;
}

void TstRefusedWrites::folderImport()
{
    QFETCH(QString, fault);
    QFETCH(QString, foldersBefore);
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
    if (!foldersBefore.isEmpty()) {
        // The import makes at most five items: their ids follow the
        // largest one in the file.
        QSqlQuery q(dbp::dataDB()->connection());
        QVERIFY(q.exec(QStringLiteral("SELECT max(oid) FROM vlm_tree")) && q.next());
        const int last = q.value(0).toInt();
        QVERIFY(last > 0);
        for (int id = last + 1; id <= last + 8; ++id)
            for (const char* media : {"mp", "media-aux/mp1"}) {
                const QString folder = mediaFolderOf(s.file(), QLatin1String(media), id);
                QVERIFY(QDir().mkpath(folder));
                if (foldersBefore == QLatin1String("file"))
                    QVERIFY(jd::writePicture(folder + QStringLiteral("/kept.png"), 10, 10));
            }
    }
    const QStringList media = mediaEntries(s.file());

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
    // On disk: no folder made for the refused albums is left, and every one
    // that was there before is there still, with what it held.
    const QStringList mediaAfter = mediaEntries(s.file());
    QVERIFY2(mediaAfter == media, qPrintable(vlmtest::firstDifference(mediaAfter, media)));
}

void TstRefusedWrites::albumAddRefused_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("foldersBefore");
    QTest::newRow("reader") << "reader" << "";
    QTest::newRow("trigger") << "trigger" << "";
    QTest::newRow("reader, folders with a file before") << "reader" << "file";
    QTest::newRow("trigger, empty folders before") << "trigger" << "empty";
}

// The album's Change on an item without pictures adds the first one: its
// files are written, then its row. Refused, the picture is gone from the
// album and from the disk, with the owner's media folders made for it;
// folders that were there before stay as they were.
void TstRefusedWrites::albumAddRefused()
{
    QFETCH(QString, refusal);
    QFETCH(QString, foldersBefore);
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a3 = titled("A3");
    const QString picture = cameraPicture(s.p, QStringLiteral("cam"), 40);
    QVERIFY(!picture.isEmpty());
    if (!foldersBefore.isEmpty())
        for (const char* media : {"mp", "media-aux/mp1"}) {
            const QString folder = mediaFolderOf(s.file(), QLatin1String(media), a3->id());
            QVERIFY(QDir().mkpath(folder));
            if (foldersBefore == QLatin1String("file"))
                QVERIFY(jd::writePicture(folder + QStringLiteral("/kept.png"), 10, 10));
        }
    s.w->openItem(a3, CardHolder::vm_ALBUM);
    QToolBar* bar = s.w->noteView()->imagesToolbar();
    QVERIFY(bar && bar->isVisible());
    QVERIFY(vlmtest::settleModel());
    const Snapshot before(s.file());
    const QStringList media = mediaEntries(s.file());
    const int mark = s.p.prompter.asked().size();
    {
        Refused refused(refusal, s.file());
        QVERIFY(refused.isSet());
        s.p.prompter.answerText(picture);
        QVERIFY(ot::clickTool(bar, QStringLiteral("Change")));
    }
    QCOMPARE(messagesSince(s.p.prompter, mark), QStringList{QStringLiteral("Failed to store the new image of 'A3'.")});
    a3->ensureImagesLoaded();
    QCOMPARE(a3->images().size(), size_t(0));
    VERIFY_UNCHANGED(s, before);
    const QStringList mediaAfter = mediaEntries(s.file());
    QVERIFY2(mediaAfter == media, qPrintable(vlmtest::firstDifference(mediaAfter, media)));
}

void TstRefusedWrites::outlineMoveRefused_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("refusal");
    for (const char* refusal : {"reader", "trigger"}) {
        QTest::addRow("a row, %s", refusal) << "A2" << refusal;
        QTest::addRow("a topic with children, %s", refusal) << "T-A" << refusal;
        QTest::addRow("a code folder with two files, %s", refusal) << "lib/" << refusal;
    }
}

// Moving a row to the recycle bin is one unit, the retire marks of
// everything below it among its writes: refused, the row stays where it was
// and nothing below it is retired, in memory and in the file, also once the
// database is closed with the file working.
void TstRefusedWrites::outlineMoveRefused()
{
    QFETCH(QString, row);
    QFETCH(QString, refusal);
    ot::Started s(op_FIT);
    QVERIFY(s.ok);
    QVERIFY(ktTopic::recycleBinTopic());
    if (row == QLatin1String("lib/")) {
        // A code folder's sub-folder with two files, under a stored topic.
        const QString folder = s.p.root.file(QStringLiteral("code"));
        QVERIFY(QDir().mkpath(folder));
        ktTopic* code = ktTopic::newCodeRootTopic(folder, QStringLiteral("code/"), QStringLiteral("*.h *.cpp"));
        QVERIFY(titled("T-C")->appendChild(code));
        ktTopic* lib = addStored(code, QStringLiteral("lib/"));
        QVERIFY(lib);
        QVERIFY(addStored(lib, QStringLiteral("util.h")));
        QVERIFY(addStored(lib, QStringLiteral("util.cpp")));
        titled("T-C")->setExpanded(true);
        code->setExpanded(true);
        QVERIFY(titled("T-C")->ensurePersistant(-1, ktItem::pf_ALL));
        updateMainView(-1, false);
        QVERIFY(vlmtest::settleModel());
    }
    ktTopic* item = wt::topicTitled(row);
    QVERIFY(item);
    ktTopic* parent = item->parentTopic();
    const int index = parent->indexOfChild(item);
    std::vector<ktItem*> below;
    item->collectDescendants(below);
    QCOMPARE(below.empty(), row == QLatin1String("A2"));
    QVERIFY(ot::selectRow(s.p, item));
    const QStringList baseline = mismatch(s.file());
    const Snapshot before(s.file());
    const int mark = s.p.prompter.asked().size();
    {
        Refused refused(refusal, s.file());
        QVERIFY(refused.isSet());
        QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("Recycle")));
    }
    QCOMPARE(messagesSince(s.p.prompter, mark),
             QStringList{QStringLiteral("Failed to store the change of '%1'.").arg(row)});
    QCOMPARE(item->parentTopic(), parent);
    QCOMPARE(parent->indexOfChild(item), index);
    QVERIFY(!item->isRetired());
    for (const ktItem* it : below)
        QVERIFY2(!it->isRetired(), qPrintable(it->title()));
    VERIFY_UNCHANGED(s, before);
    QCOMPARE(mismatch(s.file()), baseline);
    // Nothing of the refused move waits: the close with the file working
    // names nothing, and the file opened again is what memory showed.
    const int closing = s.p.prompter.asked().size();
    s.p.stop();
    QVERIFY(!dbp::isDataDBOpen());
    QCOMPARE(messagesSince(s.p.prompter, closing), QStringList());
    // (The close stores the window's settings: only the outline is compared.)
    QCOMPARE(fileModel(s.file()), before.file);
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

// The project dialog's Retire and Recycle are one unit each: refused,
// no task is retired or moved, the bin keeps no new folder, and the user
// is told; the buttons still offer the same tasks.
void TstRefusedWrites::projectTasksRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    const QString retire = QStringLiteral("Failed to retire the completed tasks of 'Plan': nothing was retired.");
    const QString recycle =
        QStringLiteral("Failed to move the retired tasks of 'Plan' to the recycle bin: nothing was moved.");
    for (const char* fault : {"reader", "trigger"}) {
        QTest::addRow("retire, %s", fault) << "retire" << fault << retire;
        QTest::addRow("recycle, %s", fault) << "recycle" << fault << recycle;
    }
}

void TstRefusedWrites::projectTasksRefused()
{
    QFETCH(QString, command);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    RootTopic* root = dbp::dataDB()->root();
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("Plan"));
    QVERIFY(root->appendChild(project));
    QVERIFY(root->ensurePersistant(1, ktItem::pf_ALL));
    ktTopic* done = addStored(project, QStringLiteral("done"));
    ktTopic* old = addStored(project, QStringLiteral("old"));
    QVERIFY(done && old && addStored(project, QStringLiteral("open")));
    done->setToDoDonePercent(100);
    old->setRetired(true);
    project->setupProject();
    // Made beforehand: the bin is no part of the command.
    QVERIFY(ktTopic::recycleBinTopic());
    updateMainView(-1, false);
    ProtoGItem* row = s.p.scene()->findGItem(project);
    QVERIFY(row);
    const QPointF mark = hitPoint(row, hitTernaryIconArea);
    QVERIFY(!mark.isNull());

    // Taken once the dialog shows: the click that opened it showed the
    // project in the note card too.
    QStringList baseline;
    std::unique_ptr<Snapshot> before;
    const int asked = s.p.prompter.asked().size();
    QString offered;
    bool ran = false;
    vlmtest::whenModal<EditProjectRoot>([&](EditProjectRoot* dialog) {
        baseline = mismatch(s.file());
        before.reset(new Snapshot(s.file()));
        auto* tabs = dialog->findChild<QTabBar*>();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QPushButton* button = command == QLatin1String("retire") ? dialog->retireButton() : dialog->recycleButton();
        {
            Refused refused(fault, s.file());
            QVERIFY(refused.isSet());
            s.p.prompter.answer(dbp::Prompter::Yes);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        offered = button->text();
        ran = true;
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    });
    clickScene(s.p.outline()->mainView(), mark);
    QTRY_VERIFY(ran);
    QCOMPARE(messagesSince(s.p.prompter, asked), QStringList{message});
    QCOMPARE(offered, command == QLatin1String("retire") ? QStringLiteral("Retire completed tasks. [1]")
                                                          : QStringLiteral("Recycle retired. [1]"));
    QVERIFY(!done->isRetired());
    QCOMPARE(old->parentTopic(), project);
    QCOMPARE(s.p.prompter.problems(), QStringList());
    VERIFY_UNCHANGED(s, *before);
    QCOMPARE(mismatch(s.file()), baseline);
}

// Edit / Convert is one unit: refused, the topic stays what the file holds
// (its folder type, its project record, no project root without a row) and
// the user is told; the same conversion made once the file takes writes
// again is stored, a new project with its project root's row.
void TstRefusedWrites::convertRefused_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    for (const char* fault : {"reader", "trigger"}) {
        QTest::addRow("to a project, %s", fault)
            << "A1" << fault << "Failed to store the conversion of 'A1': it is not a project.";
        QTest::addRow("to a topic, %s", fault) << "Kitchen renovation" << fault
                                               << "Failed to store the conversion of 'Kitchen renovation': it is still "
                                                  "a project.";
    }
}

void TstRefusedWrites::convertRefused()
{
    QFETCH(QString, title);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* topic = wt::topicTitled(title);
    QVERIFY(topic);
    const bool wasProject = topic->folderType() == ktTopic::ft_PROJECT;
    dbp::ProjectManager* projects = dbp::dataDB()->projectManager();
    const int projectCount = projects->projectCount();
    QVERIFY(jr::clickRow(s.p, topic));
    const QString button = wasProject ? QStringLiteral("Convert Project to generic topic")
                                      : QStringLiteral("Convert generic topic to Project");

    const Snapshot before(s.file());
    const int asked = s.p.prompter.asked().size();
    {
        Refused refused(fault, s.file());
        QVERIFY(refused.isSet());
        vlmtest::whenModal<ConvertDlg>([&](ConvertDlg* dialog) { QVERIFY(vlmtest::clickButton(dialog, button)); });
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), QStringLiteral("Convert")));
    }
    QCOMPARE(messagesSince(s.p.prompter, asked), QStringList{message});
    QCOMPARE(topic->folderType() == ktTopic::ft_PROJECT, wasProject);
    QCOMPARE(projects->projectCount(), projectCount);
    QCOMPARE(projects->findProject(topic) != nullptr, wasProject);
    VERIFY_UNCHANGED(s, before);

    // Stored this time, with the project root's row.
    vlmtest::whenModal<ConvertDlg>([&](ConvertDlg* dialog) { QVERIFY(vlmtest::clickButton(dialog, button)); });
    QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), QStringLiteral("Convert")));
    QTRY_COMPARE(topic->folderType() == ktTopic::ft_PROJECT, !wasProject);
    QCOMPARE(messagesSince(s.p.prompter, asked).size(), 1);
    const QString row = QStringLiteral(" WHERE oid = %1").arg(topic->id());
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT subtype FROM vlm_tree") + row).toInt(),
             wasProject ? int(ktTopic::ft_TOPIC) : int(ktTopic::ft_PROJECT));
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT count(*) FROM vlm_prj") + row).toInt(), 1);
}

// The word-group editor's rename, new group, style and delete: refused,
// the groups stay what the file holds and the user is told.
void TstRefusedWrites::wordGroupRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    for (const char* fault : {"reader", "trigger"}) {
        QTest::addRow("rename, %s", fault) << "Rename Group" << fault
                                           << "Failed to rename the group 'Travel' to 'Journeys'.";
        QTest::addRow("create, %s", fault) << "Create Group" << fault << "Failed to store the new group 'Journeys'.";
        QTest::addRow("delete, %s", fault) << "Delete Group" << fault << "Failed to delete the group 'Travel'.";
        QTest::addRow("style, %s", fault) << "Bold" << fault << "Failed to store the style of the group 'Travel'.";
    }
}

void TstRefusedWrites::wordGroupRefused()
{
    QFETCH(QString, command);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    dbp::WordsGroupManager* words = dbp::dataWordsManager();
    dbp::WordGroup* travel = words->createGroup(QStringLiteral("Travel"));
    QVERIFY(travel && dbp::isStoredId(travel->id()));
    QVERIFY(travel->createWord(QStringLiteral("harbour"), QStringLiteral("the harbour"), QString()));
    // The editor opens on the current group.
    words->setCurrentGroup(travel);
    const int groups = words->childCount();
    const bool bold = travel->isBold();

    const QStringList baseline = mismatch(s.file());
    const Snapshot before(s.file());
    const int asked = s.p.prompter.asked().size();
    QStringList entries;
    bool ran = false;
    vlmtest::whenModal<WordGroupEdit>([&](WordGroupEdit* dialog) {
        QCOMPARE(dialog->currentGroupId(), travel->id());
        auto* box = dialog->findChild<QComboBox*>();
        {
            Refused refused(fault, s.file());
            QVERIFY(refused.isSet());
            if (command == QLatin1String("Bold")) {
                QVERIFY(clickDialogAction(dialog, command));
                vlmtest::clickButton(dialog, QStringLiteral("OK"));
            } else {
                if (command == QLatin1String("Delete Group"))
                    s.p.prompter.answer(dbp::Prompter::Yes);
                else
                    s.p.prompter.answerText(QStringLiteral("Journeys"));
                vlmtest::onPopupMenu([command](QMenu* menu) { ot::chooseEntry(menu, command); });
                QVERIFY(clickDialogAction(dialog, QStringLiteral("Group")));
            }
        }
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        ran = true;
        if (dialog->isVisible())
            vlmtest::clickButton(dialog, QStringLiteral("Cancel"));
    });
    QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&View"), QStringLiteral("Tags")));
    QTRY_VERIFY(ran);
    QCOMPARE(messagesSince(s.p.prompter, asked), QStringList{message});
    QCOMPARE(words->childCount(), groups);
    QCOMPARE(travel->title(), QStringLiteral("Travel"));
    QCOMPARE(travel->isBold(), bold);
    QVERIFY(entries.contains(QStringLiteral("Travel")));
    QVERIFY(!entries.contains(QStringLiteral("Journeys")));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    VERIFY_UNCHANGED(s, before);
    QCOMPARE(mismatch(s.file()), baseline);
}

// A word edited or made in the word editor: refused, the word stays what
// the file holds (a new one is not kept) and the user is told.
void TstRefusedWrites::wordRefused_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    for (const char* fault : {"reader", "trigger"}) {
        QTest::addRow("edit, %s", fault) << true << fault << "Failed to store the changes of the word 'harbour'.";
        QTest::addRow("new, %s", fault) << false << fault << "Failed to store the new word 'quay'.";
    }
}

void TstRefusedWrites::wordRefused()
{
    QFETCH(bool, existing);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    dbp::WordsGroupManager* words = dbp::dataWordsManager();
    dbp::WordGroup* travel = words->createGroup(QStringLiteral("Travel"));
    QVERIFY(travel);
    dbp::Word* harbour = travel->createWord(QStringLiteral("harbour"), QStringLiteral("the harbour"), QString());
    QVERIFY(harbour && dbp::isStoredId(harbour->id()));
    words->setCurrentGroup(travel);

    const QStringList baseline = mismatch(s.file());
    const Snapshot before(s.file());
    const int asked = s.p.prompter.asked().size();
    bool saved = true;
    {
        Refused refused(fault, s.file());
        QVERIFY(refused.isSet());
        vlmtest::whenModal<WordEdit>([&](WordEdit* dialog) {
            jr::typeInto(dialog->wordEdit(), QStringLiteral("quay"));
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        });
        bool removed = false;
        bool viewTags = false;
        saved = existing ? editWordDialog(harbour, removed) : newWordDialog(QStringLiteral("quay"), QString(), viewTags);
    }
    QVERIFY(!saved);
    QCOMPARE(messagesSince(s.p.prompter, asked), QStringList{message});
    QCOMPARE(harbour->text(), QStringLiteral("harbour"));
    QVERIFY(!travel->findWord(QStringLiteral("quay")));
    VERIFY_UNCHANGED(s, before);
    QCOMPARE(mismatch(s.file()), baseline);
}

// A row command whose write the file refused waits (memory shows it, the
// file not yet); closing the database, by the window or by File / Close,
// writes it.
void TstRefusedWrites::waitingChangesStoredAtClose_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("close");
    for (const char* command : {"rename", "to-do box", "hotspot"})
        for (const char* close : {"window", "File/Close", "switch"})
            QTest::addRow("%s, %s", command, close) << command << close;
}

namespace {

// The row command on A1 as the user gives it: F2 and a new title, a click
// on its to-do box, a hotspot colour from Edit / Hotspot.
bool rowCommand(ot::Started& s, const QString& command)
{
    ktTopic* a1 = wt::topicTitled(QStringLiteral("A1"));
    if (!jr::clickRow(s.p, a1))
        return false;
    if (command == QLatin1String("rename")) {
        QTest::keyClick(s.w, Qt::Key_F2);
        if (!QTest::qWaitFor([] { return QApplication::focusWidget()
                                      && QApplication::focusWidget()->inherits("OutlineTitleEdit"); }))
            return false;
        QApplication::focusWidget()->setProperty("plainText", QString());
        return jr::typeIntoFocus(QStringLiteral("A1 renamed"))
            && QTest::qWaitFor([a1] { return a1->title() == QLatin1String("A1 renamed"); });
    }
    if (command == QLatin1String("to-do box")) {
        ProtoGItem* row = s.p.scene()->findGItem(a1);
        const QPointF box = row ? hitPoint(row, hitToDo) : QPointF();
        if (box.isNull())
            return false;
        clickScene(s.p.outline()->mainView(), box);
        return QTest::qWaitFor([a1] { return a1->toDoDonePercent() == 100; });
    }
    return jr::chooseHotspot(s.w, 3) && a1->hotspotLevel() > 0;
}

// A1's row as the file holds it: title, to-do percentage, hotspot.
QString storedA1(const QString& file, int oid)
{
    const QString at = QStringLiteral(" FROM vlm_tree WHERE oid = %1").arg(oid);
    return QStringLiteral("%1|%2|%3")
        .arg(vlmtest::readFile(file, QStringLiteral("SELECT title") + at).toString())
        .arg(vlmtest::readFile(file, QStringLiteral("SELECT todo_done") + at).toInt())
        .arg(vlmtest::readFile(file, QStringLiteral("SELECT hotspot") + at).toInt());
}

} // namespace

void TstRefusedWrites::waitingChangesStoredAtClose()
{
    QFETCH(QString, command);
    QFETCH(QString, close);
    // File / Close is offered from support level 1.
    ot::Started s(op_CLASSIC, [](const QString&) {
        wt::writeAppSetting(QStringLiteral("support-level"), 1);
        return true;
    });
    QVERIFY(s.ok);
    ktTopic* a1 = wt::topicTitled(QStringLiteral("A1"));
    a1->setToDo(1, 0);
    const int oid = a1->id();
    updateMainView(-1, false);
    const QString stored = storedA1(s.file(), oid);
    const int asked = s.p.prompter.asked().size();
    {
        RefusedCommits refused(s.file());
        QVERIFY(refused.isHeld());
        QVERIFY(rowCommand(s, command));
        QVERIFY(vlmtest::settleModel());
    }
    // Shown, and waiting: the file has not got it yet.
    QCOMPARE(storedA1(s.file(), oid), stored);
    const QString shown = QStringLiteral("%1|%2|%3").arg(a1->title()).arg(a1->toDoDonePercent()).arg(a1->hotspot());
    QVERIFY(shown != stored);
    if (close == QLatin1String("window")) {
        s.p.stop();
    } else if (close == QLatin1String("File/Close")) {
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&File"), QStringLiteral("Close")));
    } else {
        // File / Open, New: another database made and opened in its place.
        bool created = false;
        jr::ModalScript script([&created](QWidget* modal) {
            if (auto* dlg = qobject_cast<OpenDatabase*>(modal)) {
                QTest::mouseClick(created ? dlg->cancelButton : dlg->newButton, Qt::LeftButton);
            } else if (auto* dlg = qobject_cast<CreateDatabase*>(modal)) {
                jr::typeInto(dlg->nameEdit, QStringLiteral("other"));
                created = true;
                QTest::mouseClick(dlg->okButton, Qt::LeftButton);
            } else {
                modal->close();
            }
        });
        QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&File"), QStringLiteral("Open")));
        QCOMPARE(script.seen, (QStringList{"OpenDatabase", "CreateDatabase", "OpenDatabase"}));
        QCOMPARE(dbp::currentDBName(), QStringLiteral("other"));
    }
    QVERIFY(!dbp::isDataDBOpen() || dbp::dataDB()->connection().databaseName() != s.file());
    QCOMPARE(storedA1(s.file(), oid), shown);
    // Only the data layer's report of the refused statement was shown.
    QCOMPARE(messagesSince(s.p.prompter, asked), QStringList());
}

// The file still refuses at the close: what waits is lost, and the user is
// told whose changes those were.
void TstRefusedWrites::waitingChangesLostAtCloseAreNamed()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a1 = wt::topicTitled(QStringLiteral("A1"));
    const int oid = a1->id();
    const Snapshot before(s.file());
    const int asked = s.p.prompter.asked().size();
    int closing = asked;
    {
        RefusedCommits refused(s.file());
        QVERIFY(refused.isHeld());
        QVERIFY(rowCommand(s, QStringLiteral("rename")));
        QVERIFY(jr::clickRow(s.p, wt::topicTitled(QStringLiteral("A2"))));
        QVERIFY(jr::chooseHotspot(s.w, 5));
        QVERIFY(vlmtest::settleModel());
        closing = s.p.prompter.asked().size();
        s.p.stop();
    }
    QCOMPARE(messagesSince(s.p.prompter, asked),
             QStringList{QStringLiteral("Failed to store the changes of 'A1 renamed', 'A2': the database file did not "
                                        "take them.")});
    // The final save's refused statements are in the log; the user gets one
    // report of them, not a box per statement.
    QStringList sqlBoxes;
    for (int i = closing; i < s.p.prompter.asked().size(); ++i)
        if (s.p.prompter.asked().at(i).kind == QLatin1String("detailed"))
            sqlBoxes << s.p.prompter.asked().at(i).title;
    QCOMPARE(sqlBoxes, QStringList{QStringLiteral("SQL VLM_ERROR")});
    QCOMPARE(storedA1(s.file(), oid), QStringLiteral("A1|0|0"));
    QCOMPARE(fileModel(s.file()), before.file);
}

void TstRefusedWrites::reopenAfterFailedWrite_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<vlmtest::IoFaults::Error>("error");
    for (const char* command : {"topic bold", "note bold"})
        for (auto e : {vlmtest::IoFaults::IoError, vlmtest::IoFaults::DiskFull})
            QTest::addRow("%s, %s", command, qPrintable(vlmtest::ioErrorName(e))) << QString(command) << e;
}

// A single edit whose second write fails (the font style of a row from its
// menu, the bold of a note's word saved when its view is left), then
// File / Close and the closed window's "Open database": the database opens
// again and holds what memory showed at the close.
void TstRefusedWrites::reopenAfterFailedWrite()
{
    QFETCH(QString, command);
    QFETCH(vlmtest::IoFaults::Error, error);
    // Before the program opens its database: its connection goes through
    // the layer that fails writes.
    vlmtest::IoFaults::install();
    // File / Close is offered from support level 1.
    ot::Started s(op_CLASSIC, [](const QString&) {
        wt::writeAppSetting(QStringLiteral("support-level"), 1);
        return true;
    });
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    QVERIFY(jr::clickRow(s.p, a2));
    QToolBar* noteBar = s.w->noteView()->noteToolbar();
    NoteEdit* edit = s.w->mainCard()->noteEdit();
    if (command == QLatin1String("note bold")) {
        QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
        QCOMPARE(s.w->policy(), int(op_NOTE));
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("stored words"));
        // Stored once the view is left: the edit below changes a stored note.
        QVERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
        QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
        QVERIFY(a2->firstComment() && a2->firstComment()->id() != -1);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    }
    // The sample's links load apart from a fresh load (see mismatch).
    const QStringList baseline = mismatch(s.file());
    const int mark = s.p.prompter.asked().size();
    {
        vlmtest::IoFaults::Armed fault(2, error, s.p.root.path());
        if (command == QLatin1String("topic bold")) {
            ot::onPopupMenu([](QMenu* context) {
                ot::onPopupMenu([context](QMenu* sub) {
                    if (sub != context)
                        ot::chooseEntry(sub, QStringLiteral("Bold"));
                });
                ot::chooseEntry(context, QStringLiteral("Format"));
            });
            QVERIFY(rightClickRow(s.p, a2));
            QTRY_VERIFY(a2->fontAttr() & ktItem::fa_BOLD);
        } else {
            QVERIFY(ot::clickTool(noteBar, s.w->noteView()->noteTextToolbar()->actionTextBold->text()));
            QVERIFY(edit->textCursor().charFormat().fontWeight() > QFont::Normal);
            QVERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
        }
        QVERIFY(vlmtest::settleModel());
        QVERIFY(vlmtest::IoFaults::fired());
    }
    QVERIFY(!dbp::inTransaction(dbp::dataDB()->connection()));
    QVERIFY(s.p.prompter.asked().size() > mark);

    const QStringList atClose = memoryModel();
    QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&File"), QStringLiteral("Close")));
    QVERIFY(vlmtest::settleModel());
    QVERIFY(!dbp::isDataDBOpen());
    const QStringList stored = fileModel(s.file());
    QCOMPARE(vlmtest::linesApart(atClose, stored), baseline);

    const int beforeOpen = s.p.prompter.asked().size();
    QPushButton* reopen = s.p.outline()->reopenButton();
    QVERIFY(reopen->isVisible());
    QTest::mouseClick(reopen, Qt::LeftButton);
    QVERIFY(vlmtest::settleModel());
    QVERIFY(dbp::isDataDBOpen());
    QCOMPARE(messagesSince(s.p.prompter, beforeOpen), QStringList());
    QCOMPARE(s.w->policy(), int(op_CLASSIC));
    const QStringList reopened = memoryModel();
    // Apart from the file only as a start is (the selected topic's empty
    // note of the note card).
    for (const QString& line : vlmtest::linesApart(reopened, stored))
        QVERIFY2(baseline.contains(line), qPrintable(line));
    if (command == QLatin1String("topic bold"))
        QVERIFY(titled("A2")->fontAttr() & ktItem::fa_BOLD);
    else
        QVERIFY(titled("A2")->firstComment()->html().contains(QLatin1String("font-weight")));
}

void TstRefusedWrites::freedIdGivenOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("nth");
    // The row of the newest topic goes, and with it the highest id: its
    // delete (the topic, with a note, still held as a view holds what it
    // shows), or its insert refused by the disk at each write of "New"
    // (the statement itself, the journal, the commit).
    QTest::newRow("deleted while held") << QStringLiteral("deleted") << 0;
    for (int n = 1; n <= 4; ++n) {
        QTest::addRow("insert refused at write %d, I/O error", n) << QStringLiteral("refused") << n;
        QTest::addRow("insert refused at write %d, disk full", n) << QStringLiteral("full") << n;
    }
}

// The file gives the highest free id to the next row made. An object whose
// row went (deleted, or its insert rolled back) must not keep it: the new
// topic made next by "New" is the only one indexed under it, an edit of the
// object still held afterwards reaches no row, and its end logs no failed
// check. The file read back holds what memory shows.
void TstRefusedWrites::freedIdGivenOnce()
{
    QFETCH(QString, how);
    QFETCH(int, nth);
    vlmtest::IoFaults::install();
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    QToolBar* bar = s.w->outlineToolbar;
    RootTopic* root = dbp::dataDB()->root();
    const QStringList baseline = mismatch(s.file());
    const auto newAfterTB = [&]() -> ktTopic* {
        if (!ot::selectRow(s.p, titled("T-B")) || !ot::clickTool(bar, QStringLiteral("New")))
            return nullptr;
        // Left untitled.
        if (auto* edit = qobject_cast<OutlineTitleEdit*>(QApplication::focusWidget()))
            QTest::keyClick(edit, Qt::Key_Escape);
        if (!vlmtest::settleModel())
            return nullptr;
        auto* made = dynamic_cast<ktTopic*>(root->childAt(root->indexOfChild(titled("T-B")) + 1));
        return made && made->title().isEmpty() ? made : nullptr;
    };
    vlmtest::MessageCapture cap;
    HeldTopic held;
    int freed = -1;
    int freedNote = -1;
    if (how == QLatin1String("deleted")) {
        ktTopic* gone = newAfterTB();
        QVERIFY(gone);
        auto* note = new ktComment(QStringLiteral("<p>its note</p>"), QStringLiteral("its note"));
        gone->addComment(note);
        QVERIFY(gone->ensurePersistant(0, ktItem::pf_ALL));
        freed = gone->id();
        freedNote = note->id();
        QVERIFY(dbp::isStoredId(freed) && dbp::isStoredId(freedNote));
        held = HeldTopic(gone);
        QVERIFY(ot::selectRow(s.p, gone));
        s.p.prompter.answer(dbp::Prompter::Yes);
        QVERIFY(ot::clickTool(bar, QStringLiteral("Delete")));
        QVERIFY(vlmtest::settleModel());
        QVERIFY(!gone->parent());
        QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE oid=%1").arg(freed)).toInt(), 0);
    } else {
        // The id the refused insert takes: one past the highest row.
        freed = vlmtest::readFile(s.file(), QStringLiteral("SELECT max(oid) FROM vlm_tree")).toInt() + 1;
        const int before = root->childCount();
        const int mark = s.p.prompter.asked().size();
        {
            vlmtest::IoFaults::Armed fault(nth, how == QLatin1String("full") ? vlmtest::IoFaults::DiskFull
                                                                           : vlmtest::IoFaults::IoError,
                                           s.p.root.path());
            QVERIFY(ot::selectRow(s.p, titled("T-B")));
            QVERIFY(ot::clickTool(bar, QStringLiteral("New")));
            QVERIFY(vlmtest::settleModel());
            QVERIFY(vlmtest::IoFaults::fired());
        }
        if (auto* edit = qobject_cast<OutlineTitleEdit*>(QApplication::focusWidget()))
            QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(vlmtest::settleModel());
        QCOMPARE(root->childCount(), before);
        QVERIFY(!messagesSince(s.p.prompter, mark).isEmpty());
    }
    QVERIFY(!dbp::inTransaction(dbp::dataDB()->connection()));
    QCOMPARE(vlmtest::idIndexFaults(*dbp::dataDB()), QStringList());

    // The next rows made take the freed ids.
    ktTopic* made = newAfterTB();
    QVERIFY(made);
    QCOMPARE(made->id(), freed);
    QCOMPARE(dbp::dataDB()->findItem(freed), static_cast<ktItem*>(made));
    if (freedNote != -1) {
        auto* other = new ktComment(QStringLiteral("<p>another note</p>"), QStringLiteral("another note"));
        made->addComment(other);
        QVERIFY(made->ensurePersistant(0, ktItem::pf_ALL));
        QCOMPARE(other->id(), freedNote);
        QCOMPARE(dbp::dataDB()->findComment(freedNote), other);
    }
    QCOMPARE(vlmtest::idIndexFaults(*dbp::dataDB()), QStringList());
    if (held) {
        // An edit of what was deleted reaches no row: not the new topic's.
        QCOMPARE(held->id(), -1);
        held->setTitle(QStringLiteral("edit of the deleted"));
        held->firstComment()->setContent(QStringLiteral("<p>edit of the deleted</p>"), QStringLiteral("edit of the deleted"));
        QVERIFY(dbp::commit_db_modifications());
        QVERIFY(dbp::commitCommentModifications());
        held.reset();
    }
    QCOMPARE(made->title(), QString());
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT title FROM vlm_tree WHERE oid=%1").arg(freed)).toString(),
             QString());
    if (freedNote != -1)
        QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT note_plain_text FROM vlm_notes WHERE nid=%1")
                                                 .arg(freedNote))
                     .toString(),
                 QStringLiteral("another note"));
    for (const QString& e : cap.errors())
        QVERIFY2(!e.contains(QLatin1String("id not found")), qPrintable(e));
    QCOMPARE(mismatch(s.file()), baseline);
}

void TstRefusedWrites::newTopicRefused_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::newRow("reader") << "reader";
    QTest::newRow("trigger") << "trigger";
}

// The toolbar's "New" next to a selected row while the file refuses
// writes: the new topic is not made, and the box says so. It names no
// other topic: the parent is as it was, in memory and in the file.
void TstRefusedWrites::newTopicRefused()
{
    QFETCH(QString, refusal);
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    ktTopic* parent = a2->parentTopic();
    QVERIFY(parent);
    const QStringList children = vlmtest::childTitles(parent);
    QVERIFY(ot::selectRow(s.p, a2));
    const Snapshot before(s.file());
    const int mark = s.p.prompter.asked().size();
    {
        Refused refused(refusal, s.file());
        QVERIFY(refused.isSet());
        QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("New")));
        QVERIFY(vlmtest::settleModel());
    }
    QCOMPARE(messagesSince(s.p.prompter, mark), QStringList{QStringLiteral("Failed to store the new topic.")});
    QCOMPARE(vlmtest::childTitles(parent), children);
    // No title editor waits for a topic that is not there.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(!focus || !focus->inherits("OutlineTitleEdit"));
    VERIFY_UNCHANGED(s, before);
}

QTEST_MAIN(TstRefusedWrites)
#include "tst_refused_writes.moc"
