// The rows of the dialogs that show outline rows change nothing in the
// outline: the folder selection, the move, new-item and new-task dialogs,
// the predecessor table, the template selection, the code-sync lists and
// the log viewer. Each dialog is opened by its command in the real main
// window, and the row is worked on with real events: Delete (a Yes queued
// for any question), Ctrl+Down and Ctrl+Up, a click on the selected title
// with typing and Return, a drop of text. Nothing is asked, the row's item
// keeps its place and title, and the file holds what memory holds.
#include "outlinefixture.h"
#include "../scene/dragsim.h"

#include "app/frame-services.h"
#include "app/outline-title-edit.h"
#include "app/vlm-model.h"
#include "dialog-settle.h"
#include "dialogs/log-viewer.h"
#include "frame/app-paths.h"
#include "frame/diff-program.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "modal-driver.h"
#include "plan/table-panel.h"
#include "scene/outline-view.h"
#include "sync/sync-services.h"
#include "vlm-resources.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

using Prompter = dbp::Prompter;

// The program as main starts it, the boxes answered by the script.
struct Started : ot::Started {
    Started()
    {
        installFrameServices();
        dbp::installSyncServices();
        installLogViewer();
        dbp::setPrompter(&p.prompter);
    }
};

// The code-sync dialog never starts the real diff program here.
class NoDiff : public dbp::DiffProgram {
public:
    NoDiff() { dbp::setDiffProgram(this); }
    ~NoDiff() override { dbp::setDiffProgram(nullptr); }
    bool compare(const QString&, const QString&) override { return true; }
};

// The row of the title in any outline view of the dialog, with its view.
ProtoGItem* findRow(QWidget* dialog, const QString& title, OutlineView** viewOut)
{
    for (OutlineView* view : dialog->findChildren<OutlineView*>()) {
        OutlineSceneBase* scene = view->outlineScene();
        for (int i = 0; scene && i < scene->panelCount(); ++i)
            for (ProtoGItem* row : scene->panelAt(i)->rows())
                if (row->item()->displayTitle() == title) {
                    *viewOut = view;
                    return row;
                }
    }
    return nullptr;
}

// A click on the start of the row's title, as the user clicks it.
void clickTitle(OutlineView* view, ProtoGItem* row)
{
    view->ensureVisible(row->gItem());
    QRectF title = row->gItem()->mapRectToScene(row->calcTitleRect());
    // A table row's title is the cell of its title column.
    if (auto* table = dynamic_cast<TablePanel*>(row->panel()))
        if (const TableColumn* column = table->findColumn(TaskColumns::ct_TITLE))
            title.setLeft(column->x);
    const QPointF at(title.left() + 3, title.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(at));
}

// Where the row's item stands: its parent's title, its index, its title.
QString placeOf(const ktItem* item)
{
    const ktTopic* parent = item->parentTopic();
    return QStringLiteral("%1[%2] %3")
        .arg(parent ? parent->title() : QStringLiteral("-"))
        .arg(parent ? parent->indexOfChild(const_cast<ktItem*>(item)) : -1)
        .arg(item->title());
}

// Notes and closes every menu or dialog other than the dialog that opens
// while it lives (they run loops of their own, from which it answers).
class OtherWindowWatch {
public:
    OtherWindowWatch(QWidget* dialog, QStringList* opened)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [dialog, opened] {
            QWidget* other = QApplication::activePopupWidget();
            if (!other)
                other = QApplication::activeModalWidget();
            if (other && other != dialog && other->isVisible()) {
                *opened << QString::fromLatin1(other->metaObject()->className());
                other->close();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

struct Seen {
    bool found = false;
    QStringList windowsOpened; // by presses on the row's marks
    QString before;
    QString after;
    bool editorShown = false;
    int childrenBefore = -1;
    int childrenAfter = -1;
};

// The edits a user may try on a row of the dialog, with real events.
void tryEdits(wt::Program& p, QWidget* dialog, const QString& title, Seen& seen)
{
    OutlineView* view = nullptr;
    ProtoGItem* row = findRow(dialog, title, &view);
    QVERIFY2(row, qPrintable(title));
    seen.found = true;
    const HeldItem item(row->item());
    const HeldTopic parent(item->parentTopic());
    seen.before = placeOf(item);
    seen.childrenBefore = parent ? parent->childCount() : -1;
    clickTitle(view, row);
    QVERIFY(vlmtest::settleModel());
    QVERIFY((row = findRow(dialog, title, &view)));
    QVERIFY(row->isRowSelected());
    // The row's marks and icons (a project's completion disc opens the
    // project dialog, to-do and hotspot marks change the item, a bullet
    // formats the outline window's selection): nothing opens or changes.
    for (int kind : {hitTernaryIconArea, hitLabel, hitToDo, hitToDoPrio, hitHotSpotBullet, hitThumb, hitHotSpot}) {
        if (!(row = findRow(dialog, title, &view)))
            break;
        const QRectF r = row->gItem()->sceneBoundingRect();
        for (double x = r.left() + 1; x < r.right(); x += 2) {
            const QPointF at(x, r.center().y());
            if (row->hitTestScene(at) != kind)
                continue;
            OtherWindowWatch watch(dialog, &seen.windowsOpened);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(at));
            QVERIFY(vlmtest::settleModel());
            QTest::qWait(50);
            break;
        }
    }
    // Delete: before, the row's topic was deleted after the box.
    p.prompter.answer(Prompter::Yes);
    QTest::keyClick(view, Qt::Key_Delete);
    QVERIFY(vlmtest::settleModel());
    // Ctrl+Down and Ctrl+Up move it among its siblings.
    if ((row = findRow(dialog, title, &view))) {
        QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
        QVERIFY(vlmtest::settleModel());
        QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
        QVERIFY(vlmtest::settleModel());
    }
    // A click on the selected title edits it in place.
    if ((row = findRow(dialog, title, &view))) {
        clickTitle(view, row);
        auto* editor = view->findChild<OutlineTitleEdit*>();
        seen.editorShown = editor && editor->isVisible();
        if (seen.editorShown) {
            QTest::keyClicks(editor, QStringLiteral("renamed"));
            QTest::keyClick(editor, Qt::Key_Return);
        }
        QVERIFY(vlmtest::settleModel());
    }
    // Text dropped on the row becomes a topic beside or in it.
    if ((row = findRow(dialog, title, &view))) {
        view->ensureVisible(row->gItem());
        const QRectF r = row->gItem()->sceneBoundingRect();
        QMimeData mime;
        mime.setText(QStringLiteral("dropped text"));
        st::dragAndDrop(view->viewport(), &mime, view->mapFromScene(QPointF(r.left() + 20, r.top() + 2)));
        QVERIFY(vlmtest::settleModel());
    }
    seen.after = item->parentTopic() ? placeOf(item) : QStringLiteral("gone");
    seen.childrenAfter = parent ? parent->childCount() : -1;
}

// Until the dialog's first build and layout ran.
void settle(QWidget* dialog)
{
    if (auto* select = qobject_cast<TopicSelectDlg*>(dialog)) {
        QVERIFY(vlmtest::settleDialog(select));
        return;
    }
    QVERIFY(vlmtest::settleModel());
    // The log viewer lays its scenes out 100 ms after their build.
    QTest::qWait(150);
}

// How a case opens its dialog in the started program.
using Opener = std::function<void(Started&)>;

void invoke(Started& s, const char* slot)
{
    QVERIFY(QMetaObject::invokeMethod(s.p.outline(), slot));
}

} // namespace

Q_DECLARE_METATYPE(Opener)

class TstDialogRows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { vlm::initResources(); }
    void rowsChangeNothing_data();
    void rowsChangeNothing();
};

void TstDialogRows::rowsChangeNothing_data()
{
    QTest::addColumn<Opener>("open");
    QTest::addColumn<QString>("row"); // the title of the row worked on

    const auto selectThen = [](const QString& title, const char* slot) {
        return Opener([title, slot](Started& s) {
            QVERIFY(ot::selectRow(s.p, wt::topicTitled(title)));
            invoke(s, slot);
        });
    };
    QTest::newRow("folder selection") << selectThen("T-A", "toggleSelectFolder") << "Kitchen renovation";
    QTest::newRow("move") << selectThen("A2", "toggleMove") << "A1";
    QTest::newRow("new item") << selectThen("A2", "toggleNewTopic") << "A3";
    QTest::newRow("new task") << selectThen("T-A", "toggleNewTask") << "Kitchen renovation";
    QTest::newRow("predecessors") << Opener([](Started&) {
        mainModel()->editTaskPredecessors(wt::topicTitled(QStringLiteral("Order the cabinets")));
    }) << "Paint the walls";
    QTest::newRow("template") << Opener([](Started& s) {
        // The sample serves as the template database.
        QTemporaryDir install;
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/outline-sample.n8d"),
                            install.filePath(QStringLiteral("v6-templates.n8d"))));
        dbp::setInstallDirOverride(install.path());
        invoke(s, "toggleNewItemFromTemplate");
        dbp::setInstallDirOverride(QString());
    }) << "Getting started";
    QTest::newRow("code sync") << Opener([](Started& s) {
        // A code folder in the data folder with one file edited in the
        // outline since the last sync.
        const QString folder = s.p.root.file(QStringLiteral("code"));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/a.cpp"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("int a;") == 6);
        file.close();
        ktTopic* code = ktTopic::newCodeRootTopic(folder, QStringLiteral("code/"), QStringLiteral("*.cpp"));
        QVERIFY(dbp::dataDB()->root()->appendChild(code));
        QVERIFY(code->ensurePersistant(-1, ktItem::pf_ALL));
        code->codeRoot()->updateSyncTime();
        ktTopic* a = ktTopic::newTopicWithNote(QStringLiteral("a.cpp"), QStringLiteral("<p>int b;</p>"),
                                               QStringLiteral("int b;"));
        QVERIFY(code->appendChild(a));
        QVERIFY(code->ensurePersistant(-1, ktItem::pf_ALL));
        a->setCodeModified(true);
        updateMainView(-1, false);
        QVERIFY(vlmtest::settleModel());
        QVERIFY(ot::selectRow(s.p, code));
        invoke(s, "toggleSyncCode");
    }) << "a.cpp";
    QTest::newRow("log viewer") << Opener([](Started& s) {
        const QString log = s.p.root.file(QStringLiteral("tmp_sync_area/sync.log"));
        QVERIFY(QDir().mkpath(QFileInfo(log).absolutePath()));
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("sync started\nsanity test passed\nmerged 3 items\nsync completed\n");
        file.close();
        openLogView(1, QString());
    }) << "BEGIN SYNC";
}

void TstDialogRows::rowsChangeNothing()
{
    QFETCH(Opener, open);
    QFETCH(QString, row);
    Started s;
    QVERIFY(s.ok);
    NoDiff noDiff;
    const QStringList fileBefore = ot::fileTreeLines(s.file());
    Seen seen;
    vlmtest::onNextModal([&](QWidget* dialog) {
        settle(dialog);
        tryEdits(s.p, dialog, row, seen);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    open(s);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(seen.found);
    QCOMPARE(s.p.prompter.count(QStringLiteral("question")), 0);
    QCOMPARE(seen.after, seen.before);
    QCOMPARE(seen.childrenAfter, seen.childrenBefore);
    QVERIFY(!seen.editorShown);
    QCOMPARE(seen.windowsOpened, QStringList());
    QCOMPARE(s.p.prompter.problems(), QStringList());
    // The code-sync case added its code folder before the dialog opened.
    const QStringList file = ot::fileTreeLines(s.file());
    if (QByteArray(QTest::currentDataTag()) != "code sync")
        QCOMPARE(file, fileBefore);
    QCOMPARE(file, ot::treeLines(dbp::dataDB()->root()));
}

QTEST_MAIN(TstDialogRows)
#include "tst_dialog_rows.moc"
