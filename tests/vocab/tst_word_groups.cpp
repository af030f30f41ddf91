// The word-group editor on a shown dialog, driven through its toolbar, its
// group menu, its group box and its word list with real events: groups
// created, renamed and deleted, styles stored by OK and by switching
// groups (not by Cancel), words edited, removed and spoken, and the
// questionnaire offered only in support mode. Changes are read back from
// the file after reopening it.
#include "vocabfixture.h"

#include "editors/word-edit.h"
#include "editors/word-group-edit.h"
#include "editors/text-tag-panel.h"
#include "editors/text-tags.h"
#include "editors/word-questionnaire.h"
#include "scene/outline-scene-base.h"
#include "scene/outline-view.h"
#include "scene/proto-gitem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QGraphicsItem>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

using namespace voc;

namespace {

// Shows the group editor without running it modally and drives it by events. It takes its groups
// from the open database, so a VocabDb has to exist first. Tests that read the file back keep the
// Editor in an inner block, so it is gone before the file is reopened.
struct Editor {
    Editor()
    {
        // A window that never appears ends the program. QVERIFY would only leave this constructor
        // and let the test click into nothing.
        dlg.show();
        if (!QTest::qWaitForWindowExposed(&dlg))
            qFatal("editor not shown");
    }
    WordGroupEdit dlg;

    // Clicks the button the toolbar made for the action instead of triggering the action, so a
    // missing button fails the test. A failed QVERIFY returns from this helper only; the calling
    // test goes on and meets its own checks.
    void trigger(QAction* a)
    {
        QWidget* w = dlg.toolBar()->widgetForAction(a);
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton);
    }
    void groupMenu(const QString& entry, QStringList* entries = nullptr)
    {
        // The choice is armed before the click, because the click is what opens the menu. A list
        // passed as the second argument receives the texts of the menu's entries.
        chooseMenuEntry(entry, entries);
        trigger(dlg.groupAction());
    }
    QStringList groupBoxTexts() const
    {
        QStringList out;
        for (int i = 0; i < dlg.groupBox()->count(); ++i)
            out << dlg.groupBox()->itemText(i);
        return out;
    }
    // The words of the rows shown, top to bottom.
    QStringList listedWords() const
    {
        // Rows are read from their position in the scene and not from the order of the tags, so a
        // row drawn in the wrong place is noticed. Tags without a row are skipped.
        QList<QPair<double, QString>> rows;
        for (TextTag* t : dlg.tags())
            if (ProtoGItem* row = dlg.wordScene()->findGItem(t))
                rows << qMakePair(row->gItem()->scenePos().y(), static_cast<KWordTag*>(t)->word()->text());
        // Pairs compare by their first part, so this sorts by height, the smallest y at the top.
        std::sort(rows.begin(), rows.end());
        QStringList out;
        for (const auto& r : rows)
            out << r.second;
        return out;
    }
    // Clicks the row of the word in the list.
    void clickWord(const QString& text)
    {
        for (TextTag* t : dlg.tags()) {
            auto* tag = dynamic_cast<KWordTag*>(t);
            if (!tag || tag->word()->text() != text)
                continue;
            // The first row with this text is clicked. The centre of the item is mapped to the
            // scene and then to the view, and the click goes to the viewport, which receives the
            // mouse events of a scroll area. Nothing scrolls here, so the row has to be in the
            // visible part.
            ProtoGItem* row = dlg.wordScene()->findGItem(t);
            QVERIFY(row);
            QGraphicsItem* g = row->gItem();
            const QPoint p = dlg.wordView()->mapFromScene(g->mapToScene(g->boundingRect().center()));
            QTest::mouseClick(dlg.wordView()->viewport(), Qt::LeftButton, {}, p);
            return;
        }
        QFAIL("word not listed");
    }
    void selectGroup(const QString& title)
    {
        // The search is exact and case sensitive. Setting the index has the editor react as to a
        // user's choice, but only if the index changes; selecting the group already shown does
        // nothing.
        const int i = dlg.groupBox()->findText(title);
        QVERIFY(i >= 0);
        dlg.groupBox()->setCurrentIndex(i);
    }
};

// Turns the toolbar into a list of words that a data row can state in full, order included. Check
// box, group box and buttons are told apart by their widget class; a button without text is the
// speaker, and any other widget counts as the spacer.
QStringList toolbarEntries(QToolBar* tb)
{
    QStringList out;
    for (QAction* a : tb->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("|");
        else if (QWidget* w = tb->widgetForAction(a)) {
            if (qobject_cast<QCheckBox*>(w))
                out << QStringLiteral("[check]");
            else if (qobject_cast<QComboBox*>(w))
                out << QStringLiteral("[groups]");
            else if (qobject_cast<QToolButton*>(w))
                out << (a->text().isEmpty() ? QStringLiteral("[speaker]") : a->text());
            else
                out << QStringLiteral("[spacer]");
        }
    }
    return out;
}

} // namespace

class TstWordGroups : public QObject {
    Q_OBJECT
private slots:
    // Both settings outlive a test: the questionnaire test raises the support level to 1, and the
    // editor's current group depends on the stored id.
    void init()
    {
        AppSettings::setCurrWordGroupId(-1);
        AppSettings::setSupportLevel(0);
    }
    void toolbar_data();
    void toolbar();
    void createRenameDelete();
    void deleteAsksMoreForLargerGroups();
    void deletingTheLastGroupRecreatesDefault();
    void stylesStoredByOkAndSwitchNotCancel();
    void okWithoutChangeLeavesNotes();
    void wordsEditedRemovedSpoken();
    void rowsAreVocabularyTags();
    void questionnaireOnlyInSupportMode();
};

// Without a voice the speaker goes together with the spacer in front of it, which leaves 10 of the
// 12 entries; the others keep their order.
void TstWordGroups::toolbar_data()
{
    QTest::addColumn<bool>("speech");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("speech") << true
                            << QStringList{"Bold", "Italic", "Underline", "Color...", "|", "[check]", "Edit",
                                           "Remove", "[spacer]", "[speaker]", "[groups]", "Group"};
    QTest::newRow("no speech") << false
                               << QStringList{"Bold", "Italic", "Underline", "Color...", "|", "[check]", "Edit",
                                              "Remove", "[groups]", "Group"};
}

void TstWordGroups::toolbar()
{
    QFETCH(bool, speech);
    QFETCH(QStringList, entries);
    VocabDb d;
    // Comes before the editor, whose toolbar is compared right after it is built and differs by
    // whether a voice was found.
    Speech s(speech);
    Editor e;
    QCOMPARE(toolbarEntries(e.dlg.toolBar()), entries);
    // Nothing falls into the toolbar's overflow at the dialog's width.
    for (QAction* a : e.dlg.toolBar()->actions())
        if (QWidget* w = e.dlg.toolBar()->widgetForAction(a))
            QVERIFY2(w->isVisible(), qPrintable(a->text()));
    QCOMPARE(e.dlg.size(), QSize(500, 600));
    QVERIFY(e.dlg.boldAction()->isCheckable());
    QVERIFY(!e.dlg.groupAction()->isCheckable());
    // With no group id stored, the editor opens on the default group.
    QCOMPARE(e.dlg.currentGroupId(), d.defaultGroup()->id());
}

// Every answer is queued before the menu entry that asks for it, and used up in that order. The
// counts at the end show that no question went unanswered and no answer was left over, so an
// additional or a missing question fails the test too.
void TstWordGroups::createRenameDelete()
{
    VocabDb d;
    VocabServices services;
    vlmtest::ScriptedPrompter prompter;
    const QString def = d.defaultGroup()->title();
    {
        Editor e;
        // Create: the default answer is offered; the new group is listed,
        // not selected.
        prompter.answerText(QStringLiteral("  Travel "));
        // The answer was typed as "  Travel ", and the group box lists "Travel": names are
        // trimmed.
        e.groupMenu(QStringLiteral("Create Group"));
        QCOMPARE(prompter.last().text, QStringLiteral("Tag Group Name"));
        QCOMPARE(prompter.last().entries, QStringList{QStringLiteral("My Keywords")});
        QVERIFY(prompter.last().selectAll);
        QCOMPARE(e.groupBoxTexts(), QStringList({def, QStringLiteral("Travel")}));
        QCOMPARE(e.dlg.groupBox()->currentText(), def);

        // A second group of that name is refused.
        prompter.answerText(QStringLiteral("travel"));
        // "travel" differs from the existing title in case only and is still refused, so names are
        // compared without regard to case.
        e.groupMenu(QStringLiteral("Create Group"));
        QCOMPARE(prompter.last().text, QStringLiteral("Tag Group with given name already exists 'travel'"));

        // Rename the current group; its own name is taken already.
        e.selectGroup(QStringLiteral("Travel"));
        prompter.answerText(QStringLiteral("Travel"));
        e.groupMenu(QStringLiteral("Rename Group"));
        QCOMPARE(prompter.last().text, QStringLiteral("Group with the name already exists: 'Travel'"));
        // Another group's name in other letters is taken too; the case of
        // its own name is the group's to change.
        prompter.answerText(def.toUpper());
        e.groupMenu(QStringLiteral("Rename Group"));
        QCOMPARE(prompter.last().text, QStringLiteral("Group with the name already exists: '%1'").arg(def.toUpper()));
        prompter.answerText(QStringLiteral("TRAVEL"));
        e.groupMenu(QStringLiteral("Rename Group"));
        // The last thing asked is the edit box itself. A refusal would have put a message after
        // it, so this shows that changing only the case of the group's own title goes through.
        QCOMPARE(prompter.last().kind, QStringLiteral("edit"));
        QCOMPARE(e.groupBoxTexts(), QStringList({def, QStringLiteral("TRAVEL")}));
        prompter.answerText(QStringLiteral("Journeys"));
        e.groupMenu(QStringLiteral("Rename Group"));
        // The rename box offers the present title, already in its new spelling.
        QCOMPARE(prompter.asked().at(prompter.asked().size() - 1).entries, QStringList{QStringLiteral("TRAVEL")});
        QCOMPARE(e.groupBoxTexts(), QStringList({def, QStringLiteral("Journeys")}));

        // An empty group goes after one question.
        prompter.answerText(QStringLiteral("Spare"));
        e.groupMenu(QStringLiteral("Create Group"));
        // Rename and delete act on the group shown in the box, and a new group is not selected by
        // itself, so it has to be chosen first.
        e.selectGroup(QStringLiteral("Spare"));
        prompter.answer(dbp::Prompter::Yes);
        e.groupMenu(QStringLiteral("Delete Group"));
        QCOMPARE(prompter.last().text, QStringLiteral("Are you sure you want to delete group 'Spare'?"));
        QCOMPARE(e.groupBoxTexts(), QStringList({def, QStringLiteral("Journeys")}));
        // After a deletion the editor falls back to the first group, and the current id follows
        // the box.
        QCOMPARE(e.dlg.groupBox()->currentIndex(), 0);
        QCOMPARE(e.dlg.currentGroupId(), d.group(def)->id());
    }
    QVERIFY(prompter.problems().isEmpty());
    QCOMPARE(prompter.pendingAnswers(), 0);
    QVERIFY(d.db.reopen());
    QStringList names;
    // The stored lines begin with the title, followed by style, colour and active flag. Only the
    // title matters here.
    for (const QString& g : storedGroups())
        names << g.section(QLatin1Char('|'), 0, 0);
    QCOMPARE(names, QStringList({def, QStringLiteral("Journeys")}));
}

// The number of questions depends on the number of words: a group of two needs a Yes and a second
// choice, a group of one just the Yes.
void TstWordGroups::deleteAsksMoreForLargerGroups()
{
    VocabDb d;
    VocabServices services;
    dbp::WordGroup* one = d.words()->createGroup(QStringLiteral("One"));
    d.word(one, QStringLiteral("a"));
    dbp::WordGroup* two = d.words()->createGroup(QStringLiteral("Two"));
    d.word(two, QStringLiteral("b"));
    d.word(two, QStringLiteral("c"));
    vlmtest::ScriptedPrompter prompter;
    {
        Editor e;
        // Two words: the choice box too; "Cancel" keeps the group.
        e.selectGroup(QStringLiteral("Two"));
        // Two answers for two boxes, in the order they appear: Yes to the question, then entry 0
        // of the choice, "Cancel".
        prompter.answer(dbp::Prompter::Yes).answerIndex(0);
        e.groupMenu(QStringLiteral("Delete Group"));
        // The choice box came last, so the question before it is the second entry from the end.
        QCOMPARE(prompter.asked().at(prompter.asked().size() - 2).text,
                 QStringLiteral("Are you sure you want to delete group 'Two'? The group is not empty it contains '2' "
                                "word(s) and they all will be DELETED as well."));
        QCOMPARE(prompter.last().kind, QStringLiteral("choice"));
        QCOMPARE(prompter.last().text, QStringLiteral("Please confirm removing group"));
        QCOMPARE(prompter.last().entries,
                 QStringList({QStringLiteral("Cancel"), QStringLiteral("Remove Group 'Two' with 2 words")}));
        // "Cancel" is preselected, so confirming without a look does not delete the group.
        QCOMPARE(prompter.last().current, 0);
        QVERIFY(e.groupBoxTexts().contains(QStringLiteral("Two")));
        QCOMPARE(e.listedWords(), QStringList({"b", "c"}));
        // The second choice removes it with its words.
        prompter.answer(dbp::Prompter::Yes).answerIndex(1);
        e.groupMenu(QStringLiteral("Delete Group"));
        QVERIFY(!e.groupBoxTexts().contains(QStringLiteral("Two")));
        // One word: asked once.
        e.selectGroup(QStringLiteral("One"));
        // Remembered so that the comparison after the deletion shows that no further choice box
        // appeared, whatever was asked before.
        const int choices = prompter.count(QStringLiteral("choice"));
        prompter.answer(dbp::Prompter::Yes);
        e.groupMenu(QStringLiteral("Delete Group"));
        QCOMPARE(prompter.count(QStringLiteral("choice")), choices);
        QVERIFY(!e.groupBoxTexts().contains(QStringLiteral("One")));
    }
    QCOMPARE(prompter.pendingAnswers(), 0);
    QVERIFY(d.db.reopen());
    // Only the default group is left, and the words of the deleted groups went with them.
    QCOMPARE(storedGroups().size(), 1);
    QVERIFY(storedWords().isEmpty());
}

// The editor is never left without a group: deleting the only one creates a default group again,
// with the same title but without the old word. The test holds the title as a copy, since the
// group itself is gone.
void TstWordGroups::deletingTheLastGroupRecreatesDefault()
{
    VocabDb d;
    VocabServices services;
    const QString def = d.defaultGroup()->title();
    d.word(d.defaultGroup(), QStringLiteral("a"));
    vlmtest::ScriptedPrompter prompter;
    {
        Editor e;
        prompter.answer(dbp::Prompter::Yes);
        e.groupMenu(QStringLiteral("Delete Group"));
        QCOMPARE(e.groupBoxTexts(), QStringList{def});
        QCOMPARE(e.dlg.groupBox()->currentIndex(), 0);
        // The editor must have moved on to the new group's id and not kept that of the deleted
        // one.
        QCOMPARE(e.dlg.currentGroupId(), d.words()->groupAt(0)->id());
        QVERIFY(e.listedWords().isEmpty());
    }
    QVERIFY(d.db.reopen());
    QCOMPARE(storedGroups().size(), 1);
    QVERIFY(storedWords().isEmpty());
}

void TstWordGroups::stylesStoredByOkAndSwitchNotCancel()
{
    VocabDb d;
    VocabServices services;
    dbp::WordGroup* travel = d.words()->createGroup(QStringLiteral("Travel"));
    // Both groups start from the same plain style in black, so whatever the file shows at the end
    // comes from the clicks below.
    d.defaultGroup()->setStyle(false, false, false, QColor(Qt::black));
    travel->setStyle(false, false, false, QColor(Qt::black));
    const QString def = d.defaultGroup()->title();
    QColor next(Qt::red);
    // Takes the place of the colour dialog, which would block the test. The variable is captured
    // by reference, so changing it later changes the next colour chosen.
    WordGroupEdit::setColorChooser([&next](const QColor&, QWidget*) { return next; });
    // The chooser refers to a local variable. A failed check returns early, and the guard then
    // removes the chooser before a later test could call it.
    const auto unchoose = qScopeGuard([] { WordGroupEdit::setColorChooser({}); });
    {
        // Colour changed, then Cancel: nothing stored, notes left alone.
        Editor e;
        e.trigger(e.dlg.colorAction());
        QCOMPARE(e.dlg.currentColor(), QColor(Qt::red));
        QVERIFY(e.dlg.isStyleChanged());
        e.trigger(e.dlg.boldAction());
        click(e.dlg.cancelButton());
        QVERIFY(!e.dlg.isAccepted());
        QVERIFY(!e.dlg.isVisible());
    }
    // Checked after the editor is destroyed, so a refresh asked for while closing would be counted
    // as well.
    QCOMPARE(services.count(QStringLiteral("refreshAlbumViews")), 0);
    {
        // Switching groups stores the style of the group left.
        Editor e;
        next = QColor(Qt::blue);
        e.trigger(e.dlg.colorAction());
        e.trigger(e.dlg.italicAction());
        click(e.dlg.activeBox());
        // Leaving the default group stores its italic style, its blue and the cleared active box.
        // The buttons then show the style of "Travel", and the change flag starts afresh.
        e.selectGroup(QStringLiteral("Travel"));
        QVERIFY(!e.dlg.isStyleChanged());
        QVERIFY(!e.dlg.italicAction()->isChecked());
        // OK stores the style of the group shown.
        e.trigger(e.dlg.underlineAction());
        click(e.dlg.okButton());
        QVERIFY(e.dlg.isAccepted());
    }
    // Two groups were changed, one by switching and one by OK, but the notes are rebuilt just
    // once, when the editor closes.
    QCOMPARE(services.calls.filter(QStringLiteral("refreshAlbumViews")),
             QStringList{QStringLiteral("refreshAlbumViews(1,0)")});
    WordGroupEdit::setColorChooser({});
    QVERIFY(d.db.reopen());
    // The default group has 2 from the click on Italic, blue, and 0 for the box clicked off.
    // "Travel" has 4 from Underline and keeps black and 1. Red and bold from the cancelled editor
    // appear nowhere.
    QCOMPARE(storedGroups(), QStringList({def + QStringLiteral("|2|#0000ff|0"), QStringLiteral("Travel|4|#000000|1")}));
}

void TstWordGroups::okWithoutChangeLeavesNotes()
{
    VocabDb d;
    VocabServices services;
    // Set to inactive so that the check box has to show the stored state. OK without a click then
    // counts as no change, and the notes are not refreshed.
    d.defaultGroup()->setActive(false);
    {
        Editor e;
        QVERIFY(!e.dlg.activeBox()->isChecked());
        click(e.dlg.okButton());
        QVERIFY(e.dlg.isAccepted());
    }
    QCOMPARE(services.count(QStringLiteral("refreshAlbumViews")), 0);
    // Through the entry point: closed by OK.
    whenModal<WordGroupEdit>([](WordGroupEdit* dlg) { click(dlg->okButton()); });
    // The entry point blocks until the armed handler closes the editor, and returns true for OK
    // and false for Cancel. Each call needs a handler of its own, armed before it.
    QVERIFY(runWordGroupEdit());
    whenModal<WordGroupEdit>([](WordGroupEdit* dlg) { click(dlg->cancelButton()); });
    QVERIFY(!runWordGroupEdit());
}

void TstWordGroups::wordsEditedRemovedSpoken()
{
    VocabDb d;
    VocabServices services;
    Speech speech;
    dbp::WordGroup* g = d.defaultGroup();
    // Added out of order, so that the list can only match the expected order by sorting.
    d.word(g, QStringLiteral("zebra"));
    d.word(g, QStringLiteral("Apfel"), QStringLiteral("apple"));
    d.word(g, QStringLiteral("birne"));
    const QString def = g->title();
    vlmtest::ScriptedPrompter prompter;
    {
        Editor e;
        QCOMPARE(e.listedWords(), QStringList({"Apfel", "birne", "zebra"}));
        // Nothing selected: notices.
        e.trigger(e.dlg.editAction());
        QCOMPARE(prompter.last().text, QStringLiteral("Select line to edit"));
        e.trigger(e.dlg.removeAction());
        QCOMPARE(prompter.last().text, QStringLiteral("Select line to remove"));
        e.trigger(e.dlg.speakAction());
        // Speaking without a selection is silently ignored, while edit and remove show a notice.
        QVERIFY(speech.kit.told.isEmpty());

        e.clickWord(QStringLiteral("birne"));
        QCOMPARE(e.dlg.selectedWord()->text(), QStringLiteral("birne"));
        e.trigger(e.dlg.speakAction());
        QCOMPARE(speech.kit.told, QStringList{QStringLiteral("birne")});

        // Armed before the edit action is clicked, since the click opens the modal word editor and
        // returns only after it has closed.
        whenModal<WordEdit>([](WordEdit* w) {
            QCOMPARE(w->wordEdit()->text(), QStringLiteral("birne"));
            // The selection makes the typed word replace the old one. The translation edit is
            // empty for this word, so there typing is enough.
            w->wordEdit()->selectAll();
            QTest::keyClicks(w->wordEdit(), QStringLiteral("Birne"));
            QTest::keyClicks(w->translationEdit(), QStringLiteral("pear"));
            click(w->saveButton());
        });
        e.trigger(e.dlg.editAction());
        QCOMPARE(e.listedWords(), QStringList({"Apfel", "Birne", "zebra"}));
        // Set by the saved word. It is what makes the editor refresh the notes later, even when it
        // is closed by Cancel.
        QVERIFY(e.dlg.isRefreshNotes());

        e.clickWord(QStringLiteral("zebra"));
        prompter.answer(dbp::Prompter::No);
        e.trigger(e.dlg.removeAction());
        QCOMPARE(prompter.last().text, QStringLiteral("Please confirm deleting keyword 'zebra'"));
        QCOMPARE(e.listedWords().size(), 3);
        // The word is clicked again before the second attempt, so the test does not depend on the
        // selection surviving the refusal.
        e.clickWord(QStringLiteral("zebra"));
        prompter.answer(dbp::Prompter::Yes);
        e.trigger(e.dlg.removeAction());
        QCOMPARE(e.listedWords(), QStringList({"Apfel", "Birne"}));
        click(e.dlg.cancelButton());
    }
    // Cancel still rebuilds the notes after the word changes.
    QCOMPARE(services.calls.filter(QStringLiteral("refreshAlbumViews")),
             QStringList{QStringLiteral("refreshAlbumViews(1,0)")});
    QCOMPARE(prompter.pendingAnswers(), 0);
    QVERIFY(d.db.reopen());
    // Word changes go to the file at once: the rename to "Birne" and the removal of "zebra" are
    // stored although the editor was cancelled. Only style changes wait for OK or a change of
    // group.
    QCOMPARE(storedWords(), QStringList({def + QStringLiteral("|Apfel||apple"), def + QStringLiteral("|Birne||pear")}));
}

// The list is the tag pane's panel of vocabulary tags: each row leads with
// the word in bold, then its translation and context; the pencil of the
// selected row opens the word editor, and a stored change rebuilds the list.
void TstWordGroups::rowsAreVocabularyTags()
{
    VocabDb d;
    VocabServices services;
    VlmModel model;
    dbp::WordGroup* g = d.defaultGroup();
    d.word(g, QStringLiteral("Apfel"), QStringLiteral("apple"), QStringLiteral("a fruit"));
    d.word(g, QStringLiteral("Birne"));
    Editor e;
    OutlineSceneBase* scene = e.dlg.wordScene();
    QCOMPARE(scene->panelCount(), 1);
    QCOMPARE(scene->panelAt(0)->panelTypeName(), QStringLiteral("text-tag-panel"));
    QCOMPARE(int(e.dlg.tags().size()), 2);
    // Each row is found through its tag. The cast gives null for a row of another class, which the
    // check below turns into a failure.
    auto* apfel = dynamic_cast<TextTagGItem*>(scene->findGItem(e.dlg.tags().at(0)));
    auto* birne = dynamic_cast<TextTagGItem*>(scene->findGItem(e.dlg.tags().at(1)));
    QVERIFY(apfel && birne);
    int bold = 0;
    QCOMPARE(apfel->shownText(&bold), QStringLiteral("Apfel  apple a fruit"));
    // The bold part covers the word and the two blanks behind it: 5 letters of "Apfel" and 2
    // blanks make 7. A word without translation and context shows just this part.
    QCOMPARE(bold, 7);
    QCOMPARE(birne->shownText(), QStringLiteral("Birne  "));
    QVERIFY(apfel->y() < birne->y());

    // Selects the row first, as the pencil clicked below belongs to the selected row.
    e.clickWord(QStringLiteral("Apfel"));
    QVERIFY(apfel->isSelected());
    QCOMPARE(e.dlg.selectedWord()->text(), QStringLiteral("Apfel"));
    // A word gone behind the list's back stays listed until a rebuild.
    QVERIFY(g->removeWord(g->findWord(QStringLiteral("Birne")), true));
    QCOMPARE(e.listedWords(), QStringList({"Apfel", "Birne"}));
    services.dialogs.changes = true;
    // The pencil's square is given in the row's own coordinates, so it is mapped through the scene
    // to the view before the click.
    const QPoint pencil = e.dlg.wordView()->mapFromScene(apfel->mapToScene(apfel->editSquare().center()));
    QTest::mouseClick(e.dlg.wordView()->viewport(), Qt::LeftButton, {}, pencil);
    // Polled with a timeout, since the reaction to the click may arrive only through the event
    // loop. The rebuild reads the group again, and the word removed above then disappears from the
    // list.
    QTRY_COMPARE(services.calls.count(QStringLiteral("editWord(Apfel)")), 1);
    QTRY_COMPARE(e.listedWords(), QStringList{"Apfel"});
}

void TstWordGroups::questionnaireOnlyInSupportMode()
{
    VocabDb d;
    VocabServices services;
    Editor e;
    QStringList entries;
    e.groupMenu(QString(), &entries);
    QCOMPARE(entries, QStringList({"Rename Group", "Create Group", "Delete Group"}));
    // Raised while the editor is open. The next click on the same button already shows the
    // additional entry, so the menu goes by the setting at the time it is opened.
    AppSettings::setSupportLevel(1);
    entries.clear();
    e.groupMenu(QString(), &entries);
    QCOMPARE(entries, QStringList({"Rename Group", "Create Group", "Delete Group", "-", "Run Questionnaire"}));
    // An empty group: the questionnaire refuses after the editor closed.
    vlmtest::ScriptedPrompter prompter;
    // Choosing the entry closes the editor first and then starts the questionnaire on the group
    // shown. It has no words, so the refusal is a message and no second dialog has to be closed.
    e.groupMenu(QStringLiteral("Run Questionnaire"));
    QVERIFY(!e.dlg.isVisible());
    QCOMPARE(prompter.last().text, QStringLiteral("Word group is empty"));
}

QTEST_MAIN(TstWordGroups)
#include "tst_word_groups.moc"
