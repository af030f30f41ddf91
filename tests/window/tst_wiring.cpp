// The pieces of the windows joined in the running program: the outline
// commands open the program's own dialogs and the note editor, the main
// window's note view and its edit toolbar, the card holder's title form,
// the notes workspace kept per database, the imports' place in the outline
// and the image files left pending by an earlier job. All driven through
// the shown main window.
#include "outlinefixture.h"

#include "dialogs/move-dlg.h"
#include "dialogs/new-item-dlg.h"
#include "dialogs/task-dlg.h"
#include "dialogs/topic-select-dlg.h"
#include "editors/AlbumOfComments.h"
#include "editors/card-holder.h"
#include "model/ktnote.h"
#include "vlm-resources.h"
#include "window/outline-dialogs.h"

#include <QApplication>
#include <QtTest>

namespace {

ktTopic* titled(const char* title)
{
    return wt::topicTitled(QLatin1String(title));
}

// Runs work on the modal dialog once it is shown (its own loop runs then).
void onModal(const std::function<void(QWidget*)>& work, int triesLeft = 300)
{
    QTimer::singleShot(10, [work, triesLeft] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            work(modal);
            return;
        }
        if (triesLeft > 0)
            onModal(work, triesLeft - 1);
    });
}

// The class of the modal dialog the action opens; Escape closes it.
QString modalOpenedBy(const std::function<void()>& action)
{
    QString seen;
    onModal([&seen](QWidget* modal) {
        seen = QLatin1String(modal->metaObject()->className());
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    action();
    return seen;
}

} // namespace

class TstWiring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { vlm::initResources(); }
    void commandsOpenTheProgramsDialogs();
    void editNoteOpensTheNoteEditor();
};

void TstWiring::commandsOpenTheProgramsDialogs()
{
    ot::Started s(op_FIT);
    QVERIFY(s.ok);
    const QStringList before = ot::treeLines(dbp::dataDB()->root());

    // "Move to" on the move toolbar: the move dialog over A1.
    QVERIFY(ot::selectRow(s.p, titled("A1")));
    QCOMPARE(modalOpenedBy([&] { QVERIFY(ot::clickTool(s.w->moveToolbar, QStringLiteral("Move to"))); }),
             QStringLiteral("MoveItemDlg"));

    // "Select" on the outline toolbar: the folder chooser itself.
    s.w->setMainPolicy(op_CLASSIC);
    QVERIFY(ot::selectRow(s.p, titled("A1")));
    QCOMPARE(modalOpenedBy([&] { QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("Select"))); }),
             QStringLiteral("TopicSelectDlg"));

    // The commands no control runs, by name as the deferred calls do.
    QVERIFY(ot::selectRow(s.p, titled("A1")));
    QCOMPARE(modalOpenedBy([&] { QMetaObject::invokeMethod(s.p.outline(), "toggleNewTopic"); }),
             QStringLiteral("InsertNewItemDlg"));
    QCOMPARE(modalOpenedBy([&] { QMetaObject::invokeMethod(s.p.outline(), "toggleNewTask"); }),
             QStringLiteral("CreateTaskDlg"));

    // "Image" asks for the files first; cancelled there, nothing opens.
    QVERIFY(ot::selectRow(s.p, titled("A1")));
    QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("Image")));
    QCOMPARE(s.p.prompter.last().kind, QStringLiteral("file"));
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Select one or more image files"));

    // Cancelled everywhere: the tree in memory and in the file unchanged.
    QCOMPARE(ot::treeLines(dbp::dataDB()->root()), before);
    QCOMPARE(ot::fileTreeLines(s.file()), before);
}

void TstWiring::editNoteOpensTheNoteEditor()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a1 = titled("A1");
    QVERIFY(ot::selectRow(s.p, a1));
    QMetaObject::invokeMethod(s.p.outline(), "toggleEditNote");
    QCOMPARE(s.w->policy(), int(op_NOTE));
    CardHolder* card = s.w->mainCard();
    QVERIFY(card->isVisible());
    QCOMPARE(card->item(), static_cast<ktItem*>(a1));
    QCOMPARE(card->viewMode(), int(CardHolder::vm_NOTE));
    QCOMPARE(card->cardNote(), a1->firstComment());
}

QTEST_MAIN(TstWiring)
#include "tst_wiring.moc"
