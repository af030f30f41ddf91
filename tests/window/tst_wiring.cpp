// The pieces of the windows joined in the running program: the outline
// commands open the program's own dialogs and the note editor, the main
// window's note view and its edit toolbar, the card holder's title form,
// the notes workspace kept per database, the imports' place in the outline
// and the image files left pending by an earlier job. All driven through
// the shown main window.
#include "outlinefixture.h"
#include "templatefixture.h"

#include "../jobs/jobdata.h"
#include "../scene/dragsim.h"
#include "../vocab/recording-speech.h"
#include "db-dump.h"
#include "modal-driver.h"

#include "app/image-preview.h"
#include "dialogs/move-dlg.h"
#include "dialogs/new-item-dlg.h"
#include "app/title-plain-edit.h"
#include "dialogs/search-box.h"
#include "dialogs/select-template.h"
#include "plan/graph-options.h"
#include "model/graph-config.h"
#include "frame/app-paths.h"
#include "frame/app-paths.h"
#include "scene/outline-scene-base.h"
#include "modal-driver.h"
#include "dialogs/task-dlg.h"
#include "dialogs/topic-select-dlg.h"
#include "editors/AlbumOfComments.h"
#include "editors/album-of-images.h"
#include "editors/card-holder.h"
#include "editors/note-edit.h"
#include "editors/title-form.h"
#include "editors/word-edit.h"
#include "editors/word-group-edit.h"
#include "editors/wspace-cards-layout.h"
#include "model/words.h"
#include "app/vlm-model.h"
#include "window/main-note-view.h"
#include "frame/utils-img.h"
#include "frame/window-services.h"
#include "model/ktimage.h"
#include "model/ktnote.h"
#include "sync/bk-job.h"
#include "sync/image-files-job.h"
#include "sync/import-job.h"
#include "vlm-resources.h"
#include "window/outline-dialogs.h"

#include "db/persistence.h"
#include "model/project.h"
#include "faults.h"
#include "outline-invariants.h"
#include "db/vlm-db-schema.h"
#include "pictures.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QMenu>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>

namespace {

using ot::placeFromTemplates;
using ot::TemplatePick;
using ot::Templates;

ktTopic* titled(const char* title)
{
    return wt::topicTitled(QLatin1String(title));
}

// The modal dialog an action opens comes within 10 s, or not at all.
void onModal(const std::function<void(QWidget*)>& work, QWidget* skip = nullptr)
{
    vlmtest::onNextModal(work, skip, 10000);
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

// A click on the option tab of the card's note view ("Add Word" is the
// second).
bool clickOptionTab(CardHolder* card, int index)
{
    TabControl* strip = card->optionTabs();
    TabControl::tab* note = strip ? strip->findMainTab(CardHolder::vm_NOTE) : nullptr;
    const QList<TabControl::tab*> options = note ? strip->optionTabsOf(note) : QList<TabControl::tab*>();
    if (index >= options.size() || !strip->tabItem(options.at(index)))
        return false;
    const QPointF centre = strip->tabItem(options.at(index))->sceneBoundingRect().center();
    QTest::mouseClick(strip->view()->viewport(), Qt::LeftButton, {}, strip->view()->mapFromScene(centre));
    return true;
}

// A click on the item's row in the main view, as the user clicks it.
bool clickRow(wt::Program& p, ktItem* item)
{
    ProtoGItem* row = p.scene()->findGItem(item);
    if (!row)
        return false;
    OutlineView* view = p.outline()->mainView();
    const QRectF r = row->gItem()->sceneBoundingRect();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(QPointF(r.left() + 4, r.center().y())));
    return p.outline()->selectedGItem() == row;
}

QAction* menuAction(MainWindow* w, const QString& menu, const QString& text)
{
    for (QAction* m : w->menuBar()->actions())
        if (m->text() == menu)
            for (QAction* a : m->menu()->actions())
                if (a->text() == text)
                    return a;
    return nullptr;
}


} // namespace

class TstWiring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        vlm::initResources();
        // As the program's start does: the database import runs as a job.
        dbp::installJobStarters();
    }
    void commandsOpenTheProgramsDialogs();
    void editNoteOpensTheNoteEditor();
    void noteTabShowsTheNoteViewAndItsToolbar();
    void speechStartsWithTheFirstNoteShown_data();
    void speechStartsWithTheFirstNoteShown();
    void subcommentOpensThatNote();
    void titleFormStoresWhatIsTyped();
    void workspaceCardsKeptPerDatabase();
    void importsGoWhereTheOutlinePlacesThem();
    void taskTableDropsMakeTopics();
    void attachResumesPendingImageFiles();
    void tagsCommandOpensTheWordGroups();
    void addWordFromTheNoteCard();
    void albumViewUsesTheMainToolbar();
    void templateSelectionPlacesACopy();
    void templatePicturesComeWithTheCopy();
    void templateOfAProjectIsAProject_data();
    void templateOfAProjectIsAProject();
    void templateRefusedByTheFileLeavesNoProject();
    void workspaceAnswersThroughTheOutlineWindow();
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
    // Inside a project the task dialog starts at that project.
    ktTopic* project = titled("Kitchen renovation");
    QVERIFY(project && project->projectTopic() == project);
    QVERIFY(ot::selectRow(s.p, project));
    ktItem* preset = nullptr;
    onModal([&preset](QWidget* modal) {
        if (auto* dlg = qobject_cast<CreateTaskDlg*>(modal))
            preset = dlg->result();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    QMetaObject::invokeMethod(s.p.outline(), "toggleNewTask");
    QCOMPARE(preset, static_cast<ktItem*>(project));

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

// The "Note" tab shows the main card with the selected topic's note and
// binds the note edit toolbar to its editor; back in an outline policy the
// toolbar is unbound and hidden.
void TstWiring::noteTabShowsTheNoteViewAndItsToolbar()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a2 = titled("A2");
    QVERIFY(clickRow(s.p, a2));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
    QCOMPARE(s.w->policy(), int(op_NOTE));
    CardHolder* card = s.w->mainCard();
    QCOMPARE(card, s.w->noteView()->mainCard());
    QVERIFY(card->isVisible());
    QVERIFY(!s.p.outline()->isVisible());
    QCOMPARE(card->item(), static_cast<ktItem*>(a2));
    QCOMPARE(s.w->windowTitle(), QStringLiteral("A2"));
    QToolBar* bar = s.w->noteView()->noteToolbar();
    QVERIFY(bar->isVisible());
    QCOMPARE(s.w->noteView()->noteTextToolbar()->currentEditor(), card->noteEditor());
    // The outline window's filter line and button sit at its end, once.
    const auto edits = s.p.outline()->searchEdits();
    QVERIFY(!edits.isEmpty());
    QCOMPARE(edits.last()->parentWidget(), static_cast<QWidget*>(bar));
    const int editCount = edits.size();

    // Typing through the toolbar's bold reaches the main card's note.
    card->noteEdit()->setFocus();
    QTest::keyClicks(card->noteEdit(), QStringLiteral("word"));
    QTest::keyClick(card->noteEdit(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(ot::clickTool(bar, s.w->noteView()->noteTextToolbar()->actionTextBold->text()));
    QVERIFY(card->noteEdit()->textCursor().charFormat().fontWeight() > QFont::Normal);

    QVERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
    QCOMPARE(s.w->policy(), int(op_CLASSIC));
    QVERIFY(!bar->isVisible());
    QVERIFY(!s.w->noteView()->noteTextToolbar()->currentEditor());
    QVERIFY(s.w->outlineToolbar->isVisible());
    // The note typed was stored when the view was left.
    QVERIFY(a2->firstComment()->plainText().contains(QStringLiteral("word")));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
    QVERIFY(bar->isVisible());
    QCOMPARE(s.p.outline()->searchEdits().size(), editCount);

    // A stored word asks the note views for a refresh; the refresh the
    // main window runs clears the request.
    NoteEdit::setUpdateTextNotesFlag();
    dbp::refresh_album_views(true, true);
    QVERIFY(!NoteEdit::updateTextNotesFlag());
}

// The start lists no voices (that starts the speech service); the first
// note shown does, and its toolbar then has the speaker after "Image"
// when a voice matches, which speaks the word at the cursor.
void TstWiring::speechStartsWithTheFirstNoteShown_data()
{
    QTest::addColumn<bool>("withVoice");
    QTest::newRow("a voice matches") << true;
    QTest::newRow("no voice matches") << false;
}

void TstWiring::speechStartsWithTheFirstNoteShown()
{
    QFETCH(bool, withVoice);
    voc::RecordingKit kit(withVoice);
    ot::Started s(op_CLASSIC, [](const QString&) {
        wt::writeAppSetting(QStringLiteral("voice-filter"), QStringLiteral("Anna"));
        return true;
    });
    QVERIFY(s.ok);
    QCOMPARE(kit.voiceCalls, 0);
    QVERIFY(!mainModel()->speech());

    QVERIFY(clickRow(s.p, titled("A2")));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
    QCOMPARE(kit.voiceCalls, 1);
    NoteTextToolbar* tb = s.w->noteView()->noteTextToolbar();
    const QList<QAction*> actions = tb->toolbar()->actions();
    const int image = actions.indexOf(tb->actionImage);
    QVERIFY(image >= 0);
    if (!withVoice) {
        QVERIFY(!tb->actionSpeak);
        // The filter controls' spacer follows "Image" directly.
        QVERIFY(qobject_cast<QWidgetAction*>(actions.value(image + 1)));
        return;
    }
    QVERIFY(tb->actionSpeak);
    QCOMPARE(actions.value(image + 1), tb->actionSpeak);

    CardHolder* card = s.w->mainCard();
    card->noteEdit()->setFocus();
    QTest::keyClicks(card->noteEdit(), QStringLiteral(" spoken"));
    QWidget* button = tb->toolbar()->widgetForAction(tb->actionSpeak);
    QVERIFY(button);
    // The speaker sits past the toolbar's end in a window this small: the
    // toolbar's extension button shows it.
    if (!QTest::qWaitFor([button] { return button->isVisible(); }, 500)) {
        auto* more = tb->toolbar()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(more && more->isVisible());
        QTest::mouseClick(more, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([button] { return button->isVisible(); }, 1000));
    }
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(kit.told, QStringList{QStringLiteral("spoken")});
    // Asked once per process, not again at the next binding.
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
    QCOMPARE(kit.voiceCalls, 1);
    QCOMPARE(tb->toolbar()->actions().count(tb->actionSpeak), 1);
}

// A note that is not its item's first opens itself; an id of no loaded
// note is a failed check.
void TstWiring::subcommentOpensThatNote()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* b1 = titled("B1");
    ktComment* first = b1->ensureComment();
    auto* second = new ktComment(QStringLiteral("<p>second</p>"), QStringLiteral("second"));
    b1->addComment(second);
    QVERIFY(b1->ensurePersistant(0, ktItem::pf_NOTES));
    QVERIFY(second->id() != -1);
    QVERIFY(first != second);

    QAction action(QStringLiteral("second"));
    action.setData(second->id());
    QMetaObject::invokeMethod(s.w, "clickedSubcomment", Q_ARG(QAction*, &action));
    QCOMPARE(s.w->policy(), int(op_NOTE));
    QCOMPARE(s.w->mainCard()->item(), static_cast<ktItem*>(b1));
    QCOMPARE(s.w->mainCard()->cardNote(), second);
    QVERIFY(s.w->mainCard()->noteEdit()->toPlainText().contains(QStringLiteral("second")));

    vlmtest::MessageCapture log;
    action.setData(987654);
    QMetaObject::invokeMethod(s.w, "clickedSubcomment", Q_ARG(QAction*, &action));
    QVERIFY(log.contains(QStringLiteral("currentChanged (987654) - failed to locate loaded note: 987654")));
    QCOMPARE(s.w->mainCard()->cardNote(), second);
}

// The main card's third view is the title form: a title typed there is
// stored when the card turns to the note, and is in the file.
void TstWiring::titleFormStoresWhatIsTyped()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a3 = titled("A3");
    s.w->openItem(a3, CardHolder::vm_TITLE);
    CardHolder* card = s.w->mainCard();
    QCOMPARE(card->viewMode(), int(CardHolder::vm_TITLE));
    TitleForm* form = card->titleForm();
    QVERIFY(form->isVisible());
    QCOMPARE(form->item(), static_cast<ktItem*>(a3));
    QCOMPARE(form->titleEdit()->toPlainText(), QStringLiteral("A3"));
    QCOMPARE(form->warningLabel()->text(),
             QStringLiteral("The topic is outside of project. Project properties are disabled."));
    form->titleEdit()->setFocus();
    QTest::keyClick(form->titleEdit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(form->titleEdit(), QStringLiteral(" renamed"));
    QVERIFY(wt::clickTab(card->optionTabs(), CardHolder::vm_NOTE));
    QCOMPARE(card->viewMode(), int(CardHolder::vm_NOTE));
    QCOMPARE(a3->title(), QStringLiteral("A3 renamed"));
    s.p.stop();
    QVERIFY(ot::fileTreeLines(s.file()).join(QLatin1Char('\n')).contains(QStringLiteral("|A3 renamed")));
}

// The notes workspace shows the row clicked; its layout and cards are
// stored when the program closes and come back at the next start.
void TstWiring::workspaceCardsKeptPerDatabase()
{
    int idA = -1;
    int idB = -1;
    QString file;
    {
        ot::Started s(op_CLASSIC);
        QVERIFY(s.ok);
        file = s.file();
        WspaceCardsLayout* cards = s.p.outline()->cardsLayout();
        QCOMPARE(s.p.outline()->wspaceType(), int(op_NOTES_WSPACE));
        ktTopic* a = titled("T-A");
        ktTopic* b = titled("T-B");
        idA = a->id();
        idB = b->id();
        QVERIFY(clickRow(s.p, a));
        QVERIFY(cards->isVisible());
        QCOMPARE(cards->currentCardIfAny()->item(), static_cast<ktItem*>(a));
        // Two cards side by side; the second, made current, shows T-B.
        cards->setLayoutType(2);
        cards->setCurrent(cards->cards().at(1));
        QVERIFY(clickRow(s.p, b));
        QCOMPARE(cards->cards().at(0)->item(), static_cast<ktItem*>(a));
        QCOMPARE(cards->cards().at(1)->item(), static_cast<ktItem*>(b));
        // The current card is the note editor the model works with.
        QCOMPARE(current_note_editor(), static_cast<NoteCardView*>(cards->cards().at(1)));
        // T-A selected last, in the first card: the next start selects it
        // again and shows it in the current card, the first.
        cards->setCurrent(cards->cards().at(0));
        QVERIFY(clickRow(s.p, a));
        QCOMPARE(cards->cards().at(1)->item(), static_cast<ktItem*>(b));
        s.p.stop();
        QCOMPARE(wt::configValue(file, QStringLiteral("nlayout")), 2);
        QCOMPARE(wt::configValue(file, QStringLiteral("nlayout-id-0")), idA);
        QCOMPARE(wt::configValue(file, QStringLiteral("nlayout-id-1")), idB);
        QCOMPARE(wt::configValue(file, QStringLiteral("nlayout-id-2")), -1);

        // The next start of the same data folder brings them back.
        MainWindow* w = s.p.start();
        QVERIFY(w);
        WspaceCardsLayout* again = s.p.outline()->cardsLayout();
        QCOMPARE(again->layoutType(), 2);
        QCOMPARE(again->cards().size(), 2);
        QCOMPARE(again->cards().at(0)->item()->id(), idA);
        QCOMPARE(again->cards().at(1)->item()->id(), idB);
        // Closing the database lets the cards' items go.
        QMetaObject::invokeMethod(w, "fileClose");
        QVERIFY(!again->cards().at(0)->item());
        QVERIFY(!again->cards().at(1)->item());
    }
}

// The File menu's imports place their topic where the outline window
// places a new item: after the selected row in its topic, or at the end of
// the outline root without a selection.
void TstWiring::importsGoWhereTheOutlinePlacesThem()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    const QString folder = wt::pictureFolder(s.p.root, QStringLiteral("Holiday"), 2);
    QVERIFY(!folder.isEmpty());
    ktTopic* a = titled("T-A");
    QVERIFY(clickRow(s.p, titled("A2")));
    s.p.prompter.answerText(folder);
    menuAction(s.w, QStringLiteral("&File"), QStringLiteral("Import Images Directory"))->trigger();
    QVERIFY(jd::waitForJobEnd());
    QStringList under;
    for (snc::cit* c : a->children())
        under << c->title();
    QCOMPARE(under, (QStringList{"A1", "A2", "Holiday - imported", "A3"}));

    // Another database file, with nothing selected: the end of the root.
    const QString other = s.p.root.file(QStringLiteral("other.n8d"));
    QVERIFY(QFile::copy(dbp::sample_db_path(), other));
    QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner);
    s.p.scene()->clearSelection();
    RootTopic* root = dbp::dataDB()->root();
    const int count = root->childCount();
    s.p.prompter.answerText(other);
    menuAction(s.w, QStringLiteral("&File"), QStringLiteral("Import Velmora Data"))->trigger();
    QVERIFY(jd::waitForJobEnd());
    QCOMPARE(root->childCount(), count + 1);
    QVERIFY(root->childAt(count)->title().startsWith(QStringLiteral("`Imported from ")));
    QCOMPARE(s.p.prompter.problems(), QStringList());
    s.p.stop();
    const QStringList lines = ot::fileTreeLines(s.file());
    QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("|Holiday - imported")));
}

// Files and rich text dropped onto a row of the task table become topics
// beside the task, as on any outline row; an image file does not join the
// task's album.
void TstWiring::taskTableDropsMakeTopics()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* task = titled("Paint the walls");
    QVERIFY(task && task->projectTopic());
    ktTopic* parent = task->parentTopic();
    QVERIFY(locateItemInOutline(task));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_PLAN_TABLE));
    QCOMPARE(s.w->policy(), int(op_PLAN_TABLE));
    task->ensureImagesLoaded();
    const int taskImages = int(task->images().size());
    st::DropFolder files(s.p.root.path());
    const QString text = files.textFile(QStringLiteral("supplies.txt"), "brushes\nrollers\n");
    const QString picture = files.picture(QStringLiteral("colour.png"));
    QVERIFY(!text.isEmpty() && !picture.isEmpty());
    // A point in the upper or lower half of the task's row.
    auto rowPoint = [&s](ktItem* item, double part) {
        ProtoGItem* row = s.p.scene()->findGItem(item);
        if (!row)
            return QPoint(-1, -1);
        const QRectF r = row->gItem()->sceneBoundingRect();
        return s.p.outline()->mainView()->mapFromScene(QPointF(r.center().x(), r.top() + part * r.height()));
    };
    QWidget* viewport = s.p.outline()->mainView()->viewport();

    std::unique_ptr<QMimeData> textDrag(st::fileMime({text}));
    QVERIFY(st::dragAndDrop(viewport, textDrag.get(), rowPoint(task, 0.75)));
    int at = parent->indexOfChild(task);
    auto* supplies = dynamic_cast<ktTopic*>(parent->childAt(at + 1));
    QVERIFY(supplies);
    QCOMPARE(supplies->title(), QStringLiteral("supplies"));
    QCOMPARE(supplies->firstComment()->plainText().trimmed(), QStringLiteral("brushes\nrollers"));

    std::unique_ptr<QMimeData> pictureDrag(st::fileMime({picture}));
    QTRY_VERIFY(s.p.scene()->findGItem(task));
    QVERIFY(st::dragAndDrop(viewport, pictureDrag.get(), rowPoint(task, 0.25)));
    QVERIFY(jd::waitForJobEnd());
    at = parent->indexOfChild(task);
    auto* colour = dynamic_cast<ktTopic*>(parent->childAt(at - 1));
    QVERIFY(colour);
    QCOMPARE(colour->title(), QStringLiteral("colour"));
    colour->ensureImagesLoaded();
    QTRY_COMPARE(int(colour->images().size()), 1);
    QCOMPARE(int(task->images().size()), taskImages);

    std::unique_ptr<QMimeData> html(new QMimeData);
    html->setHtml(QStringLiteral("<p>Buy <b>paint</b> first</p>"));
    QTRY_VERIFY(s.p.scene()->findGItem(task));
    QVERIFY(st::dragAndDrop(viewport, html.get(), rowPoint(task, 0.75)));
    at = parent->indexOfChild(task);
    auto* note = dynamic_cast<ktTopic*>(parent->childAt(at + 1));
    QVERIFY(note && note != supplies);
    QVERIFY(note->firstComment()->plainText().contains(QStringLiteral("Buy paint first")));

    const int supId = supplies->id();
    const int colId = colour->id();
    s.p.stop();
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT title FROM vlm_tree WHERE oid=%1").arg(supId)).toString(),
             QStringLiteral("supplies"));
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT count(*) FROM vlm_images WHERE oid=%1").arg(colId))
                 .toInt(),
             1);
}

// Image files a stopped job did not make are made by a job started when a
// database attaches.
void TstWiring::attachResumesPendingImageFiles()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    const QString folder = wt::pictureFolder(s.p.root, QStringLiteral("Trip"), 4);
    QVERIFY(!folder.isEmpty());
    s.p.scene()->clearSelection();
    // The first file in name order is no picture: the line about it stops
    // the job there, the pictures after it not reached.
    {
        QFile bad(folder + QStringLiteral("/a.png"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture");
    }
    {
        jd::CancelOnLine stop(QStringLiteral("unresolved-image"));
        s.p.prompter.answerText(folder);
        menuAction(s.w, QStringLiteral("&File"), QStringLiteral("Import Images Directory"))->trigger();
        QVERIFY(jd::waitForJobEnd());
        QCOMPARE(jd::CancelOnLine::seen() > 0, true);
    }
    QVERIFY(jd::waitForJobEnd());
    ktTopic* trip = titled("Trip - imported");
    QVERIFY(trip);
    const std::vector<ktImageAttachment*> images = jd::imagesBelow(trip);
    QCOMPARE(int(images.size()), 5);
    QCOMPARE(dbp::pendingImageFileCount(), 4);

    QMetaObject::invokeMethod(s.w, "attachGui");
    QVERIFY(dbp::isBKJobRunning());
    QVERIFY(jd::waitForJobEnd());
    QCOMPARE(dbp::pendingImageFileCount(), 0);
    for (ktImageAttachment* img : images) {
        QCOMPARE(img->imageFileExists(), !img->sourceRef().endsWith(QLatin1String("/a.png")));
        QVERIFY(!img->isDownloadPending());
    }
}

QTEST_MAIN(TstWiring)
#include "tst_wiring.moc"

// "Tags" of the View menu opens the word-group editor.
void TstWiring::tagsCommandOpensTheWordGroups()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    QAction* tags = nullptr;
    for (QAction* m : s.w->menuBar()->actions())
        for (QAction* a : m->menu() ? m->menu()->actions() : QList<QAction*>())
            if (a->text() == QStringLiteral("Tags"))
                tags = a;
    QVERIFY(tags);
    QCOMPARE(modalOpenedBy([&] { tags->trigger(); }), QStringLiteral("WordGroupEdit"));
}

// "Add Word" of the note card offers the word under the cursor to the
// new-word dialog; the word stored asks the note editors to re-tag, and a
// tag's deferred edit opens the word editor on that word. "View Tags" goes
// on to the word groups.
void TstWiring::addWordFromTheNoteCard()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    QVERIFY(clickRow(s.p, titled("A2")));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_NOTE));
    CardHolder* card = s.w->mainCard();
    NoteEdit* edit = card->noteEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("quince jam tonight"));
    QTest::keyClick(edit, Qt::Key_Home);
    NoteEdit::clearUpdateTextNotesFlag();

    QString preset;
    onModal([&preset](QWidget* modal) {
        auto* dlg = qobject_cast<WordEdit*>(modal);
        if (!dlg)
            return;
        preset = dlg->wordEdit()->text();
        QTest::keyClicks(dlg->translationEdit(), QStringLiteral("Quitte"));
        QTest::mouseClick(dlg->saveButton(), Qt::LeftButton);
    });
    QVERIFY(clickOptionTab(card, 1));
    QCOMPARE(preset, QStringLiteral("quince"));
    dbp::Word* word = dbp::dataDB()->wordsGroupManager()->defaultGroup()->findWord(QStringLiteral("quince"));
    QVERIFY(word);
    QVERIFY(NoteEdit::updateTextNotesFlag());

    // The deferred word edit of a tag: the word editor on that word.
    QString edited;
    onModal([&edited](QWidget* modal) {
        if (auto* dlg = qobject_cast<WordEdit*>(modal)) {
            edited = dlg->wordEdit()->text();
            QTest::mouseClick(dlg->cancelButton(), Qt::LeftButton);
        }
    });
    mainModel()->asyncCall(VlmModel::ac_EDIT_WORD, word->id());
    QTRY_COMPARE(edited, QStringLiteral("quince"));

    // "View Tags" instead of storing: the word groups open next.
    QString next;
    onModal([&next](QWidget* modal) {
        auto* dlg = qobject_cast<WordEdit*>(modal);
        if (!dlg || !dlg->viewTagsButton())
            return;
        onModal([&next](QWidget* groups) {
            next = QLatin1String(groups->metaObject()->className());
            QTest::keyClick(groups, Qt::Key_Escape);
        }, dlg);
        QTest::mouseClick(dlg->viewTagsButton(), Qt::LeftButton);
    });
    QVERIFY(clickOptionTab(card, 1));
    QTRY_COMPARE(next, QStringLiteral("WordGroupEdit"));
}

// The main card shows images in the album window; the main window's
// "Image Actions" toolbar is bound to that album while it shows, and its
// "Next" turns the album's image.
void TstWiring::albumViewUsesTheMainToolbar()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* a3 = titled("A3");
    const QString folder = wt::pictureFolder(s.p.root, QStringLiteral("pics"), 2);
    QVERIFY(!folder.isEmpty());
    ktImageAttachment* first = dbp::make_image_attachment(a3, folder + QStringLiteral("/p0.png"), -1);
    ktImageAttachment* second = dbp::make_image_attachment(a3, folder + QStringLiteral("/p1.png"), -1);
    QVERIFY(first && second);
    QVERIFY(a3->ensurePersistant(0, ktItem::pf_ALL));

    QToolBar* bar = s.w->noteView()->imagesToolbar();
    QVERIFY(bar);
    QCOMPARE(bar->windowTitle(), QStringLiteral("Image Actions"));
    QVERIFY(!bar->isVisible());
    s.w->openItem(a3, CardHolder::vm_ALBUM);
    CardHolder* card = s.w->mainCard();
    QCOMPARE(card->viewMode(), int(CardHolder::vm_ALBUM));
    AlbumOfImages* album = card->album();
    QVERIFY(album->isVisible());
    QVERIFY(album->preview()->isVisible());
    // The main card's album uses the main window's toolbar, not its own.
    QVERIFY(!album->toolbar());
    QVERIFY(bar->isVisible());
    auto* images = dynamic_cast<NoteImagesToolbar*>(s.w->noteView()->imagesController());
    QVERIFY(images);
    QCOMPARE(images->currentAlbum(), album);
    QCOMPARE(album->currentImage(), first);
    QVERIFY(ot::clickTool(bar, QStringLiteral("Next")));
    QCOMPARE(album->currentImage(), second);
    QCOMPARE(card->preview()->image(), second);

    // The note view unbinds and hides it.
    QVERIFY(wt::clickTab(card->optionTabs(), CardHolder::vm_NOTE));
    QVERIFY(!bar->isVisible());
    QVERIFY(!images->currentAlbum());

    // A workspace card shows the album with its own toolbar once the user
    // works in it; the main window's stays hidden.
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_CLASSIC));
    QCOMPARE(s.p.outline()->wspaceType(), int(op_NOTES_WSPACE));
    QVERIFY(clickRow(s.p, a3));
    CardHolder* wcard = s.p.outline()->cardsLayout()->currentCardIfAny();
    QVERIFY(wcard && wcard != card);
    QCOMPARE(wcard->item(), static_cast<ktItem*>(a3));
    QCOMPARE(wcard->viewMode(), int(CardHolder::vm_ALBUM));
    QVERIFY(wcard->preview()->isVisible());
    QTest::mouseClick(wcard->preview(), Qt::LeftButton);
    QVERIFY(wcard->album()->toolbar());
    QTRY_VERIFY(wcard->album()->toolbar()->toolBar()->isVisible());
    QCOMPARE(wcard->album()->toolbar()->currentAlbum(), wcard->album());
    QVERIFY(!bar->isVisible());
}

namespace {

// Runs one statement on a database file that is not open.
bool execOnFile(const QString& path, const QString& sql)
{
    bool ok = false;
    {
        QSqlDatabase c;
        const QString name = QStringLiteral("wiring-exec");
        ok = dbp::openConnection(c, name, path) && QSqlQuery(c).exec(sql);
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    return ok;
}

// The colour the album's preview shows near its top left corner, where it
// draws the picture.
QColor shownColour(QWidget* w)
{
    const QImage shot = w->grab().toImage();
    return shot.width() < 20 || shot.height() < 20 ? QColor() : shot.pixelColor(20, 20);
}

bool nearColour(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
}

} // namespace

// The template selection as the program runs it: the templates read by the
// program's own import under a detached topic, the picked topic copied
// through the insert dialog into the outline and the file; the template
// file untouched.
void TstWiring::templateSelectionPlacesACopy()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    Templates templates;
    QVERIFY(templates.ok);
    templates.keep();
    QVERIFY(clickRow(s.p, titled("A1")));

    const TemplatePick pick = placeFromTemplates(s, QStringLiteral("Getting started"), QStringLiteral("Getting started"));
    QCOMPARE(pick.seen, (QStringList{"SelectTemplate", "InsertNewItemDlg"}));
    QCOMPARE(pick.rows.mid(0, 2), (QStringList{"Welcome to Velmora Organizer", "Getting started"}));
    QVERIFY(pick.picked);
    QVERIFY2(s.p.prompter.asked().isEmpty(), qPrintable(s.p.prompter.last().kind + ": " + s.p.prompter.last().text));

    // The copy sits after A1, expanded, with the template's subtree.
    ktTopic* a = titled("T-A");
    QCOMPARE(a->childCount(), 4);
    auto* copy = dynamic_cast<ktTopic*>(a->childAt(1));
    QVERIFY(copy);
    QCOMPARE(copy->title(), QStringLiteral("Getting started"));
    QVERIFY(copy->isExpanded());
    QVERIFY(copy->id() != -1);
    const QStringList below = ot::treeLines(copy);
    QVERIFY(below.join('\n').contains(QStringLiteral("|To-dos")));
    QVERIFY(below.join('\n').contains(QStringLiteral("|Renew the passport")));
    s.p.stop();
    const QStringList lines = ot::fileTreeLines(s.file());
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^1\\|.*\\|Getting started$"))).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("|Renew the passport")).size(), 2);
    QVERIFY(templates.unchanged());
}

// A template topic with pictures: the copy placed in the outline gets image
// files of its own, made from the templates' media folder, so its album
// opens whole after the program starts again. An image whose picture the
// templates lack is left out of the copy, not stored without its file.
void TstWiring::templatePicturesComeWithTheCopy()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    Templates templates;
    QVERIFY(templates.ok);
    const int oid = vlmtest::readFile(templates.file,
                                      QStringLiteral("SELECT oid FROM vlm_tree WHERE title='Words'")).toInt();
    QVERIFY(oid > 0);
    QCOMPARE(vlmtest::readFile(templates.file, QStringLiteral("SELECT count(*) FROM vlm_images WHERE oid=%1").arg(oid))
                 .toInt(),
             0);
    // Two pictures in the templates' media folder, one named but missing.
    const QList<QColor> colours{QColor(200, 40, 40), QColor(40, 160, 60)};
    const QStringList names{"harbour.png", "gone.png", "hills.png"};
    for (int i = 0; i < names.size(); ++i) {
        if (names[i] != QLatin1String("gone.png"))
            QVERIFY(vlmtest::writePicture(templates.install.filePath(QStringLiteral("mp/%1/%2").arg(oid).arg(names[i])),
                                          320, 240, colours[i == 0 ? 0 : 1]));
        QVERIFY(execOnFile(templates.file,
                                  QStringLiteral("INSERT INTO vlm_images(oid, imindex, file_name, source_ref, syid, "
                                                 "mdc, mvc, mod_time) VALUES(%1, %2, '%3', '', 'tpl-%2', 1, 1, 0)")
                                      .arg(oid)
                                      .arg((i + 1) * 1000)
                                      .arg(names[i])));
    }
    templates.keep();
    QVERIFY(clickRow(s.p, titled("A1")));

    vlmtest::MessageCapture log;
    const TemplatePick pick = placeFromTemplates(s, QStringLiteral("Words"), QStringLiteral("Our trip"));
    QVERIFY(pick.picked);
    QCOMPARE(pick.seen, (QStringList{"SelectTemplate", "InsertNewItemDlg"}));
    QVERIFY(jd::waitForJobEnd());
    QVERIFY(log.contains(QStringLiteral("image 'gone.png' of 'Words' left out, its picture is missing")));
    ktTopic* copy = titled("Our trip");
    QVERIFY(copy);
    const int copyId = copy->id();
    QVERIFY(copyId > 0);
    copy->ensureImagesLoaded();
    QCOMPARE(int(copy->images().size()), 2);
    for (snc::image* i : copy->images()) {
        auto* img = static_cast<ktImageAttachment*>(i);
        QVERIFY2(img->imageFileExists(), qPrintable(img->fileName()));
        QVERIFY(QFileInfo::exists(img->thumbnailPath1()));
        QVERIFY(!img->isDownloadPending());
    }
    s.p.stop();
    QVERIFY(templates.unchanged());
    QCOMPARE(vlmtest::readFile(s.file(), QStringLiteral("SELECT group_concat(file_name, ' ') FROM vlm_images WHERE "
                                                        "oid=%1 ORDER BY imindex")
                                             .arg(copyId))
                 .toString(),
             QStringLiteral("harbour.png hills.png"));

    // The next start: the album of the copy shows each picture.
    MainWindow* w = s.p.start();
    QVERIFY(w);
    auto* again = dynamic_cast<ktTopic*>(dbp::topicByOid(copyId));
    QVERIFY(again);
    w->openItem(again, CardHolder::vm_ALBUM);
    CardHolder* card = w->mainCard();
    QCOMPARE(card->viewMode(), int(CardHolder::vm_ALBUM));
    AlbumOfImages* album = card->album();
    QVERIFY(album->preview()->isVisible());
    QToolBar* bar = w->noteView()->imagesToolbar();
    QStringList shown;
    for (int i = 0; i < 2; ++i) {
        ktImageAttachment* img = album->currentImage();
        QVERIFY(img);
        shown << img->fileName();
        QVERIFY(img->imageFileExists());
        if (!qEnvironmentVariableIsEmpty("VLM_SHOTS_DIR"))
            w->grab().save(qEnvironmentVariable("VLM_SHOTS_DIR") + QStringLiteral("/template-album-%1.png").arg(i));
        QTRY_VERIFY2(nearColour(shownColour(album->preview()), colours[i]),
                     qPrintable(shownColour(album->preview()).name()));
        if (i == 0)
            QVERIFY(ot::clickTool(bar, QStringLiteral("Next")));
    }
    QCOMPARE(shown, (QStringList{"harbour.png", "hills.png"}));
}

void TstWiring::templateOfAProjectIsAProject_data()
{
    QTest::addColumn<bool>("nested");
    QTest::newRow("the project itself") << false;
    QTest::newRow("a topic holding the project") << true;
}

// A project picked from the templates, or under the topic picked, comes in
// as a project of the database: its root (start, budget), the tasks' values
// and the links between them, in the project list the plan views use and in
// the file read afresh; the outline's invariants hold.
void TstWiring::templateOfAProjectIsAProject()
{
    QFETCH(bool, nested);
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    Templates templates;
    QVERIFY(templates.ok);
    if (nested)
        QVERIFY(execOnFile(templates.file, QStringLiteral("UPDATE vlm_tree SET pid=(SELECT oid FROM vlm_tree WHERE "
                                                          "title='Words') WHERE title='Kitchen renovation'")));
    templates.keep();
    ktTopic* kitchen = titled("Kitchen renovation");
    QVERIFY(kitchen);
    const QStringList plan = ot::planOf(kitchen);
    QVERIFY2(plan.size() > 2 && plan.join(QLatin1Char(' ')).contains(QLatin1String("after Plan")),
             qPrintable(plan.join('\n')));
    QVERIFY(clickRow(s.p, titled("A1")));

    vlmtest::MessageCapture log;
    const TemplatePick pick = placeFromTemplates(s, nested ? QStringLiteral("Words") : QStringLiteral("Kitchen renovation"),
                                                 QStringLiteral("Bathroom"));
    QVERIFY(pick.picked);
    QCOMPARE(pick.seen, (QStringList{"SelectTemplate", "InsertNewItemDlg"}));
    ktTopic* placed = titled("Bathroom");
    QVERIFY(placed && placed->id() > 0);
    ktTopic* copy = nested && placed->childCount() == 1 ? ktTopic::of(placed->childItemAt(0)) : placed;
    QVERIFY(copy && copy->id() > 0);
    QCOMPARE(ot::planOf(copy), plan);
    QVERIFY(copy->isProjectMember());
    QVERIFY(dbp::dataDB()->projectManager()->findProject(copy));
    QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());

    // Its plan, as the user opens it.
    QTRY_VERIFY(s.p.scene()->findGItem(copy));
    QVERIFY(clickRow(s.p, copy));
    QVERIFY(wt::clickTab(s.w->mainTabs(), op_PLAN_TABLE));
    QTRY_COMPARE(s.w->policy(), int(op_PLAN_TABLE));
    QVERIFY(!log.contains(QStringLiteral("expected project root")));

    const int copyId = copy->id();
    s.p.stop();
    QVERIFY(templates.unchanged());
    ot::FreshLoad file(s.file());
    QVERIFY(file.ok);
    ktTopic* stored = file.topic(QStringLiteral("Bathroom"));
    if (nested && stored && stored->childCount() == 1)
        stored = ktTopic::of(stored->childItemAt(0));
    QVERIFY(stored && stored->id() == copyId);
    QCOMPARE(ot::planOf(stored), plan);
    QCOMPARE(vlmtest::outlineInvariantFaults(file.db), QStringList());
}

// The file refuses the copy of a project template: nothing of it stays in
// memory or in the project list, the file is as it was, and the user is told.
void TstWiring::templateRefusedByTheFileLeavesNoProject()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    Templates templates;
    QVERIFY(templates.ok);
    templates.keep();
    QVERIFY(clickRow(s.p, titled("A1")));
    const int projects = dbp::dataDB()->projectManager()->projectCount();
    const QStringList before = ot::fileTreeLines(s.file());
    const int asked = s.p.prompter.asked().size();
    {
        vlmtest::RefusedCommits refused(s.file());
        QVERIFY(refused.isHeld());
        const TemplatePick pick = placeFromTemplates(s, QStringLiteral("Kitchen renovation"), QStringLiteral("Bathroom"));
        QVERIFY(pick.picked);
        QCOMPARE(pick.seen, (QStringList{"SelectTemplate", "InsertNewItemDlg"}));
    }
    QVERIFY(s.p.prompter.asked().size() > asked);
    QVERIFY(!titled("Bathroom"));
    QCOMPARE(dbp::dataDB()->projectManager()->projectCount(), projects);
    QCOMPARE(vlmtest::outlineInvariantFaults(*dbp::dataDB()), QStringList());
    QCOMPARE(ot::treeLines(dbp::dataDB()->root()), ot::fileTreeLines(s.file()));
    s.p.stop();
    QCOMPARE(ot::fileTreeLines(s.file()), before);
    QVERIFY(templates.unchanged());
    ot::FreshLoad file(s.file());
    QVERIFY(file.ok);
    QVERIFY(!file.topic(QStringLiteral("Bathroom")));
    QCOMPARE(vlmtest::outlineInvariantFaults(file.db), QStringList());
}

// The workspace of the outline window asks the outline window itself: the
// workspace menu's entries switch through its commands, a collapsed pane
// gets its start sizes back, a graph configuration chosen brings the window
// title up to date, and the graph options open over the project shown.
void TstWiring::workspaceAnswersThroughTheOutlineWindow()
{
    ot::Started s(op_CLASSIC);
    QVERIFY(s.ok);
    ktTopic* project = titled("Kitchen renovation");
    QVERIFY(clickRow(s.p, project));
    s.w->setMainPolicy(op_PLAN_TABLE);
    QCOMPARE(s.w->policy(), int(op_PLAN_TABLE));
    OutlineWorkspace* ws = s.p.outline()->workspace();
    QCOMPARE(ws->wspaceType(), int(op_PLAN_GANTT));

    // The menu's "WBS graph" runs the outline window's toggleProjectWBS.
    QStringList checked;
    ws->menuRunner = [&checked](QMenu* menu) {
        for (QAction* a : menu->actions())
            if (a->isChecked())
                checked << a->text();
        for (QAction* a : menu->actions())
            if (a->text() == QLatin1String("WBS graph - Work Break Structure"))
                a->trigger();
    };
    ws->offerWspaceSelectionMenu();
    QCOMPARE(checked, QStringList{"Plan View (Gantt chart)"});
    QCOMPARE(ws->wspaceType(), int(op_PLAN_WBS));
    QCOMPARE(s.p.outline()->projectScene()->policy(), int(op_PLAN_WBS));

    // A pane collapsed by the user comes back at its start sizes.
    QSplitter* splitter = s.p.outline()->splitter();
    ws->workspacePane()->setEnabled(false);
    splitter->setSizes({splitter->width(), 0});
    QCOMPARE(ws->workspacePane()->width(), 0);
    ws->switchWspaceType(op_PLAN_CPM);
    QVERIFY(ws->workspacePane()->isVisible());
    QVERIFY2(splitter->sizes().value(1) >= 150, qPrintable(QString::number(splitter->sizes().value(1))));

    // A configuration chosen: stored on the project, the title refreshed.
    s.w->setWindowTitle(QStringLiteral("stale"));
    QAction choice(nullptr);
    choice.setData(6);
    QObject::connect(&choice, &QAction::triggered, ws, &OutlineWorkspace::selectGraphType);
    choice.trigger();
    QCOMPARE(project->gconfig(), 6);
    QCOMPARE(s.w->windowTitle(), dbp::appOrganizationName() + QStringLiteral("-Kitchen renovation"));

    // The graph options over the project shown.
    QString type;
    vlmtest::whenModal<GraphOptionsPopup>([&type](GraphOptionsPopup* popup) {
        type = popup->graphTypeCombo() ? popup->graphTypeCombo()->currentText() : QString();
        vlmtest::clickButton(popup, QStringLiteral("Cancel"));
    });
    QMetaObject::invokeMethod(ws, "graphOptions");
    QCOMPARE(type, dbp::dataDB()->graphConfigManager()->findConfig(6)->title());
}
