// Nothing a reaction freed is touched afterwards, driven through the real
// main window with real events and the services main installs; the boxes
// answer from their own loops, in which deferred rebuilds run. Each case
// read a freed row, button, item or topic before (a sanitizer build reports
// it); the file read back afterwards holds what memory holds.
#include "outlinefixture.h"
#include "datadb.h"

#include "app/frame-services.h"
#include "app/global-text.h"
#include "app/qt-prompter.h"
#include "app/outline-title-edit.h"
#include "dialog-settle.h"
#include "dialogs/convert-font-dlg.h"
#include "dialogs/log-viewer.h"
#include "dialogs/search-box.h"
#include "dialogs/predecessor-dlg.h"
#include "editors/card-holder.h"
#include "editors/title-form.h"
#include "editors/card-header.h"
#include "editors/note-edit.h"
#include "editors/wspace-cards-layout.h"
#include "faults.h"
#include "model/ktnote.h"
#include "model/ktprjext.h"
#include "modal-driver.h"
#include "popup-entries.h"
#include "scene/popup-panels.h"
#include "plan/edit-project-root.h"
#include "scene/current-marks.h"
#include "scene/hud-button.h"
#include "scene/tab-control.h"
#include "sync/sync-services.h"
#include "vlm-resources.h"
#include "window/workspace-types.h"

#include <QComboBox>
#include <QStatusBar>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTabBar>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

namespace {

using Prompter = dbp::Prompter;

// The program as main starts it, the boxes answered by the script.
struct Started : ot::Started {
    explicit Started(int policy = op_CLASSIC, const std::function<bool(const QString&)>& prepare = {})
        : ot::Started(policy, prepare)
    {
        installFrameServices();
        dbp::installSyncServices();
        installLogViewer();
        dbp::setPrompter(&p.prompter);
    }
    OutlineView* view() const { return p.outline()->mainView(); }
    bool fileAgrees() const
    {
        const QStringList file = ot::fileTreeLines(this->file());
        const QStringList memory = ot::treeLines(dbp::dataDB()->root());
        if (file != memory)
            qWarning() << "file" << file << "memory" << memory;
        return file == memory;
    }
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

void rebuildMain()
{
    updateMainView(-1, false);
    QVERIFY(vlmtest::settleModel());
}

// A left click in the middle of the scene rectangle, in the view.
void clickAt(QGraphicsView* view, const QRectF& sceneRect)
{
    view->ensureVisible(sceneRect);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(sceneRect.center()));
}

bool clickRow(Started& s, ktItem* item)
{
    ProtoGItem* row = s.p.scene()->findGItem(item);
    if (!row)
        return false;
    clickAt(s.view(), row->gItem()->sceneBoundingRect());
    return s.p.scene()->selectedGItem(false) == s.p.scene()->findGItem(item);
}

// The point of the row where a press hits the kind; null point when none.
QPointF hitPoint(ProtoGItem* row, int kind)
{
    const QRectF r = row->gItem()->boundingRect();
    for (double x = r.left() + 1; x < r.right(); x += 2)
        if (row->hitTest(QPointF(x, r.center().y()), nullptr, nullptr) == kind)
            return row->gItem()->mapToScene(QPointF(x, r.center().y()));
    return QPointF();
}

QStringList listedTasks(EditProjectRoot* dialog)
{
    QStringList out;
    if (ProtoPanel* panel = dialog->taskView()->outlineScene()->panelAt(0))
        for (ProtoGItem* row : panel->rows())
            out << row->item()->title();
    return out;
}

using vlmtest::childTitles;
using vlmtest::RefusedCommits;

[[nodiscard]] bool addNote(ktTopic* t, const QString& text)
{
    t->addComment(new ktComment(QStringLiteral("<p>%1</p>").arg(text), text));
    return t->ensurePersistant(0, ktItem::pf_ALL);
}

// The to-do or hotspot popup shown now; null when none is.
PopupMenu* shownPopup()
{
    QWidget* shown = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                       : QApplication::activeModalWidget();
    return qobject_cast<PopupMenu*>(shown);
}

// A click on the popup's third entry of priorities or colours, as the user
// chooses it; the popup closed when it has none.
void chooseThirdEntry(PopupMenu* popup)
{
    QList<QGraphicsItem*> entries;
    for (auto* e : vlmtest::popupEntries<ToDoSelectPanel::ToDoItem>(popup, 0))
        entries << e->gItem();
    for (auto* e : vlmtest::popupEntries<ColorSelectPanel::ColorItem>(popup, 0))
        entries << e->gItem();
    if (entries.size() > 2)
        vlmtest::clickPopupEntry(popup, entries[2]);
    else
        popup->close();
}

// Waits briefly on the data connection's lock instead of 5 s.
void shortBusyTimeout()
{
    QSqlQuery(dbp::dataDB()->connection()).exec(QStringLiteral("PRAGMA busy_timeout=50"));
}

} // namespace

class TstLifetimes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { vlm::initResources(); }
    void emptyBinButton();
    void deleteWhileARebuildWaits();
    void newRightAfterDeletingAnExpandedTopic();
    void projectDialogListIsReadOnly();
    void globalReplaceHoldsItsScopeAndRefusesInput();
    void globalCommandsTakeNotesOfAnyStoredBytes_data();
    void globalCommandsTakeNotesOfAnyStoredBytes();
    void rebuildRequestIsTheItemNotItsAddress();
    void projectDialogOkWithARefusedStore();
    void planTabsAfterATaskIsDeleted();
    void deletedTopicClosesItsCards_data();
    void deletedTopicClosesItsCards();
    void deletedTopicDropsTheNoteTypedInItsCard_data();
    void deletedTopicDropsTheNoteTypedInItsCard();
    void hudPressQueuedBeforeTheDialogCloses();
    void rowReactionWithARefusedWrite_data();
    void rowReactionWithARefusedWrite();
    void expandKeyInThePredecessorDialog();
    void selectionWithARefusedCardSave_data();
    void selectionWithARefusedCardSave();
    void selectionStoresADurationTypedInTheCard_data();
    void selectionStoresADurationTypedInTheCard();
    void popupEntryWithARefusedWrite_data();
    void popupEntryWithARefusedWrite();
    void rowMenuWhileAJobRuns_data();
    void rowMenuWhileAJobRuns();
    void pressWhoseSelectionRedrawsTheRows();
};

// The button empties the bin, which rebuilds the outline and deletes the
// button with its row; the press then reads neither.
void TstLifetimes::emptyBinButton()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* bin = ktTopic::recycleBinTopic();
    QVERIFY(bin && addStored(bin, QStringLiteral("thrown 1")) && addStored(bin, QStringLiteral("thrown 2")));
    rebuildMain();
    QVERIFY(clickRow(s, bin));
    CurrentMarkButton* button = nullptr;
    for (QGraphicsItem* g : s.p.scene()->items())
        if (auto* b = dynamic_cast<CurrentMarkButton*>(g); b && b->isVisible())
            button = b;
    QVERIFY(button);
    s.p.prompter.answer(Prompter::Yes);
    clickAt(s.view(), button->sceneBoundingRect());
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Are you sure you want to empty Recycle Bin?"));
    QTRY_COMPARE(bin->childCount(), 0);
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
}

// Ctrl+Down queues a rebuild; Delete right after it asks first, and the
// rebuild runs inside the box, deleting the row the key came to.
void TstLifetimes::deleteWhileARebuildWaits()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* a2 = wt::topicTitled(QStringLiteral("A2"));
    QVERIFY(clickRow(s, a2));
    s.p.prompter.answer(Prompter::Yes);
    QTest::keyClick(s.view(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(s.view(), Qt::Key_Delete);
    QVERIFY(s.p.prompter.last().text.startsWith(QStringLiteral("Delete selected folder A2")));
    ktTopic* a = wt::topicTitled(QStringLiteral("T-A"));
    QCOMPARE(childTitles(a), (QStringList{"A1", "A3"}));
    // The rebuild in the box showed A2 below A3: the row below it, the
    // next topic, is selected.
    QTRY_VERIFY(s.p.scene()->selectedGItem(false));
    QCOMPARE(s.p.scene()->selectedGItem(false)->item()->title(), QStringLiteral("T-B"));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
}

// Deleting the expanded T-A queues the rebuild; New clicked before it runs
// worked on the row below T-A, its own child A1, and wrote the new topic
// under T-A's deleted row: the file then held an orphan, which the next
// load recovered. The selection goes to the row above T-A instead, and New
// makes its topic there, in the tree.
void TstLifetimes::newRightAfterDeletingAnExpandedTopic()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* a = wt::topicTitled(QStringLiteral("T-A"));
    const int aId = a->id();
    QVERIFY(clickRow(s, a));
    s.p.prompter.answer(Prompter::Yes);
    QTest::keyClick(s.view(), Qt::Key_Delete);
    QVERIFY(s.p.prompter.last().text.startsWith(QStringLiteral("Delete selected folder T-A")));
    // No event loop in between: the rebuild is still queued.
    ProtoGItem* above = s.p.scene()->selectedGItem(false);
    QVERIFY(above && above->item() != a && !a->isAncestorOf(above->item()));
    QVERIFY(ot::clickTool(s.w->outlineToolbar, QStringLiteral("New")));
    QTest::qWait(20);
    ktTopic* made = wt::topicTitled(QString());
    QVERIFY(made && made->id() > 0);
    QVERIFY(dbp::isInDatabaseTree(made->parentTopic()));
    const QString orphans = QStringLiteral("SELECT count(*) FROM vlm_tree WHERE pid <> 0 AND pid NOT IN "
                                           "(SELECT oid FROM vlm_tree)");
    QCOMPARE(wt::fileValue(s.file(), orphans).toInt(), 0);
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE pid = %1").arg(aId)).toInt(), 0);
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
}

// The dialog's task list shows its lists and changes nothing: a Delete on
// a finished task, a move key and Return leave the outline alone, and the
// filter, Retire and Recycle still work on what the project holds.
void TstLifetimes::projectDialogListIsReadOnly()
{
    Started s;
    QVERIFY(s.ok);
    RootTopic* root = dbp::dataDB()->root();
    ktTopic* project = ktTopic::newProjectTopic(QStringLiteral("Plan"));
    QVERIFY(root->appendChild(project));
    QVERIFY(root->ensurePersistant(1, ktItem::pf_ALL));
    ktTopic* done = addStored(project, QStringLiteral("done"));
    ktTopic* half = addStored(project, QStringLiteral("half"));
    QVERIFY(done && half && addStored(project, QStringLiteral("open")));
    done->setToDoDonePercent(100);
    half->setToDoDonePercent(50);
    project->setupProject();
    rebuildMain();
    ProtoGItem* row = s.p.scene()->findGItem(project);
    QVERIFY(row);
    const QPointF mark = hitPoint(row, hitTernaryIconArea);
    QVERIFY(!mark.isNull());

    QStringList seen;
    int questions = -1;
    vlmtest::whenModal<EditProjectRoot>([&](EditProjectRoot* dialog) {
        auto* tabs = dialog->findChild<QTabBar*>();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QComboBox* filter = dialog->filterCombo();
        QTest::keyClick(filter, Qt::Key_Down); // "Completed Tasks"
        seen << listedTasks(dialog).join(QLatin1Char(','));
        OutlineView* view = dialog->taskView();
        ProtoGItem* task = view->outlineScene()->findGItem(done);
        clickAt(view, task->gItem()->sceneBoundingRect());
        // Would ask to delete, and delete the task the lists point at.
        s.p.prompter.answer(Prompter::Yes);
        QTest::keyClick(view, Qt::Key_Delete);
        QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(vlmtest::settleModel());
        questions = s.p.prompter.count(QStringLiteral("question"));
        QTest::keyClick(filter, Qt::Key_Down); // "Partially Completed"
        seen << listedTasks(dialog).join(QLatin1Char(','));
        QTest::keyClick(filter, Qt::Key_Up);
        seen << listedTasks(dialog).join(QLatin1Char(','));
        // The queued Yes answers the retire question.
        QTest::mouseClick(dialog->retireButton(), Qt::LeftButton);
        seen << dialog->recycleButton()->text();
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    });
    QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, {}, s.view()->mapFromScene(mark));
    QCOMPARE(questions, 0);
    QCOMPARE(seen, (QStringList{"done", "half", "done", "Recycle retired. [1]"}));
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Please confirm retire 1 completed items"));
    QCOMPARE(childTitles(project), (QStringList{"done", "half", "open"}));
    QVERIFY(done->isRetired());
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
}

// A Delete typed while the replace runs is refused where it is made (the
// run serves the window, its input refused, and says so), never held and
// delivered once the run has changed the notes; and the topic the run works
// on is held: the summary names it.
void TstLifetimes::globalReplaceHoldsItsScopeAndRefusesInput()
{
    Started s;
    QVERIFY(s.ok);
    RootTopic* root = dbp::dataDB()->root();
    ktTopic* scope = addStored(root, QStringLiteral("Scope"));
    ktTopic* c1 = addStored(scope, QStringLiteral("c1"));
    ktTopic* c2 = addStored(scope, QStringLiteral("c2"));
    ktTopic* other = addStored(root, QStringLiteral("Other"));
    QVERIFY(c1 && c2 && other);
    QVERIFY(addNote(c1, QStringLiteral("x here")));
    QVERIFY(addNote(c2, QStringLiteral("x and x")));
    QVERIFY(addNote(other, QStringLiteral("x outside")));
    rebuildMain();
    QVERIFY(clickRow(s, scope));
    QVERIFY(QTest::qWaitForWindowActive(s.w));
    // As the window system delivers a key the user pressed: read while the
    // run serves the window.
    QWindow* window = s.w->windowHandle();
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, QEvent::KeyPress,
                                                                                         Qt::Key_Delete, {});
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, QEvent::KeyRelease,
                                                                                         Qt::Key_Delete, {});
    gui::replaceGlobalText(QStringLiteral("x"), QStringLiteral("y"), 2, scope->id());
    QCOMPARE(s.p.prompter.count(QStringLiteral("question")), 0);
    QCOMPARE(s.p.prompter.last().text, QStringLiteral("Replaced 3 occurrence(s) in 2 topic(s) of 'Scope' project"));
    QCOMPARE(c1->firstComment()->plainText(), QStringLiteral("y here"));
    QCOMPARE(other->firstComment()->plainText(), QStringLiteral("x outside"));
    QVERIFY(s.fileAgrees());
    // The key was refused and said so; it never acts afterwards.
    QCOMPARE(s.w->statusBar()->currentMessage(),
             QStringLiteral("Keys and clicks made while 'Running replace on 2 item(s)' ran were not taken."));
    QTest::qWait(50);
    QCOMPARE(s.p.prompter.count(QStringLiteral("question")), 0);
    QVERIFY(wt::topicTitled(QStringLiteral("Scope")));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
}

void TstLifetimes::globalCommandsTakeNotesOfAnyStoredBytes_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("replace") << "Replace";
    QTest::newRow("format") << "Format Notes";
}

// A note whose row another program left with bytes that are no UTF-8: the
// user's Edit / Replace and Edit / Format Notes over all topics take it
// with the others, and the file then holds what the window shows.
void TstLifetimes::globalCommandsTakeNotesOfAnyStoredBytes()
{
    QFETCH(QString, entry);
    const QByteArray stored("<p>Delivery takes \xFF two weeks.</p>");
    const QString noteOf = QStringLiteral("(SELECT n.nid FROM vlm_notes n JOIN vlm_tree t ON t.oid=n.oid "
                                          "WHERE t.title='Order the cabinets')");
    Started s(op_CLASSIC, [&](const QString& file) {
        return vlmtest::storeRawNoteBytes(file, QStringLiteral("nid=") + noteOf, stored);
    });
    QVERIFY(s.ok);
    ktTopic* topic = wt::topicTitled(QStringLiteral("Order the cabinets"));
    QVERIFY(topic && topic->firstComment());
    ktComment* note = topic->firstComment();
    QCOMPARE(note->html(), QString::fromUtf8(stored));

    QString said;
    if (entry == QLatin1String("Replace")) {
        vlmtest::whenModal<ReplaceBox>([](ReplaceBox* box) {
            QTest::keyClicks(box->fromEdit, QStringLiteral("Delivery"));
            QTest::keyClicks(box->toEdit, QStringLiteral("Shipping"));
            QCOMPARE(box->scopeCombo->currentText(), QStringLiteral("All Topics"));
            QTest::mouseClick(box->okButton, Qt::LeftButton);
        });
        said = QStringLiteral("Replaced 1 occurrence\\(s\\) in \\d+ topic\\(s\\)");
    } else {
        vlmtest::whenModal<FormatFontDlg>([](FormatFontDlg* dlg) {
            QTest::mouseClick(dlg->sizeCheck, Qt::LeftButton, Qt::NoModifier, QPoint(6, dlg->sizeCheck->height() / 2));
            QVERIFY(dlg->sizeCheck->isChecked());
            dlg->sizeCombo->setCurrentIndex(dlg->sizeCombo->findText(QStringLiteral("14")));
            dlg->scopeCombo->setCurrentIndex(dlg->scopeCombo->findText(QStringLiteral("All Topics")));
            QTest::mouseClick(dlg->okButton, Qt::LeftButton);
        });
        // Every note of the sample has text.
        said = QStringLiteral("Formated 7 notes\\(s\\) in \\d+ topic\\(s\\)");
    }
    QVERIFY(wt::clickMenuEntry(s.w, QStringLiteral("&Edit"), entry));
    QTRY_VERIFY(!dbp::isBKJobRunning());
    const QString last = s.p.prompter.last().text;
    QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(said)).match(last).hasMatch(), qPrintable(last));

    // The letter the bytes read as is kept; the rest changed as asked.
    const QString text = note->plainText();
    QVERIFY2(text.contains(QChar(QChar::ReplacementCharacter)), qPrintable(text));
    if (entry == QLatin1String("Replace"))
        QCOMPARE(text, QString::fromUtf8("Shipping takes \xEF\xBF\xBD two weeks."));
    else
        QVERIFY2(note->html().contains(QLatin1String("font-size:14pt")), qPrintable(note->html()));
    // The file holds it as memory does, as well-formed text.
    const QString row = QStringLiteral(" FROM vlm_notes WHERE nid=") + noteOf;
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT note_text") + row).toString(), note->html());
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT note_plain_text") + row).toString(), text);
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT CAST(note_text AS BLOB)") + row).toByteArray(),
             note->html().toUtf8());
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
}

// The selection sync of the Gantt workspace rebuilds the project view once
// per item; an item made later where a deleted one lived is another item.
void TstLifetimes::rebuildRequestIsTheItemNotItsAddress()
{
    Started s;
    QVERIFY(s.ok);
    RootTopic* root = dbp::dataDB()->root();
    s.p.outline()->toggleProjectGantt();
    QTRY_COMPARE(s.p.outline()->wspaceType(), int(op_PLAN_GANTT));
    ktTopic* gone = addStored(root, QStringLiteral("gone"));
    // The main outline shows the whole tree again (the workspace hoisted
    // the project): its other items have no row in the project view.
    mainModel()->setRootTopic(root);
    rebuildMain();
    // An item both views show (a row of the project view that the main
    // outline shows too).
    ktItem* shared = nullptr;
    for (ProtoGItem* r : s.p.outline()->projectScene()->panelAt(0)->rows())
        if (!shared && s.p.scene()->findGItem(r->item()))
            shared = r->item();
    QVERIFY(shared);
    QVERIFY(clickRow(s, gone));
    QVERIFY(isRebuildRequested(gone));
    // A row the project view shows leaves the request alone.
    QVERIFY(clickRow(s, shared));
    QVERIFY(isRebuildRequested(gone));
    const quintptr address = quintptr(gone);
    QVERIFY(gone->kill());
    rebuildMain();
    // Topics made until one lands where the deleted one lived, if it was
    // freed (the new item also gets the deleted last row's id).
    std::vector<ktTopic*> made;
    ktTopic* again = nullptr;
    for (int i = 0; i < 5000 && !again; ++i) {
        auto* t = new ktTopic(QStringLiteral("again"));
        if (quintptr(t) == address || i == 4999)
            again = t;
        else
            made.push_back(t);
    }
    for (ktTopic* t : made)
        t->release();
    QVERIFY(root->appendChild(again) && root->ensurePersistant(1, ktItem::pf_ALL));
    rebuildMain();
    vlmtest::MessageCapture log;
    QVERIFY(clickRow(s, again));
    QVERIFY(!log.contains(QStringLiteral("duplicate-rebuild-request")));
    QVERIFY(isRebuildRequested(again));
}

// OK stores the new project and its tasks, or the changed values, in one
// unit: a file that refuses them leaves memory as it was, the dialog open
// with a message, and nothing shown while the unit was open.
void TstLifetimes::projectDialogOkWithARefusedStore()
{
    Started s;
    QVERIFY(s.ok);
    RootTopic* root = dbp::dataDB()->root();
    const QStringList before = childTitles(root);
    shortBusyTimeout();
    QStringList messages;
    bool stayedOpen = false;
    vlmtest::whenModal<EditProjectRoot>([&](EditProjectRoot* dialog) {
        dialog->titleEdit()->selectAll();
        QTest::keyClicks(dialog->titleEdit(), QStringLiteral("Apollo"));
        {
            vlmtest::HeldLock lock(s.file(), vlmtest::HeldLock::Write);
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
            stayedOpen = dialog->isVisible();
            messages << s.p.prompter.lastOwn().text;
            messages << QString::number(childTitles(root) == before);
        }
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
    s.p.outline()->toggleNewProject();
    QVERIFY(stayedOpen);
    QCOMPARE(messages, (QStringList{"Failed to store the project 'Apollo'.", "1"}));
    ktTopic* apollo = root->childTopicByTitle(QStringLiteral("Apollo"));
    QVERIFY(apollo);
    QCOMPARE(childTitles(apollo), (QStringList{"task1", "task2", "task3"}));
    QVERIFY(s.fileAgrees());

    // An existing project: the title stays what the file holds.
    messages.clear();
    vlmtest::whenModal<EditProjectRoot>([&](EditProjectRoot* dialog) {
        dialog->titleEdit()->selectAll();
        QTest::keyClicks(dialog->titleEdit(), QStringLiteral("Zeus"));
        vlmtest::HeldLock lock(s.file(), vlmtest::HeldLock::Write);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        messages << s.p.prompter.lastOwn().text << QString::number(dialog->isVisible());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    });
    QVERIFY(!EditProjectRoot::editProject(apollo));
    QCOMPARE(messages, (QStringList{"Failed to store the project 'Zeus'.", "1"}));
    QCOMPARE(apollo->title(), QStringLiteral("Apollo"));
    QVERIFY(vlmtest::settleModel());
    QVERIFY(s.fileAgrees());
    for (const QString& problem : s.p.prompter.problems())
        QVERIFY2(!problem.startsWith(QLatin1String("box shown while a unit")), qPrintable(problem));
}

void TstLifetimes::deletedTopicClosesItsCards_data()
{
    QTest::addColumn<QString>("deleted"); // the row that takes Delete
    QTest::newRow("the topic") << "A1";
    QTest::newRow("its parent") << "T-A";
}

// The topic shown in a workspace card and in a popup card is deleted in the
// outline: both cards let it go at once, so no typing goes into a note that
// is gone, and nothing of it comes back into the file.
void TstLifetimes::deletedTopicClosesItsCards()
{
    QFETCH(QString, deleted);
    Started s;
    QVERIFY(s.ok);
    ktTopic* a1 = wt::topicTitled(QStringLiteral("A1"));
    QVERIFY(addNote(a1, QStringLiteral("first words")));
    const int a1Id = a1->id();
    rebuildMain();
    // The row clicked shows in the workspace card; its pin opens the popup.
    QVERIFY(clickRow(s, a1));
    WspaceCardsLayout* cards = s.p.outline()->cardsLayout();
    QVERIFY(cards && cards->isVisible());
    CardHolder* card = cards->currentCardIfAny();
    QVERIFY(card);
    QTRY_COMPARE(card->item(), static_cast<ktItem*>(a1));
    QTest::mouseClick(card->header(), Qt::LeftButton, {}, QPoint(3, 5));
    QCOMPARE(CardHolder::popupCards().size(), 1);
    QPointer<CardHolder> popup = CardHolder::popupCards().first();
    QCOMPARE(popup->item(), static_cast<ktItem*>(a1));
    // Typing in the popup's note.
    NoteEdit* edit = popup->noteEdit();
    QVERIFY(edit);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral(" and more"));

    // Another row first: a click on the selected title would edit it.
    QVERIFY(clickRow(s, wt::topicTitled(QStringLiteral("T-C"))));
    QVERIFY(clickRow(s, wt::topicTitled(deleted)));
    s.p.prompter.answer(Prompter::Yes);
    QTest::keyClick(s.view(), Qt::Key_Delete);
    QVERIFY2(s.p.prompter.last().text.startsWith(QStringLiteral("Delete selected folder ") + deleted),
             qPrintable(s.p.prompter.last().text));
    QVERIFY(vlmtest::settleModel());
    QTRY_VERIFY(!popup);
    QVERIFY(CardHolder::popupCards().isEmpty());
    for (CardHolder* c : cards->cards())
        QVERIFY(c->item() != static_cast<ktItem*>(a1));
    QVERIFY(!wt::topicTitled(QStringLiteral("A1")));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
    const QString rowsOfA1 = QStringLiteral("SELECT (SELECT count(*) FROM vlm_tree WHERE oid = %1)"
                                            " + (SELECT count(*) FROM vlm_notes WHERE oid = %1)")
                                 .arg(a1Id);
    QCOMPARE(wt::fileValue(s.file(), rowsOfA1).toInt(), 0);
}

void TstLifetimes::deletedTopicDropsTheNoteTypedInItsCard_data()
{
    QTest::addColumn<QString>("deleted"); // the row that takes Delete
    QTest::newRow("the topic") << "A1";
    QTest::newRow("its parent") << "T-A";
}

// A note typed into the workspace card of a topic without one, and the
// topic deleted while its row is still selected: the card let go of the
// note after the rows were gone and saved it, a note row naming no item
// (the next load reports it). The note goes with its topic instead.
void TstLifetimes::deletedTopicDropsTheNoteTypedInItsCard()
{
    QFETCH(QString, deleted);
    Started s;
    QVERIFY(s.ok);
    ktTopic* a1 = wt::topicTitled(QStringLiteral("A1"));
    const int a1Id = a1->id();
    QVERIFY(clickRow(s, wt::topicTitled(deleted)));
    if (deleted != QLatin1String("A1"))
        QVERIFY(clickRow(s, a1));
    WspaceCardsLayout* cards = s.p.outline()->cardsLayout();
    CardHolder* card = cards ? cards->currentCardIfAny() : nullptr;
    QVERIFY(card);
    QTRY_COMPARE(card->item(), static_cast<ktItem*>(a1));
    NoteEdit* edit = card->noteEdit();
    QVERIFY(edit);
    QTest::mouseClick(edit->viewport(), Qt::LeftButton);
    QTest::keyClicks(edit, QStringLiteral("words of a note"));
    if (deleted != QLatin1String("A1"))
        QVERIFY(clickRow(s, wt::topicTitled(deleted)));
    // The keys go to the outline's selected row again.
    s.view()->setFocus(Qt::MouseFocusReason);
    s.p.prompter.answer(Prompter::Yes);
    QTest::keyClick(s.view(), Qt::Key_Delete);
    QVERIFY2(s.p.prompter.last().text.startsWith(QStringLiteral("Delete selected folder ") + deleted),
             qPrintable(s.p.prompter.last().text));
    QVERIFY(vlmtest::settleModel());
    QVERIFY(!wt::topicTitled(QStringLiteral("A1")));
    const QString orphans = QStringLiteral("SELECT count(*) FROM vlm_notes WHERE oid = %1 OR oid NOT IN "
                                           "(SELECT oid FROM vlm_tree)")
                                .arg(a1Id);
    QCOMPARE(wt::fileValue(s.file(), orphans).toInt(), 0);
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
}

// The critical-path graph drawn before a task is deleted holds the task;
// its next rebuild frees it with the old scene and must then take its
// tasks from the project's list without it, on every plan tab after it.
void TstLifetimes::planTabsAfterATaskIsDeleted()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* project = wt::topicTitled(QStringLiteral("Kitchen renovation"));
    QVERIFY(project && project->prjRoot());
    project->prjRoot()->recalcSchedule();
    const std::vector<ktItem*> before = project->prjRoot()->tasks();
    QVERIFY(before.size() > 1);
    ktItem* task = before.front();
    const QString title = task->title();
    const int taskId = task->id();
    QVERIFY(clickRow(s, project));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_PLAN_TABLE));
    QCOMPARE(s.w->policy(), int(op_PLAN_TABLE));
    TabControl* strip = s.p.outline()->workspace()->projectTabs();
    QVERIFY(wt::clickTab(strip, op_PLAN_CPM));
    QCOMPARE(s.p.outline()->workspace()->wspaceType(), int(op_PLAN_CPM));
    QTest::qWait(10);
    QVERIFY(s.p.outline()->projectScene()->findGItem(task));

    QVERIFY(clickRow(s, task));
    s.p.prompter.answer(Prompter::Yes);
    QTest::keyClick(s.view(), Qt::Key_Delete);
    QVERIFY(s.p.prompter.last().text.contains(title));
    QTest::qWait(10);
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT count(*) FROM vlm_tree WHERE oid = %1").arg(taskId)).toInt(), 0);

    for (int type : {int(op_PLAN_GANTT), int(op_PLAN_CPM), int(op_PLAN_WBS), int(op_PLAN_CPM)}) {
        QVERIFY2(wt::clickTab(strip, type), qPrintable(QString::number(type)));
        QTest::qWait(10);
        QCOMPARE(s.p.outline()->workspace()->wspaceType(), type);
    }
    const std::vector<ktItem*> after = project->prjRoot()->tasks();
    QCOMPARE(after.size(), before.size() - 1);
    for (ktItem* t : after)
        QVERIFY(project->isAncestorOf(t));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
}


// A press on a HUD button of a selection dialog reaches it queued. Closed by
// Escape before the press arrived (something ran the event loop in
// between: a box, a wait), the dialog lets the press go: it neither
// rebuilds nor acts with the task it let go of at the close, and no link
// changes.
void TstLifetimes::hudPressQueuedBeforeTheDialogCloses()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* task = wt::topicTitled(QStringLiteral("Paint the walls"));
    QVERIFY(task);
    const size_t links = task->links().size();
    QVERIFY(links > 0); // its predecessors are shown as name buttons
    QStringList errors;
    bool pressed = false;
    vlmtest::whenModal<SelectPredecessorDlg>([&](SelectPredecessorDlg* dlg) {
        if (!vlmtest::settleDialog(dlg)) {
            dlg->close();
            return;
        }
        HudButton* name = nullptr;
        for (HudButton* b : dlg->scene()->hudButtons())
            if (b->id() == 8 && b->isVisible())
                name = b;
        if (!name) {
            dlg->close();
            return;
        }
        vlmtest::MessageCapture cap;
        QTest::mouseClick(dlg->view()->viewport(), Qt::LeftButton, {},
                          dlg->view()->mapFromScene(name->sceneBoundingRect().center()));
        QTest::keyClick(dlg, Qt::Key_Escape);
        QVERIFY(!dlg->isVisible());
        QCoreApplication::processEvents();
        errors = cap.errors();
        pressed = true;
    });
    QVERIFY(!runSelectPredecessorDialog(task));
    QVERIFY(pressed);
    QCOMPARE(errors, QStringList());
    QCOMPARE(task->links().size(), links);
    QVERIFY(vlmtest::settleModel());
    QVERIFY(s.fileAgrees());
}

void TstLifetimes::rowReactionWithARefusedWrite_data()
{
    QTest::addColumn<QString>("reaction"); // on the row of T-A, collapsed, with an open to-do mark
    QTest::newRow("Right key") << "right";
    QTest::newRow("Return key") << "return";
    QTest::newRow("expand icon") << "icon";
    QTest::newRow("to-do box") << "todo";
}

// A row reaction writes, the file refuses, and the error box's loop runs
// the rebuild that was waiting: the row, and the panel it was in, are
// freed under the reaction, which must not read them afterwards. The
// refused change waits in memory and reaches the file at the next commit.
void TstLifetimes::rowReactionWithARefusedWrite()
{
    QFETCH(QString, reaction);
    Started s;
    QVERIFY(s.ok);
    ktTopic* a = wt::topicTitled(QStringLiteral("T-A"));
    a->setExpanded(false);
    a->setToDo(1, 0);
    rebuildMain();
    QVERIFY(clickRow(s, a));
    ProtoGItem* row = s.p.scene()->findGItem(a);
    QVERIFY(row && row->mayExpand());
    const QPointF box = hitPoint(row, reaction == QLatin1String("todo") ? hitToDo : hitMainIcon);
    QVERIFY(!box.isNull());
    const QString at = QStringLiteral(" FROM vlm_tree WHERE oid = %1").arg(a->id());
    const auto stored = [&] {
        return QStringLiteral("%1|%2").arg(wt::fileValue(s.file(), QStringLiteral("SELECT is_expanded") + at).toInt())
            .arg(wt::fileValue(s.file(), QStringLiteral("SELECT todo_done") + at).toInt());
    };
    const auto shown = [a] { return QStringLiteral("%1|%2").arg(a->isExpanded() ? 1 : 0).arg(a->toDoDonePercent()); };
    const QString before = stored();
    QCOMPARE(before, shown());
    const int asked = s.p.prompter.asked().size();
    {
        RefusedCommits refused(s.file());
        QVERIFY(refused.isHeld());
        // Due before the box closes: the box's loop rebuilds the outline.
        mainModel()->asyncCall(VlmModel::ac_REBUILD, -1, nullptr, 1);
        if (reaction == QLatin1String("right"))
            QTest::keyClick(s.view(), Qt::Key_Right);
        else if (reaction == QLatin1String("return"))
            QTest::keyClick(s.view(), Qt::Key_Return);
        else
            QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, {}, s.view()->mapFromScene(box));
        QCOMPARE(s.p.prompter.asked().size(), asked + 1);
        QCOMPARE(s.p.prompter.last().title, QStringLiteral("SQL VLM_ERROR"));
        QVERIFY(vlmtest::settleModel());
        // Shown, and waiting: the file has not got it yet.
        QVERIFY(shown() != before);
        QCOMPARE(stored(), before);
    }
    QVERIFY(dbp::commit_db_modifications());
    QCOMPARE(stored(), shown());
    QVERIFY(s.p.scene()->findGItem(a));
    QVERIFY(s.fileAgrees());
}

// The same in the predecessor dialog, where it was seen: the dialog's
// rebuild runs in the box's loop and deletes the task row the Right key came
// to.
void TstLifetimes::expandKeyInThePredecessorDialog()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* walls = wt::topicTitled(QStringLiteral("Paint the walls"));
    ktTopic* order = wt::topicTitled(QStringLiteral("Order the cabinets"));
    QVERIFY(walls && order && addStored(walls, QStringLiteral("Buy paint")));
    walls->setExpanded(false);
    const QString expanded = QStringLiteral("SELECT is_expanded FROM vlm_tree WHERE oid = %1").arg(walls->id());
    QStringList seen;
    vlmtest::whenModal<SelectPredecessorDlg>([&](SelectPredecessorDlg* dlg) {
        ProtoGItem* row = vlmtest::settleDialog(dlg) ? dlg->scene()->findGItem(walls) : nullptr;
        if (row && row->mayExpand()) {
            dlg->scene()->selectGItem(row);
            row->gItem()->setFocus();
            const int asked = s.p.prompter.asked().size();
            RefusedCommits refused(s.file());
            mainModel()->asyncCall(VlmModel::ac_REBUILD, -1, dlg, 1);
            QTest::keyClick(dlg->view(), Qt::Key_Right);
            seen << QString::number(s.p.prompter.asked().size() - asked) << s.p.prompter.last().title
                 << QString::number(walls->isExpanded()) << wt::fileValue(s.file(), expanded).toString();
        }
        dlg->close();
    });
    QVERIFY(!runSelectPredecessorDialog(order));
    QCOMPARE(seen, (QStringList{"1", "SQL VLM_ERROR", "1", "0"}));
    QVERIFY(dbp::commit_db_modifications());
    QCOMPARE(wt::fileValue(s.file(), expanded).toInt(), 1);
    QVERIFY(vlmtest::settleModel());
    QVERIFY(s.fileAgrees());
}

void TstLifetimes::selectionWithARefusedCardSave_data()
{
    QTest::addColumn<QString>("handler"); // what selects another row
    QTest::addColumn<QString>("selected"); // the title of the row selected then
    QTest::addColumn<bool>("noteStored"); // the note typed into had a row
    QTest::newRow("click") << "click" << "A3" << true;
    QTest::newRow("click, new note") << "click" << "A3" << false;
    QTest::newRow("Down key") << "down" << "A2" << true;
    QTest::newRow("Up key") << "up" << "T-A" << true;
    QTest::newRow("title editor's Down") << "editor down" << "A2" << true;
    QTest::newRow("'#' cell of the task table") << "label cell" << "Order the cabinets" << true;
    QTest::newRow("reselection of a rebuild") << "rebuild" << "A3" << true;
}

// A note typed into the notes workspace's card is saved when the card shows
// the next row selected; the file refuses, and the box of the refusal ran
// the rebuild waiting inside the selection change: the row selected (and
// the one the handler came from) were freed under the handler and under
// Qt's own selection code. Each handler finds what it works on again, the
// user is told once the event is done, and the note, new or changed,
// reaches the file at the close.
void TstLifetimes::selectionWithARefusedCardSave()
{
    QFETCH(QString, handler);
    QFETCH(QString, selected);
    QFETCH(bool, noteStored);
    Started s;
    QVERIFY(s.ok);
    const bool plan = handler == QLatin1String("label cell");
    ktTopic* typedIn = wt::topicTitled(plan ? QStringLiteral("Paint the walls") : QStringLiteral("A1"));
    ktTopic* next = wt::topicTitled(selected);
    QVERIFY(typedIn && next);
    if (noteStored)
        QVERIFY(addNote(typedIn, QStringLiteral("first")));
    OutlineView* view = s.view();
    if (plan) {
        QVERIFY(clickRow(s, wt::topicTitled(QStringLiteral("Kitchen renovation"))));
        QVERIFY(wt::clickTab(s.w->mainTabs(), op_PLAN_TABLE));
        QTRY_COMPARE(s.w->policy(), int(op_PLAN_TABLE));
        QVERIFY(wt::clickTab(s.p.outline()->workspace()->projectTabs(), op_NOTES_WSPACE));
        QTRY_COMPARE(s.p.outline()->wspaceType(), int(op_NOTES_WSPACE));
    }
    QVERIFY(clickRow(s, typedIn));
    WspaceCardsLayout* cards = s.p.outline()->cardsLayout();
    QVERIFY(cards && cards->isVisible());
    CardHolder* card = cards->currentCardIfAny();
    QVERIFY(card);
    QTRY_COMPARE(card->item(), static_cast<ktItem*>(typedIn));
    NoteEdit* edit = card->noteEdit();
    QVERIFY(edit);
    QTest::mouseClick(edit->viewport(), Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral(" words typed"));
    // The keys go to the outline again, to the row of the typed note (a
    // click on it would edit its title).
    ProtoGItem* row = s.p.scene()->findGItem(typedIn);
    QVERIFY(row);
    view->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(row->gItem()->hasFocus());
    if (handler == QLatin1String("editor down")) {
        // A click on the selected row's title edits it; Down on its last
        // line moves the editing to the row below.
        clickAt(view, row->gItem()->sceneBoundingRect());
        QTRY_VERIFY(view->titleEditor() && view->titleEditor()->isVisible());
        QTest::keyClick(view->titleEditor(), Qt::Key_End);
    }

    const int asked = s.p.prompter.asked().size();
    {
        RefusedCommits refused(s.file());
        QVERIFY(refused.isHeld());
        // Due before the box closes: the box's loop rebuilds the outline.
        mainModel()->asyncCall(VlmModel::ac_REBUILD, -1, nullptr, 1);
        if (handler == QLatin1String("click")) {
            QVERIFY(clickRow(s, next));
        } else if (handler == QLatin1String("down")) {
            QTest::keyClick(view, Qt::Key_Down);
        } else if (handler == QLatin1String("up")) {
            QTest::keyClick(view, Qt::Key_Up);
        } else if (handler == QLatin1String("editor down")) {
            QTest::keyClick(view->titleEditor(), Qt::Key_Down);
        } else if (handler == QLatin1String("label cell")) {
            ProtoGItem* task = s.p.scene()->findGItem(next);
            QVERIFY(task);
            const QPointF label = hitPoint(task, hitTableColumn);
            QVERIFY(!label.isNull());
            // The press opens the menu of label styles; it is closed.
            vlmtest::onPopupMenu([](QMenu* menu) { menu->close(); });
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(label));
        } else {
            // A rebuild that selects another row, then the one waiting.
            view->setReselectItem(next);
            QMetaObject::invokeMethod(s.p.outline(), "rebuild", Qt::QueuedConnection);
        }
        QVERIFY(vlmtest::settleModel());
        // Told, once the event was done.
        QTRY_VERIFY(s.p.prompter.asked().size() > asked);
        QCOMPARE(s.p.prompter.asked().at(asked).title, QStringLiteral("SQL VLM_ERROR"));
        ProtoGItem* now = s.p.scene()->selectedGItem(false);
        QVERIFY(now);
        QCOMPARE(now->item()->title(), selected);
        QTRY_COMPARE(card->item(), static_cast<ktItem*>(next));
    }
    QVERIFY(vlmtest::settleModel());
    QVERIFY(dbp::commit_db_modifications());
    QVERIFY(s.fileAgrees());
    // The refused change of the note waited in memory; the close stores it.
    const QString note = QStringLiteral("SELECT note_plain_text FROM vlm_notes WHERE oid = %1").arg(typedIn->id());
    s.p.stop();
    QCOMPARE(wt::fileValue(s.file(), note).toString(),
             noteStored ? QStringLiteral("first words typed") : QStringLiteral("words typed"));
}

void TstLifetimes::selectionStoresADurationTypedInTheCard_data()
{
    QTest::addColumn<QString>("handler"); // what selects another row
    QTest::addColumn<QString>("selected"); // the title of the row selected then
    QTest::newRow("click") << "click" << "Order the cabinets";
    QTest::newRow("Down key") << "down" << "Fit the cabinets";
    QTest::newRow("Up key") << "up" << "Order the cabinets";
}

// A duration typed into the title form of the notes workspace's card and
// refused by the file when the form lost the focus, then another row
// selected: the card stores the form again as it shows the next row, inside
// the outline's selection change, and the new schedule asks for the outline
// to be drawn again. It is, once the click or key is done: drawn
// inside it, the rows were freed under Qt's own selection code (a crash in
// QGraphicsItem::setSelected under AddressSanitizer) and under the handler.
// The duration reaches the file and the next row is selected and shown in
// the card.
void TstLifetimes::selectionStoresADurationTypedInTheCard()
{
    QFETCH(QString, handler);
    QFETCH(QString, selected);
    Started s;
    QVERIFY(s.ok);
    ktTopic* typedIn = wt::topicTitled(QStringLiteral("Paint the walls"));
    ktTopic* next = wt::topicTitled(selected);
    QVERIFY(typedIn && next);
    for (ktTopic* t = typedIn->parentTopic(); t; t = t->parentTopic())
        t->setExpanded(true);
    rebuildMain();
    QVERIFY(clickRow(s, typedIn));
    WspaceCardsLayout* cards = s.p.outline()->cardsLayout();
    QVERIFY(cards && cards->isVisible());
    CardHolder* card = cards->currentCardIfAny();
    QVERIFY(card);
    QTRY_COMPARE(card->item(), static_cast<ktItem*>(typedIn));
    card->showTopic(typedIn);
    QLineEdit* days = card->titleForm()->durationEdit();
    QTRY_VERIFY(days->isVisible() && days->isEnabled());
    QTest::mouseClick(days, Qt::LeftButton);
    QTest::keyClick(days, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(days, QStringLiteral("7"));
    // The form stores what it holds when it loses the focus: refused then,
    // it keeps the typed duration and stores it again as the card lets the
    // item go, inside the selection change.
    QSqlQuery sql(dbp::dataDB()->connection());
    QVERIFY(sql.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_days BEFORE UPDATE ON vlm_prj_details "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    s.view()->setFocus(Qt::MouseFocusReason);
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(typedIn->taskDuration() == 7.0, false);
    QCOMPARE(days->text(), QStringLiteral("7"));
    QVERIFY(sql.exec(QStringLiteral("DROP TRIGGER refuse_days")));
    // An item of the outline's scene, which a redraw deletes with the rows.
    const QPointer<QGraphicsTextItem> drawn = s.p.scene()->addText(QString());
    if (handler == QLatin1String("click")) {
        ProtoGItem* row = s.p.scene()->findGItem(next);
        QVERIFY(row);
        clickAt(s.view(), row->gItem()->sceneBoundingRect());
    } else {
        // The keys go to the outline, to the row of the card's task.
        QTest::keyClick(s.view(), handler == QLatin1String("down") ? Qt::Key_Down : Qt::Key_Up);
    }
    // Not drawn again inside the selection change, but once it is done.
    QVERIFY(drawn);
    QVERIFY(vlmtest::settleModel());
    QTRY_VERIFY(!drawn);
    ProtoGItem* now = s.p.scene()->selectedGItem(false);
    QVERIFY(now);
    QCOMPARE(now->item()->title(), selected);
    QTRY_COMPARE(card->item(), static_cast<ktItem*>(next));
    QCOMPARE(typedIn->taskDuration(), 7.0);
    QCOMPARE(wt::fileValue(s.file(), QStringLiteral("SELECT duration FROM vlm_prj_details WHERE oid = %1")
                                         .arg(typedIn->id()))
                 .toDouble(),
             7.0);
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
}

void TstLifetimes::popupEntryWithARefusedWrite_data()
{
    QTest::addColumn<QString>("menu"); // the Edit menu's entry that opens the popup
    QTest::newRow("to-do") << "&ToDo";
    QTest::newRow("hotspot colour") << "Hotspot";
}

// An entry of a popup chosen while the file refuses writes: the program's
// own boxes say so, each taking the focus from the popup, whose deletion
// waits until the entry's press is done. The popup goes, and the refused
// changes reach the file with the next commit.
void TstLifetimes::popupEntryWithARefusedWrite()
{
    QFETCH(QString, menu);
    Started s;
    QVERIFY(s.ok);
    ktTopic* a1 = wt::topicTitled(QStringLiteral("A1"));
    QVERIFY(clickRow(s, a1));
    QAction* entry = nullptr;
    for (QAction* m : s.w->menuBar()->actions())
        if (m->text() == QStringLiteral("&Edit"))
            for (QAction* a : m->menu()->actions())
                if (a->text() == menu)
                    entry = a;
    QVERIFY(entry);
    QtPrompter boxes;
    dbp::setPrompter(&boxes);
    const auto back = qScopeGuard([&] { dbp::setPrompter(&s.p.prompter); });
    // Every box of the program answered with OK once it has the focus.
    QStringList told;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&told] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->isActiveWindow()) {
                told << box->text();
                box->button(QMessageBox::Ok)->click();
            }
    });
    answer.start();
    QPointer<PopupMenu> popup;
    // The choice goes with this scope when a check fails before it.
    const QObject choosing;
    QTimer::singleShot(20, &choosing, [&popup] {
        popup = shownPopup();
        if (popup)
            chooseThirdEntry(popup);
    });
    {
        RefusedCommits refused(s.file());
        QVERIFY(refused.isHeld());
        entry->trigger();
        QTRY_VERIFY(!told.isEmpty());
        QTRY_VERIFY(!popup);
    }
    QVERIFY(vlmtest::settleModel());
    QCOMPARE(told.size(), menu == QLatin1String("Hotspot") ? 2 : 1);
    QVERIFY(dbp::commit_db_modifications());
    QVERIFY(s.fileAgrees());
}

void TstLifetimes::rowMenuWhileAJobRuns_data()
{
    QTest::addColumn<QString>("entry"); // of the row's menu
    QTest::newRow("to-do") << "&ToDo";
    QTest::newRow("hotspot") << "Hotspot";
}

// The row's menu, asked for by a right press, opens once the press is done,
// also inside the wait of a job started right after it (Delete on a large
// subtree), whose turns of the event loop run it and whose menu serves
// input. While a job holds the outline its entries change nothing: they
// say that the job runs, as every command does, and no popup of values
// opens whose entries would write.
void TstLifetimes::rowMenuWhileAJobRuns()
{
    QFETCH(QString, entry);
    Started s;
    QVERIFY(s.ok);
    ktTopic* a1 = wt::topicTitled(QStringLiteral("A1"));
    QVERIFY(clickRow(s, a1));
    const QString values = QStringLiteral("SELECT todo || ',' || hotspot || ',' || color || ',' || retired "
                                          "FROM vlm_tree WHERE oid = %1")
                               .arg(a1->id());
    const QString stored = wt::fileValue(s.file(), values).toString();
    const auto shown = [a1] {
        return QStringLiteral("%1,%2,%3,%4").arg(a1->toDo()).arg(a1->hotspotLevel()).arg(a1->color()).arg(int(a1->isRetired()));
    };
    const QString before = shown();
    // A popup of values, should one open: its third entry chosen.
    bool popupShown = false;
    QTimer popups;
    popups.setInterval(10);
    connect(&popups, &QTimer::timeout, [&popupShown] {
        PopupMenu* popup = shownPopup();
        if (!popup || !popup->isVisible())
            return;
        popupShown = true;
        chooseThirdEntry(popup);
    });
    popups.start();
    const QString running =
        QStringLiteral("Backgound Job 'Test job0/0' is running. Please wait or stop process execution.");
    {
        ot::HeldJobSlot job;
        QVERIFY(job.held);
        bool chosen = false;
        vlmtest::onPopupMenu([&](QMenu* menu) {
            chosen = true;
            ot::chooseEntry(menu, entry);
        });
        ProtoGItem* row = s.p.scene()->findGItem(a1);
        QVERIFY(row);
        QTest::mouseClick(s.view()->viewport(), Qt::RightButton, {},
                          s.view()->mapFromScene(row->gItem()->sceneBoundingRect().center()));
        QTRY_VERIFY(chosen);
        QTRY_COMPARE(s.p.prompter.count(QStringLiteral("message")), 1);
        QVERIFY(vlmtest::settleModel());
    }
    popups.stop();
    QCOMPARE(s.p.prompter.last().text, running);
    QVERIFY(!popupShown);
    QCOMPARE(shown(), before);
    QVERIFY(dbp::commit_db_modifications());
    QCOMPARE(wt::fileValue(s.file(), values).toString(), stored);
    QCOMPARE(s.p.prompter.problems(), QStringList());
}

// A left press on another row of the outline, whose selection gives that
// row the keyboard; a reaction to it draws the outline anew at once (one
// connected here to the scene's keyboard row, standing for any store, box
// or redraw a reaction of the selection may run), so the rows the press
// took are freed inside its selection. The press goes no further with the
// freed row (a read of it under AddressSanitizer otherwise): the row drawn
// anew is selected and shown in the card, and the file agrees with memory.
void TstLifetimes::pressWhoseSelectionRedrawsTheRows()
{
    Started s;
    QVERIFY(s.ok);
    ktTopic* a2 = wt::topicTitled(QStringLiteral("A2"));
    ktTopic* a3 = wt::topicTitled(QStringLiteral("A3"));
    QVERIFY(a2 && a3);
    QVERIFY(clickRow(s, a2));
    QTRY_VERIFY(s.view()->hasFocus());
    ProtoGItem* pressed = s.p.scene()->findGItem(a3);
    QVERIFY(pressed);
    int redraws = 0;
    const QMetaObject::Connection redraw = QObject::connect(
        s.p.scene(), &QGraphicsScene::focusItemChanged, [&](QGraphicsItem* now, QGraphicsItem*, Qt::FocusReason) {
            if (!now || redraws > 0)
                return;
            ++redraws;
            s.view()->rebuild();
        });
    const auto noRedraw = qScopeGuard([redraw] { QObject::disconnect(redraw); });
    // An item of the scene, which the redraw deletes with the rows.
    const QPointer<QGraphicsTextItem> drawn = s.p.scene()->addText(QString());
    vlmtest::MessageCapture cap;
    QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, {},
                      s.view()->mapFromScene(pressed->gItem()->sceneBoundingRect().center()));
    QCOMPARE(redraws, 1);
    QVERIFY(!drawn);
    QVERIFY(vlmtest::settleModel());
    ProtoGItem* now = s.p.scene()->selectedGItem(false);
    QVERIFY(now);
    QCOMPARE(now->item(), static_cast<ktItem*>(a3));
    CardHolder* card = s.p.outline()->cardsLayout()->currentCardIfAny();
    QVERIFY(card);
    QTRY_COMPARE(card->item(), static_cast<ktItem*>(a3));
    QVERIFY2(cap.errors().isEmpty(), qPrintable(cap.errors().join(QLatin1Char('\n'))));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    QVERIFY(s.fileAgrees());
}

QTEST_MAIN(TstLifetimes)
#include "tst_lifetimes.moc"
